/*
 * Runs a best-first search in which all nodes share one LP. solve() times searchNodes(), whose
 * loop takes the open node with the lowest bound, moves the LP to it, solves it, and then frees it
 * or keeps it in the hospice while its children wait on the heap. A better global upper bound
 * reaches prune() through a listener, possibly during a node solve, so prune() only sets nodes
 * aside and the loop frees them later in releasePruned(). prev_ names the node whose decisions the
 * LP holds; prepareLp() computes each move from it, and the releasing methods take the LP off a
 * node before freeing it.
 */
#include "solver/TreeManager.hpp"

#include "master/LpInterface.hpp"
#include "master/MasterRules.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarvek {

// The standard heap functions put the greatest element on top, so "less" here means "solved
// later": true when a has the higher bound, or the same bound and the higher id. The ids make the
// order total, so equal bounds do not leave the choice to the heap's layout.
bool TreeManager::Compare::operator()(const std::unique_ptr<BranchNode>& a,
                                      const std::unique_ptr<BranchNode>& b) const {
    const double la = a->getLocalLowerBound();
    const double lb = b->getLocalLowerBound();
    if (la > lb) return true;
    return la == lb && a->id() > b->id();
}

TreeManager::TreeManager(const SearchServices& services, SolutionContainer& solutions,
                         std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator)
    : logger_(services.logger),
      settings_(services.settings),
      deadline_(services.context.deadline),
      start_(services.start),
      lp_(services.lp),
      globalUpperBound_(services.upperBound),
      globalLowerBound_(services.lowerBound),
      graphModels_(services.graphModels),
      dataMapper_(services.dataMapper),
      lpBuilder_(services.logger, services.settings, services.exec, services.dataMapper, services.lp,
                 services.graphModels),
      guard_(std::make_shared<ListenerGuard>()) {
    // Set before the listener is registered, so that its first call already finds the tree.
    guard_->tree = this;
    // The destructor removes the listener; an update that copied the bound's list before may
    // still call it, so it reaches the tree only through the guard, which the destructor disarms.
    listenerId_ = globalUpperBound_.addListener([guard = guard_](double x) {
        std::lock_guard lock(guard->mutex);
        if (guard->tree != nullptr) guard->tree->prune(x);
    });
    // A single element is a valid heap, so no push_heap is needed. createdNodes_ starts at 1 to
    // count this root.
    openNodes_.push_back(
        std::make_unique<BranchNode>(services, solutions, std::move(pricer), std::move(separator)));
}

// Before the search the heap holds just the root, so the front is the root. Later the front is
// whichever open node is best, and with an empty heap the hooks are dropped.
void TreeManager::setMasterHooks(std::shared_ptr<const MasterHooks> hooks) {
    if (!openNodes_.empty()) openNodes_.front()->master().setHooks(std::move(hooks));
}

// The hospice is emptied from its highest id down: a child is created after its parent and has the
// higher id, so it goes first.
TreeManager::~TreeManager() {
    globalUpperBound_.removeListener(listenerId_);
    {
        // Waits for a prune() that is still running; a listener call that gets the lock afterwards
        // finds null and does nothing.
        std::lock_guard lock(guard_->mutex);
        guard_->tree = nullptr;
    }
    // Children before parents: the hospice holds parents, the heap and the pruned list children.
    pruned_.clear();
    openNodes_.clear();
    while (!hospice_.empty()) hospice_.erase(std::prev(hospice_.end()));
}

// Runs under the guard's mutex when the listener calls it. It neither frees a node nor touches the
// LP, because the bound may improve while a node is being solved on that LP.
void TreeManager::prune(double upperBound) {
    const auto closed = [upperBound](const std::unique_ptr<BranchNode>& node) {
        // A node that can at best match the upper bound is closed too: bounds 10 and 10 differ by
        // 0, which is above the negative tolerance. Two infinities give NaN, the comparison fails
        // and the node stays open.
        return node->getLocalLowerBound() - upperBound >= -numeric::kZeroTolerance;
    };
    const auto keep = std::stable_partition(openNodes_.begin(), openNodes_.end(),
                                            [&](const auto& node) { return !closed(node); });
    // With nothing to close, the stable partition has left the order as it was, so the heap is
    // still valid. Otherwise the removal breaks the heap order and it is rebuilt below.
    if (keep == openNodes_.end()) return;
    for (auto it = keep; it != openNodes_.end(); ++it) pruned_.push_back(std::move(*it));
    openNodes_.erase(keep, openNodes_.end());
    std::make_heap(openNodes_.begin(), openNodes_.end(), Compare{});
}

// The parent is read first and the LP moved off while the node still exists, since unprepareLp()
// needs its decision. Only then is the node freed, and its ancestors are checked, as it may have
// been the last one they waited for.
void TreeManager::releaseNode(std::unique_ptr<BranchNode> node) {
    BranchNode* parent = node->parent();
    if (prev_ == node.get()) prev_ = unprepareLp(*node);
    node.reset();
    cleanupHospice(parent);
}

void TreeManager::releasePruned() {
    std::vector<std::unique_ptr<BranchNode>> pruned;
    {
        // The lock covers just the swap: the releases below move the LP and free nodes, and need
        // not hold up a listener call.
        std::lock_guard lock(guard_->mutex);
        pruned.swap(pruned_);
    }
    for (auto& node : pruned) {
        // A pruned node is closed: its parent stops waiting for it, so that finished subtrees
        // leave the hospice and memory stays bounded.
        node->setStatus(BranchNode::Status::Finished);
        releaseNode(std::move(node));
    }
}

// Climbs from a released node's parent and frees each finished ancestor, up to the first that
// still waits for a subtree. The parent is read before the erase, which destroys the node.
void TreeManager::cleanupHospice(BranchNode* node) {
    while (node != nullptr && node->getStatus() == BranchNode::Status::Finished) {
        BranchNode* parent = node->parent();
        // The LP leaves a node before the node is freed.
        if (prev_ == node) prev_ = unprepareLp(*node);
        hospice_.erase(node->id());
        node = parent;
    }
}

TreeManager::Status TreeManager::solve() {
    const Timer::TimePoint begin = Timer::now();
    const Status status = searchNodes();
    timeSplit_.total += Timer::seconds(begin, Timer::now());
    logger_.info("Tree time: nodes={:d}, masterLp={}, pricing={}, strongBranching={}, heuristics={}, "
                 "total={}",
                 solvedNodes_, Timer::getDurationStr(timeSplit_.masterLp),
                 Timer::getDurationStr(timeSplit_.pricing), Timer::getDurationStr(timeSplit_.strongBranching),
                 Timer::getDurationStr(timeSplit_.heuristics), Timer::getDurationStr(timeSplit_.total));
    return status;
}

TreeManager::Status TreeManager::searchNodes() {
    if (openNodes_.empty()) return Status::Exhausted;
    std::uint32_t k = 0;
    const std::uint32_t maxNodes = settings_.TreeManager_MaxBranchNodes;
    for (;;) {
        ++k;
        // k counts rounds, including those whose node is closed without a solve; 0 means no limit.
        // With a limit of 3, the third round still runs, and the search stops here in the fourth
        // if nodes are left.
        if (maxNodes != 0 && maxNodes < k) return Status::NodeLimit;
        // The LP holds the node solved last (or an ancestor of it). While it holds none (before
        // the first node) the next node's master stops at its first check and gives atDeadline
        // its LP.
        if (timeLimitReached() && !(prev_ == nullptr && atDeadline)) {
            if (!solveOnAfterDeadline(prev_)) return Status::TimeLimit;
            // A solution found there may have pruned every open node.
            releasePruned();
            if (openNodes_.empty()) return Status::Exhausted;
        }
        // pop_heap moves the best node to the back, from where it is taken. From here on the loop
        // owns it and prune() no longer sees it, so its own status has to tell whether it is
        // closed.
        std::pop_heap(openNodes_.begin(), openNodes_.end(), Compare{});
        std::unique_ptr<BranchNode> node = std::move(openNodes_.back());
        openNodes_.pop_back();
        node->updateStatus();
        // A node whose gap closed while it waited is released without a solve, and the LP stays
        // where it is.
        if (node->getStatus() != BranchNode::Status::Finished) {
            printStatus(*node);
            // The branch row must be in the row pool before prepareLp(), because handleDecision()
            // throws when a row decision has no row index. The root has no decision.
            if (node->depth() != 0)
                Brancher::addBranchRow(lp_, node->decision(), dataMapper_, graphModels_);
            prepareLp(*node, prev_);
            prev_ = node.get();
            if (afterLpMove) afterLpMove(*node);
            ++solvedNodes_;
            const auto addMasterTimes = [this, &node] {
                const Timer& timer = node->master().lastTimer();
                timeSplit_.masterLp += timer.getDuration(Timer::Type::LP) + timer.getDuration(Timer::Type::LP1) +
                                       timer.getDuration(Timer::Type::LP2);
                timeSplit_.pricing += timer.getDuration(Timer::Type::PR);
            };
            node->solve();
            addMasterTimes();
            addHeuristicSeconds(node->primalHeuristic().seconds());
            // A node may run into more than one stop of the time-limit path (a first and a later
            // one): it solves on after each.
            while (node->getStatus() == BranchNode::Status::TimeLimit && solveOnAfterDeadline(node.get())) {
                // The heuristic's seconds run on over the node's life, so differences are added
                // after the first solve. If they read 2 after solve(), 3 after the deadline
                // callback and 7 after resume(), then 2, 1 and 4 are counted, 7 in total.
                const double before = node->primalHeuristic().seconds();
                node->resume();
                addMasterTimes();
                addHeuristicSeconds(node->primalHeuristic().seconds() - before);
            }
            // Gathered now, because the node may be freed a few lines below.
            unresolved_ |= node->unresolvedReasons();
            nodeGapBound_ = std::min(nodeGapBound_, node->nodeGapBound());
            if (afterNode) afterNode();
        }
        if (node->getStatus() == BranchNode::Status::Finished) {
            // Copied before the release destroys the root and its master.
            if (node->depth() == 0 && node->master().phaseIReport()) infeasibilityReport = node->master().phaseIReport();
            releaseNode(std::move(node));
        } else {
            // On the last permitted round the node is not branched, since its children could not
            // be solved. The time is tested next, before the strong branching starts.
            if (maxNodes != 0 && maxNodes <= k) return Status::NodeLimit;
            if (timeLimitReached() && !solveOnAfterDeadline(node.get())) return Status::TimeLimit;
            const Timer::TimePoint branchStart = Timer::now();
            std::vector<std::unique_ptr<BranchNode>> children = node->createChildren();
            timeSplit_.strongBranching += Timer::seconds(branchStart, Timer::now());
            for (auto& child : children) {
                openNodes_.push_back(std::move(child));
                std::push_heap(openNodes_.begin(), openNodes_.end(), Compare{});
                ++createdNodes_;
            }
            const std::uint32_t id = node->id();
            // Moving the pointer leaves the node at its address, so the children's parent pointers
            // and prev_ stay valid.
            hospice_[id] = std::move(node);
        }
        // Only once the node is released or in the hospice: the pruned nodes' reports may finish
        // and free ancestors, and the LP must have left a finished node before that.
        releasePruned();
        if (openNodes_.empty()) return Status::Exhausted;
    }
}

void TreeManager::addHeuristicSeconds(double seconds) noexcept {
    heuristicSeconds_ += seconds;
    timeSplit_.heuristics += seconds;
}

bool TreeManager::solveOnAfterDeadline(BranchNode* node) {
    if (!atDeadline || node == nullptr) return false;
    const double before = node->primalHeuristic().seconds();
    const bool on = atDeadline(*node);
    addHeuristicSeconds(node->primalHeuristic().seconds() - before);
    return on;
}

// deadline_ is a reference, so a deadline moved by afterNode or atDeadline counts at the next
// test.
bool TreeManager::timeLimitReached() const {
    return deadline_.passed() || Timer::limitReached(start_, settings_.TimeLimit);
}

// Row decisions give just a row index; the caller's choice of list says whether the row goes in or
// out. Bound decisions give both bounds: with saved bounds [0, 5], a down branch at 2 gives [0,
// 2], an up branch at 3 gives [3, 5], and undo gives [0, 5] again.
void TreeManager::handleDecision(const Brancher::Decision& decision, std::vector<std::uint32_t>& rows,
                                 std::vector<LpColIndexBounds>& bounds, bool undo) const {
    std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Brancher::RowSubproblemDecision> ||
                          std::is_same_v<D, Brancher::RowVertexDecision> ||
                          std::is_same_v<D, Brancher::RowEdgeDecision>) {
                if (!d.rowIndex) throw std::logic_error("Branch row not in the row pool");
                rows.push_back(static_cast<std::uint32_t>(*d.rowIndex));
            } else if constexpr (std::is_same_v<D, Brancher::VariableDecision>) {
                const int column = dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(d.variableId));
                if (undo) bounds.push_back({column, d.lower, d.upper, std::nullopt});
                else if (d.isDown) bounds.push_back({column, d.lower, d.value, std::nullopt});
                else bounds.push_back({column, d.value, d.upper, std::nullopt});
            } else if constexpr (std::is_same_v<D, Brancher::PathDecision>) {
                if (undo) bounds.push_back({0, d.lower, d.upper, d.column});
                else if (d.isDown) bounds.push_back({0, d.lower, d.value, d.column});
                else bounds.push_back({0, d.value, d.upper, d.column});
            } else {
                throw std::logic_error("Unknown branch decision");
            }
        },
        decision);
}

// Lists what takes the LP from b to a, deepest decision first, by climbing to the common ancestor.
// Say the root has children A and B, and A has child C. Going from C to B, C is undone to reach
// B's depth, then B is applied and A undone, and both sides meet at the root. Both nodes must
// belong to one tree with their ancestors alive.
void TreeManager::calculateBranchNodeChanges(const BranchNode* a, const BranchNode* b,
                                             std::vector<std::uint32_t>& rowsToRemove,
                                             std::vector<std::uint32_t>& rowsToAdd,
                                             std::vector<LpColIndexBounds>& boundsToUndo,
                                             std::vector<LpColIndexBounds>& boundsToApply) const {
    // b null: the LP holds no decision, so a's whole path from the root is applied.
    const auto depthOf = [](const BranchNode* n) { return n == nullptr ? -1 : static_cast<long>(n->depth()); };
    while (depthOf(b) < depthOf(a)) {
        // The root has no decision to apply, so the climb ends on it.
        if (a->parent() == nullptr && b == nullptr) break;
        handleDecision(a->decision(), rowsToAdd, boundsToApply, false);
        a = a->parent();
    }
    if (b == nullptr) return;
    while (depthOf(a) < depthOf(b)) {
        handleDecision(b->decision(), rowsToRemove, boundsToUndo, true);
        b = b->parent();
    }
    while (a != b) {
        handleDecision(a->decision(), rowsToAdd, boundsToApply, false);
        handleDecision(b->decision(), rowsToRemove, boundsToUndo, true);
        a = a->parent();
        b = b->parent();
    }
}

// Undoing comes before applying because siblings often change the same column. Going from a down
// branch [0, 2] to its sibling [3, 5], the undo sets [0, 5] and the apply then [3, 5]; in the
// reverse order the column would end at [0, 5] and the new decision would be lost.
void TreeManager::prepareLp(BranchNode& node, BranchNode* prev) {
    if (prev == &node) return;
    if (prev == nullptr && node.parent() == nullptr) return;
    std::vector<std::uint32_t> rowsToRemove, rowsToAdd;
    std::vector<LpColIndexBounds> boundsToUndo, boundsToApply;
    calculateBranchNodeChanges(&node, prev, rowsToRemove, rowsToAdd, boundsToUndo, boundsToApply);
    lpBuilder_.removeRows(rowsToRemove, false);
    lpBuilder_.addRows(rowsToAdd, 0, false);
    // Undo deepest first: of several decisions on one column the shallowest one's saved bounds,
    // those in force at the common ancestor, are set last.
    for (const LpColIndexBounds& e : boundsToUndo) resetBound(e);
    // Apply shallowest first: the deepest decision on a column wins.
    for (auto it = boundsToApply.rbegin(); it != boundsToApply.rend(); ++it) resetBound(*it);
}

// Takes the LP from a finished node to its nearest unfinished ancestor, or to the root, and
// returns that node as the new prev_. Finished ancestors are passed over because cleanupHospice()
// is about to free them. The undo runs deepest first: if the parent cut [0, 5] to [0, 3] and the
// node cut that to [0, 1], the column goes to [0, 3] and then to [0, 5]. For the root there is
// nothing to undo, and null says that the LP holds no node.
BranchNode* TreeManager::unprepareLp(BranchNode& node) {
    if (node.parent() == nullptr) return nullptr;
    std::vector<std::uint32_t> rows;
    std::vector<LpColIndexBounds> bounds;
    handleDecision(node.decision(), rows, bounds, true);
    BranchNode* a = node.parent();
    while (a->parent() != nullptr && a->getStatus() == BranchNode::Status::Finished) {
        handleDecision(a->decision(), rows, bounds, true);
        a = a->parent();
    }
    lpBuilder_.removeRows(rows, false);
    for (const LpColIndexBounds& e : bounds) resetBound(e);
    if (afterLpMove) afterLpMove(*a);
    return a;
}

// Keeps the LP and the pool record of a column in step. An entry with a pool index starts from the
// pool and may find no LP column; the others start from the LP index and are mapped back to the
// pool.
void TreeManager::resetBound(const LpColIndexBounds& e) {
    if (e.poolColumn) {
        Column& column = dataMapper_.getColumn(*e.poolColumn);
        column.lb = e.lower;
        column.ub = e.upper;
        if (const std::optional<int> lpColumn = dataMapper_.findColIndexToLpColIndex(*e.poolColumn))
            lp_.setColBounds(*lpColumn, e.lower, e.upper);
        return;
    }
    lp_.setColBounds(e.column, e.lower, e.upper);
    Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(e.column));
    column.lb = e.lower;
    column.ub = e.upper;
}

void TreeManager::printStatus(const BranchNode& node) const {
    const std::uint32_t frequency = settings_.TreeManager_PrintFrequency;
    if (frequency == 0) return;
    const std::uint64_t open = openNodes_.size();
    // The node has left the heap, so it is added to the open ones; the difference counts the nodes
    // already dealt with, by solving or pruning. With 7 created and 4 open it is 7 - 5 = 2, which
    // a frequency of 2 prints. The root gives 1 - 1 = 0 and is printed at every nonzero frequency.
    // Pruning several nodes at once can jump over a multiple, so the lines need not be evenly
    // spaced.
    if ((createdNodes_ - (open + 1)) % frequency != 0) return;
    const double upper = globalUpperBound_.value();
    const double global = globalLowerBound_.value();
    const double local = node.getLocalLowerBound();
    logger_.info("Node {:d}({:d}), Tree={:d}/{:d}, GUB={:}, GLB={:}, GGap={:}%, LLB={:}, LGap={:}%, "
                 "#col={:d}, #row={:d}, TotalTime={:}",
                 node.id(), node.depth(), open + 1, createdNodes_, numeric::formatDoubleStr(upper),
                 numeric::formatDoubleStr(global), numeric::formatDoubleStr(gapPercent(global, upper)),
                 numeric::formatDoubleStr(local), numeric::formatDoubleStr(gapPercent(local, upper)),
                 lp_.getNumCols(), lp_.getNumRows(), Timer::getDurationStr(Timer::seconds(start_, Timer::now())));
}

}  // namespace tarvek
