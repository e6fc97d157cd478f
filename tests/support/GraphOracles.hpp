#pragma once

// Seeded random graphs and brute-force oracles for the graph layer's tests
// and benchmarks.

#include "graph/EdgeData.hpp"
#include "graph/Graph.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek::testing {

inline constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();

using EdgeInfo0 = tarvek::graph::edge_info<instance::EdgeData0>;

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

// Vertices reachable from `start` (itself included) along the edges
// (forward) or against them (backward), by breadth-first search.
inline std::vector<bool> reachableFrom(std::size_t n, const std::vector<WeightedEdge>& edges,
                                       std::uint32_t start, bool forward) {
    std::vector<std::vector<std::uint32_t>> next(n);
    for (const auto& e : edges) {
        if (forward)
            next[e.tail].push_back(e.head);
        else
            next[e.head].push_back(e.tail);
    }
    std::vector<bool> seen(n, false);
    std::queue<std::uint32_t> queue;
    seen[start] = true;
    queue.push(start);
    while (!queue.empty()) {
        const std::uint32_t v = queue.front();
        queue.pop();
        for (std::uint32_t w : next[v])
            if (!seen[w]) {
                seen[w] = true;
                queue.push(w);
            }
    }
    return seen;
}

// The vertices a topological order can list: those that no vertex on a cycle
// reaches (a vertex on a cycle reaches itself over at least one edge).
inline std::vector<bool> notBehindACycle(std::size_t n, const std::vector<WeightedEdge>& edges) {
    std::vector<bool> onCycle(n, false);
    for (std::uint32_t v = 0; v < n; ++v) {
        for (const auto& e : edges) {
            if (e.tail != v) continue;
            if (reachableFrom(n, edges, e.head, true)[v]) onCycle[v] = true;
        }
    }
    std::vector<bool> result(n, true);
    for (std::uint32_t v = 0; v < n; ++v) {
        if (!onCycle[v]) continue;
        const auto behind = reachableFrom(n, edges, v, true);
        for (std::uint32_t w = 0; w < n; ++w)
            if (behind[w]) result[w] = false;
    }
    return result;
}

// A resource graph with one time window per vertex and one consumption per
// edge, and which of its vertices and edges a filter keeps.
struct WindowInstance {
    struct Edge {
        std::uint32_t tail;
        std::uint32_t head;
        std::int32_t consumption;
    };
    std::vector<std::array<std::int32_t, 2>> windows;
    std::vector<Edge> edges;  // edge id = position
    std::vector<bool> vertexKept;
    std::vector<bool> edgeKept;
};

// Non-negative windows and consumptions; cycles and parallel edges occur.
inline WindowInstance randomWindowInstance(std::uint64_t seed, std::uint32_t n, std::uint32_t m,
                                           double dropProbability) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> vertex(0, n - 1);
    std::uniform_int_distribution<std::int32_t> lower(0, 20), width(0, 12), used(0, 6);
    std::bernoulli_distribution drop(dropProbability);
    WindowInstance instance;
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::int32_t lb = lower(rng);
        instance.windows.push_back({lb, lb + width(rng)});
        instance.vertexKept.push_back(!drop(rng));
    }
    for (std::uint32_t e = 0; e < m; ++e) {
        instance.edges.push_back({vertex(rng), vertex(rng), used(rng)});
        instance.edgeKept.push_back(!drop(rng));
    }
    return instance;
}

// The instance with every window moved by `offset` (the caller keeps the
// moved bounds inside 32 bits): every walk keeps its feasibility, its times
// move by `offset`.
inline WindowInstance shiftWindows(WindowInstance instance, std::int32_t offset) {
    for (auto& window : instance.windows) {
        window[0] += offset;
        window[1] += offset;
    }
    return instance;
}

// Earliest arrival (forward, from `start` at its lower bound) or latest
// departure (backward, towards `start`) per vertex by a fixpoint over all
// (vertex, time) states, using only kept vertices and edges. An arrival before
// a lower bound waits for it. Nothing for a vertex with no feasible state.
// Times range over the windows, so they may be negative; windows must end at
// least the largest consumption below 2^31 - 1.
inline std::vector<std::optional<std::int32_t>> windowTimesBruteForce(
    const WindowInstance& instance, std::uint32_t start, bool forward) {
    const std::size_t n = instance.windows.size();
    // state[v][t - first(v)]: forward reachable, or backward able to finish.
    std::vector<std::vector<bool>> state(n);
    const auto first = [&](std::uint32_t v) { return instance.windows[v][0]; };
    const auto has = [&](std::uint32_t v, std::int32_t t) {
        return t >= first(v) && t <= instance.windows[v][1] && state[v][t - first(v)];
    };
    for (std::uint32_t v = 0; v < n; ++v)
        state[v].assign(std::max(0, instance.windows[v][1] - first(v) + 1), false);
    if (instance.vertexKept[start]) {
        if (forward) {
            state[start][0] = true;
        } else {
            for (std::size_t i = 0; i < state[start].size(); ++i) state[start][i] = true;
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t id = 0; id < instance.edges.size(); ++id) {
            const auto& e = instance.edges[id];
            if (!instance.edgeKept[id] || !instance.vertexKept[e.tail] ||
                !instance.vertexKept[e.head])
                continue;
            for (std::int32_t t = first(e.tail); t <= instance.windows[e.tail][1]; ++t) {
                const std::int32_t arrival =
                    std::max(t + e.consumption, instance.windows[e.head][0]);
                if (forward) {
                    if (!has(e.tail, t) || arrival > instance.windows[e.head][1]) continue;
                    if (has(e.head, arrival)) continue;
                    state[e.head][arrival - first(e.head)] = true;
                    changed = true;
                } else {
                    if (has(e.tail, t) || !has(e.head, arrival)) continue;
                    state[e.tail][t - first(e.tail)] = true;
                    changed = true;
                }
            }
        }
    }
    std::vector<std::optional<std::int32_t>> result(n);
    for (std::uint32_t v = 0; v < n; ++v) {
        for (std::int32_t t = first(v); t <= instance.windows[v][1]; ++t) {
            if (!has(v, t)) continue;
            if (!result[v] || (forward ? t < *result[v] : t > *result[v])) result[v] = t;
        }
    }
    return result;
}

// The instance as a container of resource graph type G (VE, VE_GV or General),
// with its reverse graph.
template <class G>
G buildWindowGraph(const WindowInstance& instance) {
    std::vector<typename G::edge_info_type> edges;
    for (std::size_t id = 0; id < instance.edges.size(); ++id) {
        typename G::edge_info_type e;
        e.source_id = instance.edges[id].tail;
        e.target_id = instance.edges[id].head;
        e.value.id = static_cast<std::uint32_t>(id);
        if constexpr (std::is_same_v<decltype(e.value.resources), instance::EdgeResources>)
            e.value.resources = {instance.edges[id].consumption};
        else
            e.value.resources[0] = instance.edges[id].consumption;
        edges.push_back(e);
    }
    std::vector<typename G::vertex_info_type> vertices;
    for (std::uint32_t v = 0; v < instance.windows.size(); ++v) {
        typename G::vertex_info_type info;
        info.id = v;
        if constexpr (std::is_same_v<decltype(info.value), std::vector<std::int32_t>>)
            info.value = {instance.windows[v][0], instance.windows[v][1]};
        else {
            info.value[0] = instance.windows[v][0];
            info.value[1] = instance.windows[v][1];
        }
        vertices.push_back(info);
    }
    return G(edges, vertices, 0, false, true);
}

// Every simple path from `source` to a vertex of `targets` (a path may pass
// other targets on its way), as its edge ids from the source, in depth-first
// order over the out-lists; small graphs only.
template <class G>
std::vector<std::vector<std::uint32_t>> simplePathsToTargets(
    const G& graph, std::uint32_t source, const std::vector<std::uint32_t>& targets) {
    const std::size_t n = graph.num_vertices();
    std::vector<bool> isTarget(n, false), onPath(n, false);
    for (std::uint32_t t : targets) isTarget[t] = true;
    std::vector<std::vector<std::uint32_t>> paths;
    std::vector<std::uint32_t> edges;
    std::function<void(std::uint32_t)> walk = [&](std::uint32_t v) {
        if (isTarget[v] && !edges.empty()) paths.push_back(edges);
        onPath[v] = true;
        for (const auto& e : graph.forward_graph[v].edges) {
            if (onPath[e.target_id]) continue;
            edges.push_back(e.value.id);
            walk(e.target_id);
            edges.pop_back();
        }
        onPath[v] = false;
    };
    if (source < n) walk(source);
    return paths;
}

// Arrival time of the first resource at the end of `path` (edge ids from
// `source`), starting at the source's lower bound and waiting at every lower
// bound; nothing when an arrival exceeds an upper bound. Vertex data ints 0
// and 1 are the window, edge resource 0 the consumption.
template <class G>
std::optional<std::int64_t> windowArrival(const G& graph, std::uint32_t source,
                                          const std::vector<std::uint32_t>& path) {
    std::int64_t time = graph.forward_graph[source].value[0];
    if (time > graph.forward_graph[source].value[1]) return std::nullopt;
    for (std::uint32_t id : path) {
        const auto& e = graph.edge(id);
        const auto& window = graph.forward_graph[e.target_id].value;
        time = std::max<std::int64_t>(time + e.value.resources[0], window[0]);
        if (time > window[1]) return std::nullopt;
    }
    return time;
}

}  // namespace tarvek::testing
