/*
 * Folds graph models that share a graph, source and domain into one and translates target
 * positions between the numbering before and after. moveGraphModels validates the whole collapse
 * map first, then fills the three tables while it appends the absorbed targets, bounds and
 * objectives to the kept graph models and closes the gaps in the vector. Setting collapsed_
 * switches the look-ups from identity (or an exception, for those returning lists) to these
 * tables. updateInnerTargets compares the tables with the graph models again once the targets may
 * have been rewritten.
 */
#include "instance/GraphModelMapper.hpp"

#include <stdexcept>

namespace tarvek {

namespace {

using model::GraphModel;
using model::ShortestPaths;

// A graph model takes part in merging when its exact engine exists and prices without resources,
// and it has the graph id (through its mapper) and the source that make up its key.
bool isMergeable(const GraphModel& graphModel) {
    const auto& exact = graphModel.shortestPaths[ShortestPaths::kExactSlot].rcspp;
    return exact && !exact->hasResources() && graphModel.graphMapper &&
           graphModel.sourceTargets;
}

// Dereferences the mapper and the source record, so isMergeable must have returned true for the
// graph model first.
GraphModelMapper::CollapseKey keyOf(const GraphModel& graphModel) {
    return {graphModel.graphMapper->getGraphOuterId(), graphModel.sourceTargets->source,
            graphModel.domain};
}

template <class T>
const T& checkedEntry(const std::vector<T>& table, std::uint64_t index, const char* message) {
    // The index is unsigned, so this one comparison catches each bad value; an empty table rejects
    // index 0 as well.
    if (index >= table.size()) {
        throw std::out_of_range(message);
    }
    return table[index];
}

template <class V>
void appendAll(std::vector<V>& to, const std::vector<V>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

GraphModelTarget GraphModelMapper::outerToInnerId(model::GraphModelId outer,
                                                  std::uint64_t position) const {
    // Nothing is range checked before the merge: position 7 of graph model 2 comes back as {7, 2}
    // even if it has fewer targets.
    if (!collapsed_) {
        return {position, outer};
    }
    const auto& targets = checkedEntry(outerToInnerTargets_, outer,
                                       "outerToInnerId: graph model id out of range");
    return checkedEntry(targets, position, "outerToInnerId: target position out of range");
}

GraphModelTarget GraphModelMapper::innerToOuterId(model::GraphModelId inner,
                                                  std::uint64_t position) const {
    if (!collapsed_) {
        return {position, inner};
    }
    // Inverse of outerToInnerId. If graph model 0 with two targets absorbed graph model 3 with
    // one, position 2 of inner 0 gives {0, 3}, and outerToInnerId(3, 0) gives {2, 0}.
    const auto& targets = checkedEntry(innerToOuterTargets_, inner,
                                       "innerToOuterId: graph model id out of range");
    return checkedEntry(targets, position, "innerToOuterId: target position out of range");
}

const std::vector<GraphModelTarget>& GraphModelMapper::outerToInnerIds(
    model::GraphModelId outer) const {
    // The result is a reference to a stored row, and before the merge there is no row to refer to,
    // so identity cannot be returned here.
    if (!collapsed_) {
        throw std::logic_error("outerToInnerIds: graph models are not collapsed");
    }
    return checkedEntry(outerToInnerTargets_, outer,
                        "outerToInnerIds: graph model id out of range");
}

const std::vector<model::GraphModelId>& GraphModelMapper::innerToOuterGraphModelIds(
    model::GraphModelId inner) const {
    if (!collapsed_) {
        throw std::logic_error("innerToOuterGraphModelIds: graph models are not collapsed");
    }
    return checkedEntry(innerToOuterModels_, inner,
                        "innerToOuterGraphModelIds: graph model id out of range");
}

void GraphModelMapper::moveGraphModels(std::vector<GraphModel>& models, std::uint64_t newCount,
                                       const CollapseMap& collapseMap) {
    if (collapsed_) {
        throw std::logic_error("moveGraphModels: graph models are already collapsed");
    }
    const std::uint64_t n = models.size();

    // Check the whole map first: a wrong entry would otherwise merge a graph model twice, merge
    // one with resources, or leave moved-from shells among the kept graph models.
    std::vector<bool> listed(n, false);
    std::uint64_t groups = 0;
    for (const auto& [key, ids] : collapseMap) {
        // A key with an empty list yields no kept graph model and must not count towards newCount.
        if (!ids.empty()) {
            ++groups;
        }
        for (const model::GraphModelId m : ids) {
            if (m >= n) {
                throw std::domain_error(
                    "moveGraphModels: collapse map names a graph model that does not exist");
            }
            if (listed[m]) {
                throw std::domain_error("moveGraphModels: collapse map names a graph model twice");
            }
            listed[m] = true;
            // The order matters: keyOf may only run once isMergeable has confirmed the pointers it
            // follows.
            if (!isMergeable(models[m]) || keyOf(models[m]) != key) {
                throw std::domain_error(
                    "moveGraphModels: collapse map names a graph model of another graph, source "
                    "or domain");
            }
        }
    }
    std::uint64_t alone = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
        if (!isMergeable(models[j])) {
            ++alone;
        } else if (!listed[j]) {
            throw std::domain_error("Graphmodel should be collapsible");
        }
    }
    // Example: of five graph models, number 2 has resources and the groups are {0, 3} and {1, 4},
    // so newCount must be 1 + 2 = 3. A smaller count would let i run past the tables below.
    if (newCount != alone + groups) {
        throw std::domain_error("moveGraphModels: new count does not match the collapse map");
    }

    // The checks are done, so a rejected map has left both the graph models and the tables
    // untouched.
    collapsed_ = true;
    innerToOuterModels_.assign(newCount, {});
    innerToOuterTargets_.assign(newCount, {});
    outerToInnerTargets_.assign(n, {});
    std::vector<bool> taken(n, false);
    std::uint64_t i = 0;
    // j reads and i writes. i grows at most once per j, so i <= j and no unread graph model is
    // overwritten.
    for (std::uint64_t j = 0; j < n; ++j) {
        if (taken[j]) {
            continue;
        }
        taken[j] = true;
        const auto outer = static_cast<model::GraphModelId>(j);
        const auto inner = static_cast<model::GraphModelId>(i);
        innerToOuterModels_[i].push_back(outer);
        GraphModel& kept = models[j];
        // The objectives stand for the targets here, so a graph model must carry one objective per
        // target. The kept graph model's own targets keep their positions.
        for (std::uint64_t k = 0; k < kept.objectives.size(); ++k) {
            innerToOuterTargets_[i].push_back({k, outer});
            outerToInnerTargets_[j].push_back({k, inner});
        }
        if (isMergeable(kept)) {
            // at() finds the key because the checks proved that each mergeable graph model is
            // listed under its own key. The other members lie behind j, as an earlier one would
            // already have taken j.
            for (const model::GraphModelId m : collapseMap.at(keyOf(kept))) {
                if (m == outer) {
                    continue;
                }
                taken[m] = true;
                innerToOuterModels_[i].push_back(m);
                GraphModel& absorbed = models[m];
                // Read before the append below enlarges it: with s = 2, target 0 of the absorbed
                // graph model lands at inner position 2.
                const std::uint64_t s = kept.objectives.size();
                for (std::uint64_t k = 0; k < absorbed.objectives.size(); ++k) {
                    innerToOuterTargets_[i].push_back({k, m});
                    outerToInnerTargets_[m].push_back({s + k, inner});
                }
                // The support and engines of the kept graph model read this record, so they
                // see the enlarged target list.
                appendAll(kept.sourceTargets->targets, absorbed.sourceTargets->targets);
                appendAll(kept.lowerBounds, absorbed.lowerBounds);
                appendAll(kept.upperBounds, absorbed.upperBounds);
                appendAll(kept.objectives, absorbed.objectives);
            }
        }
        // Skips a move of a graph model onto itself, which could empty its vectors.
        if (i != j) {
            models[i] = std::move(kept);
        }
        models[i].id = inner;
        ++i;
    }
    // i equals newCount now; what lies behind it has been absorbed or moved from.
    models.erase(models.begin() + static_cast<std::ptrdiff_t>(newCount), models.end());
}

void GraphModelMapper::updateInnerTargets(const std::vector<GraphModel>& models) const {
    if (!collapsed_) {
        return;
    }
    for (std::uint64_t i = 0; i < models.size(); ++i) {
        const GraphModel& graphModel = models[i];
        if (graphModel.graph == nullptr || !graphModel.graphMapper || !graphModel.sourceTargets ||
            graphModel.sourceTargets->targets.empty()) {
            continue;
        }
        const auto& targets = graphModel.sourceTargets->targets;
        // The index test comes first, since it also catches graph models added after the merge,
        // for which there is no table row.
        if (i >= innerToOuterTargets_.size() || targets.size() != innerToOuterTargets_[i].size()) {
            throw std::logic_error(
                "updateInnerTargets: target list does not match the merged targets");
        }
        for (const model::VertexId target : targets) {
            if (target >= graphModel.graph->num_vertices()) {
                throw std::logic_error("updateInnerTargets: target is not a vertex of the graph");
            }
        }
    }
}

}  // namespace tarvek
