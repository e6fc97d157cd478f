/*
 * Classifies how a solve ended from its model status and reruns one that failed numerically. The
 * two classifiers depend on their arguments alone. The rerun loop reaches the solver only through
 * RecoveryCalls and takes its seeds from a generator shared by the whole process.
 */
#include "master/LpRecovery.hpp"

#include <limits>
#include <mutex>
#include <random>

namespace tarvek::lp::detail {

bool warningIsSuccess(int modelStatus, bool pdlp, bool primalValid, bool dualValid) {
    switch (modelStatus) {
        case kModelObjectiveBound:
        case kModelTimeLimit:
        case kModelIterationLimit:
        case kModelSolutionLimit:
        case kModelInterrupt:
            return true;
        case kModelUnknown:
            return pdlp && primalValid && dualValid;
        default:
            return false;
    }
}

LpInterface::LpStatus mapModelStatus(int modelStatus, bool pdlp, bool primalValid,
                                     bool dualValid) {
    switch (modelStatus) {
        case kModelOptimal:
            return LpInterface::Optimal;
        case kModelInfeasible:
            return pdlp ? LpInterface::Error : LpInterface::Infeasible;
        case kModelUnboundedOrInfeasible:
        case kModelUnbounded:
            return pdlp ? LpInterface::Error : LpInterface::Unbounded;
        case kModelUnknown:
            return pdlp && primalValid && dualValid ? LpInterface::Optimal : LpInterface::Other;
        default:
            return LpInterface::Other;
    }
}

Recovery recoverSolve(RecoveryCalls& calls, std::uint32_t attempts) {
    // With 10 attempts this is 8, so attempts 8 and 9 clear first; with 1 attempt it is 0, so the
    // only one clears. With 0 attempts the loop is skipped and the result is Failed.
    const auto clearFrom = static_cast<std::uint32_t>(0.8 * attempts);
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (calls.deadlinePassed()) return Recovery::Stopped;
        if (attempt >= clearFrom) calls.clearSolver();
        calls.setRandomSeed(drawRandomSeed());
        if (calls.run() == CallResult::Ok) return Recovery::Recovered;
    }
    return Recovery::Failed;
}

int drawRandomSeed() {
    static std::mutex mutex;
    static std::minstd_rand0 generator = [] {
        std::random_device device("default");
        auto seed = static_cast<std::uint_fast32_t>(device() % 2147483647u);
        // A state of 0 would make this multiplicative generator return 0 forever.
        return std::minstd_rand0(seed == 0 ? 1 : seed);
    }();
    std::uniform_int_distribution<int> seeds(0, std::numeric_limits<int>::max());
    // The language makes the static initialisation thread-safe, but each draw advances the shared
    // state and needs the lock.
    const std::lock_guard lock(mutex);
    return seeds(generator);
}

}  // namespace tarvek::lp::detail
