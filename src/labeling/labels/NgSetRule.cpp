#include "labeling/labels/NgSetRule.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarvek {

namespace {

[[noreturn]] void throwBadNeighbour() {
    throw std::domain_error("neighbourhoods: vertex id is not a vertex of the graph");
}

}  // namespace

template <ResourceConfiguration Config>
NgSetRule<Config>::NgSetRule(std::uint64_t slot, const GraphSetupData& setupData)
    : slot_(slot), setupData_(setupData) {}

template <ResourceConfiguration Config>
void NgSetRule<Config>::setupData() {
    const auto& lists = setupData_.neighbourhoods;
    const std::uint64_t outerCount = setupData_.outerIdCount();
    // The ids index the tables: check all of them before anything changes.
    if (lists.size() > outerCount) {
        throwBadNeighbour();
    }
    for (const auto& list : lists) {
        for (const model::VertexId w : list) {
            if (w >= outerCount) {
                throwBadNeighbour();
            }
        }
    }

    const auto n = static_cast<std::size_t>(setupData_.vertexCount);
    std::vector<std::int8_t> positions(n * n, kNoPosition);
    std::vector<std::uint32_t> positionVertex(n * kMaxPositions, kNoVertex);
    const auto inner = [&](model::VertexId outer) -> std::uint32_t {
        const auto id = setupData_.innerVertex(outer);
        // A translation entry beyond the graph would be a broken mapper; treat it as removed
        // rather than index past the tables.
        TARVEK_ASSERT(!id || *id < n);
        return id && *id < n ? *id : kNoVertex;
    };

    for (std::size_t outerX = 0; outerX < lists.size(); ++outerX) {
        const std::uint32_t x = inner(static_cast<model::VertexId>(outerX));
        if (x == kNoVertex) {
            continue;
        }
        const auto& list = lists[outerX];
        const std::size_t used = std::min(kMaxPositions, list.size());
        std::int8_t* row = positions.data() + std::size_t{x} * n;
        // A vertex listed twice keeps its later position; vertices removed by preprocessing keep
        // their position unused.
        for (std::size_t j = 0; j < used; ++j) {
            const std::uint32_t w = inner(list[j]);
            if (w != kNoVertex) {
                row[w] = static_cast<std::int8_t>(j);
            }
        }
        std::uint32_t* holders = positionVertex.data() + std::size_t{x} * kMaxPositions;
        for (std::size_t j = 0; j < used; ++j) {
            const std::uint32_t w = inner(list[j]);
            if (w != kNoVertex && row[w] == static_cast<std::int8_t>(j)) {
                holders[j] = w;
            }
        }
    }

    vertexCount_ = n;
    positions_ = std::move(positions);
    positionVertex_ = std::move(positionVertex);
}

template class NgSetRule<VE_S>;
template class NgSetRule<VE_GV_S>;
template class NgSetRule<General_S>;

}  // namespace tarvek
