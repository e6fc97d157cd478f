#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace tarvek {

// The steady clock, the time-limit test and durations accumulated per solver
// phase. now() and limitReached() may be called from any thread; a Timer
// object is updated by the one thread that runs its master.
class Timer {
public:
    // Durations and time limits: a steady clock, so that a clock adjustment cannot end or extend a
    // solve.
    using Clock = std::chrono::steady_clock;
    using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

    enum class Type : std::uint8_t {
        LP = 0,
        LP1 = 1,
        LP2 = 2,
        PR = 3,
        SEP = 4,
        Add = 5,
        Remove = 6,
        UpdateBound = 7,
        StoreSolution = 8,
        ChangePhase = 9,
        RegUsage = 10,
        FindUnused = 11,
        GetDuals = 12,
    };

    static TimePoint now() noexcept;
    // False for a limit of 0; otherwise whether at least `seconds` have
    // passed since start.
    static bool limitReached(TimePoint start, std::uint32_t seconds) noexcept;
    // Seconds from `from` to `to`.
    static double seconds(TimePoint from, TimePoint to) noexcept;

    // Adds a timed step's seconds to the entry of its type (created at 0).
    void add(Type type, double seconds) { durations_[type] += seconds; }
    double getDuration(Type type) const;
    // The phase's name; a code outside 0 to 12 throws std::logic_error.
    std::string to_string(Type type) const;
    std::string getDurationStr(Type type) const;
    // Seconds with three decimals and "s": 2.5 gives "2.500s".
    static std::string getDurationStr(double seconds);
    // Every entry as name=seconds (six significant digits) and "s", joined by
    // ", ", in the map's own order.
    std::string getTotalStr() const;

private:
    std::unordered_map<Type, double> durations_;
};

}  // namespace tarvek
