#include "upload_spy.h"

#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

std::vector<UploadCall> &recordedUploads() {
  static std::vector<UploadCall> calls;
  return calls;
}

static bool insideGlu = false;

// The next definition of name after ours, self. GLU may not be loaded at
// all, since the program's only use of it is the function defined here. A
// library that cannot be opened ends the test: a null handle would make
// dlsym search from the start and find self, which would then call itself.
static void *realFunction(const char *name, const char *library, void *self) {
  void *function = dlsym(RTLD_NEXT, name);
  if (function == nullptr) {
    void *handle = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
    function = handle != nullptr ? dlsym(handle, name) : nullptr;
  }
  if (function == nullptr || function == self) {
    fprintf(stderr, "upload spy: no %s in %s: %s\n", name, library, dlerror());
    abort();
  }
  return function;
}

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                             GLsizei height, GLint border, GLenum format, GLenum type,
                             const void *pixels) {
  using Real =
      void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *);
  static Real real = reinterpret_cast<Real>(
      realFunction("glTexImage2D", "libGL.so.1", reinterpret_cast<void *>(glTexImage2D)));
  if (!insideGlu) {
    recordedUploads().push_back(
        {false, level, internalFormat, width, height, format, type, pixels});
  }
  real(target, level, internalFormat, width, height, border, format, type, pixels);
}

extern "C" GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width,
                                   GLsizei height, GLenum format, GLenum type, const void *data) {
  using Real = GLint (*)(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *);
  static Real real = reinterpret_cast<Real>(realFunction(
      "gluBuild2DMipmaps", "libGLU.so.1", reinterpret_cast<void *>(gluBuild2DMipmaps)));
  recordedUploads().push_back({true, 0, internalFormat, width, height, format, type, data});
  insideGlu = true;
  GLint result = real(target, internalFormat, width, height, format, type, data);
  insideGlu = false;
  return result;
}
