// McfModel's results: the captured solution (cost, per-edge flows in model edge ids, unmet
// demand per commodity) and the training record for the learning aids.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mcf/McfModelImpl.hpp"
#include "ml/EdgePredictor.hpp"
#include "ml/TrainingCollector.hpp"

namespace tarvek {

namespace {

constexpr std::size_t kFeatureCount = 10;
// Training passes over all samples after each solve.
constexpr std::uint64_t kTrainingEpochs = 5;

// The model edge ids an inner edge of `gm` stands for.
template <class F>
void forOuterEdges(const model::GraphModel& gm, std::uint32_t inner, F&& f) {
    if (gm.graphMapper) {
        for (const model::EdgeId outer : gm.graphMapper->edgeInnerToOuterId(inner)) f(outer);
    } else {
        f(inner);
    }
}

}  // namespace

void McfModel::Impl::captureSolution() {
    hasSolution = false;
    if (!solver || solver->solutions().empty()) return;
    const SolutionContainer& store = solver->solutions();
    const std::uint64_t graphModelCount = numGraphModels;

    const Solution* chosen = nullptr;
    if (graphModelCount > 0) {
        // A solution is complete when every graph model (commodity) has a path in it, or needs
        // none: no demand, or demand left to its slack (demand slack k belongs to row k, the
        // row of graph model k), as an optimum may do when routing costs more than the penalty.
        std::vector<char> covered(graphModelCount);
        for (std::uint64_t i = 0; i < store.size(); ++i) {
            const Solution& s = store[i];
            std::fill(covered.begin(), covered.end(), 0);
            for (std::uint64_t g = 0; g < graphModelCount && g < routedCommodities.size(); ++g)
                if (commodities[routedCommodities[g]].demand == 0.0) covered[g] = 1;
            if (slackModeUsed == SlackMode::Demands)
                for (const Solution::Variable& v : s.variables)
                    if (v.variableId < graphModelCount && v.value > 0.0) covered[v.variableId] = 1;
            for (const Solution::Path& p : s.paths)
                if (p.graphModelId < graphModelCount) covered[p.graphModelId] = 1;
            const bool complete =
                std::all_of(covered.begin(), covered.end(), [](char c) { return c != 0; });
            if (complete && (chosen == nullptr || s.objective < chosen->objective)) chosen = &s;
        }
    }
    if (chosen == nullptr)
        for (std::uint64_t i = 0; i < store.size(); ++i)
            if (chosen == nullptr || store[i].objective < chosen->objective) chosen = &store[i];

    // Flows: a tree column routes its edge weight (units of demand) per unit of its value.
    std::vector<double> flows(edges.size(), 0.0);
    std::vector<double> delivered(commodities.size(), 0.0);
    std::vector<std::vector<std::uint64_t>> groupCommodities;
    if (directRoute) {
        for (const auto& [origin, group] : originDemands) {
            auto& list = groupCommodities.emplace_back();
            for (const auto& [destination, target] : group.targets)
                list.push_back(target.commodity);
        }
    }
    for (const Solution::Path& p : chosen->paths) {
        const model::GraphModel& gm = solver->getGraphModel(p.graphModelId);
        for (std::size_t i = 0; i < p.edges.size(); ++i) {
            const double weight = p.edgeWeights.empty() ? 1.0 : p.edgeWeights[i];
            forOuterEdges(gm, p.edges[i], [&](model::EdgeId outer) {
                if (outer < flows.size()) flows[outer] += p.value * weight;
            });
        }
        const GraphModelTarget outer =
            solver->graphModelMapper().innerToOuterId(p.graphModelId, p.target);
        if (!directRoute) {
            if (outer.graphModelId < routedCommodities.size())
                delivered[routedCommodities[outer.graphModelId]] += p.value;
        } else if (outer.graphModelId < groupCommodities.size()) {
            const auto& list = groupCommodities[outer.graphModelId];
            if (type == Type::Tree) {
                for (const std::uint64_t k : list) delivered[k] += p.value * commodities[k].demand;
            } else if (outer.index < list.size()) {
                delivered[list[outer.index]] += p.value;
            }
        }
    }
    std::vector<double> unmet(commodities.size(), 0.0);
    for (std::size_t k = 0; k < commodities.size(); ++k) {
        // A commodity at its destination is met without flow.
        if (commodities[k].atItsDestination()) continue;
        const double demand = commodities[k].demand;
        const double gap = demand - delivered[k];
        // LP noise on a met demand is not unmet demand.
        unmet[k] = gap > 1e-9 * std::max(1.0, demand) ? gap : 0.0;
    }
    solution.cost = chosen->objective;
    solution.edgeFlows = std::move(flows);
    solution.unmetDemand = std::move(unmet);
    hasSolution = true;
}

std::vector<std::vector<double>> McfModel::Impl::edgeFeatures() const {
    const std::size_t n = edges.size();
    // Degrees over the vertices the edges use, so that sparse ids cost nothing extra.
    std::vector<std::uint64_t> outDegree(vertexIds.size(), 0), inDegree(vertexIds.size(), 0);
    for (const IEdge& e : edges) {
        ++outDegree[denseVertex(e.source.value)];
        ++inDegree[denseVertex(e.target.value)];
    }
    double largestCost = 1.0;
    double largestCapacity = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        largestCost = std::max(largestCost, std::abs(costs[i]));
        if (capacities[i] > 0.0) largestCapacity = std::max(largestCapacity, capacities[i]);
    }
    double largestOut = 1.0, largestIn = 1.0;
    for (const std::uint64_t d : outDegree) largestOut = std::max(largestOut, double(d));
    for (const std::uint64_t d : inDegree) largestIn = std::max(largestIn, double(d));

    std::vector<std::vector<double>> features(n, std::vector<double>(kFeatureCount, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        const double c = costs[i];
        const double u = capacities[i];
        std::vector<double>& f = features[i];
        f[0] = c / largestCost;
        f[1] = std::copysign(std::log1p(std::abs(c)), c);
        f[2] = double(outDegree[denseVertex(edges[i].source.value)]) / largestOut;
        f[3] = double(inDegree[denseVertex(edges[i].target.value)]) / largestIn;
        f[4] = u < 0.0 ? 1.0 : u / largestCapacity;
    }
    return features;
}

void McfModel::Impl::collectTrainingData() {
    if (!buildSettings || !buildSettings->ML_EdgePredictionCollectTraining || !hasSolution ||
        !solver)
        return;
    if (solver->solutions().empty()) return;
    const std::vector<std::vector<double>> features = edgeFeatures();
    const SolutionContainer& store = solver->solutions();
    const Solution* best = &store[0];
    for (std::uint64_t i = 1; i < store.size(); ++i)
        if (store[i].objective < best->objective) best = &store[i];
    // The features are per model edge: the paths are told in model edge ids as well.
    std::vector<std::vector<std::uint32_t>> paths;
    for (const Solution::Path& p : best->paths) {
        if (p.edges.empty()) continue;
        const model::GraphModel& gm = solver->getGraphModel(p.graphModelId);
        auto& path = paths.emplace_back();
        for (const std::uint32_t inner : p.edges)
            forOuterEdges(gm, inner, [&](model::EdgeId outer) { path.push_back(outer); });
    }

    std::vector<ml::EdgeFeatures> records;
    records.reserve(features.size());
    for (const std::vector<double>& f : features)
        records.push_back(ml::EdgeFeatures::fromVector(f));
    // Both files accumulate across runs: each is read, extended by this solve and written back
    // whole. A file that cannot be read or written changes nothing of the solve's result: a
    // missing or unusable file starts afresh, a failed write keeps the file as it was.
    const std::string& dataPath = buildSettings->ML_EdgePredictionTrainingDataPath;
    const std::string& modelPath = buildSettings->ML_EdgePredictionModelPath;
    ml::TrainingCollector collector;
    if (!dataPath.empty()) collector.load(dataPath);
    collector.recordSolution(paths, records, edges.size());
    if (!dataPath.empty()) collector.save(dataPath);
    if (modelPath.empty()) return;
    ml::EdgePredictor predictor(kFeatureCount);
    predictor.load(modelPath);
    collector.trainPredictor(predictor, kTrainingEpochs);
    predictor.save(modelPath);
}

}  // namespace tarvek
