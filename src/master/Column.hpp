#pragma once

#include "graph/ModelTypes.hpp"
#include "instance/ModelIds.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvek {

// One master column: a model variable, or a path of a graph model. Columns live in the column
// pool for the whole solve; the variable columns sit first, at the pool index equal to their
// variable id.
struct Column {
    enum class Type : std::uint32_t { Variable = 0, Path = 1 };

    // A path column (or a variable column with path data left empty).
    Column(Type columnType, double objective, double lower, double upper,
           std::optional<model::GraphModelId> graphModel, std::optional<std::uint64_t> target,
           const std::vector<std::uint32_t>& pathEdges, const std::vector<double>& multiplicities,
           bool isActive);
    // A column without graph model, target or edges.
    Column(Type columnType, double objective, double lower, double upper, bool isActive);

    // Weight of edge i: its multiplicity, 1 when the path has none.
    double edgeWeight(std::size_t i) const noexcept {
        return edgeMultiplicities.empty() ? 1.0 : edgeMultiplicities[i];
    }

    Type type = Type::Variable;
    double cost = 0.0;
    double lb = 0.0;
    double ub = 0.0;
    std::optional<model::GraphModelId> graphModelId;
    // Position of the path's end among the graph model's targets.
    std::optional<std::uint64_t> targetIndex;
    std::vector<model::EdgeId> edges;
    // One weight per edge, multiplying that edge's and its tail vertex's coefficients; empty
    // means 1 for every edge.
    std::vector<double> edgeMultiplicities;
    // Master iteration in which the column entered the LP or was last in use.
    std::uint32_t lastActive = 0;
    bool active = false;
    // Listed for removal by inactivity and not back in the LP since.
    bool leftInactive = false;
};

}  // namespace tarvek
