#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>

#include "instance/GraphModel.hpp"
#include "master/DataMapper.hpp"
#include "master/LpHighs.hpp"
#include "master/Row.hpp"
#include "pricing/Separator.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "support/PathSeparator.hpp"
#include "support/SubsetRowOracle.hpp"
#include "support/ValuelessCut.hpp"

namespace tarvek {
namespace {

Settings harnessSettings(int threads, std::uint32_t limit, double minViolation) {
    Settings settings;
    settings.NumThreads = threads;
    settings.Master_Cut_LimitIteration = limit;
    settings.Master_Cut_MinViolation = minViolation;
    return settings;
}

// A separator driven on given paths, LP rows for cuts added on demand.
struct Harness : test::PathSeparator {
    explicit Harness(int threads = 1, std::uint32_t limit = 10, double minViolation = 0.05)
        : PathSeparator(harnessSettings(threads, limit, minViolation)) {}

    // One LP row per cut, filed as a subset-row row of the pool: x_i <= 1 over its own column i,
    // whose cost -1 makes the row's dual -1, or 0 leaves it 0.
    void addCutRows(std::vector<cuts::SrCutVariant> rowCuts, const std::vector<bool>& withDual) {
        const int count = static_cast<int>(rowCuts.size());
        std::vector<double> costs, lower(rowCuts.size(), 0.0),
            upper(rowCuts.size(), lp->getInfinity());
        for (std::size_t i = 0; i < rowCuts.size(); ++i) costs.push_back(withDual[i] ? -1.0 : 0.0);
        lp->addCols(count, costs.data(), lower.data(), upper.data(), 0, nullptr, nullptr, nullptr);
        std::vector<double> rowLower(rowCuts.size(), -lp->getInfinity()),
            rowUpper(rowCuts.size(), 1.0), values(rowCuts.size(), 1.0);
        std::vector<int> starts, indices;
        for (int i = 0; i < count; ++i) {
            starts.push_back(i);
            indices.push_back(i);
        }
        lp->addRows(count, rowLower.data(), rowUpper.data(), count, starts.data(), indices.data(),
                    values.data(), false);
        for (int i = 0; i < count; ++i) {
            mapper.getRowPool().items.emplace_back(std::move(rowCuts[static_cast<std::size_t>(i)]));
            mapper.addLpRowRowIndices(i, static_cast<std::uint32_t>(i));
        }
        ASSERT_EQ(lp->solve(), lp::LpInterface::Optimal);
    }
};

std::vector<std::uint32_t> vertexIds(const test::PlainCut& cut) {
    std::vector<std::uint32_t> ids;
    for (const cuts::SrVertex& v : cut.vertices) ids.push_back(v.vertexId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// ---- Family-generic queries ----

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

// ---- Separation on given paths ----

// Vertex ids far past any table size: nothing is indexed by vertex id.
class SeparatorTriangle : public ::testing::TestWithParam<std::uint32_t> {};

// Three paths at 0.5 over {a, b}, {b, c}, {a, c}: the (3, 2) cut {a, b, c} has left-hand side
// 3 x 0.5 = 1.5 > 1 + 0.05, cost (192 - 128) = 64. The elementary search finds the same cut
// (base c, set {a, b}); it is kept once.
TEST_P(SeparatorTriangle, FindsTheSubsetRowCutOnce) {
    const std::uint32_t a = GetParam() + 1, b = GetParam() + 2, c = GetParam() + 3;
    Harness h;
    h.separator->addPath({a, b}, 0.5);
    h.separator->addPath({b, c}, 0.5);
    h.separator->addPath({a, c}, 0.5);
    ASSERT_TRUE(h.separator->separatePaths());
    ASSERT_EQ(h.separator->cuts().size(), 1U);
    ASSERT_EQ(h.separator->cuts()[0].index(), 1U);
    const test::PlainCut cut = test::plainCut(h.separator->cuts()[0]);
    EXPECT_EQ(cut.cost, 64);
    EXPECT_EQ(vertexIds(cut), (std::vector<std::uint32_t>{a, b, c}));
    for (const cuts::SrVertex& v : cut.vertices) EXPECT_EQ(v.coef, 1);
    EXPECT_EQ(cut.memory, (std::vector<std::uint32_t>{a, b, c}));
}

// A limit past 2^31 (the unsigned "no limit" and beyond) lets every search run: twice the limit
// does not wrap to a small number.
TEST(Separator, HugeLimitKeepsTheSearchesOn) {
    for (const std::uint32_t limit : {0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}) {
        SCOPED_TRACE(limit);
        Harness h(1, limit);
        h.separator->addPath({1, 2}, 0.5);
        h.separator->addPath({2, 3}, 0.5);
        h.separator->addPath({1, 3}, 0.5);
        EXPECT_TRUE(h.separator->separatePaths());
        EXPECT_EQ(h.separator->cuts().size(), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, SeparatorTriangle, ::testing::Values(0U, 4000000000U),
                         [](const auto& info) { return info.param == 0 ? "small" : "huge"; });

struct ValueCase {
    std::string name;
    double value;
    std::int64_t cost;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SeparatorValueBytes : public ::testing::TestWithParam<ValueCase> {};

// A path that visits v twice: the (1, 2) cut on v has coefficient 1 and right-hand side 0, so its
// cost is the value byte floor(x x 128), saturated at 255 (2.25 is not taken for 32/128).
TEST_P(SeparatorValueBytes, OneTwoCutCostIsTheValueByte) {
    Harness h;
    h.separator->addPath({5, 7, 5}, GetParam().value);
    ASSERT_TRUE(h.separator->separatePaths());
    ASSERT_EQ(h.separator->cuts().size(), 1U);
    ASSERT_EQ(h.separator->cuts()[0].index(), 0U);
    const test::PlainCut cut = test::plainCut(h.separator->cuts()[0]);
    EXPECT_EQ(cut.cost, GetParam().cost);
    EXPECT_EQ(cut.vertices[0].vertexId, 5U);
    EXPECT_EQ(cut.memory, (std::vector<std::uint32_t>{5, 7}));
}

INSTANTIATE_TEST_SUITE_P(Values, SeparatorValueBytes,
                         ::testing::Values(ValueCase{"sixTenths", 0.6, 76},
                                           ValueCase{"nearlyOne", 0.9998, 127},
                                           ValueCase{"half", 0.5, 64},
                                           ValueCase{"oneAndAHalf", 1.5, 192},
                                           ValueCase{"twoAndAQuarterSaturates", 2.25, 255}),
                         [](const auto& info) { return info.param.name; });

// With Master_Cut_MinViolation 0, a left-hand side of exactly the right-hand side is not
// violated; a (1, 2) cut of value byte 1 is.
TEST(Separator, ViolationIsStrict) {
    Harness h(1, 10, 0.0);
    EXPECT_FALSE(h.separator->isViolated(128, 1));
    EXPECT_TRUE(h.separator->isViolated(129, 1));
    Harness d(1, 10, 0.05);
    EXPECT_TRUE(d.separator->isViolated(135, 1));
    EXPECT_FALSE(d.separator->isViolated(134, 1));
}

// The integer threshold the searches compare with is where the violation test turns true, for
// minimum violations on and between the 1/128 steps, zero, negative and out of reach.
TEST(Separator, SmallestViolatedLhsIsWhereTheTestTurns) {
    for (const double minViolation : {0.05, 0.0, 1.0 / 128.0, 1e-12, -0.3, -2.5, 0.999}) {
        SCOPED_TRACE(minViolation);
        Harness h(1, 10, minViolation);
        for (const std::uint32_t rhs : {0U, 1U, 2U}) {
            const std::int64_t lhs = h.separator->smallestViolatedLhs(rhs);
            EXPECT_TRUE(h.separator->isViolated(lhs, rhs));
            EXPECT_FALSE(h.separator->isViolated(lhs - 1, rhs));
        }
    }
    Harness never(1, 10, std::numeric_limits<double>::infinity());
    EXPECT_EQ(never.separator->smallestViolatedLhs(1), std::numeric_limits<std::int64_t>::max());
    Harness nan(1, 10, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.separator->smallestViolatedLhs(1), std::numeric_limits<std::int64_t>::max());
}

// Paths at value 1 over {1, 2}, {1, 3} and at 0.5 over {2, 3}: the elementary (3, 2) cut with
// base 1 and set {2, 3} has left-hand side 1 + 1 + 0.5 = 2.5, contribution 320 (a byte would
// hold 64).
TEST(Separator, ElementaryContributionDoesNotWrap) {
    Harness h;
    h.separator->addPath({1, 2}, 1.0);
    h.separator->addPath({1, 3}, 1.0);
    h.separator->addPath({2, 3}, 0.5);
    h.separator->buildTables();
    ASSERT_EQ(h.separator->numUsedVertices(), 3U);
    const auto idx = [&](std::uint32_t v) { return h.separator->idToIdx(v); };
    EXPECT_EQ(h.separator->getContribution(idx(1), std::vector<std::uint32_t>{idx(2), idx(3)}),
              320);
    EXPECT_EQ(h.separator->getContribution(idx(1), std::vector<std::uint32_t>{idx(2)}), 0);
    EXPECT_EQ(h.separator->getContribution(idx(1), std::vector<std::uint32_t>{}), 0);
}

// N = 3 with paths at 0.5 over {b, l1}, {l2, l3}, {b, l1, l2} and {l1}: t = 3, 2, 4, 1 and
// q = 1, 0, 1, 0, so the left-hand side is 1 (contribution 128).
TEST(Separator, ElementaryContributionOfFourVertices) {
    const std::uint32_t b = 1, l1 = 2, l2 = 3, l3 = 4;
    Harness h;
    h.separator->addPath({b, l1}, 0.5);
    h.separator->addPath({l2, l3}, 0.5);
    h.separator->addPath({b, l1, l2}, 0.5);
    h.separator->addPath({l1}, 0.5);
    h.separator->buildTables();
    ASSERT_EQ(h.separator->numUsedVertices(), 4U);
    const auto idx = [&](std::uint32_t v) { return h.separator->idToIdx(v); };
    EXPECT_EQ(
        h.separator->getContribution(idx(b), std::vector<std::uint32_t>{idx(l1), idx(l2), idx(l3)}),
        128);
    // Base l3 (multiplier 2) and {b, l1, l2}: t = 2, 3, 3, 1 gives q = 0, 1, 1, 0.
    EXPECT_EQ(
        h.separator->getContribution(idx(l3), std::vector<std::uint32_t>{idx(b), idx(l1), idx(l2)}),
        128);
    // Base l2 and {b, l1, l3}: t = 2, 3, 4, 1 gives q = 0, 1, 1, 0.
    EXPECT_EQ(
        h.separator->getContribution(idx(l2), std::vector<std::uint32_t>{idx(b), idx(l1), idx(l3)}),
        128);
    // Base b and {l1, l2}: the (3, 2) cut, t = 2, 1, 3, 1 gives q = 1, 0, 1, 0.
    EXPECT_EQ(h.separator->getContribution(idx(b), std::vector<std::uint32_t>{idx(l1), idx(l2)}),
              128);
}

// One local move of the elementary search, against the moves tried one by one: the set is first
// cut down to the base's neighbours; the result is the best of staying and of every addition
// (up to 7 vertices), removal and swap, its contribution is the one returned, and a vertex that
// comes in is the last one.
TEST(Separator, ElementaryMoveIsTheBestSingleMove) {
    int moved = 0;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const test::FractionalSolution solution =
            test::randomFractionalSolution(seed, 12, 14, 7, false);
        Harness h;
        h.add(solution);
        h.separator->buildTables();
        h.separator->buildNeighbourIndices();
        const std::uint32_t n = h.separator->numUsedVertices();
        // The used vertices that share a path with `base`, from the paths.
        const auto near = [&](std::uint32_t base) {
            std::set<std::uint32_t> result;
            for (const auto& path : solution.paths) {
                std::vector<std::uint32_t> used;
                for (const std::uint32_t v : path) {
                    if (h.separator->idToIdx(v) != Separator::kNotUsed)
                        used.push_back(h.separator->idToIdx(v));
                }
                if (std::find(used.begin(), used.end(), base) == used.end()) continue;
                for (const std::uint32_t v : used) {
                    if (v != base) result.insert(v);
                }
            }
            return result;
        };
        for (const auto& path : solution.paths) {
            std::vector<std::uint32_t> start;
            for (const std::uint32_t v : path) {
                if (h.separator->idToIdx(v) != Separator::kNotUsed)
                    start.push_back(h.separator->idToIdx(v));
            }
            std::sort(start.begin(), start.end());
            if (start.size() < 2 || start.size() > 8) continue;
            for (std::uint32_t base = 0; base < n; ++base) {
                if (std::find(start.begin(), start.end(), base) != start.end()) continue;
                const std::set<std::uint32_t> others = near(base);
                std::vector<std::uint32_t> filtered;
                for (const std::uint32_t v : start) {
                    if (others.contains(v)) filtered.push_back(v);
                }
                std::int64_t best = h.separator->getContribution(base, filtered);
                std::vector<std::uint32_t> trial;
                for (const std::uint32_t f : others) {
                    if (std::find(filtered.begin(), filtered.end(), f) != filtered.end()) continue;
                    if (filtered.size() <= 6) {
                        trial = filtered;
                        trial.push_back(f);
                        best = std::max(best, h.separator->getContribution(base, trial));
                    }
                    for (std::size_t r = 0; r < filtered.size(); ++r) {
                        trial = filtered;
                        trial[r] = f;
                        best = std::max(best, h.separator->getContribution(base, trial));
                    }
                }
                for (std::size_t e = 0; e < filtered.size(); ++e) {
                    trial = filtered;
                    trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(e));
                    best = std::max(best, h.separator->getContribution(base, trial));
                }
                std::vector<std::uint32_t> set = start;
                const std::int64_t result = h.separator->improveElementary(base, set);
                EXPECT_EQ(result, best);
                EXPECT_EQ(result, h.separator->getContribution(base, set));
                EXPECT_LE(set.size(), 8U);
                for (const std::uint32_t v : set) EXPECT_TRUE(others.contains(v));
                std::vector<std::uint32_t> sorted = set;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
                if (set != filtered) {
                    ++moved;
                    if (set.size() >= filtered.size()) {
                        EXPECT_EQ(std::find(filtered.begin(), filtered.end(), set.back()),
                                  filtered.end());
                    }
                }
            }
        }
    }
    EXPECT_GT(moved, 20);
}

// A family class switched off (by a cut removal, with nothing to remove) produces no cuts in
// this separator nor in one copied from it; the other classes go on.
TEST(Separator, SwitchedOffClassProducesNoCuts) {
    for (const std::uint8_t off : {1, 2, 3}) {
        SCOPED_TRACE(int(off));
        std::set<std::uint8_t> widths;
        for (std::uint64_t seed = 1; seed <= 15; ++seed) {
            const test::FractionalSolution solution =
                test::randomFractionalSolution(seed, 11, 14, 8, false);
            Harness h(1, 2000);
            h.addCutRows({}, {});
            Separator::RequestMap none;
            std::vector<std::uint32_t> update, remove;
            ASSERT_TRUE(h.separator->unsolveRank1(h.dualCutRows(), none, off, update, remove));
            Separator copy(*h.separator);
            EXPECT_FALSE(copy.usesNumBits(off));
            for (std::size_t p = 0; p < solution.paths.size(); ++p) {
                copy.addPath(std::vector<model::VertexId>(solution.paths[p]), solution.values[p]);
            }
            copy.separatePaths();
            for (const cuts::SrCutVariant& cut : copy.cuts())
                widths.insert(cuts::counterBits(cut.index()));
        }
        EXPECT_FALSE(widths.contains(off));
        EXPECT_EQ(widths.size(), 2U);
    }
}

// Once cuts() holds 2 x Master_Cut_LimitIteration cuts, no search adds any.
TEST(Separator, SearchesStopAtTheCutLimit) {
    const test::FractionalSolution solution = test::randomFractionalSolution(3, 10, 16, 7, false);
    Harness h(1, 2);
    h.add(solution);
    h.separator->buildTables();
    h.separator->solve32();
    ASSERT_EQ(h.separator->cuts().size(), 2U);
    h.separator->solve52();
    ASSERT_EQ(h.separator->cuts().size(), 4U);
    h.separator->solve43();
    h.separator->solve53_1();
    h.separator->solve53_2();
    h.separator->solveElementary();
    h.separator->solve12();
    EXPECT_EQ(h.separator->cuts().size(), 4U);
}

// Of two vertices visited by the same paths the same number of times, only the larger id is
// used; a vertex no path visits never is.
TEST(Separator, VerticesWithTheSameVisitsAreMerged) {
    Harness h;
    h.separator->addPath({4, 9, 2}, 0.5);
    h.separator->addPath({9, 4}, 0.5);
    h.separator->addPath({2, 2}, 0.5);
    h.separator->buildTables();
    EXPECT_EQ(h.separator->numUsedVertices(), 2U);
    EXPECT_EQ(h.separator->idToIdx(4), Separator::kNotUsed);
    ASSERT_NE(h.separator->idToIdx(9), Separator::kNotUsed);
    ASSERT_NE(h.separator->idToIdx(2), Separator::kNotUsed);
    const cuts::ColumnBytes& visits2 = h.separator->incidence(h.separator->idToIdx(2));
    EXPECT_EQ(visits2[0], 1);
    EXPECT_EQ(visits2[1], 0);
    EXPECT_EQ(visits2[2], 2);
}

// ---- Vertices a cut may use ----

constexpr double kInf = std::numeric_limits<double>::infinity();

// A model row over graph expressions in sparse form.
Row vertexRow(double lower, double upper, Row::SparseGraphExprs graphs,
              Row::Type type = Row::Type::Constraint) {
    return Row(type, lower, upper, std::move(graphs), true);
}

Row::SparseGraphExprs onVertices(model::GraphId graph,
                                 std::vector<model::Term<model::VertexId>> terms) {
    Row::SparseGraphExprs graphs;
    graphs[graph].vertexTerms = std::move(terms);
    return graphs;
}

struct OneVisitCase {
    std::string name;
    Row row;
    std::optional<model::VertexId> vertex;
};

// A row bounds a vertex's total visits by 1 only when it is a model row over that vertex alone
// and its bound, divided by the vertex's coefficient, is at most 1.
TEST(Separator, OneVisitRows) {
    std::vector<OneVisitCase> cases;
    cases.push_back({"equal to 1", vertexRow(1, 1, onVertices(0, {{1.0, 3}})), 3});
    cases.push_back({"at most 1", vertexRow(-kInf, 1, onVertices(0, {{1.0, 3}})), 3});
    cases.push_back({"at most 0", vertexRow(-kInf, 0, onVertices(0, {{1.0, 3}})), 3});
    cases.push_back({"lazy, at most 1",
                     vertexRow(-kInf, 1, onVertices(0, {{1.0, 3}}), Row::Type::Lazy), 3});
    cases.push_back({"2v at most 2", vertexRow(-kInf, 2, onVertices(0, {{2.0, 3}})), 3});
    cases.push_back({"-v at least -1", vertexRow(-1, kInf, onVertices(0, {{-1.0, 3}})), 3});
    cases.push_back({"v/2 + v/2 equal to 1",
                     vertexRow(1, 1, onVertices(0, {{0.5, 3}, {0.5, 3}})), 3});
    cases.push_back({"a zero term of another vertex",
                     vertexRow(1, 1, onVertices(0, {{0.0, 5}, {1.0, 3}})), 3});
    cases.push_back({"at least 1 (covering)", vertexRow(1, kInf, onVertices(0, {{1.0, 3}})),
                     std::nullopt});
    cases.push_back({"equal to 2", vertexRow(2, 2, onVertices(0, {{1.0, 3}})), std::nullopt});
    cases.push_back({"v/2 at most 1", vertexRow(-kInf, 1, onVertices(0, {{0.5, 3}})),
                     std::nullopt});
    cases.push_back({"-v at least -2", vertexRow(-2, kInf, onVertices(0, {{-1.0, 3}})),
                     std::nullopt});
    cases.push_back({"two vertices", vertexRow(1, 1, onVertices(0, {{1.0, 3}, {1.0, 4}})),
                     std::nullopt});
    cases.push_back({"terms cancelling", vertexRow(1, 1, onVertices(0, {{1.0, 3}, {-1.0, 3}})),
                     std::nullopt});
    cases.push_back({"on another graph", vertexRow(1, 1, onVertices(1, {{1.0, 3}})),
                     std::nullopt});
    {
        Row::SparseGraphExprs graphs = onVertices(0, {{1.0, 3}});
        graphs[1].vertexTerms.push_back({1.0, 3});
        cases.push_back({"and on another graph", vertexRow(1, 1, std::move(graphs)),
                         std::nullopt});
    }
    {
        Row::SparseGraphExprs graphs = onVertices(0, {{1.0, 3}});
        graphs[0].edgeTerms.push_back({1.0, 2});
        cases.push_back({"with an edge term", vertexRow(1, 1, std::move(graphs)), std::nullopt});
    }
    cases.push_back({"with a variable",
                     Row(Row::Type::Constraint, 1, 1, {{1.0, 0}}, {},
                         onVertices(0, {{1.0, 3}}), true),
                     std::nullopt});
    cases.push_back({"with a subproblem count",
                     Row(Row::Type::Constraint, 1, 1, {}, {{0, {1.0}}},
                         onVertices(0, {{1.0, 3}}), true),
                     std::nullopt});
    cases.push_back({"a branch row", vertexRow(1, 1, onVertices(0, {{1.0, 3}}), Row::Type::Branch),
                     std::nullopt});
    cases.push_back({"dense, on graph 0",
                     Row(Row::Type::Constraint, 1, 1,
                         Row::DenseGraphExprs{model::LinearGraphExpr{{{1.0, 3}}, {}}}, true),
                     3});
    cases.push_back({"dense, on graph 1",
                     Row(Row::Type::Constraint, 1, 1,
                         Row::DenseGraphExprs{{}, model::LinearGraphExpr{{{1.0, 3}}, {}}}, true),
                     std::nullopt});
    for (const OneVisitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Separator::oneVisitVertex(c.row, 0), c.vertex);
    }
}

// The triangle {a, b}, {b, c}, {a, c} at 0.5 holds the (3, 2) cut on a, b, c only when a row
// bounds the visits of each of the three by 1; one covering row (v >= 1) leaves no cut, since
// the other two vertices alone make none.
TEST(Separator, CutsTakeOnlyOneVisitVertices) {
    for (int covered = -1; covered < 3; ++covered) {
        SCOPED_TRACE(covered);
        Harness h;
        for (std::uint32_t v = 1; v <= 3; ++v) {
            const double upper = static_cast<int>(v) - 1 == covered ? kInf : 1.0;
            h.mapper.getRowPool().items.push_back(vertexRow(1, upper, onVertices(0, {{1.0, v}})));
        }
        h.separator->markOneVisitVertices();
        h.separator->addPath({1, 2}, 0.5);
        h.separator->addPath({2, 3}, 0.5);
        h.separator->addPath({1, 3}, 0.5);
        EXPECT_EQ(h.separator->separatePaths(), covered < 0);
        EXPECT_EQ(h.separator->cuts().size(), covered < 0 ? 1U : 0U);
    }
}

// A vertex a cut may not use is left out before vertices with the same visits are merged: its
// twin that a cut may use stays.
TEST(Separator, OnlyUsableVerticesAreMerged) {
    Harness h;
    h.mapper.getRowPool().items.push_back(vertexRow(1, 1, onVertices(0, {{1.0, 4}})));
    h.mapper.getRowPool().items.push_back(vertexRow(1, 1, onVertices(0, {{1.0, 2}})));
    h.separator->markOneVisitVertices();
    h.separator->addPath({4, 9, 2}, 0.5);
    h.separator->addPath({9, 4}, 0.5);
    h.separator->buildTables();
    EXPECT_EQ(h.separator->numUsedVertices(), 2U);
    EXPECT_NE(h.separator->idToIdx(4), Separator::kNotUsed);
    EXPECT_NE(h.separator->idToIdx(2), Separator::kNotUsed);
    EXPECT_EQ(h.separator->idToIdx(9), Separator::kNotUsed);
}

// ---- The deadline ----

// A separation whose deadline has passed starts no search and runs no body: on paths that hold
// cuts of every search it ends at once without a cut, on one thread or eight.
TEST(Separator, PassedDeadlineStartsNoSearch) {
    const test::FractionalSolution solution = test::randomFractionalSolution(3, 10, 16, 7, false);
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        Harness h(threads, 1000);
        h.add(solution);
        ASSERT_TRUE(h.separator->separatePaths());
        h.deadline = Deadline(Timer::now());
        h.add(solution);
        EXPECT_FALSE(h.separator->separatePaths());
        EXPECT_TRUE(h.separator->cuts().empty());
        h.add(solution);
        h.separator->buildTables();
        h.separator->solve12();
        h.separator->solve32();
        h.separator->solve52();
        h.separator->solve43();
        h.separator->solve53_1();
        h.separator->solve53_2();
        h.separator->solveElementary();
        EXPECT_TRUE(h.separator->cuts().empty());
        h.separator->clearData();
    }
}

// A pass that reaches the deadline keeps what it found before: the cuts of the searches that ran
// stay, and the final selection still keeps the best of them.
TEST(Separator, PassAtTheDeadlineKeepsItsCuts) {
    const test::FractionalSolution solution = test::randomFractionalSolution(3, 10, 16, 7, false);
    Harness h(1, 1000);
    h.add(solution);
    h.separator->buildTables();
    h.separator->solve32();
    const std::size_t found = h.separator->cuts().size();
    ASSERT_GT(found, 0U);
    h.deadline = Deadline(Timer::now());
    h.separator->solve52();
    h.separator->solve43();
    h.separator->solveElementary();
    h.separator->sortAndShrink();
    EXPECT_EQ(h.separator->cuts().size(), found);
}

// The memory of a (3, 2) cut on a, b, c with the paths [x, a, y, b, z, a, w] and [u, c, v]: the
// vertices between the first and last cut vertex of each path, a, b, c, y, z. A path walking
// x a y b z a w (after its source s, which is outside) enters it with coefficient 1: a and b
// make 2, the second a leaves a count of 1 that w, outside, drops; a path a w b gets 0, since w
// resets the count between a and b.
TEST(Separator, MemoryOfACutAndItsCoefficient) {
    const std::uint32_t s = 0, a = 1, b = 2, c = 3, x = 10, y = 11, z = 12, w = 13, u = 14, v = 15;
    Harness h;
    h.separator->addPath({x, a, y, b, z, a, w}, 0.5);
    h.separator->addPath({u, c, v}, 0.5);
    cuts::SrCutInfo<3, 2> candidate;
    candidate.vertices = {{{a, 1}, {b, 1}, {c, 1}}};
    candidate.cost = 10;
    h.separator->candidates<1>().push_back(candidate);
    h.separator->postProcess<1>();
    ASSERT_EQ(h.separator->cuts().size(), 1U);
    const test::PlainCut cut = test::plainCut(h.separator->cuts()[0]);
    EXPECT_EQ(cut.memory, (std::vector<std::uint32_t>{a, b, c, y, z}));
    EXPECT_EQ(test::memoryCoefficient(cut.vertices, 2, cut.memory, {s, x, a, y, b, z, a, w}), 1U);
    EXPECT_EQ(test::memoryCoefficient(cut.vertices, 2, cut.memory, {s, a, w, b}), 0U);
    EXPECT_TRUE(h.separator->candidates<1>().empty());
}

struct PostProcessCase {
    std::string name;
    std::uint32_t limit;
    std::vector<std::int64_t> costs;
    std::vector<std::int64_t> kept;  // costs of the cuts appended, in order
};

void PrintTo(const PostProcessCase& c, std::ostream* os) { *os << c.name; }

class SeparatorPostProcess : public ::testing::TestWithParam<PostProcessCase> {};

TEST_P(SeparatorPostProcess, KeepsTheMostViolatedInOrder) {
    const PostProcessCase& param = GetParam();
    Harness h(1, param.limit);
    for (std::size_t i = 0; i < param.costs.size(); ++i) {
        cuts::SrCutInfo<4, 3> candidate;
        const auto id = static_cast<std::uint32_t>(4 * i);
        candidate.vertices = {{{id, 2}, {id + 1, 1}, {id + 2, 1}, {id + 3, 1}}};
        candidate.cost = param.costs[i];
        h.separator->candidates<3>().push_back(candidate);
    }
    h.separator->postProcess<3>();
    std::vector<std::int64_t> kept;
    for (const cuts::SrCutVariant& cut : h.separator->cuts())
        kept.push_back(test::plainCut(cut).cost);
    EXPECT_EQ(kept, param.kept);
    EXPECT_TRUE(h.separator->candidates<3>().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorPostProcess,
    ::testing::Values(PostProcessCase{"empty", 10, {}, {}},
                      PostProcessCase{"twentyFiveKeepTen",
                                      10,
                                      {5, 30, 12, 7, 99, 1, 43, 18, 64, 2,  77, 3, 25,
                                       9, 50, 11, 8, 60, 4, 33, 21, 6,  70, 13, 40},
                                      {99, 77, 70, 64, 60, 50, 43, 40, 33, 30}},
                      PostProcessCase{"limitZero", 0, {5, 6}, {}},
                      PostProcessCase{"equalCostsBothKept", 3, {9, 9, 1}, {9, 9, 1}}),
    [](const auto& info) { return info.param.name; });

// The same cut found twice (by two paths, or by the enumeration and the elementary search) is
// kept once.
TEST(Separator, PostProcessKeepsOneCopyOfACut) {
    Harness h;
    cuts::SrCutInfo<3, 2> first;
    first.vertices = {{{1, 1}, {2, 1}, {3, 1}}};
    first.cost = 20;
    cuts::SrCutInfo<3, 2> second = first;
    second.vertices = {{{3, 1}, {1, 1}, {2, 1}}};
    h.separator->candidates<1>() = {first, second};
    h.separator->postProcess<1>();
    EXPECT_EQ(h.separator->cuts().size(), 1U);
    h.separator->candidates<1>() = {second};
    h.separator->postProcess<1>();
    EXPECT_EQ(h.separator->cuts().size(), 1U);
}

struct ShrinkCase {
    std::string name;
    std::uint32_t limit;
    // (family index, cost, first vertex id) per cut, in list order.
    std::vector<std::tuple<std::size_t, std::int64_t, std::uint32_t>> cuts;
    std::vector<std::uint32_t> keptFirstVertices;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

cuts::SrCutVariant makeCut(std::size_t family, std::int64_t cost, std::uint32_t id) {
    cuts::SrCutVariant cut;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((I == family ? (void)cut.emplace<I>() : void()), ...);
    }(std::make_index_sequence<cuts::kSrFamilyCount>{});
    std::visit(
        [&](auto& record) {
            record.cost = cost;
            record.vertices[0].vertexId = id;
        },
        cut);
    return cut;
}

class SeparatorSortAndShrink : public ::testing::TestWithParam<ShrinkCase> {};

// The key is the violation per cut vertex; ties keep list order.
TEST_P(SeparatorSortAndShrink, KeepsTheLargestKeys) {
    const ShrinkCase& param = GetParam();
    Harness h(1, param.limit);
    for (const auto& [family, cost, id] : param.cuts)
        h.separator->cuts().push_back(makeCut(family, cost, id));
    h.separator->sortAndShrink();
    std::vector<std::uint32_t> kept;
    for (const cuts::SrCutVariant& cut : h.separator->cuts())
        kept.push_back(test::plainCut(cut).vertices[0].vertexId);
    EXPECT_EQ(kept, param.keptFirstVertices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorSortAndShrink,
    ::testing::Values(
        ShrinkCase{"fiveUnderTheLimit",
                   10,
                   {{1, 30, 1}, {1, 90, 2}, {1, 60, 3}, {1, 3, 4}, {1, 45, 5}},
                   {2, 3, 5, 1, 4}},
        // (3, 2) cost 30: key 10; (5, 4) cost 45: key 9; (1, 2) cost 12: key 12.
        ShrinkCase{"perCutVertex", 10, {{1, 30, 1}, {5, 45, 2}, {0, 12, 3}}, {3, 1, 2}},
        ShrinkCase{
            "tiesKeepListOrder", 2, {{1, 15, 1}, {1, 21, 2}, {1, 21, 3}, {1, 21, 4}}, {2, 3}},
        ShrinkCase{"limitZero", 0, {{1, 15, 1}}, {}}),
    [](const auto& info) { return info.param.name; });

// ---- Cut removal ----

struct CutRow {
    std::size_t family;
    std::vector<std::uint32_t> vertices;  // the first ones of the record; the rest stay 0
    std::vector<std::uint32_t> memory;
    bool withDual = true;
};

struct RemovalCase {
    std::string name;
    std::vector<CutRow> rows;
    Separator::RequestMap requests;
    std::uint8_t numBits;
    std::vector<std::uint32_t> updateRows, deleteRows;
    Separator::RequestMap left;
    // The memories afterwards, per row.
    std::vector<std::vector<std::uint32_t>> memories;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class SeparatorRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(SeparatorRemoval, ServesRequestsInUsageOrder) {
    const RemovalCase& param = GetParam();
    Harness h;
    std::vector<cuts::SrCutVariant> rowCuts;
    std::vector<bool> withDual;
    for (const CutRow& row : param.rows) {
        cuts::SrCutVariant cut = makeCut(row.family, 0, 0);
        std::visit(
            [&](auto& record) {
                for (std::size_t k = 0; k < row.vertices.size(); ++k)
                    record.vertices[k] = {row.vertices[k], 1};
                record.neighbours = row.memory;
            },
            cut);
        rowCuts.push_back(std::move(cut));
        withDual.push_back(row.withDual);
    }
    h.addCutRows(std::move(rowCuts), withDual);
    Separator::RequestMap requests = param.requests;
    std::vector<std::uint32_t> update, remove;
    const bool met = h.separator->unsolveRank1(h.dualCutRows(), requests, param.numBits, update, remove);
    EXPECT_EQ(met, param.left.empty());
    EXPECT_EQ(requests, param.left);
    EXPECT_EQ(update, param.updateRows);
    EXPECT_EQ(remove, param.deleteRows);
    for (std::size_t i = 0; i < param.rows.size(); ++i) {
        EXPECT_EQ(test::plainCut(h.mapper.getRow(static_cast<std::uint32_t>(i)).srCut).memory,
                  param.memories[i])
            << i;
    }
    for (std::uint8_t bits = 1; bits <= 3; ++bits)
        EXPECT_EQ(h.separator->usesNumBits(bits), bits != param.numBits);
}

// Vertex 7 is the requested one throughout; (3, 2) is family 1 (1 bit), (4, 3) family 3 (2 bits).
INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorRemoval,
    ::testing::Values(
        RemovalCase{"oneRequestTwoCuts",
                    {{1, {1, 2, 3}, {1, 2, 3, 7}}, {1, {4, 5, 6}, {4, 5, 6, 7}}},
                    {{7, 1}},
                    1,
                    {0},
                    {},
                    {},
                    {{1, 2, 3}, {4, 5, 6, 7}}},
        RemovalCase{"requestLeftUnmet",
                    {{1, {1, 2, 3}, {1, 2, 3, 7}}, {1, {4, 5, 6}, {4, 5, 6, 7}}},
                    {{7, 3}},
                    1,
                    {0, 1},
                    {},
                    {{7, 1}},
                    {{1, 2, 3}, {4, 5, 6}}},
        // The cut holding 7 as its own vertex comes after the one that only remembers it.
        RemovalCase{"ownVertexLast",
                    {{1, {7, 2, 3}, {2, 3, 7}}, {1, {4, 5, 6}, {4, 5, 6, 7}}},
                    {{7, 1}},
                    1,
                    {1},
                    {},
                    {},
                    {{2, 3, 7}, {4, 5, 6}}},
        RemovalCase{"ownVertexDeletesTheRow",
                    {{1, {7, 2, 3}, {2, 3, 7}}},
                    {{7, 1}},
                    1,
                    {},
                    {0},
                    {},
                    {{2, 3, 7}}},
        // For 7 the row forgets it and is to be rebuilt; for 9, its own vertex, it is to be
        // deleted, which wins.
        RemovalCase{"deleteWinsOverUpdate",
                    {{1, {9, 2, 3}, {2, 3, 7, 9}}},
                    {{7, 1}, {9, 1}},
                    1,
                    {},
                    {0},
                    {},
                    {{2, 3, 9}}},
        // Fewer requested own vertices first, then more requested vertices remembered.
        RemovalCase{"usageOrder",
                    {{1, {9, 2, 3}, {2, 3, 7, 9}},
                     {1, {1, 2, 3}, {1, 2, 3, 7}},
                     {1, {4, 5, 6}, {4, 5, 6, 7, 8}}},
                    {{7, 1}, {8, 1}, {9, 1}},
                    1,
                    {2},
                    {0},
                    {},
                    {{2, 3, 7, 9}, {1, 2, 3, 7}, {4, 5, 6}}},
        // Zero dual, another counter width, nothing requested in memory: untouched.
        RemovalCase{"untouchedRows",
                    {{1, {1, 2, 3}, {1, 2, 3, 7}, false},
                     {3, {1, 2, 3, 4}, {1, 2, 3, 4, 7}},
                     {1, {4, 5, 6}, {4, 5, 6}}},
                    {{7, 1}},
                    1,
                    {},
                    {},
                    {{7, 1}},
                    {{1, 2, 3, 7}, {1, 2, 3, 4, 7}, {4, 5, 6}}},
        RemovalCase{"twoBitClass",
                    {{1, {1, 2, 3}, {1, 2, 3, 7}}, {3, {1, 2, 3, 4}, {1, 2, 3, 4, 7}}},
                    {{7, 1}},
                    2,
                    {1},
                    {},
                    {},
                    {{1, 2, 3, 7}, {1, 2, 3, 4}}}),
    [](const auto& info) { return info.param.name; });

// ---- Against brute force on random fractional solutions ----

struct RandomCase {
    std::string name;
    std::uint32_t vertices;
    std::uint32_t paths;
    std::uint32_t maxLength;
    bool repeats;
    // Master_Cut_LimitIteration: a large limit lets every family search run.
    std::uint32_t limit = 10;
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class SeparatorRandom : public ::testing::TestWithParam<RandomCase> {};

// Every cut found is violated by the fractional solution, counted plainly: over each path, the
// limited-memory coefficient equals the full count (its memory covers the path between its cut
// vertices, even when the walk starts at a source inside the memory it can only count more), and
// sum x_p x coefficient exceeds the right-hand side by the cut's cost / 128.
TEST_P(SeparatorRandom, FoundCutsAreViolated) {
    const RandomCase& param = GetParam();
    int found = 0;
    std::set<std::size_t> families;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const test::FractionalSolution solution = test::randomFractionalSolution(
            seed, param.vertices, param.paths, param.maxLength, param.repeats);
        Harness h(1, param.limit);
        h.add(solution);
        if (!h.separator->separatePaths()) continue;
        EXPECT_LE(h.separator->cuts().size(), param.limit);
        for (const cuts::SrCutVariant& variant : h.separator->cuts()) {
            ++found;
            families.insert(variant.index());
            const test::PlainCut cut = test::plainCut(variant);
            std::vector<std::uint32_t> ids = vertexIds(cut);
            EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end())
                << "repeated cut vertex";
            EXPECT_TRUE(std::is_sorted(cut.memory.begin(), cut.memory.end()));
            EXPECT_EQ(std::adjacent_find(cut.memory.begin(), cut.memory.end()), cut.memory.end());
            for (const std::uint32_t v : ids)
                EXPECT_TRUE(std::binary_search(cut.memory.begin(), cut.memory.end(), v));
            double lhs = 0.0;
            for (std::size_t p = 0; p < solution.paths.size(); ++p) {
                std::vector<std::uint32_t> tails{0};  // the source, outside every memory
                tails.insert(tails.end(), solution.paths[p].begin(), solution.paths[p].end());
                const std::uint32_t full =
                    test::fullCoefficient(cut.vertices, cut.denominator, solution.paths[p]);
                EXPECT_EQ(test::memoryCoefficient(cut.vertices, cut.denominator, cut.memory, tails),
                          full);
                lhs += solution.values[p] * full;
            }
            const double violation = lhs - cut.rightHandSide();
            EXPECT_GT(violation, 0.05);
            // Values are multiples of 1/128 and below 1: the cost is the violation exactly.
            EXPECT_NEAR(violation, static_cast<double>(cut.cost) / 128.0, 1e-9);
        }
    }
    EXPECT_GT(found, 0);
    if (param.limit > 10) {
        // Every search ran: the 2-bit families and elementary families of 5 or more vertices.
        EXPECT_TRUE(families.contains(3) && families.contains(4));
        EXPECT_TRUE(families.contains(5) || families.contains(7));
    }
}

// The (1, 2) and (3, 2) searches find the most violated cut of their family: the brute-force
// maximum over every vertex set whose vertices have distinct visits.
TEST_P(SeparatorRandom, FindsTheMostViolatedD2Cut) {
    const RandomCase& param = GetParam();
    std::array<int, 2> violated{0, 0};
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const test::FractionalSolution solution = test::randomFractionalSolution(
            seed, param.vertices, param.paths, param.maxLength, param.repeats);
        for (const std::uint32_t size : {1U, 3U}) {
            SCOPED_TRACE(size);
            Harness h(1, 10);
            h.add(solution);
            h.separator->buildTables();
            if (size == 1)
                h.separator->solve12();
            else
                h.separator->solve32();
            const std::optional<double> best =
                test::mostViolatedD2(solution, param.vertices, size, true);
            if (!best || *best <= 0.05 + 1e-9) {
                EXPECT_TRUE(h.separator->cuts().empty());
                continue;
            }
            ++violated[size == 1 ? 0 : 1];
            ASSERT_FALSE(h.separator->cuts().empty());
            EXPECT_EQ(h.separator->cuts()[0].index(), size == 1 ? 0U : 1U);
            EXPECT_NEAR(static_cast<double>(test::plainCut(h.separator->cuts()[0]).cost) / 128.0,
                        *best, 1e-9);
        }
    }
    // (1, 2) cuts need repeated visits; (3, 2) cuts appear in every shape.
    if (param.repeats) {
        EXPECT_GT(violated[0], 5);
    }
    EXPECT_GT(violated[1], 5);
}

// The cuts do not depend on the number of threads the searches run on.
TEST_P(SeparatorRandom, SameCutsOnEightThreads) {
    const RandomCase& param = GetParam();
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        const test::FractionalSolution solution = test::randomFractionalSolution(
            seed, param.vertices, param.paths, param.maxLength, param.repeats);
        // One harness at a time: each holds a cap on the process's parallelism, and the lowest
        // cap alive wins.
        bool serialFound = false;
        std::vector<cuts::SrCutVariant> serialCuts;
        {
            Harness serial(1, param.limit);
            serial.add(solution);
            serialFound = serial.separator->separatePaths();
            serialCuts = serial.separator->cuts();
        }
        Harness parallel(8, param.limit);
        parallel.add(solution);
        EXPECT_EQ(parallel.separator->separatePaths(), serialFound);
        ASSERT_EQ(parallel.separator->cuts().size(), serialCuts.size());
        for (std::size_t i = 0; i < serialCuts.size(); ++i) {
            const test::PlainCut a = test::plainCut(serialCuts[i]);
            const test::PlainCut b = test::plainCut(parallel.separator->cuts()[i]);
            EXPECT_EQ(serialCuts[i].index(), parallel.separator->cuts()[i].index());
            EXPECT_EQ(a.vertices, b.vertices);
            EXPECT_EQ(a.memory, b.memory);
            EXPECT_EQ(a.cost, b.cost);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeparatorRandom,
                         ::testing::Values(RandomCase{"elementaryShort", 8, 12, 4, false},
                                           RandomCase{"elementaryLong", 10, 16, 7, false},
                                           RandomCase{"withRepeats", 7, 10, 6, true},
                                           RandomCase{"everyFamily", 11, 14, 8, false, 2000},
                                           RandomCase{"everyFamilyWithRepeats", 9, 14, 8, true,
                                                      2000}),
                         [](const auto& info) { return info.param.name; });

// ---- The family searches against every vertex set ----

// One family search: its variant index, how many of its R vertices take the multiplier 2 (the
// others take 1), its denominator and right-hand side.
struct FamilySearch {
    const char* name;
    void (Separator::*search)();
    std::size_t index;
    std::uint32_t size;
    std::uint32_t twos;
    std::uint32_t denominator;
    std::uint32_t rightHandSide;
};

constexpr std::array<FamilySearch, 5> kFamilySearches{{
    {"32", &Separator::solve32, 1, 3, 0, 2, 1},
    {"52", &Separator::solve52, 2, 5, 0, 2, 2},
    {"43", &Separator::solve43, 3, 4, 1, 3, 1},
    {"53ones", &Separator::solve53_1, 4, 5, 0, 3, 1},
    {"53twos", &Separator::solve53_2, 4, 5, 3, 3, 2},
}};

// A cut as (vertex, numerator) pairs in ascending order, with its cost.
using CutKey = std::pair<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::int64_t>;

CutKey cutKey(std::vector<cuts::SrVertex> vertices, std::int64_t cost) {
    CutKey key;
    for (const cuts::SrVertex& v : vertices) key.first.emplace_back(v.vertexId, v.coef);
    std::sort(key.first.begin(), key.first.end());
    key.second = cost;
    return key;
}

// Every violated candidate of the family, from the definition: every set of `size` used vertices
// with every choice of its `twos` vertices of multiplier 2, its left-hand side summed over the
// paths in units of 1/128 (the values are multiples of 1/128 and no byte saturates).
std::set<CutKey> violatedByDefinition(const test::FractionalSolution& solution,
                                      const std::vector<std::uint32_t>& used,
                                      const FamilySearch& family, double minViolation) {
    std::set<CutKey> found;
    std::vector<std::uint32_t> chosen;
    const auto evaluate = [&](std::uint32_t twoMask) {
        std::vector<cuts::SrVertex> vertices;
        for (std::size_t k = 0; k < chosen.size(); ++k)
            vertices.push_back(
                {chosen[k], (twoMask >> k) & 1U ? std::uint8_t{2} : std::uint8_t{1}});
        std::int64_t lhs = 0;
        for (std::size_t p = 0; p < solution.paths.size(); ++p) {
            lhs += std::llround(solution.values[p] * 128.0) *
                   test::fullCoefficient(vertices, family.denominator, solution.paths[p]);
        }
        if (static_cast<double>(lhs) / 128.0 > family.rightHandSide + minViolation)
            found.insert(cutKey(vertices, lhs - 128 * std::int64_t{family.rightHandSide}));
    };
    const auto recurse = [&](auto&& self, std::size_t next) -> void {
        if (chosen.size() == family.size) {
            for (std::uint32_t mask = 0; mask < (1U << family.size); ++mask) {
                if (static_cast<std::uint32_t>(std::popcount(mask)) == family.twos) evaluate(mask);
            }
            return;
        }
        for (std::size_t v = next; v < used.size(); ++v) {
            chosen.push_back(used[v]);
            self(self, v + 1);
            chosen.pop_back();
        }
    };
    recurse(recurse, 0);
    return found;
}

struct EnumerationCase {
    std::string name;
    std::uint32_t vertices;
    std::uint32_t paths;
    std::uint32_t maxLength;
    bool repeats;
    // Values that keep every vertex's visits at most 1 in total, or values at random.
    bool boundedVisits;
    double minViolation;
};

void PrintTo(const EnumerationCase& c, std::ostream* os) { *os << c.name; }

class SeparatorEnumeration : public ::testing::TestWithParam<EnumerationCase> {};

// Each family search keeps exactly the violated candidates that trying every vertex set finds,
// with their violation, when its limit keeps them all: skipping the sets that cannot be violated
// loses none. Sparse solutions leave most sets without a shared path; dense ones have prefixes
// violated already, whose every extension counts.
TEST_P(SeparatorEnumeration, FindsEveryViolatedVertexSet) {
    const EnumerationCase& param = GetParam();
    std::size_t violated = 0, sets = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const test::FractionalSolution solution =
            param.boundedVisits ? test::boundedVisitSolution(seed, param.vertices, param.paths,
                                                             param.maxLength)
                                : test::randomFractionalSolution(seed, param.vertices,
                                                                 param.paths,
                                                              param.maxLength, param.repeats);
        for (const FamilySearch& family : kFamilySearches) {
            SCOPED_TRACE(family.name);
            Harness h(1, 1000000, param.minViolation);
            h.add(solution);
            h.separator->buildTables();
            std::vector<std::uint32_t> used;
            for (std::uint32_t i = 0; i < h.separator->numUsedVertices(); ++i)
                used.push_back(h.separator->idxToId(i));
            ((*h.separator).*family.search)();
            std::set<CutKey> searched;
            for (const cuts::SrCutVariant& cut : h.separator->cuts()) {
                ASSERT_EQ(cut.index(), family.index);
                const test::PlainCut plain = test::plainCut(cut);
                EXPECT_TRUE(searched.insert(cutKey(plain.vertices, plain.cost)).second);
            }
            const std::set<CutKey> expected =
                violatedByDefinition(solution, used, family, param.minViolation);
            EXPECT_EQ(searched, expected);
            violated += expected.size();
            sets += expected.empty() ? 0 : 1;
        }
    }
    // The instances do produce violated sets, in many of the searches.
    EXPECT_GT(sets, 12U);
    EXPECT_GT(violated, 50U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorEnumeration,
    ::testing::Values(EnumerationCase{"sparseRandom", 13, 9, 4, false, false, 0.05},
                      EnumerationCase{"denseRandom", 11, 24, 6, false, false, 0.05},
                      EnumerationCase{"withRepeats", 11, 12, 5, true, false, 0.05},
                      EnumerationCase{"boundedVisits", 12, 14, 6, false, true, 0.05},
                      EnumerationCase{"boundedVisitsNoMinViolation", 12, 10, 5, false, true, 0.0},
                      EnumerationCase{"negativeMinViolation", 12, 8, 4, false, false, -0.3}),
    [](const auto& info) { return info.param.name; });

// The whole separation, and the elementary search alone, find the same cuts in the same order on
// 1, 3 and 8 threads, on solutions with many paths for the threads to share.
TEST(Separator, SameCutsOnOneThreeAndEightThreads) {
    struct Run {
        std::vector<cuts::SrCutVariant> all, elementary;
    };
    const auto run = [](int threads, const test::FractionalSolution& solution) {
        Run result;
        Harness whole(threads, 1000);
        whole.add(solution);
        whole.separator->separatePaths();
        result.all = whole.separator->cuts();
        whole.add(solution);
        whole.separator->buildTables();
        whole.separator->cuts().clear();
        whole.separator->solveElementary();
        result.elementary = whole.separator->cuts();
        return result;
    };
    const auto expectSame = [](const std::vector<cuts::SrCutVariant>& a,
                               const std::vector<cuts::SrCutVariant>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].index(), b[i].index());
            const test::PlainCut x = test::plainCut(a[i]), y = test::plainCut(b[i]);
            EXPECT_EQ(x.vertices, y.vertices);
            EXPECT_EQ(x.memory, y.memory);
            EXPECT_EQ(x.cost, y.cost);
        }
    };
    std::size_t elementary = 0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        for (const test::FractionalSolution& solution :
             {test::boundedVisitSolution(seed, 40, 90, 8),
              test::randomFractionalSolution(seed, 24, 120, 7, false)}) {
            // One harness at a time: each caps the process's parallelism while it lives.
            const Run serial = run(1, solution);
            elementary += serial.elementary.size();
            for (const int threads : {3, 8}) {
                SCOPED_TRACE(threads);
                const Run parallel = run(threads, solution);
                expectSame(serial.all, parallel.all);
                expectSame(serial.elementary, parallel.elementary);
            }
        }
    }
    EXPECT_GT(elementary, 20U);
}

}  // namespace
}  // namespace tarvek
