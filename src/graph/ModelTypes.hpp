#pragma once

#include <cstdint>
#include <vector>

// Ids and small records of the internal model that the graph layer works on.
namespace tarvek::model {

using VertexId = std::uint32_t;
using EdgeId = std::uint32_t;
using GraphId = std::uint32_t;

// Whether the paths of a graph model must be simple (no repeated vertex).
enum class PathSense : std::uint32_t { Simple = 0, NoneType = 1 };

// Source and targets of one graph model. A target's position in `targets` is
// its target index. Graph reduction rewrites `source` and the first target in
// place, so readers that must follow it keep a reference to this record.
struct GraphSourceTargets {
    std::vector<VertexId> targets;
    VertexId source = 0;
};

}  // namespace tarvek::model
