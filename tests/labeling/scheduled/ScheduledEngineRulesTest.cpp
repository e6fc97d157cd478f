#include "labeling/scheduled/ScheduledEngine.hpp"

#include "support/Configurations.hpp"
#include "support/PricingInstances.hpp"
#include "support/RuleInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The scheduled engine (and, where the rules decide what it pools, the one-label engine) on the
// rule settings beyond window and capacity: a bit rule on a worked path, the reach limits of
// second windows, soft dominance, self-loops under simple paths. The properties every exact
// engine has on each rule kind are in the engine suite (labeling/engine/ExactEngineTest.cpp).

namespace tarvek {
namespace {

using testing::EngineFixture;
using testing::PricingInstance;
using testing::RuleEngineFixture;
using testing::RuleInstance;
using testing::RuleKind;
using Engine = RuleEngineFixture::Engine;

// Paths are pooled only below minus their edge count, and oracle costs are in thousands: an
// optimum below -1000 must be found, one above it may be missed by the pool's threshold.
constexpr std::int64_t kClearlyImproving = -1000;

// Regression: s -> a -> t, a's code +1 sets bit 0, which must be clear on arrival (it is: the
// source's code is 0). Both edges cost -5000, so s a t at -10000 is the only path; with
// bidirectional labeling it was not found, because the backward extension into a was refused
// and the bit join compared the forward and backward blocks.
TEST(ScheduledEngineRulesFixture, BitRuleThreeVertexPathIsFoundIssue11) {
    RuleInstance instance;
    instance.kind = RuleKind::BitExclusive;
    instance.source = 0;
    instance.target = 2;
    for (std::uint32_t v = 0; v < 3; ++v) {
        std::vector<std::int32_t> row(testing::kColumns, 0);
        row[testing::kUpper] = 100;
        row[testing::kUpper2] = 100;
        instance.vertices.push_back(row);
    }
    instance.vertices[1][testing::kCode] = 1;
    instance.edges = {{0, 1, {1, 1}, -5000}, {1, 2, {1, 1}, -5000}};
    for (const Engine engine : {Engine::Scheduled, Engine::OneLabel}) {
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "one-label " << (engine == Engine::OneLabel)
                                              << " bidirectional " << bidirectional);
            RuleEngineFixture fixture(instance, engine, [&](Settings& settings) {
                settings.Spp_UseBidirectional = bidirectional;
            });
            fixture.price();
            ASSERT_FALSE(fixture.paths().empty());
            for (const Path<>& path : fixture.paths()) {
                EXPECT_EQ(path.edges, (std::vector<std::uint32_t>{0, 1}));
                EXPECT_EQ(path.cost, -10000);
            }
        }
    }
}

// A label that a second window leaves without any completion is not made, and that changes no
// pool: the same paths in the same order with the limits and without them, in both labeling
// settings, with soft dominance, with a pool small enough for its threshold to prune, and with
// hard dominance narrowed to slots before the window's (where a dropped label could no longer
// stand for the labels it dominates, so the limits must stay off). The random costs leave no
// two labels equal: which of two equal labels a store keeps follows the unsorted order of the
// batches, which the dropped labels are no longer part of.
TEST(ScheduledEngineReachLimits, DropLabelsWithoutCompletionAndKeepEveryPool) {
    std::size_t seedsCut = 0;
    constexpr std::uint64_t kSeeds = 150;
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const RuleInstance instance = testing::randomRuleInstance(seed, RuleKind::SeveralResources);
        bool cut = false;
        for (const bool bidirectional : {true, false}) {
            for (const bool soft : {false, true}) {
                for (const std::uint32_t poolSize : {1000000U, 2U}) {
                    for (const std::uint64_t domLimit : {std::uint64_t{64}, std::uint64_t{2}}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "bidirectional " << bidirectional << " soft " << soft
                                     << " pool " << poolSize << " dominance " << domLimit);
                        std::vector<std::vector<std::uint32_t>> pools[2];
                        std::vector<std::int64_t> costs[2];
                        std::uint64_t labels[2] = {0, 0};
                        for (const bool limits : {false, true}) {
                            RuleEngineFixture fixture(instance, Engine::Scheduled,
                                                      [&](Settings& settings) {
                                settings.Spp_UseBidirectional = bidirectional;
                                settings.Pricer_MaxNumCols = poolSize;
                            });
                            fixture.engine().initialize();
                            fixture.engine().setDomLimit(domLimit);
                            if (soft) {
                                fixture.engine().enableSoftDominance();
                            }
                            fixture.scheduled().useReachLimits(limits);
                            fixture.price();
                            for (const Path<>& path : fixture.paths()) {
                                pools[limits].push_back(path.edges);
                                costs[limits].push_back(path.cost);
                            }
                            labels[limits] = fixture.scheduled().labelsCreated();
                        }
                        EXPECT_EQ(pools[0], pools[1]);
                        EXPECT_EQ(costs[0], costs[1]);
                        EXPECT_LE(labels[1], labels[0]);
                        if (domLimit == 2) {
                            EXPECT_EQ(labels[1], labels[0]);
                        }
                        cut = cut || labels[1] < labels[0];
                    }
                }
            }
        }
        seedsCut += cut ? 1 : 0;
    }
    // The draws must leave labels to drop, or the comparison proves little.
    EXPECT_GT(seedsCut, kSeeds / 10);
}

// A sparse graph with cycles whose numbering runs against its paths: a chain from the source
// through the inner vertices in a random order to the target, and a few random edges. Kahn's
// order breaks its cycles by number, so the least values take several edges back in that order
// and a sweep or two leave work to the heap searches. Wide first windows, a capacity that never
// binds and a second window that does.
RuleInstance scrambledCycles(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto draw = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(rng);
    };
    const auto n = static_cast<std::uint32_t>(draw(20, 32));
    RuleInstance instance;
    instance.kind = RuleKind::SeveralResources;
    instance.source = 0;
    instance.target = n - 1;
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<std::int32_t> row(testing::kColumns, 0);
        row[testing::kUpper] = 300;
        row[testing::kCapacity] = 1000;
        row[testing::kLower2] = v == instance.source ? 0 : draw(0, 30);
        row[testing::kUpper2] = v == instance.target ? 200 : row[testing::kLower2] + draw(10, 80);
        instance.vertices.push_back(row);
    }
    std::vector<std::uint32_t> chain;
    for (std::uint32_t v = 1; v + 1 < n; ++v) {
        chain.push_back(v);
    }
    std::shuffle(chain.begin(), chain.end(), rng);
    chain.insert(chain.begin(), instance.source);
    chain.push_back(instance.target);
    const auto edge = [&](std::uint32_t tail, std::uint32_t head) {
        instance.edges.push_back({tail, head, {draw(1, 10), draw(1, 10)}, draw(-20000, 8000)});
    };
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        edge(chain[k], chain[k + 1]);
    }
    for (std::uint32_t u = 0; u + 1 < n; ++u) {
        for (std::uint32_t w = 1; w < n; ++w) {
            if (u != w && draw(0, 99) < 6) {
                edge(u, w);
            }
        }
    }
    return instance;
}

// The limits are the least values over all walks, a fixed point that any order of relaxations
// reaches: label-correcting sweeps to the end, the heap searches alone (one per rule and
// direction) and sweeps that hand over to the heap part way give the same limits, on graphs
// with cycles, dense and scrambled, in both labeling settings.
TEST(ScheduledEngineReachLimits, SweepsAndHeapSearchesGiveTheSameLimits) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        for (const bool scrambled : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "scrambled " << scrambled);
            const RuleInstance instance =
                scrambled ? scrambledCycles(seed)
                          : testing::randomRuleInstance(seed, RuleKind::SeveralResources);
            for (const bool bidirectional : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional);
                std::vector<std::int64_t> forward;
                std::vector<std::int64_t> backward;
                for (const std::size_t sweeps : {std::size_t{0}, std::size_t{1}, std::size_t{2},
                                                 std::size_t{4}, std::size_t{1000}}) {
                    SCOPED_TRACE(::testing::Message() << "sweeps " << sweeps);
                    RuleEngineFixture fixture(instance, Engine::Scheduled, [&](Settings& settings) {
                        settings.Spp_UseBidirectional = bidirectional;
                    });
                    fixture.engine().initialize();
                    fixture.scheduled().setReachSweeps(sweeps);
                    fixture.price();
                    ASSERT_EQ(fixture.scheduled().reachRuleCount(), 1U);
                    ASSERT_EQ(fixture.scheduled().forwardReachLimits().size(),
                              instance.vertices.size());
                    if (sweeps == 0) {
                        forward = fixture.scheduled().forwardReachLimits();
                        backward = fixture.scheduled().backwardReachLimits();
                    } else {
                        EXPECT_EQ(fixture.scheduled().forwardReachLimits(), forward);
                        EXPECT_EQ(fixture.scheduled().backwardReachLimits(), backward);
                    }
                }
            }
        }
    }
}

// The configurations with a capacity rule, for the soft-dominance fixture.
using CapacityConfigurations = ::testing::Types<VE_GV, VE_GV_S, General, General_S>;
// The simple-path configurations, for the self-loop fixture.
using SimpleConfigurations = ::testing::Types<VE_S, VE_GV_S, General_S>;

template <class Config>
class ScheduledEngineSoftDominance : public ::testing::Test {};
TYPED_TEST_SUITE(ScheduledEngineSoftDominance, CapacityConfigurations, ConfigurationName);

// Regression: soft dominance charged a failing hard-rule slot a finite 2^48 scaled units.
// Capacity 10, demands a = 9 and c = 5; s -> a costs -3e14, c -> t -2e6, all else 0:
//   s a v c t: load 9 on arrival at c, 14 on arrival at t: over capacity;
//   s b v c t: load 5 at t, reduced cost -2e6: the only feasible path.
// At v, the label over a (-3e14, load 9) is cheaper than the one over b (0, load 0) by more than
// 2^48 (about 2.8e14), so it soft-dominated it and nothing was pooled. Its load slot fails, so it
// must not soft-dominate at any cost gap.
TYPED_TEST(ScheduledEngineSoftDominance, OverCapacityLabelKeepsTheOnlyFeasiblePathIssue11) {
    using Config = TypeParam;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 5;
    instance.windows = {{0, 0}, {0, 100}, {0, 100}, {0, 100}, {0, 100}, {0, 100}};
    instance.demands = {0, 9, 0, 0, 5, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 1, -300000000000000, 0.0}, {1, 3, 1, 0, 0.0},
                      {0, 2, 1, 0, 0.0},                {2, 3, 1, 0, 0.0},
                      {3, 4, 1, 0, 0.0},                {4, 5, 1, -2000000, 0.0}};
    instance.neighbourhoods = {{0}, {1}, {2}, {3}, {4}, {5}};
    for (const bool bidirectional : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional);
        EngineFixture<Config> fixture(instance, [&](Settings& settings) {
            settings.Spp_UseBidirectional = bidirectional;
        });
        fixture.engine().initialize();
        fixture.engine().enableSoftDominance();
        fixture.price();
        ASSERT_FALSE(fixture.engine().getPaths().empty());
        for (const Path<>& path : fixture.engine().getPaths()) {
            EXPECT_EQ(path.edges, (std::vector<std::uint32_t>{2, 3, 4, 5}));
            EXPECT_EQ(path.cost, -2000000);
        }
    }
}

template <class Config>
class ScheduledEngineSelfLoops : public ::testing::Test {};
TYPED_TEST_SUITE(ScheduledEngineSelfLoops, SimpleConfigurations, ConfigurationName);

bool takesASelfLoop(const PricingInstance& instance, const std::vector<std::uint32_t>& edges) {
    return std::any_of(edges.begin(), edges.end(), [&](std::uint32_t e) {
        return instance.edges[e].tail == instance.edges[e].head;
    });
}

// Regression: the ng word never holds the label's own vertex, so a self-loop a -> a passed once
// and s a a t (-1000 - 5000 - 1000 = -7000) was pooled below the only elementary path s a t
// (-2000). Neighbourhoods hold only the vertex itself.
TYPED_TEST(ScheduledEngineSelfLoops, SelfLoopIsNeverTakenIssue11) {
    using Config = TypeParam;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 2;
    instance.windows = {{0, 0}, {0, 100}, {0, 100}};
    instance.demands = {0, 0, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 1, -1000, 0.0}, {1, 1, 1, -5000, 0.0}, {1, 2, 1, -1000, 0.0}};
    instance.neighbourhoods = {{0}, {1}, {2}};
    for (const bool bidirectional : {true, false}) {
        SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional);
        EngineFixture<Config> fixture(instance, [&](Settings& settings) {
            settings.Spp_UseBidirectional = bidirectional;
        });
        fixture.price();
        ASSERT_FALSE(fixture.engine().getPaths().empty());
        for (const Path<>& path : fixture.engine().getPaths()) {
            EXPECT_EQ(path.edges, (std::vector<std::uint32_t>{0, 2}));
            EXPECT_EQ(path.cost, -2000);
        }
    }
}

template <class Config>
class ScheduledEngineWithSelfLoops : public ::testing::Test {};
TYPED_TEST_SUITE(ScheduledEngineWithSelfLoops, AllConfigurations, ConfigurationName);

// The brute-force property on graphs with cheap self-loops at inner vertices: the best pooled
// walk is the best feasible one (a simple-path walk never takes a self-loop; the others may
// take one while the window lets them), and no simple-path walk is pooled with a self-loop.
TYPED_TEST(ScheduledEngineWithSelfLoops, CheapestPooledPathIsTheCheapestFeasibleWalk) {
    using Config = TypeParam;
    std::size_t looped = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        PricingInstance instance = testing::randomPricingInstance(seed, false);
        std::mt19937_64 rng(seed);
        for (std::uint32_t v = 1; v + 1 < instance.windows.size(); ++v) {
            if (rng() % 2 == 0) {
                const auto consumption = static_cast<std::int32_t>(4 + rng() % 6);
                const auto reducedCost = -static_cast<std::int64_t>(3000 + rng() % 9000);
                instance.edges.push_back({v, v, consumption, reducedCost, 1.0});
            }
        }
        const auto oracle = testing::enumeratePaths(instance, testing::kHasCapacity<Config>,
                                                    Config::kSimplePaths);
        std::optional<std::int64_t> expected;
        for (const auto& path : oracle) {
            expected = expected ? std::min(*expected, path.reducedCost) : path.reducedCost;
            looped += takesASelfLoop(instance, path.edges) ? 1 : 0;
        }
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional);
            EngineFixture<Config> fixture(instance, [&](Settings& settings) {
                settings.Spp_UseBidirectional = bidirectional;
            });
            fixture.price();
            std::optional<std::int64_t> best;
            for (const Path<>& path : fixture.engine().getPaths()) {
                best = best ? std::min(*best, path.cost) : path.cost;
                EXPECT_TRUE(testing::walkFeasible(instance, testing::walkOf(instance, path.edges),
                                                  path.edges, testing::kHasCapacity<Config>,
                                                  Config::kSimplePaths));
                EXPECT_EQ(path.cost, testing::walkReducedCost(instance, path.edges, false));
                if constexpr (Config::kSimplePaths) {
                    EXPECT_FALSE(takesASelfLoop(instance, path.edges));
                }
            }
            if (best) {
                ASSERT_TRUE(expected.has_value());
                EXPECT_GE(*best, *expected);
            }
            if (expected && *expected < kClearlyImproving) {
                EXPECT_EQ(best, expected);
            }
        }
    }
    // Without simple paths some feasible walks must take a loop, or the loops test nothing.
    if constexpr (!Config::kSimplePaths) {
        EXPECT_GT(looped, 0U);
    }
}

}  // namespace
}  // namespace tarvek
