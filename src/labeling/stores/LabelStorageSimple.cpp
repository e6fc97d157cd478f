/*
 * Sets up a label store and takes labels out of it, one by one, by coverage or all at once. A
 * label's data sits at the same position in index_, firsts_, both cost columns and every slot
 * column, so each removal must shift them all alike. Afterwards groupCosts_ is recomputed from the
 * first changed position. markDominatedBy makes a dominance cost differ from the cost; release and
 * dropCovered read that difference to keep coveredCount_ right.
 */
#include "labeling/stores/LabelStorageSimple.hpp"

namespace tarvek {

template <ResourceConfiguration Config>
LabelStorageSimple<Config>::LabelStorageSimple(int lowerBound, Direction direction,
                                               const DominanceTypes& types, const Rules& rules)
    : lowerBound_(lowerBound),
      table_(types),
      rules_(&rules),
      untestedSlots_(orderedUntestedSlots<Config>(types, rules)),
      columns_(table_.size()),
      direction_(direction),
      recentSlots_(table_.size()) {
    if constexpr (!Config::kDynamic) {
        TARVEK_ASSERT(columns_.size() == Config::kSlots);
        // Types that match neither direction's table leave layout_ at Runtime, so slots are then
        // tested by type at run time.
        if (types == Config::kForwardDominance) {
            layout_ = SlotLayout::ConfigForward;
        } else if (types == Config::kBackwardDominance) {
            layout_ = SlotLayout::ConfigBackward;
        }
    }
    // The size test comes first because a store without dominance types has no types[0] to read.
    firstInStoreOrder_ =
        table_.size() >= 1 &&
        types[0] == (direction == Direction::Forward ? DominanceType::LessEqual
                                                     : DominanceType::GreaterEqual);
}

template <ResourceConfiguration Config>
void LabelStorageSimple<Config>::refreshGroupCosts(std::size_t position) noexcept {
    const std::size_t count = index_.size();
    // Rounds up: 130 labels give (130 + 63) / 64 = 3 groups, and position 70 starts the loop at
    // group 1. If the last group has just emptied, the resize alone drops it.
    const std::size_t groups = (count + kGroupLabels - 1) / kGroupLabels;
    groupCosts_.resize(groups);
    for (std::size_t group = position / kGroupLabels; group < groups; ++group) {
        const std::size_t end = std::min(count, (group + 1) * kGroupLabels);
        Cost least = kCoveredCost;
        for (std::size_t at = group * kGroupLabels; at < end; ++at) {
            least = std::min(least, dominanceCosts_[at]);
        }
        groupCosts_[group] = least;
    }
}

template <ResourceConfiguration Config>
bool LabelStorageSimple<Config>::release(std::uint64_t poolIndex) {
    // A live slot has exactly one index entry; none means released already or never filled.
    const auto entry = std::find(index_.begin(), index_.end(), poolIndex);
    if (entry == index_.end()) {
        return false;
    }
    const auto position = static_cast<std::size_t>(entry - index_.begin());
    const std::size_t count = index_.size();
    // Pushed before any column changes, so a failed allocation leaves the label live.
    freeSlots_.push_back(poolIndex);
    forgetDominators();
    // Must be read before the erases below move another label into this position.
    if (dominanceCosts_[position] != costs_[position]) {
        --coveredCount_;
    }
    for (SimdVector<int>& column : columns_) {
        column.erase(position);
    }
    firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(position));
    erasePadded(costs_, count, position);
    erasePadded(dominanceCosts_, count, position);
    index_.erase(entry);
    // Runs after index_ has shrunk, because the group count comes from its size.
    refreshGroupCosts(position);
    return true;
}

template <ResourceConfiguration Config>
void LabelStorageSimple<Config>::dropCovered() noexcept {
    if (coveredCount_ == 0) {
        return;
    }
    const std::size_t count = index_.size();
    // Covered: the dominance cost no longer equals the cost.
    const auto keep = [&](std::size_t position) {
        return dominanceCosts_[position] == costs_[position];
    };
    // The columns go first: keep reads the cost columns at their old positions, which the loop
    // below overwrites.
    for (SimdVector<int>& column : columns_) {
        column.retain(keep);
    }
    std::size_t kept = 0;
    // kept never passes position, so each write lands on an entry already tested.
    for (std::size_t position = 0; position < count; ++position) {
        if (keep(position)) {
            index_[kept] = index_[position];
            firsts_[kept] = firsts_[position];
            costs_[kept] = costs_[position];
            dominanceCosts_[kept] = dominanceCosts_[position];
            ++kept;
        }
    }
    // With 13 kept, (13 + 7) / 8 * 8 = 16, so lanes 13 to 15 become padding.
    const std::size_t padded = (kept + kLanes - 1) / kLanes * kLanes;
    index_.resize(kept);
    firsts_.resize(kept);
    costs_.resize(padded);
    dominanceCosts_.resize(padded);
    std::fill(costs_.begin() + static_cast<std::ptrdiff_t>(kept), costs_.end(), kCoveredCost);
    std::fill(dominanceCosts_.begin() + static_cast<std::ptrdiff_t>(kept), dominanceCosts_.end(),
              kCoveredCost);
    coveredCount_ = 0;
    refreshGroupCosts(0);
}

template <ResourceConfiguration Config>
void LabelStorageSimple<Config>::clear() noexcept {
    pool_.clear();
    // Emptied together with the pool, or insert would reuse a slot that no longer exists.
    freeSlots_.clear();
    index_.clear();
    coveredCount_ = 0;
    firsts_.clear();
    costs_.clear();
    dominanceCosts_.clear();
    groupCosts_.clear();
    for (SimdVector<int>& column : columns_) {
        column.clear();
    }
    nonZeroSlots_ = 0;
    forgetDominators();
}

// The header declares these instantiations extern, so the members defined here are emitted only
// for the configurations listed.
template class LabelStorageSimple<VE>;
template class LabelStorageSimple<VE_S>;
template class LabelStorageSimple<VE_GV>;
template class LabelStorageSimple<VE_GV_S>;
template class LabelStorageSimple<General>;
template class LabelStorageSimple<General_S>;

}  // namespace tarvek
