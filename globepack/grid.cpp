#include "grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "geometry.h"
#include "layer_rotation.h"
#include "texture_space.h"
#include "vips_helpers.h"

// The grid texture's width for a build's widest image.
static int gridWidth(int maxWidth) {
  return std::min(maxWidth, 1024);
}

std::string gridSpacingProblem(double degrees, int maxWidth) {
  double lines = degrees > 0 ? 90 / degrees : 0;
  if (!(degrees > 0) || std::round(lines) < 1 || std::abs(lines - std::round(lines)) > 1e-9) {
    return "the spacing must be a number of degrees dividing 90 (1, 2, 5, 7.5, 10, 15, 30, ...)";
  }
  int width = gridWidth(maxWidth);
  double least = 2 * 360.0 / width;
  if (degrees < least) {
    char reason[200];
    snprintf(reason, sizeof reason,
             "lines closer than two texels of the %d-texel grid do not show: at --max-width %d "
             "the spacing is at least %g degrees",
             width, maxWidth, least);
    return reason;
  }
  return "";
}

// Lines are this wide on the globe (about 1.3 pixels of the viewer's starting
// view), and never more than a twentieth of the spacing; their edges fade out
// over as much again, so that the viewer's nearest-texel sampling of the
// mipmaps finds no hard edge to step along.
static const double GRID_LINE_DEGREES = 0.35;
static const int GRID_DISC_SAMPLES = 24; // per texel: the share of its disc a line covers

static void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

static void normalize(double v[3]) {
  double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; i++) {
    v[i] /= length;
  }
}

// How far, in degrees, the globe's point w lies from the nearest line of the grid.
static double distanceToGrid(const double w[3], double spacing) {
  double latitude = std::asin(std::max(-1.0, std::min(1.0, w[1]))) / DEGREES;
  double longitude = std::atan2(w[0], w[2]) / DEGREES;
  double fromParallel = std::abs(latitude - spacing * std::round(latitude / spacing));
  double offMeridian = (longitude - spacing * std::round(longitude / spacing)) * DEGREES;
  // The angle from the point to the great circle of the nearest meridian.
  double fromMeridian =
      std::asin(std::min(1.0, std::abs(std::sin(offMeridian)) * std::cos(latitude * DEGREES))) /
      DEGREES;
  return std::min(fromParallel, fromMeridian);
}

// A line's strength at a distance from its middle: full across its width,
// fading smoothly to nothing over fade on either side.
static double lineStrength(double distance, double halfWidth, double fade) {
  return smoothStep((halfWidth + fade - distance) / (2 * fade));
}

StoredImage packGrid(double degrees, int layer, const ImagingOptions &options) {
  int width = gridWidth(options.maxWidth), height = width / 2;
  double halfWidth = std::min(GRID_LINE_DEGREES, degrees / 20) / 2, fade = halfWidth;
  Matrix3 turn = rotationOf(layerRotation(options.alignOverlays ? layer : 0));
  Bytes levels(size_t(width) * size_t(height));
  // Each texel takes the share of a disc on the globe, as wide as a row of
  // texels is high, that lies on a line, from samples spread over the disc
  // where the viewer's sphere puts the texel: where the layer's own poles
  // squeeze a row into a small circle, the disc is wider than the texel. A
  // texel wholly off or on a line, judged from its centre and the disc's
  // reach, takes no samples.
  double radius = M_PI / height / 2 * 1.2, reach = radius / DEGREES; // radians, degrees
  auto drawRows = [&](int first, int step) {
    for (int row = first; row < height; row += step) {
      for (int column = 0; column < width; column++) {
        double centre[3];
        texelDirection(turn, (column + 0.5) / width, (row + 0.5) / height, centre);
        double distance = distanceToGrid(centre, degrees);
        double covered = 0;
        if (distance + reach < halfWidth - fade) {
          covered = 1;
        } else if (distance - reach < halfWidth + fade) {
          // A tangent basis at the centre, and samples spread evenly over the disc.
          double helper[3] = {std::abs(centre[0]) < 0.9 ? 1.0 : 0.0,
                              std::abs(centre[0]) < 0.9 ? 0.0 : 1.0, 0};
          double east[3], north[3];
          cross(helper, centre, east);
          normalize(east);
          cross(centre, east, north);
          for (int sample = 0; sample < GRID_DISC_SAMPLES; sample++) {
            // Vogel's spiral: equal areas of the disc, no grid to alias with.
            double r = radius * std::sqrt((sample + 0.5) / GRID_DISC_SAMPLES);
            double angle = sample * 2.399963229728653;
            double w[3];
            for (int i = 0; i < 3; i++) {
              w[i] = centre[i] + r * (std::cos(angle) * east[i] + std::sin(angle) * north[i]);
            }
            normalize(w);
            covered += lineStrength(distanceToGrid(w, degrees), halfWidth, fade);
          }
          covered /= GRID_DISC_SAMPLES;
        }
        // Rows north first here, as the maps before their flip.
        levels[size_t(row) * size_t(width) + size_t(column)] =
            uint8_t(std::lround(255.0 * covered));
      }
    }
  };
  int threads = int(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; i++) {
    workers.emplace_back(drawRows, i, threads);
  }
  drawRows(0, threads);
  for (std::thread &worker : workers) {
    worker.join();
  }
  return greyImage(width, height,
                   pixelsOf(southFirst(imageOf(levels, width, height, 1)), "--grid"));
}
