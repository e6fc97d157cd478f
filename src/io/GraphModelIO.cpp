/*
 * Turns one graph model into text and builds the file name such a dump gets. The section order is
 * fixed in write: subproblem and rule records, graph metadata, resources, vertices, edges, then
 * setup data. The vertex index in forward_graph ties the v, e and n records together. Sections
 * that need the typed graph fetch it through graphOf, so each can be called alone and still
 * rejects a missing graph or one of another type.
 */
#include "io/GraphModelIO.hpp"

#include "graph/GraphSetupData.hpp"
#include "instance/GraphModel.hpp"
#include "io/ModelIO.hpp"
#include "model/IModel.hpp"
#include "runtime/ReplaceFile.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tarvek {

namespace {

template <class G>
const G& graphOf(const model::GraphModel& graphModel) {
    // The source-target data is tested here too because write reads its target count without a
    // further check.
    if (graphModel.graph == nullptr || !graphModel.sourceTargets)
        throw std::logic_error("GraphModel::write: the graph model has no graph");
    const auto* graph = dynamic_cast<const G*>(graphModel.graph);
    if (graph == nullptr)
        throw std::logic_error("GraphModel::write: the graph model's graph is of another type");
    return *graph;
}

// The edge's cost in scaled integer units, printed as units of 1/scale with six decimals
// ("{:.6f}" of scaled / 1000000), digit by digit so that no rounding enters the text.
void writeScaledCost(std::ostream& out, double cost, std::int32_t scale) {
    // With scale 1000000, a cost of -0.25 becomes -250000 units: magnitude 250000, whole 0,
    // fraction 250000, text "-0.250000". The sign is written apart because a whole part of 0
    // cannot carry it.
    const double scaled = std::round(cost * scale);
    // Beyond 2^62 the scaled value has no 64-bit integer: the cost itself is written.
    if (!(std::abs(scaled) < 4.6e18)) {
        // The negated comparison sends NaN here as well. The largest double has 309 digits before
        // the point, so sign, point and six decimals still fit in the buffer.
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.6f", cost);
        out << buffer;
        return;
    }
    const auto units = static_cast<std::int64_t>(scaled);
    const std::uint64_t magnitude =
        units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    const auto whole = magnitude / static_cast<std::uint64_t>(scale);
    const auto fraction = magnitude % static_cast<std::uint64_t>(scale);
    char digits[24];
    // Padding keeps the leading zeros of the fraction: 1005000 units at scale 1000000 give
    // "1.005000", where an unpadded 5000 would read as "1.5000".
    std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(fraction));
    out << (units < 0 ? "-" : "") << whole << '.' << digits;
}

// The space goes before each value, so an empty range adds nothing to the record.
template <class Values>
void writeInts(std::ostream& out, const Values& values) {
    for (const std::int32_t value : values) out << ' ' << value;
}

}  // namespace

template <class G>
void GraphModelIO<G>::write(const IModel& model, const model::GraphModel& graphModel,
                            std::string_view path) {
    // Fetching the graph before replaceFile makes a missing or mistyped graph throw before any
    // output starts.
    const G& graph = graphOf<G>(graphModel);
    const GraphId graphId{graph.getGraphId()};
    const ReplaceResult result = replaceFile(ModelIO::companionPath(path), [&](std::ostream& out) {
        out << "c graphs file\nc\nc graphs subproblems\np 1 "
            << graphModel.sourceTargets->targets.size() << '\n';
        ModelIO::writeSubproblemsMetadata(model.subproblems(), out, graphId);
        ModelIO::writeUpdateRules(model.subproblems(), out, graphId);
        ModelIO::writeFeasibilityRules(model.subproblems(), out, graphId);
        writeGraphMetadata(graphModel, model.graphs(), out);
        ModelIO::writeResources(model.graphs(), out, graphId);

        const std::size_t n = graph.forward_graph.size();
        out << "c\nc graph vertex cost attributes\n";
        for (std::size_t v = 0; v < n; ++v) {
            out << "v 0 " << v << " 0";
            // Graph types without vertex values skip this at compile time, and their v records end
            // after the 0.
            if constexpr (G::has_vertex_value) writeInts(out, graph.forward_graph[v].value);
            out << '\n';
        }
        out << "c\nc graph edge source target cost attributes\n";
        const std::int32_t scale = graph.getScaleFactor();
        for (std::size_t v = 0; v < n; ++v) {
            // Edges come out grouped by source vertex, not sorted by id, so the id is written in
            // every record.
            for (const auto& edge : graph.forward_graph[v].edges) {
                out << "e 0 " << edge.value.id << ' ' << v << ' ' << edge.target_id << ' ';
                writeScaledCost(out, edge.value.cost, scale);
                if constexpr (requires { edge.value.resources; })
                    writeInts(out, edge.value.resources);
                out << '\n';
            }
        }
        writeSetupData(graphModel, out);
    });
    if (result != ReplaceResult::Replaced) throw std::domain_error("File could not open");
}

template <class G>
void GraphModelIO<G>::writeGraphMetadata(const model::GraphModel& graphModel,
                                         const std::deque<IGraph>& graphs, std::ostream& out) {
    const G& graph = graphOf<G>(graphModel);
    // The letter is settled before the section's first output, so an unknown sense throws without
    // leaving a header behind.
    const char* sense = nullptr;
    switch (graphModel.pathSense) {
        case model::PathSense::Simple:
            sense = "S";
            break;
        case model::PathSense::NoneType:
            sense = "N";
            break;
        default:
            throw std::logic_error("unknown path sense");
    }
    out << "c\nc graph vertices edges resources path_sense\n";
    const std::uint32_t graphId = graph.getGraphId();
    // If no user graph has this id, the section consists of its header lines alone.
    for (const IGraph& user : graphs) {
        if (user.id.value != graphId) continue;
        std::uint64_t numEdges = 0;
        for (const auto& vertex : graph.forward_graph) numEdges += vertex.edges.size();
        out << "g " << graphId << ' ' << graph.forward_graph.size() << ' ' << numEdges << ' '
            << user.resources.size() << ' ' << sense << '\n';
    }
}

template <class G>
void GraphModelIO<G>::writeSetupData(const model::GraphModel& graphModel, std::ostream& out) {
    const GraphSetupData* data = graphModel.graphSetupData;
    if (data == nullptr) return;
    const G& graph = graphOf<G>(graphModel);
    const std::uint32_t graphId = graph.getGraphId();

    // The lists are kept per outer vertex in outer ids; the dump speaks the graph's own indices,
    // so each list moves to its vertex's index and removed vertices drop out of it.
    std::vector<std::vector<model::VertexId>> lists(graph.forward_graph.size());
    // Suppose outer vertex 3 has index 1 and neighbours 4 and 5, where 4 has index 2 and 5 was
    // removed: lists[1] becomes {2}, and the record ends in "1 2".
    for (std::size_t outer = 0; outer < data->neighbourhoods.size(); ++outer) {
        const auto inner = data->innerVertex(static_cast<model::VertexId>(outer));
        if (!inner || *inner >= lists.size()) continue;
        for (const model::VertexId neighbour : data->neighbourhoods[outer])
            if (const auto innerNeighbour = data->innerVertex(neighbour))
                lists[*inner].push_back(*innerNeighbour);
    }
    out << "c\nc graph vertex [neighbours...]\n";
    for (std::size_t v = 0; v < lists.size(); ++v) {
        if (lists[v].empty()) continue;
        out << "n " << graphId << ' ' << v;
        for (const model::VertexId neighbour : lists[v]) out << ' ' << neighbour;
        out << '\n';
    }

    out << "c\nc size denominator cost [[vertexId coef]...] [neighbours...]\n";
    // Each family in the srCuts tuple may have its own cut type, so the generic lambda is
    // instantiated per family, and the fold writes them in tuple order.
    std::apply(
        [&](const auto&... families) {
            const auto writeFamily = [&](const auto& family) {
                for (const auto& cut : family) {
                    using Cut = std::decay_t<decltype(cut)>;
                    // Converting to unsigned prints a number even where the constant is a one-byte
                    // type, which a stream would print as a character.
                    out << "x " << unsigned{Cut::kVertexCount} << ' ' << unsigned{Cut::kDenominator}
                        << ' ' << cut.cost;
                    for (const auto& vertex : cut.vertices)
                        out << ' ' << vertex.vertexId << ' ' << unsigned{vertex.coef};
                    for (const std::uint32_t neighbour : cut.neighbours) out << ' ' << neighbour;
                    out << '\n';
                }
            };
            (writeFamily(families), ...);
        },
        data->srCuts);
}

// The template bodies are visible only here, so a further graph type needs a line here, its extern
// twin in the header and a branch in GraphModel::write.
template class GraphModelIO<graph::GraphNoResource>;
template class GraphModelIO<graph::GraphVE>;
template class GraphModelIO<graph::GraphVEGV>;
template class GraphModelIO<graph::GraphGeneral>;

std::string graphDumpPath(std::string_view pattern, std::uint64_t nodeId, std::uint64_t iteration,
                          std::uint32_t graphId, std::uint32_t graphModelId) {
    const std::filesystem::path path(pattern);
    const std::string name = path.filename().string();
    std::string stem = name;
    std::string extension;
    const std::size_t dot = name.rfind('.');
    // For ".." the last dot is at index 1, so only the name test stops it from being split.
    if (dot != std::string::npos && dot != 0 && name != "." && name != "..") {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // Pattern "out/dump.txt" with node 3, iteration 7, graph 0 and graph model 2 gives
    // "out/dump_3_7_0_2.txt.graph". As write replaces the extension with ".graph", the suffix
    // added here is what lets ".txt" survive.
    const std::string file = stem + "_" + std::to_string(nodeId) + "_" + std::to_string(iteration) +
                             "_" + std::to_string(graphId) + "_" + std::to_string(graphModelId) +
                             extension + ".graph";
    // A pattern without a directory has an empty parent path, and the result is then the bare file
    // name.
    return (path.parent_path() / file).string();
}

}  // namespace tarvek
