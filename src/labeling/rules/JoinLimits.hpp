#pragma once

// The join test of a HardRuleVector made ready for one backward label and one edge, so that the
// many forward labels a join walks against them are tested slot-block by slot-block instead of
// rule by rule.
//
// Every window and bound kind joins a forward label f with the backward label b exactly when
// f[slot] <= b[slot] - an offset that depends on the edge and its tail only (joinOffset), and
// the set kind exactly when f[slot] has no bit of a mask of the edge's head (joinForbidden). The
// edge's terms fold the list into one offset and one forbidden mask per slot (the largest
// offset, the union of the masks); `prepare` turns them into one limit per slot for the backward
// label (a slot no rule tests gets INT_MAX and mask 0), and `passes` compares a forward label's
// slots with them eight at a time: one AVX2 compare, and, and or per block of eight slots, on the
// label's contiguous slots. The bit kinds, whose join reads a code per vertex, are tested one by
// one after the blocks. The result is the list's isFeasibleSplice, pair for pair.
//
// An engine that joins many backward labels over the same edges computes each edge's terms once
// (edgeTerms, termWords() words) and prepares with them; prepare from the edge itself computes
// them each time.
//
// One object per thread: prepare writes it, passes only reads it. Its blocks are set up for the
// label size given to `size`, or else of the first prepare (all labels of one model have the same
// size); `size` also reads the rule list again. Not copyable, since it points into itself.

#include "labeling/labels/DominanceType.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <variant>
#include <vector>

namespace tarvek {

template <class L, class VD, class ED>
class JoinLimits {
public:
    using Rules = HardRuleVector<L, VD, ED>;

    explicit JoinLimits(const Rules& rules) : rules_(&rules) {}
    JoinLimits(const JoinLimits&) = delete;
    JoinLimits& operator=(const JoinLimits&) = delete;

    // Makes the test ready for forward labels at the edge's tail joined with `backward` at its
    // head. False when no forward label can pass (a limit below every int value); passes must
    // not be called then.
    bool prepare(const L& backward, const VD& tail, const VD& head, const ED& edge) noexcept;

    // Sets the object up for labels of `labelSize` slots and reads the rule list.
    void size(std::size_t labelSize);
    // Words of one edge's terms (after size): per tested block eight offsets, then the blocks'
    // masks, eight 32-bit lanes per block.
    std::size_t termWords() const noexcept { return blocks_ * (kLanes + kLanes / 2); }
    // Writes the terms of `edge` (tail to head) to `terms` (termWords() words).
    void edgeTerms(const VD& tail, const VD& head, const ED& edge,
                   std::int64_t* terms) const noexcept;
    // prepare with the terms edgeTerms wrote for the same edge (sized for labels of the
    // backward label's size).
    bool prepare(const L& backward, const std::int64_t* terms, const VD& tail, const VD& head,
                 const ED& edge) noexcept;

    // The list's isFeasibleSplice(forward, backward, tail, head, edge) for the prepared
    // arguments.
    bool passes(const L& forward) const noexcept;
    // Calls add(slot, limit) for every slot that the prepared test bounds (f[slot] <= limit,
    // limit below INT_MAX), in slot order. The masks and the bit kinds are left to passes.
    template <class Add>
    void forEachLimit(Add&& add) const noexcept {
        for (std::size_t block = 0; block < blocks_; ++block) {
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const std::size_t slot = block * kLanes + lane;
                const int limit = limit_[block].lanes[lane];
                if (slot < labelSize_ && limit != std::numeric_limits<int>::max()) {
                    add(slot, limit);
                }
            }
        }
    }

private:
    static constexpr std::size_t kLanes = IntBlock::kLanes;
    // Offsets are clamped to [-kOffsetEnd, kOffsetEnd]: from an int slot, an offset at or below
    // -kOffsetEnd leaves a limit above every int (no limit) and one at or above kOffsetEnd a
    // limit below every int, as the exact offset would. A slot no limit rule reads has
    // -kOffsetEnd.
    static constexpr std::int64_t kOffsetEnd = std::int64_t{1} << 40;

    const Rules* rules_;
    std::size_t labelSize_ = 0;
    // Blocks holding a slot a limit or mask rule reads (the others are never read).
    std::size_t blocks_ = 0;
    // The terms of prepare's edge.
    std::vector<std::int64_t> terms_;
    // Lanes of the last block inside the label.
    __m256i tailMask_ = _mm256_setzero_si256();
    // The limits and masks by block: in the object up to kInlineBlocks blocks, else in
    // `spill_`.
    static constexpr std::size_t kInlineBlocks = 4;
    IntBlock inline_[2 * kInlineBlocks];
    std::vector<IntBlock> spill_;
    IntBlock* limit_ = nullptr;
    IntBlock* forbidden_ = nullptr;
    // Indices of the rules tested one by one.
    std::vector<std::size_t> oneByOne_;
    // The limit and mask rules by kind (one list per alternative of the rule variant), so that
    // prepare calls each kind's fold directly instead of dispatching rule by rule twice.
    template <class Variant>
    struct ByKind;
    template <class... Kinds>
    struct ByKind<std::variant<Kinds...>> {
        using type = std::tuple<std::vector<const Kinds*>...>;
    };
    typename ByKind<typename Rules::Rule>::type byKind_;
    const L* backward_ = nullptr;
    const VD* tail_ = nullptr;
    const VD* head_ = nullptr;
    const ED* edge_ = nullptr;
};

// Inline implementation

namespace detail {

template <class Kind, class L, class VD, class ED>
concept JoinsByLimit = requires(const Kind& kind, const VD& data, const ED& edge) {
    { kind.joinOffset(data, edge) } -> std::same_as<std::int64_t>;
};

template <class Kind, class VD>
concept JoinsByMask = requires(const Kind& kind, const VD& data) {
    { kind.joinForbidden(data) } -> std::same_as<std::uint32_t>;
};

}  // namespace detail

template <class L, class VD, class ED>
void JoinLimits<L, VD, ED>::size(std::size_t labelSize) {
    labelSize_ = labelSize;
    const std::size_t blockCount = (labelSize + kLanes - 1) / kLanes;
    IntBlock* blocks = inline_;
    if (blockCount > kInlineBlocks) {
        spill_.resize(2 * blockCount);
        blocks = spill_.data();
    }
    limit_ = blocks;
    forbidden_ = blocks + blockCount;
    IntBlock open{};
    std::fill(std::begin(open.lanes), std::end(open.lanes), std::numeric_limits<int>::max());
    std::fill_n(limit_, blockCount, open);
    std::fill_n(forbidden_, blockCount, IntBlock{});
    oneByOne_.clear();
    std::apply([](auto&... lists) { (lists.clear(), ...); }, byKind_);
    std::size_t tested = 0;
    const auto& rules = rules_->rules();
    for (std::size_t r = 0; r < rules.size(); ++r) {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (detail::JoinsByLimit<Kind, L, VD, ED> ||
                              detail::JoinsByMask<Kind, VD>) {
                    TARVEK_ASSERT(kind.slot() < labelSize);
                    tested = std::max<std::size_t>(tested, kind.slot() + 1);
                    std::get<std::vector<const Kind*>>(byKind_).push_back(&kind);
                } else {
                    oneByOne_.push_back(r);
                }
            },
            rules[r]);
    }
    blocks_ = (tested + kLanes - 1) / kLanes;
    terms_.resize(termWords());
    alignas(32) int lanes[kLanes];
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        const std::size_t slot = (blocks_ == 0 ? 0 : (blocks_ - 1) * kLanes) + lane;
        lanes[lane] = slot < labelSize ? -1 : 0;
    }
    tailMask_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

template <class L, class VD, class ED>
inline void JoinLimits<L, VD, ED>::edgeTerms(const VD& tail, const VD& head, const ED& edge,
                                             std::int64_t* terms) const noexcept {
    const std::size_t lanes = blocks_ * kLanes;
    std::fill_n(terms, lanes, -kOffsetEnd);
    // The masks as 32-bit lanes after the offsets, read and written bytewise.
    auto* masks = reinterpret_cast<unsigned char*>(terms + lanes);
    std::fill_n(masks, lanes * sizeof(std::uint32_t), 0);
    // The largest offset and the union of the masks per slot: the same in any order.
    const auto fold = [&](const auto& list) {
        for (const auto* kind : list) {
            using Kind = std::decay_t<decltype(*kind)>;
            const std::size_t slot = kind->slot();
            if constexpr (detail::JoinsByLimit<Kind, L, VD, ED>) {
                terms[slot] = std::max(
                    terms[slot], std::clamp(kind->joinOffset(tail, edge), -kOffsetEnd, kOffsetEnd));
            } else if constexpr (detail::JoinsByMask<Kind, VD>) {
                std::uint32_t mask = 0;
                std::memcpy(&mask, masks + slot * sizeof mask, sizeof mask);
                mask |= kind->joinForbidden(head);
                std::memcpy(masks + slot * sizeof mask, &mask, sizeof mask);
            }
        }
    };
    std::apply([&](const auto&... lists) { (fold(lists), ...); }, byKind_);
}

template <class L, class VD, class ED>
inline bool JoinLimits<L, VD, ED>::prepare(const L& backward, const VD& tail, const VD& head,
                                           const ED& edge) noexcept {
    if (limit_ == nullptr || backward.resources.size() != labelSize_) {
        // Once per object in practice; allocation failure ends the program as for any label.
        size(backward.resources.size());
    }
    edgeTerms(tail, head, edge, terms_.data());
    return prepare(backward, terms_.data(), tail, head, edge);
}

template <class L, class VD, class ED>
inline bool JoinLimits<L, VD, ED>::prepare(const L& backward, const std::int64_t* terms,
                                           const VD& tail, const VD& head,
                                           const ED& edge) noexcept {
    TARVEK_ASSERT(limit_ != nullptr && backward.resources.size() == labelSize_);
    backward_ = &backward;
    tail_ = &tail;
    head_ = &head;
    edge_ = &edge;
    // Per block: the backward label's slots less the offsets in 64 bits, the lowest of them
    // tested against INT_MIN, clamped into the int range and packed into the block's lanes.
    // Lanes that no rule reads and lanes past the label (read as 0) have the offset
    // -kOffsetEnd and so the limit INT_MAX.
    const int* slots = backward.resources.data();
    const __m256i intMin = _mm256_set1_epi64x(std::numeric_limits<int>::min());
    const __m256i intMax = _mm256_set1_epi64x(std::numeric_limits<int>::max());
    const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const auto* masks = reinterpret_cast<const __m256i*>(terms + blocks_ * kLanes);
    __m256i below = _mm256_setzero_si256();
    for (std::size_t block = 0; block < blocks_; ++block) {
        const int* at = slots + block * kLanes;
        const __m256i values = (block + 1) * kLanes <= labelSize_
                                   ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                   : _mm256_maskload_epi32(at, tailMask_);
        const auto* offsets = reinterpret_cast<const __m256i*>(terms + block * kLanes);
        __m256i low = _mm256_sub_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(values)),
                                       _mm256_loadu_si256(offsets));
        __m256i high =
            _mm256_sub_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(values, 1)),
                             _mm256_loadu_si256(offsets + 1));
        below = _mm256_or_si256(below, _mm256_cmpgt_epi64(intMin, low));
        below = _mm256_or_si256(below, _mm256_cmpgt_epi64(intMin, high));
        low = _mm256_blendv_epi8(low, intMin, _mm256_cmpgt_epi64(intMin, low));
        low = _mm256_blendv_epi8(low, intMax, _mm256_cmpgt_epi64(low, intMax));
        high = _mm256_blendv_epi8(high, intMin, _mm256_cmpgt_epi64(intMin, high));
        high = _mm256_blendv_epi8(high, intMax, _mm256_cmpgt_epi64(high, intMax));
        // The low 32 bits of each 64-bit lane, in order: four from `low`, four from `high`.
        const __m128i packedLow =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(low, evenLanes));
        const __m128i packedHigh =
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(high, evenLanes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(&limit_[block]),
                           _mm256_set_m128i(packedHigh, packedLow));
        _mm256_store_si256(reinterpret_cast<__m256i*>(&forbidden_[block]),
                           _mm256_loadu_si256(masks + block));
    }
    return _mm256_testz_si256(below, below) != 0;
}

template <class L, class VD, class ED>
inline bool JoinLimits<L, VD, ED>::passes(const L& forward) const noexcept {
    TARVEK_ASSERT(forward.resources.size() == labelSize_);
    const int* slots = forward.resources.data();
    __m256i fail = _mm256_setzero_si256();
    for (std::size_t block = 0; block < blocks_; ++block) {
        const int* at = slots + block * kLanes;
        // The last block may reach past the label: its outside lanes are not read (0 instead,
        // which passes the open limit and the empty mask of a slot no rule tests).
        const __m256i values = (block + 1) * kLanes <= labelSize_
                                   ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
                                   : _mm256_maskload_epi32(at, tailMask_);
        const __m256i limit = _mm256_load_si256(reinterpret_cast<const __m256i*>(&limit_[block]));
        const __m256i forbidden =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(&forbidden_[block]));
        fail = _mm256_or_si256(fail, _mm256_cmpgt_epi32(values, limit));
        fail = _mm256_or_si256(fail, _mm256_and_si256(values, forbidden));
    }
    if (!_mm256_testz_si256(fail, fail)) {
        return false;
    }
    const auto& rules = rules_->rules();
    for (const std::size_t r : oneByOne_) {
        const bool accepted = std::visit(
            [&](const auto& kind) {
                return kind.isFeasibleSplice(forward, *backward_, *tail_, *head_, *edge_);
            },
            rules[r]);
        if (!accepted) {
            return false;
        }
    }
    return true;
}

}  // namespace tarvek
