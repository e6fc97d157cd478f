#include "pricing/Pricer.hpp"

#include "instance/GraphModel.hpp"
#include "master/Row.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ResourceUserModels.hpp"
#include "support/RoutingMasters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

constexpr double kCustomerDual = 15.0;
constexpr double kScale = 1e6;
// Enumerated and priced reduced costs agree to the rounding of one scaled unit per edge.
constexpr double kCostTolerance = 1e-4;

// A routing master whose customer rows all have the dual kCustomerDual, the closed ones too (a
// full row's dual can be anything at a degenerate optimum): routes of negative reduced cost
// through every customer abound.
struct ClosedFixture {
    ClosedFixture(std::uint64_t seed, std::vector<bool> closed) : vrp(spec(seed)), closed(std::move(closed)) {
        for (std::uint32_t i = 0; i < vrp.spec.customers; ++i) duals.push_back({i, kCustomerDual});
        pricer = std::make_unique<Pricer>(*vrp.logger, vrp.model.settings, vrp.model.exec, vrp.graphModels,
                                          vrp.graphData);
    }

    static testing::RoutingSpec spec(std::uint64_t seed) {
        testing::RoutingSpec s;
        s.customers = 7;
        s.seed = seed;
        s.windowWidth = 60;
        return s;
    }

    bool isClosed(std::uint32_t vertex) const {
        return vertex >= 1 && vertex <= vrp.spec.customers && closed[vertex - 1];
    }

    // One pass with the closed customers' rows (pool index customer - 1) named closed, from the
    // exact level or climbing from the lowest.
    std::vector<Path<>> price(bool exact) {
        std::vector<std::uint32_t> rows;
        for (std::uint32_t i = 1; i <= vrp.spec.customers; ++i)
            if (isClosed(i)) rows.push_back(i - 1);
        pricer->setClosedRows(std::move(rows));
        pricer->setStartAtExact(exact);
        std::vector<Path<>> out;
        for (const Pricer::PricerPath& p : pricer->pricePass(duals, vrp.mapper.getRowPool(), 4, true, false))
            out.push_back(*p.path);
        return out;
    }

    // The cheapest reduced cost of a feasible elementary route through open customers only.
    std::optional<double> cheapestOpenByEnumeration() const {
        return testing::cheapestRouteByEnumeration(
            vrp, kCustomerDual, [&](std::uint32_t e) { return isClosed(vrp.model.user.ends[e].first); });
    }

    testing::RoutingMaster vrp;
    std::vector<bool> closed;
    std::vector<RowDual> duals;
    std::unique_ptr<Pricer> pricer;
};

// A pass told that some customers' rows are full returns no route through them, from the exact
// level and from the heuristic ones, and its exact level finds the cheapest route over the open
// customers that enumeration finds (none when none has negative reduced cost).
TEST(PricerClosedRows, RoutesAvoidClosedCustomersAndTheExactOneIsTheCheapestOverTheRest) {
    const std::vector<std::vector<bool>> closedSets{
        {true, false, false, false, false, false, false},
        {false, true, false, true, false, false, true},
        {true, true, true, true, true, false, false},
        {true, true, true, true, true, true, true},
    };
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        for (const std::vector<bool>& closed : closedSets) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " closed " << ::testing::PrintToString(closed));
            ClosedFixture f(seed, closed);
            const std::optional<double> expected = f.cheapestOpenByEnumeration();
            for (const bool exact : {true, false}) {
                SCOPED_TRACE(exact);
                const std::vector<Path<>> paths = f.price(exact);
                for (const Path<>& path : paths)
                    for (const std::uint32_t e : path.edges)
                        EXPECT_FALSE(f.isClosed(f.vrp.model.user.ends[e].first)) << "edge " << e;
                if (expected && *expected < -kCostTolerance) {
                    ASSERT_FALSE(paths.empty());
                    if (exact) {
                        std::int64_t cheapest = paths.front().cost;
                        for (const Path<>& path : paths) cheapest = std::min(cheapest, path.cost);
                        EXPECT_NEAR(static_cast<double>(cheapest) / kScale, *expected, kCostTolerance);
                    }
                } else if (exact) {
                    EXPECT_TRUE(paths.empty());
                }
            }
        }
    }
}

// Closed rows last until the master names others: an empty list searches the whole graph again.
TEST(PricerClosedRows, AnEmptyListOpensEveryCustomerAgain) {
    ClosedFixture f(1, std::vector<bool>(7, true));
    EXPECT_TRUE(f.price(true).empty());
    f.pricer->setClosedRows({});
    f.pricer->setStartAtExact(true);
    EXPECT_FALSE(f.pricer->pricePass(f.duals, f.vrp.mapper.getRowPool(), 4, true, false).empty());
}

}  // namespace
}  // namespace tarvek
