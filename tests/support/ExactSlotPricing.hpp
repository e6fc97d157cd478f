#pragma once

// Pricing the exact slot of a converted graph model as the pricer does, and checking its pool
// against a user graph of `ResourceUserModels.hpp`: every pooled walk feasible at the cost its
// edges add up to. Vertex duals given in the user's ids reach a preprocessed graph model in its
// own ids through `setUserDuals`, as presolve rewrites the rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/GraphMapperInterface.hpp"
#include "graph/RcsppInterface.hpp"
#include "instance/GraphModel.hpp"
#include "support/ResourceUserModels.hpp"

namespace tarvek::testing {

// Pooled walks: scaled reduced cost and edges in the user's ids.
using PricedPool = std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>;

// Prices the exact slot of `g` (duals already set) and returns its pool in the user's edge ids.
inline PricedPool priceExactSlot(model::GraphModel& g) {
    auto& slot = g.shortestPaths[model::ShortestPaths::kExactSlot];
    RcsppInterface& engine = *slot.rcspp;
    engine.clearGraphSupport();
    engine.clearFilter();
    engine.setFilter(slot.filterSize);
    g.setupData();
    engine.solve();
    PricedPool pool;
    for (const Path<>& path : engine.getPaths()) {
        std::vector<std::uint32_t> outer;
        for (const std::uint32_t e : path.edges)
            for (const model::EdgeId o : g.graphMapper->edgeInnerToOuterId(e)) outer.push_back(o);
        pool.emplace_back(path.cost, std::move(outer));
    }
    return pool;
}

// The user's edge costs less the dual of each edge's head, both scaled by 10^6 as the engines
// do; `vertexDuals` holds every vertex.
inline std::vector<std::int64_t> scaledReducedWeights(
    const ResourceUserGraph& g, const std::unordered_map<model::VertexId, double>& vertexDuals) {
    std::vector<std::int64_t> weight;
    weight.reserve(g.ends.size());
    for (std::uint32_t e = 0; e < g.ends.size(); ++e)
        weight.push_back(std::llround(g.costs[e] * 1e6) -
                         std::llround(vertexDuals.at(g.ends[e].second) * 1e6));
    return weight;
}

// The user's edge costs less the dual of each edge's tail, as a path's column counts the duals
// of the vertices it leaves (its source and every vertex it passes, never its last one), and less
// `targetDual` on the edges into `target` (a walk arrives there once), all scaled by 10^6 as the
// engines do; a vertex missing from `vertexDuals` has dual 0.
inline std::vector<std::int64_t> tailChargedWeights(
    const ResourceUserGraph& g, const std::unordered_map<model::VertexId, double>& vertexDuals,
    std::uint32_t target, double targetDual = 0.0) {
    std::vector<std::int64_t> weight;
    weight.reserve(g.ends.size());
    for (std::uint32_t e = 0; e < g.ends.size(); ++e) {
        const auto [tail, head] = g.ends[e];
        const auto it = vertexDuals.find(tail);
        std::int64_t w = std::llround(g.costs[e] * 1e6);
        if (it != vertexDuals.end()) w -= std::llround(it->second * 1e6);
        if (head == target) w -= std::llround(targetDual * 1e6);
        weight.push_back(w);
    }
    return weight;
}

// Duals in a graph model's current ids.
struct InnerDuals {
    std::unordered_map<model::VertexId, double> vertexDuals;
    std::unordered_map<model::EdgeId, double> edgeDuals;
};

// Vertex duals given in the user's ids, moved to the ids of the graph model's (possibly
// preprocessed) graph the way presolve rewrites the rows: a kept vertex's dual goes to its inner
// id, the dual of a vertex inside a contracted chain onto the chain's edge (which leaves that
// vertex once), and the dual of a removed vertex, which no path visits, is dropped.
inline InnerDuals innerDuals(const GraphMapperInterface& mapper,
                             const std::unordered_map<model::VertexId, double>& userDuals) {
    InnerDuals inner;
    for (const auto& [vertex, dual] : userDuals) {
        if (const auto id = mapper.vertexOuterToInnerId(vertex))
            inner.vertexDuals[*id] += dual;
        else if (const auto edge = mapper.vertexOuterToEdgeInnerId(vertex))
            inner.edgeDuals[*edge] += dual;
    }
    return inner;
}

// Sets the target dual and the user's vertex duals on `g`, moved to its ids by `innerDuals`.
inline void setUserDuals(model::GraphModel& g,
                         const std::unordered_map<model::VertexId, double>& vertexDuals,
                         double targetDual = 0.0) {
    const InnerDuals inner = innerDuals(*g.graphMapper, vertexDuals);
    g.graphSupport->setTargetDuals({targetDual});
    g.graphSupport->setDuals(inner.vertexDuals, inner.edgeDuals, false);
}

// Expects every pooled walk to be a feasible walk from `source` to `target` (simple when
// `simple`) whose cost is the sum of `weight` over its edges; returns the cheapest pooled cost,
// empty for an empty pool.
inline std::optional<std::int64_t> expectPooledWalksFeasible(
    const ResourceUserGraph& g, const std::vector<std::int64_t>& weight, const PricedPool& pool,
    std::uint32_t source, std::uint32_t target, bool simple) {
    std::optional<std::int64_t> cheapest;
    for (const auto& [cost, edges] : pool) {
        EXPECT_TRUE(isFeasibleWalk(g, edges, source, target, simple));
        std::int64_t replayed = 0;
        for (const std::uint32_t e : edges) replayed += weight[e];
        EXPECT_EQ(cost, replayed);
        cheapest = cheapest ? std::min(*cheapest, cost) : cost;
    }
    return cheapest;
}

// Prices the exact slot of `g` and expects the above of its pool, with the cheapest pooled cost
// that of the cheapest feasible walk on the user's graph when that is negative and an empty pool
// otherwise. Returns whether there was a negative walk to find.
inline bool expectExactSlotFindsCheapestWalk(model::GraphModel& g, const ResourceUserGraph& user,
                                             const std::vector<std::int64_t>& weight,
                                             std::uint32_t source, std::uint32_t target,
                                             bool simple) {
    const auto best = cheapestFeasibleWalk(user, weight, source, target, simple);
    const std::optional<std::int64_t> cheapest =
        expectPooledWalksFeasible(user, weight, priceExactSlot(g), source, target, simple);
    if (best && best->cost < 0) {
        EXPECT_EQ(cheapest, best->cost);
        return true;
    }
    EXPECT_EQ(cheapest, std::nullopt);
    return false;
}

}  // namespace tarvek::testing
