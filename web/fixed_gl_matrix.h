// The matrix arithmetic of the GL layer (fixed_gl.cpp), in single
// precision as GL's own.
#pragma once

#include <GL/gl.h>

// Column-major, as GL keeps them.
struct Matrix {
  GLfloat m[16];
};

constexpr Matrix IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// a times b: b applied first, as glMultMatrix applies its argument.
Matrix multiply(const Matrix &a, const Matrix &b);

// out = matrix times in, both of four components.
void transformPoint(const Matrix &matrix, const GLfloat in[4], GLfloat out[4]);

// The inverse transpose of the upper 3 x 3, which carries normals to eye
// space, column-major; all 0 when that has no inverse.
void normalMatrixOf(const Matrix &matrix, GLfloat out[9]);

// What glTranslatef multiplies by.
Matrix translation(GLfloat x, GLfloat y, GLfloat z);

// What glRotatef multiplies by, about an axis of length 1.
Matrix rotation(GLfloat degrees, GLfloat x, GLfloat y, GLfloat z);
