#include "labeling/bucket/BucketGraph.hpp"

#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using Windows = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Vertex 0: window 0..9, step 5: ceil(10 / 5) = 2 buckets, 0..4 and 5..9 (ids 0, 1).
// Vertex 1: window 3..7, step 2: ceil(5 / 2) = 3 buckets, 3..4, 5..6 and 7 (ids 2, 3, 4; the
// last one clipped by the upper bound). Vertex 2: empty window, no bucket.
// Forward order by lowest value 0, 3, 5, 5, 7 (the tie at 5: id 1 before id 3): 0 2 1 3 4.
// Backward order by highest value 9, 7, 6, 4, 4 (the tie at 4: id 2 before id 0): 1 4 3 2 0.
TEST(BucketGraph, LayoutNumberingAndOrders) {
    BucketGraph graph;
    graph.build(Windows{{0, 9}, {3, 7}, {5, 4}}, {5, 2, 1});
    EXPECT_EQ(graph.numBuckets(), 5U);
    EXPECT_EQ(graph.bucketStart(), (std::vector<std::uint64_t>{0, 2, 5, 5}));
    EXPECT_EQ(graph.forwardOrder(), (std::vector<std::uint64_t>{0, 2, 1, 3, 4}));
    EXPECT_EQ(graph.backwardOrder(), (std::vector<std::uint64_t>{1, 4, 3, 2, 0}));
    EXPECT_EQ(graph.vertex(1).upperValue(2), 7);
    EXPECT_EQ(graph.vertex(1).lowerValue(2), 7);
    for (const std::uint64_t b : {0, 1}) {
        EXPECT_EQ(graph.bucketVertex(b), 0U);
    }
    for (const std::uint64_t b : {2, 3, 4}) {
        EXPECT_EQ(graph.bucketVertex(b), 1U);
    }
    EXPECT_EQ(graph.vertex(2).count, 0U);
    EXPECT_EQ(graph.vertex(2).step, 1);
    EXPECT_EQ(graph.vertex(2).lb, 5);
    EXPECT_EQ(graph.vertex(2).ub, 4);
    for (std::uint64_t p = 0; p < 5; ++p) {
        EXPECT_EQ(graph.forwardPosition()[graph.forwardOrder()[p]], p);
        EXPECT_EQ(graph.backwardPosition()[graph.backwardOrder()[p]], p);
    }
}

// bucketOf of one vertex, with values at and beyond the window ends.
TEST(BucketGraph, BucketOfSmallWindows) {
    struct Case {
        const char* what;
        std::int32_t lb;
        std::int32_t ub;
        std::int64_t step;
        std::uint64_t count;
        std::vector<std::pair<std::int64_t, std::uint64_t>> values;  // value, bucket
    };
    const std::vector<Case> cases{
        {"3..7 step 2", 3, 7, 2, 3, {{-100, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 2}, {99, 2}}},
        {"0..9 step 3", 0, 9, 3, 4, {{2, 0}, {3, 1}, {8, 2}, {9, 3}}},
        {"empty window", 5, 4, 3, 0, {{5, 0}, {-1, 0}, {100, 0}}},
        {"single point, any step", 7, 7, 1000, 1, {{6, 0}, {7, 0}, {8, 0}}},
        {"step 0 counts as 1", 0, 3, 0, 4, {{0, 0}, {1, 1}, {3, 3}}},
        {"negative step counts as 1", -2, 1, -5, 4, {{-2, 0}, {0, 2}, {1, 3}}},
        {"step far above the width", 0, 9, 536870911, 1, {{0, 0}, {9, 0}}},
        {"whole int range, step 2^30", INT_MIN, INT_MAX, std::int64_t{1} << 30, 4,
         {{INT_MIN, 0}, {-1, 1}, {0, 2}, {INT_MAX, 3}, {std::int64_t{INT_MAX} + 5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VertexBuckets buckets = VertexBuckets::of(c.lb, c.ub, c.step);
        EXPECT_EQ(buckets.count, c.count);
        for (const auto& [value, bucket] : c.values) {
            EXPECT_EQ(buckets.bucketOf(value), bucket) << "value " << value;
        }
        if (c.count > 0) {
            // The buckets tile the window without gaps or overlaps.
            EXPECT_EQ(buckets.lowerValue(0), c.lb);
            EXPECT_EQ(buckets.upperValue(c.count - 1), c.ub);
            for (std::uint64_t k = 0; k + 1 < c.count; ++k) {
                EXPECT_EQ(buckets.upperValue(k) + 1, buckets.lowerValue(k + 1));
            }
        }
    }
}

// bucketOf divides by a multiplication: it agrees with the division (value - lb) / step, capped
// at the last bucket, for steps from 1 to beyond 2^32 (powers of two, their neighbours, primes)
// at the window ends, around every multiple of the step near them and at random values, on
// windows up to the whole int range.
TEST(BucketGraph, BucketOfAgreesWithTheDivision) {
    const std::vector<std::int64_t> steps{
        1,         2,          3,          7,          10,          11,         13,
        64,        65,         1000,       65535,      65536,       65537,      1000003,
        (std::int64_t{1} << 31) - 1,    std::int64_t{1} << 31,       (std::int64_t{1} << 31) + 1,
        (std::int64_t{1} << 32) - 1,    std::int64_t{1} << 32,       (std::int64_t{1} << 32) + 1,
        std::int64_t{1} << 40};
    const std::vector<std::pair<std::int32_t, std::int32_t>> windows{
        {0, 999}, {-5, 5}, {INT_MIN, INT_MAX}, {INT_MIN, -1}, {1, INT_MAX}, {-1000, 4000000}};
    std::mt19937_64 rng(11);
    for (const auto& [lb, ub] : windows) {
        for (const std::int64_t step : steps) {
            SCOPED_TRACE(::testing::Message() << "window " << lb << ".." << ub << " step " << step);
            const VertexBuckets buckets = VertexBuckets::of(lb, ub, step);
            const auto expected = [&](std::int64_t value) {
                if (value <= lb) {
                    return std::uint64_t{0};
                }
                const auto k = static_cast<std::uint64_t>((std::min<std::int64_t>(value, ub) - lb) / step);
                return std::min(k, buckets.count - 1);
            };
            std::vector<std::int64_t> values{lb, std::int64_t{lb} + 1, ub, std::int64_t{ub} - 1,
                                             std::int64_t{ub} + 1};
            for (std::int64_t k = 1; k <= 3; ++k) {
                for (const std::int64_t base : {std::int64_t{lb}, std::int64_t{ub} - k * step}) {
                    const std::int64_t multiple = base + k * step;
                    for (const std::int64_t near : {multiple - 1, multiple, multiple + 1}) {
                        if (near > lb && near < ub) {
                            values.push_back(near);
                        }
                    }
                }
            }
            std::uniform_int_distribution<std::int64_t> draw(lb, ub);
            for (int i = 0; i < 200; ++i) {
                values.push_back(draw(rng));
            }
            for (const std::int64_t value : values) {
                EXPECT_EQ(buckets.bucketOf(value), expected(value)) << "value " << value;
            }
        }
    }
}

TEST(BucketGraph, EmptyGraphHasNoBuckets) {
    BucketGraph graph;
    graph.build({}, {});
    EXPECT_EQ(graph.numBuckets(), 0U);
    EXPECT_EQ(graph.bucketStart(), std::vector<std::uint64_t>{0});
    EXPECT_TRUE(graph.forwardOrder().empty());
    EXPECT_TRUE(graph.backwardOrder().empty());
}

// The whole int range with step 1 would be 2^32 buckets at 98 bytes each (two queues of 24
// bytes, four 8-byte order entries and positions, two 8-byte bounds, two marks), 420.9 GB: the
// steps widen by one common factor until the layout fits 4096 buckets per vertex (one more per
// vertex at most), every value still maps into its vertex's buckets and a narrow window keeps
// its own buckets. Mismatched sizes are refused and the object keeps its last layout.
TEST(BucketGraph, WindowsFarWiderThanTheStepsWidenTheSteps) {
    static_assert(BucketGraph::kBytesPerBucket == 98);
    static_assert(BucketGraph::coarseLimit(2) == 8192 && BucketGraph::coarseLimit(0) == 4096);
    static_assert(BucketGraph::coarseLimit(256) == BucketGraph::kCoarseBuckets &&
                  BucketGraph::coarseLimit(100000) == BucketGraph::kCoarseBuckets);
    BucketGraph graph;
    graph.build(Windows{{0, 9}}, {5});
    graph.build(Windows{{INT_MIN, INT_MAX}, {0, 9}}, {1, 1});
    EXPECT_LE(graph.numBuckets(), BucketGraph::coarseLimit(2) + 2);
    const VertexBuckets& wide = graph.vertex(0);
    EXPECT_EQ(wide.step, 524289);  // ceil((2^32 + 10) / 8192) = 2^19 + 1
    EXPECT_EQ(wide.upperValue(wide.count - 1), INT_MAX);
    EXPECT_EQ(wide.bucketOf(INT_MIN), 0U);
    EXPECT_EQ(wide.bucketOf(INT_MAX), wide.count - 1);
    EXPECT_EQ(graph.vertex(1).count, 1U);
    test::expectThrow<std::invalid_argument>([&] { graph.build(Windows{{0, 1}}, {}); },
                                             "BucketGraph: one step per vertex");
    EXPECT_EQ(graph.vertex(0).step, 524289);
}

}  // namespace
}  // namespace tarvek
