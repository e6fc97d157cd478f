/*
 * Shrinks a graph ahead of pricing by marking in a filter what paths do not need, then letting the
 * mapper compact the graph to the surviving bits. Dead-end removal runs first, because the bits it
 * clears expose the one-in, one-out runs that findChains collects; removeChains replaces those
 * with summed edges, and reduceGraph comes last. Both searches count live neighbours over forward
 * and reverse adjacency, so they need the reverse graph. The cost granularity stands apart: it
 * reads the graph's edge costs directly and ignores the filter.
 */
#include "graph/GraphPreprocessorNoResource.hpp"

#include "runtime/Assert.hpp"
#include "runtime/Numeric.hpp"

#include <cmath>
#include <numeric>
#include <utility>

namespace tarvek {

namespace {

// Edge costs are compared on a grid of this step.
constexpr double kCostGrid = 1e-4;
using numeric::kCostGridTolerance;
// The granularity when no grid step fits every cost; small enough never to
// round a bound past an attainable value.
constexpr double kFallbackGranularity = 1e-6;
// Grid counts above this lose integer precision as doubles.
constexpr double kLargestExactCount = 9007199254740992.0;  // 2^53

// How many records of `edges` are live (edge and far end kept), counting up
// to two, and the first live one.
template <class EdgeList>
struct LiveCount {
    int count = 0;
    // Null exactly when count is 0. It points into the graph's own edge list, so it must not be
    // kept across an added edge.
    const typename EdgeList::value_type* first = nullptr;
};

template <class EdgeList>
LiveCount<EdgeList> countLive(const EdgeList& edges, const std::vector<bool>& vertexBits,
                              const std::vector<bool>& edgeBits) {
    LiveCount<EdgeList> result;
    for (const auto& e : edges) {
        // Both bits are needed: clearing a vertex leaves the bits of its edges alone, so a kept
        // edge can still lead to a cleared vertex.
        if (!edgeBits[e.value.id] || !vertexBits[e.target_id]) continue;
        if (result.count++ == 0) {
            result.first = &e;
        } else {
            break;
        }
    }
    return result;
}

}  // namespace

template <class G>
GraphPreprocessorNoResource<G>::GraphPreprocessorNoResource(
    const Settings& settings, Exec& exec, GraphSupportInterface& support, Mapper& mapper, G& graph,
    NegativeCostProp negativeCostProp, std::vector<RuleProp>&& ruleProps, bool multiThreading)
    : settings(settings),
      exec(exec),
      support(support),
      mapper(mapper),
      graph(graph),
      source(&support.sourceTargets.source),
      target(0),
      negativeCostProp(negativeCostProp),
      ruleProps(std::move(ruleProps)),
      multiThreading(multiThreading) {
    const model::GraphSourceTargets& ends = support.sourceTargets;
    if (ends.targets.empty())
        throw std::invalid_argument("GraphPreprocessor: the graph model has no target");
    const std::uint64_t n = graph.num_vertices();
    // Without vertices there is no range to check against, so an empty graph is accepted whatever
    // its source and targets are.
    if (n > 0) {
        bool inside = ends.source < n;
        for (model::VertexId t : ends.targets) inside = inside && t < n;
        if (!inside)
            throw std::invalid_argument(
                "GraphPreprocessor: source or target is not a vertex of the graph");
    }
    target = ends.targets.front();
    filter.resize_vertices(n);
    filter.resize_edges(graph.edges_by_id.size());
}

template <class G>
GraphPreprocessorNoResource<G>::~GraphPreprocessorNoResource() = default;

template <class G>
void GraphPreprocessorNoResource<G>::initialize() {}

template <class G>
void GraphPreprocessorNoResource<G>::startPreprocessing() {
    // A compacted graph holds inner ids while `target` and any new chain ids
    // would be read as outer ones.
    if (preprocessed_ || mapper.modified)
        throw std::domain_error("preprocess() may run only once per graph model");
    // Set before any step runs, so a run that throws midway also counts and cannot be repeated on
    // a half-changed graph.
    preprocessed_ = true;
}

template <class G>
void GraphPreprocessorNoResource<G>::preprocess() {
    startPreprocessing();
    preprocess_X_0();
}

template <class G>
void GraphPreprocessorNoResource<G>::preprocess_X_0() {
    removeDeadends(!keepReturnDetours_);
    std::vector<Chain> chains = findChains();
    // Resource-free edges carry nothing beyond reduced cost and cost; on the
    // resource graphs the first edge's resources stay.
    removeChains(chains, [](auto&, const auto&) {});
    mapper.reduceGraph(filter, chains);
}

template <class G>
double GraphPreprocessorNoResource<G>::calcGCD() const {
    std::int64_t g = 0;
    for (const auto& vertex : graph.forward_graph) {
        for (const auto& e : vertex.edges) {
            const double units = std::abs(e.value.cost) / kCostGrid;
            if (!(units <= kLargestExactCount)) return kFallbackGranularity;  // NaN too
            const double rounded = std::round(units);
            if (std::abs(units - rounded) > kCostGridTolerance) return kFallbackGranularity;
            // Most costs are multiples of the step found so far, which keeps it: only the
            // others need Euclid's loop.
            const auto count = static_cast<std::int64_t>(rounded);
            // Zero costs never change g: gcd(0, 0) stays 0, and later 0 % g is 0. Costs 0.0006 and
            // -0.0015 give counts 6 and 15, so g goes from 6 to 3 and the result is 0.0003. The
            // scan goes on even at g = 1, since a later cost may still be off the grid.
            if (g == 0 || (g != 1 && count % g != 0)) g = std::gcd(g, count);
        }
    }
    return g == 0 ? kFallbackGranularity : static_cast<double>(g) * kCostGrid;
}

template <class G>
void GraphPreprocessorNoResource<G>::computeDeadEndFilter(graph::GraphFilter& deadEndFilter) {
    if (deadEndFilter.is_existing_vertices().size() < graph.num_vertices() ||
        deadEndFilter.is_existing_edges().size() < graph.edges_by_id.size())
        throw std::invalid_argument("computeDeadEndFilter: filter is not sized to the graph");
    removeDeadends(deadEndFilter, false);
}

template <class G>
void GraphPreprocessorNoResource<G>::removeDeadends(bool dropReturnDetours) {
    removeDeadends(filter, dropReturnDetours);
}

template <class G>
std::vector<bool> GraphPreprocessorNoResource<G>::endVertices() const {
    std::vector<bool> ends(graph.num_vertices(), false);
    const model::GraphSourceTargets& record = support.sourceTargets;
    // Needs at least one vertex: both callers return on an empty graph before asking.
    ends[record.source] = true;
    for (model::VertexId t : record.targets) ends[t] = true;
    return ends;
}

template <class G>
void GraphPreprocessorNoResource<G>::removeDeadends(graph::GraphFilter& bits,
                                                    bool dropReturnDetours) const {
    auto& vertexBits = bits.is_existing_vertices();
    auto& edgeBits = bits.is_existing_edges();
    // Comes before the reverse-graph test, so a filter without edge bits needs no reverse graph.
    if (vertexBits.empty() || edgeBits.empty() || graph.num_vertices() == 0) return;
    if (!graph.has_reverse_graph) throw std::logic_error("in_going() requires a reverse graph");

    const std::size_t n = graph.num_vertices();
    const model::GraphSourceTargets& ends = support.sourceTargets;
    const std::vector<bool> isEnd = endVertices();
    // A simple path cannot visit u twice, so this sense drops detours even when the caller passed
    // false, as computeDeadEndFilter does.
    const bool dropDetours = dropReturnDetours || support.pathSense == model::PathSense::Simple;
    // With several targets a path to one target may pass another, so their
    // out-edges stay.
    const bool singleTarget = ends.targets.size() == 1;

    // Clearing a vertex can leave its neighbour without a live edge, so passes repeat until one
    // changes neither count. With source 0, target 3 and edges 0-1 and 1-2, the first pass clears
    // 2, the second clears 1, which the ascending scan had met before 2, and the third finds
    // nothing new. Bits are only ever cleared, so the loop ends.
    for (;;) {
        const std::uint64_t verticesBefore = bits.num_existing_vertices();
        const std::uint64_t edgesBefore = bits.num_existing_edges();
        for (const auto& e : graph.reverse_graph[ends.source].edges) edgeBits[e.value.id] = false;
        if (singleTarget)
            for (const auto& e : graph.forward_graph[ends.targets.front()].edges)
                edgeBits[e.value.id] = false;

        for (std::size_t v = 0; v < n; ++v) {
            if (!vertexBits[v] || isEnd[v]) continue;
            const auto in = countLive(graph.reverse_graph[v].edges, vertexBits, edgeBits);
            if (in.count >= 2) continue;
            if (in.count == 0) {
                vertexBits[v] = false;
                continue;
            }
            const auto out = countLive(graph.forward_graph[v].edges, vertexBits, edgeBits);
            if (out.count >= 2) continue;
            // No way out, or every path through v goes u, v, u.
            if (out.count == 0 || (dropDetours && out.first->target_id == in.first->target_id))
                vertexBits[v] = false;
        }

        if (bits.num_existing_vertices() == verticesBefore &&
            bits.num_existing_edges() == edgesBefore)
            break;
    }
}

// Seeds a run at the lowest unvisited vertex that qualifies, then walks forward and backward from
// it. With source 0, target 3 and edges 0-1, 1-2 and 2-3, seed 1 appends 1-2 and 2-3, then
// prepends 0-1; vertex 2 is already visited and starts no second chain. Neither the graph nor the
// filter changes here.
template <class G>
auto GraphPreprocessorNoResource<G>::findChains() -> std::vector<Chain> {
    std::vector<Chain> result;
    const std::size_t n = graph.num_vertices();
    if (n == 0 || filter.is_existing_edges().empty()) return result;
    if (!graph.has_reverse_graph) throw std::logic_error("in_going() requires a reverse graph");
    const std::vector<bool>& vertexBits = filter.is_existing_vertices();
    const std::vector<bool>& edgeBits = filter.is_existing_edges();
    const std::vector<bool> isEnd = endVertices();
    std::vector<bool> visited(n, false);

    const auto liveOut = [&](std::size_t v) {
        return countLive(graph.forward_graph[v].edges, vertexBits, edgeBits);
    };
    const auto liveIn = [&](std::size_t v) {
        return countLive(graph.reverse_graph[v].edges, vertexBits, edgeBits);
    };

    for (std::size_t i = 0; i < n; ++i) {
        if (!vertexBits[i] || visited[i]) continue;
        visited[i] = true;
        if (isEnd[i]) continue;
        const auto out = liveOut(i);
        if (out.count != 1) continue;
        const auto in = liveIn(i);
        if (in.count != 1) continue;

        Chain& chain = result.emplace_back();
        std::uint32_t outEdge = out.first->value.id;
        std::uint32_t head = out.first->target_id;
        for (;;) {
            // Stored before the stop tests, so the edge into the vertex that ends the run belongs
            // to the chain too.
            chain.edges.push_back(outEdge);
            // Ends the walk on a ring, which comes back to the seed and would otherwise never
            // stop.
            if (visited[head]) break;
            visited[head] = true;
            if (isEnd[head]) break;
            const auto nextOut = liveOut(head);
            // Only a one-in, one-out vertex may lie inside a chain; any other becomes its end
            // vertex and survives the contraction.
            if (nextOut.count != 1 || liveIn(head).count != 1) break;
            outEdge = nextOut.first->value.id;
            head = nextOut.first->target_id;
        }

        std::uint32_t inEdge = in.first->value.id;
        // In reverse records target_id is the edge's tail, so this walk mirrors the forward one,
        // and pushing to the front keeps path order.
        std::uint32_t tail = in.first->target_id;
        for (;;) {
            chain.edges.push_front(inEdge);
            if (visited[tail]) break;
            visited[tail] = true;
            if (isEnd[tail]) break;
            const auto prevIn = liveIn(tail);
            if (prevIn.count != 1 || liveOut(tail).count != 1) break;
            inEdge = prevIn.first->value.id;
            tail = prevIn.first->target_id;
        }
    }
    return result;
}

// The member bodies above are visible only in this unit, so each graph type needs its
// instantiation here and the matching extern declaration in the header.
template class GraphPreprocessorNoResource<graph::GraphNoResource>;
template class GraphPreprocessorNoResource<graph::GraphVE>;
template class GraphPreprocessorNoResource<graph::GraphVEGV>;
template class GraphPreprocessorNoResource<graph::GraphGeneral>;

}  // namespace tarvek
