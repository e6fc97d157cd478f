#pragma once

// The per-edge feature table of one pricing graph, shared by the learned edge
// filter and the path predictor. Features 0 to 4 are static (cost, degrees,
// capacity, normalised over the graph); 5 to 8 follow the duals and bounds
// when the owner updates them; 9 is the edge's share of recorded paths.

#include "graph/GraphInterface.hpp"
#include "ml/EdgePredictor.hpp"

#include <cstdint>
#include <vector>

namespace tarvek::ml {

class EdgeFeatureExtractor {
public:
    struct GraphInfo {
        std::uint64_t numVertices = 0;
        std::uint64_t numEdges = 0;
        std::vector<std::uint64_t> outDegree;
        std::vector<std::uint64_t> inDegree;
        std::vector<double> edgeCosts;
        std::vector<double> edgeCapacities;
        std::vector<std::uint64_t> edgeFrom;
        std::vector<std::uint64_t> edgeTo;
    };

    // Fills graphInfo and features 0 to 4. Costs are padded with 0.0 and
    // capacities with -1.0 (uncapacitated) up to the edge count.
    void extract(const GraphInterface& graph, const std::vector<double>& edgeCosts,
                 const std::vector<double>& edgeCapacities);

    GraphInfo graphInfo;
    std::vector<EdgeFeatures> features;
};

}  // namespace tarvek::ml
