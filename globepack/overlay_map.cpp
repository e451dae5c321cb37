#include "overlay_map.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "parallel_rows.h"
#include "texture_space.h"
#include "vips_helpers.h"

using vips::VImage;

// For each texel of the layer's texture (rows north first, as before the final
// flip), the pixel of a north-up equirectangular map of the same size that the
// viewer must show there for the overlay to lie over the base.
static VImage sourceCoordinates(int width, int height, int layer) {
  Matrix3 turn = rotationOf(layerRotation(layer));
  size_t bytes = size_t(width) * size_t(height) * 2 * sizeof(float);
  float *coordinates = static_cast<float *>(g_try_malloc(bytes)); // the image takes it over
  if (coordinates == nullptr) {
    throw std::bad_alloc();
  }
  forEachRow(height, [&](int row) {
    for (int column = 0; column < width; column++) {
      double w[3];
      texelDirection(turn, (column + 0.5) / width, (row + 0.5) / height, w);
      double latitude = std::asin(std::max(-1.0, std::min(1.0, w[1])));
      double longitude = std::atan2(w[0], w[2]);
      float *out = &coordinates[(size_t(row) * width + column) * 2];
      double x = (longitude / (2 * M_PI) + 0.5) * width - 0.5;
      out[0] = float(std::fmod(x + width, double(width)));
      out[1] = float((0.5 - latitude / M_PI) * height - 0.5);
    }
  });
  return VImage::new_from_memory_steal(coordinates, bytes, width, height, 2, VIPS_FORMAT_FLOAT);
}

static StoredImage packOverlay(const VImage &grey, int layer, const ImagingOptions &options,
                               const std::string &subject) {
  VImage map = grey;
  if (options.alignOverlays) {
    // The map wraps around in longitude, so it is repeated east and west for
    // the seam to sample both sides; at the poles its edge rows are copied.
    const int margin = 2;
    VImage wrapped = map.embed(map.width(), 0, map.width() * 3, map.height(),
                               VImage::option()->set("extend", VIPS_EXTEND_REPEAT))
                         .embed(0, margin, map.width() * 3, map.height() + 2 * margin,
                                VImage::option()->set("extend", VIPS_EXTEND_COPY));
    VImage coordinates = sourceCoordinates(map.width(), map.height(), layer)
                             .linear({1, 1}, {double(map.width()), double(margin)});
    map = wrapped
              .mapim(coordinates, VImage::option()->set(
                                      "interpolate", vips::VInterpolate::new_from_name("bicubic")))
              .cast(VIPS_FORMAT_UCHAR);
  }
  map = southFirst(map);
  return greyImage(map.width(), map.height(), pixelsOf(map, subject));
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
