#pragma once

#include "graph/GraphInterface.hpp"

#include <cstdint>
#include <memory>

namespace tarvek::model {

// One graph of the internal model, at the position of its GraphId: the converted graph (empty
// once released) and the number of graph models that price on it.
struct GraphData {
    std::unique_ptr<GraphInterface> graph;
    std::uint32_t graphModelCount = 0;
};

}  // namespace tarvek::model
