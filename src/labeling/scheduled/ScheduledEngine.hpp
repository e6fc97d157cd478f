#pragma once

// The dependency-scheduled exact labeling engine. For the current duals it finds the
// source-to-target paths of negative reduced cost of one pricing subproblem (one graph, one
// source, one target) under the subproblem's resource rules, and hands each to the graph
// support's path pool.
//
// Method: bidirectional labeling (Righini, Salani 2006, "Symmetry helps: bounded bi-directional
// dynamic programming for the elementary shortest path problem with resource constraints") cut
// into tasks. The first-resource values a source-to-target walk can take at every vertex
// (graph/WalkWindows.hpp) are cut into slots of the vertex's step size; every (vertex, slot) has a forward extension, a backward extension and a splice task. A
// task counts the tasks that feed it and is released when that count reaches zero; each slot is
// extended in the one direction whose task is released first, and the splice tasks join the
// backward labels of a slot with the forward labels of the vertex's in-neighbours. ng-route
// memory and limited-memory rank-1 cut memory ride in the labels of the _S configurations.
//
// Invariants the engine relies on:
//  - a stored label keeps its address until the next solve (the store's buckets never move a
//    label), so a label refers to its parent by address and paths are rebuilt by following it;
//  - each bucket of a store is filled by the sorted batch of the one task of its slot, so a walk
//    over a store meets first-resource values in the order in which the slot tests can only turn
//    from pass to fail;
//  - the pruning bound is the support's cost bound as it was when the solve started, tightened by
//    the pool's admission threshold (plus the target dual) as paths arrive: a label whose cost
//    plus its completion bound reaches it can only close paths that the pool would never keep
//    among its Pricer_MaxNumCols cheapest, so it is not made;
//  - the splice walks a neighbour's forward labels in cost order (the store's cost index) and
//    stops at the first one whose join cannot beat the bound;
//  - which tasks run, and in which order, follows from the task graph alone (slot layout, the
//    filter's edges, the direction setting), never from labels or duals: a solve over the task
//    graph of the last solve that ran the scheduler to its end replays that order.
//
// Sparse slots: when the dense layout of every (vertex, slot) would exceed kMaxSlotBytes or
// kDenseSlotsPerVertex slots per vertex (a window open far wider than the walks at a vertex that
// cycles pass), or when the first resource counts edges (the same consumption on every edge) on
// a graph where vertices have several slots, the engine labels
// forward only and creates a vertex's slots on demand: a slot exists once a label is due in it,
// and the ready slots run in increasing order of (rank of the vertex's strongly connected
// component in topological order, slot value, vertex). That order is a valid schedule: an edge
// inside a component consumes at least the step of both its ends, so every label a slot reads
// lies in an earlier slot, and labels cross components only forward in topological order. Each
// store then holds one bucket, filled in first-resource order, and memory follows the labels.
//
// Everything runs on the thread that calls solve(); the engine starts no thread and takes no
// lock. Counters, queues and stores are plain members: an engine object is used by one thread at
// a time.

#include "graph/Direction.hpp"
#include "graph/EdgeData.hpp"
#include "graph/Graph.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/RcsppInterface.hpp"
#include "labeling/engine/CompletionGate.hpp"
#include "labeling/engine/EngineBase.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/engine/ExactEngine.hpp"
#include "labeling/engine/RuleWalker.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"
#include "labeling/rules/SoftDominanceRules.hpp"
#include "labeling/rules/UpdateRuleVector.hpp"
#include "labeling/scheduled/KeySort.hpp"
#include "labeling/scheduled/OverwriteBuffer.hpp"
#include "labeling/scheduled/ReachLimits.hpp"
#include "labeling/scheduled/TaskGraph.hpp"
#include "labeling/stores/LabelStorage.hpp"
#include "labeling/stores/LabelStorageSimple.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;


// The exact engine of one graph model. Everything it refers to (logger, settings, task pool,
// graph support and its graph, the source and target ids, the cost bound, the rule tuples and
// the dominance-type containers) must outlive it. One thread at a time may use it.
template <ResourceConfiguration Config>
class ScheduledEngine final : public ExactEngine<Config, LabelStorage<Config>> {
    using Frame = ExactEngine<Config, LabelStorage<Config>>;
    using Base = EngineBase<Config>;

public:
    using typename Base::DominanceContainer;
    using typename Base::EdgeData;
    using typename Base::Graph;
    using typename Base::HardRules;
    using typename Base::Label;
    using typename Base::SetupDataRules;
    using typename Base::SoftRules;
    using typename Base::Support;
    using typename Base::Types;
    using typename Base::UpdateRules;
    using typename Base::VertexData;
    using Storage = LabelStorage<Config>;

    using TaskType = TaskGraph::TaskType;
    using Task = TaskGraph::Task;

    // What the scheduler did with a task, in order, for tests that follow a solve step by step.
    enum class TaskEvent : std::uint8_t { Processed, Queued, Dropped, Started };
    struct TraceEntry {
        TaskEvent event;
        Task task;
        bool operator==(const TraceEntry&) const = default;
    };

    // Memory of one first-resource slot before any label: an empty bucket in both directions'
    // stores, the three tasks' dependency counts (current and initial), their places in the
    // recorded task order, the slot's vertex and the released flag.
    static constexpr std::size_t kBytesPerSlot = 2 * Storage::kBytesPerBucket +
                                                 3 * 3 * sizeof(std::uint32_t) +
                                                 sizeof(std::uint32_t) + sizeof(std::uint8_t);
    // Most memory the slots may take (4 GiB): a finer layout is refused rather than allowed to
    // exhaust memory.
    static constexpr std::uint64_t kMaxSlotBytes = std::uint64_t{4} << 30;
    // Most dense slots per vertex on average (about 5 MB a vertex): beyond them the windows are
    // far wider than the walks, and a small graph would otherwise take hundreds of megabytes of
    // slots its labels never reach (8 vertices with windows of 2^20 values: 680 MB).
    static constexpr std::uint64_t kDenseSlotsPerVertex = std::uint64_t{1} << 16;
    // Memory of one ready slot in the sparse mode: its entry in the queue of ready slots.
    static constexpr std::size_t kBytesPerSparseSlot = 3 * sizeof(std::uint32_t);
    // Tasks are named by 32-bit indices.
    static_assert(3 * (kMaxSlotBytes / kBytesPerSlot) < (std::uint64_t{1} << 32));
    // Finished tasks between two readings of the clock for the deadline.
    static constexpr std::uint32_t kDeadlinePollTasks = 4;
    static constexpr std::uint32_t kDeadlinePollLabels = 256;

    // Tasks run before the successors of the finished ones are released. The order of the tasks
    // moves the split between the two directions and so which paths are pooled: a constant keeps
    // the pool the same whatever NumThreads says (the engine runs on the calling thread anyway).
    static constexpr std::uint64_t kTasksInFlight = 8;

    // `bestCost` is the support's cost bound, read by every task.
    ScheduledEngine(Logger& logger, const Settings& settings, Exec& exec, Support* graphSupport,
                    const Graph& graph, const model::VertexId& source,
                    const model::VertexId& target, std::int64_t& bestCost,
                    const EngineRules<Config>& rules);
    ~ScheduledEngine() override;

    // One pricing run: initialise (once), reset, completion bounds, task graph, start labels,
    // scheduler. Throws what initialize throws; a failed initialise leaves the engine
    // uninitialised, so a later solve retries it and fails the same way.
    void solve() override;
    // Sizes the filter, prepares the support's step sizes and builds the label stores. Does
    // nothing once it has succeeded. Chooses the dense slot layout, or the sparse slots when the
    // dense one would exceed kMaxSlotBytes, when the first resource is a count (every edge
    // consumes the same amount) and some vertex has several slots, or when forceSparseSlots
    // asked for them. Throws
    // std::domain_error "Graph StepSize must be positive", "ScheduledEngine: step sizes are not
    // prepared" or the store's errors; the engine then stays uninitialised. A sparse solve throws
    // "ScheduledEngine: <count> first-resource slots would take <x.y> GB" (GB = 10^9 bytes) when
    // its ready slots would exceed kMaxSlotBytes.
    void initialize() override;
    // False when Pricer_MaxIterations stopped the last solve from making labels, or the
    // deadline (RcsppInterface::deadline) ended it.
    bool searchComplete() const override { return searchComplete_; }

    // The slot of `neighbour` whose task of the same direction waits for the task (`vertex`,
    // `slot`) over the edge between them; empty when none does.
    static std::optional<int> dependentSlot(const Support& support, const Graph& graph,
                                            Direction direction, int slot, std::uint32_t vertex,
                                            std::uint32_t neighbour, const EdgeData& edge);

    // The first steps of a solve, without labels or tasks: initialise, reset, bounds, cursors
    // and dependency counts. solve() runs it first.
    void prepareTasks();

    // Inspection for tests: the count of feeding tasks of `task` not yet finished in the last
    // solve (0 for a task outside the window; a replayed solve counts nothing down, so its
    // counts stay those of its start), labels kept, and a trace of the next solves' scheduling
    // (null: none; a traced solve runs the scheduler, see useRecordedSchedule).
    std::uint32_t dependencyCount(const Task& task) const;
    const Storage& forwardStore(std::uint32_t vertex) const { return stores_[0].at(vertex); }
    const Storage& backwardStore(std::uint32_t vertex) const { return stores_[1].at(vertex); }
    void setTrace(std::vector<TraceEntry>* trace) noexcept { trace_ = trace; }
    // For tests that compare pools: with false, the engine neither prunes by the pool's admission
    // threshold nor tests candidates against it, and hands every improving path to the pool.
    void useAdmissionThreshold(bool use) noexcept { useAdmissionThreshold_ = use; }
    // For tests that compare pools: with false, paths close only at the splices and at the
    // target's own tasks.
    void useEarlyClosing(bool use) noexcept { earlyClosing_ = use; }
    // For tests that compare the two ways of ordering tasks: with false, every solve runs the
    // scheduler instead of replaying the order recorded by an earlier solve over the same task
    // graph. A solve with a trace always runs the scheduler.
    void useRecordedSchedule(bool use) noexcept {
        useRecordedSchedule_ = use;
        scheduleRecorded_ = false;
    }
    // For tests that compare pools: with false, extension also makes the labels that the reach
    // limits (see ReachRule) would leave unmade.
    void useReachLimits(bool use) noexcept { useReachLimits_ = use; }
    // For tests that compare the two searches of the reach limits on graphs with cycles: sweeps'
    // worth of relaxations before the heap takes over (0: the heap alone). The next solve
    // searches again.
    void setReachSweeps(std::size_t sweeps) noexcept {
        reach_.setSweeps(sweeps);
        reachComputed_.clear();
    }
    // The reach limits of the last solve, per vertex and rule (vertex * reachRuleCount() +
    // rule): the largest forward and the least backward value a useful label may take. Read
    // only when the count is not 0.
    std::size_t reachRuleCount() const noexcept { return reachRules_.size(); }
    const std::vector<std::int64_t>& forwardReachLimits() const noexcept {
        return reach_.forward();
    }
    const std::vector<std::int64_t>& backwardReachLimits() const noexcept {
        return reach_.backward();
    }
    // Whether the last solve replayed a recorded order.
    bool scheduleReplayed() const noexcept { return scheduleReplayed_; }
    // For tests that compare the two slot layouts: with true, the next solves use the sparse
    // slots (forward only) whatever the dense layout would take. The stores are built again.
    void forceSparseSlots(bool force) noexcept {
        forceSparse_ = force;
        initialized_ = false;
    }
    // Whether the engine labels over sparse slots (set by initialize).
    bool sparseSlots() const noexcept { return sparse_; }
    // Labels made by extension and offered to a store in the last solve (kept or not).
    std::uint64_t labelsCreated() const noexcept { return labelsCreated_; }

private:
    using SlotLayout = TaskGraph::SlotLayout;
    // Per edge: the last label of the neighbour's store that the edge has consumed.
    struct Cursor {
        std::uint32_t bucket = 0;
        std::uint32_t position = 0;
        bool engaged = false;
    };

    using typename Base::Walker;
    using Base::data;
    using Base::graph_;
    using Base::graphFilter_;
    using Base::graphSupport_;
    using Base::hardRules_;
    using Base::labelSize_;
    using Base::makeStartLabel;
    using Base::softRules_;
    using Base::source_;
    using Base::target_;
    using Base::updateRules_;
    using Frame::bestCost_;
    using Frame::bidirectional_;
    using Frame::checkLabelLayout;
    using Frame::clearStores;
    using Frame::completionGate_;
    using Frame::dominanceTypesBackward_;
    using Frame::dominanceTypesForward_;
    using Frame::exec_;
    using Frame::fillVertexBounds;
    using Frame::initialized_;
    using Frame::plainBound_;
    using Frame::prepareStepSizes;
    using Frame::readTargetDual;
    using Frame::resetVertexBounds;
    using Frame::settings_;
    using Frame::sizeFilter;
    using Frame::stores_;
    using Frame::targetIdIndex_;
    using Frame::targetDual_;
    using Frame::vertexBound_;
    using Frame::walkWindows;
    using Frame::bidirectionalSetting;
    static constexpr std::size_t kHardCount = Walker::kHardCount;

    void initializeLabelStorage();
    // Every edge consumes the same positive amount of the first resource.
    bool firstResourceIsCount() const;
    // No completion bound exceeds this (maxCost when nothing smaller is known); see prepareTasks.
    std::int64_t completionCeiling() const;
    // Searches the completion bounds and, when they were deferred, puts them in the vertex
    // bounds.
    void computeCompletionNow();
    void clear();
    void createInitialLabels();
    void initializeNextIndex();
    void mainLoop();
    // The sparse mode's start label and scheduler.
    void sparseLoop();
    // Queues the slots of the out-neighbours of `vertex` that the labels with first resources
    // `values` (ascending) are due in.
    void releaseSparse(std::uint32_t vertex, std::span<const std::int64_t> values);
    void pushSparse(std::uint32_t vertex, std::int64_t slot);
    void handleWaitingJobs();
    // Runs an extension or splice task.
    void runTask(const Task& task);
    // Appends to a full schedule_ (kept out of the scheduler's loop).
    [[gnu::noinline]] void growSchedule(const Task& task);
    // Runs the tasks of schedule_ in order.
    void replaySchedule();
    // Queues the task at `index`, whose count reached zero (an extension task only when its
    // slot has not been released in the other direction yet).
    void queueReleased(std::uint32_t index);
    // One extension task: the labels of the vertex's neighbours due in `slot`, over every edge
    // that has one to take (walkEdge), make the batch in buffer_, which is stored in label order
    // (storeBatch); the edges that read the store then learn how soon they have a label to take
    // (announceStored). With noNewLabels only paths into the target are offered.
    void extend(Direction direction, std::uint32_t vertex, int slot, bool noNewLabels);
    // What the edge walks of one extension task share.
    struct ExtendTask {
        Direction direction;
        bool forward;
        std::uint32_t vertex;
        int slot;
        // Forward the task takes the labels whose extension arrives below the slot's end;
        // backward those whose extension leaves at or after the slot's start.
        std::int64_t slotEnd;
        // The vertex's completion bound, read again once a deferred search of the bounds ran,
        // and the plain bound that the count of completion cuts compares with.
        std::int64_t vertexBound;
        std::int64_t plainBound;
        bool atTarget;
        bool noNewLabels;
    };
    // An edge's "ready" value when the store it reads has no label left to take.
    static constexpr std::int64_t kNoneForward = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kNoneBackward = std::numeric_limits<std::int64_t>::min();
    // The edge from `neighbour` (forward) or into it (backward): the neighbour's labels after
    // the edge's cursor, in store order, up to the first not due in the task's slot; each that
    // passes the bound, the hard rules, the ng step and the reach limits is extended into
    // buffer_ (at the target: offered as a path). `ready` becomes the first resource at which
    // the edge next has a label to take.
    void walkEdge(ExtendTask& task, const VertexData& vertexData, std::uint32_t neighbour,
                  const EdgeData& edge, std::int64_t& ready);
    // Whether the label from `parent` over `edge` into `vertex` keeps every reach rule's slot
    // within the vertex's limit (no label it leads to could be of use beyond it).
    [[gnu::always_inline]] inline bool withinReach(bool forward, std::uint32_t vertex,
                                                   const Label& parent,
                                                   const VertexData& vertexData,
                                                   const EdgeData& edge) const;
    // Stores buffer_'s labels in order_ into the vertex's store; the extreme first resource
    // stored (forward the least, backward the greatest), none when the store kept none.
    std::optional<std::int64_t> storeBatch(Direction direction, std::uint32_t vertex,
                                           const VertexData& vertexData);
    // After labels down to (forward) or up to (backward) first resource `extreme` were stored
    // at the vertex: the ready values of the edges that read its store.
    void announceStored(Direction direction, std::uint32_t vertex, std::int64_t extreme);
    // Orders the positions of buffer_'s labels in order_ by the direction's label order, ties
    // by position.
    void sortBatch(bool forward);
    void splice(std::uint32_t vertex, int slot);
    // One pair that passed the join test over `edge`: the path when it improves enough.
    void splice(const Label& forward, const Label& backward, const EdgeData& edge);

    void pushDone(std::uint32_t index);
    // Called several times per task: only the test stays in the scheduler's loops.
    [[gnu::always_inline]] void record(TaskEvent event, std::uint32_t index) {
        if (trace_ != nullptr) [[unlikely]] {
            record(event, tasks_.taskAt(index));
        }
    }
    void record(TaskEvent event, const Task& task) {
        if (trace_ != nullptr) {
            trace_->push_back({event, task});
        }
    }

    // The label made from `parent` over `edge` into `vertex`, its ng-route word moved by
    // `ngStep` (the step from the parent's vertex into `vertex`).
    Label extendLabel(Direction direction, std::uint32_t vertex, const Label& parent,
                      const VertexData& parentData, const VertexData& vertexData,
                      const EdgeData& edge, const typename Walker::NgStep& ngStep) const;
    // The ng-route step of this solve from `from` into `next` over the edge `id` in `direction`:
    // from the solve's table, prepared there when first asked for, or (without a table) made in
    // `scratch`.
    const typename Walker::NgStep& ngStepOf(Direction direction, std::uint32_t from,
                                            std::uint32_t next, std::uint32_t id,
                                            typename Walker::NgStep& scratch);
    bool passesHardRules(Direction direction, std::uint32_t vertex, const Label& parent,
                         const VertexData& parentData, const VertexData& vertexData,
                         const EdgeData& edge) const;
    // Hands the path in pathScratch_ to the pool when it improves and is below the admission
    // threshold, and tightens the pruning bound when the pool took it.
    void offerPath(std::int64_t reducedCost);
    // Offers the forward path of `parent` closed over `edge` at label cost `cost`.
    void offerForwardPath(const Label& parent, std::uint32_t edge, std::int64_t cost);
    void tightenBound();
    // Early paths (bidirectional, dense slots): the target's slots lie past the midpoint, so
    // the splices, the only other place where paths close, run late, and until they do the
    // pruning bound is only the support's. A forward label at an in-neighbour of the target is
    // closed at once over its edges into the target, as the target's own forward task would:
    // the pool fills, and its threshold prunes, long before the splices. The pool drops a path
    // that a splice offers again.
    void prepareClosingEdges();
    void closeAtTarget(std::uint32_t vertex, const VertexData& vertexData, const Label& label);

    // Reach limits (General configurations). A window resource other than the first one may
    // leave a label that no path through it can complete: forward, a value above the largest
    // from which the target, or a backward label to join, is still within the windows; backward,
    // one below the least that a forward label to join, or the source, leaves room for. Such a
    // label is not made. Dropping it changes no pool: it closes no path, its extensions fail the
    // same limit, and every label it would dominate (no better in that slot) fails it as well,
    // which holds while hard dominance compares the slot; the limits are used only then.
    struct ReachRule {
        std::uint32_t slot;
        std::uint32_t lower;        // vertex columns of the window
        std::uint32_t upper;
        std::uint32_t consumption;  // edge column
    };
    // Chooses this solve's rules and searches the limits again (ReachLimits) when their data
    // changed.
    void prepareReachLimits();
    // Per solve: the rules in force, and the limits of the last search, per vertex and rule
    // (vertex * rules + rule): the largest forward and the least backward value a useful label
    // may take.
    std::vector<ReachRule> reachRules_;
    ReachLimits reach_;
    // The rules and the data (start values, windows, consumptions) the limits were computed from.
    std::vector<ReachRule> reachComputed_;
    std::vector<std::int32_t> reachInputs_;
    bool useReachLimits_ = true;

    bool searchComplete_ = true;
    // Queued and finished tasks by their task index (TaskGraph).
    std::deque<std::uint32_t> doneTasks_;
    std::deque<std::uint32_t> spliceTasks_;
    std::deque<std::uint32_t> forwardTasks_;
    std::deque<std::uint32_t> backwardTasks_;
    std::uint64_t running_ = 0;
    std::uint64_t forwardStarted_ = 0;
    std::uint64_t backwardStarted_ = 0;
    std::uint64_t outstanding_ = 0;
    // The soft test's view of the hard rules; the stores refer to it.
    SoftDominanceRules<Config> softDominanceRules_;
    // The slot layout, the tasks' counts and the arcs as runs per vertex (in-arcs for the
    // forward tasks, out-arcs for the backward ones); the counts depend on the layout and the
    // edge filter only.
    TaskGraph tasks_;
    // The tasks in the order the scheduler started them in the last solve that ran it to the
    // end, valid while the dependency counts and the direction setting stay the same.
    // The tasks themselves rather than their indices: a replay then reads them in order
    // instead of looking up the vertex of each index.
    std::vector<Task> schedule_;
    // The most tasks the record is sized for before a solve; a larger layout grows it as usual
    // rather than taking its whole bound at once.
    static constexpr std::size_t kReservedTasks = std::size_t{1} << 20;
    bool scheduleRecorded_ = false;
    bool scheduleBidirectional_ = true;
    bool recording_ = false;
    bool useRecordedSchedule_ = true;
    bool scheduleReplayed_ = false;
    // Per slot: an extension task of it was queued (either direction).
    std::vector<std::uint8_t> releasedTasks_;
    // Indexed by edge id.
    std::vector<Cursor> forwardCursors_;
    std::vector<Cursor> backwardCursors_;
    // Where a walk over an edge would stop, kept per vertex in the order of the edges its tasks
    // walk (forward its in-edges, backward its out-edges) so that a task reads its vertex's
    // values in one run. Forward, forwardReady_ is at most the first resource after the edge of
    // the first label of the tail's store not yet consumed (the largest value when there is
    // none): a task whose slot ends at or below it would stop at that label at once, so it skips
    // the edge. Backward the same mirrored: at least the first resource before the edge, and a
    // task whose slot starts above it skips the edge. New labels in a store lower (forward) or
    // raise (backward) the values of the edges that read it.
    std::vector<std::int64_t> forwardReady_;
    std::vector<std::int64_t> backwardReady_;
    // A vertex's values start in forwardReady_ at tasks_.inStart(vertex) and in backwardReady_
    // at tasks_.outStart(vertex); an edge's are at tasks_.inPlace(id) and tasks_.outPlace(id).
    // Per vertex, at most the least forward value of its in-edges the filter keeps, and at least
    // the greatest backward value of its out-edges: a task whose slot no edge would walk returns
    // at once (exact after the vertex's last task, lowered or raised as stores fill).
    std::vector<std::int64_t> forwardReadyLeast_;
    std::vector<std::int64_t> backwardReadyGreatest_;
    // Per vertex: its backward store has taken a label in this solve.
    std::vector<std::uint8_t> backwardHeld_;
    std::uint64_t extendCount_ = 0;
    std::uint64_t labelsCreated_ = 0;
    // Labels the completion bounds alone cut in this solve.
    std::uint64_t completionCuts_ = 0;
    // Bounding labels the completion-bound search of this solve made.
    std::uint64_t completionWork_ = 0;
    // The completion bounds of this solve are wanted but not searched yet: the vertex bounds
    // hold the ceiling instead.
    bool completionPending_ = false;
    // The cost bound of the current solve, and the pruning bound: the smaller of it and the
    // pool's admission threshold plus the target dual.
    std::int64_t bound_ = 0;
    std::int64_t pruneBound_ = 0;
    bool useAdmissionThreshold_ = true;
    std::vector<Label> buffer_;
    // An extension task's labels in the order they are stored (positions in buffer_, with the
    // sort keys sortBatch made), and the radix sort's working space.
    std::vector<KeyedPosition> order_;
    std::vector<KeyedPosition> orderScratch_;
    std::vector<std::uint32_t> pathScratch_;
    // Per solve, the edges into the target by tail vertex: those of vertex v are
    // closingEdges_[closingStart_[v] .. closingStart_[v + 1]); empty when no early closing.
    std::vector<std::uint32_t> closingStart_;
    std::vector<const EdgeData*> closingEdges_;
    // Closing pays where the labels the pool's threshold alone cut (the support's bound would
    // have kept them) keep up with the closing extensions tried. It is judged within each solve,
    // never from earlier ones: closing changes which paths reach the pool, not only their order,
    // so a decision carried over from an earlier solve would make a solve's pool depend on it.
    // Closing stops for the rest of a solve once its extensions exceed those cuts by more than
    // closingAllowance_: the pool must hold Pricer_MaxNumCols paths before the threshold cuts
    // anything, so the allowance grows with that cap.
    static constexpr std::uint64_t kClosingAllowanceBase = 256;
    static constexpr std::uint64_t kClosingAllowancePerColumn = 2;
    bool earlyClosing_ = true;
    std::uint64_t closingAllowance_ = 0;
    std::uint64_t closingCuts_ = 0;
    std::uint64_t closingWork_ = 0;
    // The splice tasks' join test, and per edge id the join's terms of the edge (termWords()
    // words at id * termWords()), computed when a splice of this solve first reads the edge:
    // joinTermsSolve_ holds the number of the solve that computed them.
    // The terms are not cleared when the table grows: every entry is written before a splice
    // of the solve reads it, and clearing the table (one entry per edge) took a visible part of
    // a single solve on a graph with few labels.
    typename Walker::JoinTest join_;
    OverwriteBuffer<std::int64_t> joinTerms_;
    std::vector<std::uint64_t> joinTermsSolve_;
    std::uint64_t joinSolve_ = 0;
    std::vector<TraceEntry>* trace_ = nullptr;
    // Per direction and edge id, the ng-route step an extension over the edge takes (the
    // simple-path configurations, when both tables take at most kNgStepTableBytes; empty
    // otherwise), and the number of the solve that prepared it (ngSolve_ counts the solves).
    // Most extension tasks walk few labels over an edge, so a step made per task and edge costs
    // more than the word moves it saves; a table too large for the caches costs more in misses.
    static constexpr std::size_t kNgStepTableBytes = std::size_t{4} << 20;
    std::vector<typename Walker::NgStep> ngSteps_[2];
    std::vector<std::uint64_t> ngStepSolve_[2];
    std::uint64_t ngSolve_ = 0;

    // Sparse mode. A ready slot: compared as (rank, slot, vertex), the smallest first.
    struct SparseSlot {
        std::uint32_t rank;
        std::int32_t slot;
        std::uint32_t vertex;
        bool operator==(const SparseSlot&) const = default;
        bool operator>(const SparseSlot& other) const noexcept {
            if (rank != other.rank) {
                return rank > other.rank;
            }
            if (slot != other.slot) {
                return slot > other.slot;
            }
            return vertex > other.vertex;
        }
    };
    bool sparse_ = false;
    bool forceSparse_ = false;
    // A binary min-heap of ready slots (duplicates allowed, run once), in reused storage.
    std::vector<SparseSlot> sparseReady_;
    std::vector<std::uint32_t> componentRank_;
    // First resources of the labels a sparse task stored, ascending.
    std::vector<std::int64_t> storedValues_;
};

extern template class ScheduledEngine<VE>;
extern template class ScheduledEngine<VE_S>;
extern template class ScheduledEngine<VE_GV>;
extern template class ScheduledEngine<VE_GV_S>;
extern template class ScheduledEngine<General>;
extern template class ScheduledEngine<General_S>;

}  // namespace tarvek
