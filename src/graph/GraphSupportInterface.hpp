#pragma once

#include "graph/GraphInterface.hpp"
#include "graph/ModelTypes.hpp"
#include "runtime/Settings.hpp"
#include "runtime/SolveContext.hpp"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {

class IModel;
class Logger;
struct Settings;

namespace graph {
class GraphFilter;
}

// The step-size computation's refusal of an edge on a cycle that consumes less than one unit of
// the first resource: the message names `edge` and, when some cycle consumes less than one unit
// on each of its edges, that cycle's edges in path order (`cycle`, starting with `edge`) and what
// it consumes in total (`cycleConsumption`). The ids are the container's (inner) ids; the graph
// model, which knows the ids the caller gave, rethrows with those.
class ZeroConsumptionCycle : public std::domain_error {
public:
    explicit ZeroConsumptionCycle(std::uint32_t edge, std::vector<std::uint32_t> cycle = {},
                                  std::int64_t cycleConsumption = 0);

    std::uint32_t edge;
    std::vector<std::uint32_t> cycle;
    std::int64_t cycleConsumption;
};

// A priced path: its reduced cost in scaled units, the index of its target in
// the graph model's target list, its edges from source to target and, for the
// tree paths of the multi-commodity tree pricing only, one weight per edge.
template <class EdgeId = std::uint32_t, class Cost = std::int64_t>
struct Path {
    Cost cost = 0;
    std::uint64_t targetIndex = 0;
    std::vector<EdgeId> edges;
    std::vector<double> edgeWeights;
};

// Per-graph-model pricing support: the target duals of the current pricing
// call and the cost limit derived from them, the pruning bound of the
// labeling engines, and the pool into which the engines deliver paths.
// The support refers to, but does not own, the logger, settings, model,
// graph and source-and-targets record; they must outlive it. It takes no
// lock: one graph model is priced by one task at a time.
class GraphSupportInterface {
public:
    static constexpr std::int64_t maxCost = 4611686018427387903;   // 2^62 - 1
    static constexpr std::int64_t minCost = -4611686018427387904;  // -2^62

    GraphSupportInterface(Logger& logger, const Settings& settings, const IModel& model,
                          GraphInterface& graph, model::GraphSourceTargets& sourceTargets,
                          model::PathSense pathSense);
    GraphSupportInterface(const GraphSupportInterface&) = delete;
    GraphSupportInterface& operator=(const GraphSupportInterface&) = delete;
    virtual ~GraphSupportInterface();

    // Writes every edge's integer reduced cost from the duals (absent = 0). The ids are those
    // of the graph as it is now: once preprocessing has compacted it, inner ids from the graph
    // mapper, not the user's. A vertex inside a contracted chain has no inner id; its dual
    // belongs on the chain's edge, as an edge dual. Vertex ids past the graph are ignored.
    virtual void setDuals(const std::unordered_map<model::VertexId, double>& vertexDuals,
                          const std::unordered_map<model::EdgeId, double>& edgeDuals,
                          bool ignoreCost) = 0;
    virtual const GraphInterface& getGraph() const = 0;
    virtual GraphInterface& getGraph() = 0;
    // Adapts per-vertex data after preprocessing removed vertices.
    virtual void updateWeights(const graph::GraphFilter& filter) = 0;
    // Narrows `filter` for heuristic level parameter k; true when it did.
    virtual bool setFilter(std::uint32_t k, graph::GraphFilter& filter) = 0;
    // Reduced-cost fixing: `threshold` is minus the optimality gap in scaled
    // units; removes edges through which every path has reduced cost above
    // the gap and returns how many. This base version removes nothing.
    virtual std::int64_t computeArcEliminationFilter(std::int64_t threshold,
                                                     graph::GraphFilter& filter);

    // Target dual i in scaled units, rounded half away from zero; i must be
    // below the number of target duals.
    std::int64_t getTargetDual(std::uint64_t i) const;
    void setMaxCost(double x);
    // Replaces the target duals; a non-empty list sets the cost limit to its
    // largest element first, an empty one keeps the limit.
    void setTargetDuals(std::vector<double>&& duals);
    // Resets the pruning bound to the cost limit and empties the pool
    // (keeping its storage).
    void clear();
    // Appends a path unless the pool already holds one with the same edge
    // list (the first arrival stays: both have the same cost, so the later
    // one could never displace it); when the pool then holds more than twice
    // Pricer_MaxNumCols paths, keeps the Pricer_MaxNumCols cheapest, sorted by
    // ascending cost. Ties go by arrival: a later path never displaces an
    // earlier one of equal cost, and equal costs keep their pool order.
    // Returns whether the path was appended. The pool is changed only through
    // emplacePath and clear.
    bool emplacePath(std::int64_t cost, std::vector<std::uint32_t>&& edges,
                     const std::uint64_t& targetIndex);
    // The same; the edge list is copied only when the path is appended.
    bool emplacePath(std::int64_t cost, std::span<const std::uint32_t> edges,
                     const std::uint64_t& targetIndex);
    // The admission threshold: once the pool has held Pricer_MaxNumCols
    // paths, the cost of the Pricer_MaxNumCols-th cheapest of them (maxCost
    // before; minCost when Pricer_MaxNumCols is 0). A path of this cost or
    // more can never be among the Pricer_MaxNumCols cheapest the pool keeps
    // (ties go to the earlier path), so an engine may drop it before building
    // its edge list. Never rises between two clears.
    std::int64_t admissionThreshold() const noexcept { return admissionThreshold_; }
    // The solve whose cap on the pool (SolveContext::maxNumCols) this support keeps from now
    // on; it must outlive the support's use. Until then the support keeps Pricer_MaxNumCols.
    void setSolveContext(const SolveContext& context) noexcept { context_ = &context; }
    // The pool's cap: Pricer_MaxNumCols unless the solve overrides it for a while. Wherever the
    // pool's rules above name Pricer_MaxNumCols, this cap is meant.
    std::uint32_t maxNumCols() const noexcept {
        return context_->maxNumCols(settings.Pricer_MaxNumCols);
    }

    Logger& logger;
    const Settings& settings;
    const IModel& model;
    GraphInterface& graph;
    model::GraphSourceTargets& sourceTargets;
    std::int64_t pruningBound = maxCost;
    std::int64_t costLimit = maxCost;
    std::vector<Path<>> paths;
    std::vector<double> targetDuals;
    model::PathSense pathSense;

private:
    void trimPool(std::uint64_t keep);
    // Whether the pool holds a path with these edges (hash, then the full
    // list: a hash collision never drops a distinct path).
    bool holds(std::uint64_t hash, std::span<const std::uint32_t> edges) const;
    bool append(std::int64_t cost, std::uint64_t hash, std::vector<std::uint32_t>&& edges,
                std::uint64_t targetIndex);
    void rebuildIndex();

    // Max-heap of the costs of the Pricer_MaxNumCols cheapest paths held
    // (the kept set of every trim has exactly these costs).
    std::vector<std::int64_t> bestCosts_;
    std::int64_t admissionThreshold_ = maxCost;
    const SolveContext* context_ = &kNoSolveContext;
    // Edge-list hash -> pool position of every path held; rebuilt after a
    // trim, which moves the paths. Open addressing over a power-of-two table
    // at most half full, probed linearly: a node-based map allocated once per
    // path offered, which was most of the pool's cost in a single solve that
    // offers thousands of paths.
    struct IndexSlot {
        std::uint64_t hash = 0;
        std::uint64_t position = kNoPosition;
    };
    static constexpr std::uint64_t kNoPosition = ~std::uint64_t{0};
    void indexInsert(std::uint64_t hash, std::uint64_t position);
    void indexClear() noexcept;
    std::vector<IndexSlot> pathIndex_;
    std::uint64_t indexed_ = 0;

    // Scratch of the trim, kept so that steady pricing does not reallocate:
    // (cost, pool position) of the kept paths, and the storage the kept
    // paths move into.
    std::vector<std::pair<std::int64_t, std::uint64_t>> poolOrder_;
    std::vector<Path<>> poolBuffer_;
    // Edge lists of paths the trims and clears let go, reused by the paths appended next (at
    // most kSpareLists of them): an engine offers thousands of paths in one solve, and each
    // appended one took an allocation.
    static constexpr std::size_t kSpareLists = 1024;
    std::vector<std::vector<std::uint32_t>> spareLists_;
    void keepSpare(std::vector<std::uint32_t>&& list);
};

}  // namespace tarvek
