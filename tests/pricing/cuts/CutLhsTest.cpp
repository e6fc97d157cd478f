#include "pricing/cuts/CutLhs.hpp"
#include "pricing/cuts/ColumnBytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace tarvek::cuts {
namespace {

// One lane formula: the multipliers and the denominator of a family as the searches use it.
struct Shape {
    std::string name;
    std::vector<std::uint8_t> multipliers;
    std::uint8_t denominator;
};

// The shapes of the enumerated families and of the elementary cuts (base multiplier N - 1).
std::vector<Shape> shapes() {
    return {
        {"r1d2", {1}, 2},
        {"r3d2", {1, 1, 1}, 2},
        {"r5d2", {1, 1, 1, 1, 1}, 2},
        {"r4d3", {2, 1, 1, 1}, 3},
        {"r5d3", {1, 1, 1, 1, 1}, 3},
        {"r5d3twos", {2, 2, 2, 1, 1}, 3},
        {"r5d4", {3, 1, 1, 1, 1}, 4},
        {"r6d5", {4, 1, 1, 1, 1, 1}, 5},
        {"r7d6", {5, 1, 1, 1, 1, 1, 1}, 6},
        {"r8d7", {6, 1, 1, 1, 1, 1, 1, 1}, 7},
        {"r9d8", {7, 1, 1, 1, 1, 1, 1, 1, 1}, 8},
    };
}

// The vector and scalar left-hand sides; the vector one also through the saturated sum of all
// rows but the last (as the searches share it between candidates), which must agree.
template <std::size_t R, std::uint8_t D>
std::pair<std::int64_t, std::int64_t> bothLhs(const std::vector<ColumnBytes>& rows, const Shape& shape,
                                              const ColumnBytes& values) {
    std::array<const std::uint8_t*, R> pointers;
    std::array<std::uint8_t, R> multipliers;
    for (std::size_t i = 0; i < R; ++i) {
        pointers[i] = rows[i].data();
        multipliers[i] = shape.multipliers[i];
    }
    const std::int64_t vector = cutLhs<R, D>(pointers, multipliers, values.data(), values.blockCount());
    ColumnBytes prefix(values.columnCount());
    for (std::size_t i = 0; i + 1 < R; ++i) {
        addSaturated(prefix.data(), i == 0 ? nullptr : prefix.data(), rows[i].data(), multipliers[i], values.blockCount());
    }
    const std::int64_t viaPrefix = cutLhs<2, D>({R > 1 ? prefix.data() : rows[0].data(), rows[R - 1].data()},
                                                {static_cast<std::uint8_t>(R > 1 ? 1 : 0), multipliers[R - 1]},
                                                values.data(), values.blockCount());
    EXPECT_EQ(viaPrefix, vector);
    return {vector, cutLhsScalar<R, D>(pointers, multipliers, values.data(), values.blockCount())};
}

std::pair<std::int64_t, std::int64_t> bothLhs(const std::vector<ColumnBytes>& rows, const Shape& shape,
                                              const ColumnBytes& values) {
    const std::size_t r = shape.multipliers.size();
    switch (shape.denominator * 16 + r) {
        case 2 * 16 + 1: return bothLhs<1, 2>(rows, shape, values);
        case 2 * 16 + 3: return bothLhs<3, 2>(rows, shape, values);
        case 2 * 16 + 5: return bothLhs<5, 2>(rows, shape, values);
        case 3 * 16 + 4: return bothLhs<4, 3>(rows, shape, values);
        case 3 * 16 + 5: return bothLhs<5, 3>(rows, shape, values);
        case 4 * 16 + 5: return bothLhs<5, 4>(rows, shape, values);
        case 5 * 16 + 6: return bothLhs<6, 5>(rows, shape, values);
        case 6 * 16 + 7: return bothLhs<7, 6>(rows, shape, values);
        case 7 * 16 + 8: return bothLhs<8, 7>(rows, shape, values);
        case 8 * 16 + 9: return bothLhs<9, 8>(rows, shape, values);
        default: ADD_FAILURE() << "no instance"; return {0, 0};
    }
}

// The left-hand side from its meaning, in wide integers: sum_c w_c floor(min(255, t_c) / D).
std::int64_t plainLhs(const std::vector<std::vector<int>>& visits, const Shape& shape, const std::vector<int>& values) {
    std::int64_t total = 0;
    for (std::size_t c = 0; c < values.size(); ++c) {
        std::int64_t t = 0;
        for (std::size_t i = 0; i < shape.multipliers.size(); ++i) t += shape.multipliers[i] * visits[i][c];
        total += values[c] * (std::min<std::int64_t>(t, 255) / shape.denominator);
    }
    return total;
}

struct TableCase {
    std::string name;
    std::size_t columns;
    // Largest visit byte drawn: small visits never saturate t, large ones do.
    int maxVisit;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class CutLhsTables : public ::testing::TestWithParam<TableCase> {};

// The vector code against the scalar reference and against the left-hand side from its meaning,
// for every lane formula, on random tables around the block size, saturation included.
TEST_P(CutLhsTables, VectorEqualsScalarAndMeaning) {
    const TableCase& param = GetParam();
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        std::uniform_int_distribution<int> visit(0, param.maxVisit), value(0, 255);
        for (const Shape& shape : shapes()) {
            SCOPED_TRACE(shape.name);
            const std::size_t r = shape.multipliers.size();
            std::vector<ColumnBytes> rows(r, ColumnBytes(param.columns));
            std::vector<std::vector<int>> visits(r, std::vector<int>(param.columns));
            ColumnBytes values(param.columns);
            std::vector<int> plainValues(param.columns);
            for (std::size_t c = 0; c < param.columns; ++c) {
                for (std::size_t i = 0; i < r; ++i) {
                    visits[i][c] = visit(rng);
                    rows[i].set(c, static_cast<std::uint8_t>(visits[i][c]));
                }
                plainValues[c] = value(rng);
                values.set(c, static_cast<std::uint8_t>(plainValues[c]));
            }
            const auto [vector, scalar] = bothLhs(rows, shape, values);
            EXPECT_EQ(vector, scalar);
            EXPECT_EQ(vector, plainLhs(visits, shape, plainValues));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, CutLhsTables,
    ::testing::Values(TableCase{"one", 1, 3}, TableCase{"thirtyOne", 31, 3}, TableCase{"thirtyTwo", 32, 3},
                      TableCase{"thirtyThree", 33, 3}, TableCase{"oneSaturating", 1, 255},
                      TableCase{"thirtyOneSaturating", 31, 255}, TableCase{"thirtyTwoSaturating", 32, 255},
                      TableCase{"thirtyThreeSaturating", 33, 255}),
    [](const auto& info) { return info.param.name; });

// Cases that an 8-bit lane formula would wrap: the sum of the lanes, t past a multiply-shift
// bound, and a product past 255.
struct WrapCase {
    std::string name;
    Shape shape;
    std::vector<int> visits;  // one column, one entry per cut vertex
    int value;
    std::int64_t expected;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class CutLhsWraps : public ::testing::TestWithParam<WrapCase> {};

TEST_P(CutLhsWraps, NoLaneWraps) {
    const WrapCase& param = GetParam();
    const std::size_t r = param.shape.multipliers.size();
    std::vector<ColumnBytes> rows(r, ColumnBytes(2));
    ColumnBytes values(2);
    for (std::size_t i = 0; i < r; ++i) {
        rows[i].set(0, static_cast<std::uint8_t>(param.visits[i]));
        rows[i].set(1, static_cast<std::uint8_t>(param.visits[i]));
    }
    values.set(0, static_cast<std::uint8_t>(param.value));
    values.set(1, static_cast<std::uint8_t>(param.value));
    const auto [vector, scalar] = bothLhs(rows, param.shape, values);
    EXPECT_EQ(vector, 2 * param.expected);
    EXPECT_EQ(scalar, 2 * param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutLhsWraps,
    ::testing::Values(
        // t = 24 for D = 3: floor(24 / 3) = 8, where 11t mod 256 >> 5 gives 0.
        WrapCase{"denominatorThreePastBound", {"r5d3twos", {2, 2, 2, 1, 1}, 3}, {4, 4, 4, 0, 0}, 1, 8},
        // N = 5, t = 14: floor(14 / 5) = 2, where 14t mod 256 >> 6 gives 3.
        WrapCase{"denominatorFivePastBound", {"r6d5", {4, 1, 1, 1, 1, 1}, 5}, {3, 1, 1, 0, 0, 0}, 1, 2},
        // N = 7, t = 14: 2, where 19t mod 256 >> 7 gives 0.
        WrapCase{"denominatorSevenPastBound", {"r8d7", {6, 1, 1, 1, 1, 1, 1, 1}, 7}, {2, 1, 1, 0, 0, 0, 0, 0}, 1, 2},
        // Value byte 127 with q = 3: 381, not 125.
        WrapCase{"productPast255", {"r1d2", {1}, 2}, {6}, 127, 381},
        // 300 visits' worth saturates t at 255: q = 127 and never wraps to a small number.
        WrapCase{"sumSaturates", {"r3d2", {1, 1, 1}, 2}, {200, 100, 0}, 2, 254}),
    [](const auto& info) { return info.param.name; });

// Every lane at its largest product for more blocks than a 32-bit lane can sum: the total is
// exact (it passes 2^31 per lane without the flush to 64 bits).
TEST(CutLhs, LongTablesDoNotOverflowTheLanes) {
    const std::size_t columns = 32 * 17000;
    ColumnBytes row(columns), values(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        row.set(c, 255);
        values.set(c, 255);
    }
    const std::array<const std::uint8_t*, 1> rows{row.data()};
    const std::int64_t expected = static_cast<std::int64_t>(columns) * 127 * 255;
    EXPECT_EQ((cutLhs<1, 2>(rows, {1}, values.data(), values.blockCount())), expected);
    EXPECT_EQ((cutLhsScalar<1, 2>(rows, {1}, values.data(), values.blockCount())), expected);
}

TEST(ColumnBytes, ZeroTailAndSaturatingCount) {
    ColumnBytes bytes(33);
    EXPECT_EQ(bytes.blockCount(), 2U);
    EXPECT_EQ(ColumnBytes(0).blockCount(), 0U);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 32, 0U);
    for (int i = 0; i < 300; ++i) bytes.incrementSaturated(32);
    EXPECT_EQ(bytes[32], 255);
    for (std::size_t c = 33; c < 64; ++c) EXPECT_EQ(bytes.data()[c], 0) << c;
}

}  // namespace
}  // namespace tarvek::cuts
