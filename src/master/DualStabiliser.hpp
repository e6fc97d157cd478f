#pragma once

#include "master/Row.hpp"

#include <vector>

namespace tarvek {

class Logger;

// Dual smoothing for column generation: the duals handed to pricing are a convex combination of
// a stability centre (the LP duals of the last iteration that improved the LP bound) and the
// current LP duals, weighted by alpha. Alpha grows by a tenth of its distance to 1 (capped at
// 0.99) when the bound improves, halves on a misprice (columns found but no improvement) and is
// set to 0 by the loop before it may stop, so column generation always ends on a pricing pass
// with the LP's own duals (Wentges 1997, "Weighted Dantzig-Wolfe decomposition for linear mixed-
// integer programming"; Pessoa et al. 2018, "Automation and combination of linear-programming
// based stabilization techniques in column generation").
//
// Invariants: the centre is sorted by row pool index; smoothing never changes the centre; a dual
// list returned by smooth() holds no entry of magnitude 1e-6 or less.
class DualStabiliser {
public:
    DualStabiliser(Logger& logger, double initialAlpha);

    // The duals to price with; records `duals` as the last duals seen. Without a centre (first
    // call after a restart) the centre becomes `duals` and they are returned unchanged; with
    // alpha at most 1e-6 they are returned unchanged; otherwise the merge over the union of rows,
    // sorted by row pool index.
    std::vector<RowDual> smooth(const std::vector<RowDual>& duals);
    // Back to the initial alpha, no centre, no best bound.
    void restart();
    // After a re-solve in phase II: restart when phase I was just left or lazy rows were added;
    // else move the centre and raise alpha when the objective improved the best bound by 1e-6,
    // or halve alpha when columns were generated without improvement.
    void updateAfterResolve(double objective, bool leftPhaseI, bool lazyRowsAdded,
                            bool columnsGenerated);
    // Alpha 0, so that the next smoothing returns the LP's own duals.
    void resetAlpha();

    double alpha() const noexcept { return alpha_; }
    bool hasCentre() const noexcept { return hasCentre_; }
    const std::vector<RowDual>& centre() const noexcept { return centre_; }
    // True when smoothing returns its argument unchanged (no centre yet, or alpha at most 1e-6).
    bool passesDualsThrough() const noexcept;

private:
    Logger& logger_;
    double initialAlpha_;
    double alpha_;
    double bestBound_;
    std::vector<RowDual> centre_;
    std::vector<RowDual> lastDuals_;
    bool hasCentre_ = false;
};

}  // namespace tarvek
