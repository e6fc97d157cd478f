/*
 * Turns LP positions into what cut separation works on: primal values become vertex paths, and
 * duals become pool indices of subset rows. The functions keep no state and read the LP through
 * the DataMapper, so its maps must match the LP's current columns and rows. A list from
 * cutRowsWithDual can go on to addPricedCutRows, which merges in further rows.
 */
#include "master/SeparationInterface.hpp"

#include "graph/GraphInterface.hpp"
#include "master/DataMapper.hpp"
#include "master/LpInterface.hpp"
#include "master/Row.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvek {

// Does not clear `out`, and an exception leaves the paths gathered before it in place.
void collectFractionalPaths(lp::LpInterface& lp, const DataMapper& dataMapper,
                            const std::vector<model::GraphModel>& graphModels,
                            std::vector<FractionalPath>& out) {
    const std::vector<double>& values = lp.getColSol();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        // The distance to the nearest integer decides: 2.0 is skipped like 0.0, while 1.5 is kept.
        if (std::fabs(std::round(x) - x) <= numeric::kIntegralityTolerance) continue;
        const Column& column =
            dataMapper.getColumn(dataMapper.lpColIndexToColIndex(static_cast<int>(i)));
        if (column.type != Column::Type::Path || !column.graphModelId) continue;
        if (*column.graphModelId >= graphModels.size()) throw std::domain_error("Index not found");
        const model::GraphModel& graphModel = graphModels[*column.graphModelId];
        if (graphModel.graphSetupData == nullptr || graphModel.graph == nullptr) continue;
        // Cut rows give coefficients to the paths of the cut graph only; a path of another graph
        // would count in a left-hand side that its LP column does not share.
        if (graphModel.graph->getGraphId() != kCutGraph) continue;
        const std::vector<model::EdgeId>& edges = column.edges;
        if (edges.empty()) throw std::length_error("getVertices: path column without edges");
        FractionalPath& path = out.emplace_back();
        path.value = x;
        path.pathVertices.reserve(edges.size() - 1);
        // Taking the tail of each edge from the second on drops both ends: edges 4->7, 7->9, 9->5
        // give 7, 9. A single edge gives an empty path, which still stays in `out`.
        for (std::size_t e = 1; e < edges.size(); ++e)
            path.pathVertices.push_back(graphModel.graph->getFromVertex(edges[e]));
    }
}

std::vector<std::uint32_t> cutRowsWithDual(lp::LpInterface& lp, const DataMapper& dataMapper) {
    std::vector<std::uint32_t> rows;
    const std::vector<double>& duals = lp.getDualSol();
    for (std::size_t i = 0; i < duals.size(); ++i) {
        // The magnitude is tested, so duals of either sign count.
        if (std::fabs(duals[i]) <= numeric::kZeroTolerance) continue;
        const std::uint32_t rowIndex = dataMapper.lpRowIndexToRowIndex(static_cast<int>(i));
        if (dataMapper.getRow(rowIndex).type == Row::Type::SubsetRow) rows.push_back(rowIndex);
    }
    return rows;
}

void addPricedCutRows(const std::vector<RowDual>& pricedDuals, const DataMapper& dataMapper,
                      std::vector<std::uint32_t>& rows) {
    for (const RowDual& dual : pricedDuals) {
        if (std::fabs(dual.dual) <= numeric::kZeroTolerance) continue;
        if (!dataMapper.rowIndexToLpRowIndexExists(dual.index)) continue;
        if (dataMapper.getRow(dual.index).type == Row::Type::SubsetRow) rows.push_back(dual.index);
    }
    // unique drops only adjacent repeats, hence the sort: {7, 3} with 3 added becomes {3, 7}. This
    // also replaces any LP row order by pool index order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

}  // namespace tarvek
