#pragma once

// What the column-generation master needs from a separation round: the separator behind it lives
// in pricing/, and whoever builds the master hands it in. The master hands over the fractional
// path columns of the cut graph (collectFractionalPaths) and gets back cut records, which it
// moves into cut rows; to give cuts up it names the cut rows with a dual (cutRowsWithDual).

#include "graph/SrCutInfo.hpp"
#include "instance/GraphModel.hpp"
#include "instance/ModelIds.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace tarvek {

class DataMapper;
struct RowDual;
namespace lp {
class LpInterface;
}

// One fractional path column of the cut graph: its vertices without the first and the last, in
// path order, and its LP value.
struct FractionalPath {
    std::vector<model::VertexId> pathVertices;
    double value = 0.0;
};

class SeparationInterface {
public:
    // Vertex -> number of cuts that must stop remembering it.
    using RequestMap = std::map<std::uint32_t, std::uint16_t>;

    virtual ~SeparationInterface() = default;

    // The separation of a child node's master, built from this one.
    virtual std::unique_ptr<SeparationInterface> forChild() const = 0;

    // One separation over `paths`. Returns whether cuts() holds cuts afterwards; with no path
    // (or separation switched off) it returns false and cuts() keeps what it held.
    virtual bool solveRank1(std::span<const FractionalPath> paths) = 0;
    // The cuts found, best first; the master moves them into cut rows and empties the list.
    virtual std::vector<cuts::SrCutVariant>& cuts() noexcept = 0;

    // Gives up cuts whose memory makes pricing overflow, over the cut rows `dualRows` (pool
    // indices of the LP's cut rows with a dual, in LP row order): appends the rows to rebuild
    // and to delete. Returns whether every request was met.
    virtual bool unsolveRank1(std::span<const std::uint32_t> dualRows, RequestMap& requests,
                              std::uint8_t numBits, std::vector<std::uint32_t>& updateRows,
                              std::vector<std::uint32_t>& deleteRows) = 0;
    // Whether the family class of counter width `numBits` may still produce cuts.
    virtual bool usesNumBits(std::uint8_t numBits) const noexcept = 0;
};

// Appends to `out` the fractional path columns of the LP solution (values more than the
// integrality tolerance from an integer) of graph models with setup data on the cut graph, in LP
// column order. Throws the DataMapper's std::domain_error for an LP column it does not know,
// std::domain_error "Index not found" for a path column of an unknown graph model and
// std::length_error for a path column without edges.
void collectFractionalPaths(lp::LpInterface& lp, const DataMapper& dataMapper,
                            const std::vector<model::GraphModel>& graphModels,
                            std::vector<FractionalPath>& out);

// The pool indices of the LP's cut rows whose dual exceeds the zero tolerance, in LP row order.
std::vector<std::uint32_t> cutRowsWithDual(lp::LpInterface& lp, const DataMapper& dataMapper);
// Adds to `rows` (pool indices, sorted and without repeats afterwards) the cut rows still in the
// LP to which `pricedDuals` give a dual beyond the zero tolerance: smoothed or predicted duals
// charge cuts in pricing whose LP dual is zero.
void addPricedCutRows(const std::vector<RowDual>& pricedDuals, const DataMapper& dataMapper,
                      std::vector<std::uint32_t>& rows);

}  // namespace tarvek
