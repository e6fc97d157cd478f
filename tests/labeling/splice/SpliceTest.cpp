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

    void splice(std::int64_t targetDual, unsigned threads = 1, Deadline deadline = {}) {
        settings_.NumThreads = threads;
        bestCost_ = support_.pruningBound;
        const Splice<VE>::Context context{graph_,     forward_, backward_,  rules_,
                                          soft_,      support_, bestCost_,  boundMutex_,
                                          pathMutex_, target_,  targetDual, deadline};
        Splice<VE>::run(context, exec_, true);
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
// Serial order, vertex by vertex: at 1 the joins over e0 give -5 (e0 e3), then -20 (e0 e4); at 2
// the target labels give -10 (not below the cell, -20: skipped) and -30 (e0 e2); the joins at 2
// cost 0. With target dual 0 the hand-overs are -5, -20, -30. With target dual -4 every reduced
// cost rises by 4: -5 + 4 = -1 is not below minus two edges and is dropped without touching the
// cell, and -20 + 4, then -30 + 4 are handed over. Vertices spliced side by side hand over the
// same paths in the same order (vertex 2 alone would also hand over -10).
TEST(Splice, HandOverCostsStrictlyDecreaseForEveryThreadCount) {
    struct Case {
        std::int64_t targetDual;
        std::vector<std::int64_t> expected;
        std::vector<std::vector<std::uint32_t>> edges;
    };
    const std::vector<Case> cases{Case{0, {-5, -20, -30}, {{0, 3}, {0, 4}, {0, 2}}},
                                  Case{-4, {-16, -26}, {{0, 4}, {0, 2}}}};
    for (const auto& [c, threads] : {std::pair{cases[0], 1U}, std::pair{cases[1], 1U},
                                     std::pair{cases[0], 4U}, std::pair{cases[1], 4U}}) {
        SCOPED_TRACE(::testing::Message() << c.targetDual << " threads " << threads);
        std::vector<EdgeSpec> edges{{0, 1, 1, 0}};
        edges.resize(5, EdgeSpec{1, 2, 1, 0});
        SpliceFixture fixture(3, edges, 2);
        const std::uint64_t f0 = fixture.add(Direction::Forward, 0, 0, Label::kNoEdge, 0, 0);
        const std::uint64_t f1 = fixture.add(Direction::Forward, 1, f0, 0, 0, 1);
        fixture.add(Direction::Forward, 2, f1, 1, -10, 5);
        fixture.add(Direction::Forward, 2, f1, 2, -30, 6);
        const std::uint64_t b2 = fixture.add(Direction::Backward, 2, 0, Label::kNoEdge, 0, 100);
        fixture.add(Direction::Backward, 1, b2, 3, -5, 99);
        fixture.add(Direction::Backward, 1, b2, 4, -20, 98);
        fixture.splice(c.targetDual, threads);
        std::vector<std::int64_t> handed;
        std::vector<std::vector<std::uint32_t>> lists;
        for (const Path<>& path : fixture.paths()) {
            handed.push_back(path.cost);
            lists.push_back(path.edges);
        }
        EXPECT_EQ(handed, c.expected);
        EXPECT_EQ(lists, c.edges);
    }
}


// The joins walk the forward labels on columns, eight at a time, and fetch only those whose first
// resource fits: checked against the walk written out label by label on random stores of more
// than a block of labels per vertex. Source 0, inner vertices 1 .. k, target k + 1; edges from
// the source to every inner vertex, between every two inner vertices and from every inner vertex
// to the target. Each inner vertex holds a forward Pareto front (later arrivals cheaper) extended
// from the source's label and a backward one (earlier latest starts cheaper) extended from the
// target's. The hand-overs, in order, must be the written-out walk's for 1 and 4 threads.
TEST(Splice, ColumnWalkHandsOverWhatTheLabelWalkDoes) {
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
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> first;
        for (const unsigned threads : {1U, 4U}) {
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
            fixture.splice(0, threads);
            std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> handed;
            for (const Path<>& path : fixture.paths()) handed.emplace_back(path.cost, path.edges);

            // The walk label by label: vertices in order, in-going edges in graph order, backward
            // labels in store order until one starts too early, forward labels by cost (ties in
            // store order) until the pair reaches the cell; a fitting pair below the cell is a
            // path, handed over when its cost is below minus its edge count.
            std::vector<std::pair<std::int64_t, std::vector<std::uint32_t>>> expected;
            std::int64_t cell = std::numeric_limits<std::int64_t>::max();
            const auto& graph = fixture.graph();
            for (std::uint32_t v = 0; v <= target; ++v) {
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
                            std::vector<std::uint32_t> edges;
                            if (f.predecessor != Label::kNoPredecessor) edges.push_back(f.edge);
                            edges.push_back(in.value.id);
                            if (b.predecessor != Label::kNoPredecessor) edges.push_back(b.edge);
                            if (cost >= -static_cast<std::int64_t>(edges.size())) continue;
                            cell = cost;
                            // The pool holds an edge list once: the first hand-over keeps it.
                            if (std::none_of(expected.begin(), expected.end(),
                                             [&](const auto& e) { return e.second == edges; })) {
                                expected.emplace_back(cost, edges);
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(handed, expected) << "threads " << threads;
            EXPECT_EQ(fixture.bestCost(), std::min(cell, fixture.bestCostAtStart())) << "threads " << threads;
            if (threads == 1) first = handed;
            EXPECT_EQ(handed, first) << "threads " << threads;
        }
    }
}

}  // namespace
}  // namespace tarvek
