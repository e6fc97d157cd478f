#pragma once

// What every labeling engine of a resource configuration shares: the graph support it prices
// for (path pool, filters, bounds), the graph, the source and target ids, the rule tuples of
// EngineTypes<Config> and the label size, the engine's edge filter, and the services built on
// them alone: the pool's accessors, the rules' set-up, the filter, the replay of a path's cost
// and the rule test of a path (both through RuleWalker). The exact, push and bucket engines and
// the one-label engine derive from it and add only their own state and search.
//
// Lifetime: the graph support, the graph, the source and target ids and the rule objects must
// outlive the engine (the rule tuples hold references and are copied). One task uses an engine
// at a time.

#include "graph/Direction.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/RcsppInterface.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/engine/RuleWalker.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {

template <ResourceConfiguration Config>
class EngineBase : public RcsppInterface {
public:
    using Types = EngineTypes<Config>;
    using Graph = typename Types::Graph;
    using Label = typename Types::Label;
    using VertexData = typename Types::VertexData;
    using EdgeData = typename Types::EdgeData;
    using DominanceContainer = typename Types::DominanceContainer;
    using HardRules = typename Types::HardRules;
    using SoftRules = typename Types::SoftRules;
    using UpdateRules = typename Types::UpdateRules;
    using SetupDataRules = typename Types::SetupDataRules;
    using Support = GraphSupport<Graph>;

    ~EngineBase() override;

    void clearGraphSupport() override;
    const std::vector<Path<>>& getPaths() const override;
    std::vector<Path<>>& getPaths() override;
    // Rebuilds the ng-route and rank-1 tables of the simple-path configurations.
    void setupData() override;
    // The path's cost in model units: edge costs (each rounded to millionths) and cost-updating
    // rules only, never a dual or a cut charge. std::out_of_range "edge id out of range" for an
    // id the graph does not have.
    double calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                 const std::vector<double>& multipliers) const override;
    // The path's scaled reduced cost (edge reduced costs, rank-1 cut charges, minus the target's
    // current dual). std::out_of_range "edge id out of range" for an id the graph does not have.
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                      std::uint64_t targetIndex,
                                      const std::vector<double>& multipliers) const override;
    bool acceptsPath(const std::vector<std::uint32_t>& edges) const override;
    bool hasResources() const override { return true; }
    void clearFilter() override;
    bool setFilter(std::uint32_t level) override;
    bool restrictEdges(const std::vector<bool>& keep) override;
    std::uint64_t eliminateByReducedCost(std::int64_t threshold) override;

protected:
    using Walker = RuleWalker<Config>;

    // Stores the pointer as given: a derived engine refuses a null support with its own message.
    EngineBase(Support* graphSupport, const Graph& graph, const model::VertexId& source,
               const model::VertexId& target, const HardRules& hardRules,
               const SoftRules& softRules, const UpdateRules& updateRules,
               const SetupDataRules& setupDataRules, std::uint64_t labelSize);

    // The edge sequence replayed forward from the source's start label through the update rules
    // (no hard rule, no filter), with `costOf(edge data)` as each edge's term and the rank-1
    // charges when `cutCharges`: the last label's cost. std::out_of_range "edge id out of
    // range" for an id the graph does not have.
    template <class CostOf>
    std::int64_t calculateCost(const std::vector<std::uint32_t>& edges, CostOf&& costOf,
                               bool cutCharges) const;
    Label makeStartLabel(Direction direction, std::uint32_t vertex) const;
    const VertexData& data(std::uint32_t vertex) const noexcept {
        return graph_.forward_graph[vertex].value;
    }
    // Whether a label may stand at the vertex: every window of the hard rules holds a value
    // there. The engines' own window handling covers the first resource only; a start label at
    // a vertex closed on another resource would begin paths that break its window.
    bool vertexOpen(std::uint32_t vertex) const noexcept {
        return Walker::vertexOpen(data(vertex), hardRules_);
    }
    // The target's dual (scaled) as the support holds it now; 0 before the pricer set one.
    std::int64_t currentTargetDual() const;
    // searchFromPrefix for the engines of the walk configurations, with their forward dominance
    // types: the prefix is replayed through the hard rules, then labels are corrected forward
    // (hard dominance over every slot, the filter's edges, paths ending at the target and never
    // re-entering the source, as the engines label). The simple-path configurations, whose
    // ng-route memory it does not keep, search nothing.
    PrefixSearch searchFromPrefixWith(const DominanceContainer& forwardTypes,
                                      const std::vector<std::uint32_t>& prefix,
                                      const std::vector<std::uint32_t>& banned,
                                      std::uint64_t maxLabels) const;

    Support* graphSupport_;
    const Graph& graph_;
    graph::GraphFilter graphFilter_;
    const model::VertexId& source_;
    const model::VertexId& target_;
    const HardRules hardRules_;
    const SoftRules softRules_;
    const UpdateRules updateRules_;
    const SetupDataRules setupDataRules_;
    std::uint64_t labelSize_;
};

extern template class EngineBase<VE>;
extern template class EngineBase<VE_S>;
extern template class EngineBase<VE_GV>;
extern template class EngineBase<VE_GV_S>;
extern template class EngineBase<General>;
extern template class EngineBase<General_S>;

// Inline implementation

template <ResourceConfiguration Config>
template <class CostOf>
std::int64_t EngineBase<Config>::calculateCost(const std::vector<std::uint32_t>& edges,
                                               CostOf&& costOf, bool cutCharges) const {
    Label current = makeStartLabel(Direction::Forward, source_);
    Label next{};
    for (const std::uint32_t id : edges) {
        // Throws std::out_of_range for an id the graph does not have: paths reach this replay
        // from outside the engine.
        const auto& record = graph_.edge(id);
        Walker::extend(Direction::Forward, record.target_id, current, data(record.source_id),
                       data(record.target_id), record.value, costOf(record.value), updateRules_,
                       labelSize_, next, cutCharges);
        std::swap(current, next);
    }
    return current.cost;
}

}  // namespace tarvek
