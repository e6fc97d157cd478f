#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvek::cuts {

// One row of a subset-row cut: a vertex row of the master and its multiplier.
struct SrRow {
    std::uint32_t vertex = 0;
    std::uint8_t multiplier = 0;
};

// One rank-1 (subset-row) cut of the family with `Rows` rows and denominator `Denominator`.
// A path pays the cut's dual once each time the running sum of the multipliers of the cut's
// vertices that it visits passes a multiple of the denominator. Labels keep the running sum only
// at the vertices of `memory`.
template <std::uint8_t Rows, std::uint8_t Denominator>
struct SrCutInfo {
    static_assert(Rows >= 1 && Denominator >= 2);
    static constexpr std::uint8_t kRows = Rows;
    static constexpr std::uint8_t kDenominator = Denominator;

    std::array<SrRow, Rows> rows{};
    // The vertices at which a label keeps this cut's counter.
    std::vector<std::uint32_t> memory;
    // In a graph model's setup data: round(1000000 x -dual), a positive charge in scaled units.
    std::int64_t scaledDual = 0;
    // In a graph model's setup data: -dual.
    double dual = 0.0;
};

// The eleven families, in the order in which every list of them is kept.
inline constexpr std::size_t kSrFamilyCount = 11;
inline constexpr std::array<std::array<std::uint8_t, 2>, kSrFamilyCount> kSrFamilies{{
    {1, 2}, {3, 2}, {5, 2}, {4, 3}, {5, 3}, {5, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 7}, {9, 8}}};

}  // namespace tarvek::cuts
