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

}  // namespace tarvek::numeric
