/*
 * Builds rows from the kinds of expression they may carry and looks up a row's coefficients for
 * one graph model or graph. The constructors move their arguments in, and whatever they do not set
 * keeps the default from the struct. The lookups return references into the row, so a result
 * should not be kept across a change to the row or growth of the pool that holds it.
 */
#include "master/Row.hpp"

#include <utility>
#include <variant>

namespace tarvek {

Row::Row(Type rowType, double lower, double upper, model::LinearExpr<model::VariableId>&& variables,
         bool isActive)
    : type(rowType), lb(lower), ub(upper), expr(std::move(variables)), active(isActive) {}

Row::Row(Type rowType, double lower, double upper, GraphModelCoefficients&& graphModels, bool isActive)
    : type(rowType), lb(lower), ub(upper), subproblemExprs(std::move(graphModels)), active(isActive) {}

Row::Row(Type rowType, double lower, double upper, SparseGraphExprs&& graphs, bool isActive)
    : type(rowType), lb(lower), ub(upper), graphExprs(std::move(graphs)), active(isActive) {}

Row::Row(Type rowType, double lower, double upper, DenseGraphExprs&& graphs, bool isActive)
    : type(rowType), lb(lower), ub(upper), denseGraphExprs(std::move(graphs)), active(isActive) {}

Row::Row(Type rowType, double lower, double upper, model::LinearExpr<model::VariableId>&& variables,
         GraphModelCoefficients&& graphModels, SparseGraphExprs&& graphs, bool isActive)
    : type(rowType),
      lb(lower),
      ub(upper),
      expr(std::move(variables)),
      subproblemExprs(std::move(graphModels)),
      graphExprs(std::move(graphs)),
      active(isActive) {}

Row::Row(Type rowType, double lower, double upper, model::LinearExpr<model::VariableId>&& variables,
         GraphModelCoefficients&& graphModels, DenseGraphExprs&& graphs, bool isActive)
    : type(rowType),
      lb(lower),
      ub(upper),
      expr(std::move(variables)),
      subproblemExprs(std::move(graphModels)),
      denseGraphExprs(std::move(graphs)),
      active(isActive) {}

// Members are initialised in declaration order, and Row declares ub before srCut, so the
// right-hand side is read before the cut is moved away. Swapping those two fields would make
// std::visit read a moved-from cut.
Row::Row(cuts::SrCutVariant&& cut)
    : type(Type::SubsetRow),
      lb(-1.0),
      ub(static_cast<double>(std::visit([](const auto& c) { return c.rightHandSide(); }, cut))),
      srCut(std::move(cut)),
      active(true) {}

std::optional<std::reference_wrapper<const std::vector<double>>> Row::getSubproblemExpr(
    model::GraphModelId graphModel) const {
    const auto it = subproblemExprs.find(graphModel);
    // No entry gives nullopt, while an entry with an empty vector is returned as it is.
    if (it == subproblemExprs.end()) return std::nullopt;
    return std::cref(it->second);
}

std::optional<std::reference_wrapper<const model::LinearGraphExpr>> Row::getGraphExpr(
    model::GraphId graph) const {
    // One sparse entry is enough to settle every lookup here: with an entry for graph 2 only,
    // graph 0 gives nullopt even if the dense vector has an element 0.
    if (!graphExprs.empty()) {
        const auto it = graphExprs.find(graph);
        if (it == graphExprs.end()) return std::nullopt;
        return std::cref(it->second);
    }
    // The graph id is the position, so a vector of two answers for ids 0 and 1 only.
    if (graph < denseGraphExprs.size()) return std::cref(denseGraphExprs[graph]);
    return std::nullopt;
}

}  // namespace tarvek
