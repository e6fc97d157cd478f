// The exact engines pool the same paths, in the same order, whatever the thread count: the
// columns a pricing round returns must not depend on NumThreads or on how the threads were
// scheduled. Random subproblems (with and without rank-1 cuts) and routing ones with hundreds of
// paths, wide windows included, with and without backward labeling. Nor may they depend on the
// solves an engine ran before: a pricing call's columns would then hang on a history the user
// cannot see.

#include "support/PoolChecks.hpp"
#include "support/PricingEngineCases.hpp"
#include "support/PricingInstances.hpp"
#include "support/RoutingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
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

// With `cuts` set (the instance's rank-1 cuts priced, or not), every pooled path is checked
// against the instance as well: a feasible walk whose replayed cost is its pooled cost.
template <class Fixture>
Pool poolOf(const PricingInstance& instance, unsigned threads, bool bidirectional,
            std::optional<bool> cuts = std::nullopt) {
    Fixture fixture(instance, [&](Settings& settings) {
        settings.NumThreads = threads;
        settings.Spp_UseBidirectional = bidirectional;
        settings.Pricer_MaxNumCols = 400;
    });
    fixture.price();
    if (cuts) {
        testing::expectPoolSound(fixture, instance, *cuts);
    }
    Pool pool;
    for (const Path<>& path : fixture.engine().getPaths()) {
        pool.emplace_back(path.cost, path.edges);
    }
    return pool;
}

struct Named {
    std::string name;
    PricingInstance instance;
    bool cuts = false;
};

// Random subproblems of seeds 1 to `randomSeeds` (rank-1 cuts at even seeds where the
// configuration has them), and routing ones with hundreds of paths, wide windows included.
template <class Config>
std::vector<Named> instancesFor(std::uint64_t randomSeeds) {
    std::vector<Named> instances;
    for (std::uint64_t seed = 1; seed <= randomSeeds; ++seed) {
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        instances.push_back(
            {"random " + std::to_string(seed), testing::randomPricingInstance(seed, cuts), cuts});
    }
    instances.push_back({"routing 25", testing::routingInstance(25, 1)});
    instances.push_back({"routing 40", testing::routingInstance(40, 2)});
    instances.push_back({"routing 12 wide", testing::routingInstance(12, 3, 400, 900)});
    return instances;
}

TYPED_TEST(PooledPaths, DoNotDependOnTheThreadCount) {
    using Config = typename TypeParam::Config;
    using Fixture = typename TypeParam::Fixture;
    const std::vector<Named> instances = instancesFor<Config>(12);
    for (const Named& named : instances) {
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << named.name << " bidirectional " << bidirectional);
            const Pool one = poolOf<Fixture>(named.instance, 1, bidirectional, named.cuts);
            for (const unsigned threads : {3U, 8U}) {
                SCOPED_TRACE(threads);
                // Twice: two runs with the same thread count must agree too.
                EXPECT_EQ(poolOf<Fixture>(named.instance, threads, bidirectional), one);
                EXPECT_EQ(poolOf<Fixture>(named.instance, threads, bidirectional), one);
            }
        }
    }
}

// The instance with every reduced cost moved by `shift` (scaled units).
PricingInstance shifted(PricingInstance instance, std::int64_t shift) {
    for (auto& edge : instance.edges) edge.reducedCost += shift;
    return instance;
}

// Costs and edge lists of the pool, sorted: the same paths whatever order they arrived in.
template <class Fixture>
Pool sortedPool(Fixture& fixture) {
    Pool pool;
    for (const Path<>& path : fixture.engine().getPaths()) pool.emplace_back(path.cost, path.edges);
    std::sort(pool.begin(), pool.end());
    return pool;
}

template <class Case>
class HistoryFreePools : public ::testing::Test {};
TYPED_TEST_SUITE(HistoryFreePools, testing::ExactEngineCases, EngineCaseName);

// One engine prices the same duals before and after other solves: both pools must be those of a
// fresh engine. The histories are those that move what an engine learns from its solves: solves
// in which nothing improves (the pool's threshold cuts nothing, and the bucket engine's bounds
// per bucket cut no label), the same duals again and again, and cheaper duals. The caps are small
// enough that the pool holds more paths than it keeps.
TYPED_TEST(HistoryFreePools, DoNotDependOnEarlierSolves) {
    using Config = typename TypeParam::Config;
    using Fixture = typename TypeParam::Fixture;
    const std::vector<Named> instances = instancesFor<Config>(6);
    struct History {
        const char* name;
        std::vector<std::int64_t> shifts;  // one solve per entry, reduced costs moved by it
    };
    constexpr std::int64_t kNothingImproves = 1000000000;
    const std::vector<History> histories{
        {"nothing improves", {kNothingImproves, kNothingImproves, kNothingImproves}},
        {"the same duals", {0, 0, 0, 0}},
        {"cheaper, then nothing improves", {-4000, kNothingImproves, kNothingImproves}},
    };
    for (const Named& named : instances) {
        for (const std::uint32_t cap : {5U, 40U}) {
            for (const bool bidirectional : {true, false}) {
                const auto configure = [&](Settings& settings) {
                    settings.NumThreads = 1;
                    settings.Spp_UseBidirectional = bidirectional;
                    settings.Pricer_MaxNumCols = cap;
                };
                Fixture fresh(named.instance, configure);
                fresh.price();
                const Pool expected = sortedPool(fresh);
                for (const History& history : histories) {
                    SCOPED_TRACE(::testing::Message()
                                 << named.name << " cap " << cap << " bidirectional "
                                 << bidirectional << " after " << history.name);
                    Fixture engine(named.instance, configure);
                    for (const std::int64_t shift : history.shifts) {
                        engine.setReducedCosts(shifted(named.instance, shift));
                        engine.price();
                    }
                    engine.setReducedCosts(named.instance);
                    engine.price();
                    ASSERT_EQ(sortedPool(engine), expected);
                    // Twice in a row: the first of two equal calls must not change the second.
                    engine.price();
                    ASSERT_EQ(sortedPool(engine), expected);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvek
