// Phase-I pricing calls of routing models on the exact engines: no edge costs, the reduced cost of
// a path only the customers' duals (a few dozen distinct values, so labels of equal cost abound),
// wide ng neighbourhoods (grown from the cycles of the LP's paths), and no bound that prunes. Such
// a call made the default engine spend tens of seconds at a branch node of the classic R211 (25
// customers), mostly walking stored labels of no higher cost for dominance.
//
// Cases (one pricing call each, as the pricer drives it: Pricer_MaxNumCols 400, one thread):
//  - R211: the classic file (R211.txt under PHASE1_BENCH_DATA, default the shared solomon_25
//    folder), graph as the plain routing model builds it (times and windows in tenths, distances
//    truncated to tenths plus the service time), with the duals and neighbourhoods of R211's
//    first branch node's phase-I call (those of the LP at the call, reduced to one dual per
//    customer); skipped when the file is missing.
//  - gen25s<seed>_ng<k>, seeds 1 to 3, k 12 and 16: generated wide-window instances of 25
//    customers (support/RoutingInstances.hpp, windows 250 to 600 wide in a horizon of 1,000,
//    capacity 100; PHASE1_BENCH_CUSTOMERS sets another count) with phase-I duals drawn as
//    multiples of 1/1410 (15 to 95 of them per customer, the span R211's call had), a quarter
//    on the edges out of the depot, and every customer's k nearest customers (by travel time) as
//    its neighbourhood. Wider windows or neighbourhoods of 24 make calls of minutes.
//  - with PHASE1_BENCH_CALLS naming a folder: every call captured from a solve in it (format at
//    `capturedCase`; the file's name is the case's). bench/labeling/scheduled/data holds three of
//    R211's first branch node (phase II, edge costs in): R211_node1_wall, the default engine's
//    exact call after phase I ended without the level-3 arc filter (the solve's deadline cut it;
//    searched to its end it takes minutes and finds hundreds of paths); R211_node1_bucketrun and
//    R211_node1_bucketrun_proof, calls of the same node in the run with Pricer_Algorithm 3
//    (neighbourhoods grown along another road; the latter finds nothing).
//
// Prints CSV: engine, case, vertices, edges, ng size, median and minimum ms per call, labels
// created and kept, paths pooled, the best pooled reduced cost. Checks that the best path replays
// to its pooled cost, that paths were found and (with several engines) that all engines agree on
// the best reduced cost; exits non-zero otherwise.
//
// Environment: PHASE1_BENCH_CASE one case (its name), PHASE1_BENCH_ENGINE one engine (scheduled,
// bucket, push; default scheduled), PHASE1_BENCH_REPEATS the timed calls after a warm-up call
// (default 3; 1 takes one call without warm-up).
//
// `--compare OTHER` runs the same cases with OTHER (this program built at another revision;
// tools/bench-phase1.sh builds one) alternately with this one, case by case, and prints both
// lines, then per case the ratio of the medians (OTHER / this: the speed-up) and the median of
// those ratios. The best reduced costs of the two must agree.

#include "labeling/bucket/BucketEngine.hpp"
#include "support/PricingInstances.hpp"
#include "support/PricingTiming.hpp"
#include "support/RoutingInstances.hpp"

#if __has_include("labeling/push/PushEngine.hpp")
#include "labeling/push/PushEngine.hpp"
#define TARVEK_BENCH_PUSH 1
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::EngineFixture;
using testing::PricingInstance;

constexpr std::int64_t kScale = 1000000;
// Phase-I duals of the benchmark are multiples of 1/1410 (R211's call had this denominator).
constexpr double kDualUnit = 1.0 / 1410.0;
// Customers of the generated cases (PHASE1_BENCH_CUSTOMERS overrides).
std::uint32_t generatedCustomers() {
    const char* text = std::getenv("PHASE1_BENCH_CUSTOMERS");
    return text != nullptr ? static_cast<std::uint32_t>(std::atoi(text)) : 25;
}

struct Case {
    std::string name;
    PricingInstance instance;
    std::size_t ngSize = 0;
    // A proof call: its search finds no path of negative reduced cost.
    bool expectsNoPath = false;
};

// The duals (in kDualUnit) and neighbourhoods of R211's first branch node's phase-I call, per
// customer 1 to 25 (vertex 0 the depot, 26 its copy).
constexpr std::array<int, 25> kR211Duals{30, 55, 30, 16, 35, 93, 25, 54, 94, 59, 30, 59, 40,
                                         41, 47, 35, 21, 15, 52, 33, 59, 60, 52, 30, 30};
const char* const kR211Neighbourhoods[25] = {
    "3 4 5 6 7 8 9 10 11 12 13 18 19 20 21 24 25",
    "3 4 5 6 7 8 9 12 13 14 15 16 18 21 22 23 24 25",
    "1 2 4 5 6 7 8 9 10 11 12 13 14 15 16 18 19 20 21 22 24 25",
    "1 2 3 5 6 8 9 10 12 13 14 20 21 22 23 24 25",
    "2 3 4 6 7 8 9 10 12 13 14 15 16 17 18 20 21 22 23 24 25",
    "1 2 3 4 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25",
    "1 2 3 5 6 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22",
    "1 2 3 4 5 6 7 9 10 11 12 14 15 16 17 18 19 20 21 22 24 25",
    "1 2 3 4 5 6 7 8 10 11 12 13 14 15 16 18 19 20 21 22 24 25",
    "1 3 4 5 6 7 8 9 11 12 13 14 17 18 19 20 21 22 24 25",
    "1 2 3 5 6 7 8 9 10 12 14 15 16 17 18 19 20 21 22",
    "1 2 3 4 5 6 8 9 10 14 15 16 18 20 21 22 23 24 25",
    "1 2 3 4 5 6 7 8 9 10 14 16 17 18 20 21 22 24 25",
    "2 4 5 6 7 8 9 10 11 12 13 15 16 17 18 19 20 21 22 23 24 25",
    "2 5 6 7 8 9 11 12 14 16 18 19 21 22 23",
    "2 5 6 7 8 9 11 12 13 14 15 17 18 19 21 22 23",
    "1 2 3 4 5 6 7 8 9 10 11 13 14 16 18 19 20 21 22 24 25",
    "1 2 3 5 6 7 8 9 10 12 14 15 16 17 20 21 22 23",
    "1 2 3 5 6 7 8 9 10 11 12 14 15 16 17 18 20 21 22",
    "1 3 4 6 7 8 9 10 11 12 13 14 18 19 22 24 25",
    "1 2 3 4 5 6 7 8 9 10 12 13 14 15 16 18 22 23 25",
    "1 2 3 4 5 6 7 8 9 10 12 14 15 16 18 20 21 23 24 25",
    "2 3 4 5 6 7 8 9 12 14 15 16 18 21 22 24 25",
    "1 2 3 4 5 6 8 9 10 12 13 14 20 22 25",
    "1 2 3 4 5 6 8 9 10 12 13 14 20 22 23 24"};

// Phase-I reduced costs: an edge into customer w costs minus w's dual; an edge out of the depot
// costs in addition `sourceCharge` (the convexity row's share; R211's call had about one), so
// that only long routes price negative.
std::int64_t phaseOneCost(const PricingInstance& instance, std::uint32_t tail, std::uint32_t head,
                          const std::vector<int>& duals, std::int64_t sourceCharge = kScale) {
    std::int64_t cost = 0;
    if (head != instance.target) {
        cost -= std::llround(duals[head] * kDualUnit * kScale);
    }
    if (tail == instance.source) {
        cost += sourceCharge;
    }
    return cost;
}

// The plain routing model's graph of a classic file: vertex 0 the depot, 1..n the customers,
// n + 1 the depot's copy; times in tenths.
std::unique_ptr<Case> r211Case() {
    const char* folder = std::getenv("PHASE1_BENCH_DATA");
    const std::string path = std::string(folder != nullptr ? folder
                                                            : "/work/shared/bench-data/solomon/solomon_25") +
                             "/R211.txt";
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "# %s not found: case R211 skipped\n", path.c_str());
        return nullptr;
    }
    std::vector<std::array<double, 6>> rows;
    std::string line;
    int capacity = 0;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::istringstream fields(line);
        std::vector<double> values;
        for (double value; fields >> value;) {
            values.push_back(value);
        }
        if (lineNumber == 5 && values.size() >= 2) {
            capacity = static_cast<int>(values[1]);
        } else if (values.size() >= 7) {
            rows.push_back({values[1], values[2], values[3], values[4], values[5], values[6]});
        }
    }
    if (rows.size() != kR211Duals.size() + 1 || capacity <= 0) {
        std::fprintf(stderr, "%s: expected 26 vertex rows and a capacity\n", path.c_str());
        return nullptr;
    }
    auto result = std::make_unique<Case>();
    Case& c = *result;
    c.name = "R211";
    PricingInstance& instance = c.instance;
    const auto n = static_cast<std::uint32_t>(rows.size() - 1);
    const auto at = [&](std::uint32_t v) -> const std::array<double, 6>& {
        return rows[v == n + 1 ? 0 : v];
    };
    instance.source = 0;
    instance.target = n + 1;
    instance.capacity = capacity;
    for (std::uint32_t v = 0; v <= n + 1; ++v) {
        instance.windows.push_back({static_cast<std::int32_t>(10 * at(v)[3]),
                                    static_cast<std::int32_t>(10 * at(v)[4])});
        instance.demands.push_back(static_cast<std::int32_t>(at(v)[2]));
    }
    std::vector<int> duals(n + 2, 0);
    for (std::uint32_t v = 1; v <= n; ++v) {
        duals[v] = kR211Duals[v - 1];
    }
    for (std::uint32_t a = 0; a <= n; ++a) {
        for (std::uint32_t b = 1; b <= n + 1; ++b) {
            if (a == b || (a == 0 && b == n + 1)) {
                continue;
            }
            const double d =
                std::floor(10 * std::hypot(at(a)[0] - at(b)[0], at(a)[1] - at(b)[1])) / 10;
            const auto travel = static_cast<std::int32_t>(std::lround(10 * (d + at(a)[5])));
            instance.edges.push_back({a, b, travel, phaseOneCost(instance, a, b, duals), d});
        }
    }
    for (std::uint32_t v = 0; v <= n + 1; ++v) {
        std::vector<std::uint32_t> list{v};
        if (v >= 1 && v <= n) {
            std::istringstream fields(kR211Neighbourhoods[v - 1]);
            for (std::uint32_t w; fields >> w;) {
                list.push_back(w);
            }
        }
        c.ngSize = std::max(c.ngSize, list.size() - 1);
        instance.neighbourhoods.push_back(std::move(list));
    }
    return result;
}

Case generatedCase(std::uint64_t seed, std::size_t ngSize) {
    const std::uint32_t kGeneratedCustomers = generatedCustomers();
    Case c;
    c.name = "gen" + std::to_string(kGeneratedCustomers) + "s" + std::to_string(seed) + "_ng" + std::to_string(ngSize);
    c.ngSize = ngSize;
    PricingInstance& instance = c.instance;
    instance = testing::routingInstance(kGeneratedCustomers, seed, 250, 600);
    const auto n = static_cast<std::uint32_t>(instance.windows.size());
    std::mt19937_64 rng(seed * 7919 + ngSize);
    std::vector<int> duals(n, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
        if (v != instance.source && v != instance.target) {
            duals[v] = std::uniform_int_distribution<int>(15, 95)(rng);
        }
    }
    // Travel times stand for distances: the neighbourhood of v its nearest customers by the
    // shorter of the two edges between them.
    std::vector<std::vector<std::int32_t>> travel(n, std::vector<std::int32_t>(n, 1 << 30));
    for (PricingInstance::Edge& edge : instance.edges) {
        edge.reducedCost = phaseOneCost(instance, edge.tail, edge.head, duals, kScale / 4);
        travel[edge.tail][edge.head] = std::min(travel[edge.tail][edge.head], edge.consumption);
        travel[edge.head][edge.tail] = std::min(travel[edge.head][edge.tail], edge.consumption);
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<std::uint32_t> list{v};
        if (v != instance.source && v != instance.target) {
            std::vector<std::uint32_t> others;
            for (std::uint32_t w = 0; w < n; ++w) {
                if (w != v && w != instance.source && w != instance.target) {
                    others.push_back(w);
                }
            }
            std::stable_sort(others.begin(), others.end(), [&](std::uint32_t a, std::uint32_t b) {
                return travel[v][a] < travel[v][b];
            });
            others.resize(std::min(others.size(), ngSize));
            list.insert(list.end(), others.begin(), others.end());
        }
        instance.neighbourhoods[v] = std::move(list);
    }
    return c;
}


// A pricing call captured from a solve (one text file): a line "source S target T targetDual D
// bound B"; per vertex "v ID LOWER UPPER DEMAND CAPACITY"; per edge "e TAIL HEAD ID ON
// REDUCED_COST COST CONSUMPTION" (reduced cost scaled as the engine reads it); per vertex its
// neighbourhood "ng ID W...", without the vertex itself. The file names the case; a call whose
// file name ends in "_proof" is expected to find no path. Lines of another kind ("#": a note)
// are skipped.
std::unique_ptr<Case> capturedCase(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return nullptr;
    }
    auto result = std::make_unique<Case>();
    Case& c = *result;
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    c.name = name;
    c.expectsNoPath = name.size() > 6 && name.compare(name.size() - 6, 6, "_proof") == 0;
    PricingInstance& instance = c.instance;
    std::vector<std::pair<std::uint32_t, PricingInstance::Edge>> edges;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> lists;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "source") {
            std::string word;
            long long targetDual = 0;
            fields >> instance.source >> word >> instance.target >> word >> targetDual;
            instance.targetDual = static_cast<double>(targetDual) / 1000000.0;
        } else if (kind == "v") {
            std::uint32_t id = 0;
            std::int32_t lower = 0, upper = 0, demand = 0, capacity = 0;
            fields >> id >> lower >> upper >> demand >> capacity;
            if (id != instance.windows.size()) {
                return nullptr;
            }
            instance.windows.push_back({lower, upper});
            instance.demands.push_back(demand);
            instance.capacity = capacity;
        } else if (kind == "e") {
            PricingInstance::Edge edge{};
            std::uint32_t id = 0;
            int on = 0;
            fields >> edge.tail >> edge.head >> id >> on >> edge.reducedCost >> edge.cost >>
                edge.consumption;
            if (!fields || on == 0) {
                continue;
            }
            edges.emplace_back(id, edge);
        } else if (kind == "ng") {
            std::uint32_t id = 0;
            fields >> id;
            std::vector<std::uint32_t> list{id};
            for (std::uint32_t w; fields >> w;) {
                if (w != id) {
                    list.push_back(w);
                }
            }
            lists.emplace_back(id, std::move(list));
        }
    }
    const auto n = static_cast<std::uint32_t>(instance.windows.size());
    std::sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [id, edge] : edges) {
        if (edge.tail >= n || edge.head >= n) {
            return nullptr;
        }
        instance.edges.push_back(edge);
    }
    instance.neighbourhoods.assign(n, {});
    for (std::uint32_t v = 0; v < n; ++v) {
        instance.neighbourhoods[v] = {v};
    }
    for (auto& [id, list] : lists) {
        if (id >= n || std::any_of(list.begin(), list.end(), [n](std::uint32_t w) { return w >= n; })) {
            return nullptr;
        }
        c.ngSize = std::max(c.ngSize, list.size() - 1);
        instance.neighbourhoods[id] = std::move(list);
    }
    if (n == 0 || instance.edges.empty() || instance.source >= n || instance.target >= n) {
        return nullptr;
    }
    return result;
}

// The captured calls: every *.txt of the folder PHASE1_BENCH_CALLS names, in name order; none
// without it.
std::vector<Case> capturedCases() {
    const char* folder = std::getenv("PHASE1_BENCH_CALLS");
    if (folder == nullptr) {
        return {};
    }
    const std::string dir = folder;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Case> cases;
    for (const std::string& file : files) {
        if (std::unique_ptr<Case> c = capturedCase(file)) {
            cases.push_back(std::move(*c));
        } else {
            std::fprintf(stderr, "# %s: not a captured call, skipped\n", file.c_str());
        }
    }
    return cases;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    if (std::unique_ptr<Case> r211 = r211Case()) {
        cases.push_back(std::move(*r211));
    }
    for (const std::uint64_t seed : {1U, 2U, 3U}) {
        for (const std::size_t ngSize : {12U, 16U}) {
            cases.push_back(generatedCase(seed, ngSize));
        }
    }
    for (Case& c : capturedCases()) {
        cases.push_back(std::move(c));
    }
    return cases;
}

using Outcome = testing::PricingOutcome;

template <class Engine>
Outcome run(const PricingInstance& instance, int repeats) {
    EngineFixture<VE_GV_S, Engine> fixture(instance, [](Settings& settings) {
        settings.NumThreads = 1;
        settings.Pricer_MaxNumCols = 400;
    });
    // A warm-up only when the call is repeated: R211's call alone takes a minute.
    return testing::timePricing(fixture, repeats, repeats > 1);
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

const char* const kHeader =
    "engine,case,vertices,edges,ng_size,median_ms,min_ms,labels_created,labels_kept,paths,"
    "best_reduced_cost";

// Runs the cases of this build; returns false on a wrong result.
bool runCases() {
    const std::string onlyCase = env("PHASE1_BENCH_CASE");
    const std::string engine = env("PHASE1_BENCH_ENGINE").empty() ? "scheduled"
                                                                    : env("PHASE1_BENCH_ENGINE");
    const int repeats = env("PHASE1_BENCH_REPEATS").empty()
                            ? 3
                            : std::max(1, std::atoi(env("PHASE1_BENCH_REPEATS").c_str()));
    bool ok = true;
    std::map<std::string, std::int64_t> bests;
    std::printf("%s\n", kHeader);
    std::fflush(stdout);
    for (const Case& c : allCases()) {
        if (!onlyCase.empty() && onlyCase != c.name) {
            continue;
        }
        Outcome o;
        if (engine == "scheduled") {
            o = run<ScheduledEngine<VE_GV_S>>(c.instance, repeats);
        } else if (engine == "bucket") {
            o = run<BucketEngine<VE_GV_S>>(c.instance, repeats);
#ifdef TARVEK_BENCH_PUSH
        } else if (engine == "push") {
            o = run<PushEngine<VE_GV_S>>(c.instance, repeats);
#endif
        } else {
            std::fprintf(stderr, "unknown engine %s\n", engine.c_str());
            return false;
        }
        std::printf("%s,%s,%zu,%zu,%zu,%.1f,%.1f,%llu,%llu,%llu,%lld\n", engine.c_str(),
                    c.name.c_str(), c.instance.windows.size(), c.instance.edges.size(), c.ngSize,
                    o.medianMs, o.minMs, static_cast<unsigned long long>(o.created),
                    static_cast<unsigned long long>(o.kept),
                    static_cast<unsigned long long>(o.paths), static_cast<long long>(o.best));
        std::fflush(stdout);
        const bool found = o.paths != 0 && o.best < 0;
        if (!o.replayMatches || found == c.expectsNoPath) {
            std::fprintf(stderr, "%s %s: wrong result (paths %llu, best %lld)\n", engine.c_str(),
                         c.name.c_str(), static_cast<unsigned long long>(o.paths),
                         static_cast<long long>(o.best));
            ok = false;
        }
    }
    return ok;
}

// One case of a program (this one or the other build) in a child process: its CSV line.
std::string runChild(const std::string& program, const std::string& name) {
    const std::string command = "PHASE1_BENCH_CASE='" + name + "' '" + program + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
        output += buffer.data();
    }
    const int status = ::pclose(pipe);
    std::string last;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.rfind("engine,", 0) != 0 && line[0] != '#') {
            last = line;
        }
    }
    return status == 0 ? last : std::string();
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) {
        result.push_back(field);
    }
    return result;
}

bool compare(const std::string& self, const std::string& other) {
    std::printf("build,%s\n", kHeader);
    bool ok = true;
    std::vector<double> ratios;
    std::vector<std::pair<std::string, double>> rows;
    const std::string onlyCase = env("PHASE1_BENCH_CASE");
    for (const Case& c : allCases()) {
        if (!onlyCase.empty() && onlyCase != c.name) {
            continue;
        }
        const std::string otherLine = runChild(other, c.name);
        const std::string selfLine = runChild(self, c.name);
        std::printf("other,%s\nthis,%s\n", otherLine.c_str(), selfLine.c_str());
        std::fflush(stdout);
        const std::vector<std::string> a = fields(otherLine);
        const std::vector<std::string> b = fields(selfLine);
        if (a.size() != 11 || b.size() != 11) {
            std::fprintf(stderr, "%s: a run failed\n", c.name.c_str());
            ok = false;
            continue;
        }
        if (a[10] != b[10]) {
            std::fprintf(stderr, "%s: best reduced cost %s (other) vs %s (this)\n",
                         c.name.c_str(), a[10].c_str(), b[10].c_str());
            ok = false;
        }
        const double ratio = std::atof(a[5].c_str()) / std::max(1e-3, std::atof(b[5].c_str()));
        ratios.push_back(ratio);
        rows.emplace_back(c.name, ratio);
    }
    std::printf("case,speed_up\n");
    for (const auto& [name, ratio] : rows) {
        std::printf("%s,%.2f\n", name.c_str(), ratio);
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        const std::size_t m = ratios.size();
        const double median =
            m % 2 == 1 ? ratios[m / 2] : 0.5 * (ratios[m / 2 - 1] + ratios[m / 2]);
        std::printf("median,%.2f\n", median);
    }
    return ok;
}

}  // namespace
}  // namespace tarvek

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--compare") {
        return tarvek::compare(argv[0], argv[2]) ? 0 : 1;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--compare OTHER_PROGRAM]\n", argv[0]);
        return 2;
    }
    return tarvek::runCases() ? 0 : 1;
}
