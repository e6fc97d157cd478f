// The learning hooks of the column-generation master: dual snapshots written
// as training data, and passes priced with duals predicted by a tree
// ensemble at the root node.
//
// A predicted pass only proposes columns: it never changes or solves the LP,
// never feeds the bound, and its columns enter the LP at the next exact pass.
// Predicted duals that are not all finite and of a size pricing can scale are
// dropped and prediction ends for this master: pricing goes on with the LP's
// duals.

#include "master/Master.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvek {

namespace {

// Pricing multiplies a dual by the graph's scale factor (1e6) into a signed
// 64-bit integer; a predicted dual beyond this magnitude could not be scaled.
constexpr double kMaxPredictedDual = 1e12;

// The LP's dual objective, or none when the last solve left no valid duals (the
// library reports that as an error).
std::optional<double> dualObjectiveOrNone(lp::LpInterface& lp) {
    try {
        return lp.getDualObjectiveValue();
    } catch (const std::domain_error&) {
        return std::nullopt;
    }
}

std::vector<ml::DualValue> toDualValues(const std::vector<RowDual>& duals) {
    std::vector<ml::DualValue> values;
    values.reserve(duals.size());
    for (const RowDual& dual : duals) values.push_back({dual.index, dual.dual});
    return values;
}

}  // namespace

void Master::initLearningAids(const Master* parent) {
    if (services_.settings.ML_CollectDualData) {
        dualDataCollector_ = std::make_unique<ml::DualDataCollector>(
            services_.logger, services_.settings.ML_DualDataOutputDir);
        dualDataCollector_->setInstanceId(services_.settings.ML_DualDataInstanceId);
    }
    if (parent == nullptr) {
        // The pricing aids belong to the root's pricer; a child's pricer starts without them.
        pricer_->initializeLearningAids();
    }
    if (!services_.settings.ML_UseDualPrediction) return;
    if (parent != nullptr) {
        // The model file is read once per solve: every master of the tree shares the root's
        // predictor, which no master changes.
        dualPredictor_ = parent->dualPredictor_;
        return;
    }
    auto predictor = std::make_shared<const ml::DualPredictor>(
        services_.logger, services_.settings.ML_DualPredictionModelPath);
    if (!predictor->isActive()) {
        services_.logger.warn(
            "Master: ML dual prediction enabled but model failed to load, disabling");
        return;
    }
    dualPredictor_ = std::move(predictor);
}

std::tuple<double, double, std::uint32_t> Master::getReducedCostStats() const {
    const std::vector<double>& costs = services_.lp.getReducedSol();
    const std::size_t n = std::min<std::size_t>(
        costs.size(), static_cast<std::size_t>(std::max(0, services_.lp.getNumCols())));
    if (n == 0) return {0.0, 0.0, 0};
    double smallest = costs[0];
    double sum = 0.0;
    std::uint32_t negative = 0;
    for (std::size_t j = 0; j < n; ++j) {
        smallest = std::min(smallest, costs[j]);
        sum += costs[j];
        negative += costs[j] < -1e-8 ? 1 : 0;
    }
    return {smallest, sum / static_cast<double>(n), negative};
}

Master::RowTypeCounts Master::getRowTypeCounts() const {
    RowTypeCounts counts;
    const auto& rows = services_.dataMapper.getRowPool().items;
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        if (!services_.dataMapper.rowIndexToLpRowIndexExists(i)) continue;
        switch (rows[i].type) {
            case Row::Type::Constraint:
            case Row::Type::Convexity:
                ++counts.original;
                break;
            case Row::Type::Branch:
                ++counts.branch;
                break;
            case Row::Type::Lazy:
                ++counts.lazy;
                break;
            case Row::Type::SubsetRow:
                ++counts.subsetRow;
                break;
        }
    }
    return counts;
}

bool Master::pricerIsExact() {
    return std::all_of(
        services_.graphModels.begin(), services_.graphModels.end(),
        [this](const model::GraphModel& graphModel) { return pricer_->hasRunExact(graphModel); });
}

void Master::updateMLPredictionState(const std::vector<RowDual>& duals) {
    MLPredictionState& s = mlPredictionState_;
    s.previousDuals = std::move(s.currentDuals);
    s.currentDuals = toDualValues(duals);
    s.prevLpObjective = s.lpObjective;
    s.lpObjective = services_.lp.getObjectiveValue();
    s.dualObjective = dualObjectiveOrNone(services_.lp).value_or(s.lpObjective);
    s.numLpCols = services_.lp.getNumCols();
    s.numLpRows = services_.lp.getNumRows();
    s.numLpIterations = services_.lp.getIterationCount();
    std::tie(s.reducedCostMin, s.reducedCostMean, s.numNegativeReducedCosts) =
        getReducedCostStats();
    s.valid = true;
}

bool Master::shouldUseDualPrediction() const {
    const MLPredictionState& s = mlPredictionState_;
    return dualPredictor_ != nullptr && dualPredictor_->isActive() && s.valid && !inPhaseI_ &&
           !isHeuristic_ &&
           s.consecutivePredictions < services_.settings.ML_DualPredictionMaxSkips &&
           s.totalPredictions < services_.settings.ML_DualPredictionMaxSkips && node_.id() == 0;
}

ml::DualPredictor::PredictionContext Master::buildPredictionContext() {
    const MLPredictionState& s = mlPredictionState_;
    ml::DualPredictor::PredictionContext context;
    static_cast<ml::LpFigures&>(context) = s;
    context.duals = &s.currentDuals;
    context.prevDuals = &s.previousDuals;
    context.prevLpObjective = s.prevLpObjective;
    const RowTypeCounts counts = getRowTypeCounts();
    context.numOriginalRows = counts.original;
    context.numBranchRows = counts.branch;
    context.numLazyRows = counts.lazy;
    context.numSrRows = counts.subsetRow;
    context.inPhaseI = inPhaseI_;
    context.pricerIsExact = pricerIsExact();
    context.reducedCostMin = s.reducedCostMin;
    context.reducedCostMean = s.reducedCostMean;
    context.reducedCostNumNegative = s.numNegativeReducedCosts;
    context.numGraphModels = static_cast<std::uint32_t>(services_.graphModels.size());
    const double estimated =
        std::max<double>(1.0, services_.settings.ML_DualPredictionEstTotalIter);
    context.iterationProgress = std::min(1.0, static_cast<double>(iteration) / estimated);
    return context;
}

void Master::startLearning(SolveState& state) {
    if (dualPredictor_ == nullptr || inPhaseI_) return;
    updateMLPredictionState(getDuals(state));
    const MLPredictionState& s = mlPredictionState_;
    services_.logger.debug(
        "ML: Prediction state initialized (lpObj={}, numLpCols={}, numLpRows={})", s.lpObjective,
        s.numLpCols, s.numLpRows);
}

Master::PredictedPass Master::runPredictedPass(SolveState& state, bool exactPricing) {
    if (!shouldUseDualPrediction()) return PredictedPass::None;
    MLPredictionState& s = mlPredictionState_;
    const std::vector<ml::DualValue> predicted =
        dualPredictor_->predictDuals(buildPredictionContext());
    const bool usable = !predicted.empty() &&
                        std::all_of(predicted.begin(), predicted.end(), [](const ml::DualValue& d) {
                            return std::isfinite(d.dual) && std::abs(d.dual) <= kMaxPredictedDual;
                        });
    if (!usable) {
        services_.logger.debug("Master: predicted duals unusable, pricing with the LP duals");
        dualPredictor_.reset();
        return PredictedPass::None;
    }
    std::vector<RowDual> duals;
    duals.reserve(predicted.size());
    for (const ml::DualValue& d : predicted) duals.push_back({d.index, d.dual});

    // Priced outside solvePricing: the pass must leave the proof state and the bound alone,
    // and reduced-cost arc elimination is valid only for the LP's own duals.
    std::vector<std::uint32_t> columns;
    predictedDualsPass_ = true;
    try {
        const Timer::TimePoint begin = Timer::now();
        generateColumns(duals, columns, exactPricing);
        state.timer.add(Timer::Type::PR, Timer::seconds(begin, Timer::now()));
    } catch (...) {
        predictedDualsPass_ = false;
        throw;
    }
    predictedDualsPass_ = false;
    // The exact pass that follows prices again and sets the proof state from scratch.
    pricingProven_ = false;
    if (pricer_->cutMemoryOverflow() && updateProblematicCuts(duals)) {
        solveLp(state, Timer::Type::LP);
        return PredictedPass::Redo;
    }
    if (columns.empty()) {
        ++s.failedPredictions;
        s.consecutivePredictions = 0;
        return PredictedPass::None;
    }
    ++s.consecutivePredictions;
    ++s.totalPredictions;
    s.pendingColumns.insert(s.pendingColumns.end(), columns.begin(), columns.end());
    services_.logger.info("{:4d}|ML-predicted|  {} cols queued (total {})|{:6d}|{:6d}", iteration,
                          columns.size(), s.pendingColumns.size(), services_.lp.getNumCols(),
                          services_.lp.getNumRows());
    ++iteration;
    return PredictedPass::Queued;
}

void Master::addPendingColumns(SolveState& state) {
    MLPredictionState& s = mlPredictionState_;
    if (s.pendingColumns.empty()) return;
    services_.logger.debug("ML: Batch-adding {} columns to LP", s.pendingColumns.size());
    LoopState batch;
    batch.indices.colsToAdd = std::move(s.pendingColumns);
    s.pendingColumns.clear();
    s.consecutivePredictions = 0;
    // A queued column may have entered the LP since (an exact pass found it too).
    auto& add = batch.indices.colsToAdd;
    add.erase(
        std::remove_if(add.begin(), add.end(),
                       [this](std::uint32_t column) {
                           return services_.dataMapper.findColIndexToLpColIndex(column).has_value();
                       }),
        add.end());
    std::sort(add.begin(), add.end());
    add.erase(std::unique(add.begin(), add.end()), add.end());
    if (add.empty()) return;
    updateLp(state, batch);
    reSolveLp(state);
    if (dualPredictor_ != nullptr && !inPhaseI_ && state.status == Status::Running)
        updateMLPredictionState(getDuals(state));
}

void Master::recordDualSnapshot(const LoopState& loop) {
    if (dualDataCollector_ == nullptr) return;
    ml::DualDataCollector::Snapshot snapshot;
    snapshot.iteration = iteration;
    snapshot.branchNodeId = node_.id();
    snapshot.inPhaseI = inPhaseI_;
    snapshot.lpObjective = services_.lp.getObjectiveValue();
    // A solve without valid duals (phase I with a dual ray) has no dual objective.
    snapshot.dualObjective = dualObjectiveOrNone(services_.lp).value_or(std::nan(""));
    snapshot.numLpCols = services_.lp.getNumCols();
    snapshot.numLpRows = services_.lp.getNumRows();
    snapshot.numLpIterations = services_.lp.getIterationCount();
    snapshot.duals = toDualValues(loop.duals);
    const std::vector<double>& reducedCosts = services_.lp.getReducedSol();
    snapshot.reducedCosts.assign(
        reducedCosts.begin(),
        reducedCosts.begin() +
            std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(reducedCosts.size()),
                                     std::max(0, services_.lp.getNumCols())));
    snapshot.minPricerReducedCosts = pricer_->getMinReducedCosts();
    snapshot.numColsAdded = static_cast<std::uint32_t>(loop.indices.colsToAdd.size());
    snapshot.numColsRemoved = static_cast<std::uint32_t>(loop.indices.colsToRemove.size());
    snapshot.numRowsAdded = static_cast<std::uint32_t>(loop.indices.rowsToAdd.size());
    snapshot.numRowsRemoved = static_cast<std::uint32_t>(loop.indices.rowsToRemove.size());
    const RowTypeCounts counts = getRowTypeCounts();
    snapshot.numOriginalRows = counts.original;
    snapshot.numBranchRows = counts.branch;
    snapshot.numLazyRows = counts.lazy;
    snapshot.numSrRows = counts.subsetRow;
    snapshot.pricerIsExact = pricerIsExact();
    dualDataCollector_->recordIteration(std::move(snapshot),
                                        static_cast<std::uint32_t>(services_.graphModels.size()));
}

void Master::afterResolveLearning(const LoopState& loop) {
    if (dualPredictor_ == nullptr || inPhaseI_) return;
    updateMLPredictionState(loop.duals);
    MLPredictionState& s = mlPredictionState_;
    s.numColsAdded = static_cast<std::uint32_t>(loop.indices.colsToAdd.size());
    s.numColsRemoved = static_cast<std::uint32_t>(loop.indices.colsToRemove.size());
    s.numRowsAdded = static_cast<std::uint32_t>(loop.indices.rowsToAdd.size());
    s.numRowsRemoved = static_cast<std::uint32_t>(loop.indices.rowsToRemove.size());
}

void Master::finishLearning(SolveState& state) {
    if (dualDataCollector_ == nullptr) return;
    std::vector<RowDual> duals;
    try {
        duals = getDuals(state);
    } catch (const std::domain_error&) {
        // Training data never ends a solve: without duals the final list stays empty.
    }
    dualDataCollector_->recordFinalState(dualObjectiveOrNone(services_.lp).value_or(std::nan("")),
                                         toDualValues(duals));
    dualDataCollector_->writeJson();
}

}  // namespace tarvek
