#pragma once

// The LP on the HiGHS library: forwards model changes and queries, turns
// library statuses into LpStatus values and exceptions, retries a solve that
// ran into numerical trouble with fresh random seeds, and switches the library
// between PDLP and the barrier (interior-point) solver for the master.
//
// Invariants:
// - isPDLP() is true exactly when the library's "solver" option reads "pdlp";
//   the solver restored by switchToBarrier is the one the library accepted
//   (a build without the requested solver falls back to "ipm").
// - getLastLpStatus() changes only in solve().
// - A simplex re-solve from a valid basis runs without presolve, with the primal simplex when
//   only columns changed since the last solve and the dual simplex otherwise; an explicit
//   "simplex_strategy" or "presolve" (LpSolverParam or setParam) is never overridden.
// - Such a primal re-solve of a wide LP first runs on a working set of columns (a second library
//   object). When the working set ends optimal for the whole LP, the library object holding the
//   LP does not run: it only takes the whole basis (so its next run starts warm), and the whole
//   LP's result is kept here instead: status, column values (0 for the columns left out), row
//   values and duals, reduced costs (c_j - a_j^T y for the columns left out), information values
//   (with the working set's simplex iterations) and basic columns. Every query answers from that
//   result as it would after a run of the whole LP, and each later change of the LP ages it as the
//   library ages its own solution; the next solve replaces it.

#include "master/LpInterface.hpp"
#include "runtime/Timer.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class Highs;
struct HighsBasis;

namespace tarvek {
class Exec;
class Logger;
struct Settings;
}  // namespace tarvek

namespace tarvek::lp {

namespace detail {
class RecoveryCalls;
}  // namespace detail

class LpHighs final : public LpInterface {
public:
    // Sets "output_flag" off, then every LpSolverParam entry in name order;
    // an entry the library rejects is reported as a warning. An entry named
    // "solver" also becomes the solver switchToBarrier restores. Options that
    // select the library's parallel dual simplex ("parallel" on, "simplex_strategy"
    // 3) are refused with std::invalid_argument (see refuseEndlessOptions). Each
    // run's library time limit ends at `deadline` (the solve's). The four
    // references must outlive the LP and its copies.
    LpHighs(Logger& logger, const Settings& settings, Exec& exec,
            const Deadline& deadline = kNoDeadline);
    ~LpHighs() override;
    LpHighs(const LpHighs&) = delete;
    LpHighs& operator=(const LpHighs&) = delete;

    // The library object itself, for the restricted MIP's solver callbacks
    // (getLpType() 0) and for tests that read library options or state back.
    Highs& highs() noexcept { return *highs_; }

    void addRows(int numRows, const double* lower, const double* upper, int numNz,
                 const int* starts, const int* indices, const double* values, bool flag) override;
    void addRow(double lower, double upper, int numNz, const int* indices,
                const double* values) override;
    void addCols(int numCols, const double* costs, const double* lower, const double* upper,
                 int numNz, const int* starts, const int* indices, const double* values) override;
    int getNumRows() override;
    void getCols(std::vector<double>& costs, std::vector<int>& starts, std::vector<int>& indices,
                 std::vector<double>& values) override;
    int getNumCols() override;
    void deleteRows(std::vector<int>& mask, bool flag) override;
    void deleteCols(std::vector<int>& mask) override;
    void deleteCols(int first, int last) override;
    void setColObjs(int first, int last, const double* costs) override;
    // The calls below that change the LP without a caller-visible result
    // (bounds, integrality, start solution, basis, dump, options) report a
    // library rejection as a warning instead of throwing.
    void setColBounds(int col, double lower, double upper) override;
    void setRowBounds(int row, double lower, double upper) override;
    double getColLower(int col) override;
    double getColUpper(int col) override;
    const std::vector<double>& getColSol() override;
    std::vector<int> getBasicVariables() override;
    const std::vector<double>& getReducedSol() override;
    const std::vector<double>& getDualSol() override;
    const std::vector<double>& getRowLower() override;
    const std::vector<double>& getRowUpper() override;
    LpStatus solve() override;
    // The copy carries this LP's library options (a PDLP-mode LP gives a copy
    // whose library solver is "pdlp"), but its own mode flag, last status,
    // barrier solver and saved tolerances are those of a new LP.
    std::unique_ptr<LpInterface> clone() override;
    void writeModel(const std::string& fileName) override;
    double getInfinity() override;
    double getObjectiveValue() override;
    double getPrimalObjectiveValue() override;
    std::optional<double> getDualObjectiveValue() override;
    BasisHandle getBasis() override;
    bool getBasisStatus(std::vector<BasisStatus>& columns, std::vector<BasisStatus>& rows) override;
    std::optional<int> getSimplexIterationLimit() override;
    bool isBasisValid() override;
    void setBasis(BasisHandle basis) override;
    SavedBasis saveBasis() override;
    void changeColsIntegrality(std::vector<int>& mask,
                               std::vector<model::Variable::Domain>& domains) override;
    void setSolution(std::vector<double>&& values) override;
    std::vector<MipSolution> getSavedMipSolutions() override;
    // Through the library's improving-solution and MIP interrupt callbacks.
    bool setMipWatcher(MipWatcher watcher) override;
    void setParam(const std::string& name, const std::string& value) override;
    void setParam(const std::string& name, bool value) override;
    void setParam(const std::string& name, int value) override;
    void setParam(const std::string& name, double value) override;
    void getInfo(const std::string& name, int& value) override;
    void getInfo(const std::string& name, double& value) override;
    int getLpType() override;
    // Simplex, else interior-point, else PDLP iterations of the last solve.
    int getIterationCount() override;
    std::optional<std::vector<double>> getDualRay() override;
    // Saves the library's feasibility tolerances, then runs PDLP with both at
    // `tolerance`. gpuMode is not used by this adapter.
    void switchToPDLP(double tolerance, int gpuMode) override;
    // Restores the barrier solver and the saved tolerances.
    void switchToBarrier(int gpuMode) override;
    bool isPDLP() override;
    int getLastLpStatus() override;
    std::string getLastLpStatusText() override;
    // The library's "unbounded"; "unbounded or infeasible" does not count.
    bool isLastStatusUnbounded() override;
    bool isLastStatusTimeLimit() override;

private:
    // What changed since the last solve, in increasing order of what it breaks: column changes
    // (columns added, costs changed, nonbasic columns deleted) keep the basis primal feasible;
    // any other change (rows, bounds, a basis put in, integrality, basic columns deleted) may not.
    enum class Changes : unsigned char { None, Columns, Other };
    void noteChange(Changes change) noexcept {
        if (change > changes_) changes_ = change;
    }
    // Columns change when none of the deleted ones (`isDeleted(j)` for column j) is basic, or
    // when those that are sit at 0 and row slacks can take their places: returns those rows
    // (empty when no basic column is deleted or none can be found), for completeBasis once the
    // library has deleted the columns.
    template <class IsDeleted>
    std::vector<std::size_t> noteColumnsDeleted(IsDeleted isDeleted);
    // Rows added since the last optimal solve get dual 0 in lastRowDuals_.
    void fitLastDualsToRows();
    // Makes the slacks of `slackRows` basic in the basis the library dropped when basic columns
    // went, and gives it back to the library.
    void completeBasis(const std::vector<std::size_t>& slackRows);
    // A caller that sets the simplex variant or presolve itself keeps it.
    void noteExplicitOption(const std::string& name) noexcept;
    // Throws std::invalid_argument, naming the LpSolverParam entry, when the library's options
    // as it read them select its parallel dual simplex.
    void refuseEndlessOptions() const;
    // After the retries failed: the LP solved again from no basis (then by the primal simplex)
    // through `calls`; true when the library answered.
    bool solveCold(detail::RecoveryCalls& calls);
    // Before each run: picks the simplex variant and presolve from what changed since the last
    // solve. The dual simplex drops the primal feasibility that a basis keeps when only columns
    // enter, and presolve would drop the basis; a cold solve or a MIP runs with the options
    // this LP started with.
    Changes chooseSimplex();
    // A warm re-solve of a wide LP from the basis of an optimal solve: solves the columns that
    // are basic, off a zero bound or priced out, then takes in the columns that price out against
    // its duals until none does, puts that basis into the whole LP and keeps the whole LP's
    // result (kept_).
    // The simplex iterations then cost in proportion to the working set, not to the thousands of
    // columns a long column generation leaves at 0, and the whole LP is not set up for a run that
    // would only confirm the basis. Leaves the LP as it was and returns false whenever it does not
    // apply or does not succeed.
    bool solveOnWorkingSet(Changes changes);
    // What a change of the LP does to a kept result, as the library does to its own solution: a
    // new basis leaves the result (the basic columns aside), new integrality drops the model
    // status, any other change the model status, the solution's validity and the information.
    // Called after the library accepted the change.
    enum class Aging : unsigned char { Basis, Status, All };
    void ageKept(Aging aging);
    // The kept vectors take the LP's size as the library's own do after a change.
    void fitKeptToModel();
    // The result queries read: the kept one after a solve the working set answered, else the
    // library's own (library types, defined in the .cpp).
    struct Answer;
    Answer answer() const;
    // Before each run: a MIP runs without presolve. While a deadline is set the library's time
    // limit becomes the seconds left (or the LpSolverParam time_limit when that is smaller), and
    // a MIP is solved without the library's phases that never read its clock (so is a MIP under
    // an LpSolverParam time_limit).
    void applyDeadline();
    // Every MIP: presolve, restarts and the library's heuristics that solve a sub-MIP with
    // presolve off (the library's MIP presolve can crash or loop).
    void keepMipPresolveOff();
    // A MIP under a time limit: symmetry detection and the feasibility jump off.
    void keepMipPhasesTimed();
    // Sets a library option, with a warning when the library rejects it.
    void setOption(const char* name, const auto& value);
    // Row duals of an optimal solve, or of a PDLP stop the library could not
    // classify but whose primal and dual solutions are both valid.
    bool hasValidDuals() const;
    // The last solve met an LP without columns (the library's "empty" model, with no solution)
    // whose rows all admit 0, and the LP has not changed since: optimal at its objective offset,
    // every row dual 0.
    bool solvedWithoutColumns() const;
    std::string currentSolver() const;
    // Sets "solver" to `name`, or to "ipm" when the library rejects `name`;
    // returns the solver the library then holds.
    std::string selectSolver(const std::string& name);
    // After rows whose slacks were nonbasic were deleted: the basis as it was over the rows that
    // remain (more basic variables than rows), made square again by the library.
    void keepBasisOfRemainingRows(HighsBasis&& basis);

    Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    const Deadline& deadline_;
    std::unique_ptr<Highs> highs_;
    std::unique_ptr<std::vector<double>> dualRayCache_;
    bool pdlp_ = false;
    int lastModelStatus_ = 0;
    bool withoutColumnsFeasible_ = false;
    std::vector<double> zeroDuals_;
    std::string barrierSolver_ = "hipo";
    double savedPrimalFeasibilityTolerance_ = 1e-7;
    double savedDualFeasibilityTolerance_ = 1e-7;
    // The library's time_limit after the LpSolverParam entries.
    double ownTimeLimit_ = 0.0;
    Changes changes_ = Changes::None;
    // Options set since the last solve: even without other changes its answer may not hold.
    bool optionsChanged_ = false;
    // The row duals of the last optimal simplex solve (rows added since at 0, rows deleted since
    // taken out); they pick the working set's first columns.
    std::vector<double> lastRowDuals_;
    // The leading columns that priced out against lastRowDuals_ (in the LP at that solve, costs
    // unchanged since); the working set prices only the columns after them.
    std::size_t pricedAtLastDuals_ = 0;
    // The working set's LP, its columns (columns of this LP) and a mark per column of this LP.
    std::unique_ptr<Highs> working_;
    std::vector<int> workingCols_;
    std::vector<unsigned char> inWorkingSet_;
    // Columns left out of the working set with their reduced costs at the last duals.
    std::vector<std::pair<double, int>> candidates_;
    // The working LP's dual ray when it is infeasible.
    std::vector<double> ray_;
    // The whole LP's result of the last solve when the working set answered it (useKept_); the
    // storage stays for its capacity.
    struct KeptResult;
    std::unique_ptr<KeptResult> kept_;
    bool useKept_ = false;
    // Narrower LPs re-solve fast enough on their own.
    static constexpr int kWorkingSetMinColumns = 1000;
    static constexpr int kWorkingSetColumnsPerRow = 10;
    // Pricing rounds before the working set gives up and the whole LP is solved.
    static constexpr int kWorkingSetMaxRounds = 50;
    // After a change other than columns, the cheapest columns at the last duals that join the
    // working set, per row.
    static constexpr std::size_t kWorkingSetNearColumnsPerRow = 4;
    bool explicitStrategy_ = false;
    bool explicitPresolve_ = false;
    // The library's simplex_strategy and presolve after the LpSolverParam entries, restored for
    // cold solves and MIPs.
    int startStrategy_ = 1;
    std::string startPresolve_ = "choose";
};

}  // namespace tarvek::lp
