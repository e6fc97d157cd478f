// The exact engines pool the same paths, in the same order, whatever the thread count: the
// columns a pricing round returns must not depend on NumThreads or on how the threads were
// scheduled. Random subproblems (with and without rank-1 cuts) and routing ones with hundreds of
// paths, wide windows included, with and without backward labeling.

#include "support/PricingEngineCases.hpp"
#include "support/PricingInstances.hpp"
#include "support/RoutingInstances.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::EngineCaseName;
using testing::PricingInstance;

template <class Case>
class PooledPaths : public ::testing::Test {};
TYPED_TEST_SUITE(PooledPaths, testing::ExactEngineCases, EngineCaseName);

// Costs and edge lists in the order the pool holds them.
using Pool = std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>;

template <class Fixture>
Pool poolOf(const PricingInstance& instance, unsigned threads, bool bidirectional) {
    Fixture fixture(instance, [&](Settings& settings) {
        settings.NumThreads = threads;
        settings.Spp_UseBidirectional = bidirectional;
        settings.Pricer_MaxNumCols = 400;
    });
    fixture.price();
    Pool pool;
    for (const Path<>& path : fixture.engine().getPaths()) {
        pool.emplace_back(path.cost, path.edges);
    }
    return pool;
}

TYPED_TEST(PooledPaths, DoNotDependOnTheThreadCount) {
    using Config = typename TypeParam::Config;
    using Fixture = typename TypeParam::Fixture;
    struct Named {
        std::string name;
        PricingInstance instance;
    };
    std::vector<Named> instances;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        instances.push_back(
            {"random " + std::to_string(seed), testing::randomPricingInstance(seed, cuts)});
    }
    instances.push_back({"routing 25", testing::routingInstance(25, 1)});
    instances.push_back({"routing 40", testing::routingInstance(40, 2)});
    instances.push_back({"routing 12 wide", testing::routingInstance(12, 3, 400, 900)});
    for (const Named& named : instances) {
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << named.name << " bidirectional " << bidirectional);
            const Pool one = poolOf<Fixture>(named.instance, 1, bidirectional);
            for (const unsigned threads : {3U, 8U}) {
                SCOPED_TRACE(threads);
                // Twice: two runs with the same thread count must agree too.
                EXPECT_EQ(poolOf<Fixture>(named.instance, threads, bidirectional), one);
                EXPECT_EQ(poolOf<Fixture>(named.instance, threads, bidirectional), one);
            }
        }
    }
}

}  // namespace
}  // namespace tarvek
