#pragma once

// A plain reference for the bucketed label store: one vector of labels in cost order, a label at
// a time, plus copies of the labels per bucket in order of arrival. Written from the definitions
// (dominance, soft penalty, bucket of a value), not from the store's code.

#include "graph/Direction.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarvek::test {

// A hard rule as the soft penalty sees it: its slot and its forward dominance type.
struct ReferenceHardRule {
    std::size_t slot;
    DominanceType forwardType;
};

template <ResourceConfiguration Config>
class LinearLabelStore {
public:
    using LabelType = typename Config::LabelType;

    LinearLabelStore(std::int64_t lowerBound, std::int64_t upperBound, std::int64_t width,
                     bool backward, typename Config::DominanceTypes types, std::size_t limit)
        : lowerBound_(lowerBound),
          width_(width),
          backward_(backward),
          types_(std::move(types)),
          limit_(std::min(limit, types_.size())) {
        const std::int64_t count = width == 0 ? 1 : (upperBound - lowerBound) / width + 1;
        buckets_.resize(static_cast<std::size_t>(count));
    }

    // Soft dominance on, with these hard rules and (when set) an ng-set slot.
    void enableSoft(std::vector<ReferenceHardRule> rules, std::optional<std::size_t> ngSlot) {
        soft_ = true;
        rules_ = std::move(rules);
        ngSlot_ = ngSlot;
    }

    // The index position of a label that is not dominated; empty when one is.
    std::optional<std::size_t> dominateHard(const LabelType& candidate) const {
        std::size_t position = 0;
        for (const LabelType& stored : labels_) {
            if (stored.cost > candidate.cost) {
                break;
            }
            bool pass = true;
            for (std::size_t slot = 0; slot < limit_ && pass; ++slot) {
                pass = dominates(types_[slot], stored.resources[slot], candidate.resources[slot]);
            }
            if (pass) {
                return std::nullopt;
            }
            ++position;
        }
        return position;
    }

    bool softDominated(const LabelType& candidate) const {
        if (!soft_) {
            return false;
        }
        for (const LabelType& stored : labels_) {
            if (stored.cost > candidate.cost) {
                return false;
            }
            // A failing hard-rule slot or ng word rules soft dominance out; these stores carry
            // no rank-1 memory, so what remains is "strictly cheaper".
            bool passes = true;
            for (const auto& rule : rules_) {
                DominanceType type = rule.forwardType;
                if (backward_ && type == DominanceType::LessEqual) {
                    type = DominanceType::GreaterEqual;
                } else if (backward_ && type == DominanceType::GreaterEqual) {
                    type = DominanceType::LessEqual;
                }
                passes = passes && dominates(type, stored.resources[rule.slot],
                                             candidate.resources[rule.slot]);
            }
            if (ngSlot_) {
                const auto s = static_cast<std::uint32_t>(stored.resources[*ngSlot_]);
                const auto c = static_cast<std::uint32_t>(candidate.resources[*ngSlot_]);
                passes = passes && (s & ~c) == 0;
            }
            if (passes && stored.cost < candidate.cost) {
                return true;
            }
        }
        return false;
    }

    bool insert(const LabelType& candidate) {
        const auto position = dominateHard(candidate);
        if (!position || softDominated(candidate)) {
            return false;
        }
        labels_.insert(labels_.begin() + static_cast<std::ptrdiff_t>(*position), candidate);
        buckets_[bucketOf(candidate.resources.empty() ? 0 : candidate.resources[0])].push_back(
            candidate);
        return true;
    }

    // Forward bucket: floor((r - lb) / w) clamped into the window's buckets; reversed backward.
    std::size_t bucketOf(int value) const {
        const auto count = static_cast<std::int64_t>(buckets_.size());
        std::int64_t bucket = 0;
        if (width_ != 0 && value > lowerBound_) {
            bucket = std::min<std::int64_t>((value - lowerBound_) / width_, count - 1);
        }
        return static_cast<std::size_t>(backward_ ? count - 1 - bucket : bucket);
    }

    const std::vector<LabelType>& labels() const { return labels_; }
    const std::vector<std::vector<LabelType>>& buckets() const { return buckets_; }

private:
    std::int64_t lowerBound_;
    std::int64_t width_;
    bool backward_;
    typename Config::DominanceTypes types_;
    std::size_t limit_;
    bool soft_ = false;
    std::vector<ReferenceHardRule> rules_;
    std::optional<std::size_t> ngSlot_;
    std::vector<LabelType> labels_;
    std::vector<std::vector<LabelType>> buckets_;
};

}  // namespace tarvek::test
