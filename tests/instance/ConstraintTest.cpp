/*
 * Checks how the dense and the sparse constraint store their per-graph expressions, mostly through
 * the common Constraint pointer so that the same calls can be compared on both forms. In the dense
 * form a graph id is a position in a vector, so an id below the length has an expression even when
 * that holds no terms. In the sparse form the id is a map key, and an id without an entry has
 * none. Moving, resizing and erasing therefore end differently in the two forms, and the tests pin
 * down those ends. The last two cover construction by move and the conversion of enum values.
 */
#include "instance/Constraint.hpp"
#include "instance/Variable.hpp"

#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tarvek {
namespace {

using model::Constraint;
using model::ConstraintDense;
using model::ConstraintSparse;
using model::LinearGraphExpr;

// The term is stored as {coefficient, vertex}, the reverse of the parameter order.
LinearGraphExpr exprWithVertex(model::VertexId vertex, double coefficient) {
    LinearGraphExpr expr;
    expr.vertexTerms.push_back({coefficient, vertex});
    return expr;
}

// The position of an expression in the vector is its graph id, so {a, {}, {}} covers the ids 0 to
// 2.
std::unique_ptr<Constraint> dense(std::vector<LinearGraphExpr> graphs,
                                  Constraint::GraphModelCoefficients models = {}) {
    return std::make_unique<ConstraintDense>(0, model::LinearExpr<model::VariableId>{},
                                             std::move(models), std::move(graphs),
                                             Constraint::Sense::Equal, 1.0, false);
}

std::unique_ptr<Constraint> sparse(std::unordered_map<model::GraphId, LinearGraphExpr> graphs,
                                   Constraint::GraphModelCoefficients models = {}) {
    return std::make_unique<ConstraintSparse>(0, model::LinearExpr<model::VariableId>{},
                                              std::move(models), std::move(graphs),
                                              Constraint::Sense::Equal, 1.0, false);
}

TEST(Constraint, DenseHasAnExpressionForEveryGraphBelowItsLength) {
    auto c = dense({exprWithVertex(1, 2.0), {}, {}});
    // Id 2 is the last of three positions and holds an empty expression, which still counts as
    // present; id 3 equals the length and gives nothing.
    EXPECT_TRUE(c->getGraphExpr(2).has_value());
    EXPECT_FALSE(c->getGraphExpr(3).has_value());
    EXPECT_EQ(c->getGraphExpr(0)->get().vertexTerms[0].coefficient, 2.0);
}

TEST(Constraint, UpdateGraphIdReplacesInsteadOfAdding) {
    // Dense: graph 0 had terms, graph 1 none; moving 1 to 0 leaves 0 without terms.
    auto d = dense({exprWithVertex(1, 2.0), {}});
    d->updateGraphId(1, 0);
    EXPECT_TRUE(d->getGraphExpr(0)->get().empty());
    EXPECT_TRUE(d->getGraphExpr(1).has_value());

    // Sparse without an entry for 1: nothing changes.
    auto s = sparse({{0, exprWithVertex(1, 2.0)}});
    s->updateGraphId(1, 0);
    EXPECT_EQ(s->getGraphExpr(0)->get().vertexTerms.size(), 1U);

    // Sparse with an entry: it moves, the old one goes, the new id's terms are replaced.
    auto moved = sparse({{0, exprWithVertex(1, 2.0)}, {3, exprWithVertex(4, 5.0)}});
    moved->updateGraphId(3, 0);
    EXPECT_FALSE(moved->getGraphExpr(3).has_value());
    ASSERT_EQ(moved->getGraphExpr(0)->get().vertexTerms.size(), 1U);
    // Vertex 4 came from the entry under 3, so this tells a replacement from a kept vertex 1.
    EXPECT_EQ(moved->getGraphExpr(0)->get().vertexTerms[0].id, 4U);

    // Equal ids change nothing in either form.
    d = dense({exprWithVertex(1, 2.0)});
    // Moving an expression onto itself and then clearing the old place would lose the terms, hence
    // the early case for equal ids.
    d->updateGraphId(0, 0);
    EXPECT_FALSE(d->getGraphExpr(0)->get().empty());
    s->updateGraphId(0, 0);
    EXPECT_FALSE(s->getGraphExpr(0)->get().empty());
}

TEST(Constraint, ResizeAndErase) {
    auto s = sparse({{0, exprWithVertex(1, 1.0)}, {2, {}}, {5, exprWithVertex(1, 1.0)}});
    // The new length is exclusive: id 0 stays, while 2, equal to the length, and 5 go.
    s->resizeGraphExpr(2);
    EXPECT_TRUE(s->getGraphExpr(0).has_value());
    EXPECT_FALSE(s->getGraphExpr(2).has_value());
    EXPECT_FALSE(s->getGraphExpr(5).has_value());
    s->eraseGraphExpr(0);
    s->eraseGraphExpr(7);  // missing: no error
    EXPECT_TRUE(s->isEmpty());

    auto d = dense({exprWithVertex(1, 1.0)});
    d->resizeGraphExpr(3);
    EXPECT_TRUE(d->getGraphExpr(2)->get().empty());
    // Erasing in the dense form clears the terms but keeps the position, so the id still has an
    // expression.
    d->eraseGraphExpr(0);
    EXPECT_TRUE(d->getGraphExpr(0).has_value());
    EXPECT_TRUE(d->getGraphExpr(0)->get().empty());
}

TEST(Constraint, EmptinessCountsGraphModelsAndDenseEntries) {
    // Coefficients for a graph model are enough to make a constraint non-empty, even with no graph
    // expressions.
    EXPECT_FALSE(sparse({}, {{3, {1.0}}})->isEmpty());
    EXPECT_FALSE(dense({LinearGraphExpr{}})->isEmpty());
    EXPECT_TRUE(dense({})->isEmpty());
    EXPECT_TRUE(sparse({})->isEmpty());
    const auto c = sparse({}, {{3, {1.0, 2.0}}});
    EXPECT_EQ(c->getSubproblemExpr(3)->get().size(), 2U);
    EXPECT_FALSE(c->getSubproblemExpr(4).has_value());
}

TEST(Constraint, ConstructorLeavesArgumentsEmpty) {
    model::LinearExpr<model::VariableId> variables{{1.0, 2}};
    std::vector<LinearGraphExpr> graphs{exprWithVertex(1, 1.0)};
    Constraint::GraphModelCoefficients models{{0, {1.0}}};
    ConstraintDense c(7, std::move(variables), std::move(models), std::move(graphs),
                      Constraint::Sense::LessEqual, 3.0, true);
    // Reading the moved-from arguments is intended here: the constructor must have taken their
    // contents rather than copied them.
    EXPECT_TRUE(variables.empty());
    EXPECT_TRUE(graphs.empty());
    EXPECT_TRUE(models.empty());
    EXPECT_EQ(c.variableTerms.size(), 1U);
}

TEST(Constraint, ConvertRejectsUnknownValues) {
    EXPECT_EQ(Constraint::convert(IConstraint::Sense::Equal), Constraint::Sense::Equal);
    // The cast forms a value that matches no enumerator, which is the only way to reach the
    // throwing branch.
    test::expectThrow<std::logic_error>(
        [] { Constraint::convert(static_cast<IConstraint::Sense>(3)); }, "Non-existing Sense");
    EXPECT_EQ(model::Variable::convert(IVariable::Domain::Integer),
              model::Variable::Domain::Integer);
    test::expectThrow<std::logic_error>(
        [] { model::Variable::convert(static_cast<IVariable::Domain>(3)); },
        "Non-existing Domain");
}

}  // namespace
}  // namespace tarvek
