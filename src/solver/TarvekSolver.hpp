#pragma once

// TarvekSolver: between the user's model (IModel) and the network solver. Its constructor copies
// the parameters, sets up the task pool, checks the processor, converts the user's model into the
// internal network model (variables and constraints, then graphs, then one graph model per
// subproblem) and builds the NetworkSolver. solve() presolves, hands over the starting paths and
// runs the network solver; the getters turn its results back into the user's types.
//
// A solver serves one solve: IModel builds a new one per solve, so that parameter and model
// changes reach it. The model must outlive it and keep its contents in place.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "solver/NetworkSolver.hpp"

namespace tarvek {

class Logger;

namespace instance {
class GraphInstance;
class SubproblemInstance;
}  // namespace instance

class TarvekSolver {
public:
    // Throws std::runtime_error "CPU is missing instruction sets required by this binary: ..."
    // on a processor without a required instruction set, and the errors of the conversion.
    TarvekSolver(const IModel& model, Logger& logger);
    TarvekSolver(const TarvekSolver&) = delete;
    TarvekSolver& operator=(const TarvekSolver&) = delete;
    ~TarvekSolver();

    IModel::Status solve(Timer::TimePoint start);
    void printStatusReason(IModel::Status status, Timer::TimePoint start) const;
    // The relative gap of the completion line in percent: "inf" when a bound is at 1e30 in
    // magnitude, 0 when both are 0, 100 when their signs differ, otherwise
    // |upper - lower| / max(1, |upper|).
    static std::string gapText(double upper, double lower);

    SolutionContainer& getSolutions();
    std::vector<ISolution> getISolutions();
    std::vector<IPath> getIPaths() const;
    std::vector<std::vector<std::vector<VertexId>>> getNeighbourhoods() const;
    const std::optional<InfeasibilityReport>& getInfeasibilityReport() const;
    const Settings& settings() const noexcept { return settings_; }
    // What the last solve left beside the settings (run statistics).
    const SolveContext& context() const noexcept { return networkSolver_->context(); }
    NetworkSolver& networkSolver() noexcept { return *networkSolver_; }

    static model::Variable::Domain domainToDomain(IVariable::Domain domain);
    static model::Constraint::Sense senseToSense(IConstraint::Sense sense);
    static IModel::Status statusToStatus(NetworkSolver::Status status);
    static model::Variable variableToVariable(const IVariable& variable);
    // Whether the path passes a vertex twice on a graph of simple paths.
    static bool repeatsVertexOnSimpleGraph(const IPath& path);
    // Refuses, before a solve, a start path that a solve of the model would refuse for its
    // subproblem's rules: std::domain_error "addPaths: path <k> visits a vertex twice on a graph
    // of simple paths" or "addPaths: path <k> breaks the resource rules of its subproblem", k
    // the path's position in `paths`. The paths must be of the model's subproblems and lead over
    // their graphs' edges from source to target (IModel checks that first). The rules are
    // replayed by the exact engine of the subproblem's graph model, built here as a solve builds
    // it; a subproblem whose graph model cannot be built (the solve raises that error) leaves
    // the replay to the solve. Runs the engines' code: the caller checks the processor first.
    static void checkStartPaths(const IModel& model, const std::vector<IPath>& paths);
    // Whether the last solve() raised because it refused a start path; the model then drops the
    // paths it added, so that it can be solved again.
    bool startPathsRefused() const noexcept { return startPathsRefused_; }

    std::vector<Solution::Path> convertIPaths(const std::vector<IPath>& paths) const;
    std::vector<IPath> convertPaths(const std::vector<Solution::Path>& paths) const;
    ISolution convertSolution(const Solution& solution) const;
    const ISubproblem& getSubproblem(model::GraphModelId graphModel, model::VertexId target) const;

private:
    void initializeModel(model::NetworkModel& networkModel);
    // Refuses (std::domain_error) a subproblem objective or a subproblem, vertex or edge
    // coefficient of a constraint too large for the scaled integer path costs.
    void checkPathItems() const;
    // Every variable's objective and every variable coefficient of a row is finite
    // (std::domain_error naming the variable or the constraint).
    void checkConvexityRows() const;
    void checkLinearItems() const;
    void initializeLinearModel(model::LinearModel& linearModel);
    void initializeGraphs(model::NetworkModel& networkModel);
    void initializeGraphModels(model::NetworkModel& networkModel);
    void initializePaths();

    const IModel& model_;
    Logger& logger_;
    Settings settings_;
    Exec exec_;
    std::map<std::pair<model::GraphModelId, model::VertexId>, const ISubproblem*>
        subproblemsByTarget_;
    std::vector<std::unique_ptr<instance::GraphInstance>> graphInstances_;
    std::vector<std::unique_ptr<instance::SubproblemInstance>> subproblemInstances_;
    // Declared after the instances: the network solver's graph models read data the instances
    // hold, so it is destroyed first.
    std::unique_ptr<NetworkSolver> networkSolver_;
    bool startPathsRefused_ = false;
};

}  // namespace tarvek
