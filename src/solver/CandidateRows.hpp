#pragma once

// Rows in compressed form for strong branching, and their gathering by line.

#include <cstddef>
#include <vector>

namespace tarvek::detail {

// Rows in compressed form: the branch rows of the flow candidates of one strong-branching call,
// and the reduced LP's tables of entries by row or by column.
struct CandidateRows {
    std::vector<int> starts{0};
    std::vector<int> indices;
    std::vector<double> values;

    int count() const noexcept { return static_cast<int>(starts.size()) - 1; }
};

// Entries gathered by line (a counting sort): `forEach(emit)` calls emit(line, index, value) for
// every entry, the same entries in the same order on both of its calls; line -1 skips one. `out`
// gets `numLines` lines, each holding its entries' indices and values in that order.
template <typename ForEach>
void gatherLines(int numLines, const ForEach& forEach, CandidateRows& out) {
    out.starts.assign(static_cast<std::size_t>(numLines) + 1, 0);
    forEach([&](int line, int, double) {
        if (line >= 0) ++out.starts[static_cast<std::size_t>(line) + 1];
    });
    for (std::size_t r = 0; r < static_cast<std::size_t>(numLines); ++r) out.starts[r + 1] += out.starts[r];
    out.indices.resize(static_cast<std::size_t>(out.starts.back()));
    out.values.resize(out.indices.size());
    std::vector<int> next(out.starts.begin(), out.starts.end() - 1);
    forEach([&](int line, int index, double value) {
        if (line < 0) return;
        const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(line)]++);
        out.indices[at] = index;
        out.values[at] = value;
    });
}

}  // namespace tarvek::detail
