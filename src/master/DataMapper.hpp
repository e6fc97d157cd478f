#pragma once

#include "graph/ModelTypes.hpp"
#include "instance/Constraint.hpp"
#include "instance/ModelIds.hpp"
#include "master/Column.hpp"
#include "master/Row.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvek {

// The master's two pools and the correspondences between the three identities of a master row
// or column: its model id (variable or constraint), its pool index (stable: the pools only grow)
// and its LP index (renumbered whenever LP rows or columns are deleted). It also holds the
// column-wise view of the rows that a new path column needs: per graph, which rows mention a
// vertex or an edge; per graph model and target, which rows count the paths ending there; and
// per graph, which rows are subset-row cuts.
//
// Invariants: for every LP index below the LP's row (column) count the LP map holds the pool
// index of the row (column) at that position, and the inverse map holds exactly the entries in
// the LP, which have `active` set. The master's phase-I artificial columns are in the LP without
// any entry here. The row-term lists are the transpose of the rows' graph and graph-model
// expressions; rows that left the LP stay listed and readers skip them with
// rowIndexToLpRowIndexExists.
//
// No lock: parallel readers only read; the LP builder registers LP indices between its parallel
// passes, and every other write comes from the solve's thread.
class DataMapper {
public:
    using RowTerms = model::LinearExpr<std::uint32_t>;

    // Lookups. Missing keys throw std::domain_error with the message given.
    std::uint32_t varIdToColIndex(model::VariableId variable) const;       // "ID not found"
    model::VariableId colIndexToVarId(std::uint32_t column) const;         // "Index not found"
    std::uint32_t lpColIndexToColIndex(int lpColumn) const;                // "Index not found"
    int colIndexToLpColIndex(std::uint32_t column) const;                  // "ID not found"
    std::optional<int> findColIndexToLpColIndex(std::uint32_t column) const noexcept;
    std::uint32_t lpRowIndexToRowIndex(int lpRow) const;                   // "Index not found"
    int rowIndexToLpRowIndex(std::uint32_t row) const;                     // "Index not found"
    bool rowIndexToLpRowIndexExists(std::uint32_t row) const noexcept;
    std::optional<model::ConstraintId> rowIndexToConId(std::uint32_t row) const;

    // Registration writes both directions; an existing entry for either key is overwritten and
    // nothing else is erased.
    void addVarIdColIndex(model::VariableId variable, std::uint32_t column);
    void addConIdRowIndex(model::ConstraintId constraint, std::uint32_t row);
    void addLpRowRowIndices(int lpRow, std::uint32_t row);
    void addLpColColIndices(int lpColumn, std::uint32_t column);

    // Erase the entry of the LP index and the inverse entry of the pool index; nothing else.
    void removeLpRow(int lpRow, std::uint32_t row) noexcept;
    void removeLpColumn(int lpColumn, std::uint32_t column) noexcept;
    // Erase only the LP index's entry (the artificial columns have no pool entry).
    void removeLpRowOnly(int lpRow) noexcept;
    void removeLpColumnOnly(int lpColumn) noexcept;

    Pool<Row>& getRowPool() noexcept { return rowPool_; }
    const Pool<Row>& getRowPool() const noexcept { return rowPool_; }
    std::vector<Column>& getColumnPool() noexcept { return columnPool_; }
    const std::vector<Column>& getColumnPool() const noexcept { return columnPool_; }
    // The index must be below the pool's size.
    Row& getRow(std::uint32_t row) noexcept { return rowPool_.items[row]; }
    const Row& getRow(std::uint32_t row) const noexcept { return rowPool_.items[row]; }
    Column& getColumn(std::uint32_t column) noexcept { return columnPool_[column]; }
    const Column& getColumn(std::uint32_t column) const noexcept { return columnPool_[column]; }
    std::uint32_t rowPoolSize() const noexcept { return static_cast<std::uint32_t>(rowPool_.items.size()); }

    // The transposed row expressions. Indexed by graph id (vertex and edge lists, cut rows) or by
    // graph model id (target lists); the mutable forms size the outer vector up to the id asked.
    std::vector<std::unordered_map<model::EdgeId, RowTerms>>& getEdgeIdToRowExprs() noexcept {
        return edgeRowExprs_;
    }
    std::vector<std::unordered_map<model::VertexId, RowTerms>>& getVertexIdToRowExprs() noexcept {
        return vertexRowExprs_;
    }
    std::vector<std::vector<RowTerms>>& getSubproblemIdToRowExprs() noexcept { return targetRowExprs_; }
    std::unordered_map<model::EdgeId, RowTerms>& getEdgeIdToRowExpr(model::GraphId graph);
    const std::unordered_map<model::EdgeId, RowTerms>* getEdgeIdToRowExpr(model::GraphId graph) const noexcept;
    std::unordered_map<model::VertexId, RowTerms>& getVertexIdToRowExpr(model::GraphId graph);
    const std::unordered_map<model::VertexId, RowTerms>* getVertexIdToRowExpr(model::GraphId graph) const noexcept;
    std::vector<RowTerms>& getSubproblemTargetIdIndexToRowExpr(model::GraphModelId graphModel);
    const std::vector<RowTerms>* getSubproblemTargetIdIndexToRowExpr(model::GraphModelId graphModel) const noexcept;
    // The subset-row cut rows of a graph, in creation order. A cut row gives coefficients only to
    // the path columns of the graph whose list holds it.
    std::vector<std::uint32_t>& getSrCutInfos(model::GraphId graph);
    const std::vector<std::uint32_t>* getSrCutInfos(model::GraphId graph) const noexcept;
    // The graph whose cut list holds row `row`, if any.
    std::optional<model::GraphId> findSrCutGraph(std::uint32_t row) const noexcept;

    // The number of LP rows (columns) the maps know of: one past the highest LP index registered.
    int lpRowMapSize() const noexcept { return static_cast<int>(lpRowToRow_.size()); }
    int lpColumnMapSize() const noexcept { return static_cast<int>(lpColToCol_.size()); }

private:
    static constexpr std::uint32_t kNoPoolIndex = 0xFFFFFFFFU;

    std::vector<Column> columnPool_;
    std::unordered_map<model::VariableId, std::uint32_t> varToCol_;
    std::unordered_map<std::uint32_t, model::VariableId> colToVar_;
    // LP indices are dense and every addition scans them, so both LP maps are arrays: the pool
    // index per LP index (kNoPoolIndex when free) and the LP index per pool index (-1 when out).
    std::vector<std::uint32_t> lpColToCol_;
    std::vector<int> colToLpCol_;

    Pool<Row> rowPool_;
    std::unordered_map<model::ConstraintId, std::uint32_t> conToRow_;
    std::unordered_map<std::uint32_t, model::ConstraintId> rowToCon_;
    std::vector<std::uint32_t> lpRowToRow_;
    std::vector<int> rowToLpRow_;

    std::vector<std::unordered_map<model::EdgeId, RowTerms>> edgeRowExprs_;
    std::vector<std::unordered_map<model::VertexId, RowTerms>> vertexRowExprs_;
    std::vector<std::vector<RowTerms>> targetRowExprs_;
    std::vector<std::vector<std::uint32_t>> srCutRows_;
};

}  // namespace tarvek
