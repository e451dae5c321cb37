#include "glu_sphere.h"

#include <GL/glu.h>
#include <cmath>
#include <initializer_list>
#include <new>

struct WebGluQuadric {
  GLenum drawStyle = GLU_FILL;
  GLenum normals = GLU_SMOOTH;
  bool textureCoordinates = false;
};

WebGluQuadric *webGluNewQuadric() {
  return new (std::nothrow) WebGluQuadric;
}

void webGluDeleteQuadric(WebGluQuadric *quadric) {
  delete quadric;
}

void webGluQuadricDrawStyle(WebGluQuadric *quadric, GLenum drawStyle) {
  quadric->drawStyle = drawStyle;
}

void webGluQuadricNormals(WebGluQuadric *quadric, GLenum normals) {
  quadric->normals = normals;
}

void webGluQuadricTexture(WebGluQuadric *quadric, GLboolean textureCoordinates) {
  quadric->textureCoordinates = textureCoordinates == GL_TRUE;
}

// The desktop GLU keeps the sines and cosines of its angles in tables of this many.
static const int CACHE_SIZE = 240;

void webGluSphere(WebGluQuadric *quadric, GLdouble radius, GLint slices, GLint stacks) {
  if (slices < 2 || stacks < 1 || radius < 0 || quadric->drawStyle != GLU_FILL) {
    return;
  }
  slices = slices < CACHE_SIZE ? slices : CACHE_SIZE - 1;
  stacks = stacks < CACHE_SIZE ? stacks : CACHE_SIZE - 1;
  // Angles are worked out in double precision and kept as floats; their sines
  // and cosines are taken of those floats. The vertices' ring at each pole is
  // exactly the pole, while the normals keep the float angle's sine.
  float sinSlice[CACHE_SIZE + 1], cosSlice[CACHE_SIZE + 1];
  float sinStack[CACHE_SIZE + 1], cosStack[CACHE_SIZE + 1];     // for the normals
  float ringRadius[CACHE_SIZE + 1], ringHeight[CACHE_SIZE + 1]; // for the vertices
  for (int i = 0; i < slices; i++) {
    float angle = float(2 * M_PI * i / slices);
    sinSlice[i] = float(std::sin(double(angle)));
    cosSlice[i] = float(std::cos(double(angle)));
  }
  sinSlice[slices] = sinSlice[0]; // the seam closes on the first slice exactly
  cosSlice[slices] = cosSlice[0];
  for (int j = 0; j <= stacks; j++) {
    float angle = float(M_PI * j / stacks);
    sinStack[j] = float(std::sin(double(angle)));
    cosStack[j] = float(std::cos(double(angle)));
    ringRadius[j] = float(radius * std::sin(double(angle)));
    ringHeight[j] = float(radius * std::cos(double(angle)));
  }
  ringRadius[0] = 0;
  ringRadius[stacks] = 0;
  ringHeight[0] = float(radius);
  ringHeight[stacks] = float(-radius);
  bool smooth = quadric->normals != GLU_NONE;
  for (int j = 0; j < stacks; j++) {
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= slices; i++) {
      for (int ring : {j + 1, j}) { // the lower ring first, then the upper
        if (smooth) {
          glNormal3f(sinSlice[i] * sinStack[ring], cosSlice[i] * sinStack[ring], cosStack[ring]);
        }
        if (quadric->textureCoordinates) {
          glTexCoord2f(1 - float(i) / slices, 1 - float(ring) / stacks);
        }
        glVertex3f(sinSlice[i] * ringRadius[ring], cosSlice[i] * ringRadius[ring],
                   ringHeight[ring]);
      }
    }
    glEnd();
  }
}
