#pragma once

// Pseudo-costs of one tree: the objective gain per unit of change that strong branching measured
// for each quantity it evaluated (a master variable, a vertex or edge flow, the paths of a graph
// model to a target). They predict which candidates will score highest, so that strong branching
// evaluates those first; they never decide a choice.

#include "solver/Brancher.hpp"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tarvek {

class BranchHistory {
public:
    // The product-rule score the recorded gains predict for candidate c at value v: the down gain
    // per unit times the distance to the floor, times the up gain per unit times the distance to
    // the ceiling (each at least a tiny positive value). Without a recorded gain for c on a side
    // the average over all candidates stands in, and 1 without any.
    double estimate(const Brancher::Candidate& c, double v) const;
    // A candidate evaluated at value v, at a node of objective z, with its children's objectives;
    // an infeasible side (objective 1e30 or more) and a side without change teach nothing.
    void record(const Brancher::Candidate& c, double v, double z, double downObjective, double upObjective);
    bool empty() const;

private:
    struct Key {
        std::uint32_t type = 0;
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    struct Gains {
        double down = 0.0;
        double up = 0.0;
        std::uint64_t downCount = 0;
        std::uint64_t upCount = 0;
    };

    static Key keyOf(const Brancher::Candidate& c) noexcept;

    std::unordered_map<Key, Gains, KeyHash> gains_;
    Gains total_;
    // Copies of a brancher share one history; a tree branches one node at a time, the lock only
    // keeps a misuse from corrupting it.
    mutable std::mutex mutex_;
};

}  // namespace tarvek
