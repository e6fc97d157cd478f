#pragma once

// The integer optimum of a small routing master (RoutingMasters.hpp) by enumeration: every
// feasible elementary route, the cheapest route per set of customers, then the cheapest
// partition of all customers into at most `vehicles` such sets (dynamic programming over the
// subsets). For up to about 12 customers.

#include "support/RoutingMasters.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tarvek::testing {

inline std::optional<double> routingOptimumByEnumeration(const RoutingMaster& m) {
    const ResourceUserGraph& g = m.model.user;
    const std::uint32_t n = m.spec.customers;
    const std::size_t subsets = std::size_t{1} << n;
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<double> route(subsets, kNone);
    const std::vector<std::int64_t> noWeights(g.ends.size(), 0);
    forEachFeasibleWalk(g, noWeights, 0, n + 1, true, [&](const std::vector<std::uint32_t>& edges, std::int64_t) {
        double cost = m.graphModels[0].objectives[0];
        std::size_t mask = 0;
        for (const std::uint32_t e : edges) {
            cost += g.costs[e];
            const std::uint32_t tail = g.ends[e].first;
            if (tail >= 1 && tail <= n) mask |= std::size_t{1} << (tail - 1);
        }
        if (cost < route[mask]) route[mask] = cost;
    });
    // best[k][mask]: cheapest cover of `mask` by k disjoint routes.
    const std::uint32_t maxRoutes = std::min(m.spec.vehicles, n);
    std::vector<std::vector<double>> best(maxRoutes + 1, std::vector<double>(subsets, kNone));
    best[0][0] = 0.0;
    for (std::uint32_t k = 1; k <= maxRoutes; ++k) {
        for (std::size_t mask = 1; mask < subsets; ++mask) {
            // The route that holds the lowest customer of `mask`, so each partition counts once.
            const std::size_t low = mask & (~mask + 1);
            for (std::size_t part = mask; part != 0; part = (part - 1) & mask) {
                if ((part & low) == 0 || route[part] == kNone || best[k - 1][mask ^ part] == kNone) continue;
                best[k][mask] = std::min(best[k][mask], route[part] + best[k - 1][mask ^ part]);
            }
        }
    }
    double optimum = kNone;
    for (std::uint32_t k = 1; k <= maxRoutes; ++k) optimum = std::min(optimum, best[k][subsets - 1]);
    if (optimum == kNone) return std::nullopt;
    return optimum;
}

}  // namespace tarvek::testing
