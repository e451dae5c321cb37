// How an overlay's levels are stretched: as stored, by a gain, or so that its
// brightest meaningful light reaches white.
#pragma once

#include <string>
#include <vips/vips8>

#include "image_layout.h"

enum class LevelsMode { None, Automatic, Gain };

struct OverlayLevels {
  LevelsMode mode = LevelsMode::None;
  double gain = 1; // for LevelsMode::Gain, above 0
};

// The gain for a grey map: how.gain, or for auto the one that brings the
// brightest meaningful light of grey to white.
double gainFor(const vips::VImage &grey, const OverlayLevels &how, const std::string &subject);

// Applies levels to 8-bit values: the gain, and for auto a gentle gamma that
// lifts the dim lights more than the bright.
void applyLevels(Bytes &levels, const OverlayLevels &how, double gain);
