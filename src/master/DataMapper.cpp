/*
 * Translates between model ids, pool indices and LP indices, and hands out the per-graph lists of
 * row terms. Model ids go through hash maps, while LP and pool positions use arrays that grow on
 * write and mark free slots with a sentinel. When LP entries are deleted, the LP builder walks the
 * old LP indices upwards, moves the survivors with the add methods and then clears the tail with
 * the remove-only methods. The two directions agree again only once that whole sequence has run.
 */
#include "master/DataMapper.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarvek {
namespace {

[[noreturn]] void indexNotFound() { throw std::domain_error("Index not found"); }
[[noreturn]] void idNotFound() { throw std::domain_error("ID not found"); }

// Writes value at position index, growing the array with `none` as needed.
template <class T>
void store(std::vector<T>& map, std::size_t index, T value, T none) {
    // Growth fills the gap with the sentinel: storing at index 5 in an array of size 3 leaves
    // slots 3 and 4 reading as unregistered.
    if (index >= map.size()) map.resize(index + 1, none);
    map[index] = value;
}

// An index past the end has no entry to clear, so the array is left alone and never grows here.
template <class T>
void erase(std::vector<T>& map, std::size_t index, T none) noexcept {
    if (index < map.size()) map[index] = none;
}

// The reference points into the outer vector, so a later call that grows that vector can
// invalidate it.
template <class Outer>
auto& grownAt(Outer& outer, std::size_t index) {
    if (index >= outer.size()) outer.resize(index + 1);
    return outer[index];
}

// Gives null instead of growing, so that const readers running in parallel never modify the outer
// vector.
template <class Outer>
auto findAt(const Outer& outer, std::size_t index) noexcept -> decltype(&outer[0]) {
    return index < outer.size() ? &outer[index] : nullptr;
}

}  // namespace

std::uint32_t DataMapper::varIdToColIndex(model::VariableId variable) const {
    const auto it = varToCol_.find(variable);
    if (it == varToCol_.end()) idNotFound();
    return it->second;
}

model::VariableId DataMapper::colIndexToVarId(std::uint32_t column) const {
    const auto it = colToVar_.find(column);
    if (it == colToVar_.end()) indexNotFound();
    return it->second;
}

std::uint32_t DataMapper::lpColIndexToColIndex(int lpColumn) const {
    // A position inside the array can still be free: registering LP index 4 first leaves 0 to 3
    // holding the sentinel, so the range test alone is not enough.
    if (lpColumn < 0 || static_cast<std::size_t>(lpColumn) >= lpColToCol_.size() ||
        lpColToCol_[lpColumn] == kNoPoolIndex) {
        indexNotFound();
    }
    return lpColToCol_[lpColumn];
}

int DataMapper::colIndexToLpColIndex(std::uint32_t column) const {
    const auto lp = findColIndexToLpColIndex(column);
    if (!lp) idNotFound();
    return *lp;
}

std::optional<int> DataMapper::findColIndexToLpColIndex(std::uint32_t column) const noexcept {
    // Two cases mean that the column is out of the LP: the array never grew to its index, or its
    // slot holds -1 from growth or a removal.
    if (column >= colToLpCol_.size() || colToLpCol_[column] < 0) return std::nullopt;
    return colToLpCol_[column];
}

std::uint32_t DataMapper::lpRowIndexToRowIndex(int lpRow) const {
    if (lpRow < 0 || static_cast<std::size_t>(lpRow) >= lpRowToRow_.size() ||
        lpRowToRow_[lpRow] == kNoPoolIndex) {
        indexNotFound();
    }
    return lpRowToRow_[lpRow];
}

int DataMapper::rowIndexToLpRowIndex(std::uint32_t row) const {
    if (!rowIndexToLpRowIndexExists(row)) indexNotFound();
    return rowToLpRow_[row];
}

bool DataMapper::rowIndexToLpRowIndexExists(std::uint32_t row) const noexcept {
    return row < rowToLpRow_.size() && rowToLpRow_[row] >= 0;
}

std::optional<model::ConstraintId> DataMapper::rowIndexToConId(std::uint32_t row) const {
    const auto it = rowToCon_.find(row);
    // A row without a registered constraint is an ordinary answer here, so the result is empty and
    // nothing is thrown.
    if (it == rowToCon_.end()) return std::nullopt;
    return it->second;
}

void DataMapper::addVarIdColIndex(model::VariableId variable, std::uint32_t column) {
    // Registering variable 3 at column 7 and later at column 9 leaves column 7 still mapped to
    // variable 3.
    varToCol_[variable] = column;
    colToVar_[column] = variable;
}

void DataMapper::addConIdRowIndex(model::ConstraintId constraint, std::uint32_t row) {
    conToRow_[constraint] = row;
    rowToCon_[row] = constraint;
}

void DataMapper::addLpRowRowIndices(int lpRow, std::uint32_t row) {
    // Refused before either array is written, so a failed call leaves both directions as they
    // were.
    if (lpRow < 0) throw std::domain_error("Index not found");
    store(lpRowToRow_, static_cast<std::size_t>(lpRow), row, kNoPoolIndex);
    store(rowToLpRow_, row, lpRow, -1);
}

// Moving column 8 from LP index 5 to 4 writes slot 4 and the inverse entry, but slot 5 still names
// column 8 until a later move or removal overwrites it.
void DataMapper::addLpColColIndices(int lpColumn, std::uint32_t column) {
    if (lpColumn < 0) throw std::domain_error("Index not found");
    store(lpColToCol_, static_cast<std::size_t>(lpColumn), column, kNoPoolIndex);
    store(colToLpCol_, column, lpColumn, -1);
}

// The pair is not checked for agreement: the row's inverse entry is erased even if it names
// another LP index, so callers must pass matching indices.
void DataMapper::removeLpRow(int lpRow, std::uint32_t row) noexcept {
    removeLpRowOnly(lpRow);
    erase(rowToLpRow_, row, -1);
}

void DataMapper::removeLpColumn(int lpColumn, std::uint32_t column) noexcept {
    removeLpColumnOnly(lpColumn);
    erase(colToLpCol_, column, -1);
}

void DataMapper::removeLpRowOnly(int lpRow) noexcept {
    if (lpRow >= 0) erase(lpRowToRow_, static_cast<std::size_t>(lpRow), kNoPoolIndex);
    // Free slots at the end carry no information: keep the map as long as the LP.
    while (!lpRowToRow_.empty() && lpRowToRow_.back() == kNoPoolIndex) lpRowToRow_.pop_back();
}

// With slots {free, free, 7}, removing index 2 empties the array; with {4, free, 7}, removing
// index 0 clears that slot but shortens nothing, as the last one is in use.
void DataMapper::removeLpColumnOnly(int lpColumn) noexcept {
    if (lpColumn >= 0) erase(lpColToCol_, static_cast<std::size_t>(lpColumn), kNoPoolIndex);
    while (!lpColToCol_.empty() && lpColToCol_.back() == kNoPoolIndex) lpColToCol_.pop_back();
}

std::unordered_map<model::EdgeId, DataMapper::RowTerms>& DataMapper::getEdgeIdToRowExpr(model::GraphId graph) {
    return grownAt(edgeRowExprs_, graph);
}

const std::unordered_map<model::EdgeId, DataMapper::RowTerms>* DataMapper::getEdgeIdToRowExpr(
    model::GraphId graph) const noexcept {
    return findAt(edgeRowExprs_, graph);
}

std::unordered_map<model::VertexId, DataMapper::RowTerms>& DataMapper::getVertexIdToRowExpr(model::GraphId graph) {
    return grownAt(vertexRowExprs_, graph);
}

const std::unordered_map<model::VertexId, DataMapper::RowTerms>* DataMapper::getVertexIdToRowExpr(
    model::GraphId graph) const noexcept {
    return findAt(vertexRowExprs_, graph);
}

// Only the outer vector grows. A new graph model gets an empty target list, which the caller must
// size before indexing it by target.
std::vector<DataMapper::RowTerms>& DataMapper::getSubproblemTargetIdIndexToRowExpr(model::GraphModelId graphModel) {
    return grownAt(targetRowExprs_, graphModel);
}

const std::vector<DataMapper::RowTerms>* DataMapper::getSubproblemTargetIdIndexToRowExpr(
    model::GraphModelId graphModel) const noexcept {
    return findAt(targetRowExprs_, graphModel);
}

std::vector<std::uint32_t>& DataMapper::getSrCutInfos(model::GraphId graph) { return grownAt(srCutRows_, graph); }

const std::vector<std::uint32_t>* DataMapper::getSrCutInfos(model::GraphId graph) const noexcept {
    return findAt(srCutRows_, graph);
}

// Searches the graphs' lists in ascending id, so a row listed under two graphs yields the lower
// one. With no match, the LP builder gives the cut no path coefficients.
std::optional<model::GraphId> DataMapper::findSrCutGraph(std::uint32_t row) const noexcept {
    for (std::size_t g = 0; g < srCutRows_.size(); ++g) {
        if (std::find(srCutRows_[g].begin(), srCutRows_[g].end(), row) != srCutRows_[g].end()) {
            return static_cast<model::GraphId>(g);
        }
    }
    return std::nullopt;
}

}  // namespace tarvek
