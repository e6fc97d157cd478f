#include "labeling/push/PushEngine.hpp"

#include "labeling/engine/RuleWalker.hpp"
#include "labeling/splice/Splice.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tarvek {

namespace {

// One entry of a direction's queue: the label waits in this pool slot of the open store of this
// vertex until the key is popped.
struct LabelQueueKey {
    std::uint32_t vertex;
    std::uint64_t slot;
};
static_assert(sizeof(LabelQueueKey) == 16);

// Does `a` come before `b` in the cost order of a direction (the queue under a label limit)?
// Cost ascending; equal costs: forward the later first resource, backward the earlier one, then
// the further slots descending.
template <class Label>
bool costPrecedes(const Label& a, const Label& b, bool forward) noexcept {
    if (a.cost != b.cost) {
        return a.cost < b.cost;
    }
    const std::size_t slots = std::min(a.resources.size(), b.resources.size());
    if (slots == 0) {
        return false;
    }
    if (a.resources[0] != b.resources[0]) {
        return forward ? a.resources[0] > b.resources[0] : a.resources[0] < b.resources[0];
    }
    for (std::size_t slot = 1; slot < slots; ++slot) {
        if (a.resources[slot] != b.resources[slot]) {
            return a.resources[slot] > b.resources[slot];
        }
    }
    return false;
}

}  // namespace

template <ResourceConfiguration Config>
struct PushEngine<Config>::DirectionView {
    std::vector<Storage>& open;
    std::vector<Storage>& processed;
    const std::vector<std::int64_t>& bound;
    const std::vector<std::int64_t>& plain;
};

// The open labels of a direction waiting to be processed, as a heap whose top is the key of the
// label that comes first: in cost order under a label limit, else in the direction's label
// order.
template <ResourceConfiguration Config>
struct PushEngine<Config>::OpenQueue {
    const DirectionView& stores;
    bool forward;
    bool costOrder;
    std::vector<LabelQueueKey> keys;

    const Label& labelOf(const LabelQueueKey& key) const {
        return stores.open[key.vertex].label(key.slot);
    }
    // Whether `a`'s label comes after `b`'s: the heap's order.
    bool after(const LabelQueueKey& a, const LabelQueueKey& b) const {
        const Label& x = labelOf(a);
        const Label& y = labelOf(b);
        if (costOrder) {
            return costPrecedes(y, x, forward);
        }
        return forward ? y < x : typename Label::BackwardCompare{}(y, x);
    }
    auto heapOrder() const {
        return [this](const LabelQueueKey& a, const LabelQueueKey& b) { return after(a, b); };
    }
    void push(std::uint32_t vertex, std::uint64_t slot) {
        keys.push_back({vertex, slot});
        std::push_heap(keys.begin(), keys.end(), heapOrder());
    }
    LabelQueueKey pop() {
        std::pop_heap(keys.begin(), keys.end(), heapOrder());
        const LabelQueueKey key = keys.back();
        keys.pop_back();
        return key;
    }
};

template <ResourceConfiguration Config>
PushEngine<Config>::PushEngine(
    Logger& logger, const Settings& settings, Exec& exec, Support* graphSupport, const Graph& graph,
    const model::VertexId& source, const model::VertexId& target, std::int64_t& bestCost,
    const EngineRules<Config>& rules, bool multiThreading)
    : Frame("PushEngine", 4, logger, settings, exec, graphSupport, graph, source, target,
            bestCost, rules),
      threshold_(bestCost),
      multiThreading_(multiThreading) {
    static_assert(std::is_same_v<HardRules, HardRuleTuple<Config>>,
                  "the stores take the engine's hard-rule tuple");
}

template <ResourceConfiguration Config>
PushEngine<Config>::~PushEngine() = default;

template <ResourceConfiguration Config>
typename PushEngine<Config>::DirectionView PushEngine<Config>::view(Direction direction) noexcept {
    const int d = static_cast<int>(direction);
    return {stores_[kOpen + d], stores_[d], vertexBound_[d], plainBound_[d]};
}

// Interface

template <ResourceConfiguration Config>
void PushEngine<Config>::solve() {
    prepareSolve();
    if (!bidirectional_) {
        solve(Direction::Forward);
    } else {
        // Backward first: serially (one thread, or multithreading off) the order is fixed.
        // Exec::syncWait waits for both tasks and passes the first exception on.
        exec_.syncWait(
            Exec::Pool::Default, [this] { solve(Direction::Backward); },
            [this] { solve(Direction::Forward); }, multiThreading_);
    }
    // Past the deadline the joins are left out too: the run ends with the paths found so far.
    if (!searchComplete_.load() && this->deadline().passed()) return;
    splice();
    completionGate_.finish();
    if (this->deadline().passed()) searchComplete_.store(false);
}

template <ResourceConfiguration Config>
void PushEngine<Config>::prepareSolve() {
    initialize();
    // Labeled forward only, forward labels run past the midpoint.
    bidirectional_ = bidirectionalSetting();
    clear();
    const bool completion = completionGate_.start(settings_.Spp_CompletionBounds != 0);
    if (completion) {
        graphSupport_->computeCompletionBound(Direction::Forward);
        graphSupport_->computeCompletionBound(Direction::Backward);
    }
    fillVertexBounds(completion);
}

template <ResourceConfiguration Config>
void PushEngine<Config>::initialize() {
    if (initialized_) {
        return;
    }
    // Slot 0 of every label is the first resource, which the queue order and the midpoint read.
    checkLabelLayout();
    // A cycle that consumes nothing of the first resource could be walked for ever by a label
    // that keeps getting cheaper: the step-size computation refuses it.
    prepareStepSizes(false);
    // Everything is built aside and moved in once nothing can fail any more.
    std::vector<Storage> processedForward = this->makeSimpleStores(Direction::Forward, true);
    std::vector<Storage> processedBackward = this->makeSimpleStores(Direction::Backward, true);
    std::vector<Storage> openForward = this->makeSimpleStores(Direction::Forward, false);
    std::vector<Storage> openBackward = this->makeSimpleStores(Direction::Backward, false);
    midpoint_ = firstResourceMidpoint();
    walkWindows_ = walkWindows();
    sizeFilter();
    stores_[0] = std::move(processedForward);
    stores_[1] = std::move(processedBackward);
    stores_[kOpen] = std::move(openForward);
    stores_[kOpen + 1] = std::move(openBackward);
    resetVertexBounds();
    initialized_ = true;
}

template <ResourceConfiguration Config>
std::vector<std::uint32_t> PushEngine<Config>::pathOf(Direction direction, std::uint32_t vertex,
                                                      std::uint64_t slot) const {
    const bool forward = direction == Direction::Forward;
    const std::vector<Storage>& stores = stores_[forward ? 0 : 1];
    std::vector<std::uint32_t> edges;
    const Label* label = &stores.at(vertex).label(slot);
    while (label->predecessor != Label::kNoPredecessor) {
        edges.push_back(label->edge);
        const auto& record = graph_.edge(label->edge);
        const std::uint32_t parent = forward ? record.source_id : record.target_id;
        label = &stores[parent].label(label->predecessor - 1);
    }
    if (forward) {
        std::reverse(edges.begin(), edges.end());
    }
    return edges;
}

// Reset and bounds

template <ResourceConfiguration Config>
void PushEngine<Config>::clear() {
    clearStores();
    threshold_.store(bestCost_, std::memory_order_relaxed);
    backwardThreshold_ = bestCost_;
    targetDual_ = readTargetDual();
    iterationTotal_.store(0);
    iterations_[0] = iterations_[1] = 0;
    created_[0] = created_[1] = 0;
    labelsHeld_.store(0);
    searchComplete_.store(true);
}

template <ResourceConfiguration Config>
void PushEngine<Config>::lowerThreshold(std::int64_t cost) noexcept {
    std::int64_t current = threshold_.load(std::memory_order_relaxed);
    while (cost < current &&
           !threshold_.compare_exchange_weak(current, cost, std::memory_order_relaxed)) {
    }
}

// One direction

template <ResourceConfiguration Config>
void PushEngine<Config>::solve(Direction direction) {
    const bool forward = direction == Direction::Forward;
    const std::size_t d = forward ? 0 : 1;
    const DirectionView stores = view(direction);
    const std::uint32_t start = forward ? source_ : target_;
    const std::uint64_t limit = settings_.Pricer_MaxIterations;
    std::uint64_t& iterations = iterations_[d];

    // A start vertex with an empty window holds no feasible label; with either end closed on
    // another window no path exists.
    const VertexData& startData = data(start);
    if (startData[1] < startData[0] || walkWindows_[start].empty() ||
        !this->vertexOpen(source_) || !this->vertexOpen(target_)) {
        return;
    }
    // The label memory budget: a label, its index entry, cost and slot columns.
    const std::uint64_t bytesPerLabel = sizeof(Label) + 16 + 4 * labelSize_;
    const std::uint64_t maxLabels = kMaxLabelBytes / bytesPerLabel;

    OpenQueue queue{stores, forward, labelLimit_ != Storage::kNoLabelLimit, {}};
    {
        Label seed{};
        RuleWalker<Config>::startLabel(direction, start, startData, updateRules_, labelSize_,
                                       seed);
        const auto [entry, inserted] = stores.open[start].insert(std::move(seed));
        if (inserted) {
            queue.push(start, *entry);
        }
    }

    Label candidate{};
    DeadlinePoll deadline(this->deadline(), kDeadlinePollPops);
    while (!queue.keys.empty()) {
        if (deadline.passed()) {
            searchComplete_.store(false);
            return;
        }
        if (limit != 0 && ++iterations >= kIterationFlush) {
            const std::uint64_t total = iterationTotal_.fetch_add(iterations) + iterations;
            iterations = 0;
            if (total >= limit) {
                // Labels still wait: the pool may lack improving paths.
                searchComplete_.store(false);
                return;
            }
        }
        const LabelQueueKey key = queue.pop();
        const std::uint32_t v = key.vertex;
        const std::optional<std::uint64_t> slot =
            processLabel(direction, stores, v, key.slot, bytesPerLabel, maxLabels);
        if (!slot) {
            continue;
        }
        // The parent stays in place: the edge loop only reads processed stores and inserts into
        // open ones.
        const Label& parent = stores.processed[v].label(*slot);
        // Paths end at the target: a forward label there is complete (unless it is the start
        // label of a source that is also the target).
        if (forward && v == target_ && parent.edge != Label::kNoEdge) {
            continue;
        }
        const VertexData& parentData = data(v);
        if (forward) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                extendOver(direction, stores, queue, parent, *slot, parentData, edge.target_id,
                           edge.value, candidate);
            }
        } else {
            for (const auto& edge : graph_.in_going(v)) {
                extendOver(direction, stores, queue, parent, *slot, parentData, edge.target_id,
                           edge.value, candidate);
            }
        }
    }
}

template <ResourceConfiguration Config>
std::optional<std::uint64_t> PushEngine<Config>::processLabel(Direction direction,
                                                              const DirectionView& stores,
                                                              std::uint32_t vertex,
                                                              std::uint64_t openSlot,
                                                              std::uint64_t bytesPerLabel,
                                                              std::uint64_t maxLabels) {
    const std::uint32_t end = direction == Direction::Forward ? target_ : source_;
    Storage& open = stores.open[vertex];
    // The end vertex is never bound-tested: its labels close paths.
    if (vertex != end && stores.bound[vertex] + open.label(openSlot).cost >= pruning(direction)) {
        if (stores.plain[vertex] + open.label(openSlot).cost < pruning(direction)) {
            completionGate_.markCut();
        }
        open.release(openSlot);
        return std::nullopt;
    }
    Storage& processed = stores.processed[vertex];
    const auto [entry, inserted] = processed.insert(std::move(open.label(openSlot)));
    const std::uint64_t slot = inserted ? *entry : 0;
    open.release(openSlot);
    if (!inserted) {
        return std::nullopt;
    }
    if (const std::uint64_t held = labelsHeld_.fetch_add(1, std::memory_order_relaxed) + 1;
        held > maxLabels) {
        char message[112];
        std::snprintf(message, sizeof message, "PushEngine: %llu labels would take %.1f GB",
                      static_cast<unsigned long long>(held),
                      static_cast<double>(held) * static_cast<double>(bytesPerLabel) / 1e9);
        throw std::domain_error(message);
    }
    return slot;
}

template <ResourceConfiguration Config>
inline void PushEngine<Config>::extendOver(Direction direction, const DirectionView& stores,
                                           OpenQueue& queue, const Label& parent,
                                           std::uint64_t slot, const VertexData& parentData,
                                           std::uint32_t w, const EdgeData& edge,
                                           Label& candidate) {
    using Walker = RuleWalker<Config>;
    const bool forward = direction == Direction::Forward;
    if (!graphFilter_.is_existing_edge(edge.id)) {
        return;
    }
    // No label re-enters the source; backward labels do not enter the target again, and
    // the join, not a backward label, reaches the source.
    if (w == source_ ? (!forward || w != target_) : (!forward && w == target_)) {
        return;
    }
    const std::int64_t reached = parent.cost + edge.reducedCost;
    if (stores.bound[w] + reached >= pruning(direction)) {
        if (stores.plain[w] + reached < pruning(direction)) {
            completionGate_.markCut();
        }
        return;
    }
    // 64-bit: values and consumptions are arbitrary 32-bit ints.
    const std::int64_t first = parent.resources[0];
    const std::int64_t consumption = edge.resources[0];
    if (bidirectional_ && (forward ? first + consumption >= midpoint_
                                   : first - consumption < midpoint_)) {
        return;
    }
    // A vertex with an empty window takes no label: the window rule tests only the
    // arrival against the upper end, and the lower end would then lie above it. Forward
    // arrivals never lie below the walk window (the earliest arrival) nor backward
    // departures above it; one beyond its other end completes no path.
    const graph::WalkWindow& window = walkWindows_[w];
    if (window.empty() || (forward ? first + consumption > window.upper
                                   : first - consumption < window.lower)) {
        return;
    }
    const VertexData& vertexData = data(w);
    if (!Walker::passesHardRules(direction, w, parent, parentData, vertexData, edge,
                                 hardRules_) ||
        !Walker::ngAllows(parent, w, hardRules_)) {
        return;
    }
    Walker::extend(direction, w, parent, parentData, vertexData, edge, edge.reducedCost,
                   updateRules_, labelSize_, candidate);
    candidate.predecessor = slot + 1;
    if (processedDominates(stores.processed[w], candidate)) {
        return;
    }
    ++created_[forward ? 0 : 1];
    if (forward && w == target_) {
        lowerThreshold(candidate.cost);
    }
    const auto [added, kept] = stores.open[w].insert(std::move(candidate));
    if (kept) {
        queue.push(w, *added);
    }
}

template <ResourceConfiguration Config>
inline bool PushEngine<Config>::processedDominates(const Storage& target,
                                                   const Label& candidate) {
    if constexpr (std::is_same_v<Config, VE>) {
        return !target.dominate(candidate).second;
    } else {
        if (!target.dominateHard(candidate).second) {
            return true;
        }
        if (target.softDominance()) {
            if constexpr (Config::kSimplePaths) {
                for (const std::uint64_t stored : target) {
                    const Label& other = target.label(stored);
                    if (other.cost > candidate.cost) {
                        break;
                    }
                    if (target.dominateSoft(candidate, other)) {
                        return true;
                    }
                }
            } else if (target.dominateSoft(candidate)) {
                return true;
            }
        }
        return false;
    }
}

// Join

template <ResourceConfiguration Config>
void PushEngine<Config>::splice() {
    const typename Splice<Config>::Context context{
        graph_,    stores_[0], stores_[1], hardRules_, softRules_, *graphSupport_,
        bestCost_, boundMutex_,       pathMutex_,         target_,    targetDual_,
        this->deadline()};
    Splice<Config>::run(context, exec_, multiThreading_);
}

template class PushEngine<VE>;
template class PushEngine<VE_S>;
template class PushEngine<VE_GV>;
template class PushEngine<VE_GV_S>;
template class PushEngine<General>;
template class PushEngine<General_S>;

}  // namespace tarvek
