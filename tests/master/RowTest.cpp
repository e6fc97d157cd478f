/*
 * Checks the bounds and state a Row gets from its constructors, and the lookups of DataMapper.
 * Rows are built from a subset-row cut or from a type, bounds and expressions, then their fields
 * and expression getters are read back. The mapper is filled once with a few links, and a table of
 * lambdas asks it for keys it does not hold.
 */
#include "master/Row.hpp"

#include "master/DataMapper.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ValuelessCut.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

namespace tarvek {
namespace {

struct CutRowCase {
    std::string name;
    cuts::SrCutVariant cut;
    double upper;
};

// The right-hand side is floor(sum of numerators / D); the lower bound is always -1.
TEST(Row, CutRowBoundsComeFromTheNumerators) {
    // The callers must name R and D through make.operator()<R, D>: D appears in no parameter, and
    // a braced list does not let R be deduced for std::array.
    const auto make = []<std::uint8_t R, std::uint8_t D>(std::array<std::uint8_t, R> coefs) {
        cuts::SrCutInfo<R, D> cut;
        for (std::size_t i = 0; i < R; ++i) cut.vertices[i] = {static_cast<std::uint32_t>(i), coefs[i]};
        return cuts::SrCutVariant(std::move(cut));
    };
    // None of the sums is a multiple of D, so the rounding shows: 2,2,2,1,1 gives 8 / 3 = 2.67 and
    // must become 2, and 7 with eight ones gives 15 / 8 = 1.875 and must become 1.
    const std::vector<CutRowCase> cases = {
        {"(1,2) one vertex", make.operator()<1, 2>({1}), 0.0},
        {"(3,2) ones", make.operator()<3, 2>({1, 1, 1}), 1.0},
        {"(5,2) ones", make.operator()<5, 2>({1, 1, 1, 1, 1}), 2.0},
        {"(4,3) 2,1,1,1", make.operator()<4, 3>({2, 1, 1, 1}), 1.0},
        {"(5,3) 2,2,2,1,1", make.operator()<5, 3>({2, 2, 2, 1, 1}), 2.0},
        {"(5,3) ones", make.operator()<5, 3>({1, 1, 1, 1, 1}), 1.0},
        {"(9,8) 7 and eight ones", make.operator()<9, 8>({7, 1, 1, 1, 1, 1, 1, 1, 1}), 1.0},
    };
    for (const CutRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t family = c.cut.index();
        Row row{cuts::SrCutVariant(c.cut)};
        EXPECT_EQ(row.type, Row::Type::SubsetRow);
        EXPECT_EQ(row.lb, -1.0);
        EXPECT_EQ(row.ub, c.upper);
        EXPECT_TRUE(row.active);
        EXPECT_EQ(row.lastActive, Row::kNeverActive);
        EXPECT_EQ(row.srCut.index(), family);
    }
}

TEST(Row, RowsWithoutCutCarryTheZeroFirstFamily) {
    // Index 0 with a zero vertex does not mean that a row has a cut, since a row built without one
    // looks the same here.
    Row row(Row::Type::Branch, 0.0, 1.0, model::LinearExpr<model::VariableId>{{2.0, 3}}, false);
    ASSERT_EQ(row.srCut.index(), 0U);
    const auto& cut = std::get<0>(row.srCut);
    EXPECT_EQ(cut.vertices[0], (cuts::SrVertex{0, 0}));
    EXPECT_TRUE(cut.neighbours.empty());
    EXPECT_EQ(row.lastActive, Row::kNeverActive);
    EXPECT_FALSE(row.active);
}

TEST(Row, ValuelessCutVariantThrows) {
    // A variant loses its value when a change of its content throws. The constructor must raise
    // the standard exception for that state.
    cuts::SrCutVariant cut = test::valuelessCut();
    ASSERT_TRUE(cut.valueless_by_exception());
    EXPECT_THROW(Row{std::move(cut)}, std::bad_variant_access);
}

// The sparse map wins whenever it is not empty, even for a graph only the dense form has.
TEST(Row, SparseGraphExpressionsHideTheDenseOnes) {
    Row::SparseGraphExprs sparse;
    sparse[0].vertexTerms.push_back({1.0, 4});
    Row row(Row::Type::Branch, 0.0, 1.0, {}, {}, std::move(sparse), true);
    row.denseGraphExprs.resize(2);
    row.denseGraphExprs[1].edgeTerms.push_back({1.0, 2});
    EXPECT_TRUE(row.getGraphExpr(0).has_value());
    EXPECT_FALSE(row.getGraphExpr(1).has_value());

    // Two default entries are enough for graph 1 to have an expression, though an empty one. Index
    // 2 lies past the end and yields no value, not an exception.
    Row dense(Row::Type::Branch, 0.0, 1.0, Row::DenseGraphExprs(2), true);
    EXPECT_TRUE(dense.getGraphExpr(1).has_value());
    EXPECT_FALSE(dense.getGraphExpr(2).has_value());
    EXPECT_FALSE(dense.getSubproblemExpr(0).has_value());
}

struct LookupCase {
    std::string name;
    std::function<void(const DataMapper&)> call;
    std::string message;
};

TEST(DataMapper, MissingKeysThrowTheirMessages) {
    DataMapper mapper;
    // Variable 0, column 0 and LP column 0 are linked, as are constraint 5, row 1 and LP row 0.
    // Row 0 and column 1 stay unlinked.
    mapper.addVarIdColIndex(0, 0);
    mapper.addLpColColIndices(0, 0);
    mapper.addConIdRowIndex(5, 1);
    mapper.addLpRowRowIndices(0, 1);
    const std::vector<LookupCase> cases = {
        {"variable without column", [](const DataMapper& m) { m.varIdToColIndex(1); }, "ID not found"},
        {"column without variable", [](const DataMapper& m) { m.colIndexToVarId(1); }, "Index not found"},
        {"LP column past the LP", [](const DataMapper& m) { m.lpColIndexToColIndex(1); }, "Index not found"},
        {"negative LP column", [](const DataMapper& m) { m.lpColIndexToColIndex(-1); }, "Index not found"},
        {"column not in the LP", [](const DataMapper& m) { m.colIndexToLpColIndex(1); }, "ID not found"},
        {"LP row past the LP", [](const DataMapper& m) { m.lpRowIndexToRowIndex(1); }, "Index not found"},
        {"row not in the LP", [](const DataMapper& m) { m.rowIndexToLpRowIndex(0); }, "Index not found"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::expectThrow<std::domain_error>([&] { c.call(mapper); }, c.message);
    }
    // These calls answer for absent keys without throwing. Row 0 lies below the mapped row 1 and
    // must come back empty, not with a default id.
    EXPECT_FALSE(mapper.findColIndexToLpColIndex(1).has_value());
    EXPECT_FALSE(mapper.rowIndexToLpRowIndexExists(0));
    EXPECT_EQ(mapper.rowIndexToConId(1), 5U);
    EXPECT_FALSE(mapper.rowIndexToConId(0).has_value());
}

}  // namespace
}  // namespace tarvek
