#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "master/LpBuilder.hpp"
#include "master/Master.hpp"
#include "pricing/Separator.hpp"
#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"
#include "support/SubsetRowOracle.hpp"

namespace tarvek {
namespace {

// A routing master after column generation at the root, its LP solved.
struct SolvedRoot {
    explicit SolvedRoot(std::uint64_t seed, int threads) : m(spec(seed), threads), root(m) {
        status = master->solve();
    }
    static testing::RoutingSpec spec(std::uint64_t seed) {
        testing::RoutingSpec s;
        s.customers = 8;
        s.vehicles = 8;
        s.seed = seed;
        s.windowWidth = 60;
        s.capacity = 12;
        return s;
    }

    testing::RoutingMaster m;
    testing::RootMaster root;
    Master* const master = &root.master;
    Master::Status status = Master::Status::Running;
};

// The fractional path columns of the master's LP, as the master hands them to its separation.
std::vector<FractionalPath> fractionalPaths(testing::RoutingMaster& m) {
    std::vector<FractionalPath> paths;
    collectFractionalPaths(*m.lp, m.mapper, m.graphModels, paths);
    return paths;
}

class SeparatorOnMasterLp : public ::testing::TestWithParam<int> {};

// On root LP solutions of small routing masters, every cut found is violated by the LP solution
// with the coefficients the LP builder would give its row: sum over the LP's path columns of
// value x getSrCoef exceeds the right-hand side by more than Master_Cut_MinViolation, and by at
// least the cut's own cost / 128 (up to the value rounding to 1/128).
TEST_P(SeparatorOnMasterLp, CutsAreViolatedByTheLpSolution) {
    int withCuts = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SolvedRoot root(seed, GetParam());
        if (root.status != Master::Status::Fractional) continue;
        testing::RoutingMaster& m = root.m;
        ASSERT_NE(m.graphModels[0].graphSetupData, nullptr);
        Separator separator(*m.logger, m.model.settings, m.model.exec, m.graphModels, m.mapper);
        if (!separator.solveRank1(fractionalPaths(m))) continue;
        ++withCuts;
        EXPECT_LE(separator.cuts().size(), m.model.settings.Master_Cut_LimitIteration);
        LpBuilder builder(*m.logger, m.model.settings, m.model.exec, m.mapper, *m.lp,
                          m.graphModels);
        const std::vector<double>& values = m.lp->getColSol();
        for (const cuts::SrCutVariant& cut : separator.cuts()) {
            const test::PlainCut plain = test::plainCut(cut);
            for (const cuts::SrVertex& v : plain.vertices) {
                EXPECT_GE(v.vertexId, 1U);
                EXPECT_LE(v.vertexId, m.spec.customers);
            }
            double lhs = 0.0;
            for (std::size_t i = 0; i < values.size(); ++i) {
                const Column& column =
                    m.mapper.getColumn(m.mapper.lpColIndexToColIndex(static_cast<int>(i)));
                if (column.type != Column::Type::Path) continue;
                lhs += values[i] * builder.getSrCoef(column, cut);
            }
            const double violation = lhs - plain.rightHandSide();
            EXPECT_GT(violation, m.model.settings.Master_Cut_MinViolation);
            EXPECT_GE(violation, static_cast<double>(plain.cost) / 128.0 - 1e-6);
        }
    }
    EXPECT_GT(withCuts, 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, SeparatorOnMasterLp, ::testing::Values(1, 8),
                         [](const auto& info) { return "threads" + std::to_string(info.param); });

// The customers' rows are `== 1`. Turned into covering rows (`>= 1`, upper bound infinite), a
// customer may be visited by two routes and no cut may take it: with every second customer
// covering, every cut lies on the others; with all of them covering there is no cut at all.
TEST(SeparatorOnMasterLp, CutsLeaveCoveredCustomersOut) {
    int withCuts = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SolvedRoot root(seed, 1);
        if (root.status != Master::Status::Fractional) continue;
        testing::RoutingMaster& m = root.m;
        Separator separator(*m.logger, m.model.settings, m.model.exec, m.graphModels, m.mapper);
        if (!separator.solveRank1(fractionalPaths(m))) continue;
        ++withCuts;
        auto& rows = m.mapper.getRowPool().items;
        // Rows 0 .. customers - 1 are those of customers 1 .. customers.
        for (std::uint32_t i = 2; i <= m.spec.customers; i += 2)
            rows[i - 1].ub = std::numeric_limits<double>::infinity();
        if (separator.solveRank1(fractionalPaths(m))) {
            for (const cuts::SrCutVariant& cut : separator.cuts()) {
                for (const cuts::SrVertex& v : test::plainCut(cut).vertices)
                    EXPECT_EQ(v.vertexId % 2, 1U) << "cut on covered customer " << v.vertexId;
            }
        }
        for (std::uint32_t i = 1; i <= m.spec.customers; ++i)
            rows[i - 1].ub = std::numeric_limits<double>::infinity();
        EXPECT_FALSE(separator.solveRank1(fractionalPaths(m)));
        EXPECT_TRUE(separator.cuts().empty());
    }
    EXPECT_GT(withCuts, 2);
}

// Master_Cut_LimitIteration 0 switches separation off: false, and the found cuts of the last
// separation stay. So do they when no fractional path column counts: path columns of a graph
// model without setup data (which prices no cuts) are left out.
TEST(SeparatorOnMasterLp, NothingToSeparateKeepsTheLastCuts) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SolvedRoot root(seed, 1);
        if (root.status != Master::Status::Fractional) continue;
        testing::RoutingMaster& m = root.m;
        Separator separator(*m.logger, m.model.settings, m.model.exec, m.graphModels, m.mapper);
        if (!separator.solveRank1(fractionalPaths(m))) continue;
        const std::size_t found = separator.cuts().size();
        m.model.settings.Master_Cut_LimitIteration = 0;
        EXPECT_FALSE(separator.solveRank1(fractionalPaths(m)));
        EXPECT_EQ(separator.cuts().size(), found);
        m.model.settings.Master_Cut_LimitIteration = 10;
        GraphSetupData* setup = m.graphModels[0].graphSetupData;
        m.graphModels[0].graphSetupData = nullptr;
        EXPECT_FALSE(separator.solveRank1(fractionalPaths(m)));
        EXPECT_EQ(separator.cuts().size(), found);
        m.graphModels[0].graphSetupData = setup;
        EXPECT_TRUE(separator.solveRank1(fractionalPaths(m)));
        return;
    }
    FAIL() << "no seed with cuts";
}

}  // namespace
}  // namespace tarvek
