// The master's progress lines, its timing totals, the LP and graph dumps, and the report of a
// phase I that proved the LP infeasible.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvek {
namespace {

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

}  // namespace tarvek
