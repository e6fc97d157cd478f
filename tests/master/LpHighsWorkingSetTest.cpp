// Warm re-solves of a wide LP after column changes run the simplex on a working set of columns
// first. Whatever the working set held, the adapter must report an optimum of the whole LP: the
// tests check every re-solve's solution against its own optimality conditions on the whole LP
// and its objective against a fresh LP solved from scratch.

#include "master/LpHighs.hpp"

#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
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

// `count` random columns shaped like paths of a master: 0/1 entries, cost growing with the rows
// covered, bounds [0, 2]; with `bargains` some of them cheap, so that they price out. A few
// columns have other bounds: [0, 0.5] at a very low cost (they end at their upper bound),
// [0, inf) and [0.25, 3] (not at a bound of 0).
void addRandomColumns(WideLp& d, LpInterface& lp, std::mt19937& rng, int count, bool bargains) {
    std::bernoulli_distribution covers(0.3), cheap(bargains ? 0.2 : 0.0), odd(0.02);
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
WideLp startLp(LpInterface& lp, std::mt19937& rng, int rows, int columns) {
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
    addRandomColumns(d, lp, rng, columns - rows, false);
    return d;
}

class LpHighsWorkingSet : public ::testing::Test {
protected:
    static Settings oneThread() {
        Settings settings;
        settings.NumThreads = 1;
        return settings;
    }
    std::unique_ptr<LpHighs> makeLp() { return std::make_unique<LpHighs>(logger_, settings_, exec_); }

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

    Settings settings_ = oneThread();
    Logger logger_{6, 6, ""};
    Exec exec_{logger_, settings_};
};

// Column generation on a wide LP: batches of columns enter, costs change, nonbasic columns
// leave. Every re-solve is an optimum of the whole LP, with the objective a cold solve finds,
// and the whole LP's run only confirms the basis the working set found (no iteration of its own).
TEST_F(LpHighsWorkingSet, ReSolvesAfterColumnChangesAreOptimalForTheWholeLp) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto lp = makeLp();
        WideLp d = startLp(*lp, rng, 8, 1500);
        ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        int confirmedOnly = 0;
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
                for (int j = d.cols() - 1; j >= 0; --j)
                    if (mask[static_cast<std::size_t>(j)] == -1) {
                        d.col.erase(d.col.begin() + j);
                        d.cost.erase(d.cost.begin() + j);
                        d.colLower.erase(d.colLower.begin() + j);
                        d.colUpper.erase(d.colUpper.begin() + j);
                    }
            }
            ASSERT_EQ(lp->solve(), LpInterface::Optimal) << "round " << round;
            if (lp->getIterationCount() == 0) ++confirmedOnly;
            expectOptimal(d, *lp);
            EXPECT_NEAR(lp->getObjectiveValue(), freshOptimum(d), 1e-6) << "round " << round;
            EXPECT_TRUE(lp->isBasisValid());
        }
        // The working set runs on these re-solves: the whole LP starts from an optimal basis.
        EXPECT_GE(confirmedOnly, rounds - 2);
    }
}

// A copy made after a re-solve starts from the whole LP's basis, and a row added afterwards (a
// change the working set does not take) is solved on the whole LP.
TEST_F(LpHighsWorkingSet, CopiesAndRowChangesAfterAWorkingSetSolve) {
    std::mt19937 rng(9);
    auto lp = makeLp();
    WideLp d = startLp(*lp, rng, 8, 1500);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    addRandomColumns(d, *lp, rng, 60, true);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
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

}  // namespace
}  // namespace tarvek::lp
