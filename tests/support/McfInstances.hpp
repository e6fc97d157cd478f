#pragma once

// Seeded multi-commodity flow instances and the compact arc-flow LP that solves them directly:
// one flow variable per commodity and edge, flow conservation per commodity and vertex, the
// capacity rows, the side constraints and the slack of the model's slack mode, with the slack
// penalty McfModel derives (one more than the largest sum of absolute costs of a cost table).
// The LP is built through the LP wrapper and solved by the LP library on its own.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "master/LpHighs.hpp"
#include "mcf/McfModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

namespace tarvek::test {

struct McfEdge {
    std::uint32_t source = 0;
    std::uint32_t target = 0;
    double cost = 0.0;
    double capacity = -1.0;  // -1: uncapacitated
};

struct McfCommodity {
    std::uint32_t origin = 0;
    std::uint32_t destination = 0;
    double demand = 0.0;
    std::vector<double> edgeCosts;  // empty: the model's costs
};

struct McfSide {
    std::vector<std::pair<double, std::uint32_t>> terms;  // (coefficient, edge)
    double rhs = 0.0;
};

struct McfInstance {
    std::uint32_t numVertices = 0;
    std::vector<McfEdge> edges;
    std::vector<McfCommodity> commodities;
    std::vector<McfSide> sides;
};

struct McfInstanceShape {
    std::uint32_t minVertices = 4;
    std::uint32_t maxVertices = 7;
    double edgeDensity = 0.45;
    std::uint32_t maxCommodities = 5;
    // Share of capacitated edges and the range of their capacities.
    double capacitatedShare = 0.5;
    double minCapacity = 1.0;
    double maxCapacity = 8.0;
    std::uint32_t sideConstraints = 0;
    bool ownCosts = false;
    // Fractional costs and demands instead of integers.
    bool fractional = false;
    // Two more vertices joined by one edge, which no other vertex reaches, with commodities
    // towards them (and one between them).
    bool unreachable = false;
    // One more commodity whose origin is its destination.
    bool atDestination = false;
    // Every cost (model and own) multiplied by this.
    double costScale = 1.0;
};

// Distinct (origin, destination) pairs; every vertex is an edge end.
inline McfInstance randomMcfInstance(std::uint32_t seed, const McfInstanceShape& shape) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint32_t> vertexCount(shape.minVertices, shape.maxVertices);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto cost = [&] {
        return shape.fractional ? std::round(unit(rng) * 9000.0) / 1000.0 + 0.5
                                : double(1 + rng() % 9);
    };
    McfInstance inst;
    const std::uint32_t n = vertexCount(rng);
    inst.numVertices = n;
    for (std::uint32_t u = 0; u < n; ++u) {
        // A ring keeps every vertex an edge end; the rest is random.
        inst.edges.push_back({u, (u + 1) % n, cost(), -1.0});
        for (std::uint32_t v = 0; v < n; ++v)
            if (u != v && v != (u + 1) % n && unit(rng) < shape.edgeDensity)
                inst.edges.push_back({u, v, cost(), -1.0});
    }
    for (McfEdge& e : inst.edges)
        if (unit(rng) < shape.capacitatedShare)
            e.capacity =
                std::round(shape.minCapacity + unit(rng) * (shape.maxCapacity - shape.minCapacity));
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    const std::uint32_t k = 1 + rng() % shape.maxCommodities;
    while (inst.commodities.size() < k) {
        const std::uint32_t o = rng() % n, d = rng() % n;
        if (o == d || !pairs.emplace(o, d).second) continue;
        McfCommodity c{
            o,
            d,
            shape.fractional ? 0.5 + std::round(unit(rng) * 40.0) / 10.0 : double(1 + rng() % 5),
            {}};
        if (shape.ownCosts && unit(rng) < 0.6)
            for (std::size_t e = 0; e < inst.edges.size(); ++e) c.edgeCosts.push_back(cost());
        inst.commodities.push_back(std::move(c));
    }
    if (shape.unreachable) {
        // Vertices n and n + 1: only n reaches n + 1, and nothing reaches n.
        inst.numVertices = n + 2;
        inst.edges.push_back({n, n + 1, cost(), -1.0});
        const std::uint32_t from = rng() % n;
        if (unit(rng) < 0.6)
            for (const std::uint32_t to : {n, n + 1})
                if (pairs.emplace(from, to).second)
                    inst.commodities.push_back({from, to, double(1 + rng() % 3), {}});
        if (unit(rng) < 0.5 && pairs.emplace(n, n + 1).second)
            inst.commodities.push_back({n, n + 1, double(1 + rng() % 3), {}});
    }
    if (shape.atDestination) {
        const std::uint32_t v = rng() % inst.numVertices;
        if (pairs.emplace(v, v).second)
            inst.commodities.push_back({v, v, double(1 + rng() % 3), {}});
    }
    if (shape.costScale != 1.0) {
        for (McfEdge& e : inst.edges) e.cost *= shape.costScale;
        for (McfCommodity& c : inst.commodities)
            for (double& x : c.edgeCosts) x *= shape.costScale;
    }
    for (std::uint32_t s = 0; s < shape.sideConstraints; ++s) {
        McfSide side;
        const std::size_t terms = 1 + rng() % 3;
        for (std::size_t t = 0; t < terms; ++t)
            side.terms.push_back(
                {double(1 + rng() % 2), static_cast<std::uint32_t>(rng() % inst.edges.size())});
        side.rhs = double(2 + rng() % 8);
        inst.sides.push_back(std::move(side));
    }
    return inst;
}

inline void fillMcfModel(McfModel& model, const McfInstance& inst) {
    for (const McfEdge& e : inst.edges)
        model.addEdge(VertexId(e.source), VertexId(e.target), e.cost, e.capacity);
    for (const McfCommodity& c : inst.commodities) {
        if (c.edgeCosts.empty())
            model.addCommodity(VertexId(c.origin), VertexId(c.destination), c.demand);
        else
            model.addCommodityGraph(VertexId(c.origin), VertexId(c.destination), c.demand,
                                    std::vector<double>(c.edgeCosts), {}, {}, {});
    }
    for (const McfSide& s : inst.sides) {
        std::vector<ITerm<EdgeId>> terms;
        for (const auto& [coefficient, edge] : s.terms)
            terms.push_back({coefficient, EdgeId(edge)});
        model.addLinearConstraint(std::move(terms), s.rhs, true);
    }
}

// The penalty McfModel derives without setPenalty.
inline double mcfDerivedPenalty(const McfInstance& inst) {
    double bound = 0.0;
    for (const McfEdge& e : inst.edges) bound += std::abs(e.cost);
    for (const McfCommodity& c : inst.commodities) {
        double sum = 0.0;
        for (const double x : c.edgeCosts) sum += std::abs(x);
        bound = std::max(bound, sum);
    }
    return bound + 1.0;
}

struct CompactResult {
    bool feasible = false;
    // Stopped by the time limit (neither optimal nor proven infeasible).
    bool stopped = false;
    double cost = 0.0;
    int iterations = 0;
};

// The columns and rows of an LP, gathered before they go to the LP library in one call each.
struct LpTable {
    // Adds a column; returns its index.
    int addCol(double cost, double lower, double upper) {
        colCost.push_back(cost);
        colLower.push_back(lower);
        colUpper.push_back(upper);
        return int(colCost.size()) - 1;
    }
    void addRow(double lo, double up, const std::vector<std::pair<int, double>>& entries) {
        starts.push_back(int(indices.size()));
        for (const auto& [col, v] : entries) {
            indices.push_back(col);
            values.push_back(v);
        }
        rowLower.push_back(lo);
        rowUpper.push_back(up);
    }
    // Puts the table into the empty `lp` and solves it.
    CompactResult solve(lp::LpHighs& lp) const {
        if (!colCost.empty())
            lp.addCols(int(colCost.size()), colCost.data(), colLower.data(), colUpper.data(), 0,
                       nullptr, nullptr, nullptr);
        lp.addRows(int(rowLower.size()), rowLower.data(), rowUpper.data(), int(indices.size()),
                   starts.data(), indices.data(), values.data(), false);
        const auto status = lp.solve();
        CompactResult result;
        result.feasible = status == lp::LpInterface::Optimal;
        result.stopped =
            status != lp::LpInterface::Optimal && status != lp::LpInterface::Infeasible;
        if (result.feasible) result.cost = lp.getObjectiveValue();
        result.iterations = lp.getIterationCount();
        return result;
    }

    std::vector<double> colCost, colLower, colUpper;
    std::vector<double> rowLower, rowUpper, values;
    std::vector<int> starts, indices;
};

// The arc-flow LP. Slack as the model builds it: Demands gives every commodity (Path) or every
// origin group (Tree) a share of unmet demand, Edges lets every capacity row overflow.
// `lpSolver`: the LP library's solver option ("simplex", "ipm"); empty: its own choice.
inline CompactResult solveCompactMcf(const McfInstance& inst, McfModel::Type type,
                                     McfModel::SlackMode slack, double penalty,
                                     const std::string& lpSolver = "", unsigned threads = 1,
                                     double timeLimit = 0.0) {
    Settings settings;
    settings.NumThreads = threads;
    if (!lpSolver.empty()) settings.LpSolverParam["solver"] = lpSolver;
    // The interior point method's optimal value needs no basis.
    if (lpSolver == "ipm") settings.LpSolverParam["run_crossover"] = "off";
    if (timeLimit > 0.0) settings.LpSolverParam["time_limit"] = std::to_string(timeLimit);
    settings.LogFilepath = "";
    Logger logger(6, 6, "");
    Exec exec(logger, settings);
    lp::LpHighs lp(logger, settings, exec);
    const double inf = lp.getInfinity();

    const std::size_t m = inst.edges.size();
    const std::size_t k = inst.commodities.size();
    LpTable table;
    const auto flowCol = [m](std::size_t c, std::size_t e) { return int(c * m + e); };
    for (std::size_t c = 0; c < k; ++c)
        for (std::size_t e = 0; e < m; ++e) {
            const auto& own = inst.commodities[c].edgeCosts;
            table.addCol(own.empty() ? inst.edges[e].cost : own[e], 0.0, inf);
        }
    // Demand slack: one column per commodity, or per origin group for Type::Tree.
    std::map<std::uint32_t, int> groupSlack;
    std::vector<int> commoditySlack(k, -1);
    double totalDemand = 0.0;
    for (const McfCommodity& c : inst.commodities) totalDemand += c.demand;
    if (slack == McfModel::SlackMode::Demands) {
        if (type == McfModel::Type::Path) {
            for (std::size_t c = 0; c < k; ++c)
                commoditySlack[c] = table.addCol(penalty, 0.0, inst.commodities[c].demand);
        } else {
            std::map<std::uint32_t, double> groupDemand;
            // A commodity at its destination carries nothing and is never unmet.
            for (const McfCommodity& c : inst.commodities)
                groupDemand[c.origin] += c.origin == c.destination ? 0.0 : c.demand;
            // The group's share of unmet demand, in [0, 1].
            for (const auto& [origin, demand] : groupDemand)
                groupSlack[origin] = table.addCol(demand * penalty, 0.0, 1.0);
        }
    }
    std::vector<int> edgeSlack(m, -1);
    if (slack == McfModel::SlackMode::Edges)
        for (std::size_t e = 0; e < m; ++e)
            if (inst.edges[e].capacity != -1.0)
                edgeSlack[e] = table.addCol(penalty, 0.0, totalDemand);

    for (std::size_t c = 0; c < k; ++c) {
        const McfCommodity& com = inst.commodities[c];
        for (std::uint32_t v = 0; v < inst.numVertices; ++v) {
            std::vector<std::pair<int, double>> entries;
            for (std::size_t e = 0; e < m; ++e) {
                if (inst.edges[e].source == v) entries.push_back({flowCol(c, e), 1.0});
                if (inst.edges[e].target == v) entries.push_back({flowCol(c, e), -1.0});
            }
            // out - in = +-(demand - unmet) at the ends, 0 elsewhere.
            const double sign = com.origin == com.destination
                                    ? 0.0
                                    : (v == com.origin ? 1.0 : (v == com.destination ? -1.0 : 0.0));
            if (sign != 0.0) {
                if (commoditySlack[c] >= 0) entries.push_back({commoditySlack[c], sign});
                if (!groupSlack.empty())
                    entries.push_back({groupSlack.at(com.origin), sign * com.demand});
            }
            table.addRow(sign * com.demand, sign * com.demand, entries);
        }
    }
    for (std::size_t e = 0; e < m; ++e) {
        if (inst.edges[e].capacity == -1.0) continue;
        std::vector<std::pair<int, double>> entries;
        for (std::size_t c = 0; c < k; ++c) entries.push_back({flowCol(c, e), 1.0});
        if (edgeSlack[e] >= 0) entries.push_back({edgeSlack[e], -1.0});
        table.addRow(-inf, inst.edges[e].capacity, entries);
    }
    for (const McfSide& s : inst.sides) {
        std::map<int, double> merged;
        for (const auto& [coefficient, edge] : s.terms)
            for (std::size_t c = 0; c < k; ++c) merged[flowCol(c, edge)] += coefficient;
        table.addRow(-inf, s.rhs, {merged.begin(), merged.end()});
    }
    return table.solve(lp);
}

// Every simple path from `from` to `to` with at most `maxEdges` edges, as edge lists.
inline void simplePaths(const McfInstance& inst, std::uint32_t from, std::uint32_t to,
                        std::uint32_t maxEdges, std::vector<std::vector<std::uint32_t>>& out) {
    std::vector<std::uint32_t> path;
    std::vector<char> seen(inst.numVertices, 0);
    const auto walk = [&](auto&& self, std::uint32_t v) -> void {
        if (v == to) {
            out.push_back(path);
            return;
        }
        if (path.size() == maxEdges) return;
        seen[v] = 1;
        for (std::uint32_t e = 0; e < inst.edges.size(); ++e) {
            if (inst.edges[e].source != v || seen[inst.edges[e].target]) continue;
            path.push_back(e);
            self(self, inst.edges[e].target);
            path.pop_back();
        }
        seen[v] = 0;
    };
    walk(walk, from);
}

// The path LP over every simple path of at most `maxEdges` edges per commodity (a hop limit),
// with the capacity rows, side rows and slack of solveCompactMcf (Type::Path). The reference of
// the resource routes: a path formulation by enumeration, not by pricing.
inline CompactResult solveEnumeratedMcf(const McfInstance& inst, std::uint32_t maxEdges,
                                        McfModel::SlackMode slack, double penalty) {
    Settings settings;
    settings.NumThreads = 1;
    settings.LogFilepath = "";
    Logger logger(6, 6, "");
    Exec exec(logger, settings);
    lp::LpHighs lp(logger, settings, exec);
    const double inf = lp.getInfinity();
    const std::size_t k = inst.commodities.size();
    const std::size_t m = inst.edges.size();

    LpTable table;
    std::vector<std::vector<std::pair<int, double>>> demandRows(k), capacityRows(m);
    std::vector<std::vector<std::pair<int, double>>> sideRows(inst.sides.size());
    for (std::size_t c = 0; c < k; ++c) {
        const McfCommodity& com = inst.commodities[c];
        std::vector<std::vector<std::uint32_t>> paths;
        simplePaths(inst, com.origin, com.destination, maxEdges, paths);
        for (const auto& path : paths) {
            double cost = 0.0;
            for (const std::uint32_t e : path)
                cost += com.edgeCosts.empty() ? inst.edges[e].cost : com.edgeCosts[e];
            const int col = table.addCol(cost, 0.0, inf);
            for (const std::uint32_t e : path) capacityRows[e].push_back({col, 1.0});
            for (std::size_t s = 0; s < inst.sides.size(); ++s) {
                double coefficient = 0.0;
                for (const auto& [a, edge] : inst.sides[s].terms)
                    coefficient += a * double(std::count(path.begin(), path.end(), edge));
                if (coefficient != 0.0) sideRows[s].push_back({col, coefficient});
            }
            demandRows[c].push_back({col, 1.0});
        }
        if (slack == McfModel::SlackMode::Demands)
            demandRows[c].push_back({table.addCol(penalty, 0.0, com.demand), 1.0});
    }
    double totalDemand = 0.0;
    for (const McfCommodity& c : inst.commodities) totalDemand += c.demand;
    for (std::size_t e = 0; e < m; ++e)
        if (slack == McfModel::SlackMode::Edges && inst.edges[e].capacity != -1.0)
            capacityRows[e].push_back({table.addCol(penalty, 0.0, totalDemand), -1.0});
    for (std::size_t c = 0; c < k; ++c)
        table.addRow(inst.commodities[c].demand, inst.commodities[c].demand, demandRows[c]);
    for (std::size_t e = 0; e < m; ++e)
        if (inst.edges[e].capacity != -1.0)
            table.addRow(-inf, inst.edges[e].capacity, capacityRows[e]);
    for (std::size_t s = 0; s < inst.sides.size(); ++s)
        table.addRow(-inf, inst.sides[s].rhs, sideRows[s]);
    return table.solve(lp);
}

}  // namespace tarvek::test
