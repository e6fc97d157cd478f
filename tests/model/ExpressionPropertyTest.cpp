// Random expressions built with +, -, *, +=, -= and handle copies over
// variables, subproblems, vertices and edges, checked against a reference
// linear function after every step, then compared into constraints:
//  - every operand an operator consumes is invalid afterwards, every other
//    expression still has exactly its reference value (shared records never
//    leak changes);
//  - a constraint's terms minus its rhs equal left minus right at a random
//    point, with one term per key in sorted order.
// Coefficients are dyadic and point values integers, so all sums are exact.

#include "model/Expression.hpp"

#include "support/LinearOracle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <variant>
#include <vector>

namespace tarvek {
namespace {

using test::LinearFunction;
using test::Point;

using Operand = std::variant<double, IVariable, ISubproblem, IVertex, IEdge, Expression>;

struct Entry {
    Operand value;
    LinearFunction reference;
};

const IGraph kGraph(GraphId{0}, {IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{0}}}, {}, {}, {},
                    IGraph::PathSense::NoneType, {}, {});

std::vector<Entry> initialPool() {
    std::vector<Entry> pool;
    for (std::uint32_t id = 0; id < 4; ++id) {
        const IVariable v(VariableId{id}, 0, 0, 1, IVariable::Domain::Continuous, false);
        pool.push_back({v, LinearFunction::term(v)});
    }
    for (std::uint32_t id = 0; id < 3; ++id) {
        const ISubproblem s(SubproblemId{id}, &kGraph, VertexId{0}, VertexId{1}, 1, 0, 1, IVariable::Domain::Binary,
                            {}, {});
        pool.push_back({s, LinearFunction::term(s)});
    }
    for (std::uint32_t graph = 0; graph < 3; ++graph) {
        for (std::uint32_t id = 0; id < 3; ++id) {
            const IVertex v{VertexId{id}, GraphId{graph}};
            pool.push_back({v, LinearFunction::term(v)});
            const IEdge e{EdgeId{id}, VertexId{id}, VertexId{(id + 1) % 3}, GraphId{graph}};
            pool.push_back({e, LinearFunction::term(e)});
        }
    }
    pool.push_back({Expression(), LinearFunction::number(0.0)});
    pool.push_back({Expression(2.0), LinearFunction::number(2.0)});
    return pool;
}

LinearFunction referenceOf(const Operand& operand, const LinearFunction& poolReference) {
    if (const double* number = std::get_if<double>(&operand)) return LinearFunction::number(*number);
    return poolReference;
}

bool isExpression(const Operand& operand) { return std::holds_alternative<Expression>(operand); }
bool isNumber(const Operand& operand) { return std::holds_alternative<double>(operand); }

enum class Op { Plus, Minus, Times, PlusAssign, MinusAssign, Copy };

class Builder {
public:
    explicit Builder(std::uint64_t seed) : random_(seed), pool_(initialPool()) {}

    // One random operation on the pool; checks the operands it leaves.
    void step() {
        const Op op = static_cast<Op>(uniform(0, 5));
        const std::size_t i = uniform(0, pool_.size() - 1);
        const std::size_t j = uniform(0, pool_.size() - 1);
        switch (op) {
            case Op::Copy:
                if (isExpression(pool_[i].value)) pool_.push_back(pool_[i]);
                return;
            case Op::PlusAssign:
            case Op::MinusAssign: {
                if (!isExpression(pool_[i].value) || !isExpression(pool_[j].value)) return;
                const double factor = op == Op::PlusAssign ? 1.0 : -1.0;
                const LinearFunction right = pool_[j].reference;
                Expression& target = std::get<Expression>(pool_[i].value);
                const Expression& source = std::get<Expression>(pool_[j].value);
                if (factor > 0) target += source;
                else target -= source;
                pool_[i].reference.add(right, factor);
                return;
            }
            default:
                binary(op, i, j);
        }
    }

    // Every expression in the pool is valid and has its reference value.
    void checkPool() const {
        for (const Entry& entry : pool_) {
            if (!isExpression(entry.value)) continue;
            const Expression& e = std::get<Expression>(entry.value);
            ASSERT_TRUE(e.isValid());
            EXPECT_EQ(test::linearFunctionOf(e).withoutZeros(), entry.reference.withoutZeros());
        }
    }

    // A random comparison of two operands, checked against the references.
    void compare(Point& point) {
        const std::size_t i = uniform(0, pool_.size() - 1);
        const std::size_t j = uniform(0, pool_.size() - 1);
        Operand leftHolder, rightHolder;
        const bool numberLeft = coin();
        const bool numberRight = !numberLeft && coin();
        const bool leftDirect = pick(leftHolder, i, numberLeft, number());
        const Operand& left = leftDirect ? pool_[i].value : leftHolder;
        const Operand& right = pick(rightHolder, j, numberRight, number()) ? pool_[j].value : rightHolder;
        const LinearFunction leftRef = referenceOf(left, pool_[i].reference);
        const LinearFunction rightRef = referenceOf(right, pool_[j].reference);
        const double direct = point.value(leftRef) - point.value(rightRef);

        const int sense = static_cast<int>(uniform(0, 2));
        const IConstraint c = std::visit(
            [sense](const auto& l, const auto& r) -> IConstraint {
                if constexpr (std::is_same_v<decltype(l), const double&> && std::is_same_v<decltype(r), const double&>) {
                    throw std::logic_error("never two numbers");
                } else {
                    if (sense == 0) return l >= r;
                    if (sense == 1) return l <= r;
                    return l == r;
                }
            },
            left, right);
        EXPECT_EQ(static_cast<int>(c.sense), sense);
        EXPECT_EQ(c.id, kUnassignedConstraintId);
        EXPECT_FALSE(c.lazy);
        EXPECT_EQ(point.value(c), direct);
        LinearFunction expected = leftRef;
        expected.add(rightRef, -1.0);
        EXPECT_EQ(test::linearFunctionOf(c).withoutZeros(), expected.withoutZeros());
        checkCanonical(c);

        // The left expression is consumed, a right one only read.
        if (isExpression(left)) {
            EXPECT_FALSE(std::get<Expression>(left).isValid());
            if (leftDirect) pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

private:
    std::size_t uniform(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool coin() { return uniform(0, 3) == 0; }
    double number() { return static_cast<double>(static_cast<int>(uniform(0, 6)) - 3); }
    double factor() {
        static constexpr double kFactors[] = {-2.0, -1.0, 0.0, 0.5, 2.0, 3.0};
        return kFactors[uniform(0, 5)];
    }

    // Fills `holder` with a fresh number or a copy of pool entry `index`, or
    // returns true: use the pool entry itself. Working on a copy leaves the
    // pool's handle as a sharer of the record whose value must not change.
    bool pick(Operand& holder, std::size_t index, bool useNumber, double n) {
        if (useNumber) holder = n;
        else if (coin()) holder = pool_[index].value;
        else return true;
        return false;
    }

    void binary(Op op, std::size_t i, std::size_t j) {
        // A fresh number on one side now and then; never numbers on both sides.
        const bool numberLeft = coin();
        const bool numberRight = !numberLeft && (op == Op::Times || coin());
        const double n = op == Op::Times ? factor() : number();
        Operand leftHolder, rightHolder;
        const bool leftDirect = pick(leftHolder, i, numberLeft, n);
        const bool rightDirect = pick(rightHolder, j, numberRight, n);
        const Operand& left = leftDirect ? pool_[i].value : leftHolder;
        const Operand& right = rightDirect ? pool_[j].value : rightHolder;
        const LinearFunction leftRef = referenceOf(left, pool_[i].reference);
        const LinearFunction rightRef = referenceOf(right, pool_[j].reference);

        std::optional<Expression> result = std::visit(
            [op](const auto& l, const auto& r) -> std::optional<Expression> {
                if constexpr (std::is_same_v<decltype(l), const double&> && std::is_same_v<decltype(r), const double&>) {
                    return std::nullopt;
                } else {
                    if (op == Op::Plus) return l + r;
                    if (op == Op::Minus) return l - r;
                    if constexpr (requires { l * r; }) return l * r;
                    else return std::nullopt;
                }
            },
            left, right);
        if (!result) return;

        LinearFunction reference = leftRef;
        if (op == Op::Times) reference = isNumber(left) ? LinearFunction(rightRef).scale(n) : reference.scale(n);
        else reference.add(rightRef, op == Op::Plus ? 1.0 : -1.0);

        // Which operand the operator consumes: the left expression when the
        // right side is an expression or a number; a right expression when
        // the left side is a number, or a term being subtracted from.
        const bool leftConsumed = isExpression(left) && (isExpression(right) || isNumber(right));
        const bool rightConsumed = !leftConsumed && isExpression(right) && (isNumber(left) || op == Op::Minus);
        if (leftConsumed) {
            EXPECT_FALSE(std::get<Expression>(left).isValid());
        }
        if (rightConsumed) {
            EXPECT_FALSE(std::get<Expression>(right).isValid());
        }
        std::optional<std::size_t> erase;
        if (leftConsumed && leftDirect) {
            erase = i;
        } else if (rightConsumed && rightDirect) {
            erase = j;
        }

        pool_.push_back({std::move(*result), reference});
        if (erase) pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(*erase));
    }

    static void checkCanonical(const IConstraint& c) {
        for (std::size_t k = 1; k < c.masterExpr.size(); ++k) EXPECT_LT(c.masterExpr[k - 1].id, c.masterExpr[k].id);
        for (std::size_t k = 1; k < c.subproblemExpr.size(); ++k)
            EXPECT_LT(c.subproblemExpr[k - 1].id, c.subproblemExpr[k].id);
        for (const auto& [graph, expr] : c.graphExprs) {
            EXPECT_FALSE(expr.vertexTerms.empty() && expr.edgeTerms.empty());
            for (const auto& t : expr.vertexTerms) EXPECT_EQ(t.id.graphId, graph);
            for (const auto& t : expr.edgeTerms) EXPECT_EQ(t.id.graphId, graph);
            for (std::size_t k = 1; k < expr.vertexTerms.size(); ++k)
                EXPECT_LT(expr.vertexTerms[k - 1].id.id, expr.vertexTerms[k].id.id);
            for (std::size_t k = 1; k < expr.edgeTerms.size(); ++k)
                EXPECT_LT(expr.edgeTerms[k - 1].id.id, expr.edgeTerms[k].id.id);
        }
    }

    std::mt19937_64 random_;
    std::vector<Entry> pool_;
};

TEST(ExpressionProperty, ConstraintsMatchDirectEvaluationAndSharersKeepTheirValues) {
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        Builder builder(seed);
        for (int s = 0; s < 40; ++s) {
            builder.step();
            builder.checkPool();
            if (::testing::Test::HasFailure()) return;
        }
        Point point(seed);
        for (int c = 0; c < 8; ++c) {
            builder.compare(point);
            builder.checkPool();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace tarvek
