#pragma once

#include <cstdint>

namespace tarvek {

namespace graph {
class GraphFilter;
}

// Shrinks one graph model's graph before pricing (dead ends, chains, reduction).
class GraphPreprocessorInterface {
public:
    // Whether reduced costs of the graph model can become negative: 0 never
    // (chains may then be contracted), 1 and 2 they can. Other values are
    // refused by the resource-graph preprocessor.
    enum class NegativeCostProp : std::uint32_t { None = 0, Negative = 1, NegativeCycle = 2 };

    // Shape of one resource rule: first letter where the bound lives (G
    // global, V per vertex), second where the consumption lives; `Set` for
    // the set and bit rules.
    enum class RuleProp : std::uint32_t { GE = 0, GV = 1, VE = 2, VV = 3, Set = 4 };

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
