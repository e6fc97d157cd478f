#include "labeling/rules/NgSetRule.hpp"

#include "support/ExpectThrow.hpp"
#include "support/MemoryOracles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace tarvek {
namespace {

using Rule = NgSetRule<VE_S>;
using LabelT = VE_S::LabelType;

LabelT labelAt(std::uint32_t vertex, std::uint32_t word = 0) {
    LabelT label{};
    label.vertex = vertex;
    label.resources[VE_S::kNgSetSlot] = static_cast<int>(word);
    return label;
}

// Walks `walk` from its first vertex with the rule, as an engine extends labels.
LabelT extend(const Rule& rule, const std::vector<std::uint32_t>& walk) {
    LabelT label = labelAt(walk.front());
    for (std::size_t i = 1; i < walk.size(); ++i) {
        const std::int32_t next = rule.calcUpdate(label, walk[i]);
        label.vertex = walk[i];
        label.resources[VE_S::kNgSetSlot] = next;
    }
    return label;
}

struct NgFixture {
    explicit NgFixture(std::vector<std::vector<std::uint32_t>> lists) : rule(1, data) {
        data.vertexCount = lists.size();
        data.neighbourhoods = std::move(lists);
        rule.setupData();
    }
    GraphSetupData data;
    Rule rule;
};

// Random complete graphs: at every step every vertex is tried; the rule must refuse exactly the
// vertices that the walk remembers and the walk's own last vertex (a self-loop).
TEST(NgSetRule, RefusesExactlyTheRememberedVerticesOnRandomWalks) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 2 + rng() % 6;
        std::vector<std::vector<std::uint32_t>> lists(n);
        for (auto& list : lists) {
            const std::size_t size = rng() % (n + 2);  // duplicates allowed
            for (std::size_t j = 0; j < size; ++j) {
                list.push_back(rng() % n);
            }
        }
        NgFixture f(lists);
        std::vector<std::uint32_t> walk{static_cast<std::uint32_t>(rng() % n)};
        LabelT label = labelAt(walk.front());
        for (int step = 0; step < 12; ++step) {
            const std::set<std::uint32_t> memory = test::ngMemory(lists, walk);
            std::vector<std::uint32_t> allowed;
            for (std::uint32_t a = 0; a < n; ++a) {
                const bool refused = memory.count(a) > 0 || a == walk.back();
                EXPECT_EQ(f.rule.isFeasible(label, a), !refused) << "next " << a;
                if (!refused) {
                    allowed.push_back(a);
                }
            }
            if (allowed.empty()) {
                break;
            }
            const std::uint32_t next = allowed[rng() % allowed.size()];
            label.resources[VE_S::kNgSetSlot] = f.rule.calcUpdate(label, next);
            label.vertex = next;
            walk.push_back(next);
        }
    }
}

// The step prepared for one move (from, next) tests and moves every word at `from` as the rule
// does per label: random neighbourhoods up to 40 entries (repeats, positions past 32 dropped),
// random words with bits also at positions that hold no vertex, every next including `from`.
TEST(NgSetRule, PreparedStepTestsAndMovesAsThePerLabelForm) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 2 + rng() % 45;
        std::vector<std::vector<std::uint32_t>> lists(n);
        for (auto& list : lists) {
            const std::size_t size = rng() % 41;
            for (std::size_t j = 0; j < size; ++j) {
                list.push_back(rng() % n);
            }
        }
        NgFixture f(lists);
        for (std::uint32_t from = 0; from < n; ++from) {
            for (std::uint32_t next = 0; next < n; ++next) {
                const Rule::Step step = f.rule.step(from, next);
                for (int k = 0; k < 6; ++k) {
                    const std::uint32_t word = k == 0 ? 0xFFFFFFFFU : rng() & rng();
                    const LabelT label = labelAt(from, word);
                    ASSERT_EQ(f.rule.isFeasible(label, step), f.rule.isFeasible(label, next))
                        << "from " << from << " next " << next << " word " << word;
                    ASSERT_EQ(f.rule.calcUpdate(label, step), f.rule.calcUpdate(label, next))
                        << "from " << from << " next " << next << " word " << word;
                }
            }
        }
    }
}

// A forward walk to u and a backward walk (from the target) to v may be joined over (u, v)
// exactly when u and v differ, the forward walk does not remember v and no vertex is remembered
// at v by both.
TEST(NgSetRule, SpliceRefusesExactlyWhenBothSidesRememberAVertex) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 3 + rng() % 5;
        std::vector<std::vector<std::uint32_t>> lists(n);
        for (auto& list : lists) {
            for (std::uint32_t w = 0; w < n; ++w) {
                if (rng() % 3 != 0) {
                    list.push_back(w);
                }
            }
        }
        NgFixture f(lists);
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::uint32_t> forward;
            std::vector<std::uint32_t> backward;
            for (std::size_t i = 0, len = 1 + rng() % 4; i < len; ++i) {
                forward.push_back(rng() % n);
            }
            for (std::size_t i = 0, len = 1 + rng() % 4; i < len; ++i) {
                backward.push_back(rng() % n);
            }
            std::vector<std::uint32_t> moved = forward;
            moved.push_back(backward.back());
            const auto forwardMemory = test::ngMemory(lists, forward);
            const auto movedMemory = test::ngMemory(lists, moved);
            const auto backwardMemory = test::ngMemory(lists, backward);
            bool shared = false;
            for (const std::uint32_t w : movedMemory) {
                shared = shared || backwardMemory.count(w) > 0;
            }
            const bool expected = forward.back() != backward.back() &&
                                  forwardMemory.count(backward.back()) == 0 && !shared;
            const LabelT forwardLabel = extend(f.rule, forward);
            const LabelT backwardLabel = extend(f.rule, backward);
            EXPECT_EQ(f.rule.isFeasibleSplice(forwardLabel, backwardLabel), expected);
            // The join that a step of the edge prepared for many forward labels decides alike.
            EXPECT_EQ(f.rule.isFeasibleSplice(forwardLabel, backwardLabel,
                                              f.rule.step(forward.back(), backward.back())),
                      expected);
        }
    }
}

// Regression: the memory word never holds the label's own vertex, so a self-loop v -> v passed
// once and a path repeating v was priced. Refused in extension and in the join, with v in its
// own neighbourhood or not.
TEST(NgSetRule, SelfLoopIsRefusedIssue11) {
    NgFixture f({{0, 1}, {1}, {}});
    for (const std::uint32_t v : {0U, 1U, 2U}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(f.rule.isFeasible(labelAt(v), v));
        EXPECT_FALSE(f.rule.isFeasibleSplice(labelAt(v), labelAt(v)));
    }
    // Other vertices stay open to a label with an empty word.
    EXPECT_TRUE(f.rule.isFeasible(labelAt(1), 0));
    EXPECT_TRUE(f.rule.isFeasibleSplice(labelAt(1), labelAt(0)));
}

// Vertex 0 lists 40 neighbours: vertices 1..40. Only 1..32 get positions; 33..40 are neither
// tested nor remembered.
TEST(NgSetRule, RemembersOnlyTheFirst32Neighbours) {
    std::vector<std::vector<std::uint32_t>> lists(41);
    for (std::uint32_t w = 1; w <= 40; ++w) {
        lists[0].push_back(w);
        lists[w].push_back(0);
    }
    NgFixture f(lists);
    EXPECT_EQ(f.rule.position(0, 32), 31);
    EXPECT_EQ(f.rule.position(0, 33), Rule::kNoPosition);
    // 32 -> 0 remembers 32 at position 31, the top bit of the word.
    EXPECT_EQ(static_cast<std::uint32_t>(f.rule.calcUpdate(labelAt(32), 0)), 1U << 31);
    EXPECT_EQ(f.rule.calcUpdate(labelAt(33), 0), 0);
    EXPECT_TRUE(f.rule.isFeasible(labelAt(0, 0xFFFFFFFFU), 33));
    EXPECT_FALSE(f.rule.isFeasible(labelAt(0, 1U << 31), 32));
}

// u = 0 lists 32 vertices with w = 5 last (position 31); a = 1 lists w first and u second.
// Moving from u (w remembered) to a puts w at bit 0 and u at bit 1.
TEST(NgSetRule, RememberedVertexMovesFromPosition31ToPosition0) {
    std::vector<std::vector<std::uint32_t>> lists(40);
    for (std::uint32_t w = 6; w < 37; ++w) {
        lists[0].push_back(w);
    }
    lists[0].push_back(5);
    lists[1] = {5, 0};
    NgFixture f(lists);
    ASSERT_EQ(f.rule.position(0, 5), 31);
    EXPECT_EQ(f.rule.calcUpdate(labelAt(0, 1U << 31), 1), 0b11);
    // A neighbour of u that is not one of a is forgotten: 6 is at bit 0 of u only.
    EXPECT_EQ(f.rule.calcUpdate(labelAt(0, 1U), 1), 0b10);
    // An empty neighbourhood forgets everything.
    EXPECT_EQ(f.rule.calcUpdate(labelAt(0, 0xFFFFFFFFU), 2), 0);
}

// Regression: the position tables held one byte per ordered vertex pair (400 MB at 20,000
// vertices, rebuilt at every set-up). On 20,000 vertices with random lists (up to 40 entries,
// repeats, ids anywhere in the graph) every position follows the definition (the last index
// below 32 at which the list names the vertex) and the tables take at most 9 bytes per vertex
// and position.
TEST(NgSetRule, PositionsOfALargeGraphFollowTheListsInLinearSpace) {
    constexpr std::uint32_t n = 20000;
    std::mt19937 rng(7);
    std::vector<std::vector<std::uint32_t>> lists(n);
    for (std::uint32_t x = 0; x < n; ++x) {
        const std::size_t size = rng() % 41;
        for (std::size_t j = 0; j < size; ++j) {
            // Near neighbours now and then, so that repeats occur.
            lists[x].push_back(rng() % 4 == 0 ? (x + 1 + rng() % 3) % n : rng() % n);
        }
    }
    NgFixture f(lists);
    EXPECT_LE(f.rule.tableBytes(), std::size_t{9} * 32 * n);
    for (std::uint32_t x = 0; x < n; x += 7) {
        const auto& list = lists[x];
        const auto expected = [&](std::uint32_t w) {
            std::int8_t position = Rule::kNoPosition;
            for (std::size_t j = 0; j < std::min<std::size_t>(32, list.size()); ++j) {
                if (list[j] == w) {
                    position = static_cast<std::int8_t>(j);
                }
            }
            return position;
        };
        for (const std::uint32_t w : list) {
            ASSERT_EQ(f.rule.position(x, w), expected(w)) << x << " " << w;
        }
        for (int probe = 0; probe < 8; ++probe) {
            const std::uint32_t w = rng() % n;
            ASSERT_EQ(f.rule.position(x, w), expected(w)) << x << " " << w;
        }
    }
}

TEST(NgSetRule, VertexListedTwiceKeepsItsLaterPosition) {
    NgFixture f({{1, 2, 1}, {}, {}});
    EXPECT_EQ(f.rule.position(0, 1), 2);
    EXPECT_EQ(f.rule.position(0, 2), 1);
}

// Outer vertices 0..3; preprocessing removed outer 1 and renumbered 2 -> 1, 3 -> 2.
// Outer list of 0 is {1, 3, 2}: inner positions are 3 -> 1 (pos 1) and 2 -> 2 (pos 2).
TEST(NgSetRule, ReadsNeighbourhoodsThroughTheInnerTranslation) {
    GraphSetupData data;
    data.neighbourhoods = {{1, 3, 2}, {0}, {}, {0}};
    data.outerToInner = {0, GraphSetupData::kRemovedVertex, 1, 2};
    data.vertexCount = 3;
    Rule rule(1, data);
    rule.setupData();
    EXPECT_EQ(rule.position(0, 2), 1);
    EXPECT_EQ(rule.position(0, 1), 2);
    EXPECT_EQ(rule.position(2, 0), 0);
    EXPECT_EQ(rule.position(1, 0), Rule::kNoPosition);
    // Going 0 -> 2 -> 0 is refused: outer 3 lists outer 0.
    const std::int32_t word = rule.calcUpdate(labelAt(0), 2);
    EXPECT_FALSE(rule.isFeasible(labelAt(2, static_cast<std::uint32_t>(word)), 0));
}

// Engines keep steps prepared under a revision: it moves whenever the tables change (a
// neighbour added, a position moved, the vertex count), and stays when setupData rebuilds the
// same tables, as it does before every pricing call.
TEST(NgSetRule, RevisionMovesExactlyWhenTheTablesChange) {
    NgFixture f({{1, 2}, {0}, {}});
    const std::uint64_t first = f.rule.revision();
    f.rule.setupData();
    EXPECT_EQ(f.rule.revision(), first);
    struct Change {
        std::vector<std::vector<std::uint32_t>> lists;
        std::size_t vertexCount;
        bool moves;
    };
    const std::vector<Change> changes = {
        {{{1, 2}, {0}, {}}, 3, false},
        {{{1, 2}, {0}, {1}}, 3, true},   // a neighbour added
        {{{2, 1}, {0}, {1}}, 3, true},   // the same neighbours at other positions
        {{{2, 1}, {0}, {1}}, 3, false},
        {{{2, 1}, {0}, {1}}, 4, true},   // one vertex more, without neighbours
    };
    std::uint64_t before = f.rule.revision();
    for (std::size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE(k);
        f.data.neighbourhoods = changes[k].lists;
        f.data.vertexCount = changes[k].vertexCount;
        f.rule.setupData();
        EXPECT_EQ(f.rule.revision() != before, changes[k].moves);
        before = f.rule.revision();
    }
}

struct BadNeighbourhoodCase {
    const char* name;
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<std::uint32_t> outerToInner;
};

class NgSetRuleBadIds : public testing::TestWithParam<BadNeighbourhoodCase> {};

TEST_P(NgSetRuleBadIds, ThrowsAndKeepsTheTables) {
    GraphSetupData data;
    data.vertexCount = 3;
    data.neighbourhoods = {{1}, {0}, {}};
    Rule rule(1, data);
    rule.setupData();
    const std::uint64_t revision = rule.revision();
    data.neighbourhoods = GetParam().lists;
    data.outerToInner = GetParam().outerToInner;
    test::expectThrow<std::domain_error>([&] { rule.setupData(); },
                                         "neighbourhoods: vertex id is not a vertex of the graph");
    EXPECT_EQ(rule.vertexCount(), 3U);
    EXPECT_EQ(rule.position(0, 1), 0);
    EXPECT_EQ(rule.revision(), revision);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NgSetRuleBadIds,
    testing::Values(BadNeighbourhoodCase{"NeighbourAtVertexCount", {{3}, {}, {}}, {}},
                    BadNeighbourhoodCase{"HugeNeighbourId", {{0xFFFFFFFFU}, {}, {}}, {}},
                    BadNeighbourhoodCase{"ListForMissingVertex", {{}, {}, {}, {0}}, {}},
                    BadNeighbourhoodCase{"BeyondTranslatedOuterIds", {{4}}, {0, 1, 2, 3}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarvek
