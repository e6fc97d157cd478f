/*
 * Implements expressions as handles on shared term records, and turns them into constraints. A
 * handle stores a record pointer and four view lengths, and both must be kept in step. Every
 * change first obtains a writable record from forAppend or forUpdate, which decide whether the
 * record can be changed in place or must be copied; a change of length is then followed by
 * syncView. Making a constraint from two sides subtracts them, sorts and sums the result, and
 * groups its graph terms. The record and the lengths are mutable, so much of this works through
 * const references.
 */
#include "model/Expression.hpp"

#include "model/ExpressionAccess.hpp"

#include <algorithm>
#include <compare>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace tarvek {

using detail::ExpressionAccess;

// --- Expression::Data ---

Expression::Data::Data(double constant) : constant(constant) {}
// These constructors leave modelId at kNoModelId; the Expression constructors for single elements
// set it afterwards.
Expression::Data::Data(std::vector<ITerm<VariableId>> terms) : masterExpr(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<SubproblemId>> terms) : subproblemExpr(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<IVertex>> terms) : vertexTerms(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<IEdge>> terms) : edgeTerms(std::move(terms)) {}
Expression::Data::Data(std::vector<ITerm<VariableId>> masterExpr, std::vector<ITerm<SubproblemId>> subproblemExpr,
                       std::vector<ITerm<IVertex>> vertexTerms, std::vector<ITerm<IEdge>> edgeTerms,
                       double constant)
    : masterExpr(std::move(masterExpr)),
      subproblemExpr(std::move(subproblemExpr)),
      vertexTerms(std::move(vertexTerms)),
      edgeTerms(std::move(edgeTerms)),
      constant(constant) {}

// --- Expression ---

Expression::Expression(std::shared_ptr<Data> data) noexcept : data_(std::move(data)) {
    // Without this the lengths would stay 0 and the handle would see none of its record's terms.
    // The constructors below delegate to this one.
    ExpressionAccess::syncView(*this);
}

Expression::Expression() : Expression(std::make_shared<Data>()) {}
Expression::Expression(double constant) : Expression(std::make_shared<Data>(constant)) {}
Expression::Expression(const IVariable& variable)
    : Expression(std::make_shared<Data>(std::vector<ITerm<VariableId>>{{1.0, variable.id}})) {
    // Written directly, without forUpdate, because the new record has no other handle yet.
    data_->modelId = variable.modelId;
}
Expression::Expression(const ISubproblem& subproblem)
    : Expression(std::make_shared<Data>(std::vector<ITerm<SubproblemId>>{{1.0, subproblem.id}})) {
    // A subproblem without a graph belongs to no model, so its term can join any record.
    data_->modelId = subproblem.graph != nullptr ? subproblem.graph->modelId : kNoModelId;
}
Expression::Expression(const IVertex& vertex)
    : Expression(std::make_shared<Data>(std::vector<ITerm<IVertex>>{{1.0, vertex}})) {
    data_->modelId = vertex.modelId;
}
Expression::Expression(const IEdge& edge) : Expression(std::make_shared<Data>(std::vector<ITerm<IEdge>>{{1.0, edge}})) {
    data_->modelId = edge.modelId;
}
Expression::Expression(std::vector<ITerm<VariableId>> masterExpr, std::vector<ITerm<SubproblemId>> subproblemExpr,
                       std::vector<ITerm<IVertex>> vertexTerms, std::vector<ITerm<IEdge>> edgeTerms,
                       double constant)
    : Expression(std::make_shared<Data>(std::move(masterExpr), std::move(subproblemExpr), std::move(vertexTerms),
                                        std::move(edgeTerms), constant)) {}

namespace {

// The part of `data` that a handle with view `sizes` sees, as a new record.
Expression::Data copyView(const Expression::Data& data, const ExpressionAccess::Sizes& sizes) {
    // count must not exceed the number of terms; a view is never longer than its record.
    auto prefix = [](const auto& terms, std::size_t count) {
        return std::vector(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(count));
    };
    // The constant has no counterpart in the view: all handles on a record share it, so it is
    // copied whole.
    Expression::Data copy(prefix(data.masterExpr, sizes[0]), prefix(data.subproblemExpr, sizes[1]),
                          prefix(data.vertexTerms, sizes[2]), prefix(data.edgeTerms, sizes[3]), data.constant);
    // A record has a model only while every handle on it sees a term of that model (a record
    // gains its model only when unshared), so the prefix keeps it.
    copy.modelId = data.modelId;
    return copy;
}

ExpressionAccess::Sizes sizesOf(const Expression::Data& data) noexcept {
    return {data.masterExpr.size(), data.subproblemExpr.size(), data.vertexTerms.size(), data.edgeTerms.size()};
}

// Removes terms past the view, left by a handle that no longer refers to the record. Call it only
// when the record has a single handle, since others might still see those terms.
void cutToView(Expression::Data& data, const ExpressionAccess::Sizes& sizes) {
    data.masterExpr.resize(sizes[0]);
    data.subproblemExpr.resize(sizes[1]);
    data.vertexTerms.resize(sizes[2]);
    data.edgeTerms.resize(sizes[3]);
}

}  // namespace

Expression Expression::clone() const {
    if (!isValid()) throw std::domain_error("Cannot clone invalid Expression");
    return ExpressionAccess::make(copyView(*data_, sizes_));
}

std::span<const ITerm<VariableId>> Expression::masterExpr() const { return ExpressionAccess::terms<VariableId>(*this); }
std::span<const ITerm<SubproblemId>> Expression::subproblemExpr() const {
    return ExpressionAccess::terms<SubproblemId>(*this);
}
std::span<const ITerm<IVertex>> Expression::vertexTerms() const { return ExpressionAccess::terms<IVertex>(*this); }
std::span<const ITerm<IEdge>> Expression::edgeTerms() const { return ExpressionAccess::terms<IEdge>(*this); }
double Expression::constant() const { return ExpressionAccess::read(*this).constant; }
ModelId Expression::modelId() const { return ExpressionAccess::read(*this).modelId; }

bool Expression::sharesRecordWith(const Expression& other) const noexcept {
    return data_ != nullptr && data_ == other.data_;
}

Expression& Expression::operator+=(const Expression& other) {
    ExpressionAccess::appendScaled(*this, other, 1.0);
    return *this;
}
// A temporary on the right is read like any other operand; its record is not taken over.
Expression& Expression::operator+=(Expression&& other) { return *this += static_cast<const Expression&>(other); }
Expression& Expression::operator-=(const Expression& other) {
    ExpressionAccess::appendScaled(*this, other, -1.0);
    return *this;
}
Expression& Expression::operator-=(Expression&& other) { return *this -= static_cast<const Expression&>(other); }

Expression moveData(const Expression& expression) noexcept {
    // The copy shares the record before the argument lets go of it, so the record stays alive and
    // no term is copied.
    Expression result = expression;
    ExpressionAccess::release(expression);
    return result;
}

// --- Record operations ---

namespace detail {

Expression ExpressionAccess::make(Data data) { return Expression(std::make_shared<Data>(std::move(data))); }

// The common validity check: the accessors and the functions that hand out a writable record go
// through it, so an invalid expression throws before its null pointer is used.
const ExpressionAccess::Data& ExpressionAccess::read(const Expression& expression) {
    if (!expression.data_) throw std::domain_error("Cannot use invalid Expression");
    return *expression.data_;
}

void ExpressionAccess::release(const Expression& expression) noexcept {
    expression.data_.reset();
    expression.sizes_ = {};
}

// Returns a record to whose end terms may be added. The caller must not alter existing terms or
// the constant through it, as other handles may see them, and must call syncView afterwards, or
// the new terms stay outside the handle's view.
ExpressionAccess::Data& ExpressionAccess::forAppend(const Expression& expression) {
    read(expression);
    Data& data = *expression.data_;
    if (expression.data_.use_count() == 1) {
        // Example: e has 2 terms and f = e + x put a third into the shared record. Once f is gone,
        // e is the only handle but the record still holds 3 terms. Without the cut, the next term
        // appended through e would follow x, and syncView would make x part of e.
        cutToView(data, expression.sizes_);
        return data;
    }
    // Other handles see prefixes of the record; terms added past its end stay
    // invisible to them.
    if (sizesOf(data) == expression.sizes_) return data;
    // The view ends before the record does, so appended terms would land behind another handle's
    // terms, and a prefix cannot skip those. The old record stays alive through its other handles
    // while it is copied.
    expression.data_ = std::make_shared<Data>(copyView(data, expression.sizes_));
    return *expression.data_;
}

// Stricter than forAppend: any sharing forces a copy, because changed coefficients, order or
// constant would show in the other handles. On return the record's lengths equal the view, so
// syncView is needed only if the caller changes them.
ExpressionAccess::Data& ExpressionAccess::forUpdate(const Expression& expression) {
    read(expression);
    Data& data = *expression.data_;
    if (expression.data_.use_count() == 1) {
        cutToView(data, expression.sizes_);
        return data;
    }
    expression.data_ = std::make_shared<Data>(copyView(data, expression.sizes_));
    return *expression.data_;
}

void ExpressionAccess::syncView(const Expression& expression) noexcept {
    expression.sizes_ = expression.data_ ? sizesOf(*expression.data_) : Sizes{};
}

void ExpressionAccess::scale(const Expression& expression, double factor) {
    Data& data = forUpdate(expression);
    auto scaleAll = [factor](auto& terms) {
        for (auto& term : terms) term.coefficient *= factor;
    };
    scaleAll(data.masterExpr);
    scaleAll(data.subproblemExpr);
    scaleAll(data.vertexTerms);
    scaleAll(data.edgeTerms);
    data.constant *= factor;
}

// Needs forUpdate even though no term changes, because the constant is shared by all handles on
// the record.
void ExpressionAccess::addToConstant(const Expression& expression, double number) {
    forUpdate(expression).constant += number;
}

// kNoModelId is neutral: joined with model 5 it gives 5 from either side, while 5 and 7 throw.
ModelId ExpressionAccess::joinModels(ModelId a, ModelId b) {
    if (a == kNoModelId) return b;
    if (b != kNoModelId && b != a) throw std::domain_error("Expression: terms of two different models");
    return a;
}

void ExpressionAccess::appendScaled(const Expression& target, const Expression& source, double factor) {
    // Both validity checks and the model check run before anything is modified, so a throw from
    // them leaves both operands as they were.
    const ModelId current = read(target).modelId;
    const ModelId joined = joinModels(current, read(source).modelId);
    // Keeps the source's record alive and its view fixed while the target
    // changes: the two may be one handle, or share one record.
    const std::shared_ptr<Data> sourceRecord = source.data_;
    // The extra owner above also raises the use count. When target and source share a record,
    // forUpdate therefore copies it, and the source terms read below stay unchanged.
    const Sizes sourceSizes = source.sizes_;
    const double sourceConstant = sourceRecord->constant;

    // A record that gains a model is changed where other handles could see it: copy on write.
    Data& data = sourceConstant != 0.0 || joined != current ? forUpdate(target) : forAppend(target);
    // On the forAppend path joined equals current, so this writes the value the shared record
    // already has.
    data.modelId = joined;
    auto appendCopies = [factor](auto& into, const auto& from, std::size_t count) {
        // Reserve first, then index: `from` may be `into` itself, whose first
        // `count` terms stay in place while copies go to its end.
        into.reserve(into.size() + count);
        // The bound is the length saved earlier, not from.size(), which grows when both are the
        // same vector. Appending an expression of terms a, b to itself gives a, b, a * factor, b *
        // factor.
        for (std::size_t i = 0; i < count; ++i) {
            auto term = from[i];
            term.coefficient *= factor;
            into.push_back(term);
        }
    };
    appendCopies(data.masterExpr, sourceRecord->masterExpr, sourceSizes[0]);
    appendCopies(data.subproblemExpr, sourceRecord->subproblemExpr, sourceSizes[1]);
    appendCopies(data.vertexTerms, sourceRecord->vertexTerms, sourceSizes[2]);
    appendCopies(data.edgeTerms, sourceRecord->edgeTerms, sourceSizes[3]);
    data.constant += factor * sourceConstant;
    syncView(target);
}

}  // namespace detail

// --- Constraints from expressions ---

namespace {

// Sorts by key and merges equal keys in place. For ids 2, 1, 2 with coefficients 1, 3, -1, sorting
// gives (1, 3), (2, -1), (2, 1) and merging gives (1, 3), (2, 0). Ordering ties by coefficient
// makes the rounding of each sum independent of the input order.
template <class Id>
void sortAndSum(std::vector<ITerm<Id>>& terms, auto key) {
    // Also protects the empty case: the resize at the end keeps at least one term and would create
    // one from nothing.
    if (terms.size() < 2) return;
    // Coefficients in IEEE total order: NaN must not break the sort.
    std::sort(terms.begin(), terms.end(), [&key](const ITerm<Id>& a, const ITerm<Id>& b) {
        const auto ka = key(a);
        const auto kb = key(b);
        if (ka != kb) return ka < kb;
        return std::strong_order(a.coefficient, b.coefficient) < 0;
    });
    // out is the last merged term and stays below i, so writing to ++out does not overwrite a term
    // still to be read.
    std::size_t out = 0;
    for (std::size_t i = 1; i < terms.size(); ++i) {
        if (key(terms[i]) == key(terms[out])) terms[out].coefficient += terms[i].coefficient;
        else terms[++out] = terms[i];
    }
    terms.resize(out + 1);
}

// createGraphExprs uses kNoGraphId to mark an exhausted sequence, so no real term may carry it.
// Reading the terms also rejects an invalid expression.
void checkGraphIds(const Expression& expression) {
    for (const auto& term : expression.vertexTerms())
        if (term.id.graphId == kNoGraphId) throw std::domain_error("vertex term has no graph (GraphId 4294967295)");
    for (const auto& term : expression.edgeTerms())
        if (term.id.graphId == kNoGraphId) throw std::domain_error("edge term has no graph (GraphId 4294967295)");
}

}  // namespace

void sanitize(const Expression& expression) {
    Expression::Data& data = ExpressionAccess::forUpdate(expression);
    sortAndSum(data.masterExpr, [](const auto& term) { return term.id.value; });
    sortAndSum(data.subproblemExpr, [](const auto& term) { return term.id.value; });
    sortAndSum(data.vertexTerms, [](const auto& term) { return std::pair(term.id.graphId.value, term.id.id.value); });
    sortAndSum(data.edgeTerms, [](const auto& term) { return std::pair(term.id.graphId.value, term.id.id.value); });
    // Merging may have shortened the sequences; with the old lengths the view would reach past
    // their ends.
    ExpressionAccess::syncView(expression);
}

// Walks both sequences together, taking the smallest graph id at either front. Vertex terms of
// graphs 0, 0, 2 and edge terms of graphs 1, 2 give three entries: 0 with two vertices, 1 with one
// edge, 2 with one of each. Both must be sorted by graph: a graph met again in a later run would
// lose those terms, since emplace keeps the existing entry.
std::unordered_map<GraphId, LinearGraphExpr> createGraphExprs(const Expression& expression) {
    checkGraphIds(expression);
    const auto vertexTerms = expression.vertexTerms();
    const auto edgeTerms = expression.edgeTerms();
    std::unordered_map<GraphId, LinearGraphExpr> graphExprs;
    std::size_t v = 0;
    std::size_t e = 0;
    while (v < vertexTerms.size() || e < edgeTerms.size()) {
        // kNoGraphId is the largest id, so a finished sequence loses the comparison and the other
        // one decides.
        const GraphId graph = std::min(v < vertexTerms.size() ? vertexTerms[v].id.graphId : kNoGraphId,
                                       e < edgeTerms.size() ? edgeTerms[e].id.graphId : kNoGraphId);
        LinearGraphExpr expr;
        const std::size_t vertexBegin = v;
        while (v < vertexTerms.size() && vertexTerms[v].id.graphId == graph) ++v;
        expr.vertexTerms.assign(vertexTerms.begin() + vertexBegin, vertexTerms.begin() + v);
        const std::size_t edgeBegin = e;
        while (e < edgeTerms.size() && edgeTerms[e].id.graphId == graph) ++e;
        expr.edgeTerms.assign(edgeTerms.begin() + edgeBegin, edgeTerms.begin() + e);
        graphExprs.emplace(graph, std::move(expr));
    }
    return graphExprs;
}

IConstraint createConstraint(const Expression& left, const Expression& right, IConstraint::Sense sense) {
    // Everything that can fail is checked before the left side is consumed.
    checkGraphIds(left);
    checkGraphIds(right);
    const Expression difference = left - right;
    sanitize(difference);
    // After sanitize, difference is the only handle on its record, so this call copies nothing and
    // the terms can be moved out without affecting another expression.
    Expression::Data& data = ExpressionAccess::forUpdate(difference);
    // 2x + 5 <= 3y + 1 becomes 2x - 3y + 4 <= 0, hence a right-hand side of -4.
    const double rhs = -data.constant;
    auto graphExprs = createGraphExprs(difference);
    // Once terms are moved out, the view lengths of difference no longer fit its record, so its
    // term accessors must not be used after this point; modelId is unaffected.
    IConstraint constraint(kUnassignedConstraintId, std::move(data.masterExpr), std::move(data.subproblemExpr),
                           std::move(graphExprs), sense, rhs, false);
    constraint.modelId = data.modelId;
    return constraint;
}

IConstraint createConstraintInOrder(const Expression& terms, IConstraint::Sense sense, double rhs) {
    checkGraphIds(terms);
    std::unordered_map<GraphId, LinearGraphExpr> graphExprs;
    // Grouping through the map needs no sorted input: vertex terms of graphs 1, 0, 1 give graph 1
    // its two terms in their original order.
    for (const auto& term : terms.vertexTerms()) graphExprs[term.id.graphId].vertexTerms.push_back(term);
    for (const auto& term : terms.edgeTerms()) graphExprs[term.id.graphId].edgeTerms.push_back(term);
    const auto masterExpr = terms.masterExpr();
    const auto subproblemExpr = terms.subproblemExpr();
    // The terms are copied because the expression stays in use. Its constant moves to the right: x
    // + 2 <= 5 is stored with right-hand side 3.
    IConstraint constraint(kUnassignedConstraintId, std::vector(masterExpr.begin(), masterExpr.end()),
                           std::vector(subproblemExpr.begin(), subproblemExpr.end()), std::move(graphExprs), sense,
                           rhs - terms.constant(), false);
    constraint.modelId = terms.modelId();
    return constraint;
}

}  // namespace tarvek
