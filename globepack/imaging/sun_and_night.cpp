#include "sun_and_night.h"

#include <cmath>
#include <vector>

#include "geometry.h"
#include "levels.h"
#include "parallel_rows.h"
#include "sun_position.h"
#include "vips_helpers.h"

using vips::VImage;

// The share of daylight for a sine of the sun's elevation: 0 below 6 degrees
// under the horizon, 1 above it, smooth between (civil twilight).
static double daylightShare(double sineOfElevation) {
  const double dark = std::sin(-6 * DEGREES);
  return smoothStep((sineOfElevation - dark) / -dark);
}

// Lights the day map's pixels (bands a pixel, the first three red, green,
// blue) for the sun at a moment; night (red, green, blue) may be empty.
static void lightPixels(uint8_t *day, int bands, const Bytes &night, int width, int height,
                        time_t at) {
  SunPosition sun = sunPositionAt(at);
  double delta = sun.declination * DEGREES;
  std::vector<double> cosHourAngle(static_cast<size_t>(width));
  for (int column = 0; column < width; column++) {
    double longitude = -180 + (column + 0.5) * 360.0 / width;
    cosHourAngle[size_t(column)] = std::cos((longitude - sun.subsolarLongitude) * DEGREES);
  }
  forEachRow(
      height,
      [&](int row) {
        double phi = (90 - (row + 0.5) * 180.0 / height) * DEGREES;
        double a = std::sin(phi) * std::sin(delta), b = std::cos(phi) * std::cos(delta);
        for (int column = 0; column < width; column++) {
          double lit = daylightShare(a + b * cosHourAngle[size_t(column)]);
          size_t pixel = size_t(row) * size_t(width) + size_t(column);
          for (size_t band = 0; band < 3; band++) {
            uint8_t &value = day[pixel * bands + band];
            double dark = value / 3.0 + (night.empty() ? 0 : night[pixel * 3 + band]);
            value = uint8_t(std::lround(std::min(255.0, lit * value + (1 - lit) * dark)));
          }
        }
      },
      "lighting");
}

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
