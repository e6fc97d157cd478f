// Column generation at the root node of generated vehicle-routing masters: a depot and 25, 50
// and 100 customers on a 20 x 20 grid with time windows (width 30 of a horizon of 100), demands
// of 1 to 4 and capacity 10, ng-routes with the 8 nearest neighbours, one set-partitioning row
// per customer and a route-count row. Solved with one thread and with up to eight. Prints one CSV
// line per case: the proven root bound, the LP objective, iterations, path columns, the wall
// time and the shares of the LP solves, pricing and the rest. ROOT_BENCH_CUSTOMERS picks one
// size; ROOT_BENCH_ALGORITHM picks the exact engine (Pricer_Algorithm, default 0). Exits non-zero when a root bound is not proven or the thread counts disagree.

#include "master/Master.hpp"
#include "runtime/Timer.hpp"
#include "support/RoutingMasters.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace tarvek {
namespace {

struct RootNode final : BranchNodeInterface {
    std::uint32_t id() const override { return 0; }
    std::uint32_t depth() const override { return 0; }
    double getLocalLowerBound() const override { return lowerBound; }
    void setLocalLowerBound(double value) override {
        if (value > lowerBound + 1e-6) lowerBound = value;
    }
    double lowerBound = -1e30;
};

struct NoStore final : SolutionStoreInterface {
    void addFromLp(double, const std::vector<double>&, const DataMapper&) override {}
};

struct Result {
    double bound = 0.0;
    bool proven = false;
};

Result run(std::uint32_t customers, int threads, std::uint32_t algorithm) {
    testing::RoutingSpec spec = testing::benchRoutingSpec(customers, algorithm);
    spec.windowWidth = 30;
    spec.capacity = 10;
    testing::RoutingMaster m(spec, threads);
    RootNode node;
    NoStore store;
    Master::UpperBound upper(std::numeric_limits<double>::infinity());
    Master::LowerBound lower(-std::numeric_limits<double>::infinity());
    Master master(*m.logger, m.model.settings, Timer::now(), m.model.exec, *m.lp, store, upper, lower,
                  m.variableDomains, m.graphModels, m.graphData, m.mapper, node, 1e-6);
    const auto start = std::chrono::steady_clock::now();
    const Master::Status status = master.solve();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Timer& timer = master.lastTimer();
    const double lp = timer.getDuration(Timer::Type::LP) + timer.getDuration(Timer::Type::LP1) +
                      timer.getDuration(Timer::Type::LP2);
    const double pricing = timer.getDuration(Timer::Type::PR);
    const double rest = std::max(0.0, seconds - lp - pricing);
    std::printf("%u,%u,%d,%d,%.6f,%.6f,%u,%zu,%.3f,%.1f,%.1f,%.1f\n", customers, algorithm, threads, static_cast<int>(status),
                node.lowerBound, m.lp->getObjectiveValue(), master.iteration, m.mapper.getColumnPool().size(),
                seconds, 100.0 * lp / seconds, 100.0 * pricing / seconds, 100.0 * rest / seconds);
    std::fflush(stdout);
    return {node.lowerBound, node.lowerBound > -1e29};
}

}  // namespace
}  // namespace tarvek

int main() {
    std::vector<std::uint32_t> sizes{25, 50, 100};
    if (const char* one = std::getenv("ROOT_BENCH_CUSTOMERS")) sizes = {static_cast<std::uint32_t>(std::atoi(one))};
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    const int many = std::min(8, cores);
    std::printf("# machine: %d hardware threads\n", cores);
    std::printf("customers,algorithm,threads,status,rootBound,lpObjective,iterations,columns,seconds,lpPercent,pricingPercent,"
                "restPercent\n");
    std::uint32_t algorithm = 0;
    if (const char* a = std::getenv("ROOT_BENCH_ALGORITHM")) algorithm = static_cast<std::uint32_t>(std::atoi(a));
    bool ok = true;
    for (const std::uint32_t customers : sizes) {
        const tarvek::Result serial = tarvek::run(customers, 1, algorithm);
        const tarvek::Result parallel = tarvek::run(customers, many, algorithm);
        if (!serial.proven || !parallel.proven || std::abs(serial.bound - parallel.bound) > 1e-5) {
            std::fprintf(stderr, "root bound not proven or thread counts disagree at %u customers\n", customers);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
