/*
 * Compares solutions in two ways and builds a store without duplicates on top of them. The
 * tolerant operators decide whether a solution is already held, while the exact comparison gives
 * sort() its order. Column values from an LP are filtered into paths and variables, then pass
 * through emplace(), which searches the store linearly and appends only if nothing equivalent is
 * found. Each append clears sorted_, so a later sort() knows it has work to do.
 */
#include "solver/Solution.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <mutex>
#include <utility>

#include "master/Column.hpp"
#include "master/DataMapper.hpp"
#include "runtime/Numeric.hpp"

namespace tarvek {

namespace {

using numeric::kSameObjectiveTolerance;
using numeric::kPathValueTolerance;
using numeric::kVariableValueTolerance;

std::partial_ordering tolerant(double a, double b) noexcept {
    // NaN has to be caught first: every comparison with it is false, so it would otherwise fall
    // through to "greater".
    if (std::isnan(a) || std::isnan(b)) return std::partial_ordering::unordered;
    if (std::abs(a - b) <= kSameObjectiveTolerance) return std::partial_ordering::equivalent;
    return a < b ? std::partial_ordering::less : std::partial_ordering::greater;
}

// Lexicographic over two lists with a partial element order: an element decides only when it
// is less one way or the other; equivalent or unordered pairs pass to the next pair.
template <class T>
std::partial_ordering lexicographic(const std::vector<T>& a, const std::vector<T>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if ((a[i] <=> b[i]) == std::partial_ordering::less) return std::partial_ordering::less;
        if ((b[i] <=> a[i]) == std::partial_ordering::less) return std::partial_ordering::greater;
    }
    // All shared positions tied, so length decides: a list that is a prefix of the other comes
    // first.
    if (a.size() == b.size()) return std::partial_ordering::equivalent;
    return a.size() < b.size() ? std::partial_ordering::less : std::partial_ordering::greater;
}

// Exact order of doubles with NaN after every number, so that it is a strict weak order.
int exactCompare(double a, double b) noexcept {
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Serves ids, sizes and edge lists. Doubles must go to the overload above: here a NaN would
// compare as unordered and yield 0, a tie with every number.
template <class T>
int exactCompare(const T& a, const T& b) noexcept {
    // One three-way pass: on edge lists two `<` tests would walk a common prefix twice.
    const auto c = a <=> b;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int exactCompare(const Solution::Path& a, const Solution::Path& b) noexcept {
    if (int c = exactCompare(a.value, b.value)) return c;
    if (int c = exactCompare(a.cost, b.cost)) return c;
    if (int c = exactCompare(a.graphModelId, b.graphModelId)) return c;
    if (int c = exactCompare(a.target, b.target)) return c;
    return exactCompare(a.edges, b.edges);
}

int exactCompare(const Solution::Variable& a, const Solution::Variable& b) noexcept {
    if (int c = exactCompare(a.value, b.value)) return c;
    return exactCompare(a.variableId, b.variableId);
}

// The elements pick the Path and Variable overloads, which win over the generic template; that one
// would fall back on their tolerant operator<=> and lose the strict weak order.
template <class T>
int exactCompareLists(const std::vector<T>& a, const std::vector<T>& b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (int c = exactCompare(a[i], b[i])) return c;
    return exactCompare(a.size(), b.size());
}

}  // namespace

std::partial_ordering Solution::Path::operator<=>(const Path& other) const {
    // Unordered also satisfies c != 0, so a NaN ends the comparison here instead of passing to the
    // cost.
    if (auto c = tolerant(value, other.value); c != 0) return c;
    if (auto c = tolerant(cost, other.cost); c != 0) return c;
    if (auto c = graphModelId <=> other.graphModelId; c != 0) return c;
    if (auto c = target <=> other.target; c != 0) return c;
    return edges <=> other.edges;
}

std::partial_ordering Solution::Variable::operator<=>(const Variable& other) const {
    if (auto c = tolerant(value, other.value); c != 0) return c;
    return variableId <=> other.variableId;
}

std::partial_ordering Solution::operator<=>(const Solution& other) const {
    if (auto c = tolerant(objective, other.objective); c != 0) return c;
    if (auto c = lexicographic(paths, other.paths); c != 0) return c;
    return lexicographic(variables, other.variables);
}

bool exactlyLess(const Solution& a, const Solution& b) noexcept {
    if (int c = exactCompare(a.objective, b.objective)) return c < 0;
    if (int c = exactCompareLists(a.paths, b.paths)) return c < 0;
    return exactCompareLists(a.variables, b.variables) < 0;
}

// The caller must hold the lock, and count must not exceed the stored number. Several entries can
// match, and the earliest wins: with objectives 0 and 1.5e-6 stored and all else equal, 0.8e-6 is
// within 1e-6 of both and yields the first.
const Solution* SolutionContainer::find(const Solution& solution, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i)
        if ((solution <=> solutions_[i]) == std::partial_ordering::equivalent)
            return &solutions_[i];
    return nullptr;
}

// The returned reference survives later appends because a deque does not move its elements when it
// grows at the end. sort() does move values between slots, so a reference kept across it may show
// another solution.
const Solution& SolutionContainer::emplace(Solution&& solution) {
    {
        // Duplicates are answered under the shared lock, so they do not hold up other readers.
        std::shared_lock lock(mutex_);
        if (const Solution* stored = find(solution)) return *stored;
    }
    // A shared_mutex cannot be upgraded, so the shared lock has to be released by the block above
    // before this one is taken.
    std::unique_lock lock(mutex_);
    // Another thread may have stored an equivalent solution between the two lock sections.
    if (const Solution* stored = find(solution)) return *stored;
    sorted_ = false;
    return solutions_.emplace_back(std::move(solution));
}

void SolutionContainer::emplaceDistinct(std::vector<Solution>&& solutions) {
    if (solutions.empty()) return;
    std::unique_lock lock(mutex_);
    // Fixed before the loop, since the appends go behind these entries. With 3 stored and 4
    // arriving, each newcomer is compared with at most those 3, even as the store grows to 7.
    const std::size_t before = solutions_.size();
    for (Solution& solution : solutions) {
        if (before != 0 && find(solution, before) != nullptr) continue;
        solutions_.push_back(std::move(solution));
        sorted_ = false;
    }
}

const Solution& SolutionContainer::addSolutionFromLp(double objective,
                                                     const std::vector<double>& columnValues,
                                                     const DataMapper& mapper) {
    std::vector<Solution::Path> paths;
    std::vector<Solution::Variable> variables;
    for (std::size_t i = 0; i < columnValues.size(); ++i) {
        // Column values are indexed by LP position, whereas the mapper's columns are looked up by
        // pool index.
        const std::uint32_t poolIndex = mapper.lpColIndexToColIndex(static_cast<int>(i));
        const Column& column = mapper.getColumn(poolIndex);
        const double x = columnValues[i];
        // The path test is signed and the variable test uses the magnitude: 5e-5 is dropped for a
        // path but kept for a variable, and -0.5 is kept only for a variable. NaN fails both.
        if (column.type == Column::Type::Path && x >= kPathValueTolerance) {
            paths.push_back({x, column.graphModelId.value_or(0), column.targetIndex.value_or(0),
                             column.cost, column.edges, column.edgeMultiplicities});
        } else if (column.type == Column::Type::Variable &&
                   std::abs(x) >= kVariableValueTolerance) {
            variables.push_back({x, mapper.colIndexToVarId(poolIndex)});
        }
    }
    // The objective is stored as passed in, not recomputed from the columns that were kept.
    return emplace(Solution(objective, std::move(paths), std::move(variables)));
}

void SolutionContainer::addFromLp(double objective, const std::vector<double>& columnValues,
                                  const DataMapper& mapper) {
    addSolutionFromLp(objective, columnValues, mapper);
}

void SolutionContainer::sort() {
    // Relies on every append having cleared the flag; a missed reset would leave new solutions
    // unsorted at the end.
    if (sorted_) return;
    // A single path solve stores its solutions nearly always in this order already: checking
    // costs one comparison per solution instead of a sort's many.
    if (!std::is_sorted(solutions_.begin(), solutions_.end(), exactlyLess))
        std::sort(solutions_.begin(), solutions_.end(), exactlyLess);
    sorted_ = true;
}

bool SolutionContainer::empty() const {
    std::shared_lock lock(mutex_);
    return solutions_.empty();
}

// Returns a copy made while the lock is still held, so the caller's result does not depend on
// later changes to the store.
std::optional<Solution> SolutionContainer::best() const {
    std::shared_lock lock(mutex_);
    const Solution* best = nullptr;
    for (const Solution& s : solutions_)
        if (best == nullptr || s.objective < best->objective) best = &s;
    if (best == nullptr) return std::nullopt;
    return *best;
}

bool SolutionContainer::holdsObjective(double objective, double tolerance) const {
    std::shared_lock lock(mutex_);
    return std::any_of(solutions_.begin(), solutions_.end(), [&](const Solution& s) {
        return std::abs(s.objective - objective) <= tolerance;
    });
}

}  // namespace tarvek
