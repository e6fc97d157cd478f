#include "labeling/scheduled/TaskGraph.hpp"

#include "graph/StrongComponents.hpp"
#include "runtime/Assert.hpp"

#include <utility>

namespace tarvek {

void TaskGraph::setArcs(std::vector<std::uint32_t> inStart, std::vector<Neighbour> in,
                        std::vector<std::uint32_t> outStart, std::vector<Neighbour> out,
                        std::vector<std::uint32_t> inPlace, std::vector<std::uint32_t> outPlace) {
    TARVEK_ASSERT(inStart.size() == outStart.size() && in.size() == out.size());
    inStart_ = std::move(inStart);
    in_ = std::move(in);
    outStart_ = std::move(outStart);
    out_ = std::move(out);
    inPlace_ = std::move(inPlace);
    outPlace_ = std::move(outPlace);
    counted_ = false;
}

void TaskGraph::setLayout(std::vector<SlotLayout> layout, bool dense) {
    layout_ = std::move(layout);
    counted_ = false;
    if (!dense) {
        std::vector<std::uint32_t>().swap(slotVertex_);
        std::vector<std::uint32_t>().swap(counts_);
        std::vector<std::uint32_t>().swap(initialCounts_);
        return;
    }
    std::size_t slots = 0;
    for (const SlotLayout& slotLayout : layout_) {
        slots += static_cast<std::size_t>(slotLayout.slotCount);
    }
    // Every array below is written whole before it is read: none is zeroed first (a one-shot
    // solve would pay for that on every slot).
    slotVertex_.clear();
    slotVertex_.reserve(slots);
    for (std::size_t v = 0; v < layout_.size(); ++v) {
        const SlotLayout& slotLayout = layout_[v];
        TARVEK_ASSERT(slotLayout.firstIndex == static_cast<std::int64_t>(slotVertex_.size()));
        slotVertex_.insert(slotVertex_.end(), static_cast<std::size_t>(slotLayout.slotCount),
                           static_cast<std::uint32_t>(v));
    }
    // The counts are made by the first resetCounts.
    counts_.clear();
    initialCounts_.clear();
}

bool TaskGraph::resetCounts(const std::vector<bool>& existing, std::uint32_t source,
                            std::uint32_t target) {
    // The counts follow from the slot layout and the edges the filter keeps, never from the
    // duals: a solve over the same edges as the last count copies them.
    if (!counted_ || countedEdges_ != existing || countedSource_ != source ||
        countedTarget_ != target) {
        listLiveArcs(existing);
        countAll(source, target);
        initialCounts_ = counts_;
        countedEdges_ = existing;
        countedSource_ = source;
        countedTarget_ = target;
        counted_ = true;
        return true;
    }
    std::copy(initialCounts_.begin(), initialCounts_.end(), counts_.begin());
    return false;
}

void TaskGraph::countAll(std::uint32_t source, std::uint32_t target) {
    // Each count is the number of times the tasks that feed a task name it when they finish
    // (release, in the same cases, over the same live arcs). Over one arc a slot of the vertex
    // feeds one slot of the neighbour, and the fed slots of all the vertex's slots form a run of
    // the neighbour's slots, each named once (for the last slot mapping to it forward, the first
    // backward): every arc adds one to a run of counts. The runs are added as differences (+1 at
    // the run's first slot, -1 past its last) and summed up per vertex afterwards, so the count
    // takes one step per arc rather than one per arc and slot. Only a vertex whose slots are
    // wider than its neighbour's can skip a neighbour's slot; its fed slots are then listed one
    // by one. Unsigned arithmetic wraps, and the sums come out exact. Values are taken relative
    // to the neighbour's lower window end, as the release takes them (Feed).
    counts_.assign(slotVertex_.size() * 3, 0);
    const std::uint32_t n = static_cast<std::uint32_t>(layout_.size());
    constexpr std::size_t kForward = 0;
    constexpr std::size_t kBackward = 1;
    constexpr std::size_t kSplice = 2;
    std::uint32_t* const counts = counts_.data();
    // One more feeder, as differences, for the slots first..last of the neighbour of `feed`
    // (`slots` of them), in the task types `types` (one, or forward and splice).
    const auto addRun = [counts](const Feed& feed, std::int64_t slots, std::int64_t first,
                                 std::int64_t last, std::size_t type, bool splice) {
        std::uint32_t* const at = counts + feed.first + static_cast<std::size_t>(first) * 3;
        ++at[type];
        if (splice) {
            ++at[kSplice];
        }
        if (last + 1 < slots) {
            std::uint32_t* const past = counts + feed.first + static_cast<std::size_t>(last + 1) * 3;
            --past[type];
            if (splice) {
                --past[kSplice];
            }
        }
    };

    for (std::uint32_t i = 0; i < n; ++i) {
        const SlotLayout& u = layout_[i];
        if (u.slotCount == 0) {
            continue;
        }
        // Paths end at the target and start at the source: no forward label leaves the target
        // and no backward label leaves the source, so their arcs feed nothing. Were they
        // counted, a cycle through the target (or the source) would leave the tasks on it
        // waiting for one another and the solve would end without its paths.
        if (i != target) {
            const Feed* const end = liveOut_.data() + liveOutStart_[i + 1];
            for (const Feed* feed = liveOut_.data() + liveOutStart_[i]; feed != end; ++feed) {
                // Slot k of u (value lb + k step, rel its value above the neighbour's lower end)
                // feeds the neighbour when rel is within its window. No splice task runs at the
                // source: its forward slots are start tasks, and joins there would only close
                // paths that return to the source.
                const bool splice = feed->vertex != source;
                const std::int64_t rel0 = u.lowerBound + feed->shift;
                const std::int64_t room = feed->span - rel0;
                if (room < 0) {
                    continue;
                }
                const std::int64_t slots = layout_[feed->vertex].slotCount;
                const std::int64_t last = std::min(u.slotCount - 1, room / u.step);
                if (u.step <= feed->step) {
                    addRun(*feed, slots, indexFromLower(rel0, *feed),
                           indexFromLower(rel0 + last * u.step, *feed), kForward, splice);
                    continue;
                }
                std::int64_t previous = -1;
                for (std::int64_t k = 0; k <= last; ++k) {
                    const std::int64_t j = indexFromLower(rel0 + k * u.step, *feed);
                    if (j != previous) {
                        addRun(*feed, slots, j, j, kForward, splice);
                        previous = j;
                    }
                }
            }
        }
        if (i != source) {
            const Feed* const end = liveIn_.data() + liveInStart_[i + 1];
            for (const Feed* feed = liveIn_.data() + liveInStart_[i]; feed != end; ++feed) {
                if (feed->vertex == source) {
                    continue;
                }
                // Slot k of u feeds the neighbour through its highest value, top(k), when that
                // (rel above the neighbour's lower end) is at least the lower end; the highest
                // values rise with k.
                const auto rel = [&](std::int64_t k) {
                    return std::min(u.lowerBound + (k + 1) * u.step - 1, u.upperBound) +
                           feed->shift;
                };
                const std::int64_t need = -feed->shift + 1 - u.lowerBound;
                std::int64_t first = need <= u.step ? 0 : (need + u.step - 1) / u.step - 1;
                first = std::min(first, u.slotCount);
                while (first > 0 && rel(first - 1) >= 0) {
                    --first;
                }
                while (first < u.slotCount && rel(first) < 0) {
                    ++first;
                }
                if (first >= u.slotCount) {
                    continue;
                }
                const std::int64_t slots = layout_[feed->vertex].slotCount;
                const auto image = [&](std::int64_t k) {
                    return indexFromLower(std::min(rel(k), feed->span), *feed);
                };
                if (u.step <= feed->step) {
                    addRun(*feed, slots, image(first), image(u.slotCount - 1), kBackward, false);
                    continue;
                }
                std::int64_t previous = -1;
                for (std::int64_t k = first; k < u.slotCount; ++k) {
                    const std::int64_t j = image(k);
                    if (j != previous) {
                        addRun(*feed, slots, j, j, kBackward, false);
                        previous = j;
                    }
                }
            }
        }
    }
    // The differences summed up per vertex, in one pass with the feeders along a vertex's own
    // slots (none at the source): forward and splice (v, a) wait for the forward and splice
    // tasks of the slot below, backward (v, a) for the one above (none at the target), and
    // splice (v, a) for the backward task of its slot.
    for (std::uint32_t i = 0; i < n; ++i) {
        const SlotLayout& layout = layout_[i];
        std::uint32_t* const vertexCounts = counts + layout.firstIndex * 3;
        const std::int64_t count = layout.slotCount;
        const std::uint32_t own = i != source ? 1 : 0;
        const std::uint32_t above = own & (i != target ? 1 : 0);
        std::uint32_t forward = 0;
        std::uint32_t backward = 0;
        std::uint32_t splice = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            std::uint32_t* const at = vertexCounts + k * 3;
            forward += at[kForward];
            backward += at[kBackward];
            splice += at[kSplice];
            const std::uint32_t below = k >= 1 ? own : 0;
            at[kForward] = forward + below;
            at[kBackward] = backward + (k + 1 < count ? above : 0);
            at[kSplice] = splice + below + own;
        }
    }
}

void TaskGraph::listLiveArcs(const std::vector<bool>& existing) {
    // A neighbour without slots runs no task: its arcs feed nothing and are left out.
    const auto list = [&](Direction direction, const std::vector<std::uint32_t>& start,
                          const std::vector<Neighbour>& arcs, std::vector<std::uint32_t>& liveStart,
                          OverwriteBuffer<Feed>& live) {
        liveStart.assign(start.size(), 0);
        Feed* const first = live.reserve(arcs.size());
        Feed* next = first;
        for (std::size_t v = 0; v + 1 < start.size(); ++v) {
            liveStart[v] = static_cast<std::uint32_t>(next - first);
            for (std::uint32_t e = start[v]; e < start[v + 1]; ++e) {
                const Neighbour& arc = arcs[e];
                if (existing[arc.edge] && hasSlots(arc.vertex)) {
                    *next++ = feedOf(direction, arc.vertex, arc.consumption);
                }
            }
        }
        if (!start.empty()) {
            liveStart.back() = static_cast<std::uint32_t>(next - first);
        }
    };
    list(Direction::Backward, inStart_, in_, liveInStart_, liveIn_);
    list(Direction::Forward, outStart_, out_, liveOutStart_, liveOut_);
}

std::int64_t TaskGraph::slotIndex(std::uint32_t vertex, std::int64_t slot) const noexcept {
    const SlotLayout& layout = layout_[vertex];
    if (slot < layout.lowerBound || slot > layout.upperBound) {
        return -1;
    }
    const std::int64_t offset = slot - layout.lowerBound;
    return layout.step == 1 ? offset : offset / layout.step;
}

std::size_t TaskGraph::taskIndex(const Task& task) const noexcept {
    // Slot indices, not slot values, name the tasks: keys cannot collide whatever the window.
    const std::int64_t index = slotIndex(task.vertex, task.slot);
    TARVEK_ASSERT(index >= 0);
    const std::size_t type =
        task.type == TaskType::Splice ? 2 : static_cast<std::size_t>(task.type);
    return static_cast<std::size_t>(layout_[task.vertex].firstIndex + index) * 3 + type;
}

std::uint32_t TaskGraph::count(const Task& task) const {
    if (task.vertex >= layout_.size() || slotIndex(task.vertex, task.slot) < 0 ||
        counts_.empty()) {
        return 0;
    }
    return counts_[taskIndex(task)];
}

std::vector<std::uint32_t> TaskGraph::componentRanks(const std::vector<std::size_t>& firstOut,
                                                     const std::vector<std::uint32_t>& heads) {
    const std::size_t n = firstOut.size() - 1;
    const std::vector<std::uint32_t> component = graph::strongComponents(firstOut, heads);
    std::uint32_t count = 0;
    for (const std::uint32_t c : component) {
        count = std::max(count, c + 1);
    }
    // Kahn's order of the components: every arc between two of them goes from a lower rank to
    // a higher one.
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
    std::vector<std::uint32_t> ranks(n);
    for (std::size_t v = 0; v < n; ++v) {
        ranks[v] = rank[component[v]];
    }
    return ranks;
}

}  // namespace tarvek
