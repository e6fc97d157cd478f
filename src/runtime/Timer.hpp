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

// The moment by which a solve must end. The solver sets it once per solve; the engines, the
// LP solves and the loops of the search read it from any thread. A default Deadline is none and
// never passes. Reading the steady clock costs tens of nanoseconds without a system call; loops
// whose steps are shorter poll through a DeadlinePoll.
class Deadline {
public:
    Deadline() = default;
    explicit Deadline(Timer::TimePoint at) noexcept : at_(at), set_(true) {}
    // `seconds` after `start`; none for 0, as a TimeLimit of 0 means no limit.
    static Deadline after(Timer::TimePoint start, std::uint32_t seconds) noexcept;
    // `seconds` (fractions allowed) from now.
    static Deadline fromNow(double seconds) noexcept;

    bool isSet() const noexcept { return set_; }
    bool passed() const noexcept { return set_ && Timer::now() >= at_; }
    // Seconds left: 0 once passed, infinity for none.
    double remainingSeconds() const noexcept;

private:
    Timer::TimePoint at_{};
    bool set_ = false;
};

// The deadline that never passes: what a part built outside a solve polls.
inline const Deadline kNoDeadline{};

// Reads the clock for a deadline once every `interval` calls of passed(), the first call
// included, and keeps answering true once the deadline has passed. One thread uses a poll.
class DeadlinePoll {
public:
    // A poll of no deadline.
    DeadlinePoll() noexcept : DeadlinePoll(Deadline{}, 1) {}
    DeadlinePoll(const Deadline& deadline, std::uint32_t interval) noexcept
        : deadline_(deadline), interval_(interval == 0 ? 1 : interval), count_(interval_ - 1) {}

    bool passed() noexcept {
        if (passed_) return true;
        if (!deadline_.isSet() || ++count_ < interval_) return false;
        count_ = 0;
        passed_ = deadline_.passed();
        return passed_;
    }

private:
    Deadline deadline_;
    std::uint32_t interval_;
    std::uint32_t count_;
    bool passed_ = false;
};

}  // namespace tarvek
