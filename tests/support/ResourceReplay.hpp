#pragma once

// Brute-force feasibility of a resource along one path, written from the meaning of each resource
// rather than from the rules' formulas: reachable sets of times for windows, per-trip loads for
// capacities, explicit sets of bit numbers for bit sets. The rule tests replay the same paths
// through the rule objects and compare.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

namespace tarvek::testing {

// Time windows along vertices 0..n: is there a time t_i in [lower_i, upper_i] at every vertex with
// t_{i+1} >= t_i + consumption_i? The sets of reachable times are enumerated in [minTime, maxTime],
// which must hold every bound; a time t is reachable at the next vertex when some reachable s has
// s + consumption <= t, that is when the earliest one has (linear in the range, not quadratic:
// pools of long walks over wide windows are checked with it).
inline bool windowPathFeasible(const std::vector<int>& lower, const std::vector<int>& upper,
                               const std::vector<int>& consumption, int minTime, int maxTime) {
    std::vector<bool> reachable(static_cast<std::size_t>(maxTime - minTime + 1), false);
    for (int t = lower[0]; t <= upper[0]; ++t)
        reachable[static_cast<std::size_t>(t - minTime)] = true;
    std::vector<bool> next(reachable.size(), false);
    for (std::size_t i = 0; i + 1 < lower.size(); ++i) {
        int earliest = minTime;
        while (earliest <= maxTime && !reachable[static_cast<std::size_t>(earliest - minTime)]) ++earliest;
        if (earliest > maxTime)
            return false;
        std::fill(next.begin(), next.end(), false);
        bool any = false;
        for (int t = lower[i + 1]; t <= upper[i + 1]; ++t)
            if (t >= earliest + consumption[i]) {
                next[static_cast<std::size_t>(t - minTime)] = true;
                any = true;
            }
        if (!any)
            return false;
        reachable.swap(next);
    }
    return true;
}

// Capacity with a demand per vertex, charged when the path leaves the vertex: the load on arrival
// at every vertex after the first, summed since the last depot (a vertex with demand INT_MIN, where
// the load restarts at 0), must not exceed `capacity`.
inline bool capacityPathFeasible(const std::vector<int>& demand, long long capacity) {
    long long load = 0;
    for (std::size_t i = 0; i + 1 < demand.size(); ++i) {
        if (demand[i] == INT_MIN)
            load = 0;
        else
            load += demand[i];
        if (load > capacity)
            return false;
    }
    return true;
}

// Bit-set resources over `bits` bit numbers. A code c means: 0 nothing, INT_MIN "the set must be
// empty, then stays empty", INT_MAX "must be full, then stays full", c > 0 "adds c-1", c < 0
// "removes -c-1". The set starts from the first vertex's code (added when positive, full for
// INT_MAX, else empty).
inline std::set<int> initialBitSet(int code, int bits) {
    std::set<int> members;
    if (code == INT_MAX)
        for (int b = 0; b < bits; ++b)
            members.insert(b);
    else if (code > 0)
        members.insert(code - 1);
    return members;
}

// Exclusive bits: c > 0 needs c-1 absent, c < 0 needs -c-1 present.
inline bool bitExclusivePathFeasible(const std::vector<int>& codes, int bits) {
    std::set<int> members = initialBitSet(codes[0], bits);
    for (std::size_t i = 1; i < codes.size(); ++i) {
        const int c = codes[i];
        if (c == INT_MIN) {
            if (!members.empty())
                return false;
        } else if (c == INT_MAX) {
            if (static_cast<int>(members.size()) != bits)
                return false;
            for (int b = 0; b < bits; ++b)
                members.insert(b);
        } else if (c > 0) {
            if (members.count(c - 1) != 0)
                return false;
            members.insert(c - 1);
        } else if (c < 0) {
            if (members.count(-c - 1) == 0)
                return false;
            members.erase(-c - 1);
        }
    }
    return true;
}

// Bit count: after a vertex with a positive code adds its bit (INT_MAX adds every bit) the set
// may hold at most that vertex's limit members.
inline bool bitCountPathFeasible(const std::vector<int>& codes, const std::vector<int>& limits,
                                 int bits) {
    std::set<int> members = initialBitSet(codes[0], bits);
    for (std::size_t i = 1; i < codes.size(); ++i) {
        const int c = codes[i];
        if (c == INT_MIN) {
            members.clear();
        } else if (c == INT_MAX) {
            if (bits > limits[i])
                return false;
            for (int b = 0; b < bits; ++b)
                members.insert(b);
        } else if (c > 0) {
            members.insert(c - 1);
            if (static_cast<long long>(members.size()) > limits[i])
                return false;
        } else if (c < 0) {
            members.erase(-c - 1);
        }
    }
    return true;
}

}  // namespace tarvek::testing
