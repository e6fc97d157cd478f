#pragma once

// Primal heuristics of one branch node: they look for integral solutions near the node's LP
// optimum, store them in the solution store and lower the global upper bound. Four heuristics
// run in a fixed order at the nodes their frequencies pick:
// - dives: round one fractional quantity up (the best up child of a dive step's candidates),
//   re-run column generation in heuristic mode, and go on until the LP solution is integral,
//   infeasible, or a budget or stall limit is reached; limited-discrepancy dives take the
//   opposite (down) decision at up to d chosen steps (Harvey and Ginsberg, 1995, "Limited
//   discrepancy search");
// - RINS (Danna, Rothberg and Le Pape, 2005, "Exploring relaxation induced neighborhoods to
//   improve MIP solutions"): the MIP over the node's columns with every integral column fixed
//   where the LP value and the incumbent agree;
// - RENS (Berthold, 2014, "RENS: the optimal rounding"): the same MIP with every integral column
//   fixed where the LP value is integral and bounded to its rounding interval elsewhere;
// - the restricted master MIP: the MIP over the node's columns.
// Budgets are set at the root from its column-generation effort and MIPHeuristicEmphasis,
// halved after the root, copied into every child and shrunk where a heuristic keeps failing. A
// MIP heuristic's budget (at least 20) is the most branch-and-bound nodes its MIP may take.
//
// Invariants:
// - The node's master LP is what it was before: a dive removes its branch rows (and every row
//   that column generation added or removed during it), restores every column bound it changed,
//   puts back the columns that left the LP, and re-solves; the MIP heuristics work on a copy
//   (with the lazy rows the LP lacks added to the copy only; the shared index maps never see
//   them). Only the columns that the dives priced stay in the LP.
// - Every stored solution is integral and feasible: the master stores a dive's LP solution only
//   when it is integral with legal paths; a MIP never uses a path column that repeats a vertex
//   its graph model forbids, and its solution's integral columns are rounded and its objective
//   recomputed from the columns' costs before it is stored.
// - A MIP whose remaining time is 0 or less is not handed to the LP library.
//
// Runs on the thread that solves the tree, one node at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "instance/GraphModel.hpp"
#include "instance/Variable.hpp"
#include "master/LpBuilder.hpp"
#include "master/LpInterface.hpp"
#include "master/Master.hpp"
#include "master/SearchServices.hpp"
#include "runtime/Bound.hpp"
#include "runtime/SolveContext.hpp"
#include "runtime/Timer.hpp"
#include "solver/Brancher.hpp"

namespace tarvek {

class BranchNodeInterface;
class DataMapper;
class Exec;
class Logger;
class SolutionContainer;
struct Settings;

class PrimalHeuristic {
public:
    enum class Status : std::uint32_t {
        Feasible = 0,
        TimeLimit = 1,
        Infeasible = 2,
        IterationLimit = 3,
        // A dive step's column generation stopped because the node's gap closed.
        GapClosed = 4,
    };
    // Positions in the budget and miss-counter arrays.
    enum Heuristic : std::size_t { Dive = 0, RestrictedMip = 1, Rins = 2, Rens = 3 };

    using UpperBound = SearchServices::UpperBound;
    using Counters = std::array<std::uint32_t, 4>;

    // One column bound as it was before a dive step changed it (column pool index).
    struct ColIndexBounds {
        std::uint32_t column = 0;
        double lower = 0.0;
        double upper = 0.0;
    };

    // The stall rule of a MIP run: the MIP is asked to stop once more than `limit` interrupt
    // checks in a row passed without a solution that beats `startBound` (the global upper bound
    // when the MIP started) by 1e-6.
    struct MipStall {
        std::uint32_t limit = 0;
        double startBound = 0.0;
        std::uint32_t count = 0;
        // Returns whether the MIP should stop.
        bool onEvent(lp::LpInterface::MipEvent event, double primalBound) noexcept;
    };

    // The heuristic of the root node: every reference must outlive it and its children's.
    PrimalHeuristic(const SearchServices& services, SolutionContainer& solutions, Master& master,
                    Brancher& brancher, BranchNodeInterface& node);
    // The heuristic of a child node: the parent's references, budgets and miss counters as they
    // stand, with the child's master, brancher and node.
    PrimalHeuristic(const PrimalHeuristic& parent, Master& master, Brancher& brancher,
                    BranchNodeInterface& node);
    PrimalHeuristic(const PrimalHeuristic&) = delete;
    PrimalHeuristic& operator=(const PrimalHeuristic&) = delete;

    // Runs the heuristics due at this node: dives, RINS, RENS, restricted MIP. Returns the last
    // one's status (Feasible when none ran); TimeLimit from the dives, RINS or RENS ends it at
    // once. Throws std::domain_error "LP error in primal heuristic" when the node's LP cannot be
    // re-solved after a dive; errors of the master and the LP layer pass through.
    Status solve();

    Status dives(std::uint32_t budget);
    // Dives from the node's LP where the deadline stopped its column generation, for a first or
    // a better solution while the search has none or a poor one: no step budget (the context's
    // deadline ends them), pricing at the heuristic levels only (the exact level only for an
    // integral LP) and no cuts, so that a step costs a few cheap pricing passes rather than
    // exact searches. `quick`: one dive that fixes the routes half way up together, with five
    // pricing iterations a step, for a first solution at once. Otherwise a careful dive that
    // fixes one route a step (all those near one together, else the one whose edges the LP
    // follows most, see edgeAgreements) with up to 30 iterations, then
    // limited-discrepancy dives, each forbidding the route of some of its steps, until the
    // deadline, eight in a row find nothing better or `enough` says the solution is good; a
    // dive whose LP reaches the best solution's cost ends. The node's branch rows are out of
    // the LP meanwhile. The scheduled heuristics' budgets and
    // miss counters stay as they were. Returns the last dive's status, Feasible when the search
    // holds a solution; Infeasible when the node's LP has no optimum to dive from. The
    // limited-discrepancy dives stop early once `enough` (when given) says the solution is good.
    Status firstSolutionDive(bool quick, const std::function<bool()>& enough = {});
    Status dive(std::uint32_t budget, std::uint32_t discrepancies);
    Status restrictedMaster(std::uint32_t budget);
    Status rins(std::uint32_t budget);
    Status rens(std::uint32_t budget);

    // Budget rules. The root budget of a heuristic of setting S whose effort is X = max(S / 4,
    // rootEffort): floor(X - 0.2 X (1 - E)) (one fused multiply-add), at most S.
    static std::uint32_t rootBudget(std::uint32_t setting, std::uint64_t rootEffort,
                                    double emphasis) noexcept;
    // A failing heuristic's budget: floor(b - 0.2 b (1 - E)).
    static std::uint32_t decayedBudget(std::uint32_t budget, double emphasis) noexcept;
    // Dive steps without a new column after which a dive below the root gives up.
    static std::uint32_t stallLimit(std::uint32_t budget) noexcept;
    // The steps of a dive of `budget` steps at which a decision may be flipped: s, 2s, ..., d s
    // with s = floor(budget / (d + 1)); none for d 0 or a budget of 1.
    static std::vector<std::uint32_t> discrepancySteps(std::uint32_t budget,
                                                       std::uint32_t discrepancies);
    // Turns an up decision on a variable or a path column into the down decision on the same
    // value's floor; other decisions stay as they are (false).
    static bool flipDiveDecision(Brancher::Decision& decision) noexcept;
    // Percentage gap of the progress lines: 1e32 for an infinite bound.
    static double gapPercent(double lower, double upper) noexcept;
    // The LP indices of the columns a search for a first solution can do without: nonbasic path
    // columns at 0 on a lower bound of 0, all but the cheapest in reduced cost, so that the other
    // columns and the cheapest together make `keep` (firstSolutionColumns by default). Empty when
    // the LP has no basis or at most `keep` columns.
    static std::vector<int> columnsFarFromOptimum(lp::LpInterface& lp, DataMapper& dataMapper,
                                                  std::optional<std::size_t> keep = std::nullopt);
    // The columns a search for a first solution keeps of an LP of `rows` rows: 10 per row, at
    // least 2000.
    static std::size_t firstSolutionColumns(int rows) noexcept;
    // What one step of a first-solution dive rounds, of the candidates `all` of the LP's solution
    // (value, candidate): every path column and variable at least `together` of the way to its
    // next integer, else the one of them rated highest (a path column by `agreement` when given,
    // anything else by how far up it is; the nearest to its next integer among equals), else the
    // candidate farthest from an integer (the first of equals). Candidates that `illegal` names (paths that repeat a
    // vertex their graph model forbids) are never rounded up: only when nothing else is left does
    // the one with the largest value come back, for the step to fix it at 0. Empty when `all` is.
    static Brancher::Candidates pickFirstSolutionCandidates(
        const Brancher::Candidates& all,
        const std::function<bool(const Brancher::Candidate&)>& illegal, double together,
        const std::function<double(const Brancher::Candidate&)>& agreement = {});
    // How far a path column agrees with the LP's solution: the mean over its edges of the flow
    // that the LP's path columns (`values`, by LP column) put on each, of its graph; 0 for a
    // column without edges or graph. On long routes the LP spreads each route over many columns
    // of small value whose edges it still mostly agrees on: the column that follows the edges
    // most used is the route to fix, not the largest of the small values.
    static std::vector<double> edgeAgreements(const std::vector<double>& values, DataMapper& dataMapper,
                                              const std::vector<model::GraphModel>& graphModels);

    const Counters& budgets() const noexcept { return budgets_; }
    const Counters& missCounters() const noexcept { return misses_; }
    // Seconds spent in solve() at this node.
    double seconds() const noexcept { return seconds_; }

    // The restricted MIPs.
    bool isMipSolverSupported() const;
    model::Variable::Domain getVariableDomain(int lpColumn) const;
    // Integrality of the integral columns of `mip` (a copy of the master LP), and bounds 0 on
    // path columns that repeat a vertex their graph model forbids.
    void setIntegrality(lp::LpInterface& mip) const;
    // The incumbent on the master LP's columns: each of its paths given to the first LP column
    // with its graph model, cost and edges, and its master variables; 0 elsewhere.
    std::vector<double> buildIncumbentColValues() const;
    // The same over any LP of the search's columns.
    static std::vector<double> incumbentColValues(lp::LpInterface& lp, DataMapper& dataMapper,
                                                  const SolutionContainer& solutions);
    Status solveRestrictedMip(lp::LpInterface& mip, std::uint32_t budget, std::string_view name);

    void printStatus(std::uint32_t iteration) const;
    void printStatusReason(std::string_view name, Status status, std::uint32_t count) const;

private:
    // Adds the time from its construction to its end to seconds().
    struct AddSeconds {
        PrimalHeuristic& h;
        Timer::TimePoint begin = Timer::now();
        ~AddSeconds() { h.seconds_ += Timer::seconds(begin, Timer::now()); }
    };
    struct DiveChanges {
        // Branch rows added by the dive (row pool indices).
        std::vector<std::uint32_t> rows;
        // Column bounds before each change, in the order of the changes.
        std::vector<ColIndexBounds> bounds;
        // The pool indices of the LP's rows and columns when the dive began.
        std::vector<std::uint32_t> lpRowsBefore;
        std::vector<std::uint32_t> lpColumnsBefore;
    };

    // firstSolutionDive's solve and dives, on the LP without the node's branch rows.
    Status firstSolutionDives(bool quick, const std::function<bool()>& enough);
    // pickFirstSolutionCandidates over the LP's solution.
    Brancher::Candidates firstSolutionCandidates() const;
    // A path column that repeats a vertex its graph model forbids.
    bool isIllegalPathCandidate(const Brancher::Candidate& candidate) const;
    // One step of a first-solution dive: `candidates` rounded up, the master solved; when several
    // rounded together leave the LP no solution, the first alone. With `flip` the first goes
    // down instead (a limited-discrepancy dive's step).
    Master::Status firstSolutionStep(const Brancher::Candidates& candidates, DiveChanges& changes,
                                     bool flip);
    // Takes out of the LP, before a first-solution dive, the nonbasic path columns at 0 beyond
    // the cheapest in reduced cost; the LP keeps its optimum.
    void trimFirstSolutionLp();
    void applyDiveDecision(Brancher::Decision& decision, DiveChanges& changes);
    // A column's bounds (pool and LP) back to what `bounds` recorded.
    void restoreBound(const ColIndexBounds& bounds);
    // Undoes the dive's changes of the LP (see the file comment), without solving it.
    void restoreLp(DiveChanges& changes);
    // restoreLp, then the LP solved again and the master out of heuristic mode.
    void cleanupLp(DiveChanges& changes);
    void runDue(Heuristic heuristic, bool due, Status& result,
                const std::function<Status(std::uint32_t)>& run);
    // Seconds left before the time limit; infinity without one.
    double remainingSeconds() const;
    // Stores the MIP's improving solutions: Infeasible when it saved none, else Feasible.
    Status getSolutions(lp::LpInterface& mip);
    void setParams(lp::LpInterface& mip, std::uint32_t budget, double remaining) const;
    void setSolutions(lp::LpInterface& mip) const;
    // Adds the lazy rows that the master LP lacks to `mip` (entries over the same columns).
    void addLazyRows(lp::LpInterface& mip);
    Status runMip(Heuristic heuristic, std::uint32_t budget, std::string_view name,
                  const std::function<void(lp::LpInterface&)>& fix);

    Logger& logger_;
    const Settings& settings_;
    SolveContext& context_;
    Timer::TimePoint start_;
    Exec& exec_;
    lp::LpInterface& lp_;
    SolutionContainer& solutions_;
    UpperBound& globalUpperBound_;
    std::vector<model::Variable::Domain>& variableDomains_;
    std::vector<model::GraphModel>& graphModels_;
    DataMapper& dataMapper_;
    Master& master_;
    Brancher& brancher_;
    LpBuilder lpBuilder_;
    BranchNodeInterface& node_;
    Counters budgets_{};
    Counters misses_{};
    double seconds_ = 0.0;
    // A first-solution dive runs (see firstSolutionDive).
    bool firstSolution_ = false;
    // What a first-solution dive step fixes together (see pickFirstSolutionCandidates).
    double together_ = 0.9;
    // The steps at which a first-solution dive takes the down decision, ascending.
    std::vector<std::uint32_t> flipSteps_;
    // The steps of the last dive.
    std::uint32_t lastDiveSteps_ = 0;
};

}  // namespace tarvek
