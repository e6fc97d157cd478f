#pragma once

#include "runtime/SettingsList.hpp"
#include "runtime/Timer.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek {

// The named solver parameters. A plain copyable value: the default
// constructor gives every default, and every component reads its own fields
// directly. Names are matched without regard to case (same length, equal after
// lower-casing each byte); surrounding blanks are never trimmed from a name.
//
// Every setter failure is a std::domain_error with a fixed message. A setter
// that fails leaves the record unchanged.
struct Settings {
    // The thread count the machine reports, or 1 when it cannot tell: a
    // parallelism cap of 0 is not a usable default.
    static unsigned hardwareThreads() noexcept;

#define TARVEK_SETTINGS_FIELD_FLAG(name, def) bool name = def;
#define TARVEK_SETTINGS_FIELD_UNSIGNED(name, def) std::uint32_t name = def;
#define TARVEK_SETTINGS_FIELD_DOUBLE(name, def) double name = def;
#define TARVEK_SETTINGS_FIELD_TEXT(name, def) std::string name = def;
    TARVEK_SETTINGS_FLAGS(TARVEK_SETTINGS_FIELD_FLAG)
    TARVEK_SETTINGS_UNSIGNED(TARVEK_SETTINGS_FIELD_UNSIGNED)
    TARVEK_SETTINGS_DOUBLES(TARVEK_SETTINGS_FIELD_DOUBLE)
    TARVEK_SETTINGS_TEXTS(TARVEK_SETTINGS_FIELD_TEXT)
#undef TARVEK_SETTINGS_FIELD_FLAG
#undef TARVEK_SETTINGS_FIELD_UNSIGNED
#undef TARVEK_SETTINGS_FIELD_DOUBLE
#undef TARVEK_SETTINGS_FIELD_TEXT

    // LP-library options, filled from the text of LpSolverParam; sorted by name.
    std::map<std::string, std::string> LpSolverParam;

#define TARVEK_SETTINGS_NAME(name, def) static constexpr std::string_view name_##name = #name;
    TARVEK_SETTINGS_FLAGS(TARVEK_SETTINGS_NAME)
    TARVEK_SETTINGS_UNSIGNED(TARVEK_SETTINGS_NAME)
    TARVEK_SETTINGS_DOUBLES(TARVEK_SETTINGS_NAME)
    TARVEK_SETTINGS_TEXTS(TARVEK_SETTINGS_NAME)
#undef TARVEK_SETTINGS_NAME
    static constexpr std::string_view name_LpSolverParam = "LpSolverParam";

    // Every parameter name, in declaration order (flags, unsigned, doubles,
    // texts, LpSolverParam).
    static const std::vector<std::string_view>& parameterNames();

    // Flags except Master_PreferLazyCuts, which only the unsigned path sets.
    void setParam(std::string_view name, bool value);
    // Unsigned parameters and Master_PreferLazyCuts (value != 0); any other
    // name is handed to the double setter with the value as a double.
    // Pricer_Algorithm takes 0 to 3; LogLevel and LogLevelFile take a value
    // whose low 8 bits are a level code 0 to 6. Other values fail with
    // "<name> must be in [0, <last>], got <value>".
    void setParam(std::string_view name, std::uint32_t value);
    // Unsigned parameters take the value modulo 2^32 (-1 is 4294967295);
    // double parameters take the value itself.
    void setParam(std::string_view name, int value);
    void setParam(std::string_view name, double value);
    // Trims the text, then sets a text parameter, fills the LP-library option
    // map, or converts the text for a flag, double or unsigned parameter.
    void setParam(std::string_view name, std::string_view value);
    // Without these a string literal would pick the flag setter.
    void setParam(std::string_view name, const char* value) { setParam(name, std::string_view(value)); }
    void setParam(std::string_view name, const std::string& value) { setParam(name, std::string_view(value)); }

    static bool isSame(std::string_view a, std::string_view b) noexcept;
    static std::string trim(std::string_view text);
    static bool isBoolParam(std::string_view name) noexcept;
    static bool isFloatParam(std::string_view name) noexcept;
    // True for unsigned parameters, Master_PreferLazyCuts and, because the
    // unsigned setter falls back to the double setter, every double parameter.
    static bool isIntegerParam(std::string_view name) noexcept;
    static bool str2bool(std::string_view text);
    static int str2int(const std::string& text);
    static double str2double(const std::string& text);
    static std::vector<std::string> splitDelimiter(std::string_view text, char delimiter);
    void setLpSolverParams(std::string_view text);
};

}  // namespace tarvek
