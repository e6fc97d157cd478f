#pragma once

// The main property of an exact engine on one pricing instance, shared by the engine suite (every
// engine) and the bucket suite (its own instances): in every variant of the settings a pricing run
// may vary, the cheapest pooled path is the cheapest accepted walk of the enumeration and the
// scheduled engine's with its defaults, the pool is sound and the search complete.

#include "support/PoolChecks.hpp"
#include "support/PricingEngineCases.hpp"
#include "support/PricingInstances.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace tarvek::testing {

// The Pricer_Algorithm value that selects `Engine`.
template <class Engine, class Config>
constexpr unsigned kAlgorithmOf = std::is_same_v<Engine, PushEngine<Config>>     ? 2U
                                  : std::is_same_v<Engine, BucketEngine<Config>> ? 3U
                                                                                 : 0U;

template <class Fixture>
std::vector<std::int64_t> pooledCosts(Fixture& fixture) {
    std::vector<std::int64_t> costs;
    for (const Path<>& path : fixture.engine().getPaths()) {
        costs.push_back(path.cost);
    }
    return costs;
}

// The cheapest walk accepted by the pool's rule (reduced cost below minus its edge count).
inline std::optional<std::int64_t> cheapestAccepted(const std::vector<OraclePath>& paths) {
    std::optional<std::int64_t> best;
    for (const auto& path : paths) {
        if (path.reducedCost < -static_cast<std::int64_t>(path.edges.size())) {
            best = best ? std::min(*best, path.reducedCost) : path.reducedCost;
        }
    }
    return best;
}

// The settings a pricing run may vary: the scheduled engine runs on the calling thread whatever
// NumThreads says, the other two split their directions and joins over the threads, and with
// multithreading off run their serial forms.
struct EngineVariant {
    unsigned threads;
    bool bidirectional;
    unsigned completionBounds;
    bool multiThreading = true;
};

inline std::vector<EngineVariant> allEngineVariants() {
    std::vector<EngineVariant> variants;
    for (const unsigned threads : {1U, 2U, 8U}) {
        for (const bool bidirectional : {true, false}) {
            for (const unsigned bounds : {0U, 1U, 2U}) {
                variants.push_back({threads, bidirectional, bounds});
            }
        }
    }
    for (const bool bidirectional : {true, false}) {
        variants.push_back({1, bidirectional, 2, false});
    }
    return variants;
}

// The main property on one instance: in every variant the engine's cheapest pooled path is the
// cheapest accepted walk of the enumeration (ng-feasible walks with their rank-1 charges in the
// _S configurations) and the scheduled engine's cheapest with its defaults, every pooled path
// is sound, the search is complete, and the push and bucket engines with multithreading off
// (their serial splice) hand over paths of strictly decreasing cost.
template <class Fixture>
void expectOptimal(const PricingInstance& instance, bool cuts) {
    using Config = typename Fixture::Configuration;
    using Engine = typename Fixture::Engine;
    constexpr unsigned kAlgorithm = kAlgorithmOf<Engine, Config>;
    const auto expected =
        cheapestAccepted(enumeratePaths(instance, kHasCapacity<Config>, Config::kSimplePaths));
    EngineFixture<Config> scheduled(instance);
    scheduled.price();
    EXPECT_EQ(cheapestPooled(scheduled), expected) << "scheduled engine";
    for (const EngineVariant& variant : allEngineVariants()) {
        SCOPED_TRACE(::testing::Message() << "threads " << variant.threads << " bidirectional "
                                          << variant.bidirectional << " completion bounds "
                                          << variant.completionBounds << " multithreading "
                                          << variant.multiThreading);
        Fixture fixture(instance, [&](Settings& settings) {
            settings.Pricer_Algorithm = kAlgorithm;
            settings.NumThreads = variant.threads;
            settings.Spp_UseBidirectional = variant.bidirectional;
            settings.Spp_CompletionBounds = variant.completionBounds;
            settings.Pricer_MultiThreading = variant.multiThreading;
        });
        fixture.price();
        expectPoolSound(fixture, instance, cuts);
        EXPECT_EQ(cheapestPooled(fixture), expected);
        EXPECT_TRUE(fixture.engine().searchComplete());
        if constexpr (kAlgorithm != 0U) {
            if (!variant.multiThreading) {
                const auto costs = pooledCosts(fixture);
                for (std::size_t k = 1; k < costs.size(); ++k) {
                    EXPECT_LT(costs[k], costs[k - 1]);
                }
            }
        }
    }
}

}  // namespace tarvek::testing
