#pragma once

// The slot columns of one cost-ordered run of the bucketed label store, all in one allocation.
//
// Column k holds slot k of every label of the run, in the run's order, in 32-byte aligned blocks
// of eight (the layout the dominance and join walks load eight labels at a time from, as in
// SimdVector). A run of a model with ten resources kept ten such columns, each its own aligned
// allocation made with the run's first label: on a graph where most stores take a label or two,
// those allocations and their frees were a large part of a solve. Here the columns share one
// block of `capacity` blocks per column (column k from block k * capacity on), so a run allocates
// once for its first eight labels and again only when it doubles.
//
// Lanes past the last value of a column are zero up to its last block, as in SimdVector.

#include "labeling/labels/DominanceType.hpp"
#include "runtime/Assert.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace tarvek {

class ColumnSet {
public:
    static constexpr std::size_t kLanes = IntBlock::kLanes;

    // One column, read-only, valid until the set changes.
    class Column {
    public:
        Column(const IntBlock* blocks, std::uint64_t size) noexcept
            : blocks_(blocks), size_(size) {}
        std::uint64_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        std::size_t blockCount() const noexcept {
            return static_cast<std::size_t>((size_ + kLanes - 1) / kLanes);
        }
        const IntBlock& block(std::size_t index) const noexcept {
            TARVEK_ASSERT(index < blockCount());
            return blocks_[index];
        }
        int operator[](std::uint64_t position) const noexcept {
            TARVEK_ASSERT(position < size_);
            return blocks_[position / kLanes].lanes[position % kLanes];
        }
        // The values as one contiguous run of ints (blocks hold no padding).
        const int* data() const noexcept { return reinterpret_cast<const int*>(blocks_); }

    private:
        const IntBlock* blocks_;
        std::uint64_t size_;
    };

    explicit ColumnSet(std::size_t columns = 0) noexcept : columns_(columns) {}
    ColumnSet(const ColumnSet& other) : columns_(other.columns_) {
        reserveBlocks(other.usedBlocks());
        for (std::size_t k = 0; k < columns_; ++k) {
            std::copy_n(other.blocksOf(k), other.usedBlocks(), blocksOf(k));
        }
        size_ = other.size_;
    }
    ColumnSet(ColumnSet&& other) noexcept
        : columns_(other.columns_),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          blocks_(std::exchange(other.blocks_, nullptr)) {}
    ColumnSet& operator=(ColumnSet other) noexcept {
        std::swap(columns_, other.columns_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(blocks_, other.blocks_);
        return *this;
    }
    ~ColumnSet() { release(blocks_); }

    // The number of columns (the store's slots), fixed at construction.
    std::size_t count() const noexcept { return columns_; }
    // The number of values in every column.
    std::uint64_t size() const noexcept { return size_; }

    Column operator[](std::size_t column) const noexcept {
        TARVEK_ASSERT(column < columns_);
        return {blocksOf(column), size_};
    }
    // Column k's values, writable (the merge of two runs moves them in place).
    int* values(std::size_t column) noexcept {
        TARVEK_ASSERT(column < columns_);
        return reinterpret_cast<int*>(blocksOf(column));
    }

    // Puts values[k] at `position` (at most size()) of column k; the values from there on move
    // one place up.
    void insert(std::uint64_t position, const int* values) {
        TARVEK_ASSERT(position <= size_);
        openSlot();
        const std::size_t moved = static_cast<std::size_t>(size_ - position);
        for (std::size_t k = 0; k < columns_; ++k) {
            int* column = reinterpret_cast<int*>(blocksOf(k));
            if (moved != 0) {
                std::memmove(column + position + 1, column + position, moved * sizeof(int));
            }
            column[position] = values[k];
        }
        ++size_;
    }
    // Puts values[k] after the last value of column k.
    void pushBack(const int* values) {
        openSlot();
        for (std::size_t k = 0; k < columns_; ++k) {
            reinterpret_cast<int*>(blocksOf(k))[size_] = values[k];
        }
        ++size_;
    }
    // Appends `count` zeros to every column.
    void growBy(std::uint64_t count) {
        const std::uint64_t size = size_ + count;
        const std::size_t used = usedBlocks();
        const auto blocks = static_cast<std::size_t>((size + kLanes - 1) / kLanes);
        reserveBlocks(blocks);
        for (std::size_t k = 0; k < columns_; ++k) {
            std::fill(blocksOf(k) + used, blocksOf(k) + blocks, IntBlock{});
        }
        size_ = size;
    }
    // No values; the allocation stays for the next fill.
    void clear() noexcept {
        // The blocks used are zeroed as they are entered again (openSlot, growBy).
        size_ = 0;
    }

private:
    std::size_t usedBlocks() const noexcept {
        return static_cast<std::size_t>((size_ + kLanes - 1) / kLanes);
    }
    IntBlock* blocksOf(std::size_t column) const noexcept { return blocks_ + column * capacity_; }
    // Room for one more value; a block entered is zeroed in every column.
    void openSlot() {
        if (size_ % kLanes != 0) {
            return;
        }
        const std::size_t used = usedBlocks();
        reserveBlocks(used + 1);
        for (std::size_t k = 0; k < columns_; ++k) {
            blocksOf(k)[used] = IntBlock{};
        }
    }
    // Capacity for `blocks` blocks per column; the used blocks keep their values.
    void reserveBlocks(std::size_t blocks) {
        if (blocks <= capacity_ || columns_ == 0) {
            return;
        }
        const std::size_t capacity = std::max(blocks, 2 * capacity_);
        IntBlock* grown = allocate(capacity * columns_);
        const std::size_t used = usedBlocks();
        for (std::size_t k = 0; k < columns_; ++k) {
            std::copy_n(blocksOf(k), used, grown + k * capacity);
        }
        release(blocks_);
        blocks_ = grown;
        capacity_ = capacity;
    }
    static IntBlock* allocate(std::size_t blocks) {
        return static_cast<IntBlock*>(
            ::operator new(blocks * sizeof(IntBlock), std::align_val_t{alignof(IntBlock)}));
    }
    static void release(IntBlock* blocks) noexcept {
        if (blocks != nullptr) {
            ::operator delete(blocks, std::align_val_t{alignof(IntBlock)});
        }
    }

    std::size_t columns_ = 0;
    std::uint64_t size_ = 0;
    // Blocks per column allocated.
    std::size_t capacity_ = 0;
    IntBlock* blocks_ = nullptr;
};

}  // namespace tarvek
