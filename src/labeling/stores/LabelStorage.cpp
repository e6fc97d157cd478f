#include "labeling/stores/LabelStorage.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace tarvek {

namespace {

// Bucket count of a window in 64 bits, refused when negative or when its empty buckets would
// take more than maxBytes.
std::uint32_t checkedBucketCount(int lowerBound, int upperBound, int bucketWidth,
                                 std::size_t bytesPerBucket, std::uint64_t maxBytes) {
    if (bucketWidth < 0) {
        throw std::domain_error("LabelStorage: bucket width is negative");
    }
    if (bucketWidth == 0) {
        return 1;
    }
    const std::int64_t count =
        (std::int64_t{upperBound} - std::int64_t{lowerBound}) / bucketWidth + 1;
    if (count < 0) {
        throw std::domain_error("LabelStorage: bucket count is negative");
    }
    if (static_cast<std::uint64_t>(count) > maxBytes / bytesPerBucket) {
        char message[96];
        std::snprintf(message, sizeof message, "LabelStorage: %lld buckets would take %.1f GB",
                      static_cast<long long>(count),
                      static_cast<double>(count) * static_cast<double>(bytesPerBucket) / 1e9);
        throw std::domain_error(message);
    }
    return static_cast<std::uint32_t>(count);
}

}  // namespace

template <ResourceConfiguration Config>
LabelStorage<Config>::LabelStorage() : rules_(nullptr) {}

template <ResourceConfiguration Config>
LabelStorage<Config>::LabelStorage(int lowerBound, int upperBound, int bucketWidth,
                                   Direction direction, DominanceTypes dominanceTypes,
                                   const Rules& rules)
    : lowerBound_(lowerBound),
      bucketWidth_(bucketWidth),
      table_(dominanceTypes),
      rules_(&rules),
      labels_(checkedBucketCount(lowerBound, upperBound, bucketWidth, kBytesPerBucket,
                                     kMaxBucketBytes)),
      settled_(dominanceTypes.size()),
      recent_(dominanceTypes.size()),
      direction_(direction),
      softSlotsCovered_(softTestsHardSlots()) {
    orderTests();
}

template <ResourceConfiguration Config>
LabelStorage<Config>::LabelStorage(const LabelStorage& like, int lowerBound, int upperBound,
                                   int bucketWidth)
    : lowerBound_(lowerBound),
      bucketWidth_(bucketWidth),
      table_(like.table_),
      rules_(like.rules_),
      labels_(checkedBucketCount(lowerBound, upperBound, bucketWidth, kBytesPerBucket,
                                 kMaxBucketBytes)),
      settled_(like.settled_.columns.count()),
      recent_(like.recent_.columns.count()),
      direction_(like.direction_),
      softDominance_(like.softDominance_),
      softSlotsCovered_(like.softSlotsCovered_),
      // The test order and the memory-word flags are read only by the walks that test the ng
      // word first: without one (most models' stores) they are not copied.
      testOrder_(like.ngFirst_ ? like.testOrder_ : std::vector<std::uint32_t>{}),
      ngFirst_(like.ngFirst_),
      chargedWalk_(like.chargedWalk_),
      rank1Slot_(like.ngFirst_ ? like.rank1Slot_ : std::vector<char>{}) {
    TARVEK_ASSERT(like.testsSinceOrder_ == 0 && like.settled_.size() == 0 &&
                  like.recent_.size() == 0);
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::orderTests() {
    const std::size_t compared = table_.comparedSlots();
    const auto& types = table_.types();
    std::size_t first = compared;
    if constexpr (Config::kSimplePaths) {
        if (rules_ != nullptr && rules_->memory.ngSet != nullptr) {
            first = rules_->memory.ngSet->slot();
        }
    }
    testOrder_.clear();
    const auto add = [&](std::size_t slot) {
        if (types[slot] != DominanceType::Ignore) {
            testOrder_.push_back(static_cast<std::uint32_t>(slot));
        }
    };
    if (first < compared) {
        add(first);
    }
    for (std::size_t slot = 0; slot < compared; ++slot) {
        if (slot != first) {
            add(slot);
        }
    }
    ngFirst_ = first < compared && types[first] != DominanceType::Ignore &&
               testOrder_.size() <= kMaxHoistedTests;
    chargedWalk_ = false;
    rank1Slot_.assign(compared, 0);
    for (std::size_t slot = 0; slot < compared; ++slot) rank1Slot_[slot] = isRank1Word(slot) ? 1 : 0;
    if constexpr (kSoftDominatorCache) {
        if (ngFirst_ && softSlotsCovered_ && types[first] == DominanceType::Subset) {
            // Every compared slot is the ng word, a memory word or a hard-rule slot of the same
            // type (softSlotsCovered_); the other way round every hard-rule slot must be compared
            // with its type, and be neither of the others.
            const bool forward = direction_ == Direction::Forward;
            bool same = true;
            for (const SoftHardRule& rule : rules_->hardRules) {
                const DominanceType type = forward ? rule.forwardType : mirrored(rule.forwardType);
                for (std::size_t slot = rule.slot; slot < rule.slot + rule.words; ++slot) {
                    same = same && slot < compared && slot != first && types[slot] == type &&
                           rank1Slot_[slot] == 0;
                }
            }
            chargedWalk_ = same;
        }
    }
    testFails_.fill(0);
    testsSinceOrder_ = 0;
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::reorderTests() const noexcept {
    testsSinceOrder_ = 0;
    const std::size_t tests = testOrder_.size();
    TARVEK_ASSERT(tests <= testFails_.size());
    // Insertion sort of positions 1.. (at most 31) by failures, most first, stable.
    for (std::size_t i = 2; i < tests; ++i) {
        const std::uint32_t slot = testOrder_[i];
        const std::uint32_t fails = testFails_[i];
        std::size_t j = i;
        for (; j > 1 && testFails_[j - 1] < fails; --j) {
            testOrder_[j] = testOrder_[j - 1];
            testFails_[j] = testFails_[j - 1];
        }
        testOrder_[j] = slot;
        testFails_[j] = fails;
    }
    for (std::uint32_t& fails : testFails_) {
        fails /= 2;
    }
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::Run::clear() noexcept {
    if (costs.empty()) {
        return;
    }
    index.clear();
    costs.clear();
    columns.clear();
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::clear() noexcept {
    labels_.clear();
    settled_.clear();
    recent_.clear();
    dominators_.filled = 0;
    dominators_.next = 0;
    softDominators_.filled = 0;
    softDominators_.next = 0;
    resetWordIndex();
    nextHardGrouping_ = 0;
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::resetWordIndex() noexcept {
    if (words_.active) {
        words_.active = false;
        words_.size = 0;
        words_.costs.clear();
        words_.index.clear();
        for (std::vector<int>& column : words_.columns) {
            column.clear();
        }
        words_.words.clear();
        words_.cheapest.clear();
        words_.starts.clear();
        words_.common.clear();
        words_.tail.clear();
    }
}

namespace {

// Merges a cost-ordered run into another in place: `data` holds `size` values with room for
// `recent.size()` more after them, and `before[j]` is the number of those values that go
// before recent value j (non-decreasing in j). From the back, each stretch of old values moves
// up past the recent values that go before it as one block (a memmove for plain values): a
// merge of a few recent labels into a long run then moves each value once, instead of copying
// every value of every array one at a time.
template <class T>
void mergeBackward(T* data, std::size_t size, std::span<const T> recent,
                   std::span<const std::uint32_t> before) {
    std::size_t end = size;
    for (std::size_t j = recent.size(); j-- > 0;) {
        const std::size_t first = before[j];
        std::copy_backward(data + first, data + end, data + end + j + 1);
        data[first + j] = recent[j];
        end = first;
    }
}

}  // namespace

template <ResourceConfiguration Config>
void LabelStorage<Config>::settle() const {
    const std::size_t recentSize = recent_.size();
    if (recentSize == 0) {
        return;
    }
    const std::size_t settledSize = settled_.size();
    // Ties go to the settled run first: its labels arrived earlier. The recent run is sorted, so
    // the settled labels before each recent one are counted in one pass.
    mergeBefore_.resize(recentSize);
    std::size_t s = 0;
    for (std::size_t r = 0; r < recentSize; ++r) {
        const std::int64_t cost = recent_.costs[r];
        while (s < settledSize && settled_.costs[s] <= cost) {
            ++s;
        }
        mergeBefore_[r] = static_cast<std::uint32_t>(s);
    }
    const std::span<const std::uint32_t> before(mergeBefore_);
    settled_.index.resize(settledSize + recentSize);
    mergeBackward(settled_.index.data(), settledSize, std::span<const IndexEntry>(recent_.index),
                  before);
    settled_.costs.resize(settledSize + recentSize);
    mergeBackward(settled_.costs.data(), settledSize,
                  std::span<const std::int64_t>(recent_.costs), before);
    settled_.columns.growBy(recentSize);
    for (std::size_t slot = 0; slot < settled_.columns.count(); ++slot) {
        mergeBackward(settled_.columns.values(slot), settledSize,
                      std::span<const int>(recent_.columns[slot].data(), recentSize), before);
    }
    recent_.clear();
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::softDominates(const LabelType& candidate,
                                         const LabelType& stored) const noexcept {
    SoftPenalty penalty;
    if (rules_ != nullptr) {
        const bool forward = direction_ == Direction::Forward;
        for (const SoftHardRule& rule : rules_->hardRules) {
            TARVEK_ASSERT(rule.slot + rule.words <= candidate.resources.size());
            const DominanceType type = forward ? rule.forwardType : mirrored(rule.forwardType);
            // Every word of a bit block: a later word decides feasibility as much as the first.
            for (std::size_t slot = rule.slot; slot < rule.slot + rule.words; ++slot) {
                penalty.addHardRule(type, stored.resources[slot], candidate.resources[slot]);
            }
        }
        // A failing slot rules soft dominance out whatever the charges: most stored labels
        // fail here, and the rank-1 memories are not looked at.
        if (!penalty.passes()) {
            return false;
        }
        if constexpr (Config::kSimplePaths) {
            const auto& memory = rules_->memory;
            if (memory.ngSet != nullptr) {
                const std::size_t slot = memory.ngSet->slot();
                penalty.addNgSet(stored.resources[slot], candidate.resources[slot]);
                if (!penalty.passes()) {
                    return false;
                }
            }
            const auto addRank1 = [&](const auto* rule) {
                if (rule == nullptr) {
                    return;
                }
                const std::size_t first = rule->firstSlot();
                const std::size_t second = rule->secondSlot();
                penalty.addRank1(rule->kCounterBits, rule->duals(candidate.vertex),
                                 {stored.resources[first], stored.resources[second]},
                                 {candidate.resources[first], candidate.resources[second]});
            };
            addRank1(memory.rank1Bits1);
            addRank1(memory.rank1Bits2);
            addRank1(memory.rank1Bits3);
        }
    }
    return penalty.softDominates(stored.cost, candidate.cost);
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::softTestsHardSlots() const noexcept {
    if (rules_ == nullptr) {
        return false;
    }
    const bool forward = direction_ == Direction::Forward;
    const auto& types = table_.types();
    for (std::size_t slot = 0; slot < table_.comparedSlots(); ++slot) {
        const DominanceType type = types[slot];
        bool covered = false;
        for (const SoftHardRule& rule : rules_->hardRules) {
            if (slot >= rule.slot && slot < rule.slot + rule.words) {
                covered = covered ||
                          type == (forward ? rule.forwardType : mirrored(rule.forwardType));
            }
        }
        if constexpr (Config::kSimplePaths) {
            const auto& memory = rules_->memory;
            covered = covered || (memory.ngSet != nullptr && slot == memory.ngSet->slot() &&
                                  type == DominanceType::Subset);
            const auto isMemoryWord = [slot](const auto* rule) {
                return rule != nullptr && (slot == rule->firstSlot() || slot == rule->secondSlot());
            };
            covered = covered || isMemoryWord(memory.rank1Bits1) ||
                      isMemoryWord(memory.rank1Bits2) || isMemoryWord(memory.rank1Bits3);
        }
        if (!covered) {
            return false;
        }
    }
    return true;
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::isRank1Word(std::size_t slot) const noexcept {
    if constexpr (Config::kSimplePaths) {
        if (rules_ == nullptr) {
            return false;
        }
        const auto& memory = rules_->memory;
        const auto holds = [slot](const auto* rule) {
            return rule != nullptr && (slot == rule->firstSlot() || slot == rule->secondSlot());
        };
        return holds(memory.rank1Bits1) || holds(memory.rank1Bits2) || holds(memory.rank1Bits3);
    }
    return false;
}

template <ResourceConfiguration Config>
std::optional<std::size_t>
LabelStorage<Config>::dominateChargedWalk(const LabelType& candidate) const noexcept
    requires(Config::kSimplePaths)
{
    TARVEK_ASSERT(chargedWalk_);
    std::size_t position = 0;
    for (const Run* run : {&settled_, &recent_}) {
        // Neither kind of dominance without a stored label of no higher cost: the candidate
        // goes before every label of the run.
        if (run->costs.empty() || run->costs.front() > candidate.cost) {
            continue;
        }
        if (++testsSinceOrder_ == kReorderPeriod) {
            reorderTests();
        }
        const std::optional<std::size_t> in =
            dominateNgFirst<DominanceType::Subset, true>(*run, candidate);
        if (!in) {
            return std::nullopt;
        }
        position += *in;
    }
    return position;
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::softWalkCanRefuse() const noexcept {
    if (!softSlotsCovered_) {
        return true;
    }
    if constexpr (Config::kSimplePaths) {
        const auto& memory = rules_->memory;
        const auto holdsCuts = [](const auto* rule) {
            return rule != nullptr && rule->cutCount() != 0;
        };
        return holdsCuts(memory.rank1Bits1) || holdsCuts(memory.rank1Bits2) ||
               holdsCuts(memory.rank1Bits3);
    }
    return false;
}

template <ResourceConfiguration Config>
WideCharge LabelStorage<Config>::rank1ChargeFloor(const LabelType& candidate) const noexcept {
    WideCharge floor = 0;
    if constexpr (Config::kSimplePaths) {
        if (rules_ != nullptr) {
            const auto& memory = rules_->memory;
            const auto add = [&](const auto* rule) {
                if (rule != nullptr) {
                    floor += rule->lowestCharge(candidate.vertex);
                }
            };
            add(memory.rank1Bits1);
            add(memory.rank1Bits2);
            add(memory.rank1Bits3);
        }
    }
    return floor;
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::rank1ChargeBelowGap(const LabelType& candidate, const Run& run,
                                               std::size_t position,
                                               WideCharge floor) const noexcept {
    return rank1ChargeBelowGapOf(
        candidate, run.costs[position],
        [&](std::size_t slot) {
            TARVEK_ASSERT(slot < run.columns.count());
            return run.columns[slot][position];
        },
        floor);
}

template <ResourceConfiguration Config>
template <class ValueOf>
bool LabelStorage<Config>::rank1ChargeBelowGapOf(const LabelType& candidate,
                                                 std::int64_t storedCost, ValueOf&& valueOf,
                                                 WideCharge floor) const noexcept {
    // The soft test's last step, S.cost + charge < C.cost, as charge < C.cost - S.cost.
    const WideCharge gap = WideCharge{candidate.cost} - WideCharge{storedCost};
    WideCharge charge = 0;
    if constexpr (Config::kSimplePaths) {
        if (rules_ != nullptr) {
            const auto& memory = rules_->memory;
            const auto charged = [&](const auto* rule) {
                if (rule == nullptr) {
                    return true;
                }
                const std::size_t first = rule->firstSlot();
                const std::size_t second = rule->secondSlot();
                return addRank1Below(rule->kCounterBits, rule->duals(candidate.vertex),
                                     {valueOf(first), valueOf(second)},
                                     {candidate.resources[first], candidate.resources[second]},
                                     charge, floor, gap);
            };
            if (!charged(memory.rank1Bits1) || !charged(memory.rank1Bits2) ||
                !charged(memory.rank1Bits3)) {
                return false;
            }
        }
    }
    return charge < gap;
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::softWalkRejects(const LabelType& candidate) const noexcept {
    constexpr std::size_t kLanes = IntBlock::kLanes;
    const bool forward = direction_ == Direction::Forward;
    // Each run in cost order, up to its first dearer label, eight labels at a time: the slots
    // that rule soft dominance out (hard-rule slots, the ng word) are tested on the run's
    // columns first, and a label passing them all is charged its rank-1 memories from the
    // columns as well, stopping once the charge has used up the cost gap.
    const WideCharge floor = rank1ChargeFloor(candidate);
    const std::int64_t cost = candidate.cost;
    // The ng word's slot, when soft dominance tests one: on long routes it fails almost every
    // stored label, so whole groups of blocks are given up on it alone.
    std::size_t ngSlot = 0;
    bool ngFirst = false;
    if constexpr (Config::kSimplePaths) {
        if (rules_ != nullptr && rules_->memory.ngSet != nullptr) {
            ngSlot = rules_->memory.ngSet->slot();
            ngFirst = true;
        }
    }
    const auto load = [](const IntBlock& block) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(block.lanes.data()));
    };
    const __m256i ngValue = _mm256_set1_epi32(ngFirst ? candidate.resources[ngSlot] : 0);
    // The hard-rule slots the soft test compares, with their types and the candidate's values in
    // all lanes, looked up once for the whole walk (rules with more slots than fit are tested
    // the slow way as well).
    struct SoftTest {
        __m256i value;
        std::size_t slot;
        DominanceType type;
    };
    std::array<SoftTest, kMaxHoistedTests> tests;
    std::size_t testCount = 0;
    bool moreTests = false;
    if (rules_ != nullptr) {
        for (const SoftHardRule& rule : rules_->hardRules) {
            const DominanceType type = forward ? rule.forwardType : mirrored(rule.forwardType);
            for (std::size_t slot = rule.slot; slot < rule.slot + rule.words; ++slot) {
                TARVEK_ASSERT(slot < settled_.columns.count());
                if (testCount == tests.size()) {
                    moreTests = true;
                    break;
                }
                tests[testCount++] = {_mm256_set1_epi32(candidate.resources[slot]), slot, type};
            }
        }
    }
    for (const Run* run : {&settled_, &recent_}) {
        const std::size_t size = run->size();
        const std::int64_t* costs = run->costs.data();
        // The lanes of `block` that pass every slot the soft test compares, given `pass`, the
        // lanes that pass the ng word (all lanes without one).
        const auto open = [&](std::size_t block, __m256i pass) -> std::uint32_t {
            for (std::size_t t = 0; t < testCount; ++t) {
                const SoftTest& test = tests[t];
                const __m256i stored = load(run->columns[test.slot].block(block));
                pass = _mm256_and_si256(pass, dominatesSimd(test.type, stored, test.value));
                if (_mm256_testz_si256(pass, pass)) {
                    return 0;
                }
            }
            if (moreTests) {
                for (const SoftHardRule& rule : rules_->hardRules) {
                    const DominanceType type =
                        forward ? rule.forwardType : mirrored(rule.forwardType);
                    for (std::size_t slot = rule.slot; slot < rule.slot + rule.words; ++slot) {
                        const __m256i value = _mm256_set1_epi32(candidate.resources[slot]);
                        const __m256i stored = load(run->columns[slot].block(block));
                        pass = _mm256_and_si256(pass, dominatesSimd(type, stored, value));
                    }
                }
            }
            return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
        };
        // Whether one of `lanes` of `block`, a label of no higher cost, soft-dominates.
        const auto charged = [&](std::size_t block, std::uint32_t lanes) {
            for (; lanes != 0; lanes &= lanes - 1) {
                const std::size_t position =
                    block * kLanes + static_cast<std::size_t>(std::countr_zero(lanes));
                if (position >= size || costs[position] > cost) {
                    return false;
                }
                if (rank1ChargeBelowGap(candidate, *run, position, floor)) {
                    if constexpr (kSoftDominatorCache) {
                        noteSoftDominator(*run, position);
                    }
                    return true;
                }
            }
            return false;
        };
        std::size_t block = 0;
        if (ngFirst) {
            // Four whole blocks at a time while all their labels are of no higher cost: the ng
            // word alone first, the other slots only for a group where some lane passes it.
            TARVEK_ASSERT(ngSlot < run->columns.count());
            const IntBlock* ng = size == 0 ? nullptr : &run->columns[ngSlot].block(0);
            constexpr std::size_t kGroup = 4 * kLanes;
            for (; (block + 4) * kLanes <= size && costs[block * kLanes + kGroup - 1] <= cost;
                 block += 4) {
                const auto subset = [&](std::size_t k) {
                    return dominatesSimdFixed<DominanceType::Subset>(load(ng[block + k]), ngValue);
                };
                const __m256i pass0 = subset(0);
                const __m256i pass1 = subset(1);
                const __m256i pass2 = subset(2);
                const __m256i pass3 = subset(3);
                const __m256i any =
                    _mm256_or_si256(_mm256_or_si256(pass0, pass1), _mm256_or_si256(pass2, pass3));
                if (_mm256_testz_si256(any, any)) {
                    continue;
                }
                // Only the blocks whose ng word passed go on to the other slots.
                const __m256i passes[4] = {pass0, pass1, pass2, pass3};
                for (std::size_t k = 0; k < 4; ++k) {
                    if (_mm256_testz_si256(passes[k], passes[k])) {
                        continue;
                    }
                    const std::uint32_t lanes = open(block + k, passes[k]);
                    if (lanes != 0 && charged(block + k, lanes)) {
                        return true;
                    }
                }
            }
        }
        for (; block * kLanes < size && costs[block * kLanes] <= cost; ++block) {
            __m256i pass = _mm256_set1_epi32(-1);
            if (ngFirst) {
                pass = dominatesSimdFixed<DominanceType::Subset>(
                    load(run->columns[ngSlot].block(block)), ngValue);
                if (_mm256_testz_si256(pass, pass)) {
                    continue;
                }
            }
            const std::uint32_t lanes = open(block, pass);
            if (lanes != 0 && charged(block, lanes)) {
                return true;
            }
        }
    }
    return false;
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::dominateSoft(const LabelType& candidate) const noexcept
    requires(!Config::kSimplePaths)
{
    return softDominance_ && softWalkRejects(candidate);
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::dominateSoft(const LabelType& candidate,
                                        const LabelType& stored) const noexcept
    requires(Config::kSimplePaths)
{
    return softDominates(candidate, stored);
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::noteSoftDominatorAt(const IndexEntry& entry) const noexcept {
    if constexpr (kSoftDominatorCache) {
        SoftDominators& cache = softDominators_;
        cache.labels[cache.next] = labels_.at(entry.first, entry.second);
        cache.filled = std::max(cache.filled, cache.next + 1);
        cache.next = (cache.next + 1) % kSoftDominators;
    }
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::recentlySoftDominated(const LabelType& candidate) const noexcept {
    if constexpr (kSoftDominatorCache) {
        const SoftDominators& cache = softDominators_;
        for (std::size_t k = 0; k < cache.filled; ++k) {
            const LabelType& stored = cache.labels[k];
            if (stored.cost <= candidate.cost && softDominates(candidate, stored)) {
                return true;
            }
        }
    }
    return false;
}

template <ResourceConfiguration Config>
bool LabelStorage<Config>::insert(LabelType&& candidate) {
    bool soft = softDominance_ && softWalkCanRefuse();
    std::optional<std::size_t> position;
    if (kSoftDominatorCache && soft && settled_.columns.count() != 0) {
        // The cheap tests first: the recent hard dominators, then the recent soft ones, and only
        // then the walks.
        if (recentlyDominated(candidate) || recentlySoftDominated(candidate)) {
            return false;
        }
        if constexpr (Config::kSimplePaths) {
            if (chargedWalk_) {
                if (!words_.active && size() >= wordIndexFrom_) {
                    buildWordIndex();
                }
                position = words_.active ? dominateGrouped<true>(candidate)
                                         : dominateChargedWalk(candidate);
                if (!position) {
                    return false;
                }
                soft = false;
            }
        }
        if (soft) {
            position = dominateHardWalk(candidate);
        }
    } else if (hardWalkGrouped()) {
        if constexpr (Config::kSimplePaths) {
            if (recentlyDominated(candidate)) {
                return false;
            }
            position = dominateGrouped<false>(candidate);
        }
    } else {
        position = dominateHard(candidate);
    }
    if (!position) {
        return false;
    }
    if (soft && softWalkRejects(candidate)) {
        return false;
    }
    // Into the recent run, after its labels of the same cost; merged once the run is long
    // enough that merging costs about as much as the shifts it saves.
    const std::int64_t cost = candidate.cost;
    if (recent_.size() == 0 && settled_.size() < directAdmissions_) {
        const IndexEntry entry = place(std::move(candidate));
        const LabelType& stored = labels_.at(entry.first, entry.second);
        settled_.insert(*position, entry, cost, stored);
        if (words_.active) {
            addToWordIndex(entry, cost, stored);
        }
        return true;
    }
    const std::size_t recentPosition = static_cast<std::size_t>(
        std::upper_bound(recent_.costs.begin(), recent_.costs.end(), cost) -
        recent_.costs.begin());
    const IndexEntry entry = place(std::move(candidate));
    const LabelType& stored = labels_.at(entry.first, entry.second);
    recent_.insert(recentPosition, entry, cost, stored);
    if (words_.active) {
        addToWordIndex(entry, cost, stored);
    }
    const std::size_t recentSize = recent_.size();
    if (recentSize >= kMinRecent && recentSize * recentSize >= settled_.size()) {
        settle();
    }
    return true;
}

// The ng word index

template <ResourceConfiguration Config>
bool LabelStorage<Config>::hardWalkGrouped() {
    if constexpr (!Config::kSimplePaths) {
        return false;
    } else {
        if (!ngFirst_ || settled_.columns.count() == 0 ||
            table_.types()[testOrder_.front()] != DominanceType::Subset) {
            return false;
        }
        if (words_.active) {
            return true;
        }
        if (size() < std::max(wordIndexFrom_, nextHardGrouping_)) {
            return false;
        }
        buildWordIndex();
        // Few distinct words (narrow neighbourhoods) make large groups, most of whose labels a
        // candidate's word admits: the walk in cost order is then shorter. Tried again once the
        // store has doubled.
        if ((words_.starts.size() - 1) * kMaxHardGroupLabels < words_.size) {
            resetWordIndex();
            nextHardGrouping_ = 2 * size();
            return false;
        }
        return true;
    }
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::buildWordIndex() {
    TARVEK_ASSERT(!words_.active && ngFirst_);
    const std::size_t slots = settled_.columns.count();
    if (words_.columns.size() != slots) {
        words_.columns.assign(slots, {});
        words_.tail = Run(slots);
    }
    settle();
    words_.active = true;
    mergeIntoWordIndex(settled_);
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::addToWordIndex(const IndexEntry& entry, std::int64_t cost,
                                          const LabelType& label) {
    WordIndex& words = words_;
    words.tail.pushBack(entry, cost, label);
    const std::size_t tail = words.tail.size();
    if (tail >= wordTailMin_ && tail * tail >= kWordTailFactor * kWordTailFactor * words.size) {
        mergeIntoWordIndex(words.tail);
        words.tail.clear();
    }
}

template <ResourceConfiguration Config>
void LabelStorage<Config>::mergeIntoWordIndex(const Run& source) {
    constexpr std::size_t kLanes = IntBlock::kLanes;
    WordIndex& words = words_;
    const std::size_t ngSlot = testOrder_.front();
    const std::size_t size = words.size;
    const std::size_t added = source.size();
    if (added == 0) {
        return;
    }
    const ColumnSet::Column sourceWords = source.columns[ngSlot];
    // Words compare unsigned: a subset of a word is then never above it.
    const auto wordOf = [](int word) { return static_cast<std::uint32_t>(word); };
    // The source's labels by (word, cost), ties in source order.
    std::vector<std::uint32_t>& order = words.order;
    order.resize(added);
    for (std::size_t k = 0; k < added; ++k) {
        order[k] = static_cast<std::uint32_t>(k);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t wa = wordOf(sourceWords[a]);
        const std::uint32_t wb = wordOf(sourceWords[b]);
        if (wa != wb) {
            return wa < wb;
        }
        const std::int64_t ca = source.costs[a];
        const std::int64_t cb = source.costs[b];
        return ca != cb ? ca < cb : a < b;
    });
    // Per source label, the grouped labels before it: those of a lower word, or of its word and
    // no higher cost (they arrived earlier).
    std::vector<std::uint32_t>& before = words.before;
    before.resize(added);
    const int* grouped = size == 0 ? nullptr : words.columns[ngSlot].data();
    std::size_t g = 0;
    for (std::size_t k = 0; k < added; ++k) {
        const std::uint32_t word = wordOf(sourceWords[order[k]]);
        const std::int64_t cost = source.costs[order[k]];
        while (g < size && (wordOf(grouped[g]) < word ||
                            (wordOf(grouped[g]) == word && words.costs[g] <= cost))) {
            ++g;
        }
        before[k] = static_cast<std::uint32_t>(g);
    }
    const std::span<const std::uint32_t> beforeSpan(before);
    // Each array grows by the labels added (and keeps kLanes of padding), then takes them in.
    const std::size_t merged = size + added;
    words.costScratch.resize(added);
    for (std::size_t k = 0; k < added; ++k) {
        words.costScratch[k] = source.costs[order[k]];
    }
    words.costs.resize(merged + kLanes, std::numeric_limits<std::int64_t>::max());
    mergeBackward(words.costs.data(), size, std::span<const std::int64_t>(words.costScratch),
                  beforeSpan);
    words.indexScratch.resize(added);
    for (std::size_t k = 0; k < added; ++k) {
        words.indexScratch[k] = source.index[order[k]];
    }
    words.index.resize(merged);
    mergeBackward(words.index.data(), size, std::span<const IndexEntry>(words.indexScratch),
                  beforeSpan);
    words.valueScratch.resize(added);
    for (std::size_t slot = 0; slot < words.columns.size(); ++slot) {
        const ColumnSet::Column from = source.columns[slot];
        for (std::size_t k = 0; k < added; ++k) {
            words.valueScratch[k] = from[order[k]];
        }
        std::vector<int>& column = words.columns[slot];
        column.resize(merged + kLanes, 0);
        mergeBackward(column.data(), size, std::span<const int>(words.valueScratch), beforeSpan);
    }
    // Past the last label the costs hold the largest value again (the merge moved padding
    // into the labels' places and labels past them).
    std::fill(words.costs.begin() + static_cast<std::ptrdiff_t>(merged), words.costs.end(),
              std::numeric_limits<std::int64_t>::max());
    words.size = merged;
    // The group table, anew.
    words.words.clear();
    words.cheapest.clear();
    words.starts.clear();
    const int* column = words.columns[ngSlot].data();
    for (std::size_t p = 0; p < merged; ++p) {
        if (p == 0 || column[p] != column[p - 1]) {
            words.words.pushBack(column[p]);
            words.cheapest.push_back(words.costs[p]);
            words.starts.push_back(static_cast<std::uint32_t>(p));
        }
    }
    const std::size_t groups = words.starts.size();
    words.starts.push_back(static_cast<std::uint32_t>(merged));
    words.cheapest.resize((groups + kLanes - 1) / kLanes * kLanes,
                          std::numeric_limits<std::int64_t>::max());
    words.common.assign((groups + kLanes - 1) / kLanes, -1);
    for (std::size_t group = 0; group < groups; ++group) {
        words.common[group / kLanes] &= words.words[group];
    }
}

template <ResourceConfiguration Config>
template <bool kCharges>
std::optional<std::size_t>
LabelStorage<Config>::dominateGrouped(const LabelType& candidate) const noexcept
    requires(Config::kSimplePaths)
{
    TARVEK_ASSERT(words_.active && (!kCharges || chargedWalk_));
    constexpr std::size_t kLanes = IntBlock::kLanes;
    const std::int64_t cost = candidate.cost;
    const auto notDearer = [cost](const Run& run) {
        return static_cast<std::size_t>(
            std::upper_bound(run.costs.begin(), run.costs.end(), cost) - run.costs.begin());
    };
    if (cheapestCost() > cost) {
        return 0;
    }
    if (++testsSinceOrder_ == kReorderPeriod) {
        reorderTests();
    }
    const WordIndex& words = words_;
    const std::uint32_t ngSlot = testOrder_.front();
    const int word = candidate.resources[ngSlot];
    const __m256i wordLanes = _mm256_set1_epi32(word);
    const __m256i costLanes = _mm256_set1_epi64x(cost);
    // The lanes of eight costs from `costs` that are of no higher cost than the candidate.
    const auto notDearerLanes = [&](const std::int64_t* costs) {
        const auto dearer = [&](std::size_t half) {
            const __m256i values =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + 4 * half));
            return static_cast<std::uint32_t>(_mm256_movemask_pd(
                _mm256_castsi256_pd(_mm256_cmpgt_epi64(values, costLanes))));
        };
        return ~(dearer(0) | (dearer(1) << 4)) & 0xffU;
    };
    const auto validLanes = [](std::size_t left) {
        return left >= kLanes ? 0xffU : (std::uint32_t{1} << left) - 1U;
    };
    HoistedTests tested;
    bool hoisted = false;
    ChargeFloor floor;
    // The lanes of `mask` as all bits of a lane, the form in which blockDominates counts the
    // slot that fails a block.
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const auto laneMask = [&laneBits](std::uint32_t mask) {
        return _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(mask)), laneBits), laneBits);
    };
    // Whether one of `lanes` of the eight labels from `position` on, whose words passed and which
    // are of no higher cost, dominates the candidate: hard, or soft by its rank-1 charge; notes
    // the dominator. `columnOf(slot)` is the first value of a slot's column, `costs` and `index`
    // the costs and places.
    const auto dominatedAt = [&](const auto& columnOf, const std::int64_t* costs,
                                 const IndexEntry* index, std::size_t position,
                                 std::uint32_t lanes) -> bool {
        if (!hoisted) {
            hoistTests<kCharges>(candidate, tested);
            hoisted = true;
        }
        const StoredBlock<std::remove_cvref_t<decltype(columnOf)>> stored{costs, index, columnOf,
                                                                          position};
        return blockDominates<kCharges>(
            candidate, tested, laneMask(lanes), lanes,
            [&](std::size_t k) {
                return _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(columnOf(tested.slots[k]) + position));
            },
            stored, floor);
    };
    // The groups: eight words at a time, in ascending order up to the first above the
    // candidate's.
    const auto groupedColumn = [&](std::size_t slot) { return words.columns[slot].data(); };
    const std::size_t groups = words.starts.size() - 1;
    const auto unsignedWord = static_cast<std::uint32_t>(word);
    // The least subset of the candidate's word not below `value` (none: 0 with false). Every
    // word from `value` up to it holds a bit the candidate's word lacks: on long routes with
    // wide neighbourhoods most groups lie in such ranges, which the walk skips whole.
    const auto leastSubsetFrom = [unsignedWord](std::uint32_t value, std::uint32_t& subset) {
        const std::uint32_t outside = value & ~unsignedWord;
        if (outside == 0) {
            subset = value;
            return true;
        }
        // The highest bit outside: the bits above it must grow to the next subset of theirs.
        const int shift = std::bit_width(outside);
        if (shift >= 32) {
            return false;
        }
        const std::uint32_t upper = unsignedWord >> shift;
        const std::uint32_t next = (((value >> shift) | ~upper) + 1U) & upper;
        subset = next << shift;
        return next != 0;
    };
    const auto wordAt = [&words](std::size_t group) {
        return static_cast<std::uint32_t>(words.words[group]);
    };
    for (std::size_t block = 0; block * kLanes < groups; ++block) {
        const IntBlock& blockWords = words.words.block(block);
        if (static_cast<std::uint32_t>(blockWords.lanes[0]) > unsignedWord) {
            break;
        }
        // The block's last word: when it is no subset, the groups up to the least subset above
        // it need no test.
        const std::size_t lastGroup = std::min(groups, (block + 1) * kLanes) - 1;
        std::uint32_t skipTo = 0;
        const bool more = leastSubsetFrom(wordAt(lastGroup), skipTo);
        const auto skip = [&]() -> bool {
            // Returns false when no later group can hold a subset.
            if (!more) {
                return false;
            }
            if (skipTo == wordAt(lastGroup)) {
                return true;
            }
            // Galloping from the next block to the first group of a word not below skipTo.
            std::size_t low = lastGroup + 1;
            std::size_t step = 1;
            std::size_t high = low;
            while (high < groups && wordAt(high) < skipTo) {
                low = high + 1;
                high += step;
                step *= 2;
            }
            high = std::min(high, groups);
            if (low >= groups) {
                return false;
            }
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (wordAt(middle) < skipTo) {
                    low = middle + 1;
                } else {
                    high = middle;
                }
            }
            // The loop moves to the next block: start from the block holding that group.
            block = low / kLanes - 1;
            return true;
        };
        if ((words.common[block] & ~word) != 0) {
            if (!skip()) {
                break;
            }
            continue;
        }
        const __m256i pass = dominatesSimdFixed<DominanceType::Subset>(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(blockWords.lanes.data())),
            wordLanes);
        std::uint32_t lanes =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass))) &
            notDearerLanes(words.cheapest.data() + block * kLanes) &
            validLanes(groups - block * kLanes);
        for (; lanes != 0; lanes &= lanes - 1) {
            const std::size_t group = block * kLanes + static_cast<std::size_t>(std::countr_zero(lanes));
            const std::size_t end = words.starts[group + 1];
            // In cost order: up to the first dearer label.
            for (std::size_t position = words.starts[group]; position < end;
                 position += kLanes) {
                const std::uint32_t valid = validLanes(end - position);
                const std::uint32_t open = notDearerLanes(words.costs.data() + position) & valid;
                if (open != 0 && dominatedAt(groupedColumn, words.costs.data(),
                                             words.index.data(), position, open)) {
                    return std::nullopt;
                }
                if (open != valid) {
                    break;
                }
            }
        }
        if (!skip()) {
            break;
        }
    }
    // The tail, whole: its labels are in order of arrival.
    const Run& tail = words.tail;
    const std::size_t tailSize = tail.size();
    if (tailSize != 0) {
        const IntBlock* tailWords = &tail.columns[ngSlot].block(0);
        const auto tailColumn = [&](std::size_t slot) { return tail.columns[slot].data(); };
        for (std::size_t block = 0; block * kLanes < tailSize; ++block) {
            const std::size_t position = block * kLanes;
            const __m256i pass = dominatesSimdFixed<DominanceType::Subset>(
                _mm256_load_si256(reinterpret_cast<const __m256i*>(tailWords[block].lanes.data())),
                wordLanes);
            std::uint32_t lanes =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass))) &
                validLanes(tailSize - position);
            if (lanes == 0) {
                continue;
            }
            // The costs one by one: the tail's cost array holds no padding.
            for (std::uint32_t open = lanes; open != 0; open &= open - 1) {
                const auto lane = static_cast<std::size_t>(std::countr_zero(open));
                if (tail.costs[position + lane] > cost) {
                    lanes &= ~(std::uint32_t{1} << lane);
                }
            }
            if (lanes != 0 &&
                dominatedAt(tailColumn, tail.costs.data(), tail.index.data(), position, lanes)) {
                return std::nullopt;
            }
        }
    }
    // Looked up only for a label kept: most are refused.
    return notDearer(settled_) + notDearer(recent_);
}

template class LabelStorage<VE>;
template class LabelStorage<VE_S>;
template class LabelStorage<VE_GV>;
template class LabelStorage<VE_GV_S>;
template class LabelStorage<General>;
template class LabelStorage<General_S>;

}  // namespace tarvek
