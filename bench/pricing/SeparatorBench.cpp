// Subset-row cut separation on seeded random fractional solutions: n vertices (20 to 60) visited
// by 64 to 1024 fractional paths of up to 8 vertices each. Two parts:
// - kernel: left-hand sides of (3,2), (4,3) and (5,3) candidates over the byte tables, vector
//   against the scalar reference (candidates per second, and the two results must agree);
// - separation: one whole separation (tables, every family search, elementary cuts, selection)
//   with one thread and with eight, which must find the same cuts.
// - deadline: a separation over 180 used vertices that must stop at a deadline 100 ms away
//   (median_ms is its run time, min_ms how far past the deadline it returned).
// With the argument "scale" it runs instead one separation each at 100 to 200 vertices (below).
// Prints a CSV header once and one line per case; exits non-zero when a check fails.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "instance/GraphModel.hpp"
#include "master/DataMapper.hpp"
#include "master/LpHighs.hpp"
#include "pricing/Separator.hpp"
#include "pricing/cuts/CutLhs.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "support/PathSeparator.hpp"
#include "support/SubsetRowOracle.hpp"

namespace tarvek {
namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timing {
    double median = 0.0, min = 0.0;
};

template <class F>
Timing repeat(int repetitions, F&& f) {
    f();  // warm-up
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = Clock::now();
        f();
        times.push_back(millisecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

// Candidates over every table row, vector or scalar; returns the sum of the left-hand sides.
template <std::size_t R, std::uint8_t D, bool Vector>
std::int64_t sweep(const std::vector<cuts::ColumnBytes>& rows, const cuts::ColumnBytes& values,
                   const std::array<std::uint8_t, R>& multipliers, std::uint64_t& candidates) {
    std::int64_t total = 0;
    const std::size_t n = rows.size();
    std::array<const std::uint8_t*, R> pointers;
    for (std::size_t f = 0; f + R <= n; ++f) {
        for (std::size_t k = 0; k < R; ++k) pointers[k] = rows[(f + k * 7) % n].data();
        for (std::size_t step = 0; step < n; ++step) {
            pointers[R - 1] = rows[step].data();
            total += Vector ? cuts::cutLhs<R, D>(pointers, multipliers, values.data(),
                                                 values.blockCount())
                            : cuts::cutLhsScalar<R, D>(pointers, multipliers, values.data(),
                                                       values.blockCount());
            ++candidates;
        }
    }
    return total;
}

Settings withThreads(int threads) {
    Settings settings;
    settings.NumThreads = threads;
    return settings;
}

struct Separation : test::PathSeparator {
    Separation(int threads, const test::FractionalSolution& solution)
        : PathSeparator(withThreads(threads)), solution(&solution) {}
    bool run() {
        add(*solution);
        return separator->separatePaths();
    }
    const test::FractionalSolution* solution;
};

std::int64_t checksum(const Separator& separator) {
    std::int64_t sum = 0;
    for (const cuts::SrCutVariant& cut : separator.cuts()) {
        const test::PlainCut plain = test::plainCut(cut);
        sum = sum * 31 + plain.cost + static_cast<std::int64_t>(cut.index());
        for (const cuts::SrVertex& v : plain.vertices) sum = sum * 31 + v.vertexId;
    }
    return sum;
}

int runAll() {
    bool ok = true;
    std::printf("case,instance,nodes,arcs,threads,median_ms,min_ms,candidates,cuts,checksum\n");
    for (const std::uint32_t vertices : {20U, 40U, 60U}) {
        for (const std::uint32_t columns : {64U, 256U, 1024U}) {
            const test::FractionalSolution solution = test::randomFractionalSolution(
                vertices * 1000 + columns, vertices, columns, 8, false);
            char instance[64];
            std::snprintf(instance, sizeof instance, "random-v%u-c%u", vertices, columns);

            // Kernel: the same candidates, vector and scalar. In a block: each separator's Exec
            // caps the process's parallelism while it lives, and the lowest cap alive wins.
            {
                Separation tables(1, solution);
                for (std::size_t p = 0; p < solution.paths.size(); ++p) {
                    tables.separator->addPath(std::vector<model::VertexId>(solution.paths[p]),
                                              solution.values[p]);
                }
                tables.separator->buildTables();
                std::vector<cuts::ColumnBytes> rows;
                for (std::uint32_t i = 0; i < tables.separator->numUsedVertices(); ++i) {
                    rows.push_back(tables.separator->incidence(i));
                }
                const cuts::ColumnBytes& values = tables.separator->columnValues();
                std::int64_t vectorSum = 0, scalarSum = 0;
                std::uint64_t vectorCandidates = 0, scalarCandidates = 0;
                const Timing vector = repeat(5, [&] {
                    vectorCandidates = 0;
                    vectorSum = sweep<3, 2, true>(rows, values, {1, 1, 1}, vectorCandidates) +
                                sweep<4, 3, true>(rows, values, {2, 1, 1, 1}, vectorCandidates) +
                                sweep<5, 3, true>(rows, values, {2, 2, 2, 1, 1}, vectorCandidates);
                });
                const Timing scalar = repeat(5, [&] {
                    scalarCandidates = 0;
                    scalarSum = sweep<3, 2, false>(rows, values, {1, 1, 1}, scalarCandidates) +
                                sweep<4, 3, false>(rows, values, {2, 1, 1, 1}, scalarCandidates) +
                                sweep<5, 3, false>(rows, values, {2, 2, 2, 1, 1}, scalarCandidates);
                });
                if (vectorSum != scalarSum || vectorCandidates != scalarCandidates ||
                    vectorCandidates == 0) {
                    std::fprintf(stderr, "%s: vector and scalar left-hand sides differ\n",
                                 instance);
                    ok = false;
                }
                std::printf("lhs-vector,%s,%u,%u,1,%.3f,%.3f,%llu,0,%lld\n", instance, vertices,
                            columns, vector.median, vector.min,
                            static_cast<unsigned long long>(vectorCandidates),
                            static_cast<long long>(vectorSum));
                std::printf("lhs-scalar,%s,%u,%u,1,%.3f,%.3f,%llu,0,%lld\n", instance, vertices,
                            columns, scalar.median, scalar.min,
                            static_cast<unsigned long long>(scalarCandidates),
                            static_cast<long long>(scalarSum));
            }

            // Whole separations, one thread and eight: the same cuts.
            std::int64_t sums[2] = {0, 0};
            int index = 0;
            for (const int threads : {1, 8}) {
                Separation s(threads, solution);
                std::size_t found = 0;
                const Timing timing = repeat(3, [&] {
                    s.run();
                    found = s.separator->cuts().size();
                });
                sums[index++] = checksum(*s.separator);
                if (found == 0 || found > s.settings.Master_Cut_LimitIteration) {
                    std::fprintf(stderr, "%s: %zu cuts found\n", instance, found);
                    ok = false;
                }
                std::printf("separate,%s,%u,%u,%d,%.3f,%.3f,0,%zu,%lld\n", instance, vertices,
                            columns, threads, timing.median, timing.min, found,
                            static_cast<long long>(sums[index - 1]));
            }
            if (sums[0] != sums[1]) {
                std::fprintf(stderr, "%s: the thread counts found different cuts\n", instance);
                ok = false;
            }
        }
    }
    // A separation over 180 used vertices (far longer than a solve's limit allows) with its
    // deadline 100 ms away: how long it runs, and how far past the deadline it returns.
    {
        const std::uint32_t vertices = 180, columns = 512;
        const test::FractionalSolution solution =
            test::randomFractionalSolution(vertices * 1000 + columns, vertices, columns, 8, false);
        for (const int threads : {1, 8}) {
            Separation s(threads, solution);
            const auto start = Clock::now();
            s.deadline = Deadline(Timer::now() + std::chrono::milliseconds(100));
            s.run();
            const double elapsed = millisecondsSince(start);
            std::printf("separate-deadline-100ms,random-v%u-c%u,%u,%u,%d,%.3f,%.3f,0,%zu,0\n",
                        vertices, columns, vertices, columns, threads, elapsed, elapsed - 100.0,
                        s.separator->cuts().size());
        }
    }
    return ok ? 0 : 1;
}

// With the argument "scale": whole separations at 100 to 200 vertices, one pass each (no warm-up),
// one thread and eight (only `onlyVertices` vertices when it is not 0, only the kind `onlyKind`
// when it is not empty). "bounded" solutions keep every vertex's visits at most 1 (as a master's
// one-visit rows do), "random" ones draw the values freely.
int runScale(std::uint32_t onlyVertices, std::string_view onlyKind) {
    bool ok = true;
    std::printf("case,instance,nodes,arcs,threads,median_ms,min_ms,candidates,cuts,checksum\n");
    for (const std::uint32_t vertices : {100U, 150U, 200U}) {
        if (onlyVertices != 0 && vertices != onlyVertices) continue;
        for (const bool bounded : {true, false}) {
            if (!onlyKind.empty() && onlyKind != (bounded ? "bounded" : "random")) continue;
            const std::uint32_t columns = bounded ? 2 * vertices : vertices;
            const test::FractionalSolution solution =
                bounded ? test::boundedVisitSolution(vertices, vertices, columns, 10)
                        : test::randomFractionalSolution(vertices, vertices, columns, 10, false);
            std::int64_t sums[2] = {0, 0};
            int index = 0;
            for (const int threads : {1, 8}) {
                Separation s(threads, solution);
                const auto start = Clock::now();
                s.run();
                const double elapsed = millisecondsSince(start);
                sums[index++] = checksum(*s.separator);
                std::printf("separate-scale,%s-v%u-c%u,%u,%u,%d,%.3f,%.3f,0,%zu,%lld\n",
                            bounded ? "bounded" : "random", vertices, columns, vertices, columns,
                            threads, elapsed, elapsed, s.separator->cuts().size(),
                            static_cast<long long>(sums[index - 1]));
                std::fflush(stdout);
            }
            if (sums[0] != sums[1]) {
                std::fprintf(stderr, "v%u: the thread counts found different cuts\n", vertices);
                ok = false;
            }
        }
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvek

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "scale")
        return tarvek::runScale(argc > 2 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 0,
                                argc > 3 ? std::string_view(argv[3]) : std::string_view());
    return tarvek::runAll();
}
