#pragma once

// The splice of the bidirectional engines that keep their labels in per-vertex simple stores
// (the push engine and the bucket-graph engine): once labeling has ended, every vertex is visited
// once and its labels are turned into complete source-to-target paths for the graph support's
// path pool.
//
//  - Target labels: every forward label at the target is a path on its own.
//  - Joins: for every in-going edge e = (u, v) of v, the forward labels at u are joined with the
//    backward labels at v. Without a label limit a backward store keeps its labels by first
//    resource descending, so the walk over v's backward labels b stops at the first with
//    b[0] < lb(u) + c(e). For each b the forward labels f of u are walked by cost (an order built
//    once per run) until the pair's cost reaches the best-cost cell; f joins b when
//    f[0] + c(e) <= b[0]. The pair costs f.cost + b.cost + cost(e), plus, in the _S
//    configurations, the rank-1 charges (never negative) that only the two halves together
//    reach; it must pass the hard rules' join tests and the ng-route test. The order keeps the
//    labels' costs and slots as columns too: the walk tests f[0], the rules' join bounds and the
//    ng-route word eight labels at a time there and fetches only the labels that pass, in the
//    same order, so the pairs that go on are those of the label-by-label walk.
//
// Every candidate is first compared with a best-cost cell: only a strictly cheaper candidate
// goes on, and the cell is lowered to the cost of every path accepted. The serial form (the
// engine's multithreading flag off) runs against the real cell (`Context::bestCost`, the graph
// support's cost bound) and so hands over paths of strictly decreasing cost. The multithreaded
// form (the flag on, at every NumThreads: with one thread its loop runs on the calling thread)
// runs every vertex against a cell of its own, started at the best-cost cell of the call's start
// and lowered only by that vertex's own paths, records its paths, and hands the records over in
// vertex order: per vertex a falling sequence, the same pool for every thread count and timing,
// and many more paths than the one falling sequence of the serial form (the pool keeps its
// cheapest and drops repeats). Both forms pool the cheapest accepted path and leave the real
// cell at its cost. A path is accepted when its reduced cost (cost minus the target dual) is
// below minus its edge count, and is dropped before its edge list reaches the pool when the
// pool's admission threshold already refuses it.
//
// Paths are rebuilt from the labels' parent words: 0 in the first label of a direction,
// otherwise 1 + the pool slot of the parent in the same direction's store at the other end of
// the label's edge (the tail forward, the head backward). The stores are only read: they must
// not change, nor give a slot to another label, while the splice runs.
//
// Locks (the serial form): the cell is read as a relaxed atomic and lowered under `boundMutex`
// held exclusively; the pool is changed only under `pathMutex`. The two are never held together.
// The tasks of the multithreaded form touch neither the cell nor the pool: the calling thread
// hands their records over once the loop has ended.
//
// Walks never use the target as an inner vertex: forward labels at the target are not joined
// over its out-edges.

#include "graph/GraphSupportInterface.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/stores/LabelStorageSimple.hpp"
#include "runtime/Timer.hpp"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tarvek {

class Exec;

template <ResourceConfiguration Config>
class Splice {
public:
    using Types = EngineTypes<Config>;
    using Graph = typename Types::Graph;
    using Label = typename Types::Label;
    using HardRules = typename Types::HardRules;
    using SoftRules = typename Types::SoftRules;
    using Store = LabelStorageSimple<Config>;

    // The target index given with every path.
    static constexpr std::uint64_t kTargetIndex = 0;

    // What an engine lends the splice for one pricing call. Everything must outlive the call.
    struct Context {
        // With its reverse graph (in-going edges); one store per vertex in each vector.
        const Graph& graph;
        const std::vector<Store>& forward;
        const std::vector<Store>& backward;
        const HardRules& hardRules;
        const SoftRules& softRules;
        // Receives the paths (emplacePath, admissionThreshold) under pathMutex.
        GraphSupportInterface& support;
        // The best-cost cell; read and written only atomically while the splice runs.
        std::int64_t& bestCost;
        std::shared_mutex& boundMutex;
        std::mutex& pathMutex;
        std::uint32_t target;
        // Scaled dual of the target, subtracted from a path's cost to give its reduced cost.
        std::int64_t targetDual;
        // The solve's deadline: vertices not yet spliced when it passes are left out.
        Deadline deadline = {};
    };

    // Runs the per-vertex step (the target labels when the vertex is the target, then the joins
    // over its in-going edges) for every vertex. With `parallel` (the engine's multithreading
    // flag) in the multithreaded form, through `exec.executeBulk` (grain 1; on the calling thread
    // when NumThreads is below 2), else serially in ascending vertex order against the real cell.
    // Exceptions of a step (allocation, std::logic_error "in_going() requires a reverse graph")
    // reach the caller.
    static void run(const Context& context, Exec& exec, bool parallel);
};

extern template class Splice<VE>;
extern template class Splice<VE_S>;
extern template class Splice<VE_GV>;
extern template class Splice<VE_GV_S>;
extern template class Splice<General>;
extern template class Splice<General_S>;

}  // namespace tarvek
