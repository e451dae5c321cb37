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
  int area = 0;      // of an area's edge, the area's index in VectorShapes::areas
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

static double chordSquared(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
         (a[2] - b[2]) * (a[2] - b[2]);
}

static double angleOfChordSquared(double squared) {
  return 2 * std::asin(std::min(1.0, std::sqrt(squared) / 2)) / DEGREES;
}

// The angle (degrees) between unit directions from the chord between them,
// exact for small angles, where it counts.
static double angleOfChord(const double *a, const double *b) {
  return angleOfChordSquared(chordSquared(a, b));
}

// No less than the angle between a and b (degrees), and near it when small:
// the angle is the chord lengthened by less than a percent up to 0.3 of a
// radian.
static double angleAtMost(const double *a, const double *b) {
  double squared = chordSquared(a, b);
  return squared < 0.09 ? 1.01 * std::sqrt(squared) / DEGREES : angleOfChordSquared(squared);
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
  double end = angleOfChordSquared(
      std::min(chordSquared(w, piece.a.data()), chordSquared(w, piece.b.data())));
  return height < 0 ? -end : end;
}

// Where a segment from one vertex to the next goes: as a great circle, or
// straight on the flat map the shorter way round in longitude. Calls
// visit(a, b, from, to) for each piece, with its ends' directions and their
// longitude and latitude (the vertices' own at the segment's ends).
template <typename Visit>
static void forEachPiece(LonLat from, LonLat to, bool greatCircle, Visit visit) {
  Direction a = directionOf(from.lon, from.lat), b = directionOf(to.lon, to.lat);
  double dlon = std::remainder(to.lon - from.lon, 360.0), dlat = to.lat - from.lat;
  bool antipodal = angleBetween(a.data(), b.data()) > 179.999;
  if (greatCircle && !antipodal) {
    // Spherical interpolation between the ends, piece by piece.
    double angle = angleBetween(a.data(), b.data()) * DEGREES;
    int n = std::max(1, int(std::ceil(angle / DEGREES / PIECE_DEGREES)));
    Direction last = a;
    LonLat lastPlace = from;
    for (int i = 1; i <= n; i++) {
      double t = double(i) / n, wa = std::sin((1 - t) * angle) / std::sin(angle),
             wb = std::sin(t * angle) / std::sin(angle);
      Direction next =
          i == n ? b
                 : Direction{wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2]};
      LonLat place = i == n ? to
                            : LonLat{std::atan2(next[0], next[2]) / DEGREES,
                                     std::asin(std::max(-1.0, std::min(1.0, next[1]))) / DEGREES};
      visit(last, next, lastPlace, place);
      last = next;
      lastPlace = place;
    }
    return;
  }
  int n = std::max(1, int(std::ceil(std::max(std::abs(dlon), std::abs(dlat)) / PIECE_DEGREES)));
  Direction last = a;
  LonLat lastPlace = from;
  for (int i = 1; i <= n; i++) {
    double t = double(i) / n;
    LonLat place = i == n ? to : LonLat{from.lon + t * dlon, from.lat + t * dlat};
    Direction next = i == n ? b : directionOf(place.lon, place.lat);
    visit(last, next, lastPlace, place);
    last = next;
    lastPlace = place;
  }
}

static void addSegment(std::vector<Piece> &pieces, LonLat from, LonLat to, bool greatCircle) {
  forEachPiece(from, to, greatCircle, [&](const Direction &a, const Direction &b, LonLat, LonLat) {
    pieces.push_back(pieceOf(a, b));
  });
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
  double limit; // beyond which no distance from a texel or its sides matters
};

static ShapeKind kindOf(std::vector<Piece> pieces, double size, double texelDegrees) {
  LineProfile profile = profileFor(size);
  // Beyond 3.5 deviations past its edge a shape adds less than half a level.
  double reach = profile.halfWidth + 3.5 * profile.softness, longestHalf = 0;
  for (Piece &piece : pieces) {
    piece.nearCos = std::cos(std::min(180.0, piece.halfLength + reach + texelDegrees) * DEGREES);
    longestHalf = std::max(longestHalf, piece.halfLength);
  }
  // No piece is found farther than its nearCos allows.
  return {indexOf(std::move(pieces)), profile, reach, longestHalf + reach + texelDegrees};
}

// A piece near a block of texels, and its distance from the block's middle.
struct NearPiece {
  double fromMiddle; // degrees, unsigned
  const Piece *piece;
};

// The signed distance (degrees) from w, spread degrees from the middle of
// its block, to the nearest of the pieces near the block (nearest to the
// middle first), or 360 when none lies within limit, beyond which the
// pieces are not looked at closely: the shape's own distance, so that where
// pieces meet their light is the shape's, whichever piece a point of the
// texel is nearest.
static const double NONE_NEAR = 360;

static double nearestDistance(const NearPiece *first, const NearPiece *last, const double w[3],
                              double spread, double limit) {
  double distance = NONE_NEAR, nearest = limit, sine = std::sin(limit * DEGREES); // of nearest
  for (const NearPiece *at = first; at != last; at++) {
    const NearPiece &candidate = *at;
    // No piece is nearer to w than to the middle less the spread: those
    // after this one are no nearer than the nearest so far.
    if (candidate.fromMiddle - spread >= nearest) {
      break;
    }
    const Piece &piece = *candidate.piece;
    // No nearer than its great circle, either.
    if (dot(w, piece.middle.data()) < piece.nearCos ||
        (!piece.point && std::abs(dot(w, piece.normal.data())) >= sine)) {
      continue;
    }
    double d = fromPiece(piece, w);
    if (std::abs(d) < nearest) {
      distance = d;
      nearest = std::abs(d);
      sine = std::sin(nearest * DEGREES);
    }
  }
  return distance;
}

// ---- Areas ----

// Which areas hold a point is found on the flat map, where each ring is a
// closed polygon whose longitudes wrap round: a ray from the point up its
// meridian to the north pole crosses an area's rings an odd number of times
// when the area holds the point, counted from what the pole itself lies in.
// A ring that goes once round in longitude (Antarctica's coast, unless the
// file closes it along the pole) holds the pole nearer to it. The flat map
// serves only away from the edges; near them the share of a texel is
// measured on the globe, from the distance to the area's edges.

// A piece of a ring as the flat map has it.
struct RingPiece {
  double lon, lat; // its start, degrees
  double span;     // degrees of longitude to its end, the shorter way, east positive
  double endLat;
  int area;
};

// Where the piece crosses the meridian at lon, if it does. Its start counts
// as east of the meridian when on it and its end does not, so a ray through
// a vertex crosses one of the two pieces that meet there.
static bool crossesMeridian(const RingPiece &piece, double lon, double *lat) {
  double from = std::remainder(piece.lon - lon, 360.0), to = from + piece.span;
  if ((from < 0) == (to < 0)) {
    return false;
  }
  *lat = piece.lat + (piece.endLat - piece.lat) * (-from / (to - from));
  return true;
}

// Where the piece crosses the parallel at lat, in degrees east of lon, if it does.
static bool crossesParallel(const RingPiece &piece, double lat, double lon, double *east) {
  if ((piece.lat < lat) == (piece.endLat < lat)) {
    return false;
  }
  double along = (lat - piece.lat) / (piece.endLat - piece.lat);
  *east = std::remainder(piece.lon - lon, 360.0) + along * piece.span;
  return true;
}

// Adds area to the sorted list, or takes it out when it is in.
static void toggle(std::vector<int> &areas, int area) {
  auto at = std::lower_bound(areas.begin(), areas.end(), area);
  if (at != areas.end() && *at == area) {
    areas.erase(at);
  } else {
    areas.insert(at, area);
  }
}

static double cellMiddleLat(int row) {
  return 90 - (row + 0.5) * CELL_DEGREES;
}

static double cellMiddleLon(int column) {
  return -180 + (column + 0.5) * CELL_DEGREES;
}

// The areas' rings on the flat map, in the cells of the piece index, and
// which areas hold the middle of each cell.
struct AreaMap {
  std::vector<RingPiece> pieces;
  std::vector<std::vector<int>> cells;   // the pieces whose box meets each cell
  std::vector<std::vector<int>> holding; // the areas, sorted, that hold each cell's middle
};

// The areas of shapes on the flat map; their edges on the globe, but for
// the cuts files make (isCutEdge), are added to edges, each with its area.
static AreaMap areaMapOf(const VectorShapes &shapes, bool greatCircles, std::vector<Piece> &edges) {
  AreaMap map;
  map.pieces.reserve(size_t(shapes.vertices));
  edges.reserve(size_t(shapes.vertices));
  std::vector<int> holdingNorthPole;
  for (size_t area = 0; area < shapes.areas.size(); area++) {
    for (size_t ring : shapes.areas[area]) {
      std::vector<LonLat> vertices = shapes.lines[ring];
      if (vertices.front().lon != vertices.back().lon ||
          vertices.front().lat != vertices.back().lat) {
        vertices.push_back(vertices.front());
      }
      double turned = 0, latitudes = 0;
      for (size_t i = 1; i < vertices.size(); i++) {
        bool cut = isCutEdge(vertices[i - 1], vertices[i]);
        latitudes += vertices[i].lat;
        forEachPiece(vertices[i - 1], vertices[i], greatCircles,
                     [&](const Direction &a, const Direction &b, LonLat from, LonLat to) {
                       double span = std::remainder(to.lon - from.lon, 360.0);
                       map.pieces.push_back({from.lon, from.lat, span, to.lat, int(area)});
                       turned += span;
                       Piece edge = pieceOf(a, b);
                       if (!cut && !edge.point) {
                         edge.area = int(area);
                         edges.push_back(edge);
                       }
                     });
      }
      bool roundThePole = std::lround(turned / 360) % 2 != 0;
      if (roundThePole && latitudes > 0) {
        toggle(holdingNorthPole, int(area));
      }
    }
  }
  map.cells.resize(size_t(CELL_ROWS) * CELL_COLUMNS);
  for (size_t i = 0; i < map.pieces.size(); i++) {
    const RingPiece &piece = map.pieces[i];
    forCells(std::min(piece.lat, piece.endLat), std::max(piece.lat, piece.endLat),
             piece.span >= 0 ? piece.lon : piece.lon + piece.span, std::abs(piece.span),
             [&](int row, int column) {
               map.cells[size_t(row) * CELL_COLUMNS + column].push_back(int(i));
             });
  }
  // Down each column's middle meridian from the north pole, crossing its rings.
  map.holding.resize(map.cells.size());
  forEachRow(CELL_COLUMNS, [&](int column) {
    double lon = cellMiddleLon(column);
    std::vector<std::pair<double, int>> crossings; // latitude, area
    for (int row = 0; row < CELL_ROWS; row++) {
      for (int i : map.cells[size_t(row) * CELL_COLUMNS + column]) {
        double lat;
        // A piece is in every row it meets: counted in the one it crosses in.
        if (crossesMeridian(map.pieces[size_t(i)], lon, &lat) && cellRow(lat) == row) {
          crossings.push_back({lat, map.pieces[size_t(i)].area});
        }
      }
    }
    std::sort(crossings.begin(), crossings.end(), std::greater<>());
    std::vector<int> holders = holdingNorthPole;
    size_t next = 0;
    for (int row = 0; row < CELL_ROWS; row++) {
      for (; next < crossings.size() && crossings[next].first > cellMiddleLat(row); next++) {
        toggle(holders, crossings[next].second);
      }
      map.holding[size_t(row) * CELL_COLUMNS + column] = holders;
    }
  });
  return map;
}

// The areas (sorted) that hold the place at lon, lat: those that hold its
// cell's middle, changed by each ring crossed on the way from there, up or
// down the middle's meridian to the place's latitude, then along it.
static void areasHolding(const AreaMap &map, double lon, double lat, std::vector<int> &holders) {
  int row = cellRow(lat), column = cellColumn(lon);
  size_t cell = size_t(row) * CELL_COLUMNS + column;
  holders = map.holding[cell];
  double middleLon = cellMiddleLon(column), middleLat = cellMiddleLat(row);
  double east = std::remainder(lon - middleLon, 360.0);
  double south = std::min(lat, middleLat), north = std::max(lat, middleLat);
  double west = std::min(0.0, east), farEast = std::max(0.0, east);
  for (int i : map.cells[cell]) {
    const RingPiece &piece = map.pieces[size_t(i)];
    double at;
    if (crossesMeridian(piece, middleLon, &at) && at > south && at <= north) {
      toggle(holders, piece.area);
    }
    if (crossesParallel(piece, lat, middleLon, &at) && at > west && at <= farEast) {
      toggle(holders, piece.area);
    }
  }
}

static double longitudeOf(const double w[3]) {
  return std::atan2(w[0], w[2]) / DEGREES;
}

// The areas' edges near a block of texels, by area, and how they are drawn.
struct AreaDrawing {
  AreaMap map;
  PieceIndex edges;
  double softness; // of the areas' edges, as of their outlines'
  double reach;    // degrees from an edge beyond which a texel is wholly in or out
  double limit;    // beyond which no distance from a texel or its sides matters
};

// The share of the texel at w (its sides' midpoints at sides) that the
// areas cover, from the edges near its block (sorted by area, then by
// distance from the block's middle, spread degrees away): each area near
// the texel adds the mean of its blurred inside over the texel, each that
// holds the texel from farther away adds all of it, and an area overlapping
// another covers no more than all.
static double areaShare(const AreaDrawing &drawing, const std::vector<NearPiece> &near,
                        const double w[3], const double sides[4][3], const double spread[5],
                        std::vector<int> &holders) {
  areasHolding(drawing.map, longitudeOf(w), latitudeOf({w[0], w[1], w[2]}), holders);
  double share = 0;
  size_t held = 0; // of holders, those drawn by their edges
  for (size_t first = 0; first < near.size();) {
    int area = near[first].piece->area;
    size_t last = first;
    while (last < near.size() && near[last].piece->area == area) {
      last++;
    }
    const NearPiece *begin = near.data() + first, *end = near.data() + last;
    bool inside = std::binary_search(holders.begin(), holders.end(), area);
    double distance = nearestDistance(begin, end, w, spread[0], drawing.limit);
    if (std::abs(distance) <= drawing.reach) {
      held += inside;
      // Inward positive: the side of the nearest edge's circle the area lies on.
      double inward = (distance < 0) == inside ? -1 : 1;
      double at[4];
      for (int k = 0; k < 4; k++) {
        at[k] = nearestDistance(begin, end, sides[k], spread[k + 1], drawing.limit);
      }
      // A side out of reach lies across one of the seams between the
      // viewer's polar facets: the other side's change, twice, serves.
      auto change = [&](double from, double to) {
        return from == NONE_NEAR ? 2 * (to - distance)
               : to == NONE_NEAR ? 2 * (distance - from)
                                 : to - from;
      };
      double across = change(at[0], at[1]), down = change(at[2], at[3]);
      share +=
          meanOfAreaOverTexel(drawing.softness, inward * distance, inward * across, inward * down);
    }
    first = last;
  }
  share += double(holders.size() - held);
  return std::min(1.0, share);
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
  std::vector<Piece> linePieces, discPieces, areaEdges;
  // The vertices were counted as the pieces they are drawn in, or more:
  // room for them all at once, not grown by doubling and copying.
  linePieces.reserve(size_t(shapes.vertices));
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
  bool fill = style.fillAreas && !shapes.areas.empty();
  AreaDrawing areas;
  if (fill) {
    areas.map = areaMapOf(shapes, style.greatCircles, areaEdges);
    // An area's edge is as soft as its outline's.
    areas.softness = profileFor(style.lineWidth).softness;
    areas.reach = 3.5 * areas.softness + texelDegrees;
    areas.limit = areas.reach + texelDegrees;
    for (Piece &edge : areaEdges) {
      edge.nearCos = std::cos(std::min(180.0, edge.halfLength + areas.limit) * DEGREES);
    }
    areas.edges = indexOf(std::move(areaEdges));
  }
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
        std::vector<int> found, nearLabels, holders;
        std::vector<std::vector<NearPiece>> near(kinds.size());
        std::vector<NearPiece> nearEdges;
        for (int left = 0; left < width; left += BLOCK) {
          Direction middle;
          facetDirection(sphere, turn, (left + BLOCK / 2.0) * ds, (top + BLOCK / 2.0) * dy,
                         middle.data());
          // Every texel of the block lies within this of its middle; only the
          // pieces that reach that far from the middle are looked at.
          double blockRadius = 0.75 * texelDegrees * BLOCK;
          bool any = false;
          auto gather = [&](const PieceIndex &index, double within, std::vector<NearPiece> &list) {
            nearPieces(index, middle, within, found);
            list.clear();
            for (int i : found) {
              const Piece &piece = index.pieces[size_t(i)];
              double d = std::abs(fromPiece(piece, middle.data()));
              if (d <= within) {
                list.push_back({d, &piece});
              }
            }
          };
          for (size_t k = 0; k < kinds.size(); k++) {
            gather(kinds[k].index, kinds[k].reach + blockRadius, near[k]);
            std::sort(near[k].begin(), near[k].end(), [](const NearPiece &a, const NearPiece &b) {
              return a.fromMiddle < b.fromMiddle;
            });
            any = any || !near[k].empty();
          }
          // With no area's edge near, the areas hold the whole block or none of it.
          double blockFill = 0;
          if (fill) {
            gather(areas.edges, areas.reach + blockRadius, nearEdges);
            std::sort(nearEdges.begin(), nearEdges.end(),
                      [](const NearPiece &a, const NearPiece &b) {
                        return a.piece->area != b.piece->area ? a.piece->area < b.piece->area
                                                              : a.fromMiddle < b.fromMiddle;
                      });
            if (nearEdges.empty()) {
              areasHolding(areas.map, longitudeOf(middle.data()), latitudeOf(middle), holders);
              blockFill = holders.empty() ? 0 : 1;
            }
            any = any || blockFill > 0 || !nearEdges.empty();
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
              double s = (column + 0.5) * ds, y = (row + 0.5) * dy, w[3], sides[4][3];
              facetDirection(sphere, turn, s, y, w);
              bool sidesFound = false;
              auto findSides = [&] {
                if (!sidesFound) {
                  facetDirection(sphere, turn, s - ds / 2, y, sides[0]);
                  facetDirection(sphere, turn, s + ds / 2, y, sides[1]);
                  facetDirection(sphere, turn, s, y - dy / 2, sides[2]);
                  facetDirection(sphere, turn, s, y + dy / 2, sides[3]);
                  sidesFound = true;
                }
              };
              auto distanceAt = [&](size_t k, const double point[3]) {
                return nearestDistance(near[k].data(), near[k].data() + near[k].size(), point,
                                       angleAtMost(point, middle.data()), kinds[k].limit);
              };
              double uncovered = 1 - blockFill;
              if (!nearEdges.empty()) {
                findSides();
                double spread[5] = {angleAtMost(w, middle.data())};
                for (int k = 0; k < 4; k++) {
                  spread[k + 1] = angleAtMost(sides[k], middle.data());
                }
                uncovered = 1 - areaShare(areas, nearEdges, w, sides, spread, holders);
              }
              for (size_t k = 0; k < kinds.size(); k++) {
                double distance = distanceAt(k, w);
                if (std::abs(distance) > kinds[k].reach + texelDegrees) {
                  continue;
                }
                findSides();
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
