/*
 * Turns an LP solution into branching candidates, tries their two sides on the LP, and builds the
 * decisions and rows of the children. getFractionalVariables sums column values into flows per
 * vertex, edge and target and reports the fractional ones; createLpRow expresses such a flow as a
 * row over the LP columns, in the form strongBranchRowCandidate takes. createChildren makes a down
 * and an up decision of a chosen candidate, and addBranchRow gives a flow decision its row in the
 * pool. Candidate value, trial row and pool row must count the same paths, or a child may fail to
 * cut off the solution it was made for.
 */
#include "solver/Brancher.hpp"

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "master/Row.hpp"
#include "runtime/Assert.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/BranchHistory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

using numeric::kBranchValueTolerance;
using numeric::kUnsolved;
// The highest finite score: clearly below kUnsolved, so that a candidate with an infeasible child
// outranks every other.
constexpr double kFiniteScoreCap = kUnsolved * (1.0 - 1e-6);

}  // namespace

// Without a history passed in, the brancher starts a new, empty one, so that history_ is never
// null. The services are taken by reference and have to outlive the brancher.
Brancher::Brancher(Logger& logger, const Settings& settings, Exec& exec, Bound<std::less<void>>& upperBound,
                   std::vector<model::Variable::Domain>& variableDomains,
                   std::vector<model::GraphModel>& graphModels,
                   std::vector<model::GraphData>& graphData, DataMapper& dataMapper,
                   const Deadline& deadline, std::shared_ptr<BranchHistory> history)
    : logger_(logger),
      settings_(settings),
      exec_(exec),
      upperBound_(upperBound),
      variableDomains_(variableDomains),
      graphModels_(graphModels),
      graphData_(graphData),
      dataMapper_(dataMapper),
      deadline_(deadline),
      history_(history ? std::move(history) : std::make_shared<BranchHistory>()) {}

// False for a column without a graph model, a master variable for instance; its domain is looked
// up in variableDomains_ instead.
bool Brancher::isContinuousPath(const Column& column) const {
    return column.graphModelId &&
           graphModels_.at(*column.graphModelId).domain == model::Variable::Domain::Continuous;
}

// None for a column without a graph model and for a graph model without a graph: such columns add
// to no vertex or edge flow.
std::optional<model::GraphId> Brancher::graphOf(const Column& column) const {
    if (!column.graphModelId) return std::nullopt;
    const model::GraphModel& gm = graphModels_.at(*column.graphModelId);
    if (gm.graph == nullptr) return std::nullopt;
    return gm.graph->getGraphId();
}

// Collects first the fractional variables (and, in a dive, the fractional paths) in LP column
// order, then vertices and edges graph by graph, then targets. The result is sorted only when it
// has to be cut down to `limit`; a caller that passes a larger limit gets the collection order.
Brancher::Candidates Brancher::getFractionalVariables(lp::LpInterface& lp, std::uint64_t limit,
                                                      bool dive) const {
    using Domain = model::Variable::Domain;
    // One sum per target of each graph model. The entry of a model without sources and targets
    // stays empty, and the size tests below then pass over it.
    std::vector<std::vector<double>> targetFlows(graphModels_.size());
    for (std::size_t m = 0; m < graphModels_.size(); ++m)
        if (graphModels_[m].sourceTargets)
            targetFlows[m].assign(graphModels_[m].sourceTargets->targets.size(), 0.0);
    // Ordered maps: the candidate order is the same on every run.
    std::vector<std::map<model::VertexId, double>> vertexFlows(graphData_.size());
    std::vector<std::map<model::EdgeId, double>> edgeFlows(graphData_.size());
    // Flows count the path columns of graph models that are not Continuous only, on every graph:
    // an integral solution must make exactly these integral, whatever continuous paths add on
    // the same graph, and the branch row of a flow counts the same columns.
    Candidates candidates;
    const std::vector<double>& x = lp.getColSol();
    // The solution vector may be shorter than the column count; columns beyond its end are not
    // looked at.
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    for (int i = 0; i < n; ++i) {
        const double value = x[static_cast<std::size_t>(i)];
        // Comes before the pool lookup on purpose: an artificial column may still stand in the LP
        // as long as its value is zero, and only a positive one reaches the throw below.
        if (std::abs(value) <= kBranchValueTolerance) continue;
        const std::optional<std::uint32_t> index = [&]() -> std::optional<std::uint32_t> {
            // The mapper reports a column without a pool entry by an exception; it becomes an
            // empty index here, so that the error thrown below can name the cause.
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
            // Single paths are candidates only in a dive. Otherwise they take part through the
            // flows they add up to: two paths at 0.5 over the same edge give it a flow of 1 and no
            // candidate.
            if (dive && fractional) {
                Candidate c;
                c.type = Candidate::Type::Path;
                c.column = *index;
                candidates.emplace_back(value, c);
            }
            std::vector<double>& flows = targetFlows[*column.graphModelId];
            // A path without a target, or with one outside its model's list, still counts in the
            // vertex and edge flows below.
            if (column.targetIndex && *column.targetIndex < flows.size()) flows[*column.targetIndex] += value;
            const std::optional<model::GraphId> g = graphOf(column);
            if (!g) continue;
            for (std::size_t k = 0; k < column.edges.size(); ++k) {
                const double flow = value * column.edgeWeight(k);
                // A vertex is counted where the path leaves it. A path a-b-c at 0.5 with edge
                // weights of 1 adds 0.5 to a and to b and nothing to c. getPathCoefficientVertex
                // must use the same rule, or the row's activity would differ from this flow.
                vertexFlows[*g][gm.graph->getFromVertex(column.edges[k])] += flow;
                edgeFlows[*g][column.edges[k]] += flow;
            }
        }
    }
    // The position in graphData_ serves as the graph's id, both for the flows gathered above and
    // for the candidates made here.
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
        // A graph model that is not Continuous and has a graph must have its sources and targets,
        // even if none of its paths is in the solution.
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
            // A dive takes paths before all other candidates, and within each group the largest
            // fractional part first: 0.9 comes before 0.5. Outside a dive the distance to the
            // nearest integer decides, so 0.5 (distance 0.5) comes before 0.9 (distance 0.1).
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

// Returns the pool index, not the LP position, of the path furthest from an integer; none if no
// path of a non-Continuous model is fractional. BranchNode uses it when all flows are integral and
// no solution could be recombined from the columns.
std::optional<std::uint32_t> Brancher::mostFractionalPathColumn(lp::LpInterface& lp) const {
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    std::optional<std::uint32_t> best;
    double distance = 0.0;
    for (int i = 0; i < n; ++i) {
        const double value = x[static_cast<std::size_t>(i)];
        if (isIntegralValue(value)) continue;
        // Only the phase-I artificial columns have no pool entry.
        std::optional<std::uint32_t> index;
        try {
            index = dataMapper_.lpColIndexToColIndex(i);
        } catch (const std::domain_error&) {
            // An artificial column is passed over here, where getFractionalVariables throws for
            // it.
            continue;
        }
        const Column& column = dataMapper_.getColumn(*index);
        if (column.type != Column::Type::Path || !column.graphModelId || isContinuousPath(column))
            continue;
        // The strict comparison keeps the first column among equals, so that the choice depends
        // only on the column order.
        if (!best || fractionalDistance(value) > distance) {
            best = *index;
            distance = fractionalDistance(value);
        }
    }
    return best;
}

// A path counts once for its own target, whatever its edges and their weights are, just as
// targetFlows adds the plain column value.
double Brancher::getPathCoefficient(model::GraphModelId graphModel, std::uint64_t target,
                                    const Column& column) {
    return column.graphModelId && *column.graphModelId == graphModel && column.targetIndex &&
                   *column.targetIndex == target
               ? 1.0
               : 0.0;
}

// The coefficient that makes a row's activity equal the vertex flow of getFractionalVariables: the
// summed weights of the path's edges that leave the vertex. A path that leaves it twice with
// weight 1 gets 2. Paths of Continuous models get 0, since that flow leaves them out too.
double Brancher::getPathCoefficientVertex(model::GraphId graph, model::VertexId vertex,
                                          const Column& column) const {
    const std::optional<model::GraphId> g = graphOf(column);
    if (!g || *g != graph || isContinuousPath(column)) return 0.0;
    const GraphInterface& container = *graphModels_[*column.graphModelId].graph;
    double sum = 0.0;
    for (std::size_t k = 0; k < column.edges.size(); ++k)
        if (container.getFromVertex(column.edges[k]) == vertex) sum += column.edgeWeight(k);
    return sum;
}

// The counterpart for one edge: a path that uses the edge several times gets the sum of the
// weights of those uses.
double Brancher::getPathCoefficientEdge(model::GraphId graph, model::EdgeId edge,
                                        const Column& column) const {
    const std::optional<model::GraphId> g = graphOf(column);
    if (!g || *g != graph || isContinuousPath(column)) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < column.edges.size(); ++k)
        if (column.edges[k] == edge) sum += column.edgeWeight(k);
    return sum;
}

// Appends to `indices` and `values` and increments `count`, resetting none of them: the caller
// starts with 0 and empty vectors. The indices are LP positions, valid only until the LP's columns
// change. The pool lookup is not caught here, so every column of the LP must have a pool entry,
// even one at value zero.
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
            // Variable and Path candidates end here and give an empty row: they are branched on by
            // the bounds of their column.
            default:
                break;
        }
        if (coefficient == 0.0) continue;
        ++count;
        indices.push_back(i);
        values.push_back(coefficient);
    }
}

// True when the column may keep a fractional value: its variable or graph model is Continuous, or
// it is neither a variable nor a path. The current LP value plays no part.
bool Brancher::isFeasibleLpCol(int lpColumn) const {
    const std::uint32_t index = dataMapper_.lpColIndexToColIndex(lpColumn);
    const Column& column = dataMapper_.getColumn(index);
    if (column.type == Column::Type::Variable)
        return variableDomains_.at(dataMapper_.colIndexToVarId(index)) == model::Variable::Domain::Continuous;
    if (column.type == Column::Type::Path)
        return graphModels_.at(*column.graphModelId).domain == model::Variable::Domain::Continuous;
    return true;
}

// The integrality test comes first, so that the pool lookup is made for fractional columns only. A
// fractional column without a pool entry makes that lookup throw, which the strong-branching
// trials below handle by undoing their change first.
std::uint64_t Brancher::getNumFractional(lp::LpInterface& lp) const {
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    std::uint64_t count = 0;
    for (int i = 0; i < n; ++i)
        if (!isIntegralValue(x[static_cast<std::size_t>(i)]) && !isFeasibleLpCol(i)) ++count;
    return count;
}

// `value` is the bound itself, already rounded. For a flow of 2.4 the down child gets 2, hence
// [-infinity, 2], and the up child gets 3, hence [3, infinity]; the gap between them holds no
// integer.
std::pair<double, double> Brancher::getBranchBounds(bool isDown, double value, double infinity) noexcept {
    return isDown ? std::pair{-infinity, value} : std::pair{value, infinity};
}

// Changes nothing in the LP: the decision notes the column's bounds as they stand now together
// with the new value, so it must be made while the LP still has the node's own bounds.
Brancher::VariableDecision Brancher::createMasterChild(lp::LpInterface& lp, model::VariableId variable,
                                                       double value, bool isDown) const {
    const int c = dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(variable));
    return VariableDecision{lp.getColLower(c), lp.getColUpper(c), value, variable, isDown};
}

// `column` is a pool index and is stored as such; the LP position is used only to read the current
// bounds.
Brancher::PathDecision Brancher::createPathChild(lp::LpInterface& lp, std::uint32_t column, double value,
                                                 bool isDown) const {
    const int c = dataMapper_.colIndexToLpColIndex(column);
    return PathDecision{lp.getColLower(c), lp.getColUpper(c), value, column, isDown};
}

// The row index stays empty here, as in the vertex and edge decisions below, until addBranchRow
// has put the row into the pool.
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

// With z = 10, down = 12 and up = 15 the score is 2 * 5 = 10. The test for an unsolved child comes
// before the subtraction, so that one such child is enough for the top score, whatever the other
// side gained.
double Brancher::productRule(double z, double down, double up) noexcept {
    if (std::abs(down - kUnsolved) <= 1e-6 || std::abs(up - kUnsolved) <= 1e-6) return kUnsolved;
    const double a = down - z;
    const double b = up - z;
    // Gains of 1e15 and more would otherwise pass the infeasible child's score.
    return std::min(std::max(a, b) * std::min(a, b), kFiniteScoreCap);
}

// Solves the LP with trial bounds on LP column c and returns the number of wrongly fractional
// columns and the objective. Any status other than Optimal gives {0, kUnsolved}, which productRule
// turns into the top score. The old bounds are back on return, but the LP is not solved again with
// them.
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
        // The lookup in getNumFractional can throw as well as the solve; without this step the
        // node would go on with the trial bounds.
        lp.setColBounds(c, savedLower, savedUpper);
        throw;
    }
    lp.setColBounds(c, savedLower, savedUpper);
    return result;
}

// The same trial for a flow: the row is added to the LP alone, never to the row pool, and is gone
// again on return or when an exception leaves.
std::pair<std::uint64_t, double> Brancher::strongBranchRowCandidate(lp::LpInterface& lp, int count,
                                                                    const int* indices,
                                                                    const double* values, double lower,
                                                                    double upper) const {
    lp.addRow(lower, upper, count, indices, values);
    const auto removeLast = [&lp] {
        // The mask has one entry per LP row and marks the last one. This relies on the trial row
        // being the newest: nothing may add rows between addRow and this call.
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
// Distance to the nearest integer: 2.75 gives min(0.75, 0.25) = 0.25, and 2.5 gives the largest
// possible value, 0.5.
double Brancher::fractionalDistance(double v) noexcept {
    const double f = v - std::trunc(v);
    return std::min(f, 1.0 - f);
}

// The down decision comes first, the up decision second. Only the field pair that belongs to the
// candidate's type is read, and it must be set. The LP is only read for the current column bounds
// of variables and paths; rows follow later through addBranchRow.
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

// Returns the row's position in the pool. Decisions and the mapper's expressions refer to the row
// by this number, so it must keep its place while they are in use.
std::int32_t appendRow(DataMapper& mapper, Row&& row) {
    auto& items = mapper.getRowPool().items;
    items.push_back(std::move(row));
    return static_cast<std::int32_t>(items.size() - 1);
}

// The branch row of a vertex or edge flow. It counts the paths of graph models that are not
// Continuous only, as the candidate's value does: with continuous paths on the same graph in it,
// an integral solution could give the row a fractional activity and fall between the two
// children, and neither child need cut off the LP solution it was made for.
Row flowRow(double lower, double upper, Row::SparseGraphExprs&& graphs) {
    // The flag passes the exclusion of continuous paths on with the row itself, matching the zero
    // that the vertex and edge coefficient methods return for such paths.
    Row row(Row::Type::Branch, lower, upper, std::move(graphs), false);
    row.integralPathsOnly = true;
    return row;
}

}  // namespace

// Variable and Path decisions match none of the cases and get no row, as they work through column
// bounds. The LP is asked only for its infinity: the row enters the pool and the mapper here, not
// the LP. The decision is not const because its row index is filled in.
void Brancher::addBranchRow(lp::LpInterface& lp, Decision& decision, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
    if (auto* d = std::get_if<RowSubproblemDecision>(&decision)) addBranchRow(lp, *d, mapper, graphModels);
    else if (auto* v = std::get_if<RowVertexDecision>(&decision)) addBranchRow(lp, *v, mapper);
    else if (auto* e = std::get_if<RowEdgeDecision>(&decision)) addBranchRow(lp, *e, mapper);
}

// Bounds the number of paths to one target. The graph model must have its sources and targets, and
// the target must lie within them.
void Brancher::addBranchRow(lp::LpInterface& lp, RowSubproblemDecision& d, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    const std::size_t targets = graphModels.at(d.graphModelId).sourceTargets->targets.size();
    // One coefficient per target, zero except for the branched one: with 4 targets and target 2
    // the row holds {0, 0, 1, 0}.
    std::vector<double> coefficients(targets, 0.0);
    coefficients.at(d.target) = 1.0;
    const std::int32_t r = appendRow(
        mapper, Row(Row::Type::Branch, lower, upper,
                    Row::GraphModelCoefficients{{d.graphModelId, std::move(coefficients)}}, false));
    // The reverse view of the same row: from a target to the rows that count it. It has to be kept
    // in step with the pool, since the two state the same coefficient in two places.
    auto& byTarget = mapper.getSubproblemTargetIdIndexToRowExpr(d.graphModelId);
    // Only ever grows, so that entries of earlier branch rows stay; a target branched on
    // repeatedly collects one entry per row.
    if (byTarget.size() < targets) byTarget.resize(targets);
    byTarget[d.target].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowVertexDecision& d, DataMapper& mapper) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    Row::SparseGraphExprs graphs;
    graphs[d.graphId].vertexTerms.push_back({1.0, d.vertexId});
    const std::int32_t r = appendRow(mapper, flowRow(lower, upper, std::move(graphs)));
    // Enters the row under its vertex with the same coefficient 1 as in the pool row, so that both
    // views agree.
    mapper.getVertexIdToRowExpr(d.graphId)[d.vertexId].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

// As for a vertex, with the term and the reverse entry kept under the edge; the rounded value
// bounds the edge's flow on one side only.
void Brancher::addBranchRow(lp::LpInterface& lp, RowEdgeDecision& d, DataMapper& mapper) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    Row::SparseGraphExprs graphs;
    graphs[d.graphId].edgeTerms.push_back({1.0, d.edgeId});
    const std::int32_t r = appendRow(mapper, flowRow(lower, upper, std::move(graphs)));
    mapper.getEdgeIdToRowExpr(d.graphId)[d.edgeId].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

}  // namespace tarvek
