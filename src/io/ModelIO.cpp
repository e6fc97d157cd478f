/*
 * Writes the graphs and subproblems of a model to a text companion file, one record per line, and
 * reads such a file back into a model. Writing checks the model, builds the whole text in memory
 * and only then replaces the file. Reading hands each line to a CompanionReader, which splits it
 * with a Record, checks it and stores it; the model changes only after the last line and the final
 * totals have passed. The order of the sections matters, because the reader refuses, for example,
 * a rule before its subproblem or a vertex before its graph.
 */
#include "io/ModelIO.hpp"

#include "model/IModel.hpp"
#include "runtime/ReplaceFile.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

// Without a filter every subproblem passes, even one whose graph pointer is null; with a filter a
// null graph never matches. A caller that then reads subproblem.graph relies on an earlier check
// of the pointer, such as checkModel makes.
bool onGraph(const ISubproblem& subproblem, std::optional<GraphId> graphFilter) {
    return !graphFilter || (subproblem.graph != nullptr && subproblem.graph->id == *graphFilter);
}

// Ids travel as single tokens: an empty id or one with white space would not read back.
void checkToken(const std::string& id) {
    const bool blank = std::any_of(id.begin(), id.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    });
    if (id.empty() || blank)
        throw std::domain_error(
            "write: rule and resource ids must be non-empty and free of white space");
}

// Writes the part that u and f records share. Each token gets a leading blank because the caller
// has just written the subproblem index: a Window rule r1 over the resource time gives " r1 Window
// 1 time". The count precedes the ids so that countOnLine can compare it with the tokens left.
void writeRuleTokens(std::ostream& out, const IRule& rule) {
    out << ' ' << rule.id << ' ' << ModelIO::ruleToStr(rule.type) << ' ' << rule.resources.size();
    for (const std::string& resource : rule.resources) out << ' ' << resource;
}

// Everything the section writers would index, checked before any text exists.
void checkModel(const IModel& model) {
    for (const IGraph& graph : model.graphs()) {
        // Called only for its exception: a value outside the enumerators throws here and the
        // result is dropped. domainToStr and ruleToStr are used the same way below.
        ModelIO::pathSenseToStr(graph.pathSense);
        const std::size_t n = graph.vertices.size();
        const std::size_t m = graph.edges.size();
        // Empty costs are allowed and written as 0 for every vertex, so only a non-empty vector
        // has to match.
        if (!graph.vertexCosts.empty() && graph.vertexCosts.size() != n)
            throw std::domain_error("vertices and vertex costs must have same dimension");
        if (!graph.edgeCosts.empty() && graph.edgeCosts.size() != m)
            throw std::domain_error("edges and edge costs must have same dimension");
        if (!graph.neighbourhoods.empty() && graph.neighbourhoods.size() != n)
            throw std::domain_error(
                "vertices and neighbourhoods must have same dimension (or empty neighbourhoods)");
        // writeEdges uses the edge id as index into the costs and data rows, and readEdge demands
        // ids 0, 1, 2 in order, so id and position must agree.
        for (std::size_t k = 0; k < m; ++k)
            if (graph.edges[k].id.value != k)
                throw std::domain_error("edges: edge id must equal its position");
        for (const IResource& resource : graph.resources) {
            checkToken(resource.id);
            // The writers take one value of every row for each vertex or edge. A shorter row would
            // throw in the middle of a section, and a longer one would lose its surplus values.
            for (const auto& row : resource.vertexData)
                if (row.size() != n)
                    throw std::domain_error(
                        "resources: vertex data rows must have one value per vertex");
            for (const auto& row : resource.edgeData)
                if (row.size() != m)
                    throw std::domain_error(
                        "resources: edge data rows must have one value per edge");
        }
    }
    for (const ISubproblem& subproblem : model.subproblems()) {
        // The three tests build on each other: the pointer is read only if not null, and the id is
        // used as an index only if in range. The address is compared because a graph of another
        // model can carry the same id, say 0, and still be a different object.
        if (subproblem.graph == nullptr || subproblem.graph->id.value >= model.graphs().size() ||
            &model.graphs()[subproblem.graph->id.value] != subproblem.graph)
            throw std::domain_error("write: subproblem graph is not part of the model");
        ModelIO::domainToStr(subproblem.domain);
        for (const auto* rules : {&subproblem.updateRules, &subproblem.feasibilityRules})
            for (const IRule& rule : *rules) {
                ModelIO::ruleToStr(rule.type);
                checkToken(rule.id);
                for (const std::string& id : rule.resources) checkToken(id);
                for (const std::string& id : rule.rules) checkToken(id);
            }
    }
}

// --- Reading -------------------------------------------------------------------------------

// Well-formed UTF-8 as a strict decoder (Python's) takes it: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool isUtf8(std::string_view text) {
    // Each pass takes one encoded character: the lead byte sets the length and, for four special
    // leads, narrows the range of the second byte. The euro sign e2 82 ac has length 3 and both
    // trailing bytes lie within 80 to bf, so i moves on by 3.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;  // range of the second byte
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // After e0 a second byte below a0 would be an overlong form, and after ed one above 9f
            // would encode a surrogate: ed a0 80 would be U+D800 and is refused.
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            // After f0 a second byte below 90 would be overlong, and after f4 one above 8f would
            // pass the last code point: f4 90 80 80 would be U+110000.
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            // Reached by continuation bytes in the lead position, by c0 and c1, which could only
            // begin overlong forms, and by f5 upwards.
            return false;
        }
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        // The subtraction cannot wrap, since i is below the size.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xbf)) return false;
        }
        i += length;
    }
    return true;
}

// A record line split at white space; every token is checked as it is taken. Messages carry no
// line number: the reading loop adds it.
class Record {
public:
    // The tokens are views into the line, so a Record must not outlive it and a value kept for
    // longer has to be copied. The line must hold at least one token, since front() is taken
    // below; readLine returns early on blank lines.
    Record(std::string_view line, std::uint64_t fileSize) : fileSize_(fileSize) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            const std::size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i > start) tokens_.push_back(line.substr(start, i - start));
        }
        // The letter must stand alone: "s0 ..." is not an s record.
        if (tokens_.front().size() != 1)
            throw std::invalid_argument("record letter must be followed by a blank");
        // Token 0 is the record letter, which readLine has already used to choose the reader.
        next_ = 1;
    }

    // The other token readers go through here, so a short line is reported with the name of the
    // missing value. Tokens are used up in order, which means that the calls in a reader must
    // follow the order of the fields in the record.
    std::string_view word(const char* what) {
        if (next_ >= tokens_.size()) throw std::invalid_argument(std::string("missing ") + what);
        return tokens_[next_++];
    }

    template <class T>
    T integer(const char* what) {
        const std::string_view token = word(what);
        T value{};
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error == std::errc::result_out_of_range)
            throw std::out_of_range(std::string(what) + " out of range");
        // The test on end refuses trailing text such as 12x. from_chars skips no white space and
        // takes no plus sign, and for an unsigned T no minus sign either, so an id of -1 fails
        // here.
        if (error != std::errc{} || end != token.data() + token.size())
            throw std::invalid_argument(std::string(what) + " is not an integer");
        return value;
    }

    // Unlike integer, this gives a value out of range, such as 1e999, the same message as
    // malformed text. from_chars also takes inf and nan, so an infinite bound written by
    // doubleToStr reads back.
    double real(const char* what) {
        const std::string_view token = word(what);
        double value = 0.0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc{} || end != token.data() + token.size())
            throw std::invalid_argument(std::string(what) + " is not a number");
        return value;
    }

    // A count of things that each take at least two bytes of the file (a value and its blank, or
    // a record letter and its line end): larger counts cannot be true, and nothing may be sized
    // from them.
    std::uint64_t count(const char* what) {
        // In a file of 100 bytes a count of 50 passes and 51 is refused.
        const auto value = integer<std::uint64_t>(what);
        if (value > fileSize_ / 2)
            throw std::out_of_range(std::string(what) + " exceeds what the file can hold");
        return value;
    }

    // A count of values that follow on this line.
    std::uint64_t countOnLine(const char* what) {
        const auto value = integer<std::uint64_t>(what);
        // In "u 0 r1 Window 2 a b" there are 7 tokens and next_ is 5 once the count is taken, so 2
        // values are left and the count just fits. The subtraction cannot wrap, as word never
        // moves next_ past the end.
        if (value > tokens_.size() - next_)
            throw std::invalid_argument(std::string(what) + " exceeds the values on the line");
        return value;
    }

    std::uint32_t id(const char* what) { return integer<std::uint32_t>(what); }

    // A rule or resource id. It reaches Python as text, where bytes that are no UTF-8 failed every
    // later use of the id (and every message naming it) with a decoding error instead.
    std::string_view text(const char* what) {
        const std::string_view token = word(what);
        if (!isUtf8(token)) throw std::invalid_argument(std::string(what) + " is not UTF-8 text");
        return token;
    }

    // The message serves two cases: a different word throws it as it stands, a missing one throws
    // it with "missing " in front.
    void expectWord(std::string_view expected, const char* message) {
        if (word(message) != expected) throw std::invalid_argument(message);
    }

    bool atEnd() const { return next_ >= tokens_.size(); }

    // Called after a reader has taken its last field, so that surplus values are refused instead
    // of dropped. readNeighbourhood does without it because it takes tokens until none are left.
    void end() const {
        if (!atEnd()) throw std::invalid_argument("more values than the record takes");
    }

private:
    std::vector<std::string_view> tokens_;
    std::size_t next_ = 0;
    std::uint64_t fileSize_ = 0;
};

// One g record together with what later r, v, e and n records add to it. The vectors hold what has
// been read, the num fields what the g record promised; shortfall compares the two at the end.
struct GraphRecord {
    std::vector<double> vertexCosts;
    std::vector<double> edgeCosts;
    std::vector<IEdge> edges;
    std::vector<IResource> resources;
    std::vector<std::vector<VertexId>> neighbourhoods;
    IGraph::PathSense pathSense = IGraph::PathSense::NoneType;
    std::uint64_t numVertices = 0;
    std::uint64_t numEdges = 0;
    std::uint64_t numResources = 0;
    // Line of the g record, kept so that errors found after reading, by shortfall or while adding
    // the graph to the model, can still point to it.
    std::uint64_t line = 0;
    // Values on v and e records follow the resources read so far; none may follow them.
    bool hasValues = false;
};

// One s record and the rules that later u and f records add to it. The rules are moved into the
// model once the whole file has been accepted.
struct SubproblemRecord {
    std::vector<IRule> feasibilityRules;
    std::vector<IRule> updateRules;
    double obj = 0.0;
    double lb = 0.0;
    double ub = 0.0;
    std::uint64_t line = 0;
    // Index within the file, not an id in the model; readSubproblemsAndGraphs adds the number of
    // graphs the model held before.
    std::uint32_t graph = 0;
    VertexId source;
    VertexId target;
    IVariable::Domain domain = IVariable::Domain::Binary;
};

// The records of one companion file, collected before the model changes.
class CompanionReader {
public:
    explicit CompanionReader(std::uint64_t fileSize) : fileSize_(fileSize) {}

    // Throws on the first bad record, and atLine in the caller adds the line number. The number is
    // passed in as well because p, s and g records keep it for errors that can only show later.
    void readLine(std::string_view line, std::uint64_t lineNumber) {
        // A blank line (spaces, tabs, a Windows line end at most) holds no record.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
        // The letter is the very first character, so an indented record is refused as an unknown
        // line type.
        const char letter = line.front();
        // Comments leave before any splitting or check, so they may stand ahead of the p record,
        // and the c needs no blank after it.
        if (letter == 'c') return;
        // Unknown letters are sorted out first, so they get their own message even in a file
        // without a p record. It also lets the second switch treat its default as n.
        switch (letter) {
            case 'p':
            case 's':
            case 'u':
            case 'f':
            case 'g':
            case 'r':
            case 'v':
            case 'e':
            case 'n':
                break;
            default:
                // A letter that would not print (a NUL would end what()) is given by its code.
                if (std::isprint(static_cast<unsigned char>(letter)) == 0)
                    throw std::logic_error("Unknown line type: character " +
                                           std::to_string(static_cast<unsigned char>(letter)));
                throw std::logic_error(std::string("Unknown line type: ") + letter);
        }
        Record record(line, fileSize_);
        // Must come before the next test, which would otherwise refuse the very record that sets
        // countsLine_.
        if (letter == 'p') return readCounts(record, lineNumber);
        if (!countsLine_)
            throw std::invalid_argument("the p record must come before every other record");
        switch (letter) {
            case 's':
                return readSubproblem(record, lineNumber);
            case 'u':
                return readRule(record, false);
            case 'f':
                return readRule(record, true);
            case 'g':
                return readGraph(record, lineNumber);
            case 'r':
                return readResource(record);
            case 'v':
                return readVertex(record);
            case 'e':
                return readEdge(record);
            default:
                return readNeighbourhood(record);
        }
    }

    std::uint64_t countsLine() const { return countsLine_; }
    std::vector<GraphRecord>& graphs() { return graphs_; }
    std::vector<SubproblemRecord>& subproblems() { return subproblems_; }

    // What the file promised and did not deliver; the message is for the line given.
    struct Shortfall {
        std::uint64_t line;
        const char* message;
    };
    // Meant for the time after the last line. The record readers already refuse surplus and
    // out-of-order records, so the count tests here can only find too few. The first mismatch
    // found is returned.
    std::optional<Shortfall> shortfall() const {
        if (!countsLine_) return Shortfall{0, "the file has no p record"};
        if (graphs_.size() != numGraphs_)
            return Shortfall{countsLine_, "fewer g records than the p record counts"};
        if (subproblems_.size() != numSubproblems_)
            return Shortfall{countsLine_, "fewer s records than the p record counts"};
        for (const GraphRecord& graph : graphs_) {
            if (graph.resources.size() != graph.numResources)
                return Shortfall{graph.line,
                                 "the graph's r records do not match its resource count"};
            if (verticesRead(graph) != graph.numVertices)
                return Shortfall{graph.line, "fewer v records than the g record counts"};
            if (graph.edges.size() != graph.numEdges)
                return Shortfall{graph.line, "fewer e records than the g record counts"};
            // Becomes one more than the highest vertex id on any edge: edges 0 to 1 and 1 to 2
            // give 3, so a g record that counts 4 vertices is refused. The ull suffix makes the
            // sum 64 bits wide, so the largest 32-bit id cannot wrap to 0.
            std::uint64_t endCount = 0;
            for (const IEdge& edge : graph.edges)
                endCount = std::max<std::uint64_t>(
                    endCount, std::max(edge.source.value, edge.target.value) + 1ull);
            // A graph with vertices but no edges has an endCount of 0 and is refused. A graph
            // without vertices passes, as readEdge can have accepted no edge for it.
            if (endCount != graph.numVertices && graph.numVertices != 0)
                return Shortfall{graph.line, "the vertex count does not match the graph's edges"};
        }
        return std::nullopt;
    }

private:
    // readVertex adds the cost only after the rest of its record has been taken, so the number of
    // costs is also the number of complete v records and the id expected next.
    static std::uint64_t verticesRead(const GraphRecord& graph) { return graph.vertexCosts.size(); }

    // Only graphs already read can be named, which forces each g record ahead of its r, v, e and n
    // records. The reference holds until the next g record grows the vector, so it must not be
    // kept beyond the current line.
    GraphRecord& graphOf(Record& record) {
        const std::uint32_t index = record.id("graph index");
        if (index >= graphs_.size())
            throw std::out_of_range("graph index names no graph read so far");
        return graphs_[index];
    }

    void readCounts(Record& record, std::uint64_t lineNumber) {
        if (countsLine_) throw std::invalid_argument("a second p record");
        numGraphs_ = record.count("graph count");
        numSubproblems_ = record.count("subproblem count");
        record.end();
        countsLine_ = lineNumber;
    }

    void readSubproblem(Record& record, std::uint64_t lineNumber) {
        const std::uint32_t index = record.id("subproblem index");
        // Keeps the list within the promised count. The next test then demands 0, 1, 2 in turn,
        // which catches gaps and duplicates alike.
        if (index >= numSubproblems_)
            throw std::out_of_range("subproblem index beyond the p record's count");
        if (index != subproblems_.size())
            throw std::invalid_argument("subproblem records out of order");
        SubproblemRecord subproblem;
        subproblem.line = lineNumber;
        subproblem.graph = record.id("graph index");
        // Compared with the p record's count, not with the graphs read so far, because the writer
        // puts s records ahead of g records. shortfall later makes sure that the promised graphs
        // arrived.
        if (subproblem.graph >= numGraphs_)
            throw std::out_of_range("graph index beyond the p record's count");
        subproblem.source = VertexId{record.id("source")};
        subproblem.target = VertexId{record.id("target")};
        subproblem.obj = record.real("objective coefficient");
        subproblem.lb = record.real("lower bound");
        subproblem.ub = record.real("upper bound");
        subproblem.domain = ModelIO::strToDomain(record.word("domain"));
        record.end();
        subproblems_.push_back(std::move(subproblem));
    }

    // Handles u and f records, which differ only in the list of rule ids that ends an f record.
    // The whole line is parsed before the subproblem is touched, and rules are appended in file
    // order.
    void readRule(Record& record, bool feasibility) {
        const std::uint32_t index = record.id("subproblem index");
        if (index >= subproblems_.size())
            throw std::out_of_range("subproblem index names no subproblem read so far");
        std::string id(record.text("rule id"));
        const IRule::Type type = ModelIO::strToRuleType(record.word("rule type"));
        // countOnLine bounds the allocation by the tokens still on the line. The loop below copies
        // the views into strings, which may outlive the line.
        std::vector<std::string> resources(record.countOnLine("resource count"));
        for (std::string& resource : resources) resource = record.text("resource id");
        std::vector<std::string> rules;
        if (feasibility) {
            rules.resize(record.countOnLine("rule count"));
            for (std::string& rule : rules) rule = record.text("rule id");
        }
        record.end();
        SubproblemRecord& subproblem = subproblems_[index];
        if (feasibility)
            subproblem.feasibilityRules.emplace_back(type, std::move(resources), std::move(rules),
                                                     std::move(id));
        else
            subproblem.updateRules.emplace_back(type, std::move(resources), std::move(id));
    }

    void readGraph(Record& record, std::uint64_t lineNumber) {
        const std::uint32_t index = record.id("graph index");
        // With the next test this makes a graph's index in the file equal to its position in
        // graphs_, which graphOf and the subproblems rely on.
        if (index >= numGraphs_) throw std::out_of_range("graph index beyond the p record's count");
        if (index != graphs_.size()) throw std::invalid_argument("graph records out of order");
        GraphRecord graph;
        graph.line = lineNumber;
        graph.numVertices = record.count("vertex count");
        graph.numEdges = record.count("edge count");
        graph.numResources = record.count("resource count");
        graph.pathSense = ModelIO::strToPathSense(record.word("path sense"));
        record.end();
        graphs_.push_back(std::move(graph));
    }

    // "r 0 time E 1 V 2 G 0 L 0" declares one edge row and two vertex rows, so each later v record
    // of graph 0 carries two values for time and each e record one. The layout must be settled
    // before the first of those lines, hence the test on hasValues.
    void readResource(Record& record) {
        GraphRecord& graph = graphOf(record);
        if (graph.hasValues)
            throw std::invalid_argument("r record after the graph's v or e records");
        if (graph.resources.size() >= graph.numResources)
            throw std::out_of_range("more r records than the g record's resource count");
        std::string id(record.text("resource id"));
        record.expectWord("E", "r record must name its counts E, V, G and L");
        const std::uint64_t edgeRows = record.count("edge row count");
        record.expectWord("V", "r record must name its counts E, V, G and L");
        const std::uint64_t vertexRows = record.count("vertex row count");
        record.expectWord("G", "r record must name its counts E, V, G and L");
        const std::uint64_t globals = record.count("global count");
        record.expectWord("L", "r record must name its counts E, V, G and L");
        // Taken as a plain integer, not with count: nothing is sized from it here, so the length
        // of the file is no bound for it.
        const auto labelSize = record.integer<std::uint64_t>("label size");
        record.end();
        // Rows and globals are made now, though they fill later or, on a graph without vertices
        // or edges, never: all of them together may not outnumber the file's bytes.
        declaredValues_ += edgeRows + vertexRows + globals;
        // The sum runs over the r records of all graphs. In a file of 60 bytes the counts 30, 20
        // and 11 each pass on their own, yet their total of 61 is refused.
        if (declaredValues_ > fileSize_)
            throw std::out_of_range("resource rows exceed what the file can hold");
        // The vertex rows are passed first although the file names the edge rows first. Rows start
        // empty and grow by one value per v or e record, while globals have their full number at
        // once and start at 0.
        graph.resources.emplace_back(std::vector<std::vector<std::int32_t>>(vertexRows),
                                     std::vector<std::vector<std::int32_t>>(edgeRows),
                                     std::vector<std::int32_t>(globals), labelSize, std::move(id));
    }

    void readVertex(Record& record) {
        GraphRecord& graph = graphOf(record);
        const std::uint32_t vertex = record.id("vertex id");
        if (vertex >= graph.numVertices)
            throw std::out_of_range("vertex id beyond the g record's vertex count");
        // The id itself is not stored, only the position of its values, so the records must come
        // as 0, 1, 2 without a gap.
        if (vertex != verticesRead(graph))
            throw std::invalid_argument("vertex records out of order");
        const double cost = record.real("vertex cost");
        for (IResource& resource : graph.resources) {
            for (auto& row : resource.vertexData)
                row.push_back(record.integer<std::int32_t>("vertex value"));
            // Globals belong to the resource but are repeated on each v record. Each record
            // overwrites the one before, so the values of the last vertex remain.
            for (std::int32_t& value : resource.globalData)
                value = record.integer<std::int32_t>("global value");
        }
        record.end();
        // Stays behind the parsing, since the number of costs tells verticesRead which vertex is
        // next. A model written without vertex costs comes back with explicit zeros.
        graph.vertexCosts.push_back(cost);
        graph.hasValues = true;
    }

    void readEdge(Record& record) {
        GraphRecord& graph = graphOf(record);
        const std::uint32_t edge = record.id("edge id");
        if (edge >= graph.numEdges)
            throw std::out_of_range("edge id beyond the g record's edge count");
        if (edge != graph.edges.size()) throw std::invalid_argument("edge records out of order");
        const std::uint32_t source = record.id("source");
        const std::uint32_t target = record.id("target");
        // Tested against the g record's count, not the vertices read, so e records may come before
        // the graph's v records.
        if (source >= graph.numVertices || target >= graph.numVertices)
            throw std::out_of_range("edge end beyond the g record's vertex count");
        const double cost = record.real("edge cost");
        for (IResource& resource : graph.resources)
            for (auto& row : resource.edgeData)
                row.push_back(record.integer<std::int32_t>("edge value"));
        record.end();
        // The edge gets graph id 0 whatever index the record names, since the reader knows nothing
        // of the model.
        graph.edges.push_back(IEdge{EdgeId{edge}, VertexId{source}, VertexId{target}, GraphId{0}});
        graph.edgeCosts.push_back(cost);
        graph.hasValues = true;
    }

    // Unlike v and e records, n records may come in any order. A vertex without one keeps an empty
    // list, and a second record for the same vertex adds to its list.
    void readNeighbourhood(Record& record) {
        GraphRecord& graph = graphOf(record);
        const std::uint32_t vertex = record.id("vertex id");
        if (vertex >= graph.numVertices)
            throw std::out_of_range("vertex id beyond the g record's vertex count");
        // Sized only once the v records have shown that the vertices exist.
        if (verticesRead(graph) != graph.numVertices)
            throw std::invalid_argument("n record before the graph's v records");
        // Happens at the first n record. A graph with none keeps neighbourhoods empty, the state
        // for which writeNeighbourhoods writes no records.
        if (graph.neighbourhoods.empty()) graph.neighbourhoods.resize(graph.numVertices);
        std::vector<VertexId>& list = graph.neighbourhoods[vertex];
        while (!record.atEnd()) list.push_back(VertexId{record.id("neighbour")});
    }

    std::uint64_t fileSize_;
    // Line of the p record. Lines are numbered from 1, so 0 doubles as the sign that no p record
    // has been read.
    std::uint64_t countsLine_ = 0;
    std::uint64_t numGraphs_ = 0;
    std::uint64_t numSubproblems_ = 0;
    std::uint64_t declaredValues_ = 0;
    std::vector<GraphRecord> graphs_;
    std::vector<SubproblemRecord> subproblems_;
};

// Runs `f` and puts "line <n>: " before the message of what it throws, keeping the type.
template <class F>
void atLine(std::uint64_t lineNumber, F&& f) {
    const auto prefixed = [lineNumber](const std::exception& e) {
        return "line " + std::to_string(lineNumber) + ": " + e.what();
    };
    // logic_error is the base of the other four types and must be caught last, or they would all
    // be rethrown as plain logic_error. Exceptions outside this family, such as bad_alloc, pass
    // through without a line number.
    try {
        f();
    } catch (const std::out_of_range& e) {
        throw std::out_of_range(prefixed(e));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(prefixed(e));
    } catch (const std::domain_error& e) {
        throw std::domain_error(prefixed(e));
    } catch (const std::length_error& e) {
        throw std::length_error(prefixed(e));
    } catch (const std::logic_error& e) {
        throw std::logic_error(prefixed(e));
    }
}

}  // namespace

// --- Codes ----------------------------------------------------------------------------------

std::string ModelIO::pathSenseToStr(IGraph::PathSense pathSense) {
    // The switch has no default, so the throw after it is reached only by a value outside the
    // enumerators, such as one made by a cast.
    switch (pathSense) {
        case IGraph::PathSense::NoneType:
            return "N";
        case IGraph::PathSense::Simple:
            return "S";
    }
    throw std::logic_error("unknown path sense");
}

// Matches the whole token, case included. A new path sense needs an entry both here and in
// pathSenseToStr, or it could not make the round trip.
IGraph::PathSense ModelIO::strToPathSense(std::string_view text) {
    if (text == "N") return IGraph::PathSense::NoneType;
    if (text == "S") return IGraph::PathSense::Simple;
    throw std::logic_error("unknown path sense");
}

std::string ModelIO::domainToStr(IVariable::Domain domain) {
    switch (domain) {
        case IVariable::Domain::Binary:
            return "B";
        case IVariable::Domain::Integer:
            return "I";
        case IVariable::Domain::Continuous:
            return "C";
    }
    throw std::logic_error("unknown variable domain");
}

IVariable::Domain ModelIO::strToDomain(std::string_view text) {
    if (text == "B") return IVariable::Domain::Binary;
    if (text == "I") return IVariable::Domain::Integer;
    if (text == "C") return IVariable::Domain::Continuous;
    throw std::logic_error("unknown variable domain");
}

std::string ModelIO::ruleToStr(IRule::Type type) {
    // These names are what goes into the file. If one is changed, strToRuleType must go on
    // accepting the old name for existing files to stay readable.
    switch (type) {
        case IRule::Type::Window:
            return "Window";
        case IRule::Type::Capacity:
            return "Capacity";
        case IRule::Type::MutuallyExclusiveSets:
            return "MES";
        case IRule::Type::Bit:
            return "Bit";
        case IRule::Type::BitExclusive:
            return "BitExclusive";
        case IRule::Type::BitCount:
            return "BitCount";
    }
    throw std::logic_error("unknown rule type");
}

IRule::Type ModelIO::strToRuleType(std::string_view text) {
    // The short forms W and C are accepted on reading only; ruleToStr writes the long names, so
    // they vanish once a file is read and written again.
    if (text == "Window" || text == "W") return IRule::Type::Window;
    if (text == "Capacity" || text == "C") return IRule::Type::Capacity;
    if (text == "MES") return IRule::Type::MutuallyExclusiveSets;
    if (text == "Bit") return IRule::Type::Bit;
    if (text == "BitExclusive") return IRule::Type::BitExclusive;
    if (text == "BitCount") return IRule::Type::BitCount;
    throw std::logic_error("unknown rule type");
}

std::string ModelIO::companionPath(std::string_view path) {
    return std::filesystem::path(path).replace_extension(".graph").string();
}

std::string ModelIO::doubleToStr(double value) {
    // Shortest form that reads back exactly; to_chars never needs more than 32 characters.
    char buffer[32];
    // to_chars writes no terminating zero, so the string has to be cut at the end pointer it
    // returns.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Takes optional white space, one optional sign and digits, and ignores whatever follows the
// digits: " +7x" gives 7, and "-1" gives 18446744073709551615.
std::uint64_t ModelIO::strToUnsigned(const char* first, const char* last) {
    const std::string text(first, last);
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Catches empty text, a lone sign and text that starts with no digit. Below, only the range
    // error of from_chars is looked at, so without this test such input would yield 0.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        throw std::invalid_argument("stoul");
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) throw std::out_of_range("stoul");
    // A leading minus wraps, as the standard conversion does.
    return negative ? 0 - value : value;
}

// --- Section writers ------------------------------------------------------------------------

void ModelIO::writeSubproblemsMetadata(const std::deque<ISubproblem>& subproblems,
                                       std::ostream& out, std::optional<GraphId> graphFilter) {
    out << "c\nc subproblem graph source target obj lb ub domain\n";
    for (const ISubproblem& subproblem : subproblems) {
        if (!onGraph(subproblem, graphFilter)) continue;
        // The graph pointer must not be null here; for the companion file checkModel has made sure
        // of that. The fields stand in the order in which readSubproblem takes them.
        out << "s " << subproblem.id.value << ' ' << subproblem.graph->id.value << ' '
            << subproblem.source.value << ' ' << subproblem.target.value << ' '
            << doubleToStr(subproblem.obj) << ' ' << doubleToStr(subproblem.lb) << ' '
            << doubleToStr(subproblem.ub) << ' ' << domainToStr(subproblem.domain) << '\n';
    }
}

void ModelIO::writeUpdateRules(const std::deque<ISubproblem>& subproblems, std::ostream& out,
                               std::optional<GraphId> graphFilter) {
    out << "c\nc subproblem update_rule type num_resources resources\n";
    for (const ISubproblem& subproblem : subproblems) {
        if (!onGraph(subproblem, graphFilter)) continue;
        for (const IRule& rule : subproblem.updateRules) {
            out << "u " << subproblem.id.value;
            writeRuleTokens(out, rule);
            out << '\n';
        }
    }
}

void ModelIO::writeFeasibilityRules(const std::deque<ISubproblem>& subproblems, std::ostream& out,
                                    std::optional<GraphId> graphFilter) {
    out << "c\nc subproblem feasibility_rule type num_resources resources num_rules rules\n";
    for (const ISubproblem& subproblem : subproblems) {
        if (!onGraph(subproblem, graphFilter)) continue;
        for (const IRule& rule : subproblem.feasibilityRules) {
            out << "f " << subproblem.id.value;
            writeRuleTokens(out, rule);
            // Written even when it is 0, since readRule demands this second count on every f
            // record.
            out << ' ' << rule.rules.size();
            for (const std::string& id : rule.rules) out << ' ' << id;
            out << '\n';
        }
    }
}

// readGraph takes these counts as promises, and the number of r, v and e records written later has
// to match them exactly.
void ModelIO::writeGraphsMetadata(const std::deque<IGraph>& graphs, std::ostream& out) {
    out << "c\nc graph vertices edges resources path_sense\n";
    for (const IGraph& graph : graphs)
        out << "g " << graph.id.value << ' ' << graph.vertices.size() << ' ' << graph.edges.size()
            << ' ' << graph.resources.size() << ' ' << pathSenseToStr(graph.pathSense) << '\n';
}

void ModelIO::writeResources(const std::deque<IGraph>& graphs, std::ostream& out,
                             std::optional<GraphId> graphFilter) {
    out << "c\nc graph resource\n";
    for (const IGraph& graph : graphs) {
        if (graphFilter && graph.id != *graphFilter) continue;
        // The words E, V, G and L are part of the record and must keep this order, since
        // readResource expects each in turn.
        for (const IResource& resource : graph.resources)
            out << "r " << graph.id.value << ' ' << resource.id << " E " << resource.edgeData.size()
                << " V " << resource.vertexData.size() << " G " << resource.globalData.size()
                << " L " << resource.labelSize << '\n';
    }
}

void ModelIO::writeVertices(const std::deque<IGraph>& graphs, std::ostream& out) {
    out << "c\nc graph vertex cost attributes\n";
    for (const IGraph& graph : graphs) {
        for (std::size_t v = 0; v < graph.vertices.size(); ++v) {
            // A cost of 1.5 and a resource whose two vertex rows hold 0 and 10 at vertex 3 give "v
            // 0 3 1.5 0 10" for graph 0. The values carry no names, so the resources must run in
            // the order of their r records.
            out << "v " << graph.id.value << ' ' << v << ' '
                << doubleToStr(graph.vertexCosts.empty() ? 0.0 : graph.vertexCosts.at(v));
            for (const IResource& resource : graph.resources) {
                for (const auto& row : resource.vertexData) out << ' ' << row.at(v);
                for (std::int32_t value : resource.globalData) out << ' ' << value;
            }
            out << '\n';
        }
    }
}

void ModelIO::writeEdges(const std::deque<IGraph>& graphs, std::ostream& out) {
    out << "c\nc graph edge source target cost attributes\n";
    for (const IGraph& graph : graphs) {
        for (const IEdge& edge : graph.edges) {
            // The id serves as index too, which checkModel allows by demanding that it equal the
            // position. Edge 2 from 1 to 3 with cost 4.5 and a single row value of 7 gives "e 0 2
            // 1 3 4.5 7".
            const std::uint32_t e = edge.id.value;
            out << "e " << graph.id.value << ' ' << e << ' ' << edge.source.value << ' '
                << edge.target.value << ' '
                << doubleToStr(graph.edgeCosts.empty() ? 0.0 : graph.edgeCosts.at(e));
            for (const IResource& resource : graph.resources)
                for (const auto& row : resource.edgeData) out << ' ' << row.at(e);
            out << '\n';
        }
    }
}

void ModelIO::writeNeighbourhoods(const std::deque<IGraph>& graphs, std::ostream& out) {
    const bool any = std::any_of(graphs.begin(), graphs.end(),
                                 [](const IGraph& graph) { return !graph.neighbourhoods.empty(); });
    // If no graph has lists the section is left out, header included. If only some have, the
    // others get no n records and read back without lists.
    if (!any) return;
    out << "c\nc graph vertex neighbours\n";
    // One record per vertex, empty lists included, so the lists come back one per vertex.
    for (const IGraph& graph : graphs)
        for (std::size_t v = 0; v < graph.neighbourhoods.size(); ++v) {
            out << "n " << graph.id.value << ' ' << v;
            for (VertexId neighbour : graph.neighbourhoods[v]) out << ' ' << neighbour.value;
            out << '\n';
        }
}

// --- The companion file -----------------------------------------------------------------------

void ModelIO::writeSubproblemsAndGraphs(const IModel& model, std::string_view path) {
    // The writers follow graph pointers and index rows on the strength of this check. It throws
    // before replaceFile is called, so an unfit model leaves an existing companion file as it was.
    checkModel(model);
    std::ostringstream text;
    text << "c graphs file\nc\nc graphs subproblems\np " << model.graphs().size() << ' '
         << model.subproblems().size() << '\n';
    // The order follows what the reader demands: s before u and f, g before r, r before v and e,
    // and v before n.
    writeSubproblemsMetadata(model.subproblems(), text);
    writeUpdateRules(model.subproblems(), text);
    writeFeasibilityRules(model.subproblems(), text);
    writeGraphsMetadata(model.graphs(), text);
    writeResources(model.graphs(), text);
    writeVertices(model.graphs(), text);
    writeEdges(model.graphs(), text);
    writeNeighbourhoods(model.graphs(), text);

    const std::string content = std::move(text).str();
    const ReplaceResult result = replaceFile(companionPath(path), [&](std::ostream& file) {
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
    });
    if (result == ReplaceResult::OpenFailed) throw std::domain_error("File could not open");
    if (result == ReplaceResult::WriteFailed)
        throw std::domain_error("write: the graph file could not be written");
}

void ModelIO::readSubproblemsAndGraphs(IModel& model, std::string_view path) {
    const std::string companion = companionPath(path);
    // Opening a FIFO waits for a writer and a device never ends: only a regular file is read.
    std::error_code kindError;
    // The overload with an error code does not throw for a path that is missing or cannot be
    // examined; it returns false, which ends in the same message as a failed open.
    if (!std::filesystem::is_regular_file(companion, kindError))
        throw std::domain_error("File could not open");
    // In binary mode the carriage return of a Windows line end stays in the line, where Record
    // drops it as white space.
    std::ifstream file(companion, std::ios::in | std::ios::binary);
    if (!file) throw std::domain_error("File could not open");
    std::error_code sizeError;
    // Needed before the first line is read, since it limits the counts that the reader accepts.
    const std::uintmax_t size = std::filesystem::file_size(companion, sizeError);
    if (sizeError) throw std::domain_error("File could not open");

    CompanionReader reader(size);
    std::string line;
    std::uint64_t lineNumber = 0;
    while (std::getline(file, line)) {
        // Blank and comment lines count too, so the number in a message is the line's true
        // position in the file.
        ++lineNumber;
        atLine(lineNumber, [&] { reader.readLine(line, lineNumber); });
    }
    if (const auto shortfall = reader.shortfall())
        atLine(shortfall->line ? shortfall->line : lineNumber + 1,
               [&] { throw std::invalid_argument(shortfall->message); });

    // Graph indices of the file count from the first graph it adds.
    const std::size_t firstGraph = model.graphs().size();
    // The records have been read and their totals checked by now, so a malformed file throws
    // before the model changes. Graphs go in ahead of the subproblems that refer to them.
    for (GraphRecord& graph : reader.graphs()) {
        atLine(graph.line, [&] {
            model.addGraph(std::move(graph.edges), std::move(graph.edgeCosts),
                           std::move(graph.vertexCosts), std::move(graph.resources),
                           graph.pathSense, {}, std::move(graph.neighbourhoods));
        });
    }
    for (SubproblemRecord& subproblem : reader.subproblems()) {
        atLine(subproblem.line, [&] {
            // If the model held 2 graphs before, index 1 in the file means model.graphs()[3].
            // readSubproblem kept the index below the promised number of graphs, and shortfall
            // showed that as many were read.
            model.addSubproblem(model.graphs()[firstGraph + subproblem.graph], subproblem.source,
                                subproblem.target, subproblem.obj, subproblem.lb, subproblem.ub,
                                subproblem.domain, std::move(subproblem.feasibilityRules),
                                std::move(subproblem.updateRules));
        });
    }
}

}  // namespace tarvek
