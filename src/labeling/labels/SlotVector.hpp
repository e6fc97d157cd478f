#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tarvek {

// The run-time-sized resource slots of a General label, held in the label itself: up to
// kInline slots need no memory of their own, so labels are copied, stored and compared without
// a heap allocation or a pointer chase per label (a label store holds many thousands, and the
// join and dominance read them in their innermost loops). A label of more slots keeps them in
// one heap block, which later assignments reuse while it is large enough.
//
// The slots are contiguous (data() to data() + size()) wherever they live. The interface is the
// part of std::vector<int> that labels and their rules use.
class SlotVector {
public:
    // Slots held inline: the resources of a wide model plus the seven ng-route and rank-1 words
    // of the simple-path configuration.
    static constexpr std::uint32_t kInline = 20;

    using value_type = int;
    using size_type = std::size_t;
    using iterator = int*;
    using const_iterator = const int*;

    SlotVector() noexcept = default;
    SlotVector(std::size_t count, int value) { assign(count, value); }
    SlotVector(std::initializer_list<int> values) { assignRange(values.begin(), values.size()); }
    // From a plain vector (labels built by hand, tests).
    SlotVector(const std::vector<int>& values) {  // NOLINT(google-explicit-constructor)
        assignRange(values.data(), values.size());
    }
    SlotVector(const SlotVector& other) { assignRange(other.data(), other.size_); }
    SlotVector(SlotVector&& other) noexcept { take(other); }
    SlotVector& operator=(const SlotVector& other) {
        if (this != &other) {
            assignRange(other.data(), other.size_);
        }
        return *this;
    }
    SlotVector& operator=(SlotVector&& other) noexcept {
        if (this != &other) {
            heap_.reset();
            capacity_ = kInline;
            take(other);
        }
        return *this;
    }
    ~SlotVector() = default;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    // True when the slots live in the label itself.
    bool isInline() const noexcept { return heap_ == nullptr; }

    int* data() noexcept { return heap_ ? heap_.get() : inline_; }
    const int* data() const noexcept { return heap_ ? heap_.get() : inline_; }
    int& operator[](std::size_t slot) noexcept { return data()[slot]; }
    int operator[](std::size_t slot) const noexcept { return data()[slot]; }
    int* begin() noexcept { return data(); }
    int* end() noexcept { return data() + size_; }
    const int* begin() const noexcept { return data(); }
    const int* end() const noexcept { return data() + size_; }

    void assign(std::size_t count, int value) {
        reserve(count);
        std::fill_n(data(), count, value);
        size_ = static_cast<std::uint32_t>(count);
    }
    // Keeps the first slots; new slots are 0.
    void resize(std::size_t count) {
        reserve(count);
        if (count > size_) {
            std::fill(data() + size_, data() + count, 0);
        }
        size_ = static_cast<std::uint32_t>(count);
    }
    void push_back(int value) {
        if (size_ == capacity_) {
            reserve(std::size_t{capacity_} * 2);
        }
        data()[size_++] = value;
    }
    void emplace_back(int value) { push_back(value); }
    void clear() noexcept { size_ = 0; }
    void reserve(std::size_t count) {
        if (count <= capacity_) {
            return;
        }
        auto grown = std::make_unique<int[]>(count);
        std::copy_n(data(), size_, grown.get());
        heap_ = std::move(grown);
        capacity_ = static_cast<std::uint32_t>(count);
    }

    friend bool operator==(const SlotVector& a, const SlotVector& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SlotVector& a, const std::vector<int>& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assignRange(const int* values, std::size_t count) {
        if (count > capacity_) {
            // Nothing worth keeping: no copy of the old slots.
            heap_ = std::make_unique<int[]>(count);
            capacity_ = static_cast<std::uint32_t>(count);
        }
        std::copy_n(values, count, data());
        size_ = static_cast<std::uint32_t>(count);
    }
    void take(SlotVector& other) noexcept {
        size_ = other.size_;
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            capacity_ = other.capacity_;
        } else {
            std::copy_n(other.inline_, other.size_, inline_);
        }
        other.size_ = 0;
        other.capacity_ = kInline;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
    std::unique_ptr<int[]> heap_;
    int inline_[kInline];
};

}  // namespace tarvek
