// Times graph preprocessing (window passes, dead ends, compaction) on seeded
// random time-window graphs, with the two window passes serial and
// concurrent. Prints a CSV header, then one line per case; exits non-zero
// when the preprocessed graph breaks a window invariant or the concurrent
// result differs from the serial one.
//
// Usage: tarvek_graph_preprocess_bench [vertices ...]   (default: 1000 10000 100000)

#include "graph/GraphPreprocessor.hpp"
#include "graph/GraphSupport.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using tarvek::Exec;
using tarvek::GraphMapper;
using tarvek::GraphPreprocessor;
using tarvek::GraphPreprocessorInterface;
using tarvek::GraphSupport;
using tarvek::IModel;
using tarvek::Logger;
using tarvek::Settings;
using tarvek::graph::GraphVE;
namespace model = tarvek::model;

struct Instance {
    std::vector<GraphVE::edge_info_type> edges;
    std::vector<GraphVE::vertex_info_type> vertices;
};

// Vertex i has its window around i * 10 (width up to 60); each vertex has
// four edges, mostly forward a few positions, one in eight backward (cycles),
// consuming 1..20. Source 0 opens at 0, target n-1 closes late.
Instance makeInstance(std::uint32_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int32_t> shift(-30, 30), width(0, 60), used(1, 20);
    std::uniform_int_distribution<std::uint32_t> ahead(1, 12), coin(0, 7);
    Instance instance;
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::int32_t centre = static_cast<std::int32_t>(v) * 10 + shift(rng);
        const std::int32_t lower = std::max(0, centre - width(rng) / 2);
        GraphVE::vertex_info_type info;
        info.id = v;
        info.value = {lower, lower + width(rng)};
        instance.vertices.push_back(info);
    }
    instance.vertices.front().value = {0, 0};
    instance.vertices.back().value = {0, static_cast<std::int32_t>(n) * 12 + 100};
    for (std::uint32_t u = 0; u + 1 < n; ++u) {
        for (int k = 0; k < 4; ++k) {
            std::uint32_t v = std::min(n - 1, u + ahead(rng));
            if (k > 0 && coin(rng) == 0) v = u > 12 ? u - ahead(rng) : u + 1;
            GraphVE::edge_info_type e;
            e.source_id = u;
            e.target_id = v;
            e.value.id = static_cast<std::uint32_t>(instance.edges.size());
            e.value.resources[0] = used(rng);
            e.value.cost = 1.0;
            instance.edges.push_back(e);
        }
    }
    return instance;
}

struct Outcome {
    std::uint64_t vertices = 0;
    std::uint64_t edges = 0;
    std::uint64_t checksum = 0;
    bool valid = true;
    double ms = 0;
};

// One preprocessing run on a fresh graph; only `preprocess` is timed.
Outcome run(const Instance& instance, unsigned threads) {
    Logger logger(6, 6, "");
    Settings settings;
    settings.NumThreads = threads;
    Exec exec(logger, settings);
    IModel iModel;
    GraphVE graph(instance.edges, instance.vertices, 0, false, true);
    model::GraphSourceTargets ends{{static_cast<model::VertexId>(instance.vertices.size() - 1)},
                                   0};
    GraphSupport<GraphVE> support(logger, settings, iModel, graph, ends, model::PathSense::Simple,
                                  false);
    GraphMapper<GraphVE> mapper(support, graph);
    GraphPreprocessor<GraphVE> pre(settings, exec, support, mapper, graph,
                                   GraphPreprocessorInterface::NegativeCostProp::Negative,
                                   {GraphPreprocessorInterface::RuleProp::VE}, true);
    pre.initialize();
    const auto start = std::chrono::steady_clock::now();
    pre.preprocess();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    Outcome outcome;
    outcome.ms = std::chrono::duration<double, std::milli>(elapsed).count();
    outcome.vertices = graph.num_vertices();
    outcome.edges = graph.num_edges();
    // Every kept vertex is reachable in time both ways, and every kept edge
    // can be used in time.
    for (std::size_t u = 0; u < graph.forward_graph.size(); ++u) {
        const auto& window = graph.forward_graph[u].value;
        outcome.valid = outcome.valid && window[0] <= window[1];
        outcome.checksum = outcome.checksum * 1000003 + static_cast<std::uint64_t>(window[0]) * 31 +
                           static_cast<std::uint64_t>(window[1]);
        for (const auto& e : graph.forward_graph[u].edges) {
            const auto& head = graph.forward_graph[e.target_id].value;
            outcome.valid = outcome.valid && std::int64_t{window[0]} + e.value.resources[0] <=
                                                 std::int64_t{head[1]};
            outcome.checksum = outcome.checksum * 1000003 + e.target_id;
        }
    }
    outcome.valid = outcome.valid && ends.source < outcome.vertices &&
                    ends.targets[0] < outcome.vertices && outcome.edges > 0;
    return outcome;
}

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    if (sizes.empty()) sizes = {1000, 10000, 100000};

    std::printf("case,instance,nodes,arcs,threads,median_ms,min_ms,kept_nodes,kept_arcs,"
                "maxrss_kb,checksum\n");
    bool ok = true;
    for (std::uint32_t n : sizes) {
        if (n < 16) {
            std::fprintf(stderr, "vertices must be at least 16\n");
            return 2;
        }
        const Instance instance = makeInstance(n, n);
        const int repeats = n <= 10000 ? 7 : 3;
        std::uint64_t serialChecksum = 0;
        for (unsigned threads : {1u, 8u}) {
            run(instance, threads);  // warm-up
            std::vector<double> ms;
            Outcome last;
            for (int r = 0; r < repeats; ++r) {
                last = run(instance, threads);
                ms.push_back(last.ms);
                if (!last.valid) ok = false;
            }
            std::sort(ms.begin(), ms.end());
            if (threads == 1) serialChecksum = last.checksum;
            if (last.checksum != serialChecksum) ok = false;
            // Far too little left means the instance, not preprocessing, failed.
            if (last.vertices < n / 4) ok = false;
            std::printf("preprocess_windows,random_tw_%u,%u,%zu,%u,%.3f,%.3f,%llu,%llu,%ld,%llu\n",
                        n, n, instance.edges.size(), threads, ms[ms.size() / 2], ms.front(),
                        static_cast<unsigned long long>(last.vertices),
                        static_cast<unsigned long long>(last.edges), maxRssKb(),
                        static_cast<unsigned long long>(last.checksum));
        }
    }
    if (!ok) {
        std::fprintf(stderr, "preprocessing result check failed\n");
        return 1;
    }
    return 0;
}
