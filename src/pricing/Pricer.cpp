/*
 * Searches graphs for paths of negative reduced cost, given the duals of the rows. A pass writes
 * the cut charges once, then climbs from cheap heuristic levels to the exact one until a level
 * yields paths; within a level, batches of graph models are priced as parallel tasks, and their
 * paths are gathered and trimmed to the cheapest. Per-graph-model flags, mostly behind their own
 * mutexes, record what has run or failed and so decide what is priced next. Returned paths are
 * pointers into the engines' pools and last until those pools are cleared or trimmed again.
 * Separate exact searches, run between passes, reuse the same engines and cost update.
 */
#include "pricing/Pricer.hpp"

#include "graph/RcsppInterface.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <variant>

namespace tarvek {
namespace {

// Both the top level and the index of the exact engine's slot in shortestPaths, so lower slot
// numbers are the heuristic levels 0 to 3. Changing it moves both meanings at once.
constexpr std::uint8_t kExact = 4;
// The last heuristic level: the exact engine with its arc filter and dominance limit.
constexpr std::uint8_t kHighestHeuristic = 3;
using numeric::kZeroTolerance;

bool isActive(const model::GraphModel& graphModel) noexcept { return graphModel.graph != nullptr; }

bool bit(std::shared_mutex& mutex, const std::vector<bool>& set, std::size_t index) {
    std::shared_lock lock(mutex);
    return set[index];
}

// The exclusive lock is needed even when tasks write different indices: vector<bool> packs
// neighbouring flags into shared words, so two unlocked writes could lose one another.
void setBit(std::shared_mutex& mutex, std::vector<bool>& set, std::size_t index, bool value) {
    std::unique_lock lock(mutex);
    set[index] = value;
}

// Takes no lock, so the caller must hold the set's mutex or call it while no pricing task is
// running. An empty set counts as all true.
bool all(const std::vector<bool>& set) { return std::all_of(set.begin(), set.end(), [](bool b) { return b; }); }

// Orders `items` so that its first min(size, keep) entries are the cheapest, ascending, an entry
// displacing a kept one only when strictly cheaper (ties keep their order), and drops the rest.
template <class T, class Cost>
void keepCheapest(std::vector<T>& items, std::size_t keep, Cost&& cost) {
    const std::size_t k = std::min(items.size(), keep);
    std::vector<std::pair<std::int64_t, std::size_t>> order(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order[i] = {cost(items[i]), i};
    // The pairs compare by cost and then by index, which is what keeps ties in order. Costs 5, 3,
    // 3 with keep 2 become (3,1), (3,2), so items 1 and 2 stay and item 0 goes.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
    std::vector<T> kept;
    kept.reserve(k);
    for (std::size_t i = 0; i < k; ++i) kept.push_back(std::move(items[order[i].second]));
    // The elements now live in a new buffer, so pointers taken into the vector before this call no
    // longer hold. Take pointers only after trimming.
    items = std::move(kept);
}

}  // namespace

Pricer::Pricer(Logger& logger, const Settings& settings, Exec& exec, std::vector<model::GraphModel>& graphModels,
               std::vector<model::GraphData>& graphData, const SolveContext& context)
    : logger_(logger), settings_(settings), context_(context), exec_(exec), graphModels_(graphModels), graphData_(graphData) {
    // Must precede initializeHeuristic, which sets flags by graph model id in these vectors. They
    // have one entry per graph model, so ids have to be unique and below that count.
    resetSets(false);
    heuristicLevels_.assign(graphModels_.size(), 0);
    initializeHeuristic();
}

// A child shares the parent's graph models and graphs but starts with fresh failure flags and
// reduced-cost bounds. It takes over the heuristic levels and the filter settings, and nothing
// here hands on the learned aids or an exact phase in progress.
Pricer::Pricer(Pricer& parent)
    : logger_(parent.logger_),
      settings_(parent.settings_),
      context_(parent.context_),
      exec_(parent.exec_),
      graphModels_(parent.graphModels_),
      graphData_(parent.graphData_) {
    // Level 0 belongs to the root: a child never runs it.
    resetSets(true);
    {
        // Pricing tasks of the parent may write these levels, so they are copied under its lock.
        std::shared_lock lock(parent.levelMutex_);
        heuristicLevels_ = parent.heuristicLevels_;
    }
    levelEnabled_ = parent.levelEnabled_;
    filterPricing_ = parent.filterPricing_;
    keepMinReducedCosts_ = parent.keepMinReducedCosts_;
    // Lets priceGraphModel repeat an empty search of the last heuristic level over the unfiltered
    // edges, which a root pricer does not do.
    child_ = true;
    // Switches levels on but never off, so what was copied from the parent stays enabled.
    initializeHeuristic();
}

Pricer::~Pricer() = default;

std::unique_ptr<PricingInterface> Pricer::forChild() { return std::make_unique<Pricer>(*this); }

void Pricer::initializeLearningAids() {
    initializeMlEdgeFilter();
    initializePathPredictor();
}

void Pricer::resetSets(bool onlyOnceDone) {
    const std::size_t n = graphModels_.size();
    // With true for all, getRcspp gives no engine at level 0 and getCurrentHeuristicLevel passes
    // over that level.
    runOnlyOnceSet_.assign(n, onlyOnceDone);
    for (std::vector<bool>* set : {&failedLowSet_, &failedExactSet_, &runExactSet_, &wasSolvedSet_, &inFilterSet_}) {
        set->assign(n, false);
    }
    minReducedCosts_.assign(n, {});
}

// Counts first and assigns afterwards, because the number of users of a graph is known only after
// all graph models were seen. If three active graph models point to one graph, each of them gets
// 3, and needsGraphLock then knows that they can collide.
void Pricer::initializeHeuristic() {
    graphUsers_.assign(graphModels_.size(), 0);
    std::unordered_map<const GraphInterface*, std::uint32_t> users;
    for (const model::GraphModel& gm : graphModels_) {
        if (isActive(gm)) ++users[gm.graph];
    }
    for (const model::GraphModel& gm : graphModels_) {
        if (isActive(gm)) {
            graphUsers_[gm.id] = users[gm.graph];
            // One graph model with an engine or a filter in slot k is enough to enable level k for
            // the whole pricer. Graph models without either are passed over at that level, as
            // getRcspp returns null for them.
            for (std::size_t k = 0; k < levelEnabled_.size(); ++k) {
                const model::SppInfo& slot = gm.shortestPaths[k];
                if (slot.rcspp || slot.filterSize != 0) levelEnabled_[k] = true;
            }
        } else {
            // A graph model without a graph is marked as finished, so that the tests over whole
            // sets do not wait for something that cannot be priced.
            setRunOnlyOnce(gm);
            setFailedLow(gm, true);
            setRunExact(gm, true);
        }
    }
}

bool Pricer::allPricedExactly() const {
    {
        std::shared_lock lock(runExactMutex_);
        if (!all(runExactSet_)) return false;
    }
    // The flags alone are not enough: with Pricer_SkipExact a graph model is marked as run at the
    // exact level without a search, and a search that was cut short or ran on a thinned graph is
    // marked too. Either case makes the answer false.
    return !exactSkipped_.load() && !cutShort_.load();
}

void Pricer::setupData(model::GraphModel& graphModel) {
    // Only raised here, since several tasks may pass through; pricePass lowers it at the start of
    // a pass.
    if (graphModel.setupData() == model::CutMemory::Overflow) cutMemoryOverflow_ = true;
}

bool Pricer::hasRunOnlyOnce(const model::GraphModel& gm) const { return bit(runOnlyOnceMutex_, runOnlyOnceSet_, gm.id); }
void Pricer::setRunOnlyOnce(const model::GraphModel& gm) { setBit(runOnlyOnceMutex_, runOnlyOnceSet_, gm.id, true); }
bool Pricer::hasFailedLow(const model::GraphModel& gm) const { return bit(failedLowMutex_, failedLowSet_, gm.id); }
void Pricer::setFailedLow(const model::GraphModel& gm, bool flag) { setBit(failedLowMutex_, failedLowSet_, gm.id, flag); }
bool Pricer::hasFailedExact(const model::GraphModel& gm) const { return bit(failedExactMutex_, failedExactSet_, gm.id); }
void Pricer::setFailedExact(const model::GraphModel& gm, bool flag) { setBit(failedExactMutex_, failedExactSet_, gm.id, flag); }
bool Pricer::hasRunExact(const model::GraphModel& gm) { return bit(runExactMutex_, runExactSet_, gm.id); }
void Pricer::setRunExact(const model::GraphModel& gm, bool flag) { setBit(runExactMutex_, runExactSet_, gm.id, flag); }
bool Pricer::wasSolved(const model::GraphModel& gm) { return bit(wasSolvedMutex_, wasSolvedSet_, gm.id); }
void Pricer::setWasSolved(const model::GraphModel& gm, bool flag) { setBit(wasSolvedMutex_, wasSolvedSet_, gm.id, flag); }
// Reads without a lock, unlike its neighbours. This relies on the set being written only while no
// pricing task runs: at construction and between two levels of a pass.
bool Pricer::inFilter(const model::GraphModel& gm) const { return inFilterSet_[gm.id]; }

std::uint8_t Pricer::getHeuristicLevel(const model::GraphModel& gm) {
    std::shared_lock lock(levelMutex_);
    return heuristicLevels_[gm.id];
}

void Pricer::setHeuristicLevel(const model::GraphModel& gm, std::uint8_t level) {
    std::unique_lock lock(levelMutex_);
    heuristicLevels_[gm.id] = level;
}

// Besides this graph model's own flags it resets the exact phase and the start position, which
// belong to the whole pricer. It restarts at level 1 and leaves the once-only flag of level 0
// alone.
void Pricer::resetHeuristicLevel(const model::GraphModel& gm) {
    if (!isActive(gm)) return;
    setFailedExact(gm, false);
    exactPhase_ = false;
    setFailedLow(gm, false);
    setHeuristicLevel(gm, 1);
    nextStart_ = 0;
}

void Pricer::enableSoftDominance() {
    if (softDominanceEnabled_) return;
    softDominanceEnabled_ = true;
    for (model::GraphModel& gm : graphModels_) {
        for (std::size_t slot = 0; slot <= kExact; ++slot) {
            if (gm.shortestPaths[slot].rcspp) gm.shortestPaths[slot].rcspp->enableSoftDominance();
        }
    }
}

// Level 0 ends once all graph models have run it, level 1 once all have failed it. Levels 2 and 3
// have no such memory and are tried in each pass that gets that far. With levels 1 and 3 enabled
// and level 1 failed everywhere, the pass starts at 3. Reads the sets unlocked, so it must run
// before the tasks start.
std::uint8_t Pricer::getCurrentHeuristicLevel() const {
    if (levelEnabled_[0] && !all(runOnlyOnceSet_)) return 0;
    if (levelEnabled_[1] && !all(failedLowSet_)) return 1;
    if (levelEnabled_[2]) return 2;
    if (levelEnabled_[3]) return 3;
    return kExact;
}

// Passes over disabled levels: from 1 with only level 3 enabled above it the next is 3, and with
// none enabled it is the exact level, which needs no enabling.
std::uint8_t Pricer::incrementHeuristicLevel(std::uint8_t level) const {
    for (std::uint8_t next = static_cast<std::uint8_t>(level + 1); next < kExact; ++next) {
        if (levelEnabled_[next]) return next;
    }
    return kExact;
}

std::uint32_t Pricer::normaliseIndex(std::uint32_t i, bool wrap) const {
    const auto n = static_cast<std::uint32_t>(graphModels_.size());
    // Without wrap the result lies in 1..n, so a full cycle stays n instead of becoming 0. For n =
    // 5, 5 gives 5 and 7 gives 2, where wrap would give 0 and 2. Needs at least one graph model,
    // and i of at least 1 without wrap.
    return wrap ? i % n : ((i - 1) % n) + 1;
}

// A null result means that this graph model has nothing to do at this level. For levels 0 and 1
// the answer depends on flags that pricing itself sets, so it can change within a pass.
RcsppInterface* Pricer::getRcspp(const model::GraphModel& gm, std::uint8_t level) const {
    if (level >= kExact) return gm.shortestPaths[kExact].rcspp.get();
    if (level == 0 && hasRunOnlyOnce(gm)) return nullptr;
    if (level == 1 && hasFailedLow(gm)) return nullptr;
    const model::SppInfo& slot = gm.shortestPaths[level];
    if (slot.rcspp) return slot.rcspp.get();
    // A slot with a filter but no engine of its own is priced by the exact engine, filtered.
    if (slot.filterSize != 0) return gm.shortestPaths[kExact].rcspp.get();
    return nullptr;
}

const model::SppInfo& Pricer::getSppInfo(const model::GraphModel& gm, std::uint8_t level) const {
    return gm.shortestPaths[std::min<std::uint8_t>(level, kExact)];
}

// Decides both which graph models fill a batch and which tasks do any work, so the two agree on
// the same flags.
bool Pricer::shouldPrice(const model::GraphModel& gm, std::uint8_t level) {
    if (hasRunExact(gm)) return false;
    // A graph model whose last exact search found nothing is held back at all levels, not just the
    // exact one, until the exact phase gives it another chance.
    if (hasFailedExact(gm) && !exactPhase_) return false;
    if (getRcspp(gm, level) == nullptr) return false;
    if (filterPricing_ && !inFilter(gm)) return false;
    return true;
}

void Pricer::setMinReducedCosts(const model::GraphModel& gm) {
    if (!keepMinReducedCosts_) return;
    std::unique_lock lock(minReducedCostsMutex_);
    if (isActive(gm)) {
        // The maximum stands for a target not yet priced exactly in this pass; the exact level
        // replaces it with zero or a negative bound.
        minReducedCosts_[gm.id].assign(gm.objectives.size(), std::numeric_limits<std::int64_t>::max());
    } else {
        minReducedCosts_[gm.id].clear();
    }
}

// Shared graphs are left out because updateCost does its own locking for them, and a graph with a
// single user has no one to collide with.
bool Pricer::needsGraphLock(const model::GraphModel& gm) const {
    return !gm.graph->shared && graphUsers_[gm.id] > 1;
}

// Reduced costs

void Pricer::updateCost(model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                        bool subtractTargetValues, bool ignoreCosts) {
    GraphInterface& graph = *gm.graph;
    if (!graph.shared) {
        updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts, true);
        return;
    }
    // A shared graph's edge costs are the same for all its graph models: the first of them in a
    // pass writes them, the others only set their own target duals and cuts.
    {
        // A shared lock is enough to look at the flag, so once the costs are written the other
        // graph models pass through here side by side.
        std::shared_lock lock(graph.mutex);
        if (graph.dualsUpdated) {
            lock.unlock();
            updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts, false);
            return;
        }
    }
    std::unique_lock lock(graph.mutex);
    // Asked again because another task may have written the costs between the release of the
    // shared lock and the grant of this one. Without it the edge costs would be written twice,
    // possibly while an engine already reads them.
    if (graph.dualsUpdated) {
        lock.unlock();
        updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts, false);
        return;
    }
    updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts, true);
    // Raised after the costs are complete and while the lock is still held, so whoever sees it set
    // also sees finished costs. It stays up for the later levels of the pass, as the duals do not
    // change.
    graph.dualsUpdated = true;
}

// Folds the duals of the rows into one value per vertex, edge and target, and hands these to the
// graph support. With updateGraph false only the parts that belong to this graph model, its target
// duals and cuts, are renewed. Takes no lock itself.
void Pricer::updateCost(model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                        bool subtractTargetValues, bool ignoreCosts, bool updateGraph) {
    std::unordered_map<model::VertexId, double> vertexDuals;
    std::unordered_map<model::EdgeId, double> edgeDuals;
    std::vector<double> targetDuals(gm.objectives.size(), 0.0);
    // updateSrCost appends to these lists, so without clearing them the cuts of earlier calls
    // would pile up and be charged again.
    if (gm.graphSetupData != nullptr) gm.graphSetupData->clearCuts();
    const model::GraphId graphId = gm.graph->getGraphId();
    const bool continuous = gm.domain == model::Variable::Domain::Continuous;
    for (const RowDual& dual : duals) {
        const Row& row = rows.items[dual.index];
        // A row on integral flows gives a continuous graph model's paths no coefficient.
        if (updateGraph && !(continuous && row.integralPathsOnly)) {
            if (const auto expr = row.getGraphExpr(graphId)) {
                for (const auto& term : expr->get().vertexTerms) {
                    double& value = vertexDuals[term.id];
                    value = std::fma(term.coefficient, dual.dual, value);
                }
                for (const auto& term : expr->get().edgeTerms) {
                    double& value = edgeDuals[term.id];
                    // Sums over the rows: an edge with coefficient 1 in a row of dual 2.5 and
                    // coefficient 2 in a row of dual -1 ends at 2.5 - 2 = 0.5.
                    value = std::fma(term.coefficient, dual.dual, value);
                }
            }
        }
        // Outside the updateGraph test, since target coefficients are held per graph model and not
        // per graph.
        if (const auto coefficients = row.getSubproblemExpr(gm.id)) {
            const std::vector<double>& c = coefficients->get();
            // A coefficient list may be shorter than the targets; the targets beyond its end count
            // as zero.
            for (std::size_t t = 0; t < targetDuals.size() && t < c.size(); ++t) {
                targetDuals[t] = std::fma(dual.dual, c[t], targetDuals[t]);
            }
        }
        updateSrCost(gm, dual, rows);
    }
    if (subtractTargetValues) {
        // The target's own objective enters with the opposite sign to its dual: a dual of 7 and an
        // objective of 3 leave 4.
        for (std::size_t t = 0; t < targetDuals.size(); ++t) targetDuals[t] -= gm.objectives[t];
    }
    if (updateGraph && excludedEdges_ != nullptr) {
        // An edge's reduced cost is its cost minus its dual: a lower dual prices it dearer.
        for (const model::EdgeId e : *excludedEdges_) edgeDuals[e] -= exclusionPenalty_;
    }
    gm.graphSupport->setTargetDuals(std::move(targetDuals));
    if (updateGraph) gm.graphSupport->setDuals(vertexDuals, edgeDuals, ignoreCosts);
}

// Keeps the engine off edges that would add to a closed row. Returns false without touching the
// engine if no closed row has a positive coefficient on this graph, and otherwise what
// restrictEdges reports.
bool Pricer::closeRowEdges(const model::GraphModel& gm, const Pool<Row>& rows,
                           RcsppInterface& engine) const {
    const GraphInterface& graph = *gm.graph;
    const std::uint64_t n = graph.num_vertices();
    const std::uint64_t m = graph.num_edges();
    const model::GraphId graphId = graph.getGraphId();
    const bool continuous = gm.domain == model::Variable::Domain::Continuous;
    std::vector<char> closedVertex(n, 0);
    std::vector<bool> keep(m, true);
    bool any = false;
    for (const std::uint32_t index : closedRows_) {
        const Row& row = rows.items[index];
        // The same exemption as in updateCost: a row that gives these paths no coefficient must
        // not take edges from them either.
        if (continuous && row.integralPathsOnly) continue;
        const auto expr = row.getGraphExpr(graphId);
        if (!expr) continue;
        for (const auto& term : expr->get().vertexTerms) {
            if (term.coefficient > 0.0 && term.id < n) {
                closedVertex[term.id] = 1;
                any = true;
            }
        }
        for (const auto& term : expr->get().edgeTerms) {
            if (term.coefficient > 0.0 && term.id < m) {
                keep[term.id] = false;
                any = true;
            }
        }
    }
    if (!any) return false;
    // Targets are opened again because the loop below drops the edges into a closed vertex, and
    // then no path could end there. Edges closed by their own term stay closed.
    if (gm.sourceTargets)
        for (const model::VertexId t : gm.sourceTargets->targets)
            if (t < n) closedVertex[t] = 0;
    for (std::uint64_t e = 0; e < m; ++e) {
        const auto id = static_cast<model::EdgeId>(e);
        // A closed vertex loses its edges on both sides: with vertex 3 closed, 1 to 3 and 3 to 5
        // go, while 1 to 5 stays.
        if (closedVertex[graph.getFromVertex(id)] != 0 || closedVertex[graph.getToVertex(id)] != 0)
            keep[e] = false;
    }
    return engine.restrictEdges(keep);
}

// The charge and dual of each priced cut row are written once per pass, on the pass's thread,
// so that the pricing tasks only copy the records.
void Pricer::priceCuts(const std::vector<RowDual>& duals, Pool<Row>& rows) {
    // One record in a row serves all graph models, so one scale has to fit them all: that of the
    // first active graph. The initial value remains only when no graph model is active, and then
    // nothing is priced.
    double scale = 1000000.0;
    for (const model::GraphModel& gm : graphModels_) {
        if (isActive(gm)) {
            scale = static_cast<double>(gm.graph->getScaleFactor());
            break;
        }
    }
    for (const RowDual& dual : duals) {
        Row& row = rows.items[dual.index];
        // Only subset rows with a dual clearly below zero are charged. updateSrCost applies the
        // same test, so it copies just the records written here; the two conditions must change
        // together.
        if (row.type != Row::Type::SubsetRow || dual.dual > -kZeroTolerance) continue;
        std::visit(
            [&](auto& record) {
                // The record holds the charge as a positive number: a dual of -0.25 is stored as
                // 0.25, and the cost is that 0.25 at the graph's integer scale.
                record.cost = numeric::scaleSaturated(-dual.dual, scale);
                record.dual = -dual.dual;
            },
            row.srCut);
    }
}

// Zeroes the charges in the graph models' copies, not in the rows, so that whatever reads the
// setup data after a search does not carry its duals along. The cuts themselves stay in the lists.
void Pricer::clearCutCharges() {
    for (model::GraphModel& graphModel : graphModels_) {
        if (graphModel.graphSetupData == nullptr) continue;
        std::apply(
            [](auto&... lists) {
                ((std::for_each(lists.begin(), lists.end(), [](auto& cut) { cut.cost = 0; })), ...);
            },
            graphModel.graphSetupData->srCuts);
    }
}

// Copies the charge that the row already holds and does not work it out from the dual. A search
// outside a pass therefore depends on the charges that an earlier priceCuts left in the rows.
void Pricer::updateSrCost(model::GraphModel& gm, const RowDual& dual, const Pool<Row>& rows) {
    const Row& row = rows.items[dual.index];
    if (row.type != Row::Type::SubsetRow || dual.dual > -kZeroTolerance) return;
    if (row.srCut.valueless_by_exception()) throw std::bad_variant_access();
    if (gm.graphSetupData == nullptr || gm.graph->getGraphId() != kCutGraph) return;
    std::visit(
        [&](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            // The lists are separate per record type, so the vertex count and denominator of the
            // record pick the list at compile time. The row keeps its own record; the change below
            // touches just the copy.
            auto& list = gm.graphSetupData->template cuts<Record::kVertexCount, Record::kDenominator>();
            list.push_back(record);
            // The cut row counts the tail of every edge, never a path's last vertex; the labels
            // count every vertex they enter, the target too. No path leaves its target, so the
            // graph model's targets carry no multiplier in its engines' copy.
            if (gm.sourceTargets != nullptr) {
                const std::vector<model::VertexId>& targets = gm.sourceTargets->targets;
                for (cuts::SrVertex& entry : list.back().vertices) {
                    if (std::find(targets.begin(), targets.end(), entry.vertexId) != targets.end()) entry.coef = 0;
                }
            }
        },
        row.srCut);
}

// The pass

std::vector<Pricer::PricerPath> Pricer::pricePass(const std::vector<RowDual>& duals, Pool<Row>& rows,
                                                  std::uint8_t highestLevel, bool subtractTargetValues,
                                                  bool ignoreCosts) {
    cutMemoryOverflow_ = false;
    exactSkipped_ = false;
    cutShort_ = false;
    for (const model::GraphModel& gm : graphModels_) {
        // Marks the active graph models as still open for this pass and the inactive ones as done.
        // The failure flags are left alone, as they carry over from pass to pass.
        setRunExact(gm, !isActive(gm));
        setMinReducedCosts(gm);
    }
    // Lowering the flags makes the first graph model on each shared graph write the new duals; a
    // flag left up would price this pass at the old ones.
    for (model::GraphModel& gm : graphModels_) {
        if (!isActive(gm)) continue;
        std::unique_lock lock(gm.graph->mutex);
        gm.graph->dualsUpdated = false;
    }
    // Covers graphs held in the graph data that no active graph model points to. A graph reached
    // by both loops is simply lowered twice.
    for (model::GraphData& data : graphData_) {
        if (!data.graph) continue;
        std::unique_lock lock(data.graph->mutex);
        data.graph->dualsUpdated = false;
    }
    // Must come before the first level, because the tasks copy the charges from the rows.
    priceCuts(duals, rows);
    ++mlIterations_;

    std::uint8_t level = startAtExact_ ? kExact : getCurrentHeuristicLevel();
    std::vector<PricerPath> result;
    const std::size_t maxCols = context_.maxNumCols(settings_.Pricer_MaxNumCols);
    // If all graph models failed their last exact search, the first round would hold every one of
    // them back, so the exact phase begins at once.
    if (level == kExact && !exactPhase_) exactPhase_ = all(failedExactSet_);

    // The front is the cheapest path because priceLevel ends by sorting the result. An empty
    // result counts as 0, above the threshold used below.
    const auto lowest = [&] { return result.empty() ? std::int64_t{0} : result.front().path->cost; };
    for (;;) {
        if (!settings_.Pricer_SolveAllAtExactLevel && result.size() >= maxCols) break;
        priceLevel(duals, rows, level, subtractTargetValues, ignoreCosts, result);
        bool allExact;
        {
            std::shared_lock lock(runExactMutex_);
            allExact = all(runExactSet_);
        }
        // The multi-commodity filter widens only at the exact level: below it a repetition would
        // price again graph models whose pools the result still points into.
        const bool filterStep = filterPricing_ && level == kExact && result.size() <= 5;
        // Widens when few paths were found and none is cheap enough: three paths with the lowest
        // at -40 widen the filter, the same three with the lowest at -250 do not.
        const bool widen = filterStep && (result.empty() || lowest() >= -99);
        bool repeat = false;
        if (level == kExact && !exactPhase_) {
            if (!allExact && result.size() < maxCols) {
                // Give the graph models that failed at the exact level before their chance.
                exactPhase_ = true;
                // Repeats the same level. Graph models already priced exactly are refused by
                // shouldPrice, so their pools, into which the result points, stay untouched.
                continue;
            }
            if (!widen) break;
            repeat = true;
        } else if (filterStep) {
            if (!widen) break;
            repeat = true;
        } else {
            // One path is enough to end the climb; a dearer level is tried only after the cheaper
            // one came back empty.
            if (allExact || !result.empty()) break;
            exactPhase_ = false;
            if (level >= highestLevel) break;
            level = incrementHeuristicLevel(level);
            continue;
        }
        if (repeat) {
            // With all graph models in the filter and all priced exactly, another round would find
            // nothing to do and the loop would not end.
            if (allExact && all(inFilterSet_)) break;
            inFilterSet_.assign(inFilterSet_.size(), true);
            exactPhase_ = true;
        }
    }
    // Graph models that fail in this pass are thus held back again at the start of the next one.
    exactPhase_ = false;
    clearCutCharges();
    return result;
}

// Goes once around the graph models in batches, starting where the last call stopped, so that the
// first ones are not favoured when the column limit ends a round early. Paths are added to those
// already in the result, and the whole is then sorted and cut.
void Pricer::priceLevel(const std::vector<RowDual>& duals, const Pool<Row>& rows, std::uint8_t level,
                        bool subtractTargetValues, bool ignoreCosts, std::vector<PricerPath>& result) {
    const auto n = static_cast<std::uint32_t>(graphModels_.size());
    if (n == 0) return;
    const auto solvable = [&](std::uint32_t position) { return shouldPrice(graphModels_[position % n], level); };
    // nextStart_ may be n, which means position 0.
    std::uint32_t first = nextStart_ % n;
    std::uint32_t scanned = 0;
    while (scanned < n && !solvable(first)) {
        first = (first + 1) % n;
        ++scanned;
    }
    if (scanned == n) return;

    // Brings the setting into 1..n; a setting of 0 gives batches of one graph model.
    const std::uint32_t batch = std::max<std::uint32_t>(1, std::min(settings_.Pricer_MaxNumPricings, n));
    const std::size_t maxCols = context_.maxNumCols(settings_.Pricer_MaxNumCols);
    // Positions run from `first` once around the cycle; a graph model's index is position mod n.
    const std::uint64_t stop = std::uint64_t{first} + n;
    std::uint64_t begin = first;
    std::uint32_t tried = 0;
    for (;;) {
        std::uint64_t end = begin + 1;
        // Stretches the range until it holds as many solvable graph models as a batch asks for;
        // the ones between are refused later by their task. With n = 6, a start at 1, a batch of 2
        // and only 1 and 4 solvable, the range becomes 1 to 4 and end is 5.
        for (std::uint32_t counter = 1; counter < batch && end < stop; ++end) {
            if (solvable(static_cast<std::uint32_t>(end % n))) ++counter;
        }
        // The next level pass continues behind this batch (n stands for the wrap to 0).
        nextStart_ = end % n == 0 ? n : static_cast<std::uint32_t>(end % n);
        priceBatch(duals, rows, level, subtractTargetValues, ignoreCosts, static_cast<std::uint32_t>(begin % n),
                   static_cast<std::uint32_t>(end % n));
        transferPaths(result, static_cast<std::uint32_t>(begin % n), static_cast<std::uint32_t>(end % n));
        // Stops between batches, not inside one, so the result can exceed the limit until the trim
        // at the end.
        if (result.size() >= maxCols) break;
        // Counts the batch size and not the length of the range, which bounds the number of
        // batches: with n = 10 and a batch of 4 at most three are run.
        tried += batch;
        if (tried >= n) break;
        std::uint64_t next = end;
        while (next < stop && !solvable(static_cast<std::uint32_t>(next % n))) ++next;
        if (next >= stop) break;
        begin = next;
    }
    // Also needed when the limit was not reached, because pricePass reads the cheapest path from
    // the front.
    keepCheapest(result, maxCols, [](const PricerPath& p) { return p.path->cost; });
}

void Pricer::priceBatch(const std::vector<RowDual>& duals, const Pool<Row>& rows, std::uint8_t level,
                        bool subtractTargetValues, bool ignoreCosts, std::uint32_t begin, std::uint32_t end) {
    const auto n = static_cast<std::uint32_t>(graphModels_.size());
    // An end at or before begin means that the range wraps: with n = 6, begin 4 and end 2 give
    // last 8, so graph models 4, 5, 0 and 1. Equal values mean the full cycle of n, not an empty
    // range.
    const std::uint32_t last = begin < end ? end : end + n;
    const std::uint32_t count = normaliseIndex(last - begin, false);
    // Done for the whole range before the tasks start. A flag left from an earlier round would
    // make transferPaths trim a pool that the result already points into, and add its paths a
    // second time.
    for (std::uint32_t j = 0; j < count; ++j) setWasSolved(graphModels_[(begin + j) % n], false);
    exec_.executeBulk(Exec::Pool::Default, count, [&](std::uint64_t j) {
        model::GraphModel& gm = graphModels_[(begin + j) % n];
        // The range also covers graph models that are not due at this level, so the test is
        // repeated in the task.
        if (shouldPrice(gm, level)) priceGraphModel(gm, duals, rows, level, subtractTargetValues, ignoreCosts);
    });
}

// Prices one graph model at one level: write the costs, set the engine's filter and limits, build
// the cut data, search, then set the flags that steer the rest of the pass. Runs as a task beside
// others, so what it shares is reached through locks. The early returns leave the solved flag
// down, and transferPaths then passes over this graph model.
void Pricer::priceGraphModel(model::GraphModel& gm, const std::vector<RowDual>& duals, const Pool<Row>& rows,
                             std::uint8_t level, bool subtractTargetValues, bool ignoreCosts) {
    if (!shouldPrice(gm, level)) throw std::logic_error("Trying to solve something which we should not");
    if (level == 0 && pathPredictor_ &&
        solveWithPathPredictor(gm, duals, rows, subtractTargetValues, ignoreCosts)) {
        // A successful prediction uses up the single run at level 0, just as an engine run would.
        setRunOnlyOnce(gm);
        setRunExact(gm, false);
        return;
    }
    RcsppInterface* engine = getRcspp(gm, level);
    // Paths handed out from this pool by an earlier pass end here, so the caller must have used or
    // copied them by now.
    engine->getPaths().clear();

    // Graph models that share a graph without the shared flag each write their own edge costs
    // into it: the graph stays locked until this graph model's engine has read them.
    std::unique_lock<std::shared_mutex> graphLock;
    if (needsGraphLock(gm)) {
        // Held until the function returns, so the repeated searches further down still see this
        // graph model's costs. Calls the inner updateCost directly, as the graph is not a shared
        // one.
        graphLock = std::unique_lock(gm.graph->mutex);
        updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts, true);
    } else {
        updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts);
    }

    const model::SppInfo& info = getSppInfo(gm, level);
    // Resets the engine's filter and limits to those of the level; every solve starts here, so a
    // thinning by the learned edge filter lasts for one engine run only.
    const auto prepareEngine = [&] {
        engine->clearGraphSupport();
        engine->clearFilter();
        // Before the level's filter, which keeps its few edges per vertex among those left.
        if (!closedRows_.empty()) closeRowEdges(gm, rows, *engine);
        const bool filteredSlot = engine->setFilter(info.filterSize);
        const bool limitedSlot = engine->setDomLimit(info.domLimit);
        engine->setLabelLimit(info.labelLimit);
        // Applies at the exact level alone and needs a negative threshold; zero leaves all edges
        // in.
        if (settings_.Presolve_ArcElimination && level == kExact && arcEliminationThreshold_ < 0) {
            const std::uint64_t removed = engine->eliminateByReducedCost(arcEliminationThreshold_);
            if (removed != 0 && logger_.shouldLog(Logger::Level::Debug)) {
                logger_.debug("Arc elimination: {} edges removed (threshold={})", removed,
                              arcEliminationThreshold_);
            }
        }
        return std::pair{filteredSlot, limitedSlot};
    };
    const auto [filtered, limited] = prepareEngine();
    const bool thinned = level >= 1 && applyMlEdgeFilter(gm, *engine, level);
    // A heuristic level that restricts nothing would repeat the exact search: skip it.
    if (level >= 1 && level <= 3 && !filtered && !limited && !thinned) {
        // Keeps level 1 from being tried again for this graph model, as the slot would restrict
        // nothing the next time either.
        if (level == 1) setFailedLow(gm, true);
        setRunExact(gm, false);
        return;
    }
    // Comes after updateCost, which filled the cut lists that the setup works on.
    setupData(gm);
    // The graph model stays unsolved and not marked exact, so allPricedExactly cannot report a
    // complete pass after an overflow.
    if (cutMemoryOverflow()) return;
    setHeuristicLevel(gm, level);
    if (level == kExact && settings_.Pricer_SkipExact) {
        // Both flags are set so that the pass can end as if the search had found nothing;
        // exactSkipped_ records that there was no search.
        setFailedExact(gm, true);
        setRunExact(gm, true);
        exactSkipped_ = true;
        return;
    }
    engine->solve();
    if (child_ && level == kHighestHeuristic && filtered && limited && !thinned && engine->getPaths().empty()) {
        // The filter keeps each vertex's cheapest in-edges by reduced cost. At a branch node,
        // once the neighbourhoods grew and columns with their cycles left the LP, those costs
        // bunch together (in phase I, without edge costs, every edge into a vertex costs the
        // same): the filter can hide every path of negative reduced cost while hundreds exist,
        // and the pass would go on to an exact search at duals far from converged (R211, 25
        // customers: such a call of the first branch node runs for minutes). One search over
        // every edge, with the middle level's tighter dominance limit, costs milliseconds there
        // and finds them. At the root the passes climb as before: there the exact search brings
        // the cheapest columns at once, and the retry made the cheap C2/RC2 roots up to twice as
        // slow; kept for dear exact searches only, it still slowed R207's root by a tenth.
        engine->getPaths().clear();
        engine->clearGraphSupport();
        engine->clearFilter();
        // The wider search drops the level's filter but still has to keep off the closed rows.
        if (!closedRows_.empty()) closeRowEdges(gm, rows, *engine);
        const model::SppInfo& middle = getSppInfo(gm, static_cast<std::uint8_t>(kHighestHeuristic - 1));
        // The tighter of the two limits applies: 50 here and 20 in the middle slot give 20.
        engine->setDomLimit(std::min(info.domLimit, middle.domLimit));
        engine->setLabelLimit(info.labelLimit);
        engine->solve();
    }
    if (thinned && level == kExact) {
        if (engine->getPaths().empty()) {
            // Nothing on the thinned graph proves nothing: search the whole graph.
            edgeFilter_->notifyPricingFailed();
            engine->getPaths().clear();
            prepareEngine();
            engine->solve();
        } else {
            // Paths of a thinned graph are real paths, but the pass is no proof that nothing
            // cheaper exists, and its minimum reduced costs bound nothing.
            edgeFilter_->notifyPricingSucceeded();
            cutShort_ = true;
        }
    }
    if (level == kExact && edgeFilter_ && !engine->getPaths().empty()) recordMlTrainingData(gm);
    setWasSolved(gm, true);
    const std::vector<Path<>>& pool = engine->getPaths();
    if (level == kExact && !engine->searchComplete()) cutShort_ = true;
    if (level == kExact && keepMinReducedCosts_) {
        std::unique_lock lock(minReducedCostsMutex_);
        std::vector<std::int64_t>& mins = minReducedCosts_[gm.id];
        // After an exact search a target without a path gets 0, not the maximum: no path below
        // zero was found for it.
        std::fill(mins.begin(), mins.end(), 0);
        for (const Path<>& path : pool) {
            if (path.targetIndex >= mins.size()) continue;
            // Lowers the cost by one integer unit per edge, which puts the bound on the low side:
            // a cost of -500 over 12 edges is recorded as -512.
            const std::int64_t value = path.cost - static_cast<std::int64_t>(path.edges.size());
            mins[path.targetIndex] = std::min(mins[path.targetIndex], value);
        }
    }
    if (level == 0) setRunOnlyOnce(gm);
    if (level == 1) setFailedLow(gm, pool.empty());
    // An empty pool holds this graph model back in later passes until an exact phase; a path found
    // clears the mark.
    if (level == kExact) setFailedExact(gm, pool.empty());
    // A heuristic run leaves the graph model open, so that higher levels of the same pass may
    // still price it.
    setRunExact(gm, level == kExact);
}

// Shared frame for the exact searches between passes: it writes the costs, sets up the exact
// engine and lets the given search run on it. The level's filter and limits apply, but closed rows
// and arc elimination do not. An inactive graph model, skipped exact searches or a cut-memory
// overflow give a default result without a search.
template <class Search>
Pricer::ExcludingSearch Pricer::searchExactly(model::GraphModelId graphModel,
                                              const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                              bool subtractTargetValues, bool ignoreCosts,
                                              const std::vector<model::EdgeId>& excluded,
                                              std::int64_t penalty, Search&& search) {
    // Its destructor runs on all ways out, the early returns and exceptions included, so the
    // copied charges do not outlive the search.
    struct ClearCharges {
        Pricer& pricer;
        ~ClearCharges() { pricer.clearCutCharges(); }
    } clearCharges{*this};
    model::GraphModel& gm = graphModels_.at(graphModel);
    RcsppInterface* engine = isActive(gm) ? gm.shortestPaths[kExact].rcspp.get() : nullptr;
    if (engine == nullptr || settings_.Pricer_SkipExact) return {};
    // Clears the pool that pricePass results point into, so the paths of the last pass must be
    // taken over before this is called.
    engine->getPaths().clear();
    // Called between passes, on the master's thread: no task prices this graph meanwhile, and the
    // next pass writes every graph's reduced costs anew.
    excludedEdges_ = &excluded;
    // The penalty comes in the engine's integer units and is turned back into cost units: 3000000
    // at a scale of 1000000 takes 3.0 off the edge's dual.
    exclusionPenalty_ = static_cast<double>(penalty) / static_cast<double>(gm.graph->getScaleFactor());
    updateCost(gm, duals, rows, subtractTargetValues, ignoreCosts, true);
    // The pointer is needed just for the cost update; left set, it would penalise the same edges
    // in the next pass and point to a list that may be gone.
    excludedEdges_ = nullptr;
    engine->clearGraphSupport();
    engine->clearFilter();
    const model::SppInfo& info = gm.shortestPaths[kExact];
    engine->setFilter(info.filterSize);
    engine->setDomLimit(info.domLimit);
    engine->setLabelLimit(info.labelLimit);
    // Tested here and not through the member setupData, so an overflow in this search does not
    // raise the flag of the pass.
    if (gm.setupData() == model::CutMemory::Overflow) return {};
    return search(*engine);
}

// Excluded edges are not removed but made dearer, and paths that use them anyway are sorted out
// afterwards. The returned paths are owned by the result and do not depend on the engine's pool.
Pricer::ExcludingSearch Pricer::solveExcluding(model::GraphModelId graphModel,
                                               const std::vector<RowDual>& duals, const Pool<Row>& rows,
                                               bool subtractTargetValues, bool ignoreCosts,
                                               const std::vector<model::EdgeId>& excluded,
                                               std::int64_t penalty) {
    return searchExactly(graphModel, duals, rows, subtractTargetValues, ignoreCosts, excluded, penalty,
                         [&](RcsppInterface& engine) {
                             ExcludingSearch result;
                             engine.solve();
                             std::vector<Path<>>& pool = engine.getPaths();
                             std::stable_sort(pool.begin(), pool.end(), [](const Path<>& a, const Path<>& b) {
                                 return a.cost < b.cost;
                             });
                             const auto usesExcluded = [&](const Path<>& path) {
                                 return std::any_of(path.edges.begin(), path.edges.end(), [&](std::uint32_t e) {
                                     // Binary search needs the excluded edges in ascending order.
                                     return std::binary_search(excluded.begin(), excluded.end(), e);
                                 });
                             };
                             // Holds when the search was complete and its cheapest path avoids the
                             // excluded edges. If the cheapest still uses one, the penalty was too
                             // small to keep such paths from crowding out others. With -80 over an
                             // excluded edge and -50 without, the result is not proven, yet the
                             // path at -50 is returned.
                             result.proven = engine.searchComplete() &&
                                             (pool.empty() || !usesExcluded(pool.front()));
                             for (Path<>& path : pool) {
                                 if (!usesExcluded(path)) result.paths.push_back(std::move(path));
                             }
                             // What remains is moved-from or uses excluded edges, so nothing of it
                             // may reach a later reader of the pool.
                             pool.clear();
                             return result;
                         });
}

// Bans edges inside the engine instead of pricing them up, hence the empty exclusion list and zero
// penalty. The result counts as proven only if the engine reports the search complete within
// kMaxPrefixLabels.
Pricer::ExcludingSearch Pricer::solveFromPrefix(model::GraphModelId graphModel,
                                                const std::vector<RowDual>& duals,
                                                const Pool<Row>& rows, bool subtractTargetValues,
                                                bool ignoreCosts,
                                                const std::vector<model::EdgeId>& prefix,
                                                const std::vector<model::EdgeId>& banned) {
    return searchExactly(graphModel, duals, rows, subtractTargetValues, ignoreCosts, {}, 0,
                         [&](RcsppInterface& engine) {
                             RcsppInterface::PrefixSearch found =
                                 engine.searchFromPrefix(prefix, banned, kMaxPrefixLabels);
                             return ExcludingSearch{std::move(found.paths), found.complete};
                         });
}

// Runs after the tasks of a batch and reads the range with the same wrap as priceBatch. The limit
// applies per graph model here and to all together in priceLevel: with a limit of 3, two graph
// models with five paths each bring six entries, of which three remain.
void Pricer::transferPaths(std::vector<PricerPath>& result, std::uint32_t begin, std::uint32_t end) {
    const auto n = static_cast<std::uint32_t>(graphModels_.size());
    const std::uint32_t last = begin < end ? end : end + n;
    const std::size_t maxCols = context_.maxNumCols(settings_.Pricer_MaxNumCols);
    for (std::uint32_t i = begin; i < last; ++i) {
        model::GraphModel& gm = graphModels_[i % n];
        RcsppInterface* exact = gm.shortestPaths[kExact].rcspp.get();
        if (!wasSolved(gm) || exact == nullptr) continue;
        std::vector<Path<>>& pool = exact->getPaths();
        // Trimming replaces the pool's storage, so it has to come before the addresses are taken
        // below.
        keepCheapest(pool, maxCols, [](const Path<>& p) { return p.cost; });
        for (Path<>& path : pool) result.push_back({gm.id, &path});
    }
}

}  // namespace tarvek
