#pragma once

// Preprocessing of one graph model's graph before pricing, on the graph's own
// filter: dead-end removal (vertices no source-to-target path can use), chain
// contraction (runs of one-in, one-out vertices replaced by one summed edge)
// and, last, the mapper's compaction of the graph to what the filter kept.
//
// Every vertex in the graph model's target list and its source are kept and
// never contracted, so a graph model with several targets keeps them all.
// Source-to-target paths (simple ones, and every path when nothing is
// contracted) before and after preprocessing correspond one to one through
// the mapper, with equal summed reduced costs and costs.
//
// This class is the complete preprocessor of the resource-free graph type and
// the base of the resource-graph preprocessor `GraphPreprocessor`.

#include "graph/Graph.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessorInterface.hpp"
#include "graph/GraphSupportInterface.hpp"
#include "graph/ModelTypes.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {

class Exec;
struct Settings;

// G: one of the four graph types. Settings, exec, support, mapper and graph
// must outlive the preprocessor. Not thread-safe: one graph model's
// preprocessing runs on one task (its window passes aside).
template <class G>
class GraphPreprocessorNoResource : public GraphPreprocessorInterface {
public:
    using Mapper = GraphMapper<G>;
    using Chain = typename Mapper::Chain;

    // Takes the source (by address) and the first target (by value) from the
    // support's source-and-targets record and sizes `filter` to the graph,
    // every bit set. Throws std::invalid_argument "GraphPreprocessor: the
    // graph model has no target" or "GraphPreprocessor: source or target is
    // not a vertex of the graph".
    GraphPreprocessorNoResource(const Settings& settings, Exec& exec, GraphSupportInterface& support,
                                Mapper& mapper, G& graph, NegativeCostProp negativeCostProp,
                                std::vector<RuleProp>&& ruleProps, bool multiThreading);
    ~GraphPreprocessorNoResource() override;

    void initialize() override;
    // Dead ends (return detours included), chains, compaction. Runs once per
    // graph model: a second call, or a call after the mapper compacted the
    // graph, throws std::domain_error "preprocess() may run only once per
    // graph model" before changing anything.
    void preprocess() override;
    // The largest step g (a multiple of 1e-4) such that every edge cost is a
    // whole multiple of g; 1e-6 when there is no edge, every cost is 0, or a
    // cost is not on the 1e-4 grid (a smaller step is always safe, a larger
    // one would cut off attainable bounds).
    double calcGCD() const override;
    graph::GraphFilter& getGraphFilter() override { return filter; }
    // Dead-end removal without dropping return detours on `deadEndFilter`,
    // which must have at least one bit per vertex and per edge id of the
    // graph (std::invalid_argument "computeDeadEndFilter: filter is not sized
    // to the graph" otherwise). The graph and `filter` stay untouched.
    void computeDeadEndFilter(graph::GraphFilter& deadEndFilter) override;
    // Keeps the return detours (u, v, u) of a graph of walks whose paths a solution may take once
    // each: such a walk is a column of its own there, though it never costs less than the walk
    // without its detour. Call before preprocess().
    void keepReturnDetours() noexcept { keepReturnDetours_ = true; }

    // Clears in `filter` the vertices (never the source or a target) with no
    // live in-edge or no live out-edge, and, when `dropReturnDetours` is true
    // or paths must be simple, those whose one live in-edge comes from the
    // head of their one live out-edge; repeats until nothing changes. Also
    // clears the edges into the source and, for a single target, out of the
    // target. Throws std::logic_error "in_going() requires a reverse graph".
    void removeDeadends(bool dropReturnDetours);
    // Maximal runs through vertices with exactly one live in- and one live
    // out-edge (never the source or a target), each with its edges in path
    // order, in the order of their lowest-numbered interior vertex.
    std::vector<Chain> findChains();
    // Replaces each chain by a new edge from its first to its last vertex
    // (ids counting up from the graph's edge count) carrying the first edge's
    // data with summed reduced cost and cost; `merge(data, edges)` then
    // adjusts the resources. A chain whose first vertex already has an edge
    // to its last vertex is left alone and dropped from `chains`. Throws
    // std::logic_error "Chain too short. size=<k>" for a chain of k < 2 edges.
    template <class Merge>
    void removeChains(std::vector<Chain>& chains, Merge&& merge);
    void preprocess_X_0();

    const Settings& settings;
    Exec& exec;
    GraphSupportInterface& support;
    Mapper& mapper;
    G& graph;
    graph::GraphFilter filter;
    // Follows the compaction, which rewrites the record to inner ids.
    model::VertexId* source;
    // The first target at construction (outer id).
    model::VertexId target;
    NegativeCostProp negativeCostProp;
    std::vector<RuleProp> ruleProps;
    bool multiThreading;
    bool windowsInitialised = false;

protected:
    // Throws the refusal of a second run; marks this run as started.
    void startPreprocessing();

private:
    void removeDeadends(graph::GraphFilter& bits, bool dropReturnDetours) const;
    bool keepReturnDetours_ = false;
    // Per vertex: the source or one of the graph model's targets.
    std::vector<bool> endVertices() const;

    bool preprocessed_ = false;
};

extern template class GraphPreprocessorNoResource<graph::GraphNoResource>;
extern template class GraphPreprocessorNoResource<graph::GraphVE>;
extern template class GraphPreprocessorNoResource<graph::GraphVEGV>;
extern template class GraphPreprocessorNoResource<graph::GraphGeneral>;

// Inline implementation

template <class G>
template <class Merge>
void GraphPreprocessorNoResource<G>::removeChains(std::vector<Chain>& chains, Merge&& merge) {
    if (chains.empty()) return;
    auto& vertexBits = filter.is_existing_vertices();
    auto& edgeBits = filter.is_existing_edges();
    // The graph's next edge id, which add_edge requires of a new edge.
    std::uint32_t next = static_cast<std::uint32_t>(graph.edges_by_id.size());
    for (Chain& chain : chains) {
        if (chain.edges.size() < 2)
            throw std::logic_error("Chain too short. size=" + std::to_string(chain.edges.size()));
        const auto& first = graph.edge(chain.edges.front());
        const std::uint32_t from = first.source_id;
        const std::uint32_t to = graph.edge(chain.edges.back()).target_id;
        // A parallel edge would make the contracted edge ambiguous; rings
        // (from == to over their own first edge) end here too.
        bool parallel = false;
        for (const auto& e : graph.forward_graph[from].edges) {
            if (e.target_id == to) {
                parallel = true;
                break;
            }
        }
        if (parallel) continue;

        // A copy: add_edge may move the records of `from`.
        typename G::edge_value_type data = first.value;
        for (std::uint32_t x : chain.edges) {
            edgeBits[x] = false;
            if (x == data.id) continue;
            const auto& record = graph.edge(x);
            data.reducedCost += record.value.reducedCost;
            data.cost += record.value.cost;
            vertexBits[record.source_id] = false;
        }
        data.id = next;
        merge(data, chain.edges);
        graph.add_edge(from, to, std::move(data));
        filter.add_edge();
        chain.id = next;
        ++next;
    }
    std::erase_if(chains, [](const Chain& c) { return c.id == Mapper::kNotContracted; });
}

}  // namespace tarvek
