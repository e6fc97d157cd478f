#pragma once

// Seeded set-partitioning LPs shaped like a routing master, for the tests and benchmarks of the
// strong-branching LP solver.

#include "master/LpInterface.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace tarvek::testing {

// A set-partitioning LP shaped like a routing master: customer rows = 1, a vehicle row in [0, k],
// a few subset-row-like rows <= 1, expensive single-customer columns that keep it feasible, and
// random routes (some with an upper bound of 1).
struct SetPartitioningLp {
    int numRows = 0;
    std::vector<double> rowLower, rowUpper;
    std::vector<double> costs, colLower, colUpper;
    std::vector<std::vector<std::pair<int, double>>> columns;

    SetPartitioningLp(unsigned seed, int customers, int routes) {
        std::mt19937 rng(seed);
        const int vehicleRow = customers;
        const int cuts = customers / 8;
        numRows = customers + 1 + cuts;
        rowLower.assign(static_cast<std::size_t>(customers), 1.0);
        rowUpper.assign(static_cast<std::size_t>(customers), 1.0);
        rowLower.push_back(0.0);
        rowUpper.push_back(customers / 3 + 2);
        std::vector<std::vector<int>> cutRows(static_cast<std::size_t>(cuts));
        for (auto& triple : cutRows) {
            while (triple.size() < 3) {
                const int c = static_cast<int>(rng() % static_cast<unsigned>(customers));
                if (std::find(triple.begin(), triple.end(), c) == triple.end()) triple.push_back(c);
            }
            rowLower.push_back(-1e30);
            rowUpper.push_back(1.0);
        }
        std::vector<double> weight(static_cast<std::size_t>(customers));
        for (double& w : weight) w = 10.0 + static_cast<double>(rng() % 90);
        for (int j = 0; j < customers + routes; ++j) {
            std::vector<int> visited;
            if (j < customers) {
                visited.push_back(j);
            } else {
                const int length = 2 + static_cast<int>(rng() % 6);
                while (static_cast<int>(visited.size()) < length) {
                    const int c = static_cast<int>(rng() % static_cast<unsigned>(customers));
                    if (std::find(visited.begin(), visited.end(), c) == visited.end()) visited.push_back(c);
                }
            }
            std::sort(visited.begin(), visited.end());
            double cost = 0.0;
            std::vector<std::pair<int, double>> entries;
            for (const int c : visited) {
                cost += weight[static_cast<std::size_t>(c)];
                entries.emplace_back(c, 1.0);
            }
            entries.emplace_back(vehicleRow, 1.0);
            for (int r = 0; r < cuts; ++r) {
                int hits = 0;
                for (const int c : cutRows[static_cast<std::size_t>(r)])
                    hits += std::binary_search(visited.begin(), visited.end(), c) ? 1 : 0;
                if (hits >= 2) entries.emplace_back(customers + 1 + r, 1.0);
            }
            cost = j < customers ? 4.0 * cost : cost * (0.55 + 0.5 * static_cast<double>(rng() % 1000) / 1000.0);
            costs.push_back(std::round(cost));
            colLower.push_back(0.0);
            colUpper.push_back(rng() % 4 == 0 ? 1.0 : 1e30);
            columns.push_back(std::move(entries));
        }
    }

    int numCols() const { return static_cast<int>(costs.size()); }

    // Calls f(column, lower, upper, down) for both branches of every column of the first `count`
    // whose value in `x` is fractional: the down branch (its lower bound to the floor), then the
    // up branch (the ceiling to its upper bound).
    template <typename F>
    void forEachBranch(const std::vector<double>& x, int count, F&& f) const {
        for (int j = 0; j < count; ++j) {
            const auto k = static_cast<std::size_t>(j);
            const double v = x[k];
            if (std::abs(v - std::round(v)) < 1e-6) continue;
            f(j, colLower[k], std::floor(v), true);
            f(j, std::ceil(v), colUpper[k], false);
        }
    }

    // Rows and the first `count` columns into `lp`.
    void load(lp::LpInterface& lp, int count) const {
        std::vector<int> rowStarts(static_cast<std::size_t>(numRows) + 1, 0);
        lp.addRows(numRows, rowLower.data(), rowUpper.data(), 0, rowStarts.data(), nullptr, nullptr, false);
        addColumns(lp, 0, count);
    }
    void addColumns(lp::LpInterface& lp, int first, int end) const {
        std::vector<int> starts{0}, indices;
        std::vector<double> values;
        for (int j = first; j < end; ++j) {
            for (const auto& [row, value] : columns[static_cast<std::size_t>(j)]) {
                indices.push_back(row);
                values.push_back(value);
            }
            starts.push_back(static_cast<int>(indices.size()));
        }
        lp.addCols(end - first, costs.data() + first, colLower.data() + first, colUpper.data() + first,
                   static_cast<int>(indices.size()), starts.data(), indices.data(), values.data());
    }
};

}  // namespace tarvek::testing
