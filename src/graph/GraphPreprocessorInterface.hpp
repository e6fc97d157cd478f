#pragma once

namespace tarvek {

namespace graph {
class GraphFilter;
}

// Shrinks one graph model's graph before pricing (dead ends, chains, reduction).
class GraphPreprocessorInterface {
public:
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
