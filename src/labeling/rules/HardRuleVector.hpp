#pragma once

// Hard resource rules: whether a label may be extended over an edge, and whether a forward and a
// backward label may be joined over an edge. Each kind reads one slot (or one block of slots) of
// the label and a few columns of the vertex and edge data that the graph conversion laid out.
//
// Every kind reads the `words()` consecutive slots from `slot()`: one for all but the bit kinds.
//
// Terms: x is the parent's slot value; cur/next are the data of the current vertex (where the
// label is) and of the next vertex (where the new label will be); forward the current vertex is
// the edge's tail, backward its head. Resource sums are exact (64-bit): no 32-bit overflow.
//
// Bidirectional labeling: the window and bound kinds have exact backward extensions and joins
// (a forward and a backward label join exactly when the path they make is feasible). The set and
// bit kinds do not: what a block must hold at a vertex depends on everything the path did before
// it, which a backward label does not know. They refuse every backward extension, and their join
// is the forward extension test of the forward label into the edge's head: exact against a
// backward start label at the target, the only backward label an engine joins when a rule list
// holding them labels forward only (HardRuleVector::bidirectional).
//
// A bit-set block is `words` consecutive slots; bit b lives in slot first + b / 32. A bit code v
// in the vertex data means: 0 nothing, INT_MIN "block empty", INT_MAX "block full", v > 0 bit v-1
// set, v < 0 bit -v-1 cleared. Codes are checked by `checkVertexData` before labeling, so that
// no code addresses a bit outside its block.
//
// Template parameters: the label type, the vertex data (std::array or std::vector of int32) and
// the edge data (`instance::EdgeDataTemplate`) of a configuration.

#include "graph/Direction.hpp"
#include "graph/EdgeData.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/RuleSupport.hpp"
#include "runtime/Assert.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace tarvek {

// Time-window style rule: the slot plus the edge's consumption must not pass the next vertex's
// upper bound (forward); backward the next vertex's lower bound plus the consumption must not
// pass the slot.
template <class L, class VD, class ED>
class HardWindowRuleVE : public RuleSlot {
public:
    static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
    // The slot's dominance type: the kind's own.
    static constexpr DominanceType dominanceType() noexcept { return kDominanceType; }

    HardWindowRuleVE(std::uint64_t slot, std::uint64_t lowerBoundColumn,
                     std::uint64_t upperBoundColumn, std::uint64_t consumptionColumn,
                     std::string name);

    bool isFeasible(Direction direction, const L& label, const VD& current, const VD& next,
                    const ED& edge) const noexcept;
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;
    // The same join test as a limit: the pair joins exactly when the forward label's slot is at
    // most the backward label's slot less this (64-bit sums: the limit may lie outside the int
    // range). It depends on the edge and its tail only.
    std::int64_t joinOffset(const VD& tail, const ED& edge) const noexcept;
    // Whether the vertex's window holds any value. The extension test compares only one end of
    // it, so a vertex whose lower bound lies above its upper bound must be refused apart.
    bool isOpen(const VD& vertex) const noexcept {
        return vertex[lowerBoundColumn_] <= vertex[upperBoundColumn_];
    }
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}

    // Slots read from slot() on.
    std::uint64_t words() const noexcept { return 1; }
    std::uint64_t lowerBoundColumn() const noexcept { return lowerBoundColumn_; }
    std::uint64_t upperBoundColumn() const noexcept { return upperBoundColumn_; }
    std::uint64_t consumptionColumn() const noexcept { return consumptionColumn_; }

private:
    std::uint64_t lowerBoundColumn_;
    std::uint64_t upperBoundColumn_;
    std::uint64_t consumptionColumn_;
};

// As HardWindowRuleVE with the consumption a vertex datum of the edge's tail.
template <class L, class VD, class ED>
class HardWindowRuleVV : public RuleSlot {
public:
    static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
    // The slot's dominance type: the kind's own.
    static constexpr DominanceType dominanceType() noexcept { return kDominanceType; }

    HardWindowRuleVV(std::uint64_t slot, std::uint64_t consumptionColumn,
                     std::uint64_t lowerBoundColumn, std::uint64_t upperBoundColumn,
                     std::string name);

    bool isFeasible(Direction direction, const L& label, const VD& current, const VD& next,
                    const ED& edge) const noexcept;
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;
    // The same join test as a limit: the pair joins exactly when the forward label's slot is at
    // most the backward label's slot less this (64-bit sums: the limit may lie outside the int
    // range). It depends on the edge and its tail only.
    std::int64_t joinOffset(const VD& tail, const ED& edge) const noexcept;
    // Whether the vertex's window holds any value. The extension test compares only one end of
    // it, so a vertex whose lower bound lies above its upper bound must be refused apart.
    bool isOpen(const VD& vertex) const noexcept {
        return vertex[lowerBoundColumn_] <= vertex[upperBoundColumn_];
    }
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}

    // Slots read from slot() on.
    std::uint64_t words() const noexcept { return 1; }

private:
    std::uint64_t consumptionColumn_;
    std::uint64_t lowerBoundColumn_;
    std::uint64_t upperBoundColumn_;
};

// Capacity: the load plus the tail's demand must not pass the next vertex's bound (forward);
// backward the slot is the largest load a path may bring to the vertex and must cover the next
// vertex's demand on top of the smallest load a path can bring there: 0 while no demand is
// negative. A negative demand (a delivery that frees room) lets a load fall below 0 by an
// amount no bound of the data limits on walks, so with one the backward test accepts.
template <class L, class VD, class ED>
class HardBoundRuleGV : public RuleSlot {
public:
    static constexpr DominanceType kDominanceType = DominanceType::LessEqual;
    // The slot's dominance type: the kind's own.
    static constexpr DominanceType dominanceType() noexcept { return kDominanceType; }

    HardBoundRuleGV(std::uint64_t slot, std::uint64_t demandColumn, std::uint64_t boundColumn,
                    std::string name);

    // Whether `vertex` holds a negative demand other than a reset. setNegativeDemands tells the
    // rule whether some vertex of its graph does: before labeling, whenever the data change.
    bool hasNegativeDemand(const VD& vertex) const noexcept {
        const std::int32_t demand = vertex[demandColumn_];
        // A reset empties the load; it never leaves it below 0.
        return demand < 0 && demand != detail::kResetValue;
    }
    void setNegativeDemands(bool negative) noexcept { negativeDemands_ = negative; }
    // setNegativeDemands from the graph's vertex data (forward_graph[v].value of a graph
    // container).
    template <class Vertices>
    void fitDemands(const Vertices& vertices) noexcept {
        bool negative = false;
        for (const auto& vertex : vertices) negative = negative || hasNegativeDemand(vertex.value);
        setNegativeDemands(negative);
    }

    bool isFeasible(Direction direction, const L& label, const VD& current, const VD& next,
                    const ED& edge) const noexcept;
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;
    // The same join test as a limit: the pair joins exactly when the forward label's slot is at
    // most the backward label's slot less this (64-bit sums: the limit may lie outside the int
    // range). It depends on the edge and its tail only.
    std::int64_t joinOffset(const VD& tail, const ED& edge) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}

    // Slots read from slot() on.
    std::uint64_t words() const noexcept { return 1; }

private:
    std::uint64_t demandColumn_;
    std::uint64_t boundColumn_;
    bool negativeDemands_ = false;
};

// Every bit set in the slot must also be set in the next vertex's mask. Forward only.
template <class L, class VD, class ED>
class HardMutuallyExclusiveSetRuleVV : public RuleSlot {
public:
    static constexpr DominanceType kDominanceType = DominanceType::Subset;
    // The slot's dominance type: the kind's own.
    static constexpr DominanceType dominanceType() noexcept { return kDominanceType; }

    HardMutuallyExclusiveSetRuleVV(std::uint64_t slot, std::uint64_t maskColumn, std::string name);

    bool isFeasible(Direction direction, const L& label, const VD& current, const VD& next,
                    const ED& edge) const noexcept;
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;
    // The same join test as a mask: the pair joins exactly when the forward label's slot has no
    // bit of it.
    std::uint32_t joinForbidden(const VD& head) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}

    // Slots read from slot() on.
    std::uint64_t words() const noexcept { return 1; }

private:
    std::uint64_t maskColumn_;
};

// Bit-set exclusion by the next vertex's code: +k needs bit k-1 clear, -k needs it set, INT_MIN
// an empty block, INT_MAX a full one. Forward only.
template <class L, class VD, class ED>
class HardBitExclusiveRule : public RuleSlot {
public:
    static constexpr DominanceType kDominanceType = DominanceType::Subset;
    // Subset while no vertex code asks for a bit to be set (a negative code other than INT_MIN, or
    // INT_MAX: such a code favours the label with more bits, so only equal blocks compare).
    DominanceType dominanceType() const noexcept { return dominanceType_; }

    // `requiresBits`: some vertex code asks for a bit to be set (see dominanceType).
    HardBitExclusiveRule(std::uint64_t firstSlot, std::uint64_t codeColumn, std::uint64_t words,
                         std::string name, bool requiresBits = false);

    bool isFeasible(Direction direction, const L& label, const VD& current, const VD& next,
                    const ED& edge) const noexcept;
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    // std::domain_error "rule: bit code outside the block".
    void checkVertexData(const VD& vertex) const;

    std::uint64_t words() const noexcept { return words_; }

private:
    std::uint64_t codeColumn_;
    std::uint64_t words_;
    DominanceType dominanceType_;
};

// Bit-set size limit: the block's set bits, plus one when the next vertex's code +k adds bit k-1,
// must not pass the count limit in the column after the code. A code INT_MAX fills the block, so
// it is accepted when 32 * words is within the limit. Forward only.
template <class L, class VD, class ED>
class HardBitCountRule : public RuleSlot {
public:
    static constexpr DominanceType kDominanceType = DominanceType::Subset;
    // The slot's dominance type: the kind's own.
    static constexpr DominanceType dominanceType() noexcept { return kDominanceType; }

    HardBitCountRule(std::uint64_t firstSlot, std::uint64_t codeColumn, std::uint64_t words,
                     std::string name);

    bool isFeasible(Direction direction, const L& label, const VD& current, const VD& next,
                    const ED& edge) const noexcept;
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    // std::domain_error "rule: bit code outside the block".
    void checkVertexData(const VD& vertex) const;

    std::uint64_t words() const noexcept { return words_; }

private:
    std::uint64_t popcount(const L& label) const noexcept;

    std::uint64_t codeColumn_;
    std::uint64_t words_;
};

// The hard rules of one subproblem. Engines hold a reference; the list is not changed while
// labeling runs.
template <class L, class VD, class ED>
class HardRuleVector {
public:
    using MutuallyExclusiveSet = HardMutuallyExclusiveSetRuleVV<L, VD, ED>;
    using BitExclusive = HardBitExclusiveRule<L, VD, ED>;
    using BitCount = HardBitCountRule<L, VD, ED>;
    using Rule = std::variant<HardWindowRuleVE<L, VD, ED>, HardWindowRuleVV<L, VD, ED>,
                              HardBoundRuleGV<L, VD, ED>, MutuallyExclusiveSet, BitExclusive,
                              BitCount>;

    HardRuleVector() = default;
    explicit HardRuleVector(std::string name) : name_(std::move(name)) {}

    void push_back(Rule rule) {
        bidirectional_ = bidirectional_ && !std::holds_alternative<MutuallyExclusiveSet>(rule) &&
                         !std::holds_alternative<BitExclusive>(rule) &&
                         !std::holds_alternative<BitCount>(rule);
        std::visit(
            [&](const auto& kind) {
                std::get<std::vector<std::decay_t<decltype(kind)>>>(byKind_).push_back(kind);
            },
            rule);
        rules_.push_back(std::move(rule));
    }

    // Tells every capacity rule whether the graph's vertex data (forward_graph[v].value of a
    // graph container) hold a negative demand of its resource; before labeling.
    template <class Vertices>
    void fitDemands(const Vertices& vertices) noexcept;

    // False when a rule kind without exact backward extension and join is in the list (set and
    // bit kinds): engines then label forward only, whatever their settings ask.
    bool bidirectional() const noexcept { return bidirectional_; }

    // True when every rule accepts the extension (kind by kind); stops at the first rejection.
    // `nextVertex` is not read by any kind.
    // A window kind also refuses a next vertex whose window is empty (isOpen): in this list the
    // windows of resources after the first reach the engines through these tests alone.
    bool isFeasible(Direction direction, std::uint32_t nextVertex, const L& label,
                    const VD& current, const VD& next, const ED& edge) const noexcept;
    // Whether every window kind's window at the vertex holds a value: a start label may be made
    // there.
    bool isOpen(const VD& vertex) const noexcept;
    // True when every rule accepts joining `forward` (at the edge's tail) with `backward` (at its
    // head).
    bool isFeasibleSplice(const L& forward, const L& backward, const VD& tail, const VD& head,
                          const ED& edge) const noexcept;

    // Validation before labeling: every slot inside a label of `labelSize` slots and every column
    // inside the vertex and edge data (std::domain_error "rule: slot outside the label", "rule:
    // vertex column outside the vertex data", "rule: edge column outside the edge data").
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    // Validation of one vertex's data: bit codes inside their blocks.
    void checkVertexData(const VD& vertex) const;

    std::size_t size() const noexcept { return rules_.size(); }
    bool empty() const noexcept { return rules_.empty(); }
    const std::vector<Rule>& rules() const noexcept { return rules_; }
    const std::string& name() const noexcept { return name_; }

private:
    std::vector<Rule> rules_;
    // The same rules by kind, one list per alternative of Rule: the extension test, run for
    // every label over every edge, calls each kind's test directly rather than dispatching rule
    // by rule (the order of the tests does not change their conjunction).
    template <class Variant>
    struct ByKind;
    template <class... Kinds>
    struct ByKind<std::variant<Kinds...>> {
        using type = std::tuple<std::vector<Kinds>...>;
    };
    typename ByKind<Rule>::type byKind_;
    std::string name_;
    bool bidirectional_ = true;
};

// Inline implementation

template <class L, class VD, class ED>
inline bool HardWindowRuleVE<L, VD, ED>::isFeasible(Direction direction, const L& label, const VD&,
                                                    const VD& next, const ED& edge) const noexcept {
    const std::int64_t x = label.resources[slot_];
    const std::int64_t consumption = edge.resources[consumptionColumn_];
    if (direction == Direction::Forward)
        return x + consumption <= next[upperBoundColumn_];
    return next[lowerBoundColumn_] + consumption <= x;
}

template <class L, class VD, class ED>
inline bool HardWindowRuleVE<L, VD, ED>::isFeasibleSplice(const L& forward, const L& backward,
                                                          const VD&, const VD&,
                                                          const ED& edge) const noexcept {
    return std::int64_t{forward.resources[slot_]} + edge.resources[consumptionColumn_] <=
           backward.resources[slot_];
}

template <class L, class VD, class ED>
inline std::int64_t HardWindowRuleVE<L, VD, ED>::joinOffset(const VD&,
                                                            const ED& edge) const noexcept {
    return edge.resources[consumptionColumn_];
}

template <class L, class VD, class ED>
inline bool HardWindowRuleVV<L, VD, ED>::isFeasible(Direction direction, const L& label,
                                                    const VD& current, const VD& next,
                                                    const ED&) const noexcept {
    const std::int64_t x = label.resources[slot_];
    if (direction == Direction::Forward)
        return x + current[consumptionColumn_] <= next[upperBoundColumn_];
    return std::int64_t{next[lowerBoundColumn_]} + next[consumptionColumn_] <= x;
}

template <class L, class VD, class ED>
inline bool HardWindowRuleVV<L, VD, ED>::isFeasibleSplice(const L& forward, const L& backward,
                                                          const VD& tail, const VD&,
                                                          const ED&) const noexcept {
    return std::int64_t{forward.resources[slot_]} + tail[consumptionColumn_] <=
           backward.resources[slot_];
}

template <class L, class VD, class ED>
inline std::int64_t HardWindowRuleVV<L, VD, ED>::joinOffset(const VD& tail,
                                                            const ED&) const noexcept {
    return tail[consumptionColumn_];
}

template <class L, class VD, class ED>
inline bool HardBoundRuleGV<L, VD, ED>::isFeasible(Direction direction, const L& label,
                                                   const VD& current, const VD& next,
                                                   const ED&) const noexcept {
    const std::int64_t x = label.resources[slot_];
    if (direction == Direction::Forward)
        return x + current[demandColumn_] <= next[boundColumn_];
    return negativeDemands_ || next[demandColumn_] <= x;
}

template <class L, class VD, class ED>
inline bool HardBoundRuleGV<L, VD, ED>::isFeasibleSplice(const L& forward, const L& backward,
                                                         const VD& tail, const VD&,
                                                         const ED&) const noexcept {
    return std::int64_t{forward.resources[slot_]} + tail[demandColumn_] <=
           backward.resources[slot_];
}

template <class L, class VD, class ED>
inline std::int64_t HardBoundRuleGV<L, VD, ED>::joinOffset(const VD& tail,
                                                           const ED&) const noexcept {
    return tail[demandColumn_];
}

template <class L, class VD, class ED>
inline bool HardMutuallyExclusiveSetRuleVV<L, VD, ED>::isFeasible(Direction direction,
                                                                  const L& label, const VD&,
                                                                  const VD& next,
                                                                  const ED&) const noexcept {
    if (direction == Direction::Backward)
        return false;
    return (detail::asBits(label.resources[slot_]) & ~detail::asBits(next[maskColumn_])) == 0;
}

template <class L, class VD, class ED>
inline bool HardMutuallyExclusiveSetRuleVV<L, VD, ED>::isFeasibleSplice(
    const L& forward, const L&, const VD& tail, const VD& head, const ED& edge) const noexcept {
    return isFeasible(Direction::Forward, forward, tail, head, edge);
}

template <class L, class VD, class ED>
inline std::uint32_t HardMutuallyExclusiveSetRuleVV<L, VD, ED>::joinForbidden(
    const VD& head) const noexcept {
    return ~detail::asBits(head[maskColumn_]);
}

template <class L, class VD, class ED>
inline bool HardBitExclusiveRule<L, VD, ED>::isFeasible(Direction direction, const L& label,
                                                        const VD&, const VD& next,
                                                        const ED&) const noexcept {
    if (direction == Direction::Backward)
        return false;
    const std::int32_t code = next[codeColumn_];
    TARVEK_ASSERT(detail::isValidBitCode(code, words_));
    if (code == 0)
        return true;
    if (code == detail::kResetValue) {
        for (std::uint64_t w = 0; w < words_; ++w)
            if (label.resources[slot_ + w] != 0)
                return false;
        return true;
    }
    if (code == detail::kAllBitsValue) {
        for (std::uint64_t w = 0; w < words_; ++w)
            if (detail::asBits(label.resources[slot_ + w]) != 0xFFFFFFFFu)
                return false;
        return true;
    }
    if (code > 0)
        return !detail::testBit(label.resources, slot_, static_cast<std::uint64_t>(code) - 1);
    return detail::testBit(label.resources, slot_,
                           static_cast<std::uint64_t>(-std::int64_t{code}) - 1);
}

template <class L, class VD, class ED>
inline bool HardBitExclusiveRule<L, VD, ED>::isFeasibleSplice(const L& forward, const L&,
                                                              const VD& tail, const VD& head,
                                                              const ED& edge) const noexcept {
    return isFeasible(Direction::Forward, forward, tail, head, edge);
}

template <class L, class VD, class ED>
inline std::uint64_t HardBitCountRule<L, VD, ED>::popcount(const L& label) const noexcept {
    std::uint64_t count = 0;
    for (std::uint64_t w = 0; w < words_; ++w)
        count += static_cast<std::uint64_t>(
            std::popcount(detail::asBits(label.resources[slot_ + w])));
    return count;
}

template <class L, class VD, class ED>
inline bool HardBitCountRule<L, VD, ED>::isFeasible(Direction direction, const L& label, const VD&,
                                                    const VD& next, const ED&) const noexcept {
    if (direction == Direction::Backward)
        return false;
    const std::int32_t code = next[codeColumn_];
    TARVEK_ASSERT(detail::isValidBitCode(code, words_));
    if (code <= 0)
        return true;
    const std::int64_t limit = next[codeColumn_ + 1];
    if (code == detail::kAllBitsValue)
        return static_cast<std::int64_t>(32 * words_) <= limit;
    const bool adds =
        !detail::testBit(label.resources, slot_, static_cast<std::uint64_t>(code) - 1);
    return static_cast<std::int64_t>(popcount(label) + (adds ? 1 : 0)) <= limit;
}

template <class L, class VD, class ED>
inline bool HardBitCountRule<L, VD, ED>::isFeasibleSplice(const L& forward, const L&,
                                                          const VD& tail, const VD& head,
                                                          const ED& edge) const noexcept {
    return isFeasible(Direction::Forward, forward, tail, head, edge);
}

template <class L, class VD, class ED>
template <class Vertices>
void HardRuleVector<L, VD, ED>::fitDemands(const Vertices& vertices) noexcept {
    using Bound = HardBoundRuleGV<L, VD, ED>;
    for (Bound& rule : std::get<std::vector<Bound>>(byKind_)) rule.fitDemands(vertices);
    for (Rule& rule : rules_)
        if (Bound* bound = std::get_if<Bound>(&rule)) bound->fitDemands(vertices);
}

template <class L, class VD, class ED>
inline bool HardRuleVector<L, VD, ED>::isFeasible(Direction direction, std::uint32_t,
                                                  const L& label, const VD& current, const VD& next,
                                                  const ED& edge) const noexcept {
    const auto allPass = [&](const auto& kinds) {
        for (const auto& kind : kinds) {
            if (!kind.isFeasible(direction, label, current, next, edge)) {
                return false;
            }
            if constexpr (requires { kind.isOpen(next); }) {
                if (!kind.isOpen(next)) {
                    return false;
                }
            }
        }
        return true;
    };
    return std::apply([&](const auto&... lists) { return (allPass(lists) && ...); }, byKind_);
}

template <class L, class VD, class ED>
inline bool HardRuleVector<L, VD, ED>::isOpen(const VD& vertex) const noexcept {
    const auto allOpen = [&](const auto& kinds) {
        if constexpr (requires { kinds.front().isOpen(vertex); }) {
            for (const auto& kind : kinds) {
                if (!kind.isOpen(vertex)) {
                    return false;
                }
            }
        }
        return true;
    };
    return std::apply([&](const auto&... lists) { return (allOpen(lists) && ...); }, byKind_);
}

template <class L, class VD, class ED>
inline bool HardRuleVector<L, VD, ED>::isFeasibleSplice(const L& forward, const L& backward,
                                                        const VD& tail, const VD& head,
                                                        const ED& edge) const noexcept {
    bool accepted = true;
    for (const Rule& rule : rules_)
        accepted &= std::visit(
            [&](const auto& kind) {
                return kind.isFeasibleSplice(forward, backward, tail, head, edge);
            },
            rule);
    return accepted;
}

// The configurations' rule types: label, vertex data and edge data.
using VertexDataVE = std::array<std::int32_t, 2>;
using VertexDataVEGV = std::array<std::int32_t, 4>;
using VertexDataGeneral = std::vector<std::int32_t>;

extern template class HardWindowRuleVE<FixedLabel<1>, VertexDataVE, instance::EdgeDataVE>;
extern template class HardWindowRuleVE<FixedLabel<8>, VertexDataVE, instance::EdgeDataVE>;
extern template class HardWindowRuleVE<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class HardWindowRuleVE<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class HardWindowRuleVE<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class HardBoundRuleGV<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class HardBoundRuleGV<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class HardBoundRuleGV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class HardWindowRuleVV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class HardMutuallyExclusiveSetRuleVV<DynamicLabel, VertexDataGeneral,
                                                     instance::EdgeDataGeneral>;
extern template class HardBitExclusiveRule<DynamicLabel, VertexDataGeneral,
                                           instance::EdgeDataGeneral>;
extern template class HardBitCountRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class HardRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;

}  // namespace tarvek
