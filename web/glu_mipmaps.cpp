#include "glu_mipmaps.h"

#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

using Pixels = std::vector<unsigned char>;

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
static void rescale(const unsigned char *source, int width, int height, int components, Pixels &out,
                    int newWidth, int newHeight) {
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
    std::fill(out.end() - std::ptrdiff_t(newWidth) * components, out.end(), 0);
  }
}

// The next level: each pixel the mean of the 2 x 2 (or, along a side of one
// pixel, the 2) below it, rounded for four and truncated for two.
static void halve(const Pixels &level, int width, int height, int components, Pixels &out) {
  int newWidth = std::max(1, width / 2), newHeight = std::max(1, height / 2);
  out.assign(size_t(newWidth) * newHeight * components, 0);
  auto at = [&](int x, int y, int c) {
    return int(level[(size_t(y) * width + x) * components + c]);
  };
  for (int y = 0; y < newHeight; y++) {
    for (int x = 0; x < newWidth; x++) {
      for (int c = 0; c < components; c++) {
        int value;
        if (width > 1 && height > 1) {
          value = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                   at(2 * x + 1, 2 * y + 1, c) + 2) /
                  4;
        } else if (width > 1) {
          value = (at(2 * x, 0, c) + at(2 * x + 1, 0, c)) / 2;
        } else {
          value = (at(0, 2 * y, c) + at(0, 2 * y + 1, c)) / 2;
        }
        out[(size_t(y) * newWidth + x) * components + c] = (unsigned char)value;
      }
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
  const unsigned char *source = static_cast<const unsigned char *>(data);
  try {
    Pixels level(size_t(newWidth) * newHeight * components), next;
    if (newWidth == width && newHeight == height) {
      level.assign(source, source + level.size());
    } else {
      rescale(source, width, height, components, level, newWidth, newHeight);
    }
    for (int index = 0;; index++) {
      glTexImage2D(target, index, internalFormat, newWidth, newHeight, 0, format, type,
                   level.data());
      if (newWidth == 1 && newHeight == 1) {
        return 0;
      }
      halve(level, newWidth, newHeight, components, next);
      level.swap(next);
      newWidth = std::max(1, newWidth / 2);
      newHeight = std::max(1, newHeight / 2);
    }
  } catch (const std::bad_alloc &) {
    return GLU_OUT_OF_MEMORY;
  }
}
