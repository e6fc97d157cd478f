#include "master/NgSets.hpp"

#include "support/MemoryOracles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarvek {
namespace {

using Lists = std::vector<std::vector<model::VertexId>>;

// Whether the ng-route memory forbids the walk: some vertex is entered while remembered.
bool ngForbids(const Lists& lists, const std::vector<model::VertexId>& walk) {
    for (std::size_t j = 1; j < walk.size(); ++j) {
        const std::vector<std::uint32_t> prefix(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(j));
        if (test::ngMemory(lists, prefix).count(walk[j]) != 0) return true;
    }
    return false;
}

struct GrowthCase {
    const char* name;
    std::vector<model::VertexId> sequence;
    std::vector<model::VertexId> cycleVertices;
    NgSetLimits limits;
    Lists before;  // empty: 12 empty lists
    Lists after;
    std::vector<NgCycle> changed;
};

class NgSetGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(NgSetGrowth, GrowsTheListsOfTheCyclesFound) {
    const GrowthCase& c = GetParam();
    Lists lists = c.before.empty() ? Lists(12) : c.before;
    const std::unordered_set<model::VertexId> cycleVertices(c.cycleVertices.begin(), c.cycleVertices.end());
    NgCycleSet changed;
    growNgSetsFromSequence(cycleVertices, lists, c.sequence, c.limits, changed);
    EXPECT_EQ(lists, c.after);
    EXPECT_EQ(changed, NgCycleSet(c.changed.begin(), c.changed.end()));
}

Lists with(std::initializer_list<std::pair<model::VertexId, std::vector<model::VertexId>>> entries,
           std::size_t size = 12) {
    Lists lists(size);
    for (const auto& [v, list] : entries) lists[v] = list;
    return lists;
}

const NgSetLimits kDefaults{5, 100, 24};

INSTANTIATE_TEST_SUITE_P(
    Cases, NgSetGrowth,
    ::testing::Values(
        GrowthCase{"NoRepeatNoCycle", {1, 2, 3, 4}, {}, kDefaults, {}, Lists(12), {}},
        // [3, 7, 3]: the small cycle {3, 7}; each gains the other.
        GrowthCase{"SmallCycle", {3, 7, 3}, {}, kDefaults, {}, with({{3, {7}}, {7, {3}}}), {{3, 7}}},
        // Small cycles are vertex sets: [7, 3, 7] is the same cycle.
        GrowthCase{"SmallCycleIsASet", {7, 3, 7}, {}, kDefaults, {}, with({{3, {7}}, {7, {3}}}), {{3, 7}}},
        // A cycle vertex starts no cycle.
        GrowthCase{"RepeatOfACycleVertex", {9, 5, 9}, {9}, kDefaults, {}, Lists(12), {}},
        // [4, 9, 4] with 9 a cycle vertex: 4 joins N[9], 9 never joins N[4].
        GrowthCase{"CycleVertexInsideACycle", {4, 9, 4}, {9}, kDefaults, {}, with({{9, {4}}}), {{4, 9}}},
        // A repeat six positions later is no small cycle; the large pass adds only its first
        // vertex to the lists of the other five.
        GrowthCase{"LargeCycle",
                   {1, 2, 3, 4, 5, 6, 1},
                   {},
                   kDefaults,
                   {},
                   with({{2, {1}}, {3, {1}}, {4, {1}}, {5, {1}}, {6, {1}}}),
                   {{1, 2, 3, 4, 5, 6}}},
        // A repeat further back than the large window is never found.
        GrowthCase{"BeyondTheLargeWindow", {1, 2, 3, 4, 5, 6, 7, 1}, {}, NgSetLimits{5, 6, 24}, {}, Lists(12), {}},
        // M = 3, N[3] = {5, 9} and the cycle {1, 2, 3}: N[3] keeps its three smallest ids.
        GrowthCase{"TruncatedToTheSmallestIds",
                   {3, 1, 2, 3},
                   {},
                   NgSetLimits{5, 100, 3},
                   with({{3, {5, 9}}}),
                   with({{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2, 5}}}),
                   {{1, 2, 3}}},
        // Every list of the cycle is full: nothing changes and no cycle is recorded.
        GrowthCase{"FullListsChangeNothing",
                   {3, 7, 3},
                   {},
                   NgSetLimits{5, 100, 2},
                   with({{3, {1, 2}}, {7, {1, 2}}}),
                   with({{3, {1, 2}}, {7, {1, 2}}}),
                   {}},
        // A cycle that changed something holds the large pass back, even with a large repeat.
        GrowthCase{"SmallCyclesFirst",
                   {5, 6, 5, 1, 2, 3, 4, 6},
                   {},
                   NgSetLimits{2, 100, 24},
                   {},
                   with({{5, {6}}, {6, {5}}}),
                   {{5, 6}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The search above misses no cycle it is told to find: with unlimited windows and room, the
// grown neighbourhoods forbid every walk that repeats a vertex other than a cycle vertex (checked
// on the ng-route memory's definition), and leave every repeat-free walk allowed.
TEST(NgSetGrowth, ForbidsEveryRepeatOnRandomSequences) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int n = draw(3, 9);
        std::vector<model::VertexId> sequence;
        // Paths never stay on a vertex: no entry repeats the one before it.
        const auto length = static_cast<std::size_t>(draw(2, 14));
        while (sequence.size() < length) {
            const auto v = static_cast<model::VertexId>(draw(0, n - 1));
            if (sequence.empty() || sequence.back() != v) sequence.push_back(v);
        }
        std::unordered_set<model::VertexId> cycleVertices;
        if (draw(0, 2) == 0) cycleVertices.insert(static_cast<model::VertexId>(draw(0, n - 1)));
        Lists lists(static_cast<std::size_t>(n));
        const NgSetLimits limits{static_cast<std::uint32_t>(draw(0, 6)), 100, 32};
        NgCycleSet changed;
        growNgSetsFromSequence(cycleVertices, lists, sequence, limits, changed);

        bool repeats = false;
        for (std::size_t p = 0; p < sequence.size() && !repeats; ++p) {
            repeats = cycleVertices.count(sequence[p]) == 0 &&
                      std::find(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(p), sequence[p]) !=
                          sequence.begin() + static_cast<std::ptrdiff_t>(p);
        }
        EXPECT_EQ(ngForbids(lists, sequence), repeats);
        EXPECT_EQ(!changed.empty(), repeats);
        // Every forbidden cycle is found again in the sequence, searched without limit.
        EXPECT_EQ(containsNgCycle(cycleVertices, sequence, changed, limits.maxSmallCycleSize), repeats);
        for (const auto& list : lists) {
            EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
            EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
        }
    }
}

// The master's test of a path against the grown lists is the labels' rule: on random lists and
// walks it agrees with the ng-route memory's definition.
TEST(NgSetWalk, ForbiddenExactlyWhenTheMemoryHoldsAnEnteredVertex) {
    for (std::uint64_t seed = 1; seed <= 500; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int n = draw(2, 7);
        Lists lists(static_cast<std::size_t>(n));
        for (auto& list : lists) {
            for (int w = 0; w < n; ++w) {
                if (draw(0, 99) < 50) list.push_back(static_cast<model::VertexId>(w));
            }
        }
        std::vector<model::VertexId> walk;
        const auto length = static_cast<std::size_t>(draw(1, 9));
        while (walk.size() < length) {
            const auto v = static_cast<model::VertexId>(draw(0, n - 1));
            if (walk.empty() || walk.back() != v) walk.push_back(v);
        }
        EXPECT_EQ(ngForbidsWalk(lists, walk), ngForbids(lists, walk));
    }
    // Staying on a vertex is never allowed; a vertex past the lists remembers nothing.
    EXPECT_TRUE(ngForbidsWalk(Lists(3), {1, 1}));
    EXPECT_FALSE(ngForbidsWalk(Lists(3), {1, 7, 1}));
}

TEST(NgSetGrowth, ListsNeverShrinkNorPassTheLimit) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int n = draw(4, 12);
        const auto limit = static_cast<std::uint32_t>(draw(1, 5));
        Lists lists(static_cast<std::size_t>(n));
        for (int round = 0; round < 6; ++round) {
            std::vector<model::VertexId> sequence;
            for (int i = draw(2, 16); i > 0; --i) sequence.push_back(static_cast<model::VertexId>(draw(0, n - 1)));
            const Lists before = lists;
            NgCycleSet changed;
            growNgSetsFromSequence({}, lists, sequence, NgSetLimits{3, 100, limit}, changed);
            for (int v = 0; v < n; ++v) {
                const auto& list = lists[static_cast<std::size_t>(v)];
                EXPECT_GE(list.size(), before[static_cast<std::size_t>(v)].size());
                EXPECT_LE(list.size(), std::max<std::size_t>(limit, before[static_cast<std::size_t>(v)].size()));
                if (before[static_cast<std::size_t>(v)].size() >= limit) {
                    EXPECT_EQ(list, before[static_cast<std::size_t>(v)]);
                }
            }
            EXPECT_EQ(lists != before, !changed.empty());
        }
    }
}

}  // namespace
}  // namespace tarvek
