/*
 * Solves small networks through McfModel and compares costs, edge flows, unmet demand and
 * exceptions with known values. A typical test silences the model, adds edges and then commodities
 * between their vertices, sets slack, pricing or parameters, and calls solve before it reads the
 * solution. Many checks also look through impl() at the tables, the derived penalty and the
 * settings of the last build. Several tests solve one model repeatedly, and so cover what carries
 * over from one solve to the next. The last group writes training files to a scratch folder and
 * loads them again.
 */
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "mcf/McfModel.hpp"
#include "mcf/McfModelImpl.hpp"
#include "ml/EdgePredictor.hpp"
#include "ml/TrainingCollector.hpp"
#include "support/McfInstances.hpp"
#include "support/SameSettings.hpp"
#include "support/ScratchPaths.hpp"

namespace tarvek {
namespace {

// Call this before a test's own parameters: the tests that need the log file or four threads set
// those names again afterwards, and a later call here would undo that.
void quiet(McfModel& model) {
    model.setParam("LogLevel", 6);
    model.setParam("LogLevelFile", 6);
    model.setParam("LogFilepath", "");
    model.setParam("NumThreads", 1);
}

// 0 -> 1 -> 2 and 0 -> 2, costs 1, 1, 5.
void triangle(McfModel& model, double capacity = -1.0) {
    // The capacity applies to the two cheap edges alone. The direct edge stays unlimited (-1), so
    // a demand from 0 to 2 keeps a route at cost 5 even when the cheap one is full.
    model.addEdge(VertexId(0), VertexId(1), 1.0, capacity);
    model.addEdge(VertexId(1), VertexId(2), 1.0, capacity);
    model.addEdge(VertexId(0), VertexId(2), 5.0, -1.0);
}

// One resource of which each edge uses 1, with a budget of 3. The consumption list has one entry
// per edge, so the argument must equal the number of edges in the model.
IResource hops(std::size_t edges) {
    return IResource({}, {std::vector<std::int32_t>(edges, 1)}, {3}, 0, "hops");
}

// ---------------------------------------------------------------------------------------------
// Validation: the first failing check names itself; the tables stay as they were.

struct ValidationCase {
    // One invalid model. The fill function receives an empty, silenced model of Type::Path and
    // makes the calls that lead to the refusal; the message is compared in full, so the item and
    // the limit it names count too.
    const char* name;
    std::function<void(McfModel&)> fill;
    const char* message;
    // Selects the exception type: true for an id or vertex outside the tables (std::out_of_range),
    // false for a value or a combination that is refused (std::domain_error).
    bool outOfRange;
};

// The test framework builds the test names from these strings, so they must be unique within the
// suite and free of spaces and punctuation.
std::string validationName(const testing::TestParamInfo<ValidationCase>& info) {
    return info.param.name;
}

class McfValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(McfValidation, ThrowsTheFirstFailingCheckAndKeepsTheTables) {
    McfModel model(McfModel::Type::Path);
    quiet(model);
    GetParam().fill(model);
    // The sizes are taken after the fill and before the solve, so they include the bad entry
    // itself. Validation has to leave it in place: dropping it would change the ids the caller
    // already holds.
    const auto edgesBefore = model.impl().edges.size();
    const auto commoditiesBefore = model.impl().commodities.size();
    const auto constraintsBefore = model.impl().linearConstraints.size();
    try {
        model.solve();
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_TRUE(GetParam().outOfRange);
        EXPECT_STREQ(e.what(), GetParam().message);
    } catch (const std::domain_error& e) {
        EXPECT_FALSE(GetParam().outOfRange);
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(model.impl().edges.size(), edgesBefore);
    EXPECT_EQ(model.impl().commodities.size(), commoditiesBefore);
    EXPECT_EQ(model.impl().linearConstraints.size(), constraintsBefore);
    // A refused solve must look like no solve at all to a reader: there is no solution to fetch,
    // and the upper bound is NaN instead of a number that could be taken for a result.
    EXPECT_THROW(model.getSolution(), std::out_of_range);
    EXPECT_TRUE(std::isnan(model.getUpperBound()));
}

// A complete, solvable model: three edges and one unit from 0 to 2. A case that starts from it
// adds its own flaw on top, so the message can be traced to that addition.
const auto withCommodity = [](McfModel& m) {
    triangle(m);
    m.addCommodity(VertexId(0), VertexId(2), 1.0);
};

// The cases also pin the order of the checks. NoEdge, for example, has a commodity whose vertices
// belong to no edge, yet it must be told about the missing edge and not about the vertices.
INSTANTIATE_TEST_SUITE_P(
    Messages, McfValidation,
    testing::Values(
        ValidationCase{"NoEdge", [](McfModel& m) { m.addCommodity(VertexId(0), VertexId(1), 1.0); },
                       "McfModel requires at least one edge", false},
        ValidationCase{"NoCommodity", [](McfModel& m) { triangle(m); },
                       "McfModel requires at least one commodity", false},
        ValidationCase{"ResourcesNeedRcspp",
                       [](McfModel& m) {
                           // The rules are absent as well, but the message must be the one on
                           // pricing, so that check comes before the ones on rules. The list in
                           // hops(3) fits the triangle's three edges and gives no cause for
                           // complaint.
                           withCommodity(m);
                           std::vector<IResource> r{hops(3)};
                           m.setResources(std::move(r));
                       },
                       "McfModel resource constraints require Pricing::Rcspp", false},
        ValidationCase{"RulesNeedResources",
                       [](McfModel& m) {
                           withCommodity(m);
                           m.setRules({IRule(IRule::Type::Capacity, {"hops"}, "f")}, {});
                       },
                       "McfModel rules require resources", false},
        ValidationCase{"CommodityCostsSize",
                       [](McfModel& m) {
                           // Two own costs for three edges. The costs are matched to edges by
                           // position, so a short list would leave edge 2 without a cost.
                           triangle(m);
                           m.addCommodityGraph(VertexId(0), VertexId(2), 1.0, {1.0, 2.0}, {}, {},
                                               {});
                       },
                       "McfModel commodity edge costs size must match edges size", false},
        ValidationCase{"CommodityRulesNeedResources",
                       [](McfModel& m) {
                           triangle(m);
                           m.addCommodityWithResources(
                               VertexId(0), VertexId(2), 1.0, {},
                               {IRule(IRule::Type::Capacity, {"hops"}, "f")}, {});
                       },
                       "McfModel commodity rules require resources", false},
        ValidationCase{"ResourcesNeedFeasibilityRules",
                       [](McfModel& m) {
                           // With Pricing::Rcspp set, the demand for that pricing is met and the
                           // solve gets as far as the two empty rule lists. The feasibility list
                           // is the one reported first.
                           triangle(m);
                           m.setPricing(McfModel::Pricing::Rcspp);
                           m.addCommodityWithResources(VertexId(0), VertexId(2), 1.0, {hops(3)}, {},
                                                       {});
                       },
                       "McfModel resource constraints require feasibility rules", false},
        ValidationCase{"ResourcesNeedUpdateRules",
                       [](McfModel& m) {
                           triangle(m);
                           m.setPricing(McfModel::Pricing::Rcspp);
                           // The feasibility list is now filled and the update list is still
                           // empty, which moves the refusal on to the next check.
                           m.addCommodityWithResources(
                               VertexId(0), VertexId(2), 1.0, {hops(3)},
                               {IRule(IRule::Type::Capacity, {"hops"}, "f")}, {});
                       },
                       "McfModel resource constraints require update rules", false},
        ValidationCase{"SideRhsNegative",
                       [](McfModel& m) {
                           withCommodity(m);
                           m.addLinearConstraint({{1.0, EdgeId(0)}}, -1.0, true);
                       },
                       "McfModel linear constraints require rhs >= 0", false},
        ValidationCase{"SideCoefficientNegative",
                       [](McfModel& m) {
                           withCommodity(m);
                           m.addLinearConstraint({{-1.0, EdgeId(0)}}, 1.0, true);
                       },
                       "McfModel linear constraints require coefficients >= 0", false},
        ValidationCase{"SideEdgeOutOfRange",
                       [](McfModel& m) {
                           // The triangle has the edge ids 0 to 2, so 3 is the first id past the
                           // end. This tests the exact border and would catch a comparison that
                           // lets the edge count itself through.
                           withCommodity(m);
                           m.addLinearConstraint({{1.0, EdgeId(3)}}, 1.0, true);
                       },
                       "McfModel linear constraint edge id out of range", true},
        ValidationCase{"NanCost",
                       [](McfModel& m) {
                           // A NaN cost must be met by the check for finite numbers. Comparisons
                           // with NaN are false, so a plain test for cost < 0 would let it pass.
                           m.addEdge(VertexId(0), VertexId(1),
                                     std::numeric_limits<double>::quiet_NaN(), -1.0);
                           m.addCommodity(VertexId(0), VertexId(1), 1.0);
                       },
                       "McfModel costs must be finite", false},
        ValidationCase{"NegativeDemand",
                       [](McfModel& m) {
                           triangle(m);
                           m.addCommodity(VertexId(0), VertexId(2), -1.0);
                       },
                       "McfModel demands must be finite and >= 0", false},
        // The shortest-path route's lower bounds assume non-negative costs: a negative cost
        // would let it prune improving paths and report a wrong optimum.
        ValidationCase{"NegativeCostOnDirectRoute",
                       [](McfModel& m) {
                           // The cost is tiny on purpose: the check has to refuse a value just
                           // below zero, without a tolerance that would treat it as zero.
                           m.addEdge(VertexId(0), VertexId(1), -0.0000015, -1.0);
                           m.addEdge(VertexId(1), VertexId(2), 1.0, -1.0);
                           m.addCommodity(VertexId(0), VertexId(2), 1.0);
                       },
                       "McfModel shortest-path pricing requires costs >= 0", false},
        // An endpoint beyond every edge end is no vertex of the graph the searches run on.
        ValidationCase{"EndpointBeyondEdges",
                       [](McfModel& m) {
                           // The triangle's edge ends are 0, 1 and 2. Vertex 7 occurs in the
                           // commodity alone, and being part of a commodity does not make it a
                           // vertex of the graph.
                           triangle(m);
                           m.addCommodity(VertexId(0), VertexId(7), 1.0);
                       },
                       "McfModel commodity vertex is not an edge end", true},
        // Numbers the solve cannot represent are refused with the item and the limit: above
        // the limit a scaled path cost saturates and the route looks unusable.
        ValidationCase{"CostBeyondScaledPathCosts",
                       [](McfModel& m) {
                           // The new edge runs beside edge 2 and adds no vertex, so the limit is
                           // that of three vertices: 2^62 / (1e6 x 8) = 5.76461e11. The cost 1e13
                           // is about 17 times as large.
                           withCommodity(m);
                           m.addEdge(VertexId(0), VertexId(2), 1e13, -1.0);
                       },
                       "McfModel costs: cost too large for the scaled path costs, edge 3 (limit "
                       "5.76461e+11)",
                       false},
        ValidationCase{"CommodityCostBeyondScaledPathCosts",
                       [](McfModel& m) {
                           // The model's own costs are small, so the refusal can come only from
                           // the commodity's table. The message therefore names both the commodity
                           // and the edge.
                           triangle(m);
                           m.addCommodityGraph(VertexId(0), VertexId(2), 1.0, {1.0, 1.0, 1e308},
                                               {}, {}, {});
                       },
                       "McfModel commodity edge costs: cost too large for the scaled path costs, "
                       "commodity 0, edge 2 (limit 5.76461e+11)",
                       false},
        ValidationCase{"SideCoefficientBeyondScaledPathCosts",
                       [](McfModel& m) {
                           // The first coefficient is fine and the second is not, so the check has
                           // to go through all terms of a constraint. The message names the
                           // constraint, not the edge.
                           withCommodity(m);
                           m.addLinearConstraint({{1.0, EdgeId(0)}, {1e300, EdgeId(1)}}, 1.0, true);
                       },
                       "McfModel linear constraints: coefficient too large for the scaled path "
                       "costs, constraint 0 (limit 5.76461e+11)",
                       false},
        ValidationCase{"DemandBeyondLp",
                       [](McfModel& m) {
                           // The demand is finite and positive, so it passes the check of
                           // NegativeDemand and is stopped by the size limit alone.
                           triangle(m);
                           m.addCommodity(VertexId(0), VertexId(2), 1e300);
                       },
                       "McfModel demands: demand too large for the LP, commodity 0 (limit 1e+15)",
                       false},
        ValidationCase{"CapacityMinusInfinity",
                       [](McfModel& m) {
                           // Edges 0 and 1 both get this capacity and the first one is named. A
                           // negative capacity is not refused as such: EdgeIdsAndClearData stores
                           // -1.5 and gets as far as an infeasible solve.
                           triangle(m, -std::numeric_limits<double>::infinity());
                           m.addCommodity(VertexId(0), VertexId(2), 1.0);
                       },
                       "McfModel capacities: capacity too small for the LP, edge 0 (limit "
                       "-1e+15)",
                       false},
        ValidationCase{"NanPenalty",
                       [](McfModel& m) {
                           withCommodity(m);
                           m.setPenalty(std::numeric_limits<double>::quiet_NaN());
                       },
                       "McfModel penalty must be finite", false},
        ValidationCase{"InfinitePenalty",
                       [](McfModel& m) {
                           withCommodity(m);
                           m.setPenalty(std::numeric_limits<double>::infinity());
                       },
                       "McfModel penalty must be finite", false},
        ValidationCase{"PenaltyBeyondLp",
                       [](McfModel& m) {
                           // 1e16 is finite, so it passes the check that the two cases above fail,
                           // and is then refused for its size.
                           withCommodity(m);
                           m.setPenalty(1e16);
                       },
                       "McfModel penalty: slack cost too large for the LP (limit 1e+15)", false},
        ValidationCase{"DuplicatePair",
                       [](McfModel& m) {
                           // The demand differs from the first commodity's but the pair is the
                           // same. The two are not added up to a demand of 3; the pair alone
                           // decides.
                           withCommodity(m);
                           m.addCommodity(VertexId(0), VertexId(2), 2.0);
                       },
                       "Commodity has multiple targets for the same source", false}),
    validationName);

TEST(McfModelTables, TreeWithOwnCostsFailsBeforeResourceChecks) {
    McfModel model(McfModel::Type::Tree);
    quiet(model);
    triangle(model);
    // This model also has resources without rules and without Pricing::Rcspp. The message on the
    // type shows that Tree with own costs is refused before those are looked at.
    model.addCommodityGraph(VertexId(0), VertexId(2), 1.0, {1.0, 1.0, 1.0}, {hops(3)}, {}, {});
    try {
        model.solve();
        FAIL();
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "McfModel per-commodity graphs require Type::Path");
    }
}

TEST(McfModelTables, EdgeIdsAndClearData) {
    McfModel model(McfModel::Type::Path);
    quiet(model);
    EXPECT_EQ(model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0).value, 0u);
    // The arrays describe the edges 1 -> 2, 2 -> 0 and 0 -> 2, read by position. They get the ids
    // 1 to 3, because edge 0 already exists.
    const std::uint32_t s[3] = {1, 2, 0}, t[3] = {2, 0, 2};
    const double c[3] = {1.0, 1.0, 4.0}, u[3] = {-1.0, -1.5, 3.0};
    // The return value is the id of the first edge added. With a count of 0 nothing is added, and
    // the result is the id the next edge would get, here 4.
    EXPECT_EQ(model.addEdges(s, t, c, u, 3).value, 1u);
    EXPECT_EQ(model.addEdges(s, t, c, u, 0).value, 4u);
    // A capacity of -1 means no limit, but -1.5 has to be kept as the number it is. Edge 2 is not
    // even on the route 0 -> 1 -> 2; its capacity alone makes the model infeasible.
    EXPECT_EQ(model.impl().capacities[2], -1.5);
    model.addCommodity(VertexId(0), VertexId(2), 2.0);
    model.setParam("Master_LpGap", 1e-7);
    // Edge 2 must carry at most -1.5 units: no flow does.
    EXPECT_EQ(model.solve(), IModel::Status::Infeasible);
    // Clearing drops the tables and the result but keeps the parameters: the gap of 1e-7 set above
    // is still there. The solve that follows must then complain about missing edges, which shows
    // that the table is empty.
    model.clearData();
    EXPECT_THROW(model.getSolution(), std::out_of_range);
    EXPECT_TRUE(std::isnan(model.getLowerBound()));
    EXPECT_EQ(model.impl().settings.Master_LpGap, 1e-7);
    try {
        model.solve();
        FAIL();
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "McfModel requires at least one edge");
    }
}

TEST(McfModelTables, UnknownParameterName) {
    // A wrong name is reported by setParam itself. The model needs no edges here, since no solve
    // takes place.
    McfModel model(McfModel::Type::Path);
    try {
        model.setParam("NoSuchParam", 1.0);
        FAIL();
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Unknown parameter name, NoSuchParam");
    }
}

// ---------------------------------------------------------------------------------------------
// Penalty and slack

struct PenaltyCase {
    // One chain of edges 0 -> 1 -> 2 and so on, with the penalty that must be derived from its
    // costs. The expected value is the sum of the dearest cost table plus 1: costs 2 and 5 give 8,
    // and own costs 40 and 60 give 101.
    const char* name;
    McfModel::Type type;
    std::vector<double> costs;
    std::vector<double> ownCosts;  // of a second commodity; empty: none
    double demand;
    double expected;
};

std::string penaltyName(const testing::TestParamInfo<PenaltyCase>& info) { return info.param.name; }

class McfPenalty : public testing::TestWithParam<PenaltyCase> {};

TEST_P(McfPenalty, LiesAboveEveryCostTable) {
    const PenaltyCase& p = GetParam();
    McfModel model(p.type);
    quiet(model);
    // Edge i joins vertex i to vertex i + 1, so n costs make a chain of n + 1 vertices and the
    // demand from 0 to n has a single route over all edges.
    for (std::size_t i = 0; i < p.costs.size(); ++i)
        model.addEdge(VertexId(std::uint32_t(i)), VertexId(std::uint32_t(i + 1)), p.costs[i], -1.0);
    model.addCommodity(VertexId(0), VertexId(std::uint32_t(p.costs.size())), p.demand);
    // The second commodity starts at 1, not at 0, because a second one from 0 to the same end
    // would be refused as a duplicate pair. It therefore needs at least two edges.
    if (!p.ownCosts.empty())
        model.addCommodityGraph(VertexId(1), VertexId(std::uint32_t(p.costs.size())), 1.0,
                                std::vector<double>(p.ownCosts), {}, {}, {});
    // The mode is fixed so that the unmet demand checked below comes from demand slacks. A penalty
    // below the routing cost would make the solver prefer those slacks to the route.
    model.setSlackMode(McfModel::SlackMode::Demands);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_DOUBLE_EQ(model.impl().penalty, p.expected);
    // Every demand is routable: no slack may be used.
    for (const double unmet : model.getSolution().unmetDemand) EXPECT_EQ(unmet, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Derived, McfPenalty,
    testing::Values(
        PenaltyCase{"OneEdge", McfModel::Type::Path, {3.0}, {}, 1.0, 4.0},
        PenaltyCase{"TwoEdges", McfModel::Type::Path, {2.0, 5.0}, {}, 1.0, 8.0},
        // A commodity's own costs may be dearer than the model's.
        PenaltyCase{"OwnCostsDearer", McfModel::Type::Path, {2.0, 5.0}, {40.0, 60.0}, 1.0, 101.0},
        // A large tree demand must not scale the penalty below the routing cost.
        PenaltyCase{"TreeLargeDemand", McfModel::Type::Tree, {50.0, 49.0}, {}, 1e8, 100.0}),
    penaltyName);

TEST(McfModelSlack, AutoSlackShowsUnmetDemand) {
    // Capacity 2 on the only route 0 -> 1 -> 2 of a demand of 5: 3 units stay unmet.
    McfModel model(McfModel::Type::Path);
    quiet(model);
    model.addEdge(VertexId(0), VertexId(1), 1.0, 2.0);
    model.addEdge(VertexId(1), VertexId(2), 1.0, -1.0);
    model.addCommodity(VertexId(0), VertexId(2), 5.0);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    const McfSolution s = model.getSolution();
    ASSERT_EQ(s.unmetDemand.size(), 1u);
    EXPECT_NEAR(s.unmetDemand[0], 3.0, 1e-9);
    EXPECT_NEAR(s.edgeFlows[0], 2.0, 1e-9);
    // The two routed units cost 2 each and the three unmet ones the penalty. With edge costs of 1
    // and 1 the penalty is 1 + 1 + 1 = 3, so the total is 4 + 9 = 13.
    EXPECT_NEAR(s.cost, 2.0 * 2.0 + 3.0 * model.impl().penalty, 1e-6);

    // The same model without slack has no way to leave 3 of the 5 units behind, so the shortage
    // shows as a status and not as a cost.
    model.setSlackMode(McfModel::SlackMode::NoneType);
    EXPECT_EQ(model.solve(), IModel::Status::Infeasible);
}

TEST(McfModelSlack, AutoPicksEdgesWhenFewerEdgesThanDemandRows) {
    McfModel model(McfModel::Type::Path);
    quiet(model);
    model.addEdge(VertexId(0), VertexId(1), 1.0, 10.0);
    model.addEdge(VertexId(1), VertexId(0), 1.0, 10.0);
    model.addCommodity(VertexId(0), VertexId(1), 1.0);
    model.addCommodity(VertexId(1), VertexId(0), 1.0);
    // This commodity needs no flow, but it brings the demand rows to three against two edges.
    // Without it the counts would be equal, and the edges would not be the smaller choice.
    model.addCommodity(VertexId(0), VertexId(0), 0.0);
    ASSERT_NO_THROW(model.solve());
    EXPECT_EQ(model.impl().slackModeUsed, McfModel::SlackMode::Edges);
    // The choice goes to slackModeUsed, and slackMode keeps what the user asked for. Writing the
    // choice back would turn Auto into Edges for later solves, even if the tables had changed by
    // then.
    EXPECT_EQ(model.impl().slackMode, McfModel::SlackMode::Auto);
}

// ---------------------------------------------------------------------------------------------
// Flows

TEST(McfModelFlows, TreeFlowsAreUnitsOfDemand) {
    // Origin 0 sends 5 to vertex 2 and 3 to vertex 1 over 0 -> 1 -> 2: edge 0 carries 8 units,
    // edge 1 carries 5 (a tree column has value 1; its edges weigh the demand behind them).
    McfModel model(McfModel::Type::Tree);
    quiet(model);
    triangle(model);
    model.addCommodity(VertexId(0), VertexId(2), 5.0);
    model.addCommodity(VertexId(0), VertexId(1), 3.0);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    const McfSolution s = model.getSolution();
    EXPECT_NEAR(s.edgeFlows[0], 8.0, 1e-9);
    EXPECT_NEAR(s.edgeFlows[1], 5.0, 1e-9);
    EXPECT_NEAR(s.edgeFlows[2], 0.0, 1e-9);
    // The 5 units pay 2 each and the 3 units pay 1 each. This equals the flow on edges 0 and 1
    // times their cost, 8 + 5, so cost and flows must use the same unit.
    EXPECT_NEAR(s.cost, 13.0, 1e-9);
}

TEST(McfModelFlows, SameResultWithOneAndFourThreadsAndAgain) {
    test::McfInstanceShape shape;
    shape.maxVertices = 9;
    shape.maxCommodities = 8;
    shape.fractional = true;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const test::McfInstance inst = test::randomMcfInstance(seed, shape);
        McfModel model(McfModel::Type::Path);
        quiet(model);
        test::fillMcfModel(model, inst);
        // With demand slacks a random instance whose capacities are too small still has an optimal
        // solution, so the status can be asserted for all six seeds.
        model.setSlackMode(McfModel::SlackMode::Demands);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        const double one = model.getSolution().cost;
        // The model is kept and only the thread count changes, so the second solve also covers a
        // rebuild over the remains of the first.
        model.setParam("NumThreads", 4);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        // The tolerance is relative for costs above 1 and absolute below. Exact equality would ask
        // too much, as threads may add and price columns in another order.
        EXPECT_NEAR(model.getSolution().cost, one, 1e-6 * std::max(1.0, one));
        // The count is taken after a solve with four threads and compared with another of the same
        // kind, since the number of blocks may depend on the threads in use.
        const std::uint64_t blocks = model.impl().memAllocator.numBlocks();
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution().cost, one, 1e-6 * std::max(1.0, one));
        // A rebuild of the same size reuses the search blocks of the last one.
        EXPECT_EQ(model.impl().memAllocator.numBlocks(), blocks);
    }
}

// ---------------------------------------------------------------------------------------------
// Settings of a build

TEST(McfModelSettings, WritesOfABuildDoNotReachTheNextOne) {
    McfModel model(McfModel::Type::Path);
    quiet(model);
    triangle(model, 4.0);
    // Own costs give each of the two commodities its own graph. Both lists are flat, so the path
    // with the fewest edges is the cheapest: for commodity 0 the direct edge at 1 instead of two
    // edges at 2.
    model.addCommodityGraph(VertexId(0), VertexId(2), 1.0, {1.0, 1.0, 1.0}, {}, {}, {});
    model.addCommodityGraph(VertexId(1), VertexId(2), 1.0, {2.0, 2.0, 2.0}, {}, {}, {});
    model.setPreferMaster(true);
    model.setSlackMode(McfModel::SlackMode::Edges);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    // One graph per commodity: neither the single-graph filter nor the start columns apply.
    EXPECT_FALSE(model.impl().buildSettings->MCF_DoPricingFilter);
    EXPECT_EQ(model.impl().buildSettings->MCF_MaxInitialColIterations, 0u);
    // With the master preferred, the build raises this value to 2^31 - 1 in its own copy of the
    // settings. The user's value of 5, checked next, must stay as it was.
    EXPECT_EQ(model.impl().buildSettings->Master_MinColInactivity, 2147483647u);
    EXPECT_EQ(model.impl().settings.Master_MinColInactivity, 5u);
    EXPECT_FALSE(model.impl().settings.Master_PreferLazyCuts);
    // Commodity 0 takes its edge 0 -> 2 (1), commodity 1 its edge 1 -> 2 (2).
    EXPECT_NEAR(model.getSolution().cost, 1.0 + 2.0, 1e-9);

    // If the raised value had been written into the user's settings, this build would start from
    // it and could not return to 5.
    model.setPreferMaster(false);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_EQ(model.impl().buildSettings->Master_MinColInactivity, 5u);
}

// A solve with start columns leaves the parameters it runs under as they were: the start columns
// keep one path per commodity for themselves, in the solve, not by rewriting Pricer_MaxNumCols.
// Edge 1 -> 2 carries one unit: commodity 0 takes 0 -> 2 (5), commodity 1 its edge 1 -> 2 (1).
// The log at its finest level shows that the start columns ran and found paths.
TEST(McfModelSettings, StartColumnsLeaveTheRunSettingsUnchanged) {
    const std::filesystem::path logPath =
        test::scratchPath("tarvek_mcf_start").string() + ".log";
    {
        McfModel model(McfModel::Type::Path);
        quiet(model);
        // This lifts the file part of quiet() and leaves the other log level alone. It has to come
        // after quiet(), which would otherwise set it back.
        model.setParam("LogLevelFile", 0);
        model.setParam("LogFilepath", logPath.string());
        // What the build sets for a single graph with edge slacks: the run's record then equals
        // the user's.
        model.setParam("MCF_MaxInitialColIterations", 1);
        triangle(model, 1.0);
        model.addCommodity(VertexId(0), VertexId(2), 1.0);
        model.addCommodity(VertexId(1), VertexId(2), 1.0);
        model.setSlackMode(McfModel::SlackMode::Edges);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution().cost, 5.0 + 1.0, 1e-9);
        ASSERT_NE(model.impl().buildSettings, nullptr);
        // The comparison takes in all the parameters through a helper, so it also notices a
        // parameter that the start columns change for their own use and forget to restore.
        test::expectSameParameters(*model.impl().buildSettings, model.impl().settings);
    }
    // The model's logger wrote every line when the model went.
    std::ifstream in(logPath);
    // The number behind the mark is added up over all matching lines. std::stoull stops at the
    // first character that is no digit and throws if there is none, so a changed log format fails
    // the test.
    std::uint64_t startColumns = 0;
    bool ran = false;
    const std::string mark = "Generate starting columns: ";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(mark);
        if (at == std::string::npos) continue;
        ran = true;
        startColumns += std::stoull(line.substr(at + mark.size()));
    }
    // The stream is closed before the removal because some platforms refuse to delete a file that
    // is still open.
    in.close();
    std::filesystem::remove(logPath);
    // Two separate results: the first tells whether the step ran at all, the second whether it
    // found a path. A sum of 0 alone could not tell these apart.
    EXPECT_TRUE(ran);
    EXPECT_GT(startColumns, 0u);
}

// The worker cap of a solve ends with it: a model solved with one thread that stays alive must
// not hold every later solve of the process to one thread.
TEST(McfModelSettings, TheWorkerCapOfASolveEndsWithIt) {
    // The value is read at run time because it depends on the machine and on other caps in force;
    // the test asks for the same value again, not for a fixed one.
    const auto before =
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    McfModel model(McfModel::Type::Path);
    quiet(model);  // NumThreads 1
    triangle(model);
    model.addCommodity(VertexId(0), VertexId(2), 1.0);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_EQ(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism),
              before);
    EXPECT_NEAR(model.getSolution().cost, 2.0, 1e-9);
    // The model is still alive here and its result can still be read, so ending the cap has not
    // cost the caller the solved state.
    EXPECT_GT(model.impl().numColumns, 0u);
}

TEST(McfModelSettings, ProfileOfANewModel) {
    // No solve takes place, so the values are those the constructor leaves. Users can still
    // override them with setParam, as EdgeIdsAndClearData does with the gap.
    McfModel model(McfModel::Type::Tree);
    const Settings& s = model.impl().settings;
    EXPECT_FALSE(s.Master_NgSet_Enable);
    EXPECT_FALSE(s.Master_UseGraphConvexityRows);
    EXPECT_TRUE(s.MCF_DoReducedCostLowerBoundCalculation);
    EXPECT_EQ(s.Pricer_MaxNumCols, 50000u);
    EXPECT_EQ(s.Master_LpGap, 1e-6);
    // The solver options are kept as text, so false and 1 are compared as strings. at() throws for
    // an absent key, which fails the test instead of passing over a missing option.
    EXPECT_EQ(s.LpSolverParam.at("output_flag"), "false");
    EXPECT_EQ(s.LpSolverParam.at("solver"), "simplex");
    EXPECT_EQ(s.LpSolverParam.at("simplex_strategy"), "1");  // dual
    EXPECT_TRUE(std::isnan(model.getUpperBound()));
    EXPECT_THROW(model.getSolution(), std::out_of_range);
}

// ---------------------------------------------------------------------------------------------
// Internal-model route with resources

TEST(McfModelResources, HopLimitForcesTheDirectEdge) {
    // 0 -> 1 -> 2 -> 3 costs 3, the direct edge 0 -> 3 costs 10. With at most 2 hops (each edge
    // uses 1 of a budget of 2) the cheap path is barred.
    McfModel model(McfModel::Type::Path);
    quiet(model);
    model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0);
    model.addEdge(VertexId(1), VertexId(2), 1.0, -1.0);
    model.addEdge(VertexId(2), VertexId(3), 1.0, -1.0);
    model.addEdge(VertexId(0), VertexId(3), 10.0, -1.0);
    model.addCommodity(VertexId(0), VertexId(3), 2.0);
    // The solve without resources comes first to show that the three-edge path is the natural
    // choice: 2 units x 3 = 6. The later change of route is then due to the hop limit.
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution().cost, 6.0, 1e-9);

    model.setPricing(McfModel::Pricing::Rcspp);
    // The list holds one use per edge, four in all, and the budget is 2. Over 0 -> 1 -> 2 -> 3 the
    // use would be 3, so the direct edge remains: 2 units x 10 = 20.
    model.setResources({IResource({}, {std::vector<std::int32_t>(4, 1)}, {2}, 0, "hops")});
    // The first list holds the feasibility rules and the second the update rules. The feasibility
    // rule names "u", so that name must match the update rule's.
    model.setRules({IRule(IRule::Type::Capacity, {"hops"}, {"u"}, "f")},
                   {IRule(IRule::Type::Capacity, {"hops"}, "u")});
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    const McfSolution s = model.getSolution();
    EXPECT_NEAR(s.cost, 20.0, 1e-9);
    EXPECT_NEAR(s.edgeFlows[3], 2.0, 1e-9);
    EXPECT_NEAR(s.edgeFlows[0], 0.0, 1e-9);
    EXPECT_EQ(model.impl().numGraphModels, 1u);
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// ---------------------------------------------------------------------------------------------
// Training records

// A scratch folder per test, removed afterwards.
class McfTrainingFiles : public testing::Test {
protected:
    // Leftovers of an interrupted run are removed first. The tests count the files in the folder,
    // so it has to be empty at the start.
    void SetUp() override {
        folder_ = test::scratchPath("mcf_training");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    // The framework calls this even after a failed ASSERT has ended the test body, so the folder
    // goes in that case too.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path(const char* name) const { return (folder_ / name).string(); }
    // Counts the direct entries of the folder, directories included, by walking to the
    // default-constructed iterator that marks the end.
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_),
                                                      std::filesystem::directory_iterator()));
    }
    std::filesystem::path folder_;
};

// Edges 0 and 1 lead into the dead end 4, which presolve removes from the resource graph: the
// inner ids of the later edges shift, the recorded path must not. Edge 3 has capacity 0, so the
// flow goes 0 -> 1 -> 3 over edges 2 and 5.
void deadEndModel(McfModel& model) {
    quiet(model);
    model.addEdge(VertexId(0), VertexId(4), 1.0, -1.0);
    model.addEdge(VertexId(1), VertexId(4), 1.0, -1.0);
    model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0);
    // Capacity 0 is a real limit, unlike -1. It closes the cheaper path 0 -> 1 -> 2 -> 3 at cost 3
    // and leaves 0 -> 1 -> 3 at 1 + 4 = 5.
    model.addEdge(VertexId(1), VertexId(2), 1.0, 0.0);
    model.addEdge(VertexId(2), VertexId(3), 1.0, -1.0);
    model.addEdge(VertexId(1), VertexId(3), 4.0, -1.0);
    model.addCommodity(VertexId(0), VertexId(3), 1.0);
    model.setPricing(McfModel::Pricing::Rcspp);
    // The budget of 5 is not meant to bind: the longest path from 0 to 3 has three edges. The
    // resource is there so that the solve runs on the resource graph.
    model.setResources({IResource({}, {std::vector<std::int32_t>(6, 1)}, {5}, 0, "hops")});
    model.setRules({IRule(IRule::Type::Capacity, {"hops"}, {"u"}, "f")},
                   {IRule(IRule::Type::Capacity, {"hops"}, "u")});
}

TEST_F(McfTrainingFiles, EachSolveExtendsTheTrainingDataAndRetrainsThePredictor) {
    McfModel model(McfModel::Type::Path);
    deadEndModel(model);
    const std::string dataPath = path("edges.train");
    const std::string modelPath = path("edges.model");
    // Both paths are set while collection is still off, to show that a path alone does not start
    // the recording.
    model.setParam("ML_EdgePredictionTrainingDataPath", dataPath);
    model.setParam("ML_EdgePredictionModelPath", modelPath);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_EQ(filesInFolder(), 0u);  // collection is off by default

    model.setParam("ML_EdgePredictionCollectTraining", true);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution().edgeFlows[5], 1.0, 1e-9);
    ml::TrainingCollector first;
    ASSERT_TRUE(first.load(dataPath));
    EXPECT_EQ(first.totalRecorded(), 1u);
    // The path in model edge ids; usage counts run over all six edges.
    EXPECT_EQ(first.edgeUsageCount(), (std::vector<std::uint64_t>{0, 0, 1, 0, 0, 1}));
    const auto features = model.impl().edgeFeatures();
    std::vector<std::vector<double>> positives, negatives;
    for (const auto& sample : first.samples())
        (sample.label == 1.0 ? positives : negatives).push_back(sample.features);
    // The order in which the path's edges are recorded does not matter, so both sides are sorted.
    // The negatives are compared as they come, in rising order of edge id.
    std::sort(positives.begin(), positives.end());
    auto expectedPositives = std::vector<std::vector<double>>{features[2], features[5]};
    std::sort(expectedPositives.begin(), expectedPositives.end());
    EXPECT_EQ(positives, expectedPositives);
    // Two path edges of six: step floor(6 / 7) = 1 gives the other four edges as negatives.
    EXPECT_EQ(negatives, (std::vector<std::vector<double>>{features[0], features[1], features[3],
                                                           features[4]}));
    // The predictor file: a fresh predictor trained for 5 epochs on the file's samples.
    ml::EdgePredictor expected(10);
    first.trainPredictor(expected, 5);
    ml::EdgePredictor stored(10);
    ASSERT_TRUE(stored.load(modelPath));
    EXPECT_TRUE(stored.isTrained());
    // The weights are compared exactly, not within a tolerance. That needs training that gives the
    // same result for the same samples in the same order, and a file that returns the numbers
    // unchanged.
    EXPECT_EQ(stored.weights(), expected.weights());
    EXPECT_EQ(stored.bias(), expected.bias());

    // The second solve reads what the first wrote and adds to it.
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    ml::TrainingCollector second;
    ASSERT_TRUE(second.load(dataPath));
    EXPECT_EQ(second.totalRecorded(), 2u);
    EXPECT_EQ(second.edgeUsageCount(), (std::vector<std::uint64_t>{0, 0, 2, 0, 0, 2}));
    // The second solve takes the same path, so it adds as many samples as the first. Counts and
    // samples double instead of being replaced.
    EXPECT_EQ(second.numSamples(), 2 * first.numSamples());
    // The file now holds the samples of both solves, and all of them are used for five more
    // epochs. The expected predictor must not be created anew here, or its weights would lack the
    // first round.
    second.trainPredictor(expected, 5);  // continues from the first solve's predictor
    ASSERT_TRUE(stored.load(modelPath));
    EXPECT_EQ(stored.weights(), expected.weights());
    EXPECT_EQ(stored.bias(), expected.bias());
    // The training data and the predictor are the two files expected. The second solve rewrites
    // both in place and adds none.
    EXPECT_EQ(filesInFolder(), 2u);  // no temporary left behind
}

TEST_F(McfTrainingFiles, AnEmptyPathSkipsItsFileAndAnUnwritableOneLeavesTheSolveAlone) {
    McfModel model(McfModel::Type::Path);
    deadEndModel(model);
    model.setParam("ML_EdgePredictionCollectTraining", true);
    // The predictor path is left unset in this part, so the solve writes the training data and
    // nothing else.
    model.setParam("ML_EdgePredictionTrainingDataPath", path("edges.train"));
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_TRUE(std::filesystem::exists(path("edges.train")));
    EXPECT_EQ(filesInFolder(), 1u);

    // The folder "missing" does not exist, so neither file can be written there. The solve must
    // still report its optimum, and the count of 1 below shows that it did not create the folder
    // either.
    model.setParam("ML_EdgePredictionTrainingDataPath", path("missing/edges.train"));
    model.setParam("ML_EdgePredictionModelPath", path("missing/edges.model"));
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution().cost, 5.0, 1e-9);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST(McfModelTraining, CostFeaturesKeepTheSign) {
    McfModel model(McfModel::Type::Path);
    model.addEdge(VertexId(0), VertexId(1), -4.0, -1.0);
    model.addEdge(VertexId(1), VertexId(2), 2.0, 8.0);
    // The vertices are collected by hand because no solve runs: with the default pricing, a solve
    // would refuse the negative cost before any feature was computed.
    model.impl().collectVertices();
    const auto features = model.impl().edgeFeatures();
    EXPECT_EQ(features[0][0], -1.0);
    // The logarithm is taken of the magnitude and the sign put back, giving about -1.609.
    // log1p(-4) itself would be NaN and would spoil the training.
    EXPECT_DOUBLE_EQ(features[0][1], -std::log1p(4.0));
    EXPECT_EQ(features[1][4], 1.0);  // 8 of the largest capacity 8
    EXPECT_EQ(features[0][2], 1.0);  // one edge leaves 0, the most leaving any vertex
}

}  // namespace
}  // namespace tarvek
