/*
 * Checks the order that topological_sort() gives and the vertices that dijkstraPathExists()
 * reaches, on small hand-traced graphs and on seeded random ones. The random tests build a graph,
 * run the method on it and compare the result with a separate computation by the graph oracles.
 * The sort must give the same list with or without a reverse graph, while a backward search cannot
 * run without one.
 */
#include "graph/Graph.hpp"

#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tarvek::graph {
namespace {

using Edge0 = tarvek::graph::edge_info<instance::EdgeData0>;

Edge0 edge0(std::uint32_t u, std::uint32_t v, std::uint32_t id) {
    Edge0 e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    return e;
}

// Sources go on the stack in increasing order and the last pushed leaves
// first: 0 is taken, pushes 1 then 2; 2 leaves before 1; 3 comes last.
TEST(TopologicalSort, DiamondFollowsTheStackOrderAndKeepsEarlierContents) {
    const std::vector<Edge0> edges{edge0(0, 1, 0), edge0(0, 2, 1), edge0(1, 3, 2),
                                   edge0(2, 3, 3)};
    for (bool reverse : {true, false}) {
        SCOPED_TRACE(reverse);
        const GraphNoResource g(edges, 0, false, reverse);
        // 9 and 8 are not vertices of this graph; they stand for earlier contents, which the sort
        // must leave in front of what it appends.
        std::vector<std::uint32_t> order{9, 8};
        g.topological_sort(order);
        EXPECT_EQ(order, (std::vector<std::uint32_t>{9, 8, 0, 2, 1, 3}));
    }
}

// Random graphs, acyclic and not, with and without reverse graph: each vertex
// that no cycle reaches is listed once, no other vertex is listed, and every
// edge between listed vertices goes forward in the list.
TEST(TopologicalSort, ListsExactlyTheVerticesNoCycleReachesInEdgeOrder) {
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE(seed);
        testing::RandomGraphOptions options;
        // Sizes vary with the seed: seed 9 gives 3 + 1 = 4 vertices, 4 + 9 = 13 edges and, as 9 %
        // 3 is 0, a graph that may have cycles.
        options.vertices = 3 + static_cast<std::uint32_t>(seed % 8);
        options.edges = options.vertices + static_cast<std::uint32_t>(seed % 11);
        options.acyclic = seed % 3 != 0;
        const auto edges = testing::randomEdges(seed, options);
        const GraphNoResource withReverse(edges, 0, false, true);
        const GraphNoResource withoutReverse(edges, 0, false, false);
        const std::size_t n = withReverse.num_vertices();
        const auto weighted = testing::weightedEdges(withReverse, [](const auto&) { return 0; });
        const auto expected = testing::notBehindACycle(n, weighted);

        std::vector<std::uint32_t> order;
        withReverse.topological_sort(order);
        std::vector<std::uint32_t> second;
        withoutReverse.topological_sort(second);
        EXPECT_EQ(order, second);

        // -1 marks a vertex not yet listed, so one array serves the duplicate check, the
        // membership check and the edge order check.
        std::vector<std::int64_t> position(n, -1);
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Stops here on a bad id, since the next lines index position with it.
            ASSERT_LT(order[i], n);
            EXPECT_EQ(position[order[i]], -1) << "listed twice: " << order[i];
            position[order[i]] = static_cast<std::int64_t>(i);
        }
        for (std::uint32_t v = 0; v < n; ++v) EXPECT_EQ(position[v] >= 0, expected[v]) << v;
        for (const auto& e : weighted) {
            if (position[e.tail] < 0 || position[e.head] < 0) continue;
            EXPECT_LT(position[e.tail], position[e.head]) << e.tail << "->" << e.head;
        }
    }
}

// Forward and backward reachability bits against breadth-first search, on
// graphs with cycles; windows, consumptions and filters play no part.
TEST(PathExists, MatchesBreadthFirstSearch) {
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE(seed);
        const std::uint32_t n = 2 + static_cast<std::uint32_t>(seed % 9);
        const auto instance = testing::randomWindowInstance(seed, n, n + seed % 7, 0.0);
        const GraphVEGV g = testing::buildWindowGraph<GraphVEGV>(instance);
        std::vector<testing::WeightedEdge> edges;
        // The oracle gets its edges from the instance, not from the built graph, so a mistake in
        // building the graph shows up too.
        for (std::uint32_t id = 0; id < instance.edges.size(); ++id)
            edges.push_back({instance.edges[id].tail, instance.edges[id].head, 0, id});
        const std::uint32_t start = static_cast<std::uint32_t>(seed % n);
        for (bool forward : {true, false}) {
            SCOPED_TRACE(forward);
            // Starting with set bits makes the search show that it clears the vertices it cannot
            // reach.
            std::vector<bool> bits(n, true);
            g.dijkstraPathExists(start, forward, bits);
            EXPECT_EQ(bits, testing::reachableFrom(n, edges, start, forward));
        }
    }
}

TEST(PathExists, BackwardWithoutReverseGraphThrowsBeforeWriting) {
    const testing::WindowInstance instance{{{0, 5}, {0, 5}}, {{0, 1, 1}}, {true, true}, {true}};
    GraphGeneral g = testing::buildWindowGraph<GraphGeneral>(instance);
    g.drop_reverse_graph();
    std::vector<bool> bits(2, true);
    test::expectThrow<std::logic_error>([&] { g.dijkstraPathExists(1, false, bits); },
                                        "Backward dijkstraPathExists() requires a reverse graph");
    EXPECT_EQ(bits, (std::vector<bool>{true, true}));
    // The forward search needs no reverse graph. Vertex 1 has no out-edge, so it reaches itself
    // alone, and the stale bit of vertex 0 is cleared.
    g.dijkstraPathExists(1, true, bits);
    EXPECT_EQ(bits, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace tarvek::graph
