#pragma once

// The best-first branch-and-price search of one solve. Open nodes wait in a binary heap, lowest
// local lower bound first (ties: the node created first). Each round takes the best node, tests
// its gap, moves the one shared LP to it, solves it, and drops it (closed) or pushes its children.
// The search stops when no open node is left or at the node or time limit.
//
// Moving the LP: the decisions on the path from the node whose changes the LP holds up to the
// common ancestor are undone (branch rows out, column bounds back), those on the path down to
// the new node applied. Undo entries are applied deepest first so that, of several decisions on
// one column, the shallowest one's saved bounds (those in force at the common ancestor) remain;
// apply entries shallowest first, so that the deepest decision wins. The LP thus always holds
// exactly the decisions of its node.
//
// Lifetimes: a node is in the heap, in the loop, or in the hospice (branched nodes whose subtree
// is not finished). The node whose changes the LP holds is kept until the LP has left it, even
// when it is finished. The pruning listener on the global upper bound is disarmed when the tree
// is destroyed.

#include "master/LpBuilder.hpp"
#include "solver/BranchNode.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvek {

// One column-bound change of the LP.
struct LpColIndexBounds {
    int column = 0;
    double lower = 0.0;
    double upper = 0.0;
    // A path column's pool index: its LP index is looked up when the bounds are set, as the
    // column may have left the LP meanwhile (then its pool record alone takes them, and the LP
    // gets them back with the column).
    std::optional<std::uint32_t> poolColumn;
};

class TreeManager {
public:
    enum class Status : std::uint32_t { Exhausted = 0, TimeLimit = 1, NodeLimit = 2 };

    struct Compare {
        bool operator()(const std::unique_ptr<BranchNode>& a, const std::unique_ptr<BranchNode>& b) const;
    };

    // The tree of one search with its root node open: every service of `services` and
    // `solutions` must outlive the tree. The root's master prices and separates with `pricer`
    // and `separator` (not null); every other node's master makes its own from its parent's.
    TreeManager(const SearchServices& services, SolutionContainer& solutions,
                std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator);
    // Hands `hooks` to the root's master (before solve()).
    void setMasterHooks(std::shared_ptr<const MasterHooks> hooks);
    TreeManager(const TreeManager&) = delete;
    TreeManager& operator=(const TreeManager&) = delete;
    ~TreeManager();

    // Searches the tree; at the end logs the time split (info level, one "Tree time:" line).
    Status solve();

    // Seconds of the search by part, over the nodes this tree solved: the node masters' LP solves
    // and their pricing, strong branching, the primal heuristics, and the whole search.
    struct TimeSplit {
        double masterLp = 0.0;
        double pricing = 0.0;
        double strongBranching = 0.0;
        double heuristics = 0.0;
        double total = 0.0;
    };
    const TimeSplit& timeSplit() const noexcept { return timeSplit_; }

    // A node stopped by a limit before its subtree was searched, or closed without proof: the
    // search is not a proof.
    bool unresolved() const noexcept { return unresolved_ != 0; }
    // The BranchNode::Unresolved bits of every node solved.
    std::uint32_t unresolvedReasons() const noexcept { return unresolved_; }
    // The least bound of the nodes their masters closed within the node gap (BranchNode::
    // nodeGapBound), infinity when none was: an exhausted search proves no lower bound than it.
    double nodeGapBound() const noexcept { return nodeGapBound_; }
    std::optional<InfeasibilityReport> infeasibilityReport;
    std::uint64_t createdNodes() const noexcept { return createdNodes_; }
    std::uint64_t solvedNodes() const noexcept { return solvedNodes_; }
    // Seconds the nodes spent in their primal heuristics.
    double heuristicSeconds() const noexcept { return heuristicSeconds_; }
    // Branched nodes still waiting for their subtrees.
    std::size_t hospiceSize() const noexcept { return hospice_.size(); }

    // Moving the LP (see the file comment).
    void calculateBranchNodeChanges(const BranchNode* a, const BranchNode* b,
                                    std::vector<std::uint32_t>& rowsToRemove,
                                    std::vector<std::uint32_t>& rowsToAdd,
                                    std::vector<LpColIndexBounds>& boundsToUndo,
                                    std::vector<LpColIndexBounds>& boundsToApply) const;
    void handleDecision(const Brancher::Decision& decision, std::vector<std::uint32_t>& rows,
                        std::vector<LpColIndexBounds>& bounds, bool undo) const;
    void prepareLp(BranchNode& node, BranchNode* prev);
    BranchNode* unprepareLp(BranchNode& node);
    void resetBound(const LpColIndexBounds& entry);

    // Called after every move of the LP with the node it now holds (tests check the LP there).
    std::function<void(const BranchNode&)> afterLpMove;
    // Called on the tree's thread after every node solve, before the time limit is tested again,
    // while no other work of the tree runs (the solver moves its deadline there).
    std::function<void()> afterNode;
    // Called on the tree's thread when the search finds its deadline passed, with the node whose
    // LP the tree holds (the node whose solve or branching the deadline stopped, or the ancestor
    // the LP went back to after a finished node), before the search would end; returning true
    // (the callee moved the deadline) has the search go on, a node stopped in its solve solving
    // on. The callee leaves the LP as it found it. With it set, a deadline passed while the LP
    // holds no node (before the first) still has the next node's master solve up to its first
    // check, for the callee to have a node.
    std::function<bool(BranchNode&)> atDeadline;

private:
    struct ListenerGuard {
        std::mutex mutex;
        TreeManager* tree = nullptr;
    };

    // The solve's deadline has passed (or, for a tree built without one, TimeLimit seconds
    // since the start).
    bool timeLimitReached() const;
    // atDeadline on `node` (none: false), its heuristic time counted.
    bool solveOnAfterDeadline(BranchNode* node);
    void addHeuristicSeconds(double seconds) noexcept;
    Status searchNodes();
    void prune(double upperBound);
    void printStatus(const BranchNode& node) const;
    void cleanupHospice(BranchNode* node);
    void releasePruned();
    void releaseNode(std::unique_ptr<BranchNode> node);

    Logger& logger_;
    const Settings& settings_;
    const Deadline& deadline_;
    Timer::TimePoint start_;
    lp::LpInterface& lp_;
    BranchNode::UpperBound& globalUpperBound_;
    BranchNode::LowerBound& globalLowerBound_;
    std::vector<model::GraphModel>& graphModels_;
    DataMapper& dataMapper_;
    LpBuilder lpBuilder_;
    std::vector<std::unique_ptr<BranchNode>> openNodes_;
    std::uint64_t createdNodes_ = 1;
    std::uint64_t solvedNodes_ = 0;
    double heuristicSeconds_ = 0.0;
    std::map<std::uint32_t, std::unique_ptr<BranchNode>> hospice_;
    // The node whose changes the LP holds; null while it holds none. Never a freed node: before a
    // finished node is freed the LP leaves it (unprepareLp).
    BranchNode* prev_ = nullptr;
    // Nodes the pruning listener took off the heap; freed, and reported finished to their parents,
    // by the loop after the node solve during which the bound improved.
    std::vector<std::unique_ptr<BranchNode>> pruned_;
    std::uint32_t unresolved_ = 0;
    double nodeGapBound_ = numeric::kInfinity;
    TimeSplit timeSplit_;
    std::shared_ptr<ListenerGuard> guard_;
    BranchNode::UpperBound::ListenerId listenerId_ = 0;
};

}  // namespace tarvek
