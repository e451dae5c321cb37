// What every stored image of a build is made to.
#pragma once

#include "image_source.h"

struct ImagingOptions {
  int maxWidth = 4096;       // a power of two: no image is stored wider
  bool alignOverlays = true; // store overlays so that they lie over the base on screen
  long long maxInputPixels = DEFAULT_MAX_INPUT_PIXELS; // an input declaring more is refused
};
