#include "labeling/scheduled/KeySort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarvek {
namespace {

struct SortCase {
    const char* name;
    std::size_t size;
    unsigned bits;      // keys below 2^bits
    std::uint64_t fill;  // bits set in every key (digits the same in every record: passes skipped)
    unsigned distinct;  // 0: any key; else keys drawn from this many values (long runs of ties)
};

// The radix sort leaves the records as a stable sort by key does: same keys, ties in their
// original order.
TEST(KeySort, SortsLikeAStableSortByKey) {
    const SortCase cases[] = {
        {"Empty", 0, 40, 0, 0},          {"One", 1, 40, 0, 0},
        {"TwoDescending", 2, 8, 0, 0},   {"ZeroBits", 500, 0, 0, 0},
        {"OneBit", 700, 1, 0, 0},        {"OneByte", 1000, 8, 0, 0},
        {"NineBits", 1000, 9, 0, 0},     {"FortyBits", 5000, 40, 0, 0},
        {"HighBytesEqual", 3000, 40, std::uint64_t{0x55} << 32, 0},
        {"ManyTies", 4000, 40, 0, 7},    {"FullWidth", 3000, 64, 0, 0},
        {"SixtyThreeBits", 3000, 63, 0, 0},
    };
    std::mt19937_64 rng(11);
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t mask = c.bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << c.bits) - 1;
        std::vector<std::uint64_t> values;
        for (unsigned v = 0; v < c.distinct; ++v) values.push_back(rng() & mask);
        std::vector<KeyedPosition> records;
        for (std::uint32_t i = 0; i < c.size; ++i) {
            const std::uint64_t key = c.distinct != 0 ? values[rng() % c.distinct] : rng();
            records.push_back({(key & mask) | (c.fill & mask), i});
        }
        if (c.size == 2) std::sort(records.begin(), records.end(), [](auto a, auto b) { return a.key > b.key; });
        std::vector<KeyedPosition> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const KeyedPosition& a, const KeyedPosition& b) { return a.key < b.key; });
        std::vector<KeyedPosition> scratch(3, KeyedPosition{7, 7});  // stale content is ignored
        radixSortByKey(records, scratch, c.bits);
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            ASSERT_EQ(records[i].key, expected[i].key) << "at " << i;
            ASSERT_EQ(records[i].position, expected[i].position) << "at " << i;
        }
    }
}

}  // namespace
}  // namespace tarvek
