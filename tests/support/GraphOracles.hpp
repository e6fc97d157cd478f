#pragma once

// Seeded random graphs and brute-force oracles for the graph layer's tests
// and benchmarks.

#include "graph/EdgeData.hpp"
#include "graph/Graph.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace tarvek::testing {

inline constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();

using EdgeInfo0 = ::graph::edge_info<instance::EdgeData0>;

struct RandomGraphOptions {
    std::uint32_t vertices = 8;
    std::uint32_t edges = 20;
    // Acyclic: every edge goes from a lower to a higher vertex id.
    bool acyclic = true;
    // Costs are whole multiples of `costStep` in [minSteps, maxSteps].
    int minSteps = 0;
    int maxSteps = 10;
    double costStep = 0.1;
};

// Edge ids are the positions in the list; parallel edges may occur. With
// `vertices` >= 2 the last vertex is always an edge end, so the container has
// exactly `vertices` vertices.
inline std::vector<EdgeInfo0> randomEdges(std::uint64_t seed, const RandomGraphOptions& options) {
    std::mt19937_64 rng(seed);
    const std::uint32_t n = std::max<std::uint32_t>(options.vertices, 2);
    std::uniform_int_distribution<std::uint32_t> vertex(0, n - 1);
    std::uniform_int_distribution<int> steps(options.minSteps, options.maxSteps);
    std::vector<EdgeInfo0> edges;
    edges.reserve(options.edges + 1);
    const auto add = [&](std::uint32_t u, std::uint32_t v) {
        EdgeInfo0 e;
        e.source_id = u;
        e.target_id = v;
        e.value.id = static_cast<std::uint32_t>(edges.size());
        e.value.cost = steps(rng) * options.costStep;
        edges.push_back(e);
    };
    add(n - 2, n - 1);
    while (edges.size() < options.edges) {
        std::uint32_t u = vertex(rng);
        std::uint32_t v = vertex(rng);
        if (u == v) continue;
        if (options.acyclic && u > v) std::swap(u, v);
        add(u, v);
    }
    return edges;
}

struct WeightedEdge {
    std::uint32_t tail;
    std::uint32_t head;
    std::int64_t weight;
    std::uint32_t id;
};

// The forward records of a container with a weight per edge.
template <class G, class WeightFn>
std::vector<WeightedEdge> weightedEdges(const G& graph, WeightFn weight) {
    std::vector<WeightedEdge> result;
    for (std::uint32_t u = 0; u < graph.forward_graph.size(); ++u)
        for (const auto& e : graph.forward_graph[u].edges)
            result.push_back({u, e.target_id, weight(e), e.value.id});
    return result;
}

// Bellman-Ford: least weight from every vertex to the nearest target
// (forward) or from the nearest target to every vertex (backward).
inline std::vector<std::int64_t> bellmanFordToTargets(std::size_t n,
                                                      const std::vector<WeightedEdge>& edges,
                                                      const std::vector<std::uint32_t>& targets,
                                                      bool forward) {
    std::vector<std::int64_t> dist(n, kUnreached);
    for (auto t : targets) dist[t] = 0;
    for (std::size_t round = 0; round < n; ++round) {
        bool changed = false;
        for (const auto& e : edges) {
            const std::uint32_t from = forward ? e.head : e.tail;
            const std::uint32_t to = forward ? e.tail : e.head;
            if (dist[from] == kUnreached) continue;
            if (dist[from] + e.weight < dist[to]) {
                dist[to] = dist[from] + e.weight;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return dist;
}

// Textbook Dijkstra from `source` (non-negative weights).
inline std::vector<std::int64_t> dijkstraFrom(std::size_t n, const std::vector<WeightedEdge>& edges,
                                              std::uint32_t source) {
    std::vector<std::vector<std::pair<std::uint32_t, std::int64_t>>> out(n);
    for (const auto& e : edges) out[e.tail].push_back({e.head, e.weight});
    std::vector<std::int64_t> dist(n, kUnreached);
    std::vector<bool> done(n, false);
    using Item = std::pair<std::int64_t, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    dist[source] = 0;
    queue.push({0, source});
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (done[v]) continue;
        done[v] = true;
        for (const auto& [w, weight] : out[v])
            if (d + weight < dist[w]) {
                dist[w] = d + weight;
                queue.push({dist[w], w});
            }
    }
    return dist;
}

// Least total weight over all simple paths from `source` to `target` (by
// enumeration; small graphs only), or nothing when there is no path.
inline std::optional<std::int64_t> bestSimplePath(std::size_t n,
                                                  const std::vector<WeightedEdge>& edges,
                                                  std::uint32_t source, std::uint32_t target) {
    std::vector<std::vector<const WeightedEdge*>> out(n);
    for (const auto& e : edges) out[e.tail].push_back(&e);
    std::optional<std::int64_t> best;
    std::vector<bool> onPath(n, false);
    std::function<void(std::uint32_t, std::int64_t)> visit = [&](std::uint32_t v,
                                                                  std::int64_t cost) {
        if (v == target) {
            if (!best || cost < *best) best = cost;
            return;
        }
        onPath[v] = true;
        for (const WeightedEdge* e : out[v])
            if (!onPath[e->head]) visit(e->head, cost + e->weight);
        onPath[v] = false;
    };
    visit(source, 0);
    return best;
}

}  // namespace tarvek::testing
