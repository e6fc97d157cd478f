#pragma once

// The frame every exact labeling engine (scheduled `ScheduledEngine`, push `PushEngine`,
// bucket-graph `BucketEngine`) is built on: construction and its checks, what the engines read
// from outside (logger, settings, task pool, the support's cost bound, the dominance-type
// containers), the per-solve values they share (target dual, direction setting, per-vertex lower
// bounds, the completion-bound gate), the label-layout and step-size set-up, and the label stores
// with the loops over all of them. Each engine adds only its search.
//
// The stores are sets of one store per vertex: sets 0 and 1 are the forward and backward stores
// whose labels the engine keeps (and that a label limit narrows); an engine may add two more
// (the push engine's open stores, sets 2 and 3). Every call on them is a plain member call: the
// frame adds no virtual call to the labeling loops.
//
// Lifetime: everything the constructor takes by reference must outlive the engine.

#include "graph/Direction.hpp"
#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/WalkWindows.hpp"
#include "labeling/engine/CompletionGate.hpp"
#include "labeling/engine/EngineBase.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/stores/LabelStorage.hpp"
#include "labeling/stores/LabelStorageSimple.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarvek {

class Exec;
class Logger;
struct Settings;

template <ResourceConfiguration Config, class Store>
class ExactEngine : public EngineBase<Config> {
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

    // The target index given with every path.
    static constexpr std::uint64_t targetIdIndex_ = 0;
    // Most store sets an engine holds.
    static constexpr std::size_t kMaxStoreSets = 4;
    // No label limit (the value the simple stores use for it).
    static constexpr std::uint64_t kNoLabelLimit = std::numeric_limits<std::uint64_t>::max();

    ~ExactEngine() override;

    void enableSoftDominance() override;
    bool setDomLimit(std::uint64_t limit) override;
    // Kept for the next stores too; applied to the kept stores (sets 0 and 1) of the engines
    // whose stores take a label limit.
    void setLabelLimit(std::uint64_t limit) override;
    // Whether this engine skips the completion-bound search while it cuts nothing (the default);
    // for the bucket engine's bounds per bucket, whether a solve searches them only once its
    // labels outnumber the search (off: at the start of every solve).
    void setAdaptiveCompletionBounds(bool adaptive) noexcept {
        completionGate_.setAdaptive(adaptive);
    }
    // Whether the last solve searched the completion bounds.
    bool completionBoundsSearched() const noexcept { return completionGate_.active(); }
    bool initialized() const noexcept { return initialized_; }
    // Labels held by the kept stores (sets 0 and 1) now, start labels included.
    std::uint64_t labelsKept() const noexcept;
    // Walk configurations only (EngineBase::searchFromPrefixWith); the stores are not touched.
    typename Base::PrefixSearch searchFromPrefix(const std::vector<std::uint32_t>& prefix,
                                                 const std::vector<std::uint32_t>& banned,
                                                 std::uint64_t maxLabels) const override {
        return this->searchFromPrefixWith(dominanceTypesForward_, prefix, banned, maxLabels);
    }

protected:
    using Base::data;
    using Base::graph_;
    using Base::graphFilter_;
    using Base::graphSupport_;
    using Base::hardRules_;
    using Base::labelSize_;

    // `name` prefixes the frame's messages ("<name>: graph support is null", ...). Throws
    // std::invalid_argument "<name>: graph support is null" for a null support.
    ExactEngine(const char* name, std::size_t storeSets, Logger& logger, const Settings& settings,
                Exec& exec, Support* graphSupport, const Graph& graph,
                const model::VertexId& source, const model::VertexId& target,
                std::int64_t& bestCost, const EngineRules<Config>& rules);

    // General configurations: every label carries labelSize_ ints and slot 0 is the first
    // resource, which the engines' orders, slots and buckets read. Throws std::domain_error
    // "<name>: label size does not match the dominance types", "<name>: vertex data holds no
    // first-resource window", "<name>: edge data holds no first-resource consumption".
    void checkLabelLayout() const;
    // Sizes the edge filter to the graph; returns the edge count.
    std::uint64_t sizeFilter();
    // Prepares the support's step sizes once (refusing a cycle that consumes nothing of the
    // first resource). The support's flag is set only once they exist, so a failed preparation
    // is retried (and fails again) rather than leaving every engine reading missing steps. With
    // `required`, throws std::domain_error "<name>: step sizes are not prepared" when the
    // support holds no step per vertex.
    void prepareStepSizes(bool required);
    // Per vertex, the first-resource values a source-to-target walk can take there.
    std::vector<graph::WalkWindow> walkWindows() const;
    // The middle of the first resource's span from the source's window start to the target's
    // window end, in 64 bits (the ends are arbitrary 32-bit values); 0 on an empty graph.
    std::int64_t firstResourceMidpoint() const;
    // Spp_UseBidirectional, read at every solve as the setting may change between solves; set
    // and bit rules have no exact backward extension, so a list holding one is labeled forward
    // only.
    bool bidirectionalSetting() const;
    // The target's dual as the support holds it now (0 before the pricer set one).
    std::int64_t readTargetDual() const;
    // Sizes the per-vertex bounds (no bound).
    void resetVertexBounds();
    // Per vertex and direction, the vertex bound and, with `completion`, the larger of it and
    // the completion bound the support computed. Forward labels still need the way to the
    // target (the bounds searched from the target), backward labels the way from the source.
    // A vector the support did not fill for every vertex bounds nothing.
    void fillVertexBounds(bool completion);
    // The simple stores of one direction, one per vertex, with the label limit when `limited`.
    std::vector<Store> makeSimpleStores(Direction direction, bool limited) const
        requires std::is_same_v<Store, LabelStorageSimple<Config>>;

    const DominanceContainer& dominanceTypes(Direction direction) const noexcept {
        return direction == Direction::Forward ? dominanceTypesForward_ : dominanceTypesBackward_;
    }
    void clearStores() noexcept;

    const char* name_;
    std::size_t storeSets_;
    [[maybe_unused]] Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    std::int64_t& bestCost_;
    const DominanceContainer& dominanceTypesForward_;
    const DominanceContainer& dominanceTypesBackward_;
    // Per set (0 forward, 1 backward, then the engine's own), one store per vertex.
    std::array<std::vector<Store>, kMaxStoreSets> stores_;
    std::uint64_t labelLimit_ = kNoLabelLimit;
    std::int64_t targetDual_ = 0;
    bool initialized_ = false;
    // This solve labels both directions.
    bool bidirectional_ = true;
    // Per direction (index = Direction) and vertex, the larger of the vertex bound and the
    // completion bound, and the vertex bound alone: a label that only the completion bound cuts
    // tells the gate that the bounds pay.
    std::vector<std::int64_t> vertexBound_[2];
    std::vector<std::int64_t> plainBound_[2];
    CompletionGate completionGate_;
};

extern template class ExactEngine<VE, LabelStorage<VE>>;
extern template class ExactEngine<VE_S, LabelStorage<VE_S>>;
extern template class ExactEngine<VE_GV, LabelStorage<VE_GV>>;
extern template class ExactEngine<VE_GV_S, LabelStorage<VE_GV_S>>;
extern template class ExactEngine<General, LabelStorage<General>>;
extern template class ExactEngine<General_S, LabelStorage<General_S>>;

extern template class ExactEngine<VE, LabelStorageSimple<VE>>;
extern template class ExactEngine<VE_S, LabelStorageSimple<VE_S>>;
extern template class ExactEngine<VE_GV, LabelStorageSimple<VE_GV>>;
extern template class ExactEngine<VE_GV_S, LabelStorageSimple<VE_GV_S>>;
extern template class ExactEngine<General, LabelStorageSimple<General>>;
extern template class ExactEngine<General_S, LabelStorageSimple<General_S>>;

}  // namespace tarvek
