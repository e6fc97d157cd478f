#include "labeling/scheduled/ReachLimits.hpp"

#include "runtime/Assert.hpp"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <functional>
#include <limits>
#include <utility>

namespace tarvek {

namespace {

constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kEveryVertex = std::numeric_limits<std::uint32_t>::max();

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

// The steps of the reach limits' searches (see compute), from value x over an edge consuming
// c, with the window [low, high] that bounds the step: kNoValue to kNoValue, and no branch. Each
// takes one value (std::int64_t) or four side by side (Lanes, a vector of the compiler's vector
// extension), so that relaxSets runs a vertex's run of sets in whole vectors. Finite values
// stay within sums of the int32 inputs over paths, far from the int64 ends.
using Lanes = std::int64_t __attribute__((vector_size(32)));
constexpr std::size_t kLanes = 4;
constexpr std::int64_t kLeastValue = std::numeric_limits<std::int64_t>::min();
// `value` as a T: a scalar, or in every lane.
template <class T>
[[gnu::always_inline]] inline T splat(std::int64_t value) {
    return T{} + value;
}
template <class T>
[[gnu::always_inline]] inline T knownOrZero(T x) {
    return x == kNoValue ? T{} : x;
}
template <class T>
[[gnu::always_inline]] inline T lesser(T a, T b) {
    return a < b ? a : b;
}
template <class T>
[[gnu::always_inline]] inline T greater(T a, T b) {
    return a > b ? a : b;
}
// Forward, the least value on arrival (waiting up to the lower end of the head's window).
struct EarliestStep {
    template <class T>
    [[gnu::always_inline]] T operator()(T x, T c, T low, T high) const {
        const T y = knownOrZero(x) + c;
        return (x == kNoValue) | (y > high) ? splat<T>(kNoValue) : greater(y, low);
    }
};
// Backward and negated, the greatest value that leaves the tail (window [low, high]) in time.
struct LatestStep {
    template <class T>
    [[gnu::always_inline]] T operator()(T x, T c, T low, T high) const {
        const T value = -knownOrZero(x);
        const T at = -lesser(value - c, high);
        return (x == kNoValue) | (low + c > value) ? splat<T>(kNoValue) : at;
    }
};
// Forward from the tail (window [low, high]): kLeastValue (every value) is taken like any value
// at most the upper end.
struct LeastStep {
    template <class T>
    [[gnu::always_inline]] T operator()(T x, T c, T low, T high) const {
        return x > high ? splat<T>(kNoValue) : greater(low, knownOrZero(x)) + c;
    }
};
// Backward from the head (window [low, high]) and negated: kLeastValue stands for every value.
struct MostStep {
    template <class T>
    [[gnu::always_inline]] T operator()(T x, T c, T low, T high) const {
        const auto every = x == kLeastValue;
        const T value = every ? high : -knownOrZero(every ? T{} : x);
        const T at = c - lesser(high, value);
        return (x == kNoValue) | ((x != kLeastValue) & (low > value)) ? splat<T>(kNoValue) : at;
    }
};

// The sets of a search are laid out in runs of a multiple of kLanes per vertex from
// kLanes - 1 sets on (the padding holds no value, and every step keeps it so): a run is then
// relaxed in whole vectors, with no remainder to walk per arc.
constexpr std::size_t strideOf(std::size_t sets) {
    return sets + 1 < kLanes ? sets : (sets + kLanes - 1) / kLanes * kLanes;
}
[[gnu::always_inline]] inline Lanes load(const std::int64_t* from) {
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof(lanes));
    return lanes;
}
[[gnu::always_inline]] inline Lanes widen(const std::int32_t* from) {
    // One sign-extending load (the conversion of a loaded vector takes five instructions).
    return reinterpret_cast<Lanes>(
        _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
}
[[gnu::always_inline]] inline void store(std::int64_t* to, Lanes lanes) {
    std::memcpy(to, &lanes, sizeof(lanes));
}

// y[i] = min(y[i], step(x[i], use[i], low[i], high[i])) for every set i; whether one fell.
template <class Step>
bool relaxSets(std::size_t sets, const std::int64_t* __restrict x, std::int64_t* __restrict y,
               const std::int32_t* __restrict use, const std::int32_t* __restrict low,
               const std::int32_t* __restrict high) {
    // Changes gathered by exclusive or.
    if (sets % kLanes == 0) {
        Lanes fell{};
        for (std::size_t i = 0; i < sets; i += kLanes) {
            const Lanes next = Step{}(load(x + i), widen(use + i), widen(low + i), widen(high + i));
            const Lanes old = load(y + i);
            const Lanes least = lesser(old, next);
            store(y + i, least);
            fell |= old ^ least;
        }
        return (fell[0] | fell[1] | fell[2] | fell[3]) != 0;
    }
    std::int64_t fell = 0;
    for (std::size_t i = 0; i < sets; ++i) {
        const std::int64_t next = Step{}(x[i], std::int64_t{use[i]}, std::int64_t{low[i]},
                                         std::int64_t{high[i]});
        const std::int64_t old = y[i];
        const std::int64_t least = std::min(old, next);
        y[i] = least;
        fell |= old ^ least;
    }
    return fell != 0;
}

// y[i] = min(y[i], x[i] + use[i]) for every set i, kNoValue in x giving nothing: one arc of a
// search's first step, x and y apart.
[[gnu::always_inline]] inline void stepSets(std::size_t sets, const std::int64_t* __restrict x,
                                            std::int64_t* __restrict y,
                                            const std::int32_t* __restrict use) {
    if (sets % kLanes == 0) {
        for (std::size_t i = 0; i < sets; i += kLanes) {
            // Both sides of a lane-wise choice are computed: the sum is taken from a known value.
            const Lanes from = load(x + i);
            const Lanes next = from == kNoValue ? splat<Lanes>(kNoValue)
                                                : knownOrZero(from) + widen(use + i);
            store(y + i, lesser(load(y + i), next));
        }
        return;
    }
    for (std::size_t i = 0; i < sets; ++i) {
        const std::int64_t next = x[i] == kNoValue ? kNoValue : x[i] + use[i];
        y[i] = std::min(y[i], next);
    }
}

// settleLeast for several independent value sets at once, value[v * sets + i] for set i, each
// with a step like settleLeast's: step(i, x, to, edge, from); relax(x, y, to, edge, from) takes
// the values y of `to` down to the steps from the values x of `from` in every set at once and
// tells whether one fell. Label-correcting sweeps over `order` (walked backwards when
// `reverse`), each relaxing the arcs of the vertices whose values fell since they were last
// relaxed, until a sweep finds none; the first relaxes the vertices that hold a value, or only
// `seed` when the arcs of no other vertex can lower a value (kEveryVertex: all of them). The
// least values over all walks are the least fixed point whatever the order of relaxations: with
// a topological order one sweep settles everything, and in an order where few arcs lead back a
// few sweeps do. Once `budget` vertices were relaxed without the end, each set is settled on its
// own by settleLeast's heap, seeded with the values reached so far: each is a walk's value no
// higher than the seed it came from, so the heap ends at the same least values.
template <class Arcs, class Relax, class Step>
void settleLeastSets(std::vector<std::int64_t>& value, std::size_t sets,
                     const std::vector<std::uint32_t>& order, bool reverse, std::size_t budget,
                     std::uint32_t seed, std::vector<std::uint8_t>& dirty,
                     std::vector<std::int64_t>& column,
                     std::vector<std::pair<std::int64_t, std::uint32_t>>& heap, const Arcs& arcs,
                     const Relax& relax, const Step& step) {
    const std::size_t n = order.size();
    dirty.assign(n, 0);
    bool pending = false;
    const std::size_t first = seed == kEveryVertex ? 0 : seed;
    const std::size_t last = seed == kEveryVertex ? n : std::size_t{seed} + 1;
    for (std::size_t v = first; v < last; ++v) {
        for (std::size_t i = 0; i < sets && dirty[v] == 0; ++i) {
            dirty[v] = value[v * sets + i] != kNoValue;
        }
        pending = pending || dirty[v] != 0;
    }
    std::size_t relaxed = 0;
    std::int64_t* const values = value.data();
    std::uint8_t* const marks = dirty.data();
    while (pending && relaxed < budget) {
        for (std::size_t k = 0; k < n && relaxed < budget; ++k) {
            const std::uint32_t from = order[reverse ? n - 1 - k : k];
            if (marks[from] == 0) {
                continue;
            }
            marks[from] = 0;
            ++relaxed;
            const std::int64_t* const x = values + std::size_t{from} * sets;
            arcs(from, [&](std::uint32_t to, std::uint32_t edge) {
                // A loop lowers no value (a graph with one has a cycle, where the steps never
                // lower what they extend), and skipping it keeps x and y apart.
                if (to == from) {
                    return;
                }
                if (relax(x, values + std::size_t{to} * sets, to, edge, from)) {
                    marks[to] = 1;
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

// The arcs of a vertex by their places, from its run in `start`: an out-arc's place indexes
// outHead_, an in-arc's inTail_ (`other`: the vertex at the arc's other end). The copies of the
// pointers are the point: read through references, every store of a value would make the
// compiler read them again for each arc.
struct ArcRuns {
    const std::uint32_t* start;
    const std::uint32_t* other;
    template <class Visit>
    void operator()(std::uint32_t v, const Visit& visit) const {
        const std::uint32_t end = start[v + 1];
        for (std::uint32_t e = start[v]; e < end; ++e) {
            visit(other[e], e);
        }
    }
};

// The relaxation of a search and its step for one set, the window that bounds a step being the
// far end's (the vertex extended into; the first two searches) or the near end's (the vertex
// extended from; the last two).
template <class Step, bool kFar>
auto windowedStep(std::size_t stride, const std::int32_t* lower, const std::int32_t* upper,
                  const std::int32_t* use) {
    const auto relax = [stride, lower, upper, use](const std::int64_t* x, std::int64_t* y,
                                                   std::uint32_t to, std::uint32_t e,
                                                   std::uint32_t from) {
        const std::size_t end = kFar ? to : from;
        return relaxSets<Step>(stride, x, y, use + std::size_t{e} * stride,
                               lower + end * stride, upper + end * stride);
    };
    const auto step = [stride, lower, upper, use](std::size_t i, std::int64_t x,
                                                  std::uint32_t to, std::uint32_t e,
                                                  std::uint32_t from) {
        const std::size_t end = kFar ? to : from;
        return Step{}(x, std::int64_t{use[e * stride + i]}, std::int64_t{lower[end * stride + i]},
                      std::int64_t{upper[end * stride + i]});
    };
    return std::pair{relax, step};
}

// to[v] = the least over v's arcs (to the vertex u, at place e) of from[u] + use[e], rule by
// rule; kNoValue where no arc gives a value.
template <class Arcs>
void stepOnce(std::vector<std::int64_t>& to, const std::vector<std::int64_t>& from,
              std::uint32_t n, std::size_t stride, const Arcs& arcs, const std::int32_t* use) {
    to.assign(std::size_t{n} * stride, kNoValue);
    for (std::uint32_t v = 0; v < n; ++v) {
        std::int64_t* const y = to.data() + std::size_t{v} * stride;
        arcs(v, [&](std::uint32_t u, std::uint32_t e) {
            stepSets(stride, from.data() + std::size_t{u} * stride, y,
                     use + std::size_t{e} * stride);
        });
    }
}

}  // namespace

void ReachLimits::setGraph(std::vector<std::uint32_t> outStart, std::vector<std::uint32_t> outHead,
                           std::vector<std::uint32_t> inStart, std::vector<std::uint32_t> inTail,
                           std::vector<std::uint32_t> inOutPlace) {
    TARVEK_ASSERT(outStart.size() == inStart.size() && !outStart.empty());
    TARVEK_ASSERT(inTail.size() == outHead.size() && inOutPlace.size() == outHead.size());
    outStart_ = std::move(outStart);
    outHead_ = std::move(outHead);
    inStart_ = std::move(inStart);
    inTail_ = std::move(inTail);
    inOutPlace_ = std::move(inOutPlace);
    // Kahn's order over every arc: topological when the graph has no cycle. When every vertex
    // left waits on another (a cycle), the first of them by number goes next, so that only arcs
    // closing cycles lead back to an earlier place.
    const std::uint32_t n = static_cast<std::uint32_t>(outStart_.size() - 1);
    constexpr std::uint32_t kPlaced = std::numeric_limits<std::uint32_t>::max();
    order_.clear();
    order_.reserve(n);
    acyclic_ = true;
    std::vector<std::uint32_t> pending(n);
    for (std::uint32_t v = 0; v < n; ++v) {
        pending[v] = inStart_[v + 1] - inStart_[v];
    }
    const auto place = [&](std::uint32_t v) {
        order_.push_back(v);
        pending[v] = kPlaced;
    };
    for (std::uint32_t v = 0; v < n; ++v) {
        if (pending[v] == 0) {
            place(v);
        }
    }
    std::uint32_t next = 0;
    for (std::size_t k = 0; order_.size() < n; ++k) {
        if (k == order_.size()) {
            while (pending[next] == kPlaced) {
                ++next;
            }
            acyclic_ = false;
            place(next);
        }
        const std::uint32_t u = order_[k];
        for (std::uint32_t e = outStart_[u]; e < outStart_[u + 1]; ++e) {
            const std::uint32_t w = outHead_[e];
            if (pending[w] != kPlaced && --pending[w] == 0) {
                place(w);
            }
        }
    }
}

void ReachLimits::compute(std::size_t rules, std::uint32_t source, std::uint32_t target,
                          std::span<const std::int32_t> inputs) {
    TARVEK_ASSERT(inputs.size() == rules * (2 + 2 * order_.size() + outHead_.size()));
    const Windows windows = layOutWindows(rules, inputs);
    skipUnboundedRules(rules, windows);
    searchArrivals(rules, source, target, inputs, windows);
    searchLimits(rules, source, target, windows);
    packLimits(rules, windows.stride);
}

ReachLimits::Windows ReachLimits::layOutWindows(std::size_t rules,
                                                std::span<const std::int32_t> inputs) {
    const std::uint32_t n = static_cast<std::uint32_t>(order_.size());
    const std::size_t m = outHead_.size();
    // The rules' values per vertex in runs of `stride` (strideOf): vertex * stride + rule.
    const std::size_t stride = strideOf(rules);
    const std::size_t size = std::size_t{n} * stride;
    // inputs: per rule the source's start value and the target's; per vertex and rule the
    // window's lower ends, then its upper ends; per out-arc place and rule the consumption. All
    // rules are searched together, their values side by side per vertex (vertex * stride + rule),
    // so that one arc's values, windows and consumptions are read in runs.
    const std::int32_t* const given = inputs.data() + 2 * rules;
    const std::int32_t* lower = given;
    if (stride != rules) {
        // The windows and consumptions come in rows of `rules`: copied into rows of `stride`,
        // the padding zero.
        const std::size_t rows = 2 * std::size_t{n} + m;
        std::int32_t* const padded = padded_.reserve(rows * stride);
        // Four places at a time, the places past the row's end masked (read as zero, not read
        // at all): a copy and a fill per row would be two calls.
        const __m128i places = _mm_setr_epi32(0, 1, 2, 3);
        for (std::size_t row = 0; row < rows; ++row) {
            const std::int32_t* const from = given + row * rules;
            std::int32_t* const to = padded + row * stride;
            for (std::size_t k = 0; k < stride; k += kLanes) {
                const __m128i inside = _mm_cmpgt_epi32(
                    _mm_set1_epi32(static_cast<std::int32_t>(rules - k)), places);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                                 _mm_maskload_epi32(from + k, inside));
            }
        }
        lower = padded;
    }
    const std::int32_t* const upper = lower + size;
    const std::int32_t* const outUse = upper + size;
    std::int32_t* const inUse = inUse_.reserve(m * stride);
    for (std::size_t e = 0; e < m; ++e) {
        const std::int32_t* const use = outUse + std::size_t{inOutPlace_[e]} * stride;
        std::int32_t* const to = inUse + e * stride;
        if (stride % kLanes == 0) {
            for (std::size_t k = 0; k < stride; k += kLanes) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(use + k)));
            }
        } else {
            std::copy_n(use, stride, to);
        }
    }
    return {stride, lower, upper, outUse, inUse};
}

void ReachLimits::skipUnboundedRules(std::size_t rules, const Windows& windows) {
    const std::size_t m = outHead_.size();
    const std::size_t stride = windows.stride;
    const std::int32_t* const outUse = windows.outUse;
    // A rule whose consumptions are not monotone on a graph with cycles gives no limit: it is
    // not searched (no seed), and its limits let every value pass.
    skipped_.assign(rules, 0);
    // Consumptions are rarely negative: one pass over all of them (vector code) tells whether a
    // rule has to be looked at.
    std::int32_t leastUse = 0;
    if (!acyclic_) {
        for (std::size_t k = 0; k < m * stride; ++k) {
            leastUse = std::min(leastUse, outUse[k]);
        }
    }
    if (leastUse < 0) {
        for (std::size_t e = 0; e < m; ++e) {
            for (std::size_t i = 0; i < rules; ++i) {
                skipped_[i] |= static_cast<std::uint8_t>(outUse[e * stride + i] < 0);
            }
        }
    }
}

std::size_t ReachLimits::relaxationBudget() const noexcept {
    // Vertices relaxed before the heap takes over: on an acyclic graph one sweep, which settles
    // everything (the heap would need monotone steps); otherwise a few sweeps' worth, enough
    // for the few edges closing cycles that the least walks usually take, few enough that a
    // graph where they do not suffice pays little beside the heap searches.
    return order_.size() * (acyclic_ ? 1 : sweeps_);
}

void ReachLimits::searchArrivals(std::size_t rules, std::uint32_t source, std::uint32_t target,
                                 std::span<const std::int32_t> inputs, const Windows& windows) {
    const std::size_t stride = windows.stride;
    const std::size_t size = order_.size() * stride;
    const std::size_t budget = relaxationBudget();
    const ArcRuns outArcs{outStart_.data(), outHead_.data()};
    const ArcRuns inArcs{inStart_.data(), inTail_.data()};
    // Forward values: the least a forward label can take (waiting up to the lower end).
    std::vector<std::int64_t>& earliest = earliest_;
    earliest.assign(size, kNoValue);
    // Backward values, negated: the greatest a backward label can take.
    std::vector<std::int64_t>& latest = latest_;
    latest.assign(size, kNoValue);
    for (std::size_t i = 0; i < rules; ++i) {
        if (skipped_[i] == 0) {
            earliest[source * stride + i] = inputs[2 * i];
            latest[target * stride + i] = -std::int64_t{inputs[2 * i + 1]};
        }
    }
    {
        const auto [relax, step] =
            windowedStep<EarliestStep, true>(stride, windows.lower, windows.upper, windows.outUse);
        settleLeastSets(earliest, stride, order_, false, budget, kEveryVertex, dirty_, column_,
                        heap_, outArcs, relax, step);
    }
    {
        const auto [relax, step] =
            windowedStep<LatestStep, true>(stride, windows.lower, windows.upper, windows.inUse);
        settleLeastSets(latest, stride, order_, true, budget, kEveryVertex, dirty_, column_,
                        heap_, inArcs, relax, step);
    }
}

void ReachLimits::searchLimits(std::size_t rules, std::uint32_t source, std::uint32_t target,
                               const Windows& windows) {
    const std::uint32_t n = static_cast<std::uint32_t>(order_.size());
    const std::size_t stride = windows.stride;
    const std::size_t budget = relaxationBudget();
    const ArcRuns outArcs{outStart_.data(), outHead_.data()};
    const ArcRuns inArcs{inStart_.data(), inTail_.data()};
    // The least value of a backward label that joins a forward one or extends into a vertex
    // where it stays useful; at the source every value. Kept in backward_ as it is.
    std::vector<std::int64_t>& least = backward_;
    stepOnce(least, earliest_, n, stride, inArcs, windows.inUse);
    // The greatest value of a forward label that joins a backward one or extends into a
    // vertex where it stays useful, negated; at the target every value (kLeastValue). Kept in
    // forward_ until packLimits turns it into the limit.
    std::vector<std::int64_t>& most = forward_;
    stepOnce(most, latest_, n, stride, outArcs, windows.outUse);
    for (std::size_t i = 0; i < rules; ++i) {
        if (skipped_[i] == 0) {
            least[source * stride + i] = kLeastValue;
            most[target * stride + i] = kLeastValue;
        }
    }
    // The one step from the settled values leaves nothing for the arcs of a vertex other than
    // the end to lower. Forward from v (not the source) to w: where least[v] is at most v's
    // upper end, the least arrival at v is max(its lower end, least[v]) (the same minimum over
    // v's in-arcs, waiting up to the lower end), so the step gives that arrival plus the
    // consumption, which least[w] already takes into its minimum; beyond the upper end the
    // step gives nothing. A loop's step extends the arrival and lowers nothing. Backward from
    // the target alike. Only the ends' new values (every value) start the searches.
    {
        const auto [relax, step] =
            windowedStep<LeastStep, false>(stride, windows.lower, windows.upper, windows.outUse);
        settleLeastSets(least, stride, order_, false, budget, source, dirty_, column_, heap_,
                        outArcs, relax, step);
    }
    {
        const auto [relax, step] =
            windowedStep<MostStep, false>(stride, windows.lower, windows.upper, windows.inUse);
        settleLeastSets(most, stride, order_, true, budget, target, dirty_, column_, heap_,
                        inArcs, relax, step);
    }
}

void ReachLimits::packLimits(std::size_t rules, std::size_t stride) {
    const std::size_t n = order_.size();
    std::vector<std::int64_t>& most = forward_;
    std::vector<std::int64_t>& least = backward_;
    // Into runs of `rules` in place: a value moves to a place no later than its own, after the
    // places before it were read.
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t i = 0; i < rules; ++i) {
            const std::int64_t forward = most[v * stride + i];
            const std::int64_t backward = least[v * stride + i];
            if (skipped_[i] != 0) {
                most[v * rules + i] = kNoValue;
                least[v * rules + i] = kLeastValue;
            } else {
                most[v * rules + i] = forward == kNoValue
                                          ? kLeastValue
                                          : (forward == kLeastValue ? kNoValue : -forward);
                least[v * rules + i] = backward;
            }
        }
    }
    most.resize(n * rules);
    least.resize(n * rules);
}

}  // namespace tarvek
