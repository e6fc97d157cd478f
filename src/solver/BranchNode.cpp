#include "solver/BranchNode.hpp"

#include "master/MasterRules.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/StrongBranching.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace tarvek {

BranchNode::BranchNode(const SearchServices& services, SolutionContainer& solutions,
                       std::unique_ptr<PricingInterface> pricer, std::unique_ptr<SeparationInterface> separator)
    : services_(services),
      brancher_(services.logger, services.settings, services.exec, services.upperBound, services.variableDomains,
                services.graphModels, services.graphData, services.dataMapper, services.context.deadline),
      localLowerBound_(services.lowerBound.value()),
      counter_(std::make_shared<std::uint32_t>(1)) {
    master_ = std::make_unique<Master>(services, solutions, *this, std::move(pricer), std::move(separator));
    primalHeuristic_ = std::make_unique<PrimalHeuristic>(services, solutions, *master_, brancher_, *this);
}

BranchNode::BranchNode(BranchNode& parent, const Brancher::Decision& decision)
    : services_(parent.services_),
      brancher_(parent.brancher_),
      localLowerBound_(parent.getLocalLowerBound()),
      decision_(decision),
      parent_(&parent),
      depth_(parent.depth_ + 1),
      counter_(parent.counter_) {
    id_ = (*counter_)++;
    master_ = std::make_unique<Master>(*parent.master_, *this);
    primalHeuristic_ = std::make_unique<PrimalHeuristic>(*parent.primalHeuristic_, *master_, brancher_, *this);
    parent.addChild(*this);
}

BranchNode::~BranchNode() = default;

void BranchNode::solve() {
    if (!solveMaster()) return;
    branched_ = true;
    if (services_.settings.MIPHeuristicEmphasis > 0.0) {
        const PrimalHeuristic::Status heuristic = primalHeuristic_->solve();
        updateStatus();
        if (heuristic == PrimalHeuristic::Status::TimeLimit && getStatus() != Status::Finished) {
            markUnresolved(Unresolved::Limit);
            setStatus(Status::TimeLimit);
            return;
        }
        // The heuristic's columns stay in the LP, which it solved again with them from its last
        // basis: the solution may have moved to another optimum (or, after a pricing that proved
        // nothing, a better one) without a branching candidate. The node's master then solves
        // once more and the node is judged on that.
        if (getStatus() != Status::Finished && !hasCandidate()) {
            branched_ = false;
            if (solveMaster()) branched_ = true;
        }
    }
}

void BranchNode::resume() {
    // Only a solve marks a node unresolved, and the tree solves a node once: the stop's marks
    // are all there are.
    unresolved_ = 0;
    branched_ = false;
    setStatus(Status::Open);
    solve();
}

bool BranchNode::hasCandidate() const {
    return !brancher_.getFractionalVariables(services_.lp, std::numeric_limits<std::uint64_t>::max(), false)
                .empty();
}

bool BranchNode::solveMaster() {
    // A node solved again (after its heuristics) is judged on its new LP solution alone.
    pathBranch_.reset();
    switch (master_->solve()) {
        case Master::Status::Infeasible:
            setLocalLowerBound(numeric::kInfinity);
            setStatus(Status::Finished);
            return false;
        case Master::Status::TimeLimit:
            markUnresolved(Unresolved::Limit);
            setStatus(Status::TimeLimit);
            return false;
        case Master::Status::Feasible:
            // A solution found after a pricing that proved nothing is kept, but does not close
            // the node by proof.
            if (master_->pricingUnproven()) markUnresolved(Unresolved::InexactPricing);
            setStatus(Status::Finished);
            return false;
        case Master::Status::GapLimit:
            nodeGapBound_ = std::min(nodeGapBound_, getLocalLowerBound());
            setStatus(Status::Finished);
            return false;
        case Master::Status::IterationLimit:
            // The node's own integral solution is stored, but its bound is not proven: the search
            // is no longer a proof of optimality. Without such a solution (phase I included) the
            // node cannot be branched on a solution it does not have; it stays open.
            markUnresolved(master_->pricingUnproven() ? Unresolved::InexactPricing : Unresolved::Limit);
            if (!master_->inPhaseI() && master_->isFeasibleSolution()) setStatus(Status::Finished);
            return false;
        case Master::Status::Fractional:
            // Branching goes on, but the node's bound proves nothing about the columns pricing
            // did not search: neither does the tree below it.
            if (master_->pricingUnproven()) markUnresolved(Unresolved::InexactPricing);
            break;
        default:
            break;
    }
    updateStatus();
    if (getStatus() == Status::Finished) return false;
    if (!hasCandidate()) {
        // Fractional paths whose flows are integral: the same columns at integral values may give
        // the same flows, a solution at the node's bound.
        if (master_->storeRecombinedSolution()) {
            updateStatus();
            if (getStatus() == Status::Finished) return false;
        }
        // Integral flows, yet no solution: fractional paths add up to integral flows that no
        // integral combination of them gives. Bounds on one of those columns cut it off.
        if (!master_->inPhaseI()) pathBranch_ = brancher_.mostFractionalPathColumn(services_.lp);
        if (pathBranch_) return true;
        // A path repeats a vertex of a simple graph: no decision cuts such an LP solution off.
        services_.logger.info("Node {:d}: the LP solution is not integral, but it has no branching candidate; "
                     "the node is closed unresolved",
                     id_);
        markUnresolved(Unresolved::NoCandidate);
        setStatus(Status::Finished);
        return false;
    }
    return true;
}

std::vector<std::unique_ptr<BranchNode>> BranchNode::createChildren() {
    std::vector<std::unique_ptr<BranchNode>> children;
    if (!branched_) return children;
    if (pathBranch_) {
        const double value = services_.lp.getColSol().at(
            static_cast<std::size_t>(services_.dataMapper.colIndexToLpColIndex(*pathBranch_)));
        for (const bool down : {true, false}) {
            const double bound = down ? std::floor(value) : std::ceil(value);
            children.push_back(std::make_unique<BranchNode>(
                *this, brancher_.createPathChild(services_.lp, *pathBranch_, bound, down)));
        }
        return children;
    }
    for (const Brancher::Decision& d : StrongBranching(brancher_).branchDecisions(services_.lp))
        children.push_back(std::make_unique<BranchNode>(*this, d));
    return children;
}

void BranchNode::updateStatus() {
    const double lower = getLocalLowerBound();
    const double upper = services_.upperBound.value();
    if (std::abs(lower + numeric::kInfinity) <= numeric::kInfinityTolerance ||
        std::abs(upper - numeric::kInfinity) <= numeric::kInfinityTolerance)
        return;
    const double r = relativeGap(lower, upper);
    if (std::abs(r - numeric::kInfinity) <= 1e-6 || std::abs((upper - lower) - numeric::kInfinity) <= 1e-6)
        return;
    if ((upper - lower) - services_.settings.MIPGapAbs <= -1e-6 || r - services_.settings.MIPGap <= -1e-6)
        setStatus(Status::Finished);
}

BranchNode::Status BranchNode::getStatus() const {
    std::shared_lock lock(statusMutex_);
    return status_;
}

void BranchNode::setStatus(Status status) {
    {
        std::unique_lock lock(statusMutex_);
        status_ = status;
    }
    if (status == Status::Finished && parent_ != nullptr) parent_->updateStatus(id_, Status::Finished);
}

void BranchNode::updateStatus(std::uint32_t childId, Status status) {
    if (status == Status::Finished) openChildren_.erase(childId);
    if (openChildren_.empty()) setStatus(Status::Finished);
}

void BranchNode::addChild(const BranchNode& child) {
    childLowerBounds_[child.id_] = child.getLocalLowerBound();
    openChildren_.insert(child.id_);
}

void BranchNode::setLocalLowerBound(double value) {
    if (value - getLocalLowerBound() <= numeric::kZeroTolerance) return;
    localLowerBound_.update(value);
    if (parent_ != nullptr) parent_->updateLocalLowerBound(id_, value);
    else services_.lowerBound.update(value);
}

void BranchNode::updateLocalLowerBound(std::uint32_t childId, double value) {
    childLowerBounds_[childId] = value;
    double m = numeric::kInfinity;
    for (const auto& [id, bound] : childLowerBounds_) m = std::min(m, bound);
    if (m - getLocalLowerBound() <= numeric::kZeroTolerance) return;
    localLowerBound_.update(m);
    if (parent_ != nullptr) parent_->updateLocalLowerBound(id_, m);
    else services_.lowerBound.update(m);
}

}  // namespace tarvek
