// globepack's input images: each opened once, its header read and checked
// before a pixel is decoded, then decoded at no more than the size the
// stored image needs.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <vips/vips8>

#include "image_layout.h"
#include "input_file.h"
#include "stored_size.h"

// The largest file read whole, for a format libvips reads only from memory.
const long long MAX_FILE_READ_WHOLE = 1LL << 30;

// An interlaced PNG, a GIF and a HEIF or AVIF image are decoded whole before
// a row of them can be used: one that would take more than this is refused
// from its header.
const long long MAX_INTERLACED_PNG_BYTES = 2000LL << 20;

// An image whose header has been read and accepted; nothing decoded yet.
struct OpenedImage {
  std::string path;
  std::shared_ptr<InputFile> file; // held open: some loaders read it by its /proc name
  vips::VSource source;            // the open file, read by libvips from here on
  std::string loader;              // libvips' loader class, "VipsForeignLoadJpegSource", ...
  std::shared_ptr<Bytes> memory;   // the whole file, for a loader that reads only memory
  int width = 0, height = 0; // as declared and shown upright (a vector image at its own scale)
  int orientation = 1;       // EXIF's 1 to 8: how the stored pixels are turned or mirrored
  bool vector = false;       // SVG or PDF: rendered at whatever scale is asked
  // A pyramidal TIFF's pages after the first, each half the one before, as
  // width and height shown upright: the smallest that still covers the
  // stored size is read in place of the first.
  std::vector<std::pair<int, int>> levels;
};

// Whether an image of this orientation is stored on its side (EXIF's 5 to 8).
bool storedSideways(const OpenedImage &image);

// Opens path once (a regular file) and reads its header; a loader that needs
// a file name or must seek (FITS, HEIF, AVIF, libvips' own format) gets the
// open file by its /proc name, which is the same file; a format libvips
// reads only from memory (ImageMagick's: BMP, ...) is read whole, up to
// MAX_FILE_READ_WHOLE. Throws a ToolError naming path when it cannot be
// opened, is no image libvips knows, declares no pixels, or (unless it is a
// vector image) declares more than maxPixels, or is decoded whole (an
// interlaced PNG, a GIF, HEIF) and would take more than
// MAX_INTERLACED_PNG_BYTES.
OpenedImage openImage(const std::string &path, long long maxPixels);

// The image decoded, top to bottom once, at the least size the loader can
// shrink or render it to that is still at least width x height (a JPEG by
// 1/2, 1/4 or 1/8, a vector image at any scale, a pyramidal TIFF's level), so that resampling to
// width x height stays a reduction. A vector image rendered larger than
// maxPixels is refused. Damaged image data fails when the pixels are read,
// as a vips::VError.
vips::VImage decodedFor(const OpenedImage &image, int width, int height, long long maxPixels);

// How a read image is stored: 8-bit red, green, blue (alpha flattened onto
// black); the same with alpha (opaque where there is none); or 8-bit luminance.
enum class StoredBands { Rgb, Rgba, Grey };

// The image decoded for width x height, brought to sRGB by its own colour
// profile (see inSrgb), resampled (Lanczos 3) to exactly that size and
// turned upright by its orientation, as bands, in memory. Colour is
// converted before the resampling, luminance after it (from the resampled
// sRGB colour). Throws a
// ToolError naming the image on any failure of libvips. libvips keeps one
// error buffer for every read: while others are under way, the failure (and
// its words) may be another's.
vips::VImage readResampled(const OpenedImage &image, int width, int height, long long maxPixels,
                           StoredBands bands);

// A map is 2:1; one that is not is stretched to width x width / 2, and the
// user is told on standard error.
void warnUnlessTwoToOne(const OpenedImage &map, int width);
