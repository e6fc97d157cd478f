#include "graph/Graph.hpp"

#include "graph/GraphFilter.hpp"
#include "graph/ResourceData.hpp"

#include <limits>
#include <ostream>
#include <type_traits>
#include <utility>

namespace tarvek::graph::container {

template <class Traits>
template <class Descriptor>
void dynamic_graph_base<Traits>::load_edges(std::span<Descriptor> descriptors, bool exchange) {
    const std::size_t n = this->size();
    std::vector<std::size_t> added(n, 0);
    for (const Descriptor& d : descriptors) {
        if (d.source_id >= n)
            throw std::runtime_error("source id exceeds the number of vertices in load_edges");
        if (d.target_id >= n)
            throw std::runtime_error("target id exceeds the number of vertices in load_edges");
        ++added[exchange ? d.target_id : d.source_id];
    }
    for (std::size_t v = 0; v < n; ++v)
        if (added[v] != 0) (*this)[v].edges.reserve((*this)[v].edges.size() + added[v]);
    for (Descriptor& d : descriptors) {
        if (exchange) {
            (*this)[d.target_id].edges.push_back(edge_type{d.source_id, d.target_id, d.value});
        } else if constexpr (std::is_const_v<Descriptor>) {
            (*this)[d.source_id].edges.push_back(edge_type{d.target_id, d.source_id, d.value});
        } else {
            (*this)[d.source_id].edges.push_back(
                edge_type{d.target_id, d.source_id, std::move(d.value)});
        }
    }
}

}  // namespace tarvek::graph::container

namespace tarvek {

GraphInterface::~GraphInterface() = default;

namespace graph {

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::bidirect_dynamic_graph(
    std::span<const edge_info_type> edges, model::GraphId graphId, bool sharedGraph, bool reverse)
    requires(!has_vertex_value)
    : GraphInterface(sharedGraph), graph_id(graphId), has_reverse_graph(reverse) {
    // 64-bit so that an end id of 2^32 - 1 cannot wrap the count to 0.
    std::uint64_t n = 1;
    for (const edge_info_type& e : edges)
        n = std::max<std::uint64_t>(n, std::uint64_t{std::max(e.source_id, e.target_id)} + 1);
    forward_graph.resize(n);
    forward_graph.load_edges(edges, false);
    if (has_reverse_graph) {
        reverse_graph.resize(n);
        reverse_graph.load_edges(edges, true);
    }
    buildEdgesById(edges.size());
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::bidirect_dynamic_graph(
    std::span<const edge_info_type> edges, std::span<const vertex_info_type> vertices,
    model::GraphId graphId, bool sharedGraph, bool reverse)
    requires(has_vertex_value)
    : GraphInterface(sharedGraph), graph_id(graphId), has_reverse_graph(reverse) {
    load(edges, vertices);
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::bidirect_dynamic_graph(
    std::vector<edge_info_type>&& edges, std::vector<vertex_info_type>&& vertices,
    model::GraphId graphId, bool sharedGraph, bool reverse)
    requires(has_vertex_value)
    : GraphInterface(sharedGraph), graph_id(graphId), has_reverse_graph(reverse) {
    load(std::span<edge_info_type>(edges), std::span<vertex_info_type>(vertices));
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
template <class EdgeDescriptor, class VertexDescriptor>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::load(
    std::span<EdgeDescriptor> edges, std::span<VertexDescriptor> vertices) {
    const std::size_t n = vertices.size();
    for (const VertexDescriptor& v : vertices)
        if (v.id >= n) throw std::invalid_argument("vertex id out of range");
    // The reverse graph copies first, so the forward graph can then take the values over.
    forward_graph.resize(n);
    if (has_reverse_graph) {
        reverse_graph.resize(n);
        for (const VertexDescriptor& v : vertices) reverse_graph[v.id].value = v.value;
        reverse_graph.load_edges(std::span<const edge_info_type>(edges), true);
    }
    if constexpr (std::is_const_v<VertexDescriptor>) {
        for (const VertexDescriptor& v : vertices) forward_graph[v.id].value = v.value;
    } else {
        for (VertexDescriptor& v : vertices) forward_graph[v.id].value = std::move(v.value);
    }
    forward_graph.load_edges(edges, false);
    buildEdgesById(edges.size());
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::~bidirect_dynamic_graph() = default;

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::buildEdgesById(std::size_t m) {
    // The ids of the input are not trusted: a bad one would write outside the
    // table or leave an entry empty.
    edges_by_id.assign(m, nullptr);
    std::size_t count = 0;
    for (auto& vertex : forward_graph) {
        for (edge_type& e : vertex.edges) {
            const std::uint32_t id = e.value.id;
            if (id >= m) throw std::invalid_argument("edge id out of range in load_edges");
            if (edges_by_id[id] != nullptr)
                throw std::invalid_argument("duplicate edge id in load_edges");
            edges_by_id[id] = &e;
            ++count;
        }
    }
    edges_by_id.resize(count);
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::add_edge(VId source, VId target,
                                                                  EV data) {
    if (data.id != edges_by_id.size()) throw std::domain_error("Must be next id");
    if (source >= forward_graph.size())
        throw std::invalid_argument("source id exceeds the number of vertices in add_edge");
    if (target >= forward_graph.size())
        throw std::invalid_argument("target id exceeds the number of vertices in add_edge");
    auto& out = forward_graph[source].edges;
    const std::size_t capacity = out.capacity();
    const EId id = data.id;
    if (has_reverse_graph) {
        // The reverse record first, so a failure leaves the forward lists as
        // they were.
        reverse_graph[target].edges.push_back(edge_type{source, target, data});
    }
    out.push_back(edge_type{target, source, std::move(data)});
    edges_by_id.resize(std::size_t{id} + 1);
    if (out.capacity() == capacity) {
        edges_by_id[id] = &out.back();
    } else {
        for (edge_type& e : out) edges_by_id[e.value.id] = &e;
    }
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
auto bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::in_going(VId v) -> std::span<edge_type> {
    if (!has_reverse_graph) throw std::logic_error("in_going() requires a reverse graph");
    return reverse_graph[v].edges;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
auto bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::in_going(VId v) const
    -> std::span<const edge_type> {
    if (!has_reverse_graph) throw std::logic_error("in_going() requires a reverse graph");
    return reverse_graph[v].edges;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::resize_in_going_edges(VId v,
                                                                               std::uint64_t n) {
    if (!has_reverse_graph)
        throw std::logic_error("resize_in_going_edges() requires a reverse graph");
    reverse_graph[v].edges.resize(n);
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::drop_reverse_graph() {
    graph_type().swap(reverse_graph);
    has_reverse_graph = false;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
auto bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::edge(EId id) const -> const edge_type& {
    if (id >= edges_by_id.size()) throw std::out_of_range("edge id out of range");
    return *edges_by_id[id];
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
std::uint64_t bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::num_edges() const {
    std::uint64_t m = 0;
    for (const auto& vertex : forward_graph) m += vertex.edges.size();
    return m;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
std::uint32_t bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::getFromVertex(
    model::EdgeId e) const {
    return edge(e).source_id;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
std::uint32_t bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::getToVertex(
    model::EdgeId e) const {
    return edge(e).target_id;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::print(std::ostream& os) const {
    os << "Graph: " << std::endl;
    for (std::size_t v = 0; v < forward_graph.size(); ++v) {
        os << v << " -> {";
        for (const edge_type& e : forward_graph[v].edges) os << e.target_id << ", ";
        os << "}\n";
    }
    os.flush();
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
double bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::getTotalEdgeCost() const {
    double total = 0.0;
    for (const auto& vertex : forward_graph)
        for (const edge_type& e : vertex.edges) total += e.value.cost;
    return total;
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::topological_sort(
    std::vector<VId>& order) const
    requires(!has_vertex_value)
{
    const std::size_t n = forward_graph.size();
    std::vector<std::uint64_t> inDegree(n, 0);
    if (has_reverse_graph) {
        for (std::size_t v = 0; v < n; ++v) inDegree[v] = reverse_graph[v].edges.size();
    } else {
        for (const auto& vertex : forward_graph)
            for (const edge_type& e : vertex.edges) ++inDegree[e.target_id];
    }
    std::vector<VId> stack;
    for (std::size_t v = 0; v < n; ++v)
        if (inDegree[v] == 0) stack.push_back(static_cast<VId>(v));
    while (!stack.empty()) {
        const VId w = stack.back();
        stack.pop_back();
        order.push_back(w);
        for (const edge_type& e : forward_graph[w].edges)
            if (--inDegree[e.target_id] == 0) stack.push_back(e.target_id);
    }
}

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::dijkstraPathExists(
    VId start, bool forward, std::vector<bool>& reached) const
    requires(has_vertex_value)
{
    if (!forward && !has_reverse_graph)
        throw std::logic_error("Backward dijkstraPathExists() requires a reverse graph");
    const graph_type& lists = forward ? forward_graph : reverse_graph;
    TARVEK_ASSERT(start < lists.size() && reached.size() >= lists.size());
    std::fill(reached.begin(), reached.end(), false);
    reached[start] = true;
    std::vector<VId> stack{start};
    while (!stack.empty()) {
        const VId v = stack.back();
        stack.pop_back();
        for (const edge_type& e : lists[v].edges) {
            if (reached[e.target_id]) continue;
            reached[e.target_id] = true;
            stack.push_back(e.target_id);
        }
    }
}

using detail::consumption;
using detail::windowLower;
using detail::windowUpper;

template <class EV, class VV, class GV, class VId, class EId, bool S, class T>
void bidirect_dynamic_graph<EV, VV, GV, VId, EId, S, T>::dijkstra_window(
    const GraphFilter& filter, VId start, bool forward, std::vector<bool>& reached,
    std::vector<std::int32_t>& times) const
    requires(has_vertex_value)
{
    if (!forward && !has_reverse_graph)
        throw std::logic_error("Backward dijkstra_window() requires a reverse graph");
    const std::size_t n = forward_graph.size();
    TARVEK_ASSERT(start < n && times.size() >= n && reached.size() >= n);

    const std::int32_t initial = forward ? kWindowForwardStart : 0;
    for (std::size_t v = 0; v < n; ++v)
        if (filter.is_existing_vertex(v)) times[v] = initial;

    struct Entry {
        VId vertex;
        std::int32_t time;
    };
    // Earliest time on top forward, latest time on top backward.
    const auto laterFirst = [](const Entry& a, const Entry& b) { return a.time > b.time; };
    const auto earlierFirst = [](const Entry& a, const Entry& b) { return a.time < b.time; };
    std::vector<Entry> heap;
    const auto push = [&](VId v, std::int32_t t) {
        heap.push_back({v, t});
        if (forward)
            std::push_heap(heap.begin(), heap.end(), laterFirst);
        else
            std::push_heap(heap.begin(), heap.end(), earlierFirst);
    };

    // The times found by the search, in 64 bits so that "none yet" lies outside the 32-bit
    // range that a found time may take anywhere in (on either side of the initial values,
    // which are only what an unreached vertex reports): forward a time below it improves on
    // it, backward one above it. The found times are written to `times` at the end.
    const std::int64_t unset = forward ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> best(n, unset);
    const auto& startWindow = forward_graph[start].value;
    times[start] = forward ? windowLower(startWindow) : windowUpper(startWindow);
    best[start] = times[start];
    const auto writeTimes = [&] {
        for (std::size_t v = 0; v < n; ++v)
            if (best[v] != unset) times[v] = static_cast<std::int32_t>(best[v]);
    };

    // The kept edges of the search's direction as (far end, consumption), in one array by near
    // end, and the windows in one array: the passes below read these instead of the graph's
    // edge records and per-vertex data. The far end's window is the one a step is cut to.
    struct Step {
        VId to;
        std::int32_t consumption;
    };
    struct Window {
        std::int32_t lower;
        std::int32_t upper;
    };
    const graph_type& onward = forward ? forward_graph : reverse_graph;
    std::vector<std::uint32_t> stepStart(n + 1, 0);
    std::vector<Step> steps;
    std::vector<Window> windows(n);
    std::vector<VId> pending(n, 0);
    bool monotone = true;
    std::size_t kept = 0;
    for (std::size_t v = 0; v < n; ++v) {
        stepStart[v] = static_cast<std::uint32_t>(steps.size());
        if (!filter.is_existing_vertex(v)) continue;
        windows[v] = {windowLower(forward_graph[v].value), windowUpper(forward_graph[v].value)};
        ++kept;
        for (const edge_type& e : onward[v].edges) {
            if (!filter.is_existing_vertex(e.target_id) || !filter.is_existing_edge(e.value.id))
                continue;
            const std::int32_t q = consumption(e.value);
            monotone = monotone && q >= 0;
            ++pending[e.target_id];
            steps.push_back({e.target_id, q});
        }
    }
    stepStart[n] = static_cast<std::uint32_t>(steps.size());

    // Settles v: its time is final, and its neighbours in the search's direction take what
    // they can reach from it (queued unless `ordered`). Only kept vertices are settled.
    const auto settle = [&](VId v, bool ordered) {
        reached[v] = true;
        // Sums in 64 bits: a time near the 32-bit limits plus or minus a
        // consumption must not wrap. A result is stored only after it was
        // clamped into a window, so it fits 32 bits again.
        const std::int64_t time = best[v];
        for (std::uint32_t k = stepStart[v]; k < stepStart[v + 1]; ++k) {
            const Step step = steps[k];
            const VId w = step.to;
            const Window window = windows[w];
            std::int64_t t = 0;
            if (forward) {
                t = std::max<std::int64_t>(time + step.consumption, window.lower);
                if (t > window.upper || t >= best[w]) continue;
            } else {
                t = std::min<std::int64_t>(time - step.consumption, window.upper);
                if (t < window.lower || t <= best[w]) continue;
            }
            best[w] = t;
            if (!ordered) push(w, static_cast<std::int32_t>(t));
        }
    };

    // Without a negative consumption a time only grows along a walk forward (falls backward),
    // so when the kept vertices and edges form no cycle, settling the vertices in topological
    // order of the search's direction (Kahn's order) gives every vertex its final time from
    // final predecessors, as the queue's order does, with no queue. A vertex is settled as
    // Kahn's order takes it (its predecessors all came before); when a cycle keeps the order
    // from taking every kept vertex, what it settled is undone and the queue searches.
    if (monotone) {
        std::vector<VId> order;
        order.reserve(kept);
        for (std::size_t v = 0; v < n; ++v)
            if (filter.is_existing_vertex(v) && pending[v] == 0)
                order.push_back(static_cast<VId>(v));
        for (std::size_t k = 0; k < order.size(); ++k) {
            const VId v = order[k];
            // The order holds kept vertices only: a start the filter removed settles
            // nothing, as when the queue drops it.
            if (best[v] != unset) settle(v, true);
            for (std::uint32_t i = stepStart[v]; i < stepStart[v + 1]; ++i)
                if (--pending[steps[i].to] == 0) order.push_back(steps[i].to);
        }
        if (order.size() == kept) {
            writeTimes();
            return;
        }
        for (const VId v : order) reached[v] = false;
        best.assign(n, unset);
        best[start] = times[start];
    }

    push(start, times[start]);
    while (!heap.empty()) {
        if (forward)
            std::pop_heap(heap.begin(), heap.end(), laterFirst);
        else
            std::pop_heap(heap.begin(), heap.end(), earlierFirst);
        const VId v = heap.back().vertex;
        heap.pop_back();
        if (reached[v] || !filter.is_existing_vertex(v)) continue;
        settle(v, false);
    }
    writeTimes();
}

template class bidirect_dynamic_graph<instance::EdgeData0>;
template class bidirect_dynamic_graph<instance::EdgeDataVE, std::array<std::int32_t, 2>>;
template class bidirect_dynamic_graph<instance::EdgeDataVE, std::array<std::int32_t, 4>>;
template class bidirect_dynamic_graph<instance::EdgeDataGeneral, std::vector<std::int32_t>>;

}  // namespace graph
}  // namespace tarvek
