// Column generation at the root node of generated vehicle-routing masters: a depot and 25, 50
// and 100 customers on a 20 x 20 grid with time windows (width 30 of a horizon of 100), demands
// of 1 to 4 and capacity 10, ng-routes with the 8 nearest neighbours, one set-partitioning row
// per customer and a route-count row. Solved with one thread and with up to eight. Prints one CSV
// line per case: the proven root bound, the LP objective, iterations, path columns, the wall
// time and the shares of the LP solves, pricing and the rest. ROOT_BENCH_CUSTOMERS picks one
// size; ROOT_BENCH_ALGORITHM picks the exact engine (Pricer_Algorithm, default 0). Exits non-zero when a root bound is not proven or the thread counts disagree.
//
// ROOT_BENCH_FAMILIES (a list of customer counts, e.g. "25,50") runs the generated routing
// families instead (clustered or random customers, tight or wide windows; ROOT_BENCH_SEEDS
// instances each, default 2), every instance once with the default separation (ng-sets) and once
// with subset-row cuts as well, on all hardware threads up to eight. Per run: the root bound,
// the root time and the share of it spent in separation; per family and mode the mean root gap
// against the best integral LP solution met at either root (an upper estimate of the gap to the
// optimum) or, without one, against the better of the two bounds (a lower estimate; no optimum
// is computed here). ROOT_BENCH_TIME_LIMIT (seconds) bounds every root; a root cut
// short is printed as "timeout" and left out of the means. Exits non-zero when a finished root
// has no proven bound or the cut run ends below the run without cuts.

#include "master/Master.hpp"
#include "runtime/Timer.hpp"
#include "support/RootMasters.hpp"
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

struct Result {
    double bound = 0.0;
    bool proven = false;
};

Result run(std::uint32_t customers, int threads, std::uint32_t algorithm) {
    testing::RoutingSpec spec = testing::benchRoutingSpec(customers, algorithm);
    spec.windowWidth = 30;
    spec.capacity = 10;
    testing::RoutingMaster m(spec, threads);
    testing::RootMaster root(m);
    Master& master = root.master;
    const auto start = std::chrono::steady_clock::now();
    const Master::Status status = master.solve();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Timer& timer = master.lastTimer();
    const double lp = timer.getDuration(Timer::Type::LP) + timer.getDuration(Timer::Type::LP1) +
                      timer.getDuration(Timer::Type::LP2);
    const double pricing = timer.getDuration(Timer::Type::PR);
    const double rest = std::max(0.0, seconds - lp - pricing);
    std::printf("%u,%u,%d,%d,%.6f,%.6f,%u,%zu,%.3f,%.1f,%.1f,%.1f\n", customers, algorithm, threads, static_cast<int>(status),
                root.node.lowerBound, m.lp->getObjectiveValue(), master.iterations(), m.mapper.getColumnPool().size(),
                seconds, 100.0 * lp / seconds, 100.0 * pricing / seconds, 100.0 * rest / seconds);
    std::fflush(stdout);
    return {root.node.lowerBound, root.node.lowerBound > -1e29};
}

struct FamilyRun {
    double bound = 0.0;
    double seconds = 0.0;
    double separationShare = 0.0;
    // The best integral LP solution met at the root (infinity when none).
    double incumbent = 0.0;
    bool proven = false;
    bool timedOut = false;
};

FamilyRun runFamily(const testing::RoutingSpec& spec, int threads, bool cuts) {
    testing::RoutingMaster m(spec, threads);
    m.model.settings.Master_Cut_UseSubsetRow = cuts;
    Deadline deadline;
    if (const char* limit = std::getenv("ROOT_BENCH_TIME_LIMIT")) {
        // The deadline also stops a pricing pass in its middle.
        const auto seconds = static_cast<std::uint32_t>(std::strtoul(limit, nullptr, 10));
        m.model.settings.TimeLimit = seconds;
        deadline = Deadline::after(Timer::now(), seconds);
    }
    testing::RootMaster root(m);
    root.context.deadline = deadline;
    Master& master = root.master;
    const auto start = std::chrono::steady_clock::now();
    const Master::Status status = master.solve();
    FamilyRun run;
    run.timedOut = status == Master::Status::TimeLimit;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.separationShare = master.lastTimer().getDuration(Timer::Type::SEP) / std::max(run.seconds, 1e-9);
    run.bound = root.node.lowerBound;
    run.incumbent = root.upper.value();
    run.proven = root.node.lowerBound > -1e29 && testing::provesBound(status);
    return run;
}

int runFamilies(const char* sizesText) {
    std::vector<std::uint32_t> sizes;
    for (const char* p = sizesText; *p != '\0';) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 10);
        if (end == p) break;
        sizes.push_back(static_cast<std::uint32_t>(value));
        p = *end == ',' ? end + 1 : end;
    }
    std::uint64_t seeds = 2;
    if (const char* s = std::getenv("ROOT_BENCH_SEEDS")) seeds = std::max(1UL, std::strtoul(s, nullptr, 10));
    const int threads = std::min(8, static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
    std::printf("# machine: %u hardware threads, %d used\n", std::thread::hardware_concurrency(), threads);
    std::printf("family,customers,seed,boundNg,secondsNg,sepShareNg,boundCuts,secondsCuts,sepShareCuts,"
                "bestBound,incumbent,gapNgPercent,gapCutsPercent,timeRatio\n");
    bool ok = true;
    const testing::RoutingFamily families[] = {testing::RoutingFamily::ClusteredTight, testing::RoutingFamily::RandomTight,
                                               testing::RoutingFamily::ClusteredWide, testing::RoutingFamily::RandomWide};
    std::vector<std::string> summary;
    for (const std::uint32_t customers : sizes) {
        for (const testing::RoutingFamily family : families) {
            double gapNg = 0.0, gapCuts = 0.0, ratio = 0.0;
            std::uint64_t finished = 0;
            for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
                const testing::RoutingSpec spec = testing::routingFamilySpec(family, customers, seed);
                const FamilyRun ng = runFamily(spec, threads, false);
                const FamilyRun cut = runFamily(spec, threads, true);
                if (ng.timedOut || cut.timedOut) {
                    // A root cut short by ROOT_BENCH_TIME_LIMIT proves no bound; the pair is left
                    // out of the means, the finished run is still shown.
                    const auto bound = [](const FamilyRun& run) {
                        return run.timedOut ? std::string("timeout") : std::to_string(run.bound);
                    };
                    std::printf("%s,%u,%llu,%s,%.3f,,%s,%.3f,,,,,,\n", testing::routingFamilyName(family), customers,
                                static_cast<unsigned long long>(seed), bound(ng).c_str(), ng.seconds,
                                bound(cut).c_str(), cut.seconds);
                    std::fflush(stdout);
                    continue;
                }
                ++finished;
                if (!ng.proven || !cut.proven || cut.bound < ng.bound - 1e-5) ok = false;
                // The gap is taken against the best root incumbent when there is one (an upper
                // estimate of the gap to the optimum), else against the better bound (a lower one).
                const double incumbent = std::min(ng.incumbent, cut.incumbent);
                const double best = incumbent < 1e29 ? incumbent : std::max(ng.bound, cut.bound);
                const double scale = std::max(1.0, std::abs(best));
                const double gNg = 100.0 * (best - ng.bound) / scale;
                const double gCuts = 100.0 * (best - cut.bound) / scale;
                const double r = cut.seconds / std::max(ng.seconds, 1e-9);
                gapNg += gNg;
                gapCuts += gCuts;
                ratio += r;
                std::printf("%s,%u,%llu,%.4f,%.3f,%.1f,%.4f,%.3f,%.1f,%.4f,%.4f,%.3f,%.3f,%.2f\n",
                            testing::routingFamilyName(family), customers, static_cast<unsigned long long>(seed),
                            ng.bound, ng.seconds, 100.0 * ng.separationShare, cut.bound, cut.seconds,
                            100.0 * cut.separationShare, std::max(ng.bound, cut.bound), incumbent, gNg, gCuts, r);
                std::fflush(stdout);
            }
            const double k = static_cast<double>(std::max<std::uint64_t>(finished, 1));
            char line[256];
            std::snprintf(line, sizeof line,
                          "# mean %s %u over %llu of %llu roots: gap ng %.3f%%, gap cuts %.3f%%, time ratio %.2f",
                          testing::routingFamilyName(family), customers, static_cast<unsigned long long>(finished),
                          static_cast<unsigned long long>(seeds), gapNg / k, gapCuts / k, ratio / k);
            summary.emplace_back(line);
        }
    }
    for (const std::string& line : summary) std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvek

int main() {
    if (const char* families = std::getenv("ROOT_BENCH_FAMILIES")) return tarvek::runFamilies(families);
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
