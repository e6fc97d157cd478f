#pragma once

// The bucket-graph labeling engine. For the current duals it finds source-to-target paths of
// negative reduced cost of one pricing subproblem under the subproblem's resource rules and hands
// them to the graph support's path pool; the cheapest such path is always among them.
//
// Method: bidirectional bucket-graph labeling (Sadykov, Uchoa, Pessoa 2021, "A bucket
// graph-based labeling algorithm with application to vehicle routing", Transportation Science
// 55(1)), with the midpoint stop of bounded bidirectional labeling (Righini, Salani 2006). The
// first-resource values a source-to-target walk can take at every vertex (graph/WalkWindows.hpp)
// are cut into buckets (BucketGraph.hpp), and no label is made outside them; each direction
// walks all buckets once in its order (forward: lowest value ascending; backward: highest value
// descending), extends the labels waiting in each bucket and queues every new label in the
// bucket its first resource falls into. Forward labels are not extended past the midpoint of the
// first resource, backward labels not below it; the splice (labeling/splice/Splice.hpp) then
// joins forward and backward labels over every edge. A relaxation that keeps only the first
// resource and the edge costs gives every bucket a completion bound in each direction: searched
// between two rounds of labeling, once the solve has made many times the labels the search costs
// (a rule that reads this solve alone, so that the pool does not depend on earlier solves).
//
// Invariants the engine relies on:
//  - every stored label is extended once: a label queued in a bucket whose turn has passed (an
//    edge into a coarser bucket of another vertex, or a consumption of 0) marks that bucket, and
//    the marked buckets are walked again, in order, until no queue holds a label. The bucket
//    order only decides how much dominance saves, never which paths are found;
//  - stores never remove or move a label during a solve (LabelStorageSimple keeps pool slots),
//    so a label names its parent by pool slot + 1 and the splice rebuilds paths from those words;
//  - the pruning bound of a direction is the support's cost bound when the solve starts,
//    lowered to the cost of every path either direction closes (forward labels at the target,
//    the closures of the midpoint stop) that the pool would accept; completion bounds
//    (graph support per vertex at level 1, relaxation per bucket at level 2) are lower bounds of the reduced cost still
//    to come, so a label whose bound plus cost reaches the pruning bound cannot give a cheaper
//    accepted path;
//  - when the rules forbid backward extension (set and bit rules) or an edge consumes a negative
//    amount of the first resource, labeling runs forward only, without the midpoint stop.
//
// Threads: with the multithreading flag and NumThreads above 1, with Spp_UseBidirectional the
// two relaxations run as two tasks (Exec::syncWait); inside a relaxation by value the vertices
// of a block of values pull side by side; the order of each direction is cut into levels of
// buckets that cannot feed one another, and the two directions walk in rounds of one level
// each: the batches of labels of both levels extend side by side, each batch edge by edge (so
// that what it makes comes out by head vertex; sorted by head from a vertex with several edges to
// one head), and then the head vertices of both directions store their labels side by side,
// in the order of their buckets; the splice runs vertices as tasks. Each direction prunes with
// its own bound during a round, lowered only between levels, and between rounds both take the
// lower of the two. So the labels made and the paths pooled are the same for every thread count.

#include "graph/Direction.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/RcsppInterface.hpp"
#include "labeling/bucket/BucketGraph.hpp"
#include "labeling/engine/CompletionGate.hpp"
#include "labeling/engine/EngineBase.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/engine/ExactEngine.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/stores/LabelStorageSimple.hpp"
#include "runtime/Timer.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;

// The bucket-graph engine of one graph model. Everything it refers to (logger, settings, task
// pool, graph support and its graph, the source and target ids, the cost bound, the rule tuples
// and the dominance-type containers) must outlive it. One pricing call at a time per object.
template <ResourceConfiguration Config>
class BucketEngine final : public ExactEngine<Config, LabelStorageSimple<Config>> {
    using Frame = ExactEngine<Config, LabelStorageSimple<Config>>;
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
    using Store = LabelStorageSimple<Config>;

    // Bucket turns of one direction between two additions to the shared iteration total.
    static constexpr std::uint64_t kIterationFlush = 10000;
    // Bucket turns of one direction between two readings of the clock for the deadline.
    static constexpr std::uint32_t kDeadlinePollTurns = 4;
    // Least and most labels of one bucket extended by one task (a shorter queue makes a smaller
    // batch).
    static constexpr std::size_t kMinBatchLabels = 16;
    static constexpr std::size_t kMaxBatchLabels = 64;
    // Batches a level of one direction is cut into, as far as the limits above allow.
    static constexpr std::size_t kLevelBatches = 32;
    // Below these a step runs on the calling thread, where tasks would cost more than they
    // save (the outcome is the same either way): labels a level extends, labels it stores, and
    // (value, edge) pairs of a block of the relaxation by value.
    static constexpr std::size_t kParallelLabels = 16;
    static constexpr std::uint64_t kParallelMail = 512;
    static constexpr std::int64_t kParallelWork = 16384;
    // Groups of consecutive head vertices per direction whose labels one task stores: it
    // gathers their runs from every batch itself, so that handing labels over costs no serial
    // step.
    static constexpr std::size_t kStoreGroups = 64;

    // Pricer_MultiThreading of `settings` is copied here; later changes do not reach the
    // engine. `bestCost` is the support's cost bound, lowered by the splice.
    BucketEngine(Logger& logger, const Settings& settings, Exec& exec, Support* graphSupport,
                 const Graph& graph, const model::VertexId& source, const model::VertexId& target,
                 std::int64_t& bestCost, const EngineRules<Config>& rules);
    ~BucketEngine() override;

    // One pricing call: set-up (once), reset, completion bounds (the bounds per bucket once
    // they are due, between rounds of labeling), labeling, splice. Throws what
    // initialize throws, and "in_going() requires a reverse graph" without a reverse graph.
    void solve() override;
    // Sizes the filter, prepares the support's step sizes, lays out the buckets and builds the
    // stores. Does nothing once it has succeeded; a failure leaves the engine (and the support's
    // step flag) unset, so the next call fails the same way. Throws std::domain_error "Graph
    // StepSize must be positive..." (from the support), "BucketEngine: step sizes are not
    // prepared", "BucketEngine: <count> buckets would take <x.y> GB", "BucketEngine: label size
    // does not match the dominance types", "BucketEngine: vertex data holds no first-resource
    // window", "BucketEngine: edge data holds no first-resource consumption".
    void initialize() override;
    // False when Pricer_MaxIterations or the deadline (RcsppInterface::deadline) ended a direction of
    // the last solve before its buckets were exhausted.
    bool searchComplete() const override { return searchComplete_; }

    // Inspection for tests and benchmarks.
    const BucketGraph& buckets() const noexcept { return buckets_; }
    // Whether the last solve searched its bounds per bucket (completion level 2): at its start
    // with the adaptive rule off, otherwise once its labels outnumbered what the search costs.
    bool bucketBoundsSearched() const noexcept { return bucketBoundsSearched_; }
    // Per global bucket, the completion bound computed in `direction` in the last solve (empty
    // when none was computed).
    const std::vector<std::int64_t>& bucketBounds(Direction direction) const noexcept {
        return bucketBounds_[static_cast<int>(direction)];
    }
    const Store& forwardStore(std::uint32_t vertex) const { return stores_[0].at(vertex); }
    const Store& backwardStore(std::uint32_t vertex) const { return stores_[1].at(vertex); }
    std::int32_t midpoint() const noexcept { return midpoint_; }
    // The levels of `direction`'s bucket order: level k holds the positions [levels[k],
    // levels[k + 1]).
    const std::vector<std::uint64_t>& levels(Direction direction) const noexcept {
        return direction == Direction::Forward ? forward_.levelStart : backward_.levelStart;
    }
    // Values of a block of the dense relaxation (1 when the relaxation runs by labels).
    std::int64_t relaxationBlock() const noexcept { return relaxedBlock_; }
    // Labels made by extension and offered to a store in the last solve (kept or not).
    std::uint64_t labelsCreated() const noexcept {
        return forward_.labelsCreated + backward_.labelsCreated;
    }
    // Bucket turns of both directions in the last solve.
    std::uint64_t bucketTurns() const noexcept { return forward_.turns + backward_.turns; }

private:
    using Base::data;
    using Base::graph_;
    using Base::graphFilter_;
    using Base::graphSupport_;
    using Base::hardRules_;
    using Base::labelSize_;
    using Base::softRules_;
    using Base::source_;
    using Base::target_;
    using Base::updateRules_;
    using Frame::bestCost_;
    using Frame::bidirectional_;
    using Frame::bidirectionalSetting;
    using Frame::checkLabelLayout;
    using Frame::clearStores;
    using Frame::completionGate_;
    using Frame::exec_;
    using Frame::fillVertexBounds;
    using Frame::firstResourceMidpoint;
    using Frame::initialized_;
    using Frame::plainBound_;
    using Frame::prepareStepSizes;
    using Frame::readTargetDual;
    using Frame::resetVertexBounds;
    using Frame::settings_;
    using Frame::sizeFilter;
    using Frame::stores_;
    using Frame::targetDual_;
    using Frame::targetIdIndex_;
    using Frame::vertexBound_;
    using Frame::walkWindows;

    // The labels of one batch for one head vertex: made[begin, end) of the batch.
    struct HeadRun {
        std::uint32_t vertex;
        std::uint32_t begin;
        std::uint32_t end;
    };
    // The labels one bucket's turn made (extension step of a level), before they reach their
    // stores: label.vertex names the head. One batch per bucket of the level with labels
    // (a long queue is cut into several).
    // Aligned to a cache line: the batches of a level are written by different threads.
    struct alignas(64) Batch {
        std::uint64_t bucket = 0;
        std::uint32_t vertex = 0;
        // The labels queued in the bucket when its level began, and those of them that are
        // extended (not dominated, within the bound).
        std::vector<std::uint64_t> taken;
        std::vector<std::uint64_t> ready;
        // The ready labels themselves, in the same order (the stores do not change while
        // labels are extended), so that every edge finds them without a look-up.
        std::vector<const Label*> readyLabels;
        // made[0, madeCount) are this turn's labels, by head, then in making order, one run of
        // them per head; the slots beyond keep their capacity.
        std::vector<Label> made;
        std::size_t madeCount = 0;
        // Scratch of the sort by head (sortByHead), swapped with `made`.
        std::vector<Label> sorted;
        std::vector<HeadRun> runs;
        // The runs by store group of their head: group g's are
        // groupRuns[groupStart[g], groupStart[g + 1]).
        std::vector<HeadRun> groupRuns;
        std::array<std::uint32_t, kStoreGroups + 1> groupStart{};
        // The cheapest path closed over an edge into the target or from the source that the
        // pool would accept (maxCost when none).
        std::int64_t closed = 0;
        std::uint64_t created = 0;
        // Labels the bucket bounds cut that the plain vertex bounds would have kept.
        std::uint64_t completionCuts = 0;
        Label closeScratch{};
    };
    // The labels of one batch for the inbox's vertex: sorted[begin, end) of batch `batch`.
    struct MailRun {
        std::uint32_t batch;
        std::uint32_t begin;
        std::uint32_t end;
    };
    // What the storing step of a level gives one head vertex: the runs of labels made for it,
    // in batch order (each in making order), and the buckets of the vertex that were passed and
    // got labels.
    struct alignas(64) Inbox {
        std::vector<MailRun> runs;
        std::vector<std::uint64_t> late;
    };
    // The head vertices of one store group that got labels in the level, in the order its task
    // met them. Aligned to a cache line: the groups are filled by different threads.
    struct alignas(64) StoreGroup {
        std::vector<std::uint32_t> heads;
    };
    // What one direction owns besides its stores (stores_[direction]): its bucket queues, marks
    // of buckets to walk again and scratch labels. The forward and the backward state are only
    // touched by their direction.
    struct DirectionState {
        std::vector<std::vector<std::uint64_t>> queues;
        std::vector<std::uint8_t> pending;
        std::vector<std::uint64_t> late;
        std::vector<std::uint64_t> taken;
        // Per vertex and pool slot: a later label of the store dominates it (not extended).
        std::vector<std::vector<std::uint8_t>> dominated;
        // The levels of the direction's order: level k holds the positions [levelStart[k],
        // levelStart[k + 1]); levelOf gives each global bucket its level.
        std::vector<std::uint64_t> levelStart;
        std::vector<std::uint32_t> levelOf;
        // Scratch of a level: batches, per-vertex inboxes, the vertices with mail per store
        // group, and the labels stored at the target (pool slots) whose paths may lower the
        // pruning bound.
        std::vector<Batch> batches;
        std::vector<Inbox> inboxes;
        std::vector<StoreGroup> groups;
        std::vector<std::uint64_t> arrivals;
        // Batches of the level taken, the labels in them, and the labels they made.
        std::size_t active = 0;
        std::size_t levelLabels = 0;
        std::uint64_t mail = 0;
        // Buckets at or before this position of the order have had their turn.
        std::uint64_t passedPosition = 0;
        // Where the walk stands: the next level of the order, then the round of buckets walked
        // again and the position in it.
        bool walkDone = true;
        std::size_t nextLevel = 0;
        std::vector<std::uint64_t> round;
        std::size_t roundPosition = 0;
        std::uint64_t iterations = 0;
        std::uint64_t labelsCreated = 0;
        std::uint64_t completionCuts = 0;
        std::uint64_t turns = 0;
        // The pruning bound of this direction: the support's cost bound when the solve starts,
        // lowered between levels by the paths the direction closes and between rounds to the
        // other direction's.
        std::int64_t threshold = 0;
        bool cutShort = false;
        DeadlinePoll deadline;
        Label scratch{};
    };
    // A label of the completion-bound relaxation: cost and first resource only.
    struct RelaxedLabel {
        std::int64_t cost;
        std::int64_t value;
        // A later label of the vertex dominates it: it is not extended.
        bool dominated = false;
    };

    void clear();
    // Cuts the direction's bucket order into levels: runs of consecutive buckets none of which
    // can extend a label into another of the run (over any edge, filtered or not), so that the
    // buckets of a level can take their turns side by side.
    void buildLevels(Direction direction, DirectionState& state) const;
    void computeCompletionBoundBucket(Direction direction);
    // The bounds per bucket of this solve: the relaxations that the walking directions read (both
    // side by side, or the one from the target when labeling runs forward only).
    void searchBucketBounds();
    // Searches them, between rounds, once the labels made in this solve reach
    // bucketSearchLabels_.
    void searchBucketBoundsWhenDue();
    // What searching this solve's bounds per bucket costs, in labels, read off the filter before
    // the search: the pulls of the relaxation by value over kPullsPerLabel, or a label per bucket
    // and usable edge for the relaxation by labels, summed over the relaxations searched.
    std::uint64_t bucketSearchEstimate() const;
    // The same relaxation over a dense table of the first-resource values of every vertex: every
    // edge consumes at least `relaxedStep_`; over an edge consuming at least `relaxedBlock_`
    // the values of a block of that many (in the direction's order) depend only on earlier
    // blocks, and each vertex pulls its block's costs over those edges from the vertices it can
    // be reached from (the vertices side by side); the few shorter edges follow on one thread,
    // `relaxedStep_` values at a time. Fills
    // bucketBounds_[direction] with the least cost per bucket.
    void relaxByValue(Direction direction);
    // relaxByValue's steps, in its order.
    // The pull edges (pullStart_, pullEdges_): forward a vertex is reached over its in-going
    // edges from their tails, backward over its out-going edges from their heads. As labels,
    // relaxed walks never enter their start again nor leave their end.
    void buildPullEdges(Direction direction);
    // Per vertex its long edges first, then the short ones (pullSplit_ on), and per edge the
    // values it reaches and its source's distance in the table. Returns the pulls of the whole
    // relaxation, its work.
    std::uint64_t preparePullEdges(Direction direction);
    // Whether no sum the pulls make can wrap or reach below kNoRelaxedCost from a source that
    // holds no cost, so that the pulls need not mask those sources.
    bool pullsNeedNoMask(Direction direction) const;
    // The block of values [first, last] (relaxedBlock_ of them, in the direction's order): over
    // an edge that consumes at least a block (a long edge) a value's source lies in an earlier
    // block, so the vertices of the block (`active`, scratch) pull over their long edges side by
    // side. Over the few short edges the source may lie in the same block: those are pulled
    // afterwards on this thread, relaxedStep_ values at a time (no edge consumes less), each
    // vertex's running minimum following its values.
    void pullBlock(Direction direction, std::int64_t first, std::int64_t last, bool unmasked,
                   std::vector<std::uint32_t>& active);
    // Vertex w's values [first, last] over its pull edges [edgeBegin, edgeEnd): forward, value t
    // comes from t - c of the tail, and the lowest value lb(w) from every value up to lb(w) - c
    // (waiting); backward, t from t + c of the head, and ub(w) from every value from ub(w) + c
    // on. Every candidate is a minimum taken once, so the order of the edges changes nothing.
    void pullValues(Direction direction, std::uint32_t w, std::int64_t first, std::int64_t last,
                    std::uint64_t edgeBegin, std::uint64_t edgeEnd, bool unmasked) noexcept;
    // The running minimum of `from` over the values no worse than `value` (forward: at most it,
    // backward: at least it).
    [[gnu::always_inline]] inline std::int64_t bestUpTo(Direction direction,
                                                        std::uint32_t from,
                                                        std::int64_t value) const noexcept;
    // The running minimum of w over [first, last], once their costs are final.
    void runMinimum(Direction direction, std::uint32_t w, std::int64_t first,
                    std::int64_t last) noexcept;
    // The least cost per bucket, from the table, into bucketBounds_.
    void boundsFromValues(Direction direction);
    // The relaxation by labels and per-vertex Pareto fronts (any consumption), walked bucket by
    // bucket as labeling walks them. Both fill bucketBounds_[direction] with the least relaxed
    // cost per bucket.
    void relaxByLabels(Direction direction);
    // relaxByLabels' steps, in its order.
    // The labels the relaxation by labels made and may make: a cycle of negative cost inside
    // wide windows leaves a label per turn, however few labels pricing itself makes, so past
    // `limit` the search stops (`over`) and no bucket prunes.
    struct RelaxedBudget {
        std::uint64_t made = 1;
        std::uint64_t limit = 0;
        bool over = false;
    };
    // Empties the direction's relaxed labels and fronts and queues its start label.
    void startRelaxedLabels(Direction direction);
    // The turn of `bucket`: its queued labels that no later one dominated, over every edge the
    // filter keeps into a vertex with buckets; the labels admitted are queued in their buckets
    // (late, behind the walk, when that turn has passed).
    void extendRelaxedBucket(Direction direction, std::uint64_t bucket, RelaxedBudget& budget);
    // The Pareto-front test of a relaxed label of `value` and `cost` at w: false when a label of
    // no higher cost and no worse value holds; else the labels it dominates are marked, it takes
    // their place on the front and is stored last in relaxed_[direction][w].
    [[gnu::always_inline]] inline bool admitRelaxed(Direction direction, std::uint32_t w,
                                                    std::int64_t value, std::int64_t cost);
    // Stores the direction's start label and queues it (or ends the walk at once).
    void startDirection(Direction direction);
    // The buckets of the direction's next level (or of the next level of a round behind the
    // walk), and the position passed once they have had their turn; sets walkDone (and gives
    // none) when nothing is left.
    std::span<const std::uint64_t> nextLevel(Direction direction);
    // The turns of `buckets` (one level, in order) begin: their queues are cut into batches.
    // False when the iteration limit or the deadline ends the direction.
    bool takeLevel(Direction direction, std::span<const std::uint64_t> buckets);
    // One round: each walking direction (both, or the forward one only) takes its next level.
    // Every label queued in its buckets that passes the bound is extended (the batches of both
    // directions side by side), then the labels made are stored (the head vertices of both
    // directions side by side), each vertex's in the order of their buckets. The outcome does
    // not depend on the number of threads.
    void stepRound(bool both);
    // After the extension: the batches' closed paths lower the bound, and their counts are
    // added up.
    void handOff(DirectionState& state);
    // After the storing: buckets passed that got labels are marked, and paths stored at the
    // target lower the bound.
    void finishLevel(Direction direction);
    bool countIteration(DirectionState& state);
    // The extension step of one bucket's turn; reads the stores only.
    void extendBatch(Direction direction, Batch& batch);
    // The batch's ready labels over the vertex's edges, edge by edge, each edge over every label
    // (label by label when the vertex has several edges to one head: extendLabel, then
    // sortByHead). Either way every head's labels come in the same order.
    void extendOverEdges(Direction direction, Batch& batch);
    void extendLabel(Direction direction, Batch& batch, std::uint64_t labelIndex);
    // The edges a label at `vertex` leaves over in `direction` that the filter keeps: an edge
    // into the source, backward with the midpoint stop, goes to closeAtSource(edge); other edges
    // into the source or (backward) the target, and heads without buckets, are passed over; the
    // rest go to extend(w, edge, head's buckets).
    template <class Close, class Extend>
    void forEachHead(Direction direction, std::uint32_t vertex, const Close& closeAtSource,
                     const Extend& extend);
    // One label over one edge into w (neither the source nor, backward, the target; w owns
    // buckets): the window, the pruning bound (headBound(reached) with plainBound for the cut
    // count), the midpoint stop and the rules (ngStepOf() gives the ng-route step from vertex
    // into w, asked for only once the other tests pass; nullptr: none, the rule is asked per
    // label), then the new label into the batch.
    // Shared by both extension orders.
    template <class HeadBound, class NgStepOf>
    void extendOver(Direction direction, Batch& batch, const Label& label, std::uint64_t index,
                    std::uint32_t vertex, std::uint32_t w, const EdgeData& edge,
                    const VertexBuckets& target, const VertexData& vertexData,
                    const VertexData& wData, std::int64_t threshold, std::int64_t plainBound,
                    const HeadBound& headBound, const NgStepOf& ngStepOf);
    // Sorts the labels made by head (in the order the heads were first met), keeping the making
    // order per head, and cuts them into runs.
    void sortByHead(Batch& batch);
    // Per direction and vertex: whether two of the edges the direction extends over share a
    // head (repeatedHeads_).
    void markRepeatedHeads();
    // Per direction and edge id: the ng-route step from the vertex a label leaves to the vertex
    // it enters over that edge (ngSteps_), for this solve's neighbourhoods (kept from an earlier
    // solve while they have not changed); nothing in the plain configurations. Batches read them
    // instead of preparing a step per batch and edge.
    void prepareNgSteps();
    // The most bytes the two directions' step tables may take.
    static constexpr std::size_t kNgStepTableBytes = std::size_t{4} << 20;
    // The storing step for one store group: its heads' runs are gathered from every batch, in
    // batch order, and stored. Group kStoreGroups stands for all heads at once (on one thread).
    void storeGroup(Direction direction, std::size_t group);
    // The storing step for one head vertex.
    void storeInbox(Direction direction, std::uint32_t vertex);
    void enqueue(Direction direction, DirectionState& state, std::uint64_t bucket,
                 std::uint64_t index, std::vector<std::uint64_t>& late);
    // Whether the pool would accept a path of `cost` and `edges` edges (it may then prune).
    bool accepted(std::int64_t cost, std::int64_t edges) const noexcept {
        return cost - targetDual_ < -edges;
    }
    // Edges from the direction's start vertex to the label at `index` of `vertex`'s store.
    std::int64_t chainLength(Direction direction, std::uint32_t vertex,
                             std::uint64_t index) const noexcept;
    // The path that the splice will close from `label` over `edge` (forward: into the target,
    // whose extension the midpoint stopped; backward: from the source, joined with the forward
    // start label) lowers the batch's closed cost when the pool would accept it.
    void closePath(Direction direction, Batch& batch, const Label& label,
                   std::uint64_t labelIndex, std::uint32_t vertex, const EdgeData& edge);
    void splice();

    DirectionState& state(Direction direction) noexcept {
        return direction == Direction::Forward ? forward_ : backward_;
    }
    // The lower bound of the reduced cost still to come for a label of `direction` at `vertex`
    // with first resource `value`.
    std::int64_t bound(Direction direction, std::uint32_t vertex, std::int64_t value) const noexcept;

    std::int32_t midpoint_ = 0;
    std::shared_mutex boundMutex_;
    std::mutex pathMutex_;
    std::mutex iterationMutex_;
    std::uint64_t iterationTotal_ = 0;
    bool multiThreading_;
    bool searchComplete_ = true;
    // Some edge consumes a negative amount of the first resource: forward only.
    bool negativeConsumption_ = false;
    std::int32_t completionLevel_ = 0;
    // The forward start label of this solve, which backward labels at the source's heads are
    // joined with (read by the backward direction only).
    Label forwardStart_{};
    BucketGraph buckets_;
    DirectionState forward_;
    DirectionState backward_;
    // Per vertex, the tails of its in-going edges and their first-resource consumptions (the
    // forward levels are built from them, also without a reverse graph).
    std::vector<std::uint64_t> inStart_;
    std::vector<std::pair<std::uint32_t, std::int64_t>> inEdges_;
    std::vector<std::int64_t> bucketBounds_[2];
    // Per direction and vertex, set per solve: two edges the direction extends over from the
    // vertex share a head.
    std::vector<std::uint8_t> repeatedHeads_[2];
    std::vector<typename RuleWalker<Config>::NgStep> ngSteps_[2];
    // Per direction: ngSteps_ was decided (filled, or left empty for its size) under the ng
    // rule's revision ngStepsRevision_, and holds until that revision moves.
    bool ngStepsKept_[2] = {false, false};
    std::uint64_t ngStepsRevision_[2] = {0, 0};
    // Labels of the relaxation per vertex, one set per direction (they run concurrently).
    std::vector<std::vector<RelaxedLabel>> relaxed_[2];
    // The labels of the relaxation per vertex that no other dominates (the Pareto front of cost
    // and value), by value from best to worst (forward ascending, backward descending); along
    // the front the cost falls strictly.
    struct FrontEntry {
        // The value, negated backward, so that a smaller key is always the better value.
        std::int64_t key;
        std::int64_t cost;
        // Position in the vertex's relaxed labels.
        std::uint64_t index;
    };
    std::vector<std::vector<FrontEntry>> relaxedFront_[2];
    // Most first-resource values (over all vertices) the dense relaxation tabulates, and most
    // (value, edge) pairs it may visit.
    static constexpr std::uint64_t kMaxRelaxedValues = std::uint64_t{1} << 22;
    static constexpr std::uint64_t kMaxRelaxedWork = std::uint64_t{1} << 27;
    // Labels the relaxation by labels may make (the larger of the two figures, the second per
    // vertex, edge and bucket) before it gives up and no bucket bound prunes. Each takes about
    // 56 bytes (its record, its queue entry, its place on the front) in each of two directions
    // at once, so the first figure is small: a small graph with wide windows and a cycle of
    // negative cost gives a label per turn of the cycle until the budget, whatever its labeling
    // makes.
    static constexpr std::uint64_t kMaxRelaxedLabels = std::uint64_t{1} << 16;
    static constexpr std::uint64_t kRelaxedLabelsPerItem = 16;
    // A relaxed cost at or above this is no cost (no walk); sums stay far from overflow.
    static constexpr std::int64_t kNoRelaxedCost = GraphSupportInterface::maxCost / 2;
    // Every edge consumes at least 1 and the table and its work fit their limits: the relaxation
    // runs by value (relaxByValue).
    bool relaxByValue_ = false;
    // The least first-resource consumption of an edge, and the lowest and highest bucket value
    // over all vertices (the dense relaxation's blocks).
    std::int64_t relaxedStep_ = 1;
    // Values of a block of the dense relaxation (relaxByValue): edges consuming at least that
    // many pull side by side, the others (the short edges) on one thread.
    std::int64_t relaxedBlock_ = 1;
    // The short edges take at most 1/kShortPullShare of the pull work, so that the part on one
    // thread stays small.
    static constexpr std::uint64_t kShortPullShare = 32;
    // What the bound search of a solve cost, per direction, in labels: the labels the support's
    // search made (level 1), the relaxed labels made, or the dense relaxation's (value, edge)
    // pulls over kPullsPerLabel (a pull is a vectorised minimum, a label an extension and a store
    // admission: about 60 times as much).
    static constexpr std::uint64_t kPullsPerLabel = 64;
    std::uint64_t relaxedWork_[2] = {0, 0};
    // The bounds per bucket decide which labels survive, and with them which paths beyond the
    // cheapest reach the pool, so whether a solve searches them follows from the solve alone, never
    // from earlier ones: a solve searches them once it has made kLabelsPerSearchLabel times as
    // many labels as the search costs. They seldom cut much of what is left (on wide windows a
    // few thousand of a million labels), so the search may cost at most a small share of the
    // labeling: a solve that makes few labels (heuristic pricing, where the search would cost as
    // much as the labeling, and narrow windows) never searches them, one that makes many spends
    // at most 1/kLabelsPerSearchLabel of its labeling on them and has them for the rest.
    static constexpr std::uint64_t kLabelsPerSearchLabel = 16;
    std::uint64_t bucketSearchLabels_ = 0;
    bool bucketBoundsPending_ = false;
    bool bucketBoundsSearched_ = false;
    // The relaxation by labels walks buckets with queues of its own, as it may run between two
    // rounds of labeling, whose queues then hold labels (sized when it first runs).
    DirectionState relaxedState_[2];
    // Set by a store task that found the deadline passed: one level may store millions of labels
    // into crowded stores (seconds of dominance tests), so the stores poll the deadline too and
    // the walk ends after the level.
    std::atomic<bool> storesStopped_{false};
    // Labels a store task admits between two readings of the clock.
    static constexpr std::uint32_t kDeadlinePollLabels = 256;
    std::int64_t relaxedLow_ = 0;
    std::int64_t relaxedHigh_ = -1;
    // Per vertex, the position of its lowest bucket value in the dense tables.
    std::vector<std::uint64_t> valueStart_;
    // An edge a vertex pulls relaxed costs over: from `from`, whose value differs by
    // `consumption`, at `cost`. Set once per solve, so that a block's pull over the edge costs
    // no more than its run: the values [lower, upper] of the pulling vertex other than its window
    // end whose source value lies in the source's window, and the distance from a value's place
    // in the tables to its source value's place.
    struct PullEdge {
        std::uint32_t from;
        std::int64_t consumption;
        std::int64_t cost;
        std::int64_t lower = 0;
        std::int64_t upper = -1;
        std::int64_t sourceDistance = 0;
    };
    // Per direction: the pull edges per vertex (CSR, rebuilt per solve as the filter and the
    // costs change), the least relaxed cost per vertex and value, and its running minimum over
    // the values no worse (forward: up to the value, backward: from it).
    std::vector<std::uint64_t> pullStart_[2];
    std::vector<PullEdge> pullEdges_[2];
    // Per vertex, where its short pull edges begin (its long ones come first).
    std::vector<std::uint64_t> pullSplit_[2];
    std::vector<std::int64_t> relaxedCost_[2];
    std::vector<std::int64_t> relaxedBest_[2];
    // The store group of every vertex: consecutive vertices, about n / kStoreGroups per group
    // (a table: one division per handed-over run showed at eight threads).
    std::vector<std::uint8_t> storeGroupOf_;
};

extern template class BucketEngine<VE>;
extern template class BucketEngine<VE_S>;
extern template class BucketEngine<VE_GV>;
extern template class BucketEngine<VE_GV_S>;
extern template class BucketEngine<General>;
extern template class BucketEngine<General_S>;

// Inline implementation

template <ResourceConfiguration Config>
inline std::int64_t BucketEngine<Config>::bound(Direction direction, std::uint32_t vertex,
                                             std::int64_t value) const noexcept {
    const int d = static_cast<int>(direction);
    std::int64_t result = vertexBound_[d][vertex];
    // Forward labels are bounded by the relaxation from the target, backward ones by the one
    // from the source.
    const std::vector<std::int64_t>& buckets = bucketBounds_[1 - d];
    if (!buckets.empty()) {
        const std::int64_t bucketBound = buckets[buckets_.globalBucket(vertex, value)];
        result = bucketBound > result ? bucketBound : result;
    }
    return result;
}

template <ResourceConfiguration Config>
inline void BucketEngine<Config>::enqueue(Direction direction, DirectionState& state,
                                          std::uint64_t bucket, std::uint64_t index,
                                          std::vector<std::uint64_t>& late) {
    state.queues[bucket].push_back(index);
    const auto& positions = direction == Direction::Forward ? buckets_.forwardPosition()
                                                            : buckets_.backwardPosition();
    // A bucket whose turn has come (this one included) is walked again later.
    if (positions[bucket] <= state.passedPosition && state.pending[bucket] == 0) {
        state.pending[bucket] = 1;
        late.push_back(bucket);
    }
}

}  // namespace tarvek
