/*
 * Prices paths on an acyclic graph by one relaxation pass over a stored topological order, then
 * walks predecessors back from each target to recover the edges. The order, the filter sizes and
 * the recorded graph size are refreshed together, on first use or when the vertex or edge count
 * changes. Reduced costs and target duals are read at solve time, so they must be set before it.
 * Results go to the pool owned by the support object, where they accumulate until it is cleared.
 */
#include "graph/DirectedAcyclic.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarvek {

template <class G>
DirectedAcyclic<G>::DirectedAcyclic(Logger& logger, GraphSupportNoResource<G>& support)
    : logger_(logger),
      graphSupport_(support),
      graph_(support.typedGraph),
      source_(support.sourceTargets.source),
      targets_(support.sourceTargets) {}

template <class G>
DirectedAcyclic<G>::~DirectedAcyclic() = default;

template <class G>
void DirectedAcyclic<G>::computeOrder() {
    // The sort appends to the vector it is given, so entries of an earlier order must go first.
    order_.clear();
    graph_.topological_sort(order_);
    orderVertices_ = graph_.num_vertices();
    orderEdges_ = graph_.num_edges();
    filter_.resize_vertices(orderVertices_);
    filter_.resize_edges(orderEdges_);
}

template <class G>
void DirectedAcyclic<G>::initialize() {
    if (initialized_) return;
    initialized_ = true;
    computeOrder();
}

template <class G>
void DirectedAcyclic<G>::solve() {
    if (!initialized_) initialize();
    // getTargetDual does not check its index.
    if (graphSupport_.targetDuals.size() < targets_.targets.size())
        throw std::out_of_range("target index out of range");
    const std::uint64_t n = graph_.num_vertices();
    // An order of another graph size could name vertices the graph no longer
    // has; the order is only reused while the graph keeps its size.
    if (n != orderVertices_ || graph_.num_edges() != orderEdges_) computeOrder();

    distances_.assign(n, kUnreached);
    // Old entries may remain here, because a predecessor is read only for vertices whose distance
    // was set in this solve.
    predecessors_.resize(n);
    const std::uint32_t source = source_;
    if (source >= n) return;
    distances_[source] = 0;

    // When u comes up, all its predecessors have been relaxed, so its distance is final even with
    // negative weights.
    for (const std::uint32_t u : order_) {
        const std::int64_t du = distances_[u];
        if (du == kUnreached) continue;
        for (const auto& e : graph_.forward_graph[u].edges) {
            if (!filter_.keeps_edge(e.value.id)) continue;
            const std::int64_t candidate = du + e.value.reducedCost;
            if (candidate < distances_[e.target_id]) {
                distances_[e.target_id] = candidate;
                predecessors_[e.target_id] = u;
            }
        }
    }

    const auto& targets = targets_.targets;
    for (std::uint64_t i = 0; i < targets.size(); ++i) {
        const std::uint32_t t = targets[i];
        if (t >= n) continue;
        const std::int64_t dual = graphSupport_.getTargetDual(i);
        // This also drops unreached targets, since kUnreached is the largest 64-bit value, and so
        // keeps the subtraction below from working on it.
        if (distances_[t] >= dual) continue;
        std::vector<std::uint32_t> edges = rebuildEdges(t);
        // With distance 7 and three edges, a dual of 10 gives -3, which is not below -3, so the
        // path is skipped; a dual of 11 gives -4 and is kept.
        if (distances_[t] - dual >= -static_cast<std::int64_t>(edges.size())) continue;
        std::int64_t cost = 0;
        for (const std::uint32_t id : edges) cost += graph_.edges_by_id[id]->value.reducedCost;
        graphSupport_.paths.push_back(Path<>{cost - dual, i, std::move(edges), {}});
    }
}

template <class G>
std::vector<std::uint32_t> DirectedAcyclic<G>::rebuildEdges(std::uint32_t t) const {
    std::vector<std::uint32_t> edges;
    const std::size_t n = distances_.size();
    std::uint32_t v = t;
    while (v != source_) {
        // In an acyclic search a chain never exceeds the vertex count; a
        // longer one does not belong to this graph.
        if (edges.size() >= n) throw std::logic_error("Missing edge");
        const std::uint32_t u = predecessors_[v];
        const typename G::edge_type* best = nullptr;
        for (const auto& e : graph_.forward_graph[u].edges) {
            if (e.target_id != v || !filter_.keeps_edge(e.value.id)) continue;
            // The cheapest kept parallel edge is the one that set the distance: with u at 4 and
            // edges of 5 and 3 to v, v got 7 and the edge of 3 is taken. Among equals the first
            // wins.
            if (best == nullptr || e.value.reducedCost < best->value.reducedCost) best = &e;
        }
        if (best == nullptr) throw std::logic_error("Missing edge");
        edges.push_back(best->value.id);
        v = u;
    }
    std::reverse(edges.begin(), edges.end());
    return edges;
}

template <class G>
void DirectedAcyclic<G>::clearGraphSupport() {
    graphSupport_.clear();
}

template <class G>
const std::vector<Path<>>& DirectedAcyclic<G>::getPaths() const {
    return graphSupport_.paths;
}

template <class G>
std::vector<Path<>>& DirectedAcyclic<G>::getPaths() {
    return graphSupport_.paths;
}

template <class G>
double DirectedAcyclic<G>::calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                                 const std::vector<double>&) const {
    double cost = 0.0;
    for (const std::uint32_t id : edges) cost += graph_.edge(id).value.cost;
    return cost;
}

template <class G>
std::int64_t DirectedAcyclic<G>::calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                                      std::uint64_t targetIndex,
                                                      const std::vector<double>&) const {
    if (targetIndex >= graphSupport_.targetDuals.size())
        throw std::out_of_range("target index out of range");
    std::int64_t cost = 0;
    // The filter is not consulted, so a path can be priced even if its edges are now removed.
    for (const std::uint32_t id : edges) cost += graph_.edge(id).value.reducedCost;
    return cost - graphSupport_.getTargetDual(targetIndex);
}

template <class G>
void DirectedAcyclic<G>::clearFilter() {
    filter_.reset();
}

template <class G>
bool DirectedAcyclic<G>::setFilter(std::uint32_t filterSize) {
    return graphSupport_.setFilter(filterSize, filter_);
}

// The header declares this instantiation extern; another graph type needs its own line here, as
// the member definitions are visible only in this source.
template class DirectedAcyclic<graph::GraphNoResource>;

}  // namespace tarvek
