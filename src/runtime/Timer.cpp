/*
 * Reads the steady clock in nanoseconds, turns limits in seconds into points in time, and formats
 * the seconds accumulated per phase. A limit given in whole seconds means no limit when it is 0,
 * while a Deadline made by fromNow is set for every argument, 0 included. The duration queries
 * only read the map, so asking for a phase that was never timed gives 0 and adds no entry.
 */
#include "runtime/Timer.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tarvek {

namespace {
// Indexed by the numeric value of Timer::Type: the order must match the enumerators, and a new
// enumerator needs its name here, or to_string throws for it.
constexpr std::array<std::string_view, 13> kTypeNames = {
    "LP", "LP1", "LP2", "PR", "SEP", "Add", "Remove", "UpdateBound", "StoreSolution",
    "ChangePhase", "RegUsage", "FindUnused", "GetDuals"};
}  // namespace

Timer::TimePoint Timer::now() noexcept {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now());
}

double Timer::seconds(TimePoint from, TimePoint to) noexcept {
    return static_cast<double>((to - from).count()) / 1e9;
}

bool Timer::limitReached(TimePoint start, std::uint32_t limitSeconds) noexcept {
    if (limitSeconds == 0) return false;
    return seconds(start, now()) >= static_cast<double>(limitSeconds);
}

Deadline Deadline::after(Timer::TimePoint start, std::uint32_t seconds) noexcept {
    if (seconds == 0) return {};
    return Deadline(start + std::chrono::seconds(seconds));
}

Deadline Deadline::fromNow(double seconds) noexcept {
    return Deadline(Timer::now() + std::chrono::duration_cast<Timer::TimePoint::duration>(
                                       std::chrono::duration<double>(seconds)));
}

double Deadline::remainingSeconds() const noexcept {
    if (!set_) return std::numeric_limits<double>::infinity();
    // The difference is negative once the deadline has passed; the next line raises it to 0, so
    // that callers can use the result as a time budget.
    const double left = Timer::seconds(Timer::now(), at_);
    return left > 0.0 ? left : 0.0;
}

double Timer::getDuration(Type type) const {
    const auto it = durations_.find(type);
    return it == durations_.end() ? 0.0 : it->second;
}

std::string Timer::to_string(Type type) const {
    const auto code = static_cast<std::size_t>(type);
    if (code >= kTypeNames.size()) throw std::logic_error("Unknown enum Timer::Type");
    return std::string(kTypeNames[code]);
}

std::string Timer::getDurationStr(Type type) const { return getDurationStr(getDuration(type)); }

std::string Timer::getDurationStr(double seconds) { return fmt::format("{:.3f}s", seconds); }

std::string Timer::getTotalStr() const {
    std::ostringstream out;
    bool first = true;
    for (const auto& [type, duration] : durations_) {
        if (!first) out << ", ";
        first = false;
        out << to_string(type) << '=' << duration << 's';
    }
    return out.str();
}

}  // namespace tarvek
