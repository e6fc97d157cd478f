// Exact pricing on graphs prepared the two ways presolve prepares them: a graph shared by several
// subproblems gets only GraphPreprocessor::initialize(), an unshared one initialize() and then
// preprocess(). Both must leave the exact engine every feasible walk, whatever the windows' sign
// or magnitude.

#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "instance/GraphModel.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/Configurations.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExactSlotPricing.hpp"
#include "support/PricingInstances.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using model::ShortestPaths;
using testing::ResourceModel;

// ---------------------------------------------------------------------------------------------
// A shared graph prepared by initialize() alone.

class SharedGraphFixture : public ::testing::TestWithParam<bool> {};

// Vertices 0, 1, 2, every window [0, 2]; edges 0: 0 -> 2 and 1: 2 -> 1, each of cost -0.5 and
// consumption 1. Subproblem A goes from 0 to 1, subproblem B from 2 to 1, on the one graph. A's
// walk 0 -> 2 -> 1 is at 0, 1 and 2, reduced cost -1 (scaled -1,000,000); B's walk 2 -> 1 is at 0
// and 1, reduced cost -0.5. A vertex bound left at maxCost after initialize() prunes every
// forward label, so forward-only pricing finds nothing and bidirectional pricing loses A's walk,
// which needs a forward part at vertex 0.
TEST_P(SharedGraphFixture, InitializeAloneLeavesEveryWalk) {
    testing::ResourceUserGraph spec;
    spec.numVertices = 3;
    spec.ends = {{0, 2}, {2, 1}};
    spec.costs = {-0.5, -0.5};
    spec.resources.emplace_back(
        std::vector<std::vector<std::int32_t>>{std::vector<std::int32_t>(3, 0),
                                               std::vector<std::int32_t>(3, 2)},
        std::vector<std::vector<std::int32_t>>{{1, 1}}, std::vector<std::int32_t>{}, 1, "time");
    spec.feasibilityRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    spec.updateRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    ResourceModel u(spec, IGraph::PathSense::NoneType);
    u.settings.Spp_UseBidirectional = GetParam();
    u.addSubproblem(0, 1);
    u.addSubproblem(2, 1);
    u.convert();
    ASSERT_EQ(u.code, 6);
    std::vector<model::GraphModel> models;
    models.push_back(u.build(0));
    models.push_back(u.build(1));
    const std::array<std::pair<std::int64_t, std::vector<std::uint32_t>>, 2> expected{
        {{-1000000, {0, 1}}, {-500000, {1}}}};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        model::GraphModel& g = models[k];
        g.graphPreprocessor->initialize();
        g.initializeRcspp();
        g.graphSupport->setTargetDuals({0.0});
        g.graphSupport->setDuals({}, {}, false);
        const auto pool = testing::priceExactSlot(g);
        ASSERT_FALSE(pool.empty());
        EXPECT_EQ(*std::min_element(pool.begin(), pool.end()), expected[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, SharedGraphFixture, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "Bidirectional" : "ForwardOnly");
                         });

struct SharedCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
};

class SharedGraphPricing : public ::testing::TestWithParam<SharedCase> {};

// Random user graphs of the case's type code shared by two or three subproblems, each graph
// model prepared by initialize() alone, with random vertex duals on multiples of 0.5 (0 at the
// sources and targets): the exact slot's cheapest pooled walk is the cheapest feasible walk of
// the user's graph when that is negative, with bidirectional labeling on and off, and every
// pooled walk is feasible at its cost. Time windows (codes 5, 6 and 8) are also moved below 0,
// across 2^30 - 1 and next to either 32-bit limit.
TEST_P(SharedGraphPricing, ExactSlotFindsTheCheapestFeasibleWalk) {
    const SharedCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    constexpr std::int32_t kOffsets[] = {0, -40, (1 << 30) - 8, INT_MAX - 40, INT_MIN};
    std::uint64_t found = 0;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const std::int32_t offset = kOffsets[seed % std::size(kOffsets)];
        SCOPED_TRACE(offset);
        std::mt19937_64 rng(seed * 104729 + c.code);
        const std::uint32_t n = 7;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{{0, 6}, {1, 5}, {2, 4}};
        ends.resize(seed % 2 == 0 ? 2 : 3);
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(bidirectional ? "bidirectional" : "forward only");
            std::mt19937_64 graphRng = rng;
            ResourceModel u(testing::randomResourceUserGraph(c.code, graphRng, n, 16, {}, offset),
                            c.sense);
            u.settings.Spp_UseBidirectional = bidirectional;
            for (const auto& [source, target] : ends) u.addSubproblem(source, target);
            u.convert();
            ASSERT_EQ(u.code, c.code);
            std::vector<model::GraphModel> models;
            for (std::size_t k = 0; k < ends.size(); ++k) models.push_back(u.build(k));
            std::mt19937_64 dualRng(seed);
            for (std::size_t k = 0; k < ends.size(); ++k) {
                SCOPED_TRACE(k);
                const auto [source, target] = ends[k];
                model::GraphModel& g = models[k];
                g.graphPreprocessor->initialize();
                g.initializeRcspp();
                std::unordered_map<model::VertexId, double> vertexDuals;
                for (model::VertexId v = 0; v < n; ++v)
                    vertexDuals[v] = (v == source || v == target)
                                         ? 0.0
                                         : 0.5 * std::uniform_int_distribution<int>(-2, 4)(dualRng);
                g.graphSupport->setTargetDuals({0.0});
                g.graphSupport->setDuals(vertexDuals, {}, false);
                if (testing::expectExactSlotFindsCheapestWalk(
                        g, u.user, testing::scaledReducedWeights(u.user, vertexDuals), source,
                        target, simple))
                    ++found;
            }
        }
    }
    EXPECT_GT(found, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SharedGraphPricing,
    ::testing::Values(SharedCase{"Code2", 2, IGraph::PathSense::NoneType},
                      SharedCase{"Code3Simple", 3, IGraph::PathSense::Simple},
                      SharedCase{"Code4", 4, IGraph::PathSense::NoneType},
                      SharedCase{"Code5", 5, IGraph::PathSense::NoneType},
                      SharedCase{"Code6", 6, IGraph::PathSense::NoneType},
                      SharedCase{"Code6Simple", 6, IGraph::PathSense::Simple},
                      SharedCase{"Code7", 7, IGraph::PathSense::NoneType},
                      SharedCase{"Code7Simple", 7, IGraph::PathSense::Simple},
                      SharedCase{"Code8", 8, IGraph::PathSense::NoneType},
                      SharedCase{"Code8Simple", 8, IGraph::PathSense::Simple}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// An unshared graph prepared by initialize() and preprocess(), windows anywhere in 32 bits.

using testing::EngineFixture;
using testing::PricingInstance;

// The engine fixture's graph preprocessed in place as presolve does it for an unshared graph:
// window passes, edge and (unless `keepVertices`) vertex removal, renumbering.
template <ResourceConfiguration Config>
struct PreprocessedEngine {
    using Graph = typename EngineFixture<Config>::Graph;

    PreprocessedEngine(const PricingInstance& instance, bool bidirectional, bool keepVertices)
        : fixture(instance,
                  [&](Settings& s) {
                      s.Spp_UseBidirectional = bidirectional;
                      s.Graph_PreprocessVertices = !keepVertices;
                  }),
          exec(logger, fixture.settings()),
          mapper(fixture.support(), fixture.graph()),
          preprocessor(fixture.settings(), exec, fixture.support(), mapper, fixture.graph(),
                       GraphPreprocessorInterface::NegativeCostProp::Negative,
                       kHasCapacityRule ? std::vector{GraphPreprocessorInterface::RuleProp::VE,
                                                      GraphPreprocessorInterface::RuleProp::GV}
                                        : std::vector{GraphPreprocessorInterface::RuleProp::VE},
                       false) {
        preprocessor.initialize();
        preprocessor.preprocess();
    }

    // The pool after one pricing run, edges in the instance's ids.
    std::vector<testing::OraclePath> price() {
        fixture.price();
        std::vector<testing::OraclePath> pool;
        for (const Path<>& path : fixture.engine().getPaths()) {
            testing::OraclePath outer{{}, path.cost};
            for (const std::uint32_t e : path.edges)
                for (const model::EdgeId o : mapper.edgeInnerToOuterId(e)) outer.edges.push_back(o);
            pool.push_back(std::move(outer));
        }
        return pool;
    }

    static constexpr bool kHasCapacityRule = testing::kHasCapacity<Config>;
    EngineFixture<Config> fixture;
    Logger logger{6, 6, ""};
    Exec exec;
    GraphMapper<Graph> mapper;
    GraphPreprocessor<Graph> preprocessor;
};

template <class Config>
class PreprocessedPricing : public ::testing::Test {};
TYPED_TEST_SUITE(PreprocessedPricing, AllConfigurations, ConfigurationName);

// Source 0 in [-24, -19], target 1 in [-13, 98], edge 0 -> 1 consuming 20 at reduced cost -5000.
// Leaving at -24 arrives at max(-4, -13) = -4; the latest departure is min(98 - 20, -19) = -19.
// A backward pass that starts every vertex at time 0 and never goes below it loses the source,
// and with it the subproblem's only walk.
TYPED_TEST(PreprocessedPricing, NegativeWindowsKeepTheWalk) {
    using Config = TypeParam;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 1;
    instance.windows = {{-24, -19}, {-13, 98}};
    instance.demands = {0, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 20, -5000, 1.0}};
    instance.neighbourhoods = {{0}, {1}};
    for (const bool bidirectional : {true, false}) {
        SCOPED_TRACE(bidirectional ? "bidirectional" : "forward only");
        PreprocessedEngine<Config> engine(instance, bidirectional, false);
        const auto window = [&](std::uint32_t v) {
            const auto& value = engine.fixture.graph().forward_graph.at(v).value;
            return std::array<std::int64_t, 2>{value[0], value[1]};
        };
        ASSERT_EQ(engine.fixture.graph().num_vertices(), 2u);
        EXPECT_EQ(window(0), (std::array<std::int64_t, 2>{-24, -19}));
        EXPECT_EQ(window(1), (std::array<std::int64_t, 2>{-4, 98}));
        const auto pool = engine.price();
        ASSERT_EQ(pool.size(), 1u);
        EXPECT_EQ(pool[0].edges, (std::vector<std::uint32_t>{0}));
        EXPECT_EQ(pool[0].reducedCost, -5000);
    }
}

// Every window moved by the same offset leaves every walk's feasibility as it was.
PricingInstance shiftWindows(PricingInstance instance, std::int32_t offset) {
    for (auto& [lower, upper] : instance.windows) {
        lower += offset;
        upper += offset;
    }
    return instance;
}

// The random instances of the engine's brute-force test with every window moved below 0, across
// 2^30 - 1 (the forward window pass's start value) and next to either 32-bit limit; windows span
// at most 60 units, so the moved ones stay in range. Preprocessed, the exact engine's cheapest
// pooled walk is the cheapest feasible walk of the original instance, bidirectional and forward
// only, and every pooled walk is feasible at its cost. The simple-path configurations keep their
// vertices: their ng neighbourhoods are given in the instance's vertex ids.
TYPED_TEST(PreprocessedPricing, CheapestPooledWalkOnMovedWindowsIsTheCheapestFeasibleWalk) {
    using Config = TypeParam;
    std::uint64_t found = 0;
    for (const std::int32_t offset :
         {-40, -1000000, (1 << 30) - 30, INT_MAX - 100, INT_MIN + 40}) {
        SCOPED_TRACE(offset);
        for (std::uint64_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE(seed);
            const PricingInstance original = testing::randomPricingInstance(seed, false);
            const PricingInstance instance = shiftWindows(original, offset);
            const auto oracle = testing::enumeratePaths(original, testing::kHasCapacity<Config>,
                                                        Config::kSimplePaths);
            std::optional<std::int64_t> expected;
            for (const auto& path : oracle)
                expected = expected ? std::min(*expected, path.reducedCost) : path.reducedCost;
            if (expected && *expected >= -1000) expected.reset();
            for (const bool bidirectional : {true, false}) {
                SCOPED_TRACE(bidirectional ? "bidirectional" : "forward only");
                PreprocessedEngine<Config> engine(instance, bidirectional, Config::kSimplePaths);
                std::optional<std::int64_t> cheapest;
                for (const auto& path : engine.price()) {
                    ASSERT_TRUE(testing::chainsFromSourceToTarget(original, path.edges));
                    const auto walk = testing::walkOf(original, path.edges);
                    EXPECT_TRUE(testing::walkFeasible(original, walk, path.edges,
                                                      testing::kHasCapacity<Config>,
                                                      Config::kSimplePaths));
                    EXPECT_EQ(path.reducedCost,
                              testing::walkReducedCost(original, path.edges, false));
                    cheapest = cheapest ? std::min(*cheapest, path.reducedCost) : path.reducedCost;
                }
                if (expected) {
                    ++found;
                    EXPECT_EQ(cheapest, expected);
                }
            }
        }
    }
    EXPECT_GT(found, 40u);
}

}  // namespace
}  // namespace tarvek
