#include "pricing/Pricer.hpp"

#include "graph/RcsppInterface.hpp"
#include "instance/GraphModel.hpp"
#include "master/DataMapper.hpp"
#include "master/LpBuilder.hpp"
#include "master/LpHighs.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ConvertedResourceModels.hpp"
#include "support/ExpectThrow.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

using testing::ResourceModel;

std::int64_t scaled(double x) { return static_cast<std::int64_t>(std::llround(x * 1e6)); }

struct PricingCase {
    const char* name;
    std::uint8_t code;
    IGraph::PathSense sense;
    bool cuts;
    int threads;
    std::size_t subproblems;
    // The exact engine (Pricer_Algorithm) and its direction.
    std::uint32_t algorithm = 0;
    bool bidirectional = true;
};

class PricerReducedCosts : public ::testing::TestWithParam<PricingCase> {};

// Random models of one subproblem (its graph's reduced costs split vertex duals in halves) or two
// on one graph, random rows of every kind a path column meets (vertex and edge terms of
// either sign, per-target coefficients as convexity rows carry them, and subset-row cuts on inner
// vertices for simple paths) and random duals on multiples of 1/4. After an exact pass:
// - the reduced cost the pricer reports for each path equals the path column's LP reduced cost,
//   its cost (edge costs plus its target's objective) minus the duals times its coefficients as
//   the LP builder computes them;
// - the cheapest reported path of each graph model is the cheapest feasible walk by that
//   measure (by enumeration), and nothing is reported when no walk is negative.
TEST_P(PricerReducedCosts, PricedCostIsTheLpReducedCost) {
    const PricingCase& c = GetParam();
    const bool simple = c.sense == IGraph::PathSense::Simple;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> depots{{0, 6}, {1, 5}};
    depots.resize(c.subproblems);
    const auto models = static_cast<model::GraphModelId>(depots.size());
    std::uint64_t checked = 0, negative = 0, cutHits = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed * 7727 + c.code);
        const auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
        const std::uint32_t n = 7;
        ResourceModel u(testing::randomResourceUserGraph(c.code, rng, n, 15, depots), c.sense);
        u.settings.NumThreads = c.threads;
        u.settings.Pricer_MaxNumCols = 100000;
        u.settings.Pricer_Algorithm = c.algorithm;
        u.settings.Spp_UseBidirectional = c.bidirectional;
        for (const auto& [source, target] : depots) u.addSubproblem(source, target);
        u.convert();
        std::vector<model::GraphModel> graphModels;
        for (std::size_t k = 0; k < depots.size(); ++k) graphModels.push_back(u.build(k));
        for (model::GraphModel& gm : graphModels) {
            gm.graphPreprocessor->initialize();
            gm.initializeRcspp();
            gm.objectives = {0.25 * draw(0, 8)};
            // Exact pricing only: the heuristic levels are checked elsewhere.
            for (std::size_t slot = 0; slot < 4; ++slot) {
                gm.shortestPaths[slot].rcspp.reset();
                gm.shortestPaths[slot].filterSize = 0;
            }
        }
        for (std::uint32_t e = 0; e < u.user.ends.size(); ++e) {
            ASSERT_EQ(graphModels[0].graphMapper->edgeInnerToOuterId(e), std::vector<model::EdgeId>{e});
        }

        // The rows, filed as the network solver files them.
        DataMapper mapper;
        const auto fileRow = [&](Row row) {
            auto& items = mapper.getRowPool().items;
            items.push_back(std::move(row));
            const auto index = static_cast<std::uint32_t>(items.size() - 1);
            if (items.back().type == Row::Type::SubsetRow) mapper.getSrCutInfos(0).push_back(index);
        };
        for (int r = 0; r < 6; ++r) {
            Row::SparseGraphExprs graphs;
            for (int t = draw(0, 3); t > 0; --t) {
                graphs[0].vertexTerms.push_back({0.25 * draw(-4, 8), static_cast<model::VertexId>(draw(0, n - 1))});
            }
            for (int t = draw(0, 2); t > 0; --t) {
                graphs[0].edgeTerms.push_back(
                    {0.25 * draw(-4, 4), static_cast<model::EdgeId>(draw(0, static_cast<int>(u.user.ends.size()) - 1))});
            }
            Row::GraphModelCoefficients targets;
            if (draw(0, 2) == 0) targets[static_cast<model::GraphModelId>(draw(0, models - 1))] = {0.25 * draw(-4, 4)};
            fileRow(Row(r % 2 == 0 ? Row::Type::Constraint : Row::Type::Branch, 0.0, 1.0, {}, std::move(targets),
                        std::move(graphs), true));
        }
        // Convexity rows: one per graph model.
        for (model::GraphModelId gm = 0; gm < models; ++gm) {
            fileRow(Row(Row::Type::Constraint, 0.0, 1.0, Row::GraphModelCoefficients{{gm, {1.0}}}, true));
        }
        if (c.cuts) {
            for (int k = 0; k < 3; ++k) {
                // Cut vertices anywhere: the first cut holds a source, the second a target (the
                // LP counts a path's source and never its last vertex).
                cuts::SrCutInfo<3, 2> cut;
                std::vector<std::uint32_t> chosen;
                if (k < 2) chosen.push_back(k == 0 ? depots.back().first : depots.back().second);
                while (chosen.size() < 3) {
                    const auto v = static_cast<std::uint32_t>(draw(0, n - 1));
                    if (std::find(chosen.begin(), chosen.end(), v) == chosen.end()) chosen.push_back(v);
                }
                for (std::size_t i = 0; i < 3; ++i) cut.vertices[i] = {chosen[i], 1};
                cut.neighbours = chosen;
                for (std::uint32_t v = 0; v < n; ++v) {
                    if (draw(0, 1) == 0 && std::find(cut.neighbours.begin(), cut.neighbours.end(), v) == cut.neighbours.end()) {
                        cut.neighbours.push_back(v);
                    }
                }
                std::sort(cut.neighbours.begin(), cut.neighbours.end());
                fileRow(Row(cuts::SrCutVariant(std::move(cut))));
            }
        }
        std::vector<RowDual> duals;
        for (std::uint32_t r = 0; r < mapper.rowPoolSize(); ++r) {
            const bool cut = mapper.getRow(r).type == Row::Type::SubsetRow;
            duals.push_back({r, cut ? -0.25 * draw(0, 6) : 0.25 * draw(-6, 10)});
        }

        std::vector<model::GraphData> graphData;
        Pricer pricer(u.logger, u.settings, u.exec, graphModels, graphData);
        const auto paths = pricer.pricePass(duals, mapper.getRowPool(), 4, true, false);
        EXPECT_TRUE(pricer.allPricedExactly());

        // The LP builder's coefficients, read without an LP.
        Logger logger(6, 6, "");
        lp::LpHighs lp(logger, u.settings, u.exec);
        LpBuilder builder(logger, u.settings, u.exec, mapper, lp, graphModels);
        const auto lpReducedCost = [&](model::GraphModelId gm, std::uint64_t target, const std::vector<std::uint32_t>& edges) {
            double cost = graphModels[gm].objectives[target];
            for (const std::uint32_t e : edges) cost += u.user.costs[e];
            const Column column(Column::Type::Path, cost, 0.0, 1.0, gm, target, edges, {}, false);
            double reduced = cost;
            for (const RowDual& d : duals) {
                int count = 0;
                int index = 0;
                double value = 0.0;
                builder.addPathRow(d.index, count, &index, &value, 0, column);
                if (count == 1) reduced -= d.dual * value;
                if (count == 1 && mapper.getRow(d.index).type == Row::Type::SubsetRow && d.dual != 0.0) ++cutHits;
            }
            return scaled(reduced);
        };
        std::vector<std::optional<std::int64_t>> bestPriced(models);
        for (const auto& p : paths) {
            const std::int64_t expected = lpReducedCost(p.graphModelId, p.path->targetIndex, p.path->edges);
            EXPECT_EQ(p.path->cost, expected);
            EXPECT_LT(p.path->cost, 0);
            auto& best = bestPriced[p.graphModelId];
            best = best ? std::min(*best, p.path->cost) : p.path->cost;
            ++checked;
        }
        for (model::GraphModelId gm = 0; gm < models; ++gm) {
            SCOPED_TRACE(gm);
            std::optional<std::int64_t> cheapest;
            const std::vector<std::int64_t> noWeights(u.user.ends.size(), 0);
            testing::forEachFeasibleWalk(u.user, noWeights, depots[gm].first, depots[gm].second, simple,
                                         [&](const std::vector<std::uint32_t>& walk, std::int64_t) {
                                             const std::int64_t rc = lpReducedCost(gm, 0, walk);
                                             cheapest = cheapest ? std::min(*cheapest, rc) : rc;
                                         });
            if (cheapest && *cheapest < 0) {
                ++negative;
                EXPECT_EQ(bestPriced[gm], cheapest);
            } else {
                EXPECT_EQ(bestPriced[gm], std::nullopt);
            }
        }
    }
    EXPECT_GT(checked, 10U);
    EXPECT_GT(negative, 8U);
    if (c.cuts) {
        EXPECT_GT(cutHits, 20U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, PricerReducedCosts,
    ::testing::Values(PricingCase{"Code2", 2, IGraph::PathSense::NoneType, false, 1, 1},
                      PricingCase{"Code2TwoSubproblems", 2, IGraph::PathSense::NoneType, false, 1, 2},
                      PricingCase{"Code6Threads8", 6, IGraph::PathSense::NoneType, false, 8, 1},
                      PricingCase{"Code6TwoSubproblemsThreads8", 6, IGraph::PathSense::NoneType, false, 8, 2},
                      PricingCase{"Code3SimpleCuts", 3, IGraph::PathSense::Simple, true, 1, 1},
                      PricingCase{"Code5SimpleCutsTwoSubproblemsThreads8", 5, IGraph::PathSense::Simple, true,
                                  8, 2},
                      PricingCase{"Code3SimpleCutsTwoSubproblemsForward", 3, IGraph::PathSense::Simple, true, 1, 2,
                                  0, false},
                      PricingCase{"Code3SimpleCutsTwoSubproblemsPush", 3, IGraph::PathSense::Simple, true, 1, 2, 2},
                      PricingCase{"Code3SimpleCutsTwoSubproblemsBucket", 3, IGraph::PathSense::Simple, true, 1, 2,
                                  3}),
    [](const auto& info) { return std::string(info.param.name); });

using Domain = IVariable::Domain;

struct MixedDomainCase {
    const char* name;
    Domain first;
    Domain second;
    int threads;
};

class PricerMixedDomains : public ::testing::TestWithParam<MixedDomainCase> {};

// A Continuous and an integral subproblem from 0 to 2 on one graph (0 -> 1 -> 2 at cost 1 + 1,
// 0 -> 2 at cost 3), each with a convexity dual of 10, and two rows on the flow out of vertex 1:
// a branch row on integral paths only (dual 5) and a user row (dual 1). The continuous paths have
// no coefficient in the branch row, so only the integral graph model takes its dual: through
// vertex 1 a path costs 2 - 1 - 10 = -9 to the continuous one and 2 - 1 - 5 - 10 = -14 to the
// integral one. Both orders of the graph models, and several threads, which price both at once.
TEST_P(PricerMixedDomains, OnlyIntegralGraphModelsShareTheDualOfAnIntegralPathsRow) {
    const MixedDomainCase& c = GetParam();
    testing::ConvertedModel u;
    u.settings.NumThreads = c.threads;
    u.settings.Pricer_MaxNumCols = 100000;
    u.graph = &u.model.addGraph(testing::modelEdges({{0, 1}, {1, 2}, {0, 2}}), {1.0, 1.0, 3.0});
    for (const Domain domain : {c.first, c.second}) {
        u.model.addSubproblem(*u.graph, VertexId{0}, VertexId{2}, 0.0, 0.0, 4.0, domain);
    }
    u.convert();
    std::vector<model::GraphModel> graphModels;
    for (std::size_t k = 0; k < 2; ++k) {
        graphModels.push_back(u.build(k));
        graphModels.back().graphPreprocessor->initialize();
        graphModels.back().initializeRcspp();
    }

    DataMapper mapper;
    auto& rows = mapper.getRowPool().items;
    const auto flowOutOfVertex1 = [] {
        Row::SparseGraphExprs graphs;
        graphs[0].vertexTerms.push_back({1.0, model::VertexId(1)});
        return graphs;
    };
    rows.emplace_back(Row::Type::Branch, 1.0, 4.0, flowOutOfVertex1(), true);
    rows.back().integralPathsOnly = true;
    rows.emplace_back(Row::Type::Constraint, 1.0, 4.0, flowOutOfVertex1(), true);
    for (model::GraphModelId gm = 0; gm < 2; ++gm) {
        rows.emplace_back(Row::Type::Constraint, 0.0, 4.0, Row::GraphModelCoefficients{{gm, {1.0}}},
                          true);
    }
    const std::vector<RowDual> duals{{0, 5.0}, {1, 1.0}, {2, 10.0}, {3, 10.0}};

    std::vector<model::GraphData> graphData;
    Pricer pricer(u.logger, u.settings, u.exec, graphModels, graphData);
    const auto paths = pricer.pricePass(duals, mapper.getRowPool(), 4, true, false);
    EXPECT_TRUE(pricer.allPricedExactly());

    std::vector<std::optional<std::int64_t>> cheapest(2);
    for (const auto& p : paths) {
        const bool integral =
            graphModels[p.graphModelId].domain != model::Variable::Domain::Continuous;
        const bool throughVertex1 = p.path->edges.size() == 2;
        const double expected = (throughVertex1 ? 2.0 - 1.0 - (integral ? 5.0 : 0.0) : 3.0) - 10.0;
        EXPECT_EQ(p.path->cost, scaled(expected)) << "graph model " << p.graphModelId;
        auto& best = cheapest[p.graphModelId];
        best = best ? std::min(*best, p.path->cost) : p.path->cost;
    }
    for (model::GraphModelId gm = 0; gm < 2; ++gm) {
        const bool integral = (gm == 0 ? c.first : c.second) != Domain::Continuous;
        EXPECT_EQ(cheapest[gm], scaled(integral ? -14.0 : -9.0)) << "graph model " << gm;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, PricerMixedDomains,
    ::testing::Values(
        MixedDomainCase{"ContinuousFirst", Domain::Continuous, Domain::Integer, 1},
        MixedDomainCase{"BinaryFirst", Domain::Binary, Domain::Continuous, 1},
        MixedDomainCase{"ContinuousFirstThreads4", Domain::Continuous, Domain::Integer, 4},
        MixedDomainCase{"IntegerFirstThreads4", Domain::Integer, Domain::Continuous, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvek
