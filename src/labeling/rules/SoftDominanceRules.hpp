#pragma once

#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"

#include <cstddef>
#include <vector>

namespace tarvek {

// What soft dominance reads of one hard rule: the label slots of its resource (`words` of them
// from `slot`, more than one for a bit block) and the dominance type of its kind in the forward
// direction (window and bound rules LessEqual, set and bit rules Subset); a backward store uses
// the mirrored type.
struct SoftHardRule {
    std::size_t slot;
    DominanceType forwardType;
    std::size_t words = 1;
};

namespace detail {

template <ResourceConfiguration Config, bool SimplePaths = Config::kSimplePaths>
struct SoftMemoryRules {};

// The simple-path memory of the _S configurations; a null rule is not looked at.
template <ResourceConfiguration Config>
struct SoftMemoryRules<Config, true> {
    const NgSetRule<Config>* ngSet = nullptr;
    const Rank1Rule<Config, 1>* rank1Bits1 = nullptr;
    const Rank1Rule<Config, 2>* rank1Bits2 = nullptr;
    const Rank1Rule<Config, 3>* rank1Bits3 = nullptr;
};

}  // namespace detail

// The rules a label store's soft test reads, taken by the engine from its rule tuple once: the
// hard rules in tuple order, and in the _S configurations the ng-route and the three rank-1
// rules (whose per-vertex dual lists are read at every test, so they follow every set-up). The
// rules must outlive every store that refers to them.
template <ResourceConfiguration Config>
struct SoftDominanceRules {
    std::vector<SoftHardRule> hardRules;
    [[no_unique_address]] detail::SoftMemoryRules<Config> memory;
};

}  // namespace tarvek
