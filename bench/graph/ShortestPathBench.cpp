// Times the A* search and the resource-free pricing engines on seeded random
// graphs. Prints a CSV header, then one line per case; exits non-zero when a
// result disagrees with the reference search.
//
// Usage: tarvek_graph_bench [vertices ...]   (default: 10000 100000 1000000)

#include "graph/Dijkstra.hpp"
#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using tarvek::Dijkstra;
using tarvek::DijkstraMemAllocator;
using tarvek::DijkstraTree;
using tarvek::GraphSupportNoResource;
using tarvek::GraphSupportNoResourceTree;
using tarvek::IModel;
using tarvek::Logger;
using tarvek::Settings;
using tarvek::graph::GraphNoResource;
namespace model = tarvek::model;
namespace instance = tarvek::instance;
using EdgeInfo = tarvek::graph::edge_info<instance::EdgeData0>;
// Marks a vertex without a distance in `dist`, and also serves as the cutoff that prunes nothing
// in the zero-bounds case.
constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();

// A layered, acyclic graph: every vertex has `degree` edges to vertices a
// little further on, costs 1..10; vertex 0 reaches the last vertex.
std::vector<EdgeInfo> makeEdges(std::uint32_t n, std::uint32_t degree, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint32_t> step(1, 50);
    std::uniform_int_distribution<int> cost(1, 10);
    std::vector<EdgeInfo> edges;
    edges.reserve(static_cast<std::size_t>(n) * degree);
    // The last vertex gets no outgoing edges, so the list ends up with (n - 1) * degree entries,
    // slightly under the reserved size.
    for (std::uint32_t u = 0; u + 1 < n; ++u) {
        for (std::uint32_t k = 0; k < degree; ++k) {
            // The first edge of each vertex goes to its successor; this chain keeps every vertex
            // reachable from 0. The others jump 1 to 50 ahead and are clamped to the last vertex:
            // with n = 1000, u = 990 and a step of 30, v is 999 rather than 1020. Parallel edges
            // can therefore occur.
            const std::uint32_t v = k == 0 ? u + 1 : std::min(n - 1, u + step(rng));
            EdgeInfo e;
            e.source_id = u;
            e.target_id = v;
            e.value.id = static_cast<std::uint32_t>(edges.size());
            e.value.cost = cost(rng);
            edges.push_back(e);
        }
    }
    return edges;
}

struct Timing {
    double medianMs;
    double minMs;
};

// Calls `run` once untimed, then `repeats` times. Whatever the last call leaves in captured
// variables is what the caller checks afterwards. `repeats` must be at least 1, since the median
// and minimum are read from the samples.
Timing timeRuns(int repeats, const std::function<void()>& run) {
    run();  // warm-up
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    }
    std::sort(ms.begin(), ms.end());
    // With an odd count the middle sample is the median: index 3 of 7, 1 of 3, 0 of 1.
    return {ms[ms.size() / 2], ms.front()};
}

void printLine(const char* name, std::uint32_t n, std::size_t m, const Timing& t,
               std::uint64_t settled, std::size_t paths, std::int64_t checksum) {
    // 100000 settled vertices at a median of 50 ms give 2000000 per second. A median of zero
    // prints a rate of 0 instead of dividing by it.
    const double perSecond =
        t.medianMs > 0 ? static_cast<double>(settled) / (t.medianMs / 1000.0) : 0;
    std::printf("%s,%u,%zu,1,%.3f,%.3f,%llu,%.0f,%zu,%lld\n", name, n, m, t.medianMs, t.minMs,
                static_cast<unsigned long long>(settled), perSecond, paths,
                static_cast<long long>(checksum));
}

// Counts the vertices that hold a distance, not the queue operations of the search.
std::uint64_t countReached(const std::vector<std::int64_t>& dist) {
    return static_cast<std::uint64_t>(
        std::count_if(dist.begin(), dist.end(), [](std::int64_t d) { return d != kUnreached; }));
}

// Runs all cases for one size on a single graph, seeded by n so that a size gives the same input
// on each run. Failed checks only clear `ok`, so the remaining cases still print their lines.
bool runSize(std::uint32_t n) {
    const int repeats = n >= 1000000 ? 1 : (n >= 100000 ? 3 : 7);
    const auto edges = makeEdges(n, 4, n);
    const std::size_t m = edges.size();
    bool ok = true;

    Logger logger(6, 6, "");
    Settings settings;
    IModel model;
    GraphNoResource graph(edges, 0, false, true);
    const std::vector<std::uint32_t> targets{n - 1};
    // Fixed-point weight in millionths: a cost of 7 becomes 7000000.
    const auto costWeight = [](const auto& e) {
        return static_cast<std::int64_t>(e.value.cost * 1000000);
    };
    // Read from the edge during the search, so the result depends on the duals set last.
    const auto rcWeight = [](const auto& e) { return e.value.reducedCost; };
    model::GraphSourceTargets sourceTargets{{n - 1}, 0};
    GraphSupportNoResource<GraphNoResource> support(logger, settings, model, graph, sourceTargets,
                                                    model::PathSense::NoneType, false);
    // Has to come before the A* runs: they weigh edges by reduced cost, yet are checked against
    // `shortest`, which is built from plain costs. The two agree only without duals.
    support.setDuals({}, {}, false);

    std::vector<std::int64_t> bounds;
    graph.lower_bounds_to_targets<std::int64_t>(targets, true, costWeight, bounds);
    // The bound at the source is the full distance from vertex 0 to the target, the reference for
    // both A* cases.
    const std::int64_t shortest = bounds[0];
    std::vector<std::int64_t> dist;
    std::vector<std::uint32_t> pred;

    // A* with exact bounds, cutoff just above the shortest path.
    const std::vector<std::int64_t> cutoff{shortest + 1};
    // For a shortest path of 20000000 the cutoff is 20000001, so the path itself still lies
    // strictly below it.
    const Timing bounded = timeRuns(repeats, [&] {
        graph.astar<std::int64_t>(0, true, rcWeight, dist, pred, targets, cutoff, bounds);
    });
    ok = ok && dist[n - 1] == shortest;
    printLine("astar_bounds", n, m, bounded, countReached(dist), 0, dist[n - 1]);

    // A* with zero bounds and no cutoff: plain Dijkstra.
    const std::vector<std::int64_t> zero(n, 0);
    const std::vector<std::int64_t> open{kUnreached};
    const Timing plain = timeRuns(repeats, [&] {
        graph.astar<std::int64_t>(0, true, rcWeight, dist, pred, targets, open, zero);
    });
    ok = ok && dist[n - 1] == shortest;
    printLine("astar_zero_bounds", n, m, plain, countReached(dist), 0, dist[n - 1]);

    // The engine's result against an exact search on the current reduced
    // costs: the path is delivered exactly when it beats the target dual.
    // Returns the vertices that search reaches.
    const auto checkEngine = [&](std::vector<model::VertexId> const& ts, std::int64_t dual,
                                 const auto& paths, bool tree) {
        // Computed afresh, because `bounds` comes from plain costs and could overestimate once
        // duals make edges cheaper.
        std::vector<std::int64_t> exact;
        graph.lower_bounds_to_targets<std::int64_t>(ts, true, rcWeight, exact);
        std::vector<std::int64_t> cutoffs(ts.size(), dual);
        // Overwrites the shared `dist` and `pred`. The settled count printed for the engines comes
        // from this reference search, not from the engine.
        graph.astar<std::int64_t>(0, true, rcWeight, dist, pred, ts, cutoffs, exact);
        if (tree) {
            // Only the number of paths is checked here; the tree's cost is checked after this
            // call.
            ok = ok && paths.size() == 1;
        } else {
            // A tie with the dual does not count as improving. The delivered cost is the distance
            // minus the dual, hence negative.
            const bool improving = exact[0] < dual;
            ok = ok && paths.size() == (improving ? 1u : 0u) &&
                 (!improving || paths[0].cost == exact[0] - dual);
        }
        return countReached(dist);
    };

    Dijkstra<GraphNoResource> engine(logger, support, nullptr, nullptr);
    // One cost unit above the shortest path: 20000000 scaled gives a dual of 21.0. Without vertex
    // duals there is thus an improving path to find.
    const double targetDual = static_cast<double>(shortest) / 1e6 + 1.0;
    // One complete pricing call, with the dual updates inside the timed part. The support is
    // cleared before each solve, since the check expects at most one path however many repeats
    // ran.
    const auto price = [&](const std::unordered_map<model::VertexId, double>& duals) {
        support.setTargetDuals({targetDual});
        support.setDuals(duals, {}, false);
        engine.clearGraphSupport();
        engine.solve();
    };
    // Zero stands for no path; it cannot be mistaken for a delivered path that passed the check,
    // whose cost is below zero.
    const auto pathCost = [](const auto& paths) { return paths.empty() ? 0 : paths[0].cost; };

    // No duals: the cost bounds serve every call.
    const Timing costBounds = timeRuns(repeats, [&] { price({}); });
    std::uint64_t settled = checkEngine(targets, support.getTargetDual(0), support.paths, false);
    printLine("dijkstra_cost_bounds", n, m, costBounds, settled, support.paths.size(),
              pathCost(support.paths));

    // Positive duals make edges cheaper than their costs: the bounds of every
    // call come from the reduced costs.
    std::unordered_map<model::VertexId, double> positiveDuals;
    // Vertices 1, 14, 27 and so on get a dual. Edges lead only to higher vertices, so there is no
    // cycle that cheaper edges could turn negative.
    for (std::uint32_t v = 1; v < n; v += 13) positiveDuals[v] = 2.0;
    const Timing dualBounds = timeRuns(repeats, [&] { price(positiveDuals); });
    settled = checkEngine(targets, support.getTargetDual(0), support.paths, false);
    printLine("dijkstra_dual_bounds", n, m, dualBounds, settled, support.paths.size(),
              pathCost(support.paths));

    // Tree engine over ten targets.
    std::vector<model::VertexId> treeTargets;
    // Spreads the targets over the upper half: n = 10000 gives 9500, 9000, down to 5000.
    for (std::uint32_t i = 1; i <= 10; ++i) treeTargets.push_back(n - i * (n / 20));
    model::GraphSourceTargets treeSourceTargets{treeTargets, 0};
    GraphSupportNoResourceTree<GraphNoResource> treeSupport(
        logger, settings, model, graph, treeSourceTargets, model::PathSense::NoneType, false,
        std::vector<double>(treeTargets.size(), 1.0));
    DijkstraTree<GraphNoResource> tree(logger, treeSupport, nullptr, nullptr);
    const Timing treeTime = timeRuns(repeats, [&] {
        // Far above any path cost at the default sizes, where even a million vertices allow less
        // than 10 * 1000000. All targets share this dual, so the check can use that of target 0 as
        // the cutoff for each.
        treeSupport.setTargetDuals(std::vector<double>(treeTargets.size(), 1e9));
        treeSupport.setDuals({}, {}, false);
        tree.clearGraphSupport();
        tree.solve();
    });
    settled = checkEngine(treeTargets, treeSupport.getTargetDual(0), treeSupport.paths, true);
    const auto& treePath = treeSupport.paths[0];
    // Recomputes the cost from the delivered edges and their weights; this shows that cost and
    // edges match, not that the tree is the cheapest.
    ok = ok && treePath.cost == tree.calculateReducedCost(treePath.edges, 0, treePath.edgeWeights);
    printLine("dijkstra_tree", n, m, treeTime, settled, treeSupport.paths.size(),
              pathCost(treeSupport.paths));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    std::printf(
        "case,vertices,edges,threads,median_ms,min_ms,settled,settled_per_s,paths,checksum\n");
    bool ok = true;
    for (std::uint32_t n : sizes) {
        // Sizes are checked as their turn comes, so lines for earlier sizes may already be printed
        // when this exits with 2.
        if (n < 1000) {
            std::fprintf(stderr, "vertices must be at least 1000\n");
            return 2;
        }
        // A wrong result does not stop the larger sizes; it only makes the final exit code 1.
        if (!runSize(n)) {
            std::fprintf(stderr, "wrong result at %u vertices\n", n);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
