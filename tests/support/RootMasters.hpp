#pragma once

// The master of a routing master of `RoutingMasters.hpp` at its root node, with no incumbent and
// no solution store: the node and the global bounds it needs, held beside it so that they
// outlive it.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "master/Master.hpp"
#include "pricing/Pricer.hpp"
#include "pricing/Separator.hpp"
#include "runtime/Settings.hpp"
#include "runtime/SolveContext.hpp"
#include "runtime/Timer.hpp"
#include "support/RoutingMasters.hpp"

namespace tarvek::testing {

// The pricing of pricing/ for a master built in a test, as the solver wires it in; `kept` points
// at the pricer afterwards.
inline std::unique_ptr<PricingInterface> masterPricer(Logger& logger, Settings& settings, Exec& exec,
                                                      std::vector<model::GraphModel>& graphModels,
                                                      std::vector<model::GraphData>& graphData,
                                                      Pricer** kept = nullptr) {
    auto pricer = std::make_unique<Pricer>(logger, settings, exec, graphModels, graphData);
    if (kept != nullptr) *kept = pricer.get();
    return pricer;
}

// The separation of pricing/ for a master built in a test.
inline std::unique_ptr<SeparationInterface> masterSeparator(Logger& logger, const Settings& settings,
                                                            Exec& exec,
                                                            std::vector<model::GraphModel>& graphModels,
                                                            DataMapper& mapper,
                                                            const Deadline& deadline = kNoDeadline) {
    return std::make_unique<Separator>(logger, settings, exec, graphModels, mapper, deadline);
}

// A branch node that keeps the best bound the master proves: the root (depth 0) unless
// `nodeId` is set, a child (depth 1) otherwise.
struct RootNode final : BranchNodeInterface {
    std::uint32_t id() const override { return nodeId; }
    std::uint32_t depth() const override { return nodeId == 0 ? 0 : 1; }
    double getLocalLowerBound() const override { return lowerBound; }
    void setLocalLowerBound(double value) override {
        if (value > lowerBound + 1e-6) lowerBound = value;
    }
    double lowerBound = -1e30;
    std::uint32_t nodeId = 0;
};

// A solution store that drops what the master offers it.
struct NoStore final : SolutionStoreInterface {
    void addFromLp(double, const std::vector<double>&, const DataMapper&) override {}
};

// The root master of `m` under `settings` (the model's own by default); `m` and `settings` must
// outlive it.
struct RootMaster {
    explicit RootMaster(RoutingMaster& m) : RootMaster(m, m.model.settings) {}
    RootMaster(RoutingMaster& m, Settings& settings)
        : master(SearchServices{*m.logger, settings, context, Timer::now(), m.model.exec, *m.lp, upper,
                                lower, m.variableDomains, m.graphModels, m.graphData, m.mapper, 1e-6},
                 store, node,
                 masterPricer(*m.logger, settings, m.model.exec, m.graphModels, m.graphData, &pricer),
                 masterSeparator(*m.logger, settings, m.model.exec, m.graphModels, m.mapper)) {}

    // The master's pricer, for tests that look at its learning aids.
    Pricer* pricer = nullptr;
    RootNode node;
    // What the master's solves leave beside the settings (run statistics).
    SolveContext context;
    NoStore store;
    Master::UpperBound upper{std::numeric_limits<double>::infinity()};
    Master::LowerBound lower{-std::numeric_limits<double>::infinity()};
    Master master;
};

// Whether a solve ended with the node's bound proven: on a fractional or an integral LP optimum,
// or within the gap limit.
inline bool provesBound(Master::Status status) {
    return status == Master::Status::Fractional || status == Master::Status::Feasible ||
           status == Master::Status::GapLimit;
}

}  // namespace tarvek::testing
