/*
 * Learns from evaluated branching candidates how much the objective rises per unit of change, and
 * predicts scores from that. record() adds the gain of each usable side both to the candidate's
 * own entry and to a total over all candidates; estimate() reads them back as averages. Both find
 * the entry through keyOf and hold the mutex for their whole run.
 */
#include "solver/BranchHistory.hpp"

#include "runtime/Numeric.hpp"

#include <algorithm>
#include <cmath>

namespace tarvek {

namespace {

// A side whose gain is unknown or zero still counts a little: the product of two sides must keep
// ranking by the other side.
constexpr double kLeastGain = 1e-6;
// An objective this large marks a side that was not solved (infeasible).
using numeric::kUnsolved;

}  // namespace

// The arithmetic wraps modulo 2^64. Equal keys must hash equally, so a field added to Key has to
// enter its comparison and may then enter the mix here.
std::size_t BranchHistory::KeyHash::operator()(const Key& k) const noexcept {
    std::uint64_t h = (k.first + 0x9E3779B97F4A7C15ULL * (k.type + 1)) * 0xBF58476D1CE4E5B9ULL;
    h ^= (h >> 31) ^ k.second;
    h *= 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Variable and Path leave `second` at 0; the type in the key keeps a variable and a column of the
// same number apart.
BranchHistory::Key BranchHistory::keyOf(const Brancher::Candidate& c) noexcept {
    using Type = Brancher::Candidate::Type;
    Key key;
    key.type = static_cast<std::uint32_t>(c.type);
    switch (c.type) {
        case Type::Variable:
            key.first = c.variableId.value_or(0);
            break;
        case Type::Path:
            key.first = c.column.value_or(0);
            break;
        case Type::Vertex:
            key.first = c.graphId.value_or(0);
            key.second = c.vertexId.value_or(0);
            break;
        case Type::Edge:
            key.first = c.graphId.value_or(0);
            key.second = c.edgeId.value_or(0);
            break;
        case Type::Subproblem:
            key.first = c.graphModelId.value_or(0);
            key.second = c.target.value_or(0);
            break;
    }
    return key;
}

double BranchHistory::estimate(const Brancher::Candidate& c, double v) const {
    std::lock_guard lock(mutex_);
    const auto it = gains_.find(keyOf(c));
    const Gains* own = it == gains_.end() ? nullptr : &it->second;
    const auto perUnit = [&](bool isDown) {
        // Chosen per side: a candidate whose up child was infeasible keeps its own down average
        // and borrows only the up average from the total.
        const Gains& g = own != nullptr && (isDown ? own->downCount : own->upCount) > 0 ? *own : total_;
        const std::uint64_t count = isDown ? g.downCount : g.upCount;
        if (count == 0) return 1.0;
        return (isDown ? g.down : g.up) / static_cast<double>(count);
    };
    const double f = v - std::floor(v);
    // With v = 2.25, a down average of 4 and an up average of 2, the score is (4 * 0.25) * (2 *
    // 0.75) = 1.5.
    return std::max(perUnit(true) * f, kLeastGain) * std::max(perUnit(false) * (1.0 - f), kLeastGain);
}

void BranchHistory::record(const Brancher::Candidate& c, double v, double z, double downObjective,
                           double upObjective) {
    std::lock_guard lock(mutex_);
    Gains& own = gains_[keyOf(c)];
    const double f = v - std::floor(v);
    const auto add = [&](double objective, double change, bool isDown) {
        // Written as negated comparisons so that a NaN objective or change is skipped as well.
        if (!(objective < kUnsolved) || !(change > numeric::kBranchValueTolerance)) return;
        // With z = 10, a down objective of 11 and f = 0.25, the gain is 1 / 0.25 = 4 per unit. An
        // objective below z counts as a gain of 0.
        const double gain = std::max(0.0, objective - z) / change;
        for (Gains* g : {&own, &total_}) {
            (isDown ? g->down : g->up) += gain;
            ++(isDown ? g->downCount : g->upCount);
        }
    };
    add(downObjective, f, true);
    add(upObjective, 1.0 - f, false);
}

bool BranchHistory::empty() const {
    std::lock_guard lock(mutex_);
    return total_.downCount == 0 && total_.upCount == 0;
}

}  // namespace tarvek
