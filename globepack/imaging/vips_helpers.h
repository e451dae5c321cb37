// The libvips calls every image of globepack goes through (once
// start_imaging.h has started it): resampling, colour, pixels in and out,
// and the one way a libvips failure becomes a ToolError.
#pragma once

#include <string>
#include <vips/vips8>

#include "image_layout.h"
#include "progress.h"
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

// image resampled (Lanczos 3) to exactly width x height, as a pipeline yet to run.
vips::VImage resampled(const vips::VImage &image, int width, int height);

// image in sRGB by its own colour profile, alpha kept: an embedded profile
// is used first; CMYK without one is taken as libvips' default CMYK (as
// vips thumbnail does), and RGB without one as sRGB; a grey image with a
// profile stays one band of grey. Radiance's packed floats are unpacked, and
// what carries no profile (16-bit, float, scRGB) is left for asRgb and
// asGrey to map as vips colourspace does. An image that needs no conversion
// (untagged, or tagged with libvips' own sRGB) is handed back as it is.
vips::VImage inSrgb(const vips::VImage &image);

// 8-bit red, green, blue, alpha flattened onto black; or with asRgba, 8-bit
// red, green, blue, alpha (opaque where the source has none). Samples beyond
// colour and alpha (a five-sample TIFF, grey with two more) are dropped: the
// result has exactly 3 or 4 bands.
vips::VImage asRgb(const vips::VImage &image);
vips::VImage asRgba(const vips::VImage &image);

// One 8-bit band of luminance, alpha flattened onto black.
vips::VImage asGrey(const vips::VImage &image);

// Maps go south row first: the viewer's first row is the south pole's end.
vips::VImage southFirst(const vips::VImage &map);

// The pixels of an 8-bit image, band by band in each pixel, rows top first.
Bytes pixelsOf(const vips::VImage &image, const std::string &subject);

// image computed into memory, as copy_memory does, its progress reported as
// the pass named ("reading") of this thread's stage (progress.h).
vips::VImage inMemory(const vips::VImage &image, const char *pass);

// While it lives, libvips' progress in computing image (written by a saver,
// say) is reported as pass, which must outlive it. Images made from image
// later report nothing.
struct ImageProgress {
  ImageProgress(const vips::VImage &image, const ProgressPass &pass);
  ~ImageProgress();
  ImageProgress(const ImageProgress &) = delete;
  ImageProgress &operator=(const ImageProgress &) = delete;

  vips::VImage image;
  gulong handler = 0, ended = 0; // of eval and posteval; 0 when nothing is reported
};

// An 8-bit image (1 band grey, 3 sRGB, 4 sRGB and alpha) of its own copy of bytes.
vips::VImage imageOf(const Bytes &bytes, int width, int height, int bands);
