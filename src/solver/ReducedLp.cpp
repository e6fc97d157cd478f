/*
 * Shrinks an LP solved to optimality to the columns and rows that matter near its optimum, so that
 * variants of it with a candidate row or other bounds can be solved cheaply and then checked
 * against the whole LP. `build` must succeed first: it fixes the numbering of kept and left-out
 * columns and rows that every other ReducedLp method relies on. `makeNode` and `makeLp` then turn
 * the kept part into a starting point for a side. After a side is solved, `brokenRows` finds
 * left-out rows that its solution violates, while `priceOptimal` and `proveInfeasible` find
 * left-out columns that could change its result; `addRows` and `addColumns` bring these in. A
 * side's duals are laid out as kept rows, then the active candidate row if there is one, with the
 * taken rows from `taken.first` on.
 */
#include "solver/ReducedLp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace tarvek::detail {

using numeric::kReducedCostTolerance;

// Needs a valid basis and primal and reduced-cost vectors that match the LP's columns; `integral`
// is read by LP column. Returns false before any member changes when these are missing or too few
// columns could be left out. Call it once per object: the kept columns, the reduced candidate rows
// and the left-out rows are appended to without being cleared.
bool ReducedLp::build(lp::LpInterface& lp, const CandidateRows& rows, const std::vector<char>& integral, int denseRows,
           std::size_t denseEntries) {
    const int numCols = lp.getNumCols();
    const std::vector<double>& x = lp.getColSol();
    const std::vector<double>& reduced = lp.getReducedSol();
    if (!lp.isBasisValid() || x.size() != static_cast<std::size_t>(numCols) ||
        reduced.size() != x.size())
        return false;
    // Left out: nonbasic at a lower bound of 0 (a positive reduced cost), beyond the kept number.
    std::vector<int> outside;
    for (int j = 0; j < numCols; ++j) {
        const auto k = static_cast<std::size_t>(j);
        // The strict test on the reduced cost keeps basic columns in, since theirs is 0. Demanding
        // a value and a lower bound of exactly 0 means that leaving a column out equals fixing it
        // at 0: no row activity or objective term has to be corrected.
        if (x[k] == 0.0 && reduced[k] > kReducedCostTolerance && lp.getColLower(j) == 0.0) outside.push_back(j);
    }
    // At most a share of the LP's columns: with many cut rows the number per row keeps nearly
    // every column, and each simplex iteration of a side pays for every column it holds.
    const std::size_t keep = std::min(static_cast<std::size_t>(kKeptPerRow * lp.getNumRows() + kKeptExtra),
                                      static_cast<std::size_t>(numCols / kKeptShare));
    // `keep` counts just the columns that could have left; basic columns and those at other values
    // stay on top of it. Passing this test also guarantees that `keepEnd` below points at an
    // element.
    if (outside.size() <= keep) return false;
    // The `keep` smallest reduced costs stay (the lower column among equals).
    const auto keepEnd = outside.begin() + static_cast<std::ptrdiff_t>(keep);
    // With `keep` 2 and reduced costs 0.5, 0.1 and 0.3 on columns 4, 7 and 9, columns 7 and 9 move
    // to the front and stay, and column 4 is left out. The tie rule on the column index makes the
    // choice independent of how the partition orders equal values.
    std::nth_element(outside.begin(), keepEnd, outside.end(), [&](int a, int b) {
        const double ra = reduced[static_cast<std::size_t>(a)];
        const double rb = reduced[static_cast<std::size_t>(b)];
        return ra < rb || (ra == rb && a < b);
    });
    outside.erase(outside.begin(), keepEnd);
    // nth_element leaves the tail in no particular order. Sorting it makes the left-out numbers e
    // rise with the LP column, so that the tables below come out the same for the same choice.
    std::sort(outside.begin(), outside.end());

    // For 5 columns with 1 and 3 left out, `newIndex_` becomes 0, -1, 1, -1, 2, `mask_` becomes 0,
    // 1, 0, 1, 0 and `kept_` holds 0, 2, 4. `newIndex_` maps LP columns to side columns, and
    // `kept_` maps back.
    newIndex_.assign(static_cast<std::size_t>(numCols), 0);
    for (const int j : outside) newIndex_[static_cast<std::size_t>(j)] = -1;
    mask_.assign(static_cast<std::size_t>(numCols), 0);
    int next = 0;
    for (std::size_t j = 0; j < newIndex_.size(); ++j) {
        if (newIndex_[j] < 0) {
            mask_[j] = 1;
            continue;
        }
        newIndex_[j] = next++;
        kept_.push_back(static_cast<int>(j));
        integral_.push_back(integral[j]);
    }
    // The left-out columns' entries over the LP's rows, then over the candidate rows (row
    // numRows + r for candidate row r).
    std::vector<double>& costs = costs_;
    std::vector<double>& values = values_;
    std::vector<int>& starts = starts_;
    std::vector<int>& indices = indices_;
    // The matrix goes into members, not locals, because `makeNode` reads the kept columns' costs
    // and entries from them later.
    lp.getCols(costs, starts, indices, values);
    const int numRows = lp.getNumRows();
    std::size_t keptEntries = 0;
    for (const int j : kept_) keptEntries += static_cast<std::size_t>(starts[static_cast<std::size_t>(j) + 1] - starts[static_cast<std::size_t>(j)]);
    // This has to run before any candidate row is numbered: it sets `baseRows_`, and candidate row
    // r is stored as row `baseRows_` + r. Rows are left out only when the LP is too large for one
    // of the two dense limits; the entries are counted over all of its rows.
    dropRows(lp, numRows, numRows > denseRows || keptEntries > denseEntries, starts, indices, values);
    std::vector<int>& outsideIndex = outsideIndex_;
    outsideIndex.assign(static_cast<std::size_t>(numCols), -1);
    for (std::size_t e = 0; e < outside.size(); ++e) outsideIndex[static_cast<std::size_t>(outside[e])] = static_cast<int>(e);
    // Regroups the left-out rows by left-out column, because `columnBlock` needs a column's
    // entries in the rows a side has already taken. Entries on kept columns carry the line number
    // -1 and belong to no left-out column.
    if (!droppedLower_.empty()) {
        // The left-out rows' entries per left-out column, for the columns a side takes in.
        gatherLines(static_cast<int>(outside.size()), [&](const auto& emit) {
            for (int d = 0; d < dropped_.count(); ++d)
                for (int p = dropped_.starts[static_cast<std::size_t>(d)]; p < dropped_.starts[static_cast<std::size_t>(d) + 1]; ++p)
                    emit(outsideIndex[static_cast<std::size_t>(dropped_.indices[static_cast<std::size_t>(p)])], d,
                         dropped_.values[static_cast<std::size_t>(p)]);
        }, droppedByOutside_);
    }
    // The candidate rows' entries on left-out columns, by left-out column (in row order).
    CandidateRows candidateEntries;
    // Candidate rows come after the kept rows, not after all of the LP's rows: with 10 rows of
    // which 4 were left out, candidate row 2 is stored as row 8.
    gatherLines(static_cast<int>(outside.size()), [&](const auto& emit) {
        for (int r = 0; r < rows.count(); ++r)
            for (int p = rows.starts[static_cast<std::size_t>(r)]; p < rows.starts[static_cast<std::size_t>(r) + 1]; ++p)
                emit(outsideIndex[static_cast<std::size_t>(rows.indices[static_cast<std::size_t>(p)])], baseRows_ + r,
                     rows.values[static_cast<std::size_t>(p)]);
    }, candidateEntries);
    // The other half of each candidate row: its entries on kept columns, renumbered to side
    // columns. A start is pushed even for a row without such entries, so that row r still has its
    // range.
    for (int r = 0; r < rows.count(); ++r) {
        for (int p = rows.starts[static_cast<std::size_t>(r)]; p < rows.starts[static_cast<std::size_t>(r) + 1]; ++p) {
            const auto k = static_cast<std::size_t>(p);
            if (outsideIndex[static_cast<std::size_t>(rows.indices[k])] >= 0) continue;
            reducedRows_.indices.push_back(newIndex_[static_cast<std::size_t>(rows.indices[k])]);
            reducedRows_.values.push_back(rows.values[k]);
        }
        reducedRows_.starts.push_back(static_cast<int>(reducedRows_.indices.size()));
    }
    const std::size_t numOutside = outside.size();
    outsideCosts_.resize(numOutside);
    outsideUpper_.resize(numOutside);
    outsideIntegral_.resize(numOutside);
    outsideColumn_ = outside;
    outsideOwnEnd_.resize(numOutside);
    outsideStarts_.resize(numOutside + 1);
    std::size_t outsideEntries = candidateEntries.indices.size();
    for (const int j : outside)
        outsideEntries += static_cast<std::size_t>(starts[static_cast<std::size_t>(j) + 1] - starts[static_cast<std::size_t>(j)]);
    outsideIndices_.reserve(outsideEntries);
    outsideValues_.reserve(outsideEntries);
    // Each left-out column is stored as its entries in kept rows up to `outsideOwnEnd_`, followed
    // by its entries in candidate rows up to the next start. Entries in left-out rows are skipped
    // here and found through `droppedByOutside_`. Only the upper bound is recorded, since the
    // selection above required a lower bound of 0.
    for (std::size_t e = 0; e < numOutside; ++e) {
        const auto j = static_cast<std::size_t>(outside[e]);
        outsideCosts_[e] = costs[j];
        outsideUpper_[e] = lp.getColUpper(outside[e]);
        outsideIntegral_[e] = integral[j];
        for (int p = starts[j]; p < starts[j + 1]; ++p) {
            const int row = rowIndex_[static_cast<std::size_t>(indices[static_cast<std::size_t>(p)])];
            if (row < 0) continue;
            outsideIndices_.push_back(row);
            outsideValues_.push_back(values[static_cast<std::size_t>(p)]);
        }
        outsideOwnEnd_[e] = static_cast<int>(outsideIndices_.size());
        for (int p = candidateEntries.starts[e]; p < candidateEntries.starts[e + 1]; ++p) {
            outsideIndices_.push_back(candidateEntries.indices[static_cast<std::size_t>(p)]);
            outsideValues_.push_back(candidateEntries.values[static_cast<std::size_t>(p)]);
        }
        outsideStarts_[e + 1] = static_cast<int>(outsideIndices_.size());
    }
    // The same entries row by row (over the LP's rows and over the candidate rows), for the
    // pricing.
    const auto byRow = [&](int numRowsOf, auto&& rowOf, CandidateRows& out) {
        gatherLines(numRowsOf, [&](const auto& emit) {
            for (std::size_t e = 0; e < outside.size(); ++e)
                for (int p = outsideStarts_[e]; p < outsideStarts_[e + 1]; ++p)
                    emit(rowOf(p, e), static_cast<int>(e), outsideValues_[static_cast<std::size_t>(p)]);
        }, out);
    };
    // One pass over the columns' entries serves both tables: an entry of the part not wanted is
    // given the row -1. The second table subtracts `baseRows_` to get the candidate's own number,
    // so with 6 kept rows a stored row 8 is candidate row 2.
    byRow(baseRows_, [&](int p, std::size_t e) { return p < outsideOwnEnd_[e] ? outsideIndices_[static_cast<std::size_t>(p)] : -1; },
          outsideByRow_);
    byRow(rows.count(), [&](int p, std::size_t e) { return p < outsideOwnEnd_[e] ? -1 : outsideIndices_[static_cast<std::size_t>(p)] - baseRows_; },
          outsideByCandidateRow_);
    return true;
}

// Copies the kept columns and rows, with their basis statuses, into the data of a side simplex
// node. Returns null when no row was kept, the rows or entries exceed the given limits, or the
// basis cannot be read in the size that `build` saw; `lp` must therefore still have the columns
// and rows it had then.
std::unique_ptr<const SideSimplex::Node> ReducedLp::makeNode(lp::LpInterface& lp, int maxRows, std::size_t maxEntries) const {
    if (baseRows_ == 0 || baseRows_ > maxRows) return nullptr;
    std::vector<lp::LpInterface::BasisStatus> columnStatus, rowStatus;
    if (!lp.getBasisStatus(columnStatus, rowStatus) || columnStatus.size() != newIndex_.size() ||
        rowStatus.size() != rowIndex_.size())
        return nullptr;
    SideSimplex::Node::Lp data;
    data.numRows = baseRows_;
    const std::size_t numKept = kept_.size();
    data.starts.reserve(numKept + 1);
    data.starts.push_back(0);
    data.costs.reserve(numKept);
    data.colLower.reserve(numKept);
    data.colUpper.reserve(numKept);
    std::vector<lp::LpInterface::BasisStatus> keptColumns, keptRows;
    keptColumns.reserve(numKept);
    for (const int j : kept_) {
        const auto k = static_cast<std::size_t>(j);
        for (int p = starts_[k]; p < starts_[k + 1]; ++p) {
            const int row = rowIndex_[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])];
            if (row < 0) continue;
            data.indices.push_back(row);
            data.values.push_back(values_[static_cast<std::size_t>(p)]);
        }
        // Tested after each column, so that an LP that is too dense is given up before all of it
        // has been copied.
        if (data.indices.size() > maxEntries) return nullptr;
        data.starts.push_back(static_cast<int>(data.indices.size()));
        data.costs.push_back(costs_[k]);
        data.colLower.push_back(lp.getColLower(j));
        data.colUpper.push_back(lp.getColUpper(j));
        keptColumns.push_back(columnStatus[k]);
    }
    const std::vector<double>& rowLower = lp.getRowLower();
    const std::vector<double>& rowUpper = lp.getRowUpper();
    data.rowLower.reserve(static_cast<std::size_t>(baseRows_));
    data.rowUpper.reserve(static_cast<std::size_t>(baseRows_));
    keptRows.reserve(static_cast<std::size_t>(baseRows_));
    // Kept rows were numbered in rising order by `dropRows`, so walking the LP's rows in order
    // puts each bound and status at its `rowIndex_` position.
    for (std::size_t i = 0; i < rowIndex_.size(); ++i) {
        if (rowIndex_[i] < 0) continue;
        data.rowLower.push_back(rowLower[i]);
        data.rowUpper.push_back(rowUpper[i]);
        keptRows.push_back(rowStatus[i]);
    }
    data.infinity = lp.getInfinity();
    // A side the LP's own iteration limit would stop stays unsolved here too.
    if (const std::optional<int> limit = lp.getSimplexIterationLimit()) data.iterationLimit = *limit;
    // The kept statuses still form a basis of the right size: the left-out columns were nonbasic,
    // and each left-out row takes its own basic slack with it. With 5 rows, 2 of them left out, 3
    // rows and 3 basic variables remain.
    return SideSimplex::Node::make(std::move(data), keptColumns, keptRows);
}

// The same reduction as a full LP object, for sides solved by the LP library. `lp` is cloned and
// itself stays as it is, but must have the columns and rows that `build` saw, because the masks go
// by position.
std::unique_ptr<lp::LpInterface> ReducedLp::makeLp(lp::LpInterface& lp) {
    std::unique_ptr<lp::LpInterface> reduced = lp.clone();
    // The deletion works on a copy, so `mask_` stays as `build` left it for further calls. The
    // columns removed are nonbasic at 0, so the optimal point is still there without them.
    std::vector<int> mask = mask_;
    reduced->deleteCols(mask);
    if (!droppedLower_.empty()) {
        // The rows left out had basic slacks: the basis stays one without them.
        std::vector<int> rowMask(rowIndex_.size(), 0);
        for (std::size_t i = 0; i < rowIndex_.size(); ++i) rowMask[i] = rowIndex_[i] < 0 ? 1 : 0;
        reduced->deleteRows(rowMask, false);
    }
    return reduced;
}

// Evaluates each left-out row at the side's solution `x`, whose first `size` values are spread
// back over the LP's columns; a left-out column that the side has not taken in counts as 0. Rows
// already taken are skipped, as the side enforces them itself. Violated rows are appended to
// `broken`, which is not cleared.
void ReducedLp::brokenRows(const std::vector<double>& x, std::size_t size, const std::vector<std::size_t>& added,
                const TakenRows& taken, std::vector<double>& whole, std::vector<int>& broken) const {
    if (droppedLower_.empty()) return;
    whole.assign(newIndex_.size(), 0.0);
    for (std::size_t k = 0; k < size; ++k) whole[static_cast<std::size_t>(wholeColumn(k, added))] = x[k];
    for (std::size_t d = 0; d < droppedLower_.size(); ++d) {
        if (taken.in[d] != 0) continue;
        double sum = 0.0;
        for (int p = dropped_.starts[d]; p < dropped_.starts[d + 1]; ++p)
            sum += dropped_.values[static_cast<std::size_t>(p)] *
                   whole[static_cast<std::size_t>(dropped_.indices[static_cast<std::size_t>(p)])];
        const double lower = droppedLower_[d];
        const double upper = droppedUpper_[d];
        // The tolerance grows with the bound but does not fall below `kRowFeasibility` itself: an
        // upper bound of 200 allows an excess of 200 times it, an upper bound of 0 allows 1 times
        // it.
        if (sum > upper + kRowFeasibility * std::max(1.0, std::abs(upper)) ||
            sum < lower - kRowFeasibility * std::max(1.0, std::abs(lower)))
            broken.push_back(static_cast<int>(d));
    }
}

// Appends the left-out rows `which` to the side. `position` gives each left-out column its column
// in the side, `ownCols` + k for the k-th of `added`, or -1 when absent. Entries on absent columns
// are omitted without harm to the row, as these columns stand at 0, and `columnBlock` supplies
// them when such a column joins later. `which` must not name a row already taken.
void ReducedLp::addRows(lp::LpInterface& side, const std::vector<int>& which, int ownCols,
             const std::vector<std::size_t>& added, TakenRows& taken, std::vector<int>& position) const {
    position.assign(outsideCosts_.size(), -1);
    for (std::size_t k = 0; k < added.size(); ++k) position[added[k]] = ownCols + static_cast<int>(k);
    std::vector<int> indices;
    std::vector<double> values;
    for (const int d : which) {
        indices.clear();
        values.clear();
        const auto r = static_cast<std::size_t>(d);
        for (int p = dropped_.starts[r]; p < dropped_.starts[r + 1]; ++p) {
            const auto j = static_cast<std::size_t>(dropped_.indices[static_cast<std::size_t>(p)]);
            int column = newIndex_[j];
            if (column < 0) {
                const int e = outsideIndex_[j];
                column = e < 0 ? -1 : position[static_cast<std::size_t>(e)];
            }
            if (column < 0) continue;
            indices.push_back(column);
            values.push_back(dropped_.values[static_cast<std::size_t>(p)]);
        }
        side.addRow(droppedLower_[r], droppedUpper_[r], static_cast<int>(indices.size()), indices.data(),
                    values.data());
        taken.rows.push_back(d);
        // The place is counted from 1 so that 0 can mean "not taken". The first row taken gets 1
        // and is row `taken.first` of the side; this holds as long as the taken rows follow each
        // other at the side's end.
        taken.in[r] = static_cast<int>(taken.rows.size());
    }
}

// Puts candidate row r, over the kept columns, at the end of the LP. `removeRow` undoes it by
// deleting whatever row is last, so nothing may be appended in between.
void ReducedLp::addRow(lp::LpInterface& lp, int r, double lower, double upper) const {
    const auto [count, entries] = rowEntries(r);
    lp.addRow(lower, upper, count, entries.first, entries.second);
}

void ReducedLp::removeRow(lp::LpInterface& lp) const {
    std::vector<int> mask(static_cast<std::size_t>(lp.getNumRows()), 0);
    mask.back() = 1;
    lp.deleteRows(mask, false);
}

// The product of left-out column e with the duals or ray `y`, over the kept rows and the active
// candidate row, whose entry is `y[baseRows_]`. A negative `activeRow` means there is none. Rows
// the side has taken in are not included; the caller adds them with `addTakenRows`.
double ReducedLp::rowActivity(std::size_t e, const std::vector<double>& y, int activeRow) const {
    double sum = 0.0;
    const int own = outsideOwnEnd_[e];
    for (int p = outsideStarts_[e]; p < own; ++p) {
        const auto k = static_cast<std::size_t>(p);
        sum += outsideValues_[k] * y[static_cast<std::size_t>(outsideIndices_[k])];
    }
    if (activeRow < 0) return sum;
    const int active = baseRows_ + activeRow;
    for (int p = own; p < outsideStarts_[e + 1]; ++p) {
        const auto k = static_cast<std::size_t>(p);
        if (outsideIndices_[k] == active) sum += outsideValues_[k] * y[static_cast<std::size_t>(baseRows_)];
    }
    return sum;
}

// Prices all left-out columns at once, row by row rather than column by column, because a row with
// dual 0 can then be skipped whole. A column of cost 3 and activity 3.5 has reduced cost -0.5 and
// is appended as (0.5, e). When nothing is appended, no left-out column can improve the side's
// optimum beyond the tolerance; the left-out rows still need `brokenRows`.
void ReducedLp::priceOptimal(const std::vector<double>& y, int activeRow, const TakenRows& taken, const std::vector<char>& inLp,
                  std::vector<std::pair<double, std::size_t>>& violated, std::vector<double>& activity) const {
    const std::size_t numOutside = outsideCosts_.size();
    activity.assign(numOutside, 0.0);
    double* sum = activity.data();
    const auto addRow = [&](const CandidateRows& rows, int r, double dual) {
        if (dual == 0.0) return;
        for (int p = rows.starts[static_cast<std::size_t>(r)]; p < rows.starts[static_cast<std::size_t>(r) + 1]; ++p)
            sum[rows.indices[static_cast<std::size_t>(p)]] += rows.values[static_cast<std::size_t>(p)] * dual;
    };
    for (int i = 0; i < baseRows_; ++i) addRow(outsideByRow_, i, y[static_cast<std::size_t>(i)]);
    if (activeRow >= 0) addRow(outsideByCandidateRow_, activeRow, y[static_cast<std::size_t>(baseRows_)]);
    addTakenRows(y, taken, sum);
    for (std::size_t e = 0; e < numOutside; ++e) {
        if (inLp[e] != 0) continue;
        const double reducedCost = outsideCosts_[e] - sum[e];
        if (reducedCost < -kReducedCostTolerance) violated.emplace_back(-reducedCost, e);
    }
}

// Adds the taken rows' share to the activities in `sum`, by left-out column. Row t in the order of
// taking has its dual at `taken.first` + t, which is why `taken.rows` must keep the side's row
// order.
void ReducedLp::addTakenRows(const std::vector<double>& y, const TakenRows& taken, double* sum) const {
    for (std::size_t t = 0; t < taken.rows.size(); ++t) {
        const double dual = y[static_cast<std::size_t>(taken.first) + t];
        if (dual == 0.0) continue;
        const auto d = static_cast<std::size_t>(taken.rows[t]);
        for (int p = dropped_.starts[d]; p < dropped_.starts[d + 1]; ++p) {
            const int e = outsideIndex_[static_cast<std::size_t>(dropped_.indices[static_cast<std::size_t>(p)])];
            if (e >= 0) sum[e] += dropped_.values[static_cast<std::size_t>(p)] * dual;
        }
    }
}

// Checks that a side's infeasibility ray also proves the whole LP infeasible. The ray combines the
// rows into one inequality: the rows demand at least `rowBound`, the columns reach at most
// `columnBound`, and the gap is the margin. With a demand of 2, a reach of 1.5 and so a margin of
// 0.5, left-out columns that add 0.2 leave the proof standing, and 0.3 does not. On false, columns
// appended to `violated` are those that weaken the proof; none appended means the ray proved
// nothing for the side either.
template <typename SideView>
bool ReducedLp::proveInfeasible(const SideView& side, const std::vector<double>& ray, int activeRow, const TakenRows& taken,
                     const std::vector<char>& inLp,
                     std::vector<std::pair<double, std::size_t>>& violated) const {
    const int numRows = side.numRows();
    if (ray.size() != static_cast<std::size_t>(numRows)) return false;
    double scale = 0.0;
    for (const double v : ray) scale = std::max(scale, std::abs(v));
    // A zero or infinite ray carries no proof. Dividing by the largest entry afterwards brings
    // every ray to the same size, so that the fixed tolerances below mean the same whatever length
    // the solver returned.
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    // Ray entries this far below the largest are the solver's rounding, not part of the proof.
    const double negligible = 1e-11 * scale;
    std::vector<double> y(ray.size());
    for (std::size_t i = 0; i < ray.size(); ++i) y[i] = std::abs(ray[i]) <= negligible ? 0.0 : ray[i] / scale;
    std::vector<double> activity;
    side.transposeTimes(y, activity);
    const int numCols = static_cast<int>(activity.size());
    const double infinity = side.infinity();
    // Both signs are tried, so the proof does not depend on the sign convention of the solver that
    // produced the ray.
    for (const double sign : {1.0, -1.0}) {
        // ray . Ax >= rowBound by the rows; <= columnBound by the columns.
        double rowBound = 0.0;
        double rowSize = 0.0;
        for (std::size_t i = 0; i < y.size(); ++i) {
            const double v = sign * y[i];
            if (v == 0.0) continue;
            // The smallest value of v times the row's activity: a positive multiplier meets the
            // lower bound, a negative one the upper. If that bound is infinite the row demands
            // nothing, and this sign cannot give a proof.
            const double bound = v > 0.0 ? side.rowLower(static_cast<int>(i)) : side.rowUpper(static_cast<int>(i));
            if (std::abs(bound) >= infinity) {
                rowBound = -infinity;
                break;
            }
            rowBound += v * bound;
            rowSize += std::abs(v * bound);
        }
        if (rowBound <= -infinity) continue;
        double columnBound = 0.0;
        for (int j = 0; j < numCols; ++j) {
            const double a = sign * activity[static_cast<std::size_t>(j)];
            // Tiny activities count as 0. Otherwise rounding noise on a column without an upper
            // bound would make the reach infinite and throw away a valid ray.
            if (std::abs(a) <= kReducedCostTolerance) continue;
            const double bound = a > 0.0 ? side.colUpper(j) : side.colLower(j);
            if (std::abs(bound) >= infinity) {
                columnBound = infinity;
                break;
            }
            columnBound += a * bound;
        }
        const double margin = rowBound - columnBound;
        // The margin must stand out from the rounding of the terms summed in `rowBound`, so it is
        // compared with their total size, not with the bound, in which large terms may cancel. An
        // infinite column bound fails here too.
        if (!(margin > 1e-6 * std::max(1.0, rowSize))) continue;
        // The left-out columns that raise the columns' largest value, and by how much.
        double raise = 0.0;
        const std::size_t first = violated.size();
        std::vector<double> takenActivity;
        if (!taken.rows.empty()) {
            takenActivity.assign(outsideCosts_.size(), 0.0);
            addTakenRows(y, taken, takenActivity.data());
        }
        for (std::size_t e = 0; e < outsideCosts_.size(); ++e) {
            if (inLp[e] != 0) continue;
            const double a = sign * (rowActivity(e, y, activeRow) + (takenActivity.empty() ? 0.0 : takenActivity[e]));
            // A left-out column starts at 0, so with an activity of 0 or less its largest
            // contribution is 0 and it cannot weaken the proof.
            if (a <= kReducedCostTolerance) continue;
            violated.emplace_back(a, e);
            raise += std::abs(outsideUpper_[e]) >= infinity ? infinity : a * outsideUpper_[e];
        }
        // The left-out columns together may use up less than half the margin; the other half
        // absorbs the activities ignored as too small and the rounding. One column without an
        // upper bound and with a positive activity is enough to fail this. On success `violated`
        // goes back to its length on entry, keeping what the caller had in it.
        if (raise < 0.5 * margin) {
            violated.resize(first);
            return true;
        }
        return false;
    }
    return false;
}

// Builds the left-out columns `which` in the side's row numbering, with the lower bound 0 they
// were chosen for. Entries whose row the side does not hold are skipped. `taken` may be null when
// the side has taken in no left-out rows. The block is cleared first, so one buffer can serve many
// calls.
void ReducedLp::columnBlock(const std::vector<std::size_t>& which, int activeRow, ColumnBlock& block,
                 const TakenRows* taken) const {
    block.costs.clear();
    block.lower.clear();
    block.upper.clear();
    block.values.clear();
    block.indices.clear();
    block.starts.assign(1, 0);
    for (const std::size_t e : which) {
        block.costs.push_back(outsideCosts_[e]);
        block.lower.push_back(0.0);
        block.upper.push_back(outsideUpper_[e]);
        for (int p = outsideStarts_[e]; p < outsideStarts_[e + 1]; ++p) {
            const auto k = static_cast<std::size_t>(p);
            const int row = reducedRow(outsideIndices_[k], activeRow);
            if (row < 0) continue;
            block.indices.push_back(row);
            block.values.push_back(outsideValues_[k]);
        }
        if (taken != nullptr && !taken->rows.empty()) {
            for (int p = droppedByOutside_.starts[e]; p < droppedByOutside_.starts[e + 1]; ++p) {
                const int place = taken->in[static_cast<std::size_t>(droppedByOutside_.indices[static_cast<std::size_t>(p)])];
                if (place == 0) continue;
                // Places count from 1: with `taken->first` 10, place 3 is side row 12.
                block.indices.push_back(taken->first + place - 1);
                block.values.push_back(droppedByOutside_.values[static_cast<std::size_t>(p)]);
            }
        }
        block.starts.push_back(static_cast<int>(block.indices.size()));
    }
}

// Appends the columns in the order of `which`. The caller's `added` list has to grow in the same
// order, since `addRows` takes its k-th entry to be side column `ownCols` + k.
void ReducedLp::addColumns(lp::LpInterface& side, const std::vector<std::size_t>& which, int activeRow,
                ColumnBlock& block, const TakenRows& taken) const {
    columnBlock(which, activeRow, block, &taken);
    side.addCols(block.count(), block.costs.data(), block.lower.data(), block.upper.data(),
                 static_cast<int>(block.indices.size()), block.starts.data(), block.indices.data(),
                 block.values.data());
}

// Splits the rows by basis status. A row whose slack is basic has dual 0 at the optimum, so the
// optimum stays without it; a side may still violate it, hence `brokenRows`. Without `drop` or a
// readable basis, all rows are kept under their own numbers. If row 1 of 4 is left out,
// `rowIndex_` is 0, -1, 1, 2 and `baseRows_` is 3.
void ReducedLp::dropRows(lp::LpInterface& lp, int numRows, bool drop, const std::vector<int>& starts,
              const std::vector<int>& indices, const std::vector<double>& values) {
    rowIndex_.resize(static_cast<std::size_t>(numRows));
    for (int i = 0; i < numRows; ++i) rowIndex_[static_cast<std::size_t>(i)] = i;
    baseRows_ = numRows;
    std::vector<lp::LpInterface::BasisStatus> columnStatus, rowStatus;
    if (!drop || !lp.getBasisStatus(columnStatus, rowStatus) || rowStatus.size() != rowIndex_.size()) return;
    const std::vector<double>& lower = lp.getRowLower();
    const std::vector<double>& upper = lp.getRowUpper();
    int kept = 0;
    std::vector<int> droppedIndex(static_cast<std::size_t>(numRows), -1);
    for (std::size_t i = 0; i < rowIndex_.size(); ++i) {
        if (rowStatus[i] == lp::LpInterface::BasisStatus::Basic) {
            rowIndex_[i] = -1;
            droppedIndex[i] = static_cast<int>(droppedLower_.size());
            droppedLower_.push_back(lower[i]);
            droppedUpper_.push_back(upper[i]);
        } else {
            rowIndex_[i] = kept++;
        }
    }
    baseRows_ = kept;
    if (droppedLower_.empty()) return;
    // Turns the column-wise matrix into one line per left-out row. The column indices remain those
    // of the whole LP, so that `addRows` can map them to whichever columns a side holds at the
    // time.
    gatherLines(static_cast<int>(droppedLower_.size()), [&](const auto& emit) {
        for (std::size_t j = 0; j + 1 < starts.size(); ++j)
            for (int p = starts[j]; p < starts[j + 1]; ++p)
                emit(droppedIndex[static_cast<std::size_t>(indices[static_cast<std::size_t>(p)])], static_cast<int>(j),
                     values[static_cast<std::size_t>(p)]);
    }, dropped_);
}

// Multiplies the transposed matrix by `y`, giving one activity per column of the side as it is
// now, including columns added since it was made. `y` needs an entry for each of the side's rows.
// Each call fetches the whole matrix from the LP.
void LibrarySideView::transposeTimes(const std::vector<double>& y, std::vector<double>& out) const {
    std::vector<double> costs, values;
    std::vector<int> starts, indices;
    lp_.getCols(costs, starts, indices, values);
    out.assign(static_cast<std::size_t>(lp_.getNumCols()), 0.0);
    for (std::size_t j = 0; j < out.size(); ++j) {
        double sum = 0.0;
        for (int p = starts[j]; p < starts[j + 1]; ++p)
            sum += values[static_cast<std::size_t>(p)] * y[static_cast<std::size_t>(indices[static_cast<std::size_t>(p)])];
        out[j] = sum;
    }
}

// The template's body is in this source file, so each kind of side view used elsewhere needs its
// instantiation here; a new one without it fails at link time.
template bool ReducedLp::proveInfeasible<LibrarySideView>(
    const LibrarySideView&, const std::vector<double>&, int, const TakenRows&, const std::vector<char>&,
    std::vector<std::pair<double, std::size_t>>&) const;
template bool ReducedLp::proveInfeasible<DenseSideView>(
    const DenseSideView&, const std::vector<double>&, int, const TakenRows&, const std::vector<char>&,
    std::vector<std::pair<double, std::size_t>>&) const;

}  // namespace tarvek::detail
