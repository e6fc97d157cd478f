#pragma once

// The directed graph on which all pricing runs: per vertex its out-edges in
// insertion order, optionally a reverse graph with per vertex its in-edges
// (each in-record a copy of the edge data, so in-place writes go to both
// lists), and a table from edge id to the forward record.
//
// The storage types (`edge_info`, `vertex_info`, `container::`) and the container
// `tarvek::graph::bidirect_dynamic_graph` live in `tarvek::graph`; the container implements
// `tarvek::GraphInterface`.
// Other components walk `forward_graph`/`reverse_graph` directly and write
// `reducedCost` in place.

#include "graph/EdgeData.hpp"
#include "graph/GraphInterface.hpp"
#include "graph/ModelTypes.hpp"
#include "runtime/Assert.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace tarvek::graph {

// Edge descriptor of the constructors' input lists.
template <class EV>
struct edge_info {
    std::uint32_t source_id = 0;
    std::uint32_t target_id = 0;
    EV value{};
};

// Vertex descriptor of the resource graphs' vertex list.
template <class VV>
struct vertex_info {
    std::uint32_t id = 0;
    VV value{};
};

namespace container {

// `target_id` is the far end as seen from the list that holds the record,
// `source_id` the vertex whose list holds it.
template <class EV, class VId = std::uint32_t>
struct dynamic_edge {
    VId target_id = 0;
    VId source_id = 0;
    EV value{};
};

template <class EV, class VV, class VId = std::uint32_t>
struct dynamic_vertex {
    std::vector<dynamic_edge<EV, VId>> edges;
    VV value{};
};

// Graphs without resources carry no vertex data.
template <class EV, class VId>
struct dynamic_vertex<EV, void, VId> {
    std::vector<dynamic_edge<EV, VId>> edges;
};

// A vector of vertex records, each holding a vector of edge records.
template <class EV, class VV, class GV, class VId, bool Sourced>
struct vov_graph_traits {
    static_assert(Sourced, "edge records always store their source");
    using edge_type = dynamic_edge<EV, VId>;
    using vertex_type = dynamic_vertex<EV, VV, VId>;
    using edges_type = std::vector<edge_type>;
    using vertices_type = std::vector<vertex_type>;
};

// Per-direction storage: the vertex records indexed by vertex id.
template <class Traits>
class dynamic_graph_base : public Traits::vertices_type {
public:
    using edge_type = typename Traits::edge_type;
    using vertex_type = typename Traits::vertex_type;

    // Appends each descriptor, in the order given, to its source's list, or with `exchange` to
    // its target's list as the reverse record. Every end is checked before anything is stored
    // (std::runtime_error for an end at or beyond the vertex count, the source tested first),
    // and each list grows once. A non-const descriptor gives its value away to the record.
    template <class Descriptor>
    void load_edges(std::span<Descriptor> descriptors, bool exchange);
};

}  // namespace container


class GraphFilter;

template <class EV, class VV = void, class GV = void, class VId = std::uint32_t,
          class EId = std::uint32_t, bool Sourced = true,
          class Traits = container::vov_graph_traits<EV, VV, GV, VId, Sourced>>
class bidirect_dynamic_graph : public GraphInterface {
public:
    using edge_value_type = EV;
    using vertex_value_type = VV;
    using vertex_id_type = VId;
    using edge_id_type = EId;
    using edge_type = typename Traits::edge_type;
    using vertex_type = typename Traits::vertex_type;
    using graph_type = container::dynamic_graph_base<Traits>;
    using edge_info_type = edge_info<EV>;

    static constexpr bool has_vertex_value = !std::is_void_v<VV>;
    using vertex_info_type = vertex_info<std::conditional_t<has_vertex_value, VV, char>>;
    // Distance of a vertex that a search did not reach.
    template <class Cost>
    static constexpr Cost unreached = std::numeric_limits<Cost>::max();

    // No-resource graph: the vertex count is 1 + the largest end id (1 for an
    // empty list). Edge ids must be 0..m-1, each once: std::invalid_argument
    // "edge id out of range in load_edges" or "duplicate edge id in load_edges"
    // otherwise. `sharedGraph` marks a graph that several graph models price
    // together; `reverse` builds the reverse graph.
    bidirect_dynamic_graph(std::span<const edge_info_type> edges, model::GraphId graphId,
                           bool sharedGraph, bool reverse)
        requires(!has_vertex_value);

    // Resource graphs: one vertex per vertex descriptor (ids below the count,
    // std::invalid_argument "vertex id out of range" otherwise).
    bidirect_dynamic_graph(std::span<const edge_info_type> edges,
                           std::span<const vertex_info_type> vertices,
                           model::GraphId graphId, bool sharedGraph, bool reverse)
        requires(has_vertex_value);

    // As above, taking the data of the lists over: each forward record and vertex receives its
    // descriptor's value, only the reverse graph gets copies.
    bidirect_dynamic_graph(std::vector<edge_info_type>&& edges,
                           std::vector<vertex_info_type>&& vertices, model::GraphId graphId,
                           bool sharedGraph, bool reverse)
        requires(has_vertex_value);

    ~bidirect_dynamic_graph() override;

    // Appends an edge whose data carries the next edge id (std::domain_error
    // "Must be next id" otherwise, and nothing changes). Both ends must be
    // existing vertices (std::invalid_argument otherwise).
    void add_edge(VId source, VId target, EV data);

    // The in-edge records of v; std::logic_error without a reverse graph.
    std::span<edge_type> in_going(VId v);
    std::span<const edge_type> in_going(VId v) const;
    void resize_in_going_edges(VId v, std::uint64_t n);
    void drop_reverse_graph();

    // The forward record of an edge id; std::out_of_range "edge id out of
    // range" for an id the graph does not have.
    const edge_type& edge(EId id) const;

    std::uint64_t num_vertices() const override { return forward_graph.size(); }
    std::uint64_t num_edges() const override;
    std::uint32_t getFromVertex(model::EdgeId edge) const override;
    std::uint32_t getToVertex(model::EdgeId edge) const override;
    std::int32_t getScaleFactor() const override { return 1000000; }
    void print(std::ostream& os) const override;
    double getTotalEdgeCost() const override;
    model::GraphId getGraphId() const noexcept override { return graph_id; }

    // A* search from `source` to `targets`, pruned by the largest open cutoff
    // and guided by `lowerBounds` (a lower bound per vertex of the weight
    // still needed to reach a target). Edge weight: `weight(edge record)`; an
    // edge weighing `unreached<Cost>` is not there (a filtered edge).
    // `lowerBounds` must be consistent for these weights (lb(u) <= w(u,v) +
    // lb(v)), as exact distances to the targets are, for the distances of the
    // targets to be exact. Throws std::logic_error "Backward astar() requires
    // a reverse graph", std::invalid_argument "targets/cutoffs size mismatch"
    // or "lowerBounds wrong size" before writing anything.
    template <class Cost, class WeightFn>
    void astar(VId source, bool forward, WeightFn&& weight, std::vector<Cost>& dist,
               std::vector<VId>& pred, const std::vector<VId>& targets,
               const std::vector<Cost>& cutoffs, const std::vector<Cost>& lowerBounds) const;

    // Least weight between every vertex and its nearest target (forward: from
    // the vertex to a target). Exact with negative weights as long as no
    // cycle has negative total weight.
    template <class Cost, class WeightFn>
    void lower_bounds_to_targets(const std::vector<VId>& targets, bool forward,
                                 WeightFn&& weight, std::vector<Cost>& bounds) const;

    // Appends the vertices to `order` (kept as it is) in a topological order:
    // sources by increasing id on a last-in-first-out stack, a head pushed
    // when its last in-edge is taken. Vertices on a cycle, or reachable only
    // through one, are left out.
    void topological_sort(std::vector<VId>& order) const
        requires(!has_vertex_value);

    // Sets the bit of `start` and of every vertex reachable from it (forward:
    // along out-edges; backward: along in-edges) and clears all others.
    // `reached` must have one bit per vertex. Throws std::logic_error
    // "Backward dijkstraPathExists() requires a reverse graph" before writing.
    void dijkstraPathExists(VId start, bool forward, std::vector<bool>& reached) const
        requires(has_vertex_value);

    // Resource-window reachability of the first resource over the vertices and
    // edges that `filter` keeps. Windows are vertex data ints 0 (lower) and 1
    // (upper) of this graph, consumptions edge resource 0.
    // Forward from `start`: earliest arrival time per vertex, waiting allowed;
    // existing vertices that are not reached report kWindowForwardStart.
    // Backward towards `start`: latest time at which a vertex may be left and
    // still reach `start`; existing vertices that are not reached report 0.
    // Times may be anywhere in the 32-bit range, negative or beyond those
    // initial values. The start's time is set to its lower
    // (forward) or upper (backward) bound even when the filter removed it.
    // Vertices removed by the filter are not written. `reached` (all false on
    // entry) gets the bit of every settled vertex; `times` and `reached` must
    // have one entry per vertex. Throws std::logic_error "Backward
    // dijkstra_window() requires a reverse graph" before writing anything.
    // What the filter keeps is searched in topological order, without a
    // queue, when it has no cycle and no negative consumption.
    void dijkstra_window(const GraphFilter& filter, VId start, bool forward,
                         std::vector<bool>& reached, std::vector<std::int32_t>& times) const
        requires(has_vertex_value);

    model::GraphId graph_id = 0;
    graph_type forward_graph;
    graph_type reverse_graph;
    std::vector<edge_type*> edges_by_id;
    bool has_reverse_graph = false;

private:
    template <class EdgeDescriptor, class VertexDescriptor>
    void load(std::span<EdgeDescriptor> edges, std::span<VertexDescriptor> vertices);
    void buildEdgesById(std::size_t m);
};

// Initial time of an existing vertex in the forward window search (2^30 - 1).
inline constexpr std::int32_t kWindowForwardStart = 1073741823;

using GraphNoResource = bidirect_dynamic_graph<instance::EdgeData0>;
using GraphVE = bidirect_dynamic_graph<instance::EdgeDataVE, std::array<std::int32_t, 2>>;
using GraphVEGV = bidirect_dynamic_graph<instance::EdgeDataVE, std::array<std::int32_t, 4>>;
using GraphGeneral = bidirect_dynamic_graph<instance::EdgeDataGeneral, std::vector<std::int32_t>>;

extern template class bidirect_dynamic_graph<instance::EdgeData0>;
extern template class bidirect_dynamic_graph<instance::EdgeDataVE, std::array<std::int32_t, 2>>;
extern template class bidirect_dynamic_graph<instance::EdgeDataVE, std::array<std::int32_t, 4>>;
extern template class bidirect_dynamic_graph<instance::EdgeDataGeneral, std::vector<std::int32_t>>;

// Inline implementation

namespace detail {

// a + b, or false when the sum leaves the range of Cost.
template <class Cost>
inline bool checkedAdd(Cost a, Cost b, Cost& sum) {
    return !__builtin_add_overflow(a, b, &sum);
}

}  // namespace detail

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
template <class Cost, class WeightFn>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::astar(
    VId source, bool forward, WeightFn&& weight, std::vector<Cost>& dist, std::vector<VId>& pred,
    const std::vector<VId>& targets, const std::vector<Cost>& cutoffs,
    const std::vector<Cost>& lowerBounds) const {
    if (!forward && !has_reverse_graph)
        throw std::logic_error("Backward astar() requires a reverse graph");
    if (targets.size() != cutoffs.size())
        throw std::invalid_argument("targets/cutoffs size mismatch");
    const std::size_t n = forward_graph.size();
    if (lowerBounds.size() < n) throw std::invalid_argument("lowerBounds wrong size");

    constexpr Cost kUnreached = unreached<Cost>;
    const graph_type& lists = forward ? forward_graph : reverse_graph;
    dist.assign(n, kUnreached);
    pred.resize(n);

    struct Entry {
        VId vertex;
        Cost key;
        Cost distance;
    };
    struct OpenTarget {
        VId target;
        Cost cutoff;
    };
    const auto laterFirst = [](const Entry& a, const Entry& b) { return a.key > b.key; };

    std::vector<bool> isTarget(n, false);
    std::vector<OpenTarget> open;
    open.reserve(targets.size());
    TARVEK_ASSERT(source < n);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        TARVEK_ASSERT(targets[i] < n);
        isTarget[targets[i]] = true;
        open.push_back({targets[i], cutoffs[i]});
    }

    dist[source] = 0;
    if (targets.empty()) return;
    Cost threshold = *std::max_element(cutoffs.begin(), cutoffs.end());

    // The source's key is 0 unless its bound is negative: with negative
    // weights a path may end below 0, and a key of 0 would stop the search
    // before a cutoff below 0 could be met.
    std::vector<Entry> heap;
    heap.push_back({source, std::min<Cost>(0, lowerBounds[source]), 0});
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), laterFirst);
        const Entry top = heap.back();
        heap.pop_back();
        const VId v = top.vertex;
        const Cost g = top.distance;
        if (g != dist[v]) continue;
        if (open.empty()) break;
        if (top.key > threshold) break;

        if (isTarget[v]) {
            auto first = std::find_if(open.begin(), open.end(),
                                      [v](const OpenTarget& o) { return o.target == v; });
            if (first != open.end()) {
                const Cost firstCutoff = first->cutoff;
                std::erase_if(open, [v](const OpenTarget& o) { return o.target == v; });
                if (open.empty()) {
                    threshold = firstCutoff;
                } else {
                    threshold = std::max_element(open.begin(), open.end(),
                                                 [](const OpenTarget& a, const OpenTarget& b) {
                                                     return a.cutoff < b.cutoff;
                                                 })->cutoff;
                }
            }
        }

        if (g == kUnreached) continue;
        for (const edge_type& e : lists[v].edges) {
            const VId u = e.target_id;
            const Cost w = static_cast<Cost>(weight(e));
            if (w == kUnreached) continue;
            Cost d;
            Cost key;
            if (!detail::checkedAdd(g, w, d) || d == kUnreached) continue;
            if (!detail::checkedAdd(d, lowerBounds[u], key)) continue;
            if (key > threshold) continue;
            if (dist[u] <= d) continue;
            dist[u] = d;
            pred[u] = v;
            heap.push_back({u, key, d});
            std::push_heap(heap.begin(), heap.end(), laterFirst);
        }
    }
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
template <class Cost, class WeightFn>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::lower_bounds_to_targets(
    const std::vector<VId>& targets, bool forward, WeightFn&& weight,
    std::vector<Cost>& bounds) const {
    constexpr Cost kUnreached = unreached<Cost>;
    const std::size_t n = forward_graph.size();
    bounds.assign(n, kUnreached);

    struct Entry {
        VId vertex;
        Cost distance;
    };
    const auto laterFirst = [](const Entry& a, const Entry& b) { return a.distance > b.distance; };
    std::vector<Entry> heap;
    for (VId t : targets) {
        TARVEK_ASSERT(t < n);
        bounds[t] = 0;
        heap.push_back({t, 0});
        std::push_heap(heap.begin(), heap.end(), laterFirst);
    }

    // Without a reverse graph the in-lists of a forward bound search are built
    // here, as one flat array grouped by head, with each weight evaluated once.
    struct ReverseEntry {
        VId neighbour;
        Cost weight;
    };
    std::vector<ReverseEntry> reverseEntries;
    std::vector<std::size_t> reverseStart;
    const bool useTemporary = forward && !has_reverse_graph;
    const graph_type* lists = nullptr;
    if (useTemporary) {
        reverseStart.assign(n + 1, 0);
        for (std::size_t u = 0; u < n; ++u)
            for (const edge_type& e : forward_graph[u].edges) ++reverseStart[e.target_id + 1];
        for (std::size_t v = 0; v < n; ++v) reverseStart[v + 1] += reverseStart[v];
        reverseEntries.resize(reverseStart[n]);
        std::vector<std::size_t> next(reverseStart.begin(), reverseStart.end() - 1);
        for (std::size_t u = 0; u < n; ++u)
            for (const edge_type& e : forward_graph[u].edges)
                reverseEntries[next[e.target_id]++] = {static_cast<VId>(u),
                                                       static_cast<Cost>(weight(e))};
    } else {
        lists = (has_reverse_graph && forward) ? &reverse_graph : &forward_graph;
    }

    const auto relax = [&](Cost d, VId x, Cost w) {
        Cost e;
        if (!detail::checkedAdd(d, w, e) || e == kUnreached) return;
        if (bounds[x] <= e) return;
        bounds[x] = e;
        heap.push_back({x, e});
        std::push_heap(heap.begin(), heap.end(), laterFirst);
    };

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), laterFirst);
        const Entry top = heap.back();
        heap.pop_back();
        const VId v = top.vertex;
        const Cost d = top.distance;
        if (d != bounds[v] || d == kUnreached) continue;
        if (useTemporary) {
            for (std::size_t i = reverseStart[v]; i < reverseStart[v + 1]; ++i)
                relax(d, reverseEntries[i].neighbour, reverseEntries[i].weight);
        } else {
            for (const edge_type& e : (*lists)[v].edges)
                relax(d, e.target_id, static_cast<Cost>(weight(e)));
        }
    }
}

}  // namespace tarvek::graph
