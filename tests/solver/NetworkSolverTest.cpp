#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/GraphMapperInterface.hpp"
#include "master/Row.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/NetworkSolver.hpp"
#include "solver/TarvekSolver.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ModelGraphs.hpp"
#include "support/RoutingMasters.hpp"
#include "support/SameSettings.hpp"
#include "support/ScratchPaths.hpp"

namespace tarvek {
namespace {

// The time a search without a solution leaves to the rescue MIP comes out of the limit: a tenth of
// it, at least a quarter second, at most twenty seconds, and never more than half the limit.
TEST(RescueReserve, IsATenthOfTheLimitWithinBounds) {
    const std::vector<std::pair<std::uint32_t, double>> cases{
        {1, 0.25}, {2, 0.25}, {3, 0.3}, {20, 2.0}, {120, 12.0}, {200, 20.0}, {3600, 20.0}};
    for (const auto& [limit, expected] : cases) {
        EXPECT_DOUBLE_EQ(NetworkSolver::rescueReserveSeconds(limit), expected) << limit;
        EXPECT_LE(NetworkSolver::rescueReserveSeconds(limit), 0.5 * limit) << limit;
    }
}

// Before that reserve a search without a solution leaves a dive for one its time: three tenths of
// the limit, at least a quarter second, at most a minute, never more than four tenths of the
// limit, so that the search keeps at least two fifths of it.
TEST(RescueReserve, FirstSolutionDiveIsThreeTenthsOfTheLimitWithinBounds) {
    const std::vector<std::pair<std::uint32_t, double>> cases{
        {1, 0.3}, {2, 0.6}, {10, 3.0}, {60, 18.0}, {300, 60.0}, {3600, 60.0}};
    for (const auto& [limit, expected] : cases) {
        EXPECT_DOUBLE_EQ(NetworkSolver::firstSolutionDiveSeconds(limit), expected) << limit;
        EXPECT_LE(NetworkSolver::firstSolutionDiveSeconds(limit) + NetworkSolver::rescueReserveSeconds(limit),
                  0.6 * limit)
            << limit;
    }
}

// A search whose solution is poor stops at the start of the MIP's reserve for careful dives that
// take half of it (the MIP the rest).
TEST(RescueReserve, LateDivesAreHalfTheReserve) {
    const std::vector<std::pair<std::uint32_t, double>> cases{{1, 0.125}, {20, 1.0}, {60, 3.0}, {300, 10.0}, {3600, 10.0}};
    for (const auto& [limit, expected] : cases) {
        EXPECT_DOUBLE_EQ(NetworkSolver::lateDiveSeconds(limit), expected) << limit;
        EXPECT_LT(NetworkSolver::lateDiveSeconds(limit), NetworkSolver::rescueReserveSeconds(limit)) << limit;
    }
}

// A solve under a time limit stops for the heuristics while its solution lies more than 5% above
// the bound (the gap measured on the solution's cost), or while the gap is unknown.
TEST(RescueReserve, PoorIncumbentIsMoreThanFivePercentAboveTheBound) {
    const double inf = numeric::kInfinity;
    const std::vector<std::tuple<double, double, bool>> cases{
        {100.0, 104.0, false}, {100.0, 105.0, false}, {100.0, 105.5, true}, {100.0, 200.0, true},
        {100.0, 100.0, false}, {-inf, 100.0, true},   {100.0, inf, true},    {-10.0, 10.0, true}};
    for (const auto& [lower, upper, poor] : cases)
        EXPECT_EQ(NetworkSolver::isPoorIncumbent(lower, upper), poor) << lower << " " << upper;
}

struct StepCase {
    const char* name;
    std::vector<double> objectives;
    bool continuous;
    double expected;
};

class ObjectiveStep : public ::testing::TestWithParam<StepCase> {};

// The step never exceeds the true step of the objective: a cost off the 1e-4 grid, a continuous
// variable or a cost too large to count gives 1e-6, and the step is positive.
TEST_P(ObjectiveStep, IsNeverLargerThanTheTrueStep) {
    const StepCase& c = GetParam();
    Logger logger(6, 6, "");
    Settings settings;
    settings.NumThreads = 1;
    Exec exec(logger, settings);
    auto networkModel = std::make_unique<model::NetworkModel>();
    for (std::size_t i = 0; i < c.objectives.size(); ++i) {
        model::Variable v;
        v.id = static_cast<model::VariableId>(i);
        v.domain = c.continuous && i == 1 ? model::Variable::Domain::Continuous
                                          : model::Variable::Domain::Integer;
        v.objective = c.objectives[i];
        networkModel->linearModel.variables.push_back(v);
    }
    NetworkSolver solver(logger, settings, exec, std::move(networkModel));
    EXPECT_DOUBLE_EQ(solver.calcGCD(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectiveStep,
    ::testing::Values(StepCase{"HalfAndThreeQuarters", {0.5, 0.75}, false, 0.25},
                      // A negative first coefficient: the step is still positive.
                      StepCase{"NegativeFirst", {-0.5, 0.75}, false, 0.25},
                      StepCase{"ThreeAndMinusFourAndAHalf", {3.0, -4.5}, false, 1.5},
                      StepCase{"ContinuousVariable", {0.5, 0.75}, true, 1e-6},
                      StepCase{"OnlyZero", {0.0}, false, 1e-6}, StepCase{"NoItem", {}, false, 1e-6},
                      // 1e-6 is off the grid: rounding it up to 1e-4 would overstate the step.
                      StepCase{"BelowTheGrid", {1e-6, 1.0}, false, 1e-6},
                      // 1.5e-4 rounded up to 2e-4 would exceed the true step.
                      StepCase{"OffTheGrid", {0.00015}, false, 1e-6},
                      StepCase{"TooLargeToCount", {1e20, 1.0}, false, 1e-6}),
    [](const auto& info) { return std::string(info.param.name); });

// A mapper that maps outer vertices and edges by tables.
class TableMapper final : public GraphMapperInterface {
public:
    std::map<model::VertexId, model::VertexId> vertices;
    std::map<model::VertexId, model::EdgeId> folded;
    std::map<model::EdgeId, model::EdgeId> edges;

    std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId outer) const override {
        auto it = vertices.find(outer);
        return it == vertices.end() ? std::nullopt : std::optional(it->second);
    }
    model::VertexId vertexInnerToOuterId(model::VertexId inner) const override { return inner; }
    std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId outer) const override {
        auto it = edges.find(outer);
        return it == edges.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId inner) const override {
        return {inner};
    }
    std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId outer) const override {
        auto it = folded.find(outer);
        return it == folded.end() ? std::nullopt : std::optional(it->second);
    }
    model::GraphId getGraphOuterId() const override { return 0; }
    std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId) const override { return {}; }
    bool isConnected(const graph::GraphFilter&) const override { return true; }
};

// Vertex 2 folded into inner edge 1 joins the edge terms; outer edges 5 and 6 both map to inner
// edge 1; removed vertex 4 and edge 9 are dropped; edge terms come out sorted by inner id:
// inner 0 = 1.5 (edge 7), inner 1 = 2 (vertex 2) + 3 (edge 5) + 4 (edge 6) = 9.
TEST(ConstraintUpdate, GraphTermsFollowTheMapper) {
    TableMapper mapper;
    mapper.vertices = {{1, 0}, {3, 1}};
    mapper.folded = {{2, 1}};
    mapper.edges = {{5, 1}, {6, 1}, {7, 0}};
    model::LinearGraphExpr expr;
    expr.vertexTerms = {{1.0, 1}, {2.0, 2}, {1.0, 4}, {0.5, 3}};
    expr.edgeTerms = {{3.0, 5}, {4.0, 6}, {1.5, 7}, {8.0, 9}};
    NetworkSolver::updateGraphExprTerms(expr, mapper);
    ASSERT_EQ(expr.vertexTerms.size(), 2u);
    EXPECT_EQ(expr.vertexTerms[0].id, 0u);
    EXPECT_EQ(expr.vertexTerms[1].id, 1u);
    EXPECT_EQ(expr.vertexTerms[1].coefficient, 0.5);
    ASSERT_EQ(expr.edgeTerms.size(), 2u);
    EXPECT_EQ(expr.edgeTerms[0].id, 0u);
    EXPECT_EQ(expr.edgeTerms[0].coefficient, 1.5);
    EXPECT_EQ(expr.edgeTerms[1].id, 1u);
    EXPECT_EQ(expr.edgeTerms[1].coefficient, 9.0);
}

class StartingPaths : public ::testing::Test {
protected:
    StartingPaths() {
        model.setParam("NumThreads", 1u);
        // 0 -> 1 -> 2 and 0 -> 2, with a master constraint so that the solver has an LP.
        graph = &model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 1.0, 3.0});
        const ISubproblem& s = model.addSubproblem(*graph, VertexId{0}, VertexId{2}, 0.0, 1.0, 1.0,
                                                   IVariable::Domain::Binary);
        model.addConstraint({}, {{1.0, s.id}}, {}, IConstraint::Sense::LessEqual, 1.0);
        model.setParam("Presolve_ArcElimination", false);
    }
    Logger logger{6, 6, ""};
    IModel model{"paths"};
    const IGraph* graph = nullptr;
};

struct BadPathCase {
    const char* name;
    Solution::Path path;
    const char* message;
};

class StartingPathChecks : public StartingPaths,
                           public ::testing::WithParamInterface<BadPathCase> {};

// A starting path is checked against the graph model it names before anything is added.
TEST_P(StartingPathChecks, RejectsPathsThatAreNotOfTheGraphModel) {
    TarvekSolver solver(model, logger);
    NetworkSolver& network = solver.networkSolver();
    network.presolve();
    const std::size_t before = network.getPaths().size();
    test::expectThrow<std::domain_error>([&] { network.addPaths({GetParam().path}); },
                                         GetParam().message);
    EXPECT_EQ(network.getPaths().size(), before);
    network.addPaths({Solution::Path{1.0, 0, 0, 2.0, {0, 1}, {}}});
    EXPECT_EQ(network.getPaths().size(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartingPathChecks,
    ::testing::Values(
        BadPathCase{"UnknownSubproblem", {1.0, 7, 0, 1.0, {2}, {}}, "addPaths: unknown subproblem"},
        BadPathCase{"UnknownTarget", {1.0, 0, 3, 1.0, {2}, {}}, "addPaths: unknown target"},
        BadPathCase{"Empty", {1.0, 0, 0, 1.0, {}, {}}, "addPaths: empty path"},
        BadPathCase{"EdgeOutsideTheGraph",
                    {1.0, 0, 0, 1.0, {0, 40}, {}},
                    "addPaths: edge is not part of the graph"},
        BadPathCase{
            "NotChained", {1.0, 0, 0, 1.0, {1, 0}, {}}, "addPaths: consecutive edges do not meet"},
        BadPathCase{"NotFromTheSource",
                    {1.0, 0, 0, 1.0, {1}, {}},
                    "addPaths: path does not start at the source"},
        BadPathCase{
            "NotToTheTarget", {1.0, 0, 0, 1.0, {0}, {}}, "addPaths: path does not end at its target"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartingPaths, UnknownSubproblemKeyNamesIt) {
    TarvekSolver solver(model, logger);
    test::expectThrow<std::logic_error>([&] { solver.getSubproblem(0, 7); },
                                        "Non-existing subproblem with GraphModelId=0, TargetId=7");
    EXPECT_EQ(&solver.getSubproblem(0, 2), &model.subproblems()[0]);
}

// The paths of a solve are offered to the next one: after a re-solve the column pool holds the
// first solve's paths again, and the model's paths list them.
TEST_F(StartingPaths, PreviousPathsAreOfferedToTheNextSolve) {
    model.setParam("LogLevel", 6u);
    model.setParam("LogFilepath", "");
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    const std::size_t first = model.getPaths().size();
    ASSERT_GT(first, 0u);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_GE(model.getPaths().size(), first);
    EXPECT_NEAR(model.getSolution(0)->cost, 2.0, 1e-6);
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// Master set-up on a diamond 0 -> {1, 2} -> 3 plus 0 -> 3, one subproblem 0 -> 3:
//  A (dense, one graph): 2 x(e0) + 3 x(e0) <= 5,
//  C (sparse): 5e-7 count >= -1, B (sparse, lazy): -2e-6 count <= 10.
// Pool rows A, C, B, then the convexity row; LP rows A, C, convexity (B is lazy). The two terms
// on e0 become one term 5 of row A; the target list drops C's 5e-7 and keeps B's -2e-6 and the
// convexity row's 1.
TEST(MasterSetUp, RowsAndTheirExpressionsByEdgeAndTarget) {
    Logger logger(6, 6, "");
    IModel model("setup");
    model.setParam("NumThreads", 1u);
    const IGraph& graph = model.addGraph(
        testing::modelEdges({{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 3}}), {1.0, 1.0, 1.0, 1.0, 5.0});
    const ISubproblem& s = model.addSubproblem(graph, VertexId{0}, VertexId{3}, 0.0, 0.0, 2.0,
                                               IVariable::Domain::Integer);
    std::unordered_map<GraphId, LinearGraphExpr> exprs;
    exprs[GraphId{0}].edgeTerms = {{2.0, graph.edges[0]}, {3.0, graph.edges[0]}};
    model.addConstraint({}, {}, std::move(exprs), IConstraint::Sense::LessEqual, 5.0);
    model.addConstraint({}, {{5e-7, s.id}}, {}, IConstraint::Sense::GreaterEqual, -1.0);
    model.addConstraint({}, {{-2e-6, s.id}}, {}, IConstraint::Sense::LessEqual, 10.0, true);

    TarvekSolver solver(model, logger);
    NetworkSolver& network = solver.networkSolver();
    network.presolve();
    const DataMapper& mapper = network.dataMapper();
    ASSERT_EQ(mapper.rowPoolSize(), 4u);
    EXPECT_EQ(mapper.rowIndexToConId(0), std::optional<model::ConstraintId>(0));
    EXPECT_EQ(mapper.rowIndexToConId(1), std::optional<model::ConstraintId>(1));
    EXPECT_EQ(mapper.rowIndexToConId(2), std::optional<model::ConstraintId>(2));
    EXPECT_EQ(mapper.getRow(2).type, Row::Type::Lazy);
    EXPECT_FALSE(mapper.rowIndexToLpRowIndexExists(2));
    EXPECT_EQ(mapper.rowIndexToLpRowIndex(0), 0);
    EXPECT_EQ(mapper.rowIndexToLpRowIndex(1), 1);
    EXPECT_EQ(mapper.rowIndexToLpRowIndex(3), 2);
    EXPECT_EQ(mapper.getRow(3).lb, 0.0);
    EXPECT_EQ(mapper.getRow(3).ub, 2.0);
    EXPECT_EQ(mapper.getRow(0).lb, -std::numeric_limits<double>::infinity());

    const model::GraphModel& gm = network.getGraphModel(0);
    ASSERT_TRUE(gm.graphMapper);
    const auto inner = gm.graphMapper->edgeOuterToInnerId(0);
    ASSERT_TRUE(inner.has_value());
    const auto* edges = mapper.getEdgeIdToRowExpr(gm.graph->getGraphId());
    ASSERT_NE(edges, nullptr);
    const auto& list = edges->at(*inner);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].coefficient, 5.0);
    EXPECT_EQ(list[0].id, 0u);

    const auto* targets = mapper.getSubproblemTargetIdIndexToRowExpr(0);
    ASSERT_NE(targets, nullptr);
    ASSERT_EQ(targets->size(), 1u);
    ASSERT_EQ((*targets)[0].size(), 2u);
    EXPECT_EQ((*targets)[0][0].id, 2u);
    EXPECT_EQ((*targets)[0][0].coefficient, -2e-6);
    EXPECT_EQ((*targets)[0][1].id, 3u);
    EXPECT_EQ((*targets)[0][1].coefficient, 1.0);

    // A solver is prepared once.
    test::expectThrow<std::logic_error>([&] { network.presolve(); },
                                        "NetworkSolver: the model was already prepared");
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// Enum values outside their range stop a conversion with a fixed message.
TEST(Converters, RejectUnknownValues) {
    test::expectThrow<std::domain_error>(
        [] { TarvekSolver::domainToDomain(static_cast<IVariable::Domain>(3)); },
        "Unknown domain type");
    test::expectThrow<std::domain_error>(
        [] { TarvekSolver::senseToSense(static_cast<IConstraint::Sense>(3)); },
        "Unknown sense type");
    test::expectThrow<std::domain_error>(
        [] { TarvekSolver::statusToStatus(static_cast<NetworkSolver::Status>(4)); },
        "Unknown solver status");
    EXPECT_EQ(TarvekSolver::domainToDomain(IVariable::Domain::Continuous),
              model::Variable::Domain::Continuous);
    EXPECT_EQ(TarvekSolver::senseToSense(IConstraint::Sense::Equal),
              model::Constraint::Sense::Equal);
    EXPECT_EQ(TarvekSolver::statusToStatus(NetworkSolver::Status::NodeLimit),
              IModel::Status::NodeLimit);
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

struct GapCase {
    const char* name;
    double upper;
    double lower;
    const char* text;
};

class CompletionGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(CompletionGap, PrintsThePercentage) {
    EXPECT_EQ(TarvekSolver::gapText(GetParam().upper, GetParam().lower), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompletionGap,
                         ::testing::Values(GapCase{"NoBounds", 1e30, -1e30, "inf"},
                                           GapCase{"NoUpperBound", 1e30, 5.0, "inf"},
                                           GapCase{"BothZero", 0.0, 0.0, "0"},
                                           GapCase{"SignsDiffer", 10.0, -5.0, "100"},
                                           GapCase{"Relative", 110.0, 100.0, "9.09091"},
                                           GapCase{"DivisorAtLeastOne", 0.5, 0.25, "25"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

struct SplitCase {
    const char* name;
    std::uint32_t graphs;
    std::vector<std::uint32_t> exprGraphs;  // graphs the constraint has an expression on
    bool dense;
};

class ConstraintSplit : public ::testing::TestWithParam<SplitCase> {};

// A constraint is dense when the model's graph count is below 32 times the number of graphs it
// has expressions on; a dense constraint's list reaches up to its largest graph id.
TEST_P(ConstraintSplit, DenseBelowThirtyTwoGraphsPerExpression) {
    const SplitCase& c = GetParam();
    Logger logger(6, 6, "");
    IModel model("split");
    model.setParam("NumThreads", 1u);
    for (std::uint32_t g = 0; g < c.graphs; ++g)
        model.addGraph(testing::modelEdges({{0, 1}}, g), {1.0});
    const ISubproblem& s = model.addSubproblem(model.graphs()[0], VertexId{0}, VertexId{1}, 0.0,
                                               0.0, 1.0, IVariable::Domain::Binary);
    const IVariable& x = model.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Binary);
    std::unordered_map<GraphId, LinearGraphExpr> exprs;
    for (const std::uint32_t g : c.exprGraphs)
        exprs[GraphId{g}].edgeTerms.push_back({1.0, model.graphs()[g].edges[0]});
    // The same subproblem twice and the same variable twice: each counts with the sum of its
    // coefficients (it used to be: the subproblem kept its first one, the variable made two LP terms).
    model.addConstraint({{1.0, x.id}, {4.0, x.id}}, {{2.0, s.id}, {3.0, s.id}}, std::move(exprs),
                        IConstraint::Sense::LessEqual, 1.0);
    TarvekSolver solver(model, logger);
    const model::NetworkModel& converted = *solver.networkSolver().networkModel();
    ASSERT_EQ(converted.linearModel.denseConstraints.size(), c.dense ? 1u : 0u);
    ASSERT_EQ(converted.linearModel.sparseConstraints.size(), c.dense ? 0u : 1u);
    const model::Constraint& constraint =
        c.dense
            ? static_cast<const model::Constraint&>(*converted.linearModel.denseConstraints[0])
            : static_cast<const model::Constraint&>(*converted.linearModel.sparseConstraints[0]);
    ASSERT_EQ(constraint.variableTerms.size(), 1u);
    EXPECT_EQ(constraint.variableTerms[0].coefficient, 5.0);
    EXPECT_EQ(constraint.graphModelCoefficients.at(0), std::vector<double>{5.0});
    if (c.dense) {
        const std::uint32_t largest = *std::max_element(c.exprGraphs.begin(), c.exprGraphs.end());
        EXPECT_EQ(converted.linearModel.denseConstraints[0]->graphExprs.size(), largest + 1);
    } else {
        EXPECT_EQ(converted.linearModel.sparseConstraints[0]->graphExprs.size(),
                  c.exprGraphs.size());
    }
    EXPECT_EQ(converted.linearModel.variables.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstraintSplit,
    ::testing::Values(SplitCase{"OneGraph", 1, {0}, true}, SplitCase{"NoExpression", 1, {}, false},
                      SplitCase{"OnlyGraphFive", 6, {5}, true},
                      SplitCase{"SixtyFourGraphsTwoExpressions", 64, {1, 2}, false},
                      SplitCase{"HundredGraphsThree", 100, {1, 2, 3}, false},
                      SplitCase{"HundredGraphsFour", 100, {1, 2, 3, 4}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Variables without constraints still belong to the objective: they are converted and get the
// LP; a model of nothing gets none.
TEST(ConstraintSplit, VariablesWithoutConstraintsAreConverted) {
    Logger logger(6, 6, "");
    IModel model("variables");
    model.setParam("NumThreads", 1u);
    model.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Binary);
    TarvekSolver solver(model, logger);
    EXPECT_EQ(solver.networkSolver().networkModel()->linearModel.variables.size(), 1U);
    EXPECT_TRUE(solver.networkSolver().hasLp());
    IModel empty("empty");
    TarvekSolver none(empty, logger);
    EXPECT_FALSE(none.networkSolver().hasLp());
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// A solve changes nothing in the settings it runs under: the start columns, the cuts, the dives
// and the time limit keep what they change for themselves apart, so a second solve starts from
// the same parameters. The instance has a fractional root after its cuts, so that the log (at
// its finest level) shows all three at work.
TEST(SolveSettings, ASolveLeavesItsSettingsUnchanged) {
    testing::RoutingSpec spec;
    spec.customers = 15;
    spec.vehicles = 15;
    spec.capacity = 10;
    spec.windowWidth = 60;
    spec.seed = 3;
    const testing::RoutingGraph rg = testing::routingUserGraph(spec);
    IModel model("vrp");
    testing::buildRoutingModel(model, spec, rg.user);
    model.setParam("LogLevel", 6u);
    model.setParam("LogLevelFile", 6u);
    model.setParam("NumThreads", 2u);
    model.setParam("Master_Cut_UseSubsetRow", true);
    model.setParam("Master_SepFrequency", 1u);
    model.setParam("PrimalHeu_DiveFrequency", 1u);
    model.setParam("MCF_MaxInitialColIterations", 3u);
    model.setParam("TimeLimit", 60u);
    const std::filesystem::path logPath =
        test::scratchPath("tarvek_settings_unchanged").string() + ".log";
    {
        Logger logger{6, 0, logPath.string()};
        TarvekSolver solver(model, logger);
        const Settings before = solver.settings();
        solver.solve(Timer::now());
        test::expectSameParameters(solver.settings(), before);
        // The start columns' cap on the paths a round keeps ended with them.
        EXPECT_FALSE(solver.context().maxNumColsOverride.has_value());
        // The run statistics are the solve's own: the root master ran at least one iteration.
        EXPECT_GT(solver.context().statistics.iterations, 0u);
    }
    // The logger wrote every line when it went.
    bool startColumns = false;
    bool cuts = false;
    bool dives = false;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        startColumns |= line.find("Generate starting columns: ") != std::string::npos;
        cuts |= line.find("subset-row cuts") != std::string::npos;
        dives |= line.find("Dive ") != std::string::npos;
    }
    in.close();
    std::filesystem::remove(logPath);
    EXPECT_TRUE(startColumns);
    EXPECT_TRUE(cuts);
    EXPECT_TRUE(dives);
}

}  // namespace
}  // namespace tarvek
