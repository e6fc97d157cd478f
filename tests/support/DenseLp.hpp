#pragma once

// A dense LP kept by an LP adapter test beside the adapter's own copy: min cost^T x,
// rowLower <= A x <= rowUpper, colLower <= x <= colUpper. The oracle every incremental change
// of the adapter's LP is checked against.

#include "master/LpInterface.hpp"

#include <vector>

namespace tarvek::testing {

struct DenseLp {
    std::vector<double> cost, colLower, colUpper, rowLower, rowUpper;
    std::vector<std::vector<double>> a;  // a[row][col]

    int rows() const { return static_cast<int>(rowLower.size()); }
    int cols() const { return static_cast<int>(colLower.size()); }

    // Loads the whole LP into `lp` in one column pass and one row pass.
    void loadInto(lp::LpInterface& lp) const {
        lp.addCols(cols(), cost.data(), colLower.data(), colUpper.data(), 0, nullptr, nullptr, nullptr);
        std::vector<int> starts, indices;
        std::vector<double> values;
        for (int r = 0; r < rows(); ++r) {
            starts.push_back(static_cast<int>(indices.size()));
            for (int c = 0; c < cols(); ++c)
                if (a[r][c] != 0.0) {
                    indices.push_back(c);
                    values.push_back(a[r][c]);
                }
        }
        lp.addRows(rows(), rowLower.data(), rowUpper.data(), static_cast<int>(values.size()), starts.data(),
                   indices.data(), values.data(), false);
    }
};

}  // namespace tarvek::testing
