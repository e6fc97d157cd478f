#pragma once

// What one tool reports on one instance: set-up time, the solve times of the timed repeats, the
// cheapest path found (edge ids of the instance) and its cost, and a work counter.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tarvek::bench {

struct ToolResult {
    double setupMs = 0.0;
    std::vector<double> solveMs;  // one per timed repeat
    bool found = false;
    std::int64_t cost = 0;
    std::vector<std::uint32_t> edges;
    std::uint64_t labels = 0;  // labels made in the last solve
    std::uint64_t paths = 0;   // paths the last solve returned

    double median() const {
        std::vector<double> sorted = solveMs;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
    double minimum() const {
        return solveMs.empty() ? 0.0 : *std::min_element(solveMs.begin(), solveMs.end());
    }
};

inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One warm-up run of `solve`, then up to `repeats` timed runs, stopping once the timed runs add
// up to `budgetMs`. A warm-up longer than the budget stands as the only timing: a run of minutes
// is not repeated (the first run's cold caches are noise at that scale).
template <class Solve>
void timeRuns(ToolResult& result, int repeats, double budgetMs, Solve&& solve) {
    result.solveMs.clear();
    auto start = std::chrono::steady_clock::now();
    solve();
    const double warmUp = millisecondsSince(start);
    if (warmUp > budgetMs) {
        result.solveMs.push_back(warmUp);
        return;
    }
    double spent = 0.0;
    for (int r = 0; r < repeats && (r == 0 || spent < budgetMs); ++r) {
        start = std::chrono::steady_clock::now();
        solve();
        result.solveMs.push_back(millisecondsSince(start));
        spent += result.solveMs.back();
    }
}

}  // namespace tarvek::bench
