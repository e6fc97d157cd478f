// The graph models of McfModel: the direct route (one shared resource-free graph, one graph model
// per origin) and the route through an internal IModel and the general factories.

#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "graph/Dijkstra.hpp"
#include "graph/Graph.hpp"
#include "graph/GraphMapper.hpp"
#include "graph/GraphPreprocessorNoResource.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "instance/Factory.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/SubproblemInstance.hpp"
#include "mcf/McfModelImpl.hpp"

namespace tarvek {

namespace {

using GraphNoResource = graph::GraphNoResource;
// The largest 32-bit value, handed to the exact pricer as its filter size so that no 32-bit count
// can exceed it.
constexpr std::uint32_t kNoFilter = std::numeric_limits<std::uint32_t>::max();

// The cast is unchecked: it holds only after doGraph has put a GraphNoResource into the first
// slot. Graphs made through the internal model must not be reached this way.
GraphNoResource& sharedGraph(model::NetworkModel& networkModel) {
    return static_cast<GraphNoResource&>(*networkModel.graphs.front().graph);
}

}  // namespace

// Needs vertexIds and originDemands to be complete, because the edge ends are renumbered through
// the one and the graph model count is taken from the other.
void McfModel::Impl::doGraph() {
    networkModel->graphs.resize(1);
    std::vector<GraphNoResource::edge_info_type> list(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Edge ends become positions in vertexIds: with ids {3, 7, 20}, an edge from 7 to 20 is
        // stored as 1 to 2.
        list[i].source_id = denseVertex(edges[i].source.value);
        list[i].target_id = denseVertex(edges[i].target.value);
        // The edge carries its position in `edges`, the same number by which the capacity rows
        // refer to it, so the order of this list must not change.
        list[i].value = instance::EdgeData0{static_cast<std::uint32_t>(i), 0, costs[i]};
    }
    // Shared: every origin's graph model prices on it; the reverse graph serves the lower-bound
    // search and the arc elimination.
    networkModel->graphs.front().graph = std::make_unique<GraphNoResource>(
        std::span<const GraphNoResource::edge_info_type>(list), model::GraphId{0}, true, true);
    // Must equal the number of graph models doGraphModels creates, which is one per origin group.
    networkModel->graphs.front().graphModelCount = static_cast<std::uint32_t>(originDemands.size());
}

// Runs after doGraph, whose reverse graph the search needs, and before any pricing, since the
// engines are given the address of lowerBounds.
void McfModel::Impl::doLowerBounds() {
    const GraphNoResource& graph = sharedGraph(*networkModel);
    // The targets are the destinations of all origins together, so one vector of bounds serves
    // every graph model. A vertex at cost 4 from one destination and 9 from another gets 4, which
    // is not too high for either.
    std::vector<std::uint32_t> targets;
    targets.reserve(destinations.size());
    for (const std::uint64_t d : destinations)
        targets.push_back(denseVertex(static_cast<std::uint32_t>(d)));
    const std::int32_t scale = graph.getScaleFactor();
    // One search from all destinations: the least cost from each vertex to the nearest one, in
    // the engines' own integer weights, so that the bounds never exceed what a search charges.
    graph.lower_bounds_to_targets<std::int64_t>(
        targets, true, [scale](const auto& e) { return scaledCostWeight(e.value.cost, scale); },
        lowerBounds);
}

// Builds the graph models in parallel, one task per origin, and then moves them into the network
// model in order. The graph, `model`, buildSettings and exec must exist already, because every
// task dereferences them.
void McfModel::Impl::doGraphModels() {
    GraphNoResource& graph = sharedGraph(*networkModel);
    const std::uint64_t groups = originDemands.size();
    // Work blocks for the searches that run at once (at most one per slot of the arena, however
    // large NumThreads is), made before pricing starts. Blocks of earlier builds stay in the pool
    // but are too short to be handed out if the graph grew.
    memAllocator.grow(graph.num_vertices(), exec->threadCount());

    // A map cannot be indexed by position, so its keys are copied out first. Task g thus gets the
    // g-th smallest origin, the numbering that doDemandConstraints repeats when it counts through
    // the same map.
    std::vector<std::uint64_t> keys;
    keys.reserve(groups);
    for (const auto& entry : originDemands) keys.push_back(entry.first);
    const Pricing pricingUsed = pricing;
    const Type typeUsed = type;

    // One empty slot per task: each task fills only its own, so the results need no lock.
    std::vector<std::optional<model::GraphModel>> built(groups);
    exec->executeBulk(Exec::Pool::Default, groups, [&](std::uint64_t g) {
        const std::uint64_t origin = keys[g];
        // A lookup with at() inserts nothing, so the tasks can read the map at the same time.
        const OriginDemand& group = originDemands.at(origin);
        auto sourceTargets = std::make_unique<model::GraphSourceTargets>();
        sourceTargets->source = denseVertex(static_cast<std::uint32_t>(origin));
        std::vector<double> objectives, lower, upper, demands;
        // Targets, bounds and demands are appended in ascending order of destination. The demand
        // rows walk the same map, so position j here is coefficient j there.
        for (const auto& [destination, target] : group.targets) {
            sourceTargets->targets.push_back(denseVertex(static_cast<std::uint32_t>(destination)));
            // A destination at the origin asks for nothing to be carried.
            const double carried = destination == origin ? 0.0 : target.demand;
            // With demands 3 and 4 for two destinations, the path type gets two variables with
            // upper bounds {3, 4}. The tree type passes {3, 4} on to its support and keeps a
            // single variable.
            if (typeUsed == Type::Path) {
                objectives.push_back(0.0);
                lower.push_back(0.0);
                upper.push_back(carried);
            } else {
                demands.push_back(carried);
            }
        }
        // One variable stands for the whole origin: it counts shares of trees between 0 and 1,
        // while the amounts carried sit in `demands`.
        if (typeUsed == Type::Tree) {
            objectives.assign(1, 0.0);
            lower.assign(1, 0.0);
            upper.assign(1, 1.0);
        }
        // Both accepted values lead to the same engines below; any other value ends the task with
        // an exception.
        if (pricingUsed != Pricing::ShortestPath && pricingUsed != Pricing::Rcspp)
            throw std::logic_error("Unknown pricing type");

        // Generic over the support type, so that the path and tree cases share the wiring. The
        // mapper, preprocessor and engine are made from `*support` before the pointer is moved
        // into the graph model; moving a unique_ptr leaves the object at its address, so
        // references to it stay valid.
        const auto assemble = [&](auto support, auto engine) {
            auto mapper = std::make_unique<GraphMapper<GraphNoResource>>(*support, graph);
            auto preprocessor = std::make_unique<GraphPreprocessorNoResource<GraphNoResource>>(
                *buildSettings, *exec, *support, *mapper, graph,
                GraphPreprocessorInterface::NegativeCostProp::NonNegative,
                std::vector<GraphPreprocessorInterface::RuleProp>{}, false);
            model::ShortestPaths slots;
            // Only the exact slot is filled; the other slots stay as default construction leaves
            // them.
            model::SppInfo& exact = slots[model::ShortestPaths::kExactSlot];
            exact.rcspp = engine(*support);
            exact.filterSize = kNoFilter;
            // Ownership of all the parts passes to the graph model here. The support was built
            // from `*sourceTargets`, which likewise keeps its address through the move.
            built[g].emplace(static_cast<model::GraphModelId>(g), graph, std::move(support),
                             std::move(mapper), std::move(preprocessor), std::move(slots),
                             std::move(sourceTargets), nullptr, model::Variable::Domain::Continuous,
                             model::PathSense::Simple, objectives, lower, upper);
        };
        if (typeUsed == Type::Path) {
            auto support = std::make_unique<GraphSupportNoResource<GraphNoResource>>(
                *logger, *buildSettings, *model, graph, *sourceTargets, model::PathSense::Simple,
                true);
            assemble(std::move(support), [&](GraphSupportNoResource<GraphNoResource>& s) {
                return std::make_unique<Dijkstra<GraphNoResource>>(*logger, s, &lowerBounds,
                                                                   &memAllocator);
            });
        } else {
            // The tree support takes over the demands, in the same order as the targets. The
            // vector is spent afterwards, which is harmless because the path case never fills it.
            auto support = std::make_unique<GraphSupportNoResourceTree<GraphNoResource>>(
                *logger, *buildSettings, *model, graph, *sourceTargets, model::PathSense::Simple,
                true, std::move(demands));
            assemble(std::move(support), [&](GraphSupportNoResourceTree<GraphNoResource>& s) {
                return std::make_unique<DijkstraTree<GraphNoResource>>(*logger, s, &lowerBounds,
                                                                       &memAllocator);
            });
        }
    });
    // The models are moved in index order, so graph model g belongs to the g-th origin whichever
    // task finished first. Every slot must be filled by now, since each one is dereferenced.
    auto& graphModels = networkModel->graphModels;
    graphModels.clear();
    graphModels.reserve(groups);
    for (auto& gm : built) graphModels.push_back(std::move(*gm));
}

// First describes the problem in a fresh IModel with densely numbered graphs and one subproblem
// per routed commodity, then turns its graphs and finally its subproblems into solver objects.
// Subproblem k belongs to routedCommodities[k], because both lists are filled in the same order.
void McfModel::Impl::doGraphModelsWithIModel(bool graphPerCommodity) {
    model = std::make_unique<IModel>("");
    // The graphs number their vertices densely; per-vertex resource data follows.
    std::vector<IEdge> denseEdges(edges);
    // Only the ends are renumbered; the edges keep their order, so costs and constraint terms
    // given by edge position still fit.
    for (IEdge& e : denseEdges) {
        e.source = VertexId(denseVertex(e.source.value));
        e.target = VertexId(denseVertex(e.target.value));
    }
    // Works on a copy, so the user's resources keep their original numbering for the next build.
    const auto denseResources = [&](const std::vector<IResource>& given) {
        std::vector<IResource> dense(given);
        for (IResource& r : dense)
            for (std::vector<std::int32_t>& row : r.vertexData) {
                // vertexIds is ascending, so its last entry is the largest index read below. With
                // ids {3, 7, 20} a row needs at least 21 values and shrinks to the three at
                // positions 3, 7 and 20.
                if (row.size() <= vertexIds.back())
                    throw std::domain_error(
                        "resources: vertex data rows must have one value per vertex");
                std::vector<std::int32_t> picked(vertexIds.size());
                for (std::size_t i = 0; i < vertexIds.size(); ++i) picked[i] = row[vertexIds[i]];
                row = std::move(picked);
            }
        return dense;
    };
    const std::vector<IResource> modelResources = denseResources(resources);
    // The returned reference is used only until the next graph is added, so no caller relies on it
    // surviving growth of the model.
    const auto addGraph = [&](const std::vector<double>& graphCosts,
                              const std::vector<IResource>& graphResources) -> const IGraph& {
        return model->addGraph(denseEdges, graphCosts, {}, graphResources,
                               IGraph::PathSense::Simple);
    };
    // A commodity already at its destination needs no path (nor could a subproblem run from a
    // vertex to itself): it gets no subproblem.
    routedCommodities.clear();
    for (std::uint64_t k = 0; k < commodities.size(); ++k)
        if (!commodities[k].atItsDestination()) routedCommodities.push_back(k);
    if (graphPerCommodity) {
        // Each kind of data falls back on its own: a commodity with its own costs but no resources
        // uses those costs with the model's resources. An empty list means "use the model's", so
        // it cannot stand for "none".
        for (const std::uint64_t k : routedCommodities) {
            const Commodity& c = commodities[k];
            const IGraph& g = addGraph(c.edgeCosts.empty() ? costs : c.edgeCosts,
                                       c.resources.empty() ? modelResources
                                                           : denseResources(c.resources));
            // The demand is the upper bound of the subproblem; doDemandConstraintsPerCommodity
            // reads it back as `s.ub` for the right-hand side.
            model->addSubproblem(g, VertexId(denseVertex(c.origin)),
                                 VertexId(denseVertex(c.destination)), 0.0, 0.0, c.demand,
                                 IVariable::Domain::Continuous,
                                 c.feasibilityRules.empty() ? feasibilityRules : c.feasibilityRules,
                                 c.updateRules.empty() ? updateRules : c.updateRules);
        }
    } else {
        // This branch reads only the model-wide costs, resources and rules, so a commodity's own
        // data has no effect here.
        const IGraph& g = addGraph(costs, modelResources);
        for (const std::uint64_t k : routedCommodities) {
            const Commodity& c = commodities[k];
            model->addSubproblem(g, VertexId(denseVertex(c.origin)),
                                 VertexId(denseVertex(c.destination)), 0.0, 0.0, c.demand,
                                 IVariable::Domain::Continuous, feasibilityRules, updateRules);
        }
    }

    const auto& graphs = model->graphs();
    const auto& subproblems = model->subproblems();
    const std::size_t n = graphs.size();
    networkModel->graphs.clear();
    networkModel->graphs.resize(n);
    graphInstances.clear();
    graphInstances.resize(n);
    // Subproblems per graph, indexed by graph id. Three routed commodities give {1, 1, 1} with a
    // graph each and {3} with a shared graph.
    std::vector<std::uint32_t> counts(n, 0);
    for (const ISubproblem& s : subproblems) ++counts[s.graph->id.value];
    // All graphs are created before the first graph model, because each graph model below is built
    // on a finished one. The instances are kept at the same index as their graph, so a graph id
    // finds both.
    for (std::size_t o = 0; o < n; ++o) {
        const instance::Factory::InstanceShape shape =
            instance::Factory::getInstanceShape(graphs[o], subproblems, model->constraints());
        graphInstances[o] = std::make_unique<instance::GraphInstance>(
            *logger, *buildSettings, shape.type, shape.orderingResource);
        networkModel->graphs[o].graph = graphInstances[o]->createGraph(graphs[o]);
        networkModel->graphs[o].graphModelCount = counts[o];
    }
    subproblemInstances.clear();
    subproblemInstances.resize(subproblems.size());
    networkModel->graphModels.clear();
    networkModel->graphModels.reserve(subproblems.size());
    for (std::size_t k = 0; k < subproblems.size(); ++k) {
        const ISubproblem& s = subproblems[k];
        const std::uint32_t o = s.graph->id.value;
        // The last argument tells the instance whether its graph serves more than one subproblem.
        subproblemInstances[k] = std::make_unique<instance::SubproblemInstance>(
            *logger, *buildSettings, *exec, *graphInstances[o], counts[o] > 1);
        networkModel->graphModels.push_back(
            subproblemInstances[k]->createGraphModel(s, *networkModel->graphs[o].graph, *model));
    }
}

}  // namespace tarvek
