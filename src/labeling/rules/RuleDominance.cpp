#include "labeling/rules/RuleDominance.hpp"

#include <type_traits>
#include <variant>

namespace tarvek {

namespace {

using L = DynamicLabel;
using VD = VertexDataGeneral;
using ED = instance::EdgeDataGeneral;

// The stronger of two needs on one slot.
DominanceType combine(DominanceType current, DominanceType need) noexcept {
    if (current == DominanceType::Ignore || current == need)
        return need;
    if (need == DominanceType::Ignore)
        return current;
    return DominanceType::Equal;
}

bool ordered(DominanceType type) noexcept {
    return type == DominanceType::LessEqual || type == DominanceType::GreaterEqual;
}

}  // namespace

std::vector<DominanceType> forwardDominanceTypes(const GeneralHardRules& hardRules,
                                                 const GeneralUpdateRules& updateRules,
                                                 std::uint64_t labelSize) {
    std::vector<DominanceType> types(labelSize, DominanceType::Ignore);
    // The tests' own types, a later rule on the same slot replacing an earlier one.
    for (const auto& rule : hardRules.rules()) {
        std::visit(
            [&](const auto& kind) {
                for (std::uint64_t w = 0; w < kind.words(); ++w) {
                    if (kind.slot() + w < labelSize)
                        types[kind.slot() + w] = kind.dominanceType();
                }
            },
            rule);
    }

    // Whether an update that writes the slot keeps the integer order of its parent's values.
    std::vector<bool> monotone(labelSize, true);
    for (const auto& rule : updateRules.rules()) {
        if (const auto* set = std::get_if<UpdateBitwiseOrRuleV<L, VD, ED>>(&rule)) {
            if (set->slot() < labelSize)
                monotone[set->slot()] = false;
        } else if (const auto* bits = std::get_if<UpdateBitRuleV<L, VD, ED>>(&rule)) {
            for (std::uint64_t w = 0; w < bits->words(); ++w) {
                if (bits->slot() + w < labelSize)
                    monotone[bits->slot() + w] = false;
            }
        }
    }

    for (const auto& rule : updateRules.rules()) {
        if (const auto* cost = std::get_if<UpdateCostRuleV<L, VD, ED>>(&rule)) {
            if (cost->slot() < labelSize)
                types[cost->slot()] = combine(types[cost->slot()], DominanceType::Equal);
        }
    }

    // A sum typed by a later pass may feed another sum: repeat until no type changes. Types only
    // move from Ignore to a kind and from a kind to Equal, so the loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& rule : updateRules.rules()) {
            const auto* sum = std::get_if<UpdateSumOtherRuleV<L, VD, ED>>(&rule);
            if (sum == nullptr || sum->count() < 2)
                continue;
            const std::uint64_t total = sum->slot() + sum->count() - 1;
            if (total >= labelSize || types[total] == DominanceType::Ignore)
                continue;
            for (std::uint64_t s = sum->slot(); s < total; ++s) {
                const DominanceType need =
                    ordered(types[total]) && monotone[s] ? types[total] : DominanceType::Equal;
                const DominanceType next = combine(types[s], need);
                changed = changed || next != types[s];
                types[s] = next;
            }
        }
    }
    return types;
}

std::vector<DominanceType> backwardDominanceTypes(const std::vector<DominanceType>& forward) {
    std::vector<DominanceType> backward;
    backward.reserve(forward.size());
    for (const DominanceType type : forward)
        backward.push_back(mirrored(type));
    return backward;
}

}  // namespace tarvek
