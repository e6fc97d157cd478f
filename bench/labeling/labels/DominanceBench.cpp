// Hard-dominance throughput: label by label (scalar) against eight stored labels at a time
// (AVX2 column blocks), for every resource configuration, over seeded random stores. Every
// candidate is checked against a cost-ordered store up to its first dearer label, as the label
// stores do. Prints one CSV header, then one line per case; exits non-zero when the two forms
// disagree or the dominated counts leave their expected range.

#include "labeling/labels/DominanceTable.hpp"
#include "labeling/labels/ResourceConfiguration.hpp"
#include "support/LabelGenerator.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tarvek {
namespace {

constexpr std::size_t kCandidates = 4000;
constexpr int kWarmups = 1;
constexpr int kRepeats = 7;
constexpr std::int64_t kCostRange = 1000;

struct Outcome {
    std::size_t dominated = 0;
    std::uint64_t checksum = 0;
    double medianMs = 0;
    double minMs = 0;
};

// Per-slot forward types as the factories give them: the fixed tables, and for the General
// configurations four window or capacity resources compared LessEqual (General_S: two, then the
// seven memory words).
template <ResourceConfiguration Config>
typename Config::DominanceTypes benchTypes() {
    if constexpr (!Config::kDynamic) {
        return Config::kForwardDominance;
    } else if constexpr (Config::kSimplePaths) {
        auto types = directionDominanceTypes<Config>(9, false);
        types[1] = DominanceType::LessEqual;
        return types;
    } else {
        return typename Config::DominanceTypes(4, DominanceType::LessEqual);
    }
}

template <ResourceConfiguration Config, class FirstDominator>
Outcome run(const DominanceTable<Config>& table, const LabelColumnStore<Config>& store,
            const std::vector<typename Config::LabelType>& candidates,
            FirstDominator firstDominator) {
    Outcome outcome;
    std::vector<double> times;
    for (int round = 0; round < kWarmups + kRepeats; ++round) {
        std::size_t dominated = 0;
        std::uint64_t checksum = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t index = 0; index < candidates.size(); ++index) {
            const std::size_t first = firstDominator(table, store, candidates[index]);
            if (first < store.labels.size()) {
                ++dominated;
                checksum = checksum * 1000003u + (index + 1) * (first + 1);
            }
        }
        const auto stop = std::chrono::steady_clock::now();
        if (round >= kWarmups) {
            times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        }
        outcome.dominated = dominated;
        outcome.checksum = checksum;
    }
    std::sort(times.begin(), times.end());
    outcome.medianMs = times[times.size() / 2];
    outcome.minMs = times.front();
    return outcome;
}

template <ResourceConfiguration Config>
bool benchConfiguration(std::size_t labels, std::uint64_t seed) {
    TestRng rng(seed);
    const auto types = benchTypes<Config>();
    const DominanceTable<Config> table(types);
    const auto origin = randomLabel<Config>(rng, types, kCostRange);
    std::vector<typename Config::LabelType> stored;
    for (std::size_t i = 0; i < labels; ++i) {
        stored.push_back(nearbyLabel<Config>(rng, types, origin, kCostRange));
    }
    const LabelColumnStore<Config> store(std::move(stored), types.size());
    std::vector<typename Config::LabelType> candidates;
    for (std::size_t i = 0; i < kCandidates; ++i) {
        candidates.push_back(nearbyLabel<Config>(rng, types, origin, kCostRange));
        // Some candidates cheaper than every stored label, so that not every candidate is
        // dominated in the one-slot configurations.
        candidates.back().cost -= kCostRange / 4;
    }

    const Outcome scalar = run(table, store, candidates, firstDominatorScalar<Config>);
    const Outcome eight = run(table, store, candidates, firstDominatorEight<Config>);
    for (const auto& [name, outcome] : {std::pair{"scalar", scalar}, std::pair{"eight", eight}}) {
        std::printf("%s,%.*s,%zu,%.3f,%.3f,%zu,%llu\n", name,
                    static_cast<int>(Config::kName.size()), Config::kName.data(), labels,
                    outcome.medianMs, outcome.minMs, outcome.dominated,
                    static_cast<unsigned long long>(outcome.checksum));
    }
    bool ok = true;
    if (scalar.dominated != eight.dominated || scalar.checksum != eight.checksum) {
        std::fprintf(stderr, "%.*s, %zu labels: scalar and eight-lane dominance disagree\n",
                     static_cast<int>(Config::kName.size()), Config::kName.data(), labels);
        ok = false;
    }
    // Both outcomes must occur, or the scan did not measure dominance work.
    if (scalar.dominated == 0 || scalar.dominated == candidates.size()) {
        std::fprintf(stderr, "%.*s, %zu labels: dominated count %zu out of range\n",
                     static_cast<int>(Config::kName.size()), Config::kName.data(), labels,
                     scalar.dominated);
        ok = false;
    }
    return ok;
}

template <ResourceConfiguration... Configs>
bool benchAll(std::size_t labels, std::uint64_t seed) {
    // A seed of its own per configuration; every case runs even after a failure.
    bool ok = true;
    std::uint64_t next = seed;
    ((ok = benchConfiguration<Configs>(labels, next++) && ok), ...);
    return ok;
}

}  // namespace
}  // namespace tarvek

int main() {
    std::printf("case,configuration,labels,median_ms,min_ms,dominated,checksum\n");
    bool ok = true;
    for (const std::size_t labels : {std::size_t{512}, std::size_t{8192}}) {
        ok = tarvek::benchAll<tarvek::VE, tarvek::VE_S, tarvek::VE_GV, tarvek::VE_GV_S,
                              tarvek::General, tarvek::General_S>(labels, 20240601 + labels) &&
             ok;
    }
    return ok ? 0 : 1;
}
