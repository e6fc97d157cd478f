#include "labeling/stores/LabelStorageSimple.hpp"

#include "support/Configurations.hpp"
#include "support/LabelGenerator.hpp"
#include "support/SimpleStoreOracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace tarvek {
namespace {

constexpr std::uint32_t kVertices = 4;
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

using GeneralHard = HardRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;

// The ng-route and rank-1 rules of a simple-path configuration over a few vertices that remember
// every cut; enough cuts that the second memory word of every counter width is in use.
template <ResourceConfiguration Config>
struct MemoryRules {
    MemoryRules(std::size_t ngSlot, std::size_t rank1First, TestRng& rng)
        : ng(ngSlot, data),
          sr1(rank1First, rank1First + 1, data.vertexCount, "Sr1", data),
          sr2(rank1First + 2, rank1First + 3, data.vertexCount, "Sr2", data),
          sr3(rank1First + 4, rank1First + 5, data.vertexCount, "Sr3", data) {
        data.vertexCount = kVertices;
        addCuts(data.cuts<1, 2>(), 40, rng);
        addCuts(data.cuts<4, 3>(), 20, rng);
        addCuts(data.cuts<5, 5>(), 14, rng);
        sr1.setupData();
        sr2.setupData();
        sr3.setupData();
    }

    template <class Cuts>
    static void addCuts(Cuts& cuts, int count, TestRng& rng) {
        for (int i = 0; i < count; ++i) {
            typename Cuts::value_type cut;
            for (auto& entry : cut.vertices) {
                entry.vertexId = static_cast<std::uint32_t>(drawBelow(rng, kVertices));
                entry.coef = 1;
            }
            for (std::uint32_t v = 0; v < kVertices; ++v) {
                cut.neighbours.push_back(v);
            }
            cut.cost = 1 + static_cast<std::int64_t>(drawBelow(rng, 400));
            cuts.push_back(std::move(cut));
        }
    }

    void describe(test::OracleSoftRules& soft, std::size_t ngSlot, std::size_t rank1First) const {
        soft.ngSlot = ngSlot;
        soft.memories.push_back({1, rank1First, rank1First + 1,
                                 [this](std::uint32_t v) { return sr1.duals(v); }});
        soft.memories.push_back({2, rank1First + 2, rank1First + 3,
                                 [this](std::uint32_t v) { return sr2.duals(v); }});
        soft.memories.push_back({3, rank1First + 4, rank1First + 5,
                                 [this](std::uint32_t v) { return sr3.duals(v); }});
    }

    GraphSetupData data;
    NgSetRule<Config> ng;
    Rank1Rule<Config, 1> sr1;
    Rank1Rule<Config, 2> sr2;
    Rank1Rule<Config, 3> sr3;
};

// A configuration's rules, its hard-rule tuple and the same rules as the oracle reads them.
// Fixed configurations: the window rule on slot 0 (and the bound rule on slot 1 in VE_GV*).
// General ones: a rule list over a few random resource slots of random kinds.
template <ResourceConfiguration Config>
struct StoreRules;

template <>
struct StoreRules<VE> {
    using L = VE::LabelType;
    StoreRules(TestRng&, std::size_t) : tuple(window) { soft.hardSlots.push_back({0, kLe}); }
    static constexpr DominanceType kLe = DominanceType::LessEqual;
    HardWindowRuleVE<L, VertexDataVE, instance::EdgeDataVE> window{0, 0, 1, 0, "Hard_VE"};
    HardRuleTuple<VE> tuple;
    test::OracleSoftRules soft;
};

template <>
struct StoreRules<VE_S> {
    using L = VE_S::LabelType;
    StoreRules(TestRng& rng, std::size_t)
        : memory(1, 2, rng), tuple(window, memory.ng, memory.sr1, memory.sr2, memory.sr3) {
        soft.hardSlots.push_back({0, DominanceType::LessEqual});
        memory.describe(soft, 1, 2);
    }
    HardWindowRuleVE<L, VertexDataVE, instance::EdgeDataVE> window{0, 0, 1, 0, "Hard_VE"};
    MemoryRules<VE_S> memory;
    HardRuleTuple<VE_S> tuple;
    test::OracleSoftRules soft;
};

template <>
struct StoreRules<VE_GV> {
    using L = VE_GV::LabelType;
    StoreRules(TestRng&, std::size_t) : tuple(window, bound) {
        soft.hardSlots.push_back({0, DominanceType::LessEqual});
        soft.hardSlots.push_back({1, DominanceType::LessEqual});
    }
    HardWindowRuleVE<L, VertexDataVEGV, instance::EdgeDataVE> window{0, 0, 1, 0, "Hard_VE"};
    HardBoundRuleGV<L, VertexDataVEGV, instance::EdgeDataVE> bound{1, 2, 3, "Hard_GV"};
    HardRuleTuple<VE_GV> tuple;
    test::OracleSoftRules soft;
};

template <>
struct StoreRules<VE_GV_S> {
    using L = VE_GV_S::LabelType;
    StoreRules(TestRng& rng, std::size_t)
        : memory(2, 3, rng),
          tuple(window, bound, memory.ng, memory.sr1, memory.sr2, memory.sr3) {
        soft.hardSlots.push_back({0, DominanceType::LessEqual});
        soft.hardSlots.push_back({1, DominanceType::LessEqual});
        memory.describe(soft, 2, 3);
    }
    HardWindowRuleVE<L, VertexDataVEGV, instance::EdgeDataVE> window{0, 0, 1, 0, "Hard_VE"};
    HardBoundRuleGV<L, VertexDataVEGV, instance::EdgeDataVE> bound{1, 2, 3, "Hard_GV"};
    MemoryRules<VE_GV_S> memory;
    HardRuleTuple<VE_GV_S> tuple;
    test::OracleSoftRules soft;
};

// Up to four rules of random kinds on random resource slots (several may share a slot).
inline void fillGeneralRules(GeneralHard& hard, test::OracleSoftRules& soft, TestRng& rng,
                             std::size_t resourceSlots) {
    if (resourceSlots == 0) {
        return;
    }
    const auto rules = 1 + drawBelow(rng, 4);
    for (std::uint64_t i = 0; i < rules; ++i) {
        const std::size_t slot = i == 0 ? 0 : drawBelow(rng, resourceSlots);
        switch (drawBelow(rng, 4)) {
        case 0:
            hard.push_back(HardWindowRuleVE<DynamicLabel, VertexDataGeneral,
                                            instance::EdgeDataGeneral>(slot, 0, 1, 0, "w"));
            soft.hardSlots.push_back({slot, DominanceType::LessEqual});
            break;
        case 1:
            hard.push_back(HardBoundRuleGV<DynamicLabel, VertexDataGeneral,
                                           instance::EdgeDataGeneral>(slot, 0, 1, "b"));
            soft.hardSlots.push_back({slot, DominanceType::LessEqual});
            break;
        case 2:
            hard.push_back(HardMutuallyExclusiveSetRuleVV<DynamicLabel, VertexDataGeneral,
                                                          instance::EdgeDataGeneral>(slot, 0,
                                                                                     "m"));
            soft.hardSlots.push_back({slot, DominanceType::Subset});
            break;
        default:
            hard.push_back(HardBitExclusiveRule<DynamicLabel, VertexDataGeneral,
                                                instance::EdgeDataGeneral>(slot, 0, 1, "x"));
            soft.hardSlots.push_back({slot, DominanceType::Subset});
            break;
        }
    }
}

template <>
struct StoreRules<General> {
    StoreRules(TestRng& rng, std::size_t slots) : tuple(hard) {
        fillGeneralRules(hard, soft, rng, slots);
    }
    GeneralHard hard;
    HardRuleTuple<General> tuple;
    test::OracleSoftRules soft;
};

template <>
struct StoreRules<General_S> {
    // The memory takes the last seven slots, as the factories lay it out.
    StoreRules(TestRng& rng, std::size_t slots)
        : memory(slots - 7, slots - 6, rng),
          tuple(hard, memory.ng, memory.sr1, memory.sr2, memory.sr3) {
        fillGeneralRules(hard, soft, rng, slots - 7);
        memory.describe(soft, slots - 7, slots - 6);
    }
    GeneralHard hard;
    MemoryRules<General_S> memory;
    HardRuleTuple<General_S> tuple;
    test::OracleSoftRules soft;
};

template <class Config>
class LabelStorageSimpleTyped : public ::testing::Test {};
TYPED_TEST_SUITE(LabelStorageSimpleTyped, AllConfigurations, ConfigurationName);

// A candidate for the random sequences: first resources and costs from small ranges so that
// keys tie often, now and then a cost 2^48 above a live label's (a gap that once let a label
// with failing hard-rule slots soft-dominate), and often a near copy of a live label so that
// dominance both holds and fails by a hair.
template <ResourceConfiguration Config>
typename Config::LabelType drawCandidate(TestRng& rng, const typename Config::DominanceTypes& types,
                                         const test::SimpleStoreOracle<Config>& oracle) {
    constexpr std::int64_t kUnit = std::int64_t{1} << 48;
    auto label = randomLabel<Config>(rng, types, 40);
    if (oracle.size() > 0 && drawBelow(rng, 2) == 0) {
        const auto& origin = oracle.liveLabel(drawBelow(rng, oracle.size()));
        label = nearbyLabel<Config>(rng, types, origin, 40);
        label.cost = origin.cost + static_cast<std::int64_t>(drawBelow(rng, 41)) - 20;
        if (drawBelow(rng, 8) == 0) {
            label.cost = origin.cost + kUnit + static_cast<std::int64_t>(drawBelow(rng, 3)) - 1;
        }
    }
    if (!label.resources.empty() && drawBelow(rng, 4) != 0) {
        label.resources[0] = static_cast<int>(drawBelow(rng, 5));
    }
    label.vertex = static_cast<std::uint32_t>(drawBelow(rng, kVertices));
    return label;
}

template <class LabelType>
bool sameLabel(const LabelType& a, const LabelType& b) {
    return a.predecessor == b.predecessor && a.cost == b.cost && a.resources == b.resources &&
           a.vertex == b.vertex && a.edge == b.edge;
}

// Random insert, release and clear sequences: every insert decision, insert position and pool
// slot, every release result and the index after every step equal the brute-force store's, in
// both directions, for dominance limits 0, 1, 2 and none and label limits none, 1, 2 and 3, with
// soft dominance off and on. The pairwise soft test of the _S configurations equals the
// penalty's definition for every live label of the walk.
TYPED_TEST(LabelStorageSimpleTyped, InsertDecisionsMatchBruteForceStore) {
    using Config = TypeParam;
    using Store = LabelStorageSimple<Config>;
    constexpr std::uint64_t kDomLimits[] = {0, 1, 2, kNone};
    constexpr std::uint64_t kLabelLimits[] = {kNone, 1, 2, 3};
    // Outcomes seen, so that the sequences provably reach every path of the store.
    int softRefusals = 0;
    int hardRefusals = 0;
    int reusedSlots = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const std::size_t slots = randomSlotCount<Config>(rng);
        StoreRules<Config> rules(rng, slots);
        const auto direction = seed % 2 == 0 ? Direction::Forward : Direction::Backward;
        // Mostly the factories' types; every fourth seed random ones, values outside the
        // enumeration included.
        const auto types =
            seed % 4 == 3 ? randomDominanceTypes<Config>(rng, slots)
                          : directionDominanceTypes<Config>(slots, direction == Direction::Backward);
        const bool directional =
            seed % 4 != 3 && types.size() > 0 &&
            types[0] == (direction == Direction::Forward ? DominanceType::LessEqual
                                                         : DominanceType::GreaterEqual);
        for (const std::uint64_t domLimit : kDomLimits) {
            for (const std::uint64_t labelLimit : kLabelLimits) {
                const bool soft = drawBelow(rng, 3) != 0;
                SCOPED_TRACE(::testing::Message() << "domLimit " << domLimit << " labelLimit "
                                                  << labelLimit << " soft " << soft);
                Store store(-3, direction, types, rules.tuple);
                test::SimpleStoreOracle<Config> oracle(direction, types, rules.soft);
                store.setDomLimit(domLimit);
                oracle.setDomLimit(domLimit);
                store.setLabelLimit(labelLimit);
                oracle.setLabelLimit(labelLimit);
                if (soft) {
                    store.enableSoftDominance();
                    oracle.enableSoftDominance();
                }
                for (int step = 0; step < 150; ++step) {
                    const auto draw = drawBelow(rng, 100);
                    if (draw < 25 && oracle.size() > 0) {
                        const std::uint64_t poolIndex =
                            drawBelow(rng, 4) == 0
                                ? drawBelow(rng, store.pool().size() + 2)
                                : oracle.livePoolIndex(drawBelow(rng, oracle.size()));
                        ASSERT_EQ(store.release(poolIndex), oracle.release(poolIndex));
                    } else if (draw == 99) {
                        store.clear();
                        oracle.clear();
                    } else {
                        const auto candidate = drawCandidate<Config>(rng, types, oracle);
                        if constexpr (Config::kSimplePaths) {
                            if (soft) {
                                for (const std::uint64_t index : store) {
                                    const auto& stored = store.label(index);
                                    ASSERT_EQ(store.dominateSoft(candidate, stored),
                                              oracle.softDominates(stored, candidate));
                                }
                            }
                        }
                        const auto hard = store.dominateHard(candidate);
                        const bool dominatedByAny = oracle.dominatedByAny(candidate);
                        const auto expected = oracle.insert(candidate);
                        if (directional && domLimit >= 1 && dominatedByAny) {
                            // With slot 0 compared, nothing past the position dominates.
                            ASSERT_FALSE(hard.second);
                        }
                        bool softRejects = false;
                        if constexpr (!Config::kSimplePaths) {
                            softRejects = store.dominateSoft(candidate);
                        }
                        if constexpr (std::same_as<Config, VE>) {
                            const auto both = store.dominate(candidate);
                            ASSERT_EQ(both.second, hard.second && !softRejects);
                            if (both.second) {
                                ASSERT_EQ(both.first, hard.first);
                            }
                        }
                        const bool freeSlot = !store.freeSlots().empty();
                        auto copy = candidate;
                        const auto [entry, inserted] = store.insert(std::move(copy));
                        ASSERT_EQ(inserted, expected.has_value());
                        softRefusals += hard.second && !inserted ? 1 : 0;
                        hardRefusals += hard.second ? 0 : 1;
                        reusedSlots += inserted && freeSlot ? 1 : 0;
                        if constexpr (!Config::kSimplePaths) {
                            ASSERT_EQ(inserted, hard.second && !softRejects);
                        }
                        if (inserted) {
                            ASSERT_TRUE(hard.second);
                            ASSERT_EQ(hard.first, expected->position);
                            ASSERT_EQ(static_cast<std::size_t>(entry - store.begin()),
                                      expected->position);
                            ASSERT_EQ(*entry, expected->poolIndex);
                            ASSERT_TRUE(sameLabel(store.label(*entry), candidate));
                        }
                    }
                    ASSERT_EQ(store.index(), oracle.order());
                }
            }
        }
    }
    EXPECT_GT(softRefusals, 0);
    EXPECT_GT(hardRefusals, 0);
    EXPECT_GT(reusedSlots, 0);
}

// dominateHard label by label from the store's public state: the insert position by a linear
// scan of the store order, then every live label up to and including the position, with the
// scalar slot test. A label that markDominatedBy covered (`covered`, by pool index) keeps the
// largest cost for dominance, so it still takes part against a candidate of that cost.
template <ResourceConfiguration Config>
std::pair<std::size_t, bool> scalarDominateHard(const LabelStorageSimple<Config>& store,
                                                const std::vector<bool>& covered,
                                                const typename Config::LabelType& candidate) {
    constexpr std::int64_t kMaxCost = std::numeric_limits<std::int64_t>::max();
    const auto firstOf = [](const auto& label) {
        return label.resources.empty() ? 0 : label.resources[0];
    };
    const bool forward = store.direction() == Direction::Forward;
    const bool limited = store.labelLimit() != kNone;
    const int first = firstOf(candidate);
    const auto staysBefore = [&](const auto& stored) {
        const int storedFirst = firstOf(stored);
        if (limited) {
            const bool candidateFirstBefore = forward ? first < storedFirst : first > storedFirst;
            return stored.cost < candidate.cost ||
                   (stored.cost == candidate.cost && !candidateFirstBefore);
        }
        const bool storedFirstBefore = forward ? storedFirst < first : storedFirst > first;
        return storedFirstBefore || (storedFirst == first && stored.cost <= candidate.cost);
    };
    const auto& index = store.index();
    std::size_t position = 0;
    while (position < index.size() && staysBefore(store.label(index[position]))) {
        ++position;
    }
    if (limited && (position > store.labelLimit() ||
                    (position == store.labelLimit() && position < index.size()))) {
        return {0, false};
    }
    const auto& types = store.dominanceTypes();
    for (std::size_t at = 0; at <= position && at < index.size(); ++at) {
        const auto& stored = store.label(index[at]);
        if (covered[index[at]] && candidate.cost != kMaxCost) {
            continue;
        }
        bool passes = stored.cost <= candidate.cost;
        for (std::size_t slot = 0; passes && slot < store.comparedSlots(); ++slot) {
            passes = dominates(types[slot], stored.resources[slot], candidate.resources[slot]);
        }
        if (passes) {
            return {0, false};
        }
    }
    return {position, true};
}

// Large stores (hundreds of labels, many blocks of eight) under random inserts, marks of
// dominated labels, drops and releases: every dominateHard decision and position equals the
// scalar reference, with the factories' types of either direction (compiled slot tests), the
// other direction's types and random types (run-time slot tests), for dominance limits 0, 1 and
// none and label limits none and 150. Candidates tie stored labels in first resource and cost,
// copy their slots, and take the extreme costs and slot values.
TYPED_TEST(LabelStorageSimpleTyped, HardDominanceOfLargeStoresMatchesScalarReference) {
    using Config = TypeParam;
    using Store = LabelStorageSimple<Config>;
    constexpr std::int64_t kMaxCost = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMinCost = std::numeric_limits<std::int64_t>::min();
    struct Setting {
        std::uint64_t domLimit;
        std::uint64_t labelLimit;
    };
    constexpr Setting kSettings[] = {{kNone, kNone}, {1, kNone}, {0, kNone}, {kNone, 150}};
    int refused = 0;
    int accepted = 0;
    int covered = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed * 7919);
        const std::size_t slots = randomSlotCount<Config>(rng);
        StoreRules<Config> rules(rng, slots);
        const auto direction = seed % 2 == 0 ? Direction::Forward : Direction::Backward;
        const bool backward = direction == Direction::Backward;
        // Own direction's types, the other direction's, random ones.
        const auto types = seed <= 2   ? directionDominanceTypes<Config>(slots, backward)
                           : seed <= 4 ? directionDominanceTypes<Config>(slots, !backward)
                                       : randomDominanceTypes<Config>(rng, slots);
        for (const Setting& setting : kSettings) {
            SCOPED_TRACE(::testing::Message() << "domLimit " << setting.domLimit << " labelLimit "
                                              << setting.labelLimit);
            Store store(0, direction, types, rules.tuple);
            store.setDomLimit(setting.domLimit);
            store.setLabelLimit(setting.labelLimit);
            std::vector<bool> marked;
            for (int step = 0; step < 1500; ++step) {
                const auto draw = drawBelow(rng, 100);
                if (draw < 3 && store.size() > 0) {
                    ASSERT_TRUE(store.release(store.index()[drawBelow(rng, store.size())]));
                    continue;
                }
                auto candidate = randomLabel<Config>(rng, types, 1000);
                if (store.size() > 0 && draw < 60) {
                    const auto& origin =
                        store.label(store.index()[drawBelow(rng, store.size())]);
                    candidate = nearbyLabel<Config>(rng, types, origin, 1000);
                    const auto tie = drawBelow(rng, 3);
                    // A neighbour of the origin's cost, kept inside the 64-bit range when the
                    // origin holds an extreme cost.
                    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
                    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
                    candidate.cost = tie == 0                               ? origin.cost
                                     : tie == 1 && origin.cost < kMax       ? origin.cost + 1
                                     : tie == 2 && origin.cost > kMin       ? origin.cost - 1
                                                                            : origin.cost;
                    if (!candidate.resources.empty() && drawBelow(rng, 2) == 0) {
                        candidate.resources[0] = origin.resources[0];
                    }
                } else if (!candidate.resources.empty()) {
                    // First resources from a small range, so that many labels share one.
                    candidate.resources[0] = static_cast<int>(drawBelow(rng, 60));
                }
                if (drawBelow(rng, 40) == 0) {
                    candidate.cost = drawBelow(rng, 2) == 0 ? kMaxCost : kMinCost;
                }
                if (drawBelow(rng, 40) == 0 && !candidate.resources.empty()) {
                    const std::size_t slot = drawBelow(rng, candidate.resources.size());
                    candidate.resources[slot] = drawBelow(rng, 2) == 0
                                                    ? std::numeric_limits<int>::max()
                                                    : std::numeric_limits<int>::min();
                }
                const auto expected = scalarDominateHard(store, marked, candidate);
                const auto hard = store.dominateHard(candidate);
                ASSERT_EQ(hard.second, expected.second);
                if (!hard.second) {
                    ++refused;
                    continue;
                }
                ++accepted;
                ASSERT_EQ(hard.first, expected.first);
                const auto [entry, inserted] = store.insert(std::move(candidate));
                ASSERT_TRUE(inserted);
                if (*entry >= marked.size()) {
                    marked.resize(*entry + 1, false);
                }
                marked[*entry] = false;
                if (drawBelow(rng, 2) == 0) {
                    store.markDominatedBy(static_cast<std::size_t>(entry - store.begin()),
                                          [&](std::uint64_t poolIndex) {
                                              marked[poolIndex] = true;
                                              ++covered;
                                          });
                }
                if (store.coveredCount() * 4 > store.size()) {
                    store.dropCovered();
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_GT(covered, 0);
}

// Slots that every stored label holds as 0 (rank-1 memories without cuts) are passed over by
// the slot tests while the candidate holds 0 there too. Random stores whose labels keep a random
// set of slots at 0 until, late in the sequence, now and then one of them takes another value
// (its column must be read from then on, also after releases and drops), then a clear and the
// same again: every dominateHard decision and position equals the scalar reference, and every
// markDominatedBy marks exactly the uncovered labels after the position that the label there
// dominates by the definition. Own direction's types (compiled slot tests) and random types
// (run-time slot tests); dominance limits none and 2.
TYPED_TEST(LabelStorageSimpleTyped, SlotsHeldAtZeroByEveryLabelMatchScalarReference) {
    using Config = TypeParam;
    using Store = LabelStorageSimple<Config>;
    int refused = 0;
    int accepted = 0;
    int marked = 0;
    int zeroCandidatesRefused = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        TestRng rng(seed * 104729);
        const std::size_t slots = randomSlotCount<Config>(rng);
        StoreRules<Config> rules(rng, slots);
        const auto direction = seed % 2 == 0 ? Direction::Forward : Direction::Backward;
        const auto types = seed <= 4 ? directionDominanceTypes<Config>(
                                           slots, direction == Direction::Backward)
                                     : randomDominanceTypes<Config>(rng, slots);
        for (const std::uint64_t domLimit : {kNone, std::uint64_t{2}}) {
            SCOPED_TRACE(::testing::Message() << "domLimit " << domLimit);
            Store store(0, direction, types, rules.tuple);
            store.setDomLimit(domLimit);
            std::vector<bool> covered;
            for (int round = 0; round < 2; ++round) {
                // Slot 0 orders the store and stays random; of the others about half stay 0.
                std::vector<bool> zero(slots, false);
                for (std::size_t slot = 1; slot < slots; ++slot) {
                    zero[slot] = drawBelow(rng, 2) == 0;
                }
                for (int step = 0; step < 700; ++step) {
                    const auto draw = drawBelow(rng, 100);
                    if (draw < 3 && store.size() > 0) {
                        ASSERT_TRUE(store.release(store.index()[drawBelow(rng, store.size())]));
                        continue;
                    }
                    auto candidate = randomLabel<Config>(rng, types, 50);
                    if (store.size() > 0 && draw < 60) {
                        const auto& origin =
                            store.label(store.index()[drawBelow(rng, store.size())]);
                        candidate = nearbyLabel<Config>(rng, types, origin, 50);
                        candidate.cost =
                            origin.cost + static_cast<std::int64_t>(drawBelow(rng, 3)) - 1;
                    }
                    if (!candidate.resources.empty()) {
                        candidate.resources[0] = static_cast<int>(drawBelow(rng, 40));
                    }
                    // Past the middle of a round one candidate in twenty breaks the zeros.
                    const bool breaks = step > 350 && drawBelow(rng, 20) == 0;
                    bool allZero = true;
                    for (std::size_t slot = 1; slot < slots; ++slot) {
                        if (zero[slot] && !breaks) {
                            candidate.resources[slot] = 0;
                        }
                        allZero = allZero && (!zero[slot] || candidate.resources[slot] == 0);
                    }
                    const auto expected = scalarDominateHard(store, covered, candidate);
                    const auto hard = store.dominateHard(candidate);
                    ASSERT_EQ(hard.second, expected.second);
                    if (!hard.second) {
                        ++refused;
                        zeroCandidatesRefused += allZero ? 1 : 0;
                        continue;
                    }
                    ++accepted;
                    ASSERT_EQ(hard.first, expected.first);
                    const auto [entry, inserted] = store.insert(std::move(candidate));
                    ASSERT_TRUE(inserted);
                    const auto position = static_cast<std::size_t>(entry - store.begin());
                    if (*entry >= covered.size()) {
                        covered.resize(*entry + 1, false);
                    }
                    covered[*entry] = false;
                    // The labels the one at `position` dominates by the definition, among the
                    // uncovered ones after it.
                    const auto& index = store.index();
                    const auto& dominating = store.label(index[position]);
                    std::vector<std::uint64_t> dominated;
                    for (std::size_t at = position + 1; at < index.size(); ++at) {
                        const auto& stored = store.label(index[at]);
                        bool passes = !covered[index[at]] && dominating.cost <= stored.cost;
                        for (std::size_t slot = 0; passes && slot < store.comparedSlots();
                             ++slot) {
                            passes = dominates(types[slot], dominating.resources[slot],
                                               stored.resources[slot]);
                        }
                        if (passes) {
                            dominated.push_back(index[at]);
                        }
                    }
                    std::vector<std::uint64_t> reported;
                    store.markDominatedBy(position, [&](std::uint64_t poolIndex) {
                        reported.push_back(poolIndex);
                        covered[poolIndex] = true;
                    });
                    ASSERT_EQ(reported, dominated);
                    marked += static_cast<int>(reported.size());
                    if (store.coveredCount() * 4 > store.size()) {
                        store.dropCovered();
                    }
                }
                store.clear();
                covered.clear();
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_GT(marked, 0);
    EXPECT_GT(zeroCandidatesRefused, 0);
}

// Hand-made two-slot stores (VE_GV: both slots LessEqual forward, GreaterEqual backward). Labels
// are written (first resource, second slot, cost) and listed in index order; they are inserted
// last to first (so that none of them dominates a later one) under the case's limits.
struct PositionCase {
    std::string name;
    Direction direction;
    std::uint64_t domLimit;
    std::uint64_t labelLimit;
    std::vector<std::array<int, 3>> live;
    std::array<int, 3> candidate;
    // Empty when the candidate is refused.
    std::optional<std::size_t> position;
};

std::ostream& operator<<(std::ostream& out, const PositionCase& row) {
    return out << row.name;
}

class LabelStorageSimplePosition : public ::testing::TestWithParam<PositionCase> {};

VE_GV::LabelType twoSlotLabel(const std::array<int, 3>& values) {
    return VE_GV::LabelType{0, values[2], {values[0], values[1]}, 0, VE_GV::LabelType::kNoEdge};
}

TEST_P(LabelStorageSimplePosition, DominanceAndPosition) {
    const PositionCase& row = GetParam();
    TestRng rng(1);
    StoreRules<VE_GV> rules(rng, 2);
    const auto& types = row.direction == Direction::Forward ? VE_GV::kForwardDominance
                                                            : VE_GV::kBackwardDominance;
    LabelStorageSimple<VE_GV> store(0, row.direction, types, rules.tuple);
    store.setDomLimit(row.domLimit);
    store.setLabelLimit(row.labelLimit);
    for (auto values = row.live.rbegin(); values != row.live.rend(); ++values) {
        ASSERT_TRUE(store.insert(twoSlotLabel(*values)).second);
    }
    for (std::size_t i = 0; i < row.live.size(); ++i) {
        ASSERT_EQ(store.label(store.index()[i]).cost, row.live[i][2]);
    }
    const auto [position, insertable] = store.dominateHard(twoSlotLabel(row.candidate));
    ASSERT_EQ(insertable, row.position.has_value());
    if (insertable) {
        EXPECT_EQ(position, *row.position);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelStorageSimplePosition,
    ::testing::Values(
        PositionCase{"EmptyStoreTakesPositionZero", Direction::Forward, kNone, kNone, {},
                     {7, 7, 7}, 0},
        // Same cost and slots: ties favour the stored label.
        PositionCase{"EqualLabelIsDominated", Direction::Forward, kNone, kNone, {{3, 3, 5}},
                     {3, 3, 5}, std::nullopt},
        // Nothing compared: (9, 9, 5) is not dearer than (0, 0, 5), so it dominates.
        PositionCase{"NoComparedSlotNotDearerDominates", Direction::Forward, 0, kNone,
                     {{9, 9, 5}}, {0, 0, 5}, std::nullopt},
        // (5, 9, 4) is cheaper but its slot 1 of 9 > 1 fails; (5, 9, 8) is dearer: between them.
        PositionCase{"ForwardBetweenEqualFirstResources", Direction::Forward, kNone, kNone,
                     {{3, 0, 10}, {5, 9, 4}, {5, 9, 8}}, {5, 1, 6}, 2},
        // Backward: (5, 0, 4) fails GreaterEqual on slot 1 (0 < 1); (5, 0, 8) is dearer.
        PositionCase{"BackwardBetweenEqualFirstResources", Direction::Backward, kNone, kNone,
                     {{5, 0, 4}, {5, 0, 8}, {3, 0, 10}}, {5, 1, 6}, 1},
        // Three cheaper labels that do not dominate (slot 1 of 9 > 0): the candidate would be
        // third, beyond a limit of 2.
        PositionCase{"LabelLimitRefusesThirdPlace", Direction::Forward, kNone, 2,
                     {{0, 9, 1}, {0, 9, 2}, {0, 9, 3}}, {0, 0, 6}, std::nullopt},
        // Exactly two cheaper labels: the end position is not held against the limit.
        PositionCase{"LabelLimitKeepsEndPosition", Direction::Forward, kNone, 2,
                     {{0, 9, 1}, {0, 9, 2}}, {0, 0, 6}, 2},
        // Under a limit the order is by cost: the dearer (0, 0, 9) follows the candidate.
        PositionCase{"LabelLimitOrdersByCost", Direction::Forward, kNone, 2,
                     {{9, 0, 1}, {0, 0, 9}}, {5, 0, 6}, 1},
        // Equal cost under a limit: backward, the larger first resource goes first.
        PositionCase{"LabelLimitEqualCostBackward", Direction::Backward, kNone, 3,
                     {{2, 0, 6}}, {4, 0, 6}, 0}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

// A released label no longer dominates (not even as the store's recent dominator: the refused
// insert below makes it one), its slot is reused by the next insert, and releasing it a second
// time changes nothing, so the slot cannot be handed out twice.
TEST(LabelStorageSimple, ReleaseFreesTheSlotOnce) {
    TestRng rng(1);
    StoreRules<VE_GV> rules(rng, 2);
    LabelStorageSimple<VE_GV> store(0, Direction::Forward, VE_GV::kForwardDominance,
                                    rules.tuple);
    ASSERT_TRUE(store.insert(twoSlotLabel({1, 1, 1})).second);
    ASSERT_TRUE(store.insert(twoSlotLabel({5, 0, 5})).second);
    ASSERT_FALSE(store.dominateHard(twoSlotLabel({2, 2, 2})).second);
    ASSERT_FALSE(store.insert(twoSlotLabel({2, 2, 2})).second);

    EXPECT_TRUE(store.release(0));
    EXPECT_FALSE(store.release(0));
    EXPECT_FALSE(store.release(7));
    EXPECT_EQ(store.freeSlots(), std::vector<std::uint64_t>{0});

    const auto [entry, inserted] = store.insert(twoSlotLabel({2, 2, 2}));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*entry, 0u);
    EXPECT_EQ(store.label(0).cost, 2);
    EXPECT_EQ(store.index(), (std::vector<std::uint64_t>{0, 1}));
    // The next new label takes a new slot, not slot 0 again.
    const auto next = store.insert(twoSlotLabel({9, 0, 0}));
    ASSERT_TRUE(next.second);
    EXPECT_EQ(*next.first, 2u);
}

// Twenty labels (first i, slot 1 0, cost 100 - i; none dominates another: a later first resource
// is always cheaper) span three column blocks. (0, 0, 0) dominates all of them but (10, -5, 90),
// whose slot 1 of -5 < 0 keeps it: markDominatedBy reports exactly the nineteen others, and once
// dropped they leave the index, neither decide dominance nor give their slots away.
TEST(LabelStorageSimple, DroppedMarkedLabelsLeaveTheIndexOnly) {
    TestRng rng(1);
    StoreRules<VE_GV> rules(rng, 2);
    LabelStorageSimple<VE_GV> store(0, Direction::Forward, VE_GV::kForwardDominance,
                                    rules.tuple);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store.insert(twoSlotLabel({i, i == 10 ? -5 : 0, 100 - i})).second);
    }
    const auto [entry, inserted] = store.insert(twoSlotLabel({0, 0, 0}));
    ASSERT_TRUE(inserted);
    ASSERT_EQ(*entry, 20u);
    std::vector<std::uint64_t> marked;
    store.markDominatedBy(0, [&](std::uint64_t slot) { marked.push_back(slot); });
    std::vector<std::uint64_t> expected;
    for (std::uint64_t i = 0; i < 20; ++i) {
        if (i != 10) {
            expected.push_back(i);
        }
    }
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(store.coveredCount(), 19u);

    store.dropCovered();
    EXPECT_EQ(store.coveredCount(), 0u);
    EXPECT_EQ(store.index(), (std::vector<std::uint64_t>{20, 10}));
    EXPECT_FALSE(store.release(3));
    // (12, -5, 95) is dominated by (10, -5, 90) only; (12, -6, 95) by nothing that is left.
    EXPECT_FALSE(store.dominateHard(twoSlotLabel({12, -5, 95})).second);
    const auto next = store.insert(twoSlotLabel({12, -6, 95}));
    ASSERT_TRUE(next.second);
    EXPECT_EQ(*next.first, 21u);
    EXPECT_EQ(store.index(), (std::vector<std::uint64_t>{20, 10, 21}));
}

// Stores of 128 labels (first i, slot 1 0), none dominating another, in two groups of 64 index
// positions that dominance passes over when a whole group is dearer than the candidate. A
// release and a drop move cheaper labels into a group; the label that dominates the candidate
// is then among them, and must still be found:
//  - release: costs 1000 - i; the label of first 0 leaves, and (64, 0, 936) enters the first
//    group, whose labels had cost 937 at least;
//  - drop: costs 1000 - i up to first 63, then 500 - (i - 64); (0, 0, 968) covers the labels
//    of first 0 to 32, and once they are dropped the first group reaches first 95, down to
//    cost 469.
TEST(LabelStorageSimple, GroupsPassedOverFollowReleasesAndDrops) {
    struct Case {
        const char* name;
        bool drop;
        std::array<int, 3> candidate;
    };
    const Case cases[] = {{"release", false, {64, 0, 936}}, {"drop", true, {80, 0, 484}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRng rng(1);
        StoreRules<VE_GV> rules(rng, 2);
        LabelStorageSimple<VE_GV> store(0, Direction::Forward, VE_GV::kForwardDominance,
                                        rules.tuple);
        for (int i = 0; i < 128; ++i) {
            const int cost = c.drop && i >= 64 ? 500 - (i - 64) : 1000 - i;
            ASSERT_TRUE(store.insert(twoSlotLabel({i, 0, cost})).second);
        }
        if (c.drop) {
            const auto [entry, inserted] = store.insert(twoSlotLabel({0, 0, 968}));
            ASSERT_TRUE(inserted);
            ASSERT_EQ(entry, store.begin());
            store.markDominatedBy(0, [](std::uint64_t) {});
            ASSERT_EQ(store.coveredCount(), 33u);
            store.dropCovered();
        } else {
            ASSERT_TRUE(store.release(0));
        }
        const auto candidate = twoSlotLabel(c.candidate);
        EXPECT_FALSE(store.dominateHard(candidate).second);
        auto copy = candidate;
        EXPECT_FALSE(store.insert(std::move(copy)).second);
    }
}

// Soft dominance in General with a window rule on slot 0 only. Stored (0, 5) at cost 0 against
// candidate (0, 0) at cost 10: with slot 1 Ignore nothing is compared there, and both tests
// refuse the candidate. Regression: with slot 1 ordered LessEqual although no
// rule names it (a slot that feeds the cost or a tested sum) soft dominance ignored it too and
// refused the candidate that completes more cheaply; it must fail on slot 1 as hard dominance
// does.
TEST(LabelStorageSimple, SoftDominanceComparesTheOrderedSlotsThatNoRuleNames) {
    GeneralHard hard;
    hard.push_back(HardWindowRuleVE<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>(
        0, 0, 1, 0, "w"));
    const HardRuleTuple<General> tuple(hard);
    const auto label = [](int first, int second, std::int64_t cost) {
        return DynamicLabel{0, cost, {first, second}, 0, DynamicLabel::kNoEdge};
    };
    for (const DominanceType second : {DominanceType::Ignore, DominanceType::LessEqual}) {
        SCOPED_TRACE(static_cast<int>(second));
        const std::vector types{DominanceType::LessEqual, second};
        const bool ordered = second != DominanceType::Ignore;
        LabelStorageSimple<General> store(0, Direction::Forward, types, tuple);
        ASSERT_TRUE(store.insert(label(0, 5, 0)).second);
        EXPECT_FALSE(store.dominateSoft(label(0, 0, 10)));
        store.enableSoftDominance();
        EXPECT_EQ(store.dominateSoft(label(0, 0, 10)), !ordered);
        EXPECT_EQ(store.insert(label(0, 0, 10)).second, ordered);
        if (ordered) {
            // Equal cost never soft-dominates.
            EXPECT_TRUE(store.insert(label(0, 0, 0)).second);
        }
    }
}

// The soft walk ends at the first dearer label in index order. Forward, no limit: index
// (1, 0) cost 10, then (2, 1) cost 0. Candidate (3, 0) at cost 5: hard dominance fails on slot 1
// of (2, 1), and the walk stops at cost 10 > 5 before the cheaper (2, 1) would soft-dominate.
TEST(LabelStorageSimple, SoftWalkStopsAtFirstDearerLabel) {
    GeneralHard hard;
    hard.push_back(HardWindowRuleVE<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>(
        0, 0, 1, 0, "w"));
    const HardRuleTuple<General> tuple(hard);
    const std::vector types{DominanceType::LessEqual, DominanceType::LessEqual};
    LabelStorageSimple<General> store(0, Direction::Forward, types, tuple);
    store.enableSoftDominance();
    const auto label = [](int first, int second, std::int64_t cost) {
        return DynamicLabel{0, cost, {first, second}, 0, DynamicLabel::kNoEdge};
    };
    ASSERT_TRUE(store.insert(label(1, 0, 10)).second);
    ASSERT_TRUE(store.insert(label(2, 1, 0)).second);
    EXPECT_EQ(store.index(), (std::vector<std::uint64_t>{0, 1}));
    const auto [entry, inserted] = store.insert(label(3, 0, 5));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(entry - store.begin(), 2);
}

// A default-constructed store compares nothing and orders labels without slots by cost alone
// (a label without slots has no first resource to read).
TEST(LabelStorageSimple, DefaultStoreTakesLabelsWithoutSlots) {
    LabelStorageSimple<General> store;
    const auto label = [](std::int64_t cost) {
        return DynamicLabel{0, cost, {}, 0, DynamicLabel::kNoEdge};
    };
    ASSERT_TRUE(store.insert(label(5)).second);
    const auto [entry, inserted] = store.insert(label(3));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(entry - store.begin(), 0);
    EXPECT_FALSE(store.insert(label(8)).second);
}

// Clear empties the labels but keeps capacity, limits, direction and the soft flag.
TEST(LabelStorageSimple, ClearKeepsSettingsAndCapacity) {
    TestRng rng(1);
    StoreRules<VE_GV> rules(rng, 2);
    LabelStorageSimple<VE_GV> store(-4, Direction::Backward, VE_GV::kBackwardDominance,
                                    rules.tuple);
    store.setDomLimit(1);
    store.setLabelLimit(3);
    store.enableSoftDominance();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store.insert(twoSlotLabel({i, 0, i})).second);
    }
    store.release(1);
    const auto capacity = store.pool().capacity();
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_TRUE(store.pool().empty());
    EXPECT_TRUE(store.freeSlots().empty());
    EXPECT_EQ(store.pool().capacity(), capacity);
    EXPECT_EQ(store.comparedSlots(), 1u);
    EXPECT_EQ(store.labelLimit(), 3u);
    EXPECT_TRUE(store.softDominance());
    EXPECT_EQ(store.direction(), Direction::Backward);
    EXPECT_EQ(store.lowerBound(), -4);
    const auto [entry, inserted] = store.insert(twoSlotLabel({0, 0, 0}));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*entry, 0u);
}

}  // namespace
}  // namespace tarvek
