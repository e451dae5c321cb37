#include "texture_space.h"

#include <cmath>

#include "geometry.h"

Matrix3 rotationOf(const LayerRotation &r) {
  double length = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
  double x = r.x / length, y = r.y / length, z = r.z / length;
  double radians = r.angle * DEGREES, c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  return {{{x * x * t + c, x * y * t - z * s, x * z * t + y * s},
           {y * x * t + z * s, y * y * t + c, y * z * t - x * s},
           {z * x * t - y * s, z * y * t + x * s, z * z * t + c}}};
}

// GLU's sphere gives texel (s, t) the point (sin a sin b, cos a sin b, cos b)
// with a = 2 pi (1 - s) and b = pi (1 - t); the base puts latitude asin(w.y)
// and longitude atan2(w.x, w.z).
void texelDirection(const Matrix3 &turn, double s, double y, double w[3]) {
  double t = 1 - y, a = 2 * M_PI * (1 - s), b = M_PI * (1 - t);
  double q[3] = {std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b)};
  for (int i = 0; i < 3; i++) {
    w[i] = turn.m[i][0] * q[0] + turn.m[i][1] * q[1] + turn.m[i][2] * q[2];
  }
}
