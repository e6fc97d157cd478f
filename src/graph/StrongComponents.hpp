#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvek::graph {

// Strongly connected component of every vertex of a graph given as adjacency
// arrays: the out-neighbours of v are heads[firstOut[v] .. firstOut[v + 1]),
// firstOut holding one entry more than there are vertices. An edge (u, w)
// lies on a cycle exactly when u and w share a component. Iterative Tarjan:
// linear time and memory, no recursion depth to overflow on long chains.
std::vector<std::uint32_t> strongComponents(std::span<const std::size_t> firstOut,
                                            std::span<const std::uint32_t> heads);

}  // namespace tarvek::graph
