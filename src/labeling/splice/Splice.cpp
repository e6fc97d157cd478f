#include "labeling/splice/Splice.hpp"

#include "labeling/engine/RuleWalker.hpp"
#include "labeling/stores/SimdVector.hpp"
#include "runtime/Exec.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

// The best-cost cell, its lock, the pool and the target dual of one splice run.
template <ResourceConfiguration Config>
class Handover {
    using Context = typename Splice<Config>::Context;

public:
    explicit Handover(const Context& context) : context_(context), cell_(context.bestCost) {}

    // Strictly below the cell on a relaxed read (the cell only falls: a candidate refused here
    // is refused for good).
    bool below(std::int64_t cost) const {
        return cost < cell_.load(std::memory_order_relaxed);
    }

    // The cell is read afresh on every test.
    void refresh() const noexcept {}

    // Strictly below the cell. The cell is an atomic that only falls, and its one writer (offer)
    // stores under the lock: a read under the shared lock would give nothing a plain atomic read
    // does not, and it cost a lock round trip per joined pair (a third of a wide-window splice).
    bool passes(std::int64_t cost) const { return cost < cell_.load(std::memory_order_relaxed); }

    // Accepts the path when its reduced cost lies more than one scaled unit per edge below zero
    // (rounding of the duals), lowers the cell to its cost and hands it to the pool.
    void offer(std::int64_t cost, std::span<const std::uint32_t> edges) const {
        const std::int64_t reducedCost = cost - context_.targetDual;
        if (reducedCost >= -static_cast<std::int64_t>(edges.size())) {
            return;
        }
        if (cost < cell_.load(std::memory_order_relaxed)) {
            std::unique_lock lock(context_.boundMutex);
            if (cost < cell_.load(std::memory_order_relaxed)) {
                cell_.store(cost, std::memory_order_relaxed);
            }
        }
        std::lock_guard lock(context_.pathMutex);
        // A path the pool would never keep among its cheapest is not copied into it.
        if (reducedCost >= context_.support.admissionThreshold()) {
            return;
        }
        context_.support.emplacePath(reducedCost, edges, Splice<Config>::kTargetIndex);
    }

private:
    const Context& context_;
    std::atomic_ref<std::int64_t> cell_;
};

// What one vertex's step hands over when vertices run side by side: the step records its own
// paths in order, against its own cell. That cell starts as the best-cost cell taken when the
// splice starts and falls with the step's own paths and with the cheapest path recorded so far by
// every vertex before it (`published`, read at `refresh`). It is never below the serial run's
// cell at the same point: that cell already holds every path of an earlier vertex, or a cheaper
// one (the serial walk at a vertex passes over a pair only when the cell is at or below its
// cost). The cell only falls and every test against it is monotone in it, so the step finds
// every path the serial run would hand over from this vertex, in the same order, and, with the
// earlier vertices' paths, skips most of the pairs that the serial run skips; replaying the
// records of all vertices in vertex order against the real cell (Splice::run) gives exactly the
// serial run's pool, whatever the thread count and timing.
template <ResourceConfiguration Config>
class LocalHandover {
    using Context = typename Splice<Config>::Context;

public:
    struct Record {
        std::int64_t cost;
        std::uint64_t begin;
        std::uint32_t length;
        // False when the pool's admission threshold at the start already refused the path: it
        // only lowers the cell.
        bool admit;
    };

    // `published` holds per vertex the cheapest path it has recorded (the start cell until
    // then), `finished` whether its step has ended; this step writes entry `vertex` of
    // `published` and reads those before it.
    LocalHandover(const Context& context, std::int64_t cell, std::int64_t admission,
                  std::span<std::atomic<std::int64_t>> published,
                  std::span<const std::atomic<bool>> finished, std::uint32_t vertex)
        : context_(context),
          cell_(cell),
          admission_(admission),
          published_(published),
          finished_(finished),
          vertex_(vertex) {}

    bool below(std::int64_t cost) const { return cost < cell_; }
    bool passes(std::int64_t cost) const { return cost < cell_; }

    // Lowers the cell to the cheapest path recorded by a vertex before this one. The entries of
    // the finished vertices at the front no longer change: they are read once.
    void refresh() noexcept {
        while (settled_ < vertex_ && finished_[settled_].load(std::memory_order_acquire)) {
            cell_ = std::min(cell_, published_[settled_].load(std::memory_order_relaxed));
            ++settled_;
        }
        for (std::uint32_t u = settled_; u < vertex_; ++u) {
            cell_ = std::min(cell_, published_[u].load(std::memory_order_relaxed));
        }
    }

    void offer(std::int64_t cost, std::span<const std::uint32_t> edges) {
        const std::int64_t reducedCost = cost - context_.targetDual;
        if (reducedCost >= -static_cast<std::int64_t>(edges.size())) {
            return;
        }
        cell_ = cost;
        published_[vertex_].store(cost, std::memory_order_relaxed);
        // The admission threshold only falls while paths arrive: refused at the start, refused
        // for good.
        const bool admit = reducedCost < admission_;
        records.push_back({cost, edges_.size(), static_cast<std::uint32_t>(edges.size()), admit});
        if (admit) {
            edges_.insert(edges_.end(), edges.begin(), edges.end());
        }
    }

    std::span<const std::uint32_t> edgesOf(const Record& record) const {
        return {edges_.data() + record.begin, record.length};
    }

    std::vector<Record> records;

private:
    const Context& context_;
    std::int64_t cell_;
    std::int64_t admission_;
    std::span<std::atomic<std::int64_t>> published_;
    std::span<const std::atomic<bool>> finished_;
    std::uint32_t vertex_;
    // Vertices before this one read for good.
    std::uint32_t settled_ = 0;
    std::vector<std::uint32_t> edges_;
};

// The forward labels of every vertex by cost (pool slots; equal costs in store order), with their
// costs and, per slot, their values as columns of eight-lane blocks in that order: a join tests
// the first resource, the rules' bounds and the ng-route word of eight labels at a time on the
// columns and fetches only the labels that pass (most pairs of a wide-window join fail there).
// Built once per splice run.
template <class Store>
struct CostOrder {
    std::vector<std::uint64_t> start;
    std::vector<std::uint64_t> slots;
    std::vector<std::int64_t> costs;
    // Per vertex its first block; a vertex with m labels holds slotCount columns of ceil(m / 8)
    // blocks each, the lanes past m zero.
    std::vector<std::uint64_t> blockStart;
    std::vector<IntBlock> blocks;
    std::size_t slotCount = 0;

    // The vertices are sorted side by side when `exec` runs in parallel.
    void build(const std::vector<Store>& stores, Exec& exec, bool parallel) {
        constexpr std::size_t kLanes = IntBlock::kLanes;
        start.assign(stores.size() + 1, 0);
        blockStart.assign(stores.size() + 1, 0);
        for (const Store& store : stores) {
            if (!store.empty()) {
                slotCount = store.label(*store.begin()).resources.size();
                break;
            }
        }
        for (std::size_t v = 0; v < stores.size(); ++v) {
            start[v + 1] = start[v] + stores[v].size();
            const std::size_t blocksPerColumn = (stores[v].size() + kLanes - 1) / kLanes;
            blockStart[v + 1] = blockStart[v] + slotCount * blocksPerColumn;
        }
        slots.resize(static_cast<std::size_t>(start.back()));
        costs.resize(static_cast<std::size_t>(start.back()));
        blocks.assign(static_cast<std::size_t>(blockStart.back()), IntBlock{});
        auto sortVertex = [&](std::uint64_t v) {
            const Store& store = stores[v];
            // Sorted as (cost, position in the store) keys side by side rather than through the
            // labels: the same order as a stable sort by cost, without a label read per compare.
            thread_local std::vector<std::pair<std::int64_t, std::uint64_t>> keys;
            keys.clear();
            for (const std::uint64_t slot : store) {
                keys.emplace_back(store.label(slot).cost, keys.size());
            }
            std::sort(keys.begin(), keys.end());
            const auto first = static_cast<std::size_t>(start[v]);
            const auto& index = store.index();
            const std::size_t perColumn = (keys.size() + kLanes - 1) / kLanes;
            IntBlock* columns = blocks.data() + blockStart[v];
            for (std::size_t p = 0; p < keys.size(); ++p) {
                const std::uint64_t slot = index[static_cast<std::size_t>(keys[p].second)];
                slots[first + p] = slot;
                costs[first + p] = keys[p].first;
                const auto& resources = store.label(slot).resources;
                for (std::size_t k = 0; k < slotCount; ++k) {
                    columns[k * perColumn + p / kLanes].lanes[p % kLanes] = resources[k];
                }
            }
        };
        exec.executeBulk(Exec::Pool::Default, stores.size(), sortVertex, parallel);
    }
    std::span<const std::uint64_t> of(std::uint32_t v) const {
        return {slots.data() + start[v], static_cast<std::size_t>(start[v + 1] - start[v])};
    }

    using Limit = SlotLimit;
    static constexpr std::size_t kMaxLimits = kMaxColumnBounds;

    // Calls visit(position) for the labels of vertex v, in cost order, among the first `end`,
    // whose slots keep every limit and whose value of `maskSlot` shares no bit with `mask` (0:
    // no such test), until visit returns false.
    template <class Visit>
    void forEachJoinable(std::uint32_t v, std::size_t end, std::span<const Limit> limits,
                         std::size_t maskSlot, std::uint32_t mask, Visit&& visit) const {
        const std::size_t count = static_cast<std::size_t>(start[v + 1] - start[v]);
        const std::size_t perColumn = (count + IntBlock::kLanes - 1) / IntBlock::kLanes;
        const IntBlock* columns = blocks.data() + blockStart[v];
        std::array<ColumnBound, kMaxLimits> bounds;
        for (std::size_t k = 0; k < limits.size(); ++k) {
            bounds[k] = {columns + limits[k].slot * perColumn, limits[k].max};
        }
        forEachPassingLane(end, std::span<const ColumnBound>(bounds.data(), limits.size()),
                           columns + maskSlot * perColumn, mask, visit);
    }
};

// Backward labels walked between two looks at the earlier vertices' paths (a look reads one
// word per earlier vertex).
constexpr std::uint32_t kRefreshEvery = 64;

template <ResourceConfiguration Config, class Order, class Hand>
void spliceAt(const typename Splice<Config>::Context& context, std::uint32_t vertex,
              const Order& order, Hand& handover) {
    using Label = typename Splice<Config>::Label;
    using Store = typename Splice<Config>::Store;
    using Walker = RuleWalker<Config>;
    const auto& graph = context.graph;
    // Built only for candidates that pass every test; one list serves the whole vertex.
    std::vector<std::uint32_t> edges;
    const auto appendForwardChain = [&](const Label& last) {
        for (const Label* label = &last; label->predecessor != Label::kNoPredecessor;) {
            edges.push_back(label->edge);
            const std::uint32_t tail = graph.edges_by_id[label->edge]->source_id;
            label = &context.forward[tail].label(label->predecessor - 1);
        }
        std::reverse(edges.begin(), edges.end());
    };
    const auto appendBackwardChain = [&](const Label& first) {
        for (const Label* label = &first; label->predecessor != Label::kNoPredecessor;) {
            edges.push_back(label->edge);
            const std::uint32_t head = graph.edges_by_id[label->edge]->target_id;
            label = &context.backward[head].label(label->predecessor - 1);
        }
    };

    if (vertex == context.target) {
        const Store& store = context.forward[vertex];
        for (const std::uint64_t slot : store) {
            const Label& label = store.label(slot);
            if (!handover.passes(label.cost)) {
                continue;
            }
            edges.clear();
            appendForwardChain(label);
            handover.offer(label.cost, edges);
        }
    }

    const Store& backwardStore = context.backward[vertex];
    if (backwardStore.empty()) {
        return;
    }
    const auto& headData = graph.forward_graph[vertex].value;
    typename Walker::JoinTest join(context.hardRules);
    using Limit = typename Order::Limit;
    std::array<Limit, Order::kMaxLimits> limits;
    // The ng word's slot (simple paths), whose column the walks test against the refused bits.
    std::size_t ngSlot = 0;
    if constexpr (Config::kSimplePaths) {
        ngSlot = std::get<Walker::kHardCount>(context.hardRules).slot();
    }
    for (const auto& inEdge : graph.in_going(vertex)) {
        const std::uint32_t tail = inEdge.target_id;
        // The target is never an inner vertex of a path.
        if (tail == context.target) {
            continue;
        }
        const Store& forwardStore = context.forward[tail];
        if (forwardStore.empty()) {
            continue;
        }
        const std::span<const std::uint64_t> byCost = order.of(tail);
        const std::int64_t* costs = order.costs.data() + order.start[tail];
        const auto& edge = inEdge.value;
        const auto& tailData = graph.forward_graph[tail].value;
        // 64-bit: window ends and consumptions are arbitrary 32-bit values.
        const std::int64_t consumption = edge.resources[0];
        const std::int64_t earliest = std::int64_t{tailData[0]} + consumption;
        const std::int64_t cheapest = costs[0] + edge.reducedCost;
        // The ng-route step over the edge serves every backward label: a forward label joins
        // only when its word holds none of the bits that the backward word refuses.
        const typename Walker::NgStep ngStep = Walker::ngStep(tail, vertex, context.hardRules);
        handover.refresh();
        std::uint32_t sinceRefresh = 0;
        for (const std::uint64_t backwardSlot : backwardStore) {
            if (++sinceRefresh == kRefreshEvery) {
                sinceRefresh = 0;
                handover.refresh();
            }
            const Label& backward = backwardStore.label(backwardSlot);
            const std::int64_t latest = backward.resources[0];
            if (latest < earliest) {
                break;
            }
            const std::int64_t base = backward.cost + edge.reducedCost;
            if (!handover.below(cheapest + backward.cost)) {
                continue;
            }
            std::uint32_t ngRefused = 0;
            if constexpr (Config::kSimplePaths) {
                const std::optional<std::uint32_t> refused =
                    ngStep.refusedBits(static_cast<std::uint32_t>(backward.resources[ngSlot]));
                if (!refused) {
                    continue;  // the tail itself is remembered: nothing joins
                }
                ngRefused = *refused;
            }
            if (!join.prepare(backward, tailData, headData, edge)) {
                continue;  // no forward label joins this one
            }
            // The first resource and the rules' bounds, tested on the columns: f[0] + c(e) <= b[0]
            // (at least lb(u) here, so within the int range from below).
            std::size_t limitCount = 0;
            limits[limitCount++] = {0, static_cast<int>(std::clamp<std::int64_t>(
                                           latest - consumption, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max()))};
            if (!join.columnLimits(limits, limitCount)) {
                continue;
            }
            // Forward labels by cost: once the pair's cost reaches the cell (which only falls), no
            // later label can beat it; the rank-1 charges are never negative. The labels below
            // the cell as it stands now are a prefix.
            const std::int64_t* below = std::partition_point(
                costs, costs + byCost.size(),
                [&](std::int64_t cost) { return handover.below(cost + base); });
            const auto end = static_cast<std::size_t>(below - costs);
            order.forEachJoinable(
                tail, end, std::span<const Limit>(limits.data(), limitCount), ngSlot, ngRefused,
                [&](std::size_t position) {
                    std::int64_t cost = costs[position] + base;
                    if (!handover.below(cost)) {
                        return false;
                    }
                    const Label& forward = forwardStore.label(byCost[position]);
                    if (!handover.passes(cost) || !join.passes(forward, ngStep)) {
                        return true;
                    }
                    if constexpr (Config::kSimplePaths) {
                        cost += Walker::joinCharges(forward, backward, context.softRules);
                        if (!handover.passes(cost)) {
                            return true;
                        }
                    }
                    edges.clear();
                    appendForwardChain(forward);
                    edges.push_back(edge.id);
                    appendBackwardChain(backward);
                    handover.offer(cost, edges);
                    return true;
                });
        }
    }
}

}  // namespace

template <ResourceConfiguration Config>
void Splice<Config>::run(const Context& context, Exec& exec, bool parallel) {
    const std::uint64_t n = context.graph.num_vertices();
    CostOrder<Store> order;
    order.build(context.forward, exec, parallel);
    if (!exec.runsParallel(parallel)) {
        const Handover<Config> handover(context);
        for (std::uint64_t v = 0; v < n; ++v) {
            if (context.deadline.passed()) return;
            spliceAt<Config>(context, static_cast<std::uint32_t>(v), order, handover);
        }
        return;
    }
    // Vertices side by side, each against its own cell; then their paths in vertex order, as the
    // serial run hands them over.
    const std::int64_t cell = context.bestCost;
    const std::int64_t admission = context.support.admissionThreshold();
    std::vector<std::atomic<std::int64_t>> published(static_cast<std::size_t>(n));
    for (auto& entry : published) {
        entry.store(cell, std::memory_order_relaxed);
    }
    std::vector<std::atomic<bool>> finished(static_cast<std::size_t>(n));
    std::vector<LocalHandover<Config>> found;
    found.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t v = 0; v < n; ++v) {
        found.emplace_back(context, cell, admission, std::span(published),
                           std::span<const std::atomic<bool>>(finished),
                           static_cast<std::uint32_t>(v));
    }
    // Every worker takes the next vertex in vertex order (rather than a range of its own), so
    // that a vertex mostly starts after those before it and its cell starts low.
    std::atomic<std::uint64_t> next{0};
    const std::uint64_t workers = std::min<std::uint64_t>(n, exec.threadCount());
    exec.executeBulk(
        Exec::Pool::Default, workers,
        [&context, &order, &found, &finished, &next, n](std::uint64_t) {
            for (std::uint64_t v = next.fetch_add(1, std::memory_order_relaxed); v < n;
                 v = next.fetch_add(1, std::memory_order_relaxed)) {
                if (context.deadline.passed()) return;
                spliceAt<Config>(context, static_cast<std::uint32_t>(v), order,
                                 found[static_cast<std::size_t>(v)]);
                finished[static_cast<std::size_t>(v)].store(true, std::memory_order_release);
            }
        },
        parallel);
    std::int64_t& best = context.bestCost;
    for (const LocalHandover<Config>& vertex : found) {
        for (const auto& record : vertex.records) {
            if (record.cost >= best) {
                continue;
            }
            best = record.cost;
            const std::int64_t reducedCost = record.cost - context.targetDual;
            if (record.admit && reducedCost < context.support.admissionThreshold()) {
                context.support.emplacePath(reducedCost, vertex.edgesOf(record), kTargetIndex);
            }
        }
    }
}

template class Splice<VE>;
template class Splice<VE_S>;
template class Splice<VE_GV>;
template class Splice<VE_GV_S>;
template class Splice<General>;
template class Splice<General_S>;

}  // namespace tarvek
