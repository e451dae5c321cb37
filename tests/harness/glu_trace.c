/* Preloaded into the real program: records the GLU calls whose arguments the
 * tests check (GL calls are traced by apitrace; GLU is not GL) to the file
 * named by GLU_TRACE_FILE, then forwards each call to GLU unchanged. */
#define _GNU_SOURCE
#include <GL/glu.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static FILE *traceFile(void) {
  static FILE *file;
  if (file == NULL) {
    const char *name = getenv("GLU_TRACE_FILE");
    file = fopen(name ? name : "/dev/null", "w");
    setvbuf(file, NULL, _IOLBF, 0);
  }
  return file;
}

void gluSphere(GLUquadric *quadric, GLdouble radius, GLint slices, GLint stacks) {
  static void (*real)(GLUquadric *, GLdouble, GLint, GLint);
  if (real == NULL) {
    real = (void (*)(GLUquadric *, GLdouble, GLint, GLint))dlsym(RTLD_NEXT, "gluSphere");
  }
  fprintf(traceFile(), "gluSphere %g %d %d\n", radius, slices, stacks);
  real(quadric, radius, slices, stacks);
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  static void (*real)(GLdouble, GLdouble, GLdouble, GLdouble);
  if (real == NULL) {
    real = (void (*)(GLdouble, GLdouble, GLdouble, GLdouble))dlsym(RTLD_NEXT, "gluPerspective");
  }
  fprintf(traceFile(), "gluPerspective %.17g %.17g %g %g\n", fovy, aspect, zNear, zFar);
  real(fovy, aspect, zNear, zFar);
}

GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                        GLenum format, GLenum type, const void *data) {
  static GLint (*real)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *);
  if (real == NULL) {
    real = (GLint(*)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *))dlsym(
        RTLD_NEXT, "gluBuild2DMipmaps");
  }
  fprintf(traceFile(), "gluBuild2DMipmaps 0x%x 0x%x %d %d 0x%x 0x%x\n", target, internalFormat,
          width, height, format, type);
  return real(target, internalFormat, width, height, format, type, data);
}
