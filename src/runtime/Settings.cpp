#include "runtime/Settings.hpp"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarvek {

namespace {

template <typename T>
struct Entry {
    std::string_view name;
    T Settings::*field;
};

#define TARVEK_SETTINGS_ENTRY(name, def) Entry<decltype(Settings::name)>{#name, &Settings::name},

// Master_PreferLazyCuts is a flag that only the unsigned path sets.
constexpr std::string_view kPreferLazyCuts = "Master_PreferLazyCuts";

const auto kFlags = std::to_array({TARVEK_SETTINGS_FLAGS(TARVEK_SETTINGS_ENTRY)});
const auto kUnsigned = std::to_array({TARVEK_SETTINGS_UNSIGNED(TARVEK_SETTINGS_ENTRY)});
const auto kDoubles = std::to_array({TARVEK_SETTINGS_DOUBLES(TARVEK_SETTINGS_ENTRY)});
const auto kTexts = std::to_array({TARVEK_SETTINGS_TEXTS(TARVEK_SETTINGS_ENTRY)});

#undef TARVEK_SETTINGS_ENTRY

template <typename T, std::size_t N>
T Settings::* findField(const std::array<Entry<T>, N>& table, std::string_view name) noexcept {
    for (const auto& entry : table) {
        if (Settings::isSame(entry.name, name)) return entry.field;
    }
    return nullptr;
}

bool Settings::* findFlag(std::string_view name) noexcept {
    if (Settings::isSame(name, kPreferLazyCuts)) return nullptr;
    return findField(kFlags, name);
}

// A name or text as a message shows it. A message is read as a C string (by Python too), so a
// NUL in it cut it short: "NumThreads\0x" was reported as the unknown name "NumThreads".
std::string shown(std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (c == '\0')
            result += "\\0";
        else
            result += c;
    }
    return result;
}

// A setter whose type the name does not take: a name of another type is told apart from an
// unknown one, with the type it takes.
[[noreturn]] void unknownName(std::string_view name) {
    const char* wanted = nullptr;
    if (findFlag(name) != nullptr) wanted = "a boolean";
    else if (findField(kUnsigned, name) != nullptr || Settings::isSame(name, kPreferLazyCuts))
        wanted = "an integer";
    else if (findField(kDoubles, name) != nullptr) wanted = "a number";
    else if (findField(kTexts, name) != nullptr || Settings::isSame(name, Settings::name_LpSolverParam))
        wanted = "a text";
    if (wanted == nullptr) throw std::domain_error("Unknown parameter name, " + shown(name));
    throw std::domain_error("Wrong value type for parameter " + shown(name) + ", expected " + wanted);
}

constexpr std::string_view kTrimSet = "\t\n\r \"'";

// Unsigned parameters that pick one engine or level from a fixed set. A value outside the set
// would be stored and only fail once a solve builds what it picks, far from the call that set
// it; the setter refuses it instead.
struct Choice {
    std::uint32_t Settings::*field;
    std::string_view name;
    std::uint32_t last;  // the choices are 0 to last
    // The logger takes a level code from the low 8 bits of the parameter, so only those bits
    // have to name a level.
    bool lowByte;
};

constexpr Choice kChoices[] = {
    {&Settings::Pricer_Algorithm, "Pricer_Algorithm", 3u, false},
    {&Settings::LogLevel, "LogLevel", 6u, true},
    {&Settings::LogLevelFile, "LogLevelFile", 6u, true},
};

void checkChoice(std::uint32_t Settings::*field, std::uint32_t value) {
    for (const Choice& choice : kChoices) {
        if (choice.field != field) continue;
        const std::uint32_t code = choice.lowByte ? (value & 0xFFu) : value;
        if (code > choice.last) {
            throw std::domain_error(std::string(choice.name) + " must be in [0, " +
                                    std::to_string(choice.last) + "], got " + std::to_string(value));
        }
        return;
    }
}

}  // namespace

unsigned Settings::hardwareThreads() noexcept {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1u : count;
}

const std::vector<std::string_view>& Settings::parameterNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const auto& e : kFlags) all.push_back(e.name);
        for (const auto& e : kUnsigned) all.push_back(e.name);
        for (const auto& e : kDoubles) all.push_back(e.name);
        for (const auto& e : kTexts) all.push_back(e.name);
        all.push_back(name_LpSolverParam);
        return all;
    }();
    return names;
}

bool Settings::isSame(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string Settings::trim(std::string_view text) {
    const auto first = text.find_first_not_of(kTrimSet);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kTrimSet);
    return std::string(text.substr(first, last - first + 1));
}

void Settings::setParam(std::string_view name, bool value) {
    if (auto field = findFlag(name)) {
        this->*field = value;
        return;
    }
    unknownName(name);
}

void Settings::setParam(std::string_view name, std::uint32_t value) {
    if (auto field = findField(kUnsigned, name)) {
        checkChoice(field, value);
        // The task pool cannot run on no thread at all.
        if (field == &Settings::NumThreads && value == 0)
            throw std::domain_error("NumThreads must be at least 1, got 0");
        this->*field = value;
        return;
    }
    if (isSame(name, kPreferLazyCuts)) {
        Master_PreferLazyCuts = value != 0;
        return;
    }
    setParam(name, static_cast<double>(value));
}

void Settings::setParam(std::string_view name, int value) {
    // Only unsigned parameters wrap a negative value; a double parameter
    // takes the number the caller wrote (-1 on MIPGap is -1.0, not 4294967295).
    if (findField(kUnsigned, name) != nullptr || isSame(name, kPreferLazyCuts)) {
        // -1 wrapped to 4294967295, a thread count nobody asked for.
        if (findField(kUnsigned, name) == &Settings::NumThreads && value < 1)
            throw std::domain_error("NumThreads must be at least 1, got " + std::to_string(value));
        setParam(name, static_cast<std::uint32_t>(value));
        return;
    }
    setParam(name, static_cast<double>(value));
}

void Settings::setParam(std::string_view name, double value) {
    auto field = findField(kDoubles, name);
    if (field == nullptr) unknownName(name);
    if (field == &Settings::Master_DualStabilisation_AlphaInit && !(value >= 0.0 && value <= 1.0)) {
        // Written so that NaN fails the test as well.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%f", value);
        throw std::domain_error("Master_DualStabilisation_AlphaInit must be in [0, 1], got " +
                                std::string(buffer));
    }
    this->*field = value;
}

void Settings::setParam(std::string_view name, std::string_view value) {
    const std::string text = trim(value);
    if (auto field = findField(kTexts, name)) {
        this->*field = text;
        return;
    }
    if (isSame(name, name_LpSolverParam)) {
        setLpSolverParams(text);
        return;
    }
    // Each conversion runs before anything is stored, so a text that cannot
    // be converted leaves the parameter as it was.
    if (isBoolParam(name)) {
        setParam(name, str2bool(text));
    } else if (isFloatParam(name)) {
        setParam(name, str2double(text));
    } else if (isIntegerParam(name)) {
        setParam(name, str2int(text));
    } else {
        unknownName(name);
    }
}

bool Settings::isBoolParam(std::string_view name) noexcept { return findFlag(name) != nullptr; }

bool Settings::isFloatParam(std::string_view name) noexcept { return findField(kDoubles, name) != nullptr; }

bool Settings::isIntegerParam(std::string_view name) noexcept {
    return findField(kUnsigned, name) != nullptr || isSame(name, kPreferLazyCuts) || isFloatParam(name);
}

bool Settings::str2bool(std::string_view text) {
    if (text == "1" || text == "true" || text == "True") return true;
    if (text == "0" || text == "false" || text == "False") return false;
    throw std::domain_error("Could not convert parameter to boolean, " + shown(text));
}

int Settings::str2int(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::logic_error&) {  // invalid_argument or out_of_range
        throw std::domain_error("Could not convert parameter to integer, " + shown(text));
    }
}

double Settings::str2double(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::logic_error&) {
        throw std::domain_error("Could not convert parameter to double, " + shown(text));
    }
}

std::vector<std::string> Settings::splitDelimiter(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream stream{std::string(text)};
    std::string piece;
    while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
    return pieces;
}

void Settings::setLpSolverParams(std::string_view text) {
    // All pieces are checked before any is stored, so a badly formed text
    // leaves the map as it was. The map is never cleared: later texts add
    // to and overwrite earlier pairs.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& piece : splitDelimiter(text, ',')) {
        const auto parts = splitDelimiter(piece, '=');
        if (parts.size() != 2) throw std::domain_error("Badly formed parameter, " + shown(piece));
        pairs.emplace_back(trim(parts[0]), trim(parts[1]));
    }
    for (auto& [key, value] : pairs) LpSolverParam[std::move(key)] = std::move(value);
}

}  // namespace tarvek
