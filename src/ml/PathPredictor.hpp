#pragma once

// The path predictor: proposes one candidate path from a source to each sink
// of a pricing graph without a labeling engine. Every edge scores a blend of
// the edge predictor's usage probability and its normalised reduced cost; a
// greedy walk takes the best unvisited out-edge, and with resource callbacks
// a beam search of width 3 checks feasibility edge by edge, with the greedy
// walk as fallback. A verifier callback prices a finished candidate; only the
// pricer decides what a candidate is worth, and candidates never prove a
// bound.
//
// No locks: calls on one predictor must not overlap (its owner serialises them).

#include "graph/GraphInterface.hpp"
#include "ml/EdgeFeatureExtractor.hpp"
#include "ml/EdgePredictor.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace tarvek::ml {

class PathPredictor {
public:
    struct OutEdge {
        std::uint64_t to = 0;
        std::uint64_t edge = 0;
        double score = 0.0;
    };
    struct CandidatePath {
        std::vector<std::uint32_t> edges;
        std::uint64_t sinkIndex = 0;
        std::int64_t reducedCost = 0;
        bool reachedSink = false;
    };

    using InitialResources = std::function<std::vector<double>(std::uint64_t)>;
    using ExtendResources = std::function<bool(std::uint64_t, std::vector<double>&)>;
    using PathVerifier =
        std::function<std::int64_t(const std::vector<std::uint32_t>&, std::uint64_t)>;

    void initialize(const GraphInterface& graph, const EdgePredictor& predictor,
                    const EdgeFeatureExtractor& extractor);
    void computeBlendedScores(const std::vector<double>& reducedCosts);
    void updateScores(const std::vector<double>& reducedCosts);
    void setResourceCallbacks(InitialResources initial, ExtendResources extend);
    void setPathVerifier(PathVerifier verifier) { pathVerifier_ = std::move(verifier); }

    bool verifyPath(CandidatePath& candidate) const;
    CandidatePath greedyWalk(std::uint64_t source, std::uint64_t sink, std::uint64_t sinkIndex,
                             std::vector<double>* resources) const;
    CandidatePath beamSearch(std::uint64_t source, std::uint64_t sink, std::uint64_t sinkIndex,
                             const std::vector<double>* resources, std::uint64_t width) const;
    CandidatePath predictPath(std::uint64_t source, std::uint64_t sink,
                              std::uint64_t sinkIndex) const;
    CandidatePath predictFeasiblePath(std::uint64_t source, std::uint64_t sink,
                                      std::uint64_t sinkIndex) const;
    std::vector<CandidatePath> predictPaths(std::uint64_t source,
                                            const std::vector<std::uint64_t>& sinks) const;
    std::vector<CandidatePath> predictFeasiblePaths(std::uint64_t source,
                                                    const std::vector<std::uint64_t>& sinks) const;

    bool isInitialized() const noexcept { return initialized_; }
    void setScoreWeight(double weight) noexcept { scoreWeight_ = weight; }
    void setMaxPathLength(std::uint64_t length) noexcept { maxPathLength_ = length; }
    const std::vector<double>& blendedScores() const noexcept { return blendedScores_; }
    const std::vector<OutEdge>& outEdges(std::uint64_t vertex) const { return adjacency_[vertex]; }

private:
    struct BeamState {
        std::uint64_t vertex = 0;
        std::vector<std::uint32_t> edges;
        std::unordered_set<std::uint64_t> visited;
        std::vector<double> resources;
        double score = 0.0;
    };

    bool initialized_ = false;
    double scoreWeight_ = 0.5;
    std::uint64_t maxPathLength_ = 500;
    std::uint64_t numVertices_ = 0;
    std::uint64_t numEdges_ = 0;
    std::vector<std::vector<OutEdge>> adjacency_;
    std::vector<double> modelScores_;
    std::vector<double> blendedScores_;
    std::vector<std::uint64_t> edgeFrom_;
    std::vector<std::uint64_t> edgeTo_;
    InitialResources initialResources_;
    ExtendResources extendResources_;
    PathVerifier pathVerifier_;
};

}  // namespace tarvek::ml
