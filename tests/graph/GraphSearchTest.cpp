/*
 * Exercises the shortest-path searches of GraphNoResource: astar, which prunes by cutoffs and
 * lower bounds, and lower_bounds_to_targets, which can supply those bounds. Small hand-built
 * graphs pin down argument checks, pruning at the threshold and rounding. Seeded random graphs
 * then compare results with separate oracles: Bellman-Ford, Dijkstra and the best simple path.
 * Graph and oracle read their weights through the same functor, so both work on identical integers
 * and results can be compared exactly.
 */
#include "graph/Graph.hpp"

#include "support/GraphOracles.hpp"

#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek::graph {
namespace {

using testing::EdgeInfo0;
using testing::kUnreached;

constexpr auto kRcWeight = [](const auto& e) { return e.value.reducedCost; };
constexpr auto kCostWeight = [](const auto& e) {
    // The cast drops the fraction toward zero on each edge separately, before any summing: 1.9
    // becomes 1 and -1.9 becomes -1.
    return static_cast<std::int64_t>(e.value.cost * 1000000);
};

// Fills in reducedCost but not cost, so a test that searches with kCostWeight has to set cost
// itself.
EdgeInfo0 edge(std::uint32_t u, std::uint32_t v, std::uint32_t id, std::int64_t weight) {
    EdgeInfo0 e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    e.value.reducedCost = weight;
    return e;
}

TEST(AStarArguments, ChecksComeBeforeAnyOutput) {
    GraphNoResource g(std::vector<EdgeInfo0>{edge(0, 1, 0, 1), edge(1, 2, 1, 1)}, 0, false, true);
    // The 7 is a marker: if a rejected call had resized or written dist, the comparison after the
    // failing calls would show it.
    std::vector<std::int64_t> dist{7};
    std::vector<std::uint32_t> pred{7};
    const std::vector<std::int64_t> bounds(3, 0);

    // Three targets against two cutoffs.
    test::expectThrow<std::invalid_argument>(
        [&] { g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {1, 2, 0}, {5, 5}, bounds); },
        "targets/cutoffs size mismatch");
    EXPECT_THROW(g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {1, 2, 0}, {5, 5}, bounds),
                 std::invalid_argument);
    // Targets and cutoffs now match in size, so the call gets as far as the bounds: two entries
    // for three vertices.
    test::expectThrow<std::invalid_argument>(
        [&] {
            g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {2}, {5},
                                  std::vector<std::int64_t>(2, 0));
        },
        "lowerBounds wrong size");
    EXPECT_EQ(dist, std::vector<std::int64_t>{7});

    // One entry more than needed is accepted.
    g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {2}, {5},
                          std::vector<std::int64_t>(4, 0));
    EXPECT_EQ(dist[2], 2);

    // The sizes passed below are all valid, which leaves the missing reverse graph as the only
    // reason to throw. The message is checked too because std::invalid_argument derives from
    // std::logic_error, so the type alone would also accept an argument error.
    g.drop_reverse_graph();
    EXPECT_THROW(g.astar<std::int64_t>(2, false, kRcWeight, dist, pred, {}, {}, bounds),
                 std::logic_error);
    test::expectThrow<std::logic_error>(
        [&] { g.astar<std::int64_t>(2, false, kRcWeight, dist, pred, {}, {}, bounds); },
        "Backward astar() requires a reverse graph");
}

TEST(AStar, NoTargetsSetsOnlyTheSource) {
    const GraphNoResource g(std::vector<EdgeInfo0>{edge(0, 1, 0, 1)}, 0, false, true);
    std::vector<std::int64_t> dist;
    // Already one entry per vertex, so the 9s surviving shows that pred is not reset, while the
    // empty dist is sized and filled.
    std::vector<std::uint32_t> pred{9, 9};
    g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {}, {}, {0, 0});
    EXPECT_EQ(dist, (std::vector<std::int64_t>{0, kUnreached}));
    EXPECT_EQ(pred, (std::vector<std::uint32_t>{9, 9}));
}

TEST(AStar, NegativeCutoffsStopAtTheSource) {
    // The edge would reach vertex 1 at -5, which is under the cutoff -1. The source's own key is 0
    // + 0 = 0, already above -1, so the search must end before using that edge.
    const GraphNoResource g(std::vector<EdgeInfo0>{edge(0, 1, 0, -5)}, 0, false, true);
    std::vector<std::int64_t> dist;
    std::vector<std::uint32_t> pred;
    g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {1}, {-1}, {0, 0});
    EXPECT_EQ(dist, (std::vector<std::int64_t>{0, kUnreached}));
}

TEST(AStar, KeyEqualToThresholdIsQueuedOneAboveIsNot) {
    // 0 -> 1 (weight 4), 0 -> 2 (weight 5); bounds 1 at both; cutoff 5.
    const GraphNoResource g(std::vector<EdgeInfo0>{edge(0, 1, 0, 4), edge(0, 2, 1, 5),
                                                   edge(1, 3, 2, 1), edge(2, 3, 3, 0)},
                            0, false, true);
    std::vector<std::int64_t> dist;
    std::vector<std::uint32_t> pred;
    // Vertex 1 has key 4 + 1 = 5 and gets in; vertex 2 has key 5 + 1 = 6 and does not. Both routes
    // to vertex 3 cost 5, so only the predecessor tells which was taken.
    g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {3}, {5}, {0, 1, 1, 0});
    EXPECT_EQ(dist[1], 4);
    EXPECT_EQ(dist[2], kUnreached);
    EXPECT_EQ(dist[3], 5);
    EXPECT_EQ(pred[3], 1u);
}

TEST(AStar, UnreachableBoundKeepsNeighbourOut) {
    const GraphNoResource g(std::vector<EdgeInfo0>{edge(0, 1, 0, 1), edge(0, 2, 1, 1)}, 0, false,
                            true);
    std::vector<std::int64_t> dist;
    std::vector<std::uint32_t> pred;
    // Vertex 1 costs just 1 against a cutoff of 100, so its bound alone keeps it out.
    g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {2}, {100}, {0, kUnreached, 0});
    EXPECT_EQ(dist[1], kUnreached);
    EXPECT_EQ(dist[2], 1);
}

TEST(AStar, SourceThatIsATargetIsSettledAndSearchGoesOn) {
    const GraphNoResource g(std::vector<EdgeInfo0>{edge(0, 1, 0, 3)}, 0, false, true);
    std::vector<std::int64_t> dist;
    std::vector<std::uint32_t> pred;
    // Settling target 0 at distance 0 must not end the search while target 1 is still open.
    g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, {0, 1}, {10, 10}, {0, 0});
    EXPECT_EQ(dist, (std::vector<std::int64_t>{0, 3}));
}

TEST(LowerBoundsToTargets, TruncatesScaledCostsTowardZero) {
    std::vector<EdgeInfo0> edges{edge(0, 1, 0, 0), edge(1, 2, 1, 0)};
    edges[0].value.cost = 0.0000019;
    edges[1].value.cost = -0.0000019;
    const GraphNoResource g(edges, 0, false, true);
    std::vector<std::int64_t> bounds;
    g.lower_bounds_to_targets<std::int64_t>({1}, true, kCostWeight, bounds);
    // Vertex 0 pays 1.9 cut to 1, and vertex 2 has no way to vertex 1.
    EXPECT_EQ(bounds, (std::vector<std::int64_t>{1, 0, kUnreached}));
    g.lower_bounds_to_targets<std::int64_t>({2}, true, kCostWeight, bounds);
    // Vertex 0 sums the truncated edges: 1 + (-1) = 0. Rounding down instead would give 1 + (-2) =
    // -1.
    EXPECT_EQ(bounds, (std::vector<std::int64_t>{0, -1, 0}));
    g.lower_bounds_to_targets<std::int64_t>({}, true, kCostWeight, bounds);
    EXPECT_EQ(bounds, (std::vector<std::int64_t>(3, kUnreached)));
}

struct RandomSearchCase {
    // Becomes the test name suffix, so it must be unique and use only characters GoogleTest
    // allows.
    std::string name;
    testing::RandomGraphOptions options;
};

class RandomSearch : public ::testing::TestWithParam<RandomSearchCase> {};

// Exact distances to the targets with and without reverse graph, both
// directions, against Bellman-Ford (negative costs only on acyclic graphs).
TEST_P(RandomSearch, LowerBoundsMatchBellmanFord) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const auto edges = testing::randomEdges(seed, GetParam().options);
        GraphNoResource g(edges, 0, false, true);
        const std::size_t n = g.num_vertices();
        const auto weighted = testing::weightedEdges(g, kCostWeight);
        std::mt19937_64 rng(seed);
        // The two targets may coincide, which also covers duplicates.
        std::vector<std::uint32_t> targets{static_cast<std::uint32_t>(n - 1),
                                           static_cast<std::uint32_t>(rng() % n)};
        for (bool forward : {true, false}) {
            std::vector<std::int64_t> bounds;
            g.lower_bounds_to_targets<std::int64_t>(targets, forward, kCostWeight, bounds);
            EXPECT_EQ(bounds, testing::bellmanFordToTargets(n, weighted, targets, forward));
        }
        std::vector<std::int64_t> withReverse, withoutReverse;
        g.lower_bounds_to_targets<std::int64_t>(targets, true, kCostWeight, withReverse);
        // Must come after the loop, whose backward pass runs with the reverse graph in place.
        // Forward bounds have to come out the same without it.
        g.drop_reverse_graph();
        g.lower_bounds_to_targets<std::int64_t>(targets, true, kCostWeight, withoutReverse);
        EXPECT_EQ(withReverse, withoutReverse);
    }
}

// A range reaching below zero needs the acyclic flag: a cycle of negative cost would leave no
// least distance to compare.
INSTANTIATE_TEST_SUITE_P(
    Graphs, RandomSearch,
    ::testing::Values(RandomSearchCase{"AcyclicNonNegative", {10, 30, true, 0, 10, 0.1}},
                      RandomSearchCase{"AcyclicNegative", {12, 40, true, -10, 10, 0.1}},
                      RandomSearchCase{"CyclicNonNegative", {12, 40, false, 0, 10, 0.1}},
                      RandomSearchCase{"SparseCyclic", {30, 45, false, 1, 20, 0.25}}),
    [](const auto& info) { return info.param.name; });

// With zero bounds and cutoffs that never prune, A* is Dijkstra.
TEST(AStarRandom, ZeroBoundsAndOpenCutoffsEqualDijkstra) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        auto edges = testing::randomEdges(seed, {20, 70, seed % 2 == 0, 0, 30, 1.0});
        for (auto& e : edges) e.value.reducedCost = static_cast<std::int64_t>(e.value.cost);
        const GraphNoResource g(edges, 0, false, true);
        const std::size_t n = g.num_vertices();
        const auto weighted = testing::weightedEdges(g, kRcWeight);
        // With every vertex a target, the search cannot finish early, so the whole dist array is
        // comparable with Dijkstra's.
        std::vector<std::uint32_t> targets(n);
        for (std::uint32_t v = 0; v < n; ++v) targets[v] = v;
        const std::vector<std::int64_t> cutoffs(n, kUnreached);
        const std::uint32_t source = static_cast<std::uint32_t>(seed % n);
        std::vector<std::int64_t> dist;
        std::vector<std::uint32_t> pred;
        g.astar<std::int64_t>(source, true, kRcWeight, dist, pred, targets, cutoffs,
                              std::vector<std::int64_t>(n, 0));
        EXPECT_EQ(dist, testing::dijkstraFrom(n, weighted, source));
        // Every predecessor lies on a shortest path.
        for (std::uint32_t v = 0; v < n; ++v) {
            if (v == source || dist[v] == kUnreached) continue;
            bool tight = false;
            // Parallel edges may join the same pair, so one matching edge is enough. Testing the
            // tail first means dist is indexed by pred[v] only once that equals a real vertex.
            for (const auto& e : weighted)
                tight = tight || (e.tail == pred[v] && e.head == v &&
                                  dist[pred[v]] + e.weight == dist[v]);
            EXPECT_TRUE(tight) << v;
        }
    }
}

// Exact bounds from the same weights keep A* exact for every target under
// its cutoff, also with negative weights on acyclic graphs.
TEST(AStarRandom, ExactBoundsFindEveryTargetUnderItsCutoff) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        auto edges = testing::randomEdges(seed, {14, 45, true, -8, 12, 1.0});
        for (auto& e : edges) e.value.reducedCost = static_cast<std::int64_t>(e.value.cost);
        const GraphNoResource g(edges, 0, false, true);
        const std::size_t n = g.num_vertices();
        const auto weighted = testing::weightedEdges(g, kRcWeight);
        std::mt19937_64 rng(seed);
        std::vector<std::uint32_t> targets;
        std::vector<std::int64_t> cutoffs;
        for (int i = 0; i < 3; ++i) {
            // Yields 1 to n - 1, so the source 0 is never drawn, though a target may repeat.
            targets.push_back(static_cast<std::uint32_t>(1 + rng() % (n - 1)));
            // Casting before subtracting keeps the arithmetic signed, giving cutoffs from -10 to
            // 10.
            cutoffs.push_back(static_cast<std::int64_t>(rng() % 21) - 10);
        }
        std::vector<std::int64_t> bounds;
        // Bounds must come from the same targets and weights as the search below, or they could
        // exceed the true remaining cost and prune a wanted path.
        g.lower_bounds_to_targets<std::int64_t>(targets, true, kRcWeight, bounds);
        std::vector<std::int64_t> dist;
        std::vector<std::uint32_t> pred;
        g.astar<std::int64_t>(0, true, kRcWeight, dist, pred, targets, cutoffs, bounds);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const auto best = testing::bestSimplePath(n, weighted, 0, targets[i]);
            // Targets with no path or above their cutoff are not checked, since pruning may leave
            // them unsettled. A cost equal to the cutoff still counts as found.
            if (best && *best <= cutoffs[i]) {
                EXPECT_EQ(dist[targets[i]], *best) << "target " << targets[i];
            }
        }
    }
}

}  // namespace
}  // namespace tarvek::graph
