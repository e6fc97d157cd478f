#include "master/MasterRules.hpp"

#include "master/DataMapper.hpp"
#include "runtime/Numeric.hpp"
#include "runtime/Timer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvek {
namespace {

using numeric::kBoundTolerance;
using numeric::kRelativeBoundTolerance;

// One missing side is enough. The sides are matched by sign, so a lower bound at plus infinity
// does not count here; isGapClosed deals with that case itself.
bool isInfiniteBound(double lower, double upper) noexcept {
    return std::abs(lower + numeric::kInfinity) <= numeric::kInfinityTolerance ||
           std::abs(upper - numeric::kInfinity) <= numeric::kInfinityTolerance;
}

// A bound at the LP's infinity or at the system's 1e30 is no bound: rows keep either form.
bool isAbsentUpper(double upper, double infinity) noexcept {
    return upper >= infinity || upper >= numeric::kInfinity;
}
bool isAbsentLower(double lower, double infinity) noexcept {
    return lower <= -infinity || lower <= -numeric::kInfinity;
}

// Returns the text and also fills entry's source and, for an original constraint with a known id,
// its constraintId.
std::string describeRow(const Row& row, std::optional<model::ConstraintId> constraint, int lpRow,
                        IISConstraint& entry) {
    switch (row.type) {
        case Row::Type::Constraint:
            entry.source = IISConstraint::Source::Constraint;
            if (constraint) {
                entry.constraintId = *constraint;
                return fmt::format("Original constraint {}", *constraint);
            }
            return fmt::format("Original constraint (LP row {})", lpRow);
        case Row::Type::Convexity:
            entry.source = IISConstraint::Source::Convexity;
            return fmt::format("Convexity/master row (LP row {})", lpRow);
        case Row::Type::Branch:
            entry.source = IISConstraint::Source::Branch;
            return fmt::format("Branch constraint (LP row {})", lpRow);
        case Row::Type::Lazy:
            // Lazy rows are reported under the same source as original constraints, so only the
            // description tells them apart.
            entry.source = IISConstraint::Source::Constraint;
            return fmt::format("Lazy constraint (LP row {})", lpRow);
        case Row::Type::SubsetRow:
            entry.source = IISConstraint::Source::Cut;
            return fmt::format("Subset-row cut (LP row {})", lpRow);
    }
    // analyzePhaseI catches this and falls back to naming the row by its LP index.
    throw std::domain_error("Unknown row type");
}

}  // namespace

// Relative to the upper bound, but never to less than 1, so small objectives are measured
// absolutely: bounds 90 and 100 give 0.1, while 0.2 and 0.5 give 0.3.
double relativeGap(double lower, double upper) noexcept {
    if (isInfiniteBound(lower, upper)) return numeric::kInfinity;
    if (std::abs(std::abs(upper) - std::abs(lower)) <= numeric::kInfinityTolerance &&
        std::abs(upper) <= numeric::kInfinityTolerance) {
        return 0.0;
    }
    // Bounds of opposite sign count as a full gap of 1, whatever their distance.
    if (upper * lower <= -numeric::kInfinityTolerance) return 1.0;
    return std::abs(upper - lower) / std::max(1.0, std::abs(upper));
}

bool isGapClosed(double lower, double upper, double absoluteGap, double gap) noexcept {
    // Without an upper bound only an infinite lower bound closes the gap. Limits of 1e30 and more
    // closed it before any solution was known, and a feasible model then ended Infeasible.
    const auto atInfinity = [](double x) {
        return x >= numeric::kInfinity - numeric::kInfinityTolerance;
    };
    if (atInfinity(upper) && !atInfinity(lower)) return false;
    // Either limit suffices. A lower bound above the upper one makes the difference negative, so
    // any nonnegative absolute limit closes the gap.
    return absoluteGap >= upper - lower || gap >= relativeGap(lower, upper);
}

double gapPercent(double lower, double upper) noexcept {
    // Returned as a fixed value, without going through the scaling by 100 below.
    if (isInfiniteBound(lower, upper)) return 1e32;
    return relativeGap(lower, upper) * 100.0;
}

// Rounds towards plus infinity to a multiple of granularity, which must be positive because it
// divides. With steps of 0.5, 10.2 is 20.4 steps and becomes 10.5.
double roundUpToGranularity(double bound, double granularity) noexcept {
    // The slack in steps: a millionth of a step, or the LP's relative error when that is larger,
    // so that an LP value a rounding error above a multiple is not lifted a whole step.
    const double slack =
        std::max(kBoundTolerance, kRelativeBoundTolerance * std::abs(bound) / granularity);
    // Subtracting the slack before ceil means the result can lie slightly below the input:
    // 10.0000000001 with step 0.5 gives 10, not 10.5.
    return granularity * std::ceil(bound / granularity - slack);
}

// Tests only the distance to the nearest integer; the value stays as it is, so the recombination
// code rounds its flows itself after this check.
bool isIntegralValue(double x) noexcept {
    return std::abs(std::round(x) - x) <= numeric::kIntegralityTolerance;
}

bool isRowViolated(double lower, double upper, double activity) noexcept {
    return activity - upper >= kBoundTolerance || lower - activity >= kBoundTolerance;
}

// Tells whether the activity is far enough from the row's bounds for the row to count as unused.
// The threshold acts as a fraction: the nearer it is to 1, the less distance is needed.
bool isRowUnused(double lower, double upper, double activity, double threshold,
                 double infinity) noexcept {
    // Equality rows are never unused.
    if (lower == upper) return false;
    if (std::abs(activity - lower) <= kBoundTolerance ||
        std::abs(activity - upper) <= kBoundTolerance)
        return false;
    if (isAbsentLower(lower, infinity)) {
        if (isAbsentUpper(upper, infinity)) return false;
        // With threshold 0.9 and upper bound 100, the row is unused below an activity of 90.
        if (upper >= kBoundTolerance) return threshold * upper > activity;
        // For a negative bound the factor moves to the activity, since 0.9 * -100 = -90 would lie
        // beyond the bound. Upper bound -100 thus needs an activity below about -111.1.
        if (upper <= -kBoundTolerance) return upper > threshold * activity;
        // A bound near zero gives no scale for a relative distance, so the row is kept.
        return false;
    }
    if (isAbsentUpper(upper, infinity)) {
        if (lower >= kBoundTolerance) return threshold * activity > lower;
        if (lower <= -kBoundTolerance) return activity > threshold * lower;
        return false;
    }
    // For a range the activity must be clear of both ends: 0 to 100 with threshold 0.9 gives width
    // 90, so roughly 10 to 90 counts as unused. Below 0.5 the two conditions stop overlapping,
    // apart from the tolerance.
    const double width = (upper - lower) * threshold;
    return activity - (upper - width) > -kBoundTolerance &&
           activity - (lower + width) < kBoundTolerance;
}

std::string formatMasterStatusLine(const MasterStatusLine& line) {
    const std::string llp =
        line.lpDualObjective ? numeric::formatDoubleStr(*line.lpDualObjective) : std::string("-");
    const std::string gap =
        line.inPhaseI
            ? std::string("phase1")
            : numeric::formatDoubleStr(gapPercent(line.localLowerBound, line.globalUpperBound)) +
                  "%";
    // The widths are minimums, so a longer value shifts the columns after it. The arguments must
    // stay in the order of the fields.
    return fmt::format(
        "{:4d}|{: >12}|{: >12}|{: >12}|{: >12}|{: >11}|{:6d}|{:6d}|{:6d}|{:6d}|{:6d}|{:6d}|{: "
        ">10}|{: >10}|"
        "{: >10}|{: >10}|{: >10}",
        line.iteration, numeric::formatDoubleStr(line.globalUpperBound),
        numeric::formatDoubleStr(line.globalLowerBound),
        numeric::formatDoubleStr(line.localLowerBound), llp, gap, line.numCols, line.numRows,
        line.colsAdded, line.colsRemoved, line.rowsAdded, line.rowsRemoved,
        Timer::getDurationStr(line.lpSeconds), Timer::getDurationStr(line.pricingSeconds),
        Timer::getDurationStr(line.separationSeconds), Timer::getDurationStr(line.nodeSeconds),
        Timer::getDurationStr(line.totalSeconds));
}

// Puts node, iteration and part between stem and extension: "out/dump.txt" with node 3, iteration
// 7, part "lp" and suffix ".graph" gives "out/dump_3_7_lp.txt.graph".
std::string dumpFileName(std::string_view pattern, std::uint32_t nodeId, std::uint32_t iteration,
                         std::string_view part, std::string_view suffix) {
    const std::size_t slash = pattern.find_last_of('/');
    const std::string_view directory =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
    const std::string_view name =
        slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    std::string_view stem = name;
    std::string_view extension;
    const std::size_t dot = name.find_last_of('.');
    // A leading dot belongs to the stem, so ".dump" has no extension. Dots in directory names were
    // cut off with the directory.
    if (dot != std::string_view::npos && dot != 0 && name != "." && name != "..") {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // A pattern that already ends in the suffix ("dump.graph") keeps one.
    if (extension == suffix) extension = {};
    return fmt::format("{}{}_{}_{}_{}{}{}", directory, stem, nodeId, iteration, part, extension,
                       suffix);
}

// Entry k of artificialRows must be the LP row of column firstArtificialCol + k, and columnValues
// must be indexed by LP column.
InfeasibilityReport analyzePhaseI(bool farkasPricing, const std::vector<int>& artificialRows,
                                  int firstArtificialCol, int lastArtificialCol,
                                  const std::vector<double>& columnValues,
                                  const DataMapper& mapper) {
    InfeasibilityReport report;
    report.reason = InfeasibilityReport::Reason::Structural;
    if (farkasPricing || artificialRows.empty()) {
        report.summary =
            "Structural infeasibility detected (no artificial variable details available)";
        return report;
    }
    InfeasibilityReport::IIS iis;
    // The last column is inclusive, and a last column before the first gives an empty range
    // instead of a huge unsigned count.
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(0, lastArtificialCol - firstArtificialCol + 1)),
                 artificialRows.size());
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t column = static_cast<std::size_t>(firstArtificialCol) + k;
        if (column >= columnValues.size()) break;
        const double value = columnValues[column];
        // An artificial at zero within tolerance means its row is met without help, so it is left
        // out of the report.
        if (value <= kBoundTolerance) continue;
        const int lpRow = artificialRows[k];
        IISConstraint entry;
        entry.artificialValue = value;
        try {
            const std::uint32_t row = mapper.lpRowIndexToRowIndex(lpRow);
            entry.description =
                describeRow(mapper.getRow(row), mapper.rowIndexToConId(row), lpRow, entry);
        } catch (const std::exception&) {
            // A row the maps do not know is still named, by its LP index.
            entry.source = IISConstraint::Source::Convexity;
            // describeRow writes into entry as it goes, so an id set before a throw is cleared.
            entry.constraintId.reset();
            entry.description = fmt::format("LP row {} (unmapped)", lpRow);
        }
        iis.constraints.push_back(std::move(entry));
    }
    const std::size_t n = iis.constraints.size();
    report.summary =
        fmt::format("Structural infeasibility: {} constraint{} with nonzero artificial variables",
                    n, n == 1 ? "" : "s");
    // Set even when no artificial exceeded the tolerance; the summary then counts 0 constraints.
    report.iis = std::move(iis);
    return report;
}

}  // namespace tarvek
