#pragma once

// The push labeling engine: an exact pricing engine that, for the current duals, finds the
// source-to-target paths of negative reduced cost of one pricing subproblem (one graph, one
// source, one target) under the subproblem's resource rules and hands them to the graph
// support's path pool.
//
// Method: bounded bidirectional labeling (Righini, Salani 2006, "Symmetry helps: bounded
// bi-directional dynamic programming for the elementary shortest path problem with resource
// constraints") driven by a priority queue per direction. Forward labels start at the source,
// backward labels at the target; each direction keeps, per vertex, an open store (labels waiting
// in the queue) and a processed store (labels taken from the queue, admitted under dominance and
// extended). The queue holds 16-byte keys (vertex, open-store slot), never labels; it pops in
// the label order (first resource, then cost) or, under a label limit, by cost. A forward label
// that reaches the target lowers the forward pruning bound `threshold_`; backward labels are
// pruned with the bound the solve started with. Forward labels stop before the
// first-resource midpoint and backward labels after it; the processed stores of both directions
// are then joined per vertex.
//
// Invariants the engine relies on:
//  - a processed store never releases a slot during a solve, so a label's word (the parent's
//    slot in the processed store of the parent's vertex, plus one; 0 for a start label) stays
//    valid and paths are rebuilt by following the words;
//  - `threshold_` only falls during a solve; a label whose cost plus the lower bound of what it
//    still needs reaches it cannot lead to a cheaper path than one already found;
//  - every edge on a cycle consumes at least one unit of the first resource (checked at
//    initialisation), so both directions end;
//  - forward labels never leave the target and no label re-enters the source or, backward, the
//    target: paths have their ends only at their ends.
//
// Threads: with Spp_UseBidirectional, the engine's multithreading flag and NumThreads above 1
// the two directions run side by side through Exec::syncWait. They share only the iteration
// total (an atomic); each direction writes only its own stores, queue, counters and pruning
// bound, and neither reads the other's, so the labels kept (and the pooled paths) do not depend
// on timing or on the thread count. Everything else is read-only while they run. The join
// (Splice, shared with the bucket-graph engine) then runs per vertex, in parallel under the same
// conditions less Spp_UseBidirectional, and pools what the serial join pools.

#include "graph/Direction.hpp"
#include "graph/GraphFilter.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/RcsppInterface.hpp"
#include "graph/WalkWindows.hpp"
#include "labeling/engine/CompletionGate.hpp"
#include "labeling/engine/EngineBase.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/engine/ExactEngine.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/stores/LabelStorageSimple.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;

// The push engine of one graph model. Everything it refers to (logger, settings, task pool,
// graph support and its graph, the source and target ids, the support's cost bound, the rule
// tuples and the dominance-type containers) must outlive it. One pricing call at a time.
template <ResourceConfiguration Config>
class PushEngine final : public ExactEngine<Config, LabelStorageSimple<Config>> {
    using Frame = ExactEngine<Config, LabelStorageSimple<Config>>;
    using Base = EngineBase<Config>;

public:
    using typename Base::DominanceContainer;
    using typename Base::EdgeData;
    using typename Base::Graph;
    using typename Base::HardRules;
    using typename Base::Label;
    using typename Base::SetupDataRules;
    using typename Base::SoftRules;
    using typename Base::Support;
    using typename Base::Types;
    using typename Base::UpdateRules;
    using typename Base::VertexData;
    using Storage = LabelStorageSimple<Config>;

    // A direction adds its pops to the shared total, and tests the iteration limit, once per
    // this many pops.
    static constexpr std::uint64_t kIterationFlush = 10000;
    // Queue pops of a direction between two readings of the clock for the deadline.
    static constexpr std::uint32_t kDeadlinePollPops = 64;
    // Most memory the labels held by the processed stores may take (4 GiB), as the other exact
    // engines bound their slots and buckets.
    static constexpr std::uint64_t kMaxLabelBytes = std::uint64_t{4} << 30;

    // `bestCost` is the support's cost bound cell; `multiThreading` is Pricer_MultiThreading as
    // the subproblem instance copied it.
    PushEngine(Logger& logger, const Settings& settings, Exec& exec, Support* graphSupport,
               const Graph& graph, const model::VertexId& source, const model::VertexId& target,
               std::int64_t& bestCost, const EngineRules<Config>& rules,
               bool multiThreading = true);
    ~PushEngine() override;

    // One pricing call: initialise (once), reset, completion bounds, the directions, the join.
    // Throws what initialize throws, and what a direction throws (also when the other direction
    // runs beside it: both are waited for, then the exception leaves), among them
    // std::domain_error "PushEngine: <count> labels would take <x.y> GB" (GB = 10^9 bytes)
    // when the labels kept would pass kMaxLabelBytes.
    void solve() override;
    // Sizes the filter, checks that every cycle consumes the first resource (preparing the
    // support's step sizes when no engine has) and builds four stores per vertex. Does nothing
    // once it has succeeded. Throws std::domain_error "Graph StepSize must be positive: ...",
    // "PushEngine: label size does not match the dominance types", "PushEngine: vertex
    // data holds no first-resource window", "PushEngine: edge data holds no first-resource
    // consumption"; the engine then stays uninitialised and the next solve fails the same way.
    void initialize() override;
    // False when Pricer_MaxIterations or the deadline (RcsppInterface::deadline) stopped a direction
    // of the last solve with labels still waiting: its pool may then lack improving paths.
    bool searchComplete() const override { return searchComplete_.load(); }

    // One direction's labeling (forward from the source, backward from the target) into its
    // processed stores. solve() runs it after the reset; tests run it on its own after
    // prepareSolve().
    void solve(Direction direction);
    // The first steps of a solve: initialise, reset, bounds. solve() runs it first.
    void prepareSolve();

    // Inspection for tests and benchmarks.
    const Storage& processedStore(Direction direction, std::uint32_t vertex) const {
        return stores_[static_cast<int>(direction)].at(vertex);
    }
    const Storage& openStore(Direction direction, std::uint32_t vertex) const {
        return stores_[kOpen + static_cast<int>(direction)].at(vertex);
    }
    // The first-resource value at which forward labels stop and backward labels start.
    std::int64_t midpoint() const noexcept { return midpoint_; }
    std::int64_t threshold() const noexcept { return threshold_.load(std::memory_order_relaxed); }
    // Candidates offered to an open store in the last solve (kept or not), and labels processed.
    std::uint64_t labelsCreated() const noexcept { return created_[0] + created_[1]; }
    // The edges of the path that ends in a processed label, from its direction's start vertex.
    std::vector<std::uint32_t> pathOf(Direction direction, std::uint32_t vertex,
                                      std::uint64_t slot) const;

private:
    using Base::data;
    using Base::graph_;
    using Base::graphFilter_;
    using Base::graphSupport_;
    using Base::hardRules_;
    using Base::labelSize_;
    using Base::softRules_;
    using Base::source_;
    using Base::target_;
    using Base::updateRules_;
    using Frame::bestCost_;
    using Frame::bidirectional_;
    using Frame::bidirectionalSetting;
    using Frame::checkLabelLayout;
    using Frame::clearStores;
    using Frame::completionGate_;
    using Frame::exec_;
    using Frame::fillVertexBounds;
    using Frame::firstResourceMidpoint;
    using Frame::initialized_;
    using Frame::labelLimit_;
    using Frame::plainBound_;
    using Frame::prepareStepSizes;
    using Frame::readTargetDual;
    using Frame::resetVertexBounds;
    using Frame::settings_;
    using Frame::sizeFilter;
    using Frame::stores_;
    using Frame::targetDual_;
    using Frame::targetIdIndex_;
    using Frame::vertexBound_;
    using Frame::walkWindows;

    // Stores 0 and 1 are the processed stores (forward, backward); the open ones follow.
    static constexpr int kOpen = 2;

    // Per direction: the stores, the combined lower bound per vertex of the cost still to come
    // and the counters.
    struct DirectionView;
    DirectionView view(Direction direction) noexcept;

    // solve(direction)'s steps.
    // The open labels of a direction waiting to be processed, the first label on top.
    struct OpenQueue;
    // The bound a direction prunes with. Only forward labels lower it: backward prunes with the
    // bound the solve started with, so that what it keeps does not depend on how far forward
    // has come.
    std::int64_t pruning(Direction direction) const noexcept {
        return direction == Direction::Forward ? threshold_.load(std::memory_order_relaxed)
                                               : backwardThreshold_;
    }
    // The label popped from slot `openSlot` of `vertex`'s open store: moved into the processed
    // store unless the bound prunes it or that store refuses it. Its processed slot, none
    // otherwise. Throws std::domain_error once the labels held would pass maxLabels labels of
    // bytesPerLabel bytes.
    std::optional<std::uint64_t> processLabel(Direction direction, const DirectionView& stores,
                                              std::uint32_t vertex, std::uint64_t openSlot,
                                              std::uint64_t bytesPerLabel,
                                              std::uint64_t maxLabels);
    // The processed `parent` (in slot `slot`) over `edge` into w: the filter, the ends, the
    // bound, the midpoint, w's walk window, the hard rules and the ng rule decide whether it is
    // extended; the label made (in `candidate`, scratch) goes into w's open store and the queue
    // unless a processed label at w dominates it. Called per edge of every processed label.
    [[gnu::always_inline]] inline void extendOver(Direction direction,
                                                  const DirectionView& stores, OpenQueue& queue,
                                                  const Label& parent, std::uint64_t slot,
                                                  const VertexData& parentData, std::uint32_t w,
                                                  const EdgeData& edge, Label& candidate);
    // Whether a label of the processed store `target` dominates `candidate`: hard, then soft
    // once the store has it switched on.
    static bool processedDominates(const Storage& target, const Label& candidate);

    void clear();
    // Lowers threshold_ to `cost` when it is lower.
    void lowerThreshold(std::int64_t cost) noexcept;
    // Joins the processed stores of both directions into paths and offers them to the pool.
    void splice();


    std::atomic<std::int64_t> threshold_;
    // The support's cost bound when the solve started: the backward direction's pruning bound.
    std::int64_t backwardThreshold_ = 0;
    std::int64_t midpoint_ = 0;
    // The join's locks: over the best-cost cell, and around the hand-over to the pool.
    std::shared_mutex boundMutex_;
    std::mutex pathMutex_;
    std::atomic<std::uint64_t> iterationTotal_{0};
    // Pops and created labels per direction (index = Direction), each written by its direction.
    std::uint64_t iterations_[2] = {0, 0};
    std::uint64_t created_[2] = {0, 0};
    // Labels taken into the processed stores of both directions in this solve.
    std::atomic<std::uint64_t> labelsHeld_{0};
    // Per vertex, the first-resource values a source-to-target walk can take there: labels
    // outside are not made, so a wide window costs nothing.
    std::vector<graph::WalkWindow> walkWindows_;
    std::atomic<bool> searchComplete_{true};
    bool multiThreading_;
};

extern template class PushEngine<VE>;
extern template class PushEngine<VE_S>;
extern template class PushEngine<VE_GV>;
extern template class PushEngine<VE_GV_S>;
extern template class PushEngine<General>;
extern template class PushEngine<General_S>;

}  // namespace tarvek
