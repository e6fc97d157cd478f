// The master's LP solves and its phases: a solve that stops at the time limit leaves the node open,
// a failing PDLP solve falls back to the barrier solver, an unbounded LP ends the solve; an LP
// without an optimum enters phase I, by Farkas pricing on the library's dual ray or with
// artificial columns (one per finite row bound, which name their rows by LP index), and phase II
// comes back once they are at 0.

#include "master/Master.hpp"

#include "master/LpInterface.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tarvek {
namespace {

constexpr const char* kUnboundedMessage = "Master LP is unbounded: the model has no finite optimum";

}  // namespace

lp::LpInterface::LpStatus Master::solveLp(SolveState& state, Timer::Type type) {
    dumpLp(type);
    lp::LpInterface::LpStatus status = lp::LpInterface::NotSolved;
    Timer::TimePoint solveStart = Timer::now();
    timed(state, type, [&] { status = services_.lp.solve(); });
    Timer::TimePoint solveEnd = Timer::now();
    if (status != lp::LpInterface::Optimal && status != lp::LpInterface::Error &&
        services_.lp.isLastStatusTimeLimit()) {
        // Stopped by the time limit, not found infeasible: the node stays as it is.
        services_.logger.debug("Master: LP stopped by the time limit");
        state.status = Status::TimeLimit;
        lpSolutionCurrent_ = false;
        return status;
    }
    if (status == lp::LpInterface::Error) {
        if (!isUsingPDLP()) throw std::domain_error("LP error in master");
        services_.logger.debug("Master: PDLP error, falling back to Barrier");
        switchToBarrier();
        solveStart = Timer::now();
        timed(state, type, [&] { status = services_.lp.solve(); });
        solveEnd = Timer::now();
        if (status == lp::LpInterface::Error) throw std::domain_error("LP error in master");
    }
    handlePDLPUnboundedFallback(state, type, status, solveStart, solveEnd);
    trackPDLPPerformance(solveStart, solveEnd);
    // A proven unbounded LP stays unbounded whatever columns pricing adds: no bound exists. The
    // library's "unbounded or infeasible" is left to phase I, which tells the two apart.
    if (status == lp::LpInterface::Unbounded && services_.lp.isLastStatusUnbounded())
        throw std::domain_error(kUnboundedMessage);
    // A solve stopped by a limit of the LP library (iterations, time, objective bound) proves
    // neither optimality nor infeasibility. (The library solves no LP without columns and
    // calls it empty; phase I gives it columns.)
    if (status == lp::LpInterface::Other && services_.lp.getNumCols() > 0) {
        throw std::domain_error("LP error in master: the LP library stopped with status " +
                                services_.lp.getLastLpStatusText());
    }
    lpSolutionCurrent_ = status == lp::LpInterface::Optimal;
    return status;
}

void Master::reSolveLp(SolveState& state) {
    const lp::LpInterface::LpStatus status = solveLp(state, Timer::Type::LP);
    if (state.status == Status::TimeLimit) return;
    if (!inPhaseI_) {
        if (status != lp::LpInterface::Optimal) enterPhaseI(state);
        return;
    }
    if (status != lp::LpInterface::Optimal) {
        // Farkas pricing goes on while the library gives a dual ray; without one this node's
        // phase I goes on with artificial columns.
        if (farkasPhaseI_ && !services_.lp.getDualRay()) enterPhaseI(state);
        return;
    }
    if (farkasPhaseI_) {
        timed(state, Timer::Type::ChangePhase, [&] { changeToPhaseII(); });
        return;
    }
    if (std::abs(artificialSum()) <= kZero) {
        timed(state, Timer::Type::ChangePhase, [&] { changeToPhaseII(); });
        // The artificial columns left at 0: the LP is feasible, so a phase-II solve without an
        // optimum ("unbounded or infeasible" included) is unbounded.
        if (solveLp(state, Timer::Type::LP2) == lp::LpInterface::Unbounded)
            throw std::domain_error(kUnboundedMessage);
    }
}

void Master::enterPhaseI(SolveState& state) {
    timed(state, Timer::Type::ChangePhase, [&] { changeToPhaseI(); });
    if (!farkasPhaseI_) solveLp(state, Timer::Type::LP1);
}

void Master::changeToPhaseI() {
    inPhaseI_ = true;
    lpSolutionCurrent_ = false;
    phaseIBest_ = std::numeric_limits<double>::infinity();
    phaseIBestIteration_ = iteration;
    costPhaseI_ = false;
    // Farkas pricing prices with the library's dual ray. The library gives none for some
    // infeasible LPs (one without columns, or an infeasibility found by its presolve): phase I
    // then uses artificial columns.
    farkasPhaseI_ =
        services_.settings.Master_UseFarkasPricing && services_.lp.getDualRay().has_value();
    if (farkasPhaseI_) return;
    if (services_.settings.Master_UseFarkasPricing)
        services_.logger.debug(
            "Master: no dual ray for Farkas pricing, phase I with artificial columns");
    const int n = services_.lp.getNumCols();
    // A first-solution phase I keeps the columns' costs and prices with them: its artificial
    // columns cost more than any column, so the columns it prices mend the roundings of a dive
    // step as cheaply as they can. Priced at cost 0 they mend them with whatever path comes
    // first, and the dive's next LP starts far from any good solution.
    costPhaseI_ = firstSolutionIterations_ != 0;
    double artificialCost = 1.0;
    if (costPhaseI_) {
        artificialCost = firstSolutionPenalty();
    } else if (n > 0) {
        const std::vector<double> zeros(static_cast<std::size_t>(n), 0.0);
        services_.lp.setColObjs(0, n - 1, zeros.data());
    }
    const std::vector<double> lower = services_.lp.getRowLower();
    const std::vector<double> upper = services_.lp.getRowUpper();
    const double infinity = services_.lp.getInfinity();
    const int rows = services_.lp.getNumRows();
    artificialRows_.clear();
    std::vector<double> values;
    for (int i = 0; i < rows; ++i) {
        if (lower[static_cast<std::size_t>(i)] != -infinity) {
            artificialRows_.push_back(i);
            values.push_back(1.0);
        }
        if (upper[static_cast<std::size_t>(i)] != infinity) {
            artificialRows_.push_back(i);
            values.push_back(-1.0);
        }
    }
    const int count = static_cast<int>(artificialRows_.size());
    const std::vector<double> costs(artificialRows_.size(), artificialCost);
    const std::vector<double> colLower(artificialRows_.size(), 0.0);
    const std::vector<double> colUpper(artificialRows_.size(), infinity);
    std::vector<int> starts(artificialRows_.size());
    for (int k = 0; k < count; ++k) starts[static_cast<std::size_t>(k)] = k;
    firstArtificialCol_ = n;
    lastArtificialCol_ = n + count - 1;
    services_.lp.addCols(count, costs.data(), colLower.data(), colUpper.data(), count,
                         starts.data(), artificialRows_.data(), values.data());
}

double Master::artificialSum() {
    if (!costPhaseI_) return services_.lp.getObjectiveValue();
    const std::vector<double>& values = services_.lp.getColSol();
    double sum = 0.0;
    const int last = std::min(lastArtificialCol_, static_cast<int>(values.size()) - 1);
    for (int j = firstArtificialCol_; j <= last; ++j)
        sum += values[static_cast<std::size_t>(j)];
    return sum;
}

void Master::changeToPhaseII() {
    inPhaseI_ = false;
    costPhaseI_ = false;
    phaseIIStart_ = iteration;
    lpSolutionCurrent_ = false;
    if (farkasPhaseI_) {
        farkasPhaseI_ = false;
        return;
    }
    const int removed = lastArtificialCol_ - firstArtificialCol_ + 1;
    if (removed > 0) services_.lp.deleteCols(firstArtificialCol_, lastArtificialCol_);
    const int m = services_.lp.getNumCols();
    std::vector<double> costs(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        const bool moved = i >= firstArtificialCol_ && removed > 0;
        const int oldIndex = moved ? i + removed : i;
        const std::uint32_t column = services_.dataMapper.lpColIndexToColIndex(oldIndex);
        costs[static_cast<std::size_t>(i)] = services_.dataMapper.getColumn(column).cost;
        if (moved) {
            services_.dataMapper.removeLpColumnOnly(oldIndex);
            services_.dataMapper.addLpColColIndices(i, column);
        }
    }
    if (m > 0) services_.lp.setColObjs(0, m - 1, costs.data());
    firstArtificialCol_ = 0;
    lastArtificialCol_ = -1;
}

bool Master::isArtificial(int lpColumn) const noexcept {
    return inPhaseI_ && firstArtificialCol_ <= lpColumn && lpColumn <= lastArtificialCol_;
}

bool Master::hasArtificialColumns() const noexcept {
    return inPhaseI_ && !farkasPhaseI_ && lastArtificialCol_ >= firstArtificialCol_;
}

}  // namespace tarvek
