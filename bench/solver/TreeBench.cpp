// Branch-and-price to optimality on generated vehicle-routing models: a depot and 15, 25, 40 and
// 60 customers on a 20 x 20 grid with time windows (width 30 of a horizon of 100), demands of 1
// to 4 and capacity 10, ng-routes with the 8 nearest neighbours (elementary routes at 15), solved
// through IModel::solve with one thread and with up to eight and a time limit per solve
// (TREE_BENCH_TIME_LIMIT seconds, default 120). Prints per case the status, the root bound (the
// first finite global lower bound of the node lines), the best cost, nodes, time, and the gap over time (the node
// lines' global gap when it changed). TREE_BENCH_CUSTOMERS picks one size.

#include "model/IModel.hpp"
#include "support/RoutingMasters.hpp"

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

std::string field(const std::string& line, const std::string& key) {
    const auto at = line.find(key + "=");
    if (at == std::string::npos) return "";
    const auto from = at + key.size() + 1;
    return line.substr(from, line.find_first_of(",%", from) - from);
}

void run(std::uint32_t customers, std::uint32_t threads, std::uint32_t timeLimit) {
    testing::RoutingSpec spec;
    spec.customers = customers;
    spec.vehicles = customers;
    spec.seed = 11;
    spec.windowWidth = 30;
    spec.capacity = 10;
    spec.ngSize = customers <= 15 ? 0 : 8;
    testing::RoutingGraph graph = testing::routingUserGraph(spec);
    // The model lives in its own scope: its logger writes the file completely only when it goes.
    auto model = std::make_unique<IModel>("routing");
    const std::string log = "/tmp/tarvek_tree_bench_" + std::to_string(customers) + "_" + std::to_string(threads) + ".log";
    model->setParam("LogLevel", 6u);
    model->setParam("LogLevelFile", 2u);
    model->setParam("LogFilepath", log);
    model->setParam("NumThreads", threads);
    model->setParam("TimeLimit", timeLimit);
    testing::buildRoutingModel(*model, spec, graph.user, std::move(graph.neighbourhoods));
    const auto start = std::chrono::steady_clock::now();
    const IModel::Status status = model->solve();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string best = model->getNumSolutions() > 0 ? std::to_string(model->getSolution(0)->cost) : "-";
    model.reset();

    std::string rootBound = "-", nodes = "0", gaps, lastGap;
    {
        std::ifstream in(log);
        bool first = true;
        for (std::string line; std::getline(in, line);) {
            if (line.find("] Node ") == std::string::npos) continue;
            // The first finite global lower bound is the root's.
            if (first && field(line, "GLB") != "-inf") {
                rootBound = field(line, "GLB");
                first = false;
            }
            const std::string tree = field(line, "Tree");
            nodes = tree.substr(tree.find('/') + 1);
            const std::string gap = field(line, "GGap");
            if (gap != lastGap) {
                gaps += (gaps.empty() ? "" : " ") + field(line, "TotalTime") + ":" + gap + "%";
                lastGap = gap;
            }
        }
    }
    std::printf("%u,%u,%d,%s,%s,%s,%.3f,%s\n", customers, threads, static_cast<int>(status), rootBound.c_str(),
                best.c_str(), nodes.c_str(), seconds, gaps.c_str());
    std::fflush(stdout);
}

}  // namespace
}  // namespace tarvek

int main() {
    std::vector<std::uint32_t> sizes{15, 25, 40, 60};
    if (const char* one = std::getenv("TREE_BENCH_CUSTOMERS")) sizes = {static_cast<std::uint32_t>(std::atoi(one))};
    std::uint32_t limit = 120;
    if (const char* t = std::getenv("TREE_BENCH_TIME_LIMIT")) limit = static_cast<std::uint32_t>(std::atoi(t));
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::uint32_t many = std::min(8U, cores);
    std::printf("# machine: %u hardware threads; time limit %u s per solve\n", cores, limit);
    std::printf("customers,threads,status,rootBound,best,nodes,seconds,gapOverTime(time:gap)\n");
    for (const std::uint32_t customers : sizes) {
        tarvek::run(customers, 1, limit);
        tarvek::run(customers, many, limit);
    }
    return 0;
}
