/*
 * Blends each pixel of the day map, in place, between itself and a darkened version with the night
 * lights added, weighted by the sun's elevation there. The sun's position and the hour angles are
 * worked out once; the rows then only read them and write their own pixels, so they can run in
 * parallel.
 */
#include "sun_lighting.h"

#include <cmath>
#include <vector>

#include "geometry.h"
#include "parallel_rows.h"
#include "sun_position.h"

// The share of daylight for a sine of the sun's elevation: 0 below 6 degrees
// under the horizon, 1 above it, smooth between (civil twilight).
static double daylightShare(double sineOfElevation) {
  const double dark = std::sin(-6 * DEGREES);
  return smoothStep((sineOfElevation - dark) / -dark);
}

void lightPixels(uint8_t *day, int bands, const Bytes &night, int width, int height, time_t at) {
  SunPosition sun = sunPositionAt(at);
  double delta = sun.declination * DEGREES;
  // The hour angle depends on the column alone, so its cosine is computed once for all rows.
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
            // Uses the day value before it is overwritten: day 120, night 20 and lit 0.25 give
            // dark 60 and a result of 75. The sum can reach 340, hence the cap at 255 below.
            double dark = value / 3.0 + (night.empty() ? 0 : night[pixel * 3 + band]);
            value = uint8_t(std::lround(std::min(255.0, lit * value + (1 - lit) * dark)));
          }
        }
      },
      "lighting");
}
