#pragma once

// Pricing engines for graphs without resources: an A* search from the source
// on the edges' integer reduced costs, guided by lower bounds of the weight
// still needed to reach a target.
//
// `Dijkstra` delivers one path per target whose reduced cost undercuts the
// target's scaled dual by more than one unit per edge. `DijkstraTree` merges
// the cheapest paths to all reached targets into one tree column whose edges
// carry the demand routed over them.
//
// The lower bounds come from the edge costs (computed once per target list);
// they are valid for the reduced costs only while no edge's reduced cost is
// below its scaled cost. When the duals make some edge cheaper than its cost,
// the bounds of that solve are recomputed from the reduced costs, so that the
// search never prunes an improving path. Edges the engine's filter removed are
// neither searched nor used in a path; the bounds ignore the filter, which
// only raises the weights still needed.

#include "graph/Graph.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "graph/RcsppInterface.hpp"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tarvek {

// The integer weight of an edge cost in the engines' lower bounds: cost times
// the graph's scale, truncated toward zero; values outside the 64-bit range
// saturate, NaN counts 0. Bounds handed to the engines must use it.
std::int64_t scaledCostWeight(double cost, std::int32_t scale);

// Pool of search work blocks (distance and predecessor arrays of one graph's
// vertex count), shared by the engines of one creator. Blocks stay in place
// for the pool's lifetime, so a handed-out block survives the creation of
// others. Thread safe.
class DijkstraMemAllocator {
public:
    static constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

    struct Block {
        std::vector<std::uint32_t> pred;
        std::vector<std::int64_t> dist;
        bool inUse = false;
    };
    struct Handle {
        std::vector<std::uint32_t>& pred;
        std::vector<std::int64_t>& dist;
        std::uint64_t index;
    };

    explicit DijkstraMemAllocator(std::uint64_t blockSize) : blockSize_(blockSize) {}
    DijkstraMemAllocator(const DijkstraMemAllocator&) = delete;
    DijkstraMemAllocator& operator=(const DijkstraMemAllocator&) = delete;

    // A free block of at least the current length, the one released last
    // first; a new block (announced with "Creating new block" on standard
    // output) when none is free. Blocks made for a smaller length stay in the
    // pool but are never handed out again.
    Handle acquire();
    // Returns a block; kNoBlock is ignored.
    void release(std::uint64_t index);
    // Sets the length of the blocks handed out from now on and appends free
    // blocks of that length (handed out first) until `count` free blocks are
    // long enough; the storage of free blocks that are too short is released.
    void grow(std::uint64_t length, std::uint64_t count);

    std::uint64_t blockSize() const;
    std::uint64_t numBlocks() const;

private:
    mutable std::mutex mutex;
    std::uint64_t blockSize_;
    std::deque<Block> blocks;
    std::vector<std::uint64_t> freeBlocks;
};

namespace detail {

// What both engines share: target copy, cutoffs, lower bounds, work memory,
// the search and the path reconstruction.
template <class G, class Support>
class DijkstraBase : public RcsppInterface {
public:
    // `sharedLowerBounds` (cost-based bounds for the graph model's targets,
    // one per vertex) and `allocator` are optional and not owned.
    DijkstraBase(Logger& logger, Support& support, std::vector<std::int64_t>* sharedLowerBounds,
                 DijkstraMemAllocator* allocator);
    ~DijkstraBase() override;

    void solve() override;
    void clearGraphSupport() override { graphSupport.clear(); }
    const std::vector<Path<>>& getPaths() const override { return graphSupport.paths; }
    std::vector<Path<>>& getPaths() override { return graphSupport.paths; }
    void setupData() override {}
    void initialize() override;
    bool hasResources() const override { return false; }
    void enableSoftDominance() override {}
    void clearFilter() override { filter.reset(); }
    bool setFilter(std::uint32_t filterSize) override {
        return graphSupport.setFilter(filterSize, filter);
    }
    bool setDomLimit(std::uint64_t) override { return false; }
    void setLabelLimit(std::uint64_t) override {}

    Logger& logger;
    Support& graphSupport;
    G& graph;
    graph::GraphFilter filter;

protected:
    virtual void setCutoffs() = 0;
    virtual void createPaths() = 0;
    // The edges of the search tree's path from the source to v; between two
    // vertices the parallel edge of least reduced cost (the first among
    // equals). std::logic_error "Missing edge" when there is none.
    std::vector<std::uint32_t> getEdges(std::uint32_t v) const;

    const model::VertexId* source;
    const model::GraphSourceTargets* sourceTargets;
    std::vector<std::int64_t>* activeLowerBounds;
    std::vector<std::int64_t> ownLowerBounds;
    std::vector<std::int64_t> ownDist;
    std::vector<std::uint32_t> ownPred;
    std::vector<std::uint32_t> targets;
    std::vector<std::int64_t> cutoffs;
    bool initialized = false;
    DijkstraMemAllocator* allocator;
    std::vector<std::int64_t>* activeDist = nullptr;
    std::vector<std::uint32_t>* activePred = nullptr;
    // Bounds of the current solve from the reduced costs, used when the duals
    // make the cost-based bounds invalid.
    std::vector<std::int64_t> reducedCostLowerBounds;

private:
    bool costBoundsHold() const;
};

}  // namespace detail

template <class G>
class Dijkstra : public detail::DijkstraBase<G, GraphSupportNoResource<G>> {
public:
    using detail::DijkstraBase<G, GraphSupportNoResource<G>>::DijkstraBase;

    // Sum of the edges' costs; std::out_of_range for an unknown edge id.
    double calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                 const std::vector<double>& multipliers) const override;
    // Sum of the edges' reduced costs minus the scaled dual of the target.
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                      std::uint64_t targetIndex,
                                      const std::vector<double>& multipliers) const override;
    // Per target, the cheapest walk of the set (one per target, every target index), found by
    // correcting labels on the reduced costs: walks end where they first reach their target and
    // never re-enter the source. A cycle of negative reduced cost, more than `maxLabels` label
    // corrections or the deadline leave the search incomplete.
    RcsppInterface::PrefixSearch searchFromPrefix(const std::vector<std::uint32_t>& prefix,
                                                  const std::vector<std::uint32_t>& banned,
                                                  std::uint64_t maxLabels) const override;

protected:
    void setCutoffs() override;
    void createPaths() override;
};

template <class G>
class DijkstraTree : public detail::DijkstraBase<G, GraphSupportNoResourceTree<G>> {
public:
    using detail::DijkstraBase<G, GraphSupportNoResourceTree<G>>::DijkstraBase;

    // Edges weighted by `weights` (at least one per edge; std::invalid_argument
    // "weights shorter than edges" otherwise).
    double calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                 const std::vector<double>& weights) const override;
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                      std::uint64_t targetIndex,
                                      const std::vector<double>& weights) const override;

protected:
    void setCutoffs() override;
    void createPaths() override;
};

extern template class detail::DijkstraBase<graph::GraphNoResource,
                                           GraphSupportNoResource<graph::GraphNoResource>>;
extern template class detail::DijkstraBase<graph::GraphNoResource,
                                           GraphSupportNoResourceTree<graph::GraphNoResource>>;
extern template class Dijkstra<graph::GraphNoResource>;
extern template class DijkstraTree<graph::GraphNoResource>;

}  // namespace tarvek
