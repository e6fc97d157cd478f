#include "labeling/scheduled/ScheduledEngine.hpp"

#include "graph/WalkWindows.hpp"
#include "support/Configurations.hpp"
#include "support/ExpectThrow.hpp"
#include "support/PoolChecks.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::expectPoolSound;
using testing::cheapestPooled;

using testing::EngineFixture;
using testing::PricingInstance;

// The cheapest feasible walk, when it is clearly below the pool's acceptance threshold (one
// scaled unit per edge; costs are in thousands, so no tie sits at the threshold).
std::optional<std::int64_t> cheapestImproving(const std::vector<testing::OraclePath>& paths) {
    std::optional<std::int64_t> best;
    for (const auto& path : paths) {
        best = best ? std::min(*best, path.reducedCost) : path.reducedCost;
    }
    if (best && *best < -1000) {
        return best;
    }
    return std::nullopt;
}

template <class Config>
class ScheduledEngineTyped : public ::testing::Test {};
TYPED_TEST_SUITE(ScheduledEngineTyped, AllConfigurations, ConfigurationName);

// A routing-shaped subproblem like the benchmark's: depot source and sink, customers at random
// points with time windows, service 10, demands 1 to 10 under capacity 40, travel times from the
// distances and customer duals that make many improving routes; ng neighbourhoods of the 4
// nearest customers.
PricingInstance routingInstance(std::uint32_t customers, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> coordinate(0.0, 100.0);
    const std::uint32_t n = customers + 2;
    std::vector<std::pair<double, double>> points(n, {50.0, 50.0});
    for (std::uint32_t v = 1; v + 1 < n; ++v) {
        points[v] = {coordinate(rng), coordinate(rng)};
    }
    const auto distance = [&](std::uint32_t a, std::uint32_t b) {
        return std::hypot(points[a].first - points[b].first, points[a].second - points[b].second);
    };
    const auto travel = [&](std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(std::ceil(distance(a, b))) + 10;
    };
    PricingInstance instance;
    instance.source = 0;
    instance.target = n - 1;
    instance.capacity = 40;
    std::vector<double> duals(n, 0.0);
    for (std::uint32_t v = 0; v < n; ++v) {
        if (v == instance.source || v == instance.target) {
            instance.windows.push_back({0, 400});
            instance.demands.push_back(0);
            continue;
        }
        const std::int32_t start = std::uniform_int_distribution<std::int32_t>(
            travel(0, v), std::max(travel(0, v), 300 - travel(v, n - 1)))(rng);
        instance.windows.push_back({start, start + 60});
        instance.demands.push_back(std::uniform_int_distribution<std::int32_t>(1, 10)(rng));
        duals[v] = std::uniform_real_distribution<double>(10.0, 50.0)(rng);
    }
    for (std::uint32_t a = 0; a < n; ++a) {
        for (std::uint32_t b = 0; b < n; ++b) {
            if (a == b || b == instance.source || a == instance.target ||
                (a == instance.source && b == instance.target)) {
                continue;
            }
            const double reduced = distance(a, b) - 0.5 * (duals[a] + duals[b]);
            instance.edges.push_back(
                {a, b, travel(a, b), std::llround(reduced * 1000.0) * 1000, distance(a, b)});
        }
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<std::uint32_t> list{v};
        std::vector<std::uint32_t> order;
        for (std::uint32_t w = 1; w + 1 < n; ++w) {
            if (w != v) {
                order.push_back(w);
            }
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return distance(v, a) < distance(v, b);
        });
        const auto nearest = static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, order.size()));
        list.insert(list.end(), order.begin(), order.begin() + nearest);
        instance.neighbourhoods.push_back(std::move(list));
    }
    return instance;
}

template <class Config>
void expectDistinctEdgeLists(EngineFixture<Config>& fixture) {
    std::vector<std::vector<std::uint32_t>> lists;
    for (const Path<>& path : fixture.engine().getPaths()) {
        lists.push_back(path.edges);
    }
    std::sort(lists.begin(), lists.end());
    EXPECT_EQ(std::adjacent_find(lists.begin(), lists.end()), lists.end())
        << "of " << lists.size() << " pooled paths";
}

// The same path is offered once per edge at which a forward and a backward label meet, and once
// more by the forward task at the target; the pool holds each edge list once.
TYPED_TEST(ScheduledEngineTyped, PooledEdgeListsAreDistinct) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance instance = testing::randomPricingInstance(seed, cuts);
        for (const bool bidirectional : {true, false}) {
            EngineFixture<Config> fixture(instance, [&](Settings& settings) {
                settings.Spp_UseBidirectional = bidirectional;
            });
            fixture.price();
            expectDistinctEdgeLists(fixture);
        }
    }
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(::testing::Message() << "routing seed " << seed);
        const PricingInstance instance = routingInstance(25, seed);
        EngineFixture<Config> fixture(instance, [](Settings& settings) {
            settings.Pricer_MaxNumCols = 50;
        });
        fixture.price();
        ASSERT_FALSE(fixture.engine().getPaths().empty());
        expectDistinctEdgeLists(fixture);
        expectPoolSound(fixture, instance, false);
    }
}

// Regression: NumThreads set how many tasks ran before their successors were released, which
// moved the split between the two directions and so the pooled paths (same best cost, another
// column set). The pool (costs and edge lists in arrival order) must not depend on it, with and
// without backward labeling, on random subproblems and on routing ones with hundreds of paths.
TYPED_TEST(ScheduledEngineTyped, PooledPathsDoNotDependOnNumThreads) {
    using Config = TypeParam;
    const auto pool = [](const PricingInstance& instance, unsigned threads, bool bidirectional) {
        EngineFixture<Config> fixture(instance, [&](Settings& settings) {
            settings.NumThreads = threads;
            settings.Spp_UseBidirectional = bidirectional;
        });
        fixture.price();
        std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> paths;
        for (const Path<>& path : fixture.engine().getPaths()) {
            paths.emplace_back(path.cost, path.edges);
        }
        return paths;
    };
    std::vector<PricingInstance> instances;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        instances.push_back(testing::randomPricingInstance(seed, Config::kSimplePaths));
    }
    instances.push_back(routingInstance(25, 1));
    instances.push_back(routingInstance(40, 2));
    for (std::size_t i = 0; i < instances.size(); ++i) {
        SCOPED_TRACE(i);
        for (const bool bidirectional : {true, false}) {
            const auto one = pool(instances[i], 1, bidirectional);
            EXPECT_EQ(pool(instances[i], 8, bidirectional), one);
            EXPECT_EQ(pool(instances[i], 3, bidirectional), one);
        }
    }
}

// The pool's Pricer_MaxNumCols cheapest paths (stable by cost: ties by arrival), as the pricer
// takes them.
std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> bestOfPool(
    const std::vector<Path<>>& paths, std::size_t keep) {
    std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> best;
    for (const Path<>& path : paths) {
        best.emplace_back(path.cost, path.edges);
    }
    std::stable_sort(best.begin(), best.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    best.resize(std::min(best.size(), keep));
    return best;
}

// The admission threshold (candidates at or above the pool's Pricer_MaxNumCols-th cheapest cost
// are neither built nor extended further) leaves the pool's Pricer_MaxNumCols cheapest paths
// exactly as an engine that hands every improving path to the pool. Small limits put many ties
// at the threshold (costs are multiples of 1000); the routing instances have hundreds of paths.
TYPED_TEST(ScheduledEngineTyped, AdmissionThresholdKeepsTheSameCheapestPaths) {
    using Config = TypeParam;
    const auto compare = [](const PricingInstance& instance, std::uint32_t keep,
                            bool bidirectional) {
        SCOPED_TRACE(::testing::Message() << "keep " << keep << " bidirectional "
                                          << bidirectional);
        const auto configure = [&](Settings& settings) {
            settings.Pricer_MaxNumCols = keep;
            settings.Spp_UseBidirectional = bidirectional;
        };
        EngineFixture<Config> with(instance, configure);
        with.price();
        EngineFixture<Config> without(instance, configure);
        without.engine().useAdmissionThreshold(false);
        without.price();
        EXPECT_EQ(bestOfPool(with.engine().getPaths(), keep),
                  bestOfPool(without.engine().getPaths(), keep));
        EXPECT_LE(with.engine().labelsCreated(), without.engine().labelsCreated());
    };
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance instance = testing::randomPricingInstance(seed, cuts);
        for (const std::uint32_t keep : {0U, 1U, 2U, 5U}) {
            compare(instance, keep, seed % 2 == 0);
        }
    }
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << "routing seed " << seed);
        const PricingInstance instance = routingInstance(25, seed);
        for (const std::uint32_t keep : {1U, 10U, 40U}) {
            compare(instance, keep, true);
        }
    }
}

// A path model asks for its one best path: the target dual is so large that every path
// improves, and until the pool fills nothing prunes. Labels stored at the target's in-neighbours
// are closed at once, so the pool fills long before the splices run: the pool's cheapest costs
// stay those of an engine that closes paths only at the splices, no solve makes more labels, and
// some make fewer.
TYPED_TEST(ScheduledEngineTyped, EarlyClosingKeepsTheCheapestCostsAndCutsLabels) {
    using Config = TypeParam;
    const auto costs = [](const std::vector<Path<>>& paths, std::size_t keep) {
        std::vector<std::int64_t> best;
        for (const Path<>& path : paths) best.push_back(path.cost);
        std::sort(best.begin(), best.end());
        best.resize(std::min(best.size(), keep));
        return best;
    };
    std::size_t fewer = 0;
    const auto compare = [&](PricingInstance instance, std::uint32_t keep) {
        SCOPED_TRACE(::testing::Message() << "keep " << keep);
        instance.targetDual = 1.0e6;
        const auto configure = [&](Settings& settings) { settings.Pricer_MaxNumCols = keep; };
        EngineFixture<Config> with(instance, configure);
        with.price();
        EngineFixture<Config> without(instance, configure);
        without.engine().useEarlyClosing(false);
        without.price();
        EXPECT_EQ(costs(with.engine().getPaths(), keep), costs(without.engine().getPaths(), keep));
        EXPECT_LE(with.engine().labelsCreated(), without.engine().labelsCreated());
        fewer += with.engine().labelsCreated() < without.engine().labelsCreated() ? 1 : 0;
    };
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        for (const std::uint32_t keep : {1U, 5U}) {
            compare(testing::randomPricingInstance(seed, cuts), keep);
        }
    }
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(::testing::Message() << "routing seed " << seed);
        for (const std::uint32_t keep : {1U, 40U}) {
            compare(routingInstance(25, seed), keep);
        }
    }
    EXPECT_GT(fewer, 0U);
}

// The completion bounds are searched only when a label test needs them (until then a ceiling
// that no bound exceeds stands in): the pool's Pricer_MaxNumCols cheapest paths are those of an
// engine without completion bounds, the bounds never add labels, and once the pool fills they
// cut labels on some instances (so the search did run when it was needed).
TYPED_TEST(ScheduledEngineTyped, DeferredCompletionBoundsKeepTheSameCheapestPaths) {
    using Config = TypeParam;
    std::size_t cutSomewhere = 0;
    const auto compare = [&](const PricingInstance& instance, std::uint32_t keep,
                             bool bidirectional) {
        SCOPED_TRACE(::testing::Message() << "keep " << keep << " bidirectional "
                                          << bidirectional);
        const auto configure = [&](unsigned bounds) {
            return [=](Settings& settings) {
                settings.Pricer_MaxNumCols = keep;
                settings.Spp_UseBidirectional = bidirectional;
                settings.Spp_CompletionBounds = bounds;
            };
        };
        EngineFixture<Config> with(instance, configure(2));
        with.price();
        EngineFixture<Config> without(instance, configure(0));
        without.price();
        EXPECT_TRUE(with.engine().searchComplete());
        EXPECT_EQ(bestOfPool(with.engine().getPaths(), keep),
                  bestOfPool(without.engine().getPaths(), keep));
        EXPECT_LE(with.engine().labelsCreated(), without.engine().labelsCreated());
        cutSomewhere += with.engine().labelsCreated() < without.engine().labelsCreated() ? 1 : 0;
    };
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance instance = testing::randomPricingInstance(seed, cuts);
        for (const std::uint32_t keep : {1U, 2U, 5U}) {
            compare(instance, keep, seed % 2 == 0);
        }
    }
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(::testing::Message() << "routing seed " << seed);
        const PricingInstance instance = routingInstance(25, seed);
        for (const std::uint32_t keep : {1U, 10U}) {
            compare(instance, keep, true);
        }
    }
    EXPECT_GT(cutSomewhere, 0U);
}

// A heuristic level's edge filter: the engine never uses an edge the filter removed, and still
// finds the best walk over the edges that remain. The support selects the same edges for the
// same level, so a second filter shows which ones went.
TYPED_TEST(ScheduledEngineTyped, FilteredEdgesAreNeverUsed) {
    using Config = TypeParam;
    std::size_t narrowed = 0;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const PricingInstance instance = testing::randomPricingInstance(seed, false);
        EngineFixture<Config> fixture(instance);
        fixture.engine().initialize();
        fixture.support().setTargetDuals({instance.targetDual});
        fixture.engine().clearGraphSupport();
        fixture.engine().clearFilter();
        fixture.engine().setupData();
        if (!fixture.engine().setFilter(1)) {
            continue;
        }
        ++narrowed;
        graph::GraphFilter kept;
        kept.resize_vertices(instance.windows.size());
        kept.resize_edges(instance.edges.size());
        ASSERT_TRUE(fixture.support().setFilter(1, kept));
        fixture.engine().solve();
        PricingInstance remaining = instance;
        for (std::uint32_t e = 0; e < instance.edges.size(); ++e) {
            if (!kept.is_existing_edge(e)) {
                remaining.edges[e].consumption = 100000;  // no window lets it through
            }
        }
        for (const Path<>& path : fixture.engine().getPaths()) {
            for (const std::uint32_t e : path.edges) {
                EXPECT_TRUE(kept.is_existing_edge(e));
            }
        }
        expectPoolSound(fixture, instance, false);
        const auto expected = cheapestImproving(testing::enumeratePaths(
            remaining, testing::kHasCapacity<Config>, Config::kSimplePaths));
        if (expected) {
            EXPECT_EQ(cheapestPooled(fixture), expected);
        }
        // The next solve without the filter walks the removed edges again: it keeps the labels
        // of a new engine and finds the best walk over all edges.
        fixture.price();
        EngineFixture<Config> fresh(instance);
        fresh.price();
        EXPECT_EQ(fixture.engine().labelsKept(), fresh.engine().labelsKept());
        EXPECT_EQ(cheapestPooled(fixture), cheapestPooled(fresh));
        const auto overAll = cheapestImproving(testing::enumeratePaths(
            instance, testing::kHasCapacity<Config>, Config::kSimplePaths));
        if (overAll) {
            EXPECT_EQ(cheapestPooled(fixture), overAll);
        }
    }
    EXPECT_GT(narrowed, 0U);
}

// Layers of four vertices, every vertex joined to every vertex of the next layer, no cycle: each
// vertex has one slot, so every label of a vertex lands in one bucket, which holds dozens of
// labels (time against cost trade-offs) spread over several of its chunks. Every pooled path is
// rebuilt through parents in such buckets and must replay to its pooled cost, and the best one
// must be the enumeration's.
//
// The engine fills each bucket with the one sorted batch of its slot's task, and a label's
// parents lie in buckets whose batch is complete, so a bucket never grows after one of its labels
// became a parent here: that a stored label keeps its address while its bucket grows is shown at
// store level (LabelStorage.StoredLabelKeepsItsAddressWhileItsBucketGrows).
TYPED_TEST(ScheduledEngineTyped, DenseBucketsOfALayeredGraphGiveTheCheapestWalk) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const auto draw = [&](std::int64_t low, std::int64_t high) {
            return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
        };
        constexpr std::uint32_t kLayers = 4;
        constexpr std::uint32_t kWidth = 4;
        PricingInstance instance;
        const std::uint32_t n = kLayers * kWidth + 2;
        instance.source = 0;
        instance.target = n - 1;
        instance.windows.assign(n, {0, 400});
        instance.demands.assign(n, 1);
        instance.capacity = 100;
        const auto layerVertex = [](std::uint32_t layer, std::uint32_t k) {
            return 1 + layer * kWidth + k;
        };
        for (std::uint32_t k = 0; k < kWidth; ++k) {
            instance.edges.push_back({0, layerVertex(0, k), 1, -1000, 1.0});
            instance.edges.push_back({layerVertex(kLayers - 1, k), n - 1, 1, -1000, 1.0});
        }
        for (std::uint32_t layer = 0; layer + 1 < kLayers; ++layer) {
            for (std::uint32_t a = 0; a < kWidth; ++a) {
                for (std::uint32_t b = 0; b < kWidth; ++b) {
                    // Quicker edges cost more, so that many labels stay undominated.
                    const std::int64_t time = draw(1, 40);
                    instance.edges.push_back({layerVertex(layer, a), layerVertex(layer + 1, b),
                                              static_cast<std::int32_t>(time),
                                              -1000 * (time + draw(0, 3)), 1.0});
                }
            }
        }
        for (std::uint32_t v = 0; v < n; ++v) {
            instance.neighbourhoods.push_back({v});
        }
        const auto oracle = testing::enumeratePaths(instance, testing::kHasCapacity<Config>,
                                                    Config::kSimplePaths);
        const auto expected = cheapestImproving(oracle);
        ASSERT_TRUE(expected.has_value());
        for (const bool bidirectional : {true, false}) {
            EngineFixture<Config> fixture(instance, [&](Settings& settings) {
                settings.Spp_UseBidirectional = bidirectional;
            });
            fixture.price();
            expectPoolSound(fixture, instance, false);
            EXPECT_EQ(cheapestPooled(fixture), expected);
            std::size_t largest = 0;
            for (std::uint32_t v = 0; v < n; ++v) {
                largest = std::max(largest, fixture.engine().forwardStore(v).size());
            }
            if (!bidirectional) {
                EXPECT_GT(largest, 8U);
            }
        }
    }
}

// An extension budget of one task: no task stores a label, yet the forward tasks at the target
// still close paths, and whatever reaches the pool is sound.
TYPED_TEST(ScheduledEngineTyped, ExhaustedIterationBudgetStoresNoLabels) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        const PricingInstance instance = testing::randomPricingInstance(seed, false);
        EngineFixture<Config> fixture(instance, [](Settings& settings) {
            settings.Pricer_MaxIterations = 1;
            settings.Spp_UseBidirectional = false;
        });
        fixture.price();
        EXPECT_EQ(fixture.engine().labelsCreated(), 0U);
        // With a feasible walk from the source to the target there are tasks to run, and the
        // search was cut short: an empty pool proves nothing.
        if (!testing::enumeratePaths(instance, true, false).empty()) {
            EXPECT_FALSE(fixture.engine().searchComplete());
        }
        expectPoolSound(fixture, instance, false);
    }
}

// Windows far from zero: slots with negative values and slots near the top of the int range
// name distinct tasks, and every window and slot sum is taken without overflow. The shifted
// subproblem has the same optimum as the original.
TYPED_TEST(ScheduledEngineTyped, ShiftedWindowsGiveTheSameOptimum) {
    using Config = TypeParam;
    for (const std::int64_t shift :
         {std::int64_t{-1000}, std::int64_t{-2000000000}, std::int64_t{2147483000}}) {
        for (std::uint64_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(::testing::Message() << "shift " << shift << " seed " << seed);
            const PricingInstance instance = testing::randomPricingInstance(seed, false);
            PricingInstance shifted = instance;
            for (auto& window : shifted.windows) {
                window[0] = static_cast<std::int32_t>(window[0] + shift);
                window[1] = static_cast<std::int32_t>(window[1] + shift);
            }
            EngineFixture<Config> original(instance);
            original.price();
            EngineFixture<Config> moved(shifted);
            moved.price();
            EXPECT_EQ(cheapestPooled(moved), cheapestPooled(original));
            EXPECT_EQ(moved.engine().getPaths().size(), original.engine().getPaths().size());
        }
    }
}

// Windows open over the whole int range at vertices that a cycle passes (the target included)
// would take 4294967296 dense slots of 73 bytes (two empty buckets of 16 bytes, six 4-byte
// dependency counts, three 4-byte places in the recorded task order, the 4-byte vertex, a flag),
// 313.5 GB. The engine switches to sparse slots instead: it prices the subproblem with a handful
// of labels, and the cheapest pooled path is the cheapest feasible walk (enumerated over windows
// [0, 20], which no improving walk of this subproblem outlasts: the cycle 1-2-1 costs nothing).
TYPED_TEST(ScheduledEngineTyped, TooManyDenseSlotsArePricedOverSparseSlots) {
    using Config = TypeParam;
    static_assert(ScheduledEngine<Config>::kBytesPerSlot == 73);
    PricingInstance instance;
    instance.source = 0;
    instance.target = 3;
    instance.windows = {{0, 0}, {0, INT_MAX}, {0, INT_MAX}, {0, INT_MAX}};
    instance.demands = {0, 1, 1, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 1, -1000, 1.0}, {1, 2, 1, 0, 0.0}, {2, 1, 1, 0, 0.0},
                      {2, 3, 1, -1000, 1.0}};
    instance.neighbourhoods = {{0}, {1}, {2}, {3}};
    PricingInstance narrow = instance;
    for (std::uint32_t v = 1; v < 4; ++v) {
        narrow.windows[v] = {0, 20};
    }
    const auto expected = cheapestImproving(
        testing::enumeratePaths(narrow, testing::kHasCapacity<Config>, Config::kSimplePaths));
    ASSERT_TRUE(expected.has_value());
    for (const bool bidirectional : {true, false}) {
        EngineFixture<Config> fixture(
            instance, [&](Settings& settings) { settings.Spp_UseBidirectional = bidirectional; });
        fixture.price();
        EXPECT_TRUE(fixture.engine().sparseSlots());
        EXPECT_EQ(cheapestPooled(fixture), expected);
        EXPECT_LT(fixture.engine().labelsKept(), 100U);
        // A second solve over the same stores gives the same answer.
        fixture.price();
        EXPECT_EQ(cheapestPooled(fixture), expected);
    }
}

// Sparse slots must price as the dense layout does where both fit: forced on small random
// subproblems (and on one whose edges between strongly connected components consume nothing, so
// that only the components' order keeps a slot from running before the labels it reads), the
// pool without the admission threshold holds the same paths as the dense layout's forward-only
// pool, the pool's cheapest paths with the threshold cost the same, and the cheapest is the
// cheapest feasible walk by enumeration; with 1, 3 and 8 threads.
TYPED_TEST(ScheduledEngineTyped, SparseSlotsPoolAsTheDenseLayout) {
    using Config = TypeParam;
    using Pool = std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>;
    const auto pool = [](const PricingInstance& instance, bool sparse, bool threshold,
                         unsigned threads, std::uint32_t keep) {
        EngineFixture<Config> fixture(instance, [&](Settings& settings) {
            settings.NumThreads = threads;
            settings.Spp_UseBidirectional = false;
            settings.Pricer_MaxNumCols = keep;
        });
        fixture.engine().forceSparseSlots(sparse);
        fixture.engine().useAdmissionThreshold(threshold);
        fixture.price();
        EXPECT_EQ(fixture.engine().sparseSlots(), sparse);
        Pool paths = bestOfPool(fixture.engine().getPaths(), keep);
        if (!threshold) {
            std::sort(paths.begin(), paths.end());
        }
        return paths;
    };
    const auto costs = [](const Pool& paths) {
        std::vector<std::int64_t> values;
        for (const auto& path : paths) {
            values.push_back(path.first);
        }
        return values;
    };
    std::vector<PricingInstance> instances;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        instances.push_back(testing::randomPricingInstance(seed, Config::kSimplePaths && seed % 2 == 0));
    }
    // Source 0, target 4; the cycle 2-3-2 consumes one unit an edge, the edges from it into 1
    // consume nothing, and 1 (a component of its own, one slot) leads to the target.
    PricingInstance layered;
    layered.source = 0;
    layered.target = 4;
    layered.windows = {{0, 0}, {0, 30}, {0, 30}, {0, 30}, {0, 30}};
    layered.demands = {0, 1, 2, 3, 0};
    layered.capacity = 9;
    layered.edges = {{0, 2, 1, -1000, 1.0}, {0, 3, 2, 0, 1.0},    {2, 3, 1, -2000, 1.0},
                     {3, 2, 1, 1000, 1.0},  {2, 1, 0, -1000, 1.0}, {3, 1, 0, 2000, 1.0},
                     {1, 4, 1, -1000, 1.0}, {2, 4, 3, 500, 1.0}};
    layered.neighbourhoods = {{0}, {1, 2}, {2, 3}, {3, 2}, {4}};
    instances.push_back(layered);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        SCOPED_TRACE(i);
        const PricingInstance& instance = instances[i];
        const bool cuts = !instance.cuts.empty();
        const auto expected = cheapestImproving(testing::enumeratePaths(
            instance, testing::kHasCapacity<Config>, Config::kSimplePaths));
        const Pool dense = pool(instance, false, false, 1, 1000000);
        const Pool denseBest = pool(instance, false, true, 1, 3);
        for (const unsigned threads : {1U, 3U, 8U}) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads);
            const Pool sparse = pool(instance, true, false, threads, 1000000);
            EXPECT_EQ(sparse, dense);
            EXPECT_EQ(costs(pool(instance, true, true, threads, 3)), costs(denseBest));
            if (expected) {
                ASSERT_FALSE(sparse.empty());
                EXPECT_EQ(sparse.front().first, *expected);
            }
            EngineFixture<Config> fixture(instance, [&](Settings& settings) {
                settings.NumThreads = threads;
            });
            fixture.engine().forceSparseSlots(true);
            fixture.price();
            expectPoolSound(fixture, instance, cuts);
        }
    }
}

// A first resource that counts edges (the same consumption on every edge, as a hop count under
// one limit) gives a vertex on a cycle a slot per number of edges a walk may have taken to it:
// the engine labels over sparse slots, in both direction settings, and the cheapest pooled path
// is the cheapest feasible walk by enumeration. Without a cycle every vertex has one slot, and a
// single edge of another consumption keeps the dense layout; the optimum is the same.
TYPED_TEST(ScheduledEngineTyped, CountingFirstResourceIsPricedOverSparseSlots) {
    using Config = TypeParam;
    bool sparseSeen = false;
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        PricingInstance counted =
            testing::randomPricingInstance(seed, Config::kSimplePaths && seed % 2 == 0);
        for (auto& edge : counted.edges) {
            edge.consumption = 3;
        }
        for (std::uint32_t v = 0; v < counted.windows.size(); ++v) {
            counted.windows[v] = {0, v == counted.source ? 0 : 18};
        }
        // Whether a walk from the source to the target may pass a cycle: one among the inner
        // vertices (no walk enters the source or leaves the target), by closure.
        const std::size_t n = counted.windows.size();
        std::vector<std::vector<bool>> reaches(n, std::vector<bool>(n, false));
        for (const auto& edge : counted.edges) {
            if (edge.head != counted.source && edge.tail != counted.target) {
                reaches[edge.tail][edge.head] = true;
            }
        }
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    reaches[i][j] = reaches[i][j] || (reaches[i][k] && reaches[k][j]);
                }
            }
        }
        bool cyclic = false;
        for (std::size_t v = 0; v < n; ++v) {
            cyclic = cyclic || (reaches[v][v] && reaches[counted.source][v] &&
                                reaches[v][counted.target]);
        }
        sparseSeen = sparseSeen || cyclic;
        PricingInstance mixed = counted;
        if (!mixed.edges.empty()) {
            mixed.edges.front().consumption = 4;
        }
        for (const auto& [instance, sparse] :
             {std::pair{&counted, cyclic}, std::pair{&mixed, false}}) {
            const auto expected = cheapestImproving(testing::enumeratePaths(
                *instance, testing::kHasCapacity<Config>, Config::kSimplePaths));
            for (const bool bidirectional : {true, false}) {
                EngineFixture<Config> fixture(*instance, [&](Settings& settings) {
                    settings.Spp_UseBidirectional = bidirectional;
                });
                fixture.price();
                EXPECT_EQ(fixture.engine().sparseSlots(), sparse);
                EXPECT_EQ(cheapestPooled(fixture), expected);
                expectPoolSound(fixture, *instance, !instance->cuts.empty());
            }
        }
    }
    EXPECT_TRUE(sparseSeen);
}

// More than 2^20 first-resource slots (a fine first resource, as capacity first or times in
// seconds give) is an ordinary model: four customers on a complete digraph of unit consumption
// (step 1) with windows [0, 280000] give 1120004 slots. Walks are bounded by the capacity (or,
// with ng memory holding every vertex, elementary), so enumeration is the oracle; VE prices
// unbounded walks over such windows and is left out. No such walk takes more than 9 + 3 + 9 time
// units, so every window is slack: the oracle (whose window test is quadratic in the window's
// length) runs on the same subproblem with windows [0, 1000], which has the same walks.
TYPED_TEST(ScheduledEngineTyped, MoreThanTwoToTheTwentySlotsArePricedExactly) {
    using Config = TypeParam;
    if constexpr (std::is_same_v<Config, VE>) {
        GTEST_SKIP() << "walks over 280000 unit steps cannot be enumerated";
    } else {
        for (std::uint64_t seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937_64 rng(seed);
            const auto draw = [&](std::int64_t low, std::int64_t high) {
                return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
            };
            PricingInstance instance;
            instance.source = 0;
            instance.target = 5;
            instance.windows = {{0, 0}, {0, 1000}, {0, 1000}, {0, 1000}, {0, 1000}, {0, 1000}};
            instance.demands = {0, 2, 3, 2, 3, 0};
            instance.capacity = 7;
            for (std::uint32_t a = 1; a <= 4; ++a) {
                instance.edges.push_back({0, a, static_cast<std::int32_t>(draw(1, 9)),
                                          -1000 * draw(0, 6), 1.0});
                instance.edges.push_back({a, 5, static_cast<std::int32_t>(draw(1, 9)),
                                          -1000 * draw(0, 6), 1.0});
                for (std::uint32_t b = 1; b <= 4; ++b) {
                    if (a != b) {
                        instance.edges.push_back({a, b, 1, -1000 * draw(-2, 5), 1.0});
                    }
                }
            }
            for (std::uint32_t v = 0; v < 6; ++v) {
                std::vector<std::uint32_t> list{v};
                for (std::uint32_t w = 1; w <= 4; ++w) {
                    if (w != v) {
                        list.push_back(w);
                    }
                }
                instance.neighbourhoods.push_back(std::move(list));
            }
            const auto expected = cheapestImproving(testing::enumeratePaths(
                instance, testing::kHasCapacity<Config>, Config::kSimplePaths));
            ASSERT_TRUE(expected.has_value());
            PricingInstance wide = instance;
            for (std::uint32_t v = 1; v < 6; ++v) {
                wide.windows[v] = {0, 280000};
            }
            // Completion bounds only prune, and their cost grows with the window's length.
            EngineFixture<Config> fixture(
                wide, [](Settings& settings) { settings.Spp_CompletionBounds = 0; });
            fixture.price();
            expectPoolSound(fixture, instance, false);
            EXPECT_EQ(cheapestPooled(fixture), expected);
        }
    }
}

// Without backward labeling and with an empty source window there is no start task at all;
// with NumThreads 0 the engine still runs one task at a time. Neither waits for ever.
TYPED_TEST(ScheduledEngineTyped, SolvesWithoutStartTasksOrThreadsEnd) {
    using Config = TypeParam;
    PricingInstance instance = testing::randomPricingInstance(7, false);
    PricingInstance noStart = instance;
    noStart.windows[noStart.source] = {5, 4};
    EngineFixture<Config> idle(noStart, [](Settings& s) { s.Spp_UseBidirectional = false; });
    idle.price();
    EXPECT_TRUE(idle.engine().getPaths().empty());

    EngineFixture<Config> one(instance);
    one.price();
    EngineFixture<Config> zero(instance, [](Settings& s) { s.NumThreads = 0; });
    zero.price();
    EXPECT_EQ(cheapestPooled(zero), cheapestPooled(one));
}

// Task graph

struct DependentSlotCase {
    const char* name;
    Direction direction;
    std::array<std::int32_t, 2> vertexWindow;
    std::int32_t vertexStep;
    std::int32_t slot;
    std::int32_t consumption;
    std::array<std::int32_t, 2> neighbourWindow;
    std::int32_t neighbourStep;
    std::optional<int> expected;
};

class ScheduledEngineDependentSlot : public ::testing::TestWithParam<DependentSlotCase> {};

TEST_P(ScheduledEngineDependentSlot, NamesTheFirstFedSlotOnce) {
    const DependentSlotCase& c = GetParam();
    using Engine = ScheduledEngine<VE>;
    Logger logger(6, 6, "");
    Settings settings;
    IModel model;
    std::vector<graph::GraphVE::edge_info_type> edges(1);
    edges[0].source_id = 0;
    edges[0].target_id = 1;
    edges[0].value.resources[0] = c.consumption;
    std::vector<graph::GraphVE::vertex_info_type> vertices(2);
    vertices[0].id = 0;
    vertices[0].value = c.vertexWindow;
    vertices[1].id = 1;
    vertices[1].value = c.neighbourWindow;
    graph::GraphVE graph(edges, vertices, 0, false, true);
    model::GraphSourceTargets sourceTargets{{1}, 0};
    GraphSupport<graph::GraphVE> support(logger, settings, model, graph, sourceTargets,
                                         model::PathSense::NoneType, false);
    support.stepSizes_ = {c.vertexStep, c.neighbourStep};
    EXPECT_EQ(Engine::dependentSlot(support, graph, c.direction, c.slot, 0, 1, edges[0].value),
              c.expected);
}

constexpr Direction kF = Direction::Forward;
constexpr Direction kB = Direction::Backward;
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduledEngineDependentSlot,
    ::testing::Values(
        // 5 + 3 = 8 opens slot 8 of w; the next slot's 13 lies in slot 12.
        DependentSlotCase{"ForwardFirstFed", kF, {0, 20}, 5, 5, 3, {0, 30}, 4, 8},
        // 7 and the next slot's 9 both fall in slot 0 of w: the next slot reports it.
        DependentSlotCase{"ForwardNextSlotReports", kF, {0, 20}, 2, 4, 3, {0, 30}, 10,
                          std::nullopt},
        DependentSlotCase{"ForwardHighestSlot", kF, {0, 20}, 5, 20, 3, {0, 30}, 4, 20},
        // The next slot's 23 lies above 18: this slot reports 16.
        DependentSlotCase{"ForwardNextReachesNothing", kF, {0, 20}, 5, 15, 3, {0, 18}, 4, 16},
        DependentSlotCase{"ForwardAboveWindow", kF, {0, 20}, 5, 15, 3, {0, 17}, 4, std::nullopt},
        DependentSlotCase{"ForwardBelowWindowSlot0", kF, {0, 20}, 5, 0, 3, {10, 30}, 4,
                          std::nullopt},
        DependentSlotCase{"ForwardBelowWindowSlot5", kF, {0, 20}, 5, 5, 3, {10, 30}, 4,
                          std::nullopt},
        DependentSlotCase{"ForwardBelowWindowSlot10", kF, {0, 20}, 5, 10, 3, {10, 30}, 4, 10},
        // Values 10 to 14: 11 falls in slot 8; the slot below gives 6, slot 4.
        DependentSlotCase{"Backward", kB, {0, 20}, 5, 10, 3, {0, 30}, 4, 8},
        DependentSlotCase{"BackwardWideNeighbourSlots", kB, {0, 20}, 5, 10, 3, {0, 30}, 10, 10},
        DependentSlotCase{"BackwardLowerSlotReports", kB, {0, 20}, 2, 10, 3, {0, 30}, 10,
                          std::nullopt},
        DependentSlotCase{"BackwardLowestSlot", kB, {0, 20}, 5, 0, 3, {0, 30}, 4, 0},
        DependentSlotCase{"BackwardBelowNeighbourWindow", kB, {0, 20}, 5, 0, 3, {2, 30}, 4,
                          std::nullopt},
        // A neighbour with an empty window runs no task.
        DependentSlotCase{"EmptyNeighbourWindow", kF, {0, 20}, 5, 5, 3, {9, 8}, 4, std::nullopt},
        // Windows over the whole 32-bit range and wide steps: the fed value lies 3221226472
        // above w's lower end, slot 3 of 1000000007; the next slot (2^31) is past u's window.
        DependentSlotCase{"ForwardFullRangeWideSteps", kF, {kInt32Min, kInt32Max}, 1 << 30,
                          1 << 30, 1000, {kInt32Min, kInt32Max}, 1000000007, 852516373},
        // Backward from the top slot of u: its latest value 2^31 - 1 less 1000 lies 4294966295
        // above w's lower end (slot 4); the slot below leaves no higher than slot 3.
        DependentSlotCase{"BackwardFullRangeWideSteps", kB, {kInt32Min, kInt32Max}, 1 << 30,
                          1 << 30, 1000, {kInt32Min, kInt32Max}, 1000000007, 1852516380}),
    [](const ::testing::TestParamInfo<DependentSlotCase>& info) { return info.param.name; });

// The count of a task is the number of finished tasks that name it as fed: per slot of every
// vertex, its forward task names over each out-edge the neighbour's forward and splice tasks of
// the slot it feeds (dependentSlot), then its own next slot's forward and splice tasks; its
// backward task names over each in-edge the neighbour's backward task of the fed slot, then its
// own previous slot's backward task and its splice task (no forward task leaves the target, no
// backward one the source, and the source has no splice). The engine counts per edge rather
// than per edge and slot; the counts must equal this enumeration over every slot, on random
// graphs with cycles, edges into the source and out of the target, consumptions from 0 and step
// sizes from 1 to 6 (neighbours with wider, equal and narrower slots, so that an edge feeds a
// run of the neighbour's slots or slots with gaps between them).
TYPED_TEST(ScheduledEngineTyped, TaskGraphCountsEveryFeederOfEveryTask) {
    using Config = TypeParam;
    using Engine = ScheduledEngine<Config>;
    using T = typename Engine::TaskType;
    std::uint64_t gaps = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const auto draw = [&](std::int64_t low, std::int64_t high) {
            return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
        };
        PricingInstance instance = testing::randomPricingInstance(seed, false);
        // Steps set by hand below; the support's own steps refuse a cycle consuming nothing.
        const bool ownSteps = seed % 4 != 0;
        if (seed % 3 == 0) {
            for (auto& edge : instance.edges) {
                edge.consumption = static_cast<std::int32_t>(draw(ownSteps ? 0 : 1, 14));
            }
        }
        const auto n = static_cast<std::uint32_t>(instance.windows.size());
        EngineFixture<Config> fixture(instance,
                                      [](Settings& s) { s.Spp_CompletionBounds = 0; });
        auto& support = fixture.support();
        if (ownSteps) {
            support.stepSizes_.assign(n, 1);
            for (auto& step : support.stepSizes_) {
                step = static_cast<std::int32_t>(draw(1, 6));
            }
            support.stepSizesPrepared = true;
        }
        support.setTargetDuals({instance.targetDual});
        fixture.engine().clearGraphSupport();
        fixture.engine().clearFilter();
        fixture.engine().prepareTasks();

        // The slots lie over the walk windows: dependentSlot reads them from the graph.
        auto& graph = fixture.graph();
        const auto windows = graph::walkWindows(graph, instance.source, instance.target);
        for (std::uint32_t v = 0; v < n; ++v) {
            graph.forward_graph[v].value[0] = windows[v].lower;
            graph.forward_graph[v].value[1] = windows[v].upper;
        }
        std::map<std::tuple<std::uint32_t, std::int64_t, T>, std::uint32_t> expected;
        const auto slotCount = [&](std::uint32_t v) -> std::int64_t {
            return windows[v].empty()
                       ? 0
                       : (std::int64_t{windows[v].upper} - windows[v].lower) /
                                 support.stepSizes_[v] +
                             1;
        };
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t step = support.stepSizes_[i];
            for (std::int64_t k = 0; k < slotCount(i); ++k) {
                const int a = static_cast<int>(windows[i].lower + k * step);
                if (i != instance.target) {
                    for (const auto& edge : graph.forward_graph[i].edges) {
                        const std::uint32_t h = edge.target_id;
                        const auto m = Engine::dependentSlot(support, graph, Direction::Forward,
                                                             a, i, h, edge.value);
                        if (m) {
                            ++expected[{h, *m, T::Forward}];
                            if (h != instance.source) {
                                ++expected[{h, *m, T::Splice}];
                            }
                            gaps += support.stepSizes_[i] > support.stepSizes_[h] ? 1 : 0;
                        }
                    }
                }
                if (i == instance.source) {
                    continue;
                }
                if (k + 1 < slotCount(i)) {
                    ++expected[{i, a + step, T::Forward}];
                    ++expected[{i, a + step, T::Splice}];
                }
                for (const auto& edge : graph.in_going(i)) {
                    const std::uint32_t u = edge.target_id;
                    if (u == instance.source) {
                        continue;
                    }
                    const auto m = Engine::dependentSlot(support, graph, Direction::Backward, a,
                                                         i, u, edge.value);
                    if (m) {
                        ++expected[{u, *m, T::Backward}];
                    }
                }
                if (k >= 1 && i != instance.target) {
                    ++expected[{i, a - step, T::Backward}];
                }
                ++expected[{i, a, T::Splice}];
            }
        }
        for (std::uint32_t v = 0; v < n; ++v) {
            for (std::int64_t k = 0; k < slotCount(v); ++k) {
                const std::int64_t slot = windows[v].lower + k * support.stepSizes_[v];
                for (const T type : {T::Forward, T::Backward, T::Splice}) {
                    const auto found = expected.find({v, slot, type});
                    EXPECT_EQ(fixture.engine().dependencyCount(
                                  {v, static_cast<std::int32_t>(slot), type}),
                              found == expected.end() ? 0U : found->second)
                        << "vertex " << v << " slot " << slot << " type "
                        << static_cast<int>(type);
                }
            }
        }
    }
    // Some edges joined a vertex of wider slots to one of narrower slots.
    EXPECT_GT(gaps, 0U);
}

// Path s -> v -> t, windows [0, 9], consumption 1: walks take s in [0, 7], v in [1, 8] and t in
// [2, 9], one slot per vertex (no cycle: the step exceeds the window), named by its lowest
// value, which is the vertex id. Counts: (v, F) 1 from s; (v, B) 1 from t; (v, S) 2 from s and
// v's own backward task; (t, F) 1 and (t, S) 2 likewise.
// Processing (s, F) queues (v, F), which starts at once: fewer than kTasksInFlight tasks run.
// Processing (t, B) drops (v, B), whose slot already runs forward. Processing (v, F) drops (t, F)
// (a start slot) and queues (t, S), which runs at
// once. Processing (t, S) releases nothing: four finished tasks, the join at t, and (v, S) keeps
// a count of 1.
// The order in which tasks start follows from the task graph alone, so a solve over an unchanged
// task graph replays the order recorded by the last solve that ran the scheduler. Over a run of
// solves with new reduced costs at every solve, a heuristic filter (fewer edges: new task graph)
// and the direction setting switched off and on again, the replaying engine pools exactly what
// an engine that runs the scheduler at every solve pools (costs and edge lists, in arrival
// order), and it replays where the task graph is the one recorded. (Whether the filter keeps
// the same edges depends on the reduced costs: a filtered solve may or may not replay.)
TYPED_TEST(ScheduledEngineTyped, ReplayedTaskOrderPoolsAsTheScheduler) {
    using Config = TypeParam;
    struct Step {
        bool filtered;
        bool bidirectional;
        std::optional<bool> replays;
    };
    const std::vector<Step> steps{{false, true, false},        {false, true, true},
                                  {false, true, true},         {true, true, std::nullopt},
                                  {true, true, std::nullopt},  {false, false, false},
                                  {false, false, true},        {false, true, false},
                                  {false, true, true}};
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance instance = testing::randomPricingInstance(seed, cuts);
        const auto configure = [](Settings& settings) { settings.Spp_CompletionBounds = 0; };
        EngineFixture<Config> replaying(instance, configure);
        EngineFixture<Config> scheduled(instance, configure);
        scheduled.engine().useRecordedSchedule(false);
        std::mt19937_64 rng(seed);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE(k);
            // New duals: every edge's reduced cost moves by up to +-3000 scaled units.
            std::vector<std::int64_t> shifts;
            for (std::size_t e = 0; e < instance.edges.size(); ++e) {
                shifts.push_back(static_cast<std::int64_t>(rng() % 6001) - 3000);
            }
            std::vector<std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>> pools;
            for (auto* fixture : {&replaying, &scheduled}) {
                for (std::uint32_t v = 0; v < fixture->graph().num_vertices(); ++v) {
                    for (auto& edge : fixture->graph().forward_graph[v].edges) {
                        edge.value.reducedCost =
                            instance.edges[edge.value.id].reducedCost + shifts[edge.value.id];
                    }
                    for (auto& edge : fixture->graph().in_going(v)) {
                        edge.value.reducedCost =
                            instance.edges[edge.value.id].reducedCost + shifts[edge.value.id];
                    }
                }
                fixture->settings().Spp_UseBidirectional = steps[k].bidirectional;
                auto& engine = fixture->engine();
                fixture->support().setTargetDuals({instance.targetDual});
                engine.clearGraphSupport();
                engine.clearFilter();
                engine.setupData();
                if (steps[k].filtered) {
                    engine.setFilter(1);
                }
                engine.solve();
                auto& pool = pools.emplace_back();
                for (const Path<>& path : engine.getPaths()) {
                    pool.emplace_back(path.cost, path.edges);
                }
            }
            EXPECT_EQ(pools[0], pools[1]);
            if (steps[k].replays) {
                EXPECT_EQ(replaying.engine().scheduleReplayed(), *steps[k].replays);
            }
            EXPECT_FALSE(scheduled.engine().scheduleReplayed());
        }
    }
}

TEST(ScheduledEngineScheduler, ThreeVertexPathTrace) {
    using Engine = ScheduledEngine<VE>;
    using T = Engine::TaskType;
    using E = Engine::TaskEvent;
    PricingInstance instance;
    instance.source = 0;
    instance.target = 2;
    instance.windows = {{0, 9}, {0, 9}, {0, 9}};
    instance.demands = {0, 0, 0};
    instance.capacity = 1;
    instance.edges = {{0, 1, 1, -3000, 1.0}, {1, 2, 1, -4000, 1.0}};
    instance.neighbourhoods = {{0}, {1}, {2}};
    EngineFixture<VE> fixture(instance);
    fixture.support().setTargetDuals({0.0});
    fixture.engine().clearGraphSupport();
    fixture.engine().prepareTasks();
    const auto count = [&](std::uint32_t v, T type) {
        return fixture.engine().dependencyCount({v, static_cast<int>(v), type});
    };
    EXPECT_EQ(count(1, T::Forward), 1U);
    EXPECT_EQ(count(1, T::Backward), 1U);
    EXPECT_EQ(count(1, T::Splice), 2U);
    EXPECT_EQ(count(2, T::Forward), 1U);
    EXPECT_EQ(count(2, T::Splice), 2U);
    EXPECT_EQ(count(0, T::Splice), 0U);

    std::vector<Engine::TraceEntry> trace;
    fixture.engine().setTrace(&trace);
    fixture.engine().solve();
    const std::vector<Engine::TraceEntry> expected{
        {E::Processed, {0, 0, T::Forward}}, {E::Queued, {1, 1, T::Forward}},
        {E::Started, {1, 1, T::Forward}},   {E::Processed, {2, 2, T::Backward}},
        {E::Dropped, {1, 1, T::Backward}},  {E::Processed, {1, 1, T::Forward}},
        {E::Dropped, {2, 2, T::Forward}},   {E::Queued, {2, 2, T::Splice}},
        {E::Started, {2, 2, T::Splice}},    {E::Processed, {2, 2, T::Splice}}};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(count(1, T::Splice), 1U);
    ASSERT_EQ(fixture.engine().getPaths().size(), 1U);
    EXPECT_EQ(fixture.engine().getPaths()[0].edges, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(fixture.engine().getPaths()[0].cost, -7000);
}

// Dominance limit: the slot count or more changes nothing; 0 narrows every store; before the
// stores exist nothing changes.
TEST(ScheduledEngineSettings, DominanceLimitReportsWhetherItNarrows) {
    const PricingInstance instance = testing::randomPricingInstance(4, false);
    EngineFixture<VE_S> fixture(instance);
    EXPECT_FALSE(fixture.engine().setDomLimit(0));
    fixture.engine().initialize();
    EXPECT_FALSE(fixture.engine().setDomLimit(8));
    EXPECT_FALSE(fixture.engine().setDomLimit(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_TRUE(fixture.engine().setDomLimit(0));
    EXPECT_EQ(fixture.engine().forwardStore(0).comparedSlots(), 0U);
}

}  // namespace
}  // namespace tarvek
