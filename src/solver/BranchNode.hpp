#pragma once

// One node of the branch-and-price tree. It owns the node's column-generation master and its
// brancher, knows its parent, depth, number and the decision that separates it from its parent,
// and keeps its local lower bound and status. A node closes when its bound meets the global upper
// bound within the gap tolerances; rises of its bound go to the parent (at the root: to the global
// lower bound), and a parent closes when its last open child closes.
//
// A node whose master stopped at a limit before proving anything (time limit; an iteration limit
// without a feasible integral solution, phase I included) stays open and unbranched: it is never
// counted as infeasible, and `unresolved()` tells the tree that the search is not a proof. So is
// a node whose pricing proved nothing (its solution kept, its LP branched on), and a node whose LP
// solution is not integral but offers no branching candidate (closed).
//
// A node left open after its master (branched) runs its primal heuristics when
// MIPHeuristicEmphasis is above 0; they leave the node's LP as it was, and a solution they find
// may close the node by the gap test.

#include "master/Master.hpp"
#include "master/NodeServices.hpp"
#include "master/SearchServices.hpp"
#include "runtime/Bound.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/SolveContext.hpp"
#include "solver/Brancher.hpp"
#include "solver/PrimalHeuristic.hpp"
#include "solver/Solution.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <vector>

namespace tarvek {

class BranchNode final : public BranchNodeInterface {
public:
    enum class Status : std::uint32_t { Open = 0, Finished = 1, TimeLimit = 2 };
    // Why a node proves nothing; bits, so that the tree can collect them.
    enum class Unresolved : std::uint32_t {
        // Its master stopped at a time or iteration limit.
        Limit = 1,
        // Its last pricing was cut short, skipped or failed.
        InexactPricing = 2,
        // Its LP solution is not integral, yet offers no branching candidate.
        NoCandidate = 4,
    };

    using UpperBound = SearchServices::UpperBound;
    using LowerBound = SearchServices::LowerBound;

    // The root: every service of `services` and `solutions` must outlive the node and its
    // descendants. Its master prices and separates with `pricer` and `separator` (not null).
    BranchNode(const SearchServices& services, SolutionContainer& solutions,
               std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator);
    // A child of `parent` (which must outlive it), registered with the parent.
    BranchNode(BranchNode& parent, const Brancher::Decision& decision);
    BranchNode(const BranchNode&) = delete;
    BranchNode& operator=(const BranchNode&) = delete;
    ~BranchNode() override;

    void solve();
    // Solves the node again after its solve stopped at a deadline that has moved since (its LP
    // and master as that stop and whatever ran after it left them): the node is open again, and
    // the stop no longer counts as a limit.
    void resume();
    std::vector<std::unique_ptr<BranchNode>> createChildren();
    // The gap test against the global upper bound; never reopens a node.
    void updateStatus();
    Status getStatus() const;
    void setStatus(Status status);
    void updateStatus(std::uint32_t childId, Status status);
    void addChild(const BranchNode& child);

    std::uint32_t id() const override { return id_; }
    std::uint32_t depth() const override { return depth_; }
    double getLocalLowerBound() const override { return localLowerBound_.value(); }
    void setLocalLowerBound(double value) override;
    void updateLocalLowerBound(std::uint32_t childId, double value);

    BranchNode* parent() const noexcept { return parent_; }
    Brancher::Decision& decision() noexcept { return decision_; }
    const Brancher::Decision& decision() const noexcept { return decision_; }
    Master& master() noexcept { return *master_; }
    PrimalHeuristic& primalHeuristic() noexcept { return *primalHeuristic_; }
    bool branched() const noexcept { return branched_; }
    bool unresolved() const noexcept { return unresolved_ != 0; }
    // The Unresolved bits of the node.
    std::uint32_t unresolvedReasons() const noexcept { return unresolved_; }
    // The bound of the node when its master closed it within Master_LpGap or Master_LpGapAbs
    // of the incumbent, else infinity: such a gap may be looser than MIPGap, and the node then
    // proves no more than this bound.
    double nodeGapBound() const noexcept { return nodeGapBound_; }

private:
    // The search's shared references, the same for every node of the tree.
    const SearchServices services_;
    std::unique_ptr<Master> master_;
    Brancher brancher_;
    // Built after the master and the brancher, which it borrows.
    std::unique_ptr<PrimalHeuristic> primalHeuristic_;
    std::map<std::uint32_t, double> childLowerBounds_;
    std::set<std::uint32_t> openChildren_;
    mutable std::shared_mutex statusMutex_;
    LowerBound localLowerBound_;
    bool branched_ = false;
    // A node whose flows are all integral but whose path columns are not, and no integral
    // solution recombined: the children bound this column (pool index) instead.
    std::optional<std::uint32_t> pathBranch_;
    // The master's solve and what its status means for the node: true when the node is to be
    // branched on (a fractional LP solution with a candidate), else the node is settled.
    bool solveMaster();
    bool hasCandidate() const;
    void markUnresolved(Unresolved reason) noexcept { unresolved_ |= static_cast<std::uint32_t>(reason); }

    std::uint32_t unresolved_ = 0;
    double nodeGapBound_ = numeric::kInfinity;
    Status status_ = Status::Open;
    Brancher::Decision decision_;
    BranchNode* parent_ = nullptr;
    std::uint32_t depth_ = 0;
    std::uint32_t id_ = 0;
    // Children take consecutive numbers in creation order; the root restarts the count.
    std::shared_ptr<std::uint32_t> counter_;
};

}  // namespace tarvek
