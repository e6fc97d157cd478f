// The master rows of McfModel (demand, capacity and side constraints) and its slack columns.
//
// Slack columns take consecutive variable ids in the order their rows are built.

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mcf/McfModelImpl.hpp"

namespace tarvek {

namespace {

using Sense = model::Constraint::Sense;

// Appends a continuous slack column to the network model and returns its id.
model::VariableId addSlack(model::NetworkModel& networkModel, double cost, double upper) {
    auto& variables = networkModel.linearModel.variables;
    model::Variable slack;
    // The id is the column's position, taken before the push: with four columns present, the new
    // one gets id 4.
    slack.id = static_cast<model::VariableId>(variables.size());
    slack.domain = model::Variable::Domain::Continuous;
    slack.objective = cost;
    slack.lowerBound = 0.0;
    slack.upperBound = upper;
    slack.lazy = false;
    variables.push_back(slack);
    return slack.id;
}

// Stores the row at position rowCount, which is also its id, and advances the counter. The row
// builders take the counter by reference, so their rows follow one another in the order of the
// calls.
void putRow(model::NetworkModel& networkModel, std::uint64_t& rowCount,
            model::LinearExpr<model::VariableId>&& variables,
            model::Constraint::GraphModelCoefficients&& graphModels,
            std::unordered_map<model::GraphId, model::LinearGraphExpr>&& graphs, Sense sense,
            double rhs, bool lazy) {
    auto& rows = networkModel.linearModel.sparseConstraints;
    // Grows the list only when the position lies beyond its end; a row already at that position is
    // replaced.
    if (rows.size() <= rowCount) rows.resize(rowCount + 1);
    rows[rowCount] = std::make_unique<model::ConstraintSparse>(
        static_cast<model::ConstraintId>(rowCount), std::move(variables), std::move(graphModels),
        std::move(graphs), sense, rhs, lazy);
    ++rowCount;
}

}  // namespace

// Rows of the direct route: one per origin and destination for paths, one per origin for trees.
// The counter g must follow the order of originDemands, since doGraphModels numbered its graph
// models that way.
void McfModel::Impl::doDemandConstraints(std::uint64_t& rowCount, SlackMode mode) {
    const bool slack = mode == SlackMode::Demands;
    std::uint32_t g = 0;
    for (const auto& [origin, group] : originDemands) {
        if (type == Type::Path) {
            std::size_t j = 0;
            const std::size_t k = group.targets.size();
            for (const auto& [destination, target] : group.targets) {
                std::vector<double> coefficients(k, 0.0);
                // Each row picks out one target's variable: three targets give {1, 0, 0}, {0, 1,
                // 0} and {0, 0, 1}.
                coefficients[j++] = 1.0;
                model::Constraint::GraphModelCoefficients graphModels;
                graphModels.emplace(g, std::move(coefficients));
                // A destination at the origin is met by no flow at all.
                const double carried = destination == origin ? 0.0 : target.demand;
                model::LinearExpr<model::VariableId> variables;
                // The slack may take over the whole carried amount at `penalty` per unit, so the
                // row can be met even when nothing is routed.
                if (slack) variables.push_back({1.0, addSlack(*networkModel, penalty, carried)});
                putRow(*networkModel, rowCount, std::move(variables), std::move(graphModels), {},
                       Sense::Equal, carried, false);
            }
        } else {
            model::Constraint::GraphModelCoefficients graphModels;
            graphModels.emplace(g, std::vector<double>{1.0});
            model::LinearExpr<model::VariableId> variables;
            // This slack is a share of the whole origin, so its cost is scaled by the total
            // demand. With a total of 10 and a penalty of 100, leaving half unserved costs 0.5 *
            // 1000 = 500, the same as 5 units at 100.
            if (slack)
                variables.push_back(
                    {1.0, addSlack(*networkModel, group.totalDemand * penalty, 1.0)});
            // An origin whose commodities carry nothing (all at their destination, or without
            // demand) needs no tree: its tree columns would have no edges to use.
            putRow(*networkModel, rowCount, std::move(variables), std::move(graphModels), {},
                   Sense::Equal, group.totalDemand > 0.0 ? 1.0 : 0.0, false);
        }
        // Advances for origins without demand as well, because they have a graph model too.
        ++g;
    }
}

// Rows of the internal-model route, one per subproblem, with the subproblem id used as the graph
// model id. Commodities already at their destination have no subproblem and therefore no row.
void McfModel::Impl::doDemandConstraintsPerCommodity(std::uint64_t& rowCount, SlackMode mode) {
    const bool slack = mode == SlackMode::Demands;
    for (const ISubproblem& s : model->subproblems()) {
        model::Constraint::GraphModelCoefficients graphModels;
        graphModels.emplace(static_cast<model::GraphModelId>(s.id.value), std::vector<double>{1.0});
        model::LinearExpr<model::VariableId> variables;
        if (slack) variables.push_back({1.0, addSlack(*networkModel, penalty, s.ub)});
        putRow(*networkModel, rowCount, std::move(variables), std::move(graphModels), {},
               Sense::Equal, s.ub, false);
    }
}

// Adds up the flow on an edge over all graphs, so the capacity is shared even when each commodity
// has its own graph.
void McfModel::Impl::doCapacityConstraints(std::uint64_t& rowCount, SlackMode mode) {
    const bool slack = mode == SlackMode::Edges;
    // Upper bound for each edge's slack: on simple paths an edge carries each unit of demand at
    // most once, so the overload cannot exceed this sum.
    double totalDemand = 0.0;
    for (const Commodity& c : commodities) totalDemand += c.demand;
    const std::size_t numGraphs = networkModel->graphs.size();
    for (std::size_t e = 0; e < edges.size(); ++e) {
        // A capacity of exactly -1 gets no row, so row numbers do not follow edge numbers:
        // capacities {5, -1, 8} give two rows, for edges 0 and 2.
        if (capacities[e] == -1.0) continue;
        std::unordered_map<model::GraphId, model::LinearGraphExpr> graphs;
        for (std::size_t o = 0; o < numGraphs; ++o) {
            model::LinearGraphExpr expr;
            expr.edgeTerms.push_back({1.0, static_cast<model::EdgeId>(e)});
            graphs.emplace(static_cast<model::GraphId>(o), std::move(expr));
        }
        model::LinearExpr<model::VariableId> variables;
        // The coefficient -1 lets slack raise the limit: a flow of 8 over capacity 5 needs 3
        // units, charged at 3 times the penalty.
        if (slack) variables.push_back({-1.0, addSlack(*networkModel, penalty, totalDemand)});
        putRow(*networkModel, rowCount, std::move(variables), {}, std::move(graphs),
               Sense::LessEqual, capacities[e], true);
    }
}

// Repeats the terms for every graph, so a constraint limits the combined flow of all of them.
// These rows get no slack in any mode; the penalty cannot buy a violation.
void McfModel::Impl::doExtraConstraints(std::uint64_t& rowCount) {
    const std::size_t numGraphs = networkModel->graphs.size();
    for (const LinearConstraint& lc : linearConstraints) {
        std::unordered_map<model::GraphId, model::LinearGraphExpr> graphs;
        for (std::size_t o = 0; o < numGraphs; ++o) {
            model::LinearGraphExpr expr;
            expr.edgeTerms.reserve(lc.terms.size());
            for (const ITerm<EdgeId>& t : lc.terms)
                expr.edgeTerms.push_back({t.coefficient, t.id.value});
            graphs.emplace(static_cast<model::GraphId>(o), std::move(expr));
        }
        putRow(*networkModel, rowCount, {}, {}, std::move(graphs), Sense::LessEqual, lc.rhs,
               lc.lazy);
    }
}

}  // namespace tarvek
