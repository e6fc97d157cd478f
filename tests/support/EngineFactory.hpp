#pragma once

// One way for the tests to build any labeling engine of a configuration from the same parts:
// the exact engine (ScheduledEngine), the push engine (PushEngine), the bucket-graph engine
// (BucketEngine) and the one-label engine (RcsppOnlyOnce), each over EngineBase<Config>. The engine
// fixtures (`EngineFixture` in PricingInstances.hpp, `RuleEngineFixture` in RuleInstances.hpp)
// take the engine as a parameter and build it here.

#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/engine/EngineBase.hpp"
#include "labeling/engine/EngineTypes.hpp"
#include "labeling/onelabel/RcsppOnlyOnce.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace tarvek::testing {

// Everything an engine refers to, the rules as the graph-model factory hands them over; all of
// it must outlive the engine.
template <ResourceConfiguration Config>
struct EngineParts {
    using Types = EngineTypes<Config>;
    Logger& logger;
    Settings& settings;
    Exec& exec;
    GraphSupport<typename Types::Graph>& support;
    const typename Types::Graph& graph;
    const model::VertexId& source;
    const model::VertexId& target;
    EngineRules<Config> rules;
};

// The engines the fixtures are parameterised by.
template <class Engine, class Config>
concept LabelingEngineOf =
    std::is_same_v<Engine, ScheduledEngine<Config>> || std::is_same_v<Engine, PushEngine<Config>> ||
    std::is_same_v<Engine, BucketEngine<Config>> || std::is_same_v<Engine, RcsppOnlyOnce<Config>>;

template <class Engine, ResourceConfiguration Config>
    requires LabelingEngineOf<Engine, Config>
std::unique_ptr<Engine> makeEngine(const EngineParts<Config>& p) {
    if constexpr (std::is_same_v<Engine, RcsppOnlyOnce<Config>>) {
        return std::make_unique<Engine>(p.logger, p.settings, p.support, p.graph, p.source,
                                        p.target, p.rules.hard, p.rules.soft, p.rules.update,
                                        p.rules.labelSize);
    } else if constexpr (std::is_same_v<Engine, PushEngine<Config>>) {
        // As the graph-model factory builds it: the flag as the settings hold it.
        return std::make_unique<Engine>(p.logger, p.settings, p.exec, &p.support, p.graph,
                                        p.source, p.target, p.support.pruningBound, p.rules,
                                        p.settings.Pricer_MultiThreading);
    } else {
        return std::make_unique<Engine>(p.logger, p.settings, p.exec, &p.support, p.graph,
                                        p.source, p.target, p.support.pruningBound, p.rules);
    }
}

}  // namespace tarvek::testing
