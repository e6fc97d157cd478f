#include "graph/GraphSupportInterface.hpp"

#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

namespace tarvek {

static_assert(GraphSupportInterface::maxCost == numeric::kMaxScaledCost);

namespace {

std::string zeroConsumptionMessage(std::uint32_t edge, const std::vector<std::uint32_t>& cycle,
                                   std::int64_t cycleConsumption) {
    std::string message = "Graph StepSize must be positive: edge " + std::to_string(edge) +
                          " lies on a cycle and consumes less than one unit of the first resource";
    if (cycle.empty()) return message;
    message += cycle.size() == 1 ? "; edge " : "; edges ";
    for (std::size_t k = 0; k < cycle.size(); ++k) {
        if (k != 0) message += ", ";
        message += std::to_string(cycle[k]);
    }
    message += cycle.size() == 1 ? " forms" : " form";
    message += " a cycle that consumes ";
    message += cycleConsumption == 0 ? std::string("nothing") : std::to_string(cycleConsumption);
    message += " of it";
    return message;
}

}  // namespace

ZeroConsumptionCycle::ZeroConsumptionCycle(std::uint32_t edge, std::vector<std::uint32_t> cycle,
                                           std::int64_t cycleConsumption)
    : std::domain_error(zeroConsumptionMessage(edge, cycle, cycleConsumption)),
      edge(edge),
      cycle(std::move(cycle)),
      cycleConsumption(cycleConsumption) {}

namespace {

// Scaled integer units, halves away from zero; saturated, since duals may be of any size.
std::int64_t scaleRounded(std::int32_t scale, double x) {
    return numeric::scaleSaturated(x, static_cast<double>(scale));
}

// FNV-1a over the edge ids, finished by a 64-bit mix so that lists differing in one id spread
// over the buckets.
std::uint64_t hashEdges(std::span<const std::uint32_t> edges) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const std::uint32_t e : edges) {
        h = (h ^ e) * 1099511628211ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

GraphSupportInterface::GraphSupportInterface(Logger& logger, const Settings& settings,
                                             const IModel& model, GraphInterface& graph,
                                             model::GraphSourceTargets& sourceTargets,
                                             model::PathSense pathSense)
    : logger(logger),
      settings(settings),
      model(model),
      graph(graph),
      sourceTargets(sourceTargets),
      pathSense(pathSense),
      admissionThreshold_(settings.Pricer_MaxNumCols == 0 ? minCost : maxCost) {}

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
    for (Path<>& path : paths) keepSpare(std::move(path.edges));
    paths.clear();
    indexClear();
    bestCosts_.clear();
    admissionThreshold_ = maxNumCols() == 0 ? minCost : maxCost;
}

bool GraphSupportInterface::emplacePath(std::int64_t cost, std::vector<std::uint32_t>&& edges,
                                        const std::uint64_t& targetIndex) {
    // A pool changed from outside (not through emplacePath and clear) gets a fresh index.
    if (indexed_ != paths.size()) rebuildIndex();
    const std::uint64_t hash = hashEdges(edges);
    if (holds(hash, edges)) return false;
    return append(cost, hash, std::move(edges), targetIndex);
}

bool GraphSupportInterface::emplacePath(std::int64_t cost, std::span<const std::uint32_t> edges,
                                        const std::uint64_t& targetIndex) {
    if (indexed_ != paths.size()) rebuildIndex();
    const std::uint64_t hash = hashEdges(edges);
    if (holds(hash, edges)) return false;
    std::vector<std::uint32_t> list;
    if (!spareLists_.empty()) {
        list = std::move(spareLists_.back());
        spareLists_.pop_back();
    }
    list.assign(edges.begin(), edges.end());
    return append(cost, hash, std::move(list), targetIndex);
}

bool GraphSupportInterface::holds(std::uint64_t hash,
                                  std::span<const std::uint32_t> edges) const {
    if (pathIndex_.empty()) return false;
    const std::uint64_t mask = pathIndex_.size() - 1;
    for (std::uint64_t i = hash & mask;; i = (i + 1) & mask) {
        const IndexSlot& slot = pathIndex_[i];
        if (slot.position == kNoPosition) return false;
        if (slot.hash != hash) continue;
        const std::vector<std::uint32_t>& held = paths[slot.position].edges;
        if (std::equal(held.begin(), held.end(), edges.begin(), edges.end())) return true;
    }
}

void GraphSupportInterface::indexInsert(std::uint64_t hash, std::uint64_t position) {
    // At most half full: probes stay short, and an empty slot ends every search.
    if (2 * (indexed_ + 1) > pathIndex_.size()) {
        std::vector<IndexSlot> old;
        old.swap(pathIndex_);
        pathIndex_.assign(std::max<std::size_t>(16, 2 * old.size()), IndexSlot{});
        indexed_ = 0;
        for (const IndexSlot& slot : old)
            if (slot.position != kNoPosition) indexInsert(slot.hash, slot.position);
    }
    const std::uint64_t mask = pathIndex_.size() - 1;
    std::uint64_t i = hash & mask;
    while (pathIndex_[i].position != kNoPosition) i = (i + 1) & mask;
    pathIndex_[i] = {hash, position};
    ++indexed_;
}

void GraphSupportInterface::keepSpare(std::vector<std::uint32_t>&& list) {
    if (list.capacity() != 0 && spareLists_.size() < kSpareLists)
        spareLists_.push_back(std::move(list));
}

void GraphSupportInterface::indexClear() noexcept {
    if (indexed_ != 0) std::fill(pathIndex_.begin(), pathIndex_.end(), IndexSlot{});
    indexed_ = 0;
}

bool GraphSupportInterface::append(std::int64_t cost, std::uint64_t hash,
                                   std::vector<std::uint32_t>&& edges,
                                   std::uint64_t targetIndex) {
    indexInsert(hash, paths.size());
    paths.push_back(Path<>{cost, targetIndex, std::move(edges), {}});
    // 64-bit so that twice a large Pricer_MaxNumCols cannot wrap.
    const std::uint64_t keep = maxNumCols();
    // The threshold follows the costs of the `keep` cheapest paths so far; an equal cost does not
    // enter, as an equal later path never displaces an earlier one at the trim.
    if (bestCosts_.size() < keep) {
        bestCosts_.push_back(cost);
        std::push_heap(bestCosts_.begin(), bestCosts_.end());
    } else if (keep != 0 && cost < bestCosts_.front()) {
        std::pop_heap(bestCosts_.begin(), bestCosts_.end());
        bestCosts_.back() = cost;
        std::push_heap(bestCosts_.begin(), bestCosts_.end());
    }
    while (bestCosts_.size() > keep) {
        std::pop_heap(bestCosts_.begin(), bestCosts_.end());
        bestCosts_.pop_back();
    }
    admissionThreshold_ = keep == 0 ? minCost
                          : bestCosts_.size() == keep ? bestCosts_.front()
                                                      : maxCost;
    if (paths.size() > 2 * keep) trimPool(keep);
    return true;
}

void GraphSupportInterface::rebuildIndex() {
    indexClear();
    for (std::uint64_t i = 0; i < paths.size(); ++i) indexInsert(hashEdges(paths[i].edges), i);
}

void GraphSupportInterface::trimPool(std::uint64_t keep) {
    if (keep == 0) {
        paths.clear();
        indexClear();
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
    // The kept paths were moved out and left empty lists; the dropped ones keep theirs.
    for (Path<>& path : paths) keepSpare(std::move(path.edges));
    paths.swap(poolBuffer_);
    poolBuffer_.clear();
    rebuildIndex();
}

}  // namespace tarvek
