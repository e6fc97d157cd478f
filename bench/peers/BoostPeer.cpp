/*
 * Solves a resource-constrained shortest-path instance with Boost's label-setting search and
 * reports the cheapest path found. The instance becomes a Boost graph whose edges carry their
 * instance ids, so the extension step can look up costs and uses, and the answer can be given in
 * those same ids. During the search, one functor extends labels within the limits and another
 * discards dominated ones. Each run overwrites the same solution vectors and label count, so what
 * is read afterwards describes the last run.
 */
#include "BoostPeer.hpp"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/r_c_shortest_paths.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tarvek::bench {
namespace {

constexpr std::uint32_t kMaxResources = 10;

struct VertexProperty {
    int num = 0;
};
struct EdgeProperty {
    int num = 0;
};
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS,
                                         VertexProperty, EdgeProperty>;
using BoostEdge = boost::graph_traits<BoostGraph>::edge_descriptor;

// Cost, then the resources' use; unused resources stay 0.
struct Consumption {
    std::int64_t cost = 0;
    std::array<std::int32_t, kMaxResources> use{};
};

[[maybe_unused]] bool operator==(const Consumption& a, const Consumption& b) {
    return a.cost == b.cost && a.use == b.use;
}

// The label queue pops the least container first: cheapest first, then least use.
bool operator<(const Consumption& a, const Consumption& b) {
    if (a.cost != b.cost) {
        return a.cost < b.cost;
    }
    return a.use < b.use;
}

// Holds a plain pointer, so the instance must outlive the search.
struct Extension {
    const PeerInstance* instance;
    bool operator()(const BoostGraph& g, Consumption& next, const Consumption& previous,
                    BoostEdge edge) const {
        const auto e = static_cast<std::uint32_t>(g[edge].num);
        next.cost = previous.cost + instance->costs[e];
        for (std::uint32_t k = 0; k < instance->resources; ++k) {
            next.use[k] = previous.use[k] + instance->use(e, k);
            // A limit may be met exactly: with limit 12 and 9 already used, an edge using 3 passes
            // and one using 4 is refused. Refusing mid-path loses nothing, since uses are never
            // negative.
            if (next.use[k] > instance->limits[k]) {
                return false;
            }
        }
        return true;
    }
};

// Cost 5 with use {3, 4} dominates cost 5 with {3, 6}, but not cost 4 with {9, 9}. Equal labels
// dominate each other, as both comparisons are strict.
struct Dominance {
    std::uint32_t resources;
    bool operator()(const Consumption& a, const Consumption& b) const {
        if (a.cost > b.cost) {
            return false;
        }
        for (std::uint32_t k = 0; k < resources; ++k) {
            if (a.use[k] > b.use[k]) {
                return false;
            }
        }
        return true;
    }
};

// Counts the labels the extension accepted.
struct Counter : boost::default_r_c_shortest_paths_visitor {
    // A pointer, because Boost takes the visitor by value and a count kept inside would be lost
    // with the copy.
    std::uint64_t* feasible;
    template <class Label, class Graph>
    void on_label_feasible(const Label&, const Graph&) {
        ++*feasible;
    }
};

}  // namespace

ToolResult runBoost(const PeerInstance& instance, int repeats, double budgetMs) {
    // The fixed array in Consumption has no room for an eleventh resource, which the extension
    // would write past its end.
    if (instance.resources > kMaxResources) {
        throw std::invalid_argument("runBoost: at most 10 resources");
    }
    ToolResult result;
    const auto setupStart = std::chrono::steady_clock::now();
    BoostGraph g(instance.vertices);
    for (std::uint32_t v = 0; v < instance.vertices; ++v) {
        g[v].num = static_cast<int>(v);
    }
    for (std::uint32_t e = 0; e < instance.ends.size(); ++e) {
        const auto added = boost::add_edge(instance.ends[e].first, instance.ends[e].second, g);
        g[added.first].num = static_cast<int>(e);
    }
    result.setupMs = millisecondsSince(setupStart);

    std::vector<std::vector<BoostEdge>> solutions;
    std::vector<Consumption> containers;
    const auto solve = [&] {
        solutions.clear();
        containers.clear();
        result.labels = 0;
        boost::r_c_shortest_paths(g, boost::get(&VertexProperty::num, g),
                                  boost::get(&EdgeProperty::num, g), instance.source,
                                  instance.target, solutions, containers, Consumption{},
                                  Extension{&instance}, Dominance{instance.resources},
                                  std::allocator<int>(), Counter{{}, &result.labels});
    };
    timeRuns(result, repeats, budgetMs, solve);
    result.paths = solutions.size();
    // The size stands for "none yet". Costs 40, 35, 35 select index 1, as ties keep the earlier
    // path; with no solutions, found stays false.
    std::size_t best = solutions.size();
    for (std::size_t p = 0; p < solutions.size(); ++p) {
        if (best == solutions.size() || containers[p].cost < containers[best].cost) {
            best = p;
        }
    }
    if (best < solutions.size()) {
        result.found = true;
        result.cost = containers[best].cost;
        // Boost lists a path's edges from the target back to the source.
        for (auto it = solutions[best].rbegin(); it != solutions[best].rend(); ++it) {
            result.edges.push_back(static_cast<std::uint32_t>(g[*it].num));
        }
    }
    return result;
}

}  // namespace tarvek::bench
