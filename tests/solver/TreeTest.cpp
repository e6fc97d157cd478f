#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <variant>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <tuple>
#include <vector>

#include "master/Column.hpp"
#include "master/LpHighs.hpp"
#include "master/Row.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "solver/Brancher.hpp"
#include "solver/BranchNode.hpp"
#include "solver/Solution.hpp"
#include "solver/TarvekSolver.hpp"
#include "solver/TreeManager.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ResourceUserModels.hpp"
#include "support/RoutingMasters.hpp"

namespace tarvek {
namespace {

constexpr double kCostTolerance = 1e-6;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr double kNone = std::numeric_limits<double>::infinity();
// Seconds a solve with a 1 s limit may take on a loaded machine.
constexpr double kTimeLimitSlack = 8.0;

void quiet(IModel& model, std::uint32_t threads, const std::string& logFile = "") {
    model.setParam("LogLevel", 6u);
    model.setParam("LogLevelFile", 2u);
    model.setParam("LogFilepath", logFile);
    model.setParam("NumThreads", threads);
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A solution of a routing model checked apart from the solver: every route integral and a
// feasible walk of the user graph from the depot back to its copy, every customer visited once,
// the cost the routes' sum.
void expectValidRoutes(const ISolution& solution, const testing::RoutingSpec& spec,
                       const testing::ResourceUserGraph& user) {
    std::vector<double> visits(spec.customers + 2, 0.0);
    double cost = 0.0;
    for (const IPath& route : solution.paths) {
        EXPECT_NEAR(route.x, std::round(route.x), 1e-6);
        std::vector<std::uint32_t> edges;
        for (const IEdge* edge : route.edges) {
            edges.push_back(static_cast<std::uint32_t>(edge->id.value));
            cost += route.x * user.costs[edges.back()];
            visits[edge->target.value] += route.x;
        }
        EXPECT_TRUE(testing::isFeasibleWalk(user, edges, 0, spec.customers + 1, true))
            << "a route breaks its rules or revisits a vertex";
    }
    for (std::uint32_t c = 1; c <= spec.customers; ++c) EXPECT_NEAR(visits[c], 1.0, 1e-6) << "customer " << c;
    EXPECT_NEAR(solution.cost, cost, 1e-6);
}

// Six customers and as many vehicles: small enough for the trees of the tests to stay small.
testing::RoutingSpec sixCustomers(std::uint64_t seed) {
    testing::RoutingSpec spec;
    spec.customers = 6;
    spec.vehicles = 6;
    spec.seed = seed;
    return spec;
}

// Checks that the solution covers each customer once with feasible routes and costs what it says.
void expectValidRouting(const ISolution& s, const testing::RoutingSpec& spec, const testing::ResourceUserGraph& g) {
    std::vector<int> visits(spec.customers + 2, 0);
    double cost = 0.0;
    for (const IPath& p : s.paths) {
        std::vector<std::uint32_t> edges;
        for (const IEdge* e : p.edges) edges.push_back(e->id.value);
        EXPECT_TRUE(testing::isFeasibleWalk(g, edges, 0, spec.customers + 1, true));
        for (const std::uint32_t e : edges) {
            cost += g.costs[e];
            ++visits[g.ends[e].first];
        }
    }
    for (std::uint32_t i = 1; i <= spec.customers; ++i) EXPECT_EQ(visits[i], 1) << "customer " << i;
    EXPECT_NEAR(cost, s.cost, 1e-5);
}

// Solves the routing model of `spec` as if 70.5 s of a limit of 100 s had passed (past the first
// stop, so the root's master stops at its first check), one node, logging to `path` (replaced);
// `configure` sets further parameters. Checks the routes of the best solution and returns its
// cost (infinity when there is none: the caller's ASSERT on the solutions has failed then).
template <class Configure>
double solvePastFirstStop(const testing::RoutingSpec& spec, const std::string& path, Configure&& configure) {
    testing::RoutingGraph rg = testing::routingUserGraph(spec);
    std::remove(path.c_str());
    IModel model("vrp");
    quiet(model, 1);
    model.setParam("TimeLimit", 100u);
    model.setParam("TreeManager_MaxBranchNodes", 1u);
    configure(model);
    testing::buildRoutingModel(model, spec, rg.user, std::move(rg.neighbourhoods));
    Logger logger(6, 2, path);
    TarvekSolver solver(model, logger);
    EXPECT_NE(solver.solve(Timer::now() - std::chrono::milliseconds(70500)), IModel::Status::Infeasible);
    const std::vector<ISolution> solutions = solver.getISolutions();
    EXPECT_FALSE(solutions.empty());
    if (solutions.empty()) return kNone;
    expectValidRoutes(solutions.front(), spec, rg.user);
    return solutions.front().cost;
}

struct RoutingCase {
    const char* name;
    std::uint32_t customers;
    std::uint32_t vehicles;
    int windowWidth;
    int capacity;
    std::uint32_t threads;
};

class TreeRouting : public ::testing::TestWithParam<RoutingCase> {};

// Random small routing models solved to proven optimality agree with the route enumeration and
// subset dynamic programme, for every seed, serially and with eight threads.
TEST_P(TreeRouting, MatchesSubsetDynamicProgramme) {
    const RoutingCase& c = GetParam();
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = c.customers;
        spec.vehicles = c.vehicles;
        spec.seed = seed;
        spec.windowWidth = c.windowWidth;
        spec.capacity = c.capacity;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        const std::optional<double> optimum = testing::routingOptimumByEnumeration(spec, rg.user);
        IModel model("vrp");
        quiet(model, c.threads);
        testing::buildRoutingModel(model, spec, rg.user);
        const IModel::Status status = model.solve();
        if (!optimum) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ASSERT_EQ(status, IModel::Status::Optimal);
        ASSERT_GE(model.getNumSolutions(), 1u);
        EXPECT_NEAR(model.getSolution(0)->cost, *optimum, kCostTolerance);
        expectValidRouting(*model.getSolution(0), spec, rg.user);
        ++solved;
    }
    EXPECT_GE(solved, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeRouting,
    ::testing::Values(RoutingCase{"FiveCustomersSerial", 5, 5, 30, 10, 1},
                      RoutingCase{"SixCustomersTightCapacitySerial", 6, 6, 30, 7, 1},
                      RoutingCase{"SevenCustomersSerial", 7, 7, 40, 10, 1},
                      RoutingCase{"SevenCustomersTwoVehicles", 7, 3, 60, 14, 1},
                      RoutingCase{"SixCustomersEightThreads", 6, 6, 30, 10, 8},
                      RoutingCase{"SevenCustomersEightThreads", 7, 7, 40, 10, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The optimum does not depend on the thread count.
TEST(TreeRouting, OneAndEightThreadsReachTheSameOptimum) {
    for (std::uint64_t seed = 11; seed <= 14; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 7;
        spec.vehicles = 7;
        spec.seed = seed;
        spec.windowWidth = 40;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        std::vector<std::optional<double>> costs;
        for (const std::uint32_t threads : {1u, 8u}) {
            IModel model("vrp");
            quiet(model, threads);
            testing::buildRoutingModel(model, spec, rg.user);
            const IModel::Status status = model.solve();
            costs.push_back(status == IModel::Status::Optimal ? std::optional(model.getSolution(0)->cost)
                                                              : std::nullopt);
        }
        ASSERT_EQ(costs[0].has_value(), costs[1].has_value());
        if (costs[0]) {
            EXPECT_NEAR(*costs[0], *costs[1], kCostTolerance);
        }
    }
}

// The routing graph `g` with one more vertex at id 1 that has edges out to every customer and
// none in: presolve removes it and shifts every later vertex down by one inner id. The depot keeps
// id 0; customer i becomes i + 1, the depot copy n + 2.
testing::ResourceUserGraph withUnreachableVertexFirst(const testing::ResourceUserGraph& g,
                                                      std::uint32_t customers) {
    const auto shifted = [](std::uint32_t v) { return v == 0 ? 0 : v + 1; };
    testing::ResourceUserGraph h;
    h.numVertices = g.numVertices + 1;
    std::vector<testing::WindowView> windows(g.windows.size());
    for (std::size_t r = 0; r < g.windows.size(); ++r) {
        const testing::WindowView& w = g.windows[r];
        windows[r].lower = w.lower;
        windows[r].upper = w.upper;
        // The new vertex's window is the depot's.
        windows[r].lower.insert(windows[r].lower.begin() + 1, w.lower[0]);
        windows[r].upper.insert(windows[r].upper.begin() + 1, w.upper[0]);
    }
    for (std::uint32_t e = 0; e < g.ends.size(); ++e) {
        h.ends.emplace_back(shifted(g.ends[e].first), shifted(g.ends[e].second));
        h.costs.push_back(g.costs[e]);
        for (std::size_t r = 0; r < g.windows.size(); ++r)
            windows[r].consumption.push_back(g.windows[r].consumption[e]);
    }
    // The depot's edge to customer i is edge i - 1: the new vertex's edges copy them.
    for (std::uint32_t i = 1; i <= customers; ++i) {
        h.ends.emplace_back(1, i + 1);
        h.costs.push_back(0.0);
        for (std::size_t r = 0; r < g.windows.size(); ++r)
            windows[r].consumption.push_back(g.windows[r].consumption[i - 1]);
    }
    const auto table = [](const std::vector<int>& values) {
        return std::vector<std::int32_t>(values.begin(), values.end());
    };
    // The routing graph's resources: a time window, then a load under one capacity.
    h.resources.emplace_back(
        std::vector<std::vector<std::int32_t>>{table(windows[0].lower), table(windows[0].upper)},
        std::vector<std::vector<std::int32_t>>{table(windows[0].consumption)},
        std::vector<std::int32_t>{}, 1, "time");
    h.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                             std::vector<std::vector<std::int32_t>>{table(windows[1].consumption)},
                             std::vector<std::int32_t>{windows[1].upper[0]}, 1, "load");
    h.feasibilityRules = g.feasibilityRules;
    h.updateRules = g.updateRules;
    h.windows = std::move(windows);
    return h;
}

// Rows on the customers of a graph that presolve renumbers: the duals of the customer rows must
// reach the pricing under the customers' new ids, or the bound and the tree go astray. The
// optimum is that of the graph without the extra vertex, by enumeration.
TEST(TreeRouting, CustomerRowsFollowTheRenumberedGraph) {
    int solved = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 6;
        spec.vehicles = 6;
        spec.seed = seed;
        spec.windowWidth = 30;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        const std::optional<double> optimum = testing::routingOptimumByEnumeration(spec, rg.user);
        const testing::ResourceUserGraph g = withUnreachableVertexFirst(rg.user, spec.customers);
        const std::uint32_t n = spec.customers;
        IModel model("vrp");
        quiet(model, 1);
        const IGraph& graph = model.addGraph(testing::modelEdges(g.ends), g.costs, {}, g.resources,
                                             IGraph::PathSense::Simple, {},
                                             testing::everyVertexIsANeighbour(g.numVertices));
        model.addSubproblem(graph, VertexId{0}, VertexId{n + 2}, 0.0, 0.0,
                            static_cast<double>(spec.vehicles), IVariable::Domain::Integer,
                            g.feasibilityRules, g.updateRules);
        for (std::uint32_t i = 1; i <= n; ++i) {
            std::unordered_map<GraphId, LinearGraphExpr> exprs;
            exprs[graph.id].vertexTerms.push_back({1.0, graph.vertices[i + 1]});
            model.addConstraint({}, {}, std::move(exprs), IConstraint::Sense::Equal, 1.0);
        }
        const IModel::Status status = model.solve();
        if (!optimum) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ASSERT_EQ(status, IModel::Status::Optimal);
        ASSERT_GE(model.getNumSolutions(), 1u);
        const ISolution& s = *model.getSolution(0);
        EXPECT_NEAR(s.cost, *optimum, kCostTolerance);
        std::vector<int> visits(g.numVertices, 0);
        for (const IPath& p : s.paths) {
            std::vector<std::uint32_t> edges;
            for (const IEdge* e : p.edges) edges.push_back(e->id.value);
            EXPECT_TRUE(testing::isFeasibleWalk(g, edges, 0, n + 2, true));
            for (const std::uint32_t e : edges) ++visits[g.ends[e].first];
        }
        for (std::uint32_t i = 1; i <= n; ++i) EXPECT_EQ(visits[i + 1], 1) << "customer " << i;
        ++solved;
    }
    EXPECT_GE(solved, 3);
}

// min 2x + y, x + y >= 1.5, x in {0, 1}, y in {0, 1, 2}: the root LP takes y = 1.5 (cost 1.5).
// The tree branches on y: y <= 1 needs x = 1 (cost 3), y >= 2 costs 2, the optimum.
// With one node the root stays fractional: NodeLimit, one node line, and no solution is claimed
// optimal.
TEST(TreeLimits, NodeLimitOneOnAFractionalRoot) {
    struct Case {
        std::uint32_t maxNodes;
        IModel::Status status;
        std::size_t nodeLines;
    };
    for (const Case& c : {Case{1, IModel::Status::NodeLimit, 1}, Case{0, IModel::Status::Optimal, 3}}) {
        SCOPED_TRACE(c.maxNodes);
        const std::string path = ::testing::TempDir() + "tree_node_limit.log";
        std::remove(path.c_str());
        {
            IModel model("lp");
            quiet(model, 1, path);
            model.setParam("TreeManager_MaxBranchNodes", c.maxNodes);
            const IVariable& x = model.addVariable(2.0, 0.0, 1.0, IVariable::Domain::Integer);
            const IVariable& y = model.addVariable(1.0, 0.0, 2.0, IVariable::Domain::Integer);
            model.addConstraint({{1.0, x.id}, {1.0, y.id}}, {}, {}, IConstraint::Sense::GreaterEqual, 1.5);
            EXPECT_EQ(model.solve(), c.status);
            if (c.status == IModel::Status::Optimal) {
                ASSERT_GE(model.getNumSolutions(), 1u);
                EXPECT_NEAR(model.getSolution(0)->cost, 2.0, kCostTolerance);
            }
        }
        std::size_t nodeLines = 0;
        for (const std::string& line : readLines(path))
            if (line.find("Node ") != std::string::npos && line.find("Tree=") != std::string::npos) ++nodeLines;
        EXPECT_EQ(nodeLines, c.nodeLines);
    }
}

// Across the node lines of a search the global lower bound never falls and the global upper
// bound never rises; the root's line shows 1/1 in its Tree field.
TEST(TreeLimits, NodeLinesHaveMonotoneBounds) {
    int searched = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::string path = ::testing::TempDir() + "tree_node_lines.log";
        std::remove(path.c_str());
        testing::RoutingSpec spec;
        spec.customers = 7;
        spec.vehicles = 7;
        spec.seed = seed;
        spec.windowWidth = 40;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        {
            IModel model("vrp");
            quiet(model, 1, path);
            testing::buildRoutingModel(model, spec, rg.user);
            model.solve();
        }
        // The text between "key=" and the next comma of a node line.
        const auto field = [](const std::string& text, const std::string& key) {
            const std::size_t begin = text.find(key + "=") + key.size() + 1;
            return text.substr(begin, text.find(',', begin) - begin);
        };
        double lastUpper = kNone, lastLower = -kNone;
        int lines = 0;
        for (const std::string& text : readLines(path)) {
            if (text.find("Node ") == std::string::npos || text.find("Tree=") == std::string::npos) continue;
            if (lines == 0) {
                EXPECT_EQ(field(text, "Tree"), "1/1");
            }
            ++lines;
            const auto parse = [](const std::string& s) {
                if (s == "inf") return kNone;
                if (s == "-inf") return -kNone;
                return std::stod(s);
            };
            const double upper = parse(field(text, "GUB"));
            const double lower = parse(field(text, "GLB"));
            EXPECT_LE(upper, lastUpper + 1e-9);
            EXPECT_GE(lower, lastLower - 1e-9);
            lastUpper = upper;
            lastLower = lower;
        }
        EXPECT_GE(lines, 1);
        if (lines > 1) ++searched;
    }
    EXPECT_GE(searched, 1);
}

// The rescue MIP's time comes out of the limit. A solve started 9.2 s before the end of its 10 s
// limit has passed the point where a search without a solution stops (a reserve of 1 s before
// the limit): the search stops at its first check, and the restricted master's columns solved as
// a MIP in the 0.8 s left still give an integral solution (and the search, which gets what is
// left back, may prove it optimal). A solve whose whole limit has passed (started 1.2 s ago with
// a 1 s limit) has no time for the MIP: it ends without a solution instead of running past the
// limit. min 2x + y, x + y >= 1.5, x in {0, 1}, y in {0, 1, 2}: the integral solutions cost 2
// (y = 2) and 3.
struct RescueTimeCase {
    const char* name;
    std::uint32_t limit;
    std::chrono::milliseconds startedAgo;
    bool solution;
};

class RescueWithinTheLimit : public ::testing::TestWithParam<RescueTimeCase> {};

TEST_P(RescueWithinTheLimit, RunsOnlyInTheTimeLeft) {
    const RescueTimeCase& c = GetParam();
    IModel model("lp");
    quiet(model, 1);
    model.setParam("TimeLimit", c.limit);
    const IVariable& x = model.addVariable(2.0, 0.0, 1.0, IVariable::Domain::Integer);
    const IVariable& y = model.addVariable(1.0, 0.0, 2.0, IVariable::Domain::Integer);
    model.addConstraint({{1.0, x.id}, {1.0, y.id}}, {}, {}, IConstraint::Sense::GreaterEqual, 1.5);
    Logger logger(6, 6, "");
    TarvekSolver solver(model, logger);
    const auto begin = std::chrono::steady_clock::now();
    const IModel::Status status = solver.solve(Timer::now() - c.startedAgo);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 8.0);
    const std::vector<ISolution> solutions = solver.getISolutions();
    if (!c.solution) {
        EXPECT_EQ(status, IModel::Status::TimeLimit);
        EXPECT_TRUE(solutions.empty());
        return;
    }
    ASSERT_FALSE(solutions.empty());
    if (status == IModel::Status::Optimal) {
        EXPECT_NEAR(solutions.front().cost, 2.0, kCostTolerance);
    } else {
        EXPECT_EQ(status, IModel::Status::TimeLimit);
    }
    const ISolution& best = solutions.front();
    std::map<VariableId, double> values;
    for (const IVariableX& v : best.variables) values[v.variable->id] = v.x;
    const double xv = values[x.id], yv = values[y.id];
    EXPECT_NEAR(xv, std::round(xv), 1e-6);
    EXPECT_NEAR(yv, std::round(yv), 1e-6);
    EXPECT_GE(xv + yv, 1.5);
    EXPECT_NEAR(best.cost, 2.0 * xv + yv, kCostTolerance);
    EXPECT_LE(solver.networkSolver().lowerBound().value(), 2.0 + kCostTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RescueWithinTheLimit,
    ::testing::Values(RescueTimeCase{"InTheReserve", 10, std::chrono::milliseconds(9200), true},
                      RescueTimeCase{"AfterTheLimit", 1, std::chrono::milliseconds(1200), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A search that reaches its deadline without a solution dives for one from the LP it holds, and
// a solution from the dive hands the search the rest of the limit back. The solve starts 70.5 s
// into a limit of 100 s: past the point where a search without a solution stops (the rescue MIP's
// reserve of 10 s and the dive's 30 s before it), so on any machine the root's column
// generation stops at its first check, with nothing but phase I ahead of it, and the dive has
// 19.5 s. With cuts (the routing settings) and without. The node limit keeps the resumed search
// to the root. The routes are checked one by one: rules kept, every customer visited once, the
// cost their sum.
TEST(TreeLimits, DeadlineWithoutSolutionDivesForOne) {
    if (kSanitized) GTEST_SKIP() << "sanitized builds dive far slower than the time the test leaves";
    for (const bool cuts : {true, false}) {
        SCOPED_TRACE(cuts);
        const testing::RoutingSpec spec = testing::routingFamilySpec(testing::RoutingFamily::RandomWide, 20, 3);
        const std::string path = ::testing::TempDir() + "tree_first_solution_dive.log";
        const double cost = solvePastFirstStop(spec, path, [&](IModel& model) {
            model.setParam("Master_Cut_UseSubsetRow", cuts);
            model.setParam("Master_NgSet_SepBeforeExact", !cuts);
        });
        ASSERT_NE(cost, kNone);
        bool dived = false;
        for (const std::string& line : readLines(path))
            dived = dived || line.find("the dives ended Feasible") != std::string::npos;
        EXPECT_TRUE(dived);
    }
}

// A quick dive that leaves a solution more than 5% above the bound is followed at once by careful
// dives for the MIP's reserve (10 s of a limit of 100 s), not only in the limit's last tenth;
// the late stop's dives are the only ones the search had before. Each solve starts 70.5 s
// into the limit, past the first stop, so the root's master stops at its first check and the
// quick dive runs from the LP it holds. Its gap is read from its last dive line, which measures
// the solution against the root's own bound (the search's bound is never above it, so a gap
// above 5% there is one for the search too; a root stopped in phase I has no bound yet, and a
// solution of unknown gap counts as poor). Careful dives for more than the late stop's 5 s can
// only be those of the first stop. The cases are chosen so that some quick dives end poor; the
// solution is checked route by route and is never worse than the quick dive's.
TEST(TreeLimits, PoorQuickDiveIsFollowedByCarefulDives) {
    if (kSanitized) GTEST_SKIP() << "sanitized builds dive far slower than the time the test leaves";
    struct Case {
        testing::RoutingFamily family;
        std::uint32_t customers;
        std::uint64_t seed;
    };
    const std::vector<Case> cases{{testing::RoutingFamily::RandomWide, 20, 3},
                                  {testing::RoutingFamily::RandomWide, 25, 5},
                                  {testing::RoutingFamily::ClusteredWide, 25, 2},
                                  {testing::RoutingFamily::RandomTight, 25, 4}};
    int poor = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(testing::routingFamilyName(c.family)) + " " + std::to_string(c.seed));
        const testing::RoutingSpec spec = testing::routingFamilySpec(c.family, c.customers, c.seed);
        const std::string path = ::testing::TempDir() + "tree_poor_quick_dive.log";
        const double finalCost = solvePastFirstStop(spec, path, [](IModel&) {});
        ASSERT_NE(finalCost, kNone);
        const std::vector<std::string> lines = readLines(path);
        const auto find = [&](std::size_t from, const char* text) {
            for (std::size_t i = from; i < lines.size(); ++i)
                if (lines[i].find(text) != std::string::npos) return i;
            return lines.size();
        };
        const auto number = [](const std::string& line, const char* before, const char* after) {
            const std::size_t at = line.find(before) + std::string(before).size();
            return std::stod(line.substr(at, line.find(after, at) - at));
        };
        const std::size_t quick = find(0, "Time limit: quick dives for a first solution");
        ASSERT_LT(quick, lines.size());
        const std::size_t ended = find(quick, "Time limit: the dives ended");
        ASSERT_LT(ended, lines.size());
        double gap = -1.0;
        double quickCost = kNone;
        for (std::size_t i = quick; i < ended; ++i) {
            if (lines[i].find("GGap=") == std::string::npos || lines[i].find("GUB=") == std::string::npos) continue;
            gap = number(lines[i], "GGap=", "%");
            quickCost = number(lines[i], "GUB=", ",");
        }
        bool firstStopDives = false;
        for (std::size_t i = find(0, "careful dives for a better solution for "); i < lines.size();
             i = find(i + 1, "careful dives for a better solution for "))
            firstStopDives = firstStopDives || number(lines[i], "solution for ", " s") > 6.0;
        if (gap > 5.0) {
            EXPECT_TRUE(firstStopDives) << "the quick dive ended " << gap << "% above the bound";
            ++poor;
        }
        EXPECT_LE(finalCost, quickCost + kCostTolerance);
    }
    EXPECT_GE(poor, 1) << "no case's quick dive ended poor: the cases test nothing";
}

// A search whose solution lies far above its bound stops at a late point (90 s of a limit of
// 100 s, where the MIP's reserve of 10 s begins): careful dives for half of it and then the
// restricted master MIP, started from that solution, look for a better one, and the search gets
// the rest of the limit. Every customer on a route of its own (the start paths) is such a
// solution; the solve starts 90.5 s into the limit, past the point, so the root's master stops at
// its first check with that solution stored. The search then proves
// the optimum (checked by enumeration); the log shows the dives and the MIP from the solution.
TEST(TreeLimits, DeadlineWithAPoorSolutionDivesForABetterOne) {
    if (kSanitized) GTEST_SKIP() << "sanitized builds dive far slower than the time the test leaves";
    testing::RoutingSpec spec;
    spec.customers = 7;
    spec.vehicles = 7;
    spec.seed = 2;
    const testing::RoutingGraph rg = testing::routingUserGraph(spec);
    const std::optional<double> optimum = testing::routingOptimumByEnumeration(spec, rg.user);
    ASSERT_TRUE(optimum);
    const std::string path = ::testing::TempDir() + "tree_better_solution_dive.log";
    std::remove(path.c_str());
    {
        IModel model("stop");
        quiet(model, 1);
        model.setParam("TimeLimit", 100u);
        testing::buildRoutingModel(model, spec, rg.user);
        const std::uint32_t n = spec.customers;
        std::vector<IPath> alone;
        double aloneCost = 0.0;
        for (std::uint32_t customer = 1; customer <= n; ++customer) {
            const auto& edges = model.graphs()[0].edges;
            const std::size_t out = customer - 1;
            const std::size_t back = n + n * (n - 1) + customer - 1;
            aloneCost += rg.user.costs[out] + rg.user.costs[back];
            alone.emplace_back(model.subproblems()[0], std::vector<const IEdge*>{&edges[out], &edges[back]}, 0.0);
        }
        // The start solution must be poor for the test to say anything.
        ASSERT_GT(aloneCost, 1.06 * *optimum);
        model.addPaths(alone);
        Logger logger(6, 2, path);
        TarvekSolver solver(model, logger);
        EXPECT_EQ(solver.solve(Timer::now() - std::chrono::milliseconds(90500)), IModel::Status::Optimal);
        const std::vector<ISolution> solutions = solver.getISolutions();
        ASSERT_FALSE(solutions.empty());
        expectValidRoutes(solutions.front(), spec, rg.user);
        EXPECT_NEAR(solutions.front().cost, *optimum, kCostTolerance);
    }
    bool dived = false;
    bool fromBest = false;
    for (const std::string& line : readLines(path)) {
        dived = dived || line.find("Time limit: careful dives for a better solution") != std::string::npos;
        fromBest = fromBest || (line.find("as a MIP for") != std::string::npos &&
                                line.find("from the best solution") != std::string::npos);
    }
    EXPECT_TRUE(dived);
    EXPECT_TRUE(fromBest);
}

// The point where a search without a solution stops only makes room for the first solution:
// after it (and the dive and the rescue MIP it leaves time for) the search gets the rest of the
// limit, and the stopped node solves on. Each solve starts far past that point with most of its
// limit left, so on any machine the root's master stops at its first check and the resumed search
// has seconds for a model it closes in milliseconds: Optimal, never a TimeLimit well before the
// limit (the search used to end at the point, with most of the limit unused). The cases:
// - the node's own solution: every customer on a route of its own given as start paths, so the
//   root's first LP is integral and its master stores that solution before the check stops it,
//   with the dive and without;
// - no solution from the rescue MIP (without start paths or the dive the LP the root's master
//   stopped in phase I holds no path): the search finds one itself;
// - the rescue MIP's solution, without the dive (MIPHeuristicEmphasis 0), and the dive's or the
//   MIP's with it: min 2x + y, x + y >= 1.5, x in {0, 1}, y in {0, 1, 2}, whose LP is fractional.
// The solution is checked apart from the solver: the routes one by one against the rules, every
// customer visited once, the cost their sum and the optimum by enumeration; x and y integral,
// the row kept and the cost 2 (the cheapest of the six integral points).
struct FirstSolutionStopCase {
    const char* name;
    bool routing;
    bool startPaths;
    double emphasis;
    std::chrono::milliseconds startedAgo;
};

class FirstSolutionStop : public ::testing::TestWithParam<FirstSolutionStopCase> {};

TEST_P(FirstSolutionStop, SearchGetsTheRestOfTheLimit) {
    const FirstSolutionStopCase& c = GetParam();
    Logger logger(6, 6, "");
    IModel model("stop");
    quiet(model, 1);
    model.setParam("TimeLimit", 100u);
    model.setParam("MIPHeuristicEmphasis", c.emphasis);
    if (!c.routing) {
        const IVariable& x = model.addVariable(2.0, 0.0, 1.0, IVariable::Domain::Integer);
        const IVariable& y = model.addVariable(1.0, 0.0, 2.0, IVariable::Domain::Integer);
        model.addConstraint({{1.0, x.id}, {1.0, y.id}}, {}, {}, IConstraint::Sense::GreaterEqual, 1.5);
        TarvekSolver solver(model, logger);
        EXPECT_EQ(solver.solve(Timer::now() - c.startedAgo), IModel::Status::Optimal);
        const std::vector<ISolution> solutions = solver.getISolutions();
        ASSERT_FALSE(solutions.empty());
        std::map<VariableId, double> values;
        for (const IVariableX& v : solutions.front().variables) values[v.variable->id] = v.x;
        const double xv = values[x.id], yv = values[y.id];
        EXPECT_NEAR(xv, std::round(xv), 1e-6);
        EXPECT_NEAR(yv, std::round(yv), 1e-6);
        EXPECT_GE(xv + yv, 1.5);
        EXPECT_NEAR(solutions.front().cost, 2.0 * xv + yv, kCostTolerance);
        EXPECT_NEAR(solutions.front().cost, 2.0, kCostTolerance);
        return;
    }
    testing::RoutingSpec spec;
    spec.customers = 7;
    spec.vehicles = 7;
    spec.seed = 2;
    const testing::RoutingGraph rg = testing::routingUserGraph(spec);
    const std::optional<double> optimum = testing::routingOptimumByEnumeration(spec, rg.user);
    ASSERT_TRUE(optimum);
    testing::buildRoutingModel(model, spec, rg.user);
    // Edge c - 1 leaves the depot for customer c, edge n + n (n - 1) + c - 1 brings c back.
    const std::uint32_t n = spec.customers;
    std::vector<IPath> alone;
    for (std::uint32_t customer = 1; customer <= n; ++customer) {
        const auto& edges = model.graphs()[0].edges;
        alone.emplace_back(model.subproblems()[0],
                           std::vector<const IEdge*>{&edges[customer - 1], &edges[n + n * (n - 1) + customer - 1]},
                           0.0);
    }
    if (c.startPaths) model.addPaths(alone);
    TarvekSolver solver(model, logger);
    EXPECT_EQ(solver.solve(Timer::now() - c.startedAgo), IModel::Status::Optimal);
    const std::vector<ISolution> solutions = solver.getISolutions();
    ASSERT_FALSE(solutions.empty());
    expectValidRoutes(solutions.front(), spec, rg.user);
    EXPECT_NEAR(solutions.front().cost, *optimum, kCostTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstSolutionStop,
    ::testing::Values(FirstSolutionStopCase{"NodesOwnWithDive", true, true, 0.05, std::chrono::milliseconds(70500)},
                      FirstSolutionStopCase{"NodesOwnWithoutDive", true, true, 0.0, std::chrono::milliseconds(90500)},
                      FirstSolutionStopCase{"NothingFromTheRescue", true, false, 0.0, std::chrono::milliseconds(90500)},
                      FirstSolutionStopCase{"RescueWithoutDive", false, false, 0.0, std::chrono::milliseconds(90500)},
                      FirstSolutionStopCase{"DiveOrRescue", false, false, 0.05, std::chrono::milliseconds(70500)}),
    [](const auto& info) { return std::string(info.param.name); });

// A model without master constraints is priced once per subproblem: a run that the deadline
// stopped proves nothing, so the solve ends with TimeLimit, not Optimal; without a deadline
// that has passed the same model is solved to optimality.
TEST(TreeLimits, PricingOnlyModelPastTheDeadlineIsTimeLimit) {
    testing::RoutingSpec spec;
    spec.customers = 8;
    spec.seed = 5;
    const testing::RoutingGraph rg = testing::routingUserGraph(spec);
    IModel model("path");
    quiet(model, 1);
    model.setParam("TimeLimit", 1u);
    const IGraph& graph = model.addGraph(testing::modelEdges(rg.user.ends), rg.user.costs, {}, rg.user.resources,
                                         IGraph::PathSense::Simple, {},
                                         testing::everyVertexIsANeighbour(rg.user.numVertices));
    model.addSubproblem(graph, VertexId{0}, VertexId{spec.customers + 1}, 0.0, 1.0, 1.0,
                        IVariable::Domain::Binary, rg.user.feasibilityRules, rg.user.updateRules);
    Logger logger(6, 6, "");
    {
        TarvekSolver solver(model, logger);
        EXPECT_EQ(solver.solve(Timer::now() - std::chrono::seconds(2)), IModel::Status::TimeLimit);
    }
    TarvekSolver solver(model, logger);
    EXPECT_EQ(solver.solve(Timer::now()), IModel::Status::Optimal);
}

// A time limit ends the search soon after it and is never reported as Optimal without a proof:
// a 40-customer model with wide windows whose first exact pricing pass alone takes far longer
// than the limit. The engines, the LP and strong branching stop at the deadline; the bound
// leaves room for a loaded machine (the run used to end only after the whole pricing pass).
TEST(TreeLimits, TimeLimitIsHonoured) {
    testing::RoutingSpec spec;
    spec.customers = 40;
    spec.vehicles = 40;
    spec.seed = 7;
    spec.windowWidth = 70;
    spec.capacity = 20;
    spec.ngSize = 8;
    testing::RoutingGraph rg = testing::routingUserGraph(spec);
    IModel model("vrp");
    quiet(model, 2);
    model.setParam("TimeLimit", 1u);
    testing::buildRoutingModel(model, spec, rg.user, std::move(rg.neighbourhoods));
    const auto begin = std::chrono::steady_clock::now();
    const IModel::Status status = model.solve();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Sanitized builds run the root's pricing many times slower than the limit.
    if (!kSanitized) {
        EXPECT_LE(seconds, kTimeLimitSlack);
    }
    EXPECT_EQ(status, IModel::Status::TimeLimit) << seconds << " s";
}

// The promise of a solve with a time limit: it ends within 10% plus one second after the limit.
// A 50-customer model with wide windows (long routes, thousands of path columns in the restricted
// master) is far from solved at a limit of 2 s: the pricing, the LP solves, and the restricted
// master's MIP at the limit must all stop in time. With one thread and with eight; the status is
// TimeLimit, never Optimal without a proof. (With a limit of 20 s the MIP's presolve went on for
// seconds, with eight threads for 40 s, after the grace period.)
struct WideTimeLimitCase {
    const char* name;
    std::uint32_t threads;
};

class WideWindowTimeLimit : public ::testing::TestWithParam<WideTimeLimitCase> {};

TEST_P(WideWindowTimeLimit, EndsWithinThePromise) {
    if (kSanitized) GTEST_SKIP() << "sanitized builds run far slower than the limit allows";
    const WideTimeLimitCase& c = GetParam();
    const std::uint32_t limit = 2;
    const testing::RoutingSpec spec = testing::routingFamilySpec(testing::RoutingFamily::RandomWide, 50, 1);
    testing::RoutingGraph rg = testing::routingUserGraph(spec);
    IModel model("vrp");
    quiet(model, c.threads);
    model.setParam("TimeLimit", limit);
    testing::buildRoutingModel(model, spec, rg.user, std::move(rg.neighbourhoods));
    const auto begin = std::chrono::steady_clock::now();
    const IModel::Status status = model.solve();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LE(seconds, 1.1 * limit + 1.0);
    EXPECT_EQ(status, IModel::Status::TimeLimit) << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Cases, WideWindowTimeLimit,
                         ::testing::Values(WideTimeLimitCase{"OneThread", 1}, WideTimeLimitCase{"EightThreads", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every solution returned at a time limit is a set of feasible routes that visits each customer
// once and costs what it says. The restricted master's MIP at the limit once returned a saved
// solution that left two customers unvisited, below the proven bound, and the solve reported it
// as Optimal. The limit lets the root finish and stops the search in the tree (where that
// happened); a loaded machine may stop it elsewhere, which the checks allow.
TEST(TreeLimits, SolutionsAtTheTimeLimitAreFeasible) {
    if (kSanitized) GTEST_SKIP() << "the limit would stop the root";
    {
        const std::uint64_t seed = 1;
        const testing::RoutingSpec spec = testing::routingFamilySpec(testing::RoutingFamily::RandomWide, 25, seed);
        testing::RoutingGraph rg = testing::routingUserGraph(spec);
        IModel model("vrp");
        quiet(model, 1);
        model.setParam("TimeLimit", 20u);
        testing::buildRoutingModel(model, spec, rg.user, std::move(rg.neighbourhoods));
        const IModel::Status status = model.solve();
        for (std::uint32_t k = 0; k < model.getNumSolutions(); ++k) {
            SCOPED_TRACE(seed);
            expectValidRoutes(*model.getSolution(k), spec, rg.user);
        }
        if (status == IModel::Status::Optimal) {
            ASSERT_GT(model.getNumSolutions(), 0U);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Moving the LP between nodes.

// Routing costs are multiples of 0.5.
constexpr double kStep = 0.5;

using UpperBound = Bound<std::less<void>>;
using LowerBound = Bound<std::greater<void>>;

// A routing master (one graph, graph model 0) with one general-integer master variable x in
// [0, 5] as an extra LP column, the shared services of a tree, and the tree itself.
struct TreeFixture {
    explicit TreeFixture(const testing::RoutingSpec& spec) : vrp(spec) {
        // The graph of the graph model stays the model's own: an empty entry gives the graph count.
        vrp.graphData.emplace_back();
        vrp.model.settings.TreeManager_PrintFrequency = 0;
        auto& pool = vrp.mapper.getColumnPool();
        pool.push_back(Column(Column::Type::Variable, 1.0, 0.0, 5.0, true));
        variableColumn = static_cast<std::uint32_t>(pool.size() - 1);
        vrp.mapper.addVarIdColIndex(0, variableColumn);
        const double cost = 1.0, lo = 0.0, hi = 5.0;
        lpColumn = vrp.lp->getNumCols();
        vrp.lp->addCols(1, &cost, &lo, &hi, 0, nullptr, nullptr, nullptr);
        vrp.mapper.addLpColColIndices(lpColumn, variableColumn);
        vrp.variableDomains = {model::Variable::Domain::Integer};
    }

    TreeManager makeTree() {
        return TreeManager(vrp.services(upper, lower, kStep), store, vrp.pricer(), vrp.separator());
    }
    // A root node outside a tree, as the tree builds its own.
    BranchNode makeRoot() {
        return BranchNode(vrp.services(upper, lower, kStep), store, vrp.pricer(), vrp.separator());
    }

    // The branch rows in the LP, by pool index.
    std::set<std::uint32_t> lpBranchRows() {
        std::set<std::uint32_t> rows;
        for (int r = 0; r < vrp.lp->getNumRows(); ++r) {
            const std::uint32_t pool = vrp.mapper.lpRowIndexToRowIndex(r);
            if (vrp.mapper.getRow(pool).type == Row::Type::Branch) rows.insert(pool);
        }
        return rows;
    }

    // The node's decisions replayed from the root: branch rows and x's bounds.
    static std::pair<std::set<std::uint32_t>, std::pair<double, double>> replay(const BranchNode& node) {
        std::vector<const BranchNode*> path;
        for (const BranchNode* n = &node; n->parent() != nullptr; n = n->parent()) path.push_back(n);
        std::set<std::uint32_t> rows;
        std::pair<double, double> bounds{0.0, 5.0};
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            std::visit(
                [&](const auto& d) {
                    using D = std::decay_t<decltype(d)>;
                    if constexpr (std::is_same_v<D, Brancher::VariableDecision>) {
                        bounds = d.isDown ? std::pair{bounds.first, d.value} : std::pair{d.value, bounds.second};
                    } else if constexpr (std::is_same_v<D, Brancher::RowSubproblemDecision> ||
                                         std::is_same_v<D, Brancher::RowVertexDecision> ||
                                         std::is_same_v<D, Brancher::RowEdgeDecision>) {
                        rows.insert(static_cast<std::uint32_t>(*d.rowIndex));
                    }
                },
                (*it)->decision());
        }
        return {rows, bounds};
    }

    void expectLpHolds(const BranchNode& node) {
        const auto [rows, bounds] = replay(node);
        EXPECT_EQ(lpBranchRows(), rows) << "node " << node.id();
        EXPECT_EQ(vrp.lp->getColLower(lpColumn), bounds.first) << "node " << node.id();
        EXPECT_EQ(vrp.lp->getColUpper(lpColumn), bounds.second) << "node " << node.id();
        const Column& column = vrp.mapper.getColumn(variableColumn);
        EXPECT_EQ(column.lb, bounds.first);
        EXPECT_EQ(column.ub, bounds.second);
    }

    testing::RoutingMaster vrp;
    SolutionContainer store;
    UpperBound upper{numeric::kInfinity};
    LowerBound lower{-numeric::kInfinity};
    std::uint32_t variableColumn = 0;
    int lpColumn = 0;
};

Brancher::VariableDecision onX(double lower, double upper, double value, bool isDown) {
    return Brancher::VariableDecision{lower, upper, value, 0, isDown};
}

// Tree:                root
//            A: x <= 3            S: x >= 4
//      B: x >= 2   V: vertex 1 <= 0     T: target 0 <= 2
//      C: x <= 2   W: edge 0 >= 1
// x is branched three times on the path to C ([0,3], [2,3], [2,2]). Leaving C for the root or for
// S undoes C, B and A: deepest first, so A's saved bounds [0, 5] remain (the other order would
// leave [2, 3]). After every move the LP equals the replay of its node's decisions.
TEST(TreeLpMoves, EveryMoveEqualsAReplayFromTheRoot) {
    testing::RoutingSpec spec;
    spec.customers = 4;
    TreeFixture f(spec);
    TreeManager tree = f.makeTree();
    BranchNode root = f.makeRoot();
    BranchNode a(root, onX(0, 5, 3, true));
    BranchNode b(a, onX(0, 3, 2, false));
    BranchNode c(b, onX(2, 3, 2, true));
    BranchNode v(a, Brancher::createVertexChild(0, 1, 0.0, true));
    BranchNode w(v, Brancher::createEdgeChild(0, 0, 1.0, false));
    BranchNode sNode(root, onX(0, 5, 4, false));
    BranchNode t(sNode, Brancher::createGraphChild(0, 0, 2.0, true));
    for (BranchNode* n : {&v, &w, &t})
        Brancher::addBranchRow(*f.vrp.lp, n->decision(), f.vrp.mapper, f.vrp.graphModels);
    EXPECT_EQ(a.id(), 1u);
    EXPECT_EQ(t.depth(), 2u);

    const int rowsBefore = f.vrp.lp->getNumRows();
    BranchNode* prev = nullptr;
    for (BranchNode* next : {&c, &root, &c, &sNode, &w, &t, &c, &v, &b, &w, &root}) {
        tree.prepareLp(*next, prev);
        prev = next;
        f.expectLpHolds(*next);
    }
    EXPECT_EQ(f.vrp.lp->getNumRows(), rowsBefore);

    // Leaving W with V finished undoes both and lands on A.
    tree.prepareLp(w, prev);
    v.setStatus(BranchNode::Status::Finished);
    BranchNode* held = tree.unprepareLp(w);
    EXPECT_EQ(held, &a);
    f.expectLpHolds(a);
    // Leaving C with B finished: B was A's last open child, so A and B are finished and the walk
    // lands on the root with C's, B's and A's bounds undone.
    tree.prepareLp(c, held);
    b.setStatus(BranchNode::Status::Finished);
    EXPECT_EQ(a.getStatus(), BranchNode::Status::Finished);
    EXPECT_EQ(tree.unprepareLp(c), &root);
    f.expectLpHolds(root);
}

// The empty decision on a walk is a broken tree.
TEST(TreeLpMoves, UnknownDecisionIsALogicError) {
    TreeFixture f(testing::RoutingSpec{});
    TreeManager tree = f.makeTree();
    std::vector<std::uint32_t> rows;
    std::vector<LpColIndexBounds> bounds;
    test::expectThrow<std::logic_error>(
        [&] { tree.handleDecision(Brancher::Decision{}, rows, bounds, true); },
        "Unknown branch decision");
}

// A path decision bounds its column by pool index (the column may leave the LP and come back):
// down to its value, up from it, and undone to the bounds it was made with.
TEST(TreeLpMoves, PathDecisionBoundsItsPoolColumn) {
    TreeFixture f(testing::RoutingSpec{});
    TreeManager tree = f.makeTree();
    std::vector<std::uint32_t> rows;
    const Brancher::PathDecision down{0.0, 1.0, 0.0, 7, true};
    const Brancher::PathDecision up{0.0, 1.0, 1.0, 7, false};
    for (const auto& [decision, undo, lower, upper] :
         {std::tuple{down, false, 0.0, 0.0}, std::tuple{up, false, 1.0, 1.0},
          std::tuple{down, true, 0.0, 1.0}}) {
        std::vector<LpColIndexBounds> bounds;
        tree.handleDecision(Brancher::Decision{decision}, rows, bounds, undo);
        ASSERT_EQ(bounds.size(), 1u);
        EXPECT_EQ(bounds[0].poolColumn, std::optional<std::uint32_t>{7});
        EXPECT_EQ(bounds[0].lower, lower);
        EXPECT_EQ(bounds[0].upper, upper);
    }
    EXPECT_TRUE(rows.empty());
}

// The whole tree on routing masters: every LP move leaves the LP equal to the replay of its
// node's decisions, and the search ends at the optimum of the subset dynamic programme.
TEST(TreeLpMoves, ReplayHoldsDuringASearch) {
    int branched = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const testing::RoutingSpec spec = sixCustomers(seed);
        TreeFixture f(spec);
        const std::optional<double> optimum = testing::routingOptimumByEnumeration(
            spec, f.vrp.model.user, f.vrp.graphModels[0].objectives[0]);
        std::uint64_t moves = 0;
        std::optional<TreeManager::Status> status;
        {
            TreeManager tree = f.makeTree();
            tree.afterLpMove = [&](const BranchNode& node) {
                ++moves;
                f.expectLpHolds(node);
            };
            status = tree.solve();
            if (tree.solvedNodes() > 1) ++branched;
            EXPECT_FALSE(tree.unresolved());
            // Every subtree finished, pruned nodes included: no branched node is left waiting.
            EXPECT_EQ(tree.hospiceSize(), 0u);
        }
        EXPECT_EQ(*status, TreeManager::Status::Exhausted);
        EXPECT_GE(moves, 1u);
        if (!optimum) continue;
        ASSERT_LT(f.upper.value(), numeric::kInfinity);
        // x costs 1 and is never needed: the optimum is the routing optimum.
        EXPECT_NEAR(f.upper.value(), *optimum, kCostTolerance);
    }
    EXPECT_GE(branched, 1);
}


// A deadline found passed between nodes hands atDeadline the node whose LP the tree holds (here
// the root, branched), and a solution found there may close every open node: the search then
// ends exhausted instead of taking a node from the empty heap. The deadline passes after the
// root's solve; the first call (the root open) lets it branch, the second (before its children)
// stands for a solution below every node's bound.
TEST(TreeLimits, SolutionAtADeadlineBetweenNodesMayCloseTheTree) {
    int reached = 0;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        TreeFixture f(sixCustomers(seed));
        std::vector<std::uint32_t> calls;
        std::optional<TreeManager::Status> status;
        {
            TreeManager tree = f.makeTree();
            tree.afterNode = [&] { f.vrp.context.deadline = Deadline(Timer::now() - std::chrono::seconds(1)); };
            tree.atDeadline = [&](BranchNode& node) {
                calls.push_back(node.id());
                if (calls.size() == 2) f.upper.update(0.0);
                return calls.size() <= 2;
            };
            status = tree.solve();
        }
        if (calls.size() < 2) continue;
        ++reached;
        EXPECT_EQ(calls, (std::vector<std::uint32_t>{0, 0}));
        EXPECT_EQ(*status, TreeManager::Status::Exhausted);
    }
    EXPECT_GE(reached, 1);
}

// A master stopped by its iteration limit in phase I proves nothing: the node stays open, the
// model is not reported infeasible, and with no proof the result is not Optimal either.
TEST(TreeLimits, PhaseILimitLeavesTheNodeOpen) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 6;
        spec.vehicles = 6;
        spec.seed = seed;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        if (!testing::routingOptimumByEnumeration(spec, rg.user)) continue;
        IModel model("vrp");
        quiet(model, 1);
        model.setParam("Master_MaxColIterations", 1u);
        testing::buildRoutingModel(model, spec, rg.user);
        EXPECT_EQ(model.solve(), IModel::Status::NodeLimit);
    }
}

struct GapCase {
    const char* name;
    double lower, upper, gap, gapAbs;
    bool finished;
};

class NodeGapTest : public ::testing::TestWithParam<GapCase> {};

// The node's gap test against the global upper bound.
TEST_P(NodeGapTest, ClosesWithinTheTolerances) {
    const GapCase& c = GetParam();
    TreeFixture f(testing::RoutingSpec{});
    f.vrp.model.settings.MIPGap = c.gap;
    f.vrp.model.settings.MIPGapAbs = c.gapAbs;
    BranchNode root = f.makeRoot();
    EXPECT_EQ(root.id(), 0u);
    EXPECT_EQ(root.getLocalLowerBound(), -numeric::kInfinity);
    root.setLocalLowerBound(c.lower);
    f.upper.update(c.upper);
    root.updateStatus();
    EXPECT_EQ(root.getStatus() == BranchNode::Status::Finished, c.finished);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodeGapTest,
    ::testing::Values(GapCase{"RelativeGapFiveTimesTenToMinusSeven", 100, 100.00005, 1e-4, 1e-10, true},
                      GapCase{"RelativeGapTwoTimesTenToMinusFour", 100, 100.02, 1e-4, 1e-10, false},
                      GapCase{"BothNearZero", -0.00005, 0, 1e-4, 1e-10, true},
                      GapCase{"OppositeSigns", -5, 5, 1e-4, 1e-10, false},
                      GapCase{"NoUpperBound", 10, 1e30, 1e-4, 1e-10, false},
                      GapCase{"ZeroTolerancesEqualBounds", 7, 7, 0, 0, false},
                      GapCase{"ZeroTolerancesLowerAbove", 7.00001, 7, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Lower bounds climb: a parent's bound is the minimum over its children, and the root's is the
// global lower bound. The last open child finishing finishes its ancestors.
TEST(NodeBounds, ChildrenRaiseTheirParentAndClose) {
    TreeFixture f(testing::RoutingSpec{});
    BranchNode root = f.makeRoot();
    root.setLocalLowerBound(10);
    BranchNode p(root, onX(0, 5, 2, true));
    BranchNode q(root, onX(0, 5, 3, false));
    BranchNode a(p, onX(0, 2, 1, true));
    BranchNode b(p, onX(0, 2, 2, false));
    EXPECT_EQ(a.id() + 1, b.id());
    a.setLocalLowerBound(12);
    EXPECT_EQ(p.getLocalLowerBound(), 10);
    b.setLocalLowerBound(11);
    EXPECT_EQ(p.getLocalLowerBound(), 11);
    EXPECT_EQ(root.getLocalLowerBound(), 10);  // q is still at 10
    q.setLocalLowerBound(1e30);                 // infeasible
    EXPECT_EQ(root.getLocalLowerBound(), 11);
    EXPECT_EQ(f.lower.value(), 11);
    // A rise of at most 1e-6 changes nothing.
    a.setLocalLowerBound(12 + 5e-7);
    EXPECT_EQ(a.getLocalLowerBound(), 12);

    q.setStatus(BranchNode::Status::Finished);
    a.setStatus(BranchNode::Status::Finished);
    EXPECT_EQ(p.getStatus(), BranchNode::Status::Open);
    b.setStatus(BranchNode::Status::Finished);
    EXPECT_EQ(p.getStatus(), BranchNode::Status::Finished);
    EXPECT_EQ(root.getStatus(), BranchNode::Status::Finished);
}

// The pruning listener is disarmed when the tree ends: a later improvement of the same bound
// reaches no dead tree.
TEST(TreeLifetime, ListenerOutlivesNoTree) {
    TreeFixture f(testing::RoutingSpec{});
    { TreeManager tree = f.makeTree(); }
    EXPECT_TRUE(f.upper.update(100.0));
    EXPECT_EQ(f.upper.value(), 100.0);
}

// Regression: every tree on one bound left its listener behind, so repeated solves
// accumulated them.
TEST(TreeLifetime, TreesOnOneBoundLeaveNoListener) {
    TreeFixture f(testing::RoutingSpec{});
    const std::size_t before = f.upper.listenerCount();
    for (int k = 0; k < 3; ++k) {
        TreeManager tree = f.makeTree();
        EXPECT_EQ(f.upper.listenerCount(), before + 1);
    }
    EXPECT_EQ(f.upper.listenerCount(), before);
}


// ----------------------------------------------------------------------------------------------
// Set partitioning with a side constraint against a compact MIP over every route.

// The routing model plus a master variable y in {0, 1, 2} of cost `yCost` and the side
// constraint "number of routes at most 1 + y": extra routes cost yCost each, up to two.
std::optional<double> partitionMip(const testing::RoutingSpec& spec, const testing::ResourceUserGraph& g,
                                   double yCost) {
    const std::uint32_t m = spec.customers;
    auto [costs, visits] = testing::enumerateRouteColumns(g, m, true);
    Logger logger(6, 6, "");
    Settings settings;
    settings.NumThreads = 1;
    Exec exec(logger, settings);
    lp::LpHighs lp(logger, settings, exec);
    const int n = static_cast<int>(costs.size());
    std::vector<double> lower(n + 1, 0.0), upper(n + 1, lp.getInfinity());
    costs.push_back(yCost);
    upper[n] = 2.0;
    lp.addCols(n + 1, costs.data(), lower.data(), upper.data(), 0, nullptr, nullptr, nullptr);
    for (std::uint32_t j = 0; j < m; ++j) {
        std::vector<int> index;
        std::vector<double> value;
        for (int k = 0; k < n; ++k) {
            if (visits[k][j] != 0.0) {
                index.push_back(k);
                value.push_back(visits[k][j]);
            }
        }
        lp.addRow(1.0, 1.0, static_cast<int>(index.size()), index.data(), value.data());
    }
    std::vector<int> index(n + 1);
    std::vector<double> value(n + 1, 1.0);
    for (int k = 0; k <= n; ++k) index[k] = k;
    value[n] = -1.0;
    lp.addRow(-lp.getInfinity(), 1.0, n + 1, index.data(), value.data());
    std::vector<int> mask(n + 1, 1);
    std::vector<model::Variable::Domain> domains(n + 1, model::Variable::Domain::Integer);
    lp.changeColsIntegrality(mask, domains);
    if (lp.solve() != lp::LpInterface::Optimal) return std::nullopt;
    return lp.getObjectiveValue();
}

class TreePartition : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(TreePartition, MatchesTheCompactMip) {
    const std::uint32_t threads = GetParam();
    int solved = 0, branched = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 6;
        spec.vehicles = 6;
        spec.seed = 100 + seed;
        spec.windowWidth = 40;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        const double yCost = 5.0 * static_cast<double>(seed % 5);
        const std::optional<double> optimum = partitionMip(spec, rg.user, yCost);
        const auto build = [&](IModel& model) {
            testing::buildRoutingModel(model, spec, rg.user);
            const IVariable& y = model.addVariable(yCost, 0.0, 2.0, IVariable::Domain::Integer);
            model.addConstraint({{1.0, y.id}}, {{-1.0, SubproblemId{0}}}, {}, IConstraint::Sense::GreaterEqual,
                                -1.0);
        };
        IModel model("partition");
        quiet(model, threads);
        build(model);
        const IModel::Status status = model.solve();
        if (!optimum) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ASSERT_EQ(status, IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution(0)->cost, *optimum, kCostTolerance);
        ++solved;
        // The same model afresh with one node: a fractional root ends in NodeLimit, so the
        // search above needed the tree.
        IModel once("partition");
        quiet(once, threads);
        once.setParam("TreeManager_MaxBranchNodes", 1u);
        build(once);
        if (once.solve() == IModel::Status::NodeLimit) ++branched;
    }
    EXPECT_GE(solved, 4);
    EXPECT_GE(branched, 1);
}

INSTANTIATE_TEST_SUITE_P(Threads, TreePartition, ::testing::Values(1u, 8u),
                         [](const auto& info) { return "Threads" + std::to_string(info.param); });

}  // namespace
}  // namespace tarvek
