// Where a texel of a layer's texture lies on the globe: the viewer draws each
// layer on GLU's sphere turned its own way.
#pragma once

#include <array>
#include <vector>

#include "viewer_constants.h"

struct Matrix3 {
  double m[3][3];
};

// The rotation glRotatef(angle, x, y, z) makes.
Matrix3 rotationOf(const LayerRotation &r);

// The direction in the globe's frame of the point at s (0 to 1, west to east)
// and y (0 to 1, north to south, as the rows before the final flip) of a
// texture on GLU's sphere turned by turn.
void texelDirection(const Matrix3 &turn, double s, double y, double w[3]);

// The viewer's sphere as GLU makes it: slices x stacks flat quads, which GL
// draws as two triangles each. On them texels lie as much as two thirds of
// a pixel off the sphere's true points at the starting view, which a thin
// line shows.
struct SphereFacets {
  int slices, stacks;
  std::vector<std::array<double, 3>> vertices; // ring by ring from the +z pole, slices + 1 a ring
};

SphereFacets sphereFacets(int slices, int stacks);

// Where the viewer draws the point at s, y of a texture on sphere turned by
// turn: the direction of the point of the triangle that takes that texture
// coordinate. In the stacks at the poles, where one triangle of each quad
// has no area, the other's plane serves the whole quad.
void facetDirection(const SphereFacets &sphere, const Matrix3 &turn, double s, double y,
                    double w[3]);
