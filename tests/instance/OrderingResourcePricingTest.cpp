// Exact pricing when the first resource consumes nothing on a cycle: the labels are ordered by
// another resource that consumes at least one unit on every cycle edge, and the result is that
// of the model as the caller wrote it. Every exact engine runs on graph models not preprocessed,
// shared by two subproblems (initialize() alone) and preprocessed (unshared). When no resource
// can order the labels the graph is refused, naming an edge of the cycle by the caller's id.

#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/GraphSupportInterface.hpp"
#include "instance/GraphModel.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExactSlotPricing.hpp"
#include "support/ResourceUserModels.hpp"
#include "support/ZeroCycleUserModels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::ResourceDraw;
using testing::ResourceModel;
using testing::ResourceShape;
using testing::Preparation;

struct Setup {
    std::uint32_t algorithm;  // Pricer_Algorithm: 0 scheduled, 2 push, 3 bucket graph
    bool bidirectional;
    Preparation preparation;
};

// The case's engine, direction and preparation over `ends`.
std::vector<model::GraphModel> prepared(ResourceModel& u, const Setup& s,
                                        const std::vector<std::pair<std::uint32_t,
                                                                    std::uint32_t>>& ends) {
    return testing::preparedModels(u, s.algorithm, s.bidirectional, s.preparation, ends);
}

constexpr std::uint32_t kAlgorithms[] = {0, 2, 3};
constexpr Preparation kPreparations[] = {Preparation::None, Preparation::Shared,
                                         Preparation::Preprocessed};

struct OrderingCase {
    const char* name;
    std::vector<ResourceDraw> draws;  // the first consumes nothing on the 2-cycle 1 -> 2 -> 1
    IGraph::PathSense sense;
    std::size_t orderingResource;  // the resource expected to order the labels
    std::uint8_t code;             // the type code of the graph in that order
};

class OrderingResourcePricing : public ::testing::TestWithParam<OrderingCase> {};

// Random graphs of the case's resources: the ordering resource and the type code are the
// expected ones, and every exact engine, bidirectional and forward only, on every preparation,
// pools only feasible walks at their cost and finds the cheapest feasible walk of the caller's
// graph (by brute force) whenever that is negative, under random vertex duals.
TEST_P(OrderingResourcePricing, CheapestPooledWalkIsTheCheapestFeasibleWalk) {
    const OrderingCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    const std::uint32_t n = 7;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> depots{{0, 6}, {3, 5}};
    std::uint64_t found = 0;
    for (std::uint64_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 7919);
        const testing::ResourceUserGraph user = testing::zeroCycleUserGraph(rng, n, 15, c.draws,
                                                                            depots);
        std::mt19937_64 dualRng(seed);
        std::unordered_map<model::VertexId, double> vertexDuals;
        for (model::VertexId v = 0; v < n; ++v)
            vertexDuals[v] = 0.5 * std::uniform_int_distribution<int>(-2, 4)(dualRng);
        // The brute force once per subproblem; every setting must agree with it.
        std::vector<std::vector<std::int64_t>> weights;
        std::vector<std::optional<testing::CheapestWalk>> best;
        for (const auto& [source, target] : depots) {
            weights.push_back(testing::tailChargedWeights(user, vertexDuals, target));
            best.push_back(
                testing::cheapestFeasibleWalk(user, weights.back(), source, target, simple));
        }
        for (const std::uint32_t algorithm : kAlgorithms) {
            for (const Preparation preparation : kPreparations) {
                for (const bool bidirectional : {true, false}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "algorithm " << algorithm << " preparation "
                                 << static_cast<int>(preparation) << " bidirectional "
                                 << bidirectional);
                    ResourceModel u(user, c.sense);
                    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{depots[0]};
                    if (preparation == Preparation::Shared) ends.push_back(depots[1]);
                    std::vector<model::GraphModel> models =
                        prepared(u, {algorithm, bidirectional, preparation}, ends);
                    EXPECT_EQ(u.orderingResource, c.orderingResource);
                    EXPECT_EQ(u.code, c.code);
                    for (std::size_t k = 0; k < ends.size(); ++k) {
                        SCOPED_TRACE(k);
                        const auto [source, target] = ends[k];
                        model::GraphModel& g = models[k];
                        testing::setUserDuals(g, vertexDuals);
                        const std::optional<std::int64_t> cheapest =
                            testing::expectPooledWalksFeasible(u.user, weights[k],
                                                               testing::priceExactSlot(g), source,
                                                               target, simple);
                        if (best[k] && best[k]->cost < 0) {
                            EXPECT_EQ(cheapest, best[k]->cost);
                            ++found;
                        } else {
                            EXPECT_EQ(cheapest, std::nullopt);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(found, 10u);
}

const OrderingCase kOrderingCases[] = {
    {"WindowThenWindow",
     {{ResourceShape::EdgeWindow, 0, 3}, {ResourceShape::EdgeWindow, 1, 3}},
     IGraph::PathSense::NoneType,
     1,
     8},
    {"WindowThenWindowSimple",
     {{ResourceShape::EdgeWindow, 0, 3}, {ResourceShape::EdgeWindow, 1, 3}},
     IGraph::PathSense::Simple,
     1,
     8},
    // The load orders the labels of elementary paths (the shape of the time-and-load models).
    {"WindowThenLoadsSimple",
     {{ResourceShape::EdgeWindow, 0, 3}, {ResourceShape::EdgeCapacity, 1, 3}},
     IGraph::PathSense::Simple,
     1,
     8},
    {"WindowThenDemands",
     {{ResourceShape::EdgeWindow, 0, 3}, {ResourceShape::VertexCapacity, 1, 2}},
     IGraph::PathSense::NoneType,
     1,
     8},
    // Two capacities over demands: the fixed two-resource graph type, in the swapped order.
    {"DemandsThenDemands",
     {{ResourceShape::VertexCapacity, 0, 2}, {ResourceShape::VertexCapacity, 1, 2}},
     IGraph::PathSense::NoneType,
     1,
     7},
    {"LoadsThenLoads",
     {{ResourceShape::EdgeCapacity, 0, 2}, {ResourceShape::EdgeCapacity, 1, 2}},
     IGraph::PathSense::NoneType,
     1,
     8},
    // The second resource consumes nothing anywhere: the third orders the labels.
    {"ThirdOfThree",
     {{ResourceShape::EdgeWindow, 0, 3},
      {ResourceShape::EdgeWindow, 0, 0},
      {ResourceShape::EdgeCapacity, 1, 2}},
     IGraph::PathSense::NoneType,
     2,
     8},
};

INSTANTIATE_TEST_SUITE_P(Shapes, OrderingResourcePricing, ::testing::ValuesIn(kOrderingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// No resource can order the labels.

struct RefusalCase {
    const char* name;
    std::vector<std::int32_t> secondConsumption;  // per edge
    bool secondFeasibilityRule;                   // whether a feasibility rule bounds it
};

class OrderingResourceRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Edges 0: 1 -> 0 (into the source, which preprocessing removes, so that inner and caller's ids
// differ), 1: 0 -> 1, 2: 1 -> 2, 3: 2 -> 1, 4: 2 -> 3, 5: 0 -> 3. The time window resource
// consumes nothing on the cycle 2, 3; a load capacity is the second resource. The labels stay
// ordered by time and every engine refuses the graph, naming edge 2 or 3 as the caller gave it.
TEST_P(OrderingResourceRefusal, RefusesNamingTheCallersEdge) {
    const RefusalCase& c = GetParam();
    testing::ResourceUserGraph spec;
    spec.numVertices = 4;
    spec.ends = {{1, 0}, {0, 1}, {1, 2}, {2, 1}, {2, 3}, {0, 3}};
    spec.costs = std::vector<double>(6, 1.0);
    spec.resources.emplace_back(
        std::vector<std::vector<std::int32_t>>{std::vector<std::int32_t>(4, 0),
                                               std::vector<std::int32_t>(4, 100)},
        std::vector<std::vector<std::int32_t>>{{1, 1, 0, 0, 1, 1}}, std::vector<std::int32_t>{},
        1, "time");
    spec.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                                std::vector<std::vector<std::int32_t>>{c.secondConsumption},
                                std::vector<std::int32_t>{20}, 1, "load");
    spec.updateRules = {IRule(IRule::Type::Window, {"time"}, "time"),
                        IRule(IRule::Type::Capacity, {"load"}, "load")};
    spec.feasibilityRules = {IRule(IRule::Type::Window, {"time"}, {"time"}, "time")};
    if (c.secondFeasibilityRule)
        spec.feasibilityRules.push_back(IRule(IRule::Type::Capacity, {"load"}, {"load"}, "load"));
    const auto refusal = [](const char* first, const char* second) {
        return std::string("Graph StepSize must be positive: edge ") + first +
               " lies on a cycle and consumes less than one unit of the first resource; edges " +
               first + ", " + second + " form a cycle that consumes nothing of it";
    };
    for (const std::uint32_t algorithm : kAlgorithms) {
        for (const Preparation preparation : {Preparation::None, Preparation::Preprocessed}) {
            SCOPED_TRACE(::testing::Message() << "algorithm " << algorithm << " preparation "
                                              << static_cast<int>(preparation));
            ResourceModel u(spec, IGraph::PathSense::NoneType);
            try {
                prepared(u, {algorithm, true, preparation}, {{0, 3}});
                ADD_FAILURE() << "expected the zero-consumption cycle to be refused";
            } catch (const ZeroConsumptionCycle& e) {
                const std::string message = e.what();
                EXPECT_TRUE(message == refusal("2", "3") || message == refusal("3", "2"))
                    << message;
            }
            EXPECT_EQ(u.orderingResource, 0u);
        }
    }
}

const RefusalCase kRefusalCases[] = {
    {"SecondAlsoFreeOnTheCycle", {1, 1, 1, 0, 1, 1}, true},
    {"SecondNegativeOffTheCycle", {1, -1, 1, 1, 1, 1}, true},
    {"SecondNotBounded", {1, 1, 1, 1, 1, 1}, false},
};

INSTANTIATE_TEST_SUITE_P(Resources, OrderingResourceRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
