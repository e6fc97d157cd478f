#pragma once

// The bucketed label store of the dependency-scheduled engine: the labels of one vertex in one
// direction, held twice over.
//
//  - The labels themselves, in buckets of the first resource (slot 0): bucket b holds the values
//    [lower bound + b x width, lower bound + (b + 1) x width) in a forward store; a backward store
//    numbers its buckets the other way round, so that bucket 0 holds the highest values. One
//    bucket is one task slot of the engine.
//  - A cost-ordered index over all labels (ties in order of arrival), with every slot copied
//    column-wise into 32-byte aligned blocks of eight, so that hard dominance tests eight stored
//    labels per slot with one AVX2 compare and stops at the first dearer label.
//
// Labels are never changed, moved or removed before clear(): a label's bucket, position and
// address stay valid until then, so a label may refer to its parent by address.
//
// Locking: the store locks nothing; one thread at a time uses it (admissions change the index and
// the columns of the whole store).

#include "labeling/labels/Container2d.hpp"
#include "graph/Direction.hpp"
#include "labeling/labels/DominanceTable.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/labels/SimdVector.hpp"
#include "labeling/labels/SoftDominanceRules.hpp"
#include "runtime/Assert.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvek {

template <ResourceConfiguration Config>
class LabelStorage {
public:
    using LabelType = typename Config::LabelType;
    using DominanceTypes = typename Config::DominanceTypes;
    using Rules = SoftDominanceRules<Config>;
    using Iterator = typename Container2d<LabelType>::Iterator;
    // (bucket, position in the bucket) of one label.
    using IndexEntry = std::pair<std::uint32_t, std::uint32_t>;

    // Most memory the empty buckets of one store may take (4 GiB): a window that is
    // fine-grained beyond this is refused rather than allowed to exhaust memory.
    static constexpr std::uint64_t kMaxBucketBytes = std::uint64_t{4} << 30;
    static constexpr std::size_t kBytesPerBucket = Container2d<LabelType>::kBytesPerBucket;

    // The store of a vertex that is not in the graph: no buckets, no slots; never filled.
    LabelStorage();
    // Buckets for the window [lowerBound, upperBound] in steps of bucketWidth (0: one bucket).
    // Bucket count (upperBound - lowerBound) / bucketWidth + 1, truncated, in 64 bits; 0 when
    // that is 0. Throws std::domain_error "LabelStorage: bucket width is negative",
    // "LabelStorage: bucket count is negative" or, beyond kMaxBucketBytes,
    // "LabelStorage: <count> buckets would take <x.y> GB" (GB = 10^9 bytes).
    // `rules` must outlive the store.
    LabelStorage(int lowerBound, int upperBound, int bucketWidth, Direction direction,
                 DominanceTypes dominanceTypes, const Rules& rules);

    // Hard dominance compares the first min(limit, slot count) slots from now on.
    bool setDomLimit(std::uint64_t limit) noexcept { return table_.setDomLimit(limit); }
    // Soft dominance from now on; never switched off again.
    void enableSoftDominance() noexcept { softDominance_ = true; }

    // Empty when a stored label of no higher cost passes every compared slot; otherwise the
    // index position at which the candidate belongs (after every stored label of its cost).
    std::optional<std::size_t> dominateHard(const LabelType& candidate) const noexcept;
    // One-label soft test (configurations without simple-path memory): false unless soft
    // dominance is on; otherwise whether a stored label of no higher cost soft-dominates.
    bool dominateSoft(const LabelType& candidate) const noexcept
        requires(!Config::kSimplePaths);
    // Two-label soft test (_S configurations): does `stored` soft-dominate `candidate`?
    bool dominateSoft(const LabelType& candidate, const LabelType& stored) const noexcept
        requires(Config::kSimplePaths);

    // Cost of the label at an index position; empty past the end.
    std::optional<std::int64_t> getLabelCost(std::size_t position) const noexcept;
    // The first label of the bucket of `firstResource`, or of the next non-empty bucket; the end
    // when the value is below the lower bound or its bucket lies past the last.
    Iterator cbegin(int firstResource) const noexcept;
    Iterator cend() const noexcept { return labels_.end(); }

    // Admission: hard dominance, then (when on) soft dominance, then placement. Returns whether
    // the candidate was stored.
    bool insert(LabelType&& candidate);
    // Placement at an index position that dominateHard returned for this label (no admission in
    // between). Throws std::domain_error "LabelStorage: the store has no buckets" on a store
    // without buckets.
    Iterator insert(std::size_t position, LabelType&& label);
    // Forgets every label; buckets, dominance limit, soft flag and capacity stay.
    void clear() noexcept;

    // The bucket a first-resource value goes to. Values outside the window are clamped to its
    // first or last bucket (in forward order), so a stray label still lands in a real bucket.
    // The store must have buckets.
    std::uint32_t bucketOf(int firstResource) const noexcept;

    std::uint32_t bucketCount() const noexcept { return labels_.bucketCount(); }
    std::size_t size() const noexcept { return costIndex_.size(); }
    bool empty() const noexcept { return costIndex_.empty(); }
    // The label at an index position (cost order).
    const LabelType& labelAt(std::size_t position) const noexcept {
        TARVEK_ASSERT(position < costIndex_.size());
        return labels_.at(costIndex_[position].first, costIndex_[position].second);
    }
    const IndexEntry& indexEntry(std::size_t position) const noexcept {
        TARVEK_ASSERT(position < costIndex_.size());
        return costIndex_[position];
    }
    const Container2d<LabelType>& labels() const noexcept { return labels_; }
    const SimdVector<int>& column(std::size_t slot) const noexcept {
        TARVEK_ASSERT(slot < columns_.size());
        return columns_[slot];
    }
    std::size_t slotCount() const noexcept { return columns_.size(); }
    std::size_t comparedSlots() const noexcept { return table_.comparedSlots(); }
    Direction direction() const noexcept { return direction_; }
    bool softDominance() const noexcept { return softDominance_; }
    int lowerBound() const noexcept { return lowerBound_; }
    int bucketWidth() const noexcept { return bucketWidth_; }

private:
    std::int64_t costAt(std::size_t position) const noexcept {
        return labelAt(position).cost;
    }
    // Bucket in forward order, unclamped (64-bit, may lie outside 0 .. count - 1).
    std::int64_t forwardBucket(int firstResource) const noexcept;
    bool softDominates(const LabelType& candidate, const LabelType& stored) const noexcept;
    bool softWalkRejects(const LabelType& candidate) const noexcept;

    int lowerBound_ = 0;
    int bucketWidth_ = 0;
    DominanceTable<Config> table_;
    const Rules* rules_;
    Container2d<LabelType> labels_;
    std::vector<IndexEntry> costIndex_;
    std::vector<SimdVector<int>> columns_;
    Direction direction_ = Direction::Forward;
    bool softDominance_ = false;
};

extern template class LabelStorage<VE>;
extern template class LabelStorage<VE_S>;
extern template class LabelStorage<VE_GV>;
extern template class LabelStorage<VE_GV_S>;
extern template class LabelStorage<General>;
extern template class LabelStorage<General_S>;

// Inline implementation

template <ResourceConfiguration Config>
inline std::optional<std::size_t>
LabelStorage<Config>::dominateHard(const LabelType& candidate) const noexcept {
    const std::size_t size = costIndex_.size();
    const std::int64_t cost = candidate.cost;
    if (columns_.empty()) {
        // Nothing to compare: the cheapest label decides.
        if (size == 0 || cost < costAt(0)) {
            return 0;
        }
        return std::nullopt;
    }
    constexpr std::size_t kLanes = IntBlock::kLanes;
    for (std::size_t first = 0; first < size; first += kLanes) {
        if (cost < costAt(first)) {
            return first;
        }
        const std::size_t block = first / kLanes;
        const std::uint32_t pass = table_.slotsPassEight(
            [&](std::size_t slot) -> const IntBlock& { return columns_[slot].block(block); },
            candidate);
        const std::size_t last = first + kLanes - 1;
        const bool wholeBlockNotDearer = last < size && costAt(last) <= cost;
        if (pass != 0) {
            if (wholeBlockNotDearer) {
                return std::nullopt;
            }
            // Some lanes are dearer or past the end: only the lanes before the first of those
            // count.
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::size_t position = first + lane;
                if (position >= size || cost < costAt(position)) {
                    return position;
                }
                if ((pass >> lane) & 1U) {
                    return std::nullopt;
                }
            }
        } else if (!wholeBlockNotDearer) {
            // Lane 0 is not dearer, so the first dearer (or missing) label is in lanes 1 to 7.
            for (std::size_t position = first + 1;; ++position) {
                if (position >= size || cost < costAt(position)) {
                    return position;
                }
            }
        }
    }
    return size;
}

template <ResourceConfiguration Config>
inline std::optional<std::int64_t>
LabelStorage<Config>::getLabelCost(std::size_t position) const noexcept {
    if (position >= costIndex_.size()) {
        return std::nullopt;
    }
    return costAt(position);
}

template <ResourceConfiguration Config>
inline std::int64_t LabelStorage<Config>::forwardBucket(int firstResource) const noexcept {
    if (bucketWidth_ == 0) {
        return 0;
    }
    // 64 bits: the distance from the lower bound may exceed the int range.
    return (std::int64_t{firstResource} - lowerBound_) / bucketWidth_;
}

template <ResourceConfiguration Config>
inline std::uint32_t LabelStorage<Config>::bucketOf(int firstResource) const noexcept {
    const std::int64_t count = labels_.bucketCount();
    TARVEK_ASSERT(count > 0);
    std::int64_t bucket = forwardBucket(firstResource);
    bucket = bucket < 0 ? 0 : (bucket >= count ? count - 1 : bucket);
    if (direction_ == Direction::Backward) {
        bucket = count - 1 - bucket;
    }
    return static_cast<std::uint32_t>(bucket);
}

template <ResourceConfiguration Config>
inline typename LabelStorage<Config>::Iterator
LabelStorage<Config>::cbegin(int firstResource) const noexcept {
    const std::int64_t count = labels_.bucketCount();
    if (firstResource < lowerBound_) {
        return labels_.end();
    }
    std::int64_t bucket = forwardBucket(firstResource);
    if (bucket >= count) {
        return labels_.end();
    }
    if (direction_ == Direction::Backward) {
        bucket = count - 1 - bucket;
    }
    return labels_.firstFrom(static_cast<std::uint32_t>(bucket));
}

template <ResourceConfiguration Config>
inline typename LabelStorage<Config>::Iterator
LabelStorage<Config>::insert(std::size_t position, LabelType&& label) {
    if (labels_.bucketCount() == 0) {
        throw std::domain_error("LabelStorage: the store has no buckets");
    }
    TARVEK_ASSERT(position <= costIndex_.size());
    TARVEK_ASSERT(label.resources.size() == columns_.size());
    const std::uint32_t bucket =
        bucketOf(label.resources.empty() ? lowerBound_ : label.resources[0]);
    const std::uint32_t inBucket = labels_.bucketSize(bucket);
    costIndex_.insert(costIndex_.begin() + static_cast<std::ptrdiff_t>(position),
                      IndexEntry{bucket, inBucket});
    for (std::size_t slot = 0; slot < columns_.size(); ++slot) {
        columns_[slot].insert(position, label.resources[slot]);
    }
    const std::uint32_t stored = labels_.append(bucket, std::move(label));
    TARVEK_ASSERT(stored == inBucket);
    return Iterator(&labels_, bucket, stored);
}

}  // namespace tarvek
