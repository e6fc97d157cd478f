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
#include <functional>
#include <map>
#include <set>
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
    // The graph model and target the path counts at.
    model::GraphModelId graphModel = 0;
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

// Walks from the source that together take every edge as often as `remaining` says and end at
// the targets as often as `counts` says: a depth-first search, walk by walk and edge by edge,
// in which a walk ends where it first reaches its target (as priced paths do), never re-enters
// the source, visits no vertex twice where `simple`, passes `legal`, and with `distinct` is none
// of `taken` nor another walk to the same target.
class WalkDecomposition {
public:
    using Edges = std::vector<model::EdgeId>;

    WalkDecomposition(const GraphInterface& graph, std::uint32_t source,
                      const std::vector<model::VertexId>& targets,
                      std::map<model::EdgeId, std::int64_t> remaining,
                      std::vector<std::int64_t> counts, bool simple, bool distinct,
                      std::set<std::pair<std::uint64_t, Edges>> taken,
                      std::function<bool(const Edges&)> legal)
        : graph_(graph), source_(source), targets_(targets), remaining_(std::move(remaining)),
          counts_(std::move(counts)), simple_(simple), distinct_(distinct),
          taken_(std::move(taken)), legal_(std::move(legal)) {
        for (const auto& [e, count] : remaining_) out_[graph_.getFromVertex(e)].push_back(e);
    }

    bool run() { return nextWalk(); }
    const std::vector<std::pair<std::uint64_t, Edges>>& walks() const noexcept { return walks_; }

private:
    bool nextWalk() {
        const auto open = std::find_if(counts_.begin(), counts_.end(),
                                       [](std::int64_t c) { return c > 0; });
        if (open == counts_.end()) {
            return std::all_of(remaining_.begin(), remaining_.end(),
                               [](const auto& entry) { return entry.second == 0; });
        }
        const auto target = static_cast<std::uint64_t>(open - counts_.begin());
        --*open;
        Edges edges;
        std::vector<std::uint32_t> visited{source_};
        const bool found = extend(source_, target, edges, visited);
        ++counts_[target];
        if (found) --counts_[target];
        return found;
    }

    bool extend(std::uint32_t at, std::uint64_t target, Edges& edges,
                std::vector<std::uint32_t>& visited) {
        if (++steps_ > kMaxRecombinationSteps) return false;
        if (!edges.empty() && at == targets_.at(target)) {
            std::pair<std::uint64_t, Edges> walk{target, edges};
            if (distinct_ && !taken_.insert(walk).second) return false;
            if (legal_(edges)) {
                walks_.push_back(walk);
                if (nextWalk()) return true;
                walks_.pop_back();
            }
            if (distinct_) taken_.erase(walk);
            return false;
        }
        const auto out = out_.find(at);
        if (out == out_.end()) return false;
        for (const model::EdgeId e : out->second) {
            std::int64_t& left = remaining_[e];
            if (left == 0) continue;
            const std::uint32_t head = graph_.getToVertex(e);
            if (head == source_ && head != targets_.at(target)) continue;
            if (simple_ && std::find(visited.begin(), visited.end(), head) != visited.end())
                continue;
            --left;
            edges.push_back(e);
            visited.push_back(head);
            if (extend(head, target, edges, visited)) return true;
            visited.pop_back();
            edges.pop_back();
            ++left;
            if (steps_ > kMaxRecombinationSteps) return false;
        }
        return false;
    }

    const GraphInterface& graph_;
    std::uint32_t source_;
    const std::vector<model::VertexId>& targets_;
    std::map<model::EdgeId, std::int64_t> remaining_;
    std::vector<std::int64_t> counts_;
    bool simple_;
    bool distinct_;
    std::set<std::pair<std::uint64_t, Edges>> taken_;
    std::function<bool(const Edges&)> legal_;
    std::map<std::uint32_t, std::vector<model::EdgeId>> out_;
    std::vector<std::pair<std::uint64_t, Edges>> walks_;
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
    const std::vector<double>& x = services_.lp.getColSol();
    const int n = services_.lp.getNumCols();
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
        const Column& column =
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j));
        if (column.type == Column::Type::Variable) {
            const model::VariableId variable =
                services_.dataMapper.colIndexToVarId(services_.dataMapper.lpColIndexToColIndex(j));
            if (services_.variableDomains.at(variable) == Domain::Continuous) continue;
            if (!isIntegralValue(x[c])) return false;
            integral[c] = 1;
            continue;
        }
        if (column.type != Column::Type::Path) continue;
        const model::GraphModel& graphModel = services_.graphModels.at(*column.graphModelId);
        if (graphModel.domain == Domain::Continuous) continue;
        integral[c] = 1;
        values[c] = 0.0;
        if (std::abs(x[c]) <= numeric::kIntegralityTolerance || graphModel.graph == nullptr)
            continue;
        if (support.size() == kMaxRecombinationColumns) return false;
        SupportColumn s;
        s.lpColumn = j;
        s.value = x[c];
        s.lower = std::ceil(services_.lp.getColLower(j) - kFlowTolerance);
        s.upper = isIllegalPathCol(x[c], j)
                      ? 0.0
                      : std::floor(services_.lp.getColUpper(j) + kFlowTolerance);
        if (s.lower > s.upper) return false;
        const model::GraphId g = graphModel.graph->getGraphId();
        for (std::size_t k = 0; k < column.edges.size(); ++k)
            addFlow(s, flows, flowIndex(edgeFlow, std::make_pair(g, column.edges[k])),
                    column.edgeWeight(k), x[c]);
        s.graphModel = *column.graphModelId;
        if (column.targetIndex) {
            s.target = *column.targetIndex;
            addFlow(s, flows, flowIndex(targetFlow, std::make_pair(*column.graphModelId, s.target)),
                    1.0, x[c]);
        }
        s.movedFrom = services_.dataMapper.lpColIndexToColIndex(j);
        support.push_back(std::move(s));
    }
    // The targets that share a vertex and a source take each other's paths: those of one graph
    // model, and those of the graph models (not Continuous) of the same graph that accept the
    // path by their own rules. A support path may be the one a solution needs at another such
    // target (with that target's objective).
    const std::size_t supportPaths = support.size();
    for (std::size_t i = 0; i < supportPaths; ++i) {
        const Column& column = services_.dataMapper.getColumn(support[i].movedFrom);
        if (!column.targetIndex) continue;
        const model::GraphModel& own = services_.graphModels.at(*column.graphModelId);
        if (!own.sourceTargets) continue;
        const model::VertexId end = own.sourceTargets->targets.at(*column.targetIndex);
        for (const model::GraphModel& graphModel : services_.graphModels) {
            const bool same = graphModel.id == own.id;
            if (!same && (graphModel.graph != own.graph || !graphModel.sourceTargets ||
                          graphModel.domain == Domain::Continuous ||
                          graphModel.sourceTargets->source != own.sourceTargets->source))
                continue;
            const std::vector<model::VertexId>& targets = graphModel.sourceTargets->targets;
            for (std::uint64_t t = 0; t < targets.size(); ++t) {
                if ((same && t == *column.targetIndex) || targets[t] != end) continue;
                const auto count = targetFlow.find(std::make_pair(graphModel.id, t));
                if (count == targetFlow.end()) continue;
                if (!same) {
                    const RcsppInterface* exact =
                        graphModel.shortestPaths[model::ShortestPaths::kExactSlot].rcspp.get();
                    if (exact == nullptr || !column.edgeMultiplicities.empty() ||
                        (graphModel.pathSense == model::PathSense::Simple &&
                         own.pathSense != model::PathSense::Simple) ||
                        !exact->acceptsPath(column.edges))
                        continue;
                }
                const std::optional<std::uint32_t> existing =
                    pathIndex_->find(services_.dataMapper.getColumnPool(), graphModel.id, t,
                                     column.edges, column.edgeMultiplicities);
                std::optional<int> lpColumn;
                if (existing) lpColumn = services_.dataMapper.findColIndexToLpColIndex(*existing);
                // An LP column of the support is there already.
                if (lpColumn && std::abs(x[static_cast<std::size_t>(*lpColumn)]) >
                                    numeric::kIntegralityTolerance)
                    continue;
                SupportColumn moved;
                moved.lpColumn = lpColumn ? *lpColumn : -1;
                moved.movedFrom = support[i].movedFrom;
                moved.graphModel = graphModel.id;
                moved.target = t;
                moved.upper = graphModel.pathColumnUpperBound(t);
                if (lpColumn) {
                    moved.lower = std::ceil(services_.lp.getColLower(*lpColumn) - kFlowTolerance);
                    moved.upper = std::floor(services_.lp.getColUpper(*lpColumn) + kFlowTolerance);
                    if (moved.lower > moved.upper) continue;
                }
                // The target's flow comes last; the moved path counts at its new target.
                const std::uint32_t from = support[i].flows.back().first;
                for (const auto& [f, amount] : support[i].flows)
                    moved.flows.emplace_back(f == from ? count->second : f, amount);
                support.push_back(std::move(moved));
            }
        }
    }
    for (double& f : flows) {
        if (!isIntegralValue(f)) return false;
        f = std::round(f);
    }
    Recombination recombination(support, std::move(flows));
    // Moved paths and re-cut walks the solution uses become columns (of reduced cost 0 at this
    // LP optimum, as the solution's cost is the LP's).
    std::vector<std::uint32_t> added;
    std::vector<double> addedValues;
    if (!recombination.run()) {
        if (!redecomposeWalks(x, values, added, addedValues)) return false;
        support.clear();
    }
    for (std::size_t i = 0; i < support.size(); ++i) {
        const double v = recombination.chosen()[i];
        if (support[i].lpColumn >= 0) {
            values[static_cast<std::size_t>(support[i].lpColumn)] = v;
        } else if (v > 0.0) {
            const Column& from = services_.dataMapper.getColumn(support[i].movedFrom);
            Path<> path;
            path.targetIndex = support[i].target;
            path.edges = from.edges;
            path.edgeWeights = from.edgeMultiplicities;
            if (!queuePath(support[i].graphModel, path, added)) return false;
            addedValues.push_back(v);
        }
    }
    if (!added.empty()) {
        lpBuilder_.addCols(added, iteration, false);
        // The LP's solution does not cover the new columns until it is solved again.
        lpSolutionCurrent_ = false;
        values.insert(values.end(), addedValues.begin(), addedValues.end());
        integral.resize(values.size(), 1);
        if (static_cast<std::size_t>(services_.lp.getNumCols()) != values.size()) return false;
    }

    const std::optional<lp::FixedSolution> fixed =
        lp::checkFixedSolution(services_.lp, values, integral);
    if (!fixed || !isIntegralSolution(fixed->values)) return false;
    services_.upperBound.update(fixed->objective);
    solutions_.addFromLp(fixed->objective, fixed->values, services_.dataMapper);
    const double objective = services_.lp.getObjectiveValue();
    services_.logger.info(
        "Master: the LP's fractional paths recombine into an integral solution of "
        "objective {:.12g} (LP {:.12g})",
        fixed->objective, objective);
    return fixed->objective - objective <= kFlowTolerance * std::max(1.0, std::abs(objective));
}

bool Master::redecomposeWalks(const std::vector<double>& x, std::vector<double>& values,
                              std::vector<std::uint32_t>& added,
                              std::vector<double>& addedValues) {
    using Domain = model::Variable::Domain;
    using Edges = std::vector<model::EdgeId>;
    struct ModelFlows {
        std::map<model::EdgeId, double> edges;
        std::vector<double> targets;
        // The integral columns' walks per target, which a Binary graph model may not repeat.
        std::set<std::pair<std::uint64_t, Edges>> kept;
        bool fractional = false;
    };
    std::vector<ModelFlows> byModel(services_.graphModels.size());
    const int n = static_cast<int>(values.size());
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const Column& column =
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || !column.graphModelId) continue;
        const model::GraphModel& graphModel = services_.graphModels.at(*column.graphModelId);
        if (graphModel.domain == Domain::Continuous) continue;
        const double v = x[static_cast<std::size_t>(j)];
        if (std::abs(v) <= numeric::kIntegralityTolerance) continue;
        ModelFlows& flows = byModel[*column.graphModelId];
        if (!column.targetIndex || !column.edgeMultiplicities.empty() ||
            graphModel.graph == nullptr || !graphModel.sourceTargets)
            return false;
        if (isIntegralValue(v)) {
            values[static_cast<std::size_t>(j)] = std::round(v);
            flows.kept.emplace(*column.targetIndex, column.edges);
            continue;
        }
        flows.fractional = true;
        flows.targets.resize(graphModel.sourceTargets->targets.size(), 0.0);
        flows.targets.at(*column.targetIndex) += v;
        for (const model::EdgeId e : column.edges) flows.edges[e] += v;
    }
    for (std::size_t m = 0; m < byModel.size(); ++m) {
        ModelFlows& flows = byModel[m];
        if (!flows.fractional) continue;
        const model::GraphModel& graphModel = services_.graphModels[m];
        const RcsppInterface* exact =
            graphModel.shortestPaths[model::ShortestPaths::kExactSlot].rcspp.get();
        if (exact == nullptr) return false;
        // Simple graphs whose vertices may repeat keep their walks (no rule here knows which).
        const bool simple = graphModel.pathSense == model::PathSense::Simple;
        if (simple && graphModel.graphSetupData != nullptr &&
            !graphModel.graphSetupData->cycleVertices.empty())
            return false;
        std::map<model::EdgeId, std::int64_t> remaining;
        for (const auto& [e, f] : flows.edges) {
            if (!isIntegralValue(f)) return false;
            remaining[e] = std::llround(f);
        }
        std::vector<std::int64_t> counts;
        for (const double t : flows.targets) {
            if (!isIntegralValue(t)) return false;
            counts.push_back(std::llround(t));
        }
        const bool binary = graphModel.domain == Domain::Binary;
        WalkDecomposition decomposition(
            *graphModel.graph, graphModel.sourceTargets->source, graphModel.sourceTargets->targets,
            std::move(remaining), std::move(counts), simple, binary,
            binary ? flows.kept : std::set<std::pair<std::uint64_t, Edges>>{},
            [exact](const Edges& edges) { return exact->acceptsPath(edges); });
        if (!decomposition.run()) return false;
        for (const auto& [target, edges] : decomposition.walks()) {
            const auto model = static_cast<model::GraphModelId>(m);
            const std::optional<std::uint32_t> existing =
                pathIndex_->find(services_.dataMapper.getColumnPool(), model, target, edges, {});
            if (existing) {
                if (const std::optional<int> lpColumn =
                        services_.dataMapper.findColIndexToLpColIndex(*existing)) {
                    values.at(static_cast<std::size_t>(*lpColumn)) += 1.0;
                    continue;
                }
                // A pool column out of the LP comes back once, with every use of it.
                const auto at = std::find(added.begin(), added.end(), *existing);
                if (at != added.end()) {
                    addedValues[static_cast<std::size_t>(at - added.begin())] += 1.0;
                    continue;
                }
            }
            Path<> path;
            path.targetIndex = target;
            path.edges = edges;
            const std::size_t before = added.size();
            if (!queuePath(model, path, added)) {
                // Queued in this pass already (an Integer graph model's walk taken twice).
                const std::optional<std::uint32_t> queued = pathIndex_->find(
                    services_.dataMapper.getColumnPool(), model, target, edges, {});
                const auto at =
                    queued ? std::find(added.begin(), added.end(), *queued) : added.end();
                if (at == added.end()) return false;
                addedValues[static_cast<std::size_t>(at - added.begin())] += 1.0;
                continue;
            }
            if (added.size() != before + 1) return false;
            addedValues.push_back(1.0);
        }
    }
    services_.logger.debug("Master: fractional walks re-cut into {} new columns", added.size());
    return true;
}

}  // namespace tarvek
