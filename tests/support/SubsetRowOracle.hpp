#pragma once

// Subset-row cuts from their definitions, for the separator tests: the full and the
// limited-memory coefficient of a path, left-hand sides at a fractional solution, seeded random
// fractional solutions and the brute-force most violated cut of a family.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "graph/SrCutInfo.hpp"

namespace tarvek::test {

// Fractional path columns: per path its vertices without the first and last, and its value.
struct FractionalSolution {
    std::vector<std::vector<std::uint32_t>> paths;
    std::vector<double> values;
};

// `pathCount` paths over the vertices 1..vertexCount, each of 1 to `maxLength` vertices (a
// vertex repeats only with `repeats`), values multiples of 1/128 in (0, 1).
inline FractionalSolution randomFractionalSolution(std::uint64_t seed, std::uint32_t vertexCount,
                                                   std::uint32_t pathCount, std::uint32_t maxLength,
                                                   bool repeats) {
    std::mt19937_64 rng(seed);
    FractionalSolution solution;
    std::uniform_int_distribution<std::uint32_t> vertex(1, vertexCount), length(1, maxLength);
    std::uniform_int_distribution<int> value(1, 127);
    for (std::uint32_t p = 0; p < pathCount; ++p) {
        std::vector<std::uint32_t> path;
        const std::uint32_t len = std::min(length(rng), repeats ? maxLength : vertexCount);
        while (path.size() < len) {
            const std::uint32_t v = vertex(rng);
            if (repeats || std::find(path.begin(), path.end(), v) == path.end()) path.push_back(v);
        }
        solution.paths.push_back(std::move(path));
        solution.values.push_back(value(rng) / 128.0);
    }
    return solution;
}

// Random paths as randomFractionalSolution draws them (no vertex repeats), with values that
// keep every vertex's total visits at most 1, as a master's one-visit rows do: path by path, a
// random value of at least half of what its fullest vertex has left (multiples of 1/128 below 1);
// a path whose vertex is full keeps the value 1/128 on a fresh vertex beyond vertexCount.
inline FractionalSolution boundedVisitSolution(std::uint64_t seed, std::uint32_t vertexCount,
                                               std::uint32_t pathCount, std::uint32_t maxLength) {
    FractionalSolution solution =
        randomFractionalSolution(seed, vertexCount, pathCount, maxLength, false);
    std::vector<int> left(vertexCount + 1, 128);
    std::mt19937_64 rng(seed ^ 0x5eedU);
    for (std::size_t p = 0; p < solution.paths.size(); ++p) {
        int room = 127;
        for (const std::uint32_t v : solution.paths[p]) room = std::min(room, left[v]);
        if (room == 0) {
            solution.paths[p] = {vertexCount + 1 + static_cast<std::uint32_t>(p)};
            solution.values[p] = 1.0 / 128.0;
            continue;
        }
        const int value = std::uniform_int_distribution<int>((room + 1) / 2, room)(rng);
        for (const std::uint32_t v : solution.paths[p]) left[v] -= value;
        solution.values[p] = value / 128.0;
    }
    return solution;
}

// floor(sum of coef x visits / D) over the whole walk: the coefficient with unlimited memory.
inline std::uint32_t fullCoefficient(const std::vector<cuts::SrVertex>& vertices,
                                     std::uint32_t denominator,
                                     const std::vector<std::uint32_t>& walk) {
    std::uint32_t sum = 0;
    for (const std::uint32_t v : walk) {
        for (const cuts::SrVertex& entry : vertices) {
            if (entry.vertexId == v) sum += entry.coef;
        }
    }
    return sum / denominator;
}

// The limited-memory coefficient over the walk of tail vertices: a vertex outside `memory`
// restarts the running count, a cut vertex inside adds its numerator, and every multiple of D
// reached counts once.
inline std::uint32_t memoryCoefficient(const std::vector<cuts::SrVertex>& vertices,
                                       std::uint32_t denominator,
                                       const std::vector<std::uint32_t>& memory,
                                       const std::vector<std::uint32_t>& tails) {
    std::uint32_t count = 0, coefficient = 0;
    for (const std::uint32_t v : tails) {
        if (std::find(memory.begin(), memory.end(), v) == memory.end()) {
            count = 0;
            continue;
        }
        for (const cuts::SrVertex& entry : vertices) {
            if (entry.vertexId == v) count += entry.coef;
        }
        coefficient += count / denominator;
        count %= denominator;
    }
    return coefficient;
}

// A cut of the variant as a plain list of vertices with its denominator and memory.
struct PlainCut {
    std::vector<cuts::SrVertex> vertices;
    std::uint32_t denominator = 2;
    std::vector<std::uint32_t> memory;
    std::int64_t cost = 0;
    std::uint32_t rightHandSide() const {
        std::uint32_t sum = 0;
        for (const cuts::SrVertex& v : vertices) sum += v.coef;
        return sum / denominator;
    }
};

inline PlainCut plainCut(const cuts::SrCutVariant& cut) {
    return std::visit(
        [](const auto& record) {
            PlainCut plain;
            plain.vertices.assign(record.vertices.begin(), record.vertices.end());
            plain.denominator = std::decay_t<decltype(record)>::kDenominator;
            plain.memory = record.neighbours;
            plain.cost = record.cost;
            return plain;
        },
        cut);
}

// sum_p x_p floor(sum of coef x visits_p / D).
inline double fullLhs(const FractionalSolution& solution,
                      const std::vector<cuts::SrVertex>& vertices, std::uint32_t denominator) {
    double lhs = 0.0;
    for (std::size_t p = 0; p < solution.paths.size(); ++p) {
        lhs += solution.values[p] * fullCoefficient(vertices, denominator, solution.paths[p]);
    }
    return lhs;
}

// The largest violation lhs - rhs over every set of `size` distinct vertices of 1..vertexCount
// with all numerators 1 and denominator 2 (the (1, 2) and (3, 2) families); sets whose vertices
// two by two have the same visits on every path are left out when `distinctVisits` (the separator
// keeps one vertex of such a pair). Empty when no set is violated at all.
inline std::optional<double> mostViolatedD2(const FractionalSolution& solution,
                                            std::uint32_t vertexCount, std::uint32_t size,
                                            bool distinctVisits) {
    const auto visits = [&](std::uint32_t v) {
        std::vector<std::uint32_t> count(solution.paths.size(), 0);
        for (std::size_t p = 0; p < solution.paths.size(); ++p) {
            count[p] = static_cast<std::uint32_t>(
                std::count(solution.paths[p].begin(), solution.paths[p].end(), v));
        }
        return count;
    };
    std::optional<double> best;
    std::vector<std::uint32_t> chosen;
    const auto recurse = [&](auto&& self, std::uint32_t next) -> void {
        if (chosen.size() == size) {
            if (distinctVisits) {
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    for (std::size_t j = i + 1; j < chosen.size(); ++j) {
                        if (visits(chosen[i]) == visits(chosen[j])) return;
                    }
                }
            }
            std::vector<cuts::SrVertex> vertices;
            for (const std::uint32_t v : chosen) vertices.push_back({v, 1});
            const double violation = fullLhs(solution, vertices, 2) - static_cast<double>(size / 2);
            if (!best || violation > *best) best = violation;
            return;
        }
        for (std::uint32_t v = next; v <= vertexCount; ++v) {
            chosen.push_back(v);
            self(self, v + 1);
            chosen.pop_back();
        }
    };
    recurse(recurse, 1);
    return best;
}

}  // namespace tarvek::test
