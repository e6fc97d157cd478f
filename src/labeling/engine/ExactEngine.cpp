/*
 * Holds the set-up and bookkeeping that exact labeling engines share, compiled for two kinds of
 * label store. A derived engine fills `stores_`, and the loops here apply limits, soft dominance,
 * counting and clearing to the first `storeSets_` entries. The set-up methods check the data
 * layout, size the edge filter and have the graph support prepare step sizes. For each solve,
 * direction, midpoint, dual and vertex bounds are read from the settings, graph and support.
 * `resetVertexBounds` has to size the bound vectors before `fillVertexBounds` writes into them by
 * index.
 */
#include "labeling/engine/ExactEngine.hpp"

#include "runtime/Settings.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tarvek {

// `storeSets` is capped at `kMaxStoreSets`, the length of the `stores_` array, so loops running to
// `storeSets_` stay within it. The rule containers and `bestCost` are kept as references, so later
// changes by their owner are seen here.
template <ResourceConfiguration Config, class Store>
ExactEngine<Config, Store>::ExactEngine(
    const char* name, std::size_t storeSets, Logger& logger, const Settings& settings, Exec& exec,
    Support* graphSupport, const Graph& graph, const model::VertexId& source,
    const model::VertexId& target, std::int64_t& bestCost, const EngineRules<Config>& rules)
    : Base(graphSupport, graph, source, target, rules.hard, rules.soft, rules.update,
           rules.setupData, rules.labelSize),
      name_(name),
      storeSets_(std::min(storeSets, kMaxStoreSets)),
      logger_(logger),
      settings_(settings),
      exec_(exec),
      bestCost_(bestCost),
      dominanceTypesForward_(rules.forward),
      dominanceTypesBackward_(rules.backward) {
    // The body runs after the base and the members are initialized, so `name_` can already be used
    // in the message.
    if (graphSupport_ == nullptr) {
        throw std::invalid_argument(std::string(name_) + ": graph support is null");
    }
}

template <ResourceConfiguration Config, class Store>
ExactEngine<Config, Store>::~ExactEngine() = default;

// Loops over the stores

template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::enableSoftDominance() {
    for (std::size_t set = 0; set < storeSets_; ++set) {
        for (Store& store : stores_[set]) {
            store.enableSoftDominance();
        }
    }
}

// Returns true if the limit is below what at least one store would otherwise compare, and false
// when there are no stores. The limit is not remembered, so it reaches only stores that exist at
// the time of the call.
template <ResourceConfiguration Config, class Store>
bool ExactEngine<Config, Store>::setDomLimit(std::uint64_t limit) {
    bool narrowed = false;
    for (std::size_t set = 0; set < storeSets_; ++set) {
        for (Store& store : stores_[set]) {
            if constexpr (std::is_same_v<Store, LabelStorage<Config>>) {
                // The bucketed store compares as many slots as its columns hold.
                const std::uint64_t slots = store.slotCount();
                // With 64 slots, a limit of 100 is passed on as 64 and narrows nothing, while a
                // limit of 32 is passed on as 32 and reports narrowing.
                store.setDomLimit(std::min(limit, slots));
                narrowed = narrowed || limit < slots;
            } else {
                // The call stands left of `||` so that it runs for every store; with the operands
                // swapped, the first narrowed store would stop the rest from getting the limit.
                narrowed = store.setDomLimit(limit) || narrowed;
            }
        }
    }
    return narrowed;
}

// The value is stored first because `makeSimpleStores` reads it for stores built later. With
// bucketed stores, storing it is all that happens here.
template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::setLabelLimit(std::uint64_t limit) {
    labelLimit_ = limit;
    if constexpr (std::is_same_v<Store, LabelStorageSimple<Config>>) {
        // Only the kept stores are limited: the push engine's open stores hold what waits in
        // its queue.
        for (std::size_t set = 0; set < std::min<std::size_t>(2, storeSets_); ++set) {
            for (Store& store : stores_[set]) {
                store.setLabelLimit(limit);
            }
        }
    }
}

template <ResourceConfiguration Config, class Store>
std::uint64_t ExactEngine<Config, Store>::labelsKept() const noexcept {
    std::uint64_t kept = 0;
    // The `min` keeps the loop right for an engine with a single store set; sets 2 and 3 are left
    // out of the count.
    for (std::size_t set = 0; set < std::min<std::size_t>(2, storeSets_); ++set) {
        for (const Store& store : stores_[set]) {
            kept += store.size();
        }
    }
    return kept;
}

template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::clearStores() noexcept {
    for (std::size_t set = 0; set < storeSets_; ++set) {
        for (Store& store : stores_[set]) {
            store.clear();
        }
    }
}

// Set-up

template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::checkLabelLayout() const {
    // Only dynamic configurations are checked, as their label and data lengths are known only at
    // run time.
    if constexpr (Config::kDynamic) {
        const std::string name(name_);
        if (labelSize_ == 0 || dominanceTypesForward_.size() != labelSize_ ||
            dominanceTypesBackward_.size() != labelSize_) {
            throw std::domain_error(name + ": label size does not match the dominance types");
        }
        const std::size_t n = graph_.num_vertices();
        for (std::size_t v = 0; v < n; ++v) {
            // Entries 0 and 1 are the start and end of the first resource's window, and
            // `firstResourceMidpoint` reads both without a check of its own.
            if (data(static_cast<std::uint32_t>(v)).size() < 2) {
                throw std::domain_error(name + ": vertex data holds no first-resource window");
            }
            for (const auto& edge : graph_.forward_graph[v].edges) {
                if (edge.value.resources.empty()) {
                    throw std::domain_error(name +
                                            ": edge data holds no first-resource consumption");
                }
            }
        }
    }
}

template <ResourceConfiguration Config, class Store>
std::uint64_t ExactEngine<Config, Store>::sizeFilter() {
    // Edges are counted from the forward adjacency alone, so each one counts once.
    std::uint64_t m = 0;
    for (const auto& vertex : graph_.forward_graph) {
        m += vertex.edges.size();
    }
    graphFilter_.resize_vertices(graph_.num_vertices());
    graphFilter_.resize_edges(m);
    return m;
}

template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::prepareStepSizes(bool required) {
    if (!graphSupport_->stepSizesPrepared) {
        graphSupport_->prepareStepSize();
        graphSupport_->stepSizesPrepared = true;
    }
    // This test is outside the flag's branch, so it also runs when the steps were prepared by an
    // earlier call on the same support.
    if (required && graphSupport_->stepSizes_.size() != graph_.num_vertices()) {
        throw std::domain_error(std::string(name_) + ": step sizes are not prepared");
    }
}

template <ResourceConfiguration Config, class Store>
std::vector<graph::WalkWindow> ExactEngine<Config, Store>::walkWindows() const {
    if (graph_.num_vertices() == 0) {
        return {};
    }
    // The support keeps the windows of its own source and first target for the completion-bound
    // search: computed there, they serve both.
    const auto& ends = graphSupport_->sourceTargets;
    // The graphs are compared by address: an equal copy does not qualify and gets its windows
    // computed directly below.
    if (&graphSupport_->typedGraph == &graph_ && ends.source == this->source_ &&
        !ends.targets.empty() && ends.targets.front() == this->target_) {
        return graphSupport_->computeWalkWindows();
    }
    return graph::walkWindows(graph_, this->source_, this->target_);
}

template <ResourceConfiguration Config, class Store>
std::int64_t ExactEngine<Config, Store>::firstResourceMidpoint() const {
    // An empty graph has no source or target data to read, so this must come before the look-ups.
    if (graph_.num_vertices() == 0) {
        return 0;
    }
    const std::int64_t low = data(this->source_)[0];
    const std::int64_t high = data(this->target_)[1];
    // For a window start of 10 and an end of 25 this gives 10 + (15 >> 1) = 17. The shift rounds
    // down, also when the difference is negative.
    return low + ((high - low) >> 1);
}

template <ResourceConfiguration Config, class Store>
bool ExactEngine<Config, Store>::bidirectionalSetting() const {
    bool bidirectional = settings_.Spp_UseBidirectional;
    if constexpr (Config::kDynamic) {
        // In dynamic configurations the first hard rule is the whole rule list, which can veto the
        // setting but never turn it on.
        bidirectional = bidirectional && std::get<0>(hardRules_).bidirectional();
    }
    return bidirectional;
}

template <ResourceConfiguration Config, class Store>
std::int64_t ExactEngine<Config, Store>::readTargetDual() const {
    return graphSupport_->targetDuals.empty() ? 0 : graphSupport_->getTargetDual(0);
}

template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::resetVertexBounds() {
    const std::size_t n = graph_.num_vertices();
    for (int d = 0; d < 2; ++d) {
        vertexBound_[d].assign(n, GraphSupportInterface::minCost);
        plainBound_[d].assign(n, GraphSupportInterface::minCost);
    }
}

template <ResourceConfiguration Config, class Store>
void ExactEngine<Config, Store>::fillVertexBounds(bool completion) {
    const std::size_t n = graph_.num_vertices();
    // A vector of the wrong length yields `minCost`, which never wins the `max` below, so the
    // vertex bound then stands alone.
    const auto boundOf = [n](const std::vector<std::int64_t>& values, std::size_t v) {
        return values.size() == n ? values[v] : GraphSupportInterface::minCost;
    };
    for (std::size_t v = 0; v < n; ++v) {
        const std::int64_t forward = boundOf(graphSupport_->forwardVertexBound_, v);
        const std::int64_t backward = boundOf(graphSupport_->backwardVertexBound_, v);
        plainBound_[0][v] = forward;
        plainBound_[1][v] = backward;
        // The directions cross: forward labels take the backward completion bound. With a vertex
        // bound of -40 and a completion bound of -25, `vertexBound_` becomes -25 while
        // `plainBound_` stays -40.
        vertexBound_[0][v] =
            completion ? std::max(forward, boundOf(graphSupport_->completionBoundBackward_, v))
                       : forward;
        vertexBound_[1][v] =
            completion ? std::max(backward, boundOf(graphSupport_->completionBoundForward_, v))
                       : backward;
    }
}

template <ResourceConfiguration Config, class Store>
std::vector<Store> ExactEngine<Config, Store>::makeSimpleStores(Direction direction,
                                                                bool limited) const
    requires std::is_same_v<Store, LabelStorageSimple<Config>>
{
    const std::size_t n = graph_.num_vertices();
    std::vector<Store> stores;
    stores.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
        // Each store starts at its own vertex's first-resource window start, in both directions.
        const int lower = data(static_cast<std::uint32_t>(v))[0];
        stores.emplace_back(lower, direction, dominanceTypes(direction), hardRules_);
        if (limited) {
            stores.back().setLabelLimit(labelLimit_);
        }
    }
    return stores;
}

// The member templates are defined in this source file, so other files link against these
// instantiations. They match the `extern template` lines in the header; a new configuration or
// store type needs an entry in both places.
template class ExactEngine<VE, LabelStorage<VE>>;
template class ExactEngine<VE_S, LabelStorage<VE_S>>;
template class ExactEngine<VE_GV, LabelStorage<VE_GV>>;
template class ExactEngine<VE_GV_S, LabelStorage<VE_GV_S>>;
template class ExactEngine<General, LabelStorage<General>>;
template class ExactEngine<General_S, LabelStorage<General_S>>;

template class ExactEngine<VE, LabelStorageSimple<VE>>;
template class ExactEngine<VE_S, LabelStorageSimple<VE_S>>;
template class ExactEngine<VE_GV, LabelStorageSimple<VE_GV>>;
template class ExactEngine<VE_GV_S, LabelStorageSimple<VE_GV_S>>;
template class ExactEngine<General, LabelStorageSimple<General>>;
template class ExactEngine<General_S, LabelStorageSimple<General_S>>;

}  // namespace tarvek
