#pragma once

#include "labeling/labels/DominanceType.hpp"
#include "runtime/Assert.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Inline implementation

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
