#include "solver/Brancher.hpp"

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "master/Row.hpp"
#include "runtime/Assert.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/BranchHistory.hpp"
#include "solver/SideSimplex.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

using numeric::kBranchValueTolerance;
constexpr double kUnsolved = 1e30;
// The highest finite score: clearly below kUnsolved, so that a candidate with an infeasible child
// outranks every other.
constexpr double kFiniteScoreCap = kUnsolved * (1.0 - 1e-6);
using numeric::kRelativeScoreTolerance;

// Distance of a value from the nearest integer, measured on the signed fractional part (a
// negative value has a negative distance and ranks last).
double fractionalDistance(double v) noexcept {
    const double f = v - std::trunc(v);
    return std::min(f, 1.0 - f);
}

// The branch rows of the flow candidates of one strong-branching call, in compressed row form.
struct CandidateRows {
    std::vector<int> starts{0};
    std::vector<int> indices;
    std::vector<double> values;

    int count() const noexcept { return static_cast<int>(starts.size()) - 1; }
};

// Entries gathered by line (a counting sort): `forEach(emit)` calls emit(line, index, value) for
// every entry, the same entries in the same order on both of its calls; line -1 skips one. `out`
// gets `numLines` lines, each holding its entries' indices and values in that order.
template <typename ForEach>
void gatherLines(int numLines, const ForEach& forEach, CandidateRows& out) {
    out.starts.assign(static_cast<std::size_t>(numLines) + 1, 0);
    forEach([&](int line, int, double) {
        if (line >= 0) ++out.starts[static_cast<std::size_t>(line) + 1];
    });
    for (std::size_t r = 0; r < static_cast<std::size_t>(numLines); ++r) out.starts[r + 1] += out.starts[r];
    out.indices.resize(static_cast<std::size_t>(out.starts.back()));
    out.values.resize(out.indices.size());
    std::vector<int> next(out.starts.begin(), out.starts.end() - 1);
    forEach([&](int line, int index, double value) {
        if (line < 0) return;
        const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(line)]++);
        out.indices[at] = index;
        out.values[at] = value;
    });
}

// Columns that need an integral value (marked in `integral`) and have none in the LP's solution.
std::uint64_t countFractional(lp::LpInterface& lp, const std::vector<char>& integral) {
    const std::vector<double>& x = lp.getColSol();
    const std::size_t n = std::min(integral.size(), x.size());
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (integral[i] != 0 && !isIntegralValue(x[i])) ++count;
    return count;
}

// The branch rows of the flow candidates over the LP's columns; rowOf[i] is candidate i's row, -1
// for a candidate on a column.
void buildCandidateRows(lp::LpInterface& lp, const Brancher::Candidates& candidates, const DataMapper& mapper,
                        const std::vector<model::GraphModel>& graphModels, CandidateRows& rows,
                        std::vector<int>& rowOf) {
    using Candidate = Brancher::Candidate;
    // The same coefficients as createLpRow, for every flow candidate in one pass over the columns:
    // a path's coefficient on a candidate sums its matching edges' weights in path order. Edges
    // and vertices find their row through a table per graph (every edge of every path column is
    // looked up), targets through a map (one lookup per column).
    struct GraphRows {
        model::GraphId graph{};
        std::vector<int> byVertex;
        std::vector<int> byEdge;
    };
    std::vector<GraphRows> graphRows;
    const auto tableOf = [&](model::GraphId graph) -> GraphRows* {
        for (GraphRows& g : graphRows)
            if (g.graph == graph) return &g;
        return nullptr;
    };
    const auto rowsOf = [&](model::GraphId graph) -> GraphRows& {
        if (GraphRows* table = tableOf(graph)) return *table;
        return graphRows.emplace_back(GraphRows{graph, {}, {}});
    };
    // The row of `id` in `table`, growing it; a candidate listed twice shares its first row.
    const auto place = [](std::vector<int>& table, std::uint64_t id, int row) {
        if (id >= table.size()) table.resize(id + 1, -1);
        int& at = table[id];
        if (at < 0) at = row;
        return at;
    };
    const auto key = [](std::uint64_t owner, std::uint64_t id) { return (owner << 40) ^ id; };
    std::unordered_map<std::uint64_t, int> byTarget;
    int numRows = 0;
    rowOf.assign(candidates.size(), -1);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i].second;
        int row = numRows;
        switch (c.type) {
            case Candidate::Type::Vertex:
                row = place(rowsOf(*c.graphId).byVertex, *c.vertexId, numRows);
                break;
            case Candidate::Type::Edge:
                row = place(rowsOf(*c.graphId).byEdge, *c.edgeId, numRows);
                break;
            case Candidate::Type::Subproblem:
                row = byTarget.emplace(key(*c.graphModelId, *c.target), numRows).first->second;
                break;
            default:
                continue;
        }
        rowOf[i] = row;
        if (row == numRows) ++numRows;
    }
    std::vector<double> sum(static_cast<std::size_t>(numRows), 0.0);
    std::vector<int> touched;
    const auto add = [&](int row, double weight) {
        if (row < 0) return;
        if (sum[static_cast<std::size_t>(row)] == 0.0) touched.push_back(row);
        sum[static_cast<std::size_t>(row)] += weight;
    };
    const auto rowIn = [](const std::vector<int>& table, std::uint64_t id) {
        return id < table.size() ? table[id] : -1;
    };
    // (row, column, value) per entry, in column order; then counted into rows.
    struct Entry {
        int row;
        int col;
        double value;
    };
    std::vector<Entry> entries;
    if (numRows > 0) {
        const int n = lp.getNumCols();
        for (int col = 0; col < n; ++col) {
            const Column& column = mapper.getColumn(mapper.lpColIndexToColIndex(col));
            if (column.type != Column::Type::Path || !column.graphModelId) continue;
            if (column.targetIndex && !byTarget.empty()) {
                const auto it = byTarget.find(key(*column.graphModelId, *column.targetIndex));
                if (it != byTarget.end()) add(it->second, 1.0);
            }
            const model::GraphModel& gm = graphModels.at(*column.graphModelId);
            const GraphInterface* graph = gm.graph;
            // Flow rows count integral paths only (see addBranchRow).
            if (graph != nullptr && gm.domain != model::Variable::Domain::Continuous && !graphRows.empty()) {
                if (const GraphRows* table = tableOf(graph->getGraphId())) {
                    for (std::size_t k = 0; k < column.edges.size(); ++k) {
                        const double weight = column.edgeWeight(k);
                        add(rowIn(table->byEdge, column.edges[k]), weight);
                        if (!table->byVertex.empty())
                            add(rowIn(table->byVertex, graph->getFromVertex(column.edges[k])), weight);
                    }
                }
            }
            for (const int r : touched) {
                double& value = sum[static_cast<std::size_t>(r)];
                if (value != 0.0) entries.push_back({r, col, value});
                value = 0.0;
            }
            touched.clear();
        }
    }
    // Entries come column by column, so each row's entries are in column order.
    gatherLines(numRows, [&](const auto& emit) {
        for (const Entry& e : entries) emit(e.row, e.col, e.value);
    }, rows);
}

// An LP on which candidates are evaluated, with the basis every side starts from. The whole LP
// (the node LP itself or a copy of it) gets the flow candidates' rows once, free, so that their
// slacks are basic and the node's optimal basis, extended by them, stays optimal; a side then only
// moves bounds (of a column or of one of these rows) and puts them back, so this large LP is never
// rebuilt between candidates. The reduced LP of a Reduction holds no candidate row between sides.
class EvaluationLp {
public:
    EvaluationLp(lp::LpInterface& lp, const CandidateRows& rows)
        : lp_(lp), firstRow_(lp.getNumRows()), numRows_(rows.count()) {
        if (numRows_ > 0) {
            const double infinity = lp.getInfinity();
            const std::vector<double> lower(static_cast<std::size_t>(numRows_), -infinity);
            const std::vector<double> upper(static_cast<std::size_t>(numRows_), infinity);
            lp.addRows(numRows_, lower.data(), upper.data(), static_cast<int>(rows.indices.size()),
                       rows.starts.data(), rows.indices.data(), rows.values.data(), false);
        }
        basis_ = lp.saveBasis();
    }
    // An LP that already holds the rows (its last `numRows`) and the basis to start from.
    EvaluationLp(lp::LpInterface& lp, int numRows)
        : lp_(lp), firstRow_(lp.getNumRows() - numRows), numRows_(numRows), basis_(lp.saveBasis()) {}

    lp::LpInterface& lp() noexcept { return lp_; }
    int row(int candidateRow) const noexcept { return firstRow_ + candidateRow; }
    // Back to the node's basis, as every side starts.
    void resetBasis() {
        if (basis_) lp_.setBasis(basis_.get());
    }
    // Back to the node's basis, and the candidate rows deleted again (leaving that basis).
    void restore() {
        resetBasis();
        if (numRows_ == 0) return;
        std::vector<int> mask(static_cast<std::size_t>(lp_.getNumRows()), 0);
        std::fill(mask.begin() + firstRow_, mask.begin() + firstRow_ + numRows_, 1);
        lp_.deleteRows(mask, false);
        numRows_ = 0;
    }

private:
    lp::LpInterface& lp_;
    int firstRow_;
    int numRows_;
    lp::LpInterface::SavedBasis basis_;
};

using numeric::kReducedCostTolerance;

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
    void transposeTimes(const std::vector<double>& y, std::vector<double>& out) const {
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
class Reduction {
public:
    // Whether the LP's solution allows a reduction; if so, builds it. `rows` over the LP's columns.
    // A reduced LP with every row that the dense simplex would take (at most `denseRows` rows and
    // `denseEntries` entries) keeps every row: the dense simplex solves its sides, and rows taken
    // back in would send them to the LP library.
    bool build(lp::LpInterface& lp, const CandidateRows& rows, const std::vector<char>& integral, int denseRows,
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
            if (x[k] == 0.0 && reduced[k] > kReducedCostTolerance && lp.getColLower(j) == 0.0) outside.push_back(j);
        }
        // At most a share of the LP's columns: with many cut rows the number per row keeps nearly
        // every column, and each simplex iteration of a side pays for every column it holds.
        const std::size_t keep = std::min(static_cast<std::size_t>(kKeptPerRow * lp.getNumRows() + kKeptExtra),
                                          static_cast<std::size_t>(numCols / kKeptShare));
        if (outside.size() <= keep) return false;
        // The `keep` smallest reduced costs stay (the lower column among equals).
        const auto keepEnd = outside.begin() + static_cast<std::ptrdiff_t>(keep);
        std::nth_element(outside.begin(), keepEnd, outside.end(), [&](int a, int b) {
            const double ra = reduced[static_cast<std::size_t>(a)];
            const double rb = reduced[static_cast<std::size_t>(b)];
            return ra < rb || (ra == rb && a < b);
        });
        outside.erase(outside.begin(), keepEnd);
        std::sort(outside.begin(), outside.end());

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
        lp.getCols(costs, starts, indices, values);
        const int numRows = lp.getNumRows();
        std::size_t keptEntries = 0;
        for (const int j : kept_) keptEntries += static_cast<std::size_t>(starts[static_cast<std::size_t>(j) + 1] - starts[static_cast<std::size_t>(j)]);
        dropRows(lp, numRows, numRows > denseRows || keptEntries > denseEntries, starts, indices, values);
        std::vector<int>& outsideIndex = outsideIndex_;
        outsideIndex.assign(static_cast<std::size_t>(numCols), -1);
        for (std::size_t e = 0; e < outside.size(); ++e) outsideIndex[static_cast<std::size_t>(outside[e])] = static_cast<int>(e);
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
        gatherLines(static_cast<int>(outside.size()), [&](const auto& emit) {
            for (int r = 0; r < rows.count(); ++r)
                for (int p = rows.starts[static_cast<std::size_t>(r)]; p < rows.starts[static_cast<std::size_t>(r) + 1]; ++p)
                    emit(outsideIndex[static_cast<std::size_t>(rows.indices[static_cast<std::size_t>(p)])], baseRows_ + r,
                         rows.values[static_cast<std::size_t>(p)]);
        }, candidateEntries);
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
        byRow(baseRows_, [&](int p, std::size_t e) { return p < outsideOwnEnd_[e] ? outsideIndices_[static_cast<std::size_t>(p)] : -1; },
              outsideByRow_);
        byRow(rows.count(), [&](int p, std::size_t e) { return p < outsideOwnEnd_[e] ? -1 : outsideIndices_[static_cast<std::size_t>(p)] - baseRows_; },
              outsideByCandidateRow_);
        return true;
    }

    // The dense simplex's node over the reduced LP (what makeLp's copy would give it, without the
    // copy): null when the reduced LP has more than `maxRows` rows or `maxEntries` entries, or no
    // rows, or when its basis cannot be inverted.
    std::unique_ptr<const SideSimplex::Node> makeNode(lp::LpInterface& lp, int maxRows, std::size_t maxEntries) const {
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
        for (std::size_t i = 0; i < rowIndex_.size(); ++i) {
            if (rowIndex_[i] < 0) continue;
            data.rowLower.push_back(rowLower[i]);
            data.rowUpper.push_back(rowUpper[i]);
            keptRows.push_back(rowStatus[i]);
        }
        data.infinity = lp.getInfinity();
        // A side the LP's own iteration limit would stop stays unsolved here too.
        if (const std::optional<int> limit = lp.getSimplexIterationLimit()) data.iterationLimit = *limit;
        return SideSimplex::Node::make(std::move(data), keptColumns, keptRows);
    }

    // The reduced LP: a copy of `lp` without the left-out columns. The copy's basis is the
    // node's, restricted (only nonbasic columns are left out). The LP is small, so a candidate's
    // row is added for its side and deleted after it (a rebuild of this LP costs less than
    // carrying every candidate's row through every solve).
    std::unique_ptr<lp::LpInterface> makeLp(lp::LpInterface& lp) {
        std::unique_ptr<lp::LpInterface> reduced = lp.clone();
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
            if (sum > upper + kRowFeasibility * std::max(1.0, std::abs(upper)) ||
                sum < lower - kRowFeasibility * std::max(1.0, std::abs(lower)))
                broken.push_back(static_cast<int>(d));
        }
    }

    // Appends the left-out rows `which` to the side's LP (after its last row) over its columns:
    // the reduced LP's own `ownCols` columns, then the left-out columns `added` in order.
    // `position` is scratch.
    void addRows(lp::LpInterface& side, const std::vector<int>& which, int ownCols,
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
            taken.in[r] = static_cast<int>(taken.rows.size());
        }
    }

    // Appends candidate row r with the given bounds; removeRow deletes it again.
    void addRow(lp::LpInterface& lp, int r, double lower, double upper) const {
        const auto [count, entries] = rowEntries(r);
        lp.addRow(lower, upper, count, entries.first, entries.second);
    }
    void removeRow(lp::LpInterface& lp) const {
        std::vector<int> mask(static_cast<std::size_t>(lp.getNumRows()), 0);
        mask.back() = 1;
        lp.deleteRows(mask, false);
    }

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
    double rowActivity(std::size_t e, const std::vector<double>& y, int activeRow) const {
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

    // The left-out columns not in the side's LP with a negative reduced cost under the row duals
    // `y`, appended to `violated` with the size of that cost; none means the side's optimum is the
    // whole LP's.
    // The activities are summed row by row into `activity` (scratch): the rows are long, the
    // columns short and of varying length.
    void priceOptimal(const std::vector<double>& y, int activeRow, const TakenRows& taken, const std::vector<char>& inLp,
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

    // Adds to sum[e] the entries of left-out column e in the left-out rows the side took back in,
    // times those rows' values in `y`.
    void addTakenRows(const std::vector<double>& y, const TakenRows& taken, double* sum) const {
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
                         std::vector<std::pair<double, std::size_t>>& violated) const {
        const int numRows = side.numRows();
        if (ray.size() != static_cast<std::size_t>(numRows)) return false;
        double scale = 0.0;
        for (const double v : ray) scale = std::max(scale, std::abs(v));
        if (!(scale > 0.0) || !std::isfinite(scale)) return false;
        // Ray entries this far below the largest are the solver's rounding, not part of the proof.
        const double negligible = 1e-11 * scale;
        std::vector<double> y(ray.size());
        for (std::size_t i = 0; i < ray.size(); ++i) y[i] = std::abs(ray[i]) <= negligible ? 0.0 : ray[i] / scale;
        std::vector<double> activity;
        side.transposeTimes(y, activity);
        const int numCols = static_cast<int>(activity.size());
        const double infinity = side.infinity();
        for (const double sign : {1.0, -1.0}) {
            // ray . Ax >= rowBound by the rows; <= columnBound by the columns.
            double rowBound = 0.0;
            double rowSize = 0.0;
            for (std::size_t i = 0; i < y.size(); ++i) {
                const double v = sign * y[i];
                if (v == 0.0) continue;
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
                if (std::abs(a) <= kReducedCostTolerance) continue;
                const double bound = a > 0.0 ? side.colUpper(j) : side.colLower(j);
                if (std::abs(bound) >= infinity) {
                    columnBound = infinity;
                    break;
                }
                columnBound += a * bound;
            }
            const double margin = rowBound - columnBound;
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
                if (a <= kReducedCostTolerance) continue;
                violated.emplace_back(a, e);
                raise += std::abs(outsideUpper_[e]) >= infinity ? infinity : a * outsideUpper_[e];
            }
            if (raise < 0.5 * margin) {
                violated.resize(first);
                return true;
            }
            return false;
        }
        return false;
    }

    // The left-out columns `which` as a block of columns of the side's LP (their entries over the
    // LP's own rows and over candidate row `activeRow`, the side LP's last row, if any), each at its
    // bounds of the whole LP.
    struct ColumnBlock {
        std::vector<double> costs, lower, upper, values;
        std::vector<int> starts, indices;
        int count() const noexcept { return static_cast<int>(costs.size()); }
    };
    void columnBlock(const std::vector<std::size_t>& which, int activeRow, ColumnBlock& block,
                     const TakenRows* taken = nullptr) const {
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
                    block.indices.push_back(taken->first + place - 1);
                    block.values.push_back(droppedByOutside_.values[static_cast<std::size_t>(p)]);
                }
            }
            block.starts.push_back(static_cast<int>(block.indices.size()));
        }
    }

    // Appends the left-out columns `which` to the side's LP, nonbasic at 0.
    void addColumns(lp::LpInterface& side, const std::vector<std::size_t>& which, int activeRow,
                    ColumnBlock& block, const TakenRows& taken) const {
        columnBlock(which, activeRow, block, &taken);
        side.addCols(block.count(), block.costs.data(), block.lower.data(), block.upper.data(),
                     static_cast<int>(block.indices.size()), block.starts.data(), block.indices.data(),
                     block.values.data());
    }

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
    static constexpr double kRowFeasibility = 1e-7;

    // Rows whose slack is basic at the node's optimum (cut rows that do not bind, mostly) are left
    // out of the reduced LP as well. A side's solution that meets them is one of the side on the
    // whole LP; the rows it breaks join the side's LP and the side is solved again (the dual
    // simplex goes on from its basis, the new rows' slacks basic); an infeasibility proof over
    // fewer rows is one over all of them. With many cuts most rows are such rows, and every
    // simplex iteration pays for every row it holds. Fills rowIndex_ (-1 for a left-out row),
    // baseRows_ and the left-out rows over the whole LP's columns.
    void dropRows(lp::LpInterface& lp, int numRows, bool drop, const std::vector<int>& starts,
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
        gatherLines(static_cast<int>(droppedLower_.size()), [&](const auto& emit) {
            for (std::size_t j = 0; j + 1 < starts.size(); ++j)
                for (int p = starts[j]; p < starts[j + 1]; ++p)
                    emit(droppedIndex[static_cast<std::size_t>(indices[static_cast<std::size_t>(p)])], static_cast<int>(j),
                         values[static_cast<std::size_t>(p)]);
        }, dropped_);
    }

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
        for (std::size_t i = 0; i < candidates_.size(); ++i) nodeValue_[i] = quantity(i).value_or(candidates_[i].first);
        clear();
    }

    // A solution of the whole LP with objective `objective`: x[k] is the value of whole-LP column
    // column(k).
    template <typename ColumnOf>
    void add(double objective, const std::vector<double>& x, std::size_t numValues, const ColumnOf& column) {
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

    // Whether a seen solution bounds the gain of candidate i's down (up) child.
    bool bounded(std::size_t i, bool isDown) const {
        std::lock_guard lock(mutex_);
        return (isDown ? downGain_[i] : upGain_[i]) < kUnsolved;
    }

    // The next candidate to evaluate, called once per candidate: the one whose score the seen
    // solutions bound highest, a candidate with a side they do not bound (it may be infeasible)
    // above every bounded one, the earlier in `order` among equal bounds. Evaluating the likely
    // winners first raises the best score early, so that more of the others fall clearly below it
    // and are skipped.
    std::size_t next() {
        std::lock_guard lock(mutex_);
        TARVEK_ASSERT(!remaining_.empty());
        std::size_t chosen = 0;
        double chosenBound = 0.0;
        for (std::size_t k = 0; k < remaining_.size(); ++k) {
            const std::size_t i = remaining_[k];
            const double a = downGain_[i];
            const double b = upGain_[i];
            const double bound = a >= kUnsolved || b >= kUnsolved ? kUnsolved : a * b;
            if (k == 0 || bound > chosenBound) {
                chosen = k;
                chosenBound = bound;
                if (bound >= kUnsolved) break;
            }
        }
        const std::size_t i = remaining_[chosen];
        remaining_.erase(remaining_.begin() + static_cast<std::ptrdiff_t>(chosen));
        return i;
    }

    // Candidate i evaluated: its score and fractional count. Among candidates with an infeasible
    // child (the score kUnsolved, which no finite score reaches) the choice takes the fewest
    // fractional columns, then the earliest: that one is kept too.
    void offer(std::size_t i, double score, std::uint64_t numFractional) {
        std::lock_guard lock(mutex_);
        if (score > best_) best_ = score;
        if (score >= kUnsolved && (numFractional < infeasibleFractional_ ||
                                   (numFractional == infeasibleFractional_ && i < infeasibleIndex_))) {
            infeasibleFractional_ = numFractional;
            infeasibleIndex_ = i;
        }
    }

    // Whether a candidate with an infeasible child has been offered.
    bool infeasibleBest() const {
        std::lock_guard lock(mutex_);
        return best_ >= kUnsolved;
    }

    // Whether candidate i, whose sides solved so far count `known` fractional columns (0 before
    // any), can no longer be chosen: once a candidate with an infeasible child is offered, i ties
    // it at best (its other side infeasible too), and its count only grows with the other side.
    bool outranked(std::size_t i, std::uint64_t known) const {
        std::lock_guard lock(mutex_);
        if (best_ < kUnsolved) return false;
        return known > infeasibleFractional_ || (known == infeasibleFractional_ && i > infeasibleIndex_);
    }

    // Whether candidate i scores clearly below the best score offered: its down child's objective
    // is `down` when known (else its gain is bounded by the seen solutions), likewise its up
    // child's.
    bool below(std::size_t i, std::optional<double> down, std::optional<double> up) const {
        std::lock_guard lock(mutex_);
        const double best = best_;
        const double a = down ? (*down >= kUnsolved ? kUnsolved : std::max(0.0, *down - z_)) : downGain_[i];
        const double b = up ? (*up >= kUnsolved ? kUnsolved : std::max(0.0, *up - z_)) : upGain_[i];
        // A child without a seen solution may be infeasible, which scores above everything.
        if (a >= kUnsolved || b >= kUnsolved) return false;
        return a * b < best - kScoreMargin * std::max(1.0, std::abs(best));
    }

private:
    // A seen solution meets a branch within the LP's feasibility tolerance.
    static constexpr double kBranchFeasibility = 1e-7;
    // Far above the tolerance within which scores count as equal.
    static constexpr double kScoreMargin = 1e-6;

    // The share (v - d) / (v - f') of the way from x* to x' where the quantity reaches the branch
    // bound: at most 1 (x' itself), and 1 when x* is not clearly on the other side.
    static double share(double toBound, double toSeen) noexcept {
        if (!(toBound > kBranchFeasibility) || !(toSeen > 0.0)) return 1.0;
        return std::min(1.0, toBound / toSeen);
    }

    template <typename ColumnOf>
    void scatter(const std::vector<double>& x, std::size_t numValues, const ColumnOf& column) {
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

    void clear() {
        for (const int j : touched_) dense_[static_cast<std::size_t>(j)] = 0.0;
        touched_.clear();
    }

    // Candidate i's quantity in the scattered solution.
    std::optional<double> quantity(std::size_t i) const {
        if (columns_[i] >= 0) return dense_[static_cast<std::size_t>(columns_[i])];
        if (rowOf_[i] >= 0) return activity_[static_cast<std::size_t>(rowOf_[i])];
        return std::nullopt;
    }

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

// The LPs one running evaluation uses: the reduced LP (when there is a reduction) and, made on
// first need, the whole LP with the candidate rows (the node LP itself in serial mode).
struct Evaluator {
    std::unique_ptr<lp::LpInterface> reducedLp;
    std::unique_ptr<EvaluationLp> reduced;
    std::unique_ptr<lp::LpInterface> fullLp;
    std::unique_ptr<EvaluationLp> full;
    // The left-out columns the side being solved took into the reduced LP, in LP order after its
    // own columns, and a mark per left-out column for those.
    std::vector<std::size_t> added;
    std::vector<char> inLp;
    std::vector<std::pair<double, std::size_t>> violated;
    std::vector<std::size_t> taken;
    Reduction::ColumnBlock block;
    std::vector<double> activity;
    // The left-out rows the side being solved took back in, and scratch for finding them.
    Reduction::TakenRows takenRows;
    std::vector<int> brokenRows;
    std::vector<int> position;
    std::vector<double> whole;
    // The dense simplex over the reduced LP, made on first need.
    std::unique_ptr<SideSimplex> dense;
};

// One side of the reduced LP as the dense simplex takes it: a column with new bounds, or a
// candidate row with its bounds.
struct DenseSide {
    int column = -1;
    int row = -1;
    double lower = 0.0;
    double upper = 0.0;
};

// Rounds of left-out columns a side takes into the reduced LP before the whole LP solves it, and
// the columns one round takes in at most: the most violated, this many per row plus a few (taking
// in every violated column makes the reduced LP nearly the whole one). Each round starts the side
// again or goes on with the primal simplex, and a round costs about as much as a side without one:
// on masters of 100 customers a side needed some 8 rounds of one column per row (2.4 million
// simplex iterations over the first five nodes), with 8 per row 3 to 4 (1.4 million, strong
// branching a third faster); on 50 customers, where most sides need none, the same.
constexpr int kSiftRounds = 20;
constexpr int kSiftColumnsPerRow = 8;
constexpr int kSiftColumnsExtra = 20;

// Evaluators for parallel strong branching: a task takes one (a new one only when every one is in
// use) and gives it back, so there are as many LP copies as tasks run at once, not one per
// candidate. The node LP and the reduced prototype are only read while the tasks run.
class Evaluators {
public:
    explicit Evaluators(lp::LpInterface* prototype, int numRows) : prototype_(prototype), numRows_(numRows) {}

    std::unique_ptr<Evaluator> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<Evaluator> evaluator = std::move(free_.back());
                free_.pop_back();
                return evaluator;
            }
        }
        auto evaluator = std::make_unique<Evaluator>();
        if (prototype_ != nullptr) {
            evaluator->reducedLp = prototype_->clone();
            evaluator->reduced = std::make_unique<EvaluationLp>(*evaluator->reducedLp, numRows_);
        }
        return evaluator;
    }

    void give(std::unique_ptr<Evaluator> evaluator) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(evaluator));
    }

private:
    lp::LpInterface* prototype_;
    int numRows_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Evaluator>> free_;
};

}  // namespace

Brancher::Brancher(Logger& logger, const Settings& settings, Exec& exec, Bound<std::less<void>>& upperBound,
                   std::vector<model::Variable::Domain>& variableDomains,
                   std::vector<model::GraphModel>& graphModels,
                   std::vector<model::GraphData>& graphData, DataMapper& dataMapper,
                   const Deadline& deadline, std::shared_ptr<BranchHistory> history)
    : logger_(logger),
      settings_(settings),
      exec_(exec),
      upperBound_(upperBound),
      variableDomains_(variableDomains),
      graphModels_(graphModels),
      graphData_(graphData),
      dataMapper_(dataMapper),
      deadline_(deadline),
      history_(history ? std::move(history) : std::make_shared<BranchHistory>()) {}

bool Brancher::isContinuousPath(const Column& column) const {
    return column.graphModelId &&
           graphModels_.at(*column.graphModelId).domain == model::Variable::Domain::Continuous;
}

std::optional<model::GraphId> Brancher::graphOf(const Column& column) const {
    if (!column.graphModelId) return std::nullopt;
    const model::GraphModel& gm = graphModels_.at(*column.graphModelId);
    if (gm.graph == nullptr) return std::nullopt;
    return gm.graph->getGraphId();
}

Brancher::Candidates Brancher::getFractionalVariables(lp::LpInterface& lp, std::uint64_t limit,
                                                      bool dive) const {
    using Domain = model::Variable::Domain;
    std::vector<std::vector<double>> targetFlows(graphModels_.size());
    for (std::size_t m = 0; m < graphModels_.size(); ++m)
        if (graphModels_[m].sourceTargets)
            targetFlows[m].assign(graphModels_[m].sourceTargets->targets.size(), 0.0);
    // Ordered maps: the candidate order is the same on every run.
    std::vector<std::map<model::VertexId, double>> vertexFlows(graphData_.size());
    std::vector<std::map<model::EdgeId, double>> edgeFlows(graphData_.size());
    // Flows count the path columns of graph models that are not Continuous only, on every graph:
    // an integral solution must make exactly these integral, whatever continuous paths add on
    // the same graph, and the branch row of a flow counts the same columns.
    Candidates candidates;
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    for (int i = 0; i < n; ++i) {
        const double value = x[static_cast<std::size_t>(i)];
        if (std::abs(value) <= kBranchValueTolerance) continue;
        const std::optional<std::uint32_t> index = [&]() -> std::optional<std::uint32_t> {
            try {
                return dataMapper_.lpColIndexToColIndex(i);
            } catch (const std::domain_error&) {
                return std::nullopt;
            }
        }();
        // Only the phase-I artificial columns have no pool entry.
        if (!index) throw std::domain_error("Artificial variable in strong branching. Cannot happen.");
        const Column& column = dataMapper_.getColumn(*index);
        const bool fractional = !isIntegralValue(value);
        if (column.type == Column::Type::Variable) {
            const model::VariableId variable = dataMapper_.colIndexToVarId(*index);
            if (fractional && variableDomains_.at(variable) != Domain::Continuous) {
                Candidate c;
                c.type = Candidate::Type::Variable;
                c.variableId = variable;
                candidates.emplace_back(value, c);
            }
        } else if (column.type == Column::Type::Path) {
            const model::GraphModel& gm = graphModels_.at(*column.graphModelId);
            if (gm.domain == Domain::Continuous) continue;
            if (dive && fractional) {
                Candidate c;
                c.type = Candidate::Type::Path;
                c.column = *index;
                candidates.emplace_back(value, c);
            }
            std::vector<double>& flows = targetFlows[*column.graphModelId];
            if (column.targetIndex && *column.targetIndex < flows.size()) flows[*column.targetIndex] += value;
            const std::optional<model::GraphId> g = graphOf(column);
            if (!g) continue;
            for (std::size_t k = 0; k < column.edges.size(); ++k) {
                const double flow = value * column.edgeWeight(k);
                vertexFlows[*g][gm.graph->getFromVertex(column.edges[k])] += flow;
                edgeFlows[*g][column.edges[k]] += flow;
            }
        }
    }
    for (std::size_t g = 0; g < graphData_.size(); ++g) {
        for (const auto& [v, f] : vertexFlows[g]) {
            if (isIntegralValue(f)) continue;
            Candidate c;
            c.type = Candidate::Type::Vertex;
            c.graphId = static_cast<model::GraphId>(g);
            c.vertexId = v;
            candidates.emplace_back(f, c);
        }
        for (const auto& [e, f] : edgeFlows[g]) {
            if (isIntegralValue(f)) continue;
            Candidate c;
            c.type = Candidate::Type::Edge;
            c.graphId = static_cast<model::GraphId>(g);
            c.edgeId = e;
            candidates.emplace_back(f, c);
        }
    }
    for (std::size_t m = 0; m < graphModels_.size(); ++m) {
        const model::GraphModel& gm = graphModels_[m];
        if (gm.domain == Domain::Continuous || gm.graph == nullptr) continue;
        if (!gm.sourceTargets) throw std::domain_error("No SourceTarget in graphModel");
        for (std::size_t t = 0; t < targetFlows[m].size(); ++t) {
            if (isIntegralValue(targetFlows[m][t])) continue;
            Candidate c;
            c.type = Candidate::Type::Subproblem;
            c.graphModelId = static_cast<model::GraphModelId>(m);
            c.target = t;
            candidates.emplace_back(targetFlows[m][t], c);
        }
    }
    if (limit < candidates.size()) {
        // Strict weak orders on a key computed once: equal keys keep collection order.
        const auto before = [dive](const std::pair<double, Candidate>& a,
                                   const std::pair<double, Candidate>& b) {
            if (dive) {
                const bool pa = a.second.type == Candidate::Type::Path;
                const bool pb = b.second.type == Candidate::Type::Path;
                if (pa != pb) return pa;
                return a.first - std::trunc(a.first) > b.first - std::trunc(b.first);
            }
            return fractionalDistance(a.first) > fractionalDistance(b.first);
        };
        std::stable_sort(candidates.begin(), candidates.end(), before);
        candidates.resize(limit);
    }
    return candidates;
}

std::optional<std::uint32_t> Brancher::mostFractionalPathColumn(lp::LpInterface& lp) const {
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    std::optional<std::uint32_t> best;
    double distance = 0.0;
    for (int i = 0; i < n; ++i) {
        const double value = x[static_cast<std::size_t>(i)];
        if (isIntegralValue(value)) continue;
        // Only the phase-I artificial columns have no pool entry.
        std::optional<std::uint32_t> index;
        try {
            index = dataMapper_.lpColIndexToColIndex(i);
        } catch (const std::domain_error&) {
            continue;
        }
        const Column& column = dataMapper_.getColumn(*index);
        if (column.type != Column::Type::Path || !column.graphModelId || isContinuousPath(column))
            continue;
        if (!best || fractionalDistance(value) > distance) {
            best = *index;
            distance = fractionalDistance(value);
        }
    }
    return best;
}

double Brancher::getPathCoefficient(model::GraphModelId graphModel, std::uint64_t target,
                                    const Column& column) {
    return column.graphModelId && *column.graphModelId == graphModel && column.targetIndex &&
                   *column.targetIndex == target
               ? 1.0
               : 0.0;
}

double Brancher::getPathCoefficientVertex(model::GraphId graph, model::VertexId vertex,
                                          const Column& column) const {
    const std::optional<model::GraphId> g = graphOf(column);
    if (!g || *g != graph || isContinuousPath(column)) return 0.0;
    const GraphInterface& container = *graphModels_[*column.graphModelId].graph;
    double sum = 0.0;
    for (std::size_t k = 0; k < column.edges.size(); ++k)
        if (container.getFromVertex(column.edges[k]) == vertex) sum += column.edgeWeight(k);
    return sum;
}

double Brancher::getPathCoefficientEdge(model::GraphId graph, model::EdgeId edge,
                                        const Column& column) const {
    const std::optional<model::GraphId> g = graphOf(column);
    if (!g || *g != graph || isContinuousPath(column)) return 0.0;
    double sum = 0.0;
    for (std::size_t k = 0; k < column.edges.size(); ++k)
        if (column.edges[k] == edge) sum += column.edgeWeight(k);
    return sum;
}

void Brancher::createLpRow(lp::LpInterface& lp, const Candidate& candidate, int& count,
                           std::vector<int>& indices, std::vector<double>& values) const {
    const int n = lp.getNumCols();
    for (int i = 0; i < n; ++i) {
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(i));
        if (column.type != Column::Type::Path) continue;
        double coefficient = 0.0;
        switch (candidate.type) {
            case Candidate::Type::Vertex:
                coefficient = getPathCoefficientVertex(*candidate.graphId, *candidate.vertexId, column);
                break;
            case Candidate::Type::Edge:
                coefficient = getPathCoefficientEdge(*candidate.graphId, *candidate.edgeId, column);
                break;
            case Candidate::Type::Subproblem:
                coefficient = getPathCoefficient(*candidate.graphModelId, *candidate.target, column);
                break;
            default:
                break;
        }
        if (coefficient == 0.0) continue;
        ++count;
        indices.push_back(i);
        values.push_back(coefficient);
    }
}

bool Brancher::isFeasibleLpCol(int lpColumn) const {
    const std::uint32_t index = dataMapper_.lpColIndexToColIndex(lpColumn);
    const Column& column = dataMapper_.getColumn(index);
    if (column.type == Column::Type::Variable)
        return variableDomains_.at(dataMapper_.colIndexToVarId(index)) == model::Variable::Domain::Continuous;
    if (column.type == Column::Type::Path)
        return graphModels_.at(*column.graphModelId).domain == model::Variable::Domain::Continuous;
    return true;
}

std::uint64_t Brancher::getNumFractional(lp::LpInterface& lp) const {
    const std::vector<double>& x = lp.getColSol();
    const int n = std::min<int>(lp.getNumCols(), static_cast<int>(x.size()));
    std::uint64_t count = 0;
    for (int i = 0; i < n; ++i)
        if (!isIntegralValue(x[static_cast<std::size_t>(i)]) && !isFeasibleLpCol(i)) ++count;
    return count;
}

std::pair<double, double> Brancher::getBranchBounds(bool isDown, double value, double infinity) noexcept {
    return isDown ? std::pair{-infinity, value} : std::pair{value, infinity};
}

Brancher::VariableDecision Brancher::createMasterChild(lp::LpInterface& lp, model::VariableId variable,
                                                       double value, bool isDown) const {
    const int c = dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(variable));
    return VariableDecision{lp.getColLower(c), lp.getColUpper(c), value, variable, isDown};
}

Brancher::PathDecision Brancher::createPathChild(lp::LpInterface& lp, std::uint32_t column, double value,
                                                 bool isDown) const {
    const int c = dataMapper_.colIndexToLpColIndex(column);
    return PathDecision{lp.getColLower(c), lp.getColUpper(c), value, column, isDown};
}

Brancher::RowSubproblemDecision Brancher::createGraphChild(model::GraphModelId graphModel,
                                                           std::uint64_t target, double value, bool isDown) {
    return RowSubproblemDecision{graphModel, target, value, std::nullopt, isDown};
}

Brancher::RowVertexDecision Brancher::createVertexChild(model::GraphId graph, model::VertexId vertex,
                                                        double value, bool isDown) {
    return RowVertexDecision{graph, vertex, value, std::nullopt, isDown};
}

Brancher::RowEdgeDecision Brancher::createEdgeChild(model::GraphId graph, model::EdgeId edge, double value,
                                                    bool isDown) {
    return RowEdgeDecision{graph, edge, value, std::nullopt, isDown};
}

std::vector<Brancher::Decision> Brancher::getBranchDecisions(lp::LpInterface& lp) const {
    // 0 candidates means no strong branching: the one candidate kept is the most fractional, and a
    // single candidate is branched on without solving the LP.
    const std::uint64_t limit = std::max<std::uint64_t>(1, settings_.Branch_NumStrongBranchCandidates);
    const Candidates candidates = getFractionalVariables(lp, limit, false);
    if (candidates.empty()) throw std::logic_error("No fractional candidates");
    return createChildren(lp, findBestCandidates(lp, candidates));
}

double Brancher::productRule(double z, double down, double up) noexcept {
    if (std::abs(down - kUnsolved) <= 1e-6 || std::abs(up - kUnsolved) <= 1e-6) return kUnsolved;
    const double a = down - z;
    const double b = up - z;
    // Gains of 1e15 and more would otherwise pass the infeasible child's score.
    return std::min(std::max(a, b) * std::min(a, b), kFiniteScoreCap);
}

std::pair<std::uint64_t, double> Brancher::strongBranchColumnBoundCandidate(lp::LpInterface& lp, int c,
                                                                            double lower,
                                                                            double upper) const {
    const double savedLower = lp.getColLower(c);
    const double savedUpper = lp.getColUpper(c);
    lp.setColBounds(c, lower, upper);
    std::pair<std::uint64_t, double> result{0, kUnsolved};
    try {
        if (lp.solve() == lp::LpInterface::Optimal) result = {getNumFractional(lp), lp.getObjectiveValue()};
    } catch (...) {
        lp.setColBounds(c, savedLower, savedUpper);
        throw;
    }
    lp.setColBounds(c, savedLower, savedUpper);
    return result;
}

std::pair<std::uint64_t, double> Brancher::strongBranchRowCandidate(lp::LpInterface& lp, int count,
                                                                    const int* indices,
                                                                    const double* values, double lower,
                                                                    double upper) const {
    lp.addRow(lower, upper, count, indices, values);
    const auto removeLast = [&lp] {
        std::vector<int> mask(static_cast<std::size_t>(lp.getNumRows()), 0);
        mask.back() = 1;
        lp.deleteRows(mask, false);
    };
    std::pair<std::uint64_t, double> result{0, kUnsolved};
    try {
        if (lp.solve() == lp::LpInterface::Optimal) result = {getNumFractional(lp), lp.getObjectiveValue()};
    } catch (...) {
        removeLast();
        throw;
    }
    removeLast();
    return result;
}

Brancher::StrongBranchCandidate Brancher::findBestCandidates(lp::LpInterface& lp,
                                                             const Candidates& candidates) const {
    const std::size_t n = candidates.size();
    if (n == 0) throw std::logic_error("No strong branch candidate");
    if (n == 1) {
        const double v = candidates[0].first;
        return StrongBranchCandidate{1.0, 1, candidates[0].second, std::floor(v), std::ceil(v)};
    }
    std::vector<StrongBranchCandidate> results(n);
    // The children's objectives of every candidate evaluated in full, for the history.
    std::vector<std::optional<std::pair<double, double>>> childObjectives(n);
    // Copies only where tasks really run side by side; otherwise the node LP itself.
    const bool parallel = settings_.Branch_StrongBranchParallel && settings_.NumThreads >= 2;
    const double z = lp.getObjectiveValue();
    const double infinity = lp.getInfinity();
    // Everything the evaluations need from the node LP is read before any evaluation: the tasks
    // only read it afterwards (to copy it).
    std::vector<std::pair<double, double>> columnBounds(n, {0.0, 0.0});
    std::vector<int> columns(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const Candidate& c = candidates[i].second;
        if (c.type == Candidate::Type::Variable) {
            columns[i] = dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(*c.variableId));
            columnBounds[i] = {lp.getColLower(columns[i]), lp.getColUpper(columns[i])};
        }
    }
    CandidateRows rows;
    std::vector<int> rowOf;
    buildCandidateRows(lp, candidates, dataMapper_, graphModels_, rows, rowOf);
    std::vector<char> integral(static_cast<std::size_t>(lp.getNumCols()), 0);
    for (std::size_t i = 0; i < integral.size(); ++i) integral[i] = isFeasibleLpCol(static_cast<int>(i)) ? 0 : 1;
    Reduction reduction;
    const bool reduce = reduction.build(lp, rows, integral, denseRows_, denseEntries_);
    // The prototype every parallel task copies; in serial mode the reduced LP is made when the
    // dense simplex first leaves a side to the LP library (on routing masters, rarely or never).
    std::unique_ptr<lp::LpInterface> reducedLp;
    if (reduce && parallel) reducedLp = reduction.makeLp(lp);
    // Sides of the reduced LP go to the dense simplex first; the LP library answers what it cannot.
    const std::unique_ptr<const SideSimplex::Node> sideNode =
        reduce ? reduction.makeNode(lp, denseRows_, denseEntries_) : nullptr;

    using Side = std::pair<std::uint64_t, double>;
    // Candidates that the solutions seen so far show to score clearly below the best so far are
    // skipped. Among candidates that these solutions bound alike, the farthest from an integer are
    // evaluated first: their children tend to move the objective most. The results stay in
    // candidate order.
    std::vector<std::size_t> order(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return fractionalDistance(candidates[a].first) > fractionalDistance(candidates[b].first);
    });
    // Once earlier nodes have scored candidates, the best that their gains predict go first.
    if (!history_->empty()) {
        std::vector<double> estimate(n);
        for (std::size_t k = 0; k < n; ++k) estimate[k] = history_->estimate(candidates[k].second, candidates[k].first);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return estimate[a] > estimate[b]; });
    }
    SeenSolutions seen(candidates, columns, rows, rowOf, lp.getNumCols(), lp.getColSol(), z, std::move(order));
    // One side: the node's basis, the side's bounds, a solve, the bounds back. On the reduced LP
    // (`check` set) the solve is repeated with the left-out columns that break its proof taken in,
    // and no side comes back when no round proves the whole LP's answer; the columns taken in
    // leave again with the side. A round's optimum that the proof rejects is still a solution of
    // the side on the whole LP (the left-out columns at 0), so its objective bounds the side's from
    // above: when `dismiss` (objective) says that this bound already puts the candidate clearly
    // below the best score, the side is not solved further and comes back dismissed.
    struct SideResult {
        std::optional<Side> side;
        bool dismissed = false;
    };
    // The violated left-out columns one round takes in (into evaluator.taken): the most violated,
    // at most a number per row, in column order whatever the order of the selection.
    const auto selectTaken = [](Evaluator& evaluator, int numRows) {
        std::vector<std::pair<double, std::size_t>>& violated = evaluator.violated;
        const auto cap = static_cast<std::size_t>(kSiftColumnsPerRow * numRows + kSiftColumnsExtra);
        if (violated.size() > cap) {
            std::nth_element(violated.begin(), violated.begin() + static_cast<std::ptrdiff_t>(cap), violated.end(),
                             std::greater<>());
            violated.resize(cap);
        }
        evaluator.taken.clear();
        for (const auto& entry : violated) evaluator.taken.push_back(entry.second);
        std::sort(evaluator.taken.begin(), evaluator.taken.end());
    };
    // A side of the reduced LP on the dense simplex, with the same proofs as on the LP library: an
    // optimum counts when no left-out column prices out (else those columns join and the primal
    // simplex goes on), infeasibility when the ray stays a proof with the left-out columns (else
    // the columns that break it join and the side starts again). Nothing comes back when the
    // dense simplex cannot answer or no round proves the answer: the LP library then solves it.
    const auto solveDense = [&](Evaluator& evaluator, const DenseSide& change, int activeRow,
                                const auto& dismiss) -> std::optional<SideResult> {
        if (!evaluator.dense) evaluator.dense = std::make_unique<SideSimplex>(*sideNode);
        SideSimplex& dense = *evaluator.dense;
        std::vector<std::size_t>& added = evaluator.added;
        Reduction::ColumnBlock& block = evaluator.block;
        // The node's basis with the side's change and the left-out columns taken in so far (at 0,
        // with the reduced costs the node's duals give them, all positive: the basis stays dual
        // feasible).
        const auto start = [&] {
            dense.reset();
            if (change.row >= 0) {
                const auto [count, entries] = reduction.rowEntries(change.row);
                dense.addRow(change.lower, change.upper, count, entries.first, entries.second);
            } else {
                dense.setColumnBounds(change.column, change.lower, change.upper);
            }
            if (added.empty()) return;
            reduction.columnBlock(added, activeRow, block);
            dense.addColumns(block.count(), block.costs.data(), block.lower.data(), block.upper.data(),
                             block.starts.data(), block.indices.data(), block.values.data());
        };
        const auto takeIn = [&] {
            for (const std::size_t e : evaluator.taken) {
                evaluator.inLp[e] = 1;
                added.push_back(e);
            }
        };
        if (evaluator.inLp.size() != reduction.numOutside()) evaluator.inLp.assign(reduction.numOutside(), 0);
        if (evaluator.takenRows.in.size() != reduction.numDropped()) evaluator.takenRows.in.assign(reduction.numDropped(), 0);
        start();
        const std::size_t ownCols = static_cast<std::size_t>(sideNode->numCols());
        const std::vector<char>& reducedIntegral = reduction.integral();
        std::optional<SideResult> answer;
        for (int round = 0;; ++round) {
            const SideSimplex::Status status = dense.solve();
            evaluator.violated.clear();
            if (status == SideSimplex::Status::Infeasible) {
                if (reduction.proveInfeasible(DenseSideView(dense), dense.ray(), activeRow, evaluator.takenRows, evaluator.inLp,
                                              evaluator.violated)) {
                    answer = SideResult{Side{0, kUnsolved}, false};
                    break;
                }
                if (evaluator.violated.empty() || round == kSiftRounds) break;
                // Columns that break the proof join, and the side starts again from the node.
                selectTaken(evaluator, dense.numRows());
                takeIn();
                start();
                continue;
            }
            if (status != SideSimplex::Status::Optimal) break;
            const std::vector<double>& x = dense.columnValues();
            // A row left out of the reduced LP that the optimum breaks: the LP library takes the
            // side, with the rows it breaks.
            evaluator.brokenRows.clear();
            reduction.brokenRows(x, x.size(), added, evaluator.takenRows, evaluator.whole, evaluator.brokenRows);
            if (!evaluator.brokenRows.empty()) break;
            reduction.priceOptimal(dense.rowDuals(), activeRow, evaluator.takenRows, evaluator.inLp, evaluator.violated,
                                   evaluator.activity);
            const double objective = dense.objective();
            seen.add(objective, x, x.size(), [&](std::size_t k) { return reduction.wholeColumn(k, added); });
            if (evaluator.violated.empty()) {
                std::uint64_t fractional = 0;
                for (std::size_t k = 0; k < x.size(); ++k) {
                    const bool needsIntegral = k < ownCols ? reducedIntegral[k] != 0 : reduction.outsideIntegral(added[k - ownCols]);
                    if (needsIntegral && !isIntegralValue(x[k])) ++fractional;
                }
                answer = SideResult{Side{fractional, objective}, false};
                break;
            }
            if (dismiss(objective)) {
                answer = SideResult{std::nullopt, true};
                break;
            }
            if (round == kSiftRounds) break;
            // Columns that price out join, and the primal simplex goes on from this optimum.
            selectTaken(evaluator, dense.numRows());
            reduction.columnBlock(evaluator.taken, activeRow, block);
            dense.addColumns(block.count(), block.costs.data(), block.lower.data(), block.upper.data(),
                             block.starts.data(), block.indices.data(), block.values.data());
            takeIn();
        }
        for (const std::size_t e : added) evaluator.inLp[e] = 0;
        added.clear();
        return answer;
    };
    // `evaluationOf()` gives the LP library's LP for the side, made on first need.
    const auto solveSide = [&](Evaluator& evaluator, const auto& evaluationOf, const Reduction* check,
                               int activeRow, const auto& setBounds, const auto& restoreBounds,
                               const auto& dismiss, const DenseSide* denseSide) -> SideResult {
        if (check != nullptr && denseSide != nullptr && sideNode) {
            if (std::optional<SideResult> answer = solveDense(evaluator, *denseSide, activeRow, dismiss)) return *answer;
        }
        EvaluationLp& evaluation = evaluationOf();
        lp::LpInterface& side = evaluation.lp();
        evaluation.resetBasis();
        setBounds(side);
        const int ownCols = side.getNumCols();
        std::vector<std::size_t>& added = evaluator.added;
        Reduction::TakenRows& takenRows = evaluator.takenRows;
        takenRows.first = side.getNumRows();
        const auto cleanup = [&] {
            if (!takenRows.rows.empty()) {
                // The rows taken back in follow the side's own rows: they go first.
                std::vector<int> mask(static_cast<std::size_t>(side.getNumRows()), 0);
                std::fill(mask.end() - static_cast<std::ptrdiff_t>(takenRows.rows.size()), mask.end(), 1);
                for (const int d : takenRows.rows) takenRows.in[static_cast<std::size_t>(d)] = 0;
                takenRows.rows.clear();
                side.deleteRows(mask, false);
            }
            if (!added.empty()) {
                side.deleteCols(ownCols, ownCols + static_cast<int>(added.size()) - 1);
                for (const std::size_t e : added) evaluator.inLp[e] = 0;
                added.clear();
            }
            restoreBounds(side);
        };
        const auto count = [&]() -> std::uint64_t {
            if (check == nullptr) return countFractional(side, integral);
            std::uint64_t fractional = countFractional(side, check->integral());
            const std::vector<double>& x = side.getColSol();
            for (std::size_t k = 0; k < added.size(); ++k) {
                const std::size_t j = static_cast<std::size_t>(ownCols) + k;
                if (j < x.size() && check->outsideIntegral(added[k]) && !isIntegralValue(x[j])) ++fractional;
            }
            return fractional;
        };
        SideResult result;
        try {
            if (check == nullptr) {
                const Side solved = side.solve() == lp::LpInterface::Optimal ? Side{count(), side.getObjectiveValue()}
                                                                             : Side{0, kUnsolved};
                result.side = solved;
                if (solved.second < kUnsolved) {
                    const std::vector<double>& x = side.getColSol();
                    seen.add(solved.second, x, std::min<std::size_t>(x.size(), integral.size()),
                              [](std::size_t k) { return static_cast<int>(k); });
                }
            } else {
                if (evaluator.inLp.size() != check->numOutside()) evaluator.inLp.assign(check->numOutside(), 0);
                if (takenRows.in.size() != check->numDropped()) takenRows.in.assign(check->numDropped(), 0);
                std::vector<std::pair<double, std::size_t>>& violated = evaluator.violated;
                std::vector<std::size_t>& taken = evaluator.taken;
                for (int round = 0;; ++round) {
                    const lp::LpInterface::LpStatus status = side.solve();
                    violated.clear();
                    if (status == lp::LpInterface::Optimal) {
                        const std::vector<double>& x = side.getColSol();
                        const std::size_t size =
                            std::min<std::size_t>(x.size(), static_cast<std::size_t>(ownCols) + added.size());
                        // Rows left out of the reduced LP that the optimum breaks join, and the dual
                        // simplex goes on from this basis.
                        evaluator.brokenRows.clear();
                        check->brokenRows(x, size, added, takenRows, evaluator.whole, evaluator.brokenRows);
                        if (!evaluator.brokenRows.empty()) {
                            if (round == kSiftRounds) break;
                            check->addRows(side, evaluator.brokenRows, ownCols, added, takenRows, evaluator.position);
                            continue;
                        }
                        check->priceOptimal(side.getDualSol(), activeRow, takenRows, evaluator.inLp, violated,
                                            evaluator.activity);
                        const double objective = side.getObjectiveValue();
                        seen.add(objective, x, size, [&](std::size_t k) { return check->wholeColumn(k, added); });
                        if (violated.empty()) {
                            result.side = Side{count(), objective};
                            break;
                        }
                        if (dismiss(objective)) {
                            result.dismissed = true;
                            break;
                        }
                    } else if (status == lp::LpInterface::Infeasible) {
                        const std::optional<std::vector<double>> ray = side.getDualRay();
                        if (!ray) break;
                        if (check->proveInfeasible(LibrarySideView(side), *ray, activeRow, takenRows, evaluator.inLp,
                                                   violated)) {
                            result.side = Side{0, kUnsolved};
                            break;
                        }
                        if (violated.empty()) break;
                    } else {
                        break;
                    }
                    if (round == kSiftRounds) break;
                    selectTaken(evaluator, side.getNumRows());
                    check->addColumns(side, taken, activeRow, evaluator.block, takenRows);
                    for (const std::size_t e : taken) {
                        evaluator.inLp[e] = 1;
                        added.push_back(e);
                    }
                }
            }
        } catch (...) {
            cleanup();
            throw;
        }
        cleanup();
        return result;
    };
    // The reduced LP for the LP library, in serial mode made on first need: from the node LP, so
    // before that LP serves as the whole LP (which adds the candidate rows to it).
    const auto makeReduced = [&](Evaluator& evaluator) {
        if (!reduce || evaluator.reduced) return;
        evaluator.reducedLp = reduction.makeLp(lp);
        evaluator.reduced = std::make_unique<EvaluationLp>(*evaluator.reducedLp, 0);
    };
    // Both sides of candidate i, on the reduced LP where it proves them, else on the whole LP.
    const auto evaluate = [&](Evaluator& evaluator, std::size_t i, double down, double up) {
        const auto whole = [&]() -> EvaluationLp& {
            if (!evaluator.full) {
                if (!parallel) {
                    makeReduced(evaluator);
                    evaluator.full = std::make_unique<EvaluationLp>(lp, rows);
                } else {
                    evaluator.fullLp = lp.clone();
                    evaluator.full = std::make_unique<EvaluationLp>(*evaluator.fullLp, rows);
                }
            }
            return *evaluator.full;
        };
        const auto bothWays = [&](bool useReduced, int activeRow, const auto& setDown, const auto& setUp,
                                  const auto& restore, const auto& reducedSetDown, const auto& reducedSetUp,
                                  const auto& reducedRestore, const DenseSide& denseDown, const DenseSide& denseUp) {
            using Sides = std::optional<std::pair<Side, Side>>;
            if (seen.below(i, std::nullopt, std::nullopt) || seen.outranked(i, 0)) return Sides{};
            // One side: on the reduced LP when it can prove the answer, else on the whole LP; none
            // when the reduced LP's bound dismissed the candidate.
            const auto solveOneSide = [&](const auto& reducedSet, const auto& set, const DenseSide& dense,
                                          const auto& dismiss) -> std::optional<Side> {
                if (useReduced && reduce) {
                    const auto reducedOf = [&]() -> EvaluationLp& {
                        makeReduced(evaluator);
                        return *evaluator.reduced;
                    };
                    const SideResult reduced = solveSide(evaluator, reducedOf, &reduction, activeRow,
                                                         reducedSet, reducedRestore, dismiss, &dense);
                    if (reduced.dismissed) return std::nullopt;
                    if (reduced.side) return reduced.side;
                }
                return solveSide(evaluator, whole, nullptr, -1, set, restore, dismiss, nullptr).side;
            };
            // A side's reduced-LP bound dismisses the candidate together with the other side's
            // objective when that is known, else with the seen solutions' bound on it.
            const auto solveDown = [&](std::optional<double> upObjective) {
                return solveOneSide(reducedSetDown, setDown, denseDown,
                                    [&](double objective) { return seen.below(i, objective, upObjective); });
            };
            const auto solveUp = [&](std::optional<double> downObjective) {
                return solveOneSide(reducedSetUp, setUp, denseUp,
                                    [&](double objective) { return seen.below(i, downObjective, objective); });
            };
            // Which side first. Usually the one that no seen solution bounds: with the other side's
            // bound, its objective may show that the other side need not be solved. Once a
            // candidate with an infeasible child is known, the one a seen solution shows feasible:
            // i can then only tie by the other side's infeasibility, and this side's fractional
            // count alone may already rank it behind.
            const bool downBounded = seen.bounded(i, true);
            const bool upBounded = seen.bounded(i, false);
            const bool upFirst = seen.infeasibleBest() ? upBounded && !downBounded : downBounded && !upBounded;
            const auto settled = [&](const Side& side, std::optional<double> down, std::optional<double> up) {
                return seen.below(i, down, up) || seen.outranked(i, side.first);
            };
            if (upFirst) {
                const std::optional<Side> upSide = solveUp(std::nullopt);
                if (!upSide || settled(*upSide, std::nullopt, upSide->second)) return Sides{};
                const std::optional<Side> downSide = solveDown(upSide->second);
                if (!downSide) return Sides{};
                return Sides{std::pair{*downSide, *upSide}};
            }
            const std::optional<Side> downSide = solveDown(std::nullopt);
            if (!downSide || settled(*downSide, downSide->second, std::nullopt)) return Sides{};
            const std::optional<Side> upSide = solveUp(downSide->second);
            if (!upSide) return Sides{};
            return Sides{std::pair{*downSide, *upSide}};
        };
        switch (candidates[i].second.type) {
            case Candidate::Type::Path:
                throw std::logic_error("Branching on path variables not implemented");
            case Candidate::Type::Variable: {
                const auto [lo, hi] = columnBounds[i];
                const int c = columns[i];
                const int rc = reduce ? reduction.column(c) : -1;
                return bothWays(rc >= 0, -1, [&](lp::LpInterface& l) { l.setColBounds(c, lo, down); },
                                [&](lp::LpInterface& l) { l.setColBounds(c, up, hi); },
                                [&](lp::LpInterface& l) { l.setColBounds(c, lo, hi); },
                                [&](lp::LpInterface& l) { l.setColBounds(rc, lo, down); },
                                [&](lp::LpInterface& l) { l.setColBounds(rc, up, hi); },
                                [&](lp::LpInterface& l) { l.setColBounds(rc, lo, hi); },
                                DenseSide{rc, -1, lo, down}, DenseSide{rc, -1, up, hi});
            }
            case Candidate::Type::Vertex:
            case Candidate::Type::Edge:
            case Candidate::Type::Subproblem: {
                const int r = rowOf[i];
                // The whole LP holds every candidate row (its index is known once whole() made
                // it, which happens before a side's bounds are set); the reduced LP gets the row
                // for the side only.
                const auto setRow = [&](lp::LpInterface& l, double lower, double upper) {
                    l.setRowBounds(evaluator.full->row(r), lower, upper);
                };
                return bothWays(true, r, [&](lp::LpInterface& l) { setRow(l, -infinity, down); },
                                [&](lp::LpInterface& l) { setRow(l, up, infinity); },
                                [&](lp::LpInterface& l) { setRow(l, -infinity, infinity); },
                                [&](lp::LpInterface& l) { reduction.addRow(l, r, -infinity, down); },
                                [&](lp::LpInterface& l) { reduction.addRow(l, r, up, infinity); },
                                [&](lp::LpInterface& l) { reduction.removeRow(l); },
                                DenseSide{-1, r, -infinity, down}, DenseSide{-1, r, up, infinity});
            }
            default:
                throw std::logic_error("Unknown candidate type");
        }
    };

    Evaluator serial;
    std::optional<Evaluators> evaluators;
    if (parallel) evaluators.emplace(reducedLp.get(), 0);
    const auto restoreNode = [&] {
        if (serial.full) serial.full->restore();
    };
    try {
        exec_.executeBulk(
            Exec::Pool::Default, n,
            [&](std::uint64_t) {
                const std::size_t i = seen.next();
                const auto& [v, candidate] = candidates[i];
                const double down = std::floor(v);
                const double up = std::ceil(v);
                // Past the deadline a candidate is not evaluated: it ranks below every evaluated
                // one, and the first candidate is taken when none was.
                const StrongBranchCandidate unevaluated{std::numeric_limits<double>::lowest(),
                                                        std::numeric_limits<std::uint64_t>::max(),
                                                        candidate, down, up};
                if (deadline_.passed()) {
                    results[i] = unevaluated;
                    return;
                }
                // A skipped candidate ranks as one not evaluated; it scores below the best anyway.
                std::optional<std::pair<Side, Side>> sides;
                if (parallel) {
                    std::unique_ptr<Evaluator> evaluator = evaluators->take();
                    sides = evaluate(*evaluator, i, down, up);
                    evaluators->give(std::move(evaluator));
                } else {
                    sides = evaluate(serial, i, down, up);
                }
                // An LP solve the time limit stopped says nothing about its side.
                if (deadline_.passed()) {
                    results[i] = unevaluated;
                    return;
                }
                if (!sides) {
                    results[i] = unevaluated;
                    return;
                }
                const auto& [downSide, upSide] = *sides;
                childObjectives[i] = {downSide.second, upSide.second};
                results[i] = StrongBranchCandidate{productRule(z, downSide.second, upSide.second),
                                                   downSide.first + upSide.first, candidate, down, up};
                seen.offer(i, results[i].score, results[i].numFractional);
            },
            parallel, 1);
    } catch (...) {
        restoreNode();
        throw;
    }
    if (serial.full) {
        // The node LP as it was: its rows, its basis, and (solved again from that basis, without
        // an iteration) its solution.
        restoreNode();
        lp.solve();
    }
    for (std::size_t i = 0; i < n; ++i)
        if (childObjectives[i])
            history_->record(candidates[i].second, candidates[i].first, z, childObjectives[i]->first,
                             childObjectives[i]->second);
    // Scores within the LP's tolerance of each other are equal: the last digits of an LP objective
    // depend on the path the simplex took (which copy, which factorization), and must not decide.
    const auto sameScore = [](double a, double b) {
        return std::abs(a - b) <=
               kRelativeScoreTolerance * std::max({1.0, std::abs(a), std::abs(b)});
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const StrongBranchCandidate& r = results[i];
        const StrongBranchCandidate& b = results[best];
        const bool same = sameScore(r.score, b.score);
        if ((r.score > b.score && !same) || (same && r.numFractional < b.numFractional)) best = i;
    }
    return results[best];
}

std::vector<Brancher::Decision> Brancher::createChildren(lp::LpInterface& lp,
                                                         const StrongBranchCandidate& best) const {
    const Candidate& c = best.candidate;
    switch (c.type) {
        case Candidate::Type::Variable:
            return {createMasterChild(lp, *c.variableId, best.downValue, true),
                    createMasterChild(lp, *c.variableId, best.upValue, false)};
        case Candidate::Type::Path:
            return {createPathChild(lp, *c.column, best.downValue, true),
                    createPathChild(lp, *c.column, best.upValue, false)};
        case Candidate::Type::Vertex:
            return {createVertexChild(*c.graphId, *c.vertexId, best.downValue, true),
                    createVertexChild(*c.graphId, *c.vertexId, best.upValue, false)};
        case Candidate::Type::Edge:
            return {createEdgeChild(*c.graphId, *c.edgeId, best.downValue, true),
                    createEdgeChild(*c.graphId, *c.edgeId, best.upValue, false)};
        case Candidate::Type::Subproblem:
            return {createGraphChild(*c.graphModelId, *c.target, best.downValue, true),
                    createGraphChild(*c.graphModelId, *c.target, best.upValue, false)};
    }
    return {};
}

namespace {

std::int32_t appendRow(DataMapper& mapper, Row&& row) {
    auto& items = mapper.getRowPool().items;
    items.push_back(std::move(row));
    return static_cast<std::int32_t>(items.size() - 1);
}

// The branch row of a vertex or edge flow. It counts the paths of graph models that are not
// Continuous only, as the candidate's value does: with continuous paths on the same graph in it,
// an integral solution could give the row a fractional activity and fall between the two
// children, and neither child need cut off the LP solution it was made for.
Row flowRow(double lower, double upper, Row::SparseGraphExprs&& graphs) {
    Row row(Row::Type::Branch, lower, upper, std::move(graphs), false);
    row.integralPathsOnly = true;
    return row;
}

}  // namespace

void Brancher::addBranchRow(lp::LpInterface& lp, Decision& decision, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
    if (auto* d = std::get_if<RowSubproblemDecision>(&decision)) addBranchRow(lp, *d, mapper, graphModels);
    else if (auto* v = std::get_if<RowVertexDecision>(&decision)) addBranchRow(lp, *v, mapper);
    else if (auto* e = std::get_if<RowEdgeDecision>(&decision)) addBranchRow(lp, *e, mapper);
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowSubproblemDecision& d, DataMapper& mapper,
                            const std::vector<model::GraphModel>& graphModels) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    const std::size_t targets = graphModels.at(d.graphModelId).sourceTargets->targets.size();
    std::vector<double> coefficients(targets, 0.0);
    coefficients.at(d.target) = 1.0;
    const std::int32_t r = appendRow(
        mapper, Row(Row::Type::Branch, lower, upper,
                    Row::GraphModelCoefficients{{d.graphModelId, std::move(coefficients)}}, false));
    auto& byTarget = mapper.getSubproblemTargetIdIndexToRowExpr(d.graphModelId);
    if (byTarget.size() < targets) byTarget.resize(targets);
    byTarget[d.target].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowVertexDecision& d, DataMapper& mapper) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    Row::SparseGraphExprs graphs;
    graphs[d.graphId].vertexTerms.push_back({1.0, d.vertexId});
    const std::int32_t r = appendRow(mapper, flowRow(lower, upper, std::move(graphs)));
    mapper.getVertexIdToRowExpr(d.graphId)[d.vertexId].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

void Brancher::addBranchRow(lp::LpInterface& lp, RowEdgeDecision& d, DataMapper& mapper) {
    const auto [lower, upper] = getBranchBounds(d.isDown, d.value, lp.getInfinity());
    Row::SparseGraphExprs graphs;
    graphs[d.graphId].edgeTerms.push_back({1.0, d.edgeId});
    const std::int32_t r = appendRow(mapper, flowRow(lower, upper, std::move(graphs)));
    mapper.getEdgeIdToRowExpr(d.graphId)[d.edgeId].push_back({1.0, static_cast<std::uint32_t>(r)});
    d.rowIndex = r;
}

}  // namespace tarvek
