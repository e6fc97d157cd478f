#include "graph/GraphFilter.hpp"
#include "graph/GraphSupportNoResource.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using graph::GraphNoResource;
using EdgeInfo = tarvek::graph::edge_info<instance::EdgeData0>;

EdgeInfo edge(std::uint32_t u, std::uint32_t v, std::uint32_t id, double cost = 0.0) {
    EdgeInfo e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    e.value.cost = cost;
    return e;
}

// A support over a graph built from `edges`, with source and targets.
struct SupportFixture {
    SupportFixture(const std::vector<EdgeInfo>& edges, model::VertexId source,
                   std::vector<model::VertexId> targets, bool shared = false)
        : graph(edges, 0, false, true),
          sourceTargets{std::move(targets), source},
          support(logger, settings, model, graph, sourceTargets, model::PathSense::NoneType,
                  shared) {}

    std::int64_t reducedCost(std::uint32_t id) const {
        return graph.edges_by_id[id]->value.reducedCost;
    }

    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    GraphNoResource graph;
    model::GraphSourceTargets sourceTargets;
    GraphSupportNoResource<GraphNoResource> support;
};

TEST(GraphSupportBase, TargetDualsSetTheCostLimit) {
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    EXPECT_EQ(f.support.pruningBound, GraphSupportInterface::maxCost);
    EXPECT_EQ(f.support.costLimit, 4611686018427387903);
    EXPECT_TRUE(f.support.paths.empty());

    f.support.setTargetDuals({-3.5, 2.25, 2.25});
    EXPECT_EQ(f.support.costLimit, 2250000);
    EXPECT_EQ(f.support.getTargetDual(0), -3500000);

    f.support.setTargetDuals({});
    EXPECT_EQ(f.support.costLimit, 2250000);
    EXPECT_TRUE(f.support.targetDuals.empty());

    f.support.emplacePath(5, {0}, 0);
    f.support.clear();
    EXPECT_EQ(f.support.pruningBound, 2250000);
    EXPECT_TRUE(f.support.paths.empty());
}

// Regression: target duals beyond the scaled range wrapped around (1e13 became the
// most negative cost); they saturate at 2^62 - 1 and -2^62.
TEST(GraphSupportBase, HugeTargetDualsSaturate) {
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    f.support.setTargetDuals({1e13, -1e300, std::numeric_limits<double>::infinity()});
    EXPECT_EQ(f.support.costLimit, GraphSupportInterface::maxCost);
    EXPECT_EQ(f.support.getTargetDual(0), GraphSupportInterface::maxCost);
    EXPECT_EQ(f.support.getTargetDual(1), GraphSupportInterface::minCost);
    f.support.setTargetDuals({4611686.0});
    EXPECT_EQ(f.support.costLimit, 4611686000000);
}

TEST(GraphSupportBase, TargetDualsRoundHalvesAwayFromZero) {
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    f.support.setTargetDuals({0.0000005, -0.0000005, 0.0000004, 2.5e-6, -1.0000015});
    EXPECT_EQ(f.support.getTargetDual(0), 1);
    EXPECT_EQ(f.support.getTargetDual(1), -1);
    EXPECT_EQ(f.support.getTargetDual(2), 0);
    EXPECT_EQ(f.support.getTargetDual(3), 3);
    EXPECT_EQ(f.support.getTargetDual(4), -1000002);
}

struct PoolCase {
    std::string name;
    std::uint32_t maxNumCols;
    std::vector<std::int64_t> costs;
    // Expected pool as arrival positions of the kept paths, in pool order.
    std::vector<std::uint32_t> kept;
};

class PathPool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PathPool, KeepsTheCheapestWhenTwiceTheLimitIsExceeded) {
    const auto& c = GetParam();
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    f.settings.Pricer_MaxNumCols = c.maxNumCols;
    for (std::uint32_t i = 0; i < c.costs.size(); ++i) f.support.emplacePath(c.costs[i], {i}, 7);
    std::vector<std::uint32_t> kept;
    for (const auto& p : f.support.paths) {
        kept.push_back(p.edges.at(0));
        EXPECT_EQ(p.cost, c.costs[p.edges[0]]);
        EXPECT_EQ(p.targetIndex, 7u);
        EXPECT_TRUE(p.edgeWeights.empty());
    }
    EXPECT_EQ(kept, c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathPool,
    ::testing::Values(
        PoolCase{"UpToTwiceTheLimitInArrivalOrder", 2, {5, 1, 4, 3}, {0, 1, 2, 3}},
        PoolCase{"FifthArrivalTrimsToTwoSorted", 2, {5, 1, 4, 3, 2}, {1, 4}},
        PoolCase{"LaterEqualCostDoesNotDisplace", 2, {1, 5, 9, 9, 5}, {0, 1}},
        PoolCase{"LimitOneKeepsCheapest", 1, {5, 3, 4}, {1}},
        // The cheaper fifth path displaces the latest of the tied ones.
        PoolCase{"CheaperPathDisplacesTheLatestTie", 2, {4, 4, 4, 4, 1}, {4, 0}},
        PoolCase{"AllTiedKeepsTheEarliestInOrder", 3, {2, 2, 2, 2, 2, 2, 2}, {0, 1, 2}},
        PoolCase{"LimitZeroEmptiesEveryTime", 0, {5, 3}, {}},
        // Twice this limit does not fit 32 bits; the pool must stay untrimmed.
        PoolCase{"HugeLimitNeverTrims", 2147483649u, {3, 2, 1}, {0, 1, 2}},
        PoolCase{"NoLimitValueNeverTrims", 2147483647u, {3, 2, 1}, {0, 1, 2}}),
    [](const auto& info) { return info.param.name; });

// After every insertion the pool equals a model pool that, whenever it holds
// more than twice the limit, is stably sorted by cost and cut to the limit.
TEST(PathPoolProperty, MatchesAStableSortModel) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const std::uint32_t limit = static_cast<std::uint32_t>(seed % 7);
        std::uniform_int_distribution<std::int64_t> cost(-4, 4);
        SupportFixture f({edge(0, 1, 0)}, 0, {1});
        f.settings.Pricer_MaxNumCols = limit;
        std::vector<std::pair<std::int64_t, std::uint32_t>> model;
        for (std::uint32_t i = 0; i < 80; ++i) {
            const std::int64_t c = cost(rng);
            f.support.emplacePath(c, {i}, 0);
            model.emplace_back(c, i);
            if (model.size() > 2 * std::size_t{limit}) {
                std::stable_sort(model.begin(), model.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                model.resize(limit);
            }
            ASSERT_EQ(f.support.paths.size(), model.size()) << "after insertion " << i;
            for (std::size_t k = 0; k < model.size(); ++k) {
                EXPECT_EQ(f.support.paths[k].cost, model[k].first);
                EXPECT_EQ(f.support.paths[k].edges, std::vector<std::uint32_t>{model[k].second});
            }
        }
    }
}

// The admission threshold after each arrival: the cost of the limit-th cheapest path held once
// the pool has held `limit` paths; maxCost before; minCost for limit 0 (nothing is ever kept).
struct ThresholdCase {
    std::string name;
    std::uint32_t maxNumCols;
    std::vector<std::int64_t> costs;
    std::vector<std::int64_t> thresholds;  // after each arrival
};

class AdmissionThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(AdmissionThreshold, IsTheCostOfTheLimitThCheapest) {
    const auto& c = GetParam();
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    f.settings.Pricer_MaxNumCols = c.maxNumCols;
    f.support.clear();
    std::vector<std::int64_t> thresholds;
    for (std::uint32_t i = 0; i < c.costs.size(); ++i) {
        f.support.emplacePath(c.costs[i], {i}, 0);
        thresholds.push_back(f.support.admissionThreshold());
    }
    EXPECT_EQ(thresholds, c.thresholds);
    f.support.clear();
    EXPECT_EQ(f.support.admissionThreshold(), c.maxNumCols == 0 ? GraphSupportInterface::minCost
                                                                : GraphSupportInterface::maxCost);
}

constexpr std::int64_t kMax = GraphSupportInterface::maxCost;
constexpr std::int64_t kMin = GraphSupportInterface::minCost;

INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionThreshold,
    ::testing::Values(
        ThresholdCase{"LimitZeroRefusesEverything", 0, {5, -3}, {kMin, kMin}},
        ThresholdCase{"LimitOneIsTheCheapest", 1, {5, 7, 3, 3, -2}, {5, 5, 3, 3, -2}},
        // Two held: the dearer of 5 and 4; the tie 4 does not lower it; 1 does.
        ThresholdCase{"TiesAtTheThresholdDoNotLowerIt", 2, {5, 4, 4, 4, 1}, {kMax, 5, 4, 4, 4}},
        // Past the trim (five arrivals, two kept) the threshold stays the second cheapest.
        ThresholdCase{"SurvivesTheTrim", 2, {9, 8, 7, 6, 5, 9}, {kMax, 9, 8, 7, 6, 6}}),
    [](const auto& info) { return info.param.name; });

// A path whose edge list the pool already holds is refused, whatever cost it is offered at; the
// first copy stays. A list the pool trimmed away may enter again.
TEST(PathPool, HoldsEachEdgeListOnce) {
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    f.settings.Pricer_MaxNumCols = 1;
    f.support.clear();
    EXPECT_TRUE(f.support.emplacePath(-5, {1, 2, 3}, 0));
    EXPECT_FALSE(f.support.emplacePath(-5, {1, 2, 3}, 0));
    const std::vector<std::uint32_t> same{1, 2, 3};
    EXPECT_FALSE(f.support.emplacePath(-5, std::span<const std::uint32_t>(same), 0));
    // Prefixes, extensions and permutations are other paths.
    EXPECT_TRUE(f.support.emplacePath(-4, {1, 2}, 0));
    ASSERT_EQ(f.support.paths.size(), 2U);
    // The third arrival trims to the cheapest: {1, 2, 3} stays, {1, 2} and {3, 2, 1} go.
    EXPECT_TRUE(f.support.emplacePath(-3, {3, 2, 1}, 0));
    ASSERT_EQ(f.support.paths.size(), 1U);
    EXPECT_FALSE(f.support.emplacePath(-5, {1, 2, 3}, 0));
    EXPECT_TRUE(f.support.emplacePath(-4, {1, 2}, 0));
    EXPECT_EQ(f.support.paths.back().edges, (std::vector<std::uint32_t>{1, 2}));
    f.support.clear();
    EXPECT_TRUE(f.support.emplacePath(-5, {1, 2, 3}, 0));
    // A pool emptied from outside (through getPaths) is indexed afresh, not read past its end.
    f.support.paths.clear();
    EXPECT_TRUE(f.support.emplacePath(-5, {1, 2, 3}, 0));
    EXPECT_FALSE(f.support.emplacePath(-5, {1, 2, 3}, 0));
}

// A stream with repeated edge lists and many tied costs into two pools: one takes everything,
// the other only what is below its admission threshold. After every arrival both pools' limit
// cheapest paths (stable by cost) are those of a model that keeps every distinct list in
// arrival order.
TEST(PathPoolProperty, AdmissionThresholdKeepsTheSameCheapestPaths) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const std::uint32_t limit = static_cast<std::uint32_t>(seed % 6);
        std::uniform_int_distribution<std::int64_t> cost(-4, 4);
        std::uniform_int_distribution<std::uint32_t> id(0, 11);
        SupportFixture all({edge(0, 1, 0)}, 0, {1});
        SupportFixture filtered({edge(0, 1, 0)}, 0, {1});
        for (auto* f : {&all, &filtered}) {
            f->settings.Pricer_MaxNumCols = limit;
            f->support.clear();
        }
        // Twelve lists, each with its fixed cost (a path's cost follows from its edges).
        std::vector<std::int64_t> costOf(12);
        for (auto& c : costOf) c = cost(rng);
        std::vector<std::pair<std::int64_t, std::uint32_t>> model;
        const auto best = [&](const std::vector<Path<>>& paths) {
            std::vector<std::pair<std::int64_t, std::uint32_t>> kept;
            for (const auto& p : paths) kept.emplace_back(p.cost, p.edges.at(0));
            std::stable_sort(kept.begin(), kept.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            kept.resize(std::min<std::size_t>(kept.size(), limit));
            return kept;
        };
        for (std::uint32_t i = 0; i < 80; ++i) {
            const std::uint32_t list = id(rng);
            const std::int64_t c = costOf[list];
            all.support.emplacePath(c, {list}, 0);
            if (c < filtered.support.admissionThreshold()) {
                filtered.support.emplacePath(c, {list}, 0);
            }
            if (std::none_of(model.begin(), model.end(),
                             [&](const auto& m) { return m.second == list; })) {
                model.emplace_back(c, list);
            }
            std::vector<std::pair<std::int64_t, std::uint32_t>> expected = model;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            expected.resize(std::min<std::size_t>(expected.size(), limit));
            ASSERT_EQ(best(all.support.paths), expected) << "after arrival " << i;
            ASSERT_EQ(best(filtered.support.paths), expected) << "after arrival " << i;
        }
    }
}

// Long streams of multi-edge lists, many of them repeated, through both emplacePath overloads
// and with clears between them, against a model pool: a list held already is refused; past
// twice the limit the pool is stably sorted by cost and cut to the limit. The index of held
// lists grows, is rebuilt after every trim and emptied by clear; edge lists of dropped paths are
// reused for later ones, which must hold exactly their own edges.
TEST(PathPoolProperty, LongStreamsMatchADeduplicatingModel) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const std::uint32_t limit = static_cast<std::uint32_t>(1 + seed * 7 % 60);
        std::uniform_int_distribution<std::int64_t> cost(-50, 50);
        std::uniform_int_distribution<std::uint32_t> length(1, 6);
        std::uniform_int_distribution<std::uint32_t> id(0, 5);
        std::uniform_int_distribution<int> action(0, 199);
        SupportFixture f({edge(0, 1, 0)}, 0, {1});
        f.settings.Pricer_MaxNumCols = limit;
        f.support.clear();
        std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> model;
        for (std::uint32_t i = 0; i < 1500; ++i) {
            if (action(rng) == 0) {
                f.support.clear();
                model.clear();
                continue;
            }
            std::vector<std::uint32_t> list(length(rng));
            for (auto& e : list) e = id(rng);
            const std::int64_t c = cost(rng);
            const bool held = std::any_of(model.begin(), model.end(),
                                          [&](const auto& m) { return m.second == list; });
            const bool taken = i % 2 == 0
                                   ? f.support.emplacePath(c, std::vector<std::uint32_t>(list), 0)
                                   : f.support.emplacePath(
                                         c, std::span<const std::uint32_t>(list), 0);
            ASSERT_EQ(taken, !held) << "arrival " << i;
            if (!held) {
                model.emplace_back(c, list);
                if (model.size() > 2 * std::size_t{limit}) {
                    std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) {
                        return a.first < b.first;
                    });
                    model.resize(limit);
                }
            }
            ASSERT_EQ(f.support.paths.size(), model.size()) << "arrival " << i;
            for (std::size_t k = 0; k < model.size(); ++k) {
                ASSERT_EQ(f.support.paths[k].cost, model[k].first) << "arrival " << i;
                ASSERT_EQ(f.support.paths[k].edges, model[k].second) << "arrival " << i;
            }
        }
    }
}

struct DualsCase {
    std::string name;
    bool shared;
    std::vector<model::VertexId> targets;
    std::unordered_map<model::VertexId, double> vertexDuals;
    std::unordered_map<model::EdgeId, double> edgeDuals;
    bool ignoreCost;
    std::vector<std::int64_t> expected;  // per edge id
};

class ReducedCosts : public ::testing::TestWithParam<DualsCase> {};

// Path s=0 -> a=1 -> t=2 (costs 10, 10) plus a side edge 1 -> 3 (cost 1).
TEST_P(ReducedCosts, FromDuals) {
    const auto& c = GetParam();
    SupportFixture f({edge(0, 1, 0, 10.0), edge(1, 2, 1, 10.0), edge(1, 3, 2, 1.0)}, 0, c.targets,
                     c.shared);
    f.support.setDuals(c.vertexDuals, c.edgeDuals, c.ignoreCost);
    for (std::uint32_t id = 0; id < 3; ++id) {
        EXPECT_EQ(f.reducedCost(id), c.expected[id]) << "edge " << id;
        // The in-list copy carries the same value.
        const auto head = f.graph.getToVertex(id);
        for (const auto& r : f.graph.in_going(head)) {
            if (r.value.id != id) continue;
            EXPECT_EQ(r.value.reducedCost, c.expected[id]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReducedCosts,
    ::testing::Values(
        DualsCase{"NoDualsGiveScaledCosts", false, {2}, {}, {}, false,
                  {10000000, 10000000, 1000000}},
        DualsCase{"IgnoreCost", false, {2}, {{0, 0.25}}, {}, true, {-250000, 0, 0}},
        // Half rule: 10-2-2 = 6, 10-2-0 = 8 (the target's dual never), 1-2-0 = -1; the path
        // pays 20 - 2 - 4, the duals of its tail vertices, as under the plain rule.
        DualsCase{"HalfRuleChargesEveryTailVertexOnce", false, {2}, {{0, 2}, {1, 4}, {2, 6}}, {},
                  false, {6000000, 8000000, -1000000}},

        // Plain rule: the tail's whole dual; the target's dual is not charged.
        DualsCase{"PlainRuleOnSharedGraph", true, {2}, {{0, 2}, {1, 4}, {2, 6}}, {}, false,
                  {8000000, 6000000, -3000000}},
        DualsCase{"PlainRuleWithTwoTargets", false, {2, 3}, {{0, 2}, {1, 4}, {2, 6}}, {}, false,
                  {8000000, 6000000, -3000000}},
        DualsCase{"EdgeDual", false, {2}, {}, {{2, 1.5}}, false, {10000000, 10000000, -500000}},
        // An inner vertex's dual splits in halves: 10 - 1.5, 1 - 1.5.
        DualsCase{"InnerDualSplitsInHalves", false, {2}, {{1, 3.0}}, {}, false,
                  {8500000, 8500000, -500000}},
        // Regression: a dual beyond the scaled range wrapped around; it saturates at
        // -2^62 or 2^62 - 1 instead.
        DualsCase{"HugeDualsSaturate", true, {2}, {{0, 1e13}}, {{1, -1e300}, {2, 1e300}}, false,
                  {GraphSupportInterface::minCost, GraphSupportInterface::maxCost,
                   GraphSupportInterface::minCost}}),
    [](const auto& info) { return info.param.name; });

// Where a path could come back to its source or pass through its target, the half rule would
// charge those vertices a wrong number of times (0 -> 1 -> 0 -> 1 -> 2 would pay the source's
// dual 1.5 times): the plain rule takes over. Duals 2, 4, 6 on vertices 0, 1, 2.
TEST(ReducedCosts, PlainRuleWhenTheSourceOrTargetCanRecur) {
    const std::unordered_map<model::VertexId, double> duals{{0, 2}, {1, 4}, {2, 6}};
    {
        SCOPED_TRACE("edge back into the source");
        SupportFixture f({edge(0, 1, 0, 10.0), edge(1, 2, 1, 10.0), edge(1, 0, 2, 1.0)}, 0, {2});
        f.support.setDuals(duals, {}, false);
        EXPECT_EQ(f.reducedCost(0), 8000000);
        EXPECT_EQ(f.reducedCost(1), 6000000);
        EXPECT_EQ(f.reducedCost(2), -3000000);
    }
    {
        SCOPED_TRACE("edge out of the target");
        SupportFixture f({edge(0, 1, 0, 10.0), edge(1, 2, 1, 10.0), edge(2, 1, 2, 1.0)}, 0, {2});
        f.support.setDuals(duals, {}, false);
        EXPECT_EQ(f.reducedCost(0), 8000000);
        EXPECT_EQ(f.reducedCost(1), 6000000);
        EXPECT_EQ(f.reducedCost(2), -5000000);
    }
}

// s=0, t=3, vertices 1 and 2; edges s->1, s->2, 1->t, 2->t, 1->2 (7), 1->2
// (5), 2->1 (3).
struct FilterFixture : SupportFixture {
    FilterFixture()
        : SupportFixture({edge(0, 1, 0), edge(0, 2, 1), edge(1, 3, 2), edge(2, 3, 3),
                          edge(1, 2, 4, 7.0), edge(1, 2, 5, 5.0), edge(2, 1, 6, 3.0)},
                         0, {3}, true) {
        support.setDuals({}, {}, false);
        filter.resize_vertices(graph.num_vertices());
        filter.resize_edges(graph.num_edges());
    }
    graph::GraphFilter filter;
};

TEST(HeuristicFilter, OutOfRangeLevelsChangeNothing) {
    FilterFixture f;
    for (std::uint32_t k : {0u, 4294967295u, 7u, 8u}) {
        EXPECT_FALSE(f.support.setFilter(k, f.filter)) << k;
        EXPECT_EQ(f.filter.num_existing_edges(), 7u);
    }
}

TEST(HeuristicFilter, RemovesMostExpensiveWhileDegreesStayAboveK) {
    FilterFixture f;
    // Vertex 1 has out-degree 3, vertex 2 in-degree 3: only the two 1->2
    // edges are candidates; removing the dearer leaves vertex 1 with two.
    EXPECT_TRUE(f.support.setFilter(2, f.filter));
    EXPECT_FALSE(f.filter.is_existing_edge(4));
    EXPECT_EQ(f.filter.num_existing_edges(), 6u);

    f.filter.reset();
    EXPECT_TRUE(f.support.setFilter(1, f.filter));
    EXPECT_EQ(f.filter.is_existing_edges(),
              (graph::GraphFilter::bit_vector{true, true, true, true, false, false, false}));
}

// An edge switched off before the filter (a closed vertex's) is not one of the k a vertex keeps:
// with 1 -> 3 off, vertex 1 keeps both of its 1 -> 2 edges at k = 2.
TEST(HeuristicFilter, EdgesOffBeforeCountForNeitherEnd) {
    FilterFixture f;
    f.filter.is_existing_edges()[2] = false;
    EXPECT_TRUE(f.support.setFilter(2, f.filter));
    EXPECT_EQ(f.filter.is_existing_edges(),
              (graph::GraphFilter::bit_vector{true, true, false, true, true, true, true}));
}

TEST(HeuristicFilter, CachedCandidatesAreResortedByCurrentReducedCosts) {
    FilterFixture f;
    EXPECT_TRUE(f.support.setFilter(2, f.filter));
    EXPECT_FALSE(f.filter.is_existing_edge(4));
    // Make edge 5 the dearer 1->2 edge.
    f.support.setDuals({}, {{5, -10.0}}, false);
    f.filter.reset();
    EXPECT_TRUE(f.support.setFilter(2, f.filter));
    EXPECT_TRUE(f.filter.is_existing_edge(4));
    EXPECT_FALSE(f.filter.is_existing_edge(5));
}

// s=0 -> a=1 -> t=3 (1, 1) and s -> b=2 -> t (5, 5).
struct ArcFixture : SupportFixture {
    ArcFixture()
        : SupportFixture({edge(0, 1, 0, 1.0), edge(1, 3, 1, 1.0), edge(0, 2, 2, 5.0),
                          edge(2, 3, 3, 5.0), edge(4, 3, 4, 100.0)},
                         0, {3}) {
        support.setDuals({}, {}, false);
        filter.resize_vertices(graph.num_vertices());
        filter.resize_edges(graph.num_edges());
    }
    graph::GraphFilter filter;
};

TEST(ArcElimination, RemovesEdgesOnlyOnPathsAboveTheThreshold) {
    ArcFixture f;
    // Gap 4: the path over b costs 10 and goes, the one over a (2) stays.
    EXPECT_EQ(f.support.computeArcEliminationFilter(-4000000, f.filter), 2);
    // Vertex 4 is not reached from the source: its edge stays.
    EXPECT_EQ(f.filter.is_existing_edges(),
              (graph::GraphFilter::bit_vector{true, true, false, false, true}));
    f.filter.reset();
    EXPECT_EQ(f.support.computeArcEliminationFilter(-10000000, f.filter), 0);
}

TEST(ArcElimination, NegativeKeptEdgeDisablesIt) {
    ArcFixture f;
    f.support.setDuals({}, {{4, 101.0}}, false);
    EXPECT_EQ(f.support.computeArcEliminationFilter(-4000000, f.filter), 0);
    EXPECT_EQ(f.filter.num_existing_edges(), 5u);
    // Once that edge is filtered out, elimination runs.
    f.filter.is_existing_edges()[4] = false;
    EXPECT_EQ(f.support.computeArcEliminationFilter(-4000000, f.filter), 2);
}

// The tree support has no arc elimination of its own.
TEST(GraphSupportNoResourceTest, TreeSupportEliminatesNoArcs) {
    SupportFixture f({edge(0, 1, 0)}, 0, {1});
    GraphSupportNoResourceTree<GraphNoResource> tree(f.logger, f.settings, f.model, f.graph,
                                                     f.sourceTargets, model::PathSense::NoneType,
                                                     false, {1.0});
    graph::GraphFilter filter;
    EXPECT_EQ(tree.computeArcEliminationFilter(-5, filter), 0);
}

TEST(GraphSupportNoResourceTest, VertexPassCompactsToKeptVertices) {
    SupportFixture f({edge(0, 4, 0)}, 0, {4});
    graph::GraphFilter filter;
    filter.resize_vertices(5);
    filter.update_is_existing_vertices({true, false, true, false, true});
    std::vector<std::int32_t> values{10, 11, 12, 13, 14};
    f.support.updateWeightsVertexPass(filter, values);
    EXPECT_EQ(values, (std::vector<std::int32_t>{10, 12, 14}));
    std::vector<std::int32_t> empty;
    f.support.updateWeightsVertexPass(filter, empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// The same reduced-cost rules on every graph type.
template <class G>
class ReducedCostsAllGraphs : public ::testing::Test {};

using GraphTypes = ::testing::Types<graph::GraphNoResource, graph::GraphVE, graph::GraphVEGV,
                                    graph::GraphGeneral>;
TYPED_TEST_SUITE(ReducedCostsAllGraphs, GraphTypes);

template <class G>
G makeGraph(const std::vector<std::array<std::uint32_t, 2>>& ends, const std::vector<double>& costs,
            std::uint32_t vertices, bool shared) {
    using EdgeInfo = tarvek::graph::edge_info<typename G::edge_value_type>;
    std::vector<EdgeInfo> edges;
    for (std::uint32_t i = 0; i < ends.size(); ++i) {
        EdgeInfo e;
        e.source_id = ends[i][0];
        e.target_id = ends[i][1];
        e.value.id = i;
        e.value.cost = costs[i];
        edges.push_back(e);
    }
    if constexpr (G::has_vertex_value) {
        std::vector<typename G::vertex_info_type> list(vertices);
        for (std::uint32_t v = 0; v < vertices; ++v) list[v].id = v;
        return G(edges, list, 0, shared, true);
    } else {
        return G(edges, 0, shared, true);
    }
}

TYPED_TEST(ReducedCostsAllGraphs, HalfAndPlainRules) {
    for (bool shared : {false, true}) {
        TypeParam g = makeGraph<TypeParam>({{0, 1}, {1, 2}}, {10.0, 10.0}, 3, shared);
        Logger logger(6, 6, "");
        Settings settings;
        IModel model;
        model::GraphSourceTargets sourceTargets{{2}, 0};
        GraphSupportNoResource<TypeParam> support(logger, settings, model, g, sourceTargets,
                                                  model::PathSense::Simple, shared);
        support.setDuals({{0, 2.0}, {1, 4.0}, {2, 6.0}}, {}, false);
        // Both rules charge the tail vertices of the path 0 -> 1 -> 2 and never its last vertex:
        // plain 10 - 2 and 10 - 4; half 10 - 2 - 4/2 and 10 - 4/2 - 0. Either way 20 - 2 - 4.
        const std::int64_t first = shared ? 8000000 : 6000000;
        const std::int64_t second = shared ? 6000000 : 8000000;
        EXPECT_EQ(g.edges_by_id[0]->value.reducedCost, first);
        EXPECT_EQ(g.edges_by_id[1]->value.reducedCost, second);
        EXPECT_EQ(g.in_going(1)[0].value.reducedCost, first);
        EXPECT_EQ(g.in_going(2)[0].value.reducedCost, second);
        EXPECT_EQ(&support.getGraph(), &g);
    }
}

}  // namespace
}  // namespace tarvek
