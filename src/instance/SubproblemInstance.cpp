/*
 * Sets up what one subproblem needs before its graph model can be labeled. The data constructors
 * wire rule objects to fixed label slots and bind tuples of references to them, so later stages
 * share the same objects and the one setup data record. Neighbourhoods are then checked and copied
 * into that record, and the graph type code is turned into preprocessing properties. The lookups
 * translate resource ids through maps that mostly belong to the graph instance.
 */
#include "instance/SubproblemInstance.hpp"

#include "model/IModel.hpp"
#include "runtime/Settings.hpp"

#include <stdexcept>
#include <string>

namespace tarvek::instance {

namespace {

using DominanceTypes = SubproblemInstanceData::DominanceTypes;

// Backward dominance of a slot: a resource that grows forward shrinks backward, so LessEqual and
// GreaterEqual change places; set and counter words compare the same way in both directions.
DominanceType mirror(DominanceType type) noexcept {
    if (type == DominanceType::LessEqual)
        return DominanceType::GreaterEqual;
    if (type == DominanceType::GreaterEqual)
        return DominanceType::LessEqual;
    return type;
}

DominanceTypes mirrored(const DominanceTypes& forward) {
    DominanceTypes backward;
    backward.reserve(forward.size());
    for (DominanceType type : forward)
        backward.push_back(mirror(type));
    return backward;
}

// Because this never returns, each lookup below may dereference its iterator right after the
// check.
[[noreturn]] void throwInvalidResource(const std::string& resourceId) {
    throw std::domain_error("Resource id '" + resourceId + "' is invalid ");
}

}  // namespace

// The tuples store references to the rule members, so those members have to be declared, and hence
// constructed, before the tuples.
SubproblemInstanceData::RulesVE::RulesVE()
    : hardVE(0, 0, 1, 0, "Hard_VE"),
      updateVE(0, 0, 1, 0, "Update_VE"),
      hardRules(hardVE),
      updateRules(updateVE) {}

// The ng set takes one slot and each rank-1 memory two, so labels use 1 + 1 + 3 * 2 = 8 slots. The
// same ng and rank-1 objects stand in several tuples, so what they take over from the setup data
// holds for hard, soft and update checks alike.
SubproblemInstanceData::RulesVE_S::RulesVE_S(GraphSetupData& setupData)
    : hardVE(0, 0, 1, 0, "Hard_VE"),
      updateVE(0, 0, 1, 0, "Update_VE"),
      ng(1, setupData),
      sr1(2, 3, setupData.vertexCount, "Sr1", setupData),
      sr2(4, 5, setupData.vertexCount, "Sr2", setupData),
      sr3(6, 7, setupData.vertexCount, "Sr3", setupData),
      hardRules(hardVE, ng, sr1, sr2, sr3),
      updateRules(updateVE, ng, sr1, sr2, sr3),
      softRules(sr1, sr2, sr3),
      setupDataRules(ng, sr1, sr2, sr3) {}

// The second resource uses slot 1 and vertex columns 2 and 3, since the window bounds already
// occupy columns 0 and 1.
SubproblemInstanceData::RulesVE_GV::RulesVE_GV()
    : hardVE(0, 0, 1, 0, "Hard_VE"),
      updateVE(0, 0, 1, 0, "Update_VE"),
      hardGV(1, 2, 3, "Hard_GV"),
      updateGV(1, 2, 3, "Update_GV"),
      hardRules(hardVE, hardGV),
      updateRules(updateVE, updateGV) {}

// The extra resource in slot 1 pushes every memory slot up by one compared with VE_S: ng moves
// from 1 to 2 and the first rank-1 pair from 2-3 to 3-4.
SubproblemInstanceData::RulesVE_GV_S::RulesVE_GV_S(GraphSetupData& setupData)
    : hardVE(0, 0, 1, 0, "Hard_VE"),
      updateVE(0, 0, 1, 0, "Update_VE"),
      hardGV(1, 2, 3, "Hard_GV"),
      updateGV(1, 2, 3, "Update_GV"),
      ng(2, setupData),
      sr1(3, 4, setupData.vertexCount, "Sr1", setupData),
      sr2(5, 6, setupData.vertexCount, "Sr2", setupData),
      sr3(7, 8, setupData.vertexCount, "Sr3", setupData),
      hardRules(hardVE, hardGV, ng, sr1, sr2, sr3),
      softRules(sr1, sr2, sr3),
      updateRules(updateVE, updateGV, ng, sr1, sr2, sr3),
      setupDataRules(ng, sr1, sr2, sr3) {}

// The tuples are bound while both lists are still empty; rules added later are seen through the
// references.
SubproblemInstanceData::RulesGeneral::RulesGeneral()
    : hard("hard"), update("update"), hardRules(hard), updateRules(update) {}

// Member order matters: setupData must exist before the simple-path rules take it, and the forward
// list before its mirror is computed. Subset and counter types mirror to themselves, so both
// memory lists end up equal.
SubproblemInstanceData::SubproblemInstanceData()
    : rulesVE_S(setupData),
      rulesVE_GV_S(setupData),
      memoryDominanceTypesForward{DominanceType::Subset,   DominanceType::Subset,
                                  DominanceType::Subset,   DominanceType::Counter2,
                                  DominanceType::Counter2, DominanceType::Counter3,
                                  DominanceType::Counter3},
      memoryDominanceTypesBackward(mirrored(memoryDominanceTypesForward)) {}

// The three maps are kept as pointers into the graph instance, while the moved resource's id is
// copied. The label index map starts empty and the label size at zero.
SubproblemInstance::SubproblemInstance(Logger& logger, const Settings& settings, Exec& exec,
                                       const GraphInstance& graphInstance, bool sharedGraph)
    : logger_(logger),
      settings_(settings),
      exec_(exec),
      graphType_(graphInstance.getGraphType()),
      resVertexIndexMap_(&graphInstance.getResVertexIndexMap()),
      resEdgeIndexMap_(&graphInstance.getResEdgeIndexMap()),
      resourceMap_(&graphInstance.getResourceMap()),
      movedFirstResource_(graphInstance.getMovedFirstResource()),
      multiThreading_(settings.Pricer_MultiThreading),
      sharedGraph_(sharedGraph) {}

SubproblemInstance::~SubproblemInstance() = default;

void SubproblemInstance::createNeighbourhoods(IGraph::PathSense pathSense,
                                              const ISubproblem& subproblem, const IModel& model) {
    // Leaves before the graph is looked at, so a null graph is not reported for this path sense.
    if (pathSense == IGraph::PathSense::NoneType)
        return;
    // The null test comes first because the id is read through the pointer.
    if (subproblem.graph == nullptr || subproblem.graph->id.value >= model.graphs().size())
        throw std::domain_error("createNeighbourhoods: subproblem graph is not part of the model");
    const IGraph& graph = model.graphs()[subproblem.graph->id.value];

    // The ng rule and the engines index per-vertex tables by these ids, so every id must be a
    // vertex; everything is checked before the setup data changes.
    const std::size_t numVertices = graph.vertices.size();
    // List i belongs to vertex i. With 5 vertices, 3 lists pass, but a sixth would belong to the
    // missing vertex 5.
    if (graph.neighbourhoods.size() > numVertices)
        throw std::domain_error("neighbourhoods: vertex id is not a vertex of the graph");
    for (const auto& list : graph.neighbourhoods)
        for (VertexId w : list)
            if (w.value >= numVertices)
                throw std::domain_error("neighbourhoods: vertex id is not a vertex of the graph");
    for (VertexId v : graph.vertexIds)
        if (v.value >= numVertices)
            throw std::domain_error("vertexIds: vertex id is not a vertex of the graph");

    // Kept in outer ids: preprocessing may renumber the graph later, and the ng rule translates
    // through the setup data's outer-to-inner map at every set-up.
    auto& lists = data_.setupData.neighbourhoods;
    // Entries are appended below, so the lists match the graph's only if they were empty before
    // the call.
    lists.resize(graph.neighbourhoods.size());
    for (std::size_t i = 0; i < graph.neighbourhoods.size(); ++i)
        for (VertexId w : graph.neighbourhoods[i])
            lists[i].push_back(w.value);
    for (VertexId v : graph.vertexIds)
        data_.setupData.cycleVertices.insert(v.value);
}

// Codes 0, 1 and 8 leave the properties untouched, so for code 8 those set by the rule factory
// survive; the other supported codes replace the whole list.
void SubproblemInstance::setRuleProps() {
    switch (graphType_) {
    case 0:
    case 1:
    case 8:
        return;
    case 2:
    case 4:
        data_.ruleProps = {RuleProp::GE};
        return;
    case 3:
        data_.ruleProps = {RuleProp::GV};
        return;
    case 5:
        data_.ruleProps = {RuleProp::VV};
        return;
    case 6:
        data_.ruleProps = {RuleProp::VE};
        return;
    case 7:
        data_.ruleProps = {RuleProp::VE, RuleProp::GV};
        return;
    default:
        throw std::logic_error("Graph type not supported");
    }
}

SubproblemInstance::NegativeCostProp SubproblemInstance::getNegativeCostPropType() const {
    // The code is unsigned, so no lower check is needed: 2 gives NonNegative, 3 and 8 give
    // Negative, 9 throws. Codes 2 and 4 therefore differ here although they share a rule property.
    if (graphType_ <= 2)
        return NegativeCostProp::NonNegative;
    if (graphType_ <= 8)
        return NegativeCostProp::Negative;
    throw std::logic_error("Graph type not supported");
}

const IResource& SubproblemInstance::getResource(const std::string& resourceId) const {
    const auto it = resourceMap_->find(resourceId);
    if (it == resourceMap_->end())
        throwInvalidResource(resourceId);
    return *it->second;
}

// Gives a position in the label, not a data column; in the VE_GV layout, for example, the second
// resource has slot 1 but its demand is in vertex column 2.
std::uint64_t SubproblemInstance::getResourceToLabelIndex(const std::string& resourceId) const {
    const auto it = resToLabelIndexMap_.find(resourceId);
    if (it == resToLabelIndexMap_.end())
        throwInvalidResource(resourceId);
    return it->second;
}

std::uint64_t SubproblemInstance::getResourceToVertexIndex(const std::string& resourceId) const {
    const auto it = resVertexIndexMap_->find(resourceId);
    if (it == resVertexIndexMap_->end())
        throwInvalidResource(resourceId);
    return it->second;
}

}  // namespace tarvek::instance
