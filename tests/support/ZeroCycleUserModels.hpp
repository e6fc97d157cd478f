#pragma once

// Seeded small user graphs whose first resource consumes nothing on a cycle, beside resources of
// the shapes that can order labels in its place, for the tests of the choice of the ordering
// resource. The oracle's view of every resource is that of `ResourceUserModels.hpp` (a window
// along a walk), so its brute-force cheapest walk applies.

#include "model/ModelObjects.hpp"
#include "support/ResourceUserModels.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarvek::testing {

// How a resource is given: a window over edge consumptions with per-vertex bounds, a capacity
// with one global bound over edge consumptions, or one over vertex demands (charged at the
// tail).
enum class ResourceShape { EdgeWindow, EdgeCapacity, VertexCapacity };

// One resource of a zeroCycleUserGraph: its shape and the range of its consumptions (demands).
struct ResourceDraw {
    ResourceShape shape;
    int lowest;
    int highest;
};

// A graph with `n` vertices and `m` edges (edge 0 from vertex 0 to vertex n - 1, no self-loops,
// none into a depot's source or out of its target) whose edges 1 and 2 form the 2-cycle 1 -> 2
// -> 1, then one resource per draw, in order, each with one window or capacity rule in both rule
// lists. The first resource consumes nothing on the 2-cycle (its edges, or for vertex demands
// the demands of vertices 1 and 2, are 0). Costs of either sign, multiples of 0.5. Windows and
// capacities stay below 17, so walks whose consumption of some resource is at least one unit on
// every cycle edge are short.
inline ResourceUserGraph zeroCycleUserGraph(
    std::mt19937_64& rng, std::uint32_t n, std::uint32_t m,
    const std::vector<ResourceDraw>& draws,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& depots = {}) {
    using detail::uniform;
    ResourceUserGraph g;
    g.numVertices = n;
    g.ends = {{0, n - 1}, {1, 2}, {2, 1}};
    while (g.ends.size() < m) {
        const auto a = static_cast<std::uint32_t>(uniform(rng, 0, static_cast<int>(n) - 1));
        const auto b = static_cast<std::uint32_t>(uniform(rng, 0, static_cast<int>(n) - 1));
        bool allowed = a != b;
        for (const auto& [source, target] : depots)
            allowed = allowed && b != source && a != target;
        if (allowed) g.ends.emplace_back(a, b);
    }
    for (std::uint32_t e = 0; e < m; ++e) g.costs.push_back(0.5 * uniform(rng, -3, 6));

    const auto table = [&](std::size_t size, int low, int high) {
        std::vector<std::int32_t> values;
        for (std::size_t k = 0; k < size; ++k) values.push_back(uniform(rng, low, high));
        return values;
    };
    for (std::size_t r = 0; r < draws.size(); ++r) {
        const ResourceDraw& draw = draws[r];
        const std::string id = std::string("r").append(std::to_string(r));
        WindowView view;
        switch (draw.shape) {
        case ResourceShape::EdgeWindow: {
            auto lower = table(n, 0, 8);
            std::vector<std::int32_t> upper;
            for (std::uint32_t v = 0; v < n; ++v) upper.push_back(lower[v] + uniform(rng, 2, 8));
            lower.front() = 0;
            upper.back() = 16;
            auto consumption = table(m, draw.lowest, draw.highest);
            if (r == 0) consumption[1] = consumption[2] = 0;
            view = {std::vector<int>(lower.begin(), lower.end()),
                    std::vector<int>(upper.begin(), upper.end()),
                    std::vector<int>(consumption.begin(), consumption.end())};
            g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{lower, upper},
                                     std::vector<std::vector<std::int32_t>>{consumption},
                                     std::vector<std::int32_t>{}, 1, id);
            break;
        }
        case ResourceShape::EdgeCapacity: {
            const int capacity = uniform(rng, 6, 14);
            auto consumption = table(m, draw.lowest, draw.highest);
            if (r == 0) consumption[1] = consumption[2] = 0;
            view = {std::vector<int>(n, 0), std::vector<int>(n, capacity),
                    std::vector<int>(consumption.begin(), consumption.end())};
            g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                                     std::vector<std::vector<std::int32_t>>{consumption},
                                     std::vector<std::int32_t>{capacity}, 1, id);
            break;
        }
        case ResourceShape::VertexCapacity: {
            const int capacity = uniform(rng, 6, 14);
            auto demand = table(n, draw.lowest, draw.highest);
            if (r == 0) demand[1] = demand[2] = 0;
            std::vector<int> consumption;
            for (const auto& [tail, head] : g.ends) consumption.push_back(demand[tail]);
            view = {std::vector<int>(n, 0), std::vector<int>(n, capacity), consumption};
            g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{demand},
                                     std::vector<std::vector<std::int32_t>>{},
                                     std::vector<std::int32_t>{capacity}, 1, id);
            break;
        }
        }
        g.windows.push_back(std::move(view));
        const IRule::Type type =
            draw.shape == ResourceShape::EdgeWindow ? IRule::Type::Window : IRule::Type::Capacity;
        g.feasibilityRules.emplace_back(type, std::vector<std::string>{id}, "rule_" + id);
        g.updateRules.emplace_back(type, std::vector<std::string>{id}, "rule_" + id);
    }
    return g;
}

}  // namespace tarvek::testing
