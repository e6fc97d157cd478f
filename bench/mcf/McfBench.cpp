// McfModel against the compact arc-flow LP in the LP library (dual simplex and interior point)
// on generated grid and planar networks shaped like the classic linear multi-commodity sets:
// grids with unit-range integer costs between neighbours in both directions, planar networks from
// random points joined to their nearest neighbours with distance costs; random commodities and
// capacities that bind. Demand slack on both sides, priced alike, so the costs must agree.
//
// Usage: tarvek_mcf_bench [small|full|<case>] [maxThreads] [LP time limit in s, default 600].
// Prints a CSV header, one line per instance, then the geometric-mean speed-up over the
// instances where the faster LP took more than a second, and exits non-zero when a cost
// disagrees. An LP stopped by the limit is marked "(limit)"; its speed-up is a lower bound.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mcf/McfModel.hpp"
#include "mcf/McfModelImpl.hpp"
#include "support/McfInstances.hpp"
#include "support/McfNetworks.hpp"

using namespace tarvek;

namespace {

using Case = test::NamedMcfInstance;

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct McfRun {
    double seconds = 0.0;
    double cost = 0.0;
    std::size_t columns = 0;
    IModel::Status status = IModel::Status::Infeasible;
};

McfRun runMcf(const test::McfInstance& inst, unsigned threads) {
    McfModel model(McfModel::Type::Path);
    model.setParam("LogLevel", 6);
    model.setParam("LogLevelFile", 6);
    model.setParam("LogFilepath", "");
    model.setParam("NumThreads", static_cast<int>(threads));
    model.setSlackMode(McfModel::SlackMode::Demands);
    test::fillMcfModel(model, inst);
    const auto t = std::chrono::steady_clock::now();
    McfRun run;
    run.status = model.solve();
    run.seconds = secondsSince(t);
    if (run.status == IModel::Status::Optimal) run.cost = model.getSolution().cost;
    run.columns = model.impl().numColumns;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string size = argc > 1 ? argv[1] : "small";
    const unsigned maxThreads = argc > 2 ? unsigned(std::atoi(argv[2])) : 8;
    const double lpLimit = argc > 3 ? std::atof(argv[3]) : 600.0;
    std::vector<Case> all = {
        test::mcfGrid(5, 5, 50, 1),      test::mcfGrid(10, 10, 100, 2),
        test::mcfGrid(15, 15, 200, 3),   test::mcfGrid(20, 20, 300, 4),
        test::mcfGrid(30, 30, 400, 5),   test::mcfPlanar(30, 90, 6),
        test::mcfPlanar(100, 300, 7),    test::mcfPlanar(200, 600, 8),
        test::mcfPlanar(300, 1000, 9),   test::mcfPlanar(500, 2000, 10)};
    std::vector<Case> cases;
    for (Case& c : all) {
        const bool small = c.inst.numVertices <= 100 && c.inst.commodities.size() <= 300;
        if (size == "full" || size == c.name || (size == "small" && small))
            cases.push_back(std::move(c));
    }
    if (cases.empty()) {
        std::fprintf(stderr, "unknown case %s\n", size.c_str());
        return 2;
    }
    std::printf(
        "case,nodes,arcs,commodities,lp_simplex_s,lp_simplex_iters,lp_ipm_s,lp_ipm_iters,"
        "lp_cost,mcf_1t_s,mcf_%ut_s,mcf_cost,mcf_columns,speedup_vs_lp,thread_speedup\n",
        maxThreads);
    std::fflush(stdout);
    double logSum = 0.0;
    int counted = 0;
    bool ok = true;
    for (const Case& c : cases) {
        const double penalty = test::mcfDerivedPenalty(c.inst);
        auto t = std::chrono::steady_clock::now();
        const test::CompactResult simplex =
            test::solveCompactMcf(c.inst, McfModel::Type::Path, McfModel::SlackMode::Demands,
                                  penalty, "simplex", 1, lpLimit);
        const double simplexSeconds = secondsSince(t);
        t = std::chrono::steady_clock::now();
        const test::CompactResult ipm =
            test::solveCompactMcf(c.inst, McfModel::Type::Path, McfModel::SlackMode::Demands,
                                  penalty, "ipm", maxThreads, lpLimit);
        const double ipmSeconds = secondsSince(t);
        const McfRun one = runMcf(c.inst, 1);
        const McfRun many = runMcf(c.inst, maxThreads);
        // A run stopped by the limit counts with the limit: the speed-up is then a lower bound.
        const double lpBest = std::min(simplexSeconds, ipmSeconds);
        const double speedup = lpBest / std::min(one.seconds, many.seconds);
        const double reference = simplex.feasible ? simplex.cost : ipm.cost;
        const double tolerance = 1e-6 * std::max(1.0, std::abs(reference));
        // Both LPs stopped by the limit leave the costs unverified, not wrong.
        const bool verified = simplex.feasible || ipm.feasible;
        if ((!verified && !simplex.stopped && !ipm.stopped) ||
            one.status != IModel::Status::Optimal || many.status != IModel::Status::Optimal ||
            (verified && (std::abs(one.cost - reference) > tolerance ||
                          std::abs(many.cost - reference) > tolerance)))
            ok = false;
        if (lpBest > 1.0) {
            logSum += std::log(speedup);
            ++counted;
        }
        std::printf("%s,%u,%zu,%zu,%.3f%s,%d,%.3f%s,%d,%.4f,%.3f,%.3f,%.4f,%zu,%.2f,%.2f\n",
                    c.name.c_str(), c.inst.numVertices, c.inst.edges.size(),
                    c.inst.commodities.size(), simplexSeconds, simplex.stopped ? "(limit)" : "",
                    simplex.iterations, ipmSeconds, ipm.stopped ? "(limit)" : "", ipm.iterations,
                    verified ? reference : std::nan(""), one.seconds, many.seconds, one.cost,
                    one.columns, speedup, one.seconds / many.seconds);
        std::fflush(stdout);
    }
    if (counted > 0)
        std::printf("geomean speed-up vs faster LP over %d instances with LP > 1 s: %.2f\n",
                    counted, std::exp(logSum / counted));
    if (!ok) {
        std::printf("cost mismatch or failed solve\n");
        return 1;
    }
    return 0;
}
