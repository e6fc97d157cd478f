#include "graph/GraphSupportNoResource.hpp"

#include "graph/GraphFilter.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>

namespace tarvek {

namespace {

template <class G>
void writeReducedCosts(G& graph, const model::GraphSourceTargets& sourceTargets, bool sharedGraph,
                       const std::unordered_map<model::VertexId, double>& vertexDuals,
                       const std::unordered_map<model::EdgeId, double>& edgeDuals,
                       bool ignoreCost) {
    const std::size_t n = graph.forward_graph.size();
    // Dense vertex duals: one hash look-up per dual instead of one per edge.
    std::vector<double> dual(n, 0.0);
    for (const auto& [vertex, value] : vertexDuals)
        if (vertex < n) dual[vertex] = value;
    const auto edgeDual = [&](std::uint32_t id) {
        if (edgeDuals.empty()) return 0.0;
        const auto it = edgeDuals.find(id);
        return it == edgeDuals.end() ? 0.0 : it->second;
    };
    const double scale = static_cast<double>(graph.getScaleFactor());
    const auto& targets = sourceTargets.targets;
    const model::VertexId source = sourceTargets.source;
    // A path's column in the master counts the duals of the tail vertices of its edges: its
    // source and every vertex it passes, never its last vertex. The half rule (half of a
    // vertex's dual on each edge at it, the source's in full on its out-edges, nothing on the
    // edges into the target) gives every path the same total and balances the two directions
    // of labeling; it is exact only when no path can come back to the source or pass through
    // the target, so it is used only then.
    bool halfRule = targets.size() == 1 && !sharedGraph && source < n && targets.front() < n &&
                    graph.forward_graph[targets.front()].edges.empty();
    for (std::size_t v = 0; halfRule && v < n; ++v)
        for (const auto& e : graph.forward_graph[v].edges)
            if (e.target_id == source) halfRule = false;
    const model::VertexId target = halfRule ? targets.front() : 0;

    // Both copies of an edge are computed by this one expression so that they
    // agree to the last bit.
    const auto reducedCost = [&](std::uint32_t tail, std::uint32_t head, double cost,
                                 std::uint32_t id) {
        const double c = ignoreCost ? 0.0 : cost;
        double value;
        if (halfRule) {
            const double a = tail == source ? dual[tail] : dual[tail] / 2;
            const double b = head == target ? 0.0 : dual[head] / 2;
            value = ((c - a) - b) - edgeDual(id);
        } else {
            value = (c - dual[tail]) - edgeDual(id);
        }
        // Saturated: a large dual must not wrap an edge into the cheapest one.
        return numeric::scaleSaturated(value, scale);
    };

    for (std::size_t v = 0; v < n; ++v) {
        for (auto& e : graph.forward_graph[v].edges)
            e.value.reducedCost = reducedCost(static_cast<std::uint32_t>(v), e.target_id,
                                              e.value.cost, e.value.id);
        if (graph.has_reverse_graph)
            for (auto& r : graph.reverse_graph[v].edges)
                r.value.reducedCost = reducedCost(r.target_id, static_cast<std::uint32_t>(v),
                                                  r.value.cost, r.value.id);
    }
}

template <class G>
bool narrowFilter(G& graph, const model::GraphSourceTargets& sourceTargets, std::uint32_t k,
                  graph::GraphFilter& filter, std::vector<std::uint64_t>& outDegrees,
                  std::vector<std::uint64_t>& inDegrees,
                  std::unordered_map<std::uint32_t, FilterData>& filterCache, bool& degreesReady) {
    if (k == 0 || k == 0xFFFFFFFFu) return false;
    const std::uint64_t m = graph.num_edges();
    if (k >= m) return false;
    const std::size_t n = graph.forward_graph.size();
    if (!degreesReady) {
        degreesReady = true;
        outDegrees.assign(n, 0);
        inDegrees.assign(n, 0);
        for (std::size_t v = 0; v < n; ++v) {
            outDegrees[v] = graph.forward_graph[v].edges.size();
            if (graph.has_reverse_graph) inDegrees[v] = graph.reverse_graph[v].edges.size();
        }
        if (!graph.has_reverse_graph)
            for (const auto& vertex : graph.forward_graph)
                for (const auto& e : vertex.edges) ++inDegrees[e.target_id];
    }
    auto [entry, created] = filterCache.try_emplace(k);
    std::vector<std::uint32_t>& candidates = entry->second.candidates;
    if (created) {
        const auto& targets = sourceTargets.targets;
        const std::uint64_t ids = std::min<std::uint64_t>(m, graph.edges_by_id.size());
        for (std::uint32_t id = 0; id < ids; ++id) {
            const auto& e = *graph.edges_by_id[id];
            if (e.source_id == sourceTargets.source) continue;
            if (std::find(targets.begin(), targets.end(), e.target_id) != targets.end()) continue;
            if (outDegrees[e.source_id] > k && inDegrees[e.target_id] > k)
                candidates.push_back(id);
        }
    }
    if (candidates.empty()) return false;

    std::sort(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
        return graph.edges_by_id[a]->value.reducedCost > graph.edges_by_id[b]->value.reducedCost;
    });
    std::vector<std::uint64_t> outLeft = outDegrees;
    std::vector<std::uint64_t> inLeft = inDegrees;
    auto& edgeBits = filter.is_existing_edges();
    // Edges switched off before (a closed vertex's) count for neither end: the k kept per vertex
    // are k that a search may use.
    const std::uint64_t known = std::min<std::uint64_t>(
        {m, graph.edges_by_id.size(), static_cast<std::uint64_t>(edgeBits.size())});
    for (std::uint64_t id = 0; id < known; ++id) {
        if (edgeBits[id]) continue;
        const auto& e = *graph.edges_by_id[id];
        if (outLeft[e.source_id] > 0) --outLeft[e.source_id];
        if (inLeft[e.target_id] > 0) --inLeft[e.target_id];
    }
    for (std::uint32_t id : candidates) {
        if (id < edgeBits.size() && !edgeBits[id]) continue;
        const auto& e = *graph.edges_by_id[id];
        if (outLeft[e.source_id] > k && inLeft[e.target_id] > k) {
            --outLeft[e.source_id];
            --inLeft[e.target_id];
            edgeBits[id] = false;
        }
    }
    return true;
}

// Least weight from the seeded vertices (each with its start distance) over
// the lists of `lists` that the filter keeps (edge and far end), maxCost
// where unreached. Weights must be non-negative.
template <class G>
std::vector<std::int64_t> filteredDistances(
    const typename G::graph_type& lists, const graph::GraphFilter& filter,
    const std::vector<std::pair<std::uint32_t, std::int64_t>>& seeds) {
    constexpr std::int64_t kMax = GraphSupportInterface::maxCost;
    std::vector<std::int64_t> dist(lists.size(), kMax);
    using Entry = std::pair<std::int64_t, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (const auto& [vertex, start] : seeds) {
        if (start >= dist[vertex]) continue;
        dist[vertex] = start;
        queue.push({start, vertex});
    }
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[v]) continue;
        for (const auto& e : lists[v].edges) {
            if (!filter.is_existing_edge(e.value.id) || !filter.is_existing_vertex(e.target_id))
                continue;
            // Saturates at maxCost, which reads as unreached.
            std::int64_t next;
            if (__builtin_add_overflow(d, e.value.reducedCost, &next) || next > kMax) next = kMax;
            if (next < dist[e.target_id]) {
                dist[e.target_id] = next;
                queue.push({next, e.target_id});
            }
        }
    }
    return dist;
}

}  // namespace

// GraphSupportNoResource

template <class G>
GraphSupportNoResource<G>::GraphSupportNoResource(Logger& logger, const Settings& settings,
                                                  const IModel& model, G& graph,
                                                  model::GraphSourceTargets& sourceTargets,
                                                  model::PathSense pathSense, bool sharedGraph)
    : GraphSupportInterface(logger, settings, model, graph, sourceTargets, pathSense),
      typedGraph(graph),
      sharedGraph(sharedGraph) {}

template <class G>
GraphSupportNoResource<G>::~GraphSupportNoResource() = default;

template <class G>
void GraphSupportNoResource<G>::setDuals(
    const std::unordered_map<model::VertexId, double>& vertexDuals,
    const std::unordered_map<model::EdgeId, double>& edgeDuals, bool ignoreCost) {
    writeReducedCosts(typedGraph, sourceTargets, sharedGraph, vertexDuals, edgeDuals, ignoreCost);
}

template <class G>
void GraphSupportNoResource<G>::updateWeights(const graph::GraphFilter&) {}

template <class G>
bool GraphSupportNoResource<G>::setFilter(std::uint32_t k, graph::GraphFilter& filter) {
    return narrowFilter(typedGraph, sourceTargets, k, filter, outDegrees, inDegrees, filterCache,
                        degreesReady);
}

template <class G>
std::int64_t GraphSupportNoResource<G>::computeArcEliminationFilter(std::int64_t threshold,
                                                                    graph::GraphFilter& filter) {
    const G& g = typedGraph;
    const std::size_t n = g.forward_graph.size();
    // threshold = -(upper bound - LP bound); 0 means no upper bound is known.
    if (threshold >= 0 || n == 0 || g.num_edges() == 0) return 0;
    const auto& targets = sourceTargets.targets;
    if (targets.empty()) return 0;
    for (std::size_t v = 0; v < n; ++v) {
        if (!filter.is_existing_vertex(v)) continue;
        for (const auto& e : g.forward_graph[v].edges)
            if (filter.is_existing_edge(e.value.id) && e.value.reducedCost < 0) return 0;
    }
    if (!g.has_reverse_graph)
        throw std::logic_error("in_going() requires a reverse graph");
    // A path's reduced cost is its edge sum minus its target's dual, so the
    // backward search starts every target at minus its dual: then
    // forward(u) + weight + backward(v) is the least reduced cost of a walk
    // through (u, v), whichever target it ends at.
    std::vector<std::pair<std::uint32_t, std::int64_t>> seeds;
    seeds.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i)
        seeds.push_back({targets[i], i < targetDuals.size() ? -getTargetDual(i) : 0});
    const auto forward = filteredDistances<G>(g.forward_graph, filter, {{sourceTargets.source, 0}});
    const auto backward = filteredDistances<G>(g.reverse_graph, filter, seeds);

    // A column of reduced cost rc can be in a better integer solution only
    // when LP bound + rc <= upper bound, that is rc <= -threshold; an edge
    // is removed only when every walk through it costs more.
    const __int128 gap = -static_cast<__int128>(threshold);
    std::int64_t removed = 0;
    auto& edgeBits = filter.is_existing_edges();
    for (std::size_t v = 0; v < n; ++v) {
        if (!filter.is_existing_vertex(v) || forward[v] == maxCost) continue;
        for (const auto& e : g.forward_graph[v].edges) {
            if (!edgeBits[e.value.id] || backward[e.target_id] == maxCost) continue;
            const __int128 through = static_cast<__int128>(forward[v]) + e.value.reducedCost +
                                     backward[e.target_id];
            if (through > gap) {
                edgeBits[e.value.id] = false;
                ++removed;
            }
        }
    }
    return removed;
}

template <class G>
void GraphSupportNoResource<G>::updateWeightsVertexPass(const graph::GraphFilter& filter,
                                                        std::vector<std::int32_t>& values) const {
    const std::size_t n = std::min<std::size_t>(typedGraph.num_vertices(), values.size());
    std::size_t kept = 0;
    for (std::size_t v = 0; v < n; ++v)
        if (filter.is_existing_vertex(v)) values[kept++] = values[v];
    values.resize(kept);
}

// GraphSupportNoResourceTree

template <class G>
GraphSupportNoResourceTree<G>::GraphSupportNoResourceTree(
    Logger& logger, const Settings& settings, const IModel& model, G& graph,
    model::GraphSourceTargets& sourceTargets, model::PathSense pathSense, bool sharedGraph,
    std::vector<double>&& targetDemands)
    : GraphSupportInterface(logger, settings, model, graph, sourceTargets, pathSense),
      typedGraph(graph),
      sharedGraph(sharedGraph),
      targetDemands(std::move(targetDemands)) {}

template <class G>
GraphSupportNoResourceTree<G>::~GraphSupportNoResourceTree() = default;

template <class G>
void GraphSupportNoResourceTree<G>::setDuals(
    const std::unordered_map<model::VertexId, double>& vertexDuals,
    const std::unordered_map<model::EdgeId, double>& edgeDuals, bool ignoreCost) {
    writeReducedCosts(typedGraph, sourceTargets, sharedGraph, vertexDuals, edgeDuals, ignoreCost);
}

template <class G>
void GraphSupportNoResourceTree<G>::updateWeights(const graph::GraphFilter&) {}

template <class G>
bool GraphSupportNoResourceTree<G>::setFilter(std::uint32_t k, graph::GraphFilter& filter) {
    return narrowFilter(typedGraph, sourceTargets, k, filter, outDegrees, inDegrees, filterCache,
                        degreesReady);
}

template class GraphSupportNoResource<graph::GraphNoResource>;
template class GraphSupportNoResource<graph::GraphVE>;
template class GraphSupportNoResource<graph::GraphVEGV>;
template class GraphSupportNoResource<graph::GraphGeneral>;
template class GraphSupportNoResourceTree<graph::GraphNoResource>;

}  // namespace tarvek
