#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/IModel.hpp"
#include "model/PathModel.hpp"
#include "solver/CpuFeatures.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ModelGraphs.hpp"
#include "support/ResourceUserModels.hpp"
#include "support/ExactSlotPricing.hpp"
#include "support/RoutingMasters.hpp"
#include "support/ZeroCycleUserModels.hpp"

namespace tarvek {
namespace {

using testing::ResourceUserGraph;

constexpr double kCostTolerance = 1e-6;

std::vector<std::int64_t> scaledCosts(const ResourceUserGraph& g) {
    std::vector<std::int64_t> weight;
    for (const double c : g.costs)
        weight.push_back(static_cast<std::int64_t>(std::llround(c * 1e6)));
    return weight;
}

// Adds the user graph and one subproblem from vertex 0 to the last vertex.
const ISubproblem& addResourceSubproblem(IModel& model, const ResourceUserGraph& g,
                                         IGraph::PathSense sense, double lb, double ub) {
    std::vector<std::vector<VertexId>> neighbourhoods;
    if (sense == IGraph::PathSense::Simple)
        neighbourhoods = testing::everyVertexIsANeighbour(g.numVertices);
    const IGraph& graph = model.addGraph(testing::modelEdges(g.ends), g.costs, {}, g.resources,
                                         sense, {}, std::move(neighbourhoods));
    return model.addSubproblem(graph, VertexId{0}, VertexId{g.numVertices - 1}, 0.0, lb, ub,
                               IVariable::Domain::Integer, g.feasibilityRules, g.updateRules);
}

void quiet(IModel& model, const std::string& logFile = "") {
    model.setParam("LogLevel", 6u);
    model.setParam("LogLevelFile", 2u);
    model.setParam("LogFilepath", logFile);
    model.setParam("NumThreads", 1u);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks that `edges` is a feasible walk of `g` from 0 to the last vertex whose cost is `cost`.
void expectFeasibleAt(const ResourceUserGraph& g, const std::vector<std::uint32_t>& edges,
                      double cost, bool simple) {
    EXPECT_TRUE(testing::isFeasibleWalk(g, edges, 0, g.numVertices - 1, simple));
    double replayed = 0.0;
    for (const std::uint32_t e : edges) replayed += g.costs[e];
    EXPECT_NEAR(replayed, cost, kCostTolerance);
}

struct EndToEndCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
    int threads;
};

class SolveEndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

// Random resource graphs of every type code, solved as a PathModel and as an IModel of one
// subproblem that must give one path: the best solution is the cheapest feasible walk of the
// user's graph (brute force), Infeasible exactly when there is none, every solution is a feasible
// walk at its cost, and the solutions come cheapest first.
TEST_P(SolveEndToEnd, BestSolutionIsTheCheapestFeasibleWalk) {
    const EndToEndCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    int feasible = 0;
    int infeasible = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 7919 + c.code);
        const std::uint32_t n = 7;
        const ResourceUserGraph g =
            testing::randomResourceUserGraph(c.code, rng, n, 16, {{0, n - 1}});
        const auto best = testing::cheapestFeasibleWalk(g, scaledCosts(g), 0, n - 1, simple);
        for (const bool asPathModel : {true, false}) {
            SCOPED_TRACE(asPathModel ? "PathModel" : "IModel");
            std::unique_ptr<IModel> model;
            IModel::Status status{};
            if (asPathModel) {
                auto pathModel = std::make_unique<PathModel>("p");
                quiet(*pathModel);
                pathModel->setParam("NumThreads", static_cast<std::uint32_t>(c.threads));
                std::vector<std::vector<VertexId>> neighbourhoods;
                if (simple) neighbourhoods = testing::everyVertexIsANeighbour(n);
                const IGraph& graph =
                    pathModel->addGraph(testing::modelEdges(g.ends), g.costs, {}, g.resources,
                                        c.sense, {}, std::move(neighbourhoods));
                pathModel->addSubproblem(graph, VertexId{0}, VertexId{n - 1}, 0.0, 0.0, 1.0,
                                         IVariable::Domain::Binary, g.feasibilityRules,
                                         g.updateRules);
                status = pathModel->solve();
                if (best) {
                    const PathSolution first = pathModel->getPathSolution(0);
                    EXPECT_NEAR(first.cost, static_cast<double>(best->cost) / 1e6, kCostTolerance);
                    ASSERT_EQ(first.paths.size(), 1u);
                    expectFeasibleAt(g, first.paths[0], first.cost, simple);
                }
                model = std::move(pathModel);
            } else {
                model = std::make_unique<IModel>("m");
                quiet(*model);
                model->setParam("NumThreads", static_cast<std::uint32_t>(c.threads));
                addResourceSubproblem(*model, g, c.sense, 1.0, 1.0);
                status = model->solve();
            }
            if (!best) {
                EXPECT_EQ(status, IModel::Status::Infeasible);
                EXPECT_EQ(model->getNumSolutions(), 0u);
                ++infeasible;
                continue;
            }
            ++feasible;
            ASSERT_EQ(status, IModel::Status::Optimal);
            ASSERT_GT(model->getNumSolutions(), 0u);
            EXPECT_NEAR(model->getSolution(0)->cost, static_cast<double>(best->cost) / 1e6,
                        kCostTolerance);
            double previous = -1e300;
            for (const ISolution& s : model->getSolutions()) {
                EXPECT_GE(s.cost, previous - kCostTolerance);
                previous = s.cost;
                ASSERT_EQ(s.paths.size(), 1u);
                EXPECT_EQ(s.paths[0].subproblem, &model->subproblems()[0]);
                std::vector<std::uint32_t> edges;
                for (const IEdge* e : s.paths[0].edges) edges.push_back(e->id.value);
                expectFeasibleAt(g, edges, s.cost, simple);
            }
        }
    }
    EXPECT_GT(feasible, 4);
    (void)infeasible;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SolveEndToEnd,
    ::testing::Values(EndToEndCase{"Code2", 2, IGraph::PathSense::NoneType, 1},
                      EndToEndCase{"Code3Simple", 3, IGraph::PathSense::Simple, 1},
                      EndToEndCase{"Code4", 4, IGraph::PathSense::NoneType, 1},
                      EndToEndCase{"Code5", 5, IGraph::PathSense::NoneType, 1},
                      EndToEndCase{"Code6", 6, IGraph::PathSense::NoneType, 2},
                      EndToEndCase{"Code6Simple", 6, IGraph::PathSense::Simple, 1},
                      EndToEndCase{"Code7", 7, IGraph::PathSense::NoneType, 1},
                      EndToEndCase{"Code8", 8, IGraph::PathSense::NoneType, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Regression: start paths were checked for ids and chaining only, so one that broke a resource
// rule became a column and could come back as the solution; later such a path was refused only
// by the solve, and stayed in the model to refuse every later solve. Over random resource graphs
// of every type code, a random walk from the source to the target is refused by addPaths exactly
// when brute force finds that it breaks a rule, and the model is left without it.
TEST(StartPaths, RefusedExactlyWhenTheyBreakTheRules) {
    int refused = 0;
    int kept = 0;
    for (const std::uint8_t code : {2, 4, 5, 6, 7, 8}) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << "code " << int{code} << " seed " << seed);
            std::mt19937_64 rng(seed * 131 + code);
            const std::uint32_t n = 7;
            const ResourceUserGraph g =
                testing::randomResourceUserGraph(code, rng, n, 16, {{0, n - 1}});
            std::vector<std::vector<std::uint32_t>> out(n);
            for (std::uint32_t e = 0; e < g.ends.size(); ++e) out[g.ends[e].first].push_back(e);
            for (int attempt = 0; attempt < 6; ++attempt) {
                // A random walk that ends at its first arrival at the target and never comes back
                // to the source, as the engines' paths.
                std::vector<std::uint32_t> walk;
                std::uint32_t at = 0;
                while (at != n - 1 && walk.size() < 8) {
                    std::vector<std::uint32_t> next;
                    for (const std::uint32_t e : out[at])
                        if (g.ends[e].second != 0) next.push_back(e);
                    if (next.empty()) break;
                    const std::uint32_t e = next[rng() % next.size()];
                    walk.push_back(e);
                    at = g.ends[e].second;
                }
                if (at != n - 1) continue;
                IModel model("start");
                quiet(model);
                const ISubproblem& subproblem =
                    addResourceSubproblem(model, g, IGraph::PathSense::NoneType, 0.0, 2.0);
                std::vector<const IEdge*> edges;
                for (const std::uint32_t e : walk) edges.push_back(&model.graphs()[0].edges[e]);
                std::vector<IPath> paths{IPath(subproblem, std::move(edges), 0.0)};
                if (testing::isFeasibleWalk(g, walk, 0, n - 1, false)) {
                    EXPECT_NO_THROW(model.addPaths(paths));
                    EXPECT_EQ(model.getPaths().size(), 1u);
                    ++kept;
                } else {
                    test::expectThrow<std::domain_error>(
                        [&] { model.addPaths(paths); },
                        "addPaths: path 0 breaks the resource rules of its subproblem");
                    EXPECT_TRUE(model.getPaths().empty());
                    ++refused;
                }
                EXPECT_NO_THROW(model.solve());
            }
        }
    }
    EXPECT_GT(refused, 5);
    EXPECT_GT(kept, 5);
}

// A refused call adds none of its paths, and the model then solves to the optimum that
// enumeration finds, twice in a row. On routing graphs of simple paths (time windows, a capacity
// of 4, demands 1 to 4): the route over all five customers overloads, a route that passes a
// customer twice breaks simplicity, a route over one customer keeps every rule.
TEST(StartPaths, RefusedCallLeavesTheModelSolvable) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        testing::RoutingSpec spec;
        spec.customers = 5;
        spec.vehicles = 5;
        spec.seed = seed;
        spec.capacity = 4;
        const testing::RoutingGraph rg = testing::routingUserGraph(spec);
        const testing::ResourceUserGraph& g = rg.user;
        const std::uint32_t n = spec.customers;
        const std::optional<double> optimum = testing::routingOptimumByEnumeration(spec, g);
        ASSERT_TRUE(optimum.has_value());
        IModel model("vrp");
        quiet(model);
        testing::buildRoutingModel(model, spec, g);
        const IGraph& graph = model.graphs()[0];
        const ISubproblem& subproblem = model.subproblems()[0];
        const auto route = [&](const std::vector<std::uint32_t>& vertices) {
            std::vector<std::uint32_t> walk;
            for (std::size_t i = 1; i < vertices.size(); ++i)
                for (std::uint32_t e = 0; e < g.ends.size(); ++e)
                    if (g.ends[e] == std::pair{vertices[i - 1], vertices[i]}) walk.push_back(e);
            return walk;
        };
        const auto path = [&](const std::vector<std::uint32_t>& walk) {
            std::vector<const IEdge*> edges;
            for (const std::uint32_t e : walk) edges.push_back(&graph.edges[e]);
            return IPath(subproblem, std::move(edges), 0.0);
        };
        std::vector<std::uint32_t> everyCustomer{0};
        for (std::uint32_t i = 1; i <= n + 1; ++i) everyCustomer.push_back(i);
        const std::vector<std::uint32_t> overWalk = route(everyCustomer);
        const std::vector<std::uint32_t> twiceWalk = route({0, 1, 2, 1, n + 1});
        const std::vector<std::uint32_t> oneWalk = route({0, 1, n + 1});
        ASSERT_FALSE(testing::isFeasibleWalk(g, overWalk, 0, n + 1, true));
        ASSERT_TRUE(testing::isFeasibleWalk(g, oneWalk, 0, n + 1, true));

        // Each call names its first bad path, whichever rule that one breaks.
        const struct {
            std::vector<std::vector<std::uint32_t>> walks;
            const char* message;
        } calls[] = {
            {{oneWalk, overWalk}, "addPaths: path 1 breaks the resource rules of its subproblem"},
            {{twiceWalk, oneWalk}, "addPaths: path 0 visits a vertex twice on a graph of simple paths"},
            {{oneWalk, twiceWalk, overWalk}, "addPaths: path 1 visits a vertex twice on a graph of simple paths"},
            {{oneWalk, overWalk, twiceWalk}, "addPaths: path 1 breaks the resource rules of its subproblem"},
        };
        for (const auto& call : calls) {
            SCOPED_TRACE(call.message);
            std::vector<IPath> paths;
            for (const auto& walk : call.walks) paths.push_back(path(walk));
            test::expectThrow<std::domain_error>([&] { model.addPaths(paths); }, call.message);
            EXPECT_TRUE(model.getPaths().empty());
        }

        model.addPaths({path(oneWalk)});
        EXPECT_EQ(model.getPaths().size(), 1u);
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_EQ(model.solve(), IModel::Status::Optimal);
            EXPECT_NEAR(model.getSolution(0)->cost, *optimum, kCostTolerance);
        }
    }
}

// The two summary lines of a solve, exactly as the log file holds them.
TEST(SolveLog, WritesTheInitialiseAndCompletionLines) {
    const std::string file = "solver_log_lines.log";
    {
        PathModel model("log");
        quiet(model, file);
        // 0 -> 1 -> 2 costs 1 + 2; 0 -> 2 costs 4.
        const IGraph& graph =
            model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 2.0, 4.0});
        model.addSubproblem(graph, VertexId{0}, VertexId{2}, 0.0, 0.0, 1.0,
                            IVariable::Domain::Binary);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_EQ(model.getPathSolution(0).paths,
                  (std::vector<std::vector<std::uint32_t>>{{0, 1}}));
        EXPECT_DOUBLE_EQ(model.getPathSolution(0).cost, 3.0);
    }
    const std::string log = readFile(file);
    std::filesystem::remove(file);
    EXPECT_NE(log.find("] Initialise time: "), std::string::npos) << log;
    EXPECT_NE(log.find("s, Presolve time: "), std::string::npos) << log;
    EXPECT_NE(log.find("] Completed, Status=Optimal, GUB=3, GLB=3, GGap=0%, TotalTime="),
              std::string::npos)
        << log;
}

// A target that no edge enters: presolve disables the subproblem, which must give a path, with its
// warning line; the status is Infeasible, and with Infeasibility_Detect the report names one
// subproblem.
TEST(SolveUnreachable, DisablesTheSubproblemAndReportsInfeasible) {
    const std::string file = "solver_unreachable.log";
    {
        IModel model("unreachable");
        quiet(model, file);
        model.setParam("Infeasibility_Detect", true);
        // Vertex 3 only has an edge out.
        const IGraph& graph =
            model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {3, 2}}), {1.0, 1.0, 1.0});
        model.addSubproblem(graph, VertexId{0}, VertexId{3}, 0.0, 1.0, 1.0,
                            IVariable::Domain::Binary);
        EXPECT_EQ(model.solve(), IModel::Status::Infeasible);
        EXPECT_EQ(model.getNumSolutions(), 0u);
        const IInfeasibilityReport* report = model.getInfeasibilityReport();
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->reason, IInfeasibilityReport::Reason::SubproblemInfeasible);
        EXPECT_EQ(report->summary, "Infeasible: 1 subproblem(s) had no feasible path");
    }
    const std::string log = readFile(file);
    std::filesystem::remove(file);
    EXPECT_NE(log.find("Subproblem 0 (graph 0): no feasible path - disabling. Reason: "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Completed, Status=Infeasible, GUB=inf, GLB=-inf, GGap=inf%"),
              std::string::npos)
        << log;
}

// Regression: two subproblems on two graphs, each of which must give one path, and no
// constraint: the best solution holds the cheapest path of each (brute force), not one of them.
TEST(SolveWithoutConstraints, SolvesEveryGraphModel) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        const std::uint32_t n = 6;
        const ResourceUserGraph a = testing::randomResourceUserGraph(6, rng, n, 14, {{0, n - 1}});
        const ResourceUserGraph b = testing::randomResourceUserGraph(2, rng, n, 14, {{0, n - 1}});
        IModel model("two");
        quiet(model);
        const ISubproblem& first =
            addResourceSubproblem(model, a, IGraph::PathSense::NoneType, 1.0, 1.0);
        addResourceSubproblem(model, b, IGraph::PathSense::NoneType, 1.0, 1.0);
        const auto bestA = testing::cheapestFeasibleWalk(a, scaledCosts(a), 0, n - 1, false);
        const auto bestB = testing::cheapestFeasibleWalk(b, scaledCosts(b), 0, n - 1, false);
        const IModel::Status status = model.solve();
        if (!bestA || !bestB) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ASSERT_EQ(status, IModel::Status::Optimal);
        const ISolution& s = *model.getSolution(0);
        EXPECT_NEAR(s.cost, static_cast<double>(bestA->cost + bestB->cost) / 1e6,
                    kCostTolerance);
        ASSERT_EQ(s.paths.size(), 2u);
        EXPECT_NE(s.paths[0].subproblem, s.paths[1].subproblem);
        for (const IPath& p : s.paths) {
            std::vector<std::uint32_t> edges;
            for (const IEdge* e : p.edges) edges.push_back(e->id.value);
            EXPECT_TRUE(testing::isFeasibleWalk(p.subproblem == &first ? a : b, edges, 0, n - 1,
                                                false));
            EXPECT_NEAR(p.x, 1.0, kCostTolerance);
        }
    }
}

struct SharedGraphCase {
    const char* name;
    std::uint8_t code;  // 0: no resources, nonnegative costs
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
    bool constrained;
};

class SharedGraph : public ::testing::TestWithParam<SharedGraphCase> {};

// Several subproblems on one graph, each of which must give one path. Resource-free ones with one
// source are merged into one graph model with several targets; ones with resources share the graph
// and its filters. With or without a constraint (each subproblem used exactly once, through its
// bounds) the one solution holds the cheapest path of each (brute force), so it costs their sum,
// and its paths map back to their subproblems.
TEST_P(SharedGraph, EverySubproblemGetsItsOptimum) {
    const SharedGraphCase& c = GetParam();
    int checked = 0;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 101 + c.code);
        const std::uint32_t n = 7;
        ResourceUserGraph g;
        if (c.code == 0) {
            g.numVertices = n;
            for (const auto& e : testing::randomEnds(seed, n, 18)) {
                const bool intoSource = std::any_of(c.ends.begin(), c.ends.end(),
                                                    [&](auto d) { return d.first == e.second; });
                const bool outOfTarget = std::any_of(c.ends.begin(), c.ends.end(),
                                                     [&](auto d) { return d.second == e.first; });
                if (e.first != e.second && !intoSource && !outOfTarget) g.ends.push_back(e);
            }
            for (std::size_t k = 0; k < g.ends.size(); ++k)
                g.costs.push_back(0.5 * static_cast<double>(rng() % 7));
        } else {
            g = testing::randomResourceUserGraph(c.code, rng, n, 18, c.ends);
        }
        std::vector<std::optional<testing::CheapestWalk>> best;
        double sum = 0.0;
        bool allFeasible = true;
        for (const auto& [source, target] : c.ends) {
            best.push_back(
                testing::cheapestFeasibleWalk(g, scaledCosts(g), source, target, c.code == 0));
            if (best.back()) sum += static_cast<double>(best.back()->cost) / 1e6;
            allFeasible = allFeasible && best.back().has_value();
        }
        IModel model("shared");
        quiet(model);
        const IGraph& graph = model.addGraph(testing::modelEdges(g.ends), g.costs, {}, g.resources);
        std::vector<const ISubproblem*> subproblems;
        for (const auto& [source, target] : c.ends)
            subproblems.push_back(&model.addSubproblem(graph, VertexId{source}, VertexId{target},
                                                       0.0, 1.0, 1.0, IVariable::Domain::Integer,
                                                       g.feasibilityRules, g.updateRules));
        if (c.constrained)
            model.addConstraint({}, {{1.0, subproblems[0]->id}}, {}, IConstraint::Sense::LessEqual,
                                1.0);
        const IModel::Status status = model.solve();
        if (!allFeasible) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ASSERT_EQ(status, IModel::Status::Optimal);
        const ISolution& s = *model.getSolution(0);
        EXPECT_NEAR(s.cost, sum, kCostTolerance);
        ASSERT_EQ(s.paths.size(), c.ends.size());
        std::vector<bool> seen(c.ends.size(), false);
        for (const IPath& p : s.paths) {
            const std::size_t k = p.subproblem->id.value;
            ASSERT_LT(k, seen.size());
            EXPECT_FALSE(seen[k]);
            seen[k] = true;
            std::vector<std::uint32_t> edges;
            for (const IEdge* e : p.edges) edges.push_back(e->id.value);
            EXPECT_TRUE(testing::isFeasibleWalk(g, edges, c.ends[k].first, c.ends[k].second,
                                                c.code == 0));
        }
        ++checked;
    }
    EXPECT_GT(checked, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedGraph,
    ::testing::Values(SharedGraphCase{"MergedTargets", 0, {{0, 6}, {0, 5}}, false},
                      SharedGraphCase{"MergedTargetsConstrained", 0, {{0, 6}, {0, 5}}, true},
                      SharedGraphCase{"SharedWindows", 6, {{0, 6}, {1, 5}}, false},
                      SharedGraphCase{"SharedWindowsConstrained", 6, {{0, 6}, {1, 5}}, true},
                      SharedGraphCase{"SharedCapacity", 2, {{0, 6}, {1, 5}, {2, 4}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A second solve after a parameter change gives the same optimum; after a constraint that
// forbids an edge of the optimal walk, the cheapest walk without that edge (brute force), solved
// by the root master. A parameter set between the solves reaches the second one.
TEST(Resolve, ParameterChangeKeepsTheOptimumAndANewConstraintMovesIt) {
    int moved = 0;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 31);
        const std::uint32_t n = 7;
        const ResourceUserGraph g = testing::randomResourceUserGraph(6, rng, n, 16, {{0, n - 1}});
        const auto best = testing::cheapestFeasibleWalk(g, scaledCosts(g), 0, n - 1, false);
        if (!best) continue;
        IModel model("resolve");
        quiet(model);
        addResourceSubproblem(model, g, IGraph::PathSense::NoneType, 1.0, 1.0);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        const double first = model.getSolution(0)->cost;
        EXPECT_NEAR(first, static_cast<double>(best->cost) / 1e6, kCostTolerance);

        model.setParam("Spp_UseBidirectional", !model.settings().Spp_UseBidirectional);
        model.setParam("NumThreads", 2u);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution(0)->cost, first, kCostTolerance);

        const std::uint32_t forbidden = model.getSolution(0)->paths[0].edges.front()->id.value;
        std::optional<std::int64_t> without;
        testing::forEachFeasibleWalk(
            g, scaledCosts(g), 0, n - 1, false,
            [&](const std::vector<std::uint32_t>& edges, std::int64_t cost) {
                if (std::find(edges.begin(), edges.end(), forbidden) != edges.end()) return;
                without = without ? std::min(*without, cost) : cost;
            });
        std::unordered_map<GraphId, LinearGraphExpr> exprs;
        exprs[GraphId{0}].edgeTerms.push_back({1.0, model.graphs()[0].edges[forbidden]});
        model.addConstraint({}, {}, std::move(exprs), IConstraint::Sense::LessEqual, 0.0);
        const IModel::Status status = model.solve();
        if (!without) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
            continue;
        }
        ++moved;
        ASSERT_EQ(status, IModel::Status::Optimal);
        const ISolution& s = *model.getSolution(0);
        EXPECT_NEAR(s.cost, static_cast<double>(*without) / 1e6, kCostTolerance);
        for (const IPath& p : s.paths)
            for (const IEdge* e : p.edges) EXPECT_NE(e->id.value, forbidden);

        model.setParam("Lp_Solver", 1u);
        test::expectThrow<std::invalid_argument>([&] { model.solve(); }, "Invalid LP solver");
    }
    EXPECT_GT(moved, 2);
}

struct VariableCase {
    const char* name;
    double variableCost;
    double expectedCost;
    bool variableUsed;
};

class MasterVariables : public ::testing::TestWithParam<VariableCase> {};

// A master variable y in [0, 1] competes with the path 0 -> 1 -> 2 (cost 3) through
// count + y >= 1: the root master takes the cheaper of the two, and the solution names y by its
// variable when it is used.
TEST_P(MasterVariables, CompeteWithPaths) {
    const VariableCase& c = GetParam();
    IModel model("variables");
    quiet(model);
    const IGraph& graph = model.addGraph(testing::modelEdges({{0, 1}, {1, 2}}), {1.0, 2.0});
    const ISubproblem& s = model.addSubproblem(graph, VertexId{0}, VertexId{2}, 0.0, 0.0, 1.0,
                                               IVariable::Domain::Binary);
    const IVariable& y = model.addVariable(c.variableCost, 0.0, 1.0, IVariable::Domain::Binary);
    model.addConstraint({{1.0, y.id}}, {{1.0, s.id}}, {}, IConstraint::Sense::GreaterEqual, 1.0);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    const ISolution& best = *model.getSolution(0);
    EXPECT_NEAR(best.cost, c.expectedCost, kCostTolerance);
    ASSERT_EQ(best.variables.size(), c.variableUsed ? 1u : 0u);
    EXPECT_EQ(best.paths.size(), c.variableUsed ? 0u : 1u);
    if (c.variableUsed) {
        EXPECT_EQ(best.variables[0].variable, &y);
        EXPECT_NEAR(best.variables[0].x, 1.0, kCostTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MasterVariables,
                         ::testing::Values(VariableCase{"VariableCheaper", 2.0, 2.0, true},
                                           VariableCase{"PathCheaper", 5.0, 3.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A model of variables and constraints alone: min 2x + y with x + y >= rhs, x in [0, 1], y in
// [0, 2], both integer. rhs 2: the LP optimum y = 2 (cost 2) is integral. rhs 1.5: the LP optimum
// y = 1.5 is fractional; the tree branches on y and proves y = 2 (cost 2) optimal.
TEST(MasterVariables, ModelWithoutGraphs) {
    struct Row {
        double rhs;
        IModel::Status status;
    };
    for (const Row& row :
         {Row{2.0, IModel::Status::Optimal}, Row{1.5, IModel::Status::Optimal}}) {
        SCOPED_TRACE(row.rhs);
        IModel model("lp");
        quiet(model);
        const IVariable& x = model.addVariable(2.0, 0.0, 1.0, IVariable::Domain::Integer);
        const IVariable& y = model.addVariable(1.0, 0.0, 2.0, IVariable::Domain::Integer);
        model.addConstraint({{1.0, x.id}, {1.0, y.id}}, {}, {}, IConstraint::Sense::GreaterEqual,
                            row.rhs);
        EXPECT_EQ(model.solve(), row.status);
        if (row.status == IModel::Status::Optimal) {
            EXPECT_NEAR(model.getSolution(0)->cost, 2.0, kCostTolerance);
        }
    }
}

// The subproblem's objective coefficient (10) is part of every path's cost, with and without a
// master constraint: 0 -> 1 -> 2 costs 1 + 2 + 10.
TEST(SubproblemObjective, IsPartOfThePathCost) {
    for (const bool constrained : {false, true}) {
        SCOPED_TRACE(constrained);
        IModel model("objective");
        quiet(model);
        const IGraph& graph =
            model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 2.0, 4.0});
        const ISubproblem& s = model.addSubproblem(graph, VertexId{0}, VertexId{2}, 10.0, 1.0, 1.0,
                                                   IVariable::Domain::Binary);
        if (constrained)
            model.addConstraint({}, {{1.0, s.id}}, {}, IConstraint::Sense::LessEqual, 1.0);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution(0)->cost, 13.0, kCostTolerance);
        // Solved again with the first solve's paths as starting columns: the same optimum.
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getSolution(0)->cost, 13.0, kCostTolerance);
    }
}

// x in [0, 1] with x >= 2: the root master ends phase I with its artificial column in use, so
// the model is Infeasible with a structural report naming the constraint. The report belongs to
// the solve that made it: a solve without Infeasibility_Detect leaves none.
TEST(InfeasibleMaster, ReportsTheStructuralInfeasibility) {
    IModel model("infeasible");
    quiet(model);
    model.setParam("Infeasibility_Detect", true);
    model.setParam("Infeasibility_ComputeIIS", true);
    const IVariable& x = model.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Continuous);
    model.addConstraint({{1.0, x.id}}, {}, {}, IConstraint::Sense::GreaterEqual, 2.0);
    ASSERT_EQ(model.solve(), IModel::Status::Infeasible);
    const IInfeasibilityReport* report = model.getInfeasibilityReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->reason, IInfeasibilityReport::Reason::Structural);
    EXPECT_EQ(report->summary,
              "Structural infeasibility: 1 constraint with nonzero artificial variables");
    ASSERT_EQ(report->constraints.size(), 1u);
    EXPECT_EQ(report->constraints[0].source, IInfeasibilityReport::Constraint::Source::Constraint);
    EXPECT_EQ(report->constraints[0].description, "Original constraint 0");

    model.setParam("Infeasibility_Detect", false);
    ASSERT_EQ(model.solve(), IModel::Status::Infeasible);
    EXPECT_EQ(model.getInfeasibilityReport(), nullptr);
}

// A constraint that presolve leaves without terms: "count of a disabled subproblem >= 1" makes
// the model infeasible; ">= 0" is dropped and the model stays solvable.
TEST(EmptyConstraint, ExcludingZeroIsInfeasibleNeverDropped) {
    for (const double rhs : {1.0, 0.0}) {
        SCOPED_TRACE(rhs);
        IModel model("empty");
        quiet(model);
        const IGraph& open = model.addGraph(testing::modelEdges({{0, 1}, {1, 2}}), {1.0, 2.0});
        const IGraph& closed = model.addGraph(testing::modelEdges({{0, 1}, {3, 2}}), {1.0, 1.0});
        model.addSubproblem(open, VertexId{0}, VertexId{2}, 0.0, 1.0, 1.0,
                            IVariable::Domain::Binary);
        const ISubproblem& unreachable = model.addSubproblem(closed, VertexId{0}, VertexId{3}, 0.0,
                                                             0.0, 1.0, IVariable::Domain::Binary);
        model.addConstraint({}, {{1.0, unreachable.id}}, {}, IConstraint::Sense::GreaterEqual, rhs);
        const IModel::Status status = model.solve();
        if (rhs > 0.0) {
            EXPECT_EQ(status, IModel::Status::Infeasible);
        } else {
            ASSERT_EQ(status, IModel::Status::Optimal);
            EXPECT_NEAR(model.getSolution(0)->cost, 3.0, kCostTolerance);
        }
    }
}

// A graph that no subproblem uses is not converted: graph 0 has a negative cycle and no
// resource, which type detection would refuse if it read subproblem 0's rules for it.
TEST(UnusedGraph, IsSkippedNotReadAsSubproblemZero) {
    IModel model("unused");
    quiet(model);
    model.addGraph(testing::modelEdges({{0, 1}, {1, 0}}), {-1.0, -1.0});
    const IGraph& used =
        model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 1.0, 5.0});
    model.addSubproblem(used, VertexId{0}, VertexId{2}, 0.0, 1.0, 1.0, IVariable::Domain::Binary);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getSolution(0)->cost, 2.0, kCostTolerance);
}

// Regression: edges 0 and 1 enter the source and go in preprocessing, so the zero-consumption
// cycle 3, 4 was named by the compacted ids 1 or 2; the message gives the id the caller gave.
TEST(ZeroConsumptionCycle, NamesTheEdgeAsGiven) {
    IModel model("cycle");
    quiet(model);
    const std::vector<std::int32_t> time{1, 1, 1, 0, 0, 1};
    std::vector<IResource> resources;
    resources.emplace_back(
        std::vector<std::vector<std::int32_t>>{{0, 0, 0, 0}, {100, 100, 100, 100}},
        std::vector<std::vector<std::int32_t>>{time}, std::vector<std::int32_t>{}, 1, "time");
    const IGraph& graph = model.addGraph(
        testing::modelEdges({{1, 0}, {2, 0}, {0, 1}, {1, 2}, {2, 1}, {2, 3}}),
        std::vector<double>(6, 1.0), {}, std::move(resources));
    const std::vector<IRule> rules{IRule(IRule::Type::Window, {"time"}, "window")};
    model.addSubproblem(graph, VertexId{0}, VertexId{3}, 0.0, 0.0, 1.0, IVariable::Domain::Binary,
                        rules, rules);
    try {
        model.solve();
        ADD_FAILURE() << "expected the zero-consumption cycle to be refused";
    } catch (const std::domain_error& e) {
        const std::string message = e.what();
        const auto refusal = [](const char* first, const char* second) {
            return std::string("Graph StepSize must be positive: edge ") + first +
                   " lies on a cycle and consumes less than one unit of the first resource; "
                   "edges " +
                   first + ", " + second + " form a cycle that consumes nothing of it";
        };
        EXPECT_TRUE(message == refusal("3", "4") || message == refusal("4", "3")) << message;
    }
}

struct SimplePathSolve {
    std::uint32_t algorithm;  // Pricer_Algorithm: 0 scheduled, 2 push, 3 bucket graph
    unsigned threads;
};

class ZeroCycleSimplePaths : public ::testing::TestWithParam<SimplePathSolve> {};

// A simple graph whose time window consumes nothing on cycles (the load orders the labels) and
// whose neighbourhoods are not given: the labels remember no vertex, so cheaper walks that repeat
// one can hide the cheapest simple path. Every exact engine on every thread count returns the
// cheapest simple path (by brute force) and proves it optimal; none of its paths repeats a vertex.
TEST_P(ZeroCycleSimplePaths, SolveGivesTheCheapestSimplePath) {
    const SimplePathSolve& c = GetParam();
    const std::vector<testing::ResourceDraw> draws{{testing::ResourceShape::EdgeWindow, 0, 3},
                                                   {testing::ResourceShape::EdgeCapacity, 1, 3}};
    std::uint32_t walksCheaper = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 104729);
        const testing::ResourceUserGraph user =
            testing::zeroCycleUserGraph(rng, 7, 20, draws, {{0, 6}});
        const std::vector<std::int64_t> weight = testing::tailChargedWeights(user, {}, 6);
        const auto best = testing::cheapestFeasibleWalk(user, weight, 0, 6, true);
        const auto walk = testing::cheapestFeasibleWalk(user, weight, 0, 6, false);
        ASSERT_TRUE(best.has_value());
        if (walk->cost < best->cost) ++walksCheaper;
        PathModel model("simple");
        quiet(model);
        model.setParam("Pricer_Algorithm", c.algorithm);
        model.setParam("NumThreads", c.threads);
        const IGraph& graph = model.addGraph(testing::modelEdges(user.ends), user.costs, {},
                                             user.resources, IGraph::PathSense::Simple);
        model.addSubproblem(graph, VertexId{0}, VertexId{6}, 0.0, 0.0, 1.0,
                            IVariable::Domain::Binary, user.feasibilityRules, user.updateRules);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getPathSolution(0).cost, static_cast<double>(best->cost) / 1e6,
                    kCostTolerance);
        for (std::size_t k = 0; k < model.getPathSolutions().size(); ++k)
            for (const auto& path : model.getPathSolution(k).paths)
                EXPECT_TRUE(testing::isFeasibleWalk(user, path, 0, 6, true));
    }
    // The case the fix is about occurs.
    EXPECT_GT(walksCheaper, 2u);
}

INSTANTIATE_TEST_SUITE_P(Engines, ZeroCycleSimplePaths,
                         ::testing::Values(SimplePathSolve{0, 1}, SimplePathSolve{0, 3},
                                           SimplePathSolve{0, 8}, SimplePathSolve{2, 1},
                                           SimplePathSolve{2, 3}, SimplePathSolve{2, 8},
                                           SimplePathSolve{3, 1}, SimplePathSolve{3, 3},
                                           SimplePathSolve{3, 8}),
                         [](const auto& info) {
                             return "Algorithm" + std::to_string(info.param.algorithm) +
                                    "Threads" + std::to_string(info.param.threads);
                         });

// The task pool cannot run on no thread: setParam refuses NumThreads 0, the model keeps the count
// it had, and the solve finishes with the optimum.
TEST(NumThreadsZero, IsRefusedAndTheModelSolves) {
    PathModel model("zero");
    quiet(model);
    model.setParam("NumThreads", 1u);
    test::expectThrow<std::domain_error>([&] { model.setParam("NumThreads", 0u); },
                                         "NumThreads must be at least 1, got 0");
    const IGraph& graph =
        model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 1.0, 5.0});
    model.addSubproblem(graph, VertexId{0}, VertexId{2}, 0.0, 0.0, 1.0, IVariable::Domain::Binary);
    ASSERT_EQ(model.solve(), IModel::Status::Optimal);
    EXPECT_NEAR(model.getPathSolution(0).cost, 2.0, kCostTolerance);
}

// The processor is read once per process: solves, start paths and a second model reuse that
// reading (each read traps into the hypervisor on a virtual machine).
TEST(ProcessorCheck, SolvesReadTheProcessorOncePerProcess) {
    ASSERT_TRUE(CpuFeatures::current().supportsCompiledTarget());
    const std::uint64_t before = CpuFeatures::detections();
    for (int round = 0; round < 2; ++round) {
        PathModel model("cpu");
        quiet(model);
        const IGraph& graph =
            model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 1.0, 5.0});
        const ISubproblem& s = model.addSubproblem(graph, VertexId{0}, VertexId{2}, 0.0, 0.0, 1.0,
                                                   IVariable::Domain::Binary);
        model.addPaths({IPath(s, {&graph.edges[2]}, 1.0)});
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        ASSERT_EQ(model.solve(), IModel::Status::Optimal);
        EXPECT_NEAR(model.getPathSolution(0).cost, 2.0, kCostTolerance);
    }
    EXPECT_EQ(CpuFeatures::detections(), before);
    EXPECT_EQ(CpuFeatures::current().summary(), CpuFeatures::detect().summary());
}

void sentinel(int) {}

// The solve installs its fault handler only for its own duration: the caller's handlers are
// back afterwards, also after a failed solve.
TEST(SignalHandler, PreviousHandlersAreRestored) {
    struct sigaction mine{};
    mine.sa_handler = sentinel;
    sigemptyset(&mine.sa_mask);
    struct sigaction oldSegv{}, oldFpe{};
    ASSERT_EQ(sigaction(SIGSEGV, &mine, &oldSegv), 0);
    ASSERT_EQ(sigaction(SIGFPE, &mine, &oldFpe), 0);
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        IModel model("signals");
        quiet(model);
        const IGraph& graph = model.addGraph(testing::modelEdges({{0, 1}}), {1.0});
        const ISubproblem& s = model.addSubproblem(graph, VertexId{0}, VertexId{1}, 0.0, 0.0, 1.0,
                                                   IVariable::Domain::Binary);
        if (fail) {
            model.addConstraint({}, {{1.0, s.id}}, {}, IConstraint::Sense::LessEqual, 1.0);
            model.setParam("Lp_Solver", 1u);
            test::expectThrow<std::invalid_argument>([&] { model.solve(); }, "Invalid LP solver");
        } else {
            EXPECT_EQ(model.solve(), IModel::Status::Optimal);
        }
        struct sigaction now{};
        sigaction(SIGSEGV, nullptr, &now);
        EXPECT_EQ(now.sa_handler, sentinel);
        sigaction(SIGFPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, sentinel);
    }
    sigaction(SIGSEGV, &oldSegv, nullptr);
    sigaction(SIGFPE, &oldFpe, nullptr);
}

// After a solve a fault reaches the handler the process had before: here the default one, so
// the process ends by the signal and does not hang in a handler of the solver.
TEST(SignalHandlerDeathTest, FaultAfterASolveEndsTheProcessBySignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto solveThenFault = [] {
        std::signal(SIGSEGV, SIG_DFL);
        PathModel model("fault");
        quiet(model);
        const IGraph& graph = model.addGraph(testing::modelEdges({{0, 1}}), {1.0});
        model.addSubproblem(graph, VertexId{0}, VertexId{1}, 0.0, 0.0, 1.0,
                            IVariable::Domain::Binary);
        if (model.solve() != IModel::Status::Optimal) std::_Exit(3);
        std::raise(SIGSEGV);
        std::_Exit(4);
    };
    EXPECT_EXIT(solveThenFault(), ::testing::KilledBySignal(SIGSEGV), "");
}

// The checks of PathModel, each with its exact message.
TEST(PathModelChecks, RejectWithExactMessages) {
    const auto edges = [] { return testing::modelEdges({{0, 1}}); };
    {
        PathModel m;
        m.addGraph(edges());
        test::expectThrow<std::domain_error>([&] { m.addGraph(edges()); },
                                             "PathModel supports a single graph");
        test::expectThrow<std::domain_error>([&] { m.solve(); },
                                             "PathModel requires exactly one subproblem");
    }
    {
        PathModel m;
        test::expectThrow<std::domain_error>([&] { m.solve(); },
                                             "PathModel requires exactly one graph");
        IModel other;
        const IGraph& foreign = other.addGraph(edges());
        test::expectThrow<std::domain_error>(
            [&] {
                m.addSubproblem(foreign, VertexId{0}, VertexId{1}, 0, 0, 1,
                                IVariable::Domain::Binary);
            },
            "PathModel requires a graph before adding a subproblem");
        const IGraph& own = m.addGraph(edges());
        test::expectThrow<std::domain_error>(
            [&] {
                m.addSubproblem(foreign, VertexId{0}, VertexId{1}, 0, 0, 1,
                                IVariable::Domain::Binary);
            },
            "PathModel subproblem must reference the model's single graph");
        m.addSubproblem(own, VertexId{0}, VertexId{1}, 0, 0, 1, IVariable::Domain::Binary);
        test::expectThrow<std::domain_error>(
            [&] {
                m.addSubproblem(own, VertexId{0}, VertexId{1}, 0, 0, 1, IVariable::Domain::Binary);
            },
            "PathModel supports a single subproblem");
        test::expectThrow<std::domain_error>([&] { m.addGraph(edges()); },
                                             "PathModel supports a single graph");
        test::expectThrow<std::out_of_range>([&] { m.getPathSolution(0); },
                                             "PathSolution index out of range");
        EXPECT_TRUE(m.getPathSolutions().empty());
        m.addVariable(1.0, 0.0, 1.0, IVariable::Domain::Binary);
        test::expectThrow<std::domain_error>(
            [&] { m.solve(); }, "PathModel does not support linear variables or constraints");
    }
}

TEST(PathModelChecks, MakePathSolutionKeepsCostAndEdgeIds) {
    IModel m;
    const IGraph& graph = m.addGraph(
        testing::modelEdges({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}));
    const ISubproblem& s =
        m.addSubproblem(graph, VertexId{0}, VertexId{8}, 0, 0, 1, IVariable::Domain::Binary);
    ISolution solution;
    solution.cost = 7.5;
    solution.paths.emplace_back(s, std::vector<const IEdge*>{&graph.edges[3], &graph.edges[5]},
                                1.0);
    solution.paths.emplace_back(s, std::vector<const IEdge*>{&graph.edges[7]}, 1.0);
    const PathSolution p = PathModel::makePathSolution(solution);
    EXPECT_EQ(p.cost, 7.5);
    EXPECT_EQ(p.paths, (std::vector<std::vector<std::uint32_t>>{{3, 5}, {7}}));
}

}  // namespace
}  // namespace tarvek
