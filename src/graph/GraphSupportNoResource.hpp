#pragma once

#include "graph/Graph.hpp"
#include "graph/GraphSupportInterface.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarvek {

// The removal candidates of one heuristic level parameter k.
struct FilterData {
    std::vector<std::uint32_t> candidates;
};

// Graph support for every graph type: reduced costs from duals written into
// the edges, heuristic edge filters and reduced-cost arc elimination.
//
// Reduced costs: with exactly one target on a graph of its own (`sharedGraph`
// false) the half rule charges the source and the target in full and every
// other vertex half on entry and half on exit; otherwise the plain rule
// charges each edge its tail's whole dual (graph models sharing the graph then
// see identical reduced costs).
template <class G>
class GraphSupportNoResource : public GraphSupportInterface {
public:
    GraphSupportNoResource(Logger& logger, const Settings& settings, const IModel& model, G& graph,
                           model::GraphSourceTargets& sourceTargets, model::PathSense pathSense,
                           bool sharedGraph);
    ~GraphSupportNoResource() override;

    void setDuals(const std::unordered_map<model::VertexId, double>& vertexDuals,
                  const std::unordered_map<model::EdgeId, double>& edgeDuals,
                  bool ignoreCost) override;
    const G& getGraph() const override { return typedGraph; }
    G& getGraph() override { return typedGraph; }
    void updateWeights(const graph::GraphFilter& filter) override;
    // Removes the most expensive edges while their tail keeps more than k
    // out-edges and their head more than k in-edges; edges out of the source
    // and into a target always stay. k = 0, k = 2^32 - 1 and k not below the
    // edge count change nothing and return false.
    bool setFilter(std::uint32_t k, graph::GraphFilter& filter) override;
    // Reduced-cost fixing. `threshold` is minus the optimality gap (upper
    // bound - LP bound) in scaled units. Removes every kept edge through which
    // every kept source-to-target walk has reduced cost (edge sum minus the
    // target's dual) above the gap; edges on no such walk stay. Returns the
    // number removed. Changes nothing and returns 0 when threshold >= 0 (no
    // upper bound known) or when a kept edge has a negative reduced cost (the
    // searches need non-negative weights). Needs the reverse graph.
    std::int64_t computeArcEliminationFilter(std::int64_t threshold,
                                             graph::GraphFilter& filter) override;

    // Compacts a per-vertex array to the vertices the filter keeps.
    void updateWeightsVertexPass(const graph::GraphFilter& filter,
                                 std::vector<std::int32_t>& values) const;

    G& typedGraph;
    bool sharedGraph;
    // Set by the first engine that prepares the resource step sizes.
    bool stepSizesPrepared = false;

protected:
    std::vector<std::uint64_t> outDegrees;
    std::vector<std::uint64_t> inDegrees;
    std::unordered_map<std::uint32_t, FilterData> filterCache;
    bool degreesReady = false;
};

// The support of the multi-commodity tree pricing: like
// GraphSupportNoResource, plus the demand each target receives.
template <class G>
class GraphSupportNoResourceTree : public GraphSupportInterface {
public:
    GraphSupportNoResourceTree(Logger& logger, const Settings& settings, const IModel& model, G& graph,
                               model::GraphSourceTargets& sourceTargets,
                               model::PathSense pathSense, bool sharedGraph,
                               std::vector<double>&& targetDemands);
    ~GraphSupportNoResourceTree() override;

    void setDuals(const std::unordered_map<model::VertexId, double>& vertexDuals,
                  const std::unordered_map<model::EdgeId, double>& edgeDuals,
                  bool ignoreCost) override;
    const G& getGraph() const override { return typedGraph; }
    G& getGraph() override { return typedGraph; }
    void updateWeights(const graph::GraphFilter& filter) override;
    bool setFilter(std::uint32_t k, graph::GraphFilter& filter) override;

    G& typedGraph;
    bool sharedGraph;
    std::vector<double> targetDemands;

protected:
    std::vector<std::uint64_t> outDegrees;
    std::vector<std::uint64_t> inDegrees;
    std::unordered_map<std::uint32_t, FilterData> filterCache;
    bool degreesReady = false;
};

extern template class GraphSupportNoResource<graph::GraphNoResource>;
extern template class GraphSupportNoResource<graph::GraphVE>;
extern template class GraphSupportNoResource<graph::GraphVEGV>;
extern template class GraphSupportNoResource<graph::GraphGeneral>;
extern template class GraphSupportNoResourceTree<graph::GraphNoResource>;

}  // namespace tarvek
