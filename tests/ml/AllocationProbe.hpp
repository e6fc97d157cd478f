#pragma once

#include <cstddef>

namespace tarvek::test {

// Largest single request to the global operator new since the last reset, or
// nothing (probeActive false) in sanitizer builds, whose allocator is not
// replaced.
bool probeActive();
void resetLargestAllocation();
std::size_t largestAllocation();

}  // namespace tarvek::test
