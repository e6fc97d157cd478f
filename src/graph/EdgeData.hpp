#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Edge data carried by the graph containers. `reducedCost` is written in place
// by the graph support from the duals (scaled integer units) and read as the
// edge weight by every search and engine.
namespace tarvek::instance {

// The resource consumptions of a General edge, held in the edge record itself up to kInline
// values: building, copying and reading a graph's edges then takes no heap block and no pointer
// chase per edge (a graph is built, reduced and mirrored into its reverse lists at every solve,
// and the searches read the first consumption of every edge they relax). An edge of more
// resources keeps them in one heap block. The values are contiguous (data() to data() + size())
// wherever they live; the interface is the part of std::vector<int> that edges are used with.
class EdgeResources {
public:
    // Values held inline: the record then takes 64 bytes, as a vector and its block did.
    static constexpr std::uint32_t kInline = 14;
    using value_type = std::int32_t;
    using size_type = std::size_t;
    using iterator = std::int32_t*;
    using const_iterator = const std::int32_t*;

    // The inline values start as zeros: a record copied or moved before it holds a value then
    // copies no indeterminate bytes, and the compiler can see that an empty record owns no block.
    EdgeResources() noexcept : values_{} {}
    EdgeResources(std::size_t count, std::int32_t value) { assign(count, value); }
    EdgeResources(std::initializer_list<std::int32_t> values) {
        assignRange(values.begin(), values.size());
    }
    // From a plain vector (edges built by hand, tests).
    EdgeResources(const std::vector<std::int32_t>& values) {  // NOLINT(google-explicit-constructor)
        assignRange(values.data(), values.size());
    }
    EdgeResources(const EdgeResources& other) {
        if (other.isInline()) {
            copyInline(other);
        } else {
            assignRange(other.heap_, other.size_);
        }
    }
    EdgeResources(EdgeResources&& other) noexcept { take(other); }
    EdgeResources& operator=(const EdgeResources& other) {
        if (this == &other) {
            return *this;
        }
        if (other.isInline()) {
            release();
            copyInline(other);
        } else {
            assignRange(other.heap_, other.size_);
        }
        return *this;
    }
    EdgeResources& operator=(EdgeResources&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~EdgeResources() { release(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    // True when the values live in the record itself.
    bool isInline() const noexcept { return capacity_ == kInline; }
    std::int32_t* data() noexcept { return isInline() ? values_ : heap_; }
    const std::int32_t* data() const noexcept { return isInline() ? values_ : heap_; }
    std::int32_t& operator[](std::size_t k) noexcept { return data()[k]; }
    std::int32_t operator[](std::size_t k) const noexcept { return data()[k]; }
    std::int32_t* begin() noexcept { return data(); }
    std::int32_t* end() noexcept { return data() + size_; }
    const std::int32_t* begin() const noexcept { return data(); }
    const std::int32_t* end() const noexcept { return data() + size_; }
    std::int32_t& front() noexcept { return data()[0]; }
    std::int32_t front() const noexcept { return data()[0]; }
    std::int32_t& back() noexcept { return data()[size_ - 1]; }
    std::int32_t back() const noexcept { return data()[size_ - 1]; }

    void assign(std::size_t count, std::int32_t value) {
        reserve(count);
        std::fill_n(data(), count, value);
        size_ = static_cast<std::uint32_t>(count);
    }
    template <class It>
    void assign(It first, It last) {
        const std::vector<std::int32_t> values(first, last);
        assignRange(values.data(), values.size());
    }
    // Keeps the first values; new values are `value` (0 unless given).
    void resize(std::size_t count, std::int32_t value = 0) {
        reserve(count);
        if (count > size_) {
            std::fill(data() + size_, data() + count, value);
        }
        size_ = static_cast<std::uint32_t>(count);
    }
    void push_back(std::int32_t value) {
        if (size_ == capacity_) {
            reserve(std::size_t{capacity_} * 2);
        }
        data()[size_++] = value;
    }
    void emplace_back(std::int32_t value) { push_back(value); }
    void clear() noexcept { size_ = 0; }
    void reserve(std::size_t count) {
        if (count <= capacity_) {
            return;
        }
        auto* grown = new std::int32_t[count];
        std::copy_n(data(), size_, grown);
        release();
        heap_ = grown;
        capacity_ = static_cast<std::uint32_t>(count);
    }

    friend bool operator==(const EdgeResources& a, const EdgeResources& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const EdgeResources& a, const std::vector<std::int32_t>& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assignRange(const std::int32_t* values, std::size_t count) {
        reserve(count);
        if (count != 0) {
            std::memmove(data(), values, count * sizeof(std::int32_t));
        }
        size_ = static_cast<std::uint32_t>(count);
    }
    // Frees a heap block; the record is inline and empty of capacity beyond kInline after it.
    void release() noexcept {
        if (!isInline()) {
            delete[] heap_;
            capacity_ = kInline;
        }
    }
    // Copies an inline record's values into this one, inline (it holds no heap block). The
    // whole inline array is copied, a fixed size the compiler copies without a library call,
    // rather than just the values in use: the records are copied at every graph build,
    // reduction and mirroring, most of them holding a few values.
    void copyInline(const EdgeResources& other) noexcept {
        std::memcpy(values_, other.values_, sizeof values_);
        size_ = other.size_;
    }
    // Takes the other record's values; it is left empty and inline.
    void take(EdgeResources& other) noexcept {
        size_ = other.size_;
        if (other.isInline()) {
            std::memcpy(values_, other.values_, sizeof values_);
        } else {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            other.capacity_ = kInline;
        }
        other.size_ = 0;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
    union {
        std::int32_t values_[kInline];
        std::int32_t* heap_;
    };
};

struct EdgeData0 {
    std::uint32_t id = 0;
    std::int64_t reducedCost = 0;
    double cost = 0.0;
};

// R: the edge's resource record (a fixed array of ints or a growable one).
template <class R>
struct EdgeDataTemplate {
    std::uint32_t id = 0;
    R resources{};
    std::int64_t reducedCost = 0;
    double cost = 0.0;
};

using EdgeDataVE = EdgeDataTemplate<std::array<std::int32_t, 1>>;
using EdgeDataGeneral = EdgeDataTemplate<EdgeResources>;

}  // namespace tarvek::instance
