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
};

}  // namespace tarvek::instance
