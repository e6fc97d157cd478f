/*
 * Checks how GraphInstance turns an IGraph into a typed graph container: where resource values
 * land as columns on edges and vertices, which maps record that placement, how costs are combined
 * and which inputs are refused. The tests share one triangle graph and the value scheme of
 * resource(), so a misplaced column can be recognised by its number. Two tables of cases drive the
 * parameterised tests; a case's code goes to GraphInstance and, in the layout test, also selects
 * the container type to expect. The index and resource maps are read after createGraph, and the
 * resource map points into the IGraph, so that graph must still be alive then.
 */
#include "instance/GraphInstance.hpp"

#include "graph/Graph.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ModelGraphs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek::instance {
namespace {

using Ends = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Three vertices; edge 0: 0 -> 1, edge 1: 1 -> 2, edge 2: 0 -> 2 (tails 0, 1, 0).
const Ends kTriangle{{0, 1}, {1, 2}, {0, 2}};

// Resource r (0, 1, ...) with recognisable values: vertex table t holds 1000 r + 10 (t + 1) +
// vertex, edge table t holds 1000 r + 100 (t + 1) + edge, global value g is 1000 r + 7 + 2 g.
IResource resource(int r, std::size_t vertexTables, std::size_t edgeTables, std::size_t globals,
                   std::string id = "") {
    // The inner loops run to 3 because the triangle has three vertices and three edges; another
    // graph shape would need other bounds. For example, resource(1, 2, 1, 1) has vertex tables
    // 1010..1012 and 1020..1022, edge table 1100..1102 and global value 1007. A count of 0 leaves
    // that kind of table out entirely.
    std::vector<std::vector<std::int32_t>> vertexData(vertexTables);
    for (std::size_t t = 0; t < vertexTables; ++t)
        for (int v = 0; v < 3; ++v)
            vertexData[t].push_back(1000 * r + 10 * static_cast<int>(t + 1) + v);
    std::vector<std::vector<std::int32_t>> edgeData(edgeTables);
    for (std::size_t t = 0; t < edgeTables; ++t)
        for (int e = 0; e < 3; ++e)
            edgeData[t].push_back(1000 * r + 100 * static_cast<int>(t + 1) + e);
    std::vector<std::int32_t> globalData;
    // Two globals give 7 and 9, which no table entry uses. A third would be 11 and could not be
    // told from vertex 1 of vertex table 0.
    for (std::size_t g = 0; g < globals; ++g)
        globalData.push_back(1000 * r + 7 + 2 * static_cast<int>(g));
    return IResource(std::move(vertexData), std::move(edgeData), std::move(globalData), 1,
                     id.empty() ? std::string("r").append(std::to_string(r)) : id);
}

// One conversion and its complete expected result. The two index lists give, per resource id, the
// first column the resource occupies on the vertices and on the edges; a resource that must not be
// recorded is simply left out of the list.
struct LayoutCase {
    const char* name;
    std::uint8_t code;
    // Called inside the test body, so the resources are built afresh for each test and not during
    // static initialisation.
    std::function<std::vector<IResource>()> resources;
    std::vector<std::vector<int>> edgeColumns;    // per edge id
    std::vector<std::vector<int>> vertexColumns;  // per vertex
    std::vector<std::pair<std::string, std::size_t>> vertexIndex;
    std::vector<std::pair<std::string, std::size_t>> edgeIndex;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Where a resource supplies only one bound, the column before it is filled with 0: CapacityVE has
// one vertex table, so vertex 1 expects 0 and 11, while WindowVE has two and expects 11 and 21.
// Global values are repeated on every vertex, as with 7 and 9 in WindowGV.
const LayoutCase kLayoutCases[] = {
    // Consumption table 0 moves onto the edges at their tails (10, 11, 10).
    {"WindowVV",
     5,
     [] { return std::vector{resource(0, 3, 0, 0)}; },
     {{10}, {11}, {10}},
     {{20, 30}, {21, 31}, {22, 32}},
     {{"r0", 0}},
     {{"r0", 0}}},
    {"CapacityVV",
     5,
     [] { return std::vector{resource(0, 2, 0, 0)}; },
     {{10}, {11}, {10}},
     {{0, 20}, {0, 21}, {0, 22}},
     {{"r0", 0}},
     {{"r0", 0}}},
    {"WindowVE",
     6,
     [] { return std::vector{resource(0, 2, 1, 0)}; },
     {{100}, {101}, {102}},
     {{10, 20}, {11, 21}, {12, 22}},
     {{"r0", 0}},
     {{"r0", 0}}},
    {"CapacityVE",
     6,
     [] { return std::vector{resource(0, 1, 1, 0)}; },
     {{100}, {101}, {102}},
     {{0, 10}, {0, 11}, {0, 12}},
     {{"r0", 0}},
     {{"r0", 0}}},
    {"WindowGV",
     3,
     [] { return std::vector{resource(0, 1, 0, 2)}; },
     {{10}, {11}, {10}},
     {{7, 9}, {7, 9}, {7, 9}},
     {{"r0", 0}},
     {{"r0", 0}}},
    {"CapacityGV",
     3,
     [] { return std::vector{resource(0, 1, 0, 1)}; },
     {{10}, {11}, {10}},
     {{0, 7}, {0, 7}, {0, 7}},
     {{"r0", 0}},
     {{"r0", 0}}},
    {"CapacityGE",
     2,
     [] { return std::vector{resource(0, 0, 1, 1)}; },
     {{100}, {101}, {102}},
     {{0, 7}, {0, 7}, {0, 7}},
     {{"r0", 0}},
     {{"r0", 0}}},
    // The second resource keeps its consumption table (1010..1012) and capacity (1007) in
    // columns 2 and 3, and takes no edge column.
    {"WindowVEThenCapacityGV",
     7,
     [] { return std::vector{resource(0, 2, 1, 0), resource(1, 1, 0, 1)}; },
     {{100}, {101}, {102}},
     {{10, 20, 1010, 1007}, {11, 21, 1011, 1007}, {12, 22, 1012, 1007}},
     {{"r0", 0}, {"r1", 2}},
     {{"r0", 0}}},
    // General: a resource with only edge tables gets edge column 1 and no vertex entry; a later
    // resource without vertex tables and one global value takes two columns, 0 and the value.
    {"GeneralColumnsGrow",
     8,
     [] {
         // Vertex columns by resource: r0 takes 0 and 1 (0, 7), r1 none, r2 takes 2 and 3 (0,
         // 2007), r3 takes 4 to 7 (two tables, then two globals). Edge columns: r0 takes 0, r1
         // takes 1 and 2. The vertex tables of r3 stay on the vertices here and none of them moves
         // to the edges.
         return std::vector{resource(0, 0, 1, 1), resource(1, 0, 2, 0), resource(2, 0, 0, 1),
                            resource(3, 2, 0, 2)};
     },
     {{100, 1100, 1200}, {101, 1101, 1201}, {102, 1102, 1202}},
     {{0, 7, 0, 2007, 3010, 3020, 3007, 3009},
      {0, 7, 0, 2007, 3011, 3021, 3007, 3009},
      {0, 7, 0, 2007, 3012, 3022, 3007, 3009}},
     {{"r0", 0}, {"r2", 2}, {"r3", 4}},
     {{"r0", 0}, {"r1", 1}}},
};

template <class G>
void expectColumns(const GraphInterface& built, const LayoutCase& c) {
    // The cast gives null when createGraph chose another container type. ASSERT leaves only this
    // helper, so the calling test still goes on to check the maps.
    const auto* graph = dynamic_cast<const G*>(&built);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->num_vertices(), c.vertexColumns.size());
    for (std::uint32_t k = 0; k < c.edgeColumns.size(); ++k) {
        // Copying into a vector<int> makes the comparison independent of how G stores its columns,
        // and it covers their number as well as their values.
        const auto& columns = graph->edge(k).value.resources;
        EXPECT_EQ(std::vector<int>(columns.begin(), columns.end()), c.edgeColumns[k])
            << "edge " << k;
    }
    for (std::size_t v = 0; v < c.vertexColumns.size(); ++v) {
        const auto& columns = graph->forward_graph[v].value;
        EXPECT_EQ(std::vector<int>(columns.begin(), columns.end()), c.vertexColumns[v])
            << "vertex " << v;
    }
}

class GraphConversionLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    // Logger and settings are fixture members, so they outlive the GraphInstance each test creates
    // from them.
    Logger logger{6, 6, ""};
    Settings settings;
};

TEST_P(GraphConversionLayout, PlacesColumnsAndRecordsThem) {
    const LayoutCase& c = GetParam();
    const IGraph graph = testing::modelGraph(kTriangle, c.resources());
    GraphInstance instance(logger, settings, c.code);
    const std::unique_ptr<GraphInterface> built = instance.createGraph(graph);
    // The codes up to 6 in the table (2, 3, 5 and 6) share one container type with two vertex
    // columns and one edge column; they differ in which tables fill those columns.
    if (c.code <= 6)
        expectColumns<graph::GraphVE>(*built, c);
    else if (c.code == 7)
        expectColumns<graph::GraphVEGV>(*built, c);
    else
        expectColumns<graph::GraphGeneral>(*built, c);
    // Whole maps are compared, so a superfluous entry fails too, such as a vertex entry for r1 in
    // GeneralColumnsGrow.
    EXPECT_EQ(instance.getResVertexIndexMap(),
              GraphInstance::IndexMap(c.vertexIndex.begin(), c.vertexIndex.end()));
    EXPECT_EQ(instance.getResEdgeIndexMap(),
              GraphInstance::IndexMap(c.edgeIndex.begin(), c.edgeIndex.end()));
    ASSERT_EQ(instance.getResourceMap().size(), graph.resources.size());
    // Addresses are compared, not contents: the map must refer to the graph's own resources and
    // not to copies. With the size check above and distinct ids, this leaves no room for further
    // entries.
    for (const IResource& r : graph.resources)
        EXPECT_EQ(instance.getResourceMap().at(r.id), &r);
}

// The case name becomes part of the test name, so names must be unique within the table and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Shapes, GraphConversionLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

class GraphConversion : public ::testing::Test {
protected:
    Logger logger{6, 6, ""};
    Settings settings;
};

// Edge k costs its edge cost plus the cost of its tail: edges 0 and 2 leave vertex 0 (cost 5),
// edge 1 leaves vertex 1 (cost 7).
TEST_F(GraphConversion, VertexCostsAreChargedOnLeavingEdges) {
    struct Costs {
        std::vector<double> edge;
        std::vector<double> vertex;
        std::vector<double> expected;
    };
    // In the second row edge 0 costs 1 + 5 = 6, edge 1 costs 2 + 7 = 9 and edge 2 costs 3 + 5 = 8.
    // The 11 of vertex 2 never appears because no edge leaves that vertex. An empty cost list
    // counts as all zeros.
    const Costs cases[] = {
        {{}, {5, 7, 11}, {5, 7, 5}}, {{1, 2, 3}, {5, 7, 11}, {6, 9, 8}}, {{}, {}, {0, 0, 0}}};
    for (const Costs& costs : cases) {
        const IGraph graph = testing::modelGraph(kTriangle, {}, costs.edge, costs.vertex);
        GraphInstance instance(logger, settings, 0);
        const auto built = instance.createGraph(graph);
        // A cast to a reference throws std::bad_cast on a wrong container type, which fails the
        // test.
        const auto& container = dynamic_cast<const graph::GraphNoResource&>(*built);
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(container.edge(k).value.cost, costs.expected[k]) << "edge " << k;
            EXPECT_EQ(container.edge(k).value.reducedCost, 0);
        }
        EXPECT_TRUE(container.has_reverse_graph);
        EXPECT_TRUE(instance.getResVertexIndexMap().empty());
        EXPECT_TRUE(instance.getResEdgeIndexMap().empty());
        EXPECT_TRUE(instance.getResourceMap().empty());
    }
}

// The first "x" fills vertex columns 0 and 1 and edge column 0, so the second one starts at vertex
// column 2 and edge column 1. Finding 0 in both maps shows that the later resource did not
// overwrite the entry.
TEST_F(GraphConversion, DuplicateResourceIdsKeepTheFirstEntries) {
    const IGraph graph =
        testing::modelGraph(kTriangle, {resource(0, 0, 1, 1, "x"), resource(1, 1, 1, 0, "x")});
    GraphInstance instance(logger, settings, 8);
    instance.createGraph(graph);
    EXPECT_EQ(instance.getResVertexIndexMap().at("x"), 0u);
    EXPECT_EQ(instance.getResEdgeIndexMap().at("x"), 0u);
    EXPECT_EQ(instance.getResourceMap().at("x"), &graph.resources[0]);
}

// One refused input: resources() supplies the tables, spoil then damages the finished graph, and
// message is the text the exception must carry.
struct RejectCase {
    const char* name;
    std::uint8_t code;
    std::function<void(IGraph&)> spoil;
    // A plain function pointer, so only named functions and lambdas without captures fit here.
    std::vector<IResource> (*resources)();
    const char* message;
};

void PrintTo(const RejectCase& c, std::ostream* os) {
    *os << c.name;
}

// Fits code 6 as it stands, so in the cases that use it the damage done by spoil is what causes
// the refusal.
std::vector<IResource> windowVE() {
    return {resource(0, 2, 1, 0)};
}
std::vector<IResource> noResources() {
    return {};
}
// For cases whose resources alone are already too many for the graph type.
void keep(IGraph&) {}

// Code 7 holds one edge column and four vertex columns. SecondResourceWithEdgeTable stays within
// the vertex columns (2 + 2) but needs a second edge column. ColumnsBeyondFour needs no second
// edge column, but its second resource adds at least three vertex columns to the two of the first.
const RejectCase kRejectCases[] = {
    // Two tables for the window and one global value: columns lower, upper, 0, value = 4 > 2.
    {"TooManyVertexColumnsForVE", 6, keep, [] { return std::vector{resource(0, 2, 1, 1)}; },
     "resources: more resource columns than the graph type holds"},
    {"SecondResourceWithEdgeTable", 7, keep,
     [] { return std::vector{resource(0, 2, 1, 0), resource(1, 0, 1, 1)}; },
     "resources: more resource columns than the graph type holds"},
    {"ColumnsBeyondFour", 7, keep,
     [] { return std::vector{resource(0, 2, 1, 0), resource(1, 2, 0, 1)}; },
     "resources: more resource columns than the graph type holds"},
    {"EdgeIdNotItsPosition", 6, [](IGraph& g) { g.edges[1].id = EdgeId{2}; }, windowVE,
     "edges: edge id must equal its position"},
    {"EdgeEndOutsideVertices", 0, [](IGraph& g) { g.edges[2].target = VertexId{3}; }, noResources,
     "edges: vertex id is not a vertex of the graph"},
    {"ShortVertexTable", 6, [](IGraph& g) { g.resources[0].vertexData[1].pop_back(); }, windowVE,
     "resources: vertex data rows must have one value per vertex"},
    {"ShortEdgeTable", 8, [](IGraph& g) { g.resources[0].edgeData[0].pop_back(); }, windowVE,
     "resources: edge data rows must have one value per edge"},
    {"ShortEdgeCosts", 6, [](IGraph& g) { g.edgeCosts = {1.0}; }, windowVE,
     "edges and edge costs must have same dimension"},
    {"ShortVertexCosts", 1, [](IGraph& g) { g.vertexCosts = {1.0, 2.0}; }, noResources,
     "vertices and vertex costs must have same dimension"},
    {"NotANumberCost", 0, [](IGraph& g) { g.edgeCosts = {1.0, std::nan(""), 0.0}; }, noResources,
     "costs must be finite"},
    {"InfiniteVertexCost", 6,
     [](IGraph& g) { g.vertexCosts = {0.0, std::numeric_limits<double>::infinity(), 0.0}; },
     windowVE, "costs must be finite"},
};

class GraphConversionRejects : public ::testing::TestWithParam<RejectCase> {
protected:
    Logger logger{6, 6, ""};
    Settings settings;
};

TEST_P(GraphConversionRejects, BeforeBuildingAnything) {
    const RejectCase& c = GetParam();
    IGraph graph = testing::modelGraph(kTriangle, c.resources());
    c.spoil(graph);
    GraphInstance instance(logger, settings, c.code);
    test::expectThrow<std::domain_error>([&] { instance.createGraph(graph); }, c.message);
    // Empty maps after the exception show that the input is checked before any resource is
    // recorded.
    EXPECT_TRUE(instance.getResourceMap().empty());
    EXPECT_TRUE(instance.getResVertexIndexMap().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphConversionRejects, ::testing::ValuesIn(kRejectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The graph itself is valid, so the code 9 is the only ground for refusal. The expected type is
// std::logic_error, whereas bad graph data is reported as std::domain_error, which derives from
// it.
TEST_F(GraphConversion, UnknownGraphTypeIsRejected) {
    const IGraph graph = testing::modelGraph(kTriangle);
    GraphInstance instance(logger, settings, 9);
    test::expectThrow<std::logic_error>([&] { instance.createGraph(graph); },
                                        "Graph type not supported");
}

}  // namespace
}  // namespace tarvek::instance
