// The file operations that model/ and graph/ declare and this folder provides: their bodies live
// here so that the lower folders never include the model-file code.

#include "graph/GraphSupport.hpp"
#include "graph/GraphSupportNoResource.hpp"
#include "io/GraphModelIO.hpp"
#include "io/ModelIO.hpp"
#include "model/IModel.hpp"

#include <string_view>

namespace tarvek {

void IModel::read(std::string_view path) {
    solver_.reset();
    paths_.clear();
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

template <class G>
void GraphSupport<G>::writeGraph(const model::GraphModel& graphModel, std::string_view path) {
    GraphModelIO<G>::write(this->model, graphModel, path);
}

template <class G>
void GraphSupportNoResource<G>::writeGraph(const model::GraphModel& graphModel, std::string_view path) {
    GraphModelIO<G>::write(this->model, graphModel, path);
}

template <class G>
void GraphSupportNoResourceTree<G>::writeGraph(const model::GraphModel& graphModel, std::string_view path) {
    GraphModelIO<G>::write(this->model, graphModel, path);
}

template void GraphSupport<graph::GraphVE>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupport<graph::GraphVEGV>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupport<graph::GraphGeneral>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupportNoResource<graph::GraphNoResource>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupportNoResource<graph::GraphVE>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupportNoResource<graph::GraphVEGV>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupportNoResource<graph::GraphGeneral>::writeGraph(const model::GraphModel&, std::string_view);
template void GraphSupportNoResourceTree<graph::GraphNoResource>::writeGraph(const model::GraphModel&,
                                                                               std::string_view);

}  // namespace tarvek
