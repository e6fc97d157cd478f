#include "graph/GraphPreprocessor.hpp"

#include "graph/GraphSupport.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using graph::GraphGeneral;
using graph::GraphVE;
using graph::GraphVEGV;
using NegativeCostProp = GraphPreprocessorInterface::NegativeCostProp;
using RuleProp = GraphPreprocessorInterface::RuleProp;
using testing::WindowInstance;

Settings makeSettings(unsigned threads, bool preprocessVertices) {
    Settings settings;
    settings.NumThreads = threads;
    settings.Pricer_MultiThreading = true;
    settings.Graph_PreprocessVertices = preprocessVertices;
    return settings;
}

// Gives edge id i the cost 0.25 * (i % 7) and the reduced cost (5 * i) % 11
// - 4, in both of its records.
template <class G>
void assignCosts(G& graph) {
    const auto set = [](auto& record) {
        const std::uint32_t id = record.value.id;
        record.value.cost = 0.25 * (id % 7);
        record.value.reducedCost = static_cast<std::int64_t>((5 * id) % 11) - 4;
    };
    for (auto& vertex : graph.forward_graph)
        for (auto& record : vertex.edges) set(record);
    for (auto& vertex : graph.reverse_graph)
        for (auto& record : vertex.edges) set(record);
}

struct Options {
    std::vector<RuleProp> ruleProps{RuleProp::VE};
    NegativeCostProp negativeCostProp = NegativeCostProp::Negative;
    unsigned threads = 1;
    bool preprocessVertices = true;
};

template <class G>
struct WindowFixture {
    WindowFixture(const WindowInstance& instance, model::VertexId source, model::VertexId target,
                  Options options = {})
        : settings(makeSettings(options.threads, options.preprocessVertices)),
          exec(logger, settings),
          graph(testing::buildWindowGraph<G>(instance)),
          sourceTargets{{target}, source},
          support(logger, settings, model, graph, sourceTargets, model::PathSense::Simple, false),
          mapper(support, graph),
          pre(settings, exec, support, mapper, graph, options.negativeCostProp,
              std::move(options.ruleProps), true) {
        assignCosts(graph);
    }

    std::int32_t lower(std::uint32_t v) const { return graph.forward_graph[v].value[0]; }
    std::int32_t upper(std::uint32_t v) const { return graph.forward_graph[v].value[1]; }

    Logger logger{6, 6, ""};
    Settings settings;
    Exec exec;
    IModel model;
    G graph;
    model::GraphSourceTargets sourceTargets;
    GraphSupport<G> support;
    GraphMapper<G> mapper;
    GraphPreprocessor<G> pre;
};

// Windows by vertex, edges as (tail, head, consumption); every vertex and
// edge kept.
WindowInstance makeInstance(std::vector<std::array<std::int32_t, 2>> windows,
                            std::vector<WindowInstance::Edge> edges) {
    WindowInstance instance;
    instance.windows = std::move(windows);
    instance.edges = std::move(edges);
    instance.vertexKept.assign(instance.windows.size(), true);
    instance.edgeKept.assign(instance.edges.size(), true);
    return instance;
}

// ---------------------------------------------------------------------------
// Window pass, edge removal and write-back on a small fixture

struct EdgeRemovalCase {
    const char* name;
    std::int32_t upperOfV;
    bool slowEdgeKept;
};

class WindowEdgeRemoval : public ::testing::TestWithParam<EdgeRemovalCase> {};

// s=0 in [10, 10], v=1 in [0, U], t=2 in [0, 100]; s -> v twice, consuming
// 5 (edge 0) and 4 (edge 1), v -> t consuming 0. Forward: v at 10 + 4 = 14.
// Backward: v left by min(100, U). Edge 0 needs 10 + 5 = 15 <= latest(v):
// removed for U = 14, kept for U = 15.
TEST_P(WindowEdgeRemoval, EdgeThatCannotBeUsedInTimeGoes) {
    const EdgeRemovalCase& c = GetParam();
    WindowFixture<GraphVE> f(
        makeInstance({{10, 10}, {0, c.upperOfV}, {0, 100}}, {{0, 1, 5}, {0, 1, 4}, {1, 2, 0}}), 0,
        2);
    f.pre.preprocess_base();
    EXPECT_EQ(f.pre.filter.is_existing_edge(0), c.slowEdgeKept);
    EXPECT_TRUE(f.pre.filter.is_existing_edge(1));
    // Windows tightened to [earliest, latest]: s [10, min(10, latest(v) - 4)].
    EXPECT_EQ(f.lower(0), 10);
    EXPECT_EQ(f.upper(0), 10);
    EXPECT_EQ(f.lower(1), 14);
    EXPECT_EQ(f.upper(1), c.upperOfV);
    EXPECT_EQ(f.lower(2), 14);
    EXPECT_EQ(f.upper(2), 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowEdgeRemoval,
                         ::testing::Values(EdgeRemovalCase{"LatestFourteen", 14, false},
                                           EdgeRemovalCase{"LatestFifteen", 15, true}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kThirty = 1 << 30;

struct WriteBackCase {
    const char* name;
    std::array<std::int32_t, 2> source;
    std::array<std::int32_t, 2> target;
    std::int32_t consumption;
    // [earliest, latest] of the source and of the target.
    std::array<std::int32_t, 2> sourceAfter;
    std::array<std::int32_t, 2> targetAfter;
};

class WindowWriteBack : public ::testing::TestWithParam<WriteBackCase> {};

// s=0 -> t=1 over one edge: the windows written back are s [lower(s),
// min(upper(s), upper(t) - q)] and t [max(lower(s) + q, lower(t)), upper(t)],
// wherever they lie in 32 bits; both vertices and the edge stay.
TEST_P(WindowWriteBack, WindowsAreTheEarliestAndLatestTimes) {
    const WriteBackCase& c = GetParam();
    WindowFixture<GraphVE> f(makeInstance({c.source, c.target}, {{0, 1, c.consumption}}), 0, 1);
    f.pre.preprocess_base();
    EXPECT_TRUE(f.pre.filter.is_existing_vertex(0));
    EXPECT_TRUE(f.pre.filter.is_existing_vertex(1));
    EXPECT_TRUE(f.pre.filter.is_existing_edge(0));
    EXPECT_EQ((std::array<std::int32_t, 2>{f.lower(0), f.upper(0)}), c.sourceAfter);
    EXPECT_EQ((std::array<std::int32_t, 2>{f.lower(1), f.upper(1)}), c.targetAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWriteBack,
    ::testing::Values(
        // Leaves at -24, arrives at -4; latest departure min(98 - 20, -19) = -19.
        WriteBackCase{"NegativeSource", {-24, -19}, {-13, 98}, 20, {-24, -19}, {-4, 98}},
        WriteBackCase{"AllNegative", {-50, -40}, {-30, -25}, 5, {-50, -40}, {-30, -25}},
        // Arrival at 2^30 + 20, beyond the forward pass's start value 2^30 - 1.
        WriteBackCase{"BeyondTheForwardStart",
                      {kThirty, kThirty + 5},
                      {kThirty + 10, kMax},
                      20,
                      {kThirty, kThirty + 5},
                      {kThirty + 20, kMax}},
        WriteBackCase{"WholeRange", {kMin, kMax}, {kMin, kMax}, 1, {kMin, kMax - 1},
                      {kMin + 1, kMax}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphPreprocessor, EdgeRemovalSumsDoNotWrap) {
    // s=0 opens and closes at 1073741000, t=1 closes at 1073741822; s -> t
    // consumes 2^31 - 1 (edge 0) or 0 (edge 1). 1073741000 + 2147483647
    // exceeds 32 bits: wrapped, edge 0 would look usable.
    WindowFixture<GraphVE> f(makeInstance({{1073741000, 1073741000}, {0, 1073741822}},
                                          {{0, 1, 2147483647}, {0, 1, 0}}),
                             0, 1);
    f.pre.preprocess_base();
    EXPECT_FALSE(f.pre.filter.is_existing_edge(0));
    EXPECT_TRUE(f.pre.filter.is_existing_edge(1));
    EXPECT_EQ(f.lower(1), 1073741000);
}

TEST(GraphPreprocessor, VerticesKeptWhenVertexRemovalIsOff) {
    // s=0 [0, 5], t=1 [0, 10], u=2 [0, 10] never entered, w=3 [20, 30];
    // edges s -> t, u -> t, s -> w, w -> t, each consuming 1. Forward: w at
    // 20, u unreached. Backward: w would have to be left by 9 < 20, so w is
    // dropped with latest time 0, and s -> w (0 + 1 > 0) is unusable. With
    // vertex removal off u and w stay with the empty window [2^30 - 1, 0];
    // only the unusable edge goes (u -> t was not examined: u was already
    // dropped).
    Options options;
    options.preprocessVertices = false;
    WindowFixture<GraphVE> f(makeInstance({{0, 5}, {0, 10}, {0, 10}, {20, 30}},
                                          {{0, 1, 1}, {2, 1, 1}, {0, 3, 1}, {3, 1, 1}}),
                             0, 1, options);
    f.pre.preprocess();
    ASSERT_EQ(f.graph.num_vertices(), 4u);
    EXPECT_EQ(f.lower(2), GraphSupport<GraphVE>::maxValue);
    EXPECT_EQ(f.upper(2), 0);
    EXPECT_EQ(f.lower(3), GraphSupport<GraphVE>::maxValue);
    EXPECT_EQ(f.upper(3), 0);
    EXPECT_EQ(f.graph.num_edges(), 3u);
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(2), std::nullopt);
}

TEST(GraphPreprocessor, GraphWithoutEdgesOnlyGetsItsWindowsOverwritten) {
    WindowFixture<GraphVE> f(makeInstance({{0, 5}, {1, 10}}, {}), 0, 1);
    f.pre.preprocess();
    EXPECT_EQ(f.lower(0), GraphSupport<GraphVE>::maxValue);
    EXPECT_EQ(f.upper(0), 0);
    EXPECT_EQ(f.graph.num_vertices(), 2u);
    EXPECT_FALSE(f.mapper.modified);
}

// A shared graph is priced after initialize() alone: its vertex bounds must
// prune nothing, so both directions start at minCost.
TEST(GraphPreprocessor, InitializeSizesTheVertexBoundsOnceToBoundNothing) {
    WindowFixture<GraphVE> f(makeInstance({{0, 5}, {1, 10}}, {{0, 1, 1}}), 0, 1);
    f.pre.initialize();
    EXPECT_EQ(f.support.backwardVertexBound_,
              std::vector<std::int64_t>(2, GraphSupportInterface::minCost));
    EXPECT_EQ(f.support.forwardVertexBound_,
              std::vector<std::int64_t>(2, GraphSupportInterface::minCost));
    f.support.forwardVertexBound_[0] = 7;
    f.pre.initialize();
    EXPECT_EQ(f.support.forwardVertexBound_[0], 7);
    // The first window pass resets both bound vectors; a second one does not.
    f.pre.preprocess_base();
    EXPECT_EQ(f.support.forwardVertexBound_[0], GraphSupportInterface::minCost);
    f.support.forwardVertexBound_[0] = 7;
    f.pre.preprocess_base();
    EXPECT_EQ(f.support.forwardVertexBound_[0], 7);
}

struct RefusalCase {
    const char* name;
    std::vector<RuleProp> ruleProps;
    std::uint32_t negativeCostProp;
};

class MissingImplementation : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MissingImplementation, RefusedBeforeAnythingChanges) {
    const RefusalCase& c = GetParam();
    Options options;
    options.ruleProps = c.ruleProps;
    options.negativeCostProp = static_cast<NegativeCostProp>(c.negativeCostProp);
    WindowFixture<GraphGeneral> f(makeInstance({{0, 5}, {0, 9}, {0, 9}}, {{0, 2, 1}, {2, 1, 1}}),
                                  0, 1, options);
    f.pre.initialize();
    test::expectThrow<std::domain_error>([&] { f.pre.preprocess(); }, "Missing implementation");
    EXPECT_EQ(f.pre.filter.num_existing_vertices(), 3u);
    EXPECT_EQ(f.lower(2), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingImplementation,
                         ::testing::Values(RefusalCase{"NoHardRule", {}, 2},
                                           RefusalCase{"NegativeCostPropAboveTwo",
                                                       {RuleProp::GE}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphPreprocessor, SecondPreprocessIsRefused) {
    WindowFixture<GraphVE> f(
        makeInstance({{0, 5}, {0, 9}, {0, 9}, {0, 9}}, {{0, 2, 1}, {2, 1, 1}, {3, 1, 1}}), 0, 1);
    f.pre.preprocess();
    ASSERT_TRUE(f.mapper.modified);
    test::expectThrow<std::domain_error>([&] { f.pre.preprocess(); },
                                         "preprocess() may run only once per graph model");
}

// ---------------------------------------------------------------------------
// Chains: which variant contracts, and with which resources

struct VariantCase {
    const char* name;
    std::vector<RuleProp> ruleProps;
    NegativeCostProp negativeCostProp;
    // Consumption of the edge that stands for s -> a -> b -> t; nothing when
    // the chain stays.
    std::optional<std::int32_t> contracted;
};

class ChainVariant : public ::testing::TestWithParam<VariantCase> {};

// s=0 -> a=1 -> b=2 -> t=3 consuming 2, 3 and 4 in global windows [0, 50].
TEST_P(ChainVariant, OnlyTheNonNegativeSingleGlobalRuleContracts) {
    const VariantCase& c = GetParam();
    Options options;
    options.ruleProps = c.ruleProps;
    options.negativeCostProp = c.negativeCostProp;
    WindowFixture<GraphVE> f(makeInstance({{0, 50}, {0, 50}, {0, 50}, {0, 50}},
                                          {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}),
                             0, 3, options);
    f.pre.preprocess();
    if (c.contracted) {
        ASSERT_EQ(f.graph.num_edges(), 1u);
        EXPECT_EQ(f.graph.edge(0).value.resources[0], *c.contracted);
        EXPECT_EQ(f.mapper.edgeInnerToOuterId(0), (std::vector<model::EdgeId>{0, 1, 2}));
    } else {
        EXPECT_EQ(f.graph.num_edges(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainVariant,
    ::testing::Values(
        VariantCase{"GlobalEdgeRuleSumsResources", {RuleProp::GE}, NegativeCostProp::NonNegative, 9},
        VariantCase{"GlobalVertexRuleSumsResources", {RuleProp::GV}, NegativeCostProp::NonNegative, 9},
        VariantCase{"VertexRuleKeepsChains", {RuleProp::VE}, NegativeCostProp::NonNegative, {}},
        VariantCase{"TwoRulesKeepChains",
                    {RuleProp::VE, RuleProp::GV},
                    NegativeCostProp::NonNegative,
                    {}},
        VariantCase{"NegativeCostsKeepChains", {RuleProp::GE}, NegativeCostProp::MaybeNegative, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphPreprocessor, ResourceFreeContractionKeepsTheFirstEdgesResources) {
    Logger logger(6, 6, "");
    Settings settings = makeSettings(1, true);
    Exec exec(logger, settings);
    IModel model;
    GraphVE graph = testing::buildWindowGraph<GraphVE>(makeInstance(
        {{0, 50}, {0, 50}, {0, 50}, {0, 50}}, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}));
    model::GraphSourceTargets ends{{3}, 0};
    GraphSupport<GraphVE> support(logger, settings, model, graph, ends, model::PathSense::Simple,
                                  false);
    GraphMapper<GraphVE> mapper(support, graph);
    GraphPreprocessorNoResource<GraphVE> pre(settings, exec, support, mapper, graph,
                                             NegativeCostProp::NonNegative, {RuleProp::GE}, false);
    pre.preprocess();
    ASSERT_EQ(graph.num_edges(), 1u);
    EXPECT_EQ(graph.edge(0).value.resources[0], 2);
}

// ---------------------------------------------------------------------------
// Window-feasible paths against brute force, over the three graph types

template <class G>
class WindowPaths : public ::testing::Test {};

using ResourceGraphs = ::testing::Types<GraphVE, GraphVEGV, GraphGeneral>;
TYPED_TEST_SUITE(WindowPaths, ResourceGraphs);

struct FeasiblePath {
    std::vector<model::EdgeId> outer;
    double cost = 0;
    std::int64_t reducedCost = 0;
    std::int64_t consumption = 0;
    std::int64_t arrival = 0;
    bool operator<(const FeasiblePath& o) const { return outer < o.outer; }
};

// The window-feasible simple source-to-target paths, mapped to outer edges
// when a mapper is given.
template <class G>
std::vector<FeasiblePath> feasiblePaths(const G& graph, const GraphMapper<G>* mapper,
                                        const model::GraphSourceTargets& ends) {
    std::vector<FeasiblePath> result;
    for (const auto& path : testing::simplePathsToTargets(graph, ends.source, ends.targets)) {
        const auto arrival = testing::windowArrival(graph, ends.source, path);
        if (!arrival) continue;
        FeasiblePath p;
        p.arrival = *arrival;
        for (std::uint32_t id : path) {
            const auto& e = graph.edge(id);
            p.cost += e.value.cost;
            p.reducedCost += e.value.reducedCost;
            p.consumption += e.value.resources[0];
            if (mapper == nullptr) {
                p.outer.push_back(id);
            } else {
                for (model::EdgeId o : mapper->edgeInnerToOuterId(id)) p.outer.push_back(o);
            }
        }
        result.push_back(std::move(p));
    }
    std::sort(result.begin(), result.end());
    return result;
}

struct RandomCase {
    bool globalWindows;  // one window for all vertices, chains contracted
    bool preprocessVertices;
};

WindowInstance randomInstance(std::uint64_t seed, bool globalWindows) {
    WindowInstance instance = testing::randomWindowInstance(seed, 8, 15 + seed % 5, 0.0);
    if (globalWindows)
        for (auto& window : instance.windows) window = {0, 30};
    return instance;
}

// Preprocesses a copy of `instance` (source 0, target 7) and expects the
// same window-feasible paths before and after, through the mapper, with their
// cost, reduced cost, consumption and arrival time. Returns the preprocessed
// fixture's mapper state: whether it changed the graph and contracted chains.
template <class G>
std::pair<bool, bool> expectSameFeasiblePaths(const WindowInstance& instance,
                                              const Options& options) {
    const model::VertexId source = 0;
    const model::VertexId target = 7;
    WindowFixture<G> original(instance, source, target);
    WindowFixture<G> f(instance, source, target, options);
    f.pre.initialize();
    f.pre.preprocess();
    const auto before = feasiblePaths<G>(original.graph, nullptr, original.sourceTargets);
    const auto after = feasiblePaths(f.graph, &f.mapper, f.sourceTargets);
    EXPECT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        EXPECT_EQ(before[i].outer, after[i].outer);
        EXPECT_DOUBLE_EQ(before[i].cost, after[i].cost);
        EXPECT_EQ(before[i].reducedCost, after[i].reducedCost);
        EXPECT_EQ(before[i].consumption, after[i].consumption);
        EXPECT_EQ(before[i].arrival, after[i].arrival);
    }
    return {f.mapper.modified, !f.mapper.edgeInnerToVertexOuterMap.empty()};
}

TYPED_TEST(WindowPaths, FeasiblePathsCorrespondThroughTheMapper) {
    using G = TypeParam;
    int reduced = 0;
    int contracted = 0;
    for (const RandomCase c : {RandomCase{false, true}, RandomCase{false, false},
                               RandomCase{true, true}}) {
        for (std::uint64_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(seed);
            SCOPED_TRACE(c.globalWindows ? "global windows" : "vertex windows");
            const WindowInstance instance = randomInstance(seed, c.globalWindows);
            Options options;
            options.preprocessVertices = c.preprocessVertices;
            if (c.globalWindows) {
                options.ruleProps = {RuleProp::GE};
                options.negativeCostProp = NegativeCostProp::NonNegative;
            }
            const auto [modified, chains] = expectSameFeasiblePaths<G>(instance, options);
            reduced += modified ? 1 : 0;
            contracted += chains ? 1 : 0;
        }
    }
    // The seeds must exercise removal and contraction.
    EXPECT_GT(reduced, 40);
    EXPECT_GT(contracted, 5);
}

// The same with every window moved below 0, across 2^30 - 1 (the forward
// pass's start value) and next to either 32-bit limit, and with every third
// vertex's window widened to the whole 32-bit range.
TYPED_TEST(WindowPaths, MovedAndWholeRangeWindowsKeepTheFeasiblePaths) {
    using G = TypeParam;
    int reduced = 0;
    for (const std::int32_t offset : {-40, -1000000, kThirty - 10, kMax - 64, kMin}) {
        SCOPED_TRACE(offset);
        for (const bool wholeRange : {false, true}) {
            SCOPED_TRACE(wholeRange ? "whole-range windows" : "moved windows");
            for (std::uint64_t seed = 1; seed <= 20; ++seed) {
                SCOPED_TRACE(seed);
                WindowInstance instance =
                    testing::shiftWindows(randomInstance(seed, false), offset);
                if (wholeRange)
                    for (std::size_t v = 1; v < instance.windows.size(); v += 3)
                        instance.windows[v] = {kMin, kMax};
                Options options;
                options.preprocessVertices = seed % 2 == 0;
                reduced += expectSameFeasiblePaths<G>(instance, options).first ? 1 : 0;
            }
        }
    }
    EXPECT_GT(reduced, 40);
}

// Everything preprocessing leaves behind that pricing reads.
template <class G>
auto outcome(const WindowFixture<G>& f) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t, double>>
        records;
    std::vector<std::pair<std::int32_t, std::int32_t>> windows;
    for (const auto& vertex : f.graph.forward_graph) {
        windows.emplace_back(vertex.value[0], vertex.value[1]);
        for (const auto& e : vertex.edges)
            records.emplace_back(e.source_id, e.target_id, e.value.id, e.value.resources[0],
                                 e.value.cost);
    }
    return std::make_tuple(records, windows, f.mapper.vertexInnerToOuterMap,
                           f.mapper.edgeInnerToOuterLists(), f.sourceTargets.source,
                           f.sourceTargets.targets, f.support.forwardReach_,
                           f.support.backwardReach_);
}

TYPED_TEST(WindowPaths, ParallelPassesGiveTheSerialResult) {
    using G = TypeParam;
    for (const bool globalWindows : {false, true}) {
        for (std::uint64_t seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(seed);
            const WindowInstance instance = randomInstance(seed, globalWindows);
            Options serial;
            if (globalWindows) {
                serial.ruleProps = {RuleProp::GE};
                serial.negativeCostProp = NegativeCostProp::NonNegative;
            }
            Options parallel = serial;
            parallel.threads = 8;
            WindowFixture<G> one(instance, 0, 7, serial);
            WindowFixture<G> eight(instance, 0, 7, parallel);
            one.pre.preprocess();
            eight.pre.preprocess();
            EXPECT_EQ(outcome(one), outcome(eight));
        }
    }
}

}  // namespace
}  // namespace tarvek
