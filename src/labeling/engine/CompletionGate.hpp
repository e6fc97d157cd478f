#pragma once

// Whether a labeling engine searches completion bounds at a solve. The search costs a pass over
// the graph per direction; on instances where the bounds never cut a label that the plain vertex
// bounds keep, that pass is pure cost. The gate skips it once kIdleSolves searches in a row cut
// nothing, and searches again every kRetryEvery-th skipped solve, as the duals change between
// solves. Skipping the support's per-vertex bounds never changes the paths an engine returns:
// they only cut labels that cannot close a path the pool keeps, and every label such a label
// would dominate is cut as well. The bucket engine's bounds per bucket are not of that kind:
// skipping them may change which paths beyond the cheapest reach its pool, so the gate does not
// decide them (the engine decides within each solve; `adaptive` tells it whether to).
//
// An engine calls start() before preparing its bounds, marks (from any thread) every label that
// the completion bounds cut and the plain bounds would have kept, and calls finish() at the end of
// a solve that ran to completion. An engine may instead count those labels itself (the bucket
// engine per task, summed between levels) and hand the count, with what the search cost in
// labels, to finish(cut, work): there a search pays only when it cut at least as many labels as
// it cost, as a search that cuts a handful of labels costs more than they would have.

#include <atomic>
#include <cstdint>

namespace tarvek {

class CompletionGate {
public:
    static constexpr std::uint32_t kIdleSolves = 2;
    static constexpr std::uint32_t kRetryEvery = 8;

    // Off, the bounds are searched at every solve they are enabled at (a check that skipping
    // changes no result compares the two).
    void setAdaptive(bool adaptive) noexcept { adaptive_ = adaptive; }
    bool adaptive() const noexcept { return adaptive_; }

    // `enabled`: the bounds are wanted at all. Returns whether this solve searches them.
    bool start(bool enabled) noexcept {
        cut_.store(false, std::memory_order_relaxed);
        if (!enabled) {
            active_ = false;
        } else if (!adaptive_ || idle_ < kIdleSolves) {
            active_ = true;
        } else {
            active_ = ++skipped_ % kRetryEvery == 0;
        }
        return active_;
    }

    bool active() const noexcept { return active_; }

    // A label was cut by the completion bounds alone. One flag is enough for the rule, and a
    // read before the write keeps the cache line shared once it is set.
    void markCut() noexcept {
        if (!cut_.load(std::memory_order_relaxed)) {
            cut_.store(true, std::memory_order_relaxed);
        }
    }

    void finish() noexcept { record(cut_.load(std::memory_order_relaxed)); }
    // `cut`: labels the completion bounds alone cut in this solve; `work`: bounding labels the
    // search made.
    void finish(std::uint64_t cut, std::uint64_t work) noexcept {
        record(cut != 0 && cut >= work);
    }

private:
    void record(bool paid) noexcept {
        if (!active_) {
            return;
        }
        if (paid) {
            idle_ = 0;
            skipped_ = 0;
        } else {
            ++idle_;
        }
    }

    std::atomic<bool> cut_{false};
    bool adaptive_ = true;
    bool active_ = false;
    std::uint32_t idle_ = 0;
    std::uint32_t skipped_ = 0;
};

}  // namespace tarvek
