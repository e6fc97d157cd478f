#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvek {

// How the stored label's value s must relate to the candidate's value c in one resource slot
// for that slot to pass the dominance test. One entry per slot; the tables come from the
// subproblem's rules, so a value outside 0..6 can reach the tests and behaves as LessEqual.
enum class DominanceType : std::uint32_t {
    LessEqual = 0,     // s <= c (signed)
    Equal = 1,         // s == c
    GreaterEqual = 2,  // s >= c (signed)
    Subset = 3,        // every bit of s is set in c
    Counter2 = 4,      // sixteen unsigned 2-bit counters (bits 2i, 2i+1): each of s <= the one of c
    Counter3 = 5,      // ten unsigned 3-bit counters (bits 3i..3i+2, bits 30 and 31 in none): <=
    Ignore = 6,        // always
};

// Eight 32-bit lanes on a 32-byte boundary, so that one aligned 256-bit load reads them: a
// column block of eight stored labels' values of one slot.
struct alignas(32) IntBlock {
    static constexpr std::size_t kLanes = 8;
    std::array<int, kLanes> lanes{};
};

// Lowest bit of every 2-bit counter of a word.
inline constexpr std::uint32_t kCounter2LowBits = 0x55555555u;
// Lowest bit of every 3-bit counter of a word (bits 0, 3, ..., 27).
inline constexpr std::uint32_t kCounter3LowBits = 0x09249249u;

// The type of the same slot in the other direction: LessEqual and GreaterEqual swap, every other
// value stays.
constexpr DominanceType mirrored(DominanceType type) noexcept;

// A word with the lowest bit of counter i set exactly when counter i of s exceeds counter i of c.
constexpr std::uint32_t counter2Greater(std::uint32_t s, std::uint32_t c) noexcept;
constexpr std::uint32_t counter3Greater(std::uint32_t s, std::uint32_t c) noexcept;

// Scalar slot test: does the stored value pass against the candidate value under `type`?
constexpr bool dominates(DominanceType type, int stored, int candidate) noexcept;

// The slot test for eight lanes at once: all 32 bits of lane i set when lane i passes, clear
// otherwise. The engines pass eight stored labels' values of one slot and the candidate's value
// broadcast to all lanes.
__m256i dominatesSimd(DominanceType type, __m256i stored, __m256i candidate) noexcept;
__m256i dominatesSimd(DominanceType type, const IntBlock& stored,
                      const IntBlock& candidate) noexcept;

// Inline implementation

constexpr DominanceType mirrored(DominanceType type) noexcept {
    switch (type) {
    case DominanceType::LessEqual:
        return DominanceType::GreaterEqual;
    case DominanceType::GreaterEqual:
        return DominanceType::LessEqual;
    default:
        return type;
    }
}

constexpr std::uint32_t counter2Greater(std::uint32_t s, std::uint32_t c) noexcept {
    // Align each counter's high bit with its low bit; s > c when the high bit decides, or the
    // high bits agree and the low bit decides.
    const std::uint32_t sHigh = s >> 1;
    const std::uint32_t cHigh = c >> 1;
    const std::uint32_t greater = (sHigh & ~cHigh) | (~(sHigh ^ cHigh) & s & ~c);
    return greater & kCounter2LowBits;
}

constexpr std::uint32_t counter3Greater(std::uint32_t s, std::uint32_t c) noexcept {
    // Bits 2, 1, 0 of every counter aligned on its lowest bit, compared from the top. Bits 30 and
    // 31 only ever land on bits 28 and 29, which the mask drops.
    const std::uint32_t s2 = s >> 2;
    const std::uint32_t c2 = c >> 2;
    const std::uint32_t s1 = s >> 1;
    const std::uint32_t c1 = c >> 1;
    const std::uint32_t equal2 = ~(s2 ^ c2);
    const std::uint32_t equal1 = ~(s1 ^ c1);
    const std::uint32_t greater =
        (s2 & ~c2) | (equal2 & s1 & ~c1) | (equal2 & equal1 & s & ~c);
    return greater & kCounter3LowBits;
}

constexpr bool dominates(DominanceType type, int stored, int candidate) noexcept {
    const auto s = static_cast<std::uint32_t>(stored);
    const auto c = static_cast<std::uint32_t>(candidate);
    switch (type) {
    case DominanceType::Equal:
        return stored == candidate;
    case DominanceType::GreaterEqual:
        return stored >= candidate;
    case DominanceType::Subset:
        return (s & ~c) == 0;
    case DominanceType::Counter2:
        return counter2Greater(s, c) == 0;
    case DominanceType::Counter3:
        return counter3Greater(s, c) == 0;
    case DominanceType::Ignore:
        return true;
    case DominanceType::LessEqual:
    default:
        return stored <= candidate;
    }
}

// Lane mask of "stored dominates candidate" for a type fixed at compile time. The dominance
// walks of the label stores call it per slot and block with their configuration's own types: the
// run-time form below switches on the type and is not inlined, a call per slot and block.
template <DominanceType Type>
[[gnu::always_inline]] inline __m256i dominatesSimdFixed(__m256i stored,
                                                         __m256i candidate) noexcept {
    const __m256i allOnes = _mm256_set1_epi32(-1);
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (Type == DominanceType::Equal) {
        return _mm256_cmpeq_epi32(stored, candidate);
    } else if constexpr (Type == DominanceType::GreaterEqual) {
        return _mm256_xor_si256(_mm256_cmpgt_epi32(candidate, stored), allOnes);
    } else if constexpr (Type == DominanceType::Subset) {
        return _mm256_cmpeq_epi32(_mm256_andnot_si256(candidate, stored), zero);
    } else if constexpr (Type == DominanceType::Counter2) {
        const __m256i sHigh = _mm256_srli_epi32(stored, 1);
        const __m256i cHigh = _mm256_srli_epi32(candidate, 1);
        const __m256i highGreater = _mm256_andnot_si256(cHigh, sHigh);
        const __m256i lowGreater = _mm256_andnot_si256(candidate, stored);
        const __m256i highEqualLowGreater =
            _mm256_andnot_si256(_mm256_xor_si256(sHigh, cHigh), lowGreater);
        const __m256i lowBits = _mm256_set1_epi32(static_cast<int>(kCounter2LowBits));
        const __m256i greater =
            _mm256_and_si256(_mm256_or_si256(highGreater, highEqualLowGreater), lowBits);
        return _mm256_cmpeq_epi32(greater, zero);
    } else if constexpr (Type == DominanceType::Counter3) {
        const __m256i s2 = _mm256_srli_epi32(stored, 2);
        const __m256i c2 = _mm256_srli_epi32(candidate, 2);
        const __m256i s1 = _mm256_srli_epi32(stored, 1);
        const __m256i c1 = _mm256_srli_epi32(candidate, 1);
        const __m256i differ2 = _mm256_xor_si256(s2, c2);
        const __m256i differ21 = _mm256_or_si256(differ2, _mm256_xor_si256(s1, c1));
        const __m256i greater2 = _mm256_andnot_si256(c2, s2);
        const __m256i greater1 = _mm256_andnot_si256(differ2, _mm256_andnot_si256(c1, s1));
        const __m256i greater0 =
            _mm256_andnot_si256(differ21, _mm256_andnot_si256(candidate, stored));
        const __m256i greater =
            _mm256_and_si256(_mm256_or_si256(greater2, _mm256_or_si256(greater1, greater0)),
                             _mm256_set1_epi32(static_cast<int>(kCounter3LowBits)));
        return _mm256_cmpeq_epi32(greater, zero);
    } else if constexpr (Type == DominanceType::Ignore) {
        return allOnes;
    } else {
        return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, candidate), allOnes);
    }
}

// Inlined into the dominance walks, which call it once per slot and block of eight labels.
[[gnu::always_inline]] inline __m256i dominatesSimd(DominanceType type, __m256i stored,
                                                   __m256i candidate) noexcept {
    switch (type) {
    case DominanceType::Equal:
        return dominatesSimdFixed<DominanceType::Equal>(stored, candidate);
    case DominanceType::GreaterEqual:
        return dominatesSimdFixed<DominanceType::GreaterEqual>(stored, candidate);
    case DominanceType::Subset:
        return dominatesSimdFixed<DominanceType::Subset>(stored, candidate);
    case DominanceType::Counter2:
        return dominatesSimdFixed<DominanceType::Counter2>(stored, candidate);
    case DominanceType::Counter3:
        return dominatesSimdFixed<DominanceType::Counter3>(stored, candidate);
    case DominanceType::Ignore:
        return dominatesSimdFixed<DominanceType::Ignore>(stored, candidate);
    case DominanceType::LessEqual:
    default:
        return dominatesSimdFixed<DominanceType::LessEqual>(stored, candidate);
    }
}

inline __m256i dominatesSimd(DominanceType type, const IntBlock& stored,
                             const IntBlock& candidate) noexcept {
    const auto* storedLanes = reinterpret_cast<const __m256i*>(stored.lanes.data());
    const auto* candidateLanes = reinterpret_cast<const __m256i*>(candidate.lanes.data());
    return dominatesSimd(type, _mm256_load_si256(storedLanes), _mm256_load_si256(candidateLanes));
}

}  // namespace tarvek
