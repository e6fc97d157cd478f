#pragma once

// The per-subproblem workshop from which a subproblem's graph model is built. It owns what the
// graph model's engines refer to but do not own: the rule objects and rule tuples of every
// resource configuration, the dominance types of the General configurations and the setup data
// of the simple-path memories (ng neighbourhoods, cycle vertices, rank-1 cuts). It must outlive
// its graph model; it is neither copied nor moved, because its tuples refer to its own members.
//
// For General graphs the rule factory (createAdditionalResources) turns the subproblem's rules
// into label slots, rule lists and dominance lists; checkGeneralRules must then be called with
// the converted graph before any labeling, because the rules' inner loops trust their slots,
// columns and bit codes.

#include "graph/EdgeData.hpp"
#include "graph/Graph.hpp"
#include "graph/GraphPreprocessorInterface.hpp"
#include "graph/GraphSetupData.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/GraphModel.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"
#include "labeling/rules/UpdateRuleVector.hpp"
#include "model/ModelObjects.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace tarvek {
class Exec;
class IModel;
class Logger;
struct Settings;
}  // namespace tarvek

namespace tarvek::instance {

// The rule objects, rule tuples and dominance types of one subproblem. Slots are label resource
// indices; vertex and edge columns index a vertex's or an edge's resource data.
struct SubproblemInstanceData {
    // VE: one slot, the first resource (window lower bound column 0, upper 1, consumption edge
    // column 0).
    struct RulesVE {
        using Hard = HardWindowRuleVE<VE::LabelType, VertexDataVE, EdgeDataVE>;
        using Update = UpdateWindowRuleVE<VE::LabelType, VertexDataVE, EdgeDataVE>;

        RulesVE();
        RulesVE(const RulesVE&) = delete;
        RulesVE& operator=(const RulesVE&) = delete;

        const Hard hardVE;
        const Update updateVE;
        std::tuple<const Hard&> hardRules;
        std::tuple<const Update&> updateRules;
    };

    // VE_S: slot 0 the first resource, 1 the ng set, 2-3, 4-5, 6-7 the rank-1 memories.
    struct RulesVE_S {
        using Hard = HardWindowRuleVE<VE_S::LabelType, VertexDataVE, EdgeDataVE>;
        using Update = UpdateWindowRuleVE<VE_S::LabelType, VertexDataVE, EdgeDataVE>;
        using Ng = NgSetRule<VE_S>;
        using Sr1 = Rank1Rule<VE_S, 1>;
        using Sr2 = Rank1Rule<VE_S, 2>;
        using Sr3 = Rank1Rule<VE_S, 3>;

        explicit RulesVE_S(GraphSetupData& setupData);
        RulesVE_S(const RulesVE_S&) = delete;
        RulesVE_S& operator=(const RulesVE_S&) = delete;

        const Hard hardVE;
        const Update updateVE;
        Ng ng;
        Sr1 sr1;
        Sr2 sr2;
        Sr3 sr3;
        std::tuple<const Hard&, Ng&, Sr1&, Sr2&, Sr3&> hardRules;
        std::tuple<const Update&, Ng&, Sr1&, Sr2&, Sr3&> updateRules;
        std::tuple<Sr1&, Sr2&, Sr3&> softRules;
        std::tuple<Ng&, Sr1&, Sr2&, Sr3&> setupDataRules;
    };

    // VE_GV: slot 0 the first resource, slot 1 the second (demand vertex column 2, bound and
    // backward start column 3).
    struct RulesVE_GV {
        using HardWindow = HardWindowRuleVE<VE_GV::LabelType, VertexDataVEGV, EdgeDataVE>;
        using UpdateWindow = UpdateWindowRuleVE<VE_GV::LabelType, VertexDataVEGV, EdgeDataVE>;
        using HardBound = HardBoundRuleGV<VE_GV::LabelType, VertexDataVEGV, EdgeDataVE>;
        using UpdateBound = UpdateVertexRule<VE_GV::LabelType, VertexDataVEGV, EdgeDataVE>;

        RulesVE_GV();
        RulesVE_GV(const RulesVE_GV&) = delete;
        RulesVE_GV& operator=(const RulesVE_GV&) = delete;

        const HardWindow hardVE;
        const UpdateWindow updateVE;
        HardBound hardGV;  // told before labeling whether a demand is negative
        const UpdateBound updateGV;
        std::tuple<const HardWindow&, const HardBound&> hardRules;
        std::tuple<const UpdateWindow&, const UpdateBound&> updateRules;
    };

    // VE_GV_S: slots 0-1 the resources, 2 the ng set, 3-4, 5-6, 7-8 the rank-1 memories.
    struct RulesVE_GV_S {
        using HardWindow = HardWindowRuleVE<VE_GV_S::LabelType, VertexDataVEGV, EdgeDataVE>;
        using UpdateWindow = UpdateWindowRuleVE<VE_GV_S::LabelType, VertexDataVEGV, EdgeDataVE>;
        using HardBound = HardBoundRuleGV<VE_GV_S::LabelType, VertexDataVEGV, EdgeDataVE>;
        using UpdateBound = UpdateVertexRule<VE_GV_S::LabelType, VertexDataVEGV, EdgeDataVE>;
        using Ng = NgSetRule<VE_GV_S>;
        using Sr1 = Rank1Rule<VE_GV_S, 1>;
        using Sr2 = Rank1Rule<VE_GV_S, 2>;
        using Sr3 = Rank1Rule<VE_GV_S, 3>;

        explicit RulesVE_GV_S(GraphSetupData& setupData);
        RulesVE_GV_S(const RulesVE_GV_S&) = delete;
        RulesVE_GV_S& operator=(const RulesVE_GV_S&) = delete;

        const HardWindow hardVE;
        const UpdateWindow updateVE;
        HardBound hardGV;  // told before labeling whether a demand is negative
        const UpdateBound updateGV;
        Ng ng;
        Sr1 sr1;
        Sr2 sr2;
        Sr3 sr3;
        std::tuple<const HardWindow&, const HardBound&, Ng&, Sr1&, Sr2&, Sr3&> hardRules;
        std::tuple<Sr1&, Sr2&, Sr3&> softRules;
        std::tuple<const UpdateWindow&, const UpdateBound&, Ng&, Sr1&, Sr2&, Sr3&> updateRules;
        std::tuple<Ng&, Sr1&, Sr2&, Sr3&> setupDataRules;
    };

    // General: the rule lists the rule factory fills.
    struct RulesGeneral {
        using HardRules = HardRuleVector<DynamicLabel, VertexDataGeneral, EdgeDataGeneral>;
        using UpdateRules = UpdateRuleVector<DynamicLabel, VertexDataGeneral, EdgeDataGeneral>;

        RulesGeneral();
        RulesGeneral(const RulesGeneral&) = delete;
        RulesGeneral& operator=(const RulesGeneral&) = delete;

        HardRules hard;
        UpdateRules update;
        std::tuple<HardRules&> hardRules;
        std::tuple<UpdateRules&> updateRules;
    };

    // General_S: the memory rules and tuples, created by the General graph-model factory for a
    // simple-path subproblem; empty until then.
    struct RulesGeneral_S {
        using Ng = NgSetRule<General_S>;
        using Sr1 = Rank1Rule<General_S, 1>;
        using Sr2 = Rank1Rule<General_S, 2>;
        using Sr3 = Rank1Rule<General_S, 3>;
        using HardRules = RulesGeneral::HardRules;
        using UpdateRules = RulesGeneral::UpdateRules;
        using SetupDataTuple = std::tuple<Ng&, Sr1&, Sr2&, Sr3&>;
        using HardTuple = std::tuple<HardRules&, Ng&, Sr1&, Sr2&, Sr3&>;
        using SoftTuple = std::tuple<Sr1&, Sr2&, Sr3&>;
        using UpdateTuple = std::tuple<UpdateRules&, Ng&, Sr1&, Sr2&, Sr3&>;

        std::unique_ptr<Ng> ng;
        std::unique_ptr<Sr1> sr1;
        std::unique_ptr<Sr2> sr2;
        std::unique_ptr<Sr3> sr3;
        std::unique_ptr<SetupDataTuple> setupDataRules;
        std::unique_ptr<HardTuple> hardRules;
        std::unique_ptr<SoftTuple> softRules;
        std::unique_ptr<UpdateTuple> updateRules;
    };

    using DominanceTypes = std::vector<DominanceType>;

    SubproblemInstanceData();
    SubproblemInstanceData(const SubproblemInstanceData&) = delete;
    SubproblemInstanceData& operator=(const SubproblemInstanceData&) = delete;

    GraphSetupData setupData;
    std::vector<GraphPreprocessorInterface::RuleProp> ruleProps;
    RulesVE rulesVE;
    RulesVE_S rulesVE_S;
    RulesVE_GV rulesVE_GV;
    RulesVE_GV_S rulesVE_GV_S;
    RulesGeneral rulesGeneral;
    RulesGeneral_S rulesGeneral_S;
    // One entry per label slot of the General configurations; filled by the rule factory.
    DominanceTypes dominanceTypesForward;
    DominanceTypes dominanceTypesBackward;
    // The ng-set word, then two words each of the 1-, 2- and 3-bit rank-1 memories; appended to
    // the General lists for General_S.
    DominanceTypes memoryDominanceTypesForward;
    DominanceTypes memoryDominanceTypesBackward;

    // Per-slot dominance of the fixed configurations: the resources compare LessEqual forward and
    // GreaterEqual backward, the memory words the same way in both directions.
    static constexpr VE::DominanceTypes dominanceTypesForward_VE = VE::kForwardDominance;
    static constexpr VE::DominanceTypes dominanceTypesBackward_VE = VE::kBackwardDominance;
    static constexpr VE_S::DominanceTypes dominanceTypesForward_VE_S = VE_S::kForwardDominance;
    static constexpr VE_S::DominanceTypes dominanceTypesBackward_VE_S = VE_S::kBackwardDominance;
    static constexpr VE_GV::DominanceTypes dominanceTypesForward_VE_GV = VE_GV::kForwardDominance;
    static constexpr VE_GV::DominanceTypes dominanceTypesBackward_VE_GV =
        VE_GV::kBackwardDominance;
    static constexpr VE_GV_S::DominanceTypes dominanceTypesForward_VE_GV_S =
        VE_GV_S::kForwardDominance;
    static constexpr VE_GV_S::DominanceTypes dominanceTypesBackward_VE_GV_S =
        VE_GV_S::kBackwardDominance;
    // The soft-rule and setup-data-rule tuples of the configurations without memory rules.
    static constexpr std::tuple<> softRules{};
    static constexpr std::tuple<> setupDataRules{};
};

class SubproblemInstance {
public:
    using RuleProp = GraphPreprocessorInterface::RuleProp;
    using NegativeCostProp = GraphPreprocessorInterface::NegativeCostProp;
    using GeneralGraph = tarvek::graph::GraphGeneral;

    // The graph instance must have converted the subproblem's graph and must outlive this
    // instance (its column and resource maps are read here).
    SubproblemInstance(Logger& logger, const Settings& settings, Exec& exec,
                       const GraphInstance& graphInstance, bool sharedGraph);
    virtual ~SubproblemInstance();
    SubproblemInstance(const SubproblemInstance&) = delete;
    SubproblemInstance& operator=(const SubproblemInstance&) = delete;

    // For Simple: copies the graph's neighbourhood lists (list i for vertex i) and its cycle
    // vertices into the setup data, in outer vertex ids; for NoneType nothing changes. Throws
    // std::domain_error, with the setup data unchanged: "createNeighbourhoods: subproblem graph
    // is not part of the model", "neighbourhoods: vertex id is not a vertex of the graph" (also
    // for more lists than vertices), "vertexIds: vertex id is not a vertex of the graph".
    void createNeighbourhoods(IGraph::PathSense pathSense, const ISubproblem& subproblem,
                              const IModel& model);
    // The graph model of `subproblem`, by the graph type code: codes 0 and 1 through
    // createGraphModelNoResource (always without path memory, whatever the graph's path sense),
    // 2 to 6 createGraphModel_VE, 7 createGraphModel_VE_GV, 8 createGraphModel_General, each
    // with the path sense of the subproblem's graph. Runs once per instance. `graph` is the
    // container built for the subproblem's graph; it and this instance must outlive the graph
    // model. Throws std::logic_error "Graph type not supported" above 8, and the errors of the
    // factories.
    model::GraphModel createGraphModel(const ISubproblem& subproblem, GraphInterface& graph,
                                       const IModel& model);
    // Graph model of a resource-free graph: GraphSupportNoResource, GraphMapper,
    // GraphPreprocessorNoResource, Dijkstra in the exact slot (no filter, no limits), slots 0 to
    // 3 empty with filter size 0, so only the exact level prices it. Setup data only for Simple.
    // Consumes the rule properties. Throws std::invalid_argument "createGraphModel: graph
    // container is not of the subproblem's graph type", std::domain_error "Subproblem graph must
    // not be null", model::Variable::convert's error for an unknown domain, and the
    // preprocessor's errors for a source or target outside the graph; nothing built survives.
    model::GraphModel createGraphModelNoResource(const ISubproblem& subproblem,
                                                 GraphInterface& graph,
                                                 IGraph::PathSense pathSense,
                                                 const IModel& model);
    // As createGraphModelNoResource, with the acyclic-graph engine DirectedAcyclic in the exact
    // slot; for resource-free graphs without cycles. The dispatch never chooses it.
    model::GraphModel createGraphModelDirectedAcyclicNoResource(const ISubproblem& subproblem,
                                                                GraphInterface& graph,
                                                                IGraph::PathSense pathSense,
                                                                const IModel& model);

    // Graph models of resource graphs: GraphSupport, GraphMapper and GraphPreprocessor on the
    // factory's graph type; the configuration by `pathSense` (NoneType: VE, VE_GV, General;
    // Simple: VE_S, VE_GV_S, General_S, with the setup data). Slot 0 holds RcsppOnlyOnce; slots
    // 1 to 3 no engine but the heuristic filter sizes Pricer_HeuristicLowFilter, -MediumFilter
    // and -HighFilter with their dominance and label limits (the exact engine runs at those
    // levels); slot 4 the exact engine chosen by Pricer_Algorithm (0 and 1: ScheduledEngine; 2:
    // the push engine PushEngine; 3: the bucket-graph engine BucketEngine). Throws, with nothing
    // of the graph model left: std::logic_error "Unknown pricer algorithm setting" above 3; and the
    // errors of createGraphModelNoResource.
    model::GraphModel createGraphModel_VE(const ISubproblem& subproblem, GraphInterface& graph,
                                          IGraph::PathSense pathSense, const IModel& model);
    model::GraphModel createGraphModel_VE_GV(const ISubproblem& subproblem, GraphInterface& graph,
                                             IGraph::PathSense pathSense, const IModel& model);
    // As above; first runs the rule factory (createAdditionalResources) and checkGeneralRules
    // on the graph, whose errors leave before any part of the graph model exists, then for
    // Simple appends the ng-route and the three rank-1 memories after the rule slots (label size
    // + 7, both dominance lists + 7 entries). The rule objects stay in the instance.
    model::GraphModel createGraphModel_General(const ISubproblem& subproblem,
                                               GraphInterface& graph,
                                               IGraph::PathSense pathSense,
                                               const IModel& model);

    // Sets the rule properties from the graph type code; std::logic_error "Graph type not
    // supported" above 8.
    void setRuleProps();
    // std::logic_error "Graph type not supported" above 8.
    NegativeCostProp getNegativeCostPropType() const;

    // std::domain_error "Resource id '<id>' is invalid " (trailing blank) for an unknown id.
    const IResource& getResource(const std::string& resourceId) const;
    std::uint64_t getResourceToLabelIndex(const std::string& resourceId) const;
    std::uint64_t getResourceToVertexIndex(const std::string& resourceId) const;

    // Rule factory of the General configurations: one block of label slots per update rule (as
    // many as its first resource's label size), the update and hard rule lists, the per-slot
    // dominance types of both directions and the rules' preprocessing properties. When the graph
    // instance laid out another resource first, the one update and the one feasibility rule
    // whose first resource it is are taken first (its block is slot 0), the others in order.
    // Runs once per instance; every failure is an exception that leaves the lists as far as they were filled.
    void createAdditionalResources(const ISubproblem& subproblem);
    // Checks the General rule lists against the converted graph: every slot inside the label,
    // every column inside the vertex and edge data, every vertex's bit codes inside their
    // blocks. The rules' std::domain_error otherwise.
    void checkGeneralRules(const GeneralGraph& graph) const;

    std::uint8_t getGraphType() const noexcept { return graphType_; }
    std::uint64_t getLabelSize() const noexcept { return labelSize_; }
    bool isSharedGraph() const noexcept { return sharedGraph_; }
    bool isMultiThreading() const noexcept { return multiThreading_; }
    SubproblemInstanceData& getData() noexcept { return data_; }
    const SubproblemInstanceData& getData() const noexcept { return data_; }

    // The largest number of label slots the rule factory gives a subproblem: every label of
    // every engine carries that many ints.
    static constexpr std::uint64_t kMaxLabelSize = std::uint64_t{1} << 16;

private:
    // The assembly every graph-model factory performs, in order: per-target values, source and
    // targets, support, mapper, preprocessor (taking the rule properties), the slots through
    // `fillSlots(slots, support)`, the neighbourhoods, then the graph model. Defined in
    // GraphModelAssembly.hpp, which only the factory sources include.
    template <class Support, class Preprocessor, class G, class FillSlots>
    model::GraphModel assembleGraphModel(const ISubproblem& subproblem, G& graph,
                                         IGraph::PathSense pathSense, const IModel& model,
                                         FillSlots&& fillSlots);

    // The factory of a fixed-width resource graph type (VE, VE_GV): the plain configuration for
    // path sense NoneType, the simple-path one for Simple, over the given rule records and
    // dominance tables. Defined in ResourceGraphModelFactory.cpp, its only user.
    template <class G, class Config, class ConfigS, class OnlyOnce, class OnlyOnceS, class Rules,
              class RulesS, class Dominance, class DominanceS>
    model::GraphModel createFixedGraphModel(const ISubproblem& subproblem, GraphInterface& graph,
                                            IGraph::PathSense pathSense, const IModel& model,
                                            const Rules& rules, const RulesS& rulesS,
                                            const Dominance& forward, const Dominance& backward,
                                            const DominanceS& forwardS,
                                            const DominanceS& backwardS);

    void createWindowCapacityRule(bool window, bool update, bool first, const IRule& rule,
                                  std::uint64_t slot);
    void createMutuallyExclusiveSetsRule(bool update, bool first, const IRule& rule,
                                         std::uint64_t slot);
    void createBitUpdateRule(bool first, const IRule& rule, std::uint64_t slot,
                             std::uint64_t words);
    void createBitExclusiveRule(bool first, const IRule& rule, std::uint64_t slot,
                                std::uint64_t words);
    void createBitCountRule(bool first, const IRule& rule, std::uint64_t slot,
                            std::uint64_t words);
    void createSumOther(const IRule& rule, std::uint64_t slot, std::uint64_t count);
    void createUnitCost(const IRule& rule, std::uint64_t slot);
    std::uint64_t getResourceToEdgeIndex(const std::string& resourceId) const;

    // Read by the graph-model factories.
    Logger& logger_;
    const Settings& settings_;
    Exec& exec_;
    std::uint8_t graphType_;
    SubproblemInstanceData data_;
    std::uint64_t labelSize_ = 0;
    const GraphInstance::IndexMap* resVertexIndexMap_;
    const GraphInstance::IndexMap* resEdgeIndexMap_;
    std::unordered_map<std::string, std::uint64_t> resToLabelIndexMap_;
    const GraphInstance::ResourceMap* resourceMap_;
    // GraphInstance::getMovedFirstResource of the graph instance.
    std::string movedFirstResource_;
    bool multiThreading_;
    bool sharedGraph_;
};

}  // namespace tarvek::instance
