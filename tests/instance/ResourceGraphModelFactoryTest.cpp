/*
 * Checks that a graph model built from a converted user graph holds the engines and limits its
 * type code, path sense and Pricer_Algorithm call for, and that its engines price correctly. The
 * tests share one path: a ResourceUserGraph goes into a ResourceModel, subproblems are added,
 * convert() fixes the type code, and build(k) returns the graph model of subproblem k. Structural
 * tests stop there and inspect the slots by dynamic_cast. Pricing tests go on through
 * initializeRcspp(), the duals, the engine's filter, setupData() and solve(), in that order, and
 * compare the pooled paths with an exhaustive oracle or a hand-worked result. Pricer_Algorithm has
 * to be set before build(), which picks the exact engine from it.
 */
#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "instance/Factory.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/SubproblemInstance.hpp"
#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/onelabel/RcsppOnlyOnce.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ModelGraphs.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tarvek {
namespace {

using instance::GraphInstance;
using instance::SubproblemInstance;
using model::ShortestPaths;

// The largest value of each type stands for "no filter" and "no limit". Zero is a value of its
// own: the slot test sets a medium filter of 0 and expects exactly 0 back.
constexpr std::uint32_t kNoFilter = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

using testing::ResourceModel;

// Returns a reference into the holder, which owns the model, so the holder has to outlive every
// use of the result. The graph has 5 vertices and 10 edges with one subproblem from 0 to 4.
// Callers may still change Pricer_Algorithm afterwards, since it takes effect in build() and not
// in convert().
ResourceModel& convertedModel(std::unique_ptr<ResourceModel>& holder, std::uint8_t code,
                              IGraph::PathSense sense, std::uint64_t seed = 1) {
    // The generator is seeded on each call, so equal code and seed give the same user graph
    // whatever the path sense.
    std::mt19937_64 rng(seed);
    holder = std::make_unique<ResourceModel>(testing::randomResourceUserGraph(code, rng, 5, 10),
                                             sense);
    holder->addSubproblem(0, 4);
    holder->convert();
    return *holder;
}

// ---------------------------------------------------------------------------------------------
// Slot contents and limits per configuration.

template <class G, class OnlyOnce, class Config>
bool holdsEngines(const model::GraphModel& g) {
    // A dynamic_cast yields null both for an empty slot and for an engine of another
    // configuration, so one conjunction covers presence and type. It covers slot 0, the exact
    // slot, and the support, mapper and preprocessor, which must all be instantiated for the same
    // graph type G.
    return dynamic_cast<const OnlyOnce*>(g.shortestPaths[0].rcspp.get()) != nullptr &&
           dynamic_cast<const ScheduledEngine<Config>*>(
               g.shortestPaths[ShortestPaths::kExactSlot].rcspp.get()) != nullptr &&
           dynamic_cast<const GraphSupport<G>*>(g.graphSupport.get()) != nullptr &&
           dynamic_cast<const GraphMapper<G>*>(g.graphMapper.get()) != nullptr &&
           dynamic_cast<const GraphPreprocessor<G>*>(g.graphPreprocessor.get()) != nullptr;
}

// One configuration and what build() must produce for it. The function pointer lets a runtime
// parameter carry the compile-time types, since each case stores its own instantiation of
// holdsEngines.
struct SlotCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
    bool (*holdsItsEngines)(const model::GraphModel&);
    // Expected domLimit of slot 2; the next field is that of slot 3. Slot 1 expects 0 in every
    // configuration and therefore has no field.
    std::uint64_t mediumDomLimit;
    std::uint64_t highDomLimit;
    // Label ints of the General configurations (two window resources, then the memories).
    std::uint64_t labelSize;
};

class ResourceGraphModelSlots : public ::testing::TestWithParam<SlotCase> {};

// Builds one graph per configuration and compares all five slots, the path sense, the setup data
// and, for type code 8, the layout of the label and the wiring of the rules.
TEST_P(ResourceGraphModelSlots, HoldTheConfigurationsEnginesAndLevelLimits) {
    const SlotCase& c = GetParam();
    std::unique_ptr<ResourceModel> holder;
    std::mt19937_64 rng(3);
    holder = std::make_unique<ResourceModel>(testing::randomResourceUserGraph(c.code, rng, 5, 10),
                                             c.sense);
    ResourceModel& u = *holder;
    // The three filters differ from one another and from kNoFilter, so a slot that received its
    // neighbour's setting would fail below.
    u.settings.Pricer_HeuristicLowFilter = 5;
    u.settings.Pricer_HeuristicMediumFilter = 0;
    u.settings.Pricer_HeuristicHighFilter = 9;
    // Value 1 must give the scheduled engine, as holdsEngines requires it in the exact slot; a
    // later test expects the same of value 0.
    u.settings.Pricer_Algorithm = 1;
    u.addSubproblem(0, 4);
    u.convert();
    ASSERT_EQ(u.code, c.code);
    const model::GraphModel g = u.build(0);

    EXPECT_TRUE(c.holdsItsEngines(g));
    const auto& s = g.shortestPaths;
    EXPECT_EQ(s[0].filterSize, kNoFilter);
    EXPECT_EQ(s[0].domLimit, kNoLimit);
    EXPECT_EQ(s[0].labelLimit, kNoLimit);
    // The heuristic slots carry only a filter and limits. Pricing at such a level falls back to
    // the exact slot's engine, so a null engine here is the expected state and not an error.
    for (std::size_t slot = 1; slot < ShortestPaths::kExactSlot; ++slot)
        EXPECT_EQ(s[slot].rcspp, nullptr) << slot;
    // The lowest level is the same in every configuration: no domination limit to spend and a
    // label limit of 1. From level 2 on labels are unlimited, and the domination limit depends on
    // the configuration.
    EXPECT_EQ(s[1].filterSize, 5u);
    EXPECT_EQ(s[1].domLimit, 0u);
    EXPECT_EQ(s[1].labelLimit, 1u);
    EXPECT_EQ(s[2].filterSize, 0u);
    EXPECT_EQ(s[2].domLimit, c.mediumDomLimit);
    EXPECT_EQ(s[2].labelLimit, kNoLimit);
    EXPECT_EQ(s[3].filterSize, 9u);
    EXPECT_EQ(s[3].domLimit, c.highDomLimit);
    EXPECT_EQ(s[3].labelLimit, kNoLimit);
    EXPECT_EQ(s[ShortestPaths::kExactSlot].filterSize, kNoFilter);
    EXPECT_EQ(s[ShortestPaths::kExactSlot].domLimit, kNoLimit);
    EXPECT_EQ(s[ShortestPaths::kExactSlot].labelLimit, kNoLimit);

    const bool simple = c.sense == IGraph::PathSense::Simple;
    EXPECT_EQ(g.pathSense, simple ? model::PathSense::Simple : model::PathSense::NoneType);
    SubproblemInstance& instance = *u.instances[0];
    // Compares addresses, not contents: a Simple model must point at the setup data inside its own
    // subproblem instance, so the instance has to outlive the graph model. Without the Simple
    // sense the pointer is null.
    EXPECT_EQ(g.graphSetupData, simple ? &instance.getData().setupData : nullptr);
    EXPECT_EQ(instance.getLabelSize(), c.labelSize);
    EXPECT_TRUE(instance.getData().ruleProps.empty());
    // Only type code 8 uses the General configurations, whose labels are sized at run time. The
    // other cases expect a label size of 0.
    if (c.code == 8) {
        const auto& d = instance.getData();
        // One dominance type belongs to each label int. These size checks are assertions because
        // the comparisons below index from position 2 and would read out of range on a shorter
        // vector.
        ASSERT_EQ(d.dominanceTypesForward.size(), c.labelSize);
        ASSERT_EQ(d.dominanceTypesBackward.size(), c.labelSize);
        if (simple) {
            // The memory words follow the two window slots, in the order ng, Sr1, Sr2, Sr3.
            EXPECT_TRUE(std::equal(d.memoryDominanceTypesForward.begin(),
                                   d.memoryDominanceTypesForward.end(),
                                   d.dominanceTypesForward.begin() + 2));
            // This form of std::equal takes its length from the memory list alone, so that list
            // may have at most 9 - 2 = 7 entries to stay within the label's 9.
            EXPECT_TRUE(std::equal(d.memoryDominanceTypesBackward.begin(),
                                   d.memoryDominanceTypesBackward.end(),
                                   d.dominanceTypesBackward.begin() + 2));
            // The rule tuples must refer to rule objects the instance already holds. Comparing
            // addresses shows this, as a tuple with its own copies would hold equal rules at other
            // addresses. The objects therefore have to live as long as the tuples.
            const auto& r = d.rulesGeneral_S;
            // The pointers are asserted first because the lines below dereference them.
            ASSERT_NE(r.hardRules, nullptr);
            ASSERT_NE(r.updateRules, nullptr);
            ASSERT_NE(r.softRules, nullptr);
            ASSERT_NE(r.setupDataRules, nullptr);
            EXPECT_EQ(&std::get<0>(*r.hardRules), &d.rulesGeneral.hard);
            EXPECT_EQ(&std::get<1>(*r.hardRules), r.ng.get());
            // The soft tuple starts at sr1, as ng belongs to the hard rules. The setup tuple has
            // sr3 at index 3, so an index valid in one tuple does not carry over to the other.
            EXPECT_EQ(&std::get<0>(*r.softRules), r.sr1.get());
            EXPECT_EQ(&std::get<3>(*r.setupDataRules), r.sr3.get());
        }
    }
}

using IGraphSense = IGraph::PathSense;
using graph::GraphGeneral;
using graph::GraphVE;
using graph::GraphVEGV;

// The numbers after each engine check are the medium and high domination limits and the label
// size. VE, VE_S and VE_GV expect 0 and 1, the other three 1 and 2. General has just its two
// window ints; General_S has 2 + 7 = 9, the seven being memory words.
INSTANTIATE_TEST_SUITE_P(
    Configurations, ResourceGraphModelSlots,
    ::testing::Values(
        SlotCase{"VE", 6, IGraphSense::NoneType, holdsEngines<GraphVE, RcsppOnlyOnceVE, VE>, 0,
                 1, 0},
        SlotCase{"VE_S", 2, IGraphSense::Simple, holdsEngines<GraphVE, RcsppOnlyOnceVE_S, VE_S>,
                 0, 1, 0},
        SlotCase{"VE_GV", 7, IGraphSense::NoneType,
                 holdsEngines<GraphVEGV, RcsppOnlyOnceVE_GV, VE_GV>, 0, 1, 0},
        SlotCase{"VE_GV_S", 7, IGraphSense::Simple,
                 holdsEngines<GraphVEGV, RcsppOnlyOnceVE_GV_S, VE_GV_S>, 1, 2, 0},
        SlotCase{"General", 8, IGraphSense::NoneType,
                 holdsEngines<GraphGeneral, RcsppOnlyOnceGeneral, General>, 1, 2, 2},
        SlotCase{"General_S", 8, IGraphSense::Simple,
                 holdsEngines<GraphGeneral, RcsppOnlyOnceGeneral_S, General_S>, 1, 2, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Exact engine by Pricer_Algorithm.

struct AlgorithmErrorCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and use only
    // letters, digits and underscores.
    const char* name;
    // Unsigned, because one case uses 4000000000, which is above the signed 32-bit maximum of
    // 2147483647.
    unsigned algorithm;
    const char* message;
};

class ResourceGraphModelAlgorithm : public ::testing::TestWithParam<AlgorithmErrorCase> {};

// The setting must be refused in build() with a std::logic_error, for each of the three graph
// types.
TEST_P(ResourceGraphModelAlgorithm, RefusesAnExactEngineThisBuildLacks) {
    // Codes 6, 7 and 8 lead to GraphVE, GraphVEGV and GraphGeneral, so each graph type's engine
    // choice is reached once.
    for (const std::uint8_t code : {std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{8}}) {
        SCOPED_TRACE(static_cast<int>(code));
        std::unique_ptr<ResourceModel> holder;
        ResourceModel& u = convertedModel(holder, code, IGraph::PathSense::NoneType);
        u.settings.Pricer_Algorithm = GetParam().algorithm;
        // Only build() runs inside the checked lambda. An exception from the conversion above
        // would fail the test instead of passing for the expected one.
        test::expectThrow<std::logic_error>([&] { (void)u.build(0); }, GetParam().message);
    }
}

// Four is the first value past the known 0 to 3. The large value would turn negative if it were
// narrowed to a signed 32-bit int, so it guards the range check against such a conversion.
INSTANTIATE_TEST_SUITE_P(
    Values, ResourceGraphModelAlgorithm,
    ::testing::Values(
        AlgorithmErrorCase{"Four", 4, "Unknown pricer algorithm setting"},
        AlgorithmErrorCase{"Large", 4000000000u, "Unknown pricer algorithm setting"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pricer_Algorithm 2 puts the push engine in the exact slot, in every configuration.
TEST(ResourceGraphModelFactory, AlgorithmTwoChoosesThePushEngine) {
    // The tag argument passes the configuration as a type: std::type_identity is an empty object,
    // so nothing of the configuration itself has to be constructed.
    const auto exactIsPush = [](std::uint8_t code, IGraph::PathSense sense, auto configTag) {
        using Config = typename decltype(configTag)::type;
        // Names the configuration in a failure message, as all six calls share the same
        // expectation line.
        SCOPED_TRACE(::testing::Message() << Config::kName);
        std::unique_ptr<ResourceModel> holder;
        ResourceModel& u = convertedModel(holder, code, sense);
        u.settings.Pricer_Algorithm = 2;
        const model::GraphModel g = u.build(0);
        EXPECT_NE(dynamic_cast<const PushEngine<Config>*>(
                      g.shortestPaths[ShortestPaths::kExactSlot].rcspp.get()),
                  nullptr);
    };
    exactIsPush(6, IGraph::PathSense::NoneType, std::type_identity<VE>{});
    exactIsPush(6, IGraph::PathSense::Simple, std::type_identity<VE_S>{});
    exactIsPush(7, IGraph::PathSense::NoneType, std::type_identity<VE_GV>{});
    exactIsPush(7, IGraph::PathSense::Simple, std::type_identity<VE_GV_S>{});
    exactIsPush(8, IGraph::PathSense::NoneType, std::type_identity<General>{});
    exactIsPush(8, IGraph::PathSense::Simple, std::type_identity<General_S>{});
}

// Pricer_Algorithm 3 puts the bucket-graph engine of the graph's configuration in the exact
// slot.
TEST(ResourceGraphModelFactory, AlgorithmThreeChoosesTheBucketGraphEngine) {
    // The expected engine type differs per row, so each row brings its own cast. The lambdas
    // capture nothing and therefore convert to plain function pointers.
    struct Case {
        std::uint8_t code;
        IGraph::PathSense sense;
        bool (*holds)(const RcsppInterface*);
    };
    const Case cases[] = {
        {6, IGraph::PathSense::NoneType,
         [](const RcsppInterface* e) {
             return dynamic_cast<const BucketEngine<VE>*>(e) != nullptr;
         }},
        {6, IGraph::PathSense::Simple,
         [](const RcsppInterface* e) {
             return dynamic_cast<const BucketEngine<VE_S>*>(e) != nullptr;
         }},
        {7, IGraph::PathSense::NoneType,
         [](const RcsppInterface* e) {
             return dynamic_cast<const BucketEngine<VE_GV>*>(e) != nullptr;
         }},
        {7, IGraph::PathSense::Simple,
         [](const RcsppInterface* e) {
             return dynamic_cast<const BucketEngine<VE_GV_S>*>(e) != nullptr;
         }},
        {8, IGraph::PathSense::NoneType,
         [](const RcsppInterface* e) {
             return dynamic_cast<const BucketEngine<General>*>(e) != nullptr;
         }},
        {8, IGraph::PathSense::Simple,
         [](const RcsppInterface* e) {
             return dynamic_cast<const BucketEngine<General_S>*>(e) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        std::unique_ptr<ResourceModel> holder;
        ResourceModel& u = convertedModel(holder, c.code, c.sense);
        u.settings.Pricer_Algorithm = 3;
        const model::GraphModel g = u.build(0);
        EXPECT_TRUE(c.holds(g.shortestPaths[ShortestPaths::kExactSlot].rcspp.get()));
    }
}

TEST(ResourceGraphModelFactory, AlgorithmZeroAlsoChoosesTheScheduledEngine) {
    std::unique_ptr<ResourceModel> holder;
    ResourceModel& u = convertedModel(holder, 6, IGraph::PathSense::Simple);
    u.settings.Pricer_Algorithm = 0;
    const model::GraphModel g = u.build(0);
    // The inner parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the commas of the template argument list.
    EXPECT_TRUE((holdsEngines<GraphVE, RcsppOnlyOnceVE_S, VE_S>(g)));
}

// ---------------------------------------------------------------------------------------------
// End to end: the exact slot of a factory-built graph model prices the user's graph.

std::int64_t scaled(double x) {
    // Turns a user cost or dual into the integer unit of path costs, one millionth: -1.5 becomes
    // -1500000. Rounding keeps a product that lands just below a whole number from losing a unit,
    // which the exact comparisons below would report.
    return static_cast<std::int64_t>(std::llround(x * 1e6));
}

struct PricingCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
    // Pricer_Algorithm: the exact engine priced.
    unsigned algorithm = 0;
};

class ResourceGraphModelPricing : public ::testing::TestWithParam<PricingCase> {};

// Random user graphs of the case's type code, on one or two subproblems (then the graph is
// shared), with random vertex duals on multiples of 0.5 and the source's and target's duals 0,
// so that both dual charging schemes give every inner visit its whole dual. The exact slot,
// priced as the pricer does, must return as its cheapest path the cheapest feasible walk of the
// user's graph when that is negative, in the user's edge ids, and nothing otherwise; slot 0 and
// heuristic level 3 may miss paths but must pool only feasible ones at their true cost. For Simple
// every vertex is in every ng neighbourhood, so that walk is a simple path; for NoneType it may
// repeat inner vertices (the resources bound its length), but the exact engine never re-enters
// the source and ends at its first arrival at the target. The graphs may have edges into a
// subproblem's source and out of its target.
TEST_P(ResourceGraphModelPricing, ExactSlotFindsTheCheapestFeasibleUserWalk) {
    const PricingCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    std::uint64_t found = 0;
    std::uint64_t onlyOnceFound = 0;
    std::uint64_t heuristicFound = 0;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        // One generator supplies the graph and then the duals of each subproblem, so adding or
        // moving a draw changes all later ones. Cases with the same type code see the same graphs
        // whatever their engine or sense, as the seed depends on neither.
        std::mt19937_64 rng(seed * 7919 + c.code);
        const std::uint32_t n = 6;
        const std::uint32_t subproblems = seed % 2 == 0 ? 2 : 1;
        // Odd seeds keep only the pair 0 to 5; even seeds add 1 to 4, so that one subproblem's
        // depots are inner vertices of the other.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{{0, n - 1}, {1, n - 2}};
        ends.resize(subproblems);
        ResourceModel u(testing::randomResourceUserGraph(c.code, rng, n, 13), c.sense);
        u.settings.Pricer_Algorithm = c.algorithm;
        for (const auto& [source, target] : ends) u.addSubproblem(source, target);
        u.convert();
        ASSERT_EQ(u.code, c.code);
        std::vector<model::GraphModel> models;
        // Both models exist before either is priced, so the second is priced after the first has
        // had its duals set and its engines run.
        for (std::uint32_t k = 0; k < subproblems; ++k) models.push_back(u.build(k));

        for (std::uint32_t k = 0; k < subproblems; ++k) {
            SCOPED_TRACE(k);
            const auto [source, target] = ends[k];
            model::GraphModel& g = models[k];
            g.initializeRcspp();
            std::unordered_map<model::VertexId, double> vertexDuals;
            // Iterates by vertex id, not over the map, to keep the draws in a fixed order. Duals
            // range from -1 to 2 in steps of 0.5; the source and target take 0 without using a
            // draw.
            for (model::VertexId v = 0; v < n; ++v)
                vertexDuals[v] = (v == source || v == target)
                                     ? 0.0
                                     : 0.5 * std::uniform_int_distribution<int>(-2, 4)(rng);
            const double targetDual = 0.5 * std::uniform_int_distribution<int>(0, 10)(rng);
            g.graphSupport->setTargetDuals({targetDual});
            g.graphSupport->setDuals(vertexDuals, {}, false);
            // Charges each edge its cost less the dual of the vertex it enters. An edge of cost
            // 1.5 into a vertex of dual 2 weighs -500000. The separate target dual is left out,
            // since it counts once per path and not per edge.
            std::vector<std::int64_t> weight;
            for (std::uint32_t e = 0; e < u.user.ends.size(); ++e)
                weight.push_back(scaled(u.user.costs[e]) -
                                 scaled(vertexDuals[u.user.ends[e].second]));
            // The target's dual of 0 makes the last edge's head charge nothing.
            const std::optional<testing::CheapestWalk> best =
                testing::cheapestFeasibleWalk(u.user, weight, source, target, simple);
            // No feasible walk counts as 0, the value price() returns for an empty pool. With a
            // cheapest weight of 300000 and a target dual of 1 the result is -700000.
            const std::int64_t expected = best ? best->cost - scaled(targetDual) : 0;

            // Prices the graph model at `level` as the pricer does (a slot without engine runs
            // the exact engine with the slot's filter and limits); every pooled path, mapped back
            // to the user's edges, must be a feasible walk of its cost, none cheaper than the
            // oracle's. Returns the cheapest cost (0 for an empty pool).
            const auto price = [&](std::size_t level) {
                SCOPED_TRACE(level);
                const model::SppInfo& slot = g.shortestPaths[level];
                RcsppInterface& engine =
                    slot.rcspp ? *slot.rcspp : *g.shortestPaths[ShortestPaths::kExactSlot].rcspp;
                // Level 3 and the exact level run the same engine object, so each call has to
                // replace the filter and both limits the previous one left. The setup data is
                // computed after the reset and before solve().
                engine.clearGraphSupport();
                engine.clearFilter();
                engine.setFilter(slot.filterSize);
                engine.setDomLimit(slot.domLimit);
                engine.setLabelLimit(slot.labelLimit);
                g.setupData();
                engine.solve();
                // Zero can stand for an empty pool because every pooled path is required below to
                // cost less than 0.
                std::int64_t cheapest = 0;
                for (const Path<>& path : engine.getPaths()) {
                    // One inner edge may stand for several user edges. Appending them in path
                    // order makes the result the user's walk, edge after edge.
                    std::vector<std::uint32_t> outer;
                    for (const std::uint32_t e : path.edges)
                        for (const model::EdgeId o : g.graphMapper->edgeInnerToOuterId(e))
                            outer.push_back(o);
                    EXPECT_TRUE(testing::isFeasibleWalk(u.user, outer, source, target, simple));
                    // Recomputes the path's cost independently of the engine. Edges costing 1, 0.5
                    // and 2 with inner duals 2 and 1.5 weigh -1, -1 and 2; a target dual of 1
                    // makes the total -1, thus -1000000.
                    std::int64_t cost = -scaled(targetDual);
                    for (const std::uint32_t e : outer)
                        cost += e < weight.size() ? weight[e] : 0;
                    EXPECT_EQ(path.cost, cost);
                    EXPECT_LT(path.cost, 0);
                    // The one-label-per-vertex engine may also join over an edge into the
                    // source, a walk the exact engine never builds, so only the engines of
                    // the other levels are held to the oracle's cheapest walk.
                    if (level != 0) {
                        EXPECT_GE(path.cost, expected);
                    }
                    cheapest = std::min(cheapest, path.cost);
                }
                return cheapest;
            };

            const std::int64_t exactCost = price(ShortestPaths::kExactSlot);
            // A walk of reduced cost exactly 0 belongs to the other branch: it does not improve
            // the master, so the pool must stay empty.
            if (best && expected < 0) {
                ++found;
                EXPECT_EQ(exactCost, expected);
            } else {
                EXPECT_EQ(exactCost, 0);
            }
            // Slot 0 and level 3 are only counted here, as either may miss a path; what they do
            // pool is checked inside price().
            onlyOnceFound += price(0) < 0 ? 1 : 0;
            heuristicFound += price(3) < 0 ? 1 : 0;
        }
    }
    // Without these bounds the test would pass if no instance had a negative walk. The 30 seeds
    // give 15 + 2 * 15 = 45 subproblems, of which more than 3 must have one.
    EXPECT_GT(found, 3u);
    EXPECT_GT(onlyOnceFound, 0u);
    EXPECT_GT(heuristicFound, 0u);
}

// The first 14 cases run codes 2 to 8 in both senses on the default engine. The bucket and push
// cases then cover codes 6, 7 and 8 across the configurations, with a selection of the lower
// codes.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResourceGraphModelPricing,
    ::testing::Values(PricingCase{"Code2", 2, IGraph::PathSense::NoneType},
                      PricingCase{"Code2Simple", 2, IGraph::PathSense::Simple},
                      PricingCase{"Code3", 3, IGraph::PathSense::NoneType},
                      PricingCase{"Code3Simple", 3, IGraph::PathSense::Simple},
                      PricingCase{"Code4", 4, IGraph::PathSense::NoneType},
                      PricingCase{"Code4Simple", 4, IGraph::PathSense::Simple},
                      PricingCase{"Code5", 5, IGraph::PathSense::NoneType},
                      PricingCase{"Code5Simple", 5, IGraph::PathSense::Simple},
                      PricingCase{"Code6", 6, IGraph::PathSense::NoneType},
                      PricingCase{"Code6Simple", 6, IGraph::PathSense::Simple},
                      PricingCase{"Code7", 7, IGraph::PathSense::NoneType},
                      PricingCase{"Code7Simple", 7, IGraph::PathSense::Simple},
                      PricingCase{"Code8", 8, IGraph::PathSense::NoneType},
                      PricingCase{"Code8Simple", 8, IGraph::PathSense::Simple},
                      PricingCase{"Code2Bucket", 2, IGraph::PathSense::NoneType, 3},
                      PricingCase{"Code3SimpleBucket", 3, IGraph::PathSense::Simple, 3},
                      PricingCase{"Code4Bucket", 4, IGraph::PathSense::NoneType, 3},
                      PricingCase{"Code5SimpleBucket", 5, IGraph::PathSense::Simple, 3},
                      PricingCase{"Code6Bucket", 6, IGraph::PathSense::NoneType, 3},
                      PricingCase{"Code6SimpleBucket", 6, IGraph::PathSense::Simple, 3},
                      PricingCase{"Code7Bucket", 7, IGraph::PathSense::NoneType, 3},
                      PricingCase{"Code7SimpleBucket", 7, IGraph::PathSense::Simple, 3},
                      PricingCase{"Code8Bucket", 8, IGraph::PathSense::NoneType, 3},
                      PricingCase{"Code8SimpleBucket", 8, IGraph::PathSense::Simple, 3},
                      PricingCase{"Code2Push", 2, IGraph::PathSense::NoneType, 2},
                      PricingCase{"Code3SimplePush", 3, IGraph::PathSense::Simple, 2},
                      PricingCase{"Code5Push", 5, IGraph::PathSense::NoneType, 2},
                      PricingCase{"Code6SimplePush", 6, IGraph::PathSense::Simple, 2},
                      PricingCase{"Code7Push", 7, IGraph::PathSense::NoneType, 2},
                      PricingCase{"Code7SimplePush", 7, IGraph::PathSense::Simple, 2},
                      PricingCase{"Code8Push", 8, IGraph::PathSense::NoneType, 2},
                      PricingCase{"Code8SimplePush", 8, IGraph::PathSense::Simple, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Source 0, target 5, every window [0, 6]; edges (cost, consumption):
//   0: 0->5 (-1, 2)   1: 4->3 (1.5, 3)   2: 4->2 (4, 1)   3: 5->4 (0.5, 1)   4: 2->0 (2.5, 1)
//   5: 3->5 (1.5, 1)
// The only walk from the source that ends at its first arrival at the target is edge 0, of
// reduced cost -1 with no duals. The routes 5 -> 4 -> 2 -> 0 and 5 -> 4 -> 3 -> 5 lead back
// through the depots. They must not hold the exact engine's tasks waiting for one another.
TEST(ResourceGraphModelFactory, ExactSlotPricesAGraphWithRoutesBackToTheSource) {
    // The two routes back consume 1 + 1 + 1 = 3 and 1 + 3 + 1 = 5, both under the window's upper
    // bound of 6, so the bound alone does not rule them out.
    testing::ResourceUserGraph spec;
    spec.numVertices = 6;
    spec.ends = {{0, 5}, {4, 3}, {4, 2}, {5, 4}, {2, 0}, {3, 5}};
    spec.costs = {-1.0, 1.5, 4.0, 0.5, 2.5, 1.5};
    // The bounds are given per vertex, lower then upper, and the consumption per edge in the order
    // of the ends. The capacity list stays empty because only windows limit this resource.
    spec.resources.emplace_back(
        std::vector<std::vector<std::int32_t>>{std::vector<std::int32_t>(6, 0),
                                               std::vector<std::int32_t>(6, 6)},
        std::vector<std::vector<std::int32_t>>{{2, 3, 1, 1, 1, 1}}, std::vector<std::int32_t>{}, 1,
        "time");
    // Both rules name the resource by its string, which has to match the name given above.
    spec.feasibilityRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    spec.updateRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    ResourceModel u(spec, IGraph::PathSense::NoneType);
    u.addSubproblem(0, 5);
    u.convert();
    ASSERT_EQ(u.code, 6);
    model::GraphModel g = u.build(0);
    g.initializeRcspp();
    g.graphSupport->setTargetDuals({0.0});
    // No vertex has an entry, and the expected cost is then the bare edge cost.
    g.graphSupport->setDuals({}, {}, false);
    model::SppInfo& exact = g.shortestPaths[ShortestPaths::kExactSlot];
    exact.rcspp->clearGraphSupport();
    exact.rcspp->clearFilter();
    exact.rcspp->setFilter(exact.filterSize);
    g.setupData();
    exact.rcspp->solve();
    // Asserted, since the next two lines read the first path. A second path would also be wrong,
    // as edge 0 is the only complete walk.
    ASSERT_EQ(exact.rcspp->getPaths().size(), 1u);
    EXPECT_EQ(exact.rcspp->getPaths()[0].cost, -1000000);
    // These are the engine's own edge ids, compared without the mapper. The graph was not
    // preprocessed, and edge 0 keeps its number.
    EXPECT_EQ(exact.rcspp->getPaths()[0].edges, (std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace tarvek
