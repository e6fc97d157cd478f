#include "master/LpHighs.hpp"

#include "master/LpRecovery.hpp"
#include "runtime/Assert.hpp"
#include "runtime/Logger.hpp"
#include "runtime/ReplaceFile.hpp"
#include "runtime/Settings.hpp"

#include <Highs.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <string>
#include <string_view>

namespace tarvek::lp {
namespace {

LpInterface::LpStatus toLpStatus(HighsStatus status) {
    switch (status) {
        case HighsStatus::kOk:
            return LpInterface::NotSolved;
        case HighsStatus::kWarning:
        case HighsStatus::kError:
            return LpInterface::Error;
    }
    throw std::domain_error("Unknown LP status");
}

void throwStatus(LpInterface::LpStatus status) {
    if (status == LpInterface::Error) throw std::domain_error("LP error");
}

// A model change must leave the LP exactly as asked: a warning (dropped
// entries, clipped bounds) counts as failure too.
void checkChange(HighsStatus status) { throwStatus(toLpStatus(status)); }

// The library leaves a mask without marked entries as it is instead of
// writing the new indices, so callers would renumber every survivor to 0.
// Nothing is deleted then, and every index stays.
bool keepAllIfUnmarked(std::vector<int>& mask) {
    if (std::find(mask.begin(), mask.end(), 1) != mask.end()) return false;
    std::iota(mask.begin(), mask.end(), 0);
    return true;
}

int modelStatusCode(const Highs& highs) { return static_cast<int>(highs.getModelStatus()); }

// The library's side of the recovery loop.
class LibraryRecovery final : public detail::RecoveryCalls {
public:
    LibraryRecovery(Highs& highs, Logger& logger, const Deadline& deadline)
        : highs_(highs), logger_(logger), deadline_(deadline) {}

    void clearSolver() override {
        if (highs_.clearSolver() != HighsStatus::kOk) logger_.warn("LpHighs: clearSolver rejected by the LP library");
    }
    void setRandomSeed(int seed) override {
        if (highs_.setOptionValue("random_seed", seed) != HighsStatus::kOk)
            logger_.warn("LpHighs: option random_seed={} rejected by the LP library", seed);
    }
    detail::CallResult run() override {
        switch (toLpStatus(highs_.run())) {
            case LpInterface::NotSolved:
                return detail::CallResult::Ok;
            default:
                return detail::CallResult::Error;
        }
    }
    bool deadlinePassed() override { return deadline_.passed(); }

private:
    Highs& highs_;
    Logger& logger_;
    const Deadline& deadline_;
};

// Reads an information value as the library's getInfoValue does, from `info`.
template <class T>
bool readInfo(const Highs& highs, const HighsInfo& info, const std::string& name, T& value) {
    return getLocalInfoValue(highs.getOptions().log_options, name, info.valid, info.records,
                             value) == InfoStatus::kOk;
}

// The rows whose slacks take the places of the basic columns about to be deleted
// (`isDeleted(j)`), so that the basis stays square and nonsingular. A basic slack covers its own
// row, so only the basic columns that stay, restricted to the rows with nonbasic slacks, need a
// pivot each: eliminated with row pivoting, they leave exactly one row per deleted basic column
// unpivoted, and those rows' slacks complete the basis. Empty when nothing basic is deleted, when
// the LP is too tall for the dense elimination, or when the columns that stay are (numerically)
// dependent there.
template <class IsDeleted>
std::vector<std::size_t> slackRowsForDeletedBasics(const HighsLp& lp, const HighsBasis& basis,
                                                   IsDeleted isDeleted) {
    constexpr std::size_t kMaxRows = 600;
    constexpr double kPivotTolerance = 1e-9;
    const auto rows = static_cast<std::size_t>(lp.num_row_);
    const auto cols = static_cast<std::size_t>(lp.num_col_);
    if (!basis.valid || basis.col_status.size() != cols || basis.row_status.size() != rows ||
        !lp.a_matrix_.isColwise())
        return {};
    std::vector<std::size_t> kept;
    std::size_t deleted = 0;
    for (std::size_t j = 0; j < cols; ++j) {
        if (basis.col_status[j] != HighsBasisStatus::kBasic) continue;
        if (isDeleted(j))
            ++deleted;
        else
            kept.push_back(j);
    }
    // Each row of the elimination is a row whose slack is nonbasic.
    std::vector<std::size_t> rowOf(rows, rows);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < rows; ++i)
        if (basis.row_status[i] != HighsBasisStatus::kBasic) {
            rowOf[i] = open.size();
            open.push_back(i);
        }
    const std::size_t height = open.size();
    if (deleted == 0 || height > kMaxRows || height != kept.size() + deleted) return {};
    std::vector<double> dense(height * kept.size(), 0.0);
    const auto column = [&](std::size_t c) { return dense.data() + c * height; };
    for (std::size_t c = 0; c < kept.size(); ++c) {
        const std::size_t j = kept[c];
        for (auto k = static_cast<std::size_t>(lp.a_matrix_.start_[j]);
             k < static_cast<std::size_t>(lp.a_matrix_.start_[j + 1]); ++k) {
            const std::size_t r = rowOf[static_cast<std::size_t>(lp.a_matrix_.index_[k])];
            if (r < height) column(c)[r] = lp.a_matrix_.value_[k];
        }
    }
    std::vector<unsigned char> pivoted(height, 0);
    for (std::size_t c = 0; c < kept.size(); ++c) {
        double* pivotColumn = column(c);
        std::size_t pivot = height;
        double largest = kPivotTolerance;
        for (std::size_t r = 0; r < height; ++r)
            if (pivoted[r] == 0 && std::abs(pivotColumn[r]) > largest) {
                largest = std::abs(pivotColumn[r]);
                pivot = r;
            }
        if (pivot == height) return {};
        pivoted[pivot] = 1;
        for (std::size_t later = c + 1; later < kept.size(); ++later) {
            double* target = column(later);
            const double factor = target[pivot] / pivotColumn[pivot];
            if (factor == 0.0) continue;
            for (std::size_t r = 0; r < height; ++r)
                if (pivoted[r] == 0) target[r] -= factor * pivotColumn[r];
        }
    }
    std::vector<std::size_t> slackRows;
    for (std::size_t r = 0; r < height; ++r)
        if (pivoted[r] == 0) slackRows.push_back(open[r]);
    return slackRows;
}

}  // namespace

struct LpHighs::KeptResult {
    HighsModelStatus status = HighsModelStatus::kNotset;
    HighsSolution solution;
    HighsInfo info;
    // LP column indices in the working set's basis order; unknown after any change of the LP, when
    // the library works them out from the basis it holds.
    std::vector<int> basicVariables;
    bool basicKnown = false;
};

struct LpHighs::Answer {
    HighsModelStatus status;
    const HighsSolution& solution;
    const HighsInfo& info;
};

LpHighs::Answer LpHighs::answer() const {
    if (useKept_) return {kept_->status, kept_->solution, kept_->info};
    return {highs_->getModelStatus(), highs_->getSolution(), highs_->getInfo()};
}

void LpHighs::ageKept(Aging aging) {
    if (!useKept_) return;
    kept_->basicKnown = false;
    if (aging == Aging::Basis) return;
    kept_->status = HighsModelStatus::kNotset;
    if (aging == Aging::All) {
        kept_->solution.invalidate();
        kept_->info.invalidate();
    }
    fitKeptToModel();
}

void LpHighs::fitKeptToModel() {
    // As the library fits its own solution on the way out of each change: vectors that grow lose
    // their validity, new entries are 0, and deleted rows or columns cut the vectors at the end.
    HighsSolution& solution = kept_->solution;
    HighsInfo& info = kept_->info;
    const auto cols = static_cast<std::size_t>(highs_->getNumCol());
    const auto rows = static_cast<std::size_t>(highs_->getNumRow());
    if (solution.col_value.size() < cols || solution.row_value.size() < rows) {
        solution.value_valid = false;
        info.primal_solution_status = kSolutionStatusNone;
    }
    if (solution.col_dual.size() < cols || solution.row_dual.size() < rows) {
        solution.dual_valid = false;
        info.dual_solution_status = kSolutionStatusNone;
    }
    solution.col_value.resize(cols, 0.0);
    solution.row_value.resize(rows, 0.0);
    solution.col_dual.resize(cols, 0.0);
    solution.row_dual.resize(rows, 0.0);
}

LpHighs::LpHighs(Logger& logger, const Settings& settings, Exec& exec, const Deadline& deadline)
    : logger_(logger), settings_(settings), exec_(exec), deadline_(deadline), highs_(std::make_unique<Highs>()) {
    if (highs_->setOptionValue("output_flag", false) != HighsStatus::kOk)
        logger_.warn("LpHighs: option output_flag=false rejected by the LP library");
    // std::map iterates in ascending name order.
    for (const auto& [name, value] : settings_.LpSolverParam) {
        if (highs_->setOptionValue(name, value) != HighsStatus::kOk)
            logger_.warn("LpHighs: option {}={} rejected by the LP library", name, value);
        // Kept even when rejected: switchToBarrier tries it again and falls
        // back to a solver the library has.
        if (name == "solver") barrierSolver_ = value;
        noteExplicitOption(name);
    }
    refuseEndlessOptions();
    if (highs_->getOptionValue("time_limit", ownTimeLimit_) != HighsStatus::kOk)
        ownTimeLimit_ = std::numeric_limits<double>::infinity();
    startStrategy_ = highs_->getOptions().simplex_strategy;
    startPresolve_ = highs_->getOptions().presolve;
}

LpHighs::~LpHighs() = default;

void LpHighs::addRows(int numRows, const double* lower, const double* upper, int numNz,
                      const int* starts, const int* indices, const double* values, bool) {
    if (numRows > 0) noteChange(Changes::Other);
    const HighsStatus status =
        highs_->addRows(numRows, lower, upper, numNz, starts, indices, values);
    if (numRows > 0 && status != HighsStatus::kError) {
        ageKept(Aging::All);
        fitLastDualsToRows();
    }
    checkChange(status);
}

void LpHighs::addRow(double lower, double upper, int numNz, const int* indices,
                     const double* values) {
    noteChange(Changes::Other);
    const HighsStatus status = highs_->addRow(lower, upper, numNz, indices, values);
    if (status != HighsStatus::kError) {
        ageKept(Aging::All);
        fitLastDualsToRows();
    }
    checkChange(status);
}

void LpHighs::fitLastDualsToRows() {
    // A new row's slack enters basic, at dual 0.
    if (lastRowDuals_.empty()) return;
    lastRowDuals_.resize(static_cast<std::size_t>(highs_->getNumRow()), 0.0);
}

void LpHighs::addCols(int numCols, const double* costs, const double* lower, const double* upper,
                      int numNz, const int* starts, const int* indices, const double* values) {
    if (numCols > 0) noteChange(Changes::Columns);
    const HighsStatus status =
        highs_->addCols(numCols, costs, lower, upper, numNz, starts, indices, values);
    if (numCols > 0 && status != HighsStatus::kError) ageKept(Aging::All);
    checkChange(status);
}

int LpHighs::getNumRows() { return highs_->getNumRow(); }

int LpHighs::getNumCols() { return highs_->getNumCol(); }

void LpHighs::getCols(std::vector<double>& costs, std::vector<int>& starts, std::vector<int>& indices,
                      std::vector<double>& values) {
    const HighsInt numCols = highs_->getNumCol();
    costs.resize(static_cast<std::size_t>(numCols));
    starts.assign(static_cast<std::size_t>(numCols) + 1, 0);
    indices.resize(static_cast<std::size_t>(highs_->getNumNz()));
    values.resize(indices.size());
    if (numCols == 0) return;
    HighsInt got = 0;
    HighsInt numNz = 0;
    checkChange(highs_->getCols(0, numCols - 1, got, costs.data(), nullptr, nullptr, numNz, starts.data(),
                                indices.data(), values.data()));
    starts.back() = numNz;
    indices.resize(static_cast<std::size_t>(numNz));
    values.resize(indices.size());
}

void LpHighs::deleteRows(std::vector<int>& mask, bool) {
    // The library reads and writes one entry per row.
    TARVEK_ASSERT(mask.size() == static_cast<std::size_t>(getNumRows()));
    if (keepAllIfUnmarked(mask)) return;
    noteChange(Changes::Other);
    if (lastRowDuals_.size() == mask.size()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i] != 1) lastRowDuals_[kept++] = lastRowDuals_[i];
        lastRowDuals_.resize(kept);
    } else {
        lastRowDuals_.clear();
    }
    // The columns' reduced costs lose the deleted rows' terms.
    pricedAtLastDuals_ = 0;
    // The library drops the basis when a deleted row's slack was nonbasic (a binding row, such as
    // a branch row at its bound): one basic variable too many remains. Handed back over the rows
    // that remain, the library keeps a nonsingular square part of it, and the next solve starts
    // from the basis the LP had instead of from scratch (a node of the tree otherwise starts cold).
    HighsBasis before;
    const HighsBasis& basis = highs_->getBasis();
    bool bindingDeleted = false;
    for (std::size_t i = 0; basis.valid && i < basis.row_status.size() && i < mask.size(); ++i)
        if (mask[i] == 1 && basis.row_status[i] != HighsBasisStatus::kBasic) bindingDeleted = true;
    if (bindingDeleted) {
        before = basis;
        // Read before the call: the library overwrites the mask with the rows' new indices.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < before.row_status.size(); ++i)
            if (i >= mask.size() || mask[i] != 1) before.row_status[kept++] = before.row_status[i];
        before.row_status.resize(kept);
    }
    const HighsStatus status = highs_->deleteRows(mask.data());
    if (status != HighsStatus::kError) {
        ageKept(Aging::All);
        if (before.valid && !highs_->getBasis().valid) keepBasisOfRemainingRows(std::move(before));
    }
    checkChange(status);
}

void LpHighs::keepBasisOfRemainingRows(HighsBasis&& basis) {
    if (basis.col_status.size() != static_cast<std::size_t>(highs_->getNumCol()) ||
        basis.row_status.size() != static_cast<std::size_t>(highs_->getNumRow()))
        return;
    // Too many basic variables for the rows: the library factors the basic columns and keeps the
    // ones that form a nonsingular basis (an alien basis, in its terms).
    basis.alien = true;
    basis.valid = false;
    if (highs_->setBasis(basis, "") != HighsStatus::kOk) noteChange(Changes::Other);
}

template <class IsDeleted>
std::vector<std::size_t> LpHighs::noteColumnsDeleted(IsDeleted isDeleted) {
    // A deleted nonbasic column sits at a bound, in a master at 0: the rest of the basis keeps
    // its values. The library drops the basis when a basic column goes; row slacks chosen to
    // keep it nonsingular take their places instead, so that the next solve starts from the
    // basis it had rather than from scratch. A deleted basic column at 0 (a master deletes
    // those) leaves the rows' values as they were, and the basis primal feasible.
    const HighsBasis& basis = highs_->getBasis();
    std::vector<std::size_t> slackRows = slackRowsForDeletedBasics(highs_->getLp(), basis, isDeleted);
    Changes change = Changes::Columns;
    if (basis.valid) {
        const HighsSolution& solution = answer().solution;
        const double tolerance = highs_->getOptions().primal_feasibility_tolerance;
        const bool valuesKnown = solution.value_valid && solution.col_value.size() == basis.col_status.size();
        for (std::size_t j = 0; j < basis.col_status.size(); ++j)
            if (basis.col_status[j] == HighsBasisStatus::kBasic && isDeleted(j) &&
                (slackRows.empty() || !valuesKnown || std::abs(solution.col_value[j]) > tolerance)) {
                change = Changes::Other;
                break;
            }
    }
    noteChange(change);
    return slackRows;
}

void LpHighs::completeBasis(const std::vector<std::size_t>& slackRows) {
    if (slackRows.empty() || highs_->getBasis().valid) return;
    HighsBasis basis = highs_->getBasis();
    if (basis.row_status.size() != static_cast<std::size_t>(highs_->getNumRow())) return;
    for (const std::size_t i : slackRows) basis.row_status[i] = HighsBasisStatus::kBasic;
    basis.valid = true;
    // Refused (an inconsistent count) leaves the library without a basis, as it would be anyway.
    if (highs_->setBasis(basis, "") != HighsStatus::kOk) noteChange(Changes::Other);
}

void LpHighs::deleteCols(std::vector<int>& mask) {
    TARVEK_ASSERT(mask.size() == static_cast<std::size_t>(getNumCols()));
    if (keepAllIfUnmarked(mask)) return;
    const std::vector<std::size_t> slackRows =
        noteColumnsDeleted([&mask](std::size_t j) { return j < mask.size() && mask[j] == 1; });
    // The columns keep their order: those priced at the last duals stay at the front.
    const auto pricedEnd =
        mask.begin() + static_cast<std::ptrdiff_t>(std::min(pricedAtLastDuals_, mask.size()));
    pricedAtLastDuals_ = static_cast<std::size_t>(
        std::count_if(mask.begin(), pricedEnd, [](int mark) { return mark != 1; }));
    const HighsStatus status = highs_->deleteCols(mask.data());
    if (status != HighsStatus::kError) {
        ageKept(Aging::All);
        completeBasis(slackRows);
    }
    checkChange(status);
}

void LpHighs::deleteCols(int first, int last) {
    std::vector<std::size_t> slackRows;
    if (first <= last) {
        const auto from = static_cast<std::size_t>(std::max(first, 0));
        const auto to = static_cast<std::size_t>(std::max(last, 0));
        slackRows = noteColumnsDeleted([from, to](std::size_t j) { return j >= from && j <= to; });
        if (from < pricedAtLastDuals_)
            pricedAtLastDuals_ -= std::min(to + 1, pricedAtLastDuals_) - from;
    }
    const HighsStatus status = highs_->deleteCols(first, last);
    if (first <= last && status != HighsStatus::kError) {
        ageKept(Aging::All);
        completeBasis(slackRows);
    }
    checkChange(status);
}

void LpHighs::setColObjs(int first, int last, const double* costs) {
    // New costs leave the basis primal feasible.
    if (first <= last) {
        noteChange(Changes::Columns);
        pricedAtLastDuals_ =
            std::min(pricedAtLastDuals_, static_cast<std::size_t>(std::max(first, 0)));
    }
    const HighsStatus status = highs_->changeColsCost(first, last, costs);
    if (first <= last && status != HighsStatus::kError) ageKept(Aging::All);
    checkChange(status);
}

void LpHighs::setColBounds(int col, double lower, double upper) {
    noteChange(Changes::Other);
    const HighsStatus status = highs_->changeColBounds(col, lower, upper);
    if (status != HighsStatus::kError) ageKept(Aging::All);
    if (status != HighsStatus::kOk)
        logger_.warn("LpHighs: bounds of column {} rejected by the LP library", col);
}

void LpHighs::setRowBounds(int row, double lower, double upper) {
    noteChange(Changes::Other);
    const HighsStatus status = highs_->changeRowBounds(row, lower, upper);
    if (status != HighsStatus::kError) ageKept(Aging::All);
    if (status != HighsStatus::kOk)
        logger_.warn("LpHighs: bounds of row {} rejected by the LP library", row);
}

double LpHighs::getColLower(int col) {
    TARVEK_ASSERT(col >= 0 && col < getNumCols());
    return highs_->getLp().col_lower_[col];
}

double LpHighs::getColUpper(int col) {
    TARVEK_ASSERT(col >= 0 && col < getNumCols());
    return highs_->getLp().col_upper_[col];
}

const std::vector<double>& LpHighs::getColSol() { return answer().solution.col_value; }

std::vector<int> LpHighs::getBasicVariables() {
    if (getNumRows() == 0) return {};
    if (useKept_ && kept_->basicKnown) return kept_->basicVariables;
    const HighsBasis& basis = highs_->getBasis();
    if (highs_->getNumNz() == 0 || basis.alien) {
        // The library's own query crashes on a matrix without entries, and on a basis it did not
        // factor itself (the crossover's after an interior-point solve). Such a basis has no
        // order of its own: its basic columns are those the library marks basic.
        std::vector<int> basic;
        if (!basis.valid) return basic;
        for (std::size_t j = 0; j < basis.col_status.size(); ++j)
            if (basis.col_status[j] == HighsBasisStatus::kBasic)
                basic.push_back(static_cast<int>(j));
        return basic;
    }
    std::vector<int> basic(static_cast<std::size_t>(getNumRows()), -1);
    if (highs_->getBasicVariables(basic.data()) == HighsStatus::kError) return {};
    // Negative entries name basic row slacks.
    std::erase_if(basic, [](int index) { return index < 0; });
    return basic;
}

const std::vector<double>& LpHighs::getReducedSol() { return answer().solution.col_dual; }

bool LpHighs::hasValidDuals() const {
    if (solvedWithoutColumns()) return true;
    const Answer result = answer();
    return (result.status == HighsModelStatus::kOptimal ||
            (pdlp_ && result.status == HighsModelStatus::kUnknown)) &&
           result.solution.dual_valid;
}

bool LpHighs::solvedWithoutColumns() const {
    // The library resets its model status whenever the LP changes.
    return withoutColumnsFeasible_ && answer().status == HighsModelStatus::kModelEmpty;
}

const std::vector<double>& LpHighs::getDualSol() {
    if (solvedWithoutColumns()) return zeroDuals_;
    if (hasValidDuals()) return answer().solution.row_dual;
    if (answer().status == HighsModelStatus::kInfeasible) {
        if (!dualRayCache_) dualRayCache_ = std::make_unique<std::vector<double>>();
        dualRayCache_->resize(static_cast<std::size_t>(getNumRows()));
        bool hasRay = false;
        if (highs_->getDualRay(hasRay, dualRayCache_->data()) == HighsStatus::kOk && hasRay)
            return *dualRayCache_;
    }
    throw std::domain_error("No dual solution found");
}

const std::vector<double>& LpHighs::getRowLower() { return highs_->getLp().row_lower_; }

const std::vector<double>& LpHighs::getRowUpper() { return highs_->getLp().row_upper_; }

void LpHighs::applyDeadline() {
    const Deadline& deadline = deadline_;
    const bool mip = highs_->getLp().isMip();
    if (mip) keepMipPresolveOff();
    if (!deadline.isSet()) {
        // A time_limit given through LpSolverParam is a limit all the same.
        if (ownTimeLimit_ < std::numeric_limits<double>::infinity() && mip) keepMipPhasesTimed();
        return;
    }
    const double limit = std::min(ownTimeLimit_, deadline.remainingSeconds());
    // The library tests its limit against a run clock that goes on over all earlier runs of
    // the object: start it again so that the limit counts from this run.
    highs_->zeroAllClocks();
    if (highs_->setOptionValue("time_limit", limit) != HighsStatus::kOk)
        logger_.warn("LpHighs: option time_limit={} rejected by the LP library", limit);
    if (mip) keepMipPhasesTimed();
}

void LpHighs::setOption(const char* name, const auto& value) {
    if (highs_->setOptionValue(name, value) != HighsStatus::kOk)
        logger_.warn("LpHighs: option {}={} rejected by the LP library", name, value);
}

void LpHighs::keepMipPresolveOff() {
    // The library's MIP presolve (1.13.1) crashes (SIGSEGV) or never returns on some small
    // MIPs whose equations chain columns of both kinds, as a master holding `2 x subproblem == 1`
    // with continuous and integral columns gives (tests/master/data: presolve_doubleton_crash.mps,
    // infeasible, dies; presolve_doubleton_loop.mps, four columns, never returns). Both happen in
    // its loop over the equations of at most two entries (removeDoubletonEquations, through the
    // row presolve into the doubleton-equation rule and the removal of row singletons), which
    // runs whatever rules are switched off: without the doubleton-equation rule both models fail
    // as before, and without every rule that can be switched off both never return. So every
    // MIP runs without presolve, whatever LpSolverParam says, and without restarts (a restart
    // presolves again). The library's heuristics that solve a sub-MIP (RINS, RENS and the root
    // reduced-cost fixing, all through HighsPrimalHeuristics::solveSubMip) set presolve on for
    // it whatever the option says, so they go off too; its other heuristics stay. On the 25-
    // customer classic routing instances the heuristics' MIPs found as many solutions without
    // them.
    setOption("presolve", std::string(kHighsOffString));
    setOption("mip_allow_restart", false);
    setOption("mip_heuristic_run_rins", false);
    setOption("mip_heuristic_run_rens", false);
    setOption("mip_heuristic_run_root_reduced_cost", false);
}

void LpHighs::keepMipPhasesTimed() {
    // The MIP solver reads its clock in the search and in the root LP, but not within several
    // phases before them: presolve (its probing and enumeration of small rows end in clique
    // merging, the other rules run between two clock reads), symmetry detection, the presolve of
    // a restart, and the feasibility-jump heuristic. On a restricted master of thousands of path
    // columns these ran for seconds to minutes past a limit of one second. Presolve, restarts and
    // the sub-MIPs that would presolve are off for every MIP; a MIP under a deadline runs without
    // symmetry detection and the feasibility jump too. Other options stay as the caller set them.
    setOption("mip_detect_symmetry", false);
    setOption("mip_heuristic_run_feasibility_jump", false);
}

// The library's parallel dual simplex (PAMI: simplex_strategy 3, and what its dual simplex becomes
// under parallel=on) waits for ever in its task synchronisation on master LPs as small as three
// rows, at every thread count; without a time limit the solve never ended. It is refused before
// any LP runs. parallel=on is refused whatever simplex_strategy says: this adapter re-solves with
// the dual simplex of its own accord after row changes, and the library runs it in its clean-ups.
// The values are read back from the library, so every spelling it accepts ("03", "+3") is caught.
// The serial dual (1), the other parallel variant (2), the primal (4), the library's own choice
// (0), parallel=off and parallel=choose stay.
void LpHighs::refuseEndlessOptions() const {
    const HighsOptions& options = highs_->getOptions();
    constexpr const char* kWhy = ": the LP library's parallel dual simplex can wait for ever on "
                                 "these LPs";
    if (options.parallel == kHighsOnString)
        throw std::invalid_argument(std::string("LpSolverParam parallel=on is refused") + kWhy +
                                    "; use parallel=off or parallel=choose");
    if (options.simplex_strategy == kSimplexStrategyDualMulti)
        throw std::invalid_argument(std::string("LpSolverParam simplex_strategy=3 is refused") + kWhy +
                                    "; use simplex_strategy 0, 1, 2 or 4");
}

void LpHighs::noteExplicitOption(const std::string& name) noexcept {
    if (name == "simplex_strategy") explicitStrategy_ = true;
    if (name == "presolve") explicitPresolve_ = true;
}

bool LpHighs::solveCold(detail::RecoveryCalls& calls) {
    // The retries change the library's random seed and mostly keep the basis. A warm start that
    // ends with the model status unknown (the dual simplex neither finished nor proved the LP
    // infeasible, seen at a branch node of a routing master) can end so under every seed; a start
    // from no basis with the library's own seed, then the primal simplex, answer such an LP.
    logger_.debug("LpHighs: the retries failed; solving again from no basis");
    calls.setRandomSeed(0);
    calls.clearSolver();
    if (calls.run() == detail::CallResult::Ok) return true;
    HighsInt strategy = 0;
    if (highs_->getOptionValue("simplex_strategy", strategy) != HighsStatus::kOk) return false;
    if (highs_->setOptionValue("simplex_strategy", 4) != HighsStatus::kOk) return false;
    const bool solved = calls.run() == detail::CallResult::Ok;
    highs_->setOptionValue("simplex_strategy", strategy);
    return solved;
}

LpHighs::Changes LpHighs::chooseSimplex() {
    const Changes changes = std::exchange(changes_, Changes::None);
    const HighsOptions& options = highs_->getOptions();
    if (options.solver != kSimplexString && options.solver != kHighsChooseString) return changes;
    if (changes == Changes::None && highs_->getBasis().valid) return changes;  // as last time
    const bool warm = highs_->getBasis().valid && !highs_->getLp().isMip();
    // Only the basis of an optimal solve is primal feasible: after an infeasible one (a master
    // entering phase I) the dual simplex goes on from where it stopped.
    const bool primalFeasible = lastModelStatus_ == static_cast<int>(HighsModelStatus::kOptimal);
    if (!explicitStrategy_) {
        const int strategy = !warm ? startStrategy_
                             : changes == Changes::Columns && primalFeasible
                                 ? static_cast<int>(kSimplexStrategyPrimal)
                                 : static_cast<int>(kSimplexStrategyDual);
        if (options.simplex_strategy != strategy &&
            highs_->setOptionValue("simplex_strategy", static_cast<HighsInt>(strategy)) != HighsStatus::kOk)
            logger_.warn("LpHighs: option simplex_strategy={} rejected by the LP library", strategy);
    }
    if (!explicitPresolve_) {
        const std::string presolve = warm ? std::string(kHighsOffString) : startPresolve_;
        if (options.presolve != presolve && highs_->setOptionValue("presolve", presolve) != HighsStatus::kOk)
            logger_.warn("LpHighs: option presolve={} rejected by the LP library", presolve);
    }
    return changes;
}

bool LpHighs::solveOnWorkingSet(Changes changes) {
    const HighsLp& lp = highs_->getLp();
    const HighsBasis& basis = highs_->getBasis();
    const HighsOptions& options = highs_->getOptions();
    const int numCols = lp.num_col_;
    const int numRows = lp.num_row_;
    const auto cols = static_cast<std::size_t>(numCols);
    if (pdlp_ || !basis.valid || lp.isMip() || lp.is_scaled_ || lp.sense_ != ObjSense::kMinimize ||
        !lp.a_matrix_.isColwise() || numRows == 0 ||
        (options.solver != kSimplexString && options.solver != kHighsChooseString) ||
        numCols < std::max(kWorkingSetMinColumns, kWorkingSetColumnsPerRow * numRows) ||
        lastRowDuals_.size() != static_cast<std::size_t>(numRows) ||
        basis.col_status.size() != cols || basis.row_status.size() != lastRowDuals_.size())
        return false;

    const std::vector<HighsInt>& start = lp.a_matrix_.start_;
    const std::vector<HighsInt>& index = lp.a_matrix_.index_;
    const std::vector<double>& value = lp.a_matrix_.value_;
    const double tolerance = options.dual_feasibility_tolerance;
    // c_j - a_j^T y: the library's reduced cost (column dual) for a minimisation.
    // Every round prices every column left out (thousands, with long paths' dozens of entries
    // each): four partial sums keep the multiply-adds from waiting on one another.
    const auto reducedCost = [&](std::size_t j, const std::vector<double>& duals) {
        const double* y = duals.data();
        auto k = static_cast<std::size_t>(start[j]);
        const auto end = static_cast<std::size_t>(start[j + 1]);
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        for (; k + 4 <= end; k += 4)
            for (std::size_t u = 0; u < 4; ++u)
                sum[u] += value[k + u] * y[static_cast<std::size_t>(index[k + u])];
        for (std::size_t u = 0; k < end; ++k, ++u) sum[u] += value[k] * y[static_cast<std::size_t>(index[k])];
        return lp.col_cost_[j] - ((sum[0] + sum[1]) + (sum[2] + sum[3]));
    };
    // Appends column j of the whole LP to a column-wise matrix (its start entry included).
    const auto copyColumn = [&](std::size_t j, std::vector<HighsInt>& starts,
                                std::vector<HighsInt>& indices, std::vector<double>& values) {
        starts.push_back(static_cast<HighsInt>(indices.size()));
        indices.insert(indices.end(), index.begin() + start[j], index.begin() + start[j + 1]);
        values.insert(values.end(), value.begin() + start[j], value.begin() + start[j + 1]);
    };

    // A column may stay out only while it is nonbasic at a lower bound of 0: leaving it out then
    // changes neither the rows' activities nor the objective. The rest is in from the start, and
    // so is every column that prices out against the last optimal duals; the columns that were
    // in the LP at that solve, with the costs they have now, did not (it was optimal), so only
    // the later ones are priced. The choice only decides how many rounds the working set takes:
    // the pricing after each round checks every column left out.
    // After other changes the basis need not be primal feasible, and the columns that were
    // nearly as good as the basic ones at the last duals go in too: the working LP must still
    // cover the rows once cuts were added or columns deleted.
    const bool columnsOnly = changes == Changes::Columns;
    const std::size_t priced = columnsOnly ? std::min(pricedAtLastDuals_, cols) : 0;
    inWorkingSet_.assign(cols, 0);
    workingCols_.clear();
    candidates_.clear();
    for (std::size_t j = 0; j < cols; ++j) {
        if (basis.col_status[j] != HighsBasisStatus::kLower || lp.col_lower_[j] != 0.0) {
            inWorkingSet_[j] = 1;
            workingCols_.push_back(static_cast<int>(j));
        } else if (j >= priced) {
            const double reduced = reducedCost(j, lastRowDuals_);
            if (reduced < -tolerance) {
                inWorkingSet_[j] = 1;
                workingCols_.push_back(static_cast<int>(j));
            } else if (!columnsOnly) {
                candidates_.push_back({reduced, static_cast<int>(j)});
            }
        }
    }
    // Keeps the candidates of least value, a few per row.
    const std::size_t few = kWorkingSetNearColumnsPerRow * static_cast<std::size_t>(numRows);
    const auto keepLeast = [&] {
        if (candidates_.size() <= few) return;
        std::nth_element(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(few),
                         candidates_.end());
        candidates_.resize(few);
    };
    keepLeast();
    for (const auto& candidate : candidates_) {
        inWorkingSet_[static_cast<std::size_t>(candidate.second)] = 1;
        workingCols_.push_back(candidate.second);
    }
    if (workingCols_.size() * 2 > cols) return false;  // hardly smaller than the whole LP

    if (!working_) {
        working_ = std::make_unique<Highs>();
        working_->setOptionValue("output_flag", false);
    }
    Highs& work = *working_;
    if (work.passOptions(options) != HighsStatus::kOk ||
        work.setOptionValue("presolve", std::string(kHighsOffString)) != HighsStatus::kOk)
        return false;
    HighsLp sub;
    sub.num_col_ = static_cast<HighsInt>(workingCols_.size());
    sub.num_row_ = numRows;
    sub.row_lower_ = lp.row_lower_;
    sub.row_upper_ = lp.row_upper_;
    sub.offset_ = lp.offset_;
    sub.a_matrix_.format_ = MatrixFormat::kColwise;
    sub.a_matrix_.num_col_ = sub.num_col_;
    sub.a_matrix_.num_row_ = numRows;
    sub.a_matrix_.start_.clear();
    HighsBasis subBasis;
    subBasis.valid = true;
    // The whole LP's basis restricted to columns that hold all its basic ones: as many basic
    // variables as rows, so the library need not factor it on receipt (an alien basis is factored
    // at setBasis and again when the run starts).
    subBasis.alien = false;
    subBasis.row_status = basis.row_status;
    for (const int col : workingCols_) {
        const auto j = static_cast<std::size_t>(col);
        sub.col_cost_.push_back(lp.col_cost_[j]);
        sub.col_lower_.push_back(lp.col_lower_[j]);
        sub.col_upper_.push_back(lp.col_upper_[j]);
        copyColumn(j, sub.a_matrix_.start_, sub.a_matrix_.index_, sub.a_matrix_.value_);
        subBasis.col_status.push_back(basis.col_status[j]);
    }
    sub.a_matrix_.start_.push_back(static_cast<HighsInt>(sub.a_matrix_.index_.size()));
    if (work.passModel(std::move(sub)) != HighsStatus::kOk ||
        work.setBasis(subBasis, "") != HighsStatus::kOk)
        return false;

    // Solve, price the columns left out against the working duals and take in those that price
    // out, until none does: the working basis, with every column left out nonbasic at 0, is then
    // optimal for the whole LP. The reduced costs of the columns left out go straight into the
    // kept result, which only counts once the last round succeeds.
    TARVEK_ASSERT(!useKept_);
    if (!kept_) kept_ = std::make_unique<KeptResult>();
    KeptResult& kept = *kept_;
    kept.solution.col_dual.resize(cols);
    HighsInt iterations = 0;
    std::vector<double> costs, lower, upper, values;
    std::vector<HighsInt> starts, indices;
    // The candidates of least value (a few per row) join the working LP, nonbasic at their lower
    // bound of 0: an optimal working basis stays primal feasible.
    const auto enterLeast = [&] {
        keepLeast();
        costs.clear(), lower.clear(), upper.clear(), values.clear(), starts.clear(), indices.clear();
        for (const auto& candidate : candidates_) {
            const auto j = static_cast<std::size_t>(candidate.second);
            costs.push_back(lp.col_cost_[j]);
            lower.push_back(lp.col_lower_[j]);
            upper.push_back(lp.col_upper_[j]);
            copyColumn(j, starts, indices, values);
            inWorkingSet_[j] = 1;
            workingCols_.push_back(static_cast<int>(j));
        }
        return work.addCols(static_cast<HighsInt>(candidates_.size()), costs.data(), lower.data(),
                            upper.data(), static_cast<HighsInt>(indices.size()), starts.data(),
                            indices.data(), values.data()) == HighsStatus::kOk;
    };
    bool primalNext = false;
    for (int round = 0; round < kWorkingSetMaxRounds; ++round) {
        // The library's run clock goes on over the object's earlier runs; the limit counts from
        // this run.
        work.zeroAllClocks();
        if (work.run() != HighsStatus::kOk) return false;
        if (work.getModelStatus() == HighsModelStatus::kInfeasible && !columnsOnly) {
            // The columns left out may still cover the rows: those that break the library's proof
            // of infeasibility most (a_j^T r > 0, largest first, for its dual ray r) enter.
            bool hasRay = false;
            ray_.resize(static_cast<std::size_t>(numRows));
            if (work.getDualRay(hasRay, ray_.data()) != HighsStatus::kOk || !hasRay) return false;
            candidates_.clear();
            for (std::size_t j = 0; j < cols; ++j) {
                if (inWorkingSet_[j] != 0) continue;
                const double farkas = reducedCost(j, ray_) - lp.col_cost_[j];  // -a_j^T r
                if (farkas < -tolerance) candidates_.push_back({farkas, static_cast<int>(j)});
            }
            if (candidates_.empty() || !enterLeast()) return false;
            continue;
        }
        if (work.getModelStatus() != HighsModelStatus::kOptimal || !work.getSolution().dual_valid)
            return false;
        iterations += work.getInfo().simplex_iteration_count;
        // The columns that enter next leave the optimal working basis primal feasible.
        if (!std::exchange(primalNext, true) && !explicitStrategy_ &&
            work.getOptions().simplex_strategy != kSimplexStrategyPrimal &&
            work.setOptionValue("simplex_strategy", static_cast<HighsInt>(kSimplexStrategyPrimal)) !=
                HighsStatus::kOk)
            return false;
        const std::vector<double>& duals = work.getSolution().row_dual;
        candidates_.clear();
        for (std::size_t j = 0; j < cols; ++j) {
            if (inWorkingSet_[j] != 0) continue;
            const double reduced = reducedCost(j, duals);
            kept.solution.col_dual[j] = reduced;
            if (reduced < -tolerance) candidates_.push_back({reduced, static_cast<int>(j)});
        }
        if (candidates_.empty()) {
            const HighsBasis& solvedBasis = work.getBasis();
            HighsBasis whole;
            whole.valid = true;
            // The working set's optimal basis, square by construction: no factorisation of the
            // whole LP at setBasis for a basis its next run factors anyway.
            whole.alien = false;
            whole.col_status.assign(cols, HighsBasisStatus::kLower);
            for (std::size_t w = 0; w < workingCols_.size(); ++w)
                whole.col_status[static_cast<std::size_t>(workingCols_[w])] =
                    solvedBasis.col_status[w];
            whole.row_status = solvedBasis.row_status;
            if (highs_->setBasis(whole, "") != HighsStatus::kOk) return false;

            // The whole LP's result: the rows' values and duals are the working set's, and so is
            // the information (a run of the whole LP from this basis makes no iteration).
            const HighsSolution& solved = work.getSolution();
            kept.solution.col_value.assign(cols, 0.0);
            for (std::size_t w = 0; w < workingCols_.size(); ++w) {
                const auto j = static_cast<std::size_t>(workingCols_[w]);
                kept.solution.col_value[j] = solved.col_value[w];
                kept.solution.col_dual[j] = solved.col_dual[w];
            }
            kept.solution.row_value = solved.row_value;
            kept.solution.row_dual = solved.row_dual;
            kept.solution.value_valid = true;
            kept.solution.dual_valid = true;
            kept.info = work.getInfo();
            kept.info.simplex_iteration_count = iterations;
            kept.status = HighsModelStatus::kOptimal;
            // Basic columns in the working basis's order, named in the whole LP; the library's
            // query crashes on a matrix without entries, where the library object works them out.
            kept.basicVariables.resize(static_cast<std::size_t>(numRows));
            kept.basicKnown =
                work.getNumNz() > 0 &&
                work.getBasicVariables(kept.basicVariables.data()) == HighsStatus::kOk;
            if (kept.basicKnown) {
                std::erase_if(kept.basicVariables, [](int index) { return index < 0; });
                for (int& index : kept.basicVariables)
                    index = workingCols_[static_cast<std::size_t>(index)];
            }
            return true;
        }
        // Far from the whole LP's optimum thousands may price out: the most attractive enter.
        if (!enterLeast()) return false;
    }
    return false;
}

LpInterface::LpStatus LpHighs::solve() {
    const Changes changes = chooseSimplex();
    // Nothing changed since the working set answered the last solve (a master loop that priced
    // nothing new): the same answer. A run of the whole LP would only confirm its basis, at the
    // cost of a pass of the library over every column.
    const bool unchanged = changes == Changes::None && !optionsChanged_;
    optionsChanged_ = false;
    if (unchanged && useKept_ && kept_->status == HighsModelStatus::kOptimal) {
        kept_->info.simplex_iteration_count = 0;
        return Optimal;
    }
    applyDeadline();
    withoutColumnsFeasible_ = false;
    // Most columns of a long column generation are nonbasic at 0 and never enter again, so a
    // re-solve from the basis of an optimal solve first runs on the few that matter (with the
    // primal simplex after column changes alone, which keep that basis primal feasible; with the
    // dual simplex after cuts, deleted rows, bounds or basic columns). When that ends optimal for
    // the whole LP it answers the solve; otherwise the whole LP runs from its own basis.
    useKept_ = false;
    if (changes != Changes::None &&
        lastModelStatus_ == static_cast<int>(HighsModelStatus::kOptimal)) {
        if (solveOnWorkingSet(changes)) {
            useKept_ = true;
            lastModelStatus_ = static_cast<int>(HighsModelStatus::kOptimal);
            lastRowDuals_ = kept_->solution.row_dual;
            pricedAtLastDuals_ = static_cast<std::size_t>(highs_->getNumCol());
            return Optimal;
        }
        applyDeadline();  // less the seconds the working set took
    }
    lastRowDuals_.clear();
    pricedAtLastDuals_ = 0;
    HighsStatus status = highs_->run();
    if (status == HighsStatus::kWarning) {
        const HighsSolution& solution = highs_->getSolution();
        if (detail::warningIsSuccess(modelStatusCode(*highs_), pdlp_, solution.value_valid,
                                     solution.dual_valid))
            status = HighsStatus::kOk;
    }
    if (toLpStatus(status) == Error) {
        if (pdlp_) {
            logger_.debug("PDLP solver error, deferring to master for barrier fallback");
            lastModelStatus_ = modelStatusCode(*highs_);
            return Error;
        }
        logger_.debug("LP numerical instability detected");
        logger_.debug("LpHighs: the library answered {} with model status {}", static_cast<int>(status),
                      highs_->modelStatusToString(highs_->getModelStatus()));
        LibraryRecovery calls(*highs_, logger_, deadline_);
        switch (detail::recoverSolve(calls, settings_.Lp_MaxIterationsRecover)) {
            case detail::Recovery::Recovered:
                break;
            case detail::Recovery::Failed:
                if (settings_.Lp_MaxIterationsRecover == 0 || deadline_.passed() || !solveCold(calls)) return Error;
                break;
            case detail::Recovery::Stopped:
                // The deadline ended the retries: a stop at the time limit, not a verdict.
                lastModelStatus_ = static_cast<int>(HighsModelStatus::kTimeLimit);
                return Other;
        }
    }
    const int modelStatus = modelStatusCode(*highs_);
    lastModelStatus_ = modelStatus;
    if (modelStatus == static_cast<int>(HighsModelStatus::kModelEmpty)) {
        // No column (a master before its first path, or with lazy variables only): the library
        // gives no solution, whether or not 0 satisfies the rows.
        const HighsLp& lp = highs_->getLp();
        const double tolerance = highs_->getOptions().primal_feasibility_tolerance;
        for (int i = 0; i < lp.num_row_; ++i)
            if (lp.row_lower_[i] > tolerance || lp.row_upper_[i] < -tolerance) return Infeasible;
        withoutColumnsFeasible_ = true;
        zeroDuals_.assign(static_cast<std::size_t>(lp.num_row_), 0.0);
        return Optimal;
    }
    const HighsSolution& solution = highs_->getSolution();
    const LpStatus result =
        detail::mapModelStatus(modelStatus, pdlp_, solution.value_valid, solution.dual_valid);
    if (pdlp_ && result == Error)
        logger_.debug("LpHighs: PDLP returned modelStatus={}, reporting as error for barrier fallback",
                      modelStatus);
    if (result == Optimal && !pdlp_ && solution.dual_valid) {
        lastRowDuals_ = solution.row_dual;
        pricedAtLastDuals_ = static_cast<std::size_t>(highs_->getNumCol());
    }
    return result;
}

std::unique_ptr<LpInterface> LpHighs::clone() {
    auto copy = std::make_unique<LpHighs>(logger_, settings_, exec_, deadline_);
    Highs& target = *copy->highs_;
    // A copy without the model or options would silently solve something else.
    if (target.passModel(highs_->getLp()) == HighsStatus::kError) throw std::domain_error("LP error");
    const HighsBasis& basis = highs_->getBasis();
    if (basis.valid && target.setBasis(basis, "") == HighsStatus::kError)
        logger_.warn("LpHighs: basis rejected by the copy of the LP");
    if (target.passOptions(highs_->getOptions()) == HighsStatus::kError)
        throw std::domain_error("LP error");
    // The copy has this LP's basis, so what changed since its solve holds for the copy too.
    copy->changes_ = changes_;
    copy->explicitStrategy_ = explicitStrategy_;
    copy->explicitPresolve_ = explicitPresolve_;
    return copy;
}

void LpHighs::writeModel(const std::string& fileName) {
    // The library opens the file by name: it writes inside a directory only this user can enter,
    // and the finished file replaces the target, so a planted symlink redirects nothing.
    const ReplaceResult result = replaceFileByName(fileName, [this](const std::string& file) {
        return highs_->writeModel(file) != HighsStatus::kError;
    });
    if (result != ReplaceResult::Replaced)
        logger_.warn("LpHighs: writing the LP to {} failed", fileName);
}

double LpHighs::getInfinity() { return std::numeric_limits<double>::infinity(); }

double LpHighs::getObjectiveValue() {
    if (solvedWithoutColumns()) return highs_->getLp().offset_;
    return answer().info.objective_function_value;
}

double LpHighs::getPrimalObjectiveValue() { return getObjectiveValue(); }

std::optional<double> LpHighs::getDualObjectiveValue() {
    // Only the duals of an optimal solve (or of a PDLP stop with both
    // solutions valid) give a bound; the library still computes a value from
    // the phase-I or limit-stop duals it marks valid, which is no bound.
    if (!hasValidDuals()) return std::nullopt;
    if (solvedWithoutColumns()) return highs_->getLp().offset_;
    // The library's own computation, on the result the queries read.
    double value = 0.0;
    if (!computeDualObjectiveValue(highs_->getModel(), answer().solution, value))
        throwStatus(Error);
    return value;
}

LpInterface::BasisHandle LpHighs::getBasis() { return &highs_->getBasis(); }

bool LpHighs::isBasisValid() { return highs_->getBasis().valid; }

bool LpHighs::getBasisStatus(std::vector<BasisStatus>& columns, std::vector<BasisStatus>& rows) {
    const HighsBasis& basis = highs_->getBasis();
    if (!basis.valid || basis.col_status.size() != static_cast<std::size_t>(getNumCols()) ||
        basis.row_status.size() != static_cast<std::size_t>(getNumRows()))
        return false;
    const auto convert = [](const std::vector<HighsBasisStatus>& from, std::vector<BasisStatus>& to) {
        to.resize(from.size());
        for (std::size_t k = 0; k < from.size(); ++k) {
            switch (from[k]) {
                case HighsBasisStatus::kLower: to[k] = BasisStatus::Lower; break;
                case HighsBasisStatus::kBasic: to[k] = BasisStatus::Basic; break;
                case HighsBasisStatus::kUpper: to[k] = BasisStatus::Upper; break;
                case HighsBasisStatus::kZero: to[k] = BasisStatus::Zero; break;
                default: return false;
            }
        }
        return true;
    };
    return convert(basis.col_status, columns) && convert(basis.row_status, rows);
}

void LpHighs::setBasis(BasisHandle basis) {
    noteChange(Changes::Other);
    ageKept(Aging::Basis);
    if (highs_->setBasis(*static_cast<const HighsBasis*>(basis), "") != HighsStatus::kOk)
        logger_.warn("LpHighs: basis rejected by the LP library");
}

LpInterface::SavedBasis LpHighs::saveBasis() {
    const HighsBasis& basis = highs_->getBasis();
    if (!basis.valid) return nullptr;
    return std::make_shared<const HighsBasis>(basis);
}

void LpHighs::changeColsIntegrality(std::vector<int>& mask,
                                    std::vector<model::Variable::Domain>& domains) {
    TARVEK_ASSERT(mask.size() == domains.size());
    TARVEK_ASSERT(mask.size() == static_cast<std::size_t>(getNumCols()));
    std::vector<HighsVarType> types(domains.size());
    for (std::size_t i = 0; i < domains.size(); ++i)
        types[i] = domains[i] == model::Variable::Domain::Continuous ? HighsVarType::kContinuous
                                                                     : HighsVarType::kInteger;
    noteChange(Changes::Other);
    const HighsStatus status = highs_->changeColsIntegrality(mask.data(), types.data());
    if (status != HighsStatus::kError) ageKept(Aging::Status);
    if (status != HighsStatus::kOk)
        logger_.warn("LpHighs: column integrality rejected by the LP library");
}

void LpHighs::setSolution(std::vector<double>&& values) {
    HighsSolution solution;
    solution.col_value = std::move(values);
    solution.value_valid = false;
    solution.dual_valid = false;
    if (highs_->setSolution(solution) == HighsStatus::kError) {
        logger_.warn("LpHighs: start solution rejected by the LP library");
        return;
    }
    if (useKept_) {
        // The library drops its model status, information and basis and takes the new values; its
        // duals stay behind, invalid, as the kept ones do.
        const HighsSolution& library = highs_->getSolution();
        kept_->status = highs_->getModelStatus();
        kept_->info = highs_->getInfo();
        kept_->basicKnown = false;
        kept_->solution.value_valid = library.value_valid;
        kept_->solution.dual_valid = library.dual_valid;
        kept_->solution.col_value = library.col_value;
        kept_->solution.row_value = library.row_value;
        fitKeptToModel();
    }
}

std::vector<LpInterface::MipSolution> LpHighs::getSavedMipSolutions() {
    std::vector<MipSolution> result;
    const auto& saved = highs_->getSavedMipSolutions();
    result.reserve(saved.size());
    for (const HighsObjectiveSolution& solution : saved)
        result.emplace_back(solution.objective, std::cref(solution.col_value));
    return result;
}

bool LpHighs::setMipWatcher(MipWatcher watcher) {
    constexpr int kEvents[] = {kCallbackMipImprovingSolution, kCallbackMipInterrupt};
    if (!watcher) {
        for (const int event : kEvents) highs_->stopCallback(event);
        return highs_->setCallback(HighsCallbackFunctionType{}) == HighsStatus::kOk;
    }
    const auto callback = [watcher = std::move(watcher)](int type, const std::string&,
                                                         const HighsCallbackOutput* out,
                                                         HighsCallbackInput* in, void*) {
        const double primalBound = out != nullptr ? out->mip_primal_bound : 0.0;
        if (type == kCallbackMipImprovingSolution) {
            watcher(MipEvent::ImprovingSolution, primalBound);
        } else if (type == kCallbackMipInterrupt) {
            if (watcher(MipEvent::InterruptCheck, primalBound) && in != nullptr)
                in->user_interrupt = true;
        }
    };
    if (highs_->setCallback(callback) != HighsStatus::kOk) return false;
    for (const int event : kEvents) {
        if (highs_->startCallback(event) != HighsStatus::kOk) return false;
    }
    return true;
}

void LpHighs::setParam(const std::string& name, const std::string& value) {
    optionsChanged_ = true;
    noteExplicitOption(name);
    if (highs_->setOptionValue(name, value) != HighsStatus::kOk)
        logger_.warn("LpHighs: option {}={} rejected by the LP library", name, value);
}

void LpHighs::setParam(const std::string& name, bool value) {
    optionsChanged_ = true;
    noteExplicitOption(name);
    if (highs_->setOptionValue(name, value) != HighsStatus::kOk)
        logger_.warn("LpHighs: option {}={} rejected by the LP library", name, value);
}

void LpHighs::setParam(const std::string& name, int value) {
    optionsChanged_ = true;
    noteExplicitOption(name);
    if (highs_->setOptionValue(name, static_cast<HighsInt>(value)) != HighsStatus::kOk)
        logger_.warn("LpHighs: option {}={} rejected by the LP library", name, value);
}

std::optional<int> LpHighs::getSimplexIterationLimit() {
    HighsInt limit = 0;
    if (highs_->getOptionValue("simplex_iteration_limit", limit) != HighsStatus::kOk || limit >= kHighsIInf)
        return std::nullopt;
    return static_cast<int>(limit);
}

void LpHighs::setParam(const std::string& name, double value) {
    optionsChanged_ = true;
    noteExplicitOption(name);
    if (highs_->setOptionValue(name, value) != HighsStatus::kOk)
        logger_.warn("LpHighs: option {}={} rejected by the LP library", name, value);
}

void LpHighs::getInfo(const std::string& name, int& value) {
    HighsInt read = 0;
    if (readInfo(*highs_, answer().info, name, read))
        value = read;
    else
        logger_.warn("LpHighs: information value {} not available", name);
}

void LpHighs::getInfo(const std::string& name, double& value) {
    double read = 0.0;
    if (readInfo(*highs_, answer().info, name, read))
        value = read;
    else
        logger_.warn("LpHighs: information value {} not available", name);
}

int LpHighs::getLpType() { return 0; }

int LpHighs::getIterationCount() {
    static constexpr std::array<const char*, 3> kCounts = {
        "simplex_iteration_count", "ipm_iteration_count", "pdlp_iteration_count"};
    const HighsInfo& info = answer().info;
    for (const char* name : kCounts) {
        HighsInt count = 0;
        // Before any solve the information is invalid: no iterations.
        if (readInfo(*highs_, info, name, count) && count != 0) return count;
    }
    return 0;
}

std::optional<std::vector<double>> LpHighs::getDualRay() {
    if (answer().status != HighsModelStatus::kInfeasible) return std::nullopt;
    std::vector<double> ray(static_cast<std::size_t>(getNumRows()), 0.0);
    bool hasRay = false;
    if (highs_->getDualRay(hasRay, ray.data()) != HighsStatus::kOk || !hasRay) return std::nullopt;
    return ray;
}

std::string LpHighs::currentSolver() const {
    std::string solver;
    if (highs_->getOptionValue("solver", solver) != HighsStatus::kOk)
        logger_.warn("LpHighs: option solver not readable");
    return solver;
}

std::string LpHighs::selectSolver(const std::string& name) {
    optionsChanged_ = true;
    if (highs_->setOptionValue("solver", name) != HighsStatus::kOk) {
        // "hipo" exists only in library builds with its linear-algebra back end.
        logger_.debug("LpHighs: solver {} not available, falling back to ipm", name);
        if (highs_->setOptionValue("solver", std::string("ipm")) != HighsStatus::kOk)
            logger_.warn("LpHighs: option solver=ipm rejected by the LP library");
    }
    return currentSolver();
}

void LpHighs::switchToPDLP(double tolerance, int) {
    double primal = 0.0;
    double dual = 0.0;
    if (highs_->getOptionValue("primal_feasibility_tolerance", primal) == HighsStatus::kOk)
        savedPrimalFeasibilityTolerance_ = primal;
    else
        logger_.warn("LpHighs: option primal_feasibility_tolerance not readable");
    if (highs_->getOptionValue("dual_feasibility_tolerance", dual) == HighsStatus::kOk)
        savedDualFeasibilityTolerance_ = dual;
    else
        logger_.warn("LpHighs: option dual_feasibility_tolerance not readable");
    setParam("solver", std::string("pdlp"));
    setParam("primal_feasibility_tolerance", tolerance);
    setParam("dual_feasibility_tolerance", tolerance);
    // The mode follows what the library will really run.
    pdlp_ = currentSolver() == "pdlp";
    logger_.debug("LpHighs: Switched to PDLP with tolerance={}", tolerance);
}

void LpHighs::switchToBarrier(int) {
    barrierSolver_ = selectSolver(barrierSolver_);
    setParam("primal_feasibility_tolerance", savedPrimalFeasibilityTolerance_);
    setParam("dual_feasibility_tolerance", savedDualFeasibilityTolerance_);
    pdlp_ = barrierSolver_ == "pdlp";
    logger_.debug("LpHighs: Switched to {} (barrier/IPM)", barrierSolver_);
}

bool LpHighs::isPDLP() { return pdlp_; }

int LpHighs::getLastLpStatus() { return lastModelStatus_; }

std::string LpHighs::getLastLpStatusText() {
    return std::to_string(lastModelStatus_) + " (" +
           highs_->modelStatusToString(static_cast<HighsModelStatus>(lastModelStatus_)) + ")";
}

bool LpHighs::isLastStatusUnbounded() {
    return lastModelStatus_ == static_cast<int>(HighsModelStatus::kUnbounded);
}

bool LpHighs::isLastStatusTimeLimit() {
    return lastModelStatus_ == static_cast<int>(HighsModelStatus::kTimeLimit);
}

}  // namespace tarvek::lp
