#include "sun_and_night.h"

#include "levels.h"
#include "sun_lighting.h"
#include "vips_helpers.h"

using vips::VImage;

// The lights' levels stretched as an overlay's are by auto.
static Bytes levelledLights(const VImage &lights, const std::string &path) {
  Bytes bytes = pixelsOf(lights, path);
  OverlayLevels automatic;
  automatic.mode = LevelsMode::Automatic;
  applyLevels(bytes, automatic, gainFor(asGrey(lights), automatic, path));
  return bytes;
}

Bytes readNightLights(const OpenedImage &night, int width, long long maxPixels) {
  return levelledLights(readResampled(night, width, width / 2, maxPixels, StoredBands::Rgb),
                        night.path);
}

Bytes readGeoNightLights(const GeoRaster &night, int width) {
  VImage warped = warpedOntoLayer(night, 0, width, false);
  VImage lights = (warped.extract_band(0, VImage::option()->set("n", 3)) * warped[3] + 127) / 255;
  return levelledLights(lights.cast(VIPS_FORMAT_UCHAR), night.path);
}

void lightForTheSun(VImage &day, const DayAndNight &sun) {
  // The map is this program's own copy in memory: it is lit where it lies.
  uint8_t *pixels = static_cast<uint8_t *>(const_cast<void *>(day.data()));
  lightPixels(pixels, day.bands(), sun.nightLights, day.width(), day.height(), sun.sunAt);
}
