#pragma once

#include <cstdint>
#include <string>

// Tolerances, infinities and the number texts of progress lines. A bare
// tolerance literal anywhere else belongs here instead.
namespace tarvek::numeric {

// The system's infinite value; a value within kInfinityTolerance of it counts
// as infinite in gap computations.
inline constexpr double kInfinity = 1e30;
inline constexpr double kInfinityTolerance = 1e-4;
// Magnitudes at or below this print as 0 and count as a zero dual (cut duals included).
inline constexpr double kZeroTolerance = 1e-6;
// LP values within this of an integer count as integral.
inline constexpr double kIntegralityTolerance = 1e-4;

// Comparison tolerances. Each says what it compares; values are the ones the comparisons were
// tuned with, so a change here changes results.
//
// Master rows: a row activity this close to a bound lies on it (slack, violation and lazy-row
// tests), and the smallest gap between two bounds.
inline constexpr double kBoundTolerance = 1e-6;
// The LP's objective carries an error relative to its magnitude (about 1e-12 to 1e-9 of it for
// the simplex at its default tolerances): near 1e9 that is more than a millionth of a step of 1.
inline constexpr double kRelativeBoundTolerance = 1e-9;
// Entries of a path column in a non-cut row (row coefficients of a target or graph element) at or
// below this magnitude are left out of the column.
inline constexpr double kPathEntryTolerance = 1e-6;
// The LP library's dual feasibility tolerance: column reduced costs at or above this prove a
// left-out column would stay at 0, and reduced costs above its negative are not negative.
inline constexpr double kReducedCostTolerance = 1e-7;
// The LP library's primal feasibility tolerance: a row activity or column value this far past a
// bound still holds it.
inline constexpr double kPrimalFeasibilityTolerance = 1e-7;
// The objective of an LP not solved to optimality (an infeasible or unsolved side of a branch):
// the system's infinity, above every finite objective.
inline constexpr double kUnsolved = kInfinity;
// The dual smoothing takes a new centre when the LP objective rose at least this far above the
// best bound seen.
inline constexpr double kDualImprovementTolerance = 1e-6;
// Two objective values (of solutions, paths or heuristic results found by LPs) within this count
// as the same: they agree only up to the LP's tolerances.
inline constexpr double kSameObjectiveTolerance = 1e-6;
// The primal heuristics fix an integer variable when its LP value lies this close to the rounded
// value (and to the incumbent's rounded value, where they compare both).
inline constexpr double kFixTolerance = 1e-4;
// LP column values at or below this magnitude give no branching candidate.
inline constexpr double kBranchValueTolerance = 1e-4;
// Relative difference below which two strong-branching scores count as equal.
inline constexpr double kRelativeScoreTolerance = 1e-9;
// A path column is listed in a solution when its value is at least this.
inline constexpr double kPathValueTolerance = 1e-4;
// A master variable is listed in a solution when its value is at least this far from 0, on
// either side.
inline constexpr double kVariableValueTolerance = 1e-6;
// The gap text: upper and lower bounds this close to each other and to 0 give gap 0, and a
// product of bounds at or below minus this (opposite signs) gives gap 1.
inline constexpr double kGapTextTolerance = 1e-4;
// Graph costs at or below minus this count as negative; smaller magnitudes are noise. Rule
// coefficients at or above it count as positive.
inline constexpr double kNegativeCostTolerance = 1e-6;
// How far (in grid steps) a cost may lie from a point of the cost grid and still count as on it:
// absorbs the error of dividing a decimal cost by the grid step.
inline constexpr double kCostGridTolerance = 1e-6;
// Absorbs LP noise just below a multiple of the separator's value unit (1/128) when an LP value
// is turned into its byte.
inline constexpr double kValueRoundingSlack = 1e-6;
// Model files: row bounds this close count as one equality when read.
inline constexpr double kEqualityTolerance = 1e-6;
// Model files: an integer column within these bounds of [0, 1] is binary.
inline constexpr double kBinaryTolerance = 1e-6;

// Costs inside pricing are doubles times this factor, as 64-bit integers.
inline constexpr std::int64_t kScaleFactor = 1000000;
// The largest scaled cost inside pricing, 2^62 - 1: it also stands for "no limit".
inline constexpr std::int64_t kMaxScaledCost = 4611686018427387903;

// The largest magnitude of one cost, objective or coefficient of the paths of a graph of
// `vertexCount` vertices. A path through every vertex sums at most 2 * vertexCount + 2 such items
// (an edge and a vertex term per vertex, the target's objective and cost), and that sum, scaled,
// must stay within kMaxScaledCost.
double largestPathItem(std::uint64_t vertexCount);
// Whether |x| is at most largestPathItem(vertexCount); false for NaN.
bool fitsPathItem(double x, std::uint64_t vertexCount);
// x times `scale`, rounded half away from zero and saturated to
// [-kMaxScaledCost - 1, kMaxScaledCost] (NaN gives kMaxScaledCost): a dual of any size never
// overflows the integer it is scaled into.
std::int64_t scaleSaturated(double x, double scale);

// "{:g}" text of x, with "inf"/"-inf" at or beyond +-1e30 (within 1e-6),
// "NaN" for NaN, and subnormal or near-zero values (|x| <= 1e-6) as 0.
std::string formatDoubleStr(double x);

}  // namespace tarvek::numeric
