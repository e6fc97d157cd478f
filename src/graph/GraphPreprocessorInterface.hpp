#pragma once

#include <cstdint>

namespace tarvek {

namespace graph {
class GraphFilter;
}

// Shrinks one graph model's graph before pricing (dead ends, chains, reduction).
class GraphPreprocessorInterface {
public:
    // Whether the graph model's reduced costs can become negative; chooses the preprocessing
    // passes. 1 is treated like 2.
    enum class NegativeCostProp : std::int32_t { NonNegative = 0, MaybeNegative = 1, Negative = 2 };
    // Shape of one resource rule of the subproblem: where its bound lives (G global, V per
    // vertex), then where its consumption lives (V per vertex, E per edge); SetOrBit for the set
    // and bit rules.
    enum class RuleProp : std::int32_t { GE = 0, GV = 1, VE = 2, VV = 3, SetOrBit = 4 };

    GraphPreprocessorInterface() = default;
    GraphPreprocessorInterface(const GraphPreprocessorInterface&) = delete;
    GraphPreprocessorInterface& operator=(const GraphPreprocessorInterface&) = delete;
    virtual ~GraphPreprocessorInterface();

    virtual void initialize() = 0;
    virtual void preprocess() = 0;
    // The cost granularity of the graph.
    virtual double calcGCD() const = 0;
    virtual graph::GraphFilter& getGraphFilter() = 0;
    // Applies the dead-end rules to `filter` instead of the preprocessor's own filter.
    virtual void computeDeadEndFilter(graph::GraphFilter& filter) = 0;
};

}  // namespace tarvek
