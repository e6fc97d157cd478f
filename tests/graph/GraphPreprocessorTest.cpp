/*
 * Tests resource-free graph preprocessing: the refusal of bad ends, dead-end removal, chain
 * contraction, the whole preprocess() run and the cost step from calcGCD(). Arc lists become a
 * graph inside a Fixture, a test runs one stage or the full pass, and the outcome is compared with
 * values worked by hand or found by brute force. The single stages mark what they drop in a
 * filter, while preprocess() also compacts the graph and renumbers it. After that, ids in the
 * graph are inner ids, and the mapper leads back to the outer ids the test started with.
 */
#include "graph/GraphPreprocessorNoResource.hpp"

#include "graph/GraphSupportNoResource.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using graph::GraphNoResource;
using NegativeCostProp = GraphPreprocessorInterface::NegativeCostProp;
using PathSense = model::PathSense;

struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
    double cost = 1.0;
    std::int64_t reducedCost = 0;
};

using EdgeList = std::vector<GraphNoResource::edge_info_type>;

// Edge i of `arcs` gets id i.
EdgeList makeGraph(const std::vector<Arc>& arcs) {
    std::vector<GraphNoResource::edge_info_type> edges;
    for (std::uint32_t i = 0; i < arcs.size(); ++i) {
        GraphNoResource::edge_info_type e;
        e.source_id = arcs[i].tail;
        e.target_id = arcs[i].head;
        // Expected edge bits and chain lists use this id, so inserting an arc in the middle of a
        // list shifts what the test must expect.
        e.value.id = i;
        e.value.cost = arcs[i].cost;
        e.value.reducedCost = arcs[i].reducedCost;
        edges.push_back(e);
    }
    return edges;
}

Settings settingsWithThreads(unsigned threads) {
    Settings settings;
    settings.NumThreads = threads;
    return settings;
}

// Wires one graph to its support, mapper and preprocessor. These work on the fixture's own graph
// and sourceTargets, so after preprocess() a test reads the compacted graph and the translated
// ends right here.
struct Fixture {
    // The graph has its reverse graph unless `reverse` is false.
    Fixture(const EdgeList& edges, model::VertexId source, std::vector<model::VertexId> targets,
            PathSense sense = PathSense::NoneType, bool reverse = true)
        : graph(edges, 0, false, reverse),
          sourceTargets{std::move(targets), source},
          support(logger, settings, model, graph, sourceTargets, sense, false),
          mapper(support, graph),
          pre(settings, exec, support, mapper, graph, NegativeCostProp::NonNegative, {}, false) {}

    std::vector<bool> vertexBits() { return pre.filter.is_existing_vertices(); }
    std::vector<bool> edgeBits() { return pre.filter.is_existing_edges(); }

    // Members are built in the order of declaration, whatever the order in the initialiser list.
    // Later ones take earlier ones as constructor arguments, so moving a member can hand out
    // something not yet constructed.
    Logger logger{6, 6, ""};
    Settings settings = settingsWithThreads(1);
    Exec exec{logger, settings};
    IModel model;
    GraphNoResource graph;
    model::GraphSourceTargets sourceTargets;
    GraphSupportNoResource<GraphNoResource> support;
    GraphMapper<GraphNoResource> mapper;
    GraphPreprocessorNoResource<GraphNoResource> pre;
};

std::vector<bool> bits(std::initializer_list<int> values) {
    std::vector<bool> result;
    for (int v : values) result.push_back(v != 0);
    return result;
}

TEST(GraphPreprocessorNoResource, ConstructionSizesAFullFilter) {
    Fixture f(makeGraph({{0, 1}, {1, 2}, {2, 1}}), 0, {2});
    EXPECT_EQ(f.vertexBits(), bits({1, 1, 1}));
    EXPECT_EQ(f.edgeBits(), bits({1, 1, 1}));
    EXPECT_EQ(*f.pre.source, 0u);
    EXPECT_EQ(f.pre.target, 2u);
}

struct BadEndsCase {
    const char* name;
    model::VertexId source;
    std::vector<model::VertexId> targets;
    const char* message;
};

class GraphPreprocessorBadEnds : public ::testing::TestWithParam<BadEndsCase> {};

TEST_P(GraphPreprocessorBadEnds, RefusedAtConstruction) {
    const BadEndsCase& c = GetParam();
    Logger logger(6, 6, "");
    Settings settings = settingsWithThreads(1);
    Exec exec(logger, settings);
    IModel model;
    GraphNoResource graph(makeGraph({{0, 1}, {1, 2}}), 0, false, true);
    model::GraphSourceTargets ends{c.targets, c.source};
    GraphSupportNoResource<GraphNoResource> support(logger, settings, model, graph, ends,
                                                    PathSense::NoneType, false);
    GraphMapper<GraphNoResource> mapper(support, graph);
    // Support and mapper are built before the guarded call, so the expected exception can come
    // from the preprocessor's constructor alone.
    test::expectThrow<std::invalid_argument>(
        [&] {
            GraphPreprocessorNoResource<GraphNoResource> pre(
                settings, exec, support, mapper, graph, NegativeCostProp::NonNegative, {}, false);
        },
        c.message);
}

// The graph has vertices 0 to 2, so source 3 is the first id past the end. In {2, 9} the first
// target is fine, which makes the check look at the later ones too.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphPreprocessorBadEnds,
    ::testing::Values(
        BadEndsCase{"NoTarget", 0, {}, "GraphPreprocessor: the graph model has no target"},
        BadEndsCase{"SourceOutside", 3, {2},
                    "GraphPreprocessor: source or target is not a vertex of the graph"},
        BadEndsCase{"FurtherTargetOutside", 0, {2, 9},
                    "GraphPreprocessor: source or target is not a vertex of the graph"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Dead-end removal

struct DeadEndCase {
    const char* name;
    std::vector<Arc> arcs;
    model::VertexId source;
    std::vector<model::VertexId> targets;
    PathSense sense;
    // Argument of removeDeadends(), while sense goes to the fixture. Either this flag or
    // PathSense::Simple is enough to drop a vertex whose paths return to where they came from;
    // with neither it stays, as a path may then run 0, 1, 2, 1, 3.
    bool dropReturnDetours;
    std::vector<bool> vertices;
    // An edge can keep its bit although one of its ends is gone: in UnenterableVertex vertex 4 is
    // dropped and edge 3, 4 -> 1, still shows 1. So read the edge bits together with the vertex
    // bits.
    std::vector<bool> edges;
};

class DeadEnds : public ::testing::TestWithParam<DeadEndCase> {};

TEST_P(DeadEnds, RemovesWhatNoPathNeeds) {
    const DeadEndCase& c = GetParam();
    Fixture f(makeGraph(c.arcs), c.source, c.targets, c.sense);
    f.pre.removeDeadends(c.dropReturnDetours);
    EXPECT_EQ(f.vertexBits(), c.vertices);
    EXPECT_EQ(f.edgeBits(), c.edges);
}

// The two hanging runs are one shape with its vertices numbered in opposite directions, so the
// result must not depend on the order in which a sweep visits them. In both, edges 0 to 2 keep
// their bits while the three vertices go.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeadEnds,
    ::testing::Values(
        // s=0 -> a=1 -> b=2 -> t=3, and c=4 -> a with c never entered: c goes;
        // a then has one live in-edge and stays.
        DeadEndCase{"UnenterableVertex",
                    {{0, 1}, {1, 2}, {2, 3}, {4, 1}},
                    0,
                    {3},
                    PathSense::NoneType,
                    true,
                    bits({1, 1, 1, 1, 0}),
                    bits({1, 1, 1, 1})},
        // s=0 -> u=1 -> t=3 with the detour u -> v=2 -> u: every path through
        // v returns to u.
        DeadEndCase{"ReturnDetourDropped",
                    {{0, 1}, {1, 2}, {2, 1}, {1, 3}},
                    0,
                    {3},
                    PathSense::NoneType,
                    true,
                    bits({1, 1, 0, 1}),
                    bits({1, 1, 1, 1})},
        DeadEndCase{"ReturnDetourSimplePaths",
                    {{0, 1}, {1, 2}, {2, 1}, {1, 3}},
                    0,
                    {3},
                    PathSense::Simple,
                    false,
                    bits({1, 1, 0, 1}),
                    bits({1, 1, 1, 1})},
        DeadEndCase{"ReturnDetourKeptForRepeatingPaths",
                    {{0, 1}, {1, 2}, {2, 1}, {1, 3}},
                    0,
                    {3},
                    PathSense::NoneType,
                    false,
                    bits({1, 1, 1, 1}),
                    bits({1, 1, 1, 1})},
        // Two parallel edges u -> v: v has two live in-edges and stays.
        DeadEndCase{"ParallelInEdgesKeepVertex",
                    {{0, 1}, {1, 2}, {1, 2}, {2, 1}, {1, 3}},
                    0,
                    {3},
                    PathSense::Simple,
                    true,
                    bits({1, 1, 1, 1}),
                    bits({1, 1, 1, 1, 1})},
        // s=3 -> a=0 -> b=1 -> c=2 with c a dead end: c, then b, then a go,
        // one sweep each.
        DeadEndCase{"HangingRunAgainstVertexOrder",
                    {{3, 0}, {0, 1}, {1, 2}, {3, 4}},
                    3,
                    {4},
                    PathSense::NoneType,
                    false,
                    bits({0, 0, 0, 1, 1}),
                    bits({1, 1, 1, 1})},
        DeadEndCase{"HangingRunAlongVertexOrder",
                    {{3, 2}, {2, 1}, {1, 0}, {3, 4}},
                    3,
                    {4},
                    PathSense::NoneType,
                    false,
                    bits({0, 0, 0, 1, 1}),
                    bits({1, 1, 1, 1})},
        // The edge t -> s is cleared (into the source, out of the target);
        // s and t stay although isolated; the self-loop vertex is a detour.
        DeadEndCase{"EndsStayEdgeBackToSourceDropped",
                    {{1, 0}, {2, 2}},
                    0,
                    {1},
                    PathSense::NoneType,
                    true,
                    bits({1, 1, 0}),
                    bits({0, 1})},
        // One target: the edge out of t=1 is cleared, so 2 cannot be entered.
        DeadEndCase{"SingleTargetLosesOutEdges",
                    {{0, 1}, {1, 2}, {2, 1}},
                    0,
                    {1},
                    PathSense::NoneType,
                    true,
                    bits({1, 1, 0}),
                    bits({1, 0, 1})},
        // Targets 1 and 2: paths to 2 pass 1, so its out-edge stays, and 2 is
        // kept although it is a return detour of 1.
        DeadEndCase{"SeveralTargetsAllKept",
                    {{0, 1}, {1, 2}, {2, 1}},
                    0,
                    {1, 2},
                    PathSense::NoneType,
                    true,
                    bits({1, 1, 1}),
                    bits({1, 1, 1})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeadEnds, NeedTheReverseGraph) {
    Fixture f(makeGraph({{0, 1}, {1, 2}}), 0, {2}, PathSense::NoneType, false);
    test::expectThrow<std::logic_error>([&] { f.pre.removeDeadends(true); },
                                        "in_going() requires a reverse graph");
    EXPECT_EQ(f.edgeBits(), bits({1, 1}));
}

TEST(DeadEnds, ComputeDeadEndFilterWorksOnTheGivenFilterOnly) {
    // s=0 -> u=1 -> t=3 with the detour u <-> v=2.
    const std::vector<Arc> arcs{{0, 1}, {1, 2}, {2, 1}, {1, 3}};
    for (PathSense sense : {PathSense::Simple, PathSense::NoneType}) {
        Fixture f(makeGraph(arcs), 0, {3}, sense);
        graph::GraphFilter shared;
        shared.resize_vertices(4);
        shared.resize_edges(4);
        f.pre.computeDeadEndFilter(shared);
        EXPECT_EQ(shared.is_existing_vertex(2), sense == PathSense::NoneType);
        EXPECT_EQ(f.vertexBits(), bits({1, 1, 1, 1}));
        EXPECT_EQ(f.edgeBits(), bits({1, 1, 1, 1}));
    }
}

TEST(DeadEnds, ComputeDeadEndFilterRefusesAFilterOfAnotherSize) {
    // The graph has 3 vertices and 2 edges: the edge size below fits, so the vertex size alone
    // must cause the refusal.
    Fixture f(makeGraph({{0, 1}, {1, 2}}), 0, {2});
    graph::GraphFilter small;
    small.resize_vertices(2);
    small.resize_edges(2);
    test::expectThrow<std::invalid_argument>(
        [&] { f.pre.computeDeadEndFilter(small); },
        "computeDeadEndFilter: filter is not sized to the graph");
}

// ---------------------------------------------------------------------------
// Chain contraction

TEST(Chains, RunIsContractedWithSummedCosts) {
    // s=0 -> a=1 -> b=2 -> t=3: costs 1.5 + 2.25 + 0.5 = 4.25, reduced costs
    // 10 - 3 + 4 = 11.
    Fixture f(makeGraph({{0, 1, 1.5, 10}, {1, 2, 2.25, -3}, {2, 3, 0.5, 4}}), 0, {3});
    f.pre.removeDeadends(true);
    auto chains = f.pre.findChains();
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].edges, (std::deque<std::uint32_t>{0, 1, 2}));
    // The callback does nothing, so the sums checked below come from removeChains() itself.
    f.pre.removeChains(chains, [](auto&, const auto&) {});
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].id, 3u);
    const auto& added = f.graph.edge(3);
    EXPECT_EQ(added.source_id, 0u);
    EXPECT_EQ(added.target_id, 3u);
    EXPECT_DOUBLE_EQ(added.value.cost, 4.25);
    EXPECT_EQ(added.value.reducedCost, 11);
    // Contraction clears the bits of inner vertices 1 and 2 and of the three old edges, and the
    // filter grows by a set bit for edge 3.
    EXPECT_EQ(f.vertexBits(), bits({1, 0, 0, 1}));
    EXPECT_EQ(f.edgeBits(), bits({0, 0, 0, 1}));
}

TEST(Chains, ExistingEdgeBetweenTheEndsBlocksContraction) {
    // As above plus s -> t, which the filter has already dropped.
    Fixture f(makeGraph({{0, 1}, {1, 2}, {2, 3}, {0, 3}}), 0, {3});
    // Clearing the bit does not unblock the chain: contraction is expected to look at the edges
    // the graph holds, whether the filter keeps them or not.
    f.pre.filter.is_existing_edges()[3] = false;
    auto chains = f.pre.findChains();
    ASSERT_EQ(chains.size(), 1u);
    f.pre.removeChains(chains, [](auto&, const auto&) {});
    // Refused chains are erased from the vector, so what remains after the call is the contracted
    // ones. The edge count below shows that no record was added.
    EXPECT_TRUE(chains.empty());
    EXPECT_EQ(f.graph.edges_by_id.size(), 4u);
    EXPECT_EQ(f.vertexBits(), bits({1, 1, 1, 1}));
}

// s=0, t=1; chain A 0 -> 3 -> 2, chain B 2 -> 4 -> 1 (blocked by the edge
// 2 -> 1), chain C 0 -> 5 -> 1. Seven edges, so A and C get 7 and 8.
std::vector<Arc> threeChains() {
    // By position, A is edges 0 and 1, B is 2 and 3, the blocking edge is 4, and C is 5 and 6.
    // Vertex 2 has two out-edges, which is why A ends there instead of running on into B.
    return {{0, 3}, {3, 2}, {2, 4}, {4, 1}, {2, 1}, {0, 5}, {5, 1}};
}

TEST(Chains, NewIdsFollowTheChainOrderAndSkipBlockedChains) {
    Fixture f(makeGraph(threeChains()), 0, {1});
    auto chains = f.pre.findChains();
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].edges, (std::deque<std::uint32_t>{0, 1}));
    EXPECT_EQ(chains[1].edges, (std::deque<std::uint32_t>{2, 3}));
    EXPECT_EQ(chains[2].edges, (std::deque<std::uint32_t>{5, 6}));
    f.pre.removeChains(chains, [](auto&, const auto&) {});
    // B is erased and uses up no id, so C moves to index 1 and gets 8, not 9.
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].id, 7u);
    EXPECT_EQ(chains[1].id, 8u);
    EXPECT_EQ(f.graph.edge(8).source_id, 0u);
    EXPECT_EQ(f.graph.edge(8).target_id, 1u);
}

TEST(Chains, PreprocessRecordsChainsInTheMapper) {
    Fixture f(makeGraph(threeChains()), 0, {1});
    f.pre.preprocess();
    // Kept vertices 0, 1, 2, 4 become 0, 1, 2, 3; vertices 3 and 5 lie
    // inside contracted chains.
    EXPECT_EQ(f.graph.num_vertices(), 4u);
    // For a vertex swallowed by a chain, the mapper gives the inner edge that replaced the chain.
    // The result may be empty, hence the assertion before it is dereferenced.
    const auto viaA = f.mapper.vertexOuterToEdgeInnerId(3);
    const auto viaC = f.mapper.vertexOuterToEdgeInnerId(5);
    ASSERT_TRUE(viaA && viaC);
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(*viaA), (std::vector<model::EdgeId>{0, 1}));
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(*viaC), (std::vector<model::EdgeId>{5, 6}));
    EXPECT_EQ(f.mapper.edgeInnerToVertexOuter(*viaC), (std::vector<model::VertexId>{5}));
    EXPECT_EQ(f.sourceTargets.source, 0u);
    EXPECT_EQ(f.sourceTargets.targets, (std::vector<model::VertexId>{1}));
}

struct RingCase {
    const char* name;
    std::vector<Arc> arcs;
    std::deque<std::uint32_t> chain;
};

class RingChains : public ::testing::TestWithParam<RingCase> {};

// A ring's chain begins and ends with the same edge; its first vertex
// already has an edge to its last, so it is never contracted.
TEST_P(RingChains, FoundButNeverContracted) {
    const RingCase& c = GetParam();
    // Edge 0 joins source and target directly and has no inner vertex, so it is no chain and the
    // ring is the one find.
    Fixture f(makeGraph(c.arcs), 0, {1});
    auto chains = f.pre.findChains();
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].edges, c.chain);
    f.pre.removeChains(chains, [](auto&, const auto&) {});
    EXPECT_TRUE(chains.empty());
    EXPECT_EQ(f.graph.edges_by_id.size(), c.arcs.size());
}

// In ThreeCycle edges 3, 1, 2, 3 run 4 -> 2 -> 3 -> 4 -> 2. The chain thus leads from 4 to 2, and
// edge 3 already joins those two, which blocks it. In SelfLoop the same edge taken twice leads
// from 2 to 2.
INSTANTIATE_TEST_SUITE_P(Cases, RingChains,
                         ::testing::Values(RingCase{"SelfLoop", {{0, 1}, {2, 2}}, {1, 1}},
                                           RingCase{"ThreeCycle",
                                                    {{0, 1}, {2, 3}, {3, 4}, {4, 2}},
                                                    {3, 1, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Chains, TooShortChainIsRefused) {
    Fixture f(makeGraph({{0, 1}, {1, 2}}), 0, {2});
    std::vector<GraphMapper<GraphNoResource>::Chain> chains(1);
    chains[0].edges = {0};
    test::expectThrow<std::logic_error>(
        [&] { f.pre.removeChains(chains, [](auto&, const auto&) {}); }, "Chain too short. size=1");
}

// ---------------------------------------------------------------------------
// Whole preprocessing

TEST(GraphPreprocessorNoResource, SecondPreprocessIsRefused) {
    // Nothing here can be dropped or contracted: the chain 1 -> 2 -> 3 is blocked by edge 3, 1 ->
    // 3. The second call must be refused even though the first had nothing to change.
    Fixture f(makeGraph({{0, 1}, {1, 2}, {2, 3}, {1, 3}}), 0, {3});
    f.pre.preprocess();
    test::expectThrow<std::domain_error>([&] { f.pre.preprocess(); },
                                         "preprocess() may run only once per graph model");
}

TEST(GraphPreprocessorNoResource, EveryTargetKeptAndTranslated) {
    // s=0 -> 1 -> t1=2 -> 3 -> t2=4, plus a dead end 5 -> 1. Without the
    // protection of t1, 1..3 would form one chain and t1 would vanish.
    Fixture f(makeGraph({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 1}}), 0, {2, 4});
    f.pre.preprocess();
    // Vertex 5 goes as a dead end, 1 and 3 go into chains, and the kept vertices 0, 2 and 4 become
    // 0, 1 and 2. The five old edges give way to two new ones, which end up as edges 0 and 1.
    ASSERT_EQ(f.graph.num_vertices(), 3u);
    EXPECT_EQ(f.sourceTargets.source, 0u);
    EXPECT_EQ(f.sourceTargets.targets, (std::vector<model::VertexId>{1, 2}));
    EXPECT_EQ(f.mapper.vertexInnerToOuterId(1), 2u);
    EXPECT_EQ(f.mapper.vertexInnerToOuterId(2), 4u);
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(0), (std::vector<model::EdgeId>{0, 1}));
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(1), (std::vector<model::EdgeId>{2, 3}));
}

// Outer edge sequences of paths of the compacted graph, with summed cost and
// reduced cost (which must equal those of the outer path).
struct MappedPath {
    std::vector<model::EdgeId> outer;
    double cost = 0;
    std::int64_t reducedCost = 0;
    // Sorting by the edge sequence puts a path at the same index in both lists, so they can be
    // compared entry by entry. Two different paths of the original graph cannot share an edge
    // sequence, so no ties arise there.
    bool operator<(const MappedPath& o) const { return outer < o.outer; }
};

template <class G>
std::vector<MappedPath> pathsOf(const G& graph, const GraphMapper<G>* mapper,
                                const model::GraphSourceTargets& ends) {
    std::vector<MappedPath> result;
    for (const auto& path : testing::simplePathsToTargets(graph, ends.source, ends.targets)) {
        MappedPath mapped;
        for (std::uint32_t id : path) {
            const auto& e = graph.edge(id);
            // Costs are taken from the edges of the graph at hand, not from the outer ones, so a
            // wrong sum on a contracted edge shows up in the comparison.
            mapped.cost += e.value.cost;
            mapped.reducedCost += e.value.reducedCost;
            if (mapper == nullptr) {
                mapped.outer.push_back(id);
            } else {
                // One inner edge can stand for several outer ones, listed in path order: an edge
                // that replaced chain {5, 6} appends 5, then 6.
                for (model::EdgeId o : mapper->edgeInnerToOuterId(id)) mapped.outer.push_back(o);
            }
        }
        result.push_back(std::move(mapped));
    }
    std::sort(result.begin(), result.end());
    return result;
}

void expectSamePaths(std::vector<MappedPath> before, std::vector<MappedPath> after) {
    // A failed ASSERT leaves just this helper, and the caller goes on. It must come first because
    // the loop indexes both lists by the length of before.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].outer, after[i].outer);
        // Contraction adds the doubles in another grouping, so the sums may differ in the last
        // digits; the integer reduced costs must match exactly.
        EXPECT_NEAR(before[i].cost, after[i].cost, 1e-9);
        EXPECT_EQ(before[i].reducedCost, after[i].reducedCost);
    }
}

TEST(GraphPreprocessorNoResource, SimplePathsCorrespondThroughTheMapper) {
    int withChains = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        testing::RandomGraphOptions options;
        // Seed 9 gives 7 + 0 = 7 vertices and 9 + 3 = 12 edges, with cycles allowed, targets 6 and
        // 4, and the Simple sense because 9 % 4 is 1.
        options.vertices = 7 + seed % 3;
        options.edges = 9 + seed % 6;
        options.acyclic = seed % 2 == 0;
        auto edges = testing::randomEdges(seed, options);
        std::uniform_int_distribution<std::int64_t> reduced(-5, 9);
        for (auto& e : edges) e.value.reducedCost = reduced(rng);
        const std::uint32_t n = options.vertices;
        std::vector<model::VertexId> targets{n - 1};
        if (seed % 3 == 0) targets.push_back(n - 3);
        const PathSense sense = seed % 4 < 2 ? PathSense::Simple : PathSense::NoneType;

        const GraphNoResource original(edges, 0, false, true);
        Fixture f(edges, 0, targets, sense);
        // preprocess() rewrites f.sourceTargets to inner ids, but the original graph needs the
        // ends as they were, so they are copied first.
        const model::GraphSourceTargets outerEnds = f.sourceTargets;
        f.pre.preprocess();
        // The template argument is spelled out because G cannot be deduced from nullptr.
        expectSamePaths(pathsOf<GraphNoResource>(original, nullptr, outerEnds),
                        pathsOf(f.graph, &f.mapper, f.sourceTargets));
        ASSERT_EQ(f.sourceTargets.targets.size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_EQ(f.mapper.vertexInnerToOuterId(f.sourceTargets.targets[i]), targets[i]);
        }
        // The map has entries when at least one chain was contracted, so this counts seeds, not
        // chains.
        withChains += f.mapper.edgeInnerToVertexOuterMap.empty() ? 0 : 1;
    }
    // The seeds must exercise contraction, not only dead ends.
    EXPECT_GT(withChains, 10);
}

// ---------------------------------------------------------------------------
// Cost granularity

struct GcdCase {
    const char* name;
    std::vector<double> costs;
    double expected;
};

class CostGranularity : public ::testing::TestWithParam<GcdCase> {};

TEST_P(CostGranularity, IsTheLargestStepDividingEveryCost) {
    const GcdCase& c = GetParam();
    std::vector<Arc> arcs;
    for (double cost : c.costs) arcs.push_back({0, 1, cost});
    // Source and target are both vertex 0, because in NoEdges no edge mentions vertex 1 and an end
    // outside the graph is refused at construction.
    Fixture f(makeGraph(arcs), 0, {0});
    EXPECT_NEAR(f.pre.calcGCD(), c.expected, 1e-12);
}

// Costs are measured in grid steps of 1e-4. For 0.3 and 0.5 that is 3000 and 5000, with greatest
// common divisor 1000, hence 0.1. MultiplesThenLower runs 6000, 12000, 3000, 9000, 4500: the
// divisor goes 6000, 6000, 3000, 3000, 1500, hence 0.15. Where no grid step fits or no cost
// decides, the expected answer is 1e-6.
INSTANTIATE_TEST_SUITE_P(
    Cases, CostGranularity,
    ::testing::Values(GcdCase{"Tenths", {0.3, 0.5}, 0.1}, GcdCase{"Integers", {2, 3}, 1},
                      GcdCase{"NoEdges", {}, 1e-6},
                      // A zero cost divides by everything; it does not decide.
                      GcdCase{"ZeroFirst", {0, 0.3, 0.5}, 0.1}, GcdCase{"AllZero", {0, 0}, 1e-6},
                      GcdCase{"NegativeFirst", {-0.4, 0.6}, 0.2},
                      // 300000.5 is 3000005000 grid steps: beyond 32 bits.
                      GcdCase{"BeyondThirtyTwoBits", {300000.5, 1}, 0.5},
                      // Off the grid: steps of 5e-5 would be needed, so no grid
                      // step is safe.
                      GcdCase{"OffGrid", {0.00015, 0.00025}, 1e-6},
                      GcdCase{"NotFinite", {1, std::nan("")}, 1e-6},
                      // Multiples of the step so far keep it; a later cost lowers it.
                      GcdCase{"MultiplesThenLower", {0.6, 1.2, 0.3, 0.9, 0.45}, 0.15},
                      // The step reaches one grid unit early; a later cost off the grid still
                      // rules the grid out.
                      GcdCase{"UnitStepThenOffGrid", {0.0003, 0.0002, 7, 0.00015}, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

// Random costs on a random step: the result is the greatest common divisor of the costs in grid
// units, found by trying every candidate step from the smallest cost down.
TEST(CostGranularity, MatchesTheLargestCommonStepFoundByTrial) {
    std::mt19937 rng(41);
    for (int round = 0; round < 60; ++round) {
        const std::int64_t step = 1 + static_cast<std::int64_t>(rng() % 12);
        std::vector<std::int64_t> units;
        std::vector<Arc> arcs;
        for (std::uint32_t k = 0, m = 1 + rng() % 8; k < m; ++k) {
            // The right answer can exceed step: with step 3 and factors 2 and 4 the units are 6
            // and 12, whose greatest common divisor is 6. That is why it is searched for below and
            // not taken from step.
            const std::int64_t u = step * static_cast<std::int64_t>(rng() % 30);
            units.push_back(u);
            arcs.push_back({0, 1, static_cast<double>(u) * 1e-4});
        }
        const std::int64_t largest = *std::max_element(units.begin(), units.end());
        std::int64_t expected = 0;
        // The first divisor found from above ends the search, so it is the largest. Zeros divide
        // evenly by any d and do not limit it. If the units are all 0, the loop does not run,
        // expected stays 0 and calcGCD() must return 1e-6.
        for (std::int64_t d = largest; d >= 1 && expected == 0; --d)
            if (std::all_of(units.begin(), units.end(), [d](std::int64_t u) { return u % d == 0; }))
                expected = d;
        Fixture f(makeGraph(arcs), 0, {0});
        EXPECT_NEAR(f.pre.calcGCD(), expected == 0 ? 1e-6 : static_cast<double>(expected) * 1e-4,
                    1e-12)
            << "round " << round;
    }
}

}  // namespace
}  // namespace tarvek
