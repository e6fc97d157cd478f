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
    const std::uint32_t frequency = services_.settings.Master_PrintFrequency;
    if (services_.settings.Master_PrintOnlyRoot && node_.id() != 0) return;
    if (frequency == 0 || iteration % frequency != 0) return;
    if (isHeuristic_ && services_.settings.PrimalHeu_DivePrintFrequency == 0) return;
    if ((iteration / frequency) % 20 == 0) {
        if (iteration != 0) services_.logger.info("");
        services_.logger.info("{}", kMasterStatusHeader);
    }
    MasterStatusLine line;
    line.iteration = iteration;
    line.globalUpperBound = services_.upperBound.value();
    line.globalLowerBound = services_.lowerBound.value();
    line.localLowerBound = node_.getLocalLowerBound();
    try {
        line.lpDualObjective = services_.lp.getDualObjectiveValue();
    } catch (const std::domain_error&) {
        // A progress line never ends a solve: without a dual objective it prints "-".
        line.lpDualObjective.reset();
    }
    line.inPhaseI = inPhaseI_;
    line.numCols = services_.lp.getNumCols();
    line.numRows = services_.lp.getNumRows();
    line.colsAdded = loop.indices.colsToAdd.size();
    line.colsRemoved = loop.indices.colsToRemove.size();
    line.rowsAdded = loop.indices.rowsToAdd.size();
    line.rowsRemoved = loop.indices.rowsToRemove.size();
    line.lpSeconds = state.timer.getDuration(Timer::Type::LP);
    line.pricingSeconds = state.timer.getDuration(Timer::Type::PR);
    line.separationSeconds = state.timer.getDuration(Timer::Type::SEP);
    const Timer::TimePoint now = Timer::now();
    line.nodeSeconds = Timer::seconds(state.start, now);
    line.totalSeconds = Timer::seconds(services_.start, now);
    services_.logger.info("{}", formatMasterStatusLine(line));
}

void Master::printTotals(const SolveState& state) const {
    if (services_.settings.Master_PrintTimingDetails)
        services_.logger.info("Totals: {}", state.timer.getTotalStr());
}

void Master::dumpLp(Timer::Type type) {
    if (services_.settings.Master_DumpLpFilename.empty()) return;
    services_.lp.writeModel(dumpFileName(services_.settings.Master_DumpLpFilename, node_.id(),
                                         iteration, dumpTypeName(type), ""));
}

void Master::dumpGraphs() {
    if (services_.settings.Master_DumpGraphFilename.empty() || node_.id() != 0) return;
    for (const model::GraphModel& graphModel : services_.graphModels) {
        // A disabled graph model has no graph to name its file or to write. The graph model's id
        // follows the graph's, so that graph models sharing a graph keep their own dumps.
        if (graphModel.graph == nullptr) continue;
        const std::string path = dumpFileName(
            services_.settings.Master_DumpGraphFilename, node_.id(), iteration,
            std::to_string(graphModel.graph->getGraphId()) + "_" + std::to_string(graphModel.id), ".graph");
        services_.logger.info("Writing graph to {}...", path);
        graphModel.write(path);
    }
}

InfeasibilityReport Master::analyzePhaseIInfeasibility() const {
    return analyzePhaseI(farkasPhaseI_, artificialRows_, firstArtificialCol_,
                         lastArtificialCol_, services_.lp.getColSol(), services_.dataMapper);
}

}  // namespace tarvek
