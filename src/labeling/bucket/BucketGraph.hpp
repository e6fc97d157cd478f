#pragma once

// The bucket graph of the bucket-graph labeling engine: the first resource's window of every
// vertex cut into buckets of the vertex's step, one global numbering of all buckets (vertex by
// vertex in id order, ascending within a vertex) and two processing orders, forward by the
// bucket's lowest value ascending and backward by its highest value descending (ties: the lower
// id first forward, the higher id first backward).
//
// A vertex with an empty window (upper bound below lower bound) has no bucket and no global id;
// labeling never enters it. A value below a window falls into its first bucket, a value above it
// into its last. Window arithmetic is 64-bit, so that no window end or step overflows. A layout
// of more than coarseLimit(n) buckets (kCoarseBucketsPerVertex per vertex, at most
// kCoarseBuckets) widens every step by one common factor, so that windows far wider than the
// walks cost memory by the graph and the labels, not by the width; a layout still beyond
// kMaxBucketBytes (one bucket per vertex of a huge graph) is refused with std::domain_error.

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {

// The bucket layout of one vertex. Default: no bucket.
struct VertexBuckets {
    std::int32_t lb = 0;
    std::int32_t ub = 0;
    // Bucket width, at least 1.
    std::int64_t step = 1;
    // Number of buckets; 0 for an empty window.
    std::uint64_t count = 0;
    // ceil(2^64 / step), 0 for a step of 1: bucketOf divides by a multiplication, as labeling
    // looks a bucket up for every edge it tries.
    std::uint64_t reciprocal = 0;

    // The layout of window [lb, ub] with step `step` (a step below 1 counts as 1): ceil((ub - lb
    // + 1) / step) buckets, 0 for an empty window.
    static VertexBuckets of(std::int32_t lb, std::int32_t ub, std::int64_t step) noexcept;

    // The local bucket holding first-resource value `value` (0 without buckets). Inlined
    // always: labeling looks a bucket up for every edge it tries.
    std::uint64_t bucketOf(std::int64_t value) const noexcept;
    // Lowest and highest first-resource value of local bucket k (the last bucket is clipped by
    // the upper bound).
    std::int64_t lowerValue(std::uint64_t k) const noexcept {
        return std::int64_t{lb} + static_cast<std::int64_t>(k) * step;
    }
    std::int64_t upperValue(std::uint64_t k) const noexcept;
};

class BucketGraph {
public:
    // Memory one bucket takes in the engine: its two label queues, its place in the two orders,
    // its positions in them, its two completion bounds and its two pending marks.
    static constexpr std::uint64_t kBytesPerBucket =
        2 * sizeof(std::vector<std::uint64_t>) + 4 * sizeof(std::uint64_t) +
        2 * sizeof(std::int64_t) + 2;
    // Most memory the buckets may take (4 GiB).
    static constexpr std::uint64_t kMaxBucketBytes = std::uint64_t{4} << 30;
    // Buckets beyond which the steps widen by a common factor: kCoarseBucketsPerVertex per
    // vertex (about 400 kB), at most kCoarseBuckets in all (about 100 MB). A small graph with
    // windows open wide (2^31 values at each of 8 vertices) gets a layout of its size, not
    // 100 MB of buckets its labels never reach.
    static constexpr std::uint64_t kCoarseBuckets = std::uint64_t{1} << 20;
    static constexpr std::uint64_t kCoarseBucketsPerVertex = 4096;
    static constexpr std::uint64_t coarseLimit(std::uint64_t vertices) noexcept {
        return vertices >= kCoarseBuckets / kCoarseBucketsPerVertex
                   ? kCoarseBuckets
                   : kCoarseBucketsPerVertex * (vertices > 0 ? vertices : 1);
    }

    BucketGraph() = default;

    // Lays out the buckets of every vertex from its window (lower, upper) and step. Throws
    // std::invalid_argument "BucketGraph: one step per vertex" when the sizes differ, and
    // std::domain_error "RcsppMeta: <count> buckets would take <x.y> GB" (GB = 10^9 bytes) beyond
    // kMaxBucketBytes, leaving the object unchanged.
    void build(const std::vector<std::pair<std::int32_t, std::int32_t>>& windows,
               const std::vector<std::int32_t>& steps);

    std::uint64_t numBuckets() const noexcept { return numBuckets_; }
    std::size_t numVertices() const noexcept { return vertexBuckets_.size(); }
    const VertexBuckets& vertex(std::uint32_t v) const noexcept { return vertexBuckets_[v]; }
    // Global id of the first bucket of each vertex, and numBuckets() as the last entry.
    const std::vector<std::uint64_t>& bucketStart() const noexcept { return bucketStart_; }
    // Global id of the bucket of vertex v holding `value`; v must have buckets.
    [[gnu::always_inline]] std::uint64_t globalBucket(std::uint32_t v,
                                                      std::int64_t value) const noexcept {
        return bucketStart_[v] + vertexBuckets_[v].bucketOf(value);
    }
    // The vertex owning global bucket b (b below numBuckets()).
    std::uint32_t bucketVertex(std::uint64_t b) const noexcept;
    // Global bucket ids in processing order, and each bucket's position in it.
    const std::vector<std::uint64_t>& forwardOrder() const noexcept { return forwardOrder_; }
    const std::vector<std::uint64_t>& backwardOrder() const noexcept { return backwardOrder_; }
    const std::vector<std::uint64_t>& forwardPosition() const noexcept { return forwardPosition_; }
    const std::vector<std::uint64_t>& backwardPosition() const noexcept {
        return backwardPosition_;
    }

private:
    std::vector<VertexBuckets> vertexBuckets_;
    std::vector<std::uint64_t> bucketStart_{0};
    std::uint64_t numBuckets_ = 0;
    std::vector<std::uint64_t> forwardOrder_;
    std::vector<std::uint64_t> backwardOrder_;
    std::vector<std::uint64_t> forwardPosition_;
    std::vector<std::uint64_t> backwardPosition_;
};

// Inline implementation

[[gnu::always_inline]] inline std::uint64_t VertexBuckets::bucketOf(
    std::int64_t value) const noexcept {
    if (count == 0 || value <= lb) {
        return 0;
    }
    if (value >= ub) {
        return count - 1;
    }
    // The offset lies below 2^32 (lb < value < ub). For such an offset and a step of at least 2
    // the high word of offset x ceil(2^64 / step) is the exact quotient: up to a step of 2^32 by
    // Lemire, Kaser, Kurz 2019 ("Faster remainder by direct computation", Software: Practice and
    // Experience 49(6)); beyond it the product stays below 2^64 and gives 0, as the quotient.
    const auto offset = static_cast<std::uint64_t>(value - lb);
    const std::uint64_t k =
        reciprocal == 0
            ? offset
            : static_cast<std::uint64_t>((static_cast<unsigned __int128>(offset) * reciprocal) >> 64);
    return k < count - 1 ? k : count - 1;
}

inline std::int64_t VertexBuckets::upperValue(std::uint64_t k) const noexcept {
    const std::int64_t end = lowerValue(k) + step - 1;
    return end < ub ? end : std::int64_t{ub};
}

}  // namespace tarvek
