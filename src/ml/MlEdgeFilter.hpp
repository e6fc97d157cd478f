#pragma once

// The learned edge filter: thins a pricing graph before it is priced by
// switching off the edges whose predicted usage probability is below a
// threshold, keeps a route from the source to a sink open, and lowers the
// threshold step by step (0.66, 0.33, 0.15 times the base, then off) when an
// exact pricing on the thinned graph finds nothing. The edges of new columns
// become training samples and can retrain the predictor.
//
// Filtering is a heuristic: the master must not take a pass priced on a
// thinned graph as proof of a bound. The route applyFilter restores uses only
// edges that existed before the thinning, so nothing that presolve or a
// branch switched off comes back.
//
// Every public operation but loadModel, saveModel and the searches holds the
// filter's mutex; the collector's mutex is taken only after it.

#include "graph/GraphFilter.hpp"
#include "graph/GraphInterface.hpp"
#include "ml/EdgeFeatureExtractor.hpp"
#include "ml/EdgePredictor.hpp"
#include "ml/TrainingCollector.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
class Logger;
struct Settings;
}  // namespace tarvek

namespace tarvek::ml {

class MlEdgeFilter {
public:
    struct Stats {
        std::uint64_t numEdges = 0;
        std::uint64_t numKept = 0;
        std::uint64_t numCritical = 0;
        std::uint64_t numFailures = 0;
        std::uint64_t numSuccesses = 0;
        std::uint8_t state = 0;
    };

    MlEdgeFilter(Logger& logger, const Settings& settings);

    bool loadModel(const std::string& path);
    bool saveModel(const std::string& path) const;

    void initializeGraph(const GraphInterface& graph, const std::vector<double>& edgeCosts,
                         const std::vector<double>& edgeCapacities);
    void updateDynamicFeatures(const std::vector<double>& reducedCosts,
                               const std::vector<double>& duals);
    void updateLowerBoundFeatures(const std::vector<double>& lowerBounds);
    void notifyPricingFailed();
    void notifyPricingSucceeded();
    void recordColumnEdges(const std::vector<model::EdgeId>& edges);
    void addCriticalEdges(const std::vector<model::EdgeId>& edges);
    bool isActive();
    bool trainFromCollectedData(std::uint64_t epochs);
    double getThreshold() const;
    Stats getStats();

    // Returns the number of edges switched off (restored edges included).
    std::uint64_t applyFilter(graph::GraphFilter& filter, model::VertexId source,
                              const std::vector<model::VertexId>& sinks);
    bool checkConnectivity(const graph::GraphFilter& filter, model::VertexId source,
                           const std::vector<model::VertexId>& sinks) const;
    void restoreConnectivity(graph::GraphFilter& filter, model::VertexId source,
                             const std::vector<model::VertexId>& sinks);

    EdgePredictor& predictor() noexcept { return predictor_; }
    TrainingCollector& collector() noexcept { return collector_; }
    // The feature table; null before initializeGraph. Read only while no
    // other thread uses the filter.
    const EdgeFeatureExtractor* extractor() const noexcept { return extractor_.get(); }
    bool hasFeatures();
    bool isPredictorTrained();

private:
    // The breadth-first restoration; with `allowedEdges` it walks only those
    // edges and existing vertices.
    void restoreRoute(graph::GraphFilter& filter, model::VertexId source,
                      const std::vector<model::VertexId>& sinks,
                      const std::vector<bool>* allowedEdges);

    Logger& logger_;
    const Settings& settings_;
    EdgePredictor predictor_{EdgeFeatures::kCount};
    TrainingCollector collector_;
    std::unique_ptr<EdgeFeatureExtractor> extractor_;
    std::uint8_t relaxationState_ = 0;
    std::vector<bool> criticalEdges_;
    std::mutex mutex_;
    std::uint64_t numVertices_ = 0;
    std::uint64_t numEdges_ = 0;
    std::vector<std::uint64_t> edgeFrom_;
    std::vector<std::uint64_t> edgeTo_;
    std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> outEdges_;
    std::uint64_t failureCount_ = 0;
    std::uint64_t successCount_ = 0;
};

}  // namespace tarvek::ml
