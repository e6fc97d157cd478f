#include "labeling/labels/DominanceTable.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/stores/LabelStorage.hpp"
#include "labeling/stores/LabelStorageSimple.hpp"
#include "support/Configurations.hpp"
#include "support/LabelGenerator.hpp"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

int word(std::uint32_t bits) { return static_cast<int>(bits); }

DynamicLabel dynamicLabelForTest(std::vector<int> resources, std::int64_t cost) {
    return DynamicLabel{0, cost, std::move(resources), 0, DynamicLabel::kNoEdge};
}

// The slot tests written out counter by counter, as the oracle for the packed forms.
bool oracleDominates(DominanceType type, int stored, int candidate) {
    const auto s = static_cast<std::uint32_t>(stored);
    const auto c = static_cast<std::uint32_t>(candidate);
    const auto countersNotAbove = [&](unsigned bits, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const std::uint32_t max = (1u << bits) - 1;
            if (((s >> (bits * i)) & max) > ((c >> (bits * i)) & max)) {
                return false;
            }
        }
        return true;
    };
    switch (static_cast<std::uint32_t>(type)) {
    case 1: return stored == candidate;
    case 2: return stored >= candidate;
    case 3:
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (((s >> bit) & 1) == 1 && ((c >> bit) & 1) == 0) {
                return false;
            }
        }
        return true;
    case 4: return countersNotAbove(2, 16);
    case 5: return countersNotAbove(3, 10);
    case 6: return true;
    default: return stored <= candidate;
    }
}

std::array<bool, 8> simdLanes(__m256i mask) {
    alignas(32) std::array<std::int32_t, 8> lanes{};
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), mask);
    std::array<bool, 8> result{};
    for (std::size_t lane = 0; lane < 8; ++lane) {
        // A lane is all ones or all zeros, nothing in between.
        EXPECT_TRUE(lanes[lane] == 0 || lanes[lane] == -1) << lane;
        result[lane] = lanes[lane] == -1;
    }
    return result;
}

struct SlotCase {
    const char* name;
    DominanceType type;
    int stored;
    int candidate;
    bool passes;
};

class DominanceSlotCase : public ::testing::TestWithParam<SlotCase> {};

TEST_P(DominanceSlotCase, ScalarAndEightLanes) {
    const SlotCase& row = GetParam();
    EXPECT_EQ(dominates(row.type, row.stored, row.candidate), row.passes);
    IntBlock stored;
    IntBlock candidate;
    stored.lanes.fill(row.stored);
    candidate.lanes.fill(row.candidate);
    for (const bool lane : simdLanes(dominatesSimd(row.type, stored, candidate))) {
        EXPECT_EQ(lane, row.passes);
    }
}

constexpr auto kLe = DominanceType::LessEqual;
constexpr auto kEq = DominanceType::Equal;
constexpr auto kGe = DominanceType::GreaterEqual;
constexpr auto kSub = DominanceType::Subset;
constexpr auto kC2 = DominanceType::Counter2;
constexpr auto kC3 = DominanceType::Counter3;
constexpr auto kIgnore = DominanceType::Ignore;

INSTANTIATE_TEST_SUITE_P(
    Dominance, DominanceSlotCase,
    ::testing::Values(
        // LessEqual, signed: -1 <= 0 although 0xFFFFFFFF > 0 unsigned.
        SlotCase{"LessEqualTie", kLe, 3, 3, true},
        SlotCase{"LessEqualAbove", kLe, 4, 3, false},
        SlotCase{"LessEqualSigned", kLe, -1, 0, true},
        SlotCase{"LessEqualExtremes", kLe, kIntMin, kIntMax, true},
        SlotCase{"LessEqualExtremesReversed", kLe, kIntMax, kIntMin, false},
        SlotCase{"EqualSame", kEq, kIntMin, kIntMin, true},
        SlotCase{"EqualDiffers", kEq, 7, 8, false},
        // GreaterEqual, signed: 0 >= -1.
        SlotCase{"GreaterEqualSigned", kGe, 0, -1, true},
        SlotCase{"GreaterEqualBelow", kGe, 3, 4, false},
        SlotCase{"GreaterEqualExtremes", kGe, kIntMax, kIntMin, true},
        // Subset: s AND NOT c must be 0.
        SlotCase{"SubsetEmptyStored", kSub, 0, word(0x12345678u), true},
        SlotCase{"SubsetEqual", kSub, word(0b1010u), word(0b1010u), true},
        // 0b1011 AND NOT 0b1010 = 0b0001: one extra bit.
        SlotCase{"SubsetExtraBit", kSub, word(0b1011u), word(0b1010u), false},
        // Bit 31 alone (INT_MIN) lies in all ones (-1) but not in INT_MAX (bits 0-30).
        SlotCase{"SubsetBit31Inside", kSub, kIntMin, -1, true},
        SlotCase{"SubsetBit31Outside", kSub, kIntMin, kIntMax, false},
        // Counter2, counter 0: s = 0b10 = 2 > c = 0b01 = 1 fails; 1 <= 2 passes.
        SlotCase{"Counter2HighBitDecides", kC2, word(0b10u), word(0b01u), false},
        SlotCase{"Counter2LowerCounter", kC2, word(0b01u), word(0b10u), true},
        // s = 0b0111 holds counters (1, 3), c = 0b1000 holds (2, 0): counter 0 has 3 > 0, though c
        // is the larger integer and counter 1 passes.
        SlotCase{"Counter2NoBorrowAcrossCounters", kC2, word(0b0111u), word(0b1000u), false},
        // Counter 15 is bits 30-31: 0xC0000000 holds 3 there, 0x40000000 holds 1.
        SlotCase{"Counter2TopCounterAbove", kC2, word(0xC0000000u), word(0x40000000u), false},
        SlotCase{"Counter2TopCounterBelow", kC2, word(0x40000000u), word(0x80000000u), true},
        // Every counter at 3 against every counter at 3.
        SlotCase{"Counter2AllMax", kC2, -1, -1, true},
        // Counter3, counter 9 is bits 27-29: 5 << 27 against 4 << 27 fails, the reverse passes.
        SlotCase{"Counter3TopCounterAbove", kC3, word(5u << 27), word(4u << 27), false},
        SlotCase{"Counter3TopCounterBelow", kC3, word(4u << 27), word(5u << 27), true},
        // Bits 30 and 31 belong to no counter: s = 0xC0000000 passes against 0.
        SlotCase{"Counter3Bits30And31Ignored", kC3, word(0xC0000000u), 0, true},
        // Counter 0: 3 (0b011) <= 4 (0b100): the high bit decides for c.
        SlotCase{"Counter3HighBitDecides", kC3, 3, 4, true},
        // Counter 0: 6 (0b110) > 5 (0b101): high bits tie, the middle bit decides.
        SlotCase{"Counter3MiddleBitDecides", kC3, 6, 5, false},
        // s = 0b000111 holds counters (0, 7), c = 0b001000 holds (1, 0): 7 > 0 in counter 0.
        SlotCase{"Counter3NoBorrowAcrossCounters", kC3, word(0b000111u), word(0b001000u), false},
        SlotCase{"IgnoreAnything", kIgnore, kIntMax, kIntMin, true},
        // Values outside 0..6 behave as LessEqual.
        SlotCase{"OutsideValueSevenAbove", static_cast<DominanceType>(7), 4, 3, false},
        SlotCase{"OutsideValueSevenBelow", static_cast<DominanceType>(7), 3, 4, true},
        SlotCase{"OutsideValueAllOnesSigned", static_cast<DominanceType>(0xFFFFFFFFu), -1, 0,
                 true}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

TEST(Dominance, EightLanesMatchScalarForEveryType) {
    const std::uint32_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 100, 0xFFFFFFFFu};
    for (const std::uint64_t seed : {11, 12, 13, 14}) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        for (const std::uint32_t value : types) {
            SCOPED_TRACE(value);
            const auto type = static_cast<DominanceType>(value);
            for (int round = 0; round < 300; ++round) {
                IntBlock stored;
                IntBlock candidate;
                for (std::size_t lane = 0; lane < IntBlock::kLanes; ++lane) {
                    candidate.lanes[lane] = randomSlotValue(rng, type);
                    const auto draw = drawBelow(rng, 3);
                    const int value = candidate.lanes[lane];
                    stored.lanes[lane] = draw == 0   ? value
                                         : draw == 1 ? nudgeSlotValue(rng, type, value)
                                                     : randomSlotValue(rng, type);
                }
                const auto lanes = simdLanes(dominatesSimd(type, stored, candidate));
                for (std::size_t lane = 0; lane < IntBlock::kLanes; ++lane) {
                    const int s = stored.lanes[lane];
                    const int c = candidate.lanes[lane];
                    const bool expected = oracleDominates(type, s, c);
                    ASSERT_EQ(dominates(type, s, c), expected) << s << " vs " << c;
                    ASSERT_EQ(lanes[lane], expected) << s << " vs " << c;
                }
            }
        }
    }
}

TEST(Dominance, MirroredSwapsOnlyTheOrderTypes) {
    EXPECT_EQ(mirrored(kLe), kGe);
    EXPECT_EQ(mirrored(kGe), kLe);
    for (const auto type : {kEq, kSub, kC2, kC3, kIgnore, static_cast<DominanceType>(9)}) {
        EXPECT_EQ(mirrored(type), type);
    }
}

// Hard dominance on the two-resource configuration, forward types (LessEqual, LessEqual).
TEST(DominanceTable, HardDominanceTiesAndLimit) {
    const DominanceTable<VE_GV> table(VE_GV::kForwardDominance);
    const VE_GV::LabelType candidate{0, 10, {5, 7}, 3, 1};
    // Equal cost and resources: the stored label dominates.
    EXPECT_TRUE(table.dominatesHard(VE_GV::LabelType{0, 10, {5, 7}, 9, 2}, candidate));
    // Dearer by one: never.
    EXPECT_FALSE(table.dominatesHard(VE_GV::LabelType{0, 11, {0, 0}, 3, 1}, candidate));
    // Slot 1 is 8 > 7: fails unless the limit drops slot 1.
    const VE_GV::LabelType secondAbove{0, 4, {5, 8}, 3, 1};
    EXPECT_FALSE(table.dominatesHard(secondAbove, candidate));
    DominanceTable<VE_GV> limited = table;
    EXPECT_TRUE(limited.setDomLimit(1));
    EXPECT_EQ(limited.comparedSlots(), 1u);
    EXPECT_TRUE(limited.dominatesHard(secondAbove, candidate));
    // A limit at or above the slot count compares all slots.
    EXPECT_FALSE(limited.setDomLimit(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(limited.comparedSlots(), 2u);
    EXPECT_FALSE(limited.dominatesHard(secondAbove, candidate));
    // Limit 0: any label that is not dearer dominates.
    EXPECT_TRUE(limited.setDomLimit(0));
    const VE_GV::LabelType extremes{0, 10, {kIntMax, kIntMax}, 0, 0};
    EXPECT_TRUE(limited.dominatesHard(extremes, candidate));
}

TEST(DominanceTable, DefaultTableComparesNothing) {
    const DominanceTable<General> table;
    EXPECT_EQ(table.comparedSlots(), 0u);
    const auto candidate = dynamicLabelForTest({0, 0}, -3);
    EXPECT_TRUE(table.dominatesHard(dynamicLabelForTest({9, 9}, -3), candidate));
    EXPECT_FALSE(table.dominatesHard(dynamicLabelForTest({0, 0}, -2), candidate));
    // Over a fixed-width label too a default table has no types: a limit leaves nothing out.
    DominanceTable<VE_GV> fixed;
    EXPECT_FALSE(fixed.setDomLimit(1));
    EXPECT_EQ(fixed.comparedSlots(), 0u);
    EXPECT_TRUE(fixed.dominatesHard(VE_GV::LabelType{0, 1, {9, 9}, 0, 0},
                                    VE_GV::LabelType{0, 1, {0, 0}, 0, 0}));
}

template <class Config>
class DominanceProperty : public ::testing::Test {};
TYPED_TEST_SUITE(DominanceProperty, AllConfigurations, ConfigurationName);

// For random stores and candidates, per-slot types of both directions and at random (including
// values outside the enumeration), and several limits: the eight-lane slot test equals the
// scalar one lane by lane, both equal the counter-by-counter oracle, and a cost-ordered scan finds
// the same first dominator either way.
TYPED_TEST(DominanceProperty, EightLanesMatchScalarAndOracle) {
    using Config = TypeParam;
    using Types = typename Config::DominanceTypes;
    std::size_t lanesPassing = 0;
    std::size_t lanesFailing = 0;
    std::size_t dominated = 0;
    for (const std::uint64_t seed : {21, 22, 23, 24, 25, 26}) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const std::size_t slots = randomSlotCount<Config>(rng);
        const std::vector<Types> typeSets = {directionDominanceTypes<Config>(slots, false),
                                             directionDominanceTypes<Config>(slots, true),
                                             randomDominanceTypes<Config>(rng, slots),
                                             randomDominanceTypes<Config>(rng, slots)};
        for (std::size_t set = 0; set < typeSets.size(); ++set) {
            SCOPED_TRACE(set);
            const Types& types = typeSets[set];
            const auto origin = randomLabel<Config>(rng, types, 20);
            std::vector<typename Config::LabelType> stored;
            for (int i = 0; i < 43; ++i) {  // not a multiple of eight: a partial last block
                stored.push_back(nearbyLabel<Config>(rng, types, origin, 20));
            }
            const LabelColumnStore<Config> store(std::move(stored), slots);
            std::vector<typename Config::LabelType> candidates;
            for (int i = 0; i < 25; ++i) {
                candidates.push_back(nearbyLabel<Config>(rng, types, origin, 20));
            }

            const std::uint64_t limits[] = {0, 1, 2, slots - 1, slots, slots + 3,
                                            std::numeric_limits<std::uint64_t>::max()};
            for (const std::uint64_t limit : limits) {
                SCOPED_TRACE(limit);
                DominanceTable<Config> table(types);
                const auto compared =
                    static_cast<std::size_t>(std::min<std::uint64_t>(limit, slots));
                EXPECT_EQ(table.setDomLimit(limit), compared < slots);
                ASSERT_EQ(table.comparedSlots(), compared);
                for (const auto& candidate : candidates) {
                    for (std::size_t block = 0; block < store.columns[0].size(); ++block) {
                        const auto blockOfSlot = [&](std::size_t slot) -> const IntBlock& {
                            return store.columns[slot][block];
                        };
                        const std::uint32_t mask = table.slotsPassEight(blockOfSlot, candidate);
                        for (std::size_t lane = 0; lane < IntBlock::kLanes; ++lane) {
                            const std::size_t index = block * IntBlock::kLanes + lane;
                            if (index >= store.labels.size()) {
                                continue;
                            }
                            const auto& label = store.labels[index];
                            bool expected = true;
                            for (std::size_t slot = 0; slot < compared; ++slot) {
                                expected = expected &&
                                           oracleDominates(types[slot], label.resources[slot],
                                                           candidate.resources[slot]);
                            }
                            ASSERT_EQ(((mask >> lane) & 1u) == 1u, expected) << index;
                            ASSERT_EQ(table.slotsPass(label, candidate), expected) << index;
                            ASSERT_EQ(table.dominatesHard(label, candidate),
                                      expected && label.cost <= candidate.cost)
                                << index;
                            ++(expected ? lanesPassing : lanesFailing);
                        }
                    }
                    const std::size_t first = firstDominatorScalar(table, store, candidate);
                    ASSERT_EQ(firstDominatorEight(table, store, candidate), first);
                    dominated += first < store.labels.size() ? 1 : 0;
                }
            }
        }
    }
    // The draws must exercise both outcomes, or the comparison proves nothing.
    EXPECT_GT(lanesPassing, 100u);
    EXPECT_GT(lanesFailing, 100u);
    EXPECT_GT(dominated, 10u);
}

// Soft dominance -----------------------------------------------------------------------------

// Regression: a failing hard-rule slot or ng word used to add a finite 2^48, so a stored label
// cheaper by more than that soft-dominated a candidate whose completions it cannot take. A
// failure now rules soft dominance out at any cost gap; only the rank-1 part is priced.
struct SoftPenaltyCase {
    const char* name;
    std::vector<std::array<int, 3>> hardRules;  // type, stored, candidate
    std::vector<std::array<int, 2>> ngWords;    // stored, candidate
    bool passes;
};

class SoftPenaltyCases : public ::testing::TestWithParam<SoftPenaltyCase> {};

TEST_P(SoftPenaltyCases, FailingHardSlotOrNgWordNeverSoftDominates) {
    const SoftPenaltyCase& row = GetParam();
    SoftPenalty penalty;
    for (const auto& [type, stored, candidate] : row.hardRules) {
        penalty.addHardRule(static_cast<DominanceType>(type), stored, candidate);
    }
    for (const auto& [stored, candidate] : row.ngWords) {
        penalty.addNgSet(stored, candidate);
    }
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(penalty.passes(), row.passes);
    EXPECT_EQ(penalty.value(), 0);
    // The widest gap there is, and a gap of one unit: both follow the slots alone.
    EXPECT_EQ(penalty.softDominates(kMin, kMax), row.passes);
    EXPECT_EQ(penalty.softDominates(-300000000000000, -299999999999999), row.passes);
    // Strict: equal costs never soft-dominate.
    EXPECT_FALSE(penalty.softDominates(7, 7));
}

INSTANTIATE_TEST_SUITE_P(
    SoftPenalty, SoftPenaltyCases,
    ::testing::Values(
        SoftPenaltyCase{"NothingAdded", {}, {}, true},
        SoftPenaltyCase{"AllHardSlotsPass", {{0, 3, 5}, {2, 4, 1}, {3, 0b01, 0b11}}, {}, true},
        SoftPenaltyCase{"LessEqualFails", {{0, 5, 3}}, {}, false},
        SoftPenaltyCase{"GreaterEqualFails", {{2, 1, 2}}, {}, false},
        SoftPenaltyCase{"SubsetFails", {{3, 0b100, 0b011}}, {}, false},
        SoftPenaltyCase{"LastOfSeveralFails", {{0, 1, 2}, {0, 2, 2}, {0, 3, 2}}, {}, false},
        SoftPenaltyCase{"NgSubsetPasses", {}, {{0b001, 0b011}}, true},
        SoftPenaltyCase{"NgWordFails", {}, {{0b100, 0b011}}, false},
        SoftPenaltyCase{"FailureIsNotUndoneByPassingSlots", {{0, 5, 3}, {0, 1, 3}}, {{0, 0}},
                        false}),
    [](const ::testing::TestParamInfo<SoftPenaltyCase>& info) {
        return std::string(info.param.name);
    });

// The rank-1 charge by its definition: dual s for every memory slot s (below the dual vector's
// length and the two words' capacity) whose stored counter is above the candidate's. Counters of
// `bits` bits are packed from bit 0 of each word, ten 3-bit counters to a word. 128 bits: the
// duals may be near the 64-bit range.
__extension__ __int128 rankOneChargeOracle(unsigned bits, const std::vector<std::int64_t>& duals,
                                           const std::array<int, 2>& stored,
                                           const std::array<int, 2>& candidate) {
    const std::size_t capacity = bits == 1 ? 64 : (bits == 2 ? 32 : 20);
    const std::size_t perWord = bits == 3 ? 30 : 32;
    const std::uint32_t max = (1u << bits) - 1;
    __extension__ __int128 charge = 0;
    for (std::size_t slot = 0; slot < std::min(duals.size(), capacity); ++slot) {
        const std::size_t position = bits * slot;
        const std::size_t w = position / perWord;
        const std::size_t shift = position % perWord;
        const auto s = (static_cast<std::uint32_t>(stored[w]) >> shift) & max;
        const auto c = (static_cast<std::uint32_t>(candidate[w]) >> shift) & max;
        charge += s > c ? duals[slot] : 0;
    }
    return charge;
}

// Random labels against a brute-force soft test: hard-rule slots and the ng word compared slot
// by slot (fail: no soft dominance), rank-1 counters charged one memory slot at a time, and the
// sum taken in 128 bits with costs near +-2^62 and the ends of the 64-bit range.
TEST(SoftPenalty, MatchesBruteForceAtExtremeCosts) {
    __extension__ using Wide = __int128;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kNear = std::int64_t{1} << 62;
    const DominanceType hardTypes[] = {kLe, kGe, kSub, DominanceType::Equal};
    std::size_t dominated = 0;
    std::size_t refusedByCost = 0;
    std::size_t refusedBySlots = 0;
    for (const std::uint64_t seed : {71, 72, 73}) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const auto cost = [&]() -> std::int64_t {
            const std::int64_t bases[] = {kNear, -kNear, 0, kMax, kMin};
            const std::int64_t base = bases[drawBelow(rng, std::size(bases))];
            const auto offset = static_cast<std::int64_t>(drawBelow(rng, 2000000)) - 1000000;
            const Wide value = Wide{base} + offset;
            return value > kMax ? kMax : (value < kMin ? kMin : static_cast<std::int64_t>(value));
        };
        for (int round = 0; round < 4000; ++round) {
            SoftPenalty penalty;
            bool passes = true;
            const std::size_t hardCount = drawBelow(rng, 4);
            for (std::size_t k = 0; k < hardCount; ++k) {
                const DominanceType type = hardTypes[drawBelow(rng, std::size(hardTypes))];
                const int stored = randomSlotValue(rng, type);
                // Mostly passing slots, so that the cost comparison decides often.
                const int candidate =
                    drawBelow(rng, 4) == 0 ? nudgeSlotValue(rng, type, stored) : stored;
                penalty.addHardRule(type, stored, candidate);
                passes = passes && oracleDominates(type, stored, candidate);
            }
            if (drawBelow(rng, 2) == 0) {
                const auto stored = static_cast<std::uint32_t>(randomSlotValue(rng, kSub));
                const std::uint32_t candidate =
                    drawBelow(rng, 4) == 0 ? static_cast<std::uint32_t>(rng()) : stored | 0x10u;
                penalty.addNgSet(word(stored), word(candidate));
                for (unsigned bit = 0; bit < 32; ++bit) {
                    const bool lost = ((stored >> bit) & 1) == 1 && ((candidate >> bit) & 1) == 0;
                    passes = passes && !lost;
                }
            }
            Wide charge = 0;
            for (const unsigned bits : {1u, 2u, 3u}) {
                if (drawBelow(rng, 2) == 0) {
                    continue;
                }
                const unsigned count = bits == 3 ? 10 : 32 / bits;
                const std::size_t capacity = bits == 1 ? 64 : (bits == 2 ? 32 : 20);
                std::vector<std::int64_t> duals(capacity);
                for (auto& dual : duals) {
                    // Mostly small charges, some at the scale of the costs.
                    dual = drawBelow(rng, 8) == 0 ? kNear / 4
                                                  : static_cast<std::int64_t>(drawBelow(rng, 1000));
                }
                const std::array<int, 2> stored{word(randomCounterWord(rng, bits, count)),
                                                word(randomCounterWord(rng, bits, count))};
                const std::array<int, 2> candidate{word(randomCounterWord(rng, bits, count)),
                                                   word(randomCounterWord(rng, bits, count))};
                penalty.addRank1(bits, duals, stored, candidate);
                charge += rankOneChargeOracle(bits, duals, stored, candidate);
            }
            const std::int64_t storedCost = cost();
            const std::int64_t candidateCost = cost();
            const bool cheapEnough = Wide{storedCost} + charge < Wide{candidateCost};
            const bool expected = passes && cheapEnough;
            ASSERT_EQ(penalty.passes(), passes) << round;
            ASSERT_EQ(penalty.softDominates(storedCost, candidateCost), expected) << round;
            dominated += expected ? 1 : 0;
            refusedByCost += passes && !cheapEnough ? 1 : 0;
            refusedBySlots += !passes && cheapEnough ? 1 : 0;
        }
    }
    // Every outcome must be drawn, or the comparison proves little.
    EXPECT_GT(dominated, 100u);
    EXPECT_GT(refusedByCost, 100u);
    EXPECT_GT(refusedBySlots, 100u);
}

// Regression: the soft test read only the first word of a bit block, so a cheaper stored label
// holding bit 32 (word 2) soft-dominated a candidate without it, though only the candidate may
// enter a vertex with code +33. Slot 0 is a window, slots 1-2 a two-word exclusive block; both
// stores compare every word.
TEST(SoftDominance, EveryWordOfABitBlockIsCompared) {
    using L = DynamicLabel;
    using VD = VertexDataGeneral;
    using ED = instance::EdgeDataGeneral;
    const std::vector types{kLe, kSub, kSub};
    const auto label = [](int secondWord, std::int64_t cost) {
        return L{0, cost, {0, 0, secondWord}, 0, L::kNoEdge};
    };

    const SoftDominanceRules<General> rules{{{0, kLe}, {1, kSub, 2}}, {}};
    LabelStorage<General> store(0, 10, 0, Direction::Forward, types, rules);
    store.enableSoftDominance();
    store.insert(0, label(1, -100));
    EXPECT_FALSE(store.dominateSoft(label(0, 0)));
    EXPECT_TRUE(store.dominateSoft(label(1, 0)));

    HardRuleVector<L, VD, ED> hard;
    hard.push_back(HardWindowRuleVE<L, VD, ED>(0, 0, 1, 0, "W"));
    hard.push_back(HardBitExclusiveRule<L, VD, ED>(1, 2, 2, "X"));
    const HardRuleTuple<General> tuple(hard);
    LabelStorageSimple<General> simple(0, Direction::Forward, types, tuple);
    simple.enableSoftDominance();
    ASSERT_TRUE(simple.insert(label(1, -100)).second);
    EXPECT_FALSE(simple.dominateSoft(label(0, 0)));
    EXPECT_TRUE(simple.dominateSoft(label(1, 0)));
}

// Memory slot s of a k-bit rule sits at bit k*s of the word pair: 32 per word for k = 1 and 2
// (shift mod 32), 30 per word for k = 3 (shift mod 30, bits 30 and 31 unused).
TEST(SoftPenalty, RankOneChargesEverySlotAbove) {
    std::vector<std::int64_t> duals(32);
    for (std::size_t slot = 0; slot < duals.size(); ++slot) {
        duals[slot] = 1000 * static_cast<std::int64_t>(slot + 1);
    }
    // k = 2: slot 3 in word 0 (shift 6) stored 3 against 0; slot 17 in word 1 (shift 2) stored 2
    // against 1; slot 5 (shift 10) stored 1 against 2 charges nothing. Charge 4000 + 18000.
    SoftPenalty twoBit;
    twoBit.addRank1(2, duals, {word((3u << 6) | (1u << 10)), word(2u << 2)},
                    {word(2u << 10), word(1u << 2)});
    EXPECT_EQ(twoBit.value(), 22000);
    // k = 3: slot 12 is bit 36, word 1 at shift 6: stored 5 against 4 charges 13000; a stored bit
    // 31 in word 0 belongs to no slot.
    SoftPenalty threeBit;
    threeBit.addRank1(3, std::span(duals).first(20), {word(0x80000000u), word(5u << 6)},
                      {0, word(4u << 6)});
    EXPECT_EQ(threeBit.value(), 13000);
    // k = 1: slot 40 is bit 8 of word 1, set in the stored label only: 41000.
    std::vector<std::int64_t> wide(64, 1);
    wide[40] = 41000;
    SoftPenalty oneBit;
    oneBit.addRank1(1, wide, {0, word(1u << 8)}, {0, 0});
    EXPECT_EQ(oneBit.value(), 41000);
    // Both words pass: no charge.
    SoftPenalty passing;
    passing.addRank1(2, duals, {word(1u << 2), 0}, {word(3u << 2), 0});
    EXPECT_EQ(passing.value(), 0);
}

// The rank-1 charge against a slot-by-slot oracle, for random counter words and dual vectors
// shorter than, equal to and longer than the memory (slots past the two words are not charged).
TEST(SoftPenalty, RankOneMatchesSlotOracle) {
    for (const std::uint64_t seed : {31, 32, 33}) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        for (const unsigned bits : {1u, 2u, 3u}) {
            SCOPED_TRACE(bits);
            const std::size_t capacity = bits == 1 ? 64 : (bits == 2 ? 32 : 20);
            const std::size_t lengths[] = {0, capacity / 2, capacity, capacity + 5};
            for (const std::size_t length : lengths) {
                for (int round = 0; round < 200; ++round) {
                    std::vector<std::int64_t> duals(length);
                    for (auto& dual : duals) {
                        dual = static_cast<std::int64_t>(drawBelow(rng, 1000000));
                    }
                    const unsigned count = bits == 3 ? 10 : 32 / bits;
                    const std::array<int, 2> stored{word(randomCounterWord(rng, bits, count)),
                                                    word(randomCounterWord(rng, bits, count))};
                    const DominanceType type = bits == 1 ? kSub : (bits == 2 ? kC2 : kC3);
                    std::array<int, 2> candidate{};
                    for (std::size_t w = 0; w < 2; ++w) {
                        candidate[w] = drawBelow(rng, 2) == 0
                                           ? nudgeSlotValue(rng, type, stored[w])
                                           : word(randomCounterWord(rng, bits, count));
                    }
                    const auto expected = static_cast<std::int64_t>(
                        rankOneChargeOracle(bits, duals, stored, candidate));
                    SoftPenalty penalty;
                    penalty.addRank1(bits, duals, stored, candidate);
                    ASSERT_EQ(penalty.value(), expected);
                }
            }
        }
    }
}

// Costs near the ends of the 64-bit range: the sum must not wrap.
TEST(SoftPenalty, NoWrapAtExtremeCosts) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::int64_t> unitDual(64, 5);
    SoftPenalty five;
    five.addRank1(1, unitDual, {1, 0}, {0, 0});
    EXPECT_FALSE(five.softDominates(kMax - 5, kMax));
    EXPECT_TRUE(five.softDominates(kMin, kMin + 6));
    EXPECT_FALSE(five.softDominates(kMin, kMin + 5));
    const std::vector<std::int64_t> huge(64, kMax);
    SoftPenalty saturated;
    saturated.addRank1(1, huge, {-1, -1}, {0, 0});
    EXPECT_EQ(saturated.value(), kMax);
    EXPECT_FALSE(saturated.softDominates(kMin, kMax));
}

}  // namespace
}  // namespace tarvek
