#include "labeling/engine/EngineBase.hpp"

#include "support/EngineFactory.hpp"
#include "support/ExpectThrow.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The services every labeling engine takes from its common base (pool, cost replays, rule test
// of a path, filter), checked the same way on all four engines through the one engine fixture.

namespace tarvek {
namespace {

using testing::EngineFixture;
using testing::PricingInstance;

template <class C, template <class> class E>
struct EngineCase {
    using Config = C;
    using Engine = E<C>;
};

template <class C>
using OneLabel = RcsppOnlyOnce<C>;

using EngineCases =
    ::testing::Types<EngineCase<VE, ScheduledEngine>, EngineCase<VE, PushEngine>,
                     EngineCase<VE, BucketEngine>, EngineCase<VE, OneLabel>,
                     EngineCase<VE_GV_S, ScheduledEngine>, EngineCase<VE_GV_S, PushEngine>,
                     EngineCase<VE_GV_S, BucketEngine>, EngineCase<VE_GV_S, OneLabel>,
                     EngineCase<General_S, ScheduledEngine>, EngineCase<General_S, PushEngine>,
                     EngineCase<General_S, BucketEngine>, EngineCase<General_S, OneLabel>>;

struct EngineCaseName {
    template <class Case>
    static std::string GetName(int) {
        using Config = typename Case::Config;
        using Engine = typename Case::Engine;
        const char* engine = std::is_same_v<Engine, ScheduledEngine<Config>>            ? "Exact"
                             : std::is_same_v<Engine, PushEngine<Config>> ? "Push"
                             : std::is_same_v<Engine, BucketEngine<Config>>      ? "Bucket"
                                                                              : "OneLabel";
        return std::string(Config::kName) + engine;
    }
};

template <class Case>
class EngineBaseTyped : public ::testing::Test {};
TYPED_TEST_SUITE(EngineBaseTyped, EngineCases, EngineCaseName);

// On random subproblems (rank-1 cuts on every other seed in the simple-path configurations),
// every pooled path starts at the source and ends at the target, is feasible by the resources'
// meaning and accepted by the rule test, and both replays price it: the reduced cost as pooled
// (and as the brute force prices the walk), the original cost as the sum of its edges' costs.
// The exact engines pool the brute-force optimum.
TYPED_TEST(EngineBaseTyped, PooledPathsReplayToTheirCostsAndPassTheRuleTest) {
    using Config = typename TypeParam::Config;
    using Engine = typename TypeParam::Engine;
    constexpr bool kExact = !std::is_same_v<Engine, RcsppOnlyOnce<Config>>;
    std::size_t pooled = 0;
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance instance = testing::randomPricingInstance(seed, cuts);
        EngineFixture<Config, Engine> fixture(instance);
        fixture.price();
        Engine& engine = fixture.engine();
        std::optional<std::int64_t> best;
        for (const Path<>& path : engine.getPaths()) {
            ++pooled;
            ASSERT_TRUE(testing::chainsFromSourceToTarget(instance, path.edges));
            EXPECT_TRUE(testing::walkFeasible(instance, testing::walkOf(instance, path.edges),
                                              path.edges, testing::kHasCapacity<Config>,
                                              Config::kSimplePaths));
            EXPECT_TRUE(engine.acceptsPath(path.edges));
            EXPECT_EQ(engine.calculateReducedCost(path.edges, 0, {}), path.cost);
            EXPECT_EQ(path.cost, testing::walkReducedCost(instance, path.edges, cuts));
            double original = 0.0;
            for (const std::uint32_t e : path.edges) {
                original += std::llround(instance.edges[e].cost * 1e6) / 1e6;
            }
            EXPECT_NEAR(engine.calculateOriginalCost(path.edges, {}), original, 1e-9);
            best = best ? std::min(*best, path.cost) : path.cost;
        }
        if constexpr (kExact) {
            std::optional<std::int64_t> expected;
            for (const auto& path : testing::enumeratePaths(
                     instance, testing::kHasCapacity<Config>, Config::kSimplePaths)) {
                expected = expected ? std::min(*expected, path.reducedCost) : path.reducedCost;
            }
            if (expected && *expected < -1000) {
                EXPECT_EQ(best, expected);
            }
        }
    }
    EXPECT_GT(pooled, 0U);
}

// The replays and the rule test refuse an edge id the graph does not have; the filter narrows
// and clearFilter restores every edge, so the next solve pools the same paths again.
TYPED_TEST(EngineBaseTyped, UnknownEdgesThrowAndTheFilterIsRestored) {
    using Config = typename TypeParam::Config;
    using Engine = typename TypeParam::Engine;
    const PricingInstance instance = testing::randomPricingInstance(3, false);
    EngineFixture<Config, Engine> fixture(instance);
    fixture.price();
    Engine& engine = fixture.engine();
    const std::vector<std::uint32_t> unknown{static_cast<std::uint32_t>(instance.edges.size())};
    test::expectThrow<std::out_of_range>([&] { (void)engine.calculateReducedCost(unknown, 0, {}); },
                                         "edge id out of range");
    test::expectThrow<std::out_of_range>([&] { (void)engine.calculateOriginalCost(unknown, {}); },
                                         "edge id out of range");
    test::expectThrow<std::out_of_range>([&] { (void)engine.acceptsPath(unknown); },
                                         "edge id out of range");

    std::vector<std::vector<std::uint32_t>> first;
    for (const Path<>& path : engine.getPaths()) {
        first.push_back(path.edges);
    }
    engine.setFilter(1);
    engine.clearFilter();
    fixture.support().setTargetDuals({instance.targetDual});
    engine.clearGraphSupport();
    engine.solve();
    std::vector<std::vector<std::uint32_t>> again;
    for (const Path<>& path : engine.getPaths()) {
        again.push_back(path.edges);
    }
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace tarvek
