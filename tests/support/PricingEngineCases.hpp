#pragma once

// The exact engines (scheduled, push, bucket) on a fixed-size and a general configuration, and
// on all six, as typed-test lists over the pricing-instance fixture, with readable case names.

#include "labeling/bucket/RcsppMeta.hpp"
#include "labeling/push/RcsppBasicPush.hpp"
#include "labeling/scheduled/Rcspp.hpp"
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

using ExactEngineCases = ::testing::Types<EngineCase<VE, Rcspp>, EngineCase<General_S, Rcspp>,
                                          EngineCase<VE, RcsppBasicPush>,
                                          EngineCase<General_S, RcsppBasicPush>,
                                          EngineCase<VE, RcsppMeta>, EngineCase<General_S, RcsppMeta>>;

// Every exact engine on every configuration, for the properties all of them must have.
using AllExactEngineCases = ::testing::Types<
    EngineCase<VE, Rcspp>, EngineCase<VE_S, Rcspp>, EngineCase<VE_GV, Rcspp>,
    EngineCase<VE_GV_S, Rcspp>, EngineCase<General, Rcspp>, EngineCase<General_S, Rcspp>,
    EngineCase<VE, RcsppBasicPush>, EngineCase<VE_S, RcsppBasicPush>,
    EngineCase<VE_GV, RcsppBasicPush>, EngineCase<VE_GV_S, RcsppBasicPush>,
    EngineCase<General, RcsppBasicPush>, EngineCase<General_S, RcsppBasicPush>,
    EngineCase<VE, RcsppMeta>, EngineCase<VE_S, RcsppMeta>, EngineCase<VE_GV, RcsppMeta>,
    EngineCase<VE_GV_S, RcsppMeta>, EngineCase<General, RcsppMeta>,
    EngineCase<General_S, RcsppMeta>>;

struct EngineCaseName {
    template <class Case>
    static std::string GetName(int) {
        std::string engine = "Scheduled";
        if constexpr (std::is_same_v<typename Case::Fixture::Engine, RcsppBasicPush<typename Case::Config>>) {
            engine = "Push";
        } else if constexpr (std::is_same_v<typename Case::Fixture::Engine, RcsppMeta<typename Case::Config>>) {
            engine = "Bucket";
        }
        return engine + "_" + std::string(Case::Config::kName);
    }
};

}  // namespace tarvek::testing
