// Candidate paths: blended scores, the greedy walk, the beam search with
// resources, their length cap and the fallback between them.

#include "ml/PathPredictor.hpp"
#include "support/MlFiles.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tarvek {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A predictor whose model score of edge e is sigmoid(weight x feature 0 of e).
struct PredictorFixture {
    test::EdgeListGraph graph;
    ml::EdgeFeatureExtractor extractor;
    ml::EdgePredictor model{10};
    ml::PathPredictor predictor;

    // The position of a pair in `edges` is the edge id used in the expected paths. `feature0` may
    // be shorter than the edge list, and edges past its end keep the extracted value, but a longer
    // one would index outside `features`.
    PredictorFixture(std::uint64_t n, Edges edges, std::vector<double> feature0 = {})
        : graph(n, std::move(edges)) {
        // Extraction comes first because it fills `features`; the loop below then overwrites
        // feature 0 in the entries it made.
        extractor.extract(graph, {}, {});
        for (std::size_t e = 0; e < feature0.size(); ++e) {
            extractor.features[e].normalizedCost = feature0[e];
        }
        std::vector<double> weights(10, 0.0);
        weights[0] = 1.0;
        const auto bytes = test::edgeModelBytes(weights, 0.0, 1);
        std::istringstream in(bytes);
        // EXPECT rather than ASSERT, since the fatal macros return from the function and cannot be
        // used in a constructor. After a failed read the set-up still goes on.
        EXPECT_TRUE(model.read(in, bytes.size()));
        predictor.initialize(graph, model, extractor);
    }
};

// A single route of `length` edges: chain(3) gives 0 -> 1 -> 2 -> 3. It touches length + 1
// vertices, so callers size the graph one larger than the length.
Edges chain(std::uint32_t length) {
    Edges edges;
    for (std::uint32_t v = 0; v < length; ++v) {
        edges.emplace_back(v, v + 1);
    }
    return edges;
}

TEST(PathPredictor, BlendedScores) {
    PredictorFixture f(3, {{0, 1}, {0, 2}, {1, 2}}, {2.0, -2.0, 0.0});
    const double p0 = ml::EdgePredictor::sigmoid(2.0);
    const double p1 = ml::EdgePredictor::sigmoid(-2.0);
    // Without reduced costs their half of the blend is 0, which leaves half the model score.
    f.predictor.updateScores({});
    EXPECT_DOUBLE_EQ(f.predictor.blendedScores()[0], 0.5 * p0);
    EXPECT_DOUBLE_EQ(f.predictor.blendedScores()[1], 0.5 * p1);
    EXPECT_EQ(f.predictor.outEdges(0)[0].edge, 0u);  // ordered by model score alone
    // Reduced costs -4 and 6 span 10; 0.5 within [0, 1] is normalised over [0, 1].
    f.predictor.updateScores({-4.0, 6.0, 0.5});
    // A lower reduced cost scores higher: (6 - (-4)) / 10 = 1 for edge 0, (6 - 6) / 10 = 0 for
    // edge 1 and (6 - 0.5) / 10 = 0.55 for edge 2.
    EXPECT_DOUBLE_EQ(f.predictor.blendedScores()[0], 0.5 * p0 + 0.5 * 1.0);
    EXPECT_DOUBLE_EQ(f.predictor.blendedScores()[1], 0.5 * p1 + 0.5 * 0.0);
    EXPECT_DOUBLE_EQ(f.predictor.blendedScores()[2], 0.5 * 0.5 + 0.5 * 0.55);
    PredictorFixture g(2, {{0, 1}});
    // Both values lie in [0, 1], so that interval is the range and 0.25 maps to 0.75. Over their
    // own span of 0.25 to 0.75 it would map to 1. The second value has no edge in this graph.
    g.predictor.updateScores({0.25, 0.75});
    EXPECT_DOUBLE_EQ(g.predictor.blendedScores()[0], 0.5 * 0.5 + 0.5 * 0.75);
}

TEST(PathPredictor, GreedyWalkFollowsTheBestUnvisitedEdge) {
    // 0 -> 1 (best) -> 0 back (visited) and 1 -> 3; 0 -> 2 -> 3.
    PredictorFixture f(4, {{0, 1}, {0, 2}, {1, 0}, {1, 3}, {2, 3}}, {3, -3, 5, 1, 1});
    f.predictor.updateScores({});
    // At vertex 1, edge 2 scores higher than edge 3 (5 against 1) but leads back to 0, so the walk
    // takes edge 3. The last argument is handed through as `sinkIndex`.
    const auto walk = f.predictor.predictPath(0, 3, 7);
    EXPECT_EQ(walk.edges, (std::vector<std::uint32_t>{0, 3}));
    EXPECT_TRUE(walk.reachedSink);
    EXPECT_EQ(walk.sinkIndex, 7u);
    // When source and sink coincide the path has no edges and yet counts as reached, so callers
    // must read `reachedSink` to tell this from a failure.
    const auto self = f.predictor.predictPath(2, 2, 0);
    EXPECT_TRUE(self.edges.empty());
    EXPECT_TRUE(self.reachedSink);
    ml::PathPredictor::CandidatePath copy = self;
    bool called = false;
    // A result of -1 would be accepted, so the rejection below has to come from the empty path
    // itself, before the verifier is asked.
    f.predictor.setPathVerifier([&](const auto&, std::uint64_t) {
        called = true;
        return std::int64_t{-1};
    });
    EXPECT_FALSE(f.predictor.verifyPath(copy));
    EXPECT_FALSE(called);
    EXPECT_TRUE(f.predictor.predictPath(0, 9, 0).edges.empty());  // sink outside
}

// The walk does not backtrack. Edge 3 goes straight to the sink but loses to edge 0 at the first
// step, and once vertex 2 has no unvisited successor the edges gathered so far are dropped.
TEST(PathPredictor, DeadEndLosesTheWholeWalk) {
    // 0 -> 1 -> 2 -> 1? no: 2's only edge returns to 1 (visited).
    PredictorFixture f(4, {{0, 1}, {1, 2}, {2, 1}, {0, 3}}, {5, 5, 5, -5});
    f.predictor.updateScores({});
    const auto walk = f.predictor.predictPath(0, 3, 0);
    EXPECT_TRUE(walk.edges.empty());
    EXPECT_FALSE(walk.reachedSink);
}

// The chain offers one route, so the cap alone decides: 500 edges pass and 501 give an empty path,
// in the greedy walk and in the beam search alike.
TEST(PathPredictor, LengthCapOfFiveHundred) {
    PredictorFixture ok(501, chain(500));
    ok.predictor.updateScores({});
    EXPECT_EQ(ok.predictor.predictPath(0, 500, 0).edges.size(), 500u);
    EXPECT_EQ(ok.predictor.beamSearch(0, 500, 0, nullptr, 3).edges.size(), 500u);
    PredictorFixture tooLong(502, chain(501));
    tooLong.predictor.updateScores({});
    EXPECT_TRUE(tooLong.predictor.predictPath(0, 501, 0).edges.empty());
    EXPECT_TRUE(tooLong.predictor.beamSearch(0, 501, 0, nullptr, 3).edges.empty());
}

TEST(PathPredictor, ResourceCallbacks) {
    PredictorFixture f(3, {{0, 1}, {1, 2}, {0, 2}}, {1, 1, -1});
    f.predictor.updateScores({});
    int calls = 0;
    f.predictor.setResourceCallbacks([](std::uint64_t) { return std::vector<double>{}; },
                                     [&](std::uint64_t, std::vector<double>&) {
                                         // Refuses each extension and counts the requests, so a
                                         // search that consults it cannot pass any edge.
                                         ++calls;
                                         return false;
                                     });
    // Empty resources: the beam never asks, the greedy walk does (and fails).
    std::vector<double> none;
    EXPECT_EQ(f.predictor.beamSearch(0, 2, 0, &none, 3).edges, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(f.predictor.greedyWalk(0, 2, 0, &none).edges.empty());
    EXPECT_GT(calls, 0);

    // A load of at most 1: edge 0 costs 1, edge 1 costs 1, edge 2 costs 0.5.
    const std::vector<double> load = {1.0, 1.0, 0.5};
    // The callback adds the edge's load to `r` in place and returns whether the total still fits.
    // Edges 0 and 1 together reach 2.0 and are refused, while edge 2 alone stays at 0.5.
    f.predictor.setResourceCallbacks([](std::uint64_t) { return std::vector<double>{0.0}; },
                                     [&](std::uint64_t edge, std::vector<double>& r) {
                                         r[0] += load[edge];
                                         return r[0] <= 1.0;
                                     });
    const auto feasible = f.predictor.predictFeasiblePath(0, 2, 0);
    EXPECT_EQ(feasible.edges, (std::vector<std::uint32_t>{2}));
    // Without the initial-resource callback the greedy walk takes the best edges.
    ml::PathPredictor plain;
    plain.initialize(f.graph, f.model, f.extractor);
    plain.updateScores({});
    EXPECT_EQ(plain.predictFeasiblePath(0, 2, 0).edges, (std::vector<std::uint32_t>{0, 1}));
}

TEST(PathPredictor, BeamCutKeepsExactlyTheWidth) {
    // Five children of 0 with scores (via feature 0) 5, 4, 3, 3, 1; each leads to
    // the sink 6 only from child 5 (score 1): the beam of width 3 drops it.
    PredictorFixture f(7, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {5, 6}}, {5, 4, 3, 3, 1, 0});
    // With width 3, edge 4 falls behind the better scores and the vertices that remain have no
    // outgoing edges, so nothing reaches the sink. Width 5 keeps all five children.
    f.predictor.updateScores({});
    EXPECT_TRUE(f.predictor.beamSearch(0, 6, 0, nullptr, 3).edges.empty());
    EXPECT_EQ(f.predictor.beamSearch(0, 6, 0, nullptr, 5).edges,
              (std::vector<std::uint32_t>{4, 5}));
}

TEST(PathPredictor, VerifierSetsTheReducedCost) {
    PredictorFixture f(3, {{0, 1}, {1, 2}});
    f.predictor.updateScores({});
    f.predictor.setPathVerifier([](const std::vector<std::uint32_t>& edges, std::uint64_t sink) {
        // `sink` is the position in the list given to predictPaths, not the vertex. Vertex 2
        // stands at position 0 and is two edges away, giving 0 - 2 = -2; with the vertex number it
        // would be 0.
        return static_cast<std::int64_t>(sink) - static_cast<std::int64_t>(edges.size());
    });
    auto candidates = f.predictor.predictPaths(0, {2, 1});
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_TRUE(f.predictor.verifyPath(candidates[0]));  // 0 - 2 < 0
    EXPECT_EQ(candidates[0].reducedCost, -2);
    EXPECT_FALSE(f.predictor.verifyPath(candidates[1]));  // 1 - 1 = 0 is not negative
    EXPECT_EQ(candidates[1].reducedCost, 0);
}

}  // namespace
}  // namespace tarvek
