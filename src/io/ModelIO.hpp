#pragma once

// Model files. A model is saved as two files side by side:
// - the linear model file (".lp" or ".mps", any letter case), written and read by the LP library:
//   one column per linear variable ("y<id>"), per vertex ("xv<graph>_<vertex>"), per edge
//   ("xe<graph>_<source>_<target>_<edge>") and per subproblem ("xk<id>"), and one row per
//   constraint ("c<id>", "_lazy" appended for a lazy one);
// - the companion ".graph" text file (the same path with its extension replaced): graphs with
//   their costs, resources and neighbourhoods, and subproblems with their rules, one record per
//   line.
//
// Both files are outside input when read: the readers trust no count, index or name from them.
// A companion error names its line ("line 12: ..."); nothing is sized from a count before the
// count has been checked against what the file can hold. The linear-file reader accepts only the
// column names the writer makes.
//
// What a write and read keep: every graph, subproblem, variable and constraint, in order, with
// these differences: a variable's lazy flag is not stored (it reads back false); an Integer
// variable within [0, 1] reads back Binary and a Binary one whose upper bound is above 1 reads
// back Integer; an empty cost list of a graph reads back as zeros; a graph's vertex-id list is
// not stored; constraint terms come back sorted by id, graph by graph in ascending graph id, with
// the terms of one item summed and zero sums left out. The LP library writes the linear file's
// numbers with 15 significant digits; the companion's numbers read back exactly.
//
// Stateless; every operation is static. Nothing is logged: failures are exceptions.

#include "model/ModelObjects.hpp"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace tarvek {

class IModel;

class ModelIO {
public:
    // The companion first, then the linear model file. The path must end in ".lp" or ".mps"
    // (any case): std::invalid_argument "write: file name must end in .lp or .mps" otherwise.
    // Every check of the model runs before either file is touched. Throws std::domain_error
    // "File could not open" for a file that cannot be written, the std::logic_error of a code
    // outside its list ("unknown variable domain", "Unknown constraint sense", "unknown rule
    // type", "unknown path sense") and std::domain_error for what the files cannot hold (a
    // message beginning "write: ").
    static void write(const IModel& model, std::string_view path);
    // Reads the companion and adds its graphs and subproblems, then reads the linear model file
    // and adds its variables and constraints. The model must be empty (std::invalid_argument
    // "read: the model must be empty"); the path must end in ".lp" or ".mps" (any case):
    // std::invalid_argument "read: file name must end in .lp or .mps", checked before anything
    // is read. A failure in the linear model file leaves the companion's graphs and subproblems
    // in the model and adds no variable or constraint.
    static void read(IModel& model, std::string_view path);

    static void writeLinearModel(const IModel& model, std::string_view path);
    static void readLinearModel(IModel& model, std::string_view path);

    // The decimal number at the start of [first, last): leading white space and a sign accepted,
    // reading stops at the first non-digit. std::invalid_argument "stoul" without a digit,
    // std::out_of_range "stoul" beyond 64 bits.
    static std::uint64_t strToUnsigned(const char* first, const char* last);

    // The companion file. The writer builds the whole text before it opens the file.
    static void writeSubproblemsAndGraphs(const IModel& model, std::string_view path);
    static void readSubproblemsAndGraphs(IModel& model, std::string_view path);

    // Section writers: "c", the header line, the records. With a filter only the records of
    // subproblems on that graph, or of that graph's resources.
    static void writeSubproblemsMetadata(const std::deque<ISubproblem>& subproblems,
                                         std::ostream& out,
                                         std::optional<GraphId> graphFilter = std::nullopt);
    static void writeUpdateRules(const std::deque<ISubproblem>& subproblems, std::ostream& out,
                                 std::optional<GraphId> graphFilter = std::nullopt);
    static void writeFeasibilityRules(const std::deque<ISubproblem>& subproblems, std::ostream& out,
                                      std::optional<GraphId> graphFilter = std::nullopt);
    static void writeGraphsMetadata(const std::deque<IGraph>& graphs, std::ostream& out);
    static void writeResources(const std::deque<IGraph>& graphs, std::ostream& out,
                               std::optional<GraphId> graphFilter = std::nullopt);
    static void writeVertices(const std::deque<IGraph>& graphs, std::ostream& out);
    static void writeEdges(const std::deque<IGraph>& graphs, std::ostream& out);
    // The neighbourhood section; written only when some graph has neighbourhoods, so that a model
    // without any keeps the seven-section layout.
    static void writeNeighbourhoods(const std::deque<IGraph>& graphs, std::ostream& out);

    // Codes in text; each throws std::logic_error for a value outside its list ("unknown path
    // sense", "unknown variable domain", "unknown rule type").
    static std::string pathSenseToStr(IGraph::PathSense pathSense);
    static IGraph::PathSense strToPathSense(std::string_view text);
    static std::string domainToStr(IVariable::Domain domain);
    static IVariable::Domain strToDomain(std::string_view text);
    static std::string ruleToStr(IRule::Type type);
    static IRule::Type strToRuleType(std::string_view text);

    // The path with its last extension replaced by ".graph" (appended when there is none).
    static std::string companionPath(std::string_view path);
    // The shortest text that reads back as exactly `value` ("inf", "-inf" and "nan" included).
    static std::string doubleToStr(double value);
};

}  // namespace tarvek
