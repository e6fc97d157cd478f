#pragma once

// Checks of an engine's pooled paths against an instance's oracle, shared by the engine tests:
// every pooled path is sound (on pricing instances and on rule instances), and the cheapest
// pooled cost.

#include "support/PricingInstances.hpp"
#include "support/RuleInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tarvek::testing {

// Whether expectPoolSound replays a path's feasibility by the resources' meaning: the replay
// tabulates the times of the windows, which it cannot do for windows over the whole int range.
enum class FeasibilityReplay { On, Off };

// A pooled path must go from the source to the target along consecutive edges (touching neither
// at an inner vertex), be feasible by the resources' meaning, carry the reduced cost that both the
// engine's replay and the oracle give it, and be accepted (below minus its edge count).
template <class Fixture>
void expectPoolSound(Fixture& fixture, const PricingInstance& instance, bool cuts,
                     FeasibilityReplay replay = FeasibilityReplay::On) {
    using Config = typename Fixture::Configuration;
    for (const Path<>& path : fixture.engine().getPaths()) {
        ASSERT_FALSE(path.edges.empty());
        EXPECT_EQ(path.targetIndex, 0U);
        ASSERT_TRUE(chainsFromSourceToTarget(instance, path.edges));
        const auto walk = walkOf(instance, path.edges);
        for (std::size_t k = 1; k + 1 < walk.size(); ++k) {
            EXPECT_NE(walk[k], instance.source);
            EXPECT_NE(walk[k], instance.target);
        }
        if (replay == FeasibilityReplay::On) {
            EXPECT_TRUE(walkFeasible(instance, walk, path.edges, kHasCapacity<Config>,
                                     Config::kSimplePaths));
        }
        EXPECT_EQ(path.cost, fixture.engine().calculateReducedCost(path.edges, 0, {}));
        EXPECT_EQ(path.cost, walkReducedCost(instance, path.edges, cuts));
        EXPECT_LT(path.cost, -static_cast<std::int64_t>(path.edges.size()));
    }
}

// On a rule instance: every pooled path replays forward through every hard rule, is a feasible
// walk by the resources' meaning and carries its edges' reduced cost.
inline void expectRulePoolSound(const RuleEngineFixture& fixture, const RuleInstance& instance) {
    for (const Path<>& path : fixture.paths()) {
        EXPECT_TRUE(fixture.replayForward(path.edges));
        EXPECT_TRUE(ruleWalkFeasible(instance, path.edges));
        std::int64_t cost = 0;
        for (const std::uint32_t e : path.edges) {
            ASSERT_LT(e, instance.edges.size());
            cost += instance.edges[e].reducedCost;
        }
        EXPECT_EQ(path.cost, cost);
    }
}

// The cheapest cost in the engine's pool, none for an empty pool.
template <class Fixture>
std::optional<std::int64_t> cheapestPooled(Fixture& fixture) {
    std::optional<std::int64_t> best;
    for (const Path<>& path : fixture.engine().getPaths())
        best = best ? std::min(*best, path.cost) : path.cost;
    return best;
}

}  // namespace tarvek::testing
