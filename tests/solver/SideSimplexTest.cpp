#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "master/LpHighs.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "solver/SideSimplex.hpp"
#include "support/OneThreadLps.hpp"
#include "support/SetPartitioningLp.hpp"

namespace tarvek {
namespace {

using lp::LpHighs;
using lp::LpInterface;

class SideSimplexTest : public testing::OneThreadLps<> {
protected:
    // The node of an optimally solved LP.
    static std::unique_ptr<const SideSimplex::Node> nodeOf(LpInterface& lp) { return SideSimplex::Node::fromLp(lp); }

    // The library's answer for a side: the objective, or nothing when infeasible.
    static std::optional<double> libraryAnswer(LpInterface& lp) {
        const LpInterface::LpStatus status = lp.solve();
        EXPECT_TRUE(status == LpInterface::Optimal || status == LpInterface::Infeasible) << status;
        if (status != LpInterface::Optimal) return std::nullopt;
        return lp.getObjectiveValue();
    }

    // Compares a dense answer with the library's; counts dense failures.
    void expectSame(SideSimplex& dense, SideSimplex::Status status, std::optional<double> library, int& failures) {
        if (status == SideSimplex::Status::Failed) {
            ++failures;
            return;
        }
        ASSERT_EQ(status == SideSimplex::Status::Optimal, library.has_value());
        if (library) {
            EXPECT_NEAR(dense.objective(), *library, 1e-6 * std::max(1.0, std::abs(*library)));
        }
    }

};

// Farkas: with multipliers y over the rows, y^T A x is bounded by the column bounds on one side
// and by the row bounds on the other, and the two bounds cross (either sign of y).
bool provesInfeasible(const testing::SetPartitioningLp& d, int numCols, const std::vector<double>& y,
                      const std::vector<std::pair<int, double>>& extraRow, double extraLower, double extraUpper,
                      const std::vector<double>& colLower, const std::vector<double>& colUpper) {
    const int rows = d.numRows + (extraRow.empty() ? 0 : 1);
    if (static_cast<int>(y.size()) != rows) return false;
    std::vector<double> lower = d.rowLower, upper = d.rowUpper;
    if (!extraRow.empty()) {
        lower.push_back(extraLower);
        upper.push_back(extraUpper);
    }
    for (const double sign : {1.0, -1.0}) {
        double rowBound = 0.0;  // y^T s >= rowBound for s within its bounds
        bool finite = true;
        for (int i = 0; i < rows && finite; ++i) {
            const double v = sign * y[static_cast<std::size_t>(i)];
            if (std::abs(v) < 1e-12) continue;
            const double b = v > 0.0 ? lower[static_cast<std::size_t>(i)] : upper[static_cast<std::size_t>(i)];
            if (std::abs(b) >= 1e30) finite = false;
            else rowBound += v * b;
        }
        if (!finite) continue;
        double colBound = 0.0;  // y^T A x <= colBound for x within its bounds
        for (int j = 0; j < numCols && finite; ++j) {
            double a = 0.0;
            for (const auto& [row, value] : d.columns[static_cast<std::size_t>(j)]) a += sign * y[static_cast<std::size_t>(row)] * value;
            for (const auto& [col, value] : extraRow)
                if (col == j) a += sign * y.back() * value;
            if (std::abs(a) < 1e-9) continue;
            const double b = a > 0.0 ? colUpper[static_cast<std::size_t>(j)] : colLower[static_cast<std::size_t>(j)];
            if (std::abs(b) >= 1e30) finite = false;
            else colBound += a * b;
        }
        if (finite && rowBound > colBound + 1e-6) return true;
    }
    return false;
}

// Every side of every fractional column and of random flow rows, from the node's basis, against
// the library solving the same side: same status, same optimum, a valid proof when infeasible.
TEST_F(SideSimplexTest, SidesMatchTheLibrary) {
    int failures = 0, sides = 0, infeasible = 0;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        const testing::SetPartitioningLp d(seed, 20 + static_cast<int>(seed) * 4, 150 + static_cast<int>(seed) * 40);
        auto lp = makeLp();
        d.load(*lp, d.numCols());
        ASSERT_EQ(lp->solve(), LpInterface::Optimal);
        const double z = lp->getObjectiveValue();
        const LpInterface::SavedBasis basis = lp->saveBasis();
        const std::vector<double> x = lp->getColSol();
        const auto node = nodeOf(*lp);
        ASSERT_NE(node, nullptr);
        SideSimplex dense(*node);
        ASSERT_EQ(dense.solve(), SideSimplex::Status::Optimal);
        EXPECT_EQ(dense.iterations(), 0);
        EXPECT_NEAR(dense.objective(), z, 1e-6 * std::max(1.0, std::abs(z)));
        d.forEachBranch(x, d.numCols(), [&](int j, double lo, double up, bool) {
            dense.reset();
            dense.setColumnBounds(j, lo, up);
            const SideSimplex::Status status = dense.solve();
            lp->setBasis(basis.get());
            lp->setColBounds(j, lo, up);
            const std::optional<double> library = libraryAnswer(*lp);
            lp->setColBounds(j, d.colLower[static_cast<std::size_t>(j)], d.colUpper[static_cast<std::size_t>(j)]);
            expectSame(dense, status, library, failures);
            if (status == SideSimplex::Status::Infeasible) {
                std::vector<double> lower = d.colLower, upper = d.colUpper;
                lower[static_cast<std::size_t>(j)] = lo;
                upper[static_cast<std::size_t>(j)] = up;
                EXPECT_TRUE(provesInfeasible(d, d.numCols(), dense.ray(), {}, 0.0, 0.0, lower, upper));
                ++infeasible;
            }
            ++sides;
        });
        // Flow rows: the columns that visit both customers a and b, at most 0 or at least 1.
        std::mt19937 rng(seed * 77u);
        const int customers = d.numRows - 1 - (d.numRows - 1) / 9;
        for (int k = 0; k < 20; ++k) {
            const int a = static_cast<int>(rng() % static_cast<unsigned>(customers));
            const int b = static_cast<int>(rng() % static_cast<unsigned>(customers));
            std::vector<std::pair<int, double>> row;
            std::vector<int> indices;
            std::vector<double> values;
            for (int j = 0; j < d.numCols(); ++j) {
                bool hasA = false, hasB = false;
                for (const auto& entry : d.columns[static_cast<std::size_t>(j)]) {
                    hasA = hasA || entry.first == a;
                    hasB = hasB || entry.first == b;
                }
                if (!hasA || !hasB) continue;
                row.emplace_back(j, 1.0);
                indices.push_back(j);
                values.push_back(1.0);
            }
            if (indices.empty()) continue;
            for (const bool down : {true, false}) {
                const double lower = down ? -1e30 : 1.0;
                const double upper = down ? 0.0 : 1e30;
                dense.reset();
                dense.addRow(lower, upper, static_cast<int>(indices.size()), indices.data(), values.data());
                const SideSimplex::Status status = dense.solve();
                lp->setBasis(basis.get());
                lp->addRow(lower, upper, static_cast<int>(indices.size()), indices.data(), values.data());
                const std::optional<double> library = libraryAnswer(*lp);
                std::vector<int> mask(static_cast<std::size_t>(lp->getNumRows()), 0);
                mask.back() = 1;
                lp->deleteRows(mask, false);
                expectSame(dense, status, library, failures);
                if (status == SideSimplex::Status::Infeasible) {
                    EXPECT_TRUE(provesInfeasible(d, d.numCols(), dense.ray(), row, lower, upper, d.colLower, d.colUpper));
                    ++infeasible;
                }
                if (status == SideSimplex::Status::Optimal) {
                    EXPECT_EQ(dense.rowDuals().size(), static_cast<std::size_t>(d.numRows + 1));
                }
                ++sides;
            }
        }
    }
    // Well-conditioned 0/1 LPs: the library is needed only rarely.
    EXPECT_LE(failures * 50, sides) << failures << " of " << sides;
    EXPECT_GT(sides, 200);
    EXPECT_GT(infeasible, 0);
}

// Columns joining a solved side (sifting): the primal simplex from the side's optimum reaches the
// optimum of the side over all columns; the duals price every column non-negatively.
TEST_F(SideSimplexTest, AddedColumnsReachTheWholeOptimum) {
    int failures = 0, sides = 0;
    for (const unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE(seed);
        const testing::SetPartitioningLp d(seed, 30, 400);
        const int kept = d.numRows + 60;
        auto reduced = makeLp();
        d.load(*reduced, kept);
        ASSERT_EQ(reduced->solve(), LpInterface::Optimal);
        const std::vector<double> x = reduced->getColSol();
        const auto node = nodeOf(*reduced);
        ASSERT_NE(node, nullptr);
        auto whole = makeLp();
        d.load(*whole, d.numCols());
        SideSimplex dense(*node);
        std::mt19937 rng(seed);
        d.forEachBranch(x, kept, [&](int j, double lo, double up, bool) {
            dense.reset();
            dense.setColumnBounds(j, lo, up);
            SideSimplex::Status status = dense.solve();
            // The rest in two batches, the second priced after the first was taken in.
            const int middle = kept + static_cast<int>(rng() % static_cast<unsigned>(d.numCols() - kept));
            for (const auto& [first, end] : {std::pair{kept, middle}, std::pair{middle, d.numCols()}}) {
                if (status != SideSimplex::Status::Optimal || first == end) continue;
                std::vector<int> starts{0}, indices;
                std::vector<double> values;
                for (int k = first; k < end; ++k) {
                    for (const auto& [row, value] : d.columns[static_cast<std::size_t>(k)]) {
                        indices.push_back(row);
                        values.push_back(value);
                    }
                    starts.push_back(static_cast<int>(indices.size()));
                }
                dense.addColumns(end - first, d.costs.data() + first, d.colLower.data() + first,
                                 d.colUpper.data() + first, starts.data(), indices.data(), values.data());
                status = dense.solve();
            }
            whole->setColBounds(j, lo, up);
            const std::optional<double> library = libraryAnswer(*whole);
            whole->setColBounds(j, d.colLower[static_cast<std::size_t>(j)], d.colUpper[static_cast<std::size_t>(j)]);
            // Infeasible on the kept columns says nothing about the whole LP.
            if (status == SideSimplex::Status::Infeasible) return;
            expectSame(dense, status, library, failures);
            if (status == SideSimplex::Status::Optimal) {
                ASSERT_EQ(dense.numCols(), d.numCols());
                const std::vector<double>& y = dense.rowDuals();
                for (int k = 0; k < d.numCols(); ++k) {
                    double reducedCost = d.costs[static_cast<std::size_t>(k)];
                    for (const auto& [row, value] : d.columns[static_cast<std::size_t>(k)])
                        reducedCost -= value * y[static_cast<std::size_t>(row)];
                    const double value = dense.columnValues()[static_cast<std::size_t>(k)];
                    const double colUpper = k == j ? up : d.colUpper[static_cast<std::size_t>(k)];
                    const double colLower = k == j ? lo : d.colLower[static_cast<std::size_t>(k)];
                    if (colLower == colUpper) continue;  // a fixed column prices anything
                    if (value <= colLower + 1e-9) {
                        EXPECT_GE(reducedCost, -1e-6) << k;
                    } else if (value >= colUpper - 1e-9) {
                        EXPECT_LE(reducedCost, 1e-6) << k;
                    } else {
                        EXPECT_NEAR(reducedCost, 0.0, 1e-6) << k;
                    }
                }
            }
            ++sides;
        });
    }
    EXPECT_LE(failures * 50, sides) << failures << " of " << sides;
    EXPECT_GT(sides, 50);
}

// A side that needs more iterations than the LP's own limit allows is left unsolved (to the
// library, which stops at the same limit); one that needs none is answered.
TEST_F(SideSimplexTest, TheLpsIterationLimitHolds) {
    const testing::SetPartitioningLp d(5, 20, 150);
    auto lp = makeLp();
    d.load(*lp, d.numCols());
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    const std::vector<double> x = lp->getColSol();
    lp->setParam("simplex_iteration_limit", 0);
    const auto node = nodeOf(*lp);
    ASSERT_NE(node, nullptr);
    SideSimplex dense(*node);
    EXPECT_EQ(dense.solve(), SideSimplex::Status::Optimal);
    const auto fractional = std::find_if(x.begin(), x.end(), [](double v) { return std::abs(v - std::round(v)) > 1e-6; });
    ASSERT_NE(fractional, x.end());
    const int j = static_cast<int>(fractional - x.begin());
    dense.reset();
    dense.setColumnBounds(j, 0.0, std::floor(*fractional));
    EXPECT_EQ(dense.solve(), SideSimplex::Status::Failed);
}

// A basis that does not fit the LP, or a column that lists a row twice, gives no node.
TEST_F(SideSimplexTest, MisfitBasisGivesNoNode) {
    const testing::SetPartitioningLp d(3, 10, 30);
    auto lp = makeLp();
    d.load(*lp, d.numCols());
    ASSERT_EQ(lp->solve(), LpInterface::Optimal);
    SideSimplex::Node::Lp data;
    data.numRows = lp->getNumRows();
    lp->getCols(data.costs, data.starts, data.indices, data.values);
    for (int j = 0; j < lp->getNumCols(); ++j) {
        data.colLower.push_back(lp->getColLower(j));
        data.colUpper.push_back(lp->getColUpper(j));
    }
    data.rowLower = lp->getRowLower();
    data.rowUpper = lp->getRowUpper();
    std::vector<LpInterface::BasisStatus> columns, rows;
    ASSERT_TRUE(lp->getBasisStatus(columns, rows));
    EXPECT_NE(SideSimplex::Node::make(data, columns, rows), nullptr);
    // One basic too many, one too few, a row index out of range, a short status vector.
    auto extra = columns;
    *std::find(extra.begin(), extra.end(), LpInterface::BasisStatus::Lower) = LpInterface::BasisStatus::Basic;
    EXPECT_EQ(SideSimplex::Node::make(data, extra, rows), nullptr);
    auto fewer = columns;
    *std::find(fewer.begin(), fewer.end(), LpInterface::BasisStatus::Basic) = LpInterface::BasisStatus::Lower;
    EXPECT_EQ(SideSimplex::Node::make(data, fewer, rows), nullptr);
    auto bad = data;
    bad.indices[0] = data.numRows;
    EXPECT_EQ(SideSimplex::Node::make(bad, columns, rows), nullptr);
    auto shortStatus = columns;
    shortStatus.pop_back();
    EXPECT_EQ(SideSimplex::Node::make(data, shortStatus, rows), nullptr);
    // Two parallel columns basic together: a singular basis.
    SideSimplex::Node::Lp twin;
    twin.numRows = 2;
    twin.starts = {0, 2, 4};
    twin.indices = {0, 1, 0, 1};
    twin.values = {1.0, 1.0, 2.0, 2.0};
    twin.costs = {1.0, 1.0};
    twin.colLower = {0.0, 0.0};
    twin.colUpper = {1e30, 1e30};
    twin.rowLower = {1.0, 1.0};
    twin.rowUpper = {1.0, 1.0};
    using Status = LpInterface::BasisStatus;
    EXPECT_EQ(SideSimplex::Node::make(twin, {Status::Basic, Status::Basic}, {Status::Lower, Status::Lower}), nullptr);
    EXPECT_NE(SideSimplex::Node::make(twin, {Status::Basic, Status::Lower}, {Status::Basic, Status::Lower}), nullptr);
    // A column that lists a row twice.
    auto repeated = twin;
    repeated.indices = {0, 1, 0, 0};
    EXPECT_EQ(SideSimplex::Node::make(repeated, {Status::Basic, Status::Lower}, {Status::Basic, Status::Lower}),
              nullptr);
}

}  // namespace
}  // namespace tarvek
