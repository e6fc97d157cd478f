// Branch-and-price on the generated routing families (clustered or random customers, tight or wide
// windows; tests/support/RoutingMasters.hpp), 25 and 50 customers, solved through IModel::solve
// with one thread and with up to eight, default settings and a time limit per solve
// (TREE_BENCH_TIME_LIMIT seconds, default 20). TREE_BENCH_CUSTOMERS picks one size,
// TREE_BENCH_FAMILY one family (its name), TREE_BENCH_SEED the instance (default 1),
// TREE_BENCH_HEURISTICS=1 turns on dives at every node and a restricted MIP every 10th node.
//
// Per solve one CSV line: the status (and whether it is optimal), seconds, the nodes solved (the
// tree's node lines) and nodes per second, the time split of the search from the tree's
// "Tree time:" line (LP of the node masters, pricing, strong branching, heuristics, the rest of the
// run), the time of the first node line with an incumbent and that incumbent's gap to the final
// lower bound. A build whose tree writes no time split prints "-" there, so the same program
// measures an older build too. The program fails when a solve reports a cost below its own
// lower bound or no node line at all.

#include "model/IModel.hpp"
#include "support/RoutingMasters.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvek {
namespace {

std::string field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    if (at == std::string::npos) return "";
    const auto from = at + key.size() + 1;
    return line.substr(from, line.find_first_of(",%s\n", from) - from);
}

std::optional<double> number(const std::string& text) {
    if (text.empty() || text == "-" || text == "inf" || text == "-inf") return std::nullopt;
    return std::atof(text.c_str());
}

std::string seconds(std::optional<double> value) {
    if (!value) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", *value);
    return buffer;
}

bool run(testing::RoutingFamily family, std::uint32_t customers, std::uint64_t seed, std::uint32_t threads,
         std::uint32_t timeLimit, bool withHeuristics) {
    const testing::RoutingSpec spec = testing::routingFamilySpec(family, customers, seed);
    testing::RoutingGraph graph = testing::routingUserGraph(spec);
    const std::string log = "/tmp/tarvek_tree_bench_" + std::to_string(::getpid()) + ".log";
    std::remove(log.c_str());
    // The model lives in its own scope: its logger writes the file completely only when it goes.
    auto model = std::make_unique<IModel>("routing");
    model->setParam("LogLevel", 6u);
    model->setParam("LogLevelFile", 2u);
    model->setParam("LogFilepath", log);
    model->setParam("NumThreads", threads);
    model->setParam("TimeLimit", timeLimit);
    if (withHeuristics) {
        // What the README advises for a hard model: dives at every node, a restricted MIP now
        // and then.
        model->setParam("PrimalHeu_DiveFrequency", 1u);
        model->setParam("PrimalHeu_RestrictedMipFrequency", 10u);
    }
    testing::buildRoutingModel(*model, spec, graph.user, std::move(graph.neighbourhoods));
    const auto start = std::chrono::steady_clock::now();
    const IModel::Status status = model->solve();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::optional<double> best =
        model->getNumSolutions() > 0 ? std::optional<double>(model->getSolution(0)->cost) : std::nullopt;
    model.reset();

    std::uint64_t nodes = 0;
    std::optional<double> firstTime, firstCost, lowerBound;
    std::optional<double> masterLp, pricing, strongBranching, heuristics;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("] Node ") != std::string::npos) {
            ++nodes;
            if (const auto glb = number(field(line, "GLB"))) lowerBound = glb;
            const std::optional<double> gub = number(field(line, "GUB"));
            if (gub && !firstCost) {
                firstCost = gub;
                firstTime = number(field(line, "TotalTime"));
            }
        } else if (line.find("] Tree time:") != std::string::npos) {
            masterLp = number(field(line, "masterLp"));
            pricing = number(field(line, "pricing"));
            strongBranching = number(field(line, "strongBranching"));
            heuristics = number(field(line, "heuristics"));
        } else if (line.find("] Completed") != std::string::npos) {
            if (const auto glb = number(field(line, "GLB"))) lowerBound = glb;
        }
    }
    std::remove(log.c_str());
    std::optional<double> rest;
    if (masterLp && pricing && strongBranching && heuristics)
        rest = total - *masterLp - *pricing - *strongBranching - *heuristics;
    const auto share = [&](std::optional<double> part) -> std::string {
        if (!part) return "-";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", 100.0 * *part / total);
        return buffer;
    };
    std::optional<double> firstGap;
    if (firstCost && lowerBound) firstGap = 100.0 * (*firstCost - *lowerBound) / std::max(1.0, std::abs(*firstCost));
    const bool optimal = status == IModel::Status::Optimal;
    std::printf("%s,%u,%llu,%u,%d,%d,%.3f,%llu,%.1f,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n",
                testing::routingFamilyName(family), customers, static_cast<unsigned long long>(seed), threads,
                static_cast<int>(status), optimal ? 1 : 0, total, static_cast<unsigned long long>(nodes),
                static_cast<double>(nodes) / total, best ? seconds(best).c_str() : "-",
                seconds(lowerBound).c_str(), seconds(masterLp).c_str(), seconds(pricing).c_str(),
                seconds(strongBranching).c_str(), seconds(heuristics).c_str(), seconds(rest).c_str(),
                share(strongBranching).c_str(), share(rest).c_str(), seconds(firstTime).c_str(),
                seconds(firstGap).c_str(), seconds(firstCost).c_str());
    std::fflush(stdout);
    // A cost below the proven lower bound, or a search that solved no node, is a fault.
    if (nodes == 0) return false;
    if (best && lowerBound && *best < *lowerBound - 1e-6 * std::max(1.0, std::abs(*best))) return false;
    return true;
}

}  // namespace
}  // namespace tarvek

int main() {
    using tarvek::testing::RoutingFamily;
    std::vector<std::uint32_t> sizes{25, 50};
    if (const char* one = std::getenv("TREE_BENCH_CUSTOMERS")) sizes = {static_cast<std::uint32_t>(std::atoi(one))};
    std::vector<RoutingFamily> families{RoutingFamily::ClusteredTight, RoutingFamily::RandomTight,
                                        RoutingFamily::ClusteredWide, RoutingFamily::RandomWide};
    if (const char* name = std::getenv("TREE_BENCH_FAMILY")) {
        std::erase_if(families, [&](RoutingFamily f) { return std::string(tarvek::testing::routingFamilyName(f)) != name; });
    }
    std::uint64_t seed = 1;
    if (const char* s = std::getenv("TREE_BENCH_SEED")) seed = std::strtoull(s, nullptr, 10);
    std::uint32_t limit = 20;
    if (const char* t = std::getenv("TREE_BENCH_TIME_LIMIT")) limit = static_cast<std::uint32_t>(std::atoi(t));
    const char* heuristicsVar = std::getenv("TREE_BENCH_HEURISTICS");
    const bool heuristics = heuristicsVar != nullptr && std::string(heuristicsVar) == "1";
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::uint32_t many = std::min(8U, cores);
    std::printf("# machine: %u hardware threads; time limit %u s per solve; heuristics %s\n", cores, limit,
                heuristics ? "on (dives every node, restricted MIP every 10th)" : "at their defaults");
    std::printf("family,customers,seed,threads,status,optimal,seconds,nodes,nodesPerSecond,best,lowerBound,"
                "masterLpS,pricingS,strongBranchingS,heuristicsS,restS,strongBranchingPct,restPct,"
                "firstIncumbentS,firstIncumbentGapPct,firstIncumbent\n");
    bool ok = true;
    for (const std::uint32_t customers : sizes)
        for (const RoutingFamily family : families)
            for (const std::uint32_t threads : {1U, many}) ok = tarvek::run(family, customers, seed, threads, limit, heuristics) && ok;
    return ok ? 0 : 1;
}
