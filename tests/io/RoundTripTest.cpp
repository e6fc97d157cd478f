// Random models through both files and back: write, read, write again gives the same two files,
// and the model read back equals the original record by record (up to what the files do not
// carry: a variable's lazy flag and empty cost lists, which come back as zeros).

#include "FileFixture.hpp"
#include "instance/Factory.hpp"
#include "io/ModelIO.hpp"
#include "model/IModel.hpp"
#include "support/ModelGraphs.hpp"
#include "support/ResourceUserModels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tarvek {
namespace {

// One seeded generator drives the draws, so within one build a seed stands for one model, and
// adding or removing a draw changes what follows it. buildRandomModel adds graphs and their
// subproblems first, then variables, then constraints, because constraints refer to all of these
// by id. The test writes that model, reads it into a second one, compares the two field by field
// and then compares the texts of a second write. Numbers are compared with exact equality, so the
// values drawn must survive being written as text.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both ends are included and low must not exceed high. The distribution is made anew for each
// call, so the only state carried between calls is the generator's.
int uniform(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}
bool coin(std::mt19937_64& rng) { return uniform(rng, 0, 1) == 1; }
// Numbers the LP library's writer (15 significant digits) keeps exactly.
double eighths(std::mt19937_64& rng, int low, int high) { return uniform(rng, low, high) / 8.0; }

// A sorted subset of 0..n-1 without repeats.
std::vector<std::uint32_t> someOf(std::mt19937_64& rng, std::size_t n) {
    // Each index is kept with a chance of one in four and the order is ascending. The result can
    // be empty (for n = 4 in 81 of 256 cases), so callers must cope with no picks.
    std::vector<std::uint32_t> picked;
    for (std::uint32_t k = 0; k < n; ++k)
        if (uniform(rng, 0, 3) == 0) picked.push_back(k);
    return picked;
}

// Nine graphs, one of each type code 0 to 8 (0 acyclic and 1 cyclic without resources, 2 to 8
// the resource shapes of ResourceUserModels.hpp), the General one with further resources of every
// kind; subproblems with rules of every kind; variables of every domain; constraints of every
// sense over variables, subproblems, vertices and edges, some lazy.
void buildRandomModel(IModel& model, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // The graph added in round k gets index k in the model, and the test looks up type k at that
    // index, so each round must add exactly one graph.
    for (std::uint8_t code = 0; code <= 8; ++code) {
        const auto n = static_cast<std::uint32_t>(uniform(rng, 4, 7));
        // n is at least 4, so m leaves room for the edges fixed below (one for code 0, three for
        // code 1) and the filling loop ends at exactly m edges.
        const auto m = static_cast<std::uint32_t>(uniform(rng, n, 2 * n));
        testing::ResourceUserGraph user;
        if (code >= 2) {
            user = testing::randomResourceUserGraph(code, rng, n, m, {{0, n - 1}});
        } else {
            // Code 0 acyclic with costs of either sign; code 1 with the cycle 1 -> 2 -> 1 and
            // costs of at least 0.
            user.numVertices = n;
            // Subproblems run from vertex 0 to vertex n - 1. This edge gives them a path whatever
            // the random edges turn out to be.
            user.ends.emplace_back(0, n - 1);
            if (code == 1) {
                // Random edges alone might close no cycle, and the graph would then not be of the
                // cyclic type. Vertices 1 and 2 are inner ones, since n - 1 is at least 3.
                user.ends.emplace_back(1, 2);
                user.ends.emplace_back(2, 1);
            }
            // A draw with a == b adds nothing and is repeated, so there are no self-loops. The
            // same pair may come up again, which gives parallel edges.
            while (user.ends.size() < m) {
                auto a = static_cast<std::uint32_t>(uniform(rng, 0, static_cast<int>(n) - 1));
                auto b = static_cast<std::uint32_t>(uniform(rng, 0, static_cast<int>(n) - 1));
                // With each edge going from the lower to the higher number no cycle can form: the
                // draw 5, 2 becomes the edge 2 -> 5.
                if (code == 0 && a > b) std::swap(a, b);
                if (a != b) user.ends.emplace_back(a, b);
            }
            // Costs that a six-digit text would not keep.
            for (std::uint32_t e = 0; e < user.ends.size(); ++e)
                user.costs.push_back(uniform(rng, code == 0 ? -5 : 0, 20) / 3.0);
        }
        if (code == 8) {
            // One value for each vertex and one for each edge, so the sizes must stay n and m.
            std::vector<std::int32_t> perVertex(n);
            std::vector<std::int32_t> perEdge(m);
            for (auto& value : perVertex) value = uniform(rng, -1000, 1000);
            for (auto& value : perEdge) value = uniform(rng, -7, 7);
            // The global data holds both ends of the 32-bit range. The lowest is spelled as a
            // difference because 2147483648 does not fit an int before the minus sign is applied.
            user.resources.emplace_back(
                std::vector<std::vector<std::int32_t>>{perVertex, perVertex},
                std::vector<std::vector<std::int32_t>>{perEdge},
                std::vector<std::int32_t>{-2147483647 - 1, 0, 2147483647}, 5, "extra");
            // No edge data and no global data: these lists must come back empty, not filled with
            // zeros as missing costs are.
            user.resources.emplace_back(std::vector<std::vector<std::int32_t>>{perVertex},
                                        std::vector<std::vector<std::int32_t>>{},
                                        std::vector<std::int32_t>{}, 64, "bits");
        }
        // Code 4 keeps the negative edge cost that tells it from code 2.
        std::vector<double> vertexCosts;
        // The sign of a cost can decide the type, so codes 1 and 2 draw nothing below 0 here.
        // Sevenths mostly have no finite decimal or binary form, which makes an exact comparison
        // after reading a strict one. If the coin fails, the list stays empty and should come back
        // as n zeros.
        if (code != 4 && coin(rng))
            for (std::uint32_t v = 0; v < n; ++v)
                vertexCosts.push_back(uniform(rng, code == 1 || code == 2 ? 0 : -9, 9) / 7.0);
        std::vector<double> edgeCosts = user.costs;
        // One time in five the graph has no edge costs at all, the case that costsOrZeros evens
        // out in the comparison.
        if (code != 4 && uniform(rng, 0, 4) == 0) edgeCosts.clear();
        const auto sense = coin(rng) ? IGraph::PathSense::Simple : IGraph::PathSense::NoneType;
        std::vector<std::vector<VertexId>> neighbourhoods;
        if (sense == IGraph::PathSense::Simple && coin(rng))
            for (std::uint32_t v = 0; v < n; ++v) {
                // The list is added before its picks, so a vertex without picks still has its own
                // empty list and the later lists keep their vertex's index.
                neighbourhoods.emplace_back();
                for (std::uint32_t w : someOf(rng, n)) neighbourhoods.back().push_back(VertexId{w});
            }
        const IGraph& graph = model.addGraph(testing::modelEdges(user.ends), edgeCosts, vertexCosts,
                                             user.resources, sense, {}, neighbourhoods);

        // Two subproblems on one graph show that both find the same graph again after reading.
        const int numSubproblems = graph.resources.empty() ? 1 : 2;
        for (int k = 0; k < numSubproblems; ++k) {
            // Fresh copies for each subproblem. Appending to the lists in user would give the
            // second subproblem the ids u0 to u3 twice.
            std::vector<IRule> feasibility = user.feasibilityRules;
            std::vector<IRule> update = user.updateRules;
            if (code == 8) {
                // The remaining rule kinds, the feasibility rule using the update rules.
                const std::vector<IRule::Type> kinds{IRule::Type::MutuallyExclusiveSets,
                                                     IRule::Type::Bit, IRule::Type::BitExclusive,
                                                     IRule::Type::BitCount};
                std::vector<std::string> used;
                for (std::size_t i = 0; i < kinds.size(); ++i) {
                    const std::string id = "u" + std::to_string(i);
                    // The feasibility rule below names these rules by id, so the same string goes
                    // into the rule and into used.
                    update.emplace_back(kinds[i], std::vector<std::string>{"bits", "extra"}, id);
                    used.push_back(id);
                }
                feasibility.emplace_back(IRule::Type::BitCount, std::vector<std::string>{"bits"},
                                         used, "f_bits");
            }
            // Drawn by number, so the domains must keep the values 0 to 2. The constraint senses
            // below are drawn in the same way.
            const auto domain = static_cast<IVariable::Domain>(uniform(rng, 0, 2));
            // C++ fixes no order for the draws among these arguments, so another compiler may
            // build another model from the same seed. That does no harm, since the comparison is
            // with the model built in the same run.
            model.addSubproblem(graph, VertexId{0}, VertexId{n - 1}, uniform(rng, -6, 6) / 3.0, 0.0,
                                coin(rng) ? kInf : uniform(rng, 1, 9), domain, feasibility, update);
        }
    }

    // The lazy flag is random on purpose: whatever it was, expectSameModel expects false on the
    // model read back.
    const auto addVariable = [&](double obj, double lb, double ub, IVariable::Domain domain) {
        model.addVariable(obj, lb, ub, domain, coin(rng));
    };
    addVariable(eighths(rng, -20, 20), 0.0, 1.0, IVariable::Domain::Binary);
    addVariable(eighths(rng, -20, 20), -3.0, 7.0, IVariable::Domain::Integer);
    addVariable(eighths(rng, -20, 20), 0.0, kInf, IVariable::Domain::Integer);
    addVariable(eighths(rng, -20, 20), -kInf, eighths(rng, 0, 80), IVariable::Domain::Continuous);
    // These bounds are huge but finite and must come back as 1e30, not as infinity; the exact
    // comparison tells the two apart.
    addVariable(eighths(rng, 1, 20), -1e30, 1e30, IVariable::Domain::Continuous);
    addVariable(0.0, -kInf, kInf, IVariable::Domain::Continuous);
    // In no constraint, no cost, default bounds: absent from an LP file but for the keep row.
    addVariable(0.0, 0.0, kInf, IVariable::Domain::Continuous);
    addVariable(0.0, 0.0, kInf, IVariable::Domain::Continuous);

    // Leaves out the last two variables, which have to stay in no constraint, so a new variable
    // that constraints may use must be added before them. With the eight above, the terms draw
    // from ids 0 to 5.
    const std::size_t numUsedVariables = model.variables().size() - 2;
    for (int k = 0; k < 7; ++k) {
        std::vector<ITerm<VariableId>> variableTerms;
        // Sizes run from 0.125 to 5 with either sign. The draw starts at 1 so that no coefficient
        // is 0, since a zero term would not need to be in the file.
        for (std::uint32_t v : someOf(rng, numUsedVariables))
            variableTerms.push_back({eighths(rng, 1, 40) * (coin(rng) ? 1 : -1), VariableId{v}});
        std::vector<ITerm<SubproblemId>> subproblemTerms;
        for (std::uint32_t s : someOf(rng, model.subproblems().size()))
            subproblemTerms.push_back({eighths(rng, 1, 16), SubproblemId{s}});
        std::unordered_map<GraphId, LinearGraphExpr> graphExprs;
        // Both rounds may draw the same graph, so a constraint ends up with terms on two graphs,
        // one or none.
        for (int g = 0; g < 2; ++g) {
            const IGraph& graph =
                model.graphs()[uniform(rng, 0, static_cast<int>(model.graphs().size()) - 1)];
            LinearGraphExpr& expression = graphExprs[graph.id];
            // If the graph was drawn before, its earlier terms are dropped, so no vertex or edge
            // appears twice in one expression.
            expression = {};
            // Vertex coefficients are below 0 and edge coefficients above 0, so terms that swapped
            // kinds on the way would show up as wrong values.
            for (std::uint32_t v : someOf(rng, graph.vertices.size()))
                expression.vertexTerms.push_back({eighths(rng, -9, -1), graph.vertices[v]});
            for (std::uint32_t e : someOf(rng, graph.edges.size()))
                expression.edgeTerms.push_back({eighths(rng, 1, 9), graph.edges[e]});
            // An entry without terms leaves nothing to read back, and the count of graph
            // expressions would then differ. The reference expression is dead after the erase and
            // must not be used again.
            if (expression.vertexTerms.empty() && expression.edgeTerms.empty())
                graphExprs.erase(graph.id);
        }
        // Unlike a variable's, a constraint's lazy flag has to survive the files and is compared.
        model.addConstraint(variableTerms, subproblemTerms, graphExprs,
                            static_cast<IConstraint::Sense>(uniform(rng, 0, 2)),
                            eighths(rng, -40, 40), coin(rng));
    }
}

// Applied to the original only: three edges without costs give 0, 0, 0. A list that is not empty
// is returned as it stands, so a wrong length still fails.
std::vector<double> costsOrZeros(const std::vector<double>& costs, std::size_t n) {
    return costs.empty() ? std::vector<double>(n, 0.0) : costs;
}

void expectSameRules(const std::vector<IRule>& read, const std::vector<IRule>& original) {
    // Guards the indexing below. A failed ASSERT leaves only this helper, and the caller goes on
    // with its other checks.
    ASSERT_EQ(read.size(), original.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].type, original[i].type);
        EXPECT_EQ(read[i].id, original[i].id);
        EXPECT_EQ(read[i].resources, original[i].resources);
        EXPECT_EQ(read[i].rules, original[i].rules);
    }
}

// Turns terms into pairs of coefficient and id that one equality can compare. The order is kept,
// so terms that come back in another order count as a difference. The key is passed in because the
// id sits at different depths in the term types.
template <class Term, class Key>
std::vector<std::pair<double, std::uint32_t>> flat(const std::vector<Term>& terms, Key key) {
    std::vector<std::pair<double, std::uint32_t>> out;
    for (const Term& term : terms) out.emplace_back(term.coefficient, key(term));
    return out;
}

// The arguments are not interchangeable: empty costs are filled up on the original's side only,
// and the lazy flag is checked on the read model only.
void expectSameModel(const IModel& read, const IModel& original) {
    ASSERT_EQ(read.graphs().size(), original.graphs().size());
    for (std::size_t g = 0; g < read.graphs().size(); ++g) {
        SCOPED_TRACE("graph " + std::to_string(g));
        const IGraph& a = read.graphs()[g];
        const IGraph& b = original.graphs()[g];
        EXPECT_EQ(a.id, b.id);
        ASSERT_EQ(a.edges.size(), b.edges.size());
        for (std::size_t e = 0; e < a.edges.size(); ++e) {
            EXPECT_EQ(a.edges[e].source, b.edges[e].source);
            EXPECT_EQ(a.edges[e].target, b.edges[e].target);
            EXPECT_EQ(a.edges[e].graphId, b.edges[e].graphId);
        }
        EXPECT_EQ(a.vertices.size(), b.vertices.size());
        EXPECT_EQ(a.edgeCosts, costsOrZeros(b.edgeCosts, b.edges.size()));
        EXPECT_EQ(a.vertexCosts, costsOrZeros(b.vertexCosts, b.vertices.size()));
        EXPECT_EQ(a.pathSense, b.pathSense);
        EXPECT_EQ(a.neighbourhoods, b.neighbourhoods);
        ASSERT_EQ(a.resources.size(), b.resources.size());
        for (std::size_t r = 0; r < a.resources.size(); ++r) {
            EXPECT_EQ(a.resources[r].id, b.resources[r].id);
            EXPECT_EQ(a.resources[r].vertexData, b.resources[r].vertexData);
            EXPECT_EQ(a.resources[r].edgeData, b.resources[r].edgeData);
            EXPECT_EQ(a.resources[r].globalData, b.resources[r].globalData);
            EXPECT_EQ(a.resources[r].labelSize, b.resources[r].labelSize);
        }
    }
    ASSERT_EQ(read.subproblems().size(), original.subproblems().size());
    for (std::size_t k = 0; k < read.subproblems().size(); ++k) {
        SCOPED_TRACE("subproblem " + std::to_string(k));
        const ISubproblem& a = read.subproblems()[k];
        const ISubproblem& b = original.subproblems()[k];
        // Each model owns its graphs, so the pointers differ even when all is well; the ids are
        // what must agree.
        EXPECT_EQ(a.graph->id, b.graph->id);
        EXPECT_EQ(a.source, b.source);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.obj, b.obj);
        EXPECT_EQ(a.lb, b.lb);
        EXPECT_EQ(a.ub, b.ub);
        EXPECT_EQ(a.domain, b.domain);
        expectSameRules(a.feasibilityRules, b.feasibilityRules);
        expectSameRules(a.updateRules, b.updateRules);
    }
    ASSERT_EQ(read.variables().size(), original.variables().size());
    for (std::size_t k = 0; k < read.variables().size(); ++k) {
        SCOPED_TRACE("variable " + std::to_string(k));
        const IVariable& a = read.variables()[k];
        const IVariable& b = original.variables()[k];
        EXPECT_EQ(a.obj, b.obj);
        EXPECT_EQ(a.lb, b.lb);
        EXPECT_EQ(a.ub, b.ub);
        EXPECT_EQ(a.domain, b.domain);
        EXPECT_FALSE(a.lazy);
    }
    ASSERT_EQ(read.constraints().size(), original.constraints().size());
    for (std::size_t k = 0; k < read.constraints().size(); ++k) {
        SCOPED_TRACE("constraint " + std::to_string(k));
        const IConstraint& a = read.constraints()[k];
        const IConstraint& b = original.constraints()[k];
        EXPECT_EQ(a.sense, b.sense);
        EXPECT_EQ(a.rhs, b.rhs);
        EXPECT_EQ(a.lazy, b.lazy);
        const auto byId = [](const auto& term) { return term.id.value; };
        EXPECT_EQ(flat(a.masterExpr, byId), flat(b.masterExpr, byId));
        EXPECT_EQ(flat(a.subproblemExpr, byId), flat(b.subproblemExpr, byId));
        ASSERT_EQ(a.graphExprs.size(), b.graphExprs.size());
        // With equal sizes, finding each of the original's graphs in the read map shows that the
        // keys are the same. The lookup goes by key because the map has no fixed order.
        for (const auto& [graphId, expression] : b.graphExprs) {
            ASSERT_TRUE(a.graphExprs.contains(graphId));
            const LinearGraphExpr& other = a.graphExprs.at(graphId);
            const auto itemId = [](const auto& term) { return term.id.id.value; };
            EXPECT_EQ(flat(other.vertexTerms, itemId), flat(expression.vertexTerms, itemId));
            EXPECT_EQ(flat(other.edgeTerms, itemId), flat(expression.edgeTerms, itemId));
            // The pairs from flat hold only the edge's own number, so the graph it belongs to is
            // checked here.
            for (const auto& term : other.edgeTerms) EXPECT_EQ(term.id.graphId, graphId);
        }
    }
}

// The parameter pairs a seed with the extension of the model file, so each seed goes through both
// formats. The graph file has the same extension in either case.
class RoundTrip : public test::ScratchFolder,
                  public ::testing::WithParamInterface<std::tuple<std::uint64_t, std::string>> {};

TEST_P(RoundTrip, RewriteIsIdenticalAndModelEqualsTheOriginal) {
    const auto& [seed, extension] = GetParam();
    SCOPED_TRACE(seed);
    IModel original("original");
    buildRandomModel(original, seed);
    // Graph k is of type code k (as far as the graph and its subproblems decide).
    for (std::uint8_t code = 0; code <= 8; ++code)
        EXPECT_EQ(
            instance::Factory::getInstanceType(original.graphs()[code], original.subproblems(), {}),
            code);
    original.write(path("a" + extension));

    // The two models start with different names, so equal texts at the end also show that this
    // name does not find its way into the second pair of files.
    IModel read("read");
    read.read(path("a" + extension));
    expectSameModel(read, original);

    // Equal texts alone would miss a value that the writer leaves out both times, which the model
    // comparison catches. In turn the texts cover what expectSameModel does not look at.
    read.write(path("b" + extension));
    EXPECT_EQ(readText(path("b" + extension)), readText(path("a" + extension)));
    EXPECT_EQ(readText(path("b.graph")), readText(path("a.graph")));
}

INSTANTIATE_TEST_SUITE_P(Models, RoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 6),
                                            ::testing::Values(".lp", ".mps")),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the extension with its dot is replaced: seed 3 with .mps
                             // becomes Seed3Mps. Six seeds and two formats give twelve tests.
                             return "Seed" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == ".lp" ? "Lp" : "Mps");
                         });

}  // namespace
}  // namespace tarvek
