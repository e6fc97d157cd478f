#pragma once

// The abstract linear program through which the solver reaches the LP library.
//
// One LP minimises c^T x subject to rowLower <= A x <= rowUpper and
// colLower <= x <= colUpper. It is changed incrementally, solved, and queried
// for its primal and dual solution, basis and library options.
//
// Invariants callers rely on:
// - Rows and columns are addressed by int LP indices 0 to n - 1 in the order
//   they were added. Appending never changes existing indices; deleting
//   renumbers the survivors downward, keeping their order.
// - An absent bound is getInfinity() (plus infinity) or its negation.
// - Vectors returned by reference belong to the LP and stay valid until the LP
//   is next changed or solved.
// - One thread uses an LP at a time; clone() may read a source that other
//   tasks clone at the same time, as long as nobody changes it.

#include "instance/Variable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvek::lp {

class LpInterface {
public:
    // Result of solve(). NotSolved also stands for a library call that
    // succeeded when library statuses are converted.
    enum LpStatus : int { NotSolved = 0, Error = 1, Optimal = 2, Infeasible = 3, Unbounded = 4, Other = 5 };

    // Opaque handle of a basis, valid until the LP changes.
    using BasisHandle = const void*;
    // An owned copy of a basis, valid whatever happens to the LP it came from; its get() is a
    // BasisHandle for setBasis.
    using SavedBasis = std::shared_ptr<const void>;
    // An improving MIP solution saved by the library: objective value and column values.
    using MipSolution = std::pair<double, std::reference_wrapper<const std::vector<double>>>;
    // What a MIP solve reports to its watcher: an improving solution was found, or the solver
    // checks whether it should stop.
    enum class MipEvent : int { ImprovingSolution = 0, InterruptCheck = 1 };
    // Called on the thread that runs the MIP with the event and the MIP's primal bound (the
    // objective of its best solution); returns true to ask the MIP to stop.
    using MipWatcher = std::function<bool(MipEvent event, double primalBound)>;

    virtual ~LpInterface();

    // Appends rows in compressed row form: row r has bounds lower[r], upper[r]
    // and the entries indices[k], values[k] for k in [starts[r], starts[r + 1])
    // (the last row ends at numNz). `flag` is handed through; implementations
    // may ignore it. Every change of the LP throws std::domain_error
    // "LP error" when the library rejects it or warns about it.
    virtual void addRows(int numRows, const double* lower, const double* upper, int numNz,
                         const int* starts, const int* indices, const double* values,
                         bool flag) = 0;
    virtual void addRow(double lower, double upper, int numNz, const int* indices,
                        const double* values) = 0;
    // Appends columns in compressed column form, entries naming existing rows.
    virtual void addCols(int numCols, const double* costs, const double* lower,
                         const double* upper, int numNz, const int* starts, const int* indices,
                         const double* values) = 0;
    virtual int getNumRows() = 0;
    // Every column's cost and its entries in compressed column form (starts has one entry per
    // column plus the end).
    virtual void getCols(std::vector<double>& costs, std::vector<int>& starts, std::vector<int>& indices,
                         std::vector<double>& values) = 0;
    virtual int getNumCols() = 0;
    // mask has one entry per LP row; rows marked 1 are deleted. On return each
    // entry holds the row's new index, or -1 for a deleted row.
    virtual void deleteRows(std::vector<int>& mask, bool flag) = 0;
    virtual void deleteCols(std::vector<int>& mask) = 0;
    // Deletes columns first to last, both included.
    virtual void deleteCols(int first, int last) = 0;
    // Objective coefficients of columns first to last from costs[0] on.
    virtual void setColObjs(int first, int last, const double* costs) = 0;
    virtual void setColBounds(int col, double lower, double upper) = 0;
    virtual void setRowBounds(int row, double lower, double upper) = 0;
    virtual double getColLower(int col) = 0;
    virtual double getColUpper(int col) = 0;
    virtual const std::vector<double>& getColSol() = 0;
    // LP column indices of the basic columns in basis order (basic row slacks
    // left out; in index order for a basis the library did not factor itself);
    // empty when the library reports an error.
    virtual std::vector<int> getBasicVariables() = 0;
    virtual const std::vector<double>& getReducedSol() = 0;
    // Row duals of an optimal solve, or the dual ray of an infeasible LP;
    // std::domain_error "No dual solution found" otherwise.
    virtual const std::vector<double>& getDualSol() = 0;
    virtual const std::vector<double>& getRowLower() = 0;
    virtual const std::vector<double>& getRowUpper() = 0;
    // Never throws for numerical trouble: that is reported as Error.
    virtual LpStatus solve() = 0;
    // An independent LP with the same rows, columns, bounds, objective, basis
    // and library options, sharing the same logger, settings and task pool.
    virtual std::unique_ptr<LpInterface> clone() = 0;
    virtual void writeModel(const std::string& fileName) = 0;
    virtual double getInfinity() = 0;
    virtual double getObjectiveValue() = 0;
    virtual double getPrimalObjectiveValue() = 0;
    // Dual objective value of the last solve, the master's Lagrangian bound.
    // No value when the last solve left no valid duals (phase I, a PDLP stop);
    // std::domain_error "LP error" when valid duals exist and the library still
    // cannot give it.
    virtual std::optional<double> getDualObjectiveValue() = 0;
    virtual BasisHandle getBasis() = 0;
    // Where a column or a row (its activity) stands in a basis: nonbasic at its lower bound,
    // basic, nonbasic at its upper bound, or nonbasic at 0 (free).
    enum class BasisStatus : signed char { Lower = 0, Basic = 1, Upper = 2, Zero = 3 };
    // The status of every column and row in the current basis; false, with both vectors
    // unspecified, when the LP holds no valid basis or cannot tell.
    virtual bool getBasisStatus(std::vector<BasisStatus>& columns, std::vector<BasisStatus>& rows);
    virtual bool isBasisValid() = 0;
    // Installs a basis taken with getBasis or saveBasis from an LP of the same shape.
    virtual void setBasis(BasisHandle basis) = 0;
    // A copy of the current basis; null when the LP holds no valid basis. It fits the LP's shape
    // at the time it was saved.
    virtual SavedBasis saveBasis() = 0;
    // Both vectors have one entry per LP column; columns marked 1 become
    // continuous for a Continuous domain and integer otherwise.
    virtual void changeColsIntegrality(std::vector<int>& mask,
                                       std::vector<model::Variable::Domain>& domains) = 0;
    // A start solution (one value per LP column) for the next MIP solve.
    virtual void setSolution(std::vector<double>&& values) = 0;
    // References stay valid until the LP is next solved.
    virtual std::vector<MipSolution> getSavedMipSolutions() = 0;
    // Installs `watcher` for the MIP solves of this LP (an empty one removes it). Returns false,
    // installing nothing, when the back end cannot report MIP events; this base version does so.
    virtual bool setMipWatcher(MipWatcher watcher);
    virtual void setParam(const std::string& name, const std::string& value) = 0;
    virtual void setParam(const std::string& name, bool value) = 0;
    virtual void setParam(const std::string& name, int value) = 0;
    virtual void setParam(const std::string& name, double value) = 0;
    // The most simplex iterations one solve may take, as the library's options set it; none when
    // unlimited or unknown.
    virtual std::optional<int> getSimplexIterationLimit();
    virtual void getInfo(const std::string& name, int& value) = 0;
    virtual void getInfo(const std::string& name, double& value) = 0;
    // Kind of back end: 0 for the HiGHS adapter; other kinds need only differ from 0.
    virtual int getLpType() = 0;
    virtual int getIterationCount() = 0;
    // A dual ray (one value per LP row) when the last solve found the LP
    // infeasible and the library has one.
    virtual std::optional<std::vector<double>> getDualRay() = 0;
    // PDLP control for the master. A back end without PDLP inherits these:
    // switching does nothing and isPDLP stays false.
    virtual void switchToPDLP(double tolerance, int gpuMode);
    virtual void switchToBarrier(int gpuMode);
    virtual bool isPDLP();
    // The library's model status code recorded by the last solve.
    virtual int getLastLpStatus() = 0;
    // That status for messages: the code, and the library's name for it where it has one.
    virtual std::string getLastLpStatusText();
    virtual bool isLastStatusUnbounded();
    // The last solve stopped at the library's time limit (see SolveContext::deadline): a limit, not
    // a verdict on the LP. This base version, for back ends without a limit, is always false.
    virtual bool isLastStatusTimeLimit();
};

// A solution of an LP with its integral columns fixed: the LP's objective and column values.
struct FixedSolution {
    double objective = 0.0;
    std::vector<double> values;
};

// The best of `mip`'s saved solutions that holds up on the LP: its integral columns (`domains`
// not Continuous) fixed at their rounded values and the others left within their bounds, solved
// on a continuous copy of `mip`. Empty when none does. A MIP library's reported solution is never
// stored unchecked.
std::optional<FixedSolution> bestCheckedMipSolution(LpInterface& mip, const std::vector<int>& mask,
                                                    const std::vector<model::Variable::Domain>& domains);

// `values` checked on a continuous copy of `lp`: the columns marked in `integral` fixed at their
// rounded values (none may lie outside the column's bounds), the others left within their bounds.
// Empty when the copy has no optimum.
std::optional<FixedSolution> checkFixedSolution(LpInterface& lp, const std::vector<double>& values,
                                                const std::vector<char>& integral);

// Lowers the upper bound of every integral column of `mip` (`domains` not Continuous) to what a
// row implies: a row whose entries are all non-negative over columns whose lower bounds are all
// non-negative caps each of its columns at the row's upper bound over the column's entry, rounded
// down. No integral solution is lost. A MIP that runs without presolve (under a deadline) then
// sees set-partitioning columns as binary, which its heuristics need to find solutions at all.
// Returns the number of bounds lowered.
std::size_t tightenIntegralUpperBounds(LpInterface& mip, const std::vector<model::Variable::Domain>& domains);

}  // namespace tarvek::lp
