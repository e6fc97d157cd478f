// Exact pricing when the windows are far wider than any walk can use: an engine's memory and time
// must follow the values that can lie on a source-to-target walk, not the width of a window. Every
// exact engine is run on graph models prepared the three ways the solver may leave them: not
// preprocessed at all, shared by several subproblems (initialize() alone) and unshared
// (initialize() then preprocess()).

#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "instance/GraphModel.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using model::ShortestPaths;
using testing::ResourceModel;


using Pool = std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>;

// Prices the exact slot of a graph model as the pricer does; edges in the user's ids.
Pool priceExactSlot(model::GraphModel& g) {
    RcsppInterface& engine = *g.shortestPaths[ShortestPaths::kExactSlot].rcspp;
    engine.clearGraphSupport();
    engine.clearFilter();
    engine.setFilter(g.shortestPaths[ShortestPaths::kExactSlot].filterSize);
    g.setupData();
    engine.solve();
    Pool pool;
    for (const Path<>& path : engine.getPaths()) {
        std::vector<std::uint32_t> outer;
        for (const std::uint32_t e : path.edges)
            for (const model::EdgeId o : g.graphMapper->edgeInnerToOuterId(e)) outer.push_back(o);
        pool.emplace_back(path.cost, std::move(outer));
    }
    return pool;
}

enum class Preparation { None, Shared, Preprocessed };

struct WideCase {
    const char* name;
    std::uint32_t algorithm;  // Pricer_Algorithm: 0 scheduled, 2 push, 3 bucket graph
    bool bidirectional;
    Preparation preparation;
};

class WideWindowPricing : public ::testing::TestWithParam<WideCase> {};

// Builds the graph models of `user` for the case: with Preparation::Shared a second subproblem
// (from `extra`) shares the graph. Returns the models of the subproblems in order.
std::vector<model::GraphModel> prepared(ResourceModel& u, const WideCase& c,
                                        const std::vector<std::pair<std::uint32_t,
                                                                    std::uint32_t>>& ends) {
    u.settings.Pricer_Algorithm = c.algorithm;
    u.settings.Spp_UseBidirectional = c.bidirectional;
    for (const auto& [source, target] : ends) u.addSubproblem(source, target);
    u.convert();
    std::vector<model::GraphModel> models;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        models.push_back(u.build(k));
        model::GraphModel& g = models.back();
        if (c.preparation != Preparation::None) g.graphPreprocessor->initialize();
        if (c.preparation == Preparation::Preprocessed) g.graphPreprocessor->preprocess();
        g.initializeRcspp();
    }
    return models;
}

// Vertices 0 (source, window [0, 10]), 1 and 2 (windows [0, 2^30]), 3 (target, [0, 20]); edges
// 0: 0->1, 1: 1->2, 2: 2->1, 3: 1->3, each consuming 1, of costs 0, -1, -1, 0. Each turn of the
// 2-cycle costs -2 and 2 time units; the target's window allows 9 of them: 0 1 (2 1)^9 3 at
// reduced cost -18. Vertices 1 and 2 have windows of 2^30 values, but no walk from the source
// to the target lies outside [1, 19] there.
TEST_P(WideWindowPricing, NegativeTwoCycleInsideWideWindowsIsPricedExactly) {
    const WideCase& c = GetParam();
    testing::ResourceUserGraph spec;
    spec.numVertices = 4;
    spec.ends = {{0, 1}, {1, 2}, {2, 1}, {1, 3}};
    spec.costs = {0.0, -1.0, -1.0, 0.0};
    const std::vector<std::int32_t> lower{0, 0, 0, 0};
    const std::vector<std::int32_t> upper{10, 1 << 30, 1 << 30, 20};
    const std::vector<std::int32_t> consumption{1, 1, 1, 1};
    spec.resources.emplace_back(std::vector<std::vector<std::int32_t>>{lower, upper},
                                std::vector<std::vector<std::int32_t>>{consumption},
                                std::vector<std::int32_t>{}, 1, "time");
    spec.windows.push_back({std::vector<int>(lower.begin(), lower.end()),
                            std::vector<int>(upper.begin(), upper.end()),
                            std::vector<int>(consumption.begin(), consumption.end())});
    spec.feasibilityRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    spec.updateRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    ResourceModel u(spec, IGraph::PathSense::NoneType);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends{{0, 3}};
    // Shared: a second subproblem over the same ends shares the graph (no other pair of ends
    // has a walk through the cycle that does not re-enter its source).
    if (c.preparation == Preparation::Shared) ends.emplace_back(0, 3);
    std::vector<model::GraphModel> models = prepared(u, c, ends);
    const std::vector<std::int64_t> expected{-18000000, -18000000};
    for (std::size_t k = 0; k < models.size(); ++k) {
        SCOPED_TRACE(k);
        model::GraphModel& g = models[k];
        g.graphSupport->setTargetDuals({0.0});
        g.graphSupport->setDuals({}, {}, false);
        const Pool pool = priceExactSlot(g);
        ASSERT_FALSE(pool.empty());
        const auto best = *std::min_element(pool.begin(), pool.end());
        EXPECT_EQ(best.first, expected[k]);
        const std::vector<std::int64_t> weight{0, -1000000, -1000000, 0};
        const auto [source, target] = ends[k];
        for (const auto& [cost, edges] : pool) {
            EXPECT_TRUE(testing::isFeasibleWalk(u.user, edges, source, target, false));
            std::int64_t replayed = 0;
            for (const std::uint32_t e : edges) replayed += weight[e];
            EXPECT_EQ(cost, replayed);
        }
    }
}

constexpr WideCase kWideCases[] = {
    {"ScheduledUnprepared", 0, true, Preparation::None},
    {"ScheduledShared", 0, true, Preparation::Shared},
    {"ScheduledSharedForward", 0, false, Preparation::Shared},
    {"ScheduledPreprocessed", 0, true, Preparation::Preprocessed},
    {"PushUnprepared", 2, true, Preparation::None},
    {"PushShared", 2, true, Preparation::Shared},
    {"PushSharedForward", 2, false, Preparation::Shared},
    {"PushPreprocessed", 2, true, Preparation::Preprocessed},
    {"BucketUnprepared", 3, true, Preparation::None},
    {"BucketShared", 3, true, Preparation::Shared},
    {"BucketSharedForward", 3, false, Preparation::Shared},
    {"BucketPreprocessed", 3, true, Preparation::Preprocessed},
};

INSTANTIATE_TEST_SUITE_P(Engines, WideWindowPricing, ::testing::ValuesIn(kWideCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
