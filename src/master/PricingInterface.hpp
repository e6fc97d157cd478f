#pragma once

// What the column-generation master needs from a pricing round: the pricer behind it lives in
// pricing/, and whoever builds the master hands it in. The master prices with its duals and the
// row pool and gets back the paths of negative reduced cost; everything else here is the little
// state the master steers between rounds.

#include "graph/GraphSupportInterface.hpp"
#include "instance/GraphModel.hpp"
#include "master/Row.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvek {

class PricingInterface {
public:
    // One path found by a round: the graph model and a pointer into its path pool, valid until
    // that graph model is priced again.
    struct PricerPath {
        model::GraphModelId graphModelId = 0;
        Path<>* path = nullptr;
    };

    // The paths of one exact search that leaves edges out (solveExcluding).
    struct ExcludingSearch {
        std::vector<Path<>> paths;
        bool proven = false;
    };

    virtual ~PricingInterface() = default;

    // The pricing of a child node's master, built from this one.
    virtual std::unique_ptr<PricingInterface> forChild() = 0;

    // One pricing round over the heuristic levels up to `highestLevel` (3 or 4). The round writes
    // the charge and dual of every cut row it prices and leaves no charge in the graph models'
    // cut copies when it returns. `subtractTargetValues`: phase II (the path columns carry their
    // target's objective coefficient); `ignoreCosts`: phase I.
    virtual std::vector<PricerPath> pricePass(const std::vector<RowDual>& duals, Pool<Row>& rows,
                                              std::uint8_t highestLevel, bool subtractTargetValues,
                                              bool ignoreCosts) = 0;
    // One exact search of one graph model that prices the edges of `excluded` (sorted) `penalty`
    // scaled units dearer; `proven` says that no other path avoiding them has negative reduced
    // cost. Leaves no charge in the cut copies, as pricePass() does.
    virtual ExcludingSearch solveExcluding(model::GraphModelId graphModel,
                                           const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                           bool subtractTargetValues, bool ignoreCosts,
                                           const std::vector<model::EdgeId>& excluded,
                                           std::int64_t penalty) = 0;
    // One exact search of one graph model over the paths that begin with the edges of `prefix`
    // and whose next edge is none of `banned`: the paths of negative reduced cost found, cheapest
    // first; `proven` says that none is missing that is cheaper than the first (nor any of
    // negative reduced cost when none is returned). Leaves no charge in the cut copies. This
    // version proves nothing.
    virtual ExcludingSearch solveFromPrefix(model::GraphModelId graphModel,
                                            const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                            bool subtractTargetValues, bool ignoreCosts,
                                            const std::vector<model::EdgeId>& prefix,
                                            const std::vector<model::EdgeId>& banned) {
        (void)graphModel, (void)duals, (void)rows, (void)subtractTargetValues, (void)ignoreCosts,
            (void)prefix, (void)banned;
        return {};
    }

    // A graph model's cut memory overflowed in the last round: the separator must give cuts up.
    virtual bool cutMemoryOverflow() const = 0;
    // Every graph model ran a complete exact search with the duals given in the last round.
    virtual bool allPricedExactly() const = 0;
    // Lowest scaled reduced cost per graph model and target from the last exact round.
    virtual const std::vector<std::vector<std::int64_t>>& getMinReducedCosts() const noexcept = 0;
    virtual bool hasRunExact(const model::GraphModel& graphModel) = 0;

    virtual void resetHeuristicLevel(const model::GraphModel& graphModel) = 0;
    virtual void enableSoftDominance() = 0;
    // Scaled threshold for reduced-cost arc elimination at the exact level of the next round;
    // 0 means none.
    virtual void setArcEliminationThreshold(std::int64_t threshold) = 0;
    // The next round starts at the exact level.
    virtual void setStartAtExact(bool flag) = 0;
    // Rows (row pool indices) that admit no further path with a positive entry in them: the
    // rounded columns of a dive fill them. The next rounds search graphs without the vertices
    // and edges those entries name, so that the heuristic levels' few edges per vertex go among
    // the rest; empty (the default) searches whole graphs. A dive's rounds alone may name any:
    // their paths are only ever primal solutions. This version ignores them.
    virtual void setClosedRows(std::vector<std::uint32_t> rows) { (void)rows; }
    // One flag per graph model: the graph models the next round prices first (the round widens
    // to every graph model when they give too little). Written only between rounds.
    virtual std::vector<bool>& pricingFilter() noexcept = 0;
    // The next rounds price only the graph models of pricingFilter() (widening to every graph
    // model at the exact level when they give too little); off, they price every graph model.
    virtual void setFilterPricing(bool on) = 0;
    // The next rounds' exact searches keep the least reduced cost per graph model and target
    // (getMinReducedCosts), for the master's reduced-cost bound.
    virtual void setKeepMinReducedCosts(bool on) = 0;

    // Sets up the learned edge filter and the path predictor (root only).
    virtual void initializeLearningAids() = 0;
};

}  // namespace tarvek
