#pragma once

// Routing-shaped pricing subproblems for the labeling benchmarks: a depot source and sink, customers
// at random points with time windows, service times and demands under one capacity, travel
// times from the distances (plus the service time), random customer duals that make improving
// routes exist, and ng neighbourhoods of the 8 nearest customers. Edges that no window allows are
// left out, as preprocessing would.

#include "support/PricingInstances.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace tarvek::testing {

inline constexpr std::int32_t kRoutingHorizon = 1000;
inline constexpr std::int32_t kRoutingService = 10;
inline constexpr std::size_t kRoutingNeighbours = 8;

// `minWidth` and `maxWidth` bound the width of a customer's time window (narrow: 30 to 120, as
// the exact engine's benchmark has always used; wide: several times the travel times).
inline PricingInstance routingInstance(std::uint32_t customers, std::uint64_t seed,
                                       std::int32_t minWidth = 30, std::int32_t maxWidth = 120) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 100.0);
    const std::uint32_t n = customers + 2;
    std::vector<std::pair<double, double>> points(n);
    points[0] = {50.0, 50.0};
    for (std::uint32_t v = 1; v + 1 < n; ++v) {
        points[v] = {coordinate(rng), coordinate(rng)};
    }
    points[n - 1] = points[0];
    const auto distance = [&](std::uint32_t a, std::uint32_t b) {
        return std::hypot(points[a].first - points[b].first, points[a].second - points[b].second);
    };
    const auto travel = [&](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(std::ceil(distance(a, b))) + kRoutingService;
    };
    PricingInstance instance;
    instance.source = 0;
    instance.target = n - 1;
    instance.capacity = 100;
    std::vector<double> duals(n, 0.0);
    for (std::uint32_t v = 0; v < n; ++v) {
        if (v == instance.source || v == instance.target) {
            instance.windows.push_back({0, kRoutingHorizon});
            instance.demands.push_back(0);
            continue;
        }
        const std::int32_t earliest = travel(0, v);
        const std::int32_t latest = kRoutingHorizon - travel(v, n - 1);
        const std::int32_t width = std::uniform_int_distribution<std::int32_t>(minWidth, maxWidth)(rng);
        std::uniform_int_distribution<std::int32_t> startDraw(earliest,
                                                              std::max(earliest, latest - width));
        const std::int32_t start = startDraw(rng);
        instance.windows.push_back({start, std::min(latest, start + width)});
        instance.demands.push_back(std::uniform_int_distribution<std::int32_t>(1, 10)(rng));
        duals[v] = std::uniform_real_distribution<double>(10.0, 50.0)(rng);
    }
    for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
            if (a == b || b == instance.source || a == instance.target ||
                (a == instance.source && b == instance.target)) {
                continue;
            }
            // An edge that no window allows is left out, as preprocessing would.
            if (instance.windows[a][0] + travel(a, b) > instance.windows[b][1]) {
                continue;
            }
            const double reduced = distance(a, b) - 0.5 * (duals[a] + duals[b]);
            instance.edges.push_back({a, b, travel(a, b), std::llround(reduced * 1000000.0),
                                      distance(a, b)});
        }
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<std::uint32_t> order(n - 2);
        std::iota(order.begin(), order.end(), 1U);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return distance(v, a) < distance(v, b);
        });
        std::vector<std::uint32_t> list{v};
        for (const std::uint32_t w : order) {
            if (list.size() > kRoutingNeighbours) {
                break;
            }
            if (w != v) {
                list.push_back(w);
            }
        }
        instance.neighbourhoods.push_back(std::move(list));
    }
    instance.targetDual = 0.0;
    return instance;
}

}  // namespace tarvek::testing
