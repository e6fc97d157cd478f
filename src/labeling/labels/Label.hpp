#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace tarvek {

// One partial path of resource-constrained labeling: where it ends, the edge it arrived by, its
// cost so far, its resource slots and a link back to the label it was extended from. A plain
// aggregate that the engines fill field by field; every engine, store and rule works on it.
//
// Two total orders, both reading only slot 0, the cost and the remaining slots (never the link,
// vertex or edge):
//   forward  (operator<=>):      first resource ascending, cost ascending, other slots ascending;
//   backward (BackwardCompare):  first resource descending, cost ascending, other slots descending.
//
// `Dynamic` is true when `Resources` is sized at run time (SlotVector), false for a
// std::array<int, N>. All labels of one graph model have the same number of slots.
template <bool Dynamic, class Resources, class VertexIdType, class CostType>
struct Label {
    static_assert(std::is_unsigned_v<VertexIdType>, "vertex ids are unsigned");
    static_assert(std::is_signed_v<CostType>, "costs are signed");

    static constexpr bool kDynamic = Dynamic;
    // Link of an initial label: it has no predecessor.
    static constexpr std::uint64_t kNoPredecessor = 0;
    // Edge of an initial label.
    static constexpr std::uint32_t kNoEdge = 0xFFFFFFFFu;

    using ResourcesType = Resources;
    using VertexId = VertexIdType;
    using Cost = CostType;

    // Engine-defined way back to the label this one was extended from; 0 for none. The label
    // never interprets it.
    std::uint64_t predecessor;
    // Scaled integer cost (reduced cost during pricing).
    Cost cost;
    // One signed 32-bit value per slot; slot 0 is the main (ordering and bucketing) resource.
    Resources resources;
    VertexId vertex;
    std::uint32_t edge;

    // Strict precedence of the backward direction.
    struct BackwardCompare {
        bool operator()(const Label& a, const Label& b) const noexcept;
    };

    std::strong_ordering operator<=>(const Label& other) const noexcept;
};

// Inline implementation

template <bool Dynamic, class Resources, class VertexIdType, class CostType>
inline std::strong_ordering
Label<Dynamic, Resources, VertexIdType, CostType>::operator<=>(const Label& other) const noexcept {
    const std::size_t slots = resources.size();
    if constexpr (Dynamic) {
        // Labels of one graph model share a size; ordering by size first keeps the order total
        // (and the reads in bounds) should two sizes ever meet. A label without slots is ordered
        // by its cost alone.
        if (slots != other.resources.size()) {
            return slots <=> other.resources.size();
        }
        if (slots == 0) {
            return cost <=> other.cost;
        }
    } else {
        static_assert(std::tuple_size_v<Resources> >= 1, "a fixed label has at least one slot");
    }
    if (resources[0] != other.resources[0]) {
        return resources[0] <=> other.resources[0];
    }
    if (cost != other.cost) {
        return cost <=> other.cost;
    }
    for (std::size_t slot = 1; slot < slots; ++slot) {
        if (resources[slot] != other.resources[slot]) {
            return resources[slot] <=> other.resources[slot];
        }
    }
    return std::strong_ordering::equal;
}

template <bool Dynamic, class Resources, class VertexIdType, class CostType>
inline bool Label<Dynamic, Resources, VertexIdType, CostType>::BackwardCompare::operator()(
    const Label& a, const Label& b) const noexcept {
    const std::size_t slots = a.resources.size();
    if constexpr (Dynamic) {
        if (slots != b.resources.size()) {
            return slots < b.resources.size();
        }
        if (slots == 0) {
            return a.cost < b.cost;
        }
    }
    if (a.resources[0] != b.resources[0]) {
        return a.resources[0] > b.resources[0];
    }
    if (a.cost != b.cost) {
        return a.cost < b.cost;
    }
    for (std::size_t slot = 1; slot < slots; ++slot) {
        if (a.resources[slot] != b.resources[slot]) {
            return a.resources[slot] > b.resources[slot];
        }
    }
    return false;
}

}  // namespace tarvek
