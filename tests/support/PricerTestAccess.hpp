#pragma once

// The pricer's level machinery, for tests that check the levels and flags one step at a time
// (the pricer keeps it private: the master only runs whole passes).

#include "pricing/Pricer.hpp"

#include <cstdint>

namespace tarvek {

struct PricerTestAccess {
    static std::uint8_t currentHeuristicLevel(const Pricer& p) { return p.getCurrentHeuristicLevel(); }
    static std::uint32_t normaliseIndex(const Pricer& p, std::uint32_t i, bool wrap) {
        return p.normaliseIndex(i, wrap);
    }
    static RcsppInterface* rcspp(const Pricer& p, const model::GraphModel& gm, std::uint8_t level) {
        return p.getRcspp(gm, level);
    }
    static const model::SppInfo& sppInfo(const Pricer& p, const model::GraphModel& gm, std::uint8_t level) {
        return p.getSppInfo(gm, level);
    }
    static bool shouldPrice(Pricer& p, const model::GraphModel& gm, std::uint8_t level) {
        return p.shouldPrice(gm, level);
    }
    static bool hasFailedLow(const Pricer& p, const model::GraphModel& gm) { return p.hasFailedLow(gm); }
    static bool hasFailedExact(const Pricer& p, const model::GraphModel& gm) { return p.hasFailedExact(gm); }
};

}  // namespace tarvek
