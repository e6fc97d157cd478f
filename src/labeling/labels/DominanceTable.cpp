/*
 * Sets up the table's state: slot types, compared-slot count and the layout that picks the
 * eight-label test's path.
 */
#include "labeling/labels/DominanceTable.hpp"

#include <algorithm>

namespace tarvek {

template <ResourceConfiguration Config>
DominanceTable<Config>::DominanceTable() noexcept = default;

template <ResourceConfiguration Config>
DominanceTable<Config>::DominanceTable(const DominanceTypes& types)
    : types_(types), slots_(types.size()), comparedSlots_(types.size()) {
    if constexpr (!Config::kDynamic) {
        // Types matching neither set keep Layout::Other, so slotsPassEight looks each type up at
        // run time.
        if (types == Config::kForwardDominance) {
            layout_ = Layout::ConfigForward;
        } else if (types == Config::kBackwardDominance) {
            layout_ = Layout::ConfigBackward;
        }
    }
}

template <ResourceConfiguration Config>
bool DominanceTable<Config>::setDomLimit(std::uint64_t limit) noexcept {
    // Clamping in 64 bits precedes the narrowing; with 5 slots, limit 3 returns true, limit 9
    // compares 5 and returns false.
    comparedSlots_ = static_cast<std::size_t>(std::min<std::uint64_t>(limit, slots_));
    return comparedSlots_ < slots_;
}

// These definitions back the header's extern template declarations.
template class DominanceTable<VE>;
template class DominanceTable<VE_S>;
template class DominanceTable<VE_GV>;
template class DominanceTable<VE_GV_S>;
template class DominanceTable<General>;
template class DominanceTable<General_S>;

}  // namespace tarvek
