// The bucket engine's completion bounds per bucket: a relaxation that keeps only the first
// resource and the edge costs, searched by value over a dense table of the first-resource values
// (relaxByValue) or by labels and Pareto fronts (relaxByLabels). Members of BucketEngine kept in
// their own unit, instantiated here for the six configurations.

#include "labeling/bucket/BucketEngine.hpp"

#include "runtime/Exec.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

namespace tarvek {

namespace {

// target[i] = min(target[i], source[i] + cost) over i < count, four values a step. The two runs
// never overlap: an edge consumes at least as many values as one pull covers. Masked, only the
// sources that hold a cost (below `none`) take part: an addition whose source holds no cost may
// wrap, and its lane is left out. Unmasked, every source takes part, which the caller allows
// only where no sum can wrap nor bring a value that holds no cost down to `none`. Runs are a few
// steps long: the last values take one step with the lanes beyond the run left out of loads and
// stores (a scalar tail would cost as much as the run, and a step over the last four values,
// overlapping the one before, would wait on that step's store).
template <bool kMasked>
inline void pullRun(const std::int64_t* source, std::int64_t* target, std::int64_t count,
                    std::int64_t cost, std::int64_t none) noexcept {
    const __m256i edgeCost = _mm256_set1_epi64x(cost);
    const __m256i noneLanes = _mm256_set1_epi64x(none);
    const auto lower = [&](__m256i from, __m256i old, __m256i candidate) {
        const __m256i cheaper = _mm256_cmpgt_epi64(old, candidate);
        if constexpr (kMasked) {
            return _mm256_and_si256(_mm256_cmpgt_epi64(noneLanes, from), cheaper);
        } else {
            return cheaper;
        }
    };
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + i));
        const __m256i candidate = _mm256_add_epi64(from, edgeCost);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i),
                            _mm256_blendv_epi8(old, candidate, lower(from, old, candidate)));
    }
    if (i < count) {
        // Lanes below the values left: all ones.
        const __m256i lanes =
            _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - i), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256i from =
            _mm256_maskload_epi64(reinterpret_cast<const long long*>(source + i), lanes);
        const __m256i old = _mm256_maskload_epi64(reinterpret_cast<const long long*>(target + i),
                                                  lanes);
        const __m256i candidate = _mm256_add_epi64(from, edgeCost);
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(target + i), lanes,
                               _mm256_blendv_epi8(old, candidate, lower(from, old, candidate)));
    }
}

// The same over every edge of [begin, end) that `covers` the whole run target[0, count) (its
// source run at target + sourceDistance, at its cost), sixteen values at a time, held in four
// registers over all those edges (the last pass: as many as its values fill): the edges of a
// vertex pull into the same values, and a run per edge would make each edge wait on the stores
// of the one before. The registers are independent chains of minima. In the last pass the lanes
// beyond the run are left out of loads and stores.
template <bool kMasked, bool kLast, int kVectors, class Edge, class Covers>
inline void pullPass(std::int64_t* target, std::int64_t left, const Edge* begin, const Edge* end,
                     std::int64_t none, const Covers& covers) noexcept {
    const __m256i noneLanes = _mm256_set1_epi64x(none);
    __m256i lanes[kVectors] = {};
    const auto load = [&](const std::int64_t* at, int j) {
        if constexpr (kLast) {
            return _mm256_maskload_epi64(reinterpret_cast<const long long*>(at + 4 * j), lanes[j]);
        } else {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4 * j));
        }
    };
    __m256i least[kVectors] = {};
    for (int j = 0; j < kVectors; ++j) {
        if constexpr (kLast) {
            // Lanes below the values left: all ones.
            lanes[j] = _mm256_cmpgt_epi64(_mm256_set1_epi64x(left - 4 * j),
                                          _mm256_setr_epi64x(0, 1, 2, 3));
        }
        least[j] = load(target, j);
    }
    for (const Edge* edge = begin; edge != end; ++edge) {
        if (!covers(*edge)) {
            continue;
        }
        const std::int64_t* source = target + edge->sourceDistance;
        const __m256i cost = _mm256_set1_epi64x(edge->cost);
        for (int j = 0; j < kVectors; ++j) {
            const __m256i from = load(source, j);
            const __m256i candidate = _mm256_add_epi64(from, cost);
            __m256i lower = _mm256_cmpgt_epi64(least[j], candidate);
            if constexpr (kMasked) {
                lower = _mm256_and_si256(_mm256_cmpgt_epi64(noneLanes, from), lower);
            }
            least[j] = _mm256_blendv_epi8(least[j], candidate, lower);
        }
    }
    for (int j = 0; j < kVectors; ++j) {
        if constexpr (kLast) {
            _mm256_maskstore_epi64(reinterpret_cast<long long*>(target + 4 * j), lanes[j],
                                   least[j]);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 4 * j), least[j]);
        }
    }
}

template <bool kMasked, class Edge, class Covers>
inline void pullCovering(std::int64_t* target, std::int64_t count, const Edge* begin,
                         const Edge* end, std::int64_t none, const Covers& covers) noexcept {
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        pullPass<kMasked, false, 4>(target + i, count - i, begin, end, none, covers);
    }
    // The last pass takes no more registers than its values fill.
    if (count - i > 8) {
        pullPass<kMasked, true, 4>(target + i, count - i, begin, end, none, covers);
    } else if (count - i > 4) {
        pullPass<kMasked, true, 2>(target + i, count - i, begin, end, none, covers);
    } else if (count > i) {
        pullPass<kMasked, true, 1>(target + i, count - i, begin, end, none, covers);
    }
}

}  // namespace

// Completion bounds per bucket

template <ResourceConfiguration Config>
void BucketEngine<Config>::computeCompletionBoundBucket(Direction direction) {
    // A relaxation that keeps only the first resource and the edge costs: every walk that a
    // label of the other direction could still take is a relaxed walk, and a relaxed label is
    // dropped only for one at least as cheap whose value lets it do everything it could do. So
    // the bound of a bucket is a lower bound of the cost of every such walk (rank-1 charges only
    // add to a cost). Walks start at the source (forward) or the target (backward) and, as real
    // labels, do not pass through that vertex again nor leave the other end.
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    std::vector<std::int64_t>& result = bucketBounds_[d];
    result.assign(static_cast<std::size_t>(buckets_.numBuckets()), GraphSupportInterface::maxCost);
    if (buckets_.vertex(forward ? source_ : target_).count == 0) {
        return;
    }
    // The least relaxed cost per bucket, then the least over the buckets a label may use.
    if (relaxByValue_) {
        relaxByValue(direction);
    } else {
        relaxByLabels(direction);
    }
    const std::size_t n = buckets_.numVertices();
    for (std::uint32_t v = 0; v < n; ++v) {
        const VertexBuckets& vb = buckets_.vertex(v);
        if (vb.count < 2) {
            continue;
        }
        std::int64_t* b = result.data() + buckets_.bucketStart()[v];
        // Forward bounds serve backward labels, which may join any forward part that arrived no
        // later: minimum over the buckets up to k. Backward bounds serve forward labels, which
        // may take any backward part that leaves no earlier: minimum over the buckets from k.
        if (forward) {
            for (std::uint64_t k = 0; k + 1 < vb.count; ++k) {
                b[k + 1] = std::min(b[k], b[k + 1]);
            }
        } else {
            for (std::uint64_t k = vb.count - 1; k > 0; --k) {
                b[k - 1] = std::min(b[k - 1], b[k]);
            }
        }
    }
}

template <ResourceConfiguration Config>
std::uint64_t BucketEngine<Config>::bucketSearchEstimate() const {
    const std::size_t n = buckets_.numVertices();
    const auto width = [&](std::uint32_t v) { return valueStart_[v + 1] - valueStart_[v]; };
    std::uint64_t labels = 0;
    for (const Direction direction : {Direction::Backward, Direction::Forward}) {
        if (direction == Direction::Forward && !bidirectional_) {
            continue;
        }
        const bool forward = direction == Direction::Forward;
        const std::uint32_t start = forward ? source_ : target_;
        const std::uint32_t end = forward ? target_ : source_;
        if (buckets_.vertex(start).count == 0) {
            continue;
        }
        // The edges the relaxation uses (relaxByValue's pull edges), each over the values of
        // the vertex that pulls over it (forward its head, backward its tail).
        std::uint64_t work = relaxByValue_ ? valueStart_[n] : n + buckets_.numBuckets();
        for (std::uint32_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                const std::uint32_t from = forward ? v : edge.target_id;
                const std::uint32_t to = forward ? edge.target_id : v;
                if (to == start || from == end || !graphFilter_.is_existing_edge(edge.value.id) ||
                    buckets_.vertex(from).count == 0 || buckets_.vertex(to).count == 0) {
                    continue;
                }
                work += relaxByValue_ ? width(to) : 1;
            }
        }
        labels += relaxByValue_ ? work / kPullsPerLabel + 1 : work;
    }
    return labels;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::relaxByLabels(Direction direction) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    DirectionState& state = relaxedState_[d];
    startRelaxedLabels(direction);
    // A cycle of negative cost inside wide windows leaves a label per turn, however few labels
    // pricing itself makes: past the budget the search stops and no bucket prunes.
    const std::uint64_t numBuckets = buckets_.numBuckets();
    RelaxedBudget budget;
    budget.limit = std::max<std::uint64_t>(
        kMaxRelaxedLabels,
        kRelaxedLabelsPerItem * (relaxed_[d].size() + inEdges_.size() + numBuckets));
    const auto& order = forward ? buckets_.forwardOrder() : buckets_.backwardOrder();
    const auto& positions = forward ? buckets_.forwardPosition() : buckets_.backwardPosition();
    for (std::uint64_t position = 0; position < numBuckets; ++position) {
        state.passedPosition = position;
        extendRelaxedBucket(direction, order[position], budget);
    }
    state.passedPosition = numBuckets;
    std::vector<std::uint64_t> round;
    while (!state.late.empty()) {
        round.swap(state.late);
        state.late.clear();
        std::sort(round.begin(), round.end(),
                  [&](std::uint64_t a, std::uint64_t b) { return positions[a] < positions[b]; });
        for (const std::uint64_t bucket : round) {
            state.pending[bucket] = 0;
        }
        for (const std::uint64_t bucket : round) {
            extendRelaxedBucket(direction, bucket, budget);
        }
    }
    state.passedPosition = 0;
    relaxedWork_[d] = budget.made;
    std::vector<std::int64_t>& result = bucketBounds_[d];
    if (budget.over) {
        // Every queue was emptied on its turn or its late walk.
        result.assign(result.size(), GraphSupportInterface::minCost);
        return;
    }
    const std::vector<std::vector<RelaxedLabel>>& lists = relaxed_[d];
    for (std::uint32_t v = 0; v < lists.size(); ++v) {
        for (const RelaxedLabel& label : lists[v]) {
            std::int64_t& entry = result[buckets_.globalBucket(v, label.value)];
            entry = std::min(entry, label.cost);
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::startRelaxedLabels(Direction direction) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    DirectionState& state = relaxedState_[d];
    if (state.queues.size() != buckets_.numBuckets()) {
        state.queues.resize(static_cast<std::size_t>(buckets_.numBuckets()));
        state.pending.assign(static_cast<std::size_t>(buckets_.numBuckets()), 0);
    }
    std::vector<std::vector<RelaxedLabel>>& lists = relaxed_[d];
    std::vector<std::vector<FrontEntry>>& fronts = relaxedFront_[d];
    for (auto& list : lists) {
        list.clear();
    }
    for (auto& front : fronts) {
        front.clear();
    }
    const std::uint32_t start = forward ? source_ : target_;
    const VertexBuckets& startBuckets = buckets_.vertex(start);
    const std::int64_t startValue = forward ? startBuckets.lb : startBuckets.ub;
    lists[start].push_back({0, startValue});
    fronts[start].push_back({forward ? startValue : -startValue, 0, 0});
    state.passedPosition = 0;
    state.queues[buckets_.globalBucket(start, startValue)].push_back(0);
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::extendRelaxedBucket(Direction direction, std::uint64_t bucket,
                                               RelaxedBudget& budget) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    DirectionState& state = relaxedState_[d];
    auto& queue = state.queues[bucket];
    if (queue.empty() || budget.over) {
        queue.clear();
        return;
    }
    const std::uint32_t start = forward ? source_ : target_;
    const std::uint32_t end = forward ? target_ : source_;
    std::vector<std::vector<RelaxedLabel>>& lists = relaxed_[d];
    const std::uint32_t v = buckets_.bucketVertex(bucket);
    state.taken.clear();
    state.taken.swap(queue);
    std::vector<std::uint64_t> taken;
    taken.swap(state.taken);
    if (v != end) {
        for (const std::uint64_t index : taken) {
            const RelaxedLabel label = lists[v][index];
            if (label.dominated) {
                continue;
            }
            const auto edges =
                forward ? std::span(graph_.forward_graph[v].edges) : graph_.in_going(v);
            for (const auto& record : edges) {
                const std::uint32_t w = record.target_id;
                if (!graphFilter_.is_existing_edge(record.value.id) || w == start) {
                    continue;
                }
                const VertexBuckets& wb = buckets_.vertex(w);
                if (wb.count == 0) {
                    continue;
                }
                const std::int64_t consumption = record.value.resources[0];
                std::int64_t value = 0;
                if (forward) {
                    value = std::max<std::int64_t>(wb.lb, label.value + consumption);
                    if (value > wb.ub) {
                        continue;
                    }
                } else {
                    value = std::min<std::int64_t>(wb.ub, label.value - consumption);
                    if (value < wb.lb) {
                        continue;
                    }
                }
                const std::int64_t cost = label.cost + record.value.reducedCost;
                if (!admitRelaxed(direction, w, value, cost)) {
                    continue;
                }
                enqueue(direction, state, buckets_.globalBucket(w, value),
                        lists[w].size() - 1, state.late);
                if (++budget.made > budget.limit) {
                    budget.over = true;
                }
            }
        }
    }
    taken.clear();
    state.taken.swap(taken);
}

template <ResourceConfiguration Config>
inline bool BucketEngine<Config>::admitRelaxed(Direction direction, std::uint32_t w,
                                               std::int64_t value, std::int64_t cost) {
    const int d = static_cast<int>(direction);
    std::vector<RelaxedLabel>& list = relaxed_[d][w];
    // A label is dominated by one of no higher cost and no worse value. Along the front the cost
    // falls as the value worsens, so the last entry of no worse value is the cheapest of them: it
    // alone decides. The entries the new label dominates (no better value, no lower cost) follow
    // one another from the first of no better value on.
    std::vector<FrontEntry>& front = relaxedFront_[d][w];
    const std::int64_t key = direction == Direction::Forward ? value : -value;
    const auto first =
        std::lower_bound(front.begin(), front.end(), key,
                         [](const FrontEntry& e, std::int64_t k) { return e.key < k; });
    // The last entry of no worse value: the one at `first` when its value is the same,
    // otherwise the one before it.
    if (first != front.end() && first->key == key) {
        if (first->cost <= cost) {
            return false;
        }
    } else if (first != front.begin() && std::prev(first)->cost <= cost) {
        return false;
    }
    auto last = first;
    for (; last != front.end() && last->cost >= cost; ++last) {
        list[last->index].dominated = true;
    }
    const FrontEntry entry{key, cost, list.size()};
    if (last == first) {
        front.insert(first, entry);
    } else {
        *first = entry;
        front.erase(std::next(first), last);
    }
    list.push_back({cost, value, false});
    return true;
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::relaxByValue(Direction direction) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    const std::uint32_t start = forward ? source_ : target_;
    buildPullEdges(direction);
    relaxedWork_[d] = preparePullEdges(direction) / kPullsPerLabel + 1;
    const bool unmasked = pullsNeedNoMask(direction);
    std::vector<std::int64_t>& costs = relaxedCost_[d];
    std::vector<std::int64_t>& best = relaxedBest_[d];
    costs.assign(static_cast<std::size_t>(valueStart_.back()), GraphSupportInterface::maxCost);
    best.assign(costs.size(), GraphSupportInterface::maxCost);
    {
        const VertexBuckets& sb = buckets_.vertex(start);
        costs[valueStart_[start] + (forward ? 0 : static_cast<std::uint64_t>(sb.ub - sb.lb))] = 0;
    }
    // Blocks of relaxedBlock_ values in the direction's order (pullBlock).
    const std::int64_t size = relaxedBlock_;
    std::vector<std::uint32_t> active;
    for (std::int64_t block = 0;; ++block) {
        const std::int64_t first =
            forward ? relaxedLow_ + block * size : relaxedHigh_ - (block + 1) * size + 1;
        const std::int64_t last = first + size - 1;
        if (forward ? first > relaxedHigh_ : last < relaxedLow_) {
            break;
        }
        pullBlock(direction, first, last, unmasked, active);
    }
    boundsFromValues(direction);
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::buildPullEdges(Direction direction) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    const std::uint32_t start = forward ? source_ : target_;
    const std::uint32_t end = forward ? target_ : source_;
    const std::size_t n = buckets_.numVertices();
    std::vector<std::uint64_t>& pullStart = pullStart_[d];
    std::vector<PullEdge>& pullEdges = pullEdges_[d];
    pullStart.assign(n + 1, 0);
    pullEdges.clear();
    const auto usable = [&](std::uint32_t from, std::uint32_t to, const EdgeData& edge) {
        return to != start && from != end && graphFilter_.is_existing_edge(edge.id) &&
               buckets_.vertex(from).count > 0 && buckets_.vertex(to).count > 0;
    };
    if (forward) {
        for (std::size_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                if (usable(static_cast<std::uint32_t>(v), edge.target_id, edge.value)) {
                    ++pullStart[edge.target_id + 1];
                }
            }
        }
        for (std::size_t v = 0; v < n; ++v) {
            pullStart[v + 1] += pullStart[v];
        }
        pullEdges.resize(static_cast<std::size_t>(pullStart[n]));
        std::vector<std::uint64_t> next(pullStart.begin(), pullStart.end() - 1);
        for (std::size_t v = 0; v < n; ++v) {
            for (const auto& edge : graph_.forward_graph[v].edges) {
                if (usable(static_cast<std::uint32_t>(v), edge.target_id, edge.value)) {
                    pullEdges[next[edge.target_id]++] = {static_cast<std::uint32_t>(v),
                                                         edge.value.resources[0],
                                                         edge.value.reducedCost};
                }
            }
        }
    } else {
        for (std::size_t u = 0; u < n; ++u) {
            for (const auto& edge : graph_.forward_graph[u].edges) {
                if (usable(edge.target_id, static_cast<std::uint32_t>(u), edge.value)) {
                    pullEdges.push_back(
                        {edge.target_id, edge.value.resources[0], edge.value.reducedCost});
                }
            }
            pullStart[u + 1] = pullEdges.size();
        }
    }
}

template <ResourceConfiguration Config>
std::uint64_t BucketEngine<Config>::preparePullEdges(Direction direction) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    const std::size_t n = buckets_.numVertices();
    const std::vector<std::uint64_t>& pullStart = pullStart_[d];
    std::vector<PullEdge>& pullEdges = pullEdges_[d];
    std::vector<std::uint64_t>& pullSplit = pullSplit_[d];
    pullSplit.resize(n);
    std::uint64_t pulls = 0;
    for (std::size_t w = 0; w < n; ++w) {
        pulls += (valueStart_[w + 1] - valueStart_[w]) * (pullStart[w + 1] - pullStart[w] + 1);
        const auto begin = pullEdges.begin() + static_cast<std::ptrdiff_t>(pullStart[w]);
        const auto end = pullEdges.begin() + static_cast<std::ptrdiff_t>(pullStart[w + 1]);
        const auto split = std::partition(begin, end, [&](const PullEdge& edge) {
            return edge.consumption >= relaxedBlock_;
        });
        pullSplit[w] = static_cast<std::uint64_t>(split - pullEdges.begin());
        const VertexBuckets& wb = buckets_.vertex(static_cast<std::uint32_t>(w));
        const std::int64_t offset = static_cast<std::int64_t>(valueStart_[w]) - wb.lb;
        for (auto edge = begin; edge != end; ++edge) {
            // Value t of w comes from t + shift of the source (forward: t - c, backward: t + c).
            const VertexBuckets& fb = buckets_.vertex(edge->from);
            const std::int64_t shift = forward ? -edge->consumption : edge->consumption;
            edge->lower = std::max<std::int64_t>(wb.lb, fb.lb - shift);
            edge->upper = std::min<std::int64_t>(wb.ub, fb.ub - shift);
            // The window end takes its cost by waiting (pullValues).
            if (forward) {
                edge->lower = std::max<std::int64_t>(edge->lower, std::int64_t{wb.lb} + 1);
            } else {
                edge->upper = std::min<std::int64_t>(edge->upper, std::int64_t{wb.ub} - 1);
            }
            edge->sourceDistance =
                static_cast<std::int64_t>(valueStart_[edge->from]) - fb.lb + shift - offset;
        }
    }
    return pulls;
}

template <ResourceConfiguration Config>
bool BucketEngine<Config>::pullsNeedNoMask(Direction direction) const {
    // A relaxed walk takes at most `edges` edges (each consumes at least relaxedStep_ of the
    // span of values), so every sum the pulls make lies within edges x (largest |edge cost|) of
    // 0 (a cost) or of maxCost (no cost). Where that reach stays below 2^59, a sum over a source
    // that holds no cost can neither wrap nor fall below kNoRelaxedCost (about 2^61), and every
    // reading treats what lies at or above it as no cost: the pulls need not mask those sources.
    std::uint64_t largestCost = 0;
    for (const PullEdge& edge : pullEdges_[static_cast<int>(direction)]) {
        const auto bits = static_cast<std::uint64_t>(edge.cost);
        const std::uint64_t magnitude = edge.cost < 0 ? std::uint64_t{0} - bits : bits;
        largestCost = std::max(largestCost, magnitude);
    }
    const auto edges =
        static_cast<std::uint64_t>((relaxedHigh_ - relaxedLow_) / relaxedStep_ + 2);
    static_assert(kNoRelaxedCost >= (std::int64_t{1} << 61) - 1 &&
                  GraphSupportInterface::maxCost < std::int64_t{1} << 62);
    return static_cast<unsigned __int128>(largestCost) * edges <=
           (static_cast<unsigned __int128>(1) << 59);
}

template <ResourceConfiguration Config>
inline std::int64_t BucketEngine<Config>::bestUpTo(Direction direction, std::uint32_t from,
                                                   std::int64_t value) const noexcept {
    const bool forward = direction == Direction::Forward;
    const VertexBuckets& fb = buckets_.vertex(from);
    if (forward ? value < fb.lb : value > fb.ub) {
        return GraphSupportInterface::maxCost;
    }
    const std::int64_t clipped = std::clamp<std::int64_t>(value, fb.lb, fb.ub);
    return relaxedBest_[static_cast<int>(direction)]
                       [valueStart_[from] + static_cast<std::uint64_t>(clipped - fb.lb)];
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::pullValues(Direction direction, std::uint32_t w, std::int64_t first,
                                      std::int64_t last, std::uint64_t edgeBegin,
                                      std::uint64_t edgeEnd, bool unmasked) noexcept {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    const std::vector<PullEdge>& pullEdges = pullEdges_[d];
    const VertexBuckets& wb = buckets_.vertex(w);
    // Value t of a vertex sits at its offset + t in the tables.
    const std::int64_t offset = static_cast<std::int64_t>(valueStart_[w]) - wb.lb;
    std::int64_t* cost = relaxedCost_[d].data();
    const std::int64_t edgeValue = forward ? wb.lb : wb.ub;
    if (first <= edgeValue && edgeValue <= last) {
        for (std::uint64_t e = edgeBegin; e < edgeEnd; ++e) {
            const PullEdge& edge = pullEdges[e];
            const std::int64_t shift = forward ? -edge.consumption : edge.consumption;
            const std::int64_t waiting = bestUpTo(direction, edge.from, edgeValue + shift);
            if (waiting < kNoRelaxedCost) {
                cost[offset + edgeValue] = std::min(cost[offset + edgeValue], waiting + edge.cost);
            }
        }
    }
    // Values other than the window end whose source value lies in the source's window: the
    // edges that reach all of [first, last] together, then the others one by one.
    const auto covers = [&](const PullEdge& edge) {
        return edge.lower <= first && last <= edge.upper;
    };
    if (unmasked) {
        pullCovering<false>(cost + (offset + first), last - first + 1,
                            pullEdges.data() + edgeBegin, pullEdges.data() + edgeEnd,
                            kNoRelaxedCost, covers);
    } else {
        pullCovering<true>(cost + (offset + first), last - first + 1,
                           pullEdges.data() + edgeBegin, pullEdges.data() + edgeEnd,
                           kNoRelaxedCost, covers);
    }
    for (std::uint64_t e = edgeBegin; e < edgeEnd; ++e) {
        const PullEdge& edge = pullEdges[e];
        if (covers(edge)) {
            continue;
        }
        const std::int64_t from = std::max(first, edge.lower);
        const std::int64_t to = std::min(last, edge.upper);
        if (from > to) {
            continue;
        }
        std::int64_t* at = cost + (offset + from);
        if (unmasked) {
            pullRun<false>(at + edge.sourceDistance, at, to - from + 1, edge.cost,
                           kNoRelaxedCost);
        } else {
            pullRun<true>(at + edge.sourceDistance, at, to - from + 1, edge.cost,
                          kNoRelaxedCost);
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::runMinimum(Direction direction, std::uint32_t w, std::int64_t first,
                                      std::int64_t last) noexcept {
    const int d = static_cast<int>(direction);
    const VertexBuckets& wb = buckets_.vertex(w);
    const std::int64_t offset = static_cast<std::int64_t>(valueStart_[w]) - wb.lb;
    const std::int64_t* cost = relaxedCost_[d].data();
    std::int64_t* running = relaxedBest_[d].data();
    // The minimum so far is carried in a register, not read back from the table.
    constexpr std::int64_t kAbove = std::numeric_limits<std::int64_t>::max();
    if (direction == Direction::Forward) {
        std::int64_t least = first == wb.lb ? kAbove : running[offset + first - 1];
        for (std::int64_t t = first; t <= last; ++t) {
            least = std::min(least, cost[offset + t]);
            running[offset + t] = least;
        }
    } else {
        std::int64_t least = last == wb.ub ? kAbove : running[offset + last + 1];
        for (std::int64_t t = last; t >= first; --t) {
            least = std::min(least, cost[offset + t]);
            running[offset + t] = least;
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::pullBlock(Direction direction, std::int64_t first, std::int64_t last,
                                     bool unmasked, std::vector<std::uint32_t>& active) {
    const int d = static_cast<int>(direction);
    const bool forward = direction == Direction::Forward;
    const std::size_t n = buckets_.numVertices();
    const std::vector<std::uint64_t>& pullStart = pullStart_[d];
    const std::vector<std::uint64_t>& pullSplit = pullSplit_[d];
    const std::int64_t size = relaxedBlock_;
    const std::int64_t step = relaxedStep_;
    active.clear();
    std::uint64_t work = 0;
    bool shortEdges = false;
    for (std::uint32_t w = 0; w < n; ++w) {
        const VertexBuckets& wb = buckets_.vertex(w);
        if (wb.count > 0 && wb.lb <= last && wb.ub >= first) {
            active.push_back(w);
            work += pullSplit[w] - pullStart[w] + 1;
            shortEdges = shortEdges || pullSplit[w] < pullStart[w + 1];
        }
    }
    work *= static_cast<std::uint64_t>(std::min<std::int64_t>(size, kParallelWork));
    exec_.executeBulk(
        Exec::Pool::Default, active.size(),
        [&](std::uint64_t i) {
            const std::uint32_t w = active[i];
            const VertexBuckets& wb = buckets_.vertex(w);
            const std::int64_t from = std::max<std::int64_t>(first, wb.lb);
            const std::int64_t to = std::min<std::int64_t>(last, wb.ub);
            pullValues(direction, w, from, to, pullStart[w], pullSplit[w], unmasked);
            if (pullSplit[w] == pullStart[w + 1]) {
                runMinimum(direction, w, from, to);
            }
        },
        multiThreading_ && active.size() > 1 && work >= kParallelWork, 4);
    if (!shortEdges) {
        return;
    }
    for (std::int64_t part = 0; part * step < size; ++part) {
        const std::int64_t partFirst =
            forward ? first + part * step : last - (part + 1) * step + 1;
        const std::int64_t partLast = partFirst + step - 1;
        for (const std::uint32_t w : active) {
            if (pullSplit[w] == pullStart[w + 1]) {
                continue;
            }
            const VertexBuckets& wb = buckets_.vertex(w);
            const std::int64_t from = std::max<std::int64_t>({partFirst, first, wb.lb});
            const std::int64_t to = std::min<std::int64_t>({partLast, last, wb.ub});
            if (from > to) {
                continue;
            }
            pullValues(direction, w, from, to, pullSplit[w], pullStart[w + 1], unmasked);
            runMinimum(direction, w, from, to);
        }
    }
}

template <ResourceConfiguration Config>
void BucketEngine<Config>::boundsFromValues(Direction direction) {
    const int d = static_cast<int>(direction);
    const std::size_t n = buckets_.numVertices();
    const std::vector<std::int64_t>& costs = relaxedCost_[d];
    std::vector<std::int64_t>& result = bucketBounds_[d];
    for (std::uint32_t v = 0; v < n; ++v) {
        const VertexBuckets& vb = buckets_.vertex(v);
        const std::int64_t* cost = costs.data() + valueStart_[v];
        std::int64_t* bound = result.data() + buckets_.bucketStart()[v];
        for (std::uint64_t k = 0; k < vb.count; ++k) {
            const std::int64_t last = vb.upperValue(k) - vb.lb;
            std::int64_t lowest = GraphSupportInterface::maxCost;
            for (std::int64_t t = vb.lowerValue(k) - vb.lb; t <= last; ++t) {
                lowest = std::min(lowest, cost[t]);
            }
            bound[k] = lowest < kNoRelaxedCost ? lowest : GraphSupportInterface::maxCost;
        }
    }
}

// The relaxations' steps are defined here, apart from the class's own instantiation in
// BucketEngine.cpp, so each label type instantiates them here.
#define TARVEK_INSTANTIATE_RELAXATION(L)                                                          \
    template void BucketEngine<L>::computeCompletionBoundBucket(Direction);                       \
    template std::uint64_t BucketEngine<L>::bucketSearchEstimate() const;                         \
    template void BucketEngine<L>::relaxByLabels(Direction);                                      \
    template void BucketEngine<L>::startRelaxedLabels(Direction);                                 \
    template void BucketEngine<L>::extendRelaxedBucket(Direction, std::uint64_t, RelaxedBudget&); \
    template void BucketEngine<L>::relaxByValue(Direction);                                       \
    template void BucketEngine<L>::buildPullEdges(Direction);                                     \
    template std::uint64_t BucketEngine<L>::preparePullEdges(Direction);                          \
    template bool BucketEngine<L>::pullsNeedNoMask(Direction) const;                              \
    template void BucketEngine<L>::pullBlock(Direction, std::int64_t, std::int64_t, bool,         \
                                            std::vector<std::uint32_t>&);                         \
    template void BucketEngine<L>::pullValues(Direction, std::uint32_t, std::int64_t, std::int64_t,\
                                             std::uint64_t, std::uint64_t, bool) noexcept;        \
    template void BucketEngine<L>::runMinimum(Direction, std::uint32_t, std::int64_t,             \
                                             std::int64_t) noexcept;                              \
    template void BucketEngine<L>::boundsFromValues(Direction);

TARVEK_INSTANTIATE_RELAXATION(VE)
TARVEK_INSTANTIATE_RELAXATION(VE_S)
TARVEK_INSTANTIATE_RELAXATION(VE_GV)
TARVEK_INSTANTIATE_RELAXATION(VE_GV_S)
TARVEK_INSTANTIATE_RELAXATION(General)
TARVEK_INSTANTIATE_RELAXATION(General_S)
#undef TARVEK_INSTANTIATE_RELAXATION

}  // namespace tarvek
