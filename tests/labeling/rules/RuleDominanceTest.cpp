#include "labeling/rules/RuleDominance.hpp"

#include "support/RuleInstances.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using L = DynamicLabel;
using VD = VertexDataGeneral;
using ED = instance::EdgeDataGeneral;
using DT = DominanceType;
using testing::RuleEngineFixture;
using testing::RuleInstance;
using testing::RuleKind;
using Engine = RuleEngineFixture::Engine;

struct TypingCase {
    const char* name;
    std::uint64_t labelSize;
    std::function<void(GeneralHardRules&, GeneralUpdateRules&)> build;
    std::vector<DT> forward;
};

class RuleDominanceTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(RuleDominanceTyping, SlotsAreTypedByTheirUse) {
    const TypingCase& row = GetParam();
    GeneralHardRules hard;
    GeneralUpdateRules update;
    row.build(hard, update);
    const std::vector<DT> forward = forwardDominanceTypes(hard, update, row.labelSize);
    EXPECT_EQ(forward, row.forward);
    std::vector<DT> backward;
    for (const DT type : row.forward) {
        backward.push_back(mirrored(type));
    }
    EXPECT_EQ(backwardDominanceTypes(forward), backward);
}

const TypingCase kTypingCases[] = {
    {"HardRulesTypeTheirSlotsAndUntestedCountersStayIgnored", 5,
     [](GeneralHardRules& hard, GeneralUpdateRules& update) {
         update.push_back(UpdateWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "w"));
         update.push_back(UpdateVertexRule<L, VD, ED>(1, 2, 3, "counter"));
         update.push_back(UpdateBitRuleV<L, VD, ED>(2, 4, 2, "bits"));
         hard.push_back(HardWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "w"));
         hard.push_back(HardBitExclusiveRule<L, VD, ED>(2, 4, 2, "bits"));
     },
     {DT::LessEqual, DT::Ignore, DT::Subset, DT::Subset, DT::Ignore}},
    // Codes that ask for bits make the larger block the better one: blocks compare equal only.
    {"ABitBlockWhoseCodesAskForBitsComparesEqual", 4,
     [](GeneralHardRules& hard, GeneralUpdateRules& update) {
         update.push_back(UpdateWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "w"));
         update.push_back(UpdateBitRuleV<L, VD, ED>(1, 4, 2, "bits"));
         hard.push_back(HardWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "w"));
         hard.push_back(HardBitExclusiveRule<L, VD, ED>(1, 4, 2, "bits", true));
     },
     {DT::LessEqual, DT::Equal, DT::Equal, DT::Ignore}},
    {"ASlotReadIntoTheCostIsEqualEvenWhenTested", 3,
     [](GeneralHardRules& hard, GeneralUpdateRules& update) {
         update.push_back(UpdateWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "w"));
         update.push_back(UpdateCostRuleV<L, VD, ED>(0, 5, "time cost"));
         update.push_back(UpdateVertexRule<L, VD, ED>(1, 2, 3, "load"));
         update.push_back(UpdateCostRuleV<L, VD, ED>(1, 5, "load cost"));
         hard.push_back(HardWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "w"));
     },
     {DT::Equal, DT::Equal, DT::Ignore}},
    {"SummandsOfATestedSumTakeItsOrder", 4,
     [](GeneralHardRules& hard, GeneralUpdateRules& update) {
         update.push_back(UpdateVertexRule<L, VD, ED>(0, 2, 3, "a"));
         update.push_back(UpdateWindowRuleVV<L, VD, ED>(1, 2, 0, 1, "b"));
         update.push_back(UpdateSumOtherRuleV<L, VD, ED>(0, 3, "sum"));
         hard.push_back(HardBoundRuleGV<L, VD, ED>(2, 2, 3, "sum"));
     },
     {DT::LessEqual, DT::LessEqual, DT::LessEqual, DT::Ignore}},
    {"AnUntestedSumTypesNothing", 3,
     [](GeneralHardRules&, GeneralUpdateRules& update) {
         update.push_back(UpdateVertexRule<L, VD, ED>(0, 2, 3, "a"));
         update.push_back(UpdateSumOtherRuleV<L, VD, ED>(0, 2, "sum"));
     },
     {DT::Ignore, DT::Ignore, DT::Ignore}},
    {"ASetSummandOrASetTestedSumNeedsEqual", 5,
     [](GeneralHardRules& hard, GeneralUpdateRules& update) {
         update.push_back(UpdateBitwiseOrRuleV<L, VD, ED>(0, 6, "mask"));
         update.push_back(UpdateVertexRule<L, VD, ED>(1, 2, 3, "load"));
         update.push_back(UpdateSumOtherRuleV<L, VD, ED>(0, 3, "sum"));
         hard.push_back(HardBoundRuleGV<L, VD, ED>(2, 2, 3, "sum"));
         update.push_back(UpdateSumOtherRuleV<L, VD, ED>(3, 2, "set sum"));
         hard.push_back(HardMutuallyExclusiveSetRuleVV<L, VD, ED>(4, 6, "set sum"));
     },
     {DT::Equal, DT::LessEqual, DT::LessEqual, DT::Equal, DT::Subset}},
    {"ATestedSumFeedsTheSumsBeforeIt", 4,
     [](GeneralHardRules& hard, GeneralUpdateRules& update) {
         // Slot 3 = slot 2 (a sum of slots 0 and 1): the second sum types the first one's slot,
         // which then types its summands.
         update.push_back(UpdateSumOtherRuleV<L, VD, ED>(0, 3, "inner"));
         update.push_back(UpdateSumOtherRuleV<L, VD, ED>(2, 2, "outer"));
         hard.push_back(HardBoundRuleGV<L, VD, ED>(3, 2, 3, "outer"));
     },
     {DT::LessEqual, DT::LessEqual, DT::LessEqual, DT::LessEqual}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RuleDominanceTyping, ::testing::ValuesIn(kTypingCases),
                         [](const ::testing::TestParamInfo<TypingCase>& info) {
                             return std::string(info.param.name);
                         });

// Regression: slots that no hard rule tests kept Ignore although the cost or a tested sum reads
// them, so a cheaper label with a larger load discarded one that completes more cheaply. Every
// exact engine, forward only (a cost charge and a sum have no exact backward reading), must pool
// the cheapest walk of a brute-force replay through the same rule objects.
class UntestedSlotsBruteForce
    : public ::testing::TestWithParam<std::tuple<RuleKind, Engine>> {};

TEST_P(UntestedSlotsBruteForce, ExactEnginesFindTheCheapestReplayedWalk) {
    const auto [kind, engine] = GetParam();
    // Paths are pooled only below minus their edge count: an optimum well below it must be
    // found, one close to it may be missed by the pool's threshold.
    constexpr std::int64_t kClearlyImproving = -1000;
    std::size_t improving = 0;
    constexpr std::uint64_t kSeeds = 150;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const RuleInstance instance = testing::randomRuleInstance(seed, kind);
        RuleEngineFixture fixture(instance, engine, [&](Settings& settings) {
            settings.Spp_UseBidirectional = false;
            settings.Spp_CompletionBounds = 0;
        });
        const std::optional<std::int64_t> oracle = fixture.cheapestReplayedWalk();
        // Soft dominance (on at every second seed) relaxes only the rank-1 memories: a slot
        // that feeds the cost or a tested sum must pass as in hard dominance.
        if (seed % 2 == 0) {
            fixture.engine().initialize();
            fixture.engine().enableSoftDominance();
        }
        fixture.price();
        for (const Path<>& path : fixture.paths()) {
            EXPECT_TRUE(fixture.replayForward(path.edges));
            EXPECT_EQ(path.cost, fixture.engine().calculateReducedCost(path.edges, 0, {}));
        }
        const std::optional<std::int64_t> best = fixture.cheapestPooled();
        if (best) {
            ASSERT_TRUE(oracle.has_value());
            EXPECT_GE(*best, *oracle);
        }
        if (oracle && *oracle < kClearlyImproving) {
            ++improving;
            EXPECT_EQ(best, oracle);
        }
    }
    // The draws must give improving paths, or the comparison proves little.
    EXPECT_GT(improving, kSeeds / 5);
}

INSTANTIATE_TEST_SUITE_P(
    KindsAndEngines, UntestedSlotsBruteForce,
    ::testing::Combine(::testing::Values(RuleKind::CostFromLoad, RuleKind::CheckedSum),
                       ::testing::Values(Engine::Scheduled, Engine::Push, Engine::Bucket)),
    [](const ::testing::TestParamInfo<std::tuple<RuleKind, Engine>>& info) {
        const Engine engine = std::get<1>(info.param);
        const char* engineName = engine == Engine::Scheduled ? "Scheduled"
                                 : engine == Engine::Push    ? "Push"
                                                             : "Bucket";
        return std::string(testing::ruleKindName(std::get<0>(info.param))) + engineName;
    });

}  // namespace
}  // namespace tarvek
