// Which simplex variant and presolve the adapter picks for a re-solve, read back from the
// library's options after each solve, and that the re-solve reaches a fresh LP's optimum.

#include "master/LpHighs.hpp"
#include "support/DenseLp.hpp"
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
#include <random>
#include <string>
#include <vector>

namespace tarvek::lp {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kDual = 1;
constexpr int kPrimal = 4;

using testing::DenseLp;

// Feasible and bounded: x = 0 satisfies every row (kept so by every change below), columns in [0, 4].
DenseLp randomLp(std::mt19937& rng, int rows, int cols) {
    std::uniform_int_distribution<int> coef(-3, 3), slack(1, 4);
    std::uniform_real_distribution<double> price(-5.0, 5.0);
    DenseLp lp;
    for (int c = 0; c < cols; ++c) {
        lp.cost.push_back(price(rng));
        lp.colLower.push_back(0.0);
        lp.colUpper.push_back(4.0);
    }
    for (int r = 0; r < rows; ++r) {
        std::vector<double> row(static_cast<std::size_t>(cols));
        for (double& v : row) v = coef(rng);
        lp.a.push_back(row);
        lp.rowLower.push_back(-slack(rng));
        lp.rowUpper.push_back(slack(rng));
    }
    return lp;
}

void addColumn(DenseLp& d, LpInterface& lp, double cost, const std::vector<double>& entries) {
    std::vector<int> indices;
    std::vector<double> values;
    for (int r = 0; r < d.rows(); ++r) {
        d.a[static_cast<std::size_t>(r)].push_back(entries[static_cast<std::size_t>(r)]);
        if (entries[static_cast<std::size_t>(r)] != 0.0) {
            indices.push_back(r);
            values.push_back(entries[static_cast<std::size_t>(r)]);
        }
    }
    d.cost.push_back(cost);
    d.colLower.push_back(0.0);
    d.colUpper.push_back(4.0);
    const int start = 0;
    const double lower = 0.0, upper = 4.0;
    lp.addCols(1, &cost, &lower, &upper, static_cast<int>(values.size()), &start, indices.data(), values.data());
}

// A column that pays off in the objective, so the re-solve has to move.
void addAttractiveColumn(DenseLp& d, LpInterface& lp) {
    std::vector<double> entries(static_cast<std::size_t>(d.rows()), 0.0);
    entries[0] = 1.0;
    addColumn(d, lp, -20.0, entries);
}

void deleteColumn(DenseLp& d, LpInterface& lp, int col) {
    std::vector<int> mask(static_cast<std::size_t>(d.cols()), 0);
    mask[static_cast<std::size_t>(col)] = 1;
    lp.deleteCols(mask);
    d.cost.erase(d.cost.begin() + col);
    d.colLower.erase(d.colLower.begin() + col);
    d.colUpper.erase(d.colUpper.begin() + col);
    for (auto& row : d.a) row.erase(row.begin() + col);
}

int basicColumn(LpInterface& lp) {
    const std::vector<int> basic = lp.getBasicVariables();
    return basic.empty() ? -1 : basic.front();
}

int nonbasicColumn(LpInterface& lp) {
    const std::vector<int> basic = lp.getBasicVariables();
    for (int j = 0; j < lp.getNumCols(); ++j)
        if (std::find(basic.begin(), basic.end(), j) == basic.end()) return j;
    return -1;
}

struct ChoiceCase {
    const char* name;
    // Changes the solved LP and its dense copy alike.
    void (*change)(DenseLp&, LpInterface&);
    int strategy;
    // "off" for a re-solve from the old basis; the start value where the library drops the basis
    // with the change.
    const char* presolve = "off";
};

class LpHighsSimplexChoice : public testing::OneThreadLps<::testing::TestWithParam<ChoiceCase>> {
protected:
    static int strategyOption(LpHighs& lp) {
        HighsInt value = -1;
        EXPECT_EQ(lp.highs().getOptionValue("simplex_strategy", value), HighsStatus::kOk);
        return static_cast<int>(value);
    }
    static std::string presolveOption(LpHighs& lp) {
        std::string value;
        EXPECT_EQ(lp.highs().getOptionValue("presolve", value), HighsStatus::kOk);
        return value;
    }
    // The optimum of `d` solved from scratch by a new LP.
    double freshOptimum(const DenseLp& d) {
        auto lp = makeLp();
        d.loadInto(*lp);
        EXPECT_EQ(lp->solve(), LpInterface::Optimal);
        return lp->getObjectiveValue();
    }
};

TEST_P(LpHighsSimplexChoice, ReSolvePicksTheVariantByWhatChanged) {
    const ChoiceCase& c = GetParam();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        DenseLp d = randomLp(rng, 6, 8);
        auto lp = makeLp();
        d.loadInto(*lp);
        ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        // A cold first solve runs on the options the LP started with.
        EXPECT_EQ(strategyOption(*lp), kDual);
        EXPECT_EQ(presolveOption(*lp), "choose");
        c.change(d, *lp);
        ASSERT_EQ(lp->solve(), LpInterface::Optimal) << "seed " << seed;
        EXPECT_EQ(strategyOption(*lp), c.strategy) << "seed " << seed;
        EXPECT_EQ(presolveOption(*lp), c.presolve) << "seed " << seed;
        EXPECT_NEAR(lp->getObjectiveValue(), freshOptimum(d), 1e-6) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LpHighsSimplexChoice,
    ::testing::Values(
        ChoiceCase{"ColumnsAdded", addAttractiveColumn, kPrimal},
        ChoiceCase{"CostsChanged",
                   [](DenseLp& d, LpInterface& lp) {
                       for (double& cost : d.cost) cost = -std::abs(cost);
                       lp.setColObjs(0, d.cols() - 1, d.cost.data());
                   },
                   kPrimal},
        ChoiceCase{"NonbasicColumnDeletedAndColumnAdded",
                   [](DenseLp& d, LpInterface& lp) {
                       const int col = nonbasicColumn(lp);
                       ASSERT_GE(col, 0);
                       deleteColumn(d, lp, col);
                       addAttractiveColumn(d, lp);
                   },
                   kPrimal},
        // A row slack takes the deleted column's place in the basis; the column's value leaves
        // the rows, so the basis is no longer primal feasible.
        ChoiceCase{"BasicColumnDeleted",
                   [](DenseLp& d, LpInterface& lp) {
                       const int col = basicColumn(lp);
                       ASSERT_GE(col, 0);
                       ASSERT_GT(std::abs(lp.getColSol()[static_cast<std::size_t>(col)]), 1e-6);
                       deleteColumn(d, lp, col);
                       EXPECT_TRUE(lp.isBasisValid());
                   },
                   kDual},
        ChoiceCase{"RowAdded",
                   [](DenseLp& d, LpInterface& lp) {
                       std::vector<double> row(static_cast<std::size_t>(d.cols()), 1.0);
                       std::vector<int> indices;
                       for (int c = 0; c < d.cols(); ++c) indices.push_back(c);
                       d.a.push_back(row);
                       d.rowLower.push_back(-kInf);
                       d.rowUpper.push_back(1.5);
                       lp.addRow(-kInf, 1.5, d.cols(), indices.data(), row.data());
                   },
                   kDual},
        ChoiceCase{"ColumnsAndRowsAdded",
                   [](DenseLp& d, LpInterface& lp) {
                       addAttractiveColumn(d, lp);
                       std::vector<double> row(static_cast<std::size_t>(d.cols()), 1.0);
                       std::vector<int> indices;
                       for (int c = 0; c < d.cols(); ++c) indices.push_back(c);
                       d.a.push_back(row);
                       d.rowLower.push_back(-kInf);
                       d.rowUpper.push_back(2.0);
                       const int start = 0;
                       const double lower = -kInf, upper = 2.0;
                       lp.addRows(1, &lower, &upper, d.cols(), &start, indices.data(), row.data(), false);
                   },
                   kDual},
        ChoiceCase{"SlackRowDeleted",
                   [](DenseLp& d, LpInterface& lp) {
                       // A row that is not tight: its slack is basic, the rest of the basis stays.
                       const std::vector<double>& x = lp.getColSol();
                       int row = -1;
                       for (int r = 0; r < d.rows() && row < 0; ++r) {
                           double activity = 0.0;
                           for (int c = 0; c < d.cols(); ++c)
                               activity += d.a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] *
                                           x[static_cast<std::size_t>(c)];
                           if (activity > d.rowLower[static_cast<std::size_t>(r)] + 1e-6 &&
                               activity < d.rowUpper[static_cast<std::size_t>(r)] - 1e-6)
                               row = r;
                       }
                       ASSERT_GE(row, 0);
                       std::vector<int> mask(static_cast<std::size_t>(d.rows()), 0);
                       mask[static_cast<std::size_t>(row)] = 1;
                       lp.deleteRows(mask, false);
                       d.a.erase(d.a.begin() + row);
                       d.rowLower.erase(d.rowLower.begin() + row);
                       d.rowUpper.erase(d.rowUpper.begin() + row);
                   },
                   kDual},
        ChoiceCase{"ColumnBoundsChanged",
                   [](DenseLp& d, LpInterface& lp) {
                       const int col = basicColumn(lp);
                       ASSERT_GE(col, 0);
                       d.colUpper[static_cast<std::size_t>(col)] = 0.5;
                       lp.setColBounds(col, 0.0, 0.5);
                   },
                   kDual},
        ChoiceCase{"RowBoundsChanged",
                   [](DenseLp& d, LpInterface& lp) {
                       d.rowLower[0] = -0.5;
                       d.rowUpper[0] = 0.5;
                       lp.setRowBounds(0, -0.5, 0.5);
                   },
                   kDual}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// An explicit simplex_strategy or presolve, from the settings or set on the LP, is never overridden.
TEST_F(LpHighsSimplexChoice, ExplicitOptionsWin) {
    std::mt19937 rng(7);
    DenseLp d = randomLp(rng, 6, 8);
    settings_.LpSolverParam.emplace("simplex_strategy", "2");
    auto fromSettings = makeLp();
    d.loadInto(*fromSettings);
    ASSERT_EQ(fromSettings->solve(), LpInterface::Optimal);
    addAttractiveColumn(d, *fromSettings);
    ASSERT_EQ(fromSettings->solve(), LpInterface::Optimal);
    EXPECT_EQ(strategyOption(*fromSettings), 2);
    EXPECT_EQ(presolveOption(*fromSettings), "off");  // presolve was not given: the adapter's
    // A copy keeps the caller's choice too.
    auto copy = fromSettings->clone();
    addAttractiveColumn(d, *copy);
    ASSERT_EQ(copy->solve(), LpInterface::Optimal);
    EXPECT_EQ(strategyOption(static_cast<LpHighs&>(*copy)), 2);
    EXPECT_NEAR(copy->getObjectiveValue(), freshOptimum(d), 1e-6);

    settings_.LpSolverParam.clear();
    auto fromSetParam = makeLp();
    d.loadInto(*fromSetParam);
    fromSetParam->setParam("simplex_strategy", 1);
    fromSetParam->setParam("presolve", std::string("on"));
    ASSERT_EQ(fromSetParam->solve(), LpInterface::Optimal);
    addAttractiveColumn(d, *fromSetParam);
    ASSERT_EQ(fromSetParam->solve(), LpInterface::Optimal);
    EXPECT_EQ(strategyOption(*fromSetParam), 1);
    EXPECT_EQ(presolveOption(*fromSetParam), "on");
    EXPECT_NEAR(fromSetParam->getObjectiveValue(), freshOptimum(d), 1e-6);
}

// Without a basis to start from (cleared, or never had one) and for a MIP the LP runs on the
// options it started with, also after a warm re-solve changed them; a MIP runs without presolve
// all the same (the library's MIP presolve can crash or loop).
TEST_F(LpHighsSimplexChoice, ColdSolvesAndMipsKeepTheStartOptions) {
    std::mt19937 rng(11);
    DenseLp d = randomLp(rng, 6, 8);
    auto lp = makeLp();
    d.loadInto(*lp);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    addAttractiveColumn(d, *lp);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    ASSERT_EQ(strategyOption(*lp), kPrimal);

    auto copy = lp->clone();
    lp->highs().clearSolver();
    addAttractiveColumn(d, *lp);
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    EXPECT_EQ(strategyOption(*lp), kDual);
    EXPECT_EQ(presolveOption(*lp), "choose");
    EXPECT_NEAR(lp->getObjectiveValue(), freshOptimum(d), 1e-6);

    auto& mip = static_cast<LpHighs&>(*copy);
    std::vector<int> mask(static_cast<std::size_t>(copy->getNumCols()), 1);
    std::vector<model::Variable::Domain> domains(mask.size(), model::Variable::Domain::Integer);
    copy->changeColsIntegrality(mask, domains);
    ASSERT_EQ(copy->solve(), LpInterface::Optimal);
    EXPECT_EQ(strategyOption(mip), kDual);
    EXPECT_EQ(presolveOption(mip), "off");
}

}  // namespace
}  // namespace tarvek::lp
