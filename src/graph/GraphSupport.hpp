#pragma once

#include "graph/Direction.hpp"
#include "graph/Graph.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "graph/WalkWindows.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvek {

// Graph support of the resource graph types (VE, VE_GV, General). On top of
// the duals, heuristic filters and arc elimination of GraphSupportNoResource
// it holds the per-vertex data of the first resource that the labeling
// engines and graph preprocessing share:
// - the step of the first resource at each vertex (slot and bucket width);
// - the reachable first-resource values and cost bounds that preprocessing
//   fills (`updateWeights` keeps them in step when vertices are removed);
// - the completion bounds, recomputed before every exact solve.
// Vertex data ints 0 and 1 are the first resource's window, edge resource 0
// its consumption. Every per-vertex vector is indexed by vertex id and is
// either empty or holds one entry per vertex. Nothing here locks: the thread
// that owns the graph model calls these operations while the graph is fixed.
template <class G>
class GraphSupport : public GraphSupportNoResource<G> {
public:
    // First-resource value of a vertex that no search reached (2^30 - 1).
    static constexpr std::int32_t maxValue = 1073741823;
    // Step of a vertex on no cycle (2^29 - 1).
    static constexpr std::int32_t kNoCycleStep = 536870911;

    GraphSupport(Logger& logger, const Settings& settings, const IModel& model, G& graph,
                 model::GraphSourceTargets& sourceTargets, model::PathSense pathSense,
                 bool sharedGraph);
    ~GraphSupport() override;

    // Compacts every non-empty vector of reachable values and cost bounds to
    // the vertices `filter` keeps, in vertex order, so that entry i belongs to
    // the i-th surviving vertex (its id after renumbering). Called before the
    // graph is renumbered. Step sizes and completion bounds are not touched:
    // the engines recompute them.
    void updateWeights(const graph::GraphFilter& filter) override;


    // Row v: forward, the vertices reachable from v; backward, the vertices
    // that reach v (v itself included). n x n bits; needs the reverse graph
    // for the backward table.
    std::vector<std::vector<bool>> calculatePathsExists(Direction direction) const;

    // Writes the step of every vertex into `stepSizes_`, which must already
    // hold one entry per vertex: the least first-resource consumption of an
    // edge on a cycle through the vertex, kNoCycleStep when there is none.
    // Throws ZeroConsumptionCycle (a std::domain_error) "Graph StepSize must be positive: edge
    // <id> lies on a cycle and consumes less than one unit of the first resource" at the first
    // vertex whose step is below 1, <id> (the container's edge id) being an edge on a cycle
    // through that vertex consuming less than one unit; when the edges consuming less than one
    // unit themselves hold a cycle, the edge is one of it and the message goes on "; edges <ids>
    // form a cycle that consumes nothing of it" (or the cycle's negative total). The steps of
    // earlier vertices stay.
    void calculateStepSize();

    // Sizes `stepSizes_` to the vertex count (new entries 1) and computes the
    // steps; the exception of calculateStepSize passes through.
    void prepareStepSize();

    // Recomputes the completion bounds of one direction (forward: from the
    // source, into completionBoundForward_; backward: from the first target,
    // into completionBoundBackward_) from the current edge weights. Entry v
    // is a lower bound of the reduced cost of every window-feasible walk
    // between the start and v that a source-to-target walk can contain (its
    // values inside graph::walkWindows); maxCost where none exists. The work
    // follows those values, not the windows' width. When an edge on a
    // cycle consumes less than one unit of the first resource the walks are
    // unbounded in number and every entry becomes minCost (never prunes); so
    // does a search that would admit more than its label budget (the larger of
    // kMaxCompletionBoundLabels and kCompletionBoundLabelsPerItem per vertex
    // and edge), as a cycle of negative weight in windows far wider than the
    // walks that pricing makes would.
    void computeCompletionBound(Direction direction);
    static constexpr std::uint64_t kMaxCompletionBoundLabels = std::uint64_t{1} << 20;
    // The walk windows (graph::walkWindows) from the source to the first target, or to every
    // vertex without a target, computed now from the graph as it stands. The completion-bound
    // search reuses them while the graph's shape stays, so an engine that lays out its slots over
    // them at initialisation spares that search computing them again.
    const std::vector<graph::WalkWindow>& computeWalkWindows();
    static constexpr std::uint64_t kCompletionBoundLabelsPerItem = 64;
    // Bounding labels the last computeCompletionBound admitted to its fronts: the work of that
    // search (0 when it returned without searching).
    std::uint64_t completionBoundLabels() const noexcept { return boundOnFront_.size(); }

    // Public so that graph preprocessing can fill them in place.
    std::vector<std::int32_t> stepSizes_;
    std::vector<std::int32_t> forwardReach_;
    std::vector<std::int32_t> backwardReach_;
    std::vector<std::int64_t> backwardVertexBound_;
    std::vector<std::int64_t> forwardVertexBound_;
    // Further per-vertex data that preprocessing sizes (cost vectors filled
    // with maxCost, reach vectors with 0); only kept in step here.
    std::vector<std::int64_t> forwardCostExtra_;
    std::vector<std::int64_t> backwardCostExtra_;
    std::vector<std::int32_t> forwardReachExtra_;
    std::vector<std::int32_t> backwardReachExtra_;
    std::vector<std::int64_t> completionBoundForward_;
    std::vector<std::int64_t> completionBoundBackward_;

private:
    // Whether every edge that lies on a cycle consumes at least one unit of
    // the first resource (the condition under which the bound search ends).
    bool cycleEdgesConsume() const;
    // What the kept walk windows were computed for: vertex and edge count, source, end.
    std::array<std::uint64_t, 4> walkWindowsShape() const;

    // The bound search's label and the keys of its per-vertex Pareto fronts.
    struct BoundingLabel {
        std::int64_t cost;
        std::int32_t resource;
        std::uint32_t vertex;
        std::uint32_t id;
    };
    struct FrontKey {
        std::int64_t rank;
        std::int64_t cost;
        std::uint32_t label;
    };

    // Set once calculateStepSize has found every cycle edge consuming at least one unit: the
    // bound search then need not check it again at every solve.
    bool stepsCoverCycles_ = false;
    // The walk windows the bound search last used and the graph shape they were computed for
    // (vertex and edge count, source, target). Preprocessing only removes edges and vertices or
    // narrows windows, so windows kept over such a change are wider than needed, never too
    // narrow: the bounds stay valid; a change of count recomputes them.
    std::vector<graph::WalkWindow> walkWindows_;
    std::array<std::uint64_t, 4> walkWindowsKey_{};
    // Scratch of the bound search, kept between solves.
    std::vector<BoundingLabel> boundQueue_;
    std::vector<std::vector<FrontKey>> boundFronts_;
    std::vector<char> boundOnFront_;
};

extern template class GraphSupport<graph::GraphVE>;
extern template class GraphSupport<graph::GraphVEGV>;
extern template class GraphSupport<graph::GraphGeneral>;

}  // namespace tarvek
