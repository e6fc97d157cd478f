#pragma once

// Internals of the HiGHS adapter that do not need the library: the decisions
// of a solve (which run outcomes count as success, which model status maps to
// which LpStatus) and the recovery loop after numerical trouble. Model status
// codes are the library's HighsModelStatus values as int. Used by
// LpHighs.cpp and its tests only.

#include "master/LpInterface.hpp"

#include <cstdint>

namespace tarvek::lp::detail {

// Outcome of one library call, as the adapter sees it.
enum class CallResult : std::uint8_t { Ok, Warning, Error };

// The library's model status codes the adapter tells apart.
inline constexpr int kModelOptimal = 7;
inline constexpr int kModelInfeasible = 8;
inline constexpr int kModelUnboundedOrInfeasible = 9;
inline constexpr int kModelUnbounded = 10;
inline constexpr int kModelObjectiveBound = 11;
inline constexpr int kModelTimeLimit = 13;
inline constexpr int kModelIterationLimit = 14;
inline constexpr int kModelUnknown = 15;
inline constexpr int kModelSolutionLimit = 16;
inline constexpr int kModelInterrupt = 17;

// Whether a first run that ended with a library warning counts as success: a
// limit or interrupt stop outside and inside PDLP mode; in PDLP mode an
// unknown status with both a valid primal and a valid dual solution.
bool warningIsSuccess(int modelStatus, bool pdlp, bool primalValid, bool dualValid);

// The result of a successful run from the model status. In PDLP mode an
// infeasible or unbounded verdict is Error, so the master falls back to the
// barrier solver, and an unknown stop with both solutions valid is Optimal.
LpInterface::LpStatus mapModelStatus(int modelStatus, bool pdlp, bool primalValid,
                                     bool dualValid);

// The library calls the recovery loop makes.
class RecoveryCalls {
public:
    virtual ~RecoveryCalls() = default;
    // Drops the library's solution and basis.
    virtual void clearSolver() = 0;
    virtual void setRandomSeed(int seed) = 0;
    virtual CallResult run() = 0;
    // Whether the solve's deadline has passed.
    virtual bool deadlinePassed() = 0;
};

// How the recovery loop ended: an attempt succeeded, every attempt failed, or the deadline
// passed before the attempts ran out.
enum class Recovery : std::uint8_t { Recovered, Failed, Stopped };

// Reruns a numerically failed solve up to `attempts` times, each with a fresh
// seed from drawRandomSeed; the last attempts (from the integer part of
// 0.8 * attempts on) first drop the solution and basis, since a poisoned basis
// is the likely cause when reseeding alone did not help. Any warning counts as
// failure. No attempt starts once the deadline has passed: a library that fails
// the same way each time (a MIP whose claimed optimum breaks a row ends in an
// error after presolve) would otherwise run every attempt past it.
Recovery recoverSolve(RecoveryCalls& calls, std::uint32_t attempts);

// A seed uniform on [0, 2147483647] from the one process-wide minimal standard
// generator, seeded once from the system random device. Safe from any thread.
int drawRandomSeed();

}  // namespace tarvek::lp::detail
