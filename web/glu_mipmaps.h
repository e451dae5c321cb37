// gluBuild2DMipmaps for a target without GLU (the browser), making the same
// levels as the desktop GLU byte for byte: a side that is not a power of two
// is rescaled (by area) to the nearest one, rounding up from one and a half
// times a power; each level is the box average of the one before; and where
// only the width is rescaled, the last row of level 0 is left black, as the
// desktop GLU leaves it. Named with a prefix, like glu_sphere.h. Not yet
// matched: an image whose power-of-two size exceeds GL's largest texture,
// which the desktop GLU shrinks by a way of its own (here both sides halve
// before the one rescaling).
#pragma once

#include <GL/gl.h>

// Unsigned bytes of GL_RGB, GL_RGBA, GL_LUMINANCE or GL_ALPHA, rows packed
// tight (GL_UNPACK_ALIGNMENT 1, as the viewer sets it). Uploads every level
// to target with glTexImage2D. Returns 0, GLU_INVALID_VALUE for a side below
// 1, GLU_INVALID_ENUM for another format or type, GLU_OUT_OF_MEMORY.
GLint webGluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const void *data);
