/*
 * Tests the resource rules by replaying whole paths through them and comparing the outcome with
 * path feasibility worked out separately, then pins down single steps, joins, start labels and
 * layout errors with hand-worked cases. Random paths go into a PathData; forwardLabels and
 * backwardLabels walk them through the function table RuleCalls, and the expect helpers compare
 * acceptance and joins with the expected answer. The table lets one replay drive both plain rule
 * objects on fixed labels and rule lists on dynamic labels. In a replay initFirst fills the start
 * label, and isFeasible must accept a step before calcUpdate writes the next label. A hard rule
 * and its update rule must name the same label slot and data columns, or the test reads a value
 * that was not written for it.
 */
#include "labeling/rules/HardRuleVector.hpp"
#include "labeling/rules/UpdateRuleVector.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ResourceReplay.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

namespace tarvek {
namespace {

using GL = DynamicLabel;
using GVD = VertexDataGeneral;
using GED = instance::EdgeDataGeneral;
using Hard = HardRuleVector<GL, GVD, GED>;
using Update = UpdateRuleVector<GL, GVD, GED>;

// Twelve seeds with 200 paths each make 2400 random paths per replay test. The seeds are fixed, so
// that a failure comes back on the next run.
constexpr std::uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
constexpr int kPathsPerSeed = 200;

// Builds a dynamic label at vertex 0 with as many slots as the list has entries. The slot count is
// therefore the caller's responsibility: it must cover the highest slot the rules under test
// touch.
GL label(std::vector<int> slots, std::int64_t cost = 0) {
    return GL{0, cost, std::move(slots), 0, GL::kNoEdge};
}
// Only the resource columns matter to these tests; the other edge fields stay zero. An empty list
// is fine for rules that read nothing from the edge.
GED edge(std::vector<std::int32_t> columns) {
    return GED{0, std::move(columns), 0, 0.0};
}

// The rules of one resource as an engine calls them.
template <class L, class VD, class ED>
struct RuleCalls {
    // Returns a fresh label with all slots zero, so that whatever a replay finds in a slot was put
    // there by initFirst or calcUpdate.
    std::function<L()> makeLabel;
    // Takes the label at the current vertex, then the current and the next vertex in the direction
    // of travel. Backward the edge's tail is therefore the next vertex.
    std::function<bool(Direction, const L&, const VD&, const VD&, const ED&)> isFeasible;
    // Takes the forward label at the tail and the backward label at the head, then tail, head and
    // the edge between them. This order does not depend on a direction.
    std::function<bool(const L&, const L&, const VD&, const VD&, const ED&)> isFeasibleSplice;
    // The parent comes first and is read-only; the second label is the one written.
    std::function<void(Direction, const L&, L&, const VD&, const VD&, const ED&)> calcUpdate;
    // Fills the start label at the first vertex of the walk, which is the path's last vertex when
    // the direction is backward.
    std::function<void(Direction, L&, const VD&)> initFirst;
};

// Vertices 0..n of a path and its edges, edge i from vertex i to i+1.
template <class VD, class ED>
struct PathData {
    // Must hold one entry more than edges, because the replays read vertices[i + 1] for the last
    // edge i.
    std::vector<VD> vertices;
    std::vector<ED> edges;
};

// Forward labels at vertices 0..k, k the last vertex reached before a rejection.
template <class L, class VD, class ED>
std::vector<L> forwardLabels(const RuleCalls<L, VD, ED>& rules, const PathData<VD, ED>& path) {
    // The result is never empty: the start label is stored without a feasibility test. A path of n
    // edges is accepted in full exactly when n + 1 labels come back; a rejection on edge 2, say,
    // leaves the labels of vertices 0, 1 and 2.
    std::vector<L> labels;
    L first = rules.makeLabel();
    rules.initFirst(Direction::Forward, first, path.vertices[0]);
    labels.push_back(first);
    for (std::size_t i = 0; i < path.edges.size(); ++i) {
        const VD& current = path.vertices[i];
        const VD& next = path.vertices[i + 1];
        // The test comes before the update, and the walk ends at the first refusal, so no label is
        // ever extended from a rejected one.
        if (!rules.isFeasible(Direction::Forward, labels.back(), current, next, path.edges[i]))
            break;
        // The new label starts with zero slots and its parent's cost. Without the copied cost, a
        // rule set that does not touch the cost would lose what the path had gathered so far.
        L extended = rules.makeLabel();
        extended.cost = labels.back().cost;
        rules.calcUpdate(Direction::Forward, labels.back(), extended, current, next, path.edges[i]);
        // Stored only after the update, since until then labels.back() has to be the parent.
        labels.push_back(extended);
    }
    return labels;
}

// Backward labels at vertices n down to the last one reached; entry i for vertex i.
template <class L, class VD, class ED>
std::vector<std::optional<L>> backwardLabels(const RuleCalls<L, VD, ED>& rules,
                                             const PathData<VD, ED>& path) {
    const std::size_t n = path.edges.size();
    // Optional entries keep the index equal to the vertex number even when the walk stops early:
    // the vertices not reached stay empty instead of shifting the others.
    std::vector<std::optional<L>> labels(n + 1);
    L last = rules.makeLabel();
    rules.initFirst(Direction::Backward, last, path.vertices[n]);
    labels[n] = last;
    // Counts down with an unsigned index: the test compares before the decrement, so for n = 3 the
    // body sees 2, 1, 0 and ends without using a wrapped value.
    for (std::size_t i = n; i-- > 0;) {
        // Edge i is crossed against its direction, from vertex i + 1 to vertex i. The label being
        // extended therefore sits at i + 1, and the edge's tail is passed as the next vertex.
        const VD& current = path.vertices[i + 1];
        const VD& next = path.vertices[i];
        // Stopping here leaves entries i down to 0 empty, which is how callers see that the
        // backward walk did not reach the start.
        if (!rules.isFeasible(Direction::Backward, *labels[i + 1], current, next, path.edges[i]))
            break;
        L extended = rules.makeLabel();
        extended.cost = labels[i + 1]->cost;
        rules.calcUpdate(Direction::Backward, *labels[i + 1], extended, current, next,
                         path.edges[i]);
        labels[i] = extended;
    }
    return labels;
}

// Forward and backward replay must both accept exactly the feasible paths, and every join of two
// partial labels over an edge must accept exactly when the whole path is feasible.
template <class L, class VD, class ED>
void expectReplayMatches(const RuleCalls<L, VD, ED>& rules, const PathData<VD, ED>& path,
                         bool feasible, bool checkBackward = true) {
    // Compares three things with the expected answer: the forward walk, the backward walk and the
    // join over each edge. With checkBackward false only the forward walk is compared, as needed
    // for rules that refuse backward steps.
    const std::size_t n = path.edges.size();
    const std::vector<L> forward = forwardLabels(rules, path);
    // This is an equality of two truth values, so a rule that accepts an infeasible path fails
    // here just like one that refuses a feasible path.
    EXPECT_EQ(forward.size() == n + 1, feasible) << "forward";
    if (!checkBackward)
        return;
    const std::vector<std::optional<L>> backward = backwardLabels(rules, path);
    EXPECT_EQ(backward[0].has_value(), feasible) << "backward";
    // Edge k joins the forward label at its tail k with the backward label at its head k + 1. For
    // a feasible path both walks are complete and all n joins are tested; they must all accept.
    for (std::size_t k = 0; k < n; ++k) {
        // A join needs both partial labels. On an infeasible path one side may have stopped
        // earlier, and then there is nothing to join; the joins that do exist must all refuse.
        if (k >= forward.size() || !backward[k + 1])
            continue;
        EXPECT_EQ(rules.isFeasibleSplice(forward[k], *backward[k + 1], path.vertices[k],
                                         path.vertices[k + 1], path.edges[k]),
                  feasible)
            << "join over edge " << k;
    }
}

// Set and bit rules have no backward extension; labeled forward only, a path is joined over its
// last edge with the target's start label. That join must accept exactly the feasible paths.
template <class L, class VD, class ED>
void expectStartJoinMatches(const RuleCalls<L, VD, ED>& rules, const PathData<VD, ED>& path,
                            bool feasible) {
    // Needs at least one edge: with n = 0 the index n - 1 below would wrap around. The callers
    // draw n from 1 upwards.
    const std::size_t n = path.edges.size();
    const std::vector<L> forward = forwardLabels(rules, path);
    // The join needs the label at vertex n - 1, so at least n labels. With fewer, the path has
    // already failed before its last edge, and the expected answer must be infeasible. With
    // exactly n, the walk failed on the last edge itself, and the join has to find the same.
    if (forward.size() < n) {
        EXPECT_FALSE(feasible) << "forward stops before the last edge";
        return;
    }
    // The start label of the target comes from initFirst in the backward direction, without any
    // backward extension, so that it can be made for rules that refuse such steps.
    L start = rules.makeLabel();
    rules.initFirst(Direction::Backward, start, path.vertices[n]);
    EXPECT_EQ(rules.isFeasibleSplice(forward[n - 1], start, path.vertices[n - 1],
                                     path.vertices[n], path.edges[n - 1]),
              feasible)
        << "join with the start label";
}

// The returned functions hold references to both lists, so hard and update must outlive them. The
// label size is copied; it must cover the slots of all rules in the lists.
RuleCalls<GL, GVD, GED> generalCalls(const Hard& hard, const Update& update,
                                     std::size_t labelSize) {
    return {[labelSize] { return label(std::vector<int>(labelSize, 0)); },
            [&hard](Direction d, const GL& l, const GVD& c, const GVD& n, const GED& e) {
                return hard.isFeasible(d, 0, l, c, n, e);
            },
            [&hard](const GL& f, const GL& b, const GVD& t, const GVD& h, const GED& e) {
                return hard.isFeasibleSplice(f, b, t, h, e);
            },
            [&update](Direction d, const GL& p, GL& l, const GVD& c, const GVD& n, const GED& e) {
                update.calcUpdate(d, p, l, c, n, e);
            },
            [&update](Direction d, GL& l, const GVD& s) { update.initFirst(d, l, s); }};
}

// Both ends are included, and low must not exceed high. The standard does not fix how the
// distribution uses the generator, so the same seed may give other paths with another standard
// library.
int uniform(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// Runs a random-path check kPathsPerSeed times under each seed, the seed in the failure trace.
template <class Body>
void forEachRandomPath(Body&& body) {
    // One generator runs through all 200 paths of a seed. An additional draw in a body, or a
    // changed order of draws, therefore changes the paths that follow under that seed as well.
    for (std::uint64_t seed : kSeeds) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        for (int p = 0; p < kPathsPerSeed; ++p)
            body(rng);
    }
}

// Window with edge consumption on the last slot of every configuration's label (slot 2 of a
// three-slot label in General), applied the way the fixed configurations apply it (the kinds
// themselves) and the General ones (the lists).
template <class L, class VD, class ED>
struct WindowSetup {
    // Dynamic labels need their slot count at run time, here three; fixed labels bring theirs with
    // the type and are only zeroed.
    static L makeLabel() {
        if constexpr (L::kDynamic)
            return label(std::vector<int>(3, 0));
        else
            return L{0, 0, {}, 0, L::kNoEdge};
    }
    // Writes the window into columns 0 and 1, the columns given to the rules below. Vertex data
    // that can be resized starts without these columns and has to be grown first; fixed data
    // already has them, and further columns keep their initial value.
    static VD vertex(int lower, int upper) {
        VD data{};
        if constexpr (requires { data.resize(2); })
            data.resize(2);
        data[0] = lower;
        data[1] = upper;
        return data;
    }
};

// The fixture is empty because the tests need nothing from it except the type parameter, which
// carries the label, vertex and edge types.
template <class Triple>
class WindowReplay : public ::testing::Test {};

// A typed test takes one type per instance, so the three types that belong together travel in one.
template <class L, class VD, class ED>
struct Triple {
    using Label = L;
    using Vertex = VD;
    using Edge = ED;
};

using WindowTriples = ::testing::Types<Triple<FixedLabel<1>, VertexDataVE, instance::EdgeDataVE>,
                                       Triple<FixedLabel<8>, VertexDataVE, instance::EdgeDataVE>,
                                       Triple<FixedLabel<2>, VertexDataVEGV, instance::EdgeDataVE>,
                                       Triple<FixedLabel<9>, VertexDataVEGV, instance::EdgeDataVE>,
                                       Triple<GL, GVD, GED>>;
// Runs the window test once for each combination of label, vertex and edge type in the list.
TYPED_TEST_SUITE(WindowReplay, WindowTriples);

// Vertices wait for the lower bound and refuse arrivals after the upper one, with the consumption
// on the edges. Here the rules are called directly as objects, without a list in between.
TYPED_TEST(WindowReplay, EdgeConsumptionMatchesReachableTimes) {
    using L = typename TypeParam::Label;
    using VD = typename TypeParam::Vertex;
    using ED = typename TypeParam::Edge;
    // Takes the last slot, which for the three-slot dynamic label is slot 2. A rule that ignored
    // its slot argument and used slot 0 would be noticed for labels with more than one slot.
    const std::uint64_t slot = WindowSetup<L, VD, ED>::makeLabel().resources.size() - 1;
    // The arguments are the label slot, the vertex columns of the lower and upper bound, and the
    // edge column of the consumption. The update rule below must get the same four numbers.
    const HardWindowRuleVE<L, VD, ED> hard(slot, 0, 1, 0, "hardVE");
    const UpdateWindowRuleVE<L, VD, ED> update(slot, 0, 1, 0, "updateVE");
    // The functions refer to hard and update of this test, which live until the last path has been
    // checked.
    const RuleCalls<L, VD, ED> calls{
        [] { return WindowSetup<L, VD, ED>::makeLabel(); },
        [&](Direction d, const L& l, const VD& c, const VD& n, const ED& e) {
            return hard.isFeasible(d, l, c, n, e);
        },
        [&](const L& f, const L& b, const VD& t, const VD& h, const ED& e) {
            return hard.isFeasibleSplice(f, b, t, h, e);
        },
        [&](Direction d, const L& p, L& l, const VD& c, const VD& n, const ED& e) {
            update.calcUpdate(d, p, l, c, n, e);
        },
        [&](Direction d, L& l, const VD& s) { update.initFirst(d, l, s); }};
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 6);
        PathData<VD, ED> path;
        std::vector<int> lower, upper, consumption;
        for (int i = 0; i <= n; ++i) {
            lower.push_back(uniform(rng, 0, 20));
            // The upper bound is the lower one plus 0 to 12, so a window is never empty; with 0 it
            // is a single point in time.
            upper.push_back(lower.back() + uniform(rng, 0, 12));
            path.vertices.push_back(WindowSetup<L, VD, ED>::vertex(lower.back(), upper.back()));
        }
        for (int i = 0; i < n; ++i) {
            consumption.push_back(uniform(rng, 0, 8));
            ED e{};
            // Edge data with resizable columns starts empty and must get column 0 before it is
            // written.
            if constexpr (requires { e.resources.resize(1); })
                e.resources.resize(1);
            e.resources[0] = consumption.back();
            path.edges.push_back(e);
        }
        // The limits 0 and 40 enclose all times that can occur: the largest upper bound is 20 + 12
        // = 32, and leaving there over the largest consumption 8 arrives at 40.
        expectReplayMatches(calls, path,
                            testing::windowPathFeasible(lower, upper, consumption, 0, 40));
    });
}

// The same rule through the General list, which must dispatch to it unchanged.
TEST(ResourceRuleReplay, WindowEdgeConsumptionThroughTheLists) {
    // Uses slot 1 of a three-slot label, so that the slot under test has a neighbour on either
    // side.
    Hard hard("hard");
    hard.push_back(HardWindowRuleVE<GL, GVD, GED>(1, 0, 1, 0, "hardVE1"));
    Update update("update");
    update.push_back(UpdateWindowRuleVE<GL, GVD, GED>(1, 0, 1, 0, "updateVE1"));
    const auto calls = generalCalls(hard, update, 3);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 6);
        PathData<GVD, GED> path;
        std::vector<int> lower, upper, consumption;
        for (int i = 0; i <= n; ++i) {
            lower.push_back(uniform(rng, 0, 20));
            upper.push_back(lower.back() + uniform(rng, 0, 12));
            // Column order must match the rule arguments 0 and 1: lower bound first, then upper
            // bound.
            path.vertices.push_back({lower.back(), upper.back()});
        }
        for (int i = 0; i < n; ++i) {
            consumption.push_back(uniform(rng, 0, 8));
            path.edges.push_back(edge({consumption.back()}));
        }
        expectReplayMatches(calls, path,
                            testing::windowPathFeasible(lower, upper, consumption, 0, 40));
    });
}

// The consumption now belongs to the vertices: column 0 holds it, and the window moves to columns
// 1 and 2. That is one consumption per vertex, n + 1 in all, where the edge tests have n.
TEST(ResourceRuleReplay, WindowVertexConsumptionMatchesReachableTimes) {
    Hard hard;
    hard.push_back(HardWindowRuleVV<GL, GVD, GED>(0, 0, 1, 2, "hardVV0"));
    Update update;
    update.push_back(UpdateWindowRuleVV<GL, GVD, GED>(0, 0, 1, 2, "updateVV0"));
    const auto calls = generalCalls(hard, update, 1);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 6);
        PathData<GVD, GED> path;
        std::vector<int> lower, upper, consumption;
        for (int i = 0; i <= n; ++i) {
            consumption.push_back(uniform(rng, 0, 8));
            lower.push_back(uniform(rng, 0, 20));
            upper.push_back(lower.back() + uniform(rng, 0, 12));
            path.vertices.push_back({consumption.back(), lower.back(), upper.back()});
        }
        // The edges carry no columns at all, since these rules find everything they need in the
        // vertex data.
        path.edges.assign(static_cast<std::size_t>(n), edge({}));
        expectReplayMatches(calls, path,
                            testing::windowPathFeasible(lower, upper, consumption, 0, 40));
    });
}

// Capacity with depots (demand INT_MIN): both directions and every join agree with the per-trip
// loads, which needs the backward remaining capacity to restart at the full capacity at a depot.
TEST(ResourceRuleReplay, CapacityWithDepotsMatchesTripLoads) {
    // Slot 0 holds the load forward and the remaining capacity backward; vertex column 0 is the
    // demand and column 1 the capacity.
    Hard hard;
    hard.push_back(HardBoundRuleGV<GL, GVD, GED>(0, 0, 1, "hardGV0"));
    Update update;
    update.push_back(UpdateVertexRule<GL, GVD, GED>(0, 0, 1, "updateGV0"));
    const auto calls = generalCalls(hard, update, 1);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 7);
        // One capacity for the whole path. It can be as low as 3 while a single demand goes up to
        // 6, so both outcomes occur even on short paths.
        const int capacity = uniform(rng, 3, 15);
        PathData<GVD, GED> path;
        std::vector<int> demand;
        for (int i = 0; i <= n; ++i) {
            // About one vertex in seven is a depot, which lets a path contain several trips. The
            // other demands are 0 to 6.
            demand.push_back(uniform(rng, 0, 6) == 0 ? INT_MIN : uniform(rng, 0, 6));
            path.vertices.push_back({demand.back(), capacity});
        }
        path.edges.assign(static_cast<std::size_t>(n), edge({}));
        expectReplayMatches(calls, path, testing::capacityPathFeasible(demand, capacity));
    });
}

// Deliveries: demands below 0 let the load fall and rise again, and each vertex has a bound of its
// own. The forward replay and every join over an edge accept exactly the paths whose load on
// arrival keeps every vertex's bound; the backward replay, which cannot know how low a load may
// have fallen, never refuses a feasible path.
TEST(ResourceRuleReplay, CapacityWithDeliveriesMatchesTheLoads) {
    HardBoundRuleGV<GL, GVD, GED> bound(0, 0, 1, "hardGV0");
    // Tells the rule that demands may be below 0. It is set before the rule goes into the list,
    // because the checks run through the list.
    bound.setNegativeDemands(true);
    Hard hard;
    hard.push_back(bound);
    Update update;
    update.push_back(UpdateVertexRule<GL, GVD, GED>(0, 0, 1, "updateGV0"));
    const auto calls = generalCalls(hard, update, 1);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 7);
        PathData<GVD, GED> path;
        std::vector<int> demand, limit;
        for (int i = 0; i <= n; ++i) {
            demand.push_back(uniform(rng, -4, 6));
            limit.push_back(uniform(rng, 0, 12));
            path.vertices.push_back({demand.back(), limit.back()});
        }
        path.edges.assign(static_cast<std::size_t>(n), edge({}));
        // Works out the answer directly. The load on arrival at vertex i + 1 is the sum of the
        // demands of vertices 0 to i, so the last vertex's demand and the first vertex's limit
        // play no part. With demands 5, -3, 4 and limits 0, 5, 2 the loads on arrival are 5 and 2,
        // and the path is feasible.
        bool feasible = true;
        int load = 0;
        for (int i = 0; i < n; ++i) {
            load += demand[static_cast<std::size_t>(i)];
            feasible = feasible && load <= limit[static_cast<std::size_t>(i) + 1];
        }
        const std::vector<GL> forward = forwardLabels(calls, path);
        EXPECT_EQ(forward.size() == path.vertices.size(), feasible) << "forward";
        const std::vector<std::optional<GL>> backward = backwardLabels(calls, path);
        // Tested in one direction only: a backward walk that gets through proves nothing here, so
        // an infeasible path makes no demand on it. That is why this test does not use
        // expectReplayMatches, which wants equality.
        if (feasible) {
            EXPECT_TRUE(backward[0].has_value()) << "backward";
        }
        // The joins are exact again, since they have the forward load at hand. They must refuse an
        // infeasible path even where the backward walk let it pass.
        for (std::size_t k = 0; k < path.edges.size(); ++k) {
            if (k >= forward.size() || !backward[k + 1]) continue;
            EXPECT_EQ(calls.isFeasibleSplice(forward[k], *backward[k + 1], path.vertices[k],
                                             path.vertices[k + 1], path.edges[k]),
                      feasible)
                << "join over edge " << k;
        }
    });
}

// The fixed two-slot configuration: a window on slot 0 and a capacity on slot 1, applied as plain
// rule objects, accept exactly the paths feasible for both resources.
TEST(ResourceRuleReplay, FixedWindowAndCapacityMatchBothOracles) {
    using L = FixedLabel<2>;
    using VD = VertexDataVEGV;
    using ED = instance::EdgeDataVE;
    // Two resources share one label and one vertex record: the window uses slot 0 and vertex
    // columns 0 and 1, the capacity uses slot 1 and columns 2 and 3. Overlapping numbers would
    // make one rule overwrite or misread the other's value.
    const HardWindowRuleVE<L, VD, ED> hardWindow(0, 0, 1, 0, "Hard_VE");
    const UpdateWindowRuleVE<L, VD, ED> updateWindow(0, 0, 1, 0, "Update_VE");
    const HardBoundRuleGV<L, VD, ED> hardBound(1, 2, 3, "Hard_GV");
    const UpdateVertexRule<L, VD, ED> updateBound(1, 2, 3, "Update_GV");
    const RuleCalls<L, VD, ED> calls{
        [] { return L{0, 0, {}, 0, L::kNoEdge}; },
        [&](Direction d, const L& l, const VD& c, const VD& n, const ED& e) {
            // A step counts as accepted only if both rules accept it; the join below combines them
            // in the same way.
            return hardWindow.isFeasible(d, l, c, n, e) && hardBound.isFeasible(d, l, c, n, e);
        },
        [&](const L& f, const L& b, const VD& t, const VD& h, const ED& e) {
            return hardWindow.isFeasibleSplice(f, b, t, h, e) &&
                   hardBound.isFeasibleSplice(f, b, t, h, e);
        },
        [&](Direction d, const L& p, L& l, const VD& c, const VD& n, const ED& e) {
            // Both updates must run on each step. Leaving one out would keep its slot at the zero
            // of the fresh label.
            updateWindow.calcUpdate(d, p, l, c, n, e);
            updateBound.calcUpdate(d, p, l, c, n, e);
        },
        [&](Direction d, L& l, const VD& s) {
            updateWindow.initFirst(d, l, s);
            updateBound.initFirst(d, l, s);
        }};
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 6);
        const int capacity = uniform(rng, 3, 15);
        PathData<VD, ED> path;
        std::vector<int> lower, upper, consumption, demand;
        for (int i = 0; i <= n; ++i) {
            lower.push_back(uniform(rng, 0, 20));
            upper.push_back(lower.back() + uniform(rng, 0, 12));
            demand.push_back(uniform(rng, 0, 5));
            // The order of the columns is lower bound, upper bound, demand, capacity, as the rule
            // arguments above expect.
            path.vertices.push_back({lower.back(), upper.back(), demand.back(), capacity});
        }
        for (int i = 0; i < n; ++i) {
            consumption.push_back(uniform(rng, 0, 8));
            path.edges.push_back(ED{0, {consumption.back()}, 0, 0.0});
        }
        // The two resources do not influence each other, so a path is feasible exactly when it is
        // feasible for each one alone.
        expectReplayMatches(calls, path,
                            testing::windowPathFeasible(lower, upper, consumption, 0, 40) &&
                                testing::capacityPathFeasible(demand, capacity));
    });
}

// A code drawn so that bits repeat often, special values included.
int randomCode(std::mt19937_64& rng) {
    // A positive code c stands for bit c - 1 and -c for clearing that bit. The values 32 and 33
    // lie on either side of the word border: bit 31 of the first word and bit 0 of the second. 64
    // is the last bit of a two-word block. 0 changes nothing, INT_MIN asks for an empty block and
    // INT_MAX fills it.
    static constexpr int kCodes[] = {0, INT_MIN, INT_MAX, 1, -1, 2, -2, 32, -32, 33, -33, 64, -64};
    return kCodes[uniform(rng, 0, static_cast<int>(std::size(kCodes)) - 1)];
}

// Bits of a two-word block at slots 1-2: forward extension and the join with the target's start
// label accept exactly the feasible sequences of codes, and no backward extension is accepted.
TEST(ResourceRuleReplay, BitExclusiveMatchesBitSets) {
    // The block takes slots 1 and 2 of the three-slot label, so that an offset mistake between
    // slot and word number shows up; the code is vertex column 0.
    Hard hard;
    hard.push_back(HardBitExclusiveRule<GL, GVD, GED>(1, 0, 2, "hardBitExclusive1"));
    Update update;
    update.push_back(UpdateBitRuleV<GL, GVD, GED>(1, 0, 2, "updateBitV1"));
    const auto calls = generalCalls(hard, update, 3);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 6);
        PathData<GVD, GED> path;
        std::vector<int> codes;
        for (int i = 0; i <= n; ++i) {
            codes.push_back(randomCode(rng));
            path.vertices.push_back({codes.back()});
        }
        path.edges.assign(static_cast<std::size_t>(n), edge({}));
        // 64 is the number of bits in the block, two words of 32.
        const bool feasible = testing::bitExclusivePathFeasible(codes, 64);
        // Forward walk only; the join is covered by the next call, because no backward labels
        // exist beyond the start label.
        expectReplayMatches(calls, path, feasible, false);
        expectStartJoinMatches(calls, path, feasible);
        // Entry n - 1 would be the result of the first backward step. It is empty when that step
        // was refused, which must happen for feasible paths too.
        EXPECT_FALSE(backwardLabels(calls, path)[static_cast<std::size_t>(n) - 1].has_value());
    });
}

// Counts the distinct bits collected so far against a limit at the vertex entered. Column 0 holds
// the code and column 1 the limit.
TEST(ResourceRuleReplay, BitCountMatchesBitSets) {
    Hard hard;
    hard.push_back(HardBitCountRule<GL, GVD, GED>(0, 0, 2, "hardBitCount0"));
    Update update;
    update.push_back(UpdateBitRuleV<GL, GVD, GED>(0, 0, 2, "updateBitV0"));
    const auto calls = generalCalls(hard, update, 2);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 6);
        PathData<GVD, GED> path;
        std::vector<int> codes, limits;
        for (int i = 0; i <= n; ++i) {
            codes.push_back(randomCode(rng));
            // Mostly small limits from 0 to 4, which a few codes can exceed. About one in five is
            // 64, since the code that fills the block passes with no smaller limit.
            limits.push_back(uniform(rng, 0, 4) == 0 ? 64 : uniform(rng, 0, 4));
            path.vertices.push_back({codes.back(), limits.back()});
        }
        path.edges.assign(static_cast<std::size_t>(n), edge({}));
        const bool feasible = testing::bitCountPathFeasible(codes, limits, 64);
        // As with the exclusive bits, the forward walk and the start join are compared, and the
        // backward step below must be refused.
        expectReplayMatches(calls, path, feasible, false);
        expectStartJoinMatches(calls, path, feasible);
        EXPECT_FALSE(backwardLabels(calls, path)[static_cast<std::size_t>(n) - 1].has_value());
    });
}

// Mutually exclusive sets: forward every earlier mask lies inside every later one; the join with
// the target's start label agrees, and no backward extension is accepted.
TEST(ResourceRuleReplay, MutuallyExclusiveSetsMatchMaskInclusion) {
    // One slot holds the union of the masks seen so far, and the next vertex's mask must contain
    // all of it.
    Hard hard;
    hard.push_back(
        HardMutuallyExclusiveSetRuleVV<GL, GVD, GED>(0, 0, "hardMutuallyExclusiveSetVV0"));
    Update update;
    update.push_back(UpdateBitwiseOrRuleV<GL, GVD, GED>(0, 0, "updateMaxV0"));
    const auto calls = generalCalls(hard, update, 1);
    forEachRandomPath([&](std::mt19937_64& rng) {
        const int n = uniform(rng, 1, 5);
        PathData<GVD, GED> path;
        std::vector<std::uint32_t> masks;
        for (int i = 0; i <= n; ++i) {
            // Bits 0, 1 and 31 only, so that inclusion happens often.
            const std::uint32_t mask = static_cast<std::uint32_t>(uniform(rng, 0, 7));
            // Keeps the two low bits and moves bit 2 to bit 31, as 4 << 29 is 2^31. A draw of 5
            // becomes 0x80000001. Bit 31 is the sign bit once stored as an int, so a signed
            // comparison in place of a bit test would fail.
            masks.push_back((mask & 3u) | ((mask & 4u) << 29));
            path.vertices.push_back({static_cast<std::int32_t>(masks.back())});
        }
        path.edges.assign(static_cast<std::size_t>(n), edge({}));
        bool forwardOk = true;
        // Compares all pairs straight from the definition: nothing in mask j may be missing from a
        // later mask i. Masks 1, 3, 3 pass; 1, 2 fail, because bit 0 is gone.
        for (std::size_t j = 0; j < masks.size(); ++j)
            for (std::size_t i = j + 1; i < masks.size(); ++i)
                forwardOk &= (masks[j] & ~masks[i]) == 0;
        EXPECT_EQ(forwardLabels(calls, path).size() == masks.size(), forwardOk);
        expectStartJoinMatches(calls, path, forwardOk);
        EXPECT_FALSE(backwardLabels(calls, path)[static_cast<std::size_t>(n) - 1].has_value());
    });
}

// Hand-made single steps: parent slots, vertex and edge data, the expected acceptance and the
// expected new slots or cost.
struct StepCase {
    const char* name;
    // Puts the rules of the case into the two empty lists; a case may fill just one of them or
    // neither.
    std::function<void(Hard&, Update&)> build;
    Direction direction;
    // Slots of the label being extended. Their number also sets the size of the new label.
    std::vector<int> parent;
    GVD current;
    // The vertex entered in the direction of travel, so for a backward case it is the edge's tail.
    GVD next;
    std::vector<std::int32_t> edgeColumns;
    // Verdict of the hard list alone. A case without hard rules expects true, because an empty
    // list accepts.
    bool accepted;
    // Slots after the update, expected for rejected steps as well, because the test runs the
    // update in any case.
    std::vector<int> slots;
    // Cost after the update; both labels start at 100, so 100 means that the cost was left alone.
    std::int64_t cost;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct. It has to stay in the namespace of StepCase.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourceRuleStep : public ::testing::TestWithParam<StepCase> {};

// Runs the update even when the step is rejected, unlike the replay. This pins down what the
// update writes on its own, for example the saturated INT_MAX of a window that has been passed.
TEST_P(ResourceRuleStep, ExtendsAsExpected) {
    const StepCase& c = GetParam();
    Hard hard;
    Update update;
    c.build(hard, update);
    const GL parent = label(c.parent, 100);
    const GED e = edge(c.edgeColumns);
    EXPECT_EQ(hard.isFeasible(c.direction, 0, parent, c.current, c.next, e), c.accepted);
    // Zero slots and the parent's cost, the same starting state as in forwardLabels. A slot that
    // no rule writes therefore shows up as 0, not as the parent's value.
    GL next = label(std::vector<int>(c.parent.size(), 0), 100);
    update.calcUpdate(c.direction, parent, next, c.current, c.next, e);
    EXPECT_EQ(next.resources, c.slots);
    EXPECT_EQ(next.cost, c.cost);
}

const auto kF = Direction::Forward;
const auto kB = Direction::Backward;

// Vertex data for these cases is demand, then capacity.
void capacityRules(Hard& hard, Update& update) {
    hard.push_back(HardBoundRuleGV<GL, GVD, GED>(0, 0, 1, "hardGV0"));
    update.push_back(UpdateVertexRule<GL, GVD, GED>(0, 0, 1, "updateGV0"));
}
// Vertex data is lower bound, then upper bound; the consumption is edge column 0.
void windowRules(Hard& hard, Update& update) {
    hard.push_back(HardWindowRuleVE<GL, GVD, GED>(0, 0, 1, 0, "hardVE0"));
    update.push_back(UpdateWindowRuleVE<GL, GVD, GED>(0, 0, 1, 0, "updateVE0"));
}
// Vertex data is consumption, lower bound, upper bound; the edge stays empty.
void windowVVRules(Hard& hard, Update& update) {
    hard.push_back(HardWindowRuleVV<GL, GVD, GED>(0, 0, 1, 2, "hardVV0"));
    update.push_back(UpdateWindowRuleVV<GL, GVD, GED>(0, 0, 1, 2, "updateVV0"));
}
// A block of two words in slots 0 and 1; vertex data is the code alone.
void bitRules(Hard& hard, Update& update) {
    hard.push_back(HardBitExclusiveRule<GL, GVD, GED>(0, 0, 2, "hardBitExclusive0"));
    update.push_back(UpdateBitRuleV<GL, GVD, GED>(0, 0, 2, "updateBitV0"));
}
// Vertex data is the code followed by the limit. The rule is given the code's column only and
// takes the limit from the column after it.
void bitCountRules(Hard& hard, Update& update) {
    hard.push_back(HardBitCountRule<GL, GVD, GED>(0, 0, 2, "hardBitCount0"));
    update.push_back(UpdateBitRuleV<GL, GVD, GED>(0, 0, 2, "updateBitV0"));
}

// The entries are positional: name, rules, direction, parent slots, current vertex, next vertex,
// edge columns, verdict, new slots, new cost. The meaning of the vertex columns depends on the
// rule function named in the case. Two neighbouring lists swapped by mistake would still compile.
const StepCase kStepCases[] = {
    {"EmptyListsAcceptAndWriteNothing",
     [](Hard&, Update&) {},
     kF,
     {7, 8},
     {},
     {},
     {},
     true,
     {0, 0},
     100},
    // Load 9 + demand INT_MIN: the depot restarts the load at 0.
    {"DepotResetsLoadForward", capacityRules, kF, {9}, {INT_MIN, 10}, {3, 10}, {}, true, {0}, 100},
    // Backward the remaining capacity restarts at the depot's capacity 10.
    {"DepotResetsRemainingCapacityBackward",
     capacityRules,
     kB,
     {2},
     {3, 10},
     {INT_MIN, 10},
     {},
     true,
     {10},
     100},
    // 7 + 4 = 11 > 10.
    {"CapacityExceededForward", capacityRules, kF, {7}, {4, 10}, {0, 10}, {}, false, {11}, 100},
    // Arrives at 3 + 2 = 5, before the lower bound 8: waits until 8.
    {"WindowWaitsForLowerBound", windowRules, kF, {3}, {0, 50}, {8, 20}, {2}, true, {8}, 100},
    // Leaves at 30 - 2 = 28, after the upper bound 20: leaves at 20.
    {"WindowBackwardCappedAtUpperBound",
     windowRules,
     kB,
     {30},
     {0, 50},
     {8, 20},
     {2},
     true,
     {20},
     100},
    // 12 + 9 = 21 > 20.
    {"WindowPastUpperBoundRejected",
     windowRules,
     kF,
     {12},
     {0, 50},
     {0, 20},
     {9},
     false,
     {21},
     100},
    // Backward: lower bound 6 + consumption 5 = 11 > 10.
    {"WindowVertexBackwardRejected",
     windowVVRules,
     kB,
     {10},
     {0, 0, 50},
     {5, 6, 40},
     {},
     false,
     {5},
     100},
    // Near the top of the range: INT_MAX - 1 + 5 is above every bound and is stored at INT_MAX.
    {"WindowSumBeyondIntRangeIsRejectedAndSaturated",
     windowRules,
     kF,
     {INT_MAX - 1},
     {0, INT_MAX},
     {0, INT_MAX},
     {5},
     false,
     {INT_MAX},
     100},
    // Backward INT_MIN + 1 - 5 is below every bound and is stored at INT_MIN.
    {"WindowDifferenceBelowIntRangeIsRejectedAndSaturated",
     windowRules,
     kB,
     {INT_MIN + 1},
     {0, 0},
     {INT_MIN, 0},
     {5},
     false,
     {INT_MIN},
     100},
    {"BitCodeZeroCopiesBlock", bitRules, kF, {0x5, 0x10}, {0}, {0}, {}, true, {0x5, 0x10}, 100},
    // Code 34 is bit 33: bit 1 of the second word.
    {"BitCodeSetsBitInSecondWord",
     bitRules,
     kF,
     {0x5, 0x10},
     {0},
     {34},
     {},
     true,
     {0x5, 0x12},
     100},
    {"BitCodeTakenBitRejected", bitRules, kF, {0x5, 0x12}, {0}, {34}, {}, false, {0x5, 0x12}, 100},
    {"NegativeBitCodeClearsSameBit",
     bitRules,
     kF,
     {0x5, 0x12},
     {0},
     {-34},
     {},
     true,
     {0x5, 0x10},
     100},
    {"NegativeBitCodeNeedsBit", bitRules, kF, {0x5, 0x10}, {0}, {-34}, {}, false, {0x5, 0x10}, 100},
    // INT_MIN needs every word empty; the second word is not.
    {"EmptyCodeLooksAtEveryWord", bitRules, kF, {0, 1}, {0}, {INT_MIN}, {}, false, {0, 0}, 100},
    {"FullCodeLooksAtEveryWord",
     bitRules,
     kF,
     {-1, 0x7FFFFFFF},
     {0},
     {INT_MAX},
     {},
     false,
     {-1, -1},
     100},
    {"BitRulesRejectBackward", bitRules, kB, {0, 0}, {0}, {0}, {}, false, {0, 0}, 100},
    // Two set bits (one per word) plus new bit 40 = 3 > limit 2.
    {"BitCountCountsEveryWord",
     bitCountRules,
     kF,
     {0x1, 0x1},
     {0, 0},
     {41, 2},
     {},
     false,
     {0x1, 0x101},
     100},
    {"BitCountAcceptsKnownBit",
     bitCountRules,
     kF,
     {0x1, 0x1},
     {0, 0},
     {33, 2},
     {},
     true,
     {0x1, 0x1},
     100},
    // Filling both words needs a limit of 64.
    {"BitCountFullCodeNeedsWholeBlock",
     bitCountRules,
     kF,
     {0, 0},
     {0, 0},
     {INT_MAX, 63},
     {},
     false,
     {-1, -1},
     100},
    {"BitCountFullCodeWithinLimit",
     bitCountRules,
     kF,
     {0, 0},
     {0, 0},
     {INT_MAX, 64},
     {},
     true,
     {-1, -1},
     100},
    // Bit 31 set in the label, the mask lacks it.
    {"ExclusiveSetBit31Rejected",
     [](Hard& hard, Update& update) {
         // The test is label & ~mask: the label has bits 0 and 31, the mask 3 has bits 0 and 1,
         // and bit 31 remains. The update still forms the union, bits 0, 1 and 31.
         hard.push_back(
             HardMutuallyExclusiveSetRuleVV<GL, GVD, GED>(0, 0, "hardMutuallyExclusiveSetVV0"));
         update.push_back(UpdateBitwiseOrRuleV<GL, GVD, GED>(0, 0, "updateMaxV0"));
     },
     kF,
     {INT_MIN | 1},
     {0},
     {3},
     {},
     false,
     {INT_MIN | 3},
     100},
    // Slots 0..2 summed into slot 3: 4 + 5 + 6 = 15.
    {"SumOtherWritesLastSlot",
     [](Hard&, Update& update) {
         // The arguments are the first slot and the number of slots, the target included. The
         // parent's 99 in the target slot does not enter the sum.
         update.push_back(UpdateSumOtherRuleV<GL, GVD, GED>(0, 4, "updateSumOtherV0"));
     },
     kF,
     {4, 5, 6, 99},
     {},
     {},
     {},
     true,
     {0, 0, 0, 15},
     100},
    {"SumOtherOfOneSlotIsZero",
     [](Hard&, Update& update) {
         // A block of one slot has no others to add up, so the sum is empty. The parent's 5 in
         // slot 1 is not carried over either.
         update.push_back(UpdateSumOtherRuleV<GL, GVD, GED>(1, 1, "updateSumOtherV1"));
     },
     kF,
     {4, 5},
     {},
     {},
     {},
     true,
     {0, 0},
     100},
    // Cost 100 + 7 * (-3) = 79; no slot written.
    {"UnitCostAddsProduct",
     [](Hard&, Update& update) {
         // The factor comes from the next vertex; the current one has no columns here.
         update.push_back(UpdateCostRuleV<GL, GVD, GED>(0, 0, "updateUnitCostV0"));
     },
     kB,
     {7},
     {},
     {-3},
     {},
     true,
     {0},
     79},
    // INT_MIN * INT_MIN = 2^62 exactly, which a 32-bit product would lose.
    {"UnitCostProductIsExact",
     [](Hard&, Update& update) {
         // Each factor is -2^31. The product 2^62 plus the starting cost of 100 still fits into 64
         // bits.
         update.push_back(UpdateCostRuleV<GL, GVD, GED>(0, 0, "updateUnitCostV0"));
     },
     kF,
     {INT_MIN},
     {},
     {INT_MIN},
     {},
     true,
     {0},
     100 + (std::int64_t{1} << 62)},
    // Forward 5 + 3 (edge) + 2 (tail) = 10; backward 5 - 3 - 4 (tail is next) = -2.
    {"EdgeVertexForward",
     [](Hard&, Update& update) {
         update.push_back(UpdateEdgeVertexRule<GL, GVD, GED>(0, 0, 1, 0, "updateEdgeVertex0"));
     },
     kF,
     {5},
     {2, 0},
     {4, 0},
     {3},
     true,
     {10},
     100},
    {"EdgeVertexBackward",
     [](Hard&, Update& update) {
         // Same numbers as the forward case. Using the current vertex in both directions would
         // give 5 - 3 - 2 = 0 instead.
         update.push_back(UpdateEdgeVertexRule<GL, GVD, GED>(0, 0, 1, 0, "updateEdgeVertex0"));
     },
     kB,
     {5},
     {2, 0},
     {4, 0},
     {3},
     true,
     {-2},
     100},
    {"EdgeRuleResetBackwardRestartsAtStartValue",
     [](Hard&, Update& update) {
         // An edge value of INT_MIN marks a reset: the parent's 5 is dropped, and the slot gets 12
         // from the next vertex's column 0.
         update.push_back(UpdateEdgeRule<GL, GVD, GED>(0, 0, 0, "updateEdge0"));
     },
     kB,
     {5},
     {0},
     {12},
     {INT_MIN},
     true,
     {12},
     100},
};

// The case name becomes part of the test name, so names must differ and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ResourceRuleStep, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Regression: the set and bit joins compared the two blocks (equal blocks, union count against the
// head's limit, at most one differing bit), which is not what makes the path feasible, and the
// engines joined general backward labels with them. The join is now the forward test of the
// forward label into the head, whatever the backward label holds.
TEST(ResourceRuleJoin, SetAndBitJoinsAreTheForwardTestIntoTheHead) {
    Hard exclusive;
    exclusive.push_back(HardBitExclusiveRule<GL, GVD, GED>(0, 0, 2, "hardBitExclusive0"));
    // Forward holds bits 0, 1 and 34: code +3 (bit 2) is free, +35 (bit 34) is taken.
    const GL bits = label({0x3, 0x4});
    // The blocks differ and the join must accept; in the next check they are equal and it must
    // refuse. A comparison of the two blocks would give the opposite answer both times.
    EXPECT_TRUE(exclusive.isFeasibleSplice(bits, label({0, 0}), GVD{0}, GVD{3}, edge({})));
    EXPECT_FALSE(exclusive.isFeasibleSplice(bits, label({0x3, 0x4}), GVD{0}, GVD{35}, edge({})));

    Hard count;
    count.push_back(HardBitCountRule<GL, GVD, GED>(0, 0, 2, "hardBitCount0"));
    // Two bits plus new bit 40: three, against the head's limit.
    const GL two = label({0x1, 0x1});
    // The backward label has all bits set, which would break any limit below 64 if it were
    // counted. Two bits plus one new bit make 3, which the head's limit of 3 allows.
    EXPECT_TRUE(count.isFeasibleSplice(two, label({-1, -1}), GVD{0, 0}, GVD{41, 3}, edge({})));
    // The tail's limit of 9 would let three bits pass, so the refusal shows that the head's limit
    // of 2 decides.
    EXPECT_FALSE(count.isFeasibleSplice(two, label({0, 0}), GVD{0, 9}, GVD{41, 2}, edge({})));
    // A head without a code adds nothing: any limit passes.
    EXPECT_TRUE(count.isFeasibleSplice(two, label({0, 0}), GVD{0, 9}, GVD{0, 0}, edge({})));

    Hard sets;
    sets.push_back(
        HardMutuallyExclusiveSetRuleVV<GL, GVD, GED>(0, 0, "hardMutuallyExclusiveSetVV0"));
    // 0b101 lies inside 0b111. The backward mask 0b010 shares no bit with the forward one and must
    // not matter.
    EXPECT_TRUE(sets.isFeasibleSplice(label({0b101}), label({0b010}), GVD{0}, GVD{0b111},
                                      edge({})));
    // Both labels are equal, yet bit 0 of 0b101 is missing from the head's 0b110, so the join
    // refuses.
    EXPECT_FALSE(sets.isFeasibleSplice(label({0b101}), label({0b101}), GVD{0}, GVD{0b110},
                                       edge({})));
}

// Lists holding a set or bit kind are labeled forward only; window and bound kinds keep both
// directions.
TEST(ResourceRuleJoin, OnlyListsWithoutSetAndBitKindsAreBidirectional) {
    Hard hard;
    // An empty list restricts nothing, so it can be used in both directions.
    EXPECT_TRUE(hard.bidirectional());
    hard.push_back(HardWindowRuleVE<GL, GVD, GED>(0, 0, 1, 0, "W"));
    hard.push_back(HardWindowRuleVV<GL, GVD, GED>(1, 0, 0, 1, "V"));
    hard.push_back(HardBoundRuleGV<GL, GVD, GED>(2, 0, 1, "C"));
    EXPECT_TRUE(hard.bidirectional());
    // Each entry adds one kind that refuses backward steps, so that the kinds are tested one at a
    // time.
    const std::function<void(Hard&)> forwardOnly[] = {
        [](Hard& h) { h.push_back(HardBitExclusiveRule<GL, GVD, GED>(3, 0, 1, "X")); },
        [](Hard& h) { h.push_back(HardBitCountRule<GL, GVD, GED>(3, 0, 1, "N")); },
        [](Hard& h) { h.push_back(HardMutuallyExclusiveSetRuleVV<GL, GVD, GED>(3, 0, "M")); }};
    for (const auto& add : forwardOnly) {
        Hard list;
        // Puts the forward-only kind between two kinds that work in both directions. A list that
        // looked only at its first or last rule would give the wrong answer.
        list.push_back(HardWindowRuleVE<GL, GVD, GED>(0, 0, 1, 0, "W"));
        add(list);
        list.push_back(HardBoundRuleGV<GL, GVD, GED>(2, 0, 1, "C"));
        EXPECT_FALSE(list.bidirectional());
    }
}

// All update rules share one label here: the window has slot 0, the load slot 1, the bit block
// slots 3 and 4, and the sum slots 5 to 7. Slot 2 belongs to no rule and must stay 0.
TEST(ResourceRuleStart, FirstLabels) {
    Update update;
    update.push_back(UpdateWindowRuleVE<GL, GVD, GED>(0, 0, 1, 0, "updateVE0"));
    update.push_back(UpdateVertexRule<GL, GVD, GED>(1, 2, 3, "updateGV1"));
    update.push_back(UpdateBitRuleV<GL, GVD, GED>(3, 4, 2, "updateBitV3"));
    update.push_back(UpdateSumOtherRuleV<GL, GVD, GED>(5, 3, "updateSumOtherV5"));
    // Columns: lower 4, upper 9, demand 1, capacity 10, bit code 33 (bit 0 of the second word).
    const GVD start{4, 9, 1, 10, 33};
    GL forward = label(std::vector<int>(8, 0));
    // The sum is formed from slots of the label itself, so these two are filled before initFirst;
    // 2 + 5 = 7 is then expected in slot 7.
    forward.resources[5] = 2;
    forward.resources[6] = 5;
    update.initFirst(Direction::Forward, forward, start);
    // Forward the window starts at the lower bound 4 and the load at 0; the start vertex's demand
    // of 1 is not yet counted. Code 33 sets bit 0 of slot 4.
    EXPECT_EQ(forward.resources, (std::vector<int>{4, 0, 0, 0, 1, 2, 5, 7}));
    GL backward = label(std::vector<int>(8, 0));
    update.initFirst(Direction::Backward, backward, start);
    // Backward the window starts at the upper bound 9, and slot 1 holds the full capacity of 10.
    // The bit block is the same as forward, and the sum of the untouched slots is 0.
    EXPECT_EQ(backward.resources, (std::vector<int>{9, 10, 0, 0, 1, 0, 0, 0}));
}

struct CheckCase {
    const char* name;
    // Builds the rules and runs the check in one function, so that an exception from a constructor
    // is caught in the same way as one from a check.
    std::function<void()> check;
    const char* message;
};

// Gives readable output for a failed case, as the function for StepCase does.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourceRuleValidation : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ResourceRuleValidation, RejectsWithMessage) {
    test::expectThrow<std::domain_error>(GetParam().check, GetParam().message);
}

// checkLayout takes the number of label slots, vertex columns and edge columns, in this order. The
// cases up to the bit codes fail in a check call; the last two fail in the constructor, before any
// list exists.
const CheckCase kCheckCases[] = {
    {"SlotPastLabel",
     [] {
         Hard hard;
         hard.push_back(HardWindowRuleVE<GL, GVD, GED>(2, 0, 1, 0, "hardVE2"));
         // Two slots mean that 1 is the highest valid number, and the rule asks for slot 2. The
         // vertex and edge columns are sufficient, so that only the slot can be the cause.
         hard.checkLayout(2, 2, 1);
     },
     "rule: slot outside the label"},
    {"BlockPastLabel",
     [] {
         Update update;
         // The first word fits into slot 1, but the second would need slot 2. The check has to
         // look at the end of the block, not just its start.
         update.push_back(UpdateBitRuleV<GL, GVD, GED>(1, 0, 2, "updateBitV1"));
         update.checkLayout(2, 1, 0);
     },
     "rule: slot outside the label"},
    {"CountLimitColumnMissing",
     [] {
         Hard hard;
         // The code's column 1 exists; the limit would be in column 2, which does not.
         hard.push_back(HardBitCountRule<GL, GVD, GED>(0, 1, 1, "hardBitCount0"));
         hard.checkLayout(1, 2, 0);
     },
     "rule: vertex column outside the vertex data"},
    {"EdgeColumnMissing",
     [] {
         Update update;
         // The last argument asks for edge column 1, while one column means that only column 0
         // exists.
         update.push_back(UpdateWindowRuleVE<GL, GVD, GED>(0, 0, 1, 1, "updateVE0"));
         update.checkLayout(1, 2, 1);
     },
     "rule: edge column outside the edge data"},
    {"BitCodePastBlock",
     [] {
         Hard hard;
         hard.push_back(HardBitExclusiveRule<GL, GVD, GED>(0, 0, 2, "hardBitExclusive0"));
         // Code 65 is bit 64; a block of two words ends at bit 63.
         hard.checkVertexData(GVD{65});
     },
     "rule: bit code outside the block"},
    {"NegativeBitCodePastBlock",
     [] {
         Update update;
         update.push_back(UpdateBitRuleV<GL, GVD, GED>(0, 0, 1, "updateBitV0"));
         // Clearing is held to the same range as setting: -33 names bit 32, and a single word ends
         // at bit 31.
         update.checkVertexData(GVD{-33});
     },
     "rule: bit code outside the block"},
    {"ZeroWords", [] { UpdateBitRuleV<GL, GVD, GED>(0, 0, 0, "updateBitV0"); },
     "rule: word count must be between 1 and 4294967296"},
    {"ZeroSumSlots", [] { UpdateSumOtherRuleV<GL, GVD, GED>(0, 0, "updateSumOtherV0"); },
     "rule: slot count must be at least 1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResourceRuleValidation, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResourceRuleValidation, AcceptsEveryCodeOfTheBlockAndTheSpecialValues) {
    Hard hard;
    hard.push_back(HardBitCountRule<GL, GVD, GED>(0, 0, 2, "hardBitCount0"));
    // The layout fits exactly, with two slots for two words and two columns for code and limit, so
    // an off-by-one in the check would throw here.
    hard.checkLayout(2, 2, 0);
    // The largest valid codes 64 and -64 and both special values, which lie far outside the bit
    // range and must be let through before any range test. The limit of 0 is accepted with each of
    // them.
    for (int code : {0, 1, -1, 64, -64, INT_MIN, INT_MAX})
        EXPECT_NO_THROW(hard.checkVertexData(GVD{code, 0})) << code;
}

}  // namespace
}  // namespace tarvek
