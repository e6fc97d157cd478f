#include "graph/WalkWindows.hpp"

#include "graph/Graph.hpp"
#include "graph/ResourceData.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace tarvek::graph {

namespace {

using detail::consumption;
using detail::windowLower;
using detail::windowUpper;

// Each window cut to [earliest arrival, latest departure]; empty where either is missing or
// they cross.
std::vector<WalkWindow> cutWindows(std::vector<WalkWindow>& windows,
                                   const std::vector<std::int64_t>& earliest,
                                   const std::vector<std::int64_t>& latest) {
    for (std::size_t v = 0; v < windows.size(); ++v) {
        if (earliest[v] == std::numeric_limits<std::int64_t>::max() ||
            latest[v] == std::numeric_limits<std::int64_t>::min() || earliest[v] > latest[v]) {
            // Empty, written without overflow whatever the window.
            windows[v] = {std::numeric_limits<std::int32_t>::max(),
                          std::numeric_limits<std::int32_t>::min()};
            continue;
        }
        // Both lie inside the vertex's window, so they fit 32 bits.
        windows[v] = {static_cast<std::int32_t>(earliest[v]),
                      static_cast<std::int32_t>(latest[v])};
    }
    return std::move(windows);
}

}  // namespace

template <class G>
std::vector<WalkWindow> walkWindows(const G& graph, std::uint32_t source, std::uint32_t target) {
    const std::size_t n = graph.forward_graph.size();
    std::vector<WalkWindow> windows(n);
    for (std::size_t v = 0; v < n; ++v) {
        windows[v] = {windowLower(graph.forward_graph[v].value),
                      windowUpper(graph.forward_graph[v].value)};
    }
    if (source >= n || target >= n) {
        return windows;
    }
    // The in-edges of every vertex as (tail, consumption), in one array by head.
    std::vector<std::uint32_t> inStart(n + 1, 0);
    for (std::uint32_t u = 0; u < n; ++u) {
        for (const auto& e : graph.forward_graph[u].edges) {
            if (consumption(e.value) < 0) {
                return windows;
            }
            ++inStart[e.target_id + 1];
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        inStart[v + 1] += inStart[v];
    }
    // The out-edges too, as (head, consumption) in one array by tail: the passes below then
    // read these small entries instead of the graph's whole edge records.
    std::vector<std::pair<std::uint32_t, std::int64_t>> in(inStart[n]);
    std::vector<std::pair<std::uint32_t, std::int64_t>> out(inStart[n]);
    std::vector<std::uint32_t> outStart(n + 1, 0);
    {
        std::vector<std::uint32_t> fill(inStart.begin(), inStart.end() - 1);
        std::uint32_t k = 0;
        for (std::uint32_t u = 0; u < n; ++u) {
            outStart[u] = k;
            for (const auto& e : graph.forward_graph[u].edges) {
                const std::int64_t q = consumption(e.value);
                in[fill[e.target_id]++] = {u, q};
                out[k++] = {e.target_id, q};
            }
        }
        outStart[n] = k;
    }
    constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kUnleft = std::numeric_limits<std::int64_t>::min();
    std::vector<std::int64_t> earliest(n, kUnreached);
    std::vector<std::int64_t> latest(n, kUnleft);
    if (!windows[source].empty()) {
        earliest[source] = windows[source].lower;
    }
    if (!windows[target].empty()) {
        latest[target] = windows[target].upper;
    }
    // One step of each search: the arrival at (departure from) the far end of an edge that the
    // value at its near end gives, when it lies in that end's window and improves on its value;
    // kUnreached (kUnleft) otherwise.
    const auto arrival = [&](std::uint32_t w, std::int64_t value, std::int64_t q) {
        const std::int64_t reached = std::max<std::int64_t>(windows[w].lower, value + q);
        return reached > windows[w].upper || reached >= earliest[w] ? kUnreached : reached;
    };
    const auto departure = [&](std::uint32_t u, std::int64_t value, std::int64_t q) {
        const std::int64_t left = std::min<std::int64_t>(windows[u].upper, value - q);
        return left < windows[u].lower || left <= latest[u] ? kUnleft : left;
    };
    // An acyclic graph (Kahn's order takes every vertex) is searched in one pass in topological
    // order each way instead of by the two priority-queue searches below: a vertex's value is
    // final once all its predecessors' are, and it is the same least (greatest) value.
    std::vector<std::uint32_t> order;
    order.reserve(n);
    {
        std::vector<std::uint32_t> pending(n);
        for (std::uint32_t v = 0; v < n; ++v) {
            pending[v] = inStart[v + 1] - inStart[v];
            if (pending[v] == 0) order.push_back(v);
        }
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::uint32_t u = order[k];
            for (std::uint32_t i = outStart[u]; i < outStart[u + 1]; ++i) {
                const std::uint32_t w = out[i].first;
                if (--pending[w] == 0) order.push_back(w);
            }
        }
    }
    if (order.size() == n) {
        for (const std::uint32_t u : order) {
            const std::int64_t value = earliest[u];
            if (value == kUnreached) continue;
            for (std::uint32_t i = outStart[u]; i < outStart[u + 1]; ++i) {
                const auto [w, q] = out[i];
                const std::int64_t reached = arrival(w, value, q);
                if (reached != kUnreached) earliest[w] = reached;
            }
        }
        for (std::size_t k = n; k-- > 0;) {
            const std::uint32_t w = order[k];
            const std::int64_t value = latest[w];
            if (value == kUnleft) continue;
            for (std::uint32_t i = inStart[w]; i < inStart[w + 1]; ++i) {
                const auto [u, q] = in[i];
                const std::int64_t left = departure(u, value, q);
                if (left != kUnleft) latest[u] = left;
            }
        }
        return cutWindows(windows, earliest, latest);
    }
    // Earliest arrival: with consumptions of at least 0 an arrival never falls along a walk, so
    // the first value taken from the queue for a vertex is its least.
    using Entry = std::pair<std::int64_t, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> low;
    if (earliest[source] != kUnreached) {
        low.emplace(earliest[source], source);
    }
    while (!low.empty()) {
        const auto [value, u] = low.top();
        low.pop();
        if (value != earliest[u]) continue;
        for (std::uint32_t i = outStart[u]; i < outStart[u + 1]; ++i) {
            const auto [w, q] = out[i];
            const std::int64_t reached = arrival(w, value, q);
            if (reached == kUnreached) continue;
            earliest[w] = reached;
            low.emplace(reached, w);
        }
    }
    // Latest departure towards the target, symmetrically (values only fall backward).
    std::priority_queue<Entry> high;
    if (latest[target] != kUnleft) {
        high.emplace(latest[target], target);
    }
    while (!high.empty()) {
        const auto [value, w] = high.top();
        high.pop();
        if (value != latest[w]) continue;
        for (std::uint32_t k = inStart[w]; k < inStart[w + 1]; ++k) {
            const auto [u, q] = in[k];
            const std::int64_t left = departure(u, value, q);
            if (left == kUnleft) continue;
            latest[u] = left;
            high.emplace(left, u);
        }
    }
    return cutWindows(windows, earliest, latest);
}

template std::vector<WalkWindow> walkWindows(const GraphVE&, std::uint32_t, std::uint32_t);
template std::vector<WalkWindow> walkWindows(const GraphVEGV&, std::uint32_t, std::uint32_t);
template std::vector<WalkWindow> walkWindows(const GraphGeneral&, std::uint32_t, std::uint32_t);

}  // namespace tarvek::graph
