#include "labeling/bucket/BucketGraph.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace tarvek {

VertexBuckets VertexBuckets::of(std::int32_t lb, std::int32_t ub, std::int64_t step) noexcept {
    VertexBuckets buckets;
    buckets.lb = lb;
    buckets.ub = ub;
    if (ub < lb) {
        return buckets;
    }
    buckets.step = step < 1 ? 1 : step;
    if (buckets.step > 1) {
        // ceil(2^64 / step) = floor((2^64 - 1) / step) + 1 for every step above 1.
        const auto divisor = static_cast<std::uint64_t>(buckets.step);
        buckets.reciprocal = ~std::uint64_t{0} / divisor + 1;
    }
    // At most 2^32 values: no overflow in 64 bits.
    const std::int64_t width = std::int64_t{ub} - std::int64_t{lb} + 1;
    buckets.count = static_cast<std::uint64_t>((width + buckets.step - 1) / buckets.step);
    return buckets;
}

void BucketGraph::build(const std::vector<std::pair<std::int32_t, std::int32_t>>& windows,
                        const std::vector<std::int32_t>& steps) {
    if (windows.size() != steps.size()) {
        throw std::invalid_argument("BucketGraph: one step per vertex");
    }
    const std::size_t n = windows.size();
    std::vector<VertexBuckets> layout(n);
    std::vector<std::uint64_t> start(n + 1, 0);
    // At most 2^32 buckets per vertex and 2^32 vertices: the sum fits 64 unsigned bits.
    std::uint64_t total = 0;
    for (std::size_t v = 0; v < n; ++v) {
        layout[v] = VertexBuckets::of(windows[v].first, windows[v].second, steps[v]);
        total += layout[v].count;
    }
    // Windows far wider than the steps (a week in seconds, a capacity of 10^6) would give a
    // bucket per value while the labels fill few of them: the steps widen by a common factor
    // until the layout fits coarseLimit(n) (give or take one bucket per vertex). A bucket may
    // then feed itself; labeling walks such a bucket again, so only the order of work changes.
    const std::uint64_t limit = coarseLimit(n);
    if (total > limit) {
        const std::uint64_t factor = (total + limit - 1) / limit;
        for (std::size_t v = 0; v < n; ++v) {
            // A step of at most 2^32 times a factor of at most 2^32: no overflow in 64 bits, and
            // a step beyond the window gives one bucket.
            layout[v] = VertexBuckets::of(windows[v].first, windows[v].second,
                                          layout[v].step * static_cast<std::int64_t>(factor));
        }
    }
    total = 0;
    for (std::size_t v = 0; v < n; ++v) {
        start[v] = total;
        total += layout[v].count;
    }
    start[n] = total;
    if (total > kMaxBucketBytes / kBytesPerBucket) {
        char message[112];
        std::snprintf(message, sizeof message, "RcsppMeta: %llu buckets would take %.1f GB",
                      static_cast<unsigned long long>(total),
                      static_cast<double>(total) * static_cast<double>(kBytesPerBucket) / 1e9);
        throw std::domain_error(message);
    }

    BucketGraph built;
    built.vertexBuckets_ = std::move(layout);
    built.bucketStart_ = std::move(start);
    built.numBuckets_ = total;
    const auto size = static_cast<std::size_t>(total);
    built.forwardOrder_.resize(size);
    std::iota(built.forwardOrder_.begin(), built.forwardOrder_.end(), std::uint64_t{0});
    built.backwardOrder_ = built.forwardOrder_;
    // Lowest and highest value of every bucket, by global id.
    std::vector<std::int64_t> lower(size);
    std::vector<std::int64_t> upper(size);
    for (std::uint32_t v = 0; v < n; ++v) {
        const VertexBuckets& buckets = built.vertexBuckets_[v];
        for (std::uint64_t k = 0; k < buckets.count; ++k) {
            lower[built.bucketStart_[v] + k] = buckets.lowerValue(k);
            upper[built.bucketStart_[v] + k] = buckets.upperValue(k);
        }
    }
    std::sort(built.forwardOrder_.begin(), built.forwardOrder_.end(),
              [&](std::uint64_t a, std::uint64_t b) {
                  return lower[a] != lower[b] ? lower[a] < lower[b] : a < b;
              });
    std::sort(built.backwardOrder_.begin(), built.backwardOrder_.end(),
              [&](std::uint64_t a, std::uint64_t b) {
                  return upper[a] != upper[b] ? upper[a] > upper[b] : a > b;
              });
    built.forwardPosition_.resize(size);
    built.backwardPosition_.resize(size);
    for (std::size_t p = 0; p < size; ++p) {
        built.forwardPosition_[built.forwardOrder_[p]] = p;
        built.backwardPosition_[built.backwardOrder_[p]] = p;
    }
    *this = std::move(built);
}

std::uint32_t BucketGraph::bucketVertex(std::uint64_t b) const noexcept {
    // The last vertex whose first bucket is at most b; vertices without buckets share the next
    // vertex's entry and are passed over.
    const auto next = std::upper_bound(bucketStart_.begin(), bucketStart_.end(), b);
    return static_cast<std::uint32_t>(next - bucketStart_.begin() - 1);
}

}  // namespace tarvek
