#pragma once

// Seeded small user graphs with resources, one shape per graph type code 2 to 8, and the
// brute-force pricing oracle on the user's graph.
//
// Every resource used here reads, along a walk, as a time window: a vertex v admits arrival
// times in [lower(v), upper(v)], an edge e takes consumption(e), waiting is allowed and the walk
// starts at its first vertex's lower bound. A capacity over edge consumptions is the window
// [0, capacity]; a capacity over vertex demands charges the tail's demand on each edge.

#include "model/ModelObjects.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarvek::testing {

struct WindowView {
    std::vector<int> lower;        // per vertex
    std::vector<int> upper;        // per vertex
    std::vector<int> consumption;  // per edge
};

struct ResourceUserGraph {
    std::uint32_t numVertices = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // edge id = position
    std::vector<double> costs;                                  // multiples of 0.5
    std::vector<IResource> resources;
    std::vector<IRule> feasibilityRules;
    std::vector<IRule> updateRules;
    std::vector<WindowView> windows;  // the oracle's view of the resources
};

// Options of randomResourceUserGraph that make values large without making walks long.
struct Widening {
    // Capacities, their consumptions, demands and per-vertex bounds are multiplied by this
    // (10^5 gives capacities near 10^6).
    std::int32_t capacityScale = 1;
    // The time windows of every vertex that is no source or target of `depots` open by 2^30 on
    // either side (kept in 32 bits): walks stay bounded by the targets' windows.
    bool wideTimeWindows = false;
};

namespace detail {

inline int uniform(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

}  // namespace detail

// A graph of type `code` (2 to 8) with `n` vertices and `m` edges (edge 0 from vertex 0 to
// vertex n - 1; self-loops left out, and for every (source, target) of `depots` the edges into
// the source and out of the target). Code 2 has costs of at least 0, the others costs of either
// sign. Windows stay below 17 and consumptions are at least 1, so every walk is short. The time
// windows of codes 5, 6 and 8 are moved by `windowOffset` (which must keep them, and 4 more, in
// 32 bits); capacities stay. `widening` makes values large (see Widening).
inline ResourceUserGraph randomResourceUserGraph(
    std::uint8_t code, std::mt19937_64& rng, std::uint32_t n, std::uint32_t m,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& depots = {},
    std::int32_t windowOffset = 0, const Widening& widening = {}) {
    using detail::uniform;
    ResourceUserGraph g;
    g.numVertices = n;
    g.ends.emplace_back(0, n - 1);
    while (g.ends.size() < m) {
        const auto a = static_cast<std::uint32_t>(uniform(rng, 0, static_cast<int>(n) - 1));
        const auto b = static_cast<std::uint32_t>(uniform(rng, 0, static_cast<int>(n) - 1));
        const bool intoSource = std::any_of(depots.begin(), depots.end(),
                                            [b](const auto& d) { return d.first == b; });
        const bool outOfTarget = std::any_of(depots.begin(), depots.end(),
                                             [a](const auto& d) { return d.second == a; });
        if (a != b && !intoSource && !outOfTarget) g.ends.emplace_back(a, b);
    }
    for (std::uint32_t e = 0; e < m; ++e)
        g.costs.push_back(0.5 * uniform(rng, code == 2 ? 0 : -3, 6));

    const auto randomTable = [&](std::size_t size, int low, int high) {
        std::vector<std::int32_t> table;
        for (std::size_t k = 0; k < size; ++k) table.push_back(uniform(rng, low, high));
        return table;
    };
    // A window resource: vertex tables lower and upper, edge table consumption.
    const auto windowTables = [&](WindowView& view) {
        view.lower = randomTable(n, 0, 8);
        view.upper.clear();
        for (std::uint32_t v = 0; v < n; ++v)
            view.upper.push_back(view.lower[v] + uniform(rng, 2, 8));
        view.lower.front() = 0;
        view.upper.back() = 16;
        for (std::uint32_t v = 0; v < n; ++v) {
            view.lower[v] += windowOffset;
            view.upper[v] += windowOffset;
            const bool depot = std::any_of(depots.begin(), depots.end(), [v](const auto& d) {
                return d.first == v || d.second == v;
            });
            if (widening.wideTimeWindows && !depot) {
                constexpr std::int64_t kOpen = std::int64_t{1} << 30;
                view.lower[v] = static_cast<int>(
                    std::max<std::int64_t>(INT32_MIN, std::int64_t{view.lower[v]} - kOpen));
                view.upper[v] = static_cast<int>(
                    std::min<std::int64_t>(INT32_MAX, std::int64_t{view.upper[v]} + kOpen));
            }
        }
        view.consumption = randomTable(m, 1, 4);
    };
    const std::int32_t scale = widening.capacityScale;
    const auto scaled = [scale](std::vector<std::int32_t> table) {
        for (auto& x : table) x *= scale;
        return table;
    };
    const auto tailDemands = [&](const std::vector<std::int32_t>& demand) {
        std::vector<int> consumption;
        for (const auto& [tail, head] : g.ends) consumption.push_back(demand[tail]);
        return consumption;
    };
    const auto rule = [](IRule::Type type, const std::string& resource) {
        return IRule(type, {resource}, "rule_" + resource);
    };
    const auto addRule = [&](IRule::Type type, const std::string& resource) {
        g.feasibilityRules.push_back(rule(type, resource));
        g.updateRules.push_back(rule(type, resource));
    };

    switch (code) {
    case 2:
    case 4: {  // capacity over edge consumptions, one global bound
        const int capacity = uniform(rng, 5, 9) * scale;
        const auto consumption = scaled(randomTable(m, 1, 3));
        g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                                 std::vector<std::vector<std::int32_t>>{consumption},
                                 std::vector<std::int32_t>{capacity}, 1, "load");
        g.windows.push_back({std::vector<int>(n, 0), std::vector<int>(n, capacity),
                             std::vector<int>(consumption.begin(), consumption.end())});
        addRule(IRule::Type::Capacity, "load");
        if (code == 4) g.costs[0] = -1.0;
        break;
    }
    case 3: {  // capacity over vertex demands, one global bound
        const int capacity = uniform(rng, 5, 9) * scale;
        const auto demand = scaled(randomTable(n, 1, 3));
        g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{demand},
                                 std::vector<std::vector<std::int32_t>>{},
                                 std::vector<std::int32_t>{capacity}, 1, "load");
        g.windows.push_back(
            {std::vector<int>(n, 0), std::vector<int>(n, capacity), tailDemands(demand)});
        addRule(IRule::Type::Capacity, "load");
        break;
    }
    case 5: {  // window with a consumption per vertex (charged at the tail)
        WindowView view;
        windowTables(view);
        const auto duration = randomTable(n, 1, 4);
        g.resources.emplace_back(
            std::vector<std::vector<std::int32_t>>{duration, view.lower, view.upper},
            std::vector<std::vector<std::int32_t>>{}, std::vector<std::int32_t>{}, 1, "time");
        view.consumption = tailDemands(duration);
        g.windows.push_back(view);
        addRule(IRule::Type::Window, "time");
        break;
    }
    case 6:
    case 8: {  // one window over edge consumptions; code 8 a second one
        for (int k = 0; k < (code == 8 ? 2 : 1); ++k) {
            WindowView view;
            windowTables(view);
            const std::string id = "time" + std::to_string(k);
            g.resources.emplace_back(
                std::vector<std::vector<std::int32_t>>{view.lower, view.upper},
                std::vector<std::vector<std::int32_t>>{view.consumption},
                std::vector<std::int32_t>{}, 1, id);
            g.windows.push_back(view);
            addRule(IRule::Type::Window, id);
        }
        break;
    }
    case 7: {  // capacity per vertex over edge consumptions, then demands under a global bound
        const auto bound = scaled(randomTable(n, 4, 9));
        const auto consumption = scaled(randomTable(m, 1, 3));
        g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{bound},
                                 std::vector<std::vector<std::int32_t>>{consumption},
                                 std::vector<std::int32_t>{}, 1, "load");
        g.windows.push_back({std::vector<int>(n, 0), std::vector<int>(bound.begin(), bound.end()),
                             std::vector<int>(consumption.begin(), consumption.end())});
        const int capacity = uniform(rng, 4, 9) * scale;
        const auto demand = scaled(randomTable(n, 0, 3));
        g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{demand},
                                 std::vector<std::vector<std::int32_t>>{},
                                 std::vector<std::int32_t>{capacity}, 1, "stock");
        g.windows.push_back(
            {std::vector<int>(n, 0), std::vector<int>(n, capacity), tailDemands(demand)});
        addRule(IRule::Type::Capacity, "load");
        addRule(IRule::Type::Capacity, "stock");
        break;
    }
    default:
        break;
    }
    return g;
}

// Whether `edges` is a walk from `source` to `target` (a simple path when `simple`) whose every
// prefix keeps each resource inside the windows of the vertices it reaches.
inline bool isFeasibleWalk(const ResourceUserGraph& g, const std::vector<std::uint32_t>& edges,
                           std::uint32_t source, std::uint32_t target, bool simple) {
    if (edges.empty()) return false;
    std::vector<int> times;
    for (const WindowView& w : g.windows) times.push_back(w.lower[source]);
    std::vector<bool> visited(g.numVertices, false);
    visited[source] = true;
    std::uint32_t at = source;
    for (const std::uint32_t e : edges) {
        if (e >= g.ends.size() || g.ends[e].first != at) return false;
        at = g.ends[e].second;
        if (simple && visited[at]) return false;
        visited[at] = true;
        for (std::size_t r = 0; r < g.windows.size(); ++r) {
            const WindowView& w = g.windows[r];
            times[r] = std::max(w.lower[at], times[r] + w.consumption[e]);
            if (times[r] > w.upper[at]) return false;
        }
    }
    return at == target;
}

struct CheapestWalk {
    std::int64_t cost = 0;
    std::vector<std::uint32_t> edges;
};

// Calls `visit(edges, cost)` for every resource-feasible walk from `source` to `target` of at
// least one edge, by depth-first enumeration (simple paths only when `simple`), with its cost
// under the scaled edge weights `weight`. A walk ends at its first arrival at the target and
// never re-enters the source: the labeling engines extend no label out of the target or back
// into the source. The walks are finite because every consumption is at least 1 and every
// window bounded.
template <class Visit>
void forEachFeasibleWalk(const ResourceUserGraph& g, const std::vector<std::int64_t>& weight,
                         std::uint32_t source, std::uint32_t target, bool simple, Visit&& visitWalk) {
    std::vector<std::vector<std::uint32_t>> out(g.numVertices);
    for (std::uint32_t e = 0; e < g.ends.size(); ++e) out[g.ends[e].first].push_back(e);
    std::vector<bool> onPath(g.numVertices, false);
    std::vector<std::uint32_t> edges;
    std::vector<int> times;
    for (const WindowView& w : g.windows) times.push_back(w.lower[source]);
    auto visit = [&](auto&& self, std::uint32_t v, std::int64_t cost) -> void {
        if (v == target && !edges.empty()) {
            visitWalk(edges, cost);
            return;
        }
        onPath[v] = true;
        for (const std::uint32_t e : out[v]) {
            const std::uint32_t head = g.ends[e].second;
            if (head == source || (simple && onPath[head])) continue;
            const std::vector<int> saved = times;
            bool feasible = true;
            // No consumption is negative, so a resource never falls along a walk: one past the
            // target's upper end can never arrive there (this bounds the walks through wide
            // windows).
            for (std::size_t r = 0; r < g.windows.size() && feasible; ++r) {
                const WindowView& w = g.windows[r];
                times[r] = std::max(w.lower[head], times[r] + w.consumption[e]);
                feasible = times[r] <= w.upper[head] && times[r] <= w.upper[target];
            }
            if (feasible) {
                edges.push_back(e);
                self(self, head, cost + weight[e]);
                edges.pop_back();
            }
            times = saved;
        }
        onPath[v] = false;
    };
    visit(visit, source, 0);
}

// The cheapest of those walks; empty when there is none.
inline std::optional<CheapestWalk> cheapestFeasibleWalk(const ResourceUserGraph& g,
                                                        const std::vector<std::int64_t>& weight,
                                                        std::uint32_t source, std::uint32_t target,
                                                        bool simple) {
    std::optional<CheapestWalk> best;
    forEachFeasibleWalk(g, weight, source, target, simple,
                        [&](const std::vector<std::uint32_t>& edges, std::int64_t cost) {
                            if (!best || cost < best->cost) best = {cost, edges};
                        });
    return best;
}

}  // namespace tarvek::testing
