/*
 * Gives the labeling engines a shared base that prices and checks paths, builds start labels and
 * narrows the set of usable edges. Paths and the target dual are read from the graph support
 * object, while the rules and label size given at construction go to the walker. The filter
 * methods all work on one edge filter held by the engine, so a restriction stays in force for
 * later calls until it is changed or reset.
 */
#include "labeling/labels/EngineBase.hpp"

#include <cmath>
#include <tuple>

namespace tarvek {

// The support pointer must not be null: later calls dereference it without a check.
template <ResourceConfiguration Config>
EngineBase<Config>::EngineBase(Support* graphSupport, const Graph& graph,
                               const model::VertexId& source, const model::VertexId& target,
                               const HardRules& hardRules, const SoftRules& softRules,
                               const UpdateRules& updateRules,
                               const SetupDataRules& setupDataRules, std::uint64_t labelSize)
    : graphSupport_(graphSupport),
      graph_(graph),
      source_(source),
      target_(target),
      hardRules_(hardRules),
      softRules_(softRules),
      updateRules_(updateRules),
      setupDataRules_(setupDataRules),
      labelSize_(labelSize) {}

template <ResourceConfiguration Config>
EngineBase<Config>::~EngineBase() = default;

template <ResourceConfiguration Config>
void EngineBase<Config>::clearGraphSupport() {
    graphSupport_->clear();
}

template <ResourceConfiguration Config>
const std::vector<Path<>>& EngineBase<Config>::getPaths() const {
    return graphSupport_->paths;
}

template <ResourceConfiguration Config>
std::vector<Path<>>& EngineBase<Config>::getPaths() {
    // The caller gets the support object's own vector, so edits here are what later readers of the
    // paths see.
    return graphSupport_->paths;
}

template <ResourceConfiguration Config>
void EngineBase<Config>::setupData() {
    // Other configurations compile this to nothing. The comma fold runs the rules in tuple order.
    if constexpr (Config::kSimplePaths) {
        std::apply([](auto&... rule) { (rule.setupData(), ...); }, setupDataRules_);
    }
}

template <ResourceConfiguration Config>
double EngineBase<Config>::calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                                 const std::vector<double>&) const {
    // The master prices the column and reports the objective with this value, so it holds the
    // model's costs only: rank-1 cut charges are duals and stay out.
    const std::int64_t scaled = calculateCost(
        edges,
        [](const EdgeData& edge) {
            // Costs are summed as integers in millionths, so the total does not depend on edge
            // order: 2.5 becomes 2500000 and is divided back below. Rounding drops anything finer
            // than a millionth per edge.
            return static_cast<std::int64_t>(std::llround(1000000.0 * edge.cost));
        },
        false);
    return static_cast<double>(scaled) / 1000000.0;
}

template <ResourceConfiguration Config>
std::int64_t EngineBase<Config>::calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                                      std::uint64_t,
                                                      const std::vector<double>&) const {
    const std::int64_t cost =
        calculateCost(edges, [](const EdgeData& edge) { return edge.reducedCost; }, true);
    // The target's dual belongs to no edge, so it is taken off once per path: edge costs of 500
    // with a dual of 700 give -200.
    return cost - currentTargetDual();
}

template <ResourceConfiguration Config>
bool EngineBase<Config>::acceptsPath(const std::vector<std::uint32_t>& edges) const {
    // Soft rules are not passed on, so they have no say in whether a path is accepted.
    return Walker::acceptsPath(
        source_, edges, [this](std::uint32_t id) -> const auto& { return graph_.edge(id); },
        [this](std::uint32_t vertex) -> const VertexData& { return data(vertex); }, hardRules_,
        updateRules_, labelSize_);
}

template <ResourceConfiguration Config>
void EngineBase<Config>::clearFilter() {
    graphFilter_.reset();
}

template <ResourceConfiguration Config>
bool EngineBase<Config>::setFilter(std::uint32_t level) {
    return graphSupport_->setFilter(level, graphFilter_);
}

template <ResourceConfiguration Config>
bool EngineBase<Config>::restrictEdges(const std::vector<bool>& keep) {
    graphFilter_.update_is_existing_edges(keep);
    return true;
}

template <ResourceConfiguration Config>
std::uint64_t EngineBase<Config>::eliminateByReducedCost(std::int64_t threshold) {
    const std::int64_t removed =
        graphSupport_->computeArcEliminationFilter(threshold, graphFilter_);
    // A negative result is reported as 0; a bare cast would turn -1 into a huge unsigned count.
    return removed < 0 ? 0 : static_cast<std::uint64_t>(removed);
}

template <ResourceConfiguration Config>
typename EngineBase<Config>::Label EngineBase<Config>::makeStartLabel(Direction direction,
                                                                      std::uint32_t vertex) const {
    Label label{};
    Walker::startLabel(direction, vertex, data(vertex), updateRules_, labelSize_, label);
    return label;
}

template <ResourceConfiguration Config>
std::int64_t EngineBase<Config>::currentTargetDual() const {
    // Without target duals the reduced cost is left unshifted, and index 0 is not read.
    return graphSupport_->targetDuals.empty() ? 0 : graphSupport_->getTargetDual(0);
}

// The member templates are defined in this source file, so a further configuration needs its own
// line here to link.
template class EngineBase<VE>;
template class EngineBase<VE_S>;
template class EngineBase<VE_GV>;
template class EngineBase<VE_GV_S>;
template class EngineBase<General>;
template class EngineBase<General_S>;

}  // namespace tarvek
