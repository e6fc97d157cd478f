#pragma once

#include "labeling/labels/DominanceType.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace tarvek {

// One column of a label store: slot k of every stored label, in the store's cost order, held in
// 32-byte aligned blocks of eight so that dominance reads eight stored labels' values with one
// aligned 256-bit load. The blocks cover the values rounded up to a multiple of eight; lanes past
// size() hold 0 (a new block starts as eight zeros), which readers must mask out.
//
// std::allocator honours the blocks' 32-byte alignment (aligned new), and the block vector grows
// by doubling, so an insert allocates only when a full block array is outgrown.
template <class T>
class SimdVector {
    static_assert(std::is_same_v<T, int>, "columns hold the labels' int slots");

public:
    using Block = IntBlock;
    static constexpr std::size_t kLanes = Block::kLanes;

    std::uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t blockCount() const noexcept { return blocks_.size(); }
    const Block& block(std::size_t index) const noexcept {
        TARVEK_ASSERT(index < blocks_.size());
        return blocks_[index];
    }
    T operator[](std::uint64_t position) const noexcept {
        TARVEK_ASSERT(position < size_);
        return blocks_[position / kLanes].lanes[position % kLanes];
    }

    // Puts `value` at `position` (at most size()); the values from there on move one place up,
    // across block boundaries.
    void insert(std::uint64_t position, T value);
    // Puts `value` after the last value.
    void pushBack(T value) {
        if (size_ % kLanes == 0) {
            blocks_.push_back(kEmptyBlock);
        }
        blocks_[size_ / kLanes].lanes[size_ % kLanes] = value;
        ++size_;
    }
    // Takes out the value at `position` (below size()); the values after it move one place down
    // and the freed last lane is zeroed again.
    void erase(std::uint64_t position) noexcept;
    // Keeps, in order, the values whose position p has keep(p) true; the lanes freed at the end
    // are zeroed again.
    template <class Keep>
    void retain(Keep&& keep) noexcept;
    // Appends `count` zeros and returns the column's values as one contiguous run of ints (the
    // blocks hold no padding), for callers that move many values at once.
    T* growBy(std::uint64_t count) {
        const std::uint64_t size = size_ + count;
        blocks_.resize((size + kLanes - 1) / kLanes, kEmptyBlock);
        size_ = size;
        return data();
    }
    T* data() noexcept { return reinterpret_cast<T*>(blocks_.data()); }
    const T* data() const noexcept { return reinterpret_cast<const T*>(blocks_.data()); }
    // Room for `count` values without a further allocation.
    void reserve(std::uint64_t count) { blocks_.reserve((count + kLanes - 1) / kLanes); }
    // No values and no blocks; the block array keeps its capacity.
    void clear() noexcept {
        blocks_.clear();
        size_ = 0;
    }

private:
    static constexpr Block kEmptyBlock{};

    std::vector<Block> blocks_;
    std::uint64_t size_ = 0;
};

// One bound of a join walk over a store's columns: a label passes when its value of `slot` is at
// most `max`.
struct SlotLimit {
    std::uint32_t slot;
    int max;
};

// One bound of a column walk: a value passes when it is at most `max`. `column` is the column's
// first block.
struct ColumnBound {
    const IntBlock* column;
    int max;
};

// Calls visit(position), in order, for the positions below `end` whose value in every bounded
// column is at most its bound and whose value in `maskColumn` shares no bit with `mask` (0: no
// such test, and `maskColumn` is not read), testing eight positions at a time, until visit
// returns false. Returns false when visit stopped the walk, else true. The columns must hold
// blocks up to `end`; at most kMaxColumnBounds bounds.
inline constexpr std::size_t kMaxColumnBounds = 4;
template <class Visit>
bool forEachPassingLane(std::size_t end, std::span<const ColumnBound> bounds,
                        const IntBlock* maskColumn, std::uint32_t mask, Visit&& visit);

// Inline implementation

template <class Visit>
inline bool forEachPassingLane(std::size_t end, std::span<const ColumnBound> bounds,
                               const IntBlock* maskColumn, std::uint32_t mask, Visit&& visit) {
    constexpr std::size_t kLanes = IntBlock::kLanes;
    const auto load = [](const IntBlock& block) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(block.lanes.data()));
    };
    TARVEK_ASSERT(bounds.size() <= kMaxColumnBounds);
    __m256i maxima[kMaxColumnBounds];
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        maxima[k] = _mm256_set1_epi32(bounds[k].max);
    }
    const __m256i maskLanes = _mm256_set1_epi32(static_cast<int>(mask));
    const __m256i allOnes = _mm256_set1_epi32(-1);
    for (std::size_t block = 0; block * kLanes < end; ++block) {
        __m256i refused = _mm256_setzero_si256();
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            refused = _mm256_or_si256(refused,
                                      _mm256_cmpgt_epi32(load(bounds[k].column[block]), maxima[k]));
        }
        if (mask != 0) {
            const __m256i shared = _mm256_and_si256(load(maskColumn[block]), maskLanes);
            const __m256i none = _mm256_cmpeq_epi32(shared, _mm256_setzero_si256());
            refused = _mm256_or_si256(refused, _mm256_xor_si256(none, allOnes));
        }
        const auto refusedLanes =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(refused)));
        std::uint32_t passing = ~refusedLanes & 0xffu;
        const std::size_t lanesLeft = end - block * kLanes;
        if (lanesLeft < kLanes) {
            passing &= (1u << lanesLeft) - 1;
        }
        while (passing != 0) {
            const std::size_t position =
                block * kLanes + static_cast<std::size_t>(std::countr_zero(passing));
            passing &= passing - 1;
            if (!visit(position)) {
                return false;
            }
        }
    }
    return true;
}

template <class T>
inline void SimdVector<T>::insert(std::uint64_t position, T value) {
    TARVEK_ASSERT(position <= size_);
    if (size_ % kLanes == 0) {
        blocks_.push_back(kEmptyBlock);
    }
    // Blocks are 32 bytes of eight ints without padding, so the values of the whole column are
    // one contiguous run of ints and the shift is a single memmove.
    static_assert(sizeof(Block) == kLanes * sizeof(T));
    auto* bytes = reinterpret_cast<unsigned char*>(blocks_.data());
    const std::size_t moved = static_cast<std::size_t>(size_ - position) * sizeof(T);
    if (moved != 0) {
        std::memmove(bytes + (position + 1) * sizeof(T), bytes + position * sizeof(T), moved);
    }
    blocks_[position / kLanes].lanes[position % kLanes] = value;
    ++size_;
}

template <class T>
template <class Keep>
inline void SimdVector<T>::retain(Keep&& keep) noexcept {
    std::uint64_t kept = 0;
    for (std::uint64_t position = 0; position < size_; ++position) {
        if (keep(position)) {
            blocks_[kept / kLanes].lanes[kept % kLanes] =
                blocks_[position / kLanes].lanes[position % kLanes];
            ++kept;
        }
    }
    for (std::uint64_t position = kept; position < size_; ++position) {
        blocks_[position / kLanes].lanes[position % kLanes] = 0;
    }
    blocks_.resize((kept + kLanes - 1) / kLanes);
    size_ = kept;
}

template <class T>
inline void SimdVector<T>::erase(std::uint64_t position) noexcept {
    TARVEK_ASSERT(position < size_);
    auto* bytes = reinterpret_cast<unsigned char*>(blocks_.data());
    const std::size_t moved = static_cast<std::size_t>(size_ - position - 1) * sizeof(T);
    if (moved != 0) {
        std::memmove(bytes + position * sizeof(T), bytes + (position + 1) * sizeof(T), moved);
    }
    --size_;
    blocks_[size_ / kLanes].lanes[size_ % kLanes] = 0;
    if (size_ % kLanes == 0) {
        blocks_.pop_back();
    }
}

}  // namespace tarvek
