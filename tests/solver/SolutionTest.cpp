#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "solver/Solution.hpp"

namespace tarvek {
namespace {

Solution::Path path(double value, double cost, model::GraphModelId gm,
                    std::vector<std::uint32_t> edges) {
    return Solution::Path{value, gm, 0, cost, std::move(edges), {}};
}

struct OrderCase {
    const char* name;
    Solution a;
    Solution b;
    std::partial_ordering expected;
};

class SolutionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SolutionOrder, ComparesFieldByFieldWithinTolerance) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(c.a <=> c.b, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolutionOrder,
    ::testing::Values(
        // Objectives 5e-7 apart with equal paths are the same solution.
        OrderCase{"ObjectivesWithinTolerance", Solution(10.0, {path(1, 3, 0, {1})}, {}),
                  Solution(10.0000005, {path(1, 3, 0, {1})}, {}),
                  std::partial_ordering::equivalent},
        OrderCase{"ObjectivesApart", Solution(10.0, {}, {}), Solution(10.000002, {}, {}),
                  std::partial_ordering::less},
        // Same objective: the first path's value decides (0.5 before 1.0).
        OrderCase{"PathValue", Solution(4.0, {path(0.5, 4, 0, {1})}, {}),
                  Solution(4.0, {path(1.0, 4, 0, {1})}, {}), std::partial_ordering::less},
        // Fewer paths with an equal prefix come first.
        OrderCase{"PrefixIsLess", Solution(4.0, {path(1, 4, 0, {1})}, {}),
                  Solution(4.0, {path(1, 4, 0, {1}), path(1, 0, 0, {2})}, {}),
                  std::partial_ordering::less},
        // Cost decides before the graph model: 2.5 on graph model 9 before 3.0 on graph model 1.
        OrderCase{"CostBeforeGraphModel", Solution(4.0, {path(1, 2.5, 9, {1})}, {}),
                  Solution(4.0, {path(1, 3.0, 1, {1})}, {}), std::partial_ordering::less},
        OrderCase{"EdgesLexicographic", Solution(4.0, {path(1, 4, 0, {1, 2})}, {}),
                  Solution(4.0, {path(1, 4, 0, {1, 3})}, {}), std::partial_ordering::less},
        OrderCase{"VariablesLast", Solution(4.0, {}, {{1.0, 2}}), Solution(4.0, {}, {{1.0, 3}}),
                  std::partial_ordering::less},
        OrderCase{"NaNObjectiveUnordered", Solution(std::nan(""), {}, {}), Solution(1.0, {}, {}),
                  std::partial_ordering::unordered}),
    [](const auto& info) { return std::string(info.param.name); });

// The tolerant order is not transitive (0, 6e-7, 1.2e-6): sort() uses an exact strict weak order,
// so random near-ties come out sorted by exact objective, each distinct solution stored once.
TEST(SolutionContainer, SortsNearTiesByAStrictWeakOrder) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SolutionContainer store;
        for (int k = 0; k < 60; ++k) {
            const double objective = 1e-6 * std::uniform_int_distribution<int>(0, 40)(rng) * 0.6;
            store.emplace(Solution(
                objective, {path(1, objective, 0, {static_cast<std::uint32_t>(k % 7)})}, {}));
        }
        store.sort();
        for (std::uint64_t i = 1; i < store.size(); ++i)
            EXPECT_LE(store[i - 1].objective, store[i].objective);
        // No two stored solutions are equivalent.
        for (std::uint64_t i = 0; i < store.size(); ++i)
            for (std::uint64_t j = i + 1; j < store.size(); ++j)
                EXPECT_FALSE((store[i] <=> store[j]) == 0);
    }
}

// Equal objectives are ordered by their paths' edge lists (lists sharing a prefix, the shorter
// first): sort() gives that order from an input already in it, reversed, or out of it by one
// swap near the end.
TEST(SolutionContainer, SortsTiesByEdgesFromAnyInputOrder) {
    std::vector<std::pair<double, std::vector<std::uint32_t>>> keys;
    for (double objective : {1.0, 2.0})
        for (const auto& edges : std::vector<std::vector<std::uint32_t>>{
                 {0}, {0, 1}, {0, 1, 2}, {0, 2}, {1}, {1, 0}, {2, 0, 0}})
            keys.emplace_back(objective, edges);
    std::sort(keys.begin(), keys.end());
    auto reversed = keys;
    std::reverse(reversed.begin(), reversed.end());
    auto lastSwapped = keys;
    std::swap(lastSwapped[lastSwapped.size() - 2], lastSwapped[lastSwapped.size() - 3]);
    for (const auto& input : {keys, reversed, lastSwapped}) {
        SolutionContainer store;
        for (const auto& [objective, edges] : input)
            store.emplace(Solution(objective, {path(1, objective, 0, edges)}, {}));
        store.sort();
        ASSERT_EQ(store.size(), keys.size());
        for (std::uint64_t i = 0; i < store.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(store[i].objective, keys[i].first);
            EXPECT_EQ(store[i].paths.front().edges, keys[i].second);
        }
    }
}

TEST(SolutionContainer, EmplaceReturnsTheStoredEquivalentAndKeepsTheOrderFlag) {
    SolutionContainer store;
    const Solution& first = store.emplace(Solution(10.0, {path(1, 10, 0, {1})}, {}));
    const Solution& again = store.emplace(Solution(10.0000005, {path(1.0000004, 10, 0, {1})}, {}));
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(store.size(), 1u);
    store.emplace(Solution(9.0, {}, {}));
    store.sort();
    EXPECT_EQ(store[0].objective, 9.0);
    store.emplace(Solution(8.0, {}, {}));
    store.sort();
    EXPECT_EQ(store[0].objective, 8.0);
}

// A batch is checked against what was stored before it, not within itself: a member equivalent
// to an earlier solution is skipped, the others are all stored, and sort() orders them.
TEST(SolutionContainer, EmplaceDistinctSkipsOnlyWhatWasStoredBefore) {
    SolutionContainer store;
    store.emplaceDistinct({});
    EXPECT_EQ(store.size(), 0u);
    store.emplace(Solution(5.0, {path(1, 5, 0, {2})}, {}));
    std::vector<Solution> batch;
    batch.emplace_back(7.0, std::vector{path(1, 7, 0, {3})}, std::vector<Solution::Variable>{});
    // Equivalent to the stored solution (objective 4e-7 apart, same path).
    batch.emplace_back(5.0000004, std::vector{path(1, 5, 0, {2})}, std::vector<Solution::Variable>{});
    batch.emplace_back(5.0, std::vector{path(1, 5, 0, {2, 4})}, std::vector<Solution::Variable>{});
    batch.emplace_back(1.0, std::vector{path(1, 1, 1, {2})}, std::vector<Solution::Variable>{});
    store.emplaceDistinct(std::move(batch));
    ASSERT_EQ(store.size(), 4u);
    store.sort();
    const std::vector<double> objectives{store[0].objective, store[1].objective,
                                         store[2].objective, store[3].objective};
    EXPECT_EQ(objectives, (std::vector<double>{1.0, 5.0, 5.0, 7.0}));
    EXPECT_EQ(store[1].paths[0].edges, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(store[2].paths[0].edges, (std::vector<std::uint32_t>{2, 4}));
}

// Path columns count from 1e-4, master variables from 1e-6 away from 0 on either side (a negative
// value counts in the objective); an empty vector stores a solution with no paths and no
// variables.
TEST(SolutionContainer, AddFromLpKeepsColumnsAboveTheirThresholds) {
    DataMapper mapper;
    auto& pool = mapper.getColumnPool();
    pool.emplace_back(Column::Type::Variable, 1.0, 0.0, 10.0, true);  // pool 0: variable 7
    pool.emplace_back(Column::Type::Variable, 1.0, 0.0, 10.0, true);  // pool 1: variable 8
    pool.emplace_back(Column::Type::Path, 2.5, 0.0, 1.0, model::GraphModelId{3}, std::uint64_t{1},
                      std::vector<std::uint32_t>{4, 5}, std::vector<double>{}, true);
    pool.emplace_back(Column::Type::Path, 1.5, 0.0, 1.0, model::GraphModelId{3}, std::uint64_t{0},
                      std::vector<std::uint32_t>{6}, std::vector<double>{}, true);
    pool.emplace_back(Column::Type::Variable, 1.0, -5.0, 0.0, true);  // pool 4: variable 9
    pool.emplace_back(Column::Type::Variable, 1.0, -5.0, 0.0, true);  // pool 5: variable 10
    mapper.addVarIdColIndex(7, 0);
    mapper.addVarIdColIndex(8, 1);
    mapper.addVarIdColIndex(9, 4);
    mapper.addVarIdColIndex(10, 5);
    for (int i = 0; i < 6; ++i) mapper.addLpColColIndices(i, static_cast<std::uint32_t>(i));

    SolutionContainer store;
    const Solution& s = store.addSolutionFromLp(12.0, {1e-6, 5e-7, 1.0, 5e-5, -2.0, -5e-7}, mapper);
    ASSERT_EQ(s.variables.size(), 2u);
    EXPECT_EQ(s.variables[0].variableId, 7u);
    EXPECT_EQ(s.variables[1].variableId, 9u);
    EXPECT_EQ(s.variables[1].value, -2.0);
    ASSERT_EQ(s.paths.size(), 1u);
    EXPECT_EQ(s.paths[0].graphModelId, 3u);
    EXPECT_EQ(s.paths[0].target, 1u);
    EXPECT_EQ(s.paths[0].cost, 2.5);
    EXPECT_EQ(s.paths[0].edges, (std::vector<std::uint32_t>{4, 5}));

    const Solution& empty = store.addSolutionFromLp(3.0, {}, mapper);
    EXPECT_TRUE(empty.paths.empty());
    EXPECT_TRUE(empty.variables.empty());
    EXPECT_EQ(store.size(), 2u);
}

}  // namespace
}  // namespace tarvek
