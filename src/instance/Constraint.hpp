#pragma once

#include "graph/ModelTypes.hpp"
#include "instance/ModelIds.hpp"
#include "model/ModelObjects.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvek::model {

// A coefficient and the id it multiplies.
template <class Id>
struct Term {
    double coefficient = 0.0;
    Id id{};
};

// A list of terms, in insertion order.
template <class Id>
using LinearExpr = std::vector<Term<Id>>;

// The graph part of a master constraint for one graph.
struct LinearGraphExpr {
    LinearExpr<VertexId> vertexTerms;
    LinearExpr<EdgeId> edgeTerms;

    bool empty() const noexcept { return vertexTerms.empty() && edgeTerms.empty(); }
};

// A master constraint of the internal network model: master variables, graph models (one
// coefficient per target of the graph model for its path columns) and per-graph expressions over
// vertices and edges. The two derived forms differ in how they keep the graph expressions.
//
// The records carry no lock: presolve renumbers the graphs of different constraints in parallel,
// each constraint in one task, and the master reads them afterwards.
class Constraint {
public:
    enum class Sense : std::uint8_t { GreaterEqual = 0, LessEqual = 1, Equal = 2 };

    using GraphModelCoefficients = std::unordered_map<GraphModelId, std::vector<double>>;

    Constraint(const Constraint&) = delete;
    Constraint& operator=(const Constraint&) = delete;
    virtual ~Constraint();

    // The expression of graph `graph`, if this constraint has one.
    virtual std::optional<std::reference_wrapper<LinearGraphExpr>> getGraphExpr(GraphId graph) = 0;
    // Removes the terms of graph `graph` (the dense form keeps the empty entry).
    virtual void eraseGraphExpr(GraphId graph) = 0;
    // Moves the expression of `oldGraph` to `newGraph`, replacing (not adding to) what
    // `newGraph` had. Equal ids change nothing.
    virtual void updateGraphId(GraphId oldGraph, GraphId newGraph) = 0;
    // Keeps the expressions of graphs below `count` only.
    virtual void resizeGraphExpr(std::size_t count);
    virtual bool isEmpty() const;

    std::optional<std::reference_wrapper<std::vector<double>>> getSubproblemExpr(
        GraphModelId graphModel);
    std::optional<std::reference_wrapper<const std::vector<double>>> getSubproblemExpr(
        GraphModelId graphModel) const;

    // The sense of the same value; std::logic_error "Non-existing Sense" for any other value.
    static Sense convert(IConstraint::Sense sense);

    LinearExpr<VariableId> variableTerms;
    GraphModelCoefficients graphModelCoefficients;
    double rhs = 0.0;
    ConstraintId id = 0;
    Sense sense = Sense::GreaterEqual;
    bool lazy = false;

protected:
    Constraint(ConstraintId constraintId, LinearExpr<VariableId>&& variables,
               GraphModelCoefficients&& graphModels, Sense constraintSense, double rightHandSide,
               bool isLazy);
};

// Graph expressions for every graph id below the vector's length (possibly without terms).
// Callers size the vector with resizeGraphExpr before they pass larger graph ids.
class ConstraintDense final : public Constraint {
public:
    ConstraintDense(ConstraintId constraintId, LinearExpr<VariableId>&& variables,
                    GraphModelCoefficients&& graphModels, std::vector<LinearGraphExpr>&& graphs,
                    Sense constraintSense, double rightHandSide, bool isLazy);

    std::optional<std::reference_wrapper<LinearGraphExpr>> getGraphExpr(GraphId graph) override;
    void eraseGraphExpr(GraphId graph) override;
    void updateGraphId(GraphId oldGraph, GraphId newGraph) override;
    void resizeGraphExpr(std::size_t count) override;
    bool isEmpty() const override;

    std::vector<LinearGraphExpr> graphExprs;
};

// Graph expressions only for the graphs the constraint touches.
class ConstraintSparse final : public Constraint {
public:
    ConstraintSparse(ConstraintId constraintId, LinearExpr<VariableId>&& variables,
                     GraphModelCoefficients&& graphModels,
                     std::unordered_map<GraphId, LinearGraphExpr>&& graphs, Sense constraintSense,
                     double rightHandSide, bool isLazy);

    std::optional<std::reference_wrapper<LinearGraphExpr>> getGraphExpr(GraphId graph) override;
    void eraseGraphExpr(GraphId graph) override;
    void updateGraphId(GraphId oldGraph, GraphId newGraph) override;
    void resizeGraphExpr(std::size_t count) override;
    bool isEmpty() const override;

    std::unordered_map<GraphId, LinearGraphExpr> graphExprs;
};

}  // namespace tarvek::model
