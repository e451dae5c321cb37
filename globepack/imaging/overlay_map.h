// An overlay map for layer 1 or 2 from an ordinary image.
#pragma once

#include <string>

#include "image_layout.h"
#include "image_source.h"
#include "imaging_options.h"
#include "levels.h"

// The overlay as 8-bit luminance, levelled, south row first; unless told not
// to, resampled so that the viewer's turn of that layer puts it over the base.
StoredImage packOverlayMap(const OpenedImage &map, int layer, const OverlayLevels &levels,
                           const ImagingOptions &options);
