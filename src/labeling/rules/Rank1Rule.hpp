#pragma once

#include "graph/GraphSetupData.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {

namespace detail {

// The bits of `value` under `keep`, packed and spread over the bits of `place` in order. BMI2 is
// not among the processor's required sets: callers use it only where hasBitDeposit() holds.
__attribute__((target("bmi2"))) inline std::uint64_t depositExtracted(
    std::uint64_t value, std::uint64_t keep, std::uint64_t place) noexcept {
    return _pdep_u64(_pext_u64(value, keep), place);
}

bool hasBitDeposit() noexcept;

}  // namespace detail

// Limited-memory rank-1 (subset-row) cut memory (Pecin, Pessoa, Poggi, Uchoa 2017, "Improved
// branch-cut-and-price for capacitated vehicle routing"). A cut (R rows, denominator D) charges a
// path its dual once each time the running sum of the multipliers of the cut's vertices on the
// path passes a multiple of D. A label keeps that running sum modulo D (the cut's counter) only
// while it stays on the cut's memory vertices; the counters of many cuts are packed, K bits
// each, into two 32-bit label words.
//
// One rule per counter width K serves a fixed group of families: K = 1 the families with D = 2,
// K = 2 those with D = 3 and 4, K = 3 those with D = 5 to 8. At a vertex the cuts it remembers
// take memory slots 0, 1, ... in cut order; slot s is the counter at bit position K x s (for
// K = 3 ten counters per word, bits 30 and 31 unused). A vertex remembers at most 64, 32 or 20
// cuts; further cuts overflow and are counted in the setup data's overflow map of width K.
//
// The cut records hold inner vertex ids. A row whose vertex does not remember the cut is not
// counted, in extension and in path-cost replay alike.
//
// Slots are given in cut order at every vertex, so the cuts that two vertices both remember
// hold their counters in the same order at both. On graphs of up to kPairTableMaxVertices
// vertices the rule keeps, per ordered pair of vertices, the counter bits of those shared cuts
// at either end, and where the processor has BMI2 a transfer is one bit extract and one bit
// deposit instead of a step per counter (labels on long routes carry dozens of counters).
//
// setupData() runs while no labeling runs; the label operations only read the rule and may run
// concurrently. The setup data must outlive the rule.
template <ResourceConfiguration Config, std::uint8_t K>
class Rank1Rule {
    static_assert(Config::kSimplePaths, "rank-1 memory exists only with simple paths");
    static_assert(K >= 1 && K <= 3, "counter widths are 1, 2 and 3 bits");

public:
    using LabelType = typename Config::LabelType;
    using Words = std::array<int, 2>;

    static constexpr std::uint8_t kCounterBits = K;
    static constexpr std::size_t kSlotsPerVertex = K == 1 ? 64 : (K == 2 ? 32 : 20);
    static constexpr DominanceType kDominanceType =
        K == 1 ? DominanceType::Subset : (K == 2 ? DominanceType::Counter2 : DominanceType::Counter3);
    static constexpr std::int8_t kNoPosition = -1;
    // Graphs of more vertices transfer counter by counter: the pair table would grow with the
    // square of the vertex count (16 bytes a pair, 1 MiB at this size).
    static constexpr std::size_t kPairTableMaxVertices = 256;

    // firstSlot, secondSlot: the label slots of the two memory words. vertexCount: the setup
    // data's vertex count, refreshed by the graph model before every set-up.
    Rank1Rule(std::uint64_t firstSlot, std::uint64_t secondSlot, const std::uint64_t& vertexCount,
              std::string name, GraphSetupData& setupData);

    // Lays the setup data's current cuts of this rule's families out on the vertices and refills
    // the overflow map of width K. std::domain_error "cuts: vertex id is not a vertex of the
    // graph" when a row or memory vertex is at or above the vertex count; nothing changes then.
    void setupData();

    // The two memory words that the label's counters give at vertex `vertex`.
    Words transferBits(const LabelType& label, std::uint32_t vertex) const noexcept;
    // The cost increment and the two new memory words of the label extended to `vertex`.
    std::pair<std::int64_t, Words> calcUpdate(const LabelType& label,
                                              std::uint32_t vertex) const noexcept;
    // The rank-1 charge that the join of a forward label at u and a backward label at v owes
    // beyond the two labels' costs.
    std::int64_t calcSplice(const LabelType& forward, const LabelType& backward) const noexcept;

    // Scaled duals of the cuts remembered at `vertex`, entry s belonging to memory slot s.
    std::span<const std::int64_t> duals(std::uint32_t vertex) const noexcept;
    // The sum of the negative duals remembered at `vertex` (0 when none is negative): no set of
    // this rule's charges at `vertex` sums to less, so a soft test may stop charging early.
    std::int64_t lowestCharge(std::uint32_t vertex) const noexcept;
    // Bit position of cut `cut` (index within this rule) at `vertex`, or kNoPosition.
    std::int8_t position(std::uint32_t vertex, std::size_t cut) const noexcept;
    std::size_t cutCount() const noexcept { return cuts_.size(); }

    std::uint64_t firstSlot() const noexcept { return firstSlot_; }
    std::uint64_t secondSlot() const noexcept { return secondSlot_; }
    const std::string& name() const noexcept { return name_; }

    // The k-bit counter at bit position p of a pair of memory words, and its update.
    static std::uint32_t counter(const std::array<std::uint32_t, 2>& words, unsigned p) noexcept;
    static void setCounter(std::array<std::uint32_t, 2>& words, unsigned p,
                           std::uint32_t value) noexcept;

private:
    static constexpr unsigned kWordBits = K == 3 ? 30 : 32;
    static constexpr std::uint32_t kCounterMask = (1U << K) - 1;
    // The lowest bit of every counter of a word.
    static constexpr std::uint32_t kCounterStarts = K == 1 ? 0xFFFFFFFFu
                                                    : K == 2 ? 0x55555555u
                                                             : 0x09249249u;
    static constexpr std::uint32_t kNoCut = 0xFFFFFFFFu;

    struct Cut {
        std::int64_t scaledDual;
        std::uint32_t denominator;
    };
    struct Row {
        std::uint32_t cut;
        std::uint32_t multiplier;
    };

    std::array<std::uint32_t, 2> words(const LabelType& label) const noexcept;
    // The counters of the label's words that `vertex` remembers, moved one by one.
    Words transferByCounter(const std::array<std::uint32_t, 2>& old, std::uint32_t from,
                            std::uint32_t vertex) const noexcept;
    // Refills pairMasks_ from positions_ (cutCount cuts over the first vertices_ vertices).
    void buildPairMasks(std::size_t cutCount);

    std::uint64_t firstSlot_;
    std::uint64_t secondSlot_;
    const std::uint64_t& vertexCount_;
    std::string name_;
    GraphSetupData& setupData_;

    // Vertex count of the last set-up.
    std::size_t vertices_ = 0;
    std::vector<Cut> cuts_;
    // positions_[v * cutCount + c]: bit position of cut c at vertex v.
    std::vector<std::int8_t> positions_;
    // Per vertex (offsets v .. v + 1): the dual of every memory slot, in slot order.
    std::vector<std::size_t> dualOffsets_;
    std::vector<std::int64_t> duals_;
    // Per vertex: the sum of its negative duals (saturated).
    std::vector<std::int64_t> lowestCharges_;
    // Per vertex: the distinct cuts it remembers, in cut order.
    std::vector<std::size_t> cutOffsets_;
    std::vector<std::uint32_t> cutsAt_;
    // Per vertex (kSlotsPerVertex entries from v * kSlotsPerVertex): the cut whose counter each
    // memory slot holds, kNoCut for a slot no cut holds.
    std::vector<std::uint32_t> slotCuts_;
    // Per vertex: the counted rows at that vertex, in cut order and row order.
    std::vector<std::size_t> rowOffsets_;
    std::vector<Row> rowsAt_;
    // Per ordered pair (u, v), at u x vertices_ + v: the bits of u's counters whose cuts v
    // remembers too (keep) and the bits of v's counters of the same cuts (place), both over the
    // two memory words as one 64-bit value (first word low). Empty without cuts, above
    // kPairTableMaxVertices vertices or without BMI2.
    struct PairMasks {
        std::uint64_t keep = 0;
        std::uint64_t place = 0;
    };
    std::vector<PairMasks> pairMasks_;
};

template <ResourceConfiguration Config>
using Rank1Rule1 = Rank1Rule<Config, 1>;
template <ResourceConfiguration Config>
using Rank1Rule2 = Rank1Rule<Config, 2>;
template <ResourceConfiguration Config>
using Rank1Rule3 = Rank1Rule<Config, 3>;

// Inline implementation

template <ResourceConfiguration Config, std::uint8_t K>
inline std::uint32_t Rank1Rule<Config, K>::counter(const std::array<std::uint32_t, 2>& words,
                                                   unsigned p) noexcept {
    return (words[p / kWordBits] >> (p % kWordBits)) & kCounterMask;
}

template <ResourceConfiguration Config, std::uint8_t K>
inline void Rank1Rule<Config, K>::setCounter(std::array<std::uint32_t, 2>& words, unsigned p,
                                             std::uint32_t value) noexcept {
    std::uint32_t& word = words[p / kWordBits];
    const unsigned shift = p % kWordBits;
    word = (word & ~(kCounterMask << shift)) | ((value & kCounterMask) << shift);
}

template <ResourceConfiguration Config, std::uint8_t K>
inline std::array<std::uint32_t, 2> Rank1Rule<Config, K>::words(
    const LabelType& label) const noexcept {
    TARVEK_ASSERT(firstSlot_ < label.resources.size() && secondSlot_ < label.resources.size());
    return {static_cast<std::uint32_t>(label.resources[firstSlot_]),
            static_cast<std::uint32_t>(label.resources[secondSlot_])};
}

template <ResourceConfiguration Config, std::uint8_t K>
inline std::int8_t Rank1Rule<Config, K>::position(std::uint32_t vertex,
                                                  std::size_t cut) const noexcept {
    TARVEK_ASSERT(vertex < vertices_ && cut < cuts_.size());
    return positions_[std::size_t{vertex} * cuts_.size() + cut];
}

template <ResourceConfiguration Config, std::uint8_t K>
inline std::span<const std::int64_t> Rank1Rule<Config, K>::duals(
    std::uint32_t vertex) const noexcept {
    TARVEK_ASSERT(vertex < vertices_);
    return {duals_.data() + dualOffsets_[vertex], duals_.data() + dualOffsets_[vertex + 1]};
}

template <ResourceConfiguration Config, std::uint8_t K>
inline std::int64_t Rank1Rule<Config, K>::lowestCharge(std::uint32_t vertex) const noexcept {
    TARVEK_ASSERT(vertex < vertices_);
    return lowestCharges_[vertex];
}

template <ResourceConfiguration Config, std::uint8_t K>
inline typename Rank1Rule<Config, K>::Words Rank1Rule<Config, K>::transferBits(
    const LabelType& label, std::uint32_t vertex) const noexcept {
    TARVEK_ASSERT(label.vertex < vertices_ && vertex < vertices_);
    const std::array<std::uint32_t, 2> old = words(label);
    // A label whose counters are all 0 moves none (the usual case for most memories).
    if ((old[0] | old[1]) == 0) {
        return {0, 0};
    }
    if (!pairMasks_.empty()) {
        const PairMasks& masks = pairMasks_[std::size_t{label.vertex} * vertices_ + vertex];
        const std::uint64_t both = std::uint64_t{old[0]} | (std::uint64_t{old[1]} << 32);
        const std::uint64_t moved = detail::depositExtracted(both, masks.keep, masks.place);
        return {static_cast<int>(static_cast<std::uint32_t>(moved)),
                static_cast<int>(static_cast<std::uint32_t>(moved >> 32))};
    }
    return transferByCounter(old, label.vertex, vertex);
}

template <ResourceConfiguration Config, std::uint8_t K>
inline typename Rank1Rule<Config, K>::Words Rank1Rule<Config, K>::transferByCounter(
    const std::array<std::uint32_t, 2>& old, std::uint32_t from,
    std::uint32_t vertex) const noexcept {
    std::array<std::uint32_t, 2> moved{0, 0};
    const std::int8_t* to = positions_.data() + std::size_t{vertex} * cuts_.size();
    const std::uint32_t* slotCut = slotCuts_.data() + std::size_t{from} * kSlotsPerVertex;
    // Only the counters that are not 0 move (most are 0 on most labels): each word's counters
    // are visited by the lowest bit of those that are not.
    for (unsigned w = 0; w < 2; ++w) {
        const std::uint32_t word = old[w];
        std::uint32_t live = word;
        if constexpr (K >= 2) live |= word >> 1;
        if constexpr (K >= 3) live |= word >> 2;
        live &= kCounterStarts;
        while (live != 0) {
            const auto bit = static_cast<unsigned>(std::countr_zero(live));
            live &= live - 1;
            const std::uint32_t cut = slotCut[(w * kWordBits + bit) / K];
            if (cut != kNoCut && to[cut] != kNoPosition) {
                setCounter(moved, static_cast<unsigned>(to[cut]), (word >> bit) & kCounterMask);
            }
        }
    }
    return {static_cast<int>(moved[0]), static_cast<int>(moved[1])};
}

template <ResourceConfiguration Config, std::uint8_t K>
inline std::pair<std::int64_t, typename Rank1Rule<Config, K>::Words>
Rank1Rule<Config, K>::calcUpdate(const LabelType& label, std::uint32_t vertex) const noexcept {
    const Words transferred = transferBits(label, vertex);
    std::array<std::uint32_t, 2> result{static_cast<std::uint32_t>(transferred[0]),
                                        static_cast<std::uint32_t>(transferred[1])};
    std::int64_t increment = 0;
    const std::int8_t* at = positions_.data() + std::size_t{vertex} * cuts_.size();
    for (std::size_t i = rowOffsets_[vertex]; i < rowOffsets_[vertex + 1]; ++i) {
        const Row& row = rowsAt_[i];
        const Cut& cut = cuts_[row.cut];
        const auto p = static_cast<unsigned>(at[row.cut]);
        const std::uint32_t sum = counter(result, p) + row.multiplier;
        // One charge per multiple of the denominator passed; a multiplier below the denominator
        // passes at most one.
        increment += static_cast<std::int64_t>(sum / cut.denominator) * cut.scaledDual;
        setCounter(result, p, sum % cut.denominator);
    }
    return {increment, {static_cast<int>(result[0]), static_cast<int>(result[1])}};
}

template <ResourceConfiguration Config, std::uint8_t K>
inline std::int64_t Rank1Rule<Config, K>::calcSplice(const LabelType& forward,
                                                     const LabelType& backward) const noexcept {
    const std::uint32_t v = backward.vertex;
    const Words moved = transferBits(forward, v);
    const std::array<std::uint32_t, 2> forwardWords{static_cast<std::uint32_t>(moved[0]),
                                                    static_cast<std::uint32_t>(moved[1])};
    const std::array<std::uint32_t, 2> backwardWords = words(backward);
    const std::int8_t* at = positions_.data() + std::size_t{v} * cuts_.size();
    std::int64_t penalty = 0;
    // Both counters are below the denominator, so each cut is charged at most once.
    for (std::size_t i = cutOffsets_[v]; i < cutOffsets_[v + 1]; ++i) {
        const std::uint32_t c = cutsAt_[i];
        const auto p = static_cast<unsigned>(at[c]);
        const std::uint32_t sum = counter(forwardWords, p) + counter(backwardWords, p);
        penalty += static_cast<std::int64_t>(sum / cuts_[c].denominator) * cuts_[c].scaledDual;
    }
    return penalty;
}

// Declared after the inline definitions above: GCC does not inline a member of a class whose
// explicit instantiation is declared before the member's definition, and the engines call
// these per label and edge.
extern template class Rank1Rule<VE_S, 1>;
extern template class Rank1Rule<VE_S, 2>;
extern template class Rank1Rule<VE_S, 3>;
extern template class Rank1Rule<VE_GV_S, 1>;
extern template class Rank1Rule<VE_GV_S, 2>;
extern template class Rank1Rule<VE_GV_S, 3>;
extern template class Rank1Rule<General_S, 1>;
extern template class Rank1Rule<General_S, 2>;
extern template class Rank1Rule<General_S, 3>;

}  // namespace tarvek
