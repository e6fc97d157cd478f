#include "labeling/scheduled/ReachLimits.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The reach limits on their own: arcs, windows and start values in, per vertex and rule the
// largest useful forward value and the least useful backward value out.

namespace tarvek {
namespace {

// A forward limit of kHighest and a backward one of kLowest let every value pass; a forward limit
// of kLowest and a backward one of kHighest let none pass.
constexpr std::int64_t kHighest = ReachLimits::kEveryForward;
constexpr std::int64_t kLowest = ReachLimits::kEveryBackward;

struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
    std::vector<std::int32_t> use;  // per rule
};

struct Window {
    std::int32_t lower;
    std::int32_t upper;
};

// A graph with `windows[v][rule]` per vertex; source 0, target n - 1.
struct ReachGraph {
    std::uint32_t vertices;
    std::vector<Arc> arcs;
    std::vector<std::vector<Window>> windows;
    std::size_t rules() const { return windows.front().size(); }
};

// The limits of `g` for the rules in `pick` (all when empty), searched with `sweeps`; the start
// values lie `inside` within the ends' windows (the source's above its lower end, the target's
// below its upper end).
ReachLimits search(const ReachGraph& g, std::vector<std::size_t> pick = {},
                   std::size_t sweeps = 4, std::int32_t inside = 0) {
    if (pick.empty()) {
        for (std::size_t i = 0; i < g.rules(); ++i) {
            pick.push_back(i);
        }
    }
    const std::uint32_t n = g.vertices;
    std::vector<std::uint32_t> outStart(n + 1, 0);
    std::vector<std::uint32_t> inStart(n + 1, 0);
    for (const Arc& arc : g.arcs) {
        ++outStart[arc.tail + 1];
        ++inStart[arc.head + 1];
    }
    for (std::uint32_t v = 0; v < n; ++v) {
        outStart[v + 1] += outStart[v];
        inStart[v + 1] += inStart[v];
    }
    std::vector<std::uint32_t> outHead(g.arcs.size());
    std::vector<std::uint32_t> inTail(g.arcs.size());
    std::vector<std::uint32_t> inOutPlace(g.arcs.size());
    std::vector<std::uint32_t> outPlace(g.arcs.size());
    std::vector<std::uint32_t> outNext(outStart.begin(), outStart.end() - 1);
    std::vector<std::uint32_t> inNext(inStart.begin(), inStart.end() - 1);
    for (std::size_t a = 0; a < g.arcs.size(); ++a) {
        const Arc& arc = g.arcs[a];
        outPlace[a] = outNext[arc.tail]++;
        outHead[outPlace[a]] = arc.head;
        const std::uint32_t in = inNext[arc.head]++;
        inTail[in] = arc.tail;
        inOutPlace[in] = outPlace[a];
    }
    const std::size_t rules = pick.size();
    std::vector<std::int32_t> inputs(rules * (2 + 2 * std::size_t{n} + g.arcs.size()));
    for (std::size_t i = 0; i < rules; ++i) {
        inputs[2 * i] = g.windows[0][pick[i]].lower + inside;
        inputs[2 * i + 1] = g.windows[n - 1][pick[i]].upper - inside;
        for (std::uint32_t v = 0; v < n; ++v) {
            inputs[2 * rules + v * rules + i] = g.windows[v][pick[i]].lower;
            inputs[2 * rules + (n + v) * rules + i] = g.windows[v][pick[i]].upper;
        }
        for (std::size_t a = 0; a < g.arcs.size(); ++a) {
            inputs[2 * rules * (1 + n) + outPlace[a] * rules + i] = g.arcs[a].use[pick[i]];
        }
    }
    ReachLimits limits;
    limits.setGraph(outStart, outHead, inStart, inTail, inOutPlace);
    limits.setSweeps(sweeps);
    limits.compute(rules, 0, n - 1, inputs);
    return limits;
}

// Source 0 -> 1 -> target 2, windows [0, 10], consumptions 3 and 4: a forward label may hold at
// most 3 at the source (3 + 3 + 4 = 10 at the target) and 6 at vertex 1; a backward label at
// least 3 at vertex 1 (the earliest arrival there) and 7 at the target; at the source every
// backward value, at the target every forward value, is useful.
TEST(ReachLimits, PathLimitsAreTheLatestDepartureAndTheEarliestArrival) {
    const ReachGraph g{3, {{0, 1, {3}}, {1, 2, {4}}}, {{{0, 10}}, {{0, 10}}, {{0, 10}}}};
    const ReachLimits limits = search(g);
    EXPECT_TRUE(limits.acyclic());
    EXPECT_EQ(limits.forward(), (std::vector<std::int64_t>{3, 6, kHighest}));
    EXPECT_EQ(limits.backward(), (std::vector<std::int64_t>{kLowest, 3, 7}));
}

// A lower window end makes labels wait: vertex 1 opens at 5, so a backward label at the target
// is useful from 9 (5 + 4) on, while one at vertex 1 is from 3 on (a forward label leaving the
// source at 0 joins it over the arc, waiting at vertex 1 belongs to the backward label); a
// vertex that reaches no target (3) lets no forward label pass, and one that the source does
// not reach (2) no backward label.
TEST(ReachLimits, WaitingAndDeadEnds) {
    const ReachGraph g{5,
                       {{0, 1, {3}}, {1, 4, {4}}, {0, 3, {1}}, {2, 4, {1}}},
                       {{{0, 10}}, {{5, 10}}, {{0, 10}}, {{0, 10}}, {{0, 10}}}};
    const ReachLimits limits = search(g);
    ASSERT_EQ(limits.forward().size(), 5U);
    EXPECT_EQ(limits.backward()[1], 3);
    EXPECT_EQ(limits.backward()[4], 9);
    EXPECT_EQ(limits.forward()[1], 6);
    EXPECT_EQ(limits.forward()[0], 3);
    EXPECT_EQ(limits.forward()[3], kLowest);
    EXPECT_EQ(limits.backward()[2], kHighest);
}

// On a cycle, a rule that some arc gives back (a negative consumption) has no limit: every
// value passes in both directions, whatever the other rules get.
TEST(ReachLimits, NegativeConsumptionOnACycleGivesNoLimit) {
    const ReachGraph g{3,
                       {{0, 1, {3, 3}}, {1, 0, {-1, 1}}, {1, 2, {4, 4}}},
                       {{{0, 10}, {0, 10}}, {{0, 10}, {0, 10}}, {{0, 10}, {0, 10}}}};
    const ReachLimits limits = search(g);
    EXPECT_FALSE(limits.acyclic());
    for (std::uint32_t v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(limits.forward()[v * 2], kHighest);
        EXPECT_EQ(limits.backward()[v * 2], kLowest);
    }
    EXPECT_EQ(limits.forward()[1 * 2 + 1], 6);
    EXPECT_EQ(limits.backward()[1 * 2 + 1], 3);
}

// Now and then a window is empty (its upper end below the lower) and a consumption negative.
ReachGraph randomGraph(std::uint64_t seed, std::size_t rules) {
    std::mt19937_64 random(seed);
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(random() % 10);
    ReachGraph g{n, {}, {}};
    for (std::uint32_t v = 0; v < n; ++v) {
        std::vector<Window> windows;
        for (std::size_t i = 0; i < rules; ++i) {
            const std::int32_t lower = static_cast<std::int32_t>(random() % 20);
            const std::int32_t width = random() % 10 == 0
                                           ? -1 - static_cast<std::int32_t>(random() % 5)
                                           : static_cast<std::int32_t>(random() % 30);
            windows.push_back({lower, lower + width});
        }
        g.windows.push_back(windows);
    }
    const std::size_t arcs = n + random() % (3 * n);
    for (std::size_t a = 0; a < arcs; ++a) {
        Arc arc{static_cast<std::uint32_t>(random() % n), static_cast<std::uint32_t>(random() % n),
                {}};
        for (std::size_t i = 0; i < rules; ++i) {
            arc.use.push_back(random() % 40 == 0 ? -1 - static_cast<std::int32_t>(random() % 3)
                                                 : static_cast<std::int32_t>(random() % 8));
        }
        g.arcs.push_back(arc);
    }
    return g;
}

// The searches end at the least fixed point whatever the order of relaxations: the heap alone
// (which starts from every vertex holding a value), a few sweeps and sweeps until the end give
// the same limits, and rules searched side by side get the limits each gets alone. Start values
// inside the ends' windows give the ends' arcs steps that lower values the one step did not.
TEST(ReachLimits, SweepsHeapAndSideBySideRulesGiveTheSameLimits) {
    std::size_t cyclic = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        const ReachGraph g = randomGraph(seed, 3);
        const std::int32_t inside = static_cast<std::int32_t>(seed % 3);
        const ReachLimits sweeps = search(g, {}, 4, inside);
        cyclic += sweeps.acyclic() ? 0 : 1;
        for (const std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
            const ReachLimits other = search(g, {}, budget, inside);
            EXPECT_EQ(other.forward(), sweeps.forward()) << "sweeps " << budget;
            EXPECT_EQ(other.backward(), sweeps.backward()) << "sweeps " << budget;
        }
        for (std::size_t i = 0; i < g.rules(); ++i) {
            const ReachLimits alone = search(g, {i}, 4, inside);
            for (std::uint32_t v = 0; v < g.vertices; ++v) {
                EXPECT_EQ(alone.forward()[v], sweeps.forward()[v * g.rules() + i]);
                EXPECT_EQ(alone.backward()[v], sweeps.backward()[v * g.rules() + i]);
            }
        }
    }
    // The draws must hold cycles, or the heap is never reached.
    EXPECT_GT(cyclic, 100U);
}

}  // namespace
}  // namespace tarvek
