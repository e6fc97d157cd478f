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

// A path found by a join: the forward label, the joining edge and the backward label (a forward
// label at the target alone: no edge, no backward label). Its edges are rebuilt from the labels'
// parent words only when it is kept.
template <ResourceConfiguration Config>
struct Candidate {
    using Label = typename Splice<Config>::Label;
    const Label* forward;
    std::uint32_t edge = Label::kNoEdge;
    const Label* backward = nullptr;
};

// The candidate's edges, from the source to the target, appended to `edges`.
template <ResourceConfiguration Config>
void appendEdges(const typename Splice<Config>::Context& context, const Candidate<Config>& path,
                 std::vector<std::uint32_t>& edges) {
    using Label = typename Splice<Config>::Label;
    const auto& graph = context.graph;
    const std::size_t first = edges.size();
    for (const Label* label = path.forward; label->predecessor != Label::kNoPredecessor;) {
        edges.push_back(label->edge);
        const std::uint32_t tail = graph.edges_by_id[label->edge]->source_id;
        label = &context.forward[tail].label(label->predecessor - 1);
    }
    std::reverse(edges.begin() + static_cast<std::ptrdiff_t>(first), edges.end());
    if (path.backward == nullptr) {
        return;
    }
    edges.push_back(path.edge);
    for (const Label* label = path.backward; label->predecessor != Label::kNoPredecessor;) {
        edges.push_back(label->edge);
        const std::uint32_t head = graph.edges_by_id[label->edge]->target_id;
        label = &context.backward[head].label(label->predecessor - 1);
    }
}

// The candidate's edge count, walking its labels' parents.
template <ResourceConfiguration Config>
std::uint64_t edgeCount(const typename Splice<Config>::Context& context,
                        const Candidate<Config>& path) {
    using Label = typename Splice<Config>::Label;
    const auto& graph = context.graph;
    std::uint64_t count = 0;
    for (const Label* label = path.forward; label->predecessor != Label::kNoPredecessor; ++count) {
        const std::uint32_t tail = graph.edges_by_id[label->edge]->source_id;
        label = &context.forward[tail].label(label->predecessor - 1);
    }
    if (path.backward == nullptr) {
        return count;
    }
    ++count;
    for (const Label* label = path.backward; label->predecessor != Label::kNoPredecessor;
         ++count) {
        const std::uint32_t head = graph.edges_by_id[label->edge]->target_id;
        label = &context.backward[head].label(label->predecessor - 1);
    }
    return count;
}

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

    // Strictly below the cell. The cell is an atomic that only falls, and its one writer (offer)
    // stores under the lock: a read under the shared lock would give nothing a plain atomic read
    // does not, and it cost a lock round trip per joined pair (a third of a wide-window splice).
    bool passes(std::int64_t cost) const { return cost < cell_.load(std::memory_order_relaxed); }

    // Accepts the path when its reduced cost lies more than one scaled unit per edge below zero
    // (rounding of the duals), lowers the cell to its cost and hands it to the pool.
    void offer(std::int64_t cost, const Candidate<Config>& path) {
        edges_.clear();
        appendEdges(context_, path, edges_);
        const std::int64_t reducedCost = cost - context_.targetDual;
        if (reducedCost >= -static_cast<std::int64_t>(edges_.size())) {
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
        context_.support.emplacePath(reducedCost, std::span<const std::uint32_t>(edges_),
                                     Splice<Config>::kTargetIndex);
    }

private:
    const Context& context_;
    std::atomic_ref<std::int64_t> cell_;
    // One list serves every candidate.
    std::vector<std::uint32_t> edges_;
};

// What one vertex's step hands over in the multithreaded form: the step records its own paths
// in order, against a cell of its own that starts at the best-cost cell of the call's start and
// falls only with the step's own paths. So every vertex's records are a falling sequence that
// depends on nothing but the stores and that start cell, and the pool (the records of all
// vertices in vertex order, Splice::run) is the same whatever the thread count and timing.
// A record keeps its labels, not its edges: most records of a falling sequence are beaten by
// the pool's cheapest before the hand-over, and are never rebuilt.
template <ResourceConfiguration Config>
class LocalHandover {
    using Context = typename Splice<Config>::Context;

public:
    struct Record {
        std::int64_t cost;
        Candidate<Config> path;
    };

    // `longest`: no candidate has more edges (a parent chain visits distinct labels, so the
    // number of labels of both directions bounds it): a reduced cost below minus it is accepted
    // without counting the edges.
    LocalHandover(const Context& context, std::int64_t cell, std::int64_t admission,
                  std::int64_t longest)
        : context_(context), cell_(cell), admission_(admission), longest_(longest) {}

    bool below(std::int64_t cost) const { return cost < cell_; }
    bool passes(std::int64_t cost) const { return cost < cell_; }

    void offer(std::int64_t cost, const Candidate<Config>& path) {
        const std::int64_t reducedCost = cost - context_.targetDual;
        if (reducedCost >= -longest_ &&
            reducedCost >= -static_cast<std::int64_t>(edgeCount(context_, path))) {
            return;
        }
        cell_ = cost;
        // The pool's admission threshold only falls while paths arrive: a path it refuses at the
        // start would be refused at the hand-over too; it has lowered this step's cell all the
        // same.
        if (reducedCost < admission_) {
            records.push_back({cost, path});
        }
    }

    // The cheapest cost this step has reached (its cell).
    std::int64_t cell() const noexcept { return cell_; }

    std::vector<Record> records;

private:
    const Context& context_;
    std::int64_t cell_;
    std::int64_t admission_;
    std::int64_t longest_;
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

template <ResourceConfiguration Config, class Order, class Hand>
void spliceAt(const typename Splice<Config>::Context& context, std::uint32_t vertex,
              const Order& order, Hand& handover) {
    using Label = typename Splice<Config>::Label;
    using Store = typename Splice<Config>::Store;
    using Walker = RuleWalker<Config>;
    const auto& graph = context.graph;
    if (vertex == context.target) {
        const Store& store = context.forward[vertex];
        for (const std::uint64_t slot : store) {
            const Label& label = store.label(slot);
            if (handover.passes(label.cost)) {
                handover.offer(label.cost, Candidate<Config>{&label});
            }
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
    // The backward labels' first resources and costs in store order, side by side: every
    // in-going edge walks them, and most walks end or skip a label on these two values alone.
    thread_local std::vector<std::int64_t> latests;
    thread_local std::vector<std::int64_t> backwardCosts;
    const auto& backwardIndex = backwardStore.index();
    latests.clear();
    backwardCosts.clear();
    for (const std::uint64_t slot : backwardIndex) {
        const Label& label = backwardStore.label(slot);
        latests.push_back(label.resources[0]);
        backwardCosts.push_back(label.cost);
    }
    const std::size_t backwardCount = latests.size();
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
        for (std::size_t at = 0; at < backwardCount; ++at) {
            const std::int64_t latest = latests[at];
            if (latest < earliest) {
                break;
            }
            if (!handover.below(cheapest + backwardCosts[at])) {
                continue;
            }
            const Label& backward = backwardStore.label(backwardIndex[at]);
            const std::int64_t base = backward.cost + edge.reducedCost;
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
                    handover.offer(cost, Candidate<Config>{&forward, edge.id, &backward});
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
    if (!parallel) {
        Handover<Config> handover(context);
        for (std::uint64_t v = 0; v < n; ++v) {
            if (context.deadline.passed()) return;
            spliceAt<Config>(context, static_cast<std::uint32_t>(v), order, handover);
        }
        return;
    }
    // Every vertex alone against the cell of the call's start (on the calling thread too when
    // the loop runs serially, so that the pool does not depend on NumThreads); then their paths in
    // vertex order. The tasks touch neither the cell nor the pool.
    const std::int64_t start = context.bestCost;
    const std::int64_t admission = context.support.admissionThreshold();
    std::uint64_t labels = order.start.back();
    for (const Store& store : context.backward) {
        labels += store.size();
    }
    const auto longest = static_cast<std::int64_t>(
        std::min<std::uint64_t>(labels, std::numeric_limits<std::int64_t>::max()));
    std::vector<LocalHandover<Config>> found;
    found.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t v = 0; v < n; ++v) {
        found.emplace_back(context, start, admission, longest);
    }
    exec.executeBulk(
        Exec::Pool::Default, n,
        [&context, &order, &found](std::uint64_t v) {
            if (context.deadline.passed()) return;
            spliceAt<Config>(context, static_cast<std::uint32_t>(v), order,
                             found[static_cast<std::size_t>(v)]);
        },
        parallel);
    std::int64_t& best = context.bestCost;
    std::vector<std::uint32_t> edges;
    for (const LocalHandover<Config>& vertex : found) {
        best = std::min(best, vertex.cell());
        for (const auto& record : vertex.records) {
            const std::int64_t reducedCost = record.cost - context.targetDual;
            if (reducedCost < context.support.admissionThreshold()) {
                edges.clear();
                appendEdges(context, record.path, edges);
                context.support.emplacePath(reducedCost, std::span<const std::uint32_t>(edges),
                                            kTargetIndex);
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
