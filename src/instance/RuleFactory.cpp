// The rule factory of SubproblemInstance: turns a General subproblem's update and feasibility
// rules into label slots, rule objects, per-slot dominance types and preprocessing properties.

#include "instance/SubproblemInstance.hpp"

#include "labeling/rules/RuleDominance.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvek::instance {

namespace {

using HardRules = SubproblemInstanceData::RulesGeneral::HardRules;
using UpdateRules = SubproblemInstanceData::RulesGeneral::UpdateRules;
using Label = DynamicLabel;
using VD = VertexDataGeneral;
using ED = EdgeDataGeneral;

// Rule types as the model codes them; 2 and 3 have no name in the modelling API.
enum RuleCode : int {
    kWindow = 0,
    kCapacity = 1,
    kSumOther = 2,
    kUnitCost = 3,
    kMutuallyExclusiveSets = 4,
    kBit = 5,
    kBitExclusive = 6,
    kBitCount = 7,
};

int code(const IRule& rule) noexcept {
    return static_cast<int>(rule.type);
}

std::string name(const char* prefix, std::uint64_t slot) {
    return prefix + std::to_string(slot);
}

const std::string& firstResourceId(const IRule& rule) {
    if (rule.resources.empty())
        throw std::domain_error("rules: rule must name at least one resource");
    return rule.resources.front();
}

// Whether the rule type writes a slot of its block, so that an empty block would let it write
// into the block of the next rule.
bool writesSlot(int type) noexcept {
    return type == kWindow || type == kCapacity || type == kMutuallyExclusiveSets ||
           type == kUnitCost;
}

// The rules in the order they are taken: the first rule whose first resource is `movedFirst`
// (when that is non-empty) first, then the others in list order.
std::vector<const IRule*> takingOrder(const std::vector<IRule>& rules,
                                      const std::string& movedFirst) {
    const IRule* front = nullptr;
    for (const IRule& rule : rules) {
        if (!movedFirst.empty() && !rule.resources.empty() &&
            rule.resources.front() == movedFirst) {
            front = &rule;
            break;
        }
    }
    std::vector<const IRule*> order;
    order.reserve(rules.size());
    if (front != nullptr)
        order.push_back(front);
    for (const IRule& rule : rules)
        if (&rule != front)
            order.push_back(&rule);
    return order;
}

}  // namespace

void SubproblemInstance::createAdditionalResources(const ISubproblem& subproblem) {
    if (subproblem.graph == nullptr)
        return;
    resToLabelIndexMap_.clear();

    const std::vector<const IRule*> updateRules =
        takingOrder(subproblem.updateRules, movedFirstResource_);
    const std::vector<const IRule*> feasibilityRules =
        takingOrder(subproblem.feasibilityRules, movedFirstResource_);
    std::uint64_t nextSlot = 0;
    for (std::size_t i = 0; i < updateRules.size(); ++i) {
        const IRule& rule = *updateRules[i];
        const bool first = i == 0;
        const std::string& resourceId = firstResourceId(rule);
        const std::uint64_t size = getResource(resourceId).labelSize;
        // Every label of every engine carries all blocks: the total is bounded before any slot
        // is given out, which also keeps the slot arithmetic far from wrapping.
        if (size > kMaxLabelSize - nextSlot)
            throw std::domain_error("resources: label sizes must add up to at most 65536");
        if (size == 0 && writesSlot(code(rule)))
            throw std::domain_error("Resource id '" + resourceId + "' needs a label size of 1");
        switch (code(rule)) {
        case kWindow:
        case kCapacity:
            createWindowCapacityRule(code(rule) == kWindow, true, first, rule, nextSlot);
            break;
        case kSumOther:
            createSumOther(rule, nextSlot, size);
            break;
        case kUnitCost:
            createUnitCost(rule, nextSlot);
            break;
        case kMutuallyExclusiveSets:
            createMutuallyExclusiveSetsRule(true, first, rule, nextSlot);
            break;
        case kBit:
            createBitUpdateRule(first, rule, nextSlot, size);
            break;
        default:
            break;
        }
        nextSlot += size;
    }

    labelSize_ = nextSlot;

    for (std::size_t i = 0; i < feasibilityRules.size(); ++i) {
        const IRule& rule = *feasibilityRules[i];
        const bool first = i == 0;
        const std::string& resourceId = firstResourceId(rule);
        const std::uint64_t size = getResource(resourceId).labelSize;
        const auto block = resToLabelIndexMap_.find(resourceId);
        if (block == resToLabelIndexMap_.end())
            throw std::domain_error("Resource id '" + resourceId +
                                    "' is tested by a feasibility rule, but no update rule names "
                                    "it");
        const std::uint64_t slot = block->second;
        switch (code(rule)) {
        case kWindow:
        case kCapacity:
            createWindowCapacityRule(code(rule) == kWindow, false, first, rule, slot);
            break;
        case kMutuallyExclusiveSets:
            createMutuallyExclusiveSetsRule(false, first, rule, slot);
            break;
        case kBitExclusive:
            createBitExclusiveRule(first, rule, slot, size);
            break;
        case kBitCount:
            createBitCountRule(first, rule, slot, size);
            break;
        default:
            break;
        }
    }

    // The hard rules type the slots they test; slots that only feed the cost or a tested sum are
    // typed by that use.
    data_.dominanceTypesForward =
        forwardDominanceTypes(data_.rulesGeneral.hard, data_.rulesGeneral.update, labelSize_);
    const std::vector<DominanceType> backward = backwardDominanceTypes(data_.dominanceTypesForward);
    data_.dominanceTypesBackward.insert(data_.dominanceTypesBackward.end(), backward.begin(),
                                        backward.end());
}

void SubproblemInstance::createWindowCapacityRule(bool window, bool update, bool first,
                                                  const IRule& rule, std::uint64_t slot) {
    const std::string& resourceId = firstResourceId(rule);
    resToLabelIndexMap_[resourceId] = slot;

    const IResource& resource = getResource(resourceId);
    const std::size_t nV = resource.vertexData.size();
    const std::size_t nE = resource.edgeData.size();
    const std::size_t nG = resource.globalData.size();
    const std::size_t attributes = nV + nE + nG;
    if (window && attributes != 3)
        throw std::domain_error("'Window' rule must have 3 attibutes. Resource id '" + resourceId +
                                "' has " + std::to_string(attributes));
    if (!window && attributes != 2)
        throw std::domain_error("'Capacity' rule must have 2 attibutes. Resource id '" +
                                resourceId + "' has " + std::to_string(attributes));

    // Where the bounds and the consumption live: G global, V per vertex, E per edge.
    const bool ge = window ? nE > 0 && nG >= 2 : nE > 0 && nG > 0;
    const bool gv = window ? nV > 0 && nG >= 2 : nV > 0 && nG > 0;
    const bool vv = window ? nV == 3 : nV == 2;
    const bool ve = window ? nV >= 2 && nE > 0 : ge;
    const bool ee = window ? nE == 3 : nE == 2;

    if (window && ge)
        throw std::domain_error(
            "Rule 'Window' with global bounds and edge data (no vertex data) is not supported. "
            "Resource id '" +
            resourceId + "'");

    // The kind fixes which columns the rule reads; it must match the columns the graph
    // conversion gave the resource. A window with one vertex table and two global values has its
    // consumption at vi and its bounds at vi + 1 and vi + 2: the vertex-window layout. A capacity
    // with two vertex tables has its demand at vi and its bound at vi + 1: the bound layout.
    enum class Kind { EdgeWindow, Bound, VertexWindow };
    Kind kind = Kind::EdgeWindow;
    if (first)
        kind = Kind::EdgeWindow;
    else if (gv)
        kind = window ? Kind::VertexWindow : Kind::Bound;
    else if (vv)
        kind = window ? Kind::VertexWindow : Kind::Bound;
    else if (ve)
        kind = Kind::EdgeWindow;
    else if (ee)
        throw std::domain_error("Rule 'Window/Capacity' type Edge/Edge not implemented");
    else
        throw std::domain_error("Rule 'Window/Capacity' invalid");
    const std::uint64_t vi = getResourceToVertexIndex(resourceId);

    HardRules& hard = data_.rulesGeneral.hard;
    UpdateRules& updates = data_.rulesGeneral.update;
    switch (kind) {
    case Kind::EdgeWindow: {
        const std::uint64_t ec = getResourceToEdgeIndex(resourceId);
        if (update)
            updates.push_back(
                UpdateWindowRuleVE<Label, VD, ED>(slot, vi, vi + 1, ec, name("updateVE", slot)));
        else
            hard.push_back(
                HardWindowRuleVE<Label, VD, ED>(slot, vi, vi + 1, ec, name("hardVE", slot)));
        break;
    }
    case Kind::Bound:
        if (update)
            updates.push_back(UpdateVertexRule<Label, VD, ED>(slot, vi, vi + 1,
                                                              name("updateGV", slot)));
        else
            hard.push_back(
                HardBoundRuleGV<Label, VD, ED>(slot, vi, vi + 1, name("hardGV", slot)));
        break;
    case Kind::VertexWindow:
        if (update)
            updates.push_back(UpdateWindowRuleVV<Label, VD, ED>(slot, vi, vi + 1, vi + 2,
                                                                name("updateVV", slot)));
        else
            hard.push_back(HardWindowRuleVV<Label, VD, ED>(slot, vi, vi + 1, vi + 2,
                                                           name("hardVV", slot)));
        break;
    }
    if (update)
        return;

    if (gv)
        data_.ruleProps.push_back(RuleProp::GV);
    if (vv)
        data_.ruleProps.push_back(RuleProp::VV);
    if (ge)
        data_.ruleProps.push_back(RuleProp::GE);
    if (ve)
        data_.ruleProps.push_back(RuleProp::VE);
}

void SubproblemInstance::createMutuallyExclusiveSetsRule(bool update, bool first,
                                                         const IRule& rule, std::uint64_t slot) {
    if (first)
        throw std::domain_error("Rule 'MutuallyExclusiveSets' invalid - is first resource");
    const std::string& resourceId = firstResourceId(rule);
    if (update) {
        resToLabelIndexMap_[resourceId] = slot;
        const std::uint64_t vi = getResourceToVertexIndex(resourceId);
        data_.rulesGeneral.update.push_back(
            UpdateBitwiseOrRuleV<Label, VD, ED>(slot, vi, name("updateMaxV", slot)));
        return;
    }
    const std::uint64_t vi = getResourceToVertexIndex(resourceId);
    data_.rulesGeneral.hard.push_back(HardMutuallyExclusiveSetRuleVV<Label, VD, ED>(
        slot, vi, name("hardMutuallyExclusiveSetVV", slot)));
    data_.ruleProps.push_back(RuleProp::SetOrBit);
}

void SubproblemInstance::createBitUpdateRule(bool first, const IRule& rule, std::uint64_t slot,
                                             std::uint64_t words) {
    if (first)
        throw std::domain_error("Rule 'Bit' invalid - is first resource");
    const std::string& resourceId = firstResourceId(rule);
    resToLabelIndexMap_[resourceId] = slot;
    const std::uint64_t vi = getResourceToVertexIndex(resourceId);
    data_.rulesGeneral.update.push_back(
        UpdateBitRuleV<Label, VD, ED>(slot, vi, words, name("updateBitV", slot)));
}

void SubproblemInstance::createBitExclusiveRule(bool first, const IRule& rule,
                                                std::uint64_t slot, std::uint64_t words) {
    if (first)
        throw std::domain_error("Rule 'BitExclusive' invalid - is first resource");
    // A second resource, when named, holds the vertex codes.
    const std::string& codeResource =
        rule.resources.size() >= 2 ? rule.resources[1] : firstResourceId(rule);
    const std::uint64_t column = getResourceToVertexIndex(codeResource);
    // A code that asks for a bit to be set (negative, INT_MIN aside, or INT_MAX: every bit) makes
    // more bits the better state, and a label with fewer no longer dominates. Any such value in
    // the code resource's data counts: the stores then compare blocks for equality.
    const IResource& codes = getResource(codeResource);
    const auto asksForBits = [](std::int32_t code) {
        return code == std::numeric_limits<std::int32_t>::max() ||
               (code < 0 && code != std::numeric_limits<std::int32_t>::min());
    };
    bool requiresBits = std::any_of(codes.globalData.begin(), codes.globalData.end(), asksForBits);
    for (const auto& table : codes.vertexData)
        requiresBits = requiresBits || std::any_of(table.begin(), table.end(), asksForBits);
    data_.rulesGeneral.hard.push_back(HardBitExclusiveRule<Label, VD, ED>(
        slot, column, words, name("hardBitExclusive", slot), requiresBits));
    data_.ruleProps.push_back(RuleProp::SetOrBit);
}

void SubproblemInstance::createBitCountRule(bool first, const IRule& rule, std::uint64_t slot,
                                            std::uint64_t words) {
    if (first)
        throw std::domain_error("Rule 'BitCountRule' invalid - is first resource");
    const std::uint64_t column = getResourceToVertexIndex(firstResourceId(rule));
    data_.rulesGeneral.hard.push_back(
        HardBitCountRule<Label, VD, ED>(slot, column, words, name("hardBitCount", slot)));
    data_.ruleProps.push_back(RuleProp::SetOrBit);
}

void SubproblemInstance::createSumOther(const IRule& rule, std::uint64_t slot,
                                        std::uint64_t count) {
    resToLabelIndexMap_[firstResourceId(rule)] = slot;
    data_.rulesGeneral.update.push_back(
        UpdateSumOtherRuleV<Label, VD, ED>(slot, count, name("updateSumOtherV", slot)));
}

void SubproblemInstance::createUnitCost(const IRule& rule, std::uint64_t slot) {
    const std::string& resourceId = firstResourceId(rule);
    resToLabelIndexMap_[resourceId] = slot;
    const std::uint64_t vi = getResourceToVertexIndex(resourceId);
    data_.rulesGeneral.update.push_back(
        UpdateCostRuleV<Label, VD, ED>(slot, vi, name("updateUnitCostV", slot)));
}

std::uint64_t SubproblemInstance::getResourceToEdgeIndex(const std::string& resourceId) const {
    const auto it = resEdgeIndexMap_->find(resourceId);
    if (it == resEdgeIndexMap_->end())
        throw std::domain_error("Resource id '" + resourceId + "' has no consumption per edge");
    return it->second;
}

void SubproblemInstance::checkGeneralRules(const GeneralGraph& graph) const {
    const std::size_t vertexColumns =
        graph.num_vertices() == 0 ? 0 : graph.forward_graph[0].value.size();
    const std::size_t edgeColumns =
        graph.edges_by_id.empty() ? 0 : graph.edges_by_id.front()->value.resources.size();
    const auto& rules = data_.rulesGeneral;
    rules.hard.checkLayout(labelSize_, vertexColumns, edgeColumns);
    rules.update.checkLayout(labelSize_, vertexColumns, edgeColumns);
    for (std::uint64_t v = 0; v < graph.num_vertices(); ++v) {
        const VD& data = graph.forward_graph[v].value;
        rules.hard.checkVertexData(data);
        rules.update.checkVertexData(data);
    }
}

}  // namespace tarvek::instance
