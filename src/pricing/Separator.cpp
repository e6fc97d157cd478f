#include "pricing/Separator.hpp"

#include <algorithm>
#include <variant>

namespace tarvek {

bool Separator::hasNumBits(std::uint8_t bits, const cuts::SrCutVariant& cut) {
    if (cut.valueless_by_exception()) throw std::bad_variant_access();
    return cuts::counterBits(cut.index()) == bits;
}

std::uint32_t Separator::getNumNeighbour(const std::vector<std::uint32_t>& vertices,
                                         const cuts::SrCutVariant& cut) {
    return std::visit(
        [&](const auto& record) {
            std::uint32_t count = 0;
            for (const std::uint32_t v : vertices) {
                if (std::find(record.neighbours.begin(), record.neighbours.end(), v) != record.neighbours.end()) {
                    ++count;
                }
            }
            return count;
        },
        cut);
}

std::pair<std::uint32_t, std::uint32_t> Separator::getCoefficientData(const std::vector<std::uint32_t>& vertices,
                                                                      const cuts::SrCutVariant& cut) {
    return std::visit(
        [&](const auto& record) {
            std::pair<std::uint32_t, std::uint32_t> data{0, 0};
            for (const cuts::SrVertex& entry : record.vertices) {
                if (std::find(vertices.begin(), vertices.end(), entry.vertexId) != vertices.end()) {
                    ++data.first;
                    data.second += entry.coef;
                }
            }
            return data;
        },
        cut);
}

}  // namespace tarvek
