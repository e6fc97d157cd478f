#pragma once

#include "graph/SrCutInfo.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvek {

// Subset-row cut separation. So far it holds the family-generic queries on a cut that the cut
// removal uses; they read no separator state and work the same way for every family. A valueless
// variant throws std::bad_variant_access.
class Separator {
public:
    // True when the counter width of the cut's family is `bits` (1, 2 or 3).
    static bool hasNumBits(std::uint8_t bits, const cuts::SrCutVariant& cut);
    // How many entries of `vertices` lie in the cut's memory; an entry listed twice counts twice.
    static std::uint32_t getNumNeighbour(const std::vector<std::uint32_t>& vertices,
                                         const cuts::SrCutVariant& cut);
    // (number of the cut's vertices found in `vertices`, sum of their multiplier numerators).
    static std::pair<std::uint32_t, std::uint32_t> getCoefficientData(
        const std::vector<std::uint32_t>& vertices, const cuts::SrCutVariant& cut);
};

}  // namespace tarvek
