// McfModel against the compact arc-flow LP on seeded random instances: same status, same optimal
// cost, and flows that meet the demands, the capacities and the side constraints and cost what
// the solution says.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "mcf/McfModel.hpp"
#include "support/McfInstances.hpp"

namespace tarvek {
namespace {

using test::McfInstance;
using test::McfInstanceShape;

// Cost checks multiply this by max(1, |cost|): a cost of 0.2 is compared to within 1e-6, a cost of
// 1e7 to within 10. The floor of 1 keeps the tolerance from shrinking to nothing when the optimal
// cost is near zero.
constexpr double kRelativeTolerance = 1e-6;
// Absolute, and meant for a single flow or a single unmet demand. Sums over several edges get the
// looser 1e-5, because the errors of their terms add up.
constexpr double kFlowTolerance = 1e-6;

// One row of the table below. Rows are written as positional aggregates, so the field order is
// part of the table: inserting or moving a field changes what existing rows mean. The last two
// fields have defaults and may be left out, but a row that sets startPasses has to spell out
// preferMaster first.
struct OracleCase {
    const char* name;
    McfModel::Type type;
    McfModel::SlackMode slack;
    McfInstanceShape shape;
    unsigned threads;
    // Master options: the single-graph pricing filter, and start-column passes with overload
    // prices (0: what the build chooses).
    bool preferMaster = false;
    // At 0 the test does not touch the parameter at all, instead of passing a zero to the model.
    unsigned startPasses = 0;
};

// GoogleTest appends this to the test name, so row names must be unique within the suite and
// contain only letters and digits.
std::string caseName(const testing::TestParamInfo<OracleCase>& info) { return info.param.name; }

// The seeds of a case: CI runs the first few; TARVEK_ORACLE_SCALE multiplies their number and
// TARVEK_ORACLE_FIRST_SEED moves their start, for a longer hunt by hand.
std::uint32_t fromEnvironment(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    // Text without a leading number parses as 0 and, like zero and negative values, ends in the
    // fallback. A scale of 0 therefore cannot empty the seed range.
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? static_cast<std::uint32_t>(value) : fallback;
}
// Both ends are included, which is why the loops run with <=.
struct SeedRange {
    std::uint32_t first;
    std::uint32_t last;
};
// With count 24 and nothing set in the environment this gives seeds 1 to 24. With a first seed of
// 101 and a scale of 10 it gives 101 to 340, which is 240 seeds.
SeedRange seeds(std::uint32_t count) {
    const std::uint32_t first = fromEnvironment("TARVEK_ORACLE_FIRST_SEED", 1);
    return {first, first + count * fromEnvironment("TARVEK_ORACLE_SCALE", 1) - 1};
}

// Carries the parameter and no state; each seed builds its own instance and model inside the test
// body.
class McfOracle : public testing::TestWithParam<OracleCase> {};

// Net outflow per vertex of the summed flows equals what the commodities deliver.
void expectFlowsFeasible(const McfInstance& inst, const McfSolution& s, McfModel::SlackMode slack) {
    // The two size checks come first because the loops below index both vectors by the instance's
    // edges and commodities. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(s.edgeFlows.size(), inst.edges.size());
    ASSERT_EQ(s.unmetDemand.size(), inst.commodities.size());
    std::vector<double> net(inst.numVertices, 0.0);
    for (std::size_t e = 0; e < inst.edges.size(); ++e) {
        EXPECT_GE(s.edgeFlows[e], -kFlowTolerance);
        net[inst.edges[e].source] += s.edgeFlows[e];
        net[inst.edges[e].target] -= s.edgeFlows[e];
        // A capacity of -1 marks an edge without a limit, so there is nothing to compare. With
        // edge slack the flow may exceed the capacity at a price, so the bound is not checked in
        // that mode either.
        if (inst.edges[e].capacity != -1.0 && slack != McfModel::SlackMode::Edges) {
            EXPECT_LE(s.edgeFlows[e], inst.edges[e].capacity + kFlowTolerance) << "edge " << e;
        }
    }
    std::vector<double> expected(inst.numVertices, 0.0);
    for (std::size_t k = 0; k < inst.commodities.size(); ++k) {
        const auto& c = inst.commodities[k];
        EXPECT_GE(s.unmetDemand[k], 0.0);
        EXPECT_LE(s.unmetDemand[k], c.demand + kFlowTolerance);
        // Only demand slack may leave demand unserved; in the other modes the whole demand has to
        // arrive.
        if (slack != McfModel::SlackMode::Demands) {
            EXPECT_NEAR(s.unmetDemand[k], 0.0, kFlowTolerance);
        }
        // A demand of 5 with 2 unmet delivers 3: the origin must send out 3 more than it takes in,
        // and the destination must take in 3 more than it sends out. For a commodity whose origin
        // is its destination the two updates cancel, so it adds no requirement.
        const double delivered = c.demand - s.unmetDemand[k];
        expected[c.origin] += delivered;
        expected[c.destination] -= delivered;
    }
    // A vertex that flow merely passes through has an expected value of 0. The balance is checked
    // on the sum over the commodities, since edgeFlows does not tell them apart.
    for (std::uint32_t v = 0; v < inst.numVertices; ++v)
        EXPECT_NEAR(net[v], expected[v], 1e-5) << "vertex " << v;
    // Side constraints are upper bounds on a weighted sum of edge flows. They are skipped under
    // edge slack, as the capacities are above.
    if (slack != McfModel::SlackMode::Edges)
        for (const auto& side : inst.sides) {
            double lhs = 0.0;
            for (const auto& [coefficient, edge] : side.terms)
                lhs += coefficient * s.edgeFlows[edge];
            EXPECT_LE(lhs, side.rhs + 1e-5);
        }
}

// Solves each seed twice, with the model and with the compact LP, and takes the LP's verdict as
// the truth. Infeasible seeds compare the status only; feasible ones go on to cost, bounds, flows
// and, where it can be done, a cost recomputed from the flows.
TEST_P(McfOracle, MatchesCompactArcFlowLp) {
    const OracleCase& param = GetParam();
    int feasibleSeen = 0, infeasibleSeen = 0;
    const SeedRange range = seeds(24);
    for (std::uint32_t seed = range.first; seed <= range.last; ++seed) {
        // Adds the seed to any failure message in this iteration, so that a failing instance can
        // be generated again on its own.
        SCOPED_TRACE("seed " + std::to_string(seed));
        const McfInstance inst = test::randomMcfInstance(seed, param.shape);
        McfModel model(param.type);
        model.setParam("LogLevel", 6);
        model.setParam("LogLevelFile", 6);
        model.setParam("LogFilepath", "");
        model.setParam("NumThreads", static_cast<int>(param.threads));
        model.setSlackMode(param.slack);
        model.setPreferMaster(param.preferMaster);
        if (param.startPasses != 0)
            model.setParam("MCF_MaxInitialColIterations", static_cast<int>(param.startPasses));
        test::fillMcfModel(model, inst);
        const IModel::Status status = model.solve();
        // The same penalty prices unmet demand in the reference LP and in the recomputed cost
        // further down, so the model agrees with both only if it charges that amount too.
        const double penalty = test::mcfDerivedPenalty(inst);
        const test::CompactResult compact =
            test::solveCompactMcf(inst, param.type, param.slack, penalty);
        if (!compact.feasible) {
            ++infeasibleSeen;
            // EXPECT lets the remaining seeds run, and the continue skips the solution checks,
            // which have nothing to compare against here.
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ++feasibleSeen;
        // ASSERT, because the checks below read a solution; a wrong status ends the test at this
        // seed.
        ASSERT_EQ(status, IModel::Status::Optimal);
        const McfSolution s = model.getSolution();
        EXPECT_NEAR(s.cost, compact.cost,
                    kRelativeTolerance * std::max(1.0, std::abs(compact.cost)));
        // At optimality the upper bound has to be the cost of the returned solution, and the lower
        // bound may pass it only by rounding.
        EXPECT_NEAR(model.getUpperBound(), s.cost, 1e-6 * std::max(1.0, std::abs(s.cost)));
        EXPECT_LE(model.getLowerBound(),
                  model.getUpperBound() + 1e-6 * std::max(1.0, std::abs(s.cost)));
        expectFlowsFeasible(inst, s, param.slack);

        // Without per-commodity costs the summed flows and the slack price the solution.
        bool ownCosts = false;
        // One commodity with its own edge costs is enough to rule out the recomputation: a summed
        // flow does not say which commodity's cost applies to which part of it.
        for (const auto& c : inst.commodities) ownCosts = ownCosts || !c.edgeCosts.empty();
        // Edge slack is left out because its cost appears in neither edgeFlows nor unmetDemand. As
        // an example of the sum, 3 units on an edge of cost 2 plus 1 unmet unit at a penalty of 50
        // must give 56.
        if (!ownCosts && param.slack != McfModel::SlackMode::Edges) {
            double cost = 0.0;
            for (std::size_t e = 0; e < inst.edges.size(); ++e)
                cost += inst.edges[e].cost * s.edgeFlows[e];
            for (const double unmet : s.unmetDemand) cost += penalty * unmet;
            EXPECT_NEAR(cost, s.cost, 1e-5 * std::max(1.0, std::abs(s.cost)));
        }
    }
    // Without slack and with some edges capacitated, at least one seed must be infeasible.
    // Otherwise the status comparison for infeasible instances would pass without having run.
    if (param.slack == McfModel::SlackMode::NoneType && param.shape.capacitatedShare > 0.0) {
        EXPECT_GT(infeasibleSeen, 0) << "the table row should reach infeasible instances";
    }
    // Guards against a row whose seeds are all infeasible, where no cost or flow would have been
    // compared.
    EXPECT_GT(feasibleSeen, 0);
}

// A loose node gap stops column generation early; the solve may then keep the solution it has,
// but only the gap it proved may call that solution optimal. With Master_LpGap 0.5 some 37 of 100
// random models once ended Optimal above the LP optimum.
TEST(McfOracleGap, LooseNodeGapsClaimOptimalOnlyAtTheLpOptimum) {
    McfInstanceShape s;
    s.capacitatedShare = 0.6;
    s.maxCapacity = 4.0;
    s.fractional = true;
    struct Gap {
        const char* name;
        double value;
    };
    // Counted over all three gap settings together, so a single setting may leave none unproven.
    int unproven = 0;
    for (const Gap gap : {Gap{"Master_LpGap", 0.5}, Gap{"Master_LpGap", 1e30}, Gap{"Master_LpGapAbs", 1e30}}) {
        const SeedRange range = seeds(24);
        for (std::uint32_t seed = range.first; seed <= range.last; ++seed) {
            SCOPED_TRACE(std::string(gap.name) + " seed " + std::to_string(seed));
            const McfInstance inst = test::randomMcfInstance(seed, s);
            McfModel model(McfModel::Type::Path);
            model.setParam("LogLevel", 6);
            model.setParam("LogLevelFile", 6);
            model.setParam("LogFilepath", "");
            model.setParam("NumThreads", 1);
            // Demand slack lets a tight instance leave demand unmet instead of becoming
            // infeasible, which is what the feasibility assertion below relies on.
            model.setSlackMode(McfModel::SlackMode::Demands);
            model.setParam(gap.name, gap.value);
            test::fillMcfModel(model, inst);
            const IModel::Status status = model.solve();
            const test::CompactResult compact = test::solveCompactMcf(
                inst, McfModel::Type::Path, McfModel::SlackMode::Demands, test::mcfDerivedPenalty(inst));
            ASSERT_TRUE(compact.feasible);
            const double tolerance = kRelativeTolerance * std::max(1.0, std::abs(compact.cost));
            // Read for either status: a solve that stops early is still expected to hold a
            // solution with a cost.
            const double cost = model.getSolution().cost;
            // A claim of Optimal is held to the LP optimum on both sides. Any other outcome must
            // be NodeLimit, and its cost is bounded from below only, since a feasible solution
            // cannot beat the optimum. With an optimum of 100, NodeLimit at 130 passes, Optimal at
            // 130 fails, and 99 fails for both.
            if (status == IModel::Status::Optimal) {
                EXPECT_NEAR(cost, compact.cost, tolerance);
            } else {
                EXPECT_EQ(status, IModel::Status::NodeLimit);
                EXPECT_GE(cost, compact.cost - tolerance);
                ++unproven;
            }
        }
    }
    EXPECT_GT(unproven, 0) << "the loose gaps should leave some solves unproven";
}

// Sets the fields that most rows vary; everything else keeps the defaults of McfInstanceShape. The
// wrappers below take a shape by value and return the changed copy, so they can be nested around
// this call.
McfInstanceShape shape(double capacitated, std::uint32_t sides, bool ownCosts, bool fractional,
                       double maxCapacity = 8.0) {
    McfInstanceShape s;
    s.capacitatedShare = capacitated;
    s.sideConstraints = sides;
    s.ownCosts = ownCosts;
    s.fractional = fractional;
    s.maxCapacity = maxCapacity;
    return s;
}

McfInstanceShape reach(McfInstanceShape s) {
    s.unreachable = true;
    return s;
}

McfInstanceShape atDestination(McfInstanceShape s) {
    s.atDestination = true;
    return s;
}

// Used with 1e7 in the large-cost rows, where the relative tolerance is what keeps the cost
// comparison meaningful.
McfInstanceShape scaled(McfInstanceShape s, double costScale) {
    s.costScale = costScale;
    return s;
}

using Type = McfModel::Type;
using Slack = McfModel::SlackMode;

INSTANTIATE_TEST_SUITE_P(
    Routes, McfOracle,
    testing::Values(
        // Direct route, one graph model per origin.
        OracleCase{"PathUncapacitated", Type::Path, Slack::NoneType, shape(0.0, 0, false, false),
                   1},
        OracleCase{"PathCapacitatedNoSlack", Type::Path, Slack::NoneType,
                   shape(0.6, 0, false, false, 4.0), 1},
        OracleCase{"PathDemandSlack", Type::Path, Slack::Demands, shape(0.6, 0, false, true, 4.0),
                   1},
        OracleCase{"PathEdgeSlack", Type::Path, Slack::Edges, shape(0.6, 0, false, false, 4.0), 1},
        OracleCase{"PathSideRows", Type::Path, Slack::Demands, shape(0.4, 2, false, true), 1},
        OracleCase{"PathSideRowsNoSlack", Type::Path, Slack::NoneType, shape(0.4, 2, false, false),
                   1},
        OracleCase{"PathFourThreads", Type::Path, Slack::Demands, shape(0.6, 1, false, true, 4.0),
                   4},
        // Direct route, one tree column family per origin.
        OracleCase{"TreeUncapacitated", Type::Tree, Slack::NoneType, shape(0.0, 0, false, false),
                   1},
        OracleCase{"TreeCapacitatedNoSlack", Type::Tree, Slack::NoneType,
                   shape(0.6, 0, false, false, 4.0), 1},
        OracleCase{"TreeDemandSlack", Type::Tree, Slack::Demands, shape(0.6, 0, false, true, 4.0),
                   1},
        OracleCase{"TreeEdgeSlack", Type::Tree, Slack::Edges, shape(0.6, 1, false, false, 4.0), 1},
        OracleCase{"TreeFourThreads", Type::Tree, Slack::Demands, shape(0.6, 1, false, true, 4.0),
                   4},
        // Through the internal model: one graph per commodity with its own costs.
        OracleCase{"OwnCostsNoSlack", Type::Path, Slack::NoneType, shape(0.5, 0, true, false, 4.0),
                   1},
        OracleCase{"OwnCostsDemandSlack", Type::Path, Slack::Demands,
                   shape(0.5, 1, true, true, 4.0), 1},
        OracleCase{"OwnCostsEdgeSlack", Type::Path, Slack::Edges, shape(0.5, 1, true, false, 4.0),
                   4},
        // Master options for single-graph models.
        OracleCase{"PathPricingFilter", Type::Path, Slack::Demands, shape(0.6, 1, false, true, 4.0),
                   1, true},
        OracleCase{"TreePricingFilter", Type::Tree, Slack::NoneType,
                   shape(0.6, 0, false, false, 4.0), 4, true},
        OracleCase{"PathStartColumnPasses", Type::Path, Slack::Demands,
                   shape(0.7, 1, false, false, 3.0), 1, false, 6},
        OracleCase{"TreeStartColumnPasses", Type::Tree, Slack::Demands,
                   shape(0.7, 0, false, true, 3.0), 4, true, 6},
        // Destinations out of reach, commodities at their destination, costs near the largest
        // the scaled path costs take.
        OracleCase{"TreeUnreachableDemandSlack", Type::Tree, Slack::Demands,
                   reach(shape(0.5, 0, false, true, 4.0)), 1},
        OracleCase{"TreeUnreachableNoSlack", Type::Tree, Slack::NoneType,
                   reach(shape(0.5, 0, false, false, 4.0)), 1},
        OracleCase{"TreeUnreachableEdgeSlack", Type::Tree, Slack::Edges,
                   reach(shape(0.5, 1, false, false, 4.0)), 4},
        OracleCase{"PathUnreachableDemandSlack", Type::Path, Slack::Demands,
                   reach(shape(0.5, 1, false, true, 4.0)), 1},
        OracleCase{"TreeAtDestination", Type::Tree, Slack::Demands,
                   atDestination(shape(0.6, 0, false, true, 4.0)), 1},
        OracleCase{"TreeAtDestinationNoSlack", Type::Tree, Slack::NoneType,
                   atDestination(shape(0.0, 0, false, false)), 1},
        OracleCase{"PathAtDestinationEdgeSlack", Type::Path, Slack::Edges,
                   atDestination(shape(0.6, 1, false, false, 4.0)), 1},
        OracleCase{"OwnCostsAtDestination", Type::Path, Slack::Demands,
                   atDestination(shape(0.5, 1, true, true, 4.0)), 1},
        OracleCase{"PathLargeCosts", Type::Path, Slack::Demands,
                   scaled(shape(0.6, 1, false, true, 4.0), 1e7), 1},
        OracleCase{"TreeLargeCosts", Type::Tree, Slack::Demands,
                   scaled(shape(0.6, 0, false, true, 4.0), 1e7), 1},
        OracleCase{"OwnCostsLargeCosts", Type::Path, Slack::NoneType,
                   scaled(shape(0.5, 0, true, false, 4.0), 1e7), 1}),
    caseName);

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// Resource routes against the path LP over every simple path within the hop limit: a hop
// resource (one unit per edge, at most `hops`) makes the pricing a resource-constrained search.
struct ResourceCase {
    const char* name;
    McfModel::SlackMode slack;
    test::McfInstanceShape shape;
    // Goes to both the model's resource limit and the reference's path enumeration; the two costs
    // are comparable only while both use the same number.
    std::uint32_t hops;
    unsigned threads;
};

std::string resourceName(const testing::TestParamInfo<ResourceCase>& info) {
    return info.param.name;
}

// Separate from McfOracle because a fixture is tied to one parameter type.
class McfResourceOracle : public testing::TestWithParam<ResourceCase> {};

// The reference lists paths explicitly because the arc-flow LP knows no hop limit: it could send
// flow along a longer, cheaper path that the model must refuse.
TEST_P(McfResourceOracle, MatchesThePathLpOfEveryPathWithinTheLimit) {
    const ResourceCase& param = GetParam();
    int feasibleSeen = 0;
    const SeedRange range = seeds(16);
    for (std::uint32_t seed = range.first; seed <= range.last; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const test::McfInstance inst = test::randomMcfInstance(seed, param.shape);
        McfModel model(McfModel::Type::Path);
        model.setParam("LogLevel", 6);
        model.setParam("LogLevelFile", 6);
        model.setParam("LogFilepath", "");
        model.setParam("NumThreads", static_cast<int>(param.threads));
        model.setSlackMode(param.slack);
        model.setPricing(McfModel::Pricing::Rcspp);
        test::fillMcfModel(model, inst);
        // Built per instance, as the consumption vector needs one entry for each edge. Each entry
        // is 1, so a path uses as many units as it has edges: with a limit of 2, a path of two
        // edges fits and one of three does not.
        model.setResources({IResource({}, {std::vector<std::int32_t>(inst.edges.size(), 1)},
                                      {std::int32_t(param.hops)}, 0, "hops")});
        // Both rules refer to the resource by the name given to it above, so the strings have to
        // change together.
        model.setRules({IRule(IRule::Type::Capacity, {"hops"}, {"u"}, "f")},
                       {IRule(IRule::Type::Capacity, {"hops"}, "u")});
        const IModel::Status status = model.solve();
        const test::CompactResult reference =
            test::solveEnumeratedMcf(inst, param.hops, param.slack, test::mcfDerivedPenalty(inst));
        if (!reference.feasible) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ++feasibleSeen;
        ASSERT_EQ(status, IModel::Status::Optimal);
        const McfSolution s = model.getSolution();
        EXPECT_NEAR(s.cost, reference.cost,
                    kRelativeTolerance * std::max(1.0, std::abs(reference.cost)));
        // Checks balance, capacities and side constraints on the summed flows. Single paths cannot
        // be read from those sums, so the hop limit is covered by the cost comparison before it.
        expectFlowsFeasible(inst, s, param.slack);
    }
    EXPECT_GT(feasibleSeen, 0);
}

// Keeps instances small because the reference enumerates simple paths, whose number grows quickly
// with the vertices. With 6 vertices and one edge per ordered pair, a limit of 3 hops already
// allows 1 + 4 + 12 = 17 paths between two vertices.
McfInstanceShape resourceShape(double capacitated, std::uint32_t sides, bool ownCosts) {
    McfInstanceShape s;
    s.minVertices = 4;
    s.maxVertices = 6;
    s.maxCommodities = 4;
    s.capacitatedShare = capacitated;
    s.maxCapacity = 4.0;
    s.sideConstraints = sides;
    s.ownCosts = ownCosts;
    return s;
}

// The fourth value of a row is the hop limit and the fifth the thread count, both plain integers,
// so swapping them would still compile.
INSTANTIATE_TEST_SUITE_P(
    Routes, McfResourceOracle,
    testing::Values(
        // One graph shared by every commodity (model-wide resources only).
        ResourceCase{"SharedGraphNoSlack", McfModel::SlackMode::NoneType,
                     resourceShape(0.5, 0, false), 2, 1},
        ResourceCase{"SharedGraphDemandSlack", McfModel::SlackMode::Demands,
                     resourceShape(0.6, 1, false), 2, 1},
        ResourceCase{"SharedGraphEdgeSlackFourThreads", McfModel::SlackMode::Edges,
                     resourceShape(0.6, 0, false), 3, 4},
        // One graph per commodity (own costs) with the model's resources.
        ResourceCase{"OwnCostsNoSlack", McfModel::SlackMode::NoneType, resourceShape(0.5, 1, true),
                     3, 1},
        ResourceCase{"OwnCostsDemandSlackFourThreads", McfModel::SlackMode::Demands,
                     resourceShape(0.6, 0, true), 2, 4}),
    resourceName);

}  // namespace
}  // namespace tarvek
