#include "glu_mipmaps.h"

#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

static int componentsOf(GLenum format) {
  switch (format) {
  case GL_RGB:
    return 3;
  case GL_RGBA:
    return 4;
  case GL_LUMINANCE:
  case GL_ALPHA:
    return 1;
  default:
    return 0;
  }
}

// The power of two a side is rescaled to: the one below, or the one above
// from one and a half times the one below.
static int closestPowerOfTwo(int side) {
  int below = 1;
  while (below <= side / 2) {
    below *= 2;
  }
  return 2 * side >= 3 * below ? 2 * below : below;
}

// Each target pixel is the area-weighted mean of the source pixels its
// rectangle overlaps, in single precision, truncated.
static void rescale(const unsigned char *source, int width, int height, int components,
                    unsigned char *out, int newWidth, int newHeight) {
  float stepX = float(width) / newWidth, stepY = float(height) / newHeight;
  for (int y = 0; y < newHeight; y++) {
    float top = y * stepY, bottom = (y + 1) * stepY;
    for (int x = 0; x < newWidth; x++) {
      float left = x * stepX, right = (x + 1) * stepX;
      for (int c = 0; c < components; c++) {
        float sum = 0, area = 0;
        for (int row = int(std::floor(top)); row < int(std::ceil(bottom)) && row < height; row++) {
          float high = std::min(bottom, float(row + 1)) - std::max(top, float(row));
          for (int column = int(std::floor(left)); column < int(std::ceil(right)) && column < width;
               column++) {
            float wide = std::min(right, float(column + 1)) - std::max(left, float(column));
            if (wide <= 0 || high <= 0) {
              continue;
            }
            sum += source[(size_t(row) * width + column) * components + c] * wide * high;
            area += wide * high;
          }
        }
        out[(size_t(y) * newWidth + x) * components + c] = (unsigned char)(sum / area);
      }
    }
  }
  if (newHeight == height && newWidth != width) {
    std::fill(out + size_t(newHeight - 1) * newWidth * components,
              out + size_t(newHeight) * newWidth * components, 0);
  }
}

// The next level: each pixel the mean of the 2 x 2 (or, along a side of one
// pixel, the 2) below it, rounded for four and truncated for two.
static void halve(const unsigned char *level, int width, int height, int components,
                  unsigned char *out) {
  int newWidth = std::max(1, width / 2), newHeight = std::max(1, height / 2);
  size_t rowBytes = size_t(width) * components;
  if (width > 1 && height > 1) {
    for (int y = 0; y < newHeight; y++) {
      const unsigned char *top = level + 2 * size_t(y) * rowBytes, *bottom = top + rowBytes;
      for (int x = 0; x < newWidth; x++, top += 2 * components, bottom += 2 * components) {
        for (int c = 0; c < components; c++) {
          *out++ = (unsigned char)((top[c] + top[c + components] + bottom[c] +
                                    bottom[c + components] + 2) /
                                   4);
        }
      }
    }
    return;
  }
  // A row or a column: the pair to average lies one pixel apart either way.
  for (int i = 0; i < newWidth * newHeight; i++, level += 2 * components) {
    for (int c = 0; c < components; c++) {
      *out++ = (unsigned char)((level[c] + level[c + components]) / 2);
    }
  }
}

GLint webGluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                           GLenum format, GLenum type, const void *data) {
  if (width < 1 || height < 1) {
    return GLU_INVALID_VALUE;
  }
  int components = componentsOf(format);
  if (components == 0 || type != GL_UNSIGNED_BYTE) {
    return GLU_INVALID_ENUM;
  }
  int newWidth = closestPowerOfTwo(width), newHeight = closestPowerOfTwo(height);
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  while (largest > 0 && (newWidth > largest || newHeight > largest)) {
    newWidth = std::max(1, newWidth / 2); // too large for GL: both sides halve
    newHeight = std::max(1, newHeight / 2);
  }
  // Level 0 is the image itself when no rescaling is needed; the levels
  // below take turns in two buffers, each level no larger than the one before.
  auto pixelsOf = [components](int w, int h) {
    return size_t(std::max(1, w)) * size_t(std::max(1, h)) * size_t(components);
  };
  int rescaled = newWidth != width || newHeight != height;
  std::unique_ptr<unsigned char[]> levelZero(
      rescaled ? new (std::nothrow) unsigned char[pixelsOf(newWidth, newHeight)] : nullptr);
  std::unique_ptr<unsigned char[]> turns[2] = {
      std::unique_ptr<unsigned char[]>(
          new (std::nothrow) unsigned char[pixelsOf(newWidth / 2, newHeight / 2)]),
      std::unique_ptr<unsigned char[]>(
          new (std::nothrow) unsigned char[pixelsOf(newWidth / 4, newHeight / 4)])};
  if ((rescaled && levelZero == nullptr) || turns[0] == nullptr || turns[1] == nullptr) {
    return GLU_OUT_OF_MEMORY;
  }
  const unsigned char *level = static_cast<const unsigned char *>(data);
  if (rescaled) {
    rescale(level, width, height, components, levelZero.get(), newWidth, newHeight);
    level = levelZero.get();
  }
  for (int index = 0;; index++) {
    glTexImage2D(target, index, internalFormat, newWidth, newHeight, 0, format, type, level);
    if (newWidth == 1 && newHeight == 1) {
      return 0;
    }
    unsigned char *next = turns[index % 2].get();
    halve(level, newWidth, newHeight, components, next);
    level = next;
    newWidth = std::max(1, newWidth / 2);
    newHeight = std::max(1, newHeight / 2);
  }
}
