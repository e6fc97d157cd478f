#pragma once

// The per-slot dominance types that the rule lists of a General subproblem need.
//
// A hard rule types the slots it tests (HardRuleVector.hpp: LessEqual for the window and bound
// kinds, Subset for the set and bit kinds). A slot that no hard rule tests may still decide how
// a label completes: an update rule can read it into the label's cost (UpdateCostRuleV) or into
// a sum that a hard rule tests (UpdateSumOtherRuleV). Ignoring such a slot would let a cheaper
// label discard one that completes more cheaply, so those slots are typed by their use:
//  - a slot read into the cost is Equal: its unit cost may have either sign from vertex to
//    vertex, so no order of the slot bounds the charges still to come;
//  - the summands of a typed sum take the sum's order when it is LessEqual or GreaterEqual and
//    the summand's own update keeps that order (window, load and sum updates are non-decreasing
//    in the parent's value); otherwise, or for a sum typed by a set or bit rule, Equal.
// A slot with two different needs is Equal. Nothing else is typed: a slot that feeds neither
// a test nor the cost keeps Ignore, whatever it counts.

#include "graph/EdgeData.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/UpdateRuleVector.hpp"

#include <cstdint>
#include <vector>

namespace tarvek {

using GeneralHardRules =
    HardRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;
using GeneralUpdateRules =
    UpdateRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>;

// Forward dominance types of `labelSize` slots for the two lists. Slots a rule names at or past
// `labelSize` are left to the lists' checkLayout, which refuses them.
std::vector<DominanceType> forwardDominanceTypes(const GeneralHardRules& hardRules,
                                                 const GeneralUpdateRules& updateRules,
                                                 std::uint64_t labelSize);

// The backward types: every forward type mirrored (mirrored(), DominanceType.hpp).
std::vector<DominanceType> backwardDominanceTypes(const std::vector<DominanceType>& forward);

}  // namespace tarvek
