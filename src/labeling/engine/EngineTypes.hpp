#pragma once

#include "graph/EdgeData.hpp"
#include "graph/Graph.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"
#include "labeling/rules/UpdateRuleVector.hpp"

#include <cstdint>
#include <tuple>

namespace tarvek {

// The graph, data and rule-tuple types of one configuration, as the subproblem instance holds
// them and every labeling engine refers to them: the fixed-width configurations name their
// window (and bound) rules one by one, the General ones hold rule lists; the _S ones append the
// ng-route and the three rank-1 rules (hard and update tuples: after the configuration's own
// rules; soft tuple: the three rank-1 rules; setup-data tuple: ng-route then rank-1).
template <class Config>
struct EngineTypes;

template <class Config, class G, class VD, class ED>
struct EngineCommonTypes {
    using Graph = G;
    using VertexData = VD;
    using EdgeData = ED;
    using Label = typename Config::LabelType;
    using DominanceContainer = typename Config::DominanceTypes;
};

template <>
struct EngineTypes<VE> : EngineCommonTypes<VE, graph::GraphVE, VertexDataVE, instance::EdgeDataVE> {
    using Window = HardWindowRuleVE<Label, VertexData, EdgeData>;
    using WindowUpdate = UpdateWindowRuleVE<Label, VertexData, EdgeData>;
    using HardRules = std::tuple<const Window&>;
    using SoftRules = const std::tuple<>;
    using UpdateRules = std::tuple<const WindowUpdate&>;
    using SetupDataRules = const std::tuple<>;
};

template <>
struct EngineTypes<VE_S>
    : EngineCommonTypes<VE_S, graph::GraphVE, VertexDataVE, instance::EdgeDataVE> {
    using Window = HardWindowRuleVE<Label, VertexData, EdgeData>;
    using WindowUpdate = UpdateWindowRuleVE<Label, VertexData, EdgeData>;
    using Ng = NgSetRule<VE_S>;
    using Sr1 = Rank1Rule<VE_S, 1>;
    using Sr2 = Rank1Rule<VE_S, 2>;
    using Sr3 = Rank1Rule<VE_S, 3>;
    using HardRules = std::tuple<const Window&, Ng&, Sr1&, Sr2&, Sr3&>;
    using SoftRules = std::tuple<Sr1&, Sr2&, Sr3&>;
    using UpdateRules = std::tuple<const WindowUpdate&, Ng&, Sr1&, Sr2&, Sr3&>;
    using SetupDataRules = std::tuple<Ng&, Sr1&, Sr2&, Sr3&>;
};

template <>
struct EngineTypes<VE_GV>
    : EngineCommonTypes<VE_GV, graph::GraphVEGV, VertexDataVEGV, instance::EdgeDataVE> {
    using Window = HardWindowRuleVE<Label, VertexData, EdgeData>;
    using WindowUpdate = UpdateWindowRuleVE<Label, VertexData, EdgeData>;
    using Bound = HardBoundRuleGV<Label, VertexData, EdgeData>;
    using BoundUpdate = UpdateVertexRule<Label, VertexData, EdgeData>;
    using HardRules = std::tuple<const Window&, const Bound&>;
    using SoftRules = const std::tuple<>;
    using UpdateRules = std::tuple<const WindowUpdate&, const BoundUpdate&>;
    using SetupDataRules = const std::tuple<>;
};

template <>
struct EngineTypes<VE_GV_S>
    : EngineCommonTypes<VE_GV_S, graph::GraphVEGV, VertexDataVEGV, instance::EdgeDataVE> {
    using Window = HardWindowRuleVE<Label, VertexData, EdgeData>;
    using WindowUpdate = UpdateWindowRuleVE<Label, VertexData, EdgeData>;
    using Bound = HardBoundRuleGV<Label, VertexData, EdgeData>;
    using BoundUpdate = UpdateVertexRule<Label, VertexData, EdgeData>;
    using Ng = NgSetRule<VE_GV_S>;
    using Sr1 = Rank1Rule<VE_GV_S, 1>;
    using Sr2 = Rank1Rule<VE_GV_S, 2>;
    using Sr3 = Rank1Rule<VE_GV_S, 3>;
    using HardRules = std::tuple<const Window&, const Bound&, Ng&, Sr1&, Sr2&, Sr3&>;
    using SoftRules = std::tuple<Sr1&, Sr2&, Sr3&>;
    using UpdateRules = std::tuple<const WindowUpdate&, const BoundUpdate&, Ng&, Sr1&, Sr2&, Sr3&>;
    using SetupDataRules = std::tuple<Ng&, Sr1&, Sr2&, Sr3&>;
};

template <>
struct EngineTypes<General> : EngineCommonTypes<General, graph::GraphGeneral, VertexDataGeneral,
                                              instance::EdgeDataGeneral> {
    using HardList = HardRuleVector<Label, VertexData, EdgeData>;
    using UpdateList = UpdateRuleVector<Label, VertexData, EdgeData>;
    using HardRules = std::tuple<HardList&>;
    using SoftRules = const std::tuple<>;
    using UpdateRules = std::tuple<UpdateList&>;
    using SetupDataRules = const std::tuple<>;
};

template <>
struct EngineTypes<General_S> : EngineCommonTypes<General_S, graph::GraphGeneral, VertexDataGeneral,
                                                instance::EdgeDataGeneral> {
    using HardList = HardRuleVector<Label, VertexData, EdgeData>;
    using UpdateList = UpdateRuleVector<Label, VertexData, EdgeData>;
    using Ng = NgSetRule<General_S>;
    using Sr1 = Rank1Rule<General_S, 1>;
    using Sr2 = Rank1Rule<General_S, 2>;
    using Sr3 = Rank1Rule<General_S, 3>;
    using HardRules = std::tuple<HardList&, Ng&, Sr1&, Sr2&, Sr3&>;
    using SoftRules = std::tuple<Sr1&, Sr2&, Sr3&>;
    using UpdateRules = std::tuple<UpdateList&, Ng&, Sr1&, Sr2&, Sr3&>;
    using SetupDataRules = std::tuple<Ng&, Sr1&, Sr2&, Sr3&>;
};

// What the graph-model factory hands every engine of a configuration: the subproblem instance's
// rule tuples and dominance types, and the label size (the ints of a General label's resource
// vector; 0 in the fixed-width configurations). Every referenced object is owned by the
// subproblem instance and outlives the engines; an engine copies the fields it keeps, never the
// record's address, so the record itself may be a temporary.
template <class Config>
struct EngineRules {
    using Types = EngineTypes<Config>;
    const typename Types::HardRules& hard;
    const typename Types::SoftRules& soft;
    const typename Types::UpdateRules& update;
    const typename Types::SetupDataRules& setupData;
    const typename Types::DominanceContainer& forward;
    const typename Types::DominanceContainer& backward;
    std::uint64_t labelSize;
};

}  // namespace tarvek
