#pragma once

#include <cstdint>

// Ids of the internal network model's master records and graph models.
namespace tarvek::model {

using GraphModelId = std::uint32_t;
using VariableId = std::uint32_t;
using ConstraintId = std::uint32_t;

}  // namespace tarvek::model
