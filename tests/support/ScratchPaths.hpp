#pragma once

// Scratch file and folder names for tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace tarvek::test {

// A name in the test temporary folder that no other running test shares: the prefix, the
// process id and the test's suite and name, the '/' of parameterised names replaced, so that the
// name is one level deep and removing it leaves nothing behind.
inline std::filesystem::path scratchPath(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return std::filesystem::path(::testing::TempDir()) /
           (prefix + "_" + std::to_string(::getpid()) + "_" + name);
}

}  // namespace tarvek::test
