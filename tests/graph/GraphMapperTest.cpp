/*
 * Checks how a mapper compacts a graph to the vertices and edges a filter keeps, and how it
 * translates between outer ids, those of the original graph, and inner ids, those after
 * compaction. A fixture builds a small graph with traceable data; a test clears filter bits, calls
 * reduceGraph, and then inspects the adjacency lists, the id maps, the source and targets, and the
 * filter, which are all updated together. Filter bits are addressed by current inner ids, so a
 * second reduction has to translate first. Contracted chains are accepted only before the first
 * compaction. A randomized test finally compares two successive compactions with a plain model of
 * the kept outer graph.
 */
#include "graph/GraphFilter.hpp"
#include "graph/GraphMapper.hpp"
#include "graph/GraphSupportNoResource.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using graph::GraphFilter;
using graph::GraphVE;
using Mapper = GraphMapper<GraphVE>;
using Chain = Mapper::Chain;

// An arc has no id of its own: its position in the list passed to makeGraph becomes its outer edge
// id.
struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
};

// Counts the calls and remembers how many vertices the filter kept then.
class CountingSupport : public GraphSupportNoResource<GraphVE> {
public:
    using GraphSupportNoResource<GraphVE>::GraphSupportNoResource;
    // Replaces the inherited work with bookkeeping, so a test can tell whether a reduction asked
    // for new weights and what filter state it passed.
    void updateWeights(const GraphFilter& filter) override {
        ++updateWeightsCalls;
        keptAtUpdate = filter.num_existing_vertices();
    }
    int updateWeightsCalls = 0;
    std::uint64_t keptAtUpdate = 0;
};

// Edge i of `arcs` gets id i, consumption i and cost i + 0.5, so that every
// record can be traced back to its outer edge.
GraphVE makeGraph(std::uint32_t n, const std::vector<Arc>& arcs) {
    std::vector<GraphVE::edge_info_type> edges;
    for (std::uint32_t i = 0; i < arcs.size(); ++i) {
        GraphVE::edge_info_type e;
        e.source_id = arcs[i].tail;
        e.target_id = arcs[i].head;
        e.value.id = i;
        e.value.resources[0] = static_cast<std::int32_t>(i);
        e.value.cost = i + 0.5;
        edges.push_back(e);
    }
    std::vector<GraphVE::vertex_info_type> vertices;
    // The first vertex value repeats the vertex id, which lets a test see after a compaction which
    // outer vertex the data came from.
    for (std::uint32_t v = 0; v < n; ++v) vertices.push_back({v, {static_cast<std::int32_t>(v), 0}});
    // The 11 is the id that getGraphOuterId is expected to report.
    return GraphVE(edges, vertices, 11, false, true);
}

// Owns everything one mapper test needs. The filter starts with all bits set, and tests clear bits
// before calling reduce.
struct MapperFixture {
    MapperFixture(std::uint32_t n, const std::vector<Arc>& arcs, model::VertexId source,
                  model::VertexId target)
        : graph(makeGraph(n, arcs)),
          sourceTargets{{target}, source},
          support(logger, settings, model, graph, sourceTargets, model::PathSense::NoneType,
                  false),
          mapper(support, graph) {
        // Both sizes have to match the graph, because dropVertex and dropEdge index the bits
        // directly without a range check.
        filter.resize_vertices(graph.num_vertices());
        filter.resize_edges(graph.edges_by_id.size());
    }

    // Takes a current inner id and clears just this bit. Edges at the vertex keep their own bits;
    // it is the reduction that removes them.
    void dropVertex(std::uint32_t v) { filter.is_existing_vertices()[v] = false; }
    void dropEdge(std::uint32_t e) { filter.is_existing_edges()[e] = false; }
    // Taking the chains by value gives reduceGraph a named vector to work on, even when the caller
    // passes none.
    void reduce(std::vector<Chain> chains = {}) { mapper.reduceGraph(filter, chains); }

    // Out-lists as (head, source, id), vertex by vertex.
    std::vector<std::vector<std::array<std::uint32_t, 3>>> records(bool forward) const {
        std::vector<std::vector<std::array<std::uint32_t, 3>>> result;
        // In the reverse graph the roles are swapped: source_id is the vertex that owns the list
        // and target_id is the edge's tail. Edge 0 from 0 to 1 therefore reads {1, 0, 0} in the
        // forward list of vertex 0 and {0, 1, 0} in the reverse list of vertex 1.
        for (const auto& vertex : forward ? graph.forward_graph : graph.reverse_graph) {
            result.emplace_back();
            for (const auto& e : vertex.edges)
                result.back().push_back({e.target_id, e.source_id, e.value.id});
        }
        return result;
    }

    // Members are initialized in declaration order, whatever the initializer list says. The
    // support is built from the five members above it and the mapper from the support and the
    // graph, so this order must stay.
    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    GraphVE graph;
    model::GraphSourceTargets sourceTargets;
    CountingSupport support;
    Mapper mapper;
    GraphFilter filter;
};

using Records = std::vector<std::vector<std::array<std::uint32_t, 3>>>;

TEST(GraphMapper, IdentityBeforeAnyReduction) {
    MapperFixture f(3, {{0, 1}, {1, 2}}, 0, 2);
    EXPECT_EQ(f.mapper.getGraphOuterId(), 11u);
    // Id 7 is beyond the 3 vertices and 2 edges: before a reduction the lookups return their
    // argument without checking it against the graph.
    EXPECT_EQ(f.mapper.vertexOuterToInnerId(7), std::optional<model::VertexId>(7));
    EXPECT_EQ(f.mapper.vertexInnerToOuterId(7), 7u);
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(7), std::optional<model::EdgeId>(7));
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(7), std::vector<model::EdgeId>{7});
    // No chain has been recorded yet, so no vertex lies inside an edge and no edge contains
    // vertices.
    EXPECT_EQ(f.mapper.vertexOuterToEdgeInnerId(1), std::nullopt);
    EXPECT_TRUE(f.mapper.edgeInnerToVertexOuter(7).empty());
    EXPECT_TRUE(f.mapper.isConnected(f.filter));
}

// Cases in which reduceGraph changes nothing: graph, filter bits, maps and
// the support stay as they were.
struct NoChangeCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of characters
    // valid in a test name.
    std::string name;
    std::vector<std::uint32_t> droppedVertices;
    std::vector<std::uint32_t> droppedEdges;
    // The expected answer of isConnected for the filter, asked before the reduction.
    bool connected;
};

class GraphMapperNoChange : public ::testing::TestWithParam<NoChangeCase> {};

TEST_P(GraphMapperNoChange, LeavesEverythingAsItWas) {
    const auto& c = GetParam();
    MapperFixture f(4, {{0, 1}, {1, 2}, {2, 3}, {1, 3}}, 0, 3);
    for (auto v : c.droppedVertices) f.dropVertex(v);
    for (auto e : c.droppedEdges) f.dropEdge(e);
    EXPECT_EQ(f.mapper.isConnected(f.filter), c.connected);
    const Records before = f.records(true);
    f.reduce();
    EXPECT_FALSE(f.mapper.modified);
    EXPECT_EQ(f.records(true), before);
    // The dropped bits are still cleared. A compaction would have resized the filter and set every
    // bit, giving a different count in the two cases that drop something.
    EXPECT_EQ(f.filter.num_existing_vertices(), 4u - c.droppedVertices.size());
    EXPECT_EQ(f.filter.num_existing_edges(), 4u - c.droppedEdges.size());
    EXPECT_EQ(f.support.updateWeightsCalls, 0);
    EXPECT_EQ(f.sourceTargets.source, 0u);
    EXPECT_EQ(f.sourceTargets.targets, std::vector<model::VertexId>{3});
    // Vertex 2 still maps to itself even in the case that drops it, because no map was built.
    EXPECT_EQ(f.mapper.vertexOuterToInnerId(2), std::optional<model::VertexId>(2));
}

// Two ways to have nothing to do: the source or the target is filtered out, so there is no usable
// graph to compact, or all bits are set. The first case also drops another vertex and an edge to
// show that these are left alone too.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphMapperNoChange,
    ::testing::Values(NoChangeCase{"SourceDropped", {0, 2}, {1}, false},
                      NoChangeCase{"TargetDropped", {3}, {}, false},
                      NoChangeCase{"EverythingKept", {}, {}, true}),
    [](const auto& info) { return info.param.name; });

// Edges 0:0->1, 1:1->2, 2:2->0, 3:0->2 with edge 1 dropped. Vertices stay,
// updateWeights is not called; the kept edges in (tail, out-list) order
// 0, 3, 2 become 0, 1, 2.
TEST(GraphMapper, OnlyEdgesDroppedRenumbersEdgesAndKeepsVertices) {
    MapperFixture f(3, {{0, 1}, {1, 2}, {2, 0}, {0, 2}}, 0, 2);
    f.dropEdge(1);
    f.reduce();
    EXPECT_TRUE(f.mapper.modified);
    EXPECT_EQ(f.support.updateWeightsCalls, 0);
    EXPECT_EQ(f.mapper.vertexInnerToOuterMap, (std::vector<model::VertexId>{0, 1, 2}));
    EXPECT_EQ(f.mapper.edgeInnerToOuterLists(),
              (std::vector<std::vector<model::EdgeId>>{{0}, {3}, {2}}));
    // A dropped outer edge has no inner id, while outer edge 3 moves down to 1 because it is
    // second in the list of vertex 0.
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(1), std::nullopt);
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(3), std::optional<model::EdgeId>(1));
    EXPECT_EQ(f.records(true), (Records{{{1, 0, 0}, {2, 0, 1}}, {}, {{0, 2, 2}}}));
    EXPECT_EQ(f.records(false), (Records{{{2, 0, 2}}, {{0, 1, 0}}, {{0, 2, 1}}}));
    // Inner edge 1 carries the cost 3 + 0.5 of outer edge 3, so the data moved with the edge
    // instead of staying at its old index.
    EXPECT_EQ(f.graph.edge(1).value.cost, 3.5);
    // The filter now describes the compacted graph: three edges, all existing.
    EXPECT_EQ(f.filter.num_existing_edges(), 3u);
}

// Vertices 0..9, source 5, target 9, the filter drops 0..4: source becomes
// 0, target 4. Edge 5->1 keeps its own bit but loses its head and gets no
// inner id; it vanishes from both lists.
TEST(GraphMapper, DroppedVerticesShiftTheRestAndRenumberSourceAndTarget) {
    MapperFixture f(10, {{5, 1}, {5, 6}, {6, 9}, {1, 9}, {7, 8}}, 5, 9);
    for (std::uint32_t v = 0; v < 5; ++v) f.dropVertex(v);
    f.reduce();
    EXPECT_EQ(f.support.updateWeightsCalls, 1);
    // Of ten vertices, 5 to 9 were kept at the time of the call.
    EXPECT_EQ(f.support.keptAtUpdate, 5u);
    EXPECT_EQ(f.sourceTargets.source, 0u);
    EXPECT_EQ(f.sourceTargets.targets, std::vector<model::VertexId>{4});
    EXPECT_EQ(f.mapper.vertexInnerToOuterId(0), 5u);
    EXPECT_EQ(f.mapper.vertexOuterToInnerId(3), std::nullopt);
    // Outer edge 0 lost its head and outer edge 3 its tail; either is enough to remove an edge
    // whose own bit is still set.
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(0), std::nullopt);
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(3), std::nullopt);
    // Outer vertices 5, 6, 7, 8, 9 are now 0, 1, 2, 3, 4, so outer edge 1 from 5 to 6 becomes
    // inner edge 0 from 0 to 1, and outer edge 4 from 7 to 8 becomes inner edge 2 from 2 to 3.
    EXPECT_EQ(f.records(true), (Records{{{1, 0, 0}}, {{4, 1, 1}}, {{3, 2, 2}}, {}, {}}));
    EXPECT_EQ(f.records(false), (Records{{}, {{0, 1, 0}}, {}, {{2, 3, 2}}, {{1, 4, 1}}}));
    EXPECT_EQ(f.graph.forward_graph[2].value[0], 7);  // vertex data moves along
    EXPECT_EQ(f.graph.num_vertices(), 5u);
    EXPECT_EQ(f.filter.num_existing_vertices(), 5u);
    EXPECT_EQ(f.filter.num_existing_edges(), 3u);
}

// Chain a=0 -> b=1 -> c=2 -> d=3 over edges 0, 1, 2, plus edge 3: 0->3.
// Contraction appends edge 4: 0->3 and drops b, c and the chain's edges. The
// kept edges of vertex 0 in list order, 3 and 4, become inner 0 and 1.
struct ChainFixture : MapperFixture {
    ChainFixture() : MapperFixture(4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, 0, 3) {
        instance::EdgeDataVE data;
        // The new edge takes the next free id after 0 to 3. Its resource value 40 occurs nowhere
        // else in the graph, so the record can be recognized after the renumbering.
        data.id = 4;
        data.resources[0] = 40;
        graph.add_edge(0, 3, data);
        // The filter must grow along with the graph, or the new edge would have no bit.
        filter.add_edge();
        for (std::uint32_t v : {1, 2}) dropVertex(v);
        for (std::uint32_t e : {0, 1, 2}) dropEdge(e);
        // A chain names the contracted edge first and then the edges it replaces, in path order.
        chains.push_back(Chain{4, {0, 1, 2}});
    }
    std::vector<Chain> chains;
};

TEST(GraphMapper, ContractedChainMapsToItsEdgesAndInteriorVerticesInOrder) {
    ChainFixture f;
    f.mapper.reduceGraph(f.filter, f.chains);
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(1), (std::vector<model::EdgeId>{0, 1, 2}));
    EXPECT_EQ(f.mapper.edgeInnerToOuterId(0), (std::vector<model::EdgeId>{3}));
    // All three replaced edges lead to the one inner edge that stands for them, so several outer
    // ids may share an inner id.
    for (model::EdgeId e : {0u, 1u, 2u})
        EXPECT_EQ(f.mapper.edgeOuterToInnerId(e), std::optional<model::EdgeId>(1)) << e;
    // Id 4 existed only while the chain was being contracted. It is no outer edge, so it has no
    // entry in the maps.
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(4), std::nullopt);
    EXPECT_EQ(f.mapper.edgeInnerToVertexOuter(1), (std::vector<model::VertexId>{1, 2}));
    EXPECT_TRUE(f.mapper.edgeInnerToVertexOuter(0).empty());
    // An interior vertex is no longer a vertex of the inner graph, but it can still be located
    // through the edge that passes over it.
    for (model::VertexId v : {1u, 2u}) {
        EXPECT_EQ(f.mapper.vertexOuterToEdgeInnerId(v), std::optional<model::EdgeId>(1)) << v;
        EXPECT_EQ(f.mapper.vertexOuterToInnerId(v), std::nullopt) << v;
    }
    EXPECT_EQ(f.mapper.vertexOuterToInnerId(3), std::optional<model::VertexId>(1));
    EXPECT_EQ(f.records(true), (Records{{{1, 0, 0}, {1, 0, 1}}, {}}));
    EXPECT_EQ(f.records(false), (Records{{}, {{0, 1, 0}, {0, 1, 1}}}));
    EXPECT_EQ(f.graph.edge(1).value.resources[0], 40);
    EXPECT_EQ(f.sourceTargets.targets, std::vector<model::VertexId>{1});
}

// After a compaction, chains are refused before anything changes.
TEST(GraphMapper, SecondReductionWithChainsThrowsAndChangesNothing) {
    ChainFixture f;
    f.mapper.reduceGraph(f.filter, f.chains);
    const auto edgeMap = f.mapper.edgeInnerToOuterLists();
    const auto vertexMap = f.mapper.vertexInnerToOuterMap;
    const Records before = f.records(true);
    // Gives the reduction something to remove; otherwise the call could end early as one with
    // nothing to do.
    f.dropEdge(0);
    // Ids 1 and 0 are both valid in the compacted graph of two edges, so the refusal is due to the
    // earlier compaction and not to a bad id.
    std::vector<Chain> chains{Chain{1, {0}}};
    test::expectThrow<std::logic_error>([&] { f.mapper.reduceGraph(f.filter, chains); },
                                        "graph cannot be modified");
    EXPECT_EQ(f.mapper.edgeInnerToOuterLists(), edgeMap);
    EXPECT_EQ(f.mapper.vertexInnerToOuterMap, vertexMap);
    EXPECT_EQ(f.records(true), before);
    EXPECT_EQ(f.sourceTargets.source, 0u);

    // Recording chains directly is refused as well.
    test::expectThrow<std::logic_error>([&] { f.mapper.updateMapsForChains(chains); },
                                        "graph cannot be modified");
}

// Two compactions compose. Edges 0:0->1 1:1->2 2:2->3 3:3->4 4:1->3 5:0->4,
// source 1, target 4. First drop vertex 0: outer 1..4 become 0..3, source 0,
// target 3. Then drop outer vertex 2 (inner 1): outer 1, 3, 4 become 0, 1, 2;
// the source, now inner 0, must be read as outer 1 (not outer 0, which is
// gone) and stays 0; the target becomes 2.
TEST(GraphMapper, SecondReductionComposesWithTheFirst) {
    MapperFixture f(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 3}, {0, 4}}, 1, 4);
    f.dropVertex(0);
    f.reduce();
    EXPECT_EQ(f.sourceTargets.source, 0u);
    EXPECT_EQ(f.sourceTargets.targets, std::vector<model::VertexId>{3});
    // This is an inner id. After the first reduction inner 1 is outer vertex 2.
    f.dropVertex(1);
    f.reduce();
    EXPECT_EQ(f.sourceTargets.source, 0u);
    EXPECT_EQ(f.sourceTargets.targets, std::vector<model::VertexId>{2});
    EXPECT_EQ(f.mapper.vertexInnerToOuterMap, (std::vector<model::VertexId>{1, 3, 4}));
    // The first reduction leaves outer edges 1, 4, 2, 3 as inner 0 to 3. Dropping outer vertex 2
    // then removes edges 1 and 2, and the rest, 4 and 3, become 0 and 1. The lists hold original
    // ids, not those of the intermediate graph.
    EXPECT_EQ(f.mapper.edgeInnerToOuterLists(),
              (std::vector<std::vector<model::EdgeId>>{{4}, {3}}));
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(4), std::optional<model::EdgeId>(0));
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(1), std::nullopt);
    EXPECT_EQ(f.records(true), (Records{{{1, 0, 0}}, {{2, 1, 1}}, {}}));
    EXPECT_EQ(f.records(false), (Records{{}, {{0, 1, 0}}, {{1, 2, 1}}}));
    // Both reductions removed a vertex, so each of them asked for new weights.
    EXPECT_EQ(f.support.updateWeightsCalls, 2);
}

// After a compaction of a contracted chain, a later compaction finds the
// chain's edge through its first outer edge and keeps its whole list.
TEST(GraphMapper, ChainEdgeKeepsItsOuterListThroughALaterReduction) {
    ChainFixture f;
    f.mapper.reduceGraph(f.filter, f.chains);
    f.dropEdge(0);  // inner 0 is outer edge 3
    // No chains are passed this time, which is what makes a second reduction permissible.
    f.reduce();
    EXPECT_EQ(f.mapper.edgeInnerToOuterLists(),
              (std::vector<std::vector<model::EdgeId>>{{0, 1, 2}}));
    // Outer edge 2 is not the first of its chain, yet it follows the contracted edge from inner id
    // 1 to 0.
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(2), std::optional<model::EdgeId>(0));
    EXPECT_EQ(f.mapper.edgeOuterToInnerId(3), std::nullopt);
    EXPECT_EQ(f.records(true), (Records{{{1, 0, 0}}, {}}));
}

// Random graphs, two random compactions (the second without reverse graph on
// odd seeds): every surviving outer edge, and only those, is an inner edge
// between the inner ids of its ends with its own data, and the maps invert
// each other.
TEST(GraphMapperProperty, CompactedGraphMatchesTheKeptOuterGraph) {
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        // Gives 3 to 10 vertices, so there is at least one besides the source and the target. The
        // random arcs may include loops and parallel edges.
        const std::uint32_t n = 3 + static_cast<std::uint32_t>(seed % 8);
        std::uniform_int_distribution<std::uint32_t> vertex(0, n - 1);
        std::bernoulli_distribution drop(0.25);
        std::vector<Arc> arcs;
        for (std::uint32_t i = 0; i < 3 * n; ++i) arcs.push_back({vertex(rng), vertex(rng)});
        arcs.push_back({0, n - 1});
        MapperFixture f(n, arcs, 0, n - 1);
        // The reference model is kept in outer ids and lives across both rounds, while the filter
        // is addressed by inner ids that change in between.
        std::vector<bool> vertexKept(n, true), edgeKept(arcs.size(), true);
        for (int round = 0; round < 2; ++round) {
            if (round == 1 && seed % 2 == 1) f.graph.drop_reverse_graph();
            // The source 0 and the target n - 1 are left out, because dropping either would make
            // the reduction do nothing. A vertex lost in the first round stays lost.
            for (std::uint32_t v = 1; v + 1 < n; ++v) vertexKept[v] = vertexKept[v] && !drop(rng);
            // The elements of a vector<bool> are proxies, so auto&& is needed to write through
            // them.
            for (auto&& bit : edgeKept) bit = bit && !drop(rng);
            for (std::uint32_t v = 0; v < f.graph.num_vertices(); ++v)
                if (!vertexKept[f.mapper.vertexInnerToOuterId(v)]) f.dropVertex(v);
            // No chains are used here, so an inner edge has exactly one outer edge and front()
            // identifies it.
            for (std::uint32_t e = 0; e < f.graph.edges_by_id.size(); ++e)
                if (!edgeKept[f.mapper.edgeInnerToOuterId(e).front()]) f.dropEdge(e);
            f.reduce();

            std::vector<std::uint32_t> survivors;
            for (std::uint32_t id = 0; id < arcs.size(); ++id) {
                // An edge needs its own bit and both of its ends to survive.
                if (!edgeKept[id] || !vertexKept[arcs[id].tail] || !vertexKept[arcs[id].head])
                    continue;
                survivors.push_back(id);
                const auto inner = f.mapper.edgeOuterToInnerId(id);
                ASSERT_TRUE(inner.has_value()) << id;
                const auto& record = f.graph.edge(*inner);
                EXPECT_EQ(record.value.cost, id + 0.5);
                // The id stored in the record is rewritten to the inner one, while the cost still
                // reveals the outer edge.
                EXPECT_EQ(record.value.id, *inner);
                EXPECT_EQ(record.source_id, f.mapper.vertexOuterToInnerId(arcs[id].tail));
                EXPECT_EQ(record.target_id, f.mapper.vertexOuterToInnerId(arcs[id].head));
                EXPECT_EQ(f.mapper.edgeInnerToOuterId(*inner), std::vector<model::EdgeId>{id});
            }
            // Together with the checks above, the equal count rules out leftovers: every survivor
            // was found, and there is no room for another edge.
            EXPECT_EQ(f.graph.num_edges(), survivors.size());
            EXPECT_EQ(f.graph.edges_by_id.size(), survivors.size());
            const auto keptVertices = static_cast<std::uint64_t>(
                std::count(vertexKept.begin(), vertexKept.end(), true));
            EXPECT_EQ(f.graph.num_vertices(), keptVertices);
            for (std::uint32_t v = 0; v < f.graph.num_vertices(); ++v) {
                const model::VertexId outer = f.mapper.vertexInnerToOuterId(v);
                EXPECT_TRUE(vertexKept[outer]);
                EXPECT_EQ(f.mapper.vertexOuterToInnerId(outer), std::optional<model::VertexId>(v));
                EXPECT_EQ(f.graph.forward_graph[v].value[0], static_cast<std::int32_t>(outer));
                if (v == 0) continue;
                // Inner vertex ids keep the outer order, so the outer ids must be strictly
                // increasing.
                EXPECT_LT(f.mapper.vertexInnerToOuterId(v - 1), outer);
            }
            if (f.graph.has_reverse_graph) {
                std::uint64_t inRecords = 0;
                for (std::uint32_t v = 0; v < f.graph.num_vertices(); ++v) {
                    for (const auto& e : f.graph.in_going(v)) {
                        ++inRecords;
                        EXPECT_EQ(e.source_id, v);
                        // An in-record swaps the ends of its edge, so it is compared crosswise
                        // with the forward record of the same id.
                        EXPECT_EQ(f.graph.edge(e.value.id).target_id, v);
                        EXPECT_EQ(f.graph.edge(e.value.id).source_id, e.target_id);
                    }
                }
                // Matching counts show that no surviving edge is missing from the in-lists.
                EXPECT_EQ(inRecords, survivors.size());
            }
            EXPECT_EQ(f.mapper.vertexOuterToInnerId(0), f.sourceTargets.source);
            EXPECT_EQ(f.mapper.vertexOuterToInnerId(n - 1), f.sourceTargets.targets[0]);
            // With all bits set again and the sizes matching the graph, the next round can drop by
            // the new inner ids.
            EXPECT_EQ(f.filter.num_existing_vertices(), f.graph.num_vertices());
            EXPECT_EQ(f.filter.num_existing_edges(), f.graph.num_edges());
        }
    }
}

}  // namespace
}  // namespace tarvek
