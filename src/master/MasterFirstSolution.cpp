// The first-solution phase I of a dive: its artificial columns cost more than any column, so that
// the columns it prices mend the dive's roundings as cheaply as they can; rows the rounded columns
// fill are closed to pricing; a phase I whose artificial columns stop shrinking gives up.

#include "master/Master.hpp"

#include "master/LpInterface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tarvek {
namespace {

// A first-solution phase I gives up after this many iterations without lowering the sum of its
// artificial columns by this share of its best.
constexpr std::uint32_t kFirstSolutionPhaseIStall = 8;
constexpr double kFirstSolutionPhaseIProgress = 0.01;
// The cost of a first-solution phase I's artificial columns, per unit of the largest column cost.
constexpr double kCostPhaseIPenalty = 10.0;

}  // namespace

double Master::firstSolutionPenalty() {
    double largest = 0.0;
    const int n = services_.lp.getNumCols();
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const Column& column =
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j));
        largest = std::max(largest, std::abs(column.cost));
    }
    return kCostPhaseIPenalty * std::max(1.0, largest);
}

std::vector<std::uint32_t> Master::closeFullRows(std::vector<RowDual>& duals) {
    // A row whose upper bound the columns held at a positive lower bound (the roundings of a
    // dive) reach alone admits no further column with a positive entry in it. Its dual says
    // nothing of that: at a degenerate optimum, phase I's above all, it can be anything, and
    // pricing then brings whole passes of paths through the customers that the roundings have
    // served. A dual far below any other keeps pricing out of such rows; a path with no entry in
    // them prices the same as before.
    const int rows = services_.lp.getNumRows();
    std::vector<double> activity;
    std::vector<int> indices;
    std::vector<double> values;
    const int n = services_.lp.getNumCols();
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const Column& column =
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || column.lb <= kZero) continue;
        const auto size = static_cast<std::size_t>(lpBuilder_.countPathColNz(column));
        indices.resize(size);
        values.resize(size);
        int count = 0;
        lpBuilder_.addPathCol(column, indices.data(), values.data(), count);
        activity.resize(static_cast<std::size_t>(rows), 0.0);
        for (int k = 0; k < count; ++k) {
            const auto u = static_cast<std::size_t>(k);
            if (values[u] > 0.0)
                activity[static_cast<std::size_t>(indices[u])] += column.lb * values[u];
        }
    }
    if (activity.empty()) return {};
    const std::vector<double>& upper = services_.lp.getRowUpper();
    const double infinity = services_.lp.getInfinity();
    const double closed = -firstSolutionPenalty();
    // Only a row without a negative entry anywhere is closed: elsewhere another column could make
    // room in it.
    const auto termNonnegative = [](const auto& term) { return term.coefficient >= 0.0; };
    const auto graphNonnegative = [&](const model::LinearGraphExpr& e) {
        return std::ranges::all_of(e.vertexTerms, termNonnegative) &&
               std::ranges::all_of(e.edgeTerms, termNonnegative);
    };
    const auto nonnegative = [&](const Row& row) {
        const auto subproblem = [](const auto& e) {
            return std::ranges::all_of(e.second, [](double c) { return c >= 0.0; });
        };
        const auto graph = [&](const auto& e) { return graphNonnegative(e.second); };
        return std::ranges::all_of(row.expr, termNonnegative) &&
               std::ranges::all_of(row.subproblemExprs, subproblem) &&
               std::ranges::all_of(row.graphExprs, graph) &&
               std::ranges::all_of(row.denseGraphExprs, graphNonnegative);
    };
    std::vector<char> full(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        const auto u = static_cast<std::size_t>(r);
        full[u] = activity[u] > kZero && upper[u] != infinity && activity[u] >= upper[u] - kZero &&
                          nonnegative(services_.dataMapper.getRow(
                              services_.dataMapper.lpRowIndexToRowIndex(r)))
                      ? 1
                      : 0;
    }
    std::vector<std::uint32_t> closedRows;
    for (int r = 0; r < rows; ++r)
        if (full[static_cast<std::size_t>(r)] != 0)
            closedRows.push_back(services_.dataMapper.lpRowIndexToRowIndex(r));
    for (RowDual& dual : duals) {
        const int r = services_.dataMapper.rowIndexToLpRowIndex(dual.index);
        if (full[static_cast<std::size_t>(r)] != 0) {
            dual.dual = std::min(dual.dual, closed);
            full[static_cast<std::size_t>(r)] = 0;
        }
    }
    for (int r = 0; r < rows; ++r)
        if (full[static_cast<std::size_t>(r)] != 0)
            duals.push_back({services_.dataMapper.lpRowIndexToRowIndex(r), closed});
    return closedRows;
}

bool Master::isPhaseIStalled() {
    // Heuristic columns can lower the artificial columns by ever smaller steps for as long as
    // the time lasts when the roundings of a first-solution dive left a set no column mends: a
    // phase I that has not shrunk them by a hundredth for some iterations gives up, and the dive
    // rounds otherwise.
    if (firstSolutionIterations_ == 0 || !hasArtificialColumns() || !lpSolutionCurrent_) return false;
    const double infeasibility = artificialSum();
    if (infeasibility < (1.0 - kFirstSolutionPhaseIProgress) * phaseIBest_) {
        phaseIBest_ = infeasibility;
        phaseIBestIteration_ = iteration;
        return false;
    }
    phaseIStalled_ = iteration - phaseIBestIteration_ >= kFirstSolutionPhaseIStall;
    return phaseIStalled_;
}

}  // namespace tarvek
