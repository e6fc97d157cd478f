#include "solver/SideSimplex.hpp"

#include "runtime/Numeric.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvek {

namespace {

// The LP library's default feasibility tolerances: an answer here is as exact as one from there.
constexpr double kPrimalTolerance = numeric::kPrimalFeasibilityTolerance;
constexpr double kDualTolerance = numeric::kReducedCostTolerance;
// Pivots smaller than this are too unstable to take; the ratio tests skip such entries.
constexpr double kPivotTolerance = 1e-9;
// The smallest pivot an iteration accepts; below it the caller asks the LP library.
constexpr double kUnstablePivot = 1e-7;
// Checks of a finished answer against the matrix allow this much error, relative to the size of
// the quantity checked.
constexpr double kCheckTolerance = 1e-6;
// Nonbasic positions (a basic variable holds its basis position, 0 or more).
constexpr int kAtLower = -1;
constexpr int kAtUpper = -2;
constexpr int kFree = -3;
// Nonbasic at equal bounds: never enters.
constexpr int kFixed = -4;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Sum of value[p] * y[index[p]] over [first, end). Four partial sums: one chain of dependent
// additions would wait on each addition's latency, and the columns are short (a route's customers).
inline double sparseDot(const double* value, const int* index, int first, int end, const double* y) noexcept {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int p = first;
    for (; p + 4 <= end; p += 4) {
        s0 += value[p] * y[index[p]];
        s1 += value[p + 1] * y[index[p + 1]];
        s2 += value[p + 2] * y[index[p + 2]];
        s3 += value[p + 3] * y[index[p + 3]];
    }
    for (; p < end; ++p) s0 += value[p] * y[index[p]];
    return (s0 + s1) + (s2 + s3);
}

double normalised(double bound, double infinity) noexcept {
    if (bound >= infinity) return kInf;
    if (bound <= -infinity) return -kInf;
    return bound;
}

// Position of a nonbasic variable from its status; the value it takes.
int nonbasicPosition(lp::LpInterface::BasisStatus status, double lower, double upper, double& value) {
    using Status = lp::LpInterface::BasisStatus;
    if (lower == upper) {
        value = lower;
        return kFixed;
    }
    if (status == Status::Lower && lower > -kInf) {
        value = lower;
        return kAtLower;
    }
    if (status == Status::Upper && upper < kInf) {
        value = upper;
        return kAtUpper;
    }
    // A fixed variable is reported at either bound; a free one at 0.
    if (lower > -kInf) {
        value = lower;
        return kAtLower;
    }
    if (upper < kInf) {
        value = upper;
        return kAtUpper;
    }
    value = 0.0;
    return kFree;
}

// Gauss-Jordan inversion of the dense n x n matrix `b` (row by row, destroyed) into `inverse`
// (stride `stride`), with partial pivoting; false when a pivot is negligible.
bool invertDense(std::vector<double>& b, int n, std::vector<double>& inverse, int stride) {
    const auto at = [n](int r, int c) { return static_cast<std::size_t>(r) * n + c; };
    const auto inv = [stride](int r, int c) { return static_cast<std::size_t>(r) * stride + c; };
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) inverse[inv(r, c)] = r == c ? 1.0 : 0.0;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(b[at(r, c)]) > std::abs(b[at(pivot, c)])) pivot = r;
        if (!(std::abs(b[at(pivot, c)]) > 1e-9)) return false;
        if (pivot != c) {
            for (int k = 0; k < n; ++k) {
                std::swap(b[at(pivot, k)], b[at(c, k)]);
                std::swap(inverse[inv(pivot, k)], inverse[inv(c, k)]);
            }
        }
        const double scale = 1.0 / b[at(c, c)];
        for (int k = 0; k < n; ++k) {
            b[at(c, k)] *= scale;
            inverse[inv(c, k)] *= scale;
        }
        for (int r = 0; r < n; ++r) {
            const double f = b[at(r, c)];
            if (r == c || f == 0.0) continue;
            for (int k = 0; k < n; ++k) {
                b[at(r, k)] -= f * b[at(c, k)];
                inverse[inv(r, k)] -= f * inverse[inv(c, k)];
            }
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<const SideSimplex::Node> SideSimplex::Node::make(Lp lp, const std::vector<BasisStatus>& columns,
                                                                  const std::vector<BasisStatus>& rows) {
    const int m = lp.numRows;
    const int n = static_cast<int>(lp.costs.size());
    if (m <= 0 || static_cast<int>(columns.size()) != n || static_cast<int>(rows.size()) != m ||
        static_cast<int>(lp.starts.size()) != n + 1 || static_cast<int>(lp.colLower.size()) != n ||
        static_cast<int>(lp.colUpper.size()) != n || static_cast<int>(lp.rowLower.size()) != m ||
        static_cast<int>(lp.rowUpper.size()) != m || lp.indices.size() != lp.values.size() ||
        lp.starts.back() != static_cast<int>(lp.indices.size()))
        return nullptr;
    for (const int row : lp.indices)
        if (row < 0 || row >= m) return nullptr;
    std::unique_ptr<Node> node(new Node());
    node->numRows_ = m;
    node->numCols_ = n;
    node->infinity_ = lp.infinity;
    node->iterationLimit_ = std::max(0, lp.iterationLimit);
    for (double& v : lp.colLower) v = normalised(v, lp.infinity);
    for (double& v : lp.colUpper) v = normalised(v, lp.infinity);
    for (double& v : lp.rowLower) v = normalised(v, lp.infinity);
    for (double& v : lp.rowUpper) v = normalised(v, lp.infinity);
    node->colPosition_.assign(static_cast<std::size_t>(n), kAtLower);
    node->rowPosition_.assign(static_cast<std::size_t>(m), kAtLower);
    node->colValue_.assign(static_cast<std::size_t>(n), 0.0);
    node->rowValue_.assign(static_cast<std::size_t>(m), 0.0);
    for (int j = 0; j < n; ++j) {
        const auto k = static_cast<std::size_t>(j);
        if (columns[k] == BasisStatus::Basic) {
            if (static_cast<int>(node->head_.size()) == m) return nullptr;
            node->colPosition_[k] = static_cast<int>(node->head_.size());
            node->head_.push_back(j);
        } else {
            node->colPosition_[k] = nonbasicPosition(columns[k], lp.colLower[k], lp.colUpper[k], node->colValue_[k]);
        }
    }
    for (int i = 0; i < m; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (rows[k] == BasisStatus::Basic) {
            if (static_cast<int>(node->head_.size()) == m) return nullptr;
            node->rowPosition_[k] = static_cast<int>(node->head_.size());
            node->head_.push_back(-1 - i);
        } else {
            node->rowPosition_[k] = nonbasicPosition(rows[k], lp.rowLower[k], lp.rowUpper[k], node->rowValue_[k]);
        }
    }
    if (static_cast<int>(node->head_.size()) != m) return nullptr;
    // The same matrix row by row, for the pivot rows.
    node->byRowStarts_.assign(static_cast<std::size_t>(m) + 1, 0);
    for (const int row : lp.indices) ++node->byRowStarts_[static_cast<std::size_t>(row) + 1];
    for (int i = 0; i < m; ++i) node->byRowStarts_[static_cast<std::size_t>(i) + 1] += node->byRowStarts_[static_cast<std::size_t>(i)];
    node->byRowColumns_.resize(lp.indices.size());
    node->byRowValues_.resize(lp.indices.size());
    {
        std::vector<int> next(node->byRowStarts_.begin(), node->byRowStarts_.end() - 1);
        for (int j = 0; j < n; ++j) {
            for (int p = lp.starts[static_cast<std::size_t>(j)]; p < lp.starts[static_cast<std::size_t>(j) + 1]; ++p) {
                const auto k = static_cast<std::size_t>(p);
                const auto row = static_cast<std::size_t>(lp.indices[k]);
                const auto at = static_cast<std::size_t>(next[row]++);
                // A column that lists a row twice is refused: the pivot row reads a row's columns
                // as distinct. The columns of a row arrive in order, so a repeat is the entry
                // just before.
                if (static_cast<int>(at) > node->byRowStarts_[row] && node->byRowColumns_[at - 1] == j) return nullptr;
                node->byRowColumns_[at] = j;
                node->byRowValues_[at] = lp.values[k];
            }
        }
    }
    node->starts_ = std::move(lp.starts);
    node->indices_ = std::move(lp.indices);
    node->values_ = std::move(lp.values);
    node->costs_ = std::move(lp.costs);
    node->colLower_ = std::move(lp.colLower);
    node->colUpper_ = std::move(lp.colUpper);
    node->rowLower_ = std::move(lp.rowLower);
    node->rowUpper_ = std::move(lp.rowUpper);
    node->inverse_.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
    node->weights_.assign(static_cast<std::size_t>(m), 0.0);
    node->colReduced_.assign(static_cast<std::size_t>(n), 0.0);
    node->rowReduced_.assign(static_cast<std::size_t>(m), 0.0);
    // A workspace over the node so far (its basis and bounds) inverts the basis and computes
    // its solution and reduced costs.
    SideSimplex work(*node);
    if (!work.invert()) return nullptr;
    work.computePrimal();
    work.computeDual();
    for (int r = 0; r < m; ++r)
        std::copy_n(work.inverse_.begin() + static_cast<std::ptrdiff_t>(r) * work.stride_, m,
                    node->inverse_.begin() + static_cast<std::ptrdiff_t>(r) * m);
    node->weights_.assign(work.weights_.begin(), work.weights_.begin() + m);
    node->colValue_ = work.colValue_;
    node->rowValue_ = work.rowValue_;
    node->colReduced_ = work.colReduced_;
    node->rowReduced_ = work.rowReduced_;
    return node;
}

std::unique_ptr<const SideSimplex::Node> SideSimplex::Node::fromLp(lp::LpInterface& lp, int maxRows,
                                                                    std::size_t maxEntries) {
    if (lp.getNumRows() > maxRows) return nullptr;
    std::vector<BasisStatus> columns, rows;
    if (!lp.getBasisStatus(columns, rows)) return nullptr;
    Lp data;
    data.numRows = lp.getNumRows();
    lp.getCols(data.costs, data.starts, data.indices, data.values);
    if (data.indices.size() > maxEntries) return nullptr;
    const int numCols = lp.getNumCols();
    data.colLower.reserve(static_cast<std::size_t>(numCols));
    data.colUpper.reserve(static_cast<std::size_t>(numCols));
    for (int j = 0; j < numCols; ++j) {
        data.colLower.push_back(lp.getColLower(j));
        data.colUpper.push_back(lp.getColUpper(j));
    }
    data.rowLower = lp.getRowLower();
    data.rowUpper = lp.getRowUpper();
    data.infinity = lp.getInfinity();
    // A side the LP's own iteration limit would stop stays unsolved here too.
    if (const std::optional<int> limit = lp.getSimplexIterationLimit()) data.iterationLimit = *limit;
    return make(std::move(data), columns, rows);
}

SideSimplex::SideSimplex(const Node& node)
    : node_(node), stride_(node.numRows_ + 1), infinity_(node.infinity_) {
    const std::size_t capacity = static_cast<std::size_t>(stride_);
    inverse_.assign(capacity * capacity, 0.0);
    weights_.assign(capacity, 0.0);
    rho_.assign(capacity, 0.0);
    column_.assign(capacity, 0.0);
    duals_.assign(capacity, 0.0);
    alphaRow_.assign(capacity, 0.0);
    reset();
}

void SideSimplex::reset() {
    const Node& node = node_;
    const int m = node.numRows_;
    rows_ = m;
    // The node's columns stay; added columns go (their storage is reused).
    // The node's part of the column arrays is never changed.
    if (starts_.empty()) {
        starts_ = node.starts_;
        indices_ = node.indices_;
        values_ = node.values_;
        costs_ = node.costs_;
    } else {
        starts_.resize(node.starts_.size());
        indices_.resize(node.indices_.size());
        values_.resize(node.values_.size());
        costs_.resize(node.costs_.size());
    }
    colLower_.assign(node.colLower_.begin(), node.colLower_.end());
    colUpper_.assign(node.colUpper_.begin(), node.colUpper_.end());
    rowLower_.assign(node.rowLower_.begin(), node.rowLower_.end());
    rowUpper_.assign(node.rowUpper_.begin(), node.rowUpper_.end());
    rowLower_.push_back(0.0);
    rowUpper_.push_back(0.0);
    colPosition_.assign(node.colPosition_.begin(), node.colPosition_.end());
    mayIncrease_.resize(colPosition_.size());
    mayDecrease_.resize(colPosition_.size());
    for (std::size_t j = 0; j < colPosition_.size(); ++j) setColumnPosition(j, colPosition_[j]);
    rowPosition_.assign(node.rowPosition_.begin(), node.rowPosition_.end());
    rowPosition_.push_back(kAtLower);
    head_.assign(node.head_.begin(), node.head_.end());
    head_.push_back(0);
    colValue_.assign(node.colValue_.begin(), node.colValue_.end());
    rowValue_.assign(node.rowValue_.begin(), node.rowValue_.end());
    rowValue_.push_back(0.0);
    colReduced_.assign(node.colReduced_.begin(), node.colReduced_.end());
    rowReduced_.assign(node.rowReduced_.begin(), node.rowReduced_.end());
    rowReduced_.push_back(0.0);
    for (const int j : rowColumns_) rowEntry_[static_cast<std::size_t>(j)] = 0.0;
    rowColumns_.clear();
    rowEntry_.resize(colValue_.size(), 0.0);
    alphaCol_.resize(colValue_.size(), 0.0);
    for (int r = 0; r < m; ++r)
        std::copy_n(node.inverse_.begin() + static_cast<std::ptrdiff_t>(r) * m, m,
                    inverse_.begin() + static_cast<std::ptrdiff_t>(r) * stride_);
    std::copy_n(node.weights_.begin(), m, weights_.begin());
    updates_ = 0;
    iterations_ = 0;
    objective_ = 0.0;
    stale_ = false;
}

void SideSimplex::setColumnBounds(int column, double lower, double upper) {
    const auto j = static_cast<std::size_t>(column);
    colLower_[j] = normalised(lower, infinity_);
    colUpper_[j] = normalised(upper, infinity_);
    if (colPosition_[j] >= 0) return;
    // A nonbasic column moves to the bound its reduced cost allows, and the basic values follow.
    const double before = colValue_[j];
    const double d = colReduced_[j];
    const double lo = colLower_[j];
    const double up = colUpper_[j];
    if (lo == up) {
        setColumnPosition(j, kFixed);
        colValue_[j] = lo;
    } else if (lo > -kInf && (d >= 0.0 || up == kInf)) {
        setColumnPosition(j, kAtLower);
        colValue_[j] = lo;
    } else if (up < kInf) {
        setColumnPosition(j, kAtUpper);
        colValue_[j] = up;
    } else {
        setColumnPosition(j, kFree);
        colValue_[j] = 0.0;
    }
    const double delta = colValue_[j] - before;
    if (delta == 0.0) return;
    ftran(column);
    moveBasic(delta);
}

void SideSimplex::addRow(double lower, double upper, int count, const int* indices, const double* values) {
    const int r = rows_;
    const auto rk = static_cast<std::size_t>(r);
    rows_ = r + 1;
    rowLower_[rk] = normalised(lower, infinity_);
    rowUpper_[rk] = normalised(upper, infinity_);
    double activity = 0.0;
    for (int k = 0; k < count; ++k) {
        const auto j = static_cast<std::size_t>(indices[k]);
        if (rowEntry_[j] == 0.0) rowColumns_.push_back(indices[k]);
        rowEntry_[j] += values[k];
        activity += values[k] * colValue_[j];
    }
    // The new row of the inverse: the row's entries over the basic columns times the inverse; its
    // activity, basic, closes the basis with -1.
    double* newRow = inverse_.data() + static_cast<std::ptrdiff_t>(r) * stride_;
    std::fill_n(newRow, r + 1, 0.0);
    addBasicRows(rowEntry_.data(), r, newRow);
    newRow[r] = -1.0;
    for (int i = 0; i < r; ++i) inverse_[static_cast<std::size_t>(i) * stride_ + rk] = 0.0;
    double norm = 0.0;
    for (int k = 0; k <= r; ++k) norm += newRow[k] * newRow[k];
    weights_[rk] = norm;
    head_[rk] = -1 - r;
    rowPosition_[rk] = r;
    rowValue_[rk] = activity;
    rowReduced_[rk] = 0.0;
}

void SideSimplex::addColumns(int count, const double* costs, const double* lower, const double* upper,
                             const int* starts, const int* indices, const double* values) {
    const int added = rows_ > node_.numRows_ ? rows_ - 1 : -1;
    bool moved = false;
    for (int c = 0; c < count; ++c) {
        double entry = 0.0;
        for (int p = starts[c]; p < starts[c + 1]; ++p) {
            if (indices[p] == added) {
                entry += values[p];
            } else {
                indices_.push_back(indices[p]);
                values_.push_back(values[p]);
            }
        }
        starts_.push_back(static_cast<int>(indices_.size()));
        costs_.push_back(costs[c]);
        const double lo = normalised(lower[c], infinity_);
        const double up = normalised(upper[c], infinity_);
        colLower_.push_back(lo);
        colUpper_.push_back(up);
        double value = 0.0;
        const int position = nonbasicPosition(lp::LpInterface::BasisStatus::Lower, lo, up, value);
        moved = moved || value != 0.0;
        colPosition_.push_back(position);
        mayIncrease_.push_back(0.0);
        mayDecrease_.push_back(0.0);
        setColumnPosition(colPosition_.size() - 1, position);
        colValue_.push_back(value);
        colReduced_.push_back(0.0);
        rowEntry_.push_back(entry);
        alphaCol_.push_back(0.0);
        if (entry != 0.0) rowColumns_.push_back(static_cast<int>(costs_.size()) - 1);
    }
    if (moved) computePrimal();
    computeDual();
}

void SideSimplex::transposeTimes(const std::vector<double>& y, std::vector<double>& out) const {
    out.assign(colValue_.size(), 0.0);
    const double last = rows_ > node_.numRows_ ? y[static_cast<std::size_t>(rows_ - 1)] : 0.0;
    for (std::size_t j = 0; j < out.size(); ++j) {
        double sum = rowEntry_[j] * last;
        for (int p = starts_[j]; p < starts_[j + 1]; ++p)
            sum += values_[static_cast<std::size_t>(p)] * y[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])];
        out[j] = sum;
    }
}

void SideSimplex::columnOf(int variable, std::vector<double>& out) const {
    std::fill_n(out.begin(), rows_, 0.0);
    if (variable < 0) {
        out[static_cast<std::size_t>(-1 - variable)] = -1.0;
        return;
    }
    const auto j = static_cast<std::size_t>(variable);
    for (int p = starts_[j]; p < starts_[j + 1]; ++p)
        out[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])] = values_[static_cast<std::size_t>(p)];
    if (rows_ > node_.numRows_) out[static_cast<std::size_t>(rows_ - 1)] = rowEntry_[j];
}

// column_ = inverse times the variable's column of [A -I].
void SideSimplex::ftran(int variable) {
    if (variable < 0) {
        const auto c = static_cast<std::size_t>(-1 - variable);
        for (int i = 0; i < rows_; ++i) column_[static_cast<std::size_t>(i)] = -inverse_[static_cast<std::size_t>(i) * stride_ + c];
        return;
    }
    const auto j = static_cast<std::size_t>(variable);
    const int first = starts_[j];
    const int end = starts_[j + 1];
    const double entry = rows_ > node_.numRows_ ? rowEntry_[j] : 0.0;
    const auto last = static_cast<std::size_t>(rows_ - 1);
    for (int i = 0; i < rows_; ++i) {
        const double* row = inverse_.data() + static_cast<std::ptrdiff_t>(i) * stride_;
        double sum = entry != 0.0 ? entry * row[last] : 0.0;
        for (int p = first; p < end; ++p)
            sum += values_[static_cast<std::size_t>(p)] * row[indices_[static_cast<std::size_t>(p)]];
        column_[static_cast<std::size_t>(i)] = sum;
    }
}

bool SideSimplex::invert() {
    const int m = rows_;
    std::vector<double>& b = basisScratch_;
    b.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), 0.0);
    for (int k = 0; k < m; ++k) {
        columnOf(head_[static_cast<std::size_t>(k)], column_);
        for (int r = 0; r < m; ++r) b[static_cast<std::size_t>(r) * m + k] = column_[static_cast<std::size_t>(r)];
    }
    if (!invertDense(b, m, inverse_, stride_)) return false;
    for (int r = 0; r < m; ++r) {
        const double* row = inverse_.data() + static_cast<std::ptrdiff_t>(r) * stride_;
        double norm = 0.0;
        for (int k = 0; k < m; ++k) norm += row[k] * row[k];
        weights_[static_cast<std::size_t>(r)] = norm;
    }
    updates_ = 0;
    return true;
}

// The basic values from the nonbasic ones: B z_B = -N z_N.
void SideSimplex::computePrimal() {
    std::vector<double>& rhs = rho_;
    std::fill_n(rhs.begin(), rows_, 0.0);
    const bool hasRow = rows_ > node_.numRows_;
    const auto last = static_cast<std::size_t>(rows_ - 1);
    for (std::size_t j = 0; j < colValue_.size(); ++j) {
        const double x = colValue_[j];
        if (colPosition_[j] >= 0 || x == 0.0) continue;
        for (int p = starts_[j]; p < starts_[j + 1]; ++p)
            rhs[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])] -= values_[static_cast<std::size_t>(p)] * x;
        if (hasRow) rhs[last] -= rowEntry_[j] * x;
    }
    for (int i = 0; i < rows_; ++i)
        if (rowPosition_[static_cast<std::size_t>(i)] < 0) rhs[static_cast<std::size_t>(i)] += rowValue_[static_cast<std::size_t>(i)];
    for (int i = 0; i < rows_; ++i) {
        const double* row = inverse_.data() + static_cast<std::ptrdiff_t>(i) * stride_;
        double sum = 0.0;
        for (int k = 0; k < rows_; ++k) sum += row[k] * rhs[static_cast<std::size_t>(k)];
        const int v = head_[static_cast<std::size_t>(i)];
        if (v >= 0) colValue_[static_cast<std::size_t>(v)] = sum;
        else rowValue_[static_cast<std::size_t>(-1 - v)] = sum;
    }
}

// out += sum over the first `rows` basis positions holding a column v of weight[v] times that
// row of the inverse (its first `rows` entries): w_B B^-1 for a weight per column.
void SideSimplex::addBasicRows(const double* weight, int rows, double* out) const {
    for (int i = 0; i < rows; ++i) {
        const int v = head_[static_cast<std::size_t>(i)];
        if (v < 0 || weight[v] == 0.0) continue;
        const double w = weight[v];
        const double* row = inverse_.data() + static_cast<std::ptrdiff_t>(i) * stride_;
        for (int k = 0; k < rows; ++k) out[k] += w * row[k];
    }
}

// Row duals y = c_B B^-1 (into duals_) and every reduced cost from them.
void SideSimplex::computeDual() {
    duals_.assign(static_cast<std::size_t>(rows_), 0.0);
    addBasicRows(costs_.data(), rows_, duals_.data());
    const bool hasRow = rows_ > node_.numRows_;
    const double rowDual = hasRow ? duals_[static_cast<std::size_t>(rows_ - 1)] : 0.0;
    for (std::size_t j = 0; j < colValue_.size(); ++j) {
        if (colPosition_[j] >= 0) {
            colReduced_[j] = 0.0;
            continue;
        }
        double sum = rowEntry_[j] * rowDual;
        for (int p = starts_[j]; p < starts_[j + 1]; ++p)
            sum += values_[static_cast<std::size_t>(p)] * duals_[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])];
        colReduced_[j] = costs_[j] - sum;
    }
    // A row's activity enters [A -I] with -e_i and cost 0: its reduced cost is y_i.
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        rowReduced_[k] = rowPosition_[k] >= 0 ? 0.0 : duals_[k];
    }
}

// The pivot row at basis position `position`: rho_ = that row of the inverse, alpha = rho^T A over
// every column (alphaCol_; meaningless for basic columns) and -rho over the rows (alphaRow_).
// The node's columns are summed row by row: the rows are long and their loops predictable, where
// the columns are short and of varying length.
void SideSimplex::pivotRow(int position) {
    const double* row = inverse_.data() + static_cast<std::ptrdiff_t>(position) * stride_;
    std::copy_n(row, rows_, rho_.begin());
    const double* rho = rho_.data();
    double* alpha = alphaCol_.data();
    const std::size_t n = colValue_.size();
    std::fill_n(alpha, n, 0.0);
    const Node& node = node_;
    const int* index = indices_.data();
    const double* value = values_.data();
    const int* rowStart = node.byRowStarts_.data();
    const int* rowColumn = node.byRowColumns_.data();
    const double* rowValue = node.byRowValues_.data();
    for (int i = 0; i < node.numRows_; ++i) {
        const double r = rho[i];
        if (r == 0.0) continue;
        // A row names each column once (make refuses a column that lists a row twice), so eight
        // entries' loads may all go before their stores, which the compiler cannot know: it
        // would keep every load behind the previous store (8-9% of strong branching on routing
        // masters; four at a time 6-7%).
        int p = rowStart[i];
        const int end = rowStart[i + 1];
        for (; p + 8 <= end; p += 8) {
            int c[8];
            double a[8];
            for (int k = 0; k < 8; ++k) c[k] = rowColumn[p + k];
            for (int k = 0; k < 8; ++k) a[k] = alpha[c[k]] + r * rowValue[p + k];
            for (int k = 0; k < 8; ++k) alpha[c[k]] = a[k];
        }
        for (; p < end; ++p) alpha[rowColumn[p]] += r * rowValue[p];
    }
    for (std::size_t j = static_cast<std::size_t>(node.numCols_); j < n; ++j)
        alpha[j] = sparseDot(value, index, starts_[j], starts_[j + 1], rho);
    if (rows_ > node.numRows_) {
        const double last = rho[rows_ - 1];
        for (const int j : rowColumns_) alpha[j] += last * rowEntry_[static_cast<std::size_t>(j)];
    }
    for (int i = 0; i < rows_; ++i) alphaRow_[static_cast<std::size_t>(i)] = -rho[i];
}

// The dual ratio test over the pivot row (Harris): the largest step that keeps every reduced cost
// within the tolerance of its sign, then among the variables whose exact ratio fits in it the one
// with the largest pivot (the first such on ties). `direction` +1 when the leaving variable goes
// down to its upper bound, -1 when it goes up to its lower one. Returns the entering variable, or
// nothing when no variable can move the leaving one towards its bounds.
//
// The columns run four at a time without branches: which way a column may move and which way the
// row asks it to are as good as random, and mispredicted branches would cost more than the
// arithmetic. The rows, few, run one by one.
std::optional<int> SideSimplex::dualRatioTest(double direction) {
    const std::size_t n = colValue_.size();
    const double* alpha = alphaCol_.data();
    const double* reduced = colReduced_.data();
    const double* increase = mayIncrease_.data();
    const double* decrease = mayDecrease_.data();
    // Scalar form of one variable's test; `a` its pivot-row entry, `d` its reduced cost.
    const auto ratios = [direction](double a, double d, bool canIncrease, bool canDecrease, double& ratio,
                                    double& loose) {
        const double s = direction * a;
        const bool up = s > kPivotTolerance && canIncrease;
        const bool down = s < -kPivotTolerance && canDecrease;
        const double size = std::max(std::abs(s), kPivotTolerance);
        const double slack = std::max(up ? d : -d, 0.0);
        ratio = slack / size;
        loose = (slack + kDualTolerance) / size;
        return up || down;
    };
    const __m256d vDirection = _mm256_set1_pd(direction);
    const __m256d vTolerance = _mm256_set1_pd(kPivotTolerance);
    const __m256d vNegTolerance = _mm256_set1_pd(-kPivotTolerance);
    const __m256d vDual = _mm256_set1_pd(kDualTolerance);
    const __m256d vZero = _mm256_setzero_pd();
    const __m256d vInf = _mm256_set1_pd(kInf);
    const __m256d vSign = _mm256_set1_pd(-0.0);
    // Per four columns: the mask of eligible ones, their exact and loose ratios and |s|.
    const auto lanes = [&](std::size_t j, __m256d& ok, __m256d& ratio, __m256d& loose, __m256d& size) {
        const __m256d s = _mm256_mul_pd(_mm256_loadu_pd(alpha + j), vDirection);
        const __m256d d = _mm256_loadu_pd(reduced + j);
        const __m256d up = _mm256_and_pd(_mm256_cmp_pd(s, vTolerance, _CMP_GT_OQ),
                                         _mm256_cmp_pd(_mm256_loadu_pd(increase + j), vZero, _CMP_NEQ_OQ));
        const __m256d down = _mm256_and_pd(_mm256_cmp_pd(s, vNegTolerance, _CMP_LT_OQ),
                                           _mm256_cmp_pd(_mm256_loadu_pd(decrease + j), vZero, _CMP_NEQ_OQ));
        ok = _mm256_or_pd(up, down);
        size = _mm256_max_pd(_mm256_andnot_pd(vSign, s), vTolerance);
        const __m256d slack = _mm256_max_pd(_mm256_blendv_pd(_mm256_xor_pd(d, vSign), d, up), vZero);
        const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), size);
        ratio = _mm256_mul_pd(slack, inverse);
        loose = _mm256_mul_pd(_mm256_add_pd(slack, vDual), inverse);
    };
    const std::size_t vectorEnd = n & ~static_cast<std::size_t>(3);
    __m256d vBound = vInf;
    for (std::size_t j = 0; j < vectorEnd; j += 4) {
        __m256d ok, ratio, loose, size;
        lanes(j, ok, ratio, loose, size);
        vBound = _mm256_min_pd(vBound, _mm256_blendv_pd(vInf, loose, ok));
    }
    alignas(32) double boundLanes[4];
    _mm256_store_pd(boundLanes, vBound);
    double bound = std::min(std::min(boundLanes[0], boundLanes[1]), std::min(boundLanes[2], boundLanes[3]));
    double ratio = 0.0, loose = 0.0;
    for (std::size_t j = vectorEnd; j < n; ++j)
        if (ratios(alpha[j], reduced[j], increase[j] != 0.0, decrease[j] != 0.0, ratio, loose)) bound = std::min(bound, loose);
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int at = rowPosition_[k];
        if (at >= 0 || at == kFixed) continue;
        if (ratios(alphaRow_[k], rowReduced_[k], at != kAtUpper, at != kAtLower, ratio, loose)) bound = std::min(bound, loose);
    }
    if (bound == kInf) return std::nullopt;
    // Second pass: the largest |s| among the ratios within the bound, per lane with its index.
    const __m256d vLimit = _mm256_set1_pd(bound);
    __m256d vBest = _mm256_set1_pd(-1.0);
    __m256d vBestIndex = _mm256_set1_pd(-1.0);
    __m256d vIndex = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d vFour = _mm256_set1_pd(4.0);
    for (std::size_t j = 0; j < vectorEnd; j += 4) {
        __m256d ok, r, l, size;
        lanes(j, ok, r, l, size);
        const __m256d take = _mm256_and_pd(_mm256_and_pd(ok, _mm256_cmp_pd(r, vLimit, _CMP_LE_OQ)),
                                           _mm256_cmp_pd(size, vBest, _CMP_GT_OQ));
        vBest = _mm256_blendv_pd(vBest, size, take);
        vBestIndex = _mm256_blendv_pd(vBestIndex, vIndex, take);
        vIndex = _mm256_add_pd(vIndex, vFour);
    }
    alignas(32) double bestLanes[4], indexLanes[4];
    _mm256_store_pd(bestLanes, vBest);
    _mm256_store_pd(indexLanes, vBestIndex);
    double best = -1.0;
    long entering = -1;
    for (int lane = 0; lane < 4; ++lane) {
        const auto index = static_cast<long>(indexLanes[lane]);
        if (index < 0) continue;
        if (bestLanes[lane] > best || (bestLanes[lane] == best && index < entering)) {
            best = bestLanes[lane];
            entering = index;
        }
    }
    for (std::size_t j = vectorEnd; j < n; ++j) {
        if (!ratios(alpha[j], reduced[j], increase[j] != 0.0, decrease[j] != 0.0, ratio, loose) || ratio > bound) continue;
        const double size = std::abs(direction * alpha[j]);
        if (size > best) {
            best = size;
            entering = static_cast<long>(j);
        }
    }
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const int at = rowPosition_[k];
        if (at >= 0 || at == kFixed) continue;
        if (!ratios(alphaRow_[k], rowReduced_[k], at != kAtUpper, at != kAtLower, ratio, loose) || ratio > bound) continue;
        const double size = std::abs(alphaRow_[k]);
        if (size > best) {
            best = size;
            entering = -1 - i;
        }
    }
    if (best < kUnstablePivot) return std::numeric_limits<int>::min();
    return static_cast<int>(entering);
}

// Reduced costs after a basis change whose dual step is theta: d_j -= theta alpha_j over the
// nonbasic variables (the basic ones stay 0).
void SideSimplex::updateReduced(double theta) {
    const std::size_t n = colValue_.size();
    double* reduced = colReduced_.data();
    const double* alpha = alphaCol_.data();
    for (std::size_t j = 0; j < n; ++j) reduced[j] -= theta * alpha[j];
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (rowPosition_[k] < 0) rowReduced_[k] -= theta * alphaRow_[k];
    }
    for (int i = 0; i < rows_; ++i) {
        const int v = head_[static_cast<std::size_t>(i)];
        if (v >= 0) reduced[v] = 0.0;
    }
}

// Column j's position, with the flags the vectorised ratio test reads.
void SideSimplex::setColumnPosition(std::size_t j, int position) {
    colPosition_[j] = position;
    mayIncrease_[j] = position == kAtLower || position == kFree ? 1.0 : 0.0;
    mayDecrease_[j] = position == kAtUpper || position == kFree ? 1.0 : 0.0;
}

// Basis change at `position`: `entering` (column_ holds its column through the inverse) replaces
// the basic variable there, which leaves at the bound its value holds. The inverse's rows and
// their squared norms follow.
void SideSimplex::update(int position, int entering) {
    const auto p = static_cast<std::size_t>(position);
    const int leaving = head_[p];
    double* pivotRowData = inverse_.data() + static_cast<std::ptrdiff_t>(position) * stride_;
    const double pivot = column_[p];
    const double scale = 1.0 / pivot;
    double pivotNorm = 0.0;
    for (int k = 0; k < rows_; ++k) {
        pivotRowData[k] *= scale;
        pivotNorm += pivotRowData[k] * pivotRowData[k];
    }
    weights_[p] = pivotNorm;
    const int vectorEnd = rows_ & ~3;
    for (int i = 0; i < rows_; ++i) {
        const double f = column_[static_cast<std::size_t>(i)];
        if (i == position || f == 0.0) continue;
        double* row = inverse_.data() + static_cast<std::ptrdiff_t>(i) * stride_;
        // The row update and its squared norm in one sweep, four entries at a time.
        const __m256d factor = _mm256_set1_pd(f);
        __m256d norm4 = _mm256_setzero_pd();
        for (int k = 0; k < vectorEnd; k += 4) {
            const __m256d updated = _mm256_fnmadd_pd(factor, _mm256_loadu_pd(pivotRowData + k), _mm256_loadu_pd(row + k));
            _mm256_storeu_pd(row + k, updated);
            norm4 = _mm256_fmadd_pd(updated, updated, norm4);
        }
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, norm4);
        double norm = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (int k = vectorEnd; k < rows_; ++k) {
            row[k] -= f * pivotRowData[k];
            norm += row[k] * row[k];
        }
        weights_[static_cast<std::size_t>(i)] = norm;
    }
    head_[p] = entering;
    if (entering >= 0) setColumnPosition(static_cast<std::size_t>(entering), position);
    else rowPosition_[static_cast<std::size_t>(-1 - entering)] = position;
    if (leaving >= 0) {
        const auto j = static_cast<std::size_t>(leaving);
        const double x = colValue_[j];
        setColumnPosition(j, colLower_[j] == colUpper_[j] ? kFixed
                          : colLower_[j] > -kInf && (x <= colLower_[j] || colUpper_[j] == kInf) ? kAtLower
                          : colUpper_[j] < kInf                                               ? kAtUpper
                                                                                              : kFree);
    } else {
        const auto i = static_cast<std::size_t>(-1 - leaving);
        const double x = rowValue_[i];
        rowPosition_[i] = rowLower_[i] == rowUpper_[i] ? kFixed
                          : rowLower_[i] > -kInf && (x <= rowLower_[i] || rowUpper_[i] == kInf) ? kAtLower
                          : rowUpper_[i] < kInf                                               ? kAtUpper
                                                                                              : kFree;
    }
    ++updates_;
}

bool SideSimplex::primalFeasible() const {
    for (int i = 0; i < rows_; ++i) {
        const int v = head_[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(v >= 0 ? v : -1 - v);
        const double x = v >= 0 ? colValue_[k] : rowValue_[k];
        const double lo = v >= 0 ? colLower_[k] : rowLower_[k];
        const double up = v >= 0 ? colUpper_[k] : rowUpper_[k];
        if (x < lo - kPrimalTolerance || x > up + kPrimalTolerance) return false;
    }
    return true;
}

SideSimplex::Status SideSimplex::solve() {
    iterations_ = 0;
    // Dual simplex from a dual feasible basis; the primal simplex from a primal feasible one with
    // wrong reduced costs (columns just added); anything else goes to the LP library.
    const auto wrongReduced = [](int position, double d, double lo, double up) {
        if (position >= 0 || position == kFixed || lo == up) return false;
        if (position == kAtLower) return d < -kDualTolerance;
        if (position == kAtUpper) return d > kDualTolerance;
        return std::abs(d) > kDualTolerance;
    };
    bool dualFeasible = true;
    for (std::size_t j = 0; j < colValue_.size() && dualFeasible; ++j)
        dualFeasible = !wrongReduced(colPosition_[j], colReduced_[j], colLower_[j], colUpper_[j]);
    for (int i = 0; i < rows_ && dualFeasible; ++i) {
        const auto k = static_cast<std::size_t>(i);
        dualFeasible = !wrongReduced(rowPosition_[k], rowReduced_[k], rowLower_[k], rowUpper_[k]);
    }
    const Phase phase = dualFeasible ? Phase::Dual : Phase::Primal;
    if (phase == Phase::Primal && !primalFeasible()) return Status::Failed;
    const int limit = std::min(1000 + 20 * rows_, node_.iterationLimit_);
    for (;;) {
        if (updates_ >= kRefactorInterval || stale_) {
            // A pivot that disagrees with the updated inverse asks for a fresh one, once.
            if (stale_ && updates_ == 0) return Status::Failed;
            stale_ = false;
            if (!invert()) return Status::Failed;
            computePrimal();
            computeDual();
        }
        bool done = false;
        if (phase == Phase::Dual) {
            int position = -1;
            double best = 0.0;
            for (int i = 0; i < rows_; ++i) {
                const int v = head_[static_cast<std::size_t>(i)];
                double x, lo, up;
                if (v >= 0) {
                    x = colValue_[static_cast<std::size_t>(v)];
                    lo = colLower_[static_cast<std::size_t>(v)];
                    up = colUpper_[static_cast<std::size_t>(v)];
                } else {
                    x = rowValue_[static_cast<std::size_t>(-1 - v)];
                    lo = rowLower_[static_cast<std::size_t>(-1 - v)];
                    up = rowUpper_[static_cast<std::size_t>(-1 - v)];
                }
                const double infeasibility = x < lo - kPrimalTolerance ? lo - x : x > up + kPrimalTolerance ? x - up : 0.0;
                if (infeasibility == 0.0) continue;
                const double score = infeasibility * infeasibility / std::max(weights_[static_cast<std::size_t>(i)], 1e-12);
                if (score > best) {
                    best = score;
                    position = i;
                }
            }
            if (position < 0) {
                done = true;
            } else {
                const Status status = dualIteration(position);
                if (stale_) continue;
                if (status != Status::Optimal) return status;
            }
        } else {
            const Status status = primalIteration(done);
            if (stale_) continue;
            if (status != Status::Optimal) return status;
        }
        if (done) break;
        if (++iterations_ > limit) return Status::Failed;
    }
    return verify() ? Status::Optimal : Status::Failed;
}

// The basic values after the variable whose column through the inverse is column_ moves by
// `step`: x_B -= step * column_.
void SideSimplex::moveBasic(double step) {
    for (int i = 0; i < rows_; ++i) {
        const int v = head_[static_cast<std::size_t>(i)];
        const double change = step * column_[static_cast<std::size_t>(i)];
        if (v >= 0) colValue_[static_cast<std::size_t>(v)] -= change;
        else rowValue_[static_cast<std::size_t>(-1 - v)] -= change;
    }
}

// One dual simplex iteration leaving at `position`: Optimal to go on, Infeasible with the ray,
// Failed on numerical trouble.
SideSimplex::Status SideSimplex::dualIteration(int position) {
    const auto p = static_cast<std::size_t>(position);
    const int leaving = head_[p];
    const double x = leaving >= 0 ? colValue_[static_cast<std::size_t>(leaving)] : rowValue_[static_cast<std::size_t>(-1 - leaving)];
    const double up = leaving >= 0 ? colUpper_[static_cast<std::size_t>(leaving)] : rowUpper_[static_cast<std::size_t>(-1 - leaving)];
    const double lo = leaving >= 0 ? colLower_[static_cast<std::size_t>(leaving)] : rowLower_[static_cast<std::size_t>(-1 - leaving)];
    const bool toUpper = x > up;
    const double target = toUpper ? up : lo;
    const double direction = toUpper ? 1.0 : -1.0;
    pivotRow(position);
    const std::optional<int> choice = dualRatioTest(direction);
    if (!choice) {
        // No variable can move x_p towards its bounds: row p of the inverse proves infeasibility.
        duals_.assign(rho_.begin(), rho_.begin() + rows_);
        return Status::Infeasible;
    }
    if (*choice == std::numeric_limits<int>::min()) return Status::Failed;
    const int entering = *choice;
    const double enteringAlpha = alphaOf(entering);
    ftran(entering);
    if (std::abs(column_[p] - enteringAlpha) > 1e-7 * std::max(1.0, std::abs(enteringAlpha))) {
        stale_ = true;
        return Status::Failed;
    }
    // Reduced costs: d_j -= theta alpha_j, the leaving variable's becomes -theta.
    const double enteringReduced =
        entering >= 0 ? colReduced_[static_cast<std::size_t>(entering)] : rowReduced_[static_cast<std::size_t>(-1 - entering)];
    const double theta = enteringReduced / enteringAlpha;
    updateReduced(theta);
    // Primal step: the entering variable moves until x_p reaches its bound.
    const double step = (x - target) / column_[p];
    moveBasic(step);
    if (entering >= 0) {
        colValue_[static_cast<std::size_t>(entering)] += step;
        colReduced_[static_cast<std::size_t>(entering)] = 0.0;
    } else {
        rowValue_[static_cast<std::size_t>(-1 - entering)] += step;
        rowReduced_[static_cast<std::size_t>(-1 - entering)] = 0.0;
    }
    if (leaving >= 0) {
        colValue_[static_cast<std::size_t>(leaving)] = target;
        colReduced_[static_cast<std::size_t>(leaving)] = -theta;
    } else {
        rowValue_[static_cast<std::size_t>(-1 - leaving)] = target;
        rowReduced_[static_cast<std::size_t>(-1 - leaving)] = -theta;
    }
    update(position, entering);
    return Status::Optimal;
}

// One primal simplex iteration (Dantzig's rule, Harris's ratio test, bound flips): done when no
// reduced cost is wrong.
SideSimplex::Status SideSimplex::primalIteration(bool& done) {
    int entering = 0;
    double best = kDualTolerance;
    bool found = false;
    const auto consider = [&](int variable, int at, double d) {
        if (at >= 0 || at == kFixed) return;
        double gain = 0.0;
        if (at == kAtLower) gain = -d;
        else if (at == kAtUpper) gain = d;
        else gain = std::abs(d);
        if (gain > best) {
            best = gain;
            entering = variable;
            found = true;
        }
    };
    const std::size_t n = colValue_.size();
    for (std::size_t j = 0; j < n; ++j) consider(static_cast<int>(j), colPosition_[j], colReduced_[j]);
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        consider(-1 - i, rowPosition_[k], rowReduced_[k]);
    }
    if (!found) {
        done = true;
        return Status::Optimal;
    }
    const bool isColumn = entering >= 0;
    const auto e = static_cast<std::size_t>(isColumn ? entering : -1 - entering);
    const double d = isColumn ? colReduced_[e] : rowReduced_[e];
    const double direction = d < 0.0 ? 1.0 : -1.0;
    ftran(entering);
    // The basic values change by -direction * t * column_; Harris over their bounds.
    const auto valueAt = [&](int i, double& lo, double& up) {
        const int v = head_[static_cast<std::size_t>(i)];
        if (v >= 0) {
            lo = colLower_[static_cast<std::size_t>(v)];
            up = colUpper_[static_cast<std::size_t>(v)];
            return colValue_[static_cast<std::size_t>(v)];
        }
        lo = rowLower_[static_cast<std::size_t>(-1 - v)];
        up = rowUpper_[static_cast<std::size_t>(-1 - v)];
        return rowValue_[static_cast<std::size_t>(-1 - v)];
    };
    double bound = kInf;
    for (int i = 0; i < rows_; ++i) {
        const double rate = -direction * column_[static_cast<std::size_t>(i)];
        if (std::abs(rate) <= kPivotTolerance) continue;
        double lo, up;
        const double x = valueAt(i, lo, up);
        if (rate < 0.0 && lo > -kInf) bound = std::min(bound, (std::max(x - lo, 0.0) + kPrimalTolerance) / -rate);
        if (rate > 0.0 && up < kInf) bound = std::min(bound, (std::max(up - x, 0.0) + kPrimalTolerance) / rate);
    }
    const double lo = isColumn ? colLower_[e] : rowLower_[e];
    const double up = isColumn ? colUpper_[e] : rowUpper_[e];
    const double range = up - lo;
    int position = -1;
    double step = 0.0;
    double largest = 0.0;
    for (int i = 0; i < rows_; ++i) {
        const double rate = -direction * column_[static_cast<std::size_t>(i)];
        if (std::abs(rate) <= kPivotTolerance) continue;
        double blo, bup;
        const double x = valueAt(i, blo, bup);
        double ratio = kInf;
        if (rate < 0.0 && blo > -kInf) ratio = std::max(x - blo, 0.0) / -rate;
        else if (rate > 0.0 && bup < kInf) ratio = std::max(bup - x, 0.0) / rate;
        if (ratio <= bound && std::abs(rate) > largest) {
            largest = std::abs(rate);
            position = i;
            step = ratio;
        }
    }
    if (range < kInf && (position < 0 || range <= step)) {
        // The entering variable reaches its other bound first: a flip, no basis change.
        moveBasic(direction * range);
        const bool toUpper = direction > 0.0;
        if (isColumn) {
            colValue_[e] = toUpper ? up : lo;
            setColumnPosition(e, toUpper ? kAtUpper : kAtLower);
        } else {
            rowValue_[e] = toUpper ? up : lo;
            rowPosition_[e] = toUpper ? kAtUpper : kAtLower;
        }
        return Status::Optimal;
    }
    if (position < 0 || largest < kUnstablePivot) return Status::Failed;  // unbounded or unstable
    const auto p = static_cast<std::size_t>(position);
    const int leaving = head_[p];
    double blo, bup;
    const double leavingValue = valueAt(position, blo, bup);
    const double rate = -direction * column_[p];
    const double target = rate < 0.0 ? blo : bup;
    // The leaving value lands on its bound exactly; the others move by the same step.
    const double move = direction * (rate < 0.0 ? (leavingValue - blo) / -rate : (bup - leavingValue) / rate);
    pivotRow(position);
    if (std::abs(alphaOf(entering) - column_[p]) > 1e-7 * std::max(1.0, std::abs(column_[p]))) {
        stale_ = true;
        return Status::Failed;
    }
    moveBasic(move);
    if (isColumn) colValue_[e] += move;
    else rowValue_[e] += move;
    if (leaving >= 0) colValue_[static_cast<std::size_t>(leaving)] = target;
    else rowValue_[static_cast<std::size_t>(-1 - leaving)] = target;
    const double theta = d / column_[p];
    updateReduced(theta);
    if (isColumn) colReduced_[e] = 0.0;
    else rowReduced_[e] = 0.0;
    if (leaving >= 0) colReduced_[static_cast<std::size_t>(leaving)] = -theta;
    else rowReduced_[static_cast<std::size_t>(-1 - leaving)] = -theta;
    update(position, entering);
    return Status::Optimal;
}

double SideSimplex::alphaOf(int variable) const {
    return variable >= 0 ? alphaCol_[static_cast<std::size_t>(variable)] : alphaRow_[static_cast<std::size_t>(-1 - variable)];
}

// The answer checked against the matrix: row activities recomputed from the column values within
// their bounds and equal to the basic activities, columns within their bounds, the duals'
// reduced costs 0 on basic variables and of the right sign on nonbasic ones. Sets the objective
// and the duals.
bool SideSimplex::verify() {
    const auto within = [](double value, double lo, double up) {
        return value >= lo - kCheckTolerance * std::max(1.0, std::abs(lo)) &&
               value <= up + kCheckTolerance * std::max(1.0, std::abs(up));
    };
    std::vector<double>& activity = column_;
    std::fill_n(activity.begin(), rows_, 0.0);
    const bool hasRow = rows_ > node_.numRows_;
    const auto last = static_cast<std::size_t>(rows_ - 1);
    double objective = 0.0;
    for (std::size_t j = 0; j < colValue_.size(); ++j) {
        const double x = colValue_[j];
        if (!std::isfinite(x) || !within(x, colLower_[j], colUpper_[j])) return false;
        if (x == 0.0) continue;
        objective += costs_[j] * x;
        for (int p = starts_[j]; p < starts_[j + 1]; ++p)
            activity[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])] += values_[static_cast<std::size_t>(p)] * x;
        if (hasRow) activity[last] += rowEntry_[j] * x;
    }
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double a = activity[k];
        if (!within(a, rowLower_[k], rowUpper_[k])) return false;
        if (std::abs(a - rowValue_[k]) > kCheckTolerance * std::max(1.0, std::abs(a))) return false;
    }
    computeDual();
    // computeDual sets the basic columns' reduced costs to 0: check them from the matrix.
    const double rowDual = hasRow ? duals_[last] : 0.0;
    for (int i = 0; i < rows_; ++i) {
        const int v = head_[static_cast<std::size_t>(i)];
        if (v < 0) continue;
        const auto j = static_cast<std::size_t>(v);
        double sum = rowEntry_[j] * rowDual;
        for (int p = starts_[j]; p < starts_[j + 1]; ++p)
            sum += values_[static_cast<std::size_t>(p)] * duals_[static_cast<std::size_t>(indices_[static_cast<std::size_t>(p)])];
        if (std::abs(costs_[j] - sum) > kCheckTolerance * std::max(1.0, std::abs(costs_[j]))) return false;
    }
    const auto signOk = [](int at, double d, double lo, double up, double scale) {
        if (at >= 0 || at == kFixed || lo == up) return true;
        const double tolerance = kCheckTolerance * std::max(1.0, scale);
        if (!std::isfinite(d)) return false;
        if (at == kAtLower) return d >= -tolerance;
        if (at == kAtUpper) return d <= tolerance;
        return std::abs(d) <= tolerance;
    };
    for (std::size_t j = 0; j < colValue_.size(); ++j)
        if (!signOk(colPosition_[j], colReduced_[j], colLower_[j], colUpper_[j], std::abs(costs_[j]))) return false;
    for (int i = 0; i < rows_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!signOk(rowPosition_[k], rowReduced_[k], rowLower_[k], rowUpper_[k], 1.0)) return false;
    }
    objective_ = objective;
    return true;
}

}  // namespace tarvek
