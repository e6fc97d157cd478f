#include "master/LpBuilder.hpp"

#include "graph/GraphInterface.hpp"
#include "instance/GraphModel.hpp"
#include "master/LpInterface.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <variant>

namespace tarvek {
namespace {

using numeric::kPathEntryTolerance;

// The running count of a cut's walk over a path's tail vertices; tail(i) is the tail of edge i
// and stepOf(v) the numerator vertex v adds, or a negative value for a vertex outside the cut's
// memory, which resets the count.
template <class Tail, class StepOf>
std::uint32_t walkCount(std::size_t edges, Tail&& tail, StepOf&& stepOf, std::uint32_t denominator) {
    std::uint32_t state = 0;
    std::uint32_t coefficient = 0;
    for (std::size_t i = 0; i < edges; ++i) {
        const int add = stepOf(tail(i));
        if (add < 0) {
            state = 0;
            continue;
        }
        state += static_cast<std::uint32_t>(add);
        if (state >= denominator) {
            coefficient += state / denominator;
            state %= denominator;
        }
    }
    return coefficient;
}

// The cut's walk, searching its memory and vertices at every vertex.
template <class Tail>
std::uint32_t srCoefficient(const cuts::SrCutVariant& cut, std::size_t edges, Tail&& tail) {
    return std::visit(
        [&](const auto& record) {
            const auto stepOf = [&](model::VertexId v) -> int {
                if (std::find(record.neighbours.begin(), record.neighbours.end(), v) == record.neighbours.end())
                    return -1;
                for (const cuts::SrVertex& entry : record.vertices) {
                    if (entry.vertexId == v) return entry.coef;
                }
                return 0;
            };
            return walkCount(edges, tail, stepOf, std::decay_t<decltype(record)>::kDenominator);
        },
        cut);
}

std::uint32_t srCoefficient(const cuts::SrCutVariant& cut, std::span<const model::VertexId> tails) {
    return srCoefficient(cut, tails.size(), [&](std::size_t i) { return tails[i]; });
}

// A cut's walk as one lookup per vertex: kOutside for a vertex outside the memory, else the
// numerator it adds (0 for a memory vertex that is not a cut vertex). Built when a cut row is
// laid over every LP column, where searching the memory at every vertex of every path cost more
// than the rest of the row's assembly. Ids at or above the table's size are outside the memory.
struct CutWalkTable {
    static constexpr std::int16_t kOutside = -1;
    // Memories of larger ids keep the searching walk: the table would cost more than it saves.
    static constexpr std::uint32_t kMaxIds = 1U << 16;

    std::vector<std::int16_t> step;
    std::uint32_t denominator = 0;

    static std::optional<CutWalkTable> of(const cuts::SrCutVariant& cut) {
        return std::visit(
            [](const auto& record) -> std::optional<CutWalkTable> {
                if (record.neighbours.empty()) return CutWalkTable{{}, record.kDenominator};
                const std::uint32_t ids = *std::max_element(record.neighbours.begin(), record.neighbours.end()) + 1;
                if (ids > kMaxIds) return std::nullopt;
                CutWalkTable table{std::vector<std::int16_t>(ids, kOutside), record.kDenominator};
                for (const std::uint32_t v : record.neighbours) table.step[v] = 0;
                // The walk takes the first entry of a vertex listed twice: fill from the back.
                for (auto it = record.vertices.rbegin(); it != record.vertices.rend(); ++it) {
                    if (it->vertexId < ids && table.step[it->vertexId] != kOutside)
                        table.step[it->vertexId] = it->coef;
                }
                return table;
            },
            cut);
    }

    // The same count as srCoefficient above.
    template <class Tail>
    std::uint32_t coefficient(std::size_t edges, Tail&& tail) const {
        const auto ids = static_cast<model::VertexId>(step.size());
        return walkCount(
            edges, tail, [&](model::VertexId v) -> int { return v < ids ? step[v] : kOutside; }, denominator);
    }
};

// The row's coefficient c_t for paths of `column`'s graph model ending at its target.
double targetCoefficient(const Row& row, const Column& column) {
    if (!column.graphModelId || !column.targetIndex) return 0.0;
    const auto coefficients = row.getSubproblemExpr(*column.graphModelId);
    if (!coefficients || *column.targetIndex >= coefficients->get().size()) return 0.0;
    return coefficients->get()[*column.targetIndex];
}

int checkedTotal(std::int64_t total) {
    if (total > std::numeric_limits<int>::max()) {
        throw std::length_error("LP builder: more matrix entries than the LP can index");
    }
    return static_cast<int>(total);
}

// Prefix sums of the entry lists into `starts`; returns the total.
int fillStarts(const std::vector<std::vector<std::pair<int, double>>>& entries, std::size_t count,
               std::vector<int>& starts) {
    starts.resize(count);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        starts[i] = checkedTotal(total);
        total += static_cast<std::int64_t>(entries[i].size());
    }
    return checkedTotal(total);
}

}  // namespace

// One row prepared for row-wise evaluation over many columns: per graph, the summed vertex and
// edge terms, and the first coefficient of each variable.
struct LpBuilder::RowView {
    // A row's coefficients on one graph's vertices and edges, summed per id and sorted by id.
    // Every LP column looks up each of its edges here, and the rows of branching name one or two
    // ids: a search of a short sorted list costs less than a hash.
    struct GraphSums {
        using Sums = std::vector<std::pair<std::uint32_t, double>>;
        Sums vertices;
        Sums edges;

        // Sorts the terms added by id and sums those of one id.
        static void merge(Sums& sums) {
            // Stable: the terms of one id are summed in the row's order.
            std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::size_t kept = 0;
            for (std::size_t k = 0; k < sums.size(); ++k) {
                if (kept > 0 && sums[kept - 1].first == sums[k].first) {
                    sums[kept - 1].second += sums[k].second;
                } else {
                    sums[kept++] = sums[k];
                }
            }
            sums.resize(kept);
        }
        static double at(const Sums& sums, std::uint32_t id) noexcept {
            const auto it = std::lower_bound(sums.begin(), sums.end(), id,
                                             [](const auto& entry, std::uint32_t key) { return entry.first < key; });
            return it != sums.end() && it->first == id ? it->second : 0.0;
        }
    };

    std::uint32_t index = 0;
    const Row* row = nullptr;
    bool cut = false;
    std::optional<model::GraphId> cutGraph;
    // The cut's walk by lookup, when its memory's ids allow one.
    std::optional<CutWalkTable> cutWalk;
    std::unordered_map<model::VariableId, double> firstCoefficient;
    std::unordered_map<model::GraphId, GraphSums> graphs;

    const GraphSums* sums(model::GraphId graph) const {
        const auto it = graphs.find(graph);
        return it == graphs.end() ? nullptr : &it->second;
    }
};

LpBuilder::LpBuilder(Logger& logger, const Settings& settings, Exec& exec, DataMapper& mapper,
                     lp::LpInterface& lp, std::vector<model::GraphModel>& graphModels)
    : logger_(logger), settings_(settings), exec_(exec), mapper_(mapper), lp_(lp), graphModels_(graphModels) {}

const model::GraphModel& LpBuilder::getGraphModel(model::GraphModelId graphModel) const {
    if (graphModel >= graphModels_.size()) throw std::domain_error("Index not found");
    return graphModels_[graphModel];
}

model::GraphId LpBuilder::graphOf(const Column& column) const {
    if (!column.graphModelId) throw std::domain_error("Index not found");
    const model::GraphModel& gm = getGraphModel(*column.graphModelId);
    if (gm.graph == nullptr) throw std::domain_error("LP builder: path column of a graph model without graph");
    return gm.graph->getGraphId();
}

bool LpBuilder::isContinuous(const Column& column) const {
    return column.graphModelId &&
           getGraphModel(*column.graphModelId).domain == model::Variable::Domain::Continuous;
}

std::vector<model::VertexId> LpBuilder::tailVertices(const Column& column) const {
    std::vector<model::VertexId> tails;
    if (column.edges.empty()) return tails;
    graphOf(column);
    const GraphInterface& graph = *getGraphModel(*column.graphModelId).graph;
    tails.reserve(column.edges.size());
    for (const model::EdgeId e : column.edges) tails.push_back(graph.getFromVertex(e));
    return tails;
}

std::uint32_t LpBuilder::getSrCoef(const Column& column, const cuts::SrCutVariant& cut) const {
    if (cut.valueless_by_exception()) throw std::bad_variant_access();
    const std::vector<model::VertexId> tails = tailVertices(column);
    return srCoefficient(cut, tails);
}

LpBuilder::RowView LpBuilder::prepareRow(std::uint32_t index) const {
    if (index >= mapper_.rowPoolSize()) throw std::domain_error("Index not found");
    RowView view;
    view.index = index;
    view.row = &mapper_.getRow(index);
    const Row& row = *view.row;
    view.cut = row.type == Row::Type::SubsetRow;
    if (view.cut) {
        view.cutGraph = mapper_.findSrCutGraph(index);
        if (view.cutGraph) view.cutWalk = CutWalkTable::of(row.srCut);
        return view;
    }
    // Only the first term of a variable counts.
    for (const auto& term : row.expr) view.firstCoefficient.try_emplace(term.id, term.coefficient);
    const auto addSums = [&](model::GraphId graph, const model::LinearGraphExpr& expr) {
        if (expr.empty()) return;
        RowView::GraphSums& sums = view.graphs[graph];
        for (const auto& term : expr.vertexTerms) sums.vertices.emplace_back(term.id, term.coefficient);
        for (const auto& term : expr.edgeTerms) sums.edges.emplace_back(term.id, term.coefficient);
    };
    if (!row.graphExprs.empty()) {
        for (const auto& [graph, expr] : row.graphExprs) addSums(graph, expr);
    } else {
        for (std::size_t g = 0; g < row.denseGraphExprs.size(); ++g) {
            addSums(static_cast<model::GraphId>(g), row.denseGraphExprs[g]);
        }
    }
    for (auto& [graph, sums] : view.graphs) {
        RowView::GraphSums::merge(sums.vertices);
        RowView::GraphSums::merge(sums.edges);
    }
    return view;
}

template <class Emit>
bool LpBuilder::pathRowEntry(const RowView& view, const Column& column, Emit&& emit, int lpColumn) const {
    if (view.cut) {
        if (!view.cutGraph || graphOf(column) != *view.cutGraph) return false;
        // Row-wise, each column meets the cut once: walk its tails without a copy.
        const GraphInterface& graph = *getGraphModel(*column.graphModelId).graph;
        const auto tail = [&](std::size_t i) { return graph.getFromVertex(column.edges[i]); };
        const std::uint32_t k = view.cutWalk ? view.cutWalk->coefficient(column.edges.size(), tail)
                                             : srCoefficient(view.row->srCut, column.edges.size(), tail);
        if (k == 0) return false;
        emit(lpColumn, static_cast<double>(k));
        return true;
    }
    double value = targetCoefficient(*view.row, column);
    if (!view.graphs.empty() && !column.edges.empty() &&
        !(view.row->integralPathsOnly && isContinuous(column))) {
        if (const RowView::GraphSums* sums = view.sums(graphOf(column))) {
            const GraphInterface& graph = *getGraphModel(*column.graphModelId).graph;
            for (std::size_t i = 0; i < column.edges.size(); ++i) {
                const model::EdgeId e = column.edges[i];
                double s = 0.0;
                if (!sums->vertices.empty()) s += RowView::GraphSums::at(sums->vertices, graph.getFromVertex(e));
                s += RowView::GraphSums::at(sums->edges, e);
                if (s != 0.0) value = std::fma(column.edgeWeight(i), s, value);
            }
        }
    }
    if (!(std::abs(value) > kPathEntryTolerance)) return false;
    emit(lpColumn, value);
    return true;
}

template <class Emit>
void LpBuilder::forEachRowEntry(const RowView& view, int lpColumns, Emit&& emit) const {
    for (int j = 0; j < lpColumns; ++j) {
        const std::uint32_t index = mapper_.lpColIndexToColIndex(j);
        const Column& column = mapper_.getColumn(index);
        if (!column.active) continue;
        switch (column.type) {
            case Column::Type::Variable: {
                if (view.firstCoefficient.empty()) break;
                const auto it = view.firstCoefficient.find(mapper_.colIndexToVarId(index));
                if (it != view.firstCoefficient.end() && it->second != 0.0) emit(j, it->second);
                break;
            }
            case Column::Type::Path:
                pathRowEntry(view, column, emit, j);
                break;
            default:
                throw std::domain_error("Unknown column type");
        }
    }
}

void LpBuilder::pathColEntries(const Column& column, std::vector<Entry>& entries) const {
    entries.clear();
    // Reads only: the const view keeps the look-ups from growing the per-graph lists while other
    // tasks read them.
    const DataMapper& mapper = mapper_;
    const model::GraphId g = graphOf(column);
    // The terms in path order, per row pool index. Every column the loop adds passes here (hundreds
    // per iteration) and a path meets a few dozen rows: sorting them beats a hash map, whose
    // nodes cost an allocation each. The sort is stable, so a row's terms add up in path order.
    std::vector<std::pair<std::uint32_t, double>> terms;
    terms.reserve(2 * column.edges.size() + 2);
    const auto add = [&](std::uint32_t row, double amount) { terms.emplace_back(row, amount); };
    if (column.targetIndex) {
        const auto* targets = mapper.getSubproblemTargetIdIndexToRowExpr(*column.graphModelId);
        if (targets != nullptr && *column.targetIndex < targets->size()) {
            for (const auto& term : (*targets)[*column.targetIndex]) {
                if (mapper.rowIndexToLpRowIndexExists(term.id)) add(term.id, term.coefficient);
            }
        }
    }
    const auto* vertexTerms = mapper.getVertexIdToRowExpr(g);
    const auto* edgeTerms = mapper.getEdgeIdToRowExpr(g);
    const std::vector<model::VertexId> tails = tailVertices(column);
    // Only a continuous column looks at its rows: integral columns count in every row.
    const bool continuous = isContinuous(column);
    const auto counts = [&](std::uint32_t row) {
        return mapper.rowIndexToLpRowIndexExists(row) && !(continuous && mapper.getRow(row).integralPathsOnly);
    };
    for (std::size_t i = 0; i < column.edges.size(); ++i) {
        const double w = column.edgeWeight(i);
        if (vertexTerms != nullptr) {
            if (const auto it = vertexTerms->find(tails[i]); it != vertexTerms->end()) {
                for (const auto& term : it->second) {
                    if (counts(term.id)) add(term.id, w * term.coefficient);
                }
            }
        }
        if (edgeTerms != nullptr) {
            if (const auto it = edgeTerms->find(column.edges[i]); it != edgeTerms->end()) {
                for (const auto& term : it->second) {
                    if (counts(term.id)) add(term.id, w * term.coefficient);
                }
            }
        }
    }
    std::stable_sort(terms.begin(), terms.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < terms.size();) {
        const std::uint32_t row = terms[i].first;
        double value = 0.0;
        for (; i < terms.size() && terms[i].first == row; ++i) value += terms[i].second;
        if (std::abs(value) > kPathEntryTolerance) {
            entries.emplace_back(mapper.rowIndexToLpRowIndex(row), value);
        }
    }
    if (const auto* cutRows = mapper.getSrCutInfos(g)) {
        for (const std::uint32_t row : *cutRows) {
            if (!mapper.rowIndexToLpRowIndexExists(row)) continue;
            const std::uint32_t k = srCoefficient(mapper.getRow(row).srCut, tails);
            if (k != 0) entries.emplace_back(mapper.rowIndexToLpRowIndex(row), static_cast<double>(k));
        }
    }
    std::sort(entries.begin(), entries.end());
}

void LpBuilder::masterColEntries(std::uint32_t column, int lpRows, std::vector<Entry>& entries) const {
    entries.clear();
    // Rows name variables by id; the pool's order of variable columns need not follow the ids.
    const model::VariableId variable = mapper_.colIndexToVarId(column);
    for (int i = 0; i < lpRows; ++i) {
        const Row& row = mapper_.getRow(mapper_.lpRowIndexToRowIndex(i));
        const auto it = std::find_if(row.expr.begin(), row.expr.end(),
                                     [&](const auto& term) { return term.id == variable; });
        if (it != row.expr.end() && it->coefficient != 0.0) entries.emplace_back(i, it->coefficient);
    }
}

int LpBuilder::countMasterColNz(std::uint32_t column) const {
    std::vector<Entry> entries;
    masterColEntries(column, lp_.getNumRows(), entries);
    return static_cast<int>(entries.size());
}

void LpBuilder::addMasterCol(std::uint32_t column, int* indices, double* values, int& count) const {
    std::vector<Entry> entries;
    masterColEntries(column, lp_.getNumRows(), entries);
    for (const auto& [index, value] : entries) {
        indices[count] = index;
        values[count] = value;
        ++count;
    }
}

int LpBuilder::countPathColNz(const Column& column) const {
    std::vector<Entry> entries;
    pathColEntries(column, entries);
    return static_cast<int>(entries.size());
}

void LpBuilder::addPathCol(const Column& column, int* indices, double* values, int& count) const {
    std::vector<Entry> entries;
    pathColEntries(column, entries);
    for (const auto& [index, value] : entries) {
        indices[count] = index;
        values[count] = value;
        ++count;
    }
}

int LpBuilder::countRowNz(std::uint32_t row) const {
    const RowView view = prepareRow(row);
    int count = 0;
    forEachRowEntry(view, lp_.getNumCols(), [&](int, double) { ++count; });
    return count;
}

void LpBuilder::addRow(std::uint32_t row, int& count, int* indices, double* values) const {
    const RowView view = prepareRow(row);
    forEachRowEntry(view, lp_.getNumCols(), [&](int j, double value) {
        indices[count] = j;
        values[count] = value;
        ++count;
    });
}

int LpBuilder::countPathRowNz(std::uint32_t row, const Column& column) const {
    const RowView view = prepareRow(row);
    return pathRowEntry(view, column, [](int, double) {}, 0) ? 1 : 0;
}

void LpBuilder::addPathRow(std::uint32_t row, int& count, int* indices, double* values, int lpColumn,
                           const Column& column) const {
    const RowView view = prepareRow(row);
    pathRowEntry(
        view, column,
        [&](int j, double value) {
            indices[count] = j;
            values[count] = value;
            ++count;
        },
        lpColumn);
}

void LpBuilder::addRows(const std::vector<std::uint32_t>& rowPoolIndices, std::uint32_t iteration,
                        bool noCoefficients) {
    if (rowPoolIndices.empty()) return;
    const std::size_t m = rowPoolIndices.size();
    for (const std::uint32_t index : rowPoolIndices) {
        if (index >= mapper_.rowPoolSize()) throw std::domain_error("Index not found");
        const Row::Type type = mapper_.getRow(index).type;
        if (!noCoefficients && type != Row::Type::Branch && type != Row::Type::Lazy &&
            type != Row::Type::SubsetRow) {
            throw std::domain_error("Unknown row type");
        }
    }
    const int first = lp_.getNumRows();
    const int lpColumns = lp_.getNumCols();
    rowLower_.resize(m);
    rowUpper_.resize(m);
    if (entries_.size() < m) entries_.resize(m);

    // Each row's entries are enumerated once; their count and their values come from the same
    // list, so the compressed array is sized exactly and each task writes its own run.
    exec_.executeBulk(Exec::Pool::Default, m, [&](std::uint64_t i) {
        const Row& row = mapper_.getRow(rowPoolIndices[i]);
        rowLower_[i] = row.lb;
        rowUpper_[i] = row.ub;
        std::vector<Entry>& entries = entries_[i];
        entries.clear();
        if (noCoefficients) return;
        const RowView view = prepareRow(rowPoolIndices[i]);
        forEachRowEntry(view, lpColumns, [&](int j, double value) { entries.emplace_back(j, value); });
    });
    const int total = fillStarts(entries_, m, rowStarts_);
    rowIndices_.resize(static_cast<std::size_t>(total));
    rowValues_.resize(static_cast<std::size_t>(total));
    exec_.executeBulk(Exec::Pool::Default, m, [&](std::uint64_t i) {
        std::size_t at = static_cast<std::size_t>(rowStarts_[i]);
        for (const auto& [index, value] : entries_[i]) {
            rowIndices_[at] = index;
            rowValues_[at] = value;
            ++at;
        }
    });

    // The LP first: when it refuses the rows, no row is registered or marked active.
    lp_.addRows(static_cast<int>(m), rowLower_.data(), rowUpper_.data(), total, rowStarts_.data(),
                rowIndices_.data(), rowValues_.data(), noCoefficients);
    for (std::size_t i = 0; i < m; ++i) {
        mapper_.addLpRowRowIndices(first + static_cast<int>(i), rowPoolIndices[i]);
        Row& row = mapper_.getRow(rowPoolIndices[i]);
        row.active = true;
        row.lastActive = iteration;
    }
}

void LpBuilder::addCols(const std::vector<std::uint32_t>& colPoolIndices, std::uint32_t iteration, bool zeroCost) {
    if (colPoolIndices.empty()) return;
    const std::size_t k = colPoolIndices.size();
    for (const std::uint32_t index : colPoolIndices) {
        if (index >= mapper_.getColumnPool().size()) throw std::domain_error("Index not found");
        const Column::Type type = mapper_.getColumn(index).type;
        if (type != Column::Type::Variable && type != Column::Type::Path) {
            throw std::domain_error("Unknown column type");
        }
    }
    const int first = lp_.getNumCols();
    const int lpRows = lp_.getNumRows();
    colCosts_.resize(k);
    colLower_.resize(k);
    colUpper_.resize(k);
    if (entries_.size() < k) entries_.resize(k);

    exec_.executeBulk(Exec::Pool::Default, k, [&](std::uint64_t i) {
        const Column& column = mapper_.getColumn(colPoolIndices[i]);
        colCosts_[i] = zeroCost ? 0.0 : column.cost;
        colLower_[i] = column.lb;
        colUpper_[i] = column.ub;
        if (column.type == Column::Type::Path) {
            pathColEntries(column, entries_[i]);
        } else {
            masterColEntries(colPoolIndices[i], lpRows, entries_[i]);
        }
    });
    const int total = fillStarts(entries_, k, colStarts_);
    colIndices_.resize(static_cast<std::size_t>(total));
    colValues_.resize(static_cast<std::size_t>(total));
    exec_.executeBulk(Exec::Pool::Default, k, [&](std::uint64_t i) {
        std::size_t at = static_cast<std::size_t>(colStarts_[i]);
        for (const auto& [index, value] : entries_[i]) {
            colIndices_[at] = index;
            colValues_[at] = value;
            ++at;
        }
    });

    lp_.addCols(static_cast<int>(k), colCosts_.data(), colLower_.data(), colUpper_.data(), total,
                colStarts_.data(), colIndices_.data(), colValues_.data());
    for (std::size_t i = 0; i < k; ++i) {
        mapper_.addLpColColIndices(first + static_cast<int>(i), colPoolIndices[i]);
        Column& column = mapper_.getColumn(colPoolIndices[i]);
        column.active = true;
        column.lastActive = iteration;
    }
}

// The renumbering after a deletion reads the pool entry of every LP index that moves; one
// without (the master's artificial columns) would leave the maps half renumbered, so it is
// refused before the LP changes.
void LpBuilder::requirePoolEntries(const std::vector<int>& mask, bool rows) const {
    const auto firstMarked = std::find(mask.begin(), mask.end(), 1);
    for (auto it = firstMarked; it != mask.end(); ++it) {
        const int i = static_cast<int>(it - mask.begin());
        if (rows) {
            mapper_.lpRowIndexToRowIndex(i);
        } else {
            mapper_.lpColIndexToColIndex(i);
        }
    }
}

// Takes the LP indices of the listed pool entries out of the LP and renumbers the rest; the two
// instances differ only in which maps and LP calls they use.
template <class Side>
void LpBuilder::removeEntries(const std::vector<std::uint32_t>& poolIndices, Side&& side) {
    if (poolIndices.empty()) return;
    const int n = side.count();
    std::vector<int> mask(static_cast<std::size_t>(n), 0);
    for (const std::uint32_t index : poolIndices) {
        const int lp = side.lpIndex(index);
        if (lp >= n) side.missing();
        mask[static_cast<std::size_t>(lp)] = 1;
    }
    requirePoolEntries(mask, side.rows);
    side.erase(mask);
    for (const std::uint32_t index : poolIndices) side.deactivate(index);
    // New indices never exceed old ones, so ascending order reads each old entry before a later
    // step overwrites it.
    int remaining = 0;
    for (int i = 0; i < n; ++i) {
        const int to = mask[static_cast<std::size_t>(i)];
        if (to >= 0) ++remaining;
        if (to == i) continue;
        const std::uint32_t p = side.poolIndex(i);
        if (to == -1) {
            side.remove(i, p);
        } else {
            side.move(to, p);
        }
    }
    for (int i = n - 1; i >= remaining; --i) side.forget(i);
}

void LpBuilder::removeRows(const std::vector<std::uint32_t>& rowPoolIndices, bool flag) {
    struct {
        LpBuilder& b;
        bool flag;
        const bool rows = true;
        int count() { return b.lp_.getNumRows(); }
        int lpIndex(std::uint32_t p) { return b.mapper_.rowIndexToLpRowIndex(p); }
        [[noreturn]] void missing() { throw std::domain_error("Index not found"); }
        void erase(std::vector<int>& mask) { b.lp_.deleteRows(mask, flag); }
        void deactivate(std::uint32_t p) { b.mapper_.getRow(p).active = false; }
        std::uint32_t poolIndex(int i) { return b.mapper_.lpRowIndexToRowIndex(i); }
        void remove(int i, std::uint32_t p) { b.mapper_.removeLpRow(i, p); }
        void move(int to, std::uint32_t p) { b.mapper_.addLpRowRowIndices(to, p); }
        void forget(int i) { b.mapper_.removeLpRowOnly(i); }
    } side{*this, flag};
    removeEntries(rowPoolIndices, side);
}

void LpBuilder::removeCols(const std::vector<std::uint32_t>& colPoolIndices) {
    struct {
        LpBuilder& b;
        const bool rows = false;
        int count() { return b.lp_.getNumCols(); }
        int lpIndex(std::uint32_t p) { return b.mapper_.colIndexToLpColIndex(p); }
        [[noreturn]] void missing() { throw std::domain_error("ID not found"); }
        void erase(std::vector<int>& mask) { b.lp_.deleteCols(mask); }
        void deactivate(std::uint32_t p) { b.mapper_.getColumn(p).active = false; }
        std::uint32_t poolIndex(int i) { return b.mapper_.lpColIndexToColIndex(i); }
        void remove(int i, std::uint32_t p) { b.mapper_.removeLpColumn(i, p); }
        void move(int to, std::uint32_t p) { b.mapper_.addLpColColIndices(to, p); }
        void forget(int i) { b.mapper_.removeLpColumnOnly(i); }
    } side{*this};
    removeEntries(colPoolIndices, side);
}

}  // namespace tarvek
