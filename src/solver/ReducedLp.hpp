#pragma once

// The reduced LP of strong branching, and the proofs that make its answers the whole LP's.
//
// At a node's optimum most columns are nonbasic at 0 with a large reduced cost, yet every solve of
// the LP library pays for all of them. A ReducedLp keeps the basic columns and the nonbasic ones of
// smallest reduced cost (and, on large LPs, leaves out the rows whose slacks are basic). A side of
// a candidate solved on it counts only with a proof over the whole LP:
// - an optimum: the left-out columns priced with the side's duals have no negative reduced cost
//   (priceOptimal) and the left-out rows hold (brokenRows), so the left-out columns stay at 0;
// - infeasibility: the side's dual ray stays a proof with the left-out columns at their bounds
//   (proveInfeasible).
// A left-out column or row that breaks a proof joins the side, which is solved again; the
// strong-branching evaluation (StrongBranching.cpp) drives those rounds.
//
// Invariants: the reduced LP's rows are the LP's own kept rows (their order kept) followed, while
// a side runs, by its candidate row and then the left-out rows it took back in; its columns are
// the kept columns (their order kept) followed by the left-out columns the side took in. Built
// once per strong-branching call and only read while the sides run, so parallel sides may share
// it.

#include "master/LpInterface.hpp"
#include "runtime/Numeric.hpp"
#include "solver/CandidateRows.hpp"
#include "solver/SideSimplex.hpp"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tarvek::detail {

// Strong branching on fewer columns. At the node's optimum most columns are nonbasic at 0 with a
// large reduced cost, yet every solve of the LP library pays for all of them (model checks,
// scaling, pricing, the optimality report). The reduction keeps the basic columns and the
// nonbasic ones of smallest reduced cost; a side solved on it counts only when the left-out
// columns, priced with the side's duals, have no negative reduced cost: then its optimum is the
// whole LP's (the left-out columns stay at 0). An infeasible reduced LP counts when its dual ray,
// a proof of infeasibility, stays one with the left-out columns at their bounds. A left-out column
// that breaks a proof joins the side's reduced LP and the side is solved again (sifting over the
// LP's own columns, nothing priced anew); only a side still unproven after a few such rounds (or
// unsolved) is solved again on the whole LP.
class ReducedLp {
public:
    // Whether the LP's solution allows a reduction; if so, builds it. `rows` over the LP's columns.
    // A reduced LP with every row that the dense simplex would take (at most `denseRows` rows and
    // `denseEntries` entries) keeps every row: the dense simplex solves its sides, and rows taken
    // back in would send them to the LP library.
    bool build(lp::LpInterface& lp, const CandidateRows& rows, const std::vector<char>& integral, int denseRows,
               std::size_t denseEntries);

    // The dense simplex's node over the reduced LP (what makeLp's copy would give it, without the
    // copy): null when the reduced LP has more than `maxRows` rows or `maxEntries` entries, or no
    // rows, or when its basis cannot be inverted.
    std::unique_ptr<const SideSimplex::Node> makeNode(lp::LpInterface& lp, int maxRows, std::size_t maxEntries) const;

    // The reduced LP: a copy of `lp` without the left-out columns. The copy's basis is the
    // node's, restricted (only nonbasic columns are left out). The LP is small, so a candidate's
    // row is added for its side and deleted after it (a rebuild of this LP costs less than
    // carrying every candidate's row through every solve).
    std::unique_ptr<lp::LpInterface> makeLp(lp::LpInterface& lp);

    // The rows left out of the reduced LP that a side has taken back in, after its own rows and
    // its candidate row (the side LP's rows from `first` on, in the order of `rows`), with a mark
    // per left-out row for those.
    struct TakenRows {
        std::vector<int> rows;
        // Per left-out row, its place in `rows` plus one (0: not taken in).
        std::vector<int> in;
        int first = 0;
    };
    std::size_t numDropped() const noexcept { return droppedLower_.size(); }

    // The rows left out of the side's LP that a solution of it (x[k] the value of side column k:
    // the reduced LP's own columns, then the left-out columns `added` in order) breaks, appended to
    // `broken`; none means the solution is one of the side on the whole LP. `whole` is scratch.
    void brokenRows(const std::vector<double>& x, std::size_t size, const std::vector<std::size_t>& added,
                    const TakenRows& taken, std::vector<double>& whole, std::vector<int>& broken) const;

    // Appends the left-out rows `which` to the side's LP (after its last row) over its columns:
    // the reduced LP's own `ownCols` columns, then the left-out columns `added` in order.
    // `position` is scratch.
    void addRows(lp::LpInterface& side, const std::vector<int>& which, int ownCols,
                 const std::vector<std::size_t>& added, TakenRows& taken, std::vector<int>& position) const;

    // Appends candidate row r with the given bounds; removeRow deletes it again.
    void addRow(lp::LpInterface& lp, int r, double lower, double upper) const;
    void removeRow(lp::LpInterface& lp) const;

    int column(int lpColumn) const noexcept { return newIndex_[static_cast<std::size_t>(lpColumn)]; }
    const std::vector<char>& integral() const noexcept { return integral_; }

    std::size_t numOutside() const noexcept { return outsideCosts_.size(); }
    // The whole LP's column of reduced-LP column k (its own columns first, then `added` in order).
    int wholeColumn(std::size_t k, const std::vector<std::size_t>& added) const noexcept {
        return k < kept_.size() ? kept_[k] : outsideColumn_[added[k - kept_.size()]];
    }
    bool outsideIntegral(std::size_t e) const noexcept { return outsideIntegral_[e] != 0; }

    // Where an entry in row `row` of the whole LP goes in the reduced LP that holds candidate row
    // `activeRow` (none for -1) after the LP's own rows: the LP's own rows keep their index, the
    // active candidate row follows them, other candidate rows are not there (-1).
    int reducedRow(int row, int activeRow) const {
        if (row < baseRows_) return row;
        return row == baseRows_ + activeRow ? baseRows_ : -1;
    }

    // Left-out column e (one not in the side's LP, `inLp[e]` 0) priced with the row values `y` of
    // the reduced LP, which holds candidate row `activeRow` (none for -1) after the LP's own rows:
    // the sum over its entries of coefficient times row value.
    // (Every side prices thousands of left-out columns: the LP's own rows are summed without a
    // test per entry, then the active candidate row, in the same order as reducedRow maps them.)
    double rowActivity(std::size_t e, const std::vector<double>& y, int activeRow) const;

    // The left-out columns not in the side's LP with a negative reduced cost under the row duals
    // `y`, appended to `violated` with the size of that cost; none means the side's optimum is the
    // whole LP's.
    // The activities are summed row by row into `activity` (scratch): the rows are long, the
    // columns short and of varying length.
    void priceOptimal(const std::vector<double>& y, int activeRow, const TakenRows& taken, const std::vector<char>& inLp,
                      std::vector<std::pair<double, std::size_t>>& violated, std::vector<double>& activity) const;

    // Adds to sum[e] the entries of left-out column e in the left-out rows the side took back in,
    // times those rows' values in `y`.
    void addTakenRows(const std::vector<double>& y, const TakenRows& taken, double* sum) const;

    // Whether the dual ray `ray` of the infeasible side LP `side` proves the whole LP infeasible.
    // Either sign of the ray (the library's convention does not matter) is a proof when the row
    // bounds force ray . Ax above the largest value the column bounds allow; the left-out columns
    // not in the side's LP (at 0 there, between 0 and their upper bound in the whole LP) may only
    // raise that largest value by less than the margin. Otherwise the columns that raise it are
    // appended to `violated` with their rate of raise (for the side to take them in), unless none
    // does, and false returned. `side` is a SideView: its rows' bounds, its columns' bounds, and
    // A^T y over its columns.
    template <typename SideView>
    bool proveInfeasible(const SideView& side, const std::vector<double>& ray, int activeRow, const TakenRows& taken,
                         const std::vector<char>& inLp,
                         std::vector<std::pair<double, std::size_t>>& violated) const;

    // The left-out columns `which` as a block of columns of the side's LP (their entries over the
    // LP's own rows and over candidate row `activeRow`, the side LP's last row, if any), each at its
    // bounds of the whole LP.
    struct ColumnBlock {
        std::vector<double> costs, lower, upper, values;
        std::vector<int> starts, indices;
        int count() const noexcept { return static_cast<int>(costs.size()); }
    };
    void columnBlock(const std::vector<std::size_t>& which, int activeRow, ColumnBlock& block,
                     const TakenRows* taken = nullptr) const;

    // Appends the left-out columns `which` to the side's LP, nonbasic at 0.
    void addColumns(lp::LpInterface& side, const std::vector<std::size_t>& which, int activeRow,
                    ColumnBlock& block, const TakenRows& taken) const;

    // Candidate row r over the reduced LP's columns.
    std::pair<int, std::pair<const int*, const double*>> rowEntries(int r) const {
        const int first = reducedRows_.starts[static_cast<std::size_t>(r)];
        const int end = reducedRows_.starts[static_cast<std::size_t>(r) + 1];
        return {end - first, {reducedRows_.indices.data() + first, reducedRows_.values.data() + first}};
    }

private:
    // Nonbasic columns kept: this many per row plus a few, but at most one in kKeptShare of the
    // LP's columns.
    static constexpr int kKeptPerRow = 12;
    static constexpr int kKeptExtra = 30;
    static constexpr int kKeptShare = 5;
    // A left-out row holds within the LP's primal feasibility tolerance.
    static constexpr double kRowFeasibility = numeric::kPrimalFeasibilityTolerance;

    // Rows whose slack is basic at the node's optimum (cut rows that do not bind, mostly) are left
    // out of the reduced LP as well. A side's solution that meets them is one of the side on the
    // whole LP; the rows it breaks join the side's LP and the side is solved again (the dual
    // simplex goes on from its basis, the new rows' slacks basic); an infeasibility proof over
    // fewer rows is one over all of them. With many cuts most rows are such rows, and every
    // simplex iteration pays for every row it holds. Fills rowIndex_ (-1 for a left-out row),
    // baseRows_ and the left-out rows over the whole LP's columns.
    void dropRows(lp::LpInterface& lp, int numRows, bool drop, const std::vector<int>& starts,
                  const std::vector<int>& indices, const std::vector<double>& values);

    int baseRows_ = 0;
    // The LP's columns as build() read them.
    std::vector<double> costs_, values_;
    std::vector<int> starts_, indices_;
    // Per LP row, its row in the reduced LP (-1: left out); per LP column, its left-out index
    // (-1: kept).
    std::vector<int> rowIndex_;
    std::vector<int> outsideIndex_;
    // The left-out rows over the whole LP's columns, their bounds, and their entries per
    // left-out column (indices: left-out rows).
    CandidateRows dropped_;
    std::vector<double> droppedLower_;
    std::vector<double> droppedUpper_;
    CandidateRows droppedByOutside_;
    std::vector<int> newIndex_;
    std::vector<int> kept_;
    std::vector<int> outsideColumn_;
    std::vector<int> mask_;
    std::vector<char> integral_;
    CandidateRows reducedRows_;
    std::vector<double> outsideCosts_;
    std::vector<double> outsideUpper_;
    std::vector<char> outsideIntegral_;
    std::vector<int> outsideStarts_{0};
    // Per left-out column, the end of its entries in the LP's own rows (its candidate-row entries
    // follow).
    std::vector<int> outsideOwnEnd_;
    std::vector<int> outsideIndices_;
    std::vector<double> outsideValues_;
    // The left-out columns' entries row by row: over the LP's rows, over the candidate rows.
    CandidateRows outsideByRow_;
    CandidateRows outsideByCandidateRow_;
};

// An LP of the library as the infeasibility proof reads it.
class LibrarySideView {
public:
    explicit LibrarySideView(lp::LpInterface& lp) : lp_(lp), rowLower_(lp.getRowLower()), rowUpper_(lp.getRowUpper()) {}
    int numRows() const { return lp_.getNumRows(); }
    double infinity() const { return lp_.getInfinity(); }
    double rowLower(int i) const { return rowLower_[static_cast<std::size_t>(i)]; }
    double rowUpper(int i) const { return rowUpper_[static_cast<std::size_t>(i)]; }
    double colLower(int j) const { return lp_.getColLower(j); }
    double colUpper(int j) const { return lp_.getColUpper(j); }
    // out = A^T y over the LP's columns.
    void transposeTimes(const std::vector<double>& y, std::vector<double>& out) const;

private:
    lp::LpInterface& lp_;
    const std::vector<double>& rowLower_;
    const std::vector<double>& rowUpper_;
};

// The dense simplex's LP as the infeasibility proof reads it.
class DenseSideView {
public:
    explicit DenseSideView(const SideSimplex& dense) : dense_(dense) {}
    int numRows() const { return dense_.numRows(); }
    double infinity() const { return numeric::kInfinity; }
    double rowLower(int i) const { return dense_.rowLower(i); }
    double rowUpper(int i) const { return dense_.rowUpper(i); }
    double colLower(int j) const { return dense_.columnLower(j); }
    double colUpper(int j) const { return dense_.columnUpper(j); }
    void transposeTimes(const std::vector<double>& y, std::vector<double>& out) const { dense_.transposeTimes(y, out); }

private:
    const SideSimplex& dense_;
};

extern template bool ReducedLp::proveInfeasible<LibrarySideView>(
    const LibrarySideView&, const std::vector<double>&, int, const TakenRows&, const std::vector<char>&,
    std::vector<std::pair<double, std::size_t>>&) const;
extern template bool ReducedLp::proveInfeasible<DenseSideView>(
    const DenseSideView&, const std::vector<double>&, int, const TakenRows&, const std::vector<char>&,
    std::vector<std::pair<double, std::size_t>>&) const;

}  // namespace tarvek::detail
