// The strip under the globe from a picture.
#pragma once

#include <string>

#include "image_source.h"
#include "image_layout.h"
#include "imaging_options.h"

// The strip is 2.3 by 0.15 on screen: nearly 16:1. Its height for a width.
int stripHeightFor(int width);

// The strip from a picture, 16:1, 8-bit luminance, top row first.
StoredImage packStripImage(const OpenedImage &picture, const ImagingOptions &options);
