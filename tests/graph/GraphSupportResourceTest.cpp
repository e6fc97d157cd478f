#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"
#include "support/ResourceGraphOracles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::WindowInstance;

// A resource graph of type G with its support; weights are set per edge id.
template <class G>
struct ResourceFixture {
    ResourceFixture(const WindowInstance& instance, model::VertexId source,
                    model::VertexId target)
        : graph(testing::buildWindowGraph<G>(instance)),
          sourceTargets{{target}, source},
          support(logger, settings, model, graph, sourceTargets, model::PathSense::NoneType,
                  false) {}

    void setWeight(std::uint32_t id, std::int64_t weight) {
        for (auto& vertex : graph.forward_graph)
            for (auto& e : vertex.edges)
                if (e.value.id == id) e.value.reducedCost = weight;
        for (auto& vertex : graph.reverse_graph)
            for (auto& e : vertex.edges)
                if (e.value.id == id) e.value.reducedCost = weight;
    }

    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    G graph;
    model::GraphSourceTargets sourceTargets;
    GraphSupport<G> support;
};

// Wide windows [0, 100] on n vertices, the given edges (tail, head,
// consumption); edge id = position.
WindowInstance wideInstance(std::uint32_t n, std::vector<WindowInstance::Edge> edges) {
    WindowInstance instance;
    instance.windows.assign(n, {0, 100});
    instance.edges = std::move(edges);
    instance.vertexKept.assign(n, true);
    instance.edgeKept.assign(instance.edges.size(), true);
    return instance;
}

template <class G>
class GraphSupportTyped : public ::testing::Test {};
using ResourceGraphs = ::testing::Types<graph::GraphVE, graph::GraphVEGV, graph::GraphGeneral>;
TYPED_TEST_SUITE(GraphSupportTyped, ResourceGraphs);

// Step sizes

TEST(GraphSupportStepSize, CycleEdgesOnlyDecideTheStep) {
    // 0 -> 1 (4), 1 <-> 2 (3 and 5), 2 -> 3 (1, never leads back), 3 self-loop (2),
    // 3 -> 4 (7). Vertex 0 has no in-edge, 4 no out-edge; 1 and 2 share the
    // cycle of steps 3 and 5; vertex 3's only cycle edge is its self-loop.
    const auto instance =
        wideInstance(5, {{0, 1, 4}, {1, 2, 3}, {2, 1, 5}, {2, 3, 1}, {3, 3, 2}, {3, 4, 7}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 4);
    f.support.prepareStepSize();
    const std::int32_t none = GraphSupport<graph::GraphVE>::kNoCycleStep;
    EXPECT_EQ(f.support.stepSizes_, (std::vector<std::int32_t>{none, 3, 3, 2, none}));
}

TEST(GraphSupportStepSize, VertexWithEdgesButNoCycleGetsTheLargeStep) {
    const auto instance = wideInstance(3, {{0, 1, 2}, {1, 2, 2}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 2);
    f.support.prepareStepSize();
    EXPECT_EQ(f.support.stepSizes_[1], 536870911);
}

TEST(GraphSupportStepSize, ZeroConsumptionCycleFailsNamingItsEdgeAndKeepsEarlierSteps) {
    // Vertex 0 is on no cycle; the cycle 1 -> 2 -> 1 has an edge (id 1)
    // consuming 0, so vertex 1 fails naming it and vertex 0's step stays
    // written. Edge 3, 0 -> 2, consumes 0 too but lies on no cycle.
    const auto instance = wideInstance(3, {{0, 1, 1}, {1, 2, 0}, {2, 1, 3}, {0, 2, 0}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 2);
    f.support.stepSizes_ = {7, 7, 7};
    test::expectThrow<std::domain_error>([&] { f.support.calculateStepSize(); },
                                         "Graph StepSize must be positive: edge 1 lies on a cycle "
                                         "and consumes less than one unit of the first resource");
    EXPECT_EQ(f.support.stepSizes_, (std::vector<std::int32_t>{536870911, 7, 7}));
}

struct RefusalMessageCase {
    const char* name;
    std::uint32_t n;
    std::vector<WindowInstance::Edge> edges;
    std::string message;
};

class StepSizeRefusalMessage : public ::testing::TestWithParam<RefusalMessageCase> {};

// The refusal names an edge on a cycle that consumes less than one unit, and a cycle only where
// the edges consuming less than one unit hold one: that cycle, from the edge named.
TEST_P(StepSizeRefusalMessage, NamesTheEdgeAndOnlyACycleThatConsumesNothing) {
    const RefusalMessageCase& c = GetParam();
    ResourceFixture<graph::GraphVE> f(wideInstance(c.n, c.edges), 0, c.n - 1);
    test::expectThrow<std::domain_error>([&] { f.support.prepareStepSize(); },
                                         "Graph StepSize must be positive: " + c.message);
}

const RefusalMessageCase kRefusalMessageCases[] = {
    // Every cycle consumes: 1 -> 2 -> 1 and 1 -> 2 -> 3 -> 1 both pass edge 2 -> 1 or 3 -> 1.
    {"ZeroEdgeOnlyOnConsumingCycles",
     5,
     {{0, 1, 1}, {1, 2, 0}, {2, 1, 1}, {2, 3, 0}, {3, 1, 2}, {3, 4, 1}},
     "edge 1 lies on a cycle and consumes less than one unit of the first resource"},
    // Vertex 1 fails first, on edge 1 -> 2 of the consuming cycle 1 -> 2 -> 1; the zero cycle
    // 2 -> 3 -> 4 -> 2 does not pass vertex 1 and is named from its first edge.
    {"ZeroCycleElsewhere",
     6,
     {{0, 1, 1}, {1, 2, 0}, {2, 1, 1}, {2, 3, 0}, {3, 4, 0}, {4, 2, 0}, {4, 5, 1}},
     "edge 3 lies on a cycle and consumes less than one unit of the first resource; edges 3, "
     "4, 5 form a cycle that consumes nothing of it"},
    {"ZeroSelfLoop",
     3,
     {{0, 1, 1}, {1, 1, 0}, {1, 2, 1}},
     "edge 1 lies on a cycle and consumes less than one unit of the first resource; edge 1 "
     "forms a cycle that consumes nothing of it"},
    {"NegativeCycle",
     4,
     {{0, 1, 1}, {1, 2, -2}, {2, 1, 0}, {2, 3, 1}},
     "edge 1 lies on a cycle and consumes less than one unit of the first resource; edges 1, 2 "
     "form a cycle that consumes -2 of it"},
};

INSTANTIATE_TEST_SUITE_P(Graphs, StepSizeRefusalMessage, ::testing::ValuesIn(kRefusalMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphSupportStepSize, PrepareResizesWithOnesThenComputes) {
    const auto instance = wideInstance(5, {{0, 1, 1}, {1, 0, 1}, {2, 3, 1}, {3, 4, 1}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 4);
    f.support.stepSizes_ = {9, 9, 9};
    f.support.prepareStepSize();
    EXPECT_EQ(f.support.stepSizes_,
              (std::vector<std::int32_t>{1, 1, 536870911, 536870911, 536870911}));
}

TYPED_TEST(GraphSupportTyped, StepSizesMatchPairwiseReachability) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const auto instance = testing::randomWindowInstance(seed, 7, 3 + seed % 12, 0.0);
        ResourceFixture<TypeParam> f(instance, 0, 6);
        const auto expected = testing::stepSizesBruteForce(instance);
        if (expected) {
            f.support.prepareStepSize();
            EXPECT_EQ(f.support.stepSizes_, *expected);
            continue;
        }
        // The error names an edge that closes a cycle and consumes less than 1, and any cycle
        // it names consumes less than 1 on every edge and starts with that edge.
        const std::string prefix = "Graph StepSize must be positive: edge ";
        try {
            f.support.prepareStepSize();
            ADD_FAILURE() << "expected the step-size error";
        } catch (const std::domain_error& e) {
            const std::string message = e.what();
            ASSERT_EQ(message.substr(0, prefix.size()), prefix);
            const std::size_t id = std::stoul(message.substr(prefix.size()));
            ASSERT_LT(id, instance.edges.size());
            const auto& edge = instance.edges[id];
            EXPECT_LT(edge.consumption, 1);
            std::vector<testing::WeightedEdge> edges;
            for (const auto& other : instance.edges)
                edges.push_back({other.tail, other.head, 0, 0});
            EXPECT_TRUE(testing::reachableFrom(7, edges, edge.head, true)[edge.tail]);
            const std::size_t listed = message.find("; edge");
            if (listed == std::string::npos) continue;
            std::vector<std::size_t> cycle;
            for (std::size_t at = message.find(' ', listed + 2);
                 at < message.size() && std::isdigit(static_cast<unsigned char>(message[at + 1]));
                 at = message.find(' ', at + 1))
                cycle.push_back(std::stoul(message.substr(at + 1)));
            ASSERT_FALSE(cycle.empty());
            EXPECT_EQ(cycle.front(), id);
            for (std::size_t k = 0; k < cycle.size(); ++k) {
                ASSERT_LT(cycle[k], instance.edges.size());
                const auto& here = instance.edges[cycle[k]];
                EXPECT_LT(here.consumption, 1);
                EXPECT_EQ(here.head, instance.edges[cycle[(k + 1) % cycle.size()]].tail);
            }
        }
    }
}

TYPED_TEST(GraphSupportTyped, ReachabilityTableRowsMatchSearches) {
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        const auto instance = testing::randomWindowInstance(seed, 6, 8, 0.0);
        ResourceFixture<TypeParam> f(instance, 0, 5);
        const auto edges = testing::weightedEdges(f.graph, [](const auto&) { return 0; });
        const auto forward = f.support.calculatePathsExists(Direction::Forward);
        const auto backward = f.support.calculatePathsExists(Direction::Backward);
        for (std::uint32_t v = 0; v < 6; ++v) {
            EXPECT_EQ(forward[v], testing::reachableFrom(6, edges, v, true)) << v;
            EXPECT_EQ(backward[v], testing::reachableFrom(6, edges, v, false)) << v;
        }
    }
}

// Vertex removal

TEST(GraphSupportUpdateWeights, KeepsEntriesOfSurvivingVerticesInOrder) {
    const auto instance = wideInstance(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 4);
    auto& s = f.support;
    s.forwardReach_ = {10, 11, 12, 13, 14};
    s.backwardReach_ = {20, 21, 22, 23, 24};
    s.backwardVertexBound_ = {30, 31, 32, 33, 34};
    s.forwardVertexBound_ = {40, 41, 42, 43, 44};
    s.forwardCostExtra_ = {50, 51, 52, 53, 54};
    s.backwardReachExtra_ = {60, 61, 62, 63, 64};
    s.stepSizes_ = {1, 2, 3, 4, 5};
    s.completionBoundForward_ = {0, 1, 2, 3, 4};

    graph::GraphFilter filter;
    filter.resize_vertices(5);
    filter.resize_edges(4);
    s.updateWeights(filter);
    EXPECT_EQ(s.forwardReach_, (std::vector<std::int32_t>{10, 11, 12, 13, 14}));

    filter.is_existing_vertices()[1] = false;
    filter.is_existing_vertices()[3] = false;
    s.updateWeights(filter);
    EXPECT_EQ(s.forwardReach_, (std::vector<std::int32_t>{10, 12, 14}));
    EXPECT_EQ(s.backwardReach_, (std::vector<std::int32_t>{20, 22, 24}));
    EXPECT_EQ(s.backwardVertexBound_, (std::vector<std::int64_t>{30, 32, 34}));
    EXPECT_EQ(s.forwardVertexBound_, (std::vector<std::int64_t>{40, 42, 44}));
    EXPECT_EQ(s.forwardCostExtra_, (std::vector<std::int64_t>{50, 52, 54}));
    EXPECT_EQ(s.backwardReachExtra_, (std::vector<std::int32_t>{60, 62, 64}));
    EXPECT_TRUE(s.backwardCostExtra_.empty());
    EXPECT_TRUE(s.forwardReachExtra_.empty());
    // Recomputed by the engines, so left alone.
    EXPECT_EQ(s.stepSizes_.size(), 5u);
    EXPECT_EQ(s.completionBoundForward_.size(), 5u);
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

using testing::WindowInstance;

// Completion bounds

// Least reduced cost of a window-feasible walk between the start and every
// vertex, by dynamic programming over (vertex, resource) states in resource
// order (every edge consumes at least 1, so each step moves the resource
// strictly). Forward: walks from `start` at its lower bound, waiting allowed.
// Backward: walks to `start`, latest departures, start at its upper bound.
std::vector<std::int64_t> walkBoundsBruteForce(const WindowInstance& instance,
                                               const std::vector<std::int64_t>& weights,
                                               std::uint32_t start, bool forward,
                                               std::uint32_t end) {
    constexpr std::int64_t kNone = GraphSupportInterface::maxCost;
    const std::size_t n = instance.windows.size();
    std::int32_t top = 0;
    for (const auto& w : instance.windows) top = std::max(top, w[1]);
    // Only states from which the walk can still go on to `end` count: completes[v][t] when a
    // walk in the other sense leads from (v, t) to `end` (forward: arrive there in its window
    // leaving v at t; backward: come from it and be at v by t).
    std::vector<std::vector<char>> completes(n, std::vector<char>(top + 1, 0));
    for (std::int32_t t = instance.windows[end][0]; t <= instance.windows[end][1]; ++t)
        completes[end][t] = 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& e : instance.edges) {
            const std::uint32_t from = forward ? e.tail : e.head;
            const std::uint32_t to = forward ? e.head : e.tail;
            const auto& fromWindow = instance.windows[from];
            const auto& toWindow = instance.windows[to];
            for (std::int32_t t = fromWindow[0]; t <= fromWindow[1]; ++t) {
                if (completes[from][t]) continue;
                const std::int32_t next = forward ? std::max(t + e.consumption, toWindow[0])
                                                  : std::min(t - e.consumption, toWindow[1]);
                if (next < toWindow[0] || next > toWindow[1] || !completes[to][next]) continue;
                completes[from][t] = 1;
                changed = true;
            }
        }
    }
    std::vector<std::vector<std::int64_t>> best(n, std::vector<std::int64_t>(top + 1, kNone));
    best[start][forward ? instance.windows[start][0] : instance.windows[start][1]] = 0;
    for (std::int32_t step = 0; step <= top; ++step) {
        const std::int32_t t = forward ? step : top - step;
        for (std::uint32_t id = 0; id < instance.edges.size(); ++id) {
            const auto& e = instance.edges[id];
            const std::uint32_t from = forward ? e.tail : e.head;
            const std::uint32_t to = forward ? e.head : e.tail;
            if (best[from][t] == kNone) continue;
            const auto& window = instance.windows[to];
            const std::int32_t next = forward ? std::max(t + e.consumption, window[0])
                                              : std::min(t - e.consumption, window[1]);
            if (next < window[0] || next > window[1]) continue;
            best[to][next] = std::min(best[to][next], best[from][t] + weights[id]);
        }
    }
    std::vector<std::int64_t> result(n, kNone);
    for (std::uint32_t v = 0; v < n; ++v)
        for (std::int32_t t = 0; t <= top; ++t)
            if (completes[v][t]) result[v] = std::min(result[v], best[v][t]);
    return result;
}

TEST(CompletionBound, ReturnOverTheArrivalEdgeStillCounts) {
    // s=0, a=1, w=2, b=3; every edge consumes 1, windows [0, 100].
    // s->a 0, a->w 0, s->b 5, b->w 0, w->a -100. The simple path s->b->w->a
    // costs 5 + 0 - 100 = -95, so a's bound must be at most -95; the label
    // (5, 2) at w must not be lost to (0, 2) which came from a.
    const auto instance =
        wideInstance(4, {{0, 1, 1}, {1, 2, 1}, {0, 3, 1}, {3, 2, 1}, {2, 1, 1}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 2);
    for (auto [id, weight] : {std::pair{0u, 0}, {1u, 0}, {2u, 5}, {3u, 0}, {4u, -100}})
        f.setWeight(id, weight);
    f.support.computeCompletionBound(Direction::Forward);
    EXPECT_LE(f.support.completionBoundForward_[1], -95);
    EXPECT_EQ(f.support.completionBoundForward_[3], 5);
}

TEST(CompletionBound, WindowsAndParallelEdges) {
    // Target 1. 0 -> 1 twice (weights 5 and 3, consumption 2); 1 -> 2 consumption 4
    // arrives at 6 > upper bound 5 of vertex 2: unreachable. 0 -> 3 arrives at
    // 1 before 3's window [4, 9] opens and waits: 3 -> 1 then arrives at 6 >
    // 1's upper bound 5, so 1 keeps the bound 3, and 3 lies on no walk to the
    // target: no bound there.
    WindowInstance instance = wideInstance(4, {{0, 1, 2}, {0, 1, 2}, {1, 2, 4}, {0, 3, 1}, {3, 1, 2}});
    instance.windows = {{0, 10}, {0, 5}, {0, 5}, {4, 9}};
    ResourceFixture<graph::GraphVE> f(instance, 0, 1);
    for (auto [id, weight] : {std::pair{0u, 5}, {1u, 3}, {2u, 1}, {3u, 1}, {4u, -50}})
        f.setWeight(id, weight);
    f.support.computeCompletionBound(Direction::Forward);
    constexpr std::int64_t kNone = GraphSupportInterface::maxCost;
    EXPECT_EQ(f.support.completionBoundForward_, (std::vector<std::int64_t>{0, 3, kNone, kNone}));
    // The search's work: the start label and both labels at 1 (the cheaper one of the same time
    // replaces the first); 2 and 3 lie on no walk to the target and get none.
    EXPECT_EQ(f.support.completionBoundLabels(), 3U);
}

TEST(CompletionBound, ZeroConsumptionCycleEndsWithBoundsThatNeverPrune) {
    // 1 -> 2 -> 1 consumes nothing and weighs -5 per round: walks are
    // unbounded below, so no finite bound is valid.
    const auto instance = wideInstance(4, {{0, 1, 1}, {1, 2, 0}, {2, 1, 0}, {2, 3, 1}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 3);
    f.setWeight(1, -3);
    f.setWeight(2, -2);
    f.support.computeCompletionBound(Direction::Forward);
    f.support.computeCompletionBound(Direction::Backward);
    const std::vector<std::int64_t> never(4, GraphSupportInterface::minCost);
    EXPECT_EQ(f.support.completionBoundForward_, never);
    EXPECT_EQ(f.support.completionBoundBackward_, never);
    // Nothing was searched, whatever an earlier search made.
    EXPECT_EQ(f.support.completionBoundLabels(), 0U);
}

// Small graphs, and denser ones whose vertices collect many incomparable
// (cost, time) labels, so that the per-vertex fronts grow and shrink.
TYPED_TEST(GraphSupportTyped, CompletionBoundsAreLeastWalkCostsAndBoundEveryPath) {
    std::size_t pathsChecked = 0;
    for (std::uint64_t seed = 1; seed <= 90; ++seed) {
        SCOPED_TRACE(seed);
        const bool dense = seed > 60;
        const std::uint32_t n = dense ? 9 : 7;
        const std::uint32_t last = n - 1;
        WindowInstance instance = testing::randomWindowInstance(
            seed, n, dense ? 24 + seed % 8 : 6 + seed % 10, 0.0);
        for (auto& e : instance.edges) e.consumption = std::max(e.consumption, 1);
        instance.windows[0] = {0, 10};
        instance.windows[last] = {10, 40};
        if (dense)
            for (std::uint32_t v = 1; v < last; ++v) instance.windows[v] = {0, 40};
        ResourceFixture<TypeParam> f(instance, 0, last);
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<std::int64_t> weight(-20, 20);
        std::vector<std::int64_t> weights;
        for (std::uint32_t id = 0; id < instance.edges.size(); ++id) {
            weights.push_back(weight(rng));
            f.setWeight(id, weights.back());
        }
        f.support.computeCompletionBound(Direction::Forward);
        f.support.computeCompletionBound(Direction::Backward);
        const auto& forward = f.support.completionBoundForward_;
        const auto& backward = f.support.completionBoundBackward_;
        EXPECT_EQ(forward, walkBoundsBruteForce(instance, weights, 0, true, last));
        EXPECT_EQ(backward, walkBoundsBruteForce(instance, weights, last, false, 0));

        // Every feasible source-target path: its part before a vertex costs at
        // least the forward bound there, its part after at least the backward
        // bound.
        for (const auto& path : testing::feasiblePaths(instance, 0, last)) {
            ++pathsChecked;
            std::int64_t total = 0;
            for (std::uint32_t id : path.edges) total += weights[id];
            std::int64_t prefix = 0;
            for (std::size_t i = 0; i < path.vertices.size(); ++i) {
                if (i > 0) prefix += weights[path.edges[i - 1]];
                EXPECT_GE(prefix, forward[path.vertices[i]]);
                EXPECT_GE(total - prefix, backward[path.vertices[i]]);
            }
        }
    }
    EXPECT_GT(pathsChecked, 20u);
}

// Arc elimination and heuristic filter on resource graphs

TYPED_TEST(GraphSupportTyped, ArcEliminationRemovesOnlyEdgesWithoutACheapPath) {
    std::int64_t removedTotal = 0;
    std::int64_t keptOnWalks = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const WindowInstance instance = testing::randomWindowInstance(seed, 6, 6 + seed % 10, 0.0);
        ResourceFixture<TypeParam> f(instance, 0, 5);
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<std::int64_t> weight(0, 20);
        std::vector<testing::WeightedEdge> edges;
        for (std::uint32_t id = 0; id < instance.edges.size(); ++id) {
            const std::int64_t w = weight(rng);
            f.setWeight(id, w);
            edges.push_back({instance.edges[id].tail, instance.edges[id].head, w, id});
        }
        const double dual = static_cast<double>(seed % 7);
        f.support.setTargetDuals({dual * 1e-6});
        const std::int64_t gap = 1 + static_cast<std::int64_t>(seed % 13);
        graph::GraphFilter filter;
        filter.resize_vertices(6);
        filter.resize_edges(instance.edges.size());
        const std::int64_t removed = f.support.computeArcEliminationFilter(-gap, filter);

        // Oracle: least reduced cost of a walk through each edge (walks are
        // what the engines may price), by textbook Dijkstra both ways.
        const auto fromSource = testing::dijkstraFrom(6, edges, 0);
        std::vector<testing::WeightedEdge> reversed;
        for (const auto& e : edges) reversed.push_back({e.head, e.tail, e.weight, e.id});
        const auto toTarget = testing::dijkstraFrom(6, reversed, 5);
        std::int64_t expectedRemoved = 0;
        for (const auto& e : edges) {
            const bool onWalk =
                fromSource[e.tail] != testing::kUnreached && toTarget[e.head] != testing::kUnreached;
            const bool expensive =
                onWalk && fromSource[e.tail] + e.weight + toTarget[e.head] - dual > gap;
            expectedRemoved += expensive;
            keptOnWalks += onWalk && !expensive;
            EXPECT_EQ(filter.is_existing_edge(e.id), !expensive) << "edge " << e.id;
        }
        EXPECT_EQ(removed, expectedRemoved);
        removedTotal += removed;

        // Enumeration: every simple source-target path within the gap keeps
        // all its edges (resources play no part, hence the wide windows).
        WindowInstance wide = instance;
        for (auto& w : wide.windows) w = {0, 1000};
        for (const auto& path : testing::feasiblePaths(wide, 0, 5)) {
            std::int64_t cost = 0;
            for (std::uint32_t id : path.edges) cost += edges[id].weight;
            if (cost - dual > gap) continue;
            for (std::uint32_t id : path.edges) EXPECT_TRUE(filter.is_existing_edge(id)) << id;
        }
    }
    // Both outcomes occur, so the comparison is not vacuous.
    EXPECT_GT(removedTotal, 10);
    EXPECT_GT(keptOnWalks, 10);
}

struct ArcCase {
    const char* name;
    std::int64_t threshold;
    std::vector<bool> kept;
};

class ArcEliminationCases : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcEliminationCases, KeepsPathsWithinTheGap) {
    // s=0 -> 1 -> t=3 weighs 4 + 6 = 10, s -> 2 -> t weighs 5 + 6 = 11; the
    // target dual is 0.000001 (scaled 1): reduced costs 9 and 10.
    const auto instance = wideInstance(4, {{0, 1, 1}, {1, 3, 1}, {0, 2, 1}, {2, 3, 1}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 3);
    for (auto [id, weight] : {std::pair{0u, 4}, {1u, 6}, {2u, 5}, {3u, 6}}) f.setWeight(id, weight);
    f.support.setTargetDuals({1e-6});
    graph::GraphFilter filter;
    filter.resize_vertices(4);
    filter.resize_edges(4);
    f.support.computeArcEliminationFilter(GetParam().threshold, filter);
    EXPECT_EQ(filter.is_existing_edges(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    GraphSupport, ArcEliminationCases,
    ::testing::Values(
        // A path whose reduced cost equals the gap stays.
        ArcCase{"GapTenKeepsBoth", -10, {true, true, true, true}},
        ArcCase{"GapNineDropsTheDearerPath", -9, {true, true, false, false}},
        ArcCase{"GapEightDropsBoth", -8, {false, false, false, false}},
        // 0 is what the master sends without an upper bound: nothing is known.
        ArcCase{"NoUpperBoundRemovesNothing", 0, {true, true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FilterCase {
    const char* name;
    std::uint32_t k;
    bool restricted;
    std::vector<bool> kept;
};

class HeuristicFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HeuristicFilterCases, KeepsTheCheapestWhileDegreesAllow) {
    // s=0, t=7, heads 2..6. Vertex 1 -> heads: ids 1..5, weights 9, 7, 5, 3, 1.
    // s -> heads: ids 6..10 (50); vertex 8 -> heads: ids 11..15 (0); heads
    // -> t: ids 16..20 (80); s -> 1: id 0 (100); s -> 8: id 21 (0).
    // Out-degrees: s 7, vertices 1 and 8 five; in-degree of each head 3.
    std::vector<WindowInstance::Edge> edges{{0, 1, 1}};
    for (std::uint32_t h = 2; h <= 6; ++h) edges.push_back({1, h, 1});
    for (std::uint32_t h = 2; h <= 6; ++h) edges.push_back({0, h, 1});
    for (std::uint32_t h = 2; h <= 6; ++h) edges.push_back({8, h, 1});
    for (std::uint32_t h = 2; h <= 6; ++h) edges.push_back({h, 7, 1});
    edges.push_back({0, 8, 1});
    ResourceFixture<graph::GraphVE> f(wideInstance(9, edges), 0, 7);
    f.setWeight(0, 100);
    const std::int64_t dear[] = {9, 7, 5, 3, 1};
    for (std::uint32_t i = 0; i < 5; ++i) {
        f.setWeight(1 + i, dear[i]);
        f.setWeight(6 + i, 50);
        f.setWeight(16 + i, 80);
    }
    graph::GraphFilter filter;
    filter.resize_vertices(9);
    filter.resize_edges(edges.size());
    EXPECT_EQ(f.support.setFilter(GetParam().k, filter), GetParam().restricted);
    std::vector<bool> expected(edges.size(), true);
    for (std::size_t i = 0; i < GetParam().kept.size(); ++i) expected[i] = GetParam().kept[i];
    EXPECT_EQ(filter.is_existing_edges(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    GraphSupport, HeuristicFilterCases,
    ::testing::Values(
        // k = 2, candidates ids 1..5 and 11..15 (edges at s and t never are),
        // dearest first: 9, 7, 5 go (vertex 1 down to 2, heads 2..4 down to
        // 2); 3 and 1 stay. Of the weight-0 edges from 8 only those into heads
        // 5 and 6 (still 3 in-edges) go, leaving vertex 8 with 3.
        FilterCase{"LevelTwo", 2, true,
                   {true, false, false, false, true, true, true, true, true, true, true,
                    true, true, true, false, false}},
        // k = 3: no head has more than 3 in-edges, so nothing is a candidate.
        FilterCase{"LevelThreeNoCandidates", 3, false, {}},
        FilterCase{"LevelZeroIsOff", 0, false, {}},
        FilterCase{"AllOnesIsOff", 4294967295u, false, {}},
        FilterCase{"LevelAtEdgeCount", 22, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
