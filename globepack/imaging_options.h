// What every stored image of a build is made to.
#pragma once

struct ImagingOptions {
  int maxWidth = 4096;       // a power of two: no image is stored wider
  bool alignOverlays = true; // store overlays so that they lie over the base on screen
};
