#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Edge data carried by the graph containers. `reducedCost` is written in place
// by the graph support from the duals (scaled integer units) and read as the
// edge weight by every search and engine.
namespace tarvek::instance {

struct EdgeData0 {
    std::uint32_t id = 0;
    std::int64_t reducedCost = 0;
    double cost = 0.0;
};

// R: the edge's resource record (a fixed array of ints or a growable one).
template <class R>
struct EdgeDataTemplate {
    std::uint32_t id = 0;
    R resources{};
    std::int64_t reducedCost = 0;
    double cost = 0.0;
};

using EdgeDataVE = EdgeDataTemplate<std::array<std::int32_t, 1>>;
using EdgeDataGeneral = EdgeDataTemplate<std::vector<std::int32_t>>;

}  // namespace tarvek::instance
