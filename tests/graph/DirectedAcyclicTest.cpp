#include "graph/DirectedAcyclic.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"
#include "support/PathEnumeration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace tarvek {
namespace {

using graph::GraphNoResource;
using testing::EdgeInfo0;
using Edges = std::vector<std::uint32_t>;

EdgeInfo0 edge(std::uint32_t u, std::uint32_t v, std::uint32_t id, double cost = 0.0) {
    EdgeInfo0 e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    e.value.cost = cost;
    return e;
}

struct AcyclicFixture {
    AcyclicFixture(const std::vector<EdgeInfo0>& edges, model::VertexId source,
                   std::vector<model::VertexId> targets)
        : graph(edges, 0, false, true),
          sourceTargets{std::move(targets), source},
          support(logger, settings, model, graph, sourceTargets, model::PathSense::NoneType,
                  false),
          engine(logger, support) {}

    // Integer weights written straight into the edges, one per edge id.
    void setWeights(const std::vector<std::int64_t>& weights) {
        for (auto& vertex : graph.forward_graph)
            for (auto& e : vertex.edges) e.value.reducedCost = weights[e.value.id];
    }

    // Target duals in scaled units.
    const std::vector<Path<>>& price(const std::vector<std::int64_t>& scaledTargetDuals) {
        std::vector<double> duals;
        for (const std::int64_t d : scaledTargetDuals) duals.push_back(static_cast<double>(d) * 1e-6);
        support.setTargetDuals(std::move(duals));
        engine.clearGraphSupport();
        engine.solve();
        return engine.getPaths();
    }

    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    GraphNoResource graph;
    model::GraphSourceTargets sourceTargets;
    GraphSupportNoResource<GraphNoResource> support;
    DirectedAcyclic<GraphNoResource> engine;
};

// s=0 -> t=1 over parallel edges of weights 5 and 3, target dual 10: the path
// takes the weight-3 edge and costs 3 - 10 = -7.
TEST(DirectedAcyclic, TakesTheCheaperParallelEdge) {
    AcyclicFixture f({edge(0, 1, 0), edge(0, 1, 1)}, 0, {1});
    f.setWeights({5, 3});
    const auto& paths = f.price({10});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].cost, -7);
    EXPECT_EQ(paths[0].edges, (Edges{1}));
    EXPECT_EQ(paths[0].targetIndex, 0u);
    EXPECT_TRUE(paths[0].edgeWeights.empty());
}

// Regression: the search relaxed every edge whatever the engine's filter said. s=0, a=1, b=2,
// d=3, c=4, t=5; weights s->a 0, a->b 100, a->c 0, s->d 0, d->b 500, b->t -1000, c->t 0. The
// filter of one edge per vertex removes a->b (the dearer out-edge of a, whose head b has two
// in-edges): the path s a b t at -900 is gone and s d b t at -500 is the best one left.
TEST(DirectedAcyclic, EdgesTheFilterRemovedAreNeitherRelaxedNorInAPath) {
    AcyclicFixture f({edge(0, 1, 0), edge(1, 2, 1), edge(1, 4, 2), edge(0, 3, 3), edge(3, 2, 4),
                      edge(2, 5, 5), edge(4, 5, 6)},
                     0, {5});
    f.setWeights({0, 100, 0, 0, 500, -1000, 0});
    ASSERT_EQ(f.price({0}).size(), 1u);
    EXPECT_EQ(f.engine.getPaths()[0].edges, (Edges{0, 1, 5}));

    f.engine.clearFilter();
    ASSERT_TRUE(f.engine.setFilter(1));
    const auto& paths = f.price({0});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].edges, (Edges{3, 4, 5}));
    EXPECT_EQ(paths[0].cost, -500);

    f.engine.clearFilter();
    const auto& restored = f.price({0});
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].cost, -900);
}

struct ThresholdCase {
    const char* name;
    std::int64_t targetDual;
    bool added;
};

class DirectedAcyclicThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// s -> a -> t with weights 2 and 3 (path weight 5): dual 6 gives -1 over two
// edges (not below -2), dual 8 gives -3; dual 5 gives 0.
TEST_P(DirectedAcyclicThreshold, AddsOnlyBelowMinusTheEdgeCount) {
    AcyclicFixture f({edge(0, 1, 0), edge(1, 2, 1)}, 0, {2});
    f.setWeights({2, 3});
    const auto& paths = f.price({GetParam().targetDual});
    EXPECT_EQ(paths.size(), GetParam().added ? 1u : 0u);
    if (!paths.empty()) {
        EXPECT_EQ(paths[0].cost, 5 - GetParam().targetDual);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectedAcyclicThreshold,
                         ::testing::Values(ThresholdCase{"ZeroReducedCost", 5, false},
                                           ThresholdCase{"MinusOneOverTwoEdges", 6, false},
                                           ThresholdCase{"MinusTwoOverTwoEdges", 7, false},
                                           ThresholdCase{"MinusThreeOverTwoEdges", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// 3 -> 0 -> 1 -> 2 with the source 1: vertices 3 and 0 come before the source
// in topological order, so neither is reached although their edges are
// positive, and of the targets 0, 2 and 3 only 2 (weight -4) gives a path.
TEST(DirectedAcyclic, VerticesBeforeTheSourceStayUnreached) {
    AcyclicFixture f({edge(3, 0, 0), edge(0, 1, 1), edge(1, 2, 2)}, 1, {0, 2, 3});
    f.setWeights({1, 1, -4});
    const auto& paths = f.price({0, 0, 0});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].targetIndex, 1u);
    EXPECT_EQ(paths[0].cost, -4);
    const auto& dist = f.engine.getDistances();
    EXPECT_EQ(dist[0], DirectedAcyclic<GraphNoResource>::kUnreached);
    EXPECT_EQ(dist[3], DirectedAcyclic<GraphNoResource>::kUnreached);
}

// Two targets 1 and 2 behind s = 0, weights -5 and -6: two paths tagged by
// their target index.
TEST(DirectedAcyclic, TagsPathsWithTheirTargetIndex) {
    AcyclicFixture f({edge(0, 1, 0), edge(0, 2, 1)}, 0, {2, 1});
    f.setWeights({-5, -6});
    const auto& paths = f.price({0, 0});
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].targetIndex, 0u);
    EXPECT_EQ(paths[0].edges, (Edges{1}));
    EXPECT_EQ(paths[1].targetIndex, 1u);
    EXPECT_EQ(paths[1].edges, (Edges{0}));
}

TEST(DirectedAcyclic, CostsOfGivenPaths) {
    AcyclicFixture f({edge(0, 1, 0, 0.1), edge(1, 2, 1, 0.2)}, 0, {2});
    f.setWeights({7, 11});
    f.support.setTargetDuals({4e-6});
    EXPECT_EQ(f.engine.calculateOriginalCost({0, 1}, {}), 0.1 + 0.2);
    EXPECT_EQ(f.engine.calculateOriginalCost({}, {}), 0.0);
    EXPECT_EQ(f.engine.calculateReducedCost({0, 1}, 0, {}), 14);
    EXPECT_EQ(f.engine.calculateReducedCost({}, 0, {}), -4);
    test::expectThrow<std::out_of_range>([&] { f.engine.calculateReducedCost({0}, 1, {}); },
                                         "target index out of range");
    test::expectThrow<std::out_of_range>([&] { f.engine.calculateOriginalCost({5}, {}); },
                                         "edge id out of range");
}

TEST(DirectedAcyclic, RefusesToSolveWithoutADualPerTarget) {
    AcyclicFixture f({edge(0, 1, 0), edge(0, 2, 1)}, 0, {1, 2});
    f.support.setTargetDuals({1.0});
    test::expectThrow<std::out_of_range>([&] { f.engine.solve(); }, "target index out of range");
    EXPECT_TRUE(f.engine.getPaths().empty());
}

// Random acyclic graphs with negative weights: every vertex's distance is the
// least weight over all enumerated source paths, and each target gives a path
// exactly when its least path undercuts the dual by more than its edge count;
// that path is one of the cheapest enumerated ones.
TEST(DirectedAcyclic, MatchesPathEnumerationOnRandomAcyclicGraphs) {
    std::uint64_t pathsFound = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        testing::RandomGraphOptions options;
        options.vertices = 8;
        options.edges = 18;
        options.minSteps = -10;
        std::mt19937_64 rng(seed * 7919);
        std::uniform_int_distribution<std::uint32_t> vertex(0, options.vertices - 1);
        std::uniform_int_distribution<std::int64_t> dualDraw(-1500000, 3000000);
        const model::VertexId source = vertex(rng) / 2;
        std::vector<model::VertexId> targets{vertex(rng), vertex(rng), options.vertices - 1};
        AcyclicFixture f(testing::randomEdges(seed, options), source, targets);
        std::unordered_map<model::VertexId, double> vertexDuals;
        for (model::VertexId v = 0; v < options.vertices; ++v)
            vertexDuals[v] = static_cast<double>(dualDraw(rng)) * 1e-6;
        f.support.setDuals(vertexDuals, {}, false);
        std::vector<std::int64_t> targetDuals;
        for (std::size_t i = 0; i < targets.size(); ++i) targetDuals.push_back(dualDraw(rng));
        const std::vector<Path<>> paths = f.price(targetDuals);

        const auto weighted = testing::weightedEdges(
            f.graph, [](const auto& e) { return e.value.reducedCost; });
        const std::size_t n = f.graph.num_vertices();
        for (model::VertexId v = 0; v < n; ++v) {
            const auto all = testing::allSimplePaths(n, weighted, source, v);
            std::int64_t best = DirectedAcyclic<GraphNoResource>::kUnreached;
            for (const auto& p : all) best = std::min(best, p.weight);
            EXPECT_EQ(f.engine.getDistances()[v], best) << "vertex " << v;
        }
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(i);
            const auto all = testing::allSimplePaths(n, weighted, source, targets[i]);
            std::vector<const Path<>*> found;
            for (const auto& p : paths)
                if (p.targetIndex == i) found.push_back(&p);
            ASSERT_LE(found.size(), 1u);
            if (all.empty()) {
                EXPECT_TRUE(found.empty());
                continue;
            }
            std::int64_t best = all[0].weight;
            for (const auto& p : all) best = std::min(best, p.weight);
            std::size_t fewest = SIZE_MAX, most = 0;
            for (const auto& p : all)
                if (p.weight == best) {
                    fewest = std::min(fewest, p.edgeIds.size());
                    most = std::max(most, p.edgeIds.size());
                }
            const std::int64_t reduced = best - targetDuals[i];
            if (reduced < -static_cast<std::int64_t>(most)) {
                EXPECT_EQ(found.size(), 1u);
            }
            if (reduced >= -static_cast<std::int64_t>(fewest)) {
                EXPECT_TRUE(found.empty());
            }
            if (found.empty()) continue;
            ++pathsFound;
            EXPECT_EQ(found[0]->cost, reduced);
            EXPECT_LT(found[0]->cost, -static_cast<std::int64_t>(found[0]->edges.size()));
            const bool enumerated = std::any_of(all.begin(), all.end(), [&](const auto& p) {
                return p.weight == best && p.edgeIds == found[0]->edges;
            });
            EXPECT_TRUE(enumerated);
        }
    }
    // The instances must exercise the delivery, not only the refusals.
    EXPECT_GT(pathsFound, 30u);
}

}  // namespace
}  // namespace tarvek
