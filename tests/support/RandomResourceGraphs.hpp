#pragma once

// Seeded small resource graphs for the labeling-engine tests, in a plain description that the
// oracles read, and their conversion to the three resource graph containers. Every graph carries
// the same two resources: a time window (vertex data 0 and 1, edge consumption 0) and a capacity
// (vertex data 2 the demand, 3 the capacity; VE graphs leave it out).

#include "graph/EdgeData.hpp"
#include "graph/Graph.hpp"
#include "support/ResourceReplay.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

namespace tarvek::testing {

struct ResourceGraphSpec {
    struct Vertex {
        int lower = 0;
        int upper = 0;
        int demand = 0;
        int capacity = 0;
    };
    struct Edge {
        std::uint32_t tail = 0;
        std::uint32_t head = 0;
        int consumption = 0;
        std::int64_t weight = 0;  // scaled reduced cost
        double cost = 0.0;        // original cost
    };
    std::vector<Vertex> vertices;
    std::vector<Edge> edges;  // edge id = position
};

// n vertices with random windows inside [0, 40], demands 0..4 under one capacity, and about 2.5n
// random edges (self-loops and parallel edges included) with consumptions 1..6, weights from
// -4000000 to 1000000 and original costs in quarters (exact in binary).
inline ResourceGraphSpec randomResourceGraph(std::mt19937& rng, std::uint32_t n) {
    ResourceGraphSpec spec;
    const int capacity = 4 + static_cast<int>(rng() % 8);
    for (std::uint32_t v = 0; v < n; ++v) {
        const int lower = static_cast<int>(rng() % 20);
        const int upper = lower + static_cast<int>(rng() % 25);
        spec.vertices.push_back({lower, upper, static_cast<int>(rng() % 5), capacity});
    }
    // The source opens the day and the target closes it, so that long paths can exist.
    spec.vertices.front().lower = 0;
    spec.vertices.back().upper = 60;
    const std::uint32_t m = n * 5 / 2;
    for (std::uint32_t e = 0; e < m; ++e) {
        ResourceGraphSpec::Edge edge;
        edge.tail = static_cast<std::uint32_t>(rng() % n);
        edge.head = static_cast<std::uint32_t>(rng() % n);
        edge.consumption = 1 + static_cast<int>(rng() % 6);
        edge.weight = static_cast<std::int64_t>(rng() % 5000001) - 4000000;
        edge.cost = static_cast<double>(rng() % 41) * 0.25 - 2.0;
        spec.edges.push_back(edge);
    }
    return spec;
}

// The graph container of type G that the description gives, with its reverse graph.
template <class G>
G buildResourceGraph(const ResourceGraphSpec& spec) {
    using EV = typename G::edge_value_type;
    using VV = typename G::vertex_value_type;
    std::vector<typename G::vertex_info_type> vertices;
    for (std::uint32_t v = 0; v < spec.vertices.size(); ++v) {
        const auto& data = spec.vertices[v];
        VV value{};
        if constexpr (std::is_same_v<VV, std::vector<std::int32_t>>) {
            value = {data.lower, data.upper, data.demand, data.capacity};
        } else if constexpr (std::tuple_size_v<VV> == 2) {
            value = {data.lower, data.upper};
        } else {
            value = {data.lower, data.upper, data.demand, data.capacity};
        }
        vertices.push_back({v, value});
    }
    std::vector<typename G::edge_info_type> edges;
    for (std::uint32_t id = 0; id < spec.edges.size(); ++id) {
        const auto& e = spec.edges[id];
        EV value{};
        value.id = id;
        value.resources = {e.consumption};
        value.reducedCost = e.weight;
        value.cost = e.cost;
        edges.push_back({e.tail, e.head, value});
    }
    return G(edges, vertices, 0, false, true);
}

// The vertices an edge sequence visits from `start`; empty when the edges are not consecutive.
inline std::vector<std::uint32_t> pathVertices(const ResourceGraphSpec& spec, std::uint32_t start,
                                               const std::vector<std::uint32_t>& edges) {
    std::vector<std::uint32_t> walk{start};
    for (const std::uint32_t id : edges) {
        const auto& e = spec.edges.at(id);
        if (e.tail != walk.back()) {
            return {};
        }
        walk.push_back(e.head);
    }
    return walk;
}

// Window feasibility (waiting allowed, starting at the first vertex's lower bound) and, when
// `withCapacity`, the capacity of the demands charged on leaving each vertex.
inline bool resourceFeasible(const ResourceGraphSpec& spec, const std::vector<std::uint32_t>& walk,
                             const std::vector<std::uint32_t>& edges, bool withCapacity) {
    std::vector<int> lower;
    std::vector<int> upper;
    std::vector<int> demand;
    std::vector<int> consumption;
    for (const std::uint32_t v : walk) {
        lower.push_back(spec.vertices[v].lower);
        upper.push_back(spec.vertices[v].upper);
        demand.push_back(spec.vertices[v].demand);
    }
    for (const std::uint32_t id : edges) {
        consumption.push_back(spec.edges[id].consumption);
    }
    // The labels start at the first vertex's lower bound: narrow its window to that point.
    upper.front() = lower.front();
    int maxTime = 0;
    for (const int u : upper) maxTime = std::max(maxTime, u);
    if (!windowPathFeasible(lower, upper, consumption, 0, maxTime)) {
        return false;
    }
    return !withCapacity || capacityPathFeasible(demand, spec.vertices.front().capacity);
}

}  // namespace tarvek::testing
