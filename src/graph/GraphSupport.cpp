#include "graph/GraphSupport.hpp"

#include "graph/GraphFilter.hpp"
#include "graph/ResourceData.hpp"
#include "graph/StrongComponents.hpp"
#include "graph/WalkWindows.hpp"
#include "runtime/Assert.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

using tarvek::graph::detail::consumption;

// Strongly connected component of every vertex: an edge (u, v) lies on a
// cycle exactly when u and v share a component.
template <class G>
std::vector<std::uint32_t> componentIds(const G& graph) {
    const std::size_t n = graph.forward_graph.size();
    std::vector<std::size_t> firstOut(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v)
        firstOut[v + 1] = firstOut[v] + graph.forward_graph[v].edges.size();
    std::vector<std::uint32_t> heads;
    heads.reserve(firstOut[n]);
    for (const auto& vertex : graph.forward_graph)
        for (const auto& e : vertex.edges) heads.push_back(e.target_id);
    return graph::strongComponents(firstOut, heads);
}

// The refusal of an edge on a cycle that consumes less than one unit of the first resource,
// `named` being such an edge. When the edges consuming less than one unit hold a cycle, that
// cycle is named too (the one through `named` when there is one), starting with the edge the
// message names; found by one component search over those edges and one breadth-first search
// inside the component, only on the way to the refusal.
template <class G>
ZeroConsumptionCycle zeroConsumptionRefusal(const G& graph, std::uint32_t named) {
    struct Arc {
        std::uint32_t tail;
        std::uint32_t head;
        std::uint32_t id;
        std::int32_t consumption;
    };
    const std::size_t n = graph.forward_graph.size();
    std::vector<Arc> arcs;  // grouped by tail
    std::vector<std::size_t> firstOut(n + 1, 0);
    for (std::uint32_t u = 0; u < n; ++u) {
        for (const auto& e : graph.forward_graph[u].edges) {
            const std::int32_t q = consumption(e.value);
            if (q < 1) arcs.push_back({u, e.target_id, e.value.id, q});
        }
        firstOut[u + 1] = arcs.size();
    }
    std::vector<std::uint32_t> heads;
    heads.reserve(arcs.size());
    for (const Arc& arc : arcs) heads.push_back(arc.head);
    const std::vector<std::uint32_t> component = graph::strongComponents(firstOut, heads);
    const Arc* chosen = nullptr;
    for (const Arc& arc : arcs) {
        if (component[arc.tail] != component[arc.head]) continue;
        if (chosen == nullptr || arc.id == named) chosen = &arc;
        if (arc.id == named) break;
    }
    if (chosen == nullptr) return ZeroConsumptionCycle(named);
    // From the chosen edge's head back to its tail inside their component.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> reachedBy(n, kNone);  // arc index that first reached a vertex
    std::vector<bool> seen(n, false);
    std::vector<std::uint32_t> frontier{chosen->head};
    seen[chosen->head] = true;
    for (std::size_t next = 0; next < frontier.size() && !seen[chosen->tail]; ++next) {
        const std::uint32_t u = frontier[next];
        for (std::size_t a = firstOut[u]; a < firstOut[u + 1]; ++a) {
            const std::uint32_t w = arcs[a].head;
            if (seen[w] || component[w] != component[u]) continue;
            seen[w] = true;
            reachedBy[w] = a;
            frontier.push_back(w);
        }
    }
    std::vector<std::uint32_t> back;
    std::int64_t total = chosen->consumption;
    for (std::uint32_t v = chosen->tail; v != chosen->head;) {
        const Arc& arc = arcs[reachedBy[v]];
        back.push_back(arc.id);
        total += arc.consumption;
        v = arc.tail;
    }
    std::vector<std::uint32_t> cycle{chosen->id};
    cycle.insert(cycle.end(), back.rbegin(), back.rend());
    return ZeroConsumptionCycle(chosen->id, std::move(cycle), total);
}

template <class T>
void compact(const graph::GraphFilter& filter, std::size_t n, std::vector<T>& values) {
    if (values.empty()) return;
    const std::size_t count = std::min(n, values.size());
    std::size_t kept = 0;
    for (std::size_t v = 0; v < count; ++v)
        if (filter.is_existing_vertex(v)) values[kept++] = values[v];
    values.resize(kept);
}

// a + b clamped to [minCost, maxCost]: a bound outside that range prunes or
// keeps exactly as the clamped value does.
std::int64_t boundedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) sum = b > 0 ? GraphSupportInterface::maxCost
                                                        : GraphSupportInterface::minCost;
    return std::clamp(sum, GraphSupportInterface::minCost, GraphSupportInterface::maxCost);
}

}  // namespace

template <class G>
GraphSupport<G>::GraphSupport(Logger& logger, const Settings& settings, const IModel& model, G& graph,
                              model::GraphSourceTargets& sourceTargets,
                              model::PathSense pathSense, bool sharedGraph)
    : GraphSupportNoResource<G>(logger, settings, model, graph, sourceTargets, pathSense,
                                sharedGraph) {}

template <class G>
GraphSupport<G>::~GraphSupport() = default;

template <class G>
void GraphSupport<G>::updateWeights(const graph::GraphFilter& filter) {
    const std::size_t n = this->typedGraph.num_vertices();
    compact(filter, n, forwardReach_);
    compact(filter, n, backwardReach_);
    compact(filter, n, backwardVertexBound_);
    compact(filter, n, forwardVertexBound_);
    compact(filter, n, forwardCostExtra_);
    compact(filter, n, backwardCostExtra_);
    compact(filter, n, forwardReachExtra_);
    compact(filter, n, backwardReachExtra_);
}

template <class G>
std::vector<std::vector<bool>> GraphSupport<G>::calculatePathsExists(Direction direction) const {
    const G& g = this->typedGraph;
    const std::size_t n = g.num_vertices();
    const bool forward = direction == Direction::Forward;
    if (!forward && !g.has_reverse_graph)
        throw std::logic_error("Backward dijkstraPathExists() requires a reverse graph");
    std::vector<std::vector<bool>> table(n, std::vector<bool>(n, false));
    for (std::uint32_t v = 0; v < n; ++v) g.dijkstraPathExists(v, forward, table[v]);
    return table;
}

template <class G>
void GraphSupport<G>::calculateStepSize() {
    const G& g = this->typedGraph;
    const std::size_t n = g.num_vertices();
    TARVEK_ASSERT(stepSizes_.size() >= n);
    stepsCoverCycles_ = false;
    // An edge lies on a cycle through both its ends exactly when they share
    // a strongly connected component; this gives the same steps as pairwise
    // reachability in linear time and memory.
    const std::vector<std::uint32_t> component = componentIds(g);
    std::vector<std::int32_t> least(n, kNoCycleStep);
    // The edge that gave each vertex its step, named when the step is not positive.
    std::vector<std::uint32_t> leastEdge(n, 0);
    const auto lower = [&](std::uint32_t v, std::int32_t q, std::uint32_t id) {
        if (q >= least[v]) return;
        least[v] = q;
        leastEdge[v] = id;
    };
    for (std::uint32_t u = 0; u < n; ++u) {
        for (const auto& e : g.forward_graph[u].edges) {
            if (component[u] != component[e.target_id]) continue;
            const std::int32_t q = consumption(e.value);
            lower(u, q, e.value.id);
            lower(e.target_id, q, e.value.id);
        }
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        if (least[v] < 1) throw zeroConsumptionRefusal(g, leastEdge[v]);
        stepSizes_[v] = least[v];
    }
    // Preprocessing only removes edges or contracts chains (whose consumption adds up), so a
    // graph whose cycle edges all consume keeps that property.
    stepsCoverCycles_ = true;
}

template <class G>
void GraphSupport<G>::prepareStepSize() {
    stepSizes_.resize(this->typedGraph.num_vertices(), 1);
    calculateStepSize();
}

template <class G>
bool GraphSupport<G>::cycleEdgesConsume() const {
    const G& g = this->typedGraph;
    const std::vector<std::uint32_t> component = componentIds(g);
    for (std::uint32_t u = 0; u < g.forward_graph.size(); ++u)
        for (const auto& e : g.forward_graph[u].edges)
            if (component[u] == component[e.target_id] && consumption(e.value) < 1) return false;
    return true;
}

template <class G>
std::array<std::uint64_t, 4> GraphSupport<G>::walkWindowsShape() const {
    const G& g = this->typedGraph;
    const auto& targets = this->sourceTargets.targets;
    const std::uint64_t n = g.num_vertices();
    const std::uint64_t end = targets.empty() ? n : targets.front();
    std::uint64_t m = 0;
    for (const auto& vertex : g.forward_graph) m += vertex.edges.size();
    return {n, m, this->sourceTargets.source, end};
}

template <class G>
const std::vector<graph::WalkWindow>& GraphSupport<G>::computeWalkWindows() {
    const std::array<std::uint64_t, 4> key = walkWindowsShape();
    walkWindows_ = graph::walkWindows(this->typedGraph, this->sourceTargets.source,
                                      static_cast<std::uint32_t>(key[3]));
    walkWindowsKey_ = key;
    return walkWindows_;
}

template <class G>
void GraphSupport<G>::computeCompletionBound(Direction direction) {
    constexpr std::int64_t kMaxCost = GraphSupportInterface::maxCost;
    const G& g = this->typedGraph;
    const bool forward = direction == Direction::Forward;
    std::vector<std::int64_t>& bound = forward ? completionBoundForward_ : completionBoundBackward_;
    const std::size_t n = g.num_vertices();
    bound.assign(n, kMaxCost);
    boundOnFront_.clear();
    const auto& targets = this->sourceTargets.targets;
    if (n == 0 || (!forward && targets.empty())) return;
    if (!forward && !g.has_reverse_graph)
        throw std::logic_error("in_going() requires a reverse graph");
    // A cycle that consumes nothing of the first resource can be walked
    // without end; with a negative weight the least walk cost is unbounded.
    if (!stepsCoverCycles_ && !cycleEdgesConsume()) {
        bound.assign(n, GraphSupportInterface::minCost);
        return;
    }

    // Every walk the engines may build (paths may repeat vertices, and ng
    // memory allows immediate returns) is covered: the labels relax only the
    // first resource's windows, and a label is refused only when one at the
    // same vertex is at least as cheap and at least as early (forward) or late
    // (backward), which is sound for walks whatever their history. A label
    // that a later one dominates is not extended either: every extension of it
    // is dominated by the same extension of the later one, so the least cost
    // at every vertex stays.
    const auto later = [forward](const BoundingLabel& a, const BoundingLabel& b) {
        return forward ? a.resource > b.resource : a.resource < b.resource;
    };
    // The queue is a binary heap in reused storage: the bounds are recomputed at every solve,
    // and steady pricing should not allocate.
    std::vector<BoundingLabel>& queue = boundQueue_;
    queue.clear();
    const auto push = [&](const BoundingLabel& label) {
        queue.push_back(label);
        std::push_heap(queue.begin(), queue.end(), later);
    };
    // Per vertex the keys no other key there dominates, as (rank, cost) with the rank the
    // resource measured so that smaller is better (forward the resource, backward its
    // negation), sorted by rank; costs then strictly fall. A key is dominated exactly when the
    // last key of no greater rank is at least as cheap, and the keys a new one dominates follow
    // it from its own place. Dropping dominated keys changes no answer: dominance is
    // transitive, so whatever they dominate the key that dropped them dominates too.
    using Key = FrontKey;
    std::vector<std::vector<Key>>& fronts = boundFronts_;
    if (fronts.size() < n) fronts.resize(n);
    for (std::size_t v = 0; v < n; ++v) fronts[v].clear();
    // Per label id: still on its vertex's front.
    std::vector<char>& onFront = boundOnFront_;
    onFront.clear();
    const auto byRank = [](const Key& k, std::int64_t rank) { return k.rank < rank; };
    // Adds the key unless it is dominated and returns the id of its label; nothing when it is
    // dominated.
    constexpr std::uint32_t kRefused = std::numeric_limits<std::uint32_t>::max();
    const auto admit = [&](std::uint32_t v, std::int32_t resource, std::int64_t cost) {
        std::vector<Key>& front = fronts[v];
        const std::int64_t rank = forward ? std::int64_t{resource} : -std::int64_t{resource};
        const auto first = std::lower_bound(front.begin(), front.end(), rank, byRank);
        // The last key of no greater rank: the one at `first` when it has the same rank,
        // otherwise the one before it.
        if (first != front.end() && first->rank == rank) {
            if (first->cost <= cost) return kRefused;
        } else if (first != front.begin() && std::prev(first)->cost <= cost) {
            return kRefused;
        }
        const auto id = static_cast<std::uint32_t>(onFront.size());
        onFront.push_back(1);
        auto last = first;
        while (last != front.end() && last->cost >= cost) {
            onFront[last->label] = 0;
            ++last;
        }
        if (last == first) {
            front.insert(first, Key{rank, cost, id});
        } else {
            *first = Key{rank, cost, id};
            front.erase(std::next(first), last);
        }
        return id;
    };

    const std::uint32_t start = forward ? this->sourceTargets.source : targets.front();
    TARVEK_ASSERT(start < n);
    // Only values a source-to-target walk can take count: the bound serves labels that may still
    // complete a path, and a window far wider than any walk (where a cycle could otherwise be
    // walked until the window ends) costs nothing.
    const std::array<std::uint64_t, 4> shape = walkWindowsShape();
    const std::uint64_t m = shape[1];
    if (walkWindows_.size() != n || walkWindowsKey_ != shape) computeWalkWindows();
    const std::vector<graph::WalkWindow>& windows = walkWindows_;
    if (windows[start].empty()) return;
    const std::int32_t startResource =
        forward ? windows[start].lower : windows[start].upper;
    push({0, startResource, start, admit(start, startResource, 0)});
    bound[start] = 0;

    // A cycle of negative weight inside wide windows leaves a label per turn on the fronts,
    // however few labels pricing itself makes: past the budget the search stops and every entry
    // becomes minCost (never prunes), which is sound and keeps the memory bounded.
    const std::uint64_t budget =
        std::max<std::uint64_t>(kMaxCompletionBoundLabels, kCompletionBoundLabelsPerItem * (n + m));
    const auto& adjacency = forward ? g.forward_graph : g.reverse_graph;
    while (!queue.empty()) {
        if (onFront.size() > budget) {
            bound.assign(n, GraphSupportInterface::minCost);
            queue.clear();
            return;
        }
        std::pop_heap(queue.begin(), queue.end(), later);
        const BoundingLabel label = queue.back();
        queue.pop_back();
        if (!onFront[label.id]) continue;
        for (const auto& e : adjacency[label.vertex].edges) {
            const std::uint32_t w = e.target_id;
            const graph::WalkWindow& window = windows[w];
            const std::int64_t q = consumption(e.value);
            std::int64_t next;
            if (forward) {
                next = std::max<std::int64_t>(label.resource + q, window.lower);
                if (next > window.upper) continue;
            } else {
                next = std::min<std::int64_t>(label.resource - q, window.upper);
                if (next < window.lower) continue;
            }
            const std::int32_t resource = static_cast<std::int32_t>(next);
            const std::int64_t cost = boundedSum(label.cost, e.value.reducedCost);
            const std::uint32_t id = admit(w, resource, cost);
            if (id == kRefused) continue;
            push({cost, resource, w, id});
            bound[w] = std::min(bound[w], cost);
        }
    }
}

template class GraphSupport<graph::GraphVE>;
template class GraphSupport<graph::GraphVEGV>;
template class GraphSupport<graph::GraphGeneral>;

}  // namespace tarvek
