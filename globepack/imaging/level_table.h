// Levels as arithmetic on 8-bit values: the gains and the tables an
// overlay's levels are stretched by.
#pragma once

#include "image_layout.h"

enum class LevelsMode { None, Automatic, Gain };

struct OverlayLevels {
  LevelsMode mode = LevelsMode::None;
  double gain = 1; // for LevelsMode::Gain, above 0
};

// The factor a grey map width wide is shrunk by (a box mean) before the
// automatic gain is judged on it.
int levelsJudgedShrink(int width);

// The automatic gain for grey levels already shrunk by levelsJudgedShrink:
// the one that brings their brightest meaningful light to white.
double gainOfJudgedLevels(const Bytes &levels);

// Applies levels to 8-bit values: the gain, and for auto a gentle gamma that
// lifts the dim lights more than the bright.
void applyLevels(Bytes &levels, const OverlayLevels &how, double gain);
