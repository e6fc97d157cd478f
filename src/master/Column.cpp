/*
 * These constructors copy their arguments into the record unchecked, so multiplicities, when
 * given, must match the edges one for one, because edgeWeight indexes them by edge position.
 */
#include "master/Column.hpp"

namespace tarvek {

Column::Column(Type columnType, double objective, double lower, double upper,
               std::optional<model::GraphModelId> graphModel, std::optional<std::uint64_t> target,
               const std::vector<std::uint32_t>& pathEdges, const std::vector<double>& multiplicities,
               bool isActive)
    : type(columnType),
      cost(objective),
      lb(lower),
      ub(upper),
      graphModelId(graphModel),
      targetIndex(target),
      edges(pathEdges),
      edgeMultiplicities(multiplicities),
      active(isActive) {}

// The graph model, target and edge data keep their empty defaults.
Column::Column(Type columnType, double objective, double lower, double upper, bool isActive)
    : type(columnType), cost(objective), lb(lower), ub(upper), active(isActive) {}

}  // namespace tarvek
