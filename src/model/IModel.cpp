#include "model/IModel.hpp"

#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarvek {

IModel::IModel() : IModel(std::string_view{}) {}

IModel::IModel(std::string_view name) : name_(name), settings_(std::make_unique<Settings>()) {}

IModel::~IModel() = default;

const IGraph& IModel::addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts,
                               std::vector<double> vertexCosts, std::vector<IResource> resources,
                               IGraph::PathSense pathSense, std::vector<VertexId> vertexIds,
                               std::vector<std::vector<VertexId>> neighbourhoods) {
    const GraphId id{static_cast<std::uint32_t>(graphs_.size())};
    for (IEdge& edge : edges) edge.graphId = id;
    // Built aside first, so that a failing check leaves the container as it was.
    IGraph graph(id, std::move(edges), std::move(edgeCosts), std::move(vertexCosts), std::move(resources),
                 pathSense, vertexIds, neighbourhoods);
    return graphs_.emplace_back(std::move(graph));
}

const ISubproblem& IModel::addSubproblem(const IGraph& graph, VertexId source, VertexId target, double obj,
                                         double lb, double ub, IVariable::Domain domain,
                                         std::vector<IRule> feasibilityRules, std::vector<IRule> updateRules) {
    if (graph.id.value >= graphs_.size() || &graphs_[graph.id.value] != &graph)
        throw std::domain_error("addSubproblem: graph is not part of this model");
    const SubproblemId id{static_cast<std::uint32_t>(subproblems_.size())};
    ISubproblem subproblem(id, &graph, source, target, obj, lb, ub, domain, std::move(feasibilityRules),
                           std::move(updateRules));
    return subproblems_.emplace_back(std::move(subproblem));
}

const IVariable& IModel::addVariable(double obj, double lb, double ub, IVariable::Domain domain, bool lazy) {
    const VariableId id{static_cast<std::uint32_t>(variables_.size())};
    return variables_.emplace_back(id, obj, lb, ub, domain, lazy);
}

VariableId IModel::addVariables(std::span<const double> obj, std::span<const double> lb,
                                std::span<const double> ub, IVariable::Domain domain, bool lazy) {
    if (lb.size() != obj.size() || ub.size() != obj.size())
        throw std::domain_error("obj, lb, and ub arrays must have the same length");
    const std::size_t first = variables_.size();
    try {
        for (std::size_t k = 0; k < obj.size(); ++k)
            variables_.emplace_back(VariableId{static_cast<std::uint32_t>(first + k)}, obj[k], lb[k], ub[k], domain,
                                    lazy);
    } catch (...) {
        while (variables_.size() > first) variables_.pop_back();
        throw;
    }
    return VariableId{static_cast<std::uint32_t>(first)};
}

IModel& IModel::operator+=(const IConstraint& constraint) {
    IConstraint copy(constraint);
    return *this += std::move(copy);
}

IModel& IModel::operator+=(IConstraint&& constraint) {
    constraint.id = ConstraintId{static_cast<std::uint32_t>(constraints_.size())};
    constraints_.push_back(std::move(constraint));
    return *this;
}

const IConstraint& IModel::addConstraint(std::vector<ITerm<VariableId>> masterExpr,
                                         std::vector<ITerm<SubproblemId>> subproblemExpr,
                                         std::unordered_map<GraphId, LinearGraphExpr> graphExprs,
                                         IConstraint::Sense sense, double rhs, bool lazy) {
    const ConstraintId id{static_cast<std::uint32_t>(constraints_.size())};
    return constraints_.emplace_back(id, std::move(masterExpr), std::move(subproblemExpr), std::move(graphExprs),
                                     sense, rhs, lazy);
}

ConstraintId IModel::addConstraints(std::span<const std::uint32_t> varIndices, std::span<const double> coefs,
                                    std::span<const std::uint64_t> rowStarts,
                                    std::span<const IConstraint::Sense> senses, std::span<const double> rhs,
                                    bool lazy) {
    const std::size_t count = rowStarts.empty() ? 0 : rowStarts.size() - 1;
    if (senses.size() != count) throw std::domain_error("senses length must equal number of constraints");
    if (rhs.size() != count) throw std::domain_error("rhs length must equal number of constraints");
    if (varIndices.size() != coefs.size())
        throw std::domain_error("varIndices and coefs must have the same length");
    const std::size_t numVariables = variables_.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (rowStarts[k] > rowStarts[k + 1]) throw std::length_error("addConstraints: rowStarts must not decrease");
        if (rowStarts[k + 1] > varIndices.size())
            throw std::domain_error("addConstraints: rowStarts exceed the number of terms");
        for (std::uint64_t j = rowStarts[k]; j < rowStarts[k + 1]; ++j)
            if (varIndices[j] >= numVariables)
                throw std::out_of_range("addConstraints: variable index " + std::to_string(varIndices[j]) +
                                        " out of range");
    }

    const std::size_t first = constraints_.size();
    try {
        for (std::size_t k = 0; k < count; ++k) {
            std::vector<ITerm<VariableId>> terms;
            terms.reserve(rowStarts[k + 1] - rowStarts[k]);
            for (std::uint64_t j = rowStarts[k]; j < rowStarts[k + 1]; ++j)
                terms.push_back({coefs[j], VariableId{varIndices[j]}});
            constraints_.emplace_back(ConstraintId{static_cast<std::uint32_t>(first + k)}, std::move(terms),
                                      std::vector<ITerm<SubproblemId>>{},
                                      std::unordered_map<GraphId, LinearGraphExpr>{}, senses[k], rhs[k], lazy);
        }
    } catch (...) {
        while (constraints_.size() > first) constraints_.pop_back();
        throw;
    }
    return ConstraintId{static_cast<std::uint32_t>(first)};
}

void IModel::setNeighbourhoods(const std::vector<std::vector<std::vector<VertexId>>>& neighbourhoods) {
    const std::size_t count = std::min(neighbourhoods.size(), graphs_.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!neighbourhoods[i].empty()) graphs_[i].neighbourhoods = neighbourhoods[i];
}

namespace {

// Whether `edge` points at one of the graph's own edge records. Compares
// addresses only: a pointer of another model must not be dereferenced.
bool isEdgeOf(const IGraph& graph, const IEdge* edge) {
    const IEdge* begin = graph.edges.data();
    const IEdge* end = begin + graph.edges.size();
    const std::less<const IEdge*> less;
    return !less(edge, begin) && less(edge, end);
}

void checkPath(const IPath& path, const std::unordered_set<const ISubproblem*>& ownSubproblems) {
    if (path.edges.empty()) throw std::domain_error("Cannot add empty path");
    if (!ownSubproblems.contains(path.subproblem))
        throw std::domain_error("addPaths: subproblem is not part of this model");
    const ISubproblem& subproblem = *path.subproblem;
    for (const IEdge* edge : path.edges)
        if (!isEdgeOf(*subproblem.graph, edge))
            throw std::domain_error("addPaths: edge is not part of the subproblem's graph");
    if (path.edges.front()->source != subproblem.source)
        throw std::domain_error("addPaths: path does not start at the subproblem's source");
    for (std::size_t i = 1; i < path.edges.size(); ++i)
        if (path.edges[i - 1]->target != path.edges[i]->source)
            throw std::domain_error("addPaths: consecutive edges do not meet");
    if (path.edges.back()->target != subproblem.target)
        throw std::domain_error("addPaths: path does not end at the subproblem's target");
}

}  // namespace

void IModel::addPaths(std::vector<IPath> paths) {
    std::unordered_set<const ISubproblem*> ownSubproblems;
    ownSubproblems.reserve(subproblems_.size());
    for (const ISubproblem& subproblem : subproblems_) ownSubproblems.insert(&subproblem);
    for (const IPath& path : paths) {
        checkPath(path, ownSubproblems);
        paths_.push_back(path);
    }
}

void IModel::setParam(std::string_view name, bool value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, int value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, std::uint32_t value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, double value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, std::string_view value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, const char* value) { settings_->setParam(name, std::string_view(value)); }
void IModel::setParam(std::string_view name, const std::string& value) {
    settings_->setParam(name, std::string_view(value));
}

}  // namespace tarvek
