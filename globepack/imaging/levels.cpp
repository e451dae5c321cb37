#include "levels.h"

#include "vips_helpers.h"

// The gain is judged on the map shrunk to about the scale the viewer shows it at.
static double automaticGain(const vips::VImage &grey, const std::string &subject) {
  int factor = levelsJudgedShrink(grey.width());
  return gainOfJudgedLevels(pixelsOf(grey.shrink(factor, factor).cast(VIPS_FORMAT_UCHAR), subject));
}

double gainFor(const vips::VImage &grey, const OverlayLevels &how, const std::string &subject) {
  return how.mode == LevelsMode::Automatic ? automaticGain(grey, subject) : how.gain;
}
