#include "sun_and_night.h"

#include "levels.h"
#include "sun_lighting.h"
#include "vips_helpers.h"

using vips::VImage;

Bytes readNightLights(const OpenedImage &night, int width, long long maxPixels) {
  VImage lights = readResampled(night, width, width / 2, maxPixels, StoredBands::Rgb);
  Bytes bytes = pixelsOf(lights, night.path);
  OverlayLevels automatic;
  automatic.mode = LevelsMode::Automatic;
  applyLevels(bytes, automatic, gainFor(asGrey(lights), automatic, night.path));
  return bytes;
}

void lightForTheSun(VImage &day, const DayAndNight &sun) {
  // The map is this program's own copy in memory: it is lit where it lies.
  uint8_t *pixels = static_cast<uint8_t *>(const_cast<void *>(day.data()));
  lightPixels(pixels, day.bands(), sun.nightLights, day.width(), day.height(), sun.sunAt);
}
