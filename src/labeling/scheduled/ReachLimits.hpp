#pragma once

// Reach limits of the scheduled engine (General configurations): for window resources after
// the first, per vertex the largest value a forward label may hold and still reach the target
// or a backward label to join, and the least value a backward label may hold and still meet a
// forward one or the source. A label beyond them closes no path; the engine does not make it.
//
// Method: four least-fixed-point searches over the graph's arcs, all rules side by side per
// vertex: the least forward values from the source's start value (waiting up to a window's
// lower end), the greatest backward values from the target's (negated, so that every search
// takes minima), then from each of them one step over the arcs and a search in the other
// direction for the limits. Each search runs label-correcting sweeps in Kahn's order (cycles
// broken by vertex number): one sweep settles an acyclic graph. On a graph with cycles, after
// a few sweeps' worth of relaxations without the end, a heap search per rule finishes from the
// values reached. Both end at the least fixed point, so the limits are the same either way.
//
// Invariants relied on: the steps never lower the value they extend on a graph with cycles; a
// rule with a negative consumption on such a graph gives no limit (its limits let every value
// pass). Values are sums of int32 inputs over paths, far from the int64 ends.

#include "labeling/scheduled/OverwriteBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace tarvek {

class ReachLimits {
public:
    // A forward limit through which every value passes, and a backward one.
    static constexpr std::int64_t kEveryForward = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kEveryBackward = std::numeric_limits<std::int64_t>::min();

    // The graph the limits are searched on, as runs of arcs per vertex: the out-arcs of v are
    // the places outStart[v] .. outStart[v + 1] - 1 with their heads in outHead, the in-arcs
    // the places inStart[v] .. inStart[v + 1] - 1 with their tails in inTail and each in-arc's
    // place among the out-arcs in inOutPlace. Computes Kahn's order of the vertices.
    void setGraph(std::vector<std::uint32_t> outStart, std::vector<std::uint32_t> outHead,
                  std::vector<std::uint32_t> inStart, std::vector<std::uint32_t> inTail,
                  std::vector<std::uint32_t> inOutPlace);
    // Whether the graph has no cycle (Kahn's order is topological).
    bool acyclic() const noexcept { return acyclic_; }
    // Sweeps' worth of relaxations on a graph with cycles before the heap takes over (0: the
    // heap alone). The default, 4, is enough for the few edges closing cycles that the least
    // walks usually take.
    void setSweeps(std::size_t sweeps) noexcept { sweeps_ = sweeps; }

    // Searches the limits of `rules` rules from `inputs`: per rule the source's start value
    // and the target's (rule i at 2i and 2i + 1); per vertex and rule (vertex * rules + rule)
    // the window's lower ends, then its upper ends; per out-arc place and rule the consumption.
    void compute(std::size_t rules, std::uint32_t source, std::uint32_t target,
                 std::span<const std::int32_t> inputs);

    // Per vertex and rule (vertex * rules + rule): the largest value a useful forward label
    // may hold (kEveryForward: any; kEveryBackward: none), and the least a useful backward
    // label may hold (kEveryBackward: any; kEveryForward: none).
    const std::vector<std::int64_t>& forward() const noexcept { return forward_; }
    const std::vector<std::int64_t>& backward() const noexcept { return backward_; }

private:
    // compute's steps, in its order.
    // The windows and consumptions of one computation, per vertex and out-arc place (and by
    // in-arc place: inUse) in runs of `stride` values, a multiple of the vector width from a
    // few rules on, so that the searches relax a run in whole vectors.
    struct Windows {
        std::size_t stride;
        const std::int32_t* lower;
        const std::int32_t* upper;
        const std::int32_t* outUse;
        const std::int32_t* inUse;
    };
    // The windows and consumptions of `inputs` in runs of the stride (copied into padded_ when
    // the rules' own runs are not of it), and the consumptions by in-arc place (into inUse_).
    Windows layOutWindows(std::size_t rules, std::span<const std::int32_t> inputs);
    // Marks in skipped_ the rules that give no limit: a negative consumption on a graph with
    // cycles breaks the searches' invariant.
    void skipUnboundedRules(std::size_t rules, const Windows& windows);
    // Vertices a search relaxes before the heap takes over.
    std::size_t relaxationBudget() const noexcept;
    // The first two searches: the least forward values from the source's start value
    // (earliest_), the greatest backward values from the target's, negated (latest_).
    void searchArrivals(std::size_t rules, std::uint32_t source, std::uint32_t target,
                        std::span<const std::int32_t> inputs, const Windows& windows);
    // The last two: one step over the arcs from those values, then a search in the other
    // direction, into backward_ (the least useful backward values) and forward_ (the greatest
    // useful forward values, negated).
    void searchLimits(std::size_t rules, std::uint32_t source, std::uint32_t target,
                      const Windows& windows);
    // forward_ and backward_ from runs of the stride into runs of `rules`, as the limits.
    void packLimits(std::size_t rules, std::size_t stride);

    std::vector<std::uint32_t> outStart_;
    std::vector<std::uint32_t> outHead_;
    std::vector<std::uint32_t> inStart_;
    std::vector<std::uint32_t> inTail_;
    std::vector<std::uint32_t> inOutPlace_;
    // The vertices in Kahn's order, cycles broken by vertex number.
    std::vector<std::uint32_t> order_;
    bool acyclic_ = true;
    std::size_t sweeps_ = 4;
    std::vector<std::int64_t> forward_;
    std::vector<std::int64_t> backward_;
    // Search buffers, kept from search to search.
    std::vector<std::uint8_t> skipped_;
    // The windows and consumptions in runs padded for the searches, when the rules' own runs
    // are not; the consumptions by in-arc place.
    OverwriteBuffer<std::int32_t> padded_;
    OverwriteBuffer<std::int32_t> inUse_;
    std::vector<std::int64_t> earliest_;
    std::vector<std::int64_t> latest_;
    std::vector<std::uint8_t> dirty_;
    std::vector<std::int64_t> column_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> heap_;
};

}  // namespace tarvek
