// GLU's own names for our GLU, as the viewer and the loader call them.
#include <GL/glu.h>

#include "glu_mipmaps.h"
#include "glu_projection.h"
#include "glu_sphere.h"

// The cast undoes the one in gluNewQuadric, so a quadric must come from there; GLUquadric's own
// layout is not used.
static WebGluQuadric *ours(GLUquadric *quadric) {
  return reinterpret_cast<WebGluQuadric *>(quadric);
}

extern "C" {

GLUquadric *gluNewQuadric(void) {
  return reinterpret_cast<GLUquadric *>(webGluNewQuadric());
}
// A null quadric is harmless here, but the three setters below dereference theirs.
void gluDeleteQuadric(GLUquadric *quadric) {
  webGluDeleteQuadric(ours(quadric));
}
void gluQuadricDrawStyle(GLUquadric *quadric, GLenum drawStyle) {
  webGluQuadricDrawStyle(ours(quadric), drawStyle);
}
void gluQuadricNormals(GLUquadric *quadric, GLenum normals) {
  webGluQuadricNormals(ours(quadric), normals);
}
// Only GL_TRUE turns the coordinates on; another nonzero value turns them off.
void gluQuadricTexture(GLUquadric *quadric, GLboolean textureCoordinates) {
  webGluQuadricTexture(ours(quadric), textureCoordinates);
}
// The quadric's settings are read at this call, so they must be set before it.
void gluSphere(GLUquadric *quadric, GLdouble radius, GLint slices, GLint stacks) {
  webGluSphere(ours(quadric), radius, slices, stacks);
}
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  webGluPerspective(fovy, aspect, zNear, zFar);
}
// The levels go to the texture bound to target when this is called.
GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, const void *data) {
  return webGluBuild2DMipmaps(target, internalFormat, width, height, format, type, data);
}

} // extern "C"
