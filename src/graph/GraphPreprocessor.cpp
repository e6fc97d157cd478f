#include "graph/GraphPreprocessor.hpp"

#include "runtime/Assert.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tarvek {

namespace {

template <class G>
GraphSupport<G>& asResourceSupport(GraphSupportInterface& support) {
    auto* resource = dynamic_cast<GraphSupport<G>*>(&support);
    if (resource == nullptr)
        throw std::invalid_argument(
            "GraphPreprocessor: the support is not a resource-graph support");
    return *resource;
}

// a + b clamped to the 32-bit range: a summed consumption beyond it exceeds
// every window anyway, and wrapping would make it look cheap.
std::int32_t saturatingAdd(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

template <class G>
GraphPreprocessor<G>::GraphPreprocessor(const Settings& settings, Exec& exec,
                                        GraphSupportInterface& support, Mapper& mapper, G& graph,
                                        NegativeCostProp negativeCostProp,
                                        std::vector<RuleProp>&& ruleProps, bool multiThreading)
    : Base(settings, exec, support, mapper, graph, negativeCostProp, std::move(ruleProps),
           multiThreading),
      resourceSupport(asResourceSupport<G>(support)),
      forwardReach_(resourceSupport.forwardReach_),
      backwardReach_(resourceSupport.backwardReach_),
      backwardVertexBound_(resourceSupport.backwardVertexBound_),
      forwardVertexBound_(resourceSupport.forwardVertexBound_),
      forwardCostExtra_(resourceSupport.forwardCostExtra_),
      backwardCostExtra_(resourceSupport.backwardCostExtra_),
      forwardReachExtra_(resourceSupport.forwardReachExtra_),
      backwardReachExtra_(resourceSupport.backwardReachExtra_) {}

template <class G>
GraphPreprocessor<G>::~GraphPreprocessor() = default;

template <class G>
void GraphPreprocessor<G>::initialize() {
    // A graph shared by several subproblems is priced after this step alone, so a new entry
    // must bound nothing: the engines prune a label when its cost plus the bound reaches the
    // threshold, and only minCost never does.
    const std::size_t n = this->graph.num_vertices();
    backwardVertexBound_.resize(n, GraphSupportInterface::minCost);
    forwardVertexBound_.resize(n, GraphSupportInterface::minCost);
}

template <class G>
void GraphPreprocessor<G>::preprocess() {
    const auto property = static_cast<std::uint32_t>(this->negativeCostProp);
    if (this->ruleProps.empty() || property > 2)
        throw std::domain_error("Missing implementation");
    this->startPreprocessing();
    const bool singleGlobalRule =
        this->ruleProps.size() == 1 &&
        (this->ruleProps.front() == RuleProp::GE || this->ruleProps.front() == RuleProp::GV);
    if (property == 0 && singleGlobalRule) {
        preprocess_None_GE();
    } else {
        preprocess_Cycle_VE_X();
    }
}

template <class G>
void GraphPreprocessor<G>::preprocess_base() {
    G& graph = this->graph;
    graph::GraphFilter& filter = this->filter;
    const std::size_t n = graph.num_vertices();
    if (!this->windowsInitialised) {
        this->windowsInitialised = true;
        backwardVertexBound_.assign(n, GraphSupportInterface::minCost);
        forwardVertexBound_.assign(n, GraphSupportInterface::minCost);
        forwardReach_.resize(n, GraphSupport<G>::maxValue);
        backwardReach_.resize(n, 0);
        forwardReachExtra_.resize(n, 0);
        backwardReachExtra_.resize(n, 0);
        forwardCostExtra_.resize(n, GraphSupportInterface::maxCost);
        backwardCostExtra_.resize(n, GraphSupportInterface::maxCost);
    }
    if (n == 0) return;

    std::vector<bool> reachedForward(n, false);
    std::vector<bool> reachedBackward(n, false);
    if (graph.num_edges() > 0) {
        // Both passes read the filter as it is now and write only their own
        // vectors; the filter is narrowed once both have ended, so the
        // result does not depend on whether they ran concurrently.
        const model::VertexId start = *this->source;
        const model::VertexId end = this->target;
        this->exec.syncWait(
            Exec::Pool::Default,
            [&] { graph.dijkstra_window(filter, start, true, reachedForward, forwardReach_); },
            [&] { graph.dijkstra_window(filter, end, false, reachedBackward, backwardReach_); },
            this->multiThreading);
        filter.update_is_existing_vertices(reachedForward);
        filter.update_is_existing_vertices(reachedBackward);
    }

    // An edge u -> v is usable only if leaving u at its earliest time still
    // arrives at v by its latest time. In 64 bits: an unreached u carries
    // 2^30 - 1, and the consumption may be as large again.
    auto& edgeBits = filter.is_existing_edges();
    for (std::size_t u = 0; u < n; ++u) {
        if (!filter.is_existing_vertex(u)) continue;
        const std::int64_t earliest = forwardReach_[u];
        for (const auto& e : graph.forward_graph[u].edges) {
            if (!edgeBits[e.value.id]) continue;
            if (std::int64_t{backwardReach_[e.target_id]} < earliest + e.value.resources[0])
                edgeBits[e.value.id] = false;
        }
    }

    // A vertex that either pass missed takes part in no feasible path. It gets
    // the empty window [2^30 - 1, 0] (what both passes report for a vertex they
    // do not reach), also when vertex removal is off and it stays: its reach in
    // the other pass may lie anywhere, and [earliest, 0] or [2^30 - 1, latest]
    // could then be a window the vertex never had.
    for (std::size_t j = 0; j < n; ++j) {
        auto& window = graph.forward_graph[j].value;
        const bool reached = reachedForward[j] && reachedBackward[j];
        window[0] = reached ? forwardReach_[j] : GraphSupport<G>::maxValue;
        window[1] = reached ? backwardReach_[j] : 0;
    }
}

template <class G>
void GraphPreprocessor<G>::preprocess_None_GE() {
    preprocess_base();
    this->removeDeadends(true);
    std::vector<Chain> chains = this->findChains();
    const G& graph = this->graph;
    // The contracted edge consumes what its whole chain consumed.
    this->removeChains(chains, [&graph](auto& data, const std::deque<std::uint32_t>& edges) {
        for (std::uint32_t x : edges) {
            if (x == edges.front()) continue;
            const auto& resources = graph.edge(x).value.resources;
            TARVEK_ASSERT(resources.size() == data.resources.size());
            const std::size_t k = std::min(resources.size(), data.resources.size());
            for (std::size_t i = 0; i < k; ++i)
                data.resources[i] = saturatingAdd(data.resources[i], resources[i]);
        }
    });
    this->mapper.reduceGraph(this->filter, chains);
}

template <class G>
void GraphPreprocessor<G>::preprocess_Cycle_VE_X() {
    preprocess_base();
    this->removeDeadends(false);
    graph::GraphFilter& filter = this->filter;
    // Keep every vertex but still drop the edges found unusable.
    if (!this->settings.Graph_PreprocessVertices && filter.num_existing_vertices() > 0) {
        auto& vertexBits = filter.is_existing_vertices();
        std::fill(vertexBits.begin(), vertexBits.end(), true);
    }
    std::vector<Chain> none;
    this->mapper.reduceGraph(filter, none);
}

template class GraphPreprocessor<graph::GraphVE>;
template class GraphPreprocessor<graph::GraphVEGV>;
template class GraphPreprocessor<graph::GraphGeneral>;

}  // namespace tarvek
