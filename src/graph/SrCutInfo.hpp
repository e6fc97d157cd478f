#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace tarvek::cuts {

// One vertex of a subset-row cut: an inner vertex id of the cut's graph and the numerator of its
// multiplier (the multiplier is coef / D).
struct SrVertex {
    std::uint32_t vertexId = 0;
    std::uint8_t coef = 0;

    friend bool operator==(const SrVertex&, const SrVertex&) = default;
};

// One rank-1 (subset-row) cut of the family (R, D): R vertices with multiplier numerators over
// the common denominator D, and the cut's limited memory.
//
// What the cut means for a path: walk the tail vertex of each edge of the path in order with a
// running count that starts at 0. A vertex outside `neighbours` resets the count; a vertex of
// `vertices` inside `neighbours` adds its `coef`, and each time the count reaches D the path's
// coefficient grows by count / D and the count keeps count mod D; any other vertex of
// `neighbours` leaves the count alone. The cut row bounds the sum of coefficient times path value
// by the right-hand side floor(sum of coef / D).
template <std::uint8_t R, std::uint8_t D>
struct SrCutInfo {
    static_assert(R >= 1 && D >= 2);
    static constexpr std::uint8_t kVertexCount = R;
    static constexpr std::uint8_t kDenominator = D;

    std::array<SrVertex, R> vertices{};
    // The cut's limited memory: sorted, no duplicates, holds every vertex of `vertices` once the
    // separator has built it.
    std::vector<std::uint32_t> neighbours;
    // While the cut is a separator candidate: its violation in units of 1/128. In the record of a
    // master row and in the setup data's copies: the dual charge round(scale x -dual) in the
    // graph's integer cost units, positive.
    std::int64_t cost = 0;
    // In the record of a master row: the negated dual of the row; 0 for a candidate.
    double dual = 0.0;

    // floor(sum of the numerators / D): the upper bound of the cut's master row.
    std::uint32_t rightHandSide() const noexcept {
        std::uint32_t sum = 0;
        for (const SrVertex& v : vertices) {
            sum += v.coef;
        }
        return sum / D;
    }
};

// The eleven families, in the order in which every list of them is kept.
inline constexpr std::size_t kSrFamilyCount = 11;
inline constexpr std::array<std::array<std::uint8_t, 2>, kSrFamilyCount> kSrFamilies{{
    {1, 2}, {3, 2}, {5, 2}, {4, 3}, {5, 3}, {5, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 7}, {9, 8}}};

// A cut of any family; the alternative's index is the family's position in kSrFamilies. A
// default-constructed variant is the all-zero (1, 2) record that non-cut master rows carry.
using SrCutVariant =
    std::variant<SrCutInfo<1, 2>, SrCutInfo<3, 2>, SrCutInfo<5, 2>, SrCutInfo<4, 3>,
                 SrCutInfo<5, 3>, SrCutInfo<5, 4>, SrCutInfo<5, 5>, SrCutInfo<6, 5>,
                 SrCutInfo<7, 6>, SrCutInfo<8, 7>, SrCutInfo<9, 8>>;

// Bits a label spends on a cut's running count: 1 for the D = 2 families, 2 for indices 3 to 5,
// 3 for the rest (enough to hold 0 to D - 1 in every case).
constexpr std::uint8_t counterBits(std::size_t familyIndex) noexcept {
    return familyIndex < 3 ? 1 : familyIndex < 6 ? 2 : 3;
}

}  // namespace tarvek::cuts
