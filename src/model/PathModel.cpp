/*
 * Guards a general model so that it holds one graph and one subproblem, then flattens what the
 * solver found into plain numbers. Calls must come in order: the graph first, then a subproblem on
 * that same graph object, then solve. The checks run before anything is handed to IModel, so a
 * refused call leaves the model as it was. Solutions are read back by index or all together, and
 * both ways go through the same conversion to edge ids.
 */
#include "model/PathModel.hpp"

#include <stdexcept>
#include <utility>

namespace tarvek {

const IGraph& PathModel::addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts,
                                  std::vector<double> vertexCosts, std::vector<IResource> resources,
                                  IGraph::PathSense pathSense, std::vector<VertexId> vertexIds,
                                  std::vector<std::vector<VertexId>> neighbourhoods) {
    if (!graphs().empty()) throw std::domain_error("PathModel supports a single graph");
    if (!subproblems().empty())
        throw std::domain_error("PathModel cannot add a graph after adding a subproblem");
    return IModel::addGraph(std::move(edges), std::move(edgeCosts), std::move(vertexCosts),
                            std::move(resources), pathSense, std::move(vertexIds),
                            std::move(neighbourhoods));
}

const ISubproblem& PathModel::addSubproblem(const IGraph& graph, VertexId source, VertexId target,
                                            double obj, double lb, double ub,
                                            IVariable::Domain domain,
                                            std::vector<IRule> feasibilityRules,
                                            std::vector<IRule> updateRules) {
    if (graphs().empty())
        throw std::domain_error("PathModel requires a graph before adding a subproblem");
    if (!subproblems().empty()) throw std::domain_error("PathModel supports a single subproblem");
    // Compares addresses, not contents: an equal copy of the graph is refused, so callers must
    // pass the reference that addGraph returned. The emptiness check above makes front() valid
    // here.
    if (&graph != &graphs().front())
        throw std::domain_error("PathModel subproblem must reference the model's single graph");
    return IModel::addSubproblem(graph, source, target, obj, lb, ub, domain,
                                 std::move(feasibilityRules), std::move(updateRules));
}

IModel::Status PathModel::solve() {
    // The add methods cap the counts at one but cannot ensure that they were called, so zero is
    // caught here. Both size checks must stay ahead of the front() calls below.
    if (graphs().size() != 1) throw std::domain_error("PathModel requires exactly one graph");
    if (subproblems().size() != 1)
        throw std::domain_error("PathModel requires exactly one subproblem");
    if (!variables().empty() || !constraints().empty())
        throw std::domain_error("PathModel does not support linear variables or constraints");
    if (subproblems().front().graph != &graphs().front())
        throw std::domain_error("PathModel subproblem must reference the model's single graph");
    return IModel::solve();
}

PathSolution PathModel::makePathSolution(const ISolution& solution) {
    PathSolution result;
    result.cost = solution.cost;
    for (const IPath& path : solution.paths) {
        // One inner list per path, in the solution's order. A path without edges still gets its
        // empty list, so positions match those in the solution.
        auto& ids = result.paths.emplace_back();
        for (const IEdge* edge : path.edges) ids.push_back(edge->id.value);
    }
    return result;
}

PathSolution PathModel::getPathSolution(std::uint64_t i) const {
    const ISolution* solution = getSolution(i);
    // The null pointer is turned into an exception before makePathSolution takes a reference to
    // the solution.
    if (solution == nullptr) throw std::out_of_range("PathSolution index out of range");
    return makePathSolution(*solution);
}

std::vector<PathSolution> PathModel::getPathSolutions() const {
    std::vector<PathSolution> result;
    for (const ISolution& solution : getSolutions()) result.push_back(makePathSolution(solution));
    return result;
}

}  // namespace tarvek
