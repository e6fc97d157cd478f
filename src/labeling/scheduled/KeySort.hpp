#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {

// A record to sort by an unsigned key: the key and where the record's payload lives.
struct KeyedPosition {
    std::uint64_t key;
    std::uint32_t position;
};

// Sorts `records` by key, stably, where every key is below 2^bits (bits <= 64): a least
// significant digit radix sort, a byte a pass, skipping the passes whose digit is the same in
// every record. An extension batch of thousands of labels sorts in a few passes over its records
// instead of n log n comparisons whose outcomes the processor cannot predict. `scratch` is working
// space; its size and content afterwards are unspecified.
inline void radixSortByKey(std::vector<KeyedPosition>& records, std::vector<KeyedPosition>& scratch,
                           unsigned bits) {
    constexpr unsigned kDigitBits = 8;
    constexpr std::size_t kBins = std::size_t{1} << kDigitBits;
    const std::size_t n = records.size();
    if (n < 2 || bits == 0) return;
    const unsigned passes = (std::min(bits, 64u) + kDigitBits - 1) / kDigitBits;
    // One counting pass for all digits.
    std::array<std::array<std::uint32_t, kBins>, 8> counts;
    for (unsigned pass = 0; pass < passes; ++pass) counts[pass].fill(0);
    for (const KeyedPosition& record : records)
        for (unsigned pass = 0; pass < passes; ++pass)
            ++counts[pass][(record.key >> (pass * kDigitBits)) & (kBins - 1)];
    scratch.resize(n);
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::array<std::uint32_t, kBins>& count = counts[pass];
        const unsigned shift = pass * kDigitBits;
        if (count[(records.front().key >> shift) & (kBins - 1)] == n) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& bin : count) start += std::exchange(bin, start);
        for (const KeyedPosition& record : records) scratch[count[(record.key >> shift) & (kBins - 1)]++] = record;
        records.swap(scratch);
    }
}

}  // namespace tarvek
