#pragma once

// Every simple path between two vertices of a small weighted graph, by
// depth-first enumeration: the oracle of the resource-free pricing engines.
// In an acyclic graph every path is simple.

#include "support/GraphOracles.hpp"

#include <cstdint>
#include <vector>

namespace tarvek::testing {

struct EnumeratedPath {
    std::int64_t weight = 0;
    std::vector<std::uint32_t> edgeIds;
};

// All simple paths from `source` to `target` (the empty path when they are
// equal), over the edges' `weight` and `id`.
inline std::vector<EnumeratedPath> allSimplePaths(std::size_t n,
                                                  const std::vector<WeightedEdge>& edges,
                                                  std::uint32_t source, std::uint32_t target) {
    std::vector<std::vector<const WeightedEdge*>> out(n);
    for (const auto& e : edges) out[e.tail].push_back(&e);
    std::vector<EnumeratedPath> paths;
    std::vector<bool> onPath(n, false);
    EnumeratedPath current;
    auto visit = [&](auto&& self, std::uint32_t v) -> void {
        if (v == target) {
            paths.push_back(current);
            return;
        }
        onPath[v] = true;
        for (const WeightedEdge* e : out[v]) {
            if (onPath[e->head]) continue;
            current.weight += e->weight;
            current.edgeIds.push_back(e->id);
            self(self, e->head);
            current.edgeIds.pop_back();
            current.weight -= e->weight;
        }
        onPath[v] = false;
    };
    if (source < n && target < n) visit(visit, source);
    return paths;
}

}  // namespace tarvek::testing
