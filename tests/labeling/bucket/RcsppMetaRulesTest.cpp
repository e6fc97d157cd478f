#include "labeling/bucket/BucketEngine.hpp"

#include "support/RuleInstances.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

// The bucket-graph engine on the rule settings beyond window and capacity: set and bit rules
// (which have no backward extension, so labeling runs forward only, without the midpoint stop)
// and several resources at once.

namespace tarvek {
namespace {

using testing::RuleEngineFixture;
using testing::RuleInstance;
using testing::RuleKind;
using Engine = RuleEngineFixture::Engine;

// Oracle costs are in thousands: an optimum below -1000 is clearly below the pool's acceptance
// threshold (minus the edge count) and must be found.
constexpr std::int64_t kClearlyImproving = -1000;

// With and without bidirectional labeling, one and eight threads: the brute-force cheapest walk
// and the exact engine's, and only paths that replay through every hard rule at their cost.
void runRuleKind(RuleKind kind, std::uint64_t firstSeed, std::uint64_t lastSeed) {
    std::size_t improving = 0;
    for (std::uint64_t seed = firstSeed; seed <= lastSeed; ++seed) {
        SCOPED_TRACE(seed);
        const RuleInstance instance = testing::randomRuleInstance(seed, kind);
        const std::optional<std::int64_t> oracle = testing::cheapestRuleWalk(instance);
        const bool clear = oracle && *oracle < kClearlyImproving;
        improving += clear ? 1 : 0;
        RuleEngineFixture exact(instance, Engine::Exact);
        exact.price();
        for (const bool bidirectional : {true, false}) {
            for (const unsigned threads : {1U, 8U}) {
                SCOPED_TRACE(::testing::Message()
                             << "bidirectional " << bidirectional << " threads " << threads);
                RuleEngineFixture fixture(instance, Engine::Bucket, [&](Settings& settings) {
                    settings.Spp_UseBidirectional = bidirectional;
                    settings.NumThreads = threads;
                });
                fixture.price();
                for (const Path<>& path : fixture.paths()) {
                    EXPECT_TRUE(fixture.replayForward(path.edges));
                    EXPECT_TRUE(testing::ruleWalkFeasible(instance, path.edges));
                    std::int64_t cost = 0;
                    for (const std::uint32_t e : path.edges) {
                        cost += instance.edges[e].reducedCost;
                    }
                    EXPECT_EQ(path.cost, cost);
                }
                const std::optional<std::int64_t> best = fixture.cheapestPooled();
                if (best) {
                    ASSERT_TRUE(oracle.has_value());
                    EXPECT_GE(*best, *oracle);
                }
                if (clear) {
                    EXPECT_EQ(best, oracle);
                }
                EXPECT_EQ(best, exact.cheapestPooled());
            }
        }
    }
    // The draws must give improving paths, or the comparison proves little.
    EXPECT_GT(improving, (lastSeed - firstSeed + 1) / 5);
}

class BucketEngineRules : public ::testing::TestWithParam<RuleKind> {};

TEST_P(BucketEngineRules, CheapestFeasibleWalkUnderEveryRuleKind) {
    runRuleKind(GetParam(), 1, 40);
}

TEST_P(BucketEngineRules, SlowCheapestFeasibleWalkUnderEveryRuleKind) {
    runRuleKind(GetParam(), 41, 200);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BucketEngineRules,
                         ::testing::Values(RuleKind::Window, RuleKind::BitExclusive,
                                           RuleKind::BitCount, RuleKind::MutuallyExclusiveSets,
                                           RuleKind::SeveralResources),
                         [](const ::testing::TestParamInfo<RuleKind>& info) {
                             return std::string(testing::ruleKindName(info.param));
                         });

}  // namespace
}  // namespace tarvek
