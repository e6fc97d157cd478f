#pragma once

// The bucketed label store of the dependency-scheduled engine: the labels of one vertex in one
// direction, held twice over.
//
//  - The labels themselves, in buckets of the first resource (slot 0): bucket b holds the values
//    [lower bound + b x width, lower bound + (b + 1) x width) in a forward store; a backward store
//    numbers its buckets the other way round, so that bucket 0 holds the highest values. One
//    bucket is one task slot of the engine.
//  - A cost-ordered index over all labels (ties in order of arrival), with the costs and every
//    slot copied column-wise, the slots into 32-byte aligned blocks of eight, so that hard
//    dominance tests eight stored labels per slot with one AVX2 compare and stops at the first
//    dearer label.
//
// The index is kept as two cost-ordered runs: the settled run and the run of the labels admitted
// since it was last merged. Once the settled run holds kMinSettled labels, a new label goes into
// the recent run, which is merged into the settled one once it holds about the square root of the
// settled run's size, so an admission moves O(sqrt(size)) entries on average instead of shifting
// the whole index (a smaller store admits straight into the settled run). Every label of the
// settled run arrived before every label of the recent run, so merging the runs with ties taken
// from the settled run first gives exactly the cost order with ties in order of arrival.
// Dominance scans both runs; the readers by position (labelAt, indexEntry, column,
// getLabelCost) merge the recent run first, and forEachByCost walks both runs in that order
// without merging.
//
// Labels are never changed, moved or removed before clear(): a label's bucket, position and
// address stay valid until then, so a label may refer to its parent by address.
//
// Locking: the store locks nothing; one thread at a time uses it, the readers by position
// included (they may merge the runs), and so does dominance (it remembers the labels that
// dominated the latest candidates).

#include "graph/Direction.hpp"
#include "labeling/labels/DominanceTable.hpp"
#include "labeling/labels/DominanceType.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/rules/SoftDominanceRules.hpp"
#include "labeling/stores/ColumnSet.hpp"
#include "labeling/stores/Container2d.hpp"
#include "labeling/stores/SimdVector.hpp"
#include "runtime/Assert.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tarvek {

template <ResourceConfiguration Config>
class LabelStorage {
public:
    using LabelType = typename Config::LabelType;
    using DominanceTypes = typename Config::DominanceTypes;
    using Rules = SoftDominanceRules<Config>;
    using Iterator = typename Container2d<LabelType>::Iterator;
    // (bucket, position in the bucket) of one label.
    using IndexEntry = std::pair<std::uint32_t, std::uint32_t>;

    // Most memory the empty buckets of one store may take (4 GiB): a window that is
    // fine-grained beyond this is refused rather than allowed to exhaust memory.
    static constexpr std::uint64_t kMaxBucketBytes = std::uint64_t{4} << 30;
    static constexpr std::size_t kBytesPerBucket = Container2d<LabelType>::kBytesPerBucket;
    // Below this many settled labels an admission goes straight into the settled run: shifting
    // so few entries costs less than keeping a second run.
    static constexpr std::size_t kMinSettled = 128;
    // The recent run is merged once it holds this many labels or the square root of the settled
    // run's size, whichever is larger.
    static constexpr std::size_t kMinRecent = 8;
    // The index arrays of a run are first given room for this many labels.
    static constexpr std::size_t kFirstRun = 16;
    // The charged walk of a store of this many labels or more goes over the labels grouped by
    // ng word (WordIndex below).
    static constexpr std::size_t kMinWordIndex = 4096;
    // The labels admitted since the groups were last merged are merged in once they are at
    // least kMinWordTail and kWordTailFactor times the square root of the grouped labels.
    static constexpr std::size_t kMinWordTail = 256;
    static constexpr std::size_t kWordTailFactor = 2;

    // The store of a vertex that is not in the graph: no buckets, no slots; never filled.
    LabelStorage();
    // Buckets for the window [lowerBound, upperBound] in steps of bucketWidth (0: one bucket).
    // Bucket count (upperBound - lowerBound) / bucketWidth + 1, truncated, in 64 bits; 0 when
    // that is 0. Throws std::domain_error "LabelStorage: bucket width is negative",
    // "LabelStorage: bucket count is negative" or, beyond kMaxBucketBytes,
    // "LabelStorage: <count> buckets would take <x.y> GB" (GB = 10^9 bytes).
    // `rules` must outlive the store.
    LabelStorage(int lowerBound, int upperBound, int bucketWidth, Direction direction,
                 DominanceTypes dominanceTypes, const Rules& rules);
    // An empty store with the direction, dominance types, compared slots and rules of `like`, a
    // store never filled, over another window (checked as above): the store the constructor
    // above makes from those, without deriving the test order and the rules' coverage again. An
    // engine makes one store per vertex and direction when it sets up, alike but for the window.
    LabelStorage(const LabelStorage& like, int lowerBound, int upperBound, int bucketWidth);

    // Hard dominance compares the first min(limit, slot count) slots from now on.
    bool setDomLimit(std::uint64_t limit) {
        // The pricer sets the limit before every solve, mostly to the same value: the coverage
        // walk (slots times rules) and the test order are redone only when the compared slots
        // change.
        const std::size_t compared = table_.comparedSlots();
        const bool narrowed = table_.setDomLimit(limit);
        if (table_.comparedSlots() != compared) {
            softSlotsCovered_ = softTestsHardSlots();
            orderTests();
            // The groups are made for the walk of the slots compared until now.
            resetWordIndex();
        }
        return narrowed;
    }
    // Soft dominance from now on; never switched off again.
    void enableSoftDominance() noexcept { softDominance_ = true; }
    // Admissions go straight into the settled run while it holds fewer than `count` labels
    // (kMinSettled unless set); tests set 0 to send small stores' admissions through the
    // recent run. The index order is the same either way.
    void setDirectAdmissions(std::size_t count) noexcept { directAdmissions_ = count; }
    // The charged walk groups the labels by ng word once the store holds `from` labels
    // (kMinWordIndex unless set), and merges the labels admitted since into the groups from
    // `minTail` of them on (kMinWordTail); tests set small values to walk the groups over short
    // streams. The verdicts are the same either way.
    void setWordIndexLimits(std::size_t from, std::size_t minTail) noexcept {
        wordIndexFrom_ = from;
        wordTailMin_ = minTail;
    }

    // Empty when a stored label of no higher cost passes every compared slot; otherwise the
    // index position at which the candidate belongs (after every stored label of its cost).
    std::optional<std::size_t> dominateHard(const LabelType& candidate) const noexcept;
    // One-label soft test (configurations without simple-path memory): false unless soft
    // dominance is on; otherwise whether a stored label of no higher cost soft-dominates.
    bool dominateSoft(const LabelType& candidate) const noexcept
        requires(!Config::kSimplePaths);
    // Two-label soft test (_S configurations): does `stored` soft-dominate `candidate`?
    bool dominateSoft(const LabelType& candidate, const LabelType& stored) const noexcept
        requires(Config::kSimplePaths);

    // Cost of the label at an index position; empty past the end.
    std::optional<std::int64_t> getLabelCost(std::size_t position) const;
    // The first label of the bucket of `firstResource`, or of the next non-empty bucket; the end
    // when the value is below the lower bound or its bucket lies past the last.
    Iterator cbegin(int firstResource) const noexcept;
    Iterator cend() const noexcept { return labels_.end(); }

    // Admission: hard dominance, then (when on) soft dominance, then placement. Returns whether
    // the candidate was stored.
    bool insert(LabelType&& candidate);
    // Placement at an index position that dominateHard returned for this label (no admission in
    // between). Throws std::domain_error "LabelStorage: the store has no buckets" on a store
    // without buckets.
    Iterator insert(std::size_t position, LabelType&& label);
    // Forgets every label; buckets, dominance limit, soft flag and capacity stay.
    void clear() noexcept;

    // The bucket a first-resource value goes to. Values outside the window are clamped to its
    // first or last bucket (in forward order), so a stray label still lands in a real bucket.
    // The store must have buckets.
    std::uint32_t bucketOf(int firstResource) const noexcept;

    std::uint32_t bucketCount() const noexcept { return labels_.bucketCount(); }
    std::size_t size() const noexcept { return settled_.size() + recent_.size(); }
    bool empty() const noexcept { return size() == 0; }
    // The least cost of a stored label; the int64 maximum when the store is empty.
    std::int64_t cheapestCost() const noexcept {
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        if (!settled_.costs.empty()) least = settled_.costs.front();
        if (!recent_.costs.empty()) least = std::min(least, recent_.costs.front());
        return least;
    }
    // The label at an index position (cost order).
    const LabelType& labelAt(std::size_t position) const {
        settle();
        TARVEK_ASSERT(position < settled_.size());
        const IndexEntry& entry = settled_.index[position];
        return labels_.at(entry.first, entry.second);
    }
    const IndexEntry& indexEntry(std::size_t position) const {
        settle();
        TARVEK_ASSERT(position < settled_.size());
        return settled_.index[position];
    }
    const Container2d<LabelType>& labels() const noexcept { return labels_; }
    ColumnSet::Column column(std::size_t slot) const {
        settle();
        TARVEK_ASSERT(slot < settled_.columns.count());
        return settled_.columns[slot];
    }
    std::size_t slotCount() const noexcept { return settled_.columns.count(); }
    std::size_t comparedSlots() const noexcept { return table_.comparedSlots(); }
    Direction direction() const noexcept { return direction_; }
    bool softDominance() const noexcept { return softDominance_; }
    // Whether the charged walk goes over the labels grouped by ng word now.
    bool groupedByNgWord() const noexcept { return words_.active; }
    int lowerBound() const noexcept { return lowerBound_; }
    int bucketWidth() const noexcept { return bucketWidth_; }

    // Calls visit(cost, first resource, index entry) for the labels in index order (cost, ties
    // in order of arrival) until it returns false, without merging the runs. The store must
    // have at least one slot.
    template <class Visit>
    void forEachByCost(Visit&& visit) const;

    // One bound of a join walk: a label passes when its value of `slot` is at most `max`.
    using ColumnLimit = SlotLimit;
    // Calls visit(index entry) for every label cheaper than `costLimit` whose slots keep every
    // limit and whose value of `maskSlot` has no bit of `mask` (0: no such test), the settled
    // run first, each run in cost order, until visit returns false. The tests read the index's
    // columns eight labels at a time, so a join that refuses most labels of a store on their
    // slots alone fetches none of them. At most kMaxJoinLimits limits.
    static constexpr std::size_t kMaxJoinLimits = kMaxColumnBounds;
    template <class Visit>
    void forEachJoinable(std::int64_t costLimit, std::span<const ColumnLimit> limits,
                         std::size_t maskSlot, std::uint32_t mask, Visit&& visit) const;

private:
    // One cost-ordered run of the index: where each label is, its cost and its slots.
    struct Run {
        std::vector<IndexEntry> index;
        std::vector<std::int64_t> costs;
        ColumnSet columns;

        explicit Run(std::size_t slots = 0) : columns(slots) {}
        std::size_t size() const noexcept { return costs.size(); }
        void clear() noexcept;
        // Puts an entry at `position`, moving the later ones one place up.
        void insert(std::size_t position, const IndexEntry& entry, std::int64_t cost,
                    const LabelType& label);
        // Puts an entry after the last one.
        void pushBack(const IndexEntry& entry, std::int64_t cost, const LabelType& label);
        // Room for the first kFirstRun entries at once: grown from nothing one label at a time,
        // the index arrays of a store that takes a dozen labels were reallocated four times.
        void reserveFirst() {
            if (costs.capacity() == 0) {
                index.reserve(kFirstRun);
                costs.reserve(kFirstRun);
            }
        }
    };

    // Bucket in forward order, unclamped (64-bit, may lie outside 0 .. count - 1).
    std::int64_t forwardBucket(int firstResource) const noexcept;
    bool softDominates(const LabelType& candidate, const LabelType& stored) const noexcept;
    bool softWalkRejects(const LabelType& candidate) const noexcept;
    // The lowest sum the rank-1 charges at the candidate's vertex can reach (0 without negative
    // duals).
    WideCharge rank1ChargeFloor(const LabelType& candidate) const noexcept;
    // The last step of the soft test for the label at `position` of `run`, whose hard-rule slots
    // and ng word passed: is its cost plus its rank-1 charge below the candidate's cost? Read from
    // the run's columns; stops charging once the cost gap is used up (`floor`: rank1ChargeFloor).
    bool rank1ChargeBelowGap(const LabelType& candidate, const Run& run, std::size_t position,
                             WideCharge floor) const noexcept;
    // The same for a stored label of cost `storedCost` whose slot s holds valueOf(s).
    template <class ValueOf>
    bool rank1ChargeBelowGapOf(const LabelType& candidate, std::int64_t storedCost,
                               ValueOf&& valueOf, WideCharge floor) const noexcept;
    // Whether every slot that hard dominance compares is one that the soft test compares the
    // same way, or a rank-1 memory word.
    bool softTestsHardSlots() const noexcept;
    // Whether the soft walk can refuse a label that hard dominance kept. It cannot while hard
    // dominance covers the soft slots and no rank-1 rule holds a cut: every memory word then
    // stays 0 and nothing is charged, so a stored label that soft-dominates a candidate (every
    // soft slot passing, strictly cheaper) dominates it hard as well.
    bool softWalkCanRefuse() const noexcept;
    // dominateHard after its recent-dominator test: the walk over both runs.
    std::optional<std::size_t> dominateHardWalk(const LabelType& candidate) const noexcept;
    // Hard dominance within one run: empty when dominated, else the count of its labels of no
    // higher cost.
    std::optional<std::size_t> dominateHardIn(const Run& run,
                                              const LabelType& candidate) const noexcept;
    // dominateHardIn when the ng word is tested first (ngFirst_) and the run's cheapest label is
    // of no higher cost than the candidate. NgType: the ng word's type when the walk may test it
    // with that type fixed, Ignore for the type looked up at run time.
    // kCharges: the walk is the soft walk as well (chargedWalk_): a label that passes every
    // slot but the rank-1 memory words dominates when its rank-1 charge fits in the cost gap.
    template <DominanceType NgType, bool kCharges = false>
    std::optional<std::size_t> dominateNgFirst(const Run& run,
                                               const LabelType& candidate) const noexcept
        requires(Config::kSimplePaths);
    // Hard and soft dominance in one walk over both runs (chargedWalk_ set): empty when some
    // stored label dominates the candidate either way, else its place as dominateHardWalk gives.
    std::optional<std::size_t> dominateChargedWalk(const LabelType& candidate) const noexcept
        requires(Config::kSimplePaths);
    // Whether `slot` is a word of the rank-1 cut memory.
    bool isRank1Word(std::size_t slot) const noexcept;
    // Merges the recent run into the settled one.
    void settle() const;
    // Fills testOrder_ from the compared slots.
    void orderTests();
    // The bucket of a label and its place in bucket order.
    IndexEntry place(LabelType&& label);

    int lowerBound_ = 0;
    int bucketWidth_ = 0;
    DominanceTable<Config> table_;
    const Rules* rules_;
    Container2d<LabelType> labels_;
    // The two runs of the index. Mutable: the readers by position merge the runs, which leaves
    // the index order unchanged.
    mutable Run settled_;
    mutable Run recent_;
    // The merge's scratch: per recent label, how many settled labels go before it.
    mutable std::vector<std::uint32_t> mergeBefore_;
    Direction direction_ = Direction::Forward;
    bool softDominance_ = false;
    bool softSlotsCovered_ = false;
    std::size_t directAdmissions_ = kMinSettled;
    // The compared slots in the order hard dominance tests them (ignored slots left out), used
    // when the ng-route word is compared (ngFirst_). The verdict is the conjunction over the
    // slots whatever the order; the order decides only how soon a block of stored labels that
    // fails is given up. The ng word, which fails most on long routes with grown neighbourhoods,
    // goes first. The others start in slot order and are then kept in the order of how often
    // each was the one that failed a block (reorderTests): which fails most changes within a
    // solve (the rank-1 memory words fail most blocks once cuts are priced, none before).
    // Without an ng word the table's own slot-order test is used (a hoisted walk measured slower
    // there).
    mutable std::vector<std::uint32_t> testOrder_;
    bool ngFirst_ = false;
    // The stored labels that dominated the latest candidates, tried before the walk. Most
    // candidates an extension brings to a vertex are dominated, and successive ones mostly by a
    // label that already dominated one of them, which the walk finds only after a few hundred
    // cheaper labels. Their costs and slots are copied column-wise into eight lanes, so that
    // one pass of vector compares tests them all; a lane that passes is a stored label of no
    // higher cost passing every compared slot: the walk's verdict. clear() empties the lanes.
    struct RecentDominators {
        static constexpr std::size_t kLanes = IntBlock::kLanes;
        alignas(32) std::array<std::int64_t, kLanes> costs{};
        std::vector<IntBlock> slots;
        // Bit i: lane i holds a label.
        std::uint32_t filled = 0;
        std::size_t next = 0;
    };
    mutable RecentDominators dominators_;
    // Copies the label at `position` of `run` into the lanes, in place of the oldest.
    void noteDominator(const Run& run, std::size_t position) const noexcept;
    // The same for a stored label of cost `cost` whose slot s holds valueOf(s).
    template <class ValueOf>
    void noteDominatorOf(std::int64_t cost, ValueOf&& valueOf) const noexcept;
    // Whether one of the recent dominators dominates `candidate`.
    bool recentlyDominated(const LabelType& candidate) const noexcept;
    // The stored labels that soft-dominated the latest candidates, tried before the hard walk
    // when the soft walk may refuse a label that hard dominance keeps. Once cuts are priced most
    // candidates that are refused at all are refused only by the soft walk, after a hard walk
    // over every cheaper label that finds nothing; successive candidates are mostly refused by a
    // label that already refused one, as in hard dominance. Whole copies of labels (fixed-width
    // labels only: a copy must not allocate), tested with the scalar soft test. clear() empties
    // them. Configurations without the cache hold no label copies: an engine makes a store per
    // vertex and direction when it sets up, and zeroing copies they never use took a third of that.
    static constexpr bool kSoftDominatorCache = Config::kSimplePaths && !Config::kDynamic;
    static constexpr std::size_t kSoftDominators = kSoftDominatorCache ? 4 : 0;
    struct SoftDominators {
        std::array<LabelType, kSoftDominators> labels{};
        std::size_t filled = 0;
        std::size_t next = 0;
    };
    mutable SoftDominators softDominators_;
    // Copies the label at `position` of `run` into the cache, in place of the oldest.
    void noteSoftDominator(const Run& run, std::size_t position) const noexcept {
        noteSoftDominatorAt(run.index[position]);
    }
    // Copies the label at `entry` into the cache, in place of the oldest.
    void noteSoftDominatorAt(const IndexEntry& entry) const noexcept;
    // Whether one of the cached soft dominators soft-dominates `candidate`.
    bool recentlySoftDominated(const LabelType& candidate) const noexcept;
    // Up to this many tested slots the walk looks their columns up once per candidate.
    static constexpr std::size_t kMaxHoistedTests = 32;
    // The tested slots after the ng word (positions 1 to count - 1), in test order, with charges
    // the rank-1 memory words last (from firstRank1 on): the slot, the candidate's value in all
    // lanes, the type and the position in testOrder_ (for its failure count). A walk looks them
    // up once, when a block of stored labels first passes the ng word: most walks are short and
    // find none, and the look-up would cost them more than the walk.
    struct HoistedTests {
        struct Broadcast {
            __m256i lanes;
        };
        std::array<std::uint32_t, kMaxHoistedTests> slots;
        std::array<Broadcast, kMaxHoistedTests> values;
        std::array<DominanceType, kMaxHoistedTests> types;
        std::array<std::uint8_t, kMaxHoistedTests> positions;
        std::size_t firstRank1 = 0;
        std::size_t count = 0;
    };
    template <bool kCharges>
    void hoistTests(const LabelType& candidate, HoistedTests& hoisted) const noexcept;
    // The floor of the rank-1 charges for one walk (rank1ChargeFloor), worked out when a stored
    // label first passes every slot but the memory words: most walks never get there.
    struct ChargeFloor {
        WideCharge value = 0;
        bool known = false;
    };
    // Eight stored labels from `position` on as a walk reads them: their costs, index entries and
    // slot columns (columnOf(slot) is the first value of the slot's column).
    template <class ColumnOf>
    struct StoredBlock {
        const std::int64_t* costs;
        const IndexEntry* index;
        ColumnOf columnOf;
        std::size_t position;
    };
    // The test that both walks testing the ng word first (the walk over a run and the walk over
    // the word-grouped index) make of eight stored labels once their ng word passed, written once
    // so the two cannot drift apart. `pass`: the lanes (all bits) that passed the word, on which
    // the other hoisted slots are tested in test order, the slot that fails the block counted;
    // `lanes`: those of no higher cost. With charges the memory words come after: a lane failing
    // only those dominates when its rank-1 charge fits in the cost gap. loadTest(k) gives the
    // eight stored values of hoisted test k. Whether a label dominates the candidate; notes it.
    template <bool kCharges, class LoadTest, class ColumnOf>
    bool blockDominates(const LabelType& candidate, const HoistedTests& tested, __m256i pass,
                        std::uint32_t lanes, LoadTest&& loadTest,
                        const StoredBlock<ColumnOf>& stored, ChargeFloor& floor) const noexcept;
    // Per position of testOrder_: how often the slot there failed a block that passed the slots
    // before it (halved at every reordering, so that recent walks count most).
    mutable std::array<std::uint32_t, kMaxHoistedTests> testFails_{};
    // Whether one walk can give both verdicts: the ng word is tested first as a subset, and the
    // other compared slots are exactly the soft test's hard-rule slots (same types) and the
    // rank-1 memory words. The soft walk would otherwise read the same prefix of stored labels
    // again after the hard walk failed on all of it, and with cuts priced most candidates that
    // are kept go through both.
    bool chargedWalk_ = false;
    // Per slot: whether it is a rank-1 memory word (filled with testOrder_).
    std::vector<char> rank1Slot_;
    // The stored labels once more, grouped by their ng word, for the charged walk of a large
    // store. Once cuts are priced on long routes a store holds tens of thousands of labels and
    // thousands of distinct ng words, of which a candidate's word has a few dozen as subsets
    // (R208, 50 customers, first cut round: about 3,700 and 33); the walk over the cost-ordered
    // index tests the word of every label of no higher cost, and that scan, mostly of labels it
    // cannot use, is most of the walk. A label whose word is not a subset of the candidate's
    // dominates it neither way, so the walk need only visit the groups whose word is: it tests the
    // groups' words eight at a time (and the bits that all eight words of a block hold, which in
    // ascending word order often rule a whole block out), stops at the first word above the
    // candidate's (a subset is never above), and walks each passing group in cost order up to its
    // first dearer label. Whichever dominator is found first, the verdict is the same.
    //
    // The groups are chunks of flat arrays, the labels ordered by (word, cost) with ties in order
    // of arrival: no group allocates, and clear() keeps every array's capacity, as the engine
    // keeps its stores from one pricing call to the next. Labels admitted since the arrays were
    // last merged wait in a tail in order of arrival, walked whole (cost tested lane by lane);
    // the tail is merged in once it holds kWordTailFactor times the square root of the grouped
    // labels, so each admission moves O(sqrt(size)) values on average. The index is built at the
    // first charged walk of a store of kMinWordIndex labels or more: smaller stores walk the
    // cost-ordered index, which costs less there than keeping the groups. The hard walk (no cuts
    // priced) keeps the cost-ordered index: with few distinct words (wide windows, small
    // neighbourhoods) a candidate's word has many subsets, the groups are large, and the 100-
    // customer wide-window benchmark priced a third slower over the groups.
    struct WordIndex {
        // The grouped labels: cost, place and every slot, in flat columns with kLanes values of
        // padding after the last, so that an eight-lane load from any label stays inside.
        std::vector<std::int64_t> costs;
        std::vector<IndexEntry> index;
        std::vector<std::vector<int>> columns;
        std::size_t size = 0;
        // Per group: its word (eight to a block), its cheapest cost (padded to whole blocks with
        // the largest cost) and its first position; starts holds one more entry, the end.
        SimdVector<int> words;
        std::vector<std::int64_t> cheapest;
        std::vector<std::uint32_t> starts;
        // Per block of eight group words: the bits all of them hold.
        std::vector<int> common;
        // The labels admitted since the last merge, in order of arrival.
        Run tail;
        bool active = false;
        // The merge's scratch: the order of the merged labels and, per merged label, how many
        // grouped labels go before it; one column's values in that order.
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> before;
        std::vector<std::int64_t> costScratch;
        std::vector<IndexEntry> indexScratch;
        std::vector<int> valueScratch;
    };
    WordIndex words_;
    // The hard walk goes over the word index only while its groups hold on average at most this
    // many labels.
    static constexpr std::size_t kMaxHardGroupLabels = 16;
    // The store size from which the hard walk tries the word index again (0: from
    // wordIndexFrom_ on).
    std::size_t nextHardGrouping_ = 0;
    std::size_t wordIndexFrom_ = kMinWordIndex;
    std::size_t wordTailMin_ = kMinWordTail;
    // Groups the stored labels by ng word (the store's ng word slot: testOrder_.front()).
    void buildWordIndex();
    // Forgets the word index (its arrays keep their capacity); it is built again when needed.
    void resetWordIndex() noexcept;
    // Puts a label just stored into the word index's tail, merging the tail in once it is long.
    void addToWordIndex(const IndexEntry& entry, std::int64_t cost, const LabelType& label);
    // Merges `source`'s labels (positions in order of arrival among equal word and cost) into
    // the groups, and rebuilds the group table.
    void mergeIntoWordIndex(const Run& source);
    // dominateChargedWalk over the word index: the groups whose word is a subset of the
    // candidate's, then the tail.
    template <bool kCharges>
    std::optional<std::size_t> dominateGrouped(const LabelType& candidate) const noexcept
        requires(Config::kSimplePaths);
    // Whether hard dominance walks the word index (building it when due).
    bool hardWalkGrouped();
    // Hard-dominance tests since the last reordering.
    mutable std::uint32_t testsSinceOrder_ = 0;
    static constexpr std::uint32_t kReorderPeriod = 1024;
    // Sorts the slots after the ng word by testFails_, most failures first (ties keep their
    // order), and halves the counts. Between candidates only: a walk holds the order it read.
    void reorderTests() const noexcept;
};

extern template class LabelStorage<VE>;
extern template class LabelStorage<VE_S>;
extern template class LabelStorage<VE_GV>;
extern template class LabelStorage<VE_GV_S>;
extern template class LabelStorage<General>;
extern template class LabelStorage<General_S>;

// Inline implementation

template <ResourceConfiguration Config>
inline std::optional<std::size_t>
LabelStorage<Config>::dominateHardIn(const Run& run, const LabelType& candidate) const noexcept {
    // Only the labels before the first dearer one can dominate, and the candidate belongs there.
    // The costs are checked block by block on the way: the first dearer label is mostly near the
    // start, where a search over the whole run would cost more than the walk.
    const auto walk = [&](auto&& passOf) -> std::optional<std::size_t> {
        const std::size_t size = run.size();
        const std::int64_t cost = candidate.cost;
        const std::int64_t* costs = run.costs.data();
        constexpr std::size_t kLanes = IntBlock::kLanes;
        for (std::size_t first = 0; first < size; first += kLanes) {
            if (cost < costs[first]) {
                return first;
            }
            const std::uint32_t pass = passOf(first / kLanes);
            const std::size_t last = first + kLanes - 1;
            const bool wholeBlockNotDearer = last < size && costs[last] <= cost;
            if (pass != 0) {
                if (wholeBlockNotDearer) {
                    noteDominator(run, first + static_cast<std::size_t>(std::countr_zero(pass)));
                    return std::nullopt;
                }
                // Some lanes are dearer or past the end: only the lanes before the first of
                // those count.
                for (std::size_t lane = 0; lane < kLanes; ++lane) {
                    const std::size_t position = first + lane;
                    if (position >= size || cost < costs[position]) {
                        return position;
                    }
                    if ((pass >> lane) & 1U) {
                        noteDominator(run, position);
                        return std::nullopt;
                    }
                }
            } else if (!wholeBlockNotDearer) {
                // Lane 0 is not dearer, so the first dearer (or missing) label is in lanes 1 to 7.
                for (std::size_t position = first + 1;; ++position) {
                    if (position >= size || cost < costs[position]) {
                        return position;
                    }
                }
            }
        }
        return size;
    };
    if constexpr (Config::kSimplePaths) {
        if (ngFirst_ && !run.costs.empty() && run.costs.front() <= candidate.cost) {
            if (++testsSinceOrder_ == kReorderPeriod) {
                reorderTests();
            }
            // The ng rule compares its word as a subset; any other type takes the general test.
            if (table_.types()[testOrder_.front()] == DominanceType::Subset) {
                return dominateNgFirst<DominanceType::Subset>(run, candidate);
            }
            return dominateNgFirst<DominanceType::Ignore>(run, candidate);
        }
    }
    return walk([&](std::size_t block) {
        return table_.slotsPassEight(
            [&](std::size_t slot) -> const IntBlock& { return run.columns[slot].block(block); },
            candidate);
    });
}

template <ResourceConfiguration Config>
template <DominanceType NgType, bool kCharges>
inline std::optional<std::size_t>
LabelStorage<Config>::dominateNgFirst(const Run& run, const LabelType& candidate) const noexcept
    requires(Config::kSimplePaths)
{
    // Only the labels before the first dearer one can dominate, and the candidate belongs there.
    // Most blocks of eight fail on the ng word alone, so the walk tests that word by itself,
    // without the other slots' type dispatch, and reads the other slots only for a block where
    // some lane passes it. The costs are checked block by block on the way: the first dearer
    // label is mostly near the start, where a search over the whole run would cost more.
    static_assert(!kCharges || NgType == DominanceType::Subset);
    constexpr std::size_t kLanes = IntBlock::kLanes;
    constexpr std::uint32_t kAllLanes = (std::uint32_t{1} << kLanes) - 1U;
    const auto load = [](const IntBlock& block) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(block.lanes.data()));
    };
    // The ng word (first in test order): its column, the candidate's word in all lanes, its type.
    const std::uint32_t ngSlot = testOrder_.front();
    const IntBlock* ng = &run.columns[ngSlot].block(0);
    const __m256i ngValue = _mm256_set1_epi32(candidate.resources[ngSlot]);
    const DominanceType ngType = table_.types()[ngSlot];
    // The other tested slots' columns and HoistedTests, looked up once for the whole walk when a
    // block first passes the ng word.
    std::array<const IntBlock*, kMaxHoistedTests> columns;
    HoistedTests tested;
    bool hoisted = false;
    const auto hoist = [&]() {
        hoisted = true;
        hoistTests<kCharges>(candidate, tested);
        for (std::size_t k = 1; k < tested.count; ++k) {
            columns[k] = &run.columns[tested.slots[k]].block(0);
        }
    };
    const auto columnOf = [&run](std::size_t slot) { return run.columns[slot].data(); };
    ChargeFloor floor;
    // Whether a label of `block` among `lanes` (of no higher cost than the candidate), whose
    // lanes `pass` passed the ng word, dominates the candidate; notes the dominator.
    const auto dominatedIn = [&](std::size_t block, __m256i pass, std::uint32_t lanes) -> bool {
        if (!hoisted) {
            hoist();
        }
        const StoredBlock<decltype(columnOf)> stored{run.costs.data(), run.index.data(),
                                                     columnOf, block * kLanes};
        return blockDominates<kCharges>(
            candidate, tested, pass, lanes,
            [&](std::size_t k) { return load(columns[k][block]); }, stored, floor);
    };
    // The lanes of `block` that pass the ng word.
    const auto passingNg = [&](std::size_t block) -> __m256i {
        return NgType == DominanceType::Ignore
                   ? dominatesSimd(ngType, load(ng[block]), ngValue)
                   : dominatesSimdFixed<NgType>(load(ng[block]), ngValue);
    };
    const std::size_t size = run.size();
    const std::int64_t cost = candidate.cost;
    const std::int64_t* costs = run.costs.data();
    std::size_t block = 0;
    if constexpr (NgType != DominanceType::Ignore) {
        // Four whole blocks at a time while all their labels are of no higher cost: one cost
        // read and one test of the four blocks' ng words together.
        constexpr std::size_t kGroup = 4 * kLanes;
        for (; (block + 4) * kLanes <= size && costs[block * kLanes + kGroup - 1] <= cost;
             block += 4) {
            const __m256i pass0 = passingNg(block);
            const __m256i pass1 = passingNg(block + 1);
            const __m256i pass2 = passingNg(block + 2);
            const __m256i pass3 = passingNg(block + 3);
            const __m256i any =
                _mm256_or_si256(_mm256_or_si256(pass0, pass1), _mm256_or_si256(pass2, pass3));
            if (_mm256_testz_si256(any, any)) {
                continue;
            }
            // Only the blocks whose ng word passed go on to the other slots.
            const __m256i passes[4] = {pass0, pass1, pass2, pass3};
            for (std::size_t k = 0; k < 4; ++k) {
                if (!_mm256_testz_si256(passes[k], passes[k]) &&
                    dominatedIn(block + k, passes[k], kAllLanes)) {
                    return std::nullopt;
                }
            }
        }
    }
    // Whole blocks of labels of no higher cost: the ng word alone first.
    for (; (block + 1) * kLanes <= size && costs[block * kLanes + kLanes - 1] <= cost; ++block) {
        const __m256i pass = passingNg(block);
        if (!_mm256_testz_si256(pass, pass) && dominatedIn(block, pass, kAllLanes)) {
            return std::nullopt;
        }
    }
    // The block holding the first dearer label (or the end): only its lanes before that label.
    std::size_t end = block * kLanes;
    while (end < size && costs[end] <= cost) {
        ++end;
    }
    if (end > block * kLanes) {
        const std::uint32_t before = (std::uint32_t{1} << (end - block * kLanes)) - 1U;
        const __m256i pass = passingNg(block);
        if (!_mm256_testz_si256(pass, pass) && dominatedIn(block, pass, before)) {
            return std::nullopt;
        }
    }
    return end;
}

template <ResourceConfiguration Config>
template <bool kCharges, class LoadTest, class ColumnOf>
inline bool LabelStorage<Config>::blockDominates(const LabelType& candidate,
                                                 const HoistedTests& tested, __m256i pass,
                                                 std::uint32_t lanes, LoadTest&& loadTest,
                                                 const StoredBlock<ColumnOf>& stored,
                                                 ChargeFloor& floor) const noexcept {
    for (std::size_t k = 1; k < tested.firstRank1; ++k) {
        pass = _mm256_and_si256(
            pass, dominatesSimd(tested.types[k], loadTest(k), tested.values[k].lanes));
        if (_mm256_testz_si256(pass, pass)) {
            ++testFails_[tested.positions[k]];
            return false;
        }
    }
    lanes &= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
    if (lanes == 0) {
        return false;
    }
    const auto valueAt = [&stored](std::size_t at) {
        return [&stored, at](std::size_t slot) { return stored.columnOf(slot)[at]; };
    };
    const auto laneAt = [&stored](std::uint32_t mask) {
        return stored.position + static_cast<std::size_t>(std::countr_zero(mask));
    };
    if constexpr (!kCharges) {
        const std::size_t at = laneAt(lanes);
        noteDominatorOf(stored.costs[at], valueAt(at));
        return true;
    } else {
        // Hard dominance: the memory words pass as well.
        __m256i hard = _mm256_set1_epi32(-1);
        for (std::size_t k = tested.firstRank1; k < tested.count; ++k) {
            hard = _mm256_and_si256(
                hard, dominatesSimd(tested.types[k], loadTest(k), tested.values[k].lanes));
        }
        const std::uint32_t hardLanes =
            lanes & static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hard)));
        if (hardLanes != 0) {
            const std::size_t at = laneAt(hardLanes);
            noteDominatorOf(stored.costs[at], valueAt(at));
            return true;
        }
        // Soft dominance: the charges of the memories the stored label advanced further.
        if (!floor.known) {
            floor.value = rank1ChargeFloor(candidate);
            floor.known = true;
        }
        for (; lanes != 0; lanes &= lanes - 1) {
            const std::size_t at = laneAt(lanes);
            if (rank1ChargeBelowGapOf(candidate, stored.costs[at], valueAt(at), floor.value)) {
                noteSoftDominatorAt(stored.index[at]);
                return true;
            }
        }
        return false;
    }
}

template <ResourceConfiguration Config>
template <bool kCharges>
inline void LabelStorage<Config>::hoistTests(const LabelType& candidate,
                                             HoistedTests& hoisted) const noexcept {
    const std::size_t tests = testOrder_.size();
    std::size_t next = 1;
    const auto add = [&](std::size_t k) {
        const std::uint32_t slot = testOrder_[k];
        hoisted.slots[next] = slot;
        hoisted.values[next].lanes = _mm256_set1_epi32(candidate.resources[slot]);
        hoisted.types[next] = table_.types()[slot];
        hoisted.positions[next] = static_cast<std::uint8_t>(k);
        ++next;
    };
    for (std::size_t k = 1; k < tests; ++k) {
        if (!kCharges || rank1Slot_[testOrder_[k]] == 0) {
            add(k);
        }
    }
    hoisted.firstRank1 = next;
    if constexpr (kCharges) {
        for (std::size_t k = 1; k < tests; ++k) {
            if (rank1Slot_[testOrder_[k]] != 0) {
                add(k);
            }
        }
    }
    hoisted.count = next;
}

template <ResourceConfiguration Config>
inline void LabelStorage<Config>::noteDominator(const Run& run,
                                                std::size_t position) const noexcept {
    TARVEK_ASSERT(dominators_.slots.size() == run.columns.count());
    noteDominatorOf(run.costs[position],
                    [&](std::size_t slot) { return run.columns[slot][position]; });
}

template <ResourceConfiguration Config>
template <class ValueOf>
inline void LabelStorage<Config>::noteDominatorOf(std::int64_t cost,
                                                  ValueOf&& valueOf) const noexcept {
    RecentDominators& recent = dominators_;
    // The lanes were sized with the store's first label (place), so noting a dominator never
    // allocates.
    const std::size_t slots = recent.slots.size();
    const std::size_t lane = recent.next;
    recent.costs[lane] = cost;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        recent.slots[slot].lanes[lane] = valueOf(slot);
    }
    recent.filled |= std::uint32_t{1} << lane;
    recent.next = (lane + 1) % RecentDominators::kLanes;
}

template <ResourceConfiguration Config>
inline bool LabelStorage<Config>::recentlyDominated(const LabelType& candidate) const noexcept {
    const RecentDominators& recent = dominators_;
    if (recent.filled == 0) {
        return false;
    }
    // Lanes of no higher cost: two halves of four 64-bit costs.
    const __m256i cost = _mm256_set1_epi64x(candidate.cost);
    const auto dearer = [&](std::size_t half) {
        const __m256i costs =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(recent.costs.data() + 4 * half));
        return static_cast<std::uint32_t>(
            _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(costs, cost))));
    };
    std::uint32_t lanes = recent.filled & ~(dearer(0) | (dearer(1) << 4));
    if (lanes != 0 && ngFirst_) {
        // The ng word fails most; test it alone first.
        const std::uint32_t ngSlot = testOrder_.front();
        const __m256i stored = _mm256_load_si256(
            reinterpret_cast<const __m256i*>(recent.slots[ngSlot].lanes.data()));
        const __m256i pass = dominatesSimd(table_.types()[ngSlot], stored,
                                           _mm256_set1_epi32(candidate.resources[ngSlot]));
        lanes &= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(pass)));
    }
    if (lanes != 0) {
        lanes &= table_.slotsPassEight(
            [&](std::size_t slot) -> const IntBlock& { return recent.slots[slot]; }, candidate);
    }
    return lanes != 0;
}

template <ResourceConfiguration Config>
inline std::optional<std::size_t>
LabelStorage<Config>::dominateHard(const LabelType& candidate) const noexcept {
    if (settled_.columns.count() == 0) {
        // Nothing to compare: the cheapest label decides.
        const std::int64_t cost = candidate.cost;
        const bool settledCheaper = !settled_.costs.empty() && settled_.costs.front() <= cost;
        const bool recentCheaper = !recent_.costs.empty() && recent_.costs.front() <= cost;
        if (settledCheaper || recentCheaper) {
            return std::nullopt;
        }
        return 0;
    }
    if (recentlyDominated(candidate)) {
        return std::nullopt;
    }
    return dominateHardWalk(candidate);
}

template <ResourceConfiguration Config>
inline std::optional<std::size_t>
LabelStorage<Config>::dominateHardWalk(const LabelType& candidate) const noexcept {
    const std::optional<std::size_t> inSettled = dominateHardIn(settled_, candidate);
    if (!inSettled) {
        return std::nullopt;
    }
    const std::optional<std::size_t> inRecent = dominateHardIn(recent_, candidate);
    if (!inRecent) {
        return std::nullopt;
    }
    return *inSettled + *inRecent;
}

template <ResourceConfiguration Config>
inline std::optional<std::int64_t>
LabelStorage<Config>::getLabelCost(std::size_t position) const {
    if (position >= size()) {
        return std::nullopt;
    }
    settle();
    return settled_.costs[position];
}

template <ResourceConfiguration Config>
template <class Visit>
inline void LabelStorage<Config>::forEachByCost(Visit&& visit) const {
    TARVEK_ASSERT(settled_.columns.count() != 0);
    const std::size_t settledSize = settled_.size();
    const std::size_t recentSize = recent_.size();
    std::size_t s = 0;
    std::size_t r = 0;
    while (s < settledSize || r < recentSize) {
        // Ties from the settled run first: its labels arrived earlier.
        const bool fromSettled =
            r >= recentSize || (s < settledSize && settled_.costs[s] <= recent_.costs[r]);
        const Run& run = fromSettled ? settled_ : recent_;
        std::size_t& position = fromSettled ? s : r;
        if (!visit(run.costs[position], run.columns[0][position], run.index[position])) {
            return;
        }
        ++position;
    }
}

template <ResourceConfiguration Config>
template <class Visit>
inline void LabelStorage<Config>::forEachJoinable(std::int64_t costLimit,
                                                  std::span<const ColumnLimit> limits,
                                                  std::size_t maskSlot, std::uint32_t mask,
                                                  Visit&& visit) const {
    TARVEK_ASSERT(limits.size() <= kMaxJoinLimits);
    TARVEK_ASSERT(mask == 0 || maskSlot < settled_.columns.count());
    std::array<ColumnBound, kMaxJoinLimits> bounds;
    for (const Run* run : {&settled_, &recent_}) {
        // The costs ascend: the labels below the limit are a prefix.
        const std::size_t end = static_cast<std::size_t>(
            std::lower_bound(run->costs.begin(), run->costs.end(), costLimit) - run->costs.begin());
        if (end == 0) {
            continue;
        }
        for (std::size_t k = 0; k < limits.size(); ++k) {
            TARVEK_ASSERT(limits[k].slot < run->columns.count());
            bounds[k] = {&run->columns[limits[k].slot].block(0), limits[k].max};
        }
        const IntBlock* maskColumn = mask != 0 ? &run->columns[maskSlot].block(0) : nullptr;
        const auto visitEntry = [&](std::size_t position) { return visit(run->index[position]); };
        if (!forEachPassingLane(end, std::span<const ColumnBound>(bounds.data(), limits.size()),
                                maskColumn, mask, visitEntry)) {
            return;
        }
    }
}

template <ResourceConfiguration Config>
inline std::int64_t LabelStorage<Config>::forwardBucket(int firstResource) const noexcept {
    if (bucketWidth_ == 0) {
        return 0;
    }
    // 64 bits: the distance from the lower bound may exceed the int range.
    return (std::int64_t{firstResource} - lowerBound_) / bucketWidth_;
}

template <ResourceConfiguration Config>
inline std::uint32_t LabelStorage<Config>::bucketOf(int firstResource) const noexcept {
    const std::int64_t count = labels_.bucketCount();
    TARVEK_ASSERT(count > 0);
    std::int64_t bucket = forwardBucket(firstResource);
    bucket = bucket < 0 ? 0 : (bucket >= count ? count - 1 : bucket);
    if (direction_ == Direction::Backward) {
        bucket = count - 1 - bucket;
    }
    return static_cast<std::uint32_t>(bucket);
}

template <ResourceConfiguration Config>
inline typename LabelStorage<Config>::Iterator
LabelStorage<Config>::cbegin(int firstResource) const noexcept {
    const std::int64_t count = labels_.bucketCount();
    if (firstResource < lowerBound_) {
        return labels_.end();
    }
    std::int64_t bucket = forwardBucket(firstResource);
    if (bucket >= count) {
        return labels_.end();
    }
    if (direction_ == Direction::Backward) {
        bucket = count - 1 - bucket;
    }
    return labels_.firstFrom(static_cast<std::uint32_t>(bucket));
}

template <ResourceConfiguration Config>
inline void LabelStorage<Config>::Run::insert(std::size_t position, const IndexEntry& entry,
                                              std::int64_t cost, const LabelType& label) {
    reserveFirst();
    const auto at = static_cast<std::ptrdiff_t>(position);
    index.insert(index.begin() + at, entry);
    costs.insert(costs.begin() + at, cost);
    TARVEK_ASSERT(label.resources.size() == columns.count());
    columns.insert(position, label.resources.data());
}

template <ResourceConfiguration Config>
inline void LabelStorage<Config>::Run::pushBack(const IndexEntry& entry, std::int64_t cost,
                                                const LabelType& label) {
    reserveFirst();
    index.push_back(entry);
    costs.push_back(cost);
    TARVEK_ASSERT(label.resources.size() == columns.count());
    columns.pushBack(label.resources.data());
}

template <ResourceConfiguration Config>
inline typename LabelStorage<Config>::IndexEntry LabelStorage<Config>::place(LabelType&& label) {
    if (labels_.bucketCount() == 0) {
        throw std::domain_error("LabelStorage: the store has no buckets");
    }
    TARVEK_ASSERT(label.resources.size() == settled_.columns.count());
    // A stored label is the only thing that can dominate: the lanes of the recent dominators
    // are made with the first one (most stores of a solve on a large graph never take a label).
    if (dominators_.slots.size() != settled_.columns.count()) {
        dominators_.slots.assign(settled_.columns.count(), IntBlock{});
    }
    const std::uint32_t bucket =
        bucketOf(label.resources.empty() ? lowerBound_ : label.resources[0]);
    const std::uint32_t stored = labels_.append(bucket, std::move(label));
    return {bucket, stored};
}

template <ResourceConfiguration Config>
inline typename LabelStorage<Config>::Iterator
LabelStorage<Config>::insert(std::size_t position, LabelType&& label) {
    if (labels_.bucketCount() == 0) {
        throw std::domain_error("LabelStorage: the store has no buckets");
    }
    settle();
    TARVEK_ASSERT(position <= settled_.size());
    const std::int64_t cost = label.cost;
    const IndexEntry entry = place(std::move(label));
    const LabelType& stored = labels_.at(entry.first, entry.second);
    settled_.insert(position, entry, cost, stored);
    if (words_.active) {
        addToWordIndex(entry, cost, stored);
    }
    return Iterator(&labels_, entry.first, entry.second);
}

}  // namespace tarvek
