#pragma once

#include "graph/GraphSetupData.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvek {

// ng-route memory (Baldacci, Mingozzi, Roberti 2011, "New route relaxation and pricing
// strategies for the vehicle routing problem"). Every label of a simple-path configuration keeps,
// in one 32-bit word, the recently visited vertices that belong to the neighbourhood of the
// label's vertex: bit p set means the vertex at position p of that neighbourhood was visited.
// A label may not be extended to a remembered vertex. Only the first 32 entries of a
// neighbourhood have positions.
//
// The neighbourhoods belong to the graph setup data and are kept in outer vertex ids; setupData()
// translates them to the graph's inner ids and rebuilds the position tables: per vertex its at
// most 32 neighbours by inner id with their positions, so that the tables grow with the vertex
// count (not its square) and a position is four compares of eight entries of one row.
//
// setupData() runs while no labeling runs; the label operations only read the rule and may run
// concurrently. The setup data must outlive the rule.
template <ResourceConfiguration Config>
class NgSetRule {
    static_assert(Config::kSimplePaths, "ng-route memory exists only with simple paths");

public:
    using LabelType = typename Config::LabelType;

    static constexpr std::int8_t kNoPosition = -1;
    static constexpr std::size_t kMaxPositions = 32;

    // slot: the label slot that holds the memory word.
    NgSetRule(std::uint64_t slot, const GraphSetupData& setupData);

    // Rebuilds the position tables from the setup data's neighbourhoods, translated to inner ids.
    // std::domain_error "neighbourhoods: vertex id is not a vertex of the graph" when a list
    // belongs to, or names, an id that is not an outer vertex of the graph; the tables are then
    // left as they were.
    void setupData();

    // False when `next` is remembered by the label or is the label's own vertex.
    bool isFeasible(const LabelType& label, std::uint32_t next) const noexcept;
    // The memory word of the label extended to `next`.
    std::int32_t calcUpdate(const LabelType& label, std::uint32_t next) const noexcept;

    // The test and the move of the memory word over one step from `from` to `next`, prepared
    // once for the many labels at `from` that an engine extends to `next`: isFeasible and
    // calcUpdate with a step give what they give with `next`, for labels at `from` only.
    struct Step {
        // Per position of from's neighbourhood, the bit of next's neighbourhood that the vertex
        // there moves to (0: forgotten).
        std::array<std::uint32_t, kMaxPositions> moved;
        // The bit of `from` itself in next's neighbourhood (0 when none).
        std::uint32_t left;
        // The bit of `next` in from's neighbourhood (0 when none): a label remembering it may
        // not enter `next`.
        std::uint32_t remembered;
        // `next` is `from`: no simple-path walk takes the step.
        bool selfLoop;
        std::uint32_t from;

        // A join over the step of a forward label at `from` with a backward label at `next`
        // whose memory word is `backwardWord`: the bits the forward label's word may not hold
        // (positions of from's neighbourhood that are `next` itself or move onto a remembered
        // bit of the backward word), or nothing when no forward label joins it (a self-loop, or
        // the backward word remembers `from`).
        std::optional<std::uint32_t> refusedBits(std::uint32_t backwardWord) const noexcept {
            if (selfLoop || (left & backwardWord) != 0) {
                return std::nullopt;
            }
            std::uint32_t refused = remembered;
            for (std::size_t p = 0; p < moved.size(); ++p) {
                if ((moved[p] & backwardWord) != 0) {
                    refused |= std::uint32_t{1} << p;
                }
            }
            return refused;
        }
    };
    Step step(std::uint32_t from, std::uint32_t next) const noexcept;
    bool isFeasible(const LabelType& label, const Step& step) const noexcept;
    std::int32_t calcUpdate(const LabelType& label, const Step& step) const noexcept;

    // Whether a forward label at u and a backward label at v may be joined over the edge (u, v);
    // never over a self-loop (u = v).
    bool isFeasibleSplice(const LabelType& forward, const LabelType& backward) const noexcept;
    // The same with the step of that edge (step(u, v)): a join walks many forward labels at u
    // against one backward label, and the step moves each word without a position look-up.
    bool isFeasibleSplice(const LabelType& forward, const LabelType& backward,
                          const Step& step) const noexcept;

    std::uint64_t slot() const noexcept { return slot_; }
    const std::string& name() const noexcept { return name_; }
    std::size_t vertexCount() const noexcept { return vertexCount_; }
    // Position of inner vertex `w` in the neighbourhood of inner vertex `x`, or kNoPosition.
    std::int8_t position(std::uint32_t x, std::uint32_t w) const noexcept;
    // Bytes held by the position tables: linear in the vertex count.
    std::size_t tableBytes() const noexcept;
    // Moves whenever setupData changes the position tables (not when it rebuilds the same ones),
    // so that a Step prepared earlier is known to hold while it stays.
    std::uint64_t revision() const noexcept { return revision_; }

private:
    static constexpr std::uint32_t kNoVertex = GraphSetupData::kRemovedVertex;

    std::uint32_t word(const LabelType& label) const noexcept;

    std::uint64_t slot_;
    std::string name_ = "Ng";
    const GraphSetupData& setupData_;
    std::size_t vertexCount_ = 0;
    // Row x (kMaxPositions entries from x * kMaxPositions): x's neighbours by ascending inner id,
    // padded with kNoVertex (above every inner id), and beside each its position.
    std::vector<std::uint32_t> neighbours_;
    std::vector<std::int8_t> neighbourPositions_;
    // positionVertex_[x * 32 + p]: the vertex that holds position p of x's neighbourhood, so that
    // moving a memory word costs one step per remembered vertex.
    std::vector<std::uint32_t> positionVertex_;
    std::uint64_t revision_ = 0;
};

// Inline implementation

template <ResourceConfiguration Config>
inline std::int8_t NgSetRule<Config>::position(std::uint32_t x, std::uint32_t w) const noexcept {
    TARVEK_ASSERT(x < vertexCount_ && w < vertexCount_);
    static_assert(kMaxPositions == 32, "a row's entries fill one 32-bit mask");
    const std::size_t rowStart = std::size_t{x} * kMaxPositions;
    const std::uint32_t* row = neighbours_.data() + rowStart;
    // The row's 32 entries against w, eight at a time and without a branch (the padding never
    // equals an inner id): labeling asks for every edge it tries, and the compares, unlike the
    // steps of a search, do not wait for one another.
    const __m256i key = _mm256_set1_epi32(static_cast<int>(w));
    std::uint32_t found = 0;
    for (std::size_t part = 0; part < kMaxPositions / 8; ++part) {
        const __m256i entries =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8 * part));
        found |= static_cast<std::uint32_t>(_mm256_movemask_ps(
                     _mm256_castsi256_ps(_mm256_cmpeq_epi32(entries, key))))
                 << (8 * part);
    }
    return found == 0 ? kNoPosition
                      : neighbourPositions_[rowStart + static_cast<std::size_t>(
                                                           std::countr_zero(found))];
}

template <ResourceConfiguration Config>
inline std::uint32_t NgSetRule<Config>::word(const LabelType& label) const noexcept {
    TARVEK_ASSERT(slot_ < label.resources.size());
    return static_cast<std::uint32_t>(label.resources[slot_]);
}

template <ResourceConfiguration Config>
inline bool NgSetRule<Config>::isFeasible(const LabelType& label,
                                          std::uint32_t next) const noexcept {
    // The word never remembers the label's own vertex, yet a simple-path walk never stays on a
    // vertex: a self-loop is refused whatever the neighbourhoods say.
    if (next == label.vertex) {
        return false;
    }
    const std::int8_t p = position(label.vertex, next);
    return p == kNoPosition || ((word(label) >> p) & 1U) == 0;
}

template <ResourceConfiguration Config>
inline std::int32_t NgSetRule<Config>::calcUpdate(const LabelType& label,
                                                  std::uint32_t next) const noexcept {
    const std::uint32_t from = label.vertex;
    TARVEK_ASSERT(from < vertexCount_ && next < vertexCount_);
    const std::uint32_t* holders = positionVertex_.data() + std::size_t{from} * kMaxPositions;
    std::uint32_t result = 0;
    // A remembered vertex stays remembered when it is also a neighbour of `next`, at its position
    // there; the others are forgotten.
    for (std::uint32_t bits = word(label); bits != 0; bits &= bits - 1) {
        const std::uint32_t w = holders[std::countr_zero(bits)];
        if (w == kNoVertex) {
            continue;
        }
        const std::int8_t e = position(next, w);
        if (e != kNoPosition) {
            result |= 1U << e;
        }
    }
    const std::int8_t left = position(next, from);
    if (left != kNoPosition) {
        result |= 1U << left;
    }
    return static_cast<std::int32_t>(result);
}

template <ResourceConfiguration Config>
inline typename NgSetRule<Config>::Step NgSetRule<Config>::step(std::uint32_t from,
                                                               std::uint32_t next) const noexcept {
    TARVEK_ASSERT(from < vertexCount_ && next < vertexCount_);
    Step result;
    result.from = from;
    result.selfLoop = next == from;
    const std::int8_t p = position(from, next);
    result.remembered = p == kNoPosition ? 0U : 1U << p;
    const std::int8_t left = position(next, from);
    result.left = left == kNoPosition ? 0U : 1U << left;
    // Only the positions of from's neighbours can be set in a word: its row lists them (then
    // padding), each with its position.
    result.moved.fill(0U);
    const std::size_t rowStart = std::size_t{from} * kMaxPositions;
    for (std::size_t i = 0; i < kMaxPositions; ++i) {
        const std::uint32_t w = neighbours_[rowStart + i];
        if (w == kNoVertex) {
            break;
        }
        const std::int8_t e = position(next, w);
        if (e != kNoPosition) {
            result.moved[static_cast<std::size_t>(neighbourPositions_[rowStart + i])] = 1U << e;
        }
    }
    return result;
}

template <ResourceConfiguration Config>
inline bool NgSetRule<Config>::isFeasible(const LabelType& label,
                                          const Step& step) const noexcept {
    TARVEK_ASSERT(label.vertex == step.from);
    return !step.selfLoop && (word(label) & step.remembered) == 0;
}

template <ResourceConfiguration Config>
inline std::int32_t NgSetRule<Config>::calcUpdate(const LabelType& label,
                                                  const Step& step) const noexcept {
    TARVEK_ASSERT(label.vertex == step.from);
    std::uint32_t result = step.left;
    for (std::uint32_t bits = word(label); bits != 0; bits &= bits - 1) {
        result |= step.moved[static_cast<std::size_t>(std::countr_zero(bits))];
    }
    return static_cast<std::int32_t>(result);
}

template <ResourceConfiguration Config>
inline bool NgSetRule<Config>::isFeasibleSplice(const LabelType& forward,
                                                const LabelType& backward) const noexcept {
    if (!isFeasible(forward, backward.vertex)) {
        return false;
    }
    const auto moved = static_cast<std::uint32_t>(calcUpdate(forward, backward.vertex));
    return (moved & word(backward)) == 0;
}

template <ResourceConfiguration Config>
inline bool NgSetRule<Config>::isFeasibleSplice(const LabelType& forward,
                                                const LabelType& backward,
                                                const Step& step) const noexcept {
    TARVEK_ASSERT(step.selfLoop == (backward.vertex == step.from));
    if (!isFeasible(forward, step)) {
        return false;
    }
    const auto moved = static_cast<std::uint32_t>(calcUpdate(forward, step));
    return (moved & word(backward)) == 0;
}

// Declared after the inline definitions above: GCC does not inline a member of a class whose
// explicit instantiation is declared before the member's definition, and the engines call
// these per label and edge.
extern template class NgSetRule<VE_S>;
extern template class NgSetRule<VE_GV_S>;
extern template class NgSetRule<General_S>;

}  // namespace tarvek
