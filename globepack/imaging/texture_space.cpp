#include "texture_space.h"

#include <algorithm>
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

// GLU's vertex of slice i and ring j takes the texture coordinate
// (1 - i / slices, 1 - j / stacks), and lies where texelDirection puts it.
SphereFacets sphereFacets(int slices, int stacks) {
  const Matrix3 unturned = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  SphereFacets sphere{slices, stacks, {}};
  for (int j = 0; j <= stacks; j++) {
    for (int i = 0; i <= slices; i++) {
      std::array<double, 3> vertex;
      texelDirection(unturned, 1 - double(i) / slices, double(j) / stacks, vertex.data());
      sphere.vertices.push_back(vertex);
    }
  }
  return sphere;
}

void facetDirection(const SphereFacets &sphere, const Matrix3 &turn, double s, double y,
                    double w[3]) {
  double across = (1 - s) * sphere.slices, down = y * sphere.stacks;
  double whole = std::floor(across);
  int i = int(whole) % sphere.slices, j = int(std::floor(down));
  j = std::max(0, std::min(sphere.stacks - 1, j));
  i += i < 0 ? sphere.slices : 0;
  double u = across - whole, v = down - j;
  auto vertex = [&](int di, int dj) {
    return sphere.vertices[size_t(j + dj) * size_t(sphere.slices + 1) + size_t(i + di)];
  };
  // Each of GLU's quad strips runs from ring j + 1 to ring j, so GL cuts the
  // quad from (i, j + 1) to (i + 1, j): the corner (i + 1, j + 1) takes the
  // half with u + v >= 1, the corner (i, j) the other.
  bool farHalf = j == 0 || (j < sphere.stacks - 1 && u + v >= 1);
  std::array<double, 3> corner = farHalf ? vertex(1, 1) : vertex(0, 0);
  std::array<double, 3> otherSlice = farHalf ? vertex(0, 1) : vertex(1, 0);
  std::array<double, 3> otherRing = farHalf ? vertex(1, 0) : vertex(0, 1);
  double du = farHalf ? 1 - u : u, dv = farHalf ? 1 - v : v, p[3], length = 0;
  for (int k = 0; k < 3; k++) {
    p[k] = corner[k] + du * (otherSlice[k] - corner[k]) + dv * (otherRing[k] - corner[k]);
    length += p[k] * p[k];
  }
  length = std::sqrt(length);
  for (int k = 0; k < 3; k++) {
    w[k] = (turn.m[k][0] * p[0] + turn.m[k][1] * p[1] + turn.m[k][2] * p[2]) / length;
  }
}
