/*
 * Gives file tests a gtest fixture: SetUp clears leftovers of an aborted run and creates the
 * folder, path() builds names inside it, and the text helpers work in binary so that comparisons
 * see the exact bytes.
 */
#pragma once

// A scratch folder per test (removed afterwards) and whole-file reads and writes.

#include "support/ScratchPaths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tarvek::test {

class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = scratchPath("tarvek_io");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // A file that cannot be opened gives an empty string, not an error.
    static std::string readText(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void writeText(const std::string& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::filesystem::path folder_;
};

}  // namespace tarvek::test
