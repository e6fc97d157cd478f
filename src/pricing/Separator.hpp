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
// 1. takes the fractional path columns of the cut graph that the master hands it (the master
//    collects them from its LP solution: collectFractionalPaths);
// 2. merges vertices that the same paths visit the same number of times and numbers the rest
//    ("used vertices");
// 3. builds byte tables: per used vertex the visits of every fractional path, and the path
//    values in units of 1/128, 32 columns per 256-bit block;
// 4. enumerates the families (1,2), (3,2), (5,2) (1-bit counters) and (4,3), (5,3) (2-bit),
//    skipping the vertex sets that bounds on what further vertices can add show cannot be
//    violated (cuts/GainBounds.hpp), then grows elementary (N+1, N) cuts, N = 2..8, from the
//    paths by one local move per base vertex, the paths in parallel;
// 5. keeps per family search the most violated cuts and gives each its limited memory: every
//    vertex a fractional path visits between its first and last visit of a cut vertex;
// 6. keeps over all families the cuts of largest violation per cut vertex.
//
// Invariants the code relies on:
// - Table lanes never wrap: visits, values and weighted sums saturate at 255, and left-hand
//   sides are summed in 32-bit lanes flushed to 64 bits. Saturation only lowers a left-hand
//   side. The memory of a cut covers every fractional path from its first to its last cut vertex,
//   so the LP builder's limited-memory coefficient of such a path is at least the count the
//   separator makes over the path's inner vertices: a cut reported violated is violated by the
//   LP solution.
// - Vertex tables are sized from the paths themselves; no vertex id indexes a table unchecked.
// - The parallel family searches only read the tables; each search body keeps its best
//   candidates and appends them under the search's mutex. Results do not depend on the thread
//   count: candidates are ranked in a total order (violation, then vertices). The elementary
//   search keeps each path's finds apart and merges them in path order.
// - A cut is kept once per separation, whichever searches find it.
// - A cut takes only vertices whose total visits, over every path column of the cut graph, a model
//   row bounds by 1 (`v == 1`, `v <= 1`). The subset-row inequality over S is the rounded sum of
//   the rows of S, so it holds only where those rows allow one visit; under a covering row
//   (`v >= 1`) two routes may share a vertex, and a cut over it would cut off integer solutions.
// - A separation polls the solve's deadline: once it has passed, no search starts and running
//   searches stop within a few candidate rows, keeping what they found.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "graph/ModelTypes.hpp"
#include "graph/SrCutInfo.hpp"
#include "instance/ModelIds.hpp"
#include "master/SeparationInterface.hpp"
#include "pricing/cuts/ColumnBytes.hpp"
#include "pricing/cuts/GainBounds.hpp"
#include "runtime/Timer.hpp"

namespace tarvek {

class DataMapper;
class Exec;
class Logger;
struct Row;
struct Settings;
namespace model {
class GraphModel;
}

class Separator final : public SeparationInterface {
public:
    using FractionalPath = tarvek::FractionalPath;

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

    // Borrows every argument; they must outlive the separator and its copies. Reads the
    // settings Master_Cut_LimitIteration and Master_Cut_MinViolation at every call, and the model
    // rows of the DataMapper's row pool at every separation. Searches stop at `deadline`
    // (the solve's).
    Separator(Logger& logger, const Settings& settings, Exec& exec,
              std::vector<model::GraphModel>& graphModels, DataMapper& dataMapper,
              const Deadline& deadline = kNoDeadline);
    // A child node's separator: shares the borrowed objects, copies the found cuts and the
    // family switches (a family class switched off stays off).
    Separator(const Separator&) = default;
    Separator& operator=(const Separator&) = delete;
    ~Separator() override;

    std::unique_ptr<SeparationInterface> forChild() const override;

    // Takes the vertex count of graph model 0's graph as the size hint of the vertex tables.
    void initialize();

    // One separation over `paths` (read in place, they must stay put during the call), over the
    // vertices that model rows bound to one visit (markOneVisitVertices). Returns whether cuts()
    // holds cuts afterwards. With Master_Cut_LimitIteration 0 it returns false and changes
    // nothing; with no path it returns false and cuts() keeps the cuts of the previous
    // separation. Runs its family searches in parallel through Exec; not to be called
    // concurrently on one separator.
    bool solveRank1(std::span<const FractionalPath> paths) override;

    // The found cuts of the last separation, best first (at most Master_Cut_LimitIteration).
    // The master moves them into cut rows and empties the list.
    std::vector<cuts::SrCutVariant>& cuts() noexcept override { return cuts_; }
    const std::vector<cuts::SrCutVariant>& cuts() const noexcept { return cuts_; }

    // Gives up cuts whose memory makes pricing overflow. Switches off for good the family class
    // of counter width `numBits` (1, 2 or 3; any other value switches none), then, over the LP's
    // cut rows `dualRows` of that width (the LP's cut rows with a dual), serves each requested vertex
    // (ascending) `count` times in UsageDetail order: a cut remembering the vertex forgets it
    // (its row is appended to `updateRows`) or, when the vertex is one of the cut's own, its row
    // is appended to `deleteRows`. Served requests leave `requests`; both lists end sorted and
    // without duplicates, and no row is in both. Returns whether every request was met.
    bool unsolveRank1(std::span<const std::uint32_t> dualRows, RequestMap& requests,
                      std::uint8_t numBits, std::vector<std::uint32_t>& updateRows,
                      std::vector<std::uint32_t>& deleteRows) override;

    // Whether the family class of width `numBits` may still produce cuts.
    bool usesNumBits(std::uint8_t numBits) const noexcept override;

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

    // The vertex of the cut graph `graph` whose total visits row `row` bounds by at most 1: a
    // model row (Constraint or Lazy) whose only non-zero terms are the vertex terms of one vertex
    // on `graph`, with coefficient sum c, and whose bound on c x visits allows at most one visit
    // (ub / c <= 1 for c > 0, lb / c <= 1 for c < 0). None for every other row.
    static std::optional<model::VertexId> oneVisitVertex(const Row& row, model::GraphId graph);
    // Takes the vertices that cuts may use from the model rows of the DataMapper's pool (the cut
    // graph). Until the first call every vertex may be used (separations driven on given paths).
    void markOneVisitVertices();
    // Whether a cut may use the vertex.
    bool allowsCutVertex(model::VertexId vertex) const noexcept;

    // Drops the paths and tables of the current separation.
    void clearData();
    // Records one fractional path; its position among the added paths is its table column.
    void addPath(std::vector<model::VertexId>&& vertices, double value);
    // Steps 2 to 6 of a separation over the paths added since the last clearData (which it calls
    // at the end). Returns whether cuts() holds cuts afterwards; with no path it returns false
    // and leaves cuts() as it was.
    bool separatePaths();
    // Step 2 and 3 alone: used vertices, their visit bytes and the value bytes of the paths added.
    void buildTables();

    // The family searches over the tables of the current separation (each starts only while
    // cuts() holds fewer than 2 x Master_Cut_LimitIteration cuts and ends with postProcess).
    void solve12();
    void solve32();
    void solve52();
    void solve43();
    void solve53_1();
    void solve53_2();
    void solveElementary();
    // Per used vertex the used vertices that share a fractional path with it; built by
    // solveElementary for its local moves and emptied at its end.
    void buildNeighbourIndices();
    // Keeps the Master_Cut_LimitIteration cuts of cuts() with the largest violation per cut
    // vertex, in descending order; among equal keys the earlier cut goes first.
    void sortAndShrink();

    // Orders the candidates of family I by violation (ties by vertices, so the order is total),
    // keeps the best Master_Cut_LimitIteration, gives them their limited memory and moves them
    // to cuts(). The candidate list is empty afterwards.
    template <std::size_t I>
    void postProcess();
    template <std::size_t I>
    std::vector<std::variant_alternative_t<I, cuts::SrCutVariant>>& candidates() noexcept {
        return std::get<I>(candidates_);
    }

    // The left-hand side in units of 1/128 of the elementary (N+1, N) cut over used vertex
    // `base` (multiplier N - 1) and the used vertices of `set` (multiplier 1), N = the set's size;
    // 0 for a set of fewer than 2 or more than 8 entries.
    std::int64_t getContribution(std::uint32_t base, std::span<const std::uint32_t> set) const;
    // One local move on `set` for `base`: keeps the vertices that share a path with the base,
    // then applies the best addition, removal or swap when it raises the contribution. Returns
    // the contribution of the resulting set.
    std::int64_t improveElementary(std::uint32_t base, std::vector<std::uint32_t>& set) const;
    // lhs / 128 > rhs + Master_Cut_MinViolation.
    bool isViolated(std::int64_t lhs, std::uint32_t rhs) const noexcept;
    // The smallest lhs for which isViolated(lhs, rhs) holds (the largest 64-bit value when none
    // in reach does), so that a search compares integers.
    std::int64_t smallestViolatedLhs(std::uint32_t rhs) const noexcept;

    std::uint32_t numUsedVertices() const noexcept {
        return static_cast<std::uint32_t>(vertexIds_.size());
    }
    model::VertexId idxToId(std::uint32_t index) const noexcept { return vertexIds_[index]; }
    // The used-vertex index of a vertex id, or kNotUsed.
    std::uint32_t idToIdx(model::VertexId vertex) const noexcept;
    static constexpr std::uint32_t kNotUsed = 0xFFFFFFFFU;
    const cuts::ColumnBytes& incidence(std::uint32_t index) const noexcept {
        return incidence_[index];
    }
    const cuts::ColumnBytes& columnValues() const noexcept { return columnValues_; }

    // The best move of one kind in improveElementary; greater is better.
    struct ElementaryMove {
        std::int64_t contribution = 0;
        std::int32_t kind = 0;  // 0 add, 1 remove, 2 swap
        std::uint32_t moveIndex = kNotUsed;
        std::uint32_t swapOutIndex = kNotUsed;
        auto operator<=>(const ElementaryMove&) const noexcept = default;
    };

private:
    template <class Variant>
    struct ListsOf;
    template <class... Record>
    struct ListsOf<std::variant<Record...>> {
        using type = std::tuple<std::vector<Record>...>;
    };

    void calcUsedVertices();
    void createVectors();
    // Steps 2 to 6 over paths_ (see separatePaths).
    bool separate();
    template <std::size_t R, std::uint8_t D>
    std::int64_t lhsOf(const std::array<std::uint32_t, R>& indices,
                       const std::array<std::uint8_t, R>& multipliers) const noexcept;
    template <std::size_t I>
    class BestCandidates;
    // dest = min(255, base + multiplier x visits of `index`); a null base stands for zeros.
    void extendPrefix(cuts::ColumnBytes& dest, const cuts::ColumnBytes* base, std::uint32_t index,
                      std::uint8_t multiplier) const noexcept;
    // The left-hand side of a candidate whose other vertices' weighted visits are `prefix`.
    template <std::uint8_t D>
    std::int64_t lhsAfterPrefix(const cuts::ColumnBytes& prefix, std::uint32_t index,
                                std::uint8_t multiplier) const noexcept;
    // The left-hand side of a candidate whose weighted visits are `prefix`, alone.
    template <std::uint8_t D>
    std::int64_t prefixLhs(const cuts::ColumnBytes& prefix) const noexcept;
    template <std::size_t I, std::uint8_t D>
    void solveFiveOnes(std::uint32_t rightHandSide);
    template <std::size_t I, std::size_t R>
    void addCandidate(BestCandidates<I>& best, const std::array<std::uint32_t, R>& indices,
                      const std::array<std::uint8_t, R>& multipliers, std::int64_t cost) const;
    // Runs body(first, best, deadline) for every first index, then postProcess<I>. The bodies
    // poll `deadline` once per innermost loop and return when it has passed.
    template <std::size_t I, class Body>
    void runSearch(std::uint32_t minVertices, std::uint64_t firstIndices, Body&& body);
    template <std::size_t I>
    void setNeighbourhoods();
    template <std::size_t N>
    void createElementaryCut(std::uint32_t base, const std::vector<std::uint32_t>& set,
                             std::int64_t cost);
    bool searchAllowed() const noexcept { return cuts_.size() < cutLimit_; }

    Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    std::vector<model::GraphModel>& graphModels_;
    DataMapper& dataMapper_;
    const Deadline& deadline_;

    // Vertex count of graph model 0's graph: a size hint only.
    std::uint64_t numVertices_ = 0;
    bool useNumBits1_ = true;
    bool useNumBits2_ = true;
    bool useNumBits3_ = true;
    // The vertices a cut may use, sorted, once markOneVisitVertices has run.
    bool restrictCutVertices_ = false;
    std::vector<model::VertexId> oneVisitVertices_;

    // Searches start only while cuts() holds fewer cuts: 2 x Master_Cut_LimitIteration.
    std::uint64_t cutLimit_ = 0;

    // Working data of one separation, dropped by clearData. paths_ views the paths of the
    // separation: those handed to solveRank1, or addedPaths_.
    std::span<const FractionalPath> paths_;
    std::vector<FractionalPath> addedPaths_;
    // Per path, the used-vertex indices of its vertices in path order (unused ones left out).
    std::vector<std::vector<std::uint32_t>> pathIndices_;
    // Used vertices by index (ascending vertex id), and their visit bytes per column.
    std::vector<model::VertexId> vertexIds_;
    std::vector<cuts::ColumnBytes> incidence_;
    cuts::ColumnBytes columnValues_;
    // Per used vertex the used vertices sharing a fractional path with it, as bits; read by the
    // family searches.
    cuts::RowBits coVisits_;
    // Per used vertex, the used vertices sharing a path with it (sorted); elementary search only.
    std::vector<std::vector<std::uint32_t>> neighbourIndices_;
    // Scratch of the used-vertex choice: (vertex, column) per visit.
    std::vector<std::pair<model::VertexId, std::uint32_t>> visits_;

    ListsOf<cuts::SrCutVariant>::type candidates_;
    std::vector<cuts::SrCutVariant> cuts_;
};

}  // namespace tarvek
