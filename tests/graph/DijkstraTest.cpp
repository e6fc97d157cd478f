#include "graph/Dijkstra.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/GraphOracles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using graph::GraphNoResource;
using testing::EdgeInfo0;

EdgeInfo0 edge(std::uint32_t u, std::uint32_t v, std::uint32_t id, double cost) {
    EdgeInfo0 e;
    e.source_id = u;
    e.target_id = v;
    e.value.id = id;
    e.value.cost = cost;
    return e;
}

template <class Support>
struct EngineFixture {
    EngineFixture(const std::vector<EdgeInfo0>& edges, model::VertexId source,
                  std::vector<model::VertexId> targets, bool shared)
        : graph(edges, 0, shared, true), sourceTargets{std::move(targets), source} {}

    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    GraphNoResource graph;
    model::GraphSourceTargets sourceTargets;
};

struct DijkstraFixture : EngineFixture<GraphSupportNoResource<GraphNoResource>> {
    DijkstraFixture(const std::vector<EdgeInfo0>& edges, model::VertexId source,
                    std::vector<model::VertexId> targets, bool shared = false,
                    DijkstraMemAllocator* allocator = nullptr)
        : EngineFixture(edges, source, std::move(targets), shared),
          support(logger, settings, model, graph, sourceTargets, model::PathSense::NoneType,
                  shared),
          engine(logger, support, nullptr, allocator) {}

    // One pricing call as the pricer drives it.
    const std::vector<Path<>>& price(const std::unordered_map<model::VertexId, double>& duals,
                                     std::vector<double> targetDuals) {
        engine.getPaths().clear();
        support.setTargetDuals(std::move(targetDuals));
        support.setDuals(duals, {}, false);
        engine.clearGraphSupport();
        engine.clearFilter();
        engine.setFilter(4294967295u);
        engine.setDomLimit(~std::uint64_t{0});
        engine.solve();
        return engine.getPaths();
    }

    GraphSupportNoResource<GraphNoResource> support;
    Dijkstra<GraphNoResource> engine;
};

// Costs 10 and 10 on s -> a -> t, dual(a) = 15, target dual 6. Half rule:
// 10 - 7.5 on each edge, path 5 < 6. The cost-based bound at a (10) would
// give a the key 2.5 + 10 > 6 and lose the path.
TEST(Dijkstra, FindsPathThatDualsMakeCheaperThanItsCost) {
    DijkstraFixture f({edge(0, 1, 0, 10.0), edge(1, 2, 1, 10.0)}, 0, {2});
    const auto& paths = f.price({{1, 15.0}}, {6.0});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].cost, -1000000);
    EXPECT_EQ(paths[0].edges, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(paths[0].targetIndex, 0u);
    EXPECT_FALSE(f.graph.has_reverse_graph);

    // Without the dual the same engine finds nothing (20 > 6).
    EXPECT_TRUE(f.price({}, {6.0}).empty());
    EXPECT_EQ(f.price({{1, 15.0}}, {6.0}).size(), 1u);
}

TEST(Dijkstra, SharedGraphUsesPlainRuleAndKeepsReverseGraph) {
    DijkstraFixture f({edge(0, 1, 0, 10.0), edge(1, 2, 1, 10.0)}, 0, {2}, true);
    // Plain rule: 10 and 10 - 15 = -5, path 5.
    const auto& paths = f.price({{1, 15.0}}, {6.0});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].cost, -1000000);
    EXPECT_TRUE(f.graph.has_reverse_graph);
}

// Regression: the A* search and the path rebuild used every edge whatever the engine's filter
// said. s=0, a=1, b=2, d=3, c=4, t=5; costs s->a 0, a->b 100, a->c 0, s->d 0, d->b 500,
// b->t 1000 made cheap by b's dual, c->t 0. The filter of one edge per vertex removes a->b (the
// dearer out-edge of a, whose head b has two in-edges): s a b t is gone and s d b t is the best
// path left.
TEST(Dijkstra, EdgesTheFilterRemovedAreNeitherSearchedNorInAPath) {
    DijkstraFixture f({edge(0, 1, 0, 0.0), edge(1, 2, 1, 100.0), edge(1, 4, 2, 0.0),
                       edge(0, 3, 3, 0.0), edge(3, 2, 4, 500.0), edge(2, 5, 5, 1000.0),
                       edge(4, 5, 6, 0.0)},
                      0, {5});
    const std::unordered_map<model::VertexId, double> duals{{2, 4000.0}};
    const auto& all = f.price(duals, {0.0});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].edges, (std::vector<std::uint32_t>{0, 1, 5}));
    const std::int64_t unfiltered = all[0].cost;

    f.engine.getPaths().clear();
    f.engine.clearGraphSupport();
    f.engine.clearFilter();
    ASSERT_TRUE(f.engine.setFilter(1));
    f.engine.solve();
    const auto& paths = f.engine.getPaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].edges, (std::vector<std::uint32_t>{3, 4, 5}));
    EXPECT_EQ(paths[0].cost, unfiltered + 400000000);
}

struct MarginCase {
    std::string name;
    std::int64_t pathUnits;
    bool delivered;
};

class DijkstraMargin : public ::testing::TestWithParam<MarginCase> {};

// A three-edge path must undercut its target dual of 10 units by more than 3.
TEST_P(DijkstraMargin, PathMustBeatDualByMoreThanOneUnitPerEdge) {
    const auto& c = GetParam();
    DijkstraFixture f({edge(0, 1, 0, 0.0), edge(1, 2, 1, 0.0), edge(2, 3, 2, 0.0)}, 0, {3});
    f.support.setTargetDuals({0.00001});
    const std::int64_t units[3] = {2, 2, c.pathUnits - 4};
    for (std::uint32_t id = 0; id < 3; ++id) f.graph.edges_by_id[id]->value.reducedCost = units[id];
    f.engine.clearGraphSupport();
    f.engine.solve();
    ASSERT_EQ(f.engine.getPaths().size(), c.delivered ? 1u : 0u);
    if (!c.delivered) return;
    EXPECT_EQ(f.engine.getPaths()[0].cost, c.pathUnits - 10);
}

INSTANTIATE_TEST_SUITE_P(Units, DijkstraMargin,
                         ::testing::Values(MarginCase{"MinusThreeIsNotEnough", 7, false},
                                           MarginCase{"MinusFourIsDelivered", 6, true},
                                           MarginCase{"EqualToDualIsNot", 10, false}),
                         [](const auto& info) { return info.param.name; });

TEST(Dijkstra, CheapestParallelEdgeIsReported) {
    DijkstraFixture f({edge(0, 1, 0, 5.0), edge(0, 1, 1, 3.0), edge(0, 1, 2, 3.0),
                       edge(1, 2, 3, 1.0)},
                      0, {2});
    const auto& paths = f.price({}, {10.0});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].edges, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(paths[0].cost, -6000000);
}

TEST(Dijkstra, RenumberedTargetRecomputesBounds) {
    DijkstraFixture f({edge(0, 1, 0, 1.0), edge(1, 2, 1, 1.0), edge(0, 3, 2, 1.0)}, 0, {2});
    EXPECT_EQ(f.price({}, {5.0}).size(), 1u);
    EXPECT_FALSE(f.graph.has_reverse_graph);
    // Vertex 3 cannot reach 2: with the old bounds it would stay unreached.
    f.sourceTargets.targets[0] = 3;
    const auto& paths = f.price({}, {5.0});
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].edges, (std::vector<std::uint32_t>{2}));
}

TEST(Dijkstra, CostOperations) {
    DijkstraFixture f({edge(0, 1, 0, 1.5), edge(1, 2, 1, 2.0)}, 0, {2});
    f.support.setTargetDuals({1.0});
    f.support.setDuals({{1, 1.0}}, {}, false);
    EXPECT_EQ(f.engine.calculateOriginalCost({0, 1}, {}), 3.5);
    // Half rule: 1.5 - 0.5, 2 - 0.5; minus the target dual.
    EXPECT_EQ(f.engine.calculateReducedCost({0, 1}, 0, {}), 2500000 - 1000000);
    EXPECT_THROW(f.engine.calculateOriginalCost({2}, {}), std::out_of_range);
    EXPECT_THROW(f.engine.calculateReducedCost({0}, 1, {}), std::out_of_range);
    EXPECT_FALSE(f.engine.hasResources());
    EXPECT_FALSE(f.engine.setDomLimit(3));
    EXPECT_EQ(f.engine.eliminateByReducedCost(-5), 0u);
}

TEST(DijkstraMemAllocatorTest, CreatesBlocksOnlyWhenNoneIsFree) {
    DijkstraMemAllocator pool(4);
    ::testing::internal::CaptureStdout();
    const auto a = pool.acquire();
    const auto b = pool.acquire();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Creating new block\nCreating new block\n");
    EXPECT_EQ(a.dist.size(), 4u);
    EXPECT_NE(a.index, b.index);
    pool.release(a.index);
    pool.release(DijkstraMemAllocator::kNoBlock);
    ::testing::internal::CaptureStdout();
    const auto c = pool.acquire();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(c.index, a.index);
    EXPECT_EQ(&c.dist, &a.dist);
}

// A pool that served a smaller graph before never hands out one of those shorter blocks once the
// length has grown, however many blocks are asked for at once.
TEST(DijkstraMemAllocatorTest, ShorterBlocksOfAnEarlierLengthAreNeverHandedOut) {
    DijkstraMemAllocator pool(0);
    pool.grow(3, 2);
    pool.grow(6, 2);
    EXPECT_EQ(pool.numBlocks(), 4u);
    ::testing::internal::CaptureStdout();
    std::vector<std::uint64_t> taken;
    for (int i = 0; i < 4; ++i) {
        const auto block = pool.acquire();
        EXPECT_GE(block.dist.size(), 6u);
        EXPECT_GE(block.pred.size(), 6u);
        taken.push_back(block.index);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Creating new block\nCreating new block\n");
    // The blocks of the current length come first, newest first.
    EXPECT_EQ(taken[0], 3u);
    EXPECT_EQ(taken[1], 2u);
    for (const std::uint64_t index : taken) pool.release(index);
    EXPECT_EQ(pool.numBlocks(), 6u);
    // Four free blocks of length 6 are there already: another build of the same size adds none.
    pool.grow(6, 4);
    EXPECT_EQ(pool.numBlocks(), 6u);
    pool.grow(6, 5);
    EXPECT_EQ(pool.numBlocks(), 7u);
}

TEST(DijkstraMemAllocatorTest, EnginesShareAndReturnBlocks) {
    DijkstraMemAllocator pool(3);
    DijkstraFixture f({edge(0, 1, 0, 1.0), edge(1, 2, 1, 1.0)}, 0, {2}, false, &pool);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(f.price({}, {5.0}).size(), 1u);
    EXPECT_EQ(f.price({}, {5.0}).size(), 1u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Creating new block\n");
}

struct TreeFixture : EngineFixture<GraphSupportNoResourceTree<GraphNoResource>> {
    TreeFixture(const std::vector<EdgeInfo0>& edges, std::vector<model::VertexId> targets,
                std::vector<double> demands, DijkstraMemAllocator* allocator = nullptr)
        : EngineFixture(edges, 0, std::move(targets), true),
          support(logger, settings, model, graph, sourceTargets, model::PathSense::NoneType, true,
                  std::move(demands)),
          engine(logger, support, nullptr, allocator) {}

    GraphSupportNoResourceTree<GraphNoResource> support;
    DijkstraTree<GraphNoResource> engine;
};

TEST(DijkstraTreeTest, MergesSharedEdgesWithSummedDemand) {
    // 0 -> 1 -> 2 and 0 -> 1 -> 3; demands 2 (target 2) and 3 (target 3).
    TreeFixture f({edge(0, 1, 0, 1.0), edge(1, 2, 1, 1.0), edge(1, 3, 2, 1.0)}, {2, 3},
                  {2.0, 3.0});
    f.support.setTargetDuals({20.0, 0.0});
    f.support.setDuals({}, {}, false);
    f.engine.clearGraphSupport();
    f.engine.solve();
    ASSERT_EQ(f.engine.getPaths().size(), 1u);
    const auto& path = f.engine.getPaths()[0];
    std::map<std::uint32_t, double> weights;
    for (std::size_t i = 0; i < path.edges.size(); ++i)
        weights[path.edges[i]] = path.edgeWeights[i];
    EXPECT_EQ(weights, (std::map<std::uint32_t, double>{{0, 5.0}, {1, 2.0}, {2, 3.0}}));
    // 5 + 2 + 3 units of 1e6 minus the dual of target 0.
    EXPECT_EQ(path.cost, 10000000 - 20000000);
    EXPECT_EQ(path.targetIndex, 0u);
    EXPECT_EQ(f.engine.calculateReducedCost(path.edges, 1, path.edgeWeights), path.cost);
    EXPECT_EQ(f.engine.calculateOriginalCost(path.edges, path.edgeWeights), 10.0);
}

TEST(DijkstraTreeTest, NothingReachedDeliversNothing) {
    TreeFixture f({edge(0, 1, 0, 1.0), edge(2, 3, 1, 1.0)}, {3}, {1.0});
    f.support.setTargetDuals({20.0});
    f.support.setDuals({}, {}, false);
    f.engine.solve();
    EXPECT_TRUE(f.engine.getPaths().empty());
}

TEST(DijkstraTreeTest, FailedSolveReturnsItsWorkBlock) {
    DijkstraMemAllocator pool(3);
    // One demand for two targets: delivering the second target fails.
    TreeFixture f({edge(0, 1, 0, 1.0), edge(0, 2, 1, 1.0)}, {1, 2}, {1.0}, &pool);
    f.support.setTargetDuals({20.0, 20.0});
    f.support.setDuals({}, {}, false);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(f.engine.solve(), std::out_of_range);
    EXPECT_THROW(f.engine.solve(), std::out_of_range);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Creating new block\n");
}

struct RandomPricingCase {
    std::string name;
    bool acyclic;
    bool shared;
    std::size_t targets;
    // Vertex duals are multiples of 0.5 in [minDual, maxDual].
    int minDual;
    int maxDual;
    bool pooled;
};

class RandomPricing : public ::testing::TestWithParam<RandomPricingCase> {};

// The engine must deliver exactly the targets whose best reduced cost (by
// path enumeration) is below their dual, with that cost. Costs and duals are
// multiples of 0.25 and 0.5, so every margin is far above one unit per edge.
TEST_P(RandomPricing, DeliversExactlyTheImprovingTargets) {
    const auto& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const auto edges = testing::randomEdges(seed, {9, 26, c.acyclic, 0, 20, 0.25});
        std::mt19937_64 rng(seed * 7919);
        std::vector<model::VertexId> targets;
        while (targets.size() < c.targets) {
            const auto t = static_cast<model::VertexId>(1 + rng() % 8);
            if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
        }
        DijkstraMemAllocator pool(9);
        DijkstraFixture f(edges, 0, targets, c.shared, c.pooled ? &pool : nullptr);
        ::testing::internal::CaptureStdout();
        for (int call = 0; call < 4; ++call) {
            SCOPED_TRACE(call);
            std::unordered_map<model::VertexId, double> duals;
            std::uniform_int_distribution<int> dual(c.minDual * 2, c.maxDual * 2);
            for (model::VertexId v = 0; v < 9; ++v)
                if (rng() % 2) duals[v] = dual(rng) * 0.5;
            std::vector<double> targetDuals;
            for (std::size_t i = 0; i < targets.size(); ++i)
                targetDuals.push_back(static_cast<double>(rng() % 31) * 0.5 - 2.0);

            // Oracle weights: cost minus the tail's dual. Under either rule a path
            // pays the duals of its tail vertices and never that of its last vertex,
            // as its column in the master does.
            std::vector<testing::WeightedEdge> weighted;
            for (const auto& e : edges) {
                const double d = duals.count(e.source_id) ? duals[e.source_id] : 0.0;
                const auto weight = static_cast<std::int64_t>((e.value.cost - d) * 1e6);
                weighted.push_back({e.source_id, e.target_id, weight, e.value.id});
            }
            std::map<std::uint64_t, std::int64_t> expected;
            for (std::size_t i = 0; i < targets.size(); ++i) {
                auto best = testing::bestSimplePath(9, weighted, 0, targets[i]);
                if (!best) continue;
                const auto targetDual = static_cast<std::int64_t>(targetDuals[i] * 1e6);
                if (*best < targetDual) expected[i] = *best - targetDual;
            }

            const auto& paths = f.price(duals, targetDuals);
            std::map<std::uint64_t, std::int64_t> delivered;
            for (const auto& p : paths) {
                delivered[p.targetIndex] = p.cost;
                // The edges form a path from the source to the target whose
                // reduced costs give the reported cost.
                std::uint32_t at = 0;
                std::int64_t sum = 0;
                for (auto id : p.edges) {
                    EXPECT_EQ(f.graph.getFromVertex(id), at);
                    at = f.graph.getToVertex(id);
                    sum += f.graph.edges_by_id[id]->value.reducedCost;
                }
                EXPECT_EQ(at, targets[p.targetIndex]);
                EXPECT_EQ(sum - f.support.getTargetDual(p.targetIndex), p.cost);
            }
            EXPECT_EQ(delivered, expected);
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.pooled ? "Creating new block\n" : "");
    }
}

// The search over the walks that begin with a prefix and whose next edge is none of the banned
// ones, on random cyclic graphs with two targets: per target its walk is the cheapest walk of
// the set in an enumeration (walks end where they first reach their target and never re-enter
// the source), at its reduced cost, and no target is left out whose set holds an accepted walk.
TEST(Dijkstra, PrefixSearchFindsEachTargetsCheapestWalkOfTheSet) {
    constexpr double kCap = 9.0;
    std::size_t checked = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 6;
        std::vector<EdgeInfo0> edges;
        for (std::uint32_t u = 0; u < n; ++u)
            for (std::uint32_t v = 1; v < n; ++v)
                if (u != v && rng() % 100 < 35)
                    edges.push_back(edge(u, v, static_cast<std::uint32_t>(edges.size()),
                                         1.0 + static_cast<double>(rng() % 3)));
        // Every vertex exists: the graph counts those its edges name.
        edges.push_back(edge(n - 2, n - 1, static_cast<std::uint32_t>(edges.size()), 3.0));
        const std::vector<model::VertexId> targets{n - 1, n - 2};
        DijkstraFixture f(edges, 0, targets);
        // Target duals just below the cap: every walk that costs less is accepted.
        f.price({}, {kCap - 0.5, kCap - 0.5});
        // Every walk from the source up to the cap, per target.
        std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> walks;
        std::vector<std::uint32_t> route;
        const std::function<void(std::uint32_t, double)> grow = [&](std::uint32_t at,
                                                                    double cost) {
            for (std::size_t t = 0; t < targets.size(); ++t)
                if (!route.empty() && at == targets[t]) walks.emplace_back(t, route);
            for (const EdgeInfo0& e : edges) {
                if (e.source_id != at || e.target_id == 0 || cost + e.value.cost > kCap) continue;
                route.push_back(e.value.id);
                grow(e.target_id, cost + e.value.cost);
                route.pop_back();
            }
        };
        grow(0, 0.0);
        const auto reaches = [&](const std::vector<std::uint32_t>& walk, std::size_t t,
                                 std::size_t upTo) {
            for (std::size_t k = 0; k < upTo; ++k)
                if (edges[walk[k]].target_id == targets[t]) return true;
            return false;
        };
        for (const auto& [target, walk] : walks) {
            for (std::size_t k = 0; k < walk.size(); ++k) {
                const std::vector<std::uint32_t> prefix(walk.begin(), walk.begin() + k);
                const std::vector<std::uint32_t> banned{walk[k]};
                const RcsppInterface::PrefixSearch found =
                    f.engine.searchFromPrefix(prefix, banned, 1u << 20);
                ASSERT_TRUE(found.complete);
                for (std::size_t t = 0; t < targets.size(); ++t) {
                    std::optional<std::int64_t> best;
                    for (const auto& [u, other] : walks) {
                        // The walk for target t ends at its first arrival there.
                        if (u != t || other.size() <= k || reaches(other, t, other.size() - 1) ||
                            !std::equal(prefix.begin(), prefix.end(), other.begin()) ||
                            other[k] == walk[k])
                            continue;
                        std::int64_t cost = 0;
                        for (const std::uint32_t id : other)
                            cost += f.graph.edges_by_id[id]->value.reducedCost;
                        cost -= f.support.getTargetDual(t);
                        if (cost < -static_cast<std::int64_t>(other.size()))
                            best = best ? std::min(*best, cost) : cost;
                    }
                    const auto it =
                        std::find_if(found.paths.begin(), found.paths.end(),
                                     [&](const Path<>& p) { return p.targetIndex == t; });
                    ASSERT_EQ(it != found.paths.end(), best.has_value()) << "target " << t;
                    if (best) {
                        EXPECT_EQ(it->cost, *best);
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 100U);
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, RandomPricing,
    ::testing::Values(
        // Acyclic graphs take duals of any sign.
        RandomPricingCase{"AcyclicHalfRule", true, false, 1, -2, 8, false},
        RandomPricingCase{"AcyclicSharedPlainRule", true, true, 1, -2, 8, false},
        RandomPricingCase{"AcyclicSeveralTargets", true, false, 3, -2, 8, true},
        RandomPricingCase{"AcyclicSharedSeveralTargetsPooled", true, true, 3, 0, 8, true},
        // Cyclic graphs only with duals that cannot make a cost negative.
        RandomPricingCase{"CyclicHalfRule", false, false, 1, -4, 0, false},
        RandomPricingCase{"CyclicSharedSeveralTargets", false, true, 2, -4, 0, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarvek
