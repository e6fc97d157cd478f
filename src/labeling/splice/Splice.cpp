#include "labeling/splice/Splice.hpp"

#include "labeling/labels/RuleWalker.hpp"
#include "runtime/Exec.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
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

    // Strictly below the cell: first on a relaxed read, then confirmed under the shared lock.
    bool passes(std::int64_t cost) const {
        if (cost >= cell_.load(std::memory_order_relaxed)) {
            return false;
        }
        std::shared_lock lock(context_.boundMutex);
        return cost < cell_.load(std::memory_order_relaxed);
    }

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

// What one vertex's step hands over when vertices run side by side: the step sees only its own
// paths, against its own copy of the best-cost cell taken when the splice starts, and records
// them in order. The cell only falls and every test against it is monotone in it, so the step
// finds every path the serial run would hand over from this vertex (whose cell can only be
// lower), in the same order; replaying the records of all vertices in vertex order against the
// real cell (Splice::run) gives exactly the serial run's pool, whatever the thread count.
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

    LocalHandover(const Context& context, std::int64_t cell, std::int64_t admission)
        : context_(context), cell_(cell), admission_(admission) {}

    bool below(std::int64_t cost) const { return cost < cell_; }
    bool passes(std::int64_t cost) const { return cost < cell_; }

    void offer(std::int64_t cost, std::span<const std::uint32_t> edges) {
        const std::int64_t reducedCost = cost - context_.targetDual;
        if (reducedCost >= -static_cast<std::int64_t>(edges.size())) {
            return;
        }
        cell_ = cost;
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
    std::vector<std::uint32_t> edges_;
};

// The forward labels of every vertex by cost (pool slots; equal costs in store order), for the
// joins' cost-ordered walks. Built once per splice run.
template <class Store>
struct CostOrder {
    std::vector<std::uint64_t> start;
    std::vector<std::uint64_t> slots;

    void build(const std::vector<Store>& stores) {
        start.assign(stores.size() + 1, 0);
        for (std::size_t v = 0; v < stores.size(); ++v) {
            start[v + 1] = start[v] + stores[v].size();
        }
        slots.resize(static_cast<std::size_t>(start.back()));
        for (std::size_t v = 0; v < stores.size(); ++v) {
            const auto first = slots.begin() + static_cast<std::ptrdiff_t>(start[v]);
            std::copy(stores[v].begin(), stores[v].end(), first);
            const Store& store = stores[v];
            std::stable_sort(first, first + static_cast<std::ptrdiff_t>(store.size()),
                             [&store](std::uint64_t a, std::uint64_t b) {
                                 return store.label(a).cost < store.label(b).cost;
                             });
        }
    }
    std::span<const std::uint64_t> of(std::uint32_t v) const {
        return {slots.data() + start[v], static_cast<std::size_t>(start[v + 1] - start[v])};
    }
};

template <ResourceConfiguration Config, class Order, class Hand>
void spliceAt(const typename Splice<Config>::Context& context, std::uint32_t vertex,
              const Order* order, Hand& handover) {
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
    std::vector<std::uint64_t> local;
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
        std::span<const std::uint64_t> byCost;
        if (order != nullptr) {
            byCost = order->of(tail);
        } else {
            local.assign(forwardStore.begin(), forwardStore.end());
            std::stable_sort(local.begin(), local.end(), [&](std::uint64_t a, std::uint64_t b) {
                return forwardStore.label(a).cost < forwardStore.label(b).cost;
            });
            byCost = local;
        }
        const auto& edge = inEdge.value;
        const auto& tailData = graph.forward_graph[tail].value;
        // 64-bit: window ends and consumptions are arbitrary 32-bit values.
        const std::int64_t consumption = edge.resources[0];
        const std::int64_t earliest = std::int64_t{tailData[0]} + consumption;
        const std::int64_t cheapest = forwardStore.label(byCost.front()).cost + edge.reducedCost;
        for (const std::uint64_t backwardSlot : backwardStore) {
            const Label& backward = backwardStore.label(backwardSlot);
            const std::int64_t latest = backward.resources[0];
            if (latest < earliest) {
                break;
            }
            const std::int64_t base = backward.cost + edge.reducedCost;
            if (!handover.below(cheapest + backward.cost)) {
                continue;
            }
            // Forward labels by cost: once the pair's cost reaches the cell (which only falls),
            // no later label can beat it; the rank-1 charges are never negative.
            for (const std::uint64_t forwardSlot : byCost) {
                const Label& forward = forwardStore.label(forwardSlot);
                std::int64_t cost = forward.cost + base;
                if (!handover.below(cost)) {
                    break;
                }
                if (forward.resources[0] + consumption > latest || !handover.passes(cost)) {
                    continue;
                }
                if (!Walker::joinFeasible(forward, backward, tailData, headData, edge,
                                          context.hardRules)) {
                    continue;
                }
                if constexpr (Config::kSimplePaths) {
                    cost += Walker::joinCharges(forward, backward, context.softRules);
                    if (!handover.passes(cost)) {
                        continue;
                    }
                }
                edges.clear();
                appendForwardChain(forward);
                edges.push_back(edge.id);
                appendBackwardChain(backward);
                handover.offer(cost, edges);
            }
        }
    }
}

}  // namespace

template <ResourceConfiguration Config>
void Splice<Config>::run(const Context& context, Exec& exec, bool parallel) {
    const std::uint64_t n = context.graph.num_vertices();
    CostOrder<Store> order;
    order.build(context.forward);
    if (!exec.runsParallel(parallel)) {
        const Handover<Config> handover(context);
        for (std::uint64_t v = 0; v < n; ++v) {
            if (context.deadline.passed()) return;
            spliceAt<Config>(context, static_cast<std::uint32_t>(v), &order, handover);
        }
        return;
    }
    // Vertices side by side, each against its own cell; then their paths in vertex order, as the
    // serial run hands them over.
    const std::int64_t cell = context.bestCost;
    const std::int64_t admission = context.support.admissionThreshold();
    std::vector<LocalHandover<Config>> found;
    found.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t v = 0; v < n; ++v) {
        found.emplace_back(context, cell, admission);
    }
    exec.executeBulk(
        Exec::Pool::Default, n,
        [&context, &order, &found](std::uint64_t v) {
            if (context.deadline.passed()) return;
            spliceAt<Config>(context, static_cast<std::uint32_t>(v), &order,
                             found[static_cast<std::size_t>(v)]);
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

template <ResourceConfiguration Config>
void Splice<Config>::spliceVertex(const Context& context, std::uint32_t vertex) {
    const Handover<Config> handover(context);
    spliceAt<Config, CostOrder<Store>>(context, vertex, nullptr, handover);
}

template class Splice<VE>;
template class Splice<VE_S>;
template class Splice<VE_GV>;
template class Splice<VE_GV_S>;
template class Splice<General>;
template class Splice<General_S>;

}  // namespace tarvek
