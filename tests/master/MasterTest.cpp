#include "master/Master.hpp"
#include "runtime/SolveContext.hpp"
#include "support/MasterTestAccess.hpp"

#include "graph/GraphMapperInterface.hpp"
#include "graph/GraphPreprocessorInterface.hpp"
#include "master/LpHighs.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/RootMasters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tarvek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The driver's branch node, as little as the master needs: the bound only rises by more than
// 1e-6, as the driver's node does.
struct NodeStandIn final : BranchNodeInterface {
    std::uint32_t id() const override { return nodeId; }
    std::uint32_t depth() const override { return nodeDepth; }
    double getLocalLowerBound() const override { return lowerBound; }
    void setLocalLowerBound(double value) override {
        ++updates;
        if (value > lowerBound + 1e-6) lowerBound = value;
    }
    std::uint32_t nodeId = 0;
    std::uint32_t nodeDepth = 0;
    double lowerBound = -1e30;
    int updates = 0;
};

struct StoreStandIn final : SolutionStoreInterface {
    void addFromLp(double objective, const std::vector<double>&, const DataMapper&) override {
        objectives.push_back(objective);
    }
    std::vector<double> objectives;
};

// A set partitioning of customers 1, 2 and 3 by routes from depot 0 to sink 4 on one acyclic
// graph. Every edge into a customer loads 1, the capacity is 2, so a route serves one or two
// customers:
//   e0 0->1, e1 0->2, e2 0->3 cost 2;  e3 1->2, e4 1->3, e5 2->3 cost `pairCost` (1 unless
//   changed);  e6 1->4, e7 2->4, e8 3->4 cost 0.
// Rows (pool order): customer c covered exactly once (vertex term on c, tails count: each visit
// of c is the tail of one edge), then the route count in [0, 3].
struct TinyVrp {
    struct Options {
        std::vector<double> pairCosts{1.0, 1.0, 1.0};
        IVariable::Domain domain = IVariable::Domain::Integer;
        int threads = 1;
        bool keepHeuristics = true;
        // Lazy row: edge 1->2 unused (x(e3) <= 0).
        bool lazyEdgeRow = false;
        // Lazy column: a master variable of cost 1.2 that covers customer 1 instead of a route.
        bool lazyVariable = false;
        // With lazyVariable: the lazy variable has id 1 and pool index 0, and an unused variable
        // of id 0 (cost 0, fixed at 0, in no row) has pool index 1 and is in the LP, so pool
        // indices and variable ids differ.
        bool variablesOutOfIdOrder = false;
        // Contradicting rows: 2 x(1) = 2 and x(1) <= 0 (model constraints 10 and 11).
        bool contradiction = false;
        // Another graph: customers 1 to `customers`, depot 0, sink customers + 1.
        std::optional<testing::ResourceUserGraph> spec;
        std::uint32_t customers = 3;
    };

    explicit TinyVrp(const Options& o)
        : options(o), u(o.spec ? *o.spec : graphSpec(o), IGraph::PathSense::NoneType) {
        u.settings.NumThreads = static_cast<std::uint32_t>(o.threads);
        u.settings.Pricer_MaxNumCols = 400;
        const double routes = o.customers;
        u.model.addSubproblem(*u.graph, VertexId{0}, VertexId{o.customers + 1}, 0.0, 0.0, routes,
                              o.domain, u.user.feasibilityRules, u.user.updateRules);
        u.convert();
        graphModels.push_back(u.build(0));
        model::GraphModel& gm = graphModels[0];
        gm.graphPreprocessor->initialize();
        gm.initializeRcspp();
        if (!o.keepHeuristics) {
            for (std::size_t slot = 0; slot < 4; ++slot) {
                gm.shortestPaths[slot].rcspp.reset();
                gm.shortestPaths[slot].filterSize = 0;
            }
        }
        for (model::SppInfo& slot : gm.shortestPaths.slots)
            if (slot.rcspp) slot.rcspp->setDeadline(context.deadline);
        lp = std::make_unique<lp::LpHighs>(u.logger, u.settings, u.exec, context.deadline);

        const model::VariableId lazyId = o.variablesOutOfIdOrder ? 1 : 0;
        if (o.lazyVariable) {
            mapper.getColumnPool().emplace_back(Column::Type::Variable, 1.2, 0.0, 1.0, false);
            mapper.addVarIdColIndex(lazyId, 0);
            domains.push_back(model::Variable::Domain::Integer);
            if (o.variablesOutOfIdOrder) {
                mapper.getColumnPool().emplace_back(Column::Type::Variable, 0.0, 0.0, 0.0, false);
                mapper.addVarIdColIndex(0, 1);
                domains.push_back(model::Variable::Domain::Integer);
            }
        }
        for (std::uint32_t c = 1; c <= o.customers; ++c) {
            model::LinearExpr<model::VariableId> variables;
            if (o.lazyVariable && c == 1) variables.push_back({1.0, lazyId});
            addRow(Row(Row::Type::Constraint, 1.0, 1.0, std::move(variables), {},
                       vertexTerm(c, 1.0), true));
        }
        addRow(
            Row(Row::Type::Constraint, 0.0, routes, Row::GraphModelCoefficients{{0, {1.0}}}, true));
        if (o.contradiction) {
            mapper.addConIdRowIndex(
                10, addRow(Row(Row::Type::Constraint, 2.0, 2.0, vertexTerm(1, 2.0), true)));
            mapper.addConIdRowIndex(
                11, addRow(Row(Row::Type::Constraint, -kInf, 0.0, vertexTerm(1, 1.0), true)));
        }
        std::vector<std::uint32_t> initial;
        for (std::uint32_t r = 0; r < mapper.rowPoolSize(); ++r) initial.push_back(r);
        if (o.lazyEdgeRow) {
            Row::SparseGraphExprs graphs;
            graphs[0].edgeTerms.push_back({1.0, 3});
            lazyRow = addRow(Row(Row::Type::Lazy, -kInf, 0.0, std::move(graphs), false));
        }
        // The model's rows enter the empty LP without coefficients, as the network solver puts
        // them in.
        LpBuilder(u.logger, u.settings, u.exec, mapper, *lp, graphModels).addRows(initial, 0, true);
        if (o.lazyVariable && o.variablesOutOfIdOrder) {
            LpBuilder(u.logger, u.settings, u.exec, mapper, *lp, graphModels)
                .addCols({1}, 0, false);
        }
    }

    static testing::ResourceUserGraph graphSpec(const Options& o) {
        testing::ResourceUserGraph g;
        g.numVertices = 5;
        g.ends = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {1, 4}, {2, 4}, {3, 4}};
        g.costs = {2.0, 2.0, 2.0, o.pairCosts[0], o.pairCosts[1], o.pairCosts[2], 0.0, 0.0, 0.0};
        const std::vector<std::int32_t> load{1, 1, 1, 1, 1, 1, 0, 0, 0};
        g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                                 std::vector<std::vector<std::int32_t>>{load},
                                 std::vector<std::int32_t>{2}, 1, "load");
        g.feasibilityRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "rule_load"));
        g.updateRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "rule_load"));
        return g;
    }

    static Row::SparseGraphExprs vertexTerm(std::uint32_t vertex, double coefficient) {
        Row::SparseGraphExprs graphs;
        graphs[0].vertexTerms.push_back({coefficient, vertex});
        return graphs;
    }

    // Files a row in the pool and in the transposed lists.
    std::uint32_t addRow(Row row) {
        auto& items = mapper.getRowPool().items;
        items.push_back(std::move(row));
        const auto index = static_cast<std::uint32_t>(items.size() - 1);
        const Row& r = items.back();
        for (const auto& [gm, coefficients] : r.subproblemExprs) {
            auto& targets = mapper.getSubproblemTargetIdIndexToRowExpr(gm);
            if (targets.size() < coefficients.size()) targets.resize(coefficients.size());
            for (std::size_t t = 0; t < coefficients.size(); ++t)
                targets[t].push_back({coefficients[t], index});
        }
        for (const auto& [g, expr] : r.graphExprs) {
            for (const auto& term : expr.vertexTerms)
                mapper.getVertexIdToRowExpr(g)[term.id].push_back({term.coefficient, index});
            for (const auto& term : expr.edgeTerms)
                mapper.getEdgeIdToRowExpr(g)[term.id].push_back({term.coefficient, index});
        }
        return index;
    }

    // What a search shares, as the solver builds it, with `logger` for the master's lines.
    SearchServices services(Logger& logger, Timer::TimePoint start = Timer::now(), double step = 1.0) {
        return SearchServices{logger, u.settings, context, start, u.exec, *lp, upper, lower,
                              domains, graphModels, graphData, mapper, step};
    }

    std::unique_ptr<Master> master(Timer::TimePoint start = Timer::now(), double gcd = 1.0) {
        return std::make_unique<Master>(
            services(u.logger, start, gcd), store, node,
            testing::masterPricer(u.logger, u.settings, u.exec, graphModels, graphData),
            testing::masterSeparator(u.logger, u.settings, u.exec, graphModels, mapper,
                                     context.deadline));
    }

    // Path columns of the pool that are in the LP.
    std::vector<const Column*> lpPaths() const {
        std::vector<const Column*> paths;
        for (std::uint32_t j = 0; j < mapper.getColumnPool().size(); ++j) {
            const Column& column = mapper.getColumn(j);
            if (column.type == Column::Type::Path && mapper.findColIndexToLpColIndex(j))
                paths.push_back(&column);
        }
        return paths;
    }

    Options options;
    testing::ResourceModel u;
    // Before the engines, the LP and the master, which hold its deadline.
    SolveContext context;
    std::vector<model::GraphData> graphData;
    std::vector<model::GraphModel> graphModels;
    std::vector<model::Variable::Domain> domains;
    DataMapper mapper;
    std::unique_ptr<lp::LpHighs> lp;
    StoreStandIn store;
    Master::UpperBound upper{1e30};
    Master::LowerBound lower{-1e30};
    NodeStandIn node;
    std::optional<std::uint32_t> lazyRow;
};

void expectDistinctPathColumns(const DataMapper& mapper) {
    std::set<std::tuple<std::uint32_t, std::uint64_t, std::vector<std::uint32_t>>> seen;
    for (const Column& column : mapper.getColumnPool()) {
        if (column.type != Column::Type::Path) continue;
        EXPECT_TRUE(seen.emplace(*column.graphModelId, *column.targetIndex, column.edges).second)
            << "path column added twice";
    }
}

struct RootCase {
    const char* name;
    bool stabilisation;
    int threads;
    bool keepHeuristics;
    bool sepBeforeExact;
    // The bound also from pricing passes that found columns, corrected by their minimum reduced
    // costs (at most 3 routes).
    bool reducedCostBound = false;
};

class MasterRoot : public ::testing::TestWithParam<RootCase> {};

// Phase I from an LP without columns, then column generation to the LP optimum. By hand:
// singles cost 2, pairs cost 3; the LP takes every pair at 1/2 for 4.5 (duals 1.5 per customer:
// 1.5 <= 2 and 1.5 + 1.5 <= 3 price every route at or above 0), while the best integral cover
// is a pair and a single for 5. The node's bound is 4.5 rounded up to the integral step 1: 5.
TEST_P(MasterRoot, SetPartitioningReachesTheLpBound) {
    const RootCase& c = GetParam();
    TinyVrp::Options options;
    options.threads = c.threads;
    options.keepHeuristics = c.keepHeuristics;
    TinyVrp vrp(options);
    vrp.u.settings.Master_DualStabilisation = c.stabilisation;
    vrp.u.settings.Master_NgSet_SepBeforeExact = c.sepBeforeExact;
    vrp.u.settings.MCF_DoReducedCostLowerBoundCalculation = c.reducedCostBound;
    auto master = vrp.master();
    // The bound's correction is the model's decision, taken through the hooks its parameters
    // ask for.
    master->setHooks(singleGraphMasterHooks(vrp.u.settings));
    EXPECT_EQ(master->solve(), Master::Status::Fractional);
    EXPECT_FALSE(master->inPhaseI());
    EXPECT_NEAR(vrp.lp->getObjectiveValue(), 4.5, 1e-9);
    EXPECT_DOUBLE_EQ(vrp.node.lowerBound, 5.0);
    EXPECT_EQ(vrp.upper.value(), 1e30);
    EXPECT_TRUE(vrp.store.objectives.empty());
    // Every LP column is a path column of the pool: the artificial columns are gone.
    EXPECT_EQ(static_cast<std::size_t>(vrp.lp->getNumCols()), vrp.lpPaths().size());
    for (const Column* column : vrp.lpPaths()) {
        // Integer graph model: the count rows bound its paths, not the columns.
        EXPECT_EQ(column->ub, std::numeric_limits<double>::infinity());
        EXPECT_TRUE(column->edges.size() == 2 || column->edges.size() == 3);
    }
    expectDistinctPathColumns(vrp.mapper);
    // Statistics of the root; the query packs iterations in the high word, LP columns in the low.
    EXPECT_EQ(vrp.context.statistics.iterations, master->iterations());
    EXPECT_EQ(vrp.context.statistics.lpColumns, static_cast<std::uint32_t>(vrp.lp->getNumCols()));
    EXPECT_EQ(vrp.context.statistics.lpRows, 4u);
    EXPECT_EQ(vrp.context.statistics.iterationsAndColumns(),
              (static_cast<std::uint64_t>(master->iterations()) << 32) |
                  static_cast<std::uint64_t>(vrp.lp->getNumCols()));
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterRoot,
                         ::testing::Values(RootCase{"Plain", false, 1, true, true},
                                           RootCase{"ExactOnly", false, 1, false, false},
                                           RootCase{"Stabilised", true, 1, true, true},
                                           RootCase{"StabilisedExactOnly", true, 1, false, false},
                                           RootCase{"Threads8", false, 8, true, true},
                                           RootCase{"StabilisedThreads8", true, 8, true, true},
                                           RootCase{"ReducedCostBound", false, 1, false, false,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pair {1, 2} cheap (edge 1->2 of cost 0): the LP optimum {1, 2} + {3} = 2 + 2 = 4 is integral
// (all pairs at 1/2 would cost (2 + 3.5 + 3.5) / 2 = 4.5). The solution goes to the global upper
// bound and the store; a binary graph model's path columns have upper bound 1. The LP may hold
// route {3} at that bound with reduced cost -0.5 (a degenerate optimum); pricing finds it again,
// it is not added twice, and the exact pass still proves the bound 4.
TEST(MasterIntegral, IntegralLpSolutionIsStored) {
    TinyVrp::Options options;
    options.pairCosts = {0.0, 1.5, 1.5};
    options.domain = IVariable::Domain::Binary;
    TinyVrp vrp(options);
    auto master = vrp.master();
    // The proven bound 4 meets the stored solution's 4. The heuristic levels keep finding the
    // route 0 -> 1 -> 2 -> 4 of negative reduced cost at its upper bound 1; only an exact pass
    // proves the bound.
    EXPECT_EQ(master->solve(), Master::Status::GapLimit);
    EXPECT_DOUBLE_EQ(vrp.upper.value(), 4.0);
    ASSERT_FALSE(vrp.store.objectives.empty());
    EXPECT_DOUBLE_EQ(vrp.store.objectives.back(), 4.0);
    EXPECT_DOUBLE_EQ(vrp.node.lowerBound, 4.0);
    for (const Column& column : vrp.mapper.getColumnPool()) EXPECT_DOUBLE_EQ(column.ub, 1.0);
}

// Two equal path columns (as the pool could hold before duplicates were refused) each bounded
// by 1/2: customers 1 and 2 are covered once in total, every vertex, edge and target total is
// integral, but no route is used a whole number of times: not an integral solution.
TEST(MasterIntegral, FractionalPathColumnsAreNotIntegral) {
    TinyVrp vrp(TinyVrp::Options{});
    auto master = vrp.master();
    auto& pool = vrp.mapper.getColumnPool();
    for (int k = 0; k < 2; ++k)
        pool.emplace_back(Column::Type::Path, 3.0, 0.0, 0.5, 0, 0,
                          std::vector<std::uint32_t>{0, 3, 7}, std::vector<double>{}, false);
    pool.emplace_back(Column::Type::Path, 2.0, 0.0, 1.0, 0, 0, std::vector<std::uint32_t>{2, 8},
                      std::vector<double>{}, false);
    LpBuilder(vrp.u.logger, vrp.u.settings, vrp.u.exec, vrp.mapper, *vrp.lp, vrp.graphModels)
        .addCols({0, 1, 2}, 0, false);
    MasterTestAccess::SolveState state;
    ASSERT_EQ(MasterTestAccess::solveLp(*master, state, Timer::Type::LP), lp::LpInterface::Optimal);
    EXPECT_NEAR(vrp.lp->getColSol()[0], 0.5, 1e-9);
    EXPECT_FALSE(master->isFeasibleSolution());
    EXPECT_EQ(MasterTestAccess::getNumFractional(*master), 2u);
    // The same LP with the route once at 1 is integral.
    vrp.lp->setColBounds(0, 0.0, 1.0);
    vrp.lp->setColBounds(1, 0.0, 0.0);
    ASSERT_EQ(MasterTestAccess::solveLp(*master, state, Timer::Type::LP), lp::LpInterface::Optimal);
    EXPECT_TRUE(master->isFeasibleSolution());
}

struct LimitCase {
    const char* name;
    std::uint32_t timeLimit;
    std::uint32_t maxIterations;
    Master::Status expected;
    // The solve's deadline has passed: the LP solves stop at the library's time limit.
    bool deadlinePassed = false;
};

class MasterPhaseILimit : public ::testing::TestWithParam<LimitCase> {};

// A limit reached while artificial columns are still positive says nothing about feasibility:
// the node stays open with the limit's status, no report is made, and phase I is left.
TEST_P(MasterPhaseILimit, LimitInPhaseILeavesTheNodeOpen) {
    const LimitCase& c = GetParam();
    TinyVrp vrp(TinyVrp::Options{});
    vrp.u.settings.TimeLimit = c.timeLimit;
    vrp.u.settings.Master_MaxColIterations = c.maxIterations;
    if (c.deadlinePassed) vrp.context.deadline = Deadline(Timer::now() - std::chrono::seconds(1));
    vrp.u.settings.Infeasibility_Detect = true;
    vrp.u.settings.Infeasibility_ComputeIIS = true;
    auto master = vrp.master(Timer::now() - std::chrono::seconds(10));
    EXPECT_EQ(master->solve(), c.expected);
    EXPECT_FALSE(master->phaseIReport().has_value());
    EXPECT_FALSE(master->inPhaseI());
    EXPECT_EQ(vrp.lp->getNumCols(), 0);  // the artificial columns left with phase I
    EXPECT_EQ(vrp.node.lowerBound, -1e30);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterPhaseILimit,
    ::testing::Values(LimitCase{"TimeLimit", 1, 2147483647u, Master::Status::TimeLimit},
                      LimitCase{"IterationLimit", 0, 1, Master::Status::IterationLimit},
                      LimitCase{"Deadline", 0, 2147483647u, Master::Status::TimeLimit, true}),
    [](const auto& info) { return std::string(info.param.name); });

// 2 x(1) = 2 and x(1) <= 0 contradict. Phase I settles on visiting customer 1 once (artificial
// 1 on the upper side of x(1) <= 0) rather than never (artificial 2 on the equality), so the
// report names constraint 11 alone, with artificial value 1.
TEST(MasterPhaseI, InfeasibleModelIsReported) {
    TinyVrp::Options options;
    options.contradiction = true;
    TinyVrp vrp(options);
    vrp.u.settings.Infeasibility_Detect = true;
    vrp.u.settings.Infeasibility_ComputeIIS = true;
    auto master = vrp.master();
    EXPECT_EQ(master->solve(), Master::Status::Infeasible);
    ASSERT_TRUE(master->phaseIReport().has_value());
    const InfeasibilityReport& report = *master->phaseIReport();
    EXPECT_EQ(report.summary,
              "Structural infeasibility: 1 constraint with nonzero artificial variables");
    ASSERT_TRUE(report.iis.has_value());
    ASSERT_EQ(report.iis->constraints.size(), 1u);
    EXPECT_EQ(report.iis->constraints[0].description, "Original constraint 11");
    EXPECT_NEAR(report.iis->constraints[0].artificialValue, 1.0, 1e-9);
    EXPECT_FALSE(master->inPhaseI());
    EXPECT_EQ(vrp.node.lowerBound, -1e30);
}

// The same contradiction priced without the exact level: nothing more is found, but that proves
// nothing, so the node stays open.
TEST(MasterPhaseI, InfeasibilityNeedsAnExactPricing) {
    TinyVrp::Options options;
    options.contradiction = true;
    TinyVrp vrp(options);
    vrp.u.settings.Pricer_SkipExact = true;
    vrp.u.settings.Infeasibility_Detect = true;
    vrp.u.settings.Infeasibility_ComputeIIS = true;
    auto master = vrp.master();
    EXPECT_EQ(master->solve(), Master::Status::IterationLimit);
    EXPECT_FALSE(master->phaseIReport().has_value());
    EXPECT_FALSE(master->inPhaseI());
}

// While artificial columns are in the LP, rows stay and columns are not removed: the lazy row
// and the removal wait. Without the guard the builder would meet the artificial columns, which
// have no pool entry, and fail with "Index not found".
TEST(MasterPhaseI, NoRowChangesWhileArtificialColumnsAreIn) {
    TinyVrp::Options options;
    options.lazyEdgeRow = true;
    TinyVrp vrp(options);
    auto& pool = vrp.mapper.getColumnPool();
    pool.emplace_back(Column::Type::Path, 2.0, 0.0, 4.0, 0, 0, std::vector<std::uint32_t>{0, 6},
                      std::vector<double>{}, false);
    LpBuilder(vrp.u.logger, vrp.u.settings, vrp.u.exec, vrp.mapper, *vrp.lp, vrp.graphModels)
        .addCols({0}, 0, false);
    auto master = vrp.master();
    MasterTestAccess::changeToPhaseI(*master);
    EXPECT_EQ(vrp.lp->getNumCols(), 1 + 8);  // three equality rows and one ranged row: two each
    MasterTestAccess::SolveState state;
    MasterTestAccess::LoopState loop;
    loop.indices.rowsToAdd = {*vrp.lazyRow};
    loop.indices.colsToRemove = {0};
    pool.emplace_back(Column::Type::Path, 2.0, 0.0, 4.0, 0, 0, std::vector<std::uint32_t>{1, 7},
                      std::vector<double>{}, false);
    loop.indices.colsToAdd = {1};
    EXPECT_NO_THROW(MasterTestAccess::updateLp(*master, state, loop));
    EXPECT_EQ(vrp.lp->getNumRows(), 4);
    EXPECT_EQ(vrp.lp->getNumCols(), 1 + 8 + 1);
    EXPECT_TRUE(vrp.mapper.findColIndexToLpColIndex(0).has_value());
    // The column added in phase I enters with cost 0; leaving phase I restores the pool costs
    // and renumbers it behind the first column.
    MasterTestAccess::changeToPhaseII(*master);
    ASSERT_EQ(vrp.lp->getNumCols(), 2);
    EXPECT_EQ(vrp.mapper.colIndexToLpColIndex(1), 1);
    MasterTestAccess::SolveState again;
    ASSERT_EQ(MasterTestAccess::solveLp(*master, again, Timer::Type::LP), lp::LpInterface::Infeasible);
}

// Lazy row x(e3) <= 0 (edge 1->2 unused): the LP without it takes pair {1, 2} at 1/2, which
// violates it, so it enters; with it only {1, 3}, {2, 3} and singles remain: every cover costs
// 5 ({1, 3} + {2} or a mix), the bound is 5.
TEST(MasterLazy, ViolatedLazyRowEnters) {
    TinyVrp::Options options;
    options.lazyEdgeRow = true;
    TinyVrp vrp(options);
    auto master = vrp.master();
    // The integral cover of cost 5 meets the bound 5: the gap closes.
    EXPECT_EQ(master->solve(), Master::Status::GapLimit);
    EXPECT_DOUBLE_EQ(vrp.upper.value(), 5.0);
    EXPECT_TRUE(vrp.mapper.rowIndexToLpRowIndexExists(*vrp.lazyRow));
    EXPECT_NEAR(vrp.lp->getObjectiveValue(), 5.0, 1e-9);
    EXPECT_DOUBLE_EQ(vrp.node.lowerBound, 5.0);
    MasterTestAccess::storeLpSolution(*master);
    EXPECT_LE(MasterTestAccess::storedRowActivity(*master, *vrp.lazyRow), 1e-9);
}

struct LazyColumnCase {
    const char* name;
    bool variablesOutOfIdOrder;
    int threads = 1;
};

class MasterLazyColumn : public ::testing::TestWithParam<LazyColumnCase> {};

// Lazy variable y (cost 1.2) covers customer 1. It starts outside the LP and enters when its
// reduced cost 1.2 - pi(1) is negative (pi(1) = 1.5 at the pairs' optimum). Then y + {2, 3} =
// 4.2 is optimal and integral (duals 1.2, 1.5, 1.5 price every route at or above 0). The rows
// name y by its id, which need not be its pool index.
TEST_P(MasterLazyColumn, LazyColumnWithNegativeReducedCostEnters) {
    TinyVrp::Options options;
    options.lazyVariable = true;
    options.variablesOutOfIdOrder = GetParam().variablesOutOfIdOrder;
    options.threads = GetParam().threads;
    TinyVrp vrp(options);
    auto master = vrp.master(Timer::now(), 0.1);
    const Master::Status status = master->solve();
    EXPECT_TRUE(status == Master::Status::Feasible || status == Master::Status::GapLimit);
    const std::optional<int> lazyColumn = vrp.mapper.findColIndexToLpColIndex(0);
    ASSERT_TRUE(lazyColumn.has_value());
    EXPECT_NEAR(vrp.lp->getColSol()[static_cast<std::size_t>(*lazyColumn)], 1.0, 1e-9);
    EXPECT_NEAR(vrp.lp->getObjectiveValue(), 4.2, 1e-9);
    EXPECT_NEAR(vrp.upper.value(), 4.2, 1e-9);
    EXPECT_NEAR(vrp.node.lowerBound, 4.2, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterLazyColumn,
                         ::testing::Values(LazyColumnCase{"IdsInPoolOrder", false},
                                           LazyColumnCase{"IdsOutOfPoolOrder", true},
                                           LazyColumnCase{"IdsOutOfPoolOrderThreads8", true, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MasterLazy, StoredActivityCountsTailsAsTheLp) {
    TinyVrp vrp(TinyVrp::Options{});
    auto master = vrp.master();
    auto& pool = vrp.mapper.getColumnPool();
    // Route 0 -> 1 -> 2 -> 4 at 1: customers 1 and 2 visited once, sink 4 never counted.
    pool.emplace_back(Column::Type::Path, 3.0, 0.0, 1.0, 0, 0, std::vector<std::uint32_t>{0, 3, 7},
                      std::vector<double>{}, false);
    pool.emplace_back(Column::Type::Path, 2.0, 0.0, 1.0, 0, 0, std::vector<std::uint32_t>{2, 8},
                      std::vector<double>{}, false);
    LpBuilder(vrp.u.logger, vrp.u.settings, vrp.u.exec, vrp.mapper, *vrp.lp, vrp.graphModels)
        .addCols({0, 1}, 0, false);
    MasterTestAccess::SolveState state;
    ASSERT_EQ(MasterTestAccess::solveLp(*master, state, Timer::Type::LP), lp::LpInterface::Optimal);
    MasterTestAccess::storeLpSolution(*master);
    const std::vector<double>& rowActivity = vrp.lp->getColSol();
    ASSERT_EQ(rowActivity.size(), 2u);
    for (std::uint32_t r = 0; r < 4; ++r)
        EXPECT_NEAR(MasterTestAccess::storedRowActivity(*master, r), r < 3 ? 1.0 : 2.0, 1e-9) << r;
    EXPECT_EQ(master->getVertexValue(0, 4), 0.0);
    EXPECT_EQ(master->getVertexValue(0, 0), 2.0);
    EXPECT_EQ(master->getEdgeValue(0, 3), 1.0);
}

struct BoundCase {
    const char* name;
    bool lpDuals;
    bool skipExact;
    bool valid;
};

class MasterBoundProof : public ::testing::TestWithParam<BoundCase> {};

// At the LP optimum of the set partitioning no route has a negative reduced cost. The pricing
// pass proves the LP bound only when it ran the exact engines with the LP's own duals.
TEST_P(MasterBoundProof, LowerBoundOnlyFromExactPricingOfTheLpDuals) {
    const BoundCase& c = GetParam();
    TinyVrp::Options options;
    options.keepHeuristics = false;
    TinyVrp vrp(options);
    auto master = vrp.master();
    ASSERT_EQ(master->solve(), Master::Status::Fractional);
    vrp.u.settings.Pricer_SkipExact = c.skipExact;
    NodeStandIn child;
    child.nodeId = 1;
    child.nodeDepth = 1;
    Master childMaster(*master, child);
    MasterTestAccess::SolveState state;
    ASSERT_EQ(MasterTestAccess::solveLp(childMaster, state, Timer::Type::LP), lp::LpInterface::Optimal);
    MasterTestAccess::LoopState loop;
    loop.duals = MasterTestAccess::getDuals(childMaster, state);
    loop.lpDuals = c.lpDuals;
    const MasterTestAccess::PricingResult result = MasterTestAccess::solvePricing(childMaster, state, loop, true);
    EXPECT_FALSE(result.redo);
    EXPECT_FALSE(result.columnsGenerated);
    EXPECT_EQ(result.lowerBoundValid, c.valid);
    MasterTestAccess::checkClosedGap(childMaster, state, loop, result.lowerBoundValid, false,
                               "Master: GapLimit reached at updating LB");
    EXPECT_EQ(child.lowerBound, c.valid ? 5.0 : -1e30);
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterBoundProof,
                         ::testing::Values(BoundCase{"ExactWithLpDuals", true, false, true},
                                           BoundCase{"SmoothedDuals", false, false, false},
                                           BoundCase{"ExactSkipped", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A random capacitated routing on an acyclic graph: depot 0, customers 1 to n, sink n + 1; every
// customer reachable from the depot and to the sink, customer-to-customer edges forward only;
// costs in halves, loads 1 or 2 into customers, capacity 2 to 4.
testing::ResourceUserGraph randomRouting(std::mt19937_64& rng, std::uint32_t n) {
    const auto draw = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(rng);
    };
    testing::ResourceUserGraph g;
    g.numVertices = n + 2;
    std::vector<std::int32_t> load;
    const auto edge = [&](std::uint32_t from, std::uint32_t to, double cost, int consumption) {
        g.ends.emplace_back(from, to);
        g.costs.push_back(cost);
        load.push_back(consumption);
    };
    for (std::uint32_t c = 1; c <= n; ++c) edge(0, c, 0.5 * draw(2, 8), 1);
    for (std::uint32_t c = 1; c <= n; ++c) {
        for (std::uint32_t d = c + 1; d <= n; ++d) {
            if (draw(0, 9) < 6) edge(c, d, 0.5 * draw(0, 6), draw(1, 2));
        }
        edge(c, n + 1, 0.5 * draw(0, 4), 0);
    }
    const int capacity = draw(2, 4);
    g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                             std::vector<std::vector<std::int32_t>>{load},
                             std::vector<std::int32_t>{capacity}, 1, "load");
    g.windows.push_back({std::vector<int>(g.numVertices, 0),
                         std::vector<int>(g.numVertices, capacity),
                         std::vector<int>(load.begin(), load.end())});
    g.feasibilityRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "rule_load"));
    g.updateRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "rule_load"));
    return g;
}

// The LP over every feasible route, solved directly: customer rows = 1, route count in [0, n].
double enumeratedLpBound(const testing::ResourceUserGraph& g, std::uint32_t n, Logger& logger,
                         Settings& settings, Exec& exec) {
    std::vector<std::vector<std::uint32_t>> out(g.numVertices), routes;
    for (std::uint32_t e = 0; e < g.ends.size(); ++e) out[g.ends[e].first].push_back(e);
    std::vector<std::uint32_t> edges;
    const auto visit = [&](auto&& self, std::uint32_t v) -> void {
        if (v == n + 1) {
            if (testing::isFeasibleWalk(g, edges, 0, n + 1, true)) routes.push_back(edges);
            return;
        }
        for (const std::uint32_t e : out[v]) {
            edges.push_back(e);
            self(self, g.ends[e].second);
            edges.pop_back();
        }
    };
    visit(visit, 0);
    lp::LpHighs lp(logger, settings, exec);
    std::vector<double> lower(n + 1, 1.0), upper(n + 1, 1.0);
    lower[n] = 0.0;
    upper[n] = n;
    std::vector<int> rowStarts(n + 1, 0);
    lp.addRows(static_cast<int>(n + 1), lower.data(), upper.data(), 0, rowStarts.data(), nullptr,
               nullptr, false);
    for (const auto& route : routes) {
        double cost = 0.0;
        std::vector<int> rows;
        for (const std::uint32_t e : route) {
            cost += g.costs[e];
            if (g.ends[e].first != 0) rows.push_back(static_cast<int>(g.ends[e].first) - 1);
        }
        rows.push_back(static_cast<int>(n));
        const std::vector<double> values(rows.size(), 1.0);
        const int start = 0;
        const double columnLower = 0.0;
        const double columnUpper = kInf;
        lp.addCols(1, &cost, &columnLower, &columnUpper, static_cast<int>(rows.size()), &start,
                   rows.data(), values.data());
    }
    EXPECT_EQ(lp.solve(), lp::LpInterface::Optimal);
    return lp.getObjectiveValue();
}

struct OracleCase {
    const char* name;
    bool stabilisation;
    int threads;
};

class MasterRootOracle : public ::testing::TestWithParam<OracleCase> {};

// The node's proven bound after column generation equals the LP over all enumerated routes
// (the objective step is 1e-6, so the rounding moves it by at most that).
TEST_P(MasterRootOracle, BoundEqualsTheEnumeratedLp) {
    const OracleCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 104729);
        const std::uint32_t n = 5 + static_cast<std::uint32_t>(seed % 2);
        TinyVrp::Options options;
        options.spec = randomRouting(rng, n);
        options.customers = n;
        options.threads = c.threads;
        TinyVrp vrp(options);
        vrp.u.settings.Master_DualStabilisation = c.stabilisation;
        const double expected =
            enumeratedLpBound(*options.spec, n, vrp.u.logger, vrp.u.settings, vrp.u.exec);
        auto master = vrp.master(Timer::now(), 1e-6);
        const Master::Status status = master->solve();
        ASSERT_TRUE(testing::provesBound(status));
        EXPECT_NEAR(vrp.node.lowerBound, expected, 2e-6);
        EXPECT_GE(vrp.upper.value(), expected - 1e-9);
        expectDistinctPathColumns(vrp.mapper);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterRootOracle,
                         ::testing::Values(OracleCase{"Plain", false, 1},
                                           OracleCase{"Stabilised", true, 1},
                                           OracleCase{"Threads8", false, 8},
                                           OracleCase{"StabilisedThreads8", true, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same duals priced twice return the same paths; the second pass adds no pool column.
TEST(MasterColumns, PricedPathAlreadyInThePoolIsNotAddedAgain) {
    TinyVrp::Options options;
    options.keepHeuristics = false;
    TinyVrp vrp(options);
    auto& pool = vrp.mapper.getColumnPool();
    for (const std::vector<std::uint32_t>& edges :
         {std::vector<std::uint32_t>{0, 6}, {1, 7}, {2, 8}}) {
        pool.emplace_back(Column::Type::Path, 2.0, 0.0, 4.0, 0, 0, edges, std::vector<double>{},
                          false);
    }
    LpBuilder(vrp.u.logger, vrp.u.settings, vrp.u.exec, vrp.mapper, *vrp.lp, vrp.graphModels)
        .addCols({0, 1, 2}, 0, false);
    auto master = vrp.master();
    MasterTestAccess::SolveState state;
    ASSERT_EQ(MasterTestAccess::solveLp(*master, state, Timer::Type::LP), lp::LpInterface::Optimal);
    const std::vector<RowDual> duals = MasterTestAccess::getDuals(*master, state);
    std::vector<std::uint32_t> first, second;
    EXPECT_TRUE(MasterTestAccess::generateColumns(*master, duals, first, true));
    ASSERT_FALSE(first.empty());
    const std::size_t size = pool.size();
    // Columns that are not in the LP come back by their pool index.
    EXPECT_TRUE(MasterTestAccess::generateColumns(*master, duals, second, true));
    EXPECT_EQ(pool.size(), size);
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);
    // Once in the LP they are not queued again.
    LpBuilder(vrp.u.logger, vrp.u.settings, vrp.u.exec, vrp.mapper, *vrp.lp, vrp.graphModels)
        .addCols(first, 1, false);
    std::vector<std::uint32_t> third;
    MasterTestAccess::generateColumns(*master, duals, third, true);
    EXPECT_TRUE(third.empty());
    EXPECT_EQ(pool.size(), size);
    expectDistinctPathColumns(vrp.mapper);
}

// The status table of a real solve, read back from the log file: the header, then the line of
// the first LP (phase I: 8 artificial columns, dual objective 3, one per uncovered customer).
TEST(MasterStatusLog, HeaderAndFirstLine) {
    const std::string path = ::testing::TempDir() + "master_status.log";
    {
        TinyVrp vrp(TinyVrp::Options{});
        Logger fileLogger(6, 2, path);
        Master master(vrp.services(fileLogger), vrp.store, vrp.node,
                      testing::masterPricer(fileLogger, vrp.u.settings, vrp.u.exec, vrp.graphModels,
                                            vrp.graphData),
                      testing::masterSeparator(fileLogger, vrp.u.settings, vrp.u.exec,
                                               vrp.graphModels, vrp.mapper));
        vrp.u.settings.Master_PrintTimingDetails = true;
        EXPECT_EQ(master.solve(), Master::Status::Fractional);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find("] ", line.find("] ") + 2);
        lines.push_back(start == std::string::npos ? line : line.substr(start + 2));
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(kMasterStatusHeader));
    EXPECT_EQ(lines[1].substr(0, 111),
              "   0|         inf|        -inf|        -inf|           3|     phase1|     8|     4| "
              "    0|     0|"
              "     0|     0|");
    EXPECT_EQ(lines.back().rfind("Totals: ", 0), 0u);
    std::remove(path.c_str());
}

// An LP dump before every solve, named by node, iteration and solve kind: the first solve of
// the root, then the first solve of phase I, at iteration 0; later solves at their iteration.
TEST(MasterDump, LpDumpNames) {
    const std::filesystem::path directory =
        std::filesystem::path(::testing::TempDir()) / "master_dumps";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    TinyVrp vrp(TinyVrp::Options{});
    vrp.u.settings.Master_DumpLpFilename = (directory / "master.lp").string();
    // A symlink planted at a dump's name is replaced by the dump, never written through.
    const auto victim = directory / "victim.txt";
    std::ofstream(victim) << "precious\n";
    std::filesystem::create_symlink(victim, directory / "master_0_0_LP.lp");
    auto master = vrp.master();
    master->solve();
    for (const char* name : {"master_0_0_LP.lp", "master_0_0_LP1.lp", "master_0_1_LP.lp"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(directory / name)) << name;
        EXPECT_FALSE(std::filesystem::is_symlink(directory / name)) << name;
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "precious\n");
    std::filesystem::remove_all(directory);
}

// Farkas pricing instead of artificial columns: the infeasible first LP has no dual objective,
// its status line prints "-" for it, and pricing with the dual ray leads to the same bound 5.
// (The LP starts with one column: for an LP without columns the library reports infeasibility
// without a dual ray.)
TEST(MasterFarkas, FarkasPhaseIReachesTheLpBound) {
    const std::string path = ::testing::TempDir() + "master_farkas.log";
    {
        TinyVrp vrp(TinyVrp::Options{});
        vrp.u.settings.Master_UseFarkasPricing = true;
        vrp.u.settings.Master_MaxColIterations = 50;
        // One route to start from: the LP still leaves customers 2 and 3 uncovered.
        vrp.mapper.getColumnPool().emplace_back(Column::Type::Path, 2.0, 0.0, 4.0, 0, 0,
                                                std::vector<std::uint32_t>{0, 6}, std::vector<double>{}, false);
        LpBuilder(vrp.u.logger, vrp.u.settings, vrp.u.exec, vrp.mapper, *vrp.lp, vrp.graphModels)
            .addCols({0}, 0, false);
        Logger fileLogger(6, 2, path);
        Master master(vrp.services(fileLogger), vrp.store, vrp.node,
                      testing::masterPricer(fileLogger, vrp.u.settings, vrp.u.exec, vrp.graphModels,
                                            vrp.graphData),
                      testing::masterSeparator(fileLogger, vrp.u.settings, vrp.u.exec,
                                               vrp.graphModels, vrp.mapper));
        EXPECT_EQ(master.solve(), Master::Status::Fractional);
        EXPECT_NEAR(vrp.lp->getObjectiveValue(), 4.5, 1e-9);
        EXPECT_DOUBLE_EQ(vrp.node.lowerBound, 5.0);
        EXPECT_EQ(vrp.lp->getNumCols(), static_cast<int>(vrp.lpPaths().size()));
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find("] ", line.find("] ") + 2);
        lines.push_back(start == std::string::npos ? line : line.substr(start + 2));
    }
    ASSERT_GE(lines.size(), 2u);
    const std::string expected = "   0|         inf|        -inf|        -inf|           -|     phase1|     1|";
    EXPECT_EQ(lines[1].substr(0, expected.size()), expected);
    std::remove(path.c_str());
}

// Farkas pricing from an LP without columns: the library calls that LP empty and gives no dual
// ray, so this node's phase I uses artificial columns and reaches the same bound 5.
TEST(MasterFarkas, WithoutADualRayPhaseIUsesArtificialColumns) {
    TinyVrp vrp(TinyVrp::Options{});
    vrp.u.settings.Master_UseFarkasPricing = true;
    auto master = vrp.master();
    EXPECT_EQ(master->solve(), Master::Status::Fractional);
    EXPECT_FALSE(master->inPhaseI());
    EXPECT_NEAR(vrp.lp->getObjectiveValue(), 4.5, 1e-9);
    EXPECT_DOUBLE_EQ(vrp.node.lowerBound, 5.0);
    // The artificial columns are gone, and the path columns carry their costs again.
    EXPECT_EQ(vrp.lp->getNumCols(), static_cast<int>(vrp.lpPaths().size()));
}

}  // namespace
}  // namespace tarvek
