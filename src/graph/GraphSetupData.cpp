/*
 * Empties the cut lists and answers the overflow and vertex-translation queries, reading an empty
 * translation as the outer numbering still being in force.
 */
#include "graph/GraphSetupData.hpp"

namespace tarvek {

void GraphSetupData::clearCuts() noexcept {
    std::apply([](auto&... lists) { (lists.clear(), ...); }, srCuts);
}

bool GraphSetupData::hasOverflow() const noexcept {
    for (const auto& overflow : overflows) {
        if (!overflow.empty()) {
            return true;
        }
    }
    return false;
}

std::uint64_t GraphSetupData::outerIdCount() const noexcept {
    return outerToInner.empty() ? vertexCount : outerToInner.size();
}

std::optional<model::VertexId> GraphSetupData::innerVertex(model::VertexId outer) const noexcept {
    if (outerToInner.empty()) {
        // Returned unchecked: without a translation, even an id at or above vertexCount comes back
        // unchanged.
        return outer;
    }
    if (outer >= outerToInner.size()) {
        return std::nullopt;
    }
    const model::VertexId inner = outerToInner[outer];
    if (inner == kRemovedVertex) {
        return std::nullopt;
    }
    return inner;
}

}  // namespace tarvek
