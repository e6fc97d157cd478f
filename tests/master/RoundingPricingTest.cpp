#include "master/Master.hpp"
#include "master/PricingInterface.hpp"
#include "pricing/Pricer.hpp"

#include "support/RootMasters.hpp"
#include "support/RoutingMasters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace tarvek {
namespace {

// The solver's pricer, except that a round it proves empty returns a column of the LP with a
// reduced cost a few scaled units below zero, as the rounding of the edges' reduced costs and
// the cuts' charges can make one; `heuristicLevel` returns it from a round that stopped at a
// heuristic level instead.
class RoundingPricer final : public PricingInterface {
public:
    RoundingPricer(testing::RoutingMaster& m, bool heuristicLevel)
        : m_(m),
          inner_(std::make_unique<Pricer>(*m.logger, m.model.settings, m.model.exec, m.graphModels,
                                          m.graphData)),
          heuristicLevel_(heuristicLevel) {}

    std::unique_ptr<PricingInterface> forChild() override { return inner_->forChild(); }
    std::vector<PricerPath> pricePass(const std::vector<RowDual>& duals, Pool<Row>& rows,
                                      std::uint8_t highestLevel, bool subtractTargetValues,
                                      bool ignoreCosts) override {
        ++rounds;
        const bool startAtExact = startAtExact_;
        std::vector<PricerPath> paths =
            inner_->pricePass(duals, rows, highestLevel, subtractTargetValues, ignoreCosts);
        injected_ = false;
        if (!paths.empty() || !inner_->allPricedExactly() || ignoreCosts ||
            (heuristicLevel_ && startAtExact) || injections >= kInjections) {
            return paths;
        }
        // A column of the LP in the basis: its LP reduced cost is 0.
        const std::vector<double>& values = m_.lp->getColSol();
        const std::vector<Column>& pool = m_.mapper.getColumnPool();
        for (std::uint32_t k = 0; k < pool.size(); ++k) {
            const std::optional<int> c = m_.mapper.findColIndexToLpColIndex(k);
            if (pool[k].type != Column::Type::Path || !c || values[static_cast<std::size_t>(*c)] < 1e-6)
                continue;
            artefact_ = Path<>{-static_cast<std::int64_t>(pool[k].edges.size()) - 5,
                               pool[k].targetIndex.value_or(0), pool[k].edges, {}};
            ++injections;
            injected_ = true;
            return {PricerPath{pool[k].graphModelId.value_or(0), &artefact_}};
        }
        return paths;
    }
    ExcludingSearch solveExcluding(model::GraphModelId graphModel, const std::vector<RowDual>& duals,
                                   const Pool<Row>& rows, bool subtractTargetValues, bool ignoreCosts,
                                   const std::vector<model::EdgeId>& excluded,
                                   std::int64_t penalty) override {
        ++excludingSearches;
        return inner_->solveExcluding(graphModel, duals, rows, subtractTargetValues, ignoreCosts,
                                      excluded, penalty);
    }
    bool cutMemoryOverflow() const override { return inner_->cutMemoryOverflow(); }
    bool allPricedExactly() const override {
        return inner_->allPricedExactly() && !(injected_ && heuristicLevel_);
    }
    const std::vector<std::vector<std::int64_t>>& getMinReducedCosts() const noexcept override {
        return inner_->getMinReducedCosts();
    }
    bool hasRunExact(const model::GraphModel& graphModel) override {
        return inner_->hasRunExact(graphModel);
    }
    void resetHeuristicLevel(const model::GraphModel& graphModel) override {
        inner_->resetHeuristicLevel(graphModel);
    }
    void enableSoftDominance() override { inner_->enableSoftDominance(); }
    void setArcEliminationThreshold(std::int64_t threshold) override {
        inner_->setArcEliminationThreshold(threshold);
    }
    void setStartAtExact(bool flag) override {
        startAtExact_ = flag;
        inner_->setStartAtExact(flag);
    }
    std::vector<bool>& pricingFilter() noexcept override { return inner_->pricingFilter(); }
    void setFilterPricing(bool on) override { inner_->setFilterPricing(on); }
    void setKeepMinReducedCosts(bool on) override { inner_->setKeepMinReducedCosts(on); }
    void initializeLearningAids() override { inner_->initializeLearningAids(); }

    static constexpr int kInjections = 3;
    int rounds = 0;
    int injections = 0;
    int excludingSearches = 0;

private:
    testing::RoutingMaster& m_;
    std::unique_ptr<Pricer> inner_;
    bool heuristicLevel_;
    bool startAtExact_ = false;
    bool injected_ = false;
    Path<> artefact_;
};

// An LP column that the pricer returns a few scaled units below zero while the LP prices it at
// zero (it is basic) is the rounding of the pricer's integer costs, not an improving path: the
// exact round that returns only such columns proves the node's bound as an empty one would,
// without searching past the LP columns (which, on a graph with cuts, could end unproven). A
// heuristic round that stops at such columns leaves the decision to an exact one.
TEST(MasterRoundingPricing, AnLpColumnPricedByRoundingProvesNothingAway) {
    for (const bool heuristicLevel : {false, true}) {
        SCOPED_TRACE(heuristicLevel);
        testing::RoutingSpec spec;
        spec.customers = 6;
        spec.vehicles = 6;
        spec.seed = 3;
        spec.windowWidth = 40;
        testing::RoutingMaster m(spec);
        testing::RoutingMaster plain(spec);
        testing::RootMaster reference(plain);
        ASSERT_TRUE(testing::provesBound(reference.master.solve()));

        testing::RootNode node;
        SolveContext context;
        testing::NoStore store;
        Master::UpperBound upper{std::numeric_limits<double>::infinity()};
        Master::LowerBound lower{-std::numeric_limits<double>::infinity()};
        auto pricer = std::make_unique<RoundingPricer>(m, heuristicLevel);
        RoundingPricer& rounding = *pricer;
        const SearchServices services{*m.logger, m.model.settings, context, Timer::now(),
                                      m.model.exec, *m.lp, upper, lower, m.variableDomains,
                                      m.graphModels, m.graphData, m.mapper, 1e-6};
        Master master(services, store, node, std::move(pricer),
                      testing::masterSeparator(*m.logger, m.model.settings, m.model.exec,
                                               m.graphModels, m.mapper));
        ASSERT_TRUE(testing::provesBound(master.solve()));
        EXPECT_GT(rounding.injections, 0);
        EXPECT_EQ(rounding.excludingSearches, 0);
        EXPECT_NEAR(node.lowerBound, reference.node.lowerBound, 1e-6);
    }
}

}  // namespace
}  // namespace tarvek
