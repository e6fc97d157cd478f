#include "instance/Factory.hpp"

#include "graph/StrongComponents.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace tarvek::instance {

namespace {

using numeric::kNegativeCostTolerance;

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

// The rule of `rules` whose first resource is `id`, when exactly one rule has it first.
const IRule* onlyRuleOf(const std::vector<IRule>& rules, const std::string& id) {
    const IRule* found = nullptr;
    for (const IRule& rule : rules) {
        if (rule.resources.empty() || rule.resources.front() != id)
            continue;
        if (found != nullptr)
            return nullptr;
        found = &rule;
    }
    return found;
}

// A resource's consumption on an edge as the engines read their first resource: its edge table,
// or its vertex table at the edge's tail.
struct Consumption {
    const std::vector<std::int32_t>* table = nullptr;
    bool atTail = false;

    std::int32_t of(const IEdge& edge) const {
        return (*table)[atTail ? edge.source.value : edge.id.value];
    }
};

// The consumption of a resource whose columns and rule read the same whether it comes first or
// not (see getOrderingResource); none for any other shape or a table of the wrong length.
std::optional<Consumption> movableConsumption(const IGraph& graph, const IResource& resource,
                                              IRule::Type type) {
    const std::size_t v = resource.vertexData.size();
    const std::size_t e = resource.edgeData.size();
    const std::size_t g = resource.globalData.size();
    std::optional<Consumption> consumption;
    if (type == IRule::Type::Window && v == 2 && e == 1 && g == 0)
        consumption = Consumption{&resource.edgeData[0], false};
    else if (type == IRule::Type::Capacity && v == 0 && e == 1 && g == 1)
        consumption = Consumption{&resource.edgeData[0], false};
    else if (type == IRule::Type::Capacity && v == 1 && e == 0 && g == 1)
        consumption = Consumption{&resource.vertexData[0], true};
    if (consumption &&
        consumption->table->size() != (consumption->atTail ? graph.vertices.size()
                                                           : graph.edges.size()))
        return std::nullopt;
    return consumption;
}

// The update and the feasibility rule of a resource that is the first resource of exactly one
// update and one feasibility rule, both of one type; none otherwise.
struct SoleRules {
    const IRule* update;
    const IRule* feasibility;
};

std::optional<SoleRules> soleRules(const ISubproblem& subproblem, const std::string& id) {
    const SoleRules rules{onlyRuleOf(subproblem.updateRules, id),
                          onlyRuleOf(subproblem.feasibilityRules, id)};
    if (rules.update == nullptr || rules.feasibility == nullptr ||
        rules.update->type != rules.feasibility->type)
        return std::nullopt;
    return rules;
}

// Whether edge k lies on a cycle: its ends share a strongly connected component. The ends must
// be vertices of the graph.
std::vector<bool> cycleEdges(const IGraph& graph) {
    const std::size_t n = graph.vertices.size();
    std::vector<std::size_t> firstOut(n + 1, 0);
    for (const IEdge& edge : graph.edges)
        ++firstOut[edge.source.value + 1];
    for (std::size_t v = 0; v < n; ++v)
        firstOut[v + 1] += firstOut[v];
    std::vector<std::uint32_t> heads(graph.edges.size());
    std::vector<std::size_t> fill(firstOut.begin(), firstOut.end() - 1);
    for (const IEdge& edge : graph.edges)
        heads[fill[edge.source.value]++] = edge.target.value;
    const std::vector<std::uint32_t> component = graph::strongComponents(firstOut, heads);
    std::vector<bool> onCycle(graph.edges.size());
    for (std::size_t k = 0; k < graph.edges.size(); ++k)
        onCycle[k] = component[graph.edges[k].source.value] ==
                     component[graph.edges[k].target.value];
    return onCycle;
}

// `items` with item k moved to the front, the others in their order.
template <class T>
std::vector<T> movedToFront(const std::vector<T>& items, std::size_t k) {
    std::vector<T> moved;
    moved.reserve(items.size());
    moved.push_back(items[k]);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (i != k)
            moved.push_back(items[i]);
    return moved;
}

std::size_t positionOf(const std::vector<IRule>& rules, const std::string& id) {
    return static_cast<std::size_t>(onlyRuleOf(rules, id) - rules.data());
}

}  // namespace

Factory::InstanceShape Factory::getInstanceShape(const IGraph& graph,
                                                 const std::deque<ISubproblem>& subproblems,
                                                 const std::deque<IConstraint>& constraints) {
    const std::uint8_t userType = getInstanceType(graph, subproblems, constraints);
    const std::size_t k = getOrderingResource(graph, subproblems);
    if (k == 0)
        return {userType, 0};
    const ISubproblem& reference = *firstSubproblemOn(graph, subproblems);
    const std::string& id = graph.resources[k].id;
    std::vector<const IResource*> inUserOrder;
    for (const IResource& resource : graph.resources)
        inUserOrder.push_back(&resource);
    const std::vector<const IResource*> resources = movedToFront(inUserOrder, k);
    const std::vector<IRule> feasibility =
        movedToFront(reference.feasibilityRules, positionOf(reference.feasibilityRules, id));
    const std::vector<IRule> update =
        movedToFront(reference.updateRules, positionOf(reference.updateRules, id));
    const std::uint8_t type =
        detectInstanceType(resources, graph, feasibility, update, constraints);
    if (type > kMaxGraphType)
        throw std::logic_error("Graph type not supported");
    return {type, k};
}

std::size_t Factory::getOrderingResource(const IGraph& graph,
                                         const std::deque<ISubproblem>& subproblems) {
    const ISubproblem* reference = firstSubproblemOn(graph, subproblems);
    if (reference == nullptr || graph.resources.size() < 2 || reference->updateRules.empty() ||
        reference->feasibilityRules.empty())
        return 0;
    // The fields are public: everything that indexes is checked first.
    const std::size_t n = graph.vertices.size();
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        const IEdge& edge = graph.edges[k];
        if (edge.id.value != k || edge.source.value >= n || edge.target.value >= n)
            return 0;
    }

    // The column and rule maps are keyed by resource id: both resources must have their own.
    const auto ownId = [&](const IResource& resource) {
        return std::none_of(graph.resources.begin(), graph.resources.end(),
                            [&](const IResource& other) {
                                return &other != &resource && other.id == resource.id;
                            });
    };
    const IResource& first = graph.resources[0];
    const std::optional<SoleRules> firstRules = soleRules(*reference, first.id);
    if (!ownId(first) || !firstRules || firstRules->update != &reference->updateRules.front() ||
        firstRules->feasibility != &reference->feasibilityRules.front())
        return 0;
    const std::optional<Consumption> firstConsumption =
        movableConsumption(graph, first, firstRules->update->type);
    if (!firstConsumption)
        return 0;

    // Which edges lie on a cycle matters only for an edge that consumes less than 1, so the
    // components are found at the first such edge (a graph whose consumptions are all at least 1
    // needs none).
    std::optional<std::vector<bool>> onCycle;
    const auto ordersLabels = [&](const Consumption& consumption, bool nonNegative) {
        for (const IEdge& edge : graph.edges) {
            const std::int32_t q = consumption.of(edge);
            if (nonNegative && q < 0)
                return false;
            if (q >= 1)
                continue;
            if (!onCycle)
                onCycle = cycleEdges(graph);
            if ((*onCycle)[edge.id.value])
                return false;
        }
        return true;
    };
    if (ordersLabels(*firstConsumption, false))
        return 0;
    for (std::size_t k = 1; k < graph.resources.size(); ++k) {
        const IResource& resource = graph.resources[k];
        const std::optional<SoleRules> rules = soleRules(*reference, resource.id);
        if (!ownId(resource) || !rules)
            continue;
        const std::optional<Consumption> consumption =
            movableConsumption(graph, resource, rules->update->type);
        if (consumption && ordersLabels(*consumption, true))
            return k;
    }
    return 0;
}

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
    // The graph's first resource orders the labels and is laid out in the first columns, which
    // the first rule of each list reads: a first rule on another resource would test and extend
    // the wrong values.
    if (!graph.resources.empty()) {
        const std::string& first = graph.resources.front().id;
        for (const std::vector<IRule>* rules :
             {&reference->feasibilityRules, &reference->updateRules}) {
            if (rules->empty() || rules->front().resources.empty() ||
                rules->front().resources.front() == first)
                continue;
            throw std::domain_error("rules: the first rule names resource '" +
                                    rules->front().resources.front() +
                                    "', not the graph's first resource '" + first +
                                    "'; list that resource first");
        }
    }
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
    std::vector<const IResource*> resources;
    for (const IResource& resource : graph.resources)
        resources.push_back(&resource);
    return detectInstanceType(resources, graph, feasibilityRules, updateRules, constraints);
}

std::uint8_t Factory::detectInstanceType(const std::vector<const IResource*>& resources,
                                         const IGraph& graph,
                                         const std::vector<IRule>& feasibilityRules,
                                         const std::vector<IRule>& updateRules,
                                         const std::deque<IConstraint>& constraints) {
    const bool nonNegative = hasNonNegativeCosts(graph, constraints);
    const std::size_t numResources = resources.size();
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
        const IResource& resource = *resources[0];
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
        if (!isGV(feasibilityRules[0], *resources[0]) && !isVE(feasibilityRules[0], *resources[0]))
            return 8;
        // The fixed layout of type 7 holds a capacity as its second resource (a demand and a
        // bound per vertex); a window there, with its consumption and two bounds, needs the
        // general one.
        const bool capacity =
            isCapacityRule(feasibilityRules[1]) && isCapacityRule(updateRules[1]);
        return capacity && isGV(feasibilityRules[1], *resources[1]) ? 7 : 8;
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
