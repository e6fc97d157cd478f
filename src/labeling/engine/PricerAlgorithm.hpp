#pragma once

// The exact engine a graph model gets, as the `Pricer_Algorithm` setting names it by number.

#include <cstdint>
#include <stdexcept>

namespace tarvek {

enum class PricerAlgorithm : std::uint8_t {
    Scheduled,  // ScheduledEngine (labeling/scheduled/)
    Push,       // PushEngine (labeling/push/)
    Bucket,     // BucketEngine (labeling/bucket/)
};

// The engine of a `Pricer_Algorithm` value: 0 and 1 Scheduled, 2 Push, 3 Bucket. Throws
// std::logic_error "Unknown pricer algorithm setting" for any other value (the settings refuse
// them before a solve can reach here).
inline PricerAlgorithm pricerAlgorithm(std::uint32_t setting) {
    switch (setting) {
    case 0:
    case 1: return PricerAlgorithm::Scheduled;
    case 2: return PricerAlgorithm::Push;
    case 3: return PricerAlgorithm::Bucket;
    default: throw std::logic_error("Unknown pricer algorithm setting");
    }
}

}  // namespace tarvek
