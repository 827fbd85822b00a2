// Small floating-point helpers shared by the geometry and colour code.
#pragma once

#include <cmath>

namespace Xo {
namespace FloatUtil {

// Absolute value; clears the sign bit, so abs(-0.0) is +0.0 and a NaN stays NaN.
inline float abs(float v) { return std::fabs(v); }
inline double abs(double v) { return std::fabs(v); }
inline long double abs(long double v) { return std::fabs(v); }

} // namespace FloatUtil
} // namespace Xo
