// Strong-branching sides on set-partitioning LPs shaped like a routing master: every fractional
// column's two sides solved from the node's optimal basis by the dense side simplex and by the LP
// library, with the time and simplex iterations per side of each.
//
// Environment: SIDE_BENCH_CUSTOMERS (rows, default 50), SIDE_BENCH_ROUTES (columns beyond the
// single-customer ones, default 650), SIDE_BENCH_SEEDS (default 5), SIDE_BENCH_REPEATS (default 3).

#include "master/LpHighs.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "solver/SideSimplex.hpp"
#include "support/SetPartitioningLp.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// An unset variable gives the fallback, but one that is set goes through atoi, so text that does
// not start with a number counts as 0. SIDE_BENCH_SEEDS=0, for example, runs no seed and ends in
// "no sides".
int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : fallback;
}

}  // namespace

int main() {
    using namespace tarvek;
    using Clock = std::chrono::steady_clock;
    const int customers = envInt("SIDE_BENCH_CUSTOMERS", 50);
    const int routes = envInt("SIDE_BENCH_ROUTES", 650);
    const int seeds = envInt("SIDE_BENCH_SEEDS", 5);
    const int repeats = envInt("SIDE_BENCH_REPEATS", 3);
    Settings settings;
    settings.NumThreads = 1;
    Logger logger(6, 6, "");
    Exec exec(logger, settings);
    double denseSeconds = 0.0, librarySeconds = 0.0;
    long denseIterations = 0, libraryIterations = 0, sides = 0, failures = 0, mismatches = 0;
    int rows = 0, cols = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        const testing::SetPartitioningLp d(static_cast<unsigned>(seed), customers, routes);
        lp::LpHighs lp(logger, settings, exec);
        d.load(lp, d.numCols());
        // The basis, the column values and the dense copy below are all taken from this optimum,
        // so a seed without one adds nothing to the totals.
        if (lp.solve() != lp::LpInterface::Optimal) continue;
        rows = lp.getNumRows();
        cols = lp.getNumCols();
        // Taken before any bound changes, since every library side restarts from it.
        const lp::LpInterface::SavedBasis basis = lp.saveBasis();
        const std::vector<double> x = lp.getColSol();
        const auto node = SideSimplex::Node::fromLp(lp);
        if (!node) continue;
        SideSimplex dense(*node);
        // Each repeat solves the same sides again, so the side, failure and mismatch totals count
        // a side once per repeat.
        for (int repeat = 0; repeat < repeats; ++repeat) {
            d.forEachBranch(x, d.numCols(), [&](int j, double lo, double up, bool) {
                const auto t0 = Clock::now();
                // One dense object serves all sides of a seed, so it is reset before the new
                // bounds go in. The reset is timed, just as restoring the basis is for the
                // library.
                dense.reset();
                dense.setColumnBounds(j, lo, up);
                const SideSimplex::Status status = dense.solve();
                const auto t1 = Clock::now();
                // The previous side left its own final basis in the LP; without this the library
                // would start from there and its iterations would not compare.
                lp.setBasis(basis.get());
                lp.setColBounds(j, lo, up);
                const lp::LpInterface::LpStatus libraryStatus = lp.solve();
                const auto t2 = Clock::now();
                const double libraryObjective = lp.getObjectiveValue();
                libraryIterations += lp.getIterationCount();
                // Puts the column's own bounds back, outside the timed span, so that the next side
                // differs from the node in one column only.
                lp.setColBounds(j, d.colLower[static_cast<std::size_t>(j)], d.colUpper[static_cast<std::size_t>(j)]);
                denseSeconds += std::chrono::duration<double>(t1 - t0).count();
                librarySeconds += std::chrono::duration<double>(t2 - t1).count();
                denseIterations += dense.iterations();
                ++sides;
                // A failed dense side is counted apart and not compared, though its time and
                // iterations stay in the averages. Otherwise both must agree on optimality and, if
                // optimal, on the objective within 1e-6 relative, with a floor of 1: 5e-4 at an
                // objective of 500, 1e-6 at 0.2.
                if (status == SideSimplex::Status::Failed) ++failures;
                else if ((status == SideSimplex::Status::Optimal) != (libraryStatus == lp::LpInterface::Optimal) ||
                         (status == SideSimplex::Status::Optimal &&
                          std::abs(dense.objective() - libraryObjective) > 1e-6 * std::max(1.0, std::abs(libraryObjective))))
                    ++mismatches;
            });
        }
    }
    // Also keeps the per-side averages below from dividing by zero.
    if (sides == 0) {
        std::printf("no sides\n");
        return 1;
    }
    std::printf("LP %d rows x %d columns, %ld sides (%d seeds x %d repeats)\n", rows, cols, sides, seeds, repeats);
    std::printf("dense simplex: %.1f us/side, %.1f iterations/side, %.2f us/iteration, %ld failed over to the library\n",
                1e6 * denseSeconds / static_cast<double>(sides), static_cast<double>(denseIterations) / static_cast<double>(sides),
                1e6 * denseSeconds / static_cast<double>(std::max(1L, denseIterations)), failures);
    std::printf("LP library:    %.1f us/side, %.1f iterations/side\n", 1e6 * librarySeconds / static_cast<double>(sides),
                static_cast<double>(libraryIterations) / static_cast<double>(sides));
    // A ratio above 1 means the dense simplex was faster. Failed sides alone do not change the
    // exit code.
    std::printf("library / dense %.2fx, answers that differ %ld\n", librarySeconds / denseSeconds, mismatches);
    return mismatches == 0 ? 0 : 1;
}
