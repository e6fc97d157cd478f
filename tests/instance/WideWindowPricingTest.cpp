// Exact pricing when the windows are far wider than any walk can use: an engine's memory and time
// must follow the values that can lie on a source-to-target walk, not the width of a window. Every
// exact engine is run on graph models prepared the three ways the solver may leave them: not
// preprocessed at all, shared by several subproblems (initialize() alone) and unshared
// (initialize() then preprocess()).

#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "instance/GraphModel.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExactSlotPricing.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstdlib>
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


using testing::PricedPool;

using testing::Preparation;

struct WideCase {
    const char* name;
    std::uint32_t algorithm;  // Pricer_Algorithm: 0 scheduled, 2 push, 3 bucket graph
    bool bidirectional;
    Preparation preparation;
};

class WideWindowPricing : public ::testing::TestWithParam<WideCase> {};

// One resource "time" with vertex windows [lower, upper] and edge consumptions, checked and
// updated by a window rule.
template <class Spec>
void addTimeWindows(Spec& spec, const std::vector<std::int32_t>& lower,
                    const std::vector<std::int32_t>& upper,
                    const std::vector<std::int32_t>& consumption) {
    spec.resources.emplace_back(std::vector<std::vector<std::int32_t>>{lower, upper},
                                std::vector<std::vector<std::int32_t>>{consumption},
                                std::vector<std::int32_t>{}, 1, "time");
    spec.windows.push_back({std::vector<int>(lower.begin(), lower.end()),
                            std::vector<int>(upper.begin(), upper.end()),
                            std::vector<int>(consumption.begin(), consumption.end())});
    spec.feasibilityRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    spec.updateRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
}

// The case's engine, direction and preparation over `ends`.
std::vector<model::GraphModel> prepared(ResourceModel& u, const WideCase& c,
                                        const std::vector<std::pair<std::uint32_t,
                                                                    std::uint32_t>>& ends) {
    return testing::preparedModels(u, c.algorithm, c.bidirectional, c.preparation, ends);
}

// Vertices 0 (source, window [0, 10]), 1 and 2 (windows [0, 2^30]), 3 (target, [0, 20]); edges
// 0: 0->1, 1: 1->2, 2: 2->1, 3: 1->3, each consuming 1, of costs 0, -1, -1, 0. Each turn of the
// 2-cycle costs -2 and 2 time units; the target's window allows 9 of them: 0 1 (2 1)^9 3 at
// reduced cost -18. Vertices 1 and 2 have windows of 2^30 values, but no walk from the source
// to the target lies outside [1, 19] there.
TEST_P(WideWindowPricing, NegativeTwoCycleInsideWideWindowsIsPricedExactly) {
    const WideCase& c = GetParam();
    testing::ResourceUserGraph spec;
    spec.numVertices = 4;
    spec.ends = {{0, 1}, {1, 2}, {2, 1}, {1, 3}};
    spec.costs = {0.0, -1.0, -1.0, 0.0};
    const std::vector<std::int32_t> lower{0, 0, 0, 0};
    const std::vector<std::int32_t> upper{10, 1 << 30, 1 << 30, 20};
    const std::vector<std::int32_t> consumption{1, 1, 1, 1};
    addTimeWindows(spec, lower, upper, consumption);
    ResourceModel u(spec, IGraph::PathSense::NoneType);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{{0, 3}};
    // Shared: a second subproblem over the same ends shares the graph (no other pair of ends
    // has a walk through the cycle that does not re-enter its source).
    if (c.preparation == Preparation::Shared) ends.emplace_back(0, 3);
    std::vector<model::GraphModel> models = prepared(u, c, ends);
    const std::vector<std::int64_t> expected{-18000000, -18000000};
    for (std::size_t k = 0; k < models.size(); ++k) {
        SCOPED_TRACE(k);
        model::GraphModel& g = models[k];
        g.graphSupport->setTargetDuals({0.0});
        g.graphSupport->setDuals({}, {}, false);
        const PricedPool pool = testing::priceExactSlot(g);
        ASSERT_FALSE(pool.empty());
        const std::vector<std::int64_t> weight{0, -1000000, -1000000, 0};
        const auto [source, target] = ends[k];
        EXPECT_EQ(testing::expectPooledWalksFeasible(u.user, weight, pool, source, target, false),
                  expected[k]);
    }
}

constexpr WideCase kWideCases[] = {
    {"ScheduledUnprepared", 0, true, Preparation::None},
    {"ScheduledShared", 0, true, Preparation::Shared},
    {"ScheduledSharedForward", 0, false, Preparation::Shared},
    {"ScheduledPreprocessed", 0, true, Preparation::Preprocessed},
    {"PushUnprepared", 2, true, Preparation::None},
    {"PushShared", 2, true, Preparation::Shared},
    {"PushSharedForward", 2, false, Preparation::Shared},
    {"PushPreprocessed", 2, true, Preparation::Preprocessed},
    {"BucketUnprepared", 3, true, Preparation::None},
    {"BucketShared", 3, true, Preparation::Shared},
    {"BucketSharedForward", 3, false, Preparation::Shared},
    {"BucketPreprocessed", 3, true, Preparation::Preprocessed},
};

INSTANTIATE_TEST_SUITE_P(Engines, WideWindowPricing, ::testing::ValuesIn(kWideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Windows open to 2^30 at every vertex, the target's included, on a graph whose only cycles pass
// a source: vertices 0..3, edges 0: 0->1, 1: 1->2, 2: 2->0, 3: 2->3, 4: 1->0, each consuming 1,
// of costs -1, -1, -1, 0, 1. No engine re-enters a source, so the labels are few: 0 1 2 3 at -2
// from 0 and 1 2 3 at -1 from 1, while the walk windows span 2^30 values at every vertex and
// the bound relaxation (which may re-enter the source) turns the cycle 0 1 2 0 for ever. Each
// case prices in a child process whose address space is capped at 4 GiB: a layout or bound
// table sized by the windows' width fails there.
struct OpenTargetCase {
    const char* name;
    std::uint32_t algorithm;
    Preparation preparation;
    IGraph::PathSense sense;
};

class OpenTargetWindowPricing : public ::testing::TestWithParam<OpenTargetCase> {};

TEST_P(OpenTargetWindowPricing, FewLabelsPriceExactlyInBoundedMemory) {
    const OpenTargetCase& c = GetParam();
    const auto price = [&c] {
        testing::ResourceUserGraph spec;
        spec.numVertices = 4;
        spec.ends = {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {1, 0}};
        spec.costs = {-1.0, -1.0, -1.0, 0.0, 1.0};
        const std::vector<std::int32_t> lower(4, 0);
        const std::vector<std::int32_t> upper(4, 1 << 30);
        const std::vector<std::int32_t> consumption(5, 1);
        addTimeWindows(spec, lower, upper, consumption);
        ResourceModel u(spec, c.sense);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{{0, 3}};
        if (c.preparation == Preparation::Shared) ends.emplace_back(1, 3);
        std::vector<model::GraphModel> models =
            testing::preparedModels(u, c.algorithm, true, c.preparation, ends);
        const std::vector<std::int64_t> weight{-1000000, -1000000, -1000000, 0, 1000000};
        const std::vector<std::int64_t> expected{-2000000, -1000000};
        const bool simple = c.sense == IGraph::PathSense::Simple;
        for (std::size_t k = 0; k < models.size(); ++k) {
            SCOPED_TRACE(k);
            model::GraphModel& g = models[k];
            g.graphSupport->setTargetDuals({0.0});
            g.graphSupport->setDuals({}, {}, false);
            const auto [source, target] = ends[k];
            // The cheapest walk by brute force, over the same windows.
            const auto best = testing::cheapestFeasibleWalk(u.user, weight, source, target, simple);
            EXPECT_TRUE(best && best->cost == expected[k]);
            EXPECT_EQ(testing::expectPooledWalksFeasible(u.user, weight,
                                                         testing::priceExactSlot(g), source,
                                                         target, simple),
                      expected[k]);
        }
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    price();  // Sanitizers reserve far more address space than any cap would allow.
#else
    const auto capped = [&price] {
        const rlimit cap{std::uint64_t{4} << 30, std::uint64_t{4} << 30};
        setrlimit(RLIMIT_AS, &cap);
        try {
            price();
        } catch (...) {
            std::_Exit(2);
        }
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(capped(),
        ::testing::ExitedWithCode(0), "");
#endif
}

constexpr OpenTargetCase kOpenTargetCases[] = {
    {"PushUnprepared", 2, Preparation::None, IGraph::PathSense::NoneType},
    {"PushShared", 2, Preparation::Shared, IGraph::PathSense::NoneType},
    {"PushSharedSimple", 2, Preparation::Shared, IGraph::PathSense::Simple},
    {"PushPreprocessed", 2, Preparation::Preprocessed, IGraph::PathSense::NoneType},
    {"BucketUnprepared", 3, Preparation::None, IGraph::PathSense::NoneType},
    {"BucketShared", 3, Preparation::Shared, IGraph::PathSense::NoneType},
    {"BucketSharedSimple", 3, Preparation::Shared, IGraph::PathSense::Simple},
    {"BucketPreprocessed", 3, Preparation::Preprocessed, IGraph::PathSense::NoneType},
    {"ScheduledUnprepared", 0, Preparation::None, IGraph::PathSense::NoneType},
    {"ScheduledShared", 0, Preparation::Shared, IGraph::PathSense::NoneType},
    {"ScheduledSharedSimple", 0, Preparation::Shared, IGraph::PathSense::Simple},
    {"ScheduledPreprocessed", 0, Preparation::Preprocessed, IGraph::PathSense::NoneType},
    {"ScheduledOneSharedSimple", 1, Preparation::Shared, IGraph::PathSense::Simple},
};

INSTANTIATE_TEST_SUITE_P(Engines, OpenTargetWindowPricing, ::testing::ValuesIn(kOpenTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RandomWideCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
};

class RandomWideWindowPricing : public ::testing::TestWithParam<RandomWideCase> {};

// Random user graphs of the case's type code whose time windows, away from the sources and
// targets, open by 2^30 on either side (moved near either 32-bit limit too), and whose capacities
// reach 10^6: every exact engine, bidirectional and forward only, on graph models not prepared,
// shared by two subproblems (initialize() alone) and preprocessed (unshared), with random vertex
// duals. The cheapest pooled walk is the cheapest feasible walk of the user's graph when that is
// negative, and every pooled walk is feasible at its cost.
TEST_P(RandomWideWindowPricing, CheapestPooledWalkIsTheCheapestFeasibleWalk) {
    const RandomWideCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    constexpr std::int32_t kOffsets[] = {0, -1000, (1 << 30) - 8, INT_MAX - 40, INT_MIN + 20};
    constexpr std::uint32_t kAlgorithms[] = {0, 2, 3};
    constexpr Preparation kPreparations[] = {Preparation::None, Preparation::Shared,
                                             Preparation::Preprocessed};
    const std::uint32_t n = 7;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> depots{{0, 6}, {1, 5}};
    std::uint64_t found = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::int32_t offset = kOffsets[seed % std::size(kOffsets)];
        for (const std::uint32_t algorithm : kAlgorithms) {
            for (const Preparation preparation : kPreparations) {
                for (const bool bidirectional : {true, false}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "algorithm " << algorithm << " preparation "
                                 << static_cast<int>(preparation) << " bidirectional "
                                 << bidirectional);
                    std::mt19937_64 rng(seed * 7919 + c.code);
                    ResourceModel u(testing::randomResourceUserGraph(
                                        c.code, rng, n, 16, depots, offset,
                                        testing::Widening{100000, true}),
                                    c.sense);
                    const WideCase setup{"", algorithm, bidirectional, preparation};
                    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{depots[0]};
                    if (preparation == Preparation::Shared) ends.push_back(depots[1]);
                    std::vector<model::GraphModel> models = prepared(u, setup, ends);
                    std::mt19937_64 dualRng(seed);
                    for (std::size_t k = 0; k < ends.size(); ++k) {
                        SCOPED_TRACE(k);
                        const auto [source, target] = ends[k];
                        model::GraphModel& g = models[k];
                        // Duals at every vertex, the ends too; given in the user's ids and
                        // handed over in the graph model's, as presolve rewrites the rows.
                        std::unordered_map<model::VertexId, double> vertexDuals;
                        for (model::VertexId v = 0; v < n; ++v)
                            vertexDuals[v] =
                                0.5 * std::uniform_int_distribution<int>(-2, 4)(dualRng);
                        testing::setUserDuals(g, vertexDuals);
                        if (testing::expectExactSlotFindsCheapestWalk(
                                g, u.user, testing::tailChargedWeights(u.user, vertexDuals, target),
                                source, target, simple))
                            ++found;
                    }
                }
            }
        }
    }
    EXPECT_GT(found, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RandomWideWindowPricing,
    ::testing::Values(RandomWideCase{"Code3Simple", 3, IGraph::PathSense::Simple},
                      RandomWideCase{"Code4", 4, IGraph::PathSense::NoneType},
                      RandomWideCase{"Code5", 5, IGraph::PathSense::NoneType},
                      RandomWideCase{"Code6", 6, IGraph::PathSense::NoneType},
                      RandomWideCase{"Code6Simple", 6, IGraph::PathSense::Simple},
                      RandomWideCase{"Code7", 7, IGraph::PathSense::NoneType},
                      RandomWideCase{"Code8", 8, IGraph::PathSense::NoneType},
                      RandomWideCase{"Code8Simple", 8, IGraph::PathSense::Simple}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
