// Resampling a decoded picture to the size a map is stored at, for the page
// that makes a data file in the browser.
#pragma once

#include <cstdint>

#include "image_layout.h"

// rgb (width x height, three bytes a pixel, rows top first) resampled to
// exactly toWidth x toHeight as globepack resamples a map, axis by axis:
// reduced with Lanczos 3 (by a box mean first, where it is reduced to a
// quarter or less), enlarged with a cubic, edges repeated. Reads the
// source a few rows at a time, so that only the result and a ring of
// filtered rows are held beside it.
Bytes lanczosResampled(const uint8_t *rgb, int width, int height, int toWidth, int toHeight);
