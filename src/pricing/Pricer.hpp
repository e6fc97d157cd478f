#pragma once

#include "graph/GraphSupportInterface.hpp"
#include "instance/GraphData.hpp"
#include "instance/GraphModel.hpp"
#include "master/PricingInterface.hpp"
#include "master/Row.hpp"
#include "ml/MlEdgeFilter.hpp"
#include "ml/PathPredictor.hpp"
#include "runtime/SolveContext.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;
class RcsppInterface;

// Turns the master's duals into path columns. Each graph model is priced with one of its five
// engines, chosen by a heuristic level (0 the one-label engine once per graph model, 1 to 3 the
// filtered heuristic slots, 4 the exact engine). A pass starts at the lowest level with work
// left, prices graph models in parallel batches, climbs a level only while nothing was found and
// returns the cheapest paths of negative reduced cost.
//
// The reduced cost a pass reports for a path is its LP reduced cost: the path column's cost minus
// the row duals times the path's coefficients as the LP builder defines them (LpBuilder.hpp), in
// the graph's scaled integer units. Cut duals reach the engines as non-negative charges.
//
// Per graph model the pricer keeps its level and six flag sets, each set behind its own shared
// mutex; the tasks of a batch price distinct graph models and write only their own entries.
class Pricer final : public PricingInterface {
public:
    enum class HeuristicLevel : std::uint8_t { OnlyOnce = 0, Low = 1, Medium = 2, High = 3, Exact = 4 };

    // A round keeps at most `context`'s cap of paths (Pricer_MaxNumCols unless the solve
    // overrides it); the context must outlive the pricer and its children.
    Pricer(Logger& logger, const Settings& settings, Exec& exec, std::vector<model::GraphModel>& graphModels,
           std::vector<model::GraphData>& graphData, const SolveContext& context = kNoSolveContext);
    // The pricer of a child node: level 0 never runs again; levels and enabled levels carry over.
    Pricer(Pricer& parent);
    Pricer& operator=(const Pricer&) = delete;
    ~Pricer() override;

    std::unique_ptr<PricingInterface> forChild() override;

    // One pricing pass (see the class comment). The pass writes the current charge and dual into
    // the record of every cut row it prices (the only change it makes to the rows); graph models
    // on the cut graph (kCutGraph) price the cuts, from copies in their setup data that the pass
    // charges and, before it returns, clears again: the pricer alone writes those copies.
    // `highestLevel` bounds the climb (3 or 4). `subtractTargetValues` subtracts each target's
    // objective coefficient from its dual, which adds it to the reduced cost of every path to the
    // target: set it whenever the path columns carry that coefficient in the LP's objective
    // (phase II), so that the priced reduced cost is the column's LP reduced cost; leave it clear
    // while the columns enter the LP at cost 0 (phase I). `ignoreCosts` prices with zero edge
    // costs (phase I).
    std::vector<PricerPath> pricePass(const std::vector<RowDual>& duals, Pool<Row>& rows,
                                      std::uint8_t highestLevel, bool subtractTargetValues,
                                      bool ignoreCosts) override;

    // One exact search of one graph model that leaves out the edges in `excluded` (sorted, no
    // duplicates): the master's way to the next paths when the cheapest ones are LP columns at
    // their upper bound already. An excluded edge is priced `penalty` scaled units dearer; a
    // penalty above minus the graph model's cheapest reduced cost keeps every path through an
    // excluded edge out of the negative range. `paths` holds the paths of negative reduced cost
    // found that use no excluded edge, cheapest first; `proven` says that no other such path has
    // negative reduced cost: the search ran to its end and its cheapest path avoids every
    // excluded edge (else the penalty was too small to prove anything). The duals, rows and flags
    // mean what they mean for pricePass(); the pass state (levels, flags, minimum reduced costs) is
    // left as it is, and the paths of the last pass of this graph model are dropped.
    ExcludingSearch solveExcluding(model::GraphModelId graphModel, const std::vector<RowDual>& duals,
                                   const Pool<Row>& rows, bool subtractTargetValues, bool ignoreCosts,
                                   const std::vector<model::EdgeId>& excluded,
                                   std::int64_t penalty) override;
    // One exact search of one graph model over the paths that begin with `prefix` and whose next
    // edge is none of `banned` (RcsppInterface::searchFromPrefix): `paths` holds those of
    // negative reduced cost found, cheapest first; `proven` says that the search ran to its end
    // (then none is missing that is cheaper than the first, nor any improving one when there is
    // none). Engines that cannot search from a prefix prove nothing. The pass state is left as
    // solveExcluding leaves it.
    ExcludingSearch solveFromPrefix(model::GraphModelId graphModel,
                                    const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                    bool subtractTargetValues, bool ignoreCosts,
                                    const std::vector<model::EdgeId>& prefix,
                                    const std::vector<model::EdgeId>& banned) override;

    // A graph model's cut memory overflowed in the last pass.
    bool cutMemoryOverflow() const override { return cutMemoryOverflow_.load(); }
    // True when every graph model was priced at the exact level in the last pass, each engine
    // ran a complete search with the duals given, and the exact level was not skipped: only then
    // does the absence of paths prove the duals optimal.
    bool allPricedExactly() const override;
    // Whether the graph model was priced at the exact level in the last pass.
    bool hasRunExact(const model::GraphModel& graphModel) override;
    // Lowest scaled reduced cost per graph model and target from the last exact pricing (filled
    // only while setKeepMinReducedCosts is on).
    const std::vector<std::vector<std::int64_t>>& getMinReducedCosts() const noexcept override {
        return minReducedCosts_;
    }

    void resetHeuristicLevel(const model::GraphModel& graphModel) override;
    void enableSoftDominance() override;
    void setArcEliminationThreshold(std::int64_t threshold) override { arcEliminationThreshold_ = threshold; }
    void setClosedRows(std::vector<std::uint32_t> rows) override { closedRows_ = std::move(rows); }
    void setStartAtExact(bool flag) override { startAtExact_ = flag; }
    std::vector<bool>& pricingFilter() noexcept override { return inFilterSet_; }
    void setFilterPricing(bool on) override { filterPricing_ = on; }
    void setKeepMinReducedCosts(bool on) override { keepMinReducedCosts_ = on; }
    // The edge filter and the path predictor.
    void initializeLearningAids() override;

    // The learning aids of the root's pricer (PricerLearning.cpp), for tests that look at them;
    // null when not set up.
    ml::MlEdgeFilter* mlEdgeFilter() noexcept { return edgeFilter_.get(); }
    ml::PathPredictor* pathPredictor() noexcept { return pathPredictor_.get(); }
    std::size_t numPredictedPaths() const;

private:
    // The level machinery below; tests drive it through PricerTestAccess.
    friend struct PricerTestAccess;

    // Learning aids (PricerLearning.cpp), set up on the root's pricer only; a child's pricer
    // starts without them. Thinning restricts one engine run only (the engine's filter is reset
    // before every run); an exact search on a thinned graph that finds nothing is repeated on
    // the whole graph, and one that finds paths marks the pass as no proof. Predicted paths are
    // accepted only when they pass the hard rules of the graph model's exact engine and have
    // negative reduced cost for the graph model's own duals.
    void initializeMlEdgeFilter();
    void initializePathPredictor();
    // Thins the edges `engine` prices for `gm` at `level`; returns whether it switched any off.
    bool applyMlEdgeFilter(model::GraphModel& gm, RcsppInterface& engine, std::uint8_t level);
    void recordMlTrainingData(const model::GraphModel& gm);
    bool solveWithPathPredictor(model::GraphModel& gm, const std::vector<RowDual>& duals,
                                const Pool<Row>& rows, bool subtractTargetValues, bool ignoreCosts);

    // Level machinery.
    std::uint8_t getCurrentHeuristicLevel() const;
    std::uint8_t incrementHeuristicLevel(std::uint8_t level) const;
    std::uint32_t normaliseIndex(std::uint32_t i, bool wrap) const;
    RcsppInterface* getRcspp(const model::GraphModel& graphModel, std::uint8_t level) const;
    const model::SppInfo& getSppInfo(const model::GraphModel& graphModel, std::uint8_t level) const;
    // Whether the pass prices `graphModel` at `level`: not priced exactly in this pass yet, an
    // engine for the level, in the filter when the pass filters, and not failed at the exact
    // level unless the pass gives those graph models their turn.
    bool shouldPrice(const model::GraphModel& graphModel, std::uint8_t level);

    // Reduced costs: the duals of the rows as costs of the graph model's graph, targets and cuts.
    void updateCost(model::GraphModel& graphModel, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                    bool subtractTargetValues, bool ignoreCosts);
    void updateCost(model::GraphModel& graphModel, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                    bool subtractTargetValues, bool ignoreCosts, bool updateGraph);

    // Per-graph-model flags, each under its own shared mutex.
    bool hasRunOnlyOnce(const model::GraphModel& graphModel) const;
    void setRunOnlyOnce(const model::GraphModel& graphModel);
    bool hasFailedLow(const model::GraphModel& graphModel) const;
    void setFailedLow(const model::GraphModel& graphModel, bool flag);
    bool hasFailedExact(const model::GraphModel& graphModel) const;
    void setFailedExact(const model::GraphModel& graphModel, bool flag);
    void setRunExact(const model::GraphModel& graphModel, bool flag);
    bool wasSolved(const model::GraphModel& graphModel);
    void setWasSolved(const model::GraphModel& graphModel, bool flag);
    bool inFilter(const model::GraphModel& graphModel) const;
    std::uint8_t getHeuristicLevel(const model::GraphModel& graphModel);
    void setHeuristicLevel(const model::GraphModel& graphModel, std::uint8_t level);

    void initializeHeuristic();
    // One entry per graph model in every set, all clear except level 0's when `onlyOnceDone`.
    void resetSets(bool onlyOnceDone);
    void setupData(model::GraphModel& graphModel);
    void setMinReducedCosts(const model::GraphModel& graphModel);
    // One level of a pass: the graph models it prices, in batches of Pricer_MaxNumPricings from
    // where the last batch stopped, until the paths fill the round's cap; appends their paths to
    // `result` and keeps the cheapest.
    void priceLevel(const std::vector<RowDual>& duals, const Pool<Row>& rows, std::uint8_t level,
                    bool subtractTargetValues, bool ignoreCosts, std::vector<PricerPath>& result);
    // One batch of a level: the graph models from `begin` to `end` (cyclic), in parallel.
    void priceBatch(const std::vector<RowDual>& duals, const Pool<Row>& rows, std::uint8_t level,
                    bool subtractTargetValues, bool ignoreCosts, std::uint32_t begin, std::uint32_t end);
    // One graph model at one level: its reduced costs, the level's engine run, and its flags.
    // std::logic_error when shouldPrice says no.
    void priceGraphModel(model::GraphModel& graphModel, const std::vector<RowDual>& duals,
                         const Pool<Row>& rows, std::uint8_t level, bool subtractTargetValues,
                         bool ignoreCosts);
    void transferPaths(std::vector<PricerPath>& result, std::uint32_t begin, std::uint32_t end);
    void priceCuts(const std::vector<RowDual>& duals, Pool<Row>& rows);
    // Takes the charges out of the cut copies in the graph models' setup data after a pass.
    void clearCutCharges();
    void updateSrCost(model::GraphModel& graphModel, const RowDual& dual, const Pool<Row>& rows);
    // Graphs several graph models price without the shared flag: their edge costs depend on the
    // graph model, so the pricing of each holds the graph's lock until its engine is done.
    bool needsGraphLock(const model::GraphModel& graphModel) const;
    // `search` (the graph model's exact engine) -> ExcludingSearch, run on the engine with the
    // reduced costs of the duals (the edges of `excluded` `penalty` scaled units dearer), its pool
    // emptied and the exact level's filter and limits set; nothing proven when the graph model
    // has no exact engine, the exact level is skipped or its setup data failed. Leaves no charge
    // in the cut copies.
    template <class Search>
    ExcludingSearch searchExactly(model::GraphModelId graphModel, const std::vector<RowDual>& duals,
                                  const Pool<Row>& rows, bool subtractTargetValues, bool ignoreCosts,
                                  const std::vector<model::EdgeId>& excluded, std::int64_t penalty,
                                  Search&& search);
    // Labels a prefix search may make before it gives up unproven.
    static constexpr std::uint64_t kMaxPrefixLabels = 1u << 17;
    // The edges solveExcluding prices dearer, by `exclusionPenalty_` in the duals' units; null
    // outside solveExcluding.
    const std::vector<model::EdgeId>* excludedEdges_ = nullptr;
    double exclusionPenalty_ = 0.0;
    // Rows the master has closed (setClosedRows), by the rows of the pass that prices them.
    std::vector<std::uint32_t> closedRows_;
    // Switches off in the engine's filter the edges that pass a vertex, or that are an edge, with
    // a positive entry in a closed row; a path may still end at a closed target, whose entry
    // its column never counts. Returns whether any edge went.
    bool closeRowEdges(const model::GraphModel& graphModel, const Pool<Row>& rows,
                       RcsppInterface& engine) const;

    Logger& logger_;
    const Settings& settings_;
    // The solve's: its cap on the paths a round keeps.
    const SolveContext& context_;
    Exec& exec_;
    std::vector<model::GraphModel>& graphModels_;
    std::vector<model::GraphData>& graphData_;
    // Scaled threshold for reduced-cost arc elimination at the exact level; 0 means none.
    std::int64_t arcEliminationThreshold_ = 0;
    // The next pass starts at the exact level. The master asks for it when the heuristic levels
    // found only paths the LP holds already (at their upper bound a column's reduced cost may be
    // negative at an LP optimum): climbing by itself the pass would stop at them every time and
    // never prove the duals optimal.
    bool startAtExact_ = false;
    // A branch node's pricer (made by forChild), not the root's.
    bool child_ = false;
    // Multi-commodity pricing filter: one flag per graph model, written only between passes.
    std::vector<bool> inFilterSet_;
    // What the master's hooks ask of the passes (setFilterPricing, setKeepMinReducedCosts);
    // written only between passes, carried over to a child's pricer.
    bool filterPricing_ = false;
    bool keepMinReducedCosts_ = false;
    // Pricing passes so far; the learning aids start after ML_EdgePredictionMinIterations of them.
    std::atomic<std::uint32_t> mlIterations_ = 0;
    std::uint32_t nextStart_ = 0;
    std::vector<bool> runOnlyOnceSet_, failedLowSet_, failedExactSet_, runExactSet_, wasSolvedSet_;
    std::vector<std::uint32_t> graphUsers_;
    std::vector<std::vector<std::int64_t>> minReducedCosts_;
    std::vector<std::uint8_t> heuristicLevels_;
    mutable std::shared_mutex levelMutex_, runOnlyOnceMutex_, failedLowMutex_, failedExactMutex_,
        minReducedCostsMutex_, wasSolvedMutex_, runExactMutex_;
    std::array<bool, 4> levelEnabled_{};
    bool exactPhase_ = false;
    bool softDominanceEnabled_ = false;
    std::atomic<bool> exactSkipped_ = false;
    std::atomic<bool> cutShort_ = false;
    std::atomic<bool> cutMemoryOverflow_ = false;
    std::unique_ptr<ml::MlEdgeFilter> edgeFilter_;
    // The graph the edge filter and the path predictor know (edge ids of other graphs differ).
    const GraphInterface* mlGraph_ = nullptr;
    std::unique_ptr<ml::PathPredictor> pathPredictor_;
    std::vector<Path<>> predictedPaths_;
    // Serialises the path predictor and predictedPaths_ between level-0 pricing tasks.
    mutable std::mutex pathPredictorMutex_;
};

}  // namespace tarvek
