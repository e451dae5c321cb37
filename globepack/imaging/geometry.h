// Angles and easing shared by the sun's lighting, the grid and the overlays.
#pragma once

#include <algorithm>
#include <cmath>

// One degree in radians: degrees * DEGREES is radians, radians / DEGREES degrees.
constexpr double DEGREES = M_PI / 180;

// 0 at or below 0, 1 at or above 1, and smooth between (zero slope at both ends).
inline double smoothStep(double x) {
  x = std::min(1.0, std::max(0.0, x));
  return x * x * (3 - 2 * x);
}
