#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/LpHighs.hpp"
#include "master/Row.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "solver/Brancher.hpp"
#include "solver/StrongBranching.hpp"
#include "support/ExpectThrow.hpp"
#include "support/RoutingMasters.hpp"

namespace tarvek {
namespace {

using Candidate = Brancher::Candidate;

struct ProductCase {
    const char* name;
    double z, down, up, score;
};

class ProductRule : public ::testing::TestWithParam<ProductCase> {};

// The score is the product of the two gains; an unsolved side outranks every finite score.
TEST_P(ProductRule, Scores) {
    const ProductCase& c = GetParam();
    EXPECT_DOUBLE_EQ(Brancher::productRule(c.z, c.down, c.up), c.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductRule,
                         ::testing::Values(ProductCase{"GainsTwoAndThree", 10, 12, 13, 6},
                                           ProductCase{"ZeroGain", 10, 10, 20, 0},
                                           ProductCase{"DownUnsolved", 10, 1e30, 12, 1e30},
                                           ProductCase{"UpUnsolved", 10, 11, 1e30, 1e30},
                                           // Gains whose product passes 1e30 stay below an
                                           // unsolved side's score.
                                           ProductCase{"HugeGains", 0, 1e16, 1e16, 1e30 * (1.0 - 1e-6)},
                                           // Gains -1 and -2: no clamp, the product is positive.
                                           ProductCase{"TwoNegativeGains", 10, 9, 8, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// An LP of fixed columns (lower = upper = the value), no rows: its solution is the values.
// Master variables 0.. with the given domains; path columns of graph model 0 of a routing master.
struct FixedLp {
    FixedLp() : vrp(testing::RoutingSpec{}) {
        settings.NumThreads = 1;
        logger = std::make_unique<Logger>(6, 6, "");
        exec = std::make_unique<Exec>(*logger, settings);
        lp = std::make_unique<lp::LpHighs>(*logger, settings, *exec, deadline);
        graphData.emplace_back();
    }

    void addVariable(double value, model::Variable::Domain domain) {
        addVariableColumn(0.0, value, value, domain);
    }

    // An integer master variable free in [0, 5] with cost 1 and the row x >= 2.4 over it alone:
    // the LP sets it to 2.4.
    void addVariableAboveRow() {
        const int column = addVariableColumn(1.0, 0.0, 5.0, model::Variable::Domain::Integer);
        const double one = 1.0;
        lp->addRow(2.4, lp->getInfinity(), 1, &column, &one);
    }

    // A master variable's column in the pool and the LP; returns its LP column.
    int addVariableColumn(double cost, double lower, double upper, model::Variable::Domain domain) {
        auto& pool = mapper.getColumnPool();
        pool.push_back(Column(Column::Type::Variable, cost, lower, upper, true));
        const auto index = static_cast<std::uint32_t>(pool.size() - 1);
        mapper.addVarIdColIndex(static_cast<model::VariableId>(domains.size()), index);
        domains.push_back(domain);
        return addLpColumn(index, cost, lower, upper);
    }

    // The edge from -> to of the routing graph (graph model 0's).
    std::uint32_t edge(std::uint32_t from, std::uint32_t to) const {
        const GraphInterface& graph = *vrp.graphModels[0].graph;
        for (std::uint32_t e = 0; e < graph.num_edges(); ++e)
            if (graph.getFromVertex(e) == from && graph.getToVertex(e) == to) return e;
        ADD_FAILURE() << from << "->" << to;
        return 0u;
    }

    void addPath(double value, std::vector<std::uint32_t> edges,
                 model::GraphModelId graphModel = 0) {
        auto& pool = mapper.getColumnPool();
        pool.push_back(
            Column(Column::Type::Path, 0.0, value, value, graphModel, 0, edges, {}, true));
        addLpColumn(static_cast<std::uint32_t>(pool.size() - 1), 0.0, value, value);
    }

    int addLpColumn(std::uint32_t index, double cost, double lower, double upper) {
        const int column = lp->getNumCols();
        lp->addCols(1, &cost, &lower, &upper, 0, nullptr, nullptr, nullptr);
        mapper.addLpColColIndices(column, index);
        return column;
    }

    Brancher brancher() {
        return Brancher(*logger, settings, *exec, upper, domains, vrp.graphModels, graphData, mapper,
                        deadline);
    }

    // The brancher's two decisions at the LP solution, down then up, both on a master variable;
    // nullopt, with a failure, when it gives anything else.
    std::optional<std::pair<Brancher::VariableDecision, Brancher::VariableDecision>>
    variableBranches(const Brancher& b) {
        const auto decisions = StrongBranching(b).branchDecisions(*lp);
        EXPECT_EQ(decisions.size(), 2u);
        if (decisions.size() != 2) return std::nullopt;
        const auto* down = std::get_if<Brancher::VariableDecision>(&decisions[0]);
        const auto* up = std::get_if<Brancher::VariableDecision>(&decisions[1]);
        EXPECT_TRUE(down != nullptr && up != nullptr) << "not a branch on a master variable";
        if (down == nullptr || up == nullptr) return std::nullopt;
        return std::pair{*down, *up};
    }

    Brancher::Candidates candidates(std::uint64_t limit, bool dive = false) {
        EXPECT_EQ(lp->solve(), lp::LpInterface::Optimal);
        return brancher().getFractionalVariables(*lp, limit, dive);
    }

    testing::RoutingMaster vrp;
    Settings settings;
    // The solve's deadline as the LP and the branchers hold it; none until a test sets one.
    Deadline deadline;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<Exec> exec;
    std::unique_ptr<lp::LpHighs> lp;
    DataMapper mapper;
    std::vector<model::Variable::Domain> domains;
    std::vector<model::GraphData> graphData;
    Bound<std::less<void>> upper{numeric::kInfinity};
};

std::vector<double> valuesOf(const Brancher::Candidates& candidates) {
    std::vector<double> values;
    for (const auto& [v, c] : candidates) values.push_back(v);
    return values;
}

// Master variables at 0.3, 0.5 and 1.5: under limit 5 the collection order stays; under limit 2
// the two farthest from an integer (0.5 and 1.5, distance 0.5) remain. 2.00005 is integral and
// continuous variables are never candidates.
TEST(FractionalVariables, LimitKeepsTheMostFractional) {
    FixedLp f;
    using D = model::Variable::Domain;
    for (const double v : {0.3, 0.5, 1.5}) f.addVariable(v, D::Integer);
    f.addVariable(2.00005, D::Integer);
    f.addVariable(0.5, D::Continuous);
    EXPECT_EQ(valuesOf(f.candidates(5)), (std::vector<double>{0.3, 0.5, 1.5}));
    EXPECT_EQ(valuesOf(f.candidates(2)), (std::vector<double>{0.5, 1.5}));
    EXPECT_TRUE(f.candidates(0).empty());
}

// A variable at -0.5 has the signed distance -0.5 and ranks after one at 0.9 (distance 0.1).
TEST(FractionalVariables, NegativeValueRanksLast) {
    FixedLp f;
    f.addVariable(-0.5, model::Variable::Domain::Integer);
    f.addVariable(0.9, model::Variable::Domain::Integer);
    EXPECT_EQ(valuesOf(f.candidates(1)), (std::vector<double>{0.9}));
}

// Two paths at 0.5: 0 -> 1 -> depot copy and 0 -> 2 -> 1 -> depot copy. Vertex 1 is the tail of
// one edge of each (flow 1, integral), the depot 0 is the tail of the first edge of each (flow 1);
// vertex 2 has flow 0.5, every edge used by one path has flow 0.5 (edge 1 -> copy: 1), and the
// target flow is 1 (integral).
TEST(FractionalVariables, FlowsAddUpOverPaths) {
    FixedLp f;
    const std::uint32_t copy = f.vrp.spec.customers + 1;
    f.addPath(0.5, {f.edge(0, 1), f.edge(1, copy)});
    f.addPath(0.5, {f.edge(0, 2), f.edge(2, 1), f.edge(1, copy)});
    std::vector<std::pair<Candidate::Type, std::uint32_t>> found;
    for (const auto& [v, c] : f.candidates(100)) {
        EXPECT_DOUBLE_EQ(v, 0.5);
        found.emplace_back(c.type, c.type == Candidate::Type::Vertex ? *c.vertexId : *c.edgeId);
    }
    std::vector<std::uint32_t> edges{f.edge(0, 1), f.edge(0, 2), f.edge(2, 1)};
    std::sort(edges.begin(), edges.end());
    const std::vector<std::pair<Candidate::Type, std::uint32_t>> expected{
        {Candidate::Type::Vertex, 2},
        {Candidate::Type::Edge, edges[0]},
        {Candidate::Type::Edge, edges[1]},
        {Candidate::Type::Edge, edges[2]},
    };
    EXPECT_EQ(found, expected);
    // The path candidates appear only for dives, and first.
    const auto dive = f.candidates(1, true);
    ASSERT_EQ(dive.size(), 1u);
    EXPECT_EQ(dive[0].second.type, Candidate::Type::Path);
}

struct SharedGraphCase {
    const char* name;
    // Values of the integer graph model's paths 0 -> 1 -> copy and 0 -> 2 -> copy.
    double viaOne, viaTwo;
    // Candidates on the integer paths' flows (vertices, edges) and on their path count.
    std::size_t flowCandidates, targetCandidates;
};

class SharedGraphCandidates : public ::testing::TestWithParam<SharedGraphCase> {};

// A continuous graph model on the graph of the integer one, its path 0 -> 1 -> copy at 0.5.
// Candidates are the integer paths' flows, whatever the continuous path adds to them: vertex 1
// reads 0.5 from the integer paths where both together give 1.0. Every candidate's branch row,
// evaluated at the LP solution, is the candidate's value, so that one side of the branch cuts
// the LP solution off.
TEST_P(SharedGraphCandidates, BranchRowsReadTheCandidateValue) {
    const SharedGraphCase& c = GetParam();
    FixedLp f;
    f.vrp.graphModels.push_back(f.vrp.model.build(0));
    f.vrp.graphModels[1].id = 1;
    f.vrp.graphModels[1].domain = model::Variable::Domain::Continuous;
    const std::uint32_t copy = f.vrp.spec.customers + 1;
    if (c.viaOne > 0.0) f.addPath(c.viaOne, {f.edge(0, 1), f.edge(1, copy)}, 0);
    if (c.viaTwo > 0.0) f.addPath(c.viaTwo, {f.edge(0, 2), f.edge(2, copy)}, 0);
    f.addPath(0.5, {f.edge(0, 1), f.edge(1, copy)}, 1);

    const Brancher::Candidates candidates = f.candidates(100);
    std::size_t flows = 0, targets = 0;
    const std::vector<double>& x = f.lp->getColSol();
    for (const auto& [value, candidate] : candidates) {
        if (candidate.type == Candidate::Type::Subproblem) {
            ++targets;
            EXPECT_EQ(*candidate.graphModelId, 0u);
        } else if (candidate.type == Candidate::Type::Vertex || candidate.type == Candidate::Type::Edge) {
            ++flows;
        }
        int count = 0;
        std::vector<int> indices;
        std::vector<double> coefficients;
        f.brancher().createLpRow(*f.lp, candidate, count, indices, coefficients);
        double activity = 0.0;
        for (int k = 0; k < count; ++k) {
            const auto at = static_cast<std::size_t>(k);
            activity += coefficients[at] * x[static_cast<std::size_t>(indices[at])];
        }
        EXPECT_DOUBLE_EQ(activity, value);
    }
    EXPECT_EQ(flows, c.flowCandidates);
    EXPECT_EQ(targets, c.targetCandidates);

    // The branch row of a flow counts the integral paths only.
    Brancher::Decision vertex = Brancher::createVertexChild(0, 1, 0.0, true);
    Brancher::addBranchRow(*f.lp, vertex, f.mapper, f.vrp.graphModels);
    const auto r = static_cast<std::uint32_t>(*std::get<Brancher::RowVertexDecision>(vertex).rowIndex);
    EXPECT_TRUE(f.mapper.getRow(r).integralPathsOnly);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedGraphCandidates,
                         // Vertices 1 and 2 and the four edges at 0.5; depot flow and count 1.
                         ::testing::Values(SharedGraphCase{"TwoIntegerHalves", 0.5, 0.5, 6, 0},
                                           // The depot, vertex 1 and two edges at 0.5; count 0.5.
                                           SharedGraphCase{"OneIntegerHalf", 0.5, 0.0, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Branch rows: the row's bounds and expression, the reverse-map term and the decision's index.
TEST(BranchRows, RowsAndReverseMaps) {
    FixedLp f;
    const double inf = f.lp->getInfinity();
    DataMapper& m = f.mapper;

    Brancher::Decision edge = Brancher::createEdgeChild(0, 7, 2.0, true);
    Brancher::addBranchRow(*f.lp, edge, m, f.vrp.graphModels);
    const std::int32_t r = *std::get<Brancher::RowEdgeDecision>(edge).rowIndex;
    EXPECT_EQ(r, static_cast<std::int32_t>(m.rowPoolSize()) - 1);
    const Row& row = m.getRow(static_cast<std::uint32_t>(r));
    EXPECT_EQ(row.type, Row::Type::Branch);
    EXPECT_EQ(row.lb, -inf);
    EXPECT_EQ(row.ub, 2.0);
    ASSERT_EQ(row.graphExprs.at(0).edgeTerms.size(), 1u);
    EXPECT_EQ(row.graphExprs.at(0).edgeTerms[0].id, 7u);
    EXPECT_TRUE(row.graphExprs.at(0).vertexTerms.empty());
    EXPECT_EQ(m.getEdgeIdToRowExpr(0)[7].back().id, static_cast<std::uint32_t>(r));

    Brancher::Decision vertex = Brancher::createVertexChild(0, 3, 1.0, false);
    Brancher::addBranchRow(*f.lp, vertex, m, f.vrp.graphModels);
    const std::uint32_t rv = static_cast<std::uint32_t>(*std::get<Brancher::RowVertexDecision>(vertex).rowIndex);
    EXPECT_EQ(m.getRow(rv).lb, 1.0);
    EXPECT_EQ(m.getRow(rv).ub, inf);
    ASSERT_EQ(m.getVertexIdToRowExpr(0)[3].size(), 1u);
    EXPECT_EQ(m.getVertexIdToRowExpr(0)[3][0].id, rv);

    // No earlier row names graph model 0 in this mapper: its target entry is sized first.
    Brancher::Decision target = Brancher::createGraphChild(0, 0, 1.0, false);
    Brancher::addBranchRow(*f.lp, target, m, f.vrp.graphModels);
    const std::uint32_t rt = static_cast<std::uint32_t>(*std::get<Brancher::RowSubproblemDecision>(target).rowIndex);
    EXPECT_EQ(m.getRow(rt).subproblemExprs.at(0), (std::vector<double>{1.0}));
    ASSERT_EQ(m.getSubproblemTargetIdIndexToRowExpr(0).size(), 1u);
    EXPECT_EQ(m.getSubproblemTargetIdIndexToRowExpr(0)[0].back().id, rt);

    // Decisions on columns need no row.
    const std::uint32_t size = m.rowPoolSize();
    for (Brancher::Decision d : {Brancher::Decision{}, Brancher::Decision{Brancher::VariableDecision{}},
                                 Brancher::Decision{Brancher::PathDecision{}}})
        Brancher::addBranchRow(*f.lp, d, m, f.vrp.graphModels);
    EXPECT_EQ(m.rowPoolSize(), size);
}

// Strong branching restores the LP: after serial evaluation of variable candidates the column
// bounds are as before, after flow candidates the row count is. The single-candidate case solves
// nothing and yields floor and ceiling as the two decisions.
TEST(StrongBranching, RestoresTheLpAndBuildsDownThenUp) {
    FixedLp f;
    f.settings.Branch_StrongBranchParallel = false;
    // Variable 0 free in [0, 5] with cost 1 and a row x0 >= 2.4: the LP sets x0 = 2.4.
    f.addVariableAboveRow();
    ASSERT_EQ(f.lp->solve(), lp::LpInterface::Optimal);
    Brancher b = f.brancher();
    const auto branches = f.variableBranches(b);
    ASSERT_TRUE(branches.has_value());
    const auto& [down, up] = *branches;
    EXPECT_TRUE(down.isDown);
    EXPECT_EQ(down.value, 2.0);
    EXPECT_FALSE(up.isDown);
    EXPECT_EQ(up.value, 3.0);
    EXPECT_EQ(down.lower, 0.0);
    EXPECT_EQ(down.upper, 5.0);

    // Two candidates: x0 at 2.4 and x1 fixed at 0.5, both evaluated on the LP itself. Both score
    // 1e30 (x0 <= 2 and either side of x1 are infeasible); x1's solved sides leave no fractional
    // column (x0's up side leaves x1 at 0.5), so x1 wins. The bounds and rows come back.
    f.addVariable(0.5, model::Variable::Domain::Integer);
    ASSERT_EQ(f.lp->solve(), lp::LpInterface::Optimal);
    const int rows = f.lp->getNumRows();
    const Brancher::Candidates candidates = b.getFractionalVariables(*f.lp, 10, false);
    ASSERT_EQ(candidates.size(), 2u);
    const Brancher::StrongBranchCandidate best = StrongBranching(b).bestCandidate(*f.lp, candidates);
    EXPECT_EQ(*best.candidate.variableId, 1u);
    EXPECT_EQ(best.score, 1e30);
    EXPECT_EQ(f.lp->getColLower(0), 0.0);
    EXPECT_EQ(f.lp->getColUpper(0), 5.0);
    EXPECT_EQ(f.lp->getColLower(1), 0.5);
    EXPECT_EQ(f.lp->getColUpper(1), 0.5);
    EXPECT_EQ(f.lp->getNumRows(), rows);
}

struct StrongBranchCase {
    const char* name;
    bool parallel;
    bool deadlinePassed;
    model::VariableId winner;
    double score;
};

class StrongBranchingEvaluation : public ::testing::TestWithParam<StrongBranchCase> {};

// x0 free in [0, 5] above the row x0 >= 2.4, then master variables fixed at 0.5, 1.5, 2.5 and 3.5:
// every side but x0's up side is infeasible, and the fixed variables' sides leave no fractional
// column, so x1 (the first of them) wins with 1e30, serially and on reused LP copies in parallel.
// Past the deadline nothing is solved: the first candidate is taken, unevaluated, with its floor
// and ceiling. The LP keeps its bounds and rows either way.
TEST_P(StrongBranchingEvaluation, PicksTheBestEvaluatedOrTheFirstPastTheDeadline) {
    const StrongBranchCase& c = GetParam();
    FixedLp f;
    f.settings.Branch_StrongBranchParallel = c.parallel;
    f.settings.NumThreads = c.parallel ? 4 : 1;
    Exec exec(*f.logger, f.settings);
    f.addVariableAboveRow();
    for (const double value : {0.5, 1.5, 2.5, 3.5}) f.addVariable(value, model::Variable::Domain::Integer);
    ASSERT_EQ(f.lp->solve(), lp::LpInterface::Optimal);
    Brancher b(*f.logger, f.settings, exec, f.upper, f.domains, f.vrp.graphModels, f.graphData, f.mapper,
               f.deadline);
    const Brancher::Candidates candidates = b.getFractionalVariables(*f.lp, 10, false);
    ASSERT_EQ(candidates.size(), 5u);
    if (c.deadlinePassed) f.deadline = Deadline(Timer::now());
    const Brancher::StrongBranchCandidate best = StrongBranching(b).bestCandidate(*f.lp, candidates);
    EXPECT_EQ(*best.candidate.variableId, c.winner);
    EXPECT_EQ(best.score, c.score);
    EXPECT_EQ(best.downValue, std::floor(candidates[c.winner].first));
    EXPECT_EQ(best.upValue, std::ceil(candidates[c.winner].first));
    EXPECT_EQ(f.lp->getColLower(0), 0.0);
    EXPECT_EQ(f.lp->getColUpper(0), 5.0);
    EXPECT_EQ(f.lp->getColLower(1), 0.5);
    EXPECT_EQ(f.lp->getNumRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrongBranchingEvaluation,
    ::testing::Values(StrongBranchCase{"Serial", false, false, 1, 1e30},
                      StrongBranchCase{"Parallel", true, false, 1, 1e30},
                      StrongBranchCase{"SerialPastDeadline", false, true, 0,
                                       std::numeric_limits<double>::lowest()},
                      StrongBranchCase{"ParallelPastDeadline", true, true, 0,
                                       std::numeric_limits<double>::lowest()}),
    [](const auto& info) { return std::string(info.param.name); });

// Branch_NumStrongBranchCandidates 0 turns strong branching off: the most fractional candidate
// (0.5 against 0.3 and 0.8) is branched on without an LP solve, and nothing throws.
TEST(StrongBranching, ZeroCandidatesBranchesOnTheMostFractional) {
    FixedLp f;
    f.settings.Branch_NumStrongBranchCandidates = 0;
    for (const double v : {0.3, 0.5, 0.8}) f.addVariable(v, model::Variable::Domain::Integer);
    ASSERT_EQ(f.lp->solve(), lp::LpInterface::Optimal);
    Brancher b = f.brancher();
    const auto branches = f.variableBranches(b);
    ASSERT_TRUE(branches.has_value());
    const auto& [down, up] = *branches;
    EXPECT_EQ(down.variableId, 1u);
    EXPECT_EQ(up.variableId, 1u);
    EXPECT_EQ(down.value, 0.0);
    EXPECT_EQ(up.value, 1.0);
}

TEST(StrongBranching, NoCandidateIsALogicError) {
    FixedLp f;
    f.addVariable(1.0, model::Variable::Domain::Integer);
    ASSERT_EQ(f.lp->solve(), lp::LpInterface::Optimal);
    Brancher b = f.brancher();
    test::expectThrow<std::logic_error>([&] { StrongBranching(b).branchDecisions(*f.lp); }, "No fractional candidates");
}

}  // namespace
}  // namespace tarvek
