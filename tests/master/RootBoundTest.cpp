#include "master/Master.hpp"

#include "support/RoutingMasters.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tarvek {
namespace {

struct RootNode final : BranchNodeInterface {
    std::uint32_t id() const override { return 0; }
    std::uint32_t depth() const override { return 0; }
    double getLocalLowerBound() const override { return lowerBound; }
    void setLocalLowerBound(double value) override {
        if (value > lowerBound + 1e-6) lowerBound = value;
    }
    double lowerBound = -1e30;
};

struct NoStore final : SolutionStoreInterface {
    void addFromLp(double, const std::vector<double>&, const DataMapper&) override {}
};

struct RootCase {
    const char* name;
    IGraph::PathSense sense;
    bool stabilisation;
    int threads;
};

class MasterRootBound : public ::testing::TestWithParam<RootCase> {};

// Routing masters with time windows, capacities and a route cost of 1 on top of the travel costs
// (the graph model's objective, which the priced reduced costs must include): the node's proven
// bound after column generation is the LP over every feasible route, solved directly.
TEST_P(MasterRootBound, EqualsTheLpOverEveryRoute) {
    const RootCase& c = GetParam();
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 5 + static_cast<std::uint32_t>(seed % 2);
        spec.vehicles = spec.customers;
        spec.seed = seed;
        spec.sense = c.sense;
        spec.windowWidth = c.sense == IGraph::PathSense::Simple ? 40 : 25;
        testing::RoutingMaster m(spec, c.threads);
        m.model.settings.Master_DualStabilisation = c.stabilisation;
        const std::optional<double> expected = testing::rootLpByEnumeration(m);

        RootNode node;
        NoStore store;
        Master::UpperBound upper(std::numeric_limits<double>::infinity());
        Master::LowerBound lower(-std::numeric_limits<double>::infinity());
        Master master(*m.logger, m.model.settings, Timer::now(), m.model.exec, *m.lp, store, upper, lower,
                      m.variableDomains, m.graphModels, m.graphData, m.mapper, node, 1e-6);
        const Master::Status status = master.solve();
        if (!expected) {
            EXPECT_EQ(status, Master::Status::Infeasible);
            continue;
        }
        ++solved;
        ASSERT_TRUE(status == Master::Status::Fractional || status == Master::Status::Feasible ||
                    status == Master::Status::GapLimit)
            << static_cast<int>(status);
        EXPECT_NEAR(node.lowerBound, *expected, 2e-6);
    }
    EXPECT_GT(solved, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterRootBound,
                         ::testing::Values(RootCase{"Elementary", IGraph::PathSense::Simple, false, 1},
                                           RootCase{"ElementaryStabilisedThreads8", IGraph::PathSense::Simple, true, 8},
                                           RootCase{"Walks", IGraph::PathSense::NoneType, false, 1},
                                           RootCase{"WalksStabilised", IGraph::PathSense::NoneType, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
