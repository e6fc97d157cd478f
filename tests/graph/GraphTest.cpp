/*
 * Tests of the graph container's contract, run on small hand-written graphs and finally on random
 * ones. A test builds a graph from an edge list, in some cases with a vertex list too, then reads
 * it back through the forward lists, the in-going lists and the lookup by edge id, which must
 * agree with each other. The failure tests pin both the exception type and its message, since
 * callers can tell a bad edge id from a bad edge end by the type. Tests that change a graph also
 * check that the edge count and the id lookup still hold afterwards. Graphs are built locally in
 * each test, so no state passes between tests.
 */
#include "graph/Graph.hpp"

#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek::graph {
namespace {

using Edge0 = tarvek::graph::edge_info<instance::EdgeData0>;

// The id is passed by hand rather than counted, so that a test can shuffle, repeat or overshoot
// ids on purpose.
Edge0 edge0(std::uint32_t u, std::uint32_t v, std::uint32_t id, double cost = 0.0) {
    Edge0 e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    e.value.cost = cost;
    return e;
}

instance::EdgeData0 data0(std::uint32_t id, double cost = 0.0) {
    instance::EdgeData0 d;
    d.id = id;
    d.cost = cost;
    return d;
}

std::string printed(const GraphInterface& g) {
    std::ostringstream os;
    g.print(os);
    return os.str();
}

TEST(GraphContainer, PrintWritesOutAdjacencyInInsertionOrder) {
    // Vertex 2 has no outgoing edge but still gets a line, "2 -> {}", because it exists as the
    // target of edges 1 and 2.
    const std::vector<Edge0> edges{edge0(0, 1, 0), edge0(0, 2, 1), edge0(1, 2, 2)};
    const GraphNoResource g(edges, 0, false, true);
    EXPECT_EQ(printed(g), "Graph: \n0 -> {1, 2, }\n1 -> {2, }\n2 -> {}\n");
}

TEST(GraphContainer, EmptyEdgeListGivesOneVertex) {
    // With no edges the graph is sized as if the largest end id were 0, giving one vertex, not
    // zero. The second argument, 3, comes back as graph_id.
    const GraphNoResource g(std::vector<Edge0>{}, 3, false, true);
    EXPECT_EQ(g.num_vertices(), 1u);
    EXPECT_EQ(g.num_edges(), 0u);
    EXPECT_EQ(g.getTotalEdgeCost(), 0.0);
    EXPECT_EQ(printed(g), "Graph: \n0 -> {}\n");
    EXPECT_EQ(g.graph_id, 3u);
}

TEST(GraphContainer, VertexCountFollowsLargestEndId) {
    // The largest end id is 9, so slots 0 to 9 exist. Vertices that no edge names, such as 5, have
    // empty lists.
    const GraphNoResource g(std::vector<Edge0>{edge0(2, 9, 0)}, 0, false, true);
    EXPECT_EQ(g.num_vertices(), 10u);
    EXPECT_TRUE(g.forward_graph[5].edges.empty());
    EXPECT_EQ(g.getFromVertex(0), 2u);
    EXPECT_EQ(g.getToVertex(0), 9u);
}

TEST(GraphContainer, ReverseRecordsExchangeEndsAndKeepInputOrder) {
    // Edges 0 and 1 both end in vertex 5, so in_going(5) holds them in list order as 5 -> 2 and 5
    // -> 3: source_id is the vertex whose list is read, target_id the vertex the edge comes from.
    // The forward records keep the ends as given.
    const std::vector<Edge0> edges{edge0(2, 5, 0, 1.5), edge0(3, 5, 1), edge0(2, 4, 2)};
    const GraphNoResource g(edges, 0, false, true);
    const auto in = g.in_going(5);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].source_id, 5u);
    EXPECT_EQ(in[0].target_id, 2u);
    EXPECT_EQ(in[0].value.cost, 1.5);
    EXPECT_EQ(in[1].target_id, 3u);
    EXPECT_EQ(g.forward_graph[2].edges[0].source_id, 2u);
    EXPECT_EQ(g.forward_graph[2].edges[0].target_id, 5u);
    EXPECT_EQ(g.forward_graph[2].edges[1].target_id, 4u);
}

TEST(GraphContainer, EdgeIdsIndexTheirForwardRecords) {
    // Ids deliberately not in list order.
    const std::vector<Edge0> edges{edge0(1, 2, 2, 3.0), edge0(0, 1, 0, 1.0), edge0(0, 2, 1, 2.0)};
    const GraphNoResource g(edges, 0, false, false);
    for (std::uint32_t id = 0; id < 3; ++id) EXPECT_EQ(g.edges_by_id[id]->value.id, id);
    // Id 2 belongs to the first list entry, 1 -> 2. A lookup by list position would reach 0 -> 2
    // and return 0 instead.
    EXPECT_EQ(g.getFromVertex(2), 1u);
    EXPECT_EQ(g.getTotalEdgeCost(), 6.0);
}

// The name becomes part of the generated test name, so GoogleTest requires it to hold only
// letters, digits and underscores.
struct BadEdgeListCase {
    std::string name;
    std::vector<Edge0> edges;
    std::string message;
};

class GraphContainerBadEdgeList : public ::testing::TestWithParam<BadEdgeListCase> {};

TEST_P(GraphContainerBadEdgeList, Throws) {
    const auto& c = GetParam();
    // The graph is built twice per case: here for the exception type, then through expectThrow
    // with the expected message.
    EXPECT_THROW(GraphNoResource(c.edges, 0, false, true), std::invalid_argument);
    test::expectThrow<std::invalid_argument>(
        [&] { GraphNoResource g(c.edges, 0, false, true); }, c.message);
}

// Two edges allow exactly the ids 0 and 1. Id 7 falls outside that range; a second 0 lies inside
// it but is already taken, which needs a check of its own.
INSTANTIATE_TEST_SUITE_P(
    Ids, GraphContainerBadEdgeList,
    ::testing::Values(
        BadEdgeListCase{"IdBeyondCount", {edge0(0, 1, 0), edge0(1, 2, 7)},
                        "edge id out of range in load_edges"},
        BadEdgeListCase{"DuplicateId", {edge0(0, 1, 0), edge0(1, 2, 0)},
                        "duplicate edge id in load_edges"}),
    [](const auto& info) { return info.param.name; });

TEST(GraphContainer, UnknownEdgeIdThrowsOutOfRange) {
    const GraphNoResource g(std::vector<Edge0>{edge0(0, 1, 0)}, 0, false, true);
    // With one edge, id 1 is the first invalid one, so this probes the exact boundary.
    EXPECT_THROW(g.getFromVertex(1), std::out_of_range);
    test::expectThrow<std::out_of_range>([&] { g.getToVertex(5); }, "edge id out of range");
}

TEST(GraphContainer, AddEdgeKeepsEveryIdResolvableWhenTheListGrows) {
    std::vector<Edge0> edges{edge0(0, 1, 0), edge0(1, 2, 1)};
    GraphNoResource g(edges, 0, false, true);
    // Even ids go to vertex 1 and odd ids to vertex 2, all from vertex 0, whose list grows from 1
    // to 39 records. Growth can move records to new storage, so entries of edges_by_id made
    // earlier have to follow them; the loop below dereferences each one.
    for (std::uint32_t id = 2; id < 40; ++id) g.add_edge(0, 1 + id % 2, data0(id, 1.0));
    EXPECT_EQ(g.num_edges(), 40u);
    for (std::uint32_t id = 0; id < 40; ++id) {
        EXPECT_EQ(g.edges_by_id[id]->value.id, id);
        // Edge 1 is the one edge that starts at vertex 1; the others start at 0.
        EXPECT_EQ(g.getFromVertex(id), id == 1 ? 1u : 0u);
    }
    EXPECT_EQ(g.getToVertex(39), 2u);
    EXPECT_EQ(g.in_going(2).back().target_id, 0u);
    EXPECT_EQ(g.in_going(2).back().value.id, 39u);
}

TEST(GraphContainer, AddEdgeOutOfIdOrderThrowsAndChangesNothing) {
    GraphNoResource g(std::vector<Edge0>{edge0(0, 1, 0), edge0(1, 2, 1)}, 0, false, true);
    // Two edges are present, so the next id must be 2. Id 1 would reuse a taken id and id 3 would
    // leave a gap.
    for (std::uint32_t id : {1u, 3u}) {
        EXPECT_THROW(g.add_edge(0, 2, data0(id)), std::domain_error);
        test::expectThrow<std::domain_error>([&] { g.add_edge(0, 2, data0(id)); },
                                             "Must be next id");
    }
    // After four refused calls the edge count and the in-going list of vertex 2 are as they were,
    // so a refusal leaves no half-added edge in either.
    EXPECT_EQ(g.num_edges(), 2u);
    EXPECT_EQ(g.in_going(2).size(), 1u);
}

TEST(GraphContainer, AddEdgeRejectsVerticesOutsideTheGraph) {
    // The graph has vertices 0 and 1. Both calls pass the correct next id, 1, so the id check
    // cannot be what throws.
    GraphNoResource g(std::vector<Edge0>{edge0(0, 1, 0)}, 0, false, true);
    test::expectThrow<std::invalid_argument>([&] { g.add_edge(2, 1, data0(1)); },
                       "source id exceeds the number of vertices in add_edge");
    test::expectThrow<std::invalid_argument>([&] { g.add_edge(0, 7, data0(1)); },
                       "target id exceeds the number of vertices in add_edge");
    EXPECT_EQ(g.num_edges(), 1u);
}

TEST(GraphContainer, DroppedReverseGraphRefusesInEdgeOperations) {
    GraphNoResource g(std::vector<Edge0>{edge0(0, 1, 0)}, 0, false, true);
    g.drop_reverse_graph();
    EXPECT_FALSE(g.has_reverse_graph);
    EXPECT_THROW(g.in_going(0), std::logic_error);
    test::expectThrow<std::logic_error>([&] { g.in_going(0); },
                                        "in_going() requires a reverse graph");
    test::expectThrow<std::logic_error>([&] { g.resize_in_going_edges(0, 0); },
                       "resize_in_going_edges() requires a reverse graph");
    // The forward side does not depend on the reverse one: lookups and even add_edge keep working
    // after the drop.
    EXPECT_EQ(g.num_edges(), 1u);
    EXPECT_EQ(g.getToVertex(0), 1u);
    g.add_edge(1, 0, data0(1));
    EXPECT_EQ(g.getToVertex(1), 0u);
}

TEST(GraphContainer, ResizeInGoingEdgesTruncatesOrAppendsZeroRecords) {
    GraphNoResource g(std::vector<Edge0>{edge0(0, 2, 0, 4.0), edge0(1, 2, 1, 5.0)}, 0, false,
                      true);
    // Shrinking cuts from the end, so edge 0, with cost 4.0, is the record that stays.
    g.resize_in_going_edges(2, 1);
    ASSERT_EQ(g.in_going(2).size(), 1u);
    EXPECT_EQ(g.in_going(2)[0].value.cost, 4.0);
    g.resize_in_going_edges(2, 3);
    const auto in = g.in_going(2);
    ASSERT_EQ(in.size(), 3u);
    // Appended records are zero throughout, even source_id, which is 0 rather than the 2 of the
    // list they stand in. They describe no real edge until a caller fills them.
    EXPECT_EQ(in[2].target_id, 0u);
    EXPECT_EQ(in[2].source_id, 0u);
    EXPECT_EQ(in[2].value.id, 0u);
    EXPECT_EQ(in[2].value.cost, 0.0);
    g.resize_in_going_edges(2, 0);
    EXPECT_TRUE(g.in_going(2).empty());
    // Resizing in-going lists leaves the edge count alone, even when a list is emptied.
    EXPECT_EQ(g.num_edges(), 2u);
}

using VertexVE = tarvek::graph::vertex_info<std::array<std::int32_t, 2>>;
using EdgeVE = tarvek::graph::edge_info<instance::EdgeDataVE>;

EdgeVE edgeVE(std::uint32_t u, std::uint32_t v, std::uint32_t id, std::int32_t use) {
    EdgeVE e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    e.value.resources = {use};
    return e;
}

TEST(GraphContainer, ResourceGraphTakesVertexCountAndDataFromVertexList) {
    // The descriptors are listed as 2, 0, 1, 3, and the id, not the position, picks the slot.
    // Vertex 3 has no edge, so the count of 4 can only come from this list; the edge ends alone
    // would give 3.
    const std::vector<VertexVE> vertices{{2, {5, 9}}, {0, {0, 3}}, {1, {1, 4}}, {3, {0, 0}}};
    const std::vector<EdgeVE> edges{edgeVE(0, 1, 0, 7), edgeVE(1, 2, 1, 8)};
    const GraphVE g(edges, vertices, 4, false, true);
    EXPECT_EQ(g.num_vertices(), 4u);
    EXPECT_EQ(g.forward_graph[2].value, (std::array<std::int32_t, 2>{5, 9}));
    EXPECT_EQ(g.reverse_graph[2].value, (std::array<std::int32_t, 2>{5, 9}));
    EXPECT_EQ(g.in_going(2)[0].value.resources[0], 8);
    EXPECT_EQ(g.forward_graph[0].edges[0].value.resources[0], 7);
}

TEST(GraphContainer, VertexDescriptorIdBeyondCountThrows) {
    // Two descriptors allow ids 0 and 1, so 2 is out of range. The edge list is empty, which
    // leaves the vertex list as the cause of the throw.
    const std::vector<VertexVE> vertices{{0, {0, 1}}, {2, {0, 1}}};
    test::expectThrow<std::invalid_argument>(
        [&] { GraphVE g(std::vector<EdgeVE>{}, vertices, 0, false, true); },
                       "vertex id out of range");
}

struct LoadEdgesCase {
    std::string name;
    std::uint32_t source;
    std::uint32_t target;
    std::string message;
};

class GraphContainerLoadEdges : public ::testing::TestWithParam<LoadEdgesCase> {};

TEST_P(GraphContainerLoadEdges, EndBeyondVertexCountThrowsRuntimeError) {
    const auto& c = GetParam();
    using VertexG = tarvek::graph::vertex_info<std::vector<std::int32_t>>;
    using EdgeG = tarvek::graph::edge_info<instance::EdgeDataGeneral>;
    // Three descriptors fix the vertex count, so an edge end can exceed it. Without a vertex list
    // the count follows the ends and this error cannot arise.
    const std::vector<VertexG> vertices{{0, {}}, {1, {}}, {2, {}}};
    EdgeG e;
    e.source_id = c.source;
    e.target_id = c.target;
    const std::vector<EdgeG> edges{e};
    EXPECT_THROW(GraphGeneral(edges, vertices, 0, false, true), std::runtime_error);
    test::expectThrow<std::runtime_error>(
        [&] { GraphGeneral g(edges, vertices, 0, false, true); }, c.message);
    // Lists handed over are checked the same way.
    test::expectThrow<std::runtime_error>(
        [&] {
            // The casts make temporary copies, which selects construction from handed-over lists
            // while the originals stay intact.
            GraphGeneral g(std::vector<EdgeG>(edges), std::vector<VertexG>(vertices), 0, false,
                           true);
        },
        c.message);
}

// In the first case the source is valid and target 3 is the first id past the end. In the second
// both ends are bad, and the expected message shows that the source is tested first.
INSTANTIATE_TEST_SUITE_P(
    Ends, GraphContainerLoadEdges,
    ::testing::Values(
        LoadEdgesCase{"Target", 1, 3, "target id exceeds the number of vertices in load_edges"},
        LoadEdgesCase{"SourceTestedFirst", 3, 5,
                      "source id exceeds the number of vertices in load_edges"}),
    [](const auto& info) { return info.param.name; });

// Random General graphs (parallel edges and loops included): a graph built from copied lists
// and one that takes its lists over both hold exactly the records a plain reading of the list
// gives, per vertex in list order, forward and reverse; the one that took the lists over keeps
// the descriptors' own resource buffers in its forward records instead of copying them (those
// of edges with more resources than a record holds inline; every fifth round has such edges).
TEST(GraphContainer, GeneralGraphsFromCopiedAndHandedOverListsMatchTheList) {
    using VertexG = tarvek::graph::vertex_info<std::vector<std::int32_t>>;
    using EdgeG = tarvek::graph::edge_info<instance::EdgeDataGeneral>;
    // The fixed seed, with plain remainders instead of a standard distribution, whose results vary
    // between libraries, makes each run draw the same graphs.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 30; ++round) {
        const std::uint32_t n = 1 + rng() % 9;
        // Between 0 and 3n edges, so graphs without edges occur as well.
        const std::uint32_t m = rng() % (3 * n + 1);
        const std::size_t columns =
            round % 5 == 4 ? instance::EdgeResources::kInline + 1 + rng() % 3 : rng() % 4;
        std::vector<VertexG> vertices(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Vertex records listed in a shuffled order: the id decides the slot.
            vertices[k].id = (k * 7 + static_cast<std::uint32_t>(round)) % n;
            for (std::size_t c = 0; c < columns + 1; ++c)
                vertices[k].value.push_back(static_cast<std::int32_t>(rng() % 1000) - 500);
        }
        // The formula above gives each id once only if 7 and n share no factor: n = 5 in round 1
        // yields 1, 3, 0, 2, 4. For n = 7 every vertex would get the same id, so plain numbering
        // replaces it.
        if (std::gcd(7u, n) != 1) {
            for (std::uint32_t k = 0; k < n; ++k) vertices[k].id = k;
        }
        std::vector<EdgeG> edges(m);
        for (std::uint32_t e = 0; e < m; ++e) {
            edges[e].source_id = rng() % n;
            edges[e].target_id = rng() % n;
            edges[e].value.id = e;
            edges[e].value.cost = static_cast<double>(rng() % 100) * 0.5;
            for (std::size_t c = 0; c < columns; ++c)
                edges[e].value.resources.push_back(static_cast<std::int32_t>(rng() % 50));
        }

        // The reference answer: edge indices grouped by source and by target in list order. Index
        // and edge id are equal here.
        std::vector<std::vector<std::uint32_t>> outOf(n), into(n);
        for (std::uint32_t e = 0; e < m; ++e) {
            outOf[edges[e].source_id].push_back(e);
            into[edges[e].target_id].push_back(e);
        }
        // A failed ASSERT inside the lambda leaves only the lambda, so the test goes on; the trace
        // tells which construction and round failed.
        const auto expectMatches = [&](const GraphGeneral& g, const char* how) {
            SCOPED_TRACE(::testing::Message() << how << ", round " << round);
            ASSERT_EQ(g.num_vertices(), n);
            ASSERT_EQ(g.num_edges(), m);
            for (const VertexG& v : vertices) {
                EXPECT_EQ(g.forward_graph[v.id].value, v.value);
                EXPECT_EQ(g.reverse_graph[v.id].value, v.value);
            }
            for (std::uint32_t v = 0; v < n; ++v) {
                ASSERT_EQ(g.forward_graph[v].edges.size(), outOf[v].size());
                for (std::size_t i = 0; i < outOf[v].size(); ++i) {
                    const auto& record = g.forward_graph[v].edges[i];
                    const EdgeG& d = edges[outOf[v][i]];
                    EXPECT_EQ(record.source_id, v);
                    EXPECT_EQ(record.target_id, d.target_id);
                    EXPECT_EQ(record.value.id, d.value.id);
                    EXPECT_EQ(record.value.cost, d.value.cost);
                    EXPECT_EQ(record.value.resources, d.value.resources);
                    // Compares addresses, not values: edge() must lead to the forward record
                    // itself, not to a copy of it.
                    EXPECT_EQ(&g.edge(d.value.id), &record);
                }
                ASSERT_EQ(g.in_going(v).size(), into[v].size());
                for (std::size_t i = 0; i < into[v].size(); ++i) {
                    const auto& record = g.in_going(v)[i];
                    const EdgeG& d = edges[into[v][i]];
                    EXPECT_EQ(record.source_id, v);
                    EXPECT_EQ(record.target_id, d.source_id);
                    EXPECT_EQ(record.value.id, d.value.id);
                    EXPECT_EQ(record.value.resources, d.value.resources);
                }
            }
        };
        const GraphGeneral copied(edges, vertices, 0, false, true);
        expectMatches(copied, "copied");

        // Copies are handed over because edges and vertices are still needed as the reference in
        // expectMatches.
        std::vector<EdgeG> handedEdges = edges;
        std::vector<VertexG> handedVertices = vertices;
        std::vector<const std::int32_t*> buffers;
        // The addresses must be noted before the move, since the list is given away in the next
        // statement.
        for (const EdgeG& e : handedEdges) buffers.push_back(e.value.resources.data());
        const GraphGeneral handed(std::move(handedEdges), std::move(handedVertices), 0, false,
                                  true);
        expectMatches(handed, "handed over");
        // Resources held inline live inside the record and change address with it, so only larger
        // ones can keep their buffer.
        if (columns > instance::EdgeResources::kInline) {
            for (std::uint32_t e = 0; e < m; ++e)
                EXPECT_EQ(handed.edge(e).value.resources.data(), buffers[e]);
        }
    }
}

}  // namespace
}  // namespace tarvek::graph
