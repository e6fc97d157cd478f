#pragma once

// Linear expressions over variables, subproblems, graph vertices and graph
// edges, plus a constant, and the constraints made by comparing two of them.
//
// An Expression is a handle on a record (Expression::Data) held through shared
// ownership, so that the operators can pass a record on to their result
// without copying terms:
//  - expression + term, expression - term and term + expression append the
//    term to the expression's record and return a second handle on it; the
//    operand stays valid;
//  - every other operator with an expression operand (the left one when both
//    are expressions) hands that operand's record to its result and leaves
//    the operand invalid (isValid() false); an expression on the right of a
//    binary operator or a comparison is only read;
//  - a comparison consumes an expression on its left.
//
// Value safety: each handle sees the prefix of the record's four sequences
// that existed when it got the record, and a record that another handle
// still refers to is copied before any change that handle could see (copy on
// write). So appending through one handle never shows up in another, and no
// operation ever changes what a still-valid expression means: after
// `f = e + x`, e is unchanged; after `c = (e + z <= 1)`, e is unchanged.
// Appending one term after another to one handle stays amortised constant
// time, because a handle whose view ends at the record's end appends in
// place.
//
// Nothing is sorted, merged or dropped before a constraint is made; then
// createConstraint sorts the terms, sums equal ids and groups the vertex and
// edge terms by graph.
//
// Models: a record remembers the model whose elements its terms are (the
// ModelId of IVariable, IVertex, IEdge, and of a subproblem's graph), and
// every operator that would put elements of two different models into one
// record throws std::domain_error "Expression: terms of two different
// models", before either operand changes. Terms of elements built by hand
// (kNoModelId), and terms given by id, join any record.
//
// Operations other than clone, moveData, copy, assignment and destruction on
// an invalid expression throw std::domain_error "Cannot use invalid
// Expression". Expressions have no lock: build and read them on one thread.

#include "model/ITerm.hpp"
#include "model/Ids.hpp"
#include "model/ModelObjects.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace tarvek {

namespace detail {
struct ExpressionAccess;
}

class Expression {
public:
    // The record an expression refers to. No order and no uniqueness: terms
    // stay in the order they were put in, ids may repeat, zero coefficients
    // stay.
    struct Data {
        std::vector<ITerm<VariableId>> masterExpr;
        std::vector<ITerm<SubproblemId>> subproblemExpr;
        std::vector<ITerm<IVertex>> vertexTerms;
        std::vector<ITerm<IEdge>> edgeTerms;
        double constant = 0.0;
        // The model of the elements among the terms; kNoModelId while there is none.
        ModelId modelId = kNoModelId;

        Data() = default;
        explicit Data(double constant);
        explicit Data(std::vector<ITerm<VariableId>> terms);
        explicit Data(std::vector<ITerm<SubproblemId>> terms);
        explicit Data(std::vector<ITerm<IVertex>> terms);
        explicit Data(std::vector<ITerm<IEdge>> terms);
        Data(std::vector<ITerm<VariableId>> masterExpr, std::vector<ITerm<SubproblemId>> subproblemExpr,
             std::vector<ITerm<IVertex>> vertexTerms, std::vector<ITerm<IEdge>> edgeTerms, double constant);
    };

    // Each constructor makes a new record held by this expression alone.
    Expression();
    explicit Expression(double constant);
    explicit Expression(const IVariable& variable);
    explicit Expression(const ISubproblem& subproblem);
    explicit Expression(const IVertex& vertex);
    explicit Expression(const IEdge& edge);
    // Takes the sequences over as they are (no sorting, merging or filtering).
    Expression(std::vector<ITerm<VariableId>> masterExpr, std::vector<ITerm<SubproblemId>> subproblemExpr,
               std::vector<ITerm<IVertex>> vertexTerms, std::vector<ITerm<IEdge>> edgeTerms, double constant);

    // A new expression with a record of its own holding copies of the terms
    // and the constant. std::domain_error "Cannot clone invalid Expression"
    // for an invalid expression.
    Expression clone() const;

    bool isValid() const noexcept { return data_ != nullptr; }

    // The terms, in order, and the constant; valid until the next operation
    // on an expression.
    std::span<const ITerm<VariableId>> masterExpr() const;
    std::span<const ITerm<SubproblemId>> subproblemExpr() const;
    std::span<const ITerm<IVertex>> vertexTerms() const;
    std::span<const ITerm<IEdge>> edgeTerms() const;
    double constant() const;
    // The model whose elements the terms are; kNoModelId when no term names an element of a
    // model.
    ModelId modelId() const;

    // Whether both expressions refer to one record (false when either holds
    // none).
    bool sharesRecordWith(const Expression& other) const noexcept;

    TARVEK_DETAIL_EXPRESSION_OPERATORS

    // a += b is a = a + b and a -= b is a = a - b: a stays valid, b is
    // unchanged. a keeps its record unless another handle refers to it.
    Expression& operator+=(const Expression& other);
    Expression& operator+=(Expression&& other);
    Expression& operator-=(const Expression& other);
    Expression& operator-=(Expression&& other);

private:
    friend struct detail::ExpressionAccess;

    explicit Expression(std::shared_ptr<Data> data) noexcept;

    // Mutable because handing a record on (moveData, consuming operators)
    // and sorting it (sanitize) work through read-only references.
    mutable std::shared_ptr<Data> data_;
    // Lengths of the four sequences this handle sees: masterExpr,
    // subproblemExpr, vertexTerms, edgeTerms.
    mutable std::array<std::size_t, 4> sizes_{};
};

// The result takes the argument's record (no copy) and the argument is left
// invalid; handles that shared the record go on sharing it with the result.
// An invalid argument gives an invalid result.
Expression moveData(const Expression& expression) noexcept;

// The constraint  left - right  <sense>  0, written as terms <sense> rhs:
// forms left - right (consuming left; right is only read), sorts and sums the
// terms (sanitize), moves the constant to the right-hand side and groups the
// vertex and edge terms by graph. The constraint has the unassigned id
// 0xffffffff and lazy false. Throws std::domain_error, before either side
// changes, for an invalid side ("Cannot use invalid Expression") and for a
// vertex or edge term whose GraphId is 0xffffffff ("vertex term has no graph
// (GraphId 4294967295)", "edge term has no graph (GraphId 4294967295)").
IConstraint createConstraint(const Expression& left, const Expression& right, IConstraint::Sense sense);

// The constraint  terms <sense> rhs - constant  with the terms in the order
// they were put in (not sorted, not summed: IModel sums repeated terms when it
// stores a constraint), the vertex and edge terms grouped by graph, and the
// expression's model. The expression is only read. Throws std::domain_error
// for an invalid expression and for a term without graph, as
// createConstraint does.
IConstraint createConstraintInOrder(const Expression& terms, IConstraint::Sense sense, double rhs);

// Sorts each sequence ascending by key (variable id; subproblem id; graph id
// then vertex id; graph id then edge id), ties by coefficient, and sums each
// run of equal keys into its first term. Zero sums stay. Works on the
// expression's record; a record other handles refer to is copied first.
void sanitize(const Expression& expression);

// Groups the sorted vertex and edge terms by graph: one entry per graph with
// at least one term. std::domain_error for a term whose GraphId is
// 0xffffffff (see createConstraint).
std::unordered_map<GraphId, LinearGraphExpr> createGraphExprs(const Expression& expression);

// Operators with a number on the left.
#define TARVEK_DETAIL_NUMBER_LEFT_OPERATORS(Right)             \
    Expression operator+(double number, const Right& right);  \
    Expression operator-(double number, const Right& right);  \
    Expression operator*(double number, const Right& right);  \
    IConstraint operator<=(double number, const Right& right); \
    IConstraint operator>=(double number, const Right& right); \
    IConstraint operator==(double number, const Right& right);
TARVEK_DETAIL_NUMBER_LEFT_OPERATORS(IVariable)
TARVEK_DETAIL_NUMBER_LEFT_OPERATORS(ISubproblem)
TARVEK_DETAIL_NUMBER_LEFT_OPERATORS(IVertex)
TARVEK_DETAIL_NUMBER_LEFT_OPERATORS(IEdge)
TARVEK_DETAIL_NUMBER_LEFT_OPERATORS(Expression)
#undef TARVEK_DETAIL_NUMBER_LEFT_OPERATORS

}  // namespace tarvek

#undef TARVEK_DETAIL_EXPRESSION_OPERATORS
#undef TARVEK_DETAIL_BINARY_OPERATORS
