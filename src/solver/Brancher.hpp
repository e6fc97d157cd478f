#pragma once

// Branching rules of one branch node: which quantities of the node's LP solution can be branched
// on, the decision records of a child node and the branch rows that impose a decision on a flow;
// the choice among the candidates goes to strong branching, which picks the candidate whose two
// children raise the bound the most.
//
// Candidates: a fractional master variable, the flow through a vertex (path columns counted once
// per edge whose tail it is, weighted by the edge multiplicity, as the LP builder counts them),
// the flow over an edge, and the number of paths of one graph model ending at one target. Flows
// count the path columns of graph models that are not Continuous only, also on a graph that a
// continuous graph model shares, and so do their branch rows (Row::integralPathsOnly). A
// decision demands quantity <= floor (down) or quantity >= ceiling (up). Decisions on flows are
// branch rows of the row pool; decisions on one column are column bounds.
//
// Strong branching (StrongBranching.hpp), which evaluates the candidates on their children's LPs
// and turns the best into the two decisions of a node, builds on this; the dive candidates are in
// BrancherDive.cpp.

#include "instance/GraphData.hpp"
#include "instance/GraphModel.hpp"
#include "instance/ModelIds.hpp"
#include "instance/Variable.hpp"
#include "runtime/Bound.hpp"
#include "runtime/Timer.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tarvek {

class BranchHistory;
class DataMapper;
class Exec;
class Logger;
struct Settings;
struct Column;
namespace lp {
class LpInterface;
}

class Brancher {
public:
    struct Candidate {
        enum class Type : std::uint32_t { Variable = 0, Path = 1, Vertex = 2, Edge = 3, Subproblem = 4 };
        Type type = Type::Variable;
        std::optional<model::VariableId> variableId;
        std::optional<model::GraphModelId> graphModelId;
        std::optional<model::GraphId> graphId;
        std::optional<model::VertexId> vertexId;
        std::optional<model::EdgeId> edgeId;
        std::optional<std::uint64_t> target;
        std::optional<std::uint32_t> column;
    };
    using Candidates = std::vector<std::pair<double, Candidate>>;

    struct RowSubproblemDecision {
        model::GraphModelId graphModelId = 0;
        std::uint64_t target = 0;
        double value = 0.0;
        std::optional<std::int32_t> rowIndex;
        bool isDown = true;
    };
    struct RowVertexDecision {
        model::GraphId graphId = 0;
        model::VertexId vertexId = 0;
        double value = 0.0;
        std::optional<std::int32_t> rowIndex;
        bool isDown = true;
    };
    struct RowEdgeDecision {
        model::GraphId graphId = 0;
        model::EdgeId edgeId = 0;
        double value = 0.0;
        std::optional<std::int32_t> rowIndex;
        bool isDown = true;
    };
    struct VariableDecision {
        double lower = 0.0;
        double upper = 0.0;
        double value = 0.0;
        model::VariableId variableId = 0;
        bool isDown = true;
    };
    struct PathDecision {
        double lower = 0.0;
        double upper = 0.0;
        double value = 0.0;
        std::uint32_t column = 0;
        bool isDown = true;
    };
    using Decision = std::variant<std::monostate, RowSubproblemDecision, RowVertexDecision,
                                  RowEdgeDecision, VariableDecision, PathDecision>;

    struct StrongBranchCandidate {
        double score = 0.0;
        std::uint64_t numFractional = 0;
        Candidate candidate;
        double downValue = 0.0;
        double upValue = 0.0;
    };

    Brancher(Logger& logger, const Settings& settings, Exec& exec, Bound<std::less<void>>& upperBound,
             std::vector<model::Variable::Domain>& variableDomains,
             std::vector<model::GraphModel>& graphModels, std::vector<model::GraphData>& graphData,
             DataMapper& dataMapper, const Deadline& deadline = kNoDeadline,
             std::shared_ptr<BranchHistory> history = nullptr);

    // The candidates of the LP's current solution, at most `limit` (the farthest from an integer
    // first when cut; in collection order otherwise). std::domain_error "No SourceTarget in
    // graphModel" for a non-continuous graph model with a graph and no targets.
    Candidates getFractionalVariables(lp::LpInterface& lp, std::uint64_t limit, bool dive) const;
    // The path column (pool index) of a graph model that is not Continuous whose LP value lies
    // farthest from an integer, the first of equals; none when every such value is integral.
    // For a node whose flows are all integral: branching on its bounds cuts the LP solution off.
    std::optional<std::uint32_t> mostFractionalPathColumn(lp::LpInterface& lp) const;

    static double getPathCoefficient(model::GraphModelId graphModel, std::uint64_t target,
                                           const Column& column);
    double getPathCoefficientVertex(model::GraphId graph, model::VertexId vertex,
                                          const Column& column) const;
    double getPathCoefficientEdge(model::GraphId graph, model::EdgeId edge,
                                        const Column& column) const;
    // The LP row of a flow candidate over the LP's current columns.
    void createLpRow(lp::LpInterface& lp, const Candidate& candidate, int& count,
                     std::vector<int>& indices, std::vector<double>& values) const;
    bool isFeasibleLpCol(int lpColumn) const;
    std::uint64_t getNumFractional(lp::LpInterface& lp) const;

    static std::pair<double, double> getBranchBounds(bool isDown, double value, double infinity) noexcept;

    VariableDecision createMasterChild(lp::LpInterface& lp, model::VariableId variable,
                                       double value, bool isDown) const;
    PathDecision createPathChild(lp::LpInterface& lp, std::uint32_t column, double value,
                                 bool isDown) const;
    static RowSubproblemDecision createGraphChild(model::GraphModelId graphModel, std::uint64_t target,
                                                  double value, bool isDown);
    static RowVertexDecision createVertexChild(model::GraphId graph, model::VertexId vertex,
                                               double value, bool isDown);
    static RowEdgeDecision createEdgeChild(model::GraphId graph, model::EdgeId edge, double value,
                                           bool isDown);

    // The largest reduced LP (rows, entries) whose sides strong branching's dense simplex solves; beyond
    // it the LP library solves them, on a reduced LP that also leaves out the rows whose slacks
    // are basic at the node. Tests lower it to reach every path on small LPs.
    void setDenseSideLimits(int rows, std::size_t entries) noexcept {
        denseRows_ = rows;
        denseEntries_ = entries;
    }
    std::vector<Decision> createChildren(lp::LpInterface& lp, const StrongBranchCandidate& best) const;
    // The product of the two gains, at most just below 1e30; 1e30 when a side is unsolved.
    static double productRule(double z, double down, double up) noexcept;
    // Distance of a value from the nearest integer, measured on the signed fractional part (a
    // negative value has a negative distance and ranks last).
    static double fractionalDistance(double v) noexcept;
    // Solves `lp` with the column's bounds set to (lower, upper) and restores them: (number of
    // fractional columns, objective), (0, 1e30) when the LP is not solved to optimality.
    std::pair<std::uint64_t, double> strongBranchColumnBoundCandidate(lp::LpInterface& lp, int lpColumn,
                                                                      double lower, double upper) const;
    std::pair<std::uint64_t, double> strongBranchRowCandidate(lp::LpInterface& lp, int count,
                                                              const int* indices, const double* values,
                                                              double lower, double upper) const;

    // Dives (see BrancherDive.cpp): the evaluation of one candidate's up branch.
    struct DiveCandidate {
        // LP objective of the up child; 1e30 when that LP was not solved to optimality.
        double objective = 0.0;
        // Fractional columns that need integral values in the up child; 0 when not solved.
        std::uint64_t numFractional = 0;
        Candidate candidate;
        // The up child demands quantity >= upValue (the ceiling of the candidate's value).
        double upValue = 0.0;
    };
    // The dive order, a strict weak order: a solved up child before an unsolved one, then fewer
    // fractional columns, then the smaller objective. Two unsolved entries are equivalent.
    static bool diveBefore(const DiveCandidate& a, const DiveCandidate& b) noexcept;
    // Up decisions for the best `k` dive candidates of the LP's current solution (fractional
    // path columns among them), best first. std::logic_error "No strong branch candidate" when
    // there is no candidate or k is 0.
    std::vector<Decision> getDiveDecisions(lp::LpInterface& lp, std::uint64_t k) const;
    // The candidates of a dive step: getFractionalVariables with
    // PrimalHeu_NumStrongBranchCandidates (at least 1: 0 keeps the most fractional candidate,
    // which is taken without an LP solve).
    Candidates getDiveCandidates(lp::LpInterface& lp) const;
    // Evaluates every candidate's up branch, each from the node's basis (in parallel on a copy of
    // `lp` made for that candidate alone, so that the answers do not depend on which task ran
    // where; else on `lp` itself, whose bounds and rows are restored but whose last solution is
    // then that of the last evaluated child) and returns the best min(k, n) in the dive order,
    // sorted.
    std::vector<DiveCandidate> findDiveCandidates(lp::LpInterface& lp, const Candidates& candidates,
                                                  std::uint64_t k) const;
    // The up decision of one evaluated candidate.
    Decision createChild(lp::LpInterface& lp, const DiveCandidate& candidate) const;

    // Puts the branch row of a row decision into the row pool, files it in the mapper's reverse
    // maps and records its pool index in the decision; other decisions are left alone.
    static void addBranchRow(lp::LpInterface& lp, Decision& decision, DataMapper& mapper,
                             const std::vector<model::GraphModel>& graphModels);
    static void addBranchRow(lp::LpInterface& lp, RowSubproblemDecision& decision,
                             DataMapper& mapper, const std::vector<model::GraphModel>& graphModels);
    static void addBranchRow(lp::LpInterface& lp, RowVertexDecision& decision, DataMapper& mapper);
    static void addBranchRow(lp::LpInterface& lp, RowEdgeDecision& decision, DataMapper& mapper);

private:
    // Strong branching (a layer above, one evaluation per call) reads the services below.
    friend class StrongBranching;

    std::optional<model::GraphId> graphOf(const Column& column) const;
    bool isContinuousPath(const Column& column) const;

    Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    Bound<std::less<void>>& upperBound_;
    std::vector<model::Variable::Domain>& variableDomains_;
    std::vector<model::GraphModel>& graphModels_;
    std::vector<model::GraphData>& graphData_;
    DataMapper& dataMapper_;
    // The solve's: past it strong branching evaluates no further candidate.
    const Deadline& deadline_;
    // The gains strong branching measured at earlier nodes (a new one unless given), shared by
    // the copies of this brancher, which are the nodes of one tree. It orders the evaluations
    // only: the likely best first, so that their children's solutions rule out more of the others.
    std::shared_ptr<BranchHistory> history_;
    // Beyond a few hundred rows, or with dense rows (many cut rows over long routes), an iteration
    // of the dense simplex costs as much as one of the LP library, whose sparse factors then serve
    // better (measured: routing masters of 50 customers with cuts, 270 to 350 rows and 60,000 to
    // 100,000 entries).
    int denseRows_ = 300;
    std::size_t denseEntries_ = 40000;
};

}  // namespace tarvek
