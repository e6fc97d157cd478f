/*
 * Scores the edges of a graph with the trained predictor and switches off those below a threshold,
 * while trying to keep one route to a sink open. initializeGraph has to come first: it builds the
 * feature table and the adjacency lists that the other methods read, and the update methods then
 * overwrite single feature columns in place. Pricing results move relaxationState_, which sets the
 * threshold of the next applyFilter. Recorded columns go to the collector, whose samples can
 * retrain the predictor. The critical flags, set by callers or by a restored route, exempt an edge
 * from the threshold.
 */
#include "ml/MlEdgeFilter.hpp"

#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_set>

namespace tarvek::ml {

namespace {

// Means "no parent" and "no sink found" in restoreRoute. It cannot clash with a vertex, since
// indices stay below numVertices_.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

}  // namespace

MlEdgeFilter::MlEdgeFilter(Logger& logger, const Settings& settings)
    : logger_(logger), settings_(settings) {}

// Takes no lock, so a load has to finish before another thread filters or trains with this
// predictor.
bool MlEdgeFilter::loadModel(const std::string& path) { return predictor_.load(path); }

bool MlEdgeFilter::saveModel(const std::string& path) const { return predictor_.save(path); }

// The feature table is built in a local object first, so if extract throws, the members still
// describe the former graph. A second call replaces the graph, but the relaxation state, the
// counters and the collected samples carry over.
void MlEdgeFilter::initializeGraph(const GraphInterface& graph,
                                   const std::vector<double>& edgeCosts,
                                   const std::vector<double>& edgeCapacities) {
    std::lock_guard lock(mutex_);
    auto extractor = std::make_unique<EdgeFeatureExtractor>();
    extractor->extract(graph, edgeCosts, edgeCapacities);
    const auto& info = extractor->graphInfo;
    numVertices_ = info.numVertices;
    numEdges_ = info.numEdges;
    edgeFrom_ = info.edgeFrom;
    edgeTo_ = info.edgeTo;
    outEdges_.assign(numVertices_, {});
    for (std::uint64_t e = 0; e < numEdges_; ++e) {
        // An edge whose tail is out of range gets no adjacency entry and so can never lie on a
        // searched route. Heads are not checked here; both searches check them.
        if (edgeFrom_[e] < numVertices_) {
            outEdges_[edgeFrom_[e]].emplace_back(edgeTo_[e], e);
        }
    }
    extractor_ = std::move(extractor);
    // resize keeps existing flags by edge index, so marks survive a second call; only added
    // entries start as false.
    criticalEdges_.resize(numEdges_, false);
}

// Scales both inputs by their largest magnitude, so the features stay within -1 to 1. Reduced
// costs are indexed by edge and duals by vertex; an edge or vertex beyond the given vector keeps
// its former feature value.
void MlEdgeFilter::updateDynamicFeatures(const std::vector<double>& reducedCosts,
                                         const std::vector<double>& duals) {
    std::lock_guard lock(mutex_);
    if (!extractor_ || extractor_->features.empty()) {
        return;
    }
    auto& features = extractor_->features;
    // Starting at 1 rules out a division by zero and leaves small inputs as they are: costs -4 and
    // 2 become -1 and 0.5, while 0.2 and -0.5 stay unchanged. A NaN loses the comparison in
    // std::max and never becomes the scale.
    double costScale = 1.0;
    for (const double value : reducedCosts) {
        costScale = std::max(costScale, std::abs(value));
    }
    double dualScale = 1.0;
    for (const double value : duals) {
        dualScale = std::max(dualScale, std::abs(value));
    }
    const std::size_t n = std::min(reducedCosts.size(), features.size());
    for (std::size_t e = 0; e < n; ++e) {
        features[e].normalizedReducedCost = reducedCosts[e] / costScale;
    }
    const auto& from = extractor_->graphInfo.edgeFrom;
    const auto& to = extractor_->graphInfo.edgeTo;
    for (std::size_t e = 0; e < features.size() && e < from.size(); ++e) {
        if (from[e] < duals.size()) {
            features[e].fromDual = duals[from[e]] / dualScale;
        }
        if (to[e] < duals.size()) {
            features[e].toDual = duals[to[e]] / dualScale;
        }
    }
}

// Gives each edge the scaled drop in bound from its tail to its head. With bounds 10, 4 and 1e15
// the scale is 10: an edge from the first vertex to the second gets (10 - 4) / 10 = 0.6, and one
// from the first to the third gets (10 - 0) / 10 = 1.
void MlEdgeFilter::updateLowerBoundFeatures(const std::vector<double>& lowerBounds) {
    std::lock_guard lock(mutex_);
    if (!extractor_ || lowerBounds.empty() || extractor_->features.empty()) {
        return;
    }
    // 1e15 and above stands for an unbounded vertex.
    double scale = 1.0;
    for (const double value : lowerBounds) {
        if (value < 1e15) {
            scale = std::max(scale, std::abs(value));
        }
    }
    auto& features = extractor_->features;
    const auto& from = extractor_->graphInfo.edgeFrom;
    const auto& to = extractor_->graphInfo.edgeTo;
    // Unbounded, NaN and absent entries count as 0, so one such vertex cannot swamp the feature.
    const auto bound = [&](std::uint64_t v) {
        return v < lowerBounds.size() && lowerBounds[v] < 1e15 ? lowerBounds[v] : 0.0;
    };
    for (std::size_t e = 0; e < features.size() && e < from.size(); ++e) {
        features[e].lowerBoundDifference = (bound(from[e]) - bound(to[e])) / scale;
    }
}

void MlEdgeFilter::notifyPricingFailed() {
    std::lock_guard lock(mutex_);
    ++failureCount_;
    // State 4 is the last step and turns the filter off; further failures only raise the counter.
    if (relaxationState_ < 4) {
        ++relaxationState_;
    }
}

void MlEdgeFilter::notifyPricingSucceeded() {
    std::lock_guard lock(mutex_);
    ++successCount_;
    // The counters are never reset, so this takes effect from the eleventh success on. After that,
    // any success in state 3 or 4 goes back to 2, which also switches a disabled filter on again.
    // States 0 to 2 are left alone, and no success lowers the state below 2.
    if (successCount_ > 10 && failureCount_ > 0 && relaxationState_ >= 3) {
        relaxationState_ = 2;
    }
}

void MlEdgeFilter::recordColumnEdges(const std::vector<model::EdgeId>& edges) {
    std::lock_guard lock(mutex_);
    if (!extractor_) {
        return;
    }
    auto& features = extractor_->features;
    // The path is recorded before the usage frequencies are refreshed, so the collector is handed
    // the features as they stood without this column. The new frequencies reach the table only
    // afterwards.
    collector_.recordPath(edges, features, numEdges_);
    const auto frequency = collector_.getEdgeUsageFrequency(numEdges_);
    const std::size_t n = std::min(frequency.size(), features.size());
    for (std::size_t e = 0; e < n; ++e) {
        features[e].usageFrequency = frequency[e];
    }
}

void MlEdgeFilter::addCriticalEdges(const std::vector<model::EdgeId>& edges) {
    std::lock_guard lock(mutex_);
    for (const auto edge : edges) {
        // Before initializeGraph the flag vector is empty, so marks made that early are dropped.
        // Marks are only ever added; no method clears one.
        if (edge < criticalEdges_.size()) {
            criticalEdges_[edge] = true;
        }
    }
}

bool MlEdgeFilter::isActive() {
    std::lock_guard lock(mutex_);
    // The same three conditions that let applyFilter do any work.
    return predictor_.isTrained() && extractor_ != nullptr && relaxationState_ != 4;
}

bool MlEdgeFilter::hasFeatures() {
    std::lock_guard lock(mutex_);
    return extractor_ != nullptr && !extractor_->features.empty();
}

bool MlEdgeFilter::isPredictorTrained() {
    std::lock_guard lock(mutex_);
    return predictor_.isTrained();
}

bool MlEdgeFilter::trainFromCollectedData(std::uint64_t epochs) {
    std::lock_guard lock(mutex_);
    // False means there was nothing to learn from, and the predictor is untouched. Training runs
    // under the mutex, so a long run holds up filtering for its whole length.
    if (collector_.numSamples() == 0) {
        return false;
    }
    collector_.trainPredictor(predictor_, epochs);
    return true;
}

// Takes no lock, because getStats and applyFilter call it while holding the mutex and std::mutex
// is not recursive. With a base of 0.5 the states 0 to 3 give 0.5, 0.33, 0.165 and 0.075.
double MlEdgeFilter::getThreshold() const {
    const double base = settings_.ML_EdgePredictionThreshold;
    switch (relaxationState_) {
        case 0:
            return base;
        case 1:
            return 0.66 * base;
        case 2:
            return 0.33 * base;
        case 3:
            return 0.15 * base;
        default:
            return 0.0;
    }
}

MlEdgeFilter::Stats MlEdgeFilter::getStats() {
    std::lock_guard lock(mutex_);
    Stats stats;
    stats.numEdges = numEdges_;
    // Without a graph or a trained model nothing would be filtered, so all edges count as kept.
    stats.numKept = numEdges_;
    if (extractor_ && predictor_.isTrained()) {
        const double threshold = getThreshold();
        const auto probabilities = predictor_.predictBatch(extractor_->features);
        stats.numKept = 0;
        for (std::uint64_t e = 0; e < numEdges_; ++e) {
            const bool critical = e < criticalEdges_.size() && criticalEdges_[e];
            // The same test as in applyFilter, but run on the current features alone: it ignores
            // the filter's own bits and any route that would be restored.
            if (critical || (e < probabilities.size() && probabilities[e] >= threshold)) {
                ++stats.numKept;
            }
        }
    }
    stats.numCritical =
        static_cast<std::uint64_t>(std::count(criticalEdges_.begin(), criticalEdges_.end(), true));
    stats.numFailures = failureCount_;
    stats.numSuccesses = successCount_;
    stats.state = relaxationState_;
    return stats;
}

// Returns 0 and leaves the filter alone when inactive. Otherwise an edge stays if it is critical
// or its probability reaches the threshold: at 0.33, a 0.4 stays and a 0.2 goes. The count is
// taken before any route is restored, and it includes edges that were already off.
std::uint64_t MlEdgeFilter::applyFilter(graph::GraphFilter& filter, model::VertexId source,
                                        const std::vector<model::VertexId>& sinks) {
    std::lock_guard lock(mutex_);
    if (!extractor_ || !predictor_.isTrained() || relaxationState_ == 4) {
        return 0;
    }
    const double threshold = getThreshold();
    const auto probabilities = predictor_.predictBatch(extractor_->features);
    std::vector<bool> keep(numEdges_, true);
    std::uint64_t removed = 0;
    for (std::uint64_t e = 0; e < numEdges_; ++e) {
        const bool critical = e < criticalEdges_.size() && criticalEdges_[e];
        // A NaN probability fails the comparison and counts as below.
        const bool likely = e < probabilities.size() && probabilities[e] >= threshold;
        if (!critical && !likely) {
            keep[e] = false;
            ++removed;
        }
    }
    // The route restored below may only use edges and vertices that existed
    // before this thinning: an edge switched off by presolve or a branch must
    // never come back through the learned filter.
    const std::vector<bool> before = filter.is_existing_edges();
    filter.update_is_existing_edges(keep);
    // One reachable sink is enough. If even the edges from before the thinning hold no route,
    // restoreRoute changes nothing and the sinks stay unreachable.
    if (!checkConnectivity(filter, source, sinks)) {
        restoreRoute(filter, source, sinks, &before);
    }
    return removed;
}

// Breadth-first search over the edges and vertices still switched on. It takes no lock, since
// applyFilter calls it with the mutex held. An empty sink list counts as connected, and so does a
// source that is itself a sink; the source's own vertex bit is not consulted.
bool MlEdgeFilter::checkConnectivity(const graph::GraphFilter& filter, model::VertexId source,
                                     const std::vector<model::VertexId>& sinks) const {
    if (source >= numVertices_) {
        return false;
    }
    if (sinks.empty()) {
        return true;
    }
    // Read only: the filter offers its bit vectors (and so their sizes) through
    // non-const accessors alone.
    auto& bits = const_cast<graph::GraphFilter&>(filter);
    const auto& edgeBits = bits.is_existing_edges();
    const auto& vertexBits = bits.is_existing_vertices();
    const std::unordered_set<model::VertexId> sinkSet(sinks.begin(), sinks.end());
    std::vector<bool> visited(numVertices_, false);
    std::deque<std::uint64_t> queue{source};
    visited[source] = true;
    while (!queue.empty()) {
        const std::uint64_t v = queue.front();
        queue.pop_front();
        if (sinkSet.contains(static_cast<model::VertexId>(v))) {
            return true;
        }
        if (v >= outEdges_.size()) {
            continue;
        }
        for (const auto& [to, edge] : outEdges_[v]) {
            // Marking a vertex when it is queued, not when it is taken out, keeps it from being
            // queued twice.
            if (to < numVertices_ && !visited[to] && edge < edgeBits.size() && edgeBits[edge] &&
                to < vertexBits.size() && vertexBits[to]) {
                visited[to] = true;
                queue.push_back(to);
            }
        }
    }
    return false;
}

void MlEdgeFilter::restoreConnectivity(graph::GraphFilter& filter, model::VertexId source,
                                       const std::vector<model::VertexId>& sinks) {
    // With no allowed set the search ignores the filter's edge and vertex bits, so it can also
    // switch on edges that were off before any thinning. applyFilter passes its snapshot to
    // prevent that.
    restoreRoute(filter, source, sinks, nullptr);
}

// Finds a route with the fewest edges to the first sink met, switches its edges on and marks them
// critical, so later thinnings keep them too. It takes no lock although it writes the critical
// flags: applyFilter already holds the mutex, and a direct caller of restoreConnectivity has to
// keep other threads off the filter.
void MlEdgeFilter::restoreRoute(graph::GraphFilter& filter, model::VertexId source,
                                const std::vector<model::VertexId>& sinks,
                                const std::vector<bool>* allowedEdges) {
    if (source >= numVertices_) {
        return;
    }
    const std::unordered_set<model::VertexId> sinkSet(sinks.begin(), sinks.end());
    const auto& vertexBits = filter.is_existing_vertices();
    std::vector<std::uint64_t> parentVertex(numVertices_, kNone);
    std::vector<std::uint64_t> parentEdge(numVertices_, kNone);
    std::vector<bool> visited(numVertices_, false);
    std::deque<std::uint64_t> queue{source};
    visited[source] = true;
    std::uint64_t found = kNone;
    while (!queue.empty() && found == kNone) {
        const std::uint64_t v = queue.front();
        queue.pop_front();
        if (v >= outEdges_.size()) {
            continue;
        }
        for (const auto& [to, edge] : outEdges_[v]) {
            if (to >= numVertices_ || visited[to]) {
                continue;
            }
            // The allowed set is the edge state from before the thinning, not the filter's current
            // bits, which have just lost the route.
            if (allowedEdges != nullptr &&
                (edge >= allowedEdges->size() || !(*allowedEdges)[edge] ||
                 to >= vertexBits.size() || !vertexBits[to])) {
                continue;
            }
            visited[to] = true;
            parentVertex[to] = v;
            parentEdge[to] = edge;
            if (sinkSet.contains(static_cast<model::VertexId>(to))) {
                found = to;
                break;
            }
            queue.push_back(to);
        }
    }
    if (found == kNone) {
        return;
    }
    auto& edgeBits = filter.is_existing_edges();
    // Walks back from the sink through the parents. For a route 0, 3, 7 it sets the edge into 7,
    // then the edge into 3, and stops at 0. Vertex bits are not touched.
    for (std::uint64_t v = found; v != source && parentVertex[v] != kNone; v = parentVertex[v]) {
        const std::uint64_t edge = parentEdge[v];
        if (edge < numEdges_) {
            if (edge < edgeBits.size()) {
                edgeBits[edge] = true;
            }
            if (edge < criticalEdges_.size()) {
                criticalEdges_[edge] = true;
            }
        }
    }
}

}  // namespace tarvek::ml
