// Exact pricing under vertex duals on graphs that preprocessing renumbered and contracted. The
// duals come in the user's vertex ids and reach the graph support in the compacted graph's ids,
// as presolve rewrites the rows: a kept vertex under its inner id, a vertex inside a contracted
// chain as a dual on the chain's edge, a removed vertex not at all. Every exact engine must then
// price each path at the reduced cost the master gives its column.

#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "instance/GraphModel.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExactSlotPricing.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::ResourceModel;

struct EngineCase {
    const char* name;
    std::uint32_t algorithm;  // Pricer_Algorithm: 0 scheduled, 2 push, 3 bucket graph
    bool bidirectional;
};

constexpr EngineCase kEngineCases[] = {
    {"Scheduled", 0, true}, {"ScheduledForward", 0, false}, {"Push", 2, true},
    {"PushForward", 2, false}, {"Bucket", 3, true},         {"BucketForward", 3, false},
};

class ContractedGraphDuals : public ::testing::TestWithParam<EngineCase> {};

// Source 0, target 5, one capacity of 10 over edge consumptions (graph type 2, costs of at least
// 0); edges (cost, consumption):
//   0: 0->2 (1, 2)   1: 2->3 (1, 2)   2: 3->5 (1, 1)   3: 0->4 (1, 1)   4: 4->3 (0, 1)
//   5: 1->3 (0, 1)
// Preprocessing removes vertex 1 (no way in) and contracts the chain 0 2 3 into one edge 0->3;
// the chain 0 4 3 stays, as it would run parallel to that edge. The kept vertices 0, 3, 4, 5
// become 0, 1, 2, 3. Vertex duals (user ids) 0.5, 4, 3, 0.5, 1.75, 2; target dual 0. A column
// counts the duals of the vertices its path leaves:
//   0 2 3 5: 3 - (0.5 + 3 + 0.5)  = -1      (vertex 2's dual rides on the contracted edge)
//   0 4 3 5: 2 - (0.5 + 1.75 + 0.5) = -0.75 (cheaper in load, so not dominated at vertex 3)
// The duals of the removed vertex 1 and of the target 5 count on no path. Read in the user's ids,
// inner vertices 1 and 2 (users 3 and 4) would take the duals 4 and 3 of users 1 and 2, and the
// path 0 4 3 5 would come out at -5.5.
TEST_P(ContractedGraphDuals, VertexDualsFollowRenumberingAndContraction) {
    const EngineCase& c = GetParam();
    testing::ResourceUserGraph spec;
    spec.numVertices = 6;
    spec.ends = {{0, 2}, {2, 3}, {3, 5}, {0, 4}, {4, 3}, {1, 3}};
    spec.costs = {1.0, 1.0, 1.0, 1.0, 0.0, 0.0};
    const std::vector<std::int32_t> consumption{2, 2, 1, 1, 1, 1};
    spec.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                                std::vector<std::vector<std::int32_t>>{consumption},
                                std::vector<std::int32_t>{10}, 1, "load");
    spec.windows.push_back({std::vector<int>(6, 0), std::vector<int>(6, 10),
                            std::vector<int>(consumption.begin(), consumption.end())});
    spec.feasibilityRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "capacity"));
    spec.updateRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "capacity"));
    ResourceModel u(spec, IGraph::PathSense::NoneType);
    u.settings.Pricer_Algorithm = c.algorithm;
    u.settings.Spp_UseBidirectional = c.bidirectional;
    u.addSubproblem(0, 5);
    u.convert();
    ASSERT_EQ(u.code, 2);
    model::GraphModel g = u.build(0);
    g.graphPreprocessor->initialize();
    g.graphPreprocessor->preprocess();
    g.initializeRcspp();
    ASSERT_EQ(g.graphMapper->vertexOuterToInnerId(1), std::nullopt);
    ASSERT_EQ(g.graphMapper->vertexOuterToInnerId(3), std::optional<model::VertexId>(1));
    ASSERT_TRUE(g.graphMapper->vertexOuterToEdgeInnerId(2).has_value());

    testing::setUserDuals(g, {{0, 0.5}, {1, 4.0}, {2, 3.0}, {3, 0.5}, {4, 1.75}, {5, 2.0}});
    const testing::PricedPool pool = testing::priceExactSlot(g);
    ASSERT_FALSE(pool.empty());
    const std::pair<std::int64_t, std::vector<std::uint32_t>> cheapest{-1000000, {0, 1, 2}};
    EXPECT_EQ(*std::min_element(pool.begin(), pool.end()), cheapest);
    const std::pair<std::int64_t, std::vector<std::uint32_t>> other{-750000, {3, 4, 2}};
    for (const auto& path : pool) EXPECT_TRUE(path == cheapest || path == other);
}

INSTANTIATE_TEST_SUITE_P(Engines, ContractedGraphDuals, ::testing::ValuesIn(kEngineCases),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Preparation { None, Preprocessed, PreprocessedKeepingVertices };

struct DualsCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
};

class PreprocessedDualsPricing : public ::testing::TestWithParam<DualsCase> {};

// Random user graphs of the case's type code with random duals at every vertex (sources and
// targets too) and a random target dual, priced by every exact engine, bidirectional and forward
// only, on the graph model unprepared, preprocessed, and preprocessed with vertex removal off.
// Type code 2 has its chains contracted. The cheapest pooled walk is the cheapest feasible walk of
// the user's graph under the column's reduced cost when that is negative, and every pooled walk
// is feasible at that cost.
TEST_P(PreprocessedDualsPricing, CheapestPooledWalkIsTheCheapestFeasibleWalk) {
    const DualsCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    constexpr std::uint32_t kAlgorithms[] = {0, 2, 3};
    constexpr Preparation kPreparations[] = {Preparation::None, Preparation::Preprocessed,
                                             Preparation::PreprocessedKeepingVertices};
    const std::uint32_t n = 7;
    const std::uint32_t source = 0;
    const std::uint32_t target = n - 1;
    std::uint64_t found = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const std::uint32_t m = seed % 2 == 0 ? 11 : 17;
        for (const std::uint32_t algorithm : kAlgorithms) {
            for (const Preparation preparation : kPreparations) {
                for (const bool bidirectional : {true, false}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "algorithm " << algorithm << " preparation "
                                 << static_cast<int>(preparation) << " bidirectional "
                                 << bidirectional);
                    std::mt19937_64 rng(seed * 7919 + c.code);
                    ResourceModel u(testing::randomResourceUserGraph(c.code, rng, n, m,
                                                                     {{source, target}}),
                                    c.sense);
                    u.settings.Pricer_Algorithm = algorithm;
                    u.settings.Spp_UseBidirectional = bidirectional;
                    u.settings.Graph_PreprocessVertices =
                        preparation != Preparation::PreprocessedKeepingVertices;
                    u.addSubproblem(source, target);
                    u.convert();
                    ASSERT_EQ(u.code, c.code);
                    model::GraphModel g = u.build(0);
                    if (preparation != Preparation::None) {
                        g.graphPreprocessor->initialize();
                        g.graphPreprocessor->preprocess();
                    }
                    g.initializeRcspp();

                    std::mt19937_64 dualRng(seed);
                    std::unordered_map<model::VertexId, double> vertexDuals;
                    for (model::VertexId v = 0; v < n; ++v)
                        vertexDuals[v] = 0.5 * std::uniform_int_distribution<int>(-2, 4)(dualRng);
                    const double targetDual =
                        0.5 * std::uniform_int_distribution<int>(0, 4)(dualRng);
                    testing::setUserDuals(g, vertexDuals, targetDual);
                    if (testing::expectExactSlotFindsCheapestWalk(
                            g, u.user,
                            testing::tailChargedWeights(u.user, vertexDuals, target, targetDual),
                            source, target, simple))
                        ++found;
                }
            }
        }
    }
    EXPECT_GT(found, 20u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PreprocessedDualsPricing,
    ::testing::Values(DualsCase{"Code2", 2, IGraph::PathSense::NoneType},
                      DualsCase{"Code2Simple", 2, IGraph::PathSense::Simple},
                      DualsCase{"Code3Simple", 3, IGraph::PathSense::Simple},
                      DualsCase{"Code4", 4, IGraph::PathSense::NoneType},
                      DualsCase{"Code5", 5, IGraph::PathSense::NoneType},
                      DualsCase{"Code6", 6, IGraph::PathSense::NoneType},
                      DualsCase{"Code6Simple", 6, IGraph::PathSense::Simple},
                      DualsCase{"Code7", 7, IGraph::PathSense::NoneType},
                      DualsCase{"Code8Simple", 8, IGraph::PathSense::Simple}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
