// Admission throughput of the bucketed label store: seeded random label streams into one store
// (hard dominance eight stored labels at a time, then placement into the cost index, the columns
// and the buckets), for VE and VE_S, forward and backward. Every case is checked once against the
// linear reference store (same decisions, same labels in the same order). Prints one CSV header,
// then one line per case; exits non-zero when the store and the reference disagree or the counts
// of stored and dominated labels leave their expected range.

#include "labeling/labels/ResourceConfiguration.hpp"
#include "labeling/stores/LabelStorage.hpp"
#include "support/LabelGenerator.hpp"
#include "support/LinearLabelStore.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

constexpr int kWarmups = 1;
constexpr int kRepeats = 5;
constexpr int kLowerBound = 0;
constexpr int kUpperBound = 999;
constexpr int kBucketWidth = 10;

struct Case {
    std::string_view name;
    std::size_t length;
    std::int64_t costRange;
    bool backward;
    std::uint64_t seed;
    // Cost falls as the first resource moves away from the start (forward: grows), plus noise
    // below costRange: a time-window vertex where waiting is cheaper, with a large Pareto front.
    bool tradeOff;
};

// A stream in which about half the labels lie close to an earlier one, so that dominance both
// holds and fails; first resources spread over the whole window.
template <ResourceConfiguration Config>
std::vector<typename Config::LabelType> makeStream(const Case& c,
                                                   const typename Config::DominanceTypes& types) {
    TestRng rng(c.seed);
    std::vector<typename Config::LabelType> stream;
    stream.reserve(c.length);
    for (std::size_t i = 0; i < c.length; ++i) {
        auto label = stream.empty() || drawBelow(rng, 2) == 0
                         ? randomLabel<Config>(rng, types, c.costRange)
                         : nearbyLabel<Config>(rng, types, stream[drawBelow(rng, stream.size())],
                                               c.costRange);
        label.resources[0] = kLowerBound + static_cast<int>(drawBelow(rng, kUpperBound + 1));
        if (c.tradeOff) {
            const std::int64_t step = std::int64_t{label.resources[0]} * c.costRange;
            const auto noise = static_cast<std::uint64_t>(4 * c.costRange);
            label.cost =
                (c.backward ? step : -step) + static_cast<std::int64_t>(drawBelow(rng, noise));
        }
        label.predecessor = i;
        stream.push_back(std::move(label));
    }
    return stream;
}

template <ResourceConfiguration Config>
bool runCase(const Case& c) {
    const auto types = c.backward ? Config::kBackwardDominance : Config::kForwardDominance;
    const auto stream = makeStream<Config>(c, types);
    SoftDominanceRules<Config> rules;
    LabelStorage<Config> store(kLowerBound, kUpperBound, kBucketWidth,
                               c.backward ? Direction::Backward : Direction::Forward, types,
                               rules);

    std::vector<double> times;
    std::size_t stored = 0;
    for (int round = 0; round < kWarmups + kRepeats; ++round) {
        store.clear();
        auto copies = stream;
        const auto start = std::chrono::steady_clock::now();
        for (auto& label : copies) {
            store.insert(std::move(label));
        }
        const auto stop = std::chrono::steady_clock::now();
        if (round >= kWarmups) {
            times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        }
        stored = store.size();
    }
    std::sort(times.begin(), times.end());

    test::LinearLabelStore<Config> reference(kLowerBound, kUpperBound, kBucketWidth, c.backward,
                                             types, types.size());
    for (const auto& label : stream) {
        reference.insert(label);
    }
    bool agree = reference.labels().size() == stored;
    std::uint64_t checksum = 0;
    for (std::size_t p = 0; agree && p < stored; ++p) {
        agree = store.labelAt(p).predecessor == reference.labels()[p].predecessor;
        checksum = checksum * 1000003u + store.labelAt(p).predecessor + 1;
    }
    const std::size_t dominated = stream.size() - stored;
    // The streams are built so that both outcomes are common.
    const bool inRange = stored > stream.size() / 100 && dominated > stream.size() / 100;

    const double median = times[times.size() / 2];
    std::printf("%.*s,%s,1,0,1,%.3f,%.3f,%zu,%zu,%zu,%.0f,%llu\n", static_cast<int>(c.name.size()),
                c.name.data(), c.backward ? "backward" : "forward", median, times.front(),
                stream.size(), dominated, stored, static_cast<double>(stream.size()) / median * 1e3,
                static_cast<unsigned long long>(checksum));
    if (!agree) {
        std::fprintf(stderr, "%.*s: store and linear reference disagree\n",
                     static_cast<int>(c.name.size()), c.name.data());
    }
    if (!inRange) {
        std::fprintf(stderr, "%.*s: stored/dominated counts out of range\n",
                     static_cast<int>(c.name.size()), c.name.data());
    }
    return agree && inRange;
}

}  // namespace
}  // namespace tarvek

int main() {
    using namespace tarvek;
    std::printf("case,instance,nodes,arcs,threads,median_ms,min_ms,labels_created,"
                "labels_dominated,labels_stored,inserts_per_sec,checksum\n");
    bool ok = true;
    ok = runCase<VE>({"VE", 100000, 1000, false, 1, true}) && ok;
    ok = runCase<VE>({"VE", 100000, 1000, true, 2, true}) && ok;
    ok = runCase<VE_S>({"VE_S", 12000, 1000, false, 3, false}) && ok;
    ok = runCase<VE_S>({"VE_S", 12000, 1000, true, 4, false}) && ok;
    return ok ? 0 : 1;
}
