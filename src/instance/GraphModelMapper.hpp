#pragma once

// Merging of graph models without resources that share a graph and a source vertex: they differ
// only in their target, so one shortest-path search from the source prices all of them. The
// mapper performs the merge on the network model's graph models and keeps the tables that
// translate between the outer graph models (one per subproblem) with their targets and the inner
// graph models with their target positions.
//
// Until the merge every id and position maps to itself. After it the tables are only read; the
// const look-ups may run from parallel tasks.

#include "graph/ModelTypes.hpp"
#include "instance/GraphModel.hpp"
#include "instance/ModelIds.hpp"
#include "instance/Variable.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tarvek {

// A target of a graph model: its position in the graph model's target list (and in its three
// per-target vectors) and the graph model.
struct GraphModelTarget {
    std::uint64_t index = 0;
    model::GraphModelId graphModelId = 0;

    friend bool operator==(const GraphModelTarget&, const GraphModelTarget&) = default;
};

class GraphModelMapper {
public:
    // (graph id of a graph model's graph, its source vertex, its domain) -> the ids of the graph
    // models without resources with that key, in increasing order. The merged graph model has
    // one domain: graph models of different domains are never merged.
    struct CollapseKey {
        model::GraphId graph = 0;
        model::VertexId source = 0;
        model::Variable::Domain domain = model::Variable::Domain::Continuous;

        friend auto operator<=>(const CollapseKey&, const CollapseKey&) = default;
    };
    using CollapseMap = std::map<CollapseKey, std::vector<model::GraphModelId>>;

    // The target of outer graph model `outer` at `position`, as (inner position, inner graph
    // model). std::out_of_range "outerToInnerId: graph model id out of range" or
    // "outerToInnerId: target position out of range" once collapsed.
    GraphModelTarget outerToInnerId(model::GraphModelId outer, std::uint64_t position) const;
    // The target of inner graph model `inner` at `position`, as (outer position, outer graph
    // model); std::out_of_range like outerToInnerId ("innerToOuterId: ...").
    GraphModelTarget innerToOuterId(model::GraphModelId inner, std::uint64_t position) const;
    // The inner targets of every target of outer graph model `outer`, in target order. Only
    // while collapsed: std::logic_error "outerToInnerIds: graph models are not collapsed"
    // otherwise, std::out_of_range "outerToInnerIds: graph model id out of range".
    const std::vector<GraphModelTarget>& outerToInnerIds(model::GraphModelId outer) const;
    // The outer graph models merged into inner graph model `inner`: the one that kept its place
    // first, then the absorbed ones in merge order. Only while collapsed, errors as above
    // ("innerToOuterGraphModelIds: ...").
    const std::vector<model::GraphModelId>& innerToOuterGraphModelIds(
        model::GraphModelId inner) const;

    // Merges every group of the collapse map into the group's first graph model (which takes the
    // others' targets, objectives and bounds in map order), moves the kept graph models to
    // positions 0 .. newCount - 1 in their previous order with ids equal to their positions, and
    // destroys the rest. Graph models whose exact engine has resources (or that have no exact
    // engine) are never merged. Every graph model's id must equal its position.
    //
    // The map and the count are checked before anything changes: std::domain_error "Graphmodel
    // should be collapsible" for a graph model without resources whose key is not in the map;
    // "moveGraphModels: collapse map names a graph model that does not exist", "... names a graph
    // model twice", "... names a graph model of another graph, source or domain" (also for one
    // with resources) and "moveGraphModels: new count does not match the collapse map". Runs once:
    // std::logic_error "moveGraphModels: graph models are already collapsed" afterwards.
    void moveGraphModels(std::vector<model::GraphModel>& models, std::uint64_t newCount,
                         const CollapseMap& collapseMap);

    // After preprocessing: checks that the tables still describe the inner graph models.
    // Preprocessing keeps every target of a graph model at its position and rewrites it to inner
    // ids, so the tables stay as they are. Skips graph models without graph, mapper or targets.
    // std::logic_error "updateInnerTargets: target list does not match the merged targets" when
    // a graph model's target count differs from its table, "updateInnerTargets: target is not a
    // vertex of the graph" for a target outside its graph.
    void updateInnerTargets(const std::vector<model::GraphModel>& models) const;

    bool isCollapsed() const noexcept { return collapsed_; }
    const std::vector<std::vector<GraphModelTarget>>& getOuterToInnerTargets() const noexcept {
        return outerToInnerTargets_;
    }
    const std::vector<std::vector<GraphModelTarget>>& getInnerToOuterTargets() const noexcept {
        return innerToOuterTargets_;
    }
    const std::vector<std::vector<model::GraphModelId>>& getInnerToOuterModels() const noexcept {
        return innerToOuterModels_;
    }

private:
    // For target k of outer graph model j: the inner graph model and the target's position there.
    std::vector<std::vector<GraphModelTarget>> outerToInnerTargets_;
    // For target position p of inner graph model i: the outer graph model and its position there.
    std::vector<std::vector<GraphModelTarget>> innerToOuterTargets_;
    std::vector<std::vector<model::GraphModelId>> innerToOuterModels_;
    bool collapsed_ = false;
};

}  // namespace tarvek
