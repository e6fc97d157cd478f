#pragma once

#include "graph/ModelTypes.hpp"

#include <optional>
#include <vector>

namespace tarvek {

namespace graph {
class GraphFilter;
}

// Translates the vertex and edge ids of one graph model between outer ids (those of the converted
// user graph) and inner ids (those of the graph after preprocessing). Until preprocessing changes
// the graph every translation is the identity.
class GraphMapperInterface {
public:
    GraphMapperInterface() = default;
    GraphMapperInterface(const GraphMapperInterface&) = delete;
    GraphMapperInterface& operator=(const GraphMapperInterface&) = delete;
    virtual ~GraphMapperInterface();

    // Empty when preprocessing removed the vertex.
    virtual std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId outer) const = 0;
    virtual model::VertexId vertexInnerToOuterId(model::VertexId inner) const = 0;
    // Empty when preprocessing removed the edge.
    virtual std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId outer) const = 0;
    // The outer edges that an inner edge stands for (several for a contracted chain).
    virtual std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId inner) const = 0;
    // The contracted chain edge that passes through a removed outer vertex, if any.
    virtual std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId outer) const = 0;
    virtual model::GraphId getGraphOuterId() const = 0;
    // The outer vertices inside the chain that an inner edge stands for.
    virtual std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId inner) const = 0;
    // True when the graph has an edge and the filter keeps the source and the first target.
    virtual bool isConnected(const graph::GraphFilter& filter) const = 0;
};

}  // namespace tarvek
