/*
 * Anchors the preprocessor interface's virtual destructor in one translation unit.
 */
#include "graph/GraphPreprocessorInterface.hpp"

namespace tarvek {

GraphPreprocessorInterface::~GraphPreprocessorInterface() = default;

}  // namespace tarvek
