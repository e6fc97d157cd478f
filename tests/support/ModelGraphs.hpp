#pragma once

// Small user-model graphs for the instance tests: a builder from edge lists and a seeded random
// graph, with a plain depth-first cycle test as the acyclicity oracle.

#include "model/IModel.hpp"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace tarvek::testing {

inline std::vector<IEdge> modelEdges(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ends, std::uint32_t graphId = 0) {
    std::vector<IEdge> edges;
    for (std::uint32_t k = 0; k < ends.size(); ++k)
        edges.push_back(
            IEdge{EdgeId{k}, VertexId{ends[k].first}, VertexId{ends[k].second}, GraphId{graphId}});
    return edges;
}

inline IGraph modelGraph(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ends,
                         std::vector<IResource> resources = {}, std::vector<double> edgeCosts = {},
                         std::vector<double> vertexCosts = {}, std::uint32_t graphId = 0) {
    return IGraph(GraphId{graphId}, modelEdges(ends, graphId), std::move(edgeCosts),
                  std::move(vertexCosts), std::move(resources), IGraph::PathSense::NoneType, {},
                  {});
}

// `numEdges` random edges over `numVertices` vertices (self-loops and parallel edges allowed); the
// last vertex is always an end, so the graph has exactly `numVertices` vertices.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> randomEnds(std::uint64_t seed,
                                                                       std::uint32_t numVertices,
                                                                       std::uint32_t numEdges) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> vertex(0, numVertices - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
    ends.emplace_back(vertex(rng), numVertices - 1);
    while (ends.size() < numEdges)
        ends.emplace_back(vertex(rng), vertex(rng));
    return ends;
}

// Whether a directed cycle exists, by recursive depth-first search with three colours.
inline bool hasDirectedCycle(std::uint32_t numVertices,
                             const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ends) {
    std::vector<std::vector<std::uint32_t>> out(numVertices);
    for (const auto& [source, target] : ends)
        out[source].push_back(target);
    enum Colour : std::uint8_t { White, Grey, Black };
    std::vector<Colour> colour(numVertices, White);
    auto visit = [&](auto&& self, std::uint32_t u) -> bool {
        colour[u] = Grey;
        for (std::uint32_t v : out[u]) {
            if (colour[v] == Grey)
                return true;
            if (colour[v] == White && self(self, v))
                return true;
        }
        colour[u] = Black;
        return false;
    };
    for (std::uint32_t u = 0; u < numVertices; ++u)
        if (colour[u] == White && visit(visit, u))
            return true;
    return false;
}

}  // namespace tarvek::testing
