#pragma once

// One walker over a configuration's rule tuples, shared by the labeling engines: the start label
// of a direction, the hard-rule test of an extension, the extended label, the join test of a
// forward and a backward label and the rank-1 charge of a join. The fixed-width configurations
// walk their rules one by one, the General ones hand the work to their rule lists; the _S
// configurations add the ng-route rule and the three rank-1 rules, which sit behind the
// configuration's own rules in the hard and update tuples (EngineTypes.hpp).
//
// Every operation only reads the rules and the labels it is given; the rules' set-up must not
// run at the same time.

#include "graph/Direction.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/JoinLimits.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvek {

namespace detail {

// The ng-route rule's prepared step in the _S configurations; nothing in the plain ones.
template <class HardRules, std::size_t NgIndex, bool kSimplePaths>
struct NgStepOf {
    struct type {};
};

template <class HardRules, std::size_t NgIndex>
struct NgStepOf<HardRules, NgIndex, true> {
    using type = typename std::remove_cvref_t<std::tuple_element_t<NgIndex, HardRules>>::Step;
};

}  // namespace detail

template <ResourceConfiguration Config>
struct RuleWalker {
    using Types = EngineTypes<Config>;
    using Label = typename Types::Label;
    using VertexData = typename Types::VertexData;
    using EdgeData = typename Types::EdgeData;
    using HardRules = typename Types::HardRules;
    using SoftRules = typename Types::SoftRules;
    using UpdateRules = typename Types::UpdateRules;

    // The configuration's own rules, before the ng-route and rank-1 rules of the _S tuples.
    static constexpr std::size_t kHardCount =
        std::tuple_size_v<HardRules> - (Config::kSimplePaths ? 4 : 0);
    static constexpr std::size_t kUpdateCount =
        std::tuple_size_v<UpdateRules> - (Config::kSimplePaths ? 4 : 0);

    // Sets `label` to the first label of `direction` at `vertex`: no predecessor, cost 0, no
    // edge, every slot 0 (General: `labelSize` slots) and then the update rules' first values.
    // The ng-set word stays empty; a forward label enters its vertex for the rank-1 rules (their
    // counters and charges), a backward one does not. Reuses the label's resource storage.
    static void startLabel(Direction direction, std::uint32_t vertex, const VertexData& data,
                           const UpdateRules& updateRules, std::uint64_t labelSize, Label& label);

    // Whether the configuration's own hard rules accept extending `parent` over `edge` into
    // `vertex` (ng-route memory not included: ngAllows).
    static bool passesHardRules(Direction direction, std::uint32_t vertex, const Label& parent,
                                const VertexData& parentData, const VertexData& vertexData,
                                const EdgeData& edge, const HardRules& hardRules) noexcept;

    // Whether the configuration's own hard rules leave a value at the vertex (every window
    // holds one): no label, start labels included, may be made where one does not.
    static bool vertexOpen(const VertexData& data, const HardRules& hardRules) noexcept;

    // Whether the ng-route memory of `parent` allows entering `vertex` (always in the plain
    // configurations).
    static bool ngAllows(const Label& parent, std::uint32_t vertex,
                         const HardRules& hardRules) noexcept;

    // The ng-route test and word move over one edge from `from` into `vertex`, prepared once
    // for many parents at `from` (NgSetRule::Step; empty in the plain configurations) by the
    // hard tuple's rule, which the update tuple shares. The overloads of ngAllows and extend
    // that take it give what the others give.
    using NgStep = typename detail::NgStepOf<HardRules, kHardCount, Config::kSimplePaths>::type;
    static NgStep ngStep(std::uint32_t from, std::uint32_t vertex,
                         const HardRules& hardRules) noexcept;
    // The ng-route rule's revision (NgSetRule::revision; 0 in the plain configurations): steps
    // prepared under one revision hold as long as it stays.
    static std::uint64_t ngRevision(const HardRules& hardRules) noexcept;
    static bool ngAllows(const Label& parent, const NgStep& step,
                         const HardRules& hardRules) noexcept;

    // Sets `label` to `parent` extended over `edge` into `vertex`, at cost parent.cost +
    // `edgeCost`: vertex, edge, the update rules' slots, the ng-set word and the rank-1 words
    // (whose charges are added to the cost when `cutCharges`). The predecessor is left to the
    // caller. Reuses the label's resource storage.
    static void extend(Direction direction, std::uint32_t vertex, const Label& parent,
                       const VertexData& parentData, const VertexData& vertexData,
                       const EdgeData& edge, std::int64_t edgeCost,
                       const UpdateRules& updateRules, std::uint64_t labelSize, Label& label,
                       bool cutCharges = true);
    // The same with the ng-route word moved by `step` (from the parent's vertex into `vertex`,
    // prepared by ngStep with the same rule).
    static void extend(Direction direction, std::uint32_t vertex, const Label& parent,
                       const VertexData& parentData, const VertexData& vertexData,
                       const EdgeData& edge, std::int64_t edgeCost,
                       const UpdateRules& updateRules, std::uint64_t labelSize, Label& label,
                       const NgStep& step);

    // Whether a forward label at the edge's tail and a backward label at its head join into a
    // feasible path: the hard rules' join tests, then the ng-route test.
    static bool joinFeasible(const Label& forward, const Label& backward,
                             const VertexData& tailData, const VertexData& headData,
                             const EdgeData& edge, const HardRules& hardRules) noexcept;

    // joinFeasible for many forward labels against one backward label and edge: `prepare` once
    // (false: no forward label joins), then `passes` per forward label. The General
    // configurations test their rule list by slot blocks (JoinLimits); the fixed ones walk their
    // rules as joinFeasible does. One object per thread.
    class JoinTest {
    public:
        explicit JoinTest(const HardRules& hardRules)
            : hardRules_(hardRules), limits_(std::get<0>(hardRules)) {}

        bool prepare(const Label& backward, const VertexData& tailData,
                     const VertexData& headData, const EdgeData& edge) noexcept {
            backward_ = &backward;
            tailData_ = &tailData;
            headData_ = &headData;
            edge_ = &edge;
            if constexpr (Config::kDynamic) {
                return limits_.prepare(backward, tailData, headData, edge);
            } else {
                return true;
            }
        }

        // The two steps of prepare for an engine that joins many backward labels over the
        // same edges (see JoinLimits): `size` once per solve (it reads the rule list), then
        // each edge's terms once (termWords() words; none for the fixed configurations) and
        // prepare with them.
        void size(std::size_t labelSize) {
            if constexpr (Config::kDynamic) {
                limits_.size(labelSize);
            }
        }
        std::size_t termWords() const noexcept {
            if constexpr (Config::kDynamic) {
                return limits_.termWords();
            } else {
                return 0;
            }
        }
        void edgeTerms(const VertexData& tailData, const VertexData& headData,
                       const EdgeData& edge, std::int64_t* terms) const noexcept {
            if constexpr (Config::kDynamic) {
                limits_.edgeTerms(tailData, headData, edge, terms);
            }
        }
        bool prepare(const Label& backward, const std::int64_t* terms,
                     const VertexData& tailData, const VertexData& headData,
                     const EdgeData& edge) noexcept {
            backward_ = &backward;
            tailData_ = &tailData;
            headData_ = &headData;
            edge_ = &edge;
            if constexpr (Config::kDynamic) {
                return limits_.prepare(backward, terms, tailData, headData, edge);
            } else {
                return true;
            }
        }

        // Appends to out[count..] the bounds (slot, most) on a forward label's slots that the
        // fixed configurations' window and bound rules put on a join with the prepared backward
        // label and edge (the general configurations: the limit kinds' bounds that `prepare`
        // folded); `passes` stays the whole test, these only let a walk pass labels over before
        // fetching them. False when a bound lies below every int value (nothing joins).
        template <class Limit, std::size_t N>
        bool columnLimits(std::array<Limit, N>& out, std::size_t& count) const noexcept {
            if constexpr (Config::kDynamic) {
                limits_.forEachLimit([&](std::size_t slot, int most) {
                    if (count < N) {
                        out[count++] = Limit{static_cast<std::uint32_t>(slot), most};
                    }
                });
                return true;
            } else {
                bool joins = true;
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    (addLimit(std::get<I>(hardRules_), out, count, joins), ...);
                }(std::make_index_sequence<kHardCount>{});
                return joins;
            }
        }

        bool passes(const Label& forward) const noexcept {
            if constexpr (Config::kDynamic) {
                if (!limits_.passes(forward)) {
                    return false;
                }
                if constexpr (Config::kSimplePaths) {
                    return std::get<kHardCount>(hardRules_).isFeasibleSplice(forward, *backward_);
                } else {
                    return true;
                }
            } else {
                return joinFeasible(forward, *backward_, *tailData_, *headData_, *edge_,
                                    hardRules_);
            }
        }
        // passes with the ng-route step of the edge (ngStep from its tail into its head): the
        // same answer, the forward label's word moved without position look-ups. The fixed
        // configurations walk their rules as passes does.
        bool passes(const Label& forward, const NgStep& step) const noexcept {
            if constexpr (Config::kDynamic && Config::kSimplePaths) {
                return limits_.passes(forward) &&
                       std::get<kHardCount>(hardRules_).isFeasibleSplice(forward, *backward_,
                                                                         step);
            } else {
                (void)step;
                return passes(forward);
            }
        }

    private:
        // One fixed rule's bound: forward[slot] <= backward[slot] - the rule's join offset.
        template <class Rule, class Limit, std::size_t N>
        void addLimit(const Rule& rule, std::array<Limit, N>& out, std::size_t& count,
                      bool& joins) const noexcept {
            if constexpr (requires { rule.joinOffset(*tailData_, *edge_); }) {
                const std::int64_t most = std::int64_t{backward_->resources[rule.slot()]} -
                                          rule.joinOffset(*tailData_, *edge_);
                if (most < std::numeric_limits<int>::min()) {
                    joins = false;
                } else if (most < std::numeric_limits<int>::max() && count < N) {
                    out[count++] = Limit{static_cast<std::uint32_t>(rule.slot()),
                                         static_cast<int>(most)};
                }
            }
        }

        struct NoLimits {
            template <class Rule>
            explicit NoLimits(const Rule&) {}
        };
        using Limits = std::conditional_t<Config::kDynamic,
                                          JoinLimits<Label, VertexData, EdgeData>, NoLimits>;

        const HardRules& hardRules_;
        Limits limits_;
        const Label* backward_ = nullptr;
        const VertexData* tailData_ = nullptr;
        const VertexData* headData_ = nullptr;
        const EdgeData* edge_ = nullptr;
    };

    // Whether the configuration's own hard rules accept `edges` as a path from `source`, replayed
    // forward from the start label: every extension must pass them (ng-route memory not tested).
    // `edgeAt(id)` gives the graph's edge record (throwing for an unknown id), `dataOf(vertex)`
    // a vertex's data.
    template <class EdgeAt, class DataOf>
    static bool acceptsPath(std::uint32_t source, const std::vector<std::uint32_t>& edges,
                            EdgeAt&& edgeAt, DataOf&& dataOf, const HardRules& hardRules,
                            const UpdateRules& updateRules, std::uint64_t labelSize);

    // The rank-1 charges that the join adds to the two labels' costs (0 in the plain
    // configurations); never negative.
    static std::int64_t joinCharges(const Label& forward, const Label& backward,
                                    const SoftRules& softRules) noexcept;

private:
    // extend with the ng-route word given by ngWord(rule).
    template <class NgWord>
    static void extendWith(Direction direction, std::uint32_t vertex, const Label& parent,
                           const VertexData& parentData, const VertexData& vertexData,
                           const EdgeData& edge, std::int64_t edgeCost,
                           const UpdateRules& updateRules, std::uint64_t labelSize, Label& label,
                           bool cutCharges, const NgWord& ngWord);
};

// Inline implementation

template <ResourceConfiguration Config>
inline void RuleWalker<Config>::startLabel(Direction direction, std::uint32_t vertex,
                                           const VertexData& data, const UpdateRules& updateRules,
                                           std::uint64_t labelSize, Label& label) {
    label.predecessor = Label::kNoPredecessor;
    label.cost = 0;
    if constexpr (Config::kDynamic) {
        label.resources.assign(labelSize, 0);
    } else {
        (void)labelSize;
        label.resources.fill(0);
    }
    label.vertex = vertex;
    label.edge = Label::kNoEdge;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (std::get<I>(updateRules).initFirst(direction, label, data), ...);
    }(std::make_index_sequence<kUpdateCount>{});
    if constexpr (Config::kSimplePaths) {
        // A cut row counts the tail of every edge of a path: its first vertex, never its last.
        // So the forward start label enters its vertex (the path's source), while the backward
        // start label (at the target) counts nothing.
        if (direction == Direction::Forward) {
            const auto rank1 = [&](const auto& rule) {
                if (rule.cutCount() == 0) {
                    return;
                }
                const auto [increment, words] = rule.calcUpdate(label, vertex);
                label.cost += increment;
                label.resources[rule.firstSlot()] = static_cast<int>(words[0]);
                label.resources[rule.secondSlot()] = static_cast<int>(words[1]);
            };
            rank1(std::get<kUpdateCount + 1>(updateRules));
            rank1(std::get<kUpdateCount + 2>(updateRules));
            rank1(std::get<kUpdateCount + 3>(updateRules));
        }
    }
}

template <ResourceConfiguration Config>
inline bool RuleWalker<Config>::passesHardRules(Direction direction, std::uint32_t vertex,
                                                const Label& parent, const VertexData& parentData,
                                                const VertexData& vertexData, const EdgeData& edge,
                                                const HardRules& hardRules) noexcept {
    if constexpr (Config::kDynamic) {
        return std::get<0>(hardRules).isFeasible(direction, vertex, parent, parentData,
                                                 vertexData, edge);
    } else {
        (void)vertex;
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (std::get<I>(hardRules).isFeasible(direction, parent, parentData, vertexData,
                                                      edge) &&
                    ...);
        }(std::make_index_sequence<kHardCount>{});
    }
}

template <ResourceConfiguration Config>
inline bool RuleWalker<Config>::vertexOpen(const VertexData& data,
                                           const HardRules& hardRules) noexcept {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto open = [&](const auto& rule) {
            if constexpr (requires { rule.isOpen(data); }) {
                return rule.isOpen(data);
            } else {
                return true;
            }
        };
        return (open(std::get<I>(hardRules)) && ...);
    }(std::make_index_sequence<kHardCount>{});
}

template <ResourceConfiguration Config>
inline bool RuleWalker<Config>::ngAllows(const Label& parent, std::uint32_t vertex,
                                         const HardRules& hardRules) noexcept {
    if constexpr (Config::kSimplePaths) {
        return std::get<kHardCount>(hardRules).isFeasible(parent, vertex);
    } else {
        (void)parent;
        (void)vertex;
        (void)hardRules;
        return true;
    }
}

template <ResourceConfiguration Config>
inline typename RuleWalker<Config>::NgStep RuleWalker<Config>::ngStep(
    std::uint32_t from, std::uint32_t vertex, const HardRules& hardRules) noexcept {
    if constexpr (Config::kSimplePaths) {
        return std::get<kHardCount>(hardRules).step(from, vertex);
    } else {
        (void)from;
        (void)vertex;
        (void)hardRules;
        return {};
    }
}

template <ResourceConfiguration Config>
inline std::uint64_t RuleWalker<Config>::ngRevision(const HardRules& hardRules) noexcept {
    if constexpr (Config::kSimplePaths) {
        return std::get<kHardCount>(hardRules).revision();
    } else {
        (void)hardRules;
        return 0;
    }
}

template <ResourceConfiguration Config>
inline bool RuleWalker<Config>::ngAllows(const Label& parent, const NgStep& step,
                                         const HardRules& hardRules) noexcept {
    if constexpr (Config::kSimplePaths) {
        return std::get<kHardCount>(hardRules).isFeasible(parent, step);
    } else {
        (void)parent;
        (void)step;
        (void)hardRules;
        return true;
    }
}

template <ResourceConfiguration Config>
inline void RuleWalker<Config>::extend(Direction direction, std::uint32_t vertex,
                                       const Label& parent, const VertexData& parentData,
                                       const VertexData& vertexData, const EdgeData& edge,
                                       std::int64_t edgeCost, const UpdateRules& updateRules,
                                       std::uint64_t labelSize, Label& label, bool cutCharges) {
    extendWith(direction, vertex, parent, parentData, vertexData, edge, edgeCost, updateRules,
               labelSize, label, cutCharges, [&](const auto& ng) {
                   return ng.calcUpdate(parent, vertex);
               });
}

template <ResourceConfiguration Config>
inline void RuleWalker<Config>::extend(Direction direction, std::uint32_t vertex,
                                       const Label& parent, const VertexData& parentData,
                                       const VertexData& vertexData, const EdgeData& edge,
                                       std::int64_t edgeCost, const UpdateRules& updateRules,
                                       std::uint64_t labelSize, Label& label,
                                       const NgStep& step) {
    extendWith(direction, vertex, parent, parentData, vertexData, edge, edgeCost, updateRules,
               labelSize, label, true, [&](const auto& ng) {
                   if constexpr (Config::kSimplePaths) {
                       return ng.calcUpdate(parent, step);
                   } else {
                       (void)ng;
                       return 0;
                   }
               });
}

template <ResourceConfiguration Config>
template <class NgWord>
inline void RuleWalker<Config>::extendWith(Direction direction, std::uint32_t vertex,
                                           const Label& parent, const VertexData& parentData,
                                           const VertexData& vertexData, const EdgeData& edge,
                                           std::int64_t edgeCost, const UpdateRules& updateRules,
                                           std::uint64_t labelSize, Label& label,
                                           bool cutCharges, const NgWord& ngWord) {
    label.cost = parent.cost + edgeCost;
    if constexpr (Config::kDynamic) {
        label.resources.assign(labelSize, 0);
    } else {
        (void)labelSize;
        label.resources.fill(0);
    }
    label.vertex = vertex;
    label.edge = edge.id;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (std::get<I>(updateRules).calcUpdate(direction, parent, label, parentData, vertexData,
                                             edge),
         ...);
    }(std::make_index_sequence<kUpdateCount>{});
    if constexpr (Config::kSimplePaths) {
        const auto& ng = std::get<kUpdateCount>(updateRules);
        label.resources[ng.slot()] = ngWord(ng);
        const auto rank1 = [&](const auto& rule) {
            // Without cuts the words stay 0 (as filled above) and nothing is charged.
            if (rule.cutCount() == 0) {
                return;
            }
            const auto [increment, words] = rule.calcUpdate(parent, vertex);
            if (cutCharges) {
                label.cost += increment;
            }
            label.resources[rule.firstSlot()] = static_cast<int>(words[0]);
            label.resources[rule.secondSlot()] = static_cast<int>(words[1]);
        };
        rank1(std::get<kUpdateCount + 1>(updateRules));
        rank1(std::get<kUpdateCount + 2>(updateRules));
        rank1(std::get<kUpdateCount + 3>(updateRules));
    } else {
        (void)cutCharges;
        (void)ngWord;
    }
}

template <ResourceConfiguration Config>
template <class EdgeAt, class DataOf>
bool RuleWalker<Config>::acceptsPath(std::uint32_t source, const std::vector<std::uint32_t>& edges,
                                     EdgeAt&& edgeAt, DataOf&& dataOf, const HardRules& hardRules,
                                     const UpdateRules& updateRules, std::uint64_t labelSize) {
    Label current{};
    if (!vertexOpen(dataOf(source), hardRules)) return false;
    startLabel(Direction::Forward, source, dataOf(source), updateRules, labelSize, current);
    Label next{};
    for (const std::uint32_t id : edges) {
        const auto& record = edgeAt(id);
        const auto& tailData = dataOf(record.source_id);
        const auto& headData = dataOf(record.target_id);
        if (!passesHardRules(Direction::Forward, record.target_id, current, tailData, headData,
                             record.value, hardRules) ||
            !vertexOpen(headData, hardRules))
            return false;
        extend(Direction::Forward, record.target_id, current, tailData, headData, record.value, 0,
               updateRules, labelSize, next, false);
        std::swap(current, next);
    }
    return true;
}

template <ResourceConfiguration Config>
inline bool RuleWalker<Config>::joinFeasible(const Label& forward, const Label& backward,
                                             const VertexData& tailData,
                                             const VertexData& headData, const EdgeData& edge,
                                             const HardRules& hardRules) noexcept {
    const bool joins = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (std::get<I>(hardRules).isFeasibleSplice(forward, backward, tailData, headData,
                                                        edge) &&
                ...);
    }(std::make_index_sequence<kHardCount>{});
    if constexpr (Config::kSimplePaths) {
        return joins && std::get<kHardCount>(hardRules).isFeasibleSplice(forward, backward);
    } else {
        return joins;
    }
}

template <ResourceConfiguration Config>
inline std::int64_t RuleWalker<Config>::joinCharges(const Label& forward, const Label& backward,
                                                    const SoftRules& softRules) noexcept {
    if constexpr (Config::kSimplePaths) {
        std::int64_t total = 0;
        std::apply(
            [&](const auto&... rule) { ((total += rule.calcSplice(forward, backward)), ...); },
            softRules);
        return total;
    } else {
        (void)forward;
        (void)backward;
        (void)softRules;
        return 0;
    }
}

}  // namespace tarvek
