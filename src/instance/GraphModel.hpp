#pragma once

#include "graph/GraphInterface.hpp"
#include "graph/GraphMapperInterface.hpp"
#include "graph/GraphPreprocessorInterface.hpp"
#include "graph/GraphSupportInterface.hpp"
#include "graph/ModelTypes.hpp"
#include "graph/GraphSetupData.hpp"
#include "instance/ModelIds.hpp"
#include "graph/RcsppInterface.hpp"
#include "instance/Variable.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarvek::model {

// One engine slot of a graph model: the engine (may be empty) and what the pricer hands it
// before each solve at this slot's level.
struct SppInfo {
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    std::unique_ptr<RcsppInterface> rcspp;
    // Heuristic edge-filter size. In a slot without engine a non-zero size makes the pricer run
    // the exact engine of slot 4 at this level with this filter.
    std::uint32_t filterSize = 0;
    std::uint64_t domLimit = kNoLimit;
    std::uint64_t labelLimit = kNoLimit;
};

// The five engine slots of a graph model, one per pricing level: 0 the one-label-per-vertex
// engine, 1 to 3 the heuristic levels, 4 the exact engine. Move-only; the engines are destroyed
// from slot 4 down to slot 0 (the array's reverse destruction order).
struct ShortestPaths {
    static constexpr std::size_t kSlotCount = 5;
    static constexpr std::size_t kExactSlot = 4;

    ShortestPaths() = default;
    ShortestPaths(ShortestPaths&&) noexcept = default;
    ShortestPaths& operator=(ShortestPaths&&) noexcept = default;
    ShortestPaths(const ShortestPaths&) = delete;
    ShortestPaths& operator=(const ShortestPaths&) = delete;

    SppInfo& operator[](std::size_t slot) noexcept { return slots[slot]; }
    const SppInfo& operator[](std::size_t slot) const noexcept { return slots[slot]; }

    std::array<SppInfo, kSlotCount> slots;
};

// One pricing subproblem of the internal network model: a graph, a source and one or more
// targets, and everything that prices paths on that graph for given duals. Its fields are public:
// the master, the pricer and presolve work on them directly.
//
// The fields are declared so that their reverse destruction order destroys the engines before
// the preprocessor, the mapper and the support they refer to. The graph container and the setup
// data are not owned; they must outlive the graph model.
//
// One graph model is priced by one task at a time; initializeRcspp() of different graph models
// may run in parallel.

// Whether the labels of a graph model can hold the memory of every rank-1 cut: on an overflow
// the separator gives cuts up before the graph model is priced again.
enum class CutMemory : std::uint8_t { Fits, Overflow };

class GraphModel {
public:
    // Takes over the owners and the slots, copies the three per-target vectors, then loads the
    // setup data into the exact engine (setupData(), result dropped).
    GraphModel(GraphModelId graphModelId, GraphInterface& graphContainer,
               std::unique_ptr<GraphSupportInterface> support,
               std::unique_ptr<GraphMapperInterface> mapper,
               std::unique_ptr<GraphPreprocessorInterface> preprocessor,
               ShortestPaths&& engines, std::unique_ptr<GraphSourceTargets> sourceAndTargets,
               GraphSetupData* setupData, Variable::Domain pathDomain, PathSense sense,
               const std::vector<double>& targetObjectives,
               const std::vector<double>& targetLowerBounds,
               const std::vector<double>& targetUpperBounds);
    // A moved-from graph model owns and refers to nothing.
    GraphModel(GraphModel&& other) noexcept;
    GraphModel& operator=(GraphModel&& other) noexcept;
    GraphModel(const GraphModel&) = delete;
    GraphModel& operator=(const GraphModel&) = delete;
    ~GraphModel();

    // The cost granularity of the graph: the preprocessor's, or one scaled unit without one.
    double calcGCD() const;
    // The setup data's cycle vertices in inner ids; vertices removed by preprocessing are left
    // out. Empty without setup data.
    std::unordered_set<VertexId> getCyclicVertices() const;
    // The upper bound of one of its path columns to target position `target`: 1 when Binary (a
    // path at most once), none when Integer, one more than the target's count bound when
    // Continuous.
    // The counts per target bound the paths; a finite column bound above them binds only where
    // no solution is (phase I), and an integral column held there with a negative reduced cost
    // hides from pricing the paths its labels dominate, which only a search past the LP columns
    // can find (on walk graphs it proves nothing). Continuous columns keep the bound: the master
    // re-solves with the dual simplex after new columns and rows enter together, and a boxed
    // column that prices out is dual feasible at its upper bound, where an unbounded one is a
    // dual infeasibility the re-solve repairs first (two to three times the LP time of a
    // multi-commodity flow master).
    double pathColumnUpperBound(std::size_t target) const;
    // Whether a path over `edges` breaks the rule of a simple graph: it visits a vertex twice
    // (its source and target included) that the model does not let a path revisit. Always false
    // on other graphs. Pricing on a simple graph is elementary only as far as its ng-sets reach,
    // so such a path may be priced, but it is never part of a solution.
    bool isIllegalPath(const std::vector<EdgeId>& edges) const;
    // The setup data's neighbourhoods in outer ids, one list per outer vertex; empty when every
    // list is empty or there is no setup data.
    std::vector<std::vector<VertexId>> getNeighbourhoods() const;
    void setGraphSourceTargets(std::unique_ptr<GraphSourceTargets> sourceAndTargets);
    // For a graph model without any feasible path: drops the graph, the engines, the
    // preprocessor, the mapper and the source and targets. It is never priced afterwards.
    void disableGraph();
    // Refreshes the setup data (vertex count, one neighbourhood list per outer vertex, the
    // outer-to-inner translation) and reloads the rules through the exact engine. Overflow when
    // some rank-1 cut found no memory slot; the graph model must then not be priced in this pass.
    // Fits without setup data or graph. Throws the rules' std::domain_error for neighbourhood or
    // cut vertex ids that are not vertices of the graph.
    CutMemory setupData();
    // initialize() on every engine present, slot 0 to slot 4. A ZeroConsumptionCycle names the
    // edge by the id the caller gave it (the graph's outer id), not by its compacted id.
    void initializeRcspp();
    // The graph-model dump (io/GraphModelIO.hpp) at `fileName`, written for the graph's type.
    // Defined in io/FileEntries.cpp beside the dump code, which this folder does not include.
    // Throws std::logic_error "GraphModel::write: the graph model has no graph support" first.
    void write(std::string_view fileName) const;

    GraphModelId id = 0;
    GraphInterface* graph = nullptr;
    std::unique_ptr<GraphSupportInterface> graphSupport;
    std::unique_ptr<GraphMapperInterface> graphMapper;
    std::unique_ptr<GraphPreprocessorInterface> graphPreprocessor;
    ShortestPaths shortestPaths;
    std::unique_ptr<GraphSourceTargets> sourceTargets;
    GraphSetupData* graphSetupData = nullptr;
    Variable::Domain domain = Variable::Domain::Continuous;
    PathSense pathSense = PathSense::NoneType;
    // The user's graph is one of simple paths. A graph model without resources prices walks
    // (pathSense NoneType) even then: no cycle may cost less than nothing there, so its cheapest
    // walks are simple paths.
    bool simpleGraph = false;
    std::vector<double> objectives;
    std::vector<double> lowerBounds;
    std::vector<double> upperBounds;

private:
    // Destroys the engines, then the preprocessor and the mapper, each owner emptied first.
    void releaseEngines() noexcept;
    void updateVertexTranslation();
};

}  // namespace tarvek::model
