/*
 * Checks how resource-free graph models with the same graph, source and domain are merged into
 * one, and how ids are translated afterwards. Fakes supply just enough of a graph, an engine and
 * an id mapper to build models without solving anything. A test builds a MapperFixture, passes its
 * models to moveGraphModels with the new count and a collapse map, and then asks the same mapper
 * for inner and outer ids; before that call the mapper answers as the identity. Outer ids number
 * the models before the merge, inner ids those after it.
 */
#include "instance/GraphModelMapper.hpp"

#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

using model::GraphModel;
using model::ShortestPaths;
using Targets = std::vector<GraphModelTarget>;
using Ids = std::vector<model::GraphModelId>;

class FakeGraph final : public GraphInterface {
public:
    // Makes 0 to 9 the valid vertex ids, which the updateInnerTargets test relies on: 7 and 8 are
    // accepted, 10 is refused.
    std::uint64_t num_vertices() const override { return 10; }
    std::uint64_t num_edges() const override { return 0; }
    std::uint32_t getFromVertex(model::EdgeId) const override { return 0; }
    std::uint32_t getToVertex(model::EdgeId) const override { return 0; }
    std::int32_t getScaleFactor() const override { return 1000000; }
    void print(std::ostream&) const override {}
    double getTotalEdgeCost() const override { return 0.0; }
    model::GraphId getGraphId() const noexcept override { return 0; }
};

class FakeEngine final : public RcsppInterface {
public:
    explicit FakeEngine(bool resources) : resources_(resources) {}
    void solve() override {}
    void clearGraphSupport() override {}
    const std::vector<Path<>>& getPaths() const override { return paths_; }
    std::vector<Path<>>& getPaths() override { return paths_; }
    void setupData() override {}
    double calculateOriginalCost(const std::vector<std::uint32_t>&,
                                 const std::vector<double>&) const override {
        return 0.0;
    }
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>&, std::uint64_t,
                                      const std::vector<double>&) const override {
        return 0;
    }
    void initialize() override {}
    bool hasResources() const override { return resources_; }
    void enableSoftDominance() override {}
    void clearFilter() override {}
    bool setFilter(std::uint32_t) override { return false; }
    bool setDomLimit(std::uint64_t) override { return false; }
    void setLabelLimit(std::uint64_t) override {}

private:
    bool resources_;
    std::vector<Path<>> paths_;
};

// Only the graph id matters to the merge.
class FakeMapper final : public GraphMapperInterface {
public:
    explicit FakeMapper(model::GraphId graphId) : graphId_(graphId) {}
    std::optional<model::VertexId> vertexOuterToInnerId(model::VertexId v) const override {
        return v;
    }
    model::VertexId vertexInnerToOuterId(model::VertexId v) const override { return v; }
    std::optional<model::EdgeId> edgeOuterToInnerId(model::EdgeId e) const override { return e; }
    std::vector<model::EdgeId> edgeInnerToOuterId(model::EdgeId e) const override { return {e}; }
    std::optional<model::EdgeId> vertexOuterToEdgeInnerId(model::VertexId) const override {
        return std::nullopt;
    }
    model::GraphId getGraphOuterId() const override { return graphId_; }
    std::vector<model::VertexId> edgeInnerToVertexOuter(model::EdgeId) const override {
        return {};
    }
    bool isConnected(const graph::GraphFilter&) const override { return true; }

private:
    model::GraphId graphId_;
};

// The properties in which fixture models differ, in the order the tests write them: {false, 0, 5,
// 1} has no resources, lies on graph 0 and runs from source 5 to target 1.
struct ModelShape {
    bool resources;
    model::GraphId graphId;
    model::VertexId source;
    model::VertexId target;
};

// Graph model j gets target `target`, objective 10 + j, bounds j and 100 + j.
struct MapperFixture {
    explicit MapperFixture(const std::vector<ModelShape>& shapes) {
        for (std::size_t j = 0; j < shapes.size(); ++j) {
            const ModelShape& shape = shapes[j];
            ShortestPaths slots;
            slots[ShortestPaths::kExactSlot].rcspp = std::make_unique<FakeEngine>(shape.resources);
            const double x = static_cast<double>(j);
            // The position j serves as the id. Support, preprocessor and setup data stay null
            // because these tests do not need them, and each value vector has one entry for the
            // single target, so model 2 gets 12, 2 and 102.
            models.emplace_back(
                static_cast<model::GraphModelId>(j), graph, nullptr,
                std::make_unique<FakeMapper>(shape.graphId), nullptr, std::move(slots),
                std::make_unique<model::GraphSourceTargets>(
                    model::GraphSourceTargets{{shape.target}, shape.source}),
                nullptr, model::Variable::Domain::Binary, model::PathSense::NoneType,
                std::vector<double>{10.0 + x}, std::vector<double>{x},
                std::vector<double>{100.0 + x});
        }
    }

    // The models keep a pointer to this graph, so it is declared before them and destroyed after
    // them.
    FakeGraph graph;
    std::vector<GraphModel> models;
    GraphModelMapper mapper;
};

// Models 0 (no resources, graph 0, source 5), 1 (resources, graph 1), 2 (no resources, graph 0,
// source 5), 3 (no resources, graph 0, source 7).
MapperFixture workedExample() {
    // The returned temporary is built directly in the caller's variable. That matters because the
    // models point at the fixture's own graph: moving a finished fixture would leave them pointing
    // into the old object.
    return MapperFixture({{false, 0, 5, 1}, {true, 1, 0, 2}, {false, 0, 5, 3}, {false, 0, 7, 4}});
}

constexpr model::Variable::Domain kBinary = model::Variable::Domain::Binary;

// A key is {graph id, source, domain}, and its value lists the outer models to merge, the first of
// which receives the others' targets. Model 3 needs a key although it is alone, while model 1 has
// resources and is left out. Two keys plus one model left out give the new count of 3.
const GraphModelMapper::CollapseMap kWorkedExampleMap{{{0, 5, kBinary}, {0, 2}},
                                                      {{0, 7, kBinary}, {3}}};

TEST(GraphModelMapper, NotCollapsedMapsEveryIdToItself) {
    const GraphModelMapper mapper;
    EXPECT_FALSE(mapper.isCollapsed());
    // A GraphModelTarget is written position first, so {0, 4} means target 0 of graph model 4.
    EXPECT_EQ(mapper.outerToInnerId(4, 0), (GraphModelTarget{0, 4}));
    EXPECT_EQ(mapper.innerToOuterId(4, 2), (GraphModelTarget{2, 4}));
    test::expectThrow<std::logic_error>([&] { mapper.outerToInnerIds(0); },
                                        "outerToInnerIds: graph models are not collapsed");
    test::expectThrow<std::logic_error>(
        [&] { mapper.innerToOuterGraphModelIds(0); },
        "innerToOuterGraphModelIds: graph models are not collapsed");
}

TEST(GraphModelMapper, WorkedExampleMergesSharedSourceAndMovesTheRest) {
    MapperFixture f = workedExample();
    f.mapper.moveGraphModels(f.models, 3, kWorkedExampleMap);

    ASSERT_EQ(f.models.size(), 3u);
    // Ids must equal positions again after the move: the former model 3 now has id 2.
    for (model::GraphModelId i = 0; i < 3; ++i) {
        EXPECT_EQ(f.models[i].id, i);
    }
    // Model 0 took model 2's target and values; model 3 moved to position 2.
    EXPECT_EQ(f.models[0].sourceTargets->targets, (std::vector<model::VertexId>{1, 3}));
    EXPECT_EQ(f.models[0].objectives, (std::vector<double>{10.0, 12.0}));
    EXPECT_EQ(f.models[0].lowerBounds, (std::vector<double>{0.0, 2.0}));
    EXPECT_EQ(f.models[0].upperBounds, (std::vector<double>{100.0, 102.0}));
    // Only model 1 was built with resources, so the flag shows that it kept position 1.
    EXPECT_TRUE(f.models[1].shortestPaths[ShortestPaths::kExactSlot].rcspp->hasResources());
    EXPECT_EQ(f.models[2].sourceTargets->targets, (std::vector<model::VertexId>{4}));
    EXPECT_EQ(f.models[2].objectives, (std::vector<double>{13.0}));

    EXPECT_EQ(f.mapper.getInnerToOuterModels(), (std::vector<Ids>{{0, 2}, {1}, {3}}));
    // The place in the inner list is the inner target position: position 1 of inner model 0 leads
    // to target 0 of outer model 2, and the next line gives the way back.
    EXPECT_EQ(f.mapper.getInnerToOuterTargets()[0], (Targets{{0, 0}, {0, 2}}));
    EXPECT_EQ(f.mapper.outerToInnerIds(2), (Targets{{1, 0}}));
    EXPECT_EQ(f.mapper.outerToInnerIds(3), (Targets{{0, 2}}));
    EXPECT_EQ(f.mapper.innerToOuterGraphModelIds(0), (Ids{0, 2}));
}

// Every outer target goes to an inner target and back to itself, and every inner target comes
// from an outer one that maps to it.
TEST(GraphModelMapper, LookUpsAreInverseInBothDirections) {
    MapperFixture f = workedExample();
    f.mapper.moveGraphModels(f.models, 3, kWorkedExampleMap);
    for (model::GraphModelId j = 0; j < 4; ++j) {
        // Each outer model has a single target, so position 0 covers them all. For j = 2 the inner
        // target is {1, 0}, which leads back to {0, 2}.
        const GraphModelTarget inner = f.mapper.outerToInnerId(j, 0);
        EXPECT_EQ(f.mapper.innerToOuterId(inner.graphModelId, inner.index),
                  (GraphModelTarget{0, j}));
    }
    for (model::GraphModelId i = 0; i < 3; ++i) {
        for (std::uint64_t p = 0; p < f.models[i].sourceTargets->targets.size(); ++p) {
            const GraphModelTarget outer = f.mapper.innerToOuterId(i, p);
            EXPECT_EQ(f.mapper.outerToInnerId(outer.graphModelId, outer.index),
                      (GraphModelTarget{p, i}));
        }
    }
}

struct BadLookUp {
    const char* name;
    std::function<void(const GraphModelMapper&)> call;
    const char* message;
};

class GraphModelMapperBadLookUp : public ::testing::TestWithParam<BadLookUp> {};

// Collapsed tables of the worked example: 4 outer models with one target each, 3 inner models.
TEST_P(GraphModelMapperBadLookUp, ThrowsOutOfRangeInsteadOfReadingPastTheTables) {
    MapperFixture f = workedExample();
    f.mapper.moveGraphModels(f.models, 3, kWorkedExampleMap);
    test::expectThrow<std::out_of_range>([&] { GetParam().call(f.mapper); }, GetParam().message);
}

// Each index is the first one past its range: 4 for outer ids, 3 for inner ids, position 1 where
// an outer model has one target, and position 2 where inner model 0 has two. An off-by-one in a
// bounds check would therefore show.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphModelMapperBadLookUp,
    ::testing::Values(
        BadLookUp{"OuterId", [](const auto& m) { m.outerToInnerId(4, 0); },
                  "outerToInnerId: graph model id out of range"},
        BadLookUp{"OuterPosition", [](const auto& m) { m.outerToInnerId(2, 1); },
                  "outerToInnerId: target position out of range"},
        BadLookUp{"InnerId", [](const auto& m) { m.innerToOuterId(3, 0); },
                  "innerToOuterId: graph model id out of range"},
        BadLookUp{"InnerPosition", [](const auto& m) { m.innerToOuterId(0, 2); },
                  "innerToOuterId: target position out of range"},
        BadLookUp{"OuterList", [](const auto& m) { m.outerToInnerIds(4); },
                  "outerToInnerIds: graph model id out of range"},
        BadLookUp{"InnerList", [](const auto& m) { m.innerToOuterGraphModelIds(3); },
                  "innerToOuterGraphModelIds: graph model id out of range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphModelMapper, DifferentSourcesAndResourceModelsStayApart) {
    // 0 and 1 share graph 0 but not the source; 2 has resources on the same graph and source as 0.
    MapperFixture f({{false, 0, 5, 1}, {false, 0, 6, 2}, {true, 0, 5, 3}});
    // Model 2 would fit the key {0, 5, kBinary}, but its resources keep it out of the map and it
    // passes through unmerged. Two groups of one and that model make 3, so nothing shrinks.
    f.mapper.moveGraphModels(f.models, 3, {{{0, 5, kBinary}, {0}}, {{0, 6, kBinary}, {1}}});
    EXPECT_EQ(f.mapper.getInnerToOuterModels(), (std::vector<Ids>{{0}, {1}, {2}}));
    for (const GraphModel& g : f.models) {
        EXPECT_EQ(g.sourceTargets->targets.size(), 1u);
    }
}

constexpr const char* kOtherKey =
    "moveGraphModels: collapse map names a graph model of another graph, source or domain";

struct BadMerge {
    const char* name;
    // Agrees with the case's map, one per key plus one per unlisted model with resources, so that
    // the map itself is what gets refused. CountTooSmall is the exception.
    std::uint64_t newCount;
    GraphModelMapper::CollapseMap map;
    const char* message;
};

class GraphModelMapperBadMerge : public ::testing::TestWithParam<BadMerge> {};

// Nothing changes when the map or the count is wrong.
TEST_P(GraphModelMapperBadMerge, RefusesBeforeChangingAnything) {
    MapperFixture f = workedExample();
    test::expectThrow<std::domain_error>(
        [&] { f.mapper.moveGraphModels(f.models, GetParam().newCount, GetParam().map); },
        GetParam().message);
    EXPECT_FALSE(f.mapper.isCollapsed());
    ASSERT_EQ(f.models.size(), 4u);
    // Model 0 comes first in its group and would be the one to gain targets, so a merge begun
    // before the checks ended would show here.
    EXPECT_EQ(f.models[0].sourceTargets->targets.size(), 1u);
}

// KeyMissing leaves model 3 without a group although it has no resources. ResourceModel lists
// model 1, which is on graph 1 with source 0, under the key {0, 5}; WrongKey does the same with
// model 3, whose source is 7. CountTooSmall passes 2 where the valid map gives 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphModelMapperBadMerge,
    ::testing::Values(
        BadMerge{"KeyMissing", 2, {{{0, 5, kBinary}, {0, 2}}}, "Graphmodel should be collapsible"},
        BadMerge{"UnknownId", 3, {{{0, 5, kBinary}, {0, 2, 9}}, {{0, 7, kBinary}, {3}}},
                 "moveGraphModels: collapse map names a graph model that does not exist"},
        BadMerge{"IdTwice", 3, {{{0, 5, kBinary}, {0, 2, 2}}, {{0, 7, kBinary}, {3}}},
                 "moveGraphModels: collapse map names a graph model twice"},
        BadMerge{"ResourceModel", 2, {{{0, 5, kBinary}, {0, 1, 2}}, {{0, 7, kBinary}, {3}}},
                 kOtherKey},
        BadMerge{"WrongKey", 2, {{{0, 5, kBinary}, {0, 2, 3}}},
                 kOtherKey},
        BadMerge{"WrongDomain", 3,
                 {{{0, 5, model::Variable::Domain::Continuous}, {0, 2}}, {{0, 7, kBinary}, {3}}},
                 kOtherKey},
        BadMerge{"CountTooSmall", 2, kWorkedExampleMap,
                 "moveGraphModels: new count does not match the collapse map"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GraphModelMapper, UpdateInnerTargetsKeepsTablesWhenTargetsKeepTheirPositions) {
    MapperFixture f = workedExample();
    f.mapper.moveGraphModels(f.models, 3, kWorkedExampleMap);
    // Preprocessing renumbered the merged model's targets in place.
    f.models[0].sourceTargets->targets = {7, 8};
    // The tables store positions, not vertex ids, so replacing {1, 3} by {7, 8} needs no change to
    // them as long as the number and order of targets stay.
    f.mapper.updateInnerTargets(f.models);
    EXPECT_EQ(f.mapper.innerToOuterId(0, 1), (GraphModelTarget{0, 2}));
    EXPECT_EQ(f.mapper.outerToInnerId(2, 0), (GraphModelTarget{1, 0}));

    // Two targets were merged into this model, so a list of one can no longer be matched with the
    // tables.
    f.models[0].sourceTargets->targets = {7};
    test::expectThrow<std::logic_error>(
        [&] { f.mapper.updateInnerTargets(f.models); },
        "updateInnerTargets: target list does not match the merged targets");
    // The length is right again, so only the vertex check can object: 10 is the first id past the
    // graph's ten vertices.
    f.models[0].sourceTargets->targets = {7, 10};
    test::expectThrow<std::logic_error>(
        [&] { f.mapper.updateInnerTargets(f.models); },
        "updateInnerTargets: target is not a vertex of the graph");
}

}  // namespace
}  // namespace tarvek
