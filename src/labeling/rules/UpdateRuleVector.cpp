/*
 * Supplies the construction and checking side of the update rules, whose per-extension arithmetic
 * is inline in the header. Constructors store slot and column indices and refuse an empty block or
 * a bad word count at once, while checks that depend on the label size or on the graph's columns
 * wait for checkLayout and checkVertexData. Those two have to run before labeling starts, because
 * calcUpdate and initFirst index with the stored values without testing them first. The explicit
 * instantiations at the end emit the out-of-line members for the label and data types in use.
 */
#include "labeling/rules/UpdateRuleVector.hpp"

namespace tarvek {

// Nothing is range-checked here, since neither the label size nor the column counts are known yet.
template <class L, class VD, class ED>
UpdateVertexRule<L, VD, ED>::UpdateVertexRule(std::uint64_t slot, std::uint64_t demandColumn,
                                              std::uint64_t initColumn, std::string name)
    : RuleSlot(slot, std::move(name)), demandColumn_(demandColumn), initColumn_(initColumn) {}

// The edge column count stays unnamed because this rule reads no edge data.
template <class L, class VD, class ED>
void UpdateVertexRule<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                              std::size_t) const {
    // The slot must lie below labelSize: with 9 slots, slot 8 passes and slot 9 throws, and a
    // label without slots refuses any rule.
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(demandColumn_, vertexColumns);
    // Checked for both directions alike, although the forward update never reads this column.
    detail::checkVertexColumn(initColumn_, vertexColumns);
}

// All index parameters are plain 64-bit integers, so swapped arguments compile silently. Here the
// init column comes before the consumption column.
template <class L, class VD, class ED>
UpdateEdgeRule<L, VD, ED>::UpdateEdgeRule(std::uint64_t slot, std::uint64_t initColumn,
                                          std::uint64_t consumptionColumn, std::string name)
    : RuleSlot(slot, std::move(name)),
      initColumn_(initColumn),
      consumptionColumn_(consumptionColumn) {}

template <class L, class VD, class ED>
void UpdateEdgeRule<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                            std::size_t edgeColumns) const {
    detail::checkSlots(slot_, 1, labelSize);
    // The init column indexes vertex data and the consumption column indexes edge data, so the two
    // are held against different counts.
    detail::checkVertexColumn(initColumn_, vertexColumns);
    detail::checkEdgeColumn(consumptionColumn_, edgeColumns);
}

template <class L, class VD, class ED>
UpdateEdgeVertexRule<L, VD, ED>::UpdateEdgeVertexRule(std::uint64_t slot,
                                                      std::uint64_t demandColumn,
                                                      std::uint64_t initColumn,
                                                      std::uint64_t consumptionColumn,
                                                      std::string name)
    : RuleSlot(slot, std::move(name)),
      demandColumn_(demandColumn),
      initColumn_(initColumn),
      consumptionColumn_(consumptionColumn) {}

// This rule touches both tables, so it needs all three sizes.
template <class L, class VD, class ED>
void UpdateEdgeVertexRule<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                                  std::size_t edgeColumns) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(demandColumn_, vertexColumns);
    detail::checkVertexColumn(initColumn_, vertexColumns);
    detail::checkEdgeColumn(consumptionColumn_, edgeColumns);
}

// Whether a vertex's lower bound stays below its upper bound is not examined here or in
// checkLayout, which look at column positions and not at values.
template <class L, class VD, class ED>
UpdateWindowRuleVE<L, VD, ED>::UpdateWindowRuleVE(std::uint64_t slot,
                                                  std::uint64_t lowerBoundColumn,
                                                  std::uint64_t upperBoundColumn,
                                                  std::uint64_t consumptionColumn, std::string name)
    : RuleSlot(slot, std::move(name)),
      lowerBoundColumn_(lowerBoundColumn),
      upperBoundColumn_(upperBoundColumn),
      consumptionColumn_(consumptionColumn) {}

template <class L, class VD, class ED>
void UpdateWindowRuleVE<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                                std::size_t edgeColumns) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(lowerBoundColumn_, vertexColumns);
    detail::checkVertexColumn(upperBoundColumn_, vertexColumns);
    // The travel consumption is an edge resource here; UpdateWindowRuleVV takes it from the vertex
    // instead.
    detail::checkEdgeColumn(consumptionColumn_, edgeColumns);
}

// The consumption column is the second argument here but the fourth in UpdateWindowRuleVE, so a
// call cannot be moved from one kind to the other without reordering it.
template <class L, class VD, class ED>
UpdateWindowRuleVV<L, VD, ED>::UpdateWindowRuleVV(std::uint64_t slot,
                                                  std::uint64_t consumptionColumn,
                                                  std::uint64_t lowerBoundColumn,
                                                  std::uint64_t upperBoundColumn, std::string name)
    : RuleSlot(slot, std::move(name)),
      consumptionColumn_(consumptionColumn),
      lowerBoundColumn_(lowerBoundColumn),
      upperBoundColumn_(upperBoundColumn) {}

template <class L, class VD, class ED>
void UpdateWindowRuleVV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                                std::size_t) const {
    detail::checkSlots(slot_, 1, labelSize);
    // All three columns belong to the vertex data, hence the ignored edge count.
    detail::checkVertexColumn(consumptionColumn_, vertexColumns);
    detail::checkVertexColumn(lowerBoundColumn_, vertexColumns);
    detail::checkVertexColumn(upperBoundColumn_, vertexColumns);
}

template <class L, class VD, class ED>
UpdateCostRuleV<L, VD, ED>::UpdateCostRuleV(std::uint64_t slot, std::uint64_t unitCostColumn,
                                            std::string name)
    : RuleSlot(slot, std::move(name)), unitCostColumn_(unitCostColumn) {}

template <class L, class VD, class ED>
void UpdateCostRuleV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                             std::size_t) const {
    // The slot is read from the parent and not written, but it must exist all the same.
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(unitCostColumn_, vertexColumns);
}

template <class L, class VD, class ED>
UpdateSumOtherRuleV<L, VD, ED>::UpdateSumOtherRuleV(std::uint64_t firstSlot, std::uint64_t count,
                                                    std::string name)
    : RuleSlot(firstSlot, std::move(name)), count_(count) {
    // The target slot is slot_ + count_ - 1, so a count of 0 would name the slot before the block,
    // or wrap around for a block starting at slot 0.
    if (count_ == 0)
        throw std::domain_error("rule: slot count must be at least 1");
}

template <class L, class VD, class ED>
void UpdateSumOtherRuleV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t,
                                                 std::size_t) const {
    // Covers the summands and the target together: a block of 4 from slot 3 uses slots 3 to 6, so
    // it fits a label of 7 slots and is refused for 6.
    detail::checkSlots(slot_, count_, labelSize);
}

template <class L, class VD, class ED>
UpdateBitwiseOrRuleV<L, VD, ED>::UpdateBitwiseOrRuleV(std::uint64_t slot, std::uint64_t maskColumn,
                                                      std::string name)
    : RuleSlot(slot, std::move(name)), maskColumn_(maskColumn) {}

// No check of the vertex values is needed for this kind, as any 32-bit value is a usable mask.
template <class L, class VD, class ED>
void UpdateBitwiseOrRuleV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                                  std::size_t) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(maskColumn_, vertexColumns);
}

template <class L, class VD, class ED>
UpdateBitRuleV<L, VD, ED>::UpdateBitRuleV(std::uint64_t firstSlot, std::uint64_t codeColumn,
                                          std::uint64_t words, std::string name)
    : RuleSlot(firstSlot, std::move(name)), codeColumn_(codeColumn), words_(words) {
    // Done at construction because later checks multiply the word count by 32 and rely on that
    // product not overflowing.
    detail::checkWordCount(words_);
}

template <class L, class VD, class ED>
void UpdateBitRuleV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                            std::size_t) const {
    // The whole block of words has to fit, not just its first slot.
    detail::checkSlots(slot_, words_, labelSize);
    detail::checkVertexColumn(codeColumn_, vertexColumns);
}

// Tests a single vertex, so the caller has to pass in each vertex the labels may visit. With 2
// words the codes 64 and -64 are accepted and 65 throws. The column is tested against this
// vertex's size as well, so the call does not depend on an earlier checkLayout.
template <class L, class VD, class ED>
void UpdateBitRuleV<L, VD, ED>::checkVertexData(const VD& vertex) const {
    detail::checkBitCode(vertex, codeColumn_, words_);
}

template <class L, class VD, class ED>
void UpdateRuleVector<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                              std::size_t edgeColumns) const {
    // Stops at the first rule that throws, so a list with several bad rules reports the earliest
    // one.
    detail::checkRuleLayouts(rules_, labelSize, vertexColumns, edgeColumns);
}

template <class L, class VD, class ED>
void UpdateRuleVector<L, VD, ED>::checkVertexData(const VD& vertex) const {
    // Rule kinds without vertex codes answer with an empty function, which lets the same visit
    // serve all alternatives.
    detail::checkRuleVertexData(rules_, vertex);
}

// These definitions pair with the extern template declarations in the header. A new combination of
// types needs an entry in both places: declared there but not defined here, it fails at link time.
// They stand after the member definitions because an explicit instantiation covers just the
// members already defined at that point.
template class UpdateWindowRuleVE<FixedLabel<1>, VertexDataVE, instance::EdgeDataVE>;
template class UpdateWindowRuleVE<FixedLabel<8>, VertexDataVE, instance::EdgeDataVE>;
template class UpdateWindowRuleVE<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
template class UpdateWindowRuleVE<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
template class UpdateWindowRuleVE<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateVertexRule<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
template class UpdateVertexRule<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
// Each alternative of the list's variant needs its DynamicLabel instantiation, since the list's
// checkLayout calls into all of them.
template class UpdateVertexRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateEdgeRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateEdgeVertexRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateWindowRuleVV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateCostRuleV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateSumOtherRuleV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateBitwiseOrRuleV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class UpdateBitRuleV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
// The list itself is instantiated for the General types alone; the fixed-size labels use single
// rules.
template class UpdateRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;

}  // namespace tarvek
