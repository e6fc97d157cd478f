// The linear model file: ModelIO's entries, writer and reader on the LP library.

#include "io/ModelIO.hpp"
#include "model/Expression.hpp"
#include "model/IModel.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/ReplaceFile.hpp"

#include <Highs.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest coefficient magnitude the LP library keeps (its option's lowest setting); smaller
// ones it drops from the matrix.
constexpr double kSmallestCoefficient = 1e-12;
using numeric::kEqualityTolerance;
using numeric::kBinaryTolerance;
// The first line of an LP file, in place of the library's comment of the same length.
constexpr std::string_view kLpFirstLine = "\\ Tarvek model .lp file, graph in .graph";
static_assert(kLpFirstLine.size() == 40);
// A row that names the variable columns which no constraint uses and which the LP format would
// otherwise leave out (cost 0, bounds 0 and +infinity, continuous). Its bounds 0 and +infinity
// only restate theirs, so any reader of the file sees the same model.
constexpr std::string_view kKeepRowName = "keep";

enum class Format { Lp, Mps };

Format formatOf(std::string_view path, const char* operation) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".lp") return Format::Lp;
    if (extension == ".mps") return Format::Mps;
    throw std::invalid_argument(std::string(operation) + ": file name must end in .lp or .mps");
}

// The LP library reads MPS files with its free-format parser and, where a record holds more
// fields than that format gives it (names with spaces), hands the file to a fixed-column parser
// that loops for ever on some damaged files, holding the interpreter with it. The files this
// system writes are free-format: a record with a field count the free format does not have is
// refused before the library sees the file.
void checkFreeFormatMps(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::string section;
    std::size_t number = 0;
    std::vector<std::string_view> fields;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line.front() == '*') continue;
        fields.clear();
        const std::string_view text(line);
        for (std::size_t at = 0; at < text.size();) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            std::size_t end = at;
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
            if (end > at) fields.push_back(text.substr(at, end - at));
            at = end;
        }
        if (fields.empty()) continue;
        // Section headers start in the first column.
        if (!std::isspace(static_cast<unsigned char>(line.front()))) {
            section = std::string(fields.front());
            continue;
        }
        const std::size_t n = fields.size();
        bool fits = true;
        if (section == "ROWS") {
            fits = n == 2;
        } else if (section == "COLUMNS") {
            fits = n == 3 || n == 5;
        } else if (section == "RHS" || section == "RANGES") {
            fits = n >= 2 && n <= 5;
        } else if (section == "BOUNDS") {
            fits = n >= 2 && n <= 4;
        }
        if (!fits) {
            throw std::domain_error("read: line " + std::to_string(number) +
                                    " of the MPS file has " + std::to_string(n) +
                                    " fields, which no " + section + " record has");
        }
    }
}

// Values are kept as they are: without these the library turns bounds and costs from 1e20 on
// into infinities and refuses coefficients from 1e15 on.
void configure(Highs& highs) {
    bool ok = highs.setOptionValue("output_flag", false) == HighsStatus::kOk;
    ok = ok && highs.setOptionValue("infinite_bound", kInf) == HighsStatus::kOk;
    ok = ok && highs.setOptionValue("infinite_cost", kInf) == HighsStatus::kOk;
    ok = ok && highs.setOptionValue("large_matrix_value", kInf) == HighsStatus::kOk;
    ok = ok && highs.setOptionValue("small_matrix_value", kSmallestCoefficient) == HighsStatus::kOk;
    if (!ok) throw std::domain_error("the LP library refused its options");
}

void expectOk(HighsStatus status, const char* message) {
    if (status != HighsStatus::kOk) throw std::domain_error(message);
}

std::string indexed(const char* what, std::size_t index, const char* rule) {
    return std::string("write: ") + what + " " + std::to_string(index) + " " + rule;
}

// `prefix` followed by `index` in decimal; appends to the prefix so that GCC 12 at -O3 sees no
// overlapping copy (its -Wrestrict misfires on "literal" + std::to_string(...)).
std::string prefixed(const char* prefix, std::size_t index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

// --- Writing ----------------------------------------------------------------------------------

// The library's model of `model`, checked. Columns: variables, then graph by graph its vertices
// and edges, then subproblems.
void buildLinearModel(const IModel& model, Format format, Highs& highs) {
    configure(highs);
    const auto& variables = model.variables();
    const auto& graphs = model.graphs();
    const auto& subproblems = model.subproblems();

    std::vector<double> costs;
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<HighsInt> integer;
    std::vector<std::string> names;
    const auto addColumn = [&](double cost, double lb, double ub, bool isInteger,
                               std::string name) {
        costs.push_back(cost);
        lower.push_back(lb);
        upper.push_back(ub);
        integer.push_back(isInteger ? 1 : 0);
        names.push_back(std::move(name));
    };

    for (std::size_t k = 0; k < variables.size(); ++k) {
        const IVariable& variable = variables[k];
        bool isInteger = false;
        switch (variable.domain) {
            case IVariable::Domain::Binary:
            case IVariable::Domain::Integer:
                isInteger = true;
                break;
            case IVariable::Domain::Continuous:
                break;
            default:
                throw std::logic_error("unknown variable domain");
        }
        if (!std::isfinite(variable.obj))
            throw std::domain_error(indexed("variable", k, "has a cost that is not finite"));
        if (std::isnan(variable.lb) || std::isnan(variable.ub) || variable.lb == kInf ||
            variable.ub == -kInf)
            throw std::domain_error(indexed("variable", k, "has a bound the file cannot hold"));
        // A file knows no Binary with other bounds than [0, 1] (an integer column within them
        // reads back as Binary): such a variable is written with the bounds a solve gives it.
        const auto [lb, ub] = variable.domain == IVariable::Domain::Binary
                                  ? variable.solveBounds()
                                  : std::pair{variable.lb, variable.ub};
        addColumn(variable.obj, lb, ub, isInteger, prefixed("y", k));
    }
    // First column of each graph's vertices and of its edges.
    std::vector<std::size_t> vertexColumn(graphs.size());
    std::vector<std::size_t> edgeColumn(graphs.size());
    for (const IGraph& graph : graphs) {
        const std::string g = std::to_string(graph.id.value);
        vertexColumn[graph.id.value] = costs.size();
        for (std::size_t v = 0; v < graph.vertices.size(); ++v)
            addColumn(0.0, 0.0, kInf, false, "xv" + g + "_" + std::to_string(v));
        edgeColumn[graph.id.value] = costs.size();
        for (const IEdge& edge : graph.edges)
            addColumn(0.0, 0.0, kInf, false,
                      "xe" + g + "_" + std::to_string(edge.source.value) + "_" +
                          std::to_string(edge.target.value) + "_" + std::to_string(edge.id.value));
    }
    const std::size_t subproblemColumn = costs.size();
    for (std::size_t k = 0; k < subproblems.size(); ++k)
        addColumn(0.0, 0.0, kInf, false, prefixed("xk", k));
    if (costs.size() > static_cast<std::size_t>(std::numeric_limits<HighsInt>::max()))
        throw std::domain_error("write: the model has more columns than the LP library holds");

    // Rows in compressed form; each row's entries sorted by column, one entry per column (the
    // library refuses repeats), zero sums left out.
    std::vector<double> rowLower;
    std::vector<double> rowUpper;
    std::vector<HighsInt> starts;
    std::vector<HighsInt> indices;
    std::vector<double> values;
    std::vector<std::string> rowNames;
    std::vector<char> used(variables.size(), 0);
    std::vector<std::pair<std::size_t, double>> entries;
    const auto& constraints = model.constraints();
    for (std::size_t k = 0; k < constraints.size(); ++k) {
        const IConstraint& constraint = constraints[k];
        switch (constraint.sense) {
            case IConstraint::Sense::GreaterEqual:
                rowLower.push_back(constraint.rhs);
                rowUpper.push_back(kInf);
                break;
            case IConstraint::Sense::LessEqual:
                rowLower.push_back(-kInf);
                rowUpper.push_back(constraint.rhs);
                break;
            case IConstraint::Sense::Equal:
                rowLower.push_back(constraint.rhs);
                rowUpper.push_back(constraint.rhs);
                break;
            default:
                throw std::logic_error("Unknown constraint sense");
        }
        // An infinite right-hand side makes a row without bounds, which the LP format drops.
        if (!std::isfinite(constraint.rhs))
            throw std::domain_error(
                indexed("constraint", k, "has a right-hand side that is not finite"));

        entries.clear();
        const auto add = [&](std::size_t column, double coefficient) {
            if (!std::isfinite(coefficient) ||
                (coefficient != 0.0 && std::abs(coefficient) <= kSmallestCoefficient))
                throw std::domain_error(
                    indexed("constraint", k, "has a coefficient the file cannot hold"));
            entries.emplace_back(column, coefficient);
        };
        const auto missing = [&] {
            return std::out_of_range(
                indexed("constraint", k, "refers to an item that is not in the model"));
        };
        for (const auto& term : constraint.masterExpr) {
            if (term.id.value >= variables.size()) throw missing();
            add(term.id.value, term.coefficient);
        }
        for (const auto& [graphId, expression] : constraint.graphExprs) {
            if (graphId.value >= graphs.size()) throw missing();
            const IGraph& graph = graphs[graphId.value];
            for (const auto& term : expression.vertexTerms) {
                if (term.id.id.value >= graph.vertices.size()) throw missing();
                add(vertexColumn[graphId.value] + term.id.id.value, term.coefficient);
            }
            for (const auto& term : expression.edgeTerms) {
                if (term.id.id.value >= graph.edges.size()) throw missing();
                add(edgeColumn[graphId.value] + term.id.id.value, term.coefficient);
            }
        }
        for (const auto& term : constraint.subproblemExpr) {
            if (term.id.value >= subproblems.size()) throw missing();
            add(subproblemColumn + term.id.value, term.coefficient);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        starts.push_back(static_cast<HighsInt>(indices.size()));
        for (std::size_t i = 0; i < entries.size();) {
            const std::size_t column = entries[i].first;
            double sum = 0.0;
            for (; i < entries.size() && entries[i].first == column; ++i) sum += entries[i].second;
            // A sum the library would drop or keep only in part is left out: it cancelled.
            if (std::abs(sum) <= kSmallestCoefficient) continue;
            indices.push_back(static_cast<HighsInt>(column));
            values.push_back(sum);
            if (column < used.size()) used[column] = 1;
        }
        if (indices.size() > static_cast<std::size_t>(std::numeric_limits<HighsInt>::max()))
            throw std::domain_error("write: the model has more entries than the LP library holds");
        rowNames.push_back(prefixed("c", k) + (constraint.lazy ? "_lazy" : ""));
    }
    if (format == Format::Lp) {
        bool any = false;
        for (std::size_t k = 0; k < variables.size(); ++k) {
            const IVariable& v = variables[k];
            if (used[k] || v.domain != IVariable::Domain::Continuous || v.obj != 0.0 ||
                v.lb != 0.0 || v.ub != kInf)
                continue;
            if (!any) starts.push_back(static_cast<HighsInt>(indices.size()));
            any = true;
            indices.push_back(static_cast<HighsInt>(k));
            values.push_back(1.0);
        }
        if (any) {
            rowLower.push_back(0.0);
            rowUpper.push_back(kInf);
            rowNames.emplace_back(kKeepRowName);
        }
    }

    const auto numColumns = static_cast<HighsInt>(costs.size());
    expectOk(highs.addCols(numColumns, costs.data(), lower.data(), upper.data(), 0, nullptr,
                           nullptr, nullptr),
             "write: the LP library refused the columns");
    if (numColumns > 0) {
        std::vector<HighsVarType> kinds(costs.size(), HighsVarType::kInteger);
        expectOk(highs.changeColsIntegrality(integer.data(), kinds.data()),
                 "write: the LP library refused the integer columns");
    }
    for (HighsInt c = 0; c < numColumns; ++c)
        expectOk(highs.passColName(c, names[c]), "write: the LP library refused a column name");
    const auto numRows = static_cast<HighsInt>(rowLower.size());
    if (numRows > 0) {
        expectOk(highs.addRows(numRows, rowLower.data(), rowUpper.data(),
                               static_cast<HighsInt>(indices.size()), starts.data(), indices.data(),
                               values.data()),
                 "write: the LP library refused the constraints");
        for (HighsInt r = 0; r < numRows; ++r)
            expectOk(highs.passRowName(r, rowNames[r]), "write: the LP library refused a row name");
    }
}

// Only the library's own 40-character comment line is replaced.
void replaceLpFirstLine(const std::string& file) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!stream) throw std::domain_error("File could not open");
    std::string firstLine;
    std::getline(stream, firstLine);
    if (firstLine.size() != kLpFirstLine.size() || firstLine.front() != '\\') return;
    stream.clear();
    stream.seekp(0);
    stream.write(kLpFirstLine.data(), static_cast<std::streamsize>(kLpFirstLine.size()));
    stream.close();
    if (!stream) throw std::domain_error("write: the LP file could not be written");
}

void writeBuiltModel(Highs& highs, std::string_view path, Format format) {
    // The library opens the file by name, so it writes inside a directory only this process's user
    // can enter; the finished file then replaces the target, and a failed write keeps the old one.
    const ReplaceResult result = replaceFileByName(std::string(path), [&](const std::string& file) {
        // The library does not check that it could open the file (its LP writer then crashes),
        // so the file is opened here first.
        {
            std::ofstream probe(file, std::ios::out | std::ios::trunc);
            if (!probe) throw std::domain_error("File could not open");
        }
        // A warning here only says the model is empty.
        if (highs.writeModel(file) == HighsStatus::kError)
            throw std::domain_error("write: the LP library could not write the file");
        if (format == Format::Lp) replaceLpFirstLine(file);
        return true;
    });
    if (result != ReplaceResult::Replaced) throw std::domain_error("File could not open");
}

// --- Reading ----------------------------------------------------------------------------------

// What one column of the file stands for.
struct ColumnItem {
    enum class Kind : std::uint8_t { Variable, Subproblem, Vertex, Edge };
    Kind kind = Kind::Variable;
    std::uint32_t graph = 0;
    // The variable number, subproblem id, vertex id or edge id.
    std::uint32_t id = 0;
};

// A column name as a message shows it. The name is the file's bytes, and a message must be text
// its reader can print (Python decodes it as UTF-8, and a byte that is no UTF-8 lost the whole
// message): bytes outside printable ASCII are shown as \xHH, and a long name is cut.
std::string shownName(std::string_view name) {
    constexpr std::size_t kShownLength = 64;
    constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : name.substr(0, kShownLength)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xf];
        }
    }
    if (name.size() > kShownLength) shown += "...";
    return shown;
}

std::invalid_argument unknownName(const std::string& name) {
    return std::invalid_argument("read: column name " + shownName(name) +
                                 " is not one this writer makes");
}

// A number of a column name as the writer writes it: digits only, no leading zero. A part that
// does not start with a digit fails as the standard conversion `standardName` does.
std::uint32_t nameNumber(std::string_view part, const std::string& name, const char* standardName) {
    if (part.empty() || !std::isdigit(static_cast<unsigned char>(part.front())))
        throw std::invalid_argument(standardName);
    if (part.size() > 1 && part.front() == '0') throw unknownName(name);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error == std::errc::result_out_of_range) throw std::out_of_range(standardName);
    if (end != part.data() + part.size()) throw unknownName(name);
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("read: column " + shownName(name) + " names nothing in the model");
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string_view> splitParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find('_', start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

ColumnItem decodeColumn(const std::string& name, const IModel& model) {
    const std::string_view text(name);
    const auto missing = [&] {
        return std::out_of_range("read: column " + shownName(name) + " names nothing in the model");
    };
    ColumnItem item;
    if (text.starts_with("xv") || text.starts_with("xe")) {
        const bool vertex = text[1] == 'v';
        const auto parts = splitParts(text.substr(2));
        const std::size_t expected = vertex ? 2 : 4;
        // A missing part reads as empty text.
        for (std::size_t i = 0; i < expected; ++i)
            nameNumber(i < parts.size() ? parts[i] : std::string_view{}, name, "stoul");
        if (parts.size() != expected) throw unknownName(name);
        item.kind = vertex ? ColumnItem::Kind::Vertex : ColumnItem::Kind::Edge;
        item.graph = nameNumber(parts[0], name, "stoul");
        if (item.graph >= model.graphs().size()) throw missing();
        const IGraph& graph = model.graphs()[item.graph];
        item.id = nameNumber(parts[vertex ? 1 : 3], name, "stoul");
        if (vertex) {
            if (item.id >= graph.vertices.size()) throw missing();
        } else {
            if (item.id >= graph.edges.size()) throw missing();
            const IEdge& edge = graph.edges[item.id];
            if (nameNumber(parts[1], name, "stoul") != edge.source.value ||
                nameNumber(parts[2], name, "stoul") != edge.target.value)
                throw missing();
        }
        return item;
    }
    if (text.starts_with("xk")) {
        item.kind = ColumnItem::Kind::Subproblem;
        item.id = nameNumber(text.substr(2), name, "stol");
        if (item.id >= model.subproblems().size()) throw missing();
        return item;
    }
    if (text.starts_with("y")) {
        item.kind = ColumnItem::Kind::Variable;
        item.id = nameNumber(text.substr(1), name, "stol");
        return item;
    }
    throw unknownName(name);
}

IVariable::Domain domainOf(HighsVarType kind, double lb, double ub) {
    switch (kind) {
        case HighsVarType::kContinuous:
            return IVariable::Domain::Continuous;
        case HighsVarType::kInteger:
            return lb >= -kBinaryTolerance && ub - 1.0 <= kBinaryTolerance
                       ? IVariable::Domain::Binary
                       : IVariable::Domain::Integer;
        default:
            throw std::logic_error("unknown variable domain");
    }
}

struct PendingConstraint {
    std::vector<ITerm<VariableId>> variables;
    std::vector<ITerm<SubproblemId>> subproblems;
    std::unordered_map<GraphId, LinearGraphExpr> graphs;
    IConstraint::Sense sense = IConstraint::Sense::GreaterEqual;
    double rhs = 0.0;
    bool lazy = false;
};

}  // namespace

void ModelIO::write(const IModel& model, std::string_view path) {
    const Format format = formatOf(path, "write");
    Highs highs;
    buildLinearModel(model, format, highs);
    writeSubproblemsAndGraphs(model, path);
    writeBuiltModel(highs, path, format);
}

void ModelIO::writeLinearModel(const IModel& model, std::string_view path) {
    const Format format = formatOf(path, "write");
    Highs highs;
    buildLinearModel(model, format, highs);
    writeBuiltModel(highs, path, format);
}

void ModelIO::read(IModel& model, std::string_view path) {
    formatOf(path, "read");
    if (!model.graphs().empty() || !model.subproblems().empty() || !model.variables().empty() ||
        !model.constraints().empty())
        throw std::invalid_argument("read: the model must be empty");
    readSubproblemsAndGraphs(model, path);
    readLinearModel(model, path);
}

void ModelIO::readLinearModel(IModel& model, std::string_view path) {
    const Format format = formatOf(path, "read");
    const std::string file(path);
    // As the companion: a FIFO or a device is no model file (the library's open would wait).
    std::error_code kindError;
    if (!std::filesystem::is_regular_file(file, kindError) || !std::ifstream(file))
        throw std::domain_error("File could not open");
    if (format == Format::Mps) checkFreeFormatMps(file);
    Highs highs;
    configure(highs);
    // Warnings say what the library adjusted (an empty model, a dropped tiny value); only an
    // error means the file was not read.
    if (highs.readModel(file) == HighsStatus::kError)
        throw std::domain_error("read: the LP library could not read the file");

    const HighsInt numColumns = highs.getNumCol();
    const HighsInt numRows = highs.getNumRow();
    std::vector<double> costs(numColumns);
    std::vector<double> lower(numColumns);
    std::vector<double> upper(numColumns);
    if (numColumns > 0) {
        HighsInt count = 0;
        HighsInt numEntries = 0;
        expectOk(highs.getCols(0, numColumns - 1, count, costs.data(), lower.data(), upper.data(),
                               numEntries, nullptr, nullptr, nullptr),
                 "read: the LP library could not report the columns");
    }
    const std::vector<HighsVarType>& integrality = highs.getLp().integrality_;

    // Decode every column first; the variables are numbered 0 to n-1, each once.
    std::vector<ColumnItem> items(numColumns);
    std::size_t numVariables = 0;
    for (HighsInt c = 0; c < numColumns; ++c) {
        std::string name;
        expectOk(highs.getColName(c, name), "read: the LP library could not report a column name");
        items[c] = decodeColumn(name, model);
        if (items[c].kind == ColumnItem::Kind::Variable) ++numVariables;
    }
    constexpr HighsInt kNoColumn = -1;
    std::vector<HighsInt> variableColumn(numVariables, kNoColumn);
    for (HighsInt c = 0; c < numColumns; ++c) {
        if (items[c].kind != ColumnItem::Kind::Variable) continue;
        const std::uint32_t number = items[c].id;
        if (number >= numVariables || variableColumn[number] != kNoColumn)
            throw std::invalid_argument(
                "read: variable columns must be numbered 0 to n-1, each once");
        variableColumn[number] = c;
    }
    std::vector<IVariable::Domain> domains(numVariables);
    for (std::size_t k = 0; k < numVariables; ++k) {
        const HighsInt c = variableColumn[k];
        const HighsVarType kind = integrality.empty() ? HighsVarType::kContinuous : integrality[c];
        domains[k] = domainOf(kind, lower[c], upper[c]);
    }

    // Decode every row before anything is added.
    std::vector<PendingConstraint> pending;
    if (numRows > 0) {
        std::vector<double> rowLower(numRows);
        std::vector<double> rowUpper(numRows);
        std::vector<HighsInt> starts(numRows + 1);
        HighsInt count = 0;
        HighsInt numEntries = 0;
        expectOk(highs.getRows(0, numRows - 1, count, rowLower.data(), rowUpper.data(), numEntries,
                               nullptr, nullptr, nullptr),
                 "read: the LP library could not report the rows");
        std::vector<HighsInt> indices(numEntries);
        std::vector<double> values(numEntries);
        expectOk(highs.getRows(0, numRows - 1, count, rowLower.data(), rowUpper.data(), numEntries,
                               starts.data(), indices.data(), values.data()),
                 "read: the LP library could not report the rows");
        starts[numRows] = numEntries;
        for (HighsInt r = 0; r < numRows; ++r) {
            std::string name;
            expectOk(highs.getRowName(r, name), "read: the LP library could not report a row name");
            if (name == kKeepRowName) continue;
            PendingConstraint constraint;
            constraint.lazy = name.size() >= 4 && name.ends_with("lazy");
            const double lb = rowLower[r];
            const double ub = rowUpper[r];
            if (lb == -kInf) {
                constraint.sense = IConstraint::Sense::LessEqual;
                constraint.rhs = ub;
            } else if (ub == kInf) {
                constraint.sense = IConstraint::Sense::GreaterEqual;
                constraint.rhs = lb;
            } else if (std::abs(ub - lb) <= kEqualityTolerance) {
                constraint.sense = IConstraint::Sense::Equal;
                constraint.rhs = lb;
            } else {
                throw std::logic_error("unknown constraint sense");
            }
            for (HighsInt j = starts[r]; j < starts[r + 1]; ++j) {
                const ColumnItem& item = items[indices[j]];
                const double coefficient = values[j];
                switch (item.kind) {
                    case ColumnItem::Kind::Variable:
                        constraint.variables.push_back({coefficient, VariableId{item.id}});
                        break;
                    case ColumnItem::Kind::Subproblem:
                        constraint.subproblems.push_back({coefficient, SubproblemId{item.id}});
                        break;
                    case ColumnItem::Kind::Vertex:
                        constraint.graphs[GraphId{item.graph}].vertexTerms.push_back(
                            {coefficient, model.graphs()[item.graph].vertices[item.id]});
                        break;
                    case ColumnItem::Kind::Edge:
                        constraint.graphs[GraphId{item.graph}].edgeTerms.push_back(
                            {coefficient, model.graphs()[item.graph].edges[item.id]});
                        break;
                }
            }
            // The library reports a row's entries in its own column order, which for an LP file
            // is the order in which the columns first appear; ids order them as the writer does.
            const auto byId = [](const auto& a, const auto& b) { return a.id < b.id; };
            std::sort(constraint.variables.begin(), constraint.variables.end(), byId);
            std::sort(constraint.subproblems.begin(), constraint.subproblems.end(), byId);
            for (auto& [graphId, expression] : constraint.graphs) {
                std::sort(expression.vertexTerms.begin(), expression.vertexTerms.end(),
                          [](const auto& a, const auto& b) { return a.id.id < b.id.id; });
                std::sort(expression.edgeTerms.begin(), expression.edgeTerms.end(),
                          [](const auto& a, const auto& b) { return a.id.id < b.id.id; });
            }
            pending.push_back(std::move(constraint));
        }
    }

    for (std::size_t k = 0; k < numVariables; ++k) {
        const HighsInt c = variableColumn[k];
        model.addVariable(costs[c], lower[c], upper[c], domains[k], false);
    }
    for (PendingConstraint& constraint : pending)
        model.addConstraint(std::move(constraint.variables), std::move(constraint.subproblems),
                            std::move(constraint.graphs), constraint.sense, constraint.rhs,
                            constraint.lazy);
}

}  // namespace tarvek
