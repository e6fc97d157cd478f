// Proves that the LP library is really linked: version, simplex and the
// interior-point solver "hipo" on a small LP.
#include <Highs.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0
// Optimum at the intersection x = 1.6, y = 1.2 with objective 2.8.
HighsLp smallLp() {
    HighsLp lp;
    lp.num_col_ = 2;
    lp.num_row_ = 2;
    lp.sense_ = ObjSense::kMaximize;
    lp.col_cost_ = {1.0, 1.0};
    lp.col_lower_ = {0.0, 0.0};
    lp.col_upper_ = {kHighsInf, kHighsInf};
    lp.row_lower_ = {-kHighsInf, -kHighsInf};
    lp.row_upper_ = {4.0, 6.0};
    lp.a_matrix_.format_ = MatrixFormat::kColwise;
    lp.a_matrix_.start_ = {0, 2, 4};
    lp.a_matrix_.index_ = {0, 1, 0, 1};
    lp.a_matrix_.value_ = {1.0, 3.0, 2.0, 1.0};
    return lp;
}

class HighsLink : public ::testing::TestWithParam<std::string> {};

TEST(HighsLinkVersion, Is1_13_1) {
    Highs highs;
    EXPECT_EQ(highs.version(), std::string("1.13.1"));
    EXPECT_EQ(highs.versionMajor(), 1);
    EXPECT_EQ(highs.versionMinor(), 13);
    EXPECT_EQ(highs.versionPatch(), 1);
}

TEST_P(HighsLink, SolvesSmallLp) {
    Highs highs;
    ASSERT_EQ(highs.setOptionValue("output_flag", false), HighsStatus::kOk);
    ASSERT_EQ(highs.setOptionValue("solver", GetParam()), HighsStatus::kOk);
    ASSERT_EQ(highs.passModel(smallLp()), HighsStatus::kOk);
    ASSERT_EQ(highs.run(), HighsStatus::kOk);
    ASSERT_EQ(highs.getModelStatus(), HighsModelStatus::kOptimal);
    const auto& solution = highs.getSolution();
    EXPECT_NEAR(highs.getInfo().objective_function_value, 2.8, 1e-6);
    EXPECT_NEAR(solution.col_value[0], 1.6, 1e-6);
    EXPECT_NEAR(solution.col_value[1], 1.2, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Solvers, HighsLink, ::testing::Values("simplex", "hipo"));

}  // namespace
