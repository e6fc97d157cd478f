#pragma once

#include "master/DataMapper.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;
namespace lp {
class LpInterface;
}
namespace model {
class GraphModel;
}

// Moves pool rows and columns into and out of the LP and computes every matrix coefficient on
// the way. A row enters with its coefficients over all columns in the LP, a column with its
// coefficients over all rows in the LP, so each entry is computed once, by whichever of its row
// and column enters second; both directions give the same entries.
//
// The coefficient of a column in a row, the one definition that pricing's reduced costs must
// match (cost minus the duals times these coefficients):
// - variable column (variable x), any row: the coefficient of the first term of the row's
//   variable terms on x; no entry when there is none or it is exactly 0;
// - path column of graph model m ending at target t, with edges e_1..e_n and weights w_i
//   (its edge multiplicities, 1 without them), in a row that is not a subset-row cut:
//     c_t + sum_i w_i x (sum of the row's vertex terms on tail(e_i) + sum of its edge terms on e_i)
//   where c_t is the row's coefficient for m at t (0 without one) and the vertex and edge terms
//   are those of the row's expression for m's graph. Only tail vertices count: a path's last
//   vertex (the head of its last edge) is never matched, its first vertex always is. In a row
//   that counts integral paths only (Row::integralPathsOnly) the vertex and edge part is 0 for
//   a graph model whose domain is Continuous. The entry exists when the magnitude exceeds 1e-6;
// - path column in a subset-row cut row: getSrCoef of the path and the row's cut when the cut
//   belongs to the path's graph (the DataMapper's cut list of that graph holds the row), else no
//   entry; the entry exists when the coefficient is not 0.
// The entries of one row or column are enumerated once and both counted and written from that
// enumeration, so a count and its fill cannot disagree.
//
// Builders are cheap copies; several share one LP, one DataMapper and the pools and must not run
// at the same time. The enumeration of a call's rows or columns runs in parallel through Exec;
// nothing is registered or marked active before the LP accepted the change.
class LpBuilder {
public:
    LpBuilder(Logger& logger, const Settings& settings, Exec& exec, DataMapper& mapper,
              lp::LpInterface& lp, std::vector<model::GraphModel>& graphModels);

    // Appends the pool rows as new LP rows, in list order, each with its entries over the
    // columns in the LP; marks them active at `iteration`. Only Branch, Lazy and SubsetRow rows
    // (std::domain_error "Unknown row type" otherwise; the model's own rows are put into the LP
    // by the initial build). Nothing happens for an empty list.
    void addRows(const std::vector<std::uint32_t>& rowPoolIndices, std::uint32_t iteration,
                 bool noCoefficients);
    // Appends the pool columns as new LP columns, in list order; objective 0 instead of the
    // column's cost when `zeroCost`. std::domain_error "Unknown column type" for a type other
    // than Variable and Path.
    void addCols(const std::vector<std::uint32_t>& colPoolIndices, std::uint32_t iteration, bool zeroCost);
    // Take the listed rows (columns) out of the LP and renumber the LP indices of the rest. A
    // row not in the LP throws "Index not found" (a column: "ID not found") before anything
    // changes.
    void removeRows(const std::vector<std::uint32_t>& rowPoolIndices, bool flag);
    void removeCols(const std::vector<std::uint32_t>& colPoolIndices);

    // Entries of one column over the LP rows; `count` is the in-out write position. A master
    // variable's column is named by its column pool index (std::domain_error "Index not found"
    // for one without a variable).
    int countMasterColNz(std::uint32_t column) const;
    void addMasterCol(std::uint32_t column, int* indices, double* values, int& count) const;
    int countPathColNz(const Column& column) const;
    void addPathCol(const Column& column, int* indices, double* values, int& count) const;
    // Entries of one pool row over the LP columns.
    int countRowNz(std::uint32_t row) const;
    void addRow(std::uint32_t row, int& count, int* indices, double* values) const;
    int countPathRowNz(std::uint32_t row, const Column& column) const;
    void addPathRow(std::uint32_t row, int& count, int* indices, double* values, int lpColumn,
                    const Column& column) const;

    // The limited-memory rank-1 coefficient of a path column in a cut: walking the tail vertex
    // of each edge, a vertex outside the cut's memory resets the running count, a cut vertex
    // inside it adds its numerator, and every time the count reaches the denominator D the
    // coefficient grows by count / D and the count keeps the remainder. Edge multiplicities play
    // no part. A column without edges gets 0.
    std::uint32_t getSrCoef(const Column& column, const cuts::SrCutVariant& cut) const;

    // std::domain_error "Index not found" for an id past the graph models.
    const model::GraphModel& getGraphModel(model::GraphModelId graphModel) const;

private:
    struct RowView;
    using Entry = std::pair<int, double>;

    RowView prepareRow(std::uint32_t row) const;
    std::vector<model::VertexId> tailVertices(const Column& column) const;
    model::GraphId graphOf(const Column& column) const;
    // A path column of a graph model whose domain is Continuous.
    bool isContinuous(const Column& column) const;
    template <class Emit>
    void forEachRowEntry(const RowView& view, int lpColumns, Emit&& emit) const;
    template <class Emit>
    bool pathRowEntry(const RowView& view, const Column& column, Emit&& emit, int lpColumn) const;
    void pathColEntries(const Column& column, std::vector<Entry>& entries) const;
    void masterColEntries(std::uint32_t column, int lpRows, std::vector<Entry>& entries) const;
    void requirePoolEntries(const std::vector<int>& mask, bool rows) const;
    template <class Side>
    void removeEntries(const std::vector<std::uint32_t>& poolIndices, Side&& side);

    Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    DataMapper& mapper_;
    lp::LpInterface& lp_;
    std::vector<model::GraphModel>& graphModels_;

    // Scratch kept between calls so that the column-generation loop reuses its memory.
    std::vector<double> rowLower_, rowUpper_;
    std::vector<int> rowStarts_, rowCounts_, rowIndices_;
    std::vector<double> rowValues_;
    std::vector<double> colCosts_, colLower_, colUpper_;
    std::vector<int> colStarts_, colCounts_, colIndices_;
    std::vector<double> colValues_;
    std::vector<std::vector<Entry>> entries_;
};

}  // namespace tarvek
