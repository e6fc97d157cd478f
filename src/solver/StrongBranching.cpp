// Strong branching (StrongBranching.hpp) in three steps: the evaluation order of the candidates
// (Evaluation::evaluationOrder, then SeenSolutions::next), the evaluation of one candidate's two
// sides on the reduced LP, the dense simplex or the whole LP (Evaluation::evaluate down to
// solveSide), and the pruning by the bounds of the seen solutions (SeenSolutions.hpp).

#include "solver/StrongBranching.hpp"

#include "instance/GraphModel.hpp"
#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Assert.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/BranchHistory.hpp"
#include "solver/ReducedLp.hpp"
#include "solver/SeenSolutions.hpp"
#include "solver/SideSimplex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvek {

namespace {

using detail::CandidateRows;
using detail::DenseSideView;
using detail::gatherLines;
using detail::LibrarySideView;
using detail::ReducedLp;
using detail::SeenSolutions;
using numeric::kRelativeScoreTolerance;
using numeric::kUnsolved;

// Columns that need an integral value (marked in `integral`) and have none in the LP's solution.
std::uint64_t countFractional(lp::LpInterface& lp, const std::vector<char>& integral) {
    const std::vector<double>& x = lp.getColSol();
    const std::size_t n = std::min(integral.size(), x.size());
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (integral[i] != 0 && !isIntegralValue(x[i])) ++count;
    return count;
}

// The branch rows of the flow candidates over the LP's columns; rowOf[i] is candidate i's row, -1
// for a candidate on a column.
void buildCandidateRows(lp::LpInterface& lp, const Brancher::Candidates& candidates, const DataMapper& mapper,
                        const std::vector<model::GraphModel>& graphModels, CandidateRows& rows,
                        std::vector<int>& rowOf) {
    using Candidate = Brancher::Candidate;
    // The same coefficients as createLpRow, for every flow candidate in one pass over the columns:
    // a path's coefficient on a candidate sums its matching edges' weights in path order. Edges
    // and vertices find their row through a table per graph (every edge of every path column is
    // looked up), targets through a map (one lookup per column).
    struct GraphRows {
        model::GraphId graph{};
        std::vector<int> byVertex;
        std::vector<int> byEdge;
    };
    std::vector<GraphRows> graphRows;
    const auto tableOf = [&](model::GraphId graph) -> GraphRows* {
        for (GraphRows& g : graphRows)
            if (g.graph == graph) return &g;
        return nullptr;
    };
    const auto rowsOf = [&](model::GraphId graph) -> GraphRows& {
        if (GraphRows* table = tableOf(graph)) return *table;
        return graphRows.emplace_back(GraphRows{graph, {}, {}});
    };
    // The row of `id` in `table`, growing it; a candidate listed twice shares its first row.
    const auto place = [](std::vector<int>& table, std::uint64_t id, int row) {
        if (id >= table.size()) table.resize(id + 1, -1);
        int& at = table[id];
        if (at < 0) at = row;
        return at;
    };
    const auto key = [](std::uint64_t owner, std::uint64_t id) { return (owner << 40) ^ id; };
    std::unordered_map<std::uint64_t, int> byTarget;
    int numRows = 0;
    rowOf.assign(candidates.size(), -1);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i].second;
        int row = numRows;
        switch (c.type) {
            case Candidate::Type::Vertex:
                row = place(rowsOf(*c.graphId).byVertex, *c.vertexId, numRows);
                break;
            case Candidate::Type::Edge:
                row = place(rowsOf(*c.graphId).byEdge, *c.edgeId, numRows);
                break;
            case Candidate::Type::Subproblem:
                row = byTarget.emplace(key(*c.graphModelId, *c.target), numRows).first->second;
                break;
            default:
                continue;
        }
        rowOf[i] = row;
        if (row == numRows) ++numRows;
    }
    std::vector<double> sum(static_cast<std::size_t>(numRows), 0.0);
    std::vector<int> touched;
    const auto add = [&](int row, double weight) {
        if (row < 0) return;
        if (sum[static_cast<std::size_t>(row)] == 0.0) touched.push_back(row);
        sum[static_cast<std::size_t>(row)] += weight;
    };
    const auto rowIn = [](const std::vector<int>& table, std::uint64_t id) {
        return id < table.size() ? table[id] : -1;
    };
    // (row, column, value) per entry, in column order; then counted into rows.
    struct Entry {
        int row;
        int col;
        double value;
    };
    std::vector<Entry> entries;
    if (numRows > 0) {
        const int n = lp.getNumCols();
        for (int col = 0; col < n; ++col) {
            const Column& column = mapper.getColumn(mapper.lpColIndexToColIndex(col));
            if (column.type != Column::Type::Path || !column.graphModelId) continue;
            if (column.targetIndex && !byTarget.empty()) {
                const auto it = byTarget.find(key(*column.graphModelId, *column.targetIndex));
                if (it != byTarget.end()) add(it->second, 1.0);
            }
            const model::GraphModel& gm = graphModels.at(*column.graphModelId);
            const GraphInterface* graph = gm.graph;
            // Flow rows count integral paths only (see addBranchRow).
            if (graph != nullptr && gm.domain != model::Variable::Domain::Continuous && !graphRows.empty()) {
                if (const GraphRows* table = tableOf(graph->getGraphId())) {
                    for (std::size_t k = 0; k < column.edges.size(); ++k) {
                        const double weight = column.edgeWeight(k);
                        add(rowIn(table->byEdge, column.edges[k]), weight);
                        if (!table->byVertex.empty())
                            add(rowIn(table->byVertex, graph->getFromVertex(column.edges[k])), weight);
                    }
                }
            }
            for (const int r : touched) {
                double& value = sum[static_cast<std::size_t>(r)];
                if (value != 0.0) entries.push_back({r, col, value});
                value = 0.0;
            }
            touched.clear();
        }
    }
    // Entries come column by column, so each row's entries are in column order.
    gatherLines(numRows, [&](const auto& emit) {
        for (const Entry& e : entries) emit(e.row, e.col, e.value);
    }, rows);
}

// An LP on which candidates are evaluated, with the basis every side starts from. The whole LP
// (the node LP itself or a copy of it) gets the flow candidates' rows once, free, so that their
// slacks are basic and the node's optimal basis, extended by them, stays optimal; a side then only
// moves bounds (of a column or of one of these rows) and puts them back, so this large LP is never
// rebuilt between candidates. The reduced LP holds no candidate row between sides.
class EvaluationLp {
public:
    EvaluationLp(lp::LpInterface& lp, const CandidateRows& rows)
        : lp_(lp), firstRow_(lp.getNumRows()), numRows_(rows.count()) {
        if (numRows_ > 0) {
            const double infinity = lp.getInfinity();
            const std::vector<double> lower(static_cast<std::size_t>(numRows_), -infinity);
            const std::vector<double> upper(static_cast<std::size_t>(numRows_), infinity);
            lp.addRows(numRows_, lower.data(), upper.data(), static_cast<int>(rows.indices.size()),
                       rows.starts.data(), rows.indices.data(), rows.values.data(), false);
        }
        basis_ = lp.saveBasis();
    }
    // An LP that already holds the rows (its last `numRows`) and the basis to start from.
    EvaluationLp(lp::LpInterface& lp, int numRows)
        : lp_(lp), firstRow_(lp.getNumRows() - numRows), numRows_(numRows), basis_(lp.saveBasis()) {}

    lp::LpInterface& lp() noexcept { return lp_; }
    int row(int candidateRow) const noexcept { return firstRow_ + candidateRow; }
    // Back to the node's basis, as every side starts.
    void resetBasis() {
        if (basis_) lp_.setBasis(basis_.get());
    }
    // Back to the node's basis, and the candidate rows deleted again (leaving that basis).
    void restore() {
        resetBasis();
        if (numRows_ == 0) return;
        std::vector<int> mask(static_cast<std::size_t>(lp_.getNumRows()), 0);
        std::fill(mask.begin() + firstRow_, mask.begin() + firstRow_ + numRows_, 1);
        lp_.deleteRows(mask, false);
        numRows_ = 0;
    }

private:
    lp::LpInterface& lp_;
    int firstRow_;
    int numRows_;
    lp::LpInterface::SavedBasis basis_;
};

// The LPs one running evaluation uses: the reduced LP (when there is a reduction) and, made on
// first need, the whole LP with the candidate rows (the node LP itself in serial mode).
struct Evaluator {
    std::unique_ptr<lp::LpInterface> reducedLp;
    std::unique_ptr<EvaluationLp> reduced;
    std::unique_ptr<lp::LpInterface> fullLp;
    std::unique_ptr<EvaluationLp> full;
    // The left-out columns the side being solved took into the reduced LP, in LP order after its
    // own columns, and a mark per left-out column for those.
    std::vector<std::size_t> added;
    std::vector<char> inLp;
    std::vector<std::pair<double, std::size_t>> violated;
    std::vector<std::size_t> taken;
    ReducedLp::ColumnBlock block;
    std::vector<double> activity;
    // The left-out rows the side being solved took back in, and scratch for finding them.
    ReducedLp::TakenRows takenRows;
    std::vector<int> brokenRows;
    std::vector<int> position;
    std::vector<double> whole;
    // The dense simplex over the reduced LP, made on first need.
    std::unique_ptr<SideSimplex> dense;
};

// One side of the reduced LP as the dense simplex takes it: a column with new bounds, or a
// candidate row with its bounds.
struct DenseSide {
    int column = -1;
    int row = -1;
    double lower = 0.0;
    double upper = 0.0;
};

// Rounds of left-out columns a side takes into the reduced LP before the whole LP solves it, and
// the columns one round takes in at most: the most violated, this many per row plus a few (taking
// in every violated column makes the reduced LP nearly the whole one). Each round starts the side
// again or goes on with the primal simplex, and a round costs about as much as a side without one:
// on masters of 100 customers a side needed some 8 rounds of one column per row (2.4 million
// simplex iterations over the first five nodes), with 8 per row 3 to 4 (1.4 million, strong
// branching a third faster); on 50 customers, where most sides need none, the same.
constexpr int kSiftRounds = 20;
constexpr int kSiftColumnsPerRow = 8;
constexpr int kSiftColumnsExtra = 20;

// Evaluators for parallel strong branching: a task takes one (a new one only when every one is in
// use) and gives it back, so there are as many LP copies as tasks run at once, not one per
// candidate. The node LP and the reduced prototype are only read while the tasks run.
class Evaluators {
public:
    explicit Evaluators(lp::LpInterface* prototype, int numRows) : prototype_(prototype), numRows_(numRows) {}

    std::unique_ptr<Evaluator> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<Evaluator> evaluator = std::move(free_.back());
                free_.pop_back();
                return evaluator;
            }
        }
        auto evaluator = std::make_unique<Evaluator>();
        if (prototype_ != nullptr) {
            evaluator->reducedLp = prototype_->clone();
            evaluator->reduced = std::make_unique<EvaluationLp>(*evaluator->reducedLp, numRows_);
        }
        return evaluator;
    }

    void give(std::unique_ptr<Evaluator> evaluator) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(evaluator));
    }

private:
    lp::LpInterface* prototype_;
    int numRows_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Evaluator>> free_;
};


using Side = std::pair<std::uint64_t, double>;

// One side's answer. On the reduced LP no side comes back when no round proves the whole LP's
// answer. A round's optimum that the proof rejects is still a solution of the side on the whole LP
// (the left-out columns at 0), so its objective bounds the side's from above: when that bound
// already puts the candidate clearly below the best score, the side is not solved further and
// comes back dismissed.
struct SideResult {
    std::optional<Side> side;
    bool dismissed = false;
};

// How one candidate's two sides change the LPs: the whole LP's bounds (down, up, and back), the
// reduced LP's (down, up, and back: a candidate row is added for a side and removed after it), and
// the dense simplex's sides. `onReduced` is false for a column the reduced LP left out.
struct SideChanges {
    using Change = std::function<void(lp::LpInterface&)>;
    bool onReduced = false;
    int activeRow = -1;
    Change setDown, setUp, restore;
    Change reducedSetDown, reducedSetUp, reducedRestore;
    DenseSide denseDown, denseUp;
};

// One strong-branching call: everything the evaluations need from the node LP is read when it is
// made (the tasks only read that LP afterwards, to copy it); run() then evaluates the candidates in
// the order of the seen solutions' bounds and returns the best.
class Evaluation {
public:
    Evaluation(lp::LpInterface& lp, const Brancher::Candidates& candidates, const DataMapper& mapper,
               const std::vector<model::GraphModel>& graphModels, const Brancher& brancher,
               const BranchHistory& history, bool parallel, int denseRows, std::size_t denseEntries);

    // Evaluates every candidate (tasks through `exec`, stopping at `deadline`) into the results.
    void run(Exec& exec, const Deadline& deadline);
    // Adds the gains of every candidate evaluated in full to `history`.
    void record(BranchHistory& history) const;
    // The best result: the highest score, then the fewest fractional columns, then the earliest.
    Brancher::StrongBranchCandidate best() const;

private:
    using Candidate = Brancher::Candidate;

    // Ordering the candidates: farthest from an integer first, then (once earlier nodes have
    // scored candidates) the best that their gains predict. SeenSolutions::next() puts the bounds
    // of the seen solutions above this order.
    std::vector<std::size_t> evaluationOrder(const BranchHistory& history) const;

    // Evaluating one candidate: both sides of candidate i, on the reduced LP where it proves them,
    // else on the whole LP; none when the candidate was pruned.
    std::optional<std::pair<Side, Side>> evaluate(Evaluator& evaluator, std::size_t i, double down, double up);
    std::optional<std::pair<Side, Side>> bothSides(Evaluator& evaluator, std::size_t i, const SideChanges& changes);
    // One side: on the reduced LP when it can prove the answer, else on the whole LP; none when
    // the reduced LP's bound dismissed the candidate.
    template <typename Dismiss>
    std::optional<Side> solveOneSide(Evaluator& evaluator, const SideChanges& changes, bool isDown,
                                     const Dismiss& dismiss);
    // One side on the reduced LP (`onReduced`) or on the whole LP (`evaluationOf()` gives the LP
    // library's LP, made on first need): the node's basis, the side's bounds, a solve, the bounds
    // back; the columns and rows taken in leave again with the side.
    template <typename EvaluationOf, typename Dismiss>
    SideResult solveSide(Evaluator& evaluator, const EvaluationOf& evaluationOf, bool onReduced,
                         int activeRow, const SideChanges::Change& setBounds,
                         const SideChanges::Change& restoreBounds, const Dismiss& dismiss,
                         const DenseSide* denseSide);
    // The rounds of a side on the reduced LP of the LP library `side` (its own `ownCols` columns):
    // rows left out that the optimum breaks join and the dual simplex goes on; left-out columns
    // that break the proof join and it is solved again.
    template <typename Dismiss>
    SideResult siftReduced(Evaluator& evaluator, lp::LpInterface& side, int ownCols, int activeRow,
                           const Dismiss& dismiss);
    // A side of the reduced LP on the dense simplex, with the same proofs as on the LP library:
    // an optimum counts when no left-out column prices out (else those columns join and the primal
    // simplex goes on), infeasibility when the ray stays a proof with the left-out columns (else
    // the columns that break it join and the side starts again). Nothing comes back when the
    // dense simplex cannot answer or no round proves the answer: the LP library then solves it.
    template <typename Dismiss>
    std::optional<SideResult> solveDense(Evaluator& evaluator, const DenseSide& change, int activeRow,
                                         const Dismiss& dismiss);
    // The columns that need an integral value and have none in the side's solution.
    std::uint64_t countSideFractional(lp::LpInterface& side, bool onReduced, int ownCols,
                                      const std::vector<std::size_t>& added) const;
    // The reduced LP for the LP library, in serial mode made on first need: from the node LP, so
    // before that LP serves as the whole LP (which adds the candidate rows to it).
    void makeReduced(Evaluator& evaluator);
    // The whole LP with every candidate row, made on first need.
    EvaluationLp& whole(Evaluator& evaluator);

    lp::LpInterface& lp_;
    const Brancher::Candidates& candidates_;
    const std::size_t n_;
    const bool parallel_;
    const double z_;
    const double infinity_;
    // Per candidate on a column: its LP column and bounds (-1 and none otherwise).
    std::vector<std::pair<double, double>> columnBounds_;
    std::vector<int> columns_;
    // The candidate rows and each candidate's row (-1 for one on a column).
    CandidateRows rows_;
    std::vector<int> rowOf_;
    // Per LP column: whether it needs an integral value.
    std::vector<char> integral_;
    ReducedLp reduction_;
    bool reduce_ = false;
    // The prototype every parallel task copies; in serial mode the reduced LP is made when the
    // dense simplex first leaves a side to the LP library (on routing masters, rarely or never).
    std::unique_ptr<lp::LpInterface> reducedLp_;
    // Sides of the reduced LP go to the dense simplex first; the LP library answers what it cannot.
    std::unique_ptr<const SideSimplex::Node> sideNode_;
    std::optional<SeenSolutions> seen_;
    std::vector<Brancher::StrongBranchCandidate> results_;
    // The children's objectives of every candidate evaluated in full, for the history.
    std::vector<std::optional<std::pair<double, double>>> childObjectives_;
};

Evaluation::Evaluation(lp::LpInterface& lp, const Brancher::Candidates& candidates,
                       const DataMapper& mapper, const std::vector<model::GraphModel>& graphModels,
                       const Brancher& brancher, const BranchHistory& history, bool parallel,
                       int denseRows, std::size_t denseEntries)
    : lp_(lp),
      candidates_(candidates),
      n_(candidates.size()),
      parallel_(parallel),
      z_(lp.getObjectiveValue()),
      infinity_(lp.getInfinity()),
      columnBounds_(n_, {0.0, 0.0}),
      columns_(n_, -1),
      results_(n_),
      childObjectives_(n_) {
    for (std::size_t i = 0; i < n_; ++i) {
        const Candidate& c = candidates_[i].second;
        if (c.type == Candidate::Type::Variable) {
            columns_[i] = mapper.colIndexToLpColIndex(mapper.varIdToColIndex(*c.variableId));
            columnBounds_[i] = {lp.getColLower(columns_[i]), lp.getColUpper(columns_[i])};
        }
    }
    buildCandidateRows(lp, candidates_, mapper, graphModels, rows_, rowOf_);
    integral_.assign(static_cast<std::size_t>(lp.getNumCols()), 0);
    for (std::size_t i = 0; i < integral_.size(); ++i)
        integral_[i] = brancher.isFeasibleLpCol(static_cast<int>(i)) ? 0 : 1;
    reduce_ = reduction_.build(lp, rows_, integral_, denseRows, denseEntries);
    if (reduce_ && parallel_) reducedLp_ = reduction_.makeLp(lp);
    if (reduce_) sideNode_ = reduction_.makeNode(lp, denseRows, denseEntries);
    seen_.emplace(candidates_, columns_, rows_, rowOf_, lp.getNumCols(), lp.getColSol(), z_,
                  evaluationOrder(history));
}

std::vector<std::size_t> Evaluation::evaluationOrder(const BranchHistory& history) const {
    // Among candidates that the seen solutions bound alike, the farthest from an integer are
    // evaluated first: their children tend to move the objective most. The results stay in
    // candidate order.
    std::vector<std::size_t> order(n_);
    for (std::size_t k = 0; k < n_; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Brancher::fractionalDistance(candidates_[a].first) >
               Brancher::fractionalDistance(candidates_[b].first);
    });
    // Once earlier nodes have scored candidates, the best that their gains predict go first.
    if (!history.empty()) {
        std::vector<double> estimate(n_);
        for (std::size_t k = 0; k < n_; ++k)
            estimate[k] = history.estimate(candidates_[k].second, candidates_[k].first);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return estimate[a] > estimate[b]; });
    }
    return order;
}

// The violated left-out columns one round takes in (into evaluator.taken): the most violated, at
// most a number per row, in column order whatever the order of the selection.
void selectTaken(Evaluator& evaluator, int numRows) {
    std::vector<std::pair<double, std::size_t>>& violated = evaluator.violated;
    const auto cap = static_cast<std::size_t>(kSiftColumnsPerRow * numRows + kSiftColumnsExtra);
    if (violated.size() > cap) {
        std::nth_element(violated.begin(), violated.begin() + static_cast<std::ptrdiff_t>(cap), violated.end(),
                         std::greater<>());
        violated.resize(cap);
    }
    evaluator.taken.clear();
    for (const auto& entry : violated) evaluator.taken.push_back(entry.second);
    std::sort(evaluator.taken.begin(), evaluator.taken.end());
}

template <typename Dismiss>
std::optional<SideResult> Evaluation::solveDense(Evaluator& evaluator, const DenseSide& change, int activeRow,
                                                 const Dismiss& dismiss) {
    if (!evaluator.dense) evaluator.dense = std::make_unique<SideSimplex>(*sideNode_);
    SideSimplex& dense = *evaluator.dense;
    std::vector<std::size_t>& added = evaluator.added;
    ReducedLp::ColumnBlock& block = evaluator.block;
    // The node's basis with the side's change and the left-out columns taken in so far (at 0,
    // with the reduced costs the node's duals give them, all positive: the basis stays dual
    // feasible).
    const auto start = [&] {
        dense.reset();
        if (change.row >= 0) {
            const auto [count, entries] = reduction_.rowEntries(change.row);
            dense.addRow(change.lower, change.upper, count, entries.first, entries.second);
        } else {
            dense.setColumnBounds(change.column, change.lower, change.upper);
        }
        if (added.empty()) return;
        reduction_.columnBlock(added, activeRow, block);
        dense.addColumns(block.count(), block.costs.data(), block.lower.data(), block.upper.data(),
                         block.starts.data(), block.indices.data(), block.values.data());
    };
    const auto takeIn = [&] {
        for (const std::size_t e : evaluator.taken) {
            evaluator.inLp[e] = 1;
            added.push_back(e);
        }
    };
    if (evaluator.inLp.size() != reduction_.numOutside()) evaluator.inLp.assign(reduction_.numOutside(), 0);
    if (evaluator.takenRows.in.size() != reduction_.numDropped()) evaluator.takenRows.in.assign(reduction_.numDropped(), 0);
    start();
    const std::size_t ownCols = static_cast<std::size_t>(sideNode_->numCols());
    const std::vector<char>& reducedIntegral = reduction_.integral();
    std::optional<SideResult> answer;
    for (int round = 0;; ++round) {
        const SideSimplex::Status status = dense.solve();
        evaluator.violated.clear();
        if (status == SideSimplex::Status::Infeasible) {
            if (reduction_.proveInfeasible(DenseSideView(dense), dense.ray(), activeRow, evaluator.takenRows, evaluator.inLp,
                                           evaluator.violated)) {
                answer = SideResult{Side{0, kUnsolved}, false};
                break;
            }
            if (evaluator.violated.empty() || round == kSiftRounds) break;
            // Columns that break the proof join, and the side starts again from the node.
            selectTaken(evaluator, dense.numRows());
            takeIn();
            start();
            continue;
        }
        if (status != SideSimplex::Status::Optimal) break;
        const std::vector<double>& x = dense.columnValues();
        // A row left out of the reduced LP that the optimum breaks: the LP library takes the
        // side, with the rows it breaks.
        evaluator.brokenRows.clear();
        reduction_.brokenRows(x, x.size(), added, evaluator.takenRows, evaluator.whole, evaluator.brokenRows);
        if (!evaluator.brokenRows.empty()) break;
        reduction_.priceOptimal(dense.rowDuals(), activeRow, evaluator.takenRows, evaluator.inLp, evaluator.violated,
                                evaluator.activity);
        const double objective = dense.objective();
        seen_->add(objective, x, x.size(), [&](std::size_t k) { return reduction_.wholeColumn(k, added); });
        if (evaluator.violated.empty()) {
            std::uint64_t fractional = 0;
            for (std::size_t k = 0; k < x.size(); ++k) {
                const bool needsIntegral = k < ownCols ? reducedIntegral[k] != 0 : reduction_.outsideIntegral(added[k - ownCols]);
                if (needsIntegral && !isIntegralValue(x[k])) ++fractional;
            }
            answer = SideResult{Side{fractional, objective}, false};
            break;
        }
        if (dismiss(objective)) {
            answer = SideResult{std::nullopt, true};
            break;
        }
        if (round == kSiftRounds) break;
        // Columns that price out join, and the primal simplex goes on from this optimum.
        selectTaken(evaluator, dense.numRows());
        reduction_.columnBlock(evaluator.taken, activeRow, block);
        dense.addColumns(block.count(), block.costs.data(), block.lower.data(), block.upper.data(),
                         block.starts.data(), block.indices.data(), block.values.data());
        takeIn();
    }
    for (const std::size_t e : added) evaluator.inLp[e] = 0;
    added.clear();
    return answer;
}

std::uint64_t Evaluation::countSideFractional(lp::LpInterface& side, bool onReduced, int ownCols,
                                              const std::vector<std::size_t>& added) const {
    if (!onReduced) return countFractional(side, integral_);
    std::uint64_t fractional = countFractional(side, reduction_.integral());
    const std::vector<double>& x = side.getColSol();
    for (std::size_t k = 0; k < added.size(); ++k) {
        const std::size_t j = static_cast<std::size_t>(ownCols) + k;
        if (j < x.size() && reduction_.outsideIntegral(added[k]) && !isIntegralValue(x[j])) ++fractional;
    }
    return fractional;
}

template <typename Dismiss>
SideResult Evaluation::siftReduced(Evaluator& evaluator, lp::LpInterface& side, int ownCols, int activeRow,
                                   const Dismiss& dismiss) {
    SideResult result;
    std::vector<std::size_t>& added = evaluator.added;
    ReducedLp::TakenRows& takenRows = evaluator.takenRows;
    if (evaluator.inLp.size() != reduction_.numOutside()) evaluator.inLp.assign(reduction_.numOutside(), 0);
    if (takenRows.in.size() != reduction_.numDropped()) takenRows.in.assign(reduction_.numDropped(), 0);
    std::vector<std::pair<double, std::size_t>>& violated = evaluator.violated;
    std::vector<std::size_t>& taken = evaluator.taken;
    for (int round = 0;; ++round) {
        const lp::LpInterface::LpStatus status = side.solve();
        violated.clear();
        if (status == lp::LpInterface::Optimal) {
            const std::vector<double>& x = side.getColSol();
            const std::size_t size = std::min<std::size_t>(x.size(), static_cast<std::size_t>(ownCols) + added.size());
            // Rows left out of the reduced LP that the optimum breaks join, and the dual
            // simplex goes on from this basis.
            evaluator.brokenRows.clear();
            reduction_.brokenRows(x, size, added, takenRows, evaluator.whole, evaluator.brokenRows);
            if (!evaluator.brokenRows.empty()) {
                if (round == kSiftRounds) break;
                reduction_.addRows(side, evaluator.brokenRows, ownCols, added, takenRows, evaluator.position);
                continue;
            }
            reduction_.priceOptimal(side.getDualSol(), activeRow, takenRows, evaluator.inLp, violated,
                                    evaluator.activity);
            const double objective = side.getObjectiveValue();
            seen_->add(objective, x, size, [&](std::size_t k) { return reduction_.wholeColumn(k, added); });
            if (violated.empty()) {
                result.side = Side{countSideFractional(side, true, ownCols, added), objective};
                break;
            }
            if (dismiss(objective)) {
                result.dismissed = true;
                break;
            }
        } else if (status == lp::LpInterface::Infeasible) {
            const std::optional<std::vector<double>> ray = side.getDualRay();
            if (!ray) break;
            if (reduction_.proveInfeasible(LibrarySideView(side), *ray, activeRow, takenRows, evaluator.inLp,
                                           violated)) {
                result.side = Side{0, kUnsolved};
                break;
            }
            if (violated.empty()) break;
        } else {
            break;
        }
        if (round == kSiftRounds) break;
        selectTaken(evaluator, side.getNumRows());
        reduction_.addColumns(side, taken, activeRow, evaluator.block, takenRows);
        for (const std::size_t e : taken) {
            evaluator.inLp[e] = 1;
            added.push_back(e);
        }
    }
    return result;
}

template <typename EvaluationOf, typename Dismiss>
SideResult Evaluation::solveSide(Evaluator& evaluator, const EvaluationOf& evaluationOf, bool onReduced,
                                 int activeRow, const SideChanges::Change& setBounds,
                                 const SideChanges::Change& restoreBounds, const Dismiss& dismiss,
                                 const DenseSide* denseSide) {
    if (onReduced && denseSide != nullptr && sideNode_) {
        if (std::optional<SideResult> answer = solveDense(evaluator, *denseSide, activeRow, dismiss)) return *answer;
    }
    EvaluationLp& evaluation = evaluationOf();
    lp::LpInterface& side = evaluation.lp();
    evaluation.resetBasis();
    setBounds(side);
    const int ownCols = side.getNumCols();
    std::vector<std::size_t>& added = evaluator.added;
    ReducedLp::TakenRows& takenRows = evaluator.takenRows;
    takenRows.first = side.getNumRows();
    const auto cleanup = [&] {
        if (!takenRows.rows.empty()) {
            // The rows taken back in follow the side's own rows: they go first.
            std::vector<int> mask(static_cast<std::size_t>(side.getNumRows()), 0);
            std::fill(mask.end() - static_cast<std::ptrdiff_t>(takenRows.rows.size()), mask.end(), 1);
            for (const int d : takenRows.rows) takenRows.in[static_cast<std::size_t>(d)] = 0;
            takenRows.rows.clear();
            side.deleteRows(mask, false);
        }
        if (!added.empty()) {
            side.deleteCols(ownCols, ownCols + static_cast<int>(added.size()) - 1);
            for (const std::size_t e : added) evaluator.inLp[e] = 0;
            added.clear();
        }
        restoreBounds(side);
    };
    SideResult result;
    try {
        if (onReduced) {
            result = siftReduced(evaluator, side, ownCols, activeRow, dismiss);
        } else {
            const Side solved = side.solve() == lp::LpInterface::Optimal
                                    ? Side{countSideFractional(side, false, ownCols, added), side.getObjectiveValue()}
                                    : Side{0, kUnsolved};
            result.side = solved;
            if (solved.second < kUnsolved) {
                const std::vector<double>& x = side.getColSol();
                seen_->add(solved.second, x, std::min<std::size_t>(x.size(), integral_.size()),
                           [](std::size_t k) { return static_cast<int>(k); });
            }
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return result;
}

void Evaluation::makeReduced(Evaluator& evaluator) {
    if (!reduce_ || evaluator.reduced) return;
    evaluator.reducedLp = reduction_.makeLp(lp_);
    evaluator.reduced = std::make_unique<EvaluationLp>(*evaluator.reducedLp, 0);
}

EvaluationLp& Evaluation::whole(Evaluator& evaluator) {
    if (!evaluator.full) {
        if (!parallel_) {
            makeReduced(evaluator);
            evaluator.full = std::make_unique<EvaluationLp>(lp_, rows_);
        } else {
            evaluator.fullLp = lp_.clone();
            evaluator.full = std::make_unique<EvaluationLp>(*evaluator.fullLp, rows_);
        }
    }
    return *evaluator.full;
}

template <typename Dismiss>
std::optional<Side> Evaluation::solveOneSide(Evaluator& evaluator, const SideChanges& changes, bool isDown,
                                             const Dismiss& dismiss) {
    if (changes.onReduced && reduce_) {
        const auto reducedOf = [&]() -> EvaluationLp& {
            makeReduced(evaluator);
            return *evaluator.reduced;
        };
        const SideResult reduced =
            solveSide(evaluator, reducedOf, true, changes.activeRow,
                      isDown ? changes.reducedSetDown : changes.reducedSetUp, changes.reducedRestore, dismiss,
                      isDown ? &changes.denseDown : &changes.denseUp);
        if (reduced.dismissed) return std::nullopt;
        if (reduced.side) return reduced.side;
    }
    const auto wholeOf = [&]() -> EvaluationLp& { return whole(evaluator); };
    return solveSide(evaluator, wholeOf, false, -1, isDown ? changes.setDown : changes.setUp, changes.restore,
                     dismiss, nullptr)
        .side;
}

std::optional<std::pair<Side, Side>> Evaluation::bothSides(Evaluator& evaluator, std::size_t i,
                                                           const SideChanges& changes) {
    using Sides = std::optional<std::pair<Side, Side>>;
    SeenSolutions& seen = *seen_;
    if (seen.below(i, std::nullopt, std::nullopt) || seen.outranked(i, 0)) return Sides{};
    // A side's reduced-LP bound dismisses the candidate together with the other side's objective
    // when that is known, else with the seen solutions' bound on it.
    const auto solveDown = [&](std::optional<double> upObjective) {
        return solveOneSide(evaluator, changes, true,
                            [&](double objective) { return seen.below(i, objective, upObjective); });
    };
    const auto solveUp = [&](std::optional<double> downObjective) {
        return solveOneSide(evaluator, changes, false,
                            [&](double objective) { return seen.below(i, downObjective, objective); });
    };
    // Which side first. Usually the one that no seen solution bounds: with the other side's bound,
    // its objective may show that the other side need not be solved. Once a candidate with an
    // infeasible child is known, the one a seen solution shows feasible: i can then only tie by the
    // other side's infeasibility, and this side's fractional count alone may already rank it behind.
    const bool downBounded = seen.bounded(i, true);
    const bool upBounded = seen.bounded(i, false);
    const bool upFirst = seen.infeasibleBest() ? upBounded && !downBounded : downBounded && !upBounded;
    const auto settled = [&](const Side& side, std::optional<double> down, std::optional<double> up) {
        return seen.below(i, down, up) || seen.outranked(i, side.first);
    };
    if (upFirst) {
        const std::optional<Side> upSide = solveUp(std::nullopt);
        if (!upSide || settled(*upSide, std::nullopt, upSide->second)) return Sides{};
        const std::optional<Side> downSide = solveDown(upSide->second);
        if (!downSide) return Sides{};
        return Sides{std::pair{*downSide, *upSide}};
    }
    const std::optional<Side> downSide = solveDown(std::nullopt);
    if (!downSide || settled(*downSide, downSide->second, std::nullopt)) return Sides{};
    const std::optional<Side> upSide = solveUp(downSide->second);
    if (!upSide) return Sides{};
    return Sides{std::pair{*downSide, *upSide}};
}

std::optional<std::pair<Side, Side>> Evaluation::evaluate(Evaluator& evaluator, std::size_t i, double down,
                                                          double up) {
    switch (candidates_[i].second.type) {
        case Candidate::Type::Path:
            throw std::logic_error("Branching on path variables not implemented");
        case Candidate::Type::Variable: {
            const auto [lo, hi] = columnBounds_[i];
            const int c = columns_[i];
            const int rc = reduce_ ? reduction_.column(c) : -1;
            SideChanges changes;
            changes.onReduced = rc >= 0;
            changes.setDown = [&](lp::LpInterface& l) { l.setColBounds(c, lo, down); };
            changes.setUp = [&](lp::LpInterface& l) { l.setColBounds(c, up, hi); };
            changes.restore = [&](lp::LpInterface& l) { l.setColBounds(c, lo, hi); };
            changes.reducedSetDown = [&](lp::LpInterface& l) { l.setColBounds(rc, lo, down); };
            changes.reducedSetUp = [&](lp::LpInterface& l) { l.setColBounds(rc, up, hi); };
            changes.reducedRestore = [&](lp::LpInterface& l) { l.setColBounds(rc, lo, hi); };
            changes.denseDown = DenseSide{rc, -1, lo, down};
            changes.denseUp = DenseSide{rc, -1, up, hi};
            return bothSides(evaluator, i, changes);
        }
        case Candidate::Type::Vertex:
        case Candidate::Type::Edge:
        case Candidate::Type::Subproblem: {
            const int r = rowOf_[i];
            const double infinity = infinity_;
            // The whole LP holds every candidate row (its index is known once whole() made it,
            // which happens before a side's bounds are set); the reduced LP gets the row for the
            // side only.
            const auto setRow = [&evaluator, r](lp::LpInterface& l, double lower, double upper) {
                l.setRowBounds(evaluator.full->row(r), lower, upper);
            };
            SideChanges changes;
            changes.onReduced = true;
            changes.activeRow = r;
            changes.setDown = [&](lp::LpInterface& l) { setRow(l, -infinity, down); };
            changes.setUp = [&](lp::LpInterface& l) { setRow(l, up, infinity); };
            changes.restore = [&](lp::LpInterface& l) { setRow(l, -infinity, infinity); };
            changes.reducedSetDown = [&](lp::LpInterface& l) { reduction_.addRow(l, r, -infinity, down); };
            changes.reducedSetUp = [&](lp::LpInterface& l) { reduction_.addRow(l, r, up, infinity); };
            changes.reducedRestore = [&](lp::LpInterface& l) { reduction_.removeRow(l); };
            changes.denseDown = DenseSide{-1, r, -infinity, down};
            changes.denseUp = DenseSide{-1, r, up, infinity};
            return bothSides(evaluator, i, changes);
        }
        default:
            throw std::logic_error("Unknown candidate type");
    }
}

void Evaluation::run(Exec& exec, const Deadline& deadline) {
    Evaluator serial;
    std::optional<Evaluators> evaluators;
    if (parallel_) evaluators.emplace(reducedLp_.get(), 0);
    const auto restoreNode = [&] {
        if (serial.full) serial.full->restore();
    };
    try {
        exec.executeBulk(
            Exec::Pool::Default, n_,
            [&](std::uint64_t) {
                const std::size_t i = seen_->next();
                const auto& [v, candidate] = candidates_[i];
                const double down = std::floor(v);
                const double up = std::ceil(v);
                // Past the deadline a candidate is not evaluated: it ranks below every evaluated
                // one, and the first candidate is taken when none was.
                const Brancher::StrongBranchCandidate unevaluated{std::numeric_limits<double>::lowest(),
                                                                  std::numeric_limits<std::uint64_t>::max(),
                                                                  candidate, down, up};
                if (deadline.passed()) {
                    results_[i] = unevaluated;
                    return;
                }
                // A skipped candidate ranks as one not evaluated; it scores below the best anyway.
                std::optional<std::pair<Side, Side>> sides;
                if (parallel_) {
                    std::unique_ptr<Evaluator> evaluator = evaluators->take();
                    sides = evaluate(*evaluator, i, down, up);
                    evaluators->give(std::move(evaluator));
                } else {
                    sides = evaluate(serial, i, down, up);
                }
                // An LP solve the time limit stopped says nothing about its side.
                if (deadline.passed() || !sides) {
                    results_[i] = unevaluated;
                    return;
                }
                const auto& [downSide, upSide] = *sides;
                childObjectives_[i] = {downSide.second, upSide.second};
                results_[i] = Brancher::StrongBranchCandidate{Brancher::productRule(z_, downSide.second, upSide.second),
                                                              downSide.first + upSide.first, candidate, down, up};
                seen_->offer(i, results_[i].score, results_[i].numFractional);
            },
            parallel_, 1);
    } catch (...) {
        restoreNode();
        throw;
    }
    if (serial.full) {
        // The node LP as it was: its rows, its basis, and (solved again from that basis, without
        // an iteration) its solution.
        restoreNode();
        lp_.solve();
    }
}

void Evaluation::record(BranchHistory& history) const {
    for (std::size_t i = 0; i < n_; ++i)
        if (childObjectives_[i])
            history.record(candidates_[i].second, candidates_[i].first, z_, childObjectives_[i]->first,
                           childObjectives_[i]->second);
}

Brancher::StrongBranchCandidate Evaluation::best() const {
    // Scores within the LP's tolerance of each other are equal: the last digits of an LP objective
    // depend on the path the simplex took (which copy, which factorization), and must not decide.
    const auto sameScore = [](double a, double b) {
        return std::abs(a - b) <= kRelativeScoreTolerance * std::max({1.0, std::abs(a), std::abs(b)});
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < n_; ++i) {
        const Brancher::StrongBranchCandidate& r = results_[i];
        const Brancher::StrongBranchCandidate& b = results_[best];
        const bool same = sameScore(r.score, b.score);
        if ((r.score > b.score && !same) || (same && r.numFractional < b.numFractional)) best = i;
    }
    return results_[best];
}

}  // namespace

std::vector<Brancher::Decision> StrongBranching::branchDecisions(lp::LpInterface& lp) const {
    // 0 candidates means no strong branching: the one candidate kept is the most fractional, and a
    // single candidate is branched on without solving the LP.
    const std::uint64_t limit = std::max<std::uint64_t>(1, brancher_.settings_.Branch_NumStrongBranchCandidates);
    const Brancher::Candidates candidates = brancher_.getFractionalVariables(lp, limit, false);
    if (candidates.empty()) throw std::logic_error("No fractional candidates");
    return brancher_.createChildren(lp, bestCandidate(lp, candidates));
}

Brancher::StrongBranchCandidate StrongBranching::bestCandidate(lp::LpInterface& lp,
                                                               const Brancher::Candidates& candidates) const {
    const std::size_t n = candidates.size();
    if (n == 0) throw std::logic_error("No strong branch candidate");
    if (n == 1) {
        const double v = candidates[0].first;
        return Brancher::StrongBranchCandidate{1.0, 1, candidates[0].second, std::floor(v), std::ceil(v)};
    }
    const Brancher& b = brancher_;
    // Copies only where tasks really run side by side; otherwise the node LP itself.
    const bool parallel = b.settings_.Branch_StrongBranchParallel && b.settings_.NumThreads >= 2;
    Evaluation evaluation(lp, candidates, b.dataMapper_, b.graphModels_, b, *b.history_, parallel, b.denseRows_,
                          b.denseEntries_);
    evaluation.run(b.exec_, b.deadline_);
    evaluation.record(*b.history_);
    return evaluation.best();
}

}  // namespace tarvek
