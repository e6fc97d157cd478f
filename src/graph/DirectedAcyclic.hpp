#pragma once

// Pricing engine for resource-free graphs whose edges form no cycle: one pass
// over the vertices in topological order relaxes every out-edge of every
// vertex the source reaches, which gives the least integer reduced cost of a
// path from the source to every vertex, negative weights included (shortest
// paths in a DAG, e.g. Cormen et al., "Introduction to Algorithms", 24.2).
// Every target whose least path undercuts its scaled dual by more than one
// unit per edge yields one path.
//
// The topological order is computed once, at initialisation; vertices on a
// cycle or behind one are not in it and stay unreached. Edges the engine's
// filter removed are neither relaxed nor used in a path.

#include "graph/Graph.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "graph/RcsppInterface.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace tarvek {

class Logger;

// G: the resource-free graph type. The support (with its graph and its
// source-and-targets record) must outlive the engine; the engine reads the
// source and the target list through the support at every solve.
template <class G>
class DirectedAcyclic final : public RcsppInterface {
public:
    static constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();

    DirectedAcyclic(Logger& logger, GraphSupportNoResource<G>& support);
    ~DirectedAcyclic() override;

    // Appends to the support's pool one path per target whose least path has
    // reduced cost (weights minus the target's scaled dual) below minus its
    // edge count, tagged with the target's index. Needs one target dual per
    // target (std::out_of_range "target index out of range" before anything
    // changes otherwise). std::logic_error "Missing edge" when a predecessor has no edge
    // to its successor; paths appended before stay in the pool.
    void solve() override;
    void clearGraphSupport() override;
    const std::vector<Path<>>& getPaths() const override;
    std::vector<Path<>>& getPaths() override;
    void setupData() override {}
    // Sum of the edges' costs; std::out_of_range for an unknown edge id.
    double calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                 const std::vector<double>& multipliers) const override;
    // Sum of the edges' current weights minus the target's scaled dual;
    // std::out_of_range "target index out of range" without that dual, and for
    // an unknown edge id.
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                      std::uint64_t targetIndex,
                                      const std::vector<double>& multipliers) const override;
    // Computes the topological order once.
    void initialize() override;
    bool hasResources() const override { return false; }
    void enableSoftDominance() override {}
    void clearFilter() override;
    bool setFilter(std::uint32_t filterSize) override;
    bool setDomLimit(std::uint64_t) override { return false; }
    void setLabelLimit(std::uint64_t) override {}

    const std::vector<std::int64_t>& getDistances() const noexcept { return distances_; }

private:
    // The edges of the search's path from the source to `t`, from the source.
    std::vector<std::uint32_t> rebuildEdges(std::uint32_t t) const;
    void computeOrder();

    [[maybe_unused]] Logger& logger_;
    GraphSupportNoResource<G>& graphSupport_;
    G& graph_;
    graph::GraphFilter filter_;
    const model::VertexId& source_;
    const model::GraphSourceTargets& targets_;
    std::vector<std::uint32_t> order_;
    std::vector<std::int64_t> distances_;
    std::vector<std::uint32_t> predecessors_;
    bool initialized_ = false;
    // Graph size the order was computed for.
    std::uint64_t orderVertices_ = 0;
    std::uint64_t orderEdges_ = 0;
};

extern template class DirectedAcyclic<graph::GraphNoResource>;

}  // namespace tarvek
