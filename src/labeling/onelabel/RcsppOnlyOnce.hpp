#pragma once

// The cheap pricing engine of heuristic level 0: one label per vertex and direction.
//
// Forward from the source and backward from the target, vertices are scanned first in, first
// out; a vertex keeps the first label that reaches it over an edge of the engine's filter and
// passes the hard rules (and, with simple paths, the ng-route memory). Costs are never compared
// and nothing is pruned, so one direction costs one scan of every usable edge. Then every
// forward label is joined over each filtered out-edge of its vertex with the backward label at
// the edge's head; a joined path whose reduced cost (rank-1 charges of the join included) is
// below minus its number of edges goes to the graph support's path pool. The paths found are
// feasible under the hard rules, but in general not the cheapest ones. Without
// Spp_UseBidirectional, or with a set or bit rule (which has no exact backward extension), the
// backward side is the target's start label alone.
//
// The rules are the subproblem instance's rule tuples of the configuration (EngineTypes.hpp),
// walked through RuleWalker as the exact engines walk them: resource rules, ng-route memory and
// rank-1 memory with its charges.
//
// Lifetime: the graph support, the graph, the source and target ids and the rule objects must
// outlive the engine. One task uses an engine at a time; `solve` takes no lock.

#include "graph/Direction.hpp"
#include "graph/Graph.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/RcsppInterface.hpp"
#include "labeling/engine/EngineBase.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/engine/RuleWalker.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {

class Logger;
struct Settings;

template <ResourceConfiguration Config>
class RcsppOnlyOnce final : public EngineBase<Config> {
    using Base = EngineBase<Config>;

public:
    using typename Base::EdgeData;
    using typename Base::Graph;
    using typename Base::HardRules;
    using typename Base::SoftRules;
    using typename Base::Types;
    using typename Base::UpdateRules;
    using typename Base::VertexData;
    using G = Graph;
    using LabelType = typename Base::Label;
    using L = LabelType;

    // Target index of every path this engine hands to the pool.
    static constexpr std::uint64_t targetIdIndex_ = 0;

    // `source` and `target` are the graph model's source and first target ids, read at every
    // solve. `labelSize` is the number of ints of a label in the General configurations (unused
    // by the fixed-width labels). The filter stays empty until `initialize`.
    RcsppOnlyOnce(Logger& logger, const Settings& settings, GraphSupport<G>& graphSupport,
                  const G& graph, const model::VertexId& source, const model::VertexId& target,
                  const HardRules& hardRules, const SoftRules& softRules,
                  const UpdateRules& updateRules, std::uint64_t labelSize);
    ~RcsppOnlyOnce() override;

    // Runs `initialize` if it has not run, labels both directions and joins them.
    void solve() override;
    // The ng-route and rank-1 tables belong to the exact engines of the same graph model, which
    // set them up; this engine only reads them.
    void setupData() override {}
    // The scaled reduced cost of the edge sequence from the source: the replay with the edges'
    // current integer weights and the rank-1 charges, minus the target dual of the last solve
    // (0 before the first). std::out_of_range "edge id out of range" for an unknown edge id.
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                      std::uint64_t targetIndex,
                                      const std::vector<double>& multipliers) const override;
    // Once per engine: sizes the filter to the graph, every vertex and edge present.
    void initialize() override;
    void enableSoftDominance() override {}
    bool setDomLimit(std::uint64_t) override { return false; }
    void setLabelLimit(std::uint64_t) override {}

    const graph::GraphFilter& filter() const noexcept { return graphFilter_; }
    bool isInitialized() const noexcept { return initialized_; }

private:
    using EdgeRecord = typename G::edge_type;
    using typename Base::SetupDataRules;
    using typename Base::Walker;
    using Base::graph_;
    using Base::graphFilter_;
    using Base::graphSupport_;
    using Base::hardRules_;
    using Base::labelSize_;
    using Base::softRules_;
    using Base::source_;
    using Base::target_;
    using Base::updateRules_;

    // The ng-route and rank-1 rules at the end of the simple-path configurations' update tuple.
    static std::remove_const_t<SetupDataRules> memoryRules(const UpdateRules& updateRules);

    // Joins the forward label of an edge's tail with the backward label of its head over that
    // edge and hands the path to the pool when its reduced cost is below minus its edge count.
    // The labels must be those of the current solve: their links are followed, which is why
    // this stays private.
    void splice(const L& forward, const L& backward, const VertexData& tail,
                const VertexData& head, const EdgeData& edge);
    // Spp_UseBidirectional, false when a hard rule list has no exact backward extension.
    bool bidirectional() const noexcept;
    // Labels one direction from its start vertex into `labels` and `labelled`.
    void labelDirection(Direction direction, std::vector<L>& labels,
                        std::vector<bool>& labelled) const;

    L emptyLabel() const;

    // Nothing is logged in the per-edge loops; kept for the graph model's diagnostics.
    [[maybe_unused]] Logger& logger_;
    const Settings& settings_;
    std::int64_t targetDual_ = 0;
    bool initialized_ = false;
};

// The six instances, over the rule tuples the subproblem instance holds.
using RcsppOnlyOnceVE = RcsppOnlyOnce<VE>;
using RcsppOnlyOnceVE_S = RcsppOnlyOnce<VE_S>;
using RcsppOnlyOnceVE_GV = RcsppOnlyOnce<VE_GV>;
using RcsppOnlyOnceVE_GV_S = RcsppOnlyOnce<VE_GV_S>;
using RcsppOnlyOnceGeneral = RcsppOnlyOnce<General>;
using RcsppOnlyOnceGeneral_S = RcsppOnlyOnce<General_S>;

extern template class RcsppOnlyOnce<VE>;
extern template class RcsppOnlyOnce<VE_S>;
extern template class RcsppOnlyOnce<VE_GV>;
extern template class RcsppOnlyOnce<VE_GV_S>;
extern template class RcsppOnlyOnce<General>;
extern template class RcsppOnlyOnce<General_S>;

}  // namespace tarvek
