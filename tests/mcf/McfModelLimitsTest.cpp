// McfModel at the edges of its input: destinations out of reach, commodities already at their
// destination, the largest numbers it takes, vertex ids and thread counts that must not decide
// its memory, and what a solve that raises leaves behind.

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcf/McfModel.hpp"
#include "mcf/McfModelImpl.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"

namespace tarvek {
namespace {

using Type = McfModel::Type;
using Slack = McfModel::SlackMode;

void quiet(McfModel& model) {
    model.setParam("LogLevel", 6);
    model.setParam("LogLevelFile", 6);
    model.setParam("LogFilepath", "");
    model.setParam("NumThreads", 1);
}

const char* slackName(Slack slack) {
    switch (slack) {
        case Slack::Auto: return "Auto";
        case Slack::NoneType: return "NoneType";
        case Slack::Demands: return "Demands";
        case Slack::Edges: return "Edges";
    }
    return "?";
}

// ---------------------------------------------------------------------------------------------
// A destination its origin cannot reach is unmet in either type: a tree column must deliver to
// every destination of its origin or not exist.

TEST(McfModelReach, UnreachableDestinationIsUnmetInBothTypes) {
    // Edges 0 -> 1 and 2 -> 3; origin 0 reaches 1 but not 3. The penalty is 1 + 1 + 1 = 3.
    for (const Type type : {Type::Path, Type::Tree}) {
        for (const Slack slack : {Slack::Auto, Slack::Demands, Slack::NoneType, Slack::Edges}) {
            SCOPED_TRACE(std::string(type == Type::Path ? "Path " : "Tree ") + slackName(slack));
            McfModel model(type);
            quiet(model);
            model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0);
            model.addEdge(VertexId(2), VertexId(3), 1.0, -1.0);
            model.addCommodity(VertexId(0), VertexId(1), 1.0);
            model.addCommodity(VertexId(0), VertexId(3), 1.0);
            model.setSlackMode(slack);
            const IModel::Status status = model.solve();
            if (slack == Slack::NoneType || slack == Slack::Edges) {
                EXPECT_EQ(status, IModel::Status::Infeasible);
                continue;
            }
            ASSERT_EQ(status, IModel::Status::Optimal);
            const McfSolution s = model.getSolution();
            if (type == Type::Path) {
                // Commodity 0 routed (1), commodity 1 on slack (3).
                EXPECT_NEAR(s.cost, 1.0 + 3.0, 1e-9);
                EXPECT_NEAR(s.unmetDemand[0], 0.0, 1e-9);
                EXPECT_NEAR(s.edgeFlows[0], 1.0, 1e-9);
            } else {
                // One tree slack for the origin: both unmet, 3 x total demand 2.
                EXPECT_NEAR(s.cost, 6.0, 1e-9);
                EXPECT_NEAR(s.unmetDemand[0], 1.0, 1e-9);
                EXPECT_NEAR(s.edgeFlows[0], 0.0, 1e-9);
            }
            EXPECT_NEAR(s.unmetDemand[1], 1.0, 1e-9);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A commodity whose origin is its destination is met by no flow at no cost, on every route and
// in every slack mode, alone or beside one that travels.

struct AtDestinationCase {
    const char* name;
    Type type;
    // 0: model costs (direct route), 1: own costs (a graph per commodity), 2: model-wide
    // resources (one shared graph through the internal model).
    int route;
};

class McfModelAtDestination : public testing::TestWithParam<AtDestinationCase> {};

void fillAtDestination(McfModel& model, int route, bool withTraveller) {
    // 0 -> 1 -> 2 (costs 1, 1) and 0 -> 2 (cost 4), uncapacitated.
    model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0);
    model.addEdge(VertexId(1), VertexId(2), 1.0, -1.0);
    model.addEdge(VertexId(0), VertexId(2), 4.0, -1.0);
    if (route == 1) {
        model.addCommodityGraph(VertexId(1), VertexId(1), 2.0, {1.0, 1.0, 4.0}, {}, {}, {});
        if (withTraveller)
            model.addCommodityGraph(VertexId(0), VertexId(2), 1.0, {1.0, 1.0, 4.0}, {}, {}, {});
        return;
    }
    model.addCommodity(VertexId(1), VertexId(1), 2.0);
    if (withTraveller) model.addCommodity(VertexId(0), VertexId(2), 1.0);
    if (route == 2) {
        model.setPricing(McfModel::Pricing::Rcspp);
        model.setResources({IResource({}, {std::vector<std::int32_t>(3, 1)}, {3}, 0, "hops")});
        model.setRules({IRule(IRule::Type::Capacity, {"hops"}, {"u"}, "f")},
                       {IRule(IRule::Type::Capacity, {"hops"}, "u")});
    }
}

TEST_P(McfModelAtDestination, CostsNothingInEverySlackMode) {
    const AtDestinationCase& param = GetParam();
    for (const bool withTraveller : {false, true}) {
        for (const Slack slack : {Slack::Auto, Slack::Demands, Slack::NoneType, Slack::Edges}) {
            SCOPED_TRACE(std::string(slackName(slack)) + (withTraveller ? " with traveller" : ""));
            McfModel model(param.type);
            quiet(model);
            fillAtDestination(model, param.route, withTraveller);
            model.setSlackMode(slack);
            ASSERT_EQ(model.solve(), IModel::Status::Optimal);
            const McfSolution s = model.getSolution();
            // The traveller takes 0 -> 1 -> 2 at 2.
            EXPECT_NEAR(s.cost, withTraveller ? 2.0 : 0.0, 1e-9);
            ASSERT_EQ(s.unmetDemand.size(), withTraveller ? 2u : 1u);
            for (const double unmet : s.unmetDemand) EXPECT_EQ(unmet, 0.0);
            EXPECT_NEAR(s.edgeFlows[0], withTraveller ? 1.0 : 0.0, 1e-9);
            EXPECT_NEAR(s.edgeFlows[1], withTraveller ? 1.0 : 0.0, 1e-9);
            EXPECT_NEAR(s.edgeFlows[2], 0.0, 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, McfModelAtDestination,
    testing::Values(AtDestinationCase{"PathDirect", Type::Path, 0},
                    AtDestinationCase{"TreeDirect", Type::Tree, 0},
                    AtDestinationCase{"PathOwnCosts", Type::Path, 1},
                    AtDestinationCase{"PathSharedGraphWithResources", Type::Path, 2},
                    AtDestinationCase{"TreeSharedGraphWithResources", Type::Tree, 2}),
    [](const testing::TestParamInfo<AtDestinationCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// The largest numbers: costs just inside the limit of the scaled path costs still route on the
// cheaper edge; a tree's limit is divided by its origin's demand.

TEST(McfModelNumbers, CostsJustInsideTheLimitRouteOnTheCheaperEdge) {
    // Two vertices: the limit is 2^62 / (1e6 x 6), about 7.7e11.
    const double limit = numeric::largestPathItem(2);
    for (const Type type : {Type::Path, Type::Tree}) {
        SCOPED_TRACE(type == Type::Path ? "Path" : "Tree");
        McfModel model(type);
        quiet(model);
        model.addEdge(VertexId(0), VertexId(1), 0.5 * limit, -1.0);
        model.addEdge(VertexId(0), VertexId(1), limit, -1.0);
        model.addCommodity(VertexId(0), VertexId(1), 1.0);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        const McfSolution s = model.getSolution();
        EXPECT_NEAR(s.cost, 0.5 * limit, 1e-9 * limit);
        EXPECT_EQ(s.unmetDemand[0], 0.0);
        EXPECT_NEAR(s.edgeFlows[0], 1.0, 1e-9);
    }
}

TEST(McfModelNumbers, TreeCostTimesOriginDemandMustFit) {
    const double limit = numeric::largestPathItem(2);
    McfModel model(Type::Tree);
    quiet(model);
    model.addEdge(VertexId(0), VertexId(1), 0.5 * limit, -1.0);
    model.addCommodity(VertexId(0), VertexId(1), 4.0);
    try {
        model.solve();
        FAIL() << "no exception";
    } catch (const std::domain_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "McfModel costs: cost times the largest demand of an origin too large for the "
                  "scaled tree costs, edge 0 (limit 1.92154e+11)");
    }
    // The same model as Type Path carries 4 units on paths of one unit each.
    McfModel path(Type::Path);
    quiet(path);
    path.addEdge(VertexId(0), VertexId(1), 0.5 * limit, -1.0);
    path.addCommodity(VertexId(0), VertexId(1), 4.0);
    ASSERT_EQ(path.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(path.getSolution().cost, 2.0 * limit, 1e-9 * limit);
}

// ---------------------------------------------------------------------------------------------
// Memory follows the vertices used and the threads the solve can run, not the largest id or
// the NumThreads value.

TEST(McfModelMemory, VertexIdsNearTheTopCostWhatSmallOnesCost) {
    constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
    for (const Type type : {Type::Path, Type::Tree}) {
        SCOPED_TRACE(type == Type::Path ? "Path" : "Tree");
        McfModel model(type);
        quiet(model);
        model.addEdge(VertexId(7), VertexId(kTop), 2.0, -1.0);
        model.addEdge(VertexId(kTop), VertexId(kTop - 1), 3.0, 4.0);
        model.addCommodity(VertexId(7), VertexId(kTop - 1), 2.0);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution().cost, 10.0, 1e-9);
        EXPECT_EQ(model.impl().vertexIds.size(), 3u);
        EXPECT_EQ(model.impl().lowerBounds.size(), 3u);
        EXPECT_EQ(model.impl().memAllocator.blockSize(), 3u);
    }
}

TEST(McfModelMemory, VertexIdsNearTheTopOnTheInternalModelRoute) {
    constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
    McfModel model(Type::Path);
    quiet(model);
    model.addEdge(VertexId(kTop - 2), VertexId(kTop), 2.0, -1.0);
    model.addEdge(VertexId(kTop - 2), VertexId(kTop), 1.0, -1.0);
    model.addCommodityGraph(VertexId(kTop - 2), VertexId(kTop), 1.0, {5.0, 6.0}, {}, {}, {});
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution().cost, 5.0, 1e-9);
}

TEST(McfModelMemory, ThreadCountBeyondTheMachineTakesOneBlockPerSlot) {
    McfModel model(Type::Path);
    quiet(model);
    model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0);
    model.addCommodity(VertexId(0), VertexId(1), 1.0);
    model.setParam("NumThreads", 1 << 20);  // far beyond the machine: all it offers
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution().cost, 1.0, 1e-9);
    const unsigned processors = Exec::affinityProcessorCount();
    EXPECT_LE(model.impl().memAllocator.numBlocks(), std::max(processors, 1u));
}

// ---------------------------------------------------------------------------------------------
// A solve that raises takes back what it set up (the process-wide worker cap, the arena) and
// leaves no result of an earlier solve to read; the next solve runs as usual.

TEST(McfModelFailedSolve, ReleasesTheWorkerCapAndLeavesNoResult) {
    const auto cap = [] {
        return tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    };
    const auto before = cap();
    McfModel model(Type::Path);
    quiet(model);
    model.addEdge(VertexId(0), VertexId(1), 1.0, -1.0);
    model.addEdge(VertexId(1), VertexId(2), 1.0, -1.0);
    model.addCommodity(VertexId(0), VertexId(2), 1.0);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    ASSERT_NEAR(model.getSolution().cost, 2.0, 1e-9);

    // A pricing value outside the enumeration fails while the graph models are built, after
    // the worker cap of one thread is in force.
    model.setPricing(static_cast<McfModel::Pricing>(7));
    EXPECT_THROW(model.solve(), std::logic_error);
    EXPECT_EQ(cap(), before);
    EXPECT_THROW(model.getSolution(), std::out_of_range);
    EXPECT_TRUE(std::isnan(model.getUpperBound()));
    EXPECT_TRUE(std::isnan(model.getLowerBound()));
    EXPECT_EQ(model.impl().solver, nullptr);
    EXPECT_EQ(model.impl().exec, nullptr);
    EXPECT_EQ(model.impl().logger, nullptr);

    // A refusal at validation leaves no result either.
    model.setPricing(McfModel::Pricing::ShortestPath);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    model.setPenalty(std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(model.solve(), std::domain_error);
    EXPECT_THROW(model.getSolution(), std::out_of_range);
    EXPECT_TRUE(std::isnan(model.getUpperBound()));

    model.setPenalty(10.0);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution().cost, 2.0, 1e-9);
    EXPECT_NEAR(model.getUpperBound(), 2.0, 1e-9);
    EXPECT_EQ(cap(), before);
}

}  // namespace
}  // namespace tarvek
