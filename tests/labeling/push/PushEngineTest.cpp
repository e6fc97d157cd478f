#include "labeling/push/PushEngine.hpp"

#include "labeling/scheduled/ScheduledEngine.hpp"
#include "support/Configurations.hpp"
#include "support/ExpectThrow.hpp"
#include "support/MemoryOracles.hpp"
#include "support/PoolChecks.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using testing::expectPoolSound;
using testing::cheapestPooled;

using testing::PricingInstance;
template <class Config>
using PushFixture = testing::EngineFixture<Config, PushEngine<Config>>;

constexpr Direction kForward = Direction::Forward;
constexpr Direction kBackward = Direction::Backward;

template <class Config>
class PushEngineTyped : public ::testing::Test {};
TYPED_TEST_SUITE(PushEngineTyped, AllConfigurations, ConfigurationName);

// ---------------------------------------------------------------------------------------------
// One direction against brute force.

// The least cost of a feasible walk from the direction's start vertex to every vertex, by
// enumeration: forward walks from the source, backward walks into the target (grown from the
// target against the edges), never through the source or, backward, the target again; each walk
// feasible by the resources' meaning, with simple paths ng-feasible in its own direction of
// travel; costs are edge reduced costs plus, with cuts, the rank-1 charges of the walk in its
// direction of travel (the start vertex not entered).
std::map<std::uint32_t, std::int64_t> cheapestPartialWalks(const PricingInstance& instance,
                                                           Direction direction, bool capacity,
                                                           bool simplePaths, bool cuts) {
    const bool forward = direction == kForward;
    const std::size_t n = instance.windows.size();
    std::vector<std::vector<std::uint32_t>> adjacent(n);
    for (std::uint32_t id = 0; id < instance.edges.size(); ++id) {
        const auto& edge = instance.edges[id];
        adjacent[forward ? edge.tail : edge.head].push_back(id);
    }
    const std::uint32_t start = forward ? instance.source : instance.target;
    std::map<std::uint32_t, std::int64_t> best;
    const auto emptyWindow = [&](std::uint32_t v) {
        return instance.windows[v][1] < instance.windows[v][0];
    };
    if (emptyWindow(start)) {
        return best;
    }
    // `order`: vertices in the direction of travel; the walk is order read forward or reversed.
    std::vector<std::uint32_t> order{start};
    std::vector<std::uint32_t> edges;
    const auto feasible = [&] {
        std::vector<std::uint32_t> walk = order;
        std::vector<std::uint32_t> walkEdges = edges;
        if (!forward) {
            std::reverse(walk.begin(), walk.end());
            std::reverse(walkEdges.begin(), walkEdges.end());
        }
        if (!testing::walkFeasible(instance, walk, walkEdges, capacity, false)) {
            return false;
        }
        if (simplePaths) {
            for (std::size_t k = 1; k < order.size(); ++k) {
                if (order[k] == order[k - 1]) {
                    return false;
                }
                const std::vector<std::uint32_t> prefix(
                    order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k));
                if (test::ngMemory(instance.neighbourhoods, prefix).count(order[k]) != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    // A label is kept only when its first resource still lets a walk go on to the other end:
    // forward at or before the latest departure towards the target, backward at or after the
    // earliest arrival from the source. `completes[v][t - low]` by a fixpoint over the time
    // states of the first resource alone.
    std::int32_t low = 0;
    std::int32_t high = 0;
    for (const auto& window : instance.windows) {
        low = std::min(low, window[0]);
        high = std::max(high, window[1]);
    }
    const auto span = static_cast<std::size_t>(high - low + 1);
    std::vector<std::vector<char>> completes(n, std::vector<char>(span, 0));
    const std::uint32_t end = forward ? instance.target : instance.source;
    for (std::int32_t t = instance.windows[end][0]; t <= instance.windows[end][1]; ++t)
        completes[end][static_cast<std::size_t>(t - low)] = 1;
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& edge : instance.edges) {
            const std::uint32_t from = forward ? edge.tail : edge.head;
            const std::uint32_t to = forward ? edge.head : edge.tail;
            const auto& window = instance.windows[to];
            for (std::int32_t t = instance.windows[from][0]; t <= instance.windows[from][1]; ++t) {
                auto& mark = completes[from][static_cast<std::size_t>(t - low)];
                const std::int64_t next = forward ? std::max(t + edge.consumption, window[0])
                                                  : std::min(t - edge.consumption, window[1]);
                if (mark || next < window[0] || next > window[1] ||
                    !completes[to][static_cast<std::size_t>(next - low)])
                    continue;
                mark = 1;
                changed = true;
            }
        }
    }
    // The first resource at the walk's last vertex: forward from the source's lower end, backward
    // from the target's upper end.
    const auto lastTime = [&] {
        std::int64_t t = forward ? instance.windows[start][0] : instance.windows[start][1];
        for (std::size_t k = 0; k < edges.size(); ++k) {
            const auto& window = instance.windows[order[k + 1]];
            const std::int64_t q = instance.edges[edges[k]].consumption;
            t = forward ? std::max<std::int64_t>(t + q, window[0])
                        : std::min<std::int64_t>(t - q, window[1]);
        }
        return t;
    };
    std::int64_t cost = 0;
    if (completes[start][static_cast<std::size_t>(lastTime() - low)]) best[start] = 0;
    std::function<void()> grow = [&] {
        for (const std::uint32_t id : adjacent[order.back()]) {
            const auto& edge = instance.edges[id];
            const std::uint32_t next = forward ? edge.head : edge.tail;
            if (next == instance.source || (!forward && next == instance.target) ||
                emptyWindow(next)) {
                continue;
            }
            order.push_back(next);
            edges.push_back(id);
            cost += edge.reducedCost;
            if (feasible() && completes[next][static_cast<std::size_t>(lastTime() - low)]) {
                const std::int64_t total =
                    cost + (cuts ? test::rank1Charge(testing::oracleCuts(instance), order) : 0);
                const auto [entry, inserted] = best.emplace(next, total);
                if (!inserted) {
                    entry->second = std::min(entry->second, total);
                }
                if (!(forward && next == instance.target)) {
                    grow();
                }
            }
            cost -= edge.reducedCost;
            order.pop_back();
            edges.pop_back();
        }
    };
    grow();
    return best;
}

// Each direction alone, with nothing to prune against (no target dual: the bound is the largest
// cost) and no completion bounds: the cheapest processed label of every vertex is the cheapest
// feasible walk there that can still go on to the other end under the first resource, a vertex
// no such walk reaches holds no label, and every processed label's path, rebuilt from the parent
// words, replays to its cost.
TYPED_TEST(PushEngineTyped, ProcessedStoresHoldTheCheapestPartialWalks) {
    using Config = TypeParam;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        const PricingInstance full = testing::randomPricingInstance(seed, cuts);
        for (const Direction direction : {kForward, kBackward}) {
            SCOPED_TRACE(direction == kForward ? "forward" : "backward");
            const PricingInstance& instance = full;
            const auto expected =
                cheapestPartialWalks(instance, direction, testing::kHasCapacity<Config>,
                                     Config::kSimplePaths, cuts);
            PushFixture<Config> fixture(instance, [](Settings& settings) {
                settings.Spp_UseBidirectional = false;
                settings.Spp_CompletionBounds = 0;
            });
            auto& engine = fixture.engine();
            engine.setupData();
            engine.prepareSolve();
            engine.solve(direction);
            for (std::uint32_t v = 0; v < instance.windows.size(); ++v) {
                SCOPED_TRACE(v);
                const auto& store = engine.processedStore(direction, v);
                std::optional<std::int64_t> cheapest;
                for (const std::uint64_t slot : store) {
                    const auto& label = store.label(slot);
                    cheapest = cheapest ? std::min(*cheapest, label.cost) : label.cost;
                    const auto path = engine.pathOf(direction, v, slot);
                    if (direction == kForward) {
                        std::int64_t replay = engine.calculateReducedCost(path, 0, {});
                        EXPECT_EQ(replay, label.cost);
                    }
                }
                const auto found = expected.find(v);
                if (found == expected.end()) {
                    EXPECT_FALSE(cheapest.has_value());
                } else {
                    ASSERT_TRUE(cheapest.has_value());
                    EXPECT_EQ(*cheapest, found->second);
                }
                EXPECT_TRUE(engine.openStore(direction, v).empty());
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Rulings: incomplete searches (the brute-force sweeps, heuristic settings, failed set-up and
// failing directions are shared with the other exact engines: labeling/ExactEngineTest.cpp).

// Twelve customers on a complete digraph with windows [0, 600] and unit consumption: the
// labeling runs far past 10,000 pops. An iteration limit stops it at the first flush and the
// search is reported incomplete; the paths pooled so far still chain from the source to the
// target at their replayed cost. A solve that ends on its own is complete again.
TYPED_TEST(PushEngineTyped, IterationLimitReportsAnIncompleteSearch) {
    using Config = TypeParam;
    const PricingInstance instance = testing::longSearchInstance();
    for (const unsigned threads : {1U, 8U}) {
        SCOPED_TRACE(threads);
        PushFixture<Config> fixture(instance, [&](Settings& settings) {
            settings.Pricer_MaxIterations = 1;
            settings.NumThreads = threads;
            settings.Spp_UseBidirectional = false;
        });
        fixture.price();
        EXPECT_FALSE(fixture.engine().searchComplete());
        expectPoolSound(fixture, instance, false);
    }
    PricingInstance small = testing::randomPricingInstance(3, false);
    PushFixture<Config> fixture(small, [](Settings& settings) {
        settings.Pricer_MaxIterations = 1;
    });
    fixture.price();
    EXPECT_TRUE(fixture.engine().searchComplete());
}

// ---------------------------------------------------------------------------------------------
// Object and replay.

// The midpoint is the middle of the span from the source's window start to the target's window
// end, in 64 bits: [1000, 1000] to [0, 1100] gives 1050 (not the half-span 50, which would stop
// every forward label at the source); [-2^31, .] to [., 2^31 - 1] gives -1.
TEST(PushEngineObject, MidpointIsTheMiddleOfTheFirstResourceSpan) {
    struct Case {
        std::array<std::int32_t, 2> source;
        std::array<std::int32_t, 2> target;
        std::int64_t midpoint;
    };
    for (const Case& c : {Case{{1000, 1000}, {0, 1100}, 1050}, Case{{0, 0}, {0, 7}, 3},
                          Case{{INT32_MIN, 0}, {0, INT32_MAX}, -1}}) {
        PricingInstance instance;
        instance.source = 0;
        instance.target = 1;
        instance.windows = {c.source, c.target};
        instance.demands = {0, 0};
        instance.capacity = 1;
        instance.edges = {{0, 1, 1, -5000, 1.0}};
        instance.neighbourhoods = {{0}, {1}};
        PushFixture<VE> fixture(instance);
        fixture.engine().initialize();
        EXPECT_EQ(fixture.engine().midpoint(), c.midpoint);
    }
}

// Dominance limit: the slot count or more changes nothing; 0 narrows every store; before the
// stores exist nothing changes. A label limit set before initialisation reaches the processed
// stores only.
TEST(PushEngineObject, LimitsReachTheStores) {
    const PricingInstance instance = testing::randomPricingInstance(4, false);
    PushFixture<VE_S> fixture(instance);
    EXPECT_FALSE(fixture.engine().setDomLimit(0));
    fixture.engine().setLabelLimit(5);
    fixture.engine().initialize();
    EXPECT_FALSE(fixture.engine().setDomLimit(8));
    EXPECT_FALSE(fixture.engine().setDomLimit(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_TRUE(fixture.engine().setDomLimit(0));
    EXPECT_EQ(fixture.engine().processedStore(kForward, 0).comparedSlots(), 0U);
    EXPECT_EQ(fixture.engine().openStore(kBackward, 0).comparedSlots(), 0U);
    EXPECT_EQ(fixture.engine().processedStore(kBackward, 1).labelLimit(), 5U);
    EXPECT_EQ(fixture.engine().openStore(kForward, 1).labelLimit(),
              std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace tarvek
