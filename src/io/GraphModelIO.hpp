#pragma once

// The graph-model dump: one prepared graph model as text, for a person to inspect how the solver
// sees a pricing subproblem. The record language is the companion file's (ModelIO), with the
// graph model's own graph in place of the user's and two further record kinds from its setup
// data: n (ng neighbourhoods) and x (rank-1 cut memory). Vertex and edge records walk the graph
// model's graph by vertex index, after any preprocessing; neighbourhoods are written in those
// inner indices too, leaving out vertices that preprocessing removed. Nothing reads a dump back.
//
// Lines: the header and "p 1 <targets>"; the s, u and f records of every subproblem on the graph
// model's graph; the g record (vertex and edge count of the graph model's graph, resource count
// of the user's graph, path-sense letter of the graph model); the r records of the user's graph;
// "v 0 <index> 0 <vertex ints>"; "e 0 <edge id> <index> <target index> <cost> <edge ints>" with
// the cost as its scaled integer over 1000000 in six decimals; then, with setup data, the n and x
// sections.

#include "graph/Graph.hpp"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tarvek {

class IModel;
struct IGraph;

namespace model {
class GraphModel;
}

template <class G>
class GraphModelIO {
public:
    // Writes the dump of `graphModel`, whose graph must be a G, at `path` with its extension
    // replaced by ".graph". `model` is the user's model the graph model was built from. Throws
    // std::domain_error "File could not open", std::logic_error "unknown path sense" and the
    // section writers' errors; std::logic_error "GraphModel::write: the graph model has no graph"
    // for a disabled graph model. A failure leaves the file written up to that point.
    static void write(const IModel& model, const model::GraphModel& graphModel,
                      std::string_view path);
    // "c", the header line and the g record of the graph model's graph.
    static void writeGraphMetadata(const model::GraphModel& graphModel,
                                   const std::deque<IGraph>& graphs, std::ostream& out);
    // The n and x sections; nothing without setup data.
    static void writeSetupData(const model::GraphModel& graphModel, std::ostream& out);
};

extern template class GraphModelIO<graph::GraphNoResource>;
extern template class GraphModelIO<graph::GraphVE>;
extern template class GraphModelIO<graph::GraphVEGV>;
extern template class GraphModelIO<graph::GraphGeneral>;

// The path of one graph model's dump under the parameter Master_DumpGraphFilename (`pattern`):
// the pattern's file name split into stem and extension (the last dot of the name and what
// follows; none when the name has no dot, when its only dot is its first character, or for "."
// and ".."), and the file name "<stem>_<node>_<iteration>_<graph id>_<graph model id><extension>"
// with ".graph" appended, in the pattern's directory. The graph-model id keeps apart the dumps of
// graph models that share one graph.
std::string graphDumpPath(std::string_view pattern, std::uint64_t nodeId, std::uint64_t iteration,
                          std::uint32_t graphId, std::uint32_t graphModelId);

}  // namespace tarvek
