#include "graph/WalkWindows.hpp"

#include "graph/Graph.hpp"
#include "support/RandomResourceGraphs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace tarvek {
namespace {

using testing::ResourceGraphSpec;

// The states (vertex, first-resource value) a window-feasible walk can be in, followed one edge
// at a time: an arrival below a window waits for its lower end, one above it is refused.
std::vector<std::vector<bool>> reachableStates(const ResourceGraphSpec& spec, std::uint32_t from,
                                               int value, int largest) {
    std::vector<std::vector<bool>> seen(spec.vertices.size(),
                                        std::vector<bool>(static_cast<std::size_t>(largest) + 1));
    std::deque<std::pair<std::uint32_t, int>> queue{{from, value}};
    seen[from][static_cast<std::size_t>(value)] = true;
    while (!queue.empty()) {
        const auto [u, x] = queue.front();
        queue.pop_front();
        for (const auto& e : spec.edges) {
            if (e.tail != u) continue;
            const int next = std::max(spec.vertices[e.head].lower, x + e.consumption);
            if (next > spec.vertices[e.head].upper || seen[e.head][static_cast<std::size_t>(next)])
                continue;
            seen[e.head][static_cast<std::size_t>(next)] = true;
            queue.emplace_back(e.head, next);
        }
    }
    return seen;
}

// Per vertex, [least value a walk from the source arrives with, largest value from which a walk
// still reaches the target], empty when either is missing or they cross.
std::vector<graph::WalkWindow> bruteForceWindows(const ResourceGraphSpec& spec,
                                                 std::uint32_t source, std::uint32_t target) {
    int largest = 0;
    for (const auto& v : spec.vertices) largest = std::max(largest, v.upper);
    const std::size_t n = spec.vertices.size();
    std::vector<graph::WalkWindow> windows(n);
    const auto& s = spec.vertices[source];
    const auto fromSource = s.lower <= s.upper ? reachableStates(spec, source, s.lower, largest)
                                               : std::vector<std::vector<bool>>(n, std::vector<bool>(largest + 1));
    for (std::uint32_t v = 0; v < n; ++v) {
        std::optional<int> earliest;
        std::optional<int> latest;
        for (int x = spec.vertices[v].lower; x <= spec.vertices[v].upper; ++x) {
            if (!earliest && fromSource[v][static_cast<std::size_t>(x)]) earliest = x;
            const auto onward = reachableStates(spec, v, x, largest);
            for (int y = 0; y <= largest; ++y)
                if (onward[target][static_cast<std::size_t>(y)]) latest = x;
        }
        if (earliest && latest && *earliest <= *latest) windows[v] = {*earliest, *latest};
        else windows[v] = {std::numeric_limits<std::int32_t>::max(),
                           std::numeric_limits<std::int32_t>::min()};
    }
    return windows;
}

// Random graphs with cycles, self-loops, parallel edges and edges that consume nothing, and
// every other round the same without the edges that lead to a lower id (acyclic graphs, which
// are searched in topological order instead): every window is the one the state enumeration
// gives, for every source and target pair tried.
TEST(WalkWindows, MatchTheEnumerationOfWalkStates) {
    std::mt19937 rng(20261214);
    int nonEmpty = 0;
    int empty = 0;
    int acyclicNonEmpty = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        ResourceGraphSpec spec = testing::randomResourceGraph(rng, 3 + rng() % 6);
        for (auto& e : spec.edges)
            if (rng() % 4 == 0) e.consumption = 0;
        const bool acyclic = round % 2 == 1;
        if (acyclic)
            std::erase_if(spec.edges, [](const auto& e) { return e.head <= e.tail; });
        const auto graph = testing::buildResourceGraph<graph::GraphVE>(spec);
        const auto n = static_cast<std::uint32_t>(spec.vertices.size());
        const std::uint32_t source = rng() % n;
        const std::uint32_t target = rng() % n;
        const auto got = graph::walkWindows(graph, source, target);
        const auto expected = bruteForceWindows(spec, source, target);
        ASSERT_EQ(got.size(), expected.size());
        for (std::uint32_t v = 0; v < n; ++v) {
            SCOPED_TRACE(v);
            EXPECT_EQ(got[v].empty(), expected[v].empty());
            if (expected[v].empty()) {
                ++empty;
                continue;
            }
            ++nonEmpty;
            acyclicNonEmpty += acyclic ? 1 : 0;
            EXPECT_EQ(got[v].lower, expected[v].lower);
            EXPECT_EQ(got[v].upper, expected[v].upper);
        }
    }
    EXPECT_GT(nonEmpty, 50);
    EXPECT_GT(empty, 10);
    EXPECT_GT(acyclicNonEmpty, 25);
}

// A negative consumption anywhere leaves every window as the graph holds it.
TEST(WalkWindows, NegativeConsumptionKeepsTheGraphsWindows) {
    std::mt19937 rng(7);
    ResourceGraphSpec spec = testing::randomResourceGraph(rng, 6);
    spec.edges.back().consumption = -1;
    const auto graph = testing::buildResourceGraph<graph::GraphVE>(spec);
    const auto got = graph::walkWindows(graph, 0, 5);
    for (std::uint32_t v = 0; v < 6; ++v) {
        EXPECT_EQ(got[v].lower, spec.vertices[v].lower);
        EXPECT_EQ(got[v].upper, spec.vertices[v].upper);
    }
}

}  // namespace
}  // namespace tarvek
