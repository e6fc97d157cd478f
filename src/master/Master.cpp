#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "graph/GraphMapperInterface.hpp"
#include "graph/RcsppInterface.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "runtime/SolveContext.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

namespace tarvek {
namespace {

// Row duals, LP values and reduced costs at or below this magnitude count as zero.
constexpr double kZero = numeric::kZeroTolerance;
// The system's finite stand-in for an infinite objective bound.
constexpr double kInfiniteObjective = numeric::kInfinity;
// Path columns below this LP value are not searched for cycles.
constexpr double kNgSetMinValue = 1e-4;
// A first-solution phase I gives up after this many iterations without lowering the sum of its
// artificial columns by this share of its best.
constexpr std::uint32_t kFirstSolutionPhaseIStall = 8;
constexpr double kFirstSolutionPhaseIProgress = 0.01;
// The cost of a first-solution phase I's artificial columns, per unit of the largest column cost.
constexpr double kCostPhaseIPenalty = 10.0;
constexpr const char* kUnboundedMessage = "Master LP is unbounded: the model has no finite optimum";

// Whether a row or column last active in iteration `lastActive` has been inactive for more than
// `limit` iterations by `iteration`. The largest stamp (a row never in the LP, a start column)
// counts as the iteration before the first. A 32-bit sum gave the same for every other stamp
// until it wrapped: a limit near 2^32, meant as "never", then made every inactive column
// removable at once, and a solve that removed and priced the same columns again never ended.
bool inactiveBeyond(std::uint32_t lastActive, std::uint32_t limit, std::uint32_t iteration) {
    const std::int64_t last = lastActive == Row::kNeverActive ? -1 : std::int64_t{lastActive};
    return last + std::int64_t{limit} < std::int64_t{iteration};
}

// Sets of paths one search beyond the LP columns prices per graph model at most: each split
// prices one set per edge of a path (where vertices may repeat, the sets of different splits
// overlap).
constexpr std::size_t kMaxExcludingSearches = 256;
// The edge ids the pending sets of one such search hold at most (pending and seen): sets that
// keep a path's first edges leave out every other edge out of their tails.
constexpr std::size_t kMaxExcludedEdgesStored = std::size_t{1} << 22;
// The largest penalty on a left-out edge, in scaled units: far below the 2^62 range of the
// engines' costs, so that a path's cost stays representable whatever it passes.
constexpr std::int64_t kMaxExclusionPenalty = std::int64_t{1} << 56;

// Whether the graph has no directed cycle (Kahn's algorithm over all its edges).
bool isAcyclic(const GraphInterface& graph) {
    const std::uint64_t n = graph.num_vertices();
    const std::uint64_t m = graph.num_edges();
    std::vector<std::uint32_t> inDegree(n, 0);
    std::vector<std::vector<std::uint32_t>> heads(n);
    for (std::uint64_t e = 0; e < m; ++e) {
        const auto edge = static_cast<model::EdgeId>(e);
        const std::uint32_t tail = graph.getFromVertex(edge);
        const std::uint32_t head = graph.getToVertex(edge);
        if (tail >= n || head >= n) return false;
        heads[tail].push_back(head);
        ++inDegree[head];
    }
    std::vector<std::uint32_t> ready;
    for (std::uint32_t v = 0; v < n; ++v) {
        if (inDegree[v] == 0) ready.push_back(v);
    }
    std::uint64_t ordered = 0;
    while (!ready.empty()) {
        const std::uint32_t v = ready.back();
        ready.pop_back();
        ++ordered;
        for (const std::uint32_t w : heads[v]) {
            if (--inDegree[w] == 0) ready.push_back(w);
        }
    }
    return ordered == n;
}

// Whether every path a solution may use visits each vertex once: on an acyclic graph every path
// does; on a simple graph only elementary paths are legal, unless the model lets some vertices
// repeat.
bool legalPathsAreElementary(const model::GraphModel& graphModel) {
    if (graphModel.pathSense == model::PathSense::Simple && graphModel.graphSetupData != nullptr &&
        graphModel.graphSetupData->cycleVertices.empty()) {
        return true;
    }
    // A graph of simple paths priced as walks (no resources): a walk that repeats a vertex is
    // never cheaper than the simple path without its cycles, which avoids every edge it avoids.
    if (graphModel.pathSense == model::PathSense::NoneType && graphModel.simpleGraph) return true;
    return isAcyclic(*graphModel.graph);
}

std::string_view dumpTypeName(Timer::Type type) {
    switch (type) {
        case Timer::Type::LP:
            return "LP";
        case Timer::Type::LP1:
            return "LP1";
        case Timer::Type::LP2:
            return "LP2";
        default:
            return "ERROR_TYPE";
    }
}

}  // namespace

template <class F>
void Master::timed(SolveState& state, Timer::Type type, F&& f) {
    const Timer::TimePoint begin = Timer::now();
    f();
    state.timer.add(type, Timer::seconds(begin, Timer::now()));
}

Master::Master(const SearchServices& services, SolutionStoreInterface& solutions, BranchNodeInterface& node,
               std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator)
    : logger_(services.logger),
      settings_(services.settings),
      context_(services.context),
      startTime_(services.start),
      exec_(services.exec),
      lp_(services.lp),
      solutions_(solutions),
      globalUpperBound_(services.upperBound),
      globalLowerBound_(services.lowerBound),
      variableDomains_(services.variableDomains),
      graphModels_(services.graphModels),
      graphData_(services.graphData),
      dataMapper_(services.dataMapper),
      lpBuilder_(services.logger, services.settings, services.exec, services.dataMapper, services.lp,
                 services.graphModels),
      pricer_(std::move(pricer)),
      separator_(std::move(separator)),
      stabiliser_(services.logger, services.settings.Master_DualStabilisation_AlphaInit),
      pathIndex_(std::make_shared<PathColumnIndex>()),
      node_(node),
      objectiveStep_(services.objectiveStep),
      localUpperBound_(std::numeric_limits<double>::infinity()) {
    if (pricer_ == nullptr || separator_ == nullptr)
        throw std::invalid_argument("Master: pricing and separation are required");
    initLearningAids(nullptr);
}

Master::Master(Master& parent, BranchNodeInterface& node)
    : logger_(parent.logger_),
      settings_(parent.settings_),
      context_(parent.context_),
      startTime_(parent.startTime_),
      exec_(parent.exec_),
      lp_(parent.lp_),
      solutions_(parent.solutions_),
      globalUpperBound_(parent.globalUpperBound_),
      globalLowerBound_(parent.globalLowerBound_),
      variableDomains_(parent.variableDomains_),
      graphModels_(parent.graphModels_),
      graphData_(parent.graphData_),
      dataMapper_(parent.dataMapper_),
      lpBuilder_(parent.lpBuilder_),
      pricer_(parent.pricer_->forChild()),
      separator_(parent.separator_->forChild()),
      stabiliser_(parent.logger_, parent.settings_.Master_DualStabilisation_AlphaInit),
      pathIndex_(parent.pathIndex_),
      hooks_(parent.hooks_),
      node_(node),
      objectiveStep_(parent.objectiveStep_),
      localUpperBound_(std::numeric_limits<double>::infinity()) {
    initLearningAids(&parent);
}

Master::~Master() = default;

void Master::setIsHeuristic(bool flag) {
    isHeuristic_ = flag;
    iteration = 0;
    phaseIIStart_ = 0;
    removalPausedUntil_ = 0;
    removalPauses_ = 0;
    for (const model::GraphModel& graphModel : graphModels_)
        pricer_->resetHeuristicLevel(graphModel);
}

std::pair<bool, bool> Master::calcHasLazy() const {
    const auto& rows = dataMapper_.getRowPool().items;
    const bool lazyRows = std::any_of(rows.begin(), rows.end(),
                                      [](const Row& row) { return row.type == Row::Type::Lazy; });
    const auto& columns = dataMapper_.getColumnPool();
    bool lazyCols = false;
    for (std::uint32_t j = 0; j < columns.size() && !lazyCols; ++j) {
        lazyCols =
            columns[j].type == Column::Type::Variable && !dataMapper_.findColIndexToLpColIndex(j);
    }
    return {lazyRows, lazyCols};
}

// ---------------------------------------------------------------------------------------------
// The loop

Master::Status Master::solve() {
    pricer_->enableSoftDominance();
    pricingUnproven_ = false;
    phaseIStalled_ = false;
    SolveState state;
    state.start = Timer::now();
    inPhaseI_ = false;
    std::tie(state.hasLazyRows, state.hasLazyCols) = calcHasLazy();
    initializePDLP();
    const bool stabilise = settings_.Master_DualStabilisation;
    if (stabilise) stabiliser_.restart();

    if (hooks_ != nullptr && hooks_->startColumns && node_.id() == 0 && !startColumnsDone_) {
        startColumnsDone_ = true;
        addStartColumns(state);
    }
    if (solveLp(state, Timer::Type::LP) != lp::LpInterface::Optimal &&
        state.status == Status::Running)
        enterPhaseI(state);
    {
        LoopState empty;
        printStatus(state, empty);
        ++iteration;
        checkClosedGap(state, empty, false, !inPhaseI_ && !state.hasLazyRows && !state.hasLazyCols,
                       "Master: GapLimit reached at start of node");
    }

    bool exactPricing = !settings_.Master_NgSet_SepBeforeExact;
    startLearning(state);
    while (state.status == Status::Running && !isTimeLimitReached(state) &&
           !isMaxIterationsReached(state)) {
        const PredictedPass predicted = runPredictedPass(state, exactPricing);
        if (predicted != PredictedPass::None) continue;
        addPendingColumns(state);
        if (state.status != Status::Running) break;
        LoopState loop;
        loop.duals = getDuals(state);
        registerUsage(state, loop);
        if (stabilise && !inPhaseI_) {
            loop.lpDuals = stabiliser_.passesDualsThrough();
            loop.duals = stabiliser_.smooth(loop.duals);
            // The centre may hold duals of rows that have left the LP since (cut rows given up
            // or cleaned out): such a row prices nothing, and every cut that pricing charges
            // must be one the master can give up when the labels overflow its memory.
            std::erase_if(loop.duals, [this](const RowDual& dual) {
                return !dataMapper_.rowIndexToLpRowIndexExists(dual.index);
            });
        }
        if (heuristicPricingOnly_) closeFullRows(loop.duals);
        separateLazy(state, loop);
        const PricingResult pricing = solvePricing(state, loop, exactPricing);
        if (pricing.redo) continue;
        // A pass that the deadline cut short proves nothing and its columns come too late: the
        // node stays open.
        if (isTimeLimitReached(state)) break;
        if (checkClosedGap(state, loop, pricing.lowerBoundValid, false,
                           "Master: GapLimit reached at updating LB")) {
            if (isUsingPDLP()) {
                logger_.debug(
                    "Master: Gap closed at updating LB - switching from PDLP to Barrier before "
                    "exit");
                switchToBarrier();
            }
            break;
        }
        redoSeparateLazy(state, loop);
        if (settings_.Master_NgSet_Enable) separateNgSet(state, loop);
        if (settings_.Master_Cut_UseSubsetRow && !heuristicPricingOnly_) separateHardCuts(state, loop);

        const bool storeAfterPricing = !inPhaseI_ && ((!state.hasLazyRows && !state.hasLazyCols) ||
                                                      (loop.lazySeparated && !loop.lazyRowsAdded));
        if (checkClosedGap(state, loop, false, storeAfterPricing,
                           "Master: GapLimit reached at updating UB")) {
            if (!isUsingPDLP()) break;
            switchToBarrier();
        }
        if (checkNoUpdates(state, loop, exactPricing)) {
            if (stabilise && !inPhaseI_ && stabiliser_.alpha() > kZero) {
                // The loop may only end on a pricing pass with the LP's own duals.
                stabiliser_.resetAlpha();
                pricingUnproven_ = false;
                state.status = Status::Running;
                ++iteration;
                continue;
            }
            if (isUsingPDLP()) {
                logger_.debug("Master: No updates - switching from PDLP to Barrier before exit");
                switchToBarrier();
                solveLp(state, Timer::Type::LP);
                storeSolution();
                // The first-order duals hold only to their tolerance: a pricing pass on them that
                // finds nothing proves nothing. The loop ends on a pass with the barrier's duals.
                state.status = Status::Running;
                ++iteration;
                continue;
            }
            break;
        }
        if (settings_.Master_NgSet_SepBeforeExact) {
            exactPricing = loop.columnsGenerated ? false : !(loop.hasUpdate() || exactPricing);
        }
        // Here, before the re-solve: the duals read at the top of the loop are the LP's own
        // only while the solver that produced them is still the one in use.
        if (isUsingPDLP() && shouldSwitchToBarrier()) {
            logger_.debug("Master: Switching from PDLP to Barrier before next solve");
            switchToBarrier();
        }

        const bool wasInPhaseI = inPhaseI_;
        recordDualSnapshot(loop);
        updateLp(state, loop);
        reSolveLp(state);
        if (stabilise && !inPhaseI_) {
            stabiliser_.updateAfterResolve(lp_.getObjectiveValue(), wasInPhaseI, loop.lazyRowsAdded,
                                           loop.columnsGenerated);
        }
        checkpointWithBarrier(state);
        afterResolveLearning(loop);
        if (checkClosedGap(state, loop, false,
                           !inPhaseI_ && !state.hasLazyRows && !state.hasLazyCols,
                           "Master: GapLimit reached")) {
            if (!isUsingPDLP()) break;
            logger_.debug("Master: Gap closed - switching from PDLP to Barrier before exit");
            switchToBarrier();
        }
        printStatus(state, loop);
        ++iteration;
    }

    finishLearning(state);
    dumpGraphs();
    printTotals(state);
    lastTimer_ = state.timer;
    if (node_.depth() == 0) {
        context_.statistics.iterations = iteration;
        context_.statistics.lpColumns = static_cast<std::uint32_t>(lp_.getNumCols());
        context_.statistics.lpRows = static_cast<std::uint32_t>(lp_.getNumRows());
    }
    if (inPhaseI_) {
        // A limit or a closed gap proves nothing about feasibility: the node stays as it is.
        // Only a loop that ran out of columns with artificial columns left is infeasible.
        Status status = state.status;
        bool proven = status != Status::TimeLimit && status != Status::IterationLimit &&
                      status != Status::GapLimit;
        if (proven && !lastPricingExact_) {
            // Nothing was left to add, but the last pricing was no exact search of every graph
            // model: a path that would lower the artificial columns may exist.
            proven = false;
            status = Status::IterationLimit;
        }
        if (!proven) {
            logger_.debug("Master: Phase I stopped early, the node stays open");
        } else if (settings_.Infeasibility_Detect && settings_.Infeasibility_ComputeIIS) {
            phaseIReport_ = analyzePhaseIInfeasibility();
            logger_.info("Master: {}", phaseIReport_->summary);
        } else {
            logger_.debug("Master: Infeasible");
        }
        changeToPhaseII();
        return proven ? Status::Infeasible : status;
    }
    return state.status;
}

// ---------------------------------------------------------------------------------------------
// LP solves, phases and bounds

lp::LpInterface::LpStatus Master::solveLp(SolveState& state, Timer::Type type) {
    dumpLp(type);
    lp::LpInterface::LpStatus status = lp::LpInterface::NotSolved;
    Timer::TimePoint solveStart = Timer::now();
    timed(state, type, [&] { status = lp_.solve(); });
    Timer::TimePoint solveEnd = Timer::now();
    if (status != lp::LpInterface::Optimal && status != lp::LpInterface::Error &&
        lp_.isLastStatusTimeLimit()) {
        // Stopped by the time limit, not found infeasible: the node stays as it is.
        logger_.debug("Master: LP stopped by the time limit");
        state.status = Status::TimeLimit;
        lpSolutionCurrent_ = false;
        return status;
    }
    if (status == lp::LpInterface::Error) {
        if (!isUsingPDLP()) throw std::domain_error("LP error in master");
        logger_.debug("Master: PDLP error, falling back to Barrier");
        switchToBarrier();
        solveStart = Timer::now();
        timed(state, type, [&] { status = lp_.solve(); });
        solveEnd = Timer::now();
        if (status == lp::LpInterface::Error) throw std::domain_error("LP error in master");
    }
    handlePDLPUnboundedFallback(state, type, status, solveStart, solveEnd);
    trackPDLPPerformance(solveStart, solveEnd);
    // A proven unbounded LP stays unbounded whatever columns pricing adds: no bound exists. The
    // library's "unbounded or infeasible" is left to phase I, which tells the two apart.
    if (status == lp::LpInterface::Unbounded && lp_.isLastStatusUnbounded())
        throw std::domain_error(kUnboundedMessage);
    // A solve stopped by a limit of the LP library (iterations, time, objective bound) proves
    // neither optimality nor infeasibility. (The library solves no LP without columns and
    // calls it empty; phase I gives it columns.)
    if (status == lp::LpInterface::Other && lp_.getNumCols() > 0) {
        throw std::domain_error("LP error in master: the LP library stopped with status " +
                                lp_.getLastLpStatusText());
    }
    lpSolutionCurrent_ = status == lp::LpInterface::Optimal;
    return status;
}

void Master::reSolveLp(SolveState& state) {
    const lp::LpInterface::LpStatus status = solveLp(state, Timer::Type::LP);
    if (state.status == Status::TimeLimit) return;
    if (!inPhaseI_) {
        if (status != lp::LpInterface::Optimal) enterPhaseI(state);
        return;
    }
    if (status != lp::LpInterface::Optimal) {
        // Farkas pricing goes on while the library gives a dual ray; without one this node's
        // phase I goes on with artificial columns.
        if (farkasPhaseI_ && !lp_.getDualRay()) enterPhaseI(state);
        return;
    }
    if (farkasPhaseI_) {
        timed(state, Timer::Type::ChangePhase, [&] { changeToPhaseII(); });
        return;
    }
    if (std::abs(artificialSum()) <= kZero) {
        timed(state, Timer::Type::ChangePhase, [&] { changeToPhaseII(); });
        // The artificial columns left at 0: the LP is feasible, so a phase-II solve without an
        // optimum ("unbounded or infeasible" included) is unbounded.
        if (solveLp(state, Timer::Type::LP2) == lp::LpInterface::Unbounded)
            throw std::domain_error(kUnboundedMessage);
    }
}

void Master::enterPhaseI(SolveState& state) {
    timed(state, Timer::Type::ChangePhase, [&] { changeToPhaseI(); });
    if (!farkasPhaseI_) solveLp(state, Timer::Type::LP1);
}

void Master::changeToPhaseI() {
    inPhaseI_ = true;
    lpSolutionCurrent_ = false;
    phaseIBest_ = std::numeric_limits<double>::infinity();
    phaseIBestIteration_ = iteration;
    costPhaseI_ = false;
    // Farkas pricing prices with the library's dual ray. The library gives none for some
    // infeasible LPs (one without columns, or an infeasibility found by its presolve): phase I
    // then uses artificial columns.
    farkasPhaseI_ = settings_.Master_UseFarkasPricing && lp_.getDualRay().has_value();
    if (farkasPhaseI_) return;
    if (settings_.Master_UseFarkasPricing)
        logger_.debug("Master: no dual ray for Farkas pricing, phase I with artificial columns");
    const int n = lp_.getNumCols();
    // A first-solution phase I keeps the columns' costs and prices with them: its artificial
    // columns cost more than any column, so the columns it prices mend the roundings of a dive
    // step as cheaply as they can. Priced at cost 0 they mend them with whatever path comes
    // first, and the dive's next LP starts far from any good solution.
    costPhaseI_ = firstSolutionIterations_ != 0;
    double artificialCost = 1.0;
    if (costPhaseI_) {
        artificialCost = firstSolutionPenalty();
    } else if (n > 0) {
        const std::vector<double> zeros(static_cast<std::size_t>(n), 0.0);
        lp_.setColObjs(0, n - 1, zeros.data());
    }
    const std::vector<double> lower = lp_.getRowLower();
    const std::vector<double> upper = lp_.getRowUpper();
    const double infinity = lp_.getInfinity();
    const int rows = lp_.getNumRows();
    artificialRows_.clear();
    std::vector<double> values;
    for (int i = 0; i < rows; ++i) {
        if (lower[static_cast<std::size_t>(i)] != -infinity) {
            artificialRows_.push_back(i);
            values.push_back(1.0);
        }
        if (upper[static_cast<std::size_t>(i)] != infinity) {
            artificialRows_.push_back(i);
            values.push_back(-1.0);
        }
    }
    const int count = static_cast<int>(artificialRows_.size());
    const std::vector<double> costs(artificialRows_.size(), artificialCost);
    const std::vector<double> colLower(artificialRows_.size(), 0.0);
    const std::vector<double> colUpper(artificialRows_.size(), infinity);
    std::vector<int> starts(artificialRows_.size());
    for (int k = 0; k < count; ++k) starts[static_cast<std::size_t>(k)] = k;
    firstArtificialCol_ = n;
    lastArtificialCol_ = n + count - 1;
    lp_.addCols(count, costs.data(), colLower.data(), colUpper.data(), count, starts.data(),
                artificialRows_.data(), values.data());
}

double Master::firstSolutionPenalty() {
    double largest = 0.0;
    const int n = lp_.getNumCols();
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(j));
        largest = std::max(largest, std::abs(column.cost));
    }
    return kCostPhaseIPenalty * std::max(1.0, largest);
}

void Master::closeFullRows(std::vector<RowDual>& duals) {
    // A row whose upper bound the columns held at a positive lower bound (the roundings of a
    // dive) reach alone admits no further column with a positive entry in it. Its dual says
    // nothing of that: at a degenerate optimum, phase I's above all, it can be anything, and
    // pricing then brings whole passes of paths through the customers that the roundings have
    // served. A dual far below any other keeps pricing out of such rows; a path with no entry in
    // them prices the same as before.
    const int rows = lp_.getNumRows();
    std::vector<double> activity;
    std::vector<int> indices;
    std::vector<double> values;
    const int n = lp_.getNumCols();
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || column.lb <= kZero) continue;
        const auto size = static_cast<std::size_t>(lpBuilder_.countPathColNz(column));
        indices.resize(size);
        values.resize(size);
        int count = 0;
        lpBuilder_.addPathCol(column, indices.data(), values.data(), count);
        activity.resize(static_cast<std::size_t>(rows), 0.0);
        for (int k = 0; k < count; ++k) {
            const auto u = static_cast<std::size_t>(k);
            if (values[u] > 0.0)
                activity[static_cast<std::size_t>(indices[u])] += column.lb * values[u];
        }
    }
    if (activity.empty()) return;
    const std::vector<double>& upper = lp_.getRowUpper();
    const double infinity = lp_.getInfinity();
    const double closed = -firstSolutionPenalty();
    // Only a row without a negative entry anywhere is closed: elsewhere another column could make
    // room in it.
    const auto termNonnegative = [](const auto& term) { return term.coefficient >= 0.0; };
    const auto graphNonnegative = [&](const model::LinearGraphExpr& e) {
        return std::ranges::all_of(e.vertexTerms, termNonnegative) &&
               std::ranges::all_of(e.edgeTerms, termNonnegative);
    };
    const auto nonnegative = [&](const Row& row) {
        const auto subproblem = [](const auto& e) {
            return std::ranges::all_of(e.second, [](double c) { return c >= 0.0; });
        };
        const auto graph = [&](const auto& e) { return graphNonnegative(e.second); };
        return std::ranges::all_of(row.expr, termNonnegative) &&
               std::ranges::all_of(row.subproblemExprs, subproblem) &&
               std::ranges::all_of(row.graphExprs, graph) &&
               std::ranges::all_of(row.denseGraphExprs, graphNonnegative);
    };
    std::vector<char> full(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        const auto u = static_cast<std::size_t>(r);
        full[u] = activity[u] > kZero && upper[u] != infinity && activity[u] >= upper[u] - kZero &&
                          nonnegative(dataMapper_.getRow(dataMapper_.lpRowIndexToRowIndex(r)))
                      ? 1
                      : 0;
    }
    for (RowDual& dual : duals) {
        const int r = dataMapper_.rowIndexToLpRowIndex(dual.index);
        if (full[static_cast<std::size_t>(r)] != 0) {
            dual.dual = std::min(dual.dual, closed);
            full[static_cast<std::size_t>(r)] = 0;
        }
    }
    for (int r = 0; r < rows; ++r)
        if (full[static_cast<std::size_t>(r)] != 0)
            duals.push_back({dataMapper_.lpRowIndexToRowIndex(r), closed});
}

double Master::artificialSum() {
    if (!costPhaseI_) return lp_.getObjectiveValue();
    const std::vector<double>& values = lp_.getColSol();
    double sum = 0.0;
    const int last = std::min(lastArtificialCol_, static_cast<int>(values.size()) - 1);
    for (int j = firstArtificialCol_; j <= last; ++j)
        sum += values[static_cast<std::size_t>(j)];
    return sum;
}

void Master::changeToPhaseII() {
    inPhaseI_ = false;
    costPhaseI_ = false;
    phaseIIStart_ = iteration;
    lpSolutionCurrent_ = false;
    if (farkasPhaseI_) {
        farkasPhaseI_ = false;
        return;
    }
    const int removed = lastArtificialCol_ - firstArtificialCol_ + 1;
    if (removed > 0) lp_.deleteCols(firstArtificialCol_, lastArtificialCol_);
    const int m = lp_.getNumCols();
    std::vector<double> costs(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        const bool moved = i >= firstArtificialCol_ && removed > 0;
        const int oldIndex = moved ? i + removed : i;
        const std::uint32_t column = dataMapper_.lpColIndexToColIndex(oldIndex);
        costs[static_cast<std::size_t>(i)] = dataMapper_.getColumn(column).cost;
        if (moved) {
            dataMapper_.removeLpColumnOnly(oldIndex);
            dataMapper_.addLpColColIndices(i, column);
        }
    }
    if (m > 0) lp_.setColObjs(0, m - 1, costs.data());
    firstArtificialCol_ = 0;
    lastArtificialCol_ = -1;
}

bool Master::isArtificial(int lpColumn) const noexcept {
    return inPhaseI_ && firstArtificialCol_ <= lpColumn && lpColumn <= lastArtificialCol_;
}

bool Master::hasArtificialColumns() const noexcept {
    return inPhaseI_ && !farkasPhaseI_ && lastArtificialCol_ >= firstArtificialCol_;
}

bool Master::isTimeLimitReached(SolveState& state) {
    if (!context_.deadline.passed() && !Timer::limitReached(startTime_, settings_.TimeLimit))
        return false;
    logger_.debug("Master: TimeLimit reached");
    state.status = Status::TimeLimit;
    return true;
}

bool Master::isMaxIterationsReached(SolveState& state) {
    const std::uint32_t limit =
        isHeuristic_ ? settings_.PrimalHeu_DiveMaxColIterations : settings_.Master_MaxColIterations;
    // A first-solution solve lets phase I run to its end (a dive step stopped there leaves an LP
    // without a solution) and gives phase II its iterations after it: its first LP is far from
    // the optimum.
    const bool capped = firstSolutionIterations_ != 0 && !inPhaseI_ &&
                        iteration - phaseIIStart_ >= firstSolutionIterations_;
    if (iteration < limit && !capped && !isPhaseIStalled()) return false;
    logger_.debug("Master: IterationLimit reached");
    // Also in phase I: the limit says nothing about feasibility; solve() leaves phase I.
    state.status = Status::IterationLimit;
    return true;
}

bool Master::isPhaseIStalled() {
    // Heuristic columns can lower the artificial columns by ever smaller steps for as long as
    // the time lasts when the roundings of a first-solution dive left a set no column mends: a
    // phase I that has not shrunk them by a hundredth for some iterations gives up, and the dive
    // rounds otherwise.
    if (firstSolutionIterations_ == 0 || !hasArtificialColumns() || !lpSolutionCurrent_) return false;
    const double infeasibility = artificialSum();
    if (infeasibility < (1.0 - kFirstSolutionPhaseIProgress) * phaseIBest_) {
        phaseIBest_ = infeasibility;
        phaseIBestIteration_ = iteration;
        return false;
    }
    phaseIStalled_ = iteration - phaseIBestIteration_ >= kFirstSolutionPhaseIStall;
    return phaseIStalled_;
}

void Master::updateLowerBound(const LoopState& loop) {
    if (isHeuristic_) return;
    const std::optional<double> dualObjective = lp_.getDualObjectiveValue();
    if (!dualObjective) return;
    double bound = *dualObjective;
    if (loop.pathsFound && settings_.MCF_DoReducedCostLowerBoundCalculation) {
        // Lagrangian bound of the priced duals: every path to target t has reduced cost at least
        // minRC[b][t], and at most U[t] such paths are used.
        const auto& minReducedCosts = pricer_->getMinReducedCosts();
        double sum = 0.0;
        double error = 0.0;
        const bool pdlp = isUsingPDLP();
        for (std::size_t b = 0; b < graphModels_.size(); ++b) {
            const model::GraphModel& graphModel = graphModels_[b];
            if (graphModel.graph == nullptr) continue;
            const double scale = graphModel.graph->getScaleFactor();
            const double vertices = static_cast<double>(graphModel.graph->num_vertices());
            for (std::size_t t = 0; t < graphModel.objectives.size(); ++t) {
                const std::int64_t minReducedCost =
                    b < minReducedCosts.size() && t < minReducedCosts[b].size()
                        ? minReducedCosts[b][t]
                        : 0;
                const double paths = graphModel.upperBounds[t];
                sum +=
                    static_cast<double>(std::min<std::int64_t>(0, minReducedCost)) * paths / scale;
                if (pdlp) {
                    error += (2.0 * scale) * vertices * settings_.Master_PDLPTolerance *
                             settings_.Master_PDLPReducedCostErrorBoundMultiplier * paths / scale;
                }
            }
        }
        if (pdlp && error > 0.0) {
            logger_.debug("Master: Applying PDLP error bound of {:.6e} to lower bound calculation",
                          error);
        }
        bound += sum - error;
    }
    // Rounded after the correction: rounding first and then subtracting could exceed the
    // smallest integral objective the Lagrangian bound allows.
    bound = roundUpToGranularity(bound, objectiveStep_);
    if (std::isnan(bound)) return;
    node_.setLocalLowerBound(std::max(bound, node_.getLocalLowerBound()));
}

void Master::storeSolution() {
    if (!isFeasibleSolution()) return;
    const double objective = lp_.getObjectiveValue();
    if (isUsingPDLP()) {
        localUpperBound_ = std::min(objective, localUpperBound_);
        logger_.debug("Master: Captured PDLP UB locally (not trusted globally): {:.12g}",
                      objective);
        return;
    }
    globalUpperBound_.update(objective);
    solutions_.addFromLp(objective, lp_.getColSol(), dataMapper_);
}

bool Master::isGapClosed() const {
    return tarvek::isGapClosed(node_.getLocalLowerBound(), globalUpperBound_.value(),
                               settings_.Master_LpGapAbs, settings_.Master_LpGap);
}

bool Master::checkClosedGap(SolveState& state, LoopState& loop, bool updateLowerBoundFlag,
                            bool storeSolutionFlag, std::string_view message) {
    if (!updateLowerBoundFlag && !storeSolutionFlag) return false;
    if (updateLowerBoundFlag)
        timed(state, Timer::Type::UpdateBound, [&] { updateLowerBound(loop); });
    if (storeSolutionFlag) timed(state, Timer::Type::StoreSolution, [&] { storeSolution(); });
    if (!isGapClosed()) return false;
    loop.indices.clearRemoves();
    printStatus(state, loop);
    state.status = Status::GapLimit;
    logger_.debug("{}", message);
    return true;
}

bool Master::checkNoUpdates(SolveState& state, LoopState& loop, bool exactPricing) {
    if (!exactPricing || loop.hasUpdate()) return false;
    loop.indices.clearRemoves();
    printStatus(state, loop);
    if (isFeasibleSolution()) {
        state.status = Status::Feasible;
        logger_.debug("Master: Feasible");
    } else {
        state.status = Status::Fractional;
        logger_.debug("Master: Fractional");
    }
    // Nothing to add proves the LP optimal only after a complete exact pricing with the LP's own
    // duals; after one cut short, skipped or failed the node keeps its solution unproven.
    pricingUnproven_ = !loop.pricingExact;
    if (pricingUnproven_) logger_.debug("Master: the last pricing was no complete exact search");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pricing and the LP update

Master::PricingResult Master::solvePricing(SolveState& state, LoopState& loop, bool exactPricing) {
    const std::uint32_t frequency = settings_.Master_PricerFrequency;
    const bool due = frequency != 0 && (iteration - lastPricingIteration_) % frequency == 0;
    bool price = true;
    if (loop.lazyRowsAdded || loop.lazyColsAdded) {
        price = settings_.Master_PreferLazyCuts && loop.lazyRowsAdded ? false : due;
    }
    if (!price) return {};

    if (!inPhaseI_)
        timed(state, Timer::Type::FindUnused, [&] { colsToRemove(loop.indices.colsToRemove); });
    pricingLpDuals_ = loop.lpDuals && !inPhaseI_;
    timed(state, Timer::Type::PR, [&] {
        loop.pathsFound = generateColumns(loop.duals, loop.indices.colsToAdd, exactPricing);
    });
    pricingLpDuals_ = false;
    pauseRemovalAfterReturns();
    const bool cutMemoryOverflow = pricer_->cutMemoryOverflow();
    if (cutMemoryOverflow && updateProblematicCuts(loop.duals)) {
        reSolveLp(state);
        return {true, false, false};
    }
    lastPricingIteration_ = iteration;
    // First-order duals hold only to their tolerance: a pass on them proves no bound.
    loop.pricingExact = !cutMemoryOverflow && pricingProven_ && loop.lpDuals && !isUsingPDLP();
    lastPricingExact_ = loop.pricingExact && !loop.pathsFound;
    loop.columnsGenerated = !loop.indices.colsToAdd.empty();
    PricingResult result;
    result.columnsGenerated = loop.columnsGenerated;
    // The LP bound is proven only when an exact search of every graph model with the LP's own
    // duals found nothing; with the reduced-cost correction the found paths are accounted for.
    const bool lazyDone =
        (!state.hasLazyRows && !state.hasLazyCols) || (loop.lazySeparated && !loop.lazyColsAdded);
    result.lowerBoundValid = !inPhaseI_ && loop.pricingExact && lazyDone &&
                             (!loop.pathsFound || settings_.MCF_DoReducedCostLowerBoundCalculation);
    return result;
}

Column Master::makePathColumn(const model::GraphModel& graphModel, const Path<>& path) const {
    const RcsppInterface* exact =
        graphModel.shortestPaths[model::ShortestPaths::kExactSlot].rcspp.get();
    if (exact == nullptr) throw std::domain_error("Master: graph model without exact engine");
    const std::size_t target = static_cast<std::size_t>(path.targetIndex);
    const double cost = exact->calculateOriginalCost(path.edges, path.edgeWeights) +
                        graphModel.objectives.at(target);
    return Column(Column::Type::Path, cost, 0.0, graphModel.pathColumnUpperBound(target), graphModel.id,
                  path.targetIndex, path.edges, path.edgeWeights, false);
}

bool Master::generateColumns(const std::vector<RowDual>& duals, std::vector<std::uint32_t>& out,
                             bool exactPricing) {
    if (graphModels_.empty()) {
        // Nothing to price: the LP holds every column there is.
        pricingProven_ = true;
        return false;
    }
    // The loop still ends on a pass it counts as exact; the pricer just never climbs that far.
    // Phase I does: only an exact search tells a dive step that its roundings left the LP no
    // solution, and the heuristic levels often find no column that repairs them. So does an
    // integral LP, the dive's end, when asked: the heuristic levels search few arcs per vertex,
    // and once the roundings have fixed the near neighbours of the customers left they find no
    // route joining them, which then each end on a route of their own.
    if (heuristicPricingOnly_ && !inPhaseI_ && !(exactWhenIntegral_ && isFeasibleSolution())) exactPricing = false;
    const bool ignoreCosts = inPhaseI_ && !costPhaseI_;
    // Priced reduced costs must be the columns' LP reduced costs: in phase II (and a phase I
    // that keeps the costs) a path column's LP cost includes its target's objective
    // coefficient, so the pricer adds it; in phase I the columns enter at cost 0 (or the duals
    // are a Farkas ray) and it is left out.
    const bool subtractTargetValues = !ignoreCosts;
    pricer_->setArcEliminationThreshold(0);
    if (!inPhaseI_ && settings_.Presolve_ArcElimination && !predictedDualsPass_) {
        const double objective = lp_.getObjectiveValue();
        const double upper = globalUpperBound_.value();
        double scale = 1.0;
        for (const model::GraphData& data : graphData_) {
            if (data.graph) {
                scale = data.graph->getScaleFactor();
                break;
            }
        }
        pricer_->setArcEliminationThreshold(
            upper < kInfiniteObjective
                ? -static_cast<std::int64_t>(std::llround((upper - objective) * scale))
                : 0);
    }
    if (hooks_ != nullptr && hooks_->pricingFilter)
        hooks_->pricingFilter(hookView(), duals, pricer_->pricingFilter());
    pricer_->setStartAtExact(exactPricing && onlyLpPathsFound_);
    const auto price = [&] {
        return pricer_->solve(duals, dataMapper_.getRowPool(),
                              static_cast<std::uint8_t>(3 + (exactPricing ? 1 : 0)),
                              subtractTargetValues, ignoreCosts);
    };
    std::vector<PricingInterface::PricerPath> paths = price();
    bool queued = false;
    // Priced with the LP's own duals, LP columns whose LP reduced cost is not negative are no
    // improving paths: the exact search returns the cheapest path, so no path is cheaper than
    // such a column by more than the rounding, and an exact pass that returns only such
    // columns found nothing.
    bool roundingOnly = false;
    const auto queueAll = [&] {
        lpPathAtBound_ = false;
        for (const PricingInterface::PricerPath& priced : paths) {
            if (queuePath(priced.graphModelId, *priced.path, out)) queued = true;
        }
        roundingOnly = pricingLpDuals_ && !paths.empty() && !queued && !lpPathAtBound_;
    };
    queueAll();
    if (roundingOnly && exactPricing && !pricer_->allPricedExactly()) {
        // A heuristic level returned only such columns and the pass stopped there: the exact
        // level decides.
        pricer_->setStartAtExact(true);
        paths = price();
        queueAll();
    }
    onlyLpPathsFound_ = !paths.empty() && !queued && !roundingOnly;
    pricingProven_ = pricer_->allPricedExactly() && !onlyLpPathsFound_;
    if (onlyLpPathsFound_ && exactPricing) {
        // The paths priced are LP columns at their upper bound: the pass proves nothing about
        // the paths behind them, and the LP would not change. The priced paths are dropped
        // here: the search reprices the graph models' pools.
        const bool proven = searchBeyondLpColumns(duals, out);
        queued = !out.empty();
        // Paths found: the pass's own exactness stands for its reduced-cost bound. None found:
        // the search alone is the proof.
        if (!queued) pricingProven_ = proven;
    }
    return queued;
}

bool Master::isLpPath(model::GraphModelId graphModel, const Path<>& path) const {
    const std::optional<std::uint32_t> existing = pathIndex_->find(
        dataMapper_.getColumnPool(), graphModel, path.targetIndex, path.edges, path.edgeWeights);
    return existing && dataMapper_.findColIndexToLpColIndex(*existing);
}

bool Master::queuePath(model::GraphModelId graphModel, const Path<>& path,
                       std::vector<std::uint32_t>& out) {
    std::vector<Column>& pool = dataMapper_.getColumnPool();
    const std::optional<std::uint32_t> existing =
        pathIndex_->find(pool, graphModel, path.targetIndex, path.edges, path.edgeWeights);
    if (existing) {
        // A pool column that left the LP comes back; one in the LP is not added twice.
        if (!dataMapper_.findColIndexToLpColIndex(*existing)) {
            if (std::find(out.begin(), out.end(), *existing) != out.end()) return false;
            out.push_back(*existing);
            Column& column = pool[*existing];
            columnsReturned_ = columnsReturned_ || column.leftInactive;
            column.leftInactive = false;
            return true;
        }
        logger_.debug("Master: priced path is column {} already", *existing);
        // Only a column at its upper bound can have a negative reduced cost at an LP optimum;
        // for any other the pricer's negative figure is rounding (each edge's reduced cost and
        // each cut's charge is rounded to the scaled unit).
        if (const std::optional<int> lpCol = dataMapper_.findColIndexToLpColIndex(*existing)) {
            const std::vector<double>& reduced = lp_.getReducedSol();
            const auto c = static_cast<std::size_t>(*lpCol);
            if (c >= reduced.size() || reduced[c] < -numeric::kReducedCostTolerance) lpPathAtBound_ = true;
        }
        return false;
    }
    pool.push_back(makePathColumn(graphModels_[graphModel], path));
    out.push_back(static_cast<std::uint32_t>(pool.size() - 1));
    return true;
}

bool Master::searchBeyondLpColumns(const std::vector<RowDual>& duals,
                                   std::vector<std::uint32_t>& out) {
    const bool ignoreCosts = inPhaseI_ && !costPhaseI_;
    const bool subtractTargetValues = !ignoreCosts;
    const Pool<Row>& rows = dataMapper_.getRowPool();
    bool proven = true;
    for (const model::GraphModel& graphModel : graphModels_) {
        if (graphModel.graph == nullptr) continue;
        const model::GraphModelId b = graphModel.id;
        // Edge sets left out, sorted; the first is the whole set of paths. Breadth first: each
        // set is priced once, and a set whose cheapest path is an LP column is split. A graph
        // model with several targets (merged subproblems) prices each target's paths apart: each
        // target whose cheapest path is an LP column gets a search of its own, split on its own
        // LP paths only (split on another target's, a target's paths that use that target's
        // edges were never searched; split on all at once, the sets multiply by the targets).
        std::int64_t penalty = 0;
        bool found = false;
        bool split = false;
        bool complete = true;
        // Where every legal path is elementary, a set minus its cheapest path P splits as in
        // Yen's algorithm into disjoint sets: the k-th keeps P's first k-1 edges (every other
        // edge out of their tails left out: an elementary path leaves a vertex once) and leaves
        // out P's k-th edge. Elsewhere each set leaves out one more edge of P; those sets
        // overlap, and their number grows much faster with the paths at their bound.
        const bool partition = legalPathsAreElementary(graphModel);
        std::vector<std::vector<model::EdgeId>> outEdges;
        std::size_t storedEdges = 0;
        const auto splitOn = [&](const std::vector<model::EdgeId>& excluded,
                                 const std::vector<model::EdgeId>& path,
                                 std::vector<std::vector<model::EdgeId>>& pending,
                                 std::set<std::vector<model::EdgeId>>& seen) {
            const auto with = [](std::vector<model::EdgeId> set, model::EdgeId e) {
                const auto at = std::lower_bound(set.begin(), set.end(), e);
                if (at == set.end() || *at != e) set.insert(at, e);
                return set;
            };
            if (partition && outEdges.empty()) {
                const GraphInterface& graph = *graphModel.graph;
                outEdges.resize(graph.num_vertices());
                for (model::EdgeId e = 0; e < graph.num_edges(); ++e)
                    outEdges.at(graph.getFromVertex(e)).push_back(e);
            }
            std::vector<model::EdgeId> kept = excluded;
            for (const model::EdgeId e : path) {
                if (!std::binary_search(kept.begin(), kept.end(), e)) {
                    std::vector<model::EdgeId> child = with(kept, e);
                    storedEdges += 2 * child.size();
                    if (storedEdges > kMaxExcludedEdgesStored) {
                        complete = false;
                        return;
                    }
                    if (seen.insert(child).second) pending.push_back(std::move(child));
                }
                if (!partition) continue;
                for (const model::EdgeId other : outEdges.at(graphModel.graph->getFromVertex(e)))
                    if (other != e) kept = with(std::move(kept), other);
            }
        };
        // Each target with an LP path and that path (its cheapest), from the whole set.
        using TargetPath = std::pair<std::uint64_t, std::vector<model::EdgeId>>;
        // One search over the sets `pending`; `target` none: every target's paths count.
        const auto search = [&](std::vector<std::vector<model::EdgeId>> pending,
                                std::optional<std::uint64_t> target,
                                std::vector<TargetPath>* lpTargets) {
            std::set<std::vector<model::EdgeId>> seen(pending.begin(), pending.end());
            for (std::size_t next = 0; next < pending.size() && !found; ++next) {
                if (next == kMaxExcludingSearches || !complete) {
                    complete = false;
                    return;
                }
                const std::vector<model::EdgeId> excluded = pending[next];
                PricingInterface::ExcludingSearch result = pricer_->solveExcluding(
                    b, duals, rows, subtractTargetValues, ignoreCosts, excluded, penalty);
                if (!result.proven) {
                    complete = false;
                    return;
                }
                if (excluded.empty() && !target && !result.paths.empty()) {
                    // Every path costs at least the cheapest of the whole set: twice that plus
                    // one unit keeps a path through a left-out edge above 0 whatever it saves
                    // elsewhere.
                    const std::int64_t cheapest = result.paths.front().cost;
                    const std::int64_t unit = graphModel.graph->getScaleFactor();
                    if (cheapest < -kMaxExclusionPenalty / 4) {
                        complete = false;
                        return;
                    }
                    penalty = unit - 2 * std::min<std::int64_t>(0, cheapest);
                }
                // The paths come cheapest first: the first LP path of the target is its cheapest.
                const Path<>* cheapestLpPath = nullptr;
                for (const Path<>& path : result.paths) {
                    if (target && path.targetIndex != *target) continue;
                    if (isLpPath(b, path)) {
                        if (lpTargets != nullptr) {
                            if (std::none_of(lpTargets->begin(), lpTargets->end(),
                                             [&](const TargetPath& t) {
                                                 return t.first == path.targetIndex;
                                             }))
                                lpTargets->emplace_back(path.targetIndex, path.edges);
                        } else if (cheapestLpPath == nullptr) {
                            cheapestLpPath = &path;
                        }
                        continue;
                    }
                    queuePath(b, path, out);
                    found = true;
                }
                if (found || cheapestLpPath == nullptr) continue;
                split = true;
                splitOn(excluded, cheapestLpPath->edges, pending, seen);
            }
        };
        // Where a path may repeat a vertex, the paths that hold every edge of an LP path escape
        // every set of left-out edges. Sets of paths that begin with a given prefix and whose
        // next edge is none of some banned ones split without that gap (Yen's algorithm on
        // walks): a set minus its cheapest path P, whose prefix has k edges, is the set with P's
        // edge k banned too, and for every later position j the set of paths that begin with
        // P's first j edges and do not take its edge j next. Nothing extends a path past its
        // target. True when the search ended with a path found or every set proven.
        const auto searchPrefixes = [&](std::uint64_t target,
                                        const std::vector<model::EdgeId>& lpPath) {
            struct PrefixSet {
                std::vector<model::EdgeId> prefix;
                std::vector<model::EdgeId> banned;
            };
            std::vector<PrefixSet> pending;
            const auto splitAt = [&](const PrefixSet& set, const std::vector<model::EdgeId>& path) {
                const std::size_t k = set.prefix.size();
                if (path.size() <= k) return;
                PrefixSet rest = set;
                rest.banned.push_back(path[k]);
                pending.push_back(std::move(rest));
                for (std::size_t j = k + 1; j < path.size(); ++j) {
                    pending.push_back(
                        {std::vector<model::EdgeId>(path.begin(),
                                                    path.begin() + static_cast<std::ptrdiff_t>(j)),
                         {path[j]}});
                }
            };
            splitAt({}, lpPath);
            for (std::size_t next = 0; next < pending.size(); ++next) {
                if (next == kMaxExcludingSearches) return false;
                const PrefixSet set = pending[next];
                const PricingInterface::ExcludingSearch result = pricer_->solveFromPrefix(
                    b, duals, rows, subtractTargetValues, ignoreCosts, set.prefix, set.banned);
                if (!result.proven) return false;
                const Path<>* cheapestLpPath = nullptr;
                for (const Path<>& path : result.paths) {
                    if (path.targetIndex != target) continue;
                    if (isLpPath(b, path)) {
                        if (cheapestLpPath == nullptr) cheapestLpPath = &path;
                        continue;
                    }
                    queuePath(b, path, out);
                    found = true;
                }
                if (found) return true;
                if (cheapestLpPath != nullptr) splitAt(set, cheapestLpPath->edges);
            }
            return true;
        };
        // The whole set first (it sets the penalty and names the targets with an LP path), then
        // each such target's own search over the sets its cheapest LP path splits off.
        std::vector<TargetPath> lpTargets;
        search({{}}, std::nullopt, &lpTargets);
        bool overlapping = false;
        for (const auto& [target, edges] : lpTargets) {
            if (found || !complete) break;
            split = true;
            if (!partition) {
                if (searchPrefixes(target, edges) || found) continue;
                // An engine that cannot search from a prefix, or a search past its budget: the
                // overlapping sets of left-out edges may still find a path, but prove nothing.
                overlapping = true;
            }
            std::vector<std::vector<model::EdgeId>> children;
            std::set<std::vector<model::EdgeId>> seen;
            splitOn({}, edges, children, seen);
            search(std::move(children), target, nullptr);
        }
        if (!found && split && complete && overlapping) complete = false;
        if (!found && !complete) {
            logger_.debug("Master: no path beyond the LP columns of graph model {} found, none "
                          "ruled out",
                          b);
        }
        proven = proven && complete;
    }
    return proven;
}

void Master::updateLp(SolveState& state, LoopState& loop) {
    Indices& indices = loop.indices;
    if (hasArtificialColumns() && (!indices.rowsToAdd.empty() || !indices.rowsToRemove.empty() ||
                                   !indices.colsToRemove.empty())) {
        // The artificial columns name their rows by LP index and have no pool entry: rows may not
        // move and columns may not be renumbered under them.
        logger_.debug("Master: row changes and column removals dropped while phase I lasts");
        indices.rowsToAdd.clear();
        indices.rowsToRemove.clear();
        indices.colsToRemove.clear();
    }
    const bool changed = !indices.rowsToAdd.empty() || !indices.rowsToRemove.empty() ||
                         !indices.colsToAdd.empty() || !indices.colsToRemove.empty();
    timed(state, Timer::Type::Remove, [&] {
        lpBuilder_.removeRows(indices.rowsToRemove, false);
        lpBuilder_.removeCols(indices.colsToRemove);
    });
    timed(state, Timer::Type::Add, [&] {
        auto begin = std::chrono::steady_clock::now();
        lpBuilder_.addRows(indices.rowsToAdd, iteration, false);
        logger_.debug("Master::updateLp: addRows took {} ms",
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - begin)
                          .count());
        begin = std::chrono::steady_clock::now();
        lpBuilder_.addCols(indices.colsToAdd, iteration, inPhaseI_ && !farkasPhaseI_ && !costPhaseI_);
        logger_.debug("Master::updateLp: addCols took {} ms",
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - begin)
                          .count());
    });
    if (changed) lpSolutionCurrent_ = false;
}

// ---------------------------------------------------------------------------------------------
// Duals

std::vector<RowDual> Master::getDuals(SolveState& state) {
    std::vector<RowDual> duals;
    timed(state, Timer::Type::GetDuals, [&] {
        // One pass in LP row order: the list is the same whatever the thread count, and the
        // pass is cheap next to the LP solve that produced the duals.
        const std::vector<double>& values = lp_.getDualSol();
        const int rows = lp_.getNumRows();
        std::size_t kept = 0;
        for (int i = 0; i < rows; ++i)
            kept += std::abs(values[static_cast<std::size_t>(i)]) > kZero ? 1 : 0;
        duals.reserve(kept);
        for (int i = 0; i < rows; ++i) {
            const double value = values[static_cast<std::size_t>(i)];
            if (std::abs(value) > kZero)
                duals.push_back({dataMapper_.lpRowIndexToRowIndex(i), value});
        }
    });
    return duals;
}

void Master::registerUsage(SolveState& state, const LoopState& loop) {
    timed(state, Timer::Type::RegUsage, [&] {
        registerRowUsage(loop.duals);
        registerColUsage();
    });
}

void Master::registerRowUsage(const std::vector<RowDual>& duals) {
    for (const RowDual& dual : duals) dataMapper_.getRow(dual.index).lastActive = iteration;
}

// ---------------------------------------------------------------------------------------------
// Lazy rows and columns

void Master::separateLazy(SolveState& state, LoopState& loop, bool forced) {
    if (!state.hasLazyRows && !state.hasLazyCols) {
        loop.lazySeparated = false;
        return;
    }
    const std::uint32_t frequency = settings_.Master_SepLazyFrequency;
    if (!forced && (frequency == 0 || (iteration - lastLazyIteration_) % frequency != 0)) {
        loop.lazySeparated = false;
        return;
    }
    loop.lazySeparated = true;
    if (!loop.lpSolutionStored) {
        storeLpSolution();
        loop.lpSolutionStored = true;
    }
    if (state.hasLazyCols) {
        timed(state, Timer::Type::PR,
              [&] { addRemoveLazyCols(loop.duals, loop.indices.colsToAdd); });
    }
    if (state.hasLazyRows) {
        timed(state, Timer::Type::SEP,
              [&] { addRemoveLazyRows(loop.indices.rowsToAdd, loop.indices.rowsToRemove); });
    }
    loop.lazyColsAdded = !loop.indices.colsToAdd.empty();
    loop.lazyRowsAdded = !loop.indices.rowsToAdd.empty();
    lastLazyIteration_ = iteration;
}

void Master::redoSeparateLazy(SolveState& state, LoopState& loop) {
    if ((!state.hasLazyRows && !state.hasLazyCols) || loop.lazySeparated || loop.columnsGenerated)
        return;
    // Pricing found nothing: before the LP counts as optimal every lazy row and column is looked
    // at, whatever the frequency (which only thins the checks while columns still come). Marking
    // the pass done without running it let a solve end Optimal on an LP that broke a lazy row.
    separateLazy(state, loop, true);
}

void Master::addRemoveLazyCols(const std::vector<RowDual>& duals,
                               std::vector<std::uint32_t>& colsToAdd) {
    const std::vector<Column>& pool = dataMapper_.getColumnPool();
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t j = 0; j < pool.size(); ++j) {
        if (pool[j].type == Column::Type::Variable && !dataMapper_.findColIndexToLpColIndex(j))
            candidates.push_back(j);
    }
    // Each task writes its own flag; the list is then collected in pool order, the same for every
    // thread count.
    std::vector<char> add(candidates.size(), 0);
    exec_.executeBulk(Exec::Pool::Default, candidates.size(), [&](std::uint64_t i) {
        const std::uint32_t j = candidates[i];
        // Rows name the variable by id, not by its pool index.
        const model::VariableId variable = dataMapper_.colIndexToVarId(j);
        double reducedCost = inPhaseI_ && !costPhaseI_ ? 0.0 : pool[j].cost;
        for (const RowDual& dual : duals) {
            const Row& row = dataMapper_.getRow(dual.index);
            const auto term = std::find_if(row.expr.begin(), row.expr.end(),
                                           [&](const auto& t) { return t.id == variable; });
            if (term != row.expr.end()) reducedCost -= dual.dual * term->coefficient;
        }
        add[i] = reducedCost < -kZero ? 1 : 0;
    });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (add[i] != 0) colsToAdd.push_back(candidates[i]);
    }
}

void Master::addRemoveLazyRows(std::vector<std::uint32_t>& rowsToAdd,
                               std::vector<std::uint32_t>& rowsToRemove) {
    if (inPhaseI_) return;
    const auto& rows = dataMapper_.getRowPool().items;
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.type != Row::Type::Lazy) continue;
        if (!dataMapper_.rowIndexToLpRowIndexExists(r)) {
            candidates.push_back(r);
        } else if (inactiveBeyond(row.lastActive, settings_.Master_MinRowInactivity, iteration)) {
            candidates.push_back(r);
        }
    }
    const double infinity = lp_.getInfinity();
    const double threshold = settings_.Master_UnusedThreshold;
    // 1: add, 2: remove.
    std::vector<char> decision(candidates.size(), 0);
    exec_.executeBulk(Exec::Pool::Default, candidates.size(), [&](std::uint64_t i) {
        const std::uint32_t r = candidates[i];
        const Row& row = rows[r];
        const double activity = storedRowActivity(r);
        if (!dataMapper_.rowIndexToLpRowIndexExists(r)) {
            if (isRowViolated(row.lb, row.ub, activity)) decision[i] = 1;
        } else if (isRowUnused(row.lb, row.ub, activity, threshold, infinity)) {
            decision[i] = 2;
        }
    });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (decision[i] == 1) rowsToAdd.push_back(candidates[i]);
        if (decision[i] == 2) rowsToRemove.push_back(candidates[i]);
    }
}

void Master::registerColUsage() {
    if (lp_.isBasisValid()) {
        for (const int j : lp_.getBasicVariables()) {
            if (j < 0 || isArtificial(j)) continue;
            dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(j)).lastActive = iteration;
        }
        return;
    }
    const std::vector<double>& values = lp_.getColSol();
    const std::vector<double>& reducedCosts = lp_.getReducedSol();
    const int n = std::min<int>(lp_.getNumCols(),
                                static_cast<int>(std::min(values.size(), reducedCosts.size())));
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        if (values[static_cast<std::size_t>(j)] >= kZero ||
            reducedCosts[static_cast<std::size_t>(j)] <= -kZero) {
            dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(j)).lastActive = iteration;
        }
    }
}

void Master::colsToRemove(std::vector<std::uint32_t>& out) {
    if (iteration < removalPausedUntil_) return;
    const std::vector<double>& values = lp_.getColSol();
    const int n = std::min<int>(lp_.getNumCols(), static_cast<int>(values.size()));
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j) || std::abs(values[static_cast<std::size_t>(j)]) > kZero) continue;
        const std::uint32_t index = dataMapper_.lpColIndexToColIndex(j);
        Column& column = dataMapper_.getColumn(index);
        if (column.type == Column::Type::Path &&
            inactiveBeyond(column.lastActive, settings_.Master_MinColInactivity, iteration)) {
            out.push_back(index);
            column.leftInactive = true;
        }
    }
}

// Where the LP's duals swing from round to round (an interior-point LP, whose solutions are no
// vertices, with a small Master_MinColInactivity) the columns removed by inactivity priced out
// again, left again, and the solve never ended. While a pause lasts no column leaves by
// inactivity, so every pricing pass adds a path new to the pool or one that was out when the
// pause began: a pause longer than those two counts ends the loop, and the pauses double. A solve
// whose removed columns never come back never pauses; the check costs a flag per pricing pass.
void Master::pauseRemovalAfterReturns() {
    if (!columnsReturned_) return;
    columnsReturned_ = false;
    const std::uint64_t length = removalPauses_ < 32 ? std::uint64_t{1} << removalPauses_
                                                     : std::uint64_t{1} << 32;
    removalPausedUntil_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{iteration} + length, std::numeric_limits<std::uint32_t>::max()));
    if (removalPauses_ < 32) ++removalPauses_;
    logger_.debug("Master: columns removed by inactivity came back; none leaves before iteration {}",
                  removalPausedUntil_);
}

// ---------------------------------------------------------------------------------------------
// Stored LP solution and integrality

void Master::storeLpSolution() {
    masterVariableValues_.clear();
    targetValues_.resize(graphModels_.size());
    for (std::size_t b = 0; b < graphModels_.size(); ++b) {
        targetValues_[b].assign(graphModels_[b].objectives.size(), 0.0);
    }
    // Per graph id: the graphs of the model and those the graph models price on.
    std::vector<const GraphInterface*> graphs(graphData_.size(), nullptr);
    for (std::size_t g = 0; g < graphData_.size(); ++g) graphs[g] = graphData_[g].graph.get();
    for (const model::GraphModel& graphModel : graphModels_) {
        if (graphModel.graph == nullptr) continue;
        const model::GraphId g = graphModel.graph->getGraphId();
        if (g >= graphs.size()) graphs.resize(g + 1, nullptr);
        graphs[g] = graphModel.graph;
    }
    vertexValues_.resize(graphs.size());
    edgeValues_.resize(graphs.size());
    for (std::size_t g = 0; g < graphs.size(); ++g) {
        vertexValues_[g].assign(graphs[g] != nullptr ? graphs[g]->num_vertices() : 0, 0.0);
        edgeValues_[g].assign(graphs[g] != nullptr ? graphs[g]->num_edges() : 0, 0.0);
    }
    const std::vector<double>& values = lp_.getColSol();
    const int n = std::min<int>(lp_.getNumCols(), static_cast<int>(values.size()));
    for (int j = 0; j < n; ++j) {
        const double value = values[static_cast<std::size_t>(j)];
        if (isArtificial(j) || std::abs(value) <= kZero) continue;
        storeLpColContribution(j, value);
    }
}

void Master::storeLpColContribution(int lpColumn, double value) {
    const std::uint32_t index = dataMapper_.lpColIndexToColIndex(lpColumn);
    const Column& column = dataMapper_.getColumn(index);
    if (column.type == Column::Type::Variable) {
        storeMasterContribution(index, value);
    } else if (column.type == Column::Type::Path) {
        storePathContribution(column, value);
    }
}

void Master::storeMasterContribution(std::uint32_t column, double value) {
    const model::VariableId variable = dataMapper_.colIndexToVarId(column);
    auto it = std::find_if(masterVariableValues_.begin(), masterVariableValues_.end(),
                           [&](const auto& entry) { return entry.first == variable; });
    if (it == masterVariableValues_.end()) {
        masterVariableValues_.emplace_back(variable, 0.0);
        it = masterVariableValues_.end() - 1;
    }
    it->second += value;
}

// The coefficients of the LP builder: each edge and its tail vertex weighted by the edge's
// multiplicity, the target by 1; the head of the last edge is not counted, so a row's stored
// activity is the activity the LP computes.
void Master::storePathContribution(const Column& column, double value) {
    const model::GraphModel& graphModel = graphModels_.at(*column.graphModelId);
    if (graphModel.graph == nullptr) return;
    const model::GraphId g = graphModel.graph->getGraphId();
    std::vector<double>& vertices = vertexValues_.at(g);
    std::vector<double>& edges = edgeValues_.at(g);
    for (std::size_t i = 0; i < column.edges.size(); ++i) {
        const double weighted = value * column.edgeWeight(i);
        vertices.at(graphModel.graph->getFromVertex(column.edges[i])) += weighted;
        edges.at(column.edges[i]) += weighted;
    }
    if (column.targetIndex && *column.targetIndex < targetValues_.at(*column.graphModelId).size()) {
        targetValues_[*column.graphModelId][*column.targetIndex] += value;
    }
}

double Master::masterVariableValue(model::VariableId variable) const {
    for (const auto& [id, value] : masterVariableValues_) {
        if (id == variable) return value;
    }
    return 0.0;
}

double Master::storedRowActivity(std::uint32_t index) const {
    const Row& row = dataMapper_.getRow(index);
    double activity = 0.0;
    // Only the first term of a variable counts, as in the LP.
    std::unordered_set<model::VariableId> seen;
    for (const auto& term : row.expr) {
        if (seen.insert(term.id).second)
            activity += term.coefficient * masterVariableValue(term.id);
    }
    const auto addGraph = [&](model::GraphId g, const model::LinearGraphExpr& expr) {
        if (g >= vertexValues_.size()) return;
        const std::vector<double>& vertices = vertexValues_[g];
        const std::vector<double>& edges = edgeValues_[g];
        for (const auto& term : expr.vertexTerms) {
            if (term.id < vertices.size()) activity += term.coefficient * vertices[term.id];
        }
        for (const auto& term : expr.edgeTerms) {
            if (term.id < edges.size()) activity += term.coefficient * edges[term.id];
        }
    };
    if (!row.graphExprs.empty()) {
        for (const auto& [g, expr] : row.graphExprs) addGraph(g, expr);
    } else {
        for (std::size_t g = 0; g < row.denseGraphExprs.size(); ++g) {
            addGraph(static_cast<model::GraphId>(g), row.denseGraphExprs[g]);
        }
    }
    for (const auto& [graphModel, coefficients] : row.subproblemExprs) {
        if (graphModel >= targetValues_.size()) continue;
        const std::vector<double>& targets = targetValues_[graphModel];
        for (std::size_t t = 0; t < coefficients.size() && t < targets.size(); ++t) {
            activity += coefficients[t] * targets[t];
        }
    }
    return activity;
}

bool Master::isFeasibleLpCol(int lpColumn) const {
    const std::uint32_t index = dataMapper_.lpColIndexToColIndex(lpColumn);
    const Column& column = dataMapper_.getColumn(index);
    if (column.type == Column::Type::Variable) {
        return variableDomains_.at(dataMapper_.colIndexToVarId(index)) ==
               model::Variable::Domain::Continuous;
    }
    if (column.type == Column::Type::Path) {
        return graphModels_.at(*column.graphModelId).domain == model::Variable::Domain::Continuous;
    }
    return true;
}

std::uint32_t Master::getNumFractional() const {
    if (inPhaseI_) return 0;
    const std::vector<double>& values = lp_.getColSol();
    const int n = std::min<int>(lp_.getNumCols(), static_cast<int>(values.size()));
    std::uint32_t count = 0;
    for (int j = 0; j < n; ++j) {
        if (!isIntegralValue(values[static_cast<std::size_t>(j)]) && !isFeasibleLpCol(j)) ++count;
    }
    return count;
}

bool Master::isIllegalPathCol(double value, int lpColumn) const {
    // Whether or not ng-sets are separated, a path that repeats a vertex of a simple graph is a
    // column of the relaxation, never part of a solution.
    if (std::abs(value) <= numeric::kIntegralityTolerance) return false;
    const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(lpColumn));
    if (column.type != Column::Type::Path) return false;
    return graphModels_.at(*column.graphModelId).isIllegalPath(column.edges);
}

bool Master::isFeasibleSolution() const {
    // Phase I, or a solution that no longer belongs to the LP, proves nothing.
    if (inPhaseI_ || !lpSolutionCurrent_) return false;
    return isIntegralSolution(lp_.getColSol());
}

bool Master::isIntegralSolution(const std::vector<double>& values) const {
    const int n = lp_.getNumCols();
    if (static_cast<int>(values.size()) < n) return false;
    for (int j = 0; j < n; ++j) {
        const double x = values[static_cast<std::size_t>(j)];
        if (std::abs(x) <= numeric::kIntegralityTolerance) continue;
        const std::uint32_t index = dataMapper_.lpColIndexToColIndex(j);
        const Column& column = dataMapper_.getColumn(index);
        if (column.type == Column::Type::Variable) {
            if (!isIntegralValue(x) && variableDomains_.at(dataMapper_.colIndexToVarId(index)) !=
                                           model::Variable::Domain::Continuous) {
                return false;
            }
        } else if (column.type == Column::Type::Path) {
            const model::GraphModel& graphModel = graphModels_.at(*column.graphModelId);
            if (graphModel.domain == model::Variable::Domain::Continuous) {
                // A path that repeats a vertex of a simple graph is no solution in any amount.
                // Only the ng-route search (with setup data) prices such paths, and the ng-set
                // separation takes them out of the LP; the flow model separates none and takes
                // its walks as flows (its tree columns are no paths at all).
                if (settings_.Master_NgSet_Enable && graphModel.graphSetupData != nullptr &&
                    isIllegalPathCol(x, j))
                    return false;
                continue;
            }
            // A fractional path column is not an integral solution even when the flows it adds
            // to vertices, edges and targets happen to be integral.
            if (!isIntegralValue(x) || isIllegalPathCol(x, j)) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Output

void Master::printStatus(const SolveState& state, const LoopState& loop) const {
    const std::uint32_t frequency = settings_.Master_PrintFrequency;
    if (settings_.Master_PrintOnlyRoot && node_.id() != 0) return;
    if (frequency == 0 || iteration % frequency != 0) return;
    if (isHeuristic_ && settings_.PrimalHeu_DivePrintFrequency == 0) return;
    if ((iteration / frequency) % 20 == 0) {
        if (iteration != 0) logger_.info("");
        logger_.info("{}", kMasterStatusHeader);
    }
    MasterStatusLine line;
    line.iteration = iteration;
    line.globalUpperBound = globalUpperBound_.value();
    line.globalLowerBound = globalLowerBound_.value();
    line.localLowerBound = node_.getLocalLowerBound();
    try {
        line.lpDualObjective = lp_.getDualObjectiveValue();
    } catch (const std::domain_error&) {
        // A progress line never ends a solve: without a dual objective it prints "-".
        line.lpDualObjective.reset();
    }
    line.inPhaseI = inPhaseI_;
    line.numCols = lp_.getNumCols();
    line.numRows = lp_.getNumRows();
    line.colsAdded = loop.indices.colsToAdd.size();
    line.colsRemoved = loop.indices.colsToRemove.size();
    line.rowsAdded = loop.indices.rowsToAdd.size();
    line.rowsRemoved = loop.indices.rowsToRemove.size();
    line.lpSeconds = state.timer.getDuration(Timer::Type::LP);
    line.pricingSeconds = state.timer.getDuration(Timer::Type::PR);
    line.separationSeconds = state.timer.getDuration(Timer::Type::SEP);
    const Timer::TimePoint now = Timer::now();
    line.nodeSeconds = Timer::seconds(state.start, now);
    line.totalSeconds = Timer::seconds(startTime_, now);
    logger_.info("{}", formatMasterStatusLine(line));
}

void Master::printTotals(const SolveState& state) const {
    if (settings_.Master_PrintTimingDetails) logger_.info("Totals: {}", state.timer.getTotalStr());
}

void Master::dumpLp(Timer::Type type) {
    if (settings_.Master_DumpLpFilename.empty()) return;
    lp_.writeModel(dumpFileName(settings_.Master_DumpLpFilename, node_.id(), iteration,
                                dumpTypeName(type), ""));
}

void Master::dumpGraphs() {
    if (settings_.Master_DumpGraphFilename.empty() || node_.id() != 0) return;
    for (const model::GraphModel& graphModel : graphModels_) {
        // A disabled graph model has no graph to name its file or to write. The graph model's id
        // follows the graph's, so that graph models sharing a graph keep their own dumps.
        if (graphModel.graph == nullptr) continue;
        const std::string path = dumpFileName(
            settings_.Master_DumpGraphFilename, node_.id(), iteration,
            std::to_string(graphModel.graph->getGraphId()) + "_" + std::to_string(graphModel.id), ".graph");
        logger_.info("Writing graph to {}...", path);
        graphModel.write(path);
    }
}

InfeasibilityReport Master::analyzePhaseIInfeasibility() const {
    return analyzePhaseI(farkasPhaseI_, artificialRows_, firstArtificialCol_,
                         lastArtificialCol_, lp_.getColSol(), dataMapper_);
}

// ---------------------------------------------------------------------------------------------
// ng-set separation

void Master::separateNgSet(SolveState& state, LoopState& loop) {
    if (inPhaseI_ || loop.lazyRowsAdded || loop.lazyColsAdded || loop.columnsGenerated) {
        const std::uint32_t frequency = settings_.Master_SepNgSetFrequency;
        if (lastNgSetIteration_ == 0 || frequency == 0 ||
            (iteration - lastNgSetIteration_) % frequency != 0) {
            return;
        }
    }
    // The artificial columns of phase I name their rows by LP index and sit behind the pool's
    // columns: no column may leave the LP under them.
    if (hasArtificialColumns()) return;
    timed(state, Timer::Type::SEP, [&] {
        loop.ngSetUpdated = updateNgSet(loop.indices.colsToRemove);
        lastNgSetIteration_ = iteration;
    });
}

bool Master::updateNgSet(std::vector<std::uint32_t>& colsToRemove) {
    if (!settings_.Master_NgSet_Enable) return false;
    if (std::none_of(graphModels_.begin(), graphModels_.end(), [](const model::GraphModel& gm) {
            return gm.graphSetupData != nullptr && gm.graph != nullptr;
        })) {
        return false;
    }
    const NgSetLimits limits{settings_.Master_NgSet_MaxSmallCycleSize,
                             settings_.Master_NgSet_MaxLargeCycleSize,
                             settings_.Master_NgSet_MaxNeighbours};
    // Per graph model, the cycles that changed a neighbourhood in this call.
    std::map<model::GraphModelId, NgCycleSet> changed;
    const std::vector<double>& values = lp_.getColSol();
    const int n = std::min<int>(lp_.getNumCols(), static_cast<int>(values.size()));
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j) || values[static_cast<std::size_t>(j)] < kNgSetMinValue) continue;
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || !column.graphModelId) continue;
        model::GraphModel& graphModel = graphModels_.at(*column.graphModelId);
        if (graphModel.graphSetupData == nullptr || graphModel.graph == nullptr) continue;
        GraphSetupData& data = *graphModel.graphSetupData;
        // The lists and the cycle vertices are kept in outer ids.
        const std::vector<model::VertexId> sequence =
            ngVertexSequence(*graphModel.graph, graphModel.graphMapper.get(), column.edges);
        growNgSetsFromSequence(data.cycleVertices, data.neighbourhoods, sequence, limits,
                               changed[graphModel.id]);
    }
    // Graph models may share their setup data: every one of them prices with the grown lists.
    std::vector<const GraphSetupData*> grown;
    for (const auto& [id, cycles] : changed) {
        if (!cycles.empty()) grown.push_back(graphModels_[id].graphSetupData);
    }
    if (grown.empty()) return false;
    static const NgCycleSet kNoCycles;
    for (const model::GraphModel& graphModel : graphModels_) {
        if (graphModel.graph == nullptr ||
            std::find(grown.begin(), grown.end(), graphModel.graphSetupData) == grown.end()) {
            continue;
        }
        const auto it = changed.find(graphModel.id);
        const NgCycleSet& cycles = it != changed.end() ? it->second : kNoCycles;
        colsWithForbiddenCycle(graphModel, colsToRemove, cycles);
        pricer_->resetHeuristicLevel(graphModel);
        logger_.debug("Master: ng-sets of graph model {} grown by {} cycles", graphModel.id,
                      cycles.size());
    }
    return true;
}

void Master::colsWithForbiddenCycle(const model::GraphModel& graphModel,
                                    std::vector<std::uint32_t>& colsToRemove,
                                    const NgCycleSet& forbidden) const {
    if (graphModel.graphSetupData == nullptr || graphModel.graph == nullptr) return;
    const GraphSetupData& data = *graphModel.graphSetupData;
    const int n = lp_.getNumCols();
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const std::uint32_t index = dataMapper_.lpColIndexToColIndex(j);
        const Column& column = dataMapper_.getColumn(index);
        if (column.type != Column::Type::Path || column.graphModelId != graphModel.id) continue;
        const std::vector<model::VertexId> sequence =
            ngVertexSequence(*graphModel.graph, graphModel.graphMapper.get(), column.edges);
        if (!containsNgCycle(data.cycleVertices, sequence, forbidden,
                             settings_.Master_NgSet_MaxSmallCycleSize) &&
            !ngForbidsWalk(data.neighbourhoods,
                           ngWalk(*graphModel.graph, graphModel.graphMapper.get(), column.edges))) {
            continue;
        }
        // The unused-column step of this iteration may have listed it already.
        if (std::find(colsToRemove.begin(), colsToRemove.end(), index) == colsToRemove.end())
            colsToRemove.push_back(index);
    }
}

// ---------------------------------------------------------------------------------------------
// Hooks of later work


// ---------------------------------------------------------------------------------------------
// Cut rows

void Master::separateHardCuts(SolveState& state, LoopState& loop) {
    if (inPhaseI_ || loop.lazyRowsAdded || loop.lazyColsAdded || loop.columnsGenerated ||
        loop.ngSetUpdated) {
        const std::uint32_t frequency = settings_.Master_SepFrequency;
        if (lastCutIteration_ == 0 || frequency == 0 ||
            (iteration - lastCutIteration_) % frequency != 0) {
            return;
        }
    }
    // No row may enter the LP under the artificial columns of phase I, which name their rows by
    // LP index and have no pool entry for the separator to read.
    if (hasArtificialColumns()) return;
    timed(state, Timer::Type::SEP, [&] {
        separateRank1(loop.indices.rowsToAdd);
        lastCutIteration_ = iteration;
        loop.cutsAdded = !loop.indices.rowsToAdd.empty();
    });
}

void Master::separateRank1(std::vector<std::uint32_t>& rowsToAdd) {
    if (!settings_.Master_Cut_UseSubsetRow) return;
    const auto hasSetup = [](const model::GraphModel& gm) {
        return gm.graphSetupData != nullptr && gm.graph != nullptr;
    };
    if (std::none_of(graphModels_.begin(), graphModels_.end(), hasSetup)) return;
    for (const model::GraphModel& graphModel : graphModels_) {
        if (hasSetup(graphModel) && graphModel.graph->getGraphId() != kCutGraph)
            throw std::domain_error("Not implemented!");
    }
    // One separation covers the fractional paths of every graph model on the cut graph: a
    // second one on the same LP solution would only find the same cuts again.
    fractionalPaths_.clear();
    collectFractionalPaths(lp_, dataMapper_, graphModels_, fractionalPaths_);
    if (!separator_->solveRank1(fractionalPaths_)) return;
    std::vector<cuts::SrCutVariant>& found = separator_->cuts();
    if (found.empty()) return;
    for (const model::GraphModel& graphModel : graphModels_) {
        if (hasSetup(graphModel)) pricer_->resetHeuristicLevel(graphModel);
    }
    auto& rows = dataMapper_.getRowPool().items;
    for (cuts::SrCutVariant& cut : found) {
        rows.emplace_back(std::move(cut));
        const auto index = static_cast<std::uint32_t>(rows.size() - 1);
        rowsToAdd.push_back(index);
        dataMapper_.getSrCutInfos(kCutGraph).push_back(index);
    }
    logger_.debug("Master: {} subset-row cuts", found.size());
    found.clear();
    pricer_->enableSoftDominance();
}

bool Master::updateProblematicCuts(const std::vector<RowDual>& pricedDuals) {
    bool changed = false;
    for (model::GraphModel& graphModel : graphModels_) {
        if (graphModel.graphSetupData == nullptr || graphModel.graph == nullptr) continue;
        auto& overflows = graphModel.graphSetupData->overflows;
        std::uint8_t width = 0;
        for (std::uint8_t k = 1; k <= 3 && width == 0; ++k) {
            if (!overflows[k - 1].empty()) width = k;
        }
        if (width == 0) continue;
        if (graphModel.graph->getGraphId() != kCutGraph) {
            throw std::domain_error(
                "Master::updateProblematicCuts() - graphId != 0; Not implemented!");
        }
        std::vector<std::uint32_t> dualRows = cutRowsWithDual(lp_, dataMapper_);
        addPricedCutRows(pricedDuals, dataMapper_, dualRows);
        std::vector<std::uint32_t> rebuild;
        std::vector<std::uint32_t> remove;
        if (!separator_->unsolveRank1(dualRows, overflows[width - 1], width, rebuild, remove))
            throw std::logic_error("Could not remove enough cuts");
        if (rebuild.empty() && remove.empty()) continue;
        updateDeleteRows(rebuild, remove);
        changed = true;
    }
    if (changed) lpSolutionCurrent_ = false;
    return changed;
}

void Master::updateDeleteRows(const std::vector<std::uint32_t>& rebuild,
                              const std::vector<std::uint32_t>& remove) {
    if (rebuild.empty() && remove.empty()) return;
    if (hasArtificialColumns()) {
        // The artificial columns name their rows by LP index and have no pool entry: leave phase
        // I before any row moves; the caller's re-solve enters it again when the LP is still
        // infeasible.
        logger_.debug("Master: leaving phase I to change cut rows");
        changeToPhaseII();
    }
    lpSolutionCurrent_ = false;
    lpBuilder_.removeRows(rebuild, false);
    lpBuilder_.removeRows(remove, false);
    lpBuilder_.addRows(rebuild, iteration, false);
}


// ---------------------------------------------------------------------------------------------
// Hooks

MasterHookView Master::hookView() {
    std::span<const double> values;
    if (lpSolutionCurrent_) {
        const std::vector<double>& solution = lp_.getColSol();
        const int numCols = lp_.getNumCols();
        if (numCols >= 0 && solution.size() >= static_cast<std::size_t>(numCols))
            values = std::span<const double>(solution.data(), static_cast<std::size_t>(numCols));
    }
    return MasterHookView{logger_,           settings_,          context_,     graphModels_, graphData_,
                          dataMapper_,       values,             firstArtificialCol_,
                          lastArtificialCol_, inPhaseI_};
}

void Master::addStartColumns(SolveState& state) {
    // The start columns carry no iteration of the loop: the largest stamp, as Row::kNeverActive.
    const std::uint32_t savedIteration = iteration;
    iteration = std::numeric_limits<std::uint32_t>::max();
    LoopState loop;
    loop.indices.colsToAdd = hooks_->startColumns(
        hookView(), [&](const std::vector<RowDual>& duals, std::vector<std::uint32_t>& found) {
            timed(state, Timer::Type::PR, [&] { generateColumns(duals, found, true); });
        });
    loop.columnsGenerated = !loop.indices.colsToAdd.empty();
    updateLp(state, loop);
    iteration = savedIteration;
    logger_.info("Initial generated columns: {}", loop.indices.colsToAdd.size());
}

}  // namespace tarvek
