/*
 * Builds and combines 4 x 4 matrices held column by column, so the element at row r, column c is
 * m[c * 4 + r]. The functions share no state and return or fill their result, leaving the caller
 * to multiply a translation or rotation into its own matrix.
 */
#include "fixed_gl_matrix.h"

#include <cmath>

Matrix multiply(const Matrix &a, const Matrix &b) {
  Matrix product;
  for (int column = 0; column < 4; column++) {
    for (int row = 0; row < 4; row++) {
      GLfloat sum = 0;
      for (int k = 0; k < 4; k++) {
        sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      }
      product.m[column * 4 + row] = sum;
    }
  }
  return product;
}

// in and out must not overlap, since each out[row] is written while all of in is still needed for
// the next row.
void transformPoint(const Matrix &matrix, const GLfloat in[4], GLfloat out[4]) {
  for (int row = 0; row < 4; row++) {
    out[row] = matrix.m[row] * in[0] + matrix.m[4 + row] * in[1] + matrix.m[8 + row] * in[2] +
               matrix.m[12 + row] * in[3];
  }
}

// The inverse transpose of the upper 3 x 3, which carries normals to eye space.
void normalMatrixOf(const Matrix &matrix, GLfloat out[9]) {
  const GLfloat *m = matrix.m;
  GLfloat a = m[0], b = m[4], c = m[8];
  GLfloat d = m[1], e = m[5], f = m[9];
  GLfloat g = m[2], h = m[6], i = m[10];
  GLfloat cofactors[9] = {e * i - f * h,    -(d * i - f * g), d * h - e * g,
                          -(b * i - c * h), a * i - c * g,    -(a * h - b * g),
                          b * f - c * e,    -(a * f - c * d), a * e - b * d};
  GLfloat determinant = a * cofactors[0] + b * cofactors[1] + c * cofactors[2];
  // Scaling x alone by 2 gives diagonal cofactors 1, 2, 2 and determinant 2, so the normal's x is
  // scaled by 0.5 and the rest by 1.
  GLfloat scale = determinant != 0 ? 1 / determinant : 0;
  // The transpose of the inverse is the cofactor matrix over the determinant;
  // stored column-major, column j holds cofactors j, j + 3, j + 6 by rows.
  for (int column = 0; column < 3; column++) {
    for (int row = 0; row < 3; row++) {
      out[column * 3 + row] = cofactors[row * 3 + column] * scale;
    }
  }
}

Matrix translation(GLfloat x, GLfloat y, GLfloat z) {
  Matrix by = IDENTITY;
  by.m[12] = x;
  by.m[13] = y;
  by.m[14] = z;
  return by;
}

Matrix rotation(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z) {
  GLfloat radians = degrees * GLfloat(M_PI / 180);
  GLfloat c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  // Each line here is a column, not a row: 90 degrees about z makes the first about (0, 1, 0),
  // turning x into y. The axis is used as given, without normalising.
  return {{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0, //
           t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0, //
           t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, //
           0, 0, 0, 1}};
}
