/*
 * Fills the model's records from caller data and rejects inconsistent graphs, subproblems and
 * variable bounds with std::domain_error. A graph is built first: its edges are checked, its
 * vertices are derived from them, and costs, neighbourhoods and resource rows are then measured
 * against those two counts. A subproblem keeps a pointer to such a graph and tests its endpoints
 * against the derived vertices, then completes its rule lists if the graph has resources. Variable
 * bounds are stored as given and only tightened or refused when solveBounds is called.
 */
#include "model/ModelObjects.hpp"

#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvek {

// Parameters and fields share names: inside each initializer's parentheses the name means the
// parameter, so the move empties the argument. Row lengths cannot be checked here because the
// graph's size is not known yet; IGraph's constructor does it.
IResource::IResource(std::vector<std::vector<std::int32_t>> vertexData,
                     std::vector<std::vector<std::int32_t>> edgeData, std::vector<std::int32_t> globalData,
                     std::uint64_t labelSize, std::string id)
    : vertexData(std::move(vertexData)),
      edgeData(std::move(edgeData)),
      globalData(std::move(globalData)),
      labelSize(labelSize),
      id(std::move(id)) {}

// Ids without an edge get a record too: edges 0->2 and 2->5 give six vertices, 0 to 5, although 1,
// 3 and 4 touch no edge. A vertex's position in the result therefore equals its id.
std::vector<IVertex> createVertices(GraphId graphId, const std::vector<IEdge>& edges) {
    std::vector<IVertex> vertices;
    if (edges.empty()) return vertices;
    std::uint32_t largest = 0;
    for (const IEdge& edge : edges) largest = std::max({largest, edge.source.value, edge.target.value});
    // Unsigned 32-bit on purpose: the count of an endpoint 0xffffffff wraps to 0.
    const std::uint32_t count = largest + 1u;
    vertices.reserve(count);
    for (std::uint32_t v = 0; v < count; ++v) vertices.push_back(IVertex{VertexId{v}, graphId});
    return vertices;
}

namespace {

// Keeps the rule that an edge's id is its index in the list, which also excludes duplicate ids.
// The largest endpoint accepted is 67108863, so the derived count is at most kMaxVertices and
// cannot wrap.
void checkEdges(const std::vector<IEdge>& edges) {
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (edges[k].id.value != k) throw std::domain_error("edges: edge id must equal its position");
        if (edges[k].source.value >= IGraph::kMaxVertices || edges[k].target.value >= IGraph::kMaxVertices)
            throw std::domain_error("edges: vertex id must be below 67108864");
    }
}

// A resource with no vertex rows or no edge rows passes, since only rows that exist are measured.
// Global data has no size to match and is not checked.
void checkResources(const std::vector<IResource>& resources, std::size_t numVertices, std::size_t numEdges) {
    for (const IResource& resource : resources) {
        for (const auto& row : resource.vertexData)
            if (row.size() != numVertices)
                throw std::domain_error("resources: vertex data rows must have one value per vertex");
        for (const auto& row : resource.edgeData)
            if (row.size() != numEdges)
                throw std::domain_error("resources: edge data rows must have one value per edge");
    }
}

}  // namespace

static_assert(IGraph::kMaxVertices == 67108864u, "the message in checkEdges names this limit");

// The initializers have moved from the edge, cost and resource parameters, which hide the fields
// of the same name. The body must therefore say `this->`, or it would check emptied vectors.
IGraph::IGraph(GraphId id, std::vector<IEdge> edges, std::vector<double> edgeCosts, std::vector<double> vertexCosts,
               std::vector<IResource> resources, PathSense pathSense, const std::vector<VertexId>& vertexIds,
               const std::vector<std::vector<VertexId>>& neighbourhoods)
    : vertexCosts(std::move(vertexCosts)),
      edgeCosts(std::move(edgeCosts)),
      edges(std::move(edges)),
      resources(std::move(resources)),
      vertexIds(vertexIds),
      neighbourhoods(neighbourhoods),
      id(id),
      pathSense(pathSense) {
    // Before createVertices: an endpoint out of range must not allocate.
    checkEdges(this->edges);
    vertices = createVertices(id, this->edges);
    if (!this->edgeCosts.empty() && this->edgeCosts.size() != this->edges.size())
        throw std::domain_error("edges and edge costs must have same dimension");
    // The count compared here comes from the edges: without edges there are no vertices, and a
    // non-empty cost list throws.
    if (!this->vertexCosts.empty() && this->vertexCosts.size() != vertices.size())
        throw std::domain_error("vertices and vertex costs must have same dimension");
    if (!this->neighbourhoods.empty() && this->neighbourhoods.size() != vertices.size())
        throw std::domain_error("vertices and neighbourhoods must have same dimension (or empty neighbourhoods)");
    checkResources(this->resources, vertices.size(), this->edges.size());
}

// Leaves `rules` empty and `data` null, the form an update rule needs to pass ISubproblem's
// checks.
IRule::IRule(Type type, std::vector<std::string> resources, std::string id)
    : resources(std::move(resources)), id(std::move(id)), type(type) {}

IRule::IRule(Type type, std::vector<std::string> resources, std::vector<std::string> rules, std::string id)
    : resources(std::move(resources)), rules(std::move(rules)), id(std::move(id)), type(type) {}

IRule::IRule(Type type, std::vector<std::string> resources, std::vector<std::string> rules, std::string id,
             void* data)
    : resources(std::move(resources)), rules(std::move(rules)), id(std::move(id)), type(type), data(data) {}

IVariable::IVariable(VariableId id, double obj, double lb, double ub, Domain domain, bool lazy)
    : obj(obj), lb(lb), ub(ub), id(id), domain(domain), lazy(lazy) {}

// Leaves the stored lb and ub untouched. Continuous bounds come back as they are, even if lb
// exceeds ub; the emptiness test covers integral domains only.
std::pair<double, double> IVariable::solveBounds() const {
    if (domain == Domain::Continuous) return {lb, ub};
    // A Binary variable takes 0 or 1 whatever wider bounds it was given; the LP only makes it
    // integral (with [0, inf] it was unbounded, with [-2, 3] it took -2 or 3). An integral
    // variable's bounds are the integers inside them: with [0, 1.5] the LP took 1.5, and the
    // branch x >= 2 left its column no value and the child's LP no phase I.
    const bool binary = domain == Domain::Binary;
    // Absorbs rounding noise in a bound: a lower bound of 2.0000000001 gives 2, where a plain ceil
    // would give 3 and lose a valid value. Infinite bounds pass through ceil and floor unchanged.
    constexpr double kTolerance = 1e-9;
    double lower = std::ceil(lb - kTolerance);
    double upper = std::floor(ub + kTolerance);
    if (binary) {
        lower = std::max(lower, 0.0);
        upper = std::min(upper, 1.0);
    }
    // Integer bounds [0.2, 0.8] round to 1 and 0 and end here; so do Binary bounds [2, 3], which
    // become 2 and 1 after the clamp. The message shows the original bounds, not the rounded ones.
    if (lower > upper)
        throw std::domain_error("variable " + std::to_string(id.value) + ": " +
                                (binary ? "Binary" : "Integer") + ", but its bounds [" +
                                numeric::formatDoubleStr(lb) + ", " +
                                numeric::formatDoubleStr(ub) + "] hold " +
                                (binary ? "neither 0 nor 1" : "no integer"));
    return {lower, upper};
}

namespace {

// Depends on the enumerator values Window = 0 and Capacity = 1; renumbering IRule::Type changes
// what may come first.
bool isWindowOrCapacity(const IRule& rule) { return static_cast<unsigned>(rule.type) < 2u; }

void requireNoUsedRules(const std::vector<IRule>& rules, const char* message) {
    for (const IRule& rule : rules)
        if (!rule.rules.empty()) throw std::domain_error(message);
}

// One list given: the other becomes its copy, and feasibility rule i uses
// update rule i.
void link(std::vector<IRule>& feasibilityRules, const std::vector<IRule>& updateRules) {
    // front() needs a non-empty list, which holds because the constructor throws earlier when both
    // lists are empty.
    if (!isWindowOrCapacity(feasibilityRules.front()))
        throw std::domain_error("First rule must be of type Capacity or Window");
    // Indexing both lists with i is valid because one is a copy of the other. Rules "a" and "b"
    // end up using update rules "a" and "b" respectively.
    for (std::size_t i = 0; i < feasibilityRules.size(); ++i) feasibilityRules[i].rules.push_back(updateRules[i].id);
}

}  // namespace

ISubproblem::ISubproblem(SubproblemId id, const IGraph* graph, VertexId source, VertexId target, double obj,
                         double lb, double ub, IVariable::Domain domain, std::vector<IRule> feasibilityRules,
                         std::vector<IRule> updateRules)
    : graph(graph),
      obj(obj),
      lb(lb),
      ub(ub),
      id(id),
      source(source),
      target(target),
      domain(domain),
      feasibilityRules(std::move(feasibilityRules)),
      updateRules(std::move(updateRules)) {
    // Must come before the endpoint checks, which dereference the pointer. The graph is not owned
    // and has to outlive the subproblem.
    if (graph == nullptr) throw std::domain_error("Subproblem graph must not be null");
    if (source.value >= graph->vertices.size())
        throw std::domain_error("source: vertex id is not a vertex of the graph");
    if (target.value >= graph->vertices.size())
        throw std::domain_error("target: vertex id is not a vertex of the graph");
    // A path runs from a source to a distinct target: a tour through one depot vertex is
    // modelled with two copies of the depot, one left and one entered.
    if (source == target) throw std::domain_error("target: vertex id must differ from the source");
    // Without resources the rule lists stay exactly as given, empty or not, and are not checked.
    if (graph->resources.empty()) return;

    auto& feasibility = this->feasibilityRules;
    auto& update = this->updateRules;
    if (feasibility.empty() && update.empty()) throw std::domain_error("Missing rules");
    if (feasibility.empty()) {
        requireNoUsedRules(update, "Update rule cannot use other update rule");
        feasibility = update;
        link(feasibility, update);
    } else if (update.empty()) {
        requireNoUsedRules(feasibility, "Feasibility rule uses unknown update rule");
        // Copy before linking: link then adds names to the feasibility rules only, and the update
        // rules keep their empty lists.
        update = feasibility;
        link(feasibility, update);
    } else {
        requireNoUsedRules(update, "Update rule cannot use other update rule");
        if (!isWindowOrCapacity(feasibility.front()))
            throw std::domain_error("First rule must be of type Capacity or Window");
    }
}

IConstraint::IConstraint(ConstraintId id, std::vector<ITerm<VariableId>> masterExpr,
                         std::vector<ITerm<SubproblemId>> subproblemExpr,
                         std::unordered_map<GraphId, LinearGraphExpr> graphExprs, Sense sense, double rhs, bool lazy)
    : masterExpr(std::move(masterExpr)),
      subproblemExpr(std::move(subproblemExpr)),
      graphExprs(std::move(graphExprs)),
      rhs(rhs),
      id(id),
      sense(sense),
      lazy(lazy) {}

// The inner move also carries over id and modelId. The flag is set in the body because a
// delegating constructor cannot initialize members itself.
IConstraint::IConstraint(IConstraint&& other, bool lazy) : IConstraint(std::move(other)) { this->lazy = lazy; }

// Keeps only addresses, so the subproblem and the graph's edges must outlive the path and stay
// where they are in memory.
IPath::IPath(const ISubproblem& subproblem, std::vector<const IEdge*> edges, double x)
    : subproblem(&subproblem), edges(std::move(edges)), x(x) {}

}  // namespace tarvek
