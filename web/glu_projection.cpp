/*
 * Multiplies a perspective matrix, built from the cotangent of half the field angle, into the
 * current GL matrix.
 */
#include "glu_projection.h"

#include <cmath>

void webGluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  double radians = fovy / 2 * M_PI / 180;
  double depth = zFar - zNear;
  double sine = std::sin(radians);
  if (depth == 0 || sine == 0 || aspect == 0) {
    return;
  }
  double cotangent = std::cos(radians) / sine;
  GLdouble matrix[16] = {}; // column-major
  matrix[0] = cotangent / aspect;
  matrix[5] = cotangent;
  // With zNear 1 and zFar 3, this is -2 and matrix[14] is -3: z = -1 lands on depth -1, z = -3 on
  // 1.
  matrix[10] = -(zFar + zNear) / depth;
  matrix[11] = -1;
  matrix[14] = -2 * zNear * zFar / depth;
  glMultMatrixd(matrix);
}
