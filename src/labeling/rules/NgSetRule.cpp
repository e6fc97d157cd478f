#include "labeling/rules/NgSetRule.hpp"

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
    std::vector<std::uint32_t> neighbours(n * kMaxPositions, kNoVertex);
    std::vector<std::int8_t> neighbourPositions(n * kMaxPositions, kNoPosition);
    std::vector<std::uint32_t> positionVertex(n * kMaxPositions, kNoVertex);
    const auto inner = [&](model::VertexId outer) -> std::uint32_t {
        const auto id = setupData_.innerVertex(outer);
        // A translation entry beyond the graph would be a broken mapper; treat it as removed
        // rather than index past the tables.
        TARVEK_ASSERT(!id || *id < n);
        return id && *id < n ? *id : kNoVertex;
    };

    struct Entry {
        std::uint32_t vertex;
        std::int8_t position;
    };
    std::vector<Entry> entries;
    entries.reserve(kMaxPositions);
    for (std::size_t outerX = 0; outerX < lists.size(); ++outerX) {
        const std::uint32_t x = inner(static_cast<model::VertexId>(outerX));
        if (x == kNoVertex) {
            continue;
        }
        const auto& list = lists[outerX];
        const std::size_t used = std::min(kMaxPositions, list.size());
        // A vertex listed twice keeps its later position; vertices removed by preprocessing keep
        // their position unused.
        entries.clear();
        for (std::size_t j = 0; j < used; ++j) {
            const std::uint32_t w = inner(list[j]);
            if (w != kNoVertex) {
                entries.push_back({w, static_cast<std::int8_t>(j)});
            }
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.vertex < b.vertex; });
        const std::size_t rowStart = std::size_t{x} * kMaxPositions;
        std::size_t k = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Equal vertices sit in list order: the last of a run is the later position.
            if (i + 1 < entries.size() && entries[i + 1].vertex == entries[i].vertex) {
                continue;
            }
            neighbours[rowStart + k] = entries[i].vertex;
            neighbourPositions[rowStart + k] = entries[i].position;
            positionVertex[rowStart + static_cast<std::size_t>(entries[i].position)] =
                entries[i].vertex;
            ++k;
        }
    }

    // Engines keep steps prepared from these tables until the revision moves: setupData runs
    // before every pricing call, and the neighbourhoods seldom change between two.
    if (n != vertexCount_ || neighbours != neighbours_ || neighbourPositions != neighbourPositions_) {
        ++revision_;
    }
    vertexCount_ = n;
    neighbours_ = std::move(neighbours);
    neighbourPositions_ = std::move(neighbourPositions);
    positionVertex_ = std::move(positionVertex);
}

template <ResourceConfiguration Config>
std::size_t NgSetRule<Config>::tableBytes() const noexcept {
    return neighbours_.size() * sizeof(std::uint32_t) +
           neighbourPositions_.size() * sizeof(std::int8_t) +
           positionVertex_.size() * sizeof(std::uint32_t);
}

template class NgSetRule<VE_S>;
template class NgSetRule<VE_GV_S>;
template class NgSetRule<General_S>;

}  // namespace tarvek
