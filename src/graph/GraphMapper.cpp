/*
 * Renumbers the vertices and edges of a graph that a filter keeps, rebuilds the container in place
 * and fills tables that translate between outer and inner ids. A compaction computes the new ids
 * first, then updates the vertex tables, the edge tables and the chain records, and moves the
 * graph's data last, because the earlier steps still look edges up by their old ids. The
 * `modified` flag steers these steps: while it is false, current ids are outer ids and need no
 * table; once it is true, a further compaction starts from the tables of the one before.
 */
#include "graph/GraphMapper.hpp"

#include "graph/GraphFilter.hpp"
#include "runtime/Assert.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvek {

GraphMapperInterface::~GraphMapperInterface() = default;

template <class G>
GraphMapper<G>::GraphMapper(GraphSupportInterface& support, G& graph)
    : support(support), graph(graph), graphOuterId(graph.graph_id) {}

template <class G>
GraphMapper<G>::~GraphMapper() = default;

template <class G>
std::optional<model::VertexId> GraphMapper<G>::vertexOuterToInnerId(model::VertexId outer) const {
    // Before the first compaction the tables are empty, so the id comes back unchanged and without
    // a range check. Afterwards an id past the end of the table is answered like a removed one.
    if (!modified) return outer;
    if (outer >= vertexOuterToInnerMap.size() || vertexOuterToInnerMap[outer] == kRemoved)
        return std::nullopt;
    return vertexOuterToInnerMap[outer];
}

template <class G>
model::VertexId GraphMapper<G>::vertexInnerToOuterId(model::VertexId inner) const {
    if (!modified) return inner;
    TARVEK_ASSERT(inner < vertexInnerToOuterMap.size());
    return vertexInnerToOuterMap[inner];
}

template <class G>
std::optional<model::EdgeId> GraphMapper<G>::edgeOuterToInnerId(model::EdgeId outer) const {
    if (!modified) return outer;
    if (outer >= edgeOuterToInnerMap.size() || edgeOuterToInnerMap[outer] == kRemoved)
        return std::nullopt;
    return edgeOuterToInnerMap[outer];
}

template <class G>
std::vector<model::EdgeId> GraphMapper<G>::edgeInnerToOuterId(model::EdgeId inner) const {
    if (!modified) return {inner};
    // The start table has one entry more than there are inner edges, so entry `inner + 1` must
    // exist. With starts [0, 1, 3] and ids [4, 2, 5], inner edge 1 yields [2, 5].
    TARVEK_ASSERT(inner + 1 < edgeInnerToOuterStart.size());
    return {edgeInnerToOuterIds.begin() + edgeInnerToOuterStart[inner],
            edgeInnerToOuterIds.begin() + edgeInnerToOuterStart[inner + 1]};
}

template <class G>
std::vector<std::vector<model::EdgeId>> GraphMapper<G>::edgeInnerToOuterLists() const {
    std::vector<std::vector<model::EdgeId>> lists;
    // An uncompacted graph gives an empty result here, not one single-entry list per edge, so a
    // caller must read it as the identity.
    if (!modified) return lists;
    for (std::size_t k = 0; k + 1 < edgeInnerToOuterStart.size(); ++k)
        lists.push_back(edgeInnerToOuterId(static_cast<model::EdgeId>(k)));
    return lists;
}

template <class G>
std::optional<model::EdgeId> GraphMapper<G>::vertexOuterToEdgeInnerId(
    model::VertexId outer) const {
    if (!modified) return std::nullopt;
    const auto it = vertexOuterToEdgeInnerMap.find(outer);
    if (it == vertexOuterToEdgeInnerMap.end()) return std::nullopt;
    return it->second;
}

template <class G>
std::vector<model::VertexId> GraphMapper<G>::edgeInnerToVertexOuter(model::EdgeId inner) const {
    if (!modified) return {};
    const auto it = edgeInnerToVertexOuterMap.find(inner);
    if (it == edgeInnerToVertexOuterMap.end()) return {};
    return it->second;
}

template <class G>
bool GraphMapper<G>::isConnected(const graph::GraphFilter& filter) const {
    // Only the bits of the two ends are read and no path is searched, so the answer is as good as
    // the reach passes that cleared the bits beforehand. The ends are current ids of the graph,
    // and the filter must be sized to that same numbering.
    const model::GraphSourceTargets& ends = support.sourceTargets;
    if (support.getGraph().num_edges() == 0 || ends.targets.empty()) return false;
    TARVEK_ASSERT(ends.source < graph.num_vertices() && ends.targets[0] < graph.num_vertices());
    return filter.is_existing_vertex(ends.source) && filter.is_existing_vertex(ends.targets[0]);
}

template <class G>
void GraphMapper<G>::reduceGraph(graph::GraphFilter& filter, std::vector<Chain>& chains) {
    if (!isConnected(filter)) return;
    // Every target must map to an inner vertex afterwards: a graph model with
    // several targets prices each of them, so none may vanish.
    model::GraphSourceTargets& ends = support.sourceTargets;
    // This runs before the vertices are counted: if a further target was the only vertex dropped,
    // the count is full again and no vertex is removed. Only the vertex bit is restored; edges of
    // the target that were cleared stay cleared.
    for (model::VertexId t : ends.targets) {
        TARVEK_ASSERT(t < graph.num_vertices());
        filter.is_existing_vertices()[t] = true;
    }
    const bool verticesRemoved = filter.num_existing_vertices() < graph.num_vertices();
    if (!verticesRemoved && filter.num_existing_edges() == graph.num_edges()) return;
    // Refused before anything changes: the maps of a compacted graph cannot
    // take new chains, and edges added since have no outer list to carry.
    if (modified && (!chains.empty() ||
                     graph.edges_by_id.size() + 1 > edgeInnerToOuterStart.size()))
        throw std::logic_error("graph cannot be modified");
    // The filter and the graph still use the same old ids at this point; after the rebuild the
    // filter has only set bits and no longer tells what was removed.
    if (verticesRemoved) support.updateWeights(filter);

    // The new id of every kept vertex and edge by its id now, computed once for the maps and
    // the rebuild of the container.
    const std::size_t n = graph.num_vertices();
    std::vector<model::VertexId> newVertex(n, kRemoved);
    std::vector<model::EdgeId> newEdge(graph.edges_by_id.size(), kRemoved);
    model::VertexId keptVertices = 0;
    for (std::size_t v = 0; v < n; ++v)
        if (filter.is_existing_vertex(v)) newVertex[v] = keptVertices++;
    // An edge gets a number only if its tail, its head and its own bit are all kept, so an edge
    // whose bit is still set goes too when one of its ends goes. Dropping vertex 1 of four gives
    // newVertex [0, kRemoved, 1, 2], and the edges leaving old vertex 0 are numbered first, then
    // those of 2 and 3.
    model::EdgeId keptEdges = 0;
    for (std::size_t u = 0; u < n; ++u) {
        if (newVertex[u] == kRemoved) continue;
        for (const auto& e : graph.forward_graph[u].edges) {
            const model::EdgeId id = e.value.id;
            if (newVertex[e.target_id] == kRemoved || !filter.is_existing_edge(id)) continue;
            TARVEK_ASSERT(id < newEdge.size());
            newEdge[id] = keptEdges++;
        }
    }

    // The source and targets are current ids of the graph before this
    // compaction; all are kept, so all map.
    ends.source = newVertex[ends.source];
    for (model::VertexId& t : ends.targets) t = newVertex[t];

    updateVertexMaps(newVertex, keptVertices);
    updateEdgeMaps(newEdge, keptEdges);
    updateMapsForChains(chains);
    // Set only after the three map updates: the first two use the flag to tell a first compaction
    // from a later one, and the chain step throws once it is set.
    modified = true;
    moveGraphComponents(filter, newVertex, newEdge);
}

template <class G>
void GraphMapper<G>::updateVertexMaps(const std::vector<model::VertexId>& newVertex,
                                      model::VertexId kept) {
    if (!modified) {
        // The ids now are the outer ids.
        vertexOuterToInnerMap = newVertex;
        vertexInnerToOuterMap.resize(kept);
        for (std::size_t v = 0; v < newVertex.size(); ++v)
            if (newVertex[v] != kRemoved)
                vertexInnerToOuterMap[newVertex[v]] = static_cast<model::VertexId>(v);
        return;
    }
    // Rewritten in place: a kept vertex's new id is at most its id now.
    std::fill(vertexOuterToInnerMap.begin(), vertexOuterToInnerMap.end(), kRemoved);
    // Going upwards, slot newVertex[v] has been read already when it is overwritten. For
    // inner-to-outer [0, 2, 5] with vertex 1 dropped, v = 2 reads outer 5, maps it to inner 1 and
    // stores it in slot 1; the resize then leaves [0, 5].
    for (std::size_t v = 0; v < newVertex.size(); ++v) {
        if (newVertex[v] == kRemoved) continue;
        TARVEK_ASSERT(v < vertexInnerToOuterMap.size() && newVertex[v] <= v);
        const model::VertexId outer = vertexInnerToOuterMap[v];
        vertexOuterToInnerMap[outer] = newVertex[v];
        vertexInnerToOuterMap[newVertex[v]] = outer;
    }
    vertexInnerToOuterMap.resize(kept);
}

template <class G>
void GraphMapper<G>::updateEdgeMaps(const std::vector<model::EdgeId>& newEdge,
                                    model::EdgeId kept) {
    // The edge of every new id, to lay the outer lists out in new-id order.
    std::vector<model::EdgeId> edgeOfNew(kept);
    // This inverts `newEdge`. The new ids are dense from 0 to kept - 1, so every slot of
    // `edgeOfNew` is filled.
    for (std::size_t id = 0; id < newEdge.size(); ++id)
        if (newEdge[id] != kRemoved) edgeOfNew[newEdge[id]] = static_cast<model::EdgeId>(id);

    std::vector<std::uint32_t> start(static_cast<std::size_t>(kept) + 1);
    std::vector<model::EdgeId> ids;
    if (!modified) {
        // The ids now are the outer ids, each inner edge its own one.
        edgeOuterToInnerMap = newEdge;
        // With old ids equal to outer ids, the inverted table is already the flat outer list, one
        // entry per edge, which is why entry k simply starts at k.
        ids = std::move(edgeOfNew);
        for (std::uint32_t k = 0; k <= kept; ++k) start[k] = k;
    } else {
        std::fill(edgeOuterToInnerMap.begin(), edgeOuterToInnerMap.end(), kRemoved);
        ids.reserve(edgeInnerToOuterIds.size());
        // Each kept edge carries its whole outer list over to its new id. With starts [0, 1, 3, 4]
        // and ids [7, 2, 3, 9], dropping edge 0 leaves starts [0, 2, 3] and ids [2, 3, 9]; outer
        // edges 2 and 3 now map to 0, 9 maps to 1, and 7 keeps kRemoved from the fill.
        for (model::EdgeId k = 0; k < kept; ++k) {
            const model::EdgeId id = edgeOfNew[k];
            start[k] = static_cast<std::uint32_t>(ids.size());
            for (std::uint32_t p = edgeInnerToOuterStart[id]; p < edgeInnerToOuterStart[id + 1];
                 ++p) {
                const model::EdgeId outer = edgeInnerToOuterIds[p];
                edgeOuterToInnerMap[outer] = k;
                ids.push_back(outer);
            }
        }
        start[kept] = static_cast<std::uint32_t>(ids.size());
    }
    edgeInnerToOuterStart = std::move(start);
    edgeInnerToOuterIds = std::move(ids);
}

template <class G>
void GraphMapper<G>::updateMapsForChains(const std::vector<Chain>& chains) {
    if (chains.empty()) return;
    if (modified) throw std::logic_error("graph cannot be modified");
    const std::size_t numInner = edgeInnerToOuterStart.size() - 1;
    // The chain, by index, that each inner edge stands for, if any.
    std::vector<std::uint32_t> chainOf(numInner, kRemoved);
    // All replacing edges are looked up before the next loop starts to clear their entries, so a
    // chain without an inner id throws before this method has changed a map.
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const model::EdgeId id = chains[c].id;
        if (id >= edgeOuterToInnerMap.size() || edgeOuterToInnerMap[id] == kRemoved)
            throw std::out_of_range("GraphMapper: chain edge has no inner id");
        chainOf[edgeOuterToInnerMap[id]] = static_cast<std::uint32_t>(c);
    }
    // Take a chain with edges 3, 5, 7 and replacing edge 9, which has inner id 4. Entry 9 becomes
    // kRemoved, and 3, 5 and 7 map to 4 if they have no inner id of their own. The tails of 5 and
    // 7 are the interior vertices; the tail of 3 is where the chain begins, so k = 0 records none.
    for (const Chain& chain : chains) {
        const model::EdgeId inner = edgeOuterToInnerMap[chain.id];
        // The replacing edge is no outer edge: its chain's edges stand for it.
        edgeOuterToInnerMap[chain.id] = kRemoved;
        for (std::size_t k = 0; k < chain.edges.size(); ++k) {
            const model::EdgeId e = chain.edges[k];
            // An outer edge that kept an inner id of its own keeps it.
            if (e < edgeOuterToInnerMap.size() && edgeOuterToInnerMap[e] == kRemoved)
                edgeOuterToInnerMap[e] = inner;
            if (k == 0) continue;
            // The container has not been rebuilt yet, so the edge is still found by its outer id
            // and its tail is an outer vertex id.
            const model::VertexId interior = graph.edge(e).source_id;
            // `emplace` leaves an existing entry alone, so a vertex recorded for an earlier chain
            // stays with that chain.
            vertexOuterToEdgeInnerMap.emplace(interior, inner);
            edgeInnerToVertexOuterMap[inner].push_back(interior);
        }
    }
    std::vector<std::uint32_t> start(numInner + 1);
    std::vector<model::EdgeId> ids;
    ids.reserve(edgeInnerToOuterIds.size());
    // The lists change length when a chain replaces a single edge, so the flat table is laid out
    // anew. In the example above, the list of inner edge 4 changes from [9] to [3, 5, 7] and all
    // later starts move up by two.
    for (std::size_t k = 0; k < numInner; ++k) {
        start[k] = static_cast<std::uint32_t>(ids.size());
        if (chainOf[k] == kRemoved) {
            ids.insert(ids.end(), edgeInnerToOuterIds.begin() + edgeInnerToOuterStart[k],
                       edgeInnerToOuterIds.begin() + edgeInnerToOuterStart[k + 1]);
        } else {
            const auto& edges = chains[chainOf[k]].edges;
            ids.insert(ids.end(), edges.begin(), edges.end());
        }
    }
    start[numInner] = static_cast<std::uint32_t>(ids.size());
    edgeInnerToOuterStart = std::move(start);
    edgeInnerToOuterIds = std::move(ids);
}

template <class G>
template <class EdgeList>
std::size_t GraphMapper<G>::rewriteEdges(EdgeList& edges, model::VertexId owner,
                                         const graph::GraphFilter& filter,
                                         const std::vector<model::VertexId>& newVertex,
                                         const std::vector<model::EdgeId>& newEdge) {
    // `write` never passes `i`, so kept records slide down without overwriting one not yet
    // visited. The records behind the returned count are leftovers that the caller has to cut off.
    std::size_t write = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        auto& record = edges[i];
        // `target_id` is the vertex at the other end from the list's owner, which in an in-edge
        // list is the tail. The same code therefore serves both directions, and both records of an
        // edge take the same new id from `newEdge`.
        const model::VertexId far = newVertex[record.target_id];
        if (far == kRemoved) continue;
        // The old id has to be read before the record is renumbered, as the filter and `newEdge`
        // are both indexed by it.
        const model::EdgeId id = record.value.id;
        if (!filter.is_existing_edge(id)) continue;
        TARVEK_ASSERT(newEdge[id] != kRemoved);
        record.target_id = far;
        record.source_id = owner;
        record.value.id = newEdge[id];
        if (write != i) edges[write] = std::move(record);
        ++write;
    }
    return write;
}

template <class G>
void GraphMapper<G>::moveGraphComponents(graph::GraphFilter& filter,
                                         const std::vector<model::VertexId>& newVertex,
                                         const std::vector<model::EdgeId>& newEdge) {
    const std::size_t n = graph.forward_graph.size();
    // Without a reverse graph there are no in-edge lists to rewrite.
    const bool reverse = graph.has_reverse_graph;
    model::VertexId next = 0;
    // Vertices are visited in increasing order and `next` never exceeds `v`, so a move lands only
    // on a slot whose vertex was dropped or has already moved down.
    for (std::size_t v = 0; v < n; ++v) {
        if (newVertex[v] == kRemoved) continue;
        if (v != next) {
            graph.forward_graph[next] = std::move(graph.forward_graph[v]);
            if (reverse) graph.reverse_graph[next] = std::move(graph.reverse_graph[v]);
        }
        auto& out = graph.forward_graph[next].edges;
        const std::size_t keptOut = rewriteEdges(out, next, filter, newVertex, newEdge);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(keptOut), out.end());
        if (reverse) {
            const std::size_t keptIn =
                rewriteEdges(graph.reverse_graph[next].edges, next, filter, newVertex, newEdge);
            graph.resize_in_going_edges(next, keptIn);
        }
        ++next;
    }
    graph.forward_graph.resize(next);
    if (reverse) graph.reverse_graph.resize(next);
    // The filter can be reset only after the loop, because `rewriteEdges` tests its edge bits by
    // old id.
    filter.resize_vertices(next);

    std::size_t m = 0;
    for (const auto& vertex : graph.forward_graph) m += vertex.edges.size();
    // The table holds the addresses of the records in the out-lists, so it is filled only once all
    // lists have been moved and cut. The new ids run from 0 to m - 1 without gaps, which leaves no
    // null entry.
    graph.edges_by_id.assign(m, nullptr);
    for (auto& vertex : graph.forward_graph) {
        for (auto& record : vertex.edges) {
            TARVEK_ASSERT(record.value.id < m);
            graph.edges_by_id[record.value.id] = &record;
        }
    }
    filter.resize_edges(m);
}

// The member templates are defined in this source file and the header declares these
// instantiations extern, so another graph type needs a line in both places.
template class GraphMapper<graph::GraphNoResource>;
template class GraphMapper<graph::GraphVE>;
template class GraphMapper<graph::GraphVEGV>;
template class GraphMapper<graph::GraphGeneral>;

}  // namespace tarvek
