// The properties every exact engine (scheduled, push, bucket) must have, on every
// configuration: the cheapest pooled path is the cheapest accepted walk of the enumeration on
// random and adversarial subproblems, in every thread count, direction setting and completion
// level; heuristic settings keep the pool sound and repeatable; a failed set-up leaves the engine
// unset; a failing direction reaches the caller; replayed costs and edge ids are checked. On the
// rule settings beyond window and capacity (set and bit rules, several resources at once) each
// engine pools the brute-force cheapest feasible walk in every direction, thread and soft
// dominance setting.

#include "support/Configurations.hpp"
#include "support/ExactEngineOptimality.hpp"
#include "support/ExpectThrow.hpp"
#include "support/PoolChecks.hpp"
#include "support/PricingEngineCases.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::cheapestAccepted;
using testing::cheapestPooled;
using testing::expectPoolSound;
using testing::pooledCosts;

using testing::EngineCaseName;
using testing::PricingInstance;

template <class Case>
class ExactEngine : public ::testing::Test {};
TYPED_TEST_SUITE(ExactEngine, testing::AllExactEngineCases, EngineCaseName);

template <class Case>
constexpr bool kIsPush =
    std::is_same_v<typename Case::Fixture::Engine, PushEngine<typename Case::Config>>;
template <class Case>
constexpr bool kIsBucket =
    std::is_same_v<typename Case::Fixture::Engine, BucketEngine<typename Case::Config>>;

// The Pricer_Algorithm value that selects the engine of `Case`.
template <class Case>
constexpr unsigned kAlgorithm =
    testing::kAlgorithmOf<typename Case::Fixture::Engine, typename Case::Config>;

// Random small subproblems, rank-1 cuts on every other seed of the _S configurations.
template <class Case>
void runBruteForce(std::uint64_t firstSeed, std::uint64_t lastSeed) {
    using Config = typename Case::Config;
    for (std::uint64_t seed = firstSeed; seed <= lastSeed; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths && seed % 2 == 0;
        testing::expectOptimal<typename Case::Fixture>(testing::randomPricingInstance(seed, cuts),
                                                       cuts);
    }
}

TYPED_TEST(ExactEngine, CheapestPooledPathIsTheCheapestFeasibleWalk) {
    runBruteForce<TypeParam>(1, 40);
}

// The wide sweep: each engine as far as its own suite swept it before.
TYPED_TEST(ExactEngine, SlowCheapestPooledPathIsTheCheapestFeasibleWalk) {
    runBruteForce<TypeParam>(41, kIsPush<TypeParam> ? 300 : kIsBucket<TypeParam> ? 200 : 400);
}

// Subproblems built to stress what random ones rarely show, each checked as above.
enum class Shape {
    // Complete digraphs on four customers with negative 2-cycles (a -> b -> a cheaper than
    // nothing), unit consumption between customers (the cycles are bounded only by the windows)
    // and edges out of the source that consume nothing.
    FourCustomerTwoCycles,
    // A random subproblem with every missing pair of vertices joined, the way back much
    // cheaper: negative 2-cycles everywhere, which the completion-bound relaxation must not cut
    // off (it may not ban stepping straight back).
    CompletedTwoCycles,
    // Edges out of the source that consume nothing (the source is on no cycle): labels arrive
    // at their first vertex with the source's own time.
    FreeSourceEdges,
    // Self-loops at every inner vertex (a label extends into its own vertex's store while that
    // store is read; the ng rule refuses them) and an inner vertex with an empty window, which
    // owns no slot or bucket and is never entered.
    SelfLoopsAndEmptyWindow,
    // The same with random self-loop costs and consumptions 3 to 5, the empty window moving with
    // the seed, no cuts.
    RandomSelfLoops,
    // Phase-I pricing: no edge costs, an edge costs minus its head's dual (one of three values,
    // so that many labels tie on cost) plus a charge on the edges out of the source, and every
    // inner vertex in every neighbourhood (the widest ng words).
    PhaseOneTies,
};

struct ShapeCase {
    const char* name;
    Shape shape;
    std::uint64_t firstSeed;
    std::uint64_t lastSeed;
    std::uint64_t seedStep;
};

PricingInstance fourCustomerTwoCycles(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng);
    };
    PricingInstance instance;
    instance.source = 0;
    instance.target = 5;
    instance.windows = {{0, 0}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}};
    instance.demands = {0, 2, 3, 2, 3, 0};
    instance.capacity = 9;
    for (std::uint32_t a = 1; a <= 4; ++a) {
        instance.edges.push_back({0, a, 0, -1000 * draw(0, 4), 1.0});
        instance.edges.push_back(
            {a, 5, static_cast<std::int32_t>(draw(1, 3)), -1000 * draw(0, 4), 1.0});
        for (std::uint32_t b = 1; b <= 4; ++b) {
            if (a != b) {
                instance.edges.push_back({a, b, 1, -1000 * draw(-1, 6), 1.0});
            }
        }
    }
    for (std::uint32_t v = 0; v < 6; ++v) {
        std::vector<std::uint32_t> list{v};
        for (std::uint32_t w = 1; w <= 4; ++w) {
            if (w != v && draw(0, 1) == 0) {
                list.push_back(w);
            }
        }
        instance.neighbourhoods.push_back(std::move(list));
    }
    return instance;
}

// The instance of `shape` for `seed`, and whether it carries rank-1 cuts.
template <class Config>
std::pair<PricingInstance, bool> shapeInstance(Shape shape, std::uint64_t seed) {
    switch (shape) {
        case Shape::FourCustomerTwoCycles:
            return {fourCustomerTwoCycles(seed), false};
        case Shape::CompletedTwoCycles: {
            const bool cuts = Config::kSimplePaths && seed % 2 == 0;
            PricingInstance instance = testing::randomPricingInstance(2 * seed, cuts);
            const auto n = static_cast<std::uint32_t>(instance.windows.size());
            std::set<std::pair<std::uint32_t, std::uint32_t>> present;
            for (const auto& edge : instance.edges) {
                present.insert({edge.tail, edge.head});
            }
            for (std::uint32_t u = 0; u < n; ++u) {
                for (std::uint32_t w = 0; w < n; ++w) {
                    if (u == w || w == instance.source || u == instance.target ||
                        present.count({u, w}) != 0) {
                        continue;
                    }
                    instance.edges.push_back(
                        {u, w, 4, -30000 - static_cast<std::int64_t>(u + w), 1.0});
                }
            }
            return {instance, cuts};
        }
        case Shape::FreeSourceEdges: {
            const bool cuts = Config::kSimplePaths && seed % 4 == 0;
            PricingInstance instance = testing::randomPricingInstance(seed, cuts);
            for (auto& edge : instance.edges) {
                if (edge.tail == instance.source) {
                    edge.consumption = 0;
                }
            }
            return {instance, cuts};
        }
        case Shape::SelfLoopsAndEmptyWindow: {
            const bool cuts = Config::kSimplePaths && seed % 2 == 0;
            PricingInstance instance = testing::randomPricingInstance(seed, cuts);
            const auto n = static_cast<std::uint32_t>(instance.windows.size());
            for (std::uint32_t v = 1; v + 1 < n; ++v) {
                instance.edges.push_back({v, v, 3, -4000, 1.0});
            }
            instance.windows[1] = {20, 10};
            return {instance, cuts};
        }
        case Shape::RandomSelfLoops: {
            PricingInstance instance = testing::randomPricingInstance(seed, false);
            const auto n = static_cast<std::uint32_t>(instance.windows.size());
            std::mt19937_64 rng(seed);
            for (std::uint32_t v = 1; v + 1 < n; ++v) {
                instance.edges.push_back(
                    {v, v, static_cast<std::int32_t>(3 + v % 3),
                     -1000 * std::uniform_int_distribution<std::int64_t>(0, 9)(rng), 1.0});
            }
            instance.windows[1 + seed % (n - 2)] = {20, 19};
            return {instance, false};
        }
        case Shape::PhaseOneTies: {
            PricingInstance instance = testing::randomPricingInstance(seed, false);
            const auto n = static_cast<std::uint32_t>(instance.windows.size());
            std::mt19937_64 rng(seed);
            std::vector<std::int64_t> duals(n, 0);
            for (std::uint32_t v = 0; v < n; ++v) {
                if (v != instance.source && v != instance.target) {
                    duals[v] = 1000 * std::uniform_int_distribution<std::int64_t>(1, 3)(rng);
                }
            }
            for (auto& edge : instance.edges) {
                edge.reducedCost = -duals[edge.head] + (edge.tail == instance.source ? 4000 : 0);
            }
            for (std::uint32_t v = 0; v < n; ++v) {
                std::vector<std::uint32_t> list{v};
                for (std::uint32_t w = 0; w < n; ++w) {
                    if (w != v && w != instance.source && w != instance.target) {
                        list.push_back(w);
                    }
                }
                instance.neighbourhoods[v] = std::move(list);
            }
            return {instance, false};
        }
    }
    return {};
}

const ShapeCase kShapes[] = {
    {"four customers, negative 2-cycles, free source edges", Shape::FourCustomerTwoCycles, 1, 12,
     1},
    {"completed graphs with negative 2-cycles", Shape::CompletedTwoCycles, 1, 12, 1},
    {"zero-consumption edges at the source", Shape::FreeSourceEdges, 2, 24, 2},
    {"self-loops and an empty window", Shape::SelfLoopsAndEmptyWindow, 1, 12, 1},
    {"random self-loops, moving empty window", Shape::RandomSelfLoops, 1, 20, 1},
    {"phase-I costs: ties, widest neighbourhoods", Shape::PhaseOneTies, 1, 24, 1},
};

TYPED_TEST(ExactEngine, AdversarialShapesMatchTheEnumeration) {
    using Config = typename TypeParam::Config;
    for (const ShapeCase& shape : kShapes) {
        for (std::uint64_t seed = shape.firstSeed; seed <= shape.lastSeed;
             seed += shape.seedStep) {
            SCOPED_TRACE(::testing::Message() << shape.name << ", seed " << seed);
            const auto [instance, cuts] = shapeInstance<Config>(shape.shape, seed);
            testing::expectOptimal<typename TypeParam::Fixture>(instance, cuts);
        }
    }
}

// The search over the walks that begin with a prefix and whose next edge is none of the banned
// ones (the master's way past LP columns on graphs whose walks repeat vertices): on random
// subproblems its cheapest path is the cheapest accepted walk of that set in the enumeration,
// every path it returns is an accepted walk of the set at its enumerated cost, and a tiny label
// budget leaves it incomplete. The simple-path configurations search nothing and prove nothing.
TYPED_TEST(ExactEngine, PrefixSearchFindsTheCheapestWalkOfItsSet) {
    using Config = typename TypeParam::Config;
    // Sets whose cheapest walk is an improving one: the sweep must hold many.
    std::size_t improving = 0;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const PricingInstance instance = testing::randomPricingInstance(seed, false);
        typename TypeParam::Fixture fixture(instance, [](Settings& settings) {
            settings.Pricer_Algorithm = kAlgorithm<TypeParam>;
        });
        fixture.price();
        if constexpr (Config::kSimplePaths) {
            EXPECT_FALSE(fixture.engine().searchFromPrefix({}, {}, 1u << 20).complete);
            continue;
        } else {
            const auto walks =
                testing::enumeratePaths(instance, testing::kHasCapacity<Config>, false);
            std::map<std::vector<std::uint32_t>, std::int64_t> costOf;
            for (const auto& walk : walks) costOf[walk.edges] = walk.reducedCost;
            // The whole set, then per walk (a few) a prefix of each length with its next edge
            // banned, and the same prefix with one more edge of the graph banned.
            std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> sets{
                {{}, {}}};
            const std::size_t step = std::max<std::size_t>(1, walks.size() / 4);
            for (std::size_t w = 0; w < walks.size(); w += step) {
                const auto& edges = walks[w].edges;
                for (std::size_t k = 0; k < edges.size(); ++k) {
                    const std::vector<std::uint32_t> prefix(edges.begin(), edges.begin() + k);
                    const auto other =
                        static_cast<std::uint32_t>((edges[k] + 1) % instance.edges.size());
                    sets.push_back({prefix, {edges[k]}});
                    sets.push_back({prefix, {edges[k], other}});
                }
            }
            for (const auto& [prefix, banned] : sets) {
                const auto inSet = [&](const std::vector<std::uint32_t>& edges) {
                    return edges.size() > prefix.size() &&
                           std::equal(prefix.begin(), prefix.end(), edges.begin()) &&
                           std::find(banned.begin(), banned.end(), edges[prefix.size()]) ==
                               banned.end();
                };
                std::vector<testing::OraclePath> members;
                for (const auto& walk : walks) {
                    if (inSet(walk.edges)) members.push_back(walk);
                }
                const auto result = fixture.engine().searchFromPrefix(prefix, banned, 1u << 20);
                ASSERT_TRUE(result.complete);
                const std::optional<std::int64_t> expected = cheapestAccepted(members);
                ASSERT_EQ(result.paths.empty(), !expected.has_value());
                if (expected) {
                    EXPECT_EQ(result.paths.front().cost, *expected);
                    ++improving;
                }
                for (const Path<>& path : result.paths) {
                    EXPECT_TRUE(inSet(path.edges));
                    const auto at = costOf.find(path.edges);
                    ASSERT_NE(at, costOf.end());
                    EXPECT_EQ(path.cost, at->second);
                    EXPECT_LT(path.cost, -static_cast<std::int64_t>(path.edges.size()));
                }
            }
            if (!walks.empty() && walks.front().edges.size() > 1) {
                EXPECT_FALSE(fixture.engine().searchFromPrefix({}, {}, 1).complete);
            }
        }
    }
    if constexpr (!Config::kSimplePaths) {
        EXPECT_GT(improving, 50U);
    }
}

// Soft dominance, a dominance limit and a label limit drop labels (heuristic levels; the
// scheduled engine takes no label limit); whatever they keep, the pool stays sound, and a second
// solve of the same engine gives the same pool as the first. The push engine's processed
// stores stay within the label limit (one label over it may wait for its release).
TYPED_TEST(ExactEngine, HeuristicSettingsKeepThePoolSoundAndSolvesRepeat) {
    using Config = typename TypeParam::Config;
    constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        const bool cuts = Config::kSimplePaths;
        const PricingInstance instance = testing::randomPricingInstance(seed, cuts);
        for (const bool bidirectional : {true, false}) {
            for (const std::uint64_t labelLimit :
                 {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, kNoLimit}) {
                SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional
                                                  << " label limit " << labelLimit);
                typename TypeParam::Fixture fixture(instance, [&](Settings& settings) {
                    settings.Pricer_Algorithm = kAlgorithm<TypeParam>;
                    settings.Spp_UseBidirectional = bidirectional;
                });
                fixture.engine().setLabelLimit(labelLimit);
                fixture.engine().initialize();
                fixture.engine().enableSoftDominance();
                fixture.engine().setDomLimit(1);
                fixture.price();
                expectPoolSound(fixture, instance, cuts);
                const auto first = pooledCosts(fixture);
                fixture.price();
                EXPECT_EQ(pooledCosts(fixture), first);
                if constexpr (kIsPush<TypeParam>) {
                    if (labelLimit != kNoLimit) {
                        for (std::uint32_t v = 0; v < instance.windows.size(); ++v) {
                            EXPECT_LE(fixture.engine().processedStore(Direction::Forward, v).size(),
                                      labelLimit + 1);
                        }
                    }
                }
            }
        }
    }
}

// A zero-consumption cycle of negative cost could be labeled for ever: the step sizes refuse it.
// The engine and the support's step flag stay unset, and the next solve fails the same way
// instead of reading stores that were never built.
TYPED_TEST(ExactEngine, FailedInitialiseLeavesTheEngineUninitialised) {
    PricingInstance instance = testing::randomPricingInstance(5, false);
    instance.edges.push_back({1, 2, 0, -5000, 1.0});
    instance.edges.push_back({2, 1, 0, -5000, 1.0});
    typename TypeParam::Fixture fixture(instance, [](Settings& settings) {
        settings.Pricer_Algorithm = kAlgorithm<TypeParam>;
    });
    // Vertex 1 is the first on the cycle; its first zero-consumption edge is 1 -> 2, and the
    // cycle goes on back over 2 -> 1.
    const std::string first = std::to_string(instance.edges.size() - 2);
    const std::string error = "Graph StepSize must be positive: edge " + first +
                              " lies on a cycle and consumes less than one unit of the first "
                              "resource; edges " +
                              first + ", " + std::to_string(instance.edges.size() - 1) +
                              " form a cycle that consumes nothing of it";
    test::expectThrow<std::domain_error>([&] { fixture.engine().initialize(); }, error);
    EXPECT_FALSE(fixture.engine().initialized());
    EXPECT_FALSE(fixture.support().stepSizesPrepared);
    test::expectThrow<std::domain_error>([&] { fixture.price(); }, error);
    EXPECT_FALSE(fixture.engine().initialized());
}

// Backward labeling needs the reverse graph. Without it the backward direction throws (beside
// the forward one, with eight threads and multithreading on); with one thread or eight the error
// reaches the caller, and nothing waits for ever on the direction that failed. Two instances
// with feasible paths, so that the backward direction walks in-going edges.
TYPED_TEST(ExactEngine, FailingDirectionReachesTheCaller) {
    std::vector<PricingInstance> instances{testing::randomPricingInstance(7, false)};
    for (std::uint64_t seed = 4;; ++seed) {
        PricingInstance candidate = testing::randomPricingInstance(seed, false);
        if (!testing::enumeratePaths(candidate, false, false).empty()) {
            instances.push_back(candidate);
            break;
        }
    }
    for (const PricingInstance& instance : instances) {
        for (const unsigned threads : {1U, 8U}) {
            SCOPED_TRACE(threads);
            typename TypeParam::Fixture fixture(instance, [&](Settings& settings) {
                settings.Pricer_Algorithm = kAlgorithm<TypeParam>;
                settings.NumThreads = threads;
                settings.Spp_UseBidirectional = true;
                settings.Spp_CompletionBounds = 0;
            });
            fixture.engine().initialize();
            fixture.graph().drop_reverse_graph();
            test::expectThrow<std::logic_error>([&] { fixture.price(); },
                                                "in_going() requires a reverse graph");
        }
    }
}

// Edge ids of a replayed path are checked, and the original cost holds no dual: on pooled
// paths of the _S configurations with rank-1 cuts it is the rounded sum of the edges' model
// costs, while the reduced cost carries the cut charges.
TYPED_TEST(ExactEngine, ReplayedCosts) {
    for (std::uint64_t seed = 2; seed <= 20; seed += 2) {
        SCOPED_TRACE(seed);
        const PricingInstance instance = testing::randomPricingInstance(seed, true);
        typename TypeParam::Fixture fixture(instance);
        fixture.price();
        for (const Path<>& path : fixture.engine().getPaths()) {
            std::int64_t scaled = 0;
            for (const std::uint32_t e : path.edges) {
                scaled += std::llround(1000000.0 * instance.edges[e].cost);
            }
            EXPECT_DOUBLE_EQ(fixture.engine().calculateOriginalCost(path.edges, {}),
                             static_cast<double>(scaled) / 1000000.0);
        }
        const std::vector<std::uint32_t> bad{static_cast<std::uint32_t>(instance.edges.size())};
        test::expectThrow<std::out_of_range>(
            [&] { (void)fixture.engine().calculateReducedCost(bad, 0, {}); },
            "edge id out of range");
        test::expectThrow<std::out_of_range>(
            [&] { (void)fixture.engine().calculateOriginalCost(bad, {}); },
            "edge id out of range");
        EXPECT_EQ(fixture.engine().calculateOriginalCost({}, {}), 0.0);
        EXPECT_EQ(fixture.engine().calculateReducedCost({}, 0, {}),
                  -testing::scaledTargetDual(instance));
    }
}

// Original cost: the model's edge costs, rounded to scaled units half away from zero, and no
// dual of any kind. Path 0 -> 1 -> 2 -> 3 with costs 1.25, 0.0000005 (half a scaled unit: rounds
// up to 1), 2.0 gives 3.250001. A 3-row cut on vertices 1, 2, 1 with multipliers 1 and
// denominator 2, remembered everywhere, is crossed once on entering 2: the reduced cost pays
// its 7000 on top of the edges' -1000 + -2000 + -3000, minus the target dual 0. The only path
// then costs 1000: nothing improves. Edge ids the graph lacks are refused.
template <class Case>
class ExactEngineCutReplay : public ::testing::Test {};
using CutReplayCases =
    ::testing::Types<testing::EngineCase<VE_S, ScheduledEngine>,
                     testing::EngineCase<VE_S, PushEngine>,
                     testing::EngineCase<VE_S, BucketEngine>>;
TYPED_TEST_SUITE(ExactEngineCutReplay, CutReplayCases, EngineCaseName);

TYPED_TEST(ExactEngineCutReplay, OriginalCostHoldsNoDualsAndReducedCostHoldsCutCharges) {
    PricingInstance instance;
    instance.source = 0;
    instance.target = 3;
    instance.windows = {{0, 0}, {0, 50}, {0, 50}, {0, 50}};
    instance.demands = {0, 0, 0, 0};
    instance.capacity = 10;
    instance.edges = {{0, 1, 5, -1000, 1.25}, {1, 2, 5, -2000, 0.0000005}, {2, 3, 5, -3000, 2.0}};
    instance.neighbourhoods = {{0}, {1}, {2}, {3}};
    PricingInstance::Cut cut{3, 2, {}};
    cut.oracle.rows = {{1, 1}, {2, 1}, {1, 1}};
    cut.oracle.memory = {0, 1, 2, 3};
    cut.oracle.denominator = 2;
    cut.oracle.scaledDual = 7000;
    instance.cuts.push_back(cut);
    typename TypeParam::Fixture fixture(instance);
    fixture.price();
    const std::vector<std::uint32_t> path{0, 1, 2};
    EXPECT_DOUBLE_EQ(fixture.engine().calculateOriginalCost(path, {}), 3.250001);
    EXPECT_EQ(fixture.engine().calculateReducedCost(path, 0, {}), -1000 - 2000 - 3000 + 7000);
    EXPECT_EQ(fixture.engine().calculateReducedCost({}, 0, {}), 0);
    EXPECT_TRUE(fixture.engine().getPaths().empty());
    const std::vector<std::uint32_t> unknown{3};
    test::expectThrow<std::out_of_range>(
        [&] { (void)fixture.engine().calculateReducedCost(unknown, 0, {}); },
        "edge id out of range");
    test::expectThrow<std::out_of_range>(
        [&] { (void)fixture.engine().calculateOriginalCost(unknown, {}); },
        "edge id out of range");
}

// The layout checks of the General configurations name the engine that refuses: a label of two
// ints (window and capacity) against three dominance types is refused at set-up, the engine stays
// unset and the next solve fails the same way.
template <class Case>
class ExactEngineGeneralLayout : public ::testing::Test {};
using GeneralLayoutCases =
    ::testing::Types<testing::EngineCase<General, ScheduledEngine>,
                     testing::EngineCase<General, PushEngine>,
                     testing::EngineCase<General, BucketEngine>>;
TYPED_TEST_SUITE(ExactEngineGeneralLayout, GeneralLayoutCases, EngineCaseName);

TYPED_TEST(ExactEngineGeneralLayout, LabelSizeMismatchIsRefusedInTheEnginesName) {
    const PricingInstance instance = testing::randomPricingInstance(3, false);
    typename TypeParam::Fixture fixture(instance);
    fixture.data().dominanceTypesForward.push_back(DominanceType::LessEqual);
    const std::string name = kIsPush<TypeParam>     ? "PushEngine"
                             : kIsBucket<TypeParam> ? "BucketEngine"
                                                    : "ScheduledEngine";
    const std::string error = name + ": label size does not match the dominance types";
    test::expectThrow<std::domain_error>([&] { fixture.engine().initialize(); }, error);
    EXPECT_FALSE(fixture.engine().initialized());
    test::expectThrow<std::domain_error>([&] { fixture.price(); }, error);
    EXPECT_FALSE(fixture.engine().initialized());
}

// ---------------------------------------------------------------------------------------------
// Rule kinds beyond window and capacity (General configuration): set and bit rules, which have
// no exact backward extension (labeling then runs forward only, without the midpoint stop), and
// several resources at once.

using RuleEngine = testing::RuleEngineFixture::Engine;
using testing::RuleKind;

struct EngineRuleKind {
    RuleEngine engine;
    RuleKind kind;
};

// Oracle costs are in thousands and paths are pooled only below minus their edge count: an
// optimum below -1000 must be found, one above it may be missed by the pool's threshold.
constexpr std::int64_t kClearlyImproving = -1000;

// With and without bidirectional labeling, soft dominance off and on, one and eight threads
// (completion bounds off on every third seed): every pooled path replays forward through every
// hard rule, means a feasible walk and carries its edges' reduced cost; the cheapest is never
// below the brute-force cheapest walk and is that walk when it clearly improves; and every
// setting pools the same cheapest cost as the scheduled engine in its default setting.
void runRuleKind(const EngineRuleKind& param, std::uint64_t firstSeed, std::uint64_t lastSeed) {
    using testing::RuleEngineFixture;
    std::size_t improving = 0;
    for (std::uint64_t seed = firstSeed; seed <= lastSeed; ++seed) {
        SCOPED_TRACE(seed);
        const testing::RuleInstance instance = testing::randomRuleInstance(seed, param.kind);
        const std::optional<std::int64_t> oracle = testing::cheapestRuleWalk(instance);
        const bool clear = oracle && *oracle < kClearlyImproving;
        improving += clear ? 1 : 0;
        RuleEngineFixture scheduled(instance, RuleEngine::Scheduled);
        scheduled.price();
        const std::optional<std::int64_t> reference = scheduled.cheapestPooled();
        for (const bool bidirectional : {true, false}) {
            for (const bool soft : {false, true}) {
                for (const unsigned threads : {1U, 8U}) {
                    SCOPED_TRACE(::testing::Message() << "bidirectional " << bidirectional
                                                      << " soft " << soft << " threads "
                                                      << threads);
                    RuleEngineFixture fixture(instance, param.engine, [&](Settings& settings) {
                        settings.Spp_UseBidirectional = bidirectional;
                        settings.Spp_CompletionBounds = seed % 3 == 0 ? 0 : 2;
                        settings.NumThreads = threads;
                    });
                    if (soft) {
                        fixture.engine().initialize();
                        fixture.engine().enableSoftDominance();
                    }
                    fixture.price();
                    testing::expectRulePoolSound(fixture, instance);
                    const std::optional<std::int64_t> best = fixture.cheapestPooled();
                    if (best) {
                        ASSERT_TRUE(oracle.has_value());
                        EXPECT_GE(*best, *oracle);
                    }
                    if (clear) {
                        EXPECT_EQ(best, oracle);
                    }
                    EXPECT_EQ(best, reference);
                }
            }
        }
    }
    // The draws must give improving paths, or the comparison proves little.
    EXPECT_GT(improving, (lastSeed - firstSeed + 1) / 5);
}

class ExactEngineRules : public ::testing::TestWithParam<EngineRuleKind> {};

// Regression: with bidirectional labeling (the default) the set and bit rules refused every
// backward extension and joined by tests that do not express path feasibility, so the exact
// engine missed improving paths and pooled infeasible ones.
TEST_P(ExactEngineRules, BothDirectionsFindTheCheapestFeasibleWalkIssue11) {
    runRuleKind(GetParam(), 1, 60);
}

TEST_P(ExactEngineRules, SlowBothDirectionsFindTheCheapestFeasibleWalk) {
    runRuleKind(GetParam(), 61, 300);
}

std::vector<EngineRuleKind> engineRuleKinds() {
    std::vector<EngineRuleKind> params;
    for (const RuleEngine engine : {RuleEngine::Scheduled, RuleEngine::Push, RuleEngine::Bucket}) {
        for (const RuleKind kind :
             {RuleKind::Window, RuleKind::BitExclusive, RuleKind::BitCount,
              RuleKind::MutuallyExclusiveSets, RuleKind::SeveralResources}) {
            params.push_back({engine, kind});
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExactEngineRules, ::testing::ValuesIn(engineRuleKinds()),
                         [](const ::testing::TestParamInfo<EngineRuleKind>& info) {
                             const char* engine = info.param.engine == RuleEngine::Push ? "Push"
                                                  : info.param.engine == RuleEngine::Bucket
                                                      ? "Bucket"
                                                      : "Scheduled";
                             return std::string(engine) + "_" +
                                    testing::ruleKindName(info.param.kind);
                         });

}  // namespace
}  // namespace tarvek
