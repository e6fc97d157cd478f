// The loop's pricing step and the LP update: when to price, the pricing pass with the hooks'
// filter and reduced-cost arc elimination, priced paths turned into pool columns (a path that is a
// column already is not added twice), and the rows and columns the iteration adds and removes.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "graph/RcsppInterface.hpp"
#include "master/LpInterface.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvek {
namespace {

// The system's finite stand-in for an infinite objective bound.
constexpr double kInfiniteObjective = numeric::kInfinity;

}  // namespace

Master::PricingResult Master::solvePricing(SolveState& state, LoopState& loop, bool exactPricing) {
    const std::uint32_t frequency = services_.settings.Master_PricerFrequency;
    const bool due = frequency != 0 && (iteration - lastPricingIteration_) % frequency == 0;
    bool price = true;
    if (loop.lazyRowsAdded || loop.lazyColsAdded) {
        price = services_.settings.Master_PreferLazyCuts && loop.lazyRowsAdded ? false : due;
    }
    if (!price) return {};

    if (!inPhaseI_)
        timed(state, Timer::Type::FindUnused, [&] { colsToRemove(loop.indices.colsToRemove); });
    pricingLpDuals_ = loop.lpDuals && !inPhaseI_;
    timed(state, Timer::Type::PR, [&] {
        loop.pathsFound = generateColumns(loop.duals, loop.indices.colsToAdd, exactPricing);
    });
    pricingLpDuals_ = false;
    pauseRemovalAfterReturns();
    const bool cutMemoryOverflow = pricer_->cutMemoryOverflow();
    if (cutMemoryOverflow && updateProblematicCuts(loop.duals)) {
        reSolveLp(state);
        return {true, false, false};
    }
    lastPricingIteration_ = iteration;
    // First-order duals hold only to their tolerance: a pass on them proves no bound.
    loop.pricingExact = !cutMemoryOverflow && pricingProven_ && loop.lpDuals && !isUsingPDLP();
    lastPricingExact_ = loop.pricingExact && !loop.pathsFound;
    loop.columnsGenerated = !loop.indices.colsToAdd.empty();
    PricingResult result;
    result.columnsGenerated = loop.columnsGenerated;
    // The LP bound is proven only when an exact search of every graph model with the LP's own
    // duals found nothing; with the reduced-cost correction the found paths are accounted for.
    const bool lazyDone =
        (!state.hasLazyRows && !state.hasLazyCols) || (loop.lazySeparated && !loop.lazyColsAdded);
    result.lowerBoundValid = !inPhaseI_ && loop.pricingExact && lazyDone &&
                             (!loop.pathsFound || reducedCostLowerBound());
    return result;
}

Column Master::makePathColumn(const model::GraphModel& graphModel, const Path<>& path) const {
    const RcsppInterface* exact =
        graphModel.shortestPaths[model::ShortestPaths::kExactSlot].rcspp.get();
    if (exact == nullptr) throw std::domain_error("Master: graph model without exact engine");
    const std::size_t target = static_cast<std::size_t>(path.targetIndex);
    const double cost = exact->calculateOriginalCost(path.edges, path.edgeWeights) +
                        graphModel.objectives.at(target);
    return Column(Column::Type::Path, cost, 0.0, graphModel.pathColumnUpperBound(target), graphModel.id,
                  path.targetIndex, path.edges, path.edgeWeights, false);
}

bool Master::generateColumns(const std::vector<RowDual>& duals, std::vector<std::uint32_t>& out,
                             bool exactPricing) {
    if (services_.graphModels.empty()) {
        // Nothing to price: the LP holds every column there is.
        pricingProven_ = true;
        return false;
    }
    // The loop still ends on a pass it counts as exact; the pricer just never climbs that far.
    // Phase I does: only an exact search tells a dive step that its roundings left the LP no
    // solution, and the heuristic levels often find no column that repairs them. So does an
    // integral LP, the dive's end, when asked: the heuristic levels search few arcs per vertex,
    // and once the roundings have fixed the near neighbours of the customers left they find no
    // route joining them, which then each end on a route of their own.
    if (heuristicPricingOnly_ && !inPhaseI_ && !(exactWhenIntegral_ && isFeasibleSolution())) exactPricing = false;
    const bool ignoreCosts = inPhaseI_ && !costPhaseI_;
    // Priced reduced costs must be the columns' LP reduced costs: in phase II (and a phase I
    // that keeps the costs) a path column's LP cost includes its target's objective
    // coefficient, so the pricer adds it; in phase I the columns enter at cost 0 (or the duals
    // are a Farkas ray) and it is left out.
    const bool subtractTargetValues = !ignoreCosts;
    pricer_->setArcEliminationThreshold(0);
    if (!inPhaseI_ && services_.settings.Presolve_ArcElimination && !predictedDualsPass_) {
        const double objective = services_.lp.getObjectiveValue();
        const double upper = services_.upperBound.value();
        double scale = 1.0;
        for (const model::GraphData& data : services_.graphData) {
            if (data.graph) {
                scale = data.graph->getScaleFactor();
                break;
            }
        }
        pricer_->setArcEliminationThreshold(
            upper < kInfiniteObjective
                ? -static_cast<std::int64_t>(std::llround((upper - objective) * scale))
                : 0);
    }
    // The model's hooks decide whether the pass filters its graph models and keeps the least
    // reduced costs that the bound's correction reads.
    pricer_->setFilterPricing(hooks_ != nullptr && hooks_->filterPricing);
    pricer_->setKeepMinReducedCosts(reducedCostLowerBound());
    if (hooks_ != nullptr && hooks_->pricingFilter)
        hooks_->pricingFilter(hookView(), duals, pricer_->pricingFilter());
    pricer_->setStartAtExact(exactPricing && onlyLpPathsFound_);
    const auto price = [&] {
        return pricer_->pricePass(duals, services_.dataMapper.getRowPool(),
                              static_cast<std::uint8_t>(3 + (exactPricing ? 1 : 0)),
                              subtractTargetValues, ignoreCosts);
    };
    std::vector<PricingInterface::PricerPath> paths = price();
    bool queued = false;
    // Priced with the LP's own duals, LP columns whose LP reduced cost is not negative are no
    // improving paths: the exact search returns the cheapest path, so no path is cheaper than
    // such a column by more than the rounding, and an exact pass that returns only such
    // columns found nothing.
    bool roundingOnly = false;
    const auto queueAll = [&] {
        lpPathAtBound_ = false;
        for (const PricingInterface::PricerPath& priced : paths) {
            if (queuePath(priced.graphModelId, *priced.path, out)) queued = true;
        }
        roundingOnly = pricingLpDuals_ && !paths.empty() && !queued && !lpPathAtBound_;
    };
    queueAll();
    if (roundingOnly && exactPricing && !pricer_->allPricedExactly()) {
        // A heuristic level returned only such columns and the pass stopped there: the exact
        // level decides.
        pricer_->setStartAtExact(true);
        paths = price();
        queueAll();
    }
    onlyLpPathsFound_ = !paths.empty() && !queued && !roundingOnly;
    pricingProven_ = pricer_->allPricedExactly() && !onlyLpPathsFound_;
    if (onlyLpPathsFound_ && exactPricing) {
        // The paths priced are LP columns at their upper bound: the pass proves nothing about
        // the paths behind them, and the LP would not change. The priced paths are dropped
        // here: the search reprices the graph models' pools.
        const bool proven = searchBeyondLpColumns(duals, out);
        queued = !out.empty();
        // Paths found: the pass's own exactness stands for its reduced-cost bound. None found:
        // the search alone is the proof.
        if (!queued) pricingProven_ = proven;
    }
    return queued;
}

bool Master::queuePath(model::GraphModelId graphModel, const Path<>& path,
                       std::vector<std::uint32_t>& out) {
    std::vector<Column>& pool = services_.dataMapper.getColumnPool();
    const std::optional<std::uint32_t> existing =
        pathIndex_->find(pool, graphModel, path.targetIndex, path.edges, path.edgeWeights);
    if (existing) {
        // A pool column that left the LP comes back; one in the LP is not added twice.
        if (!services_.dataMapper.findColIndexToLpColIndex(*existing)) {
            if (std::find(out.begin(), out.end(), *existing) != out.end()) return false;
            out.push_back(*existing);
            Column& column = pool[*existing];
            columnsReturned_ = columnsReturned_ || column.leftInactive;
            column.leftInactive = false;
            return true;
        }
        services_.logger.debug("Master: priced path is column {} already", *existing);
        // Only a column at its upper bound can have a negative reduced cost at an LP optimum;
        // for any other the pricer's negative figure is rounding (each edge's reduced cost and
        // each cut's charge is rounded to the scaled unit).
        if (const std::optional<int> lpCol =
                services_.dataMapper.findColIndexToLpColIndex(*existing)) {
            const std::vector<double>& reduced = services_.lp.getReducedSol();
            const auto c = static_cast<std::size_t>(*lpCol);
            if (c >= reduced.size() || reduced[c] < -numeric::kReducedCostTolerance) lpPathAtBound_ = true;
        }
        return false;
    }
    pool.push_back(makePathColumn(services_.graphModels[graphModel], path));
    out.push_back(static_cast<std::uint32_t>(pool.size() - 1));
    return true;
}

void Master::updateLp(SolveState& state, LoopState& loop) {
    Indices& indices = loop.indices;
    if (hasArtificialColumns() && (!indices.rowsToAdd.empty() || !indices.rowsToRemove.empty() ||
                                   !indices.colsToRemove.empty())) {
        // The artificial columns name their rows by LP index and have no pool entry: rows may not
        // move and columns may not be renumbered under them.
        services_.logger.debug(
            "Master: row changes and column removals dropped while phase I lasts");
        indices.rowsToAdd.clear();
        indices.rowsToRemove.clear();
        indices.colsToRemove.clear();
    }
    const bool changed = !indices.rowsToAdd.empty() || !indices.rowsToRemove.empty() ||
                         !indices.colsToAdd.empty() || !indices.colsToRemove.empty();
    timed(state, Timer::Type::Remove, [&] {
        lpBuilder_.removeRows(indices.rowsToRemove, false);
        lpBuilder_.removeCols(indices.colsToRemove);
    });
    timed(state, Timer::Type::Add, [&] {
        auto begin = std::chrono::steady_clock::now();
        lpBuilder_.addRows(indices.rowsToAdd, iteration, false);
        services_.logger.debug("Master::updateLp: addRows took {} ms",
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - begin)
                          .count());
        begin = std::chrono::steady_clock::now();
        lpBuilder_.addCols(indices.colsToAdd, iteration, inPhaseI_ && !farkasPhaseI_ && !costPhaseI_);
        services_.logger.debug("Master::updateLp: addCols took {} ms",
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - begin)
                          .count());
    });
    if (changed) lpSolutionCurrent_ = false;
}

}  // namespace tarvek
