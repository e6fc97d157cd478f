#pragma once

#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

namespace tarvek {

// Hard dominance of one label store: the per-slot dominance types and how many leading slots are
// compared. A stored label S dominates a candidate C when S.cost <= C.cost and every compared slot
// j passes dominates(types[j], S.resources[j], C.resources[j]); equal labels therefore dominate
// (ties favour the stored label). The table keeps no other state; stores walk their labels and
// ask it label by label, or eight stored labels at a time from column blocks.
//
// Labels handed to the tests must have at least comparedSlots() slots (all labels of one graph
// model have the size of its dominance table).
template <ResourceConfiguration Config>
class DominanceTable {
public:
    using LabelType = typename Config::LabelType;
    using DominanceTypes = typename Config::DominanceTypes;

    // No dominance types and nothing compared: every label that is not dearer dominates. The
    // stores of vertices excluded from the graph hold one of these.
    DominanceTable() noexcept;
    // All slots compared.
    explicit DominanceTable(const DominanceTypes& types);

    // From now on compare only the first min(limit, size()) slots. Returns true when that leaves
    // some slot uncompared.
    bool setDomLimit(std::uint64_t limit) noexcept;

    std::size_t comparedSlots() const noexcept { return comparedSlots_; }
    // Number of dominance types: 0 for a default table, even over a fixed-width label.
    std::size_t size() const noexcept { return slots_; }
    const DominanceTypes& types() const noexcept { return types_; }

    // Do the compared slots of `stored` all pass against `candidate`? (The cost is not looked at.)
    bool slotsPass(const LabelType& stored, const LabelType& candidate) const noexcept;
    // The same on two resource containers (a store may keep copies of its labels' slots).
    template <class Resources>
    bool slotsPassValues(const Resources& stored, const Resources& candidate) const noexcept;
    // Hard dominance of `stored` over `candidate`: cost not higher and every compared slot passes.
    bool dominatesHard(const LabelType& stored, const LabelType& candidate) const noexcept;
    // The slot part of hard dominance for eight stored labels held column-wise: blockOfSlot(j)
    // returns the IntBlock with slot j of the eight labels. Bit i of the result is set when lane i
    // passes every compared slot. Lanes past a column's end hold values the caller must mask
    // out, as it must mask the lanes whose cost exceeds the candidate's.
    template <class BlockOfSlot>
    std::uint32_t slotsPassEight(BlockOfSlot&& blockOfSlot,
                                 const LabelType& candidate) const noexcept;

private:
    // Whether the types are the configuration's own of one direction: the eight-label test then
    // takes each slot's type at compile time. A type looked up per slot is an indirect jump per
    // slot, which the branch predictor misses often while walks stop at different slots.
    enum class Layout : std::uint8_t { Other, ConfigForward, ConfigBackward };

    template <bool Backward, class BlockOfSlot>
    std::uint32_t slotsPassEightFixed(BlockOfSlot& blockOfSlot,
                                      const LabelType& candidate) const noexcept;

    DominanceTypes types_{};
    std::size_t slots_ = 0;
    std::size_t comparedSlots_ = 0;
    Layout layout_ = Layout::Other;
};

extern template class DominanceTable<VE>;
extern template class DominanceTable<VE_S>;
extern template class DominanceTable<VE_GV>;
extern template class DominanceTable<VE_GV_S>;
extern template class DominanceTable<General>;
extern template class DominanceTable<General_S>;

// The soft dominance test of a stored label S over a candidate C, built up by the store from the
// configuration's rules: hard-rule slots (with the dominance type of the rule's kind in the
// store's direction), the ng-set word and the three rank-1 memories. A failing hard-rule slot or
// ng word means that some completion of C is not open to S, so no finite charge makes S as good
// as C: soft dominance then fails, however cheap S is. Only the rank-1 memories are priced: S
// soft-dominates C when every hard-rule slot and the ng word pass and S.cost + penalty < C.cost
// (strict: equal costs never soft-dominate).
//
// Sums are kept in 128 bits, so large costs and dual sums cannot wrap; value() saturates to the
// signed 64-bit range.
class SoftPenalty {
public:
    // One hard rule's slot: fails the test when `type` fails for the stored and candidate values.
    void addHardRule(DominanceType type, int stored, int candidate) noexcept;
    // The ng-set word: fails the test when the stored set is not a subset of the candidate's.
    void addNgSet(int stored, int candidate) noexcept;
    // One rank-1 memory: counterBits 1, 2 or 3, the rule's dual vector at the candidate's vertex
    // (entry s belongs to memory slot s) and the two memory words of each label. Adds entry s for
    // every slot s whose stored counter exceeds the candidate's. Slots beyond the dual vector or
    // beyond the two words are not charged.
    void addRank1(unsigned counterBits, std::span<const std::int64_t> duals,
                  std::array<int, 2> stored, std::array<int, 2> candidate) noexcept;

    // False once a hard-rule slot or the ng word has failed.
    bool passes() const noexcept { return passes_; }
    // The rank-1 charge (saturated); meaningful only while passes().
    std::int64_t value() const noexcept;
    bool softDominates(std::int64_t storedCost, std::int64_t candidateCost) const noexcept;

private:
    __extension__ using Wide = __int128;

    Wide memory_ = 0;
    bool passes_ = true;
};

// Rank-1 charges and cost gaps, kept in 128 bits so that sums of costs and duals cannot wrap.
__extension__ using WideCharge = __int128;

// The charge of SoftPenalty::addRank1 for one memory, added to `charge` slot by slot. Returns
// false as soon as charge + floor reaches `limit`, where floor is no more than the sum of every
// charge still to come (the negative duals' sum, 0 when none is negative): the final charge can
// then no longer stay below `limit`. True when the memory is charged in full.
bool addRank1Below(unsigned counterBits, std::span<const std::int64_t> duals,
                   std::array<int, 2> stored, std::array<int, 2> candidate, WideCharge& charge,
                   WideCharge floor, WideCharge limit) noexcept;

// Inline implementation

template <ResourceConfiguration Config>
template <class Resources>
[[gnu::always_inline]] inline bool DominanceTable<Config>::slotsPassValues(
    const Resources& stored, const Resources& candidate) const noexcept {
    TARVEK_ASSERT(stored.size() >= comparedSlots_);
    TARVEK_ASSERT(candidate.size() >= comparedSlots_);
    for (std::size_t slot = 0; slot < comparedSlots_; ++slot) {
        if (!dominates(types_[slot], stored[slot], candidate[slot])) {
            return false;
        }
    }
    return true;
}

template <ResourceConfiguration Config>
inline bool DominanceTable<Config>::slotsPass(const LabelType& stored,
                                              const LabelType& candidate) const noexcept {
    return slotsPassValues(stored.resources, candidate.resources);
}

template <ResourceConfiguration Config>
inline bool DominanceTable<Config>::dominatesHard(const LabelType& stored,
                                                  const LabelType& candidate) const noexcept {
    return stored.cost <= candidate.cost && slotsPass(stored, candidate);
}

template <ResourceConfiguration Config>
template <class BlockOfSlot>
inline std::uint32_t
DominanceTable<Config>::slotsPassEight(BlockOfSlot&& blockOfSlot,
                                       const LabelType& candidate) const noexcept {
    TARVEK_ASSERT(candidate.resources.size() >= comparedSlots_);
    if constexpr (!Config::kDynamic) {
        if (layout_ == Layout::ConfigForward) {
            return slotsPassEightFixed<false>(blockOfSlot, candidate);
        }
        if (layout_ == Layout::ConfigBackward) {
            return slotsPassEightFixed<true>(blockOfSlot, candidate);
        }
    }
    __m256i pass = _mm256_set1_epi32(-1);
    for (std::size_t slot = 0; slot < comparedSlots_; ++slot) {
        const IntBlock& block = blockOfSlot(slot);
        // Column storage must keep the blocks' alignment, or the aligned load faults.
        TARVEK_ASSERT(reinterpret_cast<std::uintptr_t>(block.lanes.data()) % alignof(IntBlock) ==
                      0);
        const __m256i stored =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(block.lanes.data()));
        const __m256i candidateLanes = _mm256_set1_epi32(candidate.resources[slot]);
        pass = _mm256_and_si256(pass, dominatesSimd(types_[slot], stored, candidateLanes));
        // Most blocks fail on an early slot: stop once no lane is left.
        if (_mm256_testz_si256(pass, pass)) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
}

template <ResourceConfiguration Config>
template <bool Backward, class BlockOfSlot>
[[gnu::always_inline]] inline std::uint32_t
DominanceTable<Config>::slotsPassEightFixed(BlockOfSlot& blockOfSlot,
                                            const LabelType& candidate) const noexcept {
    if constexpr (Config::kDynamic) {
        (void)blockOfSlot;
        (void)candidate;
        TARVEK_ASSERT(false);
        return 0;
    } else {
        constexpr const DominanceTypes& types =
            Backward ? Config::kBackwardDominance : Config::kForwardDominance;
        const std::size_t compared = comparedSlots_;
        __m256i pass = _mm256_set1_epi32(-1);
        // Slot by slot in index order, stopping once no lane is left, as the general loop does.
        const auto narrow = [&]<std::size_t Slot>() {
            if (Slot >= compared) {
                return false;
            }
            const IntBlock& block = blockOfSlot(Slot);
            TARVEK_ASSERT(reinterpret_cast<std::uintptr_t>(block.lanes.data()) %
                              alignof(IntBlock) ==
                          0);
            const __m256i stored =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(block.lanes.data()));
            pass = _mm256_and_si256(pass, dominatesSimdFixed<types[Slot]>(
                                              stored, _mm256_set1_epi32(candidate.resources[Slot])));
            return !_mm256_testz_si256(pass, pass);
        };
        bool open = true;
        [&]<std::size_t... Slot>(std::index_sequence<Slot...>) {
            open = (narrow.template operator()<Slot>() && ...);
        }(std::make_index_sequence<Config::kSlots>{});
        if (!open && _mm256_testz_si256(pass, pass)) {
            return 0;
        }
        return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
    }
}

inline void SoftPenalty::addHardRule(DominanceType type, int stored, int candidate) noexcept {
    passes_ = passes_ && dominates(type, stored, candidate);
}

inline void SoftPenalty::addNgSet(int stored, int candidate) noexcept {
    passes_ = passes_ && dominates(DominanceType::Subset, stored, candidate);
}

namespace detail {

// Per word of a rank-1 memory pair, the lowest bit of every counter that is greater in the stored
// label than in the candidate; counters per word: 32 one-bit, 16 two-bit, 10 three-bit (bits 30
// and 31 unused). Zero words for a width outside 1 to 3.
inline std::array<std::uint32_t, 2> rank1GreaterBits(unsigned counterBits,
                                                     std::array<int, 2> stored,
                                                     std::array<int, 2> candidate,
                                                     std::size_t& countersPerWord) noexcept {
    std::array<std::uint32_t, 2> greater{};
    countersPerWord = counterBits == 1 ? 32 : (counterBits == 2 ? 16 : 10);
    for (std::size_t word = 0; word < 2; ++word) {
        const auto s = static_cast<std::uint32_t>(stored[word]);
        const auto c = static_cast<std::uint32_t>(candidate[word]);
        switch (counterBits) {
        case 1:
            greater[word] = s & ~c;
            break;
        case 2:
            greater[word] = counter2Greater(s, c);
            break;
        case 3:
            greater[word] = counter3Greater(s, c);
            break;
        default:
            return {0, 0};
        }
    }
    return greater;
}

}  // namespace detail

inline void SoftPenalty::addRank1(unsigned counterBits, std::span<const std::int64_t> duals,
                                  std::array<int, 2> stored,
                                  std::array<int, 2> candidate) noexcept {
    TARVEK_ASSERT(counterBits >= 1 && counterBits <= 3);
    std::size_t countersPerWord = 0;
    const std::array<std::uint32_t, 2> greater =
        detail::rank1GreaterBits(counterBits, stored, candidate, countersPerWord);
    // Both words pass their dominance type: nothing to charge.
    if ((greater[0] | greater[1]) == 0) {
        return;
    }
    for (std::size_t word = 0; word < 2; ++word) {
        for (std::uint32_t bits = greater[word]; bits != 0; bits &= bits - 1) {
            const auto lowestBit = static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t memorySlot = word * countersPerWord + lowestBit / counterBits;
            if (memorySlot < duals.size()) {
                memory_ += duals[memorySlot];
            }
        }
    }
}

inline bool addRank1Below(unsigned counterBits, std::span<const std::int64_t> duals,
                          std::array<int, 2> stored, std::array<int, 2> candidate,
                          WideCharge& charge, WideCharge floor,
                          WideCharge limit) noexcept {
    TARVEK_ASSERT(counterBits >= 1 && counterBits <= 3);
    std::size_t countersPerWord = 0;
    const std::array<std::uint32_t, 2> greater =
        detail::rank1GreaterBits(counterBits, stored, candidate, countersPerWord);
    for (std::size_t word = 0; word < 2; ++word) {
        for (std::uint32_t bits = greater[word]; bits != 0; bits &= bits - 1) {
            const auto lowestBit = static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t memorySlot = word * countersPerWord + lowestBit / counterBits;
            if (memorySlot < duals.size()) {
                charge += duals[memorySlot];
                if (charge + floor >= limit) {
                    return false;
                }
            }
        }
    }
    return true;
}

inline std::int64_t SoftPenalty::value() const noexcept {
    const Wide total = memory_;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (total > kMax) {
        return kMax;
    }
    if (total < kMin) {
        return kMin;
    }
    return static_cast<std::int64_t>(total);
}

inline bool SoftPenalty::softDominates(std::int64_t storedCost,
                                       std::int64_t candidateCost) const noexcept {
    return passes_ && Wide{storedCost} + memory_ < Wide{candidateCost};
}

}  // namespace tarvek
