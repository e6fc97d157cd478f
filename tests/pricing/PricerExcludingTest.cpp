#include "pricing/Pricer.hpp"

#include "graph/RcsppInterface.hpp"
#include "instance/GraphModel.hpp"
#include "master/Row.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ResourceUserModels.hpp"
#include "support/RoutingMasters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvek {
namespace {

constexpr double kCustomerDual = 15.0;
constexpr double kScale = 1e6;
// Enumerated and priced reduced costs agree to the rounding of one scaled unit per edge.
constexpr double kCostTolerance = 1e-4;

// A routing master whose customer rows all have the dual kCustomerDual: routes of negative
// reduced cost abound, and the exact engine prices elementary routes (every vertex a neighbour).
struct ExcludingFixture {
    explicit ExcludingFixture(std::uint64_t seed) : vrp(spec(seed)) {
        for (std::uint32_t i = 0; i < vrp.spec.customers; ++i) duals.push_back({i, kCustomerDual});
        pricer = std::make_unique<Pricer>(*vrp.logger, vrp.model.settings, vrp.model.exec, vrp.graphModels,
                                          vrp.graphData);
    }

    static testing::RoutingSpec spec(std::uint64_t seed) {
        testing::RoutingSpec s;
        s.customers = 6;
        s.seed = seed;
        return s;
    }

    Pricer::ExcludingSearch search(const std::vector<model::EdgeId>& excluded, std::int64_t penalty) {
        return pricer->solveExcluding(0, duals, vrp.mapper.getRowPool(), true, false, excluded, penalty);
    }

    // The cheapest reduced cost of a feasible elementary route without any edge of `excluded`.
    std::optional<double> cheapestByEnumeration(const std::vector<model::EdgeId>& excluded) const {
        return testing::cheapestRouteByEnumeration(vrp, kCustomerDual, [&](std::uint32_t e) {
            return std::find(excluded.begin(), excluded.end(), e) != excluded.end();
        });
    }

    testing::RoutingMaster vrp;
    std::vector<RowDual> duals;
    std::unique_ptr<Pricer> pricer;
};

bool usesAny(const Path<>& path, const std::vector<model::EdgeId>& edges) {
    return std::any_of(path.edges.begin(), path.edges.end(),
                       [&](std::uint32_t e) { return std::find(edges.begin(), edges.end(), e) != edges.end(); });
}

// Leaving out each edge of the cheapest route in turn: every route returned avoids
// it, the search is a proof, and its cheapest route costs what enumeration finds without the
// edge (nothing is returned when no such route has negative reduced cost).
TEST(PricerExcluding, CheapestRouteWithoutAnEdgeMatchesEnumeration) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        ExcludingFixture f(seed);
        const Pricer::ExcludingSearch all = f.search({}, 0);
        ASSERT_TRUE(all.proven);
        ASSERT_FALSE(all.paths.empty());
        const std::optional<double> cheapest = f.cheapestByEnumeration({});
        ASSERT_TRUE(cheapest);
        EXPECT_NEAR(static_cast<double>(all.paths.front().cost) / kScale, *cheapest, kCostTolerance);
        const std::int64_t penalty = 1000000 - 2 * all.paths.front().cost;
        for (const model::EdgeId e : all.paths.front().edges) {
            SCOPED_TRACE(e);
            const std::vector<model::EdgeId> excluded{e};
            const Pricer::ExcludingSearch without = f.search(excluded, penalty);
            EXPECT_TRUE(without.proven);
            for (const Path<>& path : without.paths) EXPECT_FALSE(usesAny(path, excluded));
            const std::optional<double> expected = f.cheapestByEnumeration(excluded);
            if (expected && *expected < -kCostTolerance) {
                ASSERT_FALSE(without.paths.empty());
                EXPECT_NEAR(static_cast<double>(without.paths.front().cost) / kScale, *expected,
                            kCostTolerance);
            } else {
                EXPECT_TRUE(without.paths.empty());
            }
        }
    }
}

// A penalty of one scaled unit leaves the cheapest route, through the left-out edge, cheapest:
// the search proves nothing, and that route is not among the paths returned.
TEST(PricerExcluding, TooSmallAPenaltyProvesNothing) {
    ExcludingFixture f(1);
    const Pricer::ExcludingSearch all = f.search({}, 0);
    ASSERT_FALSE(all.paths.empty());
    const std::vector<model::EdgeId> excluded{all.paths.front().edges.front()};
    const Pricer::ExcludingSearch without = f.search(excluded, 1);
    EXPECT_FALSE(without.proven);
    for (const Path<>& path : without.paths) EXPECT_FALSE(usesAny(path, excluded));
}

}  // namespace
}  // namespace tarvek
