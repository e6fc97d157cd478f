#pragma once

// A dense bounded simplex for the small LPs of strong branching.
//
// Every side of a strong-branching candidate starts from the node's optimal basis, changes one
// column's bounds or adds one row, and needs a few dozen dual simplex iterations; after left-out
// columns join it, a few primal ones. The LP library pays a fixed cost per solve (model checks, a
// fresh factorization of the basis) and a per-iteration cost sized for large sparse LPs. The LPs
// here have a few dozen to a few hundred rows, so the node's basis is inverted once, explicitly and
// densely, and each side copies that inverse and updates it in place (product-form updates of the
// explicit inverse, a fresh inversion every kRefactorInterval updates).
//
// The method is the textbook bounded simplex on [A -I] (z, s) = 0 with the bounds on z and on the
// row activities s: the dual simplex picks the leaving row by dual steepest edge (the exact weights
// are the squared row norms of the explicit inverse, kept through every update) and the entering
// column by a Harris two-pass ratio test; the primal simplex takes the most negative reduced cost
// and a Harris ratio test with bound flips.
//
// Answers are checked before they count: an optimum by its primal feasibility (row activities
// recomputed from the matrix) and its dual feasibility (the duals recomputed from the inverse,
// every reduced cost from the matrix). A basis that is not dual feasible where the dual simplex
// needs it, a near-singular pivot, a failed inversion, an iteration limit or a failed check ends
// with Failed: the caller then asks the LP library. Infeasible comes with the row multipliers of
// the row that proved it (a Farkas ray over the rows); the caller checks that proof itself.
//
// A Node is read-only once made and may be shared by threads; each thread uses its own
// SideSimplex.

#include "master/LpInterface.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace tarvek {

class SideSimplex {
public:
    enum class Status { Optimal, Infeasible, Failed };
    using BasisStatus = lp::LpInterface::BasisStatus;

    // The node LP in column form (an absent bound is +-infinity or beyond `infinity`) and its
    // optimal basis, inverted once.
    class Node {
    public:
        struct Lp {
            int numRows = 0;
            std::vector<int> starts;
            std::vector<int> indices;
            std::vector<double> values;
            std::vector<double> costs;
            std::vector<double> colLower;
            std::vector<double> colUpper;
            std::vector<double> rowLower;
            std::vector<double> rowUpper;
            double infinity = 1e30;
            // The most iterations a side may take (the LP's own limit); beyond it, Failed.
            int iterationLimit = std::numeric_limits<int>::max();
        };
        // Null when the basis does not fit the LP (one status per column and per row, as many
        // basic as rows) or cannot be inverted, or when a column lists a row twice (the LP
        // library's matrices never do).
        static std::unique_ptr<const Node> make(Lp lp, const std::vector<BasisStatus>& columns,
                                                const std::vector<BasisStatus>& rows);
        // The node of `lp` as it stands (its rows, columns, basis and simplex iteration limit);
        // null as make() says, when the LP holds no basis, or when it has more rows or matrix
        // entries than the limits (where the dense inverse costs more than it saves).
        static std::unique_ptr<const Node> fromLp(lp::LpInterface& lp, int maxRows = std::numeric_limits<int>::max(),
                                                  std::size_t maxEntries = std::numeric_limits<std::size_t>::max());

        int numRows() const noexcept { return numRows_; }
        int numCols() const noexcept { return numCols_; }

    private:
        friend class SideSimplex;
        Node() = default;

        int numRows_ = 0;
        int numCols_ = 0;
        std::vector<int> starts_;
        std::vector<int> indices_;
        std::vector<double> values_;
        std::vector<int> byRowStarts_, byRowColumns_;
        std::vector<double> byRowValues_;
        std::vector<double> costs_;
        std::vector<double> colLower_, colUpper_, rowLower_, rowUpper_;
        // Basis position of every column and row, -1 when nonbasic; the variable at each position
        // (a column j as j, a row i as -1 - i).
        std::vector<int> colPosition_, rowPosition_, head_;
        // Values of columns and row activities, reduced costs of both.
        std::vector<double> colValue_, rowValue_, colReduced_, rowReduced_;
        // The inverse, numRows x numRows row by row, and its squared row norms.
        std::vector<double> inverse_, weights_;
        double infinity_ = 1e30;
        int iterationLimit_ = 0;
    };

    // A workspace over `node`, which must outlive it; starts at the node.
    explicit SideSimplex(const Node& node);

    // Back to the node: its bounds, basis and solution, without added rows or columns.
    void reset();
    // New bounds for column `column` (one of the node's columns).
    void setColumnBounds(int column, double lower, double upper);
    // Appends a row over the node's columns with its activity basic; at most one, before any
    // added column.
    void addRow(double lower, double upper, int count, const int* indices, const double* values);
    // Appends columns (entries over the rows, the added row included) nonbasic at a finite lower
    // bound.
    void addColumns(int count, const double* costs, const double* lower, const double* upper,
                    const int* starts, const int* indices, const double* values);

    // Solves from the current basis: the dual simplex while the basis is dual feasible, the
    // primal simplex when only reduced costs are wrong (after addColumns).
    Status solve();

    int numRows() const noexcept { return rows_; }
    int numCols() const noexcept { return static_cast<int>(colValue_.size()); }
    // After Optimal: the objective, the column values (the node's columns, then the added ones)
    // and the row duals (reduced cost c_j - y^T a_j).
    double objective() const noexcept { return objective_; }
    const std::vector<double>& columnValues() const noexcept { return colValue_; }
    const std::vector<double>& rowDuals() const noexcept { return duals_; }
    // After Infeasible: multipliers over the rows of a combination that no point satisfies.
    const std::vector<double>& ray() const noexcept { return duals_; }
    // Bounds as they stand (an absent one is +-infinity) and A^T y over every column, the added
    // row included: what a proof of infeasibility reads.
    double columnLower(int column) const { return colLower_[static_cast<std::size_t>(column)]; }
    double columnUpper(int column) const { return colUpper_[static_cast<std::size_t>(column)]; }
    double rowLower(int row) const { return rowLower_[static_cast<std::size_t>(row)]; }
    double rowUpper(int row) const { return rowUpper_[static_cast<std::size_t>(row)]; }
    void transposeTimes(const std::vector<double>& y, std::vector<double>& out) const;
    int iterations() const noexcept { return iterations_; }

private:
    // Fresh inversion after this many updates of the inverse.
    static constexpr int kRefactorInterval = 128;

    enum class Phase { Dual, Primal };
    bool invert();
    void computePrimal();
    void computeDual();
    void addBasicRows(const double* weight, int rows, double* out) const;
    void pivotRow(int position);
    std::optional<int> dualRatioTest(double direction);
    void updateReduced(double theta);
    void setColumnPosition(std::size_t column, int position);
    double alphaOf(int variable) const;
    void columnOf(int variable, std::vector<double>& out) const;
    void ftran(int variable);
    void update(int position, int entering);
    void moveBasic(double step);
    Status dualIteration(int position);
    Status primalIteration(bool& done);
    bool primalFeasible() const;
    bool verify();

    const Node& node_;
    int stride_ = 0;
    int rows_ = 0;
    // The node's columns, then the added ones; the added row's entries kept apart.
    std::vector<int> starts_, indices_;
    std::vector<double> values_, costs_;
    std::vector<int> rowColumns_;
    std::vector<double> rowCoefficients_;
    std::vector<double> rowEntry_;  // per column, its entry in the added row (0 without one)
    std::vector<double> colLower_, colUpper_, rowLower_, rowUpper_;
    std::vector<int> colPosition_, rowPosition_, head_;
    std::vector<double> colValue_, rowValue_, colReduced_, rowReduced_;
    std::vector<double> inverse_, weights_;
    // Scratch: the pivot row over columns and rows, the entering column through the inverse, the
    // row of the inverse at the pivot.
    std::vector<double> alphaCol_, alphaRow_, column_, rho_, duals_;
    // The basis matrix while it is inverted.
    std::vector<double> basisScratch_;
    // Per column, 1 when it is nonbasic and may increase (decrease), else 0.
    std::vector<double> mayIncrease_, mayDecrease_;
    double objective_ = 0.0;
    double infinity_ = 1e30;
    int iterations_ = 0;
    int updates_ = 0;
    // The last pivot disagreed with the updated inverse: invert afresh before going on.
    bool stale_ = false;
};

}  // namespace tarvek
