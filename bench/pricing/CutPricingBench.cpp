// Exact pricing of routing roots once subset-row cuts are priced: classic routing instances with
// time windows (files in the classic text layout: vehicle count and capacity, then one line per
// site "number x y demand ready due service", the depot first), built as the classic routing
// benchmark builds them (bench/solver/time_limits.py): one graph from the depot to its copy,
// travel cost the distance truncated to tenths, travel time in tenths plus the tail's service,
// the demand consumed at the customers against the capacity, ng-routes over each customer's 8
// nearest customers, every customer covered once and any number of routes.
//
// The root is solved with the routing settings (subset-row cuts, Master_NgSet_SepBeforeExact
// false, Master_Cut_LimitIteration 20, Master_Cut_MinViolation 0.02, one thread unless told otherwise). Before the
// pricing rounds CUT_PRICING_ROUNDS (default "1,5,20") after the first cut round, the duals of
// the round are priced exactly (Pricer::solveExcluding, no edge left out) CUT_PRICING_REPEATS
// times (default 3), and one CSV line is printed: instance, customers, engine, round, cut rows,
// median and minimum ms of one exact call, its least thread CPU time in ms, labels created and
// kept, labels kept per vertex, paths pooled and the best pooled reduced cost. The root stops
// after the last of those rounds (paths: those of the last repeat). Exits non-zero when the
// repeats disagree on the best reduced cost.
//
// Arguments: pairs FILE CUSTOMERS (the first CUSTOMERS customers of FILE). Environment:
// CUT_PRICING_ALGORITHM the exact engine (Pricer_Algorithm, default 1), CUT_PRICING_NEIGHBOURS
// the neighbourhood size (default 8; 0 for elementary routes), CUT_PRICING_THREADS the solver's
// thread count (default 1; above 1 the CPU column counts the calling thread only).
//
//     build/relwithdebinfo/bench/pricing/tarvek_cut_pricing_bench
//         FOLDER/solomon_50/R208.txt 50
//
// A generated instance of one of the six classic shapes is written in that layout by
// bench/pricing/classic_shape_file.py.

#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "master/Master.hpp"
#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <ctime>
#include <tuple>
#include <vector>

namespace tarvek {
namespace {

struct Site {
    int x = 0, y = 0, demand = 0, ready = 0, due = 0, service = 0;
};

struct Classic {
    int capacity = 0;
    std::vector<Site> sites;  // the depot first
};

Classic readClassic(const std::string& path, std::uint32_t customers) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    Classic classic;
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<long> values;
        std::string word;
        bool numeric = true;
        while (fields >> word) {
            char* end = nullptr;
            const long value = std::strtol(word.c_str(), &end, 10);
            if (end == word.c_str() || *end != '\0') {
                numeric = false;
                break;
            }
            values.push_back(value);
        }
        if (!numeric || values.empty()) continue;
        if (!header) {
            if (values.size() != 2) throw std::runtime_error(path + ": no vehicle line");
            classic.capacity = static_cast<int>(values[1]);
            header = true;
        } else if (values.size() >= 7 && classic.sites.size() <= customers) {
            classic.sites.push_back(Site{static_cast<int>(values[1]), static_cast<int>(values[2]),
                                         static_cast<int>(values[3]), static_cast<int>(values[4]),
                                         static_cast<int>(values[5]), static_cast<int>(values[6])});
        }
    }
    if (classic.sites.size() != customers + 1) throw std::runtime_error(path + ": too few customers");
    return classic;
}

int tenths(const Site& a, const Site& b) {
    const long dx = a.x - b.x, dy = a.y - b.y;
    auto root = static_cast<long>(std::sqrt(static_cast<double>(100 * (dx * dx + dy * dy))));
    while (root * root > 100 * (dx * dx + dy * dy)) --root;
    while ((root + 1) * (root + 1) <= 100 * (dx * dx + dy * dy)) ++root;
    return static_cast<int>(root);
}

testing::RoutingGraph classicGraph(const Classic& classic, std::uint32_t neighbours) {
    const auto n = static_cast<std::uint32_t>(classic.sites.size() - 1);
    const std::uint32_t home = n + 1;
    std::vector<Site> at = classic.sites;
    at.push_back(classic.sites[0]);
    testing::ResourceUserGraph g;
    g.numVertices = n + 2;
    std::vector<std::int32_t> times;
    for (std::uint32_t a = 0; a <= n; ++a) {
        for (std::uint32_t b = 1; b <= home; ++b) {
            if (a == b || (a == 0 && b == home)) continue;
            const int d = tenths(at[a], at[b]);
            g.ends.emplace_back(a, b);
            g.costs.push_back(d / 10.0);
            times.push_back(d + 10 * at[a].service);
        }
    }
    std::vector<std::int32_t> ready, due, demand;
    for (std::uint32_t v = 0; v <= home; ++v) {
        ready.push_back(10 * at[v].ready);
        due.push_back(10 * at[v].due);
        demand.push_back(v == 0 || v == home ? 0 : at[v].demand);
    }
    g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{ready, due},
                             std::vector<std::vector<std::int32_t>>{times}, std::vector<std::int32_t>{},
                             1, "time");
    g.resources.emplace_back(std::vector<std::vector<std::int32_t>>{demand},
                             std::vector<std::vector<std::int32_t>>{},
                             std::vector<std::int32_t>{classic.capacity}, 1, "load");
    g.feasibilityRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    g.updateRules.push_back(IRule(IRule::Type::Window, {"time"}, "window"));
    g.feasibilityRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "capacity"));
    g.updateRules.push_back(IRule(IRule::Type::Capacity, {"load"}, "capacity"));
    testing::RoutingGraph result{std::move(g), {}};
    if (neighbours != 0) {
        for (std::uint32_t v = 0; v <= home; ++v) {
            std::vector<VertexId> list{VertexId{v}};
            if (v != 0 && v != home) {
                std::vector<std::pair<int, std::uint32_t>> byDistance;
                for (std::uint32_t w = 1; w <= n; ++w) {
                    if (w != v) byDistance.emplace_back(tenths(at[v], at[w]), w);
                }
                std::stable_sort(byDistance.begin(), byDistance.end(),
                                 [](const auto& p, const auto& q) { return p.first < q.first; });
                for (std::size_t k = 0; k < byDistance.size() && k < neighbours; ++k)
                    list.push_back(VertexId{byDistance[k].second});
            }
            result.neighbourhoods.push_back(std::move(list));
        }
    }
    return result;
}

struct Counts {
    std::uint64_t created = 0;
    std::uint64_t kept = 0;
};

template <class Config>
bool countsOf(RcsppInterface* engine, Counts& counts) {
    if (auto* e = dynamic_cast<ScheduledEngine<Config>*>(engine)) {
        counts = {e->labelsCreated(), e->labelsKept()};
        return true;
    }
    if (auto* e = dynamic_cast<BucketEngine<Config>*>(engine)) {
        counts = {e->labelsCreated(), e->labelsKept()};
        return true;
    }
    if (auto* e = dynamic_cast<PushEngine<Config>*>(engine)) {
        counts = {e->labelsCreated(), e->labelsKept()};
        return true;
    }
    return false;
}

Counts engineCounts(RcsppInterface* engine) {
    Counts counts;
    (countsOf<VE>(engine, counts) || countsOf<VE_S>(engine, counts) ||
     countsOf<VE_GV>(engine, counts) || countsOf<VE_GV_S>(engine, counts) ||
     countsOf<General>(engine, counts) || countsOf<General_S>(engine, counts));
    return counts;
}

std::vector<std::uint32_t> roundsToMeasure() {
    const char* text = std::getenv("CUT_PRICING_ROUNDS");
    std::vector<std::uint32_t> rounds;
    std::stringstream list(text == nullptr ? "1,5,20" : text);
    std::string item;
    while (std::getline(list, item, ',')) rounds.push_back(static_cast<std::uint32_t>(std::stoul(item)));
    std::sort(rounds.begin(), rounds.end());
    return rounds;
}

// CPU time of the calling thread (the exact engines of one thread price on it): on a loaded
// machine it varies less than the wall time.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return 1e3 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec);
}

std::uint32_t envNumber(const char* name, std::uint32_t fallback) {
    const char* text = std::getenv(name);
    return text == nullptr ? fallback : static_cast<std::uint32_t>(std::stoul(text));
}

bool benchInstance(const std::string& path, std::uint32_t customers) {
    const std::uint32_t algorithm = envNumber("CUT_PRICING_ALGORITHM", 1);
    const std::uint32_t repeats = std::max<std::uint32_t>(1, envNumber("CUT_PRICING_REPEATS", 3));
    const std::vector<std::uint32_t> rounds = roundsToMeasure();
    const Classic classic = readClassic(path, customers);
    testing::RoutingSpec spec;
    spec.customers = customers;
    spec.vehicles = customers;
    spec.algorithm = algorithm;
    const int threads = static_cast<int>(std::max<std::uint32_t>(1, envNumber("CUT_PRICING_THREADS", 1)));
    testing::RoutingMaster m(spec, classicGraph(classic, envNumber("CUT_PRICING_NEIGHBOURS", 8)), threads);
    // Routes cost their edges only, as in the classic instances.
    m.graphModels[0].objectives.assign(m.graphModels[0].objectives.size(), 0.0);
    Settings& settings = m.model.settings;
    settings.Master_Cut_UseSubsetRow = true;
    settings.Master_NgSet_SepBeforeExact = false;
    settings.Master_Cut_LimitIteration = 20;
    settings.Master_Cut_MinViolation = 0.02;
    testing::RootMaster root(m);
    const std::size_t baseRows = m.mapper.getRowPool().items.size();
    std::string name = path.substr(path.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));

    bool ok = true;
    std::uint32_t roundsSinceCuts = 0;
    std::size_t next = 0;
    auto hooks = std::make_shared<MasterHooks>();
    hooks->pricingFilter = [&](const MasterHookView& view, const std::vector<RowDual>& duals,
                               std::vector<bool>&) {
        const std::size_t rows = view.dataMapper.getRowPool().items.size();
        if (view.inPhaseI || rows == baseRows || next == rounds.size()) return;
        ++roundsSinceCuts;
        if (roundsSinceCuts != rounds[next]) return;
        ++next;
        std::vector<double> times;
        std::vector<double> cpuTimes;
        std::size_t paths = 0;
        std::int64_t best = 0;
        Counts counts;
        for (std::uint32_t r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMs();
            Pricer::ExcludingSearch found =
                root.pricer->solveExcluding(0, duals, m.mapper.getRowPool(), true, false, {}, 0);
            cpuTimes.push_back(threadCpuMs() - cpuStart);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            const std::int64_t cheapest = found.paths.empty() ? 0 : found.paths.front().cost;
            // The paths pooled besides the cheapest may differ between repeats with the same
            // duals (seen on a generated 100-customer instance, on main as well); the
            // cheapest may not.
            if (r != 0 && cheapest != best) {
                std::fprintf(stderr, "%s: repeats disagree (best %lld vs %lld)\n", name.c_str(),
                             static_cast<long long>(cheapest), static_cast<long long>(best));
                ok = false;
            }
            best = cheapest;
            paths = found.paths.size();
            counts = engineCounts(m.graphModels[0].shortestPaths[4].rcspp.get());
        }
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        std::printf("%s,%u,%u,%u,%zu,%.1f,%.1f,%.1f,%llu,%llu,%.1f,%zu,%lld\n", name.c_str(), customers,
                    algorithm, rounds[next - 1], rows - baseRows, times[times.size() / 2], times.front(),
                    cpuTimes.front(),
                    static_cast<unsigned long long>(counts.created), static_cast<unsigned long long>(counts.kept),
                    static_cast<double>(counts.kept) / (customers + 2), paths, static_cast<long long>(best));
        std::fflush(stdout);
        // The last round measured ends the root.
        if (next == rounds.size()) root.context.deadline = Deadline(Timer::now());
    };
    root.master.setHooks(hooks);
    root.master.solve();
    if (next != rounds.size()) {
        std::fprintf(stderr, "%s: the root ended after %u pricing rounds with cuts\n", name.c_str(),
                     roundsSinceCuts);
    }
    return ok;
}

}  // namespace
}  // namespace tarvek

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s FILE CUSTOMERS [FILE CUSTOMERS ...]\n", argv[0]);
        return 2;
    }
    std::printf("instance,customers,algorithm,round,cut_rows,median_ms,min_ms,min_cpu_ms,labels_created,"
                "labels_kept,kept_per_vertex,paths,best_reduced_cost\n");
    bool ok = true;
    for (int a = 1; a + 1 < argc; a += 2) {
        ok = tarvek::benchInstance(argv[a], static_cast<std::uint32_t>(std::stoul(argv[a + 1]))) && ok;
    }
    return ok ? 0 : 1;
}
