// A latitude and longitude grid as an overlay.
#pragma once

#include <string>

#include "image_layout.h"
#include "imaging_options.h"

// Throws a ToolError, naming the option and its value, unless degrees is a
// grid spacing: a number above 0 that divides 90 (7.5 is one).
void checkGridSpacing(const std::string &option, const std::string &value, double degrees);

// A grid with a line every `degrees` (as checkGridSpacing accepts), as an
// overlay for layer, options.maxWidth wide: lines of one width and soft
// edges on the globe, drawn straight into the layer's own texture space,
// south row first. Each texel holds the exact mean of the lines over its
// footprint where the viewer's starting sphere draws it.
StoredImage packGrid(double degrees, int layer, const ImagingOptions &options);
