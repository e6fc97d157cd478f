#pragma once

#include "master/NodeServices.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek {

class DataMapper;

// The decision rules of the column-generation master that depend on numbers alone: gap tests,
// lazy-row slackness and violation, the rounding of the LP bound, integrality; the texts of the
// status table, of the dump file names and of the phase-I analysis. Kept free of the master so
// that each rule is tested on its own.
// Relative gap of a lower bound L and an upper bound U: 1e30 when either is infinite (within
// 1e-4 of -+1e30), 0 when both are within 1e-4 of 0 in magnitude, 1 for opposite signs, else
// |U - L| / max(1, |U|).
double relativeGap(double lower, double upper) noexcept;
// Closed when U - L is at most `absoluteGap` or the relative gap at most `gap`; never while U is
// infinite (within 1e-4 of 1e30) and L is not, whatever the limits.
bool isGapClosed(double lower, double upper, double absoluteGap, double gap) noexcept;
// The node's gap in percent for the status line: 1e32 for an infinite bound, else relativeGap
// times 100.
double gapPercent(double lower, double upper) noexcept;

// The smallest multiple of `granularity` not below `bound` less a slack of 1e-6 of a step or
// 1e-9 of |bound|, whichever is larger: an integral objective cannot lie strictly between two
// multiples, and the slack covers the LP's error relative to the bound's magnitude.
double roundUpToGranularity(double bound, double granularity) noexcept;

// x within 1e-4 of an integer (halves rounded away from zero).
bool isIntegralValue(double x) noexcept;

// A row with bounds [lower, upper] is violated by activity x when x leaves them by 1e-6 or more.
bool isRowViolated(double lower, double upper, double activity) noexcept;
// The row is slack enough to leave the LP: never for an equality row or an activity within 1e-6
// of a bound; one-sided rows compare with the bound scaled by `threshold`; a ranged row when the
// activity lies in the middle part that keeps (1 - threshold) of the width to either bound.
// `infinity` is the LP's infinity; a bound at or beyond it (or -1e30 and below) is absent.
bool isRowUnused(double lower, double upper, double activity, double threshold,
                 double infinity) noexcept;

// Status table.
inline constexpr std::string_view kMasterStatusHeader =
    "  It|         GUB|         GLB|         LLB|         LLP|       LGap|  #col|  #row| #var+| "
    "#var-| #cut+| #cut-|"
    "    LPtime|  PricTime|  SepaTime|  NodeTime| TotalTime";

struct MasterStatusLine {
    std::uint32_t iteration = 0;
    double globalUpperBound = 0.0;
    double globalLowerBound = 0.0;
    double localLowerBound = 0.0;
    // The LP's dual objective; none when the last solve left no valid duals.
    std::optional<double> lpDualObjective;
    bool inPhaseI = false;
    int numCols = 0;
    int numRows = 0;
    std::size_t colsAdded = 0;
    std::size_t colsRemoved = 0;
    std::size_t rowsAdded = 0;
    std::size_t rowsRemoved = 0;
    double lpSeconds = 0.0;
    double pricingSeconds = 0.0;
    double separationSeconds = 0.0;
    double nodeSeconds = 0.0;
    double totalSeconds = 0.0;
};
// One line of the table: LLP is "-" without a dual objective; LGap is "phase1" in phase I, else
// the gap in percent followed by "%".
std::string formatMasterStatusLine(const MasterStatusLine& line);

// The file name of a dump: the file-name part of `pattern` split into stem and extension (the
// last dot and what follows; none for a name without a dot, whose only dot leads, or "." and
// ".."), rebuilt as stem_node_iteration_part + extension + suffix, in the pattern's directory;
// an extension equal to the suffix is written once.
std::string dumpFileName(std::string_view pattern, std::uint32_t nodeId, std::uint32_t iteration,
                         std::string_view part, std::string_view suffix);

// The report of a phase I that ended with artificial columns above 1e-6: one entry per such
// column, in column order, naming its row by type. `artificialRows[k]` is the LP row of
// artificial column firstArtificialCol + k. Without artificial columns (Farkas pricing, or none
// were made) the report has no IIS and says so.
InfeasibilityReport analyzePhaseI(bool farkasPricing, const std::vector<int>& artificialRows,
                                  int firstArtificialCol, int lastArtificialCol,
                                  const std::vector<double>& columnValues,
                                  const DataMapper& mapper);

}  // namespace tarvek
