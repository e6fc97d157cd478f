#include "instance/Factory.hpp"

#include <cstddef>
#include <stdexcept>

namespace tarvek::instance {

namespace {

// Costs at or below minus this count as negative; smaller magnitudes are noise.
constexpr double kNegativeCostTolerance = 1e-6;

constexpr std::uint8_t kMaxGraphType = 8;

const ISubproblem* firstSubproblemOn(const IGraph& graph,
                                     const std::deque<ISubproblem>& subproblems) {
    for (const ISubproblem& subproblem : subproblems)
        if (subproblem.graph == &graph)
            return &subproblem;
    return nullptr;
}

bool sameRules(const std::vector<IRule>& a, const std::vector<IRule>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].resources != b[i].resources)
            return false;
    return true;
}

}  // namespace

std::uint8_t Factory::getInstanceType(const IGraph& graph,
                                      const std::deque<ISubproblem>& subproblems,
                                      const std::deque<IConstraint>& constraints) {
    verifyRules(graph, subproblems);
    // A graph no subproblem uses gets no graph model; empty rule lists only
    // choose the container it is converted into.
    static const std::vector<IRule> kNoRules;
    const ISubproblem* reference = firstSubproblemOn(graph, subproblems);
    const std::uint8_t type = reference != nullptr
                                  ? detectInstanceType(graph, reference->feasibilityRules,
                                                       reference->updateRules, constraints)
                                  : detectInstanceType(graph, kNoRules, kNoRules, constraints);
    if (type > kMaxGraphType)
        throw std::logic_error("Graph type not supported");
    return type;
}

void Factory::verifyRules(const IGraph& graph, const std::deque<ISubproblem>& subproblems) {
    const ISubproblem* reference = firstSubproblemOn(graph, subproblems);
    if (reference == nullptr)
        return;
    for (const ISubproblem& subproblem : subproblems) {
        if (subproblem.graph != &graph)
            continue;
        if (!sameRules(subproblem.feasibilityRules, reference->feasibilityRules) ||
            !sameRules(subproblem.updateRules, reference->updateRules))
            throw std::logic_error("Rules on shared graphs must be identical");
    }
}

std::uint8_t Factory::detectInstanceType(const IGraph& graph,
                                         const std::vector<IRule>& feasibilityRules,
                                         const std::vector<IRule>& updateRules,
                                         const std::deque<IConstraint>& constraints) {
    const bool nonNegative = hasNonNegativeCosts(graph, constraints);
    const std::size_t numResources = graph.resources.size();
    if (numResources == 0) {
        if (isDirectedAcyclicGraph(graph))
            return 0;
        if (nonNegative)
            return 1;
        throw std::domain_error(
            "Graph not supported yet. Possible negative cost-cycles in graph. Please provide a "
            "resource contraint.");
    }
    if (numResources == 1 && feasibilityRules.size() == 1 && updateRules.size() == 1) {
        const IRule& rule = feasibilityRules[0];
        const IResource& resource = graph.resources[0];
        if (nonNegative && isGE(rule, resource))
            return 2;
        if (isGV(rule, resource))
            return 3;
        if (isGE(rule, resource))
            return 4;
        if (isVV(rule, resource))
            return 5;
        if (isVE(rule, resource))
            return 6;
        return 8;
    }
    if (numResources == 2 && feasibilityRules.size() == 2 && updateRules.size() == 2) {
        // Paired by position, not by the resource ids the rules name.
        if (!isGV(feasibilityRules[0], graph.resources[0]) &&
            !isVE(feasibilityRules[0], graph.resources[0]))
            return 8;
        return isGV(feasibilityRules[1], graph.resources[1]) ? 7 : 8;
    }
    return 8;
}

bool Factory::isDirectedAcyclicGraph(const IGraph& graph) {
    const std::size_t n = graph.vertices.size();
    if (n == 0)
        return false;
    // The edge list is public data: check the ends before they index anything.
    for (const IEdge& edge : graph.edges)
        if (edge.source.value >= n || edge.target.value >= n)
            throw std::domain_error("graph: edge end is not a vertex of the graph");

    std::vector<std::size_t> inDegree(n, 0);
    // Targets grouped by source (CSR), in edge order.
    std::vector<std::size_t> firstTarget(n + 1, 0);
    for (const IEdge& edge : graph.edges) {
        ++inDegree[edge.target.value];
        ++firstTarget[edge.source.value + 1];
    }
    for (std::size_t v = 0; v < n; ++v)
        firstTarget[v + 1] += firstTarget[v];
    std::vector<std::uint32_t> targets(graph.edges.size());
    std::vector<std::size_t> fill(firstTarget.begin(), firstTarget.end() - 1);
    for (const IEdge& edge : graph.edges)
        targets[fill[edge.source.value]++] = edge.target.value;

    std::vector<std::uint32_t> stack;
    stack.reserve(n);
    for (std::size_t v = 0; v < n; ++v)
        if (inDegree[v] == 0)
            stack.push_back(static_cast<std::uint32_t>(v));
    std::size_t visited = 0;
    while (!stack.empty()) {
        const std::uint32_t u = stack.back();
        stack.pop_back();
        ++visited;
        for (std::size_t k = firstTarget[u]; k < firstTarget[u + 1]; ++k)
            if (--inDegree[targets[k]] == 0)
                stack.push_back(targets[k]);
    }
    return visited == n;
}

bool Factory::hasNonNegativeCosts(const IGraph& graph, const std::deque<IConstraint>& constraints) {
    for (double cost : graph.vertexCosts)
        if (cost <= -kNegativeCostTolerance)
            return false;
    for (double cost : graph.edgeCosts)
        if (cost <= -kNegativeCostTolerance)
            return false;
    for (const IConstraint& constraint : constraints) {
        const auto found = constraint.graphExprs.find(graph.id);
        if (found == constraint.graphExprs.end())
            continue;
        const LinearGraphExpr& expr = found->second;
        if (isSenseEqual(constraint.sense) &&
            (!expr.vertexTerms.empty() || !expr.edgeTerms.empty()))
            return false;
        for (const auto& term : expr.vertexTerms)
            if (canBecomeNegative(term.coefficient, constraint.sense))
                return false;
        for (const auto& term : expr.edgeTerms)
            if (canBecomeNegative(term.coefficient, constraint.sense))
                return false;
    }
    return true;
}

bool Factory::isWindowRule(const IRule& rule) {
    return rule.type == IRule::Type::Window;
}

bool Factory::isCapacityRule(const IRule& rule) {
    return rule.type == IRule::Type::Capacity;
}

bool Factory::isVV(const IRule& rule, const IResource& resource) {
    const std::size_t v = resource.vertexData.size();
    if (isWindowRule(rule))
        return v == 3;
    if (isCapacityRule(rule))
        return v == 2;
    return false;
}

bool Factory::isGV(const IRule& rule, const IResource& resource) {
    const std::size_t v = resource.vertexData.size();
    const std::size_t g = resource.globalData.size();
    if (isWindowRule(rule))
        return g >= 2 && v >= 1;
    if (isCapacityRule(rule))
        return g >= 1 && v >= 1;
    return false;
}

bool Factory::isGE(const IRule& rule, const IResource& resource) {
    const std::size_t e = resource.edgeData.size();
    const std::size_t g = resource.globalData.size();
    if (isWindowRule(rule))
        return g >= 2 && e >= 1;
    if (isCapacityRule(rule))
        return g >= 1 && e >= 1;
    return false;
}

bool Factory::isVE(const IRule& rule, const IResource& resource) {
    const std::size_t v = resource.vertexData.size();
    const std::size_t e = resource.edgeData.size();
    if (isWindowRule(rule))
        return v >= 2 && e >= 1;
    if (isCapacityRule(rule))
        return v >= 1 && e >= 1;
    return false;
}

bool Factory::isSenseGreaterEqual(IConstraint::Sense sense) {
    return sense == IConstraint::Sense::GreaterEqual;
}

bool Factory::isSenseLessEqual(IConstraint::Sense sense) {
    return sense == IConstraint::Sense::LessEqual;
}

bool Factory::isSenseEqual(IConstraint::Sense sense) {
    return sense == IConstraint::Sense::Equal;
}

bool Factory::canBecomeNegative(double coefficient, IConstraint::Sense sense) {
    // A positive coefficient in a >= row has a non-negative dual that is
    // subtracted from the cost; a non-positive one in a <= row likewise.
    if (coefficient >= kNegativeCostTolerance)
        return isSenseGreaterEqual(sense);
    return isSenseLessEqual(sense);
}

}  // namespace tarvek::instance
