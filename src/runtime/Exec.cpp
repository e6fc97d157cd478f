#include "runtime/Exec.hpp"

#include <sched.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace tarvek {

namespace {

// NumThreads lowered to the affinity mask; never 0, which the task library
// does not accept as a cap (NumThreads 0 or a machine that reports no
// hardware threads).
unsigned threadLimit(const Settings& settings) {
    unsigned limit = settings.NumThreads;
    if (const unsigned processors = Exec::affinityProcessorCount(); processors > 0) {
        limit = std::min(limit, processors);
    }
    return std::max(limit, 1u);
}

// The process-wide parallelism cap. The task library applies the smallest of all live controls,
// so one control per solver would let a live one-thread solver hold every other solver of the
// process to its calling thread. Instead one control stands for all live solvers at the largest
// of their thread counts (each solver's own arena still holds it to its own count), and ends with
// the last of them.
class ParallelismCap {
public:
    static ParallelismCap& instance() {
        // Never destroyed: solvers may outlive static destruction order at exit.
        static ParallelismCap* cap = new ParallelismCap;
        return *cap;
    }

    void join(unsigned threads) {
        const std::lock_guard lock(mutex_);
        live_.insert(threads);
        apply();
    }

    void leave(unsigned threads) {
        const std::lock_guard lock(mutex_);
        live_.erase(live_.find(threads));
        apply();
    }

private:
    void apply() {
        const unsigned wanted = live_.empty() ? 0 : *live_.rbegin();
        if (wanted == value_) return;
        value_ = wanted;
        if (wanted == 0) {
            control_.reset();
            return;
        }
        // The new control is installed before the old one ends, so the cap never lapses.
        auto next = std::make_unique<tbb::global_control>(
            tbb::global_control::max_allowed_parallelism, wanted);
        control_ = std::move(next);
    }

    std::mutex mutex_;
    std::multiset<unsigned> live_;
    std::unique_ptr<tbb::global_control> control_;
    unsigned value_ = 0;
};

// Holds this solver's thread count in the process-wide cap from construction to destruction.
struct CapShare {
    explicit CapShare(unsigned threads) : threads(threads) {
        ParallelismCap::instance().join(threads);
    }
    ~CapShare() { ParallelismCap::instance().leave(threads); }
    CapShare(const CapShare&) = delete;
    CapShare& operator=(const CapShare&) = delete;
    unsigned threads;
};

}  // namespace

struct Exec::Arena {
    explicit Arena(unsigned threads)
        : cap(threads), arena(static_cast<int>(threads), 1, tbb::task_arena::priority::normal) {}

    // Declared before the arena: the arena ends first, then this solver's share of the cap.
    CapShare cap;
    tbb::task_arena arena;
    std::once_flag initialised;

    tbb::task_arena& ready() {
        std::call_once(initialised, [this] { arena.initialize(); });
        return arena;
    }
};

unsigned Exec::affinityProcessorCount() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

Exec::Exec(Logger& logger, const Settings& settings)
    : logger_(logger), settings_(settings), threads_(threadLimit(settings)),
      arena_(std::make_unique<Arena>(threads_)) {
    (void)logger_;
}

Exec::~Exec() = default;

// A thread that waits for its call's work takes up only that work (isolation): a task that holds
// a lock across a parallel call, as pricing does with a graph that several graph models write,
// would otherwise pick up another task asking for the same lock on the same thread.
void Exec::runBulk(std::uint64_t n, std::uint64_t grain, void* context, RangeFn body) {
    arena_->ready().execute([&] {
        tbb::this_task_arena::isolate([&] {
            tbb::task_group_context group;
            tbb::parallel_for(
                tbb::blocked_range<std::uint64_t>(0, n, grain),
                [&](const tbb::blocked_range<std::uint64_t>& range) {
                    body(context, range.begin(), range.end());
                },
                tbb::auto_partitioner(), group);
        });
    });
}

void Exec::runPair(void* context1, TaskFn task1, void* context2, TaskFn task2) {
    arena_->ready().execute([&] {
        tbb::this_task_arena::isolate(
            [&] { tbb::parallel_invoke([&] { task1(context1); }, [&] { task2(context2); }); });
    });
}

}  // namespace tarvek
