#include "master/Master.hpp"

#include "master/LpInterface.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/SolveContext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace tarvek {

Master::Master(const SearchServices& services, SolutionStoreInterface& solutions, BranchNodeInterface& node,
               std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator)
    : services_(services),
      solutions_(solutions),
      lpBuilder_(services.logger, services.settings, services.exec, services.dataMapper, services.lp,
                 services.graphModels),
      pricer_(std::move(pricer)),
      separator_(std::move(separator)),
      stabiliser_(services.logger, services.settings.Master_DualStabilisation_AlphaInit),
      pathIndex_(std::make_shared<PathColumnIndex>()),
      node_(node),
      localUpperBound_(std::numeric_limits<double>::infinity()) {
    if (pricer_ == nullptr || separator_ == nullptr)
        throw std::invalid_argument("Master: pricing and separation are required");
    initLearningAids(nullptr);
}

Master::Master(Master& parent, BranchNodeInterface& node)
    : services_(parent.services_),
      solutions_(parent.solutions_),
      lpBuilder_(parent.lpBuilder_),
      pricer_(parent.pricer_->forChild()),
      separator_(parent.separator_->forChild()),
      stabiliser_(parent.services_.logger,
                  parent.services_.settings.Master_DualStabilisation_AlphaInit),
      pathIndex_(parent.pathIndex_),
      hooks_(parent.hooks_),
      node_(node),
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
    for (const model::GraphModel& graphModel : services_.graphModels)
        pricer_->resetHeuristicLevel(graphModel);
}

std::pair<bool, bool> Master::calcHasLazy() const {
    const auto& rows = services_.dataMapper.getRowPool().items;
    const bool lazyRows = std::any_of(rows.begin(), rows.end(),
                                      [](const Row& row) { return row.type == Row::Type::Lazy; });
    const auto& columns = services_.dataMapper.getColumnPool();
    bool lazyCols = false;
    for (std::uint32_t j = 0; j < columns.size() && !lazyCols; ++j) {
        lazyCols = columns[j].type == Column::Type::Variable &&
                   !services_.dataMapper.findColIndexToLpColIndex(j);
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
    const bool stabilise = services_.settings.Master_DualStabilisation;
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

    bool exactPricing = !services_.settings.Master_NgSet_SepBeforeExact;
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
                return !services_.dataMapper.rowIndexToLpRowIndexExists(dual.index);
            });
        }
        // A dive's pricing also leaves the closed rows' vertices out of its graphs; every other
        // pass searches whole graphs.
        pricer_->setClosedRows(heuristicPricingOnly_ ? closeFullRows(loop.duals)
                                                     : std::vector<std::uint32_t>{});
        separateLazy(state, loop);
        const PricingResult pricing = solvePricing(state, loop, exactPricing);
        if (pricing.redo) continue;
        // A pass that the deadline cut short proves nothing and its columns come too late: the
        // node stays open.
        if (isTimeLimitReached(state)) break;
        if (checkClosedGap(state, loop, pricing.lowerBoundValid, false,
                           "Master: GapLimit reached at updating LB")) {
            if (isUsingPDLP()) {
                services_.logger.debug(
                    "Master: Gap closed at updating LB - switching from PDLP to Barrier before "
                    "exit");
                switchToBarrier();
            }
            break;
        }
        redoSeparateLazy(state, loop);
        if (services_.settings.Master_NgSet_Enable) separateNgSet(state, loop);
        if (services_.settings.Master_Cut_UseSubsetRow && !heuristicPricingOnly_)
            separateHardCuts(state, loop);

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
                services_.logger.debug(
                    "Master: No updates - switching from PDLP to Barrier before exit");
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
        if (services_.settings.Master_NgSet_SepBeforeExact) {
            exactPricing = loop.columnsGenerated ? false : !(loop.hasUpdate() || exactPricing);
        }
        // Here, before the re-solve: the duals read at the top of the loop are the LP's own
        // only while the solver that produced them is still the one in use.
        if (isUsingPDLP() && shouldSwitchToBarrier()) {
            services_.logger.debug("Master: Switching from PDLP to Barrier before next solve");
            switchToBarrier();
        }

        const bool wasInPhaseI = inPhaseI_;
        recordDualSnapshot(loop);
        updateLp(state, loop);
        reSolveLp(state);
        if (stabilise && !inPhaseI_) {
            stabiliser_.updateAfterResolve(services_.lp.getObjectiveValue(), wasInPhaseI,
                                           loop.lazyRowsAdded, loop.columnsGenerated);
        }
        checkpointWithBarrier(state);
        afterResolveLearning(loop);
        if (checkClosedGap(state, loop, false,
                           !inPhaseI_ && !state.hasLazyRows && !state.hasLazyCols,
                           "Master: GapLimit reached")) {
            if (!isUsingPDLP()) break;
            services_.logger.debug(
                "Master: Gap closed - switching from PDLP to Barrier before exit");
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
        services_.context.statistics.iterations = iteration;
        services_.context.statistics.lpColumns =
            static_cast<std::uint32_t>(services_.lp.getNumCols());
        services_.context.statistics.lpRows = static_cast<std::uint32_t>(services_.lp.getNumRows());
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
            services_.logger.debug("Master: Phase I stopped early, the node stays open");
        } else if (services_.settings.Infeasibility_Detect &&
                   services_.settings.Infeasibility_ComputeIIS) {
            phaseIReport_ = analyzePhaseIInfeasibility();
            services_.logger.info("Master: {}", phaseIReport_->summary);
        } else {
            services_.logger.debug("Master: Infeasible");
        }
        changeToPhaseII();
        return proven ? Status::Infeasible : status;
    }
    return state.status;
}

// ---------------------------------------------------------------------------------------------
// Duals

std::vector<RowDual> Master::getDuals(SolveState& state) {
    std::vector<RowDual> duals;
    timed(state, Timer::Type::GetDuals, [&] {
        // One pass in LP row order: the list is the same whatever the thread count, and the
        // pass is cheap next to the LP solve that produced the duals.
        const std::vector<double>& values = services_.lp.getDualSol();
        const int rows = services_.lp.getNumRows();
        std::size_t kept = 0;
        for (int i = 0; i < rows; ++i)
            kept += std::abs(values[static_cast<std::size_t>(i)]) > kZero ? 1 : 0;
        duals.reserve(kept);
        for (int i = 0; i < rows; ++i) {
            const double value = values[static_cast<std::size_t>(i)];
            if (std::abs(value) > kZero)
                duals.push_back({services_.dataMapper.lpRowIndexToRowIndex(i), value});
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
    for (const RowDual& dual : duals)
        services_.dataMapper.getRow(dual.index).lastActive = iteration;
}

// ---------------------------------------------------------------------------------------------
// Hooks

MasterHookView Master::hookView() {
    std::span<const double> values;
    if (lpSolutionCurrent_) {
        const std::vector<double>& solution = services_.lp.getColSol();
        const int numCols = services_.lp.getNumCols();
        if (numCols >= 0 && solution.size() >= static_cast<std::size_t>(numCols))
            values = std::span<const double>(solution.data(), static_cast<std::size_t>(numCols));
    }
    return MasterHookView{services_.logger,
                          services_.settings,
                          services_.context,
                          services_.graphModels,
                          services_.graphData,
                          services_.dataMapper,
                          values,
                          firstArtificialCol_,
                          lastArtificialCol_,
                          inPhaseI_};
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
    services_.logger.info("Initial generated columns: {}", loop.indices.colsToAdd.size());
}

}  // namespace tarvek
