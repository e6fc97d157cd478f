/*
 * Checks how Factory turns a graph, its rules and its constraints into a numeric type code, and
 * which resource it picks to order the labels. Small builders make resources, rules and
 * constraints of a chosen shape, and tables of cases feed them to parameterised tests. The code
 * depends on cycles, on whether costs may become negative, and on the tables each resource has.
 * The single tests cover refused input, graphs shared by subproblems and a comparison with an
 * independent cycle search. The ordering cases use a graph with one cycle, since consumption on
 * that cycle decides the choice.
 */
#include "instance/Factory.hpp"

#include "support/ExpectThrow.hpp"
#include "support/ModelGraphs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek::instance {
namespace {

using Ends = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Three vertices, two edges 0 -> 1 -> 2.
const Ends kPath{{0, 1}, {1, 2}};

// A resource with the given numbers of vertex tables, edge tables and global values on kPath.
IResource shape(std::size_t vertexTables, std::size_t edgeTables, std::size_t globals,
                std::string id) {
    // The inner lengths 3 and 2 match the vertices and edges of kPath, so these resources fit only
    // a graph of that size.
    return IResource(
        std::vector<std::vector<std::int32_t>>(vertexTables, std::vector<std::int32_t>(3, 1)),
        std::vector<std::vector<std::int32_t>>(edgeTables, std::vector<std::int32_t>(2, 1)),
        std::vector<std::int32_t>(globals, 5), 1, std::move(id));
}

// The last argument is the same for each rule, so rules built here differ only in type and
// resources.
IRule rule(IRule::Type type, std::vector<std::string> resources) {
    return IRule(type, std::move(resources), "r");
}

// Builds a row with one term on vertex 0 and, if an edge coefficient is given, one on edge 0 from
// 0 to 1. The terms and the map key carry the same graph id, which lets a case place the row on a
// graph other than the tested one.
IConstraint constraintOn(std::uint32_t graphId, IConstraint::Sense sense, double vertexCoefficient,
                         std::optional<double> edgeCoefficient = std::nullopt) {
    LinearGraphExpr expr;
    expr.vertexTerms.push_back({vertexCoefficient, IVertex{VertexId{0}, GraphId{graphId}}});
    if (edgeCoefficient)
        expr.edgeTerms.push_back(
            {*edgeCoefficient, IEdge{EdgeId{0}, VertexId{0}, VertexId{1}, GraphId{graphId}}});
    std::unordered_map<GraphId, LinearGraphExpr> exprs;
    exprs.emplace(GraphId{graphId}, std::move(expr));
    return IConstraint(ConstraintId{0}, {}, {}, std::move(exprs), sense, 1.0, false);
}

// The graph and the constraints are callables, so each is built when its test runs and not while
// the table is initialised. updateRules is only a count, and expected is the code
// detectInstanceType must return.
struct TypeCase {
    const char* name;
    std::function<IGraph()> graph;
    std::vector<IRule::Type> feasibility;  // rule i names resource "r<i>"
    std::size_t updateRules;
    std::function<std::deque<IConstraint>()> constraints;
    std::uint8_t expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.name;
}

std::deque<IConstraint> none() {
    return {};
}

// A <= row with a coefficient 0 on the graph: its dual can make costs negative.
std::deque<IConstraint> lessEqualZero() {
    std::deque<IConstraint> constraints;
    constraints.push_back(constraintOn(0, IConstraint::Sense::LessEqual, 0.0));
    return constraints;
}

// Takes the numbers of vertex tables, edge tables and global values in that order. The id "r0" is
// the one the first feasibility rule and the update rules name.
IGraph oneResource(std::size_t v, std::size_t e, std::size_t g,
                   std::vector<double> edgeCosts = {}) {
    return testing::modelGraph(kPath, {shape(v, e, g, "r0")}, std::move(edgeCosts));
}

using T = IRule::Type;

// Neighbouring rows differ in little, to show what moves the code. Without resources an acyclic
// graph gives 0 and a cyclic one 1. A capacity with an edge table and a global value gives 2; an
// edge cost of -1e-7 still leaves 2, while -1e-6 gives 4, as does a <= row with coefficient 0. A
// vertex table with a global value gives 3, also when an edge table is present and costs may be
// negative. Combinations outside the known shapes, such as a second update rule for a single
// resource, end at 8.
const TypeCase kTypeCases[] = {
    {"NoResourcesAcyclic", [] { return testing::modelGraph(kPath); }, {}, 0, none, 0},
    {"NoResourcesCycleNonNegative",
     [] { return testing::modelGraph({{0, 1}, {1, 0}}); },
     {},
     0,
     none,
     1},
    {"NoResourcesNoVerticesIsNotAcyclic", [] { return testing::modelGraph({}); }, {}, 0, none, 1},
    {"NoResourcesSelfLoop", [] { return testing::modelGraph({{0, 1}, {1, 1}}); }, {}, 0, none, 1},
    {"CapacityGENonNegative", [] { return oneResource(0, 1, 1); }, {T::Capacity}, 1, none, 2},
    {"CapacityGEWithTinyNegativeCost",
     [] { return oneResource(0, 1, 1, {-1e-7, 0.0}); },
     {T::Capacity},
     1,
     none,
     2},
    {"CapacityGEWithNegativeCost",
     [] { return oneResource(0, 1, 1, {-1e-6, 0.0}); },
     {T::Capacity},
     1,
     none,
     4},
    {"CapacityGENegativeDuals",
     [] { return oneResource(0, 1, 1); },
     {T::Capacity},
     1,
     lessEqualZero,
     4},
    {"CapacityGV", [] { return oneResource(1, 0, 1); }, {T::Capacity}, 1, none, 3},
    {"WindowGVBeforeGE", [] { return oneResource(1, 1, 2); }, {T::Window}, 1, lessEqualZero, 3},
    {"WindowVV", [] { return oneResource(3, 0, 0); }, {T::Window}, 1, none, 5},
    {"CapacityVV", [] { return oneResource(2, 0, 0); }, {T::Capacity}, 1, none, 5},
    {"WindowVE", [] { return oneResource(2, 1, 0); }, {T::Window}, 1, none, 6},
    {"SetRuleAlone", [] { return oneResource(1, 0, 0); }, {T::MutuallyExclusiveSets}, 1, none, 8},
    {"TwoUpdateRules", [] { return oneResource(0, 1, 1); }, {T::Capacity}, 2, none, 8},
    {"VEThenGV",
     [] { return testing::modelGraph(kPath, {shape(1, 1, 0, "r0"), shape(1, 0, 1, "r1")}); },
     {T::Capacity, T::Capacity},
     2,
     none,
     7},
    {"VEThenVWithoutGlobal",
     [] { return testing::modelGraph(kPath, {shape(1, 1, 0, "r0"), shape(1, 0, 0, "r1")}); },
     {T::Capacity, T::Capacity},
     2,
     none,
     8},
    {"VVThenGV",
     [] { return testing::modelGraph(kPath, {shape(2, 0, 0, "r0"), shape(1, 0, 1, "r1")}); },
     {T::Capacity, T::Capacity},
     2,
     none,
     8},
    {"ThreeResources",
     [] {
         // The first two resources alone would give 7, as in VEThenGV; the third turns the code
         // into 8.
         return testing::modelGraph(
             kPath, {shape(1, 1, 0, "r0"), shape(1, 0, 1, "r1"), shape(1, 0, 1, "r2")});
     },
     {T::Capacity, T::Capacity, T::Capacity},
     3,
     none,
     8},
};

// The instantiated suite is registered with the prefix "Codes/", so the plain TESTs below can use
// the same suite name.
class GraphTypeDetection : public ::testing::TestWithParam<TypeCase> {};

TEST_P(GraphTypeDetection, GivesCode) {
    const TypeCase& c = GetParam();
    const IGraph graph = c.graph();
    std::vector<IRule> feasibility;
    for (std::size_t i = 0; i < c.feasibility.size(); ++i)
        feasibility.push_back(rule(c.feasibility[i], {std::string("r").append(std::to_string(i))}));
    std::vector<IRule> update;
    // Each update rule is a capacity on r0, also in the window and two-resource cases; the cases
    // vary only how many there are.
    for (std::size_t i = 0; i < c.updateRules; ++i)
        update.push_back(rule(T::Capacity, {"r0"}));
    EXPECT_EQ(Factory::detectInstanceType(graph, feasibility, update, c.constraints()), c.expected);
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Codes, GraphTypeDetection, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An edgeCoefficient of nullopt leaves the row without an edge term. nonNegative is the expected
// answer of hasNonNegativeCosts.
struct CostCase {
    const char* name;
    IConstraint::Sense sense;
    double vertexCoefficient;
    std::optional<double> edgeCoefficient;
    std::uint32_t onGraph;
    bool nonNegative;
};

void PrintTo(const CostCase& c, std::ostream* os) {
    *os << c.name;
}

// For a <= row only a clearly positive coefficient keeps the costs non-negative: 1.0 gives true,
// 0.0 and 1e-7 give false. For a >= row it is the reverse: 0.0 gives true and 1.0 false, and an
// edge coefficient of 2.0 beside a vertex coefficient of 0.0 is enough for false. An equality row
// on the graph gives false even with coefficient 0, since its dual may have either sign.
const CostCase kCostCases[] = {
    {"LessEqualZeroCoefficient", IConstraint::Sense::LessEqual, 0.0, std::nullopt, 0, false},
    {"GreaterEqualZeroCoefficient", IConstraint::Sense::GreaterEqual, 0.0, std::nullopt, 0, true},
    {"GreaterEqualPositiveCoefficient", IConstraint::Sense::GreaterEqual, 1.0, std::nullopt, 0,
     false},
    {"LessEqualPositiveCoefficient", IConstraint::Sense::LessEqual, 1.0, std::nullopt, 0, true},
    {"TinyPositiveCountsAsNonPositive", IConstraint::Sense::LessEqual, 1e-7, std::nullopt, 0,
     false},
    {"EqualWithAnyTerm", IConstraint::Sense::Equal, 0.0, std::nullopt, 0, false},
    {"EdgeTermAlsoCounts", IConstraint::Sense::GreaterEqual, 0.0, 2.0, 0, false},
    {"OtherGraphIgnored", IConstraint::Sense::Equal, 1.0, std::nullopt, 1, true},
};

class CostSign : public ::testing::TestWithParam<CostCase> {};

TEST_P(CostSign, FollowsConstraintSenseAndCoefficient) {
    const CostCase& c = GetParam();
    // No edge costs are passed, so the cases differ only through their constraint.
    const IGraph graph = testing::modelGraph(kPath);
    std::deque<IConstraint> constraints;
    constraints.push_back(constraintOn(c.onGraph, c.sense, c.vertexCoefficient, c.edgeCoefficient));
    EXPECT_EQ(Factory::hasNonNegativeCosts(graph, constraints), c.nonNegative);
}

INSTANTIATE_TEST_SUITE_P(Cases, CostSign, ::testing::ValuesIn(kCostCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphTypeDetection, CycleWithPossiblyNegativeCostsIsRejected) {
    // The self-loop at vertex 1 costs -1e-6, the value that already counts as negative in the type
    // table. With no resource to limit how often it is used, the graph is refused instead of given
    // a code.
    const IGraph graph = testing::modelGraph({{0, 1}, {1, 1}}, {}, {0.0, -1e-6});
    test::expectThrow<std::domain_error>([&] { Factory::getInstanceType(graph, {}, {}); },
                                         "Graph not supported yet. Possible negative cost-cycles "
                                         "in graph. Please provide a resource contraint.");
}

TEST(GraphTypeDetection, EdgeEndOutsideVerticesIsRejected) {
    IGraph graph = testing::modelGraph({{0, 1}, {1, 0}});
    // The end is changed after the graph is built, so 7 matches none of its vertices.
    graph.edges[1].target = VertexId{7};
    test::expectThrow<std::domain_error>([&] { Factory::isDirectedAcyclicGraph(graph); },
                                         "graph: edge end is not a vertex of the graph");
}

TEST(GraphTypeDetection, AcyclicityAgreesWithDepthFirstSearch) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(seed % 8);
        // At least one edge is drawn, because a graph without vertices is treated as not acyclic
        // although a search finds no cycle in it. Seed 10 gives n = 1 + 2 = 3 and m = 1 + 70 % 12
        // = 11.
        const std::uint32_t m = 1 + static_cast<std::uint32_t>((seed * 7) % 12);
        const Ends ends = testing::randomEnds(seed, n, m);
        const IGraph graph = testing::modelGraph(ends);
        EXPECT_EQ(Factory::isDirectedAcyclicGraph(graph), !testing::hasDirectedCycle(n, ends));
    }
}

// Subproblems on a graph with one capacity resource, given only update rules (copied to the
// feasibility rules).
ISubproblem subproblemOn(const IGraph& graph, std::uint32_t id, std::vector<IRule> rules) {
    // The graph is passed on by address, so callers must give a named graph that outlives the
    // subproblem, not a temporary.
    return ISubproblem(SubproblemId{id}, &graph, VertexId{0}, VertexId{2}, 0.0, 0.0, 1.0,
                       IVariable::Domain::Continuous, {}, std::move(rules));
}

TEST(GraphTypeDetection, SharedGraphNeedsIdenticalRules) {
    const IGraph graph = testing::modelGraph(kPath, {shape(1, 1, 0, "a"), shape(1, 0, 1, "b")});
    std::deque<ISubproblem> subproblems;
    subproblems.push_back(
        subproblemOn(graph, 0, {rule(T::Capacity, {"a", "b"}), rule(T::Capacity, {"b"})}));
    subproblems.push_back(
        subproblemOn(graph, 1, {rule(T::Capacity, {"a", "b"}), rule(T::Capacity, {"b"})}));
    // Resource a has a vertex and an edge table, b a vertex table and a global value: the shapes
    // of VEThenGV, hence 7.
    EXPECT_EQ(Factory::getInstanceType(graph, subproblems, {}), 7);
    // The same resources named in another order.
    subproblems[1].feasibilityRules[0].resources = {"b", "a"};
    test::expectThrow<std::logic_error>([&] { Factory::getInstanceType(graph, subproblems, {}); },
                                        "Rules on shared graphs must be identical");
}

TEST(GraphTypeDetection, EachGraphIsTypedFromItsOwnSubproblems) {
    const IGraph first = testing::modelGraph(kPath, {shape(2, 1, 0, "r")});
    // Edges and resource are those of the first graph, so the different codes below come from the
    // rules.
    const IGraph second = testing::modelGraph(kPath, {shape(2, 1, 0, "r")}, {}, {}, 1);
    std::deque<ISubproblem> subproblems;
    subproblems.push_back(subproblemOn(first, 0, {rule(T::Window, {"r"})}));
    // If both subproblems were counted for one graph, their differing rules would raise the error
    // for shared graphs.
    subproblems.push_back(subproblemOn(second, 1, {rule(T::Capacity, {"r"})}));
    // Window with two vertex tables and an edge table is VE; a capacity there is VV (two tables).
    EXPECT_EQ(Factory::getInstanceType(first, subproblems, {}), 6);
    EXPECT_EQ(Factory::getInstanceType(second, subproblems, {}), 5);
    // A graph no subproblem uses is classified without rules.
    const IGraph unused = testing::modelGraph(kPath, {shape(2, 1, 0, "r")}, {}, {}, 2);
    EXPECT_EQ(Factory::getInstanceType(unused, subproblems, {}), 8);
}

// ---------------------------------------------------------------------------------------------
// The resource that orders the labels.

// Four vertices, edges 0: 0 -> 1, 1: 1 -> 2, 2: 2 -> 1, 3: 2 -> 3; edges 1 and 2 form the only
// cycle.
const Ends kCycle{{0, 1}, {1, 2}, {2, 1}, {2, 3}};

// Every vertex gets 0 in the first table and 100 in the second; consumption needs one entry for
// each of the four edges of kCycle.
IResource edgeWindow(std::string id, std::vector<std::int32_t> consumption) {
    return IResource({std::vector<std::int32_t>(4, 0), std::vector<std::int32_t>(4, 100)},
                     {std::move(consumption)}, {}, 1, std::move(id));
}

IResource edgeCapacity(std::string id, std::vector<std::int32_t> consumption) {
    return IResource({}, {std::move(consumption)}, {10}, 1, std::move(id));
}

// The demand is listed by vertex, not by edge. On a cycle edge the demand of its tail is what
// counts.
IResource vertexCapacity(std::string id, std::vector<std::int32_t> demand) {
    return IResource({std::move(demand)}, {}, {10}, 1, std::move(id));
}

// expected is an index into the resources. It is 0 both when the first resource qualifies and when
// none does, so 0 alone does not say that the first one consumes on the cycle.
struct OrderingCase {
    const char* name;
    std::function<std::vector<IResource>()> resources;
    std::vector<IRule> feasibility;
    std::vector<IRule> update;
    std::size_t expected;
    // The solve refuses the rules: their first rule is not on the graph's first resource.
    bool refused = false;
};

void PrintTo(const OrderingCase& c, std::ostream* os) {
    *os << c.name;
}

class OrderingResource : public ::testing::TestWithParam<OrderingCase> {};

TEST_P(OrderingResource, IsTheFirstThatConsumesOnEveryCycleEdge) {
    const OrderingCase& c = GetParam();
    const IGraph graph = testing::modelGraph(kCycle, c.resources());
    std::deque<ISubproblem> subproblems;
    // Unlike subproblemOn, this passes both rule lists, because some cases need them to differ.
    subproblems.emplace_back(SubproblemId{0}, &graph, VertexId{0}, VertexId{3}, 0.0, 0.0, 1.0,
                             IVariable::Domain::Continuous, c.feasibility, c.update);
    EXPECT_EQ(Factory::getOrderingResource(graph, subproblems), c.expected);
    // getOrderingResource answers for refused rules too; only getInstanceShape throws. The message
    // names 'load' and 'time', so a refused case must use these ids.
    if (c.refused) {
        test::expectThrow<std::domain_error>(
            [&] { (void)Factory::getInstanceShape(graph, subproblems, {}); },
            "rules: the first rule names resource 'load', not the graph's first resource 'time'; "
            "list that resource first");
    } else {
        EXPECT_EQ(Factory::getInstanceShape(graph, subproblems, {}).orderingResource,
                  c.expected);
    }
}

// These rules are copied into the table below and must stay above it: objects in one source file
// are initialised in the order of their definitions.
const IRule kTime = rule(T::Window, {"time"});
const IRule kLoad = rule(T::Capacity, {"load"});
const IRule kStock = rule(T::Capacity, {"stock"});

const OrderingCase kOrderingCases[] = {
    {"FirstConsumesOnTheCycle",
     [] {
         // Both resources consume on edges 1 and 2, and the earlier one wins.
         return std::vector{edgeWindow("time", {0, 1, 1, 0}),
                            edgeCapacity("load", {1, 1, 1, 1})};
     },
     {kTime, kLoad}, {kTime, kLoad}, 0},
    {"SecondConsumesOnTheCycle",
     [] {
         // time takes 0 on edge 1 and drops out; load takes 1 on edges 1 and 2. Its zeros on edges
         // 0 and 3 do not matter, as no cycle uses them.
         return std::vector{edgeWindow("time", {1, 0, 1, 1}),
                            edgeCapacity("load", {0, 1, 1, 0})};
     },
     {kTime, kLoad}, {kTime, kLoad}, 1},
    {"DemandsAtTheCycleTails",
     [] {
         // The cycle edges leave vertices 1 and 2, which both have demand 1.
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            vertexCapacity("load", {0, 1, 1, 0})};
     },
     {kTime, kLoad}, {kTime, kLoad}, 1},
    {"NoDemandAtACycleTail",
     [] {
         // Vertex 1, the tail of edge 1, has demand 0, so neither resource qualifies and the
         // result falls back to 0.
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            vertexCapacity("load", {1, 0, 1, 1})};
     },
     {kTime, kLoad}, {kTime, kLoad}, 0},
    {"NegativeConsumptionOffTheCycle",
     [] {
         // load consumes on both cycle edges, but the -1 on edge 0 rules it out even though that
         // edge lies on no cycle.
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            edgeCapacity("load", {-1, 1, 1, 1})};
     },
     {kTime, kLoad}, {kTime, kLoad}, 0},
    {"FirstOfSeveralThatCan",
     [] {
         // time takes nothing on the cycle and stock takes 0 on edge 1. load at index 2 is the
         // first to qualify; late at index 3 would too, but comes after it.
         return std::vector{edgeWindow("time", {1, 0, 0, 1}), edgeCapacity("stock", {1, 0, 1, 1}),
                            edgeCapacity("load", {1, 1, 1, 1}), edgeWindow("late", {1, 1, 1, 1})};
     },
     {kTime, kStock, kLoad, rule(T::Window, {"late"})},
     {kTime, kStock, kLoad, rule(T::Window, {"late"})}, 2},
    // Its slot block would be ambiguous: the last of its update rules records it.
    {"TwoUpdateRulesOfTheSecond",
     [] {
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            edgeCapacity("load", {1, 1, 1, 1})};
     },
     {kTime, kLoad}, {kTime, kLoad, kLoad}, 0},
    {"SecondNotBounded",
     [] {
         // load consumes on every edge and has an update rule, but no feasibility rule names it,
         // so it cannot be chosen.
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            edgeCapacity("load", {1, 1, 1, 1})};
     },
     {kTime}, {kTime, kLoad}, 0},
    // A list led by another resource is not reordered, and the solve refuses it: the first
    // columns would hold the time while the first rule reads them as the load.
    {"FirstRuleOfAnotherResource",
     [] {
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            edgeCapacity("load", {1, 1, 1, 1})};
     },
     {kLoad, kTime}, {kLoad, kTime}, 0, true},
    // A window over vertex demands with global bounds reads differently in the first place.
    {"SecondOfAnotherShape",
     [] {
         // A demand of 1 at both cycle tails would be enough by itself; the two global values
         // under a window rule are what keep the result at 0.
         return std::vector{edgeWindow("time", {1, 0, 0, 1}),
                            IResource({{1, 1, 1, 1}}, {}, {0, 10}, 1, "load")};
     },
     {kTime, rule(T::Window, {"load"})}, {kTime, rule(T::Window, {"load"})}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, OrderingResource, ::testing::ValuesIn(kOrderingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek::instance
