#pragma once

// A brute-force model of the simple label store: the live labels in a plain vector, the store
// order by sorting, hard dominance and the soft penalty from their definitions (slot tests
// counter by counter, penalties summed in 128 bits), pool slots predicted by a last-in first-out
// stack. Shares no code with the store beyond the label and configuration types.

#include "graph/Direction.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvek::test {

// Counter i of `bits` bits of a 32-bit word; counters stop where a whole counter no longer fits.
inline std::uint32_t oracleCounter(std::uint32_t word, unsigned bits, unsigned i) {
    return (word >> (bits * i)) & ((1u << bits) - 1);
}

// The slot test of a dominance type, from its definition.
inline bool oracleSlotPasses(DominanceType type, int stored, int candidate) {
    const auto s = static_cast<std::uint32_t>(stored);
    const auto c = static_cast<std::uint32_t>(candidate);
    switch (static_cast<std::uint32_t>(type)) {
    case 1: return stored == candidate;
    case 2: return stored >= candidate;
    case 3:
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (((s >> bit) & 1u) != 0 && ((c >> bit) & 1u) == 0) {
                return false;
            }
        }
        return true;
    case 4:
    case 5: {
        const unsigned bits = type == DominanceType::Counter2 ? 2 : 3;
        for (unsigned i = 0; i < 32 / bits; ++i) {
            if (oracleCounter(s, bits, i) > oracleCounter(c, bits, i)) {
                return false;
            }
        }
        return true;
    }
    case 6: return true;
    default: return stored <= candidate;
    }
}

// What the soft penalty reads, described plainly by the test that builds the rules.
struct OracleSoftRules {
    struct HardSlot {
        std::size_t slot;
        // The rule kind's type in the forward direction; backward LessEqual and GreaterEqual swap.
        DominanceType forwardType;
    };
    struct Memory {
        unsigned bits;
        std::size_t firstSlot;
        std::size_t secondSlot;
        // Scaled duals of the memory slots at a vertex, in slot order.
        std::function<std::span<const std::int64_t>(std::uint32_t)> duals;
    };
    std::vector<HardSlot> hardSlots;
    std::optional<std::size_t> ngSlot;
    std::vector<Memory> memories;
};

template <ResourceConfiguration Config>
class SimpleStoreOracle {
public:
    using LabelType = typename Config::LabelType;
    using DominanceTypes = typename Config::DominanceTypes;
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    struct Placed {
        std::size_t position;
        std::uint64_t poolIndex;
    };

    SimpleStoreOracle(Direction direction, DominanceTypes types, OracleSoftRules rules)
        : direction_(direction), types_(std::move(types)), rules_(std::move(rules)),
          compared_(types_.size()) {}

    void setDomLimit(std::uint64_t limit) {
        compared_ = static_cast<std::size_t>(std::min<std::uint64_t>(limit, types_.size()));
    }
    void setLabelLimit(std::uint64_t limit) { labelLimit_ = limit; }
    void enableSoftDominance() { soft_ = true; }

    // Pool indices of the live labels in store order.
    std::vector<std::uint64_t> order() const {
        std::vector<std::uint64_t> result;
        for (const Entry* entry : sorted()) {
            result.push_back(entry->poolIndex);
        }
        return result;
    }

    // Does a live label dominate `candidate` by the definition, wherever it stands?
    bool dominatedByAny(const LabelType& candidate) const {
        return std::any_of(live_.begin(), live_.end(), [&](const Entry& entry) {
            return hardDominates(entry.label, candidate);
        });
    }

    std::optional<Placed> insert(const LabelType& candidate) {
        const auto ordered = sorted();
        const auto candidateKey = key(candidate);
        std::size_t position = 0;
        while (position < ordered.size() && key(ordered[position]->label) <= candidateKey) {
            ++position;
        }
        // The store compares the candidate with the labels placed before it and with the label
        // at its position, which may be no dearer (an equal cost, or a first resource further on).
        const std::size_t examined = std::min(position + 1, ordered.size());
        for (std::size_t i = 0; i < examined; ++i) {
            if (hardDominates(ordered[i]->label, candidate)) {
                return std::nullopt;
            }
        }
        const bool atEnd = position == ordered.size();
        if (!(position < labelLimit_ || (atEnd && position == labelLimit_))) {
            return std::nullopt;
        }
        if (soft_) {
            for (const Entry* entry : ordered) {
                if (entry->label.cost > candidate.cost) {
                    break;
                }
                if (softDominates(entry->label, candidate)) {
                    return std::nullopt;
                }
            }
        }
        std::uint64_t poolIndex = poolSize_;
        if (free_.empty()) {
            ++poolSize_;
        } else {
            poolIndex = free_.back();
            free_.pop_back();
        }
        live_.push_back(Entry{candidate, poolIndex, sequence_++});
        return Placed{position, poolIndex};
    }

    bool release(std::uint64_t poolIndex) {
        const auto entry = std::find_if(live_.begin(), live_.end(), [&](const Entry& e) {
            return e.poolIndex == poolIndex;
        });
        if (entry == live_.end()) {
            return false;
        }
        live_.erase(entry);
        free_.push_back(poolIndex);
        return true;
    }

    void clear() {
        live_.clear();
        free_.clear();
        poolSize_ = 0;
    }

    std::size_t size() const { return live_.size(); }
    const LabelType& liveLabel(std::size_t i) const { return live_[i].label; }
    std::uint64_t livePoolIndex(std::size_t i) const { return live_[i].poolIndex; }

    bool hardDominates(const LabelType& stored, const LabelType& candidate) const {
        if (stored.cost > candidate.cost) {
            return false;
        }
        for (std::size_t slot = 0; slot < compared_; ++slot) {
            if (!oracleSlotPasses(types_[slot], stored.resources[slot],
                                  candidate.resources[slot])) {
                return false;
            }
        }
        return true;
    }

    // A failing hard-rule slot or ng word rules soft dominance out, and so does (General) a
    // failing slot that the store's types order but no rule names: such a slot feeds the cost
    // or a tested sum. Only the rank-1 memories are priced.
    bool softDominates(const LabelType& stored, const LabelType& candidate) const {
        __extension__ using Wide = __int128;
        if constexpr (Config::kDynamic) {
            for (std::size_t slot = 0; slot < types_.size(); ++slot) {
                bool named = rules_.ngSlot == slot;
                for (const auto& rule : rules_.hardSlots) {
                    named = named || rule.slot == slot;
                }
                for (const auto& rule : rules_.memories) {
                    named = named || rule.firstSlot == slot || rule.secondSlot == slot;
                }
                if (!named && types_[slot] != DominanceType::Ignore &&
                    !oracleSlotPasses(types_[slot], stored.resources[slot],
                                      candidate.resources[slot])) {
                    return false;
                }
            }
        }
        for (const auto& rule : rules_.hardSlots) {
            DominanceType type = rule.forwardType;
            if (direction_ == Direction::Backward && type == DominanceType::LessEqual) {
                type = DominanceType::GreaterEqual;
            }
            if (!oracleSlotPasses(type, stored.resources[rule.slot],
                                  candidate.resources[rule.slot])) {
                return false;
            }
        }
        if (rules_.ngSlot && !oracleSlotPasses(DominanceType::Subset,
                                                stored.resources[*rules_.ngSlot],
                                                candidate.resources[*rules_.ngSlot])) {
            return false;
        }
        Wide memory = 0;
        for (const auto& rule : rules_.memories) {
            const unsigned perWord = 32 / rule.bits;
            const auto duals = rule.duals(candidate.vertex);
            for (std::size_t slot = 0; slot < duals.size() && slot < 2 * perWord; ++slot) {
                const std::size_t labelSlot = slot < perWord ? rule.firstSlot : rule.secondSlot;
                const auto counter = static_cast<unsigned>(slot % perWord);
                const auto s = oracleCounter(
                    static_cast<std::uint32_t>(stored.resources[labelSlot]), rule.bits, counter);
                const auto c = oracleCounter(
                    static_cast<std::uint32_t>(candidate.resources[labelSlot]), rule.bits,
                    counter);
                if (s > c) {
                    memory += duals[slot];
                }
            }
        }
        return Wide{stored.cost} + memory < Wide{candidate.cost};
    }

private:
    struct Entry {
        LabelType label;
        std::uint64_t poolIndex;
        std::uint64_t sequence;
    };

    // The store order as a key: first resource in the direction's order, then cost; by cost first
    // under a label limit. A label without slots has first resource 0.
    std::pair<std::int64_t, std::int64_t> key(const LabelType& label) const {
        const std::int64_t first = label.resources.empty() ? 0 : label.resources[0];
        const std::int64_t directed = direction_ == Direction::Forward ? first : -first;
        if (labelLimit_ != kNoLimit) {
            return {label.cost, directed};
        }
        return {directed, label.cost};
    }

    std::vector<const Entry*> sorted() const {
        std::vector<const Entry*> result;
        for (const Entry& entry : live_) {
            result.push_back(&entry);
        }
        std::sort(result.begin(), result.end(), [&](const Entry* a, const Entry* b) {
            return std::pair{key(a->label), a->sequence} < std::pair{key(b->label), b->sequence};
        });
        return result;
    }

    Direction direction_;
    DominanceTypes types_;
    OracleSoftRules rules_;
    std::size_t compared_;
    std::uint64_t labelLimit_ = kNoLimit;
    bool soft_ = false;
    std::vector<Entry> live_;
    std::vector<std::uint64_t> free_;
    std::uint64_t poolSize_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace tarvek::test
