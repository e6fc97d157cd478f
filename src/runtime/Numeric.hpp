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
// Magnitudes at or below this print as 0 and count as a zero dual.
inline constexpr double kZeroTolerance = 1e-6;
// LP values within this of an integer count as integral.
inline constexpr double kIntegralityTolerance = 1e-4;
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
