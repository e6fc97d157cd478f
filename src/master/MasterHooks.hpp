#pragma once

// Hooks through which the builder of a tree adds to the loop of its masters without the master
// knowing the model: start columns for the root, a pricing filter, and the model's decisions on
// how the pricing passes filter and whether the bound takes their reduced costs. The builder of
// the tree hands them to the root master; child masters share them. An empty hook is skipped.

#include "instance/GraphData.hpp"
#include "instance/GraphModel.hpp"
#include "master/Row.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tarvek {

class DataMapper;
class Logger;
struct Settings;
struct SolveContext;

// What a hook sees of its master: the graph models, graphs and pools, and the LP's current
// primal solution: `values` (one per LP column; empty when the LP has no current optimal
// solution), of which the phase-I artificial columns have no pool entry.
struct MasterHookView {
    Logger& logger;
    const Settings& settings;
    // What the hook may change for the solve (the cap on the paths a pricing round keeps).
    SolveContext& context;
    const std::vector<model::GraphModel>& graphModels;
    const std::vector<model::GraphData>& graphData;
    const DataMapper& dataMapper;
    std::span<const double> values;
    int firstArtificialCol = 0;
    int lastArtificialCol = -1;
    bool inPhaseI = false;

    bool isArtificial(int lpColumn) const noexcept {
        return inPhaseI && firstArtificialCol <= lpColumn && lpColumn <= lastArtificialCol;
    }
};

struct MasterHooks {
    // Prices `duals` once at the exact level and appends the pool indices of the paths found that
    // are not LP columns (new paths become pool columns).
    using PriceFn =
        std::function<void(const std::vector<RowDual>& duals, std::vector<std::uint32_t>& found)>;

    // Called once by the root master before its first LP solve: returns the pool indices of the
    // columns the master adds to the LP before that solve.
    std::function<std::vector<std::uint32_t>(const MasterHookView& master, const PriceFn& price)>
        startColumns;
    // Called before every pricing round with the duals to be priced: fills `filter` (one flag per
    // graph model, the graph models the round prices first).
    std::function<void(const MasterHookView& master, const std::vector<RowDual>& duals,
                       std::vector<bool>& filter)>
        pricingFilter;
    // A pricing pass prices only the graph models the filter marks (one flag per graph model,
    // filled by pricingFilter before the pass), and widens to every graph model at the exact
    // level when they give too little. Off: every graph model is priced.
    bool filterPricing = false;
    // The node's lower bound moves also after an exact pricing pass that found paths: the LP's
    // dual objective plus, per target, the least reduced cost of its paths times the target's
    // path bound (a Lagrangian bound of the priced duals); the pricer keeps those least reduced
    // costs. Off: the bound moves only after an exact pass that found nothing.
    bool reducedCostLowerBound = false;
};

// The hooks of single-graph models (SingleGraphHooks.cpp): start columns when
// MCF_MaxInitialColIterations is not 0, the pricing filter and filterPricing when
// MCF_DoPricingFilter is set, reducedCostLowerBound when MCF_DoReducedCostLowerBoundCalculation
// is set; an empty set of hooks when none is. The solver hands them to every model that sets no
// hooks of its own.
std::shared_ptr<const MasterHooks> singleGraphMasterHooks(const Settings& settings);

}  // namespace tarvek
