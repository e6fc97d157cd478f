// The master's control of the first-order LP solver: PDLP from the start of every solve, its
// performance tracked after each solve, and the switch to the barrier solver for good when PDLP
// turns slow or its dual objective stagnates, when it fails, or when a barrier checkpoint is
// faster. A PDLP solve feeds the bound only through the LP's dual objective, which the LP
// reports only for valid duals.

#include "master/Master.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace tarvek {

namespace {

// Cuts to whole milliseconds, so a solve of 1.9996 s counts as 1999 and one under a millisecond as
// 0.
std::int64_t wholeMilliseconds(Timer::TimePoint start, Timer::TimePoint end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

}  // namespace

// Read from the settings at each call, so tracking, the switch decision and the logged switch
// reason all judge by the same limits.
PdlpTrackerLimits Master::pdlpLimits() const {
    PdlpTrackerLimits limits;
    limits.window = services_.settings.Master_PDLPDualStagnationCount;
    limits.slowConsecutive = services_.settings.Master_PDLPSlowConsecutiveCount;
    limits.stagnationTolerance = services_.settings.Master_PDLPDualStagnationTol;
    return limits;
}

// Clears settledOnBarrier, so a switch made earlier does not outlast this call. With the setting
// off it returns before touching the tracker.
void Master::initializePDLP() {
    if (!services_.settings.Master_UsePDLPWithFallback) return;
    services_.lp.switchToPDLP(services_.settings.Master_PDLPTolerance,
                              static_cast<int>(services_.settings.Master_GPUMode));
    pdlpTracker_.active = true;
    pdlpTracker_.settledOnBarrier = false;
    pdlpTracker_.consecutiveSlow = 0;
    services_.logger.debug("Master: Initialized PDLP solver with pdlptol={}, gpuMode={}",
                  services_.settings.Master_PDLPTolerance, services_.settings.Master_GPUMode);
}

// The LP is asked as well as the flag because the unbounded fallback and the checkpoint put it on
// the barrier without settling there first. solveLp reads the answer to choose between falling
// back and throwing, and solvePricing to refuse a bound proof from first-order duals.
bool Master::isUsingPDLP() const {
    return services_.settings.Master_UsePDLPWithFallback && !pdlpTracker_.settledOnBarrier &&
           services_.lp.isPDLP();
}

// Records and logs, but never switches: the verdict stays in the tracker's state, which
// shouldSwitchToBarrier reads. After solveLp's error fallback the settled flag is set already, so
// that barrier solve stays out of the PDLP history.
void Master::trackPDLPPerformance(Timer::TimePoint start, Timer::TimePoint end) {
    if (!pdlpTracker_.active || pdlpTracker_.settledOnBarrier) return;
    // A solve that left no valid duals has no dual objective to watch.
    std::optional<double> dualObjective;
    try {
        dualObjective = services_.lp.getDualObjectiveValue();
    } catch (const std::domain_error&) {
        dualObjective.reset();
    }
    // Skips the solve entirely: its time and iteration count are not recorded either, and the
    // consecutive counts stay as they were.
    if (!dualObjective) return;
    const PdlpTrackerLimits limits = pdlpLimits();
    // Must come before the logging below, which reads the last values and the counts that this
    // call updates.
    const auto verdict = pdlpTracker_.track(
        wholeMilliseconds(start, end), services_.lp.getIterationCount(), *dualObjective, limits);
    if (verdict.stagnationChange) {
        services_.logger.debug(
            "Master: PDLP dual stagnation detection test (change: {:.6e} < threshold: {:.6e})",
            *verdict.stagnationChange, limits.stagnationTolerance);
        if (verdict.stagnant) {
            services_.logger.debug(
                "Master: PDLP dual stagnation detected (change: {:.6e}, threshold: {:.6e})",
                *verdict.stagnationChange, limits.stagnationTolerance);
        }
    }
    if (verdict.iterationMax) {
        services_.logger.debug(
            "Master: PDLP iteration count history max: {} last iteration count: {}",
            *verdict.iterationMax, pdlpTracker_.lastIterations);
    }
    if (verdict.timeMax) {
        services_.logger.debug(
            "Master: PDLP solve duration history max: {:.3f}s last solve duration: {:.3f}s",
            *verdict.timeMax, pdlpTracker_.lastSolveSeconds);
    }
    if (verdict.slow) {
        services_.logger.debug("Master: PDLP slow solve detected (consecutive count: {})",
                      pdlpTracker_.consecutiveSlow);
    }
    if (verdict.stagnant) {
        services_.logger.debug("Master: PDLP stagnant solve detected (consecutive count: {})",
                      pdlpTracker_.consecutiveStagnant);
    }
}

bool Master::shouldSwitchToBarrier() const { return pdlpTracker_.shouldSwitch(pdlpLimits()); }

// Changes the method without solving, so the caller has to solve again, as solveLp does. The flag
// then turns off tracking, checkpoints and the unbounded fallback until initializePDLP clears it.
void Master::switchToBarrier() {
    services_.logger.debug("Master: Switching from PDLP to Barrier method after {}",
                  pdlpTracker_.switchReason(pdlpLimits()));
    services_.lp.switchToBarrier(static_cast<int>(services_.settings.Master_GPUMode));
    pdlpTracker_.settledOnBarrier = true;
}

// Lets the barrier confirm or refute PDLP's unbounded result, since solveLp ends the whole solve
// on a proven unbounded LP. The status and both times are overwritten, so the caller goes on with
// the barrier's result.
void Master::handlePDLPUnboundedFallback(SolveState& state, Timer::Type type,
                                         lp::LpInterface::LpStatus& status, Timer::TimePoint& start,
                                         Timer::TimePoint& end) {
    if (!pdlpTracker_.active || pdlpTracker_.settledOnBarrier || !services_.lp.isPDLP() ||
        !services_.lp.isLastStatusUnbounded()) {
        return;
    }
    services_.logger.debug(
        "Master: PDLP returned unbounded, temporarily switching to Barrier method");
    services_.lp.switchToBarrier(static_cast<int>(services_.settings.Master_GPUMode));
    // Taken after the switch, so the time of changing methods is not counted as solve time.
    start = Timer::now();
    status = services_.lp.solve();
    end = Timer::now();
    state.timer.add(type, Timer::seconds(start, end));
    if (status == lp::LpInterface::Error)
        throw std::domain_error("LP error in master after barrier resolve");
    // settledOnBarrier was left unset, so the next solve runs PDLP again and stays tracked.
    services_.lp.switchToPDLP(services_.settings.Master_PDLPTolerance,
                              static_cast<int>(services_.settings.Master_GPUMode));
    services_.logger.debug("Master: Switched back to PDLP after barrier resolve");
}

bool Master::shouldCheckpointWithBarrier() const {
    if (!pdlpTracker_.active || pdlpTracker_.settledOnBarrier) return false;
    const std::uint32_t frequency = services_.settings.Master_PDLPCheckpointFrequency;
    // Frequency 0 turns periodic checkpoints off and must be tested before the modulo. Iteration 0
    // is excluded because 0 is a multiple of everything: with frequency 10 the checkpoints fall on
    // 10, 20, 30.
    if (frequency != 0 && iteration != 0 && iteration % frequency == 0) return true;
    const double threshold = services_.settings.Master_PDLPCheckpointGapThreshold;
    // A threshold of 0 or less turns this trigger off. No earlier checkpoint is remembered, so
    // while the gap stays within the threshold every call answers true.
    if (threshold > 0.0) {
        const double gap = relativeGap(node_.getLocalLowerBound(), services_.upperBound.value());
        services_.logger.debug(
            "Master: Checkpointing PDLP gap detection (gap: {:.6e}, threshold: {:.6e})", gap,
            threshold);
        return gap <= threshold;
    }
    return false;
}

void Master::checkpointWithBarrier(SolveState& state) {
    // An empty history means there is no PDLP time to compare the barrier with.
    if (!shouldCheckpointWithBarrier() || pdlpTracker_.solveTimeHistory.empty() ||
        !services_.lp.isPDLP())
        return;
    services_.logger.debug("Master: Checkpointing with Barrier method for accurate duals");
    services_.lp.switchToBarrier(static_cast<int>(services_.settings.Master_GPUMode));
    const double pdlpSeconds = pdlpTracker_.lastSolveSeconds;
    const Timer::TimePoint start = Timer::now();
    const lp::LpInterface::LpStatus status = services_.lp.solve();
    const Timer::TimePoint end = Timer::now();
    state.timer.add(Timer::Type::LP, Timer::seconds(start, end));
    // Cut to whole milliseconds like the durations given to the tracker, so both sides of the
    // comparison have the same grain.
    const double barrierSeconds = static_cast<double>(wholeMilliseconds(start, end)) / 1000.0;
    if (status == lp::LpInterface::Error)
        throw std::domain_error("LP error in master during barrier checkpoint");
    // The barrier's result replaces the PDLP solution, which counts as current only if this solve
    // reached an optimum.
    lpSolutionCurrent_ = status == lp::LpInterface::Optimal;
    // The barrier must take less than 80% of PDLP's last time. With PDLP at 10 s the limit is 8 s:
    // 7.5 s stays on the barrier, 8.5 s goes back to PDLP.
    if (pdlpSeconds * 0.8 > barrierSeconds) {
        services_.logger.debug(
            "Master: Barrier checkpoint ({:.3f}s) faster than PDLP ({:.3f}s), staying on Barrier",
            barrierSeconds, pdlpSeconds);
        // The LP is on the barrier already, so setting the flag is enough to make the change last.
        pdlpTracker_.settledOnBarrier = true;
        return;
    }
    services_.lp.switchToPDLP(services_.settings.Master_PDLPTolerance,
                              static_cast<int>(services_.settings.Master_GPUMode));
    services_.logger.debug(
        "Master: Checkpoint complete, barrier ({}s) slower than PDLP ({:.3f}s), switched back to "
        "PDLP",
        barrierSeconds, pdlpSeconds);
}

}  // namespace tarvek
