// The learning hooks of the master on routing masters whose root LP is known
// by enumeration: passes priced with predicted duals change which columns are
// found first, never the proven bound; unusable predictions fall back to the
// LP duals; dual snapshots are written at the end of every solve.

#include "master/Master.hpp"

#include "support/MlFiles.hpp"
#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace tarvek {
namespace {

// The temporary folder is shared by every test process on the machine: the process id keeps
// another run of the same case from rewriting the file while this one reads it.
std::string writeModel(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

using test::leaf;
using test::split;

struct PredictionCase {
    const char* name;
    // The ensemble: base score and trees.
    double base;
    std::vector<test::DualTreeImage> trees;
    std::uint32_t maxSkips;
    int threads;
    // Whether predicted passes may happen (false: none may).
    bool predictionsPossible;
    // Whether the predictions are unusable, so the master stops predicting.
    bool unusable = false;
};

class MasterDualPrediction : public ::testing::TestWithParam<PredictionCase> {};

TEST_P(MasterDualPrediction, BoundEqualsTheLpOverEveryRoute) {
    const PredictionCase& c = GetParam();
    const std::string modelPath = writeModel(std::string("dual_model_") + c.name + ".bin",
                                             test::dualModelBytes(c.base, c.trees));
    std::uint32_t predicted = 0;
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 5 + static_cast<std::uint32_t>(seed % 2);
        spec.vehicles = spec.customers;
        spec.seed = seed;
        spec.sense = IGraph::PathSense::Simple;
        spec.windowWidth = 40;
        testing::RoutingMaster m(spec, c.threads);
        m.model.settings.ML_UseDualPrediction = true;
        m.model.settings.ML_DualPredictionModelPath = modelPath;
        m.model.settings.ML_DualPredictionMaxSkips = c.maxSkips;
        const std::optional<double> expected = testing::rootLpByEnumeration(m);

        testing::RootMaster root(m);
        Master& master = root.master;
        ASSERT_TRUE(master.hasDualPredictor());
        const Master::Status status = master.solve();
        const auto& state = master.mlPredictionState();
        EXPECT_LE(state.totalPredictions, c.maxSkips);
        EXPECT_TRUE(state.pendingColumns.empty());
        predicted += state.totalPredictions;
        EXPECT_EQ(master.hasDualPredictor(), !c.unusable);
        if (!expected) {
            EXPECT_EQ(status, Master::Status::Infeasible);
            continue;
        }
        ++solved;
        ASSERT_TRUE(testing::provesBound(status)) << static_cast<int>(status);
        EXPECT_NEAR(root.node.lowerBound, *expected, 2e-6);
    }
    EXPECT_GT(solved, 4);
    if (c.predictionsPossible) {
        EXPECT_GT(predicted, 0u);
    } else {
        EXPECT_EQ(predicted, 0u);
    }
    std::remove(modelPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Ml, MasterDualPrediction,
    ::testing::Values(
        // Every dual raised by 0.75.
        PredictionCase{"ConstantShift", 0.25, {{leaf(0.5)}}, 5, 1, true},
        // Large duals (feature 2, |d| >= 3) raised by 1, small ones by 0.4; 8 threads.
        PredictionCase{"SplitOnMagnitudeThreads8",
                       0.0,
                       {{split(2, 3.0, 1, 2), leaf(0.4), leaf(1.0)}},
                       5,
                       8,
                       true},
        PredictionCase{"NoSkipsAllowed", 0.0, {{leaf(0.5)}}, 0, 1, false},
        PredictionCase{"TwoSkips", 0.0, {{leaf(-0.3)}}, 2, 1, true},
        // Predictions far beyond what pricing can scale: dropped, LP duals used.
        PredictionCase{"UnusablePredictions", 1e200, {{leaf(0.0)}}, 5, 1, false, true},
        // Base score and leaf finite, their sum not: every predicted dual is infinite.
        PredictionCase{"InfinitePredictions", 1e308, {{leaf(1e308)}}, 5, 1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct EdgeAidCase {
    const char* name;
    std::vector<double> weights;
    double bias;
    int threads;
};

class MasterEdgeAids : public ::testing::TestWithParam<EdgeAidCase> {};

// The learned edge filter (thinning every graph model from the first pass), its online
// training and the path predictor at level 0, with the pricer's tasks sharing them.
TEST_P(MasterEdgeAids, BoundEqualsTheLpOverEveryRoute) {
    const EdgeAidCase& c = GetParam();
    const std::string modelPath = writeModel(std::string("edge_model_") + c.name + ".bin",
                                             test::edgeModelBytes(c.weights, c.bias, 1));
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 6;
        spec.vehicles = 6;
        spec.seed = seed;
        spec.sense = IGraph::PathSense::Simple;
        spec.windowWidth = 40;
        testing::RoutingMaster m(spec, c.threads);
        auto& settings = m.model.settings;
        settings.ML_EdgePredictionEnable = true;
        settings.ML_EdgePredictionCollectTraining = true;
        settings.ML_EdgePredictionOnlineLearning = true;
        settings.ML_EdgePredictionMinIterations = 0;
        settings.ML_EdgePredictionModelPath = modelPath;
        const std::optional<double> expected = testing::rootLpByEnumeration(m);
        if (!expected) continue;
        testing::RootMaster root(m, settings);
        Master& master = root.master;
        ASSERT_NE(root.pricer->mlEdgeFilter(), nullptr);
        ASSERT_NE(root.pricer->pathPredictor(), nullptr);
        const Master::Status status = master.solve();
        ASSERT_TRUE(testing::provesBound(status)) << static_cast<int>(status);
        ++solved;
        EXPECT_NEAR(root.node.lowerBound, *expected, 2e-6);
        EXPECT_GT(root.pricer->mlEdgeFilter()->collector().totalRecorded(), 0u);
    }
    EXPECT_GT(solved, 3);
    std::remove(modelPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Ml, MasterEdgeAids,
    ::testing::Values(
        // Every edge unlikely: each search runs on the route with fewest edges first.
        EdgeAidCase{"EverythingUnlikely", std::vector<double>(10, 0.0), -10.0, 1},
        EdgeAidCase{"EverythingUnlikelyThreads8", std::vector<double>(10, 0.0), -10.0, 8},
        // Edges of recorded columns become likely.
        EdgeAidCase{"UsageThreads8", {0, 0, 1.0, 0.5, 0, 0, 0, 0, 0, 6.0}, -3.0, 8}),
    [](const auto& info) { return std::string(info.param.name); });

testing::RoutingSpec smallSpec() {
    testing::RoutingSpec spec;
    spec.customers = 5;
    spec.vehicles = 5;
    spec.seed = 3;
    spec.sense = IGraph::PathSense::Simple;
    spec.windowWidth = 40;
    return spec;
}

TEST(MasterDualPrediction, MissingModelFileDisablesPrediction) {
    testing::RoutingMaster m(smallSpec(), 1);
    m.model.settings.ML_UseDualPrediction = true;
    m.model.settings.ML_DualPredictionModelPath = ::testing::TempDir() + "no_such_dual_model.bin";
    testing::RootMaster root(m);
    Master& master = root.master;
    EXPECT_FALSE(master.hasDualPredictor());
    master.solve();
    EXPECT_EQ(master.mlPredictionState().totalPredictions, 0u);
}

// A child master shares the root's predictor (no second read of the file) but
// never prices with predicted duals.
TEST(MasterDualPrediction, ChildSharesThePredictorButDoesNotPredict) {
    const std::string modelPath =
        writeModel("dual_model_child.bin", test::dualModelBytes(0.0, {{leaf(0.5)}}));
    testing::RoutingMaster m(smallSpec(), 1);
    m.model.settings.ML_UseDualPrediction = true;
    m.model.settings.ML_DualPredictionModelPath = modelPath;
    testing::RootMaster root(m);
    Master& master = root.master;
    std::filesystem::remove(modelPath);
    testing::RootNode childNode;
    childNode.nodeId = 1;
    Master child(master, childNode);
    EXPECT_TRUE(child.hasDualPredictor());
    child.solve();
    EXPECT_EQ(child.mlPredictionState().totalPredictions, 0u);
    EXPECT_TRUE(child.mlPredictionState().valid);
}

TEST(MasterDualSnapshots, WrittenAtTheEndOfEverySolve) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "master_dual_data";
    std::filesystem::remove_all(dir);
    testing::RoutingMaster m(smallSpec(), 1);
    m.model.settings.ML_CollectDualData = true;
    m.model.settings.ML_DualDataOutputDir = dir.string();
    m.model.settings.ML_DualDataInstanceId = "tiny";
    testing::RootMaster root(m);
    Master& master = root.master;
    master.solve();
    ASSERT_NE(master.dualDataCollector(), nullptr);
    const auto& snapshots = master.dualDataCollector()->snapshots();
    ASSERT_FALSE(snapshots.empty());
    // One snapshot per iteration that updated the LP, in iteration order, each with the
    // duals priced and one reduced cost per LP column.
    for (std::size_t i = 1; i < snapshots.size(); ++i) {
        EXPECT_GT(snapshots[i].iteration, snapshots[i - 1].iteration);
    }
    EXPECT_GT(snapshots.front().numColsAdded, 0u);
    EXPECT_EQ(snapshots.front().reducedCosts.size(),
              static_cast<std::size_t>(snapshots.front().numLpCols));
    const auto path = dir / "dual_data_tiny.json";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, master.dualDataCollector()->toJson());
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvek
