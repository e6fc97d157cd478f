/*
 * Checks the constructors of the model objects: a table of cases builds graphs and subproblems
 * that either succeed or throw std::domain_error with a given message, and separate tests look at
 * the objects that result. Small builders supply a valid default for each argument, so a case
 * spells out just the part it is about. Most cases start from the same chain of three vertices,
 * with or without a resource, because the rules of a subproblem are checked only when its graph
 * has resources. Where a case holds two faults at once, the expected message fixes which check
 * runs first.
 */
#include "model/ModelObjects.hpp"

#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using Rows = std::vector<std::vector<std::int32_t>>;

// The graph id is 0, the same as in makeGraph. The edge id has to equal the edge's position in its
// list, so callers number edges from 0 in order; EdgeIdNotItsPosition breaks this on purpose by
// giving id 5 to the second edge.
IEdge edge(std::uint32_t id, std::uint32_t source, std::uint32_t target) {
    return IEdge{EdgeId{id}, VertexId{source}, VertexId{target}, GraphId{0}};
}

// 0 -> 1 -> 2: three vertices, two edges.
std::vector<IEdge> chain() { return {edge(0, 0, 1), edge(1, 1, 2)}; }

// An empty cost or neighbourhood table passes the size checks, so a case fills in only the tables
// it tests. No vertex count is passed: it follows from the largest endpoint, so the chain, ending
// at 2, has three vertices and an empty edge list has none.
IGraph makeGraph(std::vector<IEdge> edges, std::vector<double> edgeCosts = {}, std::vector<double> vertexCosts = {},
                 std::vector<IResource> resources = {}, std::vector<std::vector<VertexId>> neighbourhoods = {}) {
    return IGraph(GraphId{0}, std::move(edges), std::move(edgeCosts), std::move(vertexCosts), std::move(resources),
                  IGraph::PathSense::NoneType, {}, neighbourhoods);
}

// One resource with one vertex row and one edge row on the chain.
IGraph resourceGraph() {
    // The row widths must match the chain: three values for vertices 0 to 2 and two for the edges.
    // ShortVertexResourceRow and ShortEdgeResourceRow each drop one value to trigger the matching
    // check.
    return makeGraph(chain(), {}, {}, {IResource(Rows{{0, 0, 0}}, Rows{{1, 1}}, {}, 1, "time")});
}

// The id comes before the used rules here, the reverse of the IRule constructor, so that cases can
// leave the list out. Each rule names the resource "time", as resourceGraph does.
IRule rule(IRule::Type type, std::string id, std::vector<std::string> uses = {}) {
    return IRule(type, {"time"}, std::move(uses), std::move(id));
}

// The defaults are the two ends of the chain, distinct and inside the graph, so a case that passes
// only rules cannot fail on the source or target checks.
ISubproblem makeSubproblem(const IGraph* graph, std::vector<IRule> feasibility, std::vector<IRule> update,
                           std::uint32_t source = 0, std::uint32_t target = 2) {
    return ISubproblem(SubproblemId{0}, graph, VertexId{source}, VertexId{target}, 1.0, 0.0, 1.0,
                       IVariable::Domain::Binary, std::move(feasibility), std::move(update));
}

// The name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits or underscores.
struct ConstructorCase {
    std::string name;
    std::function<void()> construct;
    // Empty: the constructor succeeds.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConstructorCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ConstructorCase& c, std::ostream* os) { *os << c.name; }

class ConstructorChecks : public ::testing::TestWithParam<ConstructorCase> {};

TEST_P(ConstructorChecks, ThrowsTheMessageOrSucceeds) {
    const ConstructorCase& c = GetParam();
    if (c.message.empty()) EXPECT_NO_THROW(c.construct());
    else test::expectThrow<std::domain_error>(c.construct, c.message);
}

// Both graphs are built during static initialisation, before main. If a change made either
// constructor throw on this input, the program would end before running a test.
const IGraph kPlainGraph = makeGraph(chain());
const IGraph kResourceGraph = resourceGraph();

INSTANTIATE_TEST_SUITE_P(
    IGraphAndISubproblem, ConstructorChecks,
    ::testing::Values(
        ConstructorCase{"EmptyCostsAndNeighbourhoodsAccepted", [] { makeGraph(chain()); }, ""},
        ConstructorCase{"ThreeEdgesTwoEdgeCosts",
                        [] { makeGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 0)}, {1.0, 2.0}); },
                        "edges and edge costs must have same dimension"},
        // The edge check comes before the vertex check.
        ConstructorCase{"EdgeCostsCheckedBeforeVertexCosts",
                        [] { makeGraph({edge(0, 0, 1), edge(1, 1, 2), edge(2, 2, 0)}, {1.0, 2.0}, {1.0}); },
                        "edges and edge costs must have same dimension"},
        ConstructorCase{"NoEdgesMeansNoVertices", [] { makeGraph({}, {}, {1.0}); },
                        "vertices and vertex costs must have same dimension"},
        ConstructorCase{"NeighbourhoodsNotOnePerVertex",
                        [] { makeGraph(chain(), {}, {}, {}, {{VertexId{1}}, {VertexId{2}}}); },
                        "vertices and neighbourhoods must have same dimension (or empty neighbourhoods)"},
        ConstructorCase{"MatchingTablesAccepted",
                        [] { makeGraph(chain(), {1.0, 2.0}, {0.0, 0.0, 0.0}, {}, {{}, {}, {}}); }, ""},
        // 4294967295 + 1 wraps to a vertex count of 0.
        ConstructorCase{"WrappingEndpoint", [] { makeGraph({edge(0, 0, 4294967295u)}); },
                        "edges: vertex id must be below 67108864"},
        // Would allocate four billion vertex records.
        ConstructorCase{"HugeEndpoint", [] { makeGraph({edge(0, 4000000000u, 0)}); },
                        "edges: vertex id must be below 67108864"},
        ConstructorCase{"EdgeIdNotItsPosition",
                        [] { makeGraph({edge(0, 0, 1), edge(5, 1, 0)}); }, "edges: edge id must equal its position"},
        ConstructorCase{"ShortVertexResourceRow",
                        [] { makeGraph(chain(), {}, {}, {IResource(Rows{{0, 0}}, Rows{{1, 1}}, {}, 1, "t")}); },
                        "resources: vertex data rows must have one value per vertex"},
        ConstructorCase{"ShortEdgeResourceRow",
                        [] { makeGraph(chain(), {}, {}, {IResource(Rows{{0, 0, 0}}, Rows{{1}}, {}, 1, "t")}); },
                        "resources: edge data rows must have one value per edge"},
        ConstructorCase{"SourceOutsideGraph", [] { makeSubproblem(&kPlainGraph, {}, {}, 3, 2); },
                        "source: vertex id is not a vertex of the graph"},
        ConstructorCase{"TargetOutsideGraph", [] { makeSubproblem(&kPlainGraph, {}, {}, 0, 4294967295u); },
                        "target: vertex id is not a vertex of the graph"},
        // Regression: a tour through one depot vertex was accepted but priced differently by
        // each engine and direction; source and target must be two vertices.
        ConstructorCase{"SourceIsTarget", [] { makeSubproblem(&kPlainGraph, {}, {}, 1, 1); },
                        "target: vertex id must differ from the source"},
        ConstructorCase{"SourceIsTargetWithResources",
                        [] { makeSubproblem(&kResourceGraph, {}, {}, 0, 0); },
                        "target: vertex id must differ from the source"},
        ConstructorCase{"NullGraph", [] { makeSubproblem(nullptr, {}, {}); }, "Subproblem graph must not be null"},
        ConstructorCase{"NoResourcesAcceptsAnyRules",
                        [] { makeSubproblem(&kPlainGraph, {}, {rule(IRule::Type::Bit, "u", {"other"})}); }, ""},
        ConstructorCase{"MissingRules", [] { makeSubproblem(&kResourceGraph, {}, {}); }, "Missing rules"},
        ConstructorCase{"UpdateRulesOnlyUsingAnotherRule",
                        [] { makeSubproblem(&kResourceGraph, {}, {rule(IRule::Type::Window, "w", {"x"})}); },
                        "Update rule cannot use other update rule"},
        ConstructorCase{"UpdateRulesOnlyFirstNotWindowOrCapacity",
                        [] {
                            // The rule uses no other rule, so the check on used rules cannot fire
                            // first and the message must come from the type of the list's first
                            // rule.
                            makeSubproblem(&kResourceGraph, {}, {rule(IRule::Type::MutuallyExclusiveSets, "m")});
                        },
                        "First rule must be of type Capacity or Window"},
        ConstructorCase{"FeasibilityRulesOnlyUsingAnUpdateRule",
                        [] { makeSubproblem(&kResourceGraph, {rule(IRule::Type::Capacity, "c", {"u"})}, {}); },
                        "Feasibility rule uses unknown update rule"},
        ConstructorCase{"BothListsFirstFeasibilityRuleBit",
                        [] {
                            // The update list is valid by itself, so the Bit rule heading the
                            // feasibility list is what gets rejected.
                            makeSubproblem(&kResourceGraph, {rule(IRule::Type::Bit, "b")},
                                           {rule(IRule::Type::Window, "w")});
                        },
                        "First rule must be of type Capacity or Window"},
        // The update-rule check comes first.
        ConstructorCase{"BothListsUpdateRuleUsingAnotherRule",
                        [] {
                            makeSubproblem(&kResourceGraph, {rule(IRule::Type::Bit, "b")},
                                           {rule(IRule::Type::Window, "w", {"x"})});
                        },
                        "Update rule cannot use other update rule"},
        // Names in a feasibility rule's list are not matched against the update rules.
        ConstructorCase{"BothListsUnmatchedNamesAccepted",
                        [] {
                            // Contrast this with FeasibilityRulesOnlyUsingAnUpdateRule: there the
                            // update list is empty and a used name throws, while here one update
                            // rule exists and the unknown name passes.
                            makeSubproblem(&kResourceGraph, {rule(IRule::Type::Window, "f", {"nowhere"})},
                                           {rule(IRule::Type::Window, "w")});
                        },
                        ""}),
    [](const ::testing::TestParamInfo<ConstructorCase>& info) { return info.param.name; });

TEST(CreateVertices, EveryIdUpToTheLargestEndpointIsAVertex) {
    // The largest endpoint is 4, which gives five vertices, including 2 and 3 that no edge
    // touches. The edges carry graph id 0, so finding 7 below shows that the id comes from the
    // argument.
    const auto vertices = createVertices(GraphId{7}, {edge(0, 0, 1), edge(1, 1, 4)});
    ASSERT_EQ(vertices.size(), 5u);
    for (std::uint32_t v = 0; v < 5; ++v) {
        EXPECT_EQ(vertices[v].id, VertexId{v});
        EXPECT_EQ(vertices[v].graphId, GraphId{7});
    }
    // No edges must give no vertices, not a single vertex 0.
    EXPECT_TRUE(createVertices(GraphId{0}, {}).empty());
}

// When one list is empty the constructor fills it from the other. Window goes in as an update rule
// and Capacity as a feasibility rule, so both directions of the copy are covered.
TEST(ISubproblemRules, OneListIsCopiedAndLinkedRuleByRule) {
    for (IRule::Type type : {IRule::Type::Window, IRule::Type::Capacity}) {
        SCOPED_TRACE(static_cast<int>(type));
        const bool asUpdate = type == IRule::Type::Window;
        const ISubproblem s = asUpdate ? makeSubproblem(&kResourceGraph, {}, {rule(type, "r")})
                                       : makeSubproblem(&kResourceGraph, {rule(type, "r")}, {});
        ASSERT_EQ(s.feasibilityRules.size(), 1u);
        ASSERT_EQ(s.updateRules.size(), 1u);
        EXPECT_EQ(s.feasibilityRules[0].id, "r");
        EXPECT_EQ(s.feasibilityRules[0].type, type);
        // The rule was passed with no used rules; the constructor links it to its update twin by
        // id, here "r" to "r". The update twin must keep an empty list, since an update rule may
        // not use another.
        EXPECT_EQ(s.feasibilityRules[0].rules, std::vector<std::string>{"r"});
        EXPECT_EQ(s.updateRules[0].id, "r");
        EXPECT_TRUE(s.updateRules[0].rules.empty());
    }
}

TEST(IConstraint, LazyConstructorReplacesOnlyTheFlag) {
    std::unordered_map<GraphId, LinearGraphExpr> graphExprs;
    graphExprs[GraphId{1}].vertexTerms.push_back({2.0, IVertex{VertexId{3}, GraphId{1}}});
    IConstraint original(ConstraintId{4}, {{1.5, VariableId{2}}}, {{-1.0, SubproblemId{0}}}, graphExprs,
                         IConstraint::Sense::Equal, 3.5, false);
    // The original is moved from here, so the checks below compare with literals instead of
    // reading it again. Its flag was false, so a true flag can only come from the second argument.
    const IConstraint lazy(std::move(original), true);
    EXPECT_TRUE(lazy.lazy);
    EXPECT_EQ(lazy.id, ConstraintId{4});
    EXPECT_EQ(lazy.sense, IConstraint::Sense::Equal);
    EXPECT_EQ(lazy.rhs, 3.5);
    ASSERT_EQ(lazy.masterExpr.size(), 1u);
    EXPECT_EQ(lazy.masterExpr[0].id, VariableId{2});
    EXPECT_EQ(lazy.subproblemExpr.size(), 1u);
    ASSERT_EQ(lazy.graphExprs.count(GraphId{1}), 1u);
    // A vertex term holds a whole IVertex as its id, hence the second id to reach the VertexId.
    EXPECT_EQ(lazy.graphExprs.at(GraphId{1}).vertexTerms[0].id.id, VertexId{3});
}

}  // namespace
}  // namespace tarvek
