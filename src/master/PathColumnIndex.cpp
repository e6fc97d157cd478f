/*
 * Looks up path columns by a 64-bit hash of their identity and confirms each match on the real
 * fields, so a hash collision costs time but never yields a wrong column. find() first lets
 * catchUp() hash the pool entries from indexed_ onwards, and both use the same hash(). The index
 * stores pool positions, so indexed entries must not be moved or altered.
 */
#include "master/PathColumnIndex.hpp"

#include <bit>
#include <cstring>

namespace tarvek {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t value) noexcept {
    // splitmix64 finaliser over the running hash: cheap and well spread for edge id sequences.
    h ^= value + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return h;
}

}  // namespace

std::uint64_t PathColumnIndex::hash(std::uint32_t graphModel, std::uint64_t target,
                                    const std::vector<std::uint32_t>& edges,
                                    const std::vector<double>& multiplicities) noexcept {
    std::uint64_t h = mix(0, graphModel);
    h = mix(h, target);
    // The length marks where the edge list ends and the multiplicities begin.
    h = mix(h, edges.size());
    for (const std::uint32_t e : edges) h = mix(h, e);
    // The bit pattern keeps fractions apart; conversion to an integer would turn both 0.5 and 0.25
    // into 0.
    for (const double w : multiplicities) h = mix(h, std::bit_cast<std::uint64_t>(w));
    return h;
}

void PathColumnIndex::catchUp(const std::vector<Column>& pool) {
    for (; indexed_ < pool.size(); ++indexed_) {
        const Column& column = pool[indexed_];
        // Skipped entries still advance indexed_, so they are not examined again.
        if (column.type != Column::Type::Path || !column.graphModelId || !column.targetIndex)
            continue;
        byHash_.emplace(hash(*column.graphModelId, *column.targetIndex, column.edges,
                             column.edgeMultiplicities),
                        static_cast<std::uint32_t>(indexed_));
    }
}

std::optional<std::uint32_t> PathColumnIndex::find(const std::vector<Column>& pool,
                                                   std::uint32_t graphModel, std::uint64_t target,
                                                   const std::vector<std::uint32_t>& edges,
                                                   const std::vector<double>& multiplicities) {
    catchUp(pool);
    const auto [first, last] = byHash_.equal_range(hash(graphModel, target, edges, multiplicities));
    for (auto it = first; it != last; ++it) {
        const Column& column = pool[it->second];
        if (column.graphModelId == graphModel && column.targetIndex == target &&
            column.edges == edges && column.edgeMultiplicities == multiplicities) {
            return it->second;
        }
    }
    return std::nullopt;
}

}  // namespace tarvek
