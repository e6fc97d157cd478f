/*
 * Turns a path's edges into vertex ids, finds the cycles among them and grows the per-vertex
 * neighbour lists under which a walk may no longer close such a cycle. lists[x] holds the vertices
 * that a walk reaching x can still remember, and ngForbidsWalk replays a walk against them.
 * growNgSetsFromSequence drives the growth: it passes what findNgCycles returns to
 * growNgNeighbourhoods and records the cycles that changed a list. Lists and cycle sets belong to
 * the caller. Vertex ids must be of one numbering, and one maxSmallCycleSize must serve all calls,
 * since it decides how a cycle is written.
 */
#include "master/NgSets.hpp"

#include "graph/GraphInterface.hpp"
#include "graph/GraphMapperInterface.hpp"

#include <algorithm>

namespace tarvek {

// Takes the tail of each edge but the first, which leaves out both the path's start and its final
// head: edges 0-4, 4-7, 7-9 give 4, 7. Fewer than two edges have no vertex in between.
std::vector<model::VertexId> ngVertexSequence(const GraphInterface& graph,
                                              const GraphMapperInterface* mapper,
                                              const std::vector<model::EdgeId>& edges) {
    std::vector<model::VertexId> sequence;
    if (edges.size() < 2) return sequence;
    sequence.reserve(edges.size() - 1);
    for (std::size_t i = 1; i < edges.size(); ++i) {
        const model::VertexId inner = graph.getFromVertex(edges[i]);
        sequence.push_back(mapper != nullptr ? mapper->vertexInnerToOuterId(inner) : inner);
    }
    return sequence;
}

// Keeps both ends, unlike ngVertexSequence: edges 0-4, 4-7, 7-9 give 0, 4, 7, 9. After the first
// tail only heads are read, so the edges must be in path order.
std::vector<model::VertexId> ngWalk(const GraphInterface& graph, const GraphMapperInterface* mapper,
                                    const std::vector<model::EdgeId>& edges) {
    std::vector<model::VertexId> walk;
    if (edges.empty()) return walk;
    walk.reserve(edges.size() + 1);
    const auto outer = [&](model::VertexId inner) {
        return mapper != nullptr ? mapper->vertexInnerToOuterId(inner) : inner;
    };
    walk.push_back(outer(graph.getFromVertex(edges.front())));
    for (const model::EdgeId e : edges) walk.push_back(outer(graph.getToVertex(e)));
    return walk;
}

// On each step the memory shrinks to what the list of the vertex reached contains, and the vertex
// just left joins it on the same condition. Walk 1, 2, 1 is forbidden when lists[2] holds 1, and
// allowed when it does not. A vertex without a list empties the memory.
bool ngForbidsWalk(const std::vector<std::vector<model::VertexId>>& lists,
                   const std::vector<model::VertexId>& walk) {
    // Only the first entries of a list have memory positions in a label.
    constexpr std::size_t kPositions = 32;
    const auto inList = [&](model::VertexId x, model::VertexId w) {
        if (x >= lists.size()) return false;
        const auto& list = lists[x];
        const auto end = list.begin() + static_cast<std::ptrdiff_t>(std::min(kPositions, list.size()));
        return std::find(list.begin(), end, w) != end;
    };
    std::vector<model::VertexId> memory;
    std::vector<model::VertexId> next;
    for (std::size_t j = 1; j < walk.size(); ++j) {
        const model::VertexId from = walk[j - 1];
        const model::VertexId to = walk[j];
        // The memory never holds the vertex the walk stands on, so a step from a vertex to itself
        // needs its own test.
        if (to == from || std::find(memory.begin(), memory.end(), to) != memory.end()) return true;
        next.clear();
        for (const model::VertexId w : memory) {
            if (inList(to, w)) next.push_back(w);
        }
        if (inList(to, from) && std::find(next.begin(), next.end(), from) == next.end())
            next.push_back(from);
        std::swap(memory, next);
    }
    return false;
}

// A short cycle becomes a sorted set, so its rotations compare equal; a longer one keeps its
// order, with the repeated vertex first. With a limit of 3, the cycle 5, 3, 7 becomes 3, 5, 7;
// with a limit of 2 it stays as it is.
NgCycle makeNgCycle(const model::VertexId* first, std::size_t length,
                    std::uint32_t maxSmallCycleSize) {
    NgCycle cycle(first, first + length);
    if (length <= maxSmallCycleSize) {
        std::sort(cycle.begin(), cycle.end());
        cycle.erase(std::unique(cycle.begin(), cycle.end()), cycle.end());
    }
    return cycle;
}

// A cycle runs from the nearest earlier occurrence up to, but without, the repeat. In 4, 7, 9, 7
// the last 7 (p = 3) finds q = 1 when maxLength is 2, giving 7, 9; with maxLength 1 the scan stops
// at q = 2 and finds nothing. Repeats of cycleVertices are ignored.
NgCycleSet findNgCycles(const std::unordered_set<model::VertexId>& cycleVertices,
                        const std::vector<model::VertexId>& sequence, std::uint64_t maxLength,
                        std::uint32_t maxSmallCycleSize) {
    NgCycleSet cycles;
    std::unordered_set<model::VertexId> seen;
    for (std::size_t p = 0; p < sequence.size(); ++p) {
        const model::VertexId v = sequence[p];
        if (cycleVertices.count(v) != 0) continue;
        if (seen.insert(v).second) continue;
        // The nearest earlier occurrence at most maxLength positions back.
        const std::size_t lowest = p >= maxLength ? static_cast<std::size_t>(p - maxLength) : 0;
        for (std::size_t q = p; q-- > lowest;) {
            if (sequence[q] == v) {
                cycles.insert(makeNgCycle(sequence.data() + q, p - q, maxSmallCycleSize));
                break;
            }
        }
    }
    return cycles;
}

// Returns whether a list changed. Vertices without a list and lists already at the limit are
// passed over, so a cycle can leave everything as it was.
bool growNgNeighbourhoods(const std::unordered_set<model::VertexId>& cycleVertices,
                          std::vector<std::vector<model::VertexId>>& lists, const NgCycle& cycle,
                          const NgSetLimits& limits) {
    if (cycle.empty()) return false;
    const std::size_t maxNeighbours = limits.maxNeighbours;
    bool changed = false;
    // The size alone tells the form: sorting and removing duplicates never lengthens a short
    // cycle, and a long one keeps its full length.
    if (cycle.size() > limits.maxSmallCycleSize) {
        // Large form: the repeated vertex must stay remembered along the rest of the cycle.
        const model::VertexId first = cycle.front();
        for (std::size_t i = 1; i < cycle.size(); ++i) {
            if (cycle[i] >= lists.size()) continue;
            std::vector<model::VertexId>& list = lists[cycle[i]];
            if (list.size() >= maxNeighbours ||
                std::find(list.begin(), list.end(), first) != list.end()) {
                continue;
            }
            list.push_back(first);
            std::sort(list.begin(), list.end());
            changed = true;
        }
        return changed;
    }
    for (const model::VertexId e : cycle) {
        if (e >= lists.size()) continue;
        std::vector<model::VertexId>& list = lists[e];
        if (list.size() >= maxNeighbours) continue;
        const std::size_t before = list.size();
        for (const model::VertexId m : cycle) {
            if (m != e && cycleVertices.count(m) == 0) list.push_back(m);
        }
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // Over the limit the smallest ids stay, which may drop an id listed before.
        if (list.size() > maxNeighbours) list.resize(maxNeighbours);
        // The list was below the limit before, so an added id shows in the size even after the
        // cut: with a limit of 3, 5, 8 joined by 2 and 3 ends as 2, 3, 5.
        if (list.size() != before) changed = true;
    }
    return changed;
}

// The sequence's own length as maxLength lifts the distance limit. Cycles match by their written
// form, so `forbidden` must have been built with the same maxSmallCycleSize.
bool containsNgCycle(const std::unordered_set<model::VertexId>& cycleVertices,
                     const std::vector<model::VertexId>& sequence, const NgCycleSet& forbidden,
                     std::uint32_t maxSmallCycleSize) {
    if (forbidden.empty()) return false;
    const NgCycleSet cycles =
        findNgCycles(cycleVertices, sequence, sequence.size(), maxSmallCycleSize);
    return std::any_of(cycles.begin(), cycles.end(),
                       [&](const NgCycle& cycle) { return forbidden.count(cycle) != 0; });
}

// `changed` is both input and output: cycles already in it are skipped, and a cycle that altered
// no list stays out and is tried again next time. When all short cycles are skipped or without
// effect, the wider pass runs.
void growNgSetsFromSequence(const std::unordered_set<model::VertexId>& cycleVertices,
                            std::vector<std::vector<model::VertexId>>& lists,
                            const std::vector<model::VertexId>& sequence, const NgSetLimits& limits,
                            NgCycleSet& changed) {
    const auto pass = [&](std::uint64_t maxLength) {
        bool any = false;
        for (const NgCycle& cycle :
             findNgCycles(cycleVertices, sequence, maxLength, limits.maxSmallCycleSize)) {
            if (changed.count(cycle) != 0) continue;
            if (growNgNeighbourhoods(cycleVertices, lists, cycle, limits)) {
                changed.insert(cycle);
                any = true;
            }
        }
        return any;
    };
    // The wider search only when the short cycles changed nothing.
    if (!pass(limits.maxSmallCycleSize)) pass(limits.maxLargeCycleSize);
}

}  // namespace tarvek
