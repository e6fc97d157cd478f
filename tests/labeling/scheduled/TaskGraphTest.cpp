#include "labeling/scheduled/TaskGraph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

// The scheduled engine's task graph on its own: slot layouts and arcs in, counts and releases
// out, no label anywhere.

namespace tarvek {
namespace {

using Layout = TaskGraph::SlotLayout;

struct Arc {
    std::uint32_t tail;
    std::uint32_t head;
    std::int64_t consumption;
};

struct Window {
    std::int64_t lower;
    std::int64_t upper;
    std::int64_t step;
};

// A dense task graph of `windows` and `arcs` (edge id = position in `arcs`), every arc kept.
TaskGraph makeGraph(const std::vector<Window>& windows, const std::vector<Arc>& arcs) {
    const std::uint32_t n = static_cast<std::uint32_t>(windows.size());
    std::vector<Layout> layout;
    std::int64_t first = 0;
    for (const Window& w : windows) {
        const std::int64_t count = w.upper < w.lower ? 0 : (w.upper - w.lower) / w.step + 1;
        layout.push_back({w.lower, w.upper, w.step, count, first, TaskGraph::stepInverse(w.step)});
        first += count;
    }
    std::vector<std::uint32_t> inStart(n + 1, 0);
    std::vector<std::uint32_t> outStart(n + 1, 0);
    std::vector<std::uint32_t> inPlace(arcs.size());
    std::vector<std::uint32_t> outPlace(arcs.size());
    std::vector<TaskGraph::Neighbour> in;
    std::vector<TaskGraph::Neighbour> out;
    for (std::uint32_t v = 0; v < n; ++v) {
        inStart[v] = static_cast<std::uint32_t>(in.size());
        outStart[v] = static_cast<std::uint32_t>(out.size());
        for (std::uint32_t e = 0; e < arcs.size(); ++e) {
            if (arcs[e].head == v) {
                inPlace[e] = static_cast<std::uint32_t>(in.size());
                in.push_back({arcs[e].consumption, arcs[e].tail, e});
            }
            if (arcs[e].tail == v) {
                outPlace[e] = static_cast<std::uint32_t>(out.size());
                out.push_back({arcs[e].consumption, arcs[e].head, e});
            }
        }
    }
    inStart[n] = static_cast<std::uint32_t>(in.size());
    outStart[n] = static_cast<std::uint32_t>(out.size());
    TaskGraph graph;
    graph.setLayout(std::move(layout), true);
    graph.setArcs(inStart, in, outStart, out, inPlace, outPlace);
    return graph;
}

struct RandomCase {
    std::vector<Window> windows;
    std::vector<Arc> arcs;
    std::vector<bool> existing;
};

// Graphs with cycles, arcs into the source and out of the target, windows from below 0 (some
// empty), consumptions from 0 and steps from 1 to 6 (neighbours with wider, equal and narrower
// slots), some arcs filtered out.
RandomCase randomCase(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    RandomCase c;
    const std::uint32_t n = static_cast<std::uint32_t>(draw(2, 8));
    for (std::uint32_t v = 0; v < n; ++v) {
        const std::int64_t lower = draw(-10, 20);
        c.windows.push_back({lower, lower + draw(-2, 40), draw(1, 6)});
    }
    const std::int64_t arcs = draw(1, 4 * n);
    for (std::int64_t a = 0; a < arcs; ++a) {
        c.arcs.push_back({static_cast<std::uint32_t>(draw(0, n - 1)),
                          static_cast<std::uint32_t>(draw(0, n - 1)), draw(0, 14)});
        c.existing.push_back(draw(0, 5) != 0);
    }
    return c;
}

// The random case of `seed` as a task graph (not yet counted), source 0 and target the last
// vertex.
struct SeededGraph {
    RandomCase c;
    std::uint32_t source;
    std::uint32_t target;
    TaskGraph graph;
};

SeededGraph seededGraph(std::uint64_t seed) {
    RandomCase c = randomCase(seed);
    const auto target = static_cast<std::uint32_t>(c.windows.size() - 1);
    TaskGraph graph = makeGraph(c.windows, c.arcs);
    return {std::move(c), 0, target, std::move(graph)};
}

// The window fedIndex reads for a vertex of `window`.
TaskGraph::SlotWindow slotWindowOf(const Window& window) {
    return {window.lower, window.upper, window.step, TaskGraph::stepInverse(window.step)};
}

// The counts equal the extension tasks that feed a task, listed one by one: per slot of every
// vertex, its forward task feeds over each kept out-arc the neighbour's forward and splice tasks
// of the slot fedIndex gives, then its own next slot's forward and splice tasks; its backward
// task feeds over each kept in-arc the neighbour's backward task, then its previous slot's
// backward task and its own splice task. No forward task leaves the target, no backward one the
// source, and the source has no splice.
TEST(TaskGraph, CountsAreTheFeedersOfEveryTask) {
    using T = TaskGraph::TaskType;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        SeededGraph seeded = seededGraph(seed);
        const RandomCase& c = seeded.c;
        const std::uint32_t n = static_cast<std::uint32_t>(c.windows.size());
        const std::uint32_t source = seeded.source;
        const std::uint32_t target = seeded.target;
        TaskGraph& graph = seeded.graph;
        EXPECT_TRUE(graph.resetCounts(c.existing, source, target));
        std::map<std::tuple<std::uint32_t, std::int64_t, T>, std::uint32_t> expected;
        const auto slotWindow = [&](std::uint32_t v) { return slotWindowOf(c.windows[v]); };
        // The fed slot's value (slots may lie below 0), none when the task feeds none.
        const auto fedSlot = [&](Direction direction, std::int64_t slot, std::uint32_t v,
                                 std::uint32_t w,
                                 std::int64_t g) -> std::optional<std::int64_t> {
            const std::int64_t index =
                TaskGraph::fedIndex(direction, slot, slotWindow(v), slotWindow(w), g);
            if (index < 0) {
                return std::nullopt;
            }
            return c.windows[w].lower + index * c.windows[w].step;
        };
        for (std::uint32_t v = 0; v < n; ++v) {
            const Layout& layout = graph.layout(v);
            for (std::int64_t k = 0; k < layout.slotCount; ++k) {
                const std::int64_t slot = layout.lowerBound + k * layout.step;
                const bool hasNext = k + 1 < layout.slotCount;
                for (std::size_t e = 0; e < c.arcs.size(); ++e) {
                    const Arc& arc = c.arcs[e];
                    if (!c.existing[e]) {
                        continue;
                    }
                    if (arc.tail == v && v != target) {
                        const std::optional<std::int64_t> m =
                            fedSlot(Direction::Forward, slot, v, arc.head, arc.consumption);
                        if (m) {
                            ++expected[{arc.head, *m, T::Forward}];
                            if (arc.head != source) {
                                ++expected[{arc.head, *m, T::Splice}];
                            }
                        }
                    }
                    if (arc.head == v && v != source && arc.tail != source) {
                        const std::optional<std::int64_t> m =
                            fedSlot(Direction::Backward, slot, v, arc.tail, arc.consumption);
                        if (m) {
                            ++expected[{arc.tail, *m, T::Backward}];
                        }
                    }
                }
                if (v == source) {
                    continue;
                }
                if (hasNext) {
                    ++expected[{v, slot + layout.step, T::Forward}];
                    ++expected[{v, slot + layout.step, T::Splice}];
                }
                if (k >= 1 && v != target) {
                    ++expected[{v, slot - layout.step, T::Backward}];
                }
                ++expected[{v, slot, T::Splice}];
            }
        }
        for (std::uint32_t v = 0; v < n; ++v) {
            const Layout& layout = graph.layout(v);
            for (std::int64_t k = 0; k < layout.slotCount; ++k) {
                const std::int64_t slot = layout.lowerBound + k * layout.step;
                for (const T type : {T::Forward, T::Backward, T::Splice}) {
                    SCOPED_TRACE(::testing::Message() << "vertex " << v << " slot " << slot
                                                      << " type " << static_cast<int>(type));
                    const auto found = expected.find({v, slot, type});
                    EXPECT_EQ(graph.count({v, static_cast<std::int32_t>(slot), type}),
                              found == expected.end() ? 0U : found->second);
                }
            }
        }
    }
}

// Release names what the count counted: when every extension task has finished once, every
// count is back at zero and each task with feeders was released exactly once; a second solve
// over the same arcs starts from the same counts without counting again.
TEST(TaskGraph, ReleasingEveryExtensionTaskOnceTakesEveryCountToZero) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const RandomCase c = randomCase(seed);
        const std::uint32_t target = static_cast<std::uint32_t>(c.windows.size() - 1);
        TaskGraph graph = makeGraph(c.windows, c.arcs);
        for (const bool again : {false, true}) {
            EXPECT_EQ(graph.resetCounts(c.existing, 0, target), !again);
            const std::uint32_t tasks = static_cast<std::uint32_t>(graph.slotCount() * 3);
            std::vector<std::uint32_t> initial(tasks);
            for (std::uint32_t t = 0; t < tasks; ++t) {
                initial[t] = graph.countAt(t);
            }
            std::vector<std::uint32_t> released(tasks, 0);
            for (std::uint32_t t = 0; t < tasks; ++t) {
                if (t % 3 != 2) {
                    graph.release(t, 0, target,
                                  [&](std::uint32_t fed) { ++released[fed]; });
                }
            }
            for (std::uint32_t t = 0; t < tasks; ++t) {
                SCOPED_TRACE(t);
                EXPECT_EQ(graph.countAt(t), 0U);
                EXPECT_EQ(released[t], initial[t] == 0 ? 0U : 1U);
                EXPECT_EQ(graph.taskIndex(graph.taskAt(t)), t);
            }
        }
    }
}

// A filter that changes between solves is counted again, and the release then walks the arcs of
// the new edges: every task (splices included) releases the same tasks in the same order as in
// a graph that only ever saw the new filter.
TEST(TaskGraph, ReleaseFollowsTheFilterOfTheLastCount) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const RandomCase c = randomCase(seed);
        const std::uint32_t target = static_cast<std::uint32_t>(c.windows.size() - 1);
        std::mt19937_64 random(seed + 1000);
        std::vector<bool> other = c.existing;
        for (std::size_t e = 0; e < other.size(); ++e) {
            if (random() % 3 == 0) {
                other[e] = !other[e];
            }
        }
        if (other == c.existing) {
            other[0] = !other[0];
        }
        const auto releases = [&](TaskGraph& graph) {
            std::vector<std::uint32_t> order;
            const std::uint32_t tasks = static_cast<std::uint32_t>(graph.slotCount() * 3);
            for (std::uint32_t t = 0; t < tasks; ++t) {
                graph.release(t, 0, target,
                              [&](std::uint32_t fed) { order.push_back(fed); });
                order.push_back(~std::uint32_t{0});
            }
            return order;
        };
        TaskGraph changed = makeGraph(c.windows, c.arcs);
        ASSERT_TRUE(changed.resetCounts(c.existing, 0, target));
        releases(changed);
        ASSERT_TRUE(changed.resetCounts(other, 0, target));
        TaskGraph fresh = makeGraph(c.windows, c.arcs);
        ASSERT_TRUE(fresh.resetCounts(other, 0, target));
        EXPECT_EQ(releases(changed), releases(fresh));
        const std::uint32_t tasks = static_cast<std::uint32_t>(fresh.slotCount() * 3);
        for (std::uint32_t t = 0; t < tasks; ++t) {
            EXPECT_EQ(changed.countAt(t), fresh.countAt(t));
        }
    }
}

// Paths start at the source and end at the target: arcs out of the target and into the source
// add feeders only to the tasks that start a solve (the source's forward and the target's
// backward tasks). Source 0 [0, 20] step 5, vertex 1 [0, 30] step 4, target 2 [0, 40] step 10.
TEST(TaskGraph, ArcsOutOfTheTargetAndIntoTheSourceFeedOnlyStartTasks) {
    using T = TaskGraph::TaskType;
    const std::vector<Window> windows{{0, 20, 5}, {0, 30, 4}, {0, 40, 10}};
    const std::vector<Arc> path{{0, 1, 3}, {1, 2, 6}};
    std::vector<Arc> cycles = path;
    cycles.push_back({2, 1, 2});
    cycles.push_back({1, 0, 1});
    TaskGraph plain = makeGraph(windows, path);
    TaskGraph closed = makeGraph(windows, cycles);
    plain.resetCounts(std::vector<bool>(path.size(), true), 0, 2);
    closed.resetCounts(std::vector<bool>(cycles.size(), true), 0, 2);
    std::uint32_t startFeeders = 0;
    for (std::uint32_t v = 0; v < 3; ++v) {
        const Layout& layout = plain.layout(v);
        for (std::int64_t k = 0; k < layout.slotCount; ++k) {
            const auto slot = static_cast<std::int32_t>(layout.lowerBound + k * layout.step);
            for (const T type : {T::Forward, T::Backward, T::Splice}) {
                SCOPED_TRACE(::testing::Message() << "vertex " << v << " slot " << slot
                                                  << " type " << static_cast<int>(type));
                const bool start = (v == 0 && type == T::Forward) ||
                                   (v == 2 && type == T::Backward);
                const std::uint32_t before = plain.count({v, slot, type});
                const std::uint32_t after = closed.count({v, slot, type});
                if (start) {
                    EXPECT_GE(after, before);
                    startFeeders += after - before;
                } else {
                    EXPECT_EQ(after, before);
                }
            }
        }
    }
    EXPECT_GT(startFeeders, 0U);
}

// The fed slot as the task graph's rule states it, on slot values: forward, the slot of w holding
// the slot's value plus g, unless the value lies above w's window or the next slot of u arrives
// in the same slot of w; backward, the slot of w holding the slot's highest value less g (at most
// w's upper end), unless that lies below w's window or the slot below of u leaves from the same
// slot of w. Returns the fed slot's index among w's slots, -1 for none.
std::int64_t fedIndexByValues(Direction direction, std::int64_t slot, const Window& u,
                              const Window& w, std::int64_t g) {
    if (w.upper < w.lower) {
        return -1;
    }
    const auto slotOf = [&](std::int64_t x) {
        if (x <= w.lower) {
            return w.lower;
        }
        const std::int64_t offset = x - w.lower;
        return w.lower + offset / w.step * w.step;
    };
    std::int64_t fed = 0;
    if (direction == Direction::Forward) {
        if (slot + g > w.upper) {
            return -1;
        }
        fed = slotOf(slot + g);
        const std::int64_t next = slot + u.step;
        if (next <= u.upper && next + g <= w.upper && slotOf(next + g) == fed) {
            return -1;
        }
    } else {
        const std::int64_t top = std::min(slot + u.step - 1, u.upper);
        if (top - g < w.lower) {
            return -1;
        }
        fed = slotOf(std::min(top - g, w.upper));
        const std::int64_t below = slot - 1;
        if (slot > u.lower && below - g >= w.lower &&
            slotOf(std::min(below - g, w.upper)) == fed) {
            return -1;
        }
    }
    return (fed - w.lower) / w.step;
}

// fedIndex, which works on values relative to the neighbour's lower end, agrees with the rule on
// slot values for every slot of random windows (below 0 too, empty ones included), steps from 1
// to 9 on either side and consumptions from 0 to past the windows.
TEST(TaskGraph, FedIndexFollowsTheRuleOnSlotValues) {
    std::mt19937_64 random(17);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    for (int round = 0; round < 3000; ++round) {
        const std::int64_t uLower = draw(-30, 30);
        const std::int64_t wLower = draw(-30, 30);
        const Window u{uLower, uLower + draw(0, 60), draw(1, 9)};
        const Window w{wLower, wLower + draw(-3, 60), draw(1, 9)};
        const std::int64_t g = draw(0, 70);
        const TaskGraph::SlotWindow uWindow{u.lower, u.upper, u.step, 0};
        const TaskGraph::SlotWindow wWindow = slotWindowOf(w);
        for (std::int64_t slot = u.lower; slot <= u.upper; slot += u.step) {
            for (const Direction direction : {Direction::Forward, Direction::Backward}) {
                SCOPED_TRACE(::testing::Message()
                             << "round " << round << " slot " << slot << " direction "
                             << static_cast<int>(direction));
                EXPECT_EQ(TaskGraph::fedIndex(direction, slot, uWindow, wWindow, g),
                          fedIndexByValues(direction, slot, u, w, g));
            }
        }
    }
}

// Every task, released alone from the counts at the start of a solve, takes one off exactly the
// tasks its rule names through fedIndex, in the order the release states (forward: per kept
// out-arc the neighbour's forward and splice tasks, then its own next slot's; splice: its next
// slot's, then per kept out-arc the neighbour's splice task; backward: per kept in-arc the
// neighbour's backward task, then its own previous slot's and its splice task), and hands back
// those whose count reaches zero in that order.
TEST(TaskGraph, ReleaseTakesOffWhatTheFedIndexNames) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        SeededGraph seeded = seededGraph(seed);
        const RandomCase& c = seeded.c;
        const std::uint32_t source = seeded.source;
        const std::uint32_t target = seeded.target;
        TaskGraph& graph = seeded.graph;
        graph.resetCounts(c.existing, source, target);
        const std::uint32_t tasks = static_cast<std::uint32_t>(graph.slotCount() * 3);
        std::vector<std::uint32_t> initial(tasks);
        for (std::uint32_t t = 0; t < tasks; ++t) {
            initial[t] = graph.countAt(t);
        }
        // The first task index of the fed slot of w, none when fedIndex names none.
        const auto fed = [&](Direction direction, std::int64_t slot, std::uint32_t v,
                             std::uint32_t w, std::int64_t g) -> std::optional<std::uint32_t> {
            const std::int64_t j = TaskGraph::fedIndex(direction, slot, slotWindowOf(c.windows[v]),
                                                       slotWindowOf(c.windows[w]), g);
            if (j < 0) {
                return std::nullopt;
            }
            return static_cast<std::uint32_t>((graph.layout(w).firstIndex + j) * 3);
        };
        for (std::uint32_t t = 0; t < tasks; ++t) {
            SCOPED_TRACE(t);
            const TaskGraph::Task task = graph.taskAt(t);
            const std::uint32_t v = task.vertex;
            const Layout& layout = graph.layout(v);
            const std::int64_t k = (task.slot - layout.lowerBound) / layout.step;
            const bool hasNext = k + 1 < layout.slotCount;
            std::vector<std::uint32_t> named;
            const auto outArcs = [&](const auto& visit) {
                for (std::size_t e = 0; e < c.arcs.size(); ++e) {
                    if (c.existing[e] && c.arcs[e].tail == v) {
                        visit(c.arcs[e]);
                    }
                }
            };
            switch (task.type) {
                case TaskGraph::TaskType::Forward:
                    if (v != target) {
                        outArcs([&](const Arc& arc) {
                            if (const auto m = fed(Direction::Forward, task.slot, v, arc.head,
                                                   arc.consumption)) {
                                named.push_back(*m);
                                if (arc.head != source) {
                                    named.push_back(*m + 2);
                                }
                            }
                        });
                    }
                    if (hasNext && v != source) {
                        named.push_back(t + 3);
                        named.push_back(t + 5);
                    }
                    break;
                case TaskGraph::TaskType::Splice:
                    if (hasNext) {
                        named.push_back(t + 3);
                    }
                    if (v != target) {
                        outArcs([&](const Arc& arc) {
                            if (arc.head == source) {
                                return;
                            }
                            if (const auto m = fed(Direction::Forward, task.slot, v, arc.head,
                                                   arc.consumption)) {
                                named.push_back(*m + 2);
                            }
                        });
                    }
                    break;
                case TaskGraph::TaskType::Backward:
                    if (v == source) {
                        break;
                    }
                    for (std::size_t e = 0; e < c.arcs.size(); ++e) {
                        const Arc& arc = c.arcs[e];
                        if (!c.existing[e] || arc.head != v || arc.tail == source) {
                            continue;
                        }
                        if (const auto m =
                                fed(Direction::Backward, task.slot, v, arc.tail, arc.consumption)) {
                            named.push_back(*m + 1);
                        }
                    }
                    if (k >= 1 && v != target) {
                        named.push_back(t - 3);
                    }
                    named.push_back(t + 1);
                    break;
            }
            // The counts and the released tasks the names give, counts wrapping below zero.
            std::vector<std::uint32_t> expected = initial;
            std::vector<std::uint32_t> expectedReleased;
            for (const std::uint32_t m : named) {
                if (--expected[m] == 0) {
                    expectedReleased.push_back(m);
                }
            }
            ASSERT_FALSE(graph.resetCounts(c.existing, source, target));
            std::vector<std::uint32_t> released;
            graph.release(t, source, target, [&](std::uint32_t m) { released.push_back(m); });
            EXPECT_EQ(released, expectedReleased);
            for (std::uint32_t m = 0; m < tasks; ++m) {
                EXPECT_EQ(graph.countAt(m), expected[m]) << "task " << m;
            }
        }
    }
}

// Components in topological order: every arc between two components goes from a lower rank to
// a higher one, and the vertices of one cycle share a rank.
TEST(TaskGraph, ComponentRanksFollowTheArcs) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        const RandomCase c = randomCase(seed);
        const std::size_t n = c.windows.size();
        std::vector<std::size_t> firstOut(n + 1, 0);
        std::vector<std::uint32_t> heads;
        for (std::size_t v = 0; v < n; ++v) {
            for (const Arc& arc : c.arcs) {
                if (arc.tail == v) {
                    heads.push_back(arc.head);
                }
            }
            firstOut[v + 1] = heads.size();
        }
        const std::vector<std::uint32_t> rank = TaskGraph::componentRanks(firstOut, heads);
        ASSERT_EQ(rank.size(), n);
        // reach[u][w]: w is reachable from u.
        std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
        for (std::size_t v = 0; v < n; ++v) {
            reach[v][v] = true;
        }
        for (std::size_t round = 0; round < n; ++round) {
            for (const Arc& arc : c.arcs) {
                for (std::size_t u = 0; u < n; ++u) {
                    if (reach[u][arc.tail]) {
                        reach[u][arc.head] = true;
                    }
                }
            }
        }
        for (std::size_t u = 0; u < n; ++u) {
            for (std::size_t w = 0; w < n; ++w) {
                if (reach[u][w] && reach[w][u]) {
                    EXPECT_EQ(rank[u], rank[w]);
                } else if (reach[u][w]) {
                    EXPECT_LT(rank[u], rank[w]);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvek
