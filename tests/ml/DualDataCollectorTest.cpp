// The dual snapshot document: its exact lines, string escaping, non-finite
// numbers, the instance-id rule that keeps the file in its directory, and
// file failures that are warnings rather than errors.

#include "ml/DualDataCollector.hpp"
#include "runtime/Logger.hpp"
#include "support/ScratchPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace tarvek {
namespace {

// Deletes whatever an earlier run left under the same name, since tests below check that paths do
// not exist or count the entries of a directory. Two tests must not share a name, or one would
// wipe the other's files.
std::filesystem::path scratchDir(const std::string& name) {
    auto dir = test::scratchPath("dual_data_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Fixed values that the line-by-line test spells out again, so a change here must be repeated
// there. Counters not set here, such as the removed columns, are expected as 0 in the document.
// Only iteration 0 is marked as phase I.
ml::DualDataCollector::Snapshot snapshot(std::uint32_t iteration,
                                         std::vector<double> reducedCosts) {
    ml::DualDataCollector::Snapshot s;
    s.iteration = iteration;
    s.branchNodeId = 4;
    s.lpObjective = 12.5;
    s.dualObjective = 1e-5;
    s.numLpCols = 3;
    s.numLpRows = 2;
    s.numLpIterations = 7;
    s.duals = {{0, 1.5}, {3, -2.0}};
    s.reducedCosts = std::move(reducedCosts);
    // The empty second list must still appear, as [], so that positions in the outer list are
    // kept.
    s.minPricerReducedCosts = {{-3, 5}, {}};
    s.numColsAdded = 2;
    s.numOriginalRows = 2;
    s.numSrRows = 1;
    s.inPhaseI = iteration == 0;
    s.pricerIsExact = true;
    return s;
}

TEST(DualDataCollector, DocumentLineByLine) {
    Logger logger{6, 6, ""};
    ml::DualDataCollector collector(logger, "out");
    collector.setInstanceId("run-1");
    // Without reduced costs the snapshot has none of the four reducedCost lines, which is why the
    // first expected block is shorter than the second.
    collector.recordIteration(snapshot(0, {}), 2);
    // Minimum -2e-08, maximum 0 and mean -3e-08 / 3 = -1e-08. The expected number of negatives is
    // 1 although two values lie below zero, so being below zero is not enough to be counted.
    collector.recordIteration(snapshot(1, {-1e-08, -2e-08, 0.0}), 2);
    collector.recordFinalState(9.0, {});
    const std::string expected =
        "{\n"
        "  \"instanceId\": \"run-1\",\n"
        "  \"numGraphModels\": 2,\n"
        "  \"numOriginalConstraints\": 2,\n"
        "  \"finalObjective\": 9,\n"
        "  \"finalDuals\": [],\n"
        "  \"snapshots\": [\n"
        "    {\n"
        "      \"iteration\": 0,\n"
        "      \"branchNodeId\": 4,\n"
        "      \"inPhaseI\": true,\n"
        "      \"lpObjective\": 12.5,\n"
        "      \"dualObjective\": 1e-05,\n"
        "      \"numLpCols\": 3,\n"
        "      \"numLpRows\": 2,\n"
        "      \"numLpIterations\": 7,\n"
        "      \"numColsAdded\": 2,\n"
        "      \"numColsRemoved\": 0,\n"
        "      \"numRowsAdded\": 0,\n"
        "      \"numRowsRemoved\": 0,\n"
        "      \"numOriginalRows\": 2,\n"
        "      \"numBranchRows\": 0,\n"
        "      \"numLazyRows\": 0,\n"
        "      \"numSrRows\": 1,\n"
        "      \"pricerIsExact\": true,\n"
        "      \"duals\": [[0,1.5],[3,-2]],\n"
        "      \"minPricerReducedCosts\": [[-3,5],[]]\n"
        "    },\n"
        "    {\n"
        "      \"iteration\": 1,\n"
        "      \"branchNodeId\": 4,\n"
        "      \"inPhaseI\": false,\n"
        "      \"lpObjective\": 12.5,\n"
        "      \"dualObjective\": 1e-05,\n"
        "      \"numLpCols\": 3,\n"
        "      \"numLpRows\": 2,\n"
        "      \"numLpIterations\": 7,\n"
        "      \"numColsAdded\": 2,\n"
        "      \"numColsRemoved\": 0,\n"
        "      \"numRowsAdded\": 0,\n"
        "      \"numRowsRemoved\": 0,\n"
        "      \"numOriginalRows\": 2,\n"
        "      \"numBranchRows\": 0,\n"
        "      \"numLazyRows\": 0,\n"
        "      \"numSrRows\": 1,\n"
        "      \"pricerIsExact\": true,\n"
        "      \"duals\": [[0,1.5],[3,-2]],\n"
        "      \"reducedCostMin\": -2e-08,\n"
        "      \"reducedCostMax\": 0,\n"
        "      \"reducedCostMean\": -1e-08,\n"
        "      \"reducedCostNumNegative\": 1,\n"
        "      \"minPricerReducedCosts\": [[-3,5],[]]\n"
        "    }\n"
        "  ]\n"
        "}\n";
    EXPECT_EQ(collector.toJson(), expected);
}

TEST(DualDataCollector, EscapesAndNonFiniteNumbersStayValidJson) {
    Logger logger{6, 6, ""};
    ml::DualDataCollector collector(logger, "out");
    // Covers a quote, a backslash, a newline, a tab and the control bytes 0x01 and 0x7f in one id.
    collector.setInstanceId(std::string("a\"b\\c\nd\te\x01") + '\x7f');
    // As the only reduced cost, the NaN has to come through as the minimum.
    auto s = snapshot(0, {std::numeric_limits<double>::quiet_NaN()});
    s.lpObjective = std::numeric_limits<double>::infinity();
    s.duals = {{1, -std::numeric_limits<double>::infinity()}};
    collector.recordIteration(s, 1);
    const std::string json = collector.toJson();
    // In the raw literal the backslashes stand as they do in the output: newline has the short
    // escape, while tab, 0x01 and 0x7f take the four-digit form.
    EXPECT_NE(json.find(R"("instanceId": "a\"b\\c\nd\u0009e\u0001\u007f",)"), std::string::npos);
    // JSON has no literal for infinity or NaN, so these are expected as quoted strings.
    EXPECT_NE(json.find(R"("lpObjective": "inf",)"), std::string::npos);
    EXPECT_NE(json.find(R"("duals": [[1,"-inf"]],)"), std::string::npos);
    EXPECT_NE(json.find(R"("reducedCostMin": "nan",)"), std::string::npos);
    // The cast matters where char is signed: a byte from 0x80 up would be negative and pass for a
    // control character. Newlines are exempt because they separate the document's lines.
    for (const char c : json) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n');
    }
}

// The name serves both as the test's suffix, so it must be letters, digits or underscores, and as
// part of its scratch directory, so it must be unique. The flag is the result expected from
// writeJson.
struct IdCase {
    const char* name;
    std::string id;
    bool valid;
};

class InstanceId : public ::testing::TestWithParam<IdCase> {};

TEST_P(InstanceId, OnlyPlainNamesAreWritten) {
    const auto& c = GetParam();
    const auto dir = scratchDir(std::string("id_") + c.name);
    Logger logger{6, 6, ""};
    // The output directory sits one level below the scratch directory, so a file written through
    // "../" would land where the walk below finds it.
    ml::DualDataCollector collector(logger, (dir / "out").string());
    collector.setInstanceId(c.id);
    collector.recordIteration(snapshot(0, {}), 1);
    EXPECT_EQ(collector.writeJson(), c.valid);
    // Whatever the id, nothing appears outside the output directory.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the entry for the output directory itself passes too.
        EXPECT_EQ(entry.path().string().rfind((dir / "out").string(), 0), 0u) << entry.path();
    }
    if (c.valid) {
        EXPECT_TRUE(std::filesystem::exists(collector.filePath()));
    }
}

// The empty id and ".." are accepted, and for them the test also requires that a file exists and
// lies under the output directory. A slash, a space or a non-ASCII byte makes the write return
// false.
INSTANTIATE_TEST_SUITE_P(Ml, InstanceId,
                         ::testing::Values(IdCase{"Plain", "run_2.b-3", true},
                                           IdCase{"Empty", "", true}, IdCase{"Dots", "..", true},
                                           IdCase{"Slash", "../escape", false},
                                           IdCase{"Absolute", "/tmp/x", false},
                                           IdCase{"Space", "a b", false},
                                           IdCase{"NonAscii", "caf\xc3\xa9", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DualDataCollector, WritesAtomicallyAndRewritesWhole) {
    const auto dir = scratchDir("atomic");
    Logger logger{6, 6, ""};
    // Neither level exists yet, so the first successful write has to create both.
    ml::DualDataCollector collector(logger, (dir / "a" / "b").string());
    collector.setInstanceId("x");
    EXPECT_FALSE(collector.writeJson());  // no snapshot, no directory
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    collector.recordIteration(snapshot(0, {}), 1);
    ASSERT_TRUE(collector.writeJson());
    // The second write must replace the first: text appended to the old document would differ from
    // toJson() below.
    collector.recordIteration(snapshot(1, {}), 1);
    ASSERT_TRUE(collector.writeJson());
    std::ifstream in(collector.filePath());
    // Braces are needed, since with parentheses this would declare a function.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, collector.toJson());
    // Exactly one entry means that two writes left no temporary file beside the document.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a" / "b"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(DualDataCollector, UnwritableDirectoryIsAWarningNotAnError) {
    const auto dir = scratchDir("unwritable");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // collector runs. A regular file as parent makes creating the directory fail whatever the
    // user's permissions.
    std::ofstream(dir / "file") << "a regular file where a directory should be";
    Logger logger{6, 6, ""};
    ml::DualDataCollector collector(logger, (dir / "file" / "sub").string());
    collector.setInstanceId("x");
    collector.recordIteration(snapshot(0, {}), 1);
    // Checks both halves of the rule: the failure is reported as false, and no exception gets out.
    EXPECT_NO_THROW(EXPECT_FALSE(collector.writeJson()));
}

}  // namespace
}  // namespace tarvek
