#include "pricing/Separator.hpp"

#include <algorithm>
#include <variant>

namespace tarvek {

Separator::Separator(Logger& logger, const Settings& settings, Exec& exec, lp::LpInterface& lp,
                     std::vector<model::GraphModel>& graphModels, DataMapper& dataMapper)
    : logger_(logger), settings_(settings), exec_(exec), lp_(lp), graphModels_(graphModels), dataMapper_(dataMapper) {
    initialize();
}

Separator::~Separator() = default;

void Separator::initialize() {}

bool Separator::solveRank1() { return false; }

bool Separator::unsolveRank1(model::GraphId, RequestMap& requests, std::uint8_t numBits,
                             std::vector<std::uint32_t>&, std::vector<std::uint32_t>&) {
    if (numBits == 1) useNumBits1_ = false;
    if (numBits == 2) useNumBits2_ = false;
    if (numBits == 3) useNumBits3_ = false;
    return requests.empty();
}

bool Separator::usesNumBits(std::uint8_t numBits) const noexcept {
    return numBits == 1 ? useNumBits1_ : numBits == 2 ? useNumBits2_ : numBits == 3 ? useNumBits3_ : false;
}

std::strong_ordering Separator::UsageDetail::operator<=>(const UsageDetail& other) const noexcept {
    if (const auto c = numCutVertices <=> other.numCutVertices; c != 0) return c;
    if (const auto c = negNumNeighbours <=> other.negNumNeighbours; c != 0) return c;
    if (const auto c = coefSum <=> other.coefSum; c != 0) return c;
    if (const auto c = std::compare_three_way{}(cut, other.cut); c != 0) return c;
    return rowIndex <=> other.rowIndex;
}

void Separator::clearData() { paths_.clear(); }

void Separator::addPath(std::vector<model::VertexId>&& vertices, double value) {
    paths_.push_back(FractionalPath{std::move(vertices), value});
}

bool Separator::separatePaths() {
    clearData();
    return !cuts_.empty();
}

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
