#pragma once

// NetworkSolver: the internal model of one solve, from presolve to the result.
//
// presolve() merges resource-free graph models that share graph and source, shrinks the graphs
// that one graph model uses alone, intersects the filters of shared graphs with the union of
// their graph models' dead-end filters, disables graph models that cannot reach their target,
// rewrites the constraints into the inner numbering and builds the master (columns of the master
// variables, rows of the constraints, convexity rows, and the maps from edges, vertices and
// targets to rows). solve() then runs
//  - for the cheapest paths of a single graph model (a PathModel, or a model whose only item is
//    one subproblem that must give exactly one path): one exact pricing run, each path found a
//    solution of its own (the cheapest one first after sorting);
//  - otherwise (constraints, variables, several subproblems or other bounds): best-first
//    branch-and-price (TreeManager). Optimal only when the search proved the incumbent optimal;
//    a node or time limit gives NodeLimit or TimeLimit with the best solution found and the
//    proven bound.
//
// A solver is prepared once: presolve consumes the model. A later solve of the same user model
// builds a new solver (see TarvekSolver).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instance/Constraint.hpp"
#include "instance/GraphData.hpp"
#include "instance/GraphModel.hpp"
#include "instance/GraphModelMapper.hpp"
#include "instance/Variable.hpp"
#include "master/DataMapper.hpp"
#include "master/MasterHooks.hpp"
#include "master/NodeServices.hpp"
#include "runtime/Bound.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/SolveContext.hpp"
#include "runtime/Timer.hpp"
#include "solver/Solution.hpp"

namespace tarvek {

class Exec;
class Logger;
struct Settings;

namespace lp {
class LpInterface;
}

namespace model {

// The linear part of the internal model. Constraints stay in place once built.
struct LinearModel {
    std::vector<Variable> variables;
    std::vector<std::unique_ptr<ConstraintDense>> denseConstraints;
    std::vector<std::unique_ptr<ConstraintSparse>> sparseConstraints;
};

// The converted user model: the linear part, one graph model per subproblem (position = id) and
// one graph per user graph (position = GraphId).
struct NetworkModel {
    LinearModel linearModel;
    // The user model asks for the cheapest paths of its one graph model (a PathModel), whatever
    // its bounds: solved by one exact engine run without a master.
    bool cheapestPathOnly = false;
    // Before the graph models, which refer to the graphs and are destroyed first.
    std::vector<GraphData> graphs;
    std::vector<GraphModel> graphModels;
};

}  // namespace model

class NetworkSolver {
public:
    enum class Status : std::uint32_t { Optimal = 0, Infeasible = 1, TimeLimit = 2, NodeLimit = 3 };

    using UpperBound = Bound<std::less<void>>;
    using LowerBound = Bound<std::greater<void>>;

    // The references must outlive the solver. Throws std::invalid_argument "Invalid LP solver"
    // when the model needs the master (see above) and Lp_Solver is not 0.
    NetworkSolver(Logger& logger, const Settings& settings, Exec& exec,
                  std::unique_ptr<model::NetworkModel> networkModel);
    NetworkSolver(const NetworkSolver&) = delete;
    NetworkSolver& operator=(const NetworkSolver&) = delete;
    ~NetworkSolver();

    // What the solves so far left beside the settings (run statistics of the root master).
    const SolveContext& context() const noexcept { return context_; }

    // Presolve and master set-up; once per solver. Throws std::logic_error "NetworkSolver: the
    // model was already prepared" on a second call.
    void presolve();
    void initialize();

    // Path columns from paths in inner ids, each checked first: std::domain_error
    // "addPaths: unknown subproblem", "addPaths: subproblem is disabled", "addPaths: unknown
    // target", "addPaths: edge is not part of the graph", "addPaths: consecutive edges do not
    // meet", "addPaths: path does not start at the source", "addPaths: path does not end at its
    // target", "addPaths: empty path" (checked against the graph model's own graph), with
    // nothing added on failure.
    // Without an LP the paths stay columns of the pool only, so that getPaths lists them.
    void addPaths(std::vector<Solution::Path>&& paths);
    // Why `path` cannot be a column of this solver (the texts above), or nullptr.
    const char* pathError(const Solution::Path& path) const;
    // For a path without pathError: the rule of its subproblem it breaks, or nullptr: kBreaksRules
    // (replayed by the exact engine) or kRepeatsVertex. addPaths refuses such a path with
    // std::domain_error "addPaths: path <position> " and the rule.
    const char* ruleViolation(const Solution::Path& path) const;
    static constexpr const char* kBreaksRules = "breaks the resource rules of its subproblem";
    static constexpr const char* kRepeatsVertex =
        "visits a vertex twice on a graph of simple paths";
    std::vector<Solution::Path> getPaths() const;

    Status solve(Timer::TimePoint start);
    // Hooks of the model's own for the masters of the search (see master/MasterHooks.hpp), in
    // place of the single-graph ones its parameters ask for; set before solve().
    void setMasterHooks(std::shared_ptr<const MasterHooks> hooks) { masterHooks_ = std::move(hooks); }

    // Seconds at the end of a limit of `timeLimit` seconds that a search without a solution
    // leaves to the rescue MIP: a tenth of the limit, at least a quarter of a second and at most
    // twenty seconds, never more than half the limit.
    static double rescueReserveSeconds(std::uint32_t timeLimit) noexcept;
    // Seconds before that reserve at which a search without a solution stops the node it solves
    // for a dive for a first solution from the node's LP: three tenths of the limit, at least a
    // quarter of a second and at most a minute, never more than four tenths of the limit.
    static double firstSolutionDiveSeconds(std::uint32_t timeLimit) noexcept;
    // Seconds of careful dives for a search whose solution is poor, at the start of the rescue
    // reserve (the late stop): half the reserve; the MIP gets the other half. Late: a search
    // that would prove its optimum within the limit seldom needs these last seconds.
    static double lateDiveSeconds(std::uint32_t timeLimit) noexcept;
    // Whether a solve under a time limit holding a solution of cost `upper` against the bound
    // `lower` still stops for the heuristics: its gap is above kPoorIncumbentGapPercent (or
    // unknown). Root bounds of routing models lie within a few percent of the optimum.
    static constexpr double kPoorIncumbentGapPercent = 5.0;
    static bool isPoorIncumbent(double lower, double upper) noexcept;

    const model::GraphModel& getGraphModel(model::GraphModelId id) const {
        return graphModels_[id];
    }
    std::size_t numGraphModels() const noexcept { return graphModels_.size(); }
    const GraphModelMapper& graphModelMapper() const noexcept { return graphModelMapper_; }
    std::vector<std::vector<std::vector<model::VertexId>>> getNeighbourhoods() const;

    SolutionContainer& solutions() noexcept { return solutions_; }
    const UpperBound& upperBound() const noexcept { return upperBound_; }
    const LowerBound& lowerBound() const noexcept { return lowerBound_; }
    const std::optional<InfeasibilityReport>& infeasibilityReport() const noexcept {
        return infeasibilityReport_;
    }
    const std::vector<InfeasibilityReport::Subproblem>& disabledSubproblems() const noexcept {
        return disabledSubproblems_;
    }
    // Why the last solve ended NodeLimit: the node limit, or what kept an exhausted tree from
    // being a proof. Empty after any other status.
    const std::string& unprovenReason() const noexcept { return unprovenReason_; }
    double objectiveStep() const noexcept { return objectiveStep_; }
    const DataMapper& dataMapper() const noexcept { return dataMapper_; }
    const model::NetworkModel* networkModel() const noexcept { return networkModel_.get(); }
    bool hasLp() const noexcept { return lp_ != nullptr; }

    // Presolve steps, public for the tests.
    void collapseGraphModels();
    void preprocess();
    void disableGraphs();
    void updateConstraints();
    static void updateGraphExprTerms(model::LinearGraphExpr& expr,
                                     const GraphMapperInterface& mapper);
    // The step of which every objective of an integral solution is a multiple, never larger than
    // the true step: r x 1e-4 with r the gcd of every cost item in units of 1e-4, or 1e-6 when an
    // item is continuous, not a multiple of 1e-4 or too large to count in units of 1e-4.
    double calcGCD() const;
    void buildEdgeToRowExpressionMap();
    void storePathSolutions(model::GraphModel& graphModel);

private:
    // With Master_Cut_UseSubsetRow, every simple-path graph model must lie on graph 0, where cuts
    // are separated; std::invalid_argument naming the other graphs otherwise.
    void checkCutGraphs() const;
    void initializeMasterCols(const std::vector<model::Variable>& variables);
    void initializeRows(model::LinearModel& linear);
    Status solveWithoutLp();
    // The one-run solve's step on a simple graph: the pooled walks of `gm` that repeat a vertex
    // and cost less than `below` grow its ng neighbourhoods by their cycles (as the master's
    // ng-set step does) and its engines take the grown lists. False when Master_NgSet_Enable is
    // off, the graph model has no setup data or no list changed.
    bool growNgSetsFromWalks(model::GraphModel& gm, std::int64_t below);
    Status solveRoot(Timer::TimePoint start);
    // At the search's stop without a solution: the LP's columns solved as a MIP until `limit`
    // (the solve's); an integral solution found is stored and sets the upper bound.
    // The restricted master MIP over the LP's columns, for what is left of `limit` (less a
    // margin) and at most `most` seconds; from the incumbent, with its cost as cutoff, when there
    // is one. A better solution it finds is stored.
    void rescueFromRestrictedMaster(const Deadline& limit, double most);
    void reportDisabledSubproblems();

    Logger& logger_;
    const Settings& settings_;
    // What the solve changes for itself; the settings stay as they were handed in.
    SolveContext context_;
    Exec& exec_;
    std::unique_ptr<model::NetworkModel> networkModel_;
    std::vector<model::Variable::Domain> variableDomains_;
    std::vector<model::GraphData> graphs_;
    // Declared after the graphs: the graph models refer to them and go first.
    std::vector<model::GraphModel> graphModels_;
    SolutionContainer solutions_;
    UpperBound upperBound_{numeric::kInfinity};
    LowerBound lowerBound_{-numeric::kInfinity};
    DataMapper dataMapper_;
    GraphModelMapper graphModelMapper_;
    std::unique_ptr<lp::LpInterface> lp_;
    double objectiveStep_ = 1e-6;
    std::vector<InfeasibilityReport::Subproblem> disabledSubproblems_;
    std::optional<InfeasibilityReport> infeasibilityReport_;
    std::string unprovenReason_;
    // A constraint that presolve left without terms and whose bounds exclude 0.
    std::optional<model::ConstraintId> emptyInfeasibleConstraint_;
    // Presolve disabled a graph model whose lower bound asks for at least one path.
    bool requiredSubproblemDisabled_ = false;
    bool prepared_ = false;
    std::shared_ptr<const MasterHooks> masterHooks_;
};

}  // namespace tarvek
