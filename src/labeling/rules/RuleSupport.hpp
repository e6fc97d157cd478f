#pragma once

// Arithmetic and bit-block helpers shared by the hard and the update rules.

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace tarvek {

// What every hard and update rule kind holds besides its own columns: the label slot it starts at
// (the first of its block for the kinds over several slots) and its name.
class RuleSlot {
public:
    std::uint64_t slot() const noexcept { return slot_; }
    const std::string& name() const noexcept { return name_; }

protected:
    RuleSlot(std::uint64_t slot, std::string name) : slot_(slot), name_(std::move(name)) {}

    std::uint64_t slot_;
    std::string name_;
};

}  // namespace tarvek

namespace tarvek::detail {

// Special data values: INT_MIN resets a capacity or clears a bit set, INT_MAX sets every bit.
inline constexpr std::int32_t kResetValue = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kAllBitsValue = std::numeric_limits<std::int32_t>::max();

// Resource sums are taken in 64 bits so that no 32-bit overflow can occur; a result that leaves
// the 32-bit range is stored at the nearer end of it (exact wherever the sum fits).
constexpr int saturate(std::int64_t value) noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

constexpr std::uint32_t asBits(int value) noexcept {
    return static_cast<std::uint32_t>(value);
}
constexpr int fromBits(std::uint32_t bits) noexcept {
    return static_cast<int>(bits);
}

// Bit `bit` of the block of `words` words starting at `first`. `bit` < 32 * words.
template <class Resources>
inline bool testBit(const Resources& slots, std::size_t first, std::uint64_t bit) noexcept {
    return (asBits(slots[first + bit / 32]) >> (bit % 32)) & 1u;
}

template <class Resources>
inline void setBit(Resources& slots, std::size_t first, std::uint64_t bit) noexcept {
    slots[first + bit / 32] = fromBits(asBits(slots[first + bit / 32]) | (1u << (bit % 32)));
}

template <class Resources>
inline void clearBit(Resources& slots, std::size_t first, std::uint64_t bit) noexcept {
    slots[first + bit / 32] = fromBits(asBits(slots[first + bit / 32]) & ~(1u << (bit % 32)));
}

// Whether a bit code addresses the block or is one of the special values: 0 (nothing),
// INT_MIN (clear all), INT_MAX (set all), else 1 <= |code| <= 32 * words.
constexpr bool isValidBitCode(std::int32_t code, std::uint64_t words) noexcept {
    if (code == 0 || code == kResetValue || code == kAllBitsValue)
        return true;
    const std::int64_t magnitude = code < 0 ? -static_cast<std::int64_t>(code) : code;
    return static_cast<std::uint64_t>(magnitude) <= 32 * words;
}

// Layout checks made once, when a rule list is validated against the label and the graph data.
inline void checkSlots(std::uint64_t first, std::uint64_t count, std::size_t labelSize) {
    if (count > labelSize || first > labelSize - count)
        throw std::domain_error("rule: slot outside the label");
}

inline void checkVertexColumn(std::uint64_t column, std::size_t vertexColumns) {
    if (column >= vertexColumns)
        throw std::domain_error("rule: vertex column outside the vertex data");
}

inline void checkEdgeColumn(std::uint64_t column, std::size_t edgeColumns) {
    if (column >= edgeColumns)
        throw std::domain_error("rule: edge column outside the edge data");
}

// The vertex's bit code, read from `codeColumn`, must address a block of `words` words.
template <class VertexData>
void checkBitCode(const VertexData& vertex, std::uint64_t codeColumn, std::uint64_t words) {
    checkVertexColumn(codeColumn, vertex.size());
    if (!isValidBitCode(vertex[codeColumn], words))
        throw std::domain_error("rule: bit code outside the block");
}

inline void checkWordCount(std::uint64_t words) {
    // The bound keeps 32 * words and first + words far from any overflow.
    if (words == 0 || words > (std::uint64_t{1} << 32))
        throw std::domain_error("rule: word count must be between 1 and 4294967296");
}

// Layout and vertex-data checks of a whole rule list: every rule kind held in
// the list's variants checks its own slots and columns.
template <class Rules>
void checkRuleLayouts(const Rules& rules, std::size_t labelSize, std::size_t vertexColumns,
                      std::size_t edgeColumns) {
    for (const auto& rule : rules) {
        std::visit(
            [&](const auto& kind) { kind.checkLayout(labelSize, vertexColumns, edgeColumns); },
            rule);
    }
}

template <class Rules, class VertexData>
void checkRuleVertexData(const Rules& rules, const VertexData& vertex) {
    for (const auto& rule : rules) {
        std::visit([&](const auto& kind) { kind.checkVertexData(vertex); }, rule);
    }
}

}  // namespace tarvek::detail
