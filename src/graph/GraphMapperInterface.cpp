/*
 * Defines the virtual destructor of the id translation interface out of line.
 */
#include "graph/GraphMapperInterface.hpp"

namespace tarvek {

GraphMapperInterface::~GraphMapperInterface() = default;

}  // namespace tarvek
