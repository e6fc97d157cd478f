/*
 * Proposes paths by walking adjacency lists that are kept sorted by edge score. initialize builds
 * the lists and stores the model's probabilities; updateScores then blends in the current reduced
 * costs and sorts each list best first, and both searches rely on that order or on the scores.
 * greedyWalk follows a single path without turning back, while beamSearch keeps several partial
 * paths alive. The predict methods choose between the two and tag each result with the index of
 * its sink.
 */
#include "ml/PathPredictor.hpp"

#include <algorithm>
#include <cmath>

namespace tarvek::ml {

// Takes a snapshot: the probabilities are computed once here, so a retrained predictor or changed
// features count only after another call. Until updateScores runs, the lists are in edge order
// with all scores 0, and a walk simply takes the lowest usable edge id.
void PathPredictor::initialize(const GraphInterface& graph, const EdgePredictor& predictor,
                               const EdgeFeatureExtractor& extractor) {
    numVertices_ = graph.num_vertices();
    numEdges_ = graph.num_edges();
    edgeFrom_.assign(numEdges_, 0);
    edgeTo_.assign(numEdges_, 0);
    adjacency_.assign(numVertices_, {});
    for (std::uint64_t e = 0; e < numEdges_; ++e) {
        const auto from = graph.getFromVertex(static_cast<model::EdgeId>(e));
        const auto to = graph.getToVertex(static_cast<model::EdgeId>(e));
        edgeFrom_[e] = from;
        edgeTo_[e] = to;
        if (from < numVertices_) {
            adjacency_[from].push_back({to, e, 0.0});
        }
    }
    modelScores_ = predictor.predictBatch(extractor.features);
    blendedScores_.resize(numEdges_, 0.0);
    initialized_ = true;
}

// Maps each reduced cost to 1 for the lowest and 0 for the highest, then mixes it with the
// probability by scoreWeight_. Costs -3, 1 and 5 span a range of 8 and map to 1, 0.5 and 0; with
// probability 0.8 and weight 0.5 the first edge scores 0.4 + 0.5 = 0.9.
void PathPredictor::computeBlendedScores(const std::vector<double>& reducedCosts) {
    const std::uint64_t m = numEdges_;
    if (m == 0) {
        return;
    }
    const double w = scoreWeight_;
    // Starting from 0 and 1 keeps the range at 1 or more, so the division below never meets a
    // zero, even when all costs are equal.
    double low = 0.0;
    double high = 1.0;
    const std::uint64_t known = std::min<std::uint64_t>(m, reducedCosts.size());
    for (std::uint64_t k = 0; k < known; ++k) {
        low = std::min(low, reducedCosts[k]);
        high = std::max(high, reducedCosts[k]);
    }
    // NaN comparisons are false, so NaN never widens the range.
    const double range = high - low;
    blendedScores_.resize(m, 0.0);
    for (std::uint64_t k = 0; k < m; ++k) {
        // An edge without a model score counts as undecided at 0.5, and one without a reduced cost
        // gets the worst cost term, 0.
        const double p = k < modelScores_.size() ? modelScores_[k] : 0.5;
        const double r = k < reducedCosts.size() ? 1.0 - (reducedCosts[k] - low) / range : 0.0;
        blendedScores_[k] = std::fma(p, w, (1.0 - w) * r);
    }
}

void PathPredictor::updateScores(const std::vector<double>& reducedCosts) {
    if (!initialized_) {
        return;
    }
    computeBlendedScores(reducedCosts);
    for (auto& list : adjacency_) {
        if (list.empty()) {
            continue;
        }
        for (auto& out : list) {
            // Looked up by the stored edge id, because sorting has moved the entries away from
            // their original positions.
            out.score = out.edge < blendedScores_.size() ? blendedScores_[out.edge] : 0.0;
        }
        // NaN scores go last so that the order stays a strict weak order.
        std::sort(list.begin(), list.end(), [](const OutEdge& a, const OutEdge& b) {
            if (std::isnan(a.score) || std::isnan(b.score)) {
                return !std::isnan(a.score) && std::isnan(b.score);
            }
            return a.score > b.score;
        });
    }
}

void PathPredictor::setResourceCallbacks(InitialResources initial, ExtendResources extend) {
    // An empty initial callback makes predictFeasiblePath skip all resource checks; an empty
    // extend callback lets the searches accept every extension.
    initialResources_ = std::move(initial);
    extendResources_ = std::move(extend);
}

bool PathPredictor::verifyPath(CandidatePath& candidate) const {
    if (candidate.edges.empty() || !pathVerifier_) {
        return false;
    }
    // Only a strictly negative price passes; zero does not. The price is stored in the candidate
    // either way, but an empty path or an unset verifier returns false without touching it.
    candidate.reducedCost = pathVerifier_(candidate.edges, candidate.sinkIndex);
    return candidate.reducedCost < 0;
}

// Takes the first usable edge at each vertex and never backtracks, so one dead end discards the
// whole path. Failure shows as reachedSink false with no edges. A source equal to the sink
// succeeds with no edges, so an empty edge list alone does not mean failure. Given resources are
// updated in place along the walk.
PathPredictor::CandidatePath PathPredictor::greedyWalk(std::uint64_t source, std::uint64_t sink,
                                                       std::uint64_t sinkIndex,
                                                       std::vector<double>* resources) const {
    CandidatePath candidate;
    candidate.sinkIndex = sinkIndex;
    if (std::max(source, sink) >= numVertices_) {
        return candidate;
    }
    std::unordered_set<std::uint64_t> visited{source};
    std::uint64_t current = source;
    std::vector<double> trial;
    while (true) {
        // Tested before the length limit, so a path of exactly maxPathLength_ edges still counts.
        if (current == sink) {
            candidate.reachedSink = true;
            return candidate;
        }
        if (candidate.edges.size() >= maxPathLength_ || current >= adjacency_.size() ||
            adjacency_[current].empty()) {
            break;
        }
        const OutEdge* taken = nullptr;
        for (const auto& out : adjacency_[current]) {
            if (visited.contains(out.to)) {
                continue;
            }
            if (resources != nullptr && extendResources_) {
                // The extension works on a copy, so a rejected edge leaves the resources as they
                // were for the next one tried.
                trial = *resources;
                if (!extendResources_(out.edge, trial)) {
                    continue;
                }
                resources->swap(trial);
            }
            taken = &out;
            break;
        }
        if (taken == nullptr) {
            break;
        }
        candidate.edges.push_back(static_cast<std::uint32_t>(taken->edge));
        visited.insert(taken->to);
        current = taken->to;
    }
    candidate.edges.clear();
    candidate.reachedSink = false;
    return candidate;
}

// Extends all kept partial paths by one edge per round and keeps the `width` best by summed score.
// Paths in one round have equally many edges, so their sums are comparable. It returns at the
// first round whose kept paths include one at the sink, so a shorter path wins over a longer one
// with a better score.
PathPredictor::CandidatePath PathPredictor::beamSearch(std::uint64_t source, std::uint64_t sink,
                                                       std::uint64_t sinkIndex,
                                                       const std::vector<double>* resources,
                                                       std::uint64_t width) const {
    if (std::max(source, sink) >= numVertices_) {
        return {};
    }
    std::vector<BeamState> beam(1);
    beam[0].vertex = source;
    beam[0].visited.insert(source);
    if (resources != nullptr) {
        beam[0].resources = *resources;
    }
    const auto byScore = [](const BeamState& a, const BeamState& b) {
        if (std::isnan(a.score) || std::isnan(b.score)) {
            return !std::isnan(a.score) && std::isnan(b.score);
        }
        return a.score > b.score;
    };
    for (std::uint64_t step = 0; step < maxPathLength_; ++step) {
        std::vector<BeamState> next;
        for (const auto& state : beam) {
            if (state.vertex == sink) {
                // When the last round was trimmed, the beam is sorted and this is the best path at
                // the sink; otherwise it is the first one generated.
                return {state.edges, sinkIndex, 0, true};
            }
            if (state.vertex >= adjacency_.size()) {
                continue;
            }
            for (const auto& out : adjacency_[state.vertex]) {
                if (state.visited.contains(out.to)) {
                    continue;
                }
                // Each child owns its resources and visited set, since siblings extend the same
                // parent differently. An empty resource vector turns the check off here, whereas
                // greedyWalk goes by the pointer alone.
                std::vector<double> childResources = state.resources;
                if (!childResources.empty() && extendResources_ &&
                    !extendResources_(out.edge, childResources)) {
                    continue;
                }
                BeamState child;
                child.vertex = out.to;
                child.edges = state.edges;
                child.edges.push_back(static_cast<std::uint32_t>(out.edge));
                child.visited = state.visited;
                child.visited.insert(out.to);
                child.resources = std::move(childResources);
                child.score = state.score + out.score;
                next.push_back(std::move(child));
            }
        }
        if (next.empty()) {
            return {};
        }
        if (next.size() > width) {
            // Only the survivors need sorting. A path that has already reached the sink can be cut
            // here too if its score is too low.
            std::partial_sort(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(width),
                              next.end(), byScore);
            next.resize(width);
        }
        beam = std::move(next);
    }
    // The loop tests a path only in the round after it was built, so those with exactly
    // maxPathLength_ edges are tested here.
    for (const auto& state : beam) {
        if (state.vertex == sink) {
            return {state.edges, sinkIndex, 0, true};
        }
    }
    return {};
}

PathPredictor::CandidatePath PathPredictor::predictPath(std::uint64_t source, std::uint64_t sink,
                                                        std::uint64_t sinkIndex) const {
    // Ignores the resource callbacks even when they are set, so the path may be infeasible.
    return greedyWalk(source, sink, sinkIndex, nullptr);
}

PathPredictor::CandidatePath PathPredictor::predictFeasiblePath(std::uint64_t source,
                                                                std::uint64_t sink,
                                                                std::uint64_t sinkIndex) const {
    if (!initialResources_) {
        return greedyWalk(source, sink, sinkIndex, nullptr);
    }
    const auto resources = initialResources_(source);
    auto candidate = beamSearch(source, sink, sinkIndex, &resources, 3);
    if (!candidate.edges.empty()) {
        return candidate;
    }
    // The walk changes the resources it is given, so it gets its own starting vector. As the last
    // attempt it also supplies the failure result, which carries the right sinkIndex where an
    // unsuccessful beamSearch returns a default candidate.
    auto fresh = initialResources_(source);
    return greedyWalk(source, sink, sinkIndex, &fresh);
}

std::vector<PathPredictor::CandidatePath> PathPredictor::predictPaths(
    std::uint64_t source, const std::vector<std::uint64_t>& sinks) const {
    std::vector<CandidatePath> result;
    result.reserve(sinks.size());
    for (std::uint64_t i = 0; i < sinks.size(); ++i) {
        // Failed walks are added too, so result i always belongs to sink i; callers check
        // reachedSink.
        result.push_back(greedyWalk(source, sinks[i], i, nullptr));
    }
    return result;
}

std::vector<PathPredictor::CandidatePath> PathPredictor::predictFeasiblePaths(
    std::uint64_t source, const std::vector<std::uint64_t>& sinks) const {
    std::vector<CandidatePath> result;
    result.reserve(sinks.size());
    for (std::uint64_t i = 0; i < sinks.size(); ++i) {
        // Each sink starts again from the source with new resources, so one sink's path does not
        // affect the next.
        result.push_back(predictFeasiblePath(source, sinks[i], i));
    }
    return result;
}

}  // namespace tarvek::ml
