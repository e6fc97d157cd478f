#include "solver/PrimalHeuristic.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "master/Master.hpp"
#include "master/MasterRules.hpp"
#include "master/NodeServices.hpp"
#include "master/Row.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Settings.hpp"
#include "solver/Solution.hpp"

namespace tarvek {

namespace {

using numeric::kSameObjectiveTolerance;
using numeric::kFixTolerance;
constexpr std::uint32_t kMinMipStallLimit = 20;
// Column-generation iterations of a first-solution dive step (and of the solve before its
// first step), phase I aside.
constexpr std::uint32_t kFirstSolutionIterations = 30;
// The same for the quick dive that comes first.
constexpr std::uint32_t kFirstSolutionQuickIterations = 5;
// The path columns a first-solution dive keeps in the LP beside its basic and nonzero ones: per
// row, and at least.
constexpr std::size_t kFirstSolutionColumnsPerRow = 10;
constexpr std::size_t kFirstSolutionMinColumns = 2000;
// Limited-discrepancy dives in a row without a better solution after which a first-solution
// search stops.
constexpr std::uint32_t kFirstSolutionIdleDives = 8;
// The most dives of a first-solution search (its deadline ends it sooner as a rule).
constexpr std::uint32_t kFirstSolutionMaxDives = 200;
// The fractional part from which a first-solution dive step fixes a column together with others.
constexpr double kFirstSolutionNearOne = 0.9;
// The same for the quick dive.
constexpr double kFirstSolutionHalfWay = 0.5;

std::string_view statusWord(PrimalHeuristic::Status status) {
    switch (status) {
        case PrimalHeuristic::Status::Feasible:
            return "Feasible";
        case PrimalHeuristic::Status::TimeLimit:
            return "TimeLimit";
        case PrimalHeuristic::Status::Infeasible:
            return "Infeasible";
        case PrimalHeuristic::Status::IterationLimit:
            return "IterationLimit";
        default:
            return "";
    }
}

bool isIntegralDomain(model::Variable::Domain domain) {
    return domain == model::Variable::Domain::Binary || domain == model::Variable::Domain::Integer;
}

// floor(b - 0.2 b (1 - E)) in double precision, kept within the unsigned 32-bit range.
std::uint32_t shrink(double b, double emphasis) noexcept {
    const double value = std::floor(std::fma(-(0.2 * b), 1.0 - emphasis, b));
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

bool PrimalHeuristic::MipStall::onEvent(lp::LpInterface::MipEvent event,
                                        double primalBound) noexcept {
    if (event == lp::LpInterface::MipEvent::ImprovingSolution) {
        if (startBound - primalBound >= kSameObjectiveTolerance) count = 0;
        return false;
    }
    return count++ > limit;
}

PrimalHeuristic::PrimalHeuristic(const SearchServices& services, SolutionContainer& solutions, Master& master,
                                 Brancher& brancher, BranchNodeInterface& node)
    : logger_(services.logger),
      settings_(services.settings),
      context_(services.context),
      start_(services.start),
      exec_(services.exec),
      lp_(services.lp),
      solutions_(solutions),
      globalUpperBound_(services.upperBound),
      variableDomains_(services.variableDomains),
      graphModels_(services.graphModels),
      dataMapper_(services.dataMapper),
      master_(master),
      brancher_(brancher),
      lpBuilder_(services.logger, services.settings, services.exec, services.dataMapper, services.lp,
                 services.graphModels),
      node_(node) {}

PrimalHeuristic::PrimalHeuristic(const PrimalHeuristic& parent, Master& master, Brancher& brancher,
                                 BranchNodeInterface& node)
    : logger_(parent.logger_),
      settings_(parent.settings_),
      context_(parent.context_),
      start_(parent.start_),
      exec_(parent.exec_),
      lp_(parent.lp_),
      solutions_(parent.solutions_),
      globalUpperBound_(parent.globalUpperBound_),
      variableDomains_(parent.variableDomains_),
      graphModels_(parent.graphModels_),
      dataMapper_(parent.dataMapper_),
      master_(master),
      brancher_(brancher),
      lpBuilder_(parent.lpBuilder_),
      node_(node),
      budgets_(parent.budgets_),
      misses_(parent.misses_) {}

// ---------------------------------------------------------------------------------------------
// Scheduling

std::uint32_t PrimalHeuristic::rootBudget(std::uint32_t setting, std::uint64_t rootEffort,
                                          double emphasis) noexcept {
    const std::uint64_t x = std::max<std::uint64_t>(setting / 4, rootEffort);
    return std::min(shrink(static_cast<double>(x), emphasis), setting);
}

std::uint32_t PrimalHeuristic::decayedBudget(std::uint32_t budget, double emphasis) noexcept {
    return shrink(static_cast<double>(budget), emphasis);
}

std::uint32_t PrimalHeuristic::stallLimit(std::uint32_t budget) noexcept {
    return budget <= 119 ? 5 : budget / 20;
}

std::vector<std::uint32_t> PrimalHeuristic::discrepancySteps(std::uint32_t budget,
                                                             std::uint32_t d) {
    std::vector<std::uint32_t> steps;
    if (d == 0 || budget == 1) return steps;
    const std::uint64_t s = budget / (std::uint64_t{d} + 1);
    for (std::uint64_t k = 1; k <= d; ++k) steps.push_back(static_cast<std::uint32_t>(k * s));
    return steps;
}

double PrimalHeuristic::gapPercent(double lower, double upper) noexcept {
    if (std::abs(lower + numeric::kInfinity) <= 1e-4 ||
        std::abs(upper - numeric::kInfinity) <= 1e-4)
        return 1e32;
    if (std::abs(std::abs(upper) - std::abs(lower)) <= 1e-4 && std::abs(upper) <= 1e-4) return 0.0;
    if (lower * upper <= -1e-4) return 100.0;
    return 100.0 * std::abs(upper - lower) / std::max(1.0, std::abs(upper));
}

void PrimalHeuristic::runDue(Heuristic h, bool due, Status& result,
                             const std::function<Status(std::uint32_t)>& run) {
    if (!due) {
        ++misses_[h];
        return;
    }
    // Every second miss in a row shrinks the budget of a heuristic that keeps failing.
    if (misses_[h] != 0 && misses_[h] % 2 == 0) {
        misses_[h] = 0;
        budgets_[h] = decayedBudget(budgets_[h], settings_.MIPHeuristicEmphasis);
    }
    result = run(budgets_[h]);
}

PrimalHeuristic::Status PrimalHeuristic::solve() {
    const AddSeconds addSeconds{*this};

    const double emphasis = settings_.MIPHeuristicEmphasis;
    const std::uint32_t id = node_.id();
    if (id == 0) {
        const std::uint64_t m = master_.iterations();
        budgets_[Dive] = rootBudget(settings_.PrimalHeu_DiveMaxIterations, 2 * m, emphasis);
        budgets_[RestrictedMip] =
            rootBudget(settings_.PrimalHeu_RestrictedMipMaxIterations, 20 * m, emphasis);
        budgets_[Rins] = rootBudget(settings_.PrimalHeu_RinsMaxIterations, 20 * m, emphasis);
        budgets_[Rens] = rootBudget(settings_.PrimalHeu_RensMaxIterations, 20 * m, emphasis);
    }
    const auto due = [id](std::uint32_t frequency) {
        return frequency != 0 && id % frequency == 0;
    };
    Status result = Status::Feasible;
    runDue(Dive, due(settings_.PrimalHeu_DiveFrequency), result,
           [this](std::uint32_t b) { return dives(b); });
    if (result == Status::TimeLimit) return result;
    runDue(Rins, due(settings_.PrimalHeu_RinsFrequency) && !solutions_.empty(), result,
           [this](std::uint32_t b) { return rins(b); });
    if (result == Status::TimeLimit) return result;
    runDue(Rens, due(settings_.PrimalHeu_RensFrequency), result,
           [this](std::uint32_t b) { return rens(b); });
    if (result == Status::TimeLimit) return result;
    runDue(RestrictedMip, due(settings_.PrimalHeu_RestrictedMipFrequency), result,
           [this](std::uint32_t b) { return restrictedMaster(b); });
    if (id == 0)
        for (std::uint32_t& b : budgets_) b /= 2;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Progress lines

void PrimalHeuristic::printStatus(std::uint32_t iteration) const {
    const double upper = globalUpperBound_.value();
    const double local = node_.getLocalLowerBound();
    const double objective = lp_.getObjectiveValue();
    logger_.info(
        "Dive {:d}({:d}), GUB={:}, GLB={:}, GGap={:}%, LLB={:}, LGap={:}%, #col={:d}, #row={:d}, "
        "TotalTime={:}",
        node_.id(), iteration, numeric::formatDoubleStr(upper), numeric::formatDoubleStr(local),
        numeric::formatDoubleStr(gapPercent(local, upper)), numeric::formatDoubleStr(objective),
        numeric::formatDoubleStr(gapPercent(objective, upper)), lp_.getNumCols(), lp_.getNumRows(),
        Timer::getDurationStr(Timer::seconds(start_, Timer::now())));
}

void PrimalHeuristic::printStatusReason(std::string_view name, Status status,
                                        std::uint32_t count) const {
    const double upper = globalUpperBound_.value();
    const double local = node_.getLocalLowerBound();
    logger_.info("{} {:d}({:d}), Status={:}, GUB={:}, GLB={:}, GGap={:}%, TotalTime={:}", name,
                 node_.id(), count, statusWord(status), numeric::formatDoubleStr(upper),
                 numeric::formatDoubleStr(local),
                 numeric::formatDoubleStr(gapPercent(local, upper)),
                 Timer::getDurationStr(Timer::seconds(start_, Timer::now())));
}

// ---------------------------------------------------------------------------------------------
// Dives

PrimalHeuristic::Status PrimalHeuristic::dives(std::uint32_t budget) {
    const std::uint32_t discrepancies = settings_.PrimalHeu_DiveLdsMaxDiscrepancies;
    const std::uint32_t restarts = settings_.PrimalHeu_DiveMaxRestarts;
    // A dive's master solves would overwrite what the node's own solve left for the caller.
    const std::optional<InfeasibilityReport> report = master_.phaseIReport();
    const RunStatistics statistics = context_.statistics;
    Status result = Status::Feasible;
    if (discrepancies != 0) {
        // L + 1 dives, counted in 32 bits: the largest L wraps to none.
        const std::uint32_t count = discrepancies + 1;
        for (std::uint32_t d = 0; d < count; ++d) {
            result = dive(budget, d);
            if (result == Status::GapClosed || result == Status::TimeLimit) break;
        }
    } else {
        for (std::uint32_t r = 0; r < restarts; ++r) {
            result = dive(budget, 0);
            // Past the time limit no later dive can find anything either.
            if (result == Status::GapClosed || result == Status::TimeLimit) break;
        }
    }
    master_.restorePhaseIReport(report);
    context_.statistics = statistics;
    return result;
}

PrimalHeuristic::Status PrimalHeuristic::firstSolutionDive(bool quick, const std::function<bool()>& enough) {
    const AddSeconds addSeconds{*this};
    const std::optional<InfeasibilityReport> report = master_.phaseIReport();
    const RunStatistics statistics = context_.statistics;
    const Counters misses = misses_;
    struct Restore {
        PrimalHeuristic& h;
        const std::optional<InfeasibilityReport>& report;
        const RunStatistics& statistics;
        const Counters& misses;
        ~Restore() {
            h.master_.setFirstSolutionMode(false);
            h.master_.setIsHeuristic(false);
            h.firstSolution_ = false;
            h.flipSteps_.clear();
            h.master_.restorePhaseIReport(report);
            h.context_.statistics = statistics;
            h.misses_ = misses;
        }
    } restore{*this, report, statistics, misses};
    master_.setFirstSolutionMode(true, quick ? kFirstSolutionQuickIterations : kFirstSolutionIterations, !quick);
    firstSolution_ = true;
    // The deadline stopped the node's column generation anywhere, phase I included: it goes on
    // in the dive's cheap mode first, for an LP solution to round.
    master_.setIsHeuristic(true);
    // The node's branch rows keep the dives inside its subtree, where a node deep in the tree
    // often leaves the roundings no solution (every step up found infeasible, a 50-customer
    // search without a solution at its limit); the dives look for a solution of the whole model,
    // as the MIP after them does. The rows come back when the dives end.
    std::vector<std::uint32_t> branchRows;
    for (int r = 0; r < lp_.getNumRows(); ++r) {
        const std::uint32_t row = dataMapper_.lpRowIndexToRowIndex(r);
        if (dataMapper_.getRow(row).type == Row::Type::Branch) branchRows.push_back(row);
    }
    const auto restoreBranchRows = [&] {
        if (branchRows.empty()) return;
        std::vector<std::uint32_t> missing;
        for (const std::uint32_t row : branchRows)
            if (!dataMapper_.rowIndexToLpRowIndexExists(row)) missing.push_back(row);
        branchRows.clear();
        lpBuilder_.addRows(missing, 0, false);
        if (lp_.solve() == lp::LpInterface::Error) throw std::domain_error("LP error in primal heuristic");
    };
    Status result = Status::Infeasible;
    try {
        if (!branchRows.empty()) lpBuilder_.removeRows(branchRows, false);
        result = firstSolutionDives(quick, enough);
    } catch (...) {
        restoreBranchRows();
        throw;
    }
    restoreBranchRows();
    // The master stores every integral LP solution it meets, also in a solve that ends at its
    // iteration cap or a dive that then runs out of candidates: the search had none before.
    if (!solutions_.empty()) result = Status::Feasible;
    logger_.info("Time limit: the dives ended {}", statusWord(result));
    return result;
}

PrimalHeuristic::Status PrimalHeuristic::firstSolutionDives(bool quick, const std::function<bool()>& enough) {
    Status result = Status::Infeasible;
    const Master::Status status = master_.solve();
    if (status == Master::Status::TimeLimit) {
        result = Status::TimeLimit;
    } else if (status == Master::Status::Feasible) {
        result = Status::Feasible;
    } else if (status != Master::Status::Infeasible && !master_.inPhaseI() &&
               lp_.solve() == lp::LpInterface::Optimal) {
        trimFirstSolutionLp();
        if (quick) {
            // Every column half way up fixed together and a few pricing iterations a step: a
            // crude solution in a fraction of the time, also at 100 customers on a loaded
            // machine, where a careful dive may not end within the time.
            together_ = kFirstSolutionHalfWay;
            result = dive(std::numeric_limits<std::uint32_t>::max(), 0);
            together_ = kFirstSolutionNearOne;
            return result;
        }
        const auto goOn = [&] {
            return result != Status::TimeLimit && result != Status::GapClosed && !context_.deadline.passed() &&
                   !(enough && enough());
        };
        together_ = kFirstSolutionNearOne;
        result = dive(std::numeric_limits<std::uint32_t>::max(), 0);
        // The time left before the deadline goes to limited-discrepancy dives: one forbids, at
        // each step it names, the column that the step would fix first, and dives on as before.
        // Fewest flips first: each step of the first dive once, then each dive's later steps
        // once more, and so on. Each solution found is stored; the dives end when none is left
        // or at the deadline, or once the solution is good `enough`: the search gets the time
        // back, for a proof as a rule.
        std::deque<std::vector<std::uint32_t>> queue;
        const auto enqueue = [&](const std::vector<std::uint32_t>& flips, std::uint32_t steps) {
            for (std::uint32_t k = flips.empty() ? 0 : flips.back() + 1; k < steps; ++k) {
                queue.push_back(flips);
                queue.back().push_back(k);
            }
        };
        enqueue({}, lastDiveSteps_);
        // Dives that keep finding nothing better leave the time to the MIP and the search.
        std::uint32_t idle = 0;
        for (std::uint32_t dives = 2; !queue.empty() && dives < kFirstSolutionMaxDives &&
                                      idle < kFirstSolutionIdleDives && goOn();
             ++dives) {
            flipSteps_ = std::move(queue.front());
            queue.pop_front();
            const double before = globalUpperBound_.value();
            result = dive(std::numeric_limits<std::uint32_t>::max(), 0);
            idle = globalUpperBound_.value() < before - kSameObjectiveTolerance ? 0 : idle + 1;
            enqueue(flipSteps_, lastDiveSteps_);
        }
        flipSteps_.clear();
    }
    return result;
}

std::size_t PrimalHeuristic::firstSolutionColumns(int rows) noexcept {
    return std::max(kFirstSolutionMinColumns, kFirstSolutionColumnsPerRow * static_cast<std::size_t>(std::max(rows, 0)));
}

std::vector<int> PrimalHeuristic::columnsFarFromOptimum(lp::LpInterface& lp, DataMapper& dataMapper,
                                                        std::optional<std::size_t> keepColumns) {
    const int n = lp.getNumCols();
    const std::size_t keep = keepColumns ? *keepColumns : firstSolutionColumns(lp.getNumRows());
    if (static_cast<std::size_t>(n) <= keep) return {};
    std::vector<lp::LpInterface::BasisStatus> basis, rowBasis;
    if (!lp.getBasisStatus(basis, rowBasis) || basis.size() != static_cast<std::size_t>(n)) return {};
    const std::vector<double>& values = lp.getColSol();
    const std::vector<double>& reduced = lp.getReducedSol();
    if (values.size() != basis.size() || reduced.size() != basis.size()) return {};
    std::vector<std::pair<double, int>> removable;
    for (int j = 0; j < n; ++j) {
        const auto u = static_cast<std::size_t>(j);
        const Column& column = dataMapper.getColumn(dataMapper.lpColIndexToColIndex(j));
        if (column.type != Column::Type::Path || basis[u] == lp::LpInterface::BasisStatus::Basic ||
            std::abs(values[u]) > numeric::kZeroTolerance || column.lb != 0.0)
            continue;
        removable.emplace_back(reduced[u], j);
    }
    const std::size_t kept = static_cast<std::size_t>(n) - removable.size();
    const std::size_t cheapest = kept >= keep ? 0 : keep - kept;
    if (removable.size() <= cheapest) return {};
    std::nth_element(removable.begin(), removable.begin() + static_cast<std::ptrdiff_t>(cheapest), removable.end());
    std::vector<int> far;
    far.reserve(removable.size() - cheapest);
    for (std::size_t k = cheapest; k < removable.size(); ++k) far.push_back(removable[k].second);
    return far;
}

void PrimalHeuristic::trimFirstSolutionLp() {
    // Every step of the dive solves the LP again, and the rescue MIP after it solves the LP's
    // columns: tens of thousands of them after a long root make both slow, though the columns
    // far from the LP's optimum in reduced cost take no part in a solution near it. Nonbasic
    // columns at 0 leave the LP's optimum as it is; pricing brings back any that a step needs.
    const std::vector<int> far = columnsFarFromOptimum(lp_, dataMapper_);
    if (far.empty()) return;
    std::vector<std::uint32_t> out;
    out.reserve(far.size());
    for (const int j : far) out.push_back(dataMapper_.lpColIndexToColIndex(j));
    logger_.debug("Time limit: {} of the LP's {} columns out for the dive", out.size(), lp_.getNumCols());
    lpBuilder_.removeCols(out);
    if (lp_.solve() == lp::LpInterface::Error) throw std::domain_error("LP error in primal heuristic");
}

bool PrimalHeuristic::isIllegalPathCandidate(const Brancher::Candidate& candidate) const {
    if (candidate.type != Brancher::Candidate::Type::Path || !candidate.column) return false;
    const Column& column = dataMapper_.getColumn(*candidate.column);
    return column.graphModelId && graphModels_.at(*column.graphModelId).isIllegalPath(column.edges);
}

Brancher::Candidates PrimalHeuristic::pickFirstSolutionCandidates(
    const Brancher::Candidates& all,
    const std::function<bool(const Brancher::Candidate&)>& illegal, double together,
    const std::function<double(const Brancher::Candidate&)>& agreement) {
    // Every column at least `together` of the way to its next integer goes up at once: on
    // partitioning rows columns half way up share no row. Without one, the column nearest to its
    // next integer goes up alone, and pricing after it mends the rest around the fixed route.
    // Columns half way up, rounded together, fix at once routes the LP only half holds, and the
    // LP after them (hundreds of units dearer on long routes) leaves single-customer routes for
    // what they do not cover: a careful dive takes only those near one together. A flow's branch row (the candidate farthest from an integer)
    // settles less per step. A path that repeats a forbidden vertex covers that vertex twice:
    // up, it leaves the LP a row that no column the master prices mends. Where the LP spreads
    // long routes over many columns of small value, the largest of them is as often as not a
    // route the LP hardly follows; `agreement` picks the one whose edges it follows most.
    Brancher::Candidates picked;
    const std::pair<double, Brancher::Candidate>* nearestUp = nullptr;
    double nearestUpAgreement = -std::numeric_limits<double>::infinity();
    const std::pair<double, Brancher::Candidate>* farthest = nullptr;
    const std::pair<double, Brancher::Candidate>* largestIllegal = nullptr;
    const auto distance = [](double value) {
        const double part = value - std::floor(value);
        return std::min(part, 1.0 - part);
    };
    for (const auto& entry : all) {
        if (illegal(entry.second)) {
            if (largestIllegal == nullptr || entry.first > largestIllegal->first) largestIllegal = &entry;
            continue;
        }
        const Brancher::Candidate::Type type = entry.second.type;
        const double part = entry.first - std::floor(entry.first);
        if (type == Brancher::Candidate::Type::Path || type == Brancher::Candidate::Type::Variable) {
            if (part >= together) picked.push_back(entry);
            // A variable (and any column without `agreement`) rates as far up as it is.
            const double rate = agreement && type == Brancher::Candidate::Type::Path ? agreement(entry.second) : part;
            if (nearestUp == nullptr || rate > nearestUpAgreement ||
                (rate == nearestUpAgreement && part > nearestUp->first - std::floor(nearestUp->first))) {
                nearestUp = &entry;
                nearestUpAgreement = rate;
            }
        }
        if (farthest == nullptr || distance(entry.first) > distance(farthest->first)) farthest = &entry;
    }
    if (!picked.empty()) return picked;
    if (nearestUp != nullptr) return {*nearestUp};
    if (farthest != nullptr) return {*farthest};
    if (largestIllegal != nullptr) return {*largestIllegal};
    return {};
}

std::vector<double> PrimalHeuristic::edgeAgreements(const std::vector<double>& values, DataMapper& dataMapper,
                                                    const std::vector<model::GraphModel>& graphModels) {
    // Flows per (graph, edge) of the columns in the LP's solution: a few hundred columns of a few
    // dozen edges at most.
    std::unordered_map<std::uint64_t, double> flows;
    const auto key = [](model::GraphId graph, model::EdgeId edge) {
        return (static_cast<std::uint64_t>(graph) << 32) | static_cast<std::uint64_t>(edge);
    };
    const auto pathColumn = [&](std::size_t j) -> const Column* {
        std::uint32_t index = 0;
        try {
            index = dataMapper.lpColIndexToColIndex(static_cast<int>(j));
        } catch (const std::domain_error&) {
            // A phase-I artificial column.
            return nullptr;
        }
        const Column& column = dataMapper.getColumn(index);
        if (column.type != Column::Type::Path || !column.graphModelId ||
            graphModels.at(*column.graphModelId).graph == nullptr)
            return nullptr;
        return &column;
    };
    for (std::size_t j = 0; j < values.size(); ++j) {
        if (values[j] <= numeric::kZeroTolerance) continue;
        const Column* column = pathColumn(j);
        if (column == nullptr) continue;
        const model::GraphId graph = graphModels.at(*column->graphModelId).graph->getGraphId();
        for (std::size_t k = 0; k < column->edges.size(); ++k)
            flows[key(graph, column->edges[k])] += values[j] * column->edgeWeight(k);
    }
    std::vector<double> agreements(values.size(), 0.0);
    for (std::size_t j = 0; j < values.size(); ++j) {
        if (values[j] <= numeric::kZeroTolerance) continue;
        const Column* column = pathColumn(j);
        if (column == nullptr || column->edges.empty()) continue;
        const model::GraphId graph = graphModels.at(*column->graphModelId).graph->getGraphId();
        double sum = 0.0;
        for (const model::EdgeId edge : column->edges) sum += flows[key(graph, edge)];
        agreements[j] = sum / static_cast<double>(column->edges.size());
    }
    return agreements;
}

Brancher::Candidates PrimalHeuristic::firstSolutionCandidates() const {
    const std::vector<double> agreements = edgeAgreements(lp_.getColSol(), dataMapper_, graphModels_);
    return pickFirstSolutionCandidates(
        brancher_.getFractionalVariables(lp_, std::numeric_limits<std::uint64_t>::max(), true),
        [this](const Brancher::Candidate& candidate) { return isIllegalPathCandidate(candidate); }, together_,
        [&](const Brancher::Candidate& candidate) {
            if (!candidate.column) return 0.0;
            const std::optional<int> j = dataMapper_.findColIndexToLpColIndex(*candidate.column);
            return j && static_cast<std::size_t>(*j) < agreements.size() ? agreements[static_cast<std::size_t>(*j)]
                                                                         : 0.0;
        });
}

bool PrimalHeuristic::flipDiveDecision(Brancher::Decision& decision) noexcept {
    return std::visit(
        [](auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Brancher::VariableDecision> ||
                          std::is_same_v<D, Brancher::PathDecision>) {
                d.value -= 1.0;
                d.isDown = true;
                return true;
            } else {
                return false;
            }
        },
        decision);
}

PrimalHeuristic::Status PrimalHeuristic::dive(std::uint32_t budget, std::uint32_t discrepancies) {
    if (budget == 0) {
        ++misses_[Dive];
        return Status::IterationLimit;
    }
    master_.setIsHeuristic(true);
    const std::vector<std::uint32_t> flipSteps = discrepancySteps(budget, discrepancies);
    const std::uint32_t stall = stallLimit(budget);
    const bool root = node_.id() == 0;

    DiveChanges changes;
    for (int r = 0; r < lp_.getNumRows(); ++r)
        changes.lpRowsBefore.push_back(dataMapper_.lpRowIndexToRowIndex(r));
    for (int c = 0; c < lp_.getNumCols(); ++c)
        changes.lpColumnsBefore.push_back(dataMapper_.lpColIndexToColIndex(c));
    int lastCount = lp_.getNumCols();
    std::uint32_t lastGrowth = 0;
    std::uint32_t flips = 0;
    std::uint32_t j = 0;
    Status result = Status::IterationLimit;
    try {
        for (;; ++j) {
            master_.setIsHeuristic(true);
            const std::uint32_t every = settings_.PrimalHeu_DivePrintFrequency;
            if (every != 0 && ((settings_.Master_PrintFrequency != 0 &&
                                (root || !settings_.Master_PrintOnlyRoot)) ||
                               j == 0 || j % every == 0))
                printStatus(j);
            // A solution without candidates (integral flows over a path that repeats a vertex, say)
            // leaves the dive nothing to round: it ends there rather than ending the search.
            const Brancher::Candidates candidates =
                firstSolution_ ? firstSolutionCandidates() : brancher_.getDiveCandidates(lp_);
            if (candidates.empty()) {
                result = Status::IterationLimit;
                break;
            }
            Master::Status status = Master::Status::Running;
            if (firstSolution_) {
                status = firstSolutionStep(candidates, changes,
                                           std::find(flipSteps_.begin(), flipSteps_.end(), j) != flipSteps_.end());
            } else {
                Brancher::Decision decision =
                    brancher_.createChild(lp_, brancher_.findDiveCandidates(lp_, candidates, 1)[0]);
                if (flips < discrepancies &&
                    std::find(flipSteps.begin(), flipSteps.end(), j) != flipSteps.end() &&
                    flipDiveDecision(decision))
                    ++flips;
                applyDiveDecision(decision, changes);
                status = master_.solve();
            }
            bool ended = true;
            switch (status) {
                case Master::Status::Feasible:
                    result = Status::Feasible;
                    break;
                case Master::Status::Infeasible:
                    result = Status::Infeasible;
                    break;
                case Master::Status::GapLimit:
                    result = Status::GapClosed;
                    break;
                case Master::Status::TimeLimit:
                    result = Status::TimeLimit;
                    break;
                case Master::Status::IterationLimit:
                    ended = master_.isFeasibleSolution();
                    if (ended) result = Status::Feasible;
                    // A phase I that gave up left the LP no solution to round further.
                    if (!ended && firstSolution_ && master_.phaseIStalled()) {
                        ended = true;
                        result = Status::Infeasible;
                    }
                    break;
                default:
                    ended = false;
                    break;
            }
            if (ended) break;
            // A first-solution dive whose LP costs as much as the best solution known leads to
            // nothing better: the next dive gets the time.
            if (firstSolution_ && !solutions_.empty() &&
                lp_.getObjectiveValue() >= globalUpperBound_.value() - kSameObjectiveTolerance) {
                result = Status::Infeasible;
                break;
            }
            if (!root) {
                const int c = lp_.getNumCols();
                if (c > lastCount) {
                    lastCount = c;
                    lastGrowth = j;
                } else if (j - lastGrowth > stall) {
                    result = Status::IterationLimit;
                    break;
                } else {
                    lastCount = c;
                }
            }
            if (j == budget - 1) {
                result = Status::IterationLimit;
                break;
            }
        }
    } catch (...) {
        // The search ends with the exception; the LP still goes back to its node.
        restoreLp(changes);
        master_.setIsHeuristic(false);
        throw;
    }

    // A dive that ended on a step's result took that step; one that ran out of candidates did not.
    lastDiveSteps_ = result == Status::IterationLimit ? j : j + 1;
    const double objective = lp_.getObjectiveValue();
    if (result != Status::Feasible ||
        objective - globalUpperBound_.value() >= kSameObjectiveTolerance)
        ++misses_[Dive];
    else
        misses_[Dive] = 0;
    cleanupLp(changes);
    if (settings_.PrimalHeu_DivePrintFrequency != 0) {
        const std::string name =
            discrepancies != 0 ? "LDS Dive(d=" + std::to_string(flips) + ")" : "Dive Completed";
        printStatusReason(name, result, j);
    }
    return result;
}

Master::Status PrimalHeuristic::firstSolutionStep(const Brancher::Candidates& candidates, DiveChanges& changes,
                                                  bool flip) {
    const std::size_t mark = changes.bounds.size();
    const auto round = [&](const std::pair<double, Brancher::Candidate>& entry, bool down) {
        Brancher::Decision decision =
            brancher_.createChild(lp_, Brancher::DiveCandidate{0.0, 0, entry.second, std::ceil(entry.first)});
        if (down) flipDiveDecision(decision);
        applyDiveDecision(decision, changes);
    };
    // Candidates are columns, whose decisions change bounds only, or one candidate.
    const auto undo = [&] {
        while (changes.bounds.size() > mark) {
            restoreBound(changes.bounds.back());
            changes.bounds.pop_back();
        }
        master_.setIsHeuristic(true);
    };
    // Infeasible, or a phase I that gave up: the roundings left nothing the columns mend.
    const auto failed = [this](Master::Status status) {
        return status == Master::Status::Infeasible ||
               (status == Master::Status::IterationLimit && master_.phaseIStalled());
    };
    logger_.debug("Time limit: a dive step {} {} column(s), the first at {:.3f}", flip ? "forbids" : "fixes",
                  flip ? 1 : candidates.size(), candidates.front().first);
    if (flip || (candidates.size() == 1 && isIllegalPathCandidate(candidates.front().second))) {
        round(candidates.front(), true);
        return master_.solve();
    }
    for (const auto& entry : candidates) round(entry, false);
    Master::Status status = master_.solve();
    if (!failed(status) || changes.bounds.size() == mark) return status;
    // Several roundings together may leave no solution where one does (a fleet bound the rounded
    // columns use up, say): the step goes back and rounds the first alone.
    if (candidates.size() > 1) {
        undo();
        round(candidates.front(), false);
        status = master_.solve();
        if (!failed(status)) return status;
    }
    // A column that no solution of the restricted master can use goes down instead: a step of
    // the dive still, and one that the LP of a young master, far from its optimum, often needs.
    undo();
    round(candidates.front(), true);
    return master_.solve();
}

void PrimalHeuristic::restoreBound(const ColIndexBounds& bounds) {
    Column& column = dataMapper_.getColumn(bounds.column);
    column.lb = bounds.lower;
    column.ub = bounds.upper;
    if (const std::optional<int> lpColumn = dataMapper_.findColIndexToLpColIndex(bounds.column))
        lp_.setColBounds(*lpColumn, bounds.lower, bounds.upper);
}

void PrimalHeuristic::applyDiveDecision(Brancher::Decision& decision, DiveChanges& changes) {
    Brancher::addBranchRow(lp_, decision, dataMapper_, graphModels_);
    std::visit(
        [&](auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Brancher::RowSubproblemDecision> ||
                          std::is_same_v<D, Brancher::RowVertexDecision> ||
                          std::is_same_v<D, Brancher::RowEdgeDecision>) {
                if (!d.rowIndex) return;
                const auto row = static_cast<std::uint32_t>(*d.rowIndex);
                changes.rows.push_back(row);
                lpBuilder_.addRows({row}, 0, false);
            } else if constexpr (std::is_same_v<D, Brancher::VariableDecision> ||
                                 std::is_same_v<D, Brancher::PathDecision>) {
                std::uint32_t column = 0;
                if constexpr (std::is_same_v<D, Brancher::VariableDecision>) {
                    column = dataMapper_.varIdToColIndex(d.variableId);
                } else {
                    column = d.column;
                }
                const int lpColumn = dataMapper_.colIndexToLpColIndex(column);
                Column& pool = dataMapper_.getColumn(column);
                changes.bounds.push_back({column, pool.lb, pool.ub});
                const double lower = d.isDown ? d.lower : d.value;
                const double upper = d.isDown ? d.value : d.upper;
                lp_.setColBounds(lpColumn, lower, upper);
                pool.lb = lower;
                pool.ub = upper;
            }
        },
        decision);
}

void PrimalHeuristic::restoreLp(DiveChanges& changes) {
    // Rows: out goes every row the LP did not hold before the dive (its branch rows, lazy rows
    // that column generation added); back come the lazy rows it took out.
    std::vector<char> before(dataMapper_.rowPoolSize(), 0);
    for (const std::uint32_t r : changes.lpRowsBefore) before[r] = 1;
    std::vector<std::uint32_t> extra;
    for (int r = 0; r < lp_.getNumRows(); ++r) {
        const std::uint32_t row = dataMapper_.lpRowIndexToRowIndex(r);
        if (row >= before.size() || before[row] == 0) extra.push_back(row);
    }
    lpBuilder_.removeRows(extra, false);
    std::vector<std::uint32_t> missing;
    for (const std::uint32_t r : changes.lpRowsBefore)
        if (!dataMapper_.rowIndexToLpRowIndexExists(r)) missing.push_back(r);
    lpBuilder_.addRows(missing, 0, false);
    // Backwards: a column changed twice gets the bounds it had before its first change.
    for (auto it = changes.bounds.rbegin(); it != changes.bounds.rend(); ++it) restoreBound(*it);
    std::vector<std::uint32_t> columns;
    for (const std::uint32_t c : changes.lpColumnsBefore)
        if (!dataMapper_.findColIndexToLpColIndex(c)) columns.push_back(c);
    lpBuilder_.addCols(columns, 0, false);
    changes = DiveChanges{};
}

void PrimalHeuristic::cleanupLp(DiveChanges& changes) {
    restoreLp(changes);
    if (lp_.solve() == lp::LpInterface::Error)
        throw std::domain_error("LP error in primal heuristic");
    master_.setIsHeuristic(false);
}

// ---------------------------------------------------------------------------------------------
// Restricted MIP, RINS and RENS

bool PrimalHeuristic::isMipSolverSupported() const {
    const auto type = static_cast<unsigned>(lp_.getLpType());
    return type <= 3;
}

model::Variable::Domain PrimalHeuristic::getVariableDomain(int lpColumn) const {
    const std::uint32_t index = dataMapper_.lpColIndexToColIndex(lpColumn);
    const Column& column = dataMapper_.getColumn(index);
    if (column.type == Column::Type::Variable)
        return variableDomains_.at(dataMapper_.colIndexToVarId(index));
    if (column.type == Column::Type::Path) return graphModels_.at(*column.graphModelId).domain;
    return model::Variable::Domain::Continuous;
}

void PrimalHeuristic::setIntegrality(lp::LpInterface& mip) const {
    const int n = mip.getNumCols();
    std::vector<int> mask(static_cast<std::size_t>(n), 0);
    std::vector<model::Variable::Domain> domains(static_cast<std::size_t>(n),
                                                 model::Variable::Domain::Continuous);
    for (int i = 0; i < n; ++i) {
        const model::Variable::Domain domain = getVariableDomain(i);
        if (isIntegralDomain(domain)) {
            mask[static_cast<std::size_t>(i)] = 1;
            domains[static_cast<std::size_t>(i)] = domain;
        }
        // A path that repeats a vertex its graph model forbids is a column of the relaxation
        // only, never part of a solution.
        const Column& column = dataMapper_.getColumn(dataMapper_.lpColIndexToColIndex(i));
        if (column.type == Column::Type::Path &&
            graphModels_.at(*column.graphModelId).isIllegalPath(column.edges))
            mip.setColBounds(i, 0.0, 0.0);
    }
    mip.changeColsIntegrality(mask, domains);
    lp::tightenIntegralUpperBounds(mip, domains);
}

std::vector<double> PrimalHeuristic::buildIncumbentColValues() const {
    return incumbentColValues(lp_, dataMapper_, solutions_);
}

std::vector<double> PrimalHeuristic::incumbentColValues(lp::LpInterface& lp, DataMapper& dataMapper,
                                                        const SolutionContainer& solutions) {
    const int n = lp.getNumCols();
    std::vector<double> values(static_cast<std::size_t>(n), 0.0);
    const std::optional<Solution> incumbent = solutions.best();
    if (!incumbent) return values;
    std::vector<char> used(incumbent->paths.size(), 0);
    for (int i = 0; i < n; ++i) {
        const Column& column = dataMapper.getColumn(dataMapper.lpColIndexToColIndex(i));
        if (column.type != Column::Type::Path || !column.graphModelId) continue;
        for (std::size_t k = 0; k < incumbent->paths.size(); ++k) {
            const Solution::Path& path = incumbent->paths[k];
            if (std::abs(path.cost - column.cost) > kSameObjectiveTolerance ||
                path.edges != column.edges || path.graphModelId != *column.graphModelId)
                continue;
            if (used[k] == 0) {
                values[static_cast<std::size_t>(i)] = path.value;
                used[k] = 1;
            }
            break;
        }
    }
    for (const Solution::Variable& v : incumbent->variables) {
        const std::optional<int> lpColumn =
            dataMapper.findColIndexToLpColIndex(dataMapper.varIdToColIndex(v.variableId));
        if (lpColumn && *lpColumn < n) values[static_cast<std::size_t>(*lpColumn)] = v.value;
    }
    return values;
}

double PrimalHeuristic::remainingSeconds() const {
    double remaining = std::numeric_limits<double>::infinity();
    if (settings_.TimeLimit != 0)
        remaining = static_cast<double>(settings_.TimeLimit) - Timer::seconds(start_, Timer::now());
    if (context_.deadline.isSet())
        remaining = std::min(remaining, context_.deadline.remainingSeconds());
    return remaining;
}

void PrimalHeuristic::setParams(lp::LpInterface& mip, std::uint32_t budget, double remaining) const {
    // The heuristic's budget bounds its branch-and-bound nodes, so that a MIP ends without a time
    // limit too, and at the same point on every run: the stall rule alone never stops a search
    // that keeps finding better solutions, and reads no clock.
    const std::uint32_t nodes = std::clamp<std::uint32_t>(budget, kMinMipStallLimit, std::numeric_limits<int>::max());
    mip.setParam("mip_max_nodes", static_cast<int>(nodes));
    mip.setParam("mip_heuristic_effort", 1.0);
    mip.setParam("mip_improving_solution_save", true);
    mip.setParam("objective_bound", globalUpperBound_.value());
    if (std::isfinite(remaining)) mip.setParam("time_limit", remaining);
}

void PrimalHeuristic::setSolutions(lp::LpInterface& mip) const {
    if (solutions_.empty()) return;
    std::vector<double> values = buildIncumbentColValues();
    values.resize(static_cast<std::size_t>(mip.getNumCols()), 0.0);
    mip.setSolution(std::move(values));
}

void PrimalHeuristic::addLazyRows(lp::LpInterface& mip) {
    // The copy has the master LP's columns in the same order: the entries the builder computes
    // over the master LP's columns are the copy's. Nothing is registered in the shared maps.
    std::vector<double> lower, upper, values;
    std::vector<int> starts, indices;
    const std::uint32_t rows = dataMapper_.rowPoolSize();
    for (std::uint32_t r = 0; r < rows; ++r) {
        const Row& row = dataMapper_.getRow(r);
        if (row.type != Row::Type::Lazy || dataMapper_.rowIndexToLpRowIndexExists(r)) continue;
        const int count = lpBuilder_.countRowNz(r);
        starts.push_back(static_cast<int>(indices.size()));
        const std::size_t at = indices.size();
        indices.resize(at + static_cast<std::size_t>(count));
        values.resize(at + static_cast<std::size_t>(count));
        int written = 0;
        lpBuilder_.addRow(r, written, indices.data() + at, values.data() + at);
        lower.push_back(row.lb);
        upper.push_back(row.ub);
    }
    if (lower.empty()) return;
    mip.addRows(static_cast<int>(lower.size()), lower.data(), upper.data(),
                static_cast<int>(indices.size()), starts.data(), indices.data(), values.data(),
                false);
}

PrimalHeuristic::Status PrimalHeuristic::getSolutions(lp::LpInterface& mip) {
    const int n = lp_.getNumCols();
    std::vector<int> mask(static_cast<std::size_t>(n), 1);
    std::vector<model::Variable::Domain> domains(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) domains[static_cast<std::size_t>(i)] = getVariableDomain(i);
    // The best saved solution that holds up on the LP with its integral columns fixed: the
    // library's reported solutions are not stored unchecked.
    const std::optional<lp::FixedSolution> best = lp::bestCheckedMipSolution(mip, mask, domains);
    if (!best) return Status::Infeasible;
    if (!solutions_.holdsObjective(best->objective, kSameObjectiveTolerance)) {
        globalUpperBound_.update(best->objective);
        solutions_.addFromLp(best->objective, best->values, dataMapper_);
    }
    return Status::Feasible;
}

PrimalHeuristic::Status PrimalHeuristic::solveRestrictedMip(lp::LpInterface& mip,
                                                            std::uint32_t budget,
                                                            std::string_view name) {
    const int type = mip.getLpType();
    if (type < 0 || type > 3)
        throw std::runtime_error(
            "PrimalHeuristic::solveRestrictedMip: LP solver does not support MIP. Disable by "
            "setting the "
            "corresponding frequency parameter to 0.");
    // No time left: the library would only report an error.
    const double remaining = remainingSeconds();
    if (!(remaining > 0.0)) return Status::TimeLimit;
    setParams(mip, budget, remaining);
    setSolutions(mip);
    addLazyRows(mip);
    MipStall stall{std::max(budget, kMinMipStallLimit), globalUpperBound_.value(), 0};
    if (type == 0) {
        mip.setMipWatcher([&stall](lp::LpInterface::MipEvent event, double primalBound) {
            return stall.onEvent(event, primalBound);
        });
    }
    mip.solve();
    mip.setMipWatcher({});
    Status result = getSolutions(mip);
    if (context_.deadline.passed() || Timer::limitReached(start_, settings_.TimeLimit))
        result = Status::TimeLimit;
    printStatusReason(name, result, stall.count);
    return result;
}

PrimalHeuristic::Status PrimalHeuristic::runMip(Heuristic h, std::uint32_t budget,
                                                std::string_view name,
                                                const std::function<void(lp::LpInterface&)>& fix) {
    std::unique_ptr<lp::LpInterface> mip = lp_.clone();
    setIntegrality(*mip);
    fix(*mip);
    const Status result = solveRestrictedMip(*mip, budget, name);
    if (result == Status::Feasible)
        misses_[h] = 0;
    else
        ++misses_[h];
    return result;
}

PrimalHeuristic::Status PrimalHeuristic::restrictedMaster(std::uint32_t budget) {
    if (budget == 0 || !isMipSolverSupported()) {
        ++misses_[RestrictedMip];
        return Status::IterationLimit;
    }
    return runMip(RestrictedMip, budget, "Restricted MIP", [](lp::LpInterface&) {});
}

PrimalHeuristic::Status PrimalHeuristic::rins(std::uint32_t budget) {
    if (budget == 0 || solutions_.empty() || !isMipSolverSupported()) {
        ++misses_[Rins];
        return Status::IterationLimit;
    }
    const std::vector<double> x = lp_.getColSol();
    const std::vector<double> y = buildIncumbentColValues();
    return runMip(Rins, budget, "RINS", [&](lp::LpInterface& mip) {
        const int n =
            std::min({mip.getNumCols(), static_cast<int>(x.size()), static_cast<int>(y.size())});
        for (int i = 0; i < n; ++i) {
            if (!isIntegralDomain(getVariableDomain(i))) continue;
            const double r = std::round(x[static_cast<std::size_t>(i)]);
            // A column the copy already holds at 0 (an illegal path) stays there.
            if (std::abs(r - std::round(y[static_cast<std::size_t>(i)])) <= kFixTolerance &&
                mip.getColUpper(i) != 0.0)
                mip.setColBounds(i, r, r);
        }
    });
}

PrimalHeuristic::Status PrimalHeuristic::rens(std::uint32_t budget) {
    if (budget == 0 || !isMipSolverSupported()) {
        ++misses_[Rens];
        return Status::IterationLimit;
    }
    const std::vector<double> x = lp_.getColSol();
    return runMip(Rens, budget, "RENS", [&](lp::LpInterface& mip) {
        const int n = std::min(mip.getNumCols(), static_cast<int>(x.size()));
        for (int i = 0; i < n; ++i) {
            if (!isIntegralDomain(getVariableDomain(i))) continue;
            const double lower = mip.getColLower(i);
            const double upper = mip.getColUpper(i);
            // A column the copy already holds at 0 (an illegal path) stays there.
            if (lower == 0.0 && upper == 0.0) continue;
            const double v = x[static_cast<std::size_t>(i)];
            const double r = std::round(v);
            if (std::abs(r - v) <= kFixTolerance)
                mip.setColBounds(i, r, r);
            else
                mip.setColBounds(i, std::max(lower, std::floor(v)), std::min(upper, std::ceil(v)));
        }
    });
}

}  // namespace tarvek
