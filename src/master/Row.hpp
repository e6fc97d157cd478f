#pragma once

#include "instance/Constraint.hpp"
#include "graph/SrCutInfo.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvek {

// The graph that carries the subset-row cuts: their rows, the cut memory of its graph models'
// labels and the cut-row list of the DataMapper exist for this graph only.
inline constexpr model::GraphId kCutGraph = 0;

// One master row of any origin. Rows live in the row pool for the whole solve; whether a row is
// in the LP is its `active` flag together with its LP index in the DataMapper. The LP builder
// computes every coefficient of the row from the expressions below (see LpBuilder for the one
// definition of a path column's coefficient).
//
// A row uses either `graphExprs` or `denseGraphExprs`: when `graphExprs` is not empty,
// `denseGraphExprs` is not consulted.
struct Row {
    // Convexity exists as a value and a report label only: graph convexity rows are built as
    // Constraint rows, and counts by type put the two together.
    enum class Type : std::uint32_t { Constraint = 0, Convexity = 1, Branch = 2, Lazy = 3, SubsetRow = 4 };

    using GraphModelCoefficients = std::unordered_map<model::GraphModelId, std::vector<double>>;
    using SparseGraphExprs = std::unordered_map<model::GraphId, model::LinearGraphExpr>;
    using DenseGraphExprs = std::vector<model::LinearGraphExpr>;

    // Marks a row that never was in the LP; sums with it wrap around in the master's inactivity
    // test on purpose.
    static constexpr std::uint32_t kNeverActive = std::numeric_limits<std::uint32_t>::max();

    Row(Type rowType, double lower, double upper, model::LinearExpr<model::VariableId>&& variables,
        bool isActive);
    Row(Type rowType, double lower, double upper, GraphModelCoefficients&& graphModels, bool isActive);
    Row(Type rowType, double lower, double upper, SparseGraphExprs&& graphs, bool isActive);
    Row(Type rowType, double lower, double upper, DenseGraphExprs&& graphs, bool isActive);
    Row(Type rowType, double lower, double upper, model::LinearExpr<model::VariableId>&& variables,
        GraphModelCoefficients&& graphModels, SparseGraphExprs&& graphs, bool isActive);
    Row(Type rowType, double lower, double upper, model::LinearExpr<model::VariableId>&& variables,
        GraphModelCoefficients&& graphModels, DenseGraphExprs&& graphs, bool isActive);
    // A subset-row cut row: bounds [-1, right-hand side] (every path coefficient is at least 0, so
    // the lower bound never binds), active. A valueless variant throws std::bad_variant_access.
    explicit Row(cuts::SrCutVariant&& cut);

    // The coefficients per target index for graph model `graphModel`, if the row has them.
    std::optional<std::reference_wrapper<const std::vector<double>>> getSubproblemExpr(
        model::GraphModelId graphModel) const;
    // The expression for graph `graph`: from the sparse map when it is not empty, else the dense
    // vector's element at the graph's id, else none.
    std::optional<std::reference_wrapper<const model::LinearGraphExpr>> getGraphExpr(
        model::GraphId graph) const;

    Type type = Type::Constraint;
    double lb = 0.0;
    double ub = 0.0;
    model::LinearExpr<model::VariableId> expr;
    GraphModelCoefficients subproblemExprs;
    SparseGraphExprs graphExprs;
    DenseGraphExprs denseGraphExprs;
    // The cut of a SubsetRow row; every other row carries the all-zero (1, 2) record.
    cuts::SrCutVariant srCut;
    // The graph expressions count only the path columns of graph models whose domain is not
    // Continuous (the LP builder leaves the continuous ones' coefficients at 0 and pricing gives
    // them no share of the row's dual). Set on branch rows on vertex and edge flows: a flow that
    // an integral solution must make integral leaves out what continuous paths add to it.
    bool integralPathsOnly = false;
    // Master iteration in which the row was last used (entered the LP, or had a dual above 1e-6).
    std::uint32_t lastActive = kNeverActive;
    bool active = false;
};

// One row's dual value, by row pool index.
struct RowDual {
    std::uint32_t index = 0;
    double dual = 0.0;
};

// An append-only store: an entry's position in `items` is its pool index, valid for the pool's
// life.
template <class T>
struct Pool {
    std::vector<T> items;
};

}  // namespace tarvek
