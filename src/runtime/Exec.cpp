#include "runtime/Exec.hpp"

#include <sched.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <mutex>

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

}  // namespace

struct Exec::Arena {
    explicit Arena(unsigned threads)
        : control(tbb::global_control::max_allowed_parallelism, threads),
          arena(static_cast<int>(threads), 1, tbb::task_arena::priority::normal) {}

    tbb::global_control control;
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

void Exec::runBulk(std::uint64_t n, std::uint64_t grain, void* context, RangeFn body) {
    arena_->ready().execute([&] {
        tbb::task_group_context group;
        tbb::parallel_for(
            tbb::blocked_range<std::uint64_t>(0, n, grain),
            [&](const tbb::blocked_range<std::uint64_t>& range) { body(context, range.begin(), range.end()); },
            tbb::auto_partitioner(), group);
    });
}

void Exec::runPair(void* context1, TaskFn task1, void* context2, TaskFn task2) {
    arena_->ready().execute(
        [&] { tbb::parallel_invoke([&] { task1(context1); }, [&] { task2(context2); }); });
}

}  // namespace tarvek
