#include "level_table.h"

#include <algorithm>
#include <cmath>

// The auto gain is judged at about the scale the viewer shows the map at
// (a 480-pixel window shows half the globe in some 400 pixels): a single
// bright texel is averaged away there, a lit region is not.
static const int LEVELS_JUDGED_WIDTH = 512;
// Averaged pixels at or below this are the dark between lights, JPEG noise included.
static const int UNLIT_LEVEL = 4;

int levelsJudgedShrink(int width) {
  return std::max(1, width / LEVELS_JUDGED_WIDTH);
}

// The 95th percentile of the lit regions, so that the few saturated city
// centres do not decide it and the towns show; 1 when nothing is lit.
double gainOfJudgedLevels(const Bytes &levels) {
  long long histogram[256] = {};
  long long lit = 0;
  for (uint8_t level : levels) {
    histogram[level]++;
    lit += level > UNLIT_LEVEL;
  }
  long long above = 0;
  for (int level = 255; level > UNLIT_LEVEL; level--) {
    above += histogram[level];
    if (above > lit / 20) {
      return 255.0 / level;
    }
  }
  return 1;
}

void applyLevels(Bytes &levels, const OverlayLevels &how, double gain) {
  if (how.mode == LevelsMode::None) {
    return;
  }
  double gamma = how.mode == LevelsMode::Automatic ? 0.75 : 1.0;
  uint8_t table[256];
  for (int level = 0; level < 256; level++) {
    double stretched = std::min(1.0, level * gain / 255.0);
    table[level] = uint8_t(std::lround(255.0 * std::pow(stretched, gamma)));
  }
  for (uint8_t &level : levels) {
    level = table[level];
  }
}
