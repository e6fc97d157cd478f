#include "pricing/Separator.hpp"

#include "support/ValuelessCut.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>

namespace tarvek {
namespace {

// Counter widths: 1 bit for the D = 2 families, 2 for (4,3), (5,3), (5,4), 3 for the rest.
TEST(Separator, NumBitsFollowTheFamilyClass) {
    const std::array<std::uint8_t, cuts::kSrFamilyCount> widths = {1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3};
    for (std::size_t family = 0; family < cuts::kSrFamilyCount; ++family) {
        SCOPED_TRACE(family);
        cuts::SrCutVariant cut;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((I == family ? (void)cut.emplace<I>() : void()), ...);
        }(std::make_index_sequence<cuts::kSrFamilyCount>{});
        for (std::uint8_t bits : {0, 1, 2, 3, 4}) {
            EXPECT_EQ(Separator::hasNumBits(bits, cut), bits == widths[family]) << int(bits);
        }
    }
}

TEST(Separator, NeighbourCountCountsRepeatedListEntries) {
    cuts::SrCutInfo<3, 2> cut;
    cut.neighbours = {3, 7, 9};
    const cuts::SrCutVariant variant(cut);
    EXPECT_EQ(Separator::getNumNeighbour({7, 7, 2, 9}, variant), 3U);
    EXPECT_EQ(Separator::getNumNeighbour({}, variant), 0U);
    EXPECT_EQ(Separator::getNumNeighbour({3}, cuts::SrCutVariant(cuts::SrCutInfo<3, 2>{})), 0U);
}

TEST(Separator, CoefficientDataSumsTheNumeratorsFound) {
    cuts::SrCutInfo<4, 3> cut;
    cut.vertices = {{{10, 2}, {11, 1}, {12, 1}, {13, 1}}};
    const cuts::SrCutVariant variant(cut);
    EXPECT_EQ(Separator::getCoefficientData({12, 10, 99}, variant), std::make_pair(2U, 3U));
    EXPECT_EQ(Separator::getCoefficientData({}, variant), std::make_pair(0U, 0U));
}

TEST(Separator, ValuelessCutThrows) {
    cuts::SrCutVariant cut = test::valuelessCut();
    EXPECT_THROW(Separator::hasNumBits(1, cut), std::bad_variant_access);
    EXPECT_THROW(Separator::getNumNeighbour({1}, cut), std::bad_variant_access);
    EXPECT_THROW(Separator::getCoefficientData({1}, cut), std::bad_variant_access);
}

}  // namespace
}  // namespace tarvek
