#include "line_cover.h"

#include <cmath>
#include <utility>

// The profile as a function of the signed distance d (degrees) from the
// line's middle, and its first and second antiderivatives, all closed forms
// of erf: with e(x) = erf(x / (softness sqrt 2)), the profile is
// (e(d + halfWidth) - e(d - halfWidth)) / 2.
static double profileIntegral(const LineProfile &line, double d, int order) {
  double scale = 1 / (line.softness * M_SQRT2);
  auto edge = [&](double x) {
    double z = x * scale, erf = std::erf(z), gauss = std::exp(-z * z) / std::sqrt(M_PI);
    if (order == 0) {
      return erf;
    }
    if (order == 1) {
      return (z * erf + gauss) / scale;
    }
    return ((z * z / 2 + 0.25) * erf + z * gauss / 2) / (scale * scale);
  };
  return (edge(d + line.halfWidth) - edge(d - line.halfWidth)) / 2;
}

// By the antiderivatives, for the plane of distances over the texel.
double meanOverTexel(const LineProfile &line, double d, double a, double b) {
  if (std::abs(a) < std::abs(b)) {
    std::swap(a, b);
  }
  if (std::abs(a) < 1e-9) {
    return profileIntegral(line, d, 0);
  }
  if (std::abs(a * b) < 1e-12) {
    return (profileIntegral(line, d + a / 2, 1) - profileIntegral(line, d - a / 2, 1)) / a;
  }
  auto corner = [&](double x, double y) { return profileIntegral(line, d + x * a + y * b, 2); };
  return (corner(0.5, 0.5) - corner(0.5, -0.5) - corner(-0.5, 0.5) + corner(-0.5, -0.5)) / (a * b);
}
