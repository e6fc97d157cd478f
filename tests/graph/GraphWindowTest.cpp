#include "graph/Graph.hpp"
#include "graph/GraphFilter.hpp"

#include "support/ExpectThrow.hpp"
#include "support/GraphOracles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tarvek::graph {
namespace {

using testing::WindowInstance;

constexpr std::int32_t kUntouched = -77;

struct WindowRun {
    std::vector<bool> reached;
    std::vector<std::int32_t> times;
};

void applyKeptBits(const WindowInstance& instance, GraphFilter& filter) {
    filter.resize_vertices(instance.windows.size());
    filter.resize_edges(instance.edges.size());
    for (std::size_t v = 0; v < instance.windows.size(); ++v)
        filter.is_existing_vertices()[v] = instance.vertexKept[v];
    for (std::size_t e = 0; e < instance.edges.size(); ++e)
        filter.is_existing_edges()[e] = instance.edgeKept[e];
}

template <class G>
WindowRun runWindow(const WindowInstance& instance, std::uint32_t start, bool forward) {
    const G g = testing::buildWindowGraph<G>(instance);
    GraphFilter filter;
    applyKeptBits(instance, filter);
    WindowRun run{std::vector<bool>(instance.windows.size(), false),
                  std::vector<std::int32_t>(instance.windows.size(), kUntouched)};
    g.dijkstra_window(filter, start, forward, run.reached, run.times);
    return run;
}

template <class G>
class WindowSearch : public ::testing::Test {};

using ResourceGraphTypes = ::testing::Types<GraphVE, GraphVEGV, GraphGeneral>;
TYPED_TEST_SUITE(WindowSearch, ResourceGraphTypes);

// Both directions against the fixpoint over (vertex, time) states, with some
// vertices and edges removed by the filter. The windows (lower bounds 0 to 20,
// widths up to 12) are also moved across 0, across the forward pass's start
// value 2^30 - 1 and next to either 32-bit limit: the times must follow. On
// even seeds the filter also removes every edge to a vertex of lower or equal
// id, so that what it keeps has no cycle (searched in topological order).
TYPED_TEST(WindowSearch, MatchesBruteForceOverTimeStates) {
    int acyclicReached = 0;
    constexpr std::int32_t kOffsets[] = {0,
                                         -15,
                                         -1000000,
                                         kWindowForwardStart - 10,
                                         std::numeric_limits<std::int32_t>::max() - 64,
                                         std::numeric_limits<std::int32_t>::min()};
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        const std::uint32_t n = 2 + static_cast<std::uint32_t>(seed % 7);
        const std::int32_t offset = kOffsets[seed % std::size(kOffsets)];
        SCOPED_TRACE(offset);
        auto instance = testing::shiftWindows(
            testing::randomWindowInstance(seed, n, 3 * n, 0.15), offset);
        const bool acyclic = seed % 2 == 0;
        if (acyclic) {
            for (std::size_t e = 0; e < instance.edges.size(); ++e)
                if (instance.edges[e].head <= instance.edges[e].tail)
                    instance.edgeKept[e] = false;
        }
        const std::uint32_t start = static_cast<std::uint32_t>(seed % n);
        for (bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "forward" : "backward");
            const WindowRun run = runWindow<TypeParam>(instance, start, forward);
            const auto expected = testing::windowTimesBruteForce(instance, start, forward);
            const std::int32_t startBound = instance.windows[start][forward ? 0 : 1];
            for (std::uint32_t v = 0; v < n; ++v) {
                SCOPED_TRACE(v);
                EXPECT_EQ(run.reached[v], expected[v].has_value());
                acyclicReached += acyclic && expected[v] && v != start ? 1 : 0;
                if (expected[v]) {
                    EXPECT_EQ(run.times[v], *expected[v]);
                } else if (v == start) {
                    EXPECT_EQ(run.times[v], startBound);
                } else if (instance.vertexKept[v]) {
                    EXPECT_EQ(run.times[v], forward ? kWindowForwardStart : 0);
                } else {
                    EXPECT_EQ(run.times[v], kUntouched);
                }
            }
        }
    }
    EXPECT_GT(acyclicReached, 50);
}

// Chain 0 -> 1 -> 2, consumption 4 each, windows [2,9], [0,6], [3,10]:
// forward from 0 at 2, vertex 1 at 6 (its upper bound, still accepted),
// vertex 2 at 10 (its upper bound). With vertex 1's upper bound 5 the arrival
// at 6 is one unit late and nothing behind vertex 0 is reached.
TYPED_TEST(WindowSearch, ForwardAcceptsTheUpperBoundExactly) {
    WindowInstance instance{{{2, 9}, {0, 6}, {3, 10}},
                            {{0, 1, 4}, {1, 2, 4}},
                            {true, true, true},
                            {true, true}};
    WindowRun run = runWindow<TypeParam>(instance, 0, true);
    EXPECT_EQ(run.times, (std::vector<std::int32_t>{2, 6, 10}));
    EXPECT_EQ(run.reached, (std::vector<bool>{true, true, true}));

    instance.windows[1] = {0, 5};
    run = runWindow<TypeParam>(instance, 0, true);
    EXPECT_EQ(run.times, (std::vector<std::int32_t>{2, kWindowForwardStart, kWindowForwardStart}));
    EXPECT_EQ(run.reached, (std::vector<bool>{true, false, false}));
}

// Backward towards 2 (window [0,7]) over 0 -> 1 -> 2, consumption 4 each:
// vertex 1 may leave at 7 - 4 = 3, vertex 0 at 3 - 4 = -1, inside its window
// [-5, 9]. Vertex 1's window [3, 8] accepts its lower bound exactly; [4, 8]
// rejects it and vertex 0 with it.
TYPED_TEST(WindowSearch, BackwardFormsNegativeTimes) {
    WindowInstance instance{{{-5, 9}, {3, 8}, {0, 7}},
                            {{0, 1, 4}, {1, 2, 4}},
                            {true, true, true},
                            {true, true}};
    WindowRun run = runWindow<TypeParam>(instance, 2, false);
    EXPECT_EQ(run.times, (std::vector<std::int32_t>{-1, 3, 7}));
    EXPECT_EQ(run.reached, (std::vector<bool>{true, true, true}));

    instance.windows[1] = {4, 8};
    run = runWindow<TypeParam>(instance, 2, false);
    EXPECT_EQ(run.reached, (std::vector<bool>{false, false, true}));
}

// Latest time exactly 0 still counts: 0 -> 1 with consumption 3 and vertex 1's
// window [0, 3] leaves vertex 0 at 3 - 3 = 0, equal to the initial value.
TYPED_TEST(WindowSearch, BackwardReachesALatestTimeOfZero) {
    const WindowInstance instance{{{0, 5}, {0, 3}}, {{0, 1, 3}}, {true, true}, {true}};
    const WindowRun run = runWindow<TypeParam>(instance, 1, false);
    EXPECT_EQ(run.times, (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(run.reached, (std::vector<bool>{true, true}));
}

// A removed start gets its bound but reaches nothing; removed vertices are
// not written; a removed edge between kept vertices is not used.
TYPED_TEST(WindowSearch, RemovedStartVertexAndEdge) {
    const WindowInstance instance{{{1, 9}, {0, 9}, {0, 9}, {0, 9}},
                                  {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}},
                                  {false, true, false, true},
                                  {true, true, false}};
    WindowRun run = runWindow<TypeParam>(instance, 0, true);
    EXPECT_EQ(run.times,
              (std::vector<std::int32_t>{1, kWindowForwardStart, kUntouched, kWindowForwardStart}));
    EXPECT_EQ(run.reached, (std::vector<bool>{false, false, false, false}));

    run = runWindow<TypeParam>(instance, 1, true);
    EXPECT_EQ(run.times,
              (std::vector<std::int32_t>{kUntouched, 0, kUntouched, kWindowForwardStart}));
    EXPECT_EQ(run.reached, (std::vector<bool>{false, true, false, false}));
}

// Times on the far side of the initial values are found like any other:
// forward, arrivals at 2^30 - 1 and at 2^31 - 1 (0 -> 1 -> 2); backward,
// departures at -1 and at -2^31 (2 <- 1 <- 0 from vertex 2's upper bound 2).
TYPED_TEST(WindowSearch, TimesBeyondTheInitialValuesAreReached) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const WindowInstance forwardCase{{{0, 10}, {0, kMax}, {0, kMax}},
                                     {{0, 1, kWindowForwardStart},
                                      {1, 2, kMax - kWindowForwardStart}},
                                     {true, true, true},
                                     {true, true}};
    WindowRun run = runWindow<TypeParam>(forwardCase, 0, true);
    EXPECT_EQ(run.reached, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(run.times, (std::vector<std::int32_t>{0, kWindowForwardStart, kMax}));

    const WindowInstance backwardCase{{{kMin, 0}, {kMin, 0}, {0, 2}},
                                      {{0, 1, kMax}, {1, 2, 3}},
                                      {true, true, true},
                                      {true, true}};
    run = runWindow<TypeParam>(backwardCase, 2, false);
    EXPECT_EQ(run.reached, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(run.times, (std::vector<std::int32_t>{kMin, -1, 2}));
}

// Sums that leave the 32-bit range. Forward: 2000000000 + 2000000000 exceeds
// vertex 1's upper bound 2^31 - 1, so vertex 1 is not reached (a wrapped sum
// would be negative, be raised to the lower bound 0 and wrongly reach it).
// Backward: 2000000000 - (-2000000000) is clamped to vertex 0's upper bound
// 2^31 - 1 (a wrapped sum would fall below the lower bound and be dropped).
TYPED_TEST(WindowSearch, SumsBeyondThirtyTwoBitsDoNotWrap) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const WindowInstance forwardCase{{{2000000000, kMax}, {0, kMax}},
                                     {{0, 1, 2000000000}},
                                     {true, true},
                                     {true}};
    WindowRun run = runWindow<TypeParam>(forwardCase, 0, true);
    EXPECT_EQ(run.reached, (std::vector<bool>{true, false}));
    EXPECT_EQ(run.times[1], kWindowForwardStart);

    const WindowInstance backwardCase{{{0, kMax}, {0, 2000000000}},
                                      {{0, 1, -2000000000}},
                                      {true, true},
                                      {true}};
    run = runWindow<TypeParam>(backwardCase, 1, false);
    EXPECT_EQ(run.reached, (std::vector<bool>{true, true}));
    EXPECT_EQ(run.times[0], kMax);
}

TEST(WindowSearchErrors, BackwardNeedsTheReverseGraph) {
    const WindowInstance instance{{{0, 5}, {0, 5}}, {{0, 1, 1}}, {true, true}, {true}};
    GraphVE g = testing::buildWindowGraph<GraphVE>(instance);
    g.drop_reverse_graph();
    GraphFilter filter;
    applyKeptBits(instance, filter);
    std::vector<bool> reached(2, false);
    std::vector<std::int32_t> times(2, kUntouched);
    test::expectThrow<std::logic_error>(
        [&] { g.dijkstra_window(filter, 1, false, reached, times); },
        "Backward dijkstra_window() requires a reverse graph");
    EXPECT_EQ(times, (std::vector<std::int32_t>{kUntouched, kUntouched}));
    EXPECT_EQ(reached, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace tarvek::graph
