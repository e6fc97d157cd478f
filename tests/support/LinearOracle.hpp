#pragma once

// A reference linear function over model terms, kept as an ordered map from
// term key to summed coefficient plus a constant: the value an expression
// must have, computed without the expression algebra.

#include "model/Expression.hpp"

#include <cstdint>
#include <map>
#include <random>
#include <tuple>

namespace tarvek::test {

struct TermKey {
    enum Kind : int { Variable = 0, Subproblem = 1, Vertex = 2, Edge = 3 };
    int kind = Variable;
    std::uint32_t graph = 0;
    std::uint32_t id = 0;

    friend auto operator<=>(const TermKey&, const TermKey&) = default;

    static TermKey of(const IVariable& v) { return {Variable, 0, v.id.value}; }
    static TermKey of(const ISubproblem& s) { return {Subproblem, 0, s.id.value}; }
    static TermKey of(const IVertex& v) { return {Vertex, v.graphId.value, v.id.value}; }
    static TermKey of(const IEdge& e) { return {Edge, e.graphId.value, e.id.value}; }
    static TermKey of(VariableId id) { return {Variable, 0, id.value}; }
    static TermKey of(SubproblemId id) { return {Subproblem, 0, id.value}; }
};

struct LinearFunction {
    std::map<TermKey, double> coefficients;
    double constant = 0.0;

    static LinearFunction number(double value) { return {{}, value}; }
    template <class T>
    static LinearFunction term(const T& t) {
        return {{{TermKey::of(t), 1.0}}, 0.0};
    }

    LinearFunction& add(const LinearFunction& other, double factor) {
        for (const auto& [key, c] : other.coefficients) coefficients[key] += factor * c;
        constant += factor * other.constant;
        return *this;
    }
    // Keys whose coefficient is not zero.
    LinearFunction withoutZeros() const {
        LinearFunction out{{}, constant};
        for (const auto& [key, c] : coefficients)
            if (c != 0.0) out.coefficients.emplace(key, c);
        return out;
    }

    friend bool operator==(const LinearFunction&, const LinearFunction&) = default;

    LinearFunction& scale(double factor) {
        for (auto& entry : coefficients) entry.second *= factor;
        constant *= factor;
        return *this;
    }
};

// The terms of an expression summed per key, with its constant.
inline LinearFunction linearFunctionOf(const Expression& e) {
    LinearFunction f = LinearFunction::number(e.constant());
    for (const auto& t : e.masterExpr()) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    for (const auto& t : e.subproblemExpr()) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    for (const auto& t : e.vertexTerms()) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    for (const auto& t : e.edgeTerms()) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    return f;
}

// The constraint's terms summed per key; the constant is minus its rhs.
inline LinearFunction linearFunctionOf(const IConstraint& c) {
    LinearFunction f = LinearFunction::number(-c.rhs);
    for (const auto& t : c.masterExpr) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    for (const auto& t : c.subproblemExpr) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    for (const auto& [graph, expr] : c.graphExprs) {
        for (const auto& t : expr.vertexTerms) f.coefficients[TermKey::of(t.id)] += t.coefficient;
        for (const auto& t : expr.edgeTerms) f.coefficients[TermKey::of(t.id)] += t.coefficient;
    }
    return f;
}

// A point: one value per term key, drawn on first use. The values are
// integers, so that sums of dyadic coefficients times them are exact.
class Point {
public:
    explicit Point(std::uint64_t seed) : random_(seed) {}

    double at(const TermKey& key) {
        auto [it, added] = values_.try_emplace(key, 0.0);
        if (added) it->second = static_cast<double>(std::uniform_int_distribution<int>(-1000, 1000)(random_));
        return it->second;
    }

    double value(const LinearFunction& f) {
        double sum = f.constant;
        for (const auto& [key, c] : f.coefficients) sum += c * at(key);
        return sum;
    }

    // The expression's own terms and constant, summed directly.
    double value(const Expression& e) {
        double sum = e.constant();
        for (const auto& t : e.masterExpr()) sum += t.coefficient * at(TermKey::of(t.id));
        for (const auto& t : e.subproblemExpr()) sum += t.coefficient * at(TermKey::of(t.id));
        for (const auto& t : e.vertexTerms()) sum += t.coefficient * at(TermKey::of(t.id));
        for (const auto& t : e.edgeTerms()) sum += t.coefficient * at(TermKey::of(t.id));
        return sum;
    }

    // The constraint's terms minus its right-hand side.
    double value(const IConstraint& c) {
        double sum = -c.rhs;
        for (const auto& t : c.masterExpr) sum += t.coefficient * at(TermKey::of(t.id));
        for (const auto& t : c.subproblemExpr) sum += t.coefficient * at(TermKey::of(t.id));
        for (const auto& [graph, expr] : c.graphExprs) {
            for (const auto& t : expr.vertexTerms) sum += t.coefficient * at(TermKey::of(t.id));
            for (const auto& t : expr.edgeTerms) sum += t.coefficient * at(TermKey::of(t.id));
        }
        return sum;
    }

private:
    std::mt19937_64 random_;
    std::map<TermKey, double> values_;
};

}  // namespace tarvek::test
