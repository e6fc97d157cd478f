#pragma once

// PathModel: a single resource-constrained shortest-path problem. Exactly one graph, exactly one
// subproblem on it, no linear variables or constraints; its results are path solutions, each
// path the list of its edge ids.

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/IModel.hpp"

namespace tarvek {

struct PathSolution {
    double cost = 0.0;
    std::vector<std::vector<std::uint32_t>> paths;
};

class PathModel : public IModel {
public:
    explicit PathModel(std::string_view name = {}) : IModel(name) { cheapestPathOnly_ = true; }

    // IModel::addGraph after the checks (std::domain_error): "PathModel supports a single
    // graph", "PathModel cannot add a graph after adding a subproblem".
    const IGraph& addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts = {},
                           std::vector<double> vertexCosts = {},
                           std::vector<IResource> resources = {},
                           IGraph::PathSense pathSense = IGraph::PathSense::NoneType,
                           std::vector<VertexId> vertexIds = {},
                           std::vector<std::vector<VertexId>> neighbourhoods = {});

    // IModel::addSubproblem after the checks (std::domain_error): "PathModel requires a graph
    // before adding a subproblem", "PathModel supports a single subproblem", "PathModel
    // subproblem must reference the model's single graph".
    const ISubproblem& addSubproblem(const IGraph& graph, VertexId source, VertexId target,
                                     double obj, double lb, double ub, IVariable::Domain domain,
                                     std::vector<IRule> feasibilityRules = {},
                                     std::vector<IRule> updateRules = {});

    // IModel::solve after the checks (std::domain_error): "PathModel requires exactly one
    // graph", "PathModel requires exactly one subproblem", "PathModel does not support linear
    // variables or constraints", "PathModel subproblem must reference the model's single graph".
    Status solve();

    // std::out_of_range "PathSolution index out of range" for i at or beyond the number of
    // solutions.
    PathSolution getPathSolution(std::uint64_t i) const;
    std::vector<PathSolution> getPathSolutions() const;

    static PathSolution makePathSolution(const ISolution& solution);
};

}  // namespace tarvek
