// Dive candidates: what one step of a dive rounds up. Each candidate's up branch is solved on the
// LP and the candidate whose up child looks closest to integral (fewest fractional columns, then
// the lowest objective) is taken. Unlike tree branching, dives may fix a single fractional path
// column: its up decision raises the column's lower bound.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "master/DataMapper.hpp"
#include "master/LpInterface.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/Brancher.hpp"

namespace tarvek {

namespace {

using numeric::kUnsolved;

bool isUnsolved(const Brancher::DiveCandidate& d) noexcept {
    return std::abs(d.objective - kUnsolved) <= 1e-6;
}

}  // namespace

bool Brancher::diveBefore(const DiveCandidate& a, const DiveCandidate& b) noexcept {
    const bool aUnsolved = isUnsolved(a);
    const bool bUnsolved = isUnsolved(b);
    if (aUnsolved || bUnsolved) return bUnsolved && !aUnsolved;
    if (a.numFractional != b.numFractional) return a.numFractional < b.numFractional;
    return a.objective < b.objective;
}

Brancher::Candidates Brancher::getDiveCandidates(lp::LpInterface& lp) const {
    const std::uint64_t limit =
        std::max<std::uint64_t>(1, settings_.PrimalHeu_NumStrongBranchCandidates);
    return getFractionalVariables(lp, limit, true);
}

std::vector<Brancher::Decision> Brancher::getDiveDecisions(lp::LpInterface& lp,
                                                           std::uint64_t k) const {
    const Candidates candidates = getDiveCandidates(lp);
    std::vector<Decision> decisions;
    for (const DiveCandidate& d : findDiveCandidates(lp, candidates, k))
        decisions.push_back(createChild(lp, d));
    return decisions;
}

std::vector<Brancher::DiveCandidate> Brancher::findDiveCandidates(lp::LpInterface& lp,
                                                                  const Candidates& candidates,
                                                                  std::uint64_t k) const {
    const std::size_t n = candidates.size();
    if (n == 0 || k == 0) throw std::logic_error("No strong branch candidate");
    std::vector<DiveCandidate> results(n);
    const bool parallel =
        settings_.PrimalHeu_DiveStrongBranchParallel && n > 1 && settings_.NumThreads >= 2;
    const double infinity = lp.getInfinity();
    // Read before any evaluation: the tasks only read the node LP afterwards.
    std::vector<int> columns(n, -1);
    std::vector<double> upperBounds(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const Candidate& c = candidates[i].second;
        if (c.type == Candidate::Type::Path) {
            columns[i] = dataMapper_.colIndexToLpColIndex(*c.column);
        } else if (c.type == Candidate::Type::Variable) {
            columns[i] =
                dataMapper_.colIndexToLpColIndex(dataMapper_.varIdToColIndex(*c.variableId));
        } else if (c.type != Candidate::Type::Vertex && c.type != Candidate::Type::Edge &&
                   c.type != Candidate::Type::Subproblem) {
            throw std::logic_error("Unknown candidate type");
        }
        if (columns[i] >= 0) upperBounds[i] = lp.getColUpper(columns[i]);
    }
    // Side by side, every evaluation runs on a copy of the node's LP made for it alone: a copy that
    // served another candidate before answers from another state of the LP library (its
    // factorisation and edge weights, not only the basis), so reused copies made the ranking, and
    // the dive after it, follow which task took which copy. One thread evaluates on the node's LP
    // itself, restoring what it changes, and every evaluation starts from the node's basis too, not
    // from the last child's: most children lie closer to the node (a 100-customer routing master's
    // 32 up children in 8.6 s instead of 13 s).
    const lp::LpInterface::SavedBasis nodeBasis = !parallel && lp.isBasisValid() ? lp.saveBasis() : nullptr;
    exec_.executeBulk(
        Exec::Pool::Default, n,
        [&](std::uint64_t i) {
            const auto& [v, candidate] = candidates[i];
            const double up = std::ceil(v);
            if (n == 1) {
                results[i] = DiveCandidate{1.0, 1, candidate, up};
                return;
            }
            // Past the deadline a candidate is not evaluated: it ranks with the unsolved ones.
            if (deadline_.passed()) {
                results[i] = DiveCandidate{kUnsolved, 0, candidate, up};
                return;
            }
            const std::unique_ptr<lp::LpInterface> clone = parallel ? lp.clone() : nullptr;
            lp::LpInterface& evaluation = parallel ? *clone : lp;
            if (nodeBasis) evaluation.setBasis(nodeBasis.get());
            std::pair<std::uint64_t, double> child;
            if (columns[i] >= 0) {
                child = strongBranchColumnBoundCandidate(evaluation, columns[i], up, upperBounds[i]);
            } else {
                int count = 0;
                std::vector<int> indices;
                std::vector<double> values;
                createLpRow(evaluation, candidate, count, indices, values);
                child = strongBranchRowCandidate(evaluation, count, indices.data(), values.data(),
                                                 up, infinity);
            }
            results[i] = DiveCandidate{child.second, child.second == kUnsolved ? 0 : child.first,
                                       candidate, up};
        },
        parallel, 1);
    // Equivalent entries keep their candidate order: the choice does not depend on the threads.
    std::stable_sort(results.begin(), results.end(), diveBefore);
    results.resize(static_cast<std::size_t>(std::min<std::uint64_t>(k, n)));
    return results;
}

Brancher::Decision Brancher::createChild(lp::LpInterface& lp, const DiveCandidate& d) const {
    const Candidate& c = d.candidate;
    switch (c.type) {
        case Candidate::Type::Variable:
            return createMasterChild(lp, *c.variableId, d.upValue, false);
        case Candidate::Type::Path:
            return createPathChild(lp, *c.column, d.upValue, false);
        case Candidate::Type::Vertex:
            return createVertexChild(*c.graphId, *c.vertexId, d.upValue, false);
        case Candidate::Type::Edge:
            return createEdgeChild(*c.graphId, *c.edgeId, d.upValue, false);
        case Candidate::Type::Subproblem:
            return createGraphChild(*c.graphModelId, *c.target, d.upValue, false);
    }
    return {};
}

}  // namespace tarvek
