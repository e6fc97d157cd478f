#include "labeling/bucket/BucketEngine.hpp"

#include "graph/WalkWindows.hpp"
#include "labeling/engine/RuleWalker.hpp"
#include "labeling/splice/Splice.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tarvek {

template <ResourceConfiguration Config>
BucketEngine<Config>::BucketEngine(Logger& logger, const Settings& settings, Exec& exec,
                                   Support* graphSupport, const Graph& graph,
                                   const model::VertexId& source, const model::VertexId& target,
                                   std::int64_t& bestCost, const EngineRules<Config>& rules)
    : Frame("BucketEngine", 2, logger, settings, exec, graphSupport, graph, source, target,
            bestCost, rules),
      multiThreading_(settings.Pricer_MultiThreading) {}

template <ResourceConfiguration Config>
BucketEngine<Config>::~BucketEngine() = default;

// Interface

// Set-up

template <ResourceConfiguration Config>
void BucketEngine<Config>::initialize() {
    if (initialized_) {
        return;
    }
    const std::size_t n = graph_.num_vertices();
    std::uint64_t m = 0;
    for (const auto& vertex : graph_.forward_graph) {
        m += vertex.edges.size();
    }
    // Slot 0 of every label is the first resource.
    checkLabelLayout();
    prepareStepSizes(true);
    // Buckets cover only the values a source-to-target walk can take at a vertex: a window far
    // wider than any walk costs nothing. Labels outside them are not made (extendLabel).
    std::vector<std::pair<std::int32_t, std::int32_t>> windows(n);
    if (n > 0) {
        const std::vector<graph::WalkWindow> walks = walkWindows();
        for (std::size_t v = 0; v < n; ++v) {
            windows[v] = {walks[v].lower, walks[v].upper};
        }
    }
    BucketGraph buckets;
    buckets.build(windows, graphSupport_->stepSizes_);

    // Everything is built aside and moved in once nothing can fail any more, so that a failed
    // set-up leaves the engine as it was.
    const auto size = static_cast<std::size_t>(buckets.numBuckets());
    DirectionState forward;
    DirectionState backward;
    std::vector<Store> forwardStores = this->makeSimpleStores(Direction::Forward, true);
    std::vector<Store> backwardStores = this->makeSimpleStores(Direction::Backward, true);
    for (DirectionState* direction : {&forward, &backward}) {
        direction->dominated.resize(n);
        direction->queues.resize(size);
        direction->pending.assign(size, 0);
    }
    std::vector<std::uint64_t> inStart(n + 1, 0);
    bool negativeConsumption = false;
    for (std::size_t v = 0; v < n; ++v) {
        for (const auto& edge : graph_.forward_graph[v].edges) {
            ++inStart[edge.target_id + 1];
            negativeConsumption = negativeConsumption || edge.value.resources[0] < 0;
        }
    }
    for (std::size_t v = 0; v < n; ++v) {
        inStart[v + 1] += inStart[v];
    }
    std::vector<std::pair<std::uint32_t, std::int64_t>> inEdges(static_cast<std::size_t>(m));
    {
        std::vector<std::uint64_t> next(inStart.begin(), inStart.end() - 1);
        for (std::size_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                inEdges[next[edge.target_id]++] = {static_cast<std::uint32_t>(v),
                                                   edge.value.resources[0]};
            }
        }
    }
    resetVertexBounds();
    // The dense relaxation needs every consumption positive and a table and work that fit.
    std::vector<std::uint64_t> valueStart(n + 1, 0);
    std::int64_t step = std::numeric_limits<std::int64_t>::max();
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    for (std::size_t v = 0; v < n; ++v) {
        for (const auto& edge : graph_.forward_graph[v].edges) {
            step = std::min<std::int64_t>(step, edge.value.resources[0]);
        }
        const VertexBuckets& vb = buckets.vertex(static_cast<std::uint32_t>(v));
        std::uint64_t width = 0;
        if (vb.count > 0) {
            width = static_cast<std::uint64_t>(std::int64_t{vb.ub} - std::int64_t{vb.lb} + 1);
            low = std::min<std::int64_t>(low, vb.lb);
            high = std::max<std::int64_t>(high, vb.ub);
        }
        valueStart[v + 1] = std::min(valueStart[v] + width, kMaxRelaxedValues + 1);
    }
    // With no vertex holding a bucket there is no value to relax (and low > high).
    bool byValue = m > 0 && step >= 1 && low <= high && valueStart[n] <= kMaxRelaxedValues;
    if (byValue) {
        // Every value meets every edge of its vertex once, and every block scans every vertex.
        const std::uint64_t blocks = static_cast<std::uint64_t>((high - low) / step + 1);
        const double work = static_cast<double>(valueStart[n]) *
                                (static_cast<double>(m) / static_cast<double>(n) + 1.0) +
                            static_cast<double>(blocks) * static_cast<double>(n);
        byValue = work <= static_cast<double>(kMaxRelaxedWork);
    }
    // The block of the dense relaxation: the most values below every consumption but those of
    // the short edges, whose pulls run on one thread, taking at most 1/kShortPullShare of the
    // pull work. An edge pulls over the values of its head forward and of its tail backward.
    std::int64_t blockSize = 1;
    if (byValue) {
        blockSize = step;
        std::vector<std::pair<std::int64_t, std::uint64_t>> pulls;
        pulls.reserve(static_cast<std::size_t>(m));
        std::uint64_t total = 0;
        const auto width = [&](std::uint32_t v) { return valueStart[v + 1] - valueStart[v]; };
        for (std::size_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                const std::uint64_t work =
                    width(edge.target_id) + width(static_cast<std::uint32_t>(v));
                pulls.emplace_back(edge.value.resources[0], work);
                total += work;
            }
        }
        std::sort(pulls.begin(), pulls.end());
        std::uint64_t shortWork = 0;
        for (const auto& [consumption, work] : pulls) {
            shortWork += work;
            if (shortWork * kShortPullShare > total) {
                // Edges consuming less than this one are the short ones.
                blockSize = std::max(step, consumption);
                break;
            }
        }
    }
    relaxByValue_ = byValue;
    relaxedStep_ = byValue ? step : 1;
    relaxedBlock_ = blockSize;
    relaxedLow_ = byValue ? low : 0;
    relaxedHigh_ = byValue ? high : -1;
    valueStart_ = std::move(valueStart);
    relaxed_[0].resize(n);
    relaxed_[1].resize(n);
    relaxedFront_[0].resize(n);
    relaxedFront_[1].resize(n);

    sizeFilter();
    buckets_ = std::move(buckets);
    inStart_ = std::move(inStart);
    inEdges_ = std::move(inEdges);
    buildLevels(Direction::Forward, forward);
    buildLevels(Direction::Backward, backward);
    forward.inboxes.resize(n);
    backward.inboxes.resize(n);
    forward.groups.resize(kStoreGroups);
    backward.groups.resize(kStoreGroups);
    static_assert(kStoreGroups <= 256, "store groups are numbered in a byte");
    const std::size_t groupSize = std::max<std::size_t>(1, (n + kStoreGroups - 1) / kStoreGroups);
    storeGroupOf_.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        storeGroupOf_[v] = static_cast<std::uint8_t>(v / groupSize);
    }
    forward_ = std::move(forward);
    backward_ = std::move(backward);
    stores_[0] = std::move(forwardStores);
    stores_[1] = std::move(backwardStores);
    negativeConsumption_ = negativeConsumption;
    // The middle of the first resource's span from the source's earliest to the target's latest
    // value (64-bit: the span may exceed 32 bits).
    if (n > 0) {
        midpoint_ = static_cast<std::int32_t>(firstResourceMidpoint());
    }
    initialized_ = true;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::clear() {
    clearStores();
    for (DirectionState* direction : {&forward_, &backward_}) {
        for (auto& flags : direction->dominated) {
            flags.clear();
        }
        for (auto& queue : direction->queues) {
            queue.clear();
        }
        std::fill(direction->pending.begin(), direction->pending.end(), 0);
        direction->late.clear();
        direction->taken.clear();
        // A level that an exception ended may have left mail behind.
        for (StoreGroup& group : direction->groups) {
            for (const std::uint32_t head : group.heads) {
                direction->inboxes[head].runs.clear();
                direction->inboxes[head].late.clear();
            }
            group.heads.clear();
        }
        direction->arrivals.clear();
        direction->passedPosition = 0;
        direction->iterations = 0;
        direction->labelsCreated = 0;
        direction->completionCuts = 0;
        direction->turns = 0;
        direction->cutShort = false;
        direction->threshold = bestCost_;
        direction->deadline = DeadlinePoll(this->deadline(), kDeadlinePollTurns);
    }
    targetDual_ = readTargetDual();
    iterationTotal_ = 0;
    searchComplete_ = true;
    bucketBounds_[0].clear();
    bucketBounds_[1].clear();
    relaxedWork_[0] = 0;
    relaxedWork_[1] = 0;
    storesStopped_.store(false, std::memory_order_relaxed);
}

// Pricing call

template <ResourceConfiguration Config>
void BucketEngine<Config>::solve() {
    initialize();
    clear();
    completionLevel_ = static_cast<std::int32_t>(std::min(settings_.Spp_CompletionBounds, 2u));
    bucketBoundsPending_ = false;
    bucketBoundsSearched_ = false;
    if (completionLevel_ == 1) {
        // The support's bounds per vertex change no pool (a label they cut closes no path the
        // pool keeps, nor does any label it would dominate): the gate may skip them after solves
        // where they did not pay.
        if (!completionGate_.start(true)) {
            completionLevel_ = 0;
        }
    } else {
        // The bucket bounds are not of that kind (they decide which paths beyond the cheapest
        // reach the pool), so whether a solve searches them is decided within the solve alone
        // (searchBucketBoundsWhenDue); the gate keeps no record of them.
        completionGate_.start(false);
    }
    // Set and bit rules have no exact backward extension, and a negative consumption breaks the
    // midpoint argument (a forward walk's first resource would not only grow): forward only.
    bidirectional_ = bidirectionalSetting() && !negativeConsumption_;
    markRepeatedHeads();
    prepareNgSteps();
    // The per-bucket relaxation (level 2) keeps no more walks than the support's (none passes
    // through its start again or leaves its end), and a bucket's bound is the least cost over a
    // part of the vertex's relaxed labels: it bounds at least as tightly as the support's vertex
    // bound, which is then not computed.
    const bool supportBounds = completionLevel_ == 1;
    if (supportBounds) {
        graphSupport_->computeCompletionBound(Direction::Forward);
        relaxedWork_[0] = graphSupport_->completionBoundLabels();
        graphSupport_->computeCompletionBound(Direction::Backward);
        relaxedWork_[1] = graphSupport_->completionBoundLabels();
    }
    fillVertexBounds(supportBounds);
    if (completionLevel_ >= 2) {
        if (completionGate_.adaptive()) {
            const std::uint64_t estimate = bucketSearchEstimate();
            bucketSearchLabels_ =
                estimate > std::numeric_limits<std::uint64_t>::max() / kLabelsPerSearchLabel
                    ? std::numeric_limits<std::uint64_t>::max()
                    : estimate * kLabelsPerSearchLabel;
            bucketBoundsPending_ = true;
        } else {
            searchBucketBounds();
        }
    }
    RuleWalker<Config>::startLabel(Direction::Forward, source_, data(source_), updateRules_,
                                   labelSize_, forwardStart_);
    if (bidirectional_) {
        // The directions walk a level each per round, side by side, then both prune with the
        // lower of their bounds: each gains from the paths the other closed, and what they
        // keep does not depend on timing.
        startDirection(Direction::Backward);
        startDirection(Direction::Forward);
        while (!forward_.walkDone || !backward_.walkDone) {
            stepRound(true);
            const std::int64_t bound = std::min(forward_.threshold, backward_.threshold);
            forward_.threshold = bound;
            backward_.threshold = bound;
            searchBucketBoundsWhenDue();
        }
    } else {
        startDirection(Direction::Forward);
        while (!forward_.walkDone) {
            stepRound(false);
            searchBucketBoundsWhenDue();
        }
    }
    searchComplete_ = !forward_.cutShort && !backward_.cutShort;
    // Past the deadline the joins are left out too: the run ends with the paths found so far.
    if (!searchComplete_ && this->deadline().passed()) return;
    splice();
    if (this->deadline().passed()) searchComplete_ = false;
    if (completionLevel_ == 1) {
        completionGate_.finish(forward_.completionCuts + backward_.completionCuts,
                               relaxedWork_[0] + relaxedWork_[1]);
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::searchBucketBounds() {
    bucketBoundsPending_ = false;
    bucketBoundsSearched_ = true;
    // Forward labels are bounded by the relaxation from the target, backward ones by the one
    // from the source; forward only, the latter is not needed.
    if (bidirectional_) {
        exec_.syncWait(
            Exec::Pool::Default, [this] { computeCompletionBoundBucket(Direction::Backward); },
            [this] { computeCompletionBoundBucket(Direction::Forward); }, multiThreading_);
    } else {
        computeCompletionBoundBucket(Direction::Backward);
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::searchBucketBoundsWhenDue() {
    // Between rounds: no task reads the bounds while they are searched, and the next round's
    // tasks, started after the search returned, see them whole. The labels made so far are the
    // same for every thread count, and so is the round at which the search comes.
    if (bucketBoundsPending_ && labelsCreated() >= bucketSearchLabels_) {
        searchBucketBounds();
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::splice() {
    const typename Splice<Config>::Context context{
        graph_,       stores_[0],      stores_[1], hardRules_, softRules_, *graphSupport_,
        bestCost_,    boundMutex_,     pathMutex_,       target_,      targetDual_,
        this->deadline()};
    Splice<Config>::run(context, exec_, multiThreading_);
}

// Labeling one direction

template <ResourceConfiguration Config>
void BucketEngine<Config>::buildLevels(Direction direction, DirectionState& state) const {
    const bool forward = direction == Direction::Forward;
    const std::uint64_t numBuckets = buckets_.numBuckets();
    const std::size_t n = buckets_.numVertices();
    const auto& order = forward ? buckets_.forwardOrder() : buckets_.backwardOrder();
    state.levelStart.clear();
    state.levelStart.push_back(0);
    state.levelOf.assign(static_cast<std::size_t>(numBuckets), 0);
    // Per vertex: the last level holding one of its buckets and the values those buckets span.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::vector<std::uint32_t> levelOfVertex(n, kNone);
    std::vector<std::int64_t> low(n, 0);
    std::vector<std::int64_t> high(n, 0);
    std::uint32_t level = 0;
    // Whether labels of the buckets of `from` in this level, moved by `consumption`, can land in
    // [lower, upper] at `to` (clipped to its window as extension clips them).
    const auto feeds = [&](std::uint32_t from, std::int64_t consumption, std::uint32_t to,
                           std::int64_t lower, std::int64_t upper) {
        if (levelOfVertex[from] != level) {
            return false;
        }
        const VertexBuckets& target = buckets_.vertex(to);
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (forward) {
            first = std::max<std::int64_t>(target.lb, low[from] + consumption);
            last = std::max<std::int64_t>(target.lb, high[from] + consumption);
        } else {
            first = std::min<std::int64_t>(target.ub, low[from] - consumption);
            last = std::min<std::int64_t>(target.ub, high[from] - consumption);
        }
        return first <= upper && last >= lower;
    };
    for (std::uint64_t position = 0; position < numBuckets; ++position) {
        const std::uint64_t bucket = order[position];
        const std::uint32_t w = buckets_.bucketVertex(bucket);
        const VertexBuckets& vb = buckets_.vertex(w);
        const std::uint64_t k = bucket - buckets_.bucketStart()[w];
        const std::int64_t lower = vb.lowerValue(k);
        const std::int64_t upper = vb.upperValue(k);
        bool conflict = false;
        if (position > state.levelStart.back()) {
            if (forward) {
                // Forward labels reach w over its in-going edges.
                for (std::uint64_t e = inStart_[w]; e < inStart_[w + 1] && !conflict; ++e) {
                    conflict = feeds(inEdges_[e].first, inEdges_[e].second, w, lower, upper);
                }
            } else {
                // Backward labels reach w over its out-going edges.
                for (const auto& edge : graph_.forward_graph[w].edges) {
                    if (feeds(edge.target_id, edge.value.resources[0], w, lower, upper)) {
                        conflict = true;
                        break;
                    }
                }
            }
        }
        if (conflict) {
            ++level;
            state.levelStart.push_back(position);
        }
        if (levelOfVertex[w] != level) {
            levelOfVertex[w] = level;
            low[w] = lower;
            high[w] = upper;
        } else {
            low[w] = std::min(low[w], lower);
            high[w] = std::max(high[w], upper);
        }
        state.levelOf[static_cast<std::size_t>(bucket)] = level;
    }
    if (numBuckets > 0) {
        state.levelStart.push_back(numBuckets);
    }
}

template <ResourceConfiguration Config>
bool BucketEngine<Config>::countIteration(DirectionState& state) {
    ++state.turns;
    if (state.deadline.passed()) {
        state.cutShort = true;
        return false;
    }
    const std::uint64_t limit = settings_.Pricer_MaxIterations;
    if (limit == 0) {
        return true;
    }
    if (++state.iterations < kIterationFlush) {
        return true;
    }
    std::uint64_t total = 0;
    {
        std::lock_guard lock(iterationMutex_);
        iterationTotal_ += state.iterations;
        total = iterationTotal_;
    }
    state.iterations = 0;
    if (total >= limit) {
        state.cutShort = true;
        return false;
    }
    return true;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::startDirection(Direction direction) {
    DirectionState& state = this->state(direction);
    const bool forward = direction == Direction::Forward;
    const std::uint32_t start = forward ? source_ : target_;
    state.walkDone = true;
    // A start vertex with an empty window holds no feasible label; with either end closed on
    // another window no path exists, and neither direction starts (the backward direction
    // closes paths against the forward start label).
    if (buckets_.vertex(start).count == 0 || !this->vertexOpen(source_) ||
        !this->vertexOpen(target_)) {
        return;
    }
    using Walker = RuleWalker<Config>;
    Walker::startLabel(direction, start, data(start), updateRules_, labelSize_,
                       state.scratch);
    const std::int64_t first = state.scratch.resources[0];
    const auto [entry, stored] = stores_[static_cast<int>(direction)][start].insert(std::move(state.scratch));
    if (!stored) {
        return;
    }
    // Position 0 is walked first: a label queued there before its turn is not late.
    state.passedPosition = 0;
    state.queues[buckets_.globalBucket(start, first)].push_back(*entry);
    state.walkDone = false;
    state.nextLevel = 0;
    state.round.clear();
    state.roundPosition = 0;
}

template <ResourceConfiguration Config>
std::span<const std::uint64_t> BucketEngine<Config>::nextLevel(Direction direction) {
    DirectionState& state = this->state(direction);
    const bool forward = direction == Direction::Forward;
    const std::uint64_t numBuckets = buckets_.numBuckets();
    if (state.nextLevel + 1 < state.levelStart.size()) {
        const auto& order = forward ? buckets_.forwardOrder() : buckets_.backwardOrder();
        const std::uint64_t begin = state.levelStart[state.nextLevel];
        const std::uint64_t end = state.levelStart[state.nextLevel + 1];
        ++state.nextLevel;
        // Labels stored during the level's turns into any of its buckets wait for a later turn.
        state.passedPosition = end - 1;
        return std::span(order).subspan(begin, end - begin);
    }
    // Every bucket has had its turn: the labels queued behind the walk are walked now, round by
    // round, bucket by bucket in the direction's order (the buckets of one level together),
    // until none is left.
    state.passedPosition = numBuckets;
    if (state.roundPosition == state.round.size()) {
        if (state.late.empty()) {
            state.walkDone = true;
            return {};
        }
        const auto& positions =
            forward ? buckets_.forwardPosition() : buckets_.backwardPosition();
        state.round.swap(state.late);
        state.late.clear();
        std::sort(state.round.begin(), state.round.end(),
                  [&](std::uint64_t a, std::uint64_t b) { return positions[a] < positions[b]; });
        for (const std::uint64_t bucket : state.round) {
            state.pending[bucket] = 0;
        }
        state.roundPosition = 0;
    }
    const std::size_t begin = state.roundPosition;
    std::size_t end = begin + 1;
    while (end < state.round.size() &&
           state.levelOf[state.round[end]] == state.levelOf[state.round[begin]]) {
        ++end;
    }
    state.roundPosition = end;
    return std::span<const std::uint64_t>(state.round).subspan(begin, end - begin);
}

template <ResourceConfiguration Config>
bool BucketEngine<Config>::takeLevel(Direction direction, std::span<const std::uint64_t> buckets) {
    DirectionState& state = this->state(direction);
    state.active = 0;
    state.levelLabels = 0;
    std::size_t labels = 0;
    for (const std::uint64_t bucket : buckets) {
        if (!countIteration(state)) {
            return false;
        }
        labels += state.queues[bucket].size();
    }
    // A small level is cut into small batches, so that its labels spread over the threads; a
    // large one into larger batches, whose labels share their heads more often, which makes
    // fewer runs to hand over. How labels are cut into batches changes no outcome.
    const std::size_t batchLabels =
        std::clamp<std::size_t>(labels / kLevelBatches, kMinBatchLabels, kMaxBatchLabels);
    std::size_t active = 0;
    for (const std::uint64_t bucket : buckets) {
        std::vector<std::uint64_t>& queue = state.queues[bucket];
        // Most buckets of a level wait empty: no search for their vertex.
        if (queue.empty()) {
            continue;
        }
        const std::uint32_t vertex = buckets_.bucketVertex(bucket);
        // A long queue is cut into batches (in queue order), so that one crowded bucket does not
        // hold up the level. Labels queued into this bucket from now on wait for a later turn.
        for (std::size_t begin = 0; begin < queue.size(); begin += batchLabels) {
            if (active == state.batches.size()) {
                state.batches.emplace_back();
            }
            Batch& batch = state.batches[active++];
            batch.bucket = bucket;
            batch.vertex = vertex;
            const std::size_t end = std::min(queue.size(), begin + batchLabels);
            batch.taken.assign(queue.begin() + static_cast<std::ptrdiff_t>(begin),
                               queue.begin() + static_cast<std::ptrdiff_t>(end));
        }
        state.levelLabels += queue.size();
        queue.clear();
    }
    state.active = active;
    return true;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::handOff(DirectionState& state) {
    // The labels themselves are gathered by the store groups' tasks (storeGroup): this serial
    // step costs one visit per batch.
    state.mail = 0;
    for (std::size_t i = 0; i < state.active; ++i) {
        const Batch& batch = state.batches[i];
        state.labelsCreated += batch.created;
        state.completionCuts += batch.completionCuts;
        if (batch.closed < state.threshold) {
            state.threshold = batch.closed;
        }
        state.mail += batch.madeCount;
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::storeGroup(Direction direction, std::size_t group) {
    DirectionState& state = this->state(direction);
    const bool all = group == kStoreGroups;
    std::vector<std::uint32_t>& heads = state.groups[all ? 0 : group].heads;
    // Each head's runs in batch order, as one serial hand-over would give them: the stores do
    // not depend on how the groups are spread over threads.
    for (std::size_t i = 0; i < state.active; ++i) {
        const Batch& batch = state.batches[i];
        const std::span<const HeadRun> runs =
            all ? std::span<const HeadRun>(batch.runs)
                : std::span<const HeadRun>(batch.groupRuns)
                      .subspan(batch.groupStart[group],
                               batch.groupStart[group + 1] - batch.groupStart[group]);
        for (const HeadRun& run : runs) {
            Inbox& inbox = state.inboxes[run.vertex];
            if (inbox.runs.empty()) {
                heads.push_back(run.vertex);
            }
            inbox.runs.push_back({static_cast<std::uint32_t>(i), run.begin, run.end});
        }
    }
    for (const std::uint32_t head : heads) {
        storeInbox(direction, head);
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::finishLevel(Direction direction) {
    DirectionState& state = this->state(direction);
    for (StoreGroup& group : state.groups) {
        for (const std::uint32_t head : group.heads) {
            Inbox& inbox = state.inboxes[head];
            state.late.insert(state.late.end(), inbox.late.begin(), inbox.late.end());
            inbox.late.clear();
            inbox.runs.clear();
        }
        group.heads.clear();
    }
    state.active = 0;
    // Paths found at the target lower the bound for the next level.
    for (const std::uint64_t index : state.arrivals) {
        const std::int64_t cost = stores_[static_cast<int>(direction)][target_].label(index).cost;
        if (cost < state.threshold && accepted(cost, chainLength(direction, target_, index))) {
            state.threshold = cost;
        }
    }
    state.arrivals.clear();
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::stepRound(bool both) {
    // The directions that take a level in this round: backward first, then forward.
    std::array<Direction, 2> directions{};
    std::size_t count = 0;
    for (const Direction direction : {Direction::Backward, Direction::Forward}) {
        DirectionState& state = this->state(direction);
        if (state.walkDone || (!both && direction == Direction::Backward)) {
            continue;
        }
        const std::span<const std::uint64_t> buckets = nextLevel(direction);
        if (state.walkDone) {
            continue;
        }
        if (!takeLevel(direction, buckets)) {
            state.active = 0;
            state.walkDone = true;
            continue;
        }
        directions[count++] = direction;
    }
    if (count == 0) {
        return;
    }
    DirectionState& first = state(directions[0]);
    DirectionState& second = state(directions[count - 1]);
    const std::size_t firstActive = first.active;
    const std::size_t secondActive = count == 2 ? second.active : 0;
    const std::size_t labels = first.levelLabels + (count == 2 ? second.levelLabels : 0);
    const std::size_t active = firstActive + secondActive;
    // Extension: the batches of both directions side by side; each reads the stores and its own
    // queue and writes only its batch.
    exec_.executeBulk(
        Exec::Pool::Default, active,
        [&](std::uint64_t i) {
            if (i < firstActive) {
                extendBatch(directions[0], first.batches[i]);
            } else {
                extendBatch(directions[count - 1], second.batches[i - firstActive]);
            }
        },
        multiThreading_ && active > 1 && labels >= kParallelLabels);
    handOff(first);
    if (count == 2) {
        handOff(second);
    }
    // Storing: the store groups of both directions side by side; each gathers its heads' labels
    // from the batches and writes only its heads' stores, dominance marks, buckets and inboxes.
    const std::uint64_t mail = first.mail + (count == 2 ? second.mail : 0);
    if (mail > 0 && !(multiThreading_ && mail >= kParallelMail && exec_.runsParallel(true))) {
        // On one thread all heads form one group, walked batch by batch: the same stores, with
        // no pass per group.
        for (std::size_t k = 0; k < count; ++k) {
            storeGroup(directions[k], kStoreGroups);
        }
    } else if (mail > 0) {
        exec_.executeBulk(
            Exec::Pool::Default, count * kStoreGroups,
            [&](std::uint64_t j) {
                if (j < kStoreGroups) {
                    storeGroup(directions[0], static_cast<std::size_t>(j));
                } else {
                    storeGroup(directions[count - 1], static_cast<std::size_t>(j - kStoreGroups));
                }
            },
            multiThreading_ && mail >= kParallelMail);
    }
    for (std::size_t k = 0; k < count; ++k) {
        finishLevel(directions[k]);
    }
    if (storesStopped_.load(std::memory_order_relaxed)) {
        for (DirectionState* state : {&forward_, &backward_}) {
            state->cutShort = true;
            state->walkDone = true;
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::markRepeatedHeads() {
    const std::size_t n = buckets_.numVertices();
    std::vector<std::uint32_t> seen(n, 0xFFFFFFFFu);
    for (const Direction direction : {Direction::Forward, Direction::Backward}) {
        std::vector<std::uint8_t>& repeated = repeatedHeads_[static_cast<int>(direction)];
        repeated.assign(n, 0);
        if (direction == Direction::Backward && !bidirectional_) {
            continue;
        }
        std::fill(seen.begin(), seen.end(), 0xFFFFFFFFu);
        for (std::uint32_t v = 0; v < n; ++v) {
            const auto edges = direction == Direction::Forward
                                   ? std::span(graph_.forward_graph[v].edges)
                                   : graph_.in_going(v);
            for (const auto& record : edges) {
                if (seen[record.target_id] == v) {
                    repeated[v] = 1;
                    break;
                }
                seen[record.target_id] = v;
            }
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::prepareNgSteps() {
    if constexpr (Config::kSimplePaths) {
        const std::size_t n = buckets_.numVertices();
        for (const Direction direction : {Direction::Forward, Direction::Backward}) {
            const int d = static_cast<int>(direction);
            std::vector<typename RuleWalker<Config>::NgStep>& steps = ngSteps_[d];
            const bool wanted = direction == Direction::Forward || bidirectional_;
            // The steps depend on the graph (fixed since initialize) and the neighbourhoods
            // alone: a table of the same revision is kept (on 100 customers preparing it took
            // a few per cent of a root's pricing).
            const std::uint64_t revision = RuleWalker<Config>::ngRevision(hardRules_);
            if (wanted && ngStepsKept_[d] && ngStepsRevision_[d] == revision) {
                continue;
            }
            steps.clear();
            ngStepsKept_[d] = false;
            if (!wanted) {
                continue;
            }
            ngStepsKept_[d] = true;
            ngStepsRevision_[d] = revision;
            const auto edgesOf = [&](std::uint32_t v) {
                return direction == Direction::Forward ? std::span(graph_.forward_graph[v].edges)
                                                       : graph_.in_going(v);
            };
            std::size_t ids = 0;
            for (std::uint32_t v = 0; v < n; ++v) {
                for (const auto& record : edgesOf(v)) {
                    ids = std::max<std::size_t>(ids, std::size_t{record.value.id} + 1);
                }
            }
            // A table the caches cannot hold costs more in misses than preparing a step per
            // batch and edge saves: then the batches prepare their own.
            if (2 * ids * sizeof(typename RuleWalker<Config>::NgStep) > kNgStepTableBytes) {
                continue;
            }
            steps.resize(ids);
            for (std::uint32_t v = 0; v < n; ++v) {
                for (const auto& record : edgesOf(v)) {
                    steps[record.value.id] = RuleWalker<Config>::ngStep(v, record.target_id, hardRules_);
                }
            }
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::extendBatch(Direction direction, Batch& batch) {
    const DirectionState& state = this->state(direction);
    const int d = static_cast<int>(direction);
    batch.madeCount = 0;
    batch.closed = GraphSupportInterface::maxCost;
    batch.created = 0;
    batch.completionCuts = 0;
    batch.runs.clear();
    const std::uint32_t vertex = batch.vertex;
    const Store& store = stores_[d][vertex];
    const std::vector<std::uint8_t>& dominated = state.dominated[vertex];
    batch.ready.clear();
    batch.readyLabels.clear();
    for (const std::uint64_t index : batch.taken) {
        // A label that a later arrival dominates can only make labels that its extensions
        // dominate.
        if (index < dominated.size() && dominated[index] != 0) {
            continue;
        }
        const Label& label = store.label(index);
        const std::int64_t sum = bound(direction, vertex, label.resources[0]) + label.cost;
        if (sum >= state.threshold) {
            if (plainBound_[d][vertex] + label.cost < state.threshold) {
                ++batch.completionCuts;
            }
            continue;
        }
        batch.ready.push_back(index);
        batch.readyLabels.push_back(&label);
    }
    batch.taken.clear();
    // Paths end at the target and start at the source: no forward label leaves the target and
    // no backward label leaves the source.
    if (batch.ready.empty() || vertex == (direction == Direction::Forward ? target_ : source_)) {
        // Nothing made: no runs (nor group runs below).
    } else if (repeatedHeads_[d][vertex] == 0) {
        // Edge by edge, each over every label: with one edge per head, each head's labels are
        // made in the order label by label would make them, and already side by side.
        extendOverEdges(direction, batch);
    } else {
        for (const std::uint64_t index : batch.ready) {
            extendLabel(direction, batch, index);
        }
        sortByHead(batch);
    }
    if (!multiThreading_ || !exec_.runsParallel(true)) {
        return;
    }
    // The runs by store group (a counting sort, stable), so that each group's task finds its
    // runs of this batch at once. On one thread all heads are stored as one group.
    std::array<std::uint32_t, kStoreGroups + 1>& groupStart = batch.groupStart;
    groupStart.fill(0);
    for (const HeadRun& run : batch.runs) {
        ++groupStart[storeGroupOf_[run.vertex] + 1];
    }
    for (std::size_t g = 0; g < kStoreGroups; ++g) {
        groupStart[g + 1] += groupStart[g];
    }
    batch.groupRuns.resize(batch.runs.size());
    std::array<std::uint32_t, kStoreGroups> place{};
    std::copy(groupStart.begin(), groupStart.end() - 1, place.begin());
    for (const HeadRun& run : batch.runs) {
        batch.groupRuns[place[storeGroupOf_[run.vertex]]++] = run;
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::sortByHead(Batch& batch) {
    // The labels made, by head vertex and, per head, in making order, cut into one run per head
    // (a counting sort over the heads met; the counts of this thread are zero between calls).
    thread_local std::vector<std::uint32_t> counts;
    if (counts.size() < buckets_.numVertices()) {
        counts.resize(buckets_.numVertices(), 0);
    }
    // Nothing below allocates once the counting starts, so the counts are left zero.
    batch.runs.clear();
    batch.runs.reserve(batch.madeCount);
    if (batch.sorted.size() < batch.madeCount) {
        batch.sorted.resize(batch.madeCount);
    }
    for (std::size_t k = 0; k < batch.madeCount; ++k) {
        const std::uint32_t head = batch.made[k].vertex;
        if (counts[head]++ == 0) {
            batch.runs.push_back({head, 0, 0});
        }
    }
    std::uint32_t next = 0;
    for (HeadRun& run : batch.runs) {
        run.begin = next;
        run.end = next;
        next += counts[run.vertex];
        // From here on counts holds the run's position in the batch's runs.
        counts[run.vertex] = static_cast<std::uint32_t>(&run - batch.runs.data());
    }
    // The labels move to their places while they are still in this thread's cache, so that
    // each head's store reads its runs front to back. Labels with buffers are swapped, which
    // keeps the buffers of both sides.
    for (std::size_t k = 0; k < batch.madeCount; ++k) {
        HeadRun& run = batch.runs[counts[batch.made[k].vertex]];
        if constexpr (std::is_trivially_copyable_v<Label>) {
            batch.sorted[run.end++] = batch.made[k];
        } else {
            std::swap(batch.sorted[run.end++], batch.made[k]);
        }
    }
    for (const HeadRun& run : batch.runs) {
        counts[run.vertex] = 0;
    }
    // The sorted labels are the batch's labels from here on.
    std::swap(batch.made, batch.sorted);
}

template <ResourceConfiguration Config>
template <class Close, class Extend>
inline void BucketEngine<Config>::forEachHead(Direction direction, std::uint32_t vertex,
                                              const Close& closeAtSource, const Extend& extend) {
    const bool forward = direction == Direction::Forward;
    const auto edges = forward ? std::span(graph_.forward_graph[vertex].edges)
                               : graph_.in_going(vertex);
    for (const auto& record : edges) {
        const std::uint32_t w = record.target_id;
        const EdgeData& edge = record.value;
        if (!graphFilter_.is_existing_edge(edge.id)) {
            continue;
        }
        // No walk passes through its start vertex again, and backward labels never enter the
        // source (the join over the source's out-edges closes those paths, and its cost, when
        // improving, tightens the pruning bound) or the target.
        if (w == source_ || (!forward && w == target_)) {
            if (!forward && w == source_ && bidirectional_) {
                closeAtSource(edge);
            }
            continue;
        }
        const VertexBuckets& target = buckets_.vertex(w);
        // A vertex with an empty window holds no feasible label and owns no bucket.
        if (target.count == 0) {
            continue;
        }
        extend(w, edge, target);
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::extendOverEdges(Direction direction, Batch& batch) {
    const int d = static_cast<int>(direction);
    const std::uint32_t vertex = batch.vertex;
    const std::int64_t threshold = state(direction).threshold;
    const VertexData& vertexData = data(vertex);
    const std::size_t readyCount = batch.ready.size();
    forEachHead(
        direction, vertex,
        [&](const EdgeData& edge) {
            for (std::size_t r = 0; r < readyCount; ++r) {
                closePath(direction, batch, *batch.readyLabels[r], batch.ready[r], vertex, edge);
            }
        },
        [&](std::uint32_t w, const EdgeData& edge, const VertexBuckets& head) {
            // Copied, with the head's bounds, so that nothing the labels are made into is read
            // back.
            const VertexBuckets target = head;
            const VertexData& wData = data(w);
            const auto begin = static_cast<std::uint32_t>(batch.madeCount);
            // bound(direction, w, value), with what depends on the head taken once per edge.
            const std::int64_t vertexBound = vertexBound_[d][w];
            const std::int64_t plainBound = plainBound_[d][w];
            const std::vector<std::int64_t>& bucketBounds = bucketBounds_[1 - d];
            const std::int64_t* headBounds =
                bucketBounds.empty() ? nullptr : bucketBounds.data() + buckets_.bucketStart()[w];
            // The ng-route step into w serves every label of the batch: from the solve's table,
            // or prepared when the first label gets that far. Left unset until then (no clearing
            // of its table per edge).
            typename RuleWalker<Config>::NgStep ngStep;
            bool ngStepReady = false;
            const auto ngStepOf = [&]() -> const typename RuleWalker<Config>::NgStep& {
                if (!ngSteps_[d].empty()) {
                    return ngSteps_[d][edge.id];
                }
                if (!ngStepReady) {
                    ngStep = RuleWalker<Config>::ngStep(vertex, w, hardRules_);
                    ngStepReady = true;
                }
                return ngStep;
            };
            for (std::size_t r = 0; r < readyCount; ++r) {
                extendOver(direction, batch, *batch.readyLabels[r], batch.ready[r], vertex, w,
                           edge, target, vertexData, wData, threshold, plainBound,
                           [&](std::int64_t reached) {
                               return headBounds == nullptr
                                          ? vertexBound
                                          : std::max(vertexBound,
                                                     headBounds[target.bucketOf(reached)]);
                           },
                           ngStepOf);
            }
            if (batch.madeCount > begin) {
                batch.runs.push_back({w, begin, static_cast<std::uint32_t>(batch.madeCount)});
            }
        });
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::extendLabel(Direction direction, Batch& batch,
                                       std::uint64_t labelIndex) {
    const bool forward = direction == Direction::Forward;
    const std::uint32_t vertex = batch.vertex;
    // Paths end at the target and start at the source: no forward label leaves the target and
    // no backward label leaves the source.
    if (vertex == (forward ? target_ : source_)) {
        return;
    }
    // The stores do not change while labels are extended: the parent stays in place.
    const Label& label = stores_[static_cast<int>(direction)][vertex].label(labelIndex);
    const std::int64_t threshold = state(direction).threshold;
    const VertexData& vertexData = data(vertex);
    forEachHead(
        direction, vertex,
        [&](const EdgeData& edge) {
            closePath(direction, batch, label, labelIndex, vertex, edge);
        },
        [&](std::uint32_t w, const EdgeData& edge, const VertexBuckets& target) {
            // One label per edge: no ng-route step is prepared.
            extendOver(direction, batch, label, labelIndex, vertex, w, edge, target, vertexData,
                       data(w), threshold, plainBound_[static_cast<int>(direction)][w],
                       [&](std::int64_t reached) { return bound(direction, w, reached); },
                       nullptr);
        });
}

template <ResourceConfiguration Config>
template <class HeadBound, class NgStepOf>
inline void BucketEngine<Config>::extendOver(Direction direction, Batch& batch, const Label& label,
                                             std::uint64_t index, std::uint32_t vertex,
                                             std::uint32_t w, const EdgeData& edge,
                                             const VertexBuckets& target,
                                             const VertexData& vertexData, const VertexData& wData,
                                             std::int64_t threshold, std::int64_t plainBound,
                                             const HeadBound& headBound, const NgStepOf& ngStepOf) {
    using Walker = RuleWalker<Config>;
    const bool forward = direction == Direction::Forward;
    const std::int64_t value = label.resources[0];
    const std::int64_t consumption = edge.resources[0];
    // Forward arrivals never lie below the bucket layout (the earliest arrival) nor backward
    // departures above it; one beyond its other end completes no path.
    if (forward ? value + consumption > target.ub : value - consumption < target.lb) {
        return;
    }
    const std::int64_t reached = forward
                                     ? std::max<std::int64_t>(target.lb, value + consumption)
                                     : std::min<std::int64_t>(target.ub, value - consumption);
    // The sum may equal the bound (hence -1): the new label is tested again, strictly, at its
    // bucket's turn.
    if (headBound(reached) + edge.reducedCost + label.cost - 1 >= threshold) {
        if (plainBound + edge.reducedCost + label.cost - 1 < threshold) {
            ++batch.completionCuts;
        }
        return;
    }
    if (bidirectional_ &&
        (forward ? value + consumption >= midpoint_ : value - consumption < midpoint_)) {
        // The splice closes the path over an edge into the target; its cost, when improving,
        // tightens the pruning bound.
        if (forward && w == target_) {
            closePath(direction, batch, label, index, vertex, edge);
        }
        return;
    }
    if (!Walker::passesHardRules(direction, w, label, vertexData, wData, edge, hardRules_)) {
        return;
    }
    const auto made = [&]() -> Label& {
        if (batch.madeCount == batch.made.size()) {
            batch.made.emplace_back();
        }
        return batch.made[batch.madeCount++];
    };
    if constexpr (std::is_null_pointer_v<NgStepOf>) {
        if (!Walker::ngAllows(label, w, hardRules_)) {
            return;
        }
        Walker::extend(direction, w, label, vertexData, wData, edge, edge.reducedCost,
                       updateRules_, labelSize_, made());
    } else {
        const typename Walker::NgStep& ngStep = ngStepOf();
        if (!Walker::ngAllows(label, ngStep, hardRules_)) {
            return;
        }
        Walker::extend(direction, w, label, vertexData, wData, edge, edge.reducedCost,
                       updateRules_, labelSize_, made(), ngStep);
    }
    Label& next = batch.made[batch.madeCount - 1];
    next.predecessor = index + 1;
    ++batch.created;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::storeInbox(Direction direction, std::uint32_t vertex) {
    DirectionState& state = this->state(direction);
    const bool forward = direction == Direction::Forward;
    Inbox& inbox = state.inboxes[vertex];
    Store& store = stores_[static_cast<int>(direction)][vertex];
    std::vector<std::uint8_t>& dominated = state.dominated[vertex];
    std::uint32_t sincePoll = 0;
    for (const MailRun& run : inbox.runs) {
        Batch& batch = state.batches[run.batch];
        for (std::uint32_t t = run.begin; t < run.end; ++t) {
            if (++sincePoll == kDeadlinePollLabels) {
                sincePoll = 0;
                if (storesStopped_.load(std::memory_order_relaxed) || this->deadline().passed()) {
                    // The rest of the mail is dropped: the search ends cut short after this level.
                    storesStopped_.store(true, std::memory_order_relaxed);
                    return;
                }
            }
            Label& made = batch.made[t];
            const std::int64_t first = made.resources[0];
            const auto [entry, stored] = store.insert(std::move(made));
            if (!stored) {
                continue;
            }
            const auto position = static_cast<std::size_t>(entry - store.begin());
            const std::uint64_t index = *entry;
            store.markDominatedBy(position, [&](std::uint64_t slot) {
                if (slot >= dominated.size()) {
                    dominated.resize(std::max<std::size_t>(slot + 1, 2 * dominated.size()), 0);
                }
                dominated[slot] = 1;
            });
            if (index < dominated.size()) {
                dominated[index] = 0;
            }
            // Dominated labels only lengthen the store's scans: once they are a quarter of it
            // they leave its index (their pool slots stay for the labels extended from them).
            if (store.coveredCount() * 4 > store.size()) {
                store.dropCovered();
            }
            if (forward && vertex == target_) {
                state.arrivals.push_back(index);
                continue;
            }
            enqueue(direction, state, buckets_.globalBucket(vertex, first), index, inbox.late);
        }
    }
}

template <ResourceConfiguration Config>
std::int64_t BucketEngine<Config>::chainLength(Direction direction, std::uint32_t vertex,
                                               std::uint64_t index) const noexcept {
    // The stores walked are this direction's own.
    const bool forward = direction == Direction::Forward;
    const std::vector<Store>& stores = stores_[forward ? 0 : 1];
    std::int64_t edges = 0;
    for (const Label* label = &stores[vertex].label(index);
         label->predecessor != Label::kNoPredecessor; ++edges) {
        const auto& record = *graph_.edges_by_id[label->edge];
        label = &stores[forward ? record.source_id : record.target_id].label(
            label->predecessor - 1);
    }
    return edges;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::closePath(Direction direction, Batch& batch, const Label& label,
                                     std::uint64_t labelIndex, std::uint32_t vertex,
                                     const EdgeData& edge) {
    using Walker = RuleWalker<Config>;
    const std::int64_t threshold = std::min(state(direction).threshold, batch.closed);
    if (direction == Direction::Forward) {
        // The label over its edge into the target, as the extension would make it.
        const VertexData& vertexData = data(vertex);
        const VertexData& sinkData = data(target_);
        if (label.cost + edge.reducedCost >= threshold ||
            !Walker::passesHardRules(direction, target_, label, vertexData, sinkData, edge,
                                     hardRules_) ||
            !Walker::ngAllows(label, target_, hardRules_)) {
            return;
        }
        Label& closed = batch.closeScratch;
        Walker::extend(direction, target_, label, vertexData, sinkData, edge, edge.reducedCost,
                       updateRules_, labelSize_, closed);
        if (closed.cost < threshold &&
            accepted(closed.cost, chainLength(direction, vertex, labelIndex) + 1)) {
            batch.closed = closed.cost;
        }
        return;
    }
    // The label joined with the forward start label over its edge from the source, as the
    // splice would join them.
    const std::int64_t base = label.cost + edge.reducedCost;
    if (base >= threshold ||
        !Walker::joinFeasible(forwardStart_, label, data(source_), data(vertex), edge,
                              hardRules_)) {
        return;
    }
    const std::int64_t cost = base + Walker::joinCharges(forwardStart_, label, softRules_);
    if (cost < threshold && accepted(cost, chainLength(direction, vertex, labelIndex) + 1)) {
        batch.closed = cost;
    }
}

template class BucketEngine<VE>;
template class BucketEngine<VE_S>;
template class BucketEngine<VE_GV>;
template class BucketEngine<VE_GV_S>;
template class BucketEngine<General>;
template class BucketEngine<General_S>;

}  // namespace tarvek
