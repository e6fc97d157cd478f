#pragma once

// The label store of one vertex and one direction in the push and bucket-graph engines.
//
// A store decides on insertion whether a new label is dominated by one it already holds (hard
// dominance, then, once switched on, soft dominance) and, if not, where the label goes in its
// ordered index. It never removes the labels that a new label dominates; the engine releases
// labels itself. Labels live in a pool at fixed indices (an engine's labels link to their parents
// by pool index plus one), and released pool slots are reused last-in first-out, so that moving
// labels between stores recycles label memory instead of allocating it.
//
// Store order of the index:
//   without a label limit: forward (first resource ascending, cost ascending), backward (first
//     resource descending, cost ascending); a new label goes after every live label with the
//     same first resource and a cost not above its own;
//   with a label limit: cost ascending, then first resource ascending forward and descending
//     backward; a new label goes after every live label with the same cost and first resource.
// The insert position is found in that order (without a label limit the last few blocks of
// eight are compared at once first, as new labels mostly land there; further back, and with a
// limit, by binary search); the candidate is then tested against the live labels before it and
// the one at it, eight at a time: beside the index the store keeps every label's cost and,
// column-wise in 32-byte blocks of eight (SimdVector), every dominance slot, so that one pass of
// AVX2 compares tests eight stored labels: first their costs, then slot by slot until no lane is
// left. Groups of 64 positions whose labels are all dearer than the candidate are passed over.
// When slot 0 is compared (LessEqual forward, GreaterEqual backward) no label after the position
// can dominate the candidate, so the test is exact; with a dominance limit of 0 the labels after
// the position are not examined. A slot that every label of the index holds as 0 passes for a
// candidate that holds 0 there too (every type accepts equal values): its column is not read
// (without rank-1 cuts, every rank-1 slot).
//
// A plain single-threaded container without locks.

#include "graph/Direction.hpp"
#include "graph/EdgeData.hpp"
#include "labeling/labels/DominanceTable.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/NgSetRule.hpp"
#include "labeling/rules/Rank1Rule.hpp"
#include "labeling/rules/SoftDominanceRules.hpp"
#include "labeling/stores/SimdVector.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarvek {

namespace detail {

template <ResourceConfiguration Config>
struct HardRuleTupleOf;

template <>
struct HardRuleTupleOf<VE> {
    using L = VE::LabelType;
    using type = std::tuple<const HardWindowRuleVE<L, VertexDataVE, instance::EdgeDataVE>&>;
};

template <>
struct HardRuleTupleOf<VE_S> {
    using L = VE_S::LabelType;
    using type = std::tuple<const HardWindowRuleVE<L, VertexDataVE, instance::EdgeDataVE>&,
                            NgSetRule<VE_S>&, Rank1Rule<VE_S, 1>&, Rank1Rule<VE_S, 2>&,
                            Rank1Rule<VE_S, 3>&>;
};

template <>
struct HardRuleTupleOf<VE_GV> {
    using L = VE_GV::LabelType;
    using type = std::tuple<const HardWindowRuleVE<L, VertexDataVEGV, instance::EdgeDataVE>&,
                            const HardBoundRuleGV<L, VertexDataVEGV, instance::EdgeDataVE>&>;
};

template <>
struct HardRuleTupleOf<VE_GV_S> {
    using L = VE_GV_S::LabelType;
    using type = std::tuple<const HardWindowRuleVE<L, VertexDataVEGV, instance::EdgeDataVE>&,
                            const HardBoundRuleGV<L, VertexDataVEGV, instance::EdgeDataVE>&,
                            NgSetRule<VE_GV_S>&, Rank1Rule<VE_GV_S, 1>&, Rank1Rule<VE_GV_S, 2>&,
                            Rank1Rule<VE_GV_S, 3>&>;
};

template <>
struct HardRuleTupleOf<General> {
    using type =
        std::tuple<HardRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>&>;
};

template <>
struct HardRuleTupleOf<General_S> {
    using type =
        std::tuple<HardRuleVector<DynamicLabel, VertexDataGeneral, instance::EdgeDataGeneral>&,
                   NgSetRule<General_S>&, Rank1Rule<General_S, 1>&, Rank1Rule<General_S, 2>&,
                   Rank1Rule<General_S, 3>&>;
};


}  // namespace detail

// The hard-rule tuple that the engines hand to a configuration's label stores: references to the
// configuration's hard rules and, in the _S configurations, to its NgSetRule and its three
// Rank1Rules (1-, 2- and 3-bit counters), in that order.
template <ResourceConfiguration Config>
using HardRuleTuple = typename detail::HardRuleTupleOf<Config>::type;

// The slots that `types` orders although no rule of `rules` tests them: in the General
// configurations, slots that feed the cost or a tested sum (RuleDominance.hpp). Soft dominance
// relaxes only the rank-1 memories, so it compares these slots as hard dominance does. Each
// entry carries its type of `types`; the fixed configurations have none.
template <ResourceConfiguration Config>
std::vector<SoftHardRule> orderedUntestedSlots(const typename Config::DominanceTypes& types,
                                               const HardRuleTuple<Config>& rules);

template <ResourceConfiguration Config>
class LabelStorageSimple {
public:
    using LabelType = typename Config::LabelType;
    using DominanceTypes = typename Config::DominanceTypes;
    using Rules = HardRuleTuple<Config>;
    // Pool indices of the live labels, in store order.
    using Index = std::vector<std::uint64_t>;
    using IndexIterator = typename Index::const_iterator;

    // Label limit meaning "no limit".
    static constexpr std::uint64_t kNoLabelLimit = std::numeric_limits<std::uint64_t>::max();

    // The store of a vertex that the graph filter excludes: no dominance types, nothing compared,
    // no rules. Never given labels by the engines; if it were, every live label that is not
    // dearer would dominate, and soft dominance would see no rules.
    LabelStorageSimple() noexcept = default;
    // An empty store comparing every slot, without a label limit and with soft dominance off.
    // `lowerBound` is the start of the first resource's window at the vertex, kept for the
    // engines. The rules must outlive the store.
    LabelStorageSimple(int lowerBound, Direction direction, const DominanceTypes& types,
                       const Rules& rules);

    // Hard dominance and insert position in one pass: (position in the index, insertable).
    // Not insertable: a live label before the position dominates the candidate, or the label
    // limit refuses the position; the position is then meaningless.
    std::pair<std::size_t, bool> dominateHard(const LabelType& candidate) const noexcept;

    // The soft walk: true when soft dominance is on and a live label soft-dominates the
    // candidate. The walk goes through the index in order and ends at the first label dearer
    // than the candidate.
    bool dominateSoft(const LabelType& candidate) const noexcept
        requires(!Config::kSimplePaths);
    // Pairwise soft test of the _S configurations: does `stored` soft-dominate `candidate`? The
    // caller walks the store (insert does).
    bool dominateSoft(const LabelType& candidate, const LabelType& stored) const noexcept
        requires(Config::kSimplePaths);
    // Hard dominance and, when the candidate survives it, the soft walk.
    std::pair<std::size_t, bool> dominate(const LabelType& candidate) const noexcept
        requires(std::same_as<Config, VE>);

    // Admits the label: hard dominance, then the soft walk, then placement in the most recently
    // released pool slot (or a new one at the end of the pool). Returns (iterator to the new
    // index entry, whose value is the label's pool index; true), or (meaningless, false) when the
    // label is refused, in which case neither the store nor the label has changed. The iterator
    // is valid until the index next changes.
    std::pair<IndexIterator, bool> insert(LabelType&& label);

    // Marks every live label after index position `position` that the label at `position`
    // hard-dominates and calls f(its pool index). Without a label limit no label before the
    // position can be dominated by it but one of equal first resource and cost, which is passed
    // over; with a label limit nothing is marked. The labels stay stored, but later dominance
    // passes skip them (whatever they dominate, their dominator does), and engines need not
    // extend them.
    template <class F>
    void markDominatedBy(std::size_t position, F&& f);

    // Labels marked by markDominatedBy that are still in the index.
    std::size_t coveredCount() const noexcept { return coveredCount_; }
    // Takes every label that markDominatedBy marked out of the index, keeping the order of the
    // others. Its pool slot stays (labels extended from it still name it) and is not reused.
    // Such a label never decides a dominance test (its dominator decides it the same way) and
    // every join open to it is open, no dearer, to its dominator, so dropping it only shortens
    // the scans.
    void dropCovered() noexcept;

    // Takes a live label out: erases its pool index from the index and puts the slot on the
    // free-slot stack; the label stays in its slot until a later insert reuses it. Returns false,
    // and changes nothing, when `poolIndex` names no live label (a slot released before or never
    // filled), so that a slot can never be handed out twice.
    bool release(std::uint64_t poolIndex);

    // Empties pool, free-slot stack and index, keeping their capacity; dominance types, limits,
    // direction and soft flag stay.
    void clear() noexcept;

    // Compare only the first min(limit, number of dominance types) slots. Returns true when that
    // leaves some slot uncompared.
    bool setDomLimit(std::uint64_t limit) noexcept {
        forgetDominators();
        return table_.setDomLimit(limit);
    }
    // Positions at or beyond `limit` are refused; kNoLabelLimit lifts the limit. Changes the
    // store order, so it is set while the store is empty.
    void setLabelLimit(std::uint64_t limit) noexcept {
        forgetDominators();
        labelLimit_ = limit;
    }
    // Switches soft dominance on, for good.
    void enableSoftDominance() noexcept { softDominance_ = true; }

    // The label in a pool slot (live, or released and not yet reused). The mutable form lets an
    // engine move a live label into another store just before releasing it here.
    const LabelType& label(std::uint64_t poolIndex) const noexcept;
    LabelType& label(std::uint64_t poolIndex) noexcept;

    const Index& index() const noexcept { return index_; }
    IndexIterator begin() const noexcept { return index_.cbegin(); }
    IndexIterator end() const noexcept { return index_.cend(); }
    // Number of live labels.
    std::size_t size() const noexcept { return index_.size(); }
    bool empty() const noexcept { return index_.empty(); }
    const std::vector<LabelType>& pool() const noexcept { return pool_; }
    const std::vector<std::uint64_t>& freeSlots() const noexcept { return freeSlots_; }

    int lowerBound() const noexcept { return lowerBound_; }
    Direction direction() const noexcept { return direction_; }
    const DominanceTypes& dominanceTypes() const noexcept { return table_.types(); }
    std::size_t comparedSlots() const noexcept { return table_.comparedSlots(); }
    std::uint64_t labelLimit() const noexcept { return labelLimit_; }
    bool softDominance() const noexcept { return softDominance_; }

private:
    // Slot 0 of a label; a label without slots has a first resource of 0, so that the store
    // orders it by cost alone.
    static int firstResource(const LabelType& label) noexcept;
    // The soft penalty of `stored` over `candidate` from the store's rules.
    bool softDominates(const LabelType& candidate, const LabelType& stored) const noexcept;
    bool softWalk(const LabelType& candidate) const noexcept;

    using Cost = typename LabelType::Cost;
    static_assert(std::is_same_v<Cost, std::int64_t>, "the cost column holds 64-bit costs");
    static constexpr std::size_t kLanes = IntBlock::kLanes;
    // Windows of kLanes labels that insertPosition tests from the end before it searches.
    static constexpr std::size_t kScanWindows = 4;
    // Blocks of kLanes labels per group of groupCosts_.
    static constexpr std::size_t kGroupBlocks = 8;
    static constexpr std::size_t kGroupLabels = kGroupBlocks * kLanes;
    // Cost in the dominance column of a label that a later label dominates: no candidate's cost
    // reaches it, so the label is passed over (whatever it dominates, its dominator does).
    static constexpr Cost kCoveredCost = std::numeric_limits<Cost>::max();

    // How the slot tests of dominateHard are compiled: for the configuration's own forward or
    // backward types (the ones the engines pass) every slot's test is fixed at compile time;
    // other types are switched on slot by slot.
    enum class SlotLayout : std::uint8_t { Runtime, ConfigForward, ConfigBackward };

    // The insert position of a candidate with first resource `first` and cost `cost`: the number
    // of live labels that come before it in store order (ties: the stored label first).
    std::size_t insertPosition(int first, Cost cost) const noexcept;
    // Per 32-bit lane (all ones or zero), the eight costs from `costs` that are not above
    // `costLanes` (the candidate's cost in every 64-bit lane).
    static __m256i notDearerLanes(const Cost* costs, __m256i costLanes) noexcept;
    // No dominator found (anyDominates, dominatedFixed).
    static constexpr std::size_t kNoDominator = std::numeric_limits<std::size_t>::max();
    // The index position of a label below `examined` that dominates the candidate, or
    // kNoDominator. `passSlots` (block, open lanes) narrows the open lanes of a block to those
    // passing the compared slots.
    template <class PassSlots>
    std::size_t anyDominates(std::size_t examined, Cost cost, PassSlots&& passSlots) const noexcept;
    // The same with the configuration's types of the given direction, slot 0 tested when `from`
    // is 0.
    template <bool Backward>
    std::size_t dominatedFixed(std::size_t examined, std::size_t from, std::uint64_t skipped,
                               const LabelType& candidate) const noexcept;
    // dominateHard, also giving the index position of the label that dominates a refused
    // candidate (kNoDominator when none did: the label limit refused it).
    std::pair<std::size_t, bool> dominateHardAt(const LabelType& candidate,
                                                std::size_t& dominator) const noexcept;
    // Whether hard dominance by any label of the index decides a candidate whatever its insert
    // position: slot 0 compared in store order without a label limit, so that every dominating
    // label lies before the position. Only then are the recent dominators consulted.
    bool recentDominatorsApply() const noexcept {
        return firstInStoreOrder_ && labelLimit_ == kNoLabelLimit && table_.comparedSlots() >= 1;
    }
    // Whether one of the recent dominators dominates the candidate.
    bool recentlyDominated(const LabelType& candidate) const noexcept;
    // Copies the label at index position `position` into the recent dominators, over the oldest.
    void rememberDominator(std::size_t position) noexcept;
    void forgetDominators() noexcept { recentLanes_ = 0; }
    // The compared slots whose test every label of the index passes against a label holding
    // `label`'s values: bit j for slot j (below 64) when `label` and every label of the index
    // hold 0 there.
    std::uint64_t zeroSlots(const LabelType& label) const noexcept;
    // `open` narrowed to the lanes of block `block` whose compared slots from `From` (or `from`)
    // on pass against the candidate: with the configuration's types of the given direction, or
    // with the store's types read at run time. Columns and candidate slots are read only for the
    // slots reached (most blocks are decided by the first), which keeps the other columns out of
    // the cache; the slots of `skipped` (zeroSlots) pass unread.
    // blockOf(slot) gives the block of eight values of that slot to test.
    template <bool Backward, std::size_t From, class BlockOf>
    __m256i passFixedSlots(const BlockOf& blockOf, __m256i open, std::uint64_t skipped,
                           const LabelType& candidate) const noexcept;
    template <class BlockOf>
    __m256i passRuntimeSlots(const BlockOf& blockOf, __m256i open, std::size_t from,
                             std::uint64_t skipped, const LabelType& candidate) const noexcept;
    // groupCosts_ from the group of index position `position` on, exact for the current index.
    void refreshGroupCosts(std::size_t position) noexcept;
    // Cost columns are padded to whole blocks of eight with kCoveredCost.
    static void insertPadded(std::vector<Cost>& column, std::size_t count, std::size_t position,
                             Cost value);
    static void erasePadded(std::vector<Cost>& column, std::size_t count,
                            std::size_t position) noexcept;

    int lowerBound_ = 0;
    DominanceTable<Config> table_;
    std::uint64_t labelLimit_ = kNoLabelLimit;
    const Rules* rules_ = nullptr;
    // orderedUntestedSlots of this store's types, each with this direction's type.
    std::vector<SoftHardRule> untestedSlots_;
    std::vector<LabelType> pool_;
    std::vector<std::uint64_t> freeSlots_;
    Index index_;
    // Per index position: first resource, cost, and cost for dominance (kCoveredCost once a
    // later label dominates it); the two cost columns padded to whole blocks of eight.
    std::vector<int> firsts_;
    std::vector<Cost> costs_;
    std::vector<Cost> dominanceCosts_;
    // Per group of kGroupLabels index positions (the last one may be shorter): a cost no dominance
    // cost of the group is below. A later cover only raises dominance costs, so it leaves the
    // figure valid, and an insert lowers it to the cost of the label each group gains; releases
    // and drops compute it again from where they changed the index. A group dearer than a
    // candidate is passed over whole.
    std::vector<Cost> groupCosts_;
    // One column per dominance type (none for a store without types).
    std::vector<SimdVector<int>> columns_;
    Direction direction_ = Direction::Forward;
    SlotLayout layout_ = SlotLayout::Runtime;
    // Slot 0 is compared in store order (LessEqual forward, GreaterEqual backward). Without a
    // label limit, while slot 0 is compared, every label before the insert position then passes
    // it and the label at the position fails it or is dearer.
    bool firstInStoreOrder_ = false;
    bool softDominance_ = false;
    std::size_t coveredCount_ = 0;
    // Bit j (slots below 64): some label inserted since the last clear holds a value other than
    // 0 in slot j. Releases and drops leave it set, which only costs a skipped read. Slots from
    // 64 on are always read.
    std::uint64_t nonZeroSlots_ = 0;
    // Copies of the last eight labels that refused a candidate by hard dominance (lanes of
    // recentLanes_, the next one overwritten at recentNext_), tested before the walk: a refused
    // candidate is mostly refused by a label that refused one shortly before, and the walk from
    // the insert position back may pass many blocks first. Copies of labels of the index (a
    // later dominated one is still dominated by its dominator), so they refuse only candidates
    // the walk refuses; forgotten when the index loses labels otherwise (release, clear) or the
    // compared slots or the limit change.
    std::array<Cost, kLanes> recentCosts_{};
    std::vector<IntBlock> recentSlots_;
    std::uint32_t recentLanes_ = 0;
    std::size_t recentNext_ = 0;
};

// Inline implementation

namespace detail {

template <class T>
struct IsRank1Rule : std::false_type {};
template <ResourceConfiguration Config, std::uint8_t K>
struct IsRank1Rule<Rank1Rule<Config, K>> : std::true_type {};

template <class T>
struct IsNgSetRule : std::false_type {};
template <ResourceConfiguration Config>
struct IsNgSetRule<NgSetRule<Config>> : std::true_type {};

template <class T>
struct IsHardRuleVector : std::false_type {};
template <class L, class VD, class ED>
struct IsHardRuleVector<HardRuleVector<L, VD, ED>> : std::true_type {};

// The type a hard rule's own slot is compared with in soft dominance: the rule kind's forward
// type, mirrored backward.
inline DominanceType softRuleType(DominanceType forward, Direction direction) noexcept {
    return direction == Direction::Forward ? forward : mirrored(forward);
}

// Adds one rule's part of the soft penalty of `stored` over `candidate`.
template <class Rule, class L>
inline void addSoftPenalty(SoftPenalty& penalty, const Rule& rule, Direction direction,
                           const L& stored, const L& candidate) noexcept {
    // Once a slot has failed no charge can restore the test: the later rules are not read.
    if (!penalty.passes()) {
        return;
    }
    if constexpr (IsRank1Rule<Rule>::value) {
        const auto first = static_cast<std::size_t>(rule.firstSlot());
        const auto second = static_cast<std::size_t>(rule.secondSlot());
        TARVEK_ASSERT(first < stored.resources.size() && second < stored.resources.size());
        penalty.addRank1(Rule::kCounterBits, rule.duals(candidate.vertex),
                         {stored.resources[first], stored.resources[second]},
                         {candidate.resources[first], candidate.resources[second]});
    } else if constexpr (IsNgSetRule<Rule>::value) {
        const auto slot = static_cast<std::size_t>(rule.slot());
        TARVEK_ASSERT(slot < stored.resources.size());
        penalty.addNgSet(stored.resources[slot], candidate.resources[slot]);
    } else if constexpr (IsHardRuleVector<Rule>::value) {
        for (const auto& kinds : rule.rules()) {
            std::visit(
                [&](const auto& kind) {
                    addSoftPenalty(penalty, kind, direction, stored, candidate);
                },
                kinds);
        }
    } else {
        // Every word of a bit block: a later word decides feasibility as much as the first.
        const auto first = static_cast<std::size_t>(rule.slot());
        const auto end = first + static_cast<std::size_t>(rule.words());
        TARVEK_ASSERT(end <= stored.resources.size());
        // Bounded by the label's size as well, so that the compiler sees every read in bounds
        // where it inlines this into engines whose labels hold a single resource.
        const std::size_t last = std::min(end, stored.resources.size());
        for (std::size_t slot = first; slot < last; ++slot) {
            penalty.addHardRule(softRuleType(rule.dominanceType(), direction),
                                stored.resources[slot], candidate.resources[slot]);
        }
    }
}

}  // namespace detail

template <ResourceConfiguration Config>
std::vector<SoftHardRule> orderedUntestedSlots(const typename Config::DominanceTypes& types,
                                               const HardRuleTuple<Config>& rules) {
    std::vector<SoftHardRule> untested;
    if constexpr (Config::kDynamic) {
        std::vector<bool> tested(types.size(), false);
        const auto mark = [&](std::size_t first, std::size_t count) {
            for (std::size_t slot = first; slot < first + count && slot < tested.size(); ++slot) {
                tested[slot] = true;
            }
        };
        std::apply(
            [&](const auto&... rule) {
                (
                    [&](const auto& one) {
                        using Rule = std::remove_cvref_t<decltype(one)>;
                        if constexpr (detail::IsRank1Rule<Rule>::value) {
                            mark(static_cast<std::size_t>(one.firstSlot()), 1);
                            mark(static_cast<std::size_t>(one.secondSlot()), 1);
                        } else if constexpr (detail::IsNgSetRule<Rule>::value) {
                            mark(static_cast<std::size_t>(one.slot()), 1);
                        } else {
                            for (const auto& kinds : one.rules()) {
                                std::visit(
                                    [&](const auto& kind) {
                                        mark(static_cast<std::size_t>(kind.slot()),
                                             static_cast<std::size_t>(kind.words()));
                                    },
                                    kinds);
                            }
                        }
                    }(rule),
                    ...);
            },
            rules);
        for (std::size_t slot = 0; slot < types.size(); ++slot) {
            if (!tested[slot] && types[slot] != DominanceType::Ignore) {
                untested.push_back({slot, types[slot]});
            }
        }
    } else {
        (void)types;
        (void)rules;
    }
    return untested;
}

template <ResourceConfiguration Config>
inline int LabelStorageSimple<Config>::firstResource(const LabelType& label) noexcept {
    if constexpr (Config::kDynamic) {
        return label.resources.empty() ? 0 : label.resources[0];
    } else {
        return label.resources[0];
    }
}

template <ResourceConfiguration Config>
inline std::size_t LabelStorageSimple<Config>::insertPosition(int first,
                                                              Cost cost) const noexcept {
    const int* firsts = firsts_.data();
    const Cost* costs = costs_.data();
    // Gallops back from `high`, at steps 1, 2, 4, ..., to bracket the position in [low, high],
    // then halves that range branch-free.
    const auto search = [&](std::size_t high, auto staysBefore) {
        std::size_t low = 0;
        for (std::size_t step = 1; step <= high; step *= 2) {
            if (staysBefore(high - step)) {
                low = high - step + 1;
                break;
            }
            high -= step;
        }
        std::size_t length = high - low;
        while (length > 1) {
            const std::size_t half = length / 2;
            low += staysBefore(low + half - 1) ? half : 0;
            length -= half;
        }
        return low + (length == 1 && staysBefore(low) ? 1 : 0);
    };
    const bool forward = direction_ == Direction::Forward;
    if (labelLimit_ != kNoLabelLimit) {
        if (forward) {
            return search(index_.size(), [&](std::size_t at) {
                return (costs[at] < cost) | ((costs[at] == cost) & (firsts[at] <= first));
            });
        }
        return search(index_.size(), [&](std::size_t at) {
            return (costs[at] < cost) | ((costs[at] == cost) & (firsts[at] >= first));
        });
    }
    // New labels mostly land among the last few places (the engines extend labels in order of
    // their first resource): the last kScanWindows windows of eight labels are tested eight at a
    // time, from the end. The labels that stay before the candidate are a prefix of the store
    // order, so in the first window holding one of them the position is the window's start plus
    // their count. Further back the search gallops.
    const std::size_t count = index_.size();
    std::size_t high = count;
    const __m256i firstLanes = _mm256_set1_epi32(first);
    const __m256i costLanes = _mm256_set1_epi64x(cost);
    for (std::size_t window = 0; window < kScanWindows && high >= kLanes; ++window) {
        const std::size_t low = high - kLanes;
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(firsts + low));
        const __m256i before = forward ? _mm256_cmpgt_epi32(firstLanes, values)
                                       : _mm256_cmpgt_epi32(values, firstLanes);
        const __m256i same = _mm256_cmpeq_epi32(values, firstLanes);
        const __m256 dearerLow = _mm256_castsi256_ps(_mm256_cmpgt_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + low)), costLanes));
        const __m256 dearerHigh = _mm256_castsi256_ps(_mm256_cmpgt_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + low + 4)), costLanes));
        // One 32-bit half of every 64-bit mask, in lane order (as in notDearerLanes).
        const __m256i dearer = _mm256_permute4x64_epi64(
            _mm256_castps_si256(
                _mm256_shuffle_ps(dearerLow, dearerHigh, _MM_SHUFFLE(2, 0, 2, 0))),
            _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i stays = _mm256_or_si256(before, _mm256_andnot_si256(dearer, same));
        const auto lanes =
            static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(stays)));
        if (lanes != 0) {
            return low + static_cast<std::size_t>(std::popcount(lanes));
        }
        high = low;
    }
    if (forward) {
        return search(high, [&](std::size_t at) {
            return (firsts[at] < first) | ((firsts[at] == first) & (costs[at] <= cost));
        });
    }
    return search(high, [&](std::size_t at) {
        return (firsts[at] > first) | ((firsts[at] == first) & (costs[at] <= cost));
    });
}

template <ResourceConfiguration Config>
inline __m256i LabelStorageSimple<Config>::notDearerLanes(const Cost* costs,
                                                          __m256i costLanes) noexcept {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + 4));
    const __m256 dearerLow = _mm256_castsi256_ps(_mm256_cmpgt_epi64(low, costLanes));
    const __m256 dearerHigh = _mm256_castsi256_ps(_mm256_cmpgt_epi64(high, costLanes));
    // One 32-bit half of every 64-bit mask, in lane order: the shuffle yields labels
    // 0 1 4 5 | 2 3 6 7, the permute swaps the middle pairs.
    const __m256i dearer = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(dearerLow, dearerHigh, _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_xor_si256(dearer, _mm256_set1_epi32(-1));
}

template <ResourceConfiguration Config>
template <class PassSlots>
inline std::size_t LabelStorageSimple<Config>::anyDominates(std::size_t examined, Cost cost,
                                                            PassSlots&& passSlots) const noexcept {
    if (examined == 0) {
        return kNoDominator;
    }
    const __m256i costLanes = _mm256_set1_epi64x(cost);
    // The walk goes from the last examined label back to the start: labels of a nearby first
    // resource dominate most often, so it ends sooner on the candidates that are refused.
    std::size_t block = (examined - 1) / kLanes;
    const auto lanesLeft = static_cast<int>(examined - block * kLanes);
    const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lanes of the first block up to `examined`; all lanes of the blocks below it.
    __m256i limit = _mm256_cmpgt_epi32(_mm256_set1_epi32(lanesLeft), laneNumbers);
    // A group is tested as the walk enters it: the first block's, then at every group's last
    // block. Candidates that no label dominates walk the whole store, and most of its groups are
    // dearer than they are.
    bool entering = true;
    for (;;) {
        if (entering || block % kGroupBlocks == kGroupBlocks - 1) {
            entering = false;
            const std::size_t group = block / kGroupBlocks;
            if (groupCosts_[group] > cost) {
                if (group == 0) {
                    return kNoDominator;
                }
                block = group * kGroupBlocks - 1;
                limit = _mm256_set1_epi32(-1);
                continue;
            }
        }
        const __m256i open = _mm256_and_si256(
            notDearerLanes(dominanceCosts_.data() + block * kLanes, costLanes), limit);
        // No test of the cost lanes alone: the first slot's compare is cheaper than the branch,
        // which the cost decides too randomly to predict.
        const __m256i pass = passSlots(block, open);
        if (!_mm256_testz_si256(pass, pass)) {
            const auto lanes =
                static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
            return block * kLanes + static_cast<std::size_t>(std::countr_zero(lanes));
        }
        if (block == 0) {
            return kNoDominator;
        }
        --block;
        limit = _mm256_set1_epi32(-1);
    }
}

template <ResourceConfiguration Config>
template <bool Backward, std::size_t From, class BlockOf>
[[gnu::always_inline]] inline __m256i
LabelStorageSimple<Config>::passFixedSlots(const BlockOf& blockOf, __m256i open,
                                           std::uint64_t skipped,
                                           const LabelType& candidate) const noexcept {
    constexpr const DominanceTypes& types =
        Backward ? Config::kBackwardDominance : Config::kForwardDominance;
    static_assert(Config::kSlots <= 64, "one bit of a skip mask per slot");
    const std::size_t compared = table_.comparedSlots();
    // Slot by slot in index order, stopping once no lane is left open.
    const auto narrow = [&]<std::size_t Slot>() {
        if (Slot >= compared) {
            return false;
        }
        if (((skipped >> Slot) & 1U) != 0) {
            return true;
        }
        const __m256i stored = _mm256_load_si256(
            reinterpret_cast<const __m256i*>(blockOf(Slot).lanes.data()));
        open = _mm256_and_si256(open, dominatesSimdFixed<types[Slot]>(
                                          stored, _mm256_set1_epi32(candidate.resources[Slot])));
        return !_mm256_testz_si256(open, open);
    };
    [&]<std::size_t... Slot>(std::index_sequence<Slot...>) {
        (void)(narrow.template operator()<From + Slot>() && ...);
    }(std::make_index_sequence<Config::kSlots - From>{});
    return open;
}

template <ResourceConfiguration Config>
template <bool Backward>
inline std::size_t LabelStorageSimple<Config>::dominatedFixed(std::size_t examined,
                                                              std::size_t from,
                                                              std::uint64_t skipped,
                                                              const LabelType& candidate) const
    noexcept {
    if constexpr (Config::kDynamic) {
        (void)examined;
        (void)from;
        (void)skipped;
        (void)candidate;
        TARVEK_ASSERT(false);
        return kNoDominator;
    } else {
        if (from == 0) {
            return anyDominates(examined, candidate.cost, [&](std::size_t block, __m256i open) {
                return passFixedSlots<Backward, 0>(
                    [&](std::size_t slot) -> const IntBlock& { return columns_[slot].block(block); },
                    open, skipped, candidate);
            });
        }
        return anyDominates(examined, candidate.cost, [&](std::size_t block, __m256i open) {
            return passFixedSlots<Backward, 1>(
                [&](std::size_t slot) -> const IntBlock& { return columns_[slot].block(block); },
                open, skipped, candidate);
        });
    }
}

template <ResourceConfiguration Config>
inline std::uint64_t LabelStorageSimple<Config>::zeroSlots(const LabelType& label) const noexcept {
    const std::size_t compared = std::min<std::size_t>(table_.comparedSlots(), 64);
    const std::uint64_t comparedBits =
        compared == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << compared) - 1;
    const std::uint64_t candidates = comparedBits & ~nonZeroSlots_;
    if (candidates == 0) {
        return 0;
    }
    std::uint64_t zero = 0;
    if constexpr (Config::kDynamic) {
        for (std::uint64_t bits = candidates; bits != 0; bits &= bits - 1) {
            const auto slot = static_cast<std::size_t>(std::countr_zero(bits));
            zero |= static_cast<std::uint64_t>(label.resources[slot] == 0) << slot;
        }
    } else {
        // A fixed label's slots at once: the loop has a constant count.
        for (std::size_t slot = 0; slot < Config::kSlots; ++slot) {
            zero |= static_cast<std::uint64_t>(label.resources[slot] == 0) << slot;
        }
    }
    return zero & candidates;
}

template <ResourceConfiguration Config>
template <class BlockOf>
inline __m256i LabelStorageSimple<Config>::passRuntimeSlots(const BlockOf& blockOf, __m256i open,
                                                            std::size_t from,
                                                            std::uint64_t skipped,
                                                            const LabelType& candidate) const
    noexcept {
    const std::size_t compared = table_.comparedSlots();
    const DominanceTypes& types = table_.types();
    TARVEK_ASSERT(candidate.resources.size() >= compared);
    for (std::size_t slot = from; slot < compared; ++slot) {
        if (slot < 64 && ((skipped >> slot) & 1U) != 0) {
            continue;
        }
        const __m256i stored =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(blockOf(slot).lanes.data()));
        open = _mm256_and_si256(
            open, dominatesSimd(types[slot], stored, _mm256_set1_epi32(candidate.resources[slot])));
        if (_mm256_testz_si256(open, open)) {
            break;
        }
    }
    return open;
}

template <ResourceConfiguration Config>
inline std::pair<std::size_t, bool>
LabelStorageSimple<Config>::dominateHard(const LabelType& candidate) const noexcept {
    std::size_t dominator = kNoDominator;
    return dominateHardAt(candidate, dominator);
}

template <ResourceConfiguration Config>
inline std::pair<std::size_t, bool>
LabelStorageSimple<Config>::dominateHardAt(const LabelType& candidate,
                                           std::size_t& dominator) const noexcept {
    constexpr std::pair<std::size_t, bool> kRefused{0, false};
    const std::size_t count = index_.size();
    const Cost cost = candidate.cost;
    const std::size_t position = insertPosition(firstResource(candidate), cost);
    // The end position is not held against the label limit: a store with exactly `limit` live
    // labels still takes a candidate dearer than all of them.
    if (labelLimit_ != kNoLabelLimit &&
        (position > labelLimit_ || (position == labelLimit_ && position < count))) {
        return kRefused;
    }
    // Any live label up to the position that is not dearer and passes every compared slot. The
    // label at the position is examined too (with slot 0 uncompared it may dominate), unless
    // slot 0 is compared in store order without a label limit: then it cannot dominate, and
    // slot 0 passes for every label before it, so that slot is not tested either.
    const bool orderedFirst = firstInStoreOrder_ && labelLimit_ == kNoLabelLimit &&
                              table_.comparedSlots() >= 1;
    const std::size_t examined = orderedFirst ? position : std::min(position + 1, count);
    const std::size_t from = orderedFirst ? 1 : 0;
    const std::uint64_t skipped = zeroSlots(candidate);
    switch (layout_) {
    case SlotLayout::ConfigForward:
        dominator = dominatedFixed<false>(examined, from, skipped, candidate);
        break;
    case SlotLayout::ConfigBackward:
        dominator = dominatedFixed<true>(examined, from, skipped, candidate);
        break;
    case SlotLayout::Runtime:
        dominator = anyDominates(examined, cost, [&](std::size_t block, __m256i open) {
            return passRuntimeSlots(
                [&](std::size_t slot) -> const IntBlock& { return columns_[slot].block(block); },
                open, from, skipped, candidate);
        });
        break;
    }
    if (dominator != kNoDominator) {
        return kRefused;
    }
    return {position, true};
}

template <ResourceConfiguration Config>
inline bool LabelStorageSimple<Config>::recentlyDominated(const LabelType& candidate) const
    noexcept {
    if (recentLanes_ == 0) {
        return false;
    }
    const __m256i laneNumbers = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i filled = _mm256_cmpeq_epi32(
        _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(recentLanes_)),
                                           laneNumbers),
                         _mm256_set1_epi32(1)),
        _mm256_set1_epi32(1));
    const __m256i open = _mm256_and_si256(
        notDearerLanes(recentCosts_.data(), _mm256_set1_epi64x(candidate.cost)), filled);
    if (_mm256_testz_si256(open, open)) {
        return false;
    }
    // Every compared slot, slot 0 included: the copies' first resources are not ordered.
    const auto blockOf = [&](std::size_t slot) -> const IntBlock& { return recentSlots_[slot]; };
    __m256i pass = open;
    if constexpr (Config::kDynamic) {
        pass = passRuntimeSlots(blockOf, open, 0, 0, candidate);
    } else {
        switch (layout_) {
        case SlotLayout::ConfigForward:
            pass = passFixedSlots<false, 0>(blockOf, open, 0, candidate);
            break;
        case SlotLayout::ConfigBackward:
            pass = passFixedSlots<true, 0>(blockOf, open, 0, candidate);
            break;
        case SlotLayout::Runtime:
            pass = passRuntimeSlots(blockOf, open, 0, 0, candidate);
            break;
        }
    }
    return !_mm256_testz_si256(pass, pass);
}

template <ResourceConfiguration Config>
inline void LabelStorageSimple<Config>::rememberDominator(std::size_t position) noexcept {
    const std::size_t lane = recentNext_;
    recentCosts_[lane] = costs_[position];
    for (std::size_t slot = 0; slot < columns_.size(); ++slot) {
        recentSlots_[slot].lanes[lane] = columns_[slot][position];
    }
    recentLanes_ |= std::uint32_t{1} << lane;
    recentNext_ = (lane + 1) % kLanes;
}

template <ResourceConfiguration Config>
inline bool LabelStorageSimple<Config>::softDominates(const LabelType& candidate,
                                                      const LabelType& stored) const noexcept {
    SoftPenalty penalty;
    if (rules_ != nullptr) {
        std::apply(
            [&](const auto&... rules) {
                (detail::addSoftPenalty(penalty, rules, direction_, stored, candidate), ...);
            },
            *rules_);
    }
    for (const SoftHardRule& slot : untestedSlots_) {
        penalty.addHardRule(slot.forwardType, stored.resources[slot.slot],
                            candidate.resources[slot.slot]);
    }
    return penalty.softDominates(stored.cost, candidate.cost);
}

template <ResourceConfiguration Config>
inline bool LabelStorageSimple<Config>::softWalk(const LabelType& candidate) const noexcept {
    if (!softDominance_) {
        return false;
    }
    for (const std::uint64_t poolIndex : index_) {
        const LabelType& stored = pool_[poolIndex];
        // Without a label limit the index is not in cost order; the walk still ends here.
        if (stored.cost > candidate.cost) {
            return false;
        }
        if (softDominates(candidate, stored)) {
            return true;
        }
    }
    return false;
}

template <ResourceConfiguration Config>
inline bool LabelStorageSimple<Config>::dominateSoft(const LabelType& candidate) const noexcept
    requires(!Config::kSimplePaths)
{
    return softWalk(candidate);
}

template <ResourceConfiguration Config>
inline bool LabelStorageSimple<Config>::dominateSoft(const LabelType& candidate,
                                                     const LabelType& stored) const noexcept
    requires(Config::kSimplePaths)
{
    return softDominates(candidate, stored);
}

template <ResourceConfiguration Config>
inline std::pair<std::size_t, bool>
LabelStorageSimple<Config>::dominate(const LabelType& candidate) const noexcept
    requires(std::same_as<Config, VE>)
{
    const auto result = dominateHard(candidate);
    if (result.second && softWalk(candidate)) {
        return {0, false};
    }
    return result;
}

template <ResourceConfiguration Config>
inline std::pair<typename LabelStorageSimple<Config>::IndexIterator, bool>
LabelStorageSimple<Config>::insert(LabelType&& label) {
    const bool recent = recentDominatorsApply();
    if (recent && recentlyDominated(label)) {
        return {index_.cend(), false};
    }
    std::size_t dominator = kNoDominator;
    const auto [position, insertable] = dominateHardAt(label, dominator);
    if (!insertable) {
        if (recent && dominator != kNoDominator) {
            rememberDominator(dominator);
        }
        return {index_.cend(), false};
    }
    if (softWalk(label)) {
        return {index_.cend(), false};
    }
    // Make room everywhere first (geometrically): if that fails, nothing has changed yet, and
    // once the label is placed no insert below can fail and lose its slot.
    const std::size_t count = index_.size();
    if (count == index_.capacity()) {
        const std::size_t room = std::max<std::size_t>(kLanes, 2 * count);
        index_.reserve(room);
        firsts_.reserve(room);
        costs_.reserve(room + kLanes);
        dominanceCosts_.reserve(room + kLanes);
        groupCosts_.reserve(room / kGroupLabels + 1);
        for (SimdVector<int>& column : columns_) {
            column.reserve(room + kLanes);
        }
    }
    const auto offset = static_cast<typename Index::difference_type>(position);
    const int first = firstResource(label);
    const Cost cost = label.cost;
    TARVEK_ASSERT(label.resources.size() >= columns_.size());
    for (std::size_t slot = 0; slot < columns_.size(); ++slot) {
        columns_[slot].insert(position, label.resources[slot]);
        if (slot < 64 && label.resources[slot] != 0) {
            nonZeroSlots_ |= std::uint64_t{1} << slot;
        }
    }
    std::uint64_t poolIndex = pool_.size();
    if (freeSlots_.empty()) {
        pool_.push_back(std::move(label));
    } else {
        poolIndex = freeSlots_.back();
        pool_[poolIndex] = std::move(label);
        freeSlots_.pop_back();
    }
    firsts_.insert(firsts_.cbegin() + offset, first);
    insertPadded(costs_, count, position, cost);
    insertPadded(dominanceCosts_, count, position, cost);
    // Each group from the position's on gained one label at its start (the new one in the
    // position's group) and may have lost its last: its figure takes the gained label's cost.
    const std::size_t groups = (count + kGroupLabels) / kGroupLabels;
    if (groupCosts_.size() < groups) {
        groupCosts_.push_back(kCoveredCost);
    }
    for (std::size_t group = position / kGroupLabels; group < groups; ++group) {
        const std::size_t gained = std::max(position, group * kGroupLabels);
        groupCosts_[group] = std::min(groupCosts_[group], dominanceCosts_[gained]);
    }
    return {index_.insert(index_.cbegin() + offset, poolIndex), true};
}

template <ResourceConfiguration Config>
inline void LabelStorageSimple<Config>::insertPadded(std::vector<Cost>& column, std::size_t count,
                                                     std::size_t position, Cost value) {
    if (count % kLanes == 0) {
        column.resize(count + kLanes, kCoveredCost);
    }
    std::copy_backward(column.begin() + static_cast<std::ptrdiff_t>(position),
                       column.begin() + static_cast<std::ptrdiff_t>(count),
                       column.begin() + static_cast<std::ptrdiff_t>(count + 1));
    column[position] = value;
}

template <ResourceConfiguration Config>
inline void LabelStorageSimple<Config>::erasePadded(std::vector<Cost>& column, std::size_t count,
                                                    std::size_t position) noexcept {
    std::copy(column.begin() + static_cast<std::ptrdiff_t>(position + 1),
              column.begin() + static_cast<std::ptrdiff_t>(count),
              column.begin() + static_cast<std::ptrdiff_t>(position));
    column[count - 1] = kCoveredCost;
    if ((count - 1) % kLanes == 0) {
        column.resize(count - 1);
    }
}

template <ResourceConfiguration Config>
template <class F>
inline void LabelStorageSimple<Config>::markDominatedBy(std::size_t position, F&& f) {
    const std::size_t count = index_.size();
    if (labelLimit_ != kNoLabelLimit || position >= count) {
        return;
    }
    const LabelType& dominating = pool_[index_[position]];
    const Cost cost = costs_[position];
    const std::size_t compared = table_.comparedSlots();
    // Slots the dominating label and every stored label hold as 0 pass for every lane.
    const std::uint64_t skipped = zeroSlots(dominating);
    const auto& types = table_.types();
    const __m256i costLanes = _mm256_set1_epi64x(cost);
    const auto lanesOf = [](__m256i mask) {
        return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(mask)));
    };
    for (std::size_t block = (position + 1) / kLanes; block * kLanes < count; ++block) {
        const std::size_t base = block * kLanes;
        // Lanes after the position and before the end.
        std::uint32_t lanes = 0xFFu;
        if (base <= position) {
            lanes &= ~((std::uint32_t{2} << (position - base)) - 1);
        }
        if (count - base < kLanes) {
            lanes &= (std::uint32_t{1} << (count - base)) - 1;
        }
        // Not covered yet (dominance cost still the cost) and not cheaper than the dominating
        // label.
        std::uint32_t open = 0;
        for (std::size_t half = 0; half < 2; ++half) {
            const std::size_t at = base + 4 * half;
            const __m256i costs =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs_.data() + at));
            const __m256i dominance =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dominanceCosts_.data() + at));
            const std::uint32_t uncovered = lanesOf(_mm256_cmpeq_epi64(costs, dominance));
            const std::uint32_t cheaper = lanesOf(_mm256_cmpgt_epi64(costLanes, costs));
            open |= (uncovered & ~cheaper & 0xFu) << (4 * half);
        }
        lanes &= open;
        if (lanes == 0) {
            continue;
        }
        // The dominating label's values against eight stored labels as candidates.
        __m256i pass = _mm256_set1_epi32(-1);
        for (std::size_t slot = 0; slot < compared && lanes != 0; ++slot) {
            if (slot < 64 && ((skipped >> slot) & 1U) != 0) {
                continue;
            }
            const IntBlock& values = columns_[slot].block(block);
            const __m256i stored =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(values.lanes.data()));
            pass = _mm256_and_si256(
                pass, dominatesSimd(types[slot], _mm256_set1_epi32(dominating.resources[slot]),
                                    stored));
            lanes &= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
        }
        for (; lanes != 0; lanes &= lanes - 1) {
            const std::size_t later = base + static_cast<std::size_t>(std::countr_zero(lanes));
            dominanceCosts_[later] = kCoveredCost;
            ++coveredCount_;
            f(index_[later]);
        }
    }
}

template <ResourceConfiguration Config>
inline const typename Config::LabelType&
LabelStorageSimple<Config>::label(std::uint64_t poolIndex) const noexcept {
    TARVEK_ASSERT(poolIndex < pool_.size());
    return pool_[poolIndex];
}

template <ResourceConfiguration Config>
inline typename Config::LabelType& LabelStorageSimple<Config>::label(std::uint64_t poolIndex) noexcept {
    TARVEK_ASSERT(poolIndex < pool_.size());
    return pool_[poolIndex];
}

// Declared after the inline definitions above: GCC does not inline a member of a class whose
// explicit instantiation is declared before the member's definition, and the engines insert
// every label they make.
extern template class LabelStorageSimple<VE>;
extern template class LabelStorageSimple<VE_S>;
extern template class LabelStorageSimple<VE_GV>;
extern template class LabelStorageSimple<VE_GV_S>;
extern template class LabelStorageSimple<General>;
extern template class LabelStorageSimple<General_S>;

}  // namespace tarvek
