#pragma once

// User models with one graph and their subproblems, converted as the solver does: type
// detection, the graph container, one subproblem instance per subproblem (the graph shared when
// there are several) and their graph models. `ConvertedModel` holds the conversion; a fixture
// adds its graph and subproblems to `model` and then calls convert(). `ResourceModel` is the one
// for a resource graph of `ResourceUserModels.hpp`.

#include "instance/Factory.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/GraphModel.hpp"
#include "instance/SubproblemInstance.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ModelGraphs.hpp"
#include "support/ResourceUserModels.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tarvek::testing {

inline std::vector<std::vector<VertexId>> everyVertexIsANeighbour(std::uint32_t n) {
    std::vector<VertexId> all;
    for (std::uint32_t v = 0; v < n; ++v) all.push_back(VertexId{v});
    return std::vector<std::vector<VertexId>>(n, all);
}

struct ConvertedModel {
    // Converts the graph; call after adding the subproblems.
    void convert() {
        const instance::Factory::InstanceShape shape =
            instance::Factory::getInstanceShape(*graph, model.subproblems(), model.constraints());
        code = shape.type;
        orderingResource = shape.orderingResource;
        graphInstance =
            std::make_unique<instance::GraphInstance>(logger, settings, code, orderingResource);
        container = graphInstance->createGraph(*graph);
        for (std::size_t k = 0; k < model.subproblems().size(); ++k)
            instances.push_back(std::make_unique<instance::SubproblemInstance>(
                logger, settings, exec, *graphInstance, model.subproblems().size() > 1));
    }

    model::GraphModel build(std::size_t k) {
        return instances[k]->createGraphModel(model.subproblems()[k], *container, model);
    }

    Logger logger{6, 6, ""};
    Settings settings;
    Exec exec{logger, settings};
    IModel model{"m"};
    const IGraph* graph = nullptr;
    std::uint8_t code = 255;
    std::size_t orderingResource = 0;
    std::unique_ptr<instance::GraphInstance> graphInstance;
    std::unique_ptr<GraphInterface> container;
    std::vector<std::unique_ptr<instance::SubproblemInstance>> instances;
};

// With path sense Simple every vertex is in every ng neighbourhood unless `neighbourhoods` are
// given, so the priced paths are simple.
struct ResourceModel : ConvertedModel {
    ResourceModel(ResourceUserGraph spec, IGraph::PathSense sense,
                  std::vector<std::vector<VertexId>> neighbourhoods = {})
        : user(std::move(spec)) {
        settings.NumThreads = 1;
        settings.Pricer_MaxNumCols = 100000;
        if (sense == IGraph::PathSense::Simple && neighbourhoods.empty()) {
            neighbourhoods = everyVertexIsANeighbour(user.numVertices);
        }
        graph = &model.addGraph(modelEdges(user.ends), user.costs, {}, user.resources, sense, {},
                                std::move(neighbourhoods));
    }

    void addSubproblem(std::uint32_t source, std::uint32_t target) {
        model.addSubproblem(*graph, VertexId{source}, VertexId{target}, 1.0, 0.0, 1.0,
                            IVariable::Domain::Integer, user.feasibilityRules, user.updateRules);
    }

    ResourceUserGraph user;
};

// How a test readies a graph model before pricing: engines only, a second subproblem sharing the
// graph (graph preprocessor initialised), or preprocessed.
enum class Preparation { None, Shared, Preprocessed };

// The graph models of the subproblems between `ends` (which share the graph when there are
// several) with the given engine and direction, prepared as `preparation` says and with their
// engines initialised.
inline std::vector<model::GraphModel> preparedModels(
    ResourceModel& u, std::uint32_t algorithm, bool bidirectional, Preparation preparation,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ends) {
    u.settings.Pricer_Algorithm = algorithm;
    u.settings.Spp_UseBidirectional = bidirectional;
    for (const auto& [source, target] : ends) u.addSubproblem(source, target);
    u.convert();
    std::vector<model::GraphModel> models;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        models.push_back(u.build(k));
        model::GraphModel& g = models.back();
        if (preparation != Preparation::None) g.graphPreprocessor->initialize();
        if (preparation == Preparation::Preprocessed) g.graphPreprocessor->preprocess();
        g.initializeRcspp();
    }
    return models;
}

}  // namespace tarvek::testing
