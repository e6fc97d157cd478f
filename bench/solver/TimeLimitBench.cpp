// How closely a solve keeps its time limit: generated vehicle-routing models too hard to finish
// in a few seconds (a depot and 40, 60 and 100 customers on a 20 x 20 grid, wide time windows,
// capacity 20, ng-routes with the 8 nearest neighbours) solved through IModel::solve with
// TimeLimit 1 to 5 s, with one thread and with up to eight, and with each exact engine
// (Pricer_Algorithm 0, 2, 3). Prints per solve the requested limit, the elapsed time, their
// ratio, the status and whether a solution came back (with its cost). Then the machine: thread
// count and processor model. TIME_LIMIT_BENCH_CUSTOMERS picks one size, TIME_LIMIT_BENCH_MAX the
// largest limit, TIME_LIMIT_BENCH_LOG a folder for debug logs.

#include "model/IModel.hpp"
#include "support/RoutingMasters.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvek {
namespace {

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

struct Totals {
    std::uint32_t solves = 0;
    std::uint32_t withSolution = 0;
    std::uint32_t withinSlack = 0;
    double worstRatio = 0.0;
};

void run(std::uint32_t customers, std::uint32_t threads, std::uint32_t algorithm, std::uint32_t limit,
         Totals& totals) {
    testing::RoutingSpec spec = testing::benchRoutingSpec(customers, algorithm);
    spec.windowWidth = 70;
    spec.capacity = 20;
    testing::RoutingGraph graph = testing::routingUserGraph(spec);
    auto model = std::make_unique<IModel>("routing");
    model->setParam("LogLevel", 6u);
    // TIME_LIMIT_BENCH_LOG names a folder for one debug log per solve.
    if (const char* folder = std::getenv("TIME_LIMIT_BENCH_LOG")) {
        model->setParam("LogLevelFile", 1u);
        model->setParam("LogFilepath", std::string(folder) + "/time_limit_" + std::to_string(customers) + "_" +
                                           std::to_string(threads) + "_" + std::to_string(algorithm) + "_" +
                                           std::to_string(limit) + ".log");
    } else {
        model->setParam("LogLevelFile", 6u);
    }
    model->setParam("NumThreads", threads);
    model->setParam("Pricer_Algorithm", algorithm);
    model->setParam("TimeLimit", limit);
    testing::buildRoutingModel(*model, spec, graph.user, std::move(graph.neighbourhoods));
    const auto start = std::chrono::steady_clock::now();
    const IModel::Status status = model->solve();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool found = model->getNumSolutions() > 0;
    const std::string best = found ? std::to_string(model->getSolution(0)->cost) : "-";
    const double ratio = seconds / limit;
    ++totals.solves;
    totals.withSolution += found ? 1 : 0;
    totals.withinSlack += seconds <= 1.1 * limit + 1.0 ? 1 : 0;
    totals.worstRatio = std::max(totals.worstRatio, ratio);
    std::printf("%u,%u,%u,%u,%.3f,%.3f,%s,%s,%s\n", customers, threads, algorithm, limit, seconds, ratio,
                statusName(status), found ? "yes" : "no", best.c_str());
    std::fflush(stdout);
}

}  // namespace
}  // namespace tarvek

int main() {
    std::vector<std::uint32_t> sizes{40, 60, 100};
    if (const char* one = std::getenv("TIME_LIMIT_BENCH_CUSTOMERS")) sizes = {static_cast<std::uint32_t>(std::atoi(one))};
    std::uint32_t maxLimit = 5;
    if (const char* m = std::getenv("TIME_LIMIT_BENCH_MAX")) maxLimit = static_cast<std::uint32_t>(std::atoi(m));
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::uint32_t many = std::min(8U, cores);
    std::printf("customers,threads,algorithm,limit,seconds,ratio,status,solution,cost\n");
    tarvek::Totals totals;
    for (const std::uint32_t customers : sizes) {
        for (std::uint32_t limit = 1; limit <= maxLimit; ++limit) {
            for (const std::uint32_t algorithm : {0U, 2U, 3U}) tarvek::run(customers, 1, algorithm, limit, totals);
            tarvek::run(customers, many, 0, limit, totals);
        }
    }
    std::printf("# %u solves: %u within 10%% + 1 s of the limit, worst elapsed/limit %.3f, %u with a solution\n",
                totals.solves, totals.withinSlack, totals.worstRatio, totals.withSolution);
    std::printf("# machine: %u hardware threads, %s\n", cores, tarvek::cpuModel().c_str());
    return 0;
}
