/*
 * Builds the hard rule kinds and validates them against a label and data layout; the feasibility
 * tests themselves are inline in the header. Constructors store slot and column indices without
 * comparing them to a layout, which they do not receive. checkLayout must therefore pass, followed
 * by checkVertexData on each vertex, before labels are extended, because the tests index the
 * vertex data without bounds checks. HardRuleVector forwards both validations to its rules, and
 * the explicit instantiations at the end make these bodies available to other translation units.
 */
#include "labeling/rules/HardRuleVector.hpp"

namespace tarvek {

template <class L, class VD, class ED>
HardWindowRuleVE<L, VD, ED>::HardWindowRuleVE(std::uint64_t slot, std::uint64_t lowerBoundColumn,
                                              std::uint64_t upperBoundColumn,
                                              std::uint64_t consumptionColumn, std::string name)
    : RuleSlot(slot, std::move(name)),
      lowerBoundColumn_(lowerBoundColumn),
      upperBoundColumn_(upperBoundColumn),
      consumptionColumn_(consumptionColumn) {}

template <class L, class VD, class ED>
void HardWindowRuleVE<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                              std::size_t edgeColumns) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(lowerBoundColumn_, vertexColumns);
    detail::checkVertexColumn(upperBoundColumn_, vertexColumns);
    // This index goes into edge.resources, not the vertex data, so it is measured against the
    // edge's own column count.
    detail::checkEdgeColumn(consumptionColumn_, edgeColumns);
}

// The consumption column comes first here but last in HardWindowRuleVE. All four indices are
// std::uint64_t, so arguments in the wrong order still compile.
template <class L, class VD, class ED>
HardWindowRuleVV<L, VD, ED>::HardWindowRuleVV(std::uint64_t slot, std::uint64_t consumptionColumn,
                                              std::uint64_t lowerBoundColumn,
                                              std::uint64_t upperBoundColumn, std::string name)
    : RuleSlot(slot, std::move(name)),
      consumptionColumn_(consumptionColumn),
      lowerBoundColumn_(lowerBoundColumn),
      upperBoundColumn_(upperBoundColumn) {}

// The edge column count is ignored because this kind takes its consumption from the tail vertex:
// current when extending forward, next when extending backward.
template <class L, class VD, class ED>
void HardWindowRuleVV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                              std::size_t) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(consumptionColumn_, vertexColumns);
    detail::checkVertexColumn(lowerBoundColumn_, vertexColumns);
    detail::checkVertexColumn(upperBoundColumn_, vertexColumns);
}

// negativeDemands_ starts false, so backward extensions compare demands until fitDemands or
// setNegativeDemands says otherwise.
template <class L, class VD, class ED>
HardBoundRuleGV<L, VD, ED>::HardBoundRuleGV(std::uint64_t slot, std::uint64_t demandColumn,
                                            std::uint64_t boundColumn, std::string name)
    : RuleSlot(slot, std::move(name)), demandColumn_(demandColumn), boundColumn_(boundColumn) {}

template <class L, class VD, class ED>
void HardBoundRuleGV<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                             std::size_t) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(demandColumn_, vertexColumns);
    detail::checkVertexColumn(boundColumn_, vertexColumns);
}

// With mask 0110, a slot of 0100 passes, while 1000 is refused because its bit is missing from the
// mask.
template <class L, class VD, class ED>
HardMutuallyExclusiveSetRuleVV<L, VD, ED>::HardMutuallyExclusiveSetRuleVV(std::uint64_t slot,
                                                                          std::uint64_t maskColumn,
                                                                          std::string name)
    : RuleSlot(slot, std::move(name)), maskColumn_(maskColumn) {}

template <class L, class VD, class ED>
void HardMutuallyExclusiveSetRuleVV<L, VD, ED>::checkLayout(std::size_t labelSize,
                                                            std::size_t vertexColumns,
                                                            std::size_t) const {
    detail::checkSlots(slot_, 1, labelSize);
    detail::checkVertexColumn(maskColumn_, vertexColumns);
}

// requiresBits is taken on the caller's word and fixes the dominance type for the rule's lifetime.
// Code -3, for example, needs bit 2 set: a label holding that bit passes where an empty block,
// though a subset of it, is refused, so Subset would discard the wrong label.
template <class L, class VD, class ED>
HardBitExclusiveRule<L, VD, ED>::HardBitExclusiveRule(std::uint64_t firstSlot,
                                                      std::uint64_t codeColumn, std::uint64_t words,
                                                      std::string name, bool requiresBits)
    : RuleSlot(firstSlot, std::move(name)),
      codeColumn_(codeColumn),
      words_(words),
      dominanceType_(requiresBits ? DominanceType::Equal : kDominanceType) {
    // The word count can be checked already here, as it depends on no label or vertex layout.
    detail::checkWordCount(words_);
}

template <class L, class VD, class ED>
void HardBitExclusiveRule<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                                  std::size_t) const {
    // The whole block must fit, not just its first slot: slot 3 with 2 words reads slots 3 and 4,
    // so the label needs at least 5.
    detail::checkSlots(slot_, words_, labelSize);
    detail::checkVertexColumn(codeColumn_, vertexColumns);
}

template <class L, class VD, class ED>
void HardBitExclusiveRule<L, VD, ED>::checkVertexData(const VD& vertex) const {
    // Two words hold bits 0 to 63, so code 64 is the largest ordinary one; 65 would address bit
    // 64, in the slot after the block.
    detail::checkBitCode(vertex, codeColumn_, words_);
}

template <class L, class VD, class ED>
HardBitCountRule<L, VD, ED>::HardBitCountRule(std::uint64_t firstSlot, std::uint64_t codeColumn,
                                              std::uint64_t words, std::string name)
    : RuleSlot(firstSlot, std::move(name)), codeColumn_(codeColumn), words_(words) {
    detail::checkWordCount(words_);
}

template <class L, class VD, class ED>
void HardBitCountRule<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                              std::size_t) const {
    detail::checkSlots(slot_, words_, labelSize);
    // The count limit is the column after the code.
    detail::checkVertexColumn(codeColumn_, vertexColumns);
    // The code can never sit in the last column: code column 4 needs at least 6 columns.
    detail::checkVertexColumn(codeColumn_ + 1, vertexColumns);
}

template <class L, class VD, class ED>
void HardBitCountRule<L, VD, ED>::checkVertexData(const VD& vertex) const {
    detail::checkBitCode(vertex, codeColumn_, words_);
}

template <class L, class VD, class ED>
void HardRuleVector<L, VD, ED>::checkLayout(std::size_t labelSize, std::size_t vertexColumns,
                                            std::size_t edgeColumns) const {
    // Checking rules_ also covers the per-kind lists that the extension test reads, since
    // push_back stores each rule in both.
    detail::checkRuleLayouts(rules_, labelSize, vertexColumns, edgeColumns);
}

template <class L, class VD, class ED>
void HardRuleVector<L, VD, ED>::checkVertexData(const VD& vertex) const {
    // Only the two bit kinds inspect the data here; the other kinds have empty checks.
    detail::checkRuleVertexData(rules_, vertex);
}

// Each line pairs with an extern template declaration in the header. A new combination of label,
// vertex and edge data needs both, otherwise the out-of-line constructors and checks have no
// definition to link against.
template class HardWindowRuleVE<FixedLabel<1>, VertexDataVE, instance::EdgeDataVE>;
template class HardWindowRuleVE<FixedLabel<8>, VertexDataVE, instance::EdgeDataVE>;
template class HardWindowRuleVE<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
template class HardWindowRuleVE<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
template class HardWindowRuleVE<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class HardBoundRuleGV<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>;
template class HardBoundRuleGV<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>;
template class HardBoundRuleGV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class HardWindowRuleVV<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class HardMutuallyExclusiveSetRuleVV<DynamicLabel, VertexDataGeneral,
                                              instance::EdgeDataGeneral>;
template class HardBitExclusiveRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
template class HardBitCountRule<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
// The Rule variant holds all six kinds with these same arguments, so the vector relies on the
// general instantiation of each kind above.
template class HardRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;

}  // namespace tarvek
