// Integral solutions recombined from an LP solution whose flows are integral but whose path
// columns are not: two paths at 1/2 each and two others at 1/2 that cover the same edges add up
// to the flows of either pair at 1. The branching rules see only flows, so such a node has no
// candidate; the pair at 1 is a solution of the same cost and closes it.

#include "graph/GraphInterface.hpp"
#include "master/LpInterface.hpp"
#include "master/Master.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

// The search gives up after this many value choices: it runs only at nodes without a branching
// candidate, where the support is small.
constexpr std::uint64_t kMaxRecombinationSteps = 100000;
constexpr std::size_t kMaxRecombinationColumns = 2000;
constexpr double kFlowTolerance = 1e-6;

struct SupportColumn {
    // -1 for a path that is no LP column yet: a support path moved to another target.
    int lpColumn = 0;
    // Pool index of the path column this one moves to another target (lpColumn -1).
    std::uint32_t movedFrom = 0;
    std::uint64_t target = 0;
    double value = 0.0;
    double lower = 0.0;
    double upper = 0.0;
    // (flow index, amount per unit of the column), one entry per flow.
    std::vector<std::pair<std::uint32_t, double>> flows;
};

// Integral column values whose flows are the given integral flows: a depth-first search over
// the columns, largest LP value first, that stops where a flow no later column reaches is left
// unmet.
class Recombination {
public:
    Recombination(std::vector<SupportColumn>& columns, std::vector<double> flows)
        : columns_(columns), residual_(std::move(flows)), lastUse_(residual_.size(), 0),
          chosen_(columns.size(), 0.0) {
        std::stable_sort(columns_.begin(), columns_.end(),
                         [](const SupportColumn& a, const SupportColumn& b) {
                             return a.value > b.value;
                         });
        for (std::size_t i = 0; i < columns_.size(); ++i)
            for (const auto& [f, amount] : columns_[i].flows) lastUse_[f] = i;
    }

    bool run() { return assign(0); }
    const std::vector<double>& chosen() const noexcept { return chosen_; }

private:
    bool assign(std::size_t i) {
        if (i == columns_.size()) {
            return std::all_of(residual_.begin(), residual_.end(),
                               [](double r) { return std::abs(r) <= kFlowTolerance; });
        }
        const SupportColumn& column = columns_[i];
        double upper = column.upper;
        for (const auto& [f, amount] : column.flows)
            upper = std::min(upper, std::floor(residual_[f] / amount + kFlowTolerance));
        for (double v = upper; v >= column.lower; v -= 1.0) {
            if (++steps_ > kMaxRecombinationSteps) return false;
            bool met = true;
            for (const auto& [f, amount] : column.flows) {
                residual_[f] -= v * amount;
                if (lastUse_[f] == i && std::abs(residual_[f]) > kFlowTolerance) met = false;
            }
            chosen_[i] = v;
            if (met && assign(i + 1)) return true;
            for (const auto& [f, amount] : column.flows) residual_[f] += v * amount;
            if (steps_ > kMaxRecombinationSteps) return false;
        }
        chosen_[i] = 0.0;
        return false;
    }

    std::vector<SupportColumn>& columns_;
    std::vector<double> residual_;
    std::vector<std::size_t> lastUse_;
    std::vector<double> chosen_;
    std::uint64_t steps_ = 0;
};

void addFlow(SupportColumn& column, std::vector<double>& flows, std::uint32_t f, double amount,
             double value) {
    flows[f] += value * amount;
    for (auto& entry : column.flows)
        if (entry.first == f) {
            entry.second += amount;
            return;
        }
    column.flows.emplace_back(f, amount);
}

}  // namespace

bool Master::storeRecombinedSolution() {
    if (inPhaseI_ || !lpSolutionCurrent_ || isUsingPDLP()) return false;
    using Domain = model::Variable::Domain;
    const std::vector<double>& x = lp_.getColSol();
    const int n = lp_.getNumCols();
    if (static_cast<int>(x.size()) < n) return false;

    // The flows branching reads, numbered: edges per graph, then paths per graph model and target.
    std::map<std::pair<model::GraphId, model::EdgeId>, std::uint32_t> edgeFlow;
    std::map<std::pair<model::GraphModelId, std::uint64_t>, std::uint32_t> targetFlow;
    std::vector<double> flows;
    const auto flowIndex = [&flows](auto& index, auto key) {
        const auto [it, added] = index.try_emplace(key, static_cast<std::uint32_t>(flows.size()));
        if (added) flows.push_back(0.0);
        return it->second;
    };
    std::vector<SupportColumn> support;
    std::vector<double> values(x.begin(), x.begin() + n);
    std::vector<char> integral(static_cast<std::size_t>(n), 0);
    for (int j = 0; j < n; ++j) {
        const auto c = static_cast<std::size_t>(j);
        if (isArtificial(j)) {
            integral[c] = 1;
            values[c] = 0.0;
            continue;
        }
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(j));
        if (column.type == Column::Type::Variable) {
            const model::VariableId variable =
                dataMapper_.colIndexToVarId(dataMapper_.lpColIndexToColIndex(j));
            if (variableDomains_.at(variable) == Domain::Continuous) continue;
            if (!isIntegralValue(x[c])) return false;
            integral[c] = 1;
            continue;
        }
        if (column.type != Column::Type::Path) continue;
        const model::GraphModel& graphModel = graphModels_.at(*column.graphModelId);
        if (graphModel.domain == Domain::Continuous) continue;
        integral[c] = 1;
        values[c] = 0.0;
        if (std::abs(x[c]) <= numeric::kIntegralityTolerance || graphModel.graph == nullptr)
            continue;
        if (support.size() == kMaxRecombinationColumns) return false;
        SupportColumn s;
        s.lpColumn = j;
        s.value = x[c];
        s.lower = std::ceil(lp_.getColLower(j) - kFlowTolerance);
        s.upper = isIllegalPathCol(x[c], j) ? 0.0 : std::floor(lp_.getColUpper(j) + kFlowTolerance);
        if (s.lower > s.upper) return false;
        const model::GraphId g = graphModel.graph->getGraphId();
        for (std::size_t k = 0; k < column.edges.size(); ++k)
            addFlow(s, flows, flowIndex(edgeFlow, std::make_pair(g, column.edges[k])),
                    column.edgeWeight(k), x[c]);
        if (column.targetIndex) {
            s.target = *column.targetIndex;
            addFlow(s, flows, flowIndex(targetFlow, std::make_pair(*column.graphModelId, s.target)),
                    1.0, x[c]);
        }
        s.movedFrom = dataMapper_.lpColIndexToColIndex(j);
        support.push_back(std::move(s));
    }
    // The targets of one graph model that share a vertex take each other's paths: a support path
    // may be the one a solution needs at another such target (with that target's objective).
    const std::size_t supportPaths = support.size();
    for (std::size_t i = 0; i < supportPaths; ++i) {
        const Column& column = dataMapper_.getColumn(support[i].movedFrom);
        if (!column.targetIndex) continue;
        const model::GraphModel& graphModel = graphModels_.at(*column.graphModelId);
        if (!graphModel.sourceTargets) continue;
        const std::vector<model::VertexId>& targets = graphModel.sourceTargets->targets;
        for (std::uint64_t t = 0; t < targets.size(); ++t) {
            if (t == *column.targetIndex || targets[t] != targets.at(*column.targetIndex)) continue;
            const auto count = targetFlow.find(std::make_pair(*column.graphModelId, t));
            if (count == targetFlow.end()) continue;
            const std::optional<std::uint32_t> existing =
                pathIndex_->find(dataMapper_.getColumnPool(), *column.graphModelId, t, column.edges,
                                 column.edgeMultiplicities);
            std::optional<int> lpColumn;
            if (existing) lpColumn = dataMapper_.findColIndexToLpColIndex(*existing);
            // An LP column of the support is there already.
            if (lpColumn &&
                std::abs(x[static_cast<std::size_t>(*lpColumn)]) > numeric::kIntegralityTolerance)
                continue;
            SupportColumn moved;
            moved.lpColumn = lpColumn ? *lpColumn : -1;
            moved.movedFrom = support[i].movedFrom;
            moved.target = t;
            moved.upper = graphModel.pathColumnUpperBound();
            if (lpColumn) {
                moved.lower = std::ceil(lp_.getColLower(*lpColumn) - kFlowTolerance);
                moved.upper = std::floor(lp_.getColUpper(*lpColumn) + kFlowTolerance);
                if (moved.lower > moved.upper) continue;
            }
            // The target's flow comes last; the moved path counts at its new target.
            const std::uint32_t from = support[i].flows.back().first;
            for (const auto& [f, amount] : support[i].flows)
                moved.flows.emplace_back(f == from ? count->second : f, amount);
            support.push_back(std::move(moved));
        }
    }
    for (double& f : flows) {
        if (!isIntegralValue(f)) return false;
        f = std::round(f);
    }
    Recombination recombination(support, std::move(flows));
    if (!recombination.run()) return false;
    // Moved paths the solution uses become columns (of reduced cost 0 at this LP optimum, as
    // the solution's cost is the LP's).
    std::vector<std::uint32_t> added;
    std::vector<double> addedValues;
    for (std::size_t i = 0; i < support.size(); ++i) {
        const double v = recombination.chosen()[i];
        if (support[i].lpColumn >= 0) {
            values[static_cast<std::size_t>(support[i].lpColumn)] = v;
        } else if (v > 0.0) {
            const Column& from = dataMapper_.getColumn(support[i].movedFrom);
            Path<> path;
            path.targetIndex = support[i].target;
            path.edges = from.edges;
            path.edgeWeights = from.edgeMultiplicities;
            if (!queuePath(*from.graphModelId, path, added)) return false;
            addedValues.push_back(v);
        }
    }
    if (!added.empty()) {
        lpBuilder_.addCols(added, iteration, false);
        // The LP's solution does not cover the new columns until it is solved again.
        lpSolutionCurrent_ = false;
        values.insert(values.end(), addedValues.begin(), addedValues.end());
        integral.resize(values.size(), 1);
        if (static_cast<std::size_t>(lp_.getNumCols()) != values.size()) return false;
    }

    const std::optional<lp::FixedSolution> fixed = lp::checkFixedSolution(lp_, values, integral);
    if (!fixed || !isIntegralSolution(fixed->values)) return false;
    globalUpperBound_.update(fixed->objective);
    solutions_.addFromLp(fixed->objective, fixed->values, dataMapper_);
    const double objective = lp_.getObjectiveValue();
    logger_.info("Master: the LP's fractional paths recombine into an integral solution of "
                 "objective {:.12g} (LP {:.12g})",
                 fixed->objective, objective);
    return fixed->objective - objective <= kFlowTolerance * std::max(1.0, std::abs(objective));
}

}  // namespace tarvek
