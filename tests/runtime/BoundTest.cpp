#include "runtime/Bound.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvek {
namespace {

TEST(Bound, UpperBoundOnlyFallsAndTellsItsListeners) {
    Bound<std::less<void>> upper(1e30);
    std::vector<double> heard;
    upper.addListener([&](double x) { heard.push_back(x); });
    EXPECT_TRUE(upper.update(10.0));
    EXPECT_FALSE(upper.update(12.0));
    EXPECT_FALSE(upper.update(10.0));  // equal is no improvement
    EXPECT_TRUE(upper.update(7.5));
    EXPECT_EQ(upper.value(), 7.5);
    EXPECT_EQ(heard, (std::vector<double>{10.0, 7.5}));
}

TEST(Bound, RemovedListenerHearsNothing) {
    Bound<std::less<void>> upper(1e30);
    std::vector<double> first, second;
    const auto a = upper.addListener([&](double x) { first.push_back(x); });
    upper.addListener([&](double x) { second.push_back(x); });
    EXPECT_TRUE(upper.update(5.0));
    upper.removeListener(a);
    upper.removeListener(a);  // a second removal changes nothing
    EXPECT_EQ(upper.listenerCount(), 1u);
    EXPECT_TRUE(upper.update(4.0));
    EXPECT_EQ(first, (std::vector<double>{5.0}));
    EXPECT_EQ(second, (std::vector<double>{5.0, 4.0}));
}

TEST(Bound, LowerBoundOnlyRises) {
    Bound<std::greater<void>> lower(-1e30);
    EXPECT_TRUE(lower.update(3.0));
    EXPECT_FALSE(lower.update(2.0));
    EXPECT_EQ(lower.value(), 3.0);
}

// Racing updates: the best value sticks, every listener call carries a value that was an
// improvement when it was stored, and a listener may read the bound without deadlock.
TEST(Bound, RacingUpdatesKeepTheBestValue) {
    Bound<std::less<void>> upper(1e30);
    std::mutex heardMutex;
    std::vector<double> heard;
    upper.addListener([&](double x) {
        EXPECT_LE(upper.value(), x);
        std::lock_guard lock(heardMutex);
        heard.push_back(x);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 1000; k >= 0; --k) upper.update(4.0 * k + t);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(upper.value(), 0.0);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(*std::min_element(heard.begin(), heard.end()), 0.0);
}

}  // namespace
}  // namespace tarvek
