// The libvips calls every image of globepack goes through (once
// start_imaging.h has started it): reading an image, resampling, colour, and
// the one way a libvips failure becomes a ToolError.
#pragma once

#include <string>
#include <vips/vips8>

#include "image_layout.h"
#include "tool_error.h"

// The ToolError for a libvips failure about subject: libvips' first line as
// the reason. Clears libvips' own error buffer.
ToolError vipsFailure(const std::string &subject, const vips::VError &error);

// Runs work (a few libvips calls) and returns what it returns, with a libvips
// failure thrown as vipsFailure(subject, ...).
template <typename Work>
auto orToolError(const std::string &subject, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (vips::VError &error) {
    throw vipsFailure(subject, error);
  }
}

// An image, read top to bottom once; throws a ToolError naming path when it
// cannot be decoded whole or is empty.
vips::VImage openImage(const std::string &path);

// A map to resample to width x width / 2, with a warning when it is not 2:1.
// A width of 0 becomes the power of two nearest the map's own, at most maxWidth.
vips::VImage openMap(const std::string &path, int maxWidth, int *width);

// The power of two nearest to size on a logarithmic scale, from 2 up to limit.
int powerOfTwoNear(int size, int limit);

// image resampled (Lanczos) to exactly width x height, and held in memory.
vips::VImage resampled(const vips::VImage &image, int width, int height,
                       const std::string &subject);

// Red, green, blue and, when withAlpha, alpha (opaque where the source has none), 8-bit.
vips::VImage asRgb(vips::VImage image, bool withAlpha);

// One 8-bit band of luminance, alpha flattened onto black.
vips::VImage asGrey(vips::VImage image);

// Maps go south row first: the viewer's first row is the south pole's end.
vips::VImage southFirst(const vips::VImage &map);

// The pixels of an 8-bit image, band by band in each pixel, rows top first.
Bytes pixelsOf(const vips::VImage &image, const std::string &subject);

// An 8-bit image (1 band grey, 3 sRGB) of its own copy of bytes.
vips::VImage imageOf(const Bytes &bytes, int width, int height, int bands);
