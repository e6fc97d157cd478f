#include "labeling/onelabel/RcsppOnlyOnce.hpp"

#include "labeling/engine/RuleWalker.hpp"
#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tarvek {
namespace {

// The pointer held in a label's link, and back. Label vectors are sized once per solve, so the
// addresses stay valid until the join has finished.
template <class L>
std::uint64_t linkTo(const L& label) noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&label));
}

template <class L>
const L& linked(std::uint64_t link) noexcept {
    return *reinterpret_cast<const L*>(static_cast<std::uintptr_t>(link));
}

}  // namespace

template <ResourceConfiguration Config>
RcsppOnlyOnce<Config>::RcsppOnlyOnce(Logger& logger, const Settings& settings,
                                               GraphSupport<G>& graphSupport, const G& graph,
                                               const model::VertexId& source,
                                               const model::VertexId& target,
                                               const HardRules& hardRules,
                                               const SoftRules& softRules,
                                               const UpdateRules& updateRules,
                                               std::uint64_t labelSize)
    : Base(&graphSupport, graph, source, target, hardRules, softRules, updateRules,
           memoryRules(updateRules), labelSize),
      logger_(logger),
      settings_(settings) {}

template <ResourceConfiguration Config>
std::remove_const_t<typename RcsppOnlyOnce<Config>::SetupDataRules>
RcsppOnlyOnce<Config>::memoryRules(const UpdateRules& updateRules) {
    if constexpr (Config::kSimplePaths) {
        constexpr std::size_t first = Walker::kUpdateCount;
        return {std::get<first>(updateRules), std::get<first + 1>(updateRules),
                std::get<first + 2>(updateRules), std::get<first + 3>(updateRules)};
    } else {
        (void)updateRules;
        return {};
    }
}

template <ResourceConfiguration Config>
RcsppOnlyOnce<Config>::~RcsppOnlyOnce() = default;

template <ResourceConfiguration Config>
void RcsppOnlyOnce<Config>::initialize() {
    if (initialized_) {
        return;
    }
    initialized_ = true;
    graphFilter_.resize_vertices(graph_.num_vertices());
    graphFilter_.resize_edges(graph_.num_edges());
}

// Labels and rules

template <ResourceConfiguration Config>
typename RcsppOnlyOnce<Config>::L RcsppOnlyOnce<Config>::emptyLabel() const {
    L label{};
    label.predecessor = L::kNoPredecessor;
    label.cost = 0;
    label.vertex = std::numeric_limits<typename L::VertexId>::max();
    label.edge = L::kNoEdge;
    return label;
}

template <ResourceConfiguration Config>
bool RcsppOnlyOnce<Config>::bidirectional() const noexcept {
    // Set and bit rules have no exact backward extension: their lists are labeled forward only,
    // and every path is then joined with the target's start label.
    if constexpr (Config::kDynamic) {
        return settings_.Spp_UseBidirectional && std::get<0>(hardRules_).bidirectional();
    } else {
        return settings_.Spp_UseBidirectional;
    }
}

// Search

template <ResourceConfiguration Config>
void RcsppOnlyOnce<Config>::labelDirection(Direction direction, std::vector<L>& labels,
                                                     std::vector<bool>& labelled) const {
    const bool forward = direction == Direction::Forward;
    const model::VertexId start = forward ? source_ : target_;
    // Paths start at the source and end at the target: a label that reaches the other end goes
    // no further (on a graph of its own the preprocessing took those edges out; on a shared
    // graph they stay for the other subproblems).
    const model::VertexId end = forward ? target_ : source_;
    Walker::startLabel(direction, start, graph_.forward_graph[start].value, updateRules_,
                       labelSize_, labels[start]);
    if (!forward && !bidirectional()) {
        return;
    }
    const std::size_t n = labels.size();
    // Every vertex is queued at most once (it is marked when labelled, the start from the
    // outset), so a vector with a read position is a first-in first-out queue of at most n.
    std::vector<std::uint32_t> queue;
    queue.reserve(n);
    queue.push_back(start);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t v = queue[head];
        if (v == end) {
            continue;
        }
        const L& parent = labels[v];
        const VertexData& current = graph_.forward_graph[v].value;
        const auto scan = [&](const auto& records) {
            for (const EdgeRecord& record : records) {
                // Forward records name the head, the reverse graph's records the tail.
                const std::uint32_t w = record.target_id;
                const EdgeData& edge = record.value;
                if (!graphFilter_.is_existing_edge(edge.id) || labelled[w] || w == start) {
                    continue;
                }
                const VertexData& nextData = graph_.forward_graph[w].value;
                // As in the exact engines, no walk visits a vertex whose first-resource window
                // is empty: the window rule tests only the upper bound on arrival.
                if (std::int64_t{nextData[0]} > std::int64_t{nextData[1]}) {
                    continue;
                }
                if (!Walker::passesHardRules(direction, w, parent, current, nextData, edge,
                                             hardRules_) ||
                    !Walker::ngAllows(parent, w, hardRules_)) {
                    continue;
                }
                L& label = labels[w];
                Walker::extend(direction, w, parent, current, nextData, edge, edge.reducedCost,
                               updateRules_, labelSize_, label);
                label.predecessor = linkTo(parent);
                labelled[w] = true;
                queue.push_back(w);
            }
        };
        if (forward) {
            scan(graph_.forward_graph[v].edges);
        } else {
            scan(graph_.in_going(v));
        }
    }
}

template <ResourceConfiguration Config>
void RcsppOnlyOnce<Config>::solve() {
    initialize();
    // No dual before the pricer has set one: the target is then free.
    targetDual_ = graphSupport_->targetDuals.empty() ? 0 : graphSupport_->getTargetDual(0);
    const std::size_t n = graph_.num_vertices();
    const auto emptyWindow = [this](std::uint32_t v) {
        const VertexData& data = graph_.forward_graph[v].value;
        return std::int64_t{data[0]} > std::int64_t{data[1]} || !this->vertexOpen(v);
    };
    if (emptyWindow(source_) || emptyWindow(target_)) {
        return;
    }
    std::vector<L> forwardLabels(n, emptyLabel());
    std::vector<L> backwardLabels(n, emptyLabel());
    std::vector<bool> forwardLabelled(n, false);
    std::vector<bool> backwardLabelled(n, false);
    forwardLabelled[source_] = true;
    backwardLabelled[target_] = true;
    labelDirection(Direction::Forward, forwardLabels, forwardLabelled);
    labelDirection(Direction::Backward, backwardLabels, backwardLabelled);
    for (std::uint32_t u = 0; u < n; ++u) {
        // No path leaves the target or comes back to the source.
        if (!forwardLabelled[u] || u == target_) {
            continue;
        }
        const VertexData& tail = graph_.forward_graph[u].value;
        for (const EdgeRecord& record : graph_.forward_graph[u].edges) {
            const std::uint32_t w = record.target_id;
            // A path never uses an edge that the filter removed, the joining edge included.
            if (!backwardLabelled[w] || w == source_ ||
                !graphFilter_.is_existing_edge(record.value.id)) {
                continue;
            }
            splice(forwardLabels[u], backwardLabels[w], tail, graph_.forward_graph[w].value,
                   record.value);
        }
    }
}

template <ResourceConfiguration Config>
void RcsppOnlyOnce<Config>::splice(const L& forward, const L& backward,
                                             const VertexData& tail, const VertexData& head,
                                             const EdgeData& edge) {
    if (!Walker::joinFeasible(forward, backward, tail, head, edge, hardRules_)) {
        return;
    }
    const std::int64_t reducedCost = forward.cost + backward.cost + edge.reducedCost +
                                     Walker::joinCharges(forward, backward, softRules_) -
                                     targetDual_;
    // Count the edges before building the list, so that a rejected candidate allocates nothing.
    std::int64_t edgeCount = 1;
    for (const L* label = &forward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        ++edgeCount;
    }
    for (const L* label = &backward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        ++edgeCount;
    }
    if (reducedCost >= -edgeCount) {
        return;
    }
    std::vector<std::uint32_t> edges;
    edges.reserve(static_cast<std::size_t>(edgeCount));
    for (const L* label = &forward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        edges.push_back(label->edge);
    }
    std::reverse(edges.begin(), edges.end());
    edges.push_back(edge.id);
    for (const L* label = &backward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        edges.push_back(label->edge);
    }
    graphSupport_->emplacePath(reducedCost, std::move(edges), targetIdIndex_);
}

// Path costs

template <ResourceConfiguration Config>
std::int64_t RcsppOnlyOnce<Config>::calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                                         std::uint64_t,
                                                         const std::vector<double>&) const {
    return this->calculateCost(
               edges, [](const EdgeData& edge) { return edge.reducedCost; }, true) -
           targetDual_;
}

template class RcsppOnlyOnce<VE>;
template class RcsppOnlyOnce<VE_S>;
template class RcsppOnlyOnce<VE_GV>;
template class RcsppOnlyOnce<VE_GV_S>;
template class RcsppOnlyOnce<General>;
template class RcsppOnlyOnce<General_S>;

}  // namespace tarvek
