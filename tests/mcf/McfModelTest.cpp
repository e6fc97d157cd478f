#include "mcf/McfModel.hpp"
#include "mcf/McfModelImpl.hpp"

#include <gtest/gtest.h>

namespace tarvek {
namespace {

TEST(McfModelTables, PlaceholderUntilTheTableTestsLand) { SUCCEED(); }

}  // namespace
}  // namespace tarvek
