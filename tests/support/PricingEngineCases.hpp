#pragma once

// The exact engines (scheduled, push, bucket) on a fixed-size and a general configuration, and
// on all six, as typed-test lists over the pricing-instance fixture, with readable case names.

#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace tarvek::testing {

template <class ConfigType, template <class> class EngineTemplate>
struct EngineCase {
    using Config = ConfigType;
    using Fixture = EngineFixture<Config, EngineTemplate<Config>>;
};

using ExactEngineCases =
    ::testing::Types<EngineCase<VE, ScheduledEngine>, EngineCase<General_S, ScheduledEngine>,
                     EngineCase<VE, PushEngine>, EngineCase<General_S, PushEngine>,
                     EngineCase<VE, BucketEngine>, EngineCase<General_S, BucketEngine>>;

// Every exact engine on every configuration, for the properties all of them must have.
using AllExactEngineCases = ::testing::Types<
    EngineCase<VE, ScheduledEngine>, EngineCase<VE_S, ScheduledEngine>,
    EngineCase<VE_GV, ScheduledEngine>, EngineCase<VE_GV_S, ScheduledEngine>,
    EngineCase<General, ScheduledEngine>, EngineCase<General_S, ScheduledEngine>,
    EngineCase<VE, PushEngine>, EngineCase<VE_S, PushEngine>, EngineCase<VE_GV, PushEngine>,
    EngineCase<VE_GV_S, PushEngine>, EngineCase<General, PushEngine>,
    EngineCase<General_S, PushEngine>, EngineCase<VE, BucketEngine>, EngineCase<VE_S, BucketEngine>,
    EngineCase<VE_GV, BucketEngine>, EngineCase<VE_GV_S, BucketEngine>,
    EngineCase<General, BucketEngine>, EngineCase<General_S, BucketEngine>>;

struct EngineCaseName {
    template <class Case>
    static std::string GetName(int) {
        using Engine = typename Case::Fixture::Engine;
        using Config = typename Case::Config;
        std::string engine = "Scheduled";
        if constexpr (std::is_same_v<Engine, PushEngine<Config>>) {
            engine = "Push";
        } else if constexpr (std::is_same_v<Engine, BucketEngine<Config>>) {
            engine = "Bucket";
        }
        return engine + "_" + std::string(Case::Config::kName);
    }
};

}  // namespace tarvek::testing
