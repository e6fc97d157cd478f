#pragma once

// The common assembly of the graph-model factories of SubproblemInstance. Internal to this
// folder: included only by the factory sources.

#include "graph/GraphMapper.hpp"
#include "instance/SubproblemInstance.hpp"
#include "instance/Variable.hpp"
#include "runtime/Numeric.hpp"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvek::instance {

namespace detail {

// The one objective element of a factory-built graph model: the subproblem's coefficient plus
// the target vertex's cost when that cost is not negligible.
inline double targetObjective(const ISubproblem& subproblem) {
    double objective = subproblem.obj;
    const std::vector<double>& vertexCosts = subproblem.graph->vertexCosts;
    const std::uint32_t target = subproblem.target.value;
    if (target < vertexCosts.size() && std::abs(vertexCosts[target]) > numeric::kZeroTolerance)
        objective += vertexCosts[target];
    return objective;
}

inline model::PathSense toModelPathSense(IGraph::PathSense pathSense) {
    return pathSense == IGraph::PathSense::NoneType ? model::PathSense::NoneType
                                                    : model::PathSense::Simple;
}

// The factory's typed view of the container it was given.
template <class G>
G& typedGraph(GraphInterface& graph) {
    auto* typed = dynamic_cast<G*>(&graph);
    if (typed == nullptr)
        throw std::invalid_argument(
            "createGraphModel: graph container is not of the subproblem's graph type");
    return *typed;
}

}  // namespace detail

template <class Support, class Preprocessor, class G, class FillSlots>
model::GraphModel SubproblemInstance::assembleGraphModel(const ISubproblem& subproblem, G& graph,
                                                         IGraph::PathSense pathSense,
                                                         const IModel& model,
                                                         FillSlots&& fillSlots) {
    if (subproblem.graph == nullptr)
        throw std::domain_error("Subproblem graph must not be null");
    const auto id = static_cast<model::GraphModelId>(subproblem.id.value);
    const model::Variable::Domain domain = model::Variable::convert(subproblem.domain);
    const std::vector<double> objectives{detail::targetObjective(subproblem)};
    const std::vector<double> lowerBounds{subproblem.lb};
    const std::vector<double> upperBounds{subproblem.ub};
    auto sourceTargets = std::make_unique<model::GraphSourceTargets>(
        model::GraphSourceTargets{{subproblem.target.value}, subproblem.source.value});
    const model::PathSense modelPathSense = detail::toModelPathSense(pathSense);

    // The support, the mapper and the preprocessor refer to the heap record of source and
    // targets, which the graph model takes over unchanged.
    auto support = std::make_unique<Support>(logger_, settings_, model, graph, *sourceTargets,
                                             modelPathSense, sharedGraph_);
    auto mapper = std::make_unique<GraphMapper<G>>(*support, graph);
    std::vector<RuleProp> ruleProps = std::move(data_.ruleProps);
    // Each call of setRuleProps serves exactly one graph model.
    data_.ruleProps.clear();
    auto preprocessor =
        std::make_unique<Preprocessor>(settings_, exec_, *support, *mapper, graph,
                                       getNegativeCostPropType(), std::move(ruleProps),
                                       multiThreading_);

    model::ShortestPaths slots;
    fillSlots(slots, *support);

    createNeighbourhoods(pathSense, subproblem, model);
    GraphSetupData* setupData =
        pathSense == IGraph::PathSense::Simple ? &data_.setupData : nullptr;
    return model::GraphModel(id, graph, std::move(support), std::move(mapper),
                             std::move(preprocessor), std::move(slots), std::move(sourceTargets),
                             setupData, domain, modelPathSense, objectives, lowerBounds,
                             upperBounds);
}

}  // namespace tarvek::instance
