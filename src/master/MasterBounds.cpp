// What an LP solve of the loop proves and when the loop ends: the time and iteration limits, the
// node's lower bound from the LP's dual objective (with the hooks' reduced-cost correction),
// integral LP solutions as incumbents, and the ends on a closed gap or on nothing left to add.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/SolveContext.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvek {

bool Master::isTimeLimitReached(SolveState& state) {
    if (!services_.context.deadline.passed() &&
        !Timer::limitReached(services_.start, services_.settings.TimeLimit))
        return false;
    services_.logger.debug("Master: TimeLimit reached");
    state.status = Status::TimeLimit;
    return true;
}

bool Master::isMaxIterationsReached(SolveState& state) {
    const std::uint32_t limit = isHeuristic_ ? services_.settings.PrimalHeu_DiveMaxColIterations
                                             : services_.settings.Master_MaxColIterations;
    // A first-solution solve lets phase I run to its end (a dive step stopped there leaves an LP
    // without a solution) and gives phase II its iterations after it: its first LP is far from
    // the optimum.
    const bool capped = firstSolutionIterations_ != 0 && !inPhaseI_ &&
                        iteration - phaseIIStart_ >= firstSolutionIterations_;
    if (iteration < limit && !capped && !isPhaseIStalled()) return false;
    services_.logger.debug("Master: IterationLimit reached");
    // Also in phase I: the limit says nothing about feasibility; solve() leaves phase I.
    state.status = Status::IterationLimit;
    return true;
}

void Master::updateLowerBound(const LoopState& loop) {
    if (isHeuristic_) return;
    const std::optional<double> dualObjective = services_.lp.getDualObjectiveValue();
    if (!dualObjective) return;
    double bound = *dualObjective;
    if (loop.pathsFound && reducedCostLowerBound()) {
        // Lagrangian bound of the priced duals: every path to target t has reduced cost at least
        // minRC[b][t], and at most U[t] such paths are used.
        const auto& minReducedCosts = pricer_->getMinReducedCosts();
        double sum = 0.0;
        double error = 0.0;
        const bool pdlp = isUsingPDLP();
        for (std::size_t b = 0; b < services_.graphModels.size(); ++b) {
            const model::GraphModel& graphModel = services_.graphModels[b];
            if (graphModel.graph == nullptr) continue;
            const double scale = graphModel.graph->getScaleFactor();
            const double vertices = static_cast<double>(graphModel.graph->num_vertices());
            for (std::size_t t = 0; t < graphModel.objectives.size(); ++t) {
                const std::int64_t minReducedCost =
                    b < minReducedCosts.size() && t < minReducedCosts[b].size()
                        ? minReducedCosts[b][t]
                        : 0;
                const double paths = graphModel.upperBounds[t];
                sum +=
                    static_cast<double>(std::min<std::int64_t>(0, minReducedCost)) * paths / scale;
                if (pdlp) {
                    error += (2.0 * scale) * vertices * services_.settings.Master_PDLPTolerance *
                             services_.settings.Master_PDLPReducedCostErrorBoundMultiplier * paths /
                             scale;
                }
            }
        }
        if (pdlp && error > 0.0) {
            services_.logger.debug(
                "Master: Applying PDLP error bound of {:.6e} to lower bound calculation", error);
        }
        bound += sum - error;
    }
    // Rounded after the correction: rounding first and then subtracting could exceed the
    // smallest integral objective the Lagrangian bound allows.
    bound = roundUpToGranularity(bound, services_.objectiveStep);
    if (std::isnan(bound)) return;
    node_.setLocalLowerBound(std::max(bound, node_.getLocalLowerBound()));
}

void Master::storeSolution() {
    if (!isFeasibleSolution()) return;
    const double objective = services_.lp.getObjectiveValue();
    if (isUsingPDLP()) {
        localUpperBound_ = std::min(objective, localUpperBound_);
        services_.logger.debug("Master: Captured PDLP UB locally (not trusted globally): {:.12g}",
                      objective);
        return;
    }
    services_.upperBound.update(objective);
    solutions_.addFromLp(objective, services_.lp.getColSol(), services_.dataMapper);
}

bool Master::isGapClosed() const {
    return tarvek::isGapClosed(node_.getLocalLowerBound(), services_.upperBound.value(),
                               services_.settings.Master_LpGapAbs, services_.settings.Master_LpGap);
}

bool Master::checkClosedGap(SolveState& state, LoopState& loop, bool updateLowerBoundFlag,
                            bool storeSolutionFlag, std::string_view message) {
    if (!updateLowerBoundFlag && !storeSolutionFlag) return false;
    if (updateLowerBoundFlag)
        timed(state, Timer::Type::UpdateBound, [&] { updateLowerBound(loop); });
    if (storeSolutionFlag) timed(state, Timer::Type::StoreSolution, [&] { storeSolution(); });
    if (!isGapClosed()) return false;
    loop.indices.clearRemoves();
    printStatus(state, loop);
    state.status = Status::GapLimit;
    services_.logger.debug("{}", message);
    return true;
}

bool Master::checkNoUpdates(SolveState& state, LoopState& loop, bool exactPricing) {
    if (!exactPricing || loop.hasUpdate()) return false;
    loop.indices.clearRemoves();
    printStatus(state, loop);
    if (isFeasibleSolution()) {
        state.status = Status::Feasible;
        services_.logger.debug("Master: Feasible");
    } else {
        state.status = Status::Fractional;
        services_.logger.debug("Master: Fractional");
    }
    // Nothing to add proves the LP optimal only after a complete exact pricing with the LP's own
    // duals; after one cut short, skipped or failed the node keeps its solution unproven.
    pricingUnproven_ = !loop.pricingExact;
    if (pricingUnproven_)
        services_.logger.debug("Master: the last pricing was no complete exact search");
    return true;
}

}  // namespace tarvek
