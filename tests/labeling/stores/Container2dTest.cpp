#include "labeling/stores/Container2d.hpp"

#include "support/LabelGenerator.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

// A value that counts the live objects of its type, so that a test sees every object the
// container made destroyed again, and that holds memory of its own as labels of many slots do.
struct Counted {
    static inline std::int64_t live = 0;
    std::vector<int> payload;
    int serial = -1;

    Counted() { ++live; }
    Counted(int value, std::size_t width) : payload(width, value), serial(value) { ++live; }
    Counted(const Counted& other) : payload(other.payload), serial(other.serial) { ++live; }
    Counted(Counted&& other) noexcept
        : payload(std::move(other.payload)), serial(other.serial) {
        ++live;
    }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) noexcept = default;
    ~Counted() { --live; }
};

// Random appends over the buckets against a model (per bucket the values in order of arrival):
// positions, values, the links to the next non-empty bucket and the walk in bucket order hold
// through growth far past the first block of the container's memory, through clears and refills
// and through a move of the whole container; every address handed out stays the same until the
// next clear; every object made is destroyed with the container.
TEST(Container2d, MatchesPerBucketListsAndKeepsAddresses) {
    TestRng rng(7001);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const auto buckets = static_cast<std::uint32_t>(1 + drawBelow(rng, 40));
        {
            Container2d<Counted> container(buckets);
            for (int round = 0; round < 3; ++round) {
                std::vector<std::vector<int>> model(buckets);
                std::vector<std::pair<const Counted*, int>> addresses;
                const std::size_t appends = drawBelow(rng, 600);
                for (std::size_t i = 0; i < appends; ++i) {
                    // Mostly a few buckets, so that some grow through several chunks.
                    const auto bucket = static_cast<std::uint32_t>(
                        drawBelow(rng, 2) == 0 ? drawBelow(rng, std::min<std::uint32_t>(3, buckets))
                                               : drawBelow(rng, buckets));
                    const int serial = static_cast<int>(i);
                    const std::uint32_t position =
                        container.append(bucket, Counted(serial, 1 + drawBelow(rng, 24)));
                    ASSERT_EQ(position, model[bucket].size());
                    model[bucket].push_back(serial);
                    addresses.emplace_back(&container.at(bucket, position), serial);
                }
                if (drawBelow(rng, 2) == 0) {
                    Container2d<Counted> moved(std::move(container));
                    container = std::move(moved);
                }
                std::vector<int> walked;
                for (const Counted& value : container) {
                    walked.push_back(value.serial);
                }
                std::vector<int> expected;
                for (std::uint32_t b = 0; b < buckets; ++b) {
                    ASSERT_EQ(container.bucketSize(b), model[b].size());
                    for (std::size_t p = 0; p < model[b].size(); ++p) {
                        ASSERT_EQ(container.at(b, static_cast<std::uint32_t>(p)).serial,
                                  model[b][p]);
                    }
                    expected.insert(expected.end(), model[b].begin(), model[b].end());
                    std::uint32_t next = b + 1;
                    while (next < buckets && model[next].empty()) {
                        ++next;
                    }
                    ASSERT_EQ(container.nextNonEmpty(b), next);
                }
                ASSERT_EQ(walked, expected);
                for (const auto& [address, serial] : addresses) {
                    ASSERT_EQ(address->serial, serial);
                }
                container.clear();
                ASSERT_EQ(container.begin(), container.end());
            }
        }
        EXPECT_EQ(Counted::live, 0);
    }
}

}  // namespace
}  // namespace tarvek
