#pragma once

#include "runtime/Assert.hpp"

#include <cstdint>

// The first resource as the resource graphs store it: a vertex's window in its first two data
// values, an edge's consumption in its first resource value. Internal to the graph folder.
namespace tarvek::graph::detail {

template <class VertexData>
std::int32_t windowLower(const VertexData& data) {
    TARVEK_ASSERT(data.size() >= 2);
    return data[0];
}

template <class VertexData>
std::int32_t windowUpper(const VertexData& data) {
    TARVEK_ASSERT(data.size() >= 2);
    return data[1];
}

template <class EdgeData>
std::int32_t consumption(const EdgeData& data) {
    TARVEK_ASSERT(!data.resources.empty());
    return data.resources[0];
}

}  // namespace tarvek::graph::detail
