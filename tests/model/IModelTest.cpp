/*
 * Checks with GoogleTest how a model stores graphs, subproblems, variables, constraints and paths,
 * and what it refuses. Most tests build a small model from diamond() and addVariables(), add to
 * it, then read the result back through the accessors. Ids follow the position at which an element
 * is stored, so the order of the add calls decides the numbers expected. Refusals are checked in
 * two steps: the exception with its message, then a size that shows nothing was kept. Models that
 * are built alike have equal ids, which is how the tests tell ownership apart from mere id
 * equality.
 */
#include "model/IModel.hpp"

#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

// The default graph id 99 is a deliberate mismatch: the models here hold at most two graphs, so an
// edge that still shows 99 was not stamped by addGraph.
IEdge edge(std::uint32_t id, std::uint32_t source, std::uint32_t target, std::uint32_t graph = 99) {
    return IEdge{EdgeId{id}, VertexId{source}, VertexId{target}, GraphId{graph}};
}

// 0 -> 1 -> 2 and a shortcut 0 -> 2.
std::vector<IEdge> diamond() { return {edge(0, 0, 1), edge(1, 1, 2), edge(2, 0, 2)}; }

// The arguments after the objective 1.0 are lower bound 0 and upper bound 1. On an empty model the
// new ids run from 0 to count - 1, which the tests rely on when they name variables by number.
void addVariables(IModel& model, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) model.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Continuous);
}

TEST(IModel, StartsEmptyWithDefaultSettings) {
    // The model is const, so this also requires the accessors used below to be callable on a const
    // model.
    const IModel model("m");
    EXPECT_EQ(model.name(), "m");
    EXPECT_TRUE(model.graphs().empty() && model.subproblems().empty() && model.variables().empty() &&
                model.constraints().empty());
    EXPECT_EQ(model.settings().NumThreads, Settings().NumThreads);
    EXPECT_EQ(model.getStatistics().first, 0u);
    EXPECT_EQ(model.getStatistics().second, 0u);
    EXPECT_TRUE(model.getNeighbourhoods().empty());
    EXPECT_TRUE(model.getPaths().empty());
    EXPECT_EQ(IModel().name(), "");
}

// Ids are given by the model, not taken from the input: edges arrive with graph 99 and must leave
// with the position of their graph.
TEST(IModel, GraphIdsFollowPositionsAndStampTheEdges) {
    IModel model;
    const IGraph& first = model.addGraph(diamond());
    EXPECT_EQ(first.id, GraphId{0});
    for (const IEdge& e : first.edges) EXPECT_EQ(e.graphId, GraphId{0});
    EXPECT_EQ(first.vertices.size(), 3u);

    // One cost is given for three edges.
    test::expectThrow<std::domain_error>([&] { model.addGraph(diamond(), {1.0}); },
                                         "edges and edge costs must have same dimension");
    // The id is the largest 32-bit value, far above the limit of 67108864, which is 2 to the power
    // 26.
    test::expectThrow<std::domain_error>([&] { model.addGraph({edge(0, 0, 4294967295u)}); },
                                         "edges: vertex id must be below 67108864");
    // The two refused calls must neither store a graph nor use up an id, so the next graph gets id
    // 1 and not 3.
    EXPECT_EQ(model.graphs().size(), 1u);
    const IGraph& second = model.addGraph(diamond());
    EXPECT_EQ(second.id, GraphId{1});
    EXPECT_EQ(second.edges[2].graphId, GraphId{1});
    // The reference taken before the second addGraph must still name the stored graph. Subproblems
    // keep a pointer to their graph, so graphs that moved when the container grows would leave
    // those pointers dangling.
    EXPECT_EQ(&model.graphs()[0], &first);
}

TEST(IModel, SubproblemsMustUseAGraphOfThisModel) {
    IModel model;
    IModel other;
    const IGraph& graph = model.addGraph(diamond());
    // This graph has id 0 and the same edges as the one in model, so neither its id nor its
    // content can reveal that it is foreign.
    const IGraph& foreign = other.addGraph(diamond());
    test::expectThrow<std::domain_error>(
        [&] { model.addSubproblem(foreign, VertexId{0}, VertexId{2}, 1, 0, 1, IVariable::Domain::Binary); },
        "addSubproblem: graph is not part of this model");
    test::expectThrow<std::domain_error>(
        [&] { model.addSubproblem(graph, VertexId{0}, VertexId{3}, 1, 0, 1, IVariable::Domain::Binary); },
        "target: vertex id is not a vertex of the graph");
    // Ids of refused subproblems are not used up: after two failed calls the first stored one
    // still gets id 0. Its graph pointer must be the address of the model's own graph, not of a
    // copy.
    const ISubproblem& s = model.addSubproblem(graph, VertexId{0}, VertexId{2}, 2.0, 0, 1, IVariable::Domain::Binary);
    EXPECT_EQ(s.id, SubproblemId{0});
    EXPECT_EQ(s.graph, &graph);
    EXPECT_EQ(s.obj, 2.0);
}

TEST(IModel, AddVariablesReturnsTheFirstNewId) {
    IModel model;
    addVariables(model, 2);
    const std::vector<double> obj{1, 2, 3}, lb{0, 0, 0}, ub{4, 5, 6};
    // Two variables exist already, so the batch takes ids 2, 3 and 4 and the call returns 2. The
    // loop below maps entry k of the arrays to variable 2 + k.
    EXPECT_EQ(model.addVariables(obj, lb, ub, IVariable::Domain::Integer, true), VariableId{2});
    ASSERT_EQ(model.variables().size(), 5u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const IVariable& v = model.variables()[2 + k];
        EXPECT_EQ(v.id, VariableId{2 + k});
        EXPECT_EQ(v.obj, obj[k]);
        EXPECT_EQ(v.ub, ub[k]);
        EXPECT_EQ(v.domain, IVariable::Domain::Integer);
        EXPECT_TRUE(v.lazy);
    }
    // An empty batch is allowed and adds nothing. It returns the id the next variable would get,
    // here 5.
    EXPECT_EQ(model.addVariables({}, {}, {}, IVariable::Domain::Binary), VariableId{5});
    test::expectThrow<std::domain_error>(
        [&] { model.addVariables(obj, lb, std::vector<double>{1, 2}, IVariable::Domain::Binary); },
        "obj, lb, and ub arrays must have the same length");
    EXPECT_EQ(model.variables().size(), 5u);
}

TEST(IModel, ConstraintsGetTheNextId) {
    IModel model;
    addVariables(model, 2);
    const IVariable& x = model.variables()[0];
    // Kept as a named const object so that the checks below can show that adding copies it: the
    // stored copies get ids 0 and 1, while c keeps the unassigned id. Adding the same constraint
    // twice gives two rows, as equal constraints are not merged.
    const IConstraint c = (x <= 5.0);
    model += c;
    model += c;
    model += (x + model.variables()[1] >= 1.0);
    ASSERT_EQ(model.constraints().size(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(model.constraints()[k].id, ConstraintId{k});
    EXPECT_EQ(c.id, kUnassignedConstraintId);
    EXPECT_EQ(model.constraints()[2].masterExpr.size(), 2u);

    // Terms given directly are stored in their order, a repeated one summed into the first
    // (a repeated variable made the LP fail, a repeated subproblem kept its first coefficient
    // only).
    const IConstraint& direct =
        model.addConstraint({{1.0, VariableId{1}}, {3.0, VariableId{0}}, {2.0, VariableId{1}}},
                            {{1.0, SubproblemId{0}}, {2.0, SubproblemId{0}}}, {}, IConstraint::Sense::Equal, 4.0, true);
    EXPECT_EQ(direct.id, ConstraintId{3});
    // Three terms become two. Variable 1 keeps the first place with 1 + 2 = 3, and variable 0
    // follows with its own 3, so both coefficients read 3. The ids show the order.
    ASSERT_EQ(direct.masterExpr.size(), 2u);
    EXPECT_EQ(direct.masterExpr[0].id, VariableId{1});
    EXPECT_EQ(direct.masterExpr[0].coefficient, 3.0);
    EXPECT_EQ(direct.masterExpr[1].coefficient, 3.0);
    ASSERT_EQ(direct.subproblemExpr.size(), 1u);
    EXPECT_EQ(direct.subproblemExpr[0].coefficient, 3.0);
    EXPECT_TRUE(direct.lazy);
}

TEST(IModel, RepeatedGraphTermsAndCompressedIndicesAreSummed) {
    IModel model;
    addVariables(model, 2);
    const IGraph& graph = model.addGraph(diamond());
    // Vertex 2 appears twice, with 1 and 4, and must end as one term of 5 in first place, ahead of
    // vertex 0. The two edge terms are 1 and -1 and cancel.
    LinearGraphExpr terms{{{1.0, graph.vertices[2]}, {2.0, graph.vertices[0]}, {4.0, graph.vertices[2]}},
                          {{1.0, graph.edges[1]}, {-1.0, graph.edges[1]}}};
    IConstraint built(kUnassignedConstraintId, {}, {}, {{graph.id, std::move(terms)}},
                      IConstraint::Sense::LessEqual, 1.0, false);
    model += std::move(built);
    const LinearGraphExpr& stored = model.constraints()[0].graphExprs.at(graph.id);
    ASSERT_EQ(stored.vertexTerms.size(), 2u);
    EXPECT_EQ(stored.vertexTerms[0].id.id, VertexId{2});
    EXPECT_EQ(stored.vertexTerms[0].coefficient, 5.0);
    ASSERT_EQ(stored.edgeTerms.size(), 1u);
    // A sum of zero does not remove the term: the edge stays listed with coefficient 0.
    EXPECT_EQ(stored.edgeTerms[0].coefficient, 0.0);

    // A single row covers all four entries. Variable 1 collects 1 + 3 + 4 = 8 and comes first
    // because it is met first; variable 0 keeps 2.
    const std::vector<std::uint32_t> indices{1, 0, 1, 1};
    const std::vector<double> coefs{1, 2, 3, 4};
    const std::vector<std::uint64_t> starts{0, 4};
    const std::vector<IConstraint::Sense> senses{IConstraint::Sense::LessEqual};
    const std::vector<double> rhs{4};
    model.addConstraints(indices, coefs, starts, senses, rhs);
    // Position 1, because the constraint built by hand above already holds position 0.
    const IConstraint& row = model.constraints()[1];
    ASSERT_EQ(row.masterExpr.size(), 2u);
    EXPECT_EQ(row.masterExpr[0].id, VariableId{1});
    EXPECT_EQ(row.masterExpr[0].coefficient, 8.0);
    EXPECT_EQ(row.masterExpr[1].coefficient, 2.0);
}

// Regression: a term of another model used to constrain this model's element with the same id.
TEST(IModel, ElementsOfAnotherModelAreRefused) {
    // Both models get the same variables and graph, so ids match throughout and only the model id
    // stamped on the elements can separate them.
    IModel model;
    IModel other;
    addVariables(model, 2);
    addVariables(other, 2);
    const IGraph& graph = model.addGraph(diamond());
    const IGraph& foreignGraph = other.addGraph(diamond());
    const ISubproblem& foreignSubproblem =
        other.addSubproblem(foreignGraph, VertexId{0}, VertexId{2}, 1, 0, 1, IVariable::Domain::Binary);
    const IVariable& x = model.variables()[0];
    const IVariable& foreignX = other.variables()[0];
    EXPECT_NE(model.modelId(), other.modelId());
    EXPECT_EQ(graph.vertices[1].modelId, model.modelId());
    EXPECT_EQ(graph.edges[1].modelId, model.modelId());

    constexpr const char* kOther = "Constraint: terms are elements of another model";
    test::expectThrow<std::domain_error>([&] { model += (foreignX <= 1.0); }, kOther);
    test::expectThrow<std::domain_error>([&] { model += (foreignSubproblem >= 1.0); }, kOther);
    test::expectThrow<std::domain_error>([&] { model += (foreignGraph.vertices[1] == 1.0); }, kOther);
    test::expectThrow<std::domain_error>([&] { model += (2.0 * foreignGraph.edges[0] <= 1.0); }, kOther);
    // The constraint is valid in its own model. Once stored there, it must still be refused here,
    // so copying a row from one model to another does not work.
    other += (foreignX <= 1.0);
    test::expectThrow<std::domain_error>([&] { model += other.constraints()[0]; }, kOther);
    test::expectThrow<std::domain_error>(
        [&] {
            // The key GraphId{0} does exist in this model; it is the vertex inside the expression
            // that belongs elsewhere. The check therefore has to look at the terms and not just at
            // the map key.
            model.addConstraint({}, {}, {{GraphId{0}, LinearGraphExpr{{{1.0, foreignGraph.vertices[1]}}, {}}}},
                                IConstraint::Sense::LessEqual, 1.0);
        },
        "addConstraint: terms are elements of another model");
    // The first constraint is acceptable and the second is not. The batch must be refused as a
    // whole, which the check for an empty constraint list further down confirms.
    std::vector<IConstraint> batch;
    batch.push_back(x <= 1.0);
    batch.push_back(foreignX <= 1.0);
    test::expectThrow<std::domain_error>([&] { model.addConstraints(std::move(batch)); },
                                         "addConstraints: terms are elements of another model");
    // Mixing fails as soon as the expression is formed, before any model is asked to take it. The
    // cast to void marks the result as unused on purpose.
    test::expectThrow<std::domain_error>([&] { (void)(x + foreignX); }, "Expression: terms of two different models");
    EXPECT_TRUE(model.constraints().empty());

    // The model's own elements, and elements built by hand, are taken.
    model += (x + graph.vertices[1] + graph.edges[2] <= 1.0);
    // A variable made directly from an id carries no mark of a foreign model, so it is accepted,
    // and the stored constraint then gets the id of the model that took it.
    model += (IVariable(VariableId{1}, 0, 0, 1, IVariable::Domain::Continuous, false) >= 0.0);
    ASSERT_EQ(model.constraints().size(), 2u);
    EXPECT_EQ(model.constraints()[1].modelId, model.modelId());
}

TEST(IModel, BoundsMustNotCross) {
    IModel model;
    const IGraph& graph = model.addGraph(diamond());
    test::expectThrow<std::domain_error>(
        [&] { model.addSubproblem(graph, VertexId{0}, VertexId{2}, 1, 2, 1, IVariable::Domain::Integer); },
        "addSubproblem: lb must not exceed ub (lb 2, ub 1)");
    EXPECT_TRUE(model.subproblems().empty());
    test::expectThrow<std::domain_error>(
        [&] { model.addVariable(1.0, 3.0, 1.5, IVariable::Domain::Continuous); },
        "addVariable: lb must not exceed ub (lb 3, ub 1.5)");
    // Entries 0 and 2 are valid and entry 1 has lb 2 above ub 1. The message names that index, and
    // entry 0 must not be left behind in the model.
    const std::vector<double> obj{1, 1, 1}, lb{0, 2, -1e30}, ub{1, 1, 1e30};
    test::expectThrow<std::domain_error>(
        [&] { model.addVariables(obj, lb, ub, IVariable::Domain::Continuous); },
        "addVariables: lb must not exceed ub at index 1 (lb 2, ub 1)");
    EXPECT_TRUE(model.variables().empty());
    // Equal bounds fix the variable; infinite bounds are fine.
    model.addVariable(1.0, 2.0, 2.0, IVariable::Domain::Integer);
    model.addVariable(1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                      IVariable::Domain::Continuous);
    EXPECT_EQ(model.variables().size(), 2u);
}

TEST(IModelAddConstraints, CompressedRows) {
    IModel model;
    addVariables(model, 2);
    // Row r covers the terms from starts[r] up to but not including starts[r + 1], so there is one
    // more start than there are rows. With starts 0, 2, 3 the first row is x0 + 2 x1 <= 4 and the
    // second is 3 x0 = 5.
    const std::vector<std::uint32_t> indices{0, 1, 0};
    const std::vector<double> coefs{1, 2, 3};
    const std::vector<std::uint64_t> starts{0, 2, 3};
    const std::vector<IConstraint::Sense> senses{IConstraint::Sense::LessEqual, IConstraint::Sense::Equal};
    const std::vector<double> rhs{4, 5};
    EXPECT_EQ(model.addConstraints(indices, coefs, starts, senses, rhs), ConstraintId{0});
    ASSERT_EQ(model.constraints().size(), 2u);
    const IConstraint& first = model.constraints()[0];
    ASSERT_EQ(first.masterExpr.size(), 2u);
    EXPECT_EQ(first.masterExpr[0].coefficient, 1.0);
    EXPECT_EQ(first.masterExpr[0].id, VariableId{0});
    EXPECT_EQ(first.masterExpr[1].coefficient, 2.0);
    EXPECT_EQ(first.masterExpr[1].id, VariableId{1});
    EXPECT_EQ(first.sense, IConstraint::Sense::LessEqual);
    EXPECT_EQ(first.rhs, 4.0);
    const IConstraint& second = model.constraints()[1];
    ASSERT_EQ(second.masterExpr.size(), 1u);
    EXPECT_EQ(second.masterExpr[0].coefficient, 3.0);
    EXPECT_EQ(second.id, ConstraintId{1});
    EXPECT_EQ(second.rhs, 5.0);

    // An empty row gives a constraint without terms; no rows add nothing.
    const std::vector<std::uint64_t> emptyRow{1, 1};
    // Two equal starts describe one row of length zero. That single row needs exactly one sense
    // and one right-hand side, hence the views cut to length 1. Starting at 1 also shows that the
    // first start need not be 0.
    EXPECT_EQ(model.addConstraints(indices, coefs, emptyRow, {senses.data(), 1}, {rhs.data(), 1}), ConstraintId{2});
    EXPECT_TRUE(model.constraints()[2].masterExpr.empty());
    // With no rows even the starts may be empty, without the usual closing entry. The returned id
    // is the one the next constraint would get.
    EXPECT_EQ(model.addConstraints({}, {}, {}, {}, {}), ConstraintId{3});
    EXPECT_EQ(model.constraints().size(), 3u);
}

// One malformed call to addConstraints in compressed form, with the failure it must cause. Senses
// and right-hand sides are given as counts since only their number matters; the test fills in the
// values.
struct BadRowsCase {
    std::string name;
    std::vector<std::uint32_t> indices;
    std::vector<double> coefs;
    std::vector<std::uint64_t> starts;
    std::size_t numSenses;
    std::size_t numRhs;
    // Which exception: 0 std::domain_error, 1 std::length_error, 2 std::out_of_range.
    int kind;
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Failures then show the case name instead of raw bytes.
void PrintTo(const BadRowsCase& c, std::ostream* os) { *os << c.name; }

class AddConstraintsRejects : public ::testing::TestWithParam<BadRowsCase> {};

// One valid constraint is stored first, so the final size of 1 proves both that no row of the bad
// call was added and that the earlier one survived.
TEST_P(AddConstraintsRejects, BeforeAddingAnything) {
    const BadRowsCase& c = GetParam();
    IModel model;
    addVariables(model, 3);
    model += (model.variables()[0] <= 1.0);
    const std::vector<IConstraint::Sense> senses(c.numSenses, IConstraint::Sense::LessEqual);
    const std::vector<double> rhs(c.numRhs, 1.0);
    auto call = [&] { model.addConstraints(c.indices, c.coefs, c.starts, senses, rhs); };
    // The expected exception type is a template argument and must be known at compile time, so the
    // runtime number in kind is turned into a type by branching. Any value other than 0 or 1
    // selects std::out_of_range.
    if (c.kind == 0) test::expectThrow<std::domain_error>(call, c.message);
    else if (c.kind == 1) test::expectThrow<std::length_error>(call, c.message);
    else test::expectThrow<std::out_of_range>(call, c.message);
    EXPECT_EQ(model.constraints().size(), 1u);
}

// Each case breaks a single rule and keeps the rest consistent, so that its message can come from
// one check alone; keep this when adding cases. The lambda at the end uses the name as the test
// name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    BadInput, AddConstraintsRejects,
    ::testing::Values(
        // The first row is fine; the second names variable 3 of three.
        BadRowsCase{"IndexInSecondRowOutOfRange", {0, 1, 3}, {1, 1, 1}, {0, 2, 3}, 2, 2, 2,
                    "addConstraints: variable index 3 out of range"},
        BadRowsCase{"DecreasingStarts", {0, 1, 2}, {1, 1, 1}, {0, 2, 1}, 2, 2, 1,
                    "addConstraints: rowStarts must not decrease"},
        // Reading up to start 5 would run past three terms.
        BadRowsCase{"LastStartBeyondTheTerms", {0, 1, 2}, {1, 1, 1}, {0, 1, 5}, 2, 2, 0,
                    "addConstraints: rowStarts exceed the number of terms"},
        BadRowsCase{"IndicesAndCoefsDiffer", {0, 1, 2}, {1, 1}, {0, 1, 2}, 2, 2, 0,
                    "varIndices and coefs must have the same length"},
        BadRowsCase{"TooFewSenses", {0}, {1}, {0, 1}, 0, 1, 0, "senses length must equal number of constraints"},
        BadRowsCase{"TooManyRightHandSides", {0}, {1}, {0, 1}, 1, 2, 0,
                    "rhs length must equal number of constraints"}),
    [](const ::testing::TestParamInfo<BadRowsCase>& info) { return info.param.name; });

TEST(IModel, SetNeighbourhoodsChangesOnlyNonEmptyEntries) {
    IModel model;
    model.addGraph(diamond());
    model.addGraph(diamond());
    // Three lists, as many as diamond() has vertices. The middle one is empty on purpose: an empty
    // list inside an entry is stored, whereas an empty entry for a whole graph means leave that
    // graph alone.
    const std::vector<std::vector<VertexId>> lists{{VertexId{1}}, {}, {VertexId{0}, VertexId{1}}};
    // Entries go to graphs by position: the empty first entry skips graph 0 and the second sets
    // graph 1.
    model.setNeighbourhoods({{}, lists});
    EXPECT_TRUE(model.graphs()[0].neighbourhoods.empty());
    EXPECT_EQ(model.graphs()[1].neighbourhoods, lists);
    // Fewer entries than graphs: the rest stay as they are.
    model.setNeighbourhoods({lists});
    EXPECT_EQ(model.graphs()[0].neighbourhoods, lists);
}

TEST(IModel, SetParamForwardsToTheSettings) {
    IModel model;
    // The name is written in lower case and still reaches NumThreads, so lookup ignores case at
    // least here.
    model.setParam("numthreads", 3);
    model.setParam("MIPGap", 0.25);
    model.setParam("Presolve_ArcElimination", true);
    // A string literal converts to bool more readily than to std::string in overload resolution,
    // so this call guards against the path being taken as a flag.
    model.setParam("LogFilepath", "run.log");
    EXPECT_EQ(model.settings().NumThreads, 3u);
    EXPECT_EQ(model.settings().MIPGap, 0.25);
    EXPECT_TRUE(model.settings().Presolve_ArcElimination);
    EXPECT_EQ(model.settings().LogFilepath, "run.log");
    test::expectThrow<std::domain_error>([&] { model.setParam("NoSuchParameter", 1); },
                                         "Unknown parameter name, NoSuchParameter");
}

// Supplies a model with one diamond() graph and a subproblem from vertex 0 to vertex 2. GoogleTest
// builds a fresh fixture for each test, so paths added in one do not show in another. The two
// pointers refer into model and are valid as long as it lives.
class AddPaths : public ::testing::Test {
protected:
    AddPaths() {
        graph = &model.addGraph(diamond());
        subproblem = &model.addSubproblem(*graph, VertexId{0}, VertexId{2}, 1, 0, 1, IVariable::Domain::Binary);
    }
    // Returns the address of the edge stored in the model. Paths hold edge pointers, so a copy
    // made with edge() would not count as part of the graph even with equal ids.
    const IEdge* e(std::size_t k) const { return &graph->edges[k]; }

    IModel model;
    const IGraph* graph = nullptr;
    const ISubproblem* subproblem = nullptr;
};

TEST_F(AddPaths, KeepsPathsThatLeadFromSourceToTarget) {
    // These are the two routes from 0 to 2: through vertex 1 with edges 0 and 1, and directly with
    // edge 2.
    model.addPaths({IPath(*subproblem, {e(0), e(1)}, 0.5), IPath(*subproblem, {e(2)}, 1.0)});
    ASSERT_EQ(model.getPaths().size(), 2u);
    EXPECT_EQ(model.getPaths()[0].edges, (std::vector<const IEdge*>{e(0), e(1)}));
    EXPECT_EQ(model.getPaths()[0].x, 0.5);
    EXPECT_EQ(model.getPaths()[1].subproblem, subproblem);
}

TEST_F(AddPaths, RefusesTheWholeCallAtTheFirstBadPath) {
    // Built like the fixture's model, so its edge 2 also runs from 0 to 2 in graph 0. A path using
    // it looks right by number and must be refused for belonging elsewhere.
    IModel other;
    const IGraph& otherGraph = other.addGraph(diamond());
    const ISubproblem& otherSubproblem =
        other.addSubproblem(otherGraph, VertexId{0}, VertexId{2}, 1, 0, 1, IVariable::Domain::Binary);
    const IPath good(*subproblem, {e(2)}, 1.0);
    // Each row fails for one reason. Edges 0 and 2, for example, start at the source and end at
    // the target, but edge 0 ends at vertex 1 while edge 2 starts at vertex 0, so only the joint
    // is wrong.
    const struct {
        IPath bad;
        std::string message;
    } rows[] = {
        {IPath(*subproblem, {}, 1.0), "addPaths: path 1 is empty"},
        {IPath(otherSubproblem, {&otherGraph.edges[2]}, 1.0),
         "addPaths: path 1 is of a subproblem not part of this model"},
        {IPath(*subproblem, {&otherGraph.edges[2]}, 1.0),
         "addPaths: path 1 uses an edge not part of the subproblem's graph"},
        {IPath(*subproblem, {e(1)}, 1.0), "addPaths: path 1 does not start at the subproblem's source"},
        {IPath(*subproblem, {e(0), e(2)}, 1.0), "addPaths: path 1 has consecutive edges that do not meet"},
        {IPath(*subproblem, {e(0)}, 1.0), "addPaths: path 1 does not end at the subproblem's target"},
    };
    model.addPaths({good});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // The bad path sits between two good ones, so the message must say path 1, counted from 0.
        // The good path ahead of it has passed by then and must still not be stored, otherwise the
        // size would grow to 2.
        test::expectThrow<std::domain_error>([&] { model.addPaths({good, row.bad, good}); }, row.message);
        // Nothing of a refused call is added; the paths of earlier calls stay.
        EXPECT_EQ(model.getPaths().size(), 1u);
    }
}

}  // namespace
}  // namespace tarvek
