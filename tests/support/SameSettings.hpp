#pragma once

// Whether two settings records hold the same parameters, for the tests that a solve leaves the
// settings it runs under as they were.

#include <gtest/gtest.h>

#include "runtime/Settings.hpp"

namespace tarvek::test {

// Whether two records hold the same value for every parameter of the one list.
inline void expectSameParameters(const Settings& a, const Settings& b) {
#define TARVEK_EXPECT_SAME(name, def) EXPECT_EQ(a.name, b.name) << #name;
    TARVEK_SETTINGS_FLAGS(TARVEK_EXPECT_SAME)
    TARVEK_SETTINGS_UNSIGNED(TARVEK_EXPECT_SAME)
    TARVEK_SETTINGS_DOUBLES(TARVEK_EXPECT_SAME)
    TARVEK_SETTINGS_TEXTS(TARVEK_EXPECT_SAME)
#undef TARVEK_EXPECT_SAME
    EXPECT_EQ(a.LpSolverParam, b.LpSolverParam);
}

}  // namespace tarvek::test
