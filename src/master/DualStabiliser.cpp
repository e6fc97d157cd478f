/*
 * Blends the LP's duals with a remembered centre before pricing and adapts the blend after each
 * re-solve. smooth() records the raw duals it receives, and updateAfterResolve() turns that record
 * into the new centre when the objective has improved enough. An update therefore has to follow
 * the smoothing call it judges, before another one replaces the record.
 */
#include "master/DualStabiliser.hpp"

#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvek {
namespace {

// Staying below 1 leaves the current duals at least a hundredth of the weight.
constexpr double kMaxAlpha = 0.99;
using numeric::kDualImprovementTolerance;

std::vector<RowDual> sortedByRow(const std::vector<RowDual>& duals) {
    std::vector<RowDual> sorted = duals;
    std::sort(sorted.begin(), sorted.end(),
              [](const RowDual& a, const RowDual& b) { return a.index < b.index; });
    return sorted;
}

}  // namespace

DualStabiliser::DualStabiliser(Logger& logger, double initialAlpha)
    : logger_(logger),
      initialAlpha_(initialAlpha),
      alpha_(initialAlpha),
      bestBound_(-std::numeric_limits<double>::infinity()) {}

bool DualStabiliser::passesDualsThrough() const noexcept {
    return !hasCentre_ || alpha_ <= numeric::kZeroTolerance;
}

std::vector<RowDual> DualStabiliser::smooth(const std::vector<RowDual>& duals) {
    // Recorded ahead of the early returns, so a later improvement can move the centre even when no
    // smoothing took place.
    lastDuals_ = duals;
    if (!hasCentre_) {
        centre_ = sortedByRow(duals);
        hasCentre_ = true;
        return duals;
    }
    if (alpha_ <= numeric::kZeroTolerance) return duals;

    const std::vector<RowDual> current = sortedByRow(duals);
    std::vector<RowDual> result;
    result.reserve(current.size() + centre_.size());
    const auto emit = [&](std::uint32_t row, double value) {
        if (std::abs(value) > numeric::kZeroTolerance) result.push_back({row, value});
    };
    std::size_t c = 0;
    std::size_t d = 0;
    // A row missing on one side counts as zero there. With alpha 0.8, a centre dual of 10 gives 8
    // when the current list lacks the row, and 9 when its current dual is 5.
    while (c < centre_.size() || d < current.size()) {
        if (d == current.size() || (c < centre_.size() && centre_[c].index < current[d].index)) {
            emit(centre_[c].index, alpha_ * centre_[c].dual);
            ++c;
        } else if (c == centre_.size() || current[d].index < centre_[c].index) {
            emit(current[d].index, (1.0 - alpha_) * current[d].dual);
            ++d;
        } else {
            emit(current[d].index, alpha_ * centre_[c].dual + (1.0 - alpha_) * current[d].dual);
            ++c;
            ++d;
        }
    }
    return result;
}

void DualStabiliser::restart() {
    alpha_ = initialAlpha_;
    // Minus infinity makes the first finite objective after a restart count as an improvement.
    bestBound_ = -std::numeric_limits<double>::infinity();
    centre_.clear();
    lastDuals_.clear();
    hasCentre_ = false;
}

void DualStabiliser::updateAfterResolve(double objective, bool leftPhaseI, bool lazyRowsAdded,
                                        bool columnsGenerated) {
    if (leftPhaseI || lazyRowsAdded) {
        restart();
        return;
    }
    if (!hasCentre_) return;
    if (objective - bestBound_ >= kDualImprovementTolerance) {
        bestBound_ = objective;
        centre_ = sortedByRow(lastDuals_);
        // Successive improvements take alpha from 0.5 to 0.55 and then 0.595.
        alpha_ = std::min(kMaxAlpha, alpha_ + 0.1 * (1.0 - alpha_));
        logger_.debug("DualStabiliser: Bound improved to {:.6e}, alpha increased to {:.4f}",
                      objective, alpha_);
    } else if (columnsGenerated) {
        alpha_ *= 0.5;
        if (alpha_ < numeric::kZeroTolerance) alpha_ = 0.0;
        logger_.debug("DualStabiliser: Misprice, alpha decreased to {:.4f}", alpha_);
    }
}

void DualStabiliser::resetAlpha() {
    // Centre and best bound survive, so the next improvement lifts alpha to 0.1 and smoothing
    // resumes.
    alpha_ = 0.0;
    logger_.debug("DualStabiliser: Alpha reset to 0 for exact repricing");
}

}  // namespace tarvek
