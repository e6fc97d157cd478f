/*
 * Checks the forward order (`<=>`) and the backward order (`BackwardCompare`) of labels, and the
 * storage of `SlotVector`. Hand-written rows pin down single rules for two-slot labels, and small
 * tests do the same for labels whose slots sit in a vector. A typed test then compares both orders
 * on random labels with sort keys built separately by `orderKey`, first pair by pair and then
 * through `std::sort`. The last test runs `SlotVector` side by side with `std::vector<int>` for
 * sizes on both sides of the inline capacity.
 */
#include "labeling/labels/Label.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "support/Configurations.hpp"
#include "support/LabelGenerator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarvek {
namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

using TwoSlotLabel = VE_GV::LabelType;

// The cost stands between the two slots because that is the forward comparison order, so a call
// reads like its sort key: `twoSlotLabel(4, 7, 2)` has slots {4, 2} and cost 7. The trailing
// defaults are fields that the orders ignore.
TwoSlotLabel twoSlotLabel(int first, std::int64_t cost, int second, std::uint32_t vertex = 0,
                          std::uint32_t edge = TwoSlotLabel::kNoEdge, std::uint64_t link = 0) {
    return TwoSlotLabel{link, cost, {first, second}, vertex, edge};
}

// The backward order returns a bool, so one flag could not tell "equal" from "after". Two flags
// can: equal labels give false both ways, and otherwise just one flag is true.
struct OrderCase {
    const char* name;
    TwoSlotLabel a;
    TwoSlotLabel b;
    std::strong_ordering forward;  // a <=> b
    bool aBeforeBackward;
    bool bBeforeABackward;
};

class LabelOrderCase : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LabelOrderCase, ForwardAndBackward) {
    const OrderCase& row = GetParam();
    const TwoSlotLabel::BackwardCompare backward;
    EXPECT_EQ(row.a <=> row.b, row.forward);
    // Comparing 0 with an ordering reverses it: if a <=> b is less, `0 <=> less` is greater, and
    // equal stays equal. Swapping the operands must have just this effect.
    EXPECT_EQ(row.b <=> row.a, 0 <=> (row.a <=> row.b));
    EXPECT_EQ(backward(row.a, row.b), row.aBeforeBackward);
    EXPECT_EQ(backward(row.b, row.a), row.bBeforeABackward);
}

// GoogleTest builds test names from the `name` column, so each must be unique and use only
// letters, digits and underscores. The rows with extreme values would expose an order computed by
// int subtraction or negation, since kIntMin - kIntMax and -kIntMin both overflow.
INSTANTIATE_TEST_SUITE_P(
    Label, LabelOrderCase,
    ::testing::Values(
        // Link, vertex and edge never take part.
        OrderCase{"OnlyVertexEdgeLinkDiffer", twoSlotLabel(3, 10, 4, 1, 7, 5),
                  twoSlotLabel(3, 10, 4, 2), std::strong_ordering::equal, false, false},
        // The first resource decides before the cost: later forward, earlier backward.
        OrderCase{"LargerFirstResourceSmallerCost", twoSlotLabel(5, 1, 0), twoSlotLabel(4, 9, 0),
                  std::strong_ordering::greater, true, false},
        // Equal first resource and cost: slot 1 ascending forward, descending backward.
        OrderCase{"LargerSecondSlot", twoSlotLabel(4, 7, 2), twoSlotLabel(4, 7, 1),
                  std::strong_ordering::greater, true, false},
        // The cost decides before slot 1, ascending in both directions.
        OrderCase{"CostBeforeSecondSlot", twoSlotLabel(1, 2, 100), twoSlotLabel(1, 3, -100),
                  std::strong_ordering::less, true, false},
        // Signed: -5 < 3.
        OrderCase{"NegativeCost", twoSlotLabel(0, -5, 0), twoSlotLabel(0, 3, 0),
                  std::strong_ordering::less, true, false},
        OrderCase{"NegativeFirstResource", twoSlotLabel(-7, 0, 0), twoSlotLabel(2, 0, 0),
                  std::strong_ordering::less, false, true},
        OrderCase{"ExtremeFirstResources", twoSlotLabel(kIntMin, 0, 0), twoSlotLabel(kIntMax, 0, 0),
                  std::strong_ordering::less, false, true},
        OrderCase{"ExtremeSecondSlots", twoSlotLabel(0, 0, kIntMax), twoSlotLabel(0, 0, kIntMin),
                  std::strong_ordering::greater, true, false}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

DynamicLabel dynamicLabel(std::vector<int> resources, std::int64_t cost, std::uint32_t vertex = 0) {
    return DynamicLabel{0, cost, std::move(resources), vertex, DynamicLabel::kNoEdge};
}

TEST(Label, OneSlotVectorLabelComparesSlotZeroAndCost) {
    const DynamicLabel::BackwardCompare backward;
    EXPECT_EQ(dynamicLabel({5}, 1, 3) <=> dynamicLabel({5}, 1, 9), std::strong_ordering::equal);
    EXPECT_EQ(dynamicLabel({5}, 1) <=> dynamicLabel({5}, 2), std::strong_ordering::less);
    EXPECT_EQ(dynamicLabel({6}, 1) <=> dynamicLabel({5}, 2), std::strong_ordering::greater);
    // Slot 0 descends in the backward order and outranks the cost, so 6 comes before 5 although
    // its cost is higher.
    EXPECT_TRUE(backward(dynamicLabel({6}, 1), dynamicLabel({5}, 0)));
    EXPECT_FALSE(backward(dynamicLabel({5}, 1), dynamicLabel({5}, 1)));
}

// A General subproblem without update rules has labels without slots; labels of different sizes
// never meet in one graph model, but the orders stay total and in bounds if they do.
TEST(Label, VectorLabelsWithoutSlotsOrMixedSizes) {
    const DynamicLabel::BackwardCompare backward;
    EXPECT_EQ(dynamicLabel({}, -1) <=> dynamicLabel({}, 4), std::strong_ordering::less);
    EXPECT_EQ(dynamicLabel({}, 4) <=> dynamicLabel({}, 4), std::strong_ordering::equal);
    EXPECT_TRUE(backward(dynamicLabel({}, -1), dynamicLabel({}, 4)));
    EXPECT_FALSE(backward(dynamicLabel({}, 4), dynamicLabel({}, 4)));
    // The number of slots decides before any value: {9} precedes {1, 1} although 9 > 1.
    EXPECT_EQ(dynamicLabel({9}, 0) <=> dynamicLabel({1, 1}, 0), std::strong_ordering::less);
    // Size also outranks the cost, 9 against 0 here. The backward checks below expect the shorter
    // label first as well; this rule is not reversed as the slot order is.
    EXPECT_EQ(dynamicLabel({}, 9) <=> dynamicLabel({0}, 0), std::strong_ordering::less);
    EXPECT_TRUE(backward(dynamicLabel({}, 9), dynamicLabel({0}, 0)));
    EXPECT_FALSE(backward(dynamicLabel({0}, 0), dynamicLabel({}, 9)));
}

// Keys written out independently: forward (r0, cost, r1, r2, ...) ascending; backward the same
// with every slot negated (in 64 bits, so INT_MIN negates), ascending.
template <class LabelType>
std::vector<std::int64_t> orderKey(const LabelType& label, bool backward) {
    const std::int64_t sign = backward ? -1 : 1;
    std::vector<std::int64_t> key;
    key.push_back(sign * label.resources[0]);
    key.push_back(label.cost);
    for (std::size_t slot = 1; slot < label.resources.size(); ++slot) {
        key.push_back(sign * label.resources[slot]);
    }
    return key;
}

template <class Config>
class LabelOrderProperty : public ::testing::Test {};
TYPED_TEST_SUITE(LabelOrderProperty, AllConfigurations, ConfigurationName);

TYPED_TEST(LabelOrderProperty, SortsMatchIndependentKeys) {
    using Config = TypeParam;
    using LabelType = typename Config::LabelType;
    // Fixed seeds make a failure repeatable, and the trace prints the seed that led to it.
    for (const std::uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(seed);
        TestRng rng(seed);
        const std::size_t slots = randomSlotCount<Config>(rng);
        // Few distinct values so that ties on every key position are common.
        std::vector<LabelType> labels;
        for (int i = 0; i < 150; ++i) {
            auto label = emptyLabel<Config>(slots);
            for (auto& value : label.resources) {
                const auto draw = drawBelow(rng, 10);
                // Draws 0 to 7 map to -2..1, for example 7 % 4 - 2 = 1, while 8 and 9 give the int
                // extremes. The cast comes before the subtraction so that it is done in signed
                // arithmetic.
                value = draw < 8 ? static_cast<int>(draw % 4) - 2 : (draw == 8 ? kIntMin : kIntMax);
            }
            label.cost = static_cast<std::int64_t>(drawBelow(rng, 4)) - 2;
            label.vertex = static_cast<std::uint32_t>(drawBelow(rng, 5));
            // Edge and predecessor get raw random values: an order that looked at them would
            // disagree with the keys, which leave them out.
            label.edge = static_cast<std::uint32_t>(rng());
            label.predecessor = rng();
            labels.push_back(label);
        }

        for (const auto& a : labels) {
            const auto forwardA = orderKey(a, false);
            const auto backwardA = orderKey(a, true);
            // The inner loop also meets a itself, so the backward order is checked to be false for
            // a label against itself. These asserts end the test on a mismatch, before an
            // inconsistent comparator could reach `std::sort`, which requires a strict weak
            // ordering.
            for (const auto& b : labels) {
                ASSERT_EQ(a <=> b, forwardA <=> orderKey(b, false));
                const bool before = typename LabelType::BackwardCompare{}(a, b);
                ASSERT_EQ(before, backwardA < orderKey(b, true));
            }
        }

        auto forward = labels;
        std::sort(forward.begin(), forward.end());
        for (std::size_t i = 1; i < forward.size(); ++i) {
            // Equal neighbours are allowed: ties are common here, and `std::sort` leaves their
            // relative order open.
            ASSERT_LE(orderKey(forward[i - 1], false), orderKey(forward[i], false)) << i;
        }
        auto backward = labels;
        std::sort(backward.begin(), backward.end(), typename LabelType::BackwardCompare{});
        for (std::size_t i = 1; i < backward.size(); ++i) {
            ASSERT_LE(orderKey(backward[i - 1], true), orderKey(backward[i], true)) << i;
        }
    }
}

// The slots of a General label against a plain vector, through every way a label's slots are
// set, copied and moved, across the inline capacity (labels of more slots keep them on the
// heap): sizes, values and the source after a move.
TEST(SlotVector, CopiesMovesAndAssignsLikeAVector) {
    const std::size_t sizes[] = {0, 1, SlotVector::kInline - 1, SlotVector::kInline,
                                 SlotVector::kInline + 1, 3 * SlotVector::kInline};
    // Signs alternate, so base 100 yields 100, 99, 102, 97, and a misplaced slot shows up as a
    // wrong value.
    const auto values = [](std::size_t size, int base) {
        std::vector<int> v(size);
        for (std::size_t i = 0; i < size; ++i) {
            v[i] = base + static_cast<int>(i) * (i % 2 == 0 ? 1 : -1);
        }
        return v;
    };
    for (const std::size_t from : sizes) {
        for (const std::size_t to : sizes) {
            const std::vector<int> a = values(from, 100);
            const std::vector<int> b = values(to, -7);
            const SlotVector source(a);
            ASSERT_EQ(source, a);
            SlotVector copy(source);
            EXPECT_EQ(copy, a);
            // The target already holds `to` slots, so assignment has to replace old content,
            // growing or shrinking across the inline limit depending on the pair of sizes.
            SlotVector assigned(b);
            assigned = source;
            EXPECT_EQ(assigned, a) << from << " over " << to;
            EXPECT_EQ(source, a);
            SlotVector moved(b);
            SlotVector donor(a);
            moved = std::move(donor);
            EXPECT_EQ(moved, a) << from << " moved over " << to;
            // Stricter than the usual "valid but unspecified" state after a move: the donor must
            // be empty, also when its slots were held inline.
            EXPECT_TRUE(donor.empty());  // NOLINT(bugprone-use-after-move)
            SlotVector constructed(std::move(moved));
            EXPECT_EQ(constructed, a);
            // Reused storage: assign and resize keep what a vector keeps.
            constructed.assign(to, 5);
            EXPECT_EQ(constructed, std::vector<int>(to, 5));
            // Growing must fill with zeros, not expose what the storage held before: with `to` 0
            // and `from` 1 the result is {0}, not the earlier 100. Shrinking cuts the tail.
            constructed.resize(from);
            std::vector<int> expected(to, 5);
            expected.resize(from);
            EXPECT_EQ(constructed, expected);
            // Appending takes the size from `from` to `from + to`, so for some pairs the inline
            // capacity is exceeded in the middle of the loop.
            for (const int value : b) {
                constructed.push_back(value);
                expected.push_back(value);
            }
            EXPECT_EQ(constructed, expected);
            // Tested against capacity rather than size, because a vector may hold few slots and
            // still keep a larger heap block from earlier.
            EXPECT_EQ(constructed.isInline(), constructed.capacity() == SlotVector::kInline);
        }
    }
    // Labels up to the inline capacity hold their slots themselves.
    EXPECT_TRUE(SlotVector(std::vector<int>(SlotVector::kInline, 1)).isInline());
    EXPECT_FALSE(SlotVector(std::vector<int>(SlotVector::kInline + 1, 1)).isInline());
}

}  // namespace
}  // namespace tarvek
