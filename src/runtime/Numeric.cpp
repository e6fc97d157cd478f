/*
 * Turns doubles into text and into scaled 64-bit integers, and limits path items so that a whole
 * path's scaled sum stays in the integer range.
 */
#include "runtime/Numeric.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarvek::numeric {

std::string formatDoubleStr(double x) {
    if (x + kInfinity <= kZeroTolerance) return "-inf";
    if (x - kInfinity >= -kZeroTolerance) return "inf";
    if (x == 0.0) return "0";
    if (std::isnan(x)) return "NaN";
    if (std::fpclassify(x) == FP_SUBNORMAL || std::fabs(x) <= kZeroTolerance) return "0";
    return fmt::format("{:g}", x);
}

double largestPathItem(std::uint64_t vertexCount) {
    const double items = 2.0 * static_cast<double>(vertexCount) + 2.0;
    // For 99 vertices, `items` is 200 and the limit is about 4.61e18 / (1e6 * 200), or 2.3e10.
    return static_cast<double>(kMaxScaledCost) / (static_cast<double>(kScaleFactor) * items);
}

bool fitsPathItem(double x, std::uint64_t vertexCount) {
    return std::abs(x) <= largestPathItem(vertexCount);
}

std::int64_t scaleSaturated(double x, double scale) {
    const double scaled = std::round(x * scale);
    // 2^62 is exact in a double; llround is defined only inside the int64 range.
    constexpr double kLimit = 4611686018427387904.0;
    if (!(scaled < kLimit)) return kMaxScaledCost;  // NaN too
    if (scaled <= -kLimit) return -kMaxScaledCost - 1;
    // Here `scaled` is whole and strictly between -2^62 and 2^62, so the cast is exact.
    return static_cast<std::int64_t>(scaled);
}

}  // namespace tarvek::numeric
