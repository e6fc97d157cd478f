#pragma once

// Conversion of a user graph into the graph container of its type code, with
// the resource tables laid out in integer columns per edge and per vertex.
//
// Column layout (resources in the graph's order, except that the ordering resource given at
// construction comes first and is "the first resource" below; columns counted from 0):
//  - every edge table takes one edge column;
//  - the first resource without edge tables moves its vertex table 0
//    (a consumption per vertex) onto the edges, charged at the tail;
//  - a capacity that is the first resource's only bound (its second vertex
//    table, its one vertex table beside edge tables, or its one global value)
//    takes two vertex columns, 0 and the capacity, so that it reads as a window;
//  - every other vertex table or global value takes one vertex column.
// The fixed-array graph types hold 1 edge and 2 (codes 2-6) or 4 (code 7)
// vertex columns; a graph whose resources need more is rejected.

#include "graph/GraphInterface.hpp"
#include "model/ModelObjects.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace tarvek {
class Logger;
struct Settings;
}  // namespace tarvek

namespace tarvek::instance {

class GraphInstance {
public:
    using IndexMap = std::unordered_map<std::string, std::size_t>;
    using ResourceMap = std::unordered_map<std::string, const IResource*>;

    // The type code and the ordering resource (a position in the graph's resources, which the
    // engines order labels by) come from Factory::getInstanceShape; the type code may also come
    // from Factory::getInstanceType, with the ordering resource 0.
    GraphInstance(Logger& logger, const Settings& settings, std::uint8_t graphType,
                  std::size_t orderingResource = 0);
    virtual ~GraphInstance();
    GraphInstance(const GraphInstance&) = delete;
    GraphInstance& operator=(const GraphInstance&) = delete;

    // Builds the container of the type code and fills the column maps. The
    // graph must outlive this instance (the resource map points into it).
    // Throws, before anything is built:
    //  - std::logic_error "Graph type not supported" for a code above 8;
    //  - std::domain_error "edges: edge id must equal its position",
    //    "edges: vertex id is not a vertex of the graph",
    //    "edges and edge costs must have same dimension",
    //    "vertices and vertex costs must have same dimension",
    //    "costs must be finite",
    //    "resources: vertex data rows must have one value per vertex",
    //    "resources: edge data rows must have one value per edge",
    //    "resources: more resource columns than the graph type holds";
    //  - std::out_of_range "GraphInstance: ordering resource is not a resource of the graph".
    std::unique_ptr<GraphInterface> createGraph(const IGraph& graph);
    // The resource-free container; touches no map.
    std::unique_ptr<GraphInterface> createGraphNoResource(const IGraph& graph);

    std::uint8_t getGraphType() const noexcept { return graphType_; }
    const IndexMap& getResVertexIndexMap() const noexcept { return resVertexIndexMap_; }
    const IndexMap& getResEdgeIndexMap() const noexcept { return resEdgeIndexMap_; }
    const ResourceMap& getResourceMap() const noexcept { return resourceMap_; }
    // The id of the ordering resource when it is not the graph's first resource (its rules then
    // come first in every subproblem on the graph); empty otherwise. Set by createGraph.
    const std::string& getMovedFirstResource() const noexcept { return movedFirstResource_; }

private:
    template <class G>
    std::unique_ptr<GraphInterface> createResourceGraph(const IGraph& graph);

    // The solve's services; the conversion itself reads neither.
    [[maybe_unused]] Logger& logger_;
    [[maybe_unused]] const Settings& settings_;
    std::uint8_t graphType_;
    std::size_t orderingResource_;
    std::string movedFirstResource_;
    IndexMap resVertexIndexMap_;
    IndexMap resEdgeIndexMap_;
    ResourceMap resourceMap_;
};

}  // namespace tarvek::instance
