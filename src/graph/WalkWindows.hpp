#pragma once

// The first-resource values that can lie on a source-to-target walk, per vertex: the window of a
// vertex cut to [earliest arrival from the source, latest departure towards the target]. The
// labeling engines lay out their slots and buckets over these windows and drop labels outside
// them, so that their memory and time follow the walks, not the raw width of a window (time in
// seconds over a week, a capacity of 10^6).
//
// Method: two label-setting searches on the first resource alone, with the resource graphs'
// rule for it (an arrival below a window waits for its lower end, one above its upper end is
// infeasible; backward, symmetrically). Every edge counts, whatever a filter later removes, so
// the windows hold for every filter. A forward label at v never lies below the earliest arrival;
// one above the latest departure can join no backward part and reach the target by no walk (and
// symmetrically backward), so dropping it loses no path. On an acyclic graph the two searches
// are single passes in topological order (no priority queue), with the same result.
//
// When some edge consumes a negative amount the searches would not be monotone: the windows are
// then returned as the graph holds them. A vertex that no walk passes gets an empty window
// (upper below lower).

#include <cstdint>
#include <vector>

namespace tarvek::graph {

struct WalkWindow {
    std::int32_t lower = 0;
    std::int32_t upper = -1;

    bool empty() const noexcept { return upper < lower; }
};

// One window per vertex of `graph` for walks from `source` to `target` (both vertex ids of the
// graph). Needs no reverse graph.
template <class G>
std::vector<WalkWindow> walkWindows(const G& graph, std::uint32_t source, std::uint32_t target);

}  // namespace tarvek::graph
