// The search past LP columns at their upper bound: when an exact pricing pass returns only paths
// that are LP columns, the sets of paths behind them are split on those paths' edges and priced
// again (see Master::searchBeyondLpColumns), until a path outside the LP turns up, none is proven
// to exist, or the budget runs out.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "runtime/Logger.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

// Sets of paths one search beyond the LP columns prices per graph model at most: each split
// prices one set per edge of a path (where vertices may repeat, the sets of different splits
// overlap).
constexpr std::size_t kMaxExcludingSearches = 256;
// The edge ids the pending sets of one such search hold at most (pending and seen): sets that
// keep a path's first edges leave out every other edge out of their tails.
constexpr std::size_t kMaxExcludedEdgesStored = std::size_t{1} << 22;
// The largest penalty on a left-out edge, in scaled units: far below the 2^62 range of the
// engines' costs, so that a path's cost stays representable whatever it passes.
constexpr std::int64_t kMaxExclusionPenalty = std::int64_t{1} << 56;

// Whether the graph has no directed cycle (Kahn's algorithm over all its edges).
bool isAcyclic(const GraphInterface& graph) {
    const std::uint64_t n = graph.num_vertices();
    const std::uint64_t m = graph.num_edges();
    std::vector<std::uint32_t> inDegree(n, 0);
    std::vector<std::vector<std::uint32_t>> heads(n);
    for (std::uint64_t e = 0; e < m; ++e) {
        const auto edge = static_cast<model::EdgeId>(e);
        const std::uint32_t tail = graph.getFromVertex(edge);
        const std::uint32_t head = graph.getToVertex(edge);
        if (tail >= n || head >= n) return false;
        heads[tail].push_back(head);
        ++inDegree[head];
    }
    std::vector<std::uint32_t> ready;
    for (std::uint32_t v = 0; v < n; ++v) {
        if (inDegree[v] == 0) ready.push_back(v);
    }
    std::uint64_t ordered = 0;
    while (!ready.empty()) {
        const std::uint32_t v = ready.back();
        ready.pop_back();
        ++ordered;
        for (const std::uint32_t w : heads[v]) {
            if (--inDegree[w] == 0) ready.push_back(w);
        }
    }
    return ordered == n;
}

// Whether every path a solution may use visits each vertex once: on an acyclic graph every path
// does; on a simple graph only elementary paths are legal, unless the model lets some vertices
// repeat.
bool legalPathsAreElementary(const model::GraphModel& graphModel) {
    if (graphModel.pathSense == model::PathSense::Simple && graphModel.graphSetupData != nullptr &&
        graphModel.graphSetupData->cycleVertices.empty()) {
        return true;
    }
    // A graph of simple paths priced as walks (no resources): a walk that repeats a vertex is
    // never cheaper than the simple path without its cycles, which avoids every edge it avoids.
    if (graphModel.pathSense == model::PathSense::NoneType && graphModel.simpleGraph) return true;
    return isAcyclic(*graphModel.graph);
}

}  // namespace

bool Master::isLpPath(model::GraphModelId graphModel, const Path<>& path) const {
    const std::optional<std::uint32_t> existing =
        pathIndex_->find(services_.dataMapper.getColumnPool(), graphModel, path.targetIndex,
                         path.edges, path.edgeWeights);
    return existing && services_.dataMapper.findColIndexToLpColIndex(*existing);
}

bool Master::searchBeyondLpColumns(const std::vector<RowDual>& duals,
                                   std::vector<std::uint32_t>& out) {
    const bool ignoreCosts = inPhaseI_ && !costPhaseI_;
    const bool subtractTargetValues = !ignoreCosts;
    const Pool<Row>& rows = services_.dataMapper.getRowPool();
    bool proven = true;
    for (const model::GraphModel& graphModel : services_.graphModels) {
        if (graphModel.graph == nullptr) continue;
        const model::GraphModelId b = graphModel.id;
        // Edge sets left out, sorted; the first is the whole set of paths. Breadth first: each
        // set is priced once, and a set whose cheapest path is an LP column is split. A graph
        // model with several targets (merged subproblems) prices each target's paths apart: each
        // target whose cheapest path is an LP column gets a search of its own, split on its own
        // LP paths only (split on another target's, a target's paths that use that target's
        // edges were never searched; split on all at once, the sets multiply by the targets).
        std::int64_t penalty = 0;
        bool found = false;
        bool split = false;
        bool complete = true;
        // Where every legal path is elementary, a set minus its cheapest path P splits as in
        // Yen's algorithm into disjoint sets: the k-th keeps P's first k-1 edges (every other
        // edge out of their tails left out: an elementary path leaves a vertex once) and leaves
        // out P's k-th edge. Elsewhere each set leaves out one more edge of P; those sets
        // overlap, and their number grows much faster with the paths at their bound.
        const bool partition = legalPathsAreElementary(graphModel);
        std::vector<std::vector<model::EdgeId>> outEdges;
        std::size_t storedEdges = 0;
        const auto splitOn = [&](const std::vector<model::EdgeId>& excluded,
                                 const std::vector<model::EdgeId>& path,
                                 std::vector<std::vector<model::EdgeId>>& pending,
                                 std::set<std::vector<model::EdgeId>>& seen) {
            const auto with = [](std::vector<model::EdgeId> set, model::EdgeId e) {
                const auto at = std::lower_bound(set.begin(), set.end(), e);
                if (at == set.end() || *at != e) set.insert(at, e);
                return set;
            };
            if (partition && outEdges.empty()) {
                const GraphInterface& graph = *graphModel.graph;
                outEdges.resize(graph.num_vertices());
                for (model::EdgeId e = 0; e < graph.num_edges(); ++e)
                    outEdges.at(graph.getFromVertex(e)).push_back(e);
            }
            std::vector<model::EdgeId> kept = excluded;
            for (const model::EdgeId e : path) {
                if (!std::binary_search(kept.begin(), kept.end(), e)) {
                    std::vector<model::EdgeId> child = with(kept, e);
                    storedEdges += 2 * child.size();
                    if (storedEdges > kMaxExcludedEdgesStored) {
                        complete = false;
                        return;
                    }
                    if (seen.insert(child).second) pending.push_back(std::move(child));
                }
                if (!partition) continue;
                for (const model::EdgeId other : outEdges.at(graphModel.graph->getFromVertex(e)))
                    if (other != e) kept = with(std::move(kept), other);
            }
        };
        // Each target with an LP path and that path (its cheapest), from the whole set.
        using TargetPath = std::pair<std::uint64_t, std::vector<model::EdgeId>>;
        // One search over the sets `pending`; `target` none: every target's paths count.
        const auto search = [&](std::vector<std::vector<model::EdgeId>> pending,
                                std::optional<std::uint64_t> target,
                                std::vector<TargetPath>* lpTargets) {
            std::set<std::vector<model::EdgeId>> seen(pending.begin(), pending.end());
            for (std::size_t next = 0; next < pending.size() && !found; ++next) {
                if (next == kMaxExcludingSearches || !complete) {
                    complete = false;
                    return;
                }
                const std::vector<model::EdgeId> excluded = pending[next];
                PricingInterface::ExcludingSearch result = pricer_->solveExcluding(
                    b, duals, rows, subtractTargetValues, ignoreCosts, excluded, penalty);
                if (!result.proven) {
                    complete = false;
                    return;
                }
                if (excluded.empty() && !target && !result.paths.empty()) {
                    // Every path costs at least the cheapest of the whole set: twice that plus
                    // one unit keeps a path through a left-out edge above 0 whatever it saves
                    // elsewhere.
                    const std::int64_t cheapest = result.paths.front().cost;
                    const std::int64_t unit = graphModel.graph->getScaleFactor();
                    if (cheapest < -kMaxExclusionPenalty / 4) {
                        complete = false;
                        return;
                    }
                    penalty = unit - 2 * std::min<std::int64_t>(0, cheapest);
                }
                // The paths come cheapest first: the first LP path of the target is its cheapest.
                const Path<>* cheapestLpPath = nullptr;
                for (const Path<>& path : result.paths) {
                    if (target && path.targetIndex != *target) continue;
                    if (isLpPath(b, path)) {
                        if (lpTargets != nullptr) {
                            if (std::none_of(lpTargets->begin(), lpTargets->end(),
                                             [&](const TargetPath& t) {
                                                 return t.first == path.targetIndex;
                                             }))
                                lpTargets->emplace_back(path.targetIndex, path.edges);
                        } else if (cheapestLpPath == nullptr) {
                            cheapestLpPath = &path;
                        }
                        continue;
                    }
                    queuePath(b, path, out);
                    found = true;
                }
                if (found || cheapestLpPath == nullptr) continue;
                split = true;
                splitOn(excluded, cheapestLpPath->edges, pending, seen);
            }
        };
        // Where a path may repeat a vertex, the paths that hold every edge of an LP path escape
        // every set of left-out edges. Sets of paths that begin with a given prefix and whose
        // next edge is none of some banned ones split without that gap (Yen's algorithm on
        // walks): a set minus its cheapest path P, whose prefix has k edges, is the set with P's
        // edge k banned too, and for every later position j the set of paths that begin with
        // P's first j edges and do not take its edge j next. Nothing extends a path past its
        // target. True when the search ended with a path found or every set proven.
        const auto searchPrefixes = [&](std::uint64_t target,
                                        const std::vector<model::EdgeId>& lpPath) {
            struct PrefixSet {
                std::vector<model::EdgeId> prefix;
                std::vector<model::EdgeId> banned;
            };
            std::vector<PrefixSet> pending;
            const auto splitAt = [&](const PrefixSet& set, const std::vector<model::EdgeId>& path) {
                const std::size_t k = set.prefix.size();
                if (path.size() <= k) return;
                PrefixSet rest = set;
                rest.banned.push_back(path[k]);
                pending.push_back(std::move(rest));
                for (std::size_t j = k + 1; j < path.size(); ++j) {
                    pending.push_back(
                        {std::vector<model::EdgeId>(path.begin(),
                                                    path.begin() + static_cast<std::ptrdiff_t>(j)),
                         {path[j]}});
                }
            };
            splitAt({}, lpPath);
            for (std::size_t next = 0; next < pending.size(); ++next) {
                if (next == kMaxExcludingSearches) return false;
                const PrefixSet set = pending[next];
                const PricingInterface::ExcludingSearch result = pricer_->solveFromPrefix(
                    b, duals, rows, subtractTargetValues, ignoreCosts, set.prefix, set.banned);
                if (!result.proven) return false;
                const Path<>* cheapestLpPath = nullptr;
                for (const Path<>& path : result.paths) {
                    if (path.targetIndex != target) continue;
                    if (isLpPath(b, path)) {
                        if (cheapestLpPath == nullptr) cheapestLpPath = &path;
                        continue;
                    }
                    queuePath(b, path, out);
                    found = true;
                }
                if (found) return true;
                if (cheapestLpPath != nullptr) splitAt(set, cheapestLpPath->edges);
            }
            return true;
        };
        // The whole set first (it sets the penalty and names the targets with an LP path), then
        // each such target's own search over the sets its cheapest LP path splits off.
        std::vector<TargetPath> lpTargets;
        search({{}}, std::nullopt, &lpTargets);
        bool overlapping = false;
        for (const auto& [target, edges] : lpTargets) {
            if (found || !complete) break;
            split = true;
            if (!partition) {
                if (searchPrefixes(target, edges) || found) continue;
                // An engine that cannot search from a prefix, or a search past its budget: the
                // overlapping sets of left-out edges may still find a path, but prove nothing.
                overlapping = true;
            }
            std::vector<std::vector<model::EdgeId>> children;
            std::set<std::vector<model::EdgeId>> seen;
            splitOn({}, edges, children, seen);
            search(std::move(children), target, nullptr);
        }
        if (!found && split && complete && overlapping) complete = false;
        if (!found && !complete) {
            services_.logger.debug(
                "Master: no path beyond the LP columns of graph model {} found, none "
                "ruled out",
                b);
        }
        proven = proven && complete;
    }
    return proven;
}

}  // namespace tarvek
