/*
 * Turns the user's model into the network solver's own, runs the solve and turns results back into
 * the user's terms. Construction checks the CPU and the model's numbers, then converts the linear
 * part, the graphs and the subproblems; solve() presolves, offers the start paths and starts the
 * search. Conversions in both directions go through the graph mappers and the graph model mapper,
 * since inner edge and vertex ids can differ from the user's. The instances created for graphs and
 * subproblems stay owned here and are read by the graph models handed to the network solver, which
 * fixes the order of destruction.
 */
#include "solver/TarvekSolver.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "instance/Factory.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/SubproblemInstance.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "solver/CpuFeatures.hpp"

namespace tarvek {

namespace {

// At or beyond the value the model's infinite bounds are stored as.
bool atInfinity(double x) { return x >= numeric::kInfinity - numeric::kInfinityTolerance; }

}  // namespace

// The gap in percent as text, or "inf" while the lower bound is at minus infinity or the upper
// bound at plus infinity. With upper 105 and lower 100 the gap is 5 / 105, about 4.76 percent.
std::string TarvekSolver::gapText(double upper, double lower) {
    if (std::abs(lower + numeric::kInfinity) <= numeric::kInfinityTolerance ||
        std::abs(upper - numeric::kInfinity) <= numeric::kInfinityTolerance)
        return "inf";
    using numeric::kGapTextTolerance;
    double gap = 0.0;
    // Two bounds that are both about zero count as closed before the sign test and the quotient
    // are tried.
    if (std::abs(std::abs(upper) - std::abs(lower)) <= kGapTextTolerance &&
        std::abs(upper) <= kGapTextTolerance) {
        gap = 0.0;
    } else if (upper * lower <= -kGapTextTolerance) {
        // Bounds of opposite sign have no useful ratio, so the gap is fixed at 100 percent: for
        // upper 5 and lower -5 the quotient below would give 200.
        gap = 1.0;
    } else {
        // The divisor is at least 1, which keeps a small upper bound from inflating the gap: upper
        // 0.5 and lower 0.25 give 25 percent, not 50.
        gap = std::abs(upper - lower) / std::max(1.0, std::abs(upper));
    }
    return numeric::formatDoubleStr(100.0 * gap);
}

// Builds everything up to a solver ready for solve(). The CPU test comes before the model is
// converted, and a model that fails a check leaves the constructor with the exception of that
// check, before a network solver exists.
TarvekSolver::TarvekSolver(const IModel& model, Logger& logger)
    : model_(model), logger_(logger), settings_(model.settings()), exec_(logger_, settings_) {
    const CpuFeatures& features = CpuFeatures::current();
    if (logger_.shouldLog(Logger::Level::Debug)) logger_.debug("{}", features.summary());
    if (!features.supportsCompiledTarget()) {
        logger_.error("CPU is missing instruction sets required by this binary: {}",
                      features.missingFeatures());
        throw std::runtime_error("CPU is missing instruction sets required by this binary: " +
                                 features.missingFeatures());
    }
    // The network model is filled in place and then moved into the network solver, which owns it
    // from there on; the instances its graph models read stay in this object.
    auto networkModel = std::make_unique<model::NetworkModel>();
    initializeModel(*networkModel);
    networkSolver_ =
        std::make_unique<NetworkSolver>(logger_, settings_, exec_, std::move(networkModel));
}

TarvekSolver::~TarvekSolver() {
    // The graph models read data of the instances: the network solver goes first.
    networkSolver_.reset();
    // Each subproblem instance was built on a reference to its graph instance, so the graph
    // instances are released last.
    subproblemInstances_.clear();
    graphInstances_.clear();
}

// ---------------------------------------------------------------------------------------------
// Converters

model::Variable::Domain TarvekSolver::domainToDomain(IVariable::Domain domain) {
    // The choice goes by the enumerator's number, not its name: reordering the user's enum would
    // change the mapping without a compile error. A number above 2 throws.
    switch (static_cast<unsigned>(domain)) {
        case 0:
            return model::Variable::Domain::Binary;
        case 1:
            return model::Variable::Domain::Integer;
        case 2:
            return model::Variable::Domain::Continuous;
        default:
            throw std::domain_error("Unknown domain type");
    }
}

// Relies on the numeric order of the user's enum in the same way as domainToDomain; a number
// without a case throws std::domain_error.
model::Constraint::Sense TarvekSolver::senseToSense(IConstraint::Sense sense) {
    switch (static_cast<unsigned>(sense)) {
        case 0:
            return model::Constraint::Sense::GreaterEqual;
        case 1:
            return model::Constraint::Sense::LessEqual;
        case 2:
            return model::Constraint::Sense::Equal;
        default:
            throw std::domain_error("Unknown sense type");
    }
}

// Maps by number as well, so a new solver status needs its own case here: without one, a finished
// solve would end in the exception below instead of a status.
IModel::Status TarvekSolver::statusToStatus(NetworkSolver::Status status) {
    switch (static_cast<unsigned>(status)) {
        case 0:
            return IModel::Status::Optimal;
        case 1:
            return IModel::Status::Infeasible;
        case 2:
            return IModel::Status::TimeLimit;
        case 3:
            return IModel::Status::NodeLimit;
        default:
            throw std::domain_error("Unknown solver status");
    }
}

model::Variable TarvekSolver::variableToVariable(const IVariable& v) {
    model::Variable result;
    result.id = v.id.value;
    result.domain = domainToDomain(v.domain);
    result.objective = v.obj;
    result.lowerBound = v.lb;
    result.upperBound = v.ub;
    // The pair from solveBounds() replaces the raw lb and ub, so these are the bounds the linear
    // model gets. The checks in checkLinearItems look at the raw ones.
    std::tie(result.lowerBound, result.upperBound) = v.solveBounds();
    result.lazy = v.lazy;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Model conversion

void TarvekSolver::initializeModel(model::NetworkModel& networkModel) {
    // The three checks run before anything is converted, so a refused model fails with an error
    // naming the user's item. Their order decides which error is reported when a model breaks
    // several rules.
    checkPathItems();
    checkLinearItems();
    checkConvexityRows();
    networkModel.cheapestPathOnly = model_.cheapestPathOnly();
    initializeLinearModel(networkModel.linearModel);
    // A model without graphs is purely linear and is complete at this point.
    if (model_.graphs().empty()) return;
    // Graphs come first: building a graph model dereferences the graph instance and the container
    // made for its graph, and reads the count of subproblems sharing it.
    initializeGraphs(networkModel);
    initializeGraphModels(networkModel);
}

// Pricing sums a path's objective and its coefficients times duals as scaled 64-bit integers;
// the edge and vertex costs are checked with their graph.
void TarvekSolver::checkPathItems() const {
    const auto& graphs = model_.graphs();
    // A graph id outside the model's list counts as zero vertices, so the size test can run
    // without reading past the end.
    const auto vertexCount = [&](std::uint32_t graph) {
        return graph < graphs.size() ? graphs[graph].vertices.size() : std::size_t{0};
    };
    // The vertex count goes into the test along with the value, so the same objective may pass on
    // a small graph and be refused on a large one.
    for (const ISubproblem& s : model_.subproblems())
        if (s.graph != nullptr && !numeric::fitsPathItem(s.obj, s.graph->vertices.size()))
            throw std::domain_error(
                "obj: objective too large for the scaled path costs, subproblem " +
                std::to_string(s.id.value));
    const auto tooLarge = [](const IConstraint& c) {
        return std::domain_error("constraint coefficient too large for the scaled path costs, "
                                 "constraint " +
                                 std::to_string(c.id.value));
    };
    const auto& subproblems = model_.subproblems();
    // A constraint reaches a path's cost in three ways, each tested against the size of the graph
    // it applies to: through the subproblem's coefficient, through vertex terms and through edge
    // terms.
    for (const IConstraint& c : model_.constraints()) {
        for (const auto& t : c.subproblemExpr) {
            // A subproblem id serves as a position in the model's list; a term naming an unknown
            // subproblem, or one without a graph, is tested with zero vertices.
            const std::size_t n = t.id.value < subproblems.size() && subproblems[t.id.value].graph
                                      ? subproblems[t.id.value].graph->vertices.size()
                                      : 0;
            if (!numeric::fitsPathItem(t.coefficient, n)) throw tooLarge(c);
        }
        for (const auto& [g, expr] : c.graphExprs) {
            const std::size_t n = vertexCount(g.value);
            for (const auto& t : expr.vertexTerms)
                if (!numeric::fitsPathItem(t.coefficient, n)) throw tooLarge(c);
            for (const auto& t : expr.edgeTerms)
                if (!numeric::fitsPathItem(t.coefficient, n)) throw tooLarge(c);
        }
    }
}

// The LP takes variable costs and coefficients as given: one that is not a number, or an infinite
// cost, would end in a solution whose cost is no number (or a wrong one) instead of an error.
// The subproblems' bounds on their path counts live only in the convexity rows: without them a
// solve ended Optimal with fewer or more paths than the bounds allow.
void TarvekSolver::checkConvexityRows() const {
    // With the convexity rows on, the bounds have a place in the LP and nothing needs checking.
    // With them off, just the bounds that restrict nothing pass: a lower bound of 0 with an
    // infinite upper one does, while [0, 5] or [1, infinity] is refused.
    if (settings_.Master_UseGraphConvexityRows) return;
    for (const ISubproblem& s : model_.subproblems()) {
        if (s.graph == nullptr) continue;
        if (s.lb > numeric::kZeroTolerance || !atInfinity(s.ub))
            throw std::domain_error(
                "Master_UseGraphConvexityRows off leaves out the path-count bounds, but "
                "subproblem " +
                std::to_string(s.id.value) + " has bounds [" + numeric::formatDoubleStr(s.lb) +
                ", " + numeric::formatDoubleStr(s.ub) + "]");
    }
}

// Refuses numbers the LP would misread, in the order variable costs, master coefficients, bounds
// of variables and subproblems, right-hand sides. The first fault found is thrown with the id of
// its item.
void TarvekSolver::checkLinearItems() const {
    // The LP library reads a cost, bound or right-hand side of 1e20 or more as infinite: such a
    // cost would end an Optimal solve with an infinite objective.
    constexpr double kLpInfinity = 1e20;
    for (const IVariable& v : model_.variables()) {
        // Tested before the size limit, because a cost that is not a number compares false with
        // the limit and would slip through it.
        if (!std::isfinite(v.obj))
            throw std::domain_error("obj: objective must be finite, variable " +
                                    std::to_string(v.id.value));
        if (std::abs(v.obj) >= kLpInfinity)
            throw std::domain_error("obj: objective too large for the LP (limit 1e+20), variable " +
                                    std::to_string(v.id.value));
    }
    // The master LP keeps the library's limits: it refuses coefficients from 1e15 on in size and
    // drops nonzero ones of 1e-9 and less with a warning, which the LP layer counts as failure.
    // These, and the bounds and right-hand sides it reads as infinite, ended in a bare
    // "LP error" in the middle of the solve.
    constexpr double kLpLargeCoefficient = 1e15;
    constexpr double kLpSmallCoefficient = 1e-9;
    for (const IConstraint& c : model_.constraints())
        for (const auto& t : c.masterExpr) {
            const double size = std::abs(t.coefficient);
            // At most one fault is set per coefficient, the first that applies. An exact 0 passes,
            // as it loses nothing when left out; 1e-9 is refused and 2e-9 passes, while 1e15 is
            // already too large.
            const char* fault = nullptr;
            if (!std::isfinite(t.coefficient))
                fault = "constraint coefficient must be finite, constraint ";
            else if (size >= kLpLargeCoefficient)
                fault = "constraint coefficient too large for the LP (limit 1e+15), constraint ";
            else if (size != 0.0 && size <= kLpSmallCoefficient)
                fault = "constraint coefficient too close to 0 for the LP (limit 1e-09), "
                        "constraint ";
            if (fault != nullptr) throw std::domain_error(fault + std::to_string(c.id.value));
        }
    // Shared by variables and subproblems. The cases run from the most basic fault to the most
    // specific, so the message names the first one met. A lower bound of -1e30 passes as no bound,
    // -1e25 falls in the range between the LP's infinity and the model's and is refused, and a
    // lower bound of 1e20 leaves the LP no finite value.
    const auto checkBounds = [&](double lb, double ub, const char* kind, std::uint64_t id) {
        const char* fault = nullptr;
        // Must come first: comparisons with a value that is not a number are false, so none of the
        // later cases would catch it.
        if (std::isnan(lb) || std::isnan(ub))
            fault = ": bounds must be numbers";
        else if (atInfinity(lb) || atInfinity(-ub))
            fault = ": bounds leave no finite value";
        else if (lb >= kLpInfinity || -ub >= kLpInfinity)
            fault = ": bounds leave no finite value in the LP (limit 1e+20)";
        else if ((-lb >= kLpInfinity && !atInfinity(-lb)) || (ub >= kLpInfinity && !atInfinity(ub)))
            // Read as no bound at all, such a bound made a bounded model look unbounded.
            fault = ": the LP reads the bound as infinite (limit 1e+20; 1e+30 is no bound)";
        if (fault != nullptr)
            throw std::domain_error(std::string(kind) + " " + std::to_string(id) + fault);
    };
    for (const IVariable& v : model_.variables()) checkBounds(v.lb, v.ub, "variable", v.id.value);
    for (const ISubproblem& s : model_.subproblems())
        checkBounds(s.lb, s.ub, "subproblem", s.id.value);
    for (const IConstraint& c : model_.constraints()) {
        // Also tested ahead of the size comparisons, which a value that is not a number would pass
        // unnoticed.
        if (std::isnan(c.rhs))
            throw std::domain_error("constraint " + std::to_string(c.id.value) +
                                    ": rhs must be a number");
        // An infinite right-hand side is a fault just where it binds. A row "at least +infinity"
        // can't be met and is refused, while "at most +infinity" restricts nothing and passes; an
        // equality is refused for either sign.
        const bool below = c.sense != IConstraint::Sense::LessEqual && atInfinity(c.rhs);
        const bool above = c.sense != IConstraint::Sense::GreaterEqual && atInfinity(-c.rhs);
        if (below || above)
            throw std::domain_error("constraint " + std::to_string(c.id.value) +
                                    ": no value meets the infinite rhs");
        // A rhs the LP reads as infinite: on the side that binds no value meets it; on the
        // other side the row would vanish from the LP, and a model it bounds would look
        // unbounded.
        if (std::abs(c.rhs) >= kLpInfinity && !atInfinity(std::abs(c.rhs)))
            throw std::domain_error("constraint " + std::to_string(c.id.value) +
                                    ": the LP reads the rhs as infinite (limit 1e+20)");
    }
}

// Fills the variables in the model's order, then sorts the constraints into a dense and a sparse
// form by how many graphs they touch and converts each group in bulk.
void TarvekSolver::initializeLinearModel(model::LinearModel& linear) {
    // Variables count even without constraints: their bounds and costs belong to every
    // solution's objective.
    for (const IVariable& v : model_.variables()) linear.variables.push_back(variableToVariable(v));
    const auto& constraints = model_.constraints();
    if (constraints.empty()) return;
    const std::size_t numGraphs = model_.graphs().size();
    std::vector<std::size_t> dense, sparse;
    // A constraint is dense when it touches more than one graph in 32. With 100 graphs, one that
    // touches 4 is dense (100 < 128) and one that touches 3 is sparse (100 is not below 96). A
    // constraint without graph terms has 0 on the right and is sparse.
    for (std::size_t i = 0; i < constraints.size(); ++i)
        (numGraphs < 32 * constraints[i].graphExprs.size() ? dense : sparse).push_back(i);

    // The parts that both forms share: the master terms, copied one for one, and the subproblem
    // coefficients, keyed by subproblem id.
    const auto terms = [](const IConstraint& c) {
        model::LinearExpr<model::VariableId> variables;
        for (const auto& t : c.masterExpr) variables.push_back({t.coefficient, t.id.value});
        model::Constraint::GraphModelCoefficients coefficients;
        // A subproblem named twice keeps the coefficient of its first term.
        for (const auto& t : c.subproblemExpr)
            coefficients.try_emplace(t.id.value, std::vector<double>{t.coefficient});
        return std::pair(std::move(variables), std::move(coefficients));
    };
    const auto graphExpr = [](const LinearGraphExpr& user) {
        model::LinearGraphExpr expr;
        for (const auto& t : user.vertexTerms)
            expr.vertexTerms.push_back({t.coefficient, t.id.id.value});
        for (const auto& t : user.edgeTerms)
            expr.edgeTerms.push_back({t.coefficient, t.id.id.value});
        return expr;
    };

    // The list gets its full length before the bulk run, and task j writes slot j alone. That
    // needs no lock and makes the order of the constraints independent of how the tasks are
    // scheduled.
    linear.denseConstraints.resize(dense.size());
    exec_.executeBulk(Exec::Pool::Default, dense.size(), [&](std::uint64_t j) {
        const IConstraint& c = constraints[dense[j]];
        std::uint32_t largest = 0;
        for (const auto& [g, expr] : c.graphExprs) largest = std::max(largest, g.value);
        // The dense form is indexed by graph id: a constraint on graphs 2 and 5 gets six entries,
        // of which 0, 1, 3 and 4 stay empty. The list of graphs can't be empty here, since a
        // constraint without graph terms was sorted as sparse.
        std::vector<model::LinearGraphExpr> exprs(static_cast<std::size_t>(largest) + 1);
        for (const auto& [g, expr] : c.graphExprs) exprs[g.value] = graphExpr(expr);
        auto [variables, coefficients] = terms(c);
        linear.denseConstraints[j] = std::make_unique<model::ConstraintDense>(
            c.id.value, std::move(variables), std::move(coefficients), std::move(exprs),
            senseToSense(c.sense), c.rhs, c.lazy);
    });
    linear.sparseConstraints.resize(sparse.size());
    exec_.executeBulk(Exec::Pool::Default, sparse.size(), [&](std::uint64_t j) {
        const IConstraint& c = constraints[sparse[j]];
        // The sparse form stores just the graphs the constraint names, so its size doesn't grow
        // with the largest graph id.
        std::unordered_map<model::GraphId, model::LinearGraphExpr> exprs;
        for (const auto& [g, expr] : c.graphExprs) exprs[g.value] = graphExpr(expr);
        auto [variables, coefficients] = terms(c);
        linear.sparseConstraints[j] = std::make_unique<model::ConstraintSparse>(
            c.id.value, std::move(variables), std::move(coefficients), std::move(exprs),
            senseToSense(c.sense), c.rhs, c.lazy);
    });
}

// Builds one container per graph in use, each in its own slot, so that a graph's id finds both its
// instance and its network graph.
void TarvekSolver::initializeGraphs(model::NetworkModel& networkModel) {
    const auto& graphs = model_.graphs();
    const std::size_t n = graphs.size();
    graphInstances_.resize(n);
    networkModel.graphs.resize(n);
    // The number of subproblems on each graph. Zero means the graph is skipped below; more than
    // one later marks it as shared.
    std::vector<std::uint32_t> counts(n, 0);
    for (const ISubproblem& s : model_.subproblems()) ++counts[s.graph->id.value];
    exec_.executeBulk(Exec::Pool::Default, n, [&](std::uint64_t i) {
        // A graph that no subproblem prices on gets no container: its type would be read from
        // another graph's rules.
        if (counts[i] == 0) return;
        const instance::Factory::InstanceShape shape = instance::Factory::getInstanceShape(
            graphs[i], model_.subproblems(), model_.constraints());
        // The instance is stored in the member rather than in a local because it must outlive this
        // call: the graph models built next refer to it.
        graphInstances_[i] = std::make_unique<instance::GraphInstance>(
            logger_, settings_, shape.type, shape.orderingResource);
        networkModel.graphs[i].graph = graphInstances_[i]->createGraph(graphs[i]);
        networkModel.graphs[i].graphModelCount = counts[i];
    });
}

// Creates one graph model per subproblem in the model's order, so a graph model starts with the
// position of its subproblem as its id. Needs initializeGraphs to have run.
void TarvekSolver::initializeGraphModels(model::NetworkModel& networkModel) {
    const auto& subproblems = model_.subproblems();
    networkModel.graphModels.reserve(subproblems.size());
    subproblemInstances_.resize(subproblems.size());
    for (std::size_t i = 0; i < subproblems.size(); ++i) {
        const ISubproblem& s = subproblems[i];
        const std::uint32_t g = s.graph->id.value;
        // Tells the subproblem instance whether other subproblems use the same container;
        // checkStartPaths works out the same flag for its replay.
        const bool shared = networkModel.graphs[g].graphModelCount > 1;
        subproblemInstances_[i] = std::make_unique<instance::SubproblemInstance>(
            logger_, settings_, exec_, *graphInstances_[g], shared);
        networkModel.graphModels.push_back(
            subproblemInstances_[i]->createGraphModel(s, *networkModel.graphs[g].graph, model_));
        // The way back from a result to the user's subproblem, keyed by position and the user's
        // target vertex. The map holds the subproblem's address, so the model must keep its
        // subproblems in place for as long as results are read.
        subproblemsByTarget_[{static_cast<model::GraphModelId>(i), s.target.value}] = &s;
    }
}

// Looks up the entry that initializeGraphModels stored. The target must be the user's vertex id,
// which is why convertPaths maps it back first; an unknown pair throws std::logic_error.
const ISubproblem& TarvekSolver::getSubproblem(model::GraphModelId graphModel,
                                               model::VertexId target) const {
    const auto it = subproblemsByTarget_.find({graphModel, target});
    if (it == subproblemsByTarget_.end())
        throw std::logic_error("Non-existing subproblem with GraphModelId=" +
                               std::to_string(graphModel) + ", TargetId=" + std::to_string(target));
    return *it->second;
}

// ---------------------------------------------------------------------------------------------
// Paths and solutions

std::vector<Solution::Path> TarvekSolver::convertIPaths(const std::vector<IPath>& paths) const {
    // Gives exactly one result per input path, in the same order; initializePaths relies on this
    // to match a converted path with its position. Costs are summed on the user's graph, edges are
    // translated to inner ids.
    std::vector<Solution::Path> result;
    const NetworkSolver& solver = *networkSolver_;
    for (const IPath& p : paths) {
        const GraphModelTarget inner =
            solver.graphModelMapper().outerToInnerId(p.subproblem->id.value, 0);
        const model::GraphModel& gm = solver.getGraphModel(inner.graphModelId);
        const GraphMapperInterface* mapper = gm.graphMapper.get();
        const IGraph& graph = *p.subproblem->graph;
        // The subproblem's objective coefficient is part of a path's cost, as in the columns
        // the master prices: a starting path must not look cheaper than the same path priced.
        double cost = p.subproblem->obj;
        std::vector<std::uint32_t> edges;
        for (const IEdge* e : p.edges) {
            double c = 0.0;
            if (!graph.edgeCosts.empty()) c += graph.edgeCosts[e->id.value];
            // Each edge pays for its target vertex and the first edge also for the source, so no
            // vertex on the way is counted twice. With objective 5, edge costs 10 and 20 and
            // vertex costs 1, 2 and 3 the path costs 5 + (10 + 1 + 2) + (20 + 3) = 41. The list of
            // edges is empty just for the first edge, because each pass appends only at its end.
            if (!graph.vertexCosts.empty()) {
                if (edges.empty()) c += graph.vertexCosts[e->source.value];
                c += graph.vertexCosts[e->target.value];
            }
            cost += c;
            std::uint32_t id = e->id.value;
            if (mapper != nullptr)
                if (const auto innerId = mapper->edgeOuterToInnerId(id)) id = *innerId;
            // Several user edges in a row can map to one inner edge, which is then listed once: if
            // edges 3 and 4 both map to 7, the path holds a single 7. Their costs were already
            // added one by one above.
            if (edges.empty() || edges.back() != id) edges.push_back(id);
        }
        result.push_back({p.x, inner.graphModelId, inner.index, cost, std::move(edges), {}});
    }
    return result;
}

// Collects the source and the target of each edge and sorts them, so that a repeated vertex lands
// next to its twin. A path that returns to its source counts as repeating it. Graphs with another
// path sense are never refused here.
bool TarvekSolver::repeatsVertexOnSimpleGraph(const IPath& path) {
    if (path.subproblem->graph->pathSense != IGraph::PathSense::Simple) return false;
    std::vector<std::uint32_t> visited{path.subproblem->source.value};
    for (const IEdge* e : path.edges) visited.push_back(e->target.value);
    std::sort(visited.begin(), visited.end());
    return std::adjacent_find(visited.begin(), visited.end()) != visited.end();
}

// Checks start paths without a solver: repeated vertices directly, resource rules by building the
// graph models anew and replaying the paths on them. Throws std::domain_error for the bad path
// with the lowest position, whatever the order in which the graphs are replayed.
void TarvekSolver::checkStartPaths(const IModel& model, const std::vector<IPath>& paths) {
    // The first bad path of the call and the rule it breaks.
    std::size_t first = paths.size();
    const char* rule = nullptr;
    // Keeps the lowest position. If path 4 on one graph fails first and path 2 on the next graph
    // fails later, the error names path 2.
    const auto breach = [&](std::size_t k, const char* what) {
        if (k < first) {
            first = k;
            rule = what;
        }
    };
    // The paths whose resource rules must be replayed: per graph, in order of first use, its
    // subproblems, each with the positions of its paths in ascending order.
    using Positions = std::vector<std::pair<const ISubproblem*, std::vector<std::size_t>>>;
    std::vector<std::pair<const IGraph*, Positions>> byGraph;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const IPath& p = paths[k];
        if (repeatsVertexOnSimpleGraph(p)) {
            breach(k, NetworkSolver::kRepeatsVertex);
            // Later paths can't lower the position any more, but those already collected still
            // can, so the replay below goes ahead with them.
            break;
        }
        const IGraph* graph = p.subproblem->graph;
        // Without resources there are no resource rules to replay.
        if (graph->resources.empty()) continue;
        auto g = std::find_if(byGraph.begin(), byGraph.end(),
                              [&](const auto& entry) { return entry.first == graph; });
        if (g == byGraph.end()) g = byGraph.insert(byGraph.end(), {graph, {}});
        auto s = std::find_if(g->second.begin(), g->second.end(),
                              [&](const auto& entry) { return entry.first == p.subproblem; });
        if (s == g->second.end()) s = g->second.insert(g->second.end(), {p.subproblem, {}});
        s->second.push_back(k);
    }

    if (!byGraph.empty()) {
        // A silent logger and the model's parameters: the graph models are built as a solve
        // builds them, so that both replay the same rules.
        Logger logger(static_cast<std::uint8_t>(Logger::Level::Off),
                      static_cast<std::uint8_t>(Logger::Level::Off), "");
        Settings settings = model.settings();
        Exec exec(logger, settings);
        for (const auto& [graph, subproblems] : byGraph) {
            // Counted over the whole model and not over the given paths, so the flag for a shared
            // graph comes out as it does in initializeGraphModels.
            std::uint32_t sharing = 0;
            for (const ISubproblem& s : model.subproblems()) sharing += s.graph == graph ? 1 : 0;
            // A model the solve cannot build raises the same error there, whatever its paths.
            std::unique_ptr<instance::GraphInstance> graphInstance;
            std::unique_ptr<GraphInterface> container;
            try {
                const instance::Factory::InstanceShape shape = instance::Factory::getInstanceShape(
                    *graph, model.subproblems(), model.constraints());
                graphInstance = std::make_unique<instance::GraphInstance>(
                    logger, settings, shape.type, shape.orderingResource);
                container = graphInstance->createGraph(*graph);
            } catch (const std::exception&) {
                continue;
            }
            for (const auto& [subproblem, positions] : subproblems) {
                // The positions ascend, so if the first is not below the best breach so far, none
                // of this subproblem's paths matters and its graph model need not be built.
                if (positions.front() >= first) continue;
                // The graph model reads the subproblem instance: it goes first.
                std::unique_ptr<instance::SubproblemInstance> subproblemInstance;
                std::optional<model::GraphModel> graphModel;
                try {
                    subproblemInstance = std::make_unique<instance::SubproblemInstance>(
                        logger, settings, exec, *graphInstance, sharing > 1);
                    graphModel.emplace(
                        subproblemInstance->createGraphModel(*subproblem, *container, model));
                } catch (const std::exception&) {
                    continue;
                }
                const auto& exact =
                    graphModel->shortestPaths[model::ShortestPaths::kExactSlot].rcspp;
                // Only the exact slot's resource constraints decide. A graph model without them
                // accepts its paths as far as this check goes.
                if (!exact || !exact->hasResources()) continue;
                const GraphMapperInterface* mapper = graphModel->graphMapper.get();
                std::vector<std::uint32_t> edges;
                for (const std::size_t k : positions) {
                    if (k >= first) break;
                    edges.clear();
                    bool mapped = true;
                    for (const IEdge* e : paths[k].edges) {
                        std::uint32_t id = e->id.value;
                        if (mapper != nullptr) {
                            const auto inner = mapper->edgeOuterToInnerId(id);
                            // An edge without an inner id leaves the path unjudged here;
                            // initializePaths decides about such a path once presolve has run.
                            mapped = mapped && inner.has_value();
                            if (inner) id = *inner;
                        }
                        edges.push_back(id);
                    }
                    if (mapped && !exact->acceptsPath(edges)) {
                        breach(k, NetworkSolver::kBreaksRules);
                        break;
                    }
                }
            }
        }
    }
    // Thrown only after the replay of each graph, as a later graph may hold an earlier bad path.
    if (rule != nullptr)
        throw std::domain_error("addPaths: path " + std::to_string(first) + " " + rule);
}

// Passes the user's start paths to the network solver. Must run after presolve, whose edge maps
// and disabled graph models decide which paths can still be expressed. Either the whole remaining
// list is handed over at the end or, when a path is refused, nothing is.
void TarvekSolver::initializePaths() {
    const std::vector<IPath>& paths = model_.getPaths();
    if (paths.empty()) return;
    // A start path must keep its subproblem's rules: as a column it could otherwise come back as
    // a solution. Presolve removes only edges that no feasible path of a subproblem with rules
    // uses (or disables a subproblem that has none), so such a path breaks the rules; on a graph
    // without rules a path that presolve made unusable is not offered, and the search finds its
    // paths without it. Errors name the path by its position in the user's list.
    const auto refuse = [](std::size_t position, const char* rule) {
        return std::domain_error("addPaths: path " + std::to_string(position) + " " + rule);
    };
    std::vector<IPath> usable;
    // The user's position for each usable path. If path 1 of four is left out, usable path 1 is
    // the user's path 2, and an error has to say 2.
    std::vector<std::size_t> positions;
    const NetworkSolver& solver = *networkSolver_;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const IPath& p = paths[k];
        if (repeatsVertexOnSimpleGraph(p)) throw refuse(k, NetworkSolver::kRepeatsVertex);
        const GraphModelTarget inner =
            solver.graphModelMapper().outerToInnerId(p.subproblem->id.value, 0);
        const model::GraphModel& gm = solver.getGraphModel(inner.graphModelId);
        // A graph model without a graph can't take a path, so its paths count as unusable even
        // when no edge mapper exists.
        bool mapped = gm.graph != nullptr;
        if (mapped && gm.graphMapper)
            for (const IEdge* e : p.edges)
                mapped = mapped && gm.graphMapper->edgeOuterToInnerId(e->id.value).has_value();
        if (mapped) {
            usable.push_back(p);
            positions.push_back(k);
        } else if (!p.subproblem->feasibilityRules.empty()) {
            throw refuse(k, NetworkSolver::kBreaksRules);
        }
    }
    std::vector<Solution::Path> converted;
    std::vector<Solution::Path> all = convertIPaths(usable);
    for (std::size_t k = 0; k < all.size(); ++k) {
        Solution::Path& path = all[k];
        // Two different outcomes: a path the solver can't take as a column is dropped with a debug
        // line, while one that breaks a rule ends the call. The first test runs first, so the
        // rules are judged only for paths that passed it.
        if (const char* why = solver.pathError(path); why != nullptr) {
            logger_.debug("Starting path of graph model {} not offered: {}", path.graphModelId,
                          why);
        } else if (const char* rule = solver.ruleViolation(path); rule != nullptr) {
            throw refuse(positions[k], rule);
        } else {
            converted.push_back(std::move(path));
        }
    }
    // Counts the paths left out before conversion; those dropped in the loop above have had their
    // own line.
    if (usable.size() < paths.size())
        logger_.debug("{} starting path(s) not offered: presolve removed their edges or subproblem",
                      paths.size() - usable.size());
    networkSolver_->addPaths(std::move(converted));
}

// The reverse of convertIPaths: finds the user's subproblem, target and edges for each inner path.
// The results point at edges of the user's graph, so they are valid only while the model keeps
// them.
std::vector<IPath> TarvekSolver::convertPaths(const std::vector<Solution::Path>& paths) const {
    std::vector<IPath> result;
    const NetworkSolver& solver = *networkSolver_;
    for (const Solution::Path& s : paths) {
        const model::GraphModel& gm = solver.getGraphModel(s.graphModelId);
        const GraphMapperInterface* mapper = gm.graphMapper.get();
        // Presolve may have renumbered the graph models, so the inner id must not index the user's
        // subproblems directly.
        const GraphModelTarget outer =
            solver.graphModelMapper().innerToOuterId(s.graphModelId, s.target);
        // The user's side of the path: its subproblem, graph and target.
        if (outer.graphModelId >= model_.subproblems().size())
            throw std::logic_error(
                "Non-existing subproblem with GraphModelId=" + std::to_string(outer.graphModelId) +
                ", TargetId=" + std::to_string(s.target));
        const ISubproblem& subproblem = model_.subproblems()[outer.graphModelId];
        const IGraph& graph = *subproblem.graph;
        // A disabled graph model has no targets left: its subproblem's own target stands in.
        model::VertexId target = subproblem.target.value;
        // The path stores its target as an index into the graph model's target list. The vertex
        // found there is an inner one and needs the mapper before it can serve as a key for
        // getSubproblem.
        if (gm.sourceTargets && s.target < gm.sourceTargets->targets.size()) {
            target = gm.sourceTargets->targets[s.target];
            if (mapper != nullptr) target = mapper->vertexInnerToOuterId(target);
        }
        std::vector<const IEdge*> edges;
        for (const std::uint32_t id : s.edges) {
            if (mapper != nullptr) {
                // One inner edge can stand for several user edges, and they are appended in the
                // order the mapper gives: inner edge 7 made of 3 and 4 becomes 3, 4 again.
                for (const model::EdgeId outerEdge : mapper->edgeInnerToOuterId(id))
                    edges.push_back(&graph.edges[outerEdge]);
            } else {
                edges.push_back(&graph.edges[id]);
            }
        }
        result.emplace_back(getSubproblem(outer.graphModelId, target), std::move(edges), s.value);
    }
    return result;
}

ISolution TarvekSolver::convertSolution(const Solution& solution) const {
    ISolution result;
    result.cost = solution.objective;
    result.paths = convertPaths(solution.paths);
    // A variable's id is used as its position in the model's list, and the result keeps a pointer
    // to the user's variable rather than a copy.
    for (const Solution::Variable& v : solution.variables)
        result.variables.push_back({&model_.variables()[v.variableId], v.value});
    return result;
}

// Sorts the solver's own container in place and returns it by reference, so a caller sees the
// solver's data and an index taken before the call may mean another solution after it.
SolutionContainer& TarvekSolver::getSolutions() {
    networkSolver_->solutions().sort();
    return networkSolver_->solutions();
}

std::vector<ISolution> TarvekSolver::getISolutions() {
    // Goes through getSolutions so that the converted list comes in sorted order.
    SolutionContainer& solutions = getSolutions();
    std::vector<ISolution> result;
    result.reserve(solutions.size());
    for (std::uint64_t i = 0; i < solutions.size(); ++i)
        result.push_back(convertSolution(solutions[i]));
    return result;
}

std::vector<IPath> TarvekSolver::getIPaths() const {
    return convertPaths(networkSolver_->getPaths());
}

// Keeps the nesting of the solver's result, by graph model and then by list, and just wraps each
// vertex id in the user's type.
std::vector<std::vector<std::vector<VertexId>>> TarvekSolver::getNeighbourhoods() const {
    std::vector<std::vector<std::vector<VertexId>>> result;
    for (const auto& perModel : networkSolver_->getNeighbourhoods()) {
        auto& lists = result.emplace_back();
        for (const auto& list : perModel) {
            auto& out = lists.emplace_back();
            for (const model::VertexId v : list) out.push_back(VertexId{v});
        }
    }
    return result;
}

const std::optional<InfeasibilityReport>& TarvekSolver::getInfeasibilityReport() const {
    return networkSolver_->infeasibilityReport();
}

// ---------------------------------------------------------------------------------------------
// Solve

IModel::Status TarvekSolver::solve(Timer::TimePoint start) {
    // The caller's start lies before this point, so the initialise time logged below covers what
    // ran between the two, and the total time counts from the same start.
    const Timer::TimePoint t1 = Timer::now();
    // Presolve has to precede the start paths, because they are translated with the maps it leaves
    // behind.
    networkSolver_->presolve();
    const Timer::TimePoint t2 = Timer::now();
    try {
        initializePaths();
    } catch (const std::domain_error&) {
        // Remembers that the start paths, and not the model or the search, caused the error. The
        // exception goes on unchanged, and other exception types don't set the flag.
        startPathsRefused_ = true;
        throw;
    }
    // The times are put in words only for a logger that writes the line: on a small model the
    // formatting is a visible part of the solve.
    if (logger_.shouldLog(Logger::Level::Info))
        logger_.info("Initialise time: {}, Presolve time: {}",
                     Timer::getDurationStr(Timer::seconds(start, t1)),
                     Timer::getDurationStr(Timer::seconds(t1, t2)));
    const IModel::Status status = statusToStatus(networkSolver_->solve(start));
    printStatusReason(status, start);
    return status;
}

// Writes the closing line with both bounds, the gap and the time since start. Does no work at all
// when the logger would discard it.
void TarvekSolver::printStatusReason(IModel::Status status, Timer::TimePoint start) const {
    if (!logger_.shouldLog(Logger::Level::Info)) return;
    const double upper = networkSolver_->upperBound().value();
    const double lower = networkSolver_->lowerBound().value();
    const std::string& unproven = networkSolver_->unprovenReason();
    // NodeLimit also covers a search that ended without a proof for another cause; the solver then
    // gives a reason, which is added to the line. With an empty reason the plain line below is
    // written.
    if (status == IModel::Status::NodeLimit && !unproven.empty()) {
        logger_.info("Completed, Status={:}, GUB={:}, GLB={:}, GGap={:}%, TotalTime={:}, "
                     "the search ended unproven: {:}",
                     statusName(status), numeric::formatDoubleStr(upper),
                     numeric::formatDoubleStr(lower), gapText(upper, lower),
                     Timer::getDurationStr(Timer::seconds(start, Timer::now())), unproven);
        return;
    }
    logger_.info("Completed, Status={:}, GUB={:}, GLB={:}, GGap={:}%, TotalTime={:}",
                 statusName(status), numeric::formatDoubleStr(upper),
                 numeric::formatDoubleStr(lower), gapText(upper, lower),
                 Timer::getDurationStr(Timer::seconds(start, Timer::now())));
}

}  // namespace tarvek
