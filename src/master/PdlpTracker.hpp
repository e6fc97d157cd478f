#pragma once

// The master's watch over the first-order LP solver (PDLP): after every PDLP solve it records
// the solve's duration, iteration count and dual objective, judges the solve slow (iterations or
// duration at least twice the largest of the last W solves) or stagnant (the dual objective moved
// by less than a relative tolerance over the last W solves and this one), and counts slow and
// stagnant solves in a row. The master leaves PDLP for the barrier solver for good when either
// count reaches its limit. W is Master_PDLPDualStagnationCount; the first W solves are never slow
// or stagnant. Free of LP and clock: the master feeds it measured values.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tarvek {

struct PdlpTrackerLimits {
    std::uint32_t window = 5;           // W, and the stagnant solves in a row that switch
    std::uint32_t slowConsecutive = 3;  // slow solves in a row that switch
    double stagnationTolerance = 1e-4;  // relative change below which a solve is stagnant
};

struct PDLPPerformanceTracker {
    // What one tracked solve was judged, with the values its log lines print.
    struct Verdict {
        bool slow = false;
        bool stagnant = false;
        std::optional<double> stagnationChange;    // when the stagnation test ran
        std::optional<std::int32_t> iterationMax;  // when the iteration test ran
        std::optional<double> timeMax;             // when the time test ran
    };

    // Records one solve of `milliseconds` (whole, truncated) and returns the verdict.
    Verdict track(std::int64_t milliseconds, std::int32_t iterations, double dualObjective,
                  const PdlpTrackerLimits& limits);
    // Whether the counts call for the switch to barrier (slowness tested first).
    bool shouldSwitch(const PdlpTrackerLimits& limits) const;
    // The reason the switch names.
    std::string switchReason(const PdlpTrackerLimits& limits) const;

    bool active = false;
    bool settledOnBarrier = false;
    std::uint32_t consecutiveSlow = 0;
    double lastSolveSeconds = 0.0;
    std::int32_t lastIterations = 0;
    double lastDualObjective = -std::numeric_limits<double>::infinity();
    std::vector<double> dualObjectiveHistory;
    std::uint32_t consecutiveStagnant = 0;
    std::vector<std::int32_t> iterationHistory;
    std::vector<double> solveTimeHistory;
};

}  // namespace tarvek
