// The file operations that model/ and instance/ declare and this folder provides: their bodies live
// here so that the lower folders never include the model-file code.

#include "graph/Graph.hpp"
#include "instance/GraphModel.hpp"
#include "io/GraphModelIO.hpp"
#include "io/ModelIO.hpp"
#include "model/IModel.hpp"

#include <stdexcept>
#include <string_view>

namespace tarvek {

void IModel::read(std::string_view path) {
    solver_.reset();
    paths_.clear();
    solverPaths_ = 0;
    solutions_.clear();
    infeasibilityReport_.reset();
    constraints_.clear();
    variables_.clear();
    subproblems_.clear();
    graphs_.clear();
    // Expressions and constraints made before name elements that are gone.
    modelId_ = newModelId();
    ModelIO::read(*this, path);
}

void IModel::write(std::string_view path) const { ModelIO::write(*this, path); }

void model::GraphModel::write(std::string_view fileName) const {
    if (!graphSupport) {
        throw std::logic_error("GraphModel::write: the graph model has no graph support");
    }
    // The dump is written for the graph container's own type, the G of the support.
    const IModel& model = graphSupport->model;
    if (dynamic_cast<const graph::GraphNoResource*>(graph) != nullptr) {
        GraphModelIO<graph::GraphNoResource>::write(model, *this, fileName);
    } else if (dynamic_cast<const graph::GraphVE*>(graph) != nullptr) {
        GraphModelIO<graph::GraphVE>::write(model, *this, fileName);
    } else if (dynamic_cast<const graph::GraphVEGV*>(graph) != nullptr) {
        GraphModelIO<graph::GraphVEGV>::write(model, *this, fileName);
    } else if (dynamic_cast<const graph::GraphGeneral*>(graph) != nullptr) {
        GraphModelIO<graph::GraphGeneral>::write(model, *this, fileName);
    } else if (graph == nullptr || !sourceTargets) {
        throw std::logic_error("GraphModel::write: the graph model has no graph");
    } else {
        throw std::logic_error("GraphModel::write: the graph model's graph is of another type");
    }
}

}  // namespace tarvek
