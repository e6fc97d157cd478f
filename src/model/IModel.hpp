#pragma once

// IModel: the model a caller builds and solves. It owns the graphs,
// subproblems, linear variables and constraints, the solver parameters, the
// paths handed in as a starting point and, once solved, the solver and its
// results. Every container only grows at its end and keeps its elements in
// place, so ISubproblem::graph, IPath and IVariableX may point into it for as
// long as the model keeps its contents.
//
// Every graph (with its vertices and edges) and variable a model holds carries the model's
// ModelId, and so does every constraint it stores. Terms of elements of another model are refused
// wherever they enter: an element of one model must never be read as the element of another that
// happens to have the same id. Elements built by hand (kNoModelId) are taken by id.
//
// Where the member functions are defined: this folder may include nothing above runtime/, yet
// solving needs the solver and the model files need the file code, so those members are declared
// here and defined beside the code they call, each group in one file:
// - model/IModel.cpp: building the model (graphs, subproblems, variables, constraints), the
//   parameters, and the checks of addPaths that need no solver.
// - solver/SolveEntry.cpp: solve, addPaths (its rule checks replay the solver's engines), and the
//   result queries getSolutions, getNumSolutions, getSolution, getInfeasibilityReport,
//   getStatistics, getPaths and getNeighbourhoods. It also creates the solver this model owns
//   (`solver_`, released through SolverDeleter, so this header needs no TarvekSolver definition).
// - io/FileEntries.cpp: read and write (the ".lp"/".mps" file and its ".graph" companion).
// A program that uses these members links the whole core library, which holds all three files.

#include "model/Expression.hpp"
#include "model/ModelObjects.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvek {

struct Settings;
class Logger;
class TarvekSolver;

// Releases the solver a model holds. The solver facade sets `destroy` when it
// creates a solver, so that this header needs no TarvekSolver definition.
struct SolverDeleter {
    void (*destroy)(TarvekSolver*) noexcept = nullptr;

    void operator()(TarvekSolver* solver) const noexcept {
        if (solver != nullptr && destroy != nullptr) destroy(solver);
    }
};

class IModel {
public:
    enum class Status : std::uint8_t { Optimal = 0, Infeasible = 1, TimeLimit = 2, NodeLimit = 3 };

    // Two counters carried at the end of the solver's copy of the parameter record: no
    // parameter name reaches them and no solve changes them (both 0 before the first solve).
    struct Statistics {
        std::uint64_t first = 0;
        std::uint32_t second = 0;
    };

    IModel();
    explicit IModel(std::string_view name);
    ~IModel();
    IModel(const IModel&) = delete;
    IModel& operator=(const IModel&) = delete;
    IModel(IModel&&) = delete;
    IModel& operator=(IModel&&) = delete;

    // --- Building ---

    // Appends a graph with id = number of graphs, after setting every edge's
    // graphId to that id. Throws the std::domain_error of IGraph's constructor;
    // a failed graph is not added and does not use up its id.
    const IGraph& addGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts = {},
                           std::vector<double> vertexCosts = {}, std::vector<IResource> resources = {},
                           IGraph::PathSense pathSense = IGraph::PathSense::NoneType,
                           std::vector<VertexId> vertexIds = {},
                           std::vector<std::vector<VertexId>> neighbourhoods = {});

    // Appends a subproblem on `graph` with id = number of subproblems. Throws
    // std::domain_error "addSubproblem: graph is not part of this model" for a
    // graph this model does not hold, "addSubproblem: lb must not exceed ub
    // (lb <lb>, ub <ub>)", and the errors of ISubproblem's constructor (source
    // and target outside the graph, rule checks).
    const ISubproblem& addSubproblem(const IGraph& graph, VertexId source, VertexId target, double obj, double lb,
                                     double ub, IVariable::Domain domain, std::vector<IRule> feasibilityRules = {},
                                     std::vector<IRule> updateRules = {});

    // Appends a variable with id = number of variables. Throws std::domain_error
    // "addVariable: lb must not exceed ub (lb <lb>, ub <ub>)" (bounds as printf's "%g").
    const IVariable& addVariable(double obj, double lb, double ub, IVariable::Domain domain, bool lazy = false);

    // Appends obj.size() variables, variable k taking obj[k], lb[k], ub[k] and
    // the common domain and flag; returns the id of the first new one (the
    // number of variables before the call, also when none are added). Throws
    // std::domain_error before adding anything: "obj, lb, and ub arrays must
    // have the same length", "addVariables: lb must not exceed ub at index <k>
    // (lb <lb>, ub <ub>)".
    VariableId addVariables(std::span<const double> obj, std::span<const double> lb, std::span<const double> ub,
                            IVariable::Domain domain, bool lazy = false);

    // Stores a copy (or takes the terms over) under the next ConstraintId; the
    // constraint's own id is not used. Repeated terms (one variable, subproblem,
    // vertex or edge twice) are summed into the first, as the expression
    // operators do; the order of the terms is kept. Throws std::domain_error
    // "Constraint: terms are elements of another model" for a constraint of
    // another model's elements, or with a vertex or edge term of another model.
    IModel& operator+=(const IConstraint& constraint);
    IModel& operator+=(IConstraint&& constraint);

    // Stores the terms under the next ConstraintId, in their order, repeated
    // terms summed into the first. Throws std::domain_error "addConstraint:
    // terms are elements of another model" for a vertex or edge term of
    // another model (variables and subproblems are given by id).
    const IConstraint& addConstraint(std::vector<ITerm<VariableId>> masterExpr,
                                     std::vector<ITerm<SubproblemId>> subproblemExpr,
                                     std::unordered_map<GraphId, LinearGraphExpr> graphExprs,
                                     IConstraint::Sense sense, double rhs, bool lazy = false);

    // Appends n constraints in compressed-row form, n being the number of row
    // starts minus one (0 without row starts): row k has the terms
    // (coefs[j], varIndices[j]) for j in [rowStarts[k], rowStarts[k+1]).
    // Returns the id of the first new constraint. Everything is checked
    // before anything is added, so a failure leaves the model unchanged:
    //  - std::domain_error "senses length must equal number of constraints",
    //    "rhs length must equal number of constraints",
    //    "varIndices and coefs must have the same length";
    //  - per row in order: std::length_error "addConstraints: rowStarts must
    //    not decrease" for a row that starts after its end;
    //    std::domain_error "addConstraints: rowStarts exceed the number of
    //    terms" for a row that ends beyond the term arrays;
    //    std::out_of_range "addConstraints: variable index <i> out of range"
    //    for an index at or beyond the number of variables.
    // Repeated indices in a row are summed into the first.
    ConstraintId addConstraints(std::span<const std::uint32_t> varIndices, std::span<const double> coefs,
                                std::span<const std::uint64_t> rowStarts,
                                std::span<const IConstraint::Sense> senses, std::span<const double> rhs,
                                bool lazy = false);

    // Stores the constraints in order as operator+= does, after checking all of
    // them, so a failure leaves the model unchanged: std::domain_error
    // "addConstraints: terms are elements of another model". Returns the id of
    // the first new constraint.
    ConstraintId addConstraints(std::vector<IConstraint> constraints);

    // For every graph i below both the number of graphs and the number of
    // entries: a non-empty entry i replaces graph i's neighbourhoods. Graphs
    // without an entry, or with an empty one, stay unchanged.
    void setNeighbourhoods(const std::vector<std::vector<std::vector<VertexId>>>& neighbourhoods);

    // Appends a copy of each path, in order, after checking all of them, so a
    // refused call leaves the model as it was. A path must be of a subproblem
    // of this model, use edges of that subproblem's graph, and lead from the
    // subproblem's source to its target, edge by edge; then it must keep its
    // subproblem's rules as a solve replays them. Throws std::domain_error at
    // the first bad path, k being its position in `paths`: "addPaths: path <k>
    // is empty", "... is of a subproblem not part of this model", "... uses an
    // edge not part of the subproblem's graph", "... does not start at the
    // subproblem's source", "... has consecutive edges that do not meet",
    // "... does not end at the subproblem's target"; then "addPaths: path <k>
    // visits a vertex twice on a graph of simple paths" and "addPaths: path
    // <k> breaks the resource rules of its subproblem" (defined in
    // solver/SolveEntry.cpp, which replays the rules).
    void addPaths(std::vector<IPath> paths);

    // --- Parameters: forwarded to the Settings setters. ---
    void setParam(std::string_view name, bool value);
    void setParam(std::string_view name, int value);
    void setParam(std::string_view name, std::uint32_t value);
    void setParam(std::string_view name, double value);
    void setParam(std::string_view name, std::string_view value);
    void setParam(std::string_view name, const char* value);
    void setParam(std::string_view name, const std::string& value);

    // --- Solving (defined in solver/SolveEntry.cpp) ---

    // Solves the model as it stands now: every solve builds a new solver from the current
    // graphs, subproblems, variables, constraints and parameters, and offers the paths added
    // since the last solve (or, without such, the previous solve's paths) as starting paths.
    // Logs to a new Logger made from LogLevel, LogLevelFile and LogFilepath. Checks the
    // processor first: std::runtime_error "CPU is missing instruction sets required by this
    // binary: <list>". Any exception from the solver is logged as "Exception: <message>" and
    // thrown on; the model then has no solver. A solve that refuses a start path also drops the
    // paths added since the last solve, so that the next one can run.
    Status solve();
    // The last solve's solutions, cheapest first; empty before a solve.
    std::uint64_t getNumSolutions() const;
    // Solution i, or nullptr when i is not below getNumSolutions().
    const ISolution* getSolution(std::uint64_t i) const;
    const std::vector<ISolution>& getSolutions() const;
    // The report of the last solve when it ended Infeasible with Infeasibility_Detect set and
    // the solver could say why; nullptr otherwise.
    const IInfeasibilityReport* getInfeasibilityReport() const;

    // --- Model files (io/ModelIO.hpp) ---

    // Drops the solver, empties the graphs, subproblems, variables, constraints, solutions and
    // paths, then reads the model at `path` (".lp" or ".mps" with its ".graph" companion), so
    // ids start again at 0; the model gets a new ModelId, so elements, expressions and
    // constraints made before are refused. After a failure the model holds what was read before
    // it.
    void read(std::string_view path);
    // Writes the model at `path` (".lp" or ".mps", any case) and its ".graph" companion.
    void write(std::string_view path) const;

    // --- Queries ---
    const std::string& name() const noexcept { return name_; }
    // Unique among the models of the process; a new one after read().
    ModelId modelId() const noexcept { return modelId_; }
    const std::deque<IGraph>& graphs() const noexcept { return graphs_; }
    const std::deque<ISubproblem>& subproblems() const noexcept { return subproblems_; }
    const std::deque<IVariable>& variables() const noexcept { return variables_; }
    const std::deque<IConstraint>& constraints() const noexcept { return constraints_; }
    const Settings& settings() const noexcept { return *settings_; }

    // Both zero while the model has no solver (defined in solver/SolveEntry.cpp).
    Statistics getStatistics() const;
    // One entry per graph model of the solver, each one neighbour list per
    // vertex; empty while the model has no solver (defined in solver/SolveEntry.cpp).
    std::vector<std::vector<std::vector<VertexId>>> getNeighbourhoods() const;
    // The added paths; once a solve consumed them, the solver's paths (defined in
    // solver/SolveEntry.cpp).
    const std::vector<IPath>& getPaths() const;
    // True for a PathModel: its solve asks for the cheapest paths of its one subproblem, whatever
    // the subproblem's bounds.
    bool cheapestPathOnly() const noexcept { return cheapestPathOnly_; }

protected:
    bool cheapestPathOnly_ = false;

private:
    static ModelId newModelId() noexcept;
    // Throws std::domain_error "<where>: terms are elements of another model" unless every term
    // of the constraint may belong to this model.
    void requireOwnTerms(const IConstraint& constraint, const char* where) const;
    // Sums repeated terms, stamps the constraint as this model's and stores it under the next id.
    const IConstraint& store(IConstraint&& constraint);
    // The checks of addPaths that need no solver: subproblem, edges, source to target.
    void checkPathShapes(const std::vector<IPath>& paths) const;

    std::string name_;
    ModelId modelId_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<Settings> settings_;
    std::deque<IGraph> graphs_;
    std::deque<ISubproblem> subproblems_;
    std::deque<IVariable> variables_;
    std::deque<IConstraint> constraints_;
    // Filled from the solver by the first result query after a solve.
    mutable std::vector<ISolution> solutions_;
    std::optional<IInfeasibilityReport> infeasibilityReport_;
    // Filled from the solver by getPaths, which is const for the caller.
    mutable std::vector<IPath> paths_;
    // How many of paths_'s first entries are the solver's own paths, cached by getPaths: they
    // may repeat a vertex on a graph of simple paths (ng-routes), which a start path may not.
    mutable std::size_t solverPaths_ = 0;
    // Declared last so that it is destroyed first: the solver refers to the logger, the
    // settings and the graphs above.
    std::unique_ptr<TarvekSolver, SolverDeleter> solver_;
};

// The name of a solve status as logs and reports print it ("Optimal", "TimeLimit", ...);
// "Unknown" for a value outside the enumeration.
const char* statusName(IModel::Status status) noexcept;

}  // namespace tarvek
