// The deadline of a solve reaches the three exact labeling engines: a run that starts past it
// stops at once, keeps the paths it has, reports an incomplete search and leaves nothing behind
// for the next run; a deadline that has not passed changes nothing.

#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "runtime/Timer.hpp"
#include "support/PoolChecks.hpp"
#include "support/PricingEngineCases.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarvek {
namespace {

using testing::cheapestPooled;

using testing::PricingInstance;

using testing::EngineCaseName;

template <class Case>
class EngineDeadline : public ::testing::Test {};
TYPED_TEST_SUITE(EngineDeadline, testing::ExactEngineCases, EngineCaseName);

// Every pooled path chains from the source to the target and carries the reduced cost the
// engine's own replay gives it.
template <class Fixture>
void expectPoolChains(Fixture& fixture, const PricingInstance& instance) {
    for (const Path<>& path : fixture.engine().getPaths()) {
        ASSERT_FALSE(path.edges.empty());
        EXPECT_TRUE(testing::chainsFromSourceToTarget(instance, path.edges));
        EXPECT_EQ(path.cost, fixture.engine().calculateReducedCost(path.edges, 0, {}));
    }
}

TYPED_TEST(EngineDeadline, RunPastTheDeadlineStopsAtOnceAsIncomplete) {
    const PricingInstance instance = testing::longSearchInstance();
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        typename TypeParam::Fixture fixture(
            instance, [&](Settings& settings) { settings.NumThreads = threads; });
        const Deadline deadline(Timer::now());
        fixture.engine().setDeadline(deadline);
        fixture.price();
        EXPECT_FALSE(fixture.engine().searchComplete());
        expectPoolChains(fixture, instance);
    }
}

// The run after a stopped one, without a deadline, is the full search again: complete, with the
// cheapest path a fresh engine finds. A deadline an hour away gives that same search. Instances
// with a feasible walk: without one there is nothing to search, and no search to cut short.
TYPED_TEST(EngineDeadline, StoppedRunLeavesNothingBehind) {
    std::uint64_t searched = 0;
    for (std::uint64_t seed = 1; searched < 4; ++seed) {
        SCOPED_TRACE(seed);
        const PricingInstance instance = testing::randomPricingInstance(seed, false);
        if (testing::enumeratePaths(instance, true, false).empty()) continue;
        ++searched;
        typename TypeParam::Fixture fresh(instance);
        fresh.price();
        ASSERT_TRUE(fresh.engine().searchComplete());

        // The engine holds the deadline by reference, as a solve hands it its own: a new point
        // set here reaches the next run.
        Deadline deadline(Timer::now() - std::chrono::seconds(1));
        typename TypeParam::Fixture fixture(instance);
        fixture.engine().setDeadline(deadline);
        fixture.price();
        EXPECT_FALSE(fixture.engine().searchComplete());
        deadline = Deadline{};
        fixture.price();
        EXPECT_TRUE(fixture.engine().searchComplete());
        EXPECT_EQ(cheapestPooled(fixture), cheapestPooled(fresh));

        deadline = Deadline(Timer::now() + std::chrono::hours(1));
        fixture.price();
        EXPECT_TRUE(fixture.engine().searchComplete());
        EXPECT_EQ(cheapestPooled(fixture), cheapestPooled(fresh));
        expectPoolChains(fixture, instance);
    }
}

}  // namespace
}  // namespace tarvek
