#pragma once

// The join test of a HardRuleVector made ready for one backward label and one edge, so that the
// many forward labels a join walks against them are tested slot-block by slot-block instead of
// rule by rule.
//
// Every window and bound kind joins a forward label f with the backward label b exactly when
// f[slot] <= a limit that depends on b, the edge and its tail only (joinLimit), and the set kind
// exactly when f[slot] has no bit of a mask of the edge's head (joinForbidden). `prepare` folds
// the list into one limit and one forbidden mask per slot (the tightest limit, the union of the
// masks; a slot no rule tests gets INT_MAX and 0), and `passes` compares a forward label's
// slots with them eight at a time: one AVX2 compare, and, and or per block of eight slots, on the
// label's contiguous slots. The bit kinds, whose join reads a code per vertex, are tested one by
// one after the blocks. The result is the list's isFeasibleSplice, pair for pair.
//
// One object per thread: prepare writes it, passes only reads it. Its blocks are set up for the
// label size of the first prepare (all labels of one model have the same size); not copyable,
// since it points into itself.

#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/HardRuleVector.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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

    // The list's isFeasibleSplice(forward, backward, tail, head, edge) for the prepared
    // arguments.
    bool passes(const L& forward) const noexcept;

private:
    static constexpr std::size_t kLanes = IntBlock::kLanes;

    void size(std::size_t labelSize);

    const Rules* rules_;
    std::size_t labelSize_ = 0;
    // Blocks holding a tested slot (the others are never read).
    std::size_t blocks_ = 0;
    // Lanes of the last block inside the label.
    __m256i tailMask_ = _mm256_setzero_si256();
    // The limits and masks by block: in the object up to kInlineBlocks blocks (so that an
    // engine may make one per join call without an allocation), else in `spill_`.
    static constexpr std::size_t kInlineBlocks = 4;
    IntBlock inline_[2 * kInlineBlocks];
    std::vector<IntBlock> spill_;
    IntBlock* limit_ = nullptr;
    IntBlock* forbidden_ = nullptr;
    // Indices of the rules tested one by one.
    std::vector<std::size_t> oneByOne_;
    const L* backward_ = nullptr;
    const VD* tail_ = nullptr;
    const VD* head_ = nullptr;
    const ED* edge_ = nullptr;
};

// Inline implementation

namespace detail {

template <class Kind, class L, class VD, class ED>
concept JoinsByLimit = requires(const Kind& kind, const L& label, const VD& data, const ED& edge) {
    { kind.joinLimit(label, data, edge) } -> std::same_as<std::int64_t>;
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
                } else {
                    oneByOne_.push_back(r);
                }
            },
            rules[r]);
    }
    blocks_ = (tested + kLanes - 1) / kLanes;
    alignas(32) int lanes[kLanes];
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        const std::size_t slot = (blocks_ == 0 ? 0 : (blocks_ - 1) * kLanes) + lane;
        lanes[lane] = slot < labelSize ? -1 : 0;
    }
    tailMask_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

template <class L, class VD, class ED>
inline bool JoinLimits<L, VD, ED>::prepare(const L& backward, const VD& tail, const VD& head,
                                           const ED& edge) noexcept {
    if (limit_ == nullptr || backward.resources.size() != labelSize_) {
        // Once per object in practice; allocation failure ends the program as for any label.
        size(backward.resources.size());
    }
    backward_ = &backward;
    tail_ = &tail;
    head_ = &head;
    edge_ = &edge;
    const auto& rules = rules_->rules();
    // Reset the tested slots, then fold every rule into its slot.
    for (const auto& rule : rules) {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (detail::JoinsByLimit<Kind, L, VD, ED> ||
                              detail::JoinsByMask<Kind, VD>) {
                    const std::size_t slot = kind.slot();
                    limit_[slot / kLanes].lanes[slot % kLanes] = std::numeric_limits<int>::max();
                    forbidden_[slot / kLanes].lanes[slot % kLanes] = 0;
                }
            },
            rule);
    }
    bool possible = true;
    for (const auto& rule : rules) {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (detail::JoinsByLimit<Kind, L, VD, ED>) {
                    const std::int64_t limit = kind.joinLimit(backward, tail, edge);
                    if (limit < std::numeric_limits<int>::min()) {
                        possible = false;
                        return;
                    }
                    int& lane = limit_[kind.slot() / kLanes].lanes[kind.slot() % kLanes];
                    lane = static_cast<int>(std::min<std::int64_t>(lane, limit));
                } else if constexpr (detail::JoinsByMask<Kind, VD>) {
                    int& lane = forbidden_[kind.slot() / kLanes].lanes[kind.slot() % kLanes];
                    lane = static_cast<int>(static_cast<std::uint32_t>(lane) |
                                            kind.joinForbidden(head));
                }
            },
            rule);
    }
    return possible;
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
