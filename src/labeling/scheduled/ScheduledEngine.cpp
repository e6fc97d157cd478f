#include "labeling/scheduled/ScheduledEngine.hpp"

#include "graph/WalkWindows.hpp"
#include "runtime/Assert.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tarvek {

namespace {

template <class VD>
std::int64_t lowerOf(const VD& data) {
    return data[0];
}
template <class VD>
std::int64_t upperOf(const VD& data) {
    return data[1];
}

}  // namespace

template <ResourceConfiguration Config>
ScheduledEngine<Config>::ScheduledEngine(Logger& logger, const Settings& settings, Exec& exec,
                                         Support* graphSupport, const Graph& graph,
                                         const model::VertexId& source,
                                         const model::VertexId& target, std::int64_t& bestCost,
                                         const EngineRules<Config>& rules)
    : Frame("ScheduledEngine", 2, logger, settings, exec, graphSupport, graph, source, target,
            bestCost, rules),
      join_(rules.hard) {}

template <ResourceConfiguration Config>
ScheduledEngine<Config>::~ScheduledEngine() = default;

// Interface

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::solve() {
    prepareTasks();
    if (sparse_) {
        // Sparse slots are created by the labels of this solve: there is no task graph to
        // record or replay.
        scheduleReplayed_ = false;
        sparseLoop();
        completionGate_.finish(completionCuts_, completionWork_);
        return;
    }
    // The rule list is read again and every edge's join terms are computed anew: the vertex
    // and edge data may have changed since the last solve.
    join_.size(labelSize_);
    ++joinSolve_;
    const std::size_t termsSize = forwardCursors_.size() * join_.termWords();
    joinTerms_.reserve(termsSize);
    joinTermsSolve_.resize(forwardCursors_.size(), 0);
    createInitialLabels();
    // The order in which the scheduler starts tasks follows from the task graph alone (the slot
    // layout, the filter's edges, the direction setting), never from labels or duals: once a
    // solve over the same task graph has run to its end, later solves start the same tasks in
    // the same order without counting them down again.
    const bool replay = scheduleRecorded_ && useRecordedSchedule_ && trace_ == nullptr &&
                        scheduleBidirectional_ == bidirectional_;
    scheduleReplayed_ = replay;
    if (replay) {
        replaySchedule();
    } else {
        schedule_.clear();
        scheduleRecorded_ = false;
        recording_ = useRecordedSchedule_;
        if (recording_) {
            // A slot starts at most one extension task (the direction released first) and
            // one splice task: up to that size (on layouts of at most kReservedTasks / 2
            // slots) the record is made without moving what it holds.
            schedule_.reserve(std::min<std::size_t>(2 * tasks_.slotCount(), kReservedTasks));
        }
        mainLoop();
        recording_ = false;
        // A solve stopped by the deadline started only some of the tasks.
        scheduleRecorded_ = useRecordedSchedule_ && outstanding_ == 0;
        scheduleBidirectional_ = bidirectional_;
    }
    completionGate_.finish(completionCuts_, completionWork_);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::prepareTasks() {
    initialize();
    clear();
    // The neighbourhoods may have changed since the last solve: its ng-route steps are stale.
    ++ngSolve_;
    const bool completion = completionGate_.start(settings_.Spp_CompletionBounds != 0);
    completionWork_ = 0;
    completionPending_ = false;
    const std::int64_t ceiling = completion ? completionCeiling() : 0;
    if (completion && ceiling < GraphSupportInterface::maxCost) {
        // The bounds are searched only when a label test needs them (computeCompletionNow):
        // until then every vertex bound is raised to the ceiling, which no completion bound
        // exceeds, so a label that passes against it passes against the bounds as well.
        fillVertexBounds(false);
        for (int d = 0; d < 2; ++d) {
            for (std::int64_t& bound : vertexBound_[d]) {
                bound = std::max(bound, ceiling);
            }
        }
        completionPending_ = true;
    } else {
        if (completion) {
            computeCompletionNow();
        }
        fillVertexBounds(completion);
    }
    // Nothing in this engine writes the cost bound, so one reading serves the whole solve; the
    // pool's threshold only tightens it from here on.
    bound_ = bestCost_;
    tightenBound();
    prepareReachLimits();
    initializeNextIndex();
    if (!sparse_ && tasks_.resetCounts(graphFilter_.is_existing_edges(), source_, target_)) {
        // A recorded order holds only for the counts it was recorded with.
        scheduleRecorded_ = false;
    }
    prepareClosingEdges();
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::prepareClosingEdges() {
    closingStart_.clear();
    closingEdges_.clear();
    closingCuts_ = 0;
    closingWork_ = 0;
    // Without the midpoint the target's forward tasks close every path as its labels arrive.
    // Where the support's bound already prunes well (pricing near the end of column generation)
    // the pool's threshold cuts few labels, and closing costs an extension per label: closing
    // stops within the solve once it has cost more than the threshold cut (closeAtTarget).
    if (!earlyClosing_ || !bidirectional_ || sparse_ || !tasks_.hasSlots(target_)) {
        return;
    }
    closingAllowance_ = kClosingAllowanceBase +
                        kClosingAllowancePerColumn * std::uint64_t{graphSupport_->maxNumCols()};
    const std::uint64_t n = graph_.num_vertices();
    closingStart_.assign(n + 1, 0);
    for (const auto& edge : graph_.in_going(target_)) {
        const std::uint32_t u = edge.target_id;
        if (u != target_ && graphFilter_.is_existing_edge(edge.value.id)) {
            ++closingStart_[u + 1];
        }
    }
    for (std::uint64_t v = 0; v < n; ++v) {
        closingStart_[v + 1] += closingStart_[v];
    }
    closingEdges_.resize(closingStart_[n]);
    std::vector<std::uint32_t> next(closingStart_.begin(), closingStart_.end() - 1);
    for (const auto& edge : graph_.in_going(target_)) {
        const std::uint32_t u = edge.target_id;
        if (u != target_ && graphFilter_.is_existing_edge(edge.value.id)) {
            closingEdges_[next[u]++] = &edge.value;
        }
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::closeAtTarget(std::uint32_t vertex, const VertexData& vertexData,
                                            const Label& label) {
    if (closingWork_ > closingCuts_ + closingAllowance_) {
        // Closing has not paid in this solve: nothing more is closed in it.
        closingStart_.clear();
    }
    if (closingStart_.empty()) {
        return;
    }
    const VertexData& targetData = data(target_);
    const std::int64_t latest = tasks_.layout(target_).upperBound;
    typename Walker::NgStep scratch;
    for (std::uint32_t k = closingStart_[vertex]; k < closingStart_[vertex + 1]; ++k) {
        const EdgeData& edge = *closingEdges_[k];
        ++closingWork_;
        if (label.cost + edge.reducedCost >= pruneBound_ ||
            !passesHardRules(Direction::Forward, target_, label, vertexData, targetData, edge)) {
            continue;
        }
        const typename Walker::NgStep& ngStep =
            ngStepOf(Direction::Forward, vertex, target_, edge.id, scratch);
        if (!Walker::ngAllows(label, ngStep, hardRules_)) {
            continue;
        }
        const Label closed =
            extendLabel(Direction::Forward, target_, label, vertexData, targetData, edge, ngStep);
        if (closed.cost >= pruneBound_ || closed.resources[0] > latest) {
            continue;
        }
        offerForwardPath(label, edge.id, closed.cost);
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::offerForwardPath(const Label& parent, std::uint32_t edge,
                                               std::int64_t cost) {
    pathScratch_.clear();
    pathScratch_.push_back(edge);
    for (const Label* p = &parent; p->predecessor != Label::kNoPredecessor;
         p = reinterpret_cast<const Label*>(p->predecessor)) {
        pathScratch_.push_back(p->edge);
    }
    std::reverse(pathScratch_.begin(), pathScratch_.end());
    offerPath(cost - targetDual_);
}

template <ResourceConfiguration Config>
std::int64_t ScheduledEngine<Config>::completionCeiling() const {
    // A vertex that a slot is laid out at lies on a window-feasible source-to-target walk, and
    // dropping a cycle from such a walk keeps it feasible (cycle edges consume at least one unit,
    // waiting covers the lower ends): a simple path of at most n - 1 edges completes it, so no
    // completion bound exceeds n - 1 times the largest non-negative reduced cost. maxCost when
    // that product leaves the range the bounds are kept in, and when an edge consumes a negative
    // amount (the walk windows are then not cut to the walks).
    const std::uint64_t n = graph_.num_vertices();
    std::int64_t largest = 0;
    for (std::uint64_t v = 0; v < n; ++v) {
        for (const auto& edge : graph_.forward_graph[v].edges) {
            if (edge.value.resources[0] < 0) {
                return GraphSupportInterface::maxCost;
            }
            largest = std::max(largest, edge.value.reducedCost);
        }
    }
    if (n < 2) {
        return 0;
    }
    std::int64_t ceiling = 0;
    if (__builtin_mul_overflow(largest, static_cast<std::int64_t>(n - 1), &ceiling) ||
        ceiling >= GraphSupportInterface::maxCost) {
        return GraphSupportInterface::maxCost;
    }
    return ceiling;
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::computeCompletionNow() {
    graphSupport_->computeCompletionBound(Direction::Forward);
    completionWork_ += graphSupport_->completionBoundLabels();
    graphSupport_->computeCompletionBound(Direction::Backward);
    completionWork_ += graphSupport_->completionBoundLabels();
    if (completionPending_) {
        completionPending_ = false;
        fillVertexBounds(true);
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::initialize() {
    bidirectional_ = bidirectionalSetting();
    if (initialized_) {
        // Sparse slots are labeled forward only.
        bidirectional_ = bidirectional_ && !sparse_;
        return;
    }
    const std::uint64_t n = graph_.num_vertices();
    const std::uint64_t m = sizeFilter();
    prepareStepSizes(true);
    initializeLabelStorage();
    forwardCursors_.assign(m, Cursor{});
    backwardCursors_.assign(m, Cursor{});
    for (int d = 0; d < 2; ++d) {
        ngSteps_[d].clear();
        ngStepSolve_[d].clear();
        if (Config::kSimplePaths && 2 * m * sizeof(typename Walker::NgStep) <= kNgStepTableBytes) {
            ngSteps_[d].resize(m);
            ngStepSolve_[d].assign(m, 0);
        }
    }
    std::vector<std::uint32_t> inStart(n + 1, 0);
    std::vector<std::uint32_t> outStart(n + 1, 0);
    std::vector<std::uint32_t> inPlace(m, 0);
    std::vector<std::uint32_t> outPlace(m, 0);
    // Every edge is the in-arc of one vertex and the out-arc of one: the lists are sized once.
    std::vector<TaskGraph::Neighbour> inNeighbours;
    std::vector<TaskGraph::Neighbour> outNeighbours;
    inNeighbours.reserve(m);
    outNeighbours.reserve(m);
    std::uint32_t inCount = 0;
    std::uint32_t outCount = 0;
    for (std::uint32_t v = 0; v < n; ++v) {
        inStart[v] = inCount;
        for (const auto& edge : graph_.in_going(v)) {
            inPlace[edge.value.id] = inCount++;
            inNeighbours.push_back({edge.value.resources[0], edge.target_id, edge.value.id});
        }
        outStart[v] = outCount;
        for (const auto& edge : graph_.forward_graph[v].edges) {
            outPlace[edge.value.id] = outCount++;
            outNeighbours.push_back({edge.value.resources[0], edge.target_id, edge.value.id});
        }
    }
    inStart[n] = inCount;
    outStart[n] = outCount;
    tasks_.setArcs(std::move(inStart), std::move(inNeighbours), std::move(outStart),
                   std::move(outNeighbours), std::move(inPlace), std::move(outPlace));
    forwardReady_.assign(inCount, 0);
    backwardReady_.assign(outCount, 0);
    forwardReadyLeast_.assign(n, 0);
    backwardReadyGreatest_.assign(n, 0);
    backwardHeld_.assign(n, 0);
    if constexpr (Config::kDynamic) {
        // The reach limits are searched over every edge, whatever a filter later removes.
        std::vector<std::uint32_t> outHead(outCount);
        std::vector<std::uint32_t> inTail(inCount);
        std::vector<std::uint32_t> inOutPlace(inCount);
        for (std::uint32_t e = 0; e < outCount; ++e) {
            outHead[e] = tasks_.outArcs()[e].vertex;
        }
        for (std::uint32_t e = 0; e < inCount; ++e) {
            inTail[e] = tasks_.inArcs()[e].vertex;
            inOutPlace[e] = tasks_.outPlace(tasks_.inArcs()[e].edge);
        }
        reach_.setGraph(tasks_.outStarts(), std::move(outHead), tasks_.inStarts(),
                        std::move(inTail), std::move(inOutPlace));
    }
    reachComputed_.clear();
    resetVertexBounds();
    initialized_ = true;
    bidirectional_ = bidirectional_ && !sparse_;
}

template <ResourceConfiguration Config>
std::uint32_t ScheduledEngine<Config>::dependencyCount(const Task& task) const {
    return tasks_.count(task);
}

// Set-up

template <ResourceConfiguration Config>
bool ScheduledEngine<Config>::firstResourceIsCount() const {
    std::optional<std::int64_t> consumption;
    for (std::size_t v = 0; v < graph_.num_vertices(); ++v) {
        for (const auto& edge : graph_.forward_graph[v].edges) {
            const std::int64_t c = edge.value.resources[0];
            if (c <= 0 || (consumption && c != *consumption)) {
                return false;
            }
            consumption = c;
        }
    }
    return consumption.has_value();
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::initializeLabelStorage() {
    const std::size_t n = graph_.num_vertices();
    checkLabelLayout();

    // The soft test's view of the rules: every hard rule's slot and kind, and the memories.
    SoftDominanceRules<Config> softRules;
    if constexpr (Config::kDynamic) {
        for (const auto& rule : std::get<0>(hardRules_).rules()) {
            std::visit(
                [&](const auto& kind) {
                    softRules.hardRules.push_back(
                        {kind.slot(), kind.dominanceType(), kind.words()});
                },
                rule);
        }
    } else {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (softRules.hardRules.push_back(
                 {std::get<I>(hardRules_).slot(), std::get<I>(hardRules_).dominanceType()}),
             ...);
        }(std::make_index_sequence<kHardCount>{});
    }
    // Slots that feed the cost or a tested sum: soft dominance compares them as hard dominance.
    for (const SoftHardRule& slot :
         orderedUntestedSlots<Config>(dominanceTypesForward_, hardRules_)) {
        softRules.hardRules.push_back(slot);
    }
    if constexpr (Config::kSimplePaths) {
        softRules.memory.ngSet = &std::get<kHardCount>(hardRules_);
        softRules.memory.rank1Bits1 = &std::get<kHardCount + 1>(hardRules_);
        softRules.memory.rank1Bits2 = &std::get<kHardCount + 2>(hardRules_);
        softRules.memory.rank1Bits3 = &std::get<kHardCount + 3>(hardRules_);
    }
    softDominanceRules_ = std::move(softRules);

    std::vector<SlotLayout> layout;
    layout.reserve(n);
    // Slots cover only the values a source-to-target walk can take at a vertex: a window far
    // wider than any walk costs nothing.
    const std::vector<graph::WalkWindow> windows = walkWindows();
    // At most 2^32 slots per vertex and 2^32 vertices: the sum fits 64 unsigned bits.
    std::uint64_t totalSlots = 0;
    for (std::size_t v = 0; v < n; ++v) {
        const std::int64_t lb = windows[v].lower;
        const std::int64_t ub = windows[v].upper;
        const std::int64_t step = graphSupport_->stepSizes_[v];
        if (step < 1) {
            throw std::domain_error("Graph StepSize must be positive");
        }
        const std::int64_t count = ub < lb ? 0 : (ub - lb) / step + 1;
        layout.push_back(
            {lb, ub, step, count, static_cast<std::int64_t>(totalSlots),
             TaskGraph::stepInverse(step)});
        totalSlots += static_cast<std::uint64_t>(count);
    }
    // Beyond the memory budget of the dense layout, or a layout far finer than a graph of its
    // size needs, slots are made only where labels arrive. So too when the first resource is a
    // count (every edge consumes the same amount) and cycles give vertices several slots: a
    // vertex then has a slot per number of edges a walk may have taken to it, nearly as many as
    // vertices, and labels reach few of them (a hop count leading a path model on a cyclic graph
    // of 500 vertices: 246,000 dense slots for 42,000 labels).
    const std::uint64_t denseLimit =
        std::min<std::uint64_t>(kMaxSlotBytes / kBytesPerSlot,
                                kDenseSlotsPerVertex * std::max<std::uint64_t>(n, 1));
    const bool sparse = forceSparse_ || totalSlots > denseLimit ||
                        (totalSlots > n && firstResourceIsCount());
    std::vector<Storage> forward;
    std::vector<Storage> backward;
    forward.reserve(n);
    backward.reserve(n);
    const Storage forwardLike(0, 0, 0, Direction::Forward, dominanceTypesForward_,
                              softDominanceRules_);
    const Storage backwardLike(0, 0, 0, Direction::Backward, dominanceTypesBackward_,
                               softDominanceRules_);
    for (std::size_t v = 0; v < n; ++v) {
        const int lb = windows[v].lower;
        const int ub = std::max(windows[v].lower, windows[v].upper);
        // A sparse store is one bucket, filled in first-resource order by the slots' tasks.
        const int step = sparse ? 0 : graphSupport_->stepSizes_[v];
        forward.emplace_back(forwardLike, lb, ub, step);
        backward.emplace_back(backwardLike, lb, ub, step);
    }
    stores_[0] = std::move(forward);
    stores_[1] = std::move(backward);
    tasks_.setLayout(std::move(layout), !sparse);
    sparse_ = sparse;
    scheduleRecorded_ = false;
    if (sparse) {
        std::vector<std::uint8_t>().swap(releasedTasks_);
        std::vector<Task>().swap(schedule_);
        std::vector<std::size_t> firstOut(n + 1, 0);
        std::vector<std::uint32_t> heads;
        for (std::size_t v = 0; v < n; ++v) {
            firstOut[v + 1] = firstOut[v] + graph_.forward_graph[v].edges.size();
            for (const auto& edge : graph_.forward_graph[v].edges) {
                heads.push_back(edge.target_id);
            }
        }
        componentRank_ = TaskGraph::componentRanks(firstOut, heads);
        return;
    }
    releasedTasks_.assign(static_cast<std::size_t>(totalSlots), 0);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::clear() {
    doneTasks_.clear();
    spliceTasks_.clear();
    forwardTasks_.clear();
    backwardTasks_.clear();
    running_ = 0;
    forwardStarted_ = 0;
    backwardStarted_ = 0;
    outstanding_ = 0;
    clearStores();
    std::fill(releasedTasks_.begin(), releasedTasks_.end(), 0);
    sparseReady_.clear();
    targetDual_ = readTargetDual();
    extendCount_ = 0;
    labelsCreated_ = 0;
    completionCuts_ = 0;
    searchComplete_ = true;
}

// Task graph

template <ResourceConfiguration Config>
std::optional<int> ScheduledEngine<Config>::dependentSlot(const Support& support,
                                                          const Graph& graph, Direction direction,
                                                          int slot, std::uint32_t vertex,
                                                          std::uint32_t neighbour,
                                                          const EdgeData& edge) {
    const auto& uData = graph.forward_graph[vertex].value;
    const auto& wData = graph.forward_graph[neighbour].value;
    const std::int64_t step = support.stepSizes_[neighbour];
    const TaskGraph::SlotWindow w{lowerOf(wData), upperOf(wData), step,
                                  TaskGraph::stepInverse(step)};
    const std::int64_t index =
        TaskGraph::fedIndex(direction, slot,
                            {lowerOf(uData), upperOf(uData), support.stepSizes_[vertex], 0}, w,
                            edge.resources[0]);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<int>(w.lower + index * w.step);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::initializeNextIndex() {
    // Every edge starts with nothing consumed; edges outside the filter are never read.
    std::fill(forwardCursors_.begin(), forwardCursors_.end(), Cursor{});
    std::fill(backwardCursors_.begin(), backwardCursors_.end(), Cursor{});
    // Nothing known yet: every edge the filter keeps is walked once. The others hold the value of
    // an edge with nothing left, which no task walks and no vertex's extreme takes, so that the
    // extension's loops need not test the filter.
    const std::vector<bool>& existing = graphFilter_.is_existing_edges();
    const std::vector<TaskGraph::Neighbour>& inArcs = tasks_.inArcs();
    for (std::size_t place = 0; place < inArcs.size(); ++place) {
        forwardReady_[place] = existing[inArcs[place].edge]
                                   ? std::numeric_limits<std::int64_t>::min()
                                   : std::numeric_limits<std::int64_t>::max();
    }
    const std::vector<TaskGraph::Neighbour>& outArcs = tasks_.outArcs();
    for (std::size_t place = 0; place < outArcs.size(); ++place) {
        backwardReady_[place] = existing[outArcs[place].edge]
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : std::numeric_limits<std::int64_t>::min();
    }
    std::fill(backwardHeld_.begin(), backwardHeld_.end(), std::uint8_t{0});
    std::fill(forwardReadyLeast_.begin(), forwardReadyLeast_.end(),
              std::numeric_limits<std::int64_t>::min());
    std::fill(backwardReadyGreatest_.begin(), backwardReadyGreatest_.end(),
              std::numeric_limits<std::int64_t>::max());
}

// Start labels

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::pushDone(std::uint32_t index) {
    doneTasks_.push_front(index);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::createInitialLabels() {
    const auto start = [&](const Task& task) {
        const std::size_t index = tasks_.taskIndex(task);
        pushDone(static_cast<std::uint32_t>(index));
        releasedTasks_[index / 3] = 1;
        ++running_;
        ++outstanding_;
    };
    // A start vertex with an empty window has no slot and holds no feasible label.
    const SlotLayout& sourceLayout = tasks_.layout(source_);
    // With either end closed on another window no path exists: the start tasks still run (the
    // slots chained after them wait for them) but hold no label.
    const bool endsOpen = this->vertexOpen(source_) && this->vertexOpen(target_);
    for (std::int64_t k = 0; k < sourceLayout.slotCount; ++k) {
        const std::int64_t t = sourceLayout.lowerBound + k * sourceLayout.step;
        start({source_, static_cast<int>(t), TaskType::Forward});
        if (!endsOpen) {
            continue;
        }
        Label label = makeStartLabel(Direction::Forward, source_);
        label.resources[0] = static_cast<int>(t);
        stores_[0][source_].insert(std::move(label));
    }
    const SlotLayout& targetLayout = tasks_.layout(target_);
    const bool bidirectional = bidirectional_;
    for (std::int64_t k = targetLayout.slotCount - 1; k >= 0; --k) {
        const std::int64_t s = targetLayout.lowerBound + k * targetLayout.step;
        const std::int64_t last = s + targetLayout.step - 1;
        if (bidirectional) {
            start({target_, static_cast<int>(s), TaskType::Backward});
        }
        if (!endsOpen) {
            continue;
        }
        Label label = makeStartLabel(Direction::Backward, target_);
        label.resources[0] = static_cast<int>(std::min<std::int64_t>(label.resources[0], last));
        stores_[1][target_].insert(std::move(label));
        backwardHeld_[target_] = 1;
    }
    // A task is released when its last feeder finishes, so a task without feeders would never
    // run, and every slot chained after it would wait for ever. Only the lowest forward slot and
    // the highest backward slot of a vertex can lack feeders, and then no label can ever arrive
    // in that slot from that direction: no feasible path passes the vertex at such a time. Such a
    // slot is finished at once, without work, as a start task is.
    const std::uint32_t n = static_cast<std::uint32_t>(tasks_.vertexCount());
    const auto unfed = [&](const Task& task) {
        return tasks_.count(task) == 0 &&
               releasedTasks_[static_cast<std::size_t>(
                   tasks_.layout(task.vertex).firstIndex +
                   tasks_.slotIndex(task.vertex, task.slot))] == 0;
    };
    for (std::uint32_t v = 0; v < n; ++v) {
        const SlotLayout& layout = tasks_.layout(v);
        if (layout.slotCount == 0 || v == source_) {
            continue;
        }
        const Task lowest{v, static_cast<int>(layout.lowerBound), TaskType::Forward};
        if (unfed(lowest)) {
            start(lowest);
        }
        const Task highest{
            v, static_cast<int>(layout.lowerBound + (layout.slotCount - 1) * layout.step),
            TaskType::Backward};
        if (bidirectional && v != target_ && unfed(highest)) {
            start(highest);
        }
    }
}

// Scheduler

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::mainLoop() {
    DeadlinePoll deadline(this->deadline(), kDeadlinePollTasks);
    // Everything runs on this thread: a finished task can only come from this loop, so an empty
    // queue with work outstanding would wait for ever. Nothing outstanding: nothing to do.
    while (outstanding_ != 0) {
        if (deadline.passed()) {
            // The pool keeps the paths found so far; the tasks left behind are reset by the next
            // solve's clear().
            searchComplete_ = false;
            return;
        }
        if (doneTasks_.empty()) {
            throw std::logic_error("ScheduledEngine: no finished task while tasks are outstanding");
        }
        const std::uint32_t index = doneTasks_.back();
        doneTasks_.pop_back();
        record(TaskEvent::Processed, index);
        --running_;
        handleWaitingJobs();
        tasks_.release(index, source_, target_, [this](std::uint32_t fed) { queueReleased(fed); });
        --outstanding_;
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::queueReleased(std::uint32_t index) {
    const std::uint32_t slotNumber = index / 3;
    const std::uint32_t type = index - slotNumber * 3;
    if (type == 2) {
        ++outstanding_;
        spliceTasks_.push_back(index);
    } else {
        std::uint8_t& released = releasedTasks_[slotNumber];
        if (released != 0) {
            // The slot is extended in the direction released first.
            record(TaskEvent::Dropped, index);
            return;
        }
        released = 1;
        ++outstanding_;
        (type == 0 ? forwardTasks_ : backwardTasks_).push_back(index);
    }
    record(TaskEvent::Queued, index);
    handleWaitingJobs();
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::handleWaitingJobs() {
    if (running_ >= kTasksInFlight) {
        return;
    }
    std::uint32_t index = 0;
    const auto takeForward = [&] {
        if (forwardTasks_.empty()) {
            return false;
        }
        index = forwardTasks_.front();
        forwardTasks_.pop_front();
        ++forwardStarted_;
        return true;
    };
    const auto takeBackward = [&] {
        if (backwardTasks_.empty()) {
            return false;
        }
        index = backwardTasks_.front();
        backwardTasks_.pop_front();
        ++backwardStarted_;
        return true;
    };
    if (!spliceTasks_.empty()) {
        index = spliceTasks_.front();
        spliceTasks_.pop_front();
    } else if (backwardStarted_ < forwardStarted_) {
        if (!takeBackward() && !takeForward()) {
            return;
        }
    } else if (!takeForward() && !takeBackward()) {
        return;
    }
    ++running_;
    record(TaskEvent::Started, index);
    const Task task = tasks_.taskAt(index);
    if (recording_) {
        // The record is sized before the solve: the common case appends in place, and only a
        // full record takes the growing call.
        if (schedule_.size() < schedule_.capacity()) [[likely]] {
            schedule_.emplace_back(task);
        } else {
            growSchedule(task);
        }
    }
    runTask(task);
    pushDone(index);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::growSchedule(const Task& task) {
    schedule_.push_back(task);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::runTask(const Task& task) {
    if (task.type == TaskType::Splice) {
        splice(task.vertex, task.slot);
    } else {
        bool noNewLabels = false;
        const std::uint64_t limit = settings_.Pricer_MaxIterations;
        if (limit != 0) {
            ++extendCount_;
            noNewLabels = extendCount_ >= limit;
            searchComplete_ = searchComplete_ && !noNewLabels;
        }
        extend(task.type == TaskType::Forward ? Direction::Forward : Direction::Backward,
               task.vertex, task.slot, noNewLabels);
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::replaySchedule() {
    DeadlinePoll deadline(this->deadline(), kDeadlinePollTasks);
    for (const Task& task : schedule_) {
        if (deadline.passed()) {
            searchComplete_ = false;
            return;
        }
        runTask(task);
    }
}

// Sparse scheduler

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::pushSparse(std::uint32_t vertex, std::int64_t slot) {
    // The refusal for label sets too large for memory: the ready slots follow the labels.
    if (sparseReady_.size() >= kMaxSlotBytes / kBytesPerSparseSlot) {
        const std::uint64_t count = sparseReady_.size() + 1;
        char message[112];
        std::snprintf(message, sizeof message,
                      "ScheduledEngine: %llu first-resource slots would take %.1f GB",
                      static_cast<unsigned long long>(count),
                      static_cast<double>(count) * static_cast<double>(kBytesPerSparseSlot) /
                          1e9);
        throw std::domain_error(message);
    }
    sparseReady_.push_back({componentRank_[vertex], static_cast<std::int32_t>(slot), vertex});
    std::push_heap(sparseReady_.begin(), sparseReady_.end(), std::greater<SparseSlot>{});
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::releaseSparse(std::uint32_t vertex,
                                            std::span<const std::int64_t> values) {
    // No forward label leaves the target, none enters the source.
    if (vertex == target_) {
        return;
    }
    for (const auto& edge : graph_.forward_graph[vertex].edges) {
        const std::uint32_t w = edge.target_id;
        if (!graphFilter_.is_existing_edge(edge.value.id) || w == source_ || !tasks_.hasSlots(w)) {
            continue;
        }
        const SlotLayout& layout = tasks_.layout(w);
        const std::int64_t consumption = edge.value.resources[0];
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (const std::int64_t value : values) {
            // The task of the slot an arrival falls in reads the label; past the window's end
            // no slot reads it (nor any later label: the values ascend).
            const std::int64_t arrival = value + consumption;
            if (arrival > layout.upperBound) {
                break;
            }
            const std::int64_t slot = TaskGraph::slotOf(layout.lowerBound, layout.step, arrival);
            if (slot != last) {
                pushSparse(w, slot);
                last = slot;
            }
        }
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::sparseLoop() {
    const SlotLayout& sourceLayout = tasks_.layout(source_);
    if (sourceLayout.slotCount == 0 || !this->vertexOpen(source_) ||
        !this->vertexOpen(target_)) {
        return;
    }
    // One start label at the earliest departure: the start labels of later slots would carry
    // the same cost and resources at a later first resource, and it dominates them.
    Label start = makeStartLabel(Direction::Forward, source_);
    start.resources[0] = static_cast<int>(sourceLayout.lowerBound);
    if (!stores_[0][source_].insert(std::move(start))) {
        return;
    }
    const std::int64_t first = sourceLayout.lowerBound;
    releaseSparse(source_, std::span<const std::int64_t>(&first, 1));
    DeadlinePoll deadline(this->deadline(), kDeadlinePollTasks);
    const std::greater<SparseSlot> later;
    while (!sparseReady_.empty()) {
        if (deadline.passed()) {
            searchComplete_ = false;
            return;
        }
        std::pop_heap(sparseReady_.begin(), sparseReady_.end(), later);
        const SparseSlot next = sparseReady_.back();
        sparseReady_.pop_back();
        // A slot queued by several labels runs once: its copies come out of the heap next.
        while (!sparseReady_.empty() && sparseReady_.front() == next) {
            std::pop_heap(sparseReady_.begin(), sparseReady_.end(), later);
            sparseReady_.pop_back();
        }
        record(TaskEvent::Started, Task{next.vertex, next.slot, TaskType::Forward});
        bool noNewLabels = false;
        const std::uint64_t limit = settings_.Pricer_MaxIterations;
        if (limit != 0) {
            ++extendCount_;
            noNewLabels = extendCount_ >= limit;
            searchComplete_ = searchComplete_ && !noNewLabels;
        }
        extend(Direction::Forward, next.vertex, next.slot, noNewLabels);
        if (!storedValues_.empty()) {
            releaseSparse(next.vertex, storedValues_);
        }
    }
}

// Extension

template <ResourceConfiguration Config>
bool ScheduledEngine<Config>::passesHardRules(Direction direction, std::uint32_t vertex,
                                              const Label& parent, const VertexData& parentData,
                                              const VertexData& vertexData,
                                              const EdgeData& edge) const {
    return Walker::passesHardRules(direction, vertex, parent, parentData, vertexData, edge,
                                   hardRules_);
}

template <ResourceConfiguration Config>
typename ScheduledEngine<Config>::Label ScheduledEngine<Config>::extendLabel(
    Direction direction, std::uint32_t vertex, const Label& parent, const VertexData& parentData,
    const VertexData& vertexData, const EdgeData& edge,
    const typename Walker::NgStep& ngStep) const {
    Label label{};
    Walker::extend(direction, vertex, parent, parentData, vertexData, edge, edge.reducedCost,
                   updateRules_, labelSize_, label, ngStep);
    label.predecessor = reinterpret_cast<std::uint64_t>(&parent);
    return label;
}

template <ResourceConfiguration Config>
const typename ScheduledEngine<Config>::Walker::NgStep& ScheduledEngine<Config>::ngStepOf(
    Direction direction, std::uint32_t from, std::uint32_t next, std::uint32_t id,
    typename Walker::NgStep& scratch) {
    const int d = direction == Direction::Forward ? 0 : 1;
    std::vector<typename Walker::NgStep>& steps = ngSteps_[d];
    if (steps.empty()) {
        scratch = Walker::ngStep(from, next, hardRules_);
        return scratch;
    }
    if (ngStepSolve_[d][id] != ngSolve_) {
        ngStepSolve_[d][id] = ngSolve_;
        steps[id] = Walker::ngStep(from, next, hardRules_);
    }
    return steps[id];
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::tightenBound() {
    pruneBound_ = bound_;
    if (!useAdmissionThreshold_) {
        return;
    }
    const std::int64_t threshold = graphSupport_->admissionThreshold();
    if (threshold >= GraphSupportInterface::maxCost) {
        return;
    }
    // Label costs hold the target dual that a path's reduced cost subtracts. Saturated: a sum
    // past the 64-bit range bounds nothing above and everything below.
    std::int64_t limit = 0;
    if (__builtin_add_overflow(threshold, targetDual_, &limit)) {
        limit = targetDual_ > 0 ? std::numeric_limits<std::int64_t>::max()
                                : std::numeric_limits<std::int64_t>::min();
    }
    pruneBound_ = std::min(pruneBound_, limit);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::offerPath(std::int64_t reducedCost) {
    // A path must improve by more than one scaled unit per edge (rounding of the duals).
    if (reducedCost >= -static_cast<std::int64_t>(pathScratch_.size())) {
        return;
    }
    if (useAdmissionThreshold_ && reducedCost >= graphSupport_->admissionThreshold()) {
        return;
    }
    if (graphSupport_->emplacePath(reducedCost, std::span<const std::uint32_t>(pathScratch_),
                                   targetIdIndex_)) {
        tightenBound();
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::extend(Direction direction, std::uint32_t vertex, int slot,
                                     bool noNewLabels) {
    const bool forward = direction == Direction::Forward;
    const SlotLayout& layout = tasks_.layout(vertex);
    buffer_.clear();
    storedValues_.clear();
    ExtendTask task{direction,
                    forward,
                    vertex,
                    slot,
                    std::int64_t{slot} + layout.step,
                    vertexBound_[forward ? 0 : 1][vertex],
                    plainBound_[forward ? 0 : 1][vertex],
                    forward && vertex == target_,
                    noNewLabels};
    // No edge of the vertex has a label to take in this slot: the task would walk every edge
    // only to find that (on graphs with many slots per vertex, most tasks).
    if (forward ? forwardReadyLeast_[vertex] >= task.slotEnd
                : backwardReadyGreatest_[vertex] < slot) {
        return;
    }
    const VertexData& vertexData = data(vertex);
    // Most walks over a graph with many slots find nothing: the neighbour holds no label yet,
    // the edge has consumed them all, or the next one belongs to a later slot.
    // The walks leave every edge's value exact, so the vertex's extreme is taken afresh (the
    // edges the filter removes hold the value of an edge with nothing left, and are never
    // walked).
    if (forward) {
        std::int64_t* ready = forwardReady_.data() + tasks_.inStart(vertex);
        std::int64_t least = kNoneForward;
        for (const auto& edge : graph_.in_going(vertex)) {
            if (*ready < task.slotEnd) {
                walkEdge(task, vertexData, edge.target_id, edge.value, *ready);
            }
            least = std::min(least, *ready);
            ++ready;
        }
        forwardReadyLeast_[vertex] = least;
    } else {
        std::int64_t* ready = backwardReady_.data() + tasks_.outStart(vertex);
        std::int64_t greatest = kNoneBackward;
        for (const auto& edge : graph_.forward_graph[vertex].edges) {
            if (*ready >= slot) {
                walkEdge(task, vertexData, edge.target_id, edge.value, *ready);
            }
            greatest = std::max(greatest, *ready);
            ++ready;
        }
        backwardReadyGreatest_[vertex] = greatest;
    }
    if (buffer_.empty()) {
        return;
    }
    sortBatch(forward);
    const std::optional<std::int64_t> extreme = storeBatch(direction, vertex, vertexData);
    if (extreme) {
        announceStored(direction, vertex, *extreme);
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::walkEdge(ExtendTask& task, const VertexData& vertexData,
                                       std::uint32_t neighbour, const EdgeData& edge,
                                       std::int64_t& ready) {
    if (!graphFilter_.is_existing_edge(edge.id)) {
        return;
    }
    const Direction direction = task.direction;
    const bool forward = task.forward;
    const std::uint32_t vertex = task.vertex;
    const std::int64_t slot = task.slot;
    const std::int64_t slotEnd = task.slotEnd;
    Cursor& cursor = (forward ? forwardCursors_ : backwardCursors_)[edge.id];
    const std::int64_t consumption = edge.resources[0];
    const Storage& store = stores_[forward ? 0 : 1][neighbour];
    if (store.empty()) {
        ready = forward ? kNoneForward : kNoneBackward;
        return;
    }
    const Container2d<Label>& labels = store.labels();
    const std::uint32_t bucketCount = labels.bucketCount();
    std::uint32_t bucket = 0;
    std::uint32_t position = 0;
    if (cursor.engaged) {
        bucket = cursor.bucket;
        position = cursor.position + 1;
        if (position >= labels.bucketSize(bucket)) {
            bucket = labels.nextNonEmpty(bucket);
            if (bucket >= bucketCount) {
                ready = forward ? kNoneForward : kNoneBackward;
                return;
            }
            position = 0;
        }
    } else {
        const auto first = labels.begin();
        bucket = first.bucket();
        position = first.position();
    }
    std::int64_t edgeBound = edge.reducedCost + task.vertexBound;
    const VertexData& parentData = data(neighbour);
    // The ng-route step from the neighbour into the vertex serves every parent of the walk:
    // looked up when the first parent gets that far.
    typename Walker::NgStep scratch;
    const typename Walker::NgStep* ngStep = nullptr;
    while (bucket < bucketCount) {
        const std::uint32_t size = labels.bucketSize(bucket);
        for (; position < size; ++position) {
            const Label& parent = labels.at(bucket, position);
            const std::int64_t first = parent.resources[0];
            // The walk meets first resources in slot-test order: the first failure ends it.
            if (forward ? first + consumption >= slotEnd : first < consumption + slot) {
                ready = forward ? first + consumption : first - consumption;
                return;
            }
            cursor.bucket = bucket;
            cursor.position = position;
            cursor.engaged = true;
            if (parent.cost + edgeBound >= pruneBound_ && completionPending_) {
                // The ceiling does not let the label pass: the bounds decide.
                computeCompletionNow();
                task.vertexBound = vertexBound_[forward ? 0 : 1][vertex];
                edgeBound = edge.reducedCost + task.vertexBound;
            }
            if (parent.cost + edgeBound >= pruneBound_) {
                if (parent.cost + edgeBound < bound_) {
                    ++closingCuts_;  // cut by the pool's threshold alone
                }
                if (parent.cost + edge.reducedCost + task.plainBound < pruneBound_) {
                    ++completionCuts_;
                }
                continue;
            }
            if (!passesHardRules(direction, vertex, parent, parentData, vertexData, edge)) {
                continue;
            }
            if (ngStep == nullptr) {
                ngStep = &ngStepOf(direction, neighbour, vertex, edge.id, scratch);
            }
            if (!Walker::ngAllows(parent, *ngStep, hardRules_)) {
                continue;
            }
            if (task.atTarget) {
                const Label label =
                    extendLabel(direction, vertex, parent, parentData, vertexData, edge, *ngStep);
                if (label.cost >= pruneBound_) {
                    continue;
                }
                offerForwardPath(parent, label.edge, label.cost);
            } else if (!task.noNewLabels) {
                if (!reachRules_.empty() &&
                    !withinReach(forward, vertex, parent, vertexData, edge)) {
                    continue;
                }
                ++labelsCreated_;
                buffer_.push_back(
                    extendLabel(direction, vertex, parent, parentData, vertexData, edge, *ngStep));
            }
        }
        bucket = labels.nextNonEmpty(bucket);
        position = 0;
    }
    ready = forward ? kNoneForward : kNoneBackward;
}

template <ResourceConfiguration Config>
inline bool ScheduledEngine<Config>::withinReach(bool forward, std::uint32_t vertex,
                                                 const Label& parent,
                                                 const VertexData& vertexData,
                                                 const EdgeData& edge) const {
    // The new label's value of each rule's slot, as the window update makes it, against the
    // vertex's limit.
    const std::size_t rules = reachRules_.size();
    const std::int64_t* limit =
        (forward ? reach_.forward() : reach_.backward()).data() + vertex * rules;
    bool useful = true;
    for (std::size_t i = 0; i < rules && useful; ++i) {
        const ReachRule& rule = reachRules_[i];
        const std::int64_t x = parent.resources[rule.slot];
        const std::int64_t c = edge.resources[rule.consumption];
        useful = forward ? std::max<std::int64_t>(x + c, vertexData[rule.lower]) <= limit[i]
                         : std::min<std::int64_t>(x - c, vertexData[rule.upper]) >= limit[i];
    }
    return useful;
}

template <ResourceConfiguration Config>
std::optional<std::int64_t> ScheduledEngine<Config>::storeBatch(Direction direction,
                                                                std::uint32_t vertex,
                                                                const VertexData& vertexData) {
    const bool forward = direction == Direction::Forward;
    Storage& store = stores_[forward ? 0 : 1][vertex];
    // A forward label past the vertex's latest departure towards the target completes no path.
    const std::int64_t latest = tasks_.layout(vertex).upperBound;
    // The extreme first resource stored: forward the least, backward the greatest.
    std::optional<std::int64_t> extreme;
    // One task may store tens of thousands of labels into a store as large, for seconds: the
    // deadline is polled here too, and the labels left over are dropped (the search then ends
    // cut short).
    DeadlinePoll deadline(this->deadline(), kDeadlinePollLabels);
    const bool closing =
        forward && !closingStart_.empty() && closingStart_[vertex] != closingStart_[vertex + 1];
    for (const KeyedPosition& record : order_) {
        if (deadline.passed()) {
            searchComplete_ = false;
            break;
        }
        Label& label = buffer_[record.position];
        const std::int64_t first = label.resources[0];
        if (forward && first > latest) {
            continue;
        }
        if (closing) {
            closeAtTarget(vertex, vertexData, label);
        }
        if (store.insert(std::move(label))) {
            backwardHeld_[vertex] |= forward ? 0 : 1;
            extreme = !extreme ? first : (forward ? std::min(*extreme, first)
                                                  : std::max(*extreme, first));
            if (sparse_) {
                storedValues_.push_back(first);
            }
        }
    }
    return extreme;
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::announceStored(Direction direction, std::uint32_t vertex,
                                             std::int64_t extreme) {
    // The edges that read this store may now have a label to take sooner (those the filter
    // removes keep the value of an edge with nothing left).
    if (direction == Direction::Forward) {
        for (const auto& edge : graph_.forward_graph[vertex].edges) {
            if (graphFilter_.is_existing_edge(edge.value.id)) {
                std::int64_t& ready = forwardReady_[tasks_.inPlace(edge.value.id)];
                ready = std::min(ready, extreme + edge.value.resources[0]);
                std::int64_t& least = forwardReadyLeast_[edge.target_id];
                least = std::min(least, ready);
            }
        }
    } else {
        for (const auto& edge : graph_.in_going(vertex)) {
            if (graphFilter_.is_existing_edge(edge.value.id)) {
                std::int64_t& ready = backwardReady_[tasks_.outPlace(edge.value.id)];
                ready = std::max(ready, extreme - edge.value.resources[0]);
                std::int64_t& greatest = backwardReadyGreatest_[edge.target_id];
                greatest = std::max(greatest, ready);
            }
        }
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::sortBatch(bool forward) {
    // The store takes the batch in label order (forward or backward), so that a label rarely
    // dominates one stored before it; among labels that compare equal the first one stays. The
    // two leading terms of the order, the first resource and the cost, are packed into one key
    // when their spans in the batch fit 64 bits together (the usual case): large batches (tens
    // of thousands of labels on long routes) then sort by radix, and only labels with equal keys
    // compare their other slots. Ties of the whole order go by position, so the order is total.
    const auto labelLess = [this, forward](std::uint32_t a, std::uint32_t b) {
        return forward ? buffer_[a] < buffer_[b]
                       : typename Label::BackwardCompare{}(buffer_[a], buffer_[b]);
    };
    const auto byKey = [&labelLess](const KeyedPosition& a, const KeyedPosition& b) {
        if (a.key != b.key) return a.key < b.key;
        if (labelLess(a.position, b.position)) return true;
        if (labelLess(b.position, a.position)) return false;
        return a.position < b.position;
    };
    std::int64_t minCost = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxCost = std::numeric_limits<std::int64_t>::min();
    std::int32_t minFirst = std::numeric_limits<std::int32_t>::max();
    std::int32_t maxFirst = std::numeric_limits<std::int32_t>::min();
    for (const Label& label : buffer_) {
        minCost = std::min(minCost, label.cost);
        maxCost = std::max(maxCost, label.cost);
        minFirst = std::min<std::int32_t>(minFirst, label.resources[0]);
        maxFirst = std::max<std::int32_t>(maxFirst, label.resources[0]);
    }
    const auto costSpan = static_cast<std::uint64_t>(maxCost) - static_cast<std::uint64_t>(minCost);
    const auto firstSpan = static_cast<std::uint64_t>(std::int64_t{maxFirst} - minFirst);
    const auto costBits = static_cast<unsigned>(std::bit_width(costSpan));
    const auto firstBits = static_cast<unsigned>(std::bit_width(firstSpan));
    order_.clear();
    if (costBits + firstBits > 64) {
        // Keys would not fit: the labels themselves are compared.
        for (std::uint32_t position = 0; position < buffer_.size(); ++position) {
            order_.push_back({0, position});
        }
        std::sort(order_.begin(), order_.end(), byKey);
        return;
    }
    for (std::uint32_t position = 0; position < buffer_.size(); ++position) {
        const Label& label = buffer_[position];
        const std::int64_t first = label.resources[0];
        const auto rank = static_cast<std::uint64_t>(forward ? first - minFirst : maxFirst - first);
        const std::uint64_t cost =
            static_cast<std::uint64_t>(label.cost) - static_cast<std::uint64_t>(minCost);
        order_.push_back({costBits < 64 ? (rank << costBits) | cost : cost, position});
    }
    constexpr std::size_t kRadixMinimum = 256;
    if (order_.size() < kRadixMinimum) {
        std::sort(order_.begin(), order_.end(), byKey);
        return;
    }
    radixSortByKey(order_, orderScratch_, costBits + firstBits);
    // The radix sort is stable: labels of equal keys stand in position order, and only their
    // other slots remain to compare.
    for (auto run = order_.begin(); run != order_.end();) {
        auto end = run + 1;
        while (end != order_.end() && end->key == run->key) ++end;
        if (end - run > 1) std::sort(run, end, byKey);
        run = end;
    }
}

// Splice

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::splice(std::uint32_t vertex, int slot) {
    // Most slots are extended forward and hold no backward label (the flag spares the read of
    // a store far from the last one in memory).
    if (backwardHeld_[vertex] == 0) {
        return;
    }
    const Storage& backwardStore = stores_[1][vertex];
    const Container2d<Label>& backwardLabels = backwardStore.labels();
    const std::uint32_t backwardBucket = backwardStore.bucketOf(slot);
    const VertexData& headData = data(vertex);
    const std::uint32_t backwardSize = backwardLabels.bucketSize(backwardBucket);
    const auto inGoing = graph_.in_going(vertex);
    typename Walker::JoinTest& join = join_;
    const std::size_t termWords = join.termWords();
    typename Walker::NgStep ngScratch;
    // The ng word's slot (simple paths): the walks read it from the stores' columns.
    std::size_t ngSlot = 0;
    if constexpr (Config::kSimplePaths) {
        ngSlot = std::get<kHardCount>(hardRules_).slot();
    }
    for (std::uint32_t b = 0; b < backwardSize; ++b) {
        const Label& backward = backwardLabels.at(backwardBucket, b);
        const std::int64_t r1 = backward.resources[0];
        for (const auto& edge : inGoing) {
            const std::uint32_t u = edge.target_id;
            if (!graphFilter_.is_existing_edge(edge.value.id) || !tasks_.hasSlots(u)) {
                continue;
            }
            const SlotLayout& layout = tasks_.layout(u);
            const std::int64_t c = edge.value.resources[0];
            if (c + layout.lowerBound > r1) {
                continue;
            }
            const Storage& forwardStore = stores_[0][u];
            const std::int64_t joinBase = backward.cost + edge.value.reducedCost;
            // The forward labels cheap enough to join: below the pruning bound less the base (the
            // join's charges are not negative). Saturated: a bound past the 64-bit range
            // bounds nothing.
            std::int64_t costLimit = 0;
            if (__builtin_sub_overflow(pruneBound_, joinBase, &costLimit)) {
                costLimit = joinBase < 0 ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min();
            }
            if (forwardStore.cheapestCost() >= costLimit) {
                continue;
            }
            const std::uint32_t id = edge.value.id;
            std::int64_t* terms = joinTerms_.data() + std::size_t{id} * termWords;
            if (joinTermsSolve_[id] != joinSolve_) {
                joinTermsSolve_[id] = joinSolve_;
                join.edgeTerms(data(u), headData, edge.value, terms);
            }
            if (!join.prepare(backward, terms, data(u), headData, edge.value)) {
                continue;  // no forward label joins this one
            }
            // With the edge's ng-route step the ng test of a join is one mask on the forward
            // label's word: the word may hold neither the head nor a vertex that the step moves
            // onto a bit of the backward word.
            const typename Walker::NgStep* ngStep = nullptr;
            std::uint32_t ngRefused = 0;
            if constexpr (Config::kSimplePaths) {
                if (!ngSteps_[0].empty()) {
                    ngStep = &ngStepOf(Direction::Forward, u, vertex, id, ngScratch);
                    const std::optional<std::uint32_t> refused = ngStep->refusedBits(
                        static_cast<std::uint32_t>(backward.resources[ngSlot]));
                    if (!refused) {
                        continue;  // u itself is remembered: nothing joins
                    }
                    ngRefused = *refused;
                }
            }
            // The first resource and the rules' bounds on the other slots, tested on the store's
            // columns: most pairs fail there, and only those that pass fetch their label for the
            // whole join test.
            std::array<typename Storage::ColumnLimit, Storage::kMaxJoinLimits> limits;
            std::size_t limitCount = 0;
            const std::int64_t latestStart = r1 - c;
            limits[limitCount++] = {
                0, static_cast<int>(std::min<std::int64_t>(latestStart,
                                                           std::numeric_limits<int>::max()))};
            if (!join.columnLimits(limits, limitCount)) {
                continue;
            }
            const Container2d<Label>& forwardLabels = forwardStore.labels();
            forwardStore.forEachJoinable(
                costLimit, std::span(limits.data(), limitCount), ngSlot, ngRefused,
                [&](const typename Storage::IndexEntry& entry) {
                    const Label& forward = forwardLabels.at(entry.first, entry.second);
                    if (ngStep != nullptr ? join.passes(forward, *ngStep) : join.passes(forward)) {
                        splice(forward, backward, edge.value);
                    }
                    return true;
                });
        }
    }
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::splice(const Label& forward, const Label& backward,
                                     const EdgeData& edge) {
    const std::int64_t cost = forward.cost + backward.cost + edge.reducedCost;
    if (cost >= pruneBound_) {
        return;
    }
    std::int64_t total = cost;
    if constexpr (Config::kSimplePaths) {
        total += Walker::joinCharges(forward, backward, softRules_);
        if (total >= pruneBound_) {
            return;
        }
    }
    pathScratch_.clear();
    for (const Label* p = &forward; p->predecessor != Label::kNoPredecessor;
         p = reinterpret_cast<const Label*>(p->predecessor)) {
        pathScratch_.push_back(p->edge);
    }
    std::reverse(pathScratch_.begin(), pathScratch_.end());
    pathScratch_.push_back(edge.id);
    for (const Label* p = &backward; p->predecessor != Label::kNoPredecessor;
         p = reinterpret_cast<const Label*>(p->predecessor)) {
        pathScratch_.push_back(p->edge);
    }
    offerPath(total - targetDual_);
}

template <ResourceConfiguration Config>
void ScheduledEngine<Config>::prepareReachLimits() {
    reachRules_.clear();
    if constexpr (Config::kDynamic) {
        if (!useReachLimits_ || graph_.num_vertices() == 0) {
            return;
        }
        using HardVector = std::remove_cvref_t<decltype(std::get<0>(hardRules_))>;
        using UpdateVector = std::remove_cvref_t<decltype(std::get<0>(updateRules_))>;
        using HardWindow = HardWindowRuleVE<Label, VertexData, EdgeData>;
        using UpdateWindow = UpdateWindowRuleVE<Label, VertexData, EdgeData>;
        static_assert(std::is_constructible_v<typename HardVector::Rule, HardWindow>);
        static_assert(std::is_constructible_v<typename UpdateVector::Rule, UpdateWindow>);
        const std::size_t compared = stores_[0][source_].comparedSlots();
        for (const auto& rule : std::get<0>(hardRules_).rules()) {
            const HardWindow* window = std::get_if<HardWindow>(&rule);
            // The first resource has its walk windows already.
            if (window == nullptr || window->slot() == 0) {
                continue;
            }
            const std::uint64_t slot = window->slot();
            if (slot >= compared || slot >= dominanceTypesBackward_.size() ||
                dominanceTypesForward_[slot] != DominanceType::LessEqual ||
                dominanceTypesBackward_[slot] != DominanceType::GreaterEqual) {
                continue;
            }
            // The slot's only writer must be the window update of the same columns: the limits
            // follow its values.
            std::size_t matching = 0;
            bool other = false;
            for (const auto& update : std::get<0>(updateRules_).rules()) {
                std::visit(
                    [&](const auto& kind) {
                        using Kind = std::remove_cvref_t<decltype(kind)>;
                        std::uint64_t first = kind.slot();
                        std::uint64_t count = 1;
                        if constexpr (requires { kind.words(); }) {
                            count = kind.words();
                        } else if constexpr (requires { kind.count(); }) {
                            count = kind.count();
                        }
                        if (slot < first || slot >= first + count) {
                            return;
                        }
                        if constexpr (std::is_same_v<Kind, UpdateWindow>) {
                            if (kind.lowerBoundColumn() == window->lowerBoundColumn() &&
                                kind.upperBoundColumn() == window->upperBoundColumn() &&
                                kind.consumptionColumn() == window->consumptionColumn()) {
                                ++matching;
                                return;
                            }
                        }
                        other = true;
                    },
                    update);
            }
            if (matching != 1 || other) {
                continue;
            }
            reachRules_.push_back({static_cast<std::uint32_t>(slot),
                                   static_cast<std::uint32_t>(window->lowerBoundColumn()),
                                   static_cast<std::uint32_t>(window->upperBoundColumn()),
                                   static_cast<std::uint32_t>(window->consumptionColumn())});
        }
        if (reachRules_.empty()) {
            return;
        }
        // The limits follow from the rules' data alone: they are searched again only when a
        // start value, a window or a consumption changed since they were. Read vertex by vertex
        // and edge by edge, all rules at once (the layout ReachLimits::compute reads).
        const std::uint32_t n = static_cast<std::uint32_t>(graph_.num_vertices());
        const std::size_t rules = reachRules_.size();
        const std::size_t inputs = rules * (2 + 2 * std::size_t{n} + tasks_.outArcs().size());
        bool same = reachComputed_.size() == rules && reachInputs_.size() == inputs;
        for (std::size_t i = 0; same && i < rules; ++i) {
            const ReachRule& a = reachRules_[i];
            const ReachRule& b = reachComputed_[i];
            same = a.slot == b.slot && a.lower == b.lower && a.upper == b.upper &&
                   a.consumption == b.consumption;
        }
        if (!same) {
            reachInputs_.assign(inputs, 0);
        }
        std::int32_t* in = reachInputs_.data();
        const auto keep = [&](std::int32_t value) {
            same = same && *in == value;
            *in++ = value;
        };
        const VertexData& source = data(source_);
        const VertexData& target = data(target_);
        for (const ReachRule& rule : reachRules_) {
            keep(source[rule.lower]);
            keep(target[rule.upper]);
        }
        for (std::uint32_t v = 0; v < n; ++v) {
            const VertexData& vertex = data(v);
            for (const ReachRule& rule : reachRules_) {
                keep(vertex[rule.lower]);
            }
        }
        for (std::uint32_t v = 0; v < n; ++v) {
            const VertexData& vertex = data(v);
            for (const ReachRule& rule : reachRules_) {
                keep(vertex[rule.upper]);
            }
        }
        // The consumptions by the edges' places among the out-edges (TaskGraph::outPlace). The
        // rules' consumption columns are usually one run: each edge's values are then read and
        // compared as a run (vector code), the changes gathered by exclusive or.
        bool run = true;
        for (std::size_t i = 0; i < rules; ++i) {
            run = run && reachRules_[i].consumption == reachRules_[0].consumption + i;
        }
        std::int32_t changed = 0;
        std::int32_t* const consumptions = reachInputs_.data() + 2 * rules * (1 + std::size_t{n});
        for (std::uint32_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                std::int32_t* const to =
                    consumptions + std::size_t{tasks_.outPlace(edge.value.id)} * rules;
                const auto* const values = edge.value.resources.data();
                if (run) {
                    const auto* const first = values + reachRules_[0].consumption;
                    for (std::size_t i = 0; i < rules; ++i) {
                        changed |= to[i] ^ first[i];
                        to[i] = first[i];
                    }
                } else {
                    for (std::size_t i = 0; i < rules; ++i) {
                        const std::int32_t value = values[reachRules_[i].consumption];
                        changed |= to[i] ^ value;
                        to[i] = value;
                    }
                }
            }
        }
        same = same && changed == 0;
        if (!same) {
            reachComputed_ = reachRules_;
            reach_.compute(rules, source_, target_, reachInputs_);
        }
    }
}

template class ScheduledEngine<VE>;
template class ScheduledEngine<VE_S>;
template class ScheduledEngine<VE_GV>;
template class ScheduledEngine<VE_GV_S>;
template class ScheduledEngine<General>;
template class ScheduledEngine<General_S>;

}  // namespace tarvek
