/*
 * Judges each solve against the histories of those before it and turns the verdicts into two
 * streak counters. track() has to run once per solve, in order; shouldSwitch() and switchReason()
 * then compare its counters with the limits passed to them, so all three calls should get the same
 * limits.
 */
#include "master/PdlpTracker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvek {

namespace {

template <class T>
void pushTrimmed(std::vector<T>& history, T value, std::uint32_t window) {
    // The oldest entry sits in front. The loop also shortens a history that is several entries too
    // long because the window shrank between calls.
    history.push_back(value);
    while (history.size() > window) history.erase(history.begin());
}

}  // namespace

PDLPPerformanceTracker::Verdict PDLPPerformanceTracker::track(std::int64_t milliseconds,
                                                              std::int32_t iterations,
                                                              double dualObjective,
                                                              const PdlpTrackerLimits& limits) {
    Verdict verdict;
    const std::uint32_t window = limits.window;
    lastSolveSeconds = static_cast<double>(milliseconds) / 1000.0;
    lastIterations = iterations;
    // An empty window (W = 0) has nothing to compare with: the tests need at least one entry.
    if (window > 0 && dualObjectiveHistory.size() >= window) {
        // Starting from the new value makes the range cover W + 1 solves.
        double high = dualObjective;
        double low = dualObjective;
        for (const double value : dualObjectiveHistory) {
            high = std::max(high, value);
            low = std::min(low, value);
        }
        double change = high - low;
        // Near zero the change stays absolute, which avoids dividing by almost nothing. With a
        // high of 1000.05 and a low of 1000.00, the change is about 5e-5, stagnant under a
        // tolerance of 1e-4.
        if (std::abs(high) > 1e-6) change /= std::abs(high);
        verdict.stagnationChange = change;
        verdict.stagnant = change < limits.stagnationTolerance;
    }
    pushTrimmed(dualObjectiveHistory, dualObjective, window);
    if (window > 0 && iterationHistory.size() >= window) {
        const std::int32_t most =
            *std::max_element(iterationHistory.begin(), iterationHistory.end());
        verdict.iterationMax = most;
        // In 64 bits: twice the largest count may not fit 32.
        if (static_cast<std::int64_t>(lastIterations) >= 2 * static_cast<std::int64_t>(most))
            verdict.slow = true;
    }
    if (window > 0 && solveTimeHistory.size() >= window) {
        const double most = *std::max_element(solveTimeHistory.begin(), solveTimeHistory.end());
        verdict.timeMax = most;
        if (lastSolveSeconds >= 2.0 * most) verdict.slow = true;
    }
    // Appended only after the tests: if the maximum included the new count, a positive count could
    // never reach twice it.
    pushTrimmed(iterationHistory, lastIterations, window);
    pushTrimmed(solveTimeHistory, lastSolveSeconds, window);
    // One normal solve resets a streak. Slow solves enter the history too, so a streak needs
    // repeated doubling: after five solves of 100 iterations, 200, 400 and 800 give three slow
    // ones.
    consecutiveSlow = verdict.slow ? consecutiveSlow + 1 : 0;
    consecutiveStagnant = verdict.stagnant ? consecutiveStagnant + 1 : 0;
    lastDualObjective = dualObjective;
    return verdict;
}

bool PDLPPerformanceTracker::shouldSwitch(const PdlpTrackerLimits& limits) const {
    if (!active || settledOnBarrier) return false;
    return consecutiveSlow >= limits.slowConsecutive || consecutiveStagnant >= limits.window;
}

// Tests in the order of shouldSwitch(), so slowness is named when both counts have reached their
// limits.
std::string PDLPPerformanceTracker::switchReason(const PdlpTrackerLimits& limits) const {
    if (consecutiveSlow >= limits.slowConsecutive) {
        return fmt::format("{} consecutive slow solves (last: {:.3f}s, {} iters)", consecutiveSlow,
                           lastSolveSeconds, lastIterations);
    }
    if (consecutiveStagnant >= limits.window) {
        return fmt::format("{} consecutive stagnant dual objectives (last dual: {:.6e})",
                           consecutiveStagnant, lastDualObjective);
    }
    return "unknown";
}

}  // namespace tarvek
