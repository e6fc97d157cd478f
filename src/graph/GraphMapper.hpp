#pragma once

// The id mapper of one graph model, and the compaction of its graph after
// preprocessing: the vertices and edges a filter keeps are renumbered densely
// (vertices by increasing id, edges by tail vertex and then out-list order),
// the container is rebuilt in place under the new ids, and contracted chains
// are recorded so that each chain's inner edge maps back to its outer edges
// and interior vertices.

#include "graph/Graph.hpp"
#include "graph/GraphMapperInterface.hpp"
#include "graph/GraphSupportInterface.hpp"
#include "graph/ModelTypes.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvek {

// G: one of the four graph types. The support and the graph must outlive the
// mapper; the support's source-and-targets record is rewritten to inner ids
// by `reduceGraph`. No lock: updates run inside the graph model's own
// preprocessing task.
template <class G>
class GraphMapper final : public GraphMapperInterface {
public:
    static constexpr std::uint32_t kNotContracted = 0xFFFFFFFF;

    // A chain of edges that preprocessing replaces by one new edge.
    struct Chain {
        // The replacing edge's id; kNotContracted until contracted.
        std::uint32_t id = kNotContracted;
        // The chain's edge ids in path order.
        std::deque<std::uint32_t> edges;
    };

    GraphMapper(GraphSupportInterface& support, G& graph);
    ~GraphMapper() override;

    std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId outer) const override;
    model::VertexId vertexInnerToOuterId(model::VertexId inner) const override;
    std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId outer) const override;
    std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId inner) const override;
    std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId outer) const override;
    model::GraphId getGraphOuterId() const override { return graphOuterId; }
    std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId inner) const override;
    bool isConnected(const graph::GraphFilter& filter) const override;

    // Compacts the graph to what `filter` keeps, applies `chains` (whose
    // replacing edges are in the graph and kept) and rewrites the graph
    // model's source and every target to inner ids (a target the filter
    // dropped, other than the first, is kept again); `filter` ends sized to
    // the new graph with every bit set. Returns early, changing nothing, when
    // `isConnected` is false or nothing was removed. Calls the support's
    // `updateWeights` with the filter, before renumbering, when vertices were
    // removed. Throws std::logic_error "graph cannot be modified", before
    // changing anything, when the graph was compacted before and `chains` is
    // not empty or edges were added since.
    void reduceGraph(graph::GraphFilter& filter, std::vector<Chain>& chains);

    // Records the chains of the compaction in progress: each chain's outer
    // edges map to the inner edge of its replacing edge, which stands for them
    // instead of itself. Throws std::logic_error "graph cannot be modified"
    // once compacted, and std::out_of_range for a chain whose replacing edge
    // has no inner id.
    void updateMapsForChains(const std::vector<Chain>& chains);

    // The outer edges of every inner edge, in path order, as one list per inner edge.
    std::vector<std::vector<model::EdgeId>> edgeInnerToOuterLists() const;

    GraphSupportInterface& support;
    G& graph;
    // Indexed by outer id; kRemoved where the vertex or edge has no inner id.
    // Dense tables rather than hash maps: every compaction fills them for
    // every vertex and edge, and every look-up of a solve reads them.
    std::vector<model::VertexId> vertexOuterToInnerMap;
    std::vector<model::VertexId> vertexInnerToOuterMap;
    std::vector<model::EdgeId> edgeOuterToInnerMap;
    // The outer edges of inner edge k are edgeInnerToOuterIds[edgeInnerToOuterStart[k] ..
    // edgeInnerToOuterStart[k + 1]): one flat list, as nearly every inner edge stands for one
    // outer edge and a list of its own would cost an allocation per edge.
    std::vector<std::uint32_t> edgeInnerToOuterStart;
    std::vector<model::EdgeId> edgeInnerToOuterIds;
    std::unordered_map<model::VertexId, model::EdgeId> vertexOuterToEdgeInnerMap;
    std::unordered_map<model::EdgeId, std::vector<model::VertexId>> edgeInnerToVertexOuterMap;
    model::GraphId graphOuterId;
    // Set by the first compaction; the identity until then.
    bool modified = false;

private:
    // The new id of a vertex or edge that the compaction removes, and the
    // inner id of an outer vertex or edge that has none.
    static constexpr std::uint32_t kRemoved = std::numeric_limits<std::uint32_t>::max();

    // The steps of `reduceGraph`, in the order it calls them. `newVertex` and
    // `newEdge` give the id after the compaction by the id before it
    // (kRemoved when dropped); vertices keep their order, edges are numbered
    // by tail vertex and then out-list order.
    void updateVertexMaps(const std::vector<model::VertexId>& newVertex, model::VertexId kept);
    void updateEdgeMaps(const std::vector<model::EdgeId>& newEdge, model::EdgeId kept);
    void moveGraphComponents(graph::GraphFilter& filter,
                             const std::vector<model::VertexId>& newVertex,
                             const std::vector<model::EdgeId>& newEdge);

    // Compacts one edge list of new vertex `owner` in place, keeping order.
    template <class EdgeList>
    std::size_t rewriteEdges(EdgeList& edges, model::VertexId owner,
                             const graph::GraphFilter& filter,
                             const std::vector<model::VertexId>& newVertex,
                             const std::vector<model::EdgeId>& newEdge);
};

extern template class GraphMapper<graph::GraphNoResource>;
extern template class GraphMapper<graph::GraphVE>;
extern template class GraphMapper<graph::GraphVEGV>;
extern template class GraphMapper<graph::GraphGeneral>;

}  // namespace tarvek
