#include "line_cover.h"

#include <cmath>
#include <utility>

// A blurred edge, e(x) = erf(x / (softness sqrt 2)), and its first and
// second antiderivatives, all closed forms of erf.
static double edgeIntegral(double softness, double x, int order) {
  double scale = 1 / (softness * M_SQRT2);
  double z = x * scale, erf = std::erf(z), gauss = std::exp(-z * z) / std::sqrt(M_PI);
  if (order == 0) {
    return erf;
  }
  if (order == 1) {
    return (z * erf + gauss) / scale;
  }
  return ((z * z / 2 + 0.25) * erf + z * gauss / 2) / (scale * scale);
}

// The mean over the texel of a profile given by its antiderivatives
// (integral(x, order)), for the plane of distances d + x a + y b, x and y
// from -1/2 to 1/2.
template <typename Integral>
static double meanOverPlane(Integral integral, double d, double a, double b) {
  if (std::abs(a) < std::abs(b)) {
    std::swap(a, b);
  }
  if (std::abs(a) < 1e-9) {
    return integral(d, 0);
  }
  if (std::abs(a * b) < 1e-12) {
    return (integral(d + a / 2, 1) - integral(d - a / 2, 1)) / a;
  }
  auto corner = [&](double x, double y) { return integral(d + x * a + y * b, 2); };
  return (corner(0.5, 0.5) - corner(0.5, -0.5) - corner(-0.5, 0.5) + corner(-0.5, -0.5)) / (a * b);
}

// The band's profile as a function of the signed distance d (degrees) from
// its middle is (e(d + halfWidth) - e(d - halfWidth)) / 2.
double meanOverTexel(const LineProfile &line, double d, double a, double b) {
  auto band = [&](double x, int order) {
    return (edgeIntegral(line.softness, x + line.halfWidth, order) -
            edgeIntegral(line.softness, x - line.halfWidth, order)) /
           2;
  };
  return meanOverPlane(band, d, a, b);
}

// The area's profile is (1 + e(d)) / 2: a half, and half the edge's mean.
double meanOfAreaOverTexel(double softness, double d, double a, double b) {
  auto edge = [&](double x, int order) { return edgeIntegral(softness, x, order); };
  return 0.5 + meanOverPlane(edge, d, a, b) / 2;
}
