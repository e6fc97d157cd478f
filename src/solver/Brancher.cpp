#include "solver/Brancher.hpp"

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "master/Row.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

constexpr double kSkipValue = 1e-4;
constexpr double kUnsolved = 1e30;

// Distance of a value from the nearest integer, measured on the signed fractional part (a
// negative value has a negative distance and ranks last).
double fractionalDistance(double v) noexcept {
    const double f = v - std::trunc(v);
    return std::min(f, 1.0 - f);
}

// Copies of the node LP for parallel strong branching: a task takes one (a new copy only when
// every copy is in use) and gives it back, so there are as many copies as tasks run at once, not
// one per candidate. An evaluation restores the bounds or row it changed; the node's basis is
// installed again before each use, so every candidate starts where a fresh copy would.
class LpCopies {
public:
    explicit LpCopies(lp::LpInterface& node) : node_(node) {}

    std::unique_ptr<lp::LpInterface> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<lp::LpInterface> copy = std::move(free_.back());
                free_.pop_back();
                // The node LP is only read while the tasks run: its basis stays valid.
                if (node_.isBasisValid()) copy->setBasis(node_.getBasis());
                return copy;
            }
        }
        return node_.clone();
    }

    void give(std::unique_ptr<lp::LpInterface> copy) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(copy));
    }

private:
    lp::LpInterface& node_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<lp::LpInterface>> free_;
};

}  // namespace

Brancher::Brancher(Logger& logger, Settings& settings, Exec& exec, Bound<std::less<void>>& upperBound,
                   std::vector<model::Variable::Domain>& variableDomains,
                   std::vector<model::GraphModel>& graphModels,
                   std::vector<model::GraphData>& graphData, DataMapper& dataMapper)
    : logger_(logger),
      settings_(settings),
      exec_(exec),
      upperBound_(upperBound),
      variableDomains_(variableDomains),
      graphModels_(graphModels),
      graphData_(graphData),
      dataMapper_(dataMapper) {}

std::optional<model::GraphId> Brancher::graphOf(const Column& column) const {
    if (!column.graphModelId) return std::nullopt;
    const model::GraphModel& gm = graphModels_.at(*column.graphModelId);
    if (gm.graph == nullptr) return std::nullopt;
    return gm.graph->getGraphId();
}

Brancher::Candidates Brancher::getFractionalVariables(lp::LpInterface& lp, std::uint64_t limit,
                                                      bool dive) const {
    using Domain = model::Variable::Domain;
    std::vector<std::vector<double>> targetFlows(graphModels_.size());
    for (std::size_t m = 0; m < graphModels_.size(); ++m)
        if (graphModels_[m].sourceTargets)
            targetFlows[m].assign(graphModels_[m].sourceTargets->targets.size(), 0.0);
    // Ordered maps: the candidate order is the same on every run.
    std::vector<std::map<model::VertexId, double>> vertexFlows(graphData_.size());
    std::vector<std::map<model::EdgeId, double>> edgeFlows(graphData_.size());
    // A branch row on a vertex or an edge counts the path columns of every graph model on the
    // graph (they share its duals in pricing), continuous ones included. On a graph where a
    // continuous graph model prices, the row's activity is then not the candidate's value, and
    // an integral solution may give it a fractional value: neither child need cut off the LP
    // solution, and the two children together may lose integral solutions. Such a graph gives
    // no flow candidates; the path counts per target still do.
    std::vector<char> continuousOnGraph(graphData_.size(), 0);
    for (const model::GraphModel& gm : graphModels_) {
        if (gm.domain != Domain::Continuous || gm.graph == nullptr) continue;
        const model::GraphId g = gm.graph->getGraphId();
        if (g < continuousOnGraph.size()) continuousOnGraph[g] = 1;
    }

    Candidates candidates;
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    for (int i = 0; i < n; ++i) {
        const double value = x[static_cast<std::size_t>(i)];
        if (std::abs(value) <= kSkipValue) continue;
        const std::optional<std::uint32_t> index = [&]() -> std::optional<std::uint32_t> {
            try {
                return dataMapper_.lpColIndexToColIndex(i);
            } catch (const std::domain_error&) {
                return std::nullopt;
            }
        }();
        // Only the phase-I artificial columns have no pool entry.
        if (!index) throw std::domain_error("Artificial variable in strong branching. Cannot happen.");
        const Column& column = dataMapper_.getColumn(*index);
        const bool fractional = !isIntegralValue(value);
        if (column.type == Column::Type::Variable) {
            const model::VariableId variable = dataMapper_.colIndexToVarId(*index);
            if (fractional && variableDomains_.at(variable) != Domain::Continuous) {
                Candidate c;
                c.type = Candidate::Type::Variable;
                c.variableId = variable;
                candidates.emplace_back(value, c);
            }
        } else if (column.type == Column::Type::Path) {
            const model::GraphModel& gm = graphModels_.at(*column.graphModelId);
            if (gm.domain == Domain::Continuous) continue;
            if (dive && fractional) {
                Candidate c;
                c.type = Candidate::Type::Path;
                c.column = *index;
                candidates.emplace_back(value, c);
            }
            std::vector<double>& flows = targetFlows[*column.graphModelId];
            if (column.targetIndex && *column.targetIndex < flows.size()) flows[*column.targetIndex] += value;
            const std::optional<model::GraphId> g = graphOf(column);
            if (!g || continuousOnGraph[*g] != 0) continue;
            for (std::size_t k = 0; k < column.edges.size(); ++k) {
                const double flow = value * column.edgeWeight(k);
                vertexFlows[*g][gm.graph->getFromVertex(column.edges[k])] += flow;
                edgeFlows[*g][column.edges[k]] += flow;
            }
        }
    }
    for (std::size_t g = 0; g < graphData_.size(); ++g) {
        for (const auto& [v, f] : vertexFlows[g]) {
            if (isIntegralValue(f)) continue;
            Candidate c;
            c.type = Candidate::Type::Vertex;
            c.graphId = static_cast<model::GraphId>(g);
            c.vertexId = v;
            candidates.emplace_back(f, c);
        }
        for (const auto& [e, f] : edgeFlows[g]) {
            if (isIntegralValue(f)) continue;
            Candidate c;
            c.type = Candidate::Type::Edge;
            c.graphId = static_cast<model::GraphId>(g);
            c.edgeId = e;
            candidates.emplace_back(f, c);
        }
    }
    for (std::size_t m = 0; m < graphModels_.size(); ++m) {
        const model::GraphModel& gm = graphModels_[m];
        if (gm.domain == Domain::Continuous || gm.graph == nullptr) continue;
        if (!gm.sourceTargets) throw std::domain_error("No SourceTarget in graphModel");
        for (std::size_t t = 0; t < targetFlows[m].size(); ++t) {
            if (isIntegralValue(targetFlows[m][t])) continue;
            Candidate c;
            c.type = Candidate::Type::Subproblem;
            c.graphModelId = static_cast<model::GraphModelId>(m);
            c.target = t;
            candidates.emplace_back(targetFlows[m][t], c);
        }
    }
    if (limit < candidates.size()) {
        // Strict weak orders on a key computed once: equal keys keep collection order.
        const auto before = [dive](const std::pair<double, Candidate>& a,
                                   const std::pair<double, Candidate>& b) {
            if (dive) {
                const bool pa = a.second.type == Candidate::Type::Path;
                const bool pb = b.second.type == Candidate::Type::Path;
                if (pa != pb) return pa;
                return a.first - std::trunc(a.first) > b.first - std::trunc(b.first);
            }
            return fractionalDistance(a.first) > fractionalDistance(b.first);
        };
        std::stable_sort(candidates.begin(), candidates.end(), before);
        candidates.resize(limit);
    }
    return candidates;
}

double Brancher::getPathCoefficient(model::GraphModelId graphModel, std::uint64_t target,
                                    const Column& column) {
    return column.graphModelId && *column.graphModelId == graphModel && column.targetIndex &&
                   *column.targetIndex == target
               ? 1.0
               : 0.0;
}

double Brancher::getPathCoefficientVertex(model::GraphId graph, model::VertexId vertex,
                                          const Column& column) const {
    const std::optional<model::GraphId> g = graphOf(column);
    if (!g || *g != graph) return 0.0;
    const GraphInterface& container = *graphModels_[*column.graphModelId].graph;
    double sum = 0.0;
    for (std::size_t k = 0; k < column.edges.size(); ++k)
        if (container.getFromVertex(column.edges[k]) == vertex) sum += column.edgeWeight(k);
    return sum;
}

double Brancher::getPathCoefficientEdge(model::GraphId graph, model::EdgeId edge,
                                        const Column& column) const {
    const std::optional<model::GraphId> g = graphOf(column);
    if (!g || *g != graph) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < column.edges.size(); ++k)
        if (column.edges[k] == edge) sum += column.edgeWeight(k);
    return sum;
}

void Brancher::createLpRow(lp::LpInterface& lp, const Candidate& candidate, int& count,
                           std::vector<int>& indices, std::vector<double>& values) const {
    const int n = lp.getNumCols();
    for (int i = 0; i < n; ++i) {
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(i));
        if (column.type != Column::Type::Path) continue;
        double coefficient = 0.0;
        switch (candidate.type) {
            case Candidate::Type::Vertex:
                coefficient = getPathCoefficientVertex(*candidate.graphId, *candidate.vertexId, column);
                break;
            case Candidate::Type::Edge:
                coefficient = getPathCoefficientEdge(*candidate.graphId, *candidate.edgeId, column);
                break;
            case Candidate::Type::Subproblem:
                coefficient = getPathCoefficient(*candidate.graphModelId, *candidate.target, column);
                break;
            default:
                break;
        }
        if (coefficient == 0.0) continue;
        ++count;
        indices.push_back(i);
        values.push_back(coefficient);
    }
}

bool Brancher::isFeasibleLpCol(int lpColumn) const {
    const std::uint32_t index = dataMapper_.lpColIndexToColIndex(lpColumn);
    const Column& column = dataMapper_.getColumn(index);
    if (column.type == Column::Type::Variable)
        return variableDomains_.at(dataMapper_.colIndexToVarId(index)) == model::Variable::Domain::Continuous;
    if (column.type == Column::Type::Path)
        return graphModels_.at(*column.graphModelId).domain == model::Variable::Domain::Continuous;
    return true;
}

std::uint64_t Brancher::getNumFractional(lp::LpInterface& lp) const {
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    std::uint64_t count = 0;
    for (int i = 0; i < n; ++i)
        if (!isIntegralValue(x[static_cast<std::size_t>(i)]) && !isFeasibleLpCol(i)) ++count;
    return count;
}

std::pair<double, double> Brancher::getBranchBounds(bool isDown, double value, double infinity) noexcept {
    return isDown ? std::pair{-infinity, value} : std::pair{value, infinity};
}

Brancher::VariableDecision Brancher::createMasterChild(lp::LpInterface& lp, model::VariableId variable,
                                                       double value, bool isDown) const {
    const int c = dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(variable));
    return VariableDecision{lp.getColLower(c), lp.getColUpper(c), value, variable, isDown};
}

Brancher::PathDecision Brancher::createPathChild(lp::LpInterface& lp, std::uint32_t column, double value,
                                                 bool isDown) const {
    const int c = dataMapper_.colIndexToLpColIndex(column);
    return PathDecision{lp.getColLower(c), lp.getColUpper(c), value, column, isDown};
}

Brancher::RowSubproblemDecision Brancher::createGraphChild(model::GraphModelId graphModel,
                                                           std::uint64_t target, double value, bool isDown) {
    return RowSubproblemDecision{graphModel, target, value, std::nullopt, isDown};
}

Brancher::RowVertexDecision Brancher::createVertexChild(model::GraphId graph, model::VertexId vertex,
                                                        double value, bool isDown) {
    return RowVertexDecision{graph, vertex, value, std::nullopt, isDown};
}

Brancher::RowEdgeDecision Brancher::createEdgeChild(model::GraphId graph, model::EdgeId edge, double value,
                                                    bool isDown) {
    return RowEdgeDecision{graph, edge, value, std::nullopt, isDown};
}

std::vector<Brancher::Decision> Brancher::getBranchDecisions(lp::LpInterface& lp) const {
    // 0 candidates means no strong branching: the one candidate kept is the most fractional, and a
    // single candidate is branched on without solving the LP.
    const std::uint64_t limit = std::max<std::uint64_t>(1, settings_.Branch_NumStrongBranchCandidates);
    const Candidates candidates = getFractionalVariables(lp, limit, false);
    if (candidates.empty()) throw std::logic_error("No fractional candidates");
    return createChildren(lp, findBestCandidates(lp, candidates));
}

double Brancher::productRule(double z, double down, double up) noexcept {
    if (std::abs(down - kUnsolved) <= 1e-6 || std::abs(up - kUnsolved) <= 1e-6) return kUnsolved;
    const double a = down - z;
    const double b = up - z;
    return std::max(a, b) * std::min(a, b);
}

std::pair<std::uint64_t, double> Brancher::strongBranchColumnBoundCandidate(lp::LpInterface& lp, int c,
                                                                            double lower,
                                                                            double upper) const {
    const double savedLower = lp.getColLower(c);
    const double savedUpper = lp.getColUpper(c);
    lp.setColBounds(c, lower, upper);
    std::pair<std::uint64_t, double> result{0, kUnsolved};
    try {
        if (lp.solve() == lp::LpInterface::Optimal) result = {getNumFractional(lp), lp.getObjectiveValue()};
    } catch (...) {
        lp.setColBounds(c, savedLower, savedUpper);
        throw;
    }
    lp.setColBounds(c, savedLower, savedUpper);
    return result;
}

std::pair<std::uint64_t, double> Brancher::strongBranchRowCandidate(lp::LpInterface& lp, int count,
                                                                    const int* indices,
                                                                    const double* values, double lower,
                                                                    double upper) const {
    lp.addRow(lower, upper, count, indices, values);
    const auto removeLast = [&lp] {
        std::vector<int> mask(static_cast<std::size_t>(lp.getNumRows()), 0);
        mask.back() = 1;
        lp.deleteRows(mask, false);
    };
    std::pair<std::uint64_t, double> result{0, kUnsolved};
    try {
        if (lp.solve() == lp::LpInterface::Optimal) result = {getNumFractional(lp), lp.getObjectiveValue()};
    } catch (...) {
        removeLast();
        throw;
    }
    removeLast();
    return result;
}

Brancher::StrongBranchCandidate Brancher::findBestCandidates(lp::LpInterface& lp,
                                                             const Candidates& candidates) const {
    const std::size_t n = candidates.size();
    std::vector<StrongBranchCandidate> results(n);
    const bool parallel = settings_.Branch_StrongBranchParallel && n > 1;
    const double z = lp.getObjectiveValue();
    const double infinity = lp.getInfinity();
    // Read before any evaluation: the tasks only read the node LP afterwards.
    std::vector<std::pair<double, double>> columnBounds(n, {0.0, 0.0});
    std::vector<int> columns(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const Candidate& c = candidates[i].second;
        if (c.type == Candidate::Type::Variable) {
            columns[i] = dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(*c.variableId));
            columnBounds[i] = {lp.getColLower(columns[i]), lp.getColUpper(columns[i])};
        }
    }
    LpCopies copies(lp);
    exec_.executeBulk(
        Exec::Pool::Default, n,
        [&](std::uint64_t i) {
            const auto& [v, candidate] = candidates[i];
            const double down = std::floor(v);
            const double up = std::ceil(v);
            if (n == 1) {
                results[i] = StrongBranchCandidate{1.0, 1, candidate, down, up};
                return;
            }
            // Past the deadline a candidate is not evaluated: it ranks below every evaluated one,
            // and the first candidate is taken when none was.
            const StrongBranchCandidate unevaluated{std::numeric_limits<double>::lowest(),
                                                    std::numeric_limits<std::uint64_t>::max(),
                                                    candidate, down, up};
            if (settings_.deadline.passed()) {
                results[i] = unevaluated;
                return;
            }
            std::unique_ptr<lp::LpInterface> clone;
            if (parallel) clone = copies.take();
            lp::LpInterface& evaluation = parallel ? *clone : lp;
            std::pair<std::uint64_t, double> downSide, upSide;
            switch (candidate.type) {
                case Candidate::Type::Path:
                    throw std::logic_error("Branching on path variables not implemented");
                case Candidate::Type::Variable: {
                    const auto [lo, hi] = columnBounds[i];
                    downSide = strongBranchColumnBoundCandidate(evaluation, columns[i], lo, down);
                    upSide = strongBranchColumnBoundCandidate(evaluation, columns[i], up, hi);
                    break;
                }
                case Candidate::Type::Vertex:
                case Candidate::Type::Edge:
                case Candidate::Type::Subproblem: {
                    int count = 0;
                    std::vector<int> indices;
                    std::vector<double> values;
                    createLpRow(evaluation, candidate, count, indices, values);
                    downSide = strongBranchRowCandidate(evaluation, count, indices.data(), values.data(),
                                                        -infinity, down);
                    upSide = strongBranchRowCandidate(evaluation, count, indices.data(), values.data(), up,
                                                      infinity);
                    break;
                }
                default:
                    throw std::logic_error("Unknown candidate type");
            }
            if (parallel) copies.give(std::move(clone));
            // An LP solve the time limit stopped says nothing about its side.
            if (settings_.deadline.passed()) {
                results[i] = unevaluated;
                return;
            }
            results[i] = StrongBranchCandidate{productRule(z, downSide.second, upSide.second),
                                               downSide.first + upSide.first, candidate, down, up};
        },
        parallel, 1);
    if (results.empty()) throw std::logic_error("No strong branch candidate");
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const StrongBranchCandidate& r = results[i];
        const StrongBranchCandidate& b = results[best];
        if (r.score > b.score || (r.score == b.score && r.numFractional < b.numFractional)) best = i;
    }
    return results[best];
}

std::vector<Brancher::Decision> Brancher::createChildren(lp::LpInterface& lp,
                                                         const StrongBranchCandidate& best) const {
    const Candidate& c = best.candidate;
    switch (c.type) {
        case Candidate::Type::Variable:
            return {createMasterChild(lp, *c.variableId, best.downValue, true),
                    createMasterChild(lp, *c.variableId, best.upValue, false)};
        case Candidate::Type::Path:
            return {createPathChild(lp, *c.column, best.downValue, true),
                    createPathChild(lp, *c.column, best.upValue, false)};
        case Candidate::Type::Vertex:
            return {createVertexChild(*c.graphId, *c.vertexId, best.downValue, true),
                    createVertexChild(*c.graphId, *c.vertexId, best.upValue, false)};
        case Candidate::Type::Edge:
            return {createEdgeChild(*c.graphId, *c.edgeId, best.downValue, true),
                    createEdgeChild(*c.graphId, *c.edgeId, best.upValue, false)};
        case Candidate::Type::Subproblem:
            return {createGraphChild(*c.graphModelId, *c.target, best.downValue, true),
                    createGraphChild(*c.graphModelId, *c.target, best.upValue, false)};
    }
    return {};
}

namespace {

std::int32_t appendRow(DataMapper& mapper, Row&& row) {
    auto& items = mapper.getRowPool().items;
    items.push_back(std::move(row));
    return static_cast<std::int32_t>(items.size() - 1);
}

}  // namespace

void Brancher::addBranchRow(lp::LpInterface& lp, Decision& decision, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
    if (auto* d = std::get_if<RowSubproblemDecision>(&decision)) addBranchRow(lp, *d, mapper, graphModels);
    else if (auto* v = std::get_if<RowVertexDecision>(&decision)) addBranchRow(lp, *v, mapper);
    else if (auto* e = std::get_if<RowEdgeDecision>(&decision)) addBranchRow(lp, *e, mapper);
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowSubproblemDecision& d, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    const std::size_t targets = graphModels.at(d.graphModelId).sourceTargets->targets.size();
    std::vector<double> coefficients(targets, 0.0);
    coefficients.at(d.target) = 1.0;
    const std::int32_t r = appendRow(
        mapper, Row(Row::Type::Branch, lower, upper,
                    Row::GraphModelCoefficients{{d.graphModelId, std::move(coefficients)}}, false));
    auto& byTarget = mapper.getSubproblemTargetIdIndexToRowExpr(d.graphModelId);
    if (byTarget.size() < targets) byTarget.resize(targets);
    byTarget[d.target].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowVertexDecision& d, DataMapper& mapper) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    Row::SparseGraphExprs graphs;
    graphs[d.graphId].vertexTerms.push_back({1.0, d.vertexId});
    const std::int32_t r = appendRow(mapper, Row(Row::Type::Branch, lower, upper, std::move(graphs), false));
    mapper.getVertexIdToRowExpr(d.graphId)[d.vertexId].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowEdgeDecision& d, DataMapper& mapper) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    Row::SparseGraphExprs graphs;
    graphs[d.graphId].edgeTerms.push_back({1.0, d.edgeId});
    const std::int32_t r = appendRow(mapper, Row(Row::Type::Branch, lower, upper, std::move(graphs), false));
    mapper.getEdgeIdToRowExpr(d.graphId)[d.edgeId].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

}  // namespace tarvek
