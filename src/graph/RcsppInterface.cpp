/*
 * Fallback answers for the optional pricing hooks: an engine that overrides none of them removes
 * no edges and accepts every path.
 */
#include "graph/RcsppInterface.hpp"

namespace tarvek {

RcsppInterface::~RcsppInterface() = default;

std::uint64_t RcsppInterface::eliminateByReducedCost(std::int64_t) { return 0; }

bool RcsppInterface::searchComplete() const { return true; }

bool RcsppInterface::acceptsPath(const std::vector<std::uint32_t>&) const { return true; }

bool RcsppInterface::restrictEdges(const std::vector<bool>&) { return false; }

RcsppInterface::PrefixSearch RcsppInterface::searchFromPrefix(const std::vector<std::uint32_t>&,
                                                              const std::vector<std::uint32_t>&,
                                                              std::uint64_t) const {
    // The empty result keeps `complete` false, so a caller cannot take the missing paths as proof
    // that none improves.
    return {};
}

}  // namespace tarvek
