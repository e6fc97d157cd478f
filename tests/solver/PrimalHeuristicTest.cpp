#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/GraphInterface.hpp"
#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/LpBuilder.hpp"
#include "master/LpHighs.hpp"
#include "master/Master.hpp"
#include "master/Row.hpp"
#include "model/IModel.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "solver/BranchNode.hpp"
#include "solver/Brancher.hpp"
#include "solver/PrimalHeuristic.hpp"
#include "solver/Solution.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ResourceUserModels.hpp"
#include "support/RoutingMasters.hpp"

namespace tarvek {
namespace {

using Status = PrimalHeuristic::Status;
using MipEvent = lp::LpInterface::MipEvent;

// Routing costs are multiples of 0.5.
constexpr double kStep = 0.5;
constexpr double kTolerance = 1e-6;

// ----------------------------------------------------------------------------------------------
// Budget rules.

struct BudgetCase {
    const char* name;
    std::uint32_t setting;
    std::uint64_t rootEffort;
    double emphasis;
    std::uint32_t budget;
};

class RootBudget : public ::testing::TestWithParam<BudgetCase> {};

// X = max(S / 4, effort), budget floor(X - 0.2 X (1 - E)) capped at S.
TEST_P(RootBudget, FollowsTheRootEffort) {
    const BudgetCase& c = GetParam();
    EXPECT_EQ(PrimalHeuristic::rootBudget(c.setting, c.rootEffort, c.emphasis), c.budget);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootBudget,
    ::testing::Values(
        // Three root iterations: the dive's effort 6 is below 100 / 4 = 25; 25 - 4.75 = 20.25.
        BudgetCase{"DiveQuarterOfItsSetting", 100, 6, 0.05, 20},
        // RINS: 20 x 3 = 60 below 125; 125 - 23.75 = 101.25.
        BudgetCase{"RinsQuarterOfItsSetting", 500, 60, 0.05, 101},
        // Forty root iterations: RINS effort 800 gives 648, capped to its setting.
        BudgetCase{"RinsCappedAtItsSetting", 500, 800, 0.05, 500},
        // Dive effort 80: 80 - 15.2 = 64.8.
        BudgetCase{"DiveFromTheRootEffort", 100, 80, 0.05, 64},
        BudgetCase{"FullEmphasisKeepsTheEffort", 100, 80, 1.0, 80},
        BudgetCase{"ZeroSettingGivesNoBudget", 0, 80, 0.05, 0},
        // A huge root effort is not wrapped into the 32-bit budget.
        BudgetCase{"HugeEffortIsCapped", 500, std::uint64_t{1} << 40, 0.05, 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeuristicRules, DecayStallAndDiscrepancySteps) {
    EXPECT_EQ(PrimalHeuristic::decayedBudget(50, 0.05), 40u);  // 50 - 9.5 = 40.5
    EXPECT_EQ(PrimalHeuristic::decayedBudget(1, 0.05), 0u);
    EXPECT_EQ(PrimalHeuristic::stallLimit(119), 5u);
    EXPECT_EQ(PrimalHeuristic::stallLimit(120), 6u);
    EXPECT_EQ(PrimalHeuristic::discrepancySteps(100, 3), (std::vector<std::uint32_t>{25, 50, 75}));
    EXPECT_TRUE(PrimalHeuristic::discrepancySteps(1, 3).empty());
    EXPECT_TRUE(PrimalHeuristic::discrepancySteps(100, 0).empty());
    // s = 0: the steps repeat step 0.
    EXPECT_EQ(PrimalHeuristic::discrepancySteps(2, 3), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(HeuristicRules, FlipTurnsAnUpBoundIntoTheFloor) {
    Brancher::Decision path = Brancher::PathDecision{0.0, 2.0, 1.0, 7, false};
    EXPECT_TRUE(PrimalHeuristic::flipDiveDecision(path));
    const auto& p = std::get<Brancher::PathDecision>(path);
    EXPECT_EQ(p.value, 0.0);
    EXPECT_TRUE(p.isDown);
    Brancher::Decision row = Brancher::RowVertexDecision{0, 3, 2.0, std::nullopt, false};
    EXPECT_FALSE(PrimalHeuristic::flipDiveDecision(row));
    EXPECT_FALSE(std::get<Brancher::RowVertexDecision>(row).isDown);
}

// With the limit 20 the MIP is asked to stop at its 22nd interrupt check in a row without a
// solution that beats the starting bound by 1e-6; such a solution starts the count again.
TEST(HeuristicRules, MipStallStopsAfterTheLimit) {
    PrimalHeuristic::MipStall stall{20, 100.0, 0};
    for (int check = 1; check <= 21; ++check)
        EXPECT_FALSE(stall.onEvent(MipEvent::InterruptCheck, 1e30)) << check;
    // Not better than the start by 1e-6: no reset.
    EXPECT_FALSE(stall.onEvent(MipEvent::ImprovingSolution, 100.0 - 1e-7));
    EXPECT_TRUE(stall.onEvent(MipEvent::InterruptCheck, 1e30));
    EXPECT_FALSE(stall.onEvent(MipEvent::ImprovingSolution, 99.0));
    EXPECT_EQ(stall.count, 0u);
    EXPECT_FALSE(stall.onEvent(MipEvent::InterruptCheck, 99.0));
}

// ----------------------------------------------------------------------------------------------
// The dive order.

Brancher::DiveCandidate entry(double objective, std::uint64_t fractional) {
    Brancher::DiveCandidate d;
    d.objective = objective;
    d.numFractional = fractional;
    return d;
}

TEST(DiveOrder, FewerFractionalFirstThenTheObjective) {
    EXPECT_TRUE(Brancher::diveBefore(entry(90, 1), entry(50, 2)));
    EXPECT_FALSE(Brancher::diveBefore(entry(50, 2), entry(90, 1)));
    EXPECT_TRUE(Brancher::diveBefore(entry(50, 2), entry(90, 2)));
    EXPECT_TRUE(Brancher::diveBefore(entry(1e9, 7), entry(1e30, 0)));
    // Two unsolved children are equivalent, whatever else they hold.
    EXPECT_FALSE(Brancher::diveBefore(entry(1e30, 0), entry(1e30, 3)));
    EXPECT_FALSE(Brancher::diveBefore(entry(1e30, 3), entry(1e30, 0)));
}

// The order is a strict weak order on random entries (irreflexive, transitive, and equivalence
// transitive), so that sorting by it is defined.
TEST(DiveOrder, IsAStrictWeakOrder) {
    std::mt19937 rng(5);
    std::vector<Brancher::DiveCandidate> entries;
    for (int i = 0; i < 40; ++i) {
        const bool unsolved = rng() % 4 == 0;
        entries.push_back(entry(unsolved ? 1e30 : static_cast<double>(rng() % 4),
                                unsolved ? rng() % 2 : rng() % 3));
    }
    const auto less = Brancher::diveBefore;
    const auto equivalent = [&](const auto& a, const auto& b) {
        return !less(a, b) && !less(b, a);
    };
    for (const auto& a : entries) {
        EXPECT_FALSE(less(a, a));
        for (const auto& b : entries) {
            for (const auto& c : entries) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Heuristics on the root of routing masters.

// A routing master with its root node solved (its own heuristics off), and what a heuristic at
// the root needs.
struct HeuristicRoot {
    explicit HeuristicRoot(const testing::RoutingSpec& spec, int threads = 1)
        : vrp(spec, threads), graph(testing::routingUserGraph(spec).user) {
        vrp.graphData.emplace_back();
        Settings& s = vrp.model.settings;
        s.TreeManager_PrintFrequency = 0;
        s.Master_PrintFrequency = 0;
        s.MIPHeuristicEmphasis = 0.0;
        root = std::make_unique<BranchNode>(vrp.services(upper, lower, kStep), store, vrp.pricer(),
                                            vrp.separator());
    }

    // Solves the root; true when it stays open (fractional), so that heuristics have work.
    bool solveRoot() {
        root->solve();
        vrp.model.settings.MIPHeuristicEmphasis = 0.05;
        return root->branched() && root->getStatus() != BranchNode::Status::Finished;
    }

    PrimalHeuristic& heuristic() { return root->primalHeuristic(); }

    // The LP as the search sees it: rows and columns by pool index with their LP bounds.
    struct Snapshot {
        std::map<std::uint32_t, std::pair<double, double>> rows;
        std::map<std::uint32_t, std::pair<double, double>> columns;
        double objective = 0.0;
    };

    Snapshot snapshot() {
        Snapshot s;
        lp::LpInterface& lp = *vrp.lp;
        const std::vector<double>& rowLower = lp.getRowLower();
        const std::vector<double>& rowUpper = lp.getRowUpper();
        for (int r = 0; r < lp.getNumRows(); ++r)
            s.rows[vrp.mapper.lpRowIndexToRowIndex(r)] = {rowLower[static_cast<std::size_t>(r)],
                                                          rowUpper[static_cast<std::size_t>(r)]};
        for (int c = 0; c < lp.getNumCols(); ++c)
            s.columns[vrp.mapper.lpColIndexToColIndex(c)] = {lp.getColLower(c), lp.getColUpper(c)};
        s.objective = lp.getObjectiveValue();
        return s;
    }

    // The LP holds the rows it held before with their bounds, every column it held with its
    // bounds (the pool agreeing), and its optimum is the node's.
    void expectRestored(const Snapshot& before) {
        const Snapshot after = snapshot();
        EXPECT_EQ(after.rows, before.rows);
        for (const auto& [column, bounds] : before.columns) {
            const auto it = after.columns.find(column);
            ASSERT_NE(it, after.columns.end()) << "column " << column << " left the LP";
            EXPECT_EQ(it->second, bounds) << "column " << column;
            const Column& pool = vrp.mapper.getColumn(column);
            EXPECT_EQ(std::make_pair(pool.lb, pool.ub), bounds) << "column " << column;
        }
        EXPECT_NEAR(after.objective, before.objective, 1e-6);
    }

    // Every stored solution: integral routes, each feasible for the windows and the capacity and
    // elementary, every customer visited once, at most `vehicles` routes, each route costing what
    // it says and the solution costing the sum; never below the enumerated optimum.
    // With `maxRoutes`, the solutions from position `from` on use at most that many routes.
    void expectStoredSolutionsFeasible(std::optional<std::uint32_t> maxRoutes = std::nullopt,
                                       std::uint64_t from = 0) {
        const std::uint32_t n = vrp.spec.customers;
        const double routeCost = vrp.graphModels[0].objectives[0];
        const std::optional<double> optimum =
            testing::routingOptimumByEnumeration(vrp.spec, graph, routeCost);
        for (std::uint64_t k = 0; k < store.size(); ++k) {
            SCOPED_TRACE(k);
            const Solution& s = store[k];
            std::vector<double> visits(n + 2, 0.0);
            double routes = 0.0;
            double objective = 0.0;
            for (const Solution::Path& p : s.paths) {
                EXPECT_NEAR(p.value, std::round(p.value), kTolerance);
                EXPECT_TRUE(testing::isFeasibleWalk(graph, p.edges, 0, n + 1, true));
                double cost = routeCost;
                for (const std::uint32_t e : p.edges) {
                    cost += graph.costs[e];
                    visits[graph.ends[e].first] += p.value;
                }
                EXPECT_NEAR(p.cost, cost, kTolerance);
                objective += p.value * p.cost;
                routes += p.value;
            }
            EXPECT_TRUE(s.variables.empty());
            for (std::uint32_t i = 1; i <= n; ++i)
                EXPECT_NEAR(visits[i], 1.0, kTolerance) << "customer " << i;
            EXPECT_LE(routes,
                      (maxRoutes && k >= from ? *maxRoutes : vrp.spec.vehicles) + kTolerance);
            EXPECT_NEAR(s.objective, objective, 1e-5);
            ASSERT_TRUE(optimum.has_value());
            EXPECT_GE(s.objective, *optimum - kTolerance);
        }
    }

    testing::RoutingMaster vrp;
    testing::ResourceUserGraph graph;
    SolutionContainer store;
    Bound<std::less<void>> upper{numeric::kInfinity};
    Bound<std::greater<void>> lower{-numeric::kInfinity};
    std::unique_ptr<BranchNode> root;
};

testing::RoutingSpec routingSpec(std::uint64_t seed, std::uint32_t customers = 7) {
    testing::RoutingSpec spec;
    spec.customers = customers;
    spec.vehicles = customers;
    spec.seed = seed;
    spec.windowWidth = 40;
    return spec;
}

struct HeuristicCase {
    const char* name;
    std::function<void(Settings&)> configure;
    int threads;
    // Whether some seed must give a stored solution (not every heuristic finds one everywhere).
    bool mustFind;
    // ng-routes over this many nearest vertices (0: elementary pricing): priced columns may then
    // repeat a customer, and no solution may use them.
    std::uint32_t ngSize = 0;
};

class RootHeuristics : public ::testing::TestWithParam<HeuristicCase> {};

// On random routing roots, every heuristic leaves the master LP as it found it and stores only
// feasible solutions that cost what they say.
TEST_P(RootHeuristics, LeaveTheLpAndStoreFeasibleSolutions) {
    const HeuristicCase& c = GetParam();
    int open = 0, found = 0;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec = routingSpec(seed);
        spec.ngSize = c.ngSize;
        HeuristicRoot f(spec, c.threads);
        if (!f.solveRoot()) continue;
        ++open;
        Settings& settings = f.vrp.model.settings;
        c.configure(settings);
        // A dive's infeasible step must not leave a report of its own at the root.
        settings.Infeasibility_Detect = true;
        settings.Infeasibility_ComputeIIS = true;
        const HeuristicRoot::Snapshot before = f.snapshot();
        const std::uint64_t stored = f.store.size();
        // The root's statistics are those of its own solve, not of a dive's.
        const RunStatistics statistics = f.vrp.context.statistics;
        f.heuristic().solve();
        f.expectRestored(before);
        EXPECT_EQ(f.vrp.context.statistics.iterations, statistics.iterations);
        EXPECT_EQ(f.vrp.context.statistics.lpColumns, statistics.lpColumns);
        EXPECT_EQ(f.vrp.context.statistics.lpRows, statistics.lpRows);
        EXPECT_FALSE(f.root->master().phaseIReport().has_value());
        f.expectStoredSolutionsFeasible();
        if (f.store.size() > stored) ++found;
    }
    EXPECT_GE(open, 3);
    if (c.mustFind) {
        EXPECT_GE(found, 1);
    }
}

void allOn(Settings& s) {
    s.PrimalHeu_DiveFrequency = 1;
    s.PrimalHeu_RinsFrequency = 1;
    s.PrimalHeu_RensFrequency = 1;
    s.PrimalHeu_RestrictedMipFrequency = 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootHeuristics,
    ::testing::Values(
        HeuristicCase{"Dives", [](Settings& s) { s.PrimalHeu_DiveFrequency = 1; }, 1, true},
        HeuristicCase{"DivesEightThreads", [](Settings& s) { s.PrimalHeu_DiveFrequency = 1; }, 8,
                      true},
        HeuristicCase{"LdsDives",
                      [](Settings& s) {
                          s.PrimalHeu_DiveFrequency = 1;
                          s.PrimalHeu_DiveLdsMaxDiscrepancies = 2;
                          s.PrimalHeu_DiveMaxIterations = 8;
                      },
                      1, true},
        // One candidate per step: taken without an LP solve.
        HeuristicCase{"DivesWithoutStrongBranching",
                      [](Settings& s) {
                          s.PrimalHeu_DiveFrequency = 1;
                          s.PrimalHeu_NumStrongBranchCandidates = 0;
                      },
                      1, true},
        HeuristicCase{"RestrictedMip", [](Settings& s) { s.PrimalHeu_RestrictedMipFrequency = 1; },
                      1, true},
        HeuristicCase{"Rens", [](Settings& s) { s.PrimalHeu_RensFrequency = 1; }, 1, false},
        HeuristicCase{"EveryHeuristic", allOn, 1, true},
        HeuristicCase{"EveryHeuristicEightThreads", allOn, 8, true},
        HeuristicCase{"EveryHeuristicNgRoutes", allOn, 1, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// RINS needs an incumbent; with one (from the restricted MIP) it leaves the LP and stores only
// feasible solutions too.
TEST(RootHeuristicsRins, AfterTheRestrictedMip) {
    int ran = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        HeuristicRoot f(routingSpec(seed));
        if (!f.solveRoot()) continue;
        EXPECT_EQ(f.heuristic().rins(50), Status::IterationLimit);  // nothing stored yet
        const HeuristicRoot::Snapshot before = f.snapshot();
        f.heuristic().restrictedMaster(50);
        if (f.store.empty()) continue;
        ++ran;
        const Status status = f.heuristic().rins(50);
        EXPECT_TRUE(status == Status::Feasible || status == Status::Infeasible);
        f.expectRestored(before);
        f.expectStoredSolutionsFeasible();
    }
    EXPECT_GE(ran, 2);
}

// All frequencies 0 (the defaults): nothing runs, every miss counter rises, and the root's
// budgets are computed and halved. Two such visits make every miss counter even: a due
// heuristic's budget then decays once before it runs.
TEST(HeuristicScheduling, MissesDecayTheBudget) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        HeuristicRoot f(routingSpec(seed));
        if (!f.solveRoot()) continue;
        PrimalHeuristic& h = f.heuristic();
        const Settings& s = f.vrp.model.settings;
        const std::uint64_t m = f.root->master().iterations();
        EXPECT_EQ(h.solve(), Status::Feasible);
        EXPECT_EQ(h.missCounters(), (PrimalHeuristic::Counters{1, 1, 1, 1}));
        const std::uint32_t dive =
            PrimalHeuristic::rootBudget(s.PrimalHeu_DiveMaxIterations, 2 * m, 0.05);
        const std::uint32_t mip =
            PrimalHeuristic::rootBudget(s.PrimalHeu_RestrictedMipMaxIterations, 20 * m, 0.05);
        EXPECT_EQ(h.budgets()[PrimalHeuristic::Dive], dive / 2);
        EXPECT_EQ(h.budgets()[PrimalHeuristic::RestrictedMip], mip / 2);
        h.solve();
        f.vrp.model.settings.PrimalHeu_RestrictedMipFrequency = 1;
        h.solve();
        EXPECT_EQ(h.budgets()[PrimalHeuristic::RestrictedMip],
                  PrimalHeuristic::decayedBudget(mip, 0.05) / 2);
        EXPECT_EQ(h.budgets()[PrimalHeuristic::Dive], dive / 2);
        EXPECT_EQ(h.missCounters()[PrimalHeuristic::Dive], 3u);
        EXPECT_LE(h.missCounters()[PrimalHeuristic::RestrictedMip], 1u);
        return;
    }
    FAIL() << "no open root";
}

// A dive without budget does nothing but count a miss.
TEST(HeuristicScheduling, DiveWithoutBudgetIsAMiss) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        HeuristicRoot f(routingSpec(seed));
        if (!f.solveRoot()) continue;
        const HeuristicRoot::Snapshot before = f.snapshot();
        EXPECT_EQ(f.heuristic().dive(0, 2), Status::IterationLimit);
        EXPECT_EQ(f.heuristic().missCounters()[PrimalHeuristic::Dive], 1u);
        EXPECT_TRUE(f.store.empty());
        f.expectRestored(before);
        return;
    }
    FAIL() << "no open root";
}

// A MIP heuristic whose time is up is not handed to the LP library: no line, nothing stored.
TEST(HeuristicScheduling, NoMipWithoutTimeLeft) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        HeuristicRoot f(routingSpec(seed));
        if (!f.solveRoot()) continue;
        const std::string log = ::testing::TempDir() + "tarvek_heuristic_no_time.log";
        {
            Logger logger(6, 2, log);
            Settings& s = f.vrp.model.settings;
            s.TimeLimit = 1;
            Brancher brancher(logger, s, f.vrp.model.exec, f.upper, f.vrp.variableDomains,
                              f.vrp.graphModels, f.vrp.graphData, f.vrp.mapper);
            // A search that started three seconds ago, logging to `logger`.
            const SearchServices services{logger, s, f.vrp.context, Timer::now() - std::chrono::seconds(3),
                                          f.vrp.model.exec, *f.vrp.lp, f.upper, f.lower,
                                          f.vrp.variableDomains, f.vrp.graphModels, f.vrp.graphData,
                                          f.vrp.mapper, kStep};
            PrimalHeuristic late(services, f.store, f.root->master(), brancher, *f.root);
            EXPECT_EQ(late.restrictedMaster(50), Status::TimeLimit);
            EXPECT_EQ(late.rens(50), Status::TimeLimit);
        }
        EXPECT_TRUE(f.store.empty());
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(line.find("Restricted MIP"), std::string::npos) << line;
            EXPECT_EQ(line.find("RENS"), std::string::npos) << line;
        }
        return;
    }
    FAIL() << "no open root";
}

// Lazy rows the LP lacks bind the MIP (no more routes than the fewest that serve everyone), are
// added to the MIP's copy only, and leave the shared index maps and the rows' marks as they were;
// also when adding them to the copy fails (a coefficient the LP library refuses).
TEST(HeuristicLazyRows, BindTheMipButNeverTheSharedMaps) {
    int checked = 0;
    for (std::uint64_t seed = 1; seed <= 16 && checked < 3; ++seed) {
        SCOPED_TRACE(seed);
        HeuristicRoot f(routingSpec(seed, 6));
        if (!f.solveRoot()) continue;
        // The fewest routes that can serve every customer: the lazy row allows no more.
        std::uint32_t fewest = 1;
        std::optional<double> restricted;
        for (; fewest <= f.vrp.spec.vehicles && !restricted; ++fewest) {
            testing::RoutingSpec limited = f.vrp.spec;
            limited.vehicles = fewest;
            restricted = testing::routingOptimumByEnumeration(limited, f.graph,
                                                              f.vrp.graphModels[0].objectives[0]);
        }
        --fewest;
        if (!restricted) continue;
        // Filed as the network solver files a lazy constraint: in the pool and the target's
        // list, not in the LP.
        auto& rows = f.vrp.mapper.getRowPool().items;
        const auto fileLazy = [&](Row row) {
            rows.push_back(std::move(row));
            const auto index = static_cast<std::uint32_t>(rows.size() - 1);
            for (const auto& [gm, coefficients] : rows.back().subproblemExprs)
                f.vrp.mapper.getSubproblemTargetIdIndexToRowExpr(gm)[0].push_back(
                    {coefficients[0], index});
            for (const auto& [g, expr] : rows.back().graphExprs)
                for (const auto& term : expr.vertexTerms)
                    f.vrp.mapper.getVertexIdToRowExpr(g)[term.id].push_back(
                        {term.coefficient, index});
            return index;
        };
        fileLazy(Row(Row::Type::Lazy, 0.0, fewest, Row::GraphModelCoefficients{{0, {1.0}}}, false));
        const auto maps = [&] {
            std::vector<std::tuple<bool, int, bool, std::uint32_t>> state;
            for (std::uint32_t r = 0; r < f.vrp.mapper.rowPoolSize(); ++r) {
                const bool in = f.vrp.mapper.rowIndexToLpRowIndexExists(r);
                state.emplace_back(in, in ? f.vrp.mapper.rowIndexToLpRowIndex(r) : -1,
                                   f.vrp.mapper.getRow(r).active,
                                   f.vrp.mapper.getRow(r).lastActive);
            }
            return std::make_pair(state, f.vrp.mapper.lpRowMapSize());
        };
        const auto mapsBefore = maps();
        const HeuristicRoot::Snapshot before = f.snapshot();
        const std::uint64_t stored = f.store.size();
        f.heuristic().restrictedMaster(50);
        EXPECT_EQ(maps(), mapsBefore);
        f.expectRestored(before);
        f.expectStoredSolutionsFeasible(fewest, stored);
        for (std::uint64_t k = stored; k < f.store.size(); ++k)
            EXPECT_GE(f.store[k].objective, *restricted - kTolerance);

        Row::SparseGraphExprs huge;
        huge[0].vertexTerms.push_back({1e30, 1});
        fileLazy(Row(Row::Type::Lazy, -std::numeric_limits<double>::infinity(), 2e30,
                     std::move(huge), false));
        const auto mapsBeforeFailure = maps();
        EXPECT_THROW(f.heuristic().restrictedMaster(50), std::domain_error);
        EXPECT_EQ(maps(), mapsBeforeFailure);
        f.expectRestored(before);
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

// A path column that repeats a customer of a simple graph is held at 0 in the MIP's copy (it is a
// column of the relaxation, never part of a solution); elementary columns become integral, with
// the upper bound their customers' rows imply (each visited once: 1), while the master LP keeps
// both columns' bounds.
TEST(HeuristicMip, PathRepeatingAVertexIsHeldAtZero) {
    HeuristicRoot f(routingSpec(1, 4));
    f.solveRoot();
    const GraphInterface& graph = *f.vrp.graphModels[0].graph;
    const auto edge = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t e = 0; e < graph.num_edges(); ++e)
            if (graph.getFromVertex(e) == from && graph.getToVertex(e) == to) return e;
        ADD_FAILURE() << from << "->" << to;
        return 0u;
    };
    auto& pool = f.vrp.mapper.getColumnPool();
    const std::vector<std::uint32_t> cycle{edge(0, 1), edge(1, 2), edge(2, 1), edge(1, 5)};
    ASSERT_TRUE(f.vrp.graphModels[0].isIllegalPath(cycle));
    pool.push_back(Column(Column::Type::Path, 1.0, 0.0, 5.0, 0, 0, cycle, {}, false));
    const auto cyclic = static_cast<std::uint32_t>(pool.size() - 1);
    pool.push_back(
        Column(Column::Type::Path, 1.0, 0.0, 5.0, 0, 0, {edge(0, 3), edge(3, 5)}, {}, false));
    const auto elementary = static_cast<std::uint32_t>(pool.size() - 1);
    LpBuilder builder(*f.vrp.logger, f.vrp.model.settings, f.vrp.model.exec, f.vrp.mapper,
                      *f.vrp.lp, f.vrp.graphModels);
    builder.addCols({cyclic, elementary}, 0, false);
    std::unique_ptr<lp::LpInterface> mip = f.vrp.lp->clone();
    f.heuristic().setIntegrality(*mip);
    const int cyclicLp = f.vrp.mapper.colIndexToLpColIndex(cyclic);
    const int elementaryLp = f.vrp.mapper.colIndexToLpColIndex(elementary);
    EXPECT_EQ(mip->getColLower(cyclicLp), 0.0);
    EXPECT_EQ(mip->getColUpper(cyclicLp), 0.0);
    EXPECT_EQ(mip->getColUpper(elementaryLp), 1.0);
    EXPECT_EQ(f.vrp.lp->getColUpper(cyclicLp), 5.0);  // the master LP keeps them
    EXPECT_EQ(f.vrp.lp->getColUpper(elementaryLp), 5.0);
    EXPECT_EQ(f.heuristic().getVariableDomain(elementaryLp), model::Variable::Domain::Integer);
}

// ----------------------------------------------------------------------------------------------
// Dive candidates.

// The ranking does not depend on whether the up children are solved on copies in parallel or
// one after another on the node's LP; the serial evaluation restores the LP's bounds and rows.
TEST(DiveCandidates, SameRankingSeriallyAndInParallel) {
    int compared = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        HeuristicRoot f(routingSpec(seed), 8);
        if (!f.solveRoot()) continue;
        Settings& s = f.vrp.model.settings;
        const Brancher brancher(*f.vrp.logger, s, f.vrp.model.exec, f.upper, f.vrp.variableDomains,
                                f.vrp.graphModels, f.vrp.graphData, f.vrp.mapper);
        const Brancher::Candidates candidates = brancher.getDiveCandidates(*f.vrp.lp);
        if (candidates.size() < 2) continue;
        const HeuristicRoot::Snapshot before = f.snapshot();
        const auto parallel =
            brancher.findDiveCandidates(*f.vrp.lp, candidates, candidates.size() + 5);
        s.NumThreads = 1;
        const auto serial =
            brancher.findDiveCandidates(*f.vrp.lp, candidates, candidates.size() + 5);
        ASSERT_EQ(parallel.size(), candidates.size());
        ASSERT_EQ(serial.size(), candidates.size());
        // Rank by rank the same keys; candidates whose keys tie up to the LP's last digits may
        // trade places, so the candidates are compared as a set.
        const auto identity = [](const auto& entry) {
            const Brancher::Candidate& c = entry.candidate;
            return std::tuple{static_cast<std::uint32_t>(c.type), std::uint64_t{c.column.value_or(~0U)},
                              std::uint64_t{c.vertexId.value_or(~0U)}, std::uint64_t{c.edgeId.value_or(~0U)},
                              std::uint64_t{c.variableId.value_or(~0U)}, std::uint64_t{c.target.value_or(~0ULL)}};
        };
        std::vector<decltype(identity(serial[0]))> serialSet, parallelSet;
        for (std::size_t i = 0; i < serial.size(); ++i) {
            EXPECT_NEAR(serial[i].objective, parallel[i].objective, 1e-6);
            EXPECT_EQ(serial[i].numFractional, parallel[i].numFractional);
            serialSet.push_back(identity(serial[i]));
            parallelSet.push_back(identity(parallel[i]));
            if (i > 0) {
                EXPECT_FALSE(Brancher::diveBefore(serial[i], serial[i - 1]));
                EXPECT_FALSE(Brancher::diveBefore(parallel[i], parallel[i - 1]));
            }
        }
        std::sort(serialSet.begin(), serialSet.end());
        std::sort(parallelSet.begin(), parallelSet.end());
        EXPECT_EQ(serialSet, parallelSet);
        // The serial run leaves the last child's solution: solve again to compare the optimum.
        f.vrp.lp->solve();
        f.expectRestored(before);
        ++compared;
    }
    EXPECT_GE(compared, 2);
}

// A fractional path column's up decision is a path decision on value 1 with the column's bounds.
TEST(DiveCandidates, FractionalPathColumnGivesAPathDecision) {
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        HeuristicRoot f(routingSpec(seed));
        if (!f.solveRoot()) continue;
        const Brancher brancher(*f.vrp.logger, f.vrp.model.settings, f.vrp.model.exec, f.upper,
                                f.vrp.variableDomains, f.vrp.graphModels, f.vrp.graphData,
                                f.vrp.mapper);
        const Brancher::Candidates candidates = brancher.getDiveCandidates(*f.vrp.lp);
        ASSERT_FALSE(candidates.empty());
        // Fractional path columns come first.
        ASSERT_EQ(candidates[0].second.type, Brancher::Candidate::Type::Path);
        Brancher::DiveCandidate d;
        d.candidate = candidates[0].second;
        d.upValue = std::ceil(candidates[0].first);
        const Brancher::Decision decision = brancher.createChild(*f.vrp.lp, d);
        const auto* path = std::get_if<Brancher::PathDecision>(&decision);
        ASSERT_NE(path, nullptr);
        const int lpColumn = f.vrp.mapper.colIndexToLpColIndex(*d.candidate.column);
        EXPECT_EQ(path->value, 1.0);
        EXPECT_FALSE(path->isDown);
        EXPECT_EQ(path->lower, f.vrp.lp->getColLower(lpColumn));
        EXPECT_EQ(path->upper, f.vrp.lp->getColUpper(lpColumn));
        tarvek::test::expectThrow<std::logic_error>(
            [&] { brancher.findDiveCandidates(*f.vrp.lp, candidates, 0); },
            "No strong branch candidate");
        return;
    }
    FAIL() << "no open root";
}

// ----------------------------------------------------------------------------------------------
// First-solution dive.

Brancher::Candidate pathCandidate(std::uint32_t column) {
    Brancher::Candidate c;
    c.type = Brancher::Candidate::Type::Path;
    c.column = column;
    return c;
}

Brancher::Candidate vertexCandidate(std::uint32_t vertex) {
    Brancher::Candidate c;
    c.type = Brancher::Candidate::Type::Vertex;
    c.graphId = 0;
    c.vertexId = vertex;
    return c;
}

// What a step rounds: the columns at least `together` of the way to their next integer together
// (0.9 for the careful dive: columns half way up together fixed routes the LP half held; 0.5 for
// the quick one); else the column nearest to its next integer alone; else the candidate farthest from an integer (a flow); paths that repeat a
// forbidden vertex (here columns 10 and up) never go up and come back alone, the largest, only
// when nothing else is left.
TEST(FirstSolutionCandidates, NearOneColumnsTogetherIllegalPathsLast) {
    const auto illegal = [](const Brancher::Candidate& c) {
        return c.type == Brancher::Candidate::Type::Path && c.column && *c.column >= 10;
    };
    struct Case {
        const char* name;
        double together;
        Brancher::Candidates all;
        // What comes back, as (value, column or 100 + vertex).
        std::vector<std::pair<double, std::uint32_t>> expected;
    };
    const std::vector<Case> cases{
        {"NearOneTogether", 0.9,
         {{0.95, pathCandidate(1)}, {0.3, pathCandidate(2)}, {0.9, pathCandidate(3)}, {0.95, vertexCandidate(4)}},
         {{0.95, 1}, {0.9, 3}}},
        {"HalfWayTogetherInTheQuickDive", 0.5,
         {{0.5, pathCandidate(1)}, {0.3, pathCandidate(2)}, {0.7, pathCandidate(3)}, {0.5, vertexCandidate(4)}},
         {{0.5, 1}, {0.7, 3}}},
        {"HalfWayAlone", 0.9,
         {{0.5, pathCandidate(1)}, {0.3, pathCandidate(2)}, {0.7, pathCandidate(3)}, {0.5, vertexCandidate(4)}},
         {{0.7, 3}}},
        {"IllegalNeverUp", 0.9, {{0.9, pathCandidate(10)}, {0.6, pathCandidate(2)}}, {{0.6, 2}}},
        {"NearestUpAlone", 0.9,
         {{0.2, pathCandidate(1)}, {0.45, vertexCandidate(4)}, {0.9, pathCandidate(11)}, {0.3, pathCandidate(2)}},
         {{0.3, 2}}},
        {"FarthestFlowWithoutColumns", 0.9, {{0.2, vertexCandidate(5)}, {0.45, vertexCandidate(4)}, {0.7, pathCandidate(12)}},
         {{0.45, 104}}},
        {"FirstOfEquals", 0.9, {{0.4, pathCandidate(2)}, {0.4, pathCandidate(1)}}, {{0.4, 2}}},
        {"IllegalAloneLargest", 0.9, {{0.3, pathCandidate(10)}, {0.6, pathCandidate(11)}}, {{0.6, 11}}},
        {"Nothing", 0.9, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Brancher::Candidates picked = PrimalHeuristic::pickFirstSolutionCandidates(c.all, illegal, c.together);
        std::vector<std::pair<double, std::uint32_t>> got;
        for (const auto& [value, candidate] : picked)
            got.emplace_back(value, candidate.column ? *candidate.column : 100 + *candidate.vertexId);
        EXPECT_EQ(got, c.expected);
    }
}

// Without a column near one, a path column goes up by how far the LP follows its edges rather
// than by its value (a variable rates as far up as it is); equal ratings fall back on the value.
// Columns near one still go up together whatever their rating.
TEST(FirstSolutionCandidates, AgreementPicksTheRouteTheLpFollows) {
    const auto illegal = [](const Brancher::Candidate& c) {
        return c.type == Brancher::Candidate::Type::Path && c.column && *c.column >= 10;
    };
    // Agreement of column c: table below; illegal columns rate highest and must still stay down.
    const std::map<std::uint32_t, double> rated{{1, 0.95}, {2, 0.4}, {3, 0.4}, {4, 0.9}, {10, 1.0}};
    const auto agreement = [&](const Brancher::Candidate& c) { return rated.at(*c.column); };
    Brancher::Candidate variable;
    variable.type = Brancher::Candidate::Type::Variable;
    variable.variableId = 7;
    variable.column = 7;
    struct Case {
        const char* name;
        Brancher::Candidates all;
        std::uint32_t expected;
    };
    const std::vector<Case> cases{
        {"FollowedOverLargest", {{0.2, pathCandidate(1)}, {0.6, pathCandidate(2)}}, 1},
        {"EqualRatingsLargestValue", {{0.3, pathCandidate(2)}, {0.5, pathCandidate(3)}}, 3},
        {"IllegalStaysDown", {{0.2, pathCandidate(10)}, {0.3, pathCandidate(2)}}, 2},
        {"VariableByItsValue", {{0.3, pathCandidate(2)}, {0.6, variable}}, 7},
        {"PathAboveVariable", {{0.1, pathCandidate(4)}, {0.6, variable}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Brancher::Candidates picked = PrimalHeuristic::pickFirstSolutionCandidates(c.all, illegal, 0.9, agreement);
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_EQ(*picked[0].second.column, c.expected);
    }
    const Brancher::Candidates near = PrimalHeuristic::pickFirstSolutionCandidates(
        {{0.95, pathCandidate(2)}, {0.2, pathCandidate(1)}, {0.92, pathCandidate(3)}}, illegal, 0.9, agreement);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(*near[0].second.column, 2u);
    EXPECT_EQ(*near[1].second.column, 3u);
}

// Edge agreements on an open root's LP, checked against a second count: for each column in the
// solution, every other column's value times the edges the two share, over its edge count.
TEST(FirstSolutionCandidates, EdgeAgreementsAgreeWithPairwiseCount) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        HeuristicRoot f(routingSpec(seed, 9));
        f.solveRoot();
        lp::LpInterface& lp = *f.vrp.lp;
        ASSERT_EQ(lp.solve(), lp::LpInterface::Optimal);
        const std::vector<double> values = lp.getColSol();
        const std::vector<double> got = PrimalHeuristic::edgeAgreements(values, f.vrp.mapper, f.vrp.graphModels);
        ASSERT_EQ(got.size(), values.size());
        for (std::size_t j = 0; j < values.size(); ++j) {
            if (values[j] <= numeric::kZeroTolerance) {
                EXPECT_EQ(got[j], 0.0);
                continue;
            }
            const Column& column = f.vrp.mapper.getColumn(f.vrp.mapper.lpColIndexToColIndex(static_cast<int>(j)));
            double shared = 0.0;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i] <= numeric::kZeroTolerance) continue;
                const Column& other = f.vrp.mapper.getColumn(f.vrp.mapper.lpColIndexToColIndex(static_cast<int>(i)));
                for (const model::EdgeId e : column.edges)
                    shared += values[i] * static_cast<double>(std::count(other.edges.begin(), other.edges.end(), e));
            }
            EXPECT_NEAR(got[j], shared / static_cast<double>(column.edges.size()), 1e-9) << j;
            // A column's own value counts on each of its edges.
            EXPECT_GE(got[j], values[j] - 1e-9);
        }
    }
}

// The columns a first-solution search drops from an open root's LP: nonbasic path columns at 0,
// the most expensive in reduced cost, as many as leave `keep`; every column kept that could have
// gone costs no more than any that goes (checked against a sort of all of them), and the LP's
// optimum stays once they are out.
TEST(FirstSolutionColumns, FarColumnsAreTheDearestNonbasicZeros) {
    HeuristicRoot f(routingSpec(3, 8));
    f.solveRoot();
    lp::LpInterface& lp = *f.vrp.lp;
    ASSERT_EQ(lp.solve(), lp::LpInterface::Optimal);
    const int n = lp.getNumCols();
    ASSERT_GT(n, 40);
    std::vector<lp::LpInterface::BasisStatus> basis, rows;
    ASSERT_TRUE(lp.getBasisStatus(basis, rows));
    const std::vector<double> values = lp.getColSol();
    const std::vector<double> reduced = lp.getReducedSol();
    const double objective = lp.getObjectiveValue();
    std::vector<int> removable;
    for (int j = 0; j < n; ++j) {
        const auto u = static_cast<std::size_t>(j);
        if (basis[u] != lp::LpInterface::BasisStatus::Basic && std::abs(values[u]) <= numeric::kZeroTolerance)
            removable.push_back(j);
    }
    ASSERT_GT(removable.size(), 20u);
    EXPECT_TRUE(PrimalHeuristic::columnsFarFromOptimum(lp, f.vrp.mapper, static_cast<std::size_t>(n)).empty());
    EXPECT_EQ(PrimalHeuristic::firstSolutionColumns(10), 2000u);
    EXPECT_EQ(PrimalHeuristic::firstSolutionColumns(500), 5000u);
    const std::size_t keep = static_cast<std::size_t>(n) - removable.size() + 10;
    const std::vector<int> far = PrimalHeuristic::columnsFarFromOptimum(lp, f.vrp.mapper, keep);
    ASSERT_EQ(far.size(), removable.size() - 10);
    std::vector<char> out(static_cast<std::size_t>(n), 0);
    for (const int j : far) {
        ASSERT_TRUE(std::find(removable.begin(), removable.end(), j) != removable.end()) << j;
        out[static_cast<std::size_t>(j)] = 1;
    }
    double cheapestOut = std::numeric_limits<double>::infinity();
    double dearestKept = -std::numeric_limits<double>::infinity();
    for (const int j : removable) {
        const double r = reduced[static_cast<std::size_t>(j)];
        if (out[static_cast<std::size_t>(j)] != 0) cheapestOut = std::min(cheapestOut, r);
        else dearestKept = std::max(dearestKept, r);
    }
    EXPECT_LE(dearestKept, cheapestOut);
    std::vector<std::uint32_t> poolIndices;
    for (const int j : far) poolIndices.push_back(f.vrp.mapper.lpColIndexToColIndex(j));
    LpBuilder builder(*f.vrp.logger, f.vrp.model.settings, f.vrp.model.exec, f.vrp.mapper, lp, f.vrp.graphModels);
    builder.removeCols(poolIndices);
    EXPECT_EQ(static_cast<std::size_t>(lp.getNumCols()), keep);
    ASSERT_EQ(lp.solve(), lp::LpInterface::Optimal);
    EXPECT_NEAR(lp.getObjectiveValue(), objective, 1e-6);
}

// A first-solution solve after a dive rounded a column up prices no path through the customers
// that column serves (their rows are full: any such path could only stay at 0), and keeps the
// rounded column at 1 when it ends in phase II.
TEST(FirstSolutionMaster, PricesNoPathThroughTheRowsTheRoundingsFill) {
    bool priced = false;
    for (std::uint64_t seed = 1; seed <= 10 && !priced; ++seed) {
        SCOPED_TRACE(seed);
        HeuristicRoot f(routingSpec(seed, 9));
        if (!f.solveRoot()) continue;
        lp::LpInterface& lp = *f.vrp.lp;
        const GraphInterface& graph = *f.vrp.graphModels[0].graph;
        const std::vector<double> values = lp.getColSol();
        std::optional<std::uint32_t> rounded;
        for (int j = 0; j < lp.getNumCols() && !rounded; ++j) {
            const double v = values[static_cast<std::size_t>(j)];
            const std::uint32_t index = f.vrp.mapper.lpColIndexToColIndex(j);
            const Column& column = f.vrp.mapper.getColumn(index);
            if (v > 1e-3 && v < 1.0 - 1e-3 && column.type == Column::Type::Path &&
                !f.vrp.graphModels[0].isIllegalPath(column.edges))
                rounded = index;
        }
        if (!rounded) continue;
        std::vector<char> served(graph.num_vertices(), 0);
        const auto customers = [&](const Column& column) {
            std::vector<std::uint32_t> out;
            for (const std::uint32_t e : column.edges) {
                const std::uint32_t v = graph.getToVertex(e);
                if (v != 0 && v != f.vrp.spec.customers + 1) out.push_back(v);
            }
            return out;
        };
        Column& column = f.vrp.mapper.getColumn(*rounded);
        for (const std::uint32_t v : customers(column)) served[v] = 1;
        column.lb = 1.0;
        lp.setColBounds(f.vrp.mapper.colIndexToLpColIndex(*rounded), 1.0, column.ub);
        const std::size_t before = f.vrp.mapper.getColumnPool().size();
        Master& master = f.root->master();
        master.setIsHeuristic(true);
        master.setFirstSolutionMode(true, 5);
        master.solve();
        master.setFirstSolutionMode(false);
        master.setIsHeuristic(false);
        const auto& pool = f.vrp.mapper.getColumnPool();
        for (std::size_t k = before; k < pool.size(); ++k) {
            if (pool[k].type != Column::Type::Path) continue;
            priced = true;
            for (const std::uint32_t v : customers(pool[k])) EXPECT_EQ(served[v], 0) << "column " << k << " visits " << v;
        }
        if (!master.inPhaseI() && lp.getColSol().size() == static_cast<std::size_t>(lp.getNumCols()) &&
            !master.phaseIStalled()) {
            EXPECT_GE(lp.getColSol()[static_cast<std::size_t>(f.vrp.mapper.colIndexToLpColIndex(*rounded))], 1.0 - 1e-6);
        }
    }
    EXPECT_TRUE(priced) << "no seed priced a column after the rounding";
}

// ----------------------------------------------------------------------------------------------
// The whole solve.

// With dives on, routing models of 25 customers hold an incumbent once the root is done; every
// heuristic on changes no proven optimum (the small routing oracles).
// The dives of a search stopped for a first solution look for one of the whole model: a node's
// branch rows leave them while they run and come back with their bounds when they end. The
// root is made a node deep in a subtree by branch rows that fix every fractional edge flow up
// at once (flows of routes that often cannot all be used together). Whatever they find is
// feasible, and the LP holds afterwards every row it held before, with its bounds.
TEST(FirstSolutionDive, DivesWithoutTheNodesBranchRowsAndPutsThemBack) {
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick);
        int checked = 0;
        for (std::uint64_t seed = 1; seed <= 8 && checked < 2; ++seed) {
            SCOPED_TRACE(seed);
            HeuristicRoot f(routingSpec(seed));
            if (!f.solveRoot()) continue;
            const Brancher brancher(*f.vrp.logger, f.vrp.model.settings, f.vrp.model.exec, f.upper,
                                    f.vrp.variableDomains, f.vrp.graphModels, f.vrp.graphData, f.vrp.mapper);
            LpBuilder builder(*f.vrp.logger, f.vrp.model.settings, f.vrp.model.exec, f.vrp.mapper, *f.vrp.lp,
                              f.vrp.graphModels);
            const Brancher::Candidates all =
                brancher.getFractionalVariables(*f.vrp.lp, std::numeric_limits<std::uint64_t>::max(), false);
            std::vector<std::uint32_t> rows;
            for (const auto& [value, candidate] : all) {
                if (candidate.type != Brancher::Candidate::Type::Edge) continue;
                Brancher::Decision decision =
                    brancher.createChild(*f.vrp.lp, Brancher::DiveCandidate{0.0, 0, candidate, std::ceil(value)});
                Brancher::addBranchRow(*f.vrp.lp, decision, f.vrp.mapper, f.vrp.graphModels);
                const auto* edge = std::get_if<Brancher::RowEdgeDecision>(&decision);
                ASSERT_NE(edge, nullptr);
                ASSERT_TRUE(edge->rowIndex.has_value());
                rows.push_back(static_cast<std::uint32_t>(*edge->rowIndex));
            }
            if (rows.empty()) continue;
            builder.addRows(rows, 0, false);
            f.vrp.lp->solve();
            const HeuristicRoot::Snapshot before = f.snapshot();
            f.heuristic().firstSolutionDive(quick);
            const HeuristicRoot::Snapshot after = f.snapshot();
            EXPECT_EQ(after.rows, before.rows);
            f.expectStoredSolutionsFeasible();
            // Rows that fix every fractional edge flow of a root up leave no solution as a rule;
            // the dives find one without them.
            EXPECT_FALSE(f.store.empty());
            ++checked;
        }
        EXPECT_GE(checked, 1);
    }
}

TEST(HeuristicSolve, DivesGiveAnIncumbentAtTheRoot) {
    for (const int width : {30, 60}) {
        SCOPED_TRACE(width);
        testing::RoutingSpec spec;
        spec.customers = 25;
        spec.vehicles = 25;
        spec.seed = 11;
        spec.windowWidth = width;
        spec.capacity = 10;
        spec.ngSize = 8;
        testing::RoutingGraph rg = testing::routingUserGraph(spec);
        const testing::ResourceUserGraph graph = rg.user;
        IModel model("vrp");
        model.setParam("LogLevel", 6u);
        model.setParam("LogFilepath", std::string());
        model.setParam("NumThreads", 2u);
        model.setParam("TreeManager_MaxBranchNodes", 1u);
        model.setParam("PrimalHeu_DiveFrequency", 1u);
        testing::buildRoutingModel(model, spec, graph, std::move(rg.neighbourhoods));
        const IModel::Status status = model.solve();
        ASSERT_GE(model.getNumSolutions(), 1u) << static_cast<int>(status);
        const ISolution& s = *model.getSolution(0);
        std::vector<int> visits(spec.customers + 2, 0);
        double cost = 0.0;
        for (const IPath& p : s.paths) {
            std::vector<std::uint32_t> edges;
            for (const IEdge* e : p.edges) edges.push_back(e->id.value);
            EXPECT_TRUE(testing::isFeasibleWalk(graph, edges, 0, spec.customers + 1, true));
            for (const std::uint32_t e : edges) {
                cost += graph.costs[e];
                ++visits[graph.ends[e].first];
            }
        }
        for (std::uint32_t i = 1; i <= spec.customers; ++i)
            EXPECT_EQ(visits[i], 1) << "customer " << i;
        EXPECT_NEAR(cost, s.cost, 1e-5);
    }
}

// Routing with a master variable: y in {0, 1, 2} of cost 5 per unit and the side row "routes at
// most 1 + y". Solved with every heuristic on, the search ends at the optimum of the enumeration
// (the cheapest cover by k routes plus 5 max(0, k - 1)), and every solution found is feasible and
// costs what it says, y included.
TEST(HeuristicSolve, EveryHeuristicKeepsTheOptimumWithAMasterVariable) {
    constexpr double kYCost = 5.0;
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec = routingSpec(100 + seed, 6);
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        const std::vector<double> byCount = testing::routingOptimaByRouteCount(spec, rg.user);
        double optimum = std::numeric_limits<double>::infinity();
        for (std::uint32_t k = 0; k < byCount.size() && k <= 3; ++k)
            optimum = std::min(optimum,
                               byCount[k] + kYCost * std::max(0.0, static_cast<double>(k) - 1.0));
        IModel model("partition");
        model.setParam("LogLevel", 6u);
        model.setParam("LogFilepath", std::string());
        model.setParam("NumThreads", 2u);
        model.setParam("PrimalHeu_DiveFrequency", 1u);
        model.setParam("PrimalHeu_DiveLdsMaxDiscrepancies", 1u);
        model.setParam("PrimalHeu_RinsFrequency", 1u);
        model.setParam("PrimalHeu_RensFrequency", 1u);
        model.setParam("PrimalHeu_RestrictedMipFrequency", 1u);
        testing::buildRoutingModel(model, spec, rg.user);
        const IVariable& y = model.addVariable(kYCost, 0.0, 2.0, IVariable::Domain::Integer);
        model.addConstraint({{1.0, y.id}}, {{-1.0, SubproblemId{0}}}, {},
                            IConstraint::Sense::GreaterEqual, -1.0);
        const IModel::Status status = model.solve();
        if (optimum == std::numeric_limits<double>::infinity()) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ASSERT_EQ(status, IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution(0)->cost, optimum, kTolerance);
        ++solved;
        for (std::uint64_t k = 0; k < model.getNumSolutions(); ++k) {
            const ISolution& s = *model.getSolution(k);
            std::vector<double> visits(spec.customers + 2, 0.0);
            double cost = 0.0, routes = 0.0, yValue = 0.0;
            for (const IPath& p : s.paths) {
                std::vector<std::uint32_t> edges;
                for (const IEdge* e : p.edges) edges.push_back(e->id.value);
                EXPECT_TRUE(testing::isFeasibleWalk(rg.user, edges, 0, spec.customers + 1, true));
                EXPECT_NEAR(p.x, std::round(p.x), kTolerance);
                routes += p.x;
                for (const std::uint32_t e : edges) {
                    cost += p.x * rg.user.costs[e];
                    visits[rg.user.ends[e].first] += p.x;
                }
            }
            for (const auto& v : s.variables) yValue += v.x;
            EXPECT_NEAR(yValue, std::round(yValue), kTolerance);
            EXPECT_GE(yValue, routes - 1.0 - kTolerance);
            for (std::uint32_t i = 1; i <= spec.customers; ++i)
                EXPECT_NEAR(visits[i], 1.0, kTolerance);
            EXPECT_NEAR(s.cost, cost + kYCost * yValue, 1e-5);
        }
    }
    EXPECT_GE(solved, 3);
}

}  // namespace
}  // namespace tarvek
