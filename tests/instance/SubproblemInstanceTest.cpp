/*
 * Checks how a subproblem's setup data is derived from the graph type code, the neighbourhood
 * lists and the update and feasibility rules. Services supplies the logger, settings and executor
 * on which both fixtures build their graph instance and subproblem instance. GeneralSubproblem
 * feeds rule lists to createAdditionalResources(), which gives every update rule a block of label
 * slots and fills the dominance lists, rule objects and rule properties. That call has to come
 * before slots are looked up by resource and before checkGeneralRules() tests the rules against
 * the graph. NeighbourhoodFixture covers the copying and validation of vertex ids. Results are
 * compared as numeric codes and rule names, so a failed comparison shows the whole list.
 */
#include "instance/SubproblemInstance.hpp"

#include "graph/Graph.hpp"
#include "instance/GraphInstance.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ModelGraphs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tarvek::instance {
namespace {

using RuleProp = GraphPreprocessorInterface::RuleProp;
using Type = IRule::Type;

// Three vertices, edges 0 -> 1, 1 -> 2, 0 -> 2.
const std::vector<std::pair<std::uint32_t, std::uint32_t>> kTriangle{{0, 1}, {1, 2}, {0, 2}};

// A resource of the triangle whose every vertex table holds `vertexValue` and every edge table 1.
IResource res(std::string id, std::size_t vertexTables, std::size_t edgeTables,
              std::size_t globals, std::uint64_t labelSize = 1, std::int32_t vertexValue = 0) {
    // Tables have three entries because the triangle has three vertices and also three edges. Each
    // global bound is 5. The table counts give the resource its shape, which decides the rule
    // kind: res("T", 2, 1, 0) has two vertex tables and one edge table, three attributes in all.
    // labelSize is the number of label slots a rule on the resource takes.
    return IResource(std::vector<std::vector<std::int32_t>>(
                         vertexTables, std::vector<std::int32_t>(3, vertexValue)),
                     std::vector<std::vector<std::int32_t>>(edgeTables,
                                                            std::vector<std::int32_t>(3, 1)),
                     std::vector<std::int32_t>(globals, 5), labelSize, std::move(id));
}

// The resource names are what ties a rule to its data; the factory tests look only at type and
// names, so the rule's own id is the same everywhere.
IRule rule(Type type, std::vector<std::string> resources) {
    return IRule(type, std::move(resources), "rule");
}

// Lets a test give a rule type by its number, as in rule(2, {"S"}). A call with an enumerator
// matches the overload above exactly and does not come here.
IRule rule(int type, std::vector<std::string> resources) {
    return rule(static_cast<Type>(type), std::move(resources));
}

// Turns dominance types into integers so that a whole slot list compares with a literal. In the
// lists below 0 is LessEqual, 1 is Equal and 3 is Subset.
std::vector<int> codes(const std::vector<DominanceType>& types) {
    std::vector<int> out;
    for (DominanceType t : types)
        out.push_back(static_cast<int>(t));
    return out;
}

// Rules are held as variants of different rule classes, so each one is visited for its name. Order
// is kept, and a name such as "updateVE6" ends in the first slot of the block the rule works on,
// which lets one string check both kind and slot.
template <class Rules>
std::vector<std::string> names(const Rules& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules.rules())
        out.push_back(std::visit([](const auto& kind) { return kind.name(); }, r));
    return out;
}

// As a base class this is complete before any member of a derived fixture is built, so those
// members can take logger, settings and exec in their initializers. Within it, exec comes last
// because it is constructed from the other two.
struct Services {
    Logger logger{6, 6, ""};
    Settings settings;
    Exec exec{logger, settings};
};

// A General (code 8) subproblem on the triangle with the given resources; the rule lists are set
// directly, so that the factory sees exactly them.
struct GeneralSubproblem : Services {
    // Declaration order matters here: container is created by graphInstance from graph, and
    // subproblem takes the address of graph and reads its first resource, so graph and
    // graphInstance must be initialized before both.
    IGraph graph;
    GraphInstance graphInstance{logger, settings, 8};
    std::unique_ptr<GraphInterface> container;
    ISubproblem subproblem;
    std::optional<SubproblemInstance> instance;

    // The subproblem is first constructed with one window rule per list on the first resource, and
    // the body then replaces both lists. This lets a test hand the factory lists that are empty or
    // malformed. At least one resource is required, since resources[0] is read unconditionally.
    GeneralSubproblem(std::vector<IResource> resources, std::vector<IRule> updates,
                      std::vector<IRule> feasibility)
        : graph(testing::modelGraph(kTriangle, std::move(resources))),
          container(graphInstance.createGraph(graph)),
          subproblem(SubproblemId{0}, &graph, VertexId{0}, VertexId{2}, 1.0, 0.0, 1.0,
                     IVariable::Domain::Binary, {rule(Type::Window, {graph.resources[0].id})},
                     {rule(Type::Window, {graph.resources[0].id})}) {
        // From here on the subproblem holds the test's lists exactly, including repeated rules and
        // rules that name no resource.
        subproblem.updateRules = std::move(updates);
        subproblem.feasibilityRules = std::move(feasibility);
        instance.emplace(logger, settings, exec, graphInstance, false);
    }

    // The cast is unchecked and relies on graphInstance having been built with code 8, for which
    // the container is a GraphGeneral.
    const graph::GraphGeneral& general() const {
        return static_cast<const graph::GraphGeneral&>(*container);
    }
    const SubproblemInstanceData& data() const { return instance->getData(); }
};

TEST(SubproblemInstanceData, StaticDominanceTablesOfTheFixedConfigurations) {
    using D = SubproblemInstanceData;
    // Accepts whatever type the static tables have, whereas codes() takes only a std::vector.
    auto list = [](const auto& table) {
        std::vector<int> out;
        for (DominanceType t : table)
            out.push_back(static_cast<int>(t));
        return out;
    };
    // Forward and backward tables differ only in the leading resource slots, 0 against 2. The
    // tables ending in _S append the same seven entries 3, 3, 3, 4, 4, 5, 5 in both directions, so
    // VE_S has 1 + 7 = 8 entries and VE_GV_S has 2 + 7 = 9.
    EXPECT_EQ(list(D::dominanceTypesForward_VE), (std::vector<int>{0}));
    EXPECT_EQ(list(D::dominanceTypesBackward_VE), (std::vector<int>{2}));
    EXPECT_EQ(list(D::dominanceTypesForward_VE_S), (std::vector<int>{0, 3, 3, 3, 4, 4, 5, 5}));
    EXPECT_EQ(list(D::dominanceTypesBackward_VE_S), (std::vector<int>{2, 3, 3, 3, 4, 4, 5, 5}));
    EXPECT_EQ(list(D::dominanceTypesForward_VE_GV), (std::vector<int>{0, 0}));
    EXPECT_EQ(list(D::dominanceTypesBackward_VE_GV), (std::vector<int>{2, 2}));
    EXPECT_EQ(list(D::dominanceTypesForward_VE_GV_S),
              (std::vector<int>{0, 0, 3, 3, 3, 4, 4, 5, 5}));
    EXPECT_EQ(list(D::dominanceTypesBackward_VE_GV_S),
              (std::vector<int>{2, 2, 3, 3, 3, 4, 4, 5, 5}));
}

TEST(SubproblemInstanceData, FixedRuleObjectsUseTheirConfigurationsSlots) {
    SubproblemInstanceData data;
    EXPECT_EQ(data.rulesVE.hardVE.name(), "Hard_VE");
    EXPECT_EQ(data.rulesVE.updateVE.name(), "Update_VE");
    const auto& s = data.rulesVE_S;
    // The ng slot follows the resource slots: 1 after the single VE slot here, 2 after the VE and
    // GV slots in the configuration below.
    EXPECT_EQ(s.ng.slot(), 1u);
    EXPECT_EQ(s.sr1.name(), "Sr1");
    const auto& gvs = data.rulesVE_GV_S;
    EXPECT_EQ(gvs.hardVE.slot(), 0u);
    EXPECT_EQ(gvs.hardGV.slot(), 1u);
    EXPECT_EQ(gvs.hardGV.name(), "Hard_GV");
    EXPECT_EQ(gvs.updateGV.name(), "Update_GV");
    EXPECT_EQ(gvs.ng.slot(), 2u);
    // The tuples refer to the instance's own objects.
    EXPECT_EQ(&std::get<2>(gvs.hardRules), &gvs.ng);
    // Addresses are compared, not values: a tuple holding copies would pass a comparison by name
    // but would miss later changes to the rule objects.
    EXPECT_EQ(&std::get<0>(gvs.softRules), &gvs.sr1);
    EXPECT_EQ(&std::get<0>(data.rulesGeneral.hardRules), &data.rulesGeneral.hard);
    EXPECT_EQ(data.rulesGeneral.hard.name(), "hard");
    EXPECT_EQ(data.rulesGeneral_S.ng, nullptr);
    // These are the seven entries that the static _S tables carry after their resource slots, kept
    // as separate lists and the same in both directions.
    EXPECT_EQ(codes(data.memoryDominanceTypesForward), (std::vector<int>{3, 3, 3, 4, 4, 5, 5}));
    EXPECT_EQ(codes(data.memoryDominanceTypesBackward), (std::vector<int>{3, 3, 3, 4, 4, 5, 5}));
    // Freshly constructed data has no per-slot dominance list; the factory tests further down see
    // it filled by createAdditionalResources().
    EXPECT_TRUE(data.dominanceTypesForward.empty());
}

struct RulePropsCase {
    const char* name;
    std::uint8_t code;
    std::vector<RuleProp> props;  // after setRuleProps on a list holding [VV]
    int negativeCost;             // -1: throws
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const RulePropsCase& c, std::ostream* os) {
    *os << c.name;
}

class RulePropsTest : public ::testing::TestWithParam<RulePropsCase> {};

TEST_P(RulePropsTest, SetFromTheGraphTypeCode) {
    const RulePropsCase& c = GetParam();
    Services s;
    GraphInstance graphInstance(s.logger, s.settings, c.code);
    SubproblemInstance instance(s.logger, s.settings, s.exec, graphInstance, false);
    // The list starts non-empty to tell replacing from appending and keeping: code 6 must end with
    // {VE}, not {VV, VE}, while codes 1 and 8 must leave {VV} as it is.
    instance.getData().ruleProps = {RuleProp::VV};
    // An unsupported code must be rejected by both functions independently, and there is then no
    // result left to compare.
    if (c.negativeCost < 0) {
        test::expectThrow<std::logic_error>([&] { instance.setRuleProps(); },
                                            "Graph type not supported");
        test::expectThrow<std::logic_error>([&] { (void)instance.getNegativeCostPropType(); },
                                            "Graph type not supported");
        return;
    }
    instance.setRuleProps();
    EXPECT_EQ(instance.getData().ruleProps, c.props);
    EXPECT_EQ(static_cast<int>(instance.getNegativeCostPropType()), c.negativeCost);
}

// Codes 1 and 2 give the negative-cost value 0, the other supported codes 2. Code 7 also fixes the
// order of its properties, VE before GV, because the lists are compared element by element. Code 8
// keeps its list here since its properties come from the rules, through
// createAdditionalResources().
INSTANTIATE_TEST_SUITE_P(
    Codes, RulePropsTest,
    ::testing::Values(RulePropsCase{"resource_free_keeps_list", 1, {RuleProp::VV}, 0},
                      RulePropsCase{"code2_GE", 2, {RuleProp::GE}, 0},
                      RulePropsCase{"code3_GV", 3, {RuleProp::GV}, 2},
                      RulePropsCase{"code4_GE", 4, {RuleProp::GE}, 2},
                      RulePropsCase{"code5_VV", 5, {RuleProp::VV}, 2},
                      RulePropsCase{"code6_VE", 6, {RuleProp::VE}, 2},
                      RulePropsCase{"code7_VE_then_GV", 7, {RuleProp::VE, RuleProp::GV}, 2},
                      RulePropsCase{"general_keeps_list", 8, {RuleProp::VV}, 2},
                      RulePropsCase{"code9_unsupported", 9, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Graph 0 of a model: three vertices, neighbourhood lists for all three, vertex 1 twice among
// the cycle vertices.
struct NeighbourhoodFixture : Services {
    // The model holds the graph and the subproblem; the two pointers below refer to the objects
    // returned by addGraph() and addSubproblem(), so they are usable only as long as the model
    // lives.
    IModel model{"m"};
    const IGraph* graph = nullptr;
    const ISubproblem* subproblem = nullptr;
    GraphInstance graphInstance{logger, settings, 1};
    SubproblemInstance instance{logger, settings, exec, graphInstance, false};

    explicit NeighbourhoodFixture(std::vector<std::vector<VertexId>> lists,
                                  std::vector<VertexId> cycle) {
        // The graph itself is always marked Simple; the tests pass the path sense separately to
        // createNeighbourhoods(), so the argument can differ from the graph's own setting.
        graph = &model.addGraph(testing::modelEdges(kTriangle), {}, {}, {},
                                IGraph::PathSense::Simple, std::move(cycle), std::move(lists));
        subproblem = &model.addSubproblem(*graph, VertexId{0}, VertexId{2}, 1.0, 0.0, 1.0,
                                          IVariable::Domain::Binary);
    }
    const GraphSetupData& setup() { return instance.getData().setupData; }
};

std::vector<VertexId> ids(std::vector<std::uint32_t> values) {
    std::vector<VertexId> out;
    for (std::uint32_t v : values)
        out.push_back(VertexId{v});
    return out;
}

TEST(CreateNeighbourhoods, CopiesListsInOrderAndCycleVerticesOnceInOuterIds) {
    NeighbourhoodFixture f({ids({1, 2}), ids({2, 0}), ids({})}, ids({1, 2, 1}));
    f.instance.createNeighbourhoods(IGraph::PathSense::Simple, *f.subproblem, f.model);
    using Lists = std::vector<std::vector<model::VertexId>>;
    // The empty list of vertex 2 stays as an empty entry. Dropping it would break the rule that
    // position in the outer vector is the vertex id.
    EXPECT_EQ(f.setup().neighbourhoods, (Lists{{1, 2}, {2, 0}, {}}));
    // The input 1, 2, 1 has three entries but only two distinct vertices.
    EXPECT_EQ(f.setup().cycleVertices.size(), 2u);
    EXPECT_TRUE(f.setup().cycleVertices.contains(1));
    EXPECT_TRUE(f.setup().cycleVertices.contains(2));
}

TEST(CreateNeighbourhoods, NoneTypeAndMissingListsLeaveTheSetupDataEmpty) {
    NeighbourhoodFixture f({ids({1}), ids({2}), ids({0})}, ids({1}));
    // The graph has lists and a cycle vertex and is marked Simple, so it is the NoneType argument
    // alone that keeps them out of the setup data.
    f.instance.createNeighbourhoods(IGraph::PathSense::NoneType, *f.subproblem, f.model);
    EXPECT_TRUE(f.setup().neighbourhoods.empty());
    EXPECT_TRUE(f.setup().cycleVertices.empty());

    // The opposite case: the sense asks for neighbourhoods but the model has none, which must give
    // an empty result and no error.
    NeighbourhoodFixture g({}, {});
    g.instance.createNeighbourhoods(IGraph::PathSense::Simple, *g.subproblem, g.model);
    EXPECT_TRUE(g.setup().neighbourhoods.empty());
}

TEST(CreateNeighbourhoods, RejectsIdsThatAreNoVertexAndChangesNothing) {
    // Vertex 3 does not exist: the ng tables are indexed by these ids.
    NeighbourhoodFixture f({ids({1}), ids({3}), ids({})}, {});
    test::expectThrow<std::domain_error>(
        [&] {
            f.instance.createNeighbourhoods(IGraph::PathSense::Simple, *f.subproblem, f.model);
        },
        "neighbourhoods: vertex id is not a vertex of the graph");
    // Vertex 0's list {1} is valid and precedes the bad one, so an empty result shows that nothing
    // of a partly valid input is left behind.
    EXPECT_TRUE(f.setup().neighbourhoods.empty());

    // No neighbourhood lists are given, so the error can come only from the cycle vertices. Id 0
    // is valid and 7 is not, which again checks that the valid part is not kept.
    NeighbourhoodFixture g({}, ids({0, 7}));
    test::expectThrow<std::domain_error>(
        [&] {
            g.instance.createNeighbourhoods(IGraph::PathSense::Simple, *g.subproblem, g.model);
        },
        "vertexIds: vertex id is not a vertex of the graph");
    EXPECT_TRUE(g.setup().cycleVertices.empty());
}

TEST(ResourceLookups, FindColumnsAndReportUnknownIds) {
    // T: two vertex tables and an edge table (vertex columns 0, 1); B: one vertex table
    // (column 2).
    GeneralSubproblem f({res("T", 2, 1, 0), res("B", 1, 0, 0, 2)}, {}, {});
    // The address must match: the lookup returns the graph's own resource, not a copy.
    EXPECT_EQ(&f.instance->getResource("B"), &f.graph.resources[1]);
    // Vertex columns are numbered across resources in order, so B starts after the two vertex
    // tables of T.
    EXPECT_EQ(f.instance->getResourceToVertexIndex("B"), 2u);
    test::expectThrow<std::domain_error>([&] { (void)f.instance->getResource("X"); },
                                         "Resource id 'X' is invalid ");
    // T is a known resource, but no rule has given it a label block yet, since
    // createAdditionalResources() has not run. The lookup then reports it with the same message as
    // an unknown id.
    test::expectThrow<std::domain_error>([&] { (void)f.instance->getResourceToLabelIndex("T"); },
                                         "Resource id 'T' is invalid ");
    test::expectThrow<std::domain_error>([&] { (void)f.instance->getResourceToVertexIndex("X"); },
                                         "Resource id 'X' is invalid ");
}

TEST(RuleFactory, WindowAndBitBlocksGiveSlotsDominanceAndProperties) {
    // T (label size 1) gets slot 0, B (label size 2) slots 1 and 2: label size 3. The hard
    // window writes LessEqual at 0, the bit-exclusive rule Subset at 1 and 2; slot order of
    // the backward list mirrors it.
    GeneralSubproblem f({res("T", 2, 1, 0), res("B", 1, 0, 0, 2, 3)},
                        {rule(Type::Window, {"T"}), rule(Type::Bit, {"B"})},
                        {rule(Type::Window, {"T"}), rule(Type::BitExclusive, {"B"})});
    f.instance->createAdditionalResources(f.subproblem);
    // Block sizes add up over the update rules: 1 for T plus 2 for B.
    EXPECT_EQ(f.instance->getLabelSize(), 3u);
    EXPECT_EQ(f.instance->getResourceToLabelIndex("T"), 0u);
    EXPECT_EQ(f.instance->getResourceToLabelIndex("B"), 1u);
    // The list has one entry per label slot, not per rule, so the single bit-exclusive rule
    // accounts for both entries of 3.
    EXPECT_EQ(codes(f.data().dominanceTypesForward), (std::vector<int>{0, 3, 3}));
    EXPECT_EQ(codes(f.data().dominanceTypesBackward), (std::vector<int>{2, 3, 3}));
    EXPECT_EQ(names(f.data().rulesGeneral.update),
              (std::vector<std::string>{"updateVE0", "updateBitV1"}));
    EXPECT_EQ(names(f.data().rulesGeneral.hard),
              (std::vector<std::string>{"hardVE0", "hardBitExclusive1"}));
    EXPECT_EQ(f.data().ruleProps, (std::vector<RuleProp>{RuleProp::VE, RuleProp::SetOrBit}));
    // B holds bit code 3 at every vertex. Codes count from 1, so this is bit 2, well inside the 64
    // bits of its two words.
    EXPECT_NO_THROW(f.instance->checkGeneralRules(f.general()));
}

TEST(RuleFactory, EveryUpdateRuleTakesABlockAndTheLastOneCounts) {
    // Update rules: T window (slot 0), U bit-count (no rule, label size 2: slots 1-2), T
    // capacity-free sum rule (type 2 on S, label size 3: slots 3-5), T window again (slot 6).
    // The hard window on T uses T's second block, slot 6.
    GeneralSubproblem f({res("T", 2, 1, 0), res("U", 1, 0, 0, 2), res("S", 0, 0, 0, 3)},
                        {rule(Type::Window, {"T"}), rule(Type::BitCount, {"U"}),
                         rule(2, {"S"}), rule(Type::Window, {"T"})},
                        {rule(Type::Window, {"T"})});
    f.instance->createAdditionalResources(f.subproblem);
    // The four blocks add up to 1 + 2 + 3 + 1 = 7 slots, including the two taken by the bit-count
    // rule that builds no update object.
    EXPECT_EQ(f.instance->getLabelSize(), 7u);
    // The second window on T overwrites the recorded slot 0 with 6, and later lookups see only the
    // new block.
    EXPECT_EQ(f.instance->getResourceToLabelIndex("T"), 6u);
    EXPECT_EQ(f.instance->getResourceToLabelIndex("S"), 3u);
    EXPECT_EQ(names(f.data().rulesGeneral.update),
              (std::vector<std::string>{"updateVE0", "updateSumOtherV3", "updateVE6"}));
    EXPECT_EQ(names(f.data().rulesGeneral.hard), (std::vector<std::string>{"hardVE6"}));
    // Only slot 6 is read by a hard rule and gets a real comparison. The other slots hold 6, among
    // them slot 0, which is still updated by the first window but no longer tested.
    EXPECT_EQ(codes(f.data().dominanceTypesForward), (std::vector<int>{6, 6, 6, 6, 6, 6, 0}));
    EXPECT_EQ(codes(f.data().dominanceTypesBackward), (std::vector<int>{6, 6, 6, 6, 6, 6, 2}));
}

TEST(RuleFactory, LaterRuleKindsFollowTheResourceShape) {
    // C: capacity, one edge table and one global bound -> edge window, properties GE then VE.
    // M: set rule on slot 2 -> "updateMaxV2" and Subset. W: window with a vertex consumption and
    // two global bounds -> vertex window (consumption, lower, upper in its three columns). K:
    // capacity with demand and bound tables -> bound rule; as the last resource its two columns
    // end the vertex data, so a vertex-window reading of K would pass the data's end.
    GeneralSubproblem f({res("T", 2, 1, 0), res("C", 0, 1, 1), res("M", 1, 0, 0),
                         res("W", 1, 0, 2), res("K", 2, 0, 0)},
                        {rule(Type::Window, {"T"}), rule(Type::Capacity, {"C"}),
                         rule(Type::MutuallyExclusiveSets, {"M"}), rule(Type::Window, {"W"}),
                         rule(Type::Capacity, {"K"}), rule(3, {"M"})},
                        {rule(Type::Window, {"T"}), rule(Type::Capacity, {"C"}),
                         rule(Type::MutuallyExclusiveSets, {"M"}), rule(Type::Window, {"W"}),
                         rule(Type::Capacity, {"K"})});
    f.instance->createAdditionalResources(f.subproblem);
    // Every resource here has label size 1, so the slot in each name equals the position of its
    // update rule, 0 to 5.
    EXPECT_EQ(names(f.data().rulesGeneral.update),
              (std::vector<std::string>{"updateVE0", "updateVE1", "updateMaxV2", "updateVV3",
                                        "updateGV4", "updateUnitCostV5"}));
    // The names follow the order of the feasibility list, not slot order, which is why slot 5
    // stands between 1 and 3.
    EXPECT_EQ(names(f.data().rulesGeneral.hard),
              (std::vector<std::string>{"hardVE0", "hardVE1", "hardMutuallyExclusiveSetVV5",
                                        "hardVV3", "hardGV4"}));
    // The unit-cost rule moved M's block to slot 5, so the set rule tests slot 5; the cost reads
    // it too, which makes it Equal.
    EXPECT_EQ(codes(f.data().dominanceTypesForward), (std::vector<int>{0, 0, 6, 0, 0, 1}));
    // Properties accumulate without removing duplicates: VE appears once for T and again for C.
    // Both the repeats and the order are part of the expected result.
    EXPECT_EQ(f.data().ruleProps,
              (std::vector<RuleProp>{RuleProp::VE, RuleProp::GE, RuleProp::VE, RuleProp::SetOrBit,
                                     RuleProp::GV, RuleProp::VV}));
    EXPECT_NO_THROW(f.instance->checkGeneralRules(f.general()));
}

TEST(RuleFactory, CheckRejectsABitCodeOutsideItsBlock) {
    // B has one word (bits 1 to 32); code 40 at every vertex addresses bit 39.
    GeneralSubproblem f({res("T", 2, 1, 0), res("B", 1, 0, 0, 1, 40)},
                        {rule(Type::Window, {"T"}), rule(Type::Bit, {"B"})},
                        {rule(Type::Window, {"T"})});
    // Building the rules succeeds even with code 40, because the bit codes are compared with the
    // block size only by checkGeneralRules(), which is given the graph.
    f.instance->createAdditionalResources(f.subproblem);
    test::expectThrow<std::domain_error>([&] { f.instance->checkGeneralRules(f.general()); },
                                         "rule: bit code outside the block");
}

// One malformed setup and the message it must produce. Resources and both rule lists are passed
// unchanged to GeneralSubproblem, so each case has at least one resource.
struct FactoryErrorCase {
    const char* name;
    std::vector<IResource> resources;
    std::vector<IRule> updates;
    std::vector<IRule> feasibility;
    std::string message;
};

void PrintTo(const FactoryErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class RuleFactoryErrorTest : public ::testing::TestWithParam<FactoryErrorCase> {};

TEST_P(RuleFactoryErrorTest, ThrowsTheRulesMessage) {
    const FactoryErrorCase& c = GetParam();
    // Built outside the lambda, so that an exception from the fixture's own setup fails the test
    // instead of being taken for the factory's error.
    GeneralSubproblem f(c.resources, c.updates, c.feasibility);
    auto call = [&] { f.instance->createAdditionalResources(f.subproblem); };
    test::expectThrow<std::domain_error>(call, c.message);
}

// T: window resource of the first rule; the other ids name the shape under test.
const std::vector<FactoryErrorCase> kFactoryErrors{
    {"window_needs_three",
     {res("T", 2, 0, 0)},
     {rule(Type::Window, {"T"})},
     {},
     "'Window' rule must have 3 attibutes. Resource id 'T' has 2"},
    {"capacity_needs_two",
     {res("T", 2, 1, 0)},
     {rule(Type::Capacity, {"T"})},
     {},
     "'Capacity' rule must have 2 attibutes. Resource id 'T' has 3"},
    {"window_global_bounds_edge_consumption",
     {res("T", 0, 1, 2)},
     {rule(Type::Window, {"T"})},
     {},
     "Rule 'Window' with global bounds and edge data (no vertex data) is not supported. "
     "Resource id 'T'"},
    {"later_edge_only",
     {res("T", 2, 1, 0), res("E", 0, 2, 0)},
     {rule(Type::Window, {"T"}), rule(Type::Capacity, {"E"})},
     {},
     "Rule 'Window/Capacity' type Edge/Edge not implemented"},
    {"later_vertex_and_edge_capacity",
     {res("T", 2, 1, 0), res("V", 1, 1, 0)},
     {rule(Type::Window, {"T"}), rule(Type::Capacity, {"V"})},
     {},
     "Rule 'Window/Capacity' invalid"},
    {"first_rule_without_edge_column",
     {res("T", 2, 1, 0), res("W", 1, 0, 2)},
     {rule(Type::Window, {"W"})},
     {},
     "Resource id 'W' has no consumption per edge"},
    {"set_rule_first",
     {res("T", 2, 1, 0), res("M", 1, 0, 0)},
     {rule(Type::MutuallyExclusiveSets, {"M"})},
     {},
     "Rule 'MutuallyExclusiveSets' invalid - is first resource"},
    {"bit_rule_first",
     {res("T", 2, 1, 0), res("B", 1, 0, 0)},
     {rule(Type::Bit, {"B"})},
     {},
     "Rule 'Bit' invalid - is first resource"},
    {"bit_exclusive_first",
     {res("T", 2, 1, 0), res("B", 1, 0, 0)},
     {rule(Type::Window, {"T"}), rule(Type::Bit, {"B"})},
     {rule(Type::BitExclusive, {"B"})},
     "Rule 'BitExclusive' invalid - is first resource"},
    {"bit_count_first",
     {res("T", 2, 1, 0), res("B", 2, 0, 0)},
     {rule(Type::Window, {"T"}), rule(Type::Bit, {"B"})},
     {rule(Type::BitCount, {"B"})},
     "Rule 'BitCountRule' invalid - is first resource"},
    {"feasibility_rule_without_block",
     {res("T", 2, 1, 0), res("C", 0, 1, 1)},
     {rule(Type::Window, {"T"})},
     {rule(Type::Window, {"T"}), rule(Type::BitCount, {"C"})},
     "Resource id 'C' is tested by a feasibility rule, but no update rule names it"},
    {"unknown_resource",
     {res("T", 2, 1, 0)},
     {rule(Type::Window, {"nope"})},
     {},
     "Resource id 'nope' is invalid "},
    {"rule_without_resource",
     {res("T", 2, 1, 0)},
     {rule(Type::Window, {})},
     {},
     "rules: rule must name at least one resource"},
    {"label_sizes_too_large",
     {res("T", 2, 1, 0), res("B", 1, 0, 0, 65536)},
     {rule(Type::Window, {"T"}), rule(Type::Bit, {"B"})},
     {},
     "resources: label sizes must add up to at most 65536"},
    {"window_with_empty_block",
     {res("T", 2, 1, 0, 0)},
     {rule(Type::Window, {"T"})},
     {},
     "Resource id 'T' needs a label size of 1"},
    {"bit_rule_with_empty_block",
     {res("T", 2, 1, 0), res("B", 1, 0, 0, 0)},
     {rule(Type::Window, {"T"}), rule(Type::Bit, {"B"})},
     {},
     "rule: word count must be between 1 and 4294967296"},
};

// Attributes are vertex tables, edge tables and global bounds together, so T with 2 + 0 + 0 is too
// short for a window and T with 2 + 1 + 0 too long for a capacity. Shape is a separate condition:
// 0 + 1 + 2 has the right count for a window and is still rejected. The size case exceeds its
// limit by one slot, 1 + 65536 = 65537. "First" is judged in each list separately: in the cases
// for BitExclusive and BitCount the update list starts properly with a window, and only the
// feasibility list starts with the wrong kind.
INSTANTIATE_TEST_SUITE_P(Messages, RuleFactoryErrorTest, ::testing::ValuesIn(kFactoryErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek::instance
