#pragma once

// Boost Graph's r_c_shortest_paths on a peer instance: built only when Boost's headers were
// found, so that no other source of the project includes Boost.

#include "PeerInstances.hpp"
#include "PeerTiming.hpp"

namespace tarvek::bench {

// Set-up (graph construction), one warm-up solve, then up to `repeats` timed solves within
// `budgetMs` (timeRuns). The cheapest path
// is read off the whole Pareto set at the target: the single-solution overload returns the first
// Pareto-optimal label it meets, which need not be the cheapest.
ToolResult runBoost(const PeerInstance& instance, int repeats, double budgetMs);

}  // namespace tarvek::bench
