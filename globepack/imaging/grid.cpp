#include "grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "geometry.h"
#include "line_cover.h"
#include "viewer_constants.h"
#include "parallel_rows.h"
#include "texture_space.h"
#include "view_state.h"

std::string gridSpacingProblem(double degrees, int maxWidth) {
  double lines = degrees > 0 ? 90 / degrees : 0;
  if (!(degrees > 0) || std::round(lines) < 1 || std::abs(lines - std::round(lines)) > 1e-9) {
    return "the spacing must be a number of degrees dividing 90 (1, 2, 5, 7.5, 10, 15, 30, ...)";
  }
  // The grid's texture is maxWidth texels around, as packGrid makes it.
  double least = 2 * 360.0 / maxWidth;
  if (degrees < least) {
    char reason[200];
    snprintf(reason, sizeof reason,
             "lines closer than two texels do not show: the grid is --max-width (%d) texels "
             "around, so the spacing is at least %.8g degrees",
             maxWidth, least);
    return reason;
  }
  return "";
}

// Lines carry the light of a band this wide on the globe (about two pixels
// at the middle of the viewer's starting view), never more than a twentieth
// of the spacing. A Gaussian blur softens their edges, so that where GL reads
// the texture at one spot a pixel (the linear filter, and the starting one
// where the texture is magnified) a line's light and middle do not depend on
// where it crosses the pixels.
static const double GRID_LINE_DEGREES = 0.35;
static const double GRID_EDGE_SOFTNESS = 0.4; // the blur's deviation, in line widths

// The grid: its spacing and its lines' profile (degrees). The signed
// distance to a parallel is a difference of latitudes; a meridian is half a
// great circle, and the distance to that circle is the arcsine of a point's
// height over its plane.
struct GridLines {
  double spacing;
  LineProfile line;
  double reach; // degrees from a line's middle beyond which it leaves a texel at 0
};

static double latitudeOf(const double w[3]) {
  return std::asin(std::max(-1.0, std::min(1.0, w[1]))) / DEGREES;
}

static double fromMeridian(const double w[3], const double plane[3]) {
  double height = w[0] * plane[0] + w[2] * plane[2];
  return std::asin(std::max(-1.0, std::min(1.0, height))) / DEGREES;
}

// The nearest two parallels (their latitudes) and meridians (their planes)
// to the point w: around the poles the meridians crowd together.
struct NearLines {
  double latitudes[2];
  double planes[2][3];
};

static NearLines nearLines(const GridLines &grid, const double w[3]) {
  NearLines near;
  double places[2] = {latitudeOf(w), std::atan2(w[0], w[2]) / DEGREES};
  double lines[2][2];
  for (int family = 0; family < 2; family++) {
    double nearest = grid.spacing * std::round(places[family] / grid.spacing);
    lines[family][0] = nearest;
    lines[family][1] = nearest + (places[family] > nearest ? grid.spacing : -grid.spacing);
  }
  for (int k = 0; k < 2; k++) {
    near.latitudes[k] = lines[0][k];
    double longitude = lines[1][k] * DEGREES;
    near.planes[k][0] = std::cos(longitude);
    near.planes[k][1] = 0;
    near.planes[k][2] = -std::sin(longitude);
  }
  return near;
}

// Whether every line near w is farther than margin degrees beyond its reach.
static bool clearOfLines(const GridLines &grid, const NearLines &near, const double w[3],
                         double margin) {
  double limit = grid.reach + margin, latitude = latitudeOf(w);
  for (int k = 0; k < 2; k++) {
    if (std::abs(latitude - near.latitudes[k]) <= limit ||
        std::abs(fromMeridian(w, near.planes[k])) <= limit) {
      return false;
    }
  }
  return true;
}

// A line's signed distance (degrees) from a point: k picks the nearer or
// the farther of the pair, meridian the family.
static double fromLine(const NearLines &near, int k, bool meridian, const double w[3]) {
  return meridian ? fromMeridian(w, near.planes[k]) : latitudeOf(w) - near.latitudes[k];
}

// The share of a texel that lies on the grid, from where the viewer draws
// its middle (points[0]) and the middles of its west, east, north and south
// sides (points[1] to [4], worked out by sides when a line comes near): for
// each line near it, the mean of the line's profile over the texel, taken as
// a plane; the lines together as if each covered the texel independently of
// the others.
template <typename Sides>
static double texelCover(const GridLines &grid, const NearLines &near, double texelDegrees,
                         double points[5][3], Sides sides) {
  double uncovered = 1;
  bool sidesKnown = false;
  for (int k = 0; k < 2; k++) {
    for (bool meridian : {false, true}) {
      double middle = fromLine(near, k, meridian, points[0]);
      if (std::abs(middle) > grid.reach + texelDegrees) {
        continue;
      }
      if (!sidesKnown) {
        sides(points);
        sidesKnown = true;
      }
      double west = fromLine(near, k, meridian, points[1]),
             east = fromLine(near, k, meridian, points[2]),
             north = fromLine(near, k, meridian, points[3]),
             south = fromLine(near, k, meridian, points[4]);
      uncovered *= 1 - meanOverTexel(grid.line, middle, east - west, south - north);
    }
  }
  return 1 - uncovered;
}

// The texture is drawn in blocks of this many texels a side; a block whose
// middle lies far enough from every line is left dark without a look at its
// texels. No texel is wider on the globe than 360 / width degrees, and the
// facets stretch none by as much as a tenth.
static const int GRID_BLOCK = 8;

StoredImage packGrid(double degrees, int layer, const ImagingOptions &options) {
  int width = options.maxWidth, height = width / 2;
  double lineWidth = std::min(GRID_LINE_DEGREES, degrees / 20);
  GridLines grid{degrees, {lineWidth / 2, lineWidth * GRID_EDGE_SOFTNESS}, 0};
  // Beyond 3.5 deviations past its edge a line adds less than half a level.
  grid.reach = grid.line.halfWidth + 3.5 * grid.line.softness;
  Matrix3 turn = rotationOf(layerRotation(options.alignOverlays ? layer : 0));
  // The facets of the viewer's spheres as it starts; another tessellation
  // from its command line moves the texels by as much as the facets differ.
  SphereFacets sphere = sphereFacets(ViewState().sphereSlices, ViewState().sphereStacks);
  double ds = 1.0 / width, dy = 1.0 / height, texelDegrees = 1.1 * 360.0 / width;
  Bytes levels(size_t(width) * size_t(height)); // all dark to begin with
  auto drawTexel = [&](int column, int row) {
    double s = (column + 0.5) * ds, y = (row + 0.5) * dy, points[5][3];
    facetDirection(sphere, turn, s, y, points[0]);
    NearLines near = nearLines(grid, points[0]);
    double cover = texelCover(grid, near, texelDegrees, points, [&](double sides[5][3]) {
      facetDirection(sphere, turn, s - ds / 2, y, sides[1]);
      facetDirection(sphere, turn, s + ds / 2, y, sides[2]);
      facetDirection(sphere, turn, s, y - dy / 2, sides[3]);
      facetDirection(sphere, turn, s, y + dy / 2, sides[4]);
    });
    // The stored rows go south first: row 0 here, at the north, is the last.
    levels[size_t(height - 1 - row) * size_t(width) + size_t(column)] =
        uint8_t(std::lround(255.0 * cover));
  };
  // Each row of blocks is a task of its own for the cores.
  forEachRow(
      (height + GRID_BLOCK - 1) / GRID_BLOCK,
      [&](int blockRow) {
        int top = blockRow * GRID_BLOCK;
        for (int left = 0; left < width; left += GRID_BLOCK) {
          double middle[3];
          facetDirection(sphere, turn, (left + GRID_BLOCK / 2.0) * ds,
                         (top + GRID_BLOCK / 2.0) * dy, middle);
          if (clearOfLines(grid, nearLines(grid, middle), middle, texelDegrees * GRID_BLOCK)) {
            continue;
          }
          for (int row = top; row < std::min(height, top + GRID_BLOCK); row++) {
            for (int column = left; column < std::min(width, left + GRID_BLOCK); column++) {
              drawTexel(column, row);
            }
          }
        }
      },
      "drawing");
  return greyImage(width, height, std::move(levels));
}
