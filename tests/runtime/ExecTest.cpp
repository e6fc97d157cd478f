#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarvek {
namespace {

struct ExecFixture {
    explicit ExecFixture(unsigned threads) {
        settings.NumThreads = threads;
        settings.LogFilepath = "";
    }
    Settings settings;
    Logger logger{6, 6, ""};
};

// Tracks how many calls run at once.
struct Concurrency {
    std::atomic<int> current{0};
    std::atomic<int> peak{0};
    void enter() {
        const int now = ++current;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --current; }
};

struct BulkCase {
    unsigned threads;
    bool parallel;
    std::uint64_t n;
    std::uint64_t grain;
};

class ExecBulk : public ::testing::TestWithParam<BulkCase> {};

TEST_P(ExecBulk, EveryIndexRunsExactlyOnce) {
    const auto& c = GetParam();
    ExecFixture f(c.threads);
    Exec exec(f.logger, f.settings);
    std::vector<std::atomic<int>> hits(c.n);
    exec.executeBulk(Exec::Pool::Default, c.n, [&](std::uint64_t i) { ++hits[i]; }, c.parallel, c.grain);
    for (std::uint64_t i = 0; i < c.n; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecBulk,
    ::testing::Values(BulkCase{4, true, 10000, 0}, BulkCase{4, true, 10000, 1}, BulkCase{4, true, 10000, 4096},
                      BulkCase{4, true, 3, 100}, BulkCase{4, true, 0, 0}, BulkCase{1, true, 1000, 0},
                      BulkCase{8, false, 1000, 0}, BulkCase{0, true, 1000, 0}));

TEST(Exec, SerialPathRunsInOrderOnCallingThread) {
    for (auto [threads, parallel] : {std::pair{1u, true}, std::pair{8u, false}, std::pair{0u, true}}) {
        ExecFixture f(threads);
        Exec exec(f.logger, f.settings);
        const auto caller = std::this_thread::get_id();
        std::vector<std::uint64_t> order;
        exec.executeBulk(Exec::Pool::Default, 50, [&](std::uint64_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        }, parallel);
        std::vector<std::uint64_t> expected(50);
        for (std::uint64_t i = 0; i < 50; ++i) expected[i] = i;
        EXPECT_EQ(order, expected);

        std::vector<int> calls;
        exec.syncWait(Exec::Pool::Default, [&] { calls.push_back(1); }, [&] { calls.push_back(2); }, parallel);
        EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    }
}

TEST(Exec, ZeroThreadsIsGuarded) {
    ExecFixture f(0);
    Exec exec(f.logger, f.settings);
    EXPECT_EQ(exec.threadCount(), 1u);
}

TEST(Exec, ParallelSyncWaitRunsBoth) {
    ExecFixture f(4);
    Exec exec(f.logger, f.settings);
    std::atomic<int> a{0}, b{0};
    exec.syncWait(Exec::Pool::Default, [&] { ++a; }, [&] { ++b; });
    EXPECT_EQ(a.load(), 1);
    EXPECT_EQ(b.load(), 1);
}

TEST(Exec, ExceptionsReachTheCaller) {
    for (unsigned threads : {1u, 4u}) {
        ExecFixture f(threads);
        Exec exec(f.logger, f.settings);
        EXPECT_THROW(exec.executeBulk(Exec::Pool::Default, 1000,
                                      [](std::uint64_t i) {
                                          if (i == 417) throw std::runtime_error("index 417");
                                      }),
                     std::runtime_error);
        EXPECT_THROW(exec.syncWait(Exec::Pool::Default, [] {}, [] { throw std::invalid_argument("second"); }),
                     std::invalid_argument);
        // The pool stays usable after a failed call.
        std::atomic<int> count{0};
        exec.executeBulk(Exec::Pool::Default, 100, [&](std::uint64_t) { ++count; });
        EXPECT_EQ(count.load(), 100);
    }
}

TEST(Exec, NestedCallsShareTheArenaAndFinish) {
    ExecFixture f(4);
    Exec exec(f.logger, f.settings);
    Concurrency concurrency;
    std::atomic<int> inner{0};
    exec.executeBulk(Exec::Pool::Default, 16, [&](std::uint64_t) {
        exec.executeBulk(Exec::Pool::Default, 64, [&](std::uint64_t) {
            concurrency.enter();
            ++inner;
            concurrency.leave();
        });
    });
    EXPECT_EQ(inner.load(), 16 * 64);
    EXPECT_LE(concurrency.peak.load(), static_cast<int>(exec.threadCount()));
}

// A task may hold a lock across a nested parallel call (pricing holds a graph that several graph
// models write while its engine runs). A thread waiting for the nested call must take up only
// that call's work: another outer task asking for the same lock on the same thread would make
// the lock fail ("Resource deadlock avoided") or hang.
TEST(Exec, AThreadWaitingForANestedCallTakesUpNoOtherOuterTask) {
    ExecFixture f(4);
    Exec exec(f.logger, f.settings);
    std::shared_mutex graph;
    std::atomic<int> inner{0};
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); };
    for (int round = 0; round < 40; ++round) {
        // Every fourth outer task holds the lock across nested work that the other threads,
        // busy with short tasks of their own, come to share; a thread left waiting for the rest
        // of its nested work must not start another locking task.
        exec.executeBulk(Exec::Pool::Default, 32, [&](std::uint64_t i) {
            if (i % 4 != 0) {
                pause();
                return;
            }
            // Locking again on the thread that holds it throws std::system_error (EDEADLK).
            std::unique_lock lock(graph);
            exec.executeBulk(Exec::Pool::Default, 8, [&](std::uint64_t) {
                pause();
                ++inner;
            });
        });
    }
    EXPECT_EQ(inner.load(), 40 * 8 * 8);
}

TEST(Exec, ThreadCountFollowsNumThreadsAndAffinity) {
    const unsigned processors = Exec::affinityProcessorCount();
    ASSERT_GT(processors, 0u);
    ExecFixture f(64);
    Exec exec(f.logger, f.settings);
    EXPECT_EQ(exec.threadCount(), std::min(64u, processors));
    ExecFixture two(2);
    Exec small(two.logger, two.settings);
    EXPECT_EQ(small.threadCount(), std::min(2u, processors));
}

// Several solvers may live in one process with different NumThreads: the process-wide cap
// follows the largest live pool, so a one-thread pool never starves a wider one, and the cap
// ends with the last pool.
TEST(Exec, ParallelismCapFollowsTheWidestLivePool) {
    using tbb::global_control;
    const unsigned processors = Exec::affinityProcessorCount();
    if (processors < 2) GTEST_SKIP() << "needs two processors";
    const auto cap = [] {
        return global_control::active_value(global_control::max_allowed_parallelism);
    };
    const std::size_t uncapped = cap();
    ExecFixture one(1);
    ExecFixture four(4);
    const std::size_t wide = std::min(4u, processors);
    {
        auto narrow = std::make_unique<Exec>(one.logger, one.settings);
        EXPECT_EQ(cap(), 1u);
        Exec widePool(four.logger, four.settings);
        EXPECT_EQ(cap(), wide);
        // The wide pool really runs on more than one thread while the narrow one lives.
        std::atomic<int> arrived{0};
        std::array<std::thread::id, 2> ran;
        widePool.executeBulk(Exec::Pool::Default, 2, [&](std::uint64_t i) {
            ran[i] = std::this_thread::get_id();
            ++arrived;
            // Waits (bounded) for the other call, which then can only run on a second thread.
            for (int spin = 0; spin < 2000 && arrived.load() < 2; ++spin) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        EXPECT_NE(ran[0], ran[1]);
        narrow.reset();
        EXPECT_EQ(cap(), wide);
        Exec again(one.logger, one.settings);
        EXPECT_EQ(cap(), wide);
    }
    EXPECT_EQ(cap(), uncapped);
}

// Run by CTest again under `taskset -c 0`; skipped when more processors are
// available.
TEST(ExecAffinity, OneProcessorGivesOneSlot) {
    if (Exec::affinityProcessorCount() != 1) GTEST_SKIP() << "needs a one-processor affinity mask";
    ExecFixture f(8);
    Exec exec(f.logger, f.settings);
    EXPECT_EQ(exec.threadCount(), 1u);
    // NumThreads 8 still takes the parallel path, in an arena of one slot.
    Concurrency concurrency;
    std::vector<std::atomic<int>> hits(2000);
    exec.executeBulk(Exec::Pool::Default, hits.size(), [&](std::uint64_t i) {
        concurrency.enter();
        ++hits[i];
        concurrency.leave();
    });
    EXPECT_EQ(concurrency.peak.load(), 1);
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const auto& h) { return h.load() == 1; }));
}

}  // namespace
}  // namespace tarvek
