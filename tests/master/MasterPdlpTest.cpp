// PDLP control in the master on routing masters whose root LP is known by enumeration: with
// PDLP the proven bound is the LP bound within PDLP's tolerance, and the master leaves PDLP for
// the barrier solver on its triggers.

#include "master/Master.hpp"
#include "support/MasterTestAccess.hpp"

#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tarvek {
namespace {

struct PdlpCase {
    const char* name;
    std::uint32_t window;  // Master_PDLPDualStagnationCount
    std::uint32_t checkpointFrequency;
    // Whether the master must have settled on barrier by the end of its solve.
    bool mustSettle;
};

class MasterPdlp : public ::testing::TestWithParam<PdlpCase> {};

TEST_P(MasterPdlp, BoundEqualsTheLpOverEveryRoute) {
    const PdlpCase& c = GetParam();
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 5;
        spec.vehicles = 5;
        spec.seed = seed;
        spec.sense = IGraph::PathSense::Simple;
        spec.windowWidth = 40;
        testing::RoutingMaster m(spec, 1);
        m.model.settings.Master_UsePDLPWithFallback = true;
        m.model.settings.Master_PDLPDualStagnationCount = c.window;
        m.model.settings.Master_PDLPCheckpointFrequency = c.checkpointFrequency;
        const std::optional<double> expected = testing::rootLpByEnumeration(m);
        if (!expected) continue;
        testing::RootMaster root(m);
        Master& master = root.master;
        const Master::Status status = master.solve();
        ASSERT_TRUE(testing::provesBound(status)) << static_cast<int>(status);
        ++solved;
        EXPECT_TRUE(master.pdlpTracker().active);
        if (c.mustSettle) {
            EXPECT_TRUE(master.pdlpTracker().settledOnBarrier);
            EXPECT_FALSE(master.isUsingPDLP());
        }
        // PDLP stops at a tolerance of 1e-5 on its duals: the bound is the LP's within that.
        EXPECT_NEAR(root.node.lowerBound, *expected, 1e-3 * std::max(1.0, std::abs(*expected)));
    }
    EXPECT_GT(solved, 3);
}

INSTANTIATE_TEST_SUITE_P(Master, MasterPdlp,
                         ::testing::Values(PdlpCase{"Defaults", 5, 0, false},
                                           // An empty window counts every solve stagnant at once:
                                           // the switch comes at the first iteration.
                                           PdlpCase{"EmptyWindowSwitchesAtOnce", 0, 0, true},
                                           PdlpCase{"CheckpointEveryIteration", 5, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MasterPdlpControl, OffWhenTheSettingIsClearEvenInPdlpMode) {
    testing::RoutingSpec spec;
    spec.customers = 5;
    spec.vehicles = 5;
    spec.seed = 2;
    testing::RoutingMaster m(spec, 1);
    testing::RootMaster root(m);
    Master& master = root.master;
    m.lp->switchToPDLP(1e-5, 2);
    ASSERT_TRUE(m.lp->isPDLP());
    EXPECT_FALSE(master.isUsingPDLP());
    MasterTestAccess::initializePDLP(master);
    EXPECT_FALSE(master.pdlpTracker().active);
    EXPECT_FALSE(MasterTestAccess::shouldSwitchToBarrier(master));
    EXPECT_FALSE(MasterTestAccess::shouldCheckpointWithBarrier(master));
    m.model.settings.Master_UsePDLPWithFallback = true;
    MasterTestAccess::initializePDLP(master);
    EXPECT_TRUE(master.isUsingPDLP());
    MasterTestAccess::switchToBarrier(master);
    EXPECT_FALSE(master.isUsingPDLP());
    EXPECT_FALSE(m.lp->isPDLP());
}

}  // namespace
}  // namespace tarvek
