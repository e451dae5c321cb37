// A latitude and longitude grid as an overlay.
#pragma once

#include <string>

#include "image_layout.h"
#include "imaging_options.h"

// Why degrees is not a grid spacing for a build at maxWidth, or "" when it
// is: a number of degrees that divides 90 (7.5 is one), and no less than two
// texels of the grid's texture, the least that shows a line and a gap.
std::string gridSpacingProblem(double degrees, int maxWidth);

// A grid with a line every `degrees` (as gridSpacingProblem accepts), as an
// overlay for layer, options.maxWidth wide: lines of one width and soft
// edges on the globe, drawn straight into the layer's own texture space,
// south row first. Each texel holds the exact mean of the lines over its
// footprint where the viewer's starting sphere draws it.
StoredImage packGrid(double degrees, int layer, const ImagingOptions &options);
