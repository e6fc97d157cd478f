// Evaluation of the dual tree ensemble and the 28-feature row of each dual.

#include "ml/DualPredictor.hpp"
#include "runtime/Logger.hpp"
#include "support/MlFiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <fstream>
#include <sstream>

namespace tarvek {
namespace {

using test::leaf;
using test::split;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Loaded {
    Logger logger{6, 6, ""};
    ml::DualPredictor predictor{logger, "/nonexistent/model.bin"};

    explicit Loaded(const std::string& bytes) {
        std::istringstream in(bytes);
        EXPECT_EQ(predictor.read(in, bytes.size()), ml::DualPredictor::ReadResult::Loaded);
    }
};

// One tree whose leaf is the feature index tested, per feature f: a split on
// f at threshold t sends x < t left (leaf -1) and x >= t right (leaf +1).
std::string probeOn(std::uint32_t feature, double threshold, bool missingLeft = false) {
    return test::dualModelBytes(
        0.0, {{split(feature, threshold, 1, 2, missingLeft), leaf(-1.0), leaf(1.0)}});
}

TEST(DualPredictor, DescentRules) {
    std::array<double, 28> row{};
    Loaded right(probeOn(3, 2.0));
    row[3] = 2.0;  // equal to the threshold: right
    EXPECT_EQ(right.predictor.predict(row), 1.0);
    row[3] = 1.999;
    EXPECT_EQ(right.predictor.predict(row), -1.0);
    row[3] = kNaN;  // missing: right unless the node says left
    EXPECT_EQ(right.predictor.predict(row), 1.0);
    Loaded left(probeOn(3, 2.0, true));
    EXPECT_EQ(left.predictor.predict(row), -1.0);
}

TEST(DualPredictor, BaseScorePlusOneLeafPerTree) {
    Loaded ensemble(
        test::dualModelBytes(0.5, {{leaf(2.0)}, {split(0, 0.0, 1, 2), leaf(-4.0), leaf(8.0)}}));
    std::array<double, 28> row{};
    row[0] = -1.0;
    EXPECT_EQ(ensemble.predictor.predict(row), 0.5 + 2.0 - 4.0);
    row[0] = 1.0;
    EXPECT_EQ(ensemble.predictor.predict(row), 0.5 + 2.0 + 8.0);
}

// Each row of the table probes one feature of the row built by predictDuals:
// a tree splitting that feature at the expected value gives +1 when the
// feature is at least the value and -1 when below, so a feature equal to
// `expected` and one just above give +1, and the probe at `expected` plus a
// small step gives -1.
struct FeatureCase {
    const char* name;
    std::uint32_t feature;
    std::size_t dualPosition;  // which of the three duals
    double expected;
};

class DualFeatures : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(DualFeatures, RowValue) {
    const auto& c = GetParam();
    // Three duals: rows 7, 2, 9 with values 3, -5, 0; previous duals know row 2 (-4) and 9 (0.5).
    const std::vector<ml::DualValue> duals = {{7, 3.0}, {2, -5.0}, {9, 0.0}};
    const std::vector<ml::DualValue> previous = {{2, -1.0}, {2, -4.0}, {9, 0.5}};
    ml::DualPredictor::PredictionContext context;
    context.duals = &duals;
    context.prevDuals = &previous;
    context.lpObjective = 12.0;
    context.prevLpObjective = 10.0;
    context.dualObjective = 11.5;
    context.numLpCols = 40;
    context.numLpRows = 9;
    context.numLpIterations = -3;
    context.numOriginalRows = 6;
    context.numBranchRows = 1;
    context.numLazyRows = 2;
    context.numSrRows = 4;
    context.inPhaseI = false;
    context.pricerIsExact = true;
    context.reducedCostMin = -2.5;
    context.reducedCostMean = 0.25;
    context.reducedCostNumNegative = 5;
    context.numGraphModels = 3;
    context.iterationProgress = 0.3;
    const double step = std::max(1e-9, std::abs(c.expected) * 1e-12);
    Loaded at(probeOn(c.feature, c.expected));
    Loaded above(probeOn(c.feature, c.expected + step));
    const auto atResult = at.predictor.predictDuals(context);
    const auto aboveResult = above.predictor.predictDuals(context);
    ASSERT_EQ(atResult.size(), 3u);
    const double dual = duals[c.dualPosition].dual;
    EXPECT_EQ(atResult[c.dualPosition].index, duals[c.dualPosition].index);
    EXPECT_EQ(atResult[c.dualPosition].dual, dual + 1.0);
    EXPECT_EQ(aboveResult[c.dualPosition].dual, dual - 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Ml, DualFeatures,
    ::testing::Values(
        FeatureCase{"Dual", 0, 1, -5.0},
        FeatureCase{"ChangeAgainstTheLastPreviousEntry", 1, 1, -1.0},
        FeatureCase{"ChangeWithoutPrevious", 1, 0, 3.0}, FeatureCase{"Magnitude", 2, 1, 5.0},
        FeatureCase{"RelativeChangeWithoutPrevious", 3, 0, 3.0 / 1e-10},
        FeatureCase{"RelativeChange", 3, 2, 0.5 / (0.5 + 1e-10)},
        FeatureCase{"Progress", 4, 0, 0.3}, FeatureCase{"ObjectiveChange", 6, 0, 2.0},
        FeatureCase{"RelativeObjectiveChange", 7, 0, 2.0 / (10.0 + 1e-10)},
        FeatureCase{"SignedIterations", 11, 0, -3.0}, FeatureCase{"SubsetRowRows", 19, 0, 4.0},
        FeatureCase{"PricerExact", 21, 0, 1.0}, FeatureCase{"NegativeReducedCosts", 24, 0, 5.0},
        FeatureCase{"RankOfLargest", 26, 1, 0.0}, FeatureCase{"RankOfSmallest", 26, 2, 2.0},
        FeatureCase{"ShareOfLargest", 27, 0, 3.0 / (5.0 + 1e-10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DualPredictor, AllZeroDualsAndInactiveCases) {
    Loaded probe(probeOn(27, 0.0));
    const std::vector<ml::DualValue> zeros = {{0, 0.0}, {1, 0.0}};
    ml::DualPredictor::PredictionContext context;
    context.duals = &zeros;
    const auto result = probe.predictor.predictDuals(context);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].dual, 1.0);  // feature 27 is exactly 0
    context.duals = nullptr;
    EXPECT_TRUE(probe.predictor.predictDuals(context).empty());
    const std::vector<ml::DualValue> none;
    context.duals = &none;
    EXPECT_TRUE(probe.predictor.predictDuals(context).empty());
}

TEST(DualPredictor, LogLinesOfALoad) {
    const std::string dir = ::testing::TempDir();
    const std::string logPath = dir + "dual_predictor.log";
    const std::string modelPath = dir + "dual_predictor_model.bin";
    {
        std::ofstream out(modelPath, std::ios::binary);
        const auto bytes = test::dualModelBytes(0.0, {}, 0xABCDu, 9);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string emptyTreePath = dir + "dual_predictor_empty_tree.bin";
    {
        std::ofstream out(emptyTreePath, std::ios::binary);
        const auto bytes = test::dualModelBytes(0.0, {{}});
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // An empty file, and files that end within the header (in its magic, after the magic and
    // the version) and within the first tree, each reported as what it is; a short magic is no
    // wrong magic.
    const auto valid = test::dualModelBytes(0.5, {{{0, 0, 0, 1.0, 0}}});
    const std::vector<std::pair<std::size_t, std::string>> cuts{
        {0, "DualPredictor: empty model file "},
        {2, "DualPredictor: truncated model file "},
        {8, "DualPredictor: truncated model file "},
        {valid.size() - 3, "DualPredictor: Error reading model file "}};
    std::vector<std::string> cutPaths;
    for (const auto& [length, line] : cuts) {
        cutPaths.push_back(dir + "dual_predictor_cut_" + std::to_string(length) + ".bin");
        std::ofstream out(cutPaths.back(), std::ios::binary);
        out.write(valid.data(), static_cast<std::streamsize>(length));
    }
    {
        Logger logger(6, 2, logPath);
        ml::DualPredictor bad(logger, modelPath);
        ml::DualPredictor missing(logger, dir + "no_such_model.bin");
        ml::DualPredictor emptyTree(logger, emptyTreePath);
        EXPECT_FALSE(bad.isActive());
        EXPECT_FALSE(missing.isActive());
        EXPECT_FALSE(emptyTree.isActive());
        for (const std::string& path : cutPaths) EXPECT_FALSE(ml::DualPredictor(logger, path).isActive());
    }
    std::ifstream in(logPath);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        SCOPED_TRACE(cuts[k].first);
        EXPECT_NE(log.find(cuts[k].second + cutPaths[k] + "\n"), std::string::npos);
        EXPECT_EQ(log.find("Bad magic number in " + cutPaths[k]), std::string::npos);
        std::remove(cutPaths[k].c_str());
    }
    EXPECT_NE(log.find("DualPredictor: Bad magic number in " + modelPath + ": 0xabcd"),
              std::string::npos);
    EXPECT_NE(log.find("DualPredictor: Failed to open model file " + dir + "no_such_model.bin"),
              std::string::npos);
    EXPECT_NE(log.find("DualPredictor: Invalid tree in model file " + emptyTreePath),
              std::string::npos);
    EXPECT_EQ(log.find("DualPredictor: Error reading model file " + emptyTreePath),
              std::string::npos);
    std::remove(logPath.c_str());
    std::remove(modelPath.c_str());
    std::remove(emptyTreePath.c_str());
}

}  // namespace
}  // namespace tarvek
