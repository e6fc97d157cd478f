// Completion bounds searched only where they pay: the gate's rule on its own, and the three exact
// engines returning the same pooled paths with the adaptive rule as with the bounds searched at
// every solve, over runs whose reduced costs change between solves; and what the bucket engine
// counts against its bounds.

#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/engine/CompletionGate.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "support/PricingEngineCases.hpp"
#include "support/PricingInstances.hpp"
#include "support/RoutingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::PricingInstance;

// Which solves search the bounds, given whether each searching solve cut a label.
std::vector<bool> searches(CompletionGate& gate, const std::vector<bool>& cuts, bool adaptive) {
    std::vector<bool> result;
    for (const bool cut : cuts) {
        gate.setAdaptive(adaptive);
        const bool active = gate.start(true);
        result.push_back(active);
        if (active && cut) gate.markCut();
        gate.finish();
    }
    return result;
}

TEST(CompletionGate, SkipsAfterIdleSearchesAndRetriesPeriodically) {
    CompletionGate gate;
    const std::uint32_t idle = CompletionGate::kIdleSolves;
    const std::uint32_t every = CompletionGate::kRetryEvery;
    // Nothing is ever cut: idle searches, then one search per `every` solves.
    const std::vector<bool> never(idle + 3 * every, false);
    const std::vector<bool> got = searches(gate, never, true);
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const bool expected = i < idle || (i - idle + 1) % every == 0;
        EXPECT_EQ(got[i], expected);
    }
}

TEST(CompletionGate, RetryThatCutsResumesSearchingEverySolve) {
    CompletionGate gate;
    const std::uint32_t idle = CompletionGate::kIdleSolves;
    const std::uint32_t every = CompletionGate::kRetryEvery;
    std::vector<bool> cuts(idle + every, false);
    cuts.back() = true;  // the first retry cuts
    const std::vector<bool> got = searches(gate, cuts, true);
    EXPECT_TRUE(got.back());
    // From here every solve searches until idle searches in a row cut nothing again.
    const std::vector<bool> after = searches(gate, std::vector<bool>(idle + 1, false), true);
    std::vector<bool> expected(idle, true);
    expected.push_back(false);
    EXPECT_EQ(after, expected);
}

TEST(CompletionGate, ForcedSearchesEverySolveAndDisabledNever) {
    CompletionGate gate;
    const std::vector<bool> never(3 * CompletionGate::kRetryEvery, false);
    EXPECT_EQ(searches(gate, never, false), std::vector<bool>(never.size(), true));
    for (const bool adaptive : {false, true}) {
        gate.setAdaptive(adaptive);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(gate.start(false));
        }
    }
}

// Counted cuts: a search pays when the labels it alone cut are at least as many as the bounding
// labels it made; kIdleSolves searches that do not pay stop the searching.
TEST(CompletionGate, CountedSearchPaysOnlyWhenItCutsAsManyLabelsAsItMade) {
    struct Case {
        const char* what;
        std::uint64_t cut;
        std::uint64_t work;
        bool pays;
    };
    const std::vector<Case> cases{
        {"nothing made, nothing cut", 0, 0, false},
        {"nothing cut", 0, 5000, false},
        {"a cut from a search that made nothing", 1, 0, true},
        {"a handful cut by a long search", 40, 8068, false},
        {"one short of the work", 1913, 1914, false},
        {"exactly the work", 1914, 1914, true},
        {"more cut than made", 7839, 4002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompletionGate gate;
        for (std::uint32_t i = 0; i < CompletionGate::kIdleSolves; ++i) {
            ASSERT_TRUE(gate.start(true));
            gate.finish(c.cut, c.work);
        }
        EXPECT_EQ(gate.start(true), c.pays);
    }
}

using testing::EngineCaseName;

template <class Case>
class AdaptiveCompletion : public ::testing::Test {};
TYPED_TEST_SUITE(AdaptiveCompletion, testing::ExactEngineCases, EngineCaseName);

using PooledPath = std::pair<std::vector<std::uint32_t>, std::int64_t>;

template <class Fixture>
std::vector<PooledPath> pooled(Fixture& fixture) {
    std::vector<PooledPath> result;
    for (const Path<>& path : fixture.engine().getPaths()) {
        result.emplace_back(path.edges, path.cost);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<std::int64_t> cheapestImproving(const std::vector<testing::OraclePath>& paths) {
    std::optional<std::int64_t> best;
    for (const auto& path : paths) {
        best = best ? std::min(*best, path.reducedCost) : path.reducedCost;
    }
    if (best && *best < -1000) return best;
    return std::nullopt;
}

// One engine per rule, kept across a run of solves whose reduced costs change (blocks of solves
// as drawn, shifted down, and shifted up so that nothing improves): the gate skips and
// retries along the run, and every solve must pool exactly the paths of the engine that searches
// the bounds each time, with the cheapest improving walk the brute force finds.
TYPED_TEST(AdaptiveCompletion, PoolsTheSamePathsAsBoundsSearchedEverySolve) {
    using Config = typename TypeParam::Config;
    using Fixture = typename TypeParam::Fixture;
    constexpr int kSolves = 3 * static_cast<int>(CompletionGate::kRetryEvery);
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance base = testing::randomPricingInstance(seed, cuts);
        // Level 1 is the support's bounds per vertex (the bucket engine's level 2 its own per
        // bucket; the other engines treat both alike).
        for (const auto& [threads, bidirectional, level] :
             {std::tuple{1U, false, 2U}, std::tuple{1U, true, 2U}, std::tuple{4U, true, 2U},
              std::tuple{4U, true, 1U}}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " threads " << threads
                                              << " bidirectional " << bidirectional
                                              << " completion level " << level);
            const auto configure = [&](Settings& settings) {
                settings.NumThreads = threads;
                settings.Spp_UseBidirectional = bidirectional;
                settings.Spp_CompletionBounds = level;
            };
            Fixture adaptive(base, configure);
            Fixture forced(base, configure);
            forced.engine().setAdaptiveCompletionBounds(false);
            std::mt19937_64 rng(seed * 7919 + (bidirectional ? 1 : 0));
            for (int solve = 0; solve < kSolves; ++solve) {
                SCOPED_TRACE(solve);
                PricingInstance instance = base;
                // Blocks of solves: as drawn, cheaper, nothing improving.
                constexpr std::int64_t kShifts[] = {0, -4000, 100000};
                const std::int64_t shift = kShifts[(solve / 3) % 3];
                for (auto& edge : instance.edges) {
                    edge.reducedCost +=
                        shift + std::uniform_int_distribution<std::int64_t>(-2000, 2000)(rng);
                }
                adaptive.setReducedCosts(instance);
                forced.setReducedCosts(instance);
                adaptive.price();
                forced.price();
                ASSERT_TRUE(adaptive.engine().searchComplete());
                const std::vector<PooledPath> got = pooled(adaptive);
                ASSERT_EQ(got, pooled(forced));
                const auto expected = cheapestImproving(testing::enumeratePaths(
                    instance, testing::kHasCapacity<Config>, Config::kSimplePaths));
                std::optional<std::int64_t> cheapest;
                for (const auto& path : got) {
                    cheapest = cheapest ? std::min(*cheapest, path.second) : path.second;
                }
                EXPECT_EQ(cheapest.has_value(), expected.has_value());
                if (cheapest && expected) {
                    EXPECT_EQ(*cheapest, *expected);
                }
            }
        }
    }
}

// The bucket engine weighs the labels its bucket bounds alone cut against what searching them
// cost. On wide windows they cut a few thousand of some 300,000 labels for a search over every
// (time, edge) pair: skipped after the idle searches. On a narrow-window subproblem where few
// routes still improve they cut about twice what they cost: searched at every solve. The counts
// are summed per level, so threads decide alike.
TEST(BucketCompletionGate, SearchesBoundsOnlyWhereTheyCutMoreThanTheirSearchCosts) {
    struct Case {
        const char* what;
        std::uint32_t customers;
        std::int32_t minWidth;
        std::int32_t maxWidth;
        std::int64_t shift;
        bool searched;
    };
    const std::vector<Case> cases{
        {"wide windows", 50, 400, 900, 0, false},
        {"narrow windows, few routes improving", 200, 30, 120, 25000000, true},
    };
    for (const Case& c : cases) {
        PricingInstance instance = testing::routingInstance(c.customers, 3, c.minWidth, c.maxWidth);
        for (auto& edge : instance.edges) edge.reducedCost += c.shift;
        for (const unsigned threads : {1U, 4U}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", threads " << threads);
            testing::EngineFixture<VE, BucketEngine<VE>> fixture(
                instance, [&](Settings& settings) { settings.NumThreads = threads; });
            for (std::uint32_t solve = 0; solve < CompletionGate::kIdleSolves; ++solve) {
                fixture.price();
                ASSERT_TRUE(fixture.engine().completionBoundsSearched());
            }
            const std::size_t paths = fixture.engine().getPaths().size();
            fixture.price();
            EXPECT_EQ(fixture.engine().completionBoundsSearched(), c.searched);
            EXPECT_EQ(fixture.engine().getPaths().size(), paths);
        }
    }
}

}  // namespace
}  // namespace tarvek
