/*
 * Checks that the builder under test fills an LP and keeps the pool-to-LP index maps in step with
 * it. Master pools rows and columns, also filing the rows' graph terms in the transposed lists,
 * and only a builder call then moves pool items into the LP. The matrix is read back from HiGHS,
 * keyed by pool indices, and compared exactly with values that expectedEntry works out from the
 * row and column definitions. RandomMaster feeds this check with seeded random data under several
 * assembly orders and under random additions and removals. The fixed cases at the end pin single
 * rules and refused calls, with the expected numbers written out.
 */
#include "master/LpBuilder.hpp"

#include "graph/GraphInterface.hpp"
#include "instance/GraphModel.hpp"
#include "master/LpHighs.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"
#include "support/ExpectThrow.hpp"
#include "support/MemoryOracles.hpp"

#include <Highs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarvek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A graph given by its edge list; the builder reads only tails and the graph's id.
class EdgeListGraph final : public GraphInterface {
public:
    EdgeListGraph(model::GraphId id, std::uint32_t vertices, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges)
        : id_(id), vertices_(vertices), edges_(std::move(edges)) {}
    std::uint64_t num_vertices() const override { return vertices_; }
    std::uint64_t num_edges() const override { return edges_.size(); }
    std::uint32_t getFromVertex(model::EdgeId e) const override { return at(e).first; }
    std::uint32_t getToVertex(model::EdgeId e) const override { return at(e).second; }
    std::int32_t getScaleFactor() const override { return 1000000; }
    void print(std::ostream&) const override {}
    double getTotalEdgeCost() const override { return 0.0; }
    model::GraphId getGraphId() const noexcept override { return id_; }

    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges() const { return edges_; }

private:
    // Both end lookups pass through here, so an edge id past the list throws instead of reading
    // outside the vector.
    const std::pair<std::uint32_t, std::uint32_t>& at(model::EdgeId e) const {
        if (e >= edges_.size()) throw std::out_of_range("edge id out of range");
        return edges_[e];
    }
    model::GraphId id_;
    std::uint32_t vertices_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;
};

// Everything a builder works on: graphs, graph models, the pools and maps, and one LP.
struct Master {
    // The thread count must be set before Exec and LpHighs are built, since both constructors are
    // handed the settings. The members are declared in the order logger, exec, lp, so destruction
    // runs the other way and the LP goes before the Exec and Logger it was built with.
    explicit Master(int threads) {
        settings.NumThreads = threads;
        logger = std::make_unique<Logger>(6, 6, "");
        exec = std::make_unique<Exec>(*logger, settings);
        lp = std::make_unique<lp::LpHighs>(*logger, settings, *exec);
    }

    // A graph's id is its position in the list, which is what lets other helpers find it as
    // graphs[id]. The graphs sit behind unique_ptr, so one that a graph model already points to
    // stays in place when the vector grows.
    void addGraph(std::uint32_t vertices, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges) {
        graphs.push_back(std::make_unique<EdgeListGraph>(static_cast<model::GraphId>(graphs.size()), vertices,
                                                         std::move(edges)));
    }
    // A graph model on graph `graph` with `targets` targets; owns nothing but the graph pointer.
    void addGraphModel(model::GraphId graph, std::size_t targets,
                       model::Variable::Domain domain = model::Variable::Domain::Continuous) {
        // One vector of zeros, one entry per target, serves for the three per-target arguments. As
        // with graphs, the graph model's id is its position in the list, so the graph must have
        // been added before.
        const std::vector<double> zeros(targets, 0.0);
        graphModels.emplace_back(static_cast<model::GraphModelId>(graphModels.size()), *graphs[graph], nullptr,
                                 nullptr, nullptr, model::ShortestPaths{}, nullptr, nullptr, domain,
                                 model::PathSense::NoneType, zeros, zeros, zeros);
    }
    LpBuilder builder() { return LpBuilder(*logger, settings, *exec, mapper, *lp, graphModels); }

    // The variable id is registered as equal to the pool index. Rows name variables by id, and
    // expectedEntry compares that id directly with a column pool index, so the two must stay the
    // same number.
    std::uint32_t addVariableColumn(double cost, double lower, double upper) {
        auto& pool = mapper.getColumnPool();
        pool.emplace_back(Column::Type::Variable, cost, lower, upper, false);
        const auto index = static_cast<std::uint32_t>(pool.size() - 1);
        mapper.addVarIdColIndex(index, index);
        return index;
    }
    // Only pools the column; it enters the LP when its returned index is given to addCols. An
    // empty weight list stands for multiplicity 1 on the edges, while a filled one needs one
    // weight per edge.
    std::uint32_t addPathColumn(model::GraphModelId gm, std::uint64_t target, std::vector<std::uint32_t> edges,
                                std::vector<double> weights = {}, double cost = 1.0) {
        auto& pool = mapper.getColumnPool();
        pool.emplace_back(Column::Type::Path, cost, 0.0, 1.0, gm, target, edges, weights, false);
        return static_cast<std::uint32_t>(pool.size() - 1);
    }
    // Appends a row and lists its graph and graph-model terms in the transposed lists, as the
    // network solver and the tree do for the rows they create.
    std::uint32_t addRow(Row row, std::optional<model::GraphId> cutGraph = std::nullopt) {
        auto& items = mapper.getRowPool().items;
        items.push_back(std::move(row));
        const auto index = static_cast<std::uint32_t>(items.size() - 1);
        const Row& r = items.back();
        // A cut row has no linear terms to transpose. It is listed under the graph it applies to,
        // and without a cutGraph it is listed nowhere, so expectedEntry gives it no coefficients.
        if (r.type == Row::Type::SubsetRow) {
            if (cutGraph) mapper.getSrCutInfos(*cutGraph).push_back(index);
            return index;
        }
        for (const auto& [gm, coefficients] : r.subproblemExprs) {
            auto& targets = mapper.getSubproblemTargetIdIndexToRowExpr(gm);
            // The list only grows, as another row may already have filled it. With coefficients
            // {0.5, 9.0} on row r, target 0 gains (0.5, r) and target 1 gains (9.0, r); zero
            // coefficients are left out.
            if (targets.size() < coefficients.size()) targets.resize(coefficients.size());
            for (std::size_t t = 0; t < coefficients.size(); ++t) {
                if (coefficients[t] != 0.0) targets[t].push_back({coefficients[t], index});
            }
        }
        // Terms are copied one by one without merging. If a row names vertex 3 twice, vertex 3
        // lists the row twice, and the two coefficients have to be added up during assembly.
        const auto listGraph = [&](model::GraphId g, const model::LinearGraphExpr& expr) {
            for (const auto& term : expr.vertexTerms) mapper.getVertexIdToRowExpr(g)[term.id].push_back({term.coefficient, index});
            for (const auto& term : expr.edgeTerms) mapper.getEdgeIdToRowExpr(g)[term.id].push_back({term.coefficient, index});
        };
        // A row gives its graph terms either as a map by graph id or as a list whose position is
        // the graph id. The list is read only when the map is empty.
        if (!r.graphExprs.empty()) {
            for (const auto& [g, expr] : r.graphExprs) listGraph(g, expr);
        } else {
            for (std::size_t g = 0; g < r.denseGraphExprs.size(); ++g) listGraph(static_cast<model::GraphId>(g), r.denseGraphExprs[g]);
        }
        return index;
    }

    // The LP's matrix keyed by (row pool index, column pool index), read back from the library.
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> matrix() {
        // This is a copy, so turning it column-wise for the loop below leaves the LP's own matrix
        // as it was.
        HighsSparseMatrix a = lp->highs().getLp().a_matrix_;
        a.ensureColwise();
        std::map<std::pair<std::uint32_t, std::uint32_t>, double> entries;
        for (int c = 0; c < a.num_col_; ++c) {
            for (int k = a.start_[c]; k < a.start_[c + 1]; ++k) {
                // Both lookups throw for an LP index that has no pool entry, so this can only be
                // called while the LP's nonzeros lie in mapped rows and columns. Pool keys make
                // matrices comparable even when the LP orders differ.
                entries[{mapper.lpRowIndexToRowIndex(a.index_[k]), mapper.lpColIndexToColIndex(c)}] = a.value_[k];
            }
        }
        return entries;
    }

    Settings settings;
    std::unique_ptr<Logger> logger;
    std::unique_ptr<Exec> exec;
    std::unique_ptr<lp::LpHighs> lp;
    std::vector<std::unique_ptr<EdgeListGraph>> graphs;
    std::vector<model::GraphModel> graphModels;
    DataMapper mapper;
};

// The coefficient of pool column `c` in pool row `r`, straight from the definition: every
// matching term counts; a cut row counts the path's tail vertices in the rank-1 charge oracle.
std::optional<double> expectedEntry(const Master& m, std::uint32_t r, std::uint32_t c) {
    // Returns nullopt where the LP should hold no entry, as opposed to an entry of value 0. The
    // row's integralPathsOnly flag is not read here, so a test that sets it has to spell out its
    // entries, as LpBuilderFlows does.
    const Row& row = m.mapper.getRow(r);
    const Column& column = m.mapper.getColumn(c);
    if (column.type == Column::Type::Variable) {
        // For a variable column the first term with its id decides and the search ends there:
        // terms {2, x} and {5, x} give 2, not 7. A first coefficient of zero means no entry.
        for (const auto& term : row.expr) {
            if (term.id == c) return term.coefficient != 0.0 ? std::optional(term.coefficient) : std::nullopt;
        }
        return std::nullopt;
    }
    const EdgeListGraph& graph = *m.graphs[m.graphModels[*column.graphModelId].graph->getGraphId()];
    if (row.type == Row::Type::SubsetRow) {
        const auto* listed = m.mapper.getSrCutInfos(graph.getGraphId());
        // A cut counts only for paths on a graph that lists it, so a path on graph 1 gets nothing
        // from a cut filed under graph 0.
        if (listed == nullptr || std::find(listed->begin(), listed->end(), r) == listed->end()) return std::nullopt;
        test::OracleCut oracle;
        std::visit(
            [&](const auto& cut) {
                oracle.denominator = cut.kDenominator;
                for (const auto& v : cut.vertices) oracle.rows.emplace_back(v.vertexId, v.coef);
                oracle.memory = cut.neighbours;
            },
            row.srCut);
        // With a scaled dual of 1 the charge is the plain number of times the cut is charged,
        // which is the row's coefficient.
        oracle.scaledDual = 1;
        // The oracle never enters the first vertex of its walk: lead with one outside every memory.
        std::vector<std::uint32_t> walk{0xFFFFFFF0U};
        // The walk is made of tails, so the head of the last edge is not visited. A path over
        // edges 0 -> 1 and 1 -> 2 visits 0 and 1 but not 2.
        for (const auto e : column.edges) walk.push_back(graph.getFromVertex(e));
        const auto k = test::rank1Charge({oracle}, walk, true);
        return k != 0 ? std::optional(static_cast<double>(k)) : std::nullopt;
    }
    double value = 0.0;
    // The target term is added once, outside the edge loop, so edge multiplicities do not scale
    // it.
    if (const auto targets = row.getSubproblemExpr(*column.graphModelId)) value += targets->get()[*column.targetIndex];
    if (const auto expr = row.getGraphExpr(graph.getGraphId())) {
        for (std::size_t i = 0; i < column.edges.size(); ++i) {
            // The weight applies to the edge and to its tail's visit alike. An edge used twice in
            // the path comes round twice in this loop, and repeated terms for one id add up.
            const double w = column.edgeMultiplicities.empty() ? 1.0 : column.edgeMultiplicities[i];
            for (const auto& term : expr->get().vertexTerms) {
                if (term.id == graph.getFromVertex(column.edges[i])) value += w * term.coefficient;
            }
            for (const auto& term : expr->get().edgeTerms) {
                if (term.id == column.edges[i]) value += w * term.coefficient;
            }
        }
    }
    // Terms may cancel, for example 0.25 and -0.25, and the entry is then absent. The random data
    // adds multiples of 1/8 (a quarter times a half-step weight), so a sum that is not zero is at
    // least 0.125 in size and far above the threshold.
    return std::abs(value) > 1e-6 ? std::optional(value) : std::nullopt;
}

// Checks the maps against the LP and the LP's matrix and bounds against the definition.
void expectConsistent(Master& m) {
    // The check runs from the LP to the pool first, collecting which pool items are in the LP, and
    // then from the pool back to the LP. Together the two passes show that the maps are inverse to
    // each other and that the active flags match what the LP holds.
    const int rows = m.lp->getNumRows();
    const int cols = m.lp->getNumCols();
    std::vector<std::uint32_t> lpRows, lpCols;
    for (int i = 0; i < rows; ++i) {
        const std::uint32_t p = m.mapper.lpRowIndexToRowIndex(i);
        ASSERT_EQ(m.mapper.rowIndexToLpRowIndex(p), i);
        EXPECT_TRUE(m.mapper.getRow(p).active);
        EXPECT_EQ(m.lp->getRowLower()[i], m.mapper.getRow(p).lb);
        EXPECT_EQ(m.lp->getRowUpper()[i], m.mapper.getRow(p).ub);
        lpRows.push_back(p);
    }
    for (int j = 0; j < cols; ++j) {
        const std::uint32_t p = m.mapper.lpColIndexToColIndex(j);
        ASSERT_EQ(m.mapper.colIndexToLpColIndex(p), j);
        EXPECT_TRUE(m.mapper.getColumn(p).active);
        lpCols.push_back(p);
    }
    // A pool item outside the LP must be inactive, and its lookup must throw. This finds entries
    // that a removal left behind in the pool-to-LP direction.
    for (std::uint32_t p = 0; p < m.mapper.rowPoolSize(); ++p) {
        const bool inLp = std::find(lpRows.begin(), lpRows.end(), p) != lpRows.end();
        EXPECT_EQ(m.mapper.rowIndexToLpRowIndexExists(p), inLp) << "row " << p;
        EXPECT_EQ(m.mapper.getRow(p).active, inLp) << "row " << p;
        if (!inLp) test::expectThrow<std::domain_error>([&] { m.mapper.rowIndexToLpRowIndex(p); }, "Index not found");
    }
    for (std::uint32_t p = 0; p < m.mapper.getColumnPool().size(); ++p) {
        const bool inLp = std::find(lpCols.begin(), lpCols.end(), p) != lpCols.end();
        EXPECT_EQ(m.mapper.getColumn(p).active, inLp) << "column " << p;
        if (!inLp) test::expectThrow<std::domain_error>([&] { m.mapper.colIndexToLpColIndex(p); }, "ID not found");
    }
    // The first index past the end must be unmapped. After a removal shrinks the LP, a leftover
    // tail in the LP-to-pool map would show up here.
    test::expectThrow<std::domain_error>([&] { m.mapper.lpRowIndexToRowIndex(rows); }, "Index not found");
    test::expectThrow<std::domain_error>([&] { m.mapper.lpColIndexToColIndex(cols); }, "Index not found");

    // The definition is evaluated for each pair of a row and a column in the LP. The comparison is
    // exact, both in which entries exist and in their values, so it needs data whose sums carry no
    // rounding.
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> expected;
    for (const auto r : lpRows) {
        for (const auto c : lpCols) {
            if (const auto value = expectedEntry(m, r, c)) expected[{r, c}] = *value;
        }
    }
    EXPECT_EQ(m.matrix(), expected);
}

// Random masters on two graphs (graph models 0 and 1 on graph 0, graph model 2 on graph 1):
// variable rows, graph-model rows, sparse and dense graph rows with repeated terms, and cut rows
// of several families on graph 0 plus one on graph 1. All coefficients are multiples of 1/4, so
// both directions of assembly add them up exactly.
struct RandomMaster {
    static constexpr std::uint32_t kVertices = 7;
    static constexpr std::uint32_t kVariables = 4;

    // The seed fixes the sequence of draws, so two objects built with the same seed hold the same
    // pools under the same indices. Adding or moving a draw changes the data for every seed.
    // Nothing enters the LP here; the tests do that through a builder.
    RandomMaster(std::uint32_t seed, int threads) : m(threads), rng(seed) {
        for (int g = 0; g < 2; ++g) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
            for (std::uint32_t u = 0; u < kVertices; ++u) {
                for (std::uint32_t v = 0; v < kVertices; ++v) {
                    if (u != v && draw(3) == 0) edges.emplace_back(u, v);
                }
            }
            // This keeps the edge list non-empty, and addRandomPath relies on 0 -> 1 being the
            // last edge. It may repeat an edge drawn above, which gives two parallel edges with
            // different ids.
            edges.emplace_back(0, 1);
            m.addGraph(kVertices, std::move(edges));
        }
        // The target counts 2, 3 and 2 are repeated in addRandomPath and addRandomRow as "gm == 1
        // ? 3 : 2". They have to change together, or a path could name a target beyond a row's
        // coefficients.
        m.addGraphModel(0, 2);
        m.addGraphModel(0, 3);
        m.addGraphModel(1, 2);
        // Variables go first so that their pool indices, and with them their ids, are 0 to 3, the
        // range addRandomRow draws from.
        for (std::uint32_t v = 0; v < kVariables; ++v) m.addVariableColumn(quarter(), 0.0, 4.0);
        for (int c = 0; c < 24; ++c) addRandomPath();
        for (int r = 0; r < 18; ++r) addRandomRow();
        for (int r = 0; r < 6; ++r) addRandomCut(0);
        addRandomCut(1);
    }

    std::uint32_t draw(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
    // draw(17) gives 0 to 16, so the result runs from -2 to 2 in steps of 0.25: a draw of 3 gives
    // (3 - 8) / 4 = -1.25. A draw of 8 gives 0, so zero coefficients occur as well.
    double quarter() { return (static_cast<double>(draw(17)) - 8.0) / 4.0; }

    void addRandomPath() {
        const auto gm = static_cast<model::GraphModelId>(draw(3));
        const EdgeListGraph& graph = *m.graphs[m.graphModels[gm].graph->getGraphId()];
        // A walk: from a random vertex follow random out-edges; repeats are welcome.
        std::vector<std::uint32_t> edges;
        std::uint32_t at = draw(kVertices);
        // One to eight edges. A full walk of eight has eight tails among seven vertices, so at
        // least one vertex is visited twice, which is where cut counts and repeated terms matter.
        const std::uint32_t length = 1 + draw(8);
        for (std::uint32_t i = 0; i < length; ++i) {
            std::vector<std::uint32_t> out;
            for (std::uint32_t e = 0; e < graph.edges().size(); ++e) {
                if (graph.edges()[e].first == at) out.push_back(e);
            }
            // A vertex without out-edges ends the walk early. If that is the start vertex the walk
            // is empty, and the fallback below uses the last edge, 0 -> 1.
            if (out.empty()) break;
            const std::uint32_t e = out[draw(static_cast<std::uint32_t>(out.size()))];
            edges.push_back(e);
            at = graph.edges()[e].second;
        }
        if (edges.empty()) edges.push_back(static_cast<std::uint32_t>(graph.edges().size() - 1));
        std::vector<double> weights;
        // About one path in three carries multiplicities from 0.5, 1, 1.5 and 2. The others leave
        // the list empty, so both forms get covered.
        if (draw(3) == 0) {
            for (std::size_t i = 0; i < edges.size(); ++i) weights.push_back(0.5 * (1 + draw(4)));
        }
        m.addPathColumn(gm, draw(gm == 1 ? 3 : 2), edges, weights, quarter());
    }

    model::LinearGraphExpr randomGraphExpr(model::GraphId g) {
        model::LinearGraphExpr expr;
        const auto edgeCount = static_cast<std::uint32_t>(m.graphs[g]->num_edges());
        // The draw is made once, when the loop starts, and gives zero to three terms. Ids are
        // drawn independently, so the same vertex or edge can appear more than once in one
        // expression.
        for (std::uint32_t i = draw(4); i > 0; --i) expr.vertexTerms.push_back({quarter(), draw(kVertices)});
        for (std::uint32_t i = draw(4); i > 0; --i) expr.edgeTerms.push_back({quarter(), draw(edgeCount)});
        return expr;
    }

    void addRandomRow() {
        model::LinearExpr<model::VariableId> variables;
        for (std::uint32_t i = draw(4); i > 0; --i) variables.push_back({quarter(), draw(kVariables)});
        Row::GraphModelCoefficients graphModels;
        for (model::GraphModelId gm = 0; gm < 3; ++gm) {
            if (draw(3) != 0) continue;
            std::vector<double> coefficients(gm == 1 ? 3 : 2);
            for (double& c : coefficients) c = quarter();
            graphModels[gm] = std::move(coefficients);
        }
        // Branch and Lazy are both accepted by addRows, whereas a Constraint row is refused, as
        // RefusedAdditionsRegisterNothing shows. Drawing that type here would make the assembly
        // tests throw.
        const Row::Type type = draw(2) == 0 ? Row::Type::Branch : Row::Type::Lazy;
        const double lower = draw(2) == 0 ? -kInf : quarter();
        if (draw(2) == 0) {
            Row::SparseGraphExprs graphs;
            for (model::GraphId g = 0; g < 2; ++g) {
                // A graph left out of the map has no terms in this row. Both may be left out, and
                // then the row has no graph terms at all.
                if (draw(2) == 0) graphs[g] = randomGraphExpr(g);
            }
            m.addRow(Row(type, lower, 10.0, std::move(variables), std::move(graphModels), std::move(graphs), false));
        } else {
            Row::DenseGraphExprs graphs;
            // The list is read by position, so both graphs need an entry, even where the
            // expression drawn is empty.
            for (model::GraphId g = 0; g < 2; ++g) graphs.push_back(randomGraphExpr(g));
            m.addRow(Row(type, lower, 10.0, std::move(variables), std::move(graphModels), std::move(graphs), false));
        }
    }

    template <std::uint8_t R, std::uint8_t D>
    cuts::SrCutVariant randomCut() {
        cuts::SrCutInfo<R, D> cut;
        std::vector<std::uint32_t> vertices(kVertices);
        for (std::uint32_t v = 0; v < kVertices; ++v) vertices[v] = v;
        std::shuffle(vertices.begin(), vertices.end(), rng);
        for (std::size_t i = 0; i < R; ++i) {
            // The first R vertices of the shuffle are distinct, which needs R to be at most
            // kVertices; the largest family here has 6 of 7. The numerator lies in 1 to D - 1: for
            // D = 5 that is 1 to 4, and for D = 2 it can only be 1.
            cut.vertices[i] = {vertices[i], static_cast<std::uint8_t>(1 + draw(D - 1))};
            // Cut vertices always belong to the memory; the loop below adds each vertex with even
            // chance. That can add a cut vertex a second time, hence the sort and unique
            // afterwards.
            cut.neighbours.push_back(vertices[i]);
        }
        for (std::uint32_t v = 0; v < kVertices; ++v) {
            if (draw(2) == 0) cut.neighbours.push_back(v);
        }
        std::sort(cut.neighbours.begin(), cut.neighbours.end());
        cut.neighbours.erase(std::unique(cut.neighbours.begin(), cut.neighbours.end()), cut.neighbours.end());
        return cut;
    }

    void addRandomCut(model::GraphId g) {
        cuts::SrCutVariant cut;
        switch (draw(5)) {
            case 0: cut = randomCut<1, 2>(); break;
            case 1: cut = randomCut<3, 2>(); break;
            case 2: cut = randomCut<4, 3>(); break;
            case 3: cut = randomCut<5, 3>(); break;
            default: cut = randomCut<6, 5>(); break;
        }
        Row row(std::move(cut));
        // The row is only pooled at this point, and expectConsistent expects rows outside the LP
        // to be inactive.
        row.active = false;
        m.addRow(std::move(row), g);
    }

    std::vector<std::uint32_t> allRows() const {
        std::vector<std::uint32_t> rows(m.mapper.rowPoolSize());
        for (std::uint32_t r = 0; r < rows.size(); ++r) rows[r] = r;
        return rows;
    }
    std::vector<std::uint32_t> allColumns() const {
        std::vector<std::uint32_t> cols(m.mapper.getColumnPool().size());
        for (std::uint32_t c = 0; c < cols.size(); ++c) cols[c] = c;
        return cols;
    }

    Master m;
    std::mt19937 rng;
};

struct AssemblyCase {
    std::uint32_t seed;
    int threads;
};

class LpBuilderAssembly : public ::testing::TestWithParam<AssemblyCase> {};

// The same random master assembled three ways: columns after rows (column-wise), rows after
// columns (row-wise), and rows between two halves of the columns. Each LP holds exactly the
// entries the definition gives, so the three agree entry for entry.
TEST_P(LpBuilderAssembly, RowWiseAndColumnWiseGiveTheSameMatrix) {
    const auto [seed, threads] = GetParam();
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> first;
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        // The master is built anew for each order, because adding items fills its LP and sets
        // active flags. The same seed gives the same pool indices, so the matrices can be compared
        // by key.
        RandomMaster rm(seed, threads);
        LpBuilder builder = rm.m.builder();
        const auto cols = rm.allColumns();
        if (order == 0) {
            builder.addRows(rm.allRows(), 1, false);
            builder.addCols(cols, 1, false);
        } else if (order == 1) {
            builder.addCols(cols, 1, false);
            builder.addRows(rm.allRows(), 1, false);
        } else {
            // Of the 28 columns, 14 to 27 go in first and 0 to 13 after the rows. LP column 0 is
            // then pool column 14, so a mix-up of pool and LP indices cannot pass as it might if
            // the two were equal.
            const std::vector<std::uint32_t> low(cols.begin(), cols.begin() + cols.size() / 2);
            const std::vector<std::uint32_t> high(cols.begin() + cols.size() / 2, cols.end());
            builder.addCols(high, 1, false);
            builder.addRows(rm.allRows(), 1, false);
            builder.addCols(low, 1, false);
        }
        expectConsistent(rm.m);
        const auto matrix = rm.m.matrix();
        // Guards against the orders agreeing merely because the matrices are empty or nearly so.
        EXPECT_GT(matrix.size(), 20U);
        if (order == 0) {
            first = matrix;
        } else {
            EXPECT_EQ(matrix, first);
        }
    }
}

// Random additions and removals of rows and columns: after every step the maps renumber as the
// LP does, removed items are gone from both directions, and the matrix still matches.
TEST_P(LpBuilderAssembly, RemovalsRenumberTheMapsAsTheLpDoes) {
    const auto [seed, threads] = GetParam();
    RandomMaster rm(seed, threads);
    LpBuilder builder = rm.m.builder();
    const auto rows = rm.allRows();
    const auto cols = rm.allColumns();
    for (int step = 0; step < 30; ++step) {
        SCOPED_TRACE(step);
        const bool onRows = rm.draw(2) == 0;
        const auto& pool = onRows ? rows : cols;
        std::vector<std::uint32_t> in, out;
        // About a third of the pool is picked and split by whether the item is in the LP now.
        // Additions take only items that are out and removals only items that are in, as both
        // calls require. The lists may be empty, so calls with nothing to do are covered too.
        for (const auto p : pool) {
            const bool active = onRows ? rm.m.mapper.getRow(p).active : rm.m.mapper.getColumn(p).active;
            if (rm.draw(3) == 0) (active ? in : out).push_back(p);
        }
        // Shuffled so that items enter the LP out of pool order, and a later removal meets LP
        // positions that do not rise with the pool index.
        std::shuffle(out.begin(), out.end(), rm.rng);
        if (rm.draw(2) == 0) {
            if (onRows) {
                builder.addRows(out, static_cast<std::uint32_t>(step), false);
            } else {
                builder.addCols(out, static_cast<std::uint32_t>(step), false);
            }
            for (const auto p : out) {
                // The step number was passed as the second argument, and the builder must stamp it
                // on the items just added.
                EXPECT_EQ(onRows ? rm.m.mapper.getRow(p).lastActive : rm.m.mapper.getColumn(p).lastActive,
                          static_cast<std::uint32_t>(step));
            }
        } else if (onRows) {
            builder.removeRows(in, false);
        } else {
            builder.removeCols(in);
        }
        expectConsistent(rm.m);
    }
}

// Seeds 1 to 3 run with one thread and 4 to 6 with eight. The expected matrix does not depend on
// the thread count.
INSTANTIATE_TEST_SUITE_P(Seeds, LpBuilderAssembly,
                         ::testing::Values(AssemblyCase{1, 1}, AssemblyCase{2, 1}, AssemblyCase{3, 1},
                                           AssemblyCase{4, 8}, AssemblyCase{5, 8}, AssemblyCase{6, 8}),
                         [](const auto& info) {
                             return "Seed" + std::to_string(info.param.seed) + "Threads" +
                                    std::to_string(info.param.threads);
                         });

// One graph, vertices 0..5: edge e goes from vertex e to e + 1, edge 5 from 5 back to 0.
class LpBuilderCases : public ::testing::Test {
protected:
    // Edge e leaves vertex e, so a list of edge ids is at the same time the list of tail vertices.
    // pathThrough depends on this, and a change to the edge list would break it.
    LpBuilderCases() : m(1) {
        m.addGraph(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}});
        m.addGraphModel(0, 2);
    }
    // A column whose tail vertices are `tails`, each tail v leaving on edge v.
    Column pathThrough(const std::vector<std::uint32_t>& tails) {
        // The edges need not join up: for tails 3, 1 the first edge ends at 4 and the next one
        // starts at 1. The expected coefficients follow from the order of the tails alone.
        return Column(Column::Type::Path, 0.0, 0.0, 1.0, 0U, 0U, tails, {}, false);
    }
    static cuts::SrCutVariant cut32(std::vector<std::uint32_t> neighbours) {
        cuts::SrCutInfo<3, 2> cut;
        cut.vertices = {{{1, 1}, {2, 1}, {3, 1}}};
        cut.neighbours = std::move(neighbours);
        return cut;
    }
    Master m;
};

// A visit to a cut vertex adds its numerator to a running count. When the count reaches the
// denominator, the coefficient goes up by one and the denominator is taken off; a vertex outside
// the memory sets the count back to zero. The cases change one of these conditions at a time.
TEST_F(LpBuilderCases, SubsetRowCoefficientWalksTheTailVertices) {
    LpBuilder builder = m.builder();
    const auto memory = cut32({1, 2, 3, 4});
    // Visits 1, 2, 3, 1, 2, 3 inside the memory: counts 1, 2 -> 1 + 0, 1, 2 -> 1, 1 -> 0 + ...
    // six visits of numerator 1 over D = 2 give 3.
    EXPECT_EQ(builder.getSrCoef(pathThrough({1, 2, 3, 1, 2, 3}), memory), 3U);
    // Vertex 5 outside the memory between the third and fourth visit resets the count: 1 + 1.
    EXPECT_EQ(builder.getSrCoef(pathThrough({1, 2, 3, 5, 1, 2, 3}), memory), 2U);
    // Vertex 4 is in the memory but not a cut vertex: the count survives it.
    EXPECT_EQ(builder.getSrCoef(pathThrough({1, 4, 2}), memory), 1U);
    // A path ending at cut vertex 2 (last edge 1 -> 2) does not count its last vertex.
    EXPECT_EQ(builder.getSrCoef(pathThrough({0, 1}), memory), 0U);
    // (1, 2) cut on vertex 1: two visits inside the memory make 1, leaving it in between 0.
    cuts::SrCutInfo<1, 2> single;
    single.vertices = {{{1, 1}}};
    single.neighbours = {1, 2};
    EXPECT_EQ(builder.getSrCoef(pathThrough({1, 2, 1}), single), 1U);
    EXPECT_EQ(builder.getSrCoef(pathThrough({1, 3, 1}), single), 0U);
}

// Edge multiplicity 2 doubles the tail's vertex term and the edge term, not the target term.
TEST_F(LpBuilderCases, MultiplicityWeighsVertexAndEdgeTermsOnly) {
    LpBuilder builder = m.builder();
    Row::SparseGraphExprs graphs;
    graphs[0].vertexTerms = {{3.0, 1}};
    graphs[0].edgeTerms = {{4.0, 1}};
    // The path below has target 0, so it takes 0.5. The 9.0 belongs to target 1 and would show in
    // the result if the wrong target were read.
    const std::uint32_t row = m.addRow(Row(Row::Type::Branch, 0.0, 100.0, {}, Row::GraphModelCoefficients{{0, {0.5, 9.0}}},
                                           std::move(graphs), false));
    const std::uint32_t col = m.addPathColumn(0, 0, {1, 2}, {2.0, 1.0});
    builder.addCols({col}, 0, false);
    builder.addRows({row}, 0, false);
    // 0.5 + 2 x (3 + 4) = 14.5; edge 2 leaves vertex 2, which has no term.
    EXPECT_EQ(m.matrix(), (std::map<std::pair<std::uint32_t, std::uint32_t>, double>{{{row, col}, 14.5}}));
}

// A row on integral flows, with an Integer graph model beside the Continuous one on the graph:
// the continuous path keeps its target term and loses its vertex and edge terms, the integer
// path has them all; the same entries whether the row or the columns enter the LP first.
TEST(LpBuilderFlows, IntegralFlowRowLeavesContinuousPathsOut) {
    // With the row first, the columns look up their terms through the transposed lists; with the
    // columns first, the row has to find its paths. The flag must be honoured in both directions.
    for (const bool rowsFirst : {false, true}) {
        SCOPED_TRACE(rowsFirst);
        Master m(1);
        m.addGraph(4, {{0, 1}, {1, 2}, {2, 3}});
        m.addGraphModel(0, 2, model::Variable::Domain::Continuous);
        m.addGraphModel(0, 2, model::Variable::Domain::Integer);
        LpBuilder builder = m.builder();
        Row::SparseGraphExprs graphs;
        graphs[0].vertexTerms = {{3.0, 1}};
        graphs[0].edgeTerms = {{4.0, 2}};
        Row row(Row::Type::Branch, 0.0, 100.0, {}, Row::GraphModelCoefficients{{0, {0.5, 0.0}}}, std::move(graphs),
                false);
        // Set before addRow, which moves the row into the pool.
        row.integralPathsOnly = true;
        const std::uint32_t r = m.addRow(std::move(row));
        const std::uint32_t continuous = m.addPathColumn(0, 0, {1, 2});
        const std::uint32_t integer = m.addPathColumn(1, 0, {1, 2});
        if (rowsFirst) builder.addRows({r}, 0, false);
        builder.addCols({continuous, integer}, 0, false);
        if (!rowsFirst) builder.addRows({r}, 0, false);
        // Both paths use edges 1 and 2, with tails 1 and 2. The integer path gets 3 for tail 1
        // plus 4 for edge 2, which makes 7, and no target term, since the row has coefficients for
        // graph model 0 only. The continuous path keeps just its 0.5.
        EXPECT_EQ(m.matrix(), (std::map<std::pair<std::uint32_t, std::uint32_t>, double>{{{r, continuous}, 0.5},
                                                                                         {{r, integer}, 7.0}}));
    }
}

TEST_F(LpBuilderCases, VariableColumnTakesTheFirstTermOnly) {
    LpBuilder builder = m.builder();
    const std::uint32_t x = m.addVariableColumn(1.0, 0.0, 1.0);
    // Two terms for the same variable: the entry must be 2, where adding them up would give 7.
    const std::uint32_t row =
        m.addRow(Row(Row::Type::Lazy, 0.0, 1.0, model::LinearExpr<model::VariableId>{{2.0, x}, {5.0, x}}, false));
    builder.addRows({row}, 0, false);
    builder.addCols({x}, 0, false);
    EXPECT_EQ(m.matrix(), (std::map<std::pair<std::uint32_t, std::uint32_t>, double>{{{row, x}, 2.0}}));
}

TEST_F(LpBuilderCases, ZeroCostWritesZeroAndKeepsThePoolCost) {
    LpBuilder builder = m.builder();
    const std::uint32_t col = m.addPathColumn(0, 1, {0}, {}, 7.5);
    // The last argument asks for a zero cost in the LP. The pool column must keep its 7.5, so that
    // the real cost is still known afterwards.
    builder.addCols({col}, 3, true);
    double cost = -1.0;
    ASSERT_EQ(m.lp->highs().getLp().col_cost_.size(), 1U);
    cost = m.lp->highs().getLp().col_cost_[0];
    EXPECT_EQ(cost, 0.0);
    EXPECT_EQ(m.mapper.getColumn(col).cost, 7.5);
    EXPECT_EQ(m.mapper.getColumn(col).lastActive, 3U);
}

TEST_F(LpBuilderCases, RemovingRowsOneAndThreeOfFiveRenumbersTheRest) {
    LpBuilder builder = m.builder();
    std::vector<std::uint32_t> rows;
    // Row i has upper bound i, so the bounds left in the LP tell which rows survived: 0, 2 and 4
    // after rows 1 and 3 are removed.
    for (int i = 0; i < 5; ++i) rows.push_back(m.addRow(Row(Row::Type::Branch, 0.0, i, model::LinearExpr<model::VariableId>{}, false)));
    builder.addRows(rows, 0, false);
    builder.removeRows({rows[1], rows[3]}, false);
    ASSERT_EQ(m.lp->getNumRows(), 3);
    EXPECT_EQ(m.mapper.lpRowIndexToRowIndex(0), rows[0]);
    EXPECT_EQ(m.mapper.lpRowIndexToRowIndex(1), rows[2]);
    EXPECT_EQ(m.mapper.lpRowIndexToRowIndex(2), rows[4]);
    EXPECT_EQ(m.lp->getRowUpper(), (std::vector<double>{0.0, 2.0, 4.0}));
    EXPECT_FALSE(m.mapper.getRow(rows[1]).active);
    EXPECT_FALSE(m.mapper.getRow(rows[3]).active);
    test::expectThrow<std::domain_error>([&] { m.mapper.rowIndexToLpRowIndex(rows[3]); }, "Index not found");
    test::expectThrow<std::domain_error>([&] { m.mapper.lpRowIndexToRowIndex(3); }, "Index not found");
    // A second removal of a row already out fails before anything changes.
    test::expectThrow<std::domain_error>([&] { builder.removeRows({rows[0], rows[1]}, false); }, "Index not found");
    EXPECT_EQ(m.lp->getNumRows(), 3);
    EXPECT_TRUE(m.mapper.getRow(rows[0]).active);
}

// Refused additions leave no trace: nothing registered, nothing marked active, LP unchanged.
TEST_F(LpBuilderCases, RefusedAdditionsRegisterNothing) {
    LpBuilder builder = m.builder();
    const std::uint32_t good = m.addRow(Row(Row::Type::Branch, 0.0, 1.0, model::LinearExpr<model::VariableId>{}, false));
    const std::uint32_t model = m.addRow(Row(Row::Type::Constraint, 0.0, 1.0, model::LinearExpr<model::VariableId>{}, false));
    // The acceptable row comes first, so the check also shows that it was not registered or marked
    // active before the second one was refused.
    test::expectThrow<std::domain_error>([&] { builder.addRows({good, model}, 0, false); }, "Unknown row type");
    EXPECT_EQ(m.lp->getNumRows(), 0);
    EXPECT_FALSE(m.mapper.getRow(good).active);

    const std::uint32_t col = m.addPathColumn(0, 0, {0});
    // The value 7 is cast in to get a column whose type the builder does not know. It follows an
    // acceptable column in the list for the same reason as with the rows.
    m.mapper.getColumnPool().emplace_back(static_cast<Column::Type>(7), 0.0, 0.0, 1.0, false);
    const auto odd = static_cast<std::uint32_t>(m.mapper.getColumnPool().size() - 1);
    test::expectThrow<std::domain_error>([&] { builder.addCols({col, odd}, 0, false); }, "Unknown column type");
    EXPECT_EQ(m.lp->getNumCols(), 0);
    EXPECT_FALSE(m.mapper.getColumn(col).active);

    // The library refuses a column whose lower bound is +infinity.
    const std::uint32_t infinite = m.addPathColumn(0, 0, {0});
    // The type is known here, so the refusal comes from the LP library and not from the type
    // check. The good column in the same call must still end up neither active nor mapped.
    m.mapper.getColumn(infinite).lb = kInf;
    m.mapper.getColumn(infinite).ub = kInf;
    EXPECT_THROW(builder.addCols({col, infinite}, 0, false), std::domain_error);
    EXPECT_EQ(m.lp->getNumCols(), 0);
    EXPECT_FALSE(m.mapper.getColumn(col).active);
    // This lookup returns an empty optional for an unmapped column, where colIndexToLpColIndex
    // would throw.
    EXPECT_FALSE(m.mapper.findColIndexToLpColIndex(col).has_value());
}

// A column in the LP without a pool entry (the master's phase-I artificials) cannot be
// renumbered: a removal that would move it is refused before the LP changes.
TEST_F(LpBuilderCases, RemovalThatWouldMoveAnUnmappedColumnIsRefused) {
    LpBuilder builder = m.builder();
    const std::uint32_t col = m.addPathColumn(0, 0, {0});
    builder.addCols({col}, 0, false);
    const double zero = 0.0, one = 1.0;
    // Added directly to the LP, so the mapper knows nothing about this column. It sits at LP index
    // 1, behind the mapped column at 0.
    m.lp->addCols(1, &zero, &zero, &one, 0, nullptr, nullptr, nullptr);
    // Removing LP column 0 would shift the unmapped one from 1 to 0, and there is no pool index to
    // file under the new position. The lookup has to fail before the LP is touched, which the
    // checks below confirm: two columns, the first still active and still at 0.
    test::expectThrow<std::domain_error>([&] { builder.removeCols({col}); }, "Index not found");
    EXPECT_EQ(m.lp->getNumCols(), 2);
    EXPECT_TRUE(m.mapper.getColumn(col).active);
    EXPECT_EQ(m.mapper.colIndexToLpColIndex(col), 0);
}

}  // namespace
}  // namespace tarvek
