#include "graph/GraphSupportInterface.hpp"

#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>

namespace tarvek {

namespace {

// Scaled integer units, halves away from zero.
std::int64_t scaleRounded(std::int32_t scale, double x) {
    return std::llround(static_cast<double>(scale) * x);
}

}  // namespace

GraphSupportInterface::GraphSupportInterface(Logger& logger, Settings& settings,
                                             const IModel& model, GraphInterface& graph,
                                             model::GraphSourceTargets& sourceTargets,
                                             model::PathSense pathSense)
    : logger(logger),
      settings(settings),
      model(model),
      graph(graph),
      sourceTargets(sourceTargets),
      pathSense(pathSense) {}

GraphSupportInterface::~GraphSupportInterface() = default;

std::int64_t GraphSupportInterface::computeArcEliminationFilter(std::int64_t, graph::GraphFilter&) {
    return 0;
}

std::int64_t GraphSupportInterface::getTargetDual(std::uint64_t i) const {
    return scaleRounded(graph.getScaleFactor(), targetDuals[i]);
}

void GraphSupportInterface::setMaxCost(double x) {
    costLimit = scaleRounded(graph.getScaleFactor(), x);
}

void GraphSupportInterface::setTargetDuals(std::vector<double>&& duals) {
    if (!duals.empty()) setMaxCost(*std::max_element(duals.begin(), duals.end()));
    targetDuals = std::move(duals);
}

void GraphSupportInterface::clear() {
    pruningBound = costLimit;
    paths.clear();
}

void GraphSupportInterface::emplacePath(std::int64_t cost, std::vector<std::uint32_t>&& edges,
                                        const std::uint64_t& targetIndex) {
    paths.push_back(Path<>{cost, targetIndex, std::move(edges), {}});
    // 64-bit so that twice a large Pricer_MaxNumCols cannot wrap.
    const std::uint64_t keep = settings.Pricer_MaxNumCols;
    if (paths.size() <= 2 * keep) return;
    trimPool(keep);
}

void GraphSupportInterface::trimPool(std::uint64_t keep) {
    if (keep == 0) {
        paths.clear();
        return;
    }
    // Max-heap on (cost, position) of the first `keep` paths; a later path
    // enters only when strictly cheaper than the top, and the top among equal
    // costs is the latest, so the kept set and its order are those of a
    // stable sort by cost.
    poolOrder_.clear();
    for (std::uint64_t i = 0; i < keep; ++i) poolOrder_.emplace_back(paths[i].cost, i);
    std::make_heap(poolOrder_.begin(), poolOrder_.end());
    for (std::uint64_t i = keep; i < paths.size(); ++i) {
        if (paths[i].cost >= poolOrder_.front().first) continue;
        std::pop_heap(poolOrder_.begin(), poolOrder_.end());
        poolOrder_.back() = {paths[i].cost, i};
        std::push_heap(poolOrder_.begin(), poolOrder_.end());
    }
    std::sort_heap(poolOrder_.begin(), poolOrder_.end());
    poolBuffer_.clear();
    for (const auto& entry : poolOrder_) poolBuffer_.push_back(std::move(paths[entry.second]));
    paths.swap(poolBuffer_);
    poolBuffer_.clear();
}

}  // namespace tarvek
