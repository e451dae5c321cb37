// Turning ordinary images into the viewer's four images, through libvips
// (decoding, resampling, colour, reprojection, text) and libimagequant
// (the 256-colour map).
#pragma once

#include <ctime>
#include <string>

#include "image_layout.h"

enum class BaseFormat { Automatic, TrueColor24, TrueColor32, ColorMapped };

struct ImagingOptions {
  int maxWidth = 4096;       // a power of two: no image is stored wider
  bool alignOverlays = true; // store overlays so that they lie over the base on screen
};

// The Earth at a moment: the day map where the sun is up, the night map (or
// the day map darkened) where it is down, a soft twilight between.
struct DayAndNight {
  bool enabled = false;
  time_t sunAt = 0;     // UTC
  std::string nightMap; // "" for the day map darkened alone
};

enum class LevelsMode { None, Automatic, Gain };

// How an overlay's levels are stretched: as stored, by a gain, or so that its
// brightest meaningful light reaches white.
struct OverlayLevels {
  LevelsMode mode = LevelsMode::None;
  double gain = 1; // for LevelsMode::Gain, above 0
};

// Call once before anything else here.
void startImaging(const char *programName);

// The base map: true colour (24-bit, 32-bit only when asked) or colour-mapped,
// 2:1 and a power of two wide, south row first; lit for a moment when asked.
StoredImage packBaseMap(const std::string &path, BaseFormat format, const DayAndNight &sun,
                        const ImagingOptions &options);

// An overlay map for layer 1 or 2, as 8-bit luminance, levelled; unless told
// not to, resampled so that the viewer's turn of that layer puts it over the base.
StoredImage packOverlayMap(const std::string &path, int layer, const OverlayLevels &levels,
                           const ImagingOptions &options);

// Throws a ToolError, naming the option and its value, unless degrees is a
// grid spacing: a number above 0 that divides 90 (7.5 is one).
void checkGridSpacing(const std::string &option, const std::string &value, double degrees);

// A latitude and longitude grid with a line every `degrees` (as
// checkGridSpacing accepts), as an overlay for layer: anti-aliased lines of one
// width on the globe, drawn straight into the layer's own texture space.
StoredImage packGrid(double degrees, int layer, const ImagingOptions &options);

// The strip under the globe from a picture, 16:1, top row first.
StoredImage packStripImage(const std::string &path, const ImagingOptions &options);

// The strip as a caption: the text, literally (valid UTF-8), in DejaVu Sans,
// white on black, centred in the part of the strip the globe leaves visible
// at the viewer's starting view.
StoredImage packCaption(const std::string &text, const ImagingOptions &options);

// What a left-out slot gets: a black image, which adds nothing.
StoredImage neutralImage();
