#pragma once

// What a solve changes for itself while it runs, kept apart from the Settings it was given: the
// settings are read-only during a solve, so that a caller's record comes back as it was handed
// in and a repeated solve starts from the same parameters.

#include "runtime/Timer.hpp"

#include <cstdint>
#include <optional>

namespace tarvek {

// The root master's figures at the end of its last solve, reported after the solve (the model's
// statistics query packs the first two into one 64-bit value).
struct RunStatistics {
    std::uint32_t iterations = 0;
    std::uint32_t lpColumns = 0;
    std::uint32_t lpRows = 0;

    // The iteration count in the high word, the LP's column count in the low word.
    std::uint64_t iterationsAndColumns() const noexcept {
        return (static_cast<std::uint64_t>(iterations) << 32) | lpColumns;
    }
};

// Owned by the solve (the network solver) and handed by reference to the parts that change it.
// A plain record: reading it costs what reading a member costs.
struct SolveContext {
    RunStatistics statistics;
    // When the running solve (or the phase of it that runs now) must stop; none outside a
    // solve. The parts that poll it hold a reference to this member, so that a new point set
    // here reaches them at their next poll.
    Deadline deadline;
    // A cap on the paths a pricing round keeps, in place of Pricer_MaxNumCols while a step of
    // the solve needs another (the start columns keep one path per target); none otherwise.
    std::optional<std::uint32_t> maxNumColsOverride;

    // The cap on the paths a pricing round keeps: the override while one is set, else the
    // setting `maxNumCols` (Pricer_MaxNumCols).
    std::uint32_t maxNumCols(std::uint32_t setting) const noexcept {
        return maxNumColsOverride.value_or(setting);
    }
};

// The context of no solve (no deadline, no override): what a part built outside a solve reads.
inline const SolveContext kNoSolveContext{};

}  // namespace tarvek
