#pragma once

// Strong branching: the candidate of a node whose two children raise the LP bound the most.
//
// Every candidate is scored by the product rule on its two children's LP objectives
// (Brancher::productRule); the best is the highest score, then the fewest fractional columns,
// then the earliest (scores within a relative kRelativeScoreTolerance count as equal).
//
// The method, in three steps (StrongBranching.cpp):
// - Ordering the candidates: highest bound on their score by the child solutions seen so far
//   first (a side without one counts as unbounded), then the highest score the gains of earlier
//   nodes predict (BranchHistory, once it holds gains), then farthest from an integer. Evaluating
//   the likely best first lets their children rule out more of the others.
// - Evaluating one candidate: each side starts from the node's optimal basis. It is solved on the
//   reduced LP (ReducedLp.hpp: the basic columns and those of smallest reduced cost, a flow
//   candidate's row added for its side), first by the dense simplex (SideSimplex.hpp), else by
//   the LP library, and counts when pricing the left-out columns with the side's duals proves the
//   whole LP's optimum (or the side's dual ray its infeasibility); the left-out columns that break
//   the proof join the side and it is solved again, a bounded number of times. A side still
//   unproven is solved on the whole LP, which gets every flow candidate's row once, free, and
//   then moves only bounds.
// - Pruning by bound: the node's solution, every child solution seen (a reduced LP's optimum
//   counts even where its proof fails) and the points between them bound the gains of the other
//   candidates' children. A candidate whose score these bounds put clearly below the best score
//   so far is not solved further and ranks last, as it could not be chosen; so is one that, once
//   a candidate with an infeasible child is known, can at best tie its score with more fractional
//   columns in the sides solved so far, or as many and a later place.
// The choice is the one that evaluating every candidate in full gives; every candidate evaluated
// in full adds its gains to the history.
//
// With Branch_StrongBranchParallel and NumThreads >= 2 candidates run as tasks, each running task
// with its own LP copies (made once per task, reused across candidates), and the node LP is only
// read; otherwise the node LP itself serves as the whole LP and is left as it was (rows, bounds,
// basis, and its solution, solved again from that basis). Solves stop at the solve's deadline;
// candidates not evaluated by then rank last.

#include "solver/Brancher.hpp"

#include <vector>

namespace tarvek {

namespace lp {
class LpInterface;
}

class StrongBranching {
public:
    // Reads the brancher's services (settings, executor, deadline, history, data mapper, graph
    // models, dense side limits); the brancher must outlive this object.
    explicit StrongBranching(const Brancher& brancher) noexcept : brancher_(brancher) {}

    // The two decisions (down, then up) of the best candidate of the node whose optimal solution
    // `lp` holds, among at most Branch_NumStrongBranchCandidates of them; with 0 the most
    // fractional candidate, without an LP solve. std::logic_error "No fractional candidates"
    // when there is none.
    std::vector<Brancher::Decision> branchDecisions(lp::LpInterface& lp) const;
    // The best candidate of `candidates` at the node whose optimal solution `lp` holds (see the
    // file comment). A single candidate is taken without an LP solve (score 1). std::logic_error
    // "No strong branch candidate" for an empty list.
    Brancher::StrongBranchCandidate bestCandidate(lp::LpInterface& lp,
                                                  const Brancher::Candidates& candidates) const;

private:
    const Brancher& brancher_;
};

}  // namespace tarvek
