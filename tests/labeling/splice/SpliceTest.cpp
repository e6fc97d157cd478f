#include "labeling/splice/Splice.hpp"

#include "graph/GraphSupport.hpp"
#include "graph/ModelTypes.hpp"
#include "model/IModel.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using Label = VE::LabelType;
using Window = HardWindowRuleVE<Label, VertexDataVE, instance::EdgeDataVE>;

struct EdgeSpec {
    std::uint32_t tail;
    std::uint32_t head;
    std::int32_t consumption;
    std::int64_t reducedCost;
};

// Hand-filled VE stores over a small graph, spliced as an engine would after labeling. Every
// window is [0, 100]; labels are added in store order with their parent words.
class SpliceFixture {
public:
    SpliceFixture(std::uint32_t vertices, const std::vector<EdgeSpec>& edges,
                  std::uint32_t target)
        : graph_(buildGraph(vertices, edges)),
          sourceTargets_{{target}, 0},
          support_(logger_, settings_, model_, graph_, sourceTargets_,
                   model::PathSense::NoneType, false),
          target_(target) {
        settings_.Pricer_MaxNumCols = 1000;
        settings_.NumThreads = 1;
        for (std::uint32_t v = 0; v < vertices; ++v) {
            forward_.emplace_back(0, Direction::Forward, VE::kForwardDominance, rules_);
            backward_.emplace_back(0, Direction::Backward, VE::kBackwardDominance, rules_);
        }
    }

    // Adds a label and returns its parent word (pool slot + 1) for the labels built on it.
    std::uint64_t add(Direction direction, std::uint32_t vertex, std::uint64_t parentWord,
                      std::uint32_t edge, std::int64_t cost, int first) {
        Label label{parentWord, cost, {first}, vertex, edge};
        auto& store = (direction == Direction::Forward ? forward_ : backward_)[vertex];
        const auto [entry, stored] = store.insert(std::move(label));
        EXPECT_TRUE(stored);
        return *entry + 1;
    }

    // `multiThreading`: the engine's flag, which picks the form of the splice.
    void splice(std::int64_t targetDual, unsigned threads = 1, Deadline deadline = {},
                bool multiThreading = true) {
        settings_.NumThreads = threads;
        bestCost_ = support_.pruningBound;
        const Splice<VE>::Context context{graph_,     forward_, backward_,  rules_,
                                          soft_,      support_, bestCost_,  boundMutex_,
                                          pathMutex_, target_,  targetDual, deadline};
        Splice<VE>::run(context, exec_, multiThreading);
    }

    const std::vector<Path<>>& paths() const { return support_.paths; }
    std::int64_t bestCost() const { return bestCost_; }
    std::int64_t bestCostAtStart() const { return support_.pruningBound; }
    const graph::GraphVE& graph() const { return graph_; }
    const LabelStorageSimple<VE>& store(Direction direction, std::uint32_t vertex) const {
        return (direction == Direction::Forward ? forward_ : backward_)[vertex];
    }

private:
    static graph::GraphVE buildGraph(std::uint32_t vertices, const std::vector<EdgeSpec>& specs) {
        std::vector<graph::GraphVE::edge_info_type> edges;
        for (std::uint32_t id = 0; id < specs.size(); ++id) {
            graph::GraphVE::edge_info_type e;
            e.source_id = specs[id].tail;
            e.target_id = specs[id].head;
            e.value.id = id;
            e.value.resources[0] = specs[id].consumption;
            e.value.reducedCost = specs[id].reducedCost;
            edges.push_back(e);
        }
        std::vector<graph::GraphVE::vertex_info_type> infos;
        for (std::uint32_t v = 0; v < vertices; ++v) {
            infos.push_back({v, {0, 100}});
        }
        return graph::GraphVE(edges, infos, 0, false, true);
    }

    Logger logger_{6, 6, ""};
    Settings settings_;
    IModel model_;
    Exec exec_{logger_, settings_};
    graph::GraphVE graph_;
    model::GraphSourceTargets sourceTargets_;
    GraphSupport<graph::GraphVE> support_;
    Window window_{0, 0, 1, 0, "W"};
    std::tuple<const Window&> rules_{window_};
    const std::tuple<> soft_{};
    std::vector<LabelStorageSimple<VE>> forward_;
    std::vector<LabelStorageSimple<VE>> backward_;
    std::int64_t bestCost_ = 0;
    std::shared_mutex boundMutex_;
    std::mutex pathMutex_;
    std::uint32_t target_;
};

// Source 0, target 3; e0 = 0->1 (consumption 2, cost -10), e1 = 1->2 (3, -20), e2 = 2->3 (1, 5),
// e3 = 0->2 (4, -5).
// Forward: start F0 at 0 (time 0); F1 over e0 at 1 (time 2, cost -10); F1' at 1 (time 97, cost
// -500), too late for every backward label at 2 (97 + 3 > 99).
// Backward: start B3 at 3 (time 100); B2 over e2 at 2 (time 99, cost 5); B2' at 2 (time 2, cost
// -1000), too early for both in-going edges (lb(1) + 3 = 3 > 2, lb(0) + 4 = 4 > 2).
// Joins at 2, vertices in order: over e1, B2 meets the forward labels by cost: F1' (the
// cheapest) does not fit, F1 gives -10 + 5 - 20 = -25 (e0 e1 e2, reduced cost -25 < -3: handed
// over); B2' ends the backward walk, so its cheap joins are never tried. Over e3, B2 with F0
// costs 0 + 5 - 5 = 0, not below the cell (-25). Nothing else joins.
TEST(Splice, PairWalkStopsAtTheFirstLabelThatCannotFit) {
    SpliceFixture fixture(4, {{0, 1, 2, -10}, {1, 2, 3, -20}, {2, 3, 1, 5}, {0, 2, 4, -5}}, 3);
    const std::uint64_t f0 = fixture.add(Direction::Forward, 0, 0, Label::kNoEdge, 0, 0);
    fixture.add(Direction::Forward, 1, f0, 0, -10, 2);
    fixture.add(Direction::Forward, 1, f0, 0, -500, 97);
    const std::uint64_t b3 = fixture.add(Direction::Backward, 3, 0, Label::kNoEdge, 0, 100);
    fixture.add(Direction::Backward, 2, b3, 2, 5, 99);
    fixture.add(Direction::Backward, 2, b3, 2, -1000, 2);

    fixture.splice(0);

    ASSERT_EQ(fixture.paths().size(), 1U);
    EXPECT_EQ(fixture.paths()[0].cost, -25);
    EXPECT_EQ(fixture.paths()[0].edges, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(fixture.bestCost(), -25);
}

// The same stores spliced after the solve's deadline: no vertex is visited, no path handed over
// and the cell keeps the support's bound.
TEST(Splice, PassedDeadlineSplicesNothing) {
    SpliceFixture fixture(4, {{0, 1, 2, -10}, {1, 2, 3, -20}, {2, 3, 1, 5}, {0, 2, 4, -5}}, 3);
    const std::uint64_t f0 = fixture.add(Direction::Forward, 0, 0, Label::kNoEdge, 0, 0);
    fixture.add(Direction::Forward, 1, f0, 0, -10, 2);
    const std::uint64_t b3 = fixture.add(Direction::Backward, 3, 0, Label::kNoEdge, 0, 100);
    fixture.add(Direction::Backward, 2, b3, 2, 5, 99);
    for (const unsigned threads : {1U, 4U}) {
        fixture.splice(0, threads, Deadline(Timer::now()));
        EXPECT_TRUE(fixture.paths().empty());
    }
    fixture.splice(0);
    EXPECT_EQ(fixture.paths().size(), 1U);
}

// Source 0, target 2; e0 = 0->1, e1 ... e4 = 1->2 (consumption 1, cost 0). Forward: F0 at 0, F1
// over e0 (cost 0), target labels F2a over e1 (time 5, cost -10) and F2b over e2 (time 6, cost
// -30). Backward: start at 2, B1a over e3 (time 99, cost -5), B1b over e4 (time 98, cost -20).
// Vertex 1 joins over e0 to give -5 (e0 e3), then -20 (e0 e4); vertex 2's target labels give -10
// (e0 e1) and -30 (e0 e2); the joins at 2 cost 0.
// Serial form (multithreading off), one cell for the whole run: -5, -20, then -10 is not below
// the cell and is skipped, -30. Multithreaded form, a cell per vertex from the start cell:
// vertex 1 hands over -5, -20 and vertex 2 -10, -30, at every thread count.
// With target dual -4 every reduced cost rises by 4: -5 + 4 = -1 is not below minus two edges
// and is dropped without touching any cell.
TEST(Splice, HandOverSequencesOfBothForms) {
    using Edges = std::vector<std::vector<std::uint32_t>>;
    struct Case {
        bool multiThreading;
        std::int64_t targetDual;
        std::vector<std::int64_t> expected;
        Edges edges;
    };
    const std::vector<Case> cases{
        {false, 0, {-5, -20, -30}, Edges{{0, 3}, {0, 4}, {0, 2}}},
        {false, -4, {-16, -26}, Edges{{0, 4}, {0, 2}}},
        {true, 0, {-5, -20, -10, -30}, Edges{{0, 3}, {0, 4}, {0, 1}, {0, 2}}},
        {true, -4, {-16, -6, -26}, Edges{{0, 4}, {0, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        for (const unsigned threads : {1U, 4U}) {
            SCOPED_TRACE(::testing::Message() << "multithreading " << c.multiThreading
                                              << " dual " << c.targetDual << " threads "
                                              << threads);
            std::vector<EdgeSpec> edges{{0, 1, 1, 0}};
            edges.resize(5, EdgeSpec{1, 2, 1, 0});
            SpliceFixture fixture(3, edges, 2);
            const std::uint64_t f0 = fixture.add(Direction::Forward, 0, 0, Label::kNoEdge, 0, 0);
            const std::uint64_t f1 = fixture.add(Direction::Forward, 1, f0, 0, 0, 1);
            fixture.add(Direction::Forward, 2, f1, 1, -10, 5);
            fixture.add(Direction::Forward, 2, f1, 2, -30, 6);
            const std::uint64_t b2 =
                fixture.add(Direction::Backward, 2, 0, Label::kNoEdge, 0, 100);
            fixture.add(Direction::Backward, 1, b2, 3, -5, 99);
            fixture.add(Direction::Backward, 1, b2, 4, -20, 98);
            fixture.splice(c.targetDual, threads, {}, c.multiThreading);
            std::vector<std::int64_t> handed;
            Edges lists;
            for (const Path<>& path : fixture.paths()) {
                handed.push_back(path.cost);
                lists.push_back(path.edges);
            }
            EXPECT_EQ(handed, c.expected);
            EXPECT_EQ(lists, c.edges);
            // Both forms leave the cell at the cheapest path's cost.
            EXPECT_EQ(fixture.bestCost(), -30);
        }
    }
}

// The joins walk the forward labels on columns, eight at a time, and fetch only those whose first
// resource fits: checked against the walk written out label by label on random stores of more
// than a block of labels per vertex. Source 0, inner vertices 1 .. k, target k + 1; edges from
// the source to every inner vertex, between every two inner vertices and from every inner vertex
// to the target. Each inner vertex holds a forward Pareto front (later arrivals cheaper) extended
// from the source's label and a backward one (earlier latest starts cheaper) extended from the
// target's. The hand-overs, in order, must be the written-out walk's: with one cell for the whole
// run in the serial form, with a cell per vertex from the start cell in the multithreaded form
// (so every vertex's paths fall), the same at 1, 3 and 8 threads. Both forms' cheapest path is
// the cheapest of every fitting pair, enumerated without the walk's stops.
TEST(Splice, ColumnWalkHandsOverWhatTheLabelWalkDoes) {
    using Pool = std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>>;
    constexpr std::uint32_t kInner = 4;
    const std::uint32_t target = kInner + 1;
    std::vector<EdgeSpec> specs;
    std::mt19937 rng(20261217);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (std::uint32_t v = 1; v <= kInner; ++v) specs.push_back({0, v, uniform(0, 5), uniform(-5, 5)});
    for (std::uint32_t u = 1; u <= kInner; ++u) {
        for (std::uint32_t v = 1; v <= kInner; ++v) {
            if (u != v) specs.push_back({u, v, uniform(1, 20), uniform(-30, 10)});
        }
    }
    for (std::uint32_t v = 1; v <= kInner; ++v) specs.push_back({v, target, uniform(0, 5), uniform(-5, 5)});
    const auto edgesOf = [](const Label& f, std::uint32_t edge, const Label& b) {
        std::vector<std::uint32_t> edges;
        if (f.predecessor != Label::kNoPredecessor) edges.push_back(f.edge);
        edges.push_back(edge);
        if (b.predecessor != Label::kNoPredecessor) edges.push_back(b.edge);
        return edges;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (const bool multiThreading : {false, true}) {
            Pool first;
            for (const unsigned threads : {1U, 3U, 8U}) {
                SCOPED_TRACE(::testing::Message() << "multithreading " << multiThreading
                                                  << " threads " << threads);
                std::mt19937 labels(static_cast<unsigned>(round));
                const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(labels); };
                SpliceFixture fixture(kInner + 2, specs, target);
                const std::uint64_t f0 = fixture.add(Direction::Forward, 0, 0, Label::kNoEdge, 0, 0);
                const std::uint64_t bt = fixture.add(Direction::Backward, target, 0, Label::kNoEdge, 0, 100);
                for (std::uint32_t v = 1; v <= kInner; ++v) {
                    const int count = draw(0, 19);
                    int time = draw(0, 5);
                    std::int64_t cost = draw(0, 40);
                    for (int k = 0; k < count && time <= 100; ++k) {
                        fixture.add(Direction::Forward, v, f0, v - 1, cost, time);
                        time += draw(1, 8);
                        cost -= draw(1, 12);
                    }
                    const std::uint32_t out = static_cast<std::uint32_t>(specs.size() - kInner + v - 1);
                    time = 100 - draw(0, 5);
                    cost = draw(0, 40);
                    for (int k = 0; k < draw(0, 19) && time >= 0; ++k) {
                        fixture.add(Direction::Backward, v, bt, out, cost, time);
                        time -= draw(1, 8);
                        cost -= draw(1, 12);
                    }
                }
                fixture.splice(0, threads, {}, multiThreading);
                Pool handed;
                for (const Path<>& path : fixture.paths()) handed.emplace_back(path.cost, path.edges);

                // The walk label by label: vertices in order, in-going edges in graph order,
                // backward labels in store order until one starts too early, forward labels by
                // cost (ties in store order) until the pair reaches the cell; a fitting pair below
                // the cell is a path, handed over when its cost is below minus its edge count.
                Pool expected;
                std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
                std::int64_t cell = lowest;
                const auto& graph = fixture.graph();
                for (std::uint32_t v = 0; v <= target; ++v) {
                    if (multiThreading) cell = std::numeric_limits<std::int64_t>::max();
                    const auto& backward = fixture.store(Direction::Backward, v);
                    for (const auto& in : graph.in_going(v)) {
                        const std::uint32_t u = in.target_id;
                        const auto& forward = fixture.store(Direction::Forward, u);
                        if (u == target || forward.empty() || backward.empty()) continue;
                        std::vector<std::uint64_t> byCost(forward.begin(), forward.end());
                        std::stable_sort(byCost.begin(), byCost.end(), [&](std::uint64_t a, std::uint64_t b) {
                            return forward.label(a).cost < forward.label(b).cost;
                        });
                        const int consumption = in.value.resources[0];
                        for (const std::uint64_t bs : backward) {
                            const Label& b = backward.label(bs);
                            if (b.resources[0] < consumption) break;  // every window starts at 0
                            for (const std::uint64_t fs : byCost) {
                                const Label& f = forward.label(fs);
                                const std::int64_t cost = f.cost + b.cost + in.value.reducedCost;
                                if (cost >= cell) break;
                                if (f.resources[0] + consumption > b.resources[0]) continue;
                                const std::vector<std::uint32_t> edges = edgesOf(f, in.value.id, b);
                                if (cost >= -static_cast<std::int64_t>(edges.size())) continue;
                                cell = cost;
                                lowest = std::min(lowest, cost);
                                // The pool holds an edge list once: the first hand-over keeps it.
                                if (std::none_of(expected.begin(), expected.end(),
                                                 [&](const auto& e) { return e.second == edges; })) {
                                    expected.emplace_back(cost, edges);
                                }
                            }
                        }
                    }
                }
                EXPECT_EQ(handed, expected);
                EXPECT_EQ(fixture.bestCost(), std::min(lowest, fixture.bestCostAtStart()));
                if (threads == 1) first = handed;
                EXPECT_EQ(handed, first);

                // Every fitting pair, no stop: the cheapest accepted one is where the cell ends.
                // (The hand-made labels' costs are not their edges': one edge list comes at
                // several costs, and the pool keeps the first, so the cell is the measure here.)
                std::optional<std::int64_t> cheapest;
                for (std::uint32_t id = 0; id < specs.size(); ++id) {
                    const EdgeSpec& e = specs[id];
                    if (e.tail == target) continue;
                    const auto& forward = fixture.store(Direction::Forward, e.tail);
                    const auto& backward = fixture.store(Direction::Backward, e.head);
                    for (const std::uint64_t fs : forward) {
                        for (const std::uint64_t bs : backward) {
                            const Label& f = forward.label(fs);
                            const Label& b = backward.label(bs);
                            if (f.resources[0] + e.consumption > b.resources[0]) continue;
                            const std::int64_t cost = f.cost + b.cost + e.reducedCost;
                            if (cost >= -static_cast<std::int64_t>(edgesOf(f, id, b).size())) continue;
                            cheapest = std::min(cheapest.value_or(cost), cost);
                        }
                    }
                }
                ASSERT_TRUE(cheapest.has_value());
                EXPECT_EQ(fixture.bestCost(), *cheapest);
            }
        }
    }
}

}  // namespace
}  // namespace tarvek
