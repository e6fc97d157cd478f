#pragma once

// The private record of McfModel and its build steps. Included by the mcf sources and by the
// tests that look at a build's rows, penalty and graph models; nothing else uses it.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "graph/Dijkstra.hpp"
#include "mcf/McfModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "solver/NetworkSolver.hpp"

namespace tarvek {

namespace instance {
class GraphInstance;
class SubproblemInstance;
}  // namespace instance


struct McfModel::Impl {
    struct Commodity {
        std::uint32_t origin = 0;
        std::uint32_t destination = 0;
        double demand = 0.0;
        std::vector<double> edgeCosts;
        std::vector<IResource> resources;
        std::vector<IRule> feasibilityRules;
        std::vector<IRule> updateRules;

        bool hasOwnData() const noexcept {
            return !edgeCosts.empty() || !resources.empty() || !feasibilityRules.empty() ||
                   !updateRules.empty();
        }
        // Nothing to transport: met by no flow at no cost, whatever the slack mode.
        bool atItsDestination() const noexcept { return origin == destination; }
    };
    struct LinearConstraint {
        std::vector<ITerm<EdgeId>> terms;
        double rhs = 0.0;
        bool lazy = true;
    };
    struct TargetDemand {
        double demand = 0.0;
        std::uint64_t commodity = 0;
    };
    struct OriginDemand {
        std::map<std::uint64_t, TargetDemand> targets;
        double totalDemand = 0.0;
    };

    // Vertex counts above this are refused: the graph containers count vertices in 32 bits and
    // keep the largest value free as a marker.
    static constexpr std::uint64_t kMaxVertices = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint64_t kMaxEdges = std::numeric_limits<std::uint32_t>::max();
    // The largest demand, capacity below 0 and slack cost the master LP is given: the LP library
    // refuses matrix values from 1e15 on and reads bounds and costs from 1e20 on as infinite.
    static constexpr double kLargestLpValue = 1e15;

    explicit Impl(Type modelType);
    ~Impl();

    Type type;
    Pricing pricing = Pricing::ShortestPath;
    SlackMode slackMode = SlackMode::Auto;
    bool preferMaster = false;
    bool penaltyGiven = false;
    double penalty = 0.0;
    // The user's parameters; a build works on a copy (buildSettings) so that what it writes
    // does not reach the next build.
    Settings settings;
    std::unique_ptr<Settings> buildSettings;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<Exec> exec;
    std::unique_ptr<model::NetworkModel> networkModel;
    std::unique_ptr<NetworkSolver> solver;
    DijkstraMemAllocator memAllocator{0};
    std::unique_ptr<IModel> model;
    std::vector<std::unique_ptr<instance::GraphInstance>> graphInstances;
    std::vector<std::unique_ptr<instance::SubproblemInstance>> subproblemInstances;
    std::uint64_t numVertices = 0;
    // The vertex ids of the edge ends in ascending order; the graphs of a build number their
    // vertices by position in this list, so that memory follows the vertices used, not the
    // largest id. Results name edges and commodities only.
    std::vector<std::uint32_t> vertexIds;
    std::uint64_t numEdges = 0;
    std::uint64_t numCommodities = 0;
    std::vector<IEdge> edges;
    std::vector<double> costs;
    std::vector<double> capacities;
    std::vector<Commodity> commodities;
    std::vector<IResource> resources;
    std::vector<IRule> feasibilityRules;
    std::vector<IRule> updateRules;
    std::map<std::uint64_t, OriginDemand> originDemands;
    std::set<std::uint64_t> destinations;
    std::vector<std::int64_t> lowerBounds;
    std::vector<LinearConstraint> linearConstraints;
    bool hasSolution = false;
    McfSolution solution;
    double upperBound = std::numeric_limits<double>::quiet_NaN();
    double lowerBound = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t numGraphModels = 0;
    // Columns in the solver's pool when the last solve ended.
    std::uint64_t numColumns = 0;

    // Facts of the current build.
    SlackMode slackModeUsed = SlackMode::Demands;
    bool directRoute = false;
    std::uint64_t demandRowCount = 0;
    // Internal-model routes: the commodity of each subproblem (commodities already at their
    // destination get none).
    std::vector<std::uint64_t> routedCommodities;

    void resetSettings();
    bool resourcesExist() const;
    bool anyOwnData() const;
    // Fills vertexIds from the edges.
    void collectVertices();
    // The position of vertex id `v` in vertexIds; `v` must be an edge end.
    std::uint32_t denseVertex(std::uint32_t v) const;
    // Throws on the first inconsistency of the tables; needs vertexIds.
    void validateInput() const;
    // After the demand grouping and the penalty: throws when a tree column's weighted cost or a
    // slack cost leaves what pricing and the LP can represent.
    void validateDerived() const;
    // The largest demand of one origin without its commodities already at their destination
    // (the weight a tree column gives an edge at most); 0 without groups.
    double largestGroupDemand() const;
    void doSourceToTargetDemands();
    // The least cost above which a unit of slack never undercuts routing it.
    double routingCostBound() const;
    void computePenalty();
    // Everything up to and including the construction of the solver.
    void build();
    IModel::Status solve();
    // Releases the solver and everything it refers to, newest first; `keepSettings` keeps the
    // parameters the last build ran with for inspection.
    void releaseSolve(bool keepSettings = false);

    // Direct route.
    void doGraph();
    void doLowerBounds();
    void doGraphModels();
    // Internal-model route: one graph per commodity (true) or one shared graph (false).
    void doGraphModelsWithIModel(bool graphPerCommodity);

    // Master rows and slack columns.
    void doDemandConstraints(std::uint64_t& rowCount, SlackMode mode);
    void doDemandConstraintsPerCommodity(std::uint64_t& rowCount, SlackMode mode);
    void doCapacityConstraints(std::uint64_t& rowCount, SlackMode mode);
    void doExtraConstraints(std::uint64_t& rowCount);

    // Result capture.
    void captureSolution();
    void collectTrainingData();
    // Features 0 to 4 of every edge (the rest 0), ten per edge.
    std::vector<std::vector<double>> edgeFeatures() const;
};

}  // namespace tarvek
