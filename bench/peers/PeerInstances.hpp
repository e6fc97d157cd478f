#pragma once

// Seeded resource-constrained shortest-path instances in the shape of the classic sets of
// Beasley and Christofides: 100 to 500 vertices, about ten out-edges per vertex, 1 to 10
// resources on the edges with an upper limit on each path total, non-negative integer costs.
// Source 0, target n - 1; no edge enters the source or leaves the target.
//
// Three families:
//  - "dag": edges only from a vertex to one of the next n / 4 vertices, so the graph has no
//    cycle and every path has at least 4 edges, whatever n;
//  - "cyc": the same plus two back edges per inner vertex (to two of the previous n / 4 inner
//    vertices), so the graph has many cycles;
//  - "long": the shape where labeling is hardest, tight limits on long, costly optimal paths
//    through many cycles: six edges from each vertex to one of the next eight and two back
//    edges to one of the previous eight inner vertices, so every path has at least n / 8 edges
//    and the optimum gathers many of them; an edge's resources lie within 3 of one common draw
//    from 3 to 17 (at least 1 for the one that must be), and the limits sit much closer to R's
//    use (below).
// The first resource is at least 1 on every edge; optionally ("_free") the last one is instead.
// No two edges share both ends.
//
// Limits bind: P is the cheapest path without resources and R the path of least total resource
// use (all resources added); with K resources each limit is R's use plus 1 / (2 K^(1/4)) of the
// way to P's use when P uses more, else R's use (more resources leave less room on each, which
// keeps the Pareto sets of every tool within reach); on "long" instances 1 / (6 K) of the way,
// since Pareto sets over long paths grow much faster with K. So R is feasible and P is not (instances
// where P uses no more than R on every resource are drawn again). With non-negative costs and
// upper limits only, the cheapest feasible walk is a simple path, so walk and path solvers
// answer the same question.
//
// The instance text format, read by run_peers.py:
//   name NAME / family dag|cyc|long / vertices N / source S / target T / resources K /
//   limits L_0 .. L_K-1 / edges M / then M lines "tail head cost c_0 .. c_K-1".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek::bench {

enum class PeerFamily { Dag, Cyc, Long };

inline const char* familyName(PeerFamily family) {
    switch (family) {
        case PeerFamily::Dag: return "dag";
        case PeerFamily::Cyc: return "cyc";
        case PeerFamily::Long: return "long";
    }
    return "dag";
}

struct PeerInstance {
    std::string name;
    PeerFamily family = PeerFamily::Dag;
    bool cyclic = false;
    std::uint32_t vertices = 0;
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    std::uint32_t resources = 0;
    std::vector<std::int32_t> limits;                           // per resource
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // edge id = position
    std::vector<std::int64_t> costs;                            // per edge
    std::vector<std::int32_t> consumption;  // edge e, resource k: at e * K + k
    std::int64_t unconstrainedCost = 0;     // cost of P (infeasible)
    std::int64_t referenceCost = 0;         // cost of R (feasible)

    std::int32_t use(std::uint32_t edge, std::uint32_t resource) const {
        return consumption[static_cast<std::size_t>(edge) * resources + resource];
    }
};

namespace detail {

// Dijkstra from the source over non-negative edge weights; the edge ids of a cheapest path to
// the target (empty when the target is unreachable).
inline std::vector<std::uint32_t> cheapestPath(
    const PeerInstance& instance, const std::function<std::int64_t(std::uint32_t)>& weight) {
    const std::uint32_t n = instance.vertices;
    std::vector<std::vector<std::uint32_t>> out(n);
    for (std::uint32_t e = 0; e < instance.ends.size(); ++e) {
        out[instance.ends[e].first].push_back(e);
    }
    constexpr std::int64_t kInf = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> distance(n, kInf);
    std::vector<std::uint32_t> via(n, std::numeric_limits<std::uint32_t>::max());
    using Entry = std::pair<std::int64_t, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    distance[instance.source] = 0;
    queue.push({0, instance.source});
    while (!queue.empty()) {
        const auto [d, u] = queue.top();
        queue.pop();
        if (d != distance[u]) {
            continue;
        }
        for (const std::uint32_t e : out[u]) {
            const std::uint32_t v = instance.ends[e].second;
            const std::int64_t candidate = d + weight(e);
            if (candidate < distance[v]) {
                distance[v] = candidate;
                via[v] = e;
                queue.push({candidate, v});
            }
        }
    }
    std::vector<std::uint32_t> path;
    if (distance[instance.target] == kInf) {
        return path;
    }
    for (std::uint32_t v = instance.target; v != instance.source; v = instance.ends[via[v]].first) {
        path.push_back(via[v]);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace detail

// The path's cost and per-resource use.
inline std::pair<std::int64_t, std::vector<std::int64_t>> pathUse(
    const PeerInstance& instance, const std::vector<std::uint32_t>& edges) {
    std::int64_t cost = 0;
    std::vector<std::int64_t> use(instance.resources, 0);
    for (const std::uint32_t e : edges) {
        cost += instance.costs[e];
        for (std::uint32_t k = 0; k < instance.resources; ++k) {
            use[k] += instance.use(e, k);
        }
    }
    return {cost, use};
}

// Whether `edges` is a source-to-target walk within every limit.
inline bool feasiblePath(const PeerInstance& instance, const std::vector<std::uint32_t>& edges) {
    if (edges.empty()) {
        return false;
    }
    std::uint32_t at = instance.source;
    for (const std::uint32_t e : edges) {
        if (e >= instance.ends.size() || instance.ends[e].first != at) {
            return false;
        }
        at = instance.ends[e].second;
    }
    if (at != instance.target) {
        return false;
    }
    const auto use = pathUse(instance, edges).second;
    for (std::uint32_t k = 0; k < instance.resources; ++k) {
        if (use[k] > instance.limits[k]) {
            return false;
        }
    }
    return true;
}

inline constexpr std::uint32_t kOutDegree = 10;
inline constexpr std::uint32_t kBackEdges = 2;
inline constexpr std::int64_t kMaxCost = 100;
inline constexpr std::int32_t kMaxUse = 20;
// The "long" family: forward edges reach this far, and this many of them leave each vertex.
inline constexpr std::uint32_t kLongSpan = 8;
inline constexpr std::uint32_t kLongOutDegree = 6;
inline constexpr std::int64_t kLongSpread = 3;

// With `freeFirst` and two or more resources the first resource is drawn from 0 like the others
// (so it may consume nothing on a cycle, as in the classic sets) and the last one is at least 1
// on every edge instead; the name ends in "_free". The draws are the same in number and order.
inline PeerInstance peerInstance(std::uint32_t vertices, std::uint32_t resources,
                                 PeerFamily family, std::uint64_t seed, bool freeFirst = false) {
    const bool cyclic = family != PeerFamily::Dag;
    const bool longPaths = family == PeerFamily::Long;
    const std::uint32_t positive = freeFirst && resources >= 2 ? resources - 1 : 0;
    const std::uint32_t kSpan = longPaths ? kLongSpan : std::max(vertices / 4, kOutDegree);
    const std::uint32_t outDegree = longPaths ? kLongOutDegree : kOutDegree;
    std::mt19937_64 rng(seed * 1000003 + vertices * 101 + resources * 7 + (cyclic ? 1 : 0) +
                        (longPaths ? 2 : 0));
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        PeerInstance instance;
        instance.name = familyName(family) + std::to_string(vertices) + "_r" +
                        std::to_string(resources) + "_s" + std::to_string(seed) +
                        (positive != 0 ? "_free" : "");
        instance.family = family;
        instance.cyclic = cyclic;
        instance.vertices = vertices;
        instance.source = 0;
        instance.target = vertices - 1;
        instance.resources = resources;
        for (std::uint32_t u = 0; u + 1 < vertices; ++u) {
            std::vector<std::uint32_t> ahead(std::min(kSpan, vertices - 1 - u));
            std::iota(ahead.begin(), ahead.end(), u + 1);
            std::shuffle(ahead.begin(), ahead.end(), rng);
            ahead.resize(std::min<std::size_t>(ahead.size(), outDegree));
            for (const std::uint32_t v : ahead) {
                instance.ends.emplace_back(u, v);
            }
            if (cyclic && u >= 2) {
                // Back edges stay among the inner vertices (none into the source) and go to
                // distinct vertices: no two edges share both ends, as a graph of vertex pairs
                // (cspy's) needs.
                const std::uint32_t low = u > kSpan ? u - kSpan : 1;
                std::vector<std::uint32_t> behind(u - low);
                std::iota(behind.begin(), behind.end(), low);
                std::shuffle(behind.begin(), behind.end(), rng);
                behind.resize(std::min<std::size_t>(behind.size(), kBackEdges));
                for (const std::uint32_t v : behind) {
                    instance.ends.emplace_back(u, v);
                }
            }
        }
        for (std::size_t e = 0; e < instance.ends.size(); ++e) {
            instance.costs.push_back(draw(0, kMaxCost));
            // On "long" instances the resources of an edge lie within kLongSpread of one common
            // draw (as time and distance do): with independent draws the Pareto sets of ten
            // resources over paths of dozens of edges are beyond every tool.
            const std::int64_t common = longPaths ? draw(kLongSpread, kMaxUse - kLongSpread) : 0;
            for (std::uint32_t k = 0; k < resources; ++k) {
                // One resource (the first unless `freeFirst`) is at least 1 on every edge: a
                // walk's length is bounded by its limit, and it orders the labels of the tools
                // that need a resource growing along every cycle.
                const std::int64_t low = k == positive ? 1 : 0;
                instance.consumption.push_back(static_cast<std::int32_t>(
                    longPaths ? std::max(low, common + draw(-kLongSpread, kLongSpread))
                              : draw(low, kMaxUse)));
            }
        }
        const auto cheapest = detail::cheapestPath(
            instance, [&](std::uint32_t e) { return instance.costs[e]; });
        const auto leanest = detail::cheapestPath(instance, [&](std::uint32_t e) {
            std::int64_t total = 0;
            for (std::uint32_t k = 0; k < resources; ++k) {
                total += instance.use(e, k);
            }
            return total;
        });
        if (cheapest.empty() || leanest.empty()) {
            continue;
        }
        const auto [pCost, pUse] = pathUse(instance, cheapest);
        const auto [rCost, rUse] = pathUse(instance, leanest);
        const double room = longPaths ? 6.0 * static_cast<double>(resources)
                                      : 2.0 * std::sqrt(std::sqrt(static_cast<double>(resources)));
        bool binding = false;
        for (std::uint32_t k = 0; k < resources; ++k) {
            std::int64_t limit = rUse[k];
            if (pUse[k] > rUse[k]) {
                limit += static_cast<std::int64_t>(static_cast<double>(pUse[k] - rUse[k]) / room);
                binding = binding || limit < pUse[k];
            }
            instance.limits.push_back(static_cast<std::int32_t>(limit));
        }
        if (!binding || !feasiblePath(instance, leanest) || feasiblePath(instance, cheapest)) {
            continue;
        }
        instance.unconstrainedCost = pCost;
        instance.referenceCost = rCost;
        return instance;
    }
    throw std::runtime_error("peerInstance: no binding instance in 100 draws");
}

inline void writeInstance(const PeerInstance& instance, const std::string& file) {
    std::ofstream out(file);
    out << "name " << instance.name << "\nfamily " << familyName(instance.family)
        << "\nvertices " << instance.vertices << "\nsource " << instance.source << "\ntarget "
        << instance.target << "\nresources " << instance.resources << "\nlimits";
    for (const std::int32_t limit : instance.limits) {
        out << ' ' << limit;
    }
    out << "\nedges " << instance.ends.size() << '\n';
    for (std::uint32_t e = 0; e < instance.ends.size(); ++e) {
        out << instance.ends[e].first << ' ' << instance.ends[e].second << ' '
            << instance.costs[e];
        for (std::uint32_t k = 0; k < instance.resources; ++k) {
            out << ' ' << instance.use(e, k);
        }
        out << '\n';
    }
    if (!out) {
        throw std::runtime_error("writeInstance: cannot write " + file);
    }
}

}  // namespace tarvek::bench
