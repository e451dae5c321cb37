// Where a texel of a layer's texture lies on the globe: the viewer draws each
// layer on GLU's sphere turned its own way.
#pragma once

#include "layer_rotation.h"

struct Matrix3 {
  double m[3][3];
};

// The rotation glRotatef(angle, x, y, z) makes.
Matrix3 rotationOf(const LayerRotation &r);

// The direction in the globe's frame of the point at s (0 to 1, west to east)
// and y (0 to 1, north to south, as the rows before the final flip) of a
// texture on GLU's sphere turned by turn.
void texelDirection(const Matrix3 &turn, double s, double y, double w[3]);
