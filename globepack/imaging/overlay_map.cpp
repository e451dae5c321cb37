#include "overlay_map.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "parallel_rows.h"
#include "texture_space.h"
#include "vips_helpers.h"

using vips::VImage;

// For each texel of rows firstRow to firstRow + rows - 1 of the layer's
// texture (rows north first, as before the final flip), the pixel of a
// north-up equirectangular map of the same size that the viewer must show
// there for the overlay to lie over the base.
static VImage sourceCoordinates(int width, int height, int layer, int firstRow, int rows) {
  Matrix3 turn = rotationOf(layerRotation(layer));
  size_t bytes = size_t(width) * size_t(rows) * 2 * sizeof(float);
  float *coordinates = static_cast<float *>(g_try_malloc(bytes)); // the image takes it over
  if (coordinates == nullptr) {
    throw std::bad_alloc();
  }
  forEachRow(rows, [&](int strip) {
    int row = firstRow + strip;
    for (int column = 0; column < width; column++) {
      double w[3];
      texelDirection(turn, (column + 0.5) / width, (row + 0.5) / height, w);
      double latitude = std::asin(std::max(-1.0, std::min(1.0, w[1])));
      double longitude = std::atan2(w[0], w[2]);
      float *out = &coordinates[(size_t(strip) * width + column) * 2];
      double x = (longitude / (2 * M_PI) + 0.5) * width - 0.5;
      out[0] = float(std::fmod(x + width, double(width)));
      out[1] = float((0.5 - latitude / M_PI) * height - 0.5);
    }
  });
  return VImage::new_from_memory_steal(coordinates, bytes, width, rows, 2, VIPS_FORMAT_FLOAT);
}

// Rows of an overlay turned at a time: their source coordinates take 8 bytes
// a texel, and those of a whole 8192-wide texture would take 256 MB.
static const int ROWS_TURNED_AT_ONCE = 256;

static StoredImage packOverlay(const VImage &grey, int layer, const ImagingOptions &options,
                               const std::string &subject) {
  if (!options.alignOverlays) {
    VImage map = southFirst(grey);
    return greyImage(map.width(), map.height(), pixelsOf(map, subject));
  }
  int width = grey.width(), height = grey.height();
  // The map wraps around in longitude, so it is repeated east and west for
  // the seam to sample both sides; at the poles its edge rows are copied.
  const int margin = 2;
  VImage wrapped =
      grey.embed(width, 0, width * 3, height, VImage::option()->set("extend", VIPS_EXTEND_REPEAT))
          .embed(0, margin, width * 3, height + 2 * margin,
                 VImage::option()->set("extend", VIPS_EXTEND_COPY));
  Bytes levels(size_t(width) * size_t(height));
  ProgressPass pass("turning");
  for (int first = 0; first < height; first += ROWS_TURNED_AT_ONCE) {
    pass.report(first, height);
    int rows = std::min(ROWS_TURNED_AT_ONCE, height - first);
    VImage turned = orToolError(subject, [&] {
      VImage coordinates = sourceCoordinates(width, height, layer, first, rows)
                               .linear({1, 1}, {double(width), double(margin)});
      return wrapped
          .mapim(coordinates,
                 VImage::option()->set("interpolate", vips::VInterpolate::new_from_name("bicubic")))
          .cast(VIPS_FORMAT_UCHAR);
    });
    Bytes strip = pixelsOf(turned, subject);
    // North row first here; stored, the map goes south row first.
    for (int row = 0; row < rows; row++) {
      std::copy_n(&strip[size_t(row) * width], width,
                  &levels[size_t(height - 1 - first - row) * width]);
    }
  }
  pass.report(height, height);
  return greyImage(width, height, std::move(levels));
}

StoredImage packOverlayMap(const OpenedImage &source, int layer, const OverlayLevels &levels,
                           const ImagingOptions &options) {
  const std::string &path = source.path;
  int width = powerOfTwoNear(source.width, options.maxWidth), height = width / 2;
  VImage map = readResampled(source, width, height, options.maxInputPixels, StoredBands::Grey);
  if (levels.mode != LevelsMode::None) {
    Bytes bytes = pixelsOf(map, path);
    applyLevels(bytes, levels, gainFor(map, levels, path));
    map = imageOf(bytes, width, height, 1);
  }
  return packOverlay(map, layer, options, path);
}
