#pragma once

// Bounds that let the rank-1 family searches skip whole subtrees of candidates that cannot be
// violated, without losing any candidate that is.
//
// A candidate K with multipliers u_k and denominator D has the left-hand side (cutLhs)
//   LHS(K) = sum_c w(c) floor(min(255, t_K(c)) / D),   t_K(c) = sum_k u_k a_k(c).
// The searches build K one vertex at a time; let P be the vertices chosen so far.
//
// (1) Adding a vertex v with multiplier u raises LHS by at most
//     gain(v) = sum_c w(c) ceil(u a_v(c) / D). Per column, with t' = min(255, t) and
//     x = u a_v(c): min(255, t + x) <= t' + x, and writing t' = qD + s with s < D,
//     floor((t' + x) / D) <= q + floor((D - 1 + x) / D) = q + ceil(x / D). By induction,
//     LHS(P + R) <= LHS(P) + sum over R of gain, which is at most LHS(P) + top(|R|, x) when
//     every vertex of R has an index >= x.
// (2) A vertex v that shares no fractional path with any vertex of P and never has u a_v(c) >= D
//     ("repeats") adds nothing: in a column with t_P(c) = 0 its term stays floor(x / D) = 0, and
//     a column with t_P(c) > 0 and a_v(c) > 0 is a path visiting v and a vertex of P.
// The violation test is monotone in the left-hand side, so a bound that is not violated rules out
// every candidate that extends P. Skipping exactly those candidates keeps every violated candidate
// of the full enumeration, with the same left-hand side. Since every family's multipliers are
// below its denominator, (2) with P empty says that a violated candidate has a fractional path
// visiting two of its vertices, or one vertex repeatedly: the searches walk the co-visit graph.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pricing/cuts/ColumnBytes.hpp"

namespace tarvek::cuts {

class GainBounds {
public:
    // The largest number of further vertices a bound is asked for.
    static constexpr std::size_t kMaxRest = 4;

    GainBounds(std::span<const ColumnBytes> rows, const ColumnBytes& values,
               std::uint8_t multiplier, std::uint8_t denominator)
        : gain_(rows.size(), 0),
          top_(rows.size() + 1),
          repeats_(rows.size(), 0),
          repeatBits_((rows.size() + 63) / 64, 0) {
        const std::size_t columns = values.columnCount();
        for (std::size_t v = 0; v < rows.size(); ++v) {
            std::int64_t gain = 0;
            for (std::size_t c = 0; c < columns; ++c) {
                const std::uint32_t x = std::uint32_t{multiplier} * rows[v][c];
                const std::uint32_t raise = (x + denominator - 1) / denominator;
                gain += static_cast<std::int64_t>(values[c]) * raise;
                if (x >= denominator) repeats_[v] = 1;
            }
            if (repeats_[v] != 0) repeatBits_[v / 64] |= std::uint64_t{1} << (v % 64);
            gain_[v] = gain;
        }
        // top_[x][r]: the r largest gains among rows x, x + 1, ..., summed.
        std::array<std::int64_t, kMaxRest> largest{};
        for (std::size_t x = rows.size(); x-- > 0;) {
            std::int64_t g = gain_[x];
            for (std::int64_t& slot : largest) {
                if (g > slot) std::swap(g, slot);
            }
            std::int64_t sum = 0;
            for (std::size_t r = 0; r < kMaxRest; ++r) {
                sum += largest[r];
                top_[x][r + 1] = sum;
            }
        }
    }

    std::int64_t gain(std::uint32_t v) const noexcept { return gain_[v]; }
    // The sum of the `count` (at most kMaxRest) largest gains among the rows from `first` on;
    // `first` may be the row count.
    std::int64_t top(std::size_t count, std::uint32_t first) const noexcept {
        return top_[first][count];
    }
    // Whether the row alone can raise a column's coefficient: some column has u a_v(c) >= D.
    bool repeats(std::uint32_t v) const noexcept { return repeats_[v] != 0; }
    // The same as bits, (rows + 63) / 64 words.
    const std::uint64_t* repeatBits() const noexcept { return repeatBits_.data(); }

private:
    std::vector<std::int64_t> gain_;
    std::vector<std::array<std::int64_t, kMaxRest + 1>> top_;
    std::vector<std::uint8_t> repeats_;
    std::vector<std::uint64_t> repeatBits_;
};

// A set of table rows as bit words, and the rows' co-visit sets: bit b of row a is set when some
// fractional path visits both a and b (a != b).
class RowBits {
public:
    void assign(std::size_t rows) {
        rows_ = rows;
        words_ = (rows + 63) / 64;
        bits_.assign(rows_ * words_, 0);
    }
    void clear() noexcept {
        rows_ = words_ = 0;
        bits_.clear();
    }
    void set(std::size_t row, std::size_t bit) noexcept {
        bits_[row * words_ + bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    std::size_t words() const noexcept { return words_; }
    const std::uint64_t* row(std::size_t row) const noexcept { return bits_.data() + row * words_; }

    // dest (words() words) = base | row `r`; dest may be base.
    void unite(std::uint64_t* dest, const std::uint64_t* base, std::size_t r) const noexcept {
        const std::uint64_t* bits = row(r);
        for (std::size_t w = 0; w < words_; ++w) dest[w] = base[w] | bits[w];
    }
    static bool test(const std::uint64_t* words, std::size_t bit) noexcept {
        return (words[bit / 64] >> (bit % 64)) & 1U;
    }

private:
    std::size_t rows_ = 0, words_ = 0;
    std::vector<std::uint64_t> bits_;
};

}  // namespace tarvek::cuts
