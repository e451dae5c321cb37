// How an overlay's levels are stretched: as stored, by a gain, or so that its
// brightest meaningful light reaches white.
#pragma once

#include <string>
#include <vips/vips8>

#include "level_table.h"

// The gain for a grey map: how.gain, or for auto the one that brings the
// brightest meaningful light of grey to white.
double gainFor(const vips::VImage &grey, const OverlayLevels &how, const std::string &subject);
