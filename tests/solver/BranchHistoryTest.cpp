#include <gtest/gtest.h>

#include "solver/BranchHistory.hpp"

namespace tarvek {
namespace {

using Candidate = Brancher::Candidate;

// A flow candidate: an edge's or a vertex's flow in a graph.
Candidate flow(Candidate::Type type, model::GraphId graph, std::uint32_t id) {
    Candidate c;
    c.type = type;
    c.graphId = graph;
    if (type == Candidate::Type::Edge) c.edgeId = id;
    else c.vertexId = id;
    return c;
}

Candidate edge(model::GraphId graph, model::EdgeId e) { return flow(Candidate::Type::Edge, graph, e); }
Candidate vertex(model::GraphId graph, model::VertexId v) { return flow(Candidate::Type::Vertex, graph, v); }

// The predicted score is the product rule on gains per unit times the distances to the floor and
// the ceiling: a candidate's own gains where recorded, per side, else the average over all records
// of that side; infeasible sides teach nothing, a zero gain counts as a tiny one.
TEST(BranchHistory, PredictsFromOwnGainsElseTheAverage) {
    BranchHistory history;
    EXPECT_TRUE(history.empty());
    EXPECT_DOUBLE_EQ(history.estimate(edge(0, 1), 2.5), 0.25);  // no gains: 1 per unit

    // At 0.25 from objective 10: down to 11 (4 per unit over 0.25), up to 13 (4 per unit over 0.75).
    history.record(edge(0, 1), 3.25, 10.0, 11.0, 13.0);
    EXPECT_FALSE(history.empty());
    EXPECT_DOUBLE_EQ(history.estimate(edge(0, 1), 0.5), 4.0);
    // Another edge, the same edge of another graph and a vertex of the same number have no gains
    // of their own: the averages (4 and 4) stand in.
    EXPECT_DOUBLE_EQ(history.estimate(edge(0, 2), 0.5), 4.0);
    EXPECT_DOUBLE_EQ(history.estimate(edge(1, 1), 0.25), 4.0 * 0.25 * 4.0 * 0.75);

    // An infeasible up side: edge 2 learns 2 per unit down only; its up side takes the average.
    history.record(edge(0, 2), 0.5, 10.0, 11.0, 1e30);
    EXPECT_DOUBLE_EQ(history.estimate(edge(0, 2), 0.5), (2.0 * 0.5) * (4.0 * 0.5));
    // The down average is now (4 + 2) / 2, the up one still 4.
    EXPECT_DOUBLE_EQ(history.estimate(vertex(0, 1), 0.5), (3.0 * 0.5) * (4.0 * 0.5));

    // A second record of edge 1 averages with the first: down (4 + 8) / 2, up (4 + 0) / 2.
    history.record(edge(0, 1), 0.5, 10.0, 14.0, 10.0);
    EXPECT_DOUBLE_EQ(history.estimate(edge(0, 1), 0.5), (6.0 * 0.5) * (2.0 * 0.5));

    // A zero gain on one side keeps the other side's ranking through a tiny factor.
    history.record(vertex(0, 7), 0.5, 10.0, 10.0, 10.0);
    EXPECT_DOUBLE_EQ(history.estimate(vertex(0, 7), 0.5), 1e-6 * 1e-6);
    history.record(vertex(0, 8), 0.5, 10.0, 10.0, 12.0);
    EXPECT_GT(history.estimate(vertex(0, 8), 0.5), history.estimate(vertex(0, 7), 0.5));
}

}  // namespace
}  // namespace tarvek
