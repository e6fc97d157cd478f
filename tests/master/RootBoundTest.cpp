#include "master/Master.hpp"
#include "support/MasterTestAccess.hpp"

#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"
#include "support/ExpectThrow.hpp"
#include "support/RoutingOptimum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <string>

namespace tarvek {
namespace {

struct RootCase {
    const char* name;
    IGraph::PathSense sense;
    bool stabilisation;
    int threads;
};

class MasterRootBound : public ::testing::TestWithParam<RootCase> {};

// Routing masters with time windows, capacities and a route cost of 1 on top of the travel costs
// (the graph model's objective, which the priced reduced costs must include): the node's proven
// bound after column generation is the LP over every feasible route, solved directly.
TEST_P(MasterRootBound, EqualsTheLpOverEveryRoute) {
    const RootCase& c = GetParam();
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 5 + static_cast<std::uint32_t>(seed % 2);
        spec.vehicles = spec.customers;
        spec.seed = seed;
        spec.sense = c.sense;
        spec.windowWidth = c.sense == IGraph::PathSense::Simple ? 40 : 25;
        testing::RoutingMaster m(spec, c.threads);
        m.model.settings.Master_DualStabilisation = c.stabilisation;
        const std::optional<double> expected = testing::rootLpByEnumeration(m);

        testing::RootMaster root(m);
        Master& master = root.master;
        const Master::Status status = master.solve();
        if (!expected) {
            EXPECT_EQ(status, Master::Status::Infeasible);
            continue;
        }
        ++solved;
        ASSERT_TRUE(testing::provesBound(status)) << static_cast<int>(status);
        EXPECT_NEAR(root.node.lowerBound, *expected, 2e-6);
    }
    EXPECT_GT(solved, 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterRootBound,
                         ::testing::Values(RootCase{"Elementary", IGraph::PathSense::Simple, false, 1},
                                           RootCase{"ElementaryStabilisedThreads8", IGraph::PathSense::Simple, true, 8},
                                           RootCase{"Walks", IGraph::PathSense::NoneType, false, 1},
                                           RootCase{"WalksStabilised", IGraph::PathSense::NoneType, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// One root solve of a fresh routing master with the separation settings given; the master's
// final LP stays in `m` for the caller to inspect.
struct RootResult {
    Master::Status status;
    double bound;
};

RootResult solveRoot(testing::RoutingMaster& m) {
    testing::RootMaster root(m);
    Master& master = root.master;
    const Master::Status status = master.solve();
    return {status, root.node.lowerBound};
}

// Whether every path column at a positive LP value visits each vertex at most once.
bool positiveColumnsAreElementary(const testing::RoutingMaster& m) {
    const std::vector<double>& values = m.lp->getColSol();
    for (int j = 0; j < m.lp->getNumCols(); ++j) {
        if (values[static_cast<std::size_t>(j)] < 1e-6) continue;
        const Column& column = m.mapper.getColumn(m.mapper.lpColIndexToColIndex(j));
        if (column.type == Column::Type::Path && m.graphModels[0].isIllegalPath(column.edges)) return false;
    }
    return true;
}

// The largest violation of a cut row of the pool by the LP solution, each path's coefficient
// recounted from the cut's definition (a running count over the tail of every edge that a vertex
// outside the memory resets). The count of cut rows in the LP goes to `cutRows`.
double largestCutViolation(const testing::RoutingMaster& m, int& cutRows) {
    const std::vector<double>& values = m.lp->getColSol();
    const GraphInterface& graph = *m.graphModels[0].graph;
    double largest = -1e30;
    cutRows = 0;
    for (std::uint32_t r = 0; r < m.mapper.getRowPool().items.size(); ++r) {
        const Row& row = m.mapper.getRow(r);
        if (row.type != Row::Type::SubsetRow || !m.mapper.rowIndexToLpRowIndexExists(r)) continue;
        ++cutRows;
        double lhs = 0.0;
        for (int j = 0; j < m.lp->getNumCols(); ++j) {
            const Column& column = m.mapper.getColumn(m.mapper.lpColIndexToColIndex(j));
            if (column.type != Column::Type::Path) continue;
            const std::uint32_t k = std::visit(
                [&](const auto& cut) {
                    using Cut = std::decay_t<decltype(cut)>;
                    std::uint32_t count = 0;
                    std::uint32_t coefficient = 0;
                    for (const model::EdgeId e : column.edges) {
                        const std::uint32_t v = graph.getFromVertex(e);
                        if (std::find(cut.neighbours.begin(), cut.neighbours.end(), v) == cut.neighbours.end()) {
                            count = 0;
                            continue;
                        }
                        for (const cuts::SrVertex& entry : cut.vertices) {
                            if (entry.vertexId == v) count += entry.coef;
                        }
                        coefficient += count / Cut::kDenominator;
                        count %= Cut::kDenominator;
                    }
                    return coefficient;
                },
                row.srCut);
            lhs += k * values[static_cast<std::size_t>(j)];
        }
        largest = std::max(largest, lhs - row.ub);
    }
    return largest;
}

struct SeparationCase {
    const char* name;
    bool ngSets;
    bool subsetRowCuts;
    int threads;
};

class MasterRootSeparation : public ::testing::TestWithParam<SeparationCase> {};

// Routing masters priced without any ng memory at first (wide windows, so that cheap routes
// revisit customers): separation may only raise the root bound, which stays a bound, at most the
// integer optimum found by enumeration. ng-sets alone stay at most the LP over elementary routes,
// and reach it when the final LP uses only elementary routes.
TEST_P(MasterRootSeparation, RaisesTheBoundUpToTheOptimum) {
    const SeparationCase& c = GetParam();
    int raised = 0;
    int elementaryReached = 0;
    int withCutRows = 0;
    int aboveElementary = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 6 + static_cast<std::uint32_t>(seed % 3);
        spec.vehicles = spec.customers;
        spec.seed = seed;
        spec.windowWidth = 70;
        spec.capacity = 14;
        spec.ngSize = 1;

        testing::RoutingMaster plain(spec, c.threads);
        plain.model.settings.Master_NgSet_Enable = false;
        const RootResult without = solveRoot(plain);

        testing::RoutingMaster m(spec, c.threads);
        m.model.settings.Master_NgSet_Enable = c.ngSets;
        m.model.settings.Master_Cut_UseSubsetRow = c.subsetRowCuts;
        const RootResult with = solveRoot(m);
        const std::optional<double> optimum = testing::routingOptimumByEnumeration(m);
        const std::optional<double> elementary = testing::rootLpByEnumeration(m);
        if (!optimum) {
            EXPECT_EQ(with.status, Master::Status::Infeasible);
            continue;
        }
        // GapLimit: an integral LP solution met the bound.
        for (const Master::Status status : {with.status, without.status}) {
            ASSERT_TRUE(testing::provesBound(status)) << static_cast<int>(status);
        }
        EXPECT_GE(with.bound, without.bound - 1e-6);
        EXPECT_LE(with.bound, *optimum + 1e-6);
        if (with.bound > without.bound + 1e-6) ++raised;
        if (c.subsetRowCuts) {
            int cutRows = 0;
            const double violation = largestCutViolation(m, cutRows);
            if (cutRows > 0) {
                EXPECT_LE(violation, 1e-6);
                ++withCutRows;
            }
            if (elementary && with.bound > *elementary + 1e-6) ++aboveElementary;
        } else {
            ASSERT_TRUE(elementary.has_value());
            EXPECT_LE(with.bound, *elementary + 1e-6);
            if (positiveColumnsAreElementary(m)) {
                EXPECT_NEAR(with.bound, *elementary, 1e-6);
                ++elementaryReached;
            }
        }
    }
    // The instances are shaped so that separation matters.
    EXPECT_GT(raised, 3);
    if (c.subsetRowCuts) {
        // Cuts entered the LP, and closed more than the elementary relaxation does.
        EXPECT_GT(withCutRows, 1);
        EXPECT_GT(aboveElementary, 1);
    } else {
        EXPECT_GT(elementaryReached, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterRootSeparation,
                         ::testing::Values(SeparationCase{"NgSets", true, false, 1},
                                           SeparationCase{"NgSetsThreads8", true, false, 8},
                                           SeparationCase{"NgSetsAndCuts", true, true, 1},
                                           SeparationCase{"NgSetsAndCutsThreads8", true, true, 8},
                                           SeparationCase{"CutsWithoutNgSets", false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The artificial columns of phase I name their rows by LP index and have no pool entry: while
// they are in the LP neither separation may run, even when its frequency says it is due. A root
// solved without ng-sets leaves cycles in its LP solution; with the lists emptied again after a
// first run in phase II, each step would act in phase I if it ran.
TEST(MasterSeparationInPhaseI, NothingIsSeparatedUnderArtificialColumns) {
    testing::RoutingSpec spec;
    spec.customers = 7;
    spec.vehicles = 7;
    spec.seed = 2;
    spec.windowWidth = 70;
    spec.capacity = 14;
    spec.ngSize = 1;
    testing::RoutingMaster m(spec, 1);
    Settings& settings = m.model.settings;
    settings.Master_NgSet_Enable = false;
    settings.Master_SepNgSetFrequency = 1;
    settings.Master_SepFrequency = 1;
    testing::RootMaster root(m, settings);
    Master& master = root.master;
    ASSERT_EQ(master.solve(), Master::Status::Fractional);
    ASSERT_FALSE(positiveColumnsAreElementary(m));
    settings.Master_NgSet_Enable = true;
    settings.Master_Cut_UseSubsetRow = true;
    auto& lists = m.graphModels[0].graphSetupData->neighbourhoods;
    const auto emptyLists = [&] {
        for (std::size_t v = 0; v < lists.size(); ++v) lists[v] = {static_cast<model::VertexId>(v)};
    };

    // Phase II: both steps act (and remember that they ran).
    MasterTestAccess::SolveState state;
    emptyLists();
    MasterTestAccess::LoopState ngLoop;
    MasterTestAccess::separateNgSet(master, state, ngLoop);
    ASSERT_TRUE(ngLoop.ngSetUpdated);
    ASSERT_FALSE(ngLoop.indices.colsToRemove.empty());
    MasterTestAccess::LoopState cutLoop;
    MasterTestAccess::separateHardCuts(master, state, cutLoop);
    ASSERT_TRUE(cutLoop.cutsAdded);

    // Phase I with artificial columns: neither acts.
    emptyLists();
    const auto listsBefore = lists;
    const std::size_t rowPool = m.mapper.rowPoolSize();
    MasterTestAccess::changeToPhaseI(master);
    MasterTestAccess::solveLp(master, state, Timer::Type::LP1);
    ASSERT_TRUE(master.hasArtificialColumns());
    MasterTestAccess::nextIteration(master);
    MasterTestAccess::LoopState loop;
    MasterTestAccess::separateNgSet(master, state, loop);
    MasterTestAccess::separateHardCuts(master, state, loop);
    EXPECT_FALSE(loop.ngSetUpdated);
    EXPECT_FALSE(loop.cutsAdded);
    EXPECT_TRUE(loop.indices.colsToRemove.empty());
    EXPECT_TRUE(loop.indices.rowsToAdd.empty());
    EXPECT_EQ(lists, listsBefore);
    EXPECT_EQ(m.mapper.rowPoolSize(), rowPool);
}

// Every LP row has a pool row that maps back to it.
void expectLpRowsMapped(const testing::RoutingMaster& m) {
    for (int i = 0; i < m.lp->getNumRows(); ++i) {
        const std::uint32_t row = m.mapper.lpRowIndexToRowIndex(i);
        EXPECT_EQ(m.mapper.rowIndexToLpRowIndex(row), i);
    }
}

// A root solved with subset-row cuts (seed 4 closes its gap only with them), kept for the cut-row
// tests below.
struct CutRoot {
    CutRoot() : m(spec(), 1) {
        m.model.settings.Master_Cut_UseSubsetRow = true;
        // The final LP is degenerate: which of its optimal duals price the one-bit cut rows
        // depends on the simplex variant of the re-solves, so the tests below fix it.
        m.lp->setParam("simplex_strategy", 1);
        solved = std::make_unique<testing::RootMaster>(m);
        master = &solved->master;
        master->solve();
    }
    static testing::RoutingSpec spec() {
        testing::RoutingSpec s;
        s.customers = 7;
        s.vehicles = 7;
        s.seed = 6;
        s.windowWidth = 70;
        s.capacity = 14;
        s.ngSize = 1;
        return s;
    }
    // The cut rows in the LP with a dual, of the families with a 1-bit counter.
    std::vector<std::uint32_t> pricedOneBitCutRows() {
        std::vector<std::uint32_t> rows;
        const std::vector<double>& duals = m.lp->getDualSol();
        for (int i = 0; i < m.lp->getNumRows(); ++i) {
            const std::uint32_t r = m.mapper.lpRowIndexToRowIndex(i);
            const Row& row = m.mapper.getRow(r);
            if (row.type == Row::Type::SubsetRow && std::abs(duals[static_cast<std::size_t>(i)]) > 1e-6 &&
                row.srCut.index() < 3) {
                rows.push_back(r);
            }
        }
        return rows;
    }

    testing::RoutingMaster m;
    std::unique_ptr<testing::RootMaster> solved;
    Master* master = nullptr;
};

// Requests of the labels' overflow map: a vertex a priced cut only remembers is forgotten and the
// row rebuilt with its shorter memory; a cut's own vertex takes its row out of the LP. The
// re-solved LP satisfies every cut row by a recount over the new memories.
TEST(MasterCutRows, GivingUpCutsRebuildsOrRemovesTheirRows) {
    CutRoot root;
    const std::vector<std::uint32_t> priced = root.pricedOneBitCutRows();
    ASSERT_FALSE(priced.empty());
    const auto& cut = std::get<cuts::SrCutInfo<3, 2>>(root.m.mapper.getRow(priced.front()).srCut);
    const std::uint32_t own = cut.vertices[0].vertexId;
    std::optional<std::uint32_t> memoryOnly;
    for (const std::uint32_t v : cut.neighbours) {
        if (std::none_of(cut.vertices.begin(), cut.vertices.end(), [&](const cuts::SrVertex& e) { return e.vertexId == v; }))
            memoryOnly = v;
    }
    ASSERT_TRUE(memoryOnly.has_value()) << "the cut remembers only its own vertices";
    const auto memorySize = [&](std::uint32_t r) {
        return std::visit([](const auto& c) { return c.neighbours.size(); }, root.m.mapper.getRow(r).srCut);
    };
    std::vector<std::size_t> before;
    for (const std::uint32_t r : priced) before.push_back(memorySize(r));
    auto& overflows = root.m.graphModels[0].graphSetupData->overflows;
    overflows[0] = {{own, 1}};
    if (memoryOnly) overflows[0][*memoryOnly] = 1;
    ASSERT_TRUE(MasterTestAccess::updateProblematicCuts(*root.master));
    EXPECT_TRUE(overflows[0].empty());
    EXPECT_FALSE(MasterTestAccess::separator(*root.master).usesNumBits(1));
    expectLpRowsMapped(root.m);
    // Each request is served once: by a row that left the LP or a memory that lost a vertex.
    std::size_t served = 0;
    for (std::size_t k = 0; k < priced.size(); ++k) {
        if (!root.m.mapper.rowIndexToLpRowIndexExists(priced[k])) {
            ++served;
        } else {
            served += before[k] - memorySize(priced[k]);
        }
    }
    EXPECT_GE(served, memoryOnly ? 2U : 1U);
    MasterTestAccess::SolveState state;
    ASSERT_EQ(MasterTestAccess::solveLp(*root.master, state, Timer::Type::LP), lp::LpInterface::Optimal);
    int cutRows = 0;
    EXPECT_LE(largestCutViolation(root.m, cutRows), 1e-6);
}

// Smoothed (stabilised) or predicted duals charge cuts in pricing whose LP dual is zero; the
// labels' requests then name vertices only such a cut remembers, and giving it up must serve
// them.
TEST(MasterCutRows, CutsChargedByThePricedDualsAloneCanBeGivenUp) {
    CutRoot root;
    const std::vector<double>& duals = root.m.lp->getDualSol();
    std::optional<std::uint32_t> unpriced;
    for (int i = 0; i < root.m.lp->getNumRows() && !unpriced; ++i) {
        const std::uint32_t r = root.m.mapper.lpRowIndexToRowIndex(i);
        const Row& row = root.m.mapper.getRow(r);
        if (row.type == Row::Type::SubsetRow && row.srCut.index() < 3 &&
            std::abs(duals[static_cast<std::size_t>(i)]) <= 1e-6)
            unpriced = r;
    }
    ASSERT_TRUE(unpriced.has_value());
    const std::uint32_t vertex =
        std::get<cuts::SrCutInfo<3, 2>>(root.m.mapper.getRow(*unpriced).srCut).vertices[0].vertexId;
    // One request more than the cuts with an LP dual that remember the vertex can serve.
    std::uint16_t holders = 1;
    for (const std::uint32_t r : root.pricedOneBitCutRows()) {
        std::visit([&](const auto& c) { holders += std::count(c.neighbours.begin(), c.neighbours.end(), vertex); },
                   root.m.mapper.getRow(r).srCut);
    }
    auto& overflows = root.m.graphModels[0].graphSetupData->overflows;
    overflows[0] = {{vertex, holders}};
    const std::vector<RowDual> priced{{*unpriced, -0.5}};
    ASSERT_TRUE(MasterTestAccess::updateProblematicCuts(*root.master, priced));
    EXPECT_TRUE(overflows[0].empty());
    expectLpRowsMapped(root.m);
}

TEST(MasterCutRows, UnmetRequestsFail) {
    CutRoot root;
    const std::vector<std::uint32_t> priced = root.pricedOneBitCutRows();
    ASSERT_FALSE(priced.empty());
    const auto& cut = std::get<cuts::SrCutInfo<3, 2>>(root.m.mapper.getRow(priced.front()).srCut);
    root.m.graphModels[0].graphSetupData->overflows[0] = {{cut.vertices[0].vertexId, 1000}};
    test::expectThrow<std::logic_error>([&] { MasterTestAccess::updateProblematicCuts(*root.master); }, "Could not remove enough cuts");
}

// Cut rows change only with no artificial column in the LP: a change in phase I leaves it first.
TEST(MasterCutRows, RowsChangeOnlyOutsidePhaseI) {
    CutRoot root;
    std::vector<std::uint32_t> cutRows;
    for (const std::uint32_t r : root.m.mapper.getSrCutInfos(0)) {
        if (root.m.mapper.rowIndexToLpRowIndexExists(r)) cutRows.push_back(r);
    }
    ASSERT_GE(cutRows.size(), 2U);
    MasterTestAccess::changeToPhaseI(*root.master);
    ASSERT_TRUE(root.master->hasArtificialColumns());
    const std::vector<std::uint32_t> rebuild(cutRows.begin() + 1, cutRows.end());
    EXPECT_NO_THROW(MasterTestAccess::updateDeleteRows(*root.master, rebuild, {cutRows.front()}));
    EXPECT_FALSE(root.master->hasArtificialColumns());
    EXPECT_FALSE(root.m.mapper.rowIndexToLpRowIndexExists(cutRows.front()));
    expectLpRowsMapped(root.m);
    MasterTestAccess::SolveState state;
    EXPECT_EQ(MasterTestAccess::solveLp(*root.master, state, Timer::Type::LP), lp::LpInterface::Optimal);
}

}  // namespace
}  // namespace tarvek
