// The exact pricing engines side by side on the routing-shaped subproblems of the exact engine's
// benchmark (support/RoutingInstances.hpp): 25 to 200 customers, narrow windows (width 30 to
// 120) and wide windows (width 400 to 900, many times the travel times), in VE (walks) and VE_S
// (ng-routes), with one and with eight threads. Engines: the dependency-scheduled engine
// (Pricer_Algorithm 0/1), the bucket-graph engine (3) and, when this tree holds it, the push
// engine (2). One pricing call as the pricer drives it is timed (warm-up, then repeats).
//
// Prints one CSV line per case: engine, configuration, instance, vertices, edges, threads,
// median and minimum ms per pricing call, labels created and kept, paths pooled and the best
// pooled reduced cost. Checks that every engine and thread count finds the same best reduced
// cost, that it is negative and that its path replays to it; exits non-zero otherwise.
//
// Environment: ENGINES_BENCH_CUSTOMERS picks one size, ENGINES_BENCH_WINDOWS "narrow" or "wide",
// ENGINES_BENCH_CONFIG "VE" or "VE_S", ENGINES_BENCH_REPEATS the repeats (default 3),
// ENGINES_BENCH_ENGINE one engine ("scheduled", "bucket" or "push"), ENGINES_BENCH_THREADS one
// thread count (for profiling one case).

#include "labeling/bucket/BucketEngine.hpp"
#include "support/PricingInstances.hpp"
#include "support/PricingTiming.hpp"
#include "support/RoutingInstances.hpp"

#if __has_include("labeling/push/PushEngine.hpp")
#include "labeling/push/PushEngine.hpp"
#define TARVEK_BENCH_PUSH 1
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarvek {
namespace {

using testing::EngineFixture;
using testing::PricingInstance;

using Outcome = testing::PricingOutcome;

template <class Config, class Engine>
Outcome run(const PricingInstance& instance, unsigned threads, int repeats) {
    EngineFixture<Config, Engine> fixture(instance, [&](Settings& settings) {
        settings.NumThreads = threads;
        // The pricer's default column budget.
        settings.Pricer_MaxNumCols = 400;
    });
    return testing::timePricing(fixture, repeats);
}

template <class Config>
bool benchCase(std::uint32_t customers, const char* windows, int repeats) {
    const bool wide = std::string(windows) == "wide";
    const PricingInstance instance =
        wide ? testing::routingInstance(customers, 7, 400, 900)
             : testing::routingInstance(customers, 7, 30, 120);
    const std::string name = "vrptw" + std::to_string(customers) + "_" + windows;
    bool ok = true;
    std::map<std::string, std::int64_t> bests;
    const auto report = [&](const char* engine, unsigned threads, const Outcome& o) {
        std::printf("%s,%s,%s,%zu,%zu,%u,%.3f,%.3f,%llu,%llu,%llu,%lld\n", engine,
                    std::string(Config::kName).c_str(), name.c_str(), instance.windows.size(),
                    instance.edges.size(), threads, o.medianMs, o.minMs,
                    static_cast<unsigned long long>(o.created),
                    static_cast<unsigned long long>(o.kept),
                    static_cast<unsigned long long>(o.paths), static_cast<long long>(o.best));
        std::fflush(stdout);
        bests[std::string(engine) + "/" + std::to_string(threads)] = o.best;
        if (!o.replayMatches || o.paths == 0 || o.best >= 0) {
            std::fprintf(stderr, "%s %s %s threads %u: wrong result (paths %llu, best %lld)\n",
                         engine, std::string(Config::kName).c_str(), name.c_str(), threads,
                         static_cast<unsigned long long>(o.paths),
                         static_cast<long long>(o.best));
            ok = false;
        }
    };
    const auto env = [](const char* variable) {
        const char* value = std::getenv(variable);
        return std::string(value == nullptr ? "" : value);
    };
    const std::string onlyEngine = env("ENGINES_BENCH_ENGINE");
    const std::string onlyThreads = env("ENGINES_BENCH_THREADS");
    const auto wanted = [&](const char* engine, unsigned threads) {
        return (onlyEngine.empty() || onlyEngine == engine) &&
               (onlyThreads.empty() || onlyThreads == std::to_string(threads));
    };
    for (const unsigned threads : {1U, 8U}) {
        if (wanted("scheduled", threads)) {
            report("scheduled", threads,
                   run<Config, ScheduledEngine<Config>>(instance, threads, repeats));
        }
        if (wanted("bucket", threads)) {
            report("bucket", threads,
                   run<Config, BucketEngine<Config>>(instance, threads, repeats));
        }
#ifdef TARVEK_BENCH_PUSH
        if (wanted("push", threads)) {
            report("push", threads, run<Config, PushEngine<Config>>(instance, threads, repeats));
        }
#endif
    }
    for (const auto& [key, best] : bests) {
        if (best != bests.begin()->second) {
            std::fprintf(stderr, "%s %s: best reduced cost of %s (%lld) differs from %s (%lld)\n",
                         std::string(Config::kName).c_str(), name.c_str(), key.c_str(),
                         static_cast<long long>(best), bests.begin()->first.c_str(),
                         static_cast<long long>(bests.begin()->second));
            ok = false;
        }
    }
    return ok;
}

}  // namespace
}  // namespace tarvek

int main() {
    std::printf("# hardware threads: %u\n", std::thread::hardware_concurrency());
    std::printf("engine,configuration,instance,vertices,edges,threads,median_ms,min_ms,"
                "labels_created,labels_kept,paths,best_reduced_cost\n");
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value == nullptr ? "" : value);
    };
    const std::string onlyCustomers = env("ENGINES_BENCH_CUSTOMERS");
    const std::string onlyWindows = env("ENGINES_BENCH_WINDOWS");
    const std::string onlyConfig = env("ENGINES_BENCH_CONFIG");
    const int repeats = env("ENGINES_BENCH_REPEATS").empty()
                            ? 3
                            : std::max(1, std::atoi(env("ENGINES_BENCH_REPEATS").c_str()));
    bool ok = true;
    for (const std::uint32_t customers : {25U, 50U, 100U, 200U}) {
        if (!onlyCustomers.empty() && std::to_string(customers) != onlyCustomers) {
            continue;
        }
        for (const char* windows : {"narrow", "wide"}) {
            if (!onlyWindows.empty() && onlyWindows != windows) {
                continue;
            }
            if (onlyConfig.empty() || onlyConfig == "VE") {
                ok = tarvek::benchCase<tarvek::VE>(customers, windows, repeats) && ok;
            }
            if (onlyConfig.empty() || onlyConfig == "VE_S") {
                ok = tarvek::benchCase<tarvek::VE_S>(customers, windows, repeats) && ok;
            }
        }
    }
    return ok ? 0 : 1;
}
