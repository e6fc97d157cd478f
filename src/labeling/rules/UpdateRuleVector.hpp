/*
 * Computes the resource slots and the cost of a label extended along one edge, and fills the first
 * label of a direction. A rule holds slot and column indices but no label state: calcUpdate reads
 * the parent, the vertices and the edge, and writes into the new label. UpdateRuleVector keeps
 * rules of mixed kinds as variants and dispatches to them in list order. That order matters in
 * initFirst, where the sum rule reads slots that earlier rules have filled. Run checkLayout and
 * checkVertexData beforehand, since the update methods are noexcept and report no bad index.
 */
#pragma once

// Update resource rules: the slot values of an extended label (and, for the unit-cost kind, its
// cost) and the slot values of each direction's first label.
//
// Terms as in HardRuleVector.hpp: x is the parent's slot value, y the value written to the new
// label; cur/next the current and next vertex's data (forward the tail is current, backward the
// head). Sums are taken in 64 bits and stored saturated to the 32-bit range, so they are exact
// wherever the result fits and never overflow.
//
// A demand or consumption INT_MIN marks a reset point (a depot): forward the load restarts at 0;
// backward the remaining capacity restarts at the vertex's backward start value, the mirror of
// the forward reset, so that both directions accept the same paths.

#include "graph/Direction.hpp"
#include "graph/EdgeData.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/RuleSupport.hpp"
#include "runtime/Assert.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvek {

// Load along vertices: forward y = x + cur[demand]; backward y = min(x - next[demand],
// next[init]), the largest load a path may bring to the next vertex: the init column holds the
// bound, which a negative demand further on must not lift the load past on the way there.
template <class L, class VD, class ED>
class UpdateVertexRule : public RuleSlot {
public:
    UpdateVertexRule(std::uint64_t slot, std::uint64_t demandColumn, std::uint64_t initColumn,
                     std::string name);

    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    // The direction has to match the one later passed to calcUpdate: a forward label counts load
    // from 0 upwards, a backward label counts remaining capacity downwards.
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    // Empty because any demand or bound value is accepted; it exists so that the list can visit
    // all kinds alike.
    void checkVertexData(const VD&) const noexcept {}


private:
    // Read at the edge's tail in both directions: that is the current vertex going forward and the
    // next vertex going backward. The same edge therefore charges the same demand from either
    // side.
    std::uint64_t demandColumn_;
    // Used by the backward direction as start value, as value after a reset and as ceiling of each
    // step.
    std::uint64_t initColumn_;
};

// Load along edges: forward y = x + e[consumption]; backward y = x - e[consumption].
template <class L, class VD, class ED>
class UpdateEdgeRule : public RuleSlot {
public:
    UpdateEdgeRule(std::uint64_t slot, std::uint64_t initColumn, std::uint64_t consumptionColumn,
                   std::string name);

    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    // The start vertex supplies the backward capacity; going forward it is not read.
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}


private:
    // Backward start value and value after a reset. Unlike in UpdateVertexRule it does not cap an
    // ordinary backward step.
    std::uint64_t initColumn_;
    // Indexes the edge's resources, not the vertex data, so its valid range differs from that of
    // initColumn_.
    std::uint64_t consumptionColumn_;
};

// Load along edges and vertices: forward y = x + e[consumption] + cur[demand]; backward
// y = x - e[consumption] - next[demand].
template <class L, class VD, class ED>
class UpdateEdgeVertexRule : public RuleSlot {
public:
    UpdateEdgeVertexRule(std::uint64_t slot, std::uint64_t demandColumn, std::uint64_t initColumn,
                         std::uint64_t consumptionColumn, std::string name);

    // Takes both parts from the same edge and tail vertex in either direction, so a forward and a
    // backward label that meet have each counted their own edges and tails once.
    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}


private:
    std::uint64_t demandColumn_;
    // Read once per backward search, by initFirst; the updates do not use it.
    std::uint64_t initColumn_;
    std::uint64_t consumptionColumn_;
};

// Time window with edge consumption: forward y = max(x + e[consumption], next[lower]); backward
// y = min(x - e[consumption], next[upper]).
template <class L, class VD, class ED>
class UpdateWindowRuleVE : public RuleSlot {
public:
    UpdateWindowRuleVE(std::uint64_t slot, std::uint64_t lowerBoundColumn,
                       std::uint64_t upperBoundColumn, std::uint64_t consumptionColumn,
                       std::string name);

    // Forward values are earliest times and are lifted to the lower bound, which models waiting.
    // Backward values are latest times and are cut to the upper bound. The opposite bound is not
    // tested here, so a result outside the window is still written.
    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}

    // The column accessors expose the rule's layout to code that works on the same data without
    // going through calcUpdate.
    std::uint64_t lowerBoundColumn() const noexcept { return lowerBoundColumn_; }
    std::uint64_t upperBoundColumn() const noexcept { return upperBoundColumn_; }
    std::uint64_t consumptionColumn() const noexcept { return consumptionColumn_; }

private:
    // Applies to forward labels: start value at the first vertex, floor at each later one.
    std::uint64_t lowerBoundColumn_;
    // Applies to backward labels: start value at the first vertex, ceiling at each later one.
    std::uint64_t upperBoundColumn_;
    std::uint64_t consumptionColumn_;
};

// Time window with the consumption at the edge's tail: forward y = max(x + cur[consumption],
// next[lower]); backward y = min(x - next[consumption], next[upper]).
template <class L, class VD, class ED>
class UpdateWindowRuleVV : public RuleSlot {
public:
    UpdateWindowRuleVV(std::uint64_t slot, std::uint64_t consumptionColumn,
                       std::uint64_t lowerBoundColumn, std::uint64_t upperBoundColumn,
                       std::string name);

    // Same shape as UpdateWindowRuleVE, but the edge argument is ignored and the consumption
    // depends on which vertex is the tail, so current and next must not be swapped by the caller.
    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}


private:
    // A vertex column, unlike the member of the same name in UpdateWindowRuleVE.
    std::uint64_t consumptionColumn_;
    std::uint64_t lowerBoundColumn_;
    std::uint64_t upperBoundColumn_;
};

// Adds x * next[unit] to the new label's cost (exact 64-bit product; the sum saturates).
template <class L, class VD, class ED>
class UpdateCostRuleV : public RuleSlot {
public:
    UpdateCostRuleV(std::uint64_t slot, std::uint64_t unitCostColumn, std::string name);

    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    // There is nothing to start: the rule owns no slot, and the first label's cost is left as the
    // caller set it.
    void initFirst(Direction, L&, const VD&) const noexcept {}
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}


private:
    // The unit cost may be negative, in which case a larger slot value makes the label cheaper.
    std::uint64_t unitCostColumn_;
};

// The last slot of the block receives the sum of the block's other slots (0 for one slot).
template <class L, class VD, class ED>
class UpdateSumOtherRuleV : public RuleSlot {
public:
    // std::domain_error "rule: slot count must be at least 1".
    UpdateSumOtherRuleV(std::uint64_t firstSlot, std::uint64_t count, std::string name);

    // The sum is taken over the parent's slots, so the target of a new label shows the total
    // before this extension. With summands 4 and 5 in the parent and 6 and 5 in the new label, the
    // target receives 9, not 11.
    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}

    // Slots of the block: the last receives the sum of the others.
    std::uint64_t count() const noexcept { return count_; }

private:
    // Shared by both entry points, which differ in the label they pass: the parent for an update,
    // the label itself for the first one.
    int sumOfOthers(const L& label) const noexcept;

    // Includes the target slot, so there are count_ - 1 summands. The constructor keeps it at 1 or
    // more.
    std::uint64_t count_;
};

// y = x OR next[mask].
template <class L, class VD, class ED>
class UpdateBitwiseOrRuleV : public RuleSlot {
public:
    UpdateBitwiseOrRuleV(std::uint64_t slot, std::uint64_t maskColumn, std::string name);

    // Bits can be added but not removed by this kind: once set in a parent, a bit stays set in all
    // labels extended from it.
    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    void checkVertexData(const VD&) const noexcept {}


private:
    // The mask is a single 32-bit word; UpdateBitRuleV is the kind that spans several slots.
    std::uint64_t maskColumn_;
};

// Bit set by the next vertex's code: 0 copies the block, INT_MIN empties it, INT_MAX fills it,
// +k copies and sets bit k-1, -k copies and clears bit k-1.
template <class L, class VD, class ED>
class UpdateBitRuleV : public RuleSlot {
public:
    // std::domain_error "rule: word count must be between 1 and 4294967296".
    UpdateBitRuleV(std::uint64_t firstSlot, std::uint64_t codeColumn, std::uint64_t words,
                   std::string name);

    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    // There is no parent block to copy, so the code of the start vertex acts on an empty set.
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    // std::domain_error "rule: bit code outside the block".
    void checkVertexData(const VD& vertex) const;

    // Length of the block in label slots of 32 bits each, so a block holds 32 * words() bits.
    std::uint64_t words() const noexcept { return words_; }

private:
    // Column of the signed bit code. Its values are limited by words_, which is why this kind has
    // a real checkVertexData.
    std::uint64_t codeColumn_;
    std::uint64_t words_;
};

// The update rules of one subproblem, applied in list order. Engines hold a reference; the list
// is not changed while labeling runs.
template <class L, class VD, class ED>
class UpdateRuleVector {
public:
    using Rule = std::variant<
        UpdateVertexRule<L, VD, ED>, UpdateEdgeRule<L, VD, ED>, UpdateEdgeVertexRule<L, VD, ED>,
        UpdateWindowRuleVE<L, VD, ED>, UpdateWindowRuleVV<L, VD, ED>, UpdateCostRuleV<L, VD, ED>,
        UpdateSumOtherRuleV<L, VD, ED>, UpdateBitwiseOrRuleV<L, VD, ED>, UpdateBitRuleV<L, VD, ED>>;

    // An empty list is valid: its updates and checks then do nothing.
    UpdateRuleVector() = default;
    explicit UpdateRuleVector(std::string name) : name_(std::move(name)) {}

    // The position in the list is the order of application, so a sum rule goes after the rules
    // that start its summands.
    void push_back(Rule rule) { rules_.push_back(std::move(rule)); }

    // Writes the rules' slots of `label` (sized, zeroed, its cost set by the caller) from
    // `parent`; reads only the parent's slots.
    void calcUpdate(Direction direction, const L& parent, L& label, const VD& current,
                    const VD& next, const ED& edge) const noexcept;
    // Writes every rule's start value into the zeroed first label of `direction`.
    void initFirst(Direction direction, L& label, const VD& start) const noexcept;

    // Validation before labeling, as HardRuleVector's.
    void checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                     std::size_t edgeColumns) const;
    // Takes one vertex at a time and has to be called for all vertices that labeling can reach.
    void checkVertexData(const VD& vertex) const;

    std::size_t size() const noexcept { return rules_.size(); }
    bool empty() const noexcept { return rules_.empty(); }
    // Gives read access to the variants. A later push_back may reallocate the vector, so
    // references into it should not be kept across one.
    const std::vector<Rule>& rules() const noexcept { return rules_; }
    const std::string& name() const noexcept { return name_; }

private:
    // Rules are held by value in one vector, so applying the list follows no pointer per rule.
    std::vector<Rule> rules_;
    std::string name_;
};

// Inline implementation

template <class L, class VD, class ED>
inline void UpdateVertexRule<L, VD, ED>::calcUpdate(Direction direction, const L& parent, L& label,
                                                    const VD& current, const VD& next,
                                                    const ED&) const noexcept {
    // Widened before the arithmetic: with x at 2147483647 and a demand of 1 the sum is formed in
    // 64 bits and then clamped, where 32-bit addition would overflow.
    const std::int64_t x = parent.resources[slot_];
    if (direction == Direction::Forward) {
        // Going forward, the demand is charged on leaving the current vertex, so a label's slot
        // does not yet contain the demand of the vertex it stands at.
        const std::int32_t demand = current[demandColumn_];
        // The marker is tested before the addition, since as a number it would drive the load to
        // the bottom of the range. An ordinary step with x = 30 and demand 12 gives 42.
        label.resources[slot_] = demand == detail::kResetValue ? 0 : detail::saturate(x + demand);
    } else {
        // Backward, the next vertex is the edge's tail, so this is the demand a forward label
        // would charge on the same edge.
        const std::int32_t demand = next[demandColumn_];
        const std::int32_t bound = next[initColumn_];
        // For x = 40, demand -15 and bound 50 the difference is 55 and the result is cut to 50;
        // with demand 15 it is 25 and the bound has no effect.
        label.resources[slot_] = demand == detail::kResetValue
                                     ? bound
                                     : std::min(detail::saturate(x - demand), bound);
    }
}

template <class L, class VD, class ED>
inline void UpdateVertexRule<L, VD, ED>::initFirst(Direction direction, L& label,
                                                   const VD& start) const noexcept {
    // The start vertex's own demand is not charged here; a forward label pays it on its first
    // extension.
    label.resources[slot_] = direction == Direction::Forward ? 0 : start[initColumn_];
}

template <class L, class VD, class ED>
inline void UpdateEdgeRule<L, VD, ED>::calcUpdate(Direction direction, const L& parent, L& label,
                                                  const VD&, const VD& next,
                                                  const ED& edge) const noexcept {
    const std::int64_t x = parent.resources[slot_];
    // A single value carries both the amount and the reset marker, so the marker has to be
    // recognised before any arithmetic.
    const std::int32_t consumption = edge.resources[consumptionColumn_];
    // With x = 20 and consumption 7 a forward step gives 27 and a backward step 13. On a reset the
    // forward load becomes 0 and the backward capacity is taken from the vertex being entered, not
    // from the one being left.
    if (direction == Direction::Forward)
        label.resources[slot_] =
            consumption == detail::kResetValue ? 0 : detail::saturate(x + consumption);
    else
        label.resources[slot_] = consumption == detail::kResetValue
                                     ? next[initColumn_]
                                     : detail::saturate(x - consumption);
}

template <class L, class VD, class ED>
inline void UpdateEdgeRule<L, VD, ED>::initFirst(Direction direction, L& label,
                                                 const VD& start) const noexcept {
    // Must agree with the reset values in calcUpdate, so that a path starting at a vertex and one
    // reset on arriving there continue alike.
    label.resources[slot_] = direction == Direction::Forward ? 0 : start[initColumn_];
}

template <class L, class VD, class ED>
inline void UpdateEdgeVertexRule<L, VD, ED>::calcUpdate(Direction direction, const L& parent,
                                                        L& label, const VD& current, const VD& next,
                                                        const ED& edge) const noexcept {
    const std::int64_t x = parent.resources[slot_];
    // Held in 64 bits so that the three-term sum below cannot overflow before it is clamped.
    const std::int64_t consumption = edge.resources[consumptionColumn_];
    // Clamping happens once, on the full sum. Clamping after each term could differ: 2147483640 +
    // 20 - 30 gives 2147483630 this way, but 2147483617 if the first addition were clamped.
    if (direction == Direction::Forward)
        label.resources[slot_] = detail::saturate(x + consumption + current[demandColumn_]);
    else
        label.resources[slot_] = detail::saturate(x - consumption - next[demandColumn_]);
}

template <class L, class VD, class ED>
inline void UpdateEdgeVertexRule<L, VD, ED>::initFirst(Direction direction, L& label,
                                                       const VD& start) const noexcept {
    // The backward start capacity applies to the whole path, as later steps merely subtract from
    // it or add back negative amounts.
    label.resources[slot_] = direction == Direction::Forward ? 0 : start[initColumn_];
}

template <class L, class VD, class ED>
inline void UpdateWindowRuleVE<L, VD, ED>::calcUpdate(Direction direction, const L& parent,
                                                      L& label, const VD&, const VD& next,
                                                      const ED& edge) const noexcept {
    const std::int64_t x = parent.resources[slot_];
    const std::int64_t consumption = edge.resources[consumptionColumn_];
    // Forward with x = 10, consumption 5 and lower bound 20 the label waits until 20; with lower
    // bound 12 it arrives at 15. Backward with x = 40, consumption 5 and upper bound 30 the result
    // is 30; with upper bound 50 it is 35. The comparison is made in 64 bits before clamping, so
    // an extreme consumption cannot wrap past the bound.
    if (direction == Direction::Forward)
        label.resources[slot_] =
            detail::saturate(std::max<std::int64_t>(x + consumption, next[lowerBoundColumn_]));
    else
        label.resources[slot_] =
            detail::saturate(std::min<std::int64_t>(x - consumption, next[upperBoundColumn_]));
}

template <class L, class VD, class ED>
inline void UpdateWindowRuleVE<L, VD, ED>::initFirst(Direction direction, L& label,
                                                     const VD& start) const noexcept {
    // A forward path starts as early as the vertex allows and a backward path as late as it
    // allows, which leaves the most room for the extensions that follow.
    label.resources[slot_] =
        direction == Direction::Forward ? start[lowerBoundColumn_] : start[upperBoundColumn_];
}

template <class L, class VD, class ED>
inline void UpdateWindowRuleVV<L, VD, ED>::calcUpdate(Direction direction, const L& parent,
                                                      L& label, const VD& current, const VD& next,
                                                      const ED&) const noexcept {
    const std::int64_t x = parent.resources[slot_];
    // The service at the tail is paid on the way to the next vertex. For a tail with consumption
    // 8, forward from x = 10 gives 18 unless the next lower bound is later; backward from x = 30
    // gives 22 unless the next upper bound is earlier.
    if (direction == Direction::Forward)
        label.resources[slot_] = detail::saturate(
            std::max<std::int64_t>(x + current[consumptionColumn_], next[lowerBoundColumn_]));
    else
        label.resources[slot_] = detail::saturate(
            std::min<std::int64_t>(x - next[consumptionColumn_], next[upperBoundColumn_]));
}

template <class L, class VD, class ED>
inline void UpdateWindowRuleVV<L, VD, ED>::initFirst(Direction direction, L& label,
                                                     const VD& start) const noexcept {
    // The start vertex's consumption is left out here; going forward it is added by the first
    // extension.
    label.resources[slot_] =
        direction == Direction::Forward ? start[lowerBoundColumn_] : start[upperBoundColumn_];
}

template <class L, class VD, class ED>
inline void UpdateCostRuleV<L, VD, ED>::calcUpdate(Direction, const L& parent, L& label, const VD&,
                                                   const VD& next, const ED&) const noexcept {
    // Both factors are 32-bit, so the 64-bit product is exact.
    const std::int64_t product = std::int64_t{parent.resources[slot_]} * next[unitCostColumn_];
    // Adds to the cost already in the new label, so the caller must set that cost beforehand and
    // several cost rules accumulate. With a cost of 100, a parent slot of 3 and a unit cost of -7
    // the result is 79.
    label.cost = detail::saturatingAdd(label.cost, product);
}

template <class L, class VD, class ED>
inline int UpdateSumOtherRuleV<L, VD, ED>::sumOfOthers(const L& label) const noexcept {
    // Summed in 64 bits and clamped at the end, so large values of opposite sign can cancel before
    // the range is applied.
    std::int64_t sum = 0;
    // Stops one short of the block's end to leave out the target. For slot_ = 3 and count_ = 4 it
    // adds slots 3, 4 and 5; for count_ = 1 it does not run and the sum is 0.
    for (std::uint64_t s = slot_; s + 1 < slot_ + count_; ++s)
        sum += label.resources[s];
    return detail::saturate(sum);
}

template <class L, class VD, class ED>
inline void UpdateSumOtherRuleV<L, VD, ED>::calcUpdate(Direction, const L& parent, L& label,
                                                       const VD&, const VD&,
                                                       const ED&) const noexcept {
    // Reading the parent makes the result independent of whether the summands' own rules have
    // already written the new label.
    label.resources[slot_ + count_ - 1] = sumOfOthers(parent);
}

template <class L, class VD, class ED>
inline void UpdateSumOtherRuleV<L, VD, ED>::initFirst(Direction, L& label,
                                                      const VD&) const noexcept {
    // Here the summands are read from the label being filled. Rules that start them must stand
    // earlier in the list, otherwise the zeros of the fresh label are summed.
    label.resources[slot_ + count_ - 1] = sumOfOthers(label);
}

template <class L, class VD, class ED>
inline void UpdateBitwiseOrRuleV<L, VD, ED>::calcUpdate(Direction, const L& parent, L& label,
                                                        const VD&, const VD& next,
                                                        const ED&) const noexcept {
    // The detour through unsigned keeps the operation on plain bit patterns, including the sign
    // bit, which serves as bit 31. A parent of 5 and a mask of 6 give 7.
    label.resources[slot_] = detail::fromBits(detail::asBits(parent.resources[slot_]) |
                                              detail::asBits(next[maskColumn_]));
}

template <class L, class VD, class ED>
inline void UpdateBitwiseOrRuleV<L, VD, ED>::initFirst(Direction, L& label,
                                                       const VD& start) const noexcept {
    // Same as OR-ing the mask into an empty set, so the start vertex's bits are present from the
    // beginning.
    label.resources[slot_] = start[maskColumn_];
}

template <class L, class VD, class ED>
inline void UpdateBitRuleV<L, VD, ED>::calcUpdate(Direction, const L& parent, L& label, const VD&,
                                                  const VD& next, const ED&) const noexcept {
    const std::int32_t code = next[codeColumn_];
    // A code past the block would make the bit helpers below touch a slot that belongs to another
    // resource or lies outside the label.
    TARVEK_ASSERT(detail::isValidBitCode(code, words_));
    // Both special values have to leave before the sign tests: INT_MAX is positive and INT_MIN
    // negative, so they would otherwise be taken for enormous bit numbers.
    if (code == detail::kResetValue || code == detail::kAllBitsValue) {
        // -1 has all 32 bits set, so writing it to each word fills the set without a loop over
        // bits.
        const int fill = code == detail::kAllBitsValue ? -1 : 0;
        for (std::uint64_t w = 0; w < words_; ++w)
            label.resources[slot_ + w] = fill;
        return;
    }
    // The full block is copied first because setBit and clearBit change one word in place and rely
    // on the others already holding the parent's bits.
    for (std::uint64_t w = 0; w < words_; ++w)
        label.resources[slot_ + w] = parent.resources[slot_ + w];
    // Codes count from 1 so that 0 can mean no change. Code 35 addresses bit 34, which is bit 2 of
    // the block's second word; -35 clears that same bit. Setting a bit that is set, or clearing
    // one that is clear, leaves the block as copied.
    if (code > 0)
        detail::setBit(label.resources, slot_, static_cast<std::uint64_t>(code) - 1);
    else if (code < 0)
        detail::clearBit(label.resources, slot_,
                         static_cast<std::uint64_t>(-std::int64_t{code}) - 1);
}

template <class L, class VD, class ED>
inline void UpdateBitRuleV<L, VD, ED>::initFirst(Direction, L& label,
                                                 const VD& start) const noexcept {
    const std::int32_t code = start[codeColumn_];
    TARVEK_ASSERT(detail::isValidBitCode(code, words_));
    // Codes 0, INT_MIN and negative ones all give an empty block, because there is no bit yet that
    // could be cleared.
    const int fill = code == detail::kAllBitsValue ? -1 : 0;
    for (std::uint64_t w = 0; w < words_; ++w)
        label.resources[slot_ + w] = fill;
    // INT_MAX is excluded since it is positive too, and the fill above has already dealt with it.
    if (code > 0 && code != detail::kAllBitsValue)
        detail::setBit(label.resources, slot_, static_cast<std::uint64_t>(code) - 1);
}

template <class L, class VD, class ED>
inline void UpdateRuleVector<L, VD, ED>::calcUpdate(Direction direction, const L& parent, L& label,
                                                    const VD& current, const VD& next,
                                                    const ED& edge) const noexcept {
    // Slots are assigned, not accumulated, so if two rules write the same slot the later one wins.
    // Cost rules are the exception, as they add to the cost.
    for (const Rule& rule : rules_)
        std::visit(
            [&](const auto& kind) {
                kind.calcUpdate(direction, parent, label, current, next, edge);
            },
            rule);
}

template <class L, class VD, class ED>
inline void UpdateRuleVector<L, VD, ED>::initFirst(Direction direction, L& label,
                                                   const VD& start) const noexcept {
    // Runs in the same order as calcUpdate, but here later rules can see what earlier ones wrote,
    // since all of them work on the one label.
    for (const Rule& rule : rules_)
        std::visit([&](const auto& kind) { kind.initFirst(direction, label, start); }, rule);
}

// These declarations keep including files from instantiating the classes again; the out-of-line
// members come from the matching definitions in UpdateRuleVector.cpp. The inline members stay
// available for inlining at the call site.
extern template class UpdateWindowRuleVE<FixedLabel<1>, VertexDataVE, instance::EdgeDataVE>;
extern template class UpdateWindowRuleVE<FixedLabel<8>, VertexDataVE, instance::EdgeDataVE>;
extern template class UpdateWindowRuleVE<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class UpdateWindowRuleVE<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class UpdateWindowRuleVE<DynamicLabel, VertexDataGeneral,
                                         instance::EdgeDataGeneral>;
extern template class UpdateVertexRule<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class UpdateVertexRule<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
extern template class UpdateVertexRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class UpdateEdgeRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class UpdateEdgeVertexRule<DynamicLabel, VertexDataGeneral,
                                           instance::EdgeDataGeneral>;
extern template class UpdateWindowRuleVV<DynamicLabel, VertexDataGeneral,
                                         instance::EdgeDataGeneral>;
extern template class UpdateCostRuleV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
extern template class UpdateSumOtherRuleV<DynamicLabel, VertexDataGeneral,
                                          instance::EdgeDataGeneral>;
extern template class UpdateBitwiseOrRuleV<DynamicLabel, VertexDataGeneral,
                                           instance::EdgeDataGeneral>;
extern template class UpdateBitRuleV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
// Using the list with other types needs its own instantiation, and one for each rule kind in the
// variant.
extern template class UpdateRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;

}  // namespace tarvek
