#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/IModel.hpp"
#include "support/ModelGraphs.hpp"

namespace tarvek {
namespace {

// A binary subproblem from 0 to the last vertex whose best solution needs several of its paths,
// and one row per item vertex (visited at most once, or exactly once).
struct BinaryCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::vector<double> costs;
    std::uint32_t vertices;
    double maxPaths;
    IConstraint::Sense itemSense;
    double optimum;
};

class BinarySubproblem : public ::testing::TestWithParam<BinaryCase> {};

// Regression: a binary path column sits at its upper bound 1 with a negative reduced cost, and
// pricing returns it again before the paths behind it; the solve must price past it.
TEST_P(BinarySubproblem, UsesEveryPathItNeeds) {
    const BinaryCase& c = GetParam();
    IModel model("binary");
    model.setParam("LogLevel", 6u);
    model.setParam("LogFilepath", std::string());
    model.setParam("NumThreads", 2u);
    const IGraph& graph = model.addGraph(testing::modelEdges(c.edges), c.costs);
    model.addSubproblem(graph, VertexId{0}, VertexId{c.vertices - 1}, 0.0, 0.0, c.maxPaths,
                        IVariable::Domain::Binary);
    for (std::uint32_t v = 1; v + 1 < c.vertices; ++v) {
        std::unordered_map<GraphId, LinearGraphExpr> exprs;
        exprs[GraphId{0}].vertexTerms = {{1.0, graph.vertices[v]}};
        model.addConstraint({}, {}, std::move(exprs), c.itemSense, 1.0);
    }
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    ASSERT_NE(model.getSolution(0), nullptr);
    EXPECT_NEAR(model.getSolution(0)->cost, c.optimum, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinarySubproblem,
    ::testing::Values(
        // Paths 0 -> k -> 4 of cost -5, -3 and -1, up to three of them: all three, -9.
        BinaryCase{"ThreeDisjointPaths",
                   {{0, 1}, {1, 4}, {0, 2}, {2, 4}, {0, 3}, {3, 4}},
                   {-5.0, 0.0, -3.0, 0.0, -1.0, 0.0},
                   5,
                   3.0,
                   IConstraint::Sense::LessEqual,
                   -9.0},
        // Items 1 and 2 each on a path of its own, 0 -> 1 -> 3 and 0 -> 2 -> 3: feasible at 4.
        BinaryCase{"TwoItemsTwoPaths",
                   {{0, 1}, {1, 3}, {0, 2}, {2, 3}},
                   {1.0, 1.0, 1.0, 1.0},
                   4,
                   2.0,
                   IConstraint::Sense::Equal,
                   4.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
