// What every stored image of a build is made to.
#pragma once

// The largest public maps are 86,400 x 43,200; an image declaring more
// pixels is refused from its header unless --max-input-pixels allows it.
const long long DEFAULT_MAX_INPUT_PIXELS = 86400LL * 43200;

// No image is stored wider unless --max-width says otherwise.
const int DEFAULT_MAX_WIDTH = 4096;

struct ImagingOptions {
  int maxWidth = DEFAULT_MAX_WIDTH; // a power of two: no image is stored wider
  bool alignOverlays = true;        // store overlays so that they lie over the base on screen
  long long maxInputPixels = DEFAULT_MAX_INPUT_PIXELS; // an input declaring more is refused
};
