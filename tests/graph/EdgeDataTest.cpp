#include "graph/EdgeData.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace tarvek::instance {
namespace {

// A General edge's resources against a plain vector under random operations: sizes across the
// inline capacity in both directions, copies and moves between inline and heap records (both
// ways, and onto themselves), growth by push_back and resize. The values always match the
// vector's, a moved-from record is empty and usable, and a record built from at most kInline
// values holds them inline.
TEST(EdgeResources, FollowsAVectorAcrossTheInlineCapacity) {
    constexpr std::size_t kInline = EdgeResources::kInline;
    std::mt19937 rng(7);
    const auto values = [&](std::size_t count) {
        std::vector<std::int32_t> v(count);
        for (auto& x : v) x = static_cast<std::int32_t>(rng() % 2001) - 1000;
        return v;
    };
    const auto expectSame = [](const EdgeResources& r, const std::vector<std::int32_t>& v) {
        ASSERT_EQ(r.size(), v.size());
        EXPECT_TRUE(r == v);
        for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(r[k], v[k]);
        EXPECT_EQ(r.end() - r.begin(), static_cast<std::ptrdiff_t>(v.size()));
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::size_t n = rng() % (2 * kInline + 3);
        const std::vector<std::int32_t> a = values(n);
        EdgeResources r(a);
        expectSame(r, a);
        EXPECT_EQ(r.isInline(), n <= kInline);

        // Copies keep the source.
        const EdgeResources copy(r);
        expectSame(copy, a);
        EdgeResources assigned(values(rng() % (2 * kInline)));
        assigned = r;
        expectSame(assigned, a);
        expectSame(r, a);

        // Moves empty the source, which stays usable.
        EdgeResources moved(std::move(assigned));
        expectSame(moved, a);
        EXPECT_TRUE(assigned.empty());
        assigned.push_back(5);
        expectSame(assigned, {5});
        EdgeResources target(values(rng() % (2 * kInline)));
        target = std::move(moved);
        expectSame(target, a);
        EXPECT_TRUE(moved.empty());
        EdgeResources& self = target;
        target = self;
        expectSame(target, a);
        target = std::move(self);
        expectSame(target, a);

        // Growth past the inline capacity keeps the values.
        std::vector<std::int32_t> grown = a;
        const std::size_t extra = rng() % (kInline + 2);
        for (std::size_t k = 0; k < extra; ++k) {
            const auto x = static_cast<std::int32_t>(rng() % 100);
            target.push_back(x);
            grown.push_back(x);
        }
        expectSame(target, grown);
        const std::size_t size = rng() % (2 * kInline + 3);
        target.resize(size);
        grown.resize(size);
        expectSame(target, grown);
        target.assign(3, 9);
        expectSame(target, {9, 9, 9});
    }
    EXPECT_TRUE(EdgeResources({1, 2}) == EdgeResources({1, 2}));
    EXPECT_FALSE(EdgeResources({1, 2}) == EdgeResources({1, 2, 3}));
    EXPECT_FALSE(EdgeResources({1, 2}) == EdgeResources({1, 3}));
}

}  // namespace
}  // namespace tarvek::instance
