// The arithmetic and comparison operators of the expression algebra. Each
// operator is a one-line forward to one of a few generic rules below, stamped
// out for every pair of operand classes by the macros at the end.

#include "model/Expression.hpp"

#include "model/ExpressionAccess.hpp"

#include <concepts>
#include <utility>

namespace tarvek {

namespace {

using detail::ExpressionAccess;
using Data = Expression::Data;
using Sense = IConstraint::Sense;

template <class T>
concept TermOperand = std::same_as<T, IVariable> || std::same_as<T, ISubproblem> || std::same_as<T, IVertex> ||
                      std::same_as<T, IEdge>;

ITerm<VariableId> termOf(const IVariable& variable, double coefficient) { return {coefficient, variable.id}; }
ITerm<SubproblemId> termOf(const ISubproblem& subproblem, double coefficient) { return {coefficient, subproblem.id}; }
ITerm<IVertex> termOf(const IVertex& vertex, double coefficient) { return {coefficient, vertex}; }
ITerm<IEdge> termOf(const IEdge& edge, double coefficient) { return {coefficient, edge}; }

ModelId modelOf(const IVariable& variable) { return variable.modelId; }
ModelId modelOf(const ISubproblem& subproblem) {
    return subproblem.graph != nullptr ? subproblem.graph->modelId : kNoModelId;
}
ModelId modelOf(const IVertex& vertex) { return vertex.modelId; }
ModelId modelOf(const IEdge& edge) { return edge.modelId; }

template <class Id>
void put(Data& data, ITerm<Id> term) {
    detail::sequence<Id>(data).push_back(term);
}

// A new expression: one term and a constant.
template <TermOperand T>
Expression single(const T& term, double coefficient, double constant) {
    Data data(constant);
    put(data, termOf(term, coefficient));
    data.modelId = modelOf(term);
    return ExpressionAccess::make(std::move(data));
}

// term + term, term - term: the left term first when both are of one kind.
template <TermOperand L, TermOperand R>
Expression pair(const L& left, const R& right, double rightCoefficient) {
    Data data;
    data.modelId = ExpressionAccess::joinModels(modelOf(left), modelOf(right));
    put(data, termOf(left, 1.0));
    put(data, termOf(right, rightCoefficient));
    return ExpressionAccess::make(std::move(data));
}

// expression + term, expression - term, term + expression: a second handle on
// the expression's record with the term appended; the expression keeps
// its view.
template <TermOperand T>
Expression appended(const Expression& expression, const T& term, double coefficient) {
    ExpressionAccess::read(expression);
    Expression result = expression;
    ExpressionAccess::append(result, termOf(term, coefficient), modelOf(term));
    return result;
}

// The result takes the expression's record; the expression is left invalid.
Expression takeOver(const Expression& expression) {
    ExpressionAccess::read(expression);
    return moveData(expression);
}

// left + factor * right for two expressions; the left one is consumed.
Expression combine(const Expression& left, const Expression& right, double factor) {
    // Before the left side is consumed: the models must agree.
    ExpressionAccess::joinModels(ExpressionAccess::read(left).modelId, ExpressionAccess::read(right).modelId);
    // A handle of its own on the right side: left and right may be one handle.
    const Expression rightSide = right;
    Expression result = moveData(left);
    ExpressionAccess::appendScaled(result, rightSide, factor);
    return result;
}

template <class L, class R>
Expression plus(const L& left, const R& right) {
    if constexpr (TermOperand<L> && TermOperand<R>) return pair(left, right, 1.0);
    else if constexpr (TermOperand<R>) return appended(left, right, 1.0);
    else if constexpr (TermOperand<L>) return appended(right, left, 1.0);
    else return combine(left, right, 1.0);
}

template <class L, class R>
Expression minus(const L& left, const R& right) {
    if constexpr (TermOperand<L> && TermOperand<R>) return pair(left, right, -1.0);
    else if constexpr (TermOperand<R>) return appended(left, right, -1.0);
    else if constexpr (TermOperand<L>) {
        // (expression * -1) + term; the models are checked before the expression is consumed.
        ExpressionAccess::joinModels(ExpressionAccess::read(right).modelId, modelOf(left));
        Expression result = takeOver(right);
        ExpressionAccess::scale(result, -1.0);
        ExpressionAccess::append(result, termOf(left, 1.0), modelOf(left));
        return result;
    } else return combine(left, right, -1.0);
}

template <TermOperand T>
Expression plusNumber(const T& term, double number) {
    return single(term, 1.0, number);
}
Expression plusNumber(const Expression& expression, double number) {
    Expression result = takeOver(expression);
    ExpressionAccess::addToConstant(result, number);
    return result;
}

template <TermOperand T>
Expression times(const T& term, double number) {
    return single(term, number, 0.0);
}
Expression times(const Expression& expression, double number) {
    Expression result = takeOver(expression);
    ExpressionAccess::scale(result, number);
    return result;
}

// number - operand, computed as (operand * -1) + number.
template <TermOperand T>
Expression numberMinus(double number, const T& term) {
    return single(term, -1.0, 0.0 + number);
}
Expression numberMinus(double number, const Expression& expression) {
    Expression result = times(expression, -1.0);
    ExpressionAccess::addToConstant(result, number);
    return result;
}

const Expression& asExpression(const Expression& expression) { return expression; }
Expression asExpression(double number) { return Expression(number); }
template <TermOperand T>
Expression asExpression(const T& term) {
    return Expression(term);
}

// Every comparison: left side and right side as expressions, never exchanged.
template <class L, class R>
IConstraint compare(const L& left, const R& right, Sense sense) {
    return createConstraint(asExpression(left), asExpression(right), sense);
}

}  // namespace

#define TARVEK_DEFINE_BINARY(L, R)                                                                         \
    Expression L::operator+(const R& right) const { return plus(*this, right); }                          \
    Expression L::operator-(const R& right) const { return minus(*this, right); }                         \
    IConstraint L::operator<=(const R& right) const { return compare(*this, right, Sense::LessEqual); }   \
    IConstraint L::operator>=(const R& right) const { return compare(*this, right, Sense::GreaterEqual); } \
    IConstraint L::operator==(const R& right) const { return compare(*this, right, Sense::Equal); }

#define TARVEK_DEFINE_OPERAND(L)                                                                            \
    Expression L::operator+(double number) const { return plusNumber(*this, number); }                     \
    Expression L::operator-(double number) const { return plusNumber(*this, -number); }                    \
    Expression L::operator*(double number) const { return times(*this, number); }                         \
    IConstraint L::operator<=(double number) const { return compare(*this, number, Sense::LessEqual); }   \
    IConstraint L::operator>=(double number) const { return compare(*this, number, Sense::GreaterEqual); } \
    IConstraint L::operator==(double number) const { return compare(*this, number, Sense::Equal); }       \
    TARVEK_DEFINE_BINARY(L, IVariable)                                                                      \
    TARVEK_DEFINE_BINARY(L, ISubproblem)                                                                    \
    TARVEK_DEFINE_BINARY(L, IVertex)                                                                        \
    TARVEK_DEFINE_BINARY(L, IEdge)                                                                          \
    TARVEK_DEFINE_BINARY(L, Expression)                                                                     \
    Expression operator+(double number, const L& right) { return plusNumber(right, number); }              \
    Expression operator-(double number, const L& right) { return numberMinus(number, right); }             \
    Expression operator*(double number, const L& right) { return times(right, number); }                  \
    IConstraint operator<=(double number, const L& right) { return compare(number, right, Sense::LessEqual); } \
    IConstraint operator>=(double number, const L& right) {                                                 \
        return compare(number, right, Sense::GreaterEqual);                                                 \
    }                                                                                                       \
    IConstraint operator==(double number, const L& right) { return compare(number, right, Sense::Equal); }

TARVEK_DEFINE_OPERAND(IVariable)
TARVEK_DEFINE_OPERAND(ISubproblem)
TARVEK_DEFINE_OPERAND(IVertex)
TARVEK_DEFINE_OPERAND(IEdge)
TARVEK_DEFINE_OPERAND(Expression)

#undef TARVEK_DEFINE_OPERAND
#undef TARVEK_DEFINE_BINARY

}  // namespace tarvek
