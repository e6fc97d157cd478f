#include "master/LpRecovery.hpp"

#include <Highs.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarvek::lp::detail {
namespace {

// Stands in for the library: records every call, fails the first `failures` runs with
// `failResult`, and reports the deadline passed once `deadlineAfterRuns` runs have been made
// (never for a negative count).
class ScriptedCalls final : public RecoveryCalls {
public:
    ScriptedCalls(int failures, CallResult failResult, int deadlineAfterRuns = -1)
        : failures_(failures), failResult_(failResult), deadlineAfterRuns_(deadlineAfterRuns) {}

    void clearSolver() override { events.push_back("clear"); }
    void setRandomSeed(int seed) override {
        events.push_back("seed");
        seeds.push_back(seed);
    }
    CallResult run() override {
        events.push_back("run");
        return runs_++ < failures_ ? failResult_ : CallResult::Ok;
    }
    bool deadlinePassed() override { return deadlineAfterRuns_ >= 0 && runs_ >= deadlineAfterRuns_; }

    std::vector<std::string> events;
    std::vector<int> seeds;

private:
    int failures_;
    CallResult failResult_;
    int deadlineAfterRuns_;
    int runs_ = 0;
};

struct RecoveryCase {
    const char* name;
    std::uint32_t attempts;
    int failures;
    CallResult failResult;
    Recovery recovered;
    std::vector<std::string> events;
    // Runs after which the deadline has passed; negative: none.
    int deadlineAfterRuns = -1;
};

class RecoverSolve : public ::testing::TestWithParam<RecoveryCase> {};

std::vector<std::string> keepRuns(int runs) {
    std::vector<std::string> events;
    for (int i = 0; i < runs; ++i) events.insert(events.end(), {"seed", "run"});
    return events;
}

std::vector<std::string> append(std::vector<std::string> events, const std::vector<std::string>& tail) {
    events.insert(events.end(), tail.begin(), tail.end());
    return events;
}

const std::vector<std::string> kClearRun = {"clear", "seed", "run"};

TEST_P(RecoverSolve, FollowsTheSeedAndClearSchedule) {
    const RecoveryCase& c = GetParam();
    ScriptedCalls calls(c.failures, c.failResult, c.deadlineAfterRuns);
    EXPECT_EQ(recoverSolve(calls, c.attempts), c.recovered);
    EXPECT_EQ(calls.events, c.events);
    for (int seed : calls.seeds) EXPECT_GE(seed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoverSolve,
    ::testing::Values(
        // No retries allowed: nothing touches the library.
        RecoveryCase{"ZeroAttempts", 0, 100, CallResult::Error, Recovery::Failed, {}},
        // 0.8 * 1 = 0: the one retry already drops the basis.
        RecoveryCase{"OneAttemptClears", 1, 100, CallResult::Error, Recovery::Failed, kClearRun},
        // 0.8 * 10 = 8: retries 1 to 8 keep the basis, 9 and 10 drop it.
        RecoveryCase{"TenAttemptsAllFail", 10, 100, CallResult::Error, Recovery::Failed,
                     append(append(keepRuns(8), kClearRun), kClearRun)},
        RecoveryCase{"ThirdRetrySucceeds", 10, 2, CallResult::Error, Recovery::Recovered, keepRuns(3)},
        RecoveryCase{"NinthRetrySucceedsAfterClear", 10, 8, CallResult::Error, Recovery::Recovered,
                     append(keepRuns(8), kClearRun)},
        // On retries a warning is a failure, whatever the model status.
        RecoveryCase{"WarningsAreFailures", 3, 100, CallResult::Warning, Recovery::Failed,
                     append(keepRuns(2), kClearRun)},
        // A deadline that passed during the failed solve leaves the library alone.
        RecoveryCase{"DeadlinePassedBeforeTheFirstRetry", 10, 100, CallResult::Error, Recovery::Stopped, {}, 0},
        // A deadline passing during the third retry ends the loop after it.
        RecoveryCase{"DeadlinePassedDuringARetry", 10, 100, CallResult::Error, Recovery::Stopped, keepRuns(3),
                     3},
        // A retry that succeeds as the deadline passes still counts.
        RecoveryCase{"SuccessAtTheDeadline", 10, 2, CallResult::Error, Recovery::Recovered, keepRuns(3), 3},
        // A deadline after the last attempt: the loop ends as it would without one.
        RecoveryCase{"DeadlineAfterTheLastAttempt", 2, 100, CallResult::Error, Recovery::Failed,
                     append(keepRuns(1), kClearRun), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrawRandomSeed, CoversTheRangeWithFreshValues) {
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int seed = drawRandomSeed();
        ASSERT_GE(seed, 0);
        seen.insert(seed);
    }
    // A stuck generator would hand every retry the same seed.
    EXPECT_GT(seen.size(), 190u);
}

struct StatusCase {
    const char* name;
    HighsModelStatus modelStatus;
    bool pdlp;
    bool primalValid;
    bool dualValid;
    bool warningIsSuccess;
    LpInterface::LpStatus mapped;
};

class SolveDecisions : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SolveDecisions, MatchTheTable) {
    const StatusCase& c = GetParam();
    const int code = static_cast<int>(c.modelStatus);
    EXPECT_EQ(warningIsSuccess(code, c.pdlp, c.primalValid, c.dualValid), c.warningIsSuccess);
    EXPECT_EQ(mapModelStatus(code, c.pdlp, c.primalValid, c.dualValid), c.mapped);
}

using M = HighsModelStatus;
using S = LpInterface;
INSTANTIATE_TEST_SUITE_P(
    Cases, SolveDecisions,
    ::testing::Values(
        StatusCase{"Optimal", M::kOptimal, false, true, true, false, S::Optimal},
        StatusCase{"OptimalPdlp", M::kOptimal, true, true, true, false, S::Optimal},
        StatusCase{"Infeasible", M::kInfeasible, false, false, false, false, S::Infeasible},
        // PDLP verdicts on feasibility go to the barrier fallback.
        StatusCase{"InfeasiblePdlp", M::kInfeasible, true, false, false, false, S::Error},
        StatusCase{"Unbounded", M::kUnbounded, false, true, false, false, S::Unbounded},
        StatusCase{"UnboundedOrInfeasible", M::kUnboundedOrInfeasible, false, false, false, false,
                   S::Unbounded},
        StatusCase{"UnboundedPdlp", M::kUnbounded, true, true, false, false, S::Error},
        StatusCase{"UnknownSimplex", M::kUnknown, false, true, true, false, S::Other},
        StatusCase{"UnknownPdlpBothValid", M::kUnknown, true, true, true, true, S::Optimal},
        StatusCase{"UnknownPdlpDualInvalid", M::kUnknown, true, true, false, false, S::Other},
        StatusCase{"ObjectiveBound", M::kObjectiveBound, false, true, true, true, S::Other},
        // An objective target or memory limit stop is no accepted warning.
        StatusCase{"ObjectiveTarget", M::kObjectiveTarget, false, true, true, false, S::Other},
        StatusCase{"TimeLimit", M::kTimeLimit, false, false, false, true, S::Other},
        StatusCase{"IterationLimit", M::kIterationLimit, true, false, false, true, S::Other},
        StatusCase{"SolutionLimit", M::kSolutionLimit, false, false, false, true, S::Other},
        StatusCase{"Interrupt", M::kInterrupt, false, false, false, true, S::Other},
        StatusCase{"MemoryLimit", M::kMemoryLimit, false, false, false, false, S::Other},
        StatusCase{"HighsInterrupt", M::kHighsInterrupt, false, false, false, false, S::Other}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek::lp::detail
