#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"
#include "support/ResourceGraphOracles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(GraphSupportStepSize, ZeroConsumptionCycleFailsAndKeepsEarlierSteps) {
    // Vertex 0 is on no cycle; the cycle 1 -> 2 -> 1 has an edge consuming 0,
    // so vertex 1 fails and vertex 0's step stays written.
    const auto instance = wideInstance(3, {{0, 1, 1}, {1, 2, 0}, {2, 1, 3}});
    ResourceFixture<graph::GraphVE> f(instance, 0, 2);
    f.support.stepSizes_ = {7, 7, 7};
    test::expectThrow<std::domain_error>([&] { f.support.calculateStepSize(); },
                                         "Graph StepSize must be positive");
    EXPECT_EQ(f.support.stepSizes_, (std::vector<std::int32_t>{536870911, 7, 7}));
}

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
        } else {
            test::expectThrow<std::domain_error>([&] { f.support.prepareStepSize(); },
                                                 "Graph StepSize must be positive");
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
