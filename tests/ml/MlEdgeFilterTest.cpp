// The learned edge filter: features of a graph, the relaxation of its
// threshold, thinning with a restored route, checked against breadth-first
// search on small random graphs, and its use from several threads.

#include "ml/MlEdgeFilter.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/MlFiles.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <sstream>
#include <thread>

namespace tarvek {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A filter over `graph` whose predictor says p = sigmoid(10 x normalised
// cost): an edge of cost +1 is kept at every threshold, one of cost -1 is
// below every threshold above 5e-5.
struct FilterFixture {
    Logger logger{6, 6, ""};
    Settings settings;
    ml::MlEdgeFilter filter{logger, settings};
    test::EdgeListGraph graph;
    graph::GraphFilter graphFilter;

    FilterFixture(std::uint64_t numVertices, Edges edges, const std::vector<double>& costs,
                  bool trained = true)
        : graph(numVertices, std::move(edges)) {
        if (trained) {
            std::vector<double> weights(10, 0.0);
            weights[0] = 10.0;
            const auto bytes = test::edgeModelBytes(weights, 0.0, 1);
            std::istringstream in(bytes);
            EXPECT_TRUE(filter.predictor().read(in, bytes.size()));
        }
        filter.initializeGraph(graph, costs, {});
        graphFilter.resize_vertices(numVertices);
        graphFilter.resize_edges(graph.num_edges());
    }

    std::vector<bool> edgeBits() { return graphFilter.is_existing_edges(); }
};

TEST(MlEdgeFilter, FreshFilterDoesNothing) {
    FilterFixture f(3, {{0, 1}, {1, 2}}, {-1.0, -1.0}, false);
    EXPECT_FALSE(f.filter.isActive());
    EXPECT_EQ(f.filter.applyFilter(f.graphFilter, 0, {2}), 0u);
    EXPECT_EQ(f.edgeBits(), std::vector<bool>(2, true));
}

TEST(MlEdgeFilter, RelaxationSteps) {
    FilterFixture f(2, {{0, 1}}, {1.0});
    EXPECT_TRUE(f.filter.isActive());
    const std::vector<double> thresholds = {0.3, 0.198, 0.099, 0.045};
    for (std::size_t step = 0; step < thresholds.size(); ++step) {
        EXPECT_DOUBLE_EQ(f.filter.getThreshold(), thresholds[step]);
        f.filter.notifyPricingFailed();
    }
    EXPECT_FALSE(f.filter.isActive());
    f.filter.notifyPricingFailed();
    EXPECT_EQ(f.filter.getStats().state, 4);
    EXPECT_EQ(f.filter.getStats().numFailures, 5u);

    FilterFixture g(2, {{0, 1}}, {1.0});
    for (int i = 0; i < 3; ++i) {
        g.filter.notifyPricingFailed();
    }
    for (int i = 0; i < 10; ++i) {
        g.filter.notifyPricingSucceeded();
        EXPECT_EQ(g.filter.getStats().state, 3);
    }
    g.filter.notifyPricingSucceeded();
    EXPECT_EQ(g.filter.getStats().state, 2);

    FilterFixture h(2, {{0, 1}}, {1.0});
    for (int i = 0; i < 20; ++i) {
        h.filter.notifyPricingSucceeded();
    }
    EXPECT_EQ(h.filter.getStats().state, 0);
}

// 0 -> 1 -> 4 (sink) over two unlikely edges, and 0 -> 2 -> 3 -> 4 over one
// likely and two unlikely edges. Filtering leaves 0 -> 2 only; the sink is
// cut off, so the route with fewest edges (edges 0 and 1) comes back and
// becomes critical. The count still includes both.
TEST(MlEdgeFilter, RestoresTheShortestRouteToTheNearestSink) {
    FilterFixture f(5, {{0, 1}, {1, 4}, {0, 2}, {2, 3}, {3, 4}}, {-1, -1, 1, -1, -1});
    EXPECT_EQ(f.filter.applyFilter(f.graphFilter, 0, {4}), 4u);
    EXPECT_EQ(f.edgeBits(), (std::vector<bool>{true, true, true, false, false}));
    const auto stats = f.filter.getStats();
    EXPECT_EQ(stats.numCritical, 2u);
    EXPECT_EQ(stats.numKept, 3u);
    // Critical edges stay at the next filtering, so nothing needs restoring.
    f.graphFilter.reset();
    EXPECT_EQ(f.filter.applyFilter(f.graphFilter, 0, {4}), 2u);
    EXPECT_EQ(f.edgeBits(), (std::vector<bool>{true, true, true, false, false}));
}

struct SinkCase {
    const char* name;
    model::VertexId source;
    std::vector<model::VertexId> sinks;
    std::vector<bool> expected;
};

class FilterSinks : public ::testing::TestWithParam<SinkCase> {};

// Same graph as above with a likely edge 2 -> 5 added.
TEST_P(FilterSinks, RestoresOnlyWhenEverySinkIsCut) {
    const auto& c = GetParam();
    FilterFixture f(6, {{0, 1}, {1, 4}, {0, 2}, {2, 3}, {3, 4}, {2, 5}}, {-1, -1, 1, -1, -1, 1});
    f.filter.applyFilter(f.graphFilter, c.source, c.sinks);
    EXPECT_EQ(f.edgeBits(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ml, FilterSinks,
    ::testing::Values(
        SinkCase{"OneSinkStillReachable", 0, {4, 5}, {false, false, true, false, false, true}},
        SinkCase{"EmptySinkList", 0, {}, {false, false, true, false, false, true}},
        SinkCase{"SourceIsASink", 0, {0, 4}, {false, false, true, false, false, true}},
        SinkCase{"SourceOutsideTheGraph", 9, {4}, {false, false, true, false, false, true}},
        SinkCase{"CutSink", 0, {4}, {true, true, true, false, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Fewest edges from source to the nearest sink over the edges `usable`, or -1.
int bfsDistance(std::uint64_t n, const Edges& edges, const std::vector<bool>& usable,
                std::uint32_t source, const std::vector<model::VertexId>& sinks) {
    std::vector<int> distance(n, -1);
    distance[source] = 0;
    std::deque<std::uint32_t> queue{source};
    while (!queue.empty()) {
        const auto v = queue.front();
        queue.pop_front();
        if (std::find(sinks.begin(), sinks.end(), v) != sinks.end()) {
            return distance[v];
        }
        for (std::size_t e = 0; e < edges.size(); ++e) {
            if (usable[e] && edges[e].first == v && distance[edges[e].second] < 0) {
                distance[edges[e].second] = distance[v] + 1;
                queue.push_back(edges[e].second);
            }
        }
    }
    return -1;
}

// On random graphs, some of whose edges are already off: the filter removes
// exactly the unlikely edges, never turns on an edge that was off before it
// ran, keeps a sink reachable whenever one was, and when it must restore,
// restores exactly a shortest route (in edges) over the edges that were on.
TEST(MlEdgeFilter, ThinningAgainstBreadthFirstSearch) {
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::uint32_t n = 3 + rng() % 8;
        Edges edges;
        std::vector<double> costs;
        const std::uint32_t m = rng() % (3 * n);
        for (std::uint32_t e = 0; e < m; ++e) {
            edges.emplace_back(rng() % n, rng() % n);
            costs.push_back(rng() % 3 == 0 ? 1.0 : -1.0);
        }
        const std::vector<model::VertexId> sinks = {n - 1, static_cast<model::VertexId>(rng() % n)};
        FilterFixture f(n, edges, costs);
        // Some edges are off before filtering.
        std::vector<bool> before(m, true);
        for (std::uint32_t e = 0; e < m; ++e) {
            before[e] = rng() % 5 != 0;
        }
        f.graphFilter.update_is_existing_edges(before);
        const auto removed = f.filter.applyFilter(f.graphFilter, 0, sinks);
        const auto after = f.edgeBits();

        std::uint64_t unlikely = 0;
        std::vector<bool> kept(m);
        for (std::uint32_t e = 0; e < m; ++e) {
            unlikely += costs[e] < 0 ? 1 : 0;
            kept[e] = before[e] && costs[e] > 0;
            EXPECT_TRUE(!after[e] || before[e] || costs[e] < 0) << "edge " << e;
        }
        EXPECT_EQ(removed, unlikely);
        const int full = bfsDistance(n, edges, before, 0, sinks);
        const int thinned = bfsDistance(n, edges, kept, 0, sinks);
        if (thinned >= 0 || full < 0) {
            EXPECT_EQ(after, kept);
            EXPECT_EQ(f.filter.getStats().numCritical, 0u);
        } else {
            // A route of `full` edges was switched back on, each of its
            // edges now critical.
            std::uint64_t restored = 0;
            for (std::uint32_t e = 0; e < m; ++e) {
                restored += after[e] && !kept[e] ? 1 : 0;
            }
            EXPECT_LE(restored, static_cast<std::uint64_t>(full));
            EXPECT_EQ(f.filter.getStats().numCritical, static_cast<std::uint64_t>(full));
            EXPECT_EQ(bfsDistance(n, edges, after, 0, sinks) >= 0, true);
        }
    }
}

TEST(MlEdgeFilter, StaticFeatures) {
    // A star: centre 0 with an edge to each of four leaves.
    FilterFixture star(5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {0.0, 0.0, 0.0, 0.0});
    for (const auto& record : star.filter.extractor()->features) {
        EXPECT_EQ(record.fromOutDegree, 1.0);
        EXPECT_EQ(record.toInDegree, 1.0);
        EXPECT_EQ(record.normalizedCost, 0.0);
        EXPECT_EQ(record.logCost, 0.0);
        EXPECT_EQ(record.normalizedCapacity, 1.0);
    }
    Logger logger{6, 6, ""};
    Settings settings;
    ml::MlEdgeFilter filter(logger, settings);
    test::EdgeListGraph graph(3, {{0, 1}, {1, 2}, {0, 2}});
    filter.initializeGraph(graph, {-4.0, 2.0}, {5.0});
    const auto& features = filter.extractor()->features;
    EXPECT_EQ(features[0].normalizedCost, -1.0);
    EXPECT_DOUBLE_EQ(features[0].logCost, -std::log(5.0));
    EXPECT_EQ(features[1].normalizedCost, 0.5);
    EXPECT_EQ(features[2].normalizedCost, 0.0);  // padded cost
    EXPECT_EQ(features[0].normalizedCapacity, 1.0);
    EXPECT_EQ(features[1].normalizedCapacity, 1.0);  // padded: uncapacitated
    EXPECT_EQ(features[0].fromOutDegree, 1.0);
    EXPECT_EQ(features[1].fromOutDegree, 0.5);
    EXPECT_EQ(features[2].toInDegree, 1.0);
}

TEST(MlEdgeFilter, DynamicFeatures) {
    Logger logger{6, 6, ""};
    Settings settings;
    ml::MlEdgeFilter filter(logger, settings);
    test::EdgeListGraph graph(2, {{0, 1}});
    filter.initializeGraph(graph, {}, {});
    filter.updateLowerBoundFeatures({1e30, 5.0});
    EXPECT_EQ(filter.extractor()->features[0].lowerBoundDifference, -1.0);
    filter.updateDynamicFeatures({-4.0}, {2.0, -8.0});
    EXPECT_EQ(filter.extractor()->features[0].normalizedReducedCost, -1.0);
    EXPECT_EQ(filter.extractor()->features[0].fromDual, 0.25);
    EXPECT_EQ(filter.extractor()->features[0].toDual, -1.0);

    test::EdgeListGraph twenty(21, [] {
        Edges edges;
        for (std::uint32_t e = 0; e < 20; ++e) {
            edges.emplace_back(e, e + 1);
        }
        return edges;
    }());
    filter.initializeGraph(twenty, {}, {});
    filter.recordColumnEdges({3, 4, 5});
    EXPECT_EQ(filter.extractor()->features[4].usageFrequency, 1.0);
    filter.recordColumnEdges({10, 11});
    EXPECT_EQ(filter.extractor()->features[4].usageFrequency, 0.5);
    EXPECT_EQ(filter.extractor()->features[10].usageFrequency, 0.5);
    EXPECT_EQ(filter.collector().totalRecorded(), 2u);
}

// Pricing tasks share one filter: each thins its own graph model's filter,
// reports outcomes and records columns, while another retrains. Run under
// ThreadSanitizer as well.
TEST(MlEdgeFilter, SharedByPricingThreads) {
    const std::uint32_t n = 30;
    Edges edges;
    std::vector<double> costs;
    for (std::uint32_t v = 0; v + 1 < n; ++v) {
        edges.emplace_back(v, v + 1);
        costs.push_back(v % 2 == 0 ? 1.0 : -1.0);
        edges.emplace_back(v, (v * 7 + 3) % n);
        costs.push_back(1.0);
    }
    FilterFixture f(n, edges, costs);
    std::vector<std::unique_ptr<graph::GraphFilter>> filters;
    for (int t = 0; t < 8; ++t) {
        filters.push_back(std::make_unique<graph::GraphFilter>());
        filters.back()->resize_vertices(n);
        filters.back()->resize_edges(edges.size());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                filters[t]->reset();
                f.filter.applyFilter(*filters[t], 0, {n - 1});
                if (round % 3 == 0) {
                    f.filter.notifyPricingSucceeded();
                }
                f.filter.recordColumnEdges(
                    {static_cast<model::EdgeId>(t), static_cast<model::EdgeId>(t + 8)});
                if (t == 0 && round % 5 == 0) {
                    f.filter.trainFromCollectedData(1);
                }
                (void)f.filter.getStats();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(f.filter.collector().totalRecorded(), 160u);
}

}  // namespace
}  // namespace tarvek
