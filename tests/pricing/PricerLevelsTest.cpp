#include "pricing/Pricer.hpp"

#include "graph/RcsppInterface.hpp"
#include "graph/GraphSetupData.hpp"
#include "instance/GraphModel.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/PricerTestAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

constexpr std::uint32_t kNoFilter = std::numeric_limits<std::uint32_t>::max();

class FakeGraph final : public GraphInterface {
public:
    std::uint64_t num_vertices() const override { return 2; }
    std::uint64_t num_edges() const override { return 1; }
    std::uint32_t getFromVertex(model::EdgeId) const override { return 0; }
    std::uint32_t getToVertex(model::EdgeId) const override { return 1; }
    std::int32_t getScaleFactor() const override { return 1000000; }
    void print(std::ostream&) const override {}
    double getTotalEdgeCost() const override { return 0.0; }
    model::GraphId getGraphId() const noexcept override { return 0; }
};

class FakeSupport final : public GraphSupportInterface {
public:
    using GraphSupportInterface::GraphSupportInterface;
    void setDuals(const std::unordered_map<model::VertexId, double>&, const std::unordered_map<model::EdgeId, double>&,
                  bool) override {}
    const GraphInterface& getGraph() const override { return graph; }
    GraphInterface& getGraph() override { return graph; }
    void updateWeights(const graph::GraphFilter&) override {}
    bool setFilter(std::uint32_t, graph::GraphFilter&) override { return false; }
};

// Where every engine call is recorded: (graph model, slot) of each solve().
struct CallLog {
    std::mutex mutex;
    std::vector<std::pair<model::GraphModelId, std::size_t>> solves;
};

// An engine of one slot: restricts when its slot has a filter, and finds `found()` paths of cost
// -1 each into its graph model's pool, or, when `costs` is set, one path of each cost it lists,
// in that order.
class FakeEngine final : public RcsppInterface {
public:
    FakeEngine(model::GraphModelId graphModel, std::size_t slot, GraphSupportInterface& support, CallLog& log)
        : graphModel_(graphModel), slot_(slot), support_(support), log_(log) {}
    void solve() override {
        {
            std::lock_guard lock(log_.mutex);
            log_.solves.emplace_back(graphModel_, slot_);
        }
        filteredSolves.push_back(filterOn_);
        solveDomLimits.push_back(domLimit_);
        for (int i = 0; i < (found ? found() : 0); ++i) {
            support_.emplacePath(-1 - i, std::vector<std::uint32_t>{static_cast<std::uint32_t>(100 * slot_ + i)}, 0);
        }
        if (costs) {
            std::uint32_t edge = 0;
            for (const std::int64_t cost : costs()) support_.emplacePath(cost, std::vector<std::uint32_t>{edge++}, 0);
        }
    }
    void clearGraphSupport() override { support_.clear(); }
    const std::vector<Path<>>& getPaths() const override { return support_.paths; }
    std::vector<Path<>>& getPaths() override { return support_.paths; }
    void setupData() override {}
    double calculateOriginalCost(const std::vector<std::uint32_t>&, const std::vector<double>&) const override {
        return 0.0;
    }
    std::int64_t calculateReducedCost(const std::vector<std::uint32_t>&, std::uint64_t,
                                      const std::vector<double>&) const override {
        return 0;
    }
    void initialize() override {}
    bool hasResources() const override { return true; }
    void enableSoftDominance() override { ++softDominanceCalls; }
    void clearFilter() override { filterOn_ = false; }
    bool setFilter(std::uint32_t size) override {
        filterOn_ = size != 0 && size != kNoFilter;
        return filterOn_;
    }
    bool setDomLimit(std::uint64_t limit) override {
        domLimit_ = limit;
        return limit != model::SppInfo::kNoLimit;
    }
    void setLabelLimit(std::uint64_t) override {}
    bool searchComplete() const override { return complete; }

    std::function<int()> found;
    std::function<std::vector<std::int64_t>()> costs;
    bool complete = true;
    int softDominanceCalls = 0;
    // Per solve(): whether a restricting filter was set at that time.
    std::vector<bool> filteredSolves;
    // Per solve(): the dominance limit set last.
    std::vector<std::uint64_t> solveDomLimits;

private:
    bool filterOn_ = false;
    std::uint64_t domLimit_ = model::SppInfo::kNoLimit;
    model::GraphModelId graphModel_;
    std::size_t slot_;
    GraphSupportInterface& support_;
    CallLog& log_;
};

// `count` graph models on one fake graph; each slot listed in `slots` gets an engine (slot 4
// always), with the filter size given.
struct Fixture {
    Fixture(std::size_t count, std::vector<std::pair<std::size_t, std::uint32_t>> slots, int threads = 1) {
        settings.NumThreads = threads;
        sourceTargets.targets = {1};
        for (std::size_t k = 0; k < count; ++k) {
            const auto id = static_cast<model::GraphModelId>(k);
            auto support = std::make_unique<FakeSupport>(logger, settings, model, graph, sourceTargets,
                                                         model::PathSense::NoneType);
            model::ShortestPaths engines;
            slots.emplace_back(4, 0);
            for (const auto& [slot, filter] : slots) {
                auto engine = std::make_unique<FakeEngine>(id, slot, *support, log);
                fakes.push_back(engine.get());
                engines[slot].rcspp = std::move(engine);
                engines[slot].filterSize = filter;
            }
            slots.pop_back();
            graphModels.emplace_back(id, graph, std::move(support), nullptr, nullptr, std::move(engines), nullptr,
                                     nullptr, model::Variable::Domain::Integer, model::PathSense::NoneType,
                                     std::vector<double>{0.0}, std::vector<double>{0.0}, std::vector<double>{1.0});
        }
    }
    FakeEngine& engine(std::size_t graphModel, std::size_t slot) {
        return static_cast<FakeEngine&>(*graphModels[graphModel].shortestPaths[slot].rcspp);
    }
    std::vector<Pricer::PricerPath> price(Pricer& pricer, std::uint8_t highest = 4) {
        log.solves.clear();
        return pricer.pricePass({}, rows, highest, false, false);
    }

    Logger logger{6, 6, ""};
    Settings settings;
    Exec exec{logger, settings};
    IModel model;
    FakeGraph graph;
    model::GraphSourceTargets sourceTargets;
    CallLog log;
    std::vector<FakeEngine*> fakes;
    std::vector<model::GraphModel> graphModels;
    std::vector<model::GraphData> graphData;
    Pool<Row> rows;
};

using Calls = std::vector<std::pair<model::GraphModelId, std::size_t>>;

TEST(PricerLevels, WithoutHeuristicSlotsEveryPassIsExact) {
    Fixture f(2, {});
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 4);
    EXPECT_TRUE(f.price(pricer, 3).empty());
    EXPECT_EQ(f.log.solves, (Calls{{0, 4}, {1, 4}}));
    EXPECT_TRUE(pricer.allPricedExactly());
}

// Ten graph models, batches of four, one path each at level 2: with Pricer_MaxNumCols 4 the first
// batch fills the result and the pass stops; the next pass continues behind it.
TEST(PricerLevels, BatchesContinueBehindTheLastOne) {
    Fixture f(10, {{2, 5}});
    f.settings.Pricer_MaxNumPricings = 4;
    f.settings.Pricer_MaxNumCols = 4;
    for (std::size_t k = 0; k < 10; ++k) f.engine(k, 2).found = [] { return 1; };
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    EXPECT_EQ(f.price(pricer).size(), 4U);
    EXPECT_EQ(f.log.solves, (Calls{{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
    EXPECT_EQ(f.price(pricer).size(), 4U);
    EXPECT_EQ(f.log.solves, (Calls{{4, 2}, {5, 2}, {6, 2}, {7, 2}}));
    // Two graph models are left behind 8: the walk wraps to 0 and stops before 8 again.
    f.settings.Pricer_MaxNumCols = 400;
    EXPECT_EQ(f.price(pricer).size(), 10U);
    EXPECT_EQ(f.log.solves, (Calls{{8, 2}, {9, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}));
    EXPECT_FALSE(pricer.allPricedExactly());
}

// A heuristic level that restricts nothing (filter 0, no limit) is not run: level 1 marks every
// graph model failed low and the pass climbs to the exact level.
TEST(PricerLevels, UnrestrictedHeuristicLevelIsSkipped) {
    Fixture f(2, {{1, 0}});
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 1);
    f.price(pricer);
    EXPECT_EQ(f.log.solves, (Calls{{0, 4}, {1, 4}}));
    EXPECT_TRUE(PricerTestAccess::hasFailedLow(pricer, f.graphModels[0]));
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 4);
}

// The first exact pass skips graph models that failed there before; when it finds few paths it
// prices them too, and returns the paths of both rounds.
TEST(PricerLevels, FailedExactGraphModelsGetASecondChance) {
    Fixture f(2, {});
    int gm1Paths = 0;
    f.engine(1, 4).found = [&] { return gm1Paths; };
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    f.price(pricer);
    EXPECT_TRUE(PricerTestAccess::hasFailedExact(pricer, f.graphModels[0]));
    EXPECT_TRUE(PricerTestAccess::hasFailedExact(pricer, f.graphModels[1]));
    f.engine(0, 4).found = [] { return 2; };
    gm1Paths = 0;
    // Every graph model failed exactly: the pass prices all of them at once.
    EXPECT_EQ(f.price(pricer).size(), 2U);
    EXPECT_EQ(f.log.solves, (Calls{{0, 4}, {1, 4}}));
    EXPECT_FALSE(PricerTestAccess::hasFailedExact(pricer, f.graphModels[0]));
    // Now only graph model 1 failed: it waits for the second round.
    gm1Paths = 1;
    EXPECT_EQ(f.price(pricer).size(), 3U);
    EXPECT_EQ(f.log.solves, (Calls{{0, 4}, {1, 4}}));
    EXPECT_TRUE(pricer.allPricedExactly());
}

struct ProofCase {
    std::string name;
    std::function<void(Fixture&)> setUp;
    bool proven;
};

// An empty exact pass proves the duals optimal only when every engine ran a complete search.
TEST(PricerLevels, OnlyACompleteExactPassIsProof) {
    const std::vector<ProofCase> cases = {
        {"complete", [](Fixture&) {}, true},
        {"exact level skipped", [](Fixture& f) { f.settings.Pricer_SkipExact = true; }, false},
        {"search cut short", [](Fixture& f) { f.engine(1, 4).complete = false; }, false},
    };
    for (const ProofCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(2, {});
        c.setUp(f);
        Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
        EXPECT_TRUE(f.price(pricer).empty());
        EXPECT_EQ(pricer.allPricedExactly(), c.proven);
    }
}

TEST(PricerLevels, InactiveGraphModelsAreNeverPriced) {
    Fixture f(3, {{0, 0}, {1, 7}});
    f.graphModels[1].graph = nullptr;
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    for (std::uint8_t level = 0; level <= 4; ++level) EXPECT_FALSE(PricerTestAccess::shouldPrice(pricer, f.graphModels[1], level));
    f.price(pricer);
    for (const auto& [gm, slot] : f.log.solves) EXPECT_NE(gm, 1U);
    pricer.resetHeuristicLevel(f.graphModels[1]);
    EXPECT_TRUE(PricerTestAccess::hasFailedLow(pricer, f.graphModels[1]));
}

// Level 0 runs once per graph model, and never in a child node's pricer.
TEST(PricerLevels, OnlyOnceLevelBelongsToTheRoot) {
    Fixture f(2, {{0, 0}});
    f.engine(0, 0).found = [] { return 1; };
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    Pricer child(pricer);
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 0);
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(child), 4);
    EXPECT_EQ(f.price(pricer).size(), 1U);
    EXPECT_EQ(f.log.solves, (Calls{{0, 0}, {1, 0}}));
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 4);
}

// A heuristic slot with a filter but no engine of its own is priced by the exact engine.
TEST(PricerLevels, FilterWithoutEngineFallsBackToTheExactEngine) {
    Fixture f(1, {});
    f.graphModels[0].shortestPaths[1].filterSize = 7;
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    EXPECT_EQ(PricerTestAccess::rcspp(pricer, f.graphModels[0], 1), f.graphModels[0].shortestPaths[4].rcspp.get());
    EXPECT_EQ(PricerTestAccess::sppInfo(pricer, f.graphModels[0], 1).filterSize, 7U);
    EXPECT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 1);
}

struct HighLevelCase {
    std::string name;
    bool child;
    std::uint32_t filter;
    std::uint64_t domLimit;
    std::vector<int> found;  // paths of the level-3 engine's successive solves
    std::vector<bool> filteredSolves;
    bool exactRuns;
};

// At a branch node, when the last heuristic level finds nothing through its arc filter, it
// searches once more over every edge, with the tighter of its own and the middle level's
// dominance limits, before the pass climbs to the exact level. A level that found paths, has no
// filter, or whose unfiltered search would be the exact one is not repeated, nor is any at the root.
TEST(PricerLevels, LastHeuristicLevelRetriesWithoutItsFilterAtBranchNodes) {
    constexpr std::uint64_t kNone = model::SppInfo::kNoLimit;
    const std::vector<HighLevelCase> cases = {
        {"filter hides the paths", true, 12, 2, {0, 3}, {true, false}, false},
        {"nothing anywhere", true, 12, 2, {0, 0}, {true, false}, true},
        {"filtered search finds paths", true, 12, 2, {2}, {true}, false},
        {"no filter", true, kNoFilter, 2, {0}, {false}, true},
        {"no dominance limit", true, 12, kNone, {0}, {true}, true},
        {"root", false, 12, 2, {0, 3}, {true}, true},
    };
    for (const HighLevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(1, {{3, c.filter}});
        f.graphModels[0].shortestPaths[3].domLimit = c.domLimit;
        f.graphModels[0].shortestPaths[2].domLimit = 1;
        std::size_t call = 0;
        f.engine(0, 3).found = [&] { return call < c.found.size() ? c.found[call++] : 0; };
        Pricer root(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
        const std::unique_ptr<PricingInterface> child = root.forChild();
        Pricer& pricer = c.child ? static_cast<Pricer&>(*child) : root;
        ASSERT_EQ(PricerTestAccess::currentHeuristicLevel(pricer), 3);
        const auto paths = f.price(pricer);
        EXPECT_EQ(f.engine(0, 3).filteredSolves, c.filteredSolves);
        if (c.filteredSolves.size() == 2) {
            EXPECT_EQ(f.engine(0, 3).solveDomLimits, (std::vector<std::uint64_t>{c.domLimit, 1}));
        }
        Calls expected(c.filteredSolves.size(), {0, 3});
        if (c.exactRuns) expected.emplace_back(0, 4);
        EXPECT_EQ(f.log.solves, expected);
        // The exact fake finds nothing: paths come from the level-3 searches alone.
        EXPECT_EQ(paths.empty(), c.exactRuns);
    }
}

TEST(PricerLevels, NormaliseIndexKeepsAnExclusiveEnd) {
    Fixture f(10, {});
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    EXPECT_EQ(PricerTestAccess::normaliseIndex(pricer, 10, false), 10U);
    EXPECT_EQ(PricerTestAccess::normaliseIndex(pricer, 10, true), 0U);
    EXPECT_EQ(PricerTestAccess::normaliseIndex(pricer, 11, false), 1U);
}

TEST(PricerLevels, SoftDominanceIsSwitchedOnOnce) {
    Fixture f(2, {{1, 7}});
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    pricer.enableSoftDominance();
    pricer.enableSoftDominance();
    for (const FakeEngine* engine : f.fakes) EXPECT_EQ(engine->softDominanceCalls, 1);
}

// Parallel batches price each graph model once and collect every path.
TEST(PricerLevels, ParallelBatchesCollectEveryPath) {
    Fixture f(12, {}, 8);
    f.settings.Pricer_MaxNumPricings = 5;
    for (std::size_t k = 0; k < 12; ++k) f.engine(k, 4).found = [k] { return static_cast<int>(k % 3); };
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    const auto paths = f.price(pricer);
    EXPECT_EQ(paths.size(), 12U);
    EXPECT_EQ(f.log.solves.size(), 12U);
    for (std::size_t i = 1; i < paths.size(); ++i) EXPECT_LE(paths[i - 1].path->cost, paths[i].path->cost);
}

// The pass hands the master the cheapest paths of all pools priced, whatever order the engines
// found them in (a falling sequence, a rising one, a shuffle) and however many each pool held
// (beyond twice the cap a pool trims itself): checked against sorting every path found, on random
// costs with ties, at one and at three threads.
TEST(PricerLevels, ResultIsTheCheapestOfEveryPoolPriced) {
    enum class Order { Falling, Rising, Shuffled };
    for (const int threads : {1, 3}) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            std::mt19937_64 rng(seed);
            const std::size_t count = 1 + rng() % 6;
            Fixture f(count, {}, threads);
            f.settings.Pricer_MaxNumCols = static_cast<std::uint32_t>(1 + rng() % 12);
            // One batch holds every graph model, so every pool is priced before the cap stops the
            // pass.
            f.settings.Pricer_MaxNumPricings = static_cast<std::uint32_t>(count);
            std::vector<std::int64_t> all;
            for (std::size_t k = 0; k < count; ++k) {
                std::vector<std::int64_t> costs(rng() % (3 * f.settings.Pricer_MaxNumCols + 3));
                for (std::int64_t& cost : costs) cost = -1 - static_cast<std::int64_t>(rng() % 20);
                switch (static_cast<Order>(rng() % 3)) {
                case Order::Falling: std::sort(costs.rbegin(), costs.rend()); break;
                case Order::Rising: std::sort(costs.begin(), costs.end()); break;
                case Order::Shuffled: break;
                }
                all.insert(all.end(), costs.begin(), costs.end());
                f.engine(k, 4).costs = [costs] { return costs; };
            }
            std::sort(all.begin(), all.end());
            all.resize(std::min<std::size_t>(all.size(), f.settings.Pricer_MaxNumCols));

            Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
            std::vector<std::int64_t> handed;
            for (const Pricer::PricerPath& path : f.price(pricer)) handed.push_back(path.path->cost);
            EXPECT_EQ(handed, all) << "seed " << seed << ", " << threads << " threads";
        }
    }
}

}  // namespace
}  // namespace tarvek

namespace tarvek {
namespace {

// Cut duals reach the engines as positive charges: a dual of -0.25 becomes the charge 250000 in
// the row's record and in one copy per graph model priced, which the engine sees while it runs;
// a dual above -1e-6 prices nothing. The pass leaves no charge in the copies behind.
TEST(PricerCuts, NegativeCutDualsBecomePositiveCharges) {
    Fixture f(2, {});
    std::vector<GraphSetupData> setup(2);
    for (std::size_t k = 0; k < 2; ++k) f.graphModels[k].graphSetupData = &setup[k];
    // What each graph model's exact engine saw in its copies while it ran.
    std::vector<std::vector<cuts::SrCutInfo<3, 2>>> seen(2);
    for (std::size_t k = 0; k < 2; ++k) {
        f.engine(k, 4).found = [&setup, &seen, k] {
            seen[k] = setup[k].cuts<3, 2>();
            return 0;
        };
    }
    cuts::SrCutInfo<3, 2> cut;
    cut.vertices = {{{0, 1}, {1, 1}, {0, 1}}};
    cut.neighbours = {0, 1};
    f.rows.items.emplace_back(cuts::SrCutVariant(cut));
    f.rows.items.emplace_back(cuts::SrCutVariant(cut));
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    f.log.solves.clear();
    pricer.pricePass({{0, -0.25}, {1, -1e-7}}, f.rows, 4, false, false);
    const auto& record = std::get<1>(f.rows.items[0].srCut);
    EXPECT_EQ(record.cost, 250000);
    EXPECT_EQ(record.dual, 0.25);
    EXPECT_EQ(std::get<1>(f.rows.items[1].srCut).cost, 0);
    for (std::size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(seen[k].size(), 1U);
        EXPECT_EQ(seen[k][0].cost, 250000);
        EXPECT_EQ(seen[k][0].neighbours, cut.neighbours);
        const auto& listed = setup[k].cuts<3, 2>();
        ASSERT_EQ(listed.size(), 1U);
        EXPECT_EQ(listed[0].cost, 0);
    }
}

// The multi-commodity filter widens only at the exact level: below it the pass climbs as usual,
// at the exact level an empty result widens the filter to every graph model once.
TEST(PricerCuts, PricingFilterWidensOnlyAtTheExactLevel) {
    Fixture f(2, {{2, 5}});
    Pricer pricer(f.logger, f.settings, f.exec, f.graphModels, f.graphData);
    pricer.setFilterPricing(true);
    pricer.pricingFilter() = {true, false};
    EXPECT_TRUE(f.price(pricer).empty());
    EXPECT_EQ(f.log.solves, (Calls{{0, 2}, {0, 4}, {1, 4}}));
    EXPECT_EQ(pricer.pricingFilter(), (std::vector<bool>{true, true}));
    EXPECT_TRUE(pricer.allPricedExactly());
}

}  // namespace
}  // namespace tarvek
