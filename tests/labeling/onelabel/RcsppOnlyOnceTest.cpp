#include "labeling/onelabel/RcsppOnlyOnce.hpp"

#include "graph/GraphSupport.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/SubproblemInstance.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/Configurations.hpp"
#include "support/ExpectThrow.hpp"
#include "support/MemoryOracles.hpp"
#include "support/ModelGraphs.hpp"
#include "support/PoolChecks.hpp"
#include "support/RandomResourceGraphs.hpp"
#include "support/RuleInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace tarvek {
namespace {

using testing::ResourceGraphSpec;
using Data = instance::SubproblemInstanceData;

template <class Config>
struct EngineOf;
template <>
struct EngineOf<VE> {
    using Graph = graph::GraphVE;
    using Engine = RcsppOnlyOnceVE;
};
template <>
struct EngineOf<VE_S> {
    using Graph = graph::GraphVE;
    using Engine = RcsppOnlyOnceVE_S;
};
template <>
struct EngineOf<VE_GV> {
    using Graph = graph::GraphVEGV;
    using Engine = RcsppOnlyOnceVE_GV;
};
template <>
struct EngineOf<VE_GV_S> {
    using Graph = graph::GraphVEGV;
    using Engine = RcsppOnlyOnceVE_GV_S;
};
template <>
struct EngineOf<General> {
    using Graph = graph::GraphGeneral;
    using Engine = RcsppOnlyOnceGeneral;
};
template <>
struct EngineOf<General_S> {
    using Graph = graph::GraphGeneral;
    using Engine = RcsppOnlyOnceGeneral_S;
};

// The engine aliases take exactly the tuples that the subproblem instance holds.
static_assert(std::is_constructible_v<RcsppOnlyOnceVE, Logger&, Settings&,
                                      GraphSupport<graph::GraphVE>&, const graph::GraphVE&,
                                      const model::VertexId&, const model::VertexId&,
                                      decltype(Data::RulesVE::hardRules)&,
                                      decltype(Data::softRules)&,
                                      decltype(Data::RulesVE::updateRules)&, std::uint64_t>);
static_assert(std::is_constructible_v<RcsppOnlyOnceVE_GV_S, Logger&, Settings&,
                                      GraphSupport<graph::GraphVEGV>&, const graph::GraphVEGV&,
                                      const model::VertexId&, const model::VertexId&,
                                      decltype(Data::RulesVE_GV_S::hardRules)&,
                                      decltype(Data::RulesVE_GV_S::softRules)&,
                                      decltype(Data::RulesVE_GV_S::updateRules)&, std::uint64_t>);
static_assert(std::is_constructible_v<RcsppOnlyOnceGeneral_S, Logger&, Settings&,
                                      GraphSupport<graph::GraphGeneral>&,
                                      const graph::GraphGeneral&, const model::VertexId&,
                                      const model::VertexId&, Data::RulesGeneral_S::HardTuple&,
                                      Data::RulesGeneral_S::SoftTuple&,
                                      Data::RulesGeneral_S::UpdateTuple&, std::uint64_t>);

// One graph model's worth of objects around an engine of configuration Config: the rule objects
// of a subproblem instance, the graph the description builds, its support and the engine. The window rule
// reads vertex data 0 and 1 and edge resource 0; the capacity rule (VE_GV and General) vertex
// data 2 (demand) and 3 (capacity). In General labels, slot 0 is the window and slot 1 the load;
// General_S adds the ng word in slot 2 and the rank-1 words in slots 3 to 8.
template <class Config>
struct EngineSetup {
    using Graph = typename EngineOf<Config>::Graph;
    using Engine = typename EngineOf<Config>::Engine;
    static constexpr bool kCapacity = !std::is_same_v<Config, VE> && !std::is_same_v<Config, VE_S>;

    EngineSetup(const ResourceGraphSpec& spec, model::VertexId source, model::VertexId target)
        : graph(testing::buildResourceGraph<Graph>(spec)),
          sourceTargets{{target}, source},
          support(logger, settings, model, graph, sourceTargets,
                  Config::kSimplePaths ? model::PathSense::Simple : model::PathSense::NoneType,
                  false) {
        data.setupData.vertexCount = spec.vertices.size();
        support.setTargetDuals({0.0});
        engine = makeEngine();
    }

    std::unique_ptr<Engine> makeEngine() {
        const model::VertexId& source = sourceTargets.source;
        const model::VertexId& target = sourceTargets.targets[0];
        if constexpr (std::is_same_v<Config, VE>) {
            return std::make_unique<Engine>(logger, settings, support, graph, source, target,
                                            data.rulesVE.hardRules, Data::softRules,
                                            data.rulesVE.updateRules, 0);
        } else if constexpr (std::is_same_v<Config, VE_S>) {
            return std::make_unique<Engine>(logger, settings, support, graph, source, target,
                                            data.rulesVE_S.hardRules, data.rulesVE_S.softRules,
                                            data.rulesVE_S.updateRules, 0);
        } else if constexpr (std::is_same_v<Config, VE_GV>) {
            return std::make_unique<Engine>(logger, settings, support, graph, source, target,
                                            data.rulesVE_GV.hardRules, Data::softRules,
                                            data.rulesVE_GV.updateRules, 0);
        } else if constexpr (std::is_same_v<Config, VE_GV_S>) {
            return std::make_unique<Engine>(logger, settings, support, graph, source, target,
                                            data.rulesVE_GV_S.hardRules,
                                            data.rulesVE_GV_S.softRules,
                                            data.rulesVE_GV_S.updateRules, 0);
        } else {
            using L = DynamicLabel;
            using VD = VertexDataGeneral;
            using ED = instance::EdgeDataGeneral;
            auto& rules = data.rulesGeneral;
            rules.hard.push_back(HardWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "Window"));
            rules.hard.push_back(HardBoundRuleGV<L, VD, ED>(1, 2, 3, "Capacity"));
            rules.update.push_back(UpdateWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "Window"));
            rules.update.push_back(UpdateVertexRule<L, VD, ED>(1, 2, 3, "Capacity"));
            if constexpr (std::is_same_v<Config, General>) {
                return std::make_unique<Engine>(logger, settings, support, graph, source, target,
                                                rules.hardRules, Data::softRules,
                                                rules.updateRules, 2);
            } else {
                auto& memory = data.rulesGeneral_S;
                auto& setup = data.setupData;
                memory.ng = std::make_unique<Data::RulesGeneral_S::Ng>(2, setup);
                memory.sr1 = std::make_unique<Data::RulesGeneral_S::Sr1>(
                    3, 4, setup.vertexCount, "Sr1", setup);
                memory.sr2 = std::make_unique<Data::RulesGeneral_S::Sr2>(
                    5, 6, setup.vertexCount, "Sr2", setup);
                memory.sr3 = std::make_unique<Data::RulesGeneral_S::Sr3>(
                    7, 8, setup.vertexCount, "Sr3", setup);
                memory.hardRules = std::make_unique<Data::RulesGeneral_S::HardTuple>(
                    rules.hard, *memory.ng, *memory.sr1, *memory.sr2, *memory.sr3);
                memory.softRules = std::make_unique<Data::RulesGeneral_S::SoftTuple>(
                    *memory.sr1, *memory.sr2, *memory.sr3);
                memory.updateRules = std::make_unique<Data::RulesGeneral_S::UpdateTuple>(
                    rules.update, *memory.ng, *memory.sr1, *memory.sr2, *memory.sr3);
                return std::make_unique<Engine>(logger, settings, support, graph, source, target,
                                                *memory.hardRules, *memory.softRules,
                                                *memory.updateRules, 9);
            }
        }
    }

    // Rebuilds the ng and rank-1 tables from the setup data (simple-path configurations).
    void setupMemory() {
        if constexpr (std::is_same_v<Config, VE_S>) {
            data.rulesVE_S.ng.setupData();
            data.rulesVE_S.sr1.setupData();
            data.rulesVE_S.sr2.setupData();
            data.rulesVE_S.sr3.setupData();
        } else if constexpr (std::is_same_v<Config, VE_GV_S>) {
            data.rulesVE_GV_S.ng.setupData();
            data.rulesVE_GV_S.sr1.setupData();
            data.rulesVE_GV_S.sr2.setupData();
            data.rulesVE_GV_S.sr3.setupData();
        } else if constexpr (std::is_same_v<Config, General_S>) {
            data.rulesGeneral_S.ng->setupData();
            data.rulesGeneral_S.sr1->setupData();
            data.rulesGeneral_S.sr2->setupData();
            data.rulesGeneral_S.sr3->setupData();
        }
    }

    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    Data data;
    Graph graph;
    model::GraphSourceTargets sourceTargets;
    GraphSupport<Graph> support;
    std::unique_ptr<Engine> engine;
};

constexpr std::int64_t kUnit = 1000000;

// The hand-made graph of the first-in first-out tests (wide windows [0, 100], consumption 1):
//   e0: 0 -> 1  weight  -1     e3: 2 -> 3  weight -10
//   e1: 0 -> 2  weight  -5     e4: 3 -> 4  weight  -1
//   e2: 1 -> 3  weight   0     e5: 1 -> 2  weight  +3   (in units of 1000000)
// Source 0, target 4.
ResourceGraphSpec fifoGraph() {
    ResourceGraphSpec spec;
    spec.vertices.assign(5, {0, 100, 0, 100});
    spec.edges = {{0, 1, 1, -1 * kUnit, 1.5},  {0, 2, 1, -5 * kUnit, 0.0},
                  {1, 3, 1, 0, 2.25},          {2, 3, 1, -10 * kUnit, 0.0},
                  {3, 4, 1, -1 * kUnit, 0.0},  {1, 2, 1, 3 * kUnit, 0.0}};
    return spec;
}

struct PooledPath {
    std::int64_t cost;
    std::vector<std::uint32_t> edges;
    bool operator==(const PooledPath&) const = default;
};

void PrintTo(const PooledPath& path, std::ostream* os) {
    *os << path.cost << " over " << ::testing::PrintToString(path.edges);
}

template <class Engine>
std::vector<PooledPath> pooled(const Engine& engine) {
    std::vector<PooledPath> result;
    for (const auto& path : engine.getPaths()) {
        EXPECT_EQ(path.targetIndex, 0u);
        result.push_back({path.cost, path.edges});
    }
    return result;
}

TEST(RcsppOnlyOnce, FirstLabelStaysAndEveryForwardLabelJoins) {
    // Forward, first in first out from 0: 0 labels 1 (-1) and 2 (-5); 1 labels 3 over e2 (-1);
    // 2 reaches 3 again over e3 at -15 but 3 keeps its first label; 3 labels 4 (-2).
    // Backward from 4: 3 (-1); 3 labels 1 over e2 (-1) and 2 over e3 (-11); 1 labels 0 (-2).
    // Joins over the out-edges of every forward-labelled vertex, in vertex order (dual 0):
    //   (0,1) e0: 0 - 1 - 1 = -2     (0,2) e1: 0 - 11 - 5 = -16
    //   (1,3) e2: -1 - 1 + 0 = -2    (1,2) e5: -1 - 11 + 3 = -9
    //   (2,3) e3: -5 - 1 - 10 = -16  (3,4) e4: -1 + 0 - 1 = -2
    // The pool keeps the first copy of each edge list.
    EngineSetup<VE> f(fifoGraph(), 0, 4);
    f.engine->solve();
    const std::vector<PooledPath> expected{
        {-2 * kUnit, {0, 2, 4}}, {-16 * kUnit, {1, 3, 4}}, {-9 * kUnit, {0, 5, 3, 4}}};
    EXPECT_EQ(pooled(*f.engine), expected);
}

TEST(RcsppOnlyOnce, FailedFirstArrivalLeavesTheVertexToALaterTail) {
    // Vertex 3's window closes at 2 and e2 consumes 2: the arrival from 1 at time 3 fails, so 3
    // is labelled from 2 (time 2, cost -5 - 10 = -15); 4 follows at time 3 (-16).
    // Backward from 4 (start 100): 3 (-1, latest 2); 1 over e2 (0 + 2 <= 2: -1, latest 0);
    // 2 over e3 (-11, latest 1); 0 fails over e0 (0 + 1 > 0) and is labelled over e1 (-16).
    // Joins (forward time + consumption <= backward latest):
    //   (0,1) e0: 0 + 1 > 0 fails         (0,2) e1: 0 - 11 - 5 = -16 over e1, e3, e4
    //   (1,3) e2: 1 + 2 > 2 fails         (1,2) e5: 1 + 1 > 1 fails
    //   (2,3) e3: -5 - 1 - 10 = -16       (3,4) e4: -15 + 0 - 1 = -16
    // The three joins build one edge list, pooled once.
    ResourceGraphSpec spec = fifoGraph();
    spec.vertices[3].upper = 2;
    spec.edges[2].consumption = 2;
    EngineSetup<VE> f(spec, 0, 4);
    f.engine->solve();
    const std::vector<PooledPath> expected{{-16 * kUnit, {1, 3, 4}}};
    EXPECT_EQ(pooled(*f.engine), expected);
}

TEST(RcsppOnlyOnce, NoPathLeavesTheTargetOrComesBackToTheSource) {
    // On a graph shared by several subproblems the edges out of a subproblem's target and into
    // its source stay: 0 -> 1 -> 2 -> 1 (e0, e1, e2) passed the target 1 and was pooled at -3, and
    // 0 -> 1 -> 0 -> 1 -> 2 came back to the source. The only paths are 0 -> 1 and 0 -> 1 -> 2.
    ResourceGraphSpec toTarget;
    toTarget.vertices.assign(3, {0, 10, 0, 10});
    toTarget.edges = {{0, 1, 1, -1 * kUnit, 0.0}, {1, 2, 1, -3 * kUnit, 0.0},
                      {2, 1, 1, 0, 0.0}};
    EngineSetup<VE> t(toTarget, 0, 1);
    t.engine->solve();
    EXPECT_EQ(pooled(*t.engine), (std::vector<PooledPath>{{-1 * kUnit, {0}}}));

    ResourceGraphSpec toSource;
    toSource.vertices.assign(3, {0, 10, 0, 10});
    toSource.edges = {{0, 1, 1, -1 * kUnit, 0.0}, {1, 0, 1, -3 * kUnit, 0.0},
                      {1, 2, 1, -1 * kUnit, 0.0}};
    EngineSetup<VE> s(toSource, 0, 2);
    s.engine->solve();
    EXPECT_EQ(pooled(*s.engine), (std::vector<PooledPath>{{-2 * kUnit, {0, 2}}}));
}

TEST(RcsppOnlyOnce, WithoutBidirectionalOnlyEdgesIntoTheTargetJoin) {
    // Only the target's start label exists backward: the single candidate is (3,4) with the
    // forward label of 3 (-1): -1 + 0 - 1 = -2 over e0, e2, e4.
    EngineSetup<VE> f(fifoGraph(), 0, 4);
    f.settings.Spp_UseBidirectional = false;
    f.engine->solve();
    EXPECT_EQ(pooled(*f.engine), (std::vector<PooledPath>{{-2 * kUnit, {0, 2, 4}}}));
}

TEST(RcsppOnlyOnce, NoPathJoinsOverAnEdgeTheFilterRemoved) {
    // With filter size 1 the support removes e5 (1 -> 2): the dearest edge whose tail keeps two
    // out-edges and whose head two in-edges. e5 labels nothing in either direction, so only the
    // join (1,2) of the first test (-9 over e0, e5, e3, e4) disappears.
    EngineSetup<VE> f(fifoGraph(), 0, 4);
    f.engine->initialize();
    ASSERT_TRUE(f.engine->setFilter(1));
    ASSERT_FALSE(f.engine->filter().is_existing_edge(5));
    f.engine->solve();
    for (const auto& path : pooled(*f.engine)) {
        EXPECT_EQ(std::count(path.edges.begin(), path.edges.end(), 5u), 0);
    }
    EXPECT_EQ(f.engine->getPaths().size(), 2u);  // distinct edge lists
    f.engine->clearGraphSupport();
    f.engine->clearFilter();
    f.engine->solve();
    EXPECT_EQ(f.engine->getPaths().size(), 3u);
}

TEST(RcsppOnlyOnce, JoinChargesTheRankOneCutsLikeTheReplay) {
    // One 3-row cut of denominator 2 on the rows 1, 2, 3 (multiplier 1), remembered everywhere,
    // charge 7. Forward: 1 (-1, counter 1), 2 (-5, counter 1), 3 from 1 (rows 1 and 3: charged,
    // -1 + 7 = 6). Backward: 3 (-1, counter 1), 1 (-1 + 7 = 6), 2 (-11 + 7 = -4), 0 from 1 (5).
    // Joins (charge of the counters meeting at the head):
    //   (0,1) e0: 0 + 6 - 1 + 0 = 5       rejected
    //   (0,2) e1: 0 - 4 - 5 + 0 = -9      {e1,e3,e4}: -16 + 7 (rows 2, 3)
    //   (1,3) e2: -1 - 1 + 0 + 7 = 5      rejected (-2 without the join's charge)
    //   (1,2) e5: -1 - 4 + 3 + 0 = -2     {e0,e5,e3,e4}: -9 + 7 (rows 1, 2, 3: one charge)
    //   (2,3) e3: -5 - 1 - 10 + 7 = -9    {e1,e3,e4}
    //   (3,4) e4: 6 + 0 - 1 = 5           rejected
    EngineSetup<VE_S> f(fifoGraph(), 0, 4);
    cuts::SrCutInfo<3, 2> cut;
    cut.vertices = {{{1, 1}, {2, 1}, {3, 1}}};
    cut.neighbours = {0, 1, 2, 3, 4};
    cut.cost = 7 * kUnit;
    f.data.setupData.cuts<3, 2>().push_back(cut);
    f.setupMemory();
    f.engine->solve();
    const std::vector<PooledPath> expected{{-9 * kUnit, {1, 3, 4}}, {-2 * kUnit, {0, 5, 3, 4}}};
    EXPECT_EQ(pooled(*f.engine), expected);
    for (const auto& path : expected) {
        EXPECT_EQ(f.engine->calculateReducedCost(path.edges, 0, {}), path.cost);
    }
    // The column's cost holds no dual: e0 + e2 + e4 = 1.5 + 2.25 + 0, although the replay
    // charges the cut on that path (rows 1 and 3).
    EXPECT_EQ(f.engine->calculateReducedCost({0, 2, 4}, 0, {}), 5 * kUnit);
    EXPECT_DOUBLE_EQ(f.engine->calculateOriginalCost({0, 2, 4}, {}), 3.75);
}

TEST(RcsppOnlyOnce, PathNeedsReducedCostBelowMinusItsEdgeCount) {
    // The chain 0 -> 1 -> 2 -> 3 with weights -1, -1 and w (scaled units): each of its three
    // edges joins the same path of cost w - 2. At -3 (w = -1) the path is dropped; at -4 it is
    // offered once per join and pooled once.
    for (const auto& [last, copies] : {std::pair<std::int64_t, std::size_t>{-1, 0}, {-2, 1}}) {
        SCOPED_TRACE(last);
        ResourceGraphSpec spec;
        spec.vertices.assign(4, {0, 100, 0, 100});
        spec.edges = {{0, 1, 1, -1, 0.0}, {1, 2, 1, -1, 0.0}, {2, 3, 1, last, 0.0}};
        EngineSetup<VE> f(spec, 0, 3);
        f.engine->solve();
        EXPECT_EQ(pooled(*f.engine),
                  std::vector<PooledPath>(copies, PooledPath{last - 2, {0, 1, 2}}));
    }
}

struct ReplayCase {
    const char* name;
    std::vector<std::uint32_t> edges;
    double dual;
    std::int64_t reducedCost;
    double originalCost;
};

class RcsppOnlyOnceReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(RcsppOnlyOnceReplay, PricesTheEdgeSequence) {
    const ReplayCase& row = GetParam();
    ResourceGraphSpec spec = fifoGraph();
    spec.edges[3].cost = -0.0000015;
    EngineSetup<VE> f(spec, 0, 4);
    f.support.setTargetDuals({row.dual});
    f.engine->solve();
    EXPECT_EQ(f.engine->calculateReducedCost(row.edges, 0, {}), row.reducedCost);
    EXPECT_DOUBLE_EQ(f.engine->calculateOriginalCost(row.edges, {}), row.originalCost);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RcsppOnlyOnceReplay,
    ::testing::Values(
        ReplayCase{"EmptyPathCostsMinusTheDual", {}, 2.5, -2500000, 0.0},
        ReplayCase{"EdgesRoundedToMillionthsAndSummed", {0, 2}, 0.0, -1 * kUnit, 3.75},
        // -1.5 millionths rounds half away from zero to -2.
        ReplayCase{"HalvesRoundAwayFromZero", {3}, 1.0, -11 * kUnit, -0.000002},
        // The replay prices the sequence as given, even when it is no path.
        ReplayCase{"NoPathCheck", {4, 4}, 0.0, -2 * kUnit, 0.0}),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return info.param.name; });

TEST(RcsppOnlyOnce, ReplaysRejectUnknownEdgeIds) {
    EngineSetup<VE> f(fifoGraph(), 0, 4);
    test::expectThrow<std::out_of_range>(
        [&] { f.engine->calculateReducedCost({0, 6}, 0, {}); }, "edge id out of range");
    test::expectThrow<std::out_of_range>([&] { f.engine->calculateOriginalCost({99}, {}); },
                                         "edge id out of range");
}

TEST(RcsppOnlyOnce, InitializeRunsOnce) {
    EngineSetup<VE> f(fifoGraph(), 0, 4);
    EXPECT_FALSE(f.engine->isInitialized());
    f.engine->initialize();
    EXPECT_EQ(f.engine->filter().num_existing_edges(), 6u);
    EXPECT_EQ(f.engine->filter().num_existing_vertices(), 5u);
    instance::EdgeDataVE data;
    data.id = 6;
    data.resources = {1};
    f.graph.add_edge(4, 0, data);
    f.engine->initialize();
    EXPECT_EQ(f.engine->filter().num_existing_edges(), 6u);
    EXPECT_TRUE(f.engine->hasResources());
    EXPECT_FALSE(f.engine->setDomLimit(3));
}

TEST(RcsppOnlyOnce, RunsOnTheRulesTheSubproblemInstanceBuilds) {
    // A General subproblem on the triangle 0 -> 1 (e0), 1 -> 2 (e1), 0 -> 2 (e2) with a time
    // window [0, 10] at every vertex, consumption 1, weights -2, -2, -1; source 0, target 2.
    // Forward: 1 (-2), 2 over e2 (-1). Backward: 1 over e1 (-2), 0 over e2 (-1).
    // Joins: (0,1) e0: 0 - 2 - 2 = -4 over e0, e1; (0,2) e2: 0 + 0 - 1 = -1 over e2;
    //        (1,2) e1: -2 + 0 - 2 = -4 over e0, e1.
    Logger logger{6, 6, ""};
    Settings settings;
    Exec exec{logger, settings};
    IModel model;
    const IGraph userGraph = testing::modelGraph(
        {{0, 1}, {1, 2}, {0, 2}}, {IResource({{0, 0, 0}, {10, 10, 10}}, {{1, 1, 1}}, {}, 1, "T")});
    instance::GraphInstance graphInstance(logger, settings, 8);
    const auto container = graphInstance.createGraph(userGraph);
    auto& graph = static_cast<graph::GraphGeneral&>(*container);
    const IRule window(IRule::Type::Window, {"T"}, "window");
    const ISubproblem subproblem(SubproblemId{0}, &userGraph, VertexId{0}, VertexId{2}, 1.0, 0.0,
                                 1.0, IVariable::Domain::Binary, {window}, {window});
    instance::SubproblemInstance subproblemInstance(logger, settings, exec, graphInstance, false);
    subproblemInstance.createAdditionalResources(subproblem);
    subproblemInstance.checkGeneralRules(graph);
    const std::vector<std::int64_t> weights{-2 * kUnit, -2 * kUnit, -1 * kUnit};
    for (auto* lists : {&graph.forward_graph, &graph.reverse_graph}) {
        for (auto& vertex : *lists) {
            for (auto& edge : vertex.edges) edge.value.reducedCost = weights[edge.value.id];
        }
    }
    model::GraphSourceTargets sourceTargets{{2}, 0};
    GraphSupport<graph::GraphGeneral> support(logger, settings, model, graph, sourceTargets,
                                              model::PathSense::NoneType, false);
    support.setTargetDuals({0.0});
    auto& rules = subproblemInstance.getData().rulesGeneral;
    RcsppOnlyOnceGeneral engine(logger, settings, support, graph, sourceTargets.source,
                                sourceTargets.targets[0], rules.hardRules, Data::softRules,
                                rules.updateRules, subproblemInstance.getLabelSize());
    engine.initialize();
    engine.solve();
    EXPECT_EQ(pooled(engine),
              (std::vector<PooledPath>{{-4 * kUnit, {0, 1}}, {-1 * kUnit, {2}}}));
    EXPECT_EQ(engine.calculateReducedCost({2}, 0, {}), -1 * kUnit);
}

// Random graphs in every configuration

template <class Config>
class RcsppOnlyOnceTyped : public ::testing::Test {};
TYPED_TEST_SUITE(RcsppOnlyOnceTyped, AllConfigurations, ConfigurationName);

// Random ng neighbourhoods (up to four vertices each, itself included) and rank-1 cuts of the
// three counter widths. The cut rows avoid the source and the target: labels start there and
// count nothing, while the replay enters the target.
std::vector<test::OracleCut> randomMemory(GraphSetupData& setup, std::mt19937& rng,
                                          std::uint32_t n) {
    setup.neighbourhoods.assign(n, {});
    for (std::uint32_t v = 0; v < n; ++v) {
        setup.neighbourhoods[v].push_back(v);
        for (std::uint32_t k = rng() % 4; k > 0; --k) {
            setup.neighbourhoods[v].push_back(static_cast<std::uint32_t>(rng() % n));
        }
    }
    std::vector<test::OracleCut> oracle;
    const auto addCut = [&](auto cut) {
        test::OracleCut view;
        view.denominator = cut.kDenominator;
        for (auto& row : cut.vertices) {
            row.vertexId = 1 + static_cast<std::uint32_t>(rng() % (n - 2));
            row.coef = static_cast<std::uint8_t>(1 + rng() % (cut.kDenominator - 1));
            cut.neighbours.push_back(row.vertexId);
            view.rows.emplace_back(row.vertexId, row.coef);
        }
        for (std::uint32_t v = 0; v < n; ++v) {
            if (rng() % 2 == 0) cut.neighbours.push_back(v);
        }
        std::sort(cut.neighbours.begin(), cut.neighbours.end());
        cut.neighbours.erase(std::unique(cut.neighbours.begin(), cut.neighbours.end()), cut.neighbours.end());
        cut.cost = static_cast<std::int64_t>(rng() % 3000000);
        view.memory = cut.neighbours;
        view.scaledDual = cut.cost;
        oracle.push_back(view);
        return cut;
    };
    for (std::uint32_t c = rng() % 3; c > 0; --c) {
        setup.cuts<3, 2>().push_back(addCut(cuts::SrCutInfo<3, 2>{}));
        setup.cuts<4, 3>().push_back(addCut(cuts::SrCutInfo<4, 3>{}));
        setup.cuts<5, 5>().push_back(addCut(cuts::SrCutInfo<5, 5>{}));
    }
    return oracle;
}

// Every pooled path goes from the source to the target, satisfies the resources, the ng memory
// and the filter, and is priced as the reduced-cost replay prices it; the replay equals the edge
// weights plus the rank-1 charges of the path, and the original cost the edges' costs.
TYPED_TEST(RcsppOnlyOnceTyped, PooledPathsAreFeasibleAndPricedAsReplayed) {
    using Config = TypeParam;
    std::size_t pooledTotal = 0;
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 4 + static_cast<std::uint32_t>(rng() % 6);
        const ResourceGraphSpec spec = testing::randomResourceGraph(rng, n);
        const model::VertexId source = 0;
        const model::VertexId target = n - 1;
        EngineSetup<Config> f(spec, source, target);
        std::vector<test::OracleCut> oracleCuts;
        if constexpr (Config::kSimplePaths) {
            oracleCuts = randomMemory(f.data.setupData, rng, n);
            f.setupMemory();
        }
        f.settings.Spp_UseBidirectional = rng() % 4 != 0;
        const double dual = static_cast<double>(rng() % 5);
        f.support.setTargetDuals({dual});
        f.engine->initialize();
        if (rng() % 3 == 0) {
            f.engine->setFilter(1 + static_cast<std::uint32_t>(rng() % 2));
        }
        f.engine->solve();
        for (const auto& path : f.engine->getPaths()) {
            SCOPED_TRACE(::testing::PrintToString(path.edges));
            const auto walk = testing::pathVertices(spec, source, path.edges);
            ASSERT_FALSE(walk.empty());
            EXPECT_EQ(walk.back(), target);
            EXPECT_EQ(path.targetIndex, 0u);
            EXPECT_TRUE(testing::resourceFeasible(spec, walk, path.edges,
                                                  EngineSetup<Config>::kCapacity));
            std::int64_t weights = 0;
            double costs = 0.0;
            for (const std::uint32_t id : path.edges) {
                EXPECT_TRUE(f.engine->filter().is_existing_edge(id));
                weights += spec.edges[id].weight;
                costs += spec.edges[id].cost;
            }
            if constexpr (Config::kSimplePaths) {
                for (std::size_t i = 1; i < walk.size(); ++i) {
                    // The random graphs hold self-loops; a simple-path walk takes none.
                    EXPECT_NE(walk[i], walk[i - 1]) << "self-loop at " << i;
                    const std::vector<std::uint32_t> prefix(walk.begin(),
                                                             walk.begin() + static_cast<long>(i));
                    EXPECT_EQ(test::ngMemory(f.data.setupData.neighbourhoods, prefix).count(
                                  walk[i]),
                              0u)
                        << "vertex " << walk[i] << " at " << i;
                }
                weights += test::rank1Charge(oracleCuts, walk);
            }
            const std::int64_t replayed = f.engine->calculateReducedCost(path.edges, 0, {});
            EXPECT_EQ(path.cost, replayed);
            EXPECT_EQ(replayed, weights - static_cast<std::int64_t>(dual) * kUnit);
            EXPECT_LT(path.cost, -static_cast<std::int64_t>(path.edges.size()));
            EXPECT_DOUBLE_EQ(f.engine->calculateOriginalCost(path.edges, {}), costs);
            ++pooledTotal;
        }
    }
    // The seeds must exercise the joins.
    EXPECT_GT(pooledTotal, 100u);
}

template <class Config>
class RcsppOnlyOnceSimple : public ::testing::Test {};
using SimpleConfigurations = ::testing::Types<VE_S, VE_GV_S, General_S>;
TYPED_TEST_SUITE(RcsppOnlyOnceSimple, SimpleConfigurations, ConfigurationName);

// Regression: e0: 0 -> 1 (-1), e1: 1 -> 1 (-5), e2: 1 -> 2 (-1), neighbourhoods hold only the vertex
// itself. The forward label of 1 joined over the self-loop e1 with the backward label of 1, and
// 0 1 1 2 (-7) was pooled; the only simple path is 0 1 2 (-2), found by the joins over e0 and e2.
TYPED_TEST(RcsppOnlyOnceSimple, SelfLoopIsNeverJoinedIssue11) {
    using Config = TypeParam;
    ResourceGraphSpec spec;
    spec.vertices.assign(3, {0, 100, 0, 100});
    spec.edges = {
        {0, 1, 1, -1 * kUnit, 0.0}, {1, 1, 1, -5 * kUnit, 0.0}, {1, 2, 1, -1 * kUnit, 0.0}};
    EngineSetup<Config> f(spec, 0, 2);
    f.data.setupData.neighbourhoods = {{0}, {1}, {2}};
    f.setupMemory();
    f.engine->solve();
    // Both joins build the same edge list, pooled once.
    EXPECT_EQ(pooled(*f.engine), (std::vector<PooledPath>{{-2 * kUnit, {0, 2}}}));
}

// The set and bit rules decide what this engine may pool too: with and without bidirectional
// labeling, every pooled path on a rule instance of every kind replays forward through every
// hard rule, means a feasible walk and carries its edges' reduced cost.
class RcsppOnlyOnceRules : public ::testing::TestWithParam<testing::RuleKind> {};

TEST_P(RcsppOnlyOnceRules, PooledPathsAreFeasibleWalksIssue11) {
    using testing::RuleEngineFixture;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const testing::RuleInstance instance = testing::randomRuleInstance(seed, GetParam());
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional);
            RuleEngineFixture fixture(instance, RuleEngineFixture::Engine::OneLabel,
                                      [&](Settings& settings) {
                                          settings.Spp_UseBidirectional = bidirectional;
                                      });
            fixture.price();
            testing::expectRulePoolSound(fixture, instance);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RcsppOnlyOnceRules,
                         ::testing::Values(testing::RuleKind::Window,
                                           testing::RuleKind::BitExclusive,
                                           testing::RuleKind::BitCount,
                                           testing::RuleKind::MutuallyExclusiveSets,
                                           testing::RuleKind::SeveralResources),
                         [](const ::testing::TestParamInfo<testing::RuleKind>& info) {
                             return std::string(testing::ruleKindName(info.param));
                         });

}  // namespace
}  // namespace tarvek
