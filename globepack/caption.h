// The strip as a caption, set by libvips (Pango) in DejaVu Sans, found through fontconfig.
#pragma once

#include <string>

#include "image_layout.h"
#include "imaging_options.h"

// The text, literally (valid UTF-8), white on black, centred in the part of
// the strip the globe leaves visible at the viewer's starting view. Throws a
// ToolError about "--caption" when it cannot be set there legibly.
StoredImage packCaption(const std::string &text, const ImagingOptions &options);
