#pragma once

// What a solve changes for itself while it runs, kept apart from the Settings it was given: the
// settings are read-only during a solve, so that a caller's record comes back as it was handed
// in and a repeated solve starts from the same parameters.

#include <cstdint>

namespace tarvek {

// Two figures of the root master's last solve, reported after the solve: the iteration count
// in the high word of `first` and the LP's column count in its low word; `second` is the LP's
// row count.
struct RunStatistics {
    std::uint64_t first = 0;
    std::uint32_t second = 0;
};

// Owned by the solve (the network solver) and handed by reference to the parts that change it.
// A plain record: reading it costs what reading a member costs.
struct SolveContext {
    RunStatistics statistics;
};

}  // namespace tarvek
