#pragma once

#include "graph/ModelTypes.hpp"
#include "graph/SrCutInfo.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace tarvek {

// The per-subproblem record through which the solve hands its ng-route neighbourhoods, cycle
// vertices and rank-1 cuts to the memory rules of the labels. The subproblem instance owns it;
// the graph model of a simple-path subproblem and its NgSetRule and Rank1Rules refer to it.
//
// Numbering: the neighbourhood lists and the cycle vertices are kept in the user's (outer) vertex
// ids, list i being the neighbourhood of outer vertex i, because preprocessing may renumber the
// graph after they were given. `outerToInner` is the translation that the graph model sets before
// every set-up; the ng rule reads the lists through it. The cut records hold inner vertex ids: the
// rank-1 rule uses them directly, below `vertexCount`.
//
// No lock: pricing reads the record while an engine's set-up runs, the master changes it between
// pricing passes, and the two never overlap.
struct GraphSetupData {
    // Marks an outer vertex that preprocessing removed in `outerToInner`.
    static constexpr model::VertexId kRemovedVertex = std::numeric_limits<model::VertexId>::max();

    template <std::uint8_t R, std::uint8_t D>
    using CutList = std::vector<cuts::SrCutInfo<R, D>>;

    // One list per outer vertex: its ng neighbourhood, in outer ids.
    std::vector<std::vector<model::VertexId>> neighbourhoods;
    // Outer ids.
    std::unordered_set<model::VertexId> cycleVertices;
    // Number of (inner) vertices of the graph model's graph at the last set-up.
    std::uint64_t vertexCount = 0;
    // The eleven family lists, in the order of cuts::kSrFamilies.
    std::tuple<CutList<1, 2>, CutList<3, 2>, CutList<5, 2>, CutList<4, 3>, CutList<5, 3>,
               CutList<5, 4>, CutList<5, 5>, CutList<6, 5>, CutList<7, 6>, CutList<8, 7>,
               CutList<9, 8>>
        srCuts;
    // Per counter width k = 1, 2, 3 (index k - 1): vertex -> number of cuts that found no free
    // memory slot there at the last set-up.
    std::array<std::map<std::uint32_t, std::uint16_t>, 3> overflows;

    // Outer vertex id -> inner vertex id (kRemovedVertex when removed); empty while the graph
    // keeps the outer numbering. Written by the graph model's set-up.
    std::vector<model::VertexId> outerToInner;
    // Number of outer vertices: the vertex count of the graph before preprocessing. Written by
    // the graph model's first set-up, which runs before any preprocessing; 0 until then.
    std::uint64_t outerVertexCount = 0;

    template <std::uint8_t R, std::uint8_t D>
    CutList<R, D>& cuts() noexcept {
        return std::get<CutList<R, D>>(srCuts);
    }
    template <std::uint8_t R, std::uint8_t D>
    const CutList<R, D>& cuts() const noexcept {
        return std::get<CutList<R, D>>(srCuts);
    }

    // Empties the eleven family lists; the pricer refills them before every pricing.
    void clearCuts() noexcept;
    // True when some cut found no free memory slot at the last set-up.
    bool hasOverflow() const noexcept;
    // Number of outer ids: the translation's length, or the vertex count while there is none.
    std::uint64_t outerIdCount() const noexcept;
    // The inner id of an outer vertex; empty when preprocessing removed it or, under a
    // translation, when the id is not an outer vertex.
    std::optional<model::VertexId> innerVertex(model::VertexId outer) const noexcept;
};

}  // namespace tarvek
