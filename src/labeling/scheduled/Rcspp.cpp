#include "labeling/scheduled/Rcspp.hpp"

#include "graph/StrongComponents.hpp"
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

// The slot of a vertex that holds first-resource value x: slots are aligned on the window's
// lower bound, and a value below it belongs to the first slot. 64-bit throughout: window ends
// and consumptions are arbitrary 32-bit values.
constexpr std::int64_t slotOf(std::int64_t lowerBound, std::int64_t step, std::int64_t x) {
    if (x <= lowerBound) {
        return lowerBound;
    }
    // Vertices on cycles of unit consumption have step 1, and the task graph asks for their
    // slots once per edge and slot: no division for them.
    return step == 1 ? x : lowerBound + (x - lowerBound) / step * step;
}

template <class VD>
std::int64_t lowerOf(const VD& data) {
    return data[0];
}
template <class VD>
std::int64_t upperOf(const VD& data) {
    return data[1];
}


// The window and step of a vertex's slots, as the dependency rule reads them, and the step's
// reciprocal (stepInverse).
struct SlotWindow {
    std::int64_t lower;
    std::int64_t upper;
    std::int64_t step;
    std::uint64_t inverse;
};

// x / step for 0 <= x < 2^32 and 2 <= step < 2^32, by a multiplication with
// stepInverse(step): the task graph divides by the neighbour's step once per released task and
// edge, and a 64-bit division takes several times as long.
constexpr std::uint64_t stepInverse(std::int64_t step) {
    return step < 2 ? 0 : ~std::uint64_t{0} / static_cast<std::uint64_t>(step) + 1;
}
constexpr std::int64_t divideByStep(std::int64_t x, std::uint64_t inverse) {
    using Wide = unsigned __int128;
    return static_cast<std::int64_t>((Wide{inverse} * static_cast<std::uint64_t>(x)) >> 64);
}

// The index (from 0) of the slot of a vertex (window from `lowerBound`, slots of `step`) that
// holds first-resource value x; a value below the window belongs to the first slot.
constexpr std::int64_t indexOf(std::int64_t lowerBound, std::int64_t step, std::int64_t x) {
    if (x <= lowerBound) {
        return 0;
    }
    return step == 1 ? x - lowerBound : (x - lowerBound) / step;
}

// The index of the slot of the neighbour (window `w`) whose task of the same direction waits
// for the task of slot `slot` of the vertex (window `u`) over an edge consuming `g`; -1 when
// none does. Called for every released task and edge: inlined, and an index rather than a slot
// value, so that naming the fed task takes no division (the slot index of a value within w's
// window lies below 2^32 from its lower end: windows are 32-bit).
[[gnu::always_inline]] inline std::int64_t fedIndex(Direction direction, std::int64_t slot,
                                                    const SlotWindow& u, const SlotWindow& w,
                                                    std::int64_t g) {
    const std::int64_t lbU = u.lower;
    const std::int64_t ubU = u.upper;
    const std::int64_t stepU = u.step;
    const std::int64_t lbW = w.lower;
    const std::int64_t ubW = w.upper;
    const std::int64_t stepW = w.step;
    const std::int64_t b = slot;
    // A neighbour with an empty window holds no feasible label and runs no task.
    if (ubW < lbW) {
        return -1;
    }
    if (direction == Direction::Forward) {
        if (b + g > ubW) {
            return -1;
        }
        const std::int64_t x = b + g;
        const std::int64_t l =
            x <= lbW ? 0 : (stepW == 1 ? x - lbW : divideByStep(x - lbW, w.inverse));
        const std::int64_t h = b + stepU;
        if (h > ubU || h + g > ubW) {
            return l;
        }
        // The next slot's arrival lies in slot l too when it is below slot l's end (no second
        // division: the values only rise).
        if (h + g < lbW + (l + 1) * stepW) {
            return -1;
        }
        return l;
    }
    // Values may be negative: only the neighbour's window bounds t - g (64-bit, no overflow).
    const std::int64_t t = std::min(b + stepU - 1, ubU);
    if (t - g < lbW) {
        return -1;
    }
    const std::int64_t x = std::min(t - g, ubW);
    const std::int64_t l =
        x <= lbW ? 0 : (stepW == 1 ? x - lbW : divideByStep(x - lbW, w.inverse));
    if (b <= lbU) {
        return l;
    }
    const std::int64_t t2 = b - 1;
    if (t2 - g < lbW) {
        return l;
    }
    // The slot below leaves from slot l too when its latest value, no higher, reaches slot l's
    // start.
    if (std::min(t2 - g, ubW) >= lbW + l * stepW) {
        return -1;
    }
    return l;
}

constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::max();

// The least values under value[to] <= step(from value, arc) over the arcs of `arcs`, from the
// seeds already in `value` (kNoValue: none). step returns kNoValue or a value no less than the
// one it extends, so that on a graph with cycles the first value taken from the heap for a
// vertex is its least; on an acyclic graph `order` (a topological order, walked backwards when
// `reverse`) settles every vertex in one pass.
template <class Arcs, class Step>
void settleLeast(std::vector<std::int64_t>& value, const std::vector<std::uint32_t>& order,
                 bool reverse, std::vector<std::pair<std::int64_t, std::uint32_t>>& heap,
                 const Arcs& arcs, const Step& step) {
    const auto relax = [&](std::uint32_t from, auto&& improved) {
        const std::int64_t x = value[from];
        arcs(from, [&](std::uint32_t to, std::uint32_t edge) {
            const std::int64_t y = step(x, to, edge, from);
            if (y < value[to]) {
                value[to] = y;
                improved(to);
            }
        });
    };
    if (!order.empty()) {
        const std::size_t n = order.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint32_t from = order[reverse ? n - 1 - k : k];
            if (value[from] != kNoValue) {
                relax(from, [](std::uint32_t) {});
            }
        }
        return;
    }
    heap.clear();
    for (std::uint32_t v = 0; v < value.size(); ++v) {
        if (value[v] != kNoValue) {
            heap.emplace_back(value[v], v);
        }
    }
    const std::greater<> later;
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const auto [x, from] = heap.back();
        heap.pop_back();
        if (x != value[from]) {
            continue;
        }
        relax(from, [&](std::uint32_t to) {
            heap.emplace_back(value[to], to);
            std::push_heap(heap.begin(), heap.end(), later);
        });
    }
}

// The steps of the reach limits' searches (see computeReachLimits), from value x over an edge
// consuming c, with the window [low, high] that bounds the step: kNoValue to kNoValue, and no
// branch, so that relaxSets runs in vector code. Finite values stay within sums of the int32
// inputs over paths, far from the int64 ends.
constexpr std::int64_t kLeastValue = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t knownOrZero(std::int64_t x) { return x == kNoValue ? 0 : x; }
// Forward, the least value on arrival (waiting up to the lower end of the head's window).
constexpr std::int64_t earliestStep(std::int64_t x, std::int64_t c, std::int64_t low,
                                    std::int64_t high) {
    const std::int64_t y = knownOrZero(x) + c;
    const std::int64_t at = std::max(y, low);
    return x == kNoValue || y > high ? kNoValue : at;
}
// Backward and negated, the greatest value that leaves the tail (window [low, high]) in time.
constexpr std::int64_t latestStep(std::int64_t x, std::int64_t c, std::int64_t low,
                                  std::int64_t high) {
    const std::int64_t value = -knownOrZero(x);
    const std::int64_t at = -std::min(value - c, high);
    return x == kNoValue || low + c > value ? kNoValue : at;
}
// Forward from the tail (window [low, high]): kLeastValue (every value) is taken like any value
// at most the upper end.
constexpr std::int64_t leastStep(std::int64_t x, std::int64_t c, std::int64_t low,
                                 std::int64_t high) {
    const std::int64_t at = std::max(low, knownOrZero(x)) + c;
    return x > high ? kNoValue : at;
}
// Backward from the head (window [low, high]) and negated: kLeastValue stands for every value.
constexpr std::int64_t mostStep(std::int64_t x, std::int64_t c, std::int64_t low,
                                std::int64_t high) {
    const bool every = x == kLeastValue;
    const std::int64_t value = every ? high : -knownOrZero(every ? 0 : x);
    const std::int64_t at = c - std::min(high, value);
    return x == kNoValue || (!every && low > value) ? kNoValue : at;
}

// y[i] = min(y[i], step(x[i], use[i], low[i], high[i])) for every set i; whether one fell.
template <std::int64_t (*Step)(std::int64_t, std::int64_t, std::int64_t, std::int64_t)>
bool relaxSets(std::size_t sets, const std::int64_t* __restrict x, std::int64_t* __restrict y,
               const std::int32_t* __restrict use, const std::int32_t* __restrict low,
               const std::int32_t* __restrict high) {
    // Changes gathered by exclusive or, which the vectorizer takes (a comparison it does not).
    std::int64_t fell = 0;
    for (std::size_t i = 0; i < sets; ++i) {
        const std::int64_t next = Step(x[i], use[i], low[i], high[i]);
        const std::int64_t old = y[i];
        const std::int64_t least = std::min(old, next);
        y[i] = least;
        fell |= old ^ least;
    }
    return fell != 0;
}

// settleLeast for several independent value sets at once, value[v * sets + i] for set i, each
// with a step like settleLeast's: step(i, x, to, edge, from); relax(x, y, to, edge, from) takes
// the values y of `to` down to the steps from the values x of `from` in every set at once and
// tells whether one fell. Label-correcting sweeps over
// `order` (walked backwards when `reverse`), each relaxing the arcs of the vertices whose values
// fell since they were last relaxed, until a sweep finds none. The least values over all walks
// are the least fixed point whatever the order of relaxations: with a topological order one
// sweep settles everything, and in an order where few arcs lead back a few sweeps do. Once
// `budget` vertices were relaxed without the end, each set is settled on its own by settleLeast's
// heap, seeded with the values reached so far: each is a walk's value no higher than the seed it
// came from, so the heap ends at the same least values.
template <class Arcs, class Relax, class Step>
void settleLeastSets(std::vector<std::int64_t>& value, std::size_t sets,
                     const std::vector<std::uint32_t>& order, bool reverse, std::size_t budget,
                     std::vector<std::uint8_t>& dirty, std::vector<std::int64_t>& column,
                     std::vector<std::pair<std::int64_t, std::uint32_t>>& heap, const Arcs& arcs,
                     const Relax& relax, const Step& step) {
    const std::size_t n = order.size();
    dirty.assign(n, 0);
    bool pending = false;
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t i = 0; i < sets && dirty[v] == 0; ++i) {
            dirty[v] = value[v * sets + i] != kNoValue;
        }
        pending = pending || dirty[v] != 0;
    }
    std::size_t relaxed = 0;
    while (pending && relaxed < budget) {
        for (std::size_t k = 0; k < n && relaxed < budget; ++k) {
            const std::uint32_t from = order[reverse ? n - 1 - k : k];
            if (dirty[from] == 0) {
                continue;
            }
            dirty[from] = 0;
            ++relaxed;
            const std::int64_t* const x = value.data() + std::size_t{from} * sets;
            arcs(from, [&](std::uint32_t to, std::uint32_t edge) {
                // A loop lowers no value (a graph with one has a cycle, where the steps never
                // lower what they extend), and skipping it keeps x and y apart.
                if (to == from) {
                    return;
                }
                if (relax(x, value.data() + std::size_t{to} * sets, to, edge, from)) {
                    dirty[to] = 1;
                }
            });
        }
        pending = std::find(dirty.begin(), dirty.end(), 1) != dirty.end();
    }
    if (!pending) {
        return;
    }
    static const std::vector<std::uint32_t> kNoOrder;
    column.resize(n);
    for (std::size_t i = 0; i < sets; ++i) {
        for (std::size_t v = 0; v < n; ++v) {
            column[v] = value[v * sets + i];
        }
        settleLeast(column, kNoOrder, false, heap, arcs,
                    [&](std::int64_t x, std::uint32_t to, std::uint32_t edge, std::uint32_t from) {
                        return step(i, x, to, edge, from);
                    });
        for (std::size_t v = 0; v < n; ++v) {
            value[v * sets + i] = column[v];
        }
    }
}

}  // namespace

template <ResourceConfiguration Config>
Rcspp<Config>::Rcspp(Logger& logger, const Settings& settings, Exec& exec, Support* graphSupport,
                     const Graph& graph, const model::VertexId& source,
                     const model::VertexId& target, std::int64_t& bestCost,
                     const HardRules& hardRules, const SoftRules& softRules,
                     const UpdateRules& updateRules, const SetupDataRules& setupDataRules,
                     const DominanceContainer& dominanceTypesForward,
                     const DominanceContainer& dominanceTypesBackward, std::uint64_t labelSize)
    : Frame("Rcspp", 2, logger, settings, exec, graphSupport, graph, source, target, bestCost,
            hardRules, softRules, updateRules, setupDataRules, dominanceTypesForward,
            dominanceTypesBackward, labelSize),
      join_(hardRules) {}

template <ResourceConfiguration Config>
Rcspp<Config>::~Rcspp() = default;

// Interface

template <ResourceConfiguration Config>
void Rcspp<Config>::solve() {
    prepareTasks();
    if (sparse_) {
        // Sparse slots are created by the labels of this solve: there is no task graph to
        // record or replay.
        scheduleReplayed_ = false;
        sparseLoop();
        completionGate_.finish(completionCuts_, completionWork_);
        closingGate_.finish(closingCuts_, closingWork_);
        return;
    }
    // The rule list is read again and every edge's join terms are computed anew: the vertex
    // and edge data may have changed since the last solve.
    join_.size(labelSize_);
    ++joinSolve_;
    joinTerms_.resize(forwardCursors_.size() * join_.termWords());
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
        mainLoop();
        recording_ = false;
        // A solve stopped by the deadline started only some of the tasks.
        scheduleRecorded_ = useRecordedSchedule_ && outstanding_ == 0;
        scheduleBidirectional_ = bidirectional_;
    }
    completionGate_.finish(completionCuts_, completionWork_);
    closingGate_.finish(closingCuts_, closingWork_);
}

template <ResourceConfiguration Config>
void Rcspp<Config>::prepareTasks() {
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
    if (!sparse_) {
        initializeDependencies();
    }
    prepareClosingEdges();
}

template <ResourceConfiguration Config>
void Rcspp<Config>::prepareClosingEdges() {
    closingStart_.clear();
    closingEdges_.clear();
    closingCuts_ = 0;
    closingWork_ = 0;
    // Without the midpoint the target's forward tasks close every path as its labels arrive.
    // Where the support's bound already prunes well (pricing near the end of column generation)
    // the pool's threshold cuts few labels, and closing costs an extension per label: the gate
    // keeps it for the solves where the threshold cut at least as many labels as closing cost.
    if (!closingGate_.start(earlyClosing_ && bidirectional_ && !sparse_ && hasSlots(target_))) {
        return;
    }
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
void Rcspp<Config>::closeAtTarget(std::uint32_t vertex, const VertexData& vertexData,
                                  const Label& label) {
    const VertexData& targetData = data(target_);
    const std::int64_t latest = layout_[target_].upperBound;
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
void Rcspp<Config>::offerForwardPath(const Label& parent, std::uint32_t edge, std::int64_t cost) {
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
std::int64_t Rcspp<Config>::completionCeiling() const {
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
void Rcspp<Config>::computeCompletionNow() {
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
void Rcspp<Config>::initialize() {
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
    inStart_.assign(n + 1, 0);
    outStart_.assign(n + 1, 0);
    inPlace_.assign(m, 0);
    outPlace_.assign(m, 0);
    std::uint32_t inCount = 0;
    std::uint32_t outCount = 0;
    inNeighbours_.clear();
    outNeighbours_.clear();
    for (std::uint32_t v = 0; v < n; ++v) {
        inStart_[v] = inCount;
        for (const auto& edge : graph_.in_going(v)) {
            inPlace_[edge.value.id] = inCount++;
            inNeighbours_.push_back({edge.value.resources[0], edge.target_id, edge.value.id});
        }
        outStart_[v] = outCount;
        for (const auto& edge : graph_.forward_graph[v].edges) {
            outPlace_[edge.value.id] = outCount++;
            outNeighbours_.push_back({edge.value.resources[0], edge.target_id, edge.value.id});
        }
    }
    inStart_[n] = inCount;
    outStart_[n] = outCount;
    forwardReady_.assign(inCount, 0);
    backwardReady_.assign(outCount, 0);
    // Kahn's order over every edge, whatever a filter later removes: topological when the graph
    // has no cycle. When every vertex left waits on another (a cycle), the first of them by
    // number goes next, so that only edges closing cycles lead back to an earlier place.
    reachOrder_.clear();
    reachAcyclic_ = true;
    {
        std::vector<std::uint32_t> pending(n);
        for (std::uint32_t v = 0; v < n; ++v) {
            pending[v] = inStart_[v + 1] - inStart_[v];
        }
        const auto place = [&](std::uint32_t v) {
            reachOrder_.push_back(v);
            // Placed: no longer a candidate.
            pending[v] = std::numeric_limits<std::uint32_t>::max();
        };
        for (std::uint32_t v = 0; v < n; ++v) {
            if (pending[v] == 0) {
                place(v);
            }
        }
        std::uint32_t next = 0;
        for (std::size_t k = 0; reachOrder_.size() < n; ++k) {
            if (k == reachOrder_.size()) {
                while (pending[next] == std::numeric_limits<std::uint32_t>::max()) {
                    ++next;
                }
                reachAcyclic_ = false;
                place(next);
            }
            const std::uint32_t u = reachOrder_[k];
            for (std::uint32_t e = outStart_[u]; e < outStart_[u + 1]; ++e) {
                const std::uint32_t w = outNeighbours_[e].vertex;
                if (pending[w] != std::numeric_limits<std::uint32_t>::max() && --pending[w] == 0) {
                    place(w);
                }
            }
        }
    }
    reachComputed_.clear();
    resetVertexBounds();
    initialized_ = true;
    bidirectional_ = bidirectional_ && !sparse_;
}

template <ResourceConfiguration Config>
std::uint32_t Rcspp<Config>::dependencyCount(const Task& task) const {
    if (task.vertex >= layout_.size()) {
        return 0;
    }
    const std::int64_t index = slotIndex(task.vertex, task.slot);
    if (index < 0) {
        return 0;
    }
    return dependencies_.empty() ? 0 : dependencies_[taskIndex(task)];
}

// Set-up

template <ResourceConfiguration Config>
void Rcspp<Config>::initializeLabelStorage() {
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
            {lb, ub, step, count, static_cast<std::int64_t>(totalSlots), stepInverse(step)});
        totalSlots += static_cast<std::uint64_t>(count);
    }
    // Beyond the memory budget of the dense layout, or a layout far finer than a graph of its
    // size needs, slots are made only where labels arrive.
    const std::uint64_t denseLimit =
        std::min<std::uint64_t>(kMaxSlotBytes / kBytesPerSlot,
                                kDenseSlotsPerVertex * std::max<std::uint64_t>(n, 1));
    const bool sparse = forceSparse_ || totalSlots > denseLimit;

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
    layout_ = std::move(layout);
    sparse_ = sparse;
    dependenciesCounted_ = false;
    scheduleRecorded_ = false;
    if (sparse) {
        std::vector<std::uint32_t>().swap(slotVertex_);
        std::vector<std::uint32_t>().swap(dependencies_);
        std::vector<std::uint32_t>().swap(initialDependencies_);
        std::vector<std::uint8_t>().swap(releasedTasks_);
        std::vector<std::uint32_t>().swap(schedule_);
        rankComponents();
        return;
    }
    slotVertex_.assign(static_cast<std::size_t>(totalSlots), 0);
    for (std::size_t v = 0; v < n; ++v) {
        const SlotLayout& slots = layout_[v];
        std::fill_n(slotVertex_.begin() + slots.firstIndex, slots.slotCount,
                    static_cast<std::uint32_t>(v));
    }
    dependencies_.assign(static_cast<std::size_t>(totalSlots) * 3, 0);
    initialDependencies_.assign(static_cast<std::size_t>(totalSlots) * 3, 0);
    releasedTasks_.assign(static_cast<std::size_t>(totalSlots), 0);
    dependenciesCounted_ = false;
}

template <ResourceConfiguration Config>
void Rcspp<Config>::clear() {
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
std::int64_t Rcspp<Config>::slotIndex(std::uint32_t vertex, std::int64_t slot) const noexcept {
    const SlotLayout& layout = layout_[vertex];
    if (slot < layout.lowerBound || slot > layout.upperBound) {
        return -1;
    }
    const std::int64_t offset = slot - layout.lowerBound;
    return layout.step == 1 ? offset : offset / layout.step;
}

template <ResourceConfiguration Config>
std::size_t Rcspp<Config>::taskIndex(const Task& task) const noexcept {
    // Slot indices, not slot values, name the tasks: keys cannot collide whatever the window.
    const std::int64_t index = slotIndex(task.vertex, task.slot);
    TARVEK_ASSERT(index >= 0);
    const std::size_t type =
        task.type == TaskType::Splice ? 2 : static_cast<std::size_t>(task.type);
    return static_cast<std::size_t>(layout_[task.vertex].firstIndex + index) * 3 + type;
}

template <ResourceConfiguration Config>
void Rcspp<Config>::addDependency(const Task& task) {
    ++dependencies_[taskIndex(task)];
}

template <ResourceConfiguration Config>
std::optional<int> Rcspp<Config>::dependentSlot(const Support& support, const Graph& graph,
                                                Direction direction, int slot,
                                                std::uint32_t vertex, std::uint32_t neighbour,
                                                const EdgeData& edge) {
    const auto& uData = graph.forward_graph[vertex].value;
    const auto& wData = graph.forward_graph[neighbour].value;
    const SlotWindow w{lowerOf(wData), upperOf(wData), support.stepSizes_[neighbour],
                       stepInverse(support.stepSizes_[neighbour])};
    const std::int64_t index =
        fedIndex(direction, slot,
                 {lowerOf(uData), upperOf(uData), support.stepSizes_[vertex], 0}, w,
                 edge.resources[0]);
    if (index < 0) {
        return std::nullopt;
    }
    return static_cast<int>(w.lower + index * w.step);
}

template <ResourceConfiguration Config>
void Rcspp<Config>::initializeNextIndex() {
    // Every edge starts with nothing consumed; edges outside the filter are never read.
    std::fill(forwardCursors_.begin(), forwardCursors_.end(), Cursor{});
    std::fill(backwardCursors_.begin(), backwardCursors_.end(), Cursor{});
    // Nothing known yet: every edge is walked once.
    std::fill(forwardReady_.begin(), forwardReady_.end(), std::numeric_limits<std::int64_t>::min());
    std::fill(backwardReady_.begin(), backwardReady_.end(),
              std::numeric_limits<std::int64_t>::max());
}

template <ResourceConfiguration Config>
void Rcspp<Config>::initializeDependencies() {
    // The counts follow from the slot layout and the edges the filter keeps, never from the
    // duals: a solve over the same edges as the last count copies them.
    if (!dependenciesCounted_ || dependencyEdges_ != graphFilter_.is_existing_edges()) {
        scheduleRecorded_ = false;
        countDependencies();
        initialDependencies_ = dependencies_;
        dependencyEdges_ = graphFilter_.is_existing_edges();
        dependenciesCounted_ = true;
        return;
    }
    std::copy(initialDependencies_.begin(), initialDependencies_.end(), dependencies_.begin());
}

template <ResourceConfiguration Config>
void Rcspp<Config>::countDependencies() {
    // Each count is the number of times the tasks that feed a task name it when they finish
    // (release, in the same cases). Over one edge a slot of the vertex feeds one slot of
    // the neighbour, and the fed slots of all the vertex's slots form a run of the neighbour's
    // slots, each named once (for the last slot mapping to it forward, the first backward):
    // every edge adds one to a run of counts. The runs are added as differences (+1 at the
    // run's first slot, -1 past its last) and summed up per vertex afterwards, so the count
    // takes one step per edge rather than one per edge and slot. Only a vertex whose slots are
    // wider than its neighbour's can skip a neighbour's slot; its fed slots are then listed one
    // by one. Unsigned arithmetic wraps, and the sums come out exact.
    std::fill(dependencies_.begin(), dependencies_.end(), 0);
    const std::uint32_t n = static_cast<std::uint32_t>(graph_.num_vertices());
    constexpr std::size_t kForward = 0;
    constexpr std::size_t kBackward = 1;
    constexpr std::size_t kSplice = 2;
    const auto at = [&](std::uint32_t vertex, std::int64_t k, std::size_t type) -> std::uint32_t& {
        return dependencies_[static_cast<std::size_t>(layout_[vertex].firstIndex + k) * 3 + type];
    };
    // One more feeder for the slots with indices first..last of `vertex`, as differences.
    const auto addRun = [&](std::uint32_t vertex, std::int64_t first, std::int64_t last,
                            std::size_t type) {
        ++at(vertex, first, type);
        if (last + 1 < layout_[vertex].slotCount) {
            --at(vertex, last + 1, type);
        }
    };
    // Calls fed(index) for each slot of `w` that a slot of `u` feeds over an edge consuming g,
    // in runs: fed(first, last).
    const auto forwardRuns = [&](const SlotLayout& u, const SlotLayout& w, std::int64_t g,
                                 const auto& fed) {
        // Slot k of u (value lb + k step) feeds w when its value plus g lies in w's window.
        const std::int64_t room = w.upperBound - g - u.lowerBound;
        if (room < 0) {
            return;
        }
        const std::int64_t last = std::min(u.slotCount - 1, room / u.step);
        const auto image = [&](std::int64_t k) {
            return indexOf(w.lowerBound, w.step, u.lowerBound + k * u.step + g);
        };
        if (u.step <= w.step) {
            fed(image(0), image(last));
            return;
        }
        std::int64_t previous = -1;
        for (std::int64_t k = 0; k <= last; ++k) {
            const std::int64_t j = image(k);
            if (j != previous) {
                fed(j, j);
                previous = j;
            }
        }
    };
    const auto backwardRuns = [&](const SlotLayout& u, const SlotLayout& w, std::int64_t g,
                                  const auto& fed) {
        // Slot k of u feeds w through its highest value, top(k), less g, when that lies at or
        // above w's window; the highest values rise with k.
        const auto top = [&](std::int64_t k) {
            return std::min(u.lowerBound + (k + 1) * u.step - 1, u.upperBound);
        };
        const auto valid = [&](std::int64_t k) { return top(k) - g >= w.lowerBound; };
        const std::int64_t need = w.lowerBound + g + 1 - u.lowerBound;
        std::int64_t first = need <= u.step ? 0 : (need + u.step - 1) / u.step - 1;
        first = std::min(first, u.slotCount);
        while (first > 0 && valid(first - 1)) {
            --first;
        }
        while (first < u.slotCount && !valid(first)) {
            ++first;
        }
        if (first >= u.slotCount) {
            return;
        }
        const auto image = [&](std::int64_t k) {
            return (std::min(top(k) - g, w.upperBound) - w.lowerBound) / w.step;
        };
        if (u.step <= w.step) {
            fed(image(first), image(u.slotCount - 1));
            return;
        }
        std::int64_t previous = -1;
        for (std::int64_t k = first; k < u.slotCount; ++k) {
            const std::int64_t j = image(k);
            if (j != previous) {
                fed(j, j);
                previous = j;
            }
        }
    };

    for (std::uint32_t i = 0; i < n; ++i) {
        const SlotLayout& layout = layout_[i];
        if (layout.slotCount == 0) {
            continue;
        }
        // Paths end at the target and start at the source: no forward label leaves the target
        // and no backward label leaves the source, so their edges feed nothing. Were they
        // counted, a cycle through the target (or the source) would leave the tasks on it
        // waiting for one another and the solve would end without its paths.
        if (i != target_) {
            for (const auto& edge : graph_.forward_graph[i].edges) {
                const std::uint32_t h = edge.target_id;
                if (!graphFilter_.is_existing_edge(edge.value.id) || !hasSlots(h)) {
                    continue;
                }
                forwardRuns(layout, layout_[h], edge.value.resources[0],
                            [&](std::int64_t first, std::int64_t last) {
                                addRun(h, first, last, kForward);
                                // No splice task runs at the source: its forward slots are
                                // start tasks, and joins there would only close paths that
                                // return to the source.
                                if (h != source_) {
                                    addRun(h, first, last, kSplice);
                                }
                            });
            }
        }
        if (i != source_) {
            for (const auto& edge : graph_.in_going(i)) {
                const std::uint32_t u = edge.target_id;
                if (!graphFilter_.is_existing_edge(edge.value.id) || u == source_ ||
                    !hasSlots(u)) {
                    continue;
                }
                backwardRuns(layout, layout_[u], edge.value.resources[0],
                             [&](std::int64_t first, std::int64_t last) {
                                 addRun(u, first, last, kBackward);
                             });
            }
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const SlotLayout& layout = layout_[i];
        std::uint32_t* const counts = dependencies_.data() + layout.firstIndex * 3;
        const std::int64_t count = layout.slotCount;
        for (std::int64_t k = 1; k < count; ++k) {
            for (std::size_t type = 0; type < 3; ++type) {
                counts[k * 3 + type] += counts[(k - 1) * 3 + type];
            }
        }
        if (i == source_) {
            continue;
        }
        // Along a vertex's own slots: forward and splice (v, a) wait for the forward and splice
        // tasks of the slot below, backward (v, a) for the one above (none at the target), and
        // splice (v, a) for the backward task of its slot.
        for (std::int64_t k = 0; k < count; ++k) {
            if (k >= 1) {
                ++counts[k * 3 + kForward];
                ++counts[k * 3 + kSplice];
            }
            if (k + 1 < count && i != target_) {
                ++counts[k * 3 + kBackward];
            }
            ++counts[k * 3 + kSplice];
        }
    }
}

// Start labels

template <ResourceConfiguration Config>
void Rcspp<Config>::pushDone(std::uint32_t index) {
    doneTasks_.push_front(index);
}

template <ResourceConfiguration Config>
void Rcspp<Config>::createInitialLabels() {
    const auto start = [&](const Task& task) {
        const std::size_t index = taskIndex(task);
        pushDone(static_cast<std::uint32_t>(index));
        releasedTasks_[index / 3] = 1;
        ++running_;
        ++outstanding_;
    };
    // A start vertex with an empty window has no slot and holds no feasible label.
    const SlotLayout& sourceLayout = layout_[source_];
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
    const SlotLayout& targetLayout = layout_[target_];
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
    }
    // A task is released when its last feeder finishes, so a task without feeders would never
    // run, and every slot chained after it would wait for ever. Only the lowest forward slot and
    // the highest backward slot of a vertex can lack feeders, and then no label can ever arrive
    // in that slot from that direction: no feasible path passes the vertex at such a time. Such a
    // slot is finished at once, without work, as a start task is.
    const std::uint32_t n = static_cast<std::uint32_t>(layout_.size());
    const auto unfed = [&](const Task& task) {
        return dependencies_[taskIndex(task)] == 0 &&
               releasedTasks_[static_cast<std::size_t>(layout_[task.vertex].firstIndex +
                                                       slotIndex(task.vertex, task.slot))] == 0;
    };
    for (std::uint32_t v = 0; v < n; ++v) {
        const SlotLayout& layout = layout_[v];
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
void Rcspp<Config>::mainLoop() {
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
            throw std::logic_error("Rcspp: no finished task while tasks are outstanding");
        }
        const std::uint32_t index = doneTasks_.back();
        doneTasks_.pop_back();
        record(TaskEvent::Processed, index);
        --running_;
        handleWaitingJobs();
        release(index);
        --outstanding_;
    }
}

template <ResourceConfiguration Config>
void Rcspp<Config>::release(std::uint32_t index) {
    // The tasks fed, in the order of the count's cases: forward (v, a) releases per out-edge
    // F(w, m) then S(w, m), then F(v, next) and S(v, next); splice (v, a) releases S(v, next),
    // then per out-edge S(w, m); backward (v, a) releases per in-edge B(u, m), then
    // B(v, a - step) and S(v, a). Neighbouring slots of a vertex have neighbouring indices.
    const std::uint32_t slotNumber = index / 3;
    const std::uint32_t type = index - slotNumber * 3;
    const std::uint32_t v = slotVertex_[slotNumber];
    const SlotLayout& layout = layout_[v];
    const std::int64_t k = std::int64_t{slotNumber} - layout.firstIndex;
    const std::int64_t slot = layout.lowerBound + k * layout.step;
    const SlotWindow own{layout.lowerBound, layout.upperBound, layout.step, 0};
    const bool hasNext = k + 1 < layout.slotCount;
    // The first task index of the slot of `neighbour` that this task feeds over an edge
    // consuming `consumption`; -1 when it feeds none.
    const auto fed = [&](Direction direction, std::uint32_t neighbour,
                         std::int64_t consumption) -> std::int64_t {
        const SlotLayout& w = layout_[neighbour];
        const std::int64_t j = fedIndex(direction, slot, own,
                                        {w.lowerBound, w.upperBound, w.step, w.stepInverse},
                                        consumption);
        return j < 0 ? -1 : (w.firstIndex + j) * 3;
    };
    const Neighbour* const out = outNeighbours_.data();
    switch (type) {
        case 0:
            if (v != target_) {
                for (std::uint32_t e = outStart_[v]; e < outStart_[v + 1]; ++e) {
                    const Neighbour& edge = out[e];
                    if (!graphFilter_.is_existing_edge(edge.edge)) {
                        continue;
                    }
                    const std::int64_t base = fed(Direction::Forward, edge.vertex,
                                                  edge.consumption);
                    if (base >= 0) {
                        decreaseDependency(static_cast<std::uint32_t>(base));
                        if (edge.vertex != source_) {
                            decreaseDependency(static_cast<std::uint32_t>(base + 2));
                        }
                    }
                }
            }
            if (hasNext && v != source_) {
                decreaseDependency(index + 3);
                decreaseDependency(index + 5);
            }
            break;
        case 2:
            if (hasNext) {
                decreaseDependency(index + 3);
            }
            if (v != target_) {
                for (std::uint32_t e = outStart_[v]; e < outStart_[v + 1]; ++e) {
                    const Neighbour& edge = out[e];
                    if (!graphFilter_.is_existing_edge(edge.edge) || edge.vertex == source_) {
                        continue;
                    }
                    const std::int64_t base = fed(Direction::Forward, edge.vertex,
                                                  edge.consumption);
                    if (base >= 0) {
                        decreaseDependency(static_cast<std::uint32_t>(base + 2));
                    }
                }
            }
            break;
        default:
            if (v == source_) {
                break;
            }
            for (std::uint32_t e = inStart_[v]; e < inStart_[v + 1]; ++e) {
                const Neighbour& edge = inNeighbours_[e];
                if (!graphFilter_.is_existing_edge(edge.edge) || edge.vertex == source_) {
                    continue;
                }
                const std::int64_t base = fed(Direction::Backward, edge.vertex, edge.consumption);
                if (base >= 0) {
                    decreaseDependency(static_cast<std::uint32_t>(base + 1));
                }
            }
            if (k >= 1 && v != target_) {
                decreaseDependency(index - 3);
            }
            decreaseDependency(index + 1);
            break;
    }
}

template <ResourceConfiguration Config>
void Rcspp<Config>::queueReleased(std::uint32_t index) {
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
void Rcspp<Config>::handleWaitingJobs() {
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
    if (recording_) {
        schedule_.push_back(index);
    }
    runTask(index);
    pushDone(index);
}

template <ResourceConfiguration Config>
void Rcspp<Config>::runTask(std::uint32_t index) {
    const Task task = taskAt(index);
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
void Rcspp<Config>::replaySchedule() {
    DeadlinePoll deadline(this->deadline(), kDeadlinePollTasks);
    for (const std::uint32_t index : schedule_) {
        if (deadline.passed()) {
            searchComplete_ = false;
            return;
        }
        runTask(index);
    }
}

// Sparse scheduler

template <ResourceConfiguration Config>
void Rcspp<Config>::rankComponents() {
    const std::size_t n = graph_.num_vertices();
    std::vector<std::size_t> firstOut(n + 1, 0);
    std::vector<std::uint32_t> heads;
    for (std::size_t v = 0; v < n; ++v) {
        firstOut[v + 1] = firstOut[v] + graph_.forward_graph[v].edges.size();
        for (const auto& edge : graph_.forward_graph[v].edges) {
            heads.push_back(edge.target_id);
        }
    }
    const std::vector<std::uint32_t> component = graph::strongComponents(firstOut, heads);
    std::uint32_t count = 0;
    for (const std::uint32_t c : component) {
        count = std::max(count, c + 1);
    }
    // Kahn's order of the components: every edge between two of them (whatever the filter keeps
    // later) goes from a lower rank to a higher one.
    std::vector<std::vector<std::uint32_t>> successors(count);
    std::vector<std::uint32_t> incoming(count, 0);
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t k = firstOut[v]; k < firstOut[v + 1]; ++k) {
            const std::uint32_t w = heads[k];
            if (component[v] != component[w]) {
                successors[component[v]].push_back(component[w]);
                ++incoming[component[w]];
            }
        }
    }
    std::vector<std::uint32_t> order;
    order.reserve(count);
    for (std::uint32_t c = 0; c < count; ++c) {
        if (incoming[c] == 0) {
            order.push_back(c);
        }
    }
    std::vector<std::uint32_t> rank(count, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        rank[order[k]] = static_cast<std::uint32_t>(k);
        for (const std::uint32_t next : successors[order[k]]) {
            if (--incoming[next] == 0) {
                order.push_back(next);
            }
        }
    }
    TARVEK_ASSERT(order.size() == count);
    componentRank_.resize(n);
    for (std::size_t v = 0; v < n; ++v) {
        componentRank_[v] = rank[component[v]];
    }
}

template <ResourceConfiguration Config>
void Rcspp<Config>::pushSparse(std::uint32_t vertex, std::int64_t slot) {
    // The refusal for label sets too large for memory: the ready slots follow the labels.
    if (sparseReady_.size() >= kMaxSlotBytes / kBytesPerSparseSlot) {
        const std::uint64_t count = sparseReady_.size() + 1;
        char message[112];
        std::snprintf(message, sizeof message,
                      "Rcspp: %llu first-resource slots would take %.1f GB",
                      static_cast<unsigned long long>(count),
                      static_cast<double>(count) * static_cast<double>(kBytesPerSparseSlot) /
                          1e9);
        throw std::domain_error(message);
    }
    sparseReady_.push_back({componentRank_[vertex], static_cast<std::int32_t>(slot), vertex});
    std::push_heap(sparseReady_.begin(), sparseReady_.end(), std::greater<SparseSlot>{});
}

template <ResourceConfiguration Config>
void Rcspp<Config>::releaseSparse(std::uint32_t vertex, std::span<const std::int64_t> values) {
    // No forward label leaves the target, none enters the source.
    if (vertex == target_) {
        return;
    }
    for (const auto& edge : graph_.forward_graph[vertex].edges) {
        const std::uint32_t w = edge.target_id;
        if (!graphFilter_.is_existing_edge(edge.value.id) || w == source_ || !hasSlots(w)) {
            continue;
        }
        const SlotLayout& layout = layout_[w];
        const std::int64_t consumption = edge.value.resources[0];
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        for (const std::int64_t value : values) {
            // The task of the slot an arrival falls in reads the label; past the window's end
            // no slot reads it (nor any later label: the values ascend).
            const std::int64_t arrival = value + consumption;
            if (arrival > layout.upperBound) {
                break;
            }
            const std::int64_t slot = slotOf(layout.lowerBound, layout.step, arrival);
            if (slot != last) {
                pushSparse(w, slot);
                last = slot;
            }
        }
    }
}

template <ResourceConfiguration Config>
void Rcspp<Config>::sparseLoop() {
    const SlotLayout& sourceLayout = layout_[source_];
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
bool Rcspp<Config>::passesHardRules(Direction direction, std::uint32_t vertex, const Label& parent,
                                    const VertexData& parentData, const VertexData& vertexData,
                                    const EdgeData& edge) const {
    return Walker::passesHardRules(direction, vertex, parent, parentData, vertexData, edge,
                                   hardRules_);
}

template <ResourceConfiguration Config>
typename Rcspp<Config>::Label Rcspp<Config>::extendLabel(Direction direction,
                                                         std::uint32_t vertex,
                                                         const Label& parent,
                                                         const VertexData& parentData,
                                                         const VertexData& vertexData,
                                                         const EdgeData& edge,
                                                         const typename Walker::NgStep& ngStep) const {
    Label label{};
    Walker::extend(direction, vertex, parent, parentData, vertexData, edge, edge.reducedCost,
                   updateRules_, labelSize_, label, ngStep);
    label.predecessor = reinterpret_cast<std::uint64_t>(&parent);
    return label;
}

template <ResourceConfiguration Config>
const typename Rcspp<Config>::Walker::NgStep& Rcspp<Config>::ngStepOf(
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
void Rcspp<Config>::tightenBound() {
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
void Rcspp<Config>::offerPath(std::int64_t reducedCost) {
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
void Rcspp<Config>::extend(Direction direction, std::uint32_t vertex, int slot,
                           bool noNewLabels) {
    const bool forward = direction == Direction::Forward;
    const SlotLayout& layout = layout_[vertex];
    // Forward the task takes the labels whose extension arrives below the slot's end; backward
    // those whose extension leaves at or after the slot's start.
    const std::int64_t slotEnd = std::int64_t{slot} + layout.step;
    std::vector<Cursor>& cursors = forward ? forwardCursors_ : backwardCursors_;
    std::vector<Storage>& stores = forward ? stores_[0] : stores_[1];
    std::int64_t vertexBound = vertexBound_[forward ? 0 : 1][vertex];
    const std::int64_t plainBound = plainBound_[forward ? 0 : 1][vertex];
    const bool atTarget = forward && vertex == target_;
    const VertexData& vertexData = data(vertex);
    buffer_.clear();
    storedValues_.clear();

    constexpr std::int64_t kNoneForward = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kNoneBackward = std::numeric_limits<std::int64_t>::min();
    const auto walkEdge = [&](std::uint32_t neighbour, const EdgeData& edge,
                              std::int64_t& ready) {
        if (!graphFilter_.is_existing_edge(edge.id)) {
            return;
        }
        Cursor& cursor = cursors[edge.id];
        const std::int64_t consumption = edge.resources[0];
        const Storage& store = stores[neighbour];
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
        std::int64_t edgeBound = edge.reducedCost + vertexBound;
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
                    vertexBound = vertexBound_[forward ? 0 : 1][vertex];
                    edgeBound = edge.reducedCost + vertexBound;
                }
                if (parent.cost + edgeBound >= pruneBound_) {
                    if (parent.cost + edgeBound < bound_) {
                        ++closingCuts_;  // cut by the pool's threshold alone
                    }
                    if (parent.cost + edge.reducedCost + plainBound < pruneBound_) {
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
                if (atTarget) {
                    const Label label = extendLabel(direction, vertex, parent, parentData,
                                                    vertexData, edge, *ngStep);
                    if (label.cost >= pruneBound_) {
                        continue;
                    }
                    offerForwardPath(parent, label.edge, label.cost);
                } else if (!noNewLabels) {
                    if (!reachRules_.empty()) {
                        // The new label's value of each rule's slot, as the window update makes
                        // it, against the vertex's limit.
                        const std::size_t rules = reachRules_.size();
                        const std::int64_t* limit =
                            (forward ? forwardLimit_ : backwardLimit_).data() + vertex * rules;
                        bool useful = true;
                        for (std::size_t i = 0; i < rules && useful; ++i) {
                            const ReachRule& rule = reachRules_[i];
                            const std::int64_t x = parent.resources[rule.slot];
                            const std::int64_t c = edge.resources[rule.consumption];
                            useful = forward ? std::max<std::int64_t>(
                                                   x + c, vertexData[rule.lower]) <= limit[i]
                                             : std::min<std::int64_t>(
                                                   x - c, vertexData[rule.upper]) >= limit[i];
                        }
                        if (!useful) {
                            continue;
                        }
                    }
                    ++labelsCreated_;
                    buffer_.push_back(extendLabel(direction, vertex, parent, parentData,
                                                  vertexData, edge, *ngStep));
                }
            }
            bucket = labels.nextNonEmpty(bucket);
            position = 0;
        }
        ready = forward ? kNoneForward : kNoneBackward;
    };
    // Most walks over a graph with many slots find nothing: the neighbour holds no label yet,
    // the edge has consumed them all, or the next one belongs to a later slot.
    if (forward) {
        std::int64_t* ready = forwardReady_.data() + inStart_[vertex];
        for (const auto& edge : graph_.in_going(vertex)) {
            if (*ready < slotEnd) {
                walkEdge(edge.target_id, edge.value, *ready);
            }
            ++ready;
        }
    } else {
        std::int64_t* ready = backwardReady_.data() + outStart_[vertex];
        for (const auto& edge : graph_.forward_graph[vertex].edges) {
            if (*ready >= slot) {
                walkEdge(edge.target_id, edge.value, *ready);
            }
            ++ready;
        }
    }
    if (buffer_.empty()) {
        return;
    }
    sortBatch(forward);
    Storage& store = stores[vertex];
    // A forward label past the vertex's latest departure towards the target completes no path.
    const std::int64_t latest = layout.upperBound;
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
            extreme = !extreme ? first : (forward ? std::min(*extreme, first)
                                                  : std::max(*extreme, first));
            if (sparse_) {
                storedValues_.push_back(first);
            }
        }
    }
    if (!extreme) {
        return;
    }
    // The edges that read this store may now have a label to take sooner.
    if (forward) {
        for (const auto& edge : graph_.forward_graph[vertex].edges) {
            std::int64_t& ready = forwardReady_[inPlace_[edge.value.id]];
            ready = std::min(ready, *extreme + edge.value.resources[0]);
        }
    } else {
        for (const auto& edge : graph_.in_going(vertex)) {
            std::int64_t& ready = backwardReady_[outPlace_[edge.value.id]];
            ready = std::max(ready, *extreme - edge.value.resources[0]);
        }
    }
}

template <ResourceConfiguration Config>
void Rcspp<Config>::sortBatch(bool forward) {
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
void Rcspp<Config>::splice(std::uint32_t vertex, int slot) {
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
            if (!graphFilter_.is_existing_edge(edge.value.id) || !hasSlots(u)) {
                continue;
            }
            const SlotLayout& layout = layout_[u];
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
void Rcspp<Config>::splice(const Label& forward, const Label& backward, const EdgeData& edge) {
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
void Rcspp<Config>::prepareReachLimits() {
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
        // and edge by edge, all rules at once (see reachInput).
        const std::uint32_t n = static_cast<std::uint32_t>(graph_.num_vertices());
        const std::size_t rules = reachRules_.size();
        const std::size_t inputs = rules * (2 + 2 * std::size_t{n} + outNeighbours_.size());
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
        // The consumptions by the edges' places among the out-edges (outPlace_).
        for (std::uint32_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                in = reachInputs_.data() + 2 * rules * (1 + std::size_t{n}) +
                     std::size_t{outPlace_[edge.value.id]} * rules;
                for (const ReachRule& rule : reachRules_) {
                    keep(edge.value.resources[rule.consumption]);
                }
            }
        }
        if (!same) {
            reachComputed_ = reachRules_;
            computeReachLimits();
        }
    }
}

template <ResourceConfiguration Config>
void Rcspp<Config>::computeReachLimits() {
    const std::uint32_t n = static_cast<std::uint32_t>(graph_.num_vertices());
    const std::size_t m = outNeighbours_.size();
    const std::size_t rules = reachRules_.size();
    const std::size_t size = std::size_t{n} * rules;
    constexpr std::int64_t kLeast = kLeastValue;
    // The arcs by their places: an out-arc's place indexes outNeighbours_, an in-arc's
    // inNeighbours_.
    const auto outArcs = [&](std::uint32_t u, const auto& visit) {
        for (std::uint32_t e = outStart_[u]; e < outStart_[u + 1]; ++e) {
            visit(outNeighbours_[e].vertex, e);
        }
    };
    const auto inArcs = [&](std::uint32_t w, const auto& visit) {
        for (std::uint32_t e = inStart_[w]; e < inStart_[w + 1]; ++e) {
            visit(inNeighbours_[e].vertex, e);
        }
    };
    // reachInputs_: per rule the source's start value and the target's; per vertex and rule the
    // window's lower ends, then its upper ends; per out-arc place and rule the consumption. All
    // rules are searched together, their values side by side per vertex (vertex * rules + rule),
    // so that one arc's values, windows and consumptions are read in runs.
    const std::int32_t* const lower = reachInputs_.data() + 2 * rules;
    const std::int32_t* const upper = lower + size;
    const std::int32_t* const outUse = upper + size;
    reachInUse_.resize(m * rules);
    for (std::size_t e = 0; e < m; ++e) {
        const std::int32_t* const use =
            outUse + std::size_t{outPlace_[inNeighbours_[e].edge]} * rules;
        std::copy(use, use + rules, reachInUse_.data() + e * rules);
    }
    const std::int32_t* const inUse = reachInUse_.data();
    // A rule whose consumptions are not monotone on a graph with cycles gives no limit: it is
    // not searched (no seed), and its limits let every value pass.
    reachSkipped_.assign(rules, 0);
    if (!reachAcyclic_) {
        for (std::size_t e = 0; e < m; ++e) {
            for (std::size_t i = 0; i < rules; ++i) {
                reachSkipped_[i] |= static_cast<std::uint8_t>(outUse[e * rules + i] < 0);
            }
        }
    }
    // Vertices relaxed before the heap takes over: on an acyclic graph one sweep, which settles
    // everything (the heap would need monotone steps); otherwise a few sweeps' worth, enough
    // for the few edges closing cycles that the least walks usually take, few enough that a
    // graph where they do not suffice pays little beside the heap searches.
    const std::size_t budget = std::size_t{n} * (reachAcyclic_ ? 1 : reachSweeps_);
    const auto settle = [&](std::vector<std::int64_t>& value, bool backward, const auto& arcs,
                            const auto& relax, const auto& step) {
        settleLeastSets(value, rules, reachOrder_, backward, budget, reachDirty_, reachColumn_,
                        reachHeap_, arcs, relax, step);
    };
    // The window that bounds a step is the far end's in the first two searches (the vertex
    // extended into) and the near end's in the last two (the vertex extended from).
    const auto farWindow = [&]<auto Step>(const std::int32_t* use) {
        const auto relax = [&, use](const std::int64_t* x, std::int64_t* y, std::uint32_t to,
                                    std::uint32_t e, std::uint32_t) {
            return relaxSets<Step>(rules, x, y, use + std::size_t{e} * rules, lower + to * rules,
                                   upper + to * rules);
        };
        const auto step = [&, use](std::size_t i, std::int64_t x, std::uint32_t to,
                                   std::uint32_t e, std::uint32_t) {
            return Step(x, use[e * rules + i], lower[to * rules + i], upper[to * rules + i]);
        };
        return std::pair{relax, step};
    };
    const auto nearWindow = [&]<auto Step>(const std::int32_t* use) {
        const auto relax = [&, use](const std::int64_t* x, std::int64_t* y, std::uint32_t,
                                    std::uint32_t e, std::uint32_t from) {
            return relaxSets<Step>(rules, x, y, use + std::size_t{e} * rules,
                                   lower + from * rules, upper + from * rules);
        };
        const auto step = [&, use](std::size_t i, std::int64_t x, std::uint32_t,
                                   std::uint32_t e, std::uint32_t from) {
            return Step(x, use[e * rules + i], lower[from * rules + i], upper[from * rules + i]);
        };
        return std::pair{relax, step};
    };
    // Forward values: the least a forward label can take (waiting up to the lower end).
    std::vector<std::int64_t>& earliest = reachEarliest_;
    earliest.assign(size, kNoValue);
    // Backward values, negated: the greatest a backward label can take.
    std::vector<std::int64_t>& latest = reachLatest_;
    latest.assign(size, kNoValue);
    for (std::size_t i = 0; i < rules; ++i) {
        if (reachSkipped_[i] == 0) {
            earliest[source_ * rules + i] = reachInputs_[2 * i];
            latest[target_ * rules + i] = -std::int64_t{reachInputs_[2 * i + 1]};
        }
    }
    {
        const auto [relax, step] = farWindow.template operator()<earliestStep>(outUse);
        settle(earliest, false, outArcs, relax, step);
    }
    {
        const auto [relax, step] = farWindow.template operator()<latestStep>(inUse);
        settle(latest, true, inArcs, relax, step);
    }
    // to[v] = the least over v's arcs (to the vertex u, at place e) of from[u] + use[e], rule by
    // rule; kNoValue where no arc gives a value.
    const auto oneStep = [&](std::vector<std::int64_t>& to, const std::vector<std::int64_t>& from,
                             const auto& arcs, const std::int32_t* use) {
        to.assign(size, kNoValue);
        for (std::uint32_t v = 0; v < n; ++v) {
            std::int64_t* const y = to.data() + std::size_t{v} * rules;
            arcs(v, [&](std::uint32_t u, std::uint32_t e) {
                const std::int64_t* const x = from.data() + std::size_t{u} * rules;
                const std::int32_t* const c = use + std::size_t{e} * rules;
                for (std::size_t i = 0; i < rules; ++i) {
                    y[i] = std::min(y[i], x[i] == kNoValue ? kNoValue : x[i] + c[i]);
                }
            });
        }
    };
    // The least value of a backward label that joins a forward one or extends into a vertex
    // where it stays useful; at the source every value. Kept in backwardLimit_ as it is.
    std::vector<std::int64_t>& least = backwardLimit_;
    oneStep(least, earliest, inArcs, inUse);
    // The greatest value of a forward label that joins a backward one or extends into a
    // vertex where it stays useful, negated; at the target every value (kLeast). Kept in
    // forwardLimit_ until it is turned into the limit.
    std::vector<std::int64_t>& most = forwardLimit_;
    oneStep(most, latest, outArcs, outUse);
    for (std::size_t i = 0; i < rules; ++i) {
        if (reachSkipped_[i] == 0) {
            least[source_ * rules + i] = kLeast;
            most[target_ * rules + i] = kLeast;
        }
    }
    {
        const auto [relax, step] = nearWindow.template operator()<leastStep>(outUse);
        settle(least, false, outArcs, relax, step);
    }
    {
        const auto [relax, step] = nearWindow.template operator()<mostStep>(inUse);
        settle(most, true, inArcs, relax, step);
    }
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t i = 0; i < rules; ++i) {
            std::int64_t& forward = most[v * rules + i];
            if (reachSkipped_[i] != 0) {
                forward = kNoValue;
                least[v * rules + i] = kLeast;
            } else {
                forward = forward == kNoValue ? kLeast : (forward == kLeast ? kNoValue : -forward);
            }
        }
    }
}

template class Rcspp<VE>;
template class Rcspp<VE_S>;
template class Rcspp<VE_GV>;
template class Rcspp<VE_GV_S>;
template class Rcspp<General>;
template class Rcspp<General_S>;

}  // namespace tarvek
