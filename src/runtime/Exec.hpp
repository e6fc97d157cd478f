#pragma once

#include "runtime/Settings.hpp"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace tarvek {

class Logger;

// The task pool through which every parallel step runs. It owns one task
// arena of T slots, where T is NumThreads lowered to the processors of the
// process's affinity mask, and at least 1, and holds the process's parallelism
// cap at T or more while it lives: the cap is the largest T of the live pools,
// so a pool of one thread never holds another pool below its own T. Calls made
// from inside an arena task share the same arena.
//
// Both entry points run serially on the calling thread when the caller's
// parallel flag is false or NumThreads is below 2. An exception thrown by a
// callable reaches the caller; on the parallel path the remaining work of the
// call is cancelled first.
class Exec {
public:
    // Names the pool a call is meant for; the system has one arena, and no
    // behaviour depends on the value.
    enum class Pool : std::uint8_t { Default };

    Exec(Logger& logger, const Settings& settings);
    ~Exec();
    Exec(const Exec&) = delete;
    Exec& operator=(const Exec&) = delete;

    // Slots of the arena (T).
    unsigned threadCount() const noexcept { return threads_; }

    // Whether a call with the caller's parallel flag `parallel` runs on the arena (otherwise it
    // runs serially on the calling thread).
    bool runsParallel(bool parallel) const noexcept {
        return parallel && settings_.NumThreads >= 2;
    }

    // Calls f(i) for every i in [0, n); grain 0 stands for 1.
    template <typename F>
    void executeBulk(Pool pool, std::uint64_t n, F&& f, bool parallel = true, std::uint64_t grain = 0) {
        (void)pool;
        if (!runsParallel(parallel)) {
            for (std::uint64_t i = 0; i < n; ++i) f(i);
            return;
        }
        if (n == 0) return;
        using Fn = std::remove_reference_t<F>;
        runBulk(n, grain == 0 ? 1 : grain, &f, [](void* context, std::uint64_t begin, std::uint64_t end) {
            Fn& fn = *static_cast<Fn*>(context);
            for (std::uint64_t i = begin; i < end; ++i) fn(i);
        });
    }

    // Runs f1 and f2 side by side and waits for both; serially f1 runs first.
    template <typename F1, typename F2>
    void syncWait(Pool pool, F1&& f1, F2&& f2, bool parallel = true) {
        (void)pool;
        if (!runsParallel(parallel)) {
            f1();
            f2();
            return;
        }
        using Fn1 = std::remove_reference_t<F1>;
        using Fn2 = std::remove_reference_t<F2>;
        runPair(&f1, [](void* context) { (*static_cast<Fn1*>(context))(); }, &f2,
                [](void* context) { (*static_cast<Fn2*>(context))(); });
    }

    // Processors of the process's affinity mask, or 0 when it cannot be read.
    static unsigned affinityProcessorCount() noexcept;

private:
    using RangeFn = void (*)(void*, std::uint64_t, std::uint64_t);
    using TaskFn = void (*)(void*);
    void runBulk(std::uint64_t n, std::uint64_t grain, void* context, RangeFn body);
    void runPair(void* context1, TaskFn task1, void* context2, TaskFn task2);

    struct Arena;

    Logger& logger_;
    const Settings& settings_;
    unsigned threads_;
    std::unique_ptr<Arena> arena_;
};

}  // namespace tarvek
