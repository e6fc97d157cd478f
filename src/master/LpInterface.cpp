/*
 * Supplies the default answers of an LP back end without the optional features, and two services
 * for integer programs that use nothing but the abstract interface. One lowers upper bounds of
 * integral columns in place, working from the rows. The other fixes integral columns at rounded
 * values on a continuous clone and solves for the rest, so the LP passed in keeps its own bounds.
 * Both entry points to that check share one helper, which restores the clone's bounds after each
 * candidate so that the next one starts from the same LP.
 */
#include "master/LpInterface.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarvek::lp {

LpInterface::~LpInterface() = default;

void LpInterface::switchToPDLP(double, int) {}

void LpInterface::switchToBarrier(int) {}

bool LpInterface::isPDLP() { return false; }

bool LpInterface::isLastStatusUnbounded() { return false; }

std::string LpInterface::getLastLpStatusText() { return std::to_string(getLastLpStatus()); }

bool LpInterface::isLastStatusTimeLimit() { return false; }

bool LpInterface::setMipWatcher(MipWatcher) { return false; }

std::optional<int> LpInterface::getSimplexIterationLimit() { return std::nullopt; }

bool LpInterface::getBasisStatus(std::vector<BasisStatus>&, std::vector<BasisStatus>&) { return false; }

std::size_t tightenIntegralUpperBounds(LpInterface& mip, const std::vector<model::Variable::Domain>& domains) {
    const int numRows = mip.getNumRows();
    const int numCols = mip.getNumCols();
    if (numRows == 0 || numCols == 0) return 0;
    std::vector<double> costs, values;
    std::vector<int> starts, indices;
    mip.getCols(costs, starts, indices, values);
    std::vector<double> lower(static_cast<std::size_t>(numCols));
    for (int j = 0; j < numCols; ++j) lower[static_cast<std::size_t>(j)] = mip.getColLower(j);
    // A row caps its columns when no entry and no column's lower bound in it is negative: each
    // column's term is then at most the row's activity.
    std::vector<char> caps(static_cast<std::size_t>(numRows), 1);
    // This pass must finish before a cap is used: one negative entry in a late column disqualifies
    // the row for earlier columns too.
    for (int j = 0; j < numCols; ++j) {
        for (int p = starts[static_cast<std::size_t>(j)]; p < starts[static_cast<std::size_t>(j) + 1]; ++p) {
            const auto k = static_cast<std::size_t>(p);
            if (values[k] < 0.0 || lower[static_cast<std::size_t>(j)] < 0.0)
                caps[static_cast<std::size_t>(indices[k])] = 0;
        }
    }
    // A copy: the loop below changes column bounds of the LP it reads.
    const std::vector<double> rowUpper = mip.getRowUpper();
    const double infinity = mip.getInfinity();
    std::size_t lowered = 0;
    for (int j = 0; j < numCols; ++j) {
        const auto c = static_cast<std::size_t>(j);
        // A column past the end of domains counts as continuous; rounding its bound down could cut
        // off fractional values.
        if (c >= domains.size() || domains[c] == model::Variable::Domain::Continuous) continue;
        double upper = mip.getColUpper(j);
        const double before = upper;
        for (int p = starts[c]; p < starts[c + 1]; ++p) {
            const auto k = static_cast<std::size_t>(p);
            const auto r = static_cast<std::size_t>(indices[k]);
            // An entry of 0 does not limit the column and would be a division by 0; a row without
            // an upper bound gives no cap.
            if (caps[r] == 0 || !(values[k] > 0.0) || rowUpper[r] >= infinity) continue;
            // The tolerance keeps 1 / (1/3) at 3 when rounding puts it a hair below.
            upper = std::min(upper, std::floor(rowUpper[r] / values[k] + 1e-9));
        }
        // With row upper bound 7 and entry 2, 3.5 is rounded down to 3, which replaces a larger
        // bound. A cap below the lower bound would make the two cross, so that column keeps its
        // bounds and the row itself still rules the values out.
        if (upper < before && upper >= lower[c]) {
            mip.setColBounds(j, lower[c], upper);
            ++lowered;
        }
    }
    return lowered;
}

namespace {

// A continuous copy of `lp` that checks solutions by fixing their integral columns.
class FixedColumnCheck {
public:
    // Cloning matters beyond the bounds: a MIP's saved solutions are references that end with its
    // next solve, so the source must not be solved here.
    explicit FixedColumnCheck(LpInterface& lp) : check_(lp.clone()) {
        const int n = check_->getNumCols();
        std::vector<int> all(static_cast<std::size_t>(n), 1);
        std::vector<model::Variable::Domain> continuous(static_cast<std::size_t>(n),
                                                        model::Variable::Domain::Continuous);
        if (n > 0) check_->changeColsIntegrality(all, continuous);
        for (int j = 0; j < n; ++j) {
            lower_.push_back(check_->getColLower(j));
            upper_.push_back(check_->getColUpper(j));
        }
    }

    // The copy's optimum with every column `integral(j)` fixed at the rounded x[j]; the bounds
    // are put back afterwards.
    template <typename Integral>
    std::optional<FixedSolution> solve(const std::vector<double>& x, const Integral& integral) {
        const int n = static_cast<int>(lower_.size());
        if (x.size() != lower_.size()) return std::nullopt;
        std::optional<FixedSolution> result;
        bool inBounds = true;
        for (int j = 0; j < n && inBounds; ++j) {
            if (!integral(j)) continue;
            const auto c = static_cast<std::size_t>(j);
            const double v = std::round(x[c]);
            // With upper bound 3, a value of 2.9999999 rounds to 3 and passes, while 3.6 rounds to
            // 4 and ends the loop without a solve.
            if (v < lower_[c] - 1e-6 || v > upper_[c] + 1e-6)
                inBounds = false;
            else
                check_->setColBounds(j, v, v);
        }
        // The result copies the column values now, because the bound changes below end the
        // validity of the reference from getColSol.
        if (inBounds && check_->solve() == LpInterface::Optimal)
            result = FixedSolution{check_->getObjectiveValue(), check_->getColSol()};
        // Runs after a rejected candidate as well, since columns before the offending one are
        // already fixed.
        for (int j = 0; j < n; ++j)
            if (integral(j))
                check_->setColBounds(j, lower_[static_cast<std::size_t>(j)],
                                     upper_[static_cast<std::size_t>(j)]);
        return result;
    }

private:
    std::unique_ptr<LpInterface> check_;
    std::vector<double> lower_;
    std::vector<double> upper_;
};

}  // namespace

std::optional<FixedSolution> bestCheckedMipSolution(LpInterface& mip, const std::vector<int>& mask,
                                                    const std::vector<model::Variable::Domain>& domains) {
    const std::vector<LpInterface::MipSolution> saved = mip.getSavedMipSolutions();
    std::vector<std::size_t> order(saved.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The LP minimises, so the lowest reported objective comes first: objectives 12, 9, 10 give
    // the order 1, 2, 0. The first candidate that passes ends the search.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return saved[a].first < saved[b].first; });
    const auto integral = [&](int j) {
        const auto i = static_cast<std::size_t>(j);
        return i < mask.size() && mask[i] != 0 && i < domains.size() &&
               domains[i] != model::Variable::Domain::Continuous;
    };
    std::optional<FixedColumnCheck> check;
    for (const std::size_t k : order) {
        const std::vector<double>& x = saved[k].second.get();
        if (x.size() != static_cast<std::size_t>(mip.getNumCols())) continue;
        // The clone is made only once a candidate of the right length turns up, then reused for
        // the later ones.
        if (!check) check.emplace(mip);
        if (std::optional<FixedSolution> fixed = check->solve(x, integral)) return fixed;
    }
    return std::nullopt;
}

// A column past the end of `integral` is left free, whereas `values` of the wrong length gives an
// empty result.
std::optional<FixedSolution> checkFixedSolution(LpInterface& lp, const std::vector<double>& values,
                                                const std::vector<char>& integral) {
    FixedColumnCheck check(lp);
    return check.solve(values, [&](int j) {
        const auto i = static_cast<std::size_t>(j);
        return i < integral.size() && integral[i] != 0;
    });
}

}  // namespace tarvek::lp
