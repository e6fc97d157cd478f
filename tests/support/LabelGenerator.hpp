#pragma once

// Seeded random labels, dominance tables and column-wise label stores for the label tests and the
// dominance benchmark. Values are drawn so that the slot tests meet their edges often: signed
// extremes, small numbers that tie, sparse and full bit sets, packed counters at 0 and at their
// maximum, and bits 30 and 31 set.

#include "labeling/labels/DominanceTable.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace tarvek {

using TestRng = std::mt19937_64;

inline std::uint64_t drawBelow(TestRng& rng, std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng);
}

// A word of packed counters of `bits` bits each (`count` of them), every counter drawn from
// {0, 1, max-1, max} or at random; bits above the counters set at random.
inline std::uint32_t randomCounterWord(TestRng& rng, unsigned bits, unsigned count) {
    const std::uint32_t max = (1u << bits) - 1;
    std::uint32_t word = 0;
    for (unsigned i = 0; i < count; ++i) {
        std::uint32_t counter = 0;
        switch (drawBelow(rng, 5)) {
        case 0: counter = 0; break;
        case 1: counter = 1; break;
        case 2: counter = max - 1; break;
        case 3: counter = max; break;
        default: counter = static_cast<std::uint32_t>(drawBelow(rng, max + 1)); break;
        }
        word |= counter << (bits * i);
    }
    if (bits * count < 32) {
        word |= static_cast<std::uint32_t>(drawBelow(rng, 4)) << 30;
    }
    return word;
}

// A value of interest for a slot of the given type; any type may meet any value, so the draw
// mixes the type's own patterns with everything else.
inline int randomSlotValue(TestRng& rng, DominanceType type) {
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    unsigned flavour = static_cast<unsigned>(drawBelow(rng, 10));
    if (flavour >= 6) {
        // Prefer the type's own patterns.
        switch (type) {
        case DominanceType::Subset: flavour = 3; break;
        case DominanceType::Counter2: flavour = 4; break;
        case DominanceType::Counter3: flavour = 5; break;
        default: flavour = static_cast<unsigned>(drawBelow(rng, 3)); break;
        }
    }
    switch (flavour) {
    case 0: {
        constexpr int kExtremes[] = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
        return kExtremes[drawBelow(rng, std::size(kExtremes))];
    }
    case 1:
        return static_cast<int>(drawBelow(rng, 7)) - 3;
    case 2:
        return static_cast<int>(static_cast<std::uint32_t>(rng()));
    case 3: {
        // Sparse bit set, sometimes with bits 30 and 31.
        std::uint32_t word = 0;
        const auto bits = drawBelow(rng, 4);
        for (std::uint64_t i = 0; i < bits; ++i) {
            word |= 1u << drawBelow(rng, 32);
        }
        if (drawBelow(rng, 4) == 0) {
            word |= 0xC0000000u;
        }
        return static_cast<int>(word);
    }
    case 4:
        return static_cast<int>(randomCounterWord(rng, 2, 16));
    default:
        return static_cast<int>(randomCounterWord(rng, 3, 10));
    }
}

// A value near `value` for the slot type: a counter moved by one, a bit flipped, a number moved
// by one (without wrapping), so that stored labels pass and fail by a hair.
inline int nudgeSlotValue(TestRng& rng, DominanceType type, int value) {
    const auto word = static_cast<std::uint32_t>(value);
    switch (type) {
    case DominanceType::Subset:
        return static_cast<int>(word ^ (1u << drawBelow(rng, 32)));
    case DominanceType::Counter2:
    case DominanceType::Counter3: {
        const unsigned bits = type == DominanceType::Counter2 ? 2 : 3;
        const unsigned count = type == DominanceType::Counter2 ? 16 : 10;
        const unsigned shift = bits * static_cast<unsigned>(drawBelow(rng, count));
        const std::uint32_t max = (1u << bits) - 1;
        std::uint32_t counter = (word >> shift) & max;
        counter = drawBelow(rng, 2) == 0 ? (counter == max ? 0 : counter + 1)
                                         : (counter == 0 ? max : counter - 1);
        return static_cast<int>((word & ~(max << shift)) | (counter << shift));
    }
    default:
        if (drawBelow(rng, 2) == 0) {
            return value == std::numeric_limits<int>::max() ? value - 1 : value + 1;
        }
        return value == std::numeric_limits<int>::min() ? value + 1 : value - 1;
    }
}

// The number of label slots to test a configuration with: its own for fixed labels; for the
// General ones a small run-time size (General_S: some resources plus the seven memory words).
template <ResourceConfiguration Config>
std::size_t randomSlotCount(TestRng& rng) {
    if constexpr (!Config::kDynamic) {
        return Config::kSlots;
    } else if constexpr (Config::kSimplePaths) {
        return 7 + static_cast<std::size_t>(drawBelow(rng, 4));
    } else {
        return 1 + static_cast<std::size_t>(drawBelow(rng, 6));
    }
}

// Per-slot types at random, including values outside the enumeration.
template <ResourceConfiguration Config>
typename Config::DominanceTypes randomDominanceTypes(TestRng& rng, std::size_t slots) {
    typename Config::DominanceTypes types{};
    if constexpr (Config::kDynamic) {
        types.resize(slots);
    }
    constexpr std::uint32_t kOutside[] = {7, 100, 0xFFFFFFFFu};
    for (auto& type : types) {
        const auto draw = drawBelow(rng, 10);
        type = draw < 7 ? static_cast<DominanceType>(draw)
                        : static_cast<DominanceType>(kOutside[draw - 7]);
    }
    return types;
}

// The types the factories give a direction: the fixed tables, or for the General ones
// LessEqual/GreaterEqual on the first resource, Ignore on the other resources and the memory
// types on the last seven slots of General_S.
template <ResourceConfiguration Config>
typename Config::DominanceTypes directionDominanceTypes(std::size_t slots, bool backward) {
    if constexpr (!Config::kDynamic) {
        return backward ? Config::kBackwardDominance : Config::kForwardDominance;
    } else {
        typename Config::DominanceTypes types(slots, DominanceType::Ignore);
        if (!types.empty()) {
            types[0] = backward ? DominanceType::GreaterEqual : DominanceType::LessEqual;
        }
        if constexpr (Config::kSimplePaths) {
            constexpr DominanceType kMemory[] = {
                DominanceType::Subset,   DominanceType::Subset,   DominanceType::Subset,
                DominanceType::Counter2, DominanceType::Counter2, DominanceType::Counter3,
                DominanceType::Counter3};
            std::copy(std::begin(kMemory), std::end(kMemory), types.end() - 7);
        }
        return types;
    }
}

template <ResourceConfiguration Config>
typename Config::LabelType emptyLabel(std::size_t slots) {
    typename Config::LabelType label{};
    if constexpr (Config::kDynamic) {
        label.resources.assign(slots, 0);
    }
    label.edge = Config::LabelType::kNoEdge;
    return label;
}

// A label with random slot values (drawn for the given per-slot types) and a cost in
// [-costRange, costRange].
template <ResourceConfiguration Config>
typename Config::LabelType randomLabel(TestRng& rng, const typename Config::DominanceTypes& types,
                                       std::int64_t costRange) {
    auto label = emptyLabel<Config>(types.size());
    for (std::size_t slot = 0; slot < types.size(); ++slot) {
        label.resources[slot] = randomSlotValue(rng, types[slot]);
    }
    const auto costs = static_cast<std::uint64_t>(2 * costRange + 1);
    label.cost = static_cast<std::int64_t>(drawBelow(rng, costs)) - costRange;
    label.vertex = static_cast<std::uint32_t>(drawBelow(rng, 100));
    label.predecessor = rng();
    return label;
}

// A label close to `origin`: each slot copied, nudged or drawn afresh, so that dominance by it
// both holds and fails often.
template <ResourceConfiguration Config>
typename Config::LabelType nearbyLabel(TestRng& rng, const typename Config::DominanceTypes& types,
                                       const typename Config::LabelType& origin,
                                       std::int64_t costRange) {
    auto label = randomLabel<Config>(rng, types, costRange);
    for (std::size_t slot = 0; slot < types.size(); ++slot) {
        const auto draw = drawBelow(rng, 8);
        if (draw < 5) {
            label.resources[slot] = origin.resources[slot];
        } else if (draw < 7) {
            label.resources[slot] = nudgeSlotValue(rng, types[slot], origin.resources[slot]);
        }
    }
    return label;
}

// Labels of one vertex held as the bucketed store holds them: ordered by cost, each slot copied
// column-wise into blocks of eight. Lanes past the last label hold zeros.
template <ResourceConfiguration Config>
struct LabelColumnStore {
    using LabelType = typename Config::LabelType;

    LabelColumnStore(std::vector<LabelType> stored, std::size_t slots) : labels(std::move(stored)) {
        std::stable_sort(labels.begin(), labels.end(),
                         [](const LabelType& a, const LabelType& b) { return a.cost < b.cost; });
        const std::size_t blocks = (labels.size() + IntBlock::kLanes - 1) / IntBlock::kLanes;
        columns.assign(slots, std::vector<IntBlock>(blocks));
        for (std::size_t index = 0; index < labels.size(); ++index) {
            for (std::size_t slot = 0; slot < slots; ++slot) {
                columns[slot][index / IntBlock::kLanes].lanes[index % IntBlock::kLanes] =
                    labels[index].resources[slot];
            }
        }
    }

    std::vector<LabelType> labels;
    std::vector<std::vector<IntBlock>> columns;
};

// Index of the first stored label that dominates the candidate, label by label; or the store's
// size when none does. The scan stops at the first dearer label, as the stores do.
template <ResourceConfiguration Config>
std::size_t firstDominatorScalar(const DominanceTable<Config>& table,
                                 const LabelColumnStore<Config>& store,
                                 const typename Config::LabelType& candidate) {
    for (std::size_t index = 0; index < store.labels.size(); ++index) {
        const auto& stored = store.labels[index];
        if (stored.cost > candidate.cost) {
            break;
        }
        if (table.slotsPass(stored, candidate)) {
            return index;
        }
    }
    return store.labels.size();
}

// The same, eight stored labels at a time from the columns.
template <ResourceConfiguration Config>
std::size_t firstDominatorEight(const DominanceTable<Config>& table,
                                const LabelColumnStore<Config>& store,
                                const typename Config::LabelType& candidate) {
    const std::size_t size = store.labels.size();
    for (std::size_t first = 0; first < size; first += IntBlock::kLanes) {
        // Lanes that exist and are not dearer than the candidate (costs ascend).
        std::size_t lanes = 0;
        while (lanes < IntBlock::kLanes && first + lanes < size &&
               store.labels[first + lanes].cost <= candidate.cost) {
            ++lanes;
        }
        if (lanes == 0) {
            break;
        }
        const std::size_t block = first / IntBlock::kLanes;
        const std::uint32_t pass = table.slotsPassEight(
            [&](std::size_t slot) -> const IntBlock& { return store.columns[slot][block]; },
            candidate);
        const std::uint32_t valid = (1u << lanes) - 1;
        if ((pass & valid) != 0) {
            return first + static_cast<std::size_t>(std::countr_zero(pass & valid));
        }
        if (lanes < IntBlock::kLanes) {
            break;
        }
    }
    return size;
}

}  // namespace tarvek
