/*
 * Drives Logger against real files and captured standard output, then reads back what arrived. The
 * fixture supplies an emptied scratch directory, and its write() and lines() helpers plant old
 * contents and fetch the result. Messages pass through a bounded queue to a worker thread, so a
 * test has to end the logger's scope or call flush() before it looks at the output. The
 * constructor takes the console level, the file level and the file path, in that order; 6 turns a
 * sink off and an empty path means no file.
 */
#include "runtime/Logger.hpp"
#include "support/ScratchPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek {
namespace {

namespace fs = std::filesystem;

class LoggerTest : public ::testing::Test {
protected:
    // Clears the directory before creating it, because a run that was killed never reached
    // TearDown and may have left files that would upset the line counts.
    void SetUp() override {
        dir_ = test::scratchPath("tarvek_logger");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns one string per line without its newline. A file that cannot be opened gives an empty
    // vector, just like an empty file, so a test that cares about the difference checks fs::exists
    // first.
    static std::vector<std::string> lines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // Logger is built on the same path.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    fs::path dir_;
};

TEST_F(LoggerTest, FileLinesMatchThePatternAndLevelRules) {
    const auto path = dir_ / "run.log";
    {
        // The inner scope matters: the logger's destruction is what brings the queued lines to the
        // file before lines() reads it.
        Logger logger(6, 1, path.string());  // nothing to the console, debug and up to the file
        EXPECT_EQ(logger.level(), Logger::Level::Debug);
        logger.debug("Master: {} rows", 3);
        logger.info("Using Highs");
        logger.warn("value {:.2f}", 1.5);
        logger.error("Exception: {}", "boom");
    }
    const auto got = lines(path);
    // An assertion rather than an expectation, because the loop below uses the index of each line
    // to look into the four expected entries.
    ASSERT_EQ(got.size(), 4u);
    // Group 1 captures the level name and group 2 the message; the timestamp is checked for its
    // shape down to milliseconds, not for its value.
    const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[([a-z]+)\] (.*)$)");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"debug", "Master: 3 rows"}, {"info", "Using Highs"}, {"warning", "value 1.50"}, {"error", "Exception: boom"}};
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got[i], m, stamp)) << got[i];
        EXPECT_EQ(m[1].str(), expected[i].first);
        EXPECT_EQ(m[2].str(), expected[i].second);
    }
}

TEST_F(LoggerTest, FileLevelFiltersSeparately) {
    const auto path = dir_ / "run.log";
    {
        Logger logger(1, 3, path.string());
        // level() reports the more talkative of the two sinks: console 1 and file 3 give Debug,
        // although the file itself takes warnings and up. Deriving it from the file level alone
        // would silence the console.
        EXPECT_EQ(logger.level(), Logger::Level::Debug);
        logger.debug("hidden from the file");
        logger.info("hidden from the file too");
        logger.warn("kept");
    }
    const auto got = lines(path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("[warning] kept"), std::string::npos);
}

TEST_F(LoggerTest, ConsoleLineIsTheMessageAlone) {
    // Capturing starts before the logger exists and is read after it is gone, so the worker's
    // whole output falls inside the captured span.
    testing::internal::CaptureStdout();
    {
        Logger logger(2, 6, "");
        EXPECT_EQ(logger.level(), Logger::Level::Info);
        logger.info("Completed, Status={:}", 0);
        logger.debug("below the level");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Completed, Status=0\n");
}

TEST_F(LoggerTest, ExistingFileIsReplaced) {
    const auto path = dir_ / "run.log";
    write(path, "old contents\n");
    {
        Logger logger(6, 2, path.string());
        // Nothing logged yet: the old contents are gone.
        EXPECT_TRUE(fs::exists(path));
        // Checked while the logger is alive and before its first message, which shows that the
        // constructor does the emptying and not the first write.
        EXPECT_EQ(fs::file_size(path), 0u);
        logger.info("fresh");
    }
    const auto got = lines(path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("fresh"), std::string::npos);
}

TEST_F(LoggerTest, MissingParentDirectoriesAreCreated) {
    const auto path = dir_ / "a" / "b" / "run.log";
    { Logger logger(6, 2, path.string()); logger.info("x"); }
    EXPECT_EQ(lines(path).size(), 1u);
}

TEST_F(LoggerTest, BadLevelsFailBeforeTouchingTheFile) {
    const auto path = dir_ / "run.log";
    write(path, "keep me\n");
    // One level is bad in each pair, console 7 and then file 9, so both arguments are shown to be
    // checked on their own. The old text must survive both attempts, which requires the check to
    // come before the file is opened.
    for (auto [console, file] : {std::pair{7, 2}, std::pair{2, 9}}) {
        try {
            Logger logger(static_cast<std::uint8_t>(console), static_cast<std::uint8_t>(file), path.string());
            FAIL();
        } catch (const std::domain_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown log level");
        }
        EXPECT_EQ(lines(path), std::vector<std::string>{"keep me"});
    }
}

TEST_F(LoggerTest, ManyMessagesFromManyThreadsAllArrive) {
    const auto path = dir_ / "run.log";
    constexpr int kThreads = 8, kEach = 3000;  // more than the queue holds
    {
        Logger logger(6, 2, path.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kEach; ++i) logger.info("t{} m{}", t, i);
            });
        }
        for (auto& th : threads) th.join();
    }
    // 8 threads times 3000 messages make 24000 lines. A full queue must therefore make the callers
    // wait instead of dropping messages; the order between threads is not checked.
    EXPECT_EQ(lines(path).size(), static_cast<std::size_t>(kThreads * kEach));
}

// Regression: the worker wrote the last lines of a solve after the solve returned.
// flush() returns only when every line logged before it is in the file, errors (which the worker
// flushes on its own) among them; more lines than the queue holds, from several threads.
TEST_F(LoggerTest, FlushWritesEverythingLoggedBefore) {
    const auto path = dir_ / "run.log";
    constexpr int kThreads = 4, kEach = 5000;
    // This logger stays alive while the file is read, so nothing but flush() can account for the
    // lines being there. It is destroyed when the test body ends, before TearDown removes the
    // directory.
    Logger logger(6, 2, path.string());
    for (int round = 1; round <= 2; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < kEach; ++i) {
                    if (i % 1000 == 0) logger.error("t{} e{}", t, i);
                    logger.info("t{} m{}", t, i);
                }
            });
        }
        for (auto& th : threads) th.join();
        // Logged after the joins, so it is the newest message and must be the last line of the
        // file.
        logger.info("last line {}", round);
        logger.flush();
        const auto got = lines(path);
        // Each thread logs 5000 messages plus 5 errors, at i = 0, 1000, 2000, 3000 and 4000. A
        // round thus adds 4 * 5005 + 1 = 20021 lines, and the second round expects 40042 because
        // the file keeps growing.
        ASSERT_EQ(got.size(), static_cast<std::size_t>(round * (kThreads * (kEach + 5) + 1)));
        EXPECT_NE(got.back().find("last line " + std::to_string(round)), std::string::npos);
    }
}

TEST_F(LoggerTest, DirectoryAtThePathIsNotRemoved) {
    const auto path = dir_ / "adir";
    fs::create_directories(path);
    EXPECT_ANY_THROW(Logger(6, 2, path.string()));
    EXPECT_TRUE(fs::is_directory(path));
}

// A logger that can write nothing (both levels Off, or console Off without a file) starts no
// worker thread; one that can write starts exactly one. Either way an old file at the path is
// replaced by an empty log and flush returns.
TEST_F(LoggerTest, OnlyALoggerThatCanWriteStartsItsWorker) {
    // Linux lists one entry per live thread of the process in this directory, so the difference
    // between two counts is the number of threads started in between.
    const auto threads = [] {
        std::uint64_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
        return count;
    };
    struct Case {
        std::uint8_t console;
        std::uint8_t file;
        bool withFile;
        std::uint64_t workers;
    };
    // The second case has file level 0 but no path, so that level counts for nothing and the
    // logger must still be Off.
    const Case cases[] = {{6, 6, false, 0}, {6, 0, false, 0}, {6, 6, true, 0},
                          {6, 2, true, 1},  {2, 6, false, 1}, {2, 6, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.console) + "/" + std::to_string(c.file) +
                     (c.withFile ? " with file" : ""));
        const auto path = dir_ / "run.log";
        if (c.withFile) write(path, "old\n");
        const std::uint64_t before = threads();
        {
            Logger logger(c.console, c.file, c.withFile ? path.string() : "");
            EXPECT_EQ(threads(), before + c.workers);
            EXPECT_EQ(logger.level() == Logger::Level::Off, c.workers == 0);
            logger.error("written only when a sink takes errors");
            logger.flush();
            if (c.withFile) {
                ASSERT_TRUE(fs::exists(path));
                // Error is level 4, so a file level up to 4 receives the one line and 6 leaves the
                // file empty.
                EXPECT_EQ(lines(path).size(), c.file <= 4 ? 1u : 0u);
            }
        }
        // Back to the starting count: the destructor has to end the worker and wait for it, not
        // leave it running.
        EXPECT_EQ(threads(), before);
        fs::remove(path);
    }
}

TEST(LoggerLevels, TransformLevel) {
    for (std::uint8_t level = 0; level <= 6; ++level) EXPECT_EQ(Logger::transformLevel(level), level);
    EXPECT_THROW(Logger::transformLevel(7), std::domain_error);
}

}  // namespace
}  // namespace tarvek
