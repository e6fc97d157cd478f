// Warm re-solves of a wide LP run the simplex on a working set of columns first (after column
// changes from the old basis, after cuts, bounds or deleted basic columns from the old basis
// with the dual simplex), and when that set ends optimal for the whole LP the adapter answers
// from it without a run of the whole LP. Whatever the working set held, the adapter must report an optimum of the whole
// LP: the tests check every re-solve's solution against its own optimality conditions on the whole
// LP, its objective against a fresh LP solved from scratch, and every answer (also after later
// changes, before the next solve) against a second adapter whose library runs the whole LP.

#include "master/LpHighs.hpp"
#include "support/OneThreadLps.hpp"

#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <Highs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek::lp {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTol = 1e-6;

// The test's own copy of the LP, column-wise: min cost^T x, rowLower <= A x <= rowUpper,
// colLower <= x <= colUpper.
struct WideLp {
    std::vector<double> rowLower, rowUpper;
    std::vector<double> cost, colLower, colUpper;
    std::vector<std::vector<double>> col;  // col[j][row]

    int rows() const { return static_cast<int>(rowLower.size()); }
    int cols() const { return static_cast<int>(cost.size()); }
    // Columns first..last leave the record.
    void eraseColumns(int first, int last) {
        col.erase(col.begin() + first, col.begin() + last + 1);
        cost.erase(cost.begin() + first, cost.begin() + last + 1);
        colLower.erase(colLower.begin() + first, colLower.begin() + last + 1);
        colUpper.erase(colUpper.begin() + first, colUpper.begin() + last + 1);
    }
    // The columns an LP deleted through `mask` (the LP marks them -1) leave the record.
    void eraseDeleted(const std::vector<int>& mask) {
        for (int j = cols() - 1; j >= 0; --j)
            if (mask[static_cast<std::size_t>(j)] == -1) eraseColumns(j, j);
    }
};

void addColumns(WideLp& d, LpInterface& lp, const std::vector<std::vector<double>>& entries,
                const std::vector<double>& costs, const std::vector<double>& lower,
                const std::vector<double>& upper) {
    std::vector<int> starts, indices;
    std::vector<double> values;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        starts.push_back(static_cast<int>(indices.size()));
        for (int r = 0; r < d.rows(); ++r)
            if (entries[k][static_cast<std::size_t>(r)] != 0.0) {
                indices.push_back(r);
                values.push_back(entries[k][static_cast<std::size_t>(r)]);
            }
        d.col.push_back(entries[k]);
        d.cost.push_back(costs[k]);
        d.colLower.push_back(lower[k]);
        d.colUpper.push_back(upper[k]);
    }
    lp.addCols(static_cast<int>(entries.size()), costs.data(), lower.data(), upper.data(),
               static_cast<int>(values.size()), starts.data(), indices.data(), values.data());
}

// `count` random columns shaped like paths of a master: 0/1 entries (each row covered with
// probability `cover`), cost growing with the rows covered, bounds [0, 2]; with `bargains` some of
// them cheap, so that they price out. A few columns have other bounds: [0, 0.5] at a very low cost
// (they end at their upper bound), [0, inf) and [0.25, 3] (not at a bound of 0).
void addRandomColumns(WideLp& d, LpInterface& lp, std::mt19937& rng, int count, bool bargains,
                      double cover = 0.3) {
    std::bernoulli_distribution covers(cover), cheap(bargains ? 0.2 : 0.0), odd(0.02);
    std::uniform_real_distribution<double> perRow(3.0, 9.0), discount(0.05, 0.3);
    std::uniform_int_distribution<int> kind(0, 2);
    std::vector<std::vector<double>> entries;
    std::vector<double> costs, lower, upper;
    for (int k = 0; k < count; ++k) {
        std::vector<double> e(static_cast<std::size_t>(d.rows()), 0.0);
        double c = 1.0;
        for (int r = 0; r < d.rows(); ++r)
            if (covers(rng)) {
                e[static_cast<std::size_t>(r)] = 1.0;
                c += perRow(rng);
            }
        if (cheap(rng)) c *= discount(rng);
        double lo = 0.0, up = 2.0;
        if (odd(rng)) {
            switch (kind(rng)) {
                case 0: c *= 0.05; up = 0.5; break;
                case 1: up = kInf; break;
                default: lo = 0.25; up = 3.0; break;
            }
        }
        entries.push_back(std::move(e));
        costs.push_back(c);
        lower.push_back(lo);
        upper.push_back(up);
    }
    addColumns(d, lp, entries, costs, lower, upper);
}

// Rows to cover (at least 1, some at most 6 times) and one row the columns on it share (at most
// `rows`); one expensive column per covering row, off the shared row, keeps the LP feasible.
WideLp startLp(LpInterface& lp, std::mt19937& rng, int rows, int columns, double cover = 0.3) {
    WideLp d;
    for (int r = 0; r < rows; ++r) {
        d.rowLower.push_back(1.0);
        d.rowUpper.push_back(r % 2 == 0 ? 6.0 : kInf);
    }
    d.rowLower.push_back(-kInf);
    d.rowUpper.push_back(static_cast<double>(rows));
    // Rows first, then columns carrying their entries.
    lp.addRows(d.rows(), d.rowLower.data(), d.rowUpper.data(), 0, nullptr, nullptr, nullptr, false);
    std::vector<std::vector<double>> entries;
    for (int r = 0; r < rows; ++r) {
        std::vector<double> e(static_cast<std::size_t>(d.rows()), 0.0);
        e[static_cast<std::size_t>(r)] = 1.0;
        entries.push_back(std::move(e));
    }
    addColumns(d, lp, entries, std::vector<double>(entries.size(), 1000.0),
               std::vector<double>(entries.size(), 0.0), std::vector<double>(entries.size(), 2.0));
    addRandomColumns(d, lp, rng, columns - rows, false, cover);
    return d;
}

class LpHighsWorkingSet : public testing::OneThreadLps<> {
protected:
    // The optimum of `d` from a new LP solved cold.
    double freshOptimum(const WideLp& d) {
        auto lp = makeLp();
        lp->addRows(d.rows(), d.rowLower.data(), d.rowUpper.data(), 0, nullptr, nullptr, nullptr, false);
        std::vector<int> starts, indices;
        std::vector<double> values;
        for (int j = 0; j < d.cols(); ++j) {
            starts.push_back(static_cast<int>(indices.size()));
            for (int r = 0; r < d.rows(); ++r)
                if (d.col[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] != 0.0) {
                    indices.push_back(r);
                    values.push_back(d.col[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)]);
                }
        }
        lp->addCols(d.cols(), d.cost.data(), d.colLower.data(), d.colUpper.data(),
                    static_cast<int>(values.size()), starts.data(), indices.data(), values.data());
        EXPECT_EQ(lp->solve(), LpInterface::Optimal);
        return lp->getObjectiveValue();
    }

    // Primal feasibility, reduced costs c - A^T y, their signs at the bounds, and the objective,
    // all on the test's own copy of the whole LP.
    static void expectOptimal(const WideLp& d, LpInterface& lp) {
        const std::vector<double>& x = lp.getColSol();
        const std::vector<double>& y = lp.getDualSol();
        const std::vector<double>& z = lp.getReducedSol();
        ASSERT_EQ(x.size(), static_cast<std::size_t>(d.cols()));
        ASSERT_EQ(y.size(), static_cast<std::size_t>(d.rows()));
        std::vector<double> activity(static_cast<std::size_t>(d.rows()), 0.0);
        double objective = 0.0;
        int badColumns = 0;
        for (int j = 0; j < d.cols(); ++j) {
            const auto c = static_cast<std::size_t>(j);
            double reduced = d.cost[c];
            for (int r = 0; r < d.rows(); ++r) {
                activity[static_cast<std::size_t>(r)] += d.col[c][static_cast<std::size_t>(r)] * x[c];
                reduced -= d.col[c][static_cast<std::size_t>(r)] * y[static_cast<std::size_t>(r)];
            }
            objective += d.cost[c] * x[c];
            const bool atLower = x[c] <= d.colLower[c] + kTol;
            const bool atUpper = x[c] >= d.colUpper[c] - kTol;
            const bool ok = x[c] >= d.colLower[c] - kTol && x[c] <= d.colUpper[c] + kTol &&
                            std::abs(reduced - z[c]) <= kTol && (reduced >= -kTol || atUpper) &&
                            (reduced <= kTol || atLower);
            if (!ok) ++badColumns;
        }
        EXPECT_EQ(badColumns, 0);
        for (int r = 0; r < d.rows(); ++r) {
            const auto i = static_cast<std::size_t>(r);
            EXPECT_GE(activity[i], d.rowLower[i] - kTol) << "row " << r;
            EXPECT_LE(activity[i], d.rowUpper[i] + kTol) << "row " << r;
            if (y[i] > kTol) {
                EXPECT_NEAR(activity[i], d.rowLower[i], kTol) << "row " << r;
            }
            if (y[i] < -kTol) {
                EXPECT_NEAR(activity[i], d.rowUpper[i], kTol) << "row " << r;
            }
        }
        EXPECT_NEAR(lp.getObjectiveValue(), objective, 1e-6 * (1.0 + std::abs(objective)));
    }

    // An LP of 8 covering rows and 1,500 columns (`d`) solved, then solved again with 60 columns
    // more, a solve the working set answers.
    std::unique_ptr<LpHighs> solvedOnTheWorkingSet(unsigned seed, WideLp& d) {
        std::mt19937 rng(seed);
        auto lp = makeLp();
        d = startLp(*lp, rng, 8, 1500);
        EXPECT_EQ(lp->solve(), LpInterface::Optimal);
        addRandomColumns(d, *lp, rng, 60, true);
        EXPECT_EQ(lp->solve(), LpInterface::Optimal);
        return lp;
    }
    // After a change that made the library drop or repair its basis: the LP holds a square
    // nonsingular basis, and the re-solve from it reaches the whole LP's optimum.
    void reSolveFromTheBasisLeft(const WideLp& d, LpHighs& lp);

};

// The library object ran for the last solve; after a solve the working set answered it did not.
bool libraryRan(LpHighs& lp) { return lp.highs().getModelStatus() != HighsModelStatus::kNotset; }

// Column generation on a wide LP: batches of columns enter, costs change, nonbasic columns
// leave. Every re-solve is an optimum of the whole LP, with the objective a cold solve finds,
// and the working set answers the re-solves without a run of the whole LP.
TEST_F(LpHighsWorkingSet, ReSolvesAfterColumnChangesAreOptimalForTheWholeLp) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto lp = makeLp();
        WideLp d = startLp(*lp, rng, 8, 1500);
        ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        int answeredByWorkingSet = 0;
        const int rounds = 12;
        for (int round = 0; round < rounds; ++round) {
            addRandomColumns(d, *lp, rng, 60, true);
            if (round % 4 == 1) {
                // New costs on a block of columns.
                const int first = 100 + 50 * round, last = first + 39;
                std::uniform_real_distribution<double> price(1.0, 30.0);
                std::vector<double> costs;
                for (int j = first; j <= last; ++j) costs.push_back(price(rng));
                std::copy(costs.begin(), costs.end(), d.cost.begin() + first);
                lp->setColObjs(first, last, costs.data());
            }
            if (round % 4 == 3) {
                // A few columns that are not basic leave.
                const std::vector<int> basic = lp->getBasicVariables();
                std::vector<int> mask(static_cast<std::size_t>(d.cols()), 0);
                for (int j = d.cols() - 200; j < d.cols() - 190; ++j)
                    if (std::find(basic.begin(), basic.end(), j) == basic.end()) mask[static_cast<std::size_t>(j)] = 1;
                lp->deleteCols(mask);
                d.eraseDeleted(mask);
            }
            ASSERT_EQ(lp->solve(), LpInterface::Optimal) << "round " << round;
            if (!libraryRan(*lp)) ++answeredByWorkingSet;
            expectOptimal(d, *lp);
            EXPECT_NEAR(lp->getObjectiveValue(), freshOptimum(d), 1e-6) << "round " << round;
            EXPECT_TRUE(lp->isBasisValid());
        }
        EXPECT_GE(answeredByWorkingSet, rounds - 2);
    }
}

// The rank of the basis matrix the library holds (basic columns of `d` and unit columns of the
// rows whose slacks are basic), by elimination with partial pivoting.
int basisRank(const WideLp& d, const HighsBasis& basis) {
    const auto rows = static_cast<std::size_t>(d.rows());
    std::vector<std::vector<double>> columns;
    for (std::size_t j = 0; j < basis.col_status.size(); ++j)
        if (basis.col_status[j] == HighsBasisStatus::kBasic) columns.push_back(d.col[j]);
    for (std::size_t i = 0; i < rows; ++i)
        if (basis.row_status[i] == HighsBasisStatus::kBasic) {
            std::vector<double> unit(rows, 0.0);
            unit[i] = 1.0;
            columns.push_back(std::move(unit));
        }
    std::vector<bool> used(rows, false);
    int rank = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::size_t pivot = rows;
        for (std::size_t i = 0; i < rows; ++i)
            if (!used[i] && std::abs(columns[c][i]) > 1e-9 &&
                (pivot == rows || std::abs(columns[c][i]) > std::abs(columns[c][pivot])))
                pivot = i;
        if (pivot == rows) continue;
        used[pivot] = true;
        ++rank;
        for (std::size_t later = c + 1; later < columns.size(); ++later) {
            const double factor = columns[later][pivot] / columns[c][pivot];
            for (std::size_t i = 0; i < rows; ++i)
                if (!used[i]) columns[later][i] -= factor * columns[c][i];
        }
    }
    return static_cast<int>(columns.size()) == d.rows() ? rank : -1;
}

void LpHighsWorkingSet::reSolveFromTheBasisLeft(const WideLp& d, LpHighs& lp) {
    ASSERT_TRUE(lp.isBasisValid());
    EXPECT_EQ(basisRank(d, lp.highs().getBasis()), d.rows());
    ASSERT_EQ(lp.solve(), LpInterface::Optimal);
    expectOptimal(d, lp);
    EXPECT_NEAR(lp.getObjectiveValue(), freshOptimum(d), 1e-6);
}

// Basic columns deleted (some at 0, some not): row slacks take their places, the basis stays
// square and nonsingular, and the re-solve from it reaches the whole LP's optimum.
TEST_F(LpHighsWorkingSet, DeletedBasicColumnsLeaveANonsingularBasis) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto lp = makeLp();
        WideLp d = startLp(*lp, rng, 30, 1500, 0.1);
        ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        for (int round = 1; round <= 6; ++round) {
            SCOPED_TRACE(round);
            addRandomColumns(d, *lp, rng, 200, true, 0.1);
            ASSERT_EQ(lp->solve(), LpInterface::Optimal);
            std::vector<int> basic = lp->getBasicVariables();
            std::erase_if(basic, [&](int j) { return j < 30; });  // the covering columns stay
            std::shuffle(basic.begin(), basic.end(), rng);
            std::vector<int> mask(static_cast<std::size_t>(d.cols()), 0);
            for (std::size_t k = 0; k < basic.size() && k < static_cast<std::size_t>(round); ++k)
                mask[static_cast<std::size_t>(basic[k])] = 1;
            lp->deleteCols(mask);
            d.eraseDeleted(mask);
            reSolveFromTheBasisLeft(d, *lp);
        }
    }
}

// Rows binding at the optimum (branch rows that cut the LP's solution off, as a tree adds them)
// deleted again: the library drops its basis, one basic variable too many being left. The LP
// keeps a square nonsingular basis of what it had (a solve from scratch otherwise), and the
// re-solve from it reaches the whole LP's optimum.
TEST_F(LpHighsWorkingSet, DeletedBindingRowsKeepTheBasis) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto lp = makeLp();
        WideLp d = startLp(*lp, rng, 30, 1500, 0.1);
        ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        const int baseRows = d.rows();
        // Three rows over the random columns the solution uses, each capping their sum below
        // its value.
        for (int k = 0; k < 3; ++k) {
            const std::vector<double> x = lp->getColSol();
            std::vector<int> indices;
            double activity = 0.0;
            for (int j = 30; j < d.cols(); ++j)
                if (x[static_cast<std::size_t>(j)] > 1e-6 && rng() % 2 == 0) {
                    indices.push_back(j);
                    activity += x[static_cast<std::size_t>(j)];
                }
            if (indices.empty()) continue;
            const double cap = std::floor(activity * 0.5);
            const std::vector<double> ones(indices.size(), 1.0);
            lp->addRow(-kInf, cap, static_cast<int>(indices.size()), indices.data(), ones.data());
            d.rowLower.push_back(-kInf);
            d.rowUpper.push_back(cap);
            for (int j = 0; j < d.cols(); ++j)
                d.col[static_cast<std::size_t>(j)].push_back(
                    std::find(indices.begin(), indices.end(), j) != indices.end() ? 1.0 : 0.0);
            ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        }
        ASSERT_GT(d.rows(), baseRows);
        std::vector<int> mask(static_cast<std::size_t>(d.rows()), 0);
        std::fill(mask.begin() + baseRows, mask.end(), 1);
        lp->deleteRows(mask, false);
        d.rowLower.resize(static_cast<std::size_t>(baseRows));
        d.rowUpper.resize(static_cast<std::size_t>(baseRows));
        for (auto& column : d.col) column.resize(static_cast<std::size_t>(baseRows));
        reSolveFromTheBasisLeft(d, *lp);
    }
}

// A solve with nothing changed since the working set answered the last one gives the same answer
// without a run of the whole LP; after an option is set, the library runs.
TEST_F(LpHighsWorkingSet, AnUnchangedLpKeepsTheWorkingSetsAnswer) {
    WideLp d;
    const std::unique_ptr<LpHighs> lp = solvedOnTheWorkingSet(5, d);
    ASSERT_FALSE(libraryRan(*lp));
    const double objective = lp->getObjectiveValue();
    const std::vector<double> x = lp->getColSol();
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    EXPECT_FALSE(libraryRan(*lp));
    EXPECT_EQ(lp->getIterationCount(), 0);
    EXPECT_EQ(lp->getObjectiveValue(), objective);
    EXPECT_EQ(lp->getColSol(), x);
    expectOptimal(d, *lp);
    lp->setParam("primal_feasibility_tolerance", 1e-8);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    EXPECT_TRUE(libraryRan(*lp));
    EXPECT_NEAR(lp->getObjectiveValue(), objective, 1e-6);
    expectOptimal(d, *lp);
}

// A copy made after a re-solve starts from the whole LP's basis, and a row added afterwards that
// cuts the optimum off is solved to the whole LP's optimum.
TEST_F(LpHighsWorkingSet, CopiesAndRowChangesAfterAWorkingSetSolve) {
    WideLp d;
    const std::unique_ptr<LpHighs> lp = solvedOnTheWorkingSet(9, d);
    ASSERT_FALSE(libraryRan(*lp));
    const double before = lp->getObjectiveValue();

    auto copy = lp->clone();
    ASSERT_EQ(copy->solve(), LpInterface::Optimal);
    EXPECT_NEAR(copy->getObjectiveValue(), before, 1e-6);
    EXPECT_EQ(copy->getIterationCount(), 0);

    // At most 8 in all: the expensive columns alone still fit, so the LP stays feasible.
    std::vector<int> indices(static_cast<std::size_t>(d.cols()));
    for (int j = 0; j < d.cols(); ++j) indices[static_cast<std::size_t>(j)] = j;
    std::vector<double> ones(indices.size(), 1.0);
    lp->addRow(-kInf, 8.0, d.cols(), indices.data(), ones.data());
    d.rowLower.push_back(-kInf);
    d.rowUpper.push_back(8.0);
    for (auto& column : d.col) column.push_back(1.0);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    expectOptimal(d, *lp);
    EXPECT_NEAR(lp->getObjectiveValue(), freshOptimum(d), 1e-6);
}

// What a change between two solves does in the random walk below; each follows a solve after new
// columns, which the working set answers in most rounds.
enum class Change {
    None,            // columns only: the next solve runs on the working set
    Costs,           // new costs on a block of columns, with new columns
    DeleteNonbasic,  // nonbasic columns leave, with new columns
    DeleteRange,     // a block of columns leaves (basic ones too, maybe)
    FixColumn,       // a basic column fixed at 0, as a branch does
    DeleteBasic,     // three basic columns leave (a master's purge of paths after new ng-sets)
    RowBounds,       // a covering row must be covered twice
    AddRow,          // a row over half the columns
    DeleteRow,       // the row added last leaves again
    PutBasis,        // the LP's own basis put back
    Integrality,     // columns made integer and continuous again
    StartSolution,   // a start solution, which drops the basis
};

struct WalkCase {
    const char* name;
    int rows;
    int startColumns;
    int batch;
    double cover;
    unsigned seed;
    std::vector<Change> changes;  // one per round, after its new columns are solved
};

// Both LPs' answers agree: status, objective, values, reduced costs, duals (or none), dual
// objective (or none) and basic columns (as sets: each side lists them in its own basis order).
void expectSameAnswers(LpInterface& tested, LpInterface& reference) {
    const auto near = [](double a, double b) {
        return std::abs(a - b) <= kTol * (1.0 + std::abs(b));
    };
    const auto sameVectors = [&](const std::vector<double>& a,
                                 const std::vector<double>& b) -> ::testing::AssertionResult {
        if (a.size() != b.size())
            return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!near(a[i], b[i]))
                return ::testing::AssertionFailure()
                       << "entry " << i << ": " << a[i] << " and " << b[i];
        return ::testing::AssertionSuccess();
    };
    const auto duals = [](LpInterface& lp) -> std::optional<std::vector<double>> {
        try {
            return lp.getDualSol();
        } catch (const std::domain_error&) {
            return std::nullopt;
        }
    };
    const auto basic = [](LpInterface& lp) {
        std::vector<int> columns = lp.getBasicVariables();
        std::sort(columns.begin(), columns.end());
        return columns;
    };
    EXPECT_EQ(tested.getLastLpStatus(), reference.getLastLpStatus());
    EXPECT_TRUE(near(tested.getObjectiveValue(), reference.getObjectiveValue()))
        << tested.getObjectiveValue() << " vs " << reference.getObjectiveValue();
    EXPECT_TRUE(sameVectors(tested.getColSol(), reference.getColSol()));
    EXPECT_TRUE(sameVectors(tested.getReducedSol(), reference.getReducedSol()));
    const std::optional<std::vector<double>> testedDuals = duals(tested),
                                             referenceDuals = duals(reference);
    ASSERT_EQ(testedDuals.has_value(), referenceDuals.has_value());
    if (testedDuals) {
        EXPECT_TRUE(sameVectors(*testedDuals, *referenceDuals));
    }
    const std::optional<double> testedBound = tested.getDualObjectiveValue();
    const std::optional<double> referenceBound = reference.getDualObjectiveValue();
    ASSERT_EQ(testedBound.has_value(), referenceBound.has_value());
    if (testedBound) {
        EXPECT_TRUE(near(*testedBound, *referenceBound));
    }
    EXPECT_EQ(basic(tested), basic(reference));
}

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class LpHighsWorkingSetWalk : public LpHighsWorkingSet,
                              public ::testing::WithParamInterface<WalkCase> {};

// A column generation of many rounds on two LPs that see the same changes: `tested` re-solves as
// it chooses (on the working set after column changes), `reference` re-solves the whole LP from
// the basis `tested` reports, so that a basis that is not optimal for the whole LP shows up as
// iterations and different answers, and equal answers are exact up to rounding. After each change
// too, before either LP solves, both answer the same: a kept result ages as the library's does.
TEST_P(LpHighsWorkingSetWalk, EveryAnswerIsTheWholeLpsAnswer) {
    const WalkCase& c = GetParam();
    std::mt19937 rng(c.seed);
    auto tested = makeLp();
    auto reference = makeLp();
    // The same random columns into both: the generator writes into `tested` and the record, and
    // the record's new columns are copied into `reference`.
    WideLp d = startLp(*tested, rng, c.rows, c.startColumns, c.cover);
    const auto copyNewColumns = [&](int from) {
        std::vector<int> starts, indices;
        std::vector<double> values;
        for (int j = from; j < d.cols(); ++j) {
            starts.push_back(static_cast<int>(indices.size()));
            for (int r = 0; r < d.rows(); ++r)
                if (d.col[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] != 0.0) {
                    indices.push_back(r);
                    values.push_back(
                        d.col[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)]);
                }
        }
        reference->addCols(d.cols() - from, d.cost.data() + from, d.colLower.data() + from,
                           d.colUpper.data() + from, static_cast<int>(values.size()), starts.data(),
                           indices.data(), values.data());
    };
    reference->addRows(d.rows(), d.rowLower.data(), d.rowUpper.data(), 0, nullptr, nullptr, nullptr,
                       false);
    copyNewColumns(0);
    const auto both = [&](const auto& change) {
        change(*tested);
        change(*reference);
    };
    const auto solveBoth = [&](const std::string& where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(tested->solve(), LpInterface::Optimal);
        LpInterface::SavedBasis basis = tested->saveBasis();
        ASSERT_NE(basis, nullptr);
        reference->setBasis(basis.get());
        ASSERT_EQ(reference->solve(), LpInterface::Optimal);
        EXPECT_EQ(reference->getIterationCount(), 0) << "the basis is not optimal for the whole LP";
        expectSameAnswers(*tested, *reference);
        expectOptimal(d, *tested);
        EXPECT_NEAR(tested->getObjectiveValue(), freshOptimum(d),
                    1e-6 * (1.0 + std::abs(tested->getObjectiveValue())));
    };
    solveBoth("start");

    int answeredByWorkingSet = 0;
    int warmChanges = 0, changesAnsweredByWorkingSet = 0;
    for (std::size_t round = 0; round < c.changes.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int before = d.cols();
        const std::vector<double> lastDuals = tested->getDualSol();
        addRandomColumns(d, *tested, rng, c.batch, true, c.cover);
        copyNewColumns(before);
        bool newColumnPricesOut = false;
        for (int j = before; j < d.cols(); ++j) {
            double reduced = d.cost[static_cast<std::size_t>(j)];
            for (int r = 0; r < d.rows(); ++r)
                reduced -= d.col[static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] *
                           lastDuals[static_cast<std::size_t>(r)];
            newColumnPricesOut = newColumnPricesOut || reduced < -kTol;
        }
        expectSameAnswers(*tested, *reference);
        solveBoth("new columns");
        if (HasFatalFailure()) return;
        const bool fromWorkingSet = !libraryRan(*tested);
        if (fromWorkingSet) ++answeredByWorkingSet;
        // The iteration count is the working set's: a new column that prices out takes a pivot.
        if (fromWorkingSet && newColumnPricesOut) {
            EXPECT_GT(tested->getIterationCount(), 0);
        }

        // A copy answers as the LP does once it has solved, from the whole basis without a pivot.
        if (fromWorkingSet && round % 3 == 0) {
            std::unique_ptr<LpInterface> copy = tested->clone();
            ASSERT_EQ(copy->solve(), LpInterface::Optimal);
            EXPECT_EQ(copy->getIterationCount(), 0);
            expectSameAnswers(*copy, *tested);
        }

        const std::vector<int> basic = tested->getBasicVariables();
        const auto isBasic = [&](int j) {
            return std::find(basic.begin(), basic.end(), j) != basic.end();
        };
        switch (c.changes[round]) {
            case Change::None:
                continue;
            case Change::Costs: {
                std::uniform_real_distribution<double> price(1.0, 30.0);
                const int first = c.rows + 7, last = first + 29;
                std::vector<double> costs;
                for (int j = first; j <= last; ++j) costs.push_back(price(rng));
                std::copy(costs.begin(), costs.end(), d.cost.begin() + first);
                both([&](LpInterface& lp) { lp.setColObjs(first, last, costs.data()); });
                before = d.cols();
                addRandomColumns(d, *tested, rng, c.batch, true, c.cover);
                copyNewColumns(before);
                break;
            }
            case Change::DeleteNonbasic: {
                std::vector<int> mask(static_cast<std::size_t>(d.cols()), 0);
                for (int j = d.cols() - 3 * c.batch; j < d.cols() - 2 * c.batch; ++j)
                    if (!isBasic(j)) mask[static_cast<std::size_t>(j)] = 1;
                std::vector<int> referenceMask = mask;
                tested->deleteCols(mask);
                reference->deleteCols(referenceMask);
                d.eraseDeleted(mask);
                before = d.cols();
                addRandomColumns(d, *tested, rng, c.batch, true, c.cover);
                copyNewColumns(before);
                break;
            }
            case Change::DeleteRange: {
                const int first = d.cols() - c.batch - 20, last = first + 9;
                both([&](LpInterface& lp) { lp.deleteCols(first, last); });
                d.eraseColumns(first, last);
                break;
            }
            case Change::DeleteBasic: {
                std::vector<int> mask(static_cast<std::size_t>(d.cols()), 0);
                int marked = 0;
                for (const int j : basic)
                    if (j >= c.rows && marked < 3) {
                        mask[static_cast<std::size_t>(j)] = 1;
                        ++marked;
                    }
                ASSERT_GT(marked, 0);
                std::vector<int> referenceMask = mask;
                tested->deleteCols(mask);
                reference->deleteCols(referenceMask);
                d.eraseDeleted(mask);
                // Row slacks take the deleted columns' places: the LP keeps a basis to start from.
                EXPECT_TRUE(tested->isBasisValid());
                break;
            }
            case Change::FixColumn: {
                // The artificial columns (the first `rows`) keep every covering row feasible.
                const auto found =
                    std::find_if(basic.begin(), basic.end(), [&](int j) { return j >= c.rows; });
                ASSERT_NE(found, basic.end());
                const int j = *found;
                d.colLower[static_cast<std::size_t>(j)] = 0.0;
                d.colUpper[static_cast<std::size_t>(j)] = 0.0;
                both([&](LpInterface& lp) { lp.setColBounds(j, 0.0, 0.0); });
                break;
            }
            case Change::RowBounds: {
                const int r = static_cast<int>(round) % c.rows;
                d.rowLower[static_cast<std::size_t>(r)] = 2.0;
                both([&](LpInterface& lp) {
                    lp.setRowBounds(r, 2.0, d.rowUpper[static_cast<std::size_t>(r)]);
                });
                break;
            }
            case Change::AddRow: {
                // At most half the rows' worth on half the path columns; x = artificial columns
                // alone still fits.
                std::bernoulli_distribution on(0.5);
                std::vector<int> indices;
                for (int j = 0; j < d.cols(); ++j) {
                    const bool in = j >= c.rows && on(rng);
                    d.col[static_cast<std::size_t>(j)].push_back(in ? 1.0 : 0.0);
                    if (in) indices.push_back(j);
                }
                const double upper = c.rows / 2;
                d.rowLower.push_back(-kInf);
                d.rowUpper.push_back(upper);
                const std::vector<double> ones(indices.size(), 1.0);
                both([&](LpInterface& lp) {
                    lp.addRow(-kInf, upper, static_cast<int>(indices.size()), indices.data(),
                              ones.data());
                });
                break;
            }
            case Change::DeleteRow: {
                ASSERT_GT(d.rows(), c.rows + 1) << "the walk deletes a row it added";
                both([&](LpInterface& lp) {
                    std::vector<int> mask(static_cast<std::size_t>(d.rows()), 0);
                    mask.back() = 1;
                    lp.deleteRows(mask, false);
                });
                d.rowLower.pop_back();
                d.rowUpper.pop_back();
                for (auto& column : d.col) column.pop_back();
                break;
            }
            case Change::PutBasis: {
                LpInterface::SavedBasis basis = tested->saveBasis();
                both([&](LpInterface& lp) { lp.setBasis(basis.get()); });
                break;
            }
            case Change::Integrality: {
                std::vector<int> mask(static_cast<std::size_t>(d.cols()), 0);
                std::fill(mask.begin() + c.rows, mask.begin() + c.rows + 10, 1);
                both([&](LpInterface& lp) {
                    std::vector<int> m = mask;
                    std::vector<model::Variable::Domain> domains(mask.size(),
                                                                 model::Variable::Domain::Integer);
                    lp.changeColsIntegrality(m, domains);
                });
                expectSameAnswers(*tested, *reference);
                both([&](LpInterface& lp) {
                    std::vector<int> m = mask;
                    std::vector<model::Variable::Domain> domains(
                        mask.size(), model::Variable::Domain::Continuous);
                    lp.changeColsIntegrality(m, domains);
                });
                break;
            }
            case Change::StartSolution: {
                std::vector<double> start = tested->getColSol();
                both([&](LpInterface& lp) { lp.setSolution(std::vector<double>(start)); });
                break;
            }
        }
        expectSameAnswers(*tested, *reference);
        solveBoth("after the change");
        if (HasFatalFailure()) return;
        // From a basis that the change kept, the working set answers too.
        if (c.changes[round] != Change::StartSolution) {
            ++warmChanges;
            if (!libraryRan(*tested)) ++changesAnsweredByWorkingSet;
        }
    }
    // The working set answers nearly every round of new columns, so the changes follow its result.
    EXPECT_GE(answeredByWorkingSet, static_cast<int>(c.changes.size()) - 2);
    EXPECT_GE(changesAnsweredByWorkingSet, warmChanges - 1);
}

using enum Change;
INSTANTIATE_TEST_SUITE_P(
    RandomWalks, LpHighsWorkingSetWalk,
    ::testing::Values(
        // Few rows, long rounds of new columns only.
        WalkCase{
            .name = "Rows20",
            .rows = 20,
            .startColumns = 1500,
            .batch = 300,
            .cover = 0.2,
            .seed = 1,
            .changes = {None, None, Costs, None, FixColumn, None, AddRow, None, DeleteRow, None}},
        // Every change kind once, in an order where each follows a working-set solve.
        WalkCase{.name = "Rows40AllChanges",
                 .rows = 40,
                 .startColumns = 2000,
                 .batch = 400,
                 .cover = 0.12,
                 .seed = 2,
                 .changes = {None, Costs, DeleteNonbasic, FixColumn, RowBounds, AddRow, PutBasis,
                             DeleteRow, Integrality, StartSolution, DeleteRange, DeleteBasic, None,
                             None}},
        // Many rows and sparse columns, as a routing master has.
        WalkCase{.name = "Rows60Sparse",
                 .rows = 60,
                 .startColumns = 3000,
                 .batch = 500,
                 .cover = 0.08,
                 .seed = 3,
                 .changes = {None, None, RowBounds, None, AddRow, Costs, None, FixColumn,
                             DeleteBasic, AddRow, DeleteBasic, DeleteRow}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek::lp
