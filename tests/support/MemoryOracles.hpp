#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

// Brute-force oracles for the simple-path memories of the labels, written from the definitions
// and not from the rules' tables.
namespace tarvek::test {

// ng-route memory of a walk (first vertex = where the label started): the earlier vertices w
// such that w, after its last visit, lies in the neighbourhood of every later vertex of the
// walk. A neighbourhood is the first `limit` entries of the vertex's list.
inline std::set<std::uint32_t> ngMemory(const std::vector<std::vector<std::uint32_t>>& lists,
                                        const std::vector<std::uint32_t>& walk,
                                        std::size_t limit = 32) {
    const auto inNeighbourhood = [&](std::uint32_t x, std::uint32_t w) {
        const auto& list = lists[x];
        const auto end = list.begin() + static_cast<std::ptrdiff_t>(std::min(limit, list.size()));
        return std::find(list.begin(), end, w) != end;
    };
    std::set<std::uint32_t> memory;
    for (std::size_t i = 0; i + 1 < walk.size(); ++i) {
        const std::uint32_t w = walk[i];
        bool kept = true;
        for (std::size_t j = i + 1; j < walk.size() && kept; ++j) {
            kept = inNeighbourhood(walk[j], w);
        }
        // Only the last visit of w matters: an earlier one is kept only if the later one is.
        if (kept) {
            memory.insert(w);
        }
    }
    return memory;
}

// A rank-1 cut as the oracle sees it.
struct OracleCut {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // vertex, multiplier
    std::vector<std::uint32_t> memory;
    std::uint32_t denominator = 2;
    std::int64_t scaledDual = 0;
};

// The charge of a walk under limited-memory rank-1 cuts: per cut, the running sum of the
// multipliers of the vertices entered restarts at zero at every vertex off the memory list, and
// the walk pays the dual once per multiple of the denominator that the running sum reaches.
// The first vertex is where the label started and is not entered; the last one is entered only
// when `countLast`.
inline std::int64_t rank1Charge(const std::vector<OracleCut>& cuts,
                                const std::vector<std::uint32_t>& walk, bool countLast = true) {
    std::int64_t total = 0;
    for (const OracleCut& cut : cuts) {
        std::uint64_t runSum = 0;
        std::uint64_t crossings = 0;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            const std::uint32_t v = walk[i];
            const bool remembered =
                std::find(cut.memory.begin(), cut.memory.end(), v) != cut.memory.end();
            if (!remembered) {
                runSum = 0;
                continue;
            }
            const bool entered = i > 0 && (countLast || i + 1 < walk.size());
            if (!entered) {
                continue;
            }
            for (const auto& [vertex, multiplier] : cut.rows) {
                if (vertex == v) {
                    // Count every multiple of the denominator passed on the way up.
                    crossings += (runSum + multiplier) / cut.denominator - runSum / cut.denominator;
                    runSum += multiplier;
                }
            }
        }
        total += static_cast<std::int64_t>(crossings) * cut.scaledDual;
    }
    return total;
}

}  // namespace tarvek::test
