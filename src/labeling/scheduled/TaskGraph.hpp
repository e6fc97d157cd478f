#pragma once

// The task graph of the scheduled engine, without labels: the first-resource slots of every
// vertex, the three tasks of each slot (forward extension, backward extension, splice), how many
// tasks feed each one, and which tasks a finished task releases.
//
// Method: a task counts the tasks that feed it and is released when that count reaches zero
// (the counts depend on the slot layout and the edges a filter keeps, never on labels or
// duals). Over an edge consuming g, a slot of the vertex feeds one slot of the neighbour: forward
// the slot its lowest value plus g falls in, backward the slot its highest value less g falls in;
// neighbouring slots that feed the same slot report it once (forward the last of them, backward
// the first). Along a vertex's own slots, forward and splice (v, a) wait for the forward and
// splice tasks of the slot below, backward (v, a) for the one above, and splice (v, a) for the
// backward task of its slot. No forward task leaves the target and no backward one the source,
// and the source has no splice: a cycle through either end would otherwise leave the tasks on
// it waiting for one another.
//
// Tasks are named by an index: slot index * 3 + 0 (forward), 1 (backward), 2 (splice), where a
// vertex's slots take consecutive indices from its layout's firstIndex. Slot arithmetic is
// 64-bit: window ends and consumptions are arbitrary 32-bit values.

#include "graph/Direction.hpp"
#include "labeling/scheduled/OverwriteBuffer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvek {

class TaskGraph {
public:
    enum class TaskType : std::uint32_t { Forward = 0, Backward = 1, Splice = 3 };

    struct Task {
        std::uint32_t vertex;
        std::int32_t slot;
        TaskType type;
        bool operator==(const Task&) const = default;
    };

    // Per vertex: the first resource's window, the step and where the vertex's slots start
    // among all slots.
    struct SlotLayout {
        std::int64_t lowerBound;
        std::int64_t upperBound;
        std::int64_t step;
        std::int64_t slotCount;  // 0 for an empty window
        std::int64_t firstIndex;
        // The step's reciprocal for the task graph's divisions (0 for a unit step).
        std::uint64_t stepInverse;
    };

    // One arc as the release of finished tasks reads it: the far end, the first resource's
    // consumption and the edge id, side by side rather than behind each edge's resource record.
    struct Neighbour {
        std::int64_t consumption;
        std::uint32_t vertex;
        std::uint32_t edge;
    };

    // The window and step of a vertex's slots, as the feeding rule reads them.
    struct SlotWindow {
        std::int64_t lower;
        std::int64_t upper;
        std::int64_t step;
        std::uint64_t inverse;
    };

    // The slot (its first value) of a vertex that holds first-resource value x: slots are
    // aligned on the window's lower bound, and a value below it belongs to the first slot.
    static constexpr std::int64_t slotOf(std::int64_t lowerBound, std::int64_t step,
                                         std::int64_t x) {
        if (x <= lowerBound) {
            return lowerBound;
        }
        // Vertices on cycles of unit consumption have step 1, and the task graph asks for
        // their slots once per edge and slot: no division for them.
        return step == 1 ? x : lowerBound + (x - lowerBound) / step * step;
    }
    // The index (from 0) of the slot that holds x; a value below the window belongs to the
    // first slot.
    static constexpr std::int64_t indexOf(std::int64_t lowerBound, std::int64_t step,
                                          std::int64_t x) {
        if (x <= lowerBound) {
            return 0;
        }
        return step == 1 ? x - lowerBound : (x - lowerBound) / step;
    }
    // x / step for 0 <= x < 2^32 and 2 <= step < 2^32 is a multiplication with
    // stepInverse(step): the release divides by the neighbour's step once per task and edge,
    // and a 64-bit division takes several times as long.
    static constexpr std::uint64_t stepInverse(std::int64_t step) {
        return step < 2 ? 0 : ~std::uint64_t{0} / static_cast<std::uint64_t>(step) + 1;
    }
    static constexpr std::int64_t divideByStep(std::int64_t x, std::uint64_t inverse) {
        using Wide = unsigned __int128;
        return static_cast<std::int64_t>((Wide{inverse} * static_cast<std::uint64_t>(x)) >> 64);
    }
    // The index of the slot of the neighbour (window `w`) whose task of the same direction
    // waits for the task of slot `slot` of the vertex (window `u`) over an edge consuming `g`;
    // -1 when none does. Called for every released task and edge: inlined, and an index rather
    // than a slot value, so that naming the fed task takes no division (the slot index of a
    // value within w's window lies below 2^32 from its lower end: windows are 32-bit).
    [[gnu::always_inline]] static std::int64_t fedIndex(Direction direction, std::int64_t slot,
                                                         const SlotWindow& u,
                                                         const SlotWindow& w, std::int64_t g);

    // The arcs, as runs per vertex: in-arcs of v at inStart[v] .. inStart[v + 1] - 1 of `in`
    // (the far end is the tail), out-arcs likewise in `out` (the far end is the head); per edge
    // id its place among the in-arcs and among the out-arcs.
    void setArcs(std::vector<std::uint32_t> inStart, std::vector<Neighbour> in,
                 std::vector<std::uint32_t> outStart, std::vector<Neighbour> out,
                 std::vector<std::uint32_t> inPlace, std::vector<std::uint32_t> outPlace);
    // The slot layout of every vertex (firstIndex consecutive). With `dense`, the tasks of all
    // slots are named and counted; otherwise only the layout is kept (the engine's sparse
    // slots) and the counts are released.
    void setLayout(std::vector<SlotLayout> layout, bool dense);

    // Sets every count to its value at the start of a solve over the edges `existing` (by edge
    // id) keeps, with `source` and `target` as the ends. Counts again only when the edges, the
    // ends or the layout changed since the last count, and then returns true (a recorded task
    // order no longer holds); otherwise copies the last counts.
    bool resetCounts(const std::vector<bool>& existing, std::uint32_t source,
                     std::uint32_t target);
    // Takes one from the count of every task that the finished task at `index` feeds, found
    // from its vertex's arcs over the edges of the last resetCounts (listed there once, so that
    // the release, which walks them for every finished task, tests no edge), and calls
    // released(fed index) for each whose count reaches zero. A count taken below zero wraps and
    // is never released.
    template <class Released>
    void release(std::uint32_t index, std::uint32_t source, std::uint32_t target,
                 Released&& released);

    // The task at an index, and the index of a task within the windows.
    [[gnu::always_inline]] Task taskAt(std::uint32_t index) const noexcept {
        const std::uint32_t slotNumber = index / 3;
        const std::uint32_t type = index - slotNumber * 3;
        const std::uint32_t vertex = slotVertex_[slotNumber];
        const SlotLayout& layout = layout_[vertex];
        const std::int64_t slot =
            layout.lowerBound + (std::int64_t{slotNumber} - layout.firstIndex) * layout.step;
        return {vertex, static_cast<std::int32_t>(slot),
                type == 2 ? TaskType::Splice : static_cast<TaskType>(type)};
    }
    std::size_t taskIndex(const Task& task) const noexcept;
    // The index of (vertex, slot) among the vertex's slots; -1 outside its window.
    std::int64_t slotIndex(std::uint32_t vertex, std::int64_t slot) const noexcept;
    // The count of a task (0 for a task outside the window or before any count).
    std::uint32_t count(const Task& task) const;
    std::uint32_t countAt(std::uint32_t index) const noexcept { return counts_[index]; }

    std::size_t vertexCount() const noexcept { return layout_.size(); }
    std::size_t slotCount() const noexcept { return slotVertex_.size(); }
    const SlotLayout& layout(std::uint32_t vertex) const noexcept { return layout_[vertex]; }
    bool hasSlots(std::uint32_t vertex) const noexcept { return layout_[vertex].slotCount > 0; }
    std::uint32_t inStart(std::uint32_t vertex) const noexcept { return inStart_[vertex]; }
    std::uint32_t outStart(std::uint32_t vertex) const noexcept { return outStart_[vertex]; }
    const std::vector<std::uint32_t>& inStarts() const noexcept { return inStart_; }
    const std::vector<std::uint32_t>& outStarts() const noexcept { return outStart_; }
    const std::vector<Neighbour>& inArcs() const noexcept { return in_; }
    const std::vector<Neighbour>& outArcs() const noexcept { return out_; }
    std::uint32_t inPlace(std::uint32_t edge) const noexcept { return inPlace_[edge]; }
    std::uint32_t outPlace(std::uint32_t edge) const noexcept { return outPlace_[edge]; }

    // Per vertex, the rank of its strongly connected component in a topological order of the
    // components, for the graph with the out-arcs heads[firstOut[v] .. firstOut[v + 1] - 1]:
    // every arc between two components goes from a lower rank to a higher one.
    static std::vector<std::uint32_t> componentRanks(const std::vector<std::size_t>& firstOut,
                                                     const std::vector<std::uint32_t>& heads);

private:
    // The neighbour's side of an arc as the release reads it: values are taken relative to the
    // neighbour's lower window end, so that the fed slot needs neither the neighbour's layout
    // nor the consumption. `shift` turns a value of the vertex into one of the neighbour relative
    // to its lower end (forward g - lbW, backward -g - lbW), `span` is ubW - lbW (at least 0:
    // arcs to a vertex without slots feed nothing and are not listed), `first` the neighbour's
    // first task index.
    struct Feed {
        std::int64_t shift;
        std::int64_t span;
        std::int64_t step;
        std::uint64_t inverse;
        std::uint32_t first;
        std::uint32_t vertex;
    };
    // fedIndex forward from a slot of the vertex (step stepU; hasNext: a slot above it exists),
    // with rel = slot + feed.shift.
    [[gnu::always_inline]] static std::int64_t fedForward(std::int64_t rel, bool hasNext,
                                                           std::int64_t stepU, const Feed& feed) {
        if (rel > feed.span) {
            return -1;
        }
        const std::int64_t l = indexFromLower(rel, feed);
        if (!hasNext || rel + stepU > feed.span) {
            return l;
        }
        // The next slot's arrival lies in slot l too when it is below slot l's end (no second
        // division: the values only rise).
        return rel + stepU < (l + 1) * feed.step ? -1 : l;
    }
    // fedIndex backward from a slot of the vertex (lowest: it is the vertex's first slot), with
    // rel = the slot's highest value + feed.shift and below = its first value - 1 + feed.shift.
    [[gnu::always_inline]] static std::int64_t fedBackward(std::int64_t rel, std::int64_t below,
                                                            bool lowest, const Feed& feed) {
        // Values may be negative: only the neighbour's window bounds them.
        if (rel < 0) {
            return -1;
        }
        const std::int64_t l = indexFromLower(std::min(rel, feed.span), feed);
        if (lowest || below < 0) {
            return l;
        }
        // The slot below leaves from slot l too when its latest value, no higher, reaches slot
        // l's start.
        return std::min(below, feed.span) >= l * feed.step ? -1 : l;
    }

    // The slot index holding a value rel above the lower window end (rel <= span < 2^32); a
    // value below the window belongs to the first slot.
    [[gnu::always_inline]] static std::int64_t indexFromLower(std::int64_t rel, const Feed& feed) {
        if (rel <= 0) {
            return 0;
        }
        return feed.step == 1 ? rel : divideByStep(rel, feed.inverse);
    }
    // An arc to `neighbour` consuming g as the release reads it; the neighbour has slots.
    [[gnu::always_inline]] Feed feedOf(Direction direction, std::uint32_t neighbour,
                                       std::int64_t g) const noexcept {
        const SlotLayout& w = layout_[neighbour];
        const std::int64_t shift =
            direction == Direction::Forward ? g - w.lowerBound : -g - w.lowerBound;
        return {shift,
                w.upperBound - w.lowerBound,
                w.step,
                w.stepInverse,
                static_cast<std::uint32_t>(w.firstIndex * 3),
                neighbour};
    }
    // The counts over the live arcs (listLiveArcs first).
    void countAll(std::uint32_t source, std::uint32_t target);
    // The arcs over the edges `existing` keeps, as runs per vertex in the order of in_ and out_.
    void listLiveArcs(const std::vector<bool>& existing);
    template <class Released>
    void decrease(std::uint32_t index, Released& released) {
        if (--counts_[index] == 0) {
            released(index);
        }
    }

    std::vector<SlotLayout> layout_;
    // Per slot index, its vertex.
    std::vector<std::uint32_t> slotVertex_;
    std::vector<std::uint32_t> inStart_;
    std::vector<std::uint32_t> outStart_;
    std::vector<Neighbour> in_;
    std::vector<Neighbour> out_;
    std::vector<std::uint32_t> inPlace_;
    std::vector<std::uint32_t> outPlace_;
    // The arcs over the counted edges to vertices with slots (listLiveArcs), which the release
    // walks.
    std::vector<std::uint32_t> liveInStart_;
    std::vector<std::uint32_t> liveOutStart_;
    // Room for the live arcs, written in place and kept from count to count.
    OverwriteBuffer<Feed> liveIn_;
    OverwriteBuffer<Feed> liveOut_;
    // Feeding tasks not yet finished, three per slot (forward, backward, splice), and the
    // counts at the start of a solve with what they were counted for.
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint32_t> initialCounts_;
    std::vector<bool> countedEdges_;
    std::uint32_t countedSource_ = 0;
    std::uint32_t countedTarget_ = 0;
    bool counted_ = false;
};

// Inline implementation

inline std::int64_t TaskGraph::fedIndex(Direction direction, std::int64_t slot,
                                        const SlotWindow& u, const SlotWindow& w,
                                        std::int64_t g) {
    // A neighbour with an empty window holds no feasible label and runs no task.
    if (w.upper < w.lower) {
        return -1;
    }
    const bool forward = direction == Direction::Forward;
    const Feed feed{forward ? g - w.lower : -g - w.lower, w.upper - w.lower, w.step, w.inverse,
                    0, 0};
    if (forward) {
        return fedForward(slot + feed.shift, slot + u.step <= u.upper, u.step, feed);
    }
    return fedBackward(std::min(slot + u.step - 1, u.upper) + feed.shift, slot - 1 + feed.shift,
                       slot <= u.lower, feed);
}

template <class Released>
void TaskGraph::release(std::uint32_t index, std::uint32_t source, std::uint32_t target,
                        Released&& released) {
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
    const bool hasNext = k + 1 < layout.slotCount;
    const std::int64_t step = layout.step;
    // The fed tasks' first index (the neighbour's first task index plus three per slot), in
    // 32 bits as task indices are.
    const auto at = [](const Feed& feed, std::int64_t j) {
        return feed.first + static_cast<std::uint32_t>(j) * 3;
    };
    switch (type) {
        case 0:
            if (v != target) {
                const Feed* const end = liveOut_.data() + liveOutStart_[v + 1];
                for (const Feed* feed = liveOut_.data() + liveOutStart_[v]; feed != end; ++feed) {
                    const std::int64_t j = fedForward(slot + feed->shift, hasNext, step, *feed);
                    if (j >= 0) {
                        decrease(at(*feed, j), released);
                        if (feed->vertex != source) {
                            decrease(at(*feed, j) + 2, released);
                        }
                    }
                }
            }
            if (hasNext && v != source) {
                decrease(index + 3, released);
                decrease(index + 5, released);
            }
            break;
        case 2:
            if (hasNext) {
                decrease(index + 3, released);
            }
            if (v != target) {
                const Feed* const end = liveOut_.data() + liveOutStart_[v + 1];
                for (const Feed* feed = liveOut_.data() + liveOutStart_[v]; feed != end; ++feed) {
                    if (feed->vertex == source) {
                        continue;
                    }
                    const std::int64_t j = fedForward(slot + feed->shift, hasNext, step, *feed);
                    if (j >= 0) {
                        decrease(at(*feed, j) + 2, released);
                    }
                }
            }
            break;
        default: {
            if (v == source) {
                break;
            }
            const std::int64_t top = std::min(slot + step - 1, layout.upperBound);
            const bool lowest = k == 0;
            const Feed* const end = liveIn_.data() + liveInStart_[v + 1];
            for (const Feed* feed = liveIn_.data() + liveInStart_[v]; feed != end; ++feed) {
                if (feed->vertex == source) {
                    continue;
                }
                const std::int64_t j =
                    fedBackward(top + feed->shift, slot - 1 + feed->shift, lowest, *feed);
                if (j >= 0) {
                    decrease(at(*feed, j) + 1, released);
                }
            }
            if (k >= 1 && v != target) {
                decrease(index - 3, released);
            }
            decrease(index + 1, released);
            break;
        }
    }
}

}  // namespace tarvek
