#pragma once

// McfModel: the front end for linear multi-commodity flow problems.
//
// A caller fills the tables (directed edges with cost and capacity, commodities with origin,
// destination and demand, optional resources and rules for the whole model or per commodity,
// side constraints over edge flows), sets options and parameters, calls solve() and reads the
// cost, the per-edge flows, the demand left unrouted and both bounds. Nothing is checked while
// the tables are filled: solve() validates them and builds a fresh network model from them every
// time (path formulation, Ford and Fulkerson 1958, solved by column generation):
//  - without resources and per-commodity data, one shared resource-free graph and one graph model
//    per origin, priced by A* searches guided by one multi-source lower-bound table;
//  - otherwise an internal IModel with one subproblem per commodity, converted by the general
//    graph and subproblem factories.
// The master holds one demand row per commodity (per origin for Type::Tree), one lazy capacity
// row per capacitated edge, one row per side constraint and, depending on the slack mode, slack
// columns priced above every routing cost, so that slack appears only where demand cannot be met.
//
// Not thread safe: one thread at a time. The parallel work of a solve stays inside solve().

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/IModel.hpp"
#include "model/ITerm.hpp"
#include "model/ModelObjects.hpp"

namespace tarvek {

struct McfSolution {
    double cost = 0.0;
    // One summed flow per edge id, in units of demand.
    std::vector<double> edgeFlows;
    // Per commodity, the part of its demand that the solution does not route (slack), 0 when
    // the demand is met.
    std::vector<double> unmetDemand;
};

class McfModel {
public:
    enum class Type : std::uint32_t { Path = 0, Tree = 1 };
    enum class Pricing : std::uint32_t { ShortestPath = 0, Rcspp = 1 };
    enum class SlackMode : std::uint32_t { Auto = 0, NoneType = 1, Demands = 2, Edges = 3 };

    struct Impl;

    explicit McfModel(Type type);
    ~McfModel();
    McfModel(const McfModel&) = delete;
    McfModel& operator=(const McfModel&) = delete;

    // Settings::setParam on the model's own parameters (its errors pass through).
    void setParam(std::string_view name, bool value);
    void setParam(std::string_view name, const char* value);
    void setParam(std::string_view name, int value);
    void setParam(std::string_view name, double value);
    void setParam(std::string_view name, std::string_view value);

    void setPricing(Pricing pricing);
    void setSlackMode(SlackMode mode);
    void setPreferMaster(bool prefer);
    // The cost of one unit of slack; without it the build derives one above every routing cost.
    void setPenalty(double penalty);
    void setResources(std::vector<IResource>&& resources);
    void setRules(std::vector<IRule>&& feasibilityRules, std::vector<IRule>&& updateRules);

    // Returns the new edge's id. A capacity of exactly -1 marks an uncapacitated edge.
    EdgeId addEdge(VertexId source, VertexId target, double cost, double capacity);
    // Appends n edges from the arrays; returns the id of the first (the edge count before).
    EdgeId addEdges(const std::uint32_t* sources, const std::uint32_t* targets, const double* costs,
                    const double* capacities, std::uint64_t n);
    void addCommodity(VertexId origin, VertexId destination, double demand);
    void addCommodities(const std::uint32_t* origins, const std::uint32_t* destinations,
                        const double* demands, std::uint64_t n);
    void addCommodityGraph(VertexId origin, VertexId destination, double demand,
                           std::vector<double>&& edgeCosts, std::vector<IResource>&& resources,
                           std::vector<IRule>&& feasibilityRules, std::vector<IRule>&& updateRules);
    void addCommodityWithResources(VertexId origin, VertexId destination, double demand,
                                   std::vector<IResource>&& resources,
                                   std::vector<IRule>&& feasibilityRules,
                                   std::vector<IRule>&& updateRules);
    // sum(coefficient x flow(edge)) <= rhs; a lazy row enters the master when violated.
    void addLinearConstraint(std::vector<ITerm<EdgeId>>&& terms, double rhs, bool lazy);
    // Removes all data; keeps the options and parameters.
    void clearData();

    // Validates the tables (std::domain_error or std::out_of_range with fixed messages, the model
    // unchanged), builds and solves. Throws std::runtime_error "CPU is missing instruction sets
    // required by this binary: ..." before any vector code on a processor that lacks them.
    IModel::Status solve();

    // std::out_of_range "No solution available" when the last solve captured none.
    McfSolution getSolution() const;
    // NaN before a solve.
    double getUpperBound() const;
    double getLowerBound() const;

    Impl& impl() noexcept { return *impl_; }
    const Impl& impl() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvek
