#pragma once

#include <cstdint>

namespace tarvek {

// Direction of a labeling search: forward from the source, backward from the target.
enum class Direction : std::uint8_t { Forward = 0, Backward = 1 };

}  // namespace tarvek
