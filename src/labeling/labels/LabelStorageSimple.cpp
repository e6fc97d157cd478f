/*
 * Keeps index_ and keys_ as parallel arrays over the pool slots. Releasing a slot drops the entry
 * at one position from both and puts the slot on the free list; clearing empties the pool, the
 * free list and both arrays together.
 */
#include "labeling/labels/LabelStorageSimple.hpp"

namespace tarvek {

template <ResourceConfiguration Config>
LabelStorageSimple<Config>::LabelStorageSimple(int lowerBound, Direction direction,
                                               const DominanceTypes& types, const Rules& rules)
    : lowerBound_(lowerBound), table_(types), rules_(&rules), direction_(direction) {}

template <ResourceConfiguration Config>
bool LabelStorageSimple<Config>::release(std::uint64_t poolIndex) {
    // A live slot has exactly one index entry; none means released already or never filled.
    const auto entry = std::find(index_.begin(), index_.end(), poolIndex);
    if (entry == index_.end()) {
        return false;
    }
    freeSlots_.push_back(poolIndex);
    // The position must be computed before index_.erase, which invalidates entry. With index_ {4,
    // 7, 9}, releasing 7 removes position 1 from both arrays.
    keys_.erase(keys_.begin() + (entry - index_.begin()));
    index_.erase(entry);
    return true;
}

template <ResourceConfiguration Config>
void LabelStorageSimple<Config>::clear() noexcept {
    pool_.clear();
    freeSlots_.clear();
    index_.clear();
    keys_.clear();
}

template class LabelStorageSimple<VE>;
template class LabelStorageSimple<VE_S>;
template class LabelStorageSimple<VE_GV>;
template class LabelStorageSimple<VE_GV_S>;
template class LabelStorageSimple<General>;
template class LabelStorageSimple<General_S>;

}  // namespace tarvek
