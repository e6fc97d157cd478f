#include "graph/DirectedAcyclic.hpp"
#include "graph/Dijkstra.hpp"
#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessorNoResource.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "instance/Factory.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/GraphModelMapper.hpp"
#include "instance/SubproblemInstance.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"
#include "support/ModelGraphs.hpp"
#include "support/PathEnumeration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using instance::GraphInstance;
using instance::SubproblemInstance;
using model::ShortestPaths;
using GraphNoResource = tarvek::graph::GraphNoResource;
using Ends = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

constexpr std::uint32_t kNoFilter = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// One user model with one resource-free graph and its subproblems, converted as the solver does.
struct UserModel : testing::ConvertedModel {
    explicit UserModel(const Ends& ends, std::vector<double> edgeCosts = {},
                       std::vector<double> vertexCosts = {},
                       IGraph::PathSense sense = IGraph::PathSense::NoneType,
                       std::vector<std::vector<VertexId>> neighbourhoods = {}) {
        graph = &model.addGraph(testing::modelEdges(ends), std::move(edgeCosts),
                                std::move(vertexCosts), {}, sense, {}, std::move(neighbourhoods));
    }

    const ISubproblem& addSubproblem(std::uint32_t source, std::uint32_t target, double obj = 1.0,
                                     double lb = 0.0, double ub = 5.0) {
        return model.addSubproblem(*graph, VertexId{source}, VertexId{target}, obj, lb, ub,
                                   IVariable::Domain::Integer);
    }
};

// 0 -> 1 -> 2 and 0 -> 2: acyclic, type code 0. 0 -> 1 -> 0, 1 -> 2 with positive costs: code 1.
const Ends kAcyclic{{0, 1}, {1, 2}, {0, 2}};
const Ends kCyclic{{0, 1}, {1, 0}, {1, 2}};

struct SlotCase {
    const char* name;
    Ends ends;
    std::uint8_t code;
};

class GraphModelFactorySlots : public ::testing::TestWithParam<SlotCase> {};

// Whatever the heuristic filter settings, a resource-free graph model has only its exact engine,
// without filter or limits; the support, mapper and preprocessor are the resource-free ones.
TEST_P(GraphModelFactorySlots, ExactSlotHoldsDijkstraAndTheOtherSlotsStayClosed) {
    UserModel u(GetParam().ends, {1.0, 2.0, 3.0});
    u.settings.Pricer_HeuristicLowFilter = 7;
    u.settings.Pricer_HeuristicMediumFilter = 3;
    u.settings.Pricer_HeuristicHighFilter = 12;
    u.addSubproblem(0, 2, 4.0, 1.0, 3.0);
    u.convert();
    ASSERT_EQ(u.code, GetParam().code);
    const model::GraphModel g = u.build(0);

    const model::SppInfo& exact = g.shortestPaths[ShortestPaths::kExactSlot];
    EXPECT_NE(dynamic_cast<const Dijkstra<GraphNoResource>*>(exact.rcspp.get()), nullptr);
    EXPECT_EQ(exact.filterSize, kNoFilter);
    EXPECT_EQ(exact.domLimit, kNoLimit);
    EXPECT_EQ(exact.labelLimit, kNoLimit);
    for (std::size_t slot = 0; slot < ShortestPaths::kExactSlot; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(g.shortestPaths[slot].rcspp, nullptr);
        EXPECT_EQ(g.shortestPaths[slot].filterSize, 0u);
        EXPECT_EQ(g.shortestPaths[slot].domLimit, kNoLimit);
        EXPECT_EQ(g.shortestPaths[slot].labelLimit, kNoLimit);
    }
    EXPECT_NE(dynamic_cast<const GraphSupportNoResource<GraphNoResource>*>(g.graphSupport.get()),
              nullptr);
    EXPECT_NE(dynamic_cast<const GraphMapper<GraphNoResource>*>(g.graphMapper.get()), nullptr);
    EXPECT_NE(dynamic_cast<const GraphPreprocessorNoResource<GraphNoResource>*>(
                  g.graphPreprocessor.get()),
              nullptr);
    EXPECT_EQ(g.graph, u.container.get());
    EXPECT_EQ(&g.graphSupport->sourceTargets, g.sourceTargets.get());
    EXPECT_EQ(g.id, 0u);
    EXPECT_EQ(g.sourceTargets->source, 0u);
    EXPECT_EQ(g.sourceTargets->targets, (std::vector<model::VertexId>{2}));
    EXPECT_EQ(g.domain, model::Variable::Domain::Integer);
    EXPECT_EQ(g.pathSense, model::PathSense::NoneType);
    EXPECT_EQ(g.graphSetupData, nullptr);
    EXPECT_EQ(g.objectives, (std::vector<double>{4.0}));
    EXPECT_EQ(g.lowerBounds, (std::vector<double>{1.0}));
    EXPECT_EQ(g.upperBounds, (std::vector<double>{3.0}));
    EXPECT_TRUE(u.instances[0]->getData().ruleProps.empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, GraphModelFactorySlots,
                         ::testing::Values(SlotCase{"Acyclic", kAcyclic, 0},
                                           SlotCase{"CyclicNonNegative", kCyclic, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Simple graph of type code 0 is still priced without path memory: model path sense 1, no
// setup data, and the neighbourhoods are not read.
TEST(GraphModelFactory, ResourceFreeDispatchIgnoresTheGraphsPathSense) {
    UserModel u(kAcyclic, {}, {}, IGraph::PathSense::Simple, {{VertexId{1}}, {VertexId{0}}, {VertexId{0}}});
    u.addSubproblem(0, 2);
    u.convert();
    const model::GraphModel g = u.build(0);
    EXPECT_EQ(g.pathSense, model::PathSense::NoneType);
    EXPECT_EQ(g.graphSetupData, nullptr);
    EXPECT_TRUE(u.instances[0]->getData().setupData.neighbourhoods.empty());
}

// Called directly with Simple, the factory hands over the setup data with the neighbourhoods.
TEST(GraphModelFactory, SimplePathSenseGetsTheSetupData) {
    UserModel u(kAcyclic, {}, {}, IGraph::PathSense::Simple, {{VertexId{1}}, {VertexId{0}, VertexId{2}}, {VertexId{1}}});
    const ISubproblem& s = u.addSubproblem(0, 2);
    u.convert();
    const model::GraphModel g = u.instances[0]->createGraphModelNoResource(
        s, *u.container, IGraph::PathSense::Simple, u.model);
    EXPECT_EQ(g.pathSense, model::PathSense::Simple);
    EXPECT_EQ(g.graphSetupData, &u.instances[0]->getData().setupData);
    EXPECT_FALSE(g.graphSetupData->neighbourhoods.empty());
}

TEST(GraphModelFactory, AcyclicFactoryPutsTheAcyclicEngineIntoTheExactSlot) {
    UserModel u(kAcyclic);
    const ISubproblem& s = u.addSubproblem(0, 2);
    u.convert();
    const model::GraphModel g = u.instances[0]->createGraphModelDirectedAcyclicNoResource(
        s, *u.container, IGraph::PathSense::NoneType, u.model);
    const model::SppInfo& exact = g.shortestPaths[ShortestPaths::kExactSlot];
    EXPECT_NE(dynamic_cast<const DirectedAcyclic<GraphNoResource>*>(exact.rcspp.get()), nullptr);
    EXPECT_EQ(exact.filterSize, kNoFilter);
    for (std::size_t slot = 0; slot < ShortestPaths::kExactSlot; ++slot)
        EXPECT_EQ(g.shortestPaths[slot].rcspp, nullptr);
}

struct ObjectiveCase {
    const char* name;
    std::vector<double> vertexCosts;
    double expected;
};

class GraphModelFactoryObjective : public ::testing::TestWithParam<ObjectiveCase> {};

// Objective coefficient 4; the target is vertex 2.
TEST_P(GraphModelFactoryObjective, AddsOnlyATargetCostAboveTheTolerance) {
    UserModel u(kAcyclic, {}, GetParam().vertexCosts);
    u.addSubproblem(0, 2, 4.0);
    u.convert();
    EXPECT_EQ(u.build(0).objectives, (std::vector<double>{GetParam().expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphModelFactoryObjective,
    ::testing::Values(ObjectiveCase{"NoVertexCosts", {}, 4.0},
                      ObjectiveCase{"ExactlyTolerance", {9.0, 9.0, 1e-6}, 4.0},
                      ObjectiveCase{"MinusTolerance", {9.0, 9.0, -1e-6}, 4.0},
                      ObjectiveCase{"AboveTolerance", {9.0, 9.0, 1.5e-6}, 4.0 + 1.5e-6},
                      ObjectiveCase{"NegativeCost", {9.0, 9.0, -2.5}, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphModelFactory, RefusesACodeWithoutAFactory) {
    UserModel u(kAcyclic);
    const ISubproblem& s = u.addSubproblem(0, 2);
    u.convert();
    GraphInstance other(u.logger, u.settings, 9);
    SubproblemInstance instance(u.logger, u.settings, u.exec, other, false);
    test::expectThrow<std::logic_error>(
        [&] { instance.createGraphModel(s, *u.container, u.model); }, "Graph type not supported");
}

TEST(GraphModelFactory, RefusesAContainerOfAnotherGraphType) {
    UserModel u(kAcyclic);
    const ISubproblem& s = u.addSubproblem(0, 2);
    u.convert();
    const std::vector<tarvek::graph::edge_info<instance::EdgeDataVE>> edges(1);
    const std::vector<tarvek::graph::vertex_info<std::array<std::int32_t, 2>>> vertices(2);
    tarvek::graph::GraphVE resourceGraph(edges, vertices, 0, false, true);
    test::expectThrow<std::invalid_argument>(
        [&] { (void)u.instances[0]->createGraphModel(s, resourceGraph, u.model); },
        "createGraphModel: graph container is not of the subproblem's graph type");
}

TEST(GraphModelFactory, RefusesAnUnknownDomainBeforeBuildingAnything) {
    UserModel u(kAcyclic);
    ISubproblem s = u.addSubproblem(0, 2);
    u.convert();
    s.domain = static_cast<IVariable::Domain>(7);
    test::expectThrow<std::logic_error>(
        [&] { (void)u.instances[0]->createGraphModel(s, *u.container, u.model); },
        "Non-existing Domain");
}

// Random resource-free user graphs (acyclic with costs of either sign, or cyclic with positive
// costs) and random duals on multiples of 0.5, so every scaled weight is exact: the exact slot,
// priced as the pricer does, returns the cheapest source-target path of the user's graph, in the
// user's edge ids, when its reduced cost is negative, and nothing otherwise.
//
// Reduced cost of a user path (one target, unshared graph): edge costs minus every vertex dual on
// it (source and target whole, inner vertices half on entry and half on exit) minus the target
// dual.
TEST(GraphModelFactory, ExactSlotFindsTheCheapestUserPath) {
    std::uint64_t found = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const bool acyclic = seed % 2 == 1;
        std::mt19937_64 rng(seed);
        const std::uint32_t n = 7;
        std::uniform_int_distribution<std::uint32_t> vertex(0, n - 1);
        std::uniform_int_distribution<int> halfSteps(acyclic ? -6 : 2, 10);
        // Positive costs of at least 1 and vertex duals of at most 0.25 (half-rule charge per
        // edge at most 0.25 + 0.25) keep the cyclic graphs' weights positive.
        std::uniform_int_distribution<int> dualSteps(-4, acyclic ? 4 : 1);
        Ends ends{{0, n - 1}};
        while (ends.size() < 14) {
            std::uint32_t a = vertex(rng), b = vertex(rng);
            if (a == b) continue;
            if (acyclic && a > b) std::swap(a, b);
            ends.emplace_back(a, b);
        }
        std::vector<double> costs;
        for (std::size_t k = 0; k < ends.size(); ++k) costs.push_back(0.5 * halfSteps(rng));
        const std::uint32_t target = 1 + vertex(rng) % (n - 1);
        UserModel u(ends, costs);
        u.addSubproblem(0, target);
        u.convert();
        ASSERT_EQ(u.code, acyclic ? 0 : 1);
        model::GraphModel g = u.build(0);
        g.initializeRcspp();

        std::unordered_map<model::VertexId, double> vertexDuals;
        for (model::VertexId v = 0; v < n; ++v) vertexDuals[v] = 0.25 * dualSteps(rng);
        const double targetDual = 0.5 * std::uniform_int_distribution<int>(-2, 14)(rng);
        g.graphSupport->setTargetDuals({targetDual});
        g.graphSupport->setDuals(vertexDuals, {}, false);
        model::SppInfo& exact = g.shortestPaths[ShortestPaths::kExactSlot];
        exact.rcspp->clearGraphSupport();
        exact.rcspp->clearFilter();
        exact.rcspp->setFilter(exact.filterSize);
        exact.rcspp->setDomLimit(exact.domLimit);
        exact.rcspp->setLabelLimit(exact.labelLimit);
        exact.rcspp->solve();

        // The oracle in scaled units on the user's graph.
        const auto scaled = [](double x) { return static_cast<std::int64_t>(std::llround(x * 1e6)); };
        std::vector<testing::WeightedEdge> userEdges;
        for (std::uint32_t k = 0; k < ends.size(); ++k)
            userEdges.push_back({ends[k].first, ends[k].second, scaled(costs[k]), k});
        const auto pathCost = [&](const std::vector<std::uint32_t>& edgeIds) {
            // A path pays the duals of its edges' tails: the source and every vertex it
            // passes, not its last vertex (the definition of its master column).
            std::int64_t cost = -scaled(targetDual);
            for (const std::uint32_t k : edgeIds)
                cost += scaled(costs[k]) - scaled(vertexDuals[ends[k].first]);
            return cost;
        };
        std::optional<std::int64_t> best;
        for (const auto& p : testing::allSimplePaths(n, userEdges, 0, target)) {
            const std::int64_t c = pathCost(p.edgeIds);
            if (!best || c < *best) best = c;
        }

        const auto& paths = exact.rcspp->getPaths();
        if (!best || *best >= 0) {
            EXPECT_TRUE(paths.empty());
            continue;
        }
        ASSERT_EQ(paths.size(), 1u);
        ++found;
        EXPECT_EQ(paths[0].cost, *best);
        std::vector<std::uint32_t> outer;
        for (const std::uint32_t e : paths[0].edges)
            for (const model::EdgeId o : g.graphMapper->edgeInnerToOuterId(e)) outer.push_back(o);
        EXPECT_EQ(pathCost(outer), *best);
        ASSERT_FALSE(outer.empty());
        EXPECT_EQ(ends[outer.front()].first, 0u);
        EXPECT_EQ(ends[outer.back()].second, target);
        for (std::size_t k = 1; k < outer.size(); ++k)
            EXPECT_EQ(ends[outer[k - 1]].second, ends[outer[k]].first);
    }
    EXPECT_GT(found, 20u);
}

// Three subproblems from source 0 of one graph are merged into one graph model, which is then
// preprocessed as the only graph model of its graph: vertex 5 is a dead end, so the vertices
// after it are renumbered, and target 1 would be the inside of the chain 0 -> 1 -> 2 if it were
// not a target. Every target must survive in inner ids, and each priced path must map back to
// its own subproblem and the user's edges.
//
//   edge: 0:0->1 1.0  1:1->2 1.0  2:2->3 1.0  3:0->3 5.0  4:3->4 1.0  5:0->5 1.0  6:2->6 0.5
//         7:6->4 0.5
//   cheapest: to 4 over 0,1,6,7 = 3; to 1 over 0 = 1; to 6 over 0,1,6 = 2.5
TEST(GraphModelFactory, MergedTargetsSurvivePreprocessingAndMapBack) {
    const Ends ends{{0, 1}, {1, 2}, {2, 3}, {0, 3}, {3, 4}, {0, 5}, {2, 6}, {6, 4}};
    UserModel u(ends, {1.0, 1.0, 1.0, 5.0, 1.0, 1.0, 0.5, 0.5});
    const std::vector<std::uint32_t> targets{4, 1, 6};
    for (const std::uint32_t t : targets) u.addSubproblem(0, t);
    u.convert();
    ASSERT_LE(u.code, 1);
    std::vector<model::GraphModel> models;
    for (std::size_t k = 0; k < targets.size(); ++k) models.push_back(u.build(k));

    GraphModelMapper mapper;
    mapper.moveGraphModels(models, 1, {{{0, 0, model::Variable::Domain::Integer}, {0, 1, 2}}});
    ASSERT_EQ(models.size(), 1u);
    model::GraphModel& g = models[0];
    g.graphPreprocessor->initialize();
    g.graphPreprocessor->preprocess();
    mapper.updateInnerTargets(models);
    ASSERT_LT(g.graph->num_vertices(), 7u);

    const auto& inner = g.sourceTargets->targets;
    ASSERT_EQ(inner.size(), 3u);
    for (std::uint64_t p = 0; p < inner.size(); ++p) {
        const GraphModelTarget outer = mapper.innerToOuterId(0, p);
        EXPECT_EQ(g.graphMapper->vertexInnerToOuterId(inner[p]), targets[outer.graphModelId]);
        EXPECT_EQ(mapper.outerToInnerId(outer.graphModelId, outer.index),
                  (GraphModelTarget{p, 0}));
    }

    g.initializeRcspp();
    // Target duals of the subproblems 0, 1, 2: 10, 10, 10.
    g.graphSupport->setTargetDuals({10.0, 10.0, 10.0});
    g.graphSupport->setDuals({}, {}, false);
    model::SppInfo& exact = g.shortestPaths[ShortestPaths::kExactSlot];
    exact.rcspp->clearGraphSupport();
    exact.rcspp->clearFilter();
    exact.rcspp->setFilter(exact.filterSize);
    exact.rcspp->solve();

    const std::vector<std::int64_t> expectedCost{-7000000, -9000000, -7500000};
    const std::vector<std::vector<model::EdgeId>> expectedEdges{{0, 1, 6, 7}, {0}, {0, 1, 6}};
    std::vector<bool> seen(targets.size(), false);
    for (const Path<>& path : exact.rcspp->getPaths()) {
        const std::uint32_t k = mapper.innerToOuterId(0, path.targetIndex).graphModelId;
        SCOPED_TRACE(k);
        seen[k] = true;
        std::vector<model::EdgeId> outer;
        for (const std::uint32_t e : path.edges)
            for (const model::EdgeId o : g.graphMapper->edgeInnerToOuterId(e)) outer.push_back(o);
        EXPECT_EQ(path.cost, expectedCost[k]);
        EXPECT_EQ(outer, expectedEdges[k]);
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace tarvek
