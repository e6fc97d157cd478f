#include "graph/GraphMapper.hpp"

#include "graph/GraphFilter.hpp"
#include "runtime/Assert.hpp"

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
    if (!modified) return outer;
    const auto it = vertexOuterToInnerMap.find(outer);
    if (it == vertexOuterToInnerMap.end()) return std::nullopt;
    return it->second;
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
    const auto it = edgeOuterToInnerMap.find(outer);
    if (it == edgeOuterToInnerMap.end()) return std::nullopt;
    return it->second;
}

template <class G>
std::vector<model::EdgeId> GraphMapper<G>::edgeInnerToOuterId(model::EdgeId inner) const {
    if (!modified) return {inner};
    TARVEK_ASSERT(inner < edgeInnerToOuterMap.size());
    return edgeInnerToOuterMap[inner];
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
    for (model::VertexId t : ends.targets) {
        TARVEK_ASSERT(t < graph.num_vertices());
        filter.is_existing_vertices()[t] = true;
    }
    const bool verticesRemoved = filter.num_existing_vertices() < graph.num_vertices();
    if (!verticesRemoved && filter.num_existing_edges() == graph.num_edges()) return;
    // Refused before anything changes: the maps of a compacted graph cannot
    // take new chains, and edges added since have no outer list to carry.
    if (modified && (!chains.empty() || graph.edges_by_id.size() > edgeInnerToOuterMap.size()))
        throw std::logic_error("graph cannot be modified");
    if (verticesRemoved) support.updateWeights(filter);

    const bool wasModified = modified;
    const std::vector<model::VertexId> oldVertexInnerToOuter = vertexInnerToOuterMap;
    updateVertexMaps(filter);
    const std::vector<std::vector<model::EdgeId>> oldEdgeInnerToOuter = edgeInnerToOuterMap;
    updateEdgeMaps(filter);
    if (!chains.empty()) updateMapsForChains(chains);
    moveGraphComponents(filter, oldVertexInnerToOuter, oldEdgeInnerToOuter);
    if (!chains.empty()) removeChainIds(chains);

    // The source and targets are current ids of the graph before this
    // compaction: outer ids the first time, inner ids of the previous
    // compaction after that. All are kept, so all map.
    const auto renumber = [&](model::VertexId v) {
        const model::VertexId outer = wasModified ? oldVertexInnerToOuter[v] : v;
        return vertexOuterToInnerMap.at(outer);
    };
    ends.source = renumber(ends.source);
    for (model::VertexId& t : ends.targets) t = renumber(t);
}

template <class G>
void GraphMapper<G>::updateVertexMaps(const graph::GraphFilter& filter) {
    vertexOuterToInnerMap.clear();
    vertexOuterToInnerMap.reserve(filter.num_existing_vertices());
    if (!modified) vertexInnerToOuterMap.clear();
    const std::size_t n = graph.num_vertices();
    model::VertexId next = 0;
    for (std::size_t v = 0; v < n; ++v) {
        if (!filter.is_existing_vertex(v)) continue;
        if (modified) {
            TARVEK_ASSERT(v < vertexInnerToOuterMap.size());
            const model::VertexId outer = vertexInnerToOuterMap[v];
            vertexOuterToInnerMap.emplace(outer, next);
            vertexInnerToOuterMap[next] = outer;
        } else {
            vertexOuterToInnerMap.emplace(static_cast<model::VertexId>(v), next);
            vertexInnerToOuterMap.push_back(static_cast<model::VertexId>(v));
        }
        ++next;
    }
    vertexInnerToOuterMap.resize(next);
}

template <class G>
void GraphMapper<G>::updateEdgeMaps(const graph::GraphFilter& filter) {
    edgeOuterToInnerMap.clear();
    edgeOuterToInnerMap.reserve(filter.num_existing_edges());
    if (!modified) {
        edgeInnerToOuterMap.clear();
        edgeInnerToOuterMap.reserve(filter.num_existing_edges());
    }
    const std::size_t n = graph.num_vertices();
    model::EdgeId next = 0;
    for (std::size_t u = 0; u < n; ++u) {
        if (!filter.is_existing_vertex(u)) continue;
        for (const auto& e : graph.forward_graph[u].edges) {
            const model::EdgeId id = e.value.id;
            if (!filter.is_existing_vertex(e.target_id) || !filter.is_existing_edge(id)) continue;
            if (modified) {
                // next <= id: the compacted graph numbers its edges in this
                // very order, so entry id is still unread when next reaches it.
                TARVEK_ASSERT(id < edgeInnerToOuterMap.size());
                std::vector<model::EdgeId> outer = edgeInnerToOuterMap[id];
                for (model::EdgeId o : outer) edgeOuterToInnerMap.emplace(o, next);
                edgeInnerToOuterMap[next] = std::move(outer);
            } else {
                edgeOuterToInnerMap.emplace(id, next);
                edgeInnerToOuterMap.push_back({id});
            }
            ++next;
        }
    }
    edgeInnerToOuterMap.resize(next);
}

template <class G>
void GraphMapper<G>::updateMapsForChains(const std::vector<Chain>& chains) {
    for (const Chain& chain : chains) {
        if (modified) throw std::logic_error("graph cannot be modified");
        const model::EdgeId inner = edgeOuterToInnerMap.at(chain.id);
        std::vector<model::EdgeId>& outer = edgeInnerToOuterMap[inner];
        outer.clear();
        for (std::size_t k = 0; k < chain.edges.size(); ++k) {
            const model::EdgeId e = chain.edges[k];
            edgeOuterToInnerMap.emplace(e, inner);
            outer.push_back(e);
            if (k == 0) continue;
            const model::VertexId interior = graph.edge(e).source_id;
            vertexOuterToEdgeInnerMap.emplace(interior, inner);
            edgeInnerToVertexOuterMap[inner].push_back(interior);
        }
        // Lets the rebuild find the replacing edge under its own id;
        // removeChainIds takes it out again.
        outer.push_back(chain.id);
    }
}

template <class G>
template <class EdgeList>
std::size_t GraphMapper<G>::rewriteEdges(
    EdgeList& edges, model::VertexId owner, const graph::GraphFilter& filter,
    const std::vector<model::VertexId>& newVertex, const std::vector<model::EdgeId>& newEdge,
    [[maybe_unused]] const std::vector<model::VertexId>& oldVertexInnerToOuter,
    [[maybe_unused]] const std::vector<std::vector<model::EdgeId>>& oldEdgeInnerToOuter) {
    std::size_t write = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        auto& record = edges[i];
        const model::VertexId far = newVertex[record.target_id];
        if (far == kRemoved) continue;
        const model::EdgeId id = record.value.id;
        if (!filter.is_existing_edge(id)) continue;
        TARVEK_ASSERT(far == vertexOuterToInnerMap.at(
                                 modified ? oldVertexInnerToOuter[record.target_id]
                                          : record.target_id));
        TARVEK_ASSERT(newEdge[id] ==
                      edgeOuterToInnerMap.at(modified ? oldEdgeInnerToOuter[id].front() : id));
        record.target_id = far;
        record.source_id = owner;
        record.value.id = newEdge[id];
        if (write != i) edges[write] = std::move(record);
        ++write;
    }
    return write;
}

template <class G>
void GraphMapper<G>::moveGraphComponents(
    graph::GraphFilter& filter, const std::vector<model::VertexId>& oldVertexInnerToOuter,
    const std::vector<std::vector<model::EdgeId>>& oldEdgeInnerToOuter) {
    const std::size_t n = graph.forward_graph.size();
    // Without a reverse graph there are no in-edge lists to rewrite.
    const bool reverse = graph.has_reverse_graph;
    // The new id of every kept vertex and edge by its id now, numbered in the order in which
    // updateVertexMaps and updateEdgeMaps number them, so that the records are rewritten without
    // a hash look-up per record.
    std::vector<model::VertexId> newVertex(n, kRemoved);
    std::vector<model::EdgeId> newEdge(graph.edges_by_id.size(), kRemoved);
    {
        model::VertexId keptVertices = 0;
        for (std::size_t v = 0; v < n; ++v)
            if (filter.is_existing_vertex(v)) newVertex[v] = keptVertices++;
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
    }
    model::VertexId next = 0;
    for (std::size_t v = 0; v < n; ++v) {
        if (!filter.is_existing_vertex(v)) continue;
        if (v != next) {
            graph.forward_graph[next] = std::move(graph.forward_graph[v]);
            if (reverse) graph.reverse_graph[next] = std::move(graph.reverse_graph[v]);
        }
        auto& out = graph.forward_graph[next].edges;
        const std::size_t keptOut = rewriteEdges(out, next, filter, newVertex, newEdge,
                                                 oldVertexInnerToOuter, oldEdgeInnerToOuter);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(keptOut), out.end());
        if (reverse) {
            const std::size_t keptIn =
                rewriteEdges(graph.reverse_graph[next].edges, next, filter, newVertex, newEdge,
                             oldVertexInnerToOuter, oldEdgeInnerToOuter);
            graph.resize_in_going_edges(next, keptIn);
        }
        ++next;
    }
    graph.forward_graph.resize(next);
    if (reverse) graph.reverse_graph.resize(next);
    filter.resize_vertices(next);
    modified = true;

    std::size_t m = 0;
    for (const auto& vertex : graph.forward_graph) m += vertex.edges.size();
    graph.edges_by_id.assign(m, nullptr);
    for (auto& vertex : graph.forward_graph) {
        for (auto& record : vertex.edges) {
            TARVEK_ASSERT(record.value.id < m);
            graph.edges_by_id[record.value.id] = &record;
        }
    }
    filter.resize_edges(m);
}

template <class G>
void GraphMapper<G>::removeChainIds(const std::vector<Chain>& chains) {
    for (const Chain& chain : chains) {
        const model::EdgeId inner = edgeOuterToInnerMap.at(chain.id);
        edgeInnerToOuterMap[inner].pop_back();
        edgeOuterToInnerMap.erase(chain.id);
    }
}

template class GraphMapper<graph::GraphNoResource>;
template class GraphMapper<graph::GraphVE>;
template class GraphMapper<graph::GraphVEGV>;
template class GraphMapper<graph::GraphGeneral>;

}  // namespace tarvek
