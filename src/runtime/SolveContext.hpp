#pragma once

// What a solve changes for itself while it runs, kept apart from the Settings it was given: the
// settings are read-only during a solve, so that a caller's record comes back as it was handed
// in and a repeated solve starts from the same parameters.

#include "runtime/Timer.hpp"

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
    // When the running solve (or the phase of it that runs now) must stop; none outside a
    // solve. The parts that poll it hold a reference to this member, so that a new point set
    // here reaches them at their next poll.
    Deadline deadline;
};

}  // namespace tarvek
