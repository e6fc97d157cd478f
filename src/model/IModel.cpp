// The building half of IModel. solve, addPaths and the result queries are defined in
// solver/SolveEntry.cpp, read and write in io/FileEntries.cpp (see IModel.hpp): this folder
// includes nothing of solver/ or io/.

#include "model/IModel.hpp"

#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tarvek {

namespace {

// The bounds of a variable as the messages give them.
std::string boundsText(double lb, double ub) {
    // With "%g" a number takes at most 13 characters, as in -1.23457e-308, so two of them and the
    // fixed text fit the buffer; snprintf would cut a longer text rather than write past the end.
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "(lb %g, ub %g)", lb, ub);
    return buffer;
}

// Sums every repeated term into its first occurrence, keeping the order of first occurrences.
// Two terms repeat when `key` gives the same 64-bit value.
template <class Id, class Key>
void sumRepeated(std::vector<ITerm<Id>>& terms, Key key) {
    if (terms.size() < 2) return;
    // Strictly increasing keys (the expression operators' sorted output) hold no repeat.
    bool increasing = true;
    // Stops at the first pair that does not rise. Keys 2, 5, 9 return without building the map; 2,
    // 5, 5 goes on because equal neighbours fail the strict comparison, and so does 5, 2 although
    // it holds no repeat.
    for (std::size_t i = 1; i < terms.size() && increasing; ++i) increasing = key(terms[i - 1]) < key(terms[i]);
    if (increasing) return;
    // From key to the slot of its first occurrence in the compacted front of `terms`.
    std::unordered_map<std::uint64_t, std::size_t> firstAt;
    firstAt.reserve(terms.size());
    std::size_t out = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        // Stores `out` only for a new key; for a known one `at` leads to the slot given earlier.
        // Keys 7, 3, 7 with coefficients 1, 2, 4 put 7 in slot 0 and 3 in slot 1, then add 4 to
        // slot 0, which leaves 7 with 5 and 3 with 2.
        const auto [at, inserted] = firstAt.try_emplace(key(terms[i]), out);
        // `out` never runs ahead of `i`, so compacting in place overwrites no term that is still
        // to be read.
        if (inserted) terms[out++] = terms[i];
        else terms[at->second].coefficient += terms[i].coefficient;
    }
    // Cuts off the leftovers behind the compacted front. A term whose coefficients cancel to 0 is
    // kept.
    terms.resize(out);
}

// The graph id fills the upper 32 bits and the element id the lower ones, so equal ids in
// different graphs stay apart: graph 1, id 5 gives 4294967301. The value is widened before the
// shift, as a 32-bit value cannot be shifted by 32.
std::uint64_t graphKey(GraphId graph, std::uint32_t id) { return (std::uint64_t{graph.value} << 32) | id; }

void sumRepeatedTerms(IConstraint& constraint) {
    sumRepeated(constraint.masterExpr, [](const auto& term) { return std::uint64_t{term.id.value}; });
    sumRepeated(constraint.subproblemExpr, [](const auto& term) { return std::uint64_t{term.id.value}; });
    // Vertex and edge terms are summed separately because vertex 3 and edge 3 of one graph would
    // give the same key. The graph part of the key comes from the term itself, not from the map
    // entry that holds it.
    for (auto& [graph, expr] : constraint.graphExprs) {
        sumRepeated(expr.vertexTerms, [](const auto& term) { return graphKey(term.id.graphId, term.id.id.value); });
        sumRepeated(expr.edgeTerms, [](const auto& term) { return graphKey(term.id.graphId, term.id.id.value); });
    }
}

}  // namespace

IModel::IModel() : IModel(std::string_view{}) {}

// The settings exist from construction on, which setParam and settings() rely on when they
// dereference the pointer unchecked.
IModel::IModel(std::string_view name)
    : name_(name), modelId_(newModelId()), settings_(std::make_unique<Settings>()) {}

// Defined here because the header only forward-declares Settings and Logger, and the unique_ptr
// members need the complete types to delete them.
IModel::~IModel() = default;

ModelId IModel::newModelId() noexcept {
    // A process-wide serial number; 0 is kNoModelId and is skipped when the counter wraps.
    static std::atomic<std::uint32_t> last{0};
    // fetch_add returns the value before the addition, so the first model gets 1. When the counter
    // stands at 4294967295 the sum wraps to 0, and the loop draws again and gets 1. Relaxed order
    // is enough: the numbers must differ, but they order no other memory access.
    std::uint32_t id = 0;
    while (id == 0) id = last.fetch_add(1, std::memory_order_relaxed) + 1u;
    return ModelId{id};
}

// The constraint's own model id is tested first, then that of each vertex and edge term. Variable
// and subproblem terms carry only an id, so for them the constraint's model id is the one thing
// that can reveal another model.
void IModel::requireOwnTerms(const IConstraint& constraint, const char* where) const {
    const auto foreign = [this](ModelId id) { return id != kNoModelId && id != modelId_; };
    bool refused = foreign(constraint.modelId);
    for (const auto& [graph, expr] : constraint.graphExprs) {
        for (const auto& term : expr.vertexTerms) refused = refused || foreign(term.id.modelId);
        for (const auto& term : expr.edgeTerms) refused = refused || foreign(term.id.modelId);
    }
    if (refused) throw std::domain_error(std::string(where) + ": terms are elements of another model");
}

// Callers must have checked the terms before: the model id is overwritten here, and with it the
// trace of where the constraint came from. The returned reference stays valid while the deque
// grows at its end.
const IConstraint& IModel::store(IConstraint&& constraint) {
    sumRepeatedTerms(constraint);
    // Taken before the append, so a constraint's id is also its position in the container. Rolling
    // back from the end in the callers keeps that true.
    constraint.id = ConstraintId{static_cast<std::uint32_t>(constraints_.size())};
    constraint.modelId = modelId_;
    return constraints_.emplace_back(std::move(constraint));
}

const IGraph& IModel::addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts,
                               std::vector<double> vertexCosts, std::vector<IResource> resources,
                               IGraph::PathSense pathSense, std::vector<VertexId> vertexIds,
                               std::vector<std::vector<VertexId>> neighbourhoods) {
    const GraphId id{static_cast<std::uint32_t>(graphs_.size())};
    // Edges are stamped before they move into the graph; the vertices are reached only through the
    // finished graph and are stamped after it is built.
    for (IEdge& edge : edges) {
        edge.graphId = id;
        edge.modelId = modelId_;
    }
    // Built aside first, so that a failing check leaves the container as it was.
    IGraph graph(id, std::move(edges), std::move(edgeCosts), std::move(vertexCosts), std::move(resources),
                 pathSense, vertexIds, neighbourhoods);
    graph.modelId = modelId_;
    for (IVertex& vertex : graph.vertices) vertex.modelId = modelId_;
    return graphs_.emplace_back(std::move(graph));
}

const ISubproblem& IModel::addSubproblem(const IGraph& graph, VertexId source, VertexId target, double obj,
                                         double lb, double ub, IVariable::Domain domain,
                                         std::vector<IRule> feasibilityRules, std::vector<IRule> updateRules) {
    // The size test must come first, as it makes the index valid. Comparing addresses then refuses
    // a copy of a graph, or another model's graph that has the same id.
    if (graph.id.value >= graphs_.size() || &graphs_[graph.id.value] != &graph)
        throw std::domain_error("addSubproblem: graph is not part of this model");
    // The path count is an LP column: crossing bounds would only fail at solve time.
    if (lb > ub) throw std::domain_error("addSubproblem: lb must not exceed ub " + boundsText(lb, ub));
    const SubproblemId id{static_cast<std::uint32_t>(subproblems_.size())};
    // The subproblem keeps the graph's address, which holds because graphs_ is a deque that grows
    // only at its end. Built aside, a throwing constructor leaves subproblems_ unchanged.
    ISubproblem subproblem(id, &graph, source, target, obj, lb, ub, domain, std::move(feasibilityRules),
                           std::move(updateRules));
    return subproblems_.emplace_back(std::move(subproblem));
}

const IVariable& IModel::addVariable(double obj, double lb, double ub, IVariable::Domain domain, bool lazy) {
    // Refused here rather than left to the LP, which would only fail at solve time.
    if (lb > ub) throw std::domain_error("addVariable: lb must not exceed ub " + boundsText(lb, ub));
    const VariableId id{static_cast<std::uint32_t>(variables_.size())};
    IVariable& variable = variables_.emplace_back(id, obj, lb, ub, domain, lazy);
    variable.modelId = modelId_;
    return variable;
}

VariableId IModel::addVariables(std::span<const double> obj, std::span<const double> lb,
                                std::span<const double> ub, IVariable::Domain domain, bool lazy) {
    if (lb.size() != obj.size() || ub.size() != obj.size())
        throw std::domain_error("obj, lb, and ub arrays must have the same length");
    // A separate pass before the first append, so a bad pair at index 5 does not leave variables 0
    // to 4 behind. The index in the message counts within the spans and is not a variable id.
    for (std::size_t k = 0; k < obj.size(); ++k)
        if (lb[k] > ub[k])
            throw std::domain_error("addVariables: lb must not exceed ub at index " + std::to_string(k) + " " +
                                    boundsText(lb[k], ub[k]));
    const std::size_t first = variables_.size();
    // An append can still fail, for example for lack of memory. Popping back to `first` removes
    // just this call's variables and leaves references to the earlier ones valid. With 10
    // variables before, three new ones get ids 10, 11 and 12, and 10 is returned.
    try {
        for (std::size_t k = 0; k < obj.size(); ++k)
            variables_
                .emplace_back(VariableId{static_cast<std::uint32_t>(first + k)}, obj[k], lb[k], ub[k], domain, lazy)
                .modelId = modelId_;
    } catch (...) {
        while (variables_.size() > first) variables_.pop_back();
        throw;
    }
    return VariableId{static_cast<std::uint32_t>(first)};
}

IModel& IModel::operator+=(const IConstraint& constraint) {
    // Summing repeated terms rewrites the constraint, so the work is done on a copy and the
    // caller's object keeps its terms. The std::move below selects the rvalue overload; without it
    // this function would call itself.
    IConstraint copy(constraint);
    return *this += std::move(copy);
}

IModel& IModel::operator+=(IConstraint&& constraint) {
    // Must run before store, which stamps the constraint as this model's own.
    requireOwnTerms(constraint, "Constraint");
    store(std::move(constraint));
    return *this;
}

const IConstraint& IModel::addConstraint(std::vector<ITerm<VariableId>> masterExpr,
                                         std::vector<ITerm<SubproblemId>> subproblemExpr,
                                         std::unordered_map<GraphId, LinearGraphExpr> graphExprs,
                                         IConstraint::Sense sense, double rhs, bool lazy) {
    IConstraint constraint(kUnassignedConstraintId, std::move(masterExpr), std::move(subproblemExpr),
                           std::move(graphExprs), sense, rhs, lazy);
    requireOwnTerms(constraint, "addConstraint");
    return store(std::move(constraint));
}

ConstraintId IModel::addConstraints(std::span<const std::uint32_t> varIndices, std::span<const double> coefs,
                                    std::span<const std::uint64_t> rowStarts,
                                    std::span<const IConstraint::Sense> senses, std::span<const double> rhs,
                                    bool lazy) {
    // Row starts 0, 2, 5 describe two rows, with terms 0 to 1 and 2 to 4. The test for empty keeps
    // the unsigned subtraction from wrapping.
    const std::size_t count = rowStarts.empty() ? 0 : rowStarts.size() - 1;
    if (senses.size() != count) throw std::domain_error("senses length must equal number of constraints");
    if (rhs.size() != count) throw std::domain_error("rhs length must equal number of constraints");
    if (varIndices.size() != coefs.size())
        throw std::domain_error("varIndices and coefs must have the same length");
    const std::size_t numVariables = variables_.size();
    // Within a row the order matters: start not after end, and end within the arrays, together
    // make every varIndices[j] read below valid.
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
            // No requireOwnTerms here: the terms are bare indices, already tested against this
            // model's variables. A row with index 4 twice, coefficients 1.5 and 2, is stored with
            // one term of 3.5.
            store(IConstraint(kUnassignedConstraintId, std::move(terms), std::vector<ITerm<SubproblemId>>{},
                              std::unordered_map<GraphId, LinearGraphExpr>{}, senses[k], rhs[k], lazy));
        }
    } catch (...) {
        while (constraints_.size() > first) constraints_.pop_back();
        throw;
    }
    return ConstraintId{static_cast<std::uint32_t>(first)};
}

ConstraintId IModel::addConstraints(std::vector<IConstraint> constraints) {
    // A full pass before the first store, so a foreign constraint late in the list is refused
    // while nothing has been moved or added.
    for (const IConstraint& constraint : constraints) requireOwnTerms(constraint, "addConstraints");
    const std::size_t first = constraints_.size();
    try {
        for (IConstraint& constraint : constraints) store(std::move(constraint));
    } catch (...) {
        while (constraints_.size() > first) constraints_.pop_back();
        throw;
    }
    return ConstraintId{static_cast<std::uint32_t>(first)};
}

void IModel::setNeighbourhoods(const std::vector<std::vector<std::vector<VertexId>>>& neighbourhoods) {
    // Entries beyond the last graph are ignored. Since an empty entry means no change, this call
    // cannot clear a graph's neighbourhoods.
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
    // std::less orders pointers totally even when they belong to different arrays, where the
    // built-in < gives no dependable answer.
    const std::less<const IEdge*> less;
    return !less(edge, begin) && less(edge, end);
}

// Throws "addPaths: path <position> <what is wrong>" for the first fault of the path.
void checkPath(const IPath& path, std::size_t position,
               const std::unordered_set<const ISubproblem*>& ownSubproblems) {
    // Always throws, so each check below may rely on the ones before it.
    const auto refuse = [position](std::string_view fault) {
        throw std::domain_error("addPaths: path " + std::to_string(position) + " " + std::string(fault));
    };
    // Comes first because front() and back() need at least one edge.
    if (path.edges.empty()) refuse("is empty");
    // Looks up the address alone; the pointer is dereferenced only once it is known to be one of
    // this model's subproblems.
    if (!ownSubproblems.contains(path.subproblem)) refuse("is of a subproblem not part of this model");
    const ISubproblem& subproblem = *path.subproblem;
    // All edge pointers are tested before the first one is dereferenced below.
    for (const IEdge* edge : path.edges)
        if (!isEdgeOf(*subproblem.graph, edge)) refuse("uses an edge not part of the subproblem's graph");
    if (path.edges.front()->source != subproblem.source) refuse("does not start at the subproblem's source");
    // Tests each joint between neighbours; a path of one edge has none and needs only the two end
    // checks.
    for (std::size_t i = 1; i < path.edges.size(); ++i)
        if (path.edges[i - 1]->target != path.edges[i]->source) refuse("has consecutive edges that do not meet");
    if (path.edges.back()->target != subproblem.target) refuse("does not end at the subproblem's target");
}

}  // namespace

void IModel::checkPathShapes(const std::vector<IPath>& paths) const {
    // Built once per call, so that each path needs one lookup instead of a scan over all
    // subproblems.
    std::unordered_set<const ISubproblem*> ownSubproblems;
    ownSubproblems.reserve(subproblems_.size());
    for (const ISubproblem& subproblem : subproblems_) ownSubproblems.insert(&subproblem);
    for (std::size_t k = 0; k < paths.size(); ++k) checkPath(paths[k], k, ownSubproblems);
}

const char* statusName(IModel::Status status) noexcept {
    // Without a default label a compiler can warn about a status that has no case; a value outside
    // the enumeration falls through to the return at the end.
    switch (status) {
        case IModel::Status::Optimal:
            return "Optimal";
        case IModel::Status::Infeasible:
            return "Infeasible";
        case IModel::Status::TimeLimit:
            return "TimeLimit";
        case IModel::Status::NodeLimit:
            return "NodeLimit";
    }
    return "Unknown";
}

void IModel::setParam(std::string_view name, bool value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, int value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, std::uint32_t value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, double value) { settings_->setParam(name, value); }
void IModel::setParam(std::string_view name, std::string_view value) { settings_->setParam(name, value); }
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and ranks above the one to string_view. The text must be null-terminated.
void IModel::setParam(std::string_view name, const char* value) { settings_->setParam(name, std::string_view(value)); }
void IModel::setParam(std::string_view name, const std::string& value) {
    settings_->setParam(name, std::string_view(value));
}

}  // namespace tarvek
