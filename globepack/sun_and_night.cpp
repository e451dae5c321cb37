/*
 * Blends a day map with its darkened self and optional night lights by the sun's height at one
 * moment. readNightLights prepares the lights as bytes; litForTheSun takes out the colour bands,
 * has lightForTheSun blend them in place, and puts a fourth band back unlit. Both byte arrays
 * share one index, so the lights need the day map's size and row order.
 */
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
  // The fraction is 0 at -6 degrees and 1 at the horizon: 3 degrees under, (-0.052 + 0.105) /
  // 0.105 is about 0.5.
  return smoothStep((sineOfElevation - dark) / -dark);
}

// Lights the day map's pixels for the sun at a moment (night may be empty).
static void lightForTheSun(Bytes &day, const Bytes &night, int width, int height, time_t at) {
  SunPosition sun = sunPositionAt(at);
  double delta = sun.declination * DEGREES;
  std::vector<double> cosHourAngle(static_cast<size_t>(width));
  for (int column = 0; column < width; column++) {
    double longitude = -180 + (column + 0.5) * 360.0 / width;
    cosHourAngle[size_t(column)] = std::cos((longitude - sun.subsolarLongitude) * DEGREES);
  }
  // Each row writes only its own pixels and the shared values are only read, so the threads need
  // no lock.
  forEachRow(height, [&](int row) {
    double phi = (90 - (row + 0.5) * 180.0 / height) * DEGREES;
    // The sine of the elevation is a + b * cos(hour angle); a and b hold for the whole row.
    double a = std::sin(phi) * std::sin(delta), b = std::cos(phi) * std::cos(delta);
    for (int column = 0; column < width; column++) {
      double lit = daylightShare(a + b * cosHourAngle[size_t(column)]);
      size_t at3 = (size_t(row) * size_t(width) + size_t(column)) * 3;
      for (size_t i = at3; i < at3 + 3; i++) {
        // With the sun fully down, day 90 and night 50 give 30 + 50 = 80; a sum over 255 is capped
        // below.
        double dark = day[i] / 3.0 + (night.empty() ? 0 : night[i]);
        day[i] = uint8_t(std::lround(std::min(255.0, lit * day[i] + (1 - lit) * dark)));
      }
    }
  });
}

Bytes readNightLights(const OpenedImage &night, int width, long long maxPixels) {
  VImage lights = readResampled(night, width, width / 2, maxPixels, StoredBands::Rgb);
  Bytes bytes = pixelsOf(lights, night.path);
  OverlayLevels automatic;
  automatic.mode = LevelsMode::Automatic;
  applyLevels(bytes, automatic, gainFor(asGrey(lights), automatic, night.path));
  return bytes;
}

VImage litForTheSun(const VImage &day, const DayAndNight &sun, const std::string &subject) {
  int width = day.width(), height = day.height();
  VImage colour =
      orToolError(subject, [&] { return day.extract_band(0, VImage::option()->set("n", 3)); });
  Bytes pixels = pixelsOf(colour, subject);
  lightForTheSun(pixels, sun.nightLights, width, height, sun.sunAt);
  VImage lit = imageOf(pixels, width, height, 3);
  return day.bands() == 4 ? lit.bandjoin(day.extract_band(3)) : lit;
}
