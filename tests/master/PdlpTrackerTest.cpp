// The PDLP watch on its own, fed measured values: when a solve counts as slow or stagnant, how
// the counts run and reset, and when the switch to barrier is due.

#include "master/PdlpTracker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvek {
namespace {

struct Solve {
    std::int64_t milliseconds;
    std::int32_t iterations;
    double dualObjective;
};

struct TrackerCase {
    const char* name;
    PdlpTrackerLimits limits;
    std::vector<Solve> solves;
    // Per solve: judged slow, judged stagnant.
    std::vector<bool> slow;
    std::vector<bool> stagnant;
    // The first solve (1-based) after which the switch is due; 0 = never.
    std::size_t switchAfter;
};

class PdlpTracker : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(PdlpTracker, VerdictsCountsAndSwitch) {
    const TrackerCase& c = GetParam();
    PDLPPerformanceTracker tracker;
    tracker.active = true;
    std::size_t switched = 0;
    for (std::size_t i = 0; i < c.solves.size(); ++i) {
        SCOPED_TRACE(i);
        const auto verdict = tracker.track(c.solves[i].milliseconds, c.solves[i].iterations,
                                           c.solves[i].dualObjective, c.limits);
        EXPECT_EQ(verdict.slow, c.slow[i]);
        EXPECT_EQ(verdict.stagnant, c.stagnant[i]);
        // The histories never outgrow the window.
        EXPECT_LE(tracker.dualObjectiveHistory.size(), c.limits.window);
        EXPECT_LE(tracker.iterationHistory.size(), c.limits.window);
        if (switched == 0 && tracker.shouldSwitch(c.limits)) switched = i + 1;
    }
    EXPECT_EQ(switched, c.switchAfter);
}

// Rising dual objectives that never stagnate, iterations and times that never double.
std::vector<Solve> steady(std::size_t n) {
    std::vector<Solve> solves;
    for (std::size_t i = 0; i < n; ++i)
        solves.push_back({100, 50, 10.0 * static_cast<double>(i + 1)});
    return solves;
}

std::vector<bool> flags(std::size_t n, std::vector<std::size_t> set) {
    std::vector<bool> out(n, false);
    for (const std::size_t i : set) out[i] = true;
    return out;
}

std::vector<TrackerCase> cases() {
    const PdlpTrackerLimits defaults;
    std::vector<TrackerCase> out;
    out.push_back(
        {"SteadySolvesNeverSwitch", defaults, steady(12), flags(12, {}), flags(12, {}), 0});
    {
        // The sixth solve is the first one tested: doubling iterations from then on. The third
        // slow solve in a row (the eighth solve) calls for the switch.
        auto solves = steady(9);
        for (std::size_t i = 0; i < 9; ++i) solves[i].iterations = i < 5 ? 10 : 10 << (i - 4);
        out.push_back({"DoublingIterationsSwitchOnTheEighthSolve", defaults, solves,
                       flags(9, {5, 6, 7, 8}), flags(9, {}), 8});
    }
    {
        // Solves under a millisecond: the history maximum 0 makes every later solve slow.
        auto solves = steady(8);
        for (auto& s : solves) {
            s.milliseconds = 0;
            s.iterations = 0;
        }
        out.push_back({"ZeroHistoryMakesEverySolveSlow", defaults, solves, flags(8, {5, 6, 7}),
                       flags(8, {}), 8});
    }
    {
        // 100, 100.00001, ...: a relative change of 1e-7 over the window is stagnant; the
        // fifth stagnant solve in a row (the tenth solve) calls for the switch.
        std::vector<Solve> solves;
        for (std::size_t i = 0; i < 10; ++i)
            solves.push_back({100, 50, 100.0 + 1e-5 * static_cast<double>(i % 2)});
        out.push_back({"StagnantDualObjective", defaults, solves, flags(10, {}),
                       flags(10, {5, 6, 7, 8, 9}), 10});
    }
    {
        // Around zero the change is absolute: values 5e-7 apart are stagnant at 1e-4; a jump
        // to 5e-4 is a relative change of 1, not stagnant.
        std::vector<Solve> solves;
        for (std::size_t i = 0; i < 7; ++i) solves.push_back({100, 50, i % 2 == 0 ? 0.0 : 5e-7});
        solves.push_back({100, 50, 5e-4});
        PdlpTrackerLimits limits = defaults;
        limits.stagnationTolerance = 1e-4;
        out.push_back(
            {"AbsoluteChangeNearZero", limits, solves, flags(8, {}), flags(8, {5, 6}), 0});
    }
    {
        // Window 2: solve 3 is stagnant, solve 4 slow (0.3 s against 0.1 s) and stagnant, so
        // the second stagnant solve in a row calls for the switch; solve 6 is slow again but
        // not stagnant.
        PdlpTrackerLimits limits;
        limits.window = 2;
        limits.slowConsecutive = 2;
        std::vector<Solve> solves = {{100, 10, 1.0}, {100, 10, 1.0}, {100, 10, 1.0},
                                     {300, 10, 1.0}, {100, 10, 5.0}, {700, 10, 5.0}};
        out.push_back(
            {"SlowAndStagnantCountedApart", limits, solves, flags(6, {3, 5}), flags(6, {2, 3}), 4});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Master, PdlpTracker, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PdlpTrackerSwitch, ReasonNamesSlownessFirstAndTheWindowOfZeroSwitchesAtOnce) {
    PdlpTrackerLimits limits;
    PDLPPerformanceTracker tracker;
    EXPECT_FALSE(tracker.shouldSwitch(limits));  // not active
    tracker.active = true;
    tracker.consecutiveSlow = 3;
    tracker.consecutiveStagnant = 5;
    tracker.lastSolveSeconds = 1.25;
    tracker.lastIterations = 400;
    EXPECT_TRUE(tracker.shouldSwitch(limits));
    EXPECT_EQ(tracker.switchReason(limits), "3 consecutive slow solves (last: 1.250s, 400 iters)");
    tracker.consecutiveSlow = 0;
    tracker.lastDualObjective = 12.5;
    EXPECT_EQ(tracker.switchReason(limits),
              "5 consecutive stagnant dual objectives (last dual: 1.250000e+01)");
    tracker.settledOnBarrier = true;
    EXPECT_FALSE(tracker.shouldSwitch(limits));

    PDLPPerformanceTracker zero;
    zero.active = true;
    limits.window = 0;
    EXPECT_TRUE(zero.shouldSwitch(limits));
    const auto verdict = zero.track(5, 5, 1.0, limits);
    EXPECT_FALSE(verdict.slow);
    EXPECT_TRUE(zero.dualObjectiveHistory.empty());
}

}  // namespace
}  // namespace tarvek
