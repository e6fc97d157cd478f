#include "master/DualStabiliser.hpp"

#include "runtime/Logger.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvek {
namespace {

void expectDuals(const std::vector<RowDual>& actual, const std::vector<RowDual>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].index, expected[i].index) << i;
        EXPECT_NEAR(actual[i].dual, expected[i].dual, 1e-12) << i;
    }
}

class DualStabiliserTest : public ::testing::Test {
protected:
    Logger logger{6, 6, ""};
};

TEST_F(DualStabiliserTest, FirstSmoothingSetsTheCentreAndPassesTheDualsThrough) {
    DualStabiliser stabiliser(logger, 0.8);
    EXPECT_TRUE(stabiliser.passesDualsThrough());
    const std::vector<RowDual> duals{{7, 1.0}, {2, 5.0}};
    expectDuals(stabiliser.smooth(duals), duals);
    expectDuals(stabiliser.centre(), {{2, 5.0}, {7, 1.0}});
    EXPECT_FALSE(stabiliser.passesDualsThrough());
}

// alpha 0.8, centre {(2, 10), (4, 1.2e-6)}, duals {(7, 1), (2, 5)}:
// row 2: 0.8 x 10 + 0.2 x 5 = 9; row 4: 0.8 x 1.2e-6 = 0.96e-6 <= 1e-6, dropped; row 7: 0.2 x 1.
TEST_F(DualStabiliserTest, SmoothingMergesWithTheCentreByRow) {
    DualStabiliser stabiliser(logger, 0.8);
    stabiliser.smooth({{4, 1.2e-6}, {2, 10.0}});
    expectDuals(stabiliser.smooth({{7, 1.0}, {2, 5.0}}), {{2, 9.0}, {7, 0.2}});
    // Smoothing never moves the centre.
    expectDuals(stabiliser.centre(), {{2, 10.0}, {4, 1.2e-6}});
}

TEST_F(DualStabiliserTest, AlphaAtMostOneMillionthPassesTheDualsThrough) {
    DualStabiliser stabiliser(logger, 1e-6);
    stabiliser.smooth({{2, 10.0}});
    const std::vector<RowDual> duals{{9, 3.0}, {2, 5.0}};
    EXPECT_TRUE(stabiliser.passesDualsThrough());
    expectDuals(stabiliser.smooth(duals), duals);
}

// 0.8 -> improvement 0.82 -> misprice 0.41; the first update after a restart improves on minus
// infinity; a non-improving update without columns changes nothing; 0.99 is the cap.
TEST_F(DualStabiliserTest, AlphaRisesOnImprovementAndHalvesOnMisprice) {
    DualStabiliser stabiliser(logger, 0.8);
    stabiliser.updateAfterResolve(5.0, false, false, true);
    EXPECT_DOUBLE_EQ(stabiliser.alpha(), 0.8);  // no centre yet: nothing moves
    stabiliser.smooth({{1, 2.0}});
    stabiliser.updateAfterResolve(5.0, false, false, true);
    EXPECT_DOUBLE_EQ(stabiliser.alpha(), 0.82);
    stabiliser.smooth({{1, 3.0}});
    stabiliser.updateAfterResolve(5.0000005, false, false, true);
    EXPECT_DOUBLE_EQ(stabiliser.alpha(), 0.41);
    stabiliser.updateAfterResolve(5.0, false, false, false);
    EXPECT_DOUBLE_EQ(stabiliser.alpha(), 0.41);
    // The improvement moves the centre to the last duals given.
    stabiliser.smooth({{3, 4.0}, {1, 1.0}});
    stabiliser.updateAfterResolve(6.0, false, false, false);
    expectDuals(stabiliser.centre(), {{1, 1.0}, {3, 4.0}});

    DualStabiliser capped(logger, 0.99);
    capped.smooth({{1, 2.0}});
    capped.updateAfterResolve(1.0, false, false, false);
    EXPECT_DOUBLE_EQ(capped.alpha(), 0.99);
}

// Misprices halve alpha until half of it would fall below 1e-6; then it is 0, not a tiny
// weight that keeps smoothing.
TEST_F(DualStabiliserTest, HalvingBelowOneMillionthGivesZero) {
    DualStabiliser stabiliser(logger, 0.8);
    stabiliser.smooth({{1, 2.0}});
    stabiliser.updateAfterResolve(0.0, false, false, true);  // the first update improves
    double previous = stabiliser.alpha();
    for (int k = 0; k < 40 && stabiliser.alpha() > 0.0; ++k) {
        previous = stabiliser.alpha();
        stabiliser.updateAfterResolve(0.0, false, false, true);
    }
    EXPECT_EQ(stabiliser.alpha(), 0.0);
    EXPECT_GT(previous, 1e-6);
    EXPECT_LT(previous / 2.0, 1e-6);
    EXPECT_TRUE(stabiliser.passesDualsThrough());
}

TEST_F(DualStabiliserTest, LeavingPhaseIOrAddingLazyRowsRestarts) {
    for (const bool leftPhaseI : {true, false}) {
        DualStabiliser stabiliser(logger, 0.8);
        stabiliser.smooth({{1, 2.0}});
        stabiliser.resetAlpha();
        stabiliser.updateAfterResolve(5.0, leftPhaseI, !leftPhaseI, true);
        EXPECT_DOUBLE_EQ(stabiliser.alpha(), 0.8);
        EXPECT_FALSE(stabiliser.hasCentre());
    }
}

}  // namespace
}  // namespace tarvek
