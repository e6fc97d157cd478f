// The exact labeling engine side by side with Boost Graph's r_c_shortest_paths (when Boost's
// headers were found at configure time) on seeded resource-constrained shortest-path instances
// (PeerInstances.hpp), in one run on one machine. run_peers.py adds cspy and the summary.
//
// tarvek prices each instance as a user's model gets priced: a user graph with one capacity
// resource per instance resource (edge consumption, global limit) and a subproblem with one
// capacity rule per resource, converted by the factory (graph type 2 for one resource, the
// General configuration for more), preprocessed, and solved by the engine of the exact slot.
// The target's dual is large, so every path has a negative reduced cost and the cheapest
// pooled path is the cheapest feasible path. Set-up (conversion, preprocessing, engine
// initialisation) is timed apart from the solve; the solve is timed as the pricer drives it
// (support and filter cleared, setup data loaded, solve).
//
// Usage: tarvek_peers_bench [--write DIR] [--repeats N] [--budget-seconds S] [--only SUBSTRING]
//                           [--name NAME] [--sizes a,b,..] [--tools tarvek,boost] [--max-cols K]
//                           [--completion-bounds B] [--engine A] [--threads T]
//   --write DIR   also writes every instance to DIR/NAME.txt (read by run_peers.py)
//   --repeats N   timed solves per tool after one warm-up (default 5), stopping once they add up
//                 to S seconds (--budget-seconds, default 10); a warm-up longer than S is the
//                 only timing
//   --name NAME   only the instance of that exact name (--only: names containing the text)
//   --tools       the tools to run (default both; boost only when built with it; "none" only
//                 writes the instances)
//   --max-cols K  tarvek's Pricer_MaxNumCols (default 400, the solver's default: the engine
//                 pools the K cheapest paths; 1 asks for the cheapest path only, as the peers)
//   --completion-bounds B  tarvek's Spp_CompletionBounds (default 2, the solver's default; 0
//                 skips the bound search that every solve otherwise starts with)
//   --engine A    tarvek's Pricer_Algorithm: the exact engine priced (default 1, the
//                 dependency-scheduled engine; 2 the push engine, 3 the bucket-graph engine)
//   --threads T   tarvek's NumThreads (default 1; the push and bucket-graph engines run their
//                 two directions and their join in parallel above 1)
//
// Prints a CSV header and one line per tool and instance. Before printing it checks each
// tool's cheapest path by replaying it on the instance (a source-to-target walk within every
// limit, of the reported cost, no cheaper than the unconstrained path and no dearer than the
// reference path) and that the tools agree on the optimal cost; exits non-zero otherwise.

#include "PeerInstances.hpp"
#include "PeerTiming.hpp"
#ifdef TARVEK_PEERS_BOOST
#include "BoostPeer.hpp"
#endif

#include "graph/GraphSupportInterface.hpp"
#include "instance/Factory.hpp"
#include "instance/GraphInstance.hpp"
#include "instance/GraphModel.hpp"
#include "instance/SubproblemInstance.hpp"
#include "labeling/bucket/BucketEngine.hpp"
#include "labeling/push/PushEngine.hpp"
#include "labeling/scheduled/ScheduledEngine.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvek::bench {
namespace {

// Far above any path's cost (at most a few tens of thousands): every path is improving.
constexpr double kTargetDual = 1.0e6;
constexpr double kScale = 1.0e6;

// Labels made by the exact engine's last solve (0 for an engine it does not know).
template <class Config>
std::uint64_t labelsCreatedBy(const RcsppInterface& engine) {
    if (const auto* scheduled = dynamic_cast<const ScheduledEngine<Config>*>(&engine)) {
        return scheduled->labelsCreated();
    }
    if (const auto* push = dynamic_cast<const PushEngine<Config>*>(&engine)) {
        return push->labelsCreated();
    }
    if (const auto* bucket = dynamic_cast<const BucketEngine<Config>*>(&engine)) {
        return bucket->labelsCreated();
    }
    return 0;
}

struct TarvekOptions {
    std::uint32_t maxCols = 400;
    std::uint32_t completionBounds = 2;
    std::uint32_t engine = 1;
    std::uint32_t threads = 1;
    // A hop resource first (one unit per edge, limit n - 1, which no simple path passes), as a
    // model must give when no resource of its own consumes on every cycle edge.
    bool hop = false;
};

ToolResult runTarvek(const PeerInstance& instance, int repeats, double budgetMs,
                     const TarvekOptions& options) {
    ToolResult result;
    Logger logger(6, 6, "");  // off: the run is timed
    Settings settings;
    settings.NumThreads = options.threads;
    settings.Pricer_Algorithm = options.engine;
    const std::uint32_t maxCols = options.maxCols;
    const std::uint32_t completionBounds = options.completionBounds;
    settings.Pricer_MaxNumCols = maxCols;
    settings.Spp_CompletionBounds = completionBounds;
    Exec exec(logger, settings);
    const auto setupStart = std::chrono::steady_clock::now();
    IModel model("peers");

    std::vector<IEdge> edges;
    std::vector<double> costs;
    for (std::uint32_t e = 0; e < instance.ends.size(); ++e) {
        edges.push_back(IEdge{EdgeId{e}, VertexId{instance.ends[e].first},
                              VertexId{instance.ends[e].second}, GraphId{0}});
        costs.push_back(static_cast<double>(instance.costs[e]));
    }
    std::vector<IResource> resources;
    std::vector<IRule> rules;
    if (options.hop) {
        resources.emplace_back(
            std::vector<std::vector<std::int32_t>>{},
            std::vector<std::vector<std::int32_t>>{
                std::vector<std::int32_t>(instance.ends.size(), 1)},
            std::vector<std::int32_t>{static_cast<std::int32_t>(instance.vertices) - 1}, 1, "hop");
        rules.emplace_back(IRule::Type::Capacity, std::vector<std::string>{"hop"}, "cap_hop");
    }
    for (std::uint32_t k = 0; k < instance.resources; ++k) {
        std::vector<std::int32_t> use;
        for (std::uint32_t e = 0; e < instance.ends.size(); ++e) {
            use.push_back(instance.use(e, k));
        }
        const std::string id = "r" + std::to_string(k);
        resources.emplace_back(std::vector<std::vector<std::int32_t>>{},
                               std::vector<std::vector<std::int32_t>>{std::move(use)},
                               std::vector<std::int32_t>{instance.limits[k]}, 1, id);
        rules.emplace_back(IRule::Type::Capacity, std::vector<std::string>{id}, "cap_" + id);
    }
    const IGraph& graph = model.addGraph(std::move(edges), std::move(costs), {},
                                         std::move(resources), IGraph::PathSense::NoneType);
    model.addSubproblem(graph, VertexId{instance.source}, VertexId{instance.target}, 1.0, 0.0,
                        1.0, IVariable::Domain::Integer, rules, rules);
    const instance::Factory::InstanceShape shape =
        instance::Factory::getInstanceShape(graph, model.subproblems(), model.constraints());
    instance::GraphInstance graphInstance(logger, settings, shape.type, shape.orderingResource);
    std::unique_ptr<GraphInterface> container = graphInstance.createGraph(graph);
    instance::SubproblemInstance subproblem(logger, settings, exec, graphInstance, false);
    model::GraphModel g = subproblem.createGraphModel(model.subproblems()[0], *container, model);
    g.graphPreprocessor->initialize();
    g.graphPreprocessor->preprocess();
    g.initializeRcspp();
    g.graphSupport->setTargetDuals({kTargetDual});
    g.graphSupport->setDuals({}, {}, false);
    result.setupMs = millisecondsSince(setupStart);

    model::SppInfo& exact = g.shortestPaths[model::ShortestPaths::kExactSlot];
    RcsppInterface& engine = *exact.rcspp;
    const auto solve = [&] {
        engine.clearGraphSupport();
        engine.clearFilter();
        engine.setFilter(exact.filterSize);
        engine.setDomLimit(exact.domLimit);
        engine.setLabelLimit(exact.labelLimit);
        g.setupData();
        engine.solve();
    };
    // The warm-up allocates stores and buckets once.
    timeRuns(result, repeats, budgetMs, solve);
    // Graph type 2 prices in the VE configuration, every other instance in General.
    result.labels = labelsCreatedBy<VE>(engine) + labelsCreatedBy<General>(engine);
    const std::vector<Path<>>& paths = engine.getPaths();
    result.paths = paths.size();
    const Path<>* best = nullptr;
    for (const Path<>& path : paths) {
        if (best == nullptr || path.cost < best->cost) {
            best = &path;
        }
    }
    if (best != nullptr) {
        result.found = true;
        for (const std::uint32_t e : best->edges) {
            for (const model::EdgeId outer : g.graphMapper->edgeInnerToOuterId(e)) {
                result.edges.push_back(outer);
            }
        }
        // The pooled reduced cost less the target's dual, back in model units.
        result.cost = std::llround(static_cast<double>(best->cost) / kScale + kTargetDual);
    }
    return result;
}

struct Options {
    std::string writeDir;
    std::string only;
    int repeats = 5;
    double budgetMs = 10'000.0;
    std::string name;
    TarvekOptions tarvek;
    bool runTarvek = true;
    bool boost = true;
    std::vector<std::uint32_t> sizes{100, 200, 500};
    bool freeFirst = false;
};

bool checkResult(const PeerInstance& instance, const char* tool, const ToolResult& r) {
    if (!r.found) {
        std::fprintf(stderr, "%s %s: no path found\n", tool, instance.name.c_str());
        return false;
    }
    if (!feasiblePath(instance, r.edges)) {
        std::fprintf(stderr, "%s %s: the cheapest path is not a feasible path\n", tool,
                     instance.name.c_str());
        return false;
    }
    const std::int64_t replayed = pathUse(instance, r.edges).first;
    if (replayed != r.cost || r.cost < instance.unconstrainedCost ||
        r.cost > instance.referenceCost) {
        std::fprintf(stderr, "%s %s: cost %lld, replayed %lld, expected within [%lld, %lld]\n",
                     tool, instance.name.c_str(), static_cast<long long>(r.cost),
                     static_cast<long long>(replayed),
                     static_cast<long long>(instance.unconstrainedCost),
                     static_cast<long long>(instance.referenceCost));
        return false;
    }
    return true;
}

void printLine(const PeerInstance& instance, const char* tool, const ToolResult& r,
               std::uint32_t threads = 1) {
    std::printf("%s,%s,%s,%u,%zu,%u,%d,%u,%.3f,%.3f,%.3f,%llu,%llu,%lld\n", tool,
                instance.name.c_str(), familyName(instance.family), instance.vertices,
                instance.ends.size(), instance.resources, instance.cyclic ? 1 : 0, threads, r.setupMs, r.median(), r.minimum(),
                static_cast<unsigned long long>(r.labels),
                static_cast<unsigned long long>(r.paths), static_cast<long long>(r.cost));
    std::fflush(stdout);
}

bool benchInstance(const PeerInstance& instance, const Options& options) {
    if (!options.writeDir.empty()) {
        writeInstance(instance, options.writeDir + "/" + instance.name + ".txt");
    }
    bool ok = true;
    ToolResult tarvek;
    if (options.runTarvek) {
        tarvek = runTarvek(instance, options.repeats, options.budgetMs, options.tarvek);
        ok = checkResult(instance, "tarvek", tarvek) && ok;
        printLine(instance, "tarvek", tarvek, options.tarvek.threads);
    }
#ifdef TARVEK_PEERS_BOOST
    if (!options.boost) {
        return ok;
    }
    const ToolResult boost = runBoost(instance, options.repeats, options.budgetMs);
    ok = checkResult(instance, "boost", boost) && ok;
    printLine(instance, "boost", boost);
    if (options.runTarvek && boost.cost != tarvek.cost) {
        std::fprintf(stderr, "%s: optimal cost differs: tarvek %lld, boost %lld\n",
                     instance.name.c_str(), static_cast<long long>(tarvek.cost),
                     static_cast<long long>(boost.cost));
        ok = false;
    }
#endif
    return ok;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--write" && hasValue) {
            options.writeDir = argv[++i];
        } else if (arg == "--repeats" && hasValue) {
            options.repeats = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--tools" && hasValue) {
            const std::string tools = argv[++i];
            options.runTarvek = tools.find("tarvek") != std::string::npos;
            options.boost = tools.find("boost") != std::string::npos;
        } else if (arg == "--max-cols" && hasValue) {
            options.tarvek.maxCols =
                static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--completion-bounds" && hasValue) {
            options.tarvek.completionBounds =
                static_cast<std::uint32_t>(std::max(0, std::atoi(argv[++i])));
        } else if (arg == "--engine" && hasValue) {
            options.tarvek.engine = static_cast<std::uint32_t>(std::max(0, std::atoi(argv[++i])));
        } else if (arg == "--threads" && hasValue) {
            options.tarvek.threads =
                static_cast<std::uint32_t>(std::max(1, std::atoi(argv[++i])));
        } else if (arg == "--free-first") {
            options.freeFirst = true;
        } else if (arg == "--hop") {
            options.tarvek.hop = true;
        } else if (arg == "--only" && hasValue) {
            options.only = argv[++i];
        } else if (arg == "--name" && hasValue) {
            options.name = argv[++i];
        } else if (arg == "--budget-seconds" && hasValue) {
            options.budgetMs = std::max(0.0, std::atof(argv[++i])) * 1000.0;
        } else if (arg == "--sizes" && hasValue) {
            options.sizes.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');) {
                options.sizes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
            }
        } else {
            std::fprintf(stderr,
                         "usage: %s [--write DIR] [--repeats N] [--budget-seconds S] "
                         "[--only SUBSTRING] [--name NAME] [--sizes 100,200,500] [--tools tarvek,boost] [--max-cols K] "
                         "[--completion-bounds B] [--engine A] [--threads T] [--free-first] [--hop]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return options;
}

}  // namespace
}  // namespace tarvek::bench

int main(int argc, char** argv) {
    using namespace tarvek::bench;
    const Options options = parse(argc, argv);
    std::printf("case,instance,family,nodes,arcs,resources,cyclic,threads,setup_ms,median_ms,min_ms,"
                "labels,paths,best_cost\n");
    bool ok = true;
    try {
        const auto bench = [&](std::uint32_t n, std::uint32_t resources, PeerFamily family) {
            const PeerInstance instance = peerInstance(n, resources, family, 1, options.freeFirst);
            const bool named = options.name.empty() || instance.name == options.name;
            const bool matched =
                options.only.empty() || instance.name.find(options.only) != std::string::npos;
            if (named && matched) {
                ok = benchInstance(instance, options) && ok;
            }
        };
        for (const std::uint32_t n : options.sizes) {
            for (const std::uint32_t resources : {1U, 2U, 5U, 10U}) {
                for (const PeerFamily family : {PeerFamily::Dag, PeerFamily::Cyc}) {
                    bench(n, resources, family);
                }
            }
            // Tight limits on long optimal paths through cycles, with the fewest and the most
            // resources (ten up to 200 vertices: at 500 a single exact run takes minutes).
            bench(n, 1, PeerFamily::Long);
            if (n <= 200) {
                bench(n, 10, PeerFamily::Long);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvek_peers_bench: %s\n", e.what());
        return 1;
    }
    return ok ? 0 : 1;
}
