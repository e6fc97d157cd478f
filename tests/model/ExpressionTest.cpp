/*
 * Pins down how expressions behave as handles on shared records: which operand an operator leaves
 * invalid, which record the result shares, and what terms and constant come out. Arithmetic
 * appends terms in order without merging them; a comparison then moves everything to the left
 * side, sorts and sums the terms, and puts the constant on the right. The tests follow that path
 * from construction through operators to constraints. Since operators can invalidate even const
 * operands, the order of statements within a test matters, and an expression already consumed has
 * to be built anew.
 */
#include "model/Expression.hpp"

#include "model/IModel.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using Terms = std::vector<std::pair<double, std::uint32_t>>;

// Built by hand and not through an IModel, so it carries no model id and can be combined with the
// terms of any one model.
IVariable variable(std::uint32_t id) {
    return IVariable(VariableId{id}, 0.0, 0.0, 1.0, IVariable::Domain::Continuous, false);
}
IVertex vertex(std::uint32_t id, std::uint32_t graph) { return IVertex{VertexId{id}, GraphId{graph}}; }
// The end points follow from the id: edge(4, 1) runs from vertex 4 to vertex 5 in graph 1.
IEdge edge(std::uint32_t id, std::uint32_t graph) {
    return IEdge{EdgeId{id}, VertexId{id}, VertexId{id + 1}, GraphId{graph}};
}

const IGraph kGraph(GraphId{0}, {IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{0}}}, {}, {}, {},
                    IGraph::PathSense::NoneType, {}, {});
// Takes the address of `kGraph`, which is therefore defined above it and lives as long.
const ISubproblem kSubproblem(SubproblemId{4}, &kGraph, VertexId{0}, VertexId{1}, 1.0, 0.0, 1.0,
                              IVariable::Domain::Binary, {}, {});

// Lists (coefficient, id) pairs in stored order, with duplicates and zero coefficients kept, so
// comparing against `Terms` checks order and merging as well as values.
Terms master(const Expression& e) {
    Terms out;
    for (const auto& t : e.masterExpr()) out.emplace_back(t.coefficient, t.id.value);
    return out;
}
Terms master(const IConstraint& c) {
    Terms out;
    for (const auto& t : c.masterExpr) out.emplace_back(t.coefficient, t.id.value);
    return out;
}
// Drops the graph id, so tests that care about the graph check it separately.
Terms vertices(std::span<const ITerm<IVertex>> terms) {
    Terms out;
    for (const auto& t : terms) out.emplace_back(t.coefficient, t.id.id.value);
    return out;
}

// The ids rise from x to w (3, 5, 8, 9). Expected constraint terms are therefore in the order x,
// y, z, w, whatever order the expression was written in.
const IVariable x = variable(3);
const IVariable y = variable(5);
const IVariable z = variable(8);
const IVariable w = variable(9);

// --- Construction, clone, moveData ---

TEST(Expression, ConstructorsMakeOneRecordEach) {
    const Expression empty;
    EXPECT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.masterExpr().empty() && empty.subproblemExpr().empty() && empty.vertexTerms().empty() &&
                empty.edgeTerms().empty());
    EXPECT_EQ(empty.constant(), 0.0);
    EXPECT_EQ(Expression(2.5).constant(), 2.5);
    EXPECT_EQ(master(Expression(variable(7))), (Terms{{1.0, 7}}));

    const Expression v(vertex(2, 6));
    ASSERT_EQ(v.vertexTerms().size(), 1u);
    EXPECT_EQ(v.vertexTerms()[0].id.graphId, GraphId{6});
    const Expression e(edge(4, 1));
    ASSERT_EQ(e.edgeTerms().size(), 1u);
    EXPECT_EQ(e.edgeTerms()[0].id.id, EdgeId{4});
    EXPECT_EQ(e.edgeTerms()[0].id.source, VertexId{4});
    EXPECT_EQ(e.edgeTerms()[0].id.target, VertexId{5});
    EXPECT_EQ(e.edgeTerms()[0].id.graphId, GraphId{1});
    EXPECT_EQ(Expression(kSubproblem).subproblemExpr()[0].id, SubproblemId{4});

    // Neither the repeated id nor the zero coefficient is tidied up here; an expression keeps its
    // terms as given until a comparison sums them.
    const Expression s({{1.0, VariableId{1}}, {0.0, VariableId{1}}}, {}, {}, {}, 4.0);
    EXPECT_EQ(master(s), (Terms{{1.0, 1}, {0.0, 1}}));
    EXPECT_EQ(s.constant(), 4.0);
}

TEST(Expression, CloneIsDeepAndLeavesTheSourceAlone) {
    // Uses all four kinds of term and a constant, so a kind that the clone failed to copy or still
    // shared could be noticed below.
    const Expression e = Expression(x) + kSubproblem + vertex(1, 0) + edge(0, 0) + 2.0;
    Expression copy = e.clone();
    EXPECT_FALSE(copy.sharesRecordWith(e));
    EXPECT_EQ(master(copy), master(e));
    EXPECT_EQ(copy.constant(), 2.0);
    copy += Expression(y);
    EXPECT_EQ(master(e), (Terms{{1.0, 3}}));
    EXPECT_EQ(e.subproblemExpr().size(), 1u);
    EXPECT_EQ(e.vertexTerms().size(), 1u);
    EXPECT_EQ(e.edgeTerms().size(), 1u);
}

TEST(Expression, MoveDataHandsTheRecordOn) {
    const Expression e = Expression(x) + 1.0;
    const Expression sharer = e;
    // The handle is consumed although it is const. The record itself is passed on without a copy,
    // which is why `f` still shares it with `sharer`.
    const Expression f = moveData(e);
    EXPECT_FALSE(e.isValid());
    EXPECT_TRUE(f.sharesRecordWith(sharer));
    EXPECT_EQ(master(f), (Terms{{1.0, 3}}));
    EXPECT_EQ(f.constant(), 1.0);
    test::expectThrow<std::domain_error>([&] { (void)e.clone(); }, "Cannot clone invalid Expression");
    // Unlike clone, moveData accepts an invalid handle and returns another invalid one.
    EXPECT_FALSE(moveData(e).isValid());
}

TEST(Expression, InvalidOperandsAreRejectedBeforeAnythingChanges) {
    const Expression dead = Expression(x);
    (void)moveData(dead);
    const Expression alive = Expression(y);
    // `alive` is the left operand and would normally be consumed by +. It has to stay valid here,
    // so both operands must be checked before either is touched.
    test::expectThrow<std::domain_error>([&] { (void)(alive + dead); }, "Cannot use invalid Expression");
    test::expectThrow<std::domain_error>([&] { (void)(dead + 1.0); }, "Cannot use invalid Expression");
    test::expectThrow<std::domain_error>([&] { (void)(x <= dead); }, "Cannot use invalid Expression");
    test::expectThrow<std::domain_error>([&] { (void)dead.masterExpr(); }, "Cannot use invalid Expression");
    EXPECT_TRUE(alive.isValid());
    EXPECT_EQ(master(alive), (Terms{{1.0, 5}}));
}

// --- Which operand is left invalid, which record is shared ---

enum class Shares { Nothing, Left, Right };

// One operator applied to two fresh expressions, with the state expected afterwards.
struct OperandCase {
    std::string name;
    // Applied to left = 2x + 1 and right = y - 4; a comparison returns nothing.
    std::function<std::optional<Expression>(const Expression& left, const Expression& right)> apply;
    // Expected validity of the operands after `apply` has run; an operator may invalidate them
    // despite the const references.
    bool leftValid;
    bool rightValid;
    // Names the operand whose record the result still uses. It is not looked at when `apply`
    // returns nothing.
    Shares shares;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the struct would appear as raw bytes.
void PrintTo(const OperandCase& c, std::ostream* os) { *os << c.name; }

class OperandRules : public ::testing::TestWithParam<OperandCase> {};

TEST_P(OperandRules, LeaveTheRightOperandsAndShareTheRightRecord) {
    const OperandCase& c = GetParam();
    // Built anew for each case, because many of the operators consume one of the two.
    const Expression left = x * 2.0 + 1.0;
    const Expression right = y - 4.0;
    const std::optional<Expression> result = c.apply(left, right);
    EXPECT_EQ(left.isValid(), c.leftValid);
    EXPECT_EQ(right.isValid(), c.rightValid);
    // An operand that stays valid keeps its value.
    if (left.isValid()) {
        EXPECT_EQ(master(left), (Terms{{2.0, 3}}));
        EXPECT_EQ(left.constant(), 1.0);
    }
    if (right.isValid()) {
        EXPECT_EQ(master(right), (Terms{{1.0, 5}}));
        EXPECT_EQ(right.constant(), -4.0);
    }
    if (result) {
        // This also runs on operands that were just consumed; those are expected to share nothing
        // with the result.
        EXPECT_EQ(result->sharesRecordWith(left), c.shares == Shares::Left);
        EXPECT_EQ(result->sharesRecordWith(right), c.shares == Shares::Right);
    }
}

// Wraps a statement list in a lambda and adds the last semicolon. The body must not contain a
// comma outside parentheses, as the preprocessor would split it into two arguments. The (void)
// casts in the bodies silence warnings about the unused operand.
#define OP(body) [](const Expression& left, const Expression& right) -> std::optional<Expression> { body; }
// Adding a bare term to an expression, or subtracting one from it, leaves the operand valid and
// shares its record. Combining with a number or a second expression consumes the left expression,
// or the right one if the left side is a number. A term minus an expression consumes the right
// side, whose terms have to change sign.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, OperandRules,
    ::testing::Values(OperandCase{"ExpressionPlusTerm", OP((void)right; return left + z), true, true, Shares::Left},
                      OperandCase{"ExpressionMinusTerm", OP((void)right; return left - z), true, true, Shares::Left},
                      OperandCase{"TermPlusExpression", OP((void)left; return z + right), true, true, Shares::Right},
                      OperandCase{"TermMinusExpression", OP((void)left; return z - right), true, false,
                                  Shares::Nothing},
                      OperandCase{"ExpressionPlusNumber", OP((void)right; return left + 3.0), false, true,
                                  Shares::Nothing},
                      OperandCase{"ExpressionMinusNumber", OP((void)right; return left - 3.0), false, true,
                                  Shares::Nothing},
                      OperandCase{"NumberPlusExpression", OP((void)left; return 3.0 + right), true, false,
                                  Shares::Nothing},
                      OperandCase{"NumberMinusExpression", OP((void)left; return 3.0 - right), true, false,
                                  Shares::Nothing},
                      OperandCase{"ExpressionTimesNumber", OP((void)right; return left * 3.0), false, true,
                                  Shares::Nothing},
                      OperandCase{"NumberTimesExpression", OP((void)left; return 3.0 * right), true, false,
                                  Shares::Nothing},
                      OperandCase{"ExpressionPlusExpression", OP(return left + right), false, true, Shares::Nothing},
                      OperandCase{"ExpressionMinusExpression", OP(return left - right), false, true,
                                  Shares::Nothing}),
    [](const ::testing::TestParamInfo<OperandCase>& info) { return info.param.name; });

// A comparison consumes an expression on its left and merely reads one on its right, so swapping
// the sides changes which handle survives.
INSTANTIATE_TEST_SUITE_P(
    Comparison, OperandRules,
    ::testing::Values(
        OperandCase{"ExpressionLessEqualExpression", OP((void)(left <= right); return std::nullopt), false, true,
                    Shares::Nothing},
        OperandCase{"ExpressionGreaterEqualTerm", OP((void)right; (void)(left >= z); return std::nullopt), false,
                    true, Shares::Nothing},
        OperandCase{"ExpressionEqualNumber", OP((void)right; (void)(left == 7.0); return std::nullopt), false, true,
                    Shares::Nothing},
        OperandCase{"TermLessEqualExpression", OP((void)left; (void)(z <= right); return std::nullopt), true, true,
                    Shares::Nothing},
        OperandCase{"NumberGreaterEqualExpression", OP((void)left; (void)(7.0 >= right); return std::nullopt), true,
                    true, Shares::Nothing}),
    [](const ::testing::TestParamInfo<OperandCase>& info) { return info.param.name; });
#undef OP

// --- Values of the arithmetic ---

TEST(ExpressionArithmetic, TermsWithTermsAndNumbers) {
    EXPECT_EQ(master(x + y), (Terms{{1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(master(x + x), (Terms{{1.0, 3}, {1.0, 3}}));
    const Expression diff = x - x;
    // Opposite terms do not cancel: x - x keeps two entries that add up to zero.
    EXPECT_EQ(master(diff), (Terms{{1.0, 3}, {-1.0, 3}}));
    EXPECT_EQ(diff.constant(), 0.0);

    const Expression sv = kSubproblem - x;
    ASSERT_EQ(sv.subproblemExpr().size(), 1u);
    EXPECT_EQ(sv.subproblemExpr()[0].coefficient, 1.0);
    EXPECT_EQ(master(sv), (Terms{{-1.0, 3}}));

    const Expression vertexSum = vertex(1, 0) + vertex(2, 1);
    ASSERT_EQ(vertexSum.vertexTerms().size(), 2u);
    EXPECT_EQ(vertexSum.vertexTerms()[0].id.graphId, GraphId{0});
    EXPECT_EQ(vertexSum.vertexTerms()[1].id.graphId, GraphId{1});

    const Expression minus5 = x - 5.0;
    EXPECT_EQ(master(minus5), (Terms{{1.0, 3}}));
    EXPECT_EQ(minus5.constant(), -5.0);
    const Expression fiveMinus = 5.0 - x;
    EXPECT_EQ(master(fiveMinus), (Terms{{-1.0, 3}}));
    EXPECT_EQ(fiveMinus.constant(), 5.0);
    EXPECT_EQ((5.0 + x).constant(), 5.0);
    // Multiplying by zero keeps the term with coefficient 0, so the variable stays in the
    // expression.
    EXPECT_EQ(master(x * 0.0), (Terms{{0.0, 3}}));
    EXPECT_EQ(master(0.0 * x), (Terms{{0.0, 3}}));
    EXPECT_EQ((edge(2, 0) * 1.5).edgeTerms()[0].coefficient, 1.5);
}

TEST(ExpressionArithmetic, InPlaceRulesOnExpressions) {
    const Expression doubled = (x + y + 1.0) * 2.0;
    EXPECT_EQ(master(doubled), (Terms{{2.0, 3}, {2.0, 5}}));
    EXPECT_EQ(doubled.constant(), 2.0);
    EXPECT_EQ(master((x + y) * 0.0), (Terms{{0.0, 3}, {0.0, 5}}));
    EXPECT_EQ(((x + 1.0) + 3.0).constant(), 4.0);

    // The sign change reaches the constant too: 3 - (x + 2) gives -x and 3 - 2 = 1.
    const Expression threeMinus = 3.0 - (x + 2.0);
    EXPECT_EQ(master(threeMinus), (Terms{{-1.0, 3}}));
    EXPECT_EQ(threeMinus.constant(), 1.0);

    const Expression e = w * 2.0 + 1.0;
    const Expression vMinusE = y - e;
    // The terms of `e` come first and y last, because the consumed right side is negated and the
    // left term is then appended to it.
    EXPECT_EQ(master(vMinusE), (Terms{{-2.0, 9}, {1.0, 5}}));
    EXPECT_EQ(vMinusE.constant(), -1.0);
    EXPECT_FALSE(e.isValid());

    const Expression e1 = x + 1.0;
    const Expression e2 = y + z + 2.0;
    const Expression sum = e1 + e2;
    EXPECT_EQ(master(sum), (Terms{{1.0, 3}, {1.0, 5}, {1.0, 8}}));
    EXPECT_EQ(sum.constant(), 3.0);
    const Expression e3 = x + 1.0;
    // `e2` serves as the right operand a second time, which works because + only read it; `e1` was
    // consumed, hence the fresh `e3`.
    const Expression difference = e3 - e2;
    EXPECT_EQ(master(difference), (Terms{{1.0, 3}, {-1.0, 5}, {-1.0, 8}}));
    EXPECT_EQ(difference.constant(), -1.0);
    EXPECT_EQ(master(e2), (Terms{{1.0, 5}, {1.0, 8}}));
}

TEST(ExpressionArithmetic, AnExpressionCombinedWithItself) {
    const Expression e = x + y + 2.0;
    // Both operands are one handle. The append must read just the two terms present at the start
    // and not the ones it adds, giving four terms and 2 + 2 = 4. As the left operand, `e` still
    // ends up invalid.
    const Expression twice = e + e;
    EXPECT_EQ(master(twice), (Terms{{1.0, 3}, {1.0, 5}, {1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(twice.constant(), 4.0);
    EXPECT_FALSE(e.isValid());

    const Expression f = x + y + 2.0;
    // The subtracted half is negated while the first half keeps its signs, although both come from
    // the same terms.
    const Expression none = f - f;
    EXPECT_EQ(master(none), (Terms{{1.0, 3}, {1.0, 5}, {-1.0, 3}, {-1.0, 5}}));
    EXPECT_EQ(none.constant(), 0.0);

    Expression g = x + 1.0;
    // In contrast to e + e, the compound form leaves the handle valid, now holding the doubled
    // content.
    g += g;
    EXPECT_EQ(master(g), (Terms{{1.0, 3}, {1.0, 3}}));
    EXPECT_EQ(g.constant(), 2.0);
}

TEST(ExpressionArithmetic, CompoundAssignmentExtendsTheLeftRecord) {
    Expression a = x + 1.0;
    const Expression b = y + 2.0;
    Expression* const before = &a;
    a += b;
    EXPECT_EQ(&a, before);
    EXPECT_EQ(master(a), (Terms{{1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(a.constant(), 3.0);
    EXPECT_EQ(master(b), (Terms{{1.0, 5}}));
    // Subtracting z + 1 appends -z and lowers the constant from 3 to 2.
    a -= Expression(z) + 1.0;
    EXPECT_EQ(master(a), (Terms{{1.0, 3}, {1.0, 5}, {-1.0, 8}}));
    EXPECT_EQ(a.constant(), 2.0);

    // Appending through one handle reuses its record: no copy per term.
    Expression sum(x);
    const Expression start = sum;
    // Each pass appends behind the terms `sum` can see, in the record it already uses. `start`
    // shares that record and still shows one term, so a handle's view must end at its own length,
    // not at the record's.
    for (int i = 0; i < 100; ++i) sum = sum + y;
    EXPECT_TRUE(sum.sharesRecordWith(start));
    EXPECT_EQ(sum.masterExpr().size(), 101u);
    EXPECT_EQ(master(start), (Terms{{1.0, 3}}));
}

// --- Shared records never change the meaning of another expression ---

TEST(ExpressionSharing, AConstraintFromAnAppendedExpressionLeavesTheOriginal) {
    const Expression e = x + y;
    // The temporary e + z may share the record of `e`, and the comparison consumes it. Sorting and
    // summing must not write to terms that `e` still reads.
    const IConstraint c1 = (e + z <= 1.0);
    EXPECT_EQ(master(c1), (Terms{{1.0, 3}, {1.0, 5}, {1.0, 8}}));
    ASSERT_TRUE(e.isValid());
    EXPECT_EQ(master(e), (Terms{{1.0, 3}, {1.0, 5}}));
    const IConstraint c2 = (e <= 2.0);
    EXPECT_EQ(master(c2), (Terms{{1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(c2.rhs, 2.0);
}

TEST(ExpressionSharing, AppendingToOneHandleIsNotSeenByAnother) {
    const Expression e(x);
    const Expression f = e + y;
    // The place after x in the shared record already holds the y that `f` reads, so w cannot be
    // written there; `g` has to get its terms without disturbing `f`.
    const Expression g = e + w;
    EXPECT_TRUE(f.sharesRecordWith(e));
    EXPECT_EQ(master(e), (Terms{{1.0, 3}}));
    EXPECT_EQ(master(f), (Terms{{1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(master(g), (Terms{{1.0, 3}, {1.0, 9}}));
}

TEST(ExpressionSharing, ConsumingOneHandleLeavesItsSharers) {
    const Expression e = x + y + 1.0;
    const Expression copy = e;
    const Expression appended = e + z;
    // Scaling consumes `e` while `copy` and `appended` still read its old terms. Doubling them in
    // place would turn their coefficients from 1 into 2.
    const Expression scaled = e * 2.0;
    EXPECT_FALSE(e.isValid());
    EXPECT_EQ(master(scaled), (Terms{{2.0, 3}, {2.0, 5}}));
    EXPECT_EQ(master(copy), (Terms{{1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(copy.constant(), 1.0);
    EXPECT_EQ(master(appended), (Terms{{1.0, 3}, {1.0, 5}, {1.0, 8}}));

    Expression a = x + 1.0;
    const Expression alias = a;
    a += y + 2.0;
    EXPECT_EQ(master(a), (Terms{{1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(master(alias), (Terms{{1.0, 3}}));
    EXPECT_EQ(alias.constant(), 1.0);

    const Expression s = x + y;
    const Expression sharer = s + z;
    // The temporary holds x twice. If the two were merged in a record that `sharer` also reads,
    // its coefficient of x would become 2.
    sanitize(sharer + x);
    EXPECT_EQ(master(sharer), (Terms{{1.0, 3}, {1.0, 5}, {1.0, 8}}));
}

// A record shared by two handles gains a model only through a copy: the handle that saw no element
// of a model must stay unowned to take another model's terms.
TEST(ExpressionModels, GainingAModelNeverShowsThroughASharedRecord) {
    IModel first;
    IModel second;
    const IVariable& a = first.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Continuous);
    const IVariable& b = second.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Continuous);
    const Expression unowned = x + 2.0;
    // The variable from `first` gives the result that model's id, while `unowned` must stay
    // without one; otherwise the next sum, with a variable of `second`, would be rejected.
    const Expression ofFirst = unowned + a;
    EXPECT_EQ(unowned.modelId(), kNoModelId);
    EXPECT_EQ(ofFirst.modelId(), first.modelId());
    const Expression ofSecond = unowned + b;
    EXPECT_EQ(ofSecond.modelId(), second.modelId());
    Expression grown = unowned.clone();
    grown += ofFirst;
    EXPECT_EQ(grown.modelId(), first.modelId());
    test::expectThrow<std::domain_error>([&] { grown += ofSecond; }, "Expression: terms of two different models");
    // The failed += left nothing behind: these are x from the clone, then x and `a` (id 0 in its
    // model) from `ofFirst`.
    EXPECT_EQ(master(grown), (Terms{{1.0, 3}, {1.0, 3}, {1.0, 0}}));
    EXPECT_EQ((ofFirst <= 1.0).modelId, first.modelId());
    EXPECT_EQ((unowned <= 1.0).modelId, kNoModelId);
}

// --- Comparisons and constraints ---

TEST(Comparison, SidesAreNeverExchanged) {
    using Sense = IConstraint::Sense;
    // The constraint is left minus right under the sense as written. So 5 <= x becomes -x <= -5
    // and is not turned into x >= 5.
    const struct {
        IConstraint constraint;
        double coefficient;
        Sense sense;
        double rhs;
    } rows[] = {
        {x <= 5.0, 1.0, Sense::LessEqual, 5.0},    {5.0 <= x, -1.0, Sense::LessEqual, -5.0},
        {x >= 5.0, 1.0, Sense::GreaterEqual, 5.0}, {5.0 >= x, -1.0, Sense::GreaterEqual, -5.0},
        {x == 5.0, 1.0, Sense::Equal, 5.0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(master(row.constraint), (Terms{{row.coefficient, 3}}));
        EXPECT_TRUE(row.constraint.subproblemExpr.empty());
        EXPECT_TRUE(row.constraint.graphExprs.empty());
        EXPECT_EQ(row.constraint.sense, row.sense);
        EXPECT_EQ(row.constraint.rhs, row.rhs);
        EXPECT_EQ(row.constraint.id, ConstraintId{4294967295u});
        EXPECT_FALSE(row.constraint.lazy);
    }
    const IConstraint xy = (y == x);
    // y == x gives y - x, listed by id and not as written, so the -1 of x comes first.
    EXPECT_EQ(master(xy), (Terms{{-1.0, 3}, {1.0, 5}}));
    EXPECT_EQ(xy.rhs, 0.0);
    // The two x terms are summed to 1 - 1 = 0, and the entry stays in the constraint with
    // coefficient 0.
    EXPECT_EQ(master(x <= x), (Terms{{0.0, 3}}));
}

TEST(Comparison, VertexTermsGoToTheirGraph) {
    const IConstraint c = (vertex(2, 1) <= 3.0);
    EXPECT_TRUE(c.masterExpr.empty());
    ASSERT_EQ(c.graphExprs.size(), 1u);
    const LinearGraphExpr& g = c.graphExprs.at(GraphId{1});
    EXPECT_EQ(vertices(g.vertexTerms), (Terms{{1.0, 2}}));
    EXPECT_TRUE(g.edgeTerms.empty());
    EXPECT_EQ(c.rhs, 3.0);
}

TEST(Comparison, ExpressionSidesAndConstants) {
    const Expression e = x + y + 2.0;
    const IConstraint left = (e <= 7.0);
    // The constant of the expression moves across: 7 - 2 = 5.
    EXPECT_EQ(left.rhs, 5.0);
    EXPECT_FALSE(e.isValid());

    const Expression f = x + y + 2.0;
    const IConstraint right = (7.0 >= f);
    EXPECT_EQ(master(right), (Terms{{-1.0, 3}, {-1.0, 5}}));
    // Left minus right is 7 - (x + y + 2), so the terms are negated and the right-hand side is 2 -
    // 7 = -5.
    EXPECT_EQ(right.rhs, -5.0);
    EXPECT_EQ(master(f), (Terms{{1.0, 3}, {1.0, 5}}));

    // Comparing a clone consumes just the clone, which is the way to keep an expression that
    // stands on the left.
    const IConstraint viaClone = (f.clone() <= 7.0);
    EXPECT_EQ(viaClone.rhs, 5.0);
    EXPECT_TRUE(f.isValid());

    const IConstraint keeps = (z <= f);
    EXPECT_TRUE(f.isValid());
    EXPECT_EQ(master(keeps), (Terms{{-1.0, 3}, {-1.0, 5}, {1.0, 8}}));
    const IConstraint consumes = (f >= z);
    EXPECT_FALSE(f.isValid());
    EXPECT_EQ(master(consumes), (Terms{{1.0, 3}, {1.0, 5}, {-1.0, 8}}));

    const Expression g = x + y + 4.0;
    // With one handle on both sides, the right side must be read before the left one is given up.
    // The coefficients become 1 - 1 = 0 and the constants 4 - 4 = 0.
    const IConstraint self = (g <= g);
    EXPECT_EQ(master(self), (Terms{{0.0, 3}, {0.0, 5}}));
    EXPECT_EQ(self.rhs, 0.0);
    EXPECT_FALSE(g.isValid());
}

TEST(CreateConstraint, SortsAndSumsTerms) {
    // x occurs on both sides and sums to 1 - 1 = 0, y keeps its 2, and the constant 3 stays on the
    // right.
    const IConstraint c = (x + y * 2.0 <= 3.0 + x);
    EXPECT_EQ(master(c), (Terms{{0.0, 3}, {2.0, 5}}));
    EXPECT_EQ(c.rhs, 3.0);
    EXPECT_EQ(c.sense, IConstraint::Sense::LessEqual);

    EXPECT_EQ(master(y + x + x == 0.0), (Terms{{2.0, 3}, {1.0, 5}}));
    EXPECT_EQ(master(5.0 >= x), (Terms{{-1.0, 3}}));
}

TEST(CreateConstraint, GroupsGraphTermsByGraph) {
    // Vertex 3 appears in two graphs and must not be merged across them: once in graph 0, and
    // twice in graph 1, where it sums to 2. Edge 1 is also repeated, and edge 0 is added after it
    // to exercise the sorting.
    const Expression e = vertex(3, 1) + vertex(3, 0) + vertex(3, 1) + edge(1, 1) + edge(0, 1) + edge(1, 1);
    const IConstraint c = (e >= 0.0);
    ASSERT_EQ(c.graphExprs.size(), 2u);
    const LinearGraphExpr& g0 = c.graphExprs.at(GraphId{0});
    const LinearGraphExpr& g1 = c.graphExprs.at(GraphId{1});
    EXPECT_EQ(vertices(g0.vertexTerms), (Terms{{1.0, 3}}));
    EXPECT_TRUE(g0.edgeTerms.empty());
    EXPECT_EQ(vertices(g1.vertexTerms), (Terms{{2.0, 3}}));
    ASSERT_EQ(g1.edgeTerms.size(), 2u);
    EXPECT_EQ(g1.edgeTerms[0].id.id, EdgeId{0});
    EXPECT_EQ(g1.edgeTerms[1].id.id, EdgeId{1});
    EXPECT_EQ(g1.edgeTerms[1].coefficient, 2.0);
    EXPECT_TRUE((x <= 1.0).graphExprs.empty());
}

TEST(CreateConstraint, TermsWithoutAGraphAreRejected) {
    const IVertex lost{VertexId{1}, kNoGraphId};
    // An expression accepts a term without a graph; the comparison is what refuses it, since it
    // has to file each vertex and edge term under a graph.
    const Expression e = x + lost;
    test::expectThrow<std::domain_error>([&] { (void)(e <= 1.0); }, "vertex term has no graph (GraphId 4294967295)");
    // A left expression is normally consumed by <=, but the rejected comparison leaves it valid
    // with its vertex term in place.
    ASSERT_TRUE(e.isValid());
    EXPECT_EQ(e.vertexTerms().size(), 1u);
    const IEdge lostEdge{EdgeId{0}, VertexId{0}, VertexId{1}, kNoGraphId};
    // The check also covers a bare edge on the right-hand side.
    test::expectThrow<std::domain_error>([&] { (void)(x <= lostEdge); }, "edge term has no graph (GraphId 4294967295)");
}

}  // namespace
}  // namespace tarvek
