// The graph-model factories of SubproblemInstance for graphs with resources: one per graph type,
// each choosing between the configuration without and with path memory by the path sense.

#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "instance/GraphModelAssembly.hpp"
#include "instance/SubproblemInstance.hpp"
#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/engine/PricerAlgorithm.hpp"
#include "labeling/onelabel/RcsppOnlyOnce.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "runtime/Settings.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace tarvek::instance {

namespace {

// Filter size of the two slots that get an engine of their own, the one-label slot and the exact
// slot; the heuristic slots take theirs from the settings.
constexpr std::uint32_t kNoFilter = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoLimit = model::SppInfo::kNoLimit;

// Dominance limits of heuristic levels 2 and 3: the configurations with more compared slots
// keep one slot more at each level.
template <class Config>
constexpr std::uint64_t kMediumDomLimit =
    std::is_same_v<Config, VE> || std::is_same_v<Config, VE_S> || std::is_same_v<Config, VE_GV>
        ? 0
        : 1;
// VE, VE_S and VE_GV get limits 0 and 1 for levels 2 and 3; the other configurations, VE_GV_S
// among them, get 1 and 2.
template <class Config>
constexpr std::uint64_t kHighDomLimit = kMediumDomLimit<Config> + 1;

// The slot filler of a resource graph model in configuration Config: the one-label-per-vertex
// engine in slot 0, the heuristic levels' filter sizes and limits in slots 1 to 3 (no engine of
// their own: the pricer runs the exact engine with them) and the exact engine in slot 4.
// `multiThreading` is Pricer_MultiThreading as the subproblem instance copied it.
template <class Config, class OnlyOnce, class G>
auto resourceSlots(Logger& logger, const Settings& settings, Exec& exec, G& graph,
                   const EngineRules<Config>& rules, bool multiThreading) {
    // The logger, settings, executor and graph are captured by reference and must outlive the
    // filler. The rules are copied, so the filler does not depend on the temporary EngineRules its
    // callers pass in.
    return [&logger, &settings, &exec, &graph, rules,
            multiThreading](model::ShortestPaths& slots, GraphSupport<G>& support) {
        const model::GraphSourceTargets& ends = support.sourceTargets;
        // The engines below take a single target vertex. The test also rejects an empty list,
        // which keeps front() valid. GraphModelMapper respects this by leaving graph models with
        // resources unmerged.
        if (ends.targets.size() != 1)
            throw std::logic_error("Does not support mulitple targets");
        // Both are references into the support's record rather than local copies, so they stay
        // valid after the filler returns. Growing the target list would invalidate the second one.
        const model::VertexId& source = ends.source;
        const model::VertexId& target = ends.targets.front();

        model::SppInfo& onlyOnce = slots[0];
        onlyOnce.filterSize = kNoFilter;
        // The dominance limit loosens from level to level: 0, 0, 1 for VE and 0, 1, 2 for General.
        // The label limit is set for level 1 only; the other slots keep their default.
        slots[1].filterSize = settings.Pricer_HeuristicLowFilter;
        slots[1].domLimit = 0;
        slots[1].labelLimit = 1;
        slots[2].filterSize = settings.Pricer_HeuristicMediumFilter;
        slots[2].domLimit = kMediumDomLimit<Config>;
        slots[3].filterSize = settings.Pricer_HeuristicHighFilter;
        slots[3].domLimit = kHighDomLimit<Config>;
        model::SppInfo& exact = slots[model::ShortestPaths::kExactSlot];
        exact.filterSize = kNoFilter;

        // This engine receives the hard, soft and update rules one by one and no dominance types,
        // unlike the exact engines, which take the whole rules aggregate.
        onlyOnce.rcspp = std::make_unique<OnlyOnce>(logger, settings, support, graph, source,
                                                    target, rules.hard, rules.soft, rules.update,
                                                    rules.labelSize);
        // There is no default case: an algorithm added to the enumeration needs its own case here,
        // or the exact slot gets no engine and the graph model counts as not mergeable.
        switch (pricerAlgorithm(settings.Pricer_Algorithm)) {
        case PricerAlgorithm::Scheduled:
            exact.rcspp = std::make_unique<ScheduledEngine<Config>>(
                logger, settings, exec, &support, graph, source, target, support.pruningBound,
                rules);
            break;
        case PricerAlgorithm::Push:
            // Of the three engines, only this one is handed the multithreading flag.
            exact.rcspp = std::make_unique<PushEngine<Config>>(logger, settings, exec, &support,
                                                               graph, source, target,
                                                               support.pruningBound, rules,
                                                               multiThreading);
            break;
        case PricerAlgorithm::Bucket:
            exact.rcspp = std::make_unique<BucketEngine<Config>>(
                logger, settings, exec, &support, graph, source, target, support.pruningBound,
                rules);
            break;
        }
    };
}

}  // namespace

// Shared by the graph types whose label layout is fixed at compile time. The path sense is known
// only at run time, so both configurations are instantiated and one is picked per call. The label
// size in EngineRules is 0 here; only the General factory passes a computed one.
template <class G, class Config, class ConfigS, class OnlyOnce, class OnlyOnceS, class Rules,
          class RulesS, class Dominance, class DominanceS>
model::GraphModel SubproblemInstance::createFixedGraphModel(
    const ISubproblem& subproblem, GraphInterface& graph, IGraph::PathSense pathSense,
    const IModel& model, const Rules& rules, const RulesS& rulesS, const Dominance& forward,
    const Dominance& backward, const DominanceS& forwardS, const DominanceS& backwardS) {
    using Support = GraphSupport<G>;
    using Preprocessor = GraphPreprocessor<G>;
    // Resolved once, so that the assembly and the engines work on the same graph object.
    G& typed = detail::typedGraph<G>(graph);
    // Simple paths need the path memory, so the soft and setup-data rules come from rulesS,
    // together with the dominance types that belong to the S configuration.
    if (pathSense == IGraph::PathSense::Simple) {
        return assembleGraphModel<Support, Preprocessor>(
            subproblem, typed, pathSense, model,
            resourceSlots<ConfigS, OnlyOnceS>(
                logger_, settings_, exec_, typed,
                EngineRules<ConfigS>{rulesS.hardRules, rulesS.softRules, rulesS.updateRules,
                                     rulesS.setupDataRules, forwardS, backwardS, 0},
                multiThreading_));
    }
    // Without path memory there is nothing specific to the subproblem in the soft and setup-data
    // rules, so the static ones of SubproblemInstanceData serve.
    return assembleGraphModel<Support, Preprocessor>(
        subproblem, typed, pathSense, model,
        resourceSlots<Config, OnlyOnce>(
            logger_, settings_, exec_, typed,
            EngineRules<Config>{rules.hardRules, SubproblemInstanceData::softRules,
                                rules.updateRules, SubproblemInstanceData::setupDataRules,
                                forward, backward, 0},
            multiThreading_));
}

model::GraphModel SubproblemInstance::createGraphModel_VE(const ISubproblem& subproblem,
                                                          GraphInterface& graph,
                                                          IGraph::PathSense pathSense,
                                                          const IModel& model) {
    const SubproblemInstanceData& d = data_;
    // Only the graph, the configurations and the one-label engines are named; the rule and
    // dominance types are deduced from the arguments. Each configuration must be paired with its
    // own one-label engine, the S variant second.
    return createFixedGraphModel<tarvek::graph::GraphVE, VE, VE_S, RcsppOnlyOnceVE,
                                 RcsppOnlyOnceVE_S>(
        subproblem, graph, pathSense, model, d.rulesVE, d.rulesVE_S, d.dominanceTypesForward_VE,
        d.dominanceTypesBackward_VE, d.dominanceTypesForward_VE_S, d.dominanceTypesBackward_VE_S);
}

model::GraphModel SubproblemInstance::createGraphModel_VE_GV(const ISubproblem& subproblem,
                                                             GraphInterface& graph,
                                                             IGraph::PathSense pathSense,
                                                             const IModel& model) {
    SubproblemInstanceData& d = data_;
    const auto& vertices = detail::typedGraph<tarvek::graph::GraphVEGV>(graph).forward_graph;
    // Has to happen before createFixedGraphModel, which passes the rules on to the engines. Both
    // variants are fitted, although the path sense selects just one of them afterwards.
    d.rulesVE_GV.hardGV.fitDemands(vertices);
    d.rulesVE_GV_S.hardGV.fitDemands(vertices);
    return createFixedGraphModel<tarvek::graph::GraphVEGV, VE_GV, VE_GV_S, RcsppOnlyOnceVE_GV,
                                 RcsppOnlyOnceVE_GV_S>(
        subproblem, graph, pathSense, model, d.rulesVE_GV, d.rulesVE_GV_S,
        d.dominanceTypesForward_VE_GV, d.dominanceTypesBackward_VE_GV,
        d.dominanceTypesForward_VE_GV_S, d.dominanceTypesBackward_VE_GV_S);
}

// Unlike the fixed graph types, the label layout is built at run time from the subproblem's rules.
// The steps depend on each other: create the rules and slots, check them against the graph, fit
// the demands, add the memory words for simple paths, and only then build the engines with the
// final label size.
model::GraphModel SubproblemInstance::createGraphModel_General(const ISubproblem& subproblem,
                                                               GraphInterface& graph,
                                                               IGraph::PathSense pathSense,
                                                               const IModel& model) {
    using G = GeneralGraph;
    using Support = GraphSupport<G>;
    using Preprocessor = GraphPreprocessor<G>;
    G& typed = detail::typedGraph<G>(graph);
    // Sets labelSize_ and fills the rule lists and dominance types read below. It appends to the
    // rule lists, so a second run on the same data_ would add each rule again.
    createAdditionalResources(subproblem);
    // The rules' inner loops trust their slots, columns and bit codes: check them against the
    // converted graph before any engine exists.
    checkGeneralRules(typed);
    // Comes after the check, so that the rules' columns are known to exist in the vertex data.
    data_.rulesGeneral.hard.fitDemands(typed.forward_graph);

    SubproblemInstanceData& d = data_;
    if (pathSense == IGraph::PathSense::Simple) {
        // The memory words follow the rule slots: the ng set, then two words per rank-1 memory.
        using R = SubproblemInstanceData::RulesGeneral_S;
        R& r = d.rulesGeneral_S;
        // The memory types go behind those of the rule slots, matching the order in which the
        // memory words are given out below. A change to one order needs the same change to the
        // other.
        d.dominanceTypesForward.insert(d.dominanceTypesForward.end(),
                                       d.memoryDominanceTypesForward.begin(),
                                       d.memoryDominanceTypesForward.end());
        d.dominanceTypesBackward.insert(d.dominanceTypesBackward.end(),
                                        d.memoryDominanceTypesBackward.begin(),
                                        d.memoryDominanceTypesBackward.end());
        // Each rule takes the current labelSize_ as its first slot, and the counter then moves on
        // by the words used. With 3 rule slots, ng gets slot 3, sr1 slots 4 and 5, sr2 slots 6 and
        // 7, sr3 slots 8 and 9, and labelSize_ ends at 10.
        r.ng = std::make_unique<R::Ng>(labelSize_, d.setupData);
        labelSize_ += 1;
        r.sr1 = std::make_unique<R::Sr1>(labelSize_, labelSize_ + 1, d.setupData.vertexCount,
                                         "Sr1", d.setupData);
        labelSize_ += 2;
        r.sr2 = std::make_unique<R::Sr2>(labelSize_, labelSize_ + 1, d.setupData.vertexCount,
                                         "Sr2", d.setupData);
        labelSize_ += 2;
        r.sr3 = std::make_unique<R::Sr3>(labelSize_, labelSize_ + 1, d.setupData.vertexCount,
                                         "Sr3", d.setupData);
        labelSize_ += 2;
        // The tuples are built from the rule objects above, so these must exist first; r owns
        // both.
        r.setupDataRules = std::make_unique<R::SetupDataTuple>(*r.ng, *r.sr1, *r.sr2, *r.sr3);
        r.hardRules = std::make_unique<R::HardTuple>(d.rulesGeneral.hard, *r.ng, *r.sr1, *r.sr2,
                                                     *r.sr3);
        // The ng set is left out here: it takes part in the hard, update and setup-data rules but
        // not in the soft ones.
        r.softRules = std::make_unique<R::SoftTuple>(*r.sr1, *r.sr2, *r.sr3);
        r.updateRules = std::make_unique<R::UpdateTuple>(d.rulesGeneral.update, *r.ng, *r.sr1,
                                                         *r.sr2, *r.sr3);
        // labelSize_ now includes the seven memory words, so the engines must not be built any
        // earlier.
        return assembleGraphModel<Support, Preprocessor>(
            subproblem, typed, pathSense, model,
            resourceSlots<General_S, RcsppOnlyOnceGeneral_S>(
                logger_, settings_, exec_, typed,
                EngineRules<General_S>{*r.hardRules, *r.softRules, *r.updateRules,
                                       *r.setupDataRules, d.dominanceTypesForward,
                                       d.dominanceTypesBackward, labelSize_},
                multiThreading_));
    }
    // Here labelSize_ covers the rule slots alone and the memory dominance types have not been
    // appended, so labels carry no memory words.
    const auto& r = d.rulesGeneral;
    return assembleGraphModel<Support, Preprocessor>(
        subproblem, typed, pathSense, model,
        resourceSlots<General, RcsppOnlyOnceGeneral>(
            logger_, settings_, exec_, typed,
            EngineRules<General>{r.hardRules, SubproblemInstanceData::softRules, r.updateRules,
                                 SubproblemInstanceData::setupDataRules, d.dominanceTypesForward,
                                 d.dominanceTypesBackward, labelSize_},
            multiThreading_));
}

}  // namespace tarvek::instance
