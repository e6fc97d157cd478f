// The learning files as outside input: round trips through the writers,
// hostile files (truncated at every byte, huge counts, out-of-range indices,
// cycles, non-finite values) and a seeded mutation run over every format.
// A file that cannot be used must give a failed load that leaves the aid as
// it was, never a crash, an endless read or a large allocation.

#include "AllocationProbe.hpp"
#include "ml/DualDataCollector.hpp"
#include "ml/DualPredictor.hpp"
#include "ml/EdgePredictor.hpp"
#include "ml/TrainingCollector.hpp"
#include "runtime/Logger.hpp"
#include "support/MlFiles.hpp"
#include "support/ScratchPaths.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

namespace tarvek {
namespace {

using test::dualModelBytes;
using test::edgeModelBytes;
using test::leaf;
using test::split;
using test::trainingBytes;

// The ceiling is 64 MiB (64 << 20 is 67108864 bytes). The files in these tests are tiny, so a
// request near that size can only come from a count in the file being believed before it was
// compared with the bytes at hand.
constexpr std::size_t kAllocationLimit = std::size_t{64} << 20;
// NaN compares unequal to itself, so the checks on loaded values use std::isfinite, which turns
// down NaN and both infinities in one call.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Removes what an earlier run left and returns an empty directory. Several tests count the
// directory entries and expect exactly one, so a leftover file would make them fail. The name must
// differ between tests, or one would wipe the directory of another.
std::filesystem::path scratchDir(const std::string& name) {
    auto dir = test::scratchPath("ml_files_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The stream closes when the function returns, so the bytes have been flushed before a test opens
// the same path for reading.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened yields an empty string, not an error, so a comparison with expected
// bytes fails plainly when a save wrote nothing.
std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Loads of each format from bytes, through the stream entry the file loads use.
bool readEdgeModel(ml::EdgePredictor& predictor, const std::string& bytes) {
    std::istringstream in(bytes);
    return predictor.read(in, bytes.size());
}
// The second argument is the exact length of the stream. Unlike the edge and dual loads, a
// successful load here appends to the samples the collector already holds.
bool readTraining(ml::TrainingCollector& collector, const std::string& bytes) {
    std::istringstream in(bytes);
    return collector.read(in, bytes.size());
}
// Returns the specific outcome and not a bool, so that the hostile cases can check which reason a
// file was turned down for.
ml::DualPredictor::ReadResult readDualModel(ml::DualPredictor& predictor,
                                            const std::string& bytes) {
    std::istringstream in(bytes);
    return predictor.read(in, bytes.size());
}

// Small valid files of each format.
std::string validEdgeModel() {
    return edgeModelBytes({0.5, -1.25, 2.0, 0.0, 3.5, -0.75, 1e-3, 4.0, -2.0, 0.125}, 0.25, 1);
}
// Three samples of ten features, then one of two, then six usage counts and the total 4. The
// largest count equals the total, which is the highest value the reader accepts: a count of 3 with
// a total of 2 is refused in the hostile cases.
std::string validTraining() {
    std::vector<test::TrainingSampleImage> samples;
    for (int s = 0; s < 3; ++s) {
        std::vector<double> features(10);
        for (int i = 0; i < 10; ++i) {
            // Gives each sample its own scale: sample 0 starts at 0.1 * 1 * -4 = -0.4 and sample 2
            // ends at 0.1 * 3 * 5 = 1.5.
            features[i] = 0.1 * (s + 1) * (i - 4);
        }
        samples.push_back({features, s == 0 ? 1.0 : 0.0});
    }
    // A shorter sample shows that the feature count is stored per sample. Being last, it is also
    // what the append test looks for at the back of the collector.
    samples.push_back({{0.5, -0.5}, 1.0});
    return trainingBytes(samples, {0, 2, 1, 0, 4, 3}, 4);
}
// Child indices count from the start of their own tree. In the second tree the root leads to nodes
// 1 and 2, and node 1 leads to nodes 3 and 4, so all five nodes can be reached.
std::vector<test::DualTreeImage> validTrees() {
    return {
        // x0 < 1 ? -0.5 : 0.75
        {split(0, 1.0, 1, 2), leaf(-0.5), leaf(0.75)},
        // x27 < 0.5 ? (x4 < 0.2 ? 1 : 2, NaN left) : 3; node 4 is shared by nothing (unreachable)
        {split(27, 0.5, 1, 2), split(4, 0.2, 3, 4, true), leaf(3.0), leaf(1.0), leaf(2.0)},
    };
}
std::string validDualModel() { return dualModelBytes(0.125, validTrees()); }

// An independent test that every descent from each root ends at a leaf within
// the node count: after N rounds of "a node terminates when it is a leaf or both
// its children terminate", the root must terminate; a reachable cycle never does.
bool everyDescentEnds(const ml::DualPredictor& predictor) {
    // A predictor without trees passes, because there is no descent that could fail to end. The
    // DualNoTrees case depends on this.
    for (const auto& tree : predictor.trees()) {
        const auto& nodes = tree.nodes;
        // A tree without nodes has no root, and the look at ends[0] further down would be out of
        // bounds.
        if (nodes.empty()) {
            return false;
        }
        // Nodes start as not ending and can only gain that mark from their children. For a root
        // with two leaves, round 0 marks nodes 1 and 2 and round 1 marks the root. A root that is
        // its own left child waits for its own mark and stays false.
        std::vector<bool> ends(nodes.size(), false);
        for (std::size_t round = 0; round <= nodes.size(); ++round) {
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                const auto& n = nodes[i];
                if (n.left == ml::DualPredictor::kLeaf) {
                    // For a leaf the value is the result of the descent, and for a split it is the
                    // threshold. Both must be finite, so a bad number anywhere on a reachable path
                    // leaves the root unmarked.
                    ends[i] = std::isfinite(n.value);
                } else if (n.left < nodes.size() && n.right < nodes.size() && n.feature < 28 &&
                           std::isfinite(n.value)) {
                    ends[i] = ends[n.left] && ends[n.right];
                }
            }
        }
        // Just the root counts. Nodes in a cycle that the root cannot reach stay unmarked without
        // failing the tree, since no prediction visits them.
        if (!ends[0]) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- round trips

TEST(EdgeModelFile, SaveWritesTheLayoutAndLoadRestoresItBitForBit) {
    // Checks the writer against bytes built separately by the test helper and then checks the
    // reader on that file. A round trip alone would miss a layout mistake made the same way in
    // both directions.
    const auto dir = scratchDir("edge_round_trip");
    ml::EdgePredictor trained(10);
    std::vector<std::vector<double>> x;
    std::vector<double> y;
    // The fixed seed keeps the training data the same from run to run with a given standard
    // library. The test compares the model only with itself, so it does not depend on the
    // particular weights learned.
    std::mt19937 rng(7);
    std::normal_distribution<double> normal;
    for (int s = 0; s < 40; ++s) {
        std::vector<double> row(10);
        for (auto& v : row) {
            v = normal(rng);
        }
        y.push_back(row[0] + row[3] > 0 ? 1.0 : 0.0);
        x.push_back(row);
    }
    trained.trainBatch(x, y, 3);
    const auto path = dir / "edge.bin";
    ASSERT_TRUE(trained.save(path.string()));
    // The flag 1 is what a trained predictor must write. Weights and bias are compared as raw
    // bytes, so a rounding or a text conversion on the way to disk would show.
    EXPECT_EQ(readBytes(path), edgeModelBytes(trained.weights(), trained.bias(), 1));

    ml::EdgePredictor loaded(10);
    ASSERT_TRUE(loaded.load(path.string()));
    EXPECT_EQ(loaded.weights(), trained.weights());
    EXPECT_EQ(loaded.bias(), trained.bias());
    EXPECT_TRUE(loaded.isTrained());
    // The save left no temporary file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

// The flag must survive in its false state too, so that loading a saved but untrained model does
// not make it look trained. The two failing loads then run on the same predictor.
TEST(EdgeModelFile, UntrainedFlagAndMissingFile) {
    const auto dir = scratchDir("edge_flag");
    ml::EdgePredictor fresh(10);
    ASSERT_TRUE(fresh.save((dir / "fresh.bin").string()));
    ml::EdgePredictor loaded(10);
    ASSERT_TRUE(loaded.load((dir / "fresh.bin").string()));
    EXPECT_FALSE(loaded.isTrained());
    EXPECT_FALSE(loaded.load((dir / "missing.bin").string()));
    EXPECT_FALSE(loaded.load(dir.string()));  // a directory is not a model file
}

// Saving does not create parent directories. The second check makes sure the failed attempt has
// not left an empty one behind.
TEST(EdgeModelFile, SaveIntoAMissingDirectoryFailsAndCreatesNothing) {
    const auto dir = scratchDir("edge_no_dir");
    ml::EdgePredictor predictor(10);
    EXPECT_FALSE(predictor.save((dir / "absent" / "edge.bin").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(EdgeModelFile, SaveReplacesAnExistingFileWhole) {
    const auto dir = scratchDir("edge_replace");
    const auto path = dir / "edge.bin";
    // The old file is far longer than a model, so a save that merely overwrote its beginning would
    // leave the size at 4096.
    writeBytes(path, std::string(4096, 'x'));
    ml::EdgePredictor predictor(10);
    ASSERT_TRUE(predictor.save(path.string()));
    // A count of 8 bytes, ten weights of 8, a bias of 8 and a flag of 4 make 8 + 80 + 8 + 4 = 100
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 100u);
}

// ------------------------------------------------------ safe writes of every file

// One writer of each learning file: writes `name` in `dir` and reports success.
struct LearningFileWriter {
    // Becomes part of the test name and of the scratch directory name, so it must be unique and
    // hold nothing but letters, digits and underscores.
    const char* name;
    // Must match the name that the write function below really uses, because the tests plant links
    // and old content under it and read the result from it.
    const char* fileName;
    // The directory must exist already. Calls must produce identical content whatever the
    // directory, since one test compares the results of two calls byte for byte.
    std::function<bool(const std::filesystem::path& dir)> write;
};

// Each function builds a fresh object with fixed input on every call, which is what makes two
// writes comparable.
std::vector<LearningFileWriter> learningFileWriters() {
    return {
        {"EdgeModel", "edge.bin",
         [](const std::filesystem::path& dir) {
             ml::EdgePredictor predictor(10);
             predictor.updateOnline(ml::EdgeFeatures::fromVector(std::vector<double>(10, 1.0)),
                                    1.0);
             return predictor.save((dir / "edge.bin").string());
         }},
        {"TrainingData", "training.bin",
         [](const std::filesystem::path& dir) {
             ml::TrainingCollector collector;
             collector.recordPath({1}, std::vector<ml::EdgeFeatures>(3), 3);
             return collector.save((dir / "training.bin").string());
         }},
        {"DualSnapshot", "dual_data_run.json",
         [](const std::filesystem::path& dir) {
             Logger logger{6, 6, ""};
             ml::DualDataCollector collector(logger, dir.string());
             // The instance id ends up in the file name: "run" gives dual_data_run.json, the name
             // listed for this entry.
             collector.setInstanceId("run");
             collector.recordIteration(ml::DualDataCollector::Snapshot{}, 1);
             return collector.writeJson();
         }},
    };
}

// Carries no state. It exists so that both tests below run once for each writer, and a new
// learning file is covered by adding an entry to the list.
class LearningFileWrite : public ::testing::TestWithParam<LearningFileWriter> {};

// Links to a victim file stand where the writer may open something. Opening one of them for
// writing would follow the link and change the victim, so its content shows whether any was
// followed.
TEST_P(LearningFileWrite, PlantedSymlinksRedirectNothing) {
    const auto& c = GetParam();
    const auto dir = scratchDir(std::string("symlinks_") + c.name);
    const auto out = dir / "out";
    const auto elsewhere = dir / "elsewhere";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(elsewhere);
    const auto victim = elsewhere / "victim.txt";
    writeBytes(victim, "precious\n");
    const auto target = out / c.fileName;
    // Every temporary name a counter-numbered scheme could use for this process, and the
    // target itself.
    for (int counter = 0; counter < 64; ++counter)
        std::filesystem::create_symlink(victim, target.string() + ".tmp." +
                                                    std::to_string(::getpid()) + "." +
                                                    std::to_string(counter));
    // Opening the target directly would write through this link. Renaming a finished file onto it
    // replaces the link itself, which is why the target must end up a regular file and the victim
    // must keep its text.
    std::filesystem::create_symlink(victim, target);
    ASSERT_TRUE(c.write(out));
    EXPECT_EQ(readBytes(victim), "precious\n");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    // Reading the result before the second write lets the two be compared, which proves that the
    // planted links did not shorten or alter the content.
    const auto written = readBytes(target);
    ASSERT_TRUE(c.write(dir));  // the same content written where nothing was planted
    EXPECT_EQ(written, readBytes(dir / c.fileName));
}

TEST_P(LearningFileWrite, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    const auto& c = GetParam();
    const auto dir = scratchDir(std::string("failed_") + c.name);
    // This text must still be there in full after the failure, so a writer that truncates the
    // target before it knows the new content is complete fails the test.
    writeBytes(dir / c.fileName, "old content");
    // A file size limit makes the write fail as a full disk would; the signal that would end
    // the process is ignored for the test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The previous limits are kept for restoring. Only the soft limit is lowered, because an
    // unprivileged process cannot raise a hard limit again once it has reduced it.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Eight bytes is less than the writers need: the edge model alone takes 100. With SIGXFSZ
    // ignored, a write beyond the limit returns an error to the caller.
    limited.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is stored and checked later. The limit covers the whole process, so it and the
    // signal handler are put back before any expectation can report or write something.
    const bool written = c.write(dir);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(dir / c.fileName), "old content");
    // The one entry is the old file. A second would be a partly written temporary that the writer
    // did not remove after its error.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

// The generator takes test names from the entries, so a failure names the writer and not a
// position in the list.
INSTANTIATE_TEST_SUITE_P(Ml, LearningFileWrite, ::testing::ValuesIn(learningFileWriters()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrainingDataFile, SaveWritesTheLayoutAndLoadRestoresIt) {
    const auto dir = scratchDir("training_round_trip");
    ml::TrainingCollector collector;
    std::vector<ml::EdgeFeatures> features(12);
    // Gives the edges different values in two fields, so samples stored in the wrong order would
    // be noticed. Edge 4, for example, gets 0.4 and -6.0.
    for (std::size_t e = 0; e < features.size(); ++e) {
        features[e].normalizedCost = 0.1 * static_cast<double>(e);
        features[e].usageFrequency = -1.5 * static_cast<double>(e);
    }
    collector.recordPath({1, 4, 7}, features, 12);
    // One path and one solution count as two records, whatever the number of paths in the
    // solution. That is the total 2 expected in the file and after loading.
    collector.recordSolution({{0, 1}, {1, 11}}, features, 12);
    const auto path = dir / "training.bin";
    ASSERT_TRUE(collector.save(path.string()));

    // The expected bytes are built from what the collector reports, so this checks the layout and
    // not which samples the recording chose.
    std::vector<test::TrainingSampleImage> images;
    for (const auto& sample : collector.samples()) {
        images.push_back({sample.features, sample.label});
    }
    EXPECT_EQ(readBytes(path), trainingBytes(images, collector.edgeUsageCount(), 2));

    ml::TrainingCollector loaded;
    ASSERT_TRUE(loaded.load(path.string()));
    ASSERT_EQ(loaded.numSamples(), collector.numSamples());
    const auto a = collector.samples();
    const auto b = loaded.samples();
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].features, b[i].features);
        EXPECT_EQ(a[i].label, b[i].label);
    }
    EXPECT_EQ(loaded.edgeUsageCount(), collector.edgeUsageCount());
    EXPECT_EQ(loaded.totalRecorded(), 2u);
}

TEST(TrainingDataFile, LoadAppendsSamplesAndReplacesCountsAndTotal) {
    // Settles the counting rule used below: a path over three edges adds three samples, and an
    // empty path adds none, so the collector stays at 3.
    ml::TrainingCollector collector;
    std::vector<ml::EdgeFeatures> features(3);
    collector.recordPath({0}, features, 3);  // one positive, two negatives
    collector.recordPath({}, features, 3);
    ASSERT_EQ(collector.numSamples(), 3u);
    ml::TrainingCollector second;
    second.recordPath({0}, features, 3);
    second.recordPath({1}, features, 3);
    // The empty path adds no sample but still counts as a record. The collector now holds 3 + 3 +
    // 0 = 6 samples and a total of 3.
    second.recordPath({}, features, 3);
    ASSERT_EQ(second.numSamples(), 6u);
    ASSERT_TRUE(readTraining(second, validTraining()));
    // Six samples plus the four in the file make 10, while the total becomes the file's 4 and not
    // 3 + 4 = 7. The usage counts are also replaced, even though their length changes from 3 to 6.
    EXPECT_EQ(second.numSamples(), 10u);
    EXPECT_EQ(second.edgeUsageCount(), (std::vector<std::uint64_t>{0, 2, 1, 0, 4, 3}));
    EXPECT_EQ(second.totalRecorded(), 4u);
    const auto samples = second.samples();
    EXPECT_EQ(samples.back().features, (std::vector<double>{0.5, -0.5}));
}

TEST(DualModelFile, ReadsTheTreesAsWritten) {
    Logger logger{6, 6, ""};
    // The constructor tries to load from its path. A path that does not exist leaves the predictor
    // without a model, so what is checked afterwards comes from the bytes read here.
    ml::DualPredictor predictor(logger, "/nonexistent/dual_model.bin");
    ASSERT_EQ(readDualModel(predictor, validDualModel()), ml::DualPredictor::ReadResult::Loaded);
    ASSERT_EQ(predictor.trees().size(), 2u);
    EXPECT_EQ(predictor.baseScore(), 0.125);
    const auto images = validTrees();
    for (std::size_t t = 0; t < images.size(); ++t) {
        ASSERT_EQ(predictor.trees()[t].nodes.size(), images[t].size());
        for (std::size_t n = 0; n < images[t].size(); ++n) {
            const auto& node = predictor.trees()[t].nodes[n];
            EXPECT_EQ(node.left, images[t][n].left);
            EXPECT_EQ(node.right, images[t][n].right);
            EXPECT_EQ(node.feature, images[t][n].feature);
            EXPECT_EQ(node.value, images[t][n].value);
            // The file holds this flag as a number and the node as a bool, so the image value is
            // reduced to zero or not zero before comparing.
            EXPECT_EQ(node.missingGoesLeft, images[t][n].missingLeft != 0);
        }
    }
}

// Covers the route through a real file, where construction alone loads the model, and shows that a
// missing file leaves an inactive predictor without an exception.
TEST(DualModelFile, LoadsFromDiskThroughTheConstructor) {
    const auto dir = scratchDir("dual_disk");
    writeBytes(dir / "model.bin", validDualModel() + "trailing bytes are ignored");
    Logger logger{6, 6, ""};
    ml::DualPredictor predictor(logger, (dir / "model.bin").string());
    EXPECT_TRUE(predictor.isActive());
    ml::DualPredictor missing(logger, (dir / "absent.bin").string());
    EXPECT_FALSE(missing.isActive());
}

// ------------------------------------------------------------- hostile files

enum class Format { EdgeModel, Training, DualModel };

// One file and its expected outcome. The bytes are complete before the test starts, so building
// them does not count towards the allocation measured there.
struct HostileCase {
    const char* name;
    Format format;
    std::string bytes;
    bool loads;  // a sound file that must load
    // Read for dual models alone. The default suits files that load, so a dual case that must fail
    // has to name its reason.
    ml::DualPredictor::ReadResult dualResult = ml::DualPredictor::ReadResult::Loaded;
};

// Works on its own copy, so the valid file it starts from is unchanged. The offset plus 8 must lie
// within the bytes. Copying with memcpy allows any offset, aligned or not.
std::string withU64At(std::string bytes, std::size_t offset, std::uint64_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}
std::string withU32At(std::string bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

using R = ml::DualPredictor::ReadResult;

// Rows mostly break one thing in an otherwise valid file. The dual header rows go further: the bad
// magic comes with version 9 and the bad version with feature count 27, so the expected results
// also fix the order of the checks as magic, version, feature count.
std::vector<HostileCase> hostileCases() {
    const std::vector<double> ten(10, 0.5);
    // Edge and training files start with a count at offset 0, and a training file has the first
    // sample's feature count at 8. A dual file has its tree count at 20 and the first node count
    // at 24. The huge values also probe size arithmetic: 2^62 weights of 8 bytes are 2^65, which
    // wraps to 0 in 64 bits, so a check that multiplies first would let the count through.
    std::vector<HostileCase> cases = {
        {"EdgeEmpty", Format::EdgeModel, "", false},
        {"EdgeOtherFeatureCount", Format::EdgeModel,
         edgeModelBytes(std::vector<double>(5, 1.0), 0.0, 1), false},
        {"EdgeHugeCount", Format::EdgeModel, withU64At(validEdgeModel(), 0, std::uint64_t{1} << 62),
         false},
        {"EdgeCountAllOnes", Format::EdgeModel, withU64At(validEdgeModel(), 0, ~std::uint64_t{0}),
         false},
        {"EdgeNaNWeight", Format::EdgeModel,
         edgeModelBytes({0, 0, 0, kNaN, 0, 0, 0, 0, 0, 0}, 0.0, 1), false},
        {"EdgeInfiniteBias", Format::EdgeModel, edgeModelBytes(ten, kInf, 1), false},
        {"EdgeFlagOnlyPartly", Format::EdgeModel, validEdgeModel().substr(0, 98), false},
        {"EdgeTrailingBytes", Format::EdgeModel, validEdgeModel() + "xyz", true},
        {"EdgeOddFlagIsTrained", Format::EdgeModel, edgeModelBytes(ten, 0.0, -7), true},

        {"TrainingEmpty", Format::Training, "", false},
        {"TrainingHugeSampleCount", Format::Training,
         withU64At(validTraining(), 0, std::uint64_t{1} << 61), false},
        {"TrainingHugeFeatureCount", Format::Training,
         withU64At(validTraining(), 8, std::uint64_t{1} << 60), false},
        {"TrainingHugeCountLength", Format::Training,
         test::Bytes().u64(0).u64(std::uint64_t{1} << 59).u64(0).data, false},
        {"TrainingNaNFeature", Format::Training, trainingBytes({{{0.0, kNaN}, 1.0}}, {1}, 1),
         false},
        {"TrainingInfiniteLabel", Format::Training, trainingBytes({{{0.0, 1.0}, -kInf}}, {1}, 1),
         false},
        {"TrainingCountAboveTotal", Format::Training, trainingBytes({}, {0, 3}, 2), false},
        {"TrainingNoTotal", Format::Training, validTraining().substr(0, validTraining().size() - 8),
         false},
        {"TrainingOnlyCounts", Format::Training, trainingBytes({}, {1, 0}, 1), true},

        {"DualEmpty", Format::DualModel, "", false, R::Empty},
        {"DualHalfAMagic", Format::DualModel, validDualModel().substr(0, 2), false, R::ShortHeader},
        {"DualBadMagic", Format::DualModel, dualModelBytes(0, validTrees(), 0x12345678u, 9), false,
         R::BadMagic},
        {"DualBadVersion", Format::DualModel, dualModelBytes(0, validTrees(), 0x58474246u, 2, 27),
         false, R::BadVersion},
        {"DualBadFeatureCount", Format::DualModel,
         dualModelBytes(0, validTrees(), 0x58474246u, 1, 27), false, R::BadFeatureCount},
        {"DualHeaderWithoutTreeCount", Format::DualModel, validDualModel().substr(0, 22), false,
         R::ShortHeader},
        {"DualHugeTreeCount", Format::DualModel, withU32At(validDualModel(), 20, 0xFFFFFFFFu),
         false, R::Truncated},
        {"DualHugeNodeCount", Format::DualModel, withU32At(validDualModel(), 24, 0xFFFFFFF0u),
         false, R::Truncated},
        {"DualOneByteShort", Format::DualModel,
         validDualModel().substr(0, validDualModel().size() - 1), false, R::Truncated},
        // A tree without nodes is whole but unusable: an invalid tree, not a short file.
        {"DualEmptyTree", Format::DualModel, dualModelBytes(0, {{}}), false, R::InvalidTree},
        {"DualEmptyTreeAfterASoundOne", Format::DualModel,
         dualModelBytes(0, {{leaf(1)}, {}, {leaf(2)}}), false, R::InvalidTree},
        {"DualLeftOutOfRange", Format::DualModel, dualModelBytes(0, {{split(0, 1, 3, 1), leaf(1)}}),
         false, R::InvalidTree},
        {"DualRightOutOfRange", Format::DualModel,
         dualModelBytes(0, {{split(0, 1, 1, 2), leaf(1)}}), false, R::InvalidTree},
        {"DualFeatureOutOfRange", Format::DualModel,
         dualModelBytes(0, {{split(28, 1, 1, 1), leaf(1)}}), false, R::InvalidTree},
        {"DualSelfLoop", Format::DualModel, dualModelBytes(0, {{split(0, 1, 0, 1), leaf(1)}}),
         false, R::InvalidTree},
        {"DualCycleBelowRoot", Format::DualModel,
         dualModelBytes(0, {{split(0, 1, 1, 3), split(1, 1, 2, 3), split(2, 1, 1, 3), leaf(1)}}),
         false, R::InvalidTree},
        {"DualNaNThreshold", Format::DualModel,
         dualModelBytes(0, {{split(0, kNaN, 1, 1), leaf(1)}}), false, R::InvalidTree},
        {"DualInfiniteLeaf", Format::DualModel, dualModelBytes(0, {{leaf(kInf)}}), false,
         R::InvalidTree},
        {"DualNaNBase", Format::DualModel, dualModelBytes(kNaN, {{leaf(1)}}), false,
         R::InvalidTree},
        {"DualSharedChildIsNoCycle", Format::DualModel,
         dualModelBytes(0, {{split(0, 1, 1, 2), split(1, 1, 2, 2), leaf(1)}}), true},
        {"DualCycleNotReachableFromRoot", Format::DualModel,
         dualModelBytes(0, {{leaf(2), split(0, 1, 2, 2), split(0, 1, 1, 1)}}), true},
        {"DualNoTrees", Format::DualModel, dualModelBytes(0.5, {}), true},
    };
    // The rows that load keep the reader from being too strict. A node reached by two routes is
    // not a cycle, as with node 2 below both node 0 and node 1. In the unreachable cycle the root
    // is a leaf, so nodes 1 and 2 point at each other without any descent getting there.
    return cases;
}

class HostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFile, FailsWithoutChangeOrLoadsSoundly) {
    const auto& c = GetParam();
    // Starts the measurement anew, so that the check at the end speaks for this case and not for
    // an earlier test.
    test::resetLargestAllocation();
    switch (c.format) {
        case Format::EdgeModel: {
            ml::EdgePredictor predictor(10);
            EXPECT_EQ(readEdgeModel(predictor, c.bytes), c.loads);
            if (!c.loads) {
                // A new predictor has ten zero weights, so a reader that stored some values before
                // finding the bad one would be caught here.
                EXPECT_EQ(predictor.weights(), std::vector<double>(10, 0.0));
                EXPECT_EQ(predictor.bias(), 0.0);
                EXPECT_FALSE(predictor.isTrained());
            } else {
                EXPECT_TRUE(predictor.isTrained());
            }
            break;
        }
        case Format::Training: {
            ml::TrainingCollector collector;
            std::vector<ml::EdgeFeatures> features(4);
            // Gives the collector something to lose: edge 2 used once out of four, with a total of
            // 1. An empty collector could not show whether a failed load had cleared it.
            collector.recordPath({2}, features, 4);
            const auto before = collector.samples().size();
            EXPECT_EQ(readTraining(collector, c.bytes), c.loads);
            if (!c.loads) {
                EXPECT_EQ(collector.samples().size(), before);
                EXPECT_EQ(collector.edgeUsageCount(), (std::vector<std::uint64_t>{0, 0, 1, 0}));
                EXPECT_EQ(collector.totalRecorded(), 1u);
            }
            break;
        }
        case Format::DualModel: {
            Logger logger{6, 6, ""};
            ml::DualPredictor predictor(logger, "/nonexistent/model.bin");
            // Compares the exact reason, so a file refused for the wrong cause fails as well.
            EXPECT_EQ(readDualModel(predictor, c.bytes), c.dualResult);
            if (c.loads) {
                EXPECT_TRUE(everyDescentEnds(predictor));
            } else {
                EXPECT_FALSE(predictor.isActive());
            }
            break;
        }
    }
    // Without a working probe there is no measurement to judge, and the other checks of the case
    // still stand.
    if (test::probeActive()) {
        EXPECT_LT(test::largestAllocation(), kAllocationLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Ml, HostileFile, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A prefix of a valid file is never a valid file of any format (no format
// ends before its last field), so every cut fails and changes nothing.
TEST(HostileFile, EveryTruncationFailsWithoutChange) {
    const std::string edge = validEdgeModel();
    // The loop stops one byte short of the full file, which does load. For the 100-byte edge model
    // it tries the lengths 0 to 99.
    for (std::size_t length = 0; length < edge.size(); ++length) {
        // Adds the length to any failure message, which would otherwise not tell which cut was
        // accepted.
        SCOPED_TRACE(length);
        ml::EdgePredictor predictor(10);
        ASSERT_FALSE(readEdgeModel(predictor, edge.substr(0, length)));
        ASSERT_EQ(predictor.weights(), std::vector<double>(10, 0.0));
        ASSERT_FALSE(predictor.isTrained());
    }
    const std::string training = validTraining();
    for (std::size_t length = 0; length < training.size(); ++length) {
        SCOPED_TRACE(length);
        // A new collector for each length keeps one accepted cut from hiding or causing a failure
        // at a later one.
        ml::TrainingCollector collector;
        ASSERT_FALSE(readTraining(collector, training.substr(0, length)));
        ASSERT_EQ(collector.numSamples(), 0u);
        ASSERT_TRUE(collector.edgeUsageCount().empty());
        ASSERT_EQ(collector.totalRecorded(), 0u);
    }
    Logger logger{6, 6, ""};
    const std::string dual = validDualModel();
    for (std::size_t length = 0; length < dual.size(); ++length) {
        SCOPED_TRACE(length);
        ml::DualPredictor predictor(logger, "/nonexistent/model.bin");
        ASSERT_NE(readDualModel(predictor, dual.substr(0, length)),
                  ml::DualPredictor::ReadResult::Loaded);
        ASSERT_FALSE(predictor.isActive());
    }
}

// A failed load through the file entry keeps what the aid held before.
TEST(HostileFile, FailedFileLoadKeepsTheLoadedState) {
    const auto dir = scratchDir("keep_state");
    writeBytes(dir / "good.bin", validEdgeModel());
    // Sixty bytes are the count and six and a half weights (8 + 52), so the reader has already
    // seen good values when the data ends.
    writeBytes(dir / "bad.bin", validEdgeModel().substr(0, 60));
    ml::EdgePredictor predictor(10);
    ASSERT_TRUE(predictor.load((dir / "good.bin").string()));
    // This is a copy, so it still holds the old weights if the failed load changes the predictor.
    const auto weights = predictor.weights();
    EXPECT_FALSE(predictor.load((dir / "bad.bin").string()));
    EXPECT_EQ(predictor.weights(), weights);
    EXPECT_EQ(predictor.bias(), 0.25);
    EXPECT_TRUE(predictor.isTrained());
}

// ---------------------------------------------------------------- mutations

// The number of mutated files per format: 100000 by default, more through
// TARVEK_ML_MUTATIONS for a long run.
std::uint64_t mutationCount() {
    // The value must be a positive number. Text without leading digits converts to 0, and a run of
    // 0 files fails the check that at least one of them loaded.
    if (const char* text = std::getenv("TARVEK_ML_MUTATIONS")) {
        return std::strtoull(text, nullptr, 10);
    }
    return 100000;
}

// Applies one to three random edits, each of one of seven kinds: flip a bit, replace a byte, write
// a 32-bit word, write a 64-bit word or double, cut the end, insert random bytes, or repeat a
// piece of the file. All choices come from the given generator, so the same generator state yields
// the same file.
std::string mutate(std::string bytes, std::mt19937_64& rng) {
    static constexpr std::array<std::uint64_t, 8> kWords = {
        0, 1, 2, 28, 0xFFFFFFFFull, 0x7FFFFFFFull, std::uint64_t{1} << 40, ~std::uint64_t{0}};
    // NaN and the infinities must be refused when they land in a number field, while 1e308 and
    // -0.0 are finite and therefore valid there.
    static constexpr std::array<double, 5> kDoubles = {kNaN, kInf, -kInf, 1e308, -0.0};
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int edit = 0; edit < edits; ++edit) {
        // Read again for each edit, because cuts and insertions change the length. A cut can leave
        // nothing at all, hence the guards against a size of 0, which would also be a division by
        // zero in the remainder.
        const std::size_t size = bytes.size();
        const std::size_t at = size == 0 ? 0 : rng() % size;
        switch (rng() % 7) {
            case 0:
                if (size > 0) {
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
                }
                break;
            case 1:
                if (size > 0) {
                    bytes[at] = static_cast<char>(rng());
                }
                break;
            case 2:
                if (size >= 4) {
                    // Narrowing keeps the low 32 bits: 2^40 becomes 0 and the all-ones word
                    // becomes 0xFFFFFFFF.
                    const auto word = static_cast<std::uint32_t>(kWords[rng() % kWords.size()]);
                    // The remainder keeps the four bytes inside the file. With 100 bytes the
                    // offset is at most 96, so the word can end exactly at the last byte.
                    std::memcpy(bytes.data() + rng() % (size - 3), &word, 4);
                }
                break;
            case 3:
                if (size >= 8) {
                    if (rng() % 2 == 0) {
                        const auto word = kWords[rng() % kWords.size()];
                        std::memcpy(bytes.data() + rng() % (size - 7), &word, 8);
                    } else {
                        const double value = kDoubles[rng() % kDoubles.size()];
                        std::memcpy(bytes.data() + rng() % (size - 7), &value, 8);
                    }
                }
                break;
            case 4:
                // The new length is at most size - 1, so this edit shortens any file that is not
                // empty.
                bytes.resize(size == 0 ? 0 : rng() % size);
                break;
            case 5: {
                std::string inserted(1 + rng() % 8, '\0');
                for (auto& c : inserted) {
                    c = static_cast<char>(rng());
                }
                // The position may equal the size, which appends the bytes after the end.
                bytes.insert(size == 0 ? 0 : rng() % (size + 1), inserted);
                break;
            }
            default:
                if (size > 0) {
                    // The piece stops at the end of the file and at 32 bytes. With 100 bytes and a
                    // start at 90 its length is 1 to 10. The start lies below the size, so the
                    // remainder is not taken by zero.
                    const std::size_t length = 1 + rng() % std::min<std::size_t>(size - at, 32);
                    // The piece is copied out before the insertion, so it may overlap the place it
                    // goes to.
                    bytes.insert(rng() % (size + 1), bytes.substr(at, length));
                }
                break;
        }
    }
    return bytes;
}

class MutatedFile : public ::testing::TestWithParam<Format> {};

// Checks what must hold for any file, since the right outcome of a random edit is not known
// beforehand: a load that succeeds must give usable content, and one that fails must leave a new
// aid untouched.
TEST_P(MutatedFile, NeverCrashesOrAllocatesLargeAndLoadsOnlySoundContent) {
    const Format format = GetParam();
    const std::string base = format == Format::EdgeModel  ? validEdgeModel()
                             : format == Format::Training ? validTraining()
                                                          : validDualModel();
    // A fixed seed for each format makes a failure repeatable, and the added format number gives
    // the three runs different edits.
    std::mt19937_64 rng(20261213 + static_cast<int>(format));
    Logger logger{6, 6, ""};
    // Shared by the whole run, unlike the aids of the other two formats, so dual files are also
    // read into a predictor that holds trees from an earlier load.
    ml::DualPredictor dual(logger, "/nonexistent/model.bin");
    std::array<double, 28> row{};
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    std::uint64_t loaded = 0;
    const std::uint64_t count = mutationCount();
    // Mutated strings fall within the measurement but stay small: three edits add at most 3 * 32 =
    // 96 bytes to the valid file.
    test::resetLargestAllocation();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string bytes = mutate(base, rng);
        switch (format) {
            case Format::EdgeModel: {
                ml::EdgePredictor predictor(10);
                if (readEdgeModel(predictor, bytes)) {
                    ++loaded;
                    // Edits can hit the stored count, and a model with another number of weights
                    // must not get through.
                    ASSERT_EQ(predictor.weights().size(), 10u);
                    for (const double w : predictor.weights()) {
                        ASSERT_TRUE(std::isfinite(w));
                    }
                    ASSERT_TRUE(std::isfinite(predictor.bias()));
                } else {
                    ASSERT_FALSE(predictor.isTrained());
                }
                break;
            }
            case Format::Training: {
                ml::TrainingCollector collector;
                if (readTraining(collector, bytes)) {
                    ++loaded;
                    // The total counts records and a usage count says how many used an edge, so no
                    // count may be above it. Edits that break this relation must make the load
                    // fail.
                    const auto total = collector.totalRecorded();
                    for (const auto c : collector.edgeUsageCount()) {
                        ASSERT_LE(c, total);
                    }
                    for (const auto& sample : collector.samples()) {
                        ASSERT_TRUE(std::isfinite(sample.label));
                        for (const double v : sample.features) {
                            ASSERT_TRUE(std::isfinite(v));
                        }
                    }
                } else {
                    ASSERT_EQ(collector.numSamples(), 0u);
                }
                break;
            }
            case Format::DualModel:
                if (readDualModel(dual, bytes) == ml::DualPredictor::ReadResult::Loaded) {
                    ++loaded;
                    // Must come before the prediction. A failed assertion leaves the test here,
                    // whereas predicting on a tree with a reachable cycle might not return.
                    ASSERT_TRUE(everyDescentEnds(dual));
                    for (auto& v : row) {
                        // About one value in eight is missing, so the descents also take the
                        // branch chosen by a node's missing-value flag.
                        v = rng() % 8 == 0 ? kNaN : uniform(rng);
                    }
                    (void)dual.predict(row);
                }
                break;
        }
    }
    // Some mutations leave a sound file (a flipped bit in a weight): the run
    // exercised both outcomes.
    EXPECT_GT(loaded, 0u);
    // If nothing had been refused, the edits would not have reached anything that the readers
    // check.
    EXPECT_LT(loaded, count);
    if (test::probeActive()) {
        EXPECT_LT(test::largestAllocation(), kAllocationLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Ml, MutatedFile,
                         ::testing::Values(Format::EdgeModel, Format::Training, Format::DualModel),
                         [](const auto& info) {
                             // The parameter is a bare enum value without a printable name, so the
                             // names are spelled out here. Every branch returns std::string
                             // because a lambda without a declared return type needs the same type
                             // from each.
                             switch (info.param) {
                                 case Format::EdgeModel:
                                     return std::string("EdgeModel");
                                 case Format::Training:
                                     return std::string("TrainingData");
                                 default:
                                     return std::string("DualModel");
                             }
                         });

}  // namespace
}  // namespace tarvek
