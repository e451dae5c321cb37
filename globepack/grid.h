// A latitude and longitude grid as an overlay.
#pragma once

#include <string>

#include "image_layout.h"
#include "imaging_options.h"

// Why degrees is not a grid spacing, or "" when it is: a number above 0 that
// divides 90 (7.5 is one).
std::string gridSpacingProblem(double degrees);

// A grid with a line every `degrees` (as gridSpacingProblem accepts), as an
// overlay for layer: anti-aliased lines of one width on the globe, drawn
// straight into the layer's own texture space, south row first.
StoredImage packGrid(double degrees, int layer, const ImagingOptions &options);
