// Rows and columns that come and go with the LP solution: lazy rows and master-variable columns
// enter the LP when violated or pricing out and lazy rows leave it when slack for long; path
// columns leave it after long inactivity (the usage stamps), with pauses when the removed ones
// keep coming back.

#include "master/Master.hpp"

#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarvek {
namespace {

// Whether a row or column last active in iteration `lastActive` has been inactive for more than
// `limit` iterations by `iteration`. The largest stamp (a row never in the LP, a start column)
// counts as the iteration before the first. A 32-bit sum gave the same for every other stamp
// until it wrapped: a limit near 2^32, meant as "never", then made every inactive column
// removable at once, and a solve that removed and priced the same columns again never ended.
bool inactiveBeyond(std::uint32_t lastActive, std::uint32_t limit, std::uint32_t iteration) {
    const std::int64_t last = lastActive == Row::kNeverActive ? -1 : std::int64_t{lastActive};
    return last + std::int64_t{limit} < std::int64_t{iteration};
}

}  // namespace

void Master::separateLazy(SolveState& state, LoopState& loop, bool forced) {
    if (!state.hasLazyRows && !state.hasLazyCols) {
        loop.lazySeparated = false;
        return;
    }
    const std::uint32_t frequency = services_.settings.Master_SepLazyFrequency;
    if (!forced && (frequency == 0 || (iteration - lastLazyIteration_) % frequency != 0)) {
        loop.lazySeparated = false;
        return;
    }
    loop.lazySeparated = true;
    if (!loop.lpSolutionStored) {
        storeLpSolution();
        loop.lpSolutionStored = true;
    }
    if (state.hasLazyCols) {
        timed(state, Timer::Type::PR,
              [&] { addRemoveLazyCols(loop.duals, loop.indices.colsToAdd); });
    }
    if (state.hasLazyRows) {
        timed(state, Timer::Type::SEP,
              [&] { addRemoveLazyRows(loop.indices.rowsToAdd, loop.indices.rowsToRemove); });
    }
    loop.lazyColsAdded = !loop.indices.colsToAdd.empty();
    loop.lazyRowsAdded = !loop.indices.rowsToAdd.empty();
    lastLazyIteration_ = iteration;
}

void Master::redoSeparateLazy(SolveState& state, LoopState& loop) {
    if ((!state.hasLazyRows && !state.hasLazyCols) || loop.lazySeparated || loop.columnsGenerated)
        return;
    // Pricing found nothing: before the LP counts as optimal every lazy row and column is looked
    // at, whatever the frequency (which only thins the checks while columns still come). Marking
    // the pass done without running it let a solve end Optimal on an LP that broke a lazy row.
    separateLazy(state, loop, true);
}

void Master::addRemoveLazyCols(const std::vector<RowDual>& duals,
                               std::vector<std::uint32_t>& colsToAdd) {
    const std::vector<Column>& pool = services_.dataMapper.getColumnPool();
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t j = 0; j < pool.size(); ++j) {
        if (pool[j].type == Column::Type::Variable &&
            !services_.dataMapper.findColIndexToLpColIndex(j))
            candidates.push_back(j);
    }
    // Each task writes its own flag; the list is then collected in pool order, the same for every
    // thread count.
    std::vector<char> add(candidates.size(), 0);
    services_.exec.executeBulk(Exec::Pool::Default, candidates.size(), [&](std::uint64_t i) {
        const std::uint32_t j = candidates[i];
        // Rows name the variable by id, not by its pool index.
        const model::VariableId variable = services_.dataMapper.colIndexToVarId(j);
        double reducedCost = inPhaseI_ && !costPhaseI_ ? 0.0 : pool[j].cost;
        for (const RowDual& dual : duals) {
            const Row& row = services_.dataMapper.getRow(dual.index);
            const auto term = std::find_if(row.expr.begin(), row.expr.end(),
                                           [&](const auto& t) { return t.id == variable; });
            if (term != row.expr.end()) reducedCost -= dual.dual * term->coefficient;
        }
        add[i] = reducedCost < -kZero ? 1 : 0;
    });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (add[i] != 0) colsToAdd.push_back(candidates[i]);
    }
}

void Master::addRemoveLazyRows(std::vector<std::uint32_t>& rowsToAdd,
                               std::vector<std::uint32_t>& rowsToRemove) {
    if (inPhaseI_) return;
    const auto& rows = services_.dataMapper.getRowPool().items;
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.type != Row::Type::Lazy) continue;
        if (!services_.dataMapper.rowIndexToLpRowIndexExists(r)) {
            candidates.push_back(r);
        } else if (inactiveBeyond(row.lastActive, services_.settings.Master_MinRowInactivity,
                                  iteration)) {
            candidates.push_back(r);
        }
    }
    const double infinity = services_.lp.getInfinity();
    const double threshold = services_.settings.Master_UnusedThreshold;
    // 1: add, 2: remove.
    std::vector<char> decision(candidates.size(), 0);
    services_.exec.executeBulk(Exec::Pool::Default, candidates.size(), [&](std::uint64_t i) {
        const std::uint32_t r = candidates[i];
        const Row& row = rows[r];
        const double activity = storedRowActivity(r);
        if (!services_.dataMapper.rowIndexToLpRowIndexExists(r)) {
            if (isRowViolated(row.lb, row.ub, activity)) decision[i] = 1;
        } else if (isRowUnused(row.lb, row.ub, activity, threshold, infinity)) {
            decision[i] = 2;
        }
    });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (decision[i] == 1) rowsToAdd.push_back(candidates[i]);
        if (decision[i] == 2) rowsToRemove.push_back(candidates[i]);
    }
}

void Master::registerColUsage() {
    if (services_.lp.isBasisValid()) {
        for (const int j : services_.lp.getBasicVariables()) {
            if (j < 0 || isArtificial(j)) continue;
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j))
                .lastActive = iteration;
        }
        return;
    }
    const std::vector<double>& values = services_.lp.getColSol();
    const std::vector<double>& reducedCosts = services_.lp.getReducedSol();
    const int n = std::min<int>(services_.lp.getNumCols(),
                                static_cast<int>(std::min(values.size(), reducedCosts.size())));
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        if (values[static_cast<std::size_t>(j)] >= kZero ||
            reducedCosts[static_cast<std::size_t>(j)] <= -kZero) {
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j))
                .lastActive = iteration;
        }
    }
}

void Master::colsToRemove(std::vector<std::uint32_t>& out) {
    if (iteration < removalPausedUntil_) return;
    const std::vector<double>& values = services_.lp.getColSol();
    const int n = std::min<int>(services_.lp.getNumCols(), static_cast<int>(values.size()));
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j) || std::abs(values[static_cast<std::size_t>(j)]) > kZero) continue;
        const std::uint32_t index = services_.dataMapper.lpColIndexToColIndex(j);
        Column& column = services_.dataMapper.getColumn(index);
        if (column.type == Column::Type::Path &&
            inactiveBeyond(column.lastActive, services_.settings.Master_MinColInactivity,
                           iteration)) {
            out.push_back(index);
            column.leftInactive = true;
        }
    }
}

// Where the LP's duals swing from round to round (an interior-point LP, whose solutions are no
// vertices, with a small Master_MinColInactivity) the columns removed by inactivity priced out
// again, left again, and the solve never ended. While a pause lasts no column leaves by
// inactivity, so every pricing pass adds a path new to the pool or one that was out when the
// pause began: a pause longer than those two counts ends the loop, and the pauses double. A solve
// whose removed columns never come back never pauses; the check costs a flag per pricing pass.
void Master::pauseRemovalAfterReturns() {
    if (!columnsReturned_) return;
    columnsReturned_ = false;
    const std::uint64_t length = removalPauses_ < 32 ? std::uint64_t{1} << removalPauses_
                                                     : std::uint64_t{1} << 32;
    removalPausedUntil_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{iteration} + length, std::numeric_limits<std::uint32_t>::max()));
    if (removalPauses_ < 32) ++removalPauses_;
    services_.logger.debug(
        "Master: columns removed by inactivity came back; none leaves before iteration {}",
        removalPausedUntil_);
}

}  // namespace tarvek
