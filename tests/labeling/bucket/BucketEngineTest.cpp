#include "labeling/bucket/BucketEngine.hpp"

#include "support/Configurations.hpp"
#include "support/ExactEngineOptimality.hpp"
#include "support/ExpectThrow.hpp"
#include "support/PricingInstances.hpp"
#include "support/RoutingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::cheapestPooled;
using testing::expectPoolSound;
using testing::PricingInstance;

template <class Config>
using MetaFixture = testing::EngineFixture<Config, BucketEngine<Config>>;

template <class Config>
class BucketEngineTyped : public ::testing::Test {};
TYPED_TEST_SUITE(BucketEngineTyped, AllConfigurations, ConfigurationName);

// Source 0 [0, 0] -> 1 [10, 20] -> 2 [0, 100] -> target 3 [0, 100], unit consumptions, costs
// -5000 each. No vertex is on a cycle, so each has one bucket; the forward order walks the
// buckets by lowest value: 0, 2, 3 (lowest value 0) before 1 (lowest value 10). The label made
// at 1 is extended into 2 (time 11), whose turn has passed: it must be walked again, or forward
// labeling never reaches the target and the path (-15000) is lost.
TYPED_TEST(BucketEngineTyped, LabelsQueuedBehindTheWalkAreExtended) {
    using Config = TypeParam;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 3;
    instance.windows = {{0, 0}, {10, 20}, {0, 100}, {0, 100}};
    instance.demands = {0, 1, 1, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 1, -5000, 1.0}, {1, 2, 1, -5000, 1.0}, {2, 3, 1, -5000, 1.0}};
    instance.neighbourhoods = {{0}, {1}, {2}, {3}};
    testing::expectOptimal<MetaFixture<Config>>(instance, false);
    MetaFixture<Config> fixture(instance, [](Settings& settings) {
        settings.Spp_UseBidirectional = false;
    });
    fixture.price();
    EXPECT_EQ(cheapestPooled(fixture), -15000);
}

// Random instances where every third edge has a second edge between the same vertices, longer
// by 3 and 2000 cheaper (so that neither of the two labels it makes dominates the other): a
// vertex with two edges to one head extends label by label. The cheapest pooled path is the
// enumeration's in every variant.
PricingInstance withRepeatedHeads(PricingInstance instance) {
    const std::size_t edges = instance.edges.size();
    for (std::size_t e = 0; e < edges; e += 3) {
        PricingInstance::Edge twin = instance.edges[e];
        twin.consumption += 3;
        twin.reducedCost -= 2000;
        instance.edges.push_back(twin);
    }
    return instance;
}

TYPED_TEST(BucketEngineTyped, EdgesSharingAHeadPriceTheCheapestWalk) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        testing::expectOptimal<MetaFixture<Config>>(
            withRepeatedHeads(testing::randomPricingInstance(seed, false)), false);
    }
}

// Vertices 1 and 2 on a unit-consumption cycle (step 1) with windows [INT_MIN, INT_MAX], the
// source at INT_MIN and the target open to INT_MAX: walks take almost 2^32 values at each, beyond
// the cap. The set-up is refused and the engine stays unset.
// Windows over the whole int range (the target's too) would be 2^32 buckets per vertex: the
// steps widen instead, and the few labels (the cycle 1 2 1 costs nothing) price 0 1 2 3 at -2000.
TYPED_TEST(BucketEngineTyped, WindowsOverTheWholeIntRangePriceWithFewBuckets) {
    using Config = TypeParam;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 3;
    instance.windows = {{INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}, {INT_MIN, INT_MAX},
                        {INT_MIN, INT_MAX}};
    instance.demands = {0, 1, 1, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 1, -1000, 1.0}, {1, 2, 1, 0, 0.0}, {2, 1, 1, 0, 0.0},
                      {2, 3, 1, -1000, 1.0}};
    instance.neighbourhoods = {{0}, {1}, {2}, {3}};
    MetaFixture<Config> fixture(instance);
    fixture.price();
    EXPECT_TRUE(fixture.engine().searchComplete());
    EXPECT_EQ(cheapestPooled(fixture), -2000);
    expectPoolSound(fixture, instance, false, testing::FeasibilityReplay::Off);
}

// Source 0 -> 1 -> target 2, vertex 1 on a unit self-loop (step 1), and 0 -> 3 -> 2 with
// vertex 3 on a unit self-loop, every window [0, 30000]: 3 takes the walk values 0 to 29999, one
// bucket each (its walks cost 5000 and pool nothing); forward labeling alone. The label at 1
// (time 29990) sits at about position 2 * 29990 of the forward order, but the direction flushes
// its count at its 10,000th bucket turn: with a limit of 1 that first flush ends it, no path is
// found and the search is reported incomplete. Without a limit every bucket is walked and 0 1 2
// is found.
TYPED_TEST(BucketEngineTyped, IterationLimitReportsAnIncompleteSearch) {
    using Config = TypeParam;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 2;
    instance.windows = {{0, 0}, {0, 30000}, {0, 30000}, {0, 30000}};
    instance.demands = {0, 1, 0, 1};
    instance.capacity = 10;
    instance.edges = {{0, 1, 29990, -1000, 1.0}, {1, 1, 1, 0, 0.0}, {1, 2, 1, -1000, 1.0},
                      {0, 3, 0, 0, 0.0},         {3, 3, 1, 0, 0.0}, {3, 2, 1, 5000, 1.0}};
    instance.neighbourhoods = {{0}, {1}, {2}, {3}};
    for (const std::uint32_t limit : {0U, 1U}) {
        SCOPED_TRACE(limit);
        MetaFixture<Config> fixture(instance, [&](Settings& settings) {
            settings.Pricer_MaxIterations = limit;
            settings.Spp_UseBidirectional = false;
        });
        fixture.price();
        EXPECT_EQ(fixture.engine().searchComplete(), limit == 0);
        EXPECT_EQ(fixture.engine().getPaths().empty(), limit != 0);
        expectPoolSound(fixture, instance, false);
    }
}

// The buckets of a level take their turns side by side: no label of one of them may land in
// another of the same level. Checked value by value over every edge on random graphs: for each
// pair of buckets of a level (u's before w's in the order, or the same), no value x of u's bucket
// reaches w's bucket over an edge u -> w (forward: max(lb(w), x + c); backward, over w -> u:
// min(ub(w), x - c)). The levels cut the whole order, in order (no level without buckets).
TYPED_TEST(BucketEngineTyped, LevelBucketsCannotFeedOneAnother) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const PricingInstance instance = testing::randomPricingInstance(seed, false);
        MetaFixture<Config> fixture(instance);
        fixture.price();
        const auto& engine = fixture.engine();
        const BucketGraph& buckets = engine.buckets();
        for (const Direction direction : {Direction::Forward, Direction::Backward}) {
            const bool forward = direction == Direction::Forward;
            const auto& order = forward ? buckets.forwardOrder() : buckets.backwardOrder();
            const auto& levels = engine.levels(direction);
            ASSERT_FALSE(levels.empty());
            EXPECT_EQ(levels.front(), 0U);
            EXPECT_EQ(levels.back(), buckets.numBuckets());
            for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
                ASSERT_LT(levels[k], levels[k + 1]);
                for (std::uint64_t p = levels[k]; p < levels[k + 1]; ++p) {
                    for (std::uint64_t q = p; q < levels[k + 1]; ++q) {
                        const std::uint64_t from = order[p];
                        const std::uint64_t to = order[q];
                        const std::uint32_t u = buckets.bucketVertex(from);
                        const std::uint32_t w = buckets.bucketVertex(to);
                        const VertexBuckets& ub = buckets.vertex(u);
                        const VertexBuckets& wb = buckets.vertex(w);
                        const std::uint64_t fromLocal = from - buckets.bucketStart()[u];
                        for (const auto& edge : instance.edges) {
                            if (forward ? edge.tail != u || edge.head != w
                                        : edge.head != u || edge.tail != w) {
                                continue;
                            }
                            for (std::int64_t x = ub.lowerValue(fromLocal);
                                 x <= ub.upperValue(fromLocal); ++x) {
                                const std::int64_t reached =
                                    forward ? std::max<std::int64_t>(wb.lb, x + edge.consumption)
                                            : std::min<std::int64_t>(wb.ub, x - edge.consumption);
                                if (reached < wb.lb || reached > wb.ub) {
                                    continue;
                                }
                                EXPECT_NE(buckets.globalBucket(w, reached), to)
                                    << "level " << k << " positions " << p << " " << q;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The labels each direction makes and keeps do not depend on the thread count: every store
// holds the same labels (cost, slots, edge, parent) in the same slots, with backward labeling and
// without, on random graphs and on routing ones: one with wide windows (whose levels extend and
// store the batches and head vertices of both directions side by side), the same with edges
// that share a head, and a larger one with more vertices than store groups, so that a group's
// task gathers and stores several heads.
TYPED_TEST(BucketEngineTyped, StoresDoNotDependOnTheThreadCount) {
    using Config = TypeParam;
    using Label = typename BucketEngine<Config>::Label;
    const auto snapshot = [](const BucketEngine<Config>& engine, std::uint32_t vertices) {
        std::vector<std::vector<std::tuple<std::uint64_t, std::int64_t, std::vector<int>,
                                           std::uint32_t, std::uint64_t>>>
            result;
        for (std::uint32_t v = 0; v < vertices; ++v) {
            for (const bool forward : {true, false}) {
                const auto& store = forward ? engine.forwardStore(v) : engine.backwardStore(v);
                auto& list = result.emplace_back();
                for (const std::uint64_t slot : store) {
                    const Label& label = store.label(slot);
                    list.emplace_back(slot, label.cost,
                                      std::vector<int>(label.resources.begin(),
                                                       label.resources.end()),
                                      label.edge, label.predecessor);
                }
            }
        }
        return result;
    };
    std::vector<PricingInstance> instances;
    for (std::uint64_t seed = 1; seed <= 15; ++seed) {
        instances.push_back(testing::randomPricingInstance(seed, Config::kSimplePaths && seed % 3 == 0));
    }
    instances.push_back(testing::routingInstance(12, 5, 400, 900));
    instances.push_back(testing::routingInstance(70, 6));
    instances.push_back(withRepeatedHeads(testing::routingInstance(12, 5, 400, 900)));
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const auto vertices = static_cast<std::uint32_t>(instances[i].windows.size());
        for (const bool bidirectional : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "instance " << i << " bidirectional "
                                              << bidirectional);
            const auto run = [&](unsigned threads) {
                MetaFixture<Config> fixture(instances[i], [&](Settings& settings) {
                    settings.NumThreads = threads;
                    settings.Spp_UseBidirectional = bidirectional;
                });
                fixture.price();
                return std::tuple(snapshot(fixture.engine(), vertices),
                                  fixture.engine().labelsCreated(),
                                  fixture.engine().bucketTurns());
            };
            const auto one = run(1);
            EXPECT_EQ(run(8), one);
            EXPECT_EQ(run(4), one);
            EXPECT_EQ(run(3), one);
        }
    }
}

// The engine keeps the ng-route steps of its edges from one solve to the next while the
// neighbourhoods stay: a solve after they changed (to the routing instance's eight nearest and
// back to none) must pool what a new engine pools under them, never what the steps of the
// earlier neighbourhoods allow.
TYPED_TEST(BucketEngineTyped, SolveAfterNeighbourhoodsChangeUsesTheNewOnes) {
    using Config = TypeParam;
    if constexpr (Config::kSimplePaths) {
        const PricingInstance nearest = testing::routingInstance(12, 5, 400, 900);
        PricingInstance none = nearest;
        for (std::uint32_t v = 0; v < none.neighbourhoods.size(); ++v) {
            none.neighbourhoods[v] = {v};
        }
        const auto pool = [](MetaFixture<Config>& fixture) {
            std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> paths;
            for (const Path<>& path : fixture.engine().getPaths()) {
                paths.emplace_back(path.cost, std::vector<std::uint32_t>(path.edges.begin(),
                                                                         path.edges.end()));
            }
            std::sort(paths.begin(), paths.end());
            return paths;
        };
        for (const unsigned threads : {1U, 3U}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads);
            const auto configure = [&](Settings& settings) { settings.NumThreads = threads; };
            const auto fresh = [&](const PricingInstance& instance) {
                MetaFixture<Config> fixture(instance, configure);
                fixture.price();
                return pool(fixture);
            };
            const auto withNearest = fresh(nearest);
            const auto withNone = fresh(none);
            // Otherwise the test could not tell stale steps from fresh ones.
            ASSERT_NE(withNearest, withNone);
            MetaFixture<Config> fixture(none, configure);
            const auto setNeighbourhoods = [&](const PricingInstance& instance) {
                auto& lists = fixture.data().setupData.neighbourhoods;
                lists.clear();
                for (const auto& list : instance.neighbourhoods) {
                    lists.emplace_back(list.begin(), list.end());
                }
            };
            fixture.price();
            EXPECT_EQ(pool(fixture), withNone);
            setNeighbourhoods(nearest);
            fixture.price();
            EXPECT_EQ(pool(fixture), withNearest);
            fixture.price();
            EXPECT_EQ(pool(fixture), withNearest);
            setNeighbourhoods(none);
            fixture.price();
            EXPECT_EQ(pool(fixture), withNone);
        }
    }
}

// The bucket bounds are exactly the relaxation's: per vertex and first-resource value, the least
// cost of a walk that keeps only the first resource and the edge costs (from the source at its
// earliest value forward, from the target at its latest backward, never through its start again
// nor out of its other end), found here by Bellman-Ford over (vertex, value) states; per bucket
// the least over its values, then over the buckets a label may use (forward: up to it, backward:
// from it). Random graphs (every edge consumes at least 1) and, where no edge enters the source,
// the same with the source's out-edges consuming nothing; and routing graphs with wide windows,
// whose few shortest edges consume less than a block of the dense relaxation, the last two with
// costs so large (10^16, walks of up to ~90 edges) that the pulls leave out the values holding
// no cost instead of letting every sum through.
TYPED_TEST(BucketEngineTyped, BucketBoundsAreTheRelaxationsLeastCosts) {
    using Config = TypeParam;
    constexpr std::int64_t kNone = GraphSupportInterface::maxCost;
    for (std::uint64_t seed = 1; seed <= 35; ++seed) {
        for (const bool freeSourceEdges : {false, true}) {
            // Odd seeds have edges into the source: free edges out of it would close
            // zero-consumption cycles, which set-up refuses.
            if (freeSourceEdges && (seed % 2 == 1 || seed > 30)) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " free source edges "
                                              << freeSourceEdges);
            const bool routing = seed > 30;
            PricingInstance instance =
                routing ? testing::routingInstance(20 + 5 * static_cast<std::uint32_t>(seed - 30),
                                                   seed, 200, 500)
                        : testing::randomPricingInstance(seed, false);
            if (seed > 33) {
                for (auto& edge : instance.edges) {
                    edge.reducedCost *= 100000000;
                }
            }
            if (freeSourceEdges) {
                for (auto& edge : instance.edges) {
                    if (edge.tail == instance.source) {
                        edge.consumption = 0;
                    }
                }
            }
            MetaFixture<Config> fixture(instance);
            // Searched at the start of the solve, whatever it labels.
            fixture.engine().setAdaptiveCompletionBounds(false);
            fixture.price();
            const auto& engine = fixture.engine();
            ASSERT_TRUE(engine.bucketBoundsSearched());
            if (routing) {
                // Some edges are short: their pulls follow those of the long edges.
                const auto shortEdges = std::count_if(
                    instance.edges.begin(), instance.edges.end(), [&](const auto& edge) {
                        return edge.consumption < engine.relaxationBlock();
                    });
                EXPECT_GT(shortEdges, 0);
            }
            const BucketGraph& buckets = engine.buckets();
            const std::size_t n = instance.windows.size();
            for (const Direction direction : {Direction::Forward, Direction::Backward}) {
                const bool forward = direction == Direction::Forward;
                const auto& bounds = engine.bucketBounds(direction);
                if (bounds.empty()) {
                    continue;
                }
                ASSERT_EQ(bounds.size(), buckets.numBuckets());
                const std::uint32_t start = forward ? instance.source : instance.target;
                const std::uint32_t end = forward ? instance.target : instance.source;
                std::vector<std::vector<std::int64_t>> least(n);
                for (std::uint32_t v = 0; v < n; ++v) {
                    const VertexBuckets& vb = buckets.vertex(v);
                    least[v].assign(vb.count == 0 ? 0 : vb.ub - vb.lb + 1, kNone);
                }
                if (buckets.vertex(start).count > 0) {
                    const VertexBuckets& sb = buckets.vertex(start);
                    least[start][forward ? 0 : sb.ub - sb.lb] = 0;
                }
                for (bool changed = true; changed;) {
                    changed = false;
                    for (const auto& edge : instance.edges) {
                        const std::uint32_t from = forward ? edge.tail : edge.head;
                        const std::uint32_t to = forward ? edge.head : edge.tail;
                        if (from == end || to == start || least[to].empty()) {
                            continue;
                        }
                        const VertexBuckets& fb = buckets.vertex(from);
                        const VertexBuckets& tb = buckets.vertex(to);
                        for (std::size_t i = 0; i < least[from].size(); ++i) {
                            if (least[from][i] == kNone) {
                                continue;
                            }
                            const std::int64_t value = fb.lb + static_cast<std::int64_t>(i);
                            const std::int64_t reached =
                                forward ? std::max<std::int64_t>(tb.lb, value + edge.consumption)
                                        : std::min<std::int64_t>(tb.ub, value - edge.consumption);
                            if (reached < tb.lb || reached > tb.ub) {
                                continue;
                            }
                            std::int64_t& cell = least[to][reached - tb.lb];
                            if (least[from][i] + edge.reducedCost < cell) {
                                cell = least[from][i] + edge.reducedCost;
                                changed = true;
                            }
                        }
                    }
                }
                for (std::uint32_t v = 0; v < n; ++v) {
                    const VertexBuckets& vb = buckets.vertex(v);
                    std::vector<std::int64_t> expected(vb.count, kNone);
                    for (std::size_t i = 0; i < least[v].size(); ++i) {
                        std::int64_t& cell = expected[vb.bucketOf(vb.lb + static_cast<std::int64_t>(i))];
                        cell = std::min(cell, least[v][i]);
                    }
                    for (std::uint64_t k = 1; k < vb.count; ++k) {
                        if (forward) {
                            expected[k] = std::min(expected[k], expected[k - 1]);
                        } else {
                            expected[vb.count - 1 - k] =
                                std::min(expected[vb.count - 1 - k], expected[vb.count - k]);
                        }
                    }
                    for (std::uint64_t k = 0; k < vb.count; ++k) {
                        EXPECT_EQ(bounds[buckets.bucketStart()[v] + k], expected[k])
                            << "vertex " << v << " bucket " << k << " forward " << forward;
                    }
                }
            }
        }
    }
}

// The bucket bounds are lower bounds: on every bucket of every vertex, no feasible walk between
// the start and the vertex (ending in a bucket the bound covers) is cheaper than the bound.
TYPED_TEST(BucketEngineTyped, BucketBoundsAreLowerBounds) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        PricingInstance instance = testing::randomPricingInstance(seed, false);
        MetaFixture<Config> fixture(instance);
        fixture.engine().setAdaptiveCompletionBounds(false);
        fixture.price();
        const auto& engine = fixture.engine();
        const auto& bounds = engine.bucketBounds(Direction::Backward);
        ASSERT_EQ(bounds.size(), engine.buckets().numBuckets());
        // Every pooled path's suffix from each of its inner vertices costs at least the backward
        // bound of the bucket its forward time falls into.
        for (const Path<>& path : engine.getPaths()) {
            const auto walk = testing::walkOf(instance, path.edges);
            std::int64_t time = instance.windows[instance.source][0];
            for (std::size_t k = 0; k < path.edges.size(); ++k) {
                const auto& edge = instance.edges[path.edges[k]];
                time = std::max<std::int64_t>(instance.windows[edge.head][0],
                                              time + edge.consumption);
                std::int64_t suffix = 0;
                for (std::size_t j = k + 1; j < path.edges.size(); ++j) {
                    suffix += instance.edges[path.edges[j]].reducedCost;
                }
                const auto bucket = engine.buckets().globalBucket(walk[k + 1], time);
                EXPECT_LE(bounds[bucket], suffix);
            }
        }
    }
}

}  // namespace
}  // namespace tarvek
