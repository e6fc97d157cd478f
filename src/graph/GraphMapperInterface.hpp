#pragma once

#include "graph/ModelTypes.hpp"

#include <optional>
#include <vector>

namespace tarvek {

namespace graph {
class GraphFilter;
}

// Translation between the ids of the model (outer ids) and the dense ids of a
// graph model's graph after preprocessing compacted it (inner ids). One inner
// edge may stand for a contracted chain of several outer edges, whose interior
// outer vertices then map to that inner edge instead of an inner vertex.
// Until the graph is compacted every translation is the identity.
//
// The look-ups are const and may be called from any thread once
// preprocessing is over.
class GraphMapperInterface {
public:
    GraphMapperInterface() = default;
    GraphMapperInterface(const GraphMapperInterface&) = delete;
    GraphMapperInterface& operator=(const GraphMapperInterface&) = delete;
    virtual ~GraphMapperInterface();

    // No value when the vertex was removed or lies inside a contracted chain.
    virtual std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId outer) const = 0;
    // `inner` must be a vertex of the compacted graph.
    virtual model::VertexId vertexInnerToOuterId(model::VertexId inner) const = 0;
    // No value when the edge was removed; a chain's edges give the chain's edge.
    virtual std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId outer) const = 0;
    // The outer edges in path order; `inner` must be an edge of the compacted
    // graph.
    virtual std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId inner) const = 0;
    // The inner edge of the contracted chain that passes through the vertex.
    virtual std::optional<model::EdgeId> vertexOuterToEdgeInnerId(
        model::VertexId outer) const = 0;
    virtual model::GraphId getGraphOuterId() const = 0;
    // The outer vertices inside the chain an inner edge replaced, in path
    // order; empty for an ordinary edge.
    virtual std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId inner) const = 0;
    // True when the graph has an edge and the filter keeps the graph model's
    // source and first target; not a reachability test.
    virtual bool isConnected(const graph::GraphFilter& filter) const = 0;
};

}  // namespace tarvek
