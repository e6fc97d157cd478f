/*
 * Looks for source-to-target paths of negative reduced cost while giving each vertex at most one
 * label per direction. solve() sizes the edge filter, labels forward from the source and backward
 * from the target, and then tries each surviving edge between a forward-labelled tail and a
 * backward-labelled head as a joining edge. Labels are chained by the address of their parent, and
 * splice() walks both chains to rebuild the edge list for the graph support. The replay methods
 * price a given edge list by running the same update rules forward along it.
 */
#include "labeling/labels/RcsppOnlyOnce.hpp"

#include "runtime/Settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tarvek {
namespace {

// Tells at compile time whether a rule in a tuple is an ng-set rule. The primary template answers
// no and the partial specialization answers yes for any configuration; the rule loops below use
// such answers to pick the matching call signature.
template <class T>
struct IsNgRule : std::false_type {};
template <class C>
struct IsNgRule<NgSetRule<C>> : std::true_type {};

template <class T>
struct IsRank1Rule : std::false_type {};
template <class C, std::uint8_t K>
struct IsRank1Rule<Rank1Rule<C, K>> : std::true_type {};

template <class T>
struct IsHardRuleVector : std::false_type {};
template <class L, class VD, class ED>
struct IsHardRuleVector<HardRuleVector<L, VD, ED>> : std::true_type {};

// The rule loops pass decltype(rule), which is a const reference, so the qualifiers must be
// stripped first; otherwise the specializations above would not match.
template <class Rule>
constexpr bool kIsNg = IsNgRule<std::remove_cvref_t<Rule>>::value;
template <class Rule>
constexpr bool kIsRank1 = IsRank1Rule<std::remove_cvref_t<Rule>>::value;
template <class Rule>
constexpr bool kIsHardList = IsHardRuleVector<std::remove_cvref_t<Rule>>::value;

// The pointer held in a label's link, and back. Label vectors are sized once per solve, so the
// addresses stay valid until the join has finished.
template <class L>
std::uint64_t linkTo(const L& label) noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&label));
}

template <class L>
const L& linked(std::uint64_t link) noexcept {
    // The integer carries no type and no validity mark: L must be the type given to linkTo, and
    // the caller must rule out kNoPredecessor first.
    return *reinterpret_cast<const L*>(static_cast<std::uintptr_t>(link));
}

}  // namespace

// The graph support is kept by address, so it must outlive this object.
template <class G, class L, class HR, class SR, class UR>
RcsppOnlyOnce<G, L, HR, SR, UR>::RcsppOnlyOnce(Logger& logger, Settings& settings,
                                               GraphSupport<G>& graphSupport, const G& graph,
                                               const model::VertexId& source,
                                               const model::VertexId& target,
                                               const HR& hardRules, const SR& softRules,
                                               const UR& updateRules, std::uint64_t labelSize)
    : logger_(logger),
      settings_(settings),
      graphSupport_(&graphSupport),
      graph_(graph),
      source_(source),
      target_(target),
      hardRules_(hardRules),
      softRules_(softRules),
      updateRules_(updateRules),
      labelSize_(labelSize) {}

template <class G, class L, class HR, class SR, class UR>
RcsppOnlyOnce<G, L, HR, SR, UR>::~RcsppOnlyOnce() = default;

template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::initialize() {
    // Sizing happens once. Later solves return here and keep the filter as it stands, so edges
    // removed between two solves stay removed.
    if (initialized_) {
        return;
    }
    initialized_ = true;
    graphFilter_.resize_vertices(graph_.num_vertices());
    graphFilter_.resize_edges(graph_.num_edges());
}

template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::clearGraphSupport() {
    graphSupport_->clear();
}

template <class G, class L, class HR, class SR, class UR>
const std::vector<Path<>>& RcsppOnlyOnce<G, L, HR, SR, UR>::getPaths() const {
    return graphSupport_->paths;
}

// Both overloads return the support's own list, not a copy, so a change made through this one is a
// change to what the support holds.
template <class G, class L, class HR, class SR, class UR>
std::vector<Path<>>& RcsppOnlyOnce<G, L, HR, SR, UR>::getPaths() {
    return graphSupport_->paths;
}

template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::clearFilter() {
    graphFilter_.reset();
}

// graphFilter_ is the one filter shared with the search: labelDirection and solve test each edge
// against it, so what this call leaves there applies from the next solve on.
template <class G, class L, class HR, class SR, class UR>
bool RcsppOnlyOnce<G, L, HR, SR, UR>::setFilter(std::uint32_t filterSize) {
    return graphSupport_->setFilter(filterSize, graphFilter_);
}

template <class G, class L, class HR, class SR, class UR>
std::uint64_t RcsppOnlyOnce<G, L, HR, SR, UR>::eliminateByReducedCost(std::int64_t threshold) {
    return static_cast<std::uint64_t>(
        graphSupport_->computeArcEliminationFilter(threshold, graphFilter_));
}

// Labels and rules

template <class G, class L, class HR, class SR, class UR>
L RcsppOnlyOnce<G, L, HR, SR, UR>::emptyLabel() const {
    // A placeholder for a vertex that is not reached yet. Its resources hold no usable values, and
    // for run-time sized labels possibly no slots, so a label counts only once its flag in the
    // labelled vector is set.
    L label{};
    label.predecessor = L::kNoPredecessor;
    label.cost = 0;
    label.vertex = std::numeric_limits<typename L::VertexId>::max();
    label.edge = L::kNoEdge;
    return label;
}

template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::initStartLabel(Direction direction, L& label,
                                                     model::VertexId vertex) const {
    label.predecessor = L::kNoPredecessor;
    label.cost = 0;
    // The rules write by slot index, so the slots must exist and be zero before any rule runs. A
    // run-time sized label gets labelSize_ of them here.
    if constexpr (L::kDynamic) {
        label.resources.assign(labelSize_, 0);
    } else {
        label.resources.fill(0);
    }
    label.vertex = vertex;
    label.edge = L::kNoEdge;
    const VertexData& data = graph_.forward_graph[vertex].value;
    // The memory words start empty (zero); only the resource rules have first values. A cut row
    // counts a path's first vertex (the tail of its first edge): the forward start label enters
    // it for the rank-1 rules.
    std::apply(
        [&](const auto&... rule) {
            (
                [&] {
                    if constexpr (!kIsNg<decltype(rule)> && !kIsRank1<decltype(rule)>) {
                        rule.initFirst(direction, label, data);
                    }
                }(),
                ...);
        },
        updateRules_);
    // The backward start label stands for the end of the path, so no rank-1 step is made for it.
    if (direction != Direction::Forward) return;
    std::apply(
        [&](const auto&... rule) {
            (
                [&] {
                    if constexpr (kIsRank1<decltype(rule)>) {
                        if (rule.cutCount() != 0) {
                            // The label acts as its own parent here: calcUpdate reads the memory
                            // words as they stand, then the returned pair replaces them. The
                            // charge means that a start label can have a nonzero cost before any
                            // edge is taken.
                            const auto [charge, words] = rule.calcUpdate(label, vertex);
                            label.resources[rule.firstSlot()] = words[0];
                            label.resources[rule.secondSlot()] = words[1];
                            label.cost += charge;
                        }
                    }
                }(),
                ...);
        },
        updateRules_);
}

// Asks whether parent, which sits at the vertex of current, may move on to next. In a backward
// search next is the tail of the edge, so the edge is crossed against its own direction. The
// method is noexcept, so a rule that throws would end the program.
template <class G, class L, class HR, class SR, class UR>
bool RcsppOnlyOnce<G, L, HR, SR, UR>::isFeasibleExtension(Direction direction, const L& parent,
                                                          std::uint32_t next,
                                                          const VertexData& current,
                                                          const VertexData& nextData,
                                                          const EdgeData& edge) const noexcept {
    // Tuple order: the resource rules first, then the ng memory; rank-1 memory never refuses.
    return std::apply(
        [&](const auto&... rule) {
            // The fold over && stops at the first rule that refuses, so later rules are not
            // evaluated; an empty tuple would accept.
            return ([&] {
                using Rule = decltype(rule);
                if constexpr (kIsNg<Rule>) {
                    return rule.isFeasible(parent, next);
                } else if constexpr (kIsRank1<Rule>) {
                    return true;
                } else if constexpr (kIsHardList<Rule>) {
                    // A rule list takes the vertex id as well as the vertex data, unlike the
                    // single resource rules below.
                    return rule.isFeasible(direction, next, parent, current, nextData, edge);
                } else {
                    return rule.isFeasible(direction, parent, current, nextData, edge);
                }
            }() && ...);
        },
        hardRules_);
}

// Fills the resources of label from those of parent. The caller must have sized the resources and
// set label.cost already, because the rank-1 charge is added to that cost, not stored over it.
// Callers pass two distinct labels, so the parent's values stay intact while the rules run.
template <class G, class L, class HR, class SR, class UR>
template <bool ChargeRank1>
void RcsppOnlyOnce<G, L, HR, SR, UR>::updateLabel(Direction direction, const L& parent, L& label,
                                                  std::uint32_t next, const VertexData& current,
                                                  const VertexData& nextData,
                                                  const EdgeData& edge) const noexcept {
    std::apply(
        [&](const auto&... rule) {
            (
                [&] {
                    using Rule = decltype(rule);
                    if constexpr (kIsNg<Rule>) {
                        label.resources[rule.slot()] = rule.calcUpdate(parent, next);
                    } else if constexpr (kIsRank1<Rule>) {
                        const auto [charge, words] = rule.calcUpdate(parent, next);
                        label.resources[rule.firstSlot()] = words[0];
                        label.resources[rule.secondSlot()] = words[1];
                        // With ChargeRank1 false the memory words still advance, so the counters
                        // stay right for later steps; only the cost is left alone.
                        if constexpr (ChargeRank1) {
                            label.cost += charge;
                        }
                    } else {
                        rule.calcUpdate(direction, parent, label, current, nextData, edge);
                    }
                }(),
                ...);
        },
        updateRules_);
}

// Tests whether a forward label at the tail and a backward label at the head can be connected by
// this edge. Rank-1 rules do not refuse a join; they price it in joinCharge.
template <class G, class L, class HR, class SR, class UR>
bool RcsppOnlyOnce<G, L, HR, SR, UR>::isFeasibleJoin(const L& forward, const L& backward,
                                                     const VertexData& tail,
                                                     const VertexData& head,
                                                     const EdgeData& edge) const noexcept {
    return std::apply(
        [&](const auto&... rule) {
            return ([&] {
                using Rule = decltype(rule);
                if constexpr (kIsNg<Rule>) {
                    return rule.isFeasibleSplice(forward, backward);
                } else if constexpr (kIsRank1<Rule>) {
                    return true;
                } else {
                    return rule.isFeasibleSplice(forward, backward, tail, head, edge);
                }
            }() && ...);
        },
        hardRules_);
}

template <class G, class L, class HR, class SR, class UR>
std::int64_t RcsppOnlyOnce<G, L, HR, SR, UR>::joinCharge(const L& forward,
                                                         const L& backward) const noexcept {
    // What the cuts owe for the counters that the two halves carry into the join vertex: the
    // same charge as the exact engine's join, so that a joined path is priced as its replay.
    return std::apply(
        [&](const auto&... rule) {
            // The fold starts from a 64-bit zero, so a configuration without rank-1 rules gets 0
            // and the sum does not depend on the type of a rule's charge.
            return (std::int64_t{0} + ... + [&]() -> std::int64_t {
                if constexpr (kIsRank1<decltype(rule)>) {
                    return rule.calcSplice(forward, backward);
                } else {
                    return 0;
                }
            }());
        },
        updateRules_);
}

// One list without a backward form is enough to switch the whole backward search off, even when
// the setting is on.
template <class G, class L, class HR, class SR, class UR>
bool RcsppOnlyOnce<G, L, HR, SR, UR>::bidirectional() const noexcept {
    // Set and bit rules have no exact backward extension: their lists are labeled forward only,
    // and every path is then joined with the target's start label.
    return settings_.Spp_UseBidirectional &&
           std::apply(
               [](const auto&... rule) {
                   return ([&] {
                       if constexpr (kIsHardList<decltype(rule)>) {
                           return rule.bidirectional();
                       } else {
                           return true;
                       }
                   }() && ...);
               },
               hardRules_);
}

// Search

template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::labelDirection(Direction direction, std::vector<L>& labels,
                                                     std::vector<bool>& labelled) const {
    const bool forward = direction == Direction::Forward;
    const model::VertexId start = forward ? source_ : target_;
    // This must come before the early return: in forward-only mode solve() still joins with the
    // target's start label. With only the target labelled on the backward side, the joins are
    // limited to edges that enter the target.
    initStartLabel(direction, labels[start], start);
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
        const L& parent = labels[v];
        const VertexData& current = graph_.forward_graph[v].value;
        const auto scan = [&](const auto& records) {
            for (const EdgeRecord& record : records) {
                // Forward records name the head, the reverse graph's records the tail.
                const std::uint32_t w = record.target_id;
                const EdgeData& edge = record.value;
                // The first feasible extension to reach w claims it, and later ones are skipped
                // even if cheaper, so the order of the edge records affects the result. The start
                // is refused as well, so no chain can pass through it again.
                if (!graphFilter_.is_existing_edge(edge.id) || labelled[w] || w == start) {
                    continue;
                }
                const VertexData& nextData = graph_.forward_graph[w].value;
                // A refusal leaves w unmarked, so another parent may still reach it.
                if (!isFeasibleExtension(direction, parent, w, current, nextData, edge)) {
                    continue;
                }
                L& label = labels[w];
                label.predecessor = linkTo(parent);
                // The edge part of the cost comes first and updateLabel adds any rank-1 charge on
                // top. A parent cost of -3, an edge of 5 and a charge of 1 give 2, then 3.
                label.cost = parent.cost + edge.reducedCost;
                if constexpr (L::kDynamic) {
                    label.resources.assign(labelSize_, 0);
                } else {
                    label.resources.fill(0);
                }
                label.vertex = w;
                label.edge = edge.id;
                updateLabel<true>(direction, parent, label, w, current, nextData, edge);
                // Marking w at the moment it is queued keeps it from being queued again, and from
                // having its label rewritten after its own children have been computed from it.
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

// Runs one full search. Paths are handed to the graph support as they are found, and the list it
// already holds is not cleared here.
template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::solve() {
    initialize();
    // No dual before the pricer has set one: the target is then free.
    targetDual_ = graphSupport_->targetDuals.empty() ? 0 : graphSupport_->getTargetDual(0);
    const std::size_t n = graph_.num_vertices();
    // Both vectors get their final size before any label is linked, since a reallocation would
    // leave the stored parent addresses dangling. They live until the end of this method, which
    // covers the chain walks in splice().
    std::vector<L> forwardLabels(n, emptyLabel());
    std::vector<L> backwardLabels(n, emptyLabel());
    std::vector<bool> forwardLabelled(n, false);
    std::vector<bool> backwardLabelled(n, false);
    // Marking the two ends up front does two jobs: it keeps the searches from labelling their own
    // start again, and it lets the start labels take part in the joins below.
    forwardLabelled[source_] = true;
    backwardLabelled[target_] = true;
    labelDirection(Direction::Forward, forwardLabels, forwardLabelled);
    labelDirection(Direction::Backward, backwardLabels, backwardLabelled);
    // Each edge gives at most one candidate, but one path can come up through several of its
    // edges. With source s, target t and path s-a-t, the edge s-a may join the start label of s
    // with the backward label of a, and the edge a-t may join the forward label of a with the
    // start label of t.
    for (std::uint32_t u = 0; u < n; ++u) {
        if (!forwardLabelled[u]) {
            continue;
        }
        const VertexData& tail = graph_.forward_graph[u].value;
        for (const EdgeRecord& record : graph_.forward_graph[u].edges) {
            const std::uint32_t w = record.target_id;
            // A path never uses an edge that the filter removed, the joining edge included.
            if (!backwardLabelled[w] || !graphFilter_.is_existing_edge(record.value.id)) {
                continue;
            }
            splice(forwardLabels[u], backwardLabels[w], tail, graph_.forward_graph[w].value,
                   record.value);
        }
    }
}

template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::splice(const L& forward, const L& backward,
                                             const VertexData& tail, const VertexData& head,
                                             const EdgeData& edge) {
    if (!isFeasibleJoin(forward, backward, tail, head, edge)) {
        return;
    }
    // The joining edge belongs to neither half, so its reduced cost is added here. For example,
    // halves of -6 and 2, an edge of -1, a join charge of 1 and a target dual of 3 give -7.
    const std::int64_t reducedCost = forward.cost + backward.cost + edge.reducedCost +
                                     joinCharge(forward, backward) - targetDual_;
    // Count the edges before building the list, so that a rejected candidate allocates nothing.
    std::int64_t edgeCount = 1;
    // The count starts at 1 for the joining edge. A start label has no predecessor and adds
    // nothing, so the walk counts exactly one edge per label after the start.
    for (const L* label = &forward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        ++edgeCount;
    }
    for (const L* label = &backward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        ++edgeCount;
    }
    // The bar drops by one cost unit per edge, and reaching it is not enough. A path of 4 edges is
    // rejected at -4 and kept at -5.
    if (reducedCost >= -edgeCount) {
        return;
    }
    std::vector<std::uint32_t> edges;
    edges.reserve(static_cast<std::size_t>(edgeCount));
    for (const L* label = &forward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        edges.push_back(label->edge);
    }
    // The forward chain runs from the join back to the source, so it is collected in reverse,
    // while the backward chain already runs towards the target. With edges 1, 2 before the join,
    // edge 3 joining and 4, 5 after it, the walk collects 2, 1, the reversal gives 1, 2, and the
    // rest is appended as 3, 4, 5.
    std::reverse(edges.begin(), edges.end());
    edges.push_back(edge.id);
    for (const L* label = &backward; label->predecessor != L::kNoPredecessor;
         label = &linked<L>(label->predecessor)) {
        edges.push_back(label->edge);
    }
    graphSupport_->emplacePath(reducedCost, std::move(edges), targetIdIndex_);
}

// Path costs

template <class G, class L, class HR, class SR, class UR>
L RcsppOnlyOnce<G, L, HR, SR, UR>::replayStart() const {
    // Uses the same start label as the forward search, including the rank-1 charge for the source,
    // so a replay begins at the same cost.
    L label = emptyLabel();
    initStartLabel(Direction::Forward, label, source_);
    return label;
}

// Moves parent along one edge without testing the hard rules, so an infeasible edge list is still
// evaluated. The parent must sit at the tail of the record: its vertex supplies the data of the
// current end, and no check is made that the edge starts there.
template <class G, class L, class HR, class SR, class UR>
void RcsppOnlyOnce<G, L, HR, SR, UR>::replayStep(const L& parent, L& label,
                                                 const EdgeRecord& record,
                                                 bool chargeRank1) const {
    const std::uint32_t next = record.target_id;
    // Replay labels are reused from step to step, so a link to the parent would soon point at
    // overwritten data.
    label.predecessor = L::kNoPredecessor;
    // The edge's own cost is left out on purpose of the division of work here: the caller adds it
    // after the step.
    label.cost = parent.cost;
    if constexpr (L::kDynamic) {
        label.resources.assign(labelSize_, 0);
    } else {
        label.resources.fill(0);
    }
    label.vertex = next;
    label.edge = record.value.id;
    const VertexData& current = graph_.forward_graph[parent.vertex].value;
    const VertexData& nextData = graph_.forward_graph[next].value;
    if (chargeRank1) {
        updateLabel<true>(Direction::Forward, parent, label, next, current, nextData,
                          record.value);
    } else {
        updateLabel<false>(Direction::Forward, parent, label, next, current, nextData,
                           record.value);
    }
}

// Prices a path given as edge ids in order from the source; the two unnamed parameters have no
// effect. The target dual is the value stored by solve(). An empty list gives the start label's
// cost minus that dual.
template <class G, class L, class HR, class SR, class UR>
std::int64_t RcsppOnlyOnce<G, L, HR, SR, UR>::calculateReducedCost(
    const std::vector<std::uint32_t>& edges, std::uint64_t,
    const std::vector<double>&) const {
    L current = replayStart();
    // Two labels take turns as parent and child, so the replay needs no label per edge. The swap
    // after each step puts the newest label in current, and replayStep resets the other before it
    // is filled again.
    L next = current;
    for (const std::uint32_t id : edges) {
        const EdgeRecord& record = graph_.edge(id);
        replayStep(current, next, record, true);
        // With a start cost of 0, edges of -4 and 1, a rank-1 charge of 2 on the second step and a
        // target dual of 3, the cost runs 0, -4, -1 and the result is -4.
        next.cost += record.value.reducedCost;
        std::swap(current, next);
    }
    return current.cost - targetDual_;
}

template <class G, class L, class HR, class SR, class UR>
double RcsppOnlyOnce<G, L, HR, SR, UR>::calculateOriginalCost(
    const std::vector<std::uint32_t>& edges, const std::vector<double>&) const {
    const double scale = graph_.getScaleFactor();
    // Each edge is rounded on its own, halves away from zero.
    const std::int64_t cost = calculateCost(
        edges, [scale](const EdgeData& edge) { return std::llround(scale * edge.cost); });
    // Dividing by the scale returns to the unit of the edge costs, but the rounding stays in the
    // result. At scale 10, two edges of 0.25 become 3 each, so their sum of 6 gives 0.6 and not
    // 0.5.
    return static_cast<double>(cost) / scale;
}

// The member templates are defined in this source file, so a combination of graph, label and rules
// used elsewhere needs an explicit instantiation such as these.
template class RcsppOnlyOnce<
    graph::GraphVE, VE::LabelType,
    std::tuple<const onlyonce::HardWindow<VE, VertexDataVE, instance::EdgeDataVE>&>, std::tuple<>,
    std::tuple<const onlyonce::UpdateWindow<VE, VertexDataVE, instance::EdgeDataVE>&>>;
// Memory is placed after the window rule, which gives isFeasibleExtension the order it relies on:
// resources first, then the ng memory.
template class RcsppOnlyOnce<
    graph::GraphVE, VE_S::LabelType,
    onlyonce::Cat<std::tuple<const onlyonce::HardWindow<VE_S, VertexDataVE, instance::EdgeDataVE>&>,
                  onlyonce::Memory<VE_S>>,
    onlyonce::SoftMemory<VE_S>,
    onlyonce::Cat<
        std::tuple<const onlyonce::UpdateWindow<VE_S, VertexDataVE, instance::EdgeDataVE>&>,
        onlyonce::Memory<VE_S>>>;
template class RcsppOnlyOnce<
    graph::GraphVEGV, VE_GV::LabelType,
    std::tuple<const onlyonce::HardWindow<VE_GV, VertexDataVEGV, instance::EdgeDataVE>&,
               const onlyonce::HardBound<VE_GV>&>,
    std::tuple<>,
    std::tuple<const onlyonce::UpdateWindow<VE_GV, VertexDataVEGV, instance::EdgeDataVE>&,
               const onlyonce::UpdateBound<VE_GV>&>>;
template class RcsppOnlyOnce<
    graph::GraphVEGV, VE_GV_S::LabelType,
    onlyonce::Cat<
        std::tuple<const onlyonce::HardWindow<VE_GV_S, VertexDataVEGV, instance::EdgeDataVE>&,
                   const onlyonce::HardBound<VE_GV_S>&>,
        onlyonce::Memory<VE_GV_S>>,
    onlyonce::SoftMemory<VE_GV_S>,
    onlyonce::Cat<
        std::tuple<const onlyonce::UpdateWindow<VE_GV_S, VertexDataVEGV, instance::EdgeDataVE>&,
                   const onlyonce::UpdateBound<VE_GV_S>&>,
        onlyonce::Memory<VE_GV_S>>>;
// These tuples hold non-const references, yet the rule loops bind each rule as const auto&, so
// only const members of a rule can be called there.
template class RcsppOnlyOnce<graph::GraphGeneral, General::LabelType,
                             std::tuple<onlyonce::GeneralHard&>, std::tuple<>,
                             std::tuple<onlyonce::GeneralUpdate&>>;
template class RcsppOnlyOnce<
    graph::GraphGeneral, General_S::LabelType,
    onlyonce::Cat<std::tuple<onlyonce::GeneralHard&>, onlyonce::Memory<General_S>>,
    onlyonce::SoftMemory<General_S>,
    onlyonce::Cat<std::tuple<onlyonce::GeneralUpdate&>, onlyonce::Memory<General_S>>>;

}  // namespace tarvek
