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

std::optional<FixedSolution> bestCheckedMipSolution(LpInterface& mip, const std::vector<int>& mask,
                                                    const std::vector<model::Variable::Domain>& domains) {
    const std::vector<LpInterface::MipSolution> saved = mip.getSavedMipSolutions();
    const int n = mip.getNumCols();
    std::vector<std::size_t> order(saved.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return saved[a].first < saved[b].first; });
    const auto integral = [&](int j) {
        const auto i = static_cast<std::size_t>(j);
        return i < mask.size() && mask[i] != 0 && i < domains.size() &&
               domains[i] != model::Variable::Domain::Continuous;
    };
    std::unique_ptr<LpInterface> check;
    std::vector<double> lower, upper;
    for (const std::size_t k : order) {
        const std::vector<double>& x = saved[k].second.get();
        if (x.size() != static_cast<std::size_t>(n)) continue;
        if (!check) {
            check = mip.clone();
            std::vector<int> all(static_cast<std::size_t>(n), 1);
            std::vector<model::Variable::Domain> continuous(static_cast<std::size_t>(n),
                                                            model::Variable::Domain::Continuous);
            if (n > 0) check->changeColsIntegrality(all, continuous);
            for (int j = 0; j < n; ++j) {
                lower.push_back(check->getColLower(j));
                upper.push_back(check->getColUpper(j));
            }
        }
        bool inBounds = true;
        for (int j = 0; j < n && inBounds; ++j) {
            if (!integral(j)) continue;
            const double v = std::round(x[static_cast<std::size_t>(j)]);
            if (v < lower[static_cast<std::size_t>(j)] - 1e-6 || v > upper[static_cast<std::size_t>(j)] + 1e-6)
                inBounds = false;
            else
                check->setColBounds(j, v, v);
        }
        if (inBounds && check->solve() == LpInterface::Optimal) {
            return FixedSolution{check->getObjectiveValue(), check->getColSol()};
        }
        for (int j = 0; j < n; ++j)
            if (integral(j)) check->setColBounds(j, lower[static_cast<std::size_t>(j)], upper[static_cast<std::size_t>(j)]);
    }
    return std::nullopt;
}

}  // namespace tarvek::lp
