// The learning hooks of the pricer: the learned edge filter that thins a
// pricing graph, its training data from the columns found, and the path
// predictor that may stand in for the level-0 engine.

#include "pricing/Pricer.hpp"

#include "graph/RcsppInterface.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>

namespace tarvek {

namespace {

constexpr std::uint8_t kExactLevel = 4;

}  // namespace

void Pricer::initializeMlEdgeFilter() {
    if (!settings_.ML_EdgePredictionEnable && !settings_.ML_EdgePredictionCollectTraining) return;
    edgeFilter_ = std::make_unique<ml::MlEdgeFilter>(logger_, settings_);
    mlGraph_ = nullptr;
    const std::string& modelPath = settings_.ML_EdgePredictionModelPath;
    if (!modelPath.empty()) {
        if (edgeFilter_->loadModel(modelPath)) {
            logger_.info("ML edge predictor loaded from {}", modelPath);
        } else {
            logger_.warn("ML edge predictor not loaded from {}", modelPath);
        }
    }
    const std::string& dataPath = settings_.ML_EdgePredictionTrainingDataPath;
    if (!dataPath.empty()) {
        if (edgeFilter_->collector().load(dataPath)) {
            logger_.info("ML training data loaded from {}", dataPath);
        } else {
            logger_.warn("ML training data not loaded from {}", dataPath);
        }
    }
    // Only the first graph gets edge features: the first of the model's graphs, or, when the
    // pricer was given none, the graph of its first active graph model.
    const GraphInterface* graph = nullptr;
    for (const model::GraphData& data : graphData_) {
        if (data.graph) {
            graph = data.graph.get();
            break;
        }
    }
    for (std::size_t i = 0; graph == nullptr && i < graphModels_.size(); ++i)
        graph = graphModels_[i].graph;
    if (graph == nullptr) return;
    const std::uint64_t edges = graph->num_edges();
    edgeFilter_->initializeGraph(*graph, std::vector<double>(edges, 0.0),
                                 std::vector<double>(edges, -1.0));
    mlGraph_ = graph;
}

void Pricer::initializePathPredictor() {
    if (!settings_.ML_EdgePredictionEnable || !edgeFilter_ || !edgeFilter_->hasFeatures() ||
        !edgeFilter_->isPredictorTrained() || mlGraph_ == nullptr) {
        return;
    }
    auto predictor = std::make_unique<ml::PathPredictor>();
    predictor->initialize(*mlGraph_, edgeFilter_->predictor(), *edgeFilter_->extractor());
    std::lock_guard lock(pathPredictorMutex_);
    pathPredictor_ = std::move(predictor);
}

bool Pricer::applyMlEdgeFilter(model::GraphModel& gm, RcsppInterface& engine, std::uint8_t level) {
    if (!edgeFilter_ || !settings_.ML_EdgePredictionEnable || level < 1 || gm.graph != mlGraph_ ||
        mlIterations_.load() < settings_.ML_EdgePredictionMinIterations || !gm.sourceTargets ||
        !edgeFilter_->isActive()) {
        return false;
    }
    // The filter thins a scratch copy of the whole graph (the engine's filter starts from every
    // edge at each run); the engine then drops the edges the copy lost.
    graph::GraphFilter scratch;
    scratch.resize_vertices(gm.graph->num_vertices());
    scratch.resize_edges(gm.graph->num_edges());
    const std::uint64_t removed =
        edgeFilter_->applyFilter(scratch, gm.sourceTargets->source, gm.sourceTargets->targets);
    const std::vector<bool>& keep = scratch.is_existing_edges();
    if (removed == 0 || std::all_of(keep.begin(), keep.end(), [](bool b) { return b; }))
        return false;
    if (!engine.restrictEdges(keep)) return false;
    logger_.debug(
        "Pricer: ML edge filter thinned graph model {} at level {} ({} edges below the threshold)",
        gm.id, level, removed);
    return true;
}

void Pricer::recordMlTrainingData(const model::GraphModel& gm) {
    if (!edgeFilter_ || gm.graph != mlGraph_ ||
        (!settings_.ML_EdgePredictionCollectTraining &&
         !settings_.ML_EdgePredictionOnlineLearning)) {
        return;
    }
    const RcsppInterface* exact = gm.shortestPaths[kExactLevel].rcspp.get();
    if (exact == nullptr) return;
    for (const Path<>& path : exact->getPaths()) {
        if (path.cost < 0) edgeFilter_->recordColumnEdges(path.edges);
    }
    if (settings_.ML_EdgePredictionOnlineLearning && edgeFilter_->collector().numSamples() > 50) {
        edgeFilter_->trainFromCollectedData(1);
    }
}

bool Pricer::solveWithPathPredictor(model::GraphModel& gm, const std::vector<RowDual>& duals,
                                    const Pool<Row>& rows, bool subtractTargetValues,
                                    bool ignoreCosts) {
    if (!pathPredictor_ || !pathPredictor_->isInitialized() || gm.graph != mlGraph_ ||
        mlIterations_.load() < settings_.ML_EdgePredictionMinIterations || !gm.sourceTargets) {
        return false;
    }
    RcsppInterface* exact = gm.shortestPaths[kExactLevel].rcspp.get();
    if (exact == nullptr) return false;
    if (needsGraphLock(gm)) return false;
    updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts);

    std::vector<std::uint64_t> sinks(gm.sourceTargets->targets.begin(),
                                     gm.sourceTargets->targets.end());
    // The graph model's own graph holds only the edges presolve kept; the hard rules decide the
    // rest.
    const auto usable = [&](const std::vector<std::uint32_t>& edges) {
        return exact->acceptsPath(edges);
    };

    std::vector<Path<>> accepted;
    {
        // One graph model at a time: scores and out-edge order are shared state.
        std::lock_guard lock(pathPredictorMutex_);
        pathPredictor_->setPathVerifier(
            [exact](const std::vector<std::uint32_t>& edges, std::uint64_t target) {
                return exact->calculateReducedCost(edges, target, {});
            });
        pathPredictor_->updateScores({});
        auto candidates = pathPredictor_->predictPaths(gm.sourceTargets->source, sinks);
        for (auto& candidate : candidates) {
            if (candidate.edges.empty() || !candidate.reachedSink || !usable(candidate.edges))
                continue;
            if (!pathPredictor_->verifyPath(candidate) || candidate.reducedCost >= 0) continue;
            Path<> path;
            path.cost = candidate.reducedCost;
            path.targetIndex = candidate.sinkIndex;
            path.edges = candidate.edges;
            accepted.push_back(path);
            predictedPaths_.push_back(std::move(path));
        }
        pathPredictor_->setPathVerifier(nullptr);
    }
    if (accepted.empty()) return false;
    logger_.debug("Pricer: path predictor gave {} paths for graph model {}", accepted.size(),
                  gm.id);
    std::vector<Path<>>& pool = exact->getPaths();
    // The pool still holds the paths of this graph model's last pricing, which the master has
    // taken already.
    pool.clear();
    for (Path<>& path : accepted) pool.push_back(std::move(path));
    setWasSolved(gm, true);
    recordMlTrainingData(gm);
    return true;
}

std::size_t Pricer::numPredictedPaths() const {
    std::lock_guard lock(pathPredictorMutex_);
    return predictedPaths_.size();
}

}  // namespace tarvek
