#include "labeling/rules/Rank1Rule.hpp"

#include "support/ExpectThrow.hpp"
#include "support/MemoryOracles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace tarvek {
namespace {

using LabelT = VE_S::LabelType;

template <std::uint8_t K>
using Rule = Rank1Rule<VE_S, K>;

template <std::uint8_t K>
constexpr std::uint64_t kFirstSlot = VE_S::kRank1Slots[K - 1];

template <std::uint8_t K>
struct RuleFixture {
    explicit RuleFixture(std::uint64_t vertices)
        : rule(kFirstSlot<K>, kFirstSlot<K> + 1, data.vertexCount, "Sr", data) {
        data.vertexCount = vertices;
    }

    LabelT start(std::uint32_t vertex) const {
        LabelT label{};
        label.vertex = vertex;
        return label;
    }

    // Extends `label` to `vertex` as an engine does; returns the cost increment.
    std::int64_t extend(LabelT& label, std::uint32_t vertex) const {
        const auto [increment, words] = rule.calcUpdate(label, vertex);
        label.vertex = vertex;
        label.resources[kFirstSlot<K>] = words[0];
        label.resources[kFirstSlot<K> + 1] = words[1];
        return increment;
    }

    std::pair<std::int64_t, LabelT> walk(const std::vector<std::uint32_t>& vertices) const {
        LabelT label = start(vertices.front());
        std::int64_t cost = 0;
        for (std::size_t i = 1; i < vertices.size(); ++i) {
            cost += extend(label, vertices[i]);
        }
        return {cost, label};
    }

    GraphSetupData data;
    Rule<K> rule;
};

// Adds a cut of family `family` (index into cuts::kSrFamilies) to the setup data and returns
// the oracle's view of it.
template <std::size_t Family, std::uint8_t R, std::uint8_t D>
test::OracleCut addCut(GraphSetupData& data, std::mt19937& rng, std::uint32_t vertices) {
    cuts::SrCutInfo<R, D> cut;
    test::OracleCut oracle;
    oracle.denominator = D;
    for (auto& entry : cut.vertices) {
        entry.vertexId = rng() % vertices;
        entry.coef = static_cast<std::uint8_t>(1 + rng() % (D - 1));
        oracle.rows.emplace_back(entry.vertexId, entry.coef);
        // Now and then a row vertex stays off the memory list: such a row is not counted.
        if (rng() % 8 != 0) {
            cut.neighbours.push_back(entry.vertexId);
        }
    }
    for (std::uint32_t v = 0; v < vertices; ++v) {
        if (rng() % 3 == 0) {
            cut.neighbours.push_back(v);
        }
    }
    std::sort(cut.neighbours.begin(), cut.neighbours.end());
    cut.neighbours.erase(std::unique(cut.neighbours.begin(), cut.neighbours.end()), cut.neighbours.end());
    cut.cost = 1 + static_cast<std::int64_t>(rng() % 1000);
    oracle.memory = cut.neighbours;
    oracle.scaledDual = cut.cost;
    // The oracle counts rows only where the cut is remembered.
    std::erase_if(oracle.rows, [&](const auto& row) {
        return std::find(cut.neighbours.begin(), cut.neighbours.end(), row.first) == cut.neighbours.end();
    });
    std::get<Family>(data.srCuts).push_back(std::move(cut));
    return oracle;
}

template <std::uint8_t K>
test::OracleCut addRandomCut(GraphSetupData& data, std::mt19937& rng, std::uint32_t vertices) {
    if constexpr (K == 1) {
        switch (rng() % 3) {
        case 0: return addCut<0, 1, 2>(data, rng, vertices);
        case 1: return addCut<1, 3, 2>(data, rng, vertices);
        default: return addCut<2, 5, 2>(data, rng, vertices);
        }
    } else if constexpr (K == 2) {
        switch (rng() % 3) {
        case 0: return addCut<3, 4, 3>(data, rng, vertices);
        case 1: return addCut<4, 5, 3>(data, rng, vertices);
        default: return addCut<5, 5, 4>(data, rng, vertices);
        }
    } else {
        switch (rng() % 5) {
        case 0: return addCut<6, 5, 5>(data, rng, vertices);
        case 1: return addCut<7, 6, 5>(data, rng, vertices);
        case 2: return addCut<8, 7, 6>(data, rng, vertices);
        case 3: return addCut<9, 8, 7>(data, rng, vertices);
        default: return addCut<10, 9, 8>(data, rng, vertices);
        }
    }
}

// `count` random cuts into the fixture's setup data, then the rule's set-up; the oracle's view of
// the cuts.
template <std::uint8_t K>
std::vector<test::OracleCut> setUpRandomCuts(RuleFixture<K>& f, std::mt19937& rng, std::uint32_t vertices,
                                             std::size_t count) {
    std::vector<test::OracleCut> oracleCuts;
    for (std::size_t c = 0; c < count; ++c) oracleCuts.push_back(addRandomCut<K>(f.data, rng, vertices));
    f.rule.setupData();
    return oracleCuts;
}

template <class T>
class Rank1RuleTyped : public testing::Test {};
using Widths = testing::Types<std::integral_constant<std::uint8_t, 1>,
                              std::integral_constant<std::uint8_t, 2>,
                              std::integral_constant<std::uint8_t, 3>>;
TYPED_TEST_SUITE(Rank1RuleTyped, Widths);

// Random walks (vertices may repeat) under random cuts: the charges along the walk equal the
// oracle's count of multiples of the denominator reached by each cut's running sum, and joining
// every prefix (forward) with the reversed rest (backward) costs the same in total.
TYPED_TEST(Rank1RuleTyped, ChargesMatchTheRunningSumOracle) {
    constexpr std::uint8_t K = TypeParam::value;
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 2 + rng() % 7;
        RuleFixture<K> f(n);
        const std::vector<test::OracleCut> oracleCuts = setUpRandomCuts(f, rng, n, rng() % 12);
        ASSERT_TRUE(f.data.overflows[K - 1].empty());

        std::vector<std::uint32_t> walk;
        for (std::size_t i = 0, len = 2 + rng() % 10; i < len; ++i) {
            walk.push_back(rng() % n);
        }
        EXPECT_EQ(f.walk(walk).first, test::rank1Charge(oracleCuts, walk));

        for (std::size_t split = 1; split < walk.size(); ++split) {
            const std::vector<std::uint32_t> forward(walk.begin(),
                                                     walk.begin() + static_cast<long>(split));
            const std::vector<std::uint32_t> backward(walk.rbegin(),
                                                      walk.rend() - static_cast<long>(split));
            const auto [forwardCost, forwardLabel] = f.walk(forward);
            const auto [backwardCost, backwardLabel] = f.walk(backward);
            EXPECT_EQ(forwardCost + backwardCost + f.rule.calcSplice(forwardLabel, backwardLabel),
                      test::rank1Charge(oracleCuts, walk, false))
                << "split " << split;
        }
    }
}

// Labels with arbitrary memory words (counters in slots no cut holds too) moved between vertices
// that share many cuts, both words in use: every cut remembered at both ends carries its counter
// to its slot at the new vertex, and nothing else is set. On small graphs the rule moves the
// counters with its table of vertex pairs, on large ones counter by counter; the table must
// follow when the rule is set up again with the same cuts and with more.
TYPED_TEST(Rank1RuleTyped, TransferCarriesTheCountersOfTheCutsBothVerticesRemember) {
    constexpr std::uint8_t K = TypeParam::value;
    for (const std::uint32_t base : {2u, static_cast<std::uint32_t>(Rule<K>::kPairTableMaxVertices) + 1}) {
        for (std::uint32_t seed = 1; seed <= (base == 2 ? 40u : 4u); ++seed) {
            SCOPED_TRACE(testing::Message() << "vertices from " << base << ", seed " << seed);
            std::mt19937 rng(seed);
            const std::uint32_t n = base + rng() % 3;
            RuleFixture<K> f(n);
            const auto checkTransfers = [&] {
                for (int trial = 0; trial < 200; ++trial) {
                    LabelT label = f.start(rng() % n);
                    const std::uint32_t vertex = rng() % n;
                    // Sparse words as engines see them, and dense ones.
                    const std::uint32_t sparse = trial % 2 == 0 ? static_cast<std::uint32_t>(rng()) : ~0u;
                    label.resources[kFirstSlot<K>] = static_cast<int>(static_cast<std::uint32_t>(rng()) & sparse & static_cast<std::uint32_t>(rng()));
                    label.resources[kFirstSlot<K> + 1] = static_cast<int>(static_cast<std::uint32_t>(rng()) & sparse);
                    const std::array<std::uint32_t, 2> old{static_cast<std::uint32_t>(label.resources[kFirstSlot<K>]),
                                                           static_cast<std::uint32_t>(label.resources[kFirstSlot<K> + 1])};
                    std::array<std::uint32_t, 2> expected{0, 0};
                    for (std::size_t c = 0; c < f.rule.cutCount(); ++c) {
                        const int from = f.rule.position(label.vertex, c);
                        const int to = f.rule.position(vertex, c);
                        if (from >= 0 && to >= 0) {
                            Rule<K>::setCounter(expected, static_cast<unsigned>(to),
                                                Rule<K>::counter(old, static_cast<unsigned>(from)));
                        }
                    }
                    ASSERT_EQ(f.rule.transferBits(label, vertex),
                              (std::array<int, 2>{static_cast<int>(expected[0]), static_cast<int>(expected[1])}))
                        << "from " << label.vertex << " to " << vertex;
                }
            };
            setUpRandomCuts(f, rng, n, Rule<K>::kSlotsPerVertex / 2 + rng() % Rule<K>::kSlotsPerVertex);
            checkTransfers();
            f.rule.setupData();
            checkTransfers();
            setUpRandomCuts(f, rng, n, 1 + rng() % 4);
            checkTransfers();
        }
    }
}

// One vertex on the memory lists of one cut more than it has slots: the first cuts take bit
// positions 0, K, 2K, ...; the last is not remembered and counts once in the overflow map.
TYPED_TEST(Rank1RuleTyped, OverflowingCutIsCountedNotRemembered) {
    constexpr std::uint8_t K = TypeParam::value;
    RuleFixture<K> f(2);
    const std::size_t slots = Rule<K>::kSlotsPerVertex;
    std::mt19937 rng(7);
    for (std::size_t c = 0; c <= slots; ++c) {
        addRandomCut<K>(f.data, rng, 1);  // every row vertex is vertex 0
    }
    std::apply([](auto&... lists) { ((std::ranges::for_each(lists, [](auto& cut) {
                                         cut.neighbours = {0};
                                     })),
                                     ...); },
               f.data.srCuts);
    f.rule.setupData();
    ASSERT_EQ(f.rule.cutCount(), slots + 1);
    // Cut index order is family order, not insertion order; check the positions as a set.
    std::vector<int> positions;
    for (std::size_t c = 0; c <= slots; ++c) {
        positions.push_back(f.rule.position(0, c));
    }
    std::sort(positions.begin(), positions.end());
    EXPECT_EQ(positions.front(), -1);
    for (std::size_t s = 0; s < slots; ++s) {
        EXPECT_EQ(positions[s + 1], static_cast<int>(K * s));
    }
    EXPECT_EQ(f.rule.duals(0).size(), slots);
    EXPECT_EQ(f.rule.duals(1).size(), 0U);
    EXPECT_EQ(f.data.overflows[K - 1], (std::map<std::uint32_t, std::uint16_t>{{0, 1}}));
    // The other widths' maps are not this rule's.
    EXPECT_TRUE(f.data.overflows[K % 3].empty());

    // Set-up again on unchanged data: the same tables and the same map, not a doubled count.
    const std::vector<std::int64_t> duals(f.rule.duals(0).begin(), f.rule.duals(0).end());
    f.rule.setupData();
    EXPECT_EQ(std::vector<std::int64_t>(f.rule.duals(0).begin(), f.rule.duals(0).end()), duals);
    EXPECT_EQ(f.data.overflows[K - 1].at(0), 1);
}

TYPED_TEST(Rank1RuleTyped, WithoutCutsEverythingIsZero) {
    constexpr std::uint8_t K = TypeParam::value;
    RuleFixture<K> f(3);
    f.rule.setupData();
    LabelT label = f.start(0);
    label.resources[kFirstSlot<K>] = -1;
    EXPECT_EQ(f.rule.transferBits(label, 1), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(f.rule.calcUpdate(label, 1).first, 0);
    EXPECT_EQ(f.rule.calcSplice(label, f.start(1)), 0);
    EXPECT_TRUE(f.rule.duals(2).empty());
}

// Counter layout of the 3-bit rule: slot 10 starts the second word, slot 19 sits at shift 27
// of it, bits 30 and 31 are never used.
TEST(Rank1Rule, ThreeBitCountersSkipTheTopTwoBitsOfEachWord) {
    std::array<std::uint32_t, 2> words{0, 0};
    Rule<3>::setCounter(words, 3 * 9, 7);
    Rule<3>::setCounter(words, 3 * 10, 5);
    Rule<3>::setCounter(words, 3 * 19, 7);
    EXPECT_EQ(words[0], 7U << 27);
    EXPECT_EQ(words[1], (5U) | (7U << 27));
    EXPECT_EQ(Rule<3>::counter(words, 30), 5U);
    // 2-bit slot 17 is bit 34: second word, shift 2.
    std::array<std::uint32_t, 2> two{0, 0};
    Rule<2>::setCounter(two, 2 * 17, 3);
    EXPECT_EQ(two[1], 3U << 2);
}

// A (3,2) cut over a = 0, b = 1, c = 2, multipliers 1, dual 500: entering a gives counter 1,
// entering b reaches 2 = D, one charge, counter back to 0. Leaving the memory (vertex 3) drops
// the counter, so a, 3, b charges nothing.
TEST(Rank1Rule, ThreeRowCutChargesOnTheSecondVertex) {
    RuleFixture<1> f(4);
    cuts::SrCutInfo<3, 2> cut;
    cut.vertices = {{{0, 1}, {1, 1}, {2, 1}}};
    cut.neighbours = {0, 1, 2};
    cut.cost = 500;
    f.data.cuts<3, 2>().push_back(cut);
    f.rule.setupData();
    LabelT label = f.start(3);
    EXPECT_EQ(f.extend(label, 0), 0);
    EXPECT_EQ(label.resources[2], 1);
    EXPECT_EQ(f.extend(label, 1), 500);
    EXPECT_EQ(label.resources[2], 0);
    EXPECT_EQ(f.walk({3, 0, 3, 1}).first, 0);
    // Splice at b: forward counter 1 (after a) and backward counter 1 (b entered) charge once;
    // a backward label at c with counter 0 does not.
    const LabelT forward = f.walk({3, 0}).second;
    EXPECT_EQ(f.rule.calcSplice(forward, f.walk({3, 1}).second), 500);
    EXPECT_EQ(f.rule.calcSplice(forward, f.start(2)), 0);
}

struct BadCutCase {
    const char* name;
    std::uint32_t rowVertex;
    std::uint32_t memoryVertex;
};

class Rank1RuleBadIds : public testing::TestWithParam<BadCutCase> {};

TEST_P(Rank1RuleBadIds, ThrowsAndKeepsTheTables) {
    RuleFixture<1> f(3);
    cuts::SrCutInfo<1, 2> good;
    good.vertices = {{{1, 1}}};
    good.neighbours = {1};
    f.data.cuts<1, 2>().push_back(good);
    f.rule.setupData();
    cuts::SrCutInfo<1, 2> bad;
    bad.vertices = {{{GetParam().rowVertex, 1}}};
    bad.neighbours = {GetParam().memoryVertex};
    f.data.cuts<1, 2>().push_back(bad);
    test::expectThrow<std::domain_error>([&] { f.rule.setupData(); },
                                         "cuts: vertex id is not a vertex of the graph");
    EXPECT_EQ(f.rule.cutCount(), 1U);
    EXPECT_EQ(f.rule.position(1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rank1RuleBadIds,
                         testing::Values(BadCutCase{"RowVertexAtVertexCount", 3, 0},
                                         BadCutCase{"MemoryVertexAtVertexCount", 0, 3},
                                         BadCutCase{"HugeMemoryVertex", 0, 0xFFFFFFFFU}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarvek
