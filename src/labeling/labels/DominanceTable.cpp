#include "labeling/labels/DominanceTable.hpp"

#include <algorithm>

namespace tarvek {

template <ResourceConfiguration Config>
DominanceTable<Config>::DominanceTable() noexcept = default;

template <ResourceConfiguration Config>
DominanceTable<Config>::DominanceTable(const DominanceTypes& types)
    : types_(types), comparedSlots_(types.size()) {}

template <ResourceConfiguration Config>
bool DominanceTable<Config>::setDomLimit(std::uint64_t limit) noexcept {
    comparedSlots_ = static_cast<std::size_t>(std::min<std::uint64_t>(limit, types_.size()));
    return comparedSlots_ < types_.size();
}

template class DominanceTable<VE>;
template class DominanceTable<VE_S>;
template class DominanceTable<VE_GV>;
template class DominanceTable<VE_GV_S>;
template class DominanceTable<General>;
template class DominanceTable<General_S>;

}  // namespace tarvek
