#pragma once

// One engine's pricing call timed as the benchmarks time it: an optional warm-up call (stores and
// buckets are allocated once), then `repeats` calls; the median and least time, the work counters
// and the pool of the last call, and whether its best path replays to its reduced cost.

#include "graph/GraphSupportInterface.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tarvek::testing {

struct PricingOutcome {
    double medianMs = 0;
    double minMs = 0;
    std::uint64_t created = 0;
    std::uint64_t kept = 0;
    std::uint64_t paths = 0;
    std::int64_t best = 0;
    bool replayMatches = true;
};

template <class Fixture>
PricingOutcome timePricing(Fixture& fixture, int repeats, bool warmUp = true) {
    if (warmUp) fixture.price();
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fixture.price();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    PricingOutcome outcome;
    outcome.medianMs = times[times.size() / 2];
    outcome.minMs = times.front();
    outcome.created = fixture.engine().labelsCreated();
    outcome.kept = fixture.engine().labelsKept();
    outcome.paths = fixture.engine().getPaths().size();
    const Path<>* best = nullptr;
    for (const Path<>& path : fixture.engine().getPaths()) {
        if (best == nullptr || path.cost < best->cost) best = &path;
    }
    if (best != nullptr) {
        outcome.best = best->cost;
        outcome.replayMatches = fixture.engine().calculateReducedCost(best->edges, 0, {}) == best->cost;
    }
    return outcome;
}

}  // namespace tarvek::testing
