#include "instance/GraphInstance.hpp"

#include "graph/Graph.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek::instance {

namespace {

constexpr std::uint8_t kMaxGraphType = 8;

// Where one edge column takes its values from.
struct EdgeColumnSource {
    const std::vector<std::int32_t>* table = nullptr;
    // A per-vertex consumption moved onto the edges: read at the edge's tail.
    bool atSource = false;
};

// Where one vertex column takes its values from: a per-vertex table, or one
// value for every vertex (a global value, or the 0 of a capacity window).
struct VertexColumnSource {
    const std::vector<std::int32_t>* table = nullptr;
    std::int32_t value = 0;
};

struct ColumnLayout {
    std::vector<EdgeColumnSource> edgeColumns;
    std::vector<VertexColumnSource> vertexColumns;
    GraphInstance::IndexMap vertexIndex;
    GraphInstance::IndexMap edgeIndex;
    GraphInstance::ResourceMap resources;
};

// Plans every column before anything is written, so a layout that does not
// fit the container is rejected up front.
// `ordering` is the position of the resource laid out first; the others follow in their order.
ColumnLayout planColumns(const IGraph& graph, std::size_t ordering) {
    ColumnLayout layout;
    for (std::size_t p = 0; p < graph.resources.size(); ++p) {
        const std::size_t r = p == 0 ? ordering : p <= ordering ? p - 1 : p;
        const IResource& resource = graph.resources[r];
        const bool first = p == 0;
        const std::size_t numVertexTables = resource.vertexData.size();
        const std::size_t numEdgeTables = resource.edgeData.size();
        const std::size_t numGlobals = resource.globalData.size();
        layout.resources.try_emplace(resource.id, &resource);
        const std::size_t firstEdgeColumn = layout.edgeColumns.size();
        const std::size_t firstVertexColumn = layout.vertexColumns.size();

        for (const auto& table : resource.edgeData)
            layout.edgeColumns.push_back({&table, false});

        if (first && numEdgeTables == 0 && numVertexTables >= 1) {
            layout.edgeColumns.push_back({&resource.vertexData[0], true});
            if (numVertexTables == 2) {
                layout.vertexColumns.push_back({nullptr, 0});
                layout.vertexColumns.push_back({&resource.vertexData[1], 0});
            } else {
                for (std::size_t t = 1; t < numVertexTables; ++t)
                    layout.vertexColumns.push_back({&resource.vertexData[t], 0});
            }
        } else if (first && numEdgeTables >= 1 && numVertexTables == 1) {
            layout.vertexColumns.push_back({nullptr, 0});
            layout.vertexColumns.push_back({&resource.vertexData[0], 0});
        } else {
            for (const auto& table : resource.vertexData)
                layout.vertexColumns.push_back({&table, 0});
        }

        if (numGlobals == 1 && (first || numVertexTables == 0)) {
            layout.vertexColumns.push_back({nullptr, 0});
            layout.vertexColumns.push_back({nullptr, resource.globalData[0]});
        } else {
            for (std::int32_t value : resource.globalData)
                layout.vertexColumns.push_back({nullptr, value});
        }

        if (layout.vertexColumns.size() != firstVertexColumn)
            layout.vertexIndex.try_emplace(resource.id, firstVertexColumn);
        if (layout.edgeColumns.size() != firstEdgeColumn)
            layout.edgeIndex.try_emplace(resource.id, firstEdgeColumn);
    }
    return layout;
}

// The graph's fields are public and may have changed since IGraph checked
// them; everything used as an index or a length is checked again here.
void checkGraph(const IGraph& graph) {
    const std::size_t numVertices = graph.vertices.size();
    for (std::size_t k = 0; k < graph.edges.size(); ++k) {
        const IEdge& edge = graph.edges[k];
        if (edge.id.value != k)
            throw std::domain_error("edges: edge id must equal its position");
        if (edge.source.value >= numVertices || edge.target.value >= numVertices)
            throw std::domain_error("edges: vertex id is not a vertex of the graph");
    }
    if (!graph.edgeCosts.empty() && graph.edgeCosts.size() != graph.edges.size())
        throw std::domain_error("edges and edge costs must have same dimension");
    if (!graph.vertexCosts.empty() && graph.vertexCosts.size() != numVertices)
        throw std::domain_error("vertices and vertex costs must have same dimension");
    // Costs are later rounded to scaled integers; a NaN or an infinity there
    // has no integer value.
    for (double cost : graph.edgeCosts)
        if (!std::isfinite(cost))
            throw std::domain_error("costs must be finite");
    for (double cost : graph.vertexCosts)
        if (!std::isfinite(cost))
            throw std::domain_error("costs must be finite");
    // Scaled costs are summed along paths in 64-bit integers: a cost too large for that would
    // wrap around and price its edge as the cheapest.
    for (std::size_t k = 0; k < graph.edgeCosts.size(); ++k)
        if (!numeric::fitsPathItem(graph.edgeCosts[k], numVertices))
            throw std::domain_error("edgeCosts: cost too large for the scaled path costs, edge " +
                                    std::to_string(k) + " of graph " +
                                    std::to_string(graph.id.value));
    for (std::size_t v = 0; v < graph.vertexCosts.size(); ++v)
        if (!numeric::fitsPathItem(graph.vertexCosts[v], numVertices))
            throw std::domain_error(
                "vertexCosts: cost too large for the scaled path costs, vertex " +
                std::to_string(v) + " of graph " + std::to_string(graph.id.value));
}

void checkResourceTables(const IGraph& graph) {
    for (const IResource& resource : graph.resources) {
        for (const auto& table : resource.vertexData)
            if (table.size() != graph.vertices.size())
                throw std::domain_error(
                    "resources: vertex data rows must have one value per vertex");
        for (const auto& table : resource.edgeData)
            if (table.size() != graph.edges.size())
                throw std::domain_error("resources: edge data rows must have one value per edge");
    }
}

double edgeCost(const IGraph& graph, const IEdge& edge) {
    double cost = 0.0;
    if (!graph.edgeCosts.empty())
        cost += graph.edgeCosts[edge.id.value];
    if (!graph.vertexCosts.empty())
        cost += graph.vertexCosts[edge.source.value];
    return cost;
}

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

}  // namespace

GraphInstance::GraphInstance(Logger& logger, const Settings& settings, std::uint8_t graphType,
                             std::size_t orderingResource)
    : logger_(logger),
      settings_(settings),
      graphType_(graphType),
      orderingResource_(orderingResource) {}

GraphInstance::~GraphInstance() = default;

std::unique_ptr<GraphInterface> GraphInstance::createGraph(const IGraph& graph) {
    switch (graphType_) {
    case 0:
    case 1:
        return createGraphNoResource(graph);
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return createResourceGraph<graph::GraphVE>(graph);
    case 7:
        return createResourceGraph<graph::GraphVEGV>(graph);
    case kMaxGraphType:
        return createResourceGraph<graph::GraphGeneral>(graph);
    default:
        throw std::logic_error("Graph type not supported");
    }
}

std::unique_ptr<GraphInterface> GraphInstance::createGraphNoResource(const IGraph& graph) {
    checkGraph(graph);
    using G = graph::GraphNoResource;
    std::vector<G::edge_info_type> edges(graph.edges.size());
    for (const IEdge& edge : graph.edges) {
        auto& record = edges[edge.id.value];
        record.source_id = edge.source.value;
        record.target_id = edge.target.value;
        record.value.id = edge.id.value;
        record.value.reducedCost = 0;
        record.value.cost = edgeCost(graph, edge);
    }
    return std::make_unique<G>(std::span<const G::edge_info_type>(edges), graph.id.value, false,
                               true);
}

template <class G>
std::unique_ptr<GraphInterface> GraphInstance::createResourceGraph(const IGraph& graph) {
    checkGraph(graph);
    checkResourceTables(graph);
    if (orderingResource_ != 0 && orderingResource_ >= graph.resources.size())
        throw std::out_of_range("GraphInstance: ordering resource is not a resource of the graph");
    ColumnLayout layout = planColumns(graph, orderingResource_);

    using EdgeResources = decltype(std::declval<typename G::edge_value_type>().resources);
    using VertexValues = typename G::vertex_value_type;
    constexpr bool kFixed = IsStdArray<VertexValues>::value;
    if constexpr (kFixed) {
        if (layout.edgeColumns.size() > std::tuple_size_v<EdgeResources> ||
            layout.vertexColumns.size() > std::tuple_size_v<VertexValues>)
            throw std::domain_error("resources: more resource columns than the graph type holds");
    }

    // Each record is written whole, once, in id order (checkGraph: edge k has id k): a table of
    // default records filled column by column afterwards would pass over every record once per
    // column, and once more to clear it.
    const std::size_t numEdgeColumns = layout.edgeColumns.size();
    // Per column its table's values and which index reads them, read once here rather than
    // through the column's table for every edge.
    std::vector<const std::int32_t*> columnValues(numEdgeColumns);
    std::vector<std::uint8_t> columnAtSource(numEdgeColumns);
    for (std::size_t c = 0; c < numEdgeColumns; ++c) {
        columnValues[c] = layout.edgeColumns[c].table->data();
        columnAtSource[c] = layout.edgeColumns[c].atSource ? 1 : 0;
    }
    const bool anyAtSource =
        std::find(columnAtSource.begin(), columnAtSource.end(), 1) != columnAtSource.end();
    std::vector<typename G::edge_info_type> edges;
    edges.reserve(graph.edges.size());
    for (const IEdge& edge : graph.edges) {
        auto& record = edges.emplace_back();
        record.source_id = edge.source.value;
        record.target_id = edge.target.value;
        record.value.id = edge.id.value;
        record.value.reducedCost = 0;
        record.value.cost = edgeCost(graph, edge);
        if constexpr (!kFixed)
            record.value.resources.resize(numEdgeColumns);
        std::int32_t* const values = record.value.resources.data();
        const std::size_t tail = edge.source.value;
        const std::size_t id = edge.id.value;
        if (anyAtSource) {
            for (std::size_t c = 0; c < numEdgeColumns; ++c) {
                values[c] = columnValues[c][columnAtSource[c] != 0 ? tail : id];
            }
        } else {
            for (std::size_t c = 0; c < numEdgeColumns; ++c) {
                values[c] = columnValues[c][id];
            }
        }
    }

    std::vector<typename G::vertex_info_type> vertices(graph.vertices.size());
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        vertices[v].id = static_cast<std::uint32_t>(v);
        if constexpr (!kFixed)
            vertices[v].value.resize(layout.vertexColumns.size());
    }
    for (std::size_t c = 0; c < layout.vertexColumns.size(); ++c) {
        const VertexColumnSource& source = layout.vertexColumns[c];
        for (std::size_t v = 0; v < vertices.size(); ++v)
            vertices[v].value[c] = source.table != nullptr ? (*source.table)[v] : source.value;
    }

    resVertexIndexMap_ = std::move(layout.vertexIndex);
    resEdgeIndexMap_ = std::move(layout.edgeIndex);
    resourceMap_ = std::move(layout.resources);
    movedFirstResource_ =
        orderingResource_ == 0 ? std::string() : graph.resources[orderingResource_].id;
    // The graph takes the per-edge and per-vertex records over: with growable records a copy
    // would cost one allocation per edge.
    return std::make_unique<G>(std::move(edges), std::move(vertices), graph.id.value, false,
                               true);
}

}  // namespace tarvek::instance
