// Files replaced whole through an exclusively created temporary: planted symlinks redirect
// nothing, a failed write keeps the old file, and no temporary is left behind.

#include "runtime/ReplaceFile.hpp"
#include "support/ScratchPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvek {
namespace {

namespace fs = std::filesystem;

// Lays out two sibling folders: out, where targets are written, and elsewhere, which holds a
// victim file that planted symlinks point to. A write that follows a link shows up as a changed
// victim or as an extra name in elsewhere.
class ReplaceFileTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = test::scratchPath("replace_file");
        fs::remove_all(root_);
        folder_ = root_ / "out";
        elsewhere_ = root_ / "elsewhere";
        fs::create_directories(folder_);
        fs::create_directories(elsewhere_);
        victim_ = (elsewhere_ / "victim.txt").string();
        writeText(victim_, "precious\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Binary mode, as in readText, keeps the comparison byte for byte. Opening this way follows
    // symlinks, so tests use it for plain files and never to write through a planted link.
    static void writeText(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string readText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Sorted because directory iteration has no fixed order. Comparing the full list of names is
    // how the tests notice a temporary that was left behind.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string target(const char* name = "data.bin") const { return (folder_ / name).string(); }

    fs::path root_, folder_, elsewhere_;
    std::string victim_;
};

// Runs the stream form of replaceFile with a writer that cannot fail by itself, so a result other
// than Replaced comes from the replacing code or the file system.
ReplaceResult replaceWithText(const std::string& path, const std::string& text) {
    return replaceFile(path, [&](std::ostream& out) { out << text; });
}

TEST_F(ReplaceFileTest, WritesANewFileAndReplacesAnOldOneWithTheUsualMode) {
    // The mask is fixed so that the expected mode does not depend on the user's environment: 0666
    // without 022 is 0644. It belongs to the whole process and is therefore put back before the
    // first assertion that could leave the test early.
    const mode_t previous = ::umask(022);
    EXPECT_EQ(replaceWithText(target(), "first"), ReplaceResult::Replaced);
    EXPECT_EQ(readText(target()), "first");
    // Larger than the write buffer, so the content crosses several flushes.
    const std::string large(200000, 'x');
    EXPECT_EQ(replaceWithText(target(), large), ReplaceResult::Replaced);
    ::umask(previous);
    EXPECT_EQ(readText(target()), large);
    struct stat status {};
    ASSERT_EQ(::stat(target().c_str(), &status), 0);
    // A temporary created with private permissions, such as 0600, would keep them through a
    // rename, so this shows that the usual mode is applied to the finished file.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"data.bin"}));
}

TEST_F(ReplaceFileTest, SymlinksPlantedAtTheTargetAndAtPredictableNamesRedirectNothing) {
    // Every name a writer with a counter-numbered temporary could use, and the target itself.
    for (int counter = 0; counter < 64; ++counter)
        fs::create_symlink(victim_, target() + ".tmp." + std::to_string(::getpid()) + "." +
                                        std::to_string(counter));
    fs::create_symlink(victim_, target());
    EXPECT_EQ(replaceWithText(target(), "new content"), ReplaceResult::Replaced);
    EXPECT_EQ(readText(victim_), "precious\n");
    // The symlink at the target is replaced, not followed.
    EXPECT_FALSE(fs::is_symlink(target()));
    EXPECT_EQ(readText(target()), "new content");
    // The 64 planted links plus the target make 65. A larger count would mean a temporary was left
    // behind, a smaller one that a planted link was used up.
    EXPECT_EQ(namesIn(folder_).size(), 65u);
    EXPECT_EQ(namesIn(elsewhere_), (std::vector<std::string>{"victim.txt"}));
}

// Contrast with the test above: a symlink as the last part of the path is replaced, while a
// symlink among its parent directories is followed. The new file must land in the folder the link
// leads to, and the temporary must be gone from there too.
TEST_F(ReplaceFileTest, ADirectoryGivenThroughASymlinkIsWrittenIntoAndNothingElseChanges) {
    const fs::path link = root_ / "link";
    fs::create_symlink(elsewhere_, link);
    const std::string viaLink = (link / "data.bin").string();
    EXPECT_EQ(replaceWithText(viaLink, "through the link"), ReplaceResult::Replaced);
    EXPECT_EQ(readText((elsewhere_ / "data.bin").string()), "through the link");
    EXPECT_EQ(readText(victim_), "precious\n");
    EXPECT_EQ(namesIn(elsewhere_), (std::vector<std::string>{"data.bin", "victim.txt"}));
}

// One way for a writer to fail. It shares its name with a struct in SettingsTest.cpp; the unnamed
// namespace in both files keeps the two types apart when the tests are linked into one program.
struct FailureCase {
    // Becomes the last part of the test name, so it may hold only letters, digits and underscores
    // and must differ between cases.
    const char* name;
    std::function<void(std::ostream&)> write;
    // True when the exception itself must reach the caller, false when replaceFile reports
    // WriteFailed.
    bool throws;
};

// Adds the parameter through WithParamInterface because ReplaceFileTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class ReplaceFileFailure : public ReplaceFileTest,
                           public testing::WithParamInterface<FailureCase> {};

// Starts from an existing target, so that a failure has something to destroy. Whether the failure
// is a return value or an exception, the old bytes must remain and the folder must hold the target
// alone.
TEST_P(ReplaceFileFailure, KeepsTheOldFileAndLeavesNoTemporary) {
    writeText(target(), "old content");
    const auto& c = GetParam();
    if (c.throws) {
        EXPECT_THROW(replaceFile(target(), c.write), std::runtime_error);
    } else {
        EXPECT_EQ(replaceFile(target(), c.write), ReplaceResult::WriteFailed);
    }
    EXPECT_EQ(readText(target()), "old content");
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"data.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, ReplaceFileFailure,
    testing::Values(
        FailureCase{"WriterSetsBadbit",
                    [](std::ostream& out) {
                        // The text is accepted before the state is spoilt, so the failure can be
                        // seen only by looking at the stream after the writer returns. Without
                        // that look, a file holding just "half" would replace the old one.
                        out << "half";
                        out.setstate(std::ios::badbit);
                    },
                    false},
        FailureCase{"WriterSetsFailbit",
                    [](std::ostream& out) {
                        out << "half";
                        // Failbit alone leaves the underlying buffer usable, so a check of badbit
                        // only would miss this case.
                        out.setstate(std::ios::failbit);
                    },
                    false},
        FailureCase{"WriterThrowsMidWrite",
                    [](std::ostream& out) {
                        // The exception comes after 100000 bytes have been handed to the stream,
                        // so cleaning up has to deal with a partly written temporary.
                        out << std::string(100000, 'y');
                        throw std::runtime_error("interrupted");
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplaceFileTest, ADiskErrorWhileWritingKeepsTheOldFile) {
    writeText(target(), "old content");
    // A file size limit makes write() fail with EFBIG once the temporary reaches 4 KiB, as a
    // full disk would; the signal that would end the process is ignored for the test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Lowers the soft limit and keeps the hard one, because an unprivileged process may raise the
    // soft limit again only as far as the hard limit.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // 1 MiB against a limit of 4 KiB. The result is kept in a variable so that limit and signal
    // handler are restored before any expectation runs; a failure message written to a report file
    // would otherwise be under the same limit.
    const ReplaceResult result = replaceWithText(target(), std::string(1 << 20, 'z'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result, ReplaceResult::WriteFailed);
    EXPECT_EQ(readText(target()), "old content");
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"data.bin"}));
}

TEST_F(ReplaceFileTest, AMissingDirectoryOrADirectoryAtTheTargetFailsToOpen) {
    EXPECT_EQ(replaceWithText((folder_ / "missing" / "data.bin").string(), "x"),
              ReplaceResult::OpenFailed);
    // The directory is not empty, so its content can prove that it was neither replaced nor
    // removed.
    fs::create_directories(folder_ / "taken" / "inside");
    EXPECT_EQ(replaceWithText((folder_ / "taken").string(), "x"), ReplaceResult::OpenFailed);
    // Joining an empty name gives a path that ends in a slash and so names no file, which must be
    // refused like the other two.
    EXPECT_EQ(replaceWithText((folder_ / "").string(), "x"), ReplaceResult::OpenFailed);
    // Shows that the missing folder was not created on the way and that no temporary remained
    // after the three attempts.
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"taken"}));
    EXPECT_EQ(namesIn(folder_ / "taken"), (std::vector<std::string>{"inside"}));
}

// Covers the form for writers that insist on opening a path themselves. The callback receives a
// path that does not exist yet, inside a new directory next to the target; being beside it keeps
// the final move within one folder tree.
TEST_F(ReplaceFileTest, ByNameTheWriterGetsAPrivateDirectoryBesideTheTarget) {
    fs::create_symlink(victim_, target("model.lp"));
    std::string given;
    const ReplaceResult result = replaceFileByName(target("model.lp"), [&](const std::string& file) {
        given = file;
        const fs::path directory = fs::path(file).parent_path();
        EXPECT_EQ(directory.parent_path(), folder_);
        EXPECT_EQ(fs::path(file).filename(), "model.lp");  // the extension is kept
        struct stat status {};
        // lstat does not follow links, so a symlink to a directory would fail the S_ISDIR check
        // below.
        EXPECT_EQ(::lstat(directory.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        // Mode 0700 keeps other users from placing anything in the directory between its creation
        // and the moment the writer opens the file.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_FALSE(fs::exists(file));
        writeText(file, "written by name");
        return true;
    });
    EXPECT_EQ(result, ReplaceResult::Replaced);
    EXPECT_EQ(readText(target("model.lp")), "written by name");
    EXPECT_FALSE(fs::is_symlink(target("model.lp")));
    EXPECT_EQ(readText(victim_), "precious\n");
    // The directory made for the writer has to go as well, not just the file that was moved out of
    // it.
    EXPECT_FALSE(fs::exists(fs::path(given).parent_path()));
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"model.lp"}));
}

// Four endings that must not touch the target: the writer returns false, throws, leaves a symlink,
// or reports success without creating a file. The checks at the end cover all four, so a private
// directory left by any of them shows up in the list of names.
TEST_F(ReplaceFileTest, ByNameAFailedOrThrowingWriterOrALinkLeftBehindKeepsTheOldFile) {
    writeText(target("model.lp"), "old content");
    EXPECT_EQ(replaceFileByName(target("model.lp"),
                                [](const std::string& file) {
                                    writeText(file, "half");
                                    return false;
                                }),
              ReplaceResult::WriteFailed);
    // The return type is written out because this body never returns a value; it would otherwise
    // be deduced as void, which does not fit a callback whose result is tested.
    EXPECT_THROW(replaceFileByName(target("model.lp"),
                                   [](const std::string& file) -> bool {
                                       writeText(file, "half");
                                       throw std::runtime_error("interrupted");
                                   }),
                 std::runtime_error);
    // Only a regular file may replace the target.
    EXPECT_EQ(replaceFileByName(target("model.lp"),
                                [&](const std::string& file) {
                                    fs::create_symlink(victim_, file);
                                    return true;
                                }),
              ReplaceResult::WriteFailed);
    EXPECT_EQ(replaceFileByName(target("model.lp"), [](const std::string&) { return true; }),
              ReplaceResult::WriteFailed);
    EXPECT_EQ(readText(target("model.lp")), "old content");
    EXPECT_EQ(readText(victim_), "precious\n");
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string>{"model.lp"}));
}

}  // namespace
}  // namespace tarvek
