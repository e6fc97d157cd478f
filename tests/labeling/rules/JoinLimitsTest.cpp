#include "labeling/rules/JoinLimits.hpp"

#include "graph/Direction.hpp"
#include "labeling/rules/HardRuleVector.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace tarvek {
namespace {

using GL = DynamicLabel;
using GVD = VertexDataGeneral;
using GED = instance::EdgeDataGeneral;
using Hard = HardRuleVector<GL, GVD, GED>;
using Limits = JoinLimits<GL, GVD, GED>;

constexpr std::size_t kVertexColumns = 8;
constexpr std::size_t kEdgeColumns = 4;

GL label(std::vector<int> slots) { return GL{0, 0, std::move(slots), 0, GL::kNoEdge}; }

// A value near the interesting ones: small, or at an end of the int range (where the limits
// leave it).
int draw(std::mt19937& rng) {
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0: return INT_MIN + std::uniform_int_distribution<int>(0, 3)(rng);
        case 1: return INT_MAX - std::uniform_int_distribution<int>(0, 3)(rng);
        case 2: return static_cast<int>(rng());
        default: return std::uniform_int_distribution<int>(-12, 12)(rng);
    }
}

// Valid bit codes of a block of `words` slots: nothing, empty, full, set or clear one bit.
int drawCode(std::mt19937& rng, std::uint64_t words) {
    const int bits = static_cast<int>(32 * words);
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
        case 0: return 0;
        case 1: return INT_MIN;
        case 2: return INT_MAX;
        case 3: return std::uniform_int_distribution<int>(1, bits)(rng);
        default: return -std::uniform_int_distribution<int>(1, bits)(rng);
    }
}

struct Instance {
    Hard rules;
    std::size_t labelSize = 0;
};

// A random list of every kind, several rules possibly on one slot, over labels of `labelSize`.
Instance randomRules(std::mt19937& rng, std::size_t labelSize) {
    Instance instance;
    instance.labelSize = labelSize;
    const auto slot = [&] {
        return std::uniform_int_distribution<std::uint64_t>(0, labelSize - 1)(rng);
    };
    const auto column = [&](std::size_t columns) {
        return std::uniform_int_distribution<std::uint64_t>(0, columns - 1)(rng);
    };
    const int count = std::uniform_int_distribution<int>(1, 7)(rng);
    for (int r = 0; r < count; ++r) {
        const std::string name = std::string("r").append(std::to_string(r));
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0:
                instance.rules.push_back(HardWindowRuleVE<GL, GVD, GED>(
                    slot(), column(kVertexColumns), column(kVertexColumns),
                    column(kEdgeColumns), name));
                break;
            case 1:
                instance.rules.push_back(HardWindowRuleVV<GL, GVD, GED>(
                    slot(), column(kVertexColumns), column(kVertexColumns),
                    column(kVertexColumns), name));
                break;
            case 2:
                instance.rules.push_back(HardBoundRuleGV<GL, GVD, GED>(
                    slot(), column(kVertexColumns), column(kVertexColumns), name));
                break;
            case 3:
                instance.rules.push_back(HardMutuallyExclusiveSetRuleVV<GL, GVD, GED>(
                    slot(), column(kVertexColumns), name));
                break;
            default: {
                // Bit kinds read a code column and (count) the column after it: columns 6, 7.
                const std::uint64_t words =
                    std::uniform_int_distribution<std::uint64_t>(1, std::min<std::size_t>(
                                                                        2, labelSize))(rng);
                const std::uint64_t first =
                    std::uniform_int_distribution<std::uint64_t>(0, labelSize - words)(rng);
                if (r % 2 == 0) {
                    instance.rules.push_back(
                        HardBitExclusiveRule<GL, GVD, GED>(first, 6, words, name));
                } else {
                    instance.rules.push_back(
                        HardBitCountRule<GL, GVD, GED>(first, 6, words, name));
                }
            }
        }
    }
    instance.rules.checkLayout(labelSize, kVertexColumns, kEdgeColumns);
    return instance;
}

GED randomEdge(std::mt19937& rng) {
    GED edge{0, std::vector<std::int32_t>(kEdgeColumns), 0, 0.0};
    for (auto& value : edge.resources) {
        value = draw(rng);
    }
    return edge;
}

GVD randomVertex(std::mt19937& rng, const Instance& instance) {
    GVD data(kVertexColumns);
    for (int& value : data) {
        value = draw(rng);
    }
    // One code column for every bit rule of the list: they share column 6 and so its block
    // size; the smallest block any of them has keeps every code valid.
    std::uint64_t words = 2;
    for (const auto& rule : instance.rules.rules()) {
        std::visit([&](const auto& kind) { words = std::min(words, kind.words()); }, rule);
    }
    data[6] = drawCode(rng, words);
    data[7] = std::uniform_int_distribution<int>(-1, 40)(rng);
    instance.rules.checkVertexData(data);
    return data;
}

GL randomLabel(std::mt19937& rng, std::size_t size) {
    std::vector<int> slots(size);
    for (int& value : slots) {
        value = draw(rng);
    }
    return label(std::move(slots));
}

// The slot-block test against the rule list's own one-by-one join test, on random lists, labels
// and data: label sizes inside one block, across blocks and past the labels' inline slots. Both
// ways to prepare: from the edge, and from the edge's terms computed once for all backward
// labels.
TEST(JoinLimits, AgreesWithTheRuleListOnRandomPairs) {
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (const std::size_t labelSize : {1u, 3u, 8u, 9u, 16u, 17u, 20u, 21u, 35u}) {
        for (std::uint32_t seed = 1; seed <= 25; ++seed) {
            std::mt19937 rng(seed * 7919u + static_cast<std::uint32_t>(labelSize));
            const Instance instance = randomRules(rng, labelSize);
            Limits limits(instance.rules);
            Limits staged(instance.rules);
            staged.size(labelSize);
            std::vector<std::int64_t> terms(staged.termWords());
            for (int round = 0; round < 4; ++round) {
                const GVD tail = randomVertex(rng, instance);
                const GVD head = randomVertex(rng, instance);
                const GED edge = randomEdge(rng);
                staged.edgeTerms(tail, head, edge, terms.data());
                std::vector<GL> forwards;
                for (int f = 0; f < 12; ++f) {
                    forwards.push_back(randomLabel(rng, labelSize));
                }
                for (int b = 0; b < 8; ++b) {
                    const GL backward = randomLabel(rng, labelSize);
                    const bool possible = limits.prepare(backward, tail, head, edge);
                    const bool stagedPossible =
                        staged.prepare(backward, terms.data(), tail, head, edge);
                    for (const GL& forward : forwards) {
                        const bool expected =
                            instance.rules.isFeasibleSplice(forward, backward, tail, head, edge);
                        // Refused for every forward label when prepare finds no room.
                        const bool actual = possible && limits.passes(forward);
                        ASSERT_EQ(actual, expected)
                            << "label size " << labelSize << ", seed " << seed;
                        ASSERT_EQ(stagedPossible && staged.passes(forward), expected)
                            << "from terms, label size " << labelSize << ", seed " << seed;
                        (expected ? accepted : refused) += 1;
                    }
                }
            }
        }
    }
    // Both answers occur often: the comparison is not a vacuous one.
    EXPECT_GT(accepted, 1000u);
    EXPECT_GT(refused, 1000u);
}

// The rule list's extension test, which tests its rules kind by kind, against every rule's own
// test in list order (a window kind also refusing a next vertex whose window is empty), on the
// same random lists of every kind (several rules possibly on one slot), labels and data, both
// directions.
TEST(RuleList, ExtensionTestIsEveryRulesTest) {
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (const std::size_t labelSize : {1u, 3u, 9u, 21u}) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            std::mt19937 rng(seed * 104729u + static_cast<std::uint32_t>(labelSize));
            const Instance instance = randomRules(rng, labelSize);
            for (int round = 0; round < 4; ++round) {
                const GVD current = randomVertex(rng, instance);
                const GVD next = randomVertex(rng, instance);
                const GED edge = randomEdge(rng);
                for (int l = 0; l < 12; ++l) {
                    const GL parent = randomLabel(rng, labelSize);
                    for (const Direction direction : {Direction::Forward, Direction::Backward}) {
                        bool expected = true;
                        for (const auto& rule : instance.rules.rules()) {
                            expected = expected && std::visit(
                                                       [&](const auto& kind) {
                                                           bool open = true;
                                                           if constexpr (requires {
                                                                             kind.isOpen(next);
                                                                         }) {
                                                               open = kind.isOpen(next);
                                                           }
                                                           return open &&
                                                                  kind.isFeasible(direction,
                                                                                  parent, current,
                                                                                  next, edge);
                                                       },
                                                       rule);
                        }
                        ASSERT_EQ(instance.rules.isFeasible(direction, 0, parent, current, next,
                                                            edge),
                                  expected)
                            << "label size " << labelSize << ", seed " << seed;
                        (expected ? accepted : refused) += 1;
                    }
                }
            }
        }
    }
    // Both answers occur often: the comparison is not a vacuous one.
    EXPECT_GT(accepted, 500u);
    EXPECT_GT(refused, 500u);
}

// The limits at the ends of the int range: a limit below every int refuses all, one above every
// int accepts all, and the tightest of two rules on one slot decides.
TEST(JoinLimits, LimitsAtTheEndsOfTheIntRange) {
    struct Case {
        const char* name;
        int backward;
        int consumption;
        int forward;
        bool possible;
        bool joins;
    };
    const Case cases[] = {
        {"below every int", INT_MIN, 1, INT_MIN, false, false},
        {"exactly INT_MIN", INT_MIN, 0, INT_MIN, true, true},
        {"above every int", INT_MAX, -5, INT_MAX, true, true},
        {"one past the limit", 10, 3, 8, true, false},
        {"at the limit", 10, 3, 7, true, true},
        {"negative consumption", -4, -10, 6, true, true},
    };
    Hard rules;
    rules.push_back(HardWindowRuleVE<GL, GVD, GED>(1, 0, 1, 0, "edge"));
    // A looser rule on the same slot: its limit is never the tighter one here.
    rules.push_back(HardBoundRuleGV<GL, GVD, GED>(1, 0, 1, "loose"));
    const GVD tail{INT_MIN, 0};
    const GVD head{0, 0};
    Limits limits(rules);
    for (const Case& c : cases) {
        const GL backward = label({0, c.backward, 0});
        const GED edge{0, {c.consumption}, 0, 0.0};
        const GL forward = label({0, c.forward, 0});
        EXPECT_EQ(limits.prepare(backward, tail, head, edge), c.possible) << c.name;
        EXPECT_EQ(rules.isFeasibleSplice(forward, backward, tail, head, edge), c.joins) << c.name;
        if (c.possible) {
            EXPECT_EQ(limits.passes(forward), c.joins) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarvek
