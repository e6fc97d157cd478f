/*
 * Checks what a GraphModel does with the parts handed to it: which engine loads the cuts and
 * neighbourhoods of a GraphSetupData, how overflow and renumbered vertices are reported, and what
 * remains after the model is disabled, moved from or destroyed. GraphModelFixture::build gives the
 * model fake parts and keeps plain pointers to two of them. The real cut and neighbourhood rules
 * run through the exact fake engine's callback, so a call to setupData on the model reaches them.
 * The fixture owns the graph and the call log, and must be declared before the model so that it
 * outlives it.
 */
#include "instance/GraphModel.hpp"

#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"
#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using model::CutMemory;
using model::GraphModel;
using model::ShortestPaths;

// A graph whose vertex count the test sets, to stand for a graph that preprocessing shrank.
class FakeGraph final : public GraphInterface {
public:
    std::uint64_t num_vertices() const override { return vertices; }
    std::uint64_t num_edges() const override { return 0; }
    std::uint32_t getFromVertex(model::EdgeId) const override { return 0; }
    std::uint32_t getToVertex(model::EdgeId) const override { return 0; }
    std::int32_t getScaleFactor() const override { return 1000000; }
    void print(std::ostream&) const override {}
    double getTotalEdgeCost() const override { return 0.0; }
    model::GraphId getGraphId() const noexcept override { return 0; }

    std::uint64_t vertices = 0;
};

class FakeSupport final : public GraphSupportInterface {
public:
    using GraphSupportInterface::GraphSupportInterface;
    void setDuals(const std::unordered_map<model::VertexId, double>&,
                  const std::unordered_map<model::EdgeId, double>&, bool) override {}
    const GraphInterface& getGraph() const override { return graph; }
    GraphInterface& getGraph() override { return graph; }
    void updateWeights(const graph::GraphFilter&) override {}
    bool setFilter(std::uint32_t, graph::GraphFilter&) override { return false; }
};

// Records the calls it receives in a log shared by all engines of a test.
class FakeEngine final : public RcsppInterface {
public:
    // Keeps a reference to the log, and the destructor still writes to it, so the log must outlive
    // the engine.
    FakeEngine(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    ~FakeEngine() override { log_.push_back(name_ + " destroyed"); }

    void solve() override {}
    void clearGraphSupport() override {}
    const std::vector<Path<>>& getPaths() const override { return paths_; }
    std::vector<Path<>>& getPaths() override { return paths_; }
    void setupData() override {
        log_.push_back(name_ + " setupData");
        if (onSetup) {
            onSetup();
        }
    }
    double calculateOriginalCost(const std::vector<std::uint32_t>&,
                                 const std::vector<double>&) const override {
        return 0.0;
    }
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>&, std::uint64_t,
                                      const std::vector<double>&) const override {
        return 0;
    }
    void initialize() override { log_.push_back(name_ + " initialize"); }
    bool hasResources() const override { return false; }
    void enableSoftDominance() override {}
    void clearFilter() override {}
    bool setFilter(std::uint32_t) override { return false; }
    bool setDomLimit(std::uint64_t) override { return false; }
    void setLabelLimit(std::uint64_t) override {}

    // Filled in only for the exact slot's engine. Callbacks capture rules by reference, so a test
    // declares the rule before the model.
    std::function<void()> onSetup;

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::vector<Path<>> paths_;
};

// Outer -> inner map given by the test; absent outer ids were removed.
class FakeMapper final : public GraphMapperInterface {
public:
    std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId outer) const override {
        const auto it = outerToInner.find(outer);
        if (it == outerToInner.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    // Stays the identity even when a test edits outerToInner; only the outer to inner direction
    // for vertices follows the map.
    model::VertexId vertexInnerToOuterId(model::VertexId inner) const override { return inner; }
    std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId outer) const override {
        return outer;
    }
    std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId inner) const override {
        return {inner};
    }
    std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId) const override {
        return std::nullopt;
    }
    model::GraphId getGraphOuterId() const override { return 0; }
    std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId) const override {
        return {};
    }
    bool isConnected(const graph::GraphFilter&) const override { return true; }

    std::map<model::VertexId, model::VertexId> outerToInner;
};

class FakePreprocessor final : public GraphPreprocessorInterface {
public:
    void initialize() override {}
    void preprocess() override {}
    // Differs from the 1e-6 a model reports without a preprocessor, so the value tells which of
    // the two answered.
    double calcGCD() const override { return 0.25; }
    // There is no filter to return a reference to, so a call ends the test program instead of
    // going unnoticed.
    graph::GraphFilter& getGraphFilter() override { std::abort(); }
    void computeDeadEndFilter(graph::GraphFilter&) override {}
};

struct GraphModelFixture {
    explicit GraphModelFixture(std::uint64_t vertices) { graph.vertices = vertices; }

    // Engines in the given slots; the exact slot's engine runs `onSetup` in its set-up.
    GraphModel build(std::vector<std::size_t> engineSlots, GraphSetupData* setupData,
                     std::function<void()> onSetup = {}) {
        ShortestPaths slots;
        for (const std::size_t slot : engineSlots) {
            auto engine = std::make_unique<FakeEngine>("slot" + std::to_string(slot), log);
            if (slot == ShortestPaths::kExactSlot) {
                engine->onSetup = onSetup;
            }
            slots[slot].rcspp = std::move(engine);
        }
        auto mapperOwner = std::make_unique<FakeMapper>();
        // Taken before ownership passes to the model. The pointer is good only while some model
        // still owns the mapper, and disableGraph ends that.
        mapper = mapperOwner.get();
        for (model::VertexId v = 0; v < graph.vertices; ++v) {
            mapper->outerToInner[v] = v;
        }
        auto supportOwner = std::make_unique<FakeSupport>(logger, settings, model, graph,
                                                          sourceTargets,
                                                          model::PathSense::Simple);
        support = supportOwner.get();
        // The model gets its own copy of the source and targets. Id 3, objective 1 and upper bound
        // 2 are checked again after disableGraph.
        return GraphModel(3, graph, std::move(supportOwner), std::move(mapperOwner),
                          std::make_unique<FakePreprocessor>(), std::move(slots),
                          std::make_unique<model::GraphSourceTargets>(sourceTargets), setupData,
                          model::Variable::Domain::Binary, model::PathSense::Simple, {1.0},
                          {0.0}, {2.0});
    }

    Logger logger{6, 6, ""};
    Settings settings;
    IModel model;
    FakeGraph graph;
    model::GraphSourceTargets sourceTargets{{1}, 0};
    std::vector<std::string> log;
    FakeMapper* mapper = nullptr;
    FakeSupport* support = nullptr;
};

TEST(GraphSetupData, NewRecordIsEmpty) {
    GraphSetupData data;
    EXPECT_TRUE(data.neighbourhoods.empty());
    EXPECT_EQ(data.vertexCount, 0U);
    EXPECT_FALSE(data.hasOverflow());
    std::size_t lists = 0;
    // Adds up the lengths of all cut lists in the tuple, so one sum of 0 shows that each of them
    // is empty.
    std::apply([&](const auto&... l) { lists = (l.size() + ...); }, data.srCuts);
    EXPECT_EQ(lists, 0U);
    EXPECT_EQ(std::tuple_size_v<decltype(data.srCuts)>, cuts::kSrFamilyCount);
}

TEST(GraphModel, ConstructorLoadsTheSetupDataThroughTheExactEngineOnly) {
    GraphModelFixture f(4);
    GraphSetupData data;
    data.neighbourhoods = {{1}};  // fewer lists than vertices
    // Slot 0 has an engine too, but only slot 4, the exact one, is set up. The single neighbour
    // list given is extended to one per vertex, 4 in all.
    GraphModel gm = f.build({0, 4}, &data);
    EXPECT_EQ(f.log, (std::vector<std::string>{"slot4 setupData"}));
    EXPECT_EQ(data.vertexCount, 4U);
    EXPECT_EQ(data.neighbourhoods.size(), 4U);
    EXPECT_TRUE(data.outerToInner.empty());  // identity mapper: no translation
    EXPECT_EQ(gm.setupData(), CutMemory::Fits);
}

TEST(GraphModel, WithoutSetupDataNoEngineIsSetUp) {
    GraphModelFixture f(4);
    GraphModel gm = f.build({0, 4}, nullptr);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(gm.setupData(), CutMemory::Fits);
    EXPECT_TRUE(gm.getNeighbourhoods().empty());
    EXPECT_TRUE(gm.getCyclicVertices().empty());
}

TEST(GraphModel, ReportsRankOneOverflowFromTheRules) {
    GraphModelFixture f(2);
    GraphSetupData data;
    Rank1Rule<VE_S, 1> rule(2, 3, data.vertexCount, "Sr1", data);
    // 65 cuts remembered at vertex 0: one more than its 64 one-bit slots.
    for (int c = 0; c < 65; ++c) {
        cuts::SrCutInfo<1, 2> cut;
        cut.vertices = {{{0, 1}}};
        cut.neighbours = {0};
        data.cuts<1, 2>().push_back(cut);
    }
    // The constructor runs the callback once, and setupData on the next line runs it again. The
    // count of 1 below, 65 cuts less 64 slots, shows that repeated runs do not add up.
    GraphModel gm = f.build({4}, &data, [&] { rule.setupData(); });
    EXPECT_EQ(gm.setupData(), CutMemory::Overflow);
    EXPECT_EQ(data.overflows[0].at(0), 1);
    // With 64 cuts left every slot is taken and none is missing. The rerun must also drop the
    // overflow found before.
    data.cuts<1, 2>().pop_back();
    EXPECT_EQ(gm.setupData(), CutMemory::Fits);
}

// Outer vertices 0..4; preprocessing removed outer 2 and renumbered 3 -> 2, 4 -> 3. The lists
// stay per outer vertex; the translation lets the ng rule index by inner ids.
TEST(GraphModel, KeepsNeighbourhoodsInOuterIdsAcrossRenumbering) {
    GraphModelFixture f(5);
    GraphSetupData data;
    data.neighbourhoods = {{4, 2}, {}, {0}, {}, {0}};
    data.cycleVertices = {2, 4};
    NgSetRule<VE_S> rule(1, data);
    // This first set-up still sees five vertices and the identity; the changes below take effect
    // at the next setupData.
    GraphModel gm = f.build({4}, &data, [&] { rule.setupData(); });

    f.graph.vertices = 4;
    f.mapper->outerToInner = {{0, 0}, {1, 1}, {3, 2}, {4, 3}};
    EXPECT_EQ(gm.setupData(), CutMemory::Fits);
    EXPECT_EQ(data.vertexCount, 4U);
    EXPECT_EQ(data.neighbourhoods.size(), 5U);
    // Indexed by outer id: outer 3 gives 2, outer 4 gives 3, and the removed outer 2 holds a
    // marker, so that it cannot be taken for an inner vertex.
    EXPECT_EQ(data.outerToInner,
              (std::vector<model::VertexId>{0, 1, GraphSetupData::kRemovedVertex, 2, 3}));
    EXPECT_EQ(rule.position(0, 3), 0);  // outer 4 = inner 3 is first in outer 0's list
    EXPECT_EQ(rule.position(3, 0), 0);
    EXPECT_EQ(gm.getNeighbourhoods(), data.neighbourhoods);
    // Cyclic vertices come back as inner ids, unlike the neighbourhoods: outer 2 is gone and
    // dropped, outer 4 becomes 3.
    EXPECT_EQ(gm.getCyclicVertices(), (std::unordered_set<model::VertexId>{3}));
}

TEST(GraphModel, BadNeighbourIdIsRefusedAtSetUp) {
    GraphModelFixture f(3);
    GraphSetupData data;
    // Three vertices allow the ids 0 to 2, so the 3 in the second list is one too high. The
    // constructor already runs the set-up, so the error comes out of build().
    data.neighbourhoods = {{1}, {3}, {}};
    NgSetRule<VE_S> rule(1, data);
    test::expectThrow<std::domain_error>(
        [&] { f.build({4}, &data, [&] { rule.setupData(); }); },
        "neighbourhoods: vertex id is not a vertex of the graph");
}

TEST(GraphModel, DisableGraphKeepsOnlyIdSupportAndPerTargetValues) {
    GraphModelFixture f(3);
    GraphSetupData data;
    GraphModel gm = f.build({0, 2, 4}, &data);
    EXPECT_EQ(gm.calcGCD(), 0.25);
    // Destroys the engines, mapper and preprocessor, so f.mapper must not be used from here on.
    gm.disableGraph();
    EXPECT_EQ(gm.graph, nullptr);
    for (const auto& slot : gm.shortestPaths.slots) {
        EXPECT_EQ(slot.rcspp, nullptr);
    }
    EXPECT_EQ(gm.graphMapper, nullptr);
    EXPECT_EQ(gm.graphPreprocessor, nullptr);
    EXPECT_EQ(gm.sourceTargets, nullptr);
    EXPECT_NE(gm.graphSupport, nullptr);
    // The record is not owned and the pointer to it stays, yet setupData at the end has no engine
    // to call and reports Fits.
    EXPECT_EQ(gm.graphSetupData, &data);
    EXPECT_EQ(gm.id, 3U);
    EXPECT_EQ(gm.objectives, std::vector<double>{1.0});
    EXPECT_EQ(gm.upperBounds, std::vector<double>{2.0});
    EXPECT_EQ(gm.calcGCD(), 1e-6);
    EXPECT_EQ(gm.setupData(), CutMemory::Fits);
}

TEST(GraphModel, InitializesPresentEnginesInSlotOrderAndDestroysFromSlot4Down) {
    GraphModelFixture f(3);
    {
        GraphModel gm = f.build({4, 0}, nullptr);
        gm.initializeRcspp();
        // The slots were given as 4, 0, so the order seen here comes from the model and not from
        // the caller.
        EXPECT_EQ(f.log, (std::vector<std::string>{"slot0 initialize", "slot4 initialize"}));
        // Cleared so that the log holds just the destructor entries written when the model leaves
        // this block.
        f.log.clear();
    }
    EXPECT_EQ(f.log, (std::vector<std::string>{"slot4 destroyed", "slot0 destroyed"}));
}

TEST(GraphModel, MovedFromGraphModelOwnsNothing) {
    GraphModelFixture f(3);
    GraphSetupData data;
    GraphModel gm = f.build({4}, &data);
    GraphModel other = std::move(gm);
    // The graph and the record are not owned, and a defaulted move would only copy plain pointers
    // to them; the moved-from model has to be reset explicitly.
    EXPECT_EQ(gm.graph, nullptr);
    EXPECT_EQ(gm.graphSetupData, nullptr);
    EXPECT_EQ(gm.graphSupport, nullptr);
    EXPECT_TRUE(gm.objectives.empty());
    EXPECT_EQ(gm.setupData(), CutMemory::Fits);
    EXPECT_EQ(other.graph, &f.graph);
    EXPECT_EQ(other.graphSupport.get(), f.support);
    // The dump is written for the four graph containers only.
    EXPECT_THROW(other.write("model.lp"), std::logic_error);
}

TEST(RcsppInterface, BaseArcEliminationRemovesNothing) {
    std::vector<std::string> log;
    FakeEngine engine("e", log);
    // FakeEngine does not override this call, so the base class answers and reports no arc
    // removed.
    EXPECT_EQ(engine.eliminateByReducedCost(-5), 0U);
}

}  // namespace
}  // namespace tarvek
