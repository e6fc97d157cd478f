// The LP solution as the lazy rows and the driver read it (master-variable values, vertex, edge and
// target flows per graph) and the integrality of an LP solution: every non-continuous column
// integral, and no path column a path no solution may use.

#include "master/Master.hpp"

#include "graph/GraphInterface.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace tarvek {

void Master::storeLpSolution() {
    masterVariableValues_.clear();
    targetValues_.resize(services_.graphModels.size());
    for (std::size_t b = 0; b < services_.graphModels.size(); ++b) {
        targetValues_[b].assign(services_.graphModels[b].objectives.size(), 0.0);
    }
    // Per graph id: the graphs of the model and those the graph models price on.
    std::vector<const GraphInterface*> graphs(services_.graphData.size(), nullptr);
    for (std::size_t g = 0; g < services_.graphData.size(); ++g)
        graphs[g] = services_.graphData[g].graph.get();
    for (const model::GraphModel& graphModel : services_.graphModels) {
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
    const std::vector<double>& values = services_.lp.getColSol();
    const int n = std::min<int>(services_.lp.getNumCols(), static_cast<int>(values.size()));
    for (int j = 0; j < n; ++j) {
        const double value = values[static_cast<std::size_t>(j)];
        if (isArtificial(j) || std::abs(value) <= kZero) continue;
        storeLpColContribution(j, value);
    }
}

void Master::storeLpColContribution(int lpColumn, double value) {
    const std::uint32_t index = services_.dataMapper.lpColIndexToColIndex(lpColumn);
    const Column& column = services_.dataMapper.getColumn(index);
    if (column.type == Column::Type::Variable) {
        storeMasterContribution(index, value);
    } else if (column.type == Column::Type::Path) {
        storePathContribution(column, value);
    }
}

void Master::storeMasterContribution(std::uint32_t column, double value) {
    const model::VariableId variable = services_.dataMapper.colIndexToVarId(column);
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
    const model::GraphModel& graphModel = services_.graphModels.at(*column.graphModelId);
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
    const Row& row = services_.dataMapper.getRow(index);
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
    const std::uint32_t index = services_.dataMapper.lpColIndexToColIndex(lpColumn);
    const Column& column = services_.dataMapper.getColumn(index);
    if (column.type == Column::Type::Variable) {
        return services_.variableDomains.at(services_.dataMapper.colIndexToVarId(index)) ==
               model::Variable::Domain::Continuous;
    }
    if (column.type == Column::Type::Path) {
        return services_.graphModels.at(*column.graphModelId).domain ==
               model::Variable::Domain::Continuous;
    }
    return true;
}

std::uint32_t Master::getNumFractional() const {
    if (inPhaseI_) return 0;
    const std::vector<double>& values = services_.lp.getColSol();
    const int n = std::min<int>(services_.lp.getNumCols(), static_cast<int>(values.size()));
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
    const Column& column =
        services_.dataMapper.getColumn(services_.dataMapper.lpColIndexToColIndex(lpColumn));
    if (column.type != Column::Type::Path) return false;
    return services_.graphModels.at(*column.graphModelId).isIllegalPath(column.edges);
}

bool Master::isFeasibleSolution() const {
    // Phase I, or a solution that no longer belongs to the LP, proves nothing.
    if (inPhaseI_ || !lpSolutionCurrent_) return false;
    return isIntegralSolution(services_.lp.getColSol());
}

bool Master::isIntegralSolution(const std::vector<double>& values) const {
    const int n = services_.lp.getNumCols();
    if (static_cast<int>(values.size()) < n) return false;
    for (int j = 0; j < n; ++j) {
        const double x = values[static_cast<std::size_t>(j)];
        if (std::abs(x) <= numeric::kIntegralityTolerance) continue;
        const std::uint32_t index = services_.dataMapper.lpColIndexToColIndex(j);
        const Column& column = services_.dataMapper.getColumn(index);
        if (column.type == Column::Type::Variable) {
            if (!isIntegralValue(x) &&
                services_.variableDomains.at(services_.dataMapper.colIndexToVarId(index)) !=
                    model::Variable::Domain::Continuous) {
                return false;
            }
        } else if (column.type == Column::Type::Path) {
            const model::GraphModel& graphModel = services_.graphModels.at(*column.graphModelId);
            if (graphModel.domain == model::Variable::Domain::Continuous) {
                // A path that repeats a vertex of a simple graph is no solution in any amount.
                // Only the ng-route search (with setup data) prices such paths, and the ng-set
                // separation takes them out of the LP; the flow model separates none and takes
                // its walks as flows (its tree columns are no paths at all).
                if (services_.settings.Master_NgSet_Enable &&
                    graphModel.graphSetupData != nullptr && isIllegalPathCol(x, j))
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

}  // namespace tarvek
