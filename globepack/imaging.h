// Turning ordinary images into the viewer's four images, through libvips
// (decoding, resampling, colour, reprojection, text) and libimagequant
// (the 256-colour map).
#pragma once

#include <string>

#include "data_file.h"

enum class BaseFormat { Automatic, TrueColor24, TrueColor32, ColorMapped };

struct ImagingOptions {
  int maxWidth = 4096;       // a power of two: no image is stored wider
  bool alignOverlays = true; // store overlays so that they lie over the base on screen
};

// Call once before anything else here.
void startImaging(const char *programName);

// The base map: true colour (24-bit, or 32-bit when asked or when the source
// has alpha) or colour-mapped, 2:1 and a power of two wide, south row first.
StoredImage packBaseMap(const std::string &path, BaseFormat format, const ImagingOptions &options);

// An overlay map for layer 1 or 2, as 8-bit luminance; unless told not to,
// resampled so that the viewer's turn of that layer puts it over the base.
StoredImage packOverlayMap(const std::string &path, int layer, const ImagingOptions &options);

// Throws unless degrees is a grid spacing packGrid takes: a divisor of 90.
void checkGridSpacing(int degrees);

// A latitude and longitude grid with a line every `degrees` (as
// checkGridSpacing accepts), as an overlay for layer, the same way.
StoredImage packGrid(int degrees, int layer, const ImagingOptions &options);

// The strip under the globe from a picture, 16:1, top row first.
StoredImage packStripImage(const std::string &path, const ImagingOptions &options);

// The strip as a caption: the text in DejaVu Sans, white on black, centred.
StoredImage packCaption(const std::string &text, const ImagingOptions &options);

// What a left-out slot gets: a black image, which adds nothing.
StoredImage neutralImage();
