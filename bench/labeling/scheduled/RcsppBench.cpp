// One pricing run of the dependency-scheduled exact engine on generated routing-shaped
// subproblems: a depot source and sink, 25 to 200 customers with time windows, service times and
// demands, travel times from random coordinates and random customer duals that make improving
// routes exist. Priced in VE (walks) and VE_S (ng-routes with 8 nearest neighbours), and at 100
// customers also in VE_GV and General (capacity as a second resource), with one and with eight
// tasks in flight. RCSPP_BENCH_CUSTOMERS picks one size; RCSPP_BENCH_COMPLETION_BOUNDS sets
// Spp_CompletionBounds. Prints one CSV line per case; checks that the best pooled
// path's replayed reduced cost equals its pooled cost, that improving routes were found, that
// labels were made, and that one and eight tasks in flight give the same best cost; exits
// non-zero otherwise.

#include "support/PricingInstances.hpp"
#include "support/PricingTiming.hpp"
#include "support/RoutingInstances.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::EngineFixture;
using testing::PricingInstance;

using testing::routingInstance;

using Outcome = testing::PricingOutcome;

template <class Config>
Outcome run(const PricingInstance& instance, unsigned threads, int repeats) {
    EngineFixture<Config> fixture(instance, [&](Settings& settings) {
        settings.NumThreads = threads;
        // The pricer's default column budget: the pool keeps the cheapest paths.
        settings.Pricer_MaxNumCols = 400;
        // RCSPP_BENCH_COMPLETION_BOUNDS sets Spp_CompletionBounds (e.g. 0 to time the rest).
        if (const char* bounds = std::getenv("RCSPP_BENCH_COMPLETION_BOUNDS")) {
            settings.Spp_CompletionBounds = static_cast<std::uint32_t>(std::atoi(bounds));
        }
    });
    return testing::timePricing(fixture, repeats);
}

template <class Config>
bool benchConfiguration(std::uint32_t customers, std::uint64_t seed, int repeats) {
    const PricingInstance instance = routingInstance(customers, seed);
    const std::string name = "vrptw" + std::to_string(customers) + "_s" + std::to_string(seed);
    bool ok = true;
    std::map<unsigned, std::int64_t> bestByThreads;
    for (const unsigned threads : {1U, 8U}) {
        const Outcome o = run<Config>(instance, threads, repeats);
        const double seconds = o.medianMs / 1000.0;
        const std::uint64_t dominated = o.created > o.kept ? o.created - o.kept : 0;
        std::printf("%s,%s,%zu,%zu,%u,%.3f,%.3f,%llu,%llu,%llu,%.0f,%.0f,%.0f,%llu,%lld\n",
                    std::string(Config::kName).c_str(), name.c_str(), instance.windows.size(),
                    instance.edges.size(), threads, o.medianMs, o.minMs,
                    static_cast<unsigned long long>(o.created),
                    static_cast<unsigned long long>(dominated),
                    static_cast<unsigned long long>(o.kept),
                    seconds > 0 ? static_cast<double>(o.created) / seconds : 0.0,
                    seconds > 0 ? static_cast<double>(dominated) / seconds : 0.0,
                    seconds > 0 ? static_cast<double>(o.kept) / seconds : 0.0,
                    static_cast<unsigned long long>(o.paths), static_cast<long long>(o.best));
        std::fflush(stdout);
        bestByThreads[threads] = o.best;
        if (!o.replayMatches || o.paths == 0 || o.best >= 0 || o.created == 0) {
            std::fprintf(stderr, "%s %s threads %u: wrong result (paths %llu, best %lld)\n",
                         std::string(Config::kName).c_str(), name.c_str(), threads,
                         static_cast<unsigned long long>(o.paths),
                         static_cast<long long>(o.best));
            ok = false;
        }
    }
    if (bestByThreads[1] != bestByThreads[8]) {
        std::fprintf(stderr, "%s %s: best cost differs between 1 and 8 tasks in flight\n",
                     std::string(Config::kName).c_str(), name.c_str());
        ok = false;
    }
    return ok;
}

}  // namespace
}  // namespace tarvek

int main() {
    std::printf("case,instance,nodes,arcs,threads,median_ms,min_ms,labels_created,"
                "labels_dominated,labels_kept,created_per_s,dominated_per_s,kept_per_s,paths,"
                "best_reduced_cost\n");
    bool ok = true;
    const char* only = std::getenv("RCSPP_BENCH_CUSTOMERS");
    for (const std::uint32_t customers : {25U, 50U, 100U, 200U}) {
        if (only != nullptr && std::to_string(customers) != only) {
            continue;
        }
        const int repeats = customers >= 100 ? 3 : 5;
        ok = tarvek::benchConfiguration<tarvek::VE>(customers, 7, repeats) && ok;
        ok = tarvek::benchConfiguration<tarvek::VE_S>(customers, 7, repeats) && ok;
        if (customers == 100) {
            // Capacity as a second resource: a fixed-width rule and the rule-list form.
            ok = tarvek::benchConfiguration<tarvek::VE_GV>(customers, 7, repeats) && ok;
            ok = tarvek::benchConfiguration<tarvek::General>(customers, 7, repeats) && ok;
        }
    }
    return ok ? 0 : 1;
}
