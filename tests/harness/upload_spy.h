// Linked into a test program, records the texture uploads the loader makes
// (the arguments of glTexImage2D and gluBuild2DMipmaps) and passes every
// call on to the real GL and GLU unchanged.
#pragma once

#include <GL/gl.h>
#include <vector>

struct UploadCall {
  bool mipmapped; // gluBuild2DMipmaps rather than glTexImage2D
  GLint level, internalFormat;
  GLsizei width, height;
  GLenum format, type;
  const void *pixels; // valid until the loader frees it
};

// The uploads since the last clear, GLU's own level uploads left out.
std::vector<UploadCall> &recordedUploads();
