// McfModel on networks of the classic linear multi-commodity sizes: grids of 625 to 1,225
// vertices with 500 to 32,000 commodities (the sizes of grid8 to grid15) and planar networks of
// 100 to 500 vertices with 1,000 to 4,000 commodities (planar100 to planar500), generated from
// fixed seeds. Type Path, shortest-path pricing, the model's default slack mode, one thread
// unless told otherwise. Per instance: the solve's time (median over the rounds) split into the
// master LP, pricing and the rest as the master's timers count them, the master iterations and
// the columns in the pool at the end.
//
//   tarvek_mcf_classic_bench [SET] [--rounds R] [--limit S] [--threads T] [--compare OTHER]
//                            [--param NAME=VALUE]...
//   tarvek_mcf_classic_bench --solve FILE [--limit S] [--threads T] [--param NAME=VALUE]...
//   tarvek_mcf_classic_bench [SET] --write DIR
//
// SET: classic (default: all twelve), grid, planar, quick (three networks of 120 to 400 vertices,
// for comparisons of a few minutes), or instance names separated by commas. Every solve runs in
// a process of its own (--solve) on an instance written to a temporary file. With --compare,
// OTHER is this program built against another revision (tools/bench-mcf.sh builds one): each
// round solves every instance with this build, then with OTHER, and the table adds OTHER's
// figures and the ratio of the times (this build / OTHER; below 1 is faster), with their
// geometric mean at the end.
// --param sets a model parameter from its text (repeatable; "LpSolverParam=key=value" passes an
// LP-library option), for this build's solves only. --write only writes the set's instances into
// DIR (as NAME.txt), for --solve.
// Exits non-zero when a solve fails or two optimal costs disagree.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "mcf/McfModel.hpp"
#include "mcf/McfModelImpl.hpp"
#include "support/McfInstances.hpp"
#include "support/McfNetworks.hpp"

using namespace tarvek;

namespace {

struct Spec {
    std::string name;
    test::NamedMcfInstance (*make)();
};

// Capacities at which the networks solve in about the times the classic sets of these sizes take
// (grids of 625 vertices and 2,000 commodities in some 20 s, the planar network of 150 vertices
// in a few seconds): many capacities bind, few commodities are left to the slack.
constexpr double kGridTightness = 2.0;
constexpr double kPlanarTightness = 0.6;

// The classic sizes: grid8..grid15 and planar100, planar150, planar300, planar500.
const std::vector<Spec>& classicSet() {
    static const std::vector<Spec> set = {
        {"grid8", [] { return test::mcfGrid(25, 25, 500, 8, kGridTightness); }},
        {"grid9", [] { return test::mcfGrid(25, 25, 1000, 9, kGridTightness); }},
        {"grid10", [] { return test::mcfGrid(25, 25, 2000, 10, kGridTightness); }},
        {"grid11", [] { return test::mcfGrid(25, 25, 4000, 11, kGridTightness); }},
        {"grid12", [] { return test::mcfGrid(30, 30, 6000, 12, kGridTightness); }},
        {"grid13", [] { return test::mcfGrid(30, 30, 12000, 13, kGridTightness); }},
        {"grid14", [] { return test::mcfGrid(35, 35, 16000, 14, kGridTightness); }},
        {"grid15", [] { return test::mcfGrid(35, 35, 32000, 15, kGridTightness); }},
        {"planar100", [] { return test::mcfPlanar(100, 1085, 100, kPlanarTightness); }},
        {"planar150", [] { return test::mcfPlanar(150, 2239, 150, kPlanarTightness); }},
        {"planar300", [] { return test::mcfPlanar(300, 3584, 300, kPlanarTightness); }},
        {"planar500", [] { return test::mcfPlanar(500, 3525, 500, kPlanarTightness); }},
        // Mid-size networks for quick comparisons: both slack modes the default picks.
        {"grid20q", [] { return test::mcfGrid(20, 20, 1200, 20, kGridTightness); }},
        {"grid20e", [] { return test::mcfGrid(20, 20, 3000, 21, kGridTightness); }},
        {"planar120e", [] { return test::mcfPlanar(120, 1500, 120, kPlanarTightness); }},
    };
    return set;
}

std::vector<std::string> setNames(const std::string& set) {
    if (set == "classic")
        return {"grid8",  "grid9",  "grid10",    "grid11",    "grid12",    "grid13",
                "grid14", "grid15", "planar100", "planar150", "planar300", "planar500"};
    if (set == "grid")
        return {"grid8", "grid9", "grid10", "grid11", "grid12", "grid13", "grid14", "grid15"};
    if (set == "planar") return {"planar100", "planar150", "planar300", "planar500"};
    if (set == "quick") return {"grid20q", "grid20e", "planar120e"};
    std::vector<std::string> names;
    std::stringstream list(set);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

struct SolveResult {
    std::string status = "failed";
    double cost = std::nan("");
    double seconds = 0.0;
    double lpSeconds = 0.0;
    double pricingSeconds = 0.0;
    long iterations = 0;
    long columns = 0;
};

// The master's timers ("Totals: LP=...s, PR=...s, ...", one line per node) and its status lines
// (one per iteration: the iteration number, then '|').
void readLog(const std::string& path, SolveResult& r) {
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);) {
        const std::size_t totals = line.find("Totals: ");
        if (totals != std::string::npos) {
            std::stringstream items(line.substr(totals + 8));
            for (std::string item; std::getline(items, item, ',');) {
                const std::size_t eq = item.find('=');
                if (eq == std::string::npos) continue;
                std::string key = item.substr(0, eq);
                key.erase(0, key.find_first_not_of(' '));
                const double value = std::atof(item.c_str() + eq + 1);
                if (key == "LP") r.lpSeconds += value;
                if (key == "PR") r.pricingSeconds += value;
            }
            continue;
        }
        const std::size_t bar = line.find('|');
        if (bar == std::string::npos || bar == 0) continue;
        std::size_t begin = line.find_last_of(" ]", bar);
        begin = begin == std::string::npos ? 0 : begin + 1;
        const std::string number = line.substr(begin, bar - begin);
        if (!number.empty() && std::all_of(number.begin(), number.end(), ::isdigit)) ++r.iterations;
    }
}

const char* statusText(IModel::Status s) {
    switch (s) {
        case IModel::Status::Optimal: return "optimal";
        case IModel::Status::Infeasible: return "infeasible";
        case IModel::Status::TimeLimit: return "timelimit";
        case IModel::Status::NodeLimit: return "nodelimit";
    }
    return "unknown";
}

int solveOne(const std::string& file, int limit, int threads,
             const std::vector<std::string>& params) {
    const test::McfInstance inst = test::readMcfInstance(file);
    const std::string logPath = file + "." + std::to_string(::getpid()) + ".log";
    SolveResult r;
    {
        McfModel model(McfModel::Type::Path);
        model.setParam("LogLevel", 6);
        model.setParam("LogLevelFile", 2);
        model.setParam("LogFilepath", logPath.c_str());
        model.setParam("NumThreads", threads);
        model.setParam("TimeLimit", limit);
        for (const std::string& p : params) {
            const std::size_t eq = p.find('=');
            model.setParam(std::string_view(p).substr(0, eq),
                           eq == std::string::npos ? std::string_view()
                                                   : std::string_view(p).substr(eq + 1));
        }
        test::fillMcfModel(model, inst);
        const auto start = std::chrono::steady_clock::now();
        const IModel::Status status = model.solve();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.status = statusText(status);
        try {
            r.cost = model.getSolution().cost;
        } catch (const std::out_of_range&) {
        }
        r.columns = static_cast<long>(model.impl().numColumns);
    }
    readLog(logPath, r);
    std::filesystem::remove(logPath);
    std::printf("RESULT %s %.17g %.6f %.6f %.6f %ld %ld\n", r.status.c_str(), r.cost, r.seconds,
                r.lpSeconds, r.pricingSeconds, r.iterations, r.columns);
    return 0;
}

std::optional<SolveResult> runSolve(const std::string& binary, const std::string& file, int limit,
                                    int threads, const std::vector<std::string>& params) {
    std::string command = "'" + binary + "' --solve '" + file + "' --limit " +
                          std::to_string(limit) + " --threads " + std::to_string(threads);
    for (const std::string& p : params) command += " --param '" + p + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::optional<SolveResult> result;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        SolveResult r;
        char status[32] = {};
        if (std::sscanf(line, "RESULT %31s %lf %lf %lf %lf %ld %ld", status, &r.cost, &r.seconds,
                        &r.lpSeconds, &r.pricingSeconds, &r.iterations, &r.columns) == 7) {
            r.status = status;
            result = r;
        }
    }
    if (::pclose(pipe) != 0) return std::nullopt;
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Median time and split over the rounds; the counters and status of the median run.
struct Summary {
    SolveResult median;
    double minSeconds = 0.0;
};

Summary summarise(const std::vector<SolveResult>& runs) {
    std::vector<double> seconds, lp, pricing;
    for (const SolveResult& r : runs) {
        seconds.push_back(r.seconds);
        lp.push_back(r.lpSeconds);
        pricing.push_back(r.pricingSeconds);
    }
    Summary s;
    s.median = runs.front();
    for (const SolveResult& r : runs)
        if (r.status != "optimal") s.median = r;
    s.median.seconds = median(seconds);
    s.median.lpSeconds = median(lp);
    s.median.pricingSeconds = median(pricing);
    s.minSeconds = *std::min_element(seconds.begin(), seconds.end());
    return s;
}

std::string figures(const Summary& s) {
    const SolveResult& r = s.median;
    char text[256];
    std::snprintf(text, sizeof text, "%s,%.4f,%.3f,%.3f,%.3f,%.3f,%.3f,%ld,%ld", r.status.c_str(),
                  r.cost, r.seconds, s.minSeconds, r.lpSeconds, r.pricingSeconds,
                  std::max(0.0, r.seconds - r.lpSeconds - r.pricingSeconds), r.iterations,
                  r.columns);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string set = "classic", compare, solveFile, writeFolder;
    int rounds = 1, limit = 600, threads = 1;
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--rounds" && hasValue) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--limit" && hasValue) {
            limit = std::atoi(argv[++i]);
        } else if (arg == "--threads" && hasValue) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--compare" && hasValue) {
            compare = argv[++i];
        } else if (arg == "--param" && hasValue) {
            params.push_back(argv[++i]);
        } else if (arg == "--write" && hasValue) {
            writeFolder = argv[++i];
        } else if (arg == "--solve" && hasValue) {
            solveFile = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            set = arg;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (!solveFile.empty()) return solveOne(solveFile, limit, threads, params);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    char folderTemplate[] = "/tmp/tarvek-mcf-classic-XXXXXX";
    const char* folder = writeFolder.empty() ? ::mkdtemp(folderTemplate) : writeFolder.c_str();
    if (folder == nullptr) return 2;
    for (const std::string& name : setNames(set)) {
        const auto spec = std::find_if(classicSet().begin(), classicSet().end(),
                                       [&](const Spec& s) { return s.name == name; });
        if (spec == classicSet().end()) {
            std::fprintf(stderr, "unknown instance %s\n", name.c_str());
            return 2;
        }
        const std::string path = std::string(folder) + "/" + name + ".txt";
        test::writeMcfInstance(spec->make().inst, path);
        files.emplace_back(name, path);
    }
    if (!writeFolder.empty()) return 0;

    std::printf("case,nodes,arcs,commodities,threads,rounds,status,cost,median_s,min_s,lp_s,"
                "pricing_s,other_s,iterations,columns%s\n",
                compare.empty() ? ""
                                : ",other_status,other_cost,other_median_s,other_min_s,other_lp_s,"
                                  "other_pricing_s,other_other_s,other_iterations,other_columns,"
                                  "ratio");
    std::fflush(stdout);
    bool ok = true;
    double logRatios = 0.0;
    int compared = 0;
    for (const auto& [name, path] : files) {
        const test::McfInstance inst = test::readMcfInstance(path);
        std::vector<SolveResult> mine, theirs;
        for (int r = 0; r < rounds; ++r) {
            const auto a = runSolve(self, path, limit, threads, params);
            if (!a) ok = false;
            mine.push_back(a.value_or(SolveResult{}));
            if (compare.empty()) continue;
            const auto b = runSolve(compare, path, limit, threads, {});
            if (!b) ok = false;
            theirs.push_back(b.value_or(SolveResult{}));
        }
        const Summary m = summarise(mine);
        std::printf("%s,%u,%zu,%zu,%d,%d,%s", name.c_str(), inst.numVertices, inst.edges.size(),
                    inst.commodities.size(), threads, rounds, figures(m).c_str());
        if (m.median.status != "optimal") ok = false;
        if (!compare.empty()) {
            const Summary t = summarise(theirs);
            const double ratio = m.median.seconds / t.median.seconds;
            std::printf(",%s,%.3f", figures(t).c_str(), ratio);
            if (std::isfinite(ratio) && ratio > 0.0) {
                logRatios += std::log(ratio);
                ++compared;
            }
            if (m.median.status == "optimal" && t.median.status == "optimal" &&
                std::abs(m.median.cost - t.median.cost) >
                    1e-6 * std::max(1.0, std::abs(t.median.cost))) {
                std::printf(",COSTS DIFFER");
                ok = false;
            }
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (compared > 0)
        std::printf("geomean ratio (this build / other) over %d instances: %.3f\n", compared,
                    std::exp(logRatios / compared));
    std::filesystem::remove_all(folder);
    if (!ok) {
        std::printf("failed solve or cost mismatch\n");
        return 1;
    }
    return 0;
}
