#pragma once

// The integral solutions a search finds, and their store.
//
// A solution is told in master terms: its objective, its path columns of value at least 1e-4 and
// its master variables whose value is at least 1e-6 away from 0 (negative values count in the
// objective as much as positive ones). Two solutions whose every number agrees within
// 1e-6 are the same solution and stored once. The tolerant comparison is not transitive, so it
// only decides equivalence; the order of sort() is the exact lexicographic order of the same
// fields, a strict weak order.
//
// Thread safety: emplace, addFromLp and empty take the store's lock (shared for the search,
// exclusive for the append, which searches again so that two racing equivalent solutions are
// stored once). size, operator[] and sort take none: they run once the search is over.

#include <compare>
#include <cstdint>
#include <deque>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "master/NodeServices.hpp"

namespace tarvek {

class DataMapper;

struct Solution {
    struct Path {
        double value = 0.0;
        model::GraphModelId graphModelId = 0;
        std::uint64_t target = 0;
        double cost = 0.0;
        std::vector<std::uint32_t> edges;
        // One weight per edge (the units a tree column routes over it), empty when every edge
        // carries the path's value once. The edges of a column fix its weights, so the
        // comparisons leave them out.
        std::vector<double> edgeWeights;

        // value and cost within 1e-6 count as equal; then graph model, target, edges.
        std::partial_ordering operator<=>(const Path& other) const;
        bool operator==(const Path& other) const { return (*this <=> other) == 0; }
    };
    struct Variable {
        double value = 0.0;
        model::VariableId variableId = 0;

        std::partial_ordering operator<=>(const Variable& other) const;
        bool operator==(const Variable& other) const { return (*this <=> other) == 0; }
    };

    Solution() = default;
    Solution(double objectiveValue, std::vector<Path>&& pathList,
             std::vector<Variable>&& variableList)
        : objective(objectiveValue),
          paths(std::move(pathList)),
          variables(std::move(variableList)) {}

    // Tolerant three-way comparison: objective, then paths, then variables, lexicographically.
    std::partial_ordering operator<=>(const Solution& other) const;
    bool operator==(const Solution& other) const { return (*this <=> other) == 0; }

    double objective = 0.0;
    std::vector<Path> paths;
    std::vector<Variable> variables;
};

// The exact order of sort(): the same fields as the tolerant comparison, compared exactly (NaN
// after every number), so that it is a strict weak order.
bool exactlyLess(const Solution& a, const Solution& b) noexcept;

class SolutionContainer final : public SolutionStoreInterface {
public:
    SolutionContainer() = default;
    SolutionContainer(const SolutionContainer&) = delete;
    SolutionContainer& operator=(const SolutionContainer&) = delete;

    // Stores `solution` unless an equivalent one is stored; returns the stored one. The reference
    // stays valid while more solutions arrive.
    const Solution& emplace(Solution&& solution);
    // Stores each of `solutions`, which the caller knows to be pairwise not equivalent, unless an
    // equivalent one was stored before the call: a batch is compared with the earlier solutions
    // only, not within itself, so that adding n distinct solutions to an empty store costs O(n).
    void emplaceDistinct(std::vector<Solution>&& solutions);
    // Builds the solution of the LP column values (path columns from 1e-4, master variables at
    // least 1e-6 away from 0, other columns skipped) and emplaces it. Throws the mapper's
    // std::domain_error "Index not found" for an LP column it does not know.
    void addFromLp(double objective, const std::vector<double>& columnValues,
                   const DataMapper& mapper) override;
    const Solution& addSolutionFromLp(double objective, const std::vector<double>& columnValues,
                                      const DataMapper& mapper);

    void sort();
    std::uint64_t size() const noexcept { return solutions_.size(); }
    bool empty() const;
    // For the search while it runs (under the shared lock): a copy of the stored solution of
    // least objective (the first stored on ties), none when the store is empty; and whether a
    // stored solution's objective lies within `tolerance` of `objective`.
    std::optional<Solution> best() const;
    bool holdsObjective(double objective, double tolerance) const;
    const Solution& operator[](std::uint64_t i) const noexcept { return solutions_[i]; }

private:
    // The stored solution among the first `count` that is equivalent to `solution`, if any.
    const Solution* find(const Solution& solution, std::size_t count) const;
    const Solution* find(const Solution& solution) const {
        return find(solution, solutions_.size());
    }

    std::deque<Solution> solutions_;
    mutable std::shared_mutex mutex_;
    bool sorted_ = false;
};

}  // namespace tarvek
