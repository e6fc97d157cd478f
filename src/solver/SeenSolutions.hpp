#pragma once

// Pruning by bound in strong branching: the child solutions seen so far bound the gains of the
// candidates not yet evaluated, and a candidate whose bound lies clearly below the best score
// found is not solved further. The bounds also order the evaluations (SeenSolutions::next).

#include "runtime/Numeric.hpp"
#include "solver/Brancher.hpp"
#include "solver/CandidateRows.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvek::detail {

// Upper bounds on the children's objective gains. The node's LP solution x* (objective z) and
// every side solved to optimality (a solution x' of the whole node LP, the left-out columns at 0;
// a reduced LP's optimum is one whether or not pricing proves it the side's optimum)
// are feasible for the node LP, and so is every point between them. When x' meets a later
// candidate's down branch (its quantity f' at most the floor d, where x* has the value v), the
// point of the segment where the quantity is exactly d meets it too; its objective exceeds z by
// (v - d) / (v - f') times the objective gain of x'. So does the up branch. Two such bounds bound
// a candidate's score from above, and a candidate whose bound lies clearly below the best score
// found cannot be chosen: its LPs need not be solved. Parallel evaluations share one instance; it
// locks itself.
class SeenSolutions {
public:
    // `x` the node LP's solution, `z` its objective; `order` the candidates' order of evaluation
    // among equal bounds.
    SeenSolutions(const Brancher::Candidates& candidates, const std::vector<int>& columns,
                  const CandidateRows& rows, const std::vector<int>& rowOf, int numCols,
                  const std::vector<double>& x, double z, std::vector<std::size_t> order);

    // A solution of the whole LP with objective `objective`: x[k] is the value of whole-LP column
    // column(k).
    template <typename ColumnOf>
    void add(double objective, const std::vector<double>& x, std::size_t numValues, const ColumnOf& column);

    // Whether a seen solution bounds the gain of candidate i's down (up) child.
    bool bounded(std::size_t i, bool isDown) const;

    // The next candidate to evaluate, called once per candidate: the one whose score the seen
    // solutions bound highest, a candidate with a side they do not bound (it may be infeasible)
    // above every bounded one, the earlier in `order` among equal bounds. Evaluating the likely
    // winners first raises the best score early, so that more of the others fall clearly below it
    // and are skipped.
    std::size_t next();

    // Candidate i evaluated: its score and fractional count. Among candidates with an infeasible
    // child (the score numeric::kUnsolved, which no finite score reaches) the choice takes the fewest
    // fractional columns, then the earliest: that one is kept too.
    void offer(std::size_t i, double score, std::uint64_t numFractional);

    // Whether a candidate with an infeasible child has been offered.
    bool infeasibleBest() const;

    // Whether candidate i, whose sides solved so far count `known` fractional columns (0 before
    // any), can no longer be chosen: once a candidate with an infeasible child is offered, i ties
    // it at best (its other side infeasible too), and its count only grows with the other side.
    bool outranked(std::size_t i, std::uint64_t known) const;

    // Whether candidate i scores clearly below the best score offered: its down child's objective
    // is `down` when known (else its gain is bounded by the seen solutions), likewise its up
    // child's.
    bool below(std::size_t i, std::optional<double> down, std::optional<double> up) const;

private:
    // A seen solution meets a branch within the LP's feasibility tolerance.
    static constexpr double kBranchFeasibility = numeric::kPrimalFeasibilityTolerance;
    // Far above the tolerance within which scores count as equal.
    static constexpr double kScoreMargin = 1e-6;

    // The share (v - d) / (v - f') of the way from x* to x' where the quantity reaches the branch
    // bound: at most 1 (x' itself), and 1 when x* is not clearly on the other side.
    static double share(double toBound, double toSeen) noexcept;

    template <typename ColumnOf>
    void scatter(const std::vector<double>& x, std::size_t numValues, const ColumnOf& column);

    void clear();

    // Candidate i's quantity in the scattered solution.
    std::optional<double> quantity(std::size_t i) const;

    const Brancher::Candidates& candidates_;
    const std::vector<int>& columns_;
    const CandidateRows& rows_;
    const std::vector<int>& rowOf_;
    double z_;
    std::vector<double> dense_;
    std::vector<double> activity_;
    std::vector<int> touched_;
    std::vector<double> nodeValue_;
    std::vector<double> downGain_;
    std::vector<double> upGain_;
    // Candidates not yet taken by next(), in the order given to it.
    std::vector<std::size_t> remaining_;
    double best_ = std::numeric_limits<double>::lowest();
    std::uint64_t infeasibleFractional_ = std::numeric_limits<std::uint64_t>::max();
    std::size_t infeasibleIndex_ = std::numeric_limits<std::size_t>::max();
    mutable std::mutex mutex_;
};

// Inline implementation

template <typename ColumnOf>
void SeenSolutions::add(double objective, const std::vector<double>& x, std::size_t numValues, const ColumnOf& column) {
    std::lock_guard lock(mutex_);
    scatter(x, numValues, column);
    const double gain = std::max(0.0, objective - z_);
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        const std::optional<double> f = quantity(i);
        if (!f) continue;
        const double v = nodeValue_[i];
        const double down = std::floor(candidates_[i].first);
        const double up = std::ceil(candidates_[i].first);
        if (*f <= down + kBranchFeasibility)
            downGain_[i] = std::min(downGain_[i], share(v - down, v - *f) * gain);
        if (*f >= up - kBranchFeasibility)
            upGain_[i] = std::min(upGain_[i], share(up - v, *f - v) * gain);
    }
    clear();
}

template <typename ColumnOf>
void SeenSolutions::scatter(const std::vector<double>& x, std::size_t numValues, const ColumnOf& column) {
    for (std::size_t k = 0; k < numValues; ++k) {
        if (x[k] == 0.0) continue;
        const int j = column(k);
        if (j < 0 || static_cast<std::size_t>(j) >= dense_.size()) continue;
        dense_[static_cast<std::size_t>(j)] = x[k];
        touched_.push_back(j);
    }
    for (int r = 0; r < rows_.count(); ++r) {
        double sum = 0.0;
        for (int p = rows_.starts[static_cast<std::size_t>(r)]; p < rows_.starts[static_cast<std::size_t>(r) + 1]; ++p)
            sum += rows_.values[static_cast<std::size_t>(p)] *
                   dense_[static_cast<std::size_t>(rows_.indices[static_cast<std::size_t>(p)])];
        activity_[static_cast<std::size_t>(r)] = sum;
    }
}

inline double SeenSolutions::share(double toBound, double toSeen) noexcept {
    if (!(toBound > kBranchFeasibility) || !(toSeen > 0.0)) return 1.0;
    return std::min(1.0, toBound / toSeen);
}

inline void SeenSolutions::clear() {
    for (const int j : touched_) dense_[static_cast<std::size_t>(j)] = 0.0;
    touched_.clear();
}

inline std::optional<double> SeenSolutions::quantity(std::size_t i) const {
    if (columns_[i] >= 0) return dense_[static_cast<std::size_t>(columns_[i])];
    if (rowOf_[i] >= 0) return activity_[static_cast<std::size_t>(rowOf_[i])];
    return std::nullopt;
}

}  // namespace tarvek::detail
