#include "labeling/stores/LabelStorage.hpp"

#include "graph/GraphSetupData.hpp"
#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"

#include "support/Configurations.hpp"
#include "support/ExpectThrow.hpp"
#include "support/LabelGenerator.hpp"
#include "support/LinearLabelStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr std::int64_t kUnit = std::int64_t{1} << 48;

// Labels are told apart by their predecessor field, which the tests use as a serial number.
template <class LabelType>
void expectSameLabel(const LabelType& actual, const LabelType& expected) {
    EXPECT_EQ(actual.predecessor, expected.predecessor);
    EXPECT_EQ(actual.cost, expected.cost);
    EXPECT_TRUE(actual.resources == expected.resources);
}

template <class Config>
class LabelStorageTyped : public testing::Test {};
TYPED_TEST_SUITE(LabelStorageTyped, AllConfigurations, ConfigurationName);

// Random insert streams into stores of random windows, directions, dominance types and every
// dominance limit (and one above the slot count), half of them with soft dominance: the store
// and the linear reference take the same decisions, hold the same labels in the same cost order
// and the same buckets, and the columns mirror the index. Then the store is cleared and the
// stream replayed: it must behave as a new store.
TYPED_TEST(LabelStorageTyped, MatchesLinearReferenceForEveryDominanceLimit) {
    using Config = TypeParam;
    using LabelType = typename Config::LabelType;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const std::size_t slots = randomSlotCount<Config>(rng);
        for (std::size_t limit = 0; limit <= slots + 1; ++limit) {
            SCOPED_TRACE(limit);
            const bool backward = drawBelow(rng, 2) == 1;
            const auto types = drawBelow(rng, 2) == 0
                                   ? directionDominanceTypes<Config>(slots, backward)
                                   : randomDominanceTypes<Config>(rng, slots);
            const int lowerBound = static_cast<int>(drawBelow(rng, 41)) - 20;
            const int width = static_cast<int>(drawBelow(rng, 8));
            const int upperBound = lowerBound + static_cast<int>(drawBelow(rng, 60));
            SoftDominanceRules<Config> rules;
            std::vector<test::ReferenceHardRule> referenceRules;
            // Half the simple-path stores know their ng word, which hard dominance then tests
            // first: the verdicts must not depend on the order of the slot tests.
            GraphSetupData setupData;
            std::optional<std::conditional_t<Config::kSimplePaths, NgSetRule<Config>, int>> ngRule;
            std::optional<std::size_t> ngSlot;
            if constexpr (Config::kSimplePaths) {
                if (drawBelow(rng, 2) == 1) {
                    ngSlot = drawBelow(rng, slots);
                    ngRule.emplace(*ngSlot, setupData);
                    rules.memory.ngSet = &*ngRule;
                }
            }
            const bool soft = drawBelow(rng, 2) == 1;
            // Now and then more hard-rule slots than the soft walk looks up once per walk.
            const std::size_t ruleCount =
                drawBelow(rng, 6) == 0 ? 33 + drawBelow(rng, 8) : drawBelow(rng, 3);
            for (std::size_t rule = ruleCount; rule > 0; --rule) {
                const std::size_t slot = drawBelow(rng, slots);
                const auto type = drawBelow(rng, 2) == 0 ? DominanceType::LessEqual
                                                         : DominanceType::Subset;
                rules.hardRules.push_back({slot, type});
                referenceRules.push_back({slot, type});
            }
            const Direction direction = backward ? Direction::Backward : Direction::Forward;
            // Every other store is made like a store over another window, as the engines make
            // theirs: it must be the same store.
            const LabelStorage<Config> like(0, 0, 0, direction, types, rules);
            LabelStorage<Config> store =
                limit % 2 == 0
                    ? LabelStorage<Config>(lowerBound, upperBound, width, direction, types, rules)
                    : LabelStorage<Config>(like, lowerBound, upperBound, width);
            store.setDomLimit(limit);
            // Most streams admit through the recent run from the first label on.
            if (drawBelow(rng, 4) != 0) {
                store.setDirectAdmissions(0);
            }

            // The stream: labels in and a little outside the window, half of them close to an
            // earlier one so that dominance both holds and fails by a hair; small costs tie.
            std::vector<LabelType> stream;
            const std::size_t length = 20 + drawBelow(rng, 80);
            for (std::size_t i = 0; i < length; ++i) {
                LabelType label = stream.empty() || drawBelow(rng, 2) == 0
                                      ? randomLabel<Config>(rng, types, 12)
                                      : nearbyLabel<Config>(rng, types,
                                                            stream[drawBelow(rng, stream.size())],
                                                            12);
                if (slots > 0 && drawBelow(rng, 4) != 0) {
                    const auto spread = static_cast<std::uint64_t>(upperBound - lowerBound + 7);
                    label.resources[0] = lowerBound - 3 + static_cast<int>(drawBelow(rng, spread));
                }
                label.predecessor = i;
                stream.push_back(std::move(label));
            }

            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                test::LinearLabelStore<Config> reference(lowerBound, upperBound, width, backward,
                                                         types, limit);
                if (soft) {
                    store.enableSoftDominance();
                    reference.enableSoft(referenceRules, ngSlot);
                }
                // The walk in cost order, read while recent admissions are still unmerged: the
                // reference's order, costs and first resources.
                const auto expectWalkInReferenceOrder = [&] {
                    if (slots == 0) {
                        return;
                    }
                    std::size_t visited = 0;
                    store.forEachByCost([&](std::int64_t cost, int first, const auto& entry) {
                        const LabelType& expected = reference.labels().at(visited);
                        expectSameLabel(store.labels().at(entry.first, entry.second), expected);
                        EXPECT_EQ(cost, expected.cost);
                        EXPECT_EQ(first, expected.resources[0]);
                        ++visited;
                        return true;
                    });
                    EXPECT_EQ(visited, reference.labels().size());
                };
                // The join walk: exactly the reference's labels below a cost limit that keep
                // every slot bound and share no bit with a mask, whatever run holds them.
                const auto expectJoinableAsFiltered = [&] {
                    if (slots == 0) {
                        return;
                    }
                    using Limit = typename LabelStorage<Config>::ColumnLimit;
                    std::vector<Limit> limits(
                        drawBelow(rng, LabelStorage<Config>::kMaxJoinLimits + 1));
                    for (Limit& limit : limits) {
                        limit = {static_cast<std::uint32_t>(drawBelow(rng, slots)),
                                 static_cast<int>(drawBelow(rng, 30)) - 10};
                    }
                    const std::size_t maskSlot = drawBelow(rng, slots);
                    const auto mask = static_cast<std::uint32_t>(
                        drawBelow(rng, 4) == 0 ? 0 : drawBelow(rng, 64));
                    const auto costLimit = static_cast<std::int64_t>(drawBelow(rng, 40)) - 5;
                    std::vector<std::uint64_t> expected;
                    for (const LabelType& label : reference.labels()) {
                        const auto word = static_cast<std::uint32_t>(label.resources[maskSlot]);
                        bool keeps = label.cost < costLimit && (word & mask) == 0;
                        for (const Limit& limit : limits) {
                            keeps = keeps && label.resources[limit.slot] <= limit.max;
                        }
                        if (keeps) {
                            expected.push_back(label.predecessor);
                        }
                    }
                    std::vector<std::uint64_t> visited;
                    store.forEachJoinable(
                        costLimit, std::span<const Limit>(limits), maskSlot, mask,
                        [&](const auto& entry) {
                            const LabelType& label = store.labels().at(entry.first, entry.second);
                            visited.push_back(label.predecessor);
                            return true;
                        });
                    std::sort(expected.begin(), expected.end());
                    std::sort(visited.begin(), visited.end());
                    EXPECT_EQ(visited, expected);
                };
                for (std::size_t i = 0; i < stream.size(); ++i) {
                    const LabelType& label = stream[i];
                    ASSERT_EQ(store.dominateHard(label), reference.dominateHard(label));
                    LabelType copy = label;
                    ASSERT_EQ(store.insert(std::move(copy)), reference.insert(label));
                    if (i % 7 == 3) {
                        expectWalkInReferenceOrder();
                        expectJoinableAsFiltered();
                    }
                    // A read by position now and then merges the recent admissions early.
                    if (i % 13 == 5 && !store.empty()) {
                        const std::size_t p = drawBelow(rng, store.size());
                        expectSameLabel(store.labelAt(p), reference.labels()[p]);
                    }
                }
                expectWalkInReferenceOrder();
                ASSERT_EQ(store.size(), reference.labels().size());
                for (std::size_t p = 0; p < store.size(); ++p) {
                    expectSameLabel(store.labelAt(p), reference.labels()[p]);
                    for (std::size_t slot = 0; slot < store.slotCount(); ++slot) {
                        ASSERT_EQ(store.column(slot)[p], reference.labels()[p].resources[slot]);
                    }
                }
                EXPECT_EQ(store.getLabelCost(store.size()), std::nullopt);
                // Lanes past the last label hold zeros.
                for (std::size_t slot = 0; slot < store.slotCount(); ++slot) {
                    const auto& column = store.column(slot);
                    ASSERT_EQ(column.blockCount(), (store.size() + 7) / 8);
                    for (std::size_t lane = store.size(); lane < column.blockCount() * 8; ++lane) {
                        EXPECT_EQ(column.block(lane / 8).lanes[lane % 8], 0);
                    }
                }
                // Buckets in order of arrival, and the walk over the buckets visits them in
                // bucket order.
                const auto& buckets = reference.buckets();
                ASSERT_EQ(store.bucketCount(), buckets.size());
                auto it = store.labels().begin();
                for (std::uint32_t b = 0; b < buckets.size(); ++b) {
                    ASSERT_EQ(store.labels().bucketSize(b), buckets[b].size());
                    for (const LabelType& expected : buckets[b]) {
                        ASSERT_NE(it, store.labels().end());
                        EXPECT_EQ(it.bucket(), b);
                        expectSameLabel(*it, expected);
                        ++it;
                    }
                }
                EXPECT_EQ(it, store.labels().end());
                store.clear();
                EXPECT_TRUE(store.empty());
                EXPECT_EQ(store.labels().begin(), store.labels().end());
            }
        }
    }
}

// Labels of more slots than hard dominance looks up ahead of its walk (General models with many
// resources): the same decisions as the linear reference, over long streams of near labels.
template <class Config>
void expectWideLabelsMatchReference() {
    using LabelType = typename Config::LabelType;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const std::size_t slots = 40 + drawBelow(rng, 8);
        const auto types = randomDominanceTypes<Config>(rng, slots);
        const bool backward = seed % 2 == 0;
        test::LinearLabelStore<Config> reference(0, 50, 5, backward, types, slots);
        const SoftDominanceRules<Config> rules;
        LabelStorage<Config> store(0, 50, 5, backward ? Direction::Backward : Direction::Forward,
                                   types, rules);
        std::vector<LabelType> stream;
        for (std::size_t i = 0; i < 400; ++i) {
            LabelType label = stream.empty() || drawBelow(rng, 4) == 0
                                  ? randomLabel<Config>(rng, types, 30)
                                  : nearbyLabel<Config>(rng, types,
                                                        stream[drawBelow(rng, stream.size())], 30);
            label.predecessor = i;
            ASSERT_EQ(store.dominateHard(label), reference.dominateHard(label));
            LabelType copy = label;
            ASSERT_EQ(store.insert(std::move(copy)), reference.insert(label));
            stream.push_back(std::move(label));
        }
        ASSERT_EQ(store.size(), reference.labels().size());
        for (std::size_t p = 0; p < store.size(); ++p) {
            expectSameLabel(store.labelAt(p), reference.labels()[p]);
        }
    }
}

TEST(LabelStorage, WideLabelsMatchLinearReference) {
    expectWideLabelsMatchReference<General>();
    expectWideLabelsMatchReference<General_S>();
}

// Long routes: a store of hundreds of labels at one vertex, most of which fail the candidate on
// the ng word, costs tied across the blocks of eight, the first resource mostly passing. Hard
// dominance tests the ng word first and reads the other slots only where it passes; its
// decisions and the stored order must be those of the linear reference, in both directions, with
// the recent run in use and without it. In half the runs the last slot fails often from the
// 600th label on, so that the store moves it ahead of the slots that do not fail while it walks.
TYPED_TEST(LabelStorageTyped, NgWordFirstMatchesLinearReferenceOverLongRuns) {
    using Config = TypeParam;
    using LabelType = typename Config::LabelType;
    if constexpr (Config::kSimplePaths) {
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(seed);
            TestRng rng(seed);
            const bool backward = seed % 2 == 0;
            const std::size_t slots = randomSlotCount<Config>(rng);
            const auto types = directionDominanceTypes<Config>(slots, backward);
            // The ng word sits in a slot compared as a subset.
            std::size_t ngSlot = slots;
            for (std::size_t slot = 1; slot < slots && ngSlot == slots; ++slot) {
                if (types[slot] == DominanceType::Subset) {
                    ngSlot = slot;
                }
            }
            ASSERT_LT(ngSlot, slots);
            GraphSetupData setupData;
            NgSetRule<Config> ngRule(ngSlot, setupData);
            SoftDominanceRules<Config> rules;
            rules.memory.ngSet = &ngRule;
            LabelStorage<Config> store(0, 200, 10,
                                       backward ? Direction::Backward : Direction::Forward,
                                       types, rules);
            store.setDomLimit(slots);
            if (seed % 4 < 2) {
                store.setDirectAdmissions(0);
            }
            test::LinearLabelStore<Config> reference(0, 200, 10, backward, types, slots);
            std::size_t dominated = 0;
            const std::size_t lateSlot = slots - 1 == ngSlot ? slots - 2 : slots - 1;
            const bool lateFailures = seed % 3 != 0 && lateSlot > 0;
            for (std::size_t i = 0; i < 1800; ++i) {
                LabelType label = emptyLabel<Config>(slots);
                // Zeros in the other slots pass every type but a counter's or a subset's
                // larger value; the first resource decides rarely.
                label.resources[0] = backward ? 200 - static_cast<int>(drawBelow(rng, 4))
                                              : static_cast<int>(drawBelow(rng, 4));
                if (lateFailures && i >= 600) {
                    label.resources[lateSlot] = static_cast<int>(drawBelow(rng, 4));
                }
                // Four to six of 12 ng bits: two such words seldom nest.
                std::uint32_t word = 0;
                for (std::uint64_t bit = 4 + drawBelow(rng, 3); bit > 0; --bit) {
                    word |= 1U << drawBelow(rng, 12);
                }
                label.resources[ngSlot] = static_cast<int>(word);
                label.cost = static_cast<std::int64_t>(drawBelow(rng, 60));
                label.predecessor = i;
                const auto expected = reference.dominateHard(label);
                ASSERT_EQ(store.dominateHard(label), expected);
                dominated += expected ? 0 : 1;
                LabelType copy = label;
                ASSERT_EQ(store.insert(std::move(copy)), reference.insert(label));
            }
            // Both verdicts occurred, over a store of many blocks.
            EXPECT_GT(dominated, 100U);
            EXPECT_GT(store.size(), 200U);
            ASSERT_EQ(store.size(), reference.labels().size());
            for (std::size_t p = 0; p < store.size(); ++p) {
                expectSameLabel(store.labelAt(p), reference.labels()[p]);
            }
        }
    }
}

// A label's address is its parent reference: it must survive its bucket growing far past the
// first chunk (a growing std::vector would have moved it).
TYPED_TEST(LabelStorageTyped, StoredLabelKeepsItsAddressWhileItsBucketGrows) {
    using Config = TypeParam;
    const std::size_t slots = !Config::kDynamic ? Config::kSlots : (Config::kSimplePaths ? 8 : 3);
    const auto types = directionDominanceTypes<Config>(slots, false);
    SoftDominanceRules<Config> rules;
    LabelStorage<Config> store(0, 100, 0, Direction::Forward, types, rules);
    store.setDomLimit(0);
    auto first = emptyLabel<Config>(slots);
    first.cost = 1000;
    first.predecessor = 7;
    const auto where = store.insert(0, std::move(first));
    const auto* parent = &*where;
    // Each new label is cheaper than all before it, so none is dominated.
    for (int i = 1; i <= 2000; ++i) {
        auto label = emptyLabel<Config>(slots);
        label.cost = 1000 - i;
        label.predecessor = static_cast<std::uint64_t>(i) + 100;
        ASSERT_TRUE(store.insert(std::move(label)));
    }
    EXPECT_EQ(&store.labels().at(0, 0), parent);
    EXPECT_EQ(parent->predecessor, 7U);
    EXPECT_EQ(parent->cost, 1000);
    EXPECT_EQ(store.size(), 2001U);
    EXPECT_EQ(store.labelAt(2000).predecessor, 7U);
}

struct BucketCase {
    const char* name;
    int lowerBound;
    int upperBound;
    int width;
    Direction direction;
    int value;
    std::uint32_t bucketCount;
    std::uint32_t bucket;
};

class LabelStorageBuckets : public testing::TestWithParam<BucketCase> {};

TEST_P(LabelStorageBuckets, ValueGoesToItsBucket) {
    const BucketCase& c = GetParam();
    SoftDominanceRules<VE> rules;
    LabelStorage<VE> store(c.lowerBound, c.upperBound, c.width, c.direction,
                           VE::kForwardDominance, rules);
    EXPECT_EQ(store.bucketCount(), c.bucketCount);
    EXPECT_EQ(store.bucketOf(c.value), c.bucket);
    VE::LabelType label{0, 0, {c.value}, 0, VE::LabelType::kNoEdge};
    const auto where = store.insert(0, std::move(label));
    EXPECT_EQ(where.bucket(), c.bucket);
    EXPECT_EQ(where.position(), 0U);
}

// Window [10, 29] in steps of 5: (29 - 10) / 5 + 1 = 4 buckets, 10-14, 15-19, 20-24, 25-29;
// backward the numbering is reversed. Values outside the window are clamped to the first or last
// bucket. [INT_MIN, INT_MAX] in steps of INT_MAX: (2^32 - 1) / (2^31 - 1) + 1 = 3 buckets, which
// 32-bit arithmetic would get wrong (the span overflows to -1).
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelStorageBuckets,
    testing::Values(
        BucketCase{"ForwardFirstBucket", 10, 29, 5, Direction::Forward, 14, 4, 0},
        BucketCase{"ForwardLastBucket", 10, 29, 5, Direction::Forward, 25, 4, 3},
        BucketCase{"ForwardUpperBound", 10, 29, 5, Direction::Forward, 29, 4, 3},
        BucketCase{"BackwardHighValues", 10, 29, 5, Direction::Backward, 25, 4, 0},
        BucketCase{"BackwardLowValues", 10, 29, 5, Direction::Backward, 10, 4, 3},
        BucketCase{"WidthZeroOneBucket", 10, 29, 0, Direction::Forward, 1000, 1, 0},
        BucketCase{"BelowWindowClampsToFirst", 10, 29, 5, Direction::Forward, kIntMin, 4, 0},
        BucketCase{"AboveWindowClampsToLast", 10, 29, 5, Direction::Forward, kIntMax, 4, 3},
        BucketCase{"BackwardBelowWindowClampsToLast", 10, 29, 5, Direction::Backward, 9, 4, 3},
        BucketCase{"FullIntWindowSpan", kIntMin, kIntMax, kIntMax, Direction::Forward, 0, 3, 1},
        BucketCase{"FullIntWindowTop", kIntMin, kIntMax, kIntMax, Direction::Forward, kIntMax,
                   3, 2}),
    [](const testing::TestParamInfo<BucketCase>& info) { return std::string(info.param.name); });

struct WindowErrorCase {
    const char* name;
    int lowerBound;
    int upperBound;
    int width;
    const char* message;
};

class LabelStorageWindowErrors : public testing::TestWithParam<WindowErrorCase> {};

TEST_P(LabelStorageWindowErrors, IsRefused) {
    const WindowErrorCase& c = GetParam();
    // An empty bucket is a chunk-table pointer, a size and its link (16 bytes).
    static_assert(LabelStorage<VE>::kBytesPerBucket == 16);
    SoftDominanceRules<VE> rules;
    test::expectThrow<std::domain_error>(
        [&] {
            LabelStorage<VE> store(c.lowerBound, c.upperBound, c.width, Direction::Forward,
                                   VE::kForwardDominance, rules);
        },
        c.message);
    const LabelStorage<VE> like(0, 0, 0, Direction::Forward, VE::kForwardDominance, rules);
    test::expectThrow<std::domain_error>(
        [&] { LabelStorage<VE> store(like, c.lowerBound, c.upperBound, c.width); }, c.message);
}

// (ub - lb) / w + 1: [0, -10] in steps of 5 gives -1; [INT_MIN, INT_MAX] in steps of 1 gives
// 2^32 buckets of 16 bytes (68.7 GB); [0, 268435456 x 4] in steps of 4 gives 268435457 buckets,
// one more than fit 4 GiB at 16 bytes each (4294967312 bytes, 4.3 GB).
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelStorageWindowErrors,
    testing::Values(
        WindowErrorCase{"NegativeWidth", 0, 10, -1, "LabelStorage: bucket width is negative"},
        WindowErrorCase{"NegativeCount", 0, -10, 5, "LabelStorage: bucket count is negative"},
        WindowErrorCase{"FullIntWindowStepOne", kIntMin, kIntMax, 1,
                        "LabelStorage: 4294967296 buckets would take 68.7 GB"},
        WindowErrorCase{"JustAboveTheLimit", 0, 268435456 * 4, 4,
                        "LabelStorage: 268435457 buckets would take 4.3 GB"}),
    [](const testing::TestParamInfo<WindowErrorCase>& info) {
        return std::string(info.param.name);
    });

// (ub - lb) / w = (5 - 10) / 5 = -1: a store without buckets, which refuses labels.
TEST(LabelStorage, StoreWithoutBucketsRefusesLabels) {
    SoftDominanceRules<VE> rules;
    LabelStorage<VE> store(10, 5, 5, Direction::Forward, VE::kForwardDominance, rules);
    EXPECT_EQ(store.bucketCount(), 0U);
    EXPECT_EQ(store.cbegin(10), store.cend());
    test::expectThrow<std::domain_error>(
        [&] { store.insert(0, VE::LabelType{0, 0, {10}, 0, VE::LabelType::kNoEdge}); },
        "LabelStorage: the store has no buckets");
    LabelStorage<VE> unused;
    EXPECT_EQ(unused.bucketCount(), 0U);
    EXPECT_EQ(unused.dominateHard(VE::LabelType{0, 0, {10}, 0, 0}), std::optional<std::size_t>(0));
}

VE::LabelType veLabel(int first, std::int64_t cost, std::uint64_t serial = 0) {
    return VE::LabelType{serial, cost, {first}, 0, VE::LabelType::kNoEdge};
}

// Six buckets of width 10 over [0, 59]. The first label in bucket 5 links buckets 0-4 to it; a
// later first label in bucket 2 relinks only buckets 0 and 1. cbegin starts at a value's bucket
// or the next non-empty one.
TEST(LabelStorage, NextNonEmptyLinksAndCbegin) {
    SoftDominanceRules<VE> rules;
    LabelStorage<VE> store(0, 59, 10, Direction::Forward, VE::kForwardDominance, rules);
    EXPECT_EQ(store.cbegin(0), store.cend());
    store.insert(0, veLabel(55, 1));
    for (std::uint32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(store.labels().nextNonEmpty(b), b < 5 ? 5U : 6U) << b;
    }
    store.insert(0, veLabel(20, 0));
    const std::uint32_t expected[] = {2, 2, 5, 5, 5, 6};
    for (std::uint32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(store.labels().nextNonEmpty(b), expected[b]) << b;
    }
    EXPECT_EQ(store.cbegin(0).bucket(), 2U);
    EXPECT_EQ(store.cbegin(30).bucket(), 5U);
    EXPECT_EQ(store.cbegin(-1), store.cend());
    EXPECT_EQ(store.cbegin(60), store.cend());
    store.clear();
    for (std::uint32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(store.labels().nextNonEmpty(b), 6U);
    }
    EXPECT_EQ(store.cbegin(0), store.cend());
}

// Backward over the same window: bucket 0 holds 50-59. cbegin(59) starts at bucket 0, or at the
// next non-empty bucket (a label of 35 lies in bucket 6 - 1 - 3 = 2).
TEST(LabelStorage, BackwardCbeginStartsAtTheHighestValues) {
    SoftDominanceRules<VE> rules;
    LabelStorage<VE> store(0, 59, 10, Direction::Backward, VE::kBackwardDominance, rules);
    store.insert(0, veLabel(35, 0));
    EXPECT_EQ(store.cbegin(59).bucket(), 2U);
    store.insert(1, veLabel(52, 3));
    EXPECT_EQ(store.cbegin(59).bucket(), 0U);
    EXPECT_EQ(store.cbegin(-1), store.cend());
}

// Eight labels fill one block; a ninth at position 0 adds a second block and moves every value
// one lane up, the old lane 7 becoming lane 0 of the second block.
TEST(LabelStorage, InsertAtFrontShiftsAcrossBlocks) {
    SoftDominanceRules<VE_GV> rules;
    LabelStorage<VE_GV> store(0, 100, 1, Direction::Forward, VE_GV::kForwardDominance, rules);
    for (int i = 0; i < 8; ++i) {
        store.insert(static_cast<std::size_t>(i),
                     VE_GV::LabelType{0, 10 + i, {i, 100 + i}, 0, VE_GV::LabelType::kNoEdge});
    }
    ASSERT_EQ(store.column(1).blockCount(), 1U);
    store.insert(0, VE_GV::LabelType{0, 0, {50, 150}, 0, VE_GV::LabelType::kNoEdge});
    const auto& column = store.column(1);
    ASSERT_EQ(column.blockCount(), 2U);
    EXPECT_EQ(column.block(0).lanes[0], 150);
    EXPECT_EQ(column.block(0).lanes[1], 100);
    EXPECT_EQ(column.block(1).lanes[0], 107);
    for (int lane = 1; lane < 8; ++lane) {
        EXPECT_EQ(column.block(1).lanes[lane], 0);
    }
}

// Forward, two LessEqual slots, labels (first, second, cost). (5, 9, 8) is dominated by
// (5, 9, 4); the store then holds (5, 9, 4), (3, 0, 10) in cost order. Candidate (5, 1, 6) is
// dominated by none (9 > 1 in slot 1) and belongs after cost 4, at position 1; (2, 0, 10) ties
// with the dearest and goes after it. With no slot compared the cheapest label decides.
TEST(LabelStorage, HardDominanceAndPlacementByHand) {
    SoftDominanceRules<VE_GV> rules;
    LabelStorage<VE_GV> store(0, 20, 5, Direction::Forward, VE_GV::kForwardDominance, rules);
    const auto label = [](int first, int second, std::int64_t cost) {
        return VE_GV::LabelType{0, cost, {first, second}, 0, VE_GV::LabelType::kNoEdge};
    };
    EXPECT_TRUE(store.insert(label(3, 0, 10)));
    EXPECT_TRUE(store.insert(label(5, 9, 4)));
    EXPECT_FALSE(store.insert(label(5, 9, 8)));
    EXPECT_EQ(store.dominateHard(label(5, 1, 6)), std::optional<std::size_t>(1));
    EXPECT_EQ(store.dominateHard(label(5, 9, 4)), std::nullopt);
    EXPECT_EQ(store.dominateHard(label(2, 0, 10)), std::optional<std::size_t>(2));
    EXPECT_EQ(store.dominateHard(label(0, 0, -1)), std::optional<std::size_t>(0));
    store.setDomLimit(0);
    EXPECT_EQ(store.dominateHard(label(0, 0, 4)), std::nullopt);
    EXPECT_EQ(store.dominateHard(label(0, 0, 3)), std::optional<std::size_t>(0));
}

struct SoftCase {
    const char* name;
    std::int64_t costGap;  // candidate cost minus stored cost
    bool rejectedAsGeneral;
    bool rejectedAsVeGv;
};

class LabelStorageSoft : public testing::TestWithParam<SoftCase> {};

// Stored (5, 5) against candidate (4, 4), forward, both slots owned by a window-type hard rule:
// both fail LessEqual. Regression: a failing slot used to cost a finite 2^48 (capped in General),
// so a stored label cheaper by more than that soft-dominated; a failing slot now rules soft
// dominance out at any cost gap.
TEST_P(LabelStorageSoft, TwoFailingHardRuleSlots) {
    const SoftCase& c = GetParam();
    SoftDominanceRules<VE_GV> veRules{
        {{0, DominanceType::LessEqual}, {1, DominanceType::LessEqual}}, {}};
    LabelStorage<VE_GV> veStore(0, 10, 0, Direction::Forward, VE_GV::kForwardDominance, veRules);
    veStore.enableSoftDominance();
    veStore.insert(0, VE_GV::LabelType{0, 0, {5, 5}, 0, 0});
    EXPECT_EQ(veStore.dominateSoft(VE_GV::LabelType{0, c.costGap, {4, 4}, 0, 0}),
              c.rejectedAsVeGv);

    SoftDominanceRules<General> generalRules{
        {{0, DominanceType::LessEqual}, {1, DominanceType::LessEqual}}, {}};
    LabelStorage<General> generalStore(0, 10, 0, Direction::Forward,
                                       {DominanceType::LessEqual, DominanceType::LessEqual},
                                       generalRules);
    generalStore.enableSoftDominance();
    generalStore.insert(0, DynamicLabel{0, 0, {5, 5}, 0, 0});
    EXPECT_EQ(generalStore.dominateSoft(DynamicLabel{0, c.costGap, {4, 4}, 0, 0}),
              c.rejectedAsGeneral);
    // The whole admission agrees with the soft walk (hard dominance fails on both slots).
    EXPECT_EQ(!generalStore.insert(DynamicLabel{1, c.costGap, {4, 4}, 0, 0}), c.rejectedAsGeneral);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelStorageSoft,
    testing::Values(SoftCase{"GapOfOne", 1, false, false},
                    SoftCase{"AboveOneUnit", kUnit + 1, false, false},
                    SoftCase{"AboveTwoUnits", 2 * kUnit + 1, false, false},
                    SoftCase{"WidestGap", std::numeric_limits<std::int64_t>::max(), false,
                             false}),
    [](const testing::TestParamInfo<SoftCase>& info) { return std::string(info.param.name); });

// Soft dominance off rejects nothing, and a stored label of the same cost never soft-dominates.
TEST(LabelStorage, SoftDominanceOffOrEqualCostRejectsNothing) {
    SoftDominanceRules<VE> rules;
    LabelStorage<VE> store(0, 10, 0, Direction::Forward, VE::kForwardDominance, rules);
    store.insert(0, veLabel(5, 0));
    EXPECT_FALSE(store.dominateSoft(veLabel(4, kIntMax)));
    store.enableSoftDominance();
    EXPECT_TRUE(store.dominateSoft(veLabel(4, 1)));
    EXPECT_FALSE(store.dominateSoft(veLabel(4, 0)));
}

// VE_S, one-bit rank-1 memory at vertex 2 with three cuts (duals 100, 200, 300, in memory slots
// 0, 1, 2). The stored label has the third cut's bit set where the candidate has it clear,
// everything else equal: it soft-dominates exactly when its cost + 300 < the candidate's cost.
TEST(LabelStorage, RankOnePenaltyOfTheThirdRememberedCut) {
    GraphSetupData data;
    data.vertexCount = 4;
    for (std::int64_t dual : {100, 200, 300}) {
        cuts::SrCutInfo<1, 2> cut;
        cut.vertices[0] = {2, 1};
        cut.neighbours = {2};
        cut.cost = dual;
        data.cuts<1, 2>().push_back(cut);
    }
    Rank1Rule<VE_S, 1> rank1(2, 3, data.vertexCount, "Sr", data);
    rank1.setupData();
    const auto duals = rank1.duals(2);
    ASSERT_EQ(duals.size(), 3U);
    const std::int64_t third = duals[2];

    SoftDominanceRules<VE_S> rules{{{0, DominanceType::LessEqual}}, {}};
    rules.memory.rank1Bits1 = &rank1;
    LabelStorage<VE_S> store(0, 10, 0, Direction::Forward, VE_S::kForwardDominance, rules);
    VE_S::LabelType stored{0, 0, {5, 0, 1 << 2, 0, 0, 0, 0, 0}, 2, 0};
    VE_S::LabelType atThreshold{0, third, {5, 0, 0, 0, 0, 0, 0, 0}, 2, 0};
    VE_S::LabelType above = atThreshold;
    above.cost = third + 1;
    EXPECT_FALSE(store.dominateSoft(atThreshold, stored));
    EXPECT_TRUE(store.dominateSoft(above, stored));
    // Memory that passes its packed test adds nothing: the same labels with the bit swapped.
    std::swap(stored.resources[2], above.resources[2]);
    above.cost = 1;
    EXPECT_TRUE(store.dominateSoft(above, stored));
}

// Streams of labels at one vertex that remembers eight one-bit cuts, soft dominance on: every
// admission is what the definition gives, read off the labels stored so far (refused when one of
// no higher cost passes every slot, or soft-dominates it with its rank-1 charge). Long runs of
// candidates near one cheap label make the same stored label refuse many in a row, and the
// stream is replayed after clear(): a label remembered from before must refuse nothing. With an
// ng word (tested first, both verdicts from one walk over the stored labels) the streams are
// longer, so that the walk passes whole groups of blocks. With many ng bits the store holds
// hundreds of distinct words, near labels take a word one bit wider or narrower than an earlier
// label's (a stored word that is a strict subset of the candidate's), and soft dominance is
// switched on only after a third of the stream, over labels already stored. Grouped, the walk
// goes over the labels grouped by ng word and the tail of those admitted since the last merge.
struct RankOneStream {
    const char* name;
    int ngBits;  // 0: no ng word
    std::uint64_t length;
    std::uint64_t softFrom;  // the label from which on soft dominance is on
    // From this many stored labels on the charged walk goes over the labels grouped by ng word
    // (0: the store's default, beyond these streams), their tail merged from 16 labels on.
    std::size_t groupedFrom = 0;
};

class LabelStorageRankOne : public testing::TestWithParam<RankOneStream> {};

TEST_P(LabelStorageRankOne, AdmissionsWithRankOneChargesFollowTheDefinition) {
    const RankOneStream& param = GetParam();
    const bool withNg = param.ngBits > 0;
    const auto ngBit = [&](TestRng& rng) {
        return 1 << drawBelow(rng, static_cast<std::uint64_t>(param.ngBits));
    };
    constexpr std::uint32_t kVertex = 1;
    GraphSetupData data;
    data.vertexCount = 3;
    for (std::int64_t dual : {3, 5, 8, 13, 2, 7, 11, 4}) {
        cuts::SrCutInfo<1, 2> cut;
        cut.vertices[0] = {kVertex, 1};
        cut.neighbours = {kVertex};
        cut.cost = dual;
        data.cuts<1, 2>().push_back(cut);
    }
    Rank1Rule<VE_S, 1> rank1(2, 3, data.vertexCount, "Sr", data);
    rank1.setupData();
    ASSERT_EQ(rank1.duals(kVertex).size(), 8U);
    NgSetRule<VE_S> ngRule(VE_S::kNgSetSlot, data);
    SoftDominanceRules<VE_S> rules{{{0, DominanceType::LessEqual}}, {}};
    rules.memory.rank1Bits1 = &rank1;
    if (withNg) {
        rules.memory.ngSet = &ngRule;
    }
    using LabelType = VE_S::LabelType;
    const auto hardDominates = [](const LabelType& stored, const LabelType& candidate) {
        if (stored.cost > candidate.cost) {
            return false;
        }
        for (std::size_t slot = 0; slot < VE_S::kSlots; ++slot) {
            if (!dominates(VE_S::kForwardDominance[slot], stored.resources[slot],
                           candidate.resources[slot])) {
                return false;
            }
        }
        return true;
    };
    const std::uint64_t length = param.length;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        std::vector<LabelType> stream;
        for (std::uint64_t i = 0; i < length; ++i) {
            LabelType label{i, 0, {}, kVertex, 0};
            if (stream.empty() || drawBelow(rng, 8) == 0) {
                label.cost = static_cast<std::int64_t>(drawBelow(rng, 60));
                label.resources[0] = static_cast<int>(drawBelow(rng, 20));
                label.resources[2] = static_cast<int>(drawBelow(rng, 256));
                if (withNg) {
                    // Two to four ng bits: such words nest now and then.
                    for (std::uint64_t bit = 2 + drawBelow(rng, 3); bit > 0; --bit) {
                        label.resources[VE_S::kNgSetSlot] |= ngBit(rng);
                    }
                }
            } else {
                // Near an earlier label: a little later, dearer by up to a few charges, with a
                // few memory bits flipped (and an ng bit now and then).
                const std::size_t back = drawBelow(rng, std::min<std::size_t>(3, stream.size()));
                const LabelType& near = stream[stream.size() - 1 - back];
                label.cost = near.cost + static_cast<std::int64_t>(drawBelow(rng, 30)) - 4;
                label.resources[0] = near.resources[0] + static_cast<int>(drawBelow(rng, 3));
                label.resources[2] =
                    near.resources[2] ^ static_cast<int>(std::uint32_t{1} << drawBelow(rng, 8));
                label.resources[VE_S::kNgSetSlot] = near.resources[VE_S::kNgSetSlot];
                if (withNg && drawBelow(rng, 3) == 0) {
                    label.resources[VE_S::kNgSetSlot] ^= ngBit(rng);
                }
            }
            stream.push_back(label);
        }
        LabelStorage<VE_S> store(0, 30, 4, Direction::Forward, VE_S::kForwardDominance, rules);
        // With the ng word: the ng word, the window and the memory words compared (the wider
        // memories hold no cut and their words stay 0).
        if (withNg) {
            store.setDomLimit(4);
            if (seed % 2 == 0) {
                store.setDirectAdmissions(0);
            }
        }
        if (param.groupedFrom != 0) {
            store.setWordIndexLimits(param.groupedFrom, 16);
        }
        std::size_t softRefusals = 0;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            store.clear();
            std::vector<LabelType> kept;
            for (const LabelType& label : stream) {
                // Once on, soft dominance stays on through clear().
                const bool soft = round > 0 || label.predecessor >= param.softFrom;
                if (label.predecessor == param.softFrom) {
                    store.enableSoftDominance();
                }
                bool refused = false;
                bool softOnly = true;
                for (const LabelType& stored : kept) {
                    if (hardDominates(stored, label)) {
                        refused = true;
                        softOnly = false;
                        break;
                    }
                    refused = refused || (soft && store.dominateSoft(label, stored));
                }
                softRefusals += refused && softOnly ? 1 : 0;
                LabelType copy = label;
                ASSERT_EQ(store.insert(std::move(copy)), !refused) << "label " << label.predecessor;
                if (!refused) {
                    kept.push_back(label);
                }
            }
            EXPECT_EQ(store.size(), kept.size());
            EXPECT_EQ(store.groupedByNgWord(), param.groupedFrom != 0);
            // The kept labels in cost order, ties in order of arrival.
            std::stable_sort(kept.begin(), kept.end(),
                             [](const LabelType& a, const LabelType& b) { return a.cost < b.cost; });
            for (std::size_t p = 0; p < kept.size(); ++p) {
                ASSERT_EQ(store.labelAt(p).predecessor, kept[p].predecessor) << "position " << p;
            }
            if (withNg) {
                // Stored labels enough for the walk to pass groups of four blocks.
                EXPECT_GT(kept.size(), 100U);
            }
            if (param.ngBits > 8) {
                // Words enough for many blocks of group words.
                std::vector<int> words;
                for (const LabelType& label : kept) {
                    words.push_back(label.resources[VE_S::kNgSetSlot]);
                }
                std::sort(words.begin(), words.end());
                EXPECT_GT(std::unique(words.begin(), words.end()) - words.begin(), 100);
            }
        }
        // The streams exercise what they are for: labels refused by their charge alone.
        EXPECT_GT(softRefusals, 20U);
    }
}

INSTANTIATE_TEST_SUITE_P(Memories, LabelStorageRankOne,
                         testing::Values(RankOneStream{"CutsOnly", 0, 400, 0},
                                         RankOneStream{"WithNgWord", 8, 1500, 0},
                                         RankOneStream{"ManyNgWords", 20, 3000, 1000},
                                         RankOneStream{"WithNgWordGrouped", 8, 1500, 0, 32},
                                         RankOneStream{"ManyNgWordsGrouped", 20, 3000, 1000, 64}),
                         [](const testing::TestParamInfo<RankOneStream>& info) {
                             return std::string(info.param.name);
                         });

// Hard dominance without cuts over streams of time, load and ng-word labels at one vertex, as
// exact pricing meets them before any cut (phase I above all: no edge costs, few distinct costs,
// wide neighbourhoods): every admission is what the definition gives, read off the labels stored
// so far, and the index keeps the cost order with ties in order of arrival. From `groupedFrom`
// stored labels on the walk may go over the labels grouped by ng word; it does so only while the
// groups are small (many distinct words), and skips the ranges of words that hold a bit the
// candidate's word lacks. Near labels take an earlier label's word with a bit added or dropped
// (strict subsets and supersets), and long runs share one cost.
struct HardStream {
    const char* name;
    int ngBits;
    std::uint64_t length;
    std::int64_t costs;  // distinct costs drawn
    std::size_t groupedFrom;
    bool grouped;  // whether the walk ends up over the groups
};

class LabelStorageHardStream : public testing::TestWithParam<HardStream> {};

TEST_P(LabelStorageHardStream, AdmissionsFollowTheDefinition) {
    const HardStream& param = GetParam();
    using Config = VE_GV_S;
    using LabelType = Config::LabelType;
    constexpr std::uint32_t kVertex = 1;
    GraphSetupData data;
    data.vertexCount = 3;
    NgSetRule<Config> ngRule(Config::kNgSetSlot, data);
    SoftDominanceRules<Config> rules{{{0, DominanceType::LessEqual}, {1, DominanceType::LessEqual}},
                                     {}};
    rules.memory.ngSet = &ngRule;
    const auto dominatesLabel = [](const LabelType& stored, const LabelType& candidate) {
        if (stored.cost > candidate.cost) {
            return false;
        }
        for (std::size_t slot = 0; slot < Config::kSlots; ++slot) {
            if (!dominates(Config::kForwardDominance[slot], stored.resources[slot],
                           candidate.resources[slot])) {
                return false;
            }
        }
        return true;
    };
    const auto wordBit = [&](TestRng& rng) {
        return static_cast<int>(std::uint32_t{1} << drawBelow(rng, static_cast<std::uint64_t>(param.ngBits)));
    };
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        std::vector<LabelType> stream;
        for (std::uint64_t i = 0; i < param.length; ++i) {
            LabelType label{i, 0, {}, kVertex, 0};
            if (stream.empty() || drawBelow(rng, 6) == 0) {
                label.cost = static_cast<std::int64_t>(drawBelow(rng, static_cast<std::uint64_t>(param.costs)));
                label.resources[0] = static_cast<int>(drawBelow(rng, 400));
                label.resources[1] = static_cast<int>(drawBelow(rng, 400));
                for (std::uint64_t bit = drawBelow(rng, static_cast<std::uint64_t>(param.ngBits)); bit > 0; --bit) {
                    label.resources[Config::kNgSetSlot] |= wordBit(rng);
                }
            } else {
                const std::size_t back = drawBelow(rng, std::min<std::size_t>(4, stream.size()));
                const LabelType& near = stream[stream.size() - 1 - back];
                label.cost = std::max<std::int64_t>(
                    0, near.cost + static_cast<std::int64_t>(drawBelow(rng, 3)) - 1);
                label.resources[0] = near.resources[0] + static_cast<int>(drawBelow(rng, 41)) - 20;
                label.resources[1] = near.resources[1] + static_cast<int>(drawBelow(rng, 41)) - 20;
                label.resources[Config::kNgSetSlot] =
                    near.resources[Config::kNgSetSlot] ^ wordBit(rng);
            }
            stream.push_back(label);
        }
        LabelStorage<Config> store(0, 400, 10, Direction::Forward, Config::kForwardDominance,
                                   rules);
        // Time, load and the ng word compared (the memory words hold no cut).
        store.setDomLimit(3);
        store.setWordIndexLimits(param.groupedFrom, 16);
        if (seed % 2 == 0) {
            store.setDirectAdmissions(0);
        }
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            store.clear();
            std::vector<LabelType> kept;
            for (const LabelType& label : stream) {
                const bool refused = std::any_of(kept.begin(), kept.end(), [&](const LabelType& stored) {
                    return dominatesLabel(stored, label);
                });
                LabelType copy = label;
                ASSERT_EQ(store.insert(std::move(copy)), !refused) << "label " << label.predecessor;
                if (!refused) {
                    kept.push_back(label);
                }
            }
            EXPECT_EQ(store.size(), kept.size());
            EXPECT_EQ(store.groupedByNgWord(), param.grouped);
            std::stable_sort(kept.begin(), kept.end(),
                             [](const LabelType& a, const LabelType& b) { return a.cost < b.cost; });
            for (std::size_t p = 0; p < kept.size(); ++p) {
                ASSERT_EQ(store.labelAt(p).predecessor, kept[p].predecessor) << "position " << p;
            }
            // Enough stored labels for the groups to be tried (and, grouped, for tail merges).
            EXPECT_GT(kept.size(), param.grouped ? 4 * param.groupedFrom : param.groupedFrom);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, LabelStorageHardStream,
    testing::Values(HardStream{"WideWordsFewCosts", 24, 3000, 6, 48, true},
                    HardStream{"WideWordsManyCosts", 30, 3000, 400, 48, true},
                    HardStream{"TopBitWords", 32, 2500, 4, 48, true},
                    // Eight words: groups of more than 16 labels when first tried.
                    HardStream{"NarrowWordsStayInCostOrder", 3, 3000, 6, 150, false}),
    [](const testing::TestParamInfo<HardStream>& info) { return std::string(info.param.name); });

// A long stream of labels that never dominate one another (equal first resources only in equal
// labels, the second slot mirrors the first), with many cost ties: past the direct admissions
// the labels pile up unmerged for long stretches, yet the walk in cost order, stopped early or
// not, and the reads by position always give the order of arrival among equal costs.
TEST(LabelStorage, LongStreamKeepsCostOrderWithTiesInOrderOfArrival) {
    using LabelType = VE_GV::LabelType;
    constexpr int kLabels = 3000;
    const SoftDominanceRules<VE_GV> rules;
    LabelStorage<VE_GV> store(0, 9999, 100, Direction::Forward, VE_GV::kForwardDominance, rules);
    test::LinearLabelStore<VE_GV> reference(0, 9999, 100, false, VE_GV::kForwardDominance, 2);
    TestRng rng(11);
    std::vector<int> firsts(kLabels);
    for (int i = 0; i < kLabels; ++i) {
        firsts[static_cast<std::size_t>(i)] = i * 3;
    }
    for (std::size_t i = firsts.size(); i > 1; --i) {
        std::swap(firsts[i - 1], firsts[drawBelow(rng, i)]);
    }
    for (int i = 0; i < kLabels; ++i) {
        const int first = firsts[static_cast<std::size_t>(i)];
        const LabelType label{static_cast<std::uint64_t>(i),
                              static_cast<std::int64_t>(drawBelow(rng, 40)), {first, -first}, 0,
                              0};
        ASSERT_TRUE(reference.insert(label));
        LabelType copy = label;
        ASSERT_TRUE(store.insert(std::move(copy)));
        if (i % 97 != 0) {
            continue;
        }
        SCOPED_TRACE(i);
        // Walk up to a cost bound, as the splice does, then read one label by position.
        const std::int64_t bound = static_cast<std::int64_t>(drawBelow(rng, 41));
        std::size_t visited = 0;
        store.forEachByCost([&](std::int64_t cost, int, const auto& entry) {
            if (cost >= bound) {
                return false;
            }
            expectSameLabel(store.labels().at(entry.first, entry.second),
                            reference.labels().at(visited));
            ++visited;
            return true;
        });
        std::size_t below = 0;
        while (below < reference.labels().size() && reference.labels()[below].cost < bound) {
            ++below;
        }
        EXPECT_EQ(visited, below);
        if (i % 3 == 0) {
            const std::size_t p = drawBelow(rng, store.size());
            expectSameLabel(store.labelAt(p), reference.labels()[p]);
        }
    }
    ASSERT_EQ(store.size(), reference.labels().size());
    for (std::size_t p = 0; p < store.size(); ++p) {
        expectSameLabel(store.labelAt(p), reference.labels()[p]);
    }
}

// A store locks nothing and is used by one thread at a time; stores share no hidden state. Several
// threads admit labels into shared stores, each admission under the caller's exclusive lock of
// that store, while reader threads walk buckets under the store's shared lock. Replaying each
// store's admissions in the order they happened into the linear reference gives the same
// decisions and the same labels. Run under ThreadSanitizer.
TEST(LabelStorage, AdmissionsFromSeveralThreadsUnderTheCallersLock) {
    constexpr std::size_t kStores = 3;
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 300;
    using LabelType = VE_S::LabelType;
    SoftDominanceRules<VE_S> rules{{{0, DominanceType::LessEqual}}, {}};
    std::vector<LabelStorage<VE_S>> stores;
    for (std::size_t s = 0; s < kStores; ++s) {
        stores.emplace_back(0, 99, 10, Direction::Forward, VE_S::kForwardDominance, rules);
    }
    std::vector<std::shared_mutex> access(kStores);
    std::vector<std::vector<std::pair<LabelType, bool>>> history(kStores);

    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([&, writer] {
            TestRng rng(static_cast<std::uint64_t>(writer) + 1);
            for (int i = 0; i < kPerWriter; ++i) {
                const std::size_t s = drawBelow(rng, kStores);
                LabelType label = randomLabel<VE_S>(rng, VE_S::kForwardDominance, 50);
                label.resources[0] = static_cast<int>(drawBelow(rng, 100));
                label.predecessor = static_cast<std::uint64_t>(writer) * kPerWriter + i;
                LabelStorage<VE_S>& store = stores[s];
                std::unique_lock lock(access[s]);
                LabelType copy = label;
                history[s].emplace_back(label, store.insert(std::move(copy)));
            }
        });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            for (int pass = 0; pass < 200; ++pass) {
                for (std::size_t s = 0; s < kStores; ++s) {
                    const auto& store = stores[s];
                    for (std::uint32_t b = 0; b < store.bucketCount(); ++b) {
                        std::shared_lock lock(access[s]);
                        const std::uint32_t size = store.labels().bucketSize(b);
                        for (std::uint32_t p = 0; p < size; ++p) {
                            const int first = store.labels().at(b, p).resources[0];
                            EXPECT_EQ(store.bucketOf(first), b);
                        }
                        // Links read while other buckets are being filled.
                        EXPECT_GT(store.labels().nextNonEmpty(b), b);
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t s = 0; s < kStores; ++s) {
        SCOPED_TRACE(s);
        test::LinearLabelStore<VE_S> reference(0, 99, 10, false, VE_S::kForwardDominance, 8);
        for (const auto& [label, accepted] : history[s]) {
            ASSERT_EQ(reference.insert(label), accepted);
        }
        ASSERT_EQ(stores[s].size(), reference.labels().size());
        for (std::size_t p = 0; p < stores[s].size(); ++p) {
            expectSameLabel(stores[s].labelAt(p), reference.labels()[p]);
        }
    }
}

// VE_GV_S at vertex 2 (slots: 0 time, 1 load, 2 ng word, 3-4 one-bit, 5-6 two-bit and 7-8
// three-bit rank-1 memory), with one-bit rank-1 cuts of duals 100, 200 and 300 remembered at
// vertex 2 when `withCuts`.
struct SoftRulesFixture {
    explicit SoftRulesFixture(bool withCuts) {
        data.vertexCount = 4;
        if (withCuts) {
            for (std::int64_t dual : {100, 200, 300}) {
                cuts::SrCutInfo<1, 2> cut;
                cut.vertices[0] = {2, 1};
                cut.neighbours = {2};
                cut.cost = dual;
                data.cuts<1, 2>().push_back(cut);
            }
        }
        rank1Bits1.setupData();
        rank1Bits2.setupData();
        rank1Bits3.setupData();
    }

    // The hard rules given, with the ng word and the three memories.
    SoftDominanceRules<VE_GV_S> rules(std::vector<SoftHardRule> hardRules) const {
        SoftDominanceRules<VE_GV_S> result{std::move(hardRules), {}};
        result.memory.ngSet = &ngSet;
        result.memory.rank1Bits1 = &rank1Bits1;
        result.memory.rank1Bits2 = &rank1Bits2;
        result.memory.rank1Bits3 = &rank1Bits3;
        return result;
    }

    GraphSetupData data;
    NgSetRule<VE_GV_S> ngSet{2, data};
    Rank1Rule<VE_GV_S, 1> rank1Bits1{3, 4, data.vertexCount, "Sr", data};
    Rank1Rule<VE_GV_S, 2> rank1Bits2{5, 6, data.vertexCount, "Sr", data};
    Rank1Rule<VE_GV_S, 3> rank1Bits3{7, 8, data.vertexCount, "Sr", data};
};

VE_GV_S::LabelType atVertexTwo(std::int64_t cost, int time, int load, int ng, int memory) {
    return {0, cost, {time, load, ng, memory, 0, 0, 0, 0, 0}, 2, 0};
}

// Stores whose soft test refuses a label that hard dominance keeps: the walk must still run
// there, however cheaply the soft flag could be skipped elsewhere. The stored label costs 0, the
// candidate 250.
struct SoftStillRefusesCase {
    const char* name;
    Direction direction;
    std::vector<SoftHardRule> hardRules;
    bool withCuts;
    VE_GV_S::LabelType stored;
    VE_GV_S::LabelType candidate;
};

class LabelStorageSoftStillRefuses : public testing::TestWithParam<SoftStillRefusesCase> {};

TEST_P(LabelStorageSoftStillRefuses, InsertRefusesTheCandidate) {
    const SoftStillRefusesCase& c = GetParam();
    const SoftRulesFixture fixture(c.withCuts);
    const SoftDominanceRules<VE_GV_S> rules = fixture.rules(c.hardRules);
    const auto& types = c.direction == Direction::Forward ? VE_GV_S::kForwardDominance
                                                          : VE_GV_S::kBackwardDominance;
    LabelStorage<VE_GV_S> store(0, 10, 0, c.direction, types, rules);
    store.enableSoftDominance();
    ASSERT_TRUE(store.insert(VE_GV_S::LabelType(c.stored)));
    ASSERT_TRUE(store.dominateHard(c.candidate).has_value());
    ASSERT_TRUE(store.dominateSoft(c.candidate, c.stored));
    EXPECT_FALSE(store.insert(VE_GV_S::LabelType(c.candidate)));
}

const std::vector<SoftHardRule> kTimeRule{{0, DominanceType::LessEqual}};
const std::vector<SoftHardRule> kBothRules{{0, DominanceType::LessEqual},
                                           {1, DominanceType::LessEqual}};

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelStorageSoftStillRefuses,
    testing::Values(
        // Hard dominance compares the load, which no rule tests: a heavier stored label.
        SoftStillRefusesCase{"SlotNoRuleTests", Direction::Forward, kTimeRule, false,
                             atVertexTwo(0, 1, 5, 0, 0), atVertexTwo(250, 1, 3, 0, 0)},
        SoftStillRefusesCase{"SlotNoRuleTestsBackward", Direction::Backward, kTimeRule, false,
                             atVertexTwo(0, 1, 3, 0, 0), atVertexTwo(250, 1, 5, 0, 0)},
        // The load rule's type is not the store's: it passes where the table fails.
        SoftStillRefusesCase{"RuleTypeDiffersFromTheStore", Direction::Forward,
                             {{0, DominanceType::LessEqual}, {1, DominanceType::GreaterEqual}},
                             false, atVertexTwo(0, 1, 5, 0, 0), atVertexTwo(250, 1, 3, 0, 0)},
        // Every slot covered, but a cut is held: the stored label owes the first cut's 100.
        SoftStillRefusesCase{"RankOneCutHeld", Direction::Forward, kBothRules, true,
                             atVertexTwo(0, 1, 3, 0, 1), atVertexTwo(250, 1, 3, 0, 0)},
        SoftStillRefusesCase{"RankOneCutHeldBackward", Direction::Backward, kBothRules, true,
                             atVertexTwo(0, 1, 3, 0, 1), atVertexTwo(250, 1, 3, 0, 0)}),
    [](const testing::TestParamInfo<SoftStillRefusesCase>& info) {
        return std::string(info.param.name);
    });

// Random streams at vertex 2 with every slot under a rule, with and without rank-1 cuts (without
// cuts every memory word is 0, as labeling keeps it), in both directions and at every dominance
// limit: a label is stored exactly when no stored label dominates it hard and none soft-dominates
// it by the pairwise test.
TEST(LabelStorage, AdmissionMatchesThePairwiseSoftTest) {
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const bool withCuts = seed % 2 == 0;
        const Direction direction = seed % 4 < 2 ? Direction::Forward : Direction::Backward;
        const SoftRulesFixture fixture(withCuts);
        const SoftDominanceRules<VE_GV_S> rules = fixture.rules(kBothRules);
        const auto& types = direction == Direction::Forward ? VE_GV_S::kForwardDominance
                                                            : VE_GV_S::kBackwardDominance;
        for (std::size_t limit = 0; limit <= VE_GV_S::kSlots; ++limit) {
            SCOPED_TRACE(limit);
            LabelStorage<VE_GV_S> store(0, 10, 2, direction, types, rules);
            store.setDomLimit(limit);
            store.enableSoftDominance();
            std::vector<VE_GV_S::LabelType> stored;
            for (std::size_t i = 0; i < 60; ++i) {
                VE_GV_S::LabelType label = atVertexTwo(
                    static_cast<std::int64_t>(drawBelow(rng, 700)),
                    static_cast<int>(drawBelow(rng, 11)), static_cast<int>(drawBelow(rng, 4)),
                    static_cast<int>(drawBelow(rng, 4)),
                    withCuts ? static_cast<int>(drawBelow(rng, 8)) : 0);
                label.predecessor = i;
                bool expected = true;
                for (const VE_GV_S::LabelType& other : stored) {
                    bool pass = other.cost <= label.cost;
                    for (std::size_t slot = 0; slot < limit && pass; ++slot) {
                        pass = dominates(types[slot], other.resources[slot],
                                         label.resources[slot]);
                    }
                    expected = expected && !pass && !store.dominateSoft(label, other);
                }
                ASSERT_EQ(store.insert(VE_GV_S::LabelType(label)), expected);
                if (expected) {
                    stored.push_back(label);
                }
            }
        }
    }
}

namespace rank1walk {

// Cuts of all three counter widths remembered at vertex 2 of a VE_GV_S graph, enough of each
// that both memory words are used: 40 one-bit (D = 2), 20 two-bit (D = 3) and 12 three-bit
// (D = 5) cuts, with random duals; `negativeShare` in 8 of them negative.
struct MixedCuts {
    MixedCuts(TestRng& rng, std::uint64_t negativeShare) {
        data.vertexCount = 4;
        const auto dual = [&] {
            if (drawBelow(rng, 8) < negativeShare) {
                return -static_cast<std::int64_t>(drawBelow(rng, 120)) - 1;
            }
            return drawBelow(rng, 4) == 0 ? std::int64_t{0}
                                          : static_cast<std::int64_t>(drawBelow(rng, 200));
        };
        for (int i = 0; i < 40; ++i) {
            cuts::SrCutInfo<1, 2> cut;
            cut.vertices[0] = {2, 1};
            cut.neighbours = {2};
            cut.cost = dual();
            duals[0].push_back(cut.cost);
            data.cuts<1, 2>().push_back(cut);
        }
        for (int i = 0; i < 20; ++i) {
            cuts::SrCutInfo<4, 3> cut;
            cut.vertices = {{{2, 1}, {1, 1}, {3, 1}, {0, 1}}};
            cut.neighbours = {2};
            cut.cost = dual();
            duals[1].push_back(cut.cost);
            data.cuts<4, 3>().push_back(cut);
        }
        for (int i = 0; i < 12; ++i) {
            cuts::SrCutInfo<5, 5> cut;
            cut.vertices = {{{2, 1}, {1, 1}, {3, 1}, {0, 1}, {1, 2}}};
            cut.neighbours = {2};
            cut.cost = dual();
            duals[2].push_back(cut.cost);
            data.cuts<5, 5>().push_back(cut);
        }
        bits1.setupData();
        bits2.setupData();
        bits3.setupData();
        rules.memory.ngSet = &ngSet;
        rules.memory.rank1Bits1 = &bits1;
        rules.memory.rank1Bits2 = &bits2;
        rules.memory.rank1Bits3 = &bits3;
    }

    GraphSetupData data;
    NgSetRule<VE_GV_S> ngSet{2, data};
    Rank1Rule<VE_GV_S, 1> bits1{3, 4, data.vertexCount, "Sr", data};
    Rank1Rule<VE_GV_S, 2> bits2{5, 6, data.vertexCount, "Sr", data};
    Rank1Rule<VE_GV_S, 3> bits3{7, 8, data.vertexCount, "Sr", data};
    SoftDominanceRules<VE_GV_S> rules{kBothRules, {}};
    // Per width, the duals in memory-slot order (cut order).
    std::array<std::vector<std::int64_t>, 3> duals;
};

constexpr std::array<unsigned, 3> kPerWord{32, 16, 10};
constexpr std::array<std::uint32_t, 3> kDenominators{2, 3, 5};

// Counter of memory slot s of width k + 1 in the words at slots `first`, `first` + 1.
std::uint32_t counterOf(const VE_GV_S::LabelType& label, std::size_t k, std::size_t s) {
    const std::size_t first = 3 + 2 * k;
    const auto word = static_cast<std::uint32_t>(label.resources[first + s / kPerWord[k]]);
    const auto shift = static_cast<unsigned>((s % kPerWord[k]) * (k + 1));
    return (word >> shift) & ((1U << (k + 1)) - 1);
}

// Soft dominance from its definition: the time and load rules and the ng word pass, and the
// stored label's cost plus the duals of every memory slot whose counter it has advanced further
// stays strictly below the candidate's cost. The pairwise test asks no more; a store looks only at
// stored labels that are not dearer (which negative duals could otherwise let through).
bool softByDefinition(const MixedCuts& cuts, Direction direction,
                      const VE_GV_S::LabelType& stored, const VE_GV_S::LabelType& candidate) {
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const int s = stored.resources[slot];
        const int c = candidate.resources[slot];
        if (direction == Direction::Forward ? s > c : s < c) {
            return false;
        }
    }
    const auto sNg = static_cast<std::uint32_t>(stored.resources[2]);
    const auto cNg = static_cast<std::uint32_t>(candidate.resources[2]);
    if ((sNg & ~cNg) != 0) {
        return false;
    }
    std::int64_t charge = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t s = 0; s < cuts.duals[k].size(); ++s) {
            if (counterOf(stored, k, s) > counterOf(candidate, k, s)) {
                charge += cuts.duals[k][s];
            }
        }
    }
    return stored.cost + charge < candidate.cost;
}

// A label at vertex 2 with few advanced counters (each below its denominator), so that charges
// both use up the cost gap and fall short of it.
VE_GV_S::LabelType randomLabel(TestRng& rng, const MixedCuts& cuts, std::size_t serial) {
    VE_GV_S::LabelType label = atVertexTwo(static_cast<std::int64_t>(drawBelow(rng, 700)),
                                           static_cast<int>(drawBelow(rng, 11)),
                                           static_cast<int>(drawBelow(rng, 4)),
                                           static_cast<int>(drawBelow(rng, 4)), 0);
    label.predecessor = serial;
    for (std::size_t k = 0; k < 3; ++k) {
        std::array<std::uint32_t, 2> words{0, 0};
        for (std::size_t s = 0; s < cuts.duals[k].size(); ++s) {
            if (drawBelow(rng, 6) == 0) {
                const std::uint32_t value =
                    1 + static_cast<std::uint32_t>(drawBelow(rng, kDenominators[k] - 1));
                words[s / kPerWord[k]] |= value << ((s % kPerWord[k]) * (k + 1));
            }
        }
        label.resources[3 + 2 * k] = static_cast<int>(words[0]);
        label.resources[4 + 2 * k] = static_cast<int>(words[1]);
    }
    return label;
}

}  // namespace rank1walk

// Random labels against many cuts of every counter width in both words, with positive, zero and
// (in some streams) negative duals: the pairwise soft test and the store's admission, whose walk
// charges the memories from its columns and stops once the cost gap is used up, both agree with
// soft dominance computed from its definition.
TEST(LabelStorage, RankOneWalkMatchesTheDefinition) {
    using rank1walk::MixedCuts;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const MixedCuts cuts(rng, seed % 4 == 0 ? 4 : (seed % 4 == 1 ? 1 : 0));
        const Direction direction = seed % 2 == 0 ? Direction::Forward : Direction::Backward;
        const auto& types = direction == Direction::Forward ? VE_GV_S::kForwardDominance
                                                            : VE_GV_S::kBackwardDominance;
        for (const std::size_t limit : {std::size_t{2}, std::size_t{3}, VE_GV_S::kSlots}) {
            SCOPED_TRACE(limit);
            LabelStorage<VE_GV_S> store(0, 10, 2, direction, types, cuts.rules);
            store.setDomLimit(limit);
            store.enableSoftDominance();
            std::vector<VE_GV_S::LabelType> stored;
            std::size_t refused = 0;
            for (std::size_t i = 0; i < 150; ++i) {
                const VE_GV_S::LabelType label = rank1walk::randomLabel(rng, cuts, i);
                bool expected = true;
                for (const VE_GV_S::LabelType& other : stored) {
                    const bool pairwise =
                        rank1walk::softByDefinition(cuts, direction, other, label);
                    ASSERT_EQ(store.dominateSoft(label, other), pairwise);
                    const bool soft = pairwise && other.cost <= label.cost;
                    bool hard = other.cost <= label.cost;
                    for (std::size_t slot = 0; slot < limit && hard; ++slot) {
                        hard = dominates(types[slot], other.resources[slot],
                                         label.resources[slot]);
                    }
                    expected = expected && !hard && !soft;
                }
                ASSERT_EQ(store.insert(VE_GV_S::LabelType(label)), expected);
                if (expected) {
                    stored.push_back(label);
                } else {
                    ++refused;
                }
            }
            // The streams exercise both outcomes.
            EXPECT_GT(refused, 0U);
            EXPECT_GT(stored.size(), 1U);
        }
    }
}

// Long streams whose stored labels mostly fail the candidate's ng word: the soft walk gives up
// whole groups of blocks on that word alone and must still find the few labels that pass it, in
// a group's later blocks, in a partly filled last block and in either run of the index. Every
// admission agrees with hard and soft dominance from their definitions.
struct SparseNgCase {
    const char* name;
    Direction direction;
    // Chance in 8 of each of the twelve ng bits being set.
    std::uint64_t ngEighths;
    // Chance in 8 of a cut's dual being negative.
    std::uint64_t negativeShare;
    // setDirectAdmissions: 0 sends every admission through the recent run.
    std::size_t directAdmissions;
};

TEST(LabelStorage, SoftWalkOverSparseNgPassesMatchesTheDefinition) {
    using rank1walk::MixedCuts;
    const std::vector<SparseNgCase> cases{
        {"ForwardHalfBits", Direction::Forward, 4, 1, 128},
        {"ForwardQuarterBitsRecentRun", Direction::Forward, 2, 0, 0},
        {"BackwardHalfBitsNegativeDuals", Direction::Backward, 4, 4, 128},
        {"BackwardQuarterBitsRecentRun", Direction::Backward, 2, 1, 0},
    };
    std::size_t softOnly = 0;
    for (const SparseNgCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(seed);
            TestRng rng(100 + seed);
            const MixedCuts cuts(rng, c.negativeShare);
            const auto& types = c.direction == Direction::Forward ? VE_GV_S::kForwardDominance
                                                                  : VE_GV_S::kBackwardDominance;
            LabelStorage<VE_GV_S> store(0, 10, 2, c.direction, types, cuts.rules);
            store.setDomLimit(VE_GV_S::kSlots);
            store.enableSoftDominance();
            store.setDirectAdmissions(c.directAdmissions);
            std::vector<VE_GV_S::LabelType> stored;
            for (std::size_t i = 0; i < 500; ++i) {
                VE_GV_S::LabelType label = rank1walk::randomLabel(rng, cuts, i);
                std::uint32_t ng = 0;
                for (unsigned bit = 0; bit < 12; ++bit) {
                    if (drawBelow(rng, 8) < c.ngEighths) {
                        ng |= 1U << bit;
                    }
                }
                label.resources[2] = static_cast<int>(ng);
                bool hard = false;
                bool soft = false;
                for (const VE_GV_S::LabelType& other : stored) {
                    if (other.cost > label.cost) {
                        continue;
                    }
                    bool pass = true;
                    for (std::size_t slot = 0; slot < VE_GV_S::kSlots && pass; ++slot) {
                        pass = dominates(types[slot], other.resources[slot],
                                         label.resources[slot]);
                    }
                    hard = hard || pass;
                    soft = soft || rank1walk::softByDefinition(cuts, c.direction, other, label);
                }
                ASSERT_EQ(store.insert(VE_GV_S::LabelType(label)), !hard && !soft);
                if (!hard && !soft) {
                    stored.push_back(label);
                }
                softOnly += !hard && soft ? 1 : 0;
            }
            // Enough labels stay for the walk to cover many groups of four blocks.
            EXPECT_GT(stored.size(), 64U);
        }
    }
    // Some labels are refused by the soft walk alone.
    EXPECT_GT(softOnly, 0U);
}

}  // namespace
}  // namespace tarvek
