/*
 * Checks the text dump of a graph model by splitting it into lines, picking the records that start
 * with a given letter and comparing them with the graph in memory or with literal lines. Each test
 * builds a model, adds its subproblems, calls convert() once they are all in, then build() with a
 * subproblem's index and write() into the scratch folder. WindowModel supplies the graphs with a
 * resource; the other tests fill a ConvertedModel themselves.
 */
#include "FileFixture.hpp"
#include "graph/GraphSetupData.hpp"
#include "instance/GraphModel.hpp"
#include "io/GraphModelIO.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using test::expectThrow;

// A closing newline adds no empty entry: "a\nb\n" gives two lines, so lines.back() is the last
// record of a dump.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> recordsOf(const std::vector<std::string>& lines, char letter) {
    std::vector<std::string> records;
    for (const std::string& line : lines)
        if (!line.empty() && line[0] == letter) records.push_back(line);
    return records;
}

// Skips the letter and the blank, then reads until something is not an integer: "n 0 3 1 2" gives
// 0, 3, 1, 2. The record needs at least two characters, or substr throws.
std::vector<long long> numbersAfterLetter(const std::string& record) {
    std::istringstream in(record.substr(2));
    std::vector<long long> numbers;
    for (long long x; in >> x;) numbers.push_back(x);
    return numbers;
}

// A user model with one time-window resource (vertex rows: lower 0 and upper 50 everywhere; edge
// row: consumption 1), its subproblems and their conversion.
struct WindowModel : testing::ConvertedModel {
    WindowModel(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ends,
                std::vector<double> costs, std::uint32_t numVertices, IGraph::PathSense sense) {
        settings.NumThreads = 1;
        std::vector<IResource> resources{IResource(
            {std::vector<std::int32_t>(numVertices, 0), std::vector<std::int32_t>(numVertices, 50)},
            {std::vector<std::int32_t>(ends.size(), 1)}, {}, 1, "time")};
        graph = &model.addGraph(
            testing::modelEdges(ends), std::move(costs), {}, std::move(resources), sense, {},
            sense == IGraph::PathSense::Simple ? testing::everyVertexIsANeighbour(numVertices)
                                               : std::vector<std::vector<VertexId>>{});
    }
    // The rule refers to its resource by the name "time" given in the constructor. The values 1.0,
    // 0.0, 1.0 and Binary show up as "1 0 1 B" at the end of the expected 's' records.
    void addSubproblem(std::uint32_t source, std::uint32_t target) {
        model.addSubproblem(*graph, VertexId{source}, VertexId{target}, 1.0, 0.0, 1.0,
                            IVariable::Domain::Binary, {},
                            {IRule(IRule::Type::Window, {"time"}, "w")});
    }
};

using GraphModelDump = test::ScratchFolder;

// Source 0, target 4: 0 -> 1 -> 4 and 0 -> 2 -> 4, plus the cycle 2 -> 3 -> 2 and the dead end
// 1 -> 5. Preprocessing drops vertex 5 (it reaches no target) and, on a simple path, vertex 3 (it
// can only be left back to 2), and renumbers the rest 0 to 3.
TEST_F(GraphModelDump, PreprocessedGraphModelIsWrittenInItsOwnIndices) {
    WindowModel u({{0, 1}, {1, 4}, {0, 2}, {2, 4}, {2, 3}, {3, 2}, {1, 5}},
                  {1.0, 2.0, 1.5, 0.25, 3.0, 1.0, 4.0}, 6, IGraph::PathSense::Simple);
    u.addSubproblem(0, 4);
    u.convert();
    model::GraphModel gm = u.build(0);
    // The order matters: setup data are made for the graph with its vertices already removed and
    // renumbered, and the cuts below are stored in them.
    gm.graphPreprocessor->initialize();
    gm.graphPreprocessor->preprocess();
    gm.setupData();
    // Two rank-1 cuts of different families, written family by family.
    gm.graphSetupData->cuts<5, 4>().push_back(
        {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 2}}}, {0, 1, 2, 3}, 17, 0.0});
    // Added second but expected first in the dump, so the records follow the order of the families
    // and not that of the calls.
    gm.graphSetupData->cuts<1, 2>().push_back({{{{2, 1}}}, {2}, 9, 0.0});

    const auto& container = dynamic_cast<const graph::GraphVE&>(*gm.graph);
    const std::size_t n = container.num_vertices();
    ASSERT_LT(n, 6u) << "preprocessing removed nothing";

    gm.write(path("dump.txt"));
    // The name given ended in .txt; write() swaps the extension for .graph.
    const auto lines = linesOf(readText(path("dump.graph")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "p 1 1");
    // Source and target keep the user's numbers: the target is still 4, although the four vertices
    // left have inner ids that end at 3.
    EXPECT_EQ(recordsOf(lines, 's'), std::vector<std::string>{"s 0 0 0 4 1 0 1 B"});
    EXPECT_EQ(recordsOf(lines, 'g'),
              std::vector<std::string>{"g 0 " + std::to_string(n) + " " +
                                       std::to_string(container.num_edges()) + " 1 S"});
    EXPECT_EQ(recordsOf(lines, 'r'), std::vector<std::string>{"r 0 time E 1 V 2 G 0 L 1"});

    const auto vertices = recordsOf(lines, 'v');
    ASSERT_EQ(vertices.size(), n);
    for (std::size_t v = 0; v < n; ++v) {
        const auto& value = container.forward_graph[v].value;
        EXPECT_EQ(vertices[v], "v 0 " + std::to_string(v) + " 0 " + std::to_string(value[0]) + " " +
                                   std::to_string(value[1]));
    }
    std::vector<std::string> expectedEdges;
    for (std::size_t v = 0; v < n; ++v)
        for (const auto& e : container.forward_graph[v].edges) {
            char cost[64];
            // Rounds to millionths first, as the dump prints from a scaled integer: 0.25 becomes
            // 250000 and then 0.250000. The integer step also makes a tiny negative cost print as
            // 0.000000 and not -0.000000.
            std::snprintf(cost, sizeof cost, "%.6f", std::llround(e.value.cost * 1e6) / 1e6);
            expectedEdges.push_back("e 0 " + std::to_string(e.value.id) + " " + std::to_string(v) +
                                    " " + std::to_string(e.target_id) + " " + cost + " " +
                                    std::to_string(e.value.resources[0]));
        }
    EXPECT_EQ(recordsOf(lines, 'e'), expectedEdges);

    // Every vertex was every vertex's neighbour: each surviving vertex lists all n, in inner ids.
    const auto neighbourhoods = recordsOf(lines, 'n');
    ASSERT_EQ(neighbourhoods.size(), n);
    for (std::size_t v = 0; v < n; ++v) {
        auto ids = numbersAfterLetter(neighbourhoods[v]);
        // Two leading numbers, the second being the vertex, then the list: with four vertices left
        // that makes six. The order inside the list is not checked, hence the sort.
        ASSERT_EQ(ids.size(), n + 2);
        EXPECT_EQ(ids[1], static_cast<long long>(v));
        std::vector<long long> list(ids.begin() + 2, ids.end());
        std::sort(list.begin(), list.end());
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(list[i], static_cast<long long>(i));
    }
    // Each record holds the two family numbers, the cut's 9 or 17, its pairs and then its list:
    // {2, 1} and {2} give "2 1 2". The last field of the cut, 0.0, does not appear.
    EXPECT_EQ(recordsOf(lines, 'x'),
              (std::vector<std::string>{"x 1 2 9 2 1 2", "x 5 4 17 0 1 1 1 2 1 3 1 1 2 0 1 2 3"}));
}

// Two subproblems on one graph price on one shared container; each graph model's dump has a
// name of its own and lists the subproblems of both.
TEST_F(GraphModelDump, GraphModelsSharingAGraphDoNotOverwriteEachOther) {
    WindowModel u({{0, 1}, {1, 2}, {0, 2}, {2, 3}}, {1.0, 1.0, 3.0, 1.0}, 4,
                  IGraph::PathSense::NoneType);
    u.addSubproblem(0, 3);
    u.addSubproblem(0, 2);
    u.convert();
    model::GraphModel first = u.build(0);
    model::GraphModel second = u.build(1);
    // Without a shared container the rest would prove nothing, so the test stops here.
    ASSERT_EQ(first.graph, second.graph);

    const std::string pattern = path("g.txt");
    const std::string firstPath = graphDumpPath(pattern, 0, 7, 0, first.id);
    const std::string secondPath = graphDumpPath(pattern, 0, 7, 0, second.id);
    ASSERT_NE(firstPath, secondPath);
    // The path already ends in .graph, so write() keeps it and the file is read back under the
    // same name.
    first.write(firstPath);
    second.write(secondPath);
    for (const std::string& file : {firstPath, secondPath}) {
        SCOPED_TRACE(file);
        const auto lines = linesOf(readText(file));
        EXPECT_EQ(lines[3], "p 1 1");
        EXPECT_EQ(recordsOf(lines, 's'),
                  (std::vector<std::string>{"s 0 0 0 3 1 0 1 B", "s 1 0 0 2 1 0 1 B"}));
        // No preprocessing ran, so the counts are those of the input; the final letter is N for
        // NoneType where a simple path has S.
        EXPECT_EQ(recordsOf(lines, 'g'), std::vector<std::string>{"g 0 4 4 1 N"});
        // Path sense NoneType: no setup data, the dump ends with the edges.
        EXPECT_TRUE(lines.back().starts_with("e "));
    }
    // The numbers go between the stem and the last extension, and .graph is added after it. A name
    // whose only dot comes first has no extension, so .hidden is all stem.
    EXPECT_EQ(graphDumpPath("dumps/g.txt", 0, 12, 0, 3), "dumps/g_0_12_0_3.txt.graph");
    EXPECT_EQ(graphDumpPath("g", 0, 1, 2, 3), "g_0_1_2_3.graph");
    EXPECT_EQ(graphDumpPath("out/.hidden", 0, 1, 2, 3), "out/.hidden_0_1_2_3.graph");
}

// A resource-free graph model has a dump too (its vertices and edges carry no integers), with
// the cost printed from its scaled integer: 1234567 units give 1.234567, -500000 give -0.500000.
TEST_F(GraphModelDump, ResourceFreeGraphModelAndScaledCosts) {
    testing::ConvertedModel u;
    u.settings.NumThreads = 1;
    u.graph = &u.model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}),
                                {1.234567, -0.5, 2.0000004});
    u.model.addSubproblem(*u.graph, VertexId{0}, VertexId{2}, 1.0, 0.0, 1.0,
                          IVariable::Domain::Binary);
    u.convert();
    model::GraphModel gm = u.build(0);
    gm.write(path("free.lp"));
    const auto lines = linesOf(readText(path("free.graph")));
    EXPECT_EQ(recordsOf(lines, 'v'), (std::vector<std::string>{"v 0 0 0", "v 0 1 0", "v 0 2 0"}));
    // Records are grouped by source vertex, so edge 2 (0 to 2) comes before edge 1 (1 to 2). The
    // cost 2.0000004 rounds to 2000000 units and prints as 2.000000.
    EXPECT_EQ(recordsOf(lines, 'e'),
              (std::vector<std::string>{"e 0 0 0 1 1.234567", "e 0 2 0 2 2.000000",
                                        "e 0 1 1 2 -0.500000"}));

    // Done after the dump checks, as gm cannot be dumped any more. The last check builds a fresh
    // graph model, so that the absent folder is what fails.
    gm.disableGraph();
    expectThrow<std::logic_error>([&] { gm.write(path("free.lp")); },
                                  "GraphModel::write: the graph model has no graph");
    expectThrow<std::domain_error>([&] { u.build(0).write(path("missing/free.lp")); },
                                   "File could not open");
}

// A symlink planted at the dump's name is replaced by the dump, never written through.
TEST_F(GraphModelDump, APlantedSymlinkAtTheDumpRedirectsNothing) {
    testing::ConvertedModel u;
    u.settings.NumThreads = 1;
    u.graph = &u.model.addGraph(testing::modelEdges({{0, 1}, {1, 2}}), {1.0, 2.0});
    u.model.addSubproblem(*u.graph, VertexId{0}, VertexId{2}, 1.0, 0.0, 1.0,
                          IVariable::Domain::Binary);
    u.convert();
    writeText(path("victim.txt"), "precious\n");
    std::filesystem::create_directories(path("out"));
    std::filesystem::create_symlink(path("victim.txt"), path("out/dump.graph"));
    u.build(0).write(path("out/dump.lp"));
    EXPECT_EQ(readText(path("victim.txt")), "precious\n");
    EXPECT_FALSE(std::filesystem::is_symlink(path("out/dump.graph")));
    EXPECT_EQ(recordsOf(linesOf(readText(path("out/dump.graph"))), 'e').size(), 2u);
    // One entry means that no temporary file stays behind and that no out/dump.lp appears: that
    // name only serves to derive the dump's.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace tarvek
