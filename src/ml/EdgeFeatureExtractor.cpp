/*
 * Condenses a graph's edges, costs and capacities into per-edge numbers of comparable size. One
 * pass over the edges records endpoints and counts degrees, then the largest cost, degree and
 * capacity are found, and a last pass divides by them. The order matters, since a degree is final
 * only after the last edge has been counted.
 */
#include "ml/EdgeFeatureExtractor.hpp"

#include <algorithm>
#include <cmath>

namespace tarvek::ml {

// Builds the graph data in a local and moves it into graphInfo at the end. The feature table is
// rebuilt as well, so values an owner had set in features 5 to 9 return to their defaults.
void EdgeFeatureExtractor::extract(const GraphInterface& graph,
                                   const std::vector<double>& edgeCosts,
                                   const std::vector<double>& edgeCapacities) {
    GraphInfo info;
    info.numVertices = graph.num_vertices();
    info.numEdges = graph.num_edges();
    info.outDegree.assign(info.numVertices, 0);
    info.inDegree.assign(info.numVertices, 0);
    info.edgeCosts = edgeCosts;
    if (info.edgeCosts.size() < info.numEdges) {
        info.edgeCosts.resize(info.numEdges, 0.0);
    }
    info.edgeCapacities = edgeCapacities;
    if (info.edgeCapacities.size() < info.numEdges) {
        info.edgeCapacities.resize(info.numEdges, -1.0);
    }
    info.edgeFrom.resize(info.numEdges);
    info.edgeTo.resize(info.numEdges);
    for (std::uint64_t e = 0; e < info.numEdges; ++e) {
        const auto from = graph.getFromVertex(static_cast<model::EdgeId>(e));
        const auto to = graph.getToVertex(static_cast<model::EdgeId>(e));
        info.edgeFrom[e] = from;
        info.edgeTo[e] = to;
        // An endpoint outside the vertex range stays in the edge lists but counts towards no
        // degree, and its degree feature becomes 0.0 below.
        if (from < info.numVertices) {
            ++info.outDegree[from];
        }
        if (to < info.numVertices) {
            ++info.inDegree[to];
        }
    }
    features.clear();
    if (info.numEdges > 0) {
        features.resize(info.numEdges);
        // Starting at 1.0 means costs are never enlarged: 0.2 and 0.5 stay as they are, while -20
        // and 10 become -1 and 0.5.
        double costScale = 1.0;
        for (const double cost : info.edgeCosts) {
            if (!std::isnan(cost)) {
                costScale = std::max(costScale, std::abs(cost));
            }
        }
        std::uint64_t maxOut = 0;
        std::uint64_t maxIn = 0;
        for (std::uint64_t v = 0; v < info.numVertices; ++v) {
            maxOut = std::max(maxOut, info.outDegree[v]);
            maxIn = std::max(maxIn, info.inDegree[v]);
        }
        const double outScale = maxOut == 0 ? 1.0 : static_cast<double>(maxOut);
        const double inScale = maxIn == 0 ? 1.0 : static_cast<double>(maxIn);
        double capacityScale = 1.0;
        for (const double capacity : info.edgeCapacities) {
            if (capacity > 0.0) {
                capacityScale = std::max(capacityScale, capacity);
            }
        }
        for (std::uint64_t e = 0; e < info.numEdges; ++e) {
            auto& record = features[e];
            const double cost = info.edgeCosts[e];
            const double capacity = info.edgeCapacities[e];
            record.normalizedCost = cost / costScale;
            // Compresses the size and keeps the sign: a cost of -3 gives -log(4), about -1.386.
            record.logCost = std::copysign(std::log1p(std::abs(cost)), cost);
            const auto from = info.edgeFrom[e];
            const auto to = info.edgeTo[e];
            record.fromOutDegree = from < info.numVertices
                                       ? static_cast<double>(info.outDegree[from]) / outScale
                                       : 0.0;
            record.toInDegree =
                to < info.numVertices ? static_cast<double>(info.inDegree[to]) / inScale : 0.0;
            // An uncapacitated edge counts as full. Capacities 5, 10 and -1 give 0.5, 1 and 1, and
            // a capacity of 0 gives 0.
            record.normalizedCapacity = capacity < 0.0 ? 1.0 : capacity / capacityScale;
        }
    }
    graphInfo = std::move(info);
}

}  // namespace tarvek::ml
