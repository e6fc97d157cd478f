#include "master/LpHighs.hpp"

#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "support/DenseLp.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ScratchPaths.hpp"

#include <Highs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tarvek::lp {
namespace {

namespace fs = std::filesystem;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTolerance = 1e-6;

using testing::DenseLp;

// The library's matrix as dense rows, read independently of the adapter.
std::vector<std::vector<double>> denseMatrix(LpHighs& lp) {
    HighsSparseMatrix matrix = lp.highs().getLp().a_matrix_;
    matrix.ensureColwise();
    std::vector<std::vector<double>> a(lp.getNumRows(), std::vector<double>(lp.getNumCols(), 0.0));
    for (int c = 0; c < matrix.num_col_; ++c)
        for (int k = matrix.start_[c]; k < matrix.start_[c + 1]; ++k) a[matrix.index_[k]][c] = matrix.value_[k];
    return a;
}

// Farkas check from the LP data alone: y proves infeasibility when the
// y-combination of the rows cannot reach its bound on the column box,
//   max_{l <= x <= u} (y^T A) x  <  min_{L <= z <= U} y^T z.
// Returns the gap (min - max); positive means y is a certificate.
double farkasGap(const DenseLp& lp, const std::vector<double>& y) {
    double rowSide = 0.0;  // min of y^T z over the row bounds
    for (int r = 0; r < lp.rows(); ++r) {
        if (y[r] > 0) rowSide += y[r] * lp.rowLower[r];
        if (y[r] < 0) rowSide += y[r] * lp.rowUpper[r];
    }
    double colSide = 0.0;  // max of (y^T A) x over the column box
    for (int c = 0; c < lp.cols(); ++c) {
        double d = 0.0;
        for (int r = 0; r < lp.rows(); ++r) d += y[r] * lp.a[r][c];
        if (d > 0) colSide += d * lp.colUpper[c];
        if (d < 0) colSide += d * lp.colLower[c];
    }
    return rowSide - colSide;  // inf - inf cannot occur: every box and row lower bound is finite
}

// A feasible, bounded random LP: integer coefficients in [-3, 3], columns in
// [0, 4], rows around the activity of a random point of the box and of 0, so
// that both points are feasible (0 keeps it feasible when columns are
// deleted); some rows are one-sided (upper bound absent).
DenseLp randomLp(std::mt19937& rng, int rows, int cols) {
    std::uniform_int_distribution<int> coef(-3, 3), slack(0, 3), coin(0, 3);
    std::uniform_real_distribution<double> point(0.0, 4.0), price(-5.0, 5.0);
    DenseLp lp;
    std::vector<double> x(cols);
    for (int c = 0; c < cols; ++c) {
        lp.cost.push_back(price(rng));
        lp.colLower.push_back(0.0);
        lp.colUpper.push_back(4.0);
        x[c] = point(rng);
    }
    for (int r = 0; r < rows; ++r) {
        std::vector<double> row(cols);
        double activity = 0.0;
        for (int c = 0; c < cols; ++c) activity += (row[c] = coef(rng)) * x[c];
        lp.a.push_back(row);
        lp.rowLower.push_back(std::min(0.0, std::floor(activity)) - slack(rng));
        lp.rowUpper.push_back(coin(rng) == 0 ? kInf : std::max(0.0, std::ceil(activity)) + slack(rng));
    }
    return lp;
}

class LpHighsTest : public ::testing::Test {
protected:
    void SetUp() override {
        logPath_ = test::scratchPath("tarvek_lp");
        settings_.NumThreads = 1;
    }
    void TearDown() override { fs::remove(logPath_); }

    LpHighs& makeLp() {
        if (!logger_) {
            logger_ = std::make_unique<Logger>(6, 1, logPath_.string());  // debug and up to the file only
            exec_ = std::make_unique<Exec>(*logger_, settings_);
        }
        lps_.push_back(std::make_unique<LpHighs>(*logger_, settings_, *exec_, deadline_));
        return *lps_.back();
    }

    // Releases the LPs and the logger (which writes every queued line), then
    // returns the log's messages without their time stamps.
    std::vector<std::string> logMessages() {
        lps_.clear();
        exec_.reset();
        logger_.reset();
        std::vector<std::string> messages;
        std::ifstream in(logPath_);
        for (std::string line; std::getline(in, line);) {
            const auto cut = line.find("] ", line.find("] ") + 2);
            messages.push_back(line.substr(cut + 2));
        }
        return messages;
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static std::string solverOption(LpHighs& lp) {
        std::string solver;
        EXPECT_EQ(lp.highs().getOptionValue("solver", solver), HighsStatus::kOk);
        return solver;
    }
    static double doubleOption(LpHighs& lp, const std::string& name) {
        double value = 0.0;
        EXPECT_EQ(lp.highs().getOptionValue(name, value), HighsStatus::kOk);
        return value;
    }

    Settings settings_;
    // The solve's deadline, as the LPs hold it: set here, read at their next run.
    Deadline deadline_;
    fs::path logPath_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<Exec> exec_;
    std::vector<std::unique_ptr<LpHighs>> lps_;
};

// min x + y  s.t.  x + y >= 2,  x - y <= 1,  x, y in [0, 10].
// Optimum 2 (any point of x + y = 2 with x - y <= 1); dual of row 0 is 1.
DenseLp smallLp() {
    return DenseLp{{1.0, 1.0}, {0.0, 0.0}, {10.0, 10.0}, {2.0, -kInf}, {kInf, 1.0}, {{1.0, 1.0}, {1.0, -1.0}}};
}

// x + y >= 3 with x, y in [0, 1]: infeasible, certificate y = (1).
DenseLp infeasibleLp() { return DenseLp{{1.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}, {3.0}, {kInf}, {{1.0, 1.0}}}; }

// min -x  s.t.  x - y <= 1,  x, y >= 0 unbounded above: unbounded along x = y.
DenseLp unboundedLp() { return DenseLp{{-1.0, 0.0}, {0.0, 0.0}, {kInf, kInf}, {-kInf}, {1.0}, {{1.0, -1.0}}}; }

struct SolveCase {
    const char* name;
    DenseLp (*lp)();
    bool pdlp;
    LpInterface::LpStatus status;
    HighsModelStatus lastStatus;
    bool unbounded;
};

class LpHighsSolve : public LpHighsTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(LpHighsSolve, MapsTheLibraryVerdict) {
    const SolveCase& c = GetParam();
    settings_.LpSolverParam["presolve"] = "off";  // keep the library's verdict precise (not "unbounded or infeasible")
    LpHighs& lp = makeLp();
    c.lp().loadInto(lp);
    if (c.pdlp) lp.switchToPDLP(1e-6, 0);
    EXPECT_EQ(lp.solve(), c.status);
    EXPECT_EQ(lp.getLastLpStatus(), static_cast<int>(c.lastStatus));
    EXPECT_EQ(lp.isLastStatusUnbounded(), c.unbounded);
    const auto log = logMessages();
    EXPECT_FALSE(contains(log, "LP numerical instability detected"));
    if (c.pdlp && c.status == LpInterface::Error) {
        EXPECT_TRUE(contains(log, "LpHighs: PDLP returned modelStatus=" + std::to_string(static_cast<int>(c.lastStatus)) +
                                      ", reporting as error for barrier fallback"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LpHighsSolve,
    ::testing::Values(
        SolveCase{"Optimal", smallLp, false, LpInterface::Optimal, HighsModelStatus::kOptimal, false},
        SolveCase{"Infeasible", infeasibleLp, false, LpInterface::Infeasible, HighsModelStatus::kInfeasible, false},
        SolveCase{"Unbounded", unboundedLp, false, LpInterface::Unbounded, HighsModelStatus::kUnbounded, true},
        SolveCase{"OptimalPdlp", smallLp, true, LpInterface::Optimal, HighsModelStatus::kOptimal, false},
        // PDLP verdicts on feasibility are errors so the master falls back to barrier.
        // PDLP cannot tell infeasible from unbounded here; neither counts as unbounded.
        SolveCase{"InfeasiblePdlp", infeasibleLp, true, LpInterface::Error, HighsModelStatus::kUnboundedOrInfeasible, false},
        SolveCase{"UnboundedPdlp", unboundedLp, true, LpInterface::Error, HighsModelStatus::kUnbounded, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LpHighsTest, IterationLimitIsOtherWithoutRetry) {
    settings_.LpSolverParam["simplex_iteration_limit"] = "0";
    settings_.LpSolverParam["presolve"] = "off";
    settings_.LpSolverParam["solver"] = "simplex";
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    EXPECT_EQ(lp.solve(), LpInterface::Other);
    EXPECT_EQ(lp.getLastLpStatus(), static_cast<int>(HighsModelStatus::kIterationLimit));
    // A stop at a limit leaves no valid duals: no dual bound, and no dual solution.
    EXPECT_EQ(lp.getDualObjectiveValue(), std::nullopt);
    test::expectThrow<std::domain_error>([&] { lp.getDualSol(); }, "No dual solution found");
    EXPECT_FALSE(contains(logMessages(), "LP numerical instability detected"));
}

// A deadline that has passed becomes the library's time limit: the solve stops at it, reports
// a limit (not a verdict on the LP) and leaves no duals to bound with. Many earlier solves of the
// same LP do not use up its time: a deadline an hour away lets the solve finish, and the smaller
// of the deadline and an LpSolverParam time_limit is the library's limit.
TEST_F(LpHighsTest, DeadlineBecomesTheTimeLimitOfEachSolve) {
    settings_.LpSolverParam["presolve"] = "off";
    settings_.LpSolverParam["solver"] = "simplex";
    std::mt19937 rng(11);
    const DenseLp dense = randomLp(rng, 60, 60);
    LpHighs& lp = makeLp();
    dense.loadInto(lp);
    double limit = 0.0;
    ASSERT_EQ(lp.highs().getOptionValue("time_limit", limit), HighsStatus::kOk);
    EXPECT_EQ(limit, kInf);

    deadline_ = Deadline(Timer::now() - std::chrono::seconds(1));
    EXPECT_EQ(lp.solve(), LpInterface::Other);
    EXPECT_TRUE(lp.isLastStatusTimeLimit());
    EXPECT_EQ(lp.getLastLpStatus(), static_cast<int>(HighsModelStatus::kTimeLimit));
    EXPECT_EQ(lp.getDualObjectiveValue(), std::nullopt);

    deadline_ = Deadline(Timer::now() + std::chrono::hours(1));
    for (int k = 0; k < 3; ++k) {
        lp.highs().clearSolver();
        EXPECT_EQ(lp.solve(), LpInterface::Optimal);
        EXPECT_FALSE(lp.isLastStatusTimeLimit());
    }
    ASSERT_EQ(lp.highs().getOptionValue("time_limit", limit), HighsStatus::kOk);
    EXPECT_GT(limit, 3500.0);
    EXPECT_LE(limit, 3600.0);

    settings_.LpSolverParam["time_limit"] = "5";
    LpHighs& own = makeLp();
    dense.loadInto(own);
    EXPECT_EQ(own.solve(), LpInterface::Optimal);
    ASSERT_EQ(own.highs().getOptionValue("time_limit", limit), HighsStatus::kOk);
    EXPECT_EQ(limit, 5.0);
}

// The MIP solver does not read its clock within presolve (its probing and enumeration end in clique
// merging), symmetry detection, the presolve of a restart, nor the feasibility jump heuristic; on
// a restricted master of a few thousand path columns these ran for seconds to minutes past a
// limit. A MIP solved under a deadline runs without them and still finds its optimum; so does a
// MIP under a time_limit given as an LpSolverParam. Every MIP runs without presolve, restarts and
// the library's heuristics that solve a presolved sub-MIP (RINS, RENS, root reduced-cost fixing;
// the library's MIP presolve can crash or loop, see MipPresolveFaults), even when LpSolverParam
// asks for them. An LP keeps the options it was given, a MIP without any limit keeps the others,
// and the presolve rules the caller switched off stay so. smallLp with integral x and y: optimum 2.
constexpr std::array kSubMipHeuristics{"mip_heuristic_run_rins", "mip_heuristic_run_rens",
                                       "mip_heuristic_run_root_reduced_cost"};

struct MipPhaseCase {
    const char* name;
    bool integral;
    bool deadline;
    bool libraryLimit;
    bool timedPhasesOnly;
};

class LpHighsMipPhases : public LpHighsTest, public ::testing::WithParamInterface<MipPhaseCase> {};

TEST_P(LpHighsMipPhases, UntimedPhasesAreOffUnderADeadline) {
    const MipPhaseCase& c = GetParam();
    const HighsInt sparsify = HighsInt{1} << kPresolveRuleSparsify;
    settings_.LpSolverParam["presolve_rule_off"] = std::to_string(sparsify);
    settings_.LpSolverParam["mip_heuristic_run_feasibility_jump"] = "true";
    settings_.LpSolverParam["mip_detect_symmetry"] = "true";
    settings_.LpSolverParam["mip_allow_restart"] = "true";
    settings_.LpSolverParam["presolve"] = "on";
    for (const char* heuristic : kSubMipHeuristics) settings_.LpSolverParam[heuristic] = "true";
    if (c.libraryLimit) settings_.LpSolverParam["time_limit"] = "3600";
    if (c.deadline) deadline_ = Deadline(Timer::now() + std::chrono::hours(1));
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    if (c.integral) {
        std::vector<int> mask{1, 1};
        std::vector<model::Variable::Domain> domains(2, model::Variable::Domain::Integer);
        lp.changeColsIntegrality(mask, domains);
    }
    lp.solve();
    EXPECT_NEAR(lp.getObjectiveValue(), 2.0, kTolerance);
    HighsInt rulesOff = 0;
    bool feasibilityJump = false, symmetry = false, restart = false;
    std::string presolve;
    Highs& highs = lp.highs();
    ASSERT_EQ(highs.getOptionValue("presolve_rule_off", rulesOff), HighsStatus::kOk);
    ASSERT_EQ(highs.getOptionValue("mip_heuristic_run_feasibility_jump", feasibilityJump), HighsStatus::kOk);
    ASSERT_EQ(highs.getOptionValue("mip_detect_symmetry", symmetry), HighsStatus::kOk);
    ASSERT_EQ(highs.getOptionValue("mip_allow_restart", restart), HighsStatus::kOk);
    ASSERT_EQ(highs.getOptionValue("presolve", presolve), HighsStatus::kOk);
    EXPECT_EQ(rulesOff, sparsify);
    EXPECT_EQ(feasibilityJump, !c.timedPhasesOnly);
    EXPECT_EQ(symmetry, !c.timedPhasesOnly);
    EXPECT_EQ(restart, !c.integral);
    EXPECT_EQ(presolve, c.integral ? "off" : "on");
    for (const char* heuristic : kSubMipHeuristics) {
        bool run = false;
        ASSERT_EQ(highs.getOptionValue(heuristic, run), HighsStatus::kOk) << heuristic;
        EXPECT_EQ(run, !c.integral) << heuristic;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LpHighsMipPhases,
                         ::testing::Values(MipPhaseCase{"MipUnderADeadline", true, true, false, true},
                                           MipPhaseCase{"MipUnderALibraryTimeLimit", true, false, true, true},
                                           MipPhaseCase{"MipWithoutALimit", true, false, false, false},
                                           MipPhaseCase{"LpUnderADeadline", false, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two restricted-master MIPs of a few columns on which the library's MIP presolve (1.13.1) dies
// with SIGSEGV or never returns, whatever presolve rules are switched off (the files say why they
// are infeasible or what their optimum is). Through the adapter, with or without a deadline and
// with presolve asked for in LpSolverParam, each is solved; the solve runs in a child process
// whose alarm turns a hang into a failure.
struct MipPresolveFaultCase {
    const char* name;
    const char* file;
    bool deadline;
    LpInterface::LpStatus status;
    double objective;
};

class MipPresolveFaults : public LpHighsTest, public ::testing::WithParamInterface<MipPresolveFaultCase> {};

TEST_P(MipPresolveFaults, AreSolvedWithoutCrashOrHang) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MipPresolveFaultCase& c = GetParam();
    // The file read by the library itself, then handed over as dense data.
    Highs reader;
    reader.setOptionValue("output_flag", false);
    ASSERT_NE(reader.readModel(std::string(TARVEK_MASTER_TEST_DATA) + "/" + c.file), HighsStatus::kError);
    HighsLp read = reader.getLp();
    read.a_matrix_.ensureColwise();
    DenseLp dense{read.col_cost_, read.col_lower_, read.col_upper_, read.row_lower_, read.row_upper_,
                  std::vector<std::vector<double>>(static_cast<std::size_t>(read.num_row_),
                                                   std::vector<double>(static_cast<std::size_t>(read.num_col_), 0.0))};
    std::vector<int> mask(static_cast<std::size_t>(read.num_col_), 0);
    std::vector<model::Variable::Domain> domains(mask.size(), model::Variable::Domain::Continuous);
    for (int col = 0; col < read.num_col_; ++col) {
        for (int k = read.a_matrix_.start_[col]; k < read.a_matrix_.start_[col + 1]; ++k)
            dense.a[static_cast<std::size_t>(read.a_matrix_.index_[k])][static_cast<std::size_t>(col)] =
                read.a_matrix_.value_[k];
        if (read.integrality_[static_cast<std::size_t>(col)] == HighsVarType::kInteger) {
            mask[static_cast<std::size_t>(col)] = 1;
            domains[static_cast<std::size_t>(col)] = model::Variable::Domain::Integer;
        }
    }
    settings_.LpSolverParam["presolve"] = "on";
    if (c.deadline) deadline_ = Deadline(Timer::now() + std::chrono::hours(1));
    const auto solve = [&] {
        alarm(60);
        LpHighs& lp = makeLp();
        dense.loadInto(lp);
        lp.changeColsIntegrality(mask, domains);
        const LpInterface::LpStatus status = lp.solve();
        bool right = status == c.status;
        if (status == LpInterface::Optimal) right = right && std::abs(lp.getObjectiveValue() - c.objective) <= kTolerance;
        std::_Exit(right ? 0 : 1);
    };
    EXPECT_EXIT(solve(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MipPresolveFaults,
    ::testing::Values(
        MipPresolveFaultCase{"CrashWithoutDeadline", "presolve_doubleton_crash.mps", false, LpInterface::Infeasible, 0.0},
        MipPresolveFaultCase{"CrashUnderADeadline", "presolve_doubleton_crash.mps", true, LpInterface::Infeasible, 0.0},
        MipPresolveFaultCase{"LoopWithoutDeadline", "presolve_doubleton_loop.mps", false, LpInterface::Optimal, 15.5},
        MipPresolveFaultCase{"LoopUnderADeadline", "presolve_doubleton_loop.mps", true, LpInterface::Optimal, 15.5}),
    [](const auto& info) { return std::string(info.param.name); });

// A set-partitioning MIP like a restricted master: `rows` rows, `cols` columns of 2 to 6 random
// rows each at random costs, plus one singleton column per row so that it is feasible.
DenseLp setPartitioning(std::mt19937& rng, int rows, int cols) {
    DenseLp lp;
    std::uniform_int_distribution<int> size(2, 6), row(0, rows - 1);
    std::uniform_real_distribution<double> cost(1.0, 10.0);
    lp.rowLower.assign(static_cast<std::size_t>(rows), 1.0);
    lp.rowUpper.assign(static_cast<std::size_t>(rows), 1.0);
    lp.a.assign(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(cols + rows), 0.0));
    for (int c = 0; c < cols + rows; ++c) {
        if (c < cols) {
            for (int k = size(rng); k > 0; --k) lp.a[static_cast<std::size_t>(row(rng))][static_cast<std::size_t>(c)] = 1.0;
            lp.cost.push_back(cost(rng));
        } else {
            lp.a[static_cast<std::size_t>(c - cols)][static_cast<std::size_t>(c)] = 1.0;
            lp.cost.push_back(20.0);
        }
        lp.colLower.push_back(0.0);
        lp.colUpper.push_back(1.0);
    }
    return lp;
}

// A MIP under a deadline that has passed, or is about to, stops at it with a time-limit status
// instead of running its phases to the end. Without the deadline the same MIP is solved. The
// bound on the wall time is generous: it only catches a run that ignores its limit.
TEST_F(LpHighsTest, MipStopsAtItsDeadline) {
    std::mt19937 rng(5);
    const DenseLp dense = setPartitioning(rng, 120, 2500);
    const auto solveMip = [&](std::optional<std::chrono::milliseconds> left) {
        deadline_ = left ? Deadline(Timer::now() + *left) : Deadline();
        LpHighs& lp = makeLp();
        dense.loadInto(lp);
        std::vector<int> mask(static_cast<std::size_t>(dense.cols()), 1);
        std::vector<model::Variable::Domain> domains(mask.size(), model::Variable::Domain::Binary);
        lp.changeColsIntegrality(mask, domains);
        const auto begin = std::chrono::steady_clock::now();
        const LpInterface::LpStatus status = lp.solve();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return std::make_tuple(status, lp.isLastStatusTimeLimit(), seconds);
    };
    const auto [passedStatus, passedAtLimit, passedSeconds] = solveMip(std::chrono::milliseconds(-1000));
    EXPECT_EQ(passedStatus, LpInterface::Other);
    EXPECT_TRUE(passedAtLimit);
    EXPECT_LT(passedSeconds, 8.0);
    const auto [soonStatus, soonAtLimit, soonSeconds] = solveMip(std::chrono::milliseconds(200));
    EXPECT_TRUE(soonStatus == LpInterface::Optimal || soonAtLimit) << soonStatus;
    EXPECT_LT(soonSeconds, 8.0);
    deadline_ = Deadline();
}

// A row of non-negative entries over columns bounded below by 0 caps each integral column at the
// row's upper bound over its entry, rounded down; nothing else caps, continuous columns keep their
// bounds, and no bound is raised or put below the lower one.
TEST_F(LpHighsTest, IntegralUpperBoundsTakeWhatTheRowsImply) {
    using Domain = model::Variable::Domain;
    DenseLp dense;
    struct Col {
        double lower, upper;
        Domain domain;
        double expectedUpper;
    };
    const std::vector<Col> cols = {
        {0, 100, Domain::Integer, 1},      // 0: x0 + x1 + 2 x2 + x9 <= 1
        {0, 100, Domain::Binary, 1},       // 1
        {0, 100, Domain::Integer, 0},      // 2: 2 x2 <= 1 leaves 0
        {0, 100, Domain::Integer, 100},    // 3: x3 - x4 <= 3 has a negative entry
        {0, 100, Domain::Integer, 100},    // 4
        {0, 100, Domain::Integer, 9},      // 5: x5 / 3 <= 3, not 8 by rounding
        {0, 100, Domain::Integer, 100},    // 6: x6 + x7 <= 2 with x7 >= -1
        {-1, 100, Domain::Integer, 100},   // 7
        {0, 100, Domain::Integer, 100},    // 8: x8 >= 1 has no upper bound
        {0, 100, Domain::Continuous, 100}, // 9: continuous, in the first row
        {0, 0.5, Domain::Integer, 0.5},    // 10: x10 <= 4 in the last row; its own bound is lower
        {2, 100, Domain::Integer, 100},    // 11: 3 x11 <= 4 caps at 1, below its lower bound 2
    };
    for (const Col& c : cols) {
        dense.cost.push_back(1.0);
        dense.colLower.push_back(c.lower);
        dense.colUpper.push_back(c.upper);
    }
    const auto row = [&](double lower, double upper, std::vector<std::pair<int, double>> entries) {
        dense.rowLower.push_back(lower);
        dense.rowUpper.push_back(upper);
        dense.a.emplace_back(cols.size(), 0.0);
        for (const auto& [c, v] : entries) dense.a.back()[static_cast<std::size_t>(c)] = v;
    };
    row(-kInf, 1, {{0, 1}, {1, 1}, {2, 2}, {9, 1}});
    row(-kInf, 3, {{3, 1}, {4, -1}});
    row(-kInf, 3, {{5, 1.0 / 3.0}});
    row(-kInf, 2, {{6, 1}, {7, 1}});
    row(1, kInf, {{8, 1}});
    row(-kInf, 4, {{10, 1}, {11, 3}});
    LpHighs& lp = makeLp();
    dense.loadInto(lp);
    std::vector<Domain> domains;
    for (const Col& c : cols) domains.push_back(c.domain);
    EXPECT_EQ(tightenIntegralUpperBounds(lp, domains), 4u);
    for (std::size_t j = 0; j < cols.size(); ++j) {
        EXPECT_EQ(lp.getColUpper(static_cast<int>(j)), cols[j].expectedUpper) << j;
        EXPECT_EQ(lp.getColLower(static_cast<int>(j)), cols[j].lower) << j;
    }
}

TEST_F(LpHighsTest, OptimalSolveGivesDualsAndDualBound) {
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    ASSERT_EQ(lp.solve(), LpInterface::Optimal);
    EXPECT_NEAR(lp.getObjectiveValue(), 2.0, kTolerance);
    const auto bound = lp.getDualObjectiveValue();
    ASSERT_TRUE(bound.has_value());
    EXPECT_NEAR(*bound, 2.0, kTolerance);
    const auto& duals = lp.getDualSol();
    ASSERT_EQ(duals.size(), 2u);
    EXPECT_NEAR(duals[0], 1.0, kTolerance);
    EXPECT_NEAR(duals[1], 0.0, kTolerance);
    EXPECT_EQ(lp.getDualRay(), std::nullopt);
    EXPECT_GT(lp.getIterationCount(), 0);
    // Every basic column index names a column the library's basis marks basic.
    const auto& basis = lp.highs().getBasis();
    for (int col : lp.getBasicVariables()) {
        ASSERT_GE(col, 0);
        ASSERT_LT(col, lp.getNumCols());
        EXPECT_EQ(basis.col_status[col], HighsBasisStatus::kBasic);
    }
    EXPECT_EQ(lp.getBasicVariables().size(),
              static_cast<std::size_t>(std::count(basis.col_status.begin(), basis.col_status.end(), HighsBasisStatus::kBasic)));
}

// Rows that no column enters (a master's first LP with a master variable in no row): the
// library's own basis query cannot be used on a matrix without entries.
TEST_F(LpHighsTest, BasicVariablesOfAMatrixWithoutEntries) {
    LpHighs& lp = makeLp();
    const std::vector<double> costs{0.0, 1.0}, lower{0.0, 0.0}, upper{1.0, 1.0};
    lp.addCols(2, costs.data(), lower.data(), upper.data(), 0, nullptr, nullptr, nullptr);
    const std::vector<double> rowLower{0.0, -1.0}, rowUpper{2.0, 3.0};
    const std::vector<int> starts{0, 0};
    lp.addRows(2, rowLower.data(), rowUpper.data(), 0, starts.data(), nullptr, nullptr, false);
    ASSERT_EQ(lp.solve(), LpInterface::Optimal);
    const auto& basis = lp.highs().getBasis();
    const std::vector<int> basic = lp.getBasicVariables();
    for (int col : basic)
        EXPECT_EQ(basis.col_status[static_cast<std::size_t>(col)], HighsBasisStatus::kBasic);
    const auto basicCount =
        std::count(basis.col_status.begin(), basis.col_status.end(), HighsBasisStatus::kBasic);
    EXPECT_EQ(basic.size(), static_cast<std::size_t>(basicCount));
}

// The crossover after an interior-point solve leaves a basis the library did not factor; its
// own basis query crashed on it (the master asks for the basic columns after every solve). The
// basic columns are then those the basis marks basic.
TEST_F(LpHighsTest, BasicVariablesAfterAnInteriorPointSolve) {
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    lp.switchToPDLP(1e-5, 0);
    lp.switchToBarrier(0);
    lp.setParam("run_crossover", std::string("on"));
    ASSERT_EQ(lp.solve(), LpInterface::Optimal);
    const auto& basis = lp.highs().getBasis();
    ASSERT_TRUE(basis.valid);
    const std::vector<int> basic = lp.getBasicVariables();
    for (int col : basic)
        EXPECT_EQ(basis.col_status[static_cast<std::size_t>(col)], HighsBasisStatus::kBasic);
    const auto basicCount =
        std::count(basis.col_status.begin(), basis.col_status.end(), HighsBasisStatus::kBasic);
    EXPECT_EQ(basic.size(), static_cast<std::size_t>(basicCount));
}

// Regression: the library's basis query crashed on a matrix without entries (a master whose
// columns meet none of its rows), and an LP without columns (the library's "empty" model) gave
// no solution, so the master stopped with "No dual solution found". Without columns the LP is
// optimal at 0 with zero duals when 0 satisfies every row, and infeasible otherwise.
struct EntrylessCase {
    const char* name;
    DenseLp lp;
    LpInterface::LpStatus status;
    double objective;
};

class LpHighsEntryless : public LpHighsTest, public ::testing::WithParamInterface<EntrylessCase> {};

TEST_P(LpHighsEntryless, SolvesWithoutCrashOrMissingDuals) {
    const EntrylessCase& c = GetParam();
    LpHighs& lp = makeLp();
    c.lp.loadInto(lp);
    ASSERT_EQ(lp.solve(), c.status);
    if (c.status != LpInterface::Optimal) return;
    EXPECT_NEAR(lp.getObjectiveValue(), c.objective, kTolerance);
    ASSERT_EQ(lp.getDualObjectiveValue(), std::optional<double>(c.objective));
    EXPECT_EQ(lp.getDualSol(), std::vector<double>(static_cast<std::size_t>(c.lp.rows()), 0.0));
    // Columns without entries are never basic: every row keeps its slack.
    EXPECT_TRUE(lp.getBasicVariables().empty());
    // A change to the LP ends the verdict until the next solve.
    const double cost = 1.0, lower = 0.0, upper = 1.0;
    lp.addCols(1, &cost, &lower, &upper, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(lp.getDualObjectiveValue(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LpHighsEntryless,
    ::testing::Values(
        // min x - y, x, y in [0, 1], one row 0 <= 0 <= 1 without entries: x = 0, y = 1.
        EntrylessCase{"ColumnsWithoutEntries",
                      DenseLp{{1.0, -1.0}, {0.0, 0.0}, {1.0, 1.0}, {0.0}, {1.0}, {{0.0, 0.0}}},
                      LpInterface::Optimal, -1.0},
        EntrylessCase{"NoColumnsRowsAdmitZero",
                      DenseLp{{}, {}, {}, {0.0, -kInf}, {1.0, 0.0}, {{}, {}}}, LpInterface::Optimal,
                      0.0},
        EntrylessCase{"NoColumnsNoRows", DenseLp{}, LpInterface::Optimal, 0.0},
        EntrylessCase{"NoColumnsRowExcludesZero", DenseLp{{}, {}, {}, {1.0}, {1.0}, {{}}},
                      LpInterface::Infeasible, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Random infeasible LPs: a random feasible LP plus one row that contradicts the
// sum of two rows, (a_i + a_j) x <= L_i + L_j - 1, while a_i x >= L_i and
// a_j x >= L_j. The library's ray must pass the Farkas check computed here.
TEST_F(LpHighsTest, InfeasibleLpGivesAFarkasDualRay) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        DenseLp dense = randomLp(rng, 6, 5);
        std::vector<double> sum(dense.cols());
        for (int c = 0; c < dense.cols(); ++c) sum[c] = dense.a[1][c] + dense.a[4][c];
        dense.a.push_back(sum);
        dense.rowLower.push_back(-kInf);
        dense.rowUpper.push_back(dense.rowLower[1] + dense.rowLower[4] - 1.0);

        LpHighs& lp = makeLp();
        dense.loadInto(lp);
        ASSERT_EQ(lp.solve(), LpInterface::Infeasible);
        EXPECT_EQ(lp.getDualObjectiveValue(), std::nullopt);
        const auto ray = lp.getDualRay();
        ASSERT_TRUE(ray.has_value());
        ASSERT_EQ(ray->size(), static_cast<std::size_t>(dense.rows()));
        // The library's sign convention: the ray itself proves infeasibility in
        // the form above (positive on violated lower bounds, negative on upper).
        EXPECT_GT(farkasGap(dense, *ray), 1e-6);
        const auto& duals = lp.getDualSol();
        ASSERT_EQ(duals.size(), ray->size());
        for (std::size_t r = 0; r < duals.size(); ++r) EXPECT_NEAR(duals[r], (*ray)[r], 1e-9);
    }
}

TEST_F(LpHighsTest, DeleteRowsMaskReportsNewIndices) {
    LpHighs& lp = makeLp();
    std::mt19937 rng(11);
    DenseLp dense = randomLp(rng, 5, 3);
    dense.loadInto(lp);
    std::vector<int> mask = {0, 1, 0, 1, 0};
    lp.deleteRows(mask, false);
    EXPECT_EQ(mask, (std::vector<int>{0, -1, 1, -1, 2}));
    EXPECT_EQ(lp.getNumRows(), 3);
    EXPECT_EQ(lp.getRowLower()[2], dense.rowLower[4]);
}

// The library leaves an all-zero mask untouched; the caller still needs the
// identity to renumber its maps.
TEST_F(LpHighsTest, DeleteWithoutMarksKeepsEveryIndex) {
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    std::vector<int> rowMask = {0, 0};
    lp.deleteRows(rowMask, false);
    EXPECT_EQ(rowMask, (std::vector<int>{0, 1}));
    std::vector<int> colMask = {0, 0};
    lp.deleteCols(colMask);
    EXPECT_EQ(colMask, (std::vector<int>{0, 1}));
    EXPECT_EQ(lp.getNumRows(), 2);
    EXPECT_EQ(lp.getNumCols(), 2);
}

TEST_F(LpHighsTest, DeleteColsRangeShiftsLaterColumns) {
    LpHighs& lp = makeLp();
    std::vector<double> cost(7, 1.0), lower(7, 0.0), upper;
    for (int c = 0; c < 7; ++c) upper.push_back(c + 1.0);  // column c is told apart by its upper bound
    lp.addCols(7, cost.data(), lower.data(), upper.data(), 0, nullptr, nullptr, nullptr);
    lp.deleteCols(2, 4);
    EXPECT_EQ(lp.getNumCols(), 4);
    EXPECT_EQ(lp.getColUpper(2), 6.0);  // old column 5
    EXPECT_EQ(lp.getColUpper(1), 2.0);
}

TEST_F(LpHighsTest, RejectedModelChangeThrowsLpError) {
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    const int badIndex = 5;  // no such column
    const double value = 1.0;
    test::expectThrow<std::domain_error>([&] { lp.addRow(0.0, 1.0, 1, &badIndex, &value); }, "LP error");
    test::expectThrow<std::domain_error>([&] { lp.deleteCols(1, 3); }, "LP error");
    EXPECT_EQ(lp.getNumRows(), 2);
    EXPECT_EQ(lp.getNumCols(), 2);
}

// Random sequences of additions and deletions against the same LP loaded in
// one go: same shape, bounds and matrix entry for entry, same optimum.
TEST_F(LpHighsTest, IncrementalChangesMatchAFreshLp) {
    for (unsigned seed : {21u, 22u, 23u, 24u, 25u, 26u, 27u, 28u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        DenseLp dense = randomLp(rng, 8, 7);  // the final model; columns 4..6 and rows 5..7 come late
        LpHighs& lp = makeLp();

        // Columns 0..3, rows 0..4 over them, then columns 4..6 over rows 0..4, then rows 5..7.
        const int firstCols = 4, firstRows = 5;
        lp.addCols(firstCols, dense.cost.data(), dense.colLower.data(), dense.colUpper.data(), 0, nullptr, nullptr, nullptr);
        std::vector<int> starts, indices;
        std::vector<double> values;
        for (int r = 0; r < firstRows; ++r) {
            starts.push_back(static_cast<int>(indices.size()));
            for (int c = 0; c < firstCols; ++c)
                if (dense.a[r][c] != 0.0) indices.push_back(c), values.push_back(dense.a[r][c]);
        }
        lp.addRows(firstRows, dense.rowLower.data(), dense.rowUpper.data(), static_cast<int>(values.size()),
                   starts.data(), indices.data(), values.data(), false);
        starts.clear(), indices.clear(), values.clear();
        for (int c = firstCols; c < dense.cols(); ++c) {
            starts.push_back(static_cast<int>(indices.size()));
            for (int r = 0; r < firstRows; ++r)
                if (dense.a[r][c] != 0.0) indices.push_back(r), values.push_back(dense.a[r][c]);
        }
        lp.addCols(dense.cols() - firstCols, dense.cost.data() + firstCols, dense.colLower.data() + firstCols,
                   dense.colUpper.data() + firstCols, static_cast<int>(values.size()), starts.data(), indices.data(),
                   values.data());
        for (int r = firstRows; r < dense.rows(); ++r) {
            indices.clear(), values.clear();
            for (int c = 0; c < dense.cols(); ++c)
                if (dense.a[r][c] != 0.0) indices.push_back(c), values.push_back(dense.a[r][c]);
            lp.addRow(dense.rowLower[r], dense.rowUpper[r], static_cast<int>(values.size()), indices.data(), values.data());
        }
        ASSERT_EQ(denseMatrix(lp), dense.a);

        // Delete random rows by mask, a column range, then random columns by mask,
        // mirroring each step in the dense model.
        std::bernoulli_distribution drop(0.3);
        std::vector<int> rowMask(dense.rows());
        for (int& m : rowMask) m = drop(rng) ? 1 : 0;
        const std::vector<int> rowMarks = rowMask;
        lp.deleteRows(rowMask, false);
        DenseLp kept = dense;
        kept.a.clear(), kept.rowLower.clear(), kept.rowUpper.clear();
        for (int r = 0, next = 0; r < dense.rows(); ++r) {
            EXPECT_EQ(rowMask[r], rowMarks[r] ? -1 : next);
            if (rowMarks[r]) continue;
            ++next;
            kept.a.push_back(dense.a[r]);
            kept.rowLower.push_back(dense.rowLower[r]);
            kept.rowUpper.push_back(dense.rowUpper[r]);
        }
        const auto eraseCol = [&kept](int c) {
            kept.cost.erase(kept.cost.begin() + c);
            kept.colLower.erase(kept.colLower.begin() + c);
            kept.colUpper.erase(kept.colUpper.begin() + c);
            for (auto& row : kept.a) row.erase(row.begin() + c);
        };
        lp.deleteCols(1, 2);
        eraseCol(2), eraseCol(1);
        std::vector<int> colMask(kept.cols());
        for (int& m : colMask) m = drop(rng) ? 1 : 0;
        const std::vector<int> colMarks = colMask;
        lp.deleteCols(colMask);
        for (int c = kept.cols() - 1; c >= 0; --c)
            if (colMarks[c]) eraseCol(c);

        LpHighs& fresh = makeLp();
        kept.loadInto(fresh);
        ASSERT_EQ(lp.getNumRows(), fresh.getNumRows());
        ASSERT_EQ(lp.getNumCols(), fresh.getNumCols());
        EXPECT_EQ(lp.getRowLower(), fresh.getRowLower());
        EXPECT_EQ(lp.getRowUpper(), fresh.getRowUpper());
        for (int c = 0; c < lp.getNumCols(); ++c) {
            EXPECT_EQ(lp.getColLower(c), kept.colLower[c]);
            EXPECT_EQ(lp.getColUpper(c), kept.colUpper[c]);
        }
        EXPECT_EQ(denseMatrix(lp), kept.a);
        EXPECT_EQ(denseMatrix(fresh), kept.a);
        // Removing rows of a feasible LP keeps it feasible; the box keeps it bounded.
        ASSERT_EQ(lp.solve(), LpInterface::Optimal);
        ASSERT_EQ(fresh.solve(), LpInterface::Optimal);
        EXPECT_NEAR(lp.getObjectiveValue(), fresh.getObjectiveValue(), kTolerance);
        EXPECT_NEAR(*lp.getDualObjectiveValue(), fresh.getObjectiveValue(), kTolerance);

        // New objective coefficients reach the right columns.
        std::vector<double> newCost(kept.cols());
        for (double& v : newCost) v = std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
        lp.setColObjs(0, kept.cols() - 1, newCost.data());
        fresh.setColObjs(0, kept.cols() - 1, newCost.data());
        ASSERT_EQ(lp.solve(), LpInterface::Optimal);
        ASSERT_EQ(fresh.solve(), LpInterface::Optimal);
        EXPECT_NEAR(lp.getObjectiveValue(), fresh.getObjectiveValue(), kTolerance);
    }
}

TEST_F(LpHighsTest, PdlpAndBarrierSwitchRestoresSolverAndTolerances) {
    settings_.LpSolverParam["primal_feasibility_tolerance"] = "1e-8";
    settings_.LpSolverParam["dual_feasibility_tolerance"] = "2e-8";
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    lp.switchToPDLP(1e-5, 2);
    EXPECT_TRUE(lp.isPDLP());
    EXPECT_EQ(solverOption(lp), "pdlp");
    EXPECT_EQ(doubleOption(lp, "primal_feasibility_tolerance"), 1e-5);
    EXPECT_EQ(doubleOption(lp, "dual_feasibility_tolerance"), 1e-5);
    EXPECT_EQ(lp.solve(), LpInterface::Optimal);
    EXPECT_NEAR(lp.getObjectiveValue(), 2.0, 1e-3);

    lp.switchToBarrier(2);
    EXPECT_FALSE(lp.isPDLP());
    EXPECT_EQ(solverOption(lp), "hipo");
    EXPECT_EQ(doubleOption(lp, "primal_feasibility_tolerance"), 1e-8);
    EXPECT_EQ(doubleOption(lp, "dual_feasibility_tolerance"), 2e-8);
    EXPECT_EQ(lp.solve(), LpInterface::Optimal);
    EXPECT_NEAR(lp.getObjectiveValue(), 2.0, kTolerance);

    // Two switches without a way back save the PDLP tolerance itself.
    lp.switchToPDLP(1e-4, 2);
    lp.switchToPDLP(1e-3, 2);
    lp.switchToBarrier(2);
    EXPECT_EQ(doubleOption(lp, "primal_feasibility_tolerance"), 1e-4);
    const auto log = logMessages();
    EXPECT_TRUE(contains(log, "LpHighs: Switched to PDLP with tolerance=1e-05"));
    EXPECT_TRUE(contains(log, "LpHighs: Switched to hipo (barrier/IPM)"));
}

struct BarrierCase {
    const char* name;
    const char* solverParam;  // LpSolverParam "solver", or empty for none
    const char* restored;     // solver the library holds after switchToBarrier
    bool fellBack;
};

class LpHighsBarrier : public LpHighsTest, public ::testing::WithParamInterface<BarrierCase> {};

// The restored solver is always the one the library really holds: a solver
// the library lacks falls back to "ipm", said at debug level.
TEST_P(LpHighsBarrier, RestoresTheSolverTheLibraryAccepted) {
    const BarrierCase& c = GetParam();
    if (*c.solverParam) settings_.LpSolverParam["solver"] = c.solverParam;
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    lp.switchToPDLP(1e-5, 0);
    lp.switchToBarrier(0);
    EXPECT_EQ(solverOption(lp), c.restored);
    EXPECT_FALSE(lp.isPDLP());
    EXPECT_EQ(lp.solve(), LpInterface::Optimal);
    const auto log = logMessages();
    EXPECT_EQ(contains(log, std::string("LpHighs: solver ") + c.solverParam + " not available, falling back to ipm"),
              c.fellBack);
    EXPECT_TRUE(contains(log, std::string("LpHighs: Switched to ") + c.restored + " (barrier/IPM)"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LpHighsBarrier,
                         ::testing::Values(BarrierCase{"Default", "", "hipo", false},
                                           BarrierCase{"FromSettings", "ipm", "ipm", false},
                                           BarrierCase{"Unavailable", "no_such_solver", "ipm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LpHighsTest, RejectedSolverParamsAreWarned) {
    settings_.LpSolverParam["no_such_option"] = "1";
    settings_.LpSolverParam["primal_feasibility_tolerance"] = "abc";
    settings_.LpSolverParam["dual_feasibility_tolerance"] = "1e-9";
    LpHighs& lp = makeLp();
    EXPECT_EQ(doubleOption(lp, "dual_feasibility_tolerance"), 1e-9);
    const auto log = logMessages();
    EXPECT_TRUE(contains(log, "LpHighs: option no_such_option=1 rejected by the LP library"));
    EXPECT_TRUE(contains(log, "LpHighs: option primal_feasibility_tolerance=abc rejected by the LP library"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("rejected") != l.npos; }), 2);
}

// The library's parallel dual simplex (simplex_strategy 3, or the dual simplex under parallel=on)
// waits for ever on small master LPs: options that select it, in any spelling the library reads,
// are refused when the LP is made. Every other simplex choice and parallel setting stays, and
// solves.
struct EndlessOptionCase {
    const char* name;
    std::map<std::string, std::string> options;
    const char* refusal;  // empty: accepted
};

class LpHighsEndlessOptions : public LpHighsTest,
                              public ::testing::WithParamInterface<EndlessOptionCase> {};

constexpr const char* kParallelOnRefused =
    "LpSolverParam parallel=on is refused: the LP library's parallel dual simplex can wait for ever "
    "on these LPs; use parallel=off or parallel=choose";
constexpr const char* kStrategy3Refused =
    "LpSolverParam simplex_strategy=3 is refused: the LP library's parallel dual simplex can wait "
    "for ever on these LPs; use simplex_strategy 0, 1, 2 or 4";

TEST_P(LpHighsEndlessOptions, RefusedOrSolved) {
    const EndlessOptionCase& c = GetParam();
    settings_.LpSolverParam = c.options;
    if (*c.refusal) {
        test::expectThrow<std::invalid_argument>([&] { makeLp(); }, c.refusal);
        return;
    }
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    ASSERT_EQ(lp.solve(), LpInterface::Optimal);
    EXPECT_NEAR(lp.getObjectiveValue(), 2.0, 1e-4);  // PDLP keeps its own tolerance
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LpHighsEndlessOptions,
    ::testing::Values(
        EndlessOptionCase{"ParallelOn", {{"parallel", "on"}}, kParallelOnRefused},
        EndlessOptionCase{"ParallelOnPrimal", {{"parallel", "on"}, {"simplex_strategy", "4"}}, kParallelOnRefused},
        EndlessOptionCase{"ParallelOnBarrier", {{"parallel", "on"}, {"solver", "ipm"}}, kParallelOnRefused},
        EndlessOptionCase{"Strategy3", {{"simplex_strategy", "3"}}, kStrategy3Refused},
        EndlessOptionCase{"Strategy3Spelt03", {{"simplex_strategy", "03"}}, kStrategy3Refused},
        EndlessOptionCase{"Strategy3OneThread",
                          {{"simplex_strategy", "3"}, {"simplex_max_concurrency", "1"}}, kStrategy3Refused},
        EndlessOptionCase{"Strategy3Barrier", {{"simplex_strategy", "3"}, {"solver", "ipm"}}, kStrategy3Refused},
        EndlessOptionCase{"ParallelOff", {{"parallel", "off"}}, ""},
        EndlessOptionCase{"ParallelChoose", {{"parallel", "choose"}}, ""},
        // The library rejects the value (options are case-sensitive) and keeps "choose".
        EndlessOptionCase{"ParallelOnCapitalised", {{"parallel", "On"}}, ""},
        EndlessOptionCase{"Strategy0", {{"simplex_strategy", "0"}}, ""},
        EndlessOptionCase{"Strategy1", {{"simplex_strategy", "1"}}, ""},
        EndlessOptionCase{"Strategy2", {{"simplex_strategy", "2"}, {"simplex_max_concurrency", "8"}}, ""},
        EndlessOptionCase{"Strategy4", {{"simplex_strategy", "4"}}, ""},
        EndlessOptionCase{"Barrier", {{"solver", "ipm"}}, ""},
        EndlessOptionCase{"Pdlp", {{"solver", "pdlp"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LpHighsTest, CloneCopiesModelAndOptionsButNotMode) {
    LpHighs& lp = makeLp();
    smallLp().loadInto(lp);
    lp.switchToPDLP(1e-5, 0);
    auto copy = lp.clone();
    auto& highsCopy = static_cast<LpHighs&>(*copy);
    EXPECT_FALSE(copy->isPDLP());
    EXPECT_EQ(copy->getLastLpStatus(), 0);
    EXPECT_EQ(solverOption(highsCopy), "pdlp");
    EXPECT_EQ(doubleOption(highsCopy, "primal_feasibility_tolerance"), 1e-5);
    EXPECT_EQ(denseMatrix(highsCopy), smallLp().a);
    // The copy is independent: a new row there leaves the source alone.
    const int index = 0;
    const double value = 1.0;
    copy->addRow(-kInf, 0.5, 1, &index, &value);
    EXPECT_EQ(copy->getNumRows(), 3);
    EXPECT_EQ(lp.getNumRows(), 2);
    copy.reset();
}

// Strong branching clones one source from several tasks at once; every copy
// must solve to the source's optimum.
TEST_F(LpHighsTest, ParallelClonesSolveLikeTheSource) {
    settings_.NumThreads = 4;
    std::mt19937 rng(31);
    const DenseLp dense = randomLp(rng, 10, 8);
    LpHighs& lp = makeLp();
    dense.loadInto(lp);
    ASSERT_EQ(lp.solve(), LpInterface::Optimal);
    const double optimum = lp.getObjectiveValue();
    std::vector<double> objectives(16, 0.0);
    std::vector<int> statuses(16, LpInterface::NotSolved);
    exec_->executeBulk(Exec::Pool::Default, objectives.size(), [&](std::uint64_t i) {
        auto copy = lp.clone();
        statuses[i] = copy->solve();
        objectives[i] = copy->getObjectiveValue();
    });
    for (std::size_t i = 0; i < objectives.size(); ++i) {
        EXPECT_EQ(statuses[i], LpInterface::Optimal);
        EXPECT_NEAR(objectives[i], optimum, kTolerance);
    }
}

}  // namespace
}  // namespace tarvek::lp
