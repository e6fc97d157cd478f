#pragma once

// The left-hand side of one rank-1 cut at the fractional LP solution, over the separator's byte
// tables (ColumnBytes): for every column c with value byte w(c) and visit bytes a_i(c) of the
// cut's vertices, t(c) = sum_i u_i a_i(c), q(c) = floor(t(c) / D), and the result is
// sum_c w(c) q(c), in units of 1/128 of an LP value.
//
// Lanes never wrap. t is summed with saturating byte additions, so it is min(255, t); the
// division is exact for every byte (a 16-bit multiply-high by ceil(65536 / D), checked below);
// w x q is formed by 16-bit multiply-adds into 32-bit lanes, flushed to a 64-bit total before
// they could overflow. Saturating t only lowers q, so the result never exceeds the true left-hand
// side of the cut over the same byte values.
//
// cutLhsScalar is the reference of the same lane formulas, one column at a time.
//
// Because min(255, min(255, x) + y) = min(255, x + y) for non-negative x and y, the weighted sum
// of a candidate's first vertices can be formed once (addSaturated) and shared by every candidate
// that extends them: cutLhs over the rows {prefix, last} with multipliers {1, u} equals cutLhs
// over all the candidate's rows.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvek::cuts {

// floor(t / D) = (t x kDivisionFactor<D>) >> 16 for every byte t.
template <std::uint8_t D>
inline constexpr std::uint16_t kDivisionFactor = static_cast<std::uint16_t>((65536U + D - 1U) / D);

template <std::uint8_t D>
constexpr bool divisionIsExactForBytes() {
    for (std::uint32_t t = 0; t < 256; ++t) {
        if (((t * kDivisionFactor<D>) >> 16) != t / D) return false;
    }
    return true;
}
static_assert(divisionIsExactForBytes<2>() && divisionIsExactForBytes<3>() && divisionIsExactForBytes<4>() &&
              divisionIsExactForBytes<5>() && divisionIsExactForBytes<6>() && divisionIsExactForBytes<7>() &&
              divisionIsExactForBytes<8>());

// Blocks summed in 32-bit lanes before the flush: one block adds at most 2 x 2 x 127 x 255 to a
// lane, and 8192 such blocks stay below 2^31.
inline constexpr std::size_t kFlushBlocks = 8192;

// `rows[i]` and `values` point to `blocks` 32-byte aligned blocks of 32 bytes each.
template <std::size_t R, std::uint8_t D>
std::int64_t cutLhs(const std::array<const std::uint8_t*, R>& rows, const std::array<std::uint8_t, R>& multipliers,
                    const std::uint8_t* values, std::size_t blocks) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(kDivisionFactor<D>));
    std::int64_t total = 0;
    for (std::size_t start = 0; start < blocks; start += kFlushBlocks) {
        const std::size_t end = std::min(blocks, start + kFlushBlocks);
        __m256i sums = zero;
        for (std::size_t b = start; b < end; ++b) {
            const std::size_t offset = b * 32;
            __m256i t = zero;
            for (std::size_t i = 0; i < R; ++i) {
                const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[i] + offset));
                for (std::uint8_t k = 0; k < multipliers[i]; ++k) t = _mm256_adds_epu8(t, a);
            }
            const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(values + offset));
            // The same unpacking of t and w keeps every column's pair in one 16-bit lane.
            const __m256i qLow = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(t, zero), factor);
            const __m256i qHigh = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(t, zero), factor);
            // q <= 127 and w <= 255: the signed 16-bit multiply-add is exact.
            sums = _mm256_add_epi32(sums, _mm256_madd_epi16(qLow, _mm256_unpacklo_epi8(w, zero)));
            sums = _mm256_add_epi32(sums, _mm256_madd_epi16(qHigh, _mm256_unpackhi_epi8(w, zero)));
        }
        alignas(32) std::array<std::int32_t, 8> lanes;
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), sums);
        for (const std::int32_t lane : lanes) total += lane;
    }
    return total;
}

// dest = min(255, base + multiplier x row) byte by byte, over `blocks` 32-byte aligned blocks;
// a null base stands for zeros, and dest may be base.
inline void addSaturated(std::uint8_t* dest, const std::uint8_t* base, const std::uint8_t* row,
                         std::uint8_t multiplier, std::size_t blocks) noexcept {
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t offset = b * 32;
        __m256i t = base == nullptr ? _mm256_setzero_si256()
                                    : _mm256_load_si256(reinterpret_cast<const __m256i*>(base + offset));
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(row + offset));
        for (std::uint8_t k = 0; k < multiplier; ++k) t = _mm256_adds_epu8(t, a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(dest + offset), t);
    }
}

template <std::size_t R, std::uint8_t D>
std::int64_t cutLhsScalar(const std::array<const std::uint8_t*, R>& rows,
                          const std::array<std::uint8_t, R>& multipliers, const std::uint8_t* values,
                          std::size_t blocks) noexcept {
    std::int64_t total = 0;
    for (std::size_t c = 0; c < blocks * 32; ++c) {
        std::uint32_t t = 0;
        for (std::size_t i = 0; i < R; ++i) t += std::uint32_t{multipliers[i]} * rows[i][c];
        t = std::min<std::uint32_t>(t, 255);
        total += static_cast<std::int64_t>(t / D) * values[c];
    }
    return total;
}

}  // namespace tarvek::cuts
