/*
 * Holds a master constraint's terms, with the per-graph expressions kept either in a vector
 * indexed by graph id or in a hash map keyed by it. The base owns the variable and graph model
 * parts, and each derived form adds its own storage. Lookups hand out references into these
 * containers, or nullopt where there is no entry, so callers edit the stored terms in place.
 */
#include "instance/Constraint.hpp"

#include <stdexcept>
#include <utility>

namespace tarvek::model {

namespace {

// Takes the contents of `from`, leaving it empty (a moved-from container is only valid).
template <class T>
T takeAll(T& from) {
    T taken = std::move(from);
    from.clear();
    return taken;
}

}  // namespace

// The arguments are emptied, not just left in a moved-from state. The initialisers follow the
// members' declaration order.
Constraint::Constraint(ConstraintId constraintId, LinearExpr<VariableId>&& variables,
                       GraphModelCoefficients&& graphModels, Sense constraintSense,
                       double rightHandSide, bool isLazy)
    : variableTerms(takeAll(variables)),
      graphModelCoefficients(takeAll(graphModels)),
      rhs(rightHandSide),
      id(constraintId),
      sense(constraintSense),
      lazy(isLazy) {}

Constraint::~Constraint() = default;

// The base stores no graph expressions, so there is nothing to cut; both derived forms override
// this.
void Constraint::resizeGraphExpr(std::size_t) {}

bool Constraint::isEmpty() const { return variableTerms.empty() && graphModelCoefficients.empty(); }

std::optional<std::reference_wrapper<std::vector<double>>> Constraint::getSubproblemExpr(
    GraphModelId graphModel) {
    // Uses find, because operator[] would insert an empty list for an unknown id and make isEmpty
    // return false.
    const auto it = graphModelCoefficients.find(graphModel);
    if (it == graphModelCoefficients.end()) {
        return std::nullopt;
    }
    return std::ref(it->second);
}

std::optional<std::reference_wrapper<const std::vector<double>>> Constraint::getSubproblemExpr(
    GraphModelId graphModel) const {
    const auto it = graphModelCoefficients.find(graphModel);
    if (it == graphModelCoefficients.end()) {
        return std::nullopt;
    }
    return std::cref(it->second);
}

Constraint::Sense Constraint::convert(IConstraint::Sense value) {
    // Matched by number against this class's own enumerator values, so a renumbering of
    // IConstraint::Sense would change the result without a compile error.
    switch (static_cast<unsigned>(value)) {
    case 0:
        return Sense::GreaterEqual;
    case 1:
        return Sense::LessEqual;
    case 2:
        return Sense::Equal;
    default:
        throw std::logic_error("Non-existing Sense");
    }
}

ConstraintDense::ConstraintDense(ConstraintId constraintId, LinearExpr<VariableId>&& variables,
                                 GraphModelCoefficients&& graphModels,
                                 std::vector<LinearGraphExpr>&& graphs, Sense constraintSense,
                                 double rightHandSide, bool isLazy)
    : Constraint(constraintId, std::move(variables), std::move(graphModels), constraintSense,
                 rightHandSide, isLazy),
      graphExprs(takeAll(graphs)) {}

std::optional<std::reference_wrapper<LinearGraphExpr>> ConstraintDense::getGraphExpr(
    GraphId graph) {
    // An id in range yields a reference even when its expression has no terms. Growing the vector
    // may move the entries and invalidate such references.
    if (graph >= graphExprs.size()) {
        return std::nullopt;
    }
    return std::ref(graphExprs[graph]);
}

void ConstraintDense::eraseGraphExpr(GraphId graph) {
    if (graph >= graphExprs.size()) {
        return;
    }
    // Swap with empty lists so that the storage is released, not only the sizes reset.
    graphExprs[graph] = LinearGraphExpr{};
}

// The order of several renumberings matters: with graphs 0, 1 and 2, moving 2 to 1 and then 1 to 0
// loses the terms of graph 1, while 1 to 0 and then 2 to 1 keeps them.
void ConstraintDense::updateGraphId(GraphId oldGraph, GraphId newGraph) {
    if (oldGraph == newGraph) {
        return;
    }
    // Both ids lie below the vector's length (callers resize first); out-of-range ids change
    // nothing rather than write past the vector.
    if (oldGraph >= graphExprs.size() || newGraph >= graphExprs.size()) {
        return;
    }
    graphExprs[newGraph] = graphExprs[oldGraph];
    eraseGraphExpr(oldGraph);
}

// Growing appends expressions without terms, which makes the new ids valid for the other methods.
void ConstraintDense::resizeGraphExpr(std::size_t count) { graphExprs.resize(count); }

// Looks at the vector's length, not at the terms: three entries without terms still give false.
bool ConstraintDense::isEmpty() const { return Constraint::isEmpty() && graphExprs.empty(); }

ConstraintSparse::ConstraintSparse(ConstraintId constraintId, LinearExpr<VariableId>&& variables,
                                   GraphModelCoefficients&& graphModels,
                                   std::unordered_map<GraphId, LinearGraphExpr>&& graphs,
                                   Sense constraintSense, double rightHandSide, bool isLazy)
    : Constraint(constraintId, std::move(variables), std::move(graphModels), constraintSense,
                 rightHandSide, isLazy),
      graphExprs(takeAll(graphs)) {}

std::optional<std::reference_wrapper<LinearGraphExpr>> ConstraintSparse::getGraphExpr(
    GraphId graph) {
    const auto it = graphExprs.find(graph);
    if (it == graphExprs.end()) {
        return std::nullopt;
    }
    return std::ref(it->second);
}

// Removes the key itself, so erasing the last graph can make isEmpty true; an unknown id is
// ignored.
void ConstraintSparse::eraseGraphExpr(GraphId graph) { graphExprs.erase(graph); }

void ConstraintSparse::updateGraphId(GraphId oldGraph, GraphId newGraph) {
    if (oldGraph == newGraph) {
        return;
    }
    const auto it = graphExprs.find(oldGraph);
    if (it == graphExprs.end()) {
        return;
    }
    // Copy before erasing: inserting the new entry may rehash and move the old one.
    LinearGraphExpr moved = std::move(it->second);
    graphExprs.erase(it);
    graphExprs[newGraph] = std::move(moved);
}

void ConstraintSparse::resizeGraphExpr(std::size_t count) {
    // With count 2, the entries of graphs 0 and 1 stay and that of graph 2 goes. A larger count
    // adds nothing, since absent ids need no entry here.
    std::erase_if(graphExprs, [count](const auto& entry) { return entry.first >= count; });
}

bool ConstraintSparse::isEmpty() const { return Constraint::isEmpty() && graphExprs.empty(); }

}  // namespace tarvek::model
