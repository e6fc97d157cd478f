#pragma once

// Subset-row (rank-1) cut separation from the fractional path columns of the master LP.
//
// A cut of the family (R, D) takes R vertices with multiplier numerators u_i over the common
// denominator D; a path enters it with the coefficient floor(sum_i u_i x visits_i / D) and its
// right-hand side is floor(sum_i u_i / D) (Jepsen, Petersen, Spoorendonk and Pisinger, 2008,
// "Subset-row inequalities applied to the vehicle-routing problem with time windows"; the
// limited memory of Pecin, Pessoa, Poggi and Uchoa, 2017, "Improved branch-cut-and-price for
// capacitated vehicle routing").
//
// One separation (solveRank1):
// 1. collects the fractional path columns of the cut graph (graph 0) from the LP solution;
// 2. merges vertices that the same paths visit the same number of times and numbers the rest
//    ("used vertices");
// 3. builds byte tables: per used vertex the visits of every fractional path, and the path
//    values in units of 1/128, 32 columns per 256-bit block;
// 4. enumerates the families (1,2), (3,2), (5,2) (1-bit counters) and (4,3), (5,3) (2-bit),
//    then grows elementary (N+1, N) cuts, N = 2..8, from the paths by one local move;
// 5. keeps per family search the most violated cuts and gives each its limited memory: every
//    vertex a fractional path visits between its first and last visit of a cut vertex;
// 6. keeps over all families the cuts of largest violation per cut vertex.
//
// Invariants the code relies on:
// - Table lanes never wrap: visits, values and weighted sums saturate at 255, and left-hand
//   sides are summed in 32-bit lanes flushed to 64 bits. Saturation only lowers a left-hand
//   side, so a cut reported violated is violated by the LP solution (as counted by the LP
//   builder, whose limited-memory coefficient equals the full count on every fractional path).
// - Vertex tables are sized from the paths themselves; no vertex id indexes a table unchecked.
// - The parallel family searches only read the tables; found candidates are appended under the
//   search's mutex. Results do not depend on the thread count: every candidate list is put in a
//   total order before it is cut.

#include "graph/ModelTypes.hpp"
#include "graph/SrCutInfo.hpp"
#include "instance/ModelIds.hpp"
#include "pricing/cuts/ColumnBytes.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tarvek {

class DataMapper;
class Exec;
class Logger;
struct Settings;
namespace lp {
class LpInterface;
}
namespace model {
class GraphModel;
}

class Separator {
public:
    // One fractional path column: its vertices without the first and the last, in path order.
    struct FractionalPath {
        std::vector<model::VertexId> pathVertices;
        double value = 0.0;
    };

    // One cut row with a non-zero dual that remembers at least one vertex of a removal request;
    // ascending order is the order in which the removal serves the rows.
    struct UsageDetail {
        std::int32_t numCutVertices = 0;
        std::int32_t negNumNeighbours = 0;
        std::int32_t coefSum = 0;
        cuts::SrCutVariant* cut = nullptr;
        std::uint32_t rowIndex = 0;

        std::strong_ordering operator<=>(const UsageDetail& other) const noexcept;
        bool operator==(const UsageDetail& other) const noexcept = default;
    };

    // The vertex count and number of cuts removed per vertex that a removal must achieve.
    using RequestMap = std::map<std::uint32_t, std::uint16_t>;

    // Borrows every argument; they must outlive the separator and its copies. Reads the
    // settings Master_Cut_LimitIteration and Master_Cut_MinViolation at every call.
    Separator(Logger& logger, const Settings& settings, Exec& exec, lp::LpInterface& lp,
              std::vector<model::GraphModel>& graphModels, DataMapper& dataMapper);
    // A child node's separator: shares the borrowed objects, copies the found cuts and the
    // family switches (a family class switched off stays off).
    Separator(const Separator&) = default;
    Separator& operator=(const Separator&) = delete;
    ~Separator();

    // Takes the vertex count of graph model 0's graph as the size hint of the vertex tables.
    void initialize();

    // One separation on the LP's current primal solution. Returns whether cuts() holds cuts
    // afterwards. With Master_Cut_LimitIteration 0 it returns false and changes nothing; when no
    // path column of the cut graph is fractional it returns false and cuts() keeps the cuts of
    // the previous separation. Runs its family searches in parallel through Exec; not to be
    // called concurrently on one separator. Throws the DataMapper's std::domain_error for an LP
    // column it does not know, std::length_error for a path column without edges.
    bool solveRank1();

    // The found cuts of the last separation, best first (at most Master_Cut_LimitIteration).
    // The master moves them into cut rows and empties the list.
    std::vector<cuts::SrCutVariant>& cuts() noexcept { return cuts_; }
    const std::vector<cuts::SrCutVariant>& cuts() const noexcept { return cuts_; }

    // Gives up cuts whose memory makes pricing overflow. Switches off for good the family class
    // of counter width `numBits` (1, 2 or 3; any other value switches none), then, over the LP's
    // cut rows of that width with a dual of magnitude above 1e-6, serves each requested vertex
    // (ascending) `count` times in UsageDetail order: a cut remembering the vertex forgets it
    // (its row is appended to `updateRows`) or, when the vertex is one of the cut's own, its row
    // is appended to `deleteRows`. Served requests leave `requests`; both lists end sorted and
    // without duplicates, and no row is in both. Returns whether every request was met. The
    // graph id is not consulted: cut rows exist for graph 0 only.
    bool unsolveRank1(model::GraphId graph, RequestMap& requests, std::uint8_t numBits,
                      std::vector<std::uint32_t>& updateRows, std::vector<std::uint32_t>& deleteRows);

    // Whether the family class of width `numBits` may still produce cuts.
    bool usesNumBits(std::uint8_t numBits) const noexcept;

    // Family-generic queries on one cut; they read no separator state. A valueless variant
    // throws std::bad_variant_access.
    // True when the counter width of the cut's family is `bits` (1, 2 or 3).
    static bool hasNumBits(std::uint8_t bits, const cuts::SrCutVariant& cut);
    // How many entries of `vertices` lie in the cut's memory; an entry listed twice counts twice.
    static std::uint32_t getNumNeighbour(const std::vector<std::uint32_t>& vertices,
                                         const cuts::SrCutVariant& cut);
    // (number of the cut's vertices found in `vertices`, sum of their multiplier numerators).
    static std::pair<std::uint32_t, std::uint32_t> getCoefficientData(
        const std::vector<std::uint32_t>& vertices, const cuts::SrCutVariant& cut);

    // --- The steps of one separation, public so that they can be driven on given paths. ---

    // Drops the paths and tables of the current separation.
    void clearData();
    // Records one fractional path; its position among the added paths is its table column.
    void addPath(std::vector<model::VertexId>&& vertices, double value);
    // Steps 2 to 6 of a separation over the paths added since the last clearData (which it calls
    // at the end). Returns whether cuts() holds cuts afterwards; with no path it returns false
    // and leaves cuts() as it was.
    bool separatePaths();

private:
    Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    lp::LpInterface& lp_;
    std::vector<model::GraphModel>& graphModels_;
    DataMapper& dataMapper_;

    std::uint64_t numVertices_ = 0;
    bool useNumBits1_ = true;
    bool useNumBits2_ = true;
    bool useNumBits3_ = true;

    std::vector<FractionalPath> paths_;
    std::vector<cuts::SrCutVariant> cuts_;
};

}  // namespace tarvek
