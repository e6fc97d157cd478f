// The loop's ng-set separation: neighbourhoods grown from the cycles of the LP's path columns, and
// the columns the grown neighbourhoods forbid taken out of the LP.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "graph/GraphMapperInterface.hpp"
#include "master/LpInterface.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace tarvek {
namespace {

// Path columns below this LP value are not searched for cycles.
constexpr double kNgSetMinValue = 1e-4;

}  // namespace

void Master::separateNgSet(SolveState& state, LoopState& loop) {
    if (inPhaseI_ || loop.lazyRowsAdded || loop.lazyColsAdded || loop.columnsGenerated) {
        const std::uint32_t frequency = services_.settings.Master_SepNgSetFrequency;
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
    if (!services_.settings.Master_NgSet_Enable) return false;
    if (std::none_of(services_.graphModels.begin(), services_.graphModels.end(),
                     [](const model::GraphModel& gm) {
                         return gm.graphSetupData != nullptr && gm.graph != nullptr;
                     })) {
        return false;
    }
    const NgSetLimits limits{services_.settings.Master_NgSet_MaxSmallCycleSize,
                             services_.settings.Master_NgSet_MaxLargeCycleSize,
                             services_.settings.Master_NgSet_MaxNeighbours};
    // Per graph model, the cycles that changed a neighbourhood in this call.
    std::map<model::GraphModelId, NgCycleSet> changed;
    const std::vector<double>& values = services_.lp.getColSol();
    const int n = std::min<int>(services_.lp.getNumCols(), static_cast<int>(values.size()));
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j) || values[static_cast<std::size_t>(j)] < kNgSetMinValue) continue;
        const Column& column =
            services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || !column.graphModelId) continue;
        model::GraphModel& graphModel = services_.graphModels.at(*column.graphModelId);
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
        if (!cycles.empty()) grown.push_back(services_.graphModels[id].graphSetupData);
    }
    if (grown.empty()) return false;
    static const NgCycleSet kNoCycles;
    for (const model::GraphModel& graphModel : services_.graphModels) {
        if (graphModel.graph == nullptr ||
            std::find(grown.begin(), grown.end(), graphModel.graphSetupData) == grown.end()) {
            continue;
        }
        const auto it = changed.find(graphModel.id);
        const NgCycleSet& cycles = it != changed.end() ? it->second : kNoCycles;
        colsWithForbiddenCycle(graphModel, colsToRemove, cycles);
        pricer_->resetHeuristicLevel(graphModel);
        services_.logger.debug("Master: ng-sets of graph model {} grown by {} cycles",
                               graphModel.id, cycles.size());
    }
    return true;
}

void Master::colsWithForbiddenCycle(const model::GraphModel& graphModel,
                                    std::vector<std::uint32_t>& colsToRemove,
                                    const NgCycleSet& forbidden) const {
    if (graphModel.graphSetupData == nullptr || graphModel.graph == nullptr) return;
    const GraphSetupData& data = *graphModel.graphSetupData;
    const int n = services_.lp.getNumCols();
    for (int j = 0; j < n; ++j) {
        if (isArtificial(j)) continue;
        const std::uint32_t index = services_.dataMapper.lpColIndexToColIndex(j);
        const Column& column = services_.dataMapper.getColumn(index);
        if (column.type != Column::Type::Path || column.graphModelId != graphModel.id) continue;
        const std::vector<model::VertexId> sequence =
            ngVertexSequence(*graphModel.graph, graphModel.graphMapper.get(), column.edges);
        if (!containsNgCycle(data.cycleVertices, sequence, forbidden,
                             services_.settings.Master_NgSet_MaxSmallCycleSize) &&
            !ngForbidsWalk(data.neighbourhoods,
                           ngWalk(*graphModel.graph, graphModel.graphMapper.get(), column.edges))) {
            continue;
        }
        // The unused-column step of this iteration may have listed it already.
        if (std::find(colsToRemove.begin(), colsToRemove.end(), index) == colsToRemove.end())
            colsToRemove.push_back(index);
    }
}

}  // namespace tarvek
