#include "master/MasterHooks.hpp"

#include "graph/GraphInterface.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "master/DataMapper.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/SolveContext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_set>
#include <vector>

// Start columns and the pricing filter of the master loop, for models whose graph models all price
// on one graph (as the multi-commodity model builds them; any single-graph model may ask for them),
// and the reduced-cost lower bound the multi-commodity parameters ask for.

namespace tarvek {
namespace {

// The start columns price with constructed duals before the first LP solve of the root: every
// demand row gets a dual above any path cost, later passes give every overloaded capacity row (a
// row over one edge) a negative dual that grows with the overload of the columns found so far.
// Passes stop when one finds nothing new or at most half of what the previous one found. None
// without a graph; throws std::runtime_error "Generating initial columns is only supported for
// single graph instances" with several.
std::vector<std::uint32_t> capacityPricedStartColumns(const MasterHookView& master,
                                                      const MasterHooks::PriceFn& price) {
    const std::vector<model::GraphData>& graphData = master.graphData;
    const std::vector<model::GraphModel>& graphModels = master.graphModels;
    const Settings& settings = master.settings;
    // Presolve may leave no graph at all (no commodity has a feasible path): nothing to price.
    if (std::none_of(graphData.begin(), graphData.end(),
                     [](const model::GraphData& data) { return data.graph != nullptr; }))
        return {};
    if (graphData.size() != 1 || !graphData.front().graph)
        throw std::runtime_error(
            "Generating initial columns is only supported for single graph instances");
    const GraphInterface& graph = *graphData.front().graph;
    const model::GraphId graphId = graph.getGraphId();

    // Per edge id (sized by the graph's edges, not by a row count): its capacity row and bound.
    // A capacity row is a row whose expression on this graph is the one edge at coefficient 1
    // with a finite upper bound; edges without one are left out of the prices.
    const std::size_t numEdges = static_cast<std::size_t>(graph.num_edges());
    constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> rowOfEdge(numEdges, kNoRow);
    std::vector<double> edgeCapacity(numEdges, 0.0);
    const auto& rows = master.dataMapper.getRowPool().items;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (!std::isfinite(row.ub) || !row.subproblemExprs.empty() || !row.expr.empty()) continue;
        const auto expr = row.getGraphExpr(graphId);
        if (!expr) continue;
        const model::LinearGraphExpr& e = expr->get();
        if (!e.vertexTerms.empty() || e.edgeTerms.size() != 1 || e.edgeTerms[0].coefficient != 1.0)
            continue;
        const std::size_t edge = e.edgeTerms[0].id;
        if (edge >= numEdges) continue;
        if (rowOfEdge[edge] == kNoRow || row.ub < edgeCapacity[edge]) {
            rowOfEdge[edge] = static_cast<std::uint32_t>(r);
            edgeCapacity[edge] = row.ub;
        }
    }

    // Demand rows: a dual above any path's cost (a tree's cost scales with its group's demand).
    const double totalCost = graph.getTotalEdgeCost();
    std::vector<RowDual> targetDuals;
    std::uint64_t numTargets = 0;
    for (const model::GraphModel& gm : graphModels) numTargets += gm.objectives.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        double dual = 0.0;
        for (const auto& [gmId, coefficients] : row.subproblemExprs) {
            if (gmId >= graphModels.size()) continue;
            const GraphSupportInterface* support = graphModels[gmId].graphSupport.get();
            double scale = 1.0;
            if (const auto* tree = dynamic_cast<const GraphSupportNoResourceTree<graph::GraphNoResource>*>(support)) {
                scale = 0.0;
                for (const double d : tree->targetDemands) scale += d;
            }
            for (const double c : coefficients)
                if (c != 0.0) dual = std::max(dual, (totalCost + 1.0) * std::max(scale, 1.0));
        }
        if (dual > 0.0) targetDuals.push_back({static_cast<std::uint32_t>(r), dual});
    }

    // While the start columns are priced, a round keeps one path per target; the solve's cap
    // comes back however the passes end, an error included.
    struct CapOverride {
        SolveContext& context;
        std::optional<std::uint32_t> saved;
        ~CapOverride() { context.maxNumColsOverride = saved; }
    } capOverride{master.context, master.context.maxNumColsOverride};
    master.context.maxNumColsOverride = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(numTargets, 1),
                                std::numeric_limits<std::uint32_t>::max()));
    const double meanCost = numEdges == 0 ? 0.0 : totalCost / static_cast<double>(numEdges);
    std::vector<double> edgePrice(numEdges, 0.0);
    std::vector<double> edgeLoad(numEdges, 0.0);
    std::vector<std::uint32_t> columns;
    std::unordered_set<std::uint32_t> queued;
    std::size_t previous = 0;
    const std::uint32_t passes = settings.MCF_MaxInitialColIterations;
    for (std::uint32_t k = 0; k < passes; ++k) {
        std::vector<RowDual> duals = targetDuals;
        for (std::size_t e = 0; e < numEdges; ++e)
            if (rowOfEdge[e] != kNoRow && edgePrice[e] <= -1e-6)
                duals.push_back({rowOfEdge[e], edgePrice[e]});
        std::vector<std::uint32_t> found;
        price(duals, found);
        master.logger.debug("Generate starting columns: {}", found.size());
        // A path found again (in this pass or an earlier one) is queued once.
        std::vector<std::uint32_t> fresh;
        std::size_t duplicates = 0;
        for (const std::uint32_t c : found) {
            if (queued.insert(c).second)
                fresh.push_back(c);
            else
                ++duplicates;
        }
        master.logger.debug("Cols duplicate: {}", duplicates);
        master.logger.debug("Cols to add: {}", fresh.size());
        if (fresh.empty()) break;
        if (passes != 1) {
            std::fill(edgeLoad.begin(), edgeLoad.end(), 0.0);
            const auto& pool = master.dataMapper.getColumnPool();
            for (const std::uint32_t c : queued) {
                const Column& column = pool[c];
                if (column.type != Column::Type::Path || !column.graphModelId) continue;
                const model::GraphModel& gm = graphModels[*column.graphModelId];
                const std::size_t target = column.targetIndex.value_or(0);
                const double demand =
                    target < gm.upperBounds.size() ? gm.upperBounds[target] : 1.0;
                for (std::size_t i = 0; i < column.edges.size(); ++i)
                    if (column.edges[i] < numEdges)
                        edgeLoad[column.edges[i]] += demand * column.edgeWeight(i);
            }
            for (std::size_t e = 0; e < numEdges; ++e) {
                if (rowOfEdge[e] == kNoRow) continue;
                const double ratio = edgeLoad[e] / edgeCapacity[e] - 1.0;
                edgePrice[e] = -meanCost * (std::isnan(ratio) ? 0.0 : std::max(ratio, 0.0));
            }
        }
        columns.insert(columns.end(), fresh.begin(), fresh.end());
        if (k >= 1 && fresh.size() <= (previous >> 1)) break;
        previous = fresh.size();
    }
    return columns;
}

// The filter's working lists, kept between rounds for their capacity: the edges of the rows with
// a dual, ascending; the graph models with an LP path column.
struct PricingFilterState {
    std::vector<std::uint64_t> dualRowEdges;
    std::vector<bool> hasLpPath;
};

// Before a pricing pass: prices only the graph models without a path column in the LP solution
// and those whose LP paths use an edge of a row that carries a dual; the pricer widens to every
// graph model when that finds too little. Throws std::runtime_error "Filtering is only supported
// for single graph instances" for more than one graph.
void dualEdgePricingFilter(PricingFilterState& scratch, const MasterHookView& master,
                           const std::vector<RowDual>& duals, std::vector<bool>& inFilter) {
    const std::vector<model::GraphData>& graphData = master.graphData;
    std::vector<std::uint64_t>& dualRowEdges = scratch.dualRowEdges;
    std::vector<bool>& hasLpPath = scratch.hasLpPath;
    if (graphData.size() > 1)
        throw std::runtime_error("Filtering is only supported for single graph instances");
    const std::size_t n = master.graphModels.size();
    inFilter.assign(n, false);
    hasLpPath.assign(n, false);
    dualRowEdges.clear();
    // Without a current LP solution nothing tells which graph models can wait: price them all.
    const std::span<const double> values = master.values;
    const int numCols = static_cast<int>(values.size());
    if (graphData.empty() || !graphData.front().graph || values.empty()) {
        inFilter.assign(n, true);
        return;
    }
    const model::GraphId graphId = graphData.front().graph->getGraphId();
    const auto& rows = master.dataMapper.getRowPool().items;
    for (const RowDual& d : duals) {
        if (d.index >= rows.size()) continue;
        if (const auto expr = rows[d.index].getGraphExpr(graphId))
            for (const auto& t : expr->get().edgeTerms) dualRowEdges.push_back(t.id);
    }
    std::sort(dualRowEdges.begin(), dualRowEdges.end());
    std::size_t inCount = 0;
    for (int j = 0; j < numCols && inCount < n; ++j) {
        if (master.isArtificial(j) || values[static_cast<std::size_t>(j)] < 1e-4) continue;
        const Column& column = master.dataMapper.getColumn(master.dataMapper.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || !column.graphModelId) continue;
        const std::size_t gm = *column.graphModelId;
        if (gm >= n) continue;
        hasLpPath[gm] = true;
        if (inFilter[gm]) continue;
        for (const model::EdgeId e : column.edges) {
            if (std::binary_search(dualRowEdges.begin(), dualRowEdges.end(),
                                   std::uint64_t{e})) {
                inFilter[gm] = true;
                ++inCount;
                break;
            }
        }
    }
    for (std::size_t gm = 0; gm < n; ++gm)
        if (!hasLpPath[gm]) inFilter[gm] = true;
}

}  // namespace

std::shared_ptr<const MasterHooks> singleGraphMasterHooks(const Settings& settings) {
    auto hooks = std::make_shared<MasterHooks>();
    if (settings.MCF_MaxInitialColIterations != 0) hooks->startColumns = capacityPricedStartColumns;
    if (settings.MCF_DoPricingFilter) {
        hooks->pricingFilter = [scratch = std::make_shared<PricingFilterState>()](
                                   const MasterHookView& master, const std::vector<RowDual>& duals,
                                   std::vector<bool>& filter) {
            dualEdgePricingFilter(*scratch, master, duals, filter);
        };
        hooks->filterPricing = true;
    }
    hooks->reducedCostLowerBound = settings.MCF_DoReducedCostLowerBoundCalculation;
    return hooks;
}

}  // namespace tarvek
