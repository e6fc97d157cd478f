#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "master/DataMapper.hpp"
#include "master/LpHighs.hpp"
#include "master/Master.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "runtime/Timer.hpp"
#include "solver/BranchHistory.hpp"
#include "solver/Brancher.hpp"
#include "solver/StrongBranching.hpp"
#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"

namespace tarvek {
namespace {

using Candidate = Brancher::Candidate;
using Candidates = Brancher::Candidates;

// Scores and objectives agree to the LP's tolerance, relative to their size.
constexpr double kScoreTolerance = 1e-6;

struct RootNode final : BranchNodeInterface {
    std::uint32_t id() const override { return 0; }
    std::uint32_t depth() const override { return 0; }
    double getLocalLowerBound() const override { return lowerBound; }
    void setLocalLowerBound(double value) override { lowerBound = std::max(lowerBound, value); }
    double lowerBound = -numeric::kInfinity;
};

struct NoStore final : SolutionStoreInterface {
    void addFromLp(double, const std::vector<double>&, const DataMapper&) override {}
};

struct Evaluation {
    double score = 0.0;
    std::uint64_t numFractional = 0;
};

// The plain evaluation: a fresh copy of the node LP per candidate, the branch row added to it and
// deleted again (or the column's bounds moved), each side solved from whatever the copy holds.
std::vector<Evaluation> plainEvaluation(const Brancher& brancher, lp::LpInterface& lp, DataMapper& mapper,
                                        const Candidates& candidates) {
    const double z = lp.getObjectiveValue();
    const double infinity = lp.getInfinity();
    std::vector<Evaluation> result;
    for (const auto& [value, candidate] : candidates) {
        const std::unique_ptr<lp::LpInterface> copy = lp.clone();
        const double down = std::floor(value);
        const double up = std::ceil(value);
        std::pair<std::uint64_t, double> downSide, upSide;
        if (candidate.type == Candidate::Type::Variable) {
            const int c = mapper.colIndexToLpColIndex(mapper.varIdToColIndex(*candidate.variableId));
            const double lower = copy->getColLower(c);
            const double upper = copy->getColUpper(c);
            downSide = brancher.strongBranchColumnBoundCandidate(*copy, c, lower, down);
            upSide = brancher.strongBranchColumnBoundCandidate(*copy, c, up, upper);
        } else {
            int count = 0;
            std::vector<int> indices;
            std::vector<double> values;
            brancher.createLpRow(*copy, candidate, count, indices, values);
            downSide = brancher.strongBranchRowCandidate(*copy, count, indices.data(), values.data(), -infinity, down);
            upSide = brancher.strongBranchRowCandidate(*copy, count, indices.data(), values.data(), up, infinity);
        }
        result.push_back({Brancher::productRule(z, downSide.second, upSide.second), downSide.first + upSide.first});
    }
    return result;
}

bool sameScore(double a, double b) { return std::abs(a - b) <= kScoreTolerance * std::max(1.0, std::abs(b)); }

bool sameCandidate(const Candidate& a, const Candidate& b) {
    return a.type == b.type && a.variableId == b.variableId && a.graphId == b.graphId && a.vertexId == b.vertexId &&
           a.edgeId == b.edgeId && a.graphModelId == b.graphModelId && a.target == b.target;
}

// A node of a routing master: the root after column generation, then up to `depth` random branch
// rows (a fractional flow forced down or up) with the LP solved again, no pricing. Empty when the
// LP of some step is not optimal or has no fractional flow left.
struct RoutingNode {
    // With `cutRows`, that many subset-row inequalities over random customer triples join the LP
    // after the root (sum over columns of floor(covered / 2) x <= 1): some bind, most do not.
    RoutingNode(std::uint64_t seed, std::uint32_t customers, int depth, int cutRows = 0)
        : master(spec(seed, customers)) {
        Master::UpperBound upper(numeric::kInfinity);
        Master::LowerBound lower(-numeric::kInfinity);
        Master root(master.services(upper, lower, 1e-6), store, node,
                    testing::masterPricer(*master.logger, master.model.settings, master.model.exec,
                                          master.graphModels, master.graphData),
                    testing::masterSeparator(*master.logger, master.model.settings, master.model.exec,
                                             master.graphModels, master.mapper));
        const Master::Status status = root.solve();
        // A gap closed by the rounded bound still leaves a fractional LP to branch on.
        if (status != Master::Status::Fractional && status != Master::Status::GapLimit) return;
        if (master.lp->solve() != lp::LpInterface::Optimal) return;
        // The brancher keeps its flows per graph; routes are integer.
        master.graphData.resize(master.graphModels.size());
        master.graphModels[0].domain = model::Variable::Domain::Integer;
        std::mt19937_64 rng(seed);
        if (cutRows > 0 && !addCutRows(rng, cutRows)) return;
        for (int level = 0; level < depth; ++level) {
            const Candidates all = brancher().getFractionalVariables(*master.lp, 1000, false);
            if (all.empty()) return;
            const auto& [value, candidate] = all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)];
            int count = 0;
            std::vector<int> indices;
            std::vector<double> values;
            brancher().createLpRow(*master.lp, candidate, count, indices, values);
            const double infinity = master.lp->getInfinity();
            if (rng() % 2 == 0) master.lp->addRow(-infinity, std::floor(value), count, indices.data(), values.data());
            else master.lp->addRow(std::ceil(value), infinity, count, indices.data(), values.data());
            if (master.lp->solve() != lp::LpInterface::Optimal) return;
        }
        candidates = brancher().getFractionalVariables(*master.lp, master.model.settings.Branch_NumStrongBranchCandidates,
                                                       false);
    }

    static testing::RoutingSpec spec(std::uint64_t seed, std::uint32_t customers) {
        return testing::routingFamilySpec(
            seed % 2 == 0 ? testing::RoutingFamily::RandomTight : testing::RoutingFamily::ClusteredTight, customers, seed);
    }

    bool addCutRows(std::mt19937_64& rng, int cutRows) {
        lp::LpInterface& lp = *master.lp;
        // The customers' rows: equalities at 1.
        const std::vector<double>& lower = lp.getRowLower();
        const std::vector<double>& upper = lp.getRowUpper();
        std::vector<int> customerRows;
        for (int i = 0; i < lp.getNumRows(); ++i)
            if (lower[static_cast<std::size_t>(i)] == 1.0 && upper[static_cast<std::size_t>(i)] == 1.0) customerRows.push_back(i);
        if (customerRows.size() < 3) return false;
        std::vector<double> costs, values;
        std::vector<int> starts, indices;
        lp.getCols(costs, starts, indices, values);
        std::uniform_int_distribution<std::size_t> pick(0, customerRows.size() - 1);
        for (int c = 0; c < cutRows; ++c) {
            std::vector<int> triple;
            while (triple.size() < 3) {
                const int row = customerRows[pick(rng)];
                if (std::find(triple.begin(), triple.end(), row) == triple.end()) triple.push_back(row);
            }
            std::vector<int> columns;
            std::vector<double> coefficients;
            for (std::size_t j = 0; j + 1 < starts.size(); ++j) {
                int covered = 0;
                for (int p = starts[j]; p < starts[j + 1]; ++p)
                    if (std::find(triple.begin(), triple.end(), indices[static_cast<std::size_t>(p)]) != triple.end())
                        covered += static_cast<int>(values[static_cast<std::size_t>(p)]);
                if (covered >= 2) {
                    columns.push_back(static_cast<int>(j));
                    coefficients.push_back(std::floor(covered / 2.0));
                }
            }
            lp.addRow(-lp.getInfinity(), 1.0, static_cast<int>(columns.size()), columns.data(), coefficients.data());
        }
        return lp.solve() == lp::LpInterface::Optimal;
    }

    Brancher brancher() {
        Brancher b(*master.logger, master.model.settings, master.model.exec, upperBound, master.variableDomains,
                   master.graphModels, master.graphData, master.mapper);
        if (denseRows >= 0) b.setDenseSideLimits(denseRows, 40000);
        return b;
    }

    testing::RoutingMaster master;
    RootNode node;
    NoStore store;
    Bound<std::less<void>> upperBound{numeric::kInfinity};
    Candidates candidates;
    // The dense simplex's row limit for strong branching (-1: the default).
    int denseRows = -1;
};

// The candidate strong branching chooses at `threads` threads (with `history`, the gains of earlier
// nodes, when given), as an index into n.candidates; the node LP must come back as it was (rows,
// objective, solution).
std::size_t chooseWith(RoutingNode& n, unsigned threads, std::shared_ptr<BranchHistory> history = nullptr) {
    lp::LpInterface& lp = *n.master.lp;
    const int rows = lp.getNumRows();
    const double objective = lp.getObjectiveValue();
    const std::vector<double> solution = lp.getColSol();
    Settings& settings = n.master.model.settings;
    settings.NumThreads = threads;
    Exec exec(*n.master.logger, settings);
    Brancher brancher(*n.master.logger, settings, exec, n.upperBound, n.master.variableDomains,
                      n.master.graphModels, n.master.graphData, n.master.mapper, kNoDeadline, std::move(history));
    if (n.denseRows >= 0) brancher.setDenseSideLimits(n.denseRows, 40000);
    const Brancher::StrongBranchCandidate chosen = StrongBranching(brancher).bestCandidate(lp, n.candidates);
    EXPECT_EQ(lp.getNumRows(), rows);
    EXPECT_NEAR(lp.getObjectiveValue(), objective, kScoreTolerance * std::max(1.0, std::abs(objective)));
    const std::vector<double>& after = lp.getColSol();
    EXPECT_EQ(after.size(), solution.size());
    for (std::size_t j = 0; j < std::min(after.size(), solution.size()); ++j)
        EXPECT_NEAR(after[j], solution[j], 1e-7) << j;
    std::size_t index = 0;
    while (index < n.candidates.size() && !sameCandidate(n.candidates[index].second, chosen.candidate)) ++index;
    EXPECT_LT(index, n.candidates.size());
    return index;
}

// On random nodes of routing masters (16 to 20 customers, so that the LP has far more columns than
// the reduction keeps), strong branching (reduced LP with its pricing proof, candidate rows added
// once, every side from the node's basis, one LP per running task) gives every candidate the
// plain evaluation's score, and chooses, with 1 and with 8 threads, the same candidate, and one whose plain-evaluation score is the best score. Where no
// other candidate's plain score is within the tolerance, that is the plain evaluation's choice; a
// tie is decided by the fractional count, which alternative optima may give differently.
// With many cut rows the same holds, also where the reduced LP is too large for the dense simplex
// (a row limit below the LP's rows): it then leaves out the rows whose slacks are basic (most cut
// rows), and a side takes back in those its optimum breaks; its sides go to the LP library, or to
// the dense simplex where the reduced LP fits once those rows are out.
struct CutCase {
    int cutRows;
    int denseRows;  // -1: the default limit
    const char* name;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class PlainChoice : public ::testing::TestWithParam<CutCase> {};

TEST_P(PlainChoice, ChoosesWhatThePlainEvaluationChoosesAtOneAndEightThreads) {
    const int cutRows = GetParam().cutRows;
    int compared = 0;
    // Cut rows leave fewer nodes fractional: more seeds.
    const std::uint64_t lastSeed = cutRows > 0 ? 48 : 16;
    for (std::uint64_t seed = 1; seed <= lastSeed; ++seed) {
        SCOPED_TRACE(seed);
        RoutingNode n(seed, 16 + static_cast<std::uint32_t>(seed % 5), static_cast<int>(seed % 4), cutRows);
        n.denseRows = GetParam().denseRows;
        if (n.candidates.size() < 2) continue;
        ++compared;
        const std::vector<Evaluation> plain = plainEvaluation(n.brancher(), *n.master.lp, n.master.mapper, n.candidates);
        std::size_t best = 0;
        for (std::size_t i = 1; i < plain.size(); ++i)
            if (plain[i].score > plain[best].score) best = i;
        const bool tied = std::any_of(plain.begin(), plain.end(), [&](const Evaluation& e) {
            return &e != &plain[best] && sameScore(e.score, plain[best].score);
        });

        // Every candidate's score, alone (listed twice, so that it is evaluated).
        for (std::size_t i = 0; i < n.candidates.size(); ++i) {
            const Brancher::StrongBranchCandidate alone =
                StrongBranching(n.brancher()).bestCandidate(*n.master.lp, {n.candidates[i], n.candidates[i]});
            EXPECT_TRUE(sameScore(alone.score, plain[i].score)) << i << ": " << alone.score << " " << plain[i].score;
        }
        const std::size_t serial = chooseWith(n, 1);
        const std::size_t parallel = chooseWith(n, 8);
        ASSERT_LT(serial, plain.size());
        EXPECT_EQ(parallel, serial);
        EXPECT_TRUE(sameScore(plain[serial].score, plain[best].score)) << plain[serial].score << " " << plain[best].score;
        if (!tied) {
            EXPECT_EQ(serial, best);
        }
    }
    EXPECT_GE(compared, 6);
}

INSTANTIATE_TEST_SUITE_P(StrongBranchingEquivalence, PlainChoice,
                         ::testing::Values(CutCase{0, -1, "NoCutRows"}, CutCase{40, -1, "CutRows"},
                                           CutCase{40, 0, "CutRowsLibrarySides"},
                                           CutCase{40, 50, "CutRowsDenseSides"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Random nodes of larger masters, where most candidates are skipped on the bounds that the
// children already solved give (a reduced LP's optimum among them even where pricing rejects it as
// the side's optimum, which then skips the candidate without the rest of its solve), and the
// candidates are evaluated in the order of those bounds: the candidate chosen at one thread
// (candidates one after another on the node LP) and at four (on copies) is one with the plain
// evaluation's best score, and is the plain evaluation's choice where no other candidate comes
// within the tolerance of that score. So is the choice made after earlier nodes' gains, which
// change the order of evaluation: gains that rank the candidates the wrong way round (the worst
// predicted best), and the gains this node's own evaluation recorded (a second evaluation with
// them). Many random branchings leave no fractional node; the others remain.
struct NodeCase {
    std::uint64_t firstSeed;
    std::uint64_t lastSeed;
    std::uint32_t customers;  // plus seed % 3
    int depth;                // plus seed % 3
    int minCompared;
};

void PrintTo(const NodeCase& c, std::ostream* os) {
    *os << "seeds " << c.firstSeed << ".." << c.lastSeed << ", " << c.customers << "+ customers, depth " << c.depth << "+";
}

class SkippingCandidates : public ::testing::TestWithParam<NodeCase> {};

TEST_P(SkippingCandidates, KeepsThePlainChoice) {
    const NodeCase& c = GetParam();
    int compared = 0;
    for (std::uint64_t seed = c.firstSeed; seed <= c.lastSeed; ++seed) {
        SCOPED_TRACE(seed);
        RoutingNode n(seed, c.customers + static_cast<std::uint32_t>(seed % 3), c.depth + static_cast<int>(seed % 3));
        if (n.candidates.size() < 3) continue;
        ++compared;
        const std::vector<Evaluation> plain = plainEvaluation(n.brancher(), *n.master.lp, n.master.mapper, n.candidates);
        std::size_t best = 0;
        for (std::size_t i = 1; i < plain.size(); ++i)
            if (plain[i].score > plain[best].score) best = i;
        const bool tied = std::any_of(plain.begin(), plain.end(), [&](const Evaluation& e) {
            return &e != &plain[best] && sameScore(e.score, plain[best].score);
        });
        const auto expectPlainChoice = [&](std::size_t chosen) {
            ASSERT_LT(chosen, plain.size());
            EXPECT_TRUE(sameScore(plain[chosen].score, plain[best].score)) << plain[chosen].score << " " << plain[best].score;
            if (!tied) {
                EXPECT_EQ(chosen, best);
            }
        };
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            expectPlainChoice(chooseWith(n, threads));
        }
        // Per-unit gains growing as the plain score falls.
        std::vector<std::size_t> byScore(plain.size());
        for (std::size_t i = 0; i < byScore.size(); ++i) byScore[i] = i;
        std::stable_sort(byScore.begin(), byScore.end(),
                         [&](std::size_t a, std::size_t b) { return plain[a].score > plain[b].score; });
        auto misleading = std::make_shared<BranchHistory>();
        const double z = n.master.lp->getObjectiveValue();
        for (std::size_t rank = 0; rank < byScore.size(); ++rank) {
            const auto& [v, candidate] = n.candidates[byScore[rank]];
            const double f = v - std::floor(v);
            const double perUnit = 1000.0 * static_cast<double>(rank + 1);
            misleading->record(candidate, v, z, z + perUnit * f, z + perUnit * (1.0 - f));
        }
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            expectPlainChoice(chooseWith(n, threads, misleading));
        }
        auto own = std::make_shared<BranchHistory>();
        expectPlainChoice(chooseWith(n, 1, own));
        EXPECT_FALSE(own->empty());
        expectPlainChoice(chooseWith(n, 1, own));
    }
    EXPECT_GE(compared, c.minCompared);
}

// Deeper nodes of masters of 24 to 26 customers; nodes of 34 to 36 customers, up to the full
// candidate list, where more reduced LPs need left-out columns.
INSTANTIATE_TEST_SUITE_P(Nodes, SkippingCandidates,
                         ::testing::Values(NodeCase{21, 48, 24, 2, 4}, NodeCase{41, 50, 34, 0, 4}));

// Nodes where some candidates have an infeasible child (deep random branchings of tight masters):
// those candidates tie at the top score, and the choice among them is the fewest fractional
// columns, then the earliest. Candidates that can only tie with more (or as many and later) are
// skipped once such a candidate is known; the choice at one and at four threads, with and without
// a misleading order, is still the one that every candidate's own evaluation gives.
TEST(StrongBranchingEquivalence, AnInfeasibleChildTiesAndTheFewestFractionalWin) {
    int withInfeasible = 0;
    for (std::uint64_t seed = 61; seed <= 260 && withInfeasible < 8; ++seed) {
        SCOPED_TRACE(seed);
        RoutingNode n(seed, 22 + static_cast<std::uint32_t>(seed % 5), 2 + static_cast<int>(seed % 3));
        if (n.candidates.size() < 3) continue;
        std::vector<Brancher::StrongBranchCandidate> alone;
        for (const auto& candidate : n.candidates)
            alone.push_back(StrongBranching(n.brancher()).bestCandidate(*n.master.lp, {candidate, candidate}));
        const auto infeasible = [](const Brancher::StrongBranchCandidate& c) { return c.score >= 1e30; };
        if (std::none_of(alone.begin(), alone.end(), infeasible)) continue;
        ++withInfeasible;
        std::size_t expected = 0;
        for (std::size_t i = 1; i < alone.size(); ++i) {
            const bool better = infeasible(alone[i]) && (!infeasible(alone[expected]) ||
                                                         alone[i].numFractional < alone[expected].numFractional);
            if (better) expected = i;
        }
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(chooseWith(n, threads), expected);
            // Gains that put the last candidates first.
            auto reversed = std::make_shared<BranchHistory>();
            const double z = n.master.lp->getObjectiveValue();
            for (std::size_t i = 0; i < n.candidates.size(); ++i) {
                const auto& [v, candidate] = n.candidates[i];
                const double perUnit = 1000.0 * static_cast<double>(i + 1);
                reversed->record(candidate, v, z, z + perUnit, z + perUnit);
            }
            EXPECT_EQ(chooseWith(n, threads, reversed), expected);
        }
    }
    EXPECT_GE(withInfeasible, 6);
}

// With every child LP stopped by the library's iteration limit before its optimum, no side is
// proven: neither an objective nor a solution of an unfinished LP counts, so every candidate ranks
// as one with an unsolved side (as in the plain evaluation) and the first one is chosen.
TEST(StrongBranchingEquivalence, UnfinishedChildLpsProveNothing) {
    int compared = 0;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        RoutingNode n(seed, 18, 1);
        if (n.candidates.size() < 2) continue;
        ++compared;
        n.master.lp->setParam("simplex_iteration_limit", 0);
        const std::vector<Evaluation> plain = plainEvaluation(n.brancher(), *n.master.lp, n.master.mapper, n.candidates);
        for (const Evaluation& e : plain) EXPECT_EQ(e.score, 1e30);
        for (const unsigned threads : {1u, 4u}) {
            Settings& settings = n.master.model.settings;
            settings.NumThreads = threads;
            Exec exec(*n.master.logger, settings);
            const Brancher brancher(*n.master.logger, settings, exec, n.upperBound, n.master.variableDomains,
                                    n.master.graphModels, n.master.graphData, n.master.mapper);
            const Brancher::StrongBranchCandidate chosen = StrongBranching(brancher).bestCandidate(*n.master.lp, n.candidates);
            EXPECT_EQ(chosen.score, 1e30) << threads;
            EXPECT_EQ(chosen.numFractional, 0u) << threads;
            EXPECT_TRUE(sameCandidate(chosen.candidate, n.candidates[0].second)) << threads;
        }
    }
    EXPECT_GE(compared, 2);
}

}  // namespace
}  // namespace tarvek
