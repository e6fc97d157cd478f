#pragma once

// Small vehicle-routing masters for the column-generation tests and the root benchmark: a depot
// (source 0) and its copy (target n + 1), customers 1..n with time windows and demands, edges
// depot -> customer, customer -> customer and customer -> depot copy; one graph model, one
// set-partitioning row per customer and one convexity row (at most `vehicles` routes). The rows
// are filed and put into the LP as the network solver does. `rootLpByEnumeration` is the oracle:
// the same LP over every feasible route, solved directly.

#include "graph/GraphSetupData.hpp"
#include "instance/GraphData.hpp"
#include "instance/GraphModel.hpp"
#include "master/DataMapper.hpp"
#include "master/LpHighs.hpp"
#include "master/SearchServices.hpp"
#include "pricing/Pricer.hpp"
#include "pricing/Separator.hpp"
#include "runtime/SolveContext.hpp"
#include "runtime/Timer.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ResourceUserModels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

namespace tarvek::testing {

struct RoutingSpec {
    std::uint32_t customers = 5;
    std::uint32_t vehicles = 5;
    std::uint64_t seed = 1;
    // Window width relative to the horizon: wide windows make long routes.
    int windowWidth = 30;
    int capacity = 10;
    // Time horizon: the depot's window and the range the customers' windows are drawn from.
    int horizon = 100;
    // Customers around five centres instead of uniform on the grid.
    bool clustered = false;
    IGraph::PathSense sense = IGraph::PathSense::Simple;
    // ng neighbourhoods of the customers' nearest this many vertices; 0: every vertex (routes
    // are elementary).
    std::uint32_t ngSize = 0;
    // Pricer_Algorithm: the exact engine the graph model gets.
    std::uint32_t algorithm = 0;
};

// The benchmarks' routing instance of `customers` customers: as many vehicles (the route-count
// row never binds), seed 7, ng-routes over the 8 nearest neighbours, exact engine `algorithm`.
// The caller sets the window width and capacity that shape its routes.
inline RoutingSpec benchRoutingSpec(std::uint32_t customers, std::uint32_t algorithm) {
    RoutingSpec spec;
    spec.customers = customers;
    spec.vehicles = customers;
    spec.seed = 7;
    spec.ngSize = 8;
    spec.algorithm = algorithm;
    return spec;
}

// Generated families shaped like the classic routing sets with time windows: clustered or random
// customer positions; tight windows and small vehicles give short routes (about 5 to 10 customers),
// wide windows in a long horizon and large vehicles give long routes (20 or more).
enum class RoutingFamily { ClusteredTight, RandomTight, ClusteredWide, RandomWide };

inline const char* routingFamilyName(RoutingFamily family) {
    switch (family) {
        case RoutingFamily::ClusteredTight: return "clustered-tight";
        case RoutingFamily::RandomTight: return "random-tight";
        case RoutingFamily::ClusteredWide: return "clustered-wide";
        case RoutingFamily::RandomWide: return "random-wide";
    }
    return "?";
}

// The instance `seed` of a family with `customers` customers: as many vehicles (the route-count
// row never binds) and ng-routes over the 8 nearest neighbours.
inline RoutingSpec routingFamilySpec(RoutingFamily family, std::uint32_t customers, std::uint64_t seed) {
    RoutingSpec spec;
    spec.customers = customers;
    spec.vehicles = customers;
    spec.seed = seed;
    spec.ngSize = 8;
    const bool wide = family == RoutingFamily::ClusteredWide || family == RoutingFamily::RandomWide;
    spec.clustered = family == RoutingFamily::ClusteredTight || family == RoutingFamily::ClusteredWide;
    spec.horizon = wide ? 400 : 100;
    spec.windowWidth = wide ? 200 : 15;
    spec.capacity = wide ? 60 : 20;
    return spec;
}

// The user graph and, with RoutingSpec::ngSize, its ng neighbourhoods.
struct RoutingGraph {
    ResourceUserGraph user;
    std::vector<std::vector<VertexId>> neighbourhoods;
};

// The user graph: coordinates on a 20 x 20 grid, travel cost the Euclidean distance rounded to
// multiples of 0.5, travel time the rounded distance plus a service time of 1 (so at least 1).
inline RoutingGraph routingUserGraph(const RoutingSpec& spec) {
    std::mt19937_64 rng(spec.seed);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const std::uint32_t n = spec.customers;
    const std::uint32_t depotCopy = n + 1;
    std::vector<std::pair<int, int>> at(n + 2);
    at[0] = at[depotCopy] = {10, 10};
    if (spec.clustered) {
        std::vector<std::pair<int, int>> centres(5);
        for (auto& c : centres) c = {uniform(3, 17), uniform(3, 17)};
        std::normal_distribution<double> spread(0.0, 1.5);
        const auto near = [&](int c) { return std::clamp(static_cast<int>(std::lround(c + spread(rng))), 0, 20); };
        for (std::uint32_t i = 1; i <= n; ++i) {
            const auto& c = centres[static_cast<std::size_t>(uniform(0, 4))];
            at[i] = {near(c.first), near(c.second)};
        }
    } else {
        for (std::uint32_t i = 1; i <= n; ++i) at[i] = {uniform(0, 20), uniform(0, 20)};
    }
    const int horizon = spec.horizon;
    std::vector<int> lower(n + 2, 0), upper(n + 2, horizon), demand(n + 2, 0);
    for (std::uint32_t i = 1; i <= n; ++i) {
        lower[i] = uniform(0, horizon - spec.windowWidth - 15);
        upper[i] = lower[i] + spec.windowWidth;
        demand[i] = uniform(1, 4);
    }
    ResourceUserGraph g;
    g.numVertices = n + 2;
    std::vector<int> time, load;
    const auto addEdge = [&](std::uint32_t a, std::uint32_t b) {
        const double d = std::hypot(at[a].first - at[b].first, at[a].second - at[b].second);
        g.ends.emplace_back(a, b);
        g.costs.push_back(0.5 * std::round(2.0 * d));
        time.push_back(1 + static_cast<int>(std::lround(d)));
        load.push_back(demand[b]);
    };
    for (std::uint32_t i = 1; i <= n; ++i) addEdge(0, i);
    for (std::uint32_t i = 1; i <= n; ++i)
        for (std::uint32_t j = 1; j <= n; ++j)
            if (i != j) addEdge(i, j);
    for (std::uint32_t i = 1; i <= n; ++i) addEdge(i, depotCopy);

    g.resources.emplace_back(
        std::vector<std::vector<std::int32_t>>{std::vector<std::int32_t>(lower.begin(), lower.end()),
                                               std::vector<std::int32_t>(upper.begin(), upper.end())},
        std::vector<std::vector<std::int32_t>>{std::vector<std::int32_t>(time.begin(), time.end())},
        std::vector<std::int32_t>{}, 1, "time");
    g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                             std::vector<std::vector<std::int32_t>>{std::vector<std::int32_t>(load.begin(), load.end())},
                             std::vector<std::int32_t>{spec.capacity}, 1, "load");
    for (const char* name : {"time"}) {
        g.feasibilityRules.push_back(IRule(IRule::Type::Window, {name}, "window"));
        g.updateRules.push_back(IRule(IRule::Type::Window, {name}, "window"));
    }
    g.feasibilityRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "capacity"));
    g.updateRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "capacity"));
    g.windows.push_back({lower, upper, time});
    g.windows.push_back({std::vector<int>(n + 2, 0), std::vector<int>(n + 2, spec.capacity), load});
    RoutingGraph result{std::move(g), {}};
    if (spec.ngSize != 0) {
        for (std::uint32_t v = 0; v < n + 2; ++v) {
            std::vector<std::pair<double, std::uint32_t>> byDistance;
            for (std::uint32_t w = 1; w <= n; ++w) {
                byDistance.emplace_back(std::hypot(at[v].first - at[w].first, at[v].second - at[w].second), w);
            }
            std::sort(byDistance.begin(), byDistance.end());
            std::vector<VertexId> list{VertexId{v}};
            for (const auto& [d, w] : byDistance) {
                if (list.size() >= spec.ngSize) break;
                if (w != v) list.push_back(VertexId{w});
            }
            result.neighbourhoods.push_back(std::move(list));
        }
    }
    return result;
}

// A routing master ready for Master::solve: graph model built and prepared, rows filed in the
// DataMapper (with their transposed lists) and put into the LP without columns.
struct RoutingMaster {
    explicit RoutingMaster(const RoutingSpec& routing, int threads = 1) : RoutingMaster(routing, routingUserGraph(routing), threads) {}

    RoutingMaster(const RoutingSpec& routing, RoutingGraph graph, int threads)
        : spec(routing), model(std::move(graph.user), routing.sense, std::move(graph.neighbourhoods)) {
        model.settings.NumThreads = threads;
        model.settings.Pricer_MaxNumCols = 400;
        model.settings.Pricer_Algorithm = spec.algorithm;
        model.addSubproblem(0, spec.customers + 1);
        model.convert();
        graphModels.push_back(model.build(0));
        // Preparation without renumbering, so that the rows may name the user's vertex ids.
        graphModels[0].graphPreprocessor->initialize();
        graphModels[0].initializeRcspp();
        logger = std::make_unique<Logger>(6, 6, "");
        lp = std::make_unique<lp::LpHighs>(*logger, model.settings, model.exec);

        // One row per customer: its vertex visited once (a route counts the tail of each edge).
        for (std::uint32_t i = 1; i <= spec.customers; ++i) {
            Row::SparseGraphExprs graphs;
            graphs[0].vertexTerms.push_back({1.0, i});
            fileRow(Row(Row::Type::Constraint, 1.0, 1.0, {}, {}, std::move(graphs), true));
        }
        fileRow(Row(Row::Type::Constraint, 0.0, static_cast<double>(spec.vehicles),
                    Row::GraphModelCoefficients{{0, {1.0}}}, true));
        std::vector<double> lower, upper;
        for (const Row& row : mapper.getRowPool().items) {
            lower.push_back(row.lb);
            upper.push_back(row.ub);
        }
        std::vector<int> starts(lower.size(), 0);
        lp->addRows(static_cast<int>(lower.size()), lower.data(), upper.data(), 0, starts.data(), nullptr, nullptr,
                    false);
    }

    void fileRow(Row row) {
        auto& items = mapper.getRowPool().items;
        items.push_back(std::move(row));
        const auto index = static_cast<std::uint32_t>(items.size() - 1);
        const Row& r = items.back();
        for (const auto& [gm, coefficients] : r.subproblemExprs) {
            auto& targets = mapper.getSubproblemTargetIdIndexToRowExpr(gm);
            if (targets.size() < coefficients.size()) targets.resize(coefficients.size());
            for (std::size_t t = 0; t < coefficients.size(); ++t) targets[t].push_back({coefficients[t], index});
        }
        for (const auto& [g, expr] : r.graphExprs) {
            for (const auto& term : expr.vertexTerms) mapper.getVertexIdToRowExpr(g)[term.id].push_back({term.coefficient, index});
            for (const auto& term : expr.edgeTerms) mapper.getEdgeIdToRowExpr(g)[term.id].push_back({term.coefficient, index});
        }
        mapper.addConIdRowIndex(index, index);
        mapper.addLpRowRowIndices(static_cast<int>(index), index);
    }

    // What a search over this master shares, as the network solver builds it; `upper` and
    // `lower` must outlive its use.
    SearchServices services(SearchServices::UpperBound& upper, SearchServices::LowerBound& lower,
                            double objectiveStep, Timer::TimePoint start = Timer::now()) {
        return SearchServices{*logger, model.settings, context, start, model.exec, *lp, upper, lower,
                              variableDomains, graphModels, graphData, mapper, objectiveStep};
    }
    // The root master's pricing and separation, as the network solver builds them.
    std::unique_ptr<PricingInterface> pricer() {
        return std::make_unique<Pricer>(*logger, model.settings, model.exec, graphModels, graphData, context);
    }
    std::unique_ptr<SeparationInterface> separator() {
        return std::make_unique<Separator>(*logger, model.settings, model.exec, graphModels, mapper,
                                           context.deadline);
    }

    RoutingSpec spec;
    ResourceModel model;
    // What the solves of its masters leave beside the settings.
    SolveContext context;
    std::vector<model::GraphModel> graphModels;
    std::vector<model::GraphData> graphData;
    std::vector<model::Variable::Domain> variableDomains;
    DataMapper mapper;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<lp::LpHighs> lp;
};

// Every feasible walk of `g` from the depot 0 to its copy customers + 1 (elementary ones when
// `simple`) as an LP column: its cost (`fixedCost` plus its edges' costs) and how often it visits
// each customer.
struct RouteColumns {
    std::vector<double> costs;
    std::vector<std::vector<double>> visits;
};

inline RouteColumns enumerateRouteColumns(const ResourceUserGraph& g, std::uint32_t customers,
                                          bool simple, double fixedCost = 0.0) {
    RouteColumns columns;
    std::vector<std::int64_t> noWeights(g.ends.size(), 0);
    forEachFeasibleWalk(g, noWeights, 0, customers + 1, simple,
                        [&](const std::vector<std::uint32_t>& edges, std::int64_t) {
                            double cost = fixedCost;
                            std::vector<double> count(customers, 0.0);
                            for (const std::uint32_t e : edges) {
                                cost += g.costs[e];
                                const std::uint32_t tail = g.ends[e].first;
                                if (tail >= 1 && tail <= customers) count[tail - 1] += 1.0;
                            }
                            columns.costs.push_back(cost);
                            columns.visits.push_back(std::move(count));
                        });
    return columns;
}

// The least reduced cost of an elementary feasible route of `m` when every customer row has the
// dual `customerDual` and the route's own objective coefficient is added, over the routes that use
// no edge `skip` rejects; none when no such route exists. The oracle of searches that leave parts
// of the graph out.
template <class Skip>
std::optional<double> cheapestRouteByEnumeration(const RoutingMaster& m, double customerDual, Skip skip) {
    const ResourceUserGraph& g = m.model.user;
    const std::uint32_t n = m.spec.customers;
    std::vector<std::int64_t> noWeights(g.ends.size(), 0);
    std::optional<double> best;
    forEachFeasibleWalk(g, noWeights, 0, n + 1, true, [&](const std::vector<std::uint32_t>& edges, std::int64_t) {
        double cost = m.graphModels[0].objectives[0];
        for (const std::uint32_t e : edges) {
            if (skip(e)) return;
            cost += g.costs[e];
            const std::uint32_t tail = g.ends[e].first;
            if (tail >= 1 && tail <= n) cost -= customerDual;
        }
        if (!best || cost < *best) best = cost;
    });
    return best;
}

// The root LP over every feasible route (elementary for simple paths), solved directly: min
// sum cost(p) x_p, sum_p visits_i(p) x_p = 1 for each customer, sum x_p <= vehicles, x >= 0.
// Empty when the LP is infeasible.
inline std::optional<double> rootLpByEnumeration(const RoutingMaster& m) {
    const ResourceUserGraph& g = m.model.user;
    const std::uint32_t n = m.spec.customers;
    auto [costs, visits] = enumerateRouteColumns(g, n, m.spec.sense == IGraph::PathSense::Simple,
                                                 m.graphModels[0].objectives[0]);
    Logger logger(6, 6, "");
    Settings settings;
    settings.NumThreads = 1;
    Exec exec(logger, settings);
    lp::LpHighs lp(logger, settings, exec);
    const int columns = static_cast<int>(costs.size());
    std::vector<double> lower(costs.size(), 0.0), upper(costs.size(), lp.getInfinity());
    lp.addCols(columns, costs.data(), lower.data(), upper.data(), 0, nullptr, nullptr, nullptr);
    std::vector<double> rowLower, rowUpper, values;
    std::vector<int> starts, indices;
    for (std::uint32_t i = 0; i <= n; ++i) {
        starts.push_back(static_cast<int>(indices.size()));
        rowLower.push_back(i < n ? 1.0 : 0.0);
        rowUpper.push_back(i < n ? 1.0 : static_cast<double>(m.spec.vehicles));
        for (int p = 0; p < columns; ++p) {
            const double a = i < n ? visits[p][i] : 1.0;
            if (a != 0.0) {
                indices.push_back(p);
                values.push_back(a);
            }
        }
    }
    lp.addRows(static_cast<int>(n + 1), rowLower.data(), rowUpper.data(), static_cast<int>(values.size()),
               starts.data(), indices.data(), values.data(), false);
    if (lp.solve() != lp::LpInterface::Optimal) return std::nullopt;
    return lp.getObjectiveValue();
}

// The cheapest cover of all customers by exactly k routes, for k = 0..vehicles, by enumeration:
// every elementary feasible route, the cheapest route per customer set, then a subset dynamic
// programme over disjoint sets. Every route costs `routeCost` on top of its edges; infinity where
// no cover by k routes exists.
inline std::vector<double> routingOptimaByRouteCount(const RoutingSpec& spec, const ResourceUserGraph& g,
                                                     double routeCost = 0.0) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const std::uint32_t n = spec.customers;
    const std::uint32_t full = (1u << n) - 1;
    std::vector<double> route(full + 1, kNone);
    std::vector<std::int64_t> noWeights(g.ends.size(), 0);
    forEachFeasibleWalk(g, noWeights, 0, n + 1, true, [&](const std::vector<std::uint32_t>& edges, std::int64_t) {
        std::uint32_t mask = 0;
        double cost = routeCost;
        for (const std::uint32_t e : edges) {
            cost += g.costs[e];
            const std::uint32_t tail = g.ends[e].first;
            if (tail >= 1 && tail <= n) mask |= 1u << (tail - 1);
        }
        route[mask] = std::min(route[mask], cost);
    });
    // best[k][mask]: the cheapest cover of mask by exactly k routes.
    std::vector<std::vector<double>> best(spec.vehicles + 1, std::vector<double>(full + 1, kNone));
    best[0][0] = 0.0;
    for (std::uint32_t k = 1; k <= spec.vehicles; ++k) {
        for (std::uint32_t mask = 1; mask <= full; ++mask) {
            const std::uint32_t low = mask & (~mask + 1);
            for (std::uint32_t sub = mask; sub != 0; sub = (sub - 1) & mask) {
                if ((sub & low) == 0 || route[sub] == kNone || best[k - 1][mask ^ sub] == kNone) continue;
                best[k][mask] = std::min(best[k][mask], route[sub] + best[k - 1][mask ^ sub]);
            }
        }
    }
    std::vector<double> byCount;
    for (std::uint32_t k = 0; k <= spec.vehicles; ++k) byCount.push_back(best[k][full]);
    return byCount;
}

// The integer optimum of the routing model (at most `vehicles` routes); empty when no cover
// exists.
inline std::optional<double> routingOptimumByEnumeration(const RoutingSpec& spec, const ResourceUserGraph& g,
                                                         double routeCost = 0.0) {
    const std::vector<double> byCount = routingOptimaByRouteCount(spec, g, routeCost);
    const double result = *std::min_element(byCount.begin(), byCount.end());
    if (result == std::numeric_limits<double>::infinity()) return std::nullopt;
    return result;
}

// The routing model as a user model: one subproblem (at most `vehicles` routes from depot 0 to
// its copy n + 1) and one row per customer, visited exactly once; ng neighbourhoods as given
// (every vertex when none are).
inline void buildRoutingModel(IModel& model, const RoutingSpec& spec, const ResourceUserGraph& g,
                              std::vector<std::vector<VertexId>> neighbourhoods = {}) {
    const std::uint32_t n = spec.customers;
    const IGraph& graph = model.addGraph(modelEdges(g.ends), g.costs, {}, g.resources,
                                         IGraph::PathSense::Simple, {},
                                         neighbourhoods.empty() ? everyVertexIsANeighbour(g.numVertices) : std::move(neighbourhoods));
    model.addSubproblem(graph, VertexId{0}, VertexId{n + 1}, 0.0, 0.0, static_cast<double>(spec.vehicles),
                        IVariable::Domain::Integer, g.feasibilityRules, g.updateRules);
    for (std::uint32_t i = 1; i <= n; ++i) {
        std::unordered_map<GraphId, LinearGraphExpr> exprs;
        exprs[graph.id].vertexTerms.push_back({1.0, graph.vertices[i]});
        model.addConstraint({}, {}, std::move(exprs), IConstraint::Sense::Equal, 1.0);
    }
}

}  // namespace tarvek::testing
