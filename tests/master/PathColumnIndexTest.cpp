/*
 * Checks that a search for a path column returns its position in the pool, or nullopt when no
 * column matches. The index is never told of additions: each search receives the pool, and one
 * index serves a whole test.
 */
#include "master/PathColumnIndex.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvek {
namespace {

Column path(model::GraphModelId gm, std::uint64_t target, std::vector<std::uint32_t> edges,
            std::vector<double> weights = {}) {
    return Column(Column::Type::Path, 1.0, 0.0, 1.0, gm, target, edges, weights, false);
}

TEST(PathColumnIndex, FindsTheEqualPathOnly) {
    std::vector<Column> pool;
    // Takes position 0, so the paths below start at 1 and positions count every column, not just
    // paths.
    pool.emplace_back(Column::Type::Variable, 0.0, 0.0, 1.0, false);
    pool.push_back(path(0, 0, {1, 2, 3}));
    pool.push_back(path(0, 1, {1, 2, 3}));
    pool.push_back(path(1, 0, {1, 2, 3}));
    // Differs from position 1 only in its weights, so neither search may return the other's
    // position.
    pool.push_back(path(0, 0, {1, 2, 3}, {1.0, 2.0, 1.0}));
    PathColumnIndex index;
    EXPECT_EQ(index.find(pool, 0, 0, {1, 2, 3}, {}), 1u);
    EXPECT_EQ(index.find(pool, 0, 1, {1, 2, 3}, {}), 2u);
    EXPECT_EQ(index.find(pool, 1, 0, {1, 2, 3}, {}), 3u);
    EXPECT_EQ(index.find(pool, 0, 0, {1, 2, 3}, {1.0, 2.0, 1.0}), 4u);
    // Same edges in another order: edge order is part of equality.
    EXPECT_EQ(index.find(pool, 0, 0, {1, 3, 2}, {}), std::nullopt);
    EXPECT_EQ(index.find(pool, 0, 0, {1, 2}, {}), std::nullopt);
    EXPECT_EQ(index.find(pool, 0, 0, {}, {}), std::nullopt);
}

// The pool grows between searches (other masters append to it): new entries are found too.
TEST(PathColumnIndex, CatchesUpWithTheGrowingPool) {
    std::vector<Column> pool;
    PathColumnIndex index;
    EXPECT_EQ(index.find(pool, 0, 0, {4}, {}), std::nullopt);
    for (std::uint32_t k = 0; k < 200; ++k) {
        pool.push_back(path(k % 3, 0, {k, k + 1}));
        EXPECT_EQ(index.find(pool, k % 3, 0, {k, k + 1}, {}), k);
    }
    // Repeats the searches once the pool is complete: k = 5 must still give position 5, for model
    // 2 and edges {5, 6}.
    for (std::uint32_t k = 0; k < 200; ++k)
        EXPECT_EQ(index.find(pool, k % 3, 0, {k, k + 1}, {}), k);
}

}  // namespace
}  // namespace tarvek
