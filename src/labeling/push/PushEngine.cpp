#include "labeling/push/PushEngine.hpp"

#include "labeling/engine/RuleWalker.hpp"
#include "labeling/splice/Splice.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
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
    const std::uint32_t end = forward ? target_ : source_;
    const std::uint64_t limit = settings_.Pricer_MaxIterations;
    const bool bidirectional = bidirectional_;
    // Only forward labels lower the bound: backward prunes with the bound the solve started
    // with, so that what it keeps does not depend on how far forward has come.
    const auto pruning = [&] {
        return forward ? threshold_.load(std::memory_order_relaxed) : backwardThreshold_;
    };
    std::uint64_t& iterations = iterations_[d];
    std::uint64_t& created = created_[d];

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

    std::vector<LabelQueueKey> queue;
    const auto labelOf = [&](const LabelQueueKey& key) -> const Label& {
        return stores.open[key.vertex].label(key.slot);
    };
    // Heap order: the top is the key whose label comes first.
    const bool costOrder = labelLimit_ != Storage::kNoLabelLimit;
    const auto after = [&](const LabelQueueKey& a, const LabelQueueKey& b) {
        const Label& x = labelOf(a);
        const Label& y = labelOf(b);
        if (costOrder) {
            return costPrecedes(y, x, forward);
        }
        return forward ? y < x : typename Label::BackwardCompare{}(y, x);
    };
    const auto push = [&](std::uint32_t vertex, std::uint64_t slot) {
        queue.push_back({vertex, slot});
        std::push_heap(queue.begin(), queue.end(), after);
    };

    using Walker = RuleWalker<Config>;
    {
        Label seed{};
        Walker::startLabel(direction, start, startData, updateRules_, labelSize_, seed);
        const auto [entry, inserted] = stores.open[start].insert(std::move(seed));
        if (inserted) {
            push(start, *entry);
        }
    }

    Label candidate{};
    DeadlinePoll deadline(this->deadline(), kDeadlinePollPops);
    while (!queue.empty()) {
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
        std::pop_heap(queue.begin(), queue.end(), after);
        const LabelQueueKey key = queue.back();
        queue.pop_back();
        const std::uint32_t v = key.vertex;
        Storage& open = stores.open[v];
        // The end vertex is never bound-tested: its labels close paths.
        if (v != end && stores.bound[v] + open.label(key.slot).cost >=
                            pruning()) {
            if (stores.plain[v] + open.label(key.slot).cost <
                pruning()) {
                completionGate_.markCut();
            }
            open.release(key.slot);
            continue;
        }
        Storage& processed = stores.processed[v];
        const auto [entry, inserted] = processed.insert(std::move(open.label(key.slot)));
        const std::uint64_t slot = inserted ? *entry : 0;
        open.release(key.slot);
        if (!inserted) {
            continue;
        }
        if (const std::uint64_t held = labelsHeld_.fetch_add(1, std::memory_order_relaxed) + 1;
            held > maxLabels) {
            char message[112];
            std::snprintf(message, sizeof message, "PushEngine: %llu labels would take %.1f GB",
                          static_cast<unsigned long long>(held),
                          static_cast<double>(held) * static_cast<double>(bytesPerLabel) / 1e9);
            throw std::domain_error(message);
        }
        // The parent stays in place: the edge loop only reads processed stores and inserts into
        // open ones.
        const Label& parent = processed.label(slot);
        // Paths end at the target: a forward label there is complete (unless it is the start
        // label of a source that is also the target).
        if (forward && v == target_ && parent.edge != Label::kNoEdge) {
            continue;
        }
        const VertexData& parentData = data(v);
        const auto visit = [&](std::uint32_t w, const EdgeData& edge) {
            if (!graphFilter_.is_existing_edge(edge.id)) {
                return;
            }
            // No label re-enters the source; backward labels do not enter the target again, and
            // the join, not a backward label, reaches the source.
            if (w == source_ ? (!forward || w != target_) : (!forward && w == target_)) {
                return;
            }
            const std::int64_t reached = parent.cost + edge.reducedCost;
            if (stores.bound[w] + reached >= pruning()) {
                if (stores.plain[w] + reached < pruning()) {
                    completionGate_.markCut();
                }
                return;
            }
            // 64-bit: values and consumptions are arbitrary 32-bit ints.
            const std::int64_t first = parent.resources[0];
            const std::int64_t consumption = edge.resources[0];
            if (bidirectional && (forward ? first + consumption >= midpoint_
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
            const Storage& target = stores.processed[w];
            if constexpr (std::is_same_v<Config, VE>) {
                if (!target.dominate(candidate).second) {
                    return;
                }
            } else {
                if (!target.dominateHard(candidate).second) {
                    return;
                }
                if (target.softDominance()) {
                    if constexpr (Config::kSimplePaths) {
                        for (const std::uint64_t stored : target) {
                            const Label& other = target.label(stored);
                            if (other.cost > candidate.cost) {
                                break;
                            }
                            if (target.dominateSoft(candidate, other)) {
                                return;
                            }
                        }
                    } else if (target.dominateSoft(candidate)) {
                        return;
                    }
                }
            }
            ++created;
            if (forward && w == end) {
                lowerThreshold(candidate.cost);
            }
            const auto [added, kept] = stores.open[w].insert(std::move(candidate));
            if (kept) {
                push(w, *added);
            }
        };
        if (forward) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                visit(edge.target_id, edge.value);
            }
        } else {
            for (const auto& edge : graph_.in_going(v)) {
                visit(edge.target_id, edge.value);
            }
        }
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
