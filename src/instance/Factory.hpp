#pragma once

// Graph type detection: every graph of a user model is classified by a code
// from 0 to 8 that chooses the container it is converted into, the resource
// configuration and the engines of its subproblems.
//
//   0  no resources, acyclic                1  no resources, costs never negative
//   2  one resource, GE, costs >= 0         3  one resource, GV
//   4  one resource, GE                     5  one resource, VV
//   6  one resource, VE                     7  two resources: GV or VE, then GV
//   8  every other graph with resources
//
// Pattern names: first letter where the bound lives (V per vertex, G global),
// second where the consumption lives (V per vertex, E per edge).

#include "model/IModel.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tarvek::instance {

class Factory {
public:
    Factory() = delete;

    // Verifies the rules of the subproblems on `graph`, then classifies it with
    // the rules of the first of them (empty rule lists when none uses it).
    // Throws std::logic_error "Rules on shared graphs must be identical",
    // std::domain_error "Graph not supported yet. Possible negative cost-cycles
    // in graph. Please provide a resource contraint." and std::domain_error
    // "graph: edge end is not a vertex of the graph".
    static std::uint8_t getInstanceType(const IGraph& graph,
                                        const std::deque<ISubproblem>& subproblems,
                                        const std::deque<IConstraint>& constraints);

    // The type code of a graph and the position, in its `resources`, of the resource by which
    // the engines order the labels of its subproblems. GraphInstance lays that resource out
    // first (vertex data ints 0 and 1 its window, edge resource 0 its consumption) and the
    // subproblem instances take its rules first; the type is the one of that order.
    struct InstanceShape {
        std::uint8_t type = 0;
        std::size_t orderingResource = 0;
    };

    // As getInstanceType, on the resources and rules in the order of getOrderingResource; the
    // same exceptions.
    static InstanceShape getInstanceShape(const IGraph& graph,
                                          const std::deque<ISubproblem>& subproblems,
                                          const std::deque<IConstraint>& constraints);

    // The engines order labels by their first resource, whose consumption must be at least one
    // unit on every edge that lies on a cycle (a step of the slots and buckets). Returns 0, the
    // caller's first resource, when it meets this on the caller's graph (preprocessing only
    // removes edges and adds consumptions along contracted chains, so it keeps meeting it) or
    // when no other resource can take its place. Another resource k can when, with the rules of
    // the first subproblem on the graph (identical on every subproblem of a shared graph):
    //  - the first resource and resource k each are the first resource of exactly one update
    //    and one feasibility rule, of one type, the first resource's being first in both lists;
    //  - both have a shape that reads the same in the first place as in any other: a window
    //    over edge consumptions with per-vertex bounds (two vertex tables, one edge table), or a
    //    capacity with one global bound over edge consumptions or over vertex demands (charged
    //    at the tail, as the first resource's vertex consumption is);
    //  - resource k's id is its own, it consumes no negative amount on any edge, and at least
    //    one unit on every edge that lies on a cycle.
    // The first such k is returned. Moving it first changes neither the paths that are feasible
    // nor their costs: update rules read only their own slots and feasibility rules test their
    // own. Never throws; malformed input is left to the conversion's checks.
    static std::size_t getOrderingResource(const IGraph& graph,
                                           const std::deque<ISubproblem>& subproblems);

    static void verifyRules(const IGraph& graph, const std::deque<ISubproblem>& subproblems);

    static std::uint8_t detectInstanceType(const IGraph& graph,
                                           const std::vector<IRule>& feasibilityRules,
                                           const std::vector<IRule>& updateRules,
                                           const std::deque<IConstraint>& constraints);

    // Kahn's sort; a graph without vertices does not count as acyclic.
    static bool isDirectedAcyclicGraph(const IGraph& graph);
    // True when no cost of the graph can become negative during pricing.
    static bool hasNonNegativeCosts(const IGraph& graph,
                                    const std::deque<IConstraint>& constraints);

    static bool isWindowRule(const IRule& rule);
    static bool isCapacityRule(const IRule& rule);
    static bool isVV(const IRule& rule, const IResource& resource);
    static bool isGV(const IRule& rule, const IResource& resource);
    static bool isGE(const IRule& rule, const IResource& resource);
    static bool isVE(const IRule& rule, const IResource& resource);

    static bool isSenseGreaterEqual(IConstraint::Sense sense);
    static bool isSenseLessEqual(IConstraint::Sense sense);
    static bool isSenseEqual(IConstraint::Sense sense);
    // Whether a dual on a term with this coefficient can make a cost negative.
    static bool canBecomeNegative(double coefficient, IConstraint::Sense sense);

private:
    // detectInstanceType with the graph's resources taken in the order of `resources`.
    static std::uint8_t detectInstanceType(const std::vector<const IResource*>& resources,
                                           const IGraph& graph,
                                           const std::vector<IRule>& feasibilityRules,
                                           const std::vector<IRule>& updateRules,
                                           const std::deque<IConstraint>& constraints);
};

}  // namespace tarvek::instance
