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
    // Max-heap of the first `keep`, cheaper later paths swapped in, then
    // sorted ascending: equal costs never displace an earlier path.
    const auto middle = paths.begin() + static_cast<std::ptrdiff_t>(keep);
    std::partial_sort(paths.begin(), middle, paths.end(),
                      [](const Path<>& a, const Path<>& b) { return a.cost < b.cost; });
    paths.erase(middle, paths.end());
}

}  // namespace tarvek
