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

std::int64_t wholeMilliseconds(Timer::TimePoint start, Timer::TimePoint end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

}  // namespace

PdlpTrackerLimits Master::pdlpLimits() const {
    PdlpTrackerLimits limits;
    limits.window = settings_.Master_PDLPDualStagnationCount;
    limits.slowConsecutive = settings_.Master_PDLPSlowConsecutiveCount;
    limits.stagnationTolerance = settings_.Master_PDLPDualStagnationTol;
    return limits;
}

void Master::initializePDLP() {
    if (!settings_.Master_UsePDLPWithFallback) return;
    lp_.switchToPDLP(settings_.Master_PDLPTolerance, static_cast<int>(settings_.Master_GPUMode));
    pdlpTracker_.active = true;
    pdlpTracker_.settledOnBarrier = false;
    pdlpTracker_.consecutiveSlow = 0;
    logger_.debug("Master: Initialized PDLP solver with pdlptol={}, gpuMode={}",
                  settings_.Master_PDLPTolerance, settings_.Master_GPUMode);
}

bool Master::isUsingPDLP() const {
    return settings_.Master_UsePDLPWithFallback && !pdlpTracker_.settledOnBarrier && lp_.isPDLP();
}

void Master::trackPDLPPerformance(Timer::TimePoint start, Timer::TimePoint end) {
    if (!pdlpTracker_.active || pdlpTracker_.settledOnBarrier) return;
    // A solve that left no valid duals has no dual objective to watch.
    std::optional<double> dualObjective;
    try {
        dualObjective = lp_.getDualObjectiveValue();
    } catch (const std::domain_error&) {
        dualObjective.reset();
    }
    if (!dualObjective) return;
    const PdlpTrackerLimits limits = pdlpLimits();
    const auto verdict = pdlpTracker_.track(wholeMilliseconds(start, end), lp_.getIterationCount(),
                                            *dualObjective, limits);
    if (verdict.stagnationChange) {
        logger_.debug(
            "Master: PDLP dual stagnation detection test (change: {:.6e} < threshold: {:.6e})",
            *verdict.stagnationChange, limits.stagnationTolerance);
        if (verdict.stagnant) {
            logger_.debug(
                "Master: PDLP dual stagnation detected (change: {:.6e}, threshold: {:.6e})",
                *verdict.stagnationChange, limits.stagnationTolerance);
        }
    }
    if (verdict.iterationMax) {
        logger_.debug("Master: PDLP iteration count history max: {} last iteration count: {}",
                      *verdict.iterationMax, pdlpTracker_.lastIterations);
    }
    if (verdict.timeMax) {
        logger_.debug(
            "Master: PDLP solve duration history max: {:.3f}s last solve duration: {:.3f}s",
            *verdict.timeMax, pdlpTracker_.lastSolveSeconds);
    }
    if (verdict.slow) {
        logger_.debug("Master: PDLP slow solve detected (consecutive count: {})",
                      pdlpTracker_.consecutiveSlow);
    }
    if (verdict.stagnant) {
        logger_.debug("Master: PDLP stagnant solve detected (consecutive count: {})",
                      pdlpTracker_.consecutiveStagnant);
    }
}

bool Master::shouldSwitchToBarrier() const { return pdlpTracker_.shouldSwitch(pdlpLimits()); }

void Master::switchToBarrier() {
    logger_.debug("Master: Switching from PDLP to Barrier method after {}",
                  pdlpTracker_.switchReason(pdlpLimits()));
    lp_.switchToBarrier(static_cast<int>(settings_.Master_GPUMode));
    pdlpTracker_.settledOnBarrier = true;
}

void Master::handlePDLPUnboundedFallback(SolveState& state, Timer::Type type,
                                         lp::LpInterface::LpStatus& status, Timer::TimePoint& start,
                                         Timer::TimePoint& end) {
    if (!pdlpTracker_.active || pdlpTracker_.settledOnBarrier || !lp_.isPDLP() ||
        !lp_.isLastStatusUnbounded()) {
        return;
    }
    logger_.debug("Master: PDLP returned unbounded, temporarily switching to Barrier method");
    lp_.switchToBarrier(static_cast<int>(settings_.Master_GPUMode));
    start = Timer::now();
    status = lp_.solve();
    end = Timer::now();
    state.timer.add(type, Timer::seconds(start, end));
    if (status == lp::LpInterface::Error)
        throw std::domain_error("LP error in master after barrier resolve");
    lp_.switchToPDLP(settings_.Master_PDLPTolerance, static_cast<int>(settings_.Master_GPUMode));
    logger_.debug("Master: Switched back to PDLP after barrier resolve");
}

bool Master::shouldCheckpointWithBarrier() const {
    if (!pdlpTracker_.active || pdlpTracker_.settledOnBarrier) return false;
    const std::uint32_t frequency = settings_.Master_PDLPCheckpointFrequency;
    if (frequency != 0 && iteration != 0 && iteration % frequency == 0) return true;
    const double threshold = settings_.Master_PDLPCheckpointGapThreshold;
    if (threshold > 0.0) {
        const double gap = relativeGap(node_.getLocalLowerBound(), globalUpperBound_.value());
        logger_.debug("Master: Checkpointing PDLP gap detection (gap: {:.6e}, threshold: {:.6e})",
                      gap, threshold);
        return gap <= threshold;
    }
    return false;
}

void Master::checkpointWithBarrier(SolveState& state) {
    if (!shouldCheckpointWithBarrier() || pdlpTracker_.solveTimeHistory.empty() || !lp_.isPDLP())
        return;
    logger_.debug("Master: Checkpointing with Barrier method for accurate duals");
    lp_.switchToBarrier(static_cast<int>(settings_.Master_GPUMode));
    const double pdlpSeconds = pdlpTracker_.lastSolveSeconds;
    const Timer::TimePoint start = Timer::now();
    const lp::LpInterface::LpStatus status = lp_.solve();
    const Timer::TimePoint end = Timer::now();
    state.timer.add(Timer::Type::LP, Timer::seconds(start, end));
    const double barrierSeconds = static_cast<double>(wholeMilliseconds(start, end)) / 1000.0;
    if (status == lp::LpInterface::Error)
        throw std::domain_error("LP error in master during barrier checkpoint");
    lpSolutionCurrent_ = status == lp::LpInterface::Optimal;
    if (pdlpSeconds * 0.8 > barrierSeconds) {
        logger_.debug(
            "Master: Barrier checkpoint ({:.3f}s) faster than PDLP ({:.3f}s), staying on Barrier",
            barrierSeconds, pdlpSeconds);
        pdlpTracker_.settledOnBarrier = true;
        return;
    }
    lp_.switchToPDLP(settings_.Master_PDLPTolerance, static_cast<int>(settings_.Master_GPUMode));
    logger_.debug(
        "Master: Checkpoint complete, barrier ({}s) slower than PDLP ({:.3f}s), switched back to "
        "PDLP",
        barrierSeconds, pdlpSeconds);
}

}  // namespace tarvek
