#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarvek {

// A distinct identifier type wrapping one unsigned 32-bit integer, compared
// and hashed by that integer. The tag keeps, for example, an EdgeId from being
// passed where a VertexId is expected.
template <class Tag>
struct StrongId {
    std::uint32_t value = 0;

    constexpr StrongId() noexcept = default;
    constexpr explicit StrongId(std::uint32_t v) noexcept : value(v) {}

    constexpr explicit operator std::uint32_t() const noexcept { return value; }

    friend constexpr bool operator==(StrongId, StrongId) noexcept = default;
    friend constexpr auto operator<=>(StrongId, StrongId) noexcept = default;
};

using VariableId = StrongId<struct VariableIdTag>;
using SubproblemId = StrongId<struct SubproblemIdTag>;
using GraphId = StrongId<struct GraphIdTag>;
using VertexId = StrongId<struct VertexIdTag>;
using EdgeId = StrongId<struct EdgeIdTag>;
using ConstraintId = StrongId<struct ConstraintIdTag>;
// Names one model for the lifetime of the process: every element a model holds carries it, so
// that an element of one model is never read as the element of another with the same id.
using ModelId = StrongId<struct ModelIdTag>;

// The id of a constraint that belongs to no model yet.
inline constexpr ConstraintId kUnassignedConstraintId{0xffffffffu};
// A GraphId that names no graph.
inline constexpr GraphId kNoGraphId{0xffffffffu};
// The ModelId of an element that no model holds (built by hand): it may join any model.
inline constexpr ModelId kNoModelId{0};

}  // namespace tarvek

template <class Tag>
struct std::hash<tarvek::StrongId<Tag>> {
    std::size_t operator()(tarvek::StrongId<Tag> id) const noexcept { return std::hash<std::uint32_t>{}(id.value); }
};
