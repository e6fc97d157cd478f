#pragma once

#include "runtime/Assert.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {

namespace detail {

// Memory that is handed out in pieces and given back all at once; nothing in it moves, so what
// lives there keeps its address. Small pieces (at most kSmallPiece bytes) share blocks of
// kBlock bytes; a larger piece gets a block of its own. A label store takes its buckets' chunk
// tables and label chunks from one: a store of a few labels then makes one allocation, and its
// teardown frees a few blocks instead of two allocations per bucket that received a label, while
// the large chunks of a full bucket stay allocations of their exact size (blocks shared by pieces
// of doubling sizes would leave about half of every block unused). The arena runs no destructor.
class BlockArena {
public:
    static constexpr std::size_t kBlock = 2048;
    static constexpr std::size_t kSmallPiece = kBlock / 2;

    BlockArena() = default;
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;
    BlockArena(BlockArena&& other) noexcept
        : blocks_(std::exchange(other.blocks_, nullptr)),
          cursor_(std::exchange(other.cursor_, nullptr)),
          end_(std::exchange(other.end_, nullptr)) {}
    BlockArena& operator=(BlockArena&& other) noexcept {
        if (this != &other) {
            release();
            blocks_ = std::exchange(other.blocks_, nullptr);
            cursor_ = std::exchange(other.cursor_, nullptr);
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    ~BlockArena() { release(); }

    // `bytes` bytes aligned to `align` (a power of two, at most that of std::max_align_t).
    void* allocate(std::size_t bytes, std::size_t align) {
        TARVEK_ASSERT(std::has_single_bit(align) && align <= alignof(std::max_align_t));
        if (bytes > kSmallPiece) {
            return newBlock(bytes);
        }
        const std::uintptr_t address = alignUp(cursor_, align);
        if (cursor_ == nullptr || address + bytes > reinterpret_cast<std::uintptr_t>(end_)) {
            cursor_ = static_cast<std::byte*>(newBlock(kBlock));
            end_ = cursor_ + kBlock;
            return allocate(bytes, align);
        }
        auto* piece = reinterpret_cast<std::byte*>(address);
        cursor_ = piece + bytes;
        return piece;
    }

private:
    // Each block starts with a link to the block made before it.
    struct alignas(std::max_align_t) Header {
        Header* previous;
    };

    static std::uintptr_t alignUp(const std::byte* at, std::size_t align) noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        return (address + align - 1) & ~(std::uintptr_t{align} - 1);
    }
    // A block of `bytes` usable bytes (aligned as std::max_align_t), linked for release.
    void* newBlock(std::size_t bytes) {
        if (bytes > std::size_t{0} - 1 - sizeof(Header)) {
            throw std::bad_array_new_length();
        }
        auto* block = static_cast<Header*>(::operator new(sizeof(Header) + bytes));
        block->previous = blocks_;
        blocks_ = block;
        return block + 1;
    }
    void release() noexcept {
        while (blocks_ != nullptr) {
            Header* previous = blocks_->previous;
            ::operator delete(blocks_);
            blocks_ = previous;
        }
        cursor_ = nullptr;
        end_ = nullptr;
    }

    Header* blocks_ = nullptr;
    // The free part of the block that small pieces are taken from.
    std::byte* cursor_ = nullptr;
    std::byte* end_ = nullptr;
};

// The labels of one bucket, in order of arrival, at addresses that never change until the
// bucket is destroyed: labels live in chunks of 8, 16, 32, ... labels that are allocated once and
// never moved, so a label's address (the parent reference of every label extended from it) stays
// valid however much its bucket grows afterwards. clear() only forgets the labels; the chunks are
// kept for the next fill. The chunk table and the chunks come from the container's arena, which
// frees them; destroy() runs the labels' destructors before that.
//
// An empty bucket costs one pointer and a size: the table of chunk pointers is made with the
// first label, so a fine-grained window whose buckets mostly stay empty costs little.
template <class T>
class StableBucket {
public:
    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    const T& operator[](std::uint32_t position) const noexcept {
        const Place place = placeOf(position);
        return chunks_[place.chunk][place.offset];
    }

    // Moves `value` in at the end; returns its position.
    std::uint32_t pushBack(T&& value, BlockArena& arena) {
        const std::uint32_t position = size_;
        TARVEK_ASSERT(position < kMaxSize);
        if (chunks_ == nullptr) {
            chunks_ = static_cast<T**>(arena.allocate(kChunks * sizeof(T*), alignof(T*)));
            std::fill_n(chunks_, kChunks, nullptr);
        }
        const Place place = placeOf(position);
        if (chunks_[place.chunk] == nullptr) {
            const std::size_t count = chunkSize(place.chunk);
            T* chunk = static_cast<T*>(arena.allocate(count * sizeof(T), alignof(T)));
            std::uninitialized_default_construct_n(chunk, count);
            chunks_[place.chunk] = chunk;
        }
        chunks_[place.chunk][place.offset] = std::move(value);
        size_ = position + 1;
        return position;
    }

    void clear() noexcept { size_ = 0; }
    // Runs the destructors of the chunks' labels (their memory stays the arena's).
    void destroy() noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            if (chunks_ != nullptr) {
                for (std::size_t chunk = 0; chunk < kChunks && chunks_[chunk] != nullptr; ++chunk) {
                    std::destroy_n(chunks_[chunk], chunkSize(chunk));
                }
            }
        }
        chunks_ = nullptr;
        size_ = 0;
    }

private:
    static constexpr std::uint32_t kFirstChunkBits = 3;
    static constexpr std::size_t kChunks = 30;
    // Positions are unsigned 32-bit; the chunks cover 8 x (2^30 - 1) labels.
    static constexpr std::uint32_t kMaxSize = 0xFFFFFFFFu;

    struct Place {
        std::size_t chunk;
        std::size_t offset;
    };

    static constexpr std::size_t chunkSize(std::size_t chunk) noexcept {
        return std::size_t{1} << (kFirstChunkBits + chunk);
    }
    // Chunk c holds positions [8 (2^c - 1), 8 (2^(c+1) - 1)): shifted by 8, a position's chunk is
    // the number of its bits above the first chunk's.
    static Place placeOf(std::uint32_t position) noexcept {
        const std::uint64_t shifted = std::uint64_t{position} + chunkSize(0);
        const auto chunk = static_cast<std::size_t>(std::bit_width(shifted)) - 1 - kFirstChunkBits;
        return {chunk, static_cast<std::size_t>(shifted - chunkSize(chunk))};
    }

    T** chunks_ = nullptr;
    std::uint32_t size_ = 0;

public:
    // The container's link from this bucket to the next non-empty one, kept here (in what
    // would be the record's padding) so that a store's buckets and links are one allocation.
    std::uint32_t next = 0;
};

}  // namespace detail

// The two-level label container of the bucketed label store: one bucket per step of the vertex's
// first-resource window, labels in each bucket in order of arrival, and a link from every bucket
// to the next non-empty one.
//
// A label, once stored, keeps its bucket, position and address until clear(). The container
// locks nothing: one thread at a time uses it.
template <class LabelType>
class Container2d {
public:
    // Read-only walk over the labels: the positions of a bucket in order, then position 0 of the
    // next non-empty bucket; (bucketCount(), 0) is the end.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LabelType;
        using difference_type = std::ptrdiff_t;
        using pointer = const LabelType*;
        using reference = const LabelType&;

        Iterator() = default;
        Iterator(const Container2d* container, std::uint32_t bucket, std::uint32_t position)
            : container_(container), bucket_(bucket), position_(position) {}

        reference operator*() const noexcept { return container_->at(bucket_, position_); }
        pointer operator->() const noexcept { return &container_->at(bucket_, position_); }
        Iterator& operator++() noexcept;
        Iterator operator++(int) noexcept {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const noexcept {
            return bucket_ == other.bucket_ && position_ == other.position_;
        }

        std::uint32_t bucket() const noexcept { return bucket_; }
        std::uint32_t position() const noexcept { return position_; }

    private:
        const Container2d* container_ = nullptr;
        std::uint32_t bucket_ = 0;
        std::uint32_t position_ = 0;
    };

    // Memory of one bucket before any label: its record, which holds its link.
    static constexpr std::size_t kBytesPerBucket = sizeof(detail::StableBucket<LabelType>);

    Container2d() = default;
    explicit Container2d(std::uint32_t bucketCount);
    Container2d(const Container2d&) = delete;
    Container2d& operator=(const Container2d&) = delete;
    // The buckets' chunks stay where they are: moved, the labels keep their addresses.
    Container2d(Container2d&& other) noexcept
        : buckets_(std::move(other.buckets_)),
          arena_(std::move(other.arena_)),
          usedEnd_(std::exchange(other.usedEnd_, 0)) {}
    Container2d& operator=(Container2d&& other) noexcept {
        if (this != &other) {
            destroyLabels();
            buckets_ = std::move(other.buckets_);
            arena_ = std::move(other.arena_);
            usedEnd_ = std::exchange(other.usedEnd_, 0);
        }
        return *this;
    }
    ~Container2d() { destroyLabels(); }

    std::uint32_t bucketCount() const noexcept {
        return static_cast<std::uint32_t>(buckets_.size());
    }
    std::uint32_t bucketSize(std::uint32_t bucket) const noexcept {
        TARVEK_ASSERT(bucket < buckets_.size());
        return buckets_[bucket].size();
    }
    const LabelType& at(std::uint32_t bucket, std::uint32_t position) const noexcept {
        TARVEK_ASSERT(bucket < buckets_.size() && position < buckets_[bucket].size());
        return buckets_[bucket][position];
    }
    // The smallest non-empty bucket after `bucket`, or bucketCount().
    std::uint32_t nextNonEmpty(std::uint32_t bucket) const noexcept {
        TARVEK_ASSERT(bucket < buckets_.size());
        return buckets_[bucket].next;
    }

    // The first label at or after `bucket` (the end when there is none).
    Iterator firstFrom(std::uint32_t bucket) const noexcept;
    Iterator begin() const noexcept { return firstFrom(0); }
    Iterator end() const noexcept { return Iterator(this, bucketCount(), 0); }

    // Appends the label to `bucket` and links the buckets before it; returns its position.
    std::uint32_t append(std::uint32_t bucket, LabelType&& label);
    // Forgets every label; buckets and their chunks stay. Costs the span of buckets used since
    // the last clear, not the whole window.
    void clear() noexcept;

private:
    void destroyLabels() noexcept {
        // Labels without a destructor leave nothing to do: the arena frees their memory.
        if constexpr (!std::is_trivially_destructible_v<LabelType>) {
            for (auto& bucket : buckets_) {
                bucket.destroy();
            }
        }
    }

    std::vector<detail::StableBucket<LabelType>> buckets_;
    // The chunk tables and label chunks of every bucket.
    detail::BlockArena arena_;
    // One past the highest bucket that received a label since the last clear: links and sizes
    // from here on are untouched.
    std::uint32_t usedEnd_ = 0;
};

// Inline implementation

template <class LabelType>
Container2d<LabelType>::Container2d(std::uint32_t bucketCount) : buckets_(bucketCount) {
    for (auto& bucket : buckets_) {
        bucket.next = bucketCount;
    }
}

template <class LabelType>
inline typename Container2d<LabelType>::Iterator&
Container2d<LabelType>::Iterator::operator++() noexcept {
    TARVEK_ASSERT(bucket_ < container_->bucketCount());
    if (++position_ >= container_->bucketSize(bucket_)) {
        bucket_ = container_->nextNonEmpty(bucket_);
        position_ = 0;
    }
    return *this;
}

template <class LabelType>
inline typename Container2d<LabelType>::Iterator
Container2d<LabelType>::firstFrom(std::uint32_t bucket) const noexcept {
    if (bucket >= bucketCount()) {
        return end();
    }
    if (buckets_[bucket].empty()) {
        bucket = nextNonEmpty(bucket);
    }
    return Iterator(this, bucket, 0);
}

template <class LabelType>
inline std::uint32_t Container2d<LabelType>::append(std::uint32_t bucket, LabelType&& label) {
    TARVEK_ASSERT(bucket < buckets_.size());
    const std::uint32_t position = buckets_[bucket].pushBack(std::move(label), arena_);
    if (position == 0) {
        // The bucket just became non-empty: earlier buckets whose link pointed past it now stop
        // here. Links only ever decrease, so the walk ends at the first one already below.
        for (std::uint32_t q = bucket; q-- > 0;) {
            if (buckets_[q].next < bucket) {
                break;
            }
            buckets_[q].next = bucket;
        }
        usedEnd_ = std::max(usedEnd_, bucket + 1);
    }
    return position;
}

template <class LabelType>
void Container2d<LabelType>::clear() noexcept {
    // Only buckets below usedEnd_ were filled, and only links below it were lowered.
    const std::uint32_t count = bucketCount();
    for (std::uint32_t bucket = 0; bucket < usedEnd_; ++bucket) {
        buckets_[bucket].clear();
        buckets_[bucket].next = count;
    }
    usedEnd_ = 0;
}

}  // namespace tarvek
