// The graph-model entry of SubproblemInstance and the factories of resource-free graphs.

#include "graph/DirectedAcyclic.hpp"
#include "graph/Dijkstra.hpp"
#include "graph/GraphPreprocessorNoResource.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "instance/GraphModelAssembly.hpp"
#include "instance/SubproblemInstance.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tarvek::instance {

namespace {

using GraphNoResource = tarvek::graph::GraphNoResource;
using SupportNoResource = GraphSupportNoResource<GraphNoResource>;

// The largest value rather than 0, because 0 is what the slots without a filter carry.
constexpr std::uint32_t kNoFilter = std::numeric_limits<std::uint32_t>::max();

// Slots 0 to 3 keep no engine and filter size 0: a resource-free graph model is priced only at
// the exact level.
template <class Engine>
auto exactSlotOnly(Logger& logger) {
    // The logger is captured by reference, which suffices because assembleGraphModel calls the
    // lambda before it returns. The engine is built on the support's heap object, which then moves
    // into the graph model without changing address.
    return [&logger](model::ShortestPaths& slots, SupportNoResource& support) {
        model::SppInfo& exact = slots[model::ShortestPaths::kExactSlot];
        if constexpr (std::is_same_v<Engine, Dijkstra<GraphNoResource>>)
            exact.rcspp = std::make_unique<Engine>(logger, support, nullptr, nullptr);
        else
            exact.rcspp = std::make_unique<Engine>(logger, support);
        exact.filterSize = kNoFilter;
    };
}

}  // namespace

model::GraphModel SubproblemInstance::createGraphModel(const ISubproblem& subproblem,
                                                       GraphInterface& graph,
                                                       const IModel& model) {
    // Must run once for every graph model: assembleGraphModel moves the rule properties out of
    // data_ and clears them, so a second model would otherwise start with none.
    setRuleProps();
    // The resource factories price with the path memory the user's graph asks for.
    const auto graphPathSense = [&subproblem] {
        // The check sits in a lambda so that it runs only in the cases that need the path sense;
        // an unknown type code reports itself even when the graph is null.
        if (subproblem.graph == nullptr)
            throw std::domain_error("Subproblem graph must not be null");
        return subproblem.graph->pathSense;
    };
    switch (graphType_) {
    case 0:
    case 1: {
        // Passing NoneType leaves the model without setup data, so its set-up has nothing to load
        // and isIllegalPath() is false. The user's own path sense survives only in simpleGraph,
        // set next.
        model::GraphModel walks =
            createGraphModelNoResource(subproblem, graph, IGraph::PathSense::NoneType, model);
        walks.simpleGraph = graphPathSense() == IGraph::PathSense::Simple;
        // A Binary subproblem on a graph of walks may need a walk with a detour as a path of
        // its own.
        if (!walks.simpleGraph && walks.domain == model::Variable::Domain::Binary) {
            // The option belongs to the concrete preprocessor and not to the interface the model
            // stores, hence the cast. It is set before the model is handed out.
            if (auto* preprocessor = dynamic_cast<GraphPreprocessorNoResource<GraphNoResource>*>(
                    walks.graphPreprocessor.get()))
                preprocessor->keepReturnDetours();
        }
        return walks;
    }
    // These codes share one factory, as their graphs all hold up to 2 vertex columns; code 7 holds
    // 4 and has its own.
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return createGraphModel_VE(subproblem, graph, graphPathSense(), model);
    case 7:
        return createGraphModel_VE_GV(subproblem, graph, graphPathSense(), model);
    case 8:
        return createGraphModel_General(subproblem, graph, graphPathSense(), model);
    default:
        throw std::logic_error("Graph type not supported");
    }
}

// A container of another type is refused with std::invalid_argument before anything is assembled.
model::GraphModel SubproblemInstance::createGraphModelNoResource(const ISubproblem& subproblem,
                                                                 GraphInterface& graph,
                                                                 IGraph::PathSense pathSense,
                                                                 const IModel& model) {
    return assembleGraphModel<SupportNoResource, GraphPreprocessorNoResource<GraphNoResource>>(
        subproblem, detail::typedGraph<GraphNoResource>(graph), pathSense, model,
        exactSlotOnly<Dijkstra<GraphNoResource>>(logger_));
}

// Differs from the factory above only in the engine for the exact slot, which is built from the
// logger and the support alone.
model::GraphModel SubproblemInstance::createGraphModelDirectedAcyclicNoResource(
    const ISubproblem& subproblem, GraphInterface& graph, IGraph::PathSense pathSense,
    const IModel& model) {
    return assembleGraphModel<SupportNoResource, GraphPreprocessorNoResource<GraphNoResource>>(
        subproblem, detail::typedGraph<GraphNoResource>(graph), pathSense, model,
        exactSlotOnly<DirectedAcyclic<GraphNoResource>>(logger_));
}

}  // namespace tarvek::instance
