/*
 * Resamples an image file to a power-of-two width and a sixteenth of that height, then stores it
 * as one grey band.
 */
#include "strip.h"

#include <algorithm>

#include "vips_helpers.h"

int stripHeightFor(int width) {
  // A width of 8 gives 0 in whole-number division, so at least one row is kept.
  return std::max(1, width / 16);
}

StoredImage packStripImage(const std::string &path, const ImagingOptions &options) {
  vips::VImage source = openImage(path);
  int width = powerOfTwoNear(source.width(), options.maxWidth);
  vips::VImage strip =
      asGrey(resampled(source, width, stripHeightFor(width), path)); // top row first
  return greyImage(strip.width(), strip.height(), pixelsOf(strip, path));
}
