// Completion bounds searched only where they pay: the gate's rule on its own, and the three exact
// engines returning the same pooled paths with the adaptive rule as with the bounds searched at
// every solve, over runs whose reduced costs change between solves; and the bucket engine's
// bounds per bucket, searched by a rule that reads the solve alone.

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

// The bucket engine's bounds per bucket decide which paths beyond the cheapest reach its pool, so
// a solve decides alone whether it searches them: once it has made many times the labels the
// search costs, between two rounds of labeling. A table of subproblems on both sides of that
// rule (wide windows: many labels, searched by value, and by labels where the source's edges
// consume nothing; narrow windows where few routes still improve: few labels), with backward
// labeling and without: the decision does not depend on the solves before it nor on the thread
// count (nor does the pool), and the bounds searched within the solve are those searched at its
// start.
TEST(BucketBoundsSearch, DecidedWithinTheSolveFromItsOwnLabels) {
    struct Case {
        const char* what;
        PricingInstance instance;
        bool searched;
    };
    PricingInstance narrow = testing::routingInstance(200, 3, 30, 120);
    for (auto& edge : narrow.edges) edge.reducedCost += 25000000;
    PricingInstance freeStart = testing::routingInstance(30, 3, 400, 900);
    for (auto& edge : freeStart.edges) {
        if (edge.tail == freeStart.source) edge.consumption = 0;
    }
    const std::vector<Case> cases{
        {"wide windows", testing::routingInstance(30, 3, 400, 900), true},
        {"wide windows, free edges out of the source", freeStart, true},
        {"narrow windows, few routes improving", narrow, false},
    };
    using Fixture = testing::EngineFixture<VE_S, BucketEngine<VE_S>>;
    using Pool = std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>;
    const auto poolOf = [](Fixture& fixture) {
        Pool pool;
        for (const Path<>& path : fixture.engine().getPaths()) pool.emplace_back(path.cost, path.edges);
        return pool;
    };
    for (const Case& c : cases) {
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.what << " bidirectional " << bidirectional);
            const auto configure = [&](unsigned threads) {
                return [=](Settings& settings) {
                    settings.NumThreads = threads;
                    settings.Spp_UseBidirectional = bidirectional;
                };
            };
            // After solves of other duals (nothing improving, then cheaper), as a fresh engine.
            Fixture engine(c.instance, configure(1));
            for (const std::int64_t shift : {std::int64_t{1000000000}, std::int64_t{-4000}}) {
                PricingInstance other = c.instance;
                for (auto& edge : other.edges) edge.reducedCost += shift;
                engine.setReducedCosts(other);
                engine.price();
            }
            engine.setReducedCosts(c.instance);
            engine.price();
            ASSERT_TRUE(engine.engine().searchComplete());
            EXPECT_EQ(engine.engine().bucketBoundsSearched(), c.searched);
            const Pool one = poolOf(engine);
            const std::uint64_t labels = engine.engine().labelsCreated();
            // Searched at the start instead: the same bounds, and the same cheapest path.
            Fixture forced(c.instance, configure(1));
            forced.engine().setAdaptiveCompletionBounds(false);
            forced.price();
            ASSERT_TRUE(forced.engine().bucketBoundsSearched());
            for (const Direction direction : {Direction::Forward, Direction::Backward}) {
                if (c.searched) {
                    EXPECT_EQ(engine.engine().bucketBounds(direction),
                              forced.engine().bucketBounds(direction));
                } else {
                    EXPECT_TRUE(engine.engine().bucketBounds(direction).empty());
                }
            }
            const Pool searchedAtStart = poolOf(forced);
            ASSERT_FALSE(one.empty());
            ASSERT_FALSE(searchedAtStart.empty());
            EXPECT_EQ(std::min_element(one.begin(), one.end())->first,
                      std::min_element(searchedAtStart.begin(), searchedAtStart.end())->first);
            for (const unsigned threads : {3U, 8U}) {
                SCOPED_TRACE(threads);
                Fixture parallel(c.instance, configure(threads));
                parallel.price();
                EXPECT_EQ(parallel.engine().bucketBoundsSearched(), c.searched);
                EXPECT_EQ(parallel.engine().labelsCreated(), labels);
                EXPECT_EQ(poolOf(parallel), one);
            }
        }
    }
}

}  // namespace
}  // namespace tarvek
