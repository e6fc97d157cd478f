/*
 * Forwards each call to the member of a `Master` that the caller passes in, adding no checks and
 * holding no data of its own. What one step leaves for the next lives in that master and in the
 * `SolveState` and `LoopState` the test owns, so a test passes the same objects from call to call.
 * The order of steps is the test's to keep, including the iteration count, which is raised here
 * directly.
 */
#pragma once

// The steps of the master's loop, for tests that drive them one at a time (the master keeps
// them private: the solver only runs the whole loop).

#include "master/Master.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvek {

// Reaching private members takes a friend declaration, which names one exact type: renaming this
// struct or moving it to another namespace, such as `tarvek::test`, stops it compiling.
struct MasterTestAccess {
    using SolveState = Master::SolveState;
    using LoopState = Master::LoopState;
    using PricingResult = Master::PricingResult;

    static lp::LpInterface::LpStatus solveLp(Master& m, SolveState& state, Timer::Type type) {
        return m.solveLp(state, type);
    }
    static std::vector<RowDual> getDuals(Master& m, SolveState& state) { return m.getDuals(state); }
    static PricingResult solvePricing(Master& m, SolveState& state, LoopState& loop,
                                              bool exactPricing) {
        return m.solvePricing(state, loop, exactPricing);
    }
    static bool generateColumns(Master& m, const std::vector<RowDual>& duals,
                                std::vector<std::uint32_t>& out, bool exactPricing) {
        return m.generateColumns(duals, out, exactPricing);
    }
    // The two flags are adjacent bools, so swapping them still compiles.
    static bool checkClosedGap(Master& m, SolveState& state, LoopState& loop, bool updateLowerBound,
                               bool storeSolution, std::string_view message) {
        return m.checkClosedGap(state, loop, updateLowerBound, storeSolution, message);
    }
    static void updateLp(Master& m, SolveState& state, LoopState& loop) { m.updateLp(state, loop); }
    static void changeToPhaseI(Master& m) { m.changeToPhaseI(); }
    static void changeToPhaseII(Master& m) { m.changeToPhaseII(); }
    static void storeLpSolution(Master& m) { m.storeLpSolution(); }
    static double storedRowActivity(const Master& m, std::uint32_t row) {
        return m.storedRowActivity(row);
    }
    static std::uint32_t getNumFractional(const Master& m) { return m.getNumFractional(); }
    static void separateNgSet(Master& m, SolveState& state, LoopState& loop) {
        m.separateNgSet(state, loop);
    }
    static void separateHardCuts(Master& m, SolveState& state, LoopState& loop) {
        m.separateHardCuts(state, loop);
    }
    // Called without duals, this passes an empty list, not the duals of an earlier pricing.
    static bool updateProblematicCuts(Master& m, const std::vector<RowDual>& pricedDuals = {}) {
        return m.updateProblematicCuts(pricedDuals);
    }
    // Both lists have the same type, so only their order tells rows to rebuild from rows to
    // remove.
    static void updateDeleteRows(Master& m, const std::vector<std::uint32_t>& rebuild,
                                 const std::vector<std::uint32_t>& remove) {
        m.updateDeleteRows(rebuild, remove);
    }
    static SeparationInterface& separator(Master& m) { return m.separator(); }
    // Counts one more loop iteration, as the loop does before its separation steps.
    static void nextIteration(Master& m) { ++m.iteration; }
    static void initializePDLP(Master& m) { m.initializePDLP(); }
    // Takes a const master: asking does not switch, `switchToBarrier` is a separate call.
    static bool shouldSwitchToBarrier(const Master& m) { return m.shouldSwitchToBarrier(); }
    static bool shouldCheckpointWithBarrier(const Master& m) {
        return m.shouldCheckpointWithBarrier();
    }
    static void switchToBarrier(Master& m) { m.switchToBarrier(); }
};

}  // namespace tarvek
