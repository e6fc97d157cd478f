/*
 * Holds an upper bound on the objective gain of each candidate's down and up child, and multiplies
 * the two to pick the next candidate or skip a hopeless one. The constructor records every
 * candidate's quantity at the node's solution, against which add in the header later tightens the
 * bounds. Then next hands out candidates and offer records their scores, which infeasibleBest,
 * outranked and below consult. A gain of kUnsolved means that no bound is known yet.
 */
#include "solver/SeenSolutions.hpp"

#include "runtime/Assert.hpp"

#include <utility>

namespace tarvek::detail {

using numeric::kUnsolved;

// The candidates, columns, rows and rowOf are kept by reference, so they must outlive this object.
SeenSolutions::SeenSolutions(const Brancher::Candidates& candidates, const std::vector<int>& columns,
              const CandidateRows& rows, const std::vector<int>& rowOf, int numCols,
              const std::vector<double>& x, double z, std::vector<std::size_t> order)
    : candidates_(candidates), columns_(columns), rows_(rows), rowOf_(rowOf), z_(z),
      dense_(static_cast<std::size_t>(numCols), 0.0),
      activity_(static_cast<std::size_t>(rows.count()), 0.0),
      nodeValue_(candidates.size(), 0.0),
      downGain_(candidates.size(), kUnsolved),
      upGain_(candidates.size(), kUnsolved),
      remaining_(std::move(order)) {
    // The quantities at x* as the rows measure them (the candidate list leaves tiny values out).
    scatter(x, std::min(x.size(), dense_.size()), [](std::size_t k) { return static_cast<int>(k); });
    // Must run between scatter and clear, since quantity reads the scattered solution. A candidate
    // with neither column nor row keeps its listed value.
    for (std::size_t i = 0; i < candidates_.size(); ++i) nodeValue_[i] = quantity(i).value_or(candidates_[i].first);
    clear();
}

bool SeenSolutions::bounded(std::size_t i, bool isDown) const {
    std::lock_guard lock(mutex_);
    return (isDown ? downGain_[i] : upGain_[i]) < kUnsolved;
}

std::size_t SeenSolutions::next() {
    std::lock_guard lock(mutex_);
    TARVEK_ASSERT(!remaining_.empty());
    std::size_t chosen = 0;
    double chosenBound = 0.0;
    for (std::size_t k = 0; k < remaining_.size(); ++k) {
        const std::size_t i = remaining_[k];
        const double a = downGain_[i];
        const double b = upGain_[i];
        const double bound = a >= kUnsolved || b >= kUnsolved ? kUnsolved : a * b;
        // The strict comparison leaves ties to the earlier candidate: bounds 6, 8, 8 pick the
        // second.
        if (k == 0 || bound > chosenBound) {
            chosen = k;
            chosenBound = bound;
            if (bound >= kUnsolved) break;
        }
    }
    const std::size_t i = remaining_[chosen];
    // Erasing in place, not swapping with the last, keeps the order that later ties depend on.
    remaining_.erase(remaining_.begin() + static_cast<std::ptrdiff_t>(chosen));
    return i;
}

void SeenSolutions::offer(std::size_t i, double score, std::uint64_t numFractional) {
    std::lock_guard lock(mutex_);
    if (score > best_) best_ = score;
    // Taking the smallest pair of count and index makes the outcome independent of the order in
    // which threads offer.
    if (score >= kUnsolved && (numFractional < infeasibleFractional_ ||
                               (numFractional == infeasibleFractional_ && i < infeasibleIndex_))) {
        infeasibleFractional_ = numFractional;
        infeasibleIndex_ = i;
    }
}

bool SeenSolutions::infeasibleBest() const {
    std::lock_guard lock(mutex_);
    return best_ >= kUnsolved;
}

bool SeenSolutions::outranked(std::size_t i, std::uint64_t known) const {
    std::lock_guard lock(mutex_);
    if (best_ < kUnsolved) return false;
    return known > infeasibleFractional_ || (known == infeasibleFractional_ && i > infeasibleIndex_);
}

bool SeenSolutions::below(std::size_t i, std::optional<double> down, std::optional<double> up) const {
    std::lock_guard lock(mutex_);
    const double best = best_;
    const double a = down ? (*down >= kUnsolved ? kUnsolved : std::max(0.0, *down - z_)) : downGain_[i];
    const double b = up ? (*up >= kUnsolved ? kUnsolved : std::max(0.0, *up - z_)) : upGain_[i];
    // A child without a seen solution may be infeasible, which scores above everything.
    if (a >= kUnsolved || b >= kUnsolved) return false;
    // With best 50 the product must lie under 49.99995. Before the first offer best is the lowest
    // double, so no candidate is below.
    return a * b < best - kScoreMargin * std::max(1.0, std::abs(best));
}

}  // namespace tarvek::detail
