/*
 * Turns an opened picture into a grey strip, resampled to a power-of-two width and packed without
 * a vertical flip.
 */
#include "strip.h"

#include <algorithm>

#include "image_source.h"
#include "vips_helpers.h"

int stripHeightFor(int width) {
  // Widths under 16 would divide to 0; 2048 gives 128.
  return std::max(1, width / 16);
}

StoredImage packStripImage(const OpenedImage &picture, const ImagingOptions &options) {
  int width = powerOfTwoNear(picture.width, options.maxWidth), height = stripHeightFor(width);
  vips::VImage strip = // top row first
      readResampled(picture, width, height, options.maxInputPixels, StoredBands::Grey);
  return greyImage(strip.width(), strip.height(), pixelsOf(strip, picture.path));
}
