/*
 * Implements the services the labeling engines share, most of them by delegating to the graph
 * support, which holds the path pool and the target duals, or to the rule walker, which replays
 * edges through the rule tuples. The filter calls narrow one engine-owned edge filter, and the
 * prefix search reads that same filter, so an edge removed there also vanishes from the search.
 * The prefix search is the one algorithm written out here: it replays a fixed prefix into a root
 * label, corrects labels forward from it under dominance, then reads the improving paths back
 * through parent links.
 */
#include "labeling/engine/EngineBase.hpp"

#include "labeling/labels/DominanceTable.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>

namespace tarvek {

template <ResourceConfiguration Config>
EngineBase<Config>::EngineBase(Support* graphSupport, const Graph& graph,
                               const model::VertexId& source, const model::VertexId& target,
                               const HardRules& hardRules, const SoftRules& softRules,
                               const UpdateRules& updateRules,
                               const SetupDataRules& setupDataRules, std::uint64_t labelSize)
    : graphSupport_(graphSupport),
      graph_(graph),
      source_(source),
      target_(target),
      hardRules_(hardRules),
      softRules_(softRules),
      updateRules_(updateRules),
      setupDataRules_(setupDataRules),
      labelSize_(labelSize) {}

template <ResourceConfiguration Config>
EngineBase<Config>::~EngineBase() = default;

template <ResourceConfiguration Config>
void EngineBase<Config>::clearGraphSupport() {
    graphSupport_->clear();
}

template <ResourceConfiguration Config>
const std::vector<Path<>>& EngineBase<Config>::getPaths() const {
    return graphSupport_->paths;
}

template <ResourceConfiguration Config>
std::vector<Path<>>& EngineBase<Config>::getPaths() {
    return graphSupport_->paths;
}

template <ResourceConfiguration Config>
void EngineBase<Config>::setupData() {
    // The fold runs the rules in tuple order, ng-route before the rank-1 rules. The tuple itself
    // is const, but its elements are references, so the rule objects can still be changed through
    // it.
    if constexpr (Config::kSimplePaths) {
        std::apply([](auto&... rule) { (rule.setupData(), ...); }, setupDataRules_);
    }
}

template <ResourceConfiguration Config>
double EngineBase<Config>::calculateOriginalCost(const std::vector<std::uint32_t>& edges,
                                                 const std::vector<double>&) const {
    // The master prices the column and reports the objective with this value, so it holds the
    // model's costs only: rank-1 cut charges are duals and stay out.
    const std::int64_t scaled = calculateCost(
        edges,
        [](const EdgeData& edge) {
            // Rounding per edge keeps the sum in integers, so it does not depend on the order of
            // the edges. It can differ from rounding the total: two edges of 0.1234564 give 123456
            // each and 0.246912 together, not 0.246913.
            return static_cast<std::int64_t>(std::llround(1000000.0 * edge.cost));
        },
        false);
    return static_cast<double>(scaled) / 1000000.0;
}

template <ResourceConfiguration Config>
std::int64_t EngineBase<Config>::calculateReducedCost(const std::vector<std::uint32_t>& edges,
                                                      std::uint64_t,
                                                      const std::vector<double>&) const {
    // Edge reduced costs are added as the scaled integers they already are. The target index and
    // the multipliers passed in are ignored; the dual comes from the support's current state, so
    // the same path can get another value after the duals change.
    const std::int64_t cost =
        calculateCost(edges, [](const EdgeData& edge) { return edge.reducedCost; }, true);
    return cost - currentTargetDual();
}

template <ResourceConfiguration Config>
bool EngineBase<Config>::acceptsPath(const std::vector<std::uint32_t>& edges) const {
    return Walker::acceptsPath(
        source_, edges, [this](std::uint32_t id) -> const auto& { return graph_.edge(id); },
        [this](std::uint32_t vertex) -> const VertexData& { return data(vertex); }, hardRules_,
        updateRules_, labelSize_);
}

template <ResourceConfiguration Config>
void EngineBase<Config>::clearFilter() {
    graphFilter_.reset();
}

template <ResourceConfiguration Config>
bool EngineBase<Config>::setFilter(std::uint32_t level) {
    return graphSupport_->setFilter(level, graphFilter_);
}

template <ResourceConfiguration Config>
bool EngineBase<Config>::restrictEdges(const std::vector<bool>& keep) {
    graphFilter_.update_is_existing_edges(keep);
    return true;
}

template <ResourceConfiguration Config>
std::uint64_t EngineBase<Config>::eliminateByReducedCost(std::int64_t threshold) {
    const std::int64_t removed =
        graphSupport_->computeArcEliminationFilter(threshold, graphFilter_);
    // A negative count from the support is reported as nothing removed; cast directly, it would
    // become a huge unsigned number.
    return removed < 0 ? 0 : static_cast<std::uint64_t>(removed);
}

template <ResourceConfiguration Config>
typename EngineBase<Config>::Label EngineBase<Config>::makeStartLabel(Direction direction,
                                                                      std::uint32_t vertex) const {
    Label label{};
    Walker::startLabel(direction, vertex, data(vertex), updateRules_, labelSize_, label);
    return label;
}

template <ResourceConfiguration Config>
std::int64_t EngineBase<Config>::currentTargetDual() const {
    return graphSupport_->targetDuals.empty() ? 0 : graphSupport_->getTargetDual(0);
}

template <ResourceConfiguration Config>
RcsppInterface::PrefixSearch EngineBase<Config>::searchFromPrefixWith(
    const DominanceContainer& forwardTypes, const std::vector<std::uint32_t>& prefix,
    const std::vector<std::uint32_t>& banned, std::uint64_t maxLabels) const {
    PrefixSearch result;
    if constexpr (Config::kSimplePaths) {
        return result;
    } else {
        // Labels with the edge that made them and their parent, so that paths can be read back.
        struct Node {
            Label label;
            // An index into nodes rather than a pointer, as the vector reallocates while it grows.
            std::uint32_t parent;
            std::uint32_t edge;
            // Cleared when a later label dominates this one. The node stays in the vector, since
            // labels already made from it still need its parent and edge to be read back.
            bool live;
        };
        constexpr std::uint32_t kRoot = 0xFFFFFFFFu;
        constexpr std::size_t kDeadlinePollLabels = 256;
        const std::uint64_t n = graph_.num_vertices();
        const std::int64_t targetDual = currentTargetDual();
        // Set before the prefix is tested, so a prefix that cannot be labeled returns no paths but
        // counts as a finished search.
        result.complete = true;
        // The prefix as the engines would label it; a prefix they would not make begins no path.
        if (source_ >= n || !vertexOpen(source_)) return result;
        Label current = makeStartLabel(Direction::Forward, source_);
        Label next{};
        std::uint32_t at = source_;
        for (const std::uint32_t id : prefix) {
            const auto& record = graph_.edge(id);
            const std::uint32_t head = record.target_id;
            // Each edge must start where the last one ended, and the hard rules are tested on the
            // label before it is extended. With edges 1 to 2 and 3 to 4 as prefix, the second
            // fails because at is 2.
            if (record.source_id != at || at == target_ || !graphFilter_.keeps_edge(id) ||
                (head == source_ && head != target_) ||
                !Walker::passesHardRules(Direction::Forward, head, current, data(at), data(head),
                                         record.value, hardRules_) ||
                !vertexOpen(head)) {
                return result;
            }
            Walker::extend(Direction::Forward, head, current, data(at), data(head), record.value,
                           record.value.reducedCost, updateRules_, labelSize_, next, true);
            std::swap(current, next);
            at = head;
        }
        // Paths end at the target: nothing extends one that got there.
        if (at == target_ && !prefix.empty()) return result;

        const DominanceTable<Config> table(forwardTypes);
        std::vector<Node> nodes;
        std::vector<std::vector<std::uint32_t>> atVertex(n);
        std::deque<std::uint32_t> queue;
        // The root is node 0 and is not entered in atVertex, so it neither dominates nor is
        // dominated. Banned edges are refused at the root only: a label that comes back to its
        // vertex may take them, and letting the root dominate that label would lose those paths.
        nodes.push_back({std::move(current), kRoot, Label::kNoEdge, true});
        queue.push_back(0);
        std::vector<std::uint32_t> arrivals;
        const Deadline& deadline = this->deadline();
        Label candidate{};
        while (!queue.empty()) {
            const std::uint32_t index = queue.front();
            queue.pop_front();
            // Dominated while it waited in the queue; the label that replaced it has its own entry
            // there unless it stands at the target.
            if (!nodes[index].live) continue;
            const std::uint32_t v = nodes[index].label.vertex;
            if (v == target_ && index != 0) continue;
            for (const auto& edge : graph_.forward_graph[v].edges) {
                const std::uint32_t w = edge.target_id;
                if (!graphFilter_.keeps_edge(edge.value.id) || (w == source_ && w != target_))
                    continue;
                if (index == 0 &&
                    std::find(banned.begin(), banned.end(), edge.value.id) != banned.end())
                    continue;
                // Taken afresh for each edge, because the push_back below can move the nodes and
                // leave an earlier reference dangling.
                const Label& parent = nodes[index].label;
                if (!Walker::passesHardRules(Direction::Forward, w, parent, data(v), data(w),
                                             edge.value, hardRules_) ||
                    !vertexOpen(w)) {
                    continue;
                }
                Walker::extend(Direction::Forward, w, parent, data(v), data(w), edge.value,
                               edge.value.reducedCost, updateRules_, labelSize_, candidate, true);
                std::vector<std::uint32_t>& stored = atVertex[w];
                // Stored labels are tested first, so when two labels dominate each other the
                // earlier one stays and the newcomer is dropped.
                const bool dominated =
                    std::any_of(stored.begin(), stored.end(), [&](std::uint32_t s) {
                        return table.dominatesHard(nodes[s].label, candidate);
                    });
                if (dominated) continue;
                std::erase_if(stored, [&](std::uint32_t s) {
                    if (!table.dominatesHard(candidate, nodes[s].label)) return false;
                    nodes[s].live = false;
                    return true;
                });
                // The root counts towards the limit: with maxLabels 1, the first undominated label
                // already ends the search as incomplete. The deadline is looked at only when the
                // node count is a multiple of 256.
                if (nodes.size() >= maxLabels ||
                    (nodes.size() % kDeadlinePollLabels == 0 && deadline.passed())) {
                    result.complete = false;
                    result.paths.clear();
                    return result;
                }
                const auto made = static_cast<std::uint32_t>(nodes.size());
                nodes.push_back({candidate, index, edge.value.id, true});
                stored.push_back(made);
                if (w == target_) {
                    arrivals.push_back(made);
                } else {
                    queue.push_back(made);
                }
            }
        }
        // Every arrival, dominated later or not, is a path of the set.
        for (const std::uint32_t arrival : arrivals) {
            std::vector<std::uint32_t> edges;
            // Edges are collected from last to first down to the root, then the prefix is added
            // backwards and the whole is reversed. With prefix 4, 7 and then edges 9, 2, the list
            // grows as 2, 9, 7, 4 and ends as 4, 7, 9, 2.
            for (std::uint32_t k = arrival; k != 0; k = nodes[k].parent)
                edges.push_back(nodes[k].edge);
            edges.insert(edges.end(), prefix.rbegin(), prefix.rend());
            std::reverse(edges.begin(), edges.end());
            // The label's cost lacks the target's dual, which is subtracted here once. With three
            // edges, a result of -3 is dropped and -4 is kept.
            const std::int64_t reducedCost = nodes[arrival].label.cost - targetDual;
            // As the engines accept: more than one scaled unit per edge below 0.
            if (reducedCost >= -static_cast<std::int64_t>(edges.size())) continue;
            result.paths.push_back(Path<>{reducedCost, 0, std::move(edges), {}});
        }
        // Cheapest first; the stable sort leaves paths of equal cost in the order their labels
        // reached the target.
        std::stable_sort(result.paths.begin(), result.paths.end(),
                         [](const Path<>& a, const Path<>& b) { return a.cost < b.cost; });
        return result;
    }
}

// The header declares these same instantiations extern, so a new configuration must be added in
// both places to link.
template class EngineBase<VE>;
template class EngineBase<VE_S>;
template class EngineBase<VE_GV>;
template class EngineBase<VE_GV_S>;
template class EngineBase<General>;
template class EngineBase<General_S>;

}  // namespace tarvek
