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

    // The steps of `reduceGraph`, in the order it calls them.
    void updateVertexMaps(const graph::GraphFilter& filter);
    void updateEdgeMaps(const graph::GraphFilter& filter);
    // Throws std::logic_error "graph cannot be modified" once compacted, and
    // std::out_of_range for a chain whose replacing edge has no inner id.
    void updateMapsForChains(const std::vector<Chain>& chains);
    void moveGraphComponents(graph::GraphFilter& filter,
                             const std::vector<model::VertexId>& oldVertexInnerToOuter,
                             const std::vector<std::vector<model::EdgeId>>& oldEdgeInnerToOuter);
    void removeChainIds(const std::vector<Chain>& chains);

    GraphSupportInterface& support;
    G& graph;
    std::unordered_map<model::VertexId, model::VertexId> vertexOuterToInnerMap;
    std::vector<model::VertexId> vertexInnerToOuterMap;
    std::unordered_map<model::EdgeId, model::EdgeId> edgeOuterToInnerMap;
    std::vector<std::vector<model::EdgeId>> edgeInnerToOuterMap;
    std::unordered_map<model::VertexId, model::EdgeId> vertexOuterToEdgeInnerMap;
    std::unordered_map<model::EdgeId, std::vector<model::VertexId>> edgeInnerToVertexOuterMap;
    model::GraphId graphOuterId;
    // Set by the first compaction; the identity until then.
    bool modified = false;

private:
    // The new id of a vertex or edge that the compaction removes.
    static constexpr std::uint32_t kRemoved = std::numeric_limits<std::uint32_t>::max();

    // Compacts one edge list of new vertex `owner` in place, keeping order; `newVertex` and
    // `newEdge` give the new ids by the ids before the compaction.
    template <class EdgeList>
    std::size_t rewriteEdges(EdgeList& edges, model::VertexId owner,
                             const graph::GraphFilter& filter,
                             const std::vector<model::VertexId>& newVertex,
                             const std::vector<model::EdgeId>& newEdge,
                             const std::vector<model::VertexId>& oldVertexInnerToOuter,
                             const std::vector<std::vector<model::EdgeId>>& oldEdgeInnerToOuter);
};

extern template class GraphMapper<graph::GraphNoResource>;
extern template class GraphMapper<graph::GraphVE>;
extern template class GraphMapper<graph::GraphVEGV>;
extern template class GraphMapper<graph::GraphGeneral>;

}  // namespace tarvek
