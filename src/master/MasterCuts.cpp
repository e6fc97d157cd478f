// The loop's subset-row cuts: the separation's cuts made cut rows of the cut graph, and cuts given
// up (their rows rebuilt or taken out of the LP) when the labels cannot hold their memory.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "master/LpInterface.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvek {

void Master::separateHardCuts(SolveState& state, LoopState& loop) {
    if (inPhaseI_ || loop.lazyRowsAdded || loop.lazyColsAdded || loop.columnsGenerated ||
        loop.ngSetUpdated) {
        const std::uint32_t frequency = services_.settings.Master_SepFrequency;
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
    if (!services_.settings.Master_Cut_UseSubsetRow) return;
    const auto hasSetup = [](const model::GraphModel& gm) {
        return gm.graphSetupData != nullptr && gm.graph != nullptr;
    };
    if (std::none_of(services_.graphModels.begin(), services_.graphModels.end(), hasSetup)) return;
    for (const model::GraphModel& graphModel : services_.graphModels) {
        if (hasSetup(graphModel) && graphModel.graph->getGraphId() != kCutGraph)
            throw std::domain_error("Not implemented!");
    }
    // One separation covers the fractional paths of every graph model on the cut graph: a
    // second one on the same LP solution would only find the same cuts again.
    fractionalPaths_.clear();
    collectFractionalPaths(services_.lp, services_.dataMapper, services_.graphModels,
                           fractionalPaths_);
    if (!separator_->solveRank1(fractionalPaths_)) return;
    std::vector<cuts::SrCutVariant>& found = separator_->cuts();
    if (found.empty()) return;
    for (const model::GraphModel& graphModel : services_.graphModels) {
        if (hasSetup(graphModel)) pricer_->resetHeuristicLevel(graphModel);
    }
    auto& rows = services_.dataMapper.getRowPool().items;
    for (cuts::SrCutVariant& cut : found) {
        rows.emplace_back(std::move(cut));
        const auto index = static_cast<std::uint32_t>(rows.size() - 1);
        rowsToAdd.push_back(index);
        services_.dataMapper.getSrCutInfos(kCutGraph).push_back(index);
    }
    services_.logger.debug("Master: {} subset-row cuts", found.size());
    found.clear();
    pricer_->enableSoftDominance();
}

bool Master::updateProblematicCuts(const std::vector<RowDual>& pricedDuals) {
    bool changed = false;
    for (model::GraphModel& graphModel : services_.graphModels) {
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
        std::vector<std::uint32_t> dualRows = cutRowsWithDual(services_.lp, services_.dataMapper);
        addPricedCutRows(pricedDuals, services_.dataMapper, dualRows);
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
        services_.logger.debug("Master: leaving phase I to change cut rows");
        changeToPhaseII();
    }
    lpSolutionCurrent_ = false;
    lpBuilder_.removeRows(rebuild, false);
    lpBuilder_.removeRows(remove, false);
    lpBuilder_.addRows(rebuild, iteration, false);
}

}  // namespace tarvek
