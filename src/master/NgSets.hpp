#pragma once

// Growth of ng-route neighbourhoods from the cycles of path columns.
//
// Pricing with ng-route memory (Baldacci, Mingozzi, Roberti 2011) forbids a path to return to a
// vertex that is still remembered: vertex v stays remembered along v, u_1, ..., u_k as long as v
// belongs to the neighbourhood of every u_i. Small neighbourhoods price fast but let cycles into
// the master. These functions find the cycles of a path's interior vertex sequence and enlarge
// the neighbourhoods so that the cycles found are forbidden from then on:
// - a small cycle (at most `maxSmallCycleSize` entries) is kept as a vertex set, sorted without
//   duplicates; each of its vertices gains the others (cycle vertices, which may repeat, are
//   never added to another list);
// - a large cycle stays in path order; its first vertex, the repeated one, is added to the list
//   of every later vertex.
// A list never grows past `maxNeighbours` entries and one that holds that many is never changed,
// so repeated growth ends. Vertex ids are those in which the lists are kept (the setup data's
// outer ids); a list index past the lists is left alone.

#include "graph/ModelTypes.hpp"

#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

namespace tarvek {

class GraphInterface;
class GraphMapperInterface;

using NgCycle = std::vector<model::VertexId>;
// Ordered lexicographically, vertex ids as unsigned numbers.
using NgCycleSet = std::set<NgCycle>;

struct NgSetLimits {
    std::uint32_t maxSmallCycleSize = 5;
    std::uint32_t maxLargeCycleSize = 100;
    std::uint32_t maxNeighbours = 24;
};

// The interior vertices of a path over `edges` (the tail of every edge but the first), in path
// order, translated to outer ids by `mapper` when there is one. A path of one edge has none.
std::vector<model::VertexId> ngVertexSequence(const GraphInterface& graph,
                                              const GraphMapperInterface* mapper,
                                              const std::vector<model::EdgeId>& edges);

// The vertices of a path over `edges`: its source, then the head of every edge, translated to
// outer ids by `mapper` when there is one.
std::vector<model::VertexId> ngWalk(const GraphInterface& graph, const GraphMapperInterface* mapper,
                                    const std::vector<model::EdgeId>& edges);

// Whether ng-route memory over `lists` forbids `walk`: it enters a vertex that is remembered
// (or stays on one). A vertex x remembers, of the first 32 entries of its list, those it was
// given by the vertex before it or that vertex remembered; a vertex past the lists has an empty
// list. This is the labels' own rule, so a path that pricing may return is never forbidden.
bool ngForbidsWalk(const std::vector<std::vector<model::VertexId>>& lists,
                   const std::vector<model::VertexId>& walk);

// The entries [first, first + length) of a sequence as a cycle: the small form when `length` is
// at most `maxSmallCycleSize`, else the large form.
NgCycle makeNgCycle(const model::VertexId* first, std::size_t length,
                    std::uint32_t maxSmallCycleSize);

// The cycles of `sequence`: for every position p whose vertex v is not a cycle vertex and was
// seen before, the entries from the nearest earlier occurrence q of v up to p (excluded), when
// p - q is at most `maxLength`.
NgCycleSet findNgCycles(const std::unordered_set<model::VertexId>& cycleVertices,
                        const std::vector<model::VertexId>& sequence, std::uint64_t maxLength,
                        std::uint32_t maxSmallCycleSize);

// Grows `lists` for `cycle` (see the file comment); true when some list changed.
bool growNgNeighbourhoods(const std::unordered_set<model::VertexId>& cycleVertices,
                          std::vector<std::vector<model::VertexId>>& lists, const NgCycle& cycle,
                          const NgSetLimits& limits);

// Whether one of the cycles of `sequence`, searched without length limit, is in `forbidden`.
bool containsNgCycle(const std::unordered_set<model::VertexId>& cycleVertices,
                     const std::vector<model::VertexId>& sequence, const NgCycleSet& forbidden,
                     std::uint32_t maxSmallCycleSize);

// The per-column step: the small cycles of `sequence` not yet in `changed` grow `lists`, and
// those that changed a list join `changed`; only when none of them did, the large cycles (up to
// `maxLargeCycleSize` entries apart) are tried the same way.
void growNgSetsFromSequence(const std::unordered_set<model::VertexId>& cycleVertices,
                            std::vector<std::vector<model::VertexId>>& lists,
                            const std::vector<model::VertexId>& sequence, const NgSetLimits& limits,
                            NgCycleSet& changed);

}  // namespace tarvek
