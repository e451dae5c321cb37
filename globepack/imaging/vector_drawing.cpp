#include "vector_drawing.h"

#include <algorithm>
#include <cmath>

#include "caption.h"
#include "geometry.h"
#include "viewer_constants.h"
#include "line_cover.h"
#include "parallel_rows.h"
#include "texture_space.h"
#include "view_state.h"

// The viewer's field of view (degrees, over its window's height of 480 pixels).
static const double VIEW_FIELD_DEGREES = 45;
static const int VIEW_WINDOW_PIXELS = 480;

double pixelsPerDegreeAtStart() {
  // The globe's nearest point lies one radius nearer the eye than its middle.
  double depth = -double(START_VIEW_DISTANCE) - 1;
  double pixel = depth * 2 * std::tan(VIEW_FIELD_DEGREES / 2 * DEGREES) / VIEW_WINDOW_PIXELS;
  return DEGREES / pixel;
}

// A shape's edges are softened by a Gaussian, as the grid's are, of a share
// of its size up to that of a two-pixel line: where GL reads the texture at
// one spot a pixel, light and middle then do not hang on where the edge
// crosses the pixels.
static const double EDGE_SOFTNESS = 0.4;

static LineProfile profileFor(double size) {
  double softest = 2 / pixelsPerDegreeAtStart();
  return {size / 2, EDGE_SOFTNESS * std::min(size, softest)};
}

// A segment that runs straight on the flat map strays from its
// great-circle pieces of PIECE_DEGREES by less than a hundredth of a texel
// at 4096 wide, short of the poles.

using Direction = std::array<double, 3>;

// The direction of the place, as the base puts latitude asin(w.y) and
// longitude atan2(w.x, w.z).
static Direction directionOf(double lon, double lat) {
  double l = lon * DEGREES, p = lat * DEGREES;
  return {std::cos(p) * std::sin(l), std::sin(p), std::cos(p) * std::cos(l)};
}

static double dot(const double *a, const double *b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static Direction cross(const double *a, const double *b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

static double norm(const Direction &a) {
  return std::sqrt(dot(a.data(), a.data()));
}

// The angle between two directions, degrees (exact for small angles too).
static double angleBetween(const double *a, const double *b) {
  return std::atan2(norm(cross(a, b)), dot(a, b)) / DEGREES;
}

// A great-circle arc from a to b (a point when they meet), and the normal of
// its plane.
struct Piece {
  Direction a, b, normal;
  bool point;
  Direction middle;  // halfway along
  double halfLength; // degrees from the middle to either end
  double nearCos;    // a direction whose cosine with the middle is below this is out of reach
};

static Piece pieceOf(const Direction &a, const Direction &b) {
  Direction n = cross(a.data(), b.data());
  double length = norm(n);
  if (length < 1e-12) {
    return {a, a, {0, 0, 0}, true, a, 0, -1};
  }
  Direction sum = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  double half = norm(sum);
  return {a,
          b,
          {n[0] / length, n[1] / length, n[2] / length},
          false,
          {sum[0] / half, sum[1] / half, sum[2] / half},
          angleBetween(a.data(), b.data()) / 2,
          -1};
}

// The angle (degrees) between unit directions from the chord between them,
// exact for small angles, where it counts.
static double angleOfChord(const double *a, const double *b) {
  double chord = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                           (a[2] - b[2]) * (a[2] - b[2]));
  return 2 * std::asin(std::min(1.0, chord / 2)) / DEGREES;
}

// The signed distance (degrees) from w to the piece: to its great circle
// where w lies beside the arc, else to its nearer end, signed as the side
// of the circle w is on (so that it runs on smoothly past a bend).
static double fromPiece(const Piece &piece, const double w[3]) {
  if (piece.point) {
    return angleOfChord(w, piece.a.data());
  }
  double height = dot(w, piece.normal.data());
  if (dot(cross(piece.a.data(), w).data(), piece.normal.data()) >= 0 &&
      dot(cross(w, piece.b.data()).data(), piece.normal.data()) >= 0) {
    return std::asin(std::max(-1.0, std::min(1.0, height))) / DEGREES;
  }
  double end = std::min(angleOfChord(w, piece.a.data()), angleOfChord(w, piece.b.data()));
  return height < 0 ? -end : end;
}

// Where a segment from one vertex to the next goes: as a great circle, or
// straight on the flat map the shorter way round in longitude.
static void addSegment(std::vector<Piece> &pieces, LonLat from, LonLat to, bool greatCircle) {
  Direction a = directionOf(from.lon, from.lat), b = directionOf(to.lon, to.lat);
  double dlon = std::remainder(to.lon - from.lon, 360.0), dlat = to.lat - from.lat;
  bool antipodal = angleBetween(a.data(), b.data()) > 179.999;
  if (greatCircle && !antipodal) {
    // Spherical interpolation between the ends, piece by piece.
    double angle = angleBetween(a.data(), b.data()) * DEGREES;
    int n = std::max(1, int(std::ceil(angle / DEGREES / PIECE_DEGREES)));
    Direction last = a;
    for (int i = 1; i <= n; i++) {
      double t = double(i) / n, wa = std::sin((1 - t) * angle) / std::sin(angle),
             wb = std::sin(t * angle) / std::sin(angle);
      Direction next =
          i == n ? b
                 : Direction{wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2]};
      pieces.push_back(pieceOf(last, next));
      last = next;
    }
    return;
  }
  int n = std::max(1, int(std::ceil(std::max(std::abs(dlon), std::abs(dlat)) / PIECE_DEGREES)));
  Direction last = a;
  for (int i = 1; i <= n; i++) {
    double t = double(i) / n;
    Direction next = i == n ? b : directionOf(from.lon + t * dlon, from.lat + t * dlat);
    pieces.push_back(pieceOf(last, next));
    last = next;
  }
}

// An edge that files add where they cut an area apart: along the
// antimeridian, or along a pole's parallel, which is a point.
static bool isCutEdge(LonLat from, LonLat to) {
  bool antimeridian = std::abs(from.lon) == 180 && from.lon == to.lon;
  bool pole = std::abs(from.lat) == 90 && from.lat == to.lat;
  return antimeridian || pole;
}

// The pieces in cells of longitude and latitude, each piece in every cell
// its ends' box meets (a piece's arc strays from that box by a few
// thousandths of a degree, within the margin a search adds).
static const double CELL_DEGREES = 0.5;
static const int CELL_COLUMNS = 720, CELL_ROWS = 360;

struct PieceIndex {
  std::vector<Piece> pieces;
  std::vector<std::vector<int>> cells; // rows north to south of columns from -180
};

static double latitudeOf(const Direction &w) {
  return std::asin(std::max(-1.0, std::min(1.0, w[1]))) / DEGREES;
}

static int cellRow(double lat) {
  return std::max(0, std::min(CELL_ROWS - 1, int(std::floor((90 - lat) / CELL_DEGREES))));
}

static int cellColumn(double lon) {
  int column = int(std::floor((lon + 180) / CELL_DEGREES)) % CELL_COLUMNS;
  return column < 0 ? column + CELL_COLUMNS : column;
}

// Calls visit(row, column) for each cell of the box from lat0 to lat1 and
// from lon0 eastward by span degrees (all the way round at 359 or more).
template <typename Visit>
static void forCells(double lat0, double lat1, double lon0, double span, Visit visit) {
  int first = cellColumn(lon0), columns = CELL_COLUMNS;
  if (span < CELL_COLUMNS * CELL_DEGREES - 1) {
    columns = (cellColumn(lon0 + span) - first + CELL_COLUMNS) % CELL_COLUMNS + 1;
  }
  for (int row = cellRow(lat1); row <= cellRow(lat0); row++) {
    for (int k = 0; k < columns; k++) {
      visit(row, (first + k) % CELL_COLUMNS);
    }
  }
}

static PieceIndex indexOf(std::vector<Piece> pieces) {
  PieceIndex index{std::move(pieces), std::vector<std::vector<int>>(CELL_ROWS * CELL_COLUMNS)};
  for (size_t i = 0; i < index.pieces.size(); i++) {
    const Piece &piece = index.pieces[i];
    double latA = latitudeOf(piece.a), latB = latitudeOf(piece.b);
    double lonA = std::atan2(piece.a[0], piece.a[2]) / DEGREES,
           lonB = std::atan2(piece.b[0], piece.b[2]) / DEGREES;
    double west = lonA, span = std::remainder(lonB - lonA, 360.0);
    if (span < 0) {
      west = lonB;
      span = -span;
    }
    // A piece through a pole's cell row takes the whole row.
    bool polar = std::max(std::abs(latA), std::abs(latB)) > 90 - CELL_DEGREES;
    forCells(std::min(latA, latB), std::max(latA, latB), west, polar ? 360 : span,
             [&](int row, int column) {
               index.cells[size_t(row) * CELL_COLUMNS + column].push_back(int(i));
             });
  }
  return index;
}

// The pieces that may lie within reach (degrees) of the direction w.
static void nearPieces(const PieceIndex &index, const Direction &w, double reach,
                       std::vector<int> &found) {
  found.clear();
  double lat = latitudeOf(w), lon = std::atan2(w[0], w[2]) / DEGREES;
  double south = lat - reach, north = lat + reach;
  double widest = std::max(std::abs(south), std::abs(north));
  double span = widest >= 89 ? 360 : 2 * reach / std::cos(widest * DEGREES) + 2 * CELL_DEGREES;
  forCells(std::max(-90.0, south), std::min(90.0, north), lon - span / 2, span,
           [&](int row, int column) {
             const std::vector<int> &cell = index.cells[size_t(row) * CELL_COLUMNS + column];
             found.insert(found.end(), cell.begin(), cell.end());
           });
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
}

// One kind of shape (lines, or discs): its pieces and their profile.
struct ShapeKind {
  PieceIndex index;
  LineProfile profile;
  double reach; // degrees from a piece beyond which it leaves a texel dark
};

static ShapeKind kindOf(std::vector<Piece> pieces, double size, double texelDegrees) {
  LineProfile profile = profileFor(size);
  // Beyond 3.5 deviations past its edge a shape adds less than half a level.
  double reach = profile.halfWidth + 3.5 * profile.softness;
  for (Piece &piece : pieces) {
    piece.nearCos = std::cos(std::min(180.0, piece.halfLength + reach + texelDegrees) * DEGREES);
  }
  return {indexOf(std::move(pieces)), profile, reach};
}

// A piece near a block of texels, and its distance from the block's middle.
struct NearPiece {
  double fromMiddle; // degrees, unsigned
  const Piece *piece;
};

// The signed distance (degrees) from w, spread degrees from the middle of
// its block, to the nearest of the pieces near the block (nearest to the
// middle first), or beyond every reach when none is near: the shape's own
// distance, so that where pieces meet their light is the shape's, whichever
// piece a point of the texel is nearest.
static double nearestDistance(const std::vector<NearPiece> &near, const double w[3],
                              double spread) {
  double distance = 360, sine = 2; // the sine of the distance so far, 2 for none yet
  for (const NearPiece &candidate : near) {
    // No piece is nearer to w than to the middle less the spread: those
    // after this one are no nearer than the nearest so far.
    if (candidate.fromMiddle - spread >= std::abs(distance)) {
      break;
    }
    const Piece &piece = *candidate.piece;
    // No nearer than its great circle, either.
    if (dot(w, piece.middle.data()) < piece.nearCos ||
        (!piece.point && std::abs(dot(w, piece.normal.data())) >= sine)) {
      continue;
    }
    double d = fromPiece(piece, w);
    if (std::abs(d) < std::abs(distance)) {
      distance = d;
      sine = std::sin(std::abs(d) * DEGREES);
    }
  }
  return distance;
}

// ---- Labels ----

// A label in the plane touching the globe at its point: the plane's east
// and north, and the ink's box there (degrees, as the plane's coordinates
// scaled at the point).
struct Label {
  Direction at, east, north;
  double left, bottom; // the ink's lower left corner
  TextInk ink;
  double pixel;  // degrees a pixel of ink covers
  double radius; // degrees from the point beyond which the ink does not reach
};

static Label labelAt(LonLat point, TextInk ink, double pixel) {
  double l = point.lon * DEGREES, p = point.lat * DEGREES;
  Label label{directionOf(point.lon, point.lat),
              {std::cos(l), 0, -std::sin(l)},
              {-std::sin(p) * std::sin(l), std::cos(p), -std::sin(p) * std::cos(l)},
              0,
              0,
              std::move(ink),
              pixel,
              0};
  return label;
}

// Where w falls in the label's plane (degrees east and north of its point),
// seen from the globe's middle; false behind it.
static bool inPlane(const Label &label, const double w[3], double *x, double *y) {
  double depth = dot(w, label.at.data());
  if (depth <= 0.1) {
    return false;
  }
  *x = dot(w, label.east.data()) / depth / DEGREES;
  *y = dot(w, label.north.data()) / depth / DEGREES;
  return true;
}

static void placeBox(Label &label, double left, double bottom) {
  label.left = left;
  label.bottom = bottom;
  double width = label.ink.width * label.pixel, height = label.ink.height * label.pixel;
  double farX = std::max(std::abs(left), std::abs(left + width)),
         farY = std::max(std::abs(bottom), std::abs(bottom + height));
  label.radius = std::atan(std::hypot(farX, farY) * DEGREES) / DEGREES;
}

// Whether the boxes of two labels overlap, as the first one's plane shows the second.
static bool overprints(const Label &a, const Label &b) {
  if (angleBetween(a.at.data(), b.at.data()) > a.radius + b.radius) {
    return false;
  }
  double width = b.ink.width * b.pixel, height = b.ink.height * b.pixel;
  double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
  for (double u : {0.0, 1.0}) {
    for (double v : {0.0, 1.0}) {
      // The corner of b's box on the globe, then in a's plane.
      double x = (b.left + u * width) * DEGREES, y = (b.bottom + v * height) * DEGREES;
      double corner[3], cx, cy;
      for (int k = 0; k < 3; k++) {
        corner[k] = b.at[k] + x * b.east[k] + y * b.north[k];
      }
      double length = std::sqrt(dot(corner, corner));
      for (double &c : corner) {
        c /= length;
      }
      if (!inPlane(a, corner, &cx, &cy)) {
        return true; // far round the globe, but near: count it as in the way
      }
      west = std::min(west, cx);
      east = std::max(east, cx);
      south = std::min(south, cy);
      north = std::max(north, cy);
    }
  }
  double aWidth = a.ink.width * a.pixel, aHeight = a.ink.height * a.pixel;
  return west < a.left + aWidth && east > a.left && south < a.bottom + aHeight && north > a.bottom;
}

// The labels set and placed: each beside its point's disc, east of it; kept
// apart, the first of east, west, above and below that overprints no label
// placed before it, or none.
static std::vector<Label> placedLabels(const VectorShapes &shapes, const VectorStyle &style) {
  std::vector<Label> labels;
  double pixel = 1 / pixelsPerDegreeAtStart();
  double gap = style.pointDiameter / 2 + 2 * pixel;
  for (size_t i = 0; i < shapes.labels.size() && i < shapes.points.size(); i++) {
    if (shapes.labels[i].empty()) {
      continue;
    }
    Label label =
        labelAt(shapes.points[i], inkOfText(shapes.labels[i], style.labelPixels, "--label"), pixel);
    double width = label.ink.width * pixel, height = label.ink.height * pixel;
    // Above and below, clear of the labels east and west.
    double rise = std::max(gap, height / 2 + pixel);
    std::pair<double, double> places[] = {{gap, -height / 2},
                                          {-gap - width, -height / 2},
                                          {-width / 2, rise},
                                          {-width / 2, -rise - height}};
    bool placed = false;
    for (auto [left, bottom] : places) {
      placeBox(label, left, bottom);
      placed = !style.labelsApart ||
               std::none_of(labels.begin(), labels.end(),
                            [&](const Label &other) { return overprints(label, other); });
      if (placed) {
        break;
      }
    }
    if (placed) {
      labels.push_back(std::move(label));
    }
  }
  return labels;
}

// The label's ink at w, bilinear between its pixels: 0 to 255.
static double inkAt(const Label &label, const double w[3]) {
  double x, y;
  if (!inPlane(label, w, &x, &y)) {
    return 0;
  }
  // Ink pixels from the box's top left, rows going down.
  double u = (x - label.left) / label.pixel - 0.5;
  double v = (label.bottom + label.ink.height * label.pixel - y) / label.pixel - 0.5;
  int u0 = int(std::floor(u)), v0 = int(std::floor(v));
  if (u0 < -1 || v0 < -1 || u0 >= label.ink.width || v0 >= label.ink.height) {
    return 0;
  }
  auto at = [&](int column, int row) {
    bool inside = column >= 0 && row >= 0 && column < label.ink.width && row < label.ink.height;
    return inside ? double(label.ink.levels[size_t(row) * label.ink.width + column]) : 0.0;
  };
  double fu = u - u0, fv = v - v0;
  return (at(u0, v0) * (1 - fu) + at(u0 + 1, v0) * fu) * (1 - fv) +
         (at(u0, v0 + 1) * (1 - fu) + at(u0 + 1, v0 + 1) * fu) * fv;
}

// The texture is drawn in blocks of this many texels a side, each with the
// pieces that may reach it; one with none is left dark.
static const int BLOCK = 8;

Bytes coverOfShapes(const VectorShapes &shapes, const VectorStyle &style, int layer, int width) {
  std::vector<Piece> linePieces, discPieces;
  for (const std::vector<LonLat> &line : shapes.lines) {
    for (size_t i = 1; i < line.size(); i++) {
      if (!isCutEdge(line[i - 1], line[i])) {
        addSegment(linePieces, line[i - 1], line[i], style.greatCircles);
      }
    }
    if (line.size() == 1) {
      linePieces.push_back(
          pieceOf(directionOf(line[0].lon, line[0].lat), directionOf(line[0].lon, line[0].lat)));
    }
  }
  for (LonLat point : shapes.points) {
    Direction w = directionOf(point.lon, point.lat);
    discPieces.push_back(pieceOf(w, w));
  }
  std::vector<Label> labels;
  if (style.labelPixels > 0) {
    labels = placedLabels(shapes, style);
  }
  // The labels found as the points of pieces, by their reach.
  std::vector<Piece> labelPoints;
  double labelReach = 0;
  for (const Label &label : labels) {
    labelPoints.push_back(pieceOf(label.at, label.at));
    labelReach = std::max(labelReach, label.radius);
  }
  PieceIndex labelIndex = indexOf(std::move(labelPoints));
  int height = width / 2;
  // No texel is wider on the globe than 360 / width degrees, and the facets
  // stretch none by as much as a tenth.
  double ds = 1.0 / width, dy = 1.0 / height, texelDegrees = 1.1 * 360.0 / width;
  std::vector<ShapeKind> kinds;
  if (!linePieces.empty()) {
    kinds.push_back(kindOf(std::move(linePieces), style.lineWidth, texelDegrees));
  }
  if (!discPieces.empty()) {
    kinds.push_back(kindOf(std::move(discPieces), style.pointDiameter, texelDegrees));
  }
  Matrix3 turn = rotationOf(layerRotation(layer));
  SphereFacets sphere = sphereFacets(ViewState().sphereSlices, ViewState().sphereStacks);
  Bytes levels(size_t(width) * size_t(height));
  forEachRow(
      (height + BLOCK - 1) / BLOCK,
      [&](int blockRow) {
        int top = blockRow * BLOCK;
        std::vector<int> found, nearLabels;
        std::vector<std::vector<NearPiece>> near(kinds.size());
        for (int left = 0; left < width; left += BLOCK) {
          Direction middle;
          facetDirection(sphere, turn, (left + BLOCK / 2.0) * ds, (top + BLOCK / 2.0) * dy,
                         middle.data());
          // Every texel of the block lies within this of its middle; only the
          // pieces that reach that far from the middle are looked at.
          double blockRadius = 0.75 * texelDegrees * BLOCK;
          bool any = false;
          for (size_t k = 0; k < kinds.size(); k++) {
            double within = kinds[k].reach + blockRadius;
            nearPieces(kinds[k].index, middle, within, found);
            near[k].clear();
            for (int i : found) {
              const Piece &piece = kinds[k].index.pieces[size_t(i)];
              double d = std::abs(fromPiece(piece, middle.data()));
              if (d <= within) {
                near[k].push_back({d, &piece});
              }
            }
            std::sort(near[k].begin(), near[k].end(), [](const NearPiece &a, const NearPiece &b) {
              return a.fromMiddle < b.fromMiddle;
            });
            any = any || !near[k].empty();
          }
          nearLabels.clear();
          if (!labels.empty()) {
            nearPieces(labelIndex, middle, labelReach + blockRadius, found);
            for (int i : found) {
              if (angleOfChord(labels[size_t(i)].at.data(), middle.data()) <=
                  labels[size_t(i)].radius + blockRadius) {
                nearLabels.push_back(i);
              }
            }
            any = any || !nearLabels.empty();
          }
          if (!any) {
            continue;
          }
          for (int row = top; row < std::min(height, top + BLOCK); row++) {
            for (int column = left; column < std::min(width, left + BLOCK); column++) {
              double s = (column + 0.5) * ds, y = (row + 0.5) * dy, w[3];
              facetDirection(sphere, turn, s, y, w);
              auto distanceAt = [&](size_t k, const double point[3]) {
                return nearestDistance(near[k], point, angleOfChord(point, middle.data()));
              };
              double uncovered = 1;
              for (size_t k = 0; k < kinds.size(); k++) {
                double distance = distanceAt(k, w);
                if (std::abs(distance) > kinds[k].reach + texelDegrees) {
                  continue;
                }
                double sides[4][3];
                facetDirection(sphere, turn, s - ds / 2, y, sides[0]);
                facetDirection(sphere, turn, s + ds / 2, y, sides[1]);
                facetDirection(sphere, turn, s, y - dy / 2, sides[2]);
                facetDirection(sphere, turn, s, y + dy / 2, sides[3]);
                double across = distanceAt(k, sides[1]) - distanceAt(k, sides[0]);
                double down = distanceAt(k, sides[3]) - distanceAt(k, sides[2]);
                uncovered *= 1 - meanOverTexel(kinds[k].profile, distance, across, down);
              }
              double level = 255.0 * std::max(0.0, 1 - uncovered);
              for (int i : nearLabels) {
                level = std::max(level, inkAt(labels[size_t(i)], w));
              }
              levels[size_t(row) * size_t(width) + size_t(column)] = uint8_t(std::lround(level));
            }
          }
        }
      },
      "drawing");
  return levels;
}
