#pragma once

// Preprocessing of graph models with resources (VE, VE_GV and General
// graphs). Before the resource-free steps it runs two window passes on the
// first resource: forward from the source the earliest value at which each
// vertex can be reached, backward towards the target the latest value at
// which it can be left. Vertices either pass misses are dropped, edges that
// cannot be used in time are dropped, and every vertex window is tightened to
// [earliest, latest]. Window-feasible source-to-target paths keep their
// feasibility, cost and resource use.
//
// The two passes read the filter as it was before them and each writes only
// its own times and reached set; both reached sets are ANDed into the filter
// afterwards. So running them concurrently gives exactly the serial result.

#include "graph/GraphPreprocessorNoResource.hpp"
#include "graph/GraphSupport.hpp"

#include <cstdint>
#include <vector>

namespace tarvek {

// G: GraphVE, GraphVEGV or GraphGeneral. The support must be the graph
// model's GraphSupport<G>; the preprocessor fills its per-vertex vectors.
template <class G>
class GraphPreprocessor final : public GraphPreprocessorNoResource<G> {
public:
    using Base = GraphPreprocessorNoResource<G>;
    using typename Base::Chain;
    using typename Base::Mapper;
    using NegativeCostProp = GraphPreprocessorInterface::NegativeCostProp;
    using RuleProp = GraphPreprocessorInterface::RuleProp;

    // Throws std::invalid_argument "GraphPreprocessor: the support is not a
    // resource-graph support" besides the base's errors.
    GraphPreprocessor(const Settings& settings, Exec& exec, GraphSupportInterface& support,
                      Mapper& mapper, G& graph, NegativeCostProp negativeCostProp,
                      std::vector<RuleProp>&& ruleProps, bool multiThreading);
    ~GraphPreprocessor() override;

    // Sizes the two vertex-bound vectors to the vertex count, new entries
    // minCost in both directions (they prune nothing): a shared graph is
    // priced after this step without preprocess().
    void initialize() override;
    // Throws std::domain_error "Missing implementation", changing nothing,
    // for an empty rule list or a negative-cost property above 2, and
    // "preprocess() may run only once per graph model" for a second run.
    // A non-negative graph model with the single rule GE or GV contracts
    // chains (preprocess_None_GE); every other one does not
    // (preprocess_Cycle_VE_X).
    void preprocess() override;

    // Window passes (only when the graph has an edge), removal of edges
    // unusable in time, and write-back of the windows into the vertex data.
    void preprocess_base();
    void preprocess_None_GE();
    void preprocess_Cycle_VE_X();

    GraphSupport<G>& resourceSupport;
    std::vector<std::int32_t>& forwardReach_;
    std::vector<std::int32_t>& backwardReach_;
    std::vector<std::int64_t>& backwardVertexBound_;
    std::vector<std::int64_t>& forwardVertexBound_;
    std::vector<std::int64_t>& forwardCostExtra_;
    std::vector<std::int64_t>& backwardCostExtra_;
    std::vector<std::int32_t>& forwardReachExtra_;
    std::vector<std::int32_t>& backwardReachExtra_;
};

extern template class GraphPreprocessor<graph::GraphVE>;
extern template class GraphPreprocessor<graph::GraphVEGV>;
extern template class GraphPreprocessor<graph::GraphGeneral>;

}  // namespace tarvek
