#pragma once

// Internal to src/model: the record operations behind Expression's operators.
// Not part of the modelling API.

#include "model/Expression.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace tarvek::detail {

// Position of each term kind in Expression's per-handle view.
template <class Id>
inline constexpr std::size_t kSequenceIndex = 0;
template <>
inline constexpr std::size_t kSequenceIndex<SubproblemId> = 1;
template <>
inline constexpr std::size_t kSequenceIndex<IVertex> = 2;
template <>
inline constexpr std::size_t kSequenceIndex<IEdge> = 3;

template <class Id>
auto& sequence(Expression::Data& data) {
    if constexpr (std::is_same_v<Id, VariableId>) return data.masterExpr;
    else if constexpr (std::is_same_v<Id, SubproblemId>) return data.subproblemExpr;
    else if constexpr (std::is_same_v<Id, IVertex>) return data.vertexTerms;
    else return data.edgeTerms;
}

template <class Id>
const auto& sequence(const Expression::Data& data) {
    return sequence<Id>(const_cast<Expression::Data&>(data));
}

struct ExpressionAccess {
    using Data = Expression::Data;
    using Sizes = std::array<std::size_t, 4>;

    // A new expression holding `data` alone.
    static Expression make(Data data);

    // The record of a valid expression; std::domain_error "Cannot use invalid
    // Expression" otherwise.
    static const Data& read(const Expression& expression);
    static const Sizes& sizes(const Expression& expression) noexcept { return expression.sizes_; }
    // Leaves the handle without a record.
    static void release(const Expression& expression) noexcept;

    template <class Id>
    static std::span<const ITerm<Id>> terms(const Expression& expression) {
        const Data& data = read(expression);
        return {sequence<Id>(data).data(), expression.sizes_[kSequenceIndex<Id>]};
    }

    // A record this handle may append to without any other handle seeing the
    // new terms: its own record when it alone holds it (cut back to its
    // view) or when its view ends at the record's end; else a copy of its
    // view. The existing terms and the constant must not be changed.
    static Data& forAppend(const Expression& expression);
    // A record this handle alone holds, cut back to its view, a copy when
    // another handle refers to the record. Anything may be changed.
    static Data& forUpdate(const Expression& expression);
    // After a change: the handle sees the whole record again.
    static void syncView(const Expression& expression) noexcept;

    // The model of a record holding terms of models `a` and `b` (either may be
    // kNoModelId); std::domain_error "Expression: terms of two different
    // models" when they are two different models.
    static ModelId joinModels(ModelId a, ModelId b);

    // Appends a term of an element of model `model`.
    template <class Id>
    static void append(const Expression& expression, ITerm<Id> term, ModelId model) {
        const ModelId current = read(expression).modelId;
        const ModelId joined = joinModels(current, model);
        // A record that gains a model is changed where other handles could see it: copy on write.
        Data& data = joined != current ? forUpdate(expression) : forAppend(expression);
        data.modelId = joined;
        sequence<Id>(data).push_back(term);
        syncView(expression);
    }

    // Every coefficient and the constant multiplied by `factor`.
    static void scale(const Expression& expression, double factor);
    static void addToConstant(const Expression& expression, double number);
    // Copies of the source's terms, coefficients multiplied by `factor`,
    // appended to the target's sequences in order, and factor times the
    // source's constant added to the target's constant. The source is read as
    // it stood before: it may be the target or share its record. The models of
    // both are joined first (joinModels).
    static void appendScaled(const Expression& target, const Expression& source, double factor);
};

}  // namespace tarvek::detail
