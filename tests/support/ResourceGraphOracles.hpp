#pragma once

// Brute-force oracles for the resource-graph support: step sizes by pairwise
// reachability, and window-feasible paths enumerated one by one.

#include "support/GraphOracles.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tarvek::testing {

inline constexpr std::int32_t kNoCycleStepOracle = 536870911;

// Step of every vertex: least consumption of an edge (u, v) through it with
// u reachable from v (the edge closes a cycle). Nothing when such an edge
// consumes less than 1.
inline std::optional<std::vector<std::int32_t>> stepSizesBruteForce(
    const WindowInstance& instance) {
    const std::size_t n = instance.windows.size();
    std::vector<WeightedEdge> edges;
    for (std::uint32_t id = 0; id < instance.edges.size(); ++id)
        edges.push_back({instance.edges[id].tail, instance.edges[id].head, 0, id});
    std::vector<std::int32_t> step(n, kNoCycleStepOracle);
    for (const auto& e : instance.edges) {
        if (!reachableFrom(n, edges, e.head, true)[e.tail]) continue;
        if (e.consumption < 1) return std::nullopt;
        step[e.tail] = std::min(step[e.tail], e.consumption);
        step[e.head] = std::min(step[e.head], e.consumption);
    }
    return step;
}

// One window-feasible path: forward arrival times (waiting allowed) stay
// within every window, starting at the source's lower bound.
struct FeasiblePath {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> edges;
};

// Every elementary, window-feasible path from `source` to `target` (with
// `target` == `source` only the empty path). Small graphs only.
inline std::vector<FeasiblePath> feasiblePaths(const WindowInstance& instance,
                                               std::uint32_t source, std::uint32_t target) {
    const std::size_t n = instance.windows.size();
    std::vector<std::vector<std::uint32_t>> out(n);
    for (std::uint32_t id = 0; id < instance.edges.size(); ++id)
        out[instance.edges[id].tail].push_back(id);
    std::vector<FeasiblePath> result;
    FeasiblePath current{{source}, {}};
    std::vector<bool> onPath(n, false);
    std::function<void(std::uint32_t, std::int64_t)> visit = [&](std::uint32_t v,
                                                                  std::int64_t time) {
        if (v == target) {
            result.push_back(current);
            return;
        }
        onPath[v] = true;
        for (std::uint32_t id : out[v]) {
            const auto& e = instance.edges[id];
            if (onPath[e.head]) continue;
            const std::int64_t arrival =
                std::max<std::int64_t>(time + e.consumption, instance.windows[e.head][0]);
            if (arrival > instance.windows[e.head][1]) continue;
            current.vertices.push_back(e.head);
            current.edges.push_back(id);
            visit(e.head, arrival);
            current.vertices.pop_back();
            current.edges.pop_back();
        }
        onPath[v] = false;
    };
    visit(source, instance.windows[source][0]);
    return result;
}

}  // namespace tarvek::testing
