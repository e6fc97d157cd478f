#pragma once

// The column-generation master of one branch node.
//
// Master::solve() runs column generation on the tree's one master LP: solve the LP (phase I with
// artificial columns, or Farkas pricing, while it is infeasible), read the row duals, smooth them
// when dual stabilisation is on, separate lazy rows and columns, let the pricer find paths of
// negative reduced cost, turn them into path columns, update and re-solve the LP, raise the
// node's lower bound and store integral LP solutions, until nothing is left to add, the node's
// gap is closed or a limit is reached.
//
// Invariants the code relies on and keeps:
// - The node's lower bound moves only on proof: after a pricing pass in which every graph model
//   ran a complete exact search with the LP's own duals (Pricer::allPricedExactly and no
//   smoothing), from the LP's dual objective, optionally corrected by the minimum reduced costs
//   of that pricing (a Lagrangian bound of the priced duals). Heuristic or smoothed pricing never
//   moves it.
// - A time or iteration limit leaves the node open: the solve returns TimeLimit or
//   IterationLimit, also in phase I. Only a phase I that ran out of columns after an exact
//   pricing of every graph model is Infeasible; one whose last pricing was not exact also
//   returns IterationLimit.
// - No row enters or leaves the LP and no column leaves it while phase-I artificial columns are
//   in the LP: the artificial columns have no pool entry and name their rows by LP index.
// - Farkas pricing prices with the library's dual ray; a phase I without one (the library has
//   none for an LP without columns) uses artificial columns for that node.
// - An LP proven unbounded, or stopped by a limit of the LP library, ends the solve with an
//   exception: neither is taken for infeasibility.
// - A priced path that equals a path column of the pool is not added again.
// - A pass whose improving paths are all LP columns (held at their upper bound) proves nothing
//   by itself: the search past them finds other paths or proves there are none, else the node
//   ends unproven (pricingUnproven()), as after a pricing cut short or skipped.
// - An LP solution is integral only when every path column of a non-continuous graph model and
//   every non-continuous master variable has an integral value.
//
// - ng-set separation grows the graph models' neighbourhoods from the cycles of the LP's path
//   columns (NgSets.hpp) and takes out of the LP every column of those graph models that the
//   grown neighbourhoods forbid, so that the LP holds only paths that pricing may return.
//
// - Pricing and separation run through PricingInterface and SeparationInterface, whose
//   implementations the builder of the root master hands in; a child's are made from its
//   parent's. The separation gets the fractional paths of the LP from the master.
//
// - Subset-row cuts found by the separation become cut rows of the cut graph (kCutGraph); when a graph model's
//   labels cannot hold their memory, the separator gives cuts up and their rows are rebuilt or
//   taken out of the LP.
//
// - A pass priced with predicted duals (learning hooks) proposes columns only: it never changes
//   or solves the LP and never moves the bound.
//
// - With Master_UsePDLPWithFallback the LP starts every solve in PDLP and leaves it for the
//   barrier solver for good on slow or stagnant solves, an error, or a faster barrier checkpoint.

#include "instance/GraphData.hpp"
#include "master/DataMapper.hpp"
#include "master/DualStabiliser.hpp"
#include "master/LpBuilder.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterHooks.hpp"
#include "master/NgSets.hpp"
#include "master/NodeServices.hpp"
#include "master/PathColumnIndex.hpp"
#include "master/PdlpTracker.hpp"
#include "master/PricingInterface.hpp"
#include "master/SearchServices.hpp"
#include "master/SeparationInterface.hpp"
#include "ml/DualDataCollector.hpp"
#include "ml/DualPredictor.hpp"
#include "runtime/Bound.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Timer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;
struct SolveContext;

class Master {
public:
    // The outcome of solve(). The names are the words of the master's log lines.
    enum class Status : std::int32_t {
        Running = 0,
        Fractional = 1,
        Feasible = 2,
        Infeasible = 3,
        GapLimit = 4,
        TimeLimit = 5,
        IterationLimit = 6,
    };


    // What the master keeps for the dual predictor: the duals of the last two updates, the LP
    // figures of the last update, the columns found with predicted duals and not yet in the LP,
    // and the counts of predicted passes.
    // Of the LP figures it keeps the objectives, the sizes and the changes; the row counts and
    // the phase are read when a prediction is made.
    struct MLPredictionState : ml::LpFigures {
        std::vector<ml::DualValue> previousDuals;
        std::vector<ml::DualValue> currentDuals;
        std::vector<std::uint32_t> pendingColumns;
        double prevLpObjective = 0.0;
        double reducedCostMin = 0.0;
        double reducedCostMean = 0.0;
        std::uint32_t numNegativeReducedCosts = 0;
        std::uint32_t consecutivePredictions = 0;
        std::uint32_t totalPredictions = 0;
        std::uint32_t failedPredictions = 0;
        bool valid = false;
    };


    using UpperBound = SearchServices::UpperBound;
    using LowerBound = SearchServices::LowerBound;

    // The root master of a search: every service of `services` (the context receives the run
    // statistics of the root's solves) and `solutions` must outlive the master and every child
    // built from it. `pricer` and `separator` (not null) price and separate over the same graph
    // models, rows and settings. Throws std::invalid_argument when either is null.
    Master(const SearchServices& services, SolutionStoreInterface& solutions, BranchNodeInterface& node,
           std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator);
    // The master of a child node: the parent's builder, pricing, separation and path index carry over;
    // everything else starts anew.
    Master(Master& parent, BranchNodeInterface& node);
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;
    ~Master();

    // Column generation of the node (see the file comment). Throws std::domain_error "LP error in
    // master" when the LP fails.
    Status solve();

    void setIsHeuristic(bool flag);
    // Column generation for a first solution when the time left is short: out of phase I
    // pricing at the heuristic levels only (the exact level too while the LP is integral, see
    // below) and at most `maxIterations` iterations after
    // setIsHeuristic or phase I (0: no cap), no cuts, so that a dive step costs a few cheap pricing passes.
    // Its phase II solves prove no bound. A phase I whose artificial columns stop shrinking
    // ends IterationLimit (see phaseIStalled). Stays until set off.
    // With `exactWhenIntegral` an integral LP lets pricing climb to the exact level.
    void setFirstSolutionMode(bool on, std::uint32_t maxIterations = 0, bool exactWhenIntegral = false) noexcept {
        heuristicPricingOnly_ = on;
        firstSolutionIterations_ = on ? maxIterations : 0;
        exactWhenIntegral_ = on && exactWhenIntegral;
    }
    // Whether the last solve() was a first-solution solve whose phase I gave up: its artificial
    // columns stopped shrinking, the sign of roundings that the columns priced cannot repair.
    bool phaseIStalled() const noexcept { return phaseIStalled_; }
    // The hooks of the model above the solver (start columns, pricing filter); a child master
    // takes its parent's. Null: none.
    void setHooks(std::shared_ptr<const MasterHooks> hooks) { hooks_ = std::move(hooks); }

    // What the last solve() left for the driver, the dives and tests.
    // The loop iterations of the solves so far.
    std::uint32_t iterations() const noexcept { return iteration; }
    // Why a root phase I proved the LP infeasible (Infeasibility_Detect), else none.
    const std::optional<InfeasibilityReport>& phaseIReport() const noexcept { return phaseIReport_; }
    // Puts back a report saved before solves that must not change what the node's own solve
    // left (the dives of the primal heuristic).
    void restorePhaseIReport(std::optional<InfeasibilityReport> report) {
        phaseIReport_ = std::move(report);
    }
    bool inPhaseI() const noexcept { return inPhaseI_; }
    bool hasArtificialColumns() const noexcept;
    bool isFeasibleSolution() const;
    // An LP solution can be fractional in its path columns while every flow that branching
    // reads is integral (per graph the flows over edges and out of vertices, per graph model the
    // paths ending at each target): no branching decision cuts it off. This looks for integral
    // values of the same LP path columns that give the same flows (a bounded search; a path may
    // count at another target with the same ends, of its graph model or of another one on the
    // same graph whose rules accept it), else for legal walks with each graph model's own
    // integral flows (redecomposeWalks), checks them on a copy of the LP with every integral
    // column fixed, and stores the solution found.
    // Returns whether it stored one at the LP's objective, which then solves the node.
    bool storeRecombinedSolution();
    double getVertexValue(model::GraphId graph, model::VertexId vertex) const {
        return vertexValues_[graph][vertex];
    }
    double getEdgeValue(model::GraphId graph, model::EdgeId edge) const {
        return edgeValues_[graph][edge];
    }
    // Whether the last solve() ended with nothing left to add after a pricing pass that proved
    // nothing (an exact search cut short, skipped or failed, smoothed duals, or a search past
    // LP columns at their bound that gave up): its Feasible or Fractional solution stands, but
    // the node proves nothing; in phase I it ends IterationLimit.
    bool pricingUnproven() const noexcept { return pricingUnproven_; }
    // The time per step of the last solve() (LP, pricing, updates, ...).
    const Timer& lastTimer() const noexcept { return lastTimer_; }
    // PDLP: isUsingPDLP: Master_UsePDLPWithFallback is set, the master has not settled on
    // barrier and the LP runs PDLP.
    bool isUsingPDLP() const;
    const PDLPPerformanceTracker& pdlpTracker() const noexcept { return pdlpTracker_; }
    // Learning (dual snapshots, predicted duals).
    const MLPredictionState& mlPredictionState() const noexcept { return mlPredictionState_; }
    const ml::DualDataCollector* dualDataCollector() const noexcept {
        return dualDataCollector_.get();
    }
    bool hasDualPredictor() const noexcept { return dualPredictor_ != nullptr; }

private:
    // The steps of the loop and their state; tests drive them through MasterTestAccess.
    friend struct MasterTestAccess;

    // Row duals, LP values and reduced costs at or below this magnitude count as zero.
    static constexpr double kZero = numeric::kZeroTolerance;

    struct SolveState {
        Timer::TimePoint start;
        Timer timer;
        Status status = Status::Running;
        bool hasLazyRows = false;
        bool hasLazyCols = false;
    };

    struct Indices {
        std::vector<std::uint32_t> colsToAdd, colsToRemove, rowsToAdd, rowsToRemove;
        void clearAdds() {
            colsToAdd.clear();
            rowsToAdd.clear();
        }
        void clearRemoves() {
            colsToRemove.clear();
            rowsToRemove.clear();
        }
        void clear() {
            clearRemoves();
            clearAdds();
        }
    };

    struct LoopState {
        std::vector<RowDual> duals;
        Indices indices;
        // The duals priced are the LP's own (not smoothed).
        bool lpDuals = true;
        // Pricing queued paths of negative reduced cost that are not LP columns.
        bool pathsFound = false;
        bool lpSolutionStored = false;
        bool lazyColsAdded = false;
        bool lazyRowsAdded = false;
        bool columnsGenerated = false;
        bool cutsAdded = false;
        bool ngSetUpdated = false;
        bool lazySeparated = false;
        // The pricing of this iteration proved, with the LP's own duals, that no path beyond the
        // ones it queued has negative reduced cost.
        bool pricingExact = false;
        bool hasUpdate() const noexcept {
            return lazyColsAdded || lazyRowsAdded || columnsGenerated || cutsAdded || ngSetUpdated;
        }
    };

    struct PricingResult {
        bool redo = false;
        bool lowerBoundValid = false;
        bool columnsGenerated = false;
    };

    // Rows in the LP by type: original constraints (and convexity rows), branch rows, lazy rows,
    // subset-row cuts.
    struct RowTypeCounts {
        std::uint32_t original = 0;
        std::uint32_t branch = 0;
        std::uint32_t lazy = 0;
        std::uint32_t subsetRow = 0;
    };

    enum class PredictedPass { None, Queued, Redo };

    // (lazy rows in the row pool, master-variable columns outside the LP).
    std::pair<bool, bool> calcHasLazy() const;

    // LP solves and phases.
    // Throws std::domain_error "LP error in master" (with the library's status when a limit of
    // the LP library stopped the solve), or "Master LP is unbounded: ..." for an LP proven
    // unbounded.
    lp::LpInterface::LpStatus solveLp(SolveState& state, Timer::Type type);
    void reSolveLp(SolveState& state);
    // Phase I after a solve without an optimum: Farkas pricing when it is on and the library has
    // a dual ray, else artificial columns (and the phase-I LP solved).
    void enterPhaseI(SolveState& state);
    void changeToPhaseI();
    void changeToPhaseII();
    bool isArtificial(int lpColumn) const noexcept;
    // The second way of storeRecombinedSolution: where the fractional walks of each graph model
    // add up to integral edge and target flows, legal walks that use every edge as often as
    // those flows say (the same cost) replace them. `values` holds the LP's column values with
    // every integral path column to be set here; the walks that are no LP column yet go to
    // `added` (pool indices, as queuePath gives them) with their values in `addedValues`.
    bool redecomposeWalks(const std::vector<double>& x, std::vector<double>& values,
                          std::vector<std::uint32_t>& added, std::vector<double>& addedValues);
    bool isTimeLimitReached(SolveState& state);
    bool isMaxIterationsReached(SolveState& state);
    bool isPhaseIStalled();
    // The sum of the artificial columns' values in a phase I with them (the LP's objective
    // unless the phase keeps the columns' costs).
    double artificialSum();
    // The cost of a first-solution phase I's artificial columns: 10 times the largest column
    // cost, at least 10.
    double firstSolutionPenalty();
    // First-solution pricing: the duals of rows without a negative entry that the path columns
    // held at a positive lower bound fill to their upper bound lowered to minus
    // firstSolutionPenalty (added when missing). Returns those rows (row pool indices).
    std::vector<std::uint32_t> closeFullRows(std::vector<RowDual>& duals);
    void updateLowerBound(const LoopState& loop);
    // Whether the hooks ask for the bound corrected by the reduced costs of a pass that found
    // paths (MasterHooks::reducedCostLowerBound).
    bool reducedCostLowerBound() const noexcept {
        return hooks_ != nullptr && hooks_->reducedCostLowerBound;
    }
    void storeSolution();
    bool isGapClosed() const;
    bool checkClosedGap(SolveState& state, LoopState& loop, bool updateLowerBound,
                        bool storeSolution, std::string_view message);
    bool checkNoUpdates(SolveState& state, LoopState& loop, bool exactPricing);

    // Pricing and the LP update.
    PricingResult solvePricing(SolveState& state, LoopState& loop, bool exactPricing);
    // Prices with `duals` and appends to `out` the pool indices of the paths found that are not
    // LP columns: new columns, and pool columns that left the LP. Returns whether it appended
    // any. A path that is an LP column already is not queued: at an LP optimum its reduced cost
    // can be negative only at its upper bound, which the LP's dual objective accounts for, but
    // that says nothing about the paths the pricing did not return. So when an exact pass
    // returns nothing but LP columns, searchBeyondLpColumns looks for the next paths.
    bool generateColumns(const std::vector<RowDual>& duals, std::vector<std::uint32_t>& out,
                         bool exactPricing);
    // For every graph model, looks for paths of negative reduced cost that are not LP columns,
    // in the manner of Lawler's k-shortest paths: a set of paths whose cheapest P is an LP column
    // is split into one set per edge of P, each leaving out edges (the pricer's solveExcluding).
    // Where the graph model's legal paths are elementary (an acyclic graph, or a simple graph
    // without cycle vertices) the sets are disjoint and miss nothing: the k-th keeps P's first
    // k-1 edges by leaving out every other edge out of their tails, and leaves out P's k-th edge.
    // Elsewhere the k-th leaves out P's k-th edge only, which misses a path holding all of P's
    // edges that repeats a vertex. Appends the paths found, as generateColumns does; returns
    // whether the search proves that no path outside the LP has negative reduced cost (nothing
    // found, every search complete, within kMaxExcludingSearches per graph model).
    bool searchBeyondLpColumns(const std::vector<RowDual>& duals, std::vector<std::uint32_t>& out);
    // Appends `path` of graph model `graphModel` to `out` unless it is an LP column or queued
    // already; a path new to the pool becomes a pool column. Returns whether it appended it.
    bool queuePath(model::GraphModelId graphModel, const Path<>& path,
                   std::vector<std::uint32_t>& out);
    // Whether `path` of graph model `graphModel` is a column of the LP.
    bool isLpPath(model::GraphModelId graphModel, const Path<>& path) const;
    void updateLp(SolveState& state, LoopState& loop);

    // Duals.
    std::vector<RowDual> getDuals(SolveState& state);
    void registerUsage(SolveState& state, const LoopState& loop);
    void registerRowUsage(const std::vector<RowDual>& duals);

    // Lazy rows and columns.
    // `forced`: run whatever Master_SepLazyFrequency says (the check before the LP may count
    // as optimal).
    void separateLazy(SolveState& state, LoopState& loop, bool forced = false);
    void redoSeparateLazy(SolveState& state, LoopState& loop);
    void addRemoveLazyCols(const std::vector<RowDual>& duals,
                           std::vector<std::uint32_t>& colsToAdd);
    void addRemoveLazyRows(std::vector<std::uint32_t>& rowsToAdd,
                           std::vector<std::uint32_t>& rowsToRemove);
    void registerColUsage();
    // Appends the path columns inactive for more than Master_MinColInactivity iterations, unless
    // removal by inactivity is paused (see removalPausedUntil_).
    void colsToRemove(std::vector<std::uint32_t>& out);
    // After a pricing pass that brought back columns removed by inactivity: pauses that removal
    // for twice as many iterations as the last pause.
    void pauseRemovalAfterReturns();

    // Stored LP solution and integrality.
    void storeLpSolution();
    // The activity of a pool row on the stored solution, with a path column's coefficients as
    // the LP builder defines them (tail vertices and edges, weighted, and the target).
    double storedRowActivity(std::uint32_t row) const;
    bool isFeasibleLpCol(int lpColumn) const;
    std::uint32_t getNumFractional() const;
    bool isIllegalPathCol(double value, int lpColumn) const;
    // Whether LP column values (one per LP column) are an integral solution with legal paths.
    bool isIntegralSolution(const std::vector<double>& values) const;

    // Output.
    void printStatus(const SolveState& state, const LoopState& loop) const;
    void printTotals(const SolveState& state) const;
    void dumpLp(Timer::Type type);
    void dumpGraphs();

    InfeasibilityReport analyzePhaseIInfeasibility() const;

    // ng-set separation: the loop's step decides whether to run (outside phase I when nothing
    // else was added in the iteration, or by Master_SepNgSetFrequency after a first run) and
    // sets loop.ngSetUpdated. Never while phase-I artificial columns are in the LP: their
    // columns may not be renumbered.
    void separateNgSet(SolveState& state, LoopState& loop);
    // Grows the neighbourhoods of every graph model with setup data from the cycles of the LP's
    // path columns at value 1e-4 or more, and appends to `colsToRemove` the LP columns of those
    // graph models (whatever their value) that hold a cycle forbidden in this call. True when a
    // neighbourhood changed.
    bool updateNgSet(std::vector<std::uint32_t>& colsToRemove);
    // Appends the pool indices of the LP path columns of `graphModel` that hold a cycle of
    // `forbidden`, or that its grown neighbourhoods forbid, and are not listed yet. A cycle that
    // changed nothing may have been forbidden by the growth from another one: its columns go as
    // well, else they would stay in the LP for good, since no later call changes anything for
    // them.
    void colsWithForbiddenCycle(const model::GraphModel& graphModel,
                                std::vector<std::uint32_t>& colsToRemove,
                                const NgCycleSet& forbidden) const;

    // Subset-row cuts: the loop's step runs the separator (outside phase I when nothing else was
    // added in the iteration, or by Master_SepFrequency after a first run; never while phase-I
    // artificial columns are in the LP) and sets loop.cutsAdded.
    void separateHardCuts(SolveState& state, LoopState& loop);
    // Hands the fractional path columns of the cut graph to the separation (every graph model
    // with setup data on the cut graph only: std::domain_error "Not implemented!" otherwise) and
    // appends its cuts as new cut rows of the pool to `rowsToAdd` and to the cut graph's cut-row
    // list, in the separation's order.
    void separateRank1(std::vector<std::uint32_t>& rowsToAdd);
    // Gives up cuts as the graph models' overflow maps request (the narrowest counter width with
    // requests, one width per graph model) and rebuilds or removes their LP rows. Returns whether
    // it changed the LP. std::logic_error "Could not remove enough cuts" when a request stays
    // unmet; std::domain_error "Master::updateProblematicCuts() - graphId != 0; Not
    // implemented!" for a request on another graph. `pricedDuals` are the duals the pricing
    // that raised the requests was given: the cuts it charged are the ones that overflowed.
    bool updateProblematicCuts(const std::vector<RowDual>& pricedDuals);
    // Takes the rows of `rebuild` out of the LP and back in with their current coefficients, and
    // the rows of `remove` out (they stay in the pool). With phase-I artificial columns in the LP
    // it leaves phase I first; the caller re-solves.
    void updateDeleteRows(const std::vector<std::uint32_t>& rebuild,
                          const std::vector<std::uint32_t>& remove);
    SeparationInterface& separator() noexcept { return *separator_; }
    // PDLP and barrier control (MasterPdlp.cpp).
    void initializePDLP();
    void trackPDLPPerformance(Timer::TimePoint start, Timer::TimePoint end);
    bool shouldSwitchToBarrier() const;
    // Leaves PDLP for the barrier solver for the rest of this solve.
    void switchToBarrier();
    void handlePDLPUnboundedFallback(SolveState& state, Timer::Type type,
                                     lp::LpInterface::LpStatus& status, Timer::TimePoint& start,
                                     Timer::TimePoint& end);
    bool shouldCheckpointWithBarrier() const;
    void checkpointWithBarrier(SolveState& state);
    PdlpTrackerLimits pdlpLimits() const;

    // Learning hooks (MasterLearning.cpp): dual snapshots and passes priced with predicted
    // duals. A predicted pass never changes the LP or the bound.
    void initLearningAids(const Master* parent);
    bool shouldUseDualPrediction() const;
    void updateMLPredictionState(const std::vector<RowDual>& duals);
    std::tuple<double, double, std::uint32_t> getReducedCostStats() const;
    RowTypeCounts getRowTypeCounts() const;
    bool pricerIsExact();
    ml::DualPredictor::PredictionContext buildPredictionContext();
    void startLearning(SolveState& state);
    PredictedPass runPredictedPass(SolveState& state, bool exactPricing);
    void addPendingColumns(SolveState& state);
    void recordDualSnapshot(const LoopState& loop);
    void afterResolveLearning(const LoopState& loop);
    void finishLearning(SolveState& state);

    PricingInterface& pricer() noexcept { return *pricer_; }
    DualStabiliser& stabiliser() noexcept { return stabiliser_; }
    int firstArtificialCol() const noexcept { return firstArtificialCol_; }
    int lastArtificialCol() const noexcept { return lastArtificialCol_; }
    const std::vector<int>& artificialRows() const noexcept { return artificialRows_; }
    double localUpperBound() const noexcept { return localUpperBound_; }

    void storeLpColContribution(int lpColumn, double value);
    void storeMasterContribution(std::uint32_t column, double value);
    void storePathContribution(const Column& column, double value);
    double masterVariableValue(model::VariableId variable) const;
    Column makePathColumn(const model::GraphModel& graphModel, const Path<>& path) const;
    // What the hooks see of this master and its LP solution (values only while it is current).
    MasterHookView hookView();
    // Adds the hooks' start columns to the LP before the root's first solve.
    void addStartColumns(SolveState& state);
    template <class F>
    void timed(SolveState& state, Timer::Type type, F&& f);

    std::uint32_t iteration = 0;
    std::optional<InfeasibilityReport> phaseIReport_;
    // The search's shared references (logger, settings, the LP, the bounds, the graph models,
    // the pools, ...), read through this one record as the branch node reads them.
    const SearchServices services_;
    SolutionStoreInterface& solutions_;
    LpBuilder lpBuilder_;
    std::unique_ptr<PricingInterface> pricer_;
    std::unique_ptr<SeparationInterface> separator_;
    // The fractional paths handed to the separation; kept for its capacity.
    std::vector<FractionalPath> fractionalPaths_;
    DualStabiliser stabiliser_;
    // Shared by the masters of a tree: they append to the same column pool, one at a time.
    std::shared_ptr<PathColumnIndex> pathIndex_;
    int firstArtificialCol_ = 0;
    int lastArtificialCol_ = -1;
    std::vector<int> artificialRows_;
    bool inPhaseI_ = false;
    // This phase I prices with the LP's dual ray (Farkas pricing) and has no artificial columns.
    bool farkasPhaseI_ = false;
    // This phase I keeps the columns' costs, its artificial columns at a penalty (a
    // first-solution solve).
    bool costPhaseI_ = false;
    bool isHeuristic_ = false;
    bool heuristicPricingOnly_ = false;
    bool exactWhenIntegral_ = false;
    std::uint32_t firstSolutionIterations_ = 0;
    // A first-solution phase I: the least sum of its artificial columns so far, the iteration
    // that reached it, and whether the solve gave up on it.
    double phaseIBest_ = 0.0;
    std::uint32_t phaseIBestIteration_ = 0;
    bool phaseIStalled_ = false;
    // The iteration at which the last phase I ended (0: none yet); setIsHeuristic resets it.
    std::uint32_t phaseIIStart_ = 0;
    // The last LP solve was optimal and the LP has not changed since: its column values may be
    // judged for integrality.
    bool lpSolutionCurrent_ = false;
    // The last completed pricing searched every graph model exactly with the LP's own duals and
    // found nothing to add: only then does a phase I that ends with artificial columns left
    // prove the node infeasible.
    bool lastPricingExact_ = false;
    // The last pricing found paths, all of them columns in the LP already, and not only ones
    // that the rounding alone priced below zero (see pricingLpDuals_).
    bool onlyLpPathsFound_ = false;
    // The pricing in progress prices with the LP's own duals (phase II, no smoothing): an LP
    // column priced negative that the LP does not price negative is rounding.
    bool pricingLpDuals_ = false;
    // The pricing in progress returned an LP column that the LP prices negative (at its upper
    // bound), or one whose LP reduced cost is unknown.
    bool lpPathAtBound_ = false;
    // The last pricing proved that no path outside the LP, beyond the ones it queued, has
    // negative reduced cost for the duals it priced.
    bool pricingProven_ = false;
    bool pricingUnproven_ = false;
    bool startColumnsDone_ = false;
    std::shared_ptr<const MasterHooks> hooks_;
    std::uint32_t lastPricingIteration_ = 0;
    // Removal by inactivity lists nothing before this iteration. Columns it removed and pricing
    // brought back (columnsReturned_) start a pause of 2^pauses iterations, and the next pause is
    // twice as long: where the duals swing between rounds the same columns otherwise left and
    // came back for ever.
    std::uint32_t removalPausedUntil_ = 0;
    std::uint32_t removalPauses_ = 0;
    bool columnsReturned_ = false;
    std::uint32_t lastLazyIteration_ = 0;
    std::uint32_t lastNgSetIteration_ = 0;
    std::uint32_t lastCutIteration_ = 0;
    std::vector<std::pair<model::VariableId, double>> masterVariableValues_;
    std::vector<std::vector<double>> vertexValues_;
    std::vector<std::vector<double>> edgeValues_;
    std::vector<std::vector<double>> targetValues_;
    BranchNodeInterface& node_;
    double localUpperBound_;
    Timer lastTimer_;
    std::unique_ptr<ml::DualDataCollector> dualDataCollector_;
    // Read-only once loaded, so the masters of a tree share the root's.
    std::shared_ptr<const ml::DualPredictor> dualPredictor_;
    MLPredictionState mlPredictionState_;
    // The pricing under way uses predicted duals (no reduced-cost arc elimination).
    bool predictedDualsPass_ = false;
    // A fresh tracker for every master; nothing is taken over from the parent.
    PDLPPerformanceTracker pdlpTracker_;
};

// Inline implementation

template <class F>
void Master::timed(SolveState& state, Timer::Type type, F&& f) {
    const Timer::TimePoint begin = Timer::now();
    f();
    state.timer.add(type, Timer::seconds(begin, Timer::now()));
}

}  // namespace tarvek
