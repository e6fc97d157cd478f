#pragma once

#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/Label.hpp"
#include "labeling/labels/SlotVector.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvek {

// The six resource configurations. Every labeling engine, label store and rule is built once per
// configuration; a configuration fixes the label type, its resource container and, for the
// fixed-width labels, the slot layout and the per-slot dominance types of both directions.
//
//   VE         1 slot:  0 first resource
//   VE_S       8 slots: 0 first resource; 1 ng set; 2-3, 4-5, 6-7 rank-1 memory of 1-, 2-, 3-bit
//                       counters
//   VE_GV      2 slots: 0 first resource; 1 second resource
//   VE_GV_S    9 slots: 0-1 resources; 2 ng set; 3-4, 5-6, 7-8 rank-1 memory of 1-, 2-, 3-bit
//                       counters
//   General    run-time label size: slots where the subproblem's rules put them (SlotVector:
//              held in the label up to SlotVector::kInline slots)
//   General_S  as General, plus one ng-set word and three pairs of rank-1 words
//
// The _S configurations carry simple-path memory (ng-route and rank-1) in their labels.

using LabelVertexId = std::uint32_t;
using LabelCost = std::int64_t;

template <std::size_t Slots>
using FixedLabel = Label<false, std::array<int, Slots>, LabelVertexId, LabelCost>;
using DynamicLabel = Label<true, SlotVector, LabelVertexId, LabelCost>;

namespace detail {

inline constexpr DominanceType kLe = DominanceType::LessEqual;
inline constexpr DominanceType kGe = DominanceType::GreaterEqual;
inline constexpr DominanceType kSub = DominanceType::Subset;
inline constexpr DominanceType kC2 = DominanceType::Counter2;
inline constexpr DominanceType kC3 = DominanceType::Counter3;

}  // namespace detail

struct VE {
    static constexpr std::string_view kName = "VE";
    static constexpr bool kDynamic = false;
    static constexpr bool kSimplePaths = false;
    static constexpr std::size_t kSlots = 1;
    using Resources = std::array<int, kSlots>;
    using LabelType = FixedLabel<kSlots>;
    using DominanceTypes = std::array<DominanceType, kSlots>;
    static constexpr DominanceTypes kForwardDominance{detail::kLe};
    static constexpr DominanceTypes kBackwardDominance{detail::kGe};
};

struct VE_S {
    static constexpr std::string_view kName = "VE_S";
    static constexpr bool kDynamic = false;
    static constexpr bool kSimplePaths = true;
    static constexpr std::size_t kSlots = 8;
    static constexpr std::size_t kNgSetSlot = 1;
    // First word of the rank-1 memory with 1-, 2- and 3-bit counters; the second word follows it.
    static constexpr std::array<std::size_t, 3> kRank1Slots{2, 4, 6};
    using Resources = std::array<int, kSlots>;
    using LabelType = FixedLabel<kSlots>;
    using DominanceTypes = std::array<DominanceType, kSlots>;
    static constexpr DominanceTypes kForwardDominance{detail::kLe,  detail::kSub, detail::kSub,
                                                      detail::kSub, detail::kC2,  detail::kC2,
                                                      detail::kC3,  detail::kC3};
    static constexpr DominanceTypes kBackwardDominance{detail::kGe,  detail::kSub, detail::kSub,
                                                       detail::kSub, detail::kC2,  detail::kC2,
                                                       detail::kC3,  detail::kC3};
};

struct VE_GV {
    static constexpr std::string_view kName = "VE_GV";
    static constexpr bool kDynamic = false;
    static constexpr bool kSimplePaths = false;
    static constexpr std::size_t kSlots = 2;
    using Resources = std::array<int, kSlots>;
    using LabelType = FixedLabel<kSlots>;
    using DominanceTypes = std::array<DominanceType, kSlots>;
    static constexpr DominanceTypes kForwardDominance{detail::kLe, detail::kLe};
    static constexpr DominanceTypes kBackwardDominance{detail::kGe, detail::kGe};
};

struct VE_GV_S {
    static constexpr std::string_view kName = "VE_GV_S";
    static constexpr bool kDynamic = false;
    static constexpr bool kSimplePaths = true;
    static constexpr std::size_t kSlots = 9;
    static constexpr std::size_t kNgSetSlot = 2;
    static constexpr std::array<std::size_t, 3> kRank1Slots{3, 5, 7};
    using Resources = std::array<int, kSlots>;
    using LabelType = FixedLabel<kSlots>;
    using DominanceTypes = std::array<DominanceType, kSlots>;
    static constexpr DominanceTypes kForwardDominance{detail::kLe,  detail::kLe,  detail::kSub,
                                                      detail::kSub, detail::kSub, detail::kC2,
                                                      detail::kC2,  detail::kC3,  detail::kC3};
    static constexpr DominanceTypes kBackwardDominance{detail::kGe,  detail::kGe,  detail::kSub,
                                                       detail::kSub, detail::kSub, detail::kC2,
                                                       detail::kC2,  detail::kC3,  detail::kC3};
};

struct General {
    static constexpr std::string_view kName = "General";
    static constexpr bool kDynamic = true;
    static constexpr bool kSimplePaths = false;
    // Run-time label size.
    static constexpr std::size_t kSlots = 0;
    using Resources = SlotVector;
    using LabelType = DynamicLabel;
    using DominanceTypes = std::vector<DominanceType>;
};

struct General_S {
    static constexpr std::string_view kName = "General_S";
    static constexpr bool kDynamic = true;
    static constexpr bool kSimplePaths = true;
    static constexpr std::size_t kSlots = 0;
    using Resources = SlotVector;
    using LabelType = DynamicLabel;
    using DominanceTypes = std::vector<DominanceType>;
};

namespace detail {

template <class C>
concept FixedSlotLayout =
    !C::kDynamic && C::kSlots >= 1 &&
    std::same_as<typename C::Resources, std::array<int, C::kSlots>> &&
    std::same_as<typename C::DominanceTypes, std::array<DominanceType, C::kSlots>> &&
    std::same_as<std::remove_cv_t<decltype(C::kForwardDominance)>, typename C::DominanceTypes> &&
    std::same_as<std::remove_cv_t<decltype(C::kBackwardDominance)>, typename C::DominanceTypes>;

template <class C>
concept DynamicSlotLayout = C::kDynamic && C::kSlots == 0 &&
                            std::same_as<typename C::Resources, SlotVector> &&
                            std::same_as<typename C::DominanceTypes, std::vector<DominanceType>>;

}  // namespace detail

// What every engine, store and rule may rely on in a configuration.
template <class C>
concept ResourceConfiguration =
    requires {
        typename C::Resources;
        typename C::LabelType;
        typename C::DominanceTypes;
        { C::kName } -> std::convertible_to<std::string_view>;
        { C::kDynamic } -> std::convertible_to<bool>;
        { C::kSimplePaths } -> std::convertible_to<bool>;
        { C::kSlots } -> std::convertible_to<std::size_t>;
    } &&
    std::same_as<typename C::LabelType,
                 Label<C::kDynamic, typename C::Resources, LabelVertexId, LabelCost>> &&
    (detail::FixedSlotLayout<C> || detail::DynamicSlotLayout<C>);

static_assert(ResourceConfiguration<VE>);
static_assert(ResourceConfiguration<VE_S>);
static_assert(ResourceConfiguration<VE_GV>);
static_assert(ResourceConfiguration<VE_GV_S>);
static_assert(ResourceConfiguration<General>);
static_assert(ResourceConfiguration<General_S>);

}  // namespace tarvek
