#pragma once

#include "master/Column.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvek {

// Finds the path column of the column pool that equals a priced path: same graph model, target,
// edge list and edge multiplicities. Pricing may return a path that is already a column (one that
// left the LP, or one whose reduced cost pricing and the LP judge differently); adding it again
// would only grow the LP, and could repeat forever.
//
// The pool only grows, so the index catches up with the pool's new entries before every search;
// it may be shared by every master that appends to the same pool, one at a time.
class PathColumnIndex {
public:
    // The pool index of the equal path column, after indexing the entries appended since the
    // last call.
    std::optional<std::uint32_t> find(const std::vector<Column>& pool, std::uint32_t graphModel,
                                      std::uint64_t target, const std::vector<std::uint32_t>& edges,
                                      const std::vector<double>& multiplicities);
    void catchUp(const std::vector<Column>& pool);

    static std::uint64_t hash(std::uint32_t graphModel, std::uint64_t target,
                              const std::vector<std::uint32_t>& edges,
                              const std::vector<double>& multiplicities) noexcept;

private:
    std::unordered_multimap<std::uint64_t, std::uint32_t> byHash_;
    std::size_t indexed_ = 0;
};

}  // namespace tarvek
