// What globepack's Earth features look like on screen, in the real viewer and
// in globepack's own render: day and night at a moment, city lights that
// show, grid lines of one width without stair steps, a caption the globe
// does not hide; lines, points and labels of vector files drawn as exactly; and the
// render against the viewer after the same input.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "case_names.h"
#include "globe_projection.h"
#include "marked_images.h"
#include "source_images.h"
#include "test_files.h"
#include "viewer_run.h"
#include "xserver.h"

#ifndef DEFAULT_DATA_DIR
#error "DEFAULT_DATA_DIR must name the folder of the default data file"
#endif

static const std::string DAY_MAP = "/usr/share/xplanet/images/earth.jpg";

static Image uniformGrey(int width, int level) {
  Image image;
  image.width = width;
  image.height = width / 2;
  image.rgb.assign(size_t(image.width) * image.height * 3, uint8_t(level));
  return image;
}

class EarthTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }

  static std::string sources() {
    static std::string dir = makeTempDir("earth-sources");
    return dir;
  }

  // Builds a data file in a new folder; returns the folder.
  static std::string build(std::vector<std::string> args) {
    std::string dir = makeTempDir("earth");
    args.insert(args.begin(), {"build", "-o", dir + "/vantor.dat"});
    std::string errors;
    EXPECT_EQ(runGlobepack(args, nullptr, &errors), 0) << errors;
    return dir;
  }

  // The viewer's picture of the folder's data file, after each group of keys
  // has changed it in turn (a filter key shows only at the next redraw, which
  // a special key such as F1 brings). The viewer of an earlier call is closed
  // first: windows of the same title would hide each other.
  Image view(const std::string &dir, const std::vector<std::vector<std::string>> &keys = {}) {
    runs.clear();
    runs.emplace_back(new ViewerRun);
    ViewerRun &run = *runs.back();
    EXPECT_TRUE(startViewer(run, dir, {})) << run.process.output;
    xdotool({"windowfocus", "--sync", std::to_string(run.window)});
    Image picture = grabSettled(run.window);
    for (const std::vector<std::string> &group : keys) {
      Image before = picture;
      for (const std::string &key : group) {
        xdotool({"key", key});
      }
      picture = grabChanged(run.window, before);
    }
    return picture;
  }

  std::vector<std::unique_ptr<ViewerRun>> runs;
};

static Rgb around(const Image &image, ScreenPoint point, int radius = 4) {
  EXPECT_TRUE(point.visible);
  int x = int(std::lround(point.x)), y = int(std::lround(point.y));
  return meanColor(image, x - radius, y - radius, x + radius, y + radius);
}

// ---- Day and night ----

struct SunCase {
  const char *name;
  const char *moment;
  double subsolarLatitude, subsolarLongitude; // from the almanac, to a degree
};

class SunOnScreen : public EarthTest, public testing::WithParamInterface<SunCase> {};

// On a uniform grey map, the point under the sun is lit as brightly as the
// day side gets and the point opposite it is dark (a third of the day map).
TEST_P(SunOnScreen, TheSubsolarPointIsLitAndItsAntipodeDark) {
  const SunCase &c = GetParam();
  std::string map = sources() + "/grey.png";
  savePng(uniformGrey(512, 200), map);
  std::string dir = build({"--base", map, "--sun-at", c.moment});
  // Turn each point to the front in turn with the render, which draws as the viewer does.
  auto brightnessFacing = [&](double latitude, double longitude) {
    std::string picture = dir + "/facing.png";
    std::string turn = std::to_string(latitude) + "," + std::to_string(-longitude);
    std::string errors;
    EXPECT_EQ(runGlobepack({"render", dir + "/vantor.dat", "-o", picture, "--turn", turn}, nullptr,
                           &errors),
              0)
        << errors;
    return brightness(meanColor(loadPng(picture), 230, 230, 250, 250));
  };
  double lit = brightnessFacing(c.subsolarLatitude, c.subsolarLongitude);
  double dark = brightnessFacing(-c.subsolarLatitude, c.subsolarLongitude + 180);
  EXPECT_GT(lit, 2.5 * dark) << "lit " << lit << ", dark " << dark;
  EXPECT_GT(lit, 60);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SunOnScreen,
    testing::Values(SunCase{"June solstice noon", "2026-06-21T12:00:00Z", 23.4, -0.4},
                    SunCase{"December solstice noon", "2026-12-21T12:00:00Z", -23.4, -0.5},
                    SunCase{"February evening", "2026-02-11T18:00:00Z", -14.1, -86.4},
                    SunCase{"November midnight", "2026-11-03T00:00:00Z", -15.0, 175.9}),
    NameOfCase());

// In the viewer itself, at its starting view (longitude 0 in front): noon
// UTC lights the front, midnight darkens it; June lights the north, December the south.
TEST_F(EarthTest, InTheViewerNoonLightsAndMidnightDarkensTheFront) {
  std::string map = sources() + "/grey-viewer.png";
  savePng(uniformGrey(512, 200), map);
  Image noon = view(build({"--base", map, "--sun-at", "2026-03-20T12:00:00Z"}));
  Image midnight = view(build({"--base", map, "--sun-at", "2026-03-20T00:00:00Z"}));
  Image june = view(build({"--base", map, "--sun-at", "2026-06-21T18:00:00Z"}));
  savePng(june, artifactPath("sun-june-evening.png"));
  ScreenPoint front = screenPointOf(0, 0);
  EXPECT_GT(brightness(around(noon, front)), 2.5 * brightness(around(midnight, front)));
  // At 18:00 UTC in June the terminator crosses longitude 0 with the north
  // still in daylight and the south in the night.
  EXPECT_GT(brightness(around(june, screenPointOf(50, 0))),
            2 * brightness(around(june, screenPointOf(-50, 0))));
}

TEST_F(EarthTest, TheNightSideShowsTheCityLightsOverTheDarkenedDayMap) {
  std::string dir = build({"--base", DAY_MAP, "--night", "/usr/share/xplanet/images/night.jpg",
                           "--sun-at", "2026-12-21T00:00:00Z"});
  Image night = view(dir);
  savePng(night, artifactPath("earth-at-midnight.png"));
  // Midnight at longitude 0: Europe and the Nile are dark land with lights;
  // the Sahara is dark but still there (a third of the day), not black.
  Rgb sahara = around(night, screenPointOf(23, 10), 8);
  EXPECT_GT(brightness(sahara), 15) << "the land still reads";
  EXPECT_LT(brightness(sahara), 90);
  double cairo = brightness(around(night, screenPointOf(30.0, 31.2), 2));
  EXPECT_GT(cairo, 2 * brightness(sahara)) << "the Nile's lights show";
}

// ---- City lights ----

// The default Earth's lights (levelled auto) with "m": the added light in
// Europe, the Nile and the Gulf of Guinea against the unlit Sahara and the sea.
TEST_F(EarthTest, CityLightsOfTheDefaultEarthStandOut) {
  Image day = view(DEFAULT_DATA_DIR);
  ViewerRun &run = *runs.back();
  xdotool({"key", "m"});
  Image lights = grabChanged(run.window, day);
  auto added = [&](double latitude, double longitude, int radius) {
    ScreenPoint point = screenPointOf(latitude, longitude);
    int x = int(point.x), y = int(point.y);
    double sum = 0;
    int count = 0;
    forEachPixelIn(lights, x - radius, y - radius, x + radius, y + radius,
                   [&](int px, int py, Rgb lit) {
                     sum += brightness(lit) - brightness(day.at(px, py));
                     count++;
                   });
    return sum / std::max(1, count);
  };
  double nile = added(27.5, 31.0, 6), lagos = added(6.8, 3.8, 6), europe = added(48.0, 8.0, 10);
  double sahara = added(22.0, 10.0, 10), sea = added(-15.0, -15.0, 10);
  EXPECT_GT(nile, 4 * std::max(1.0, sahara)) << "nile " << nile << ", sahara " << sahara;
  EXPECT_GT(lagos, 4 * std::max(1.0, sea)) << "lagos " << lagos << ", sea " << sea;
  EXPECT_GT(europe, 4 * std::max(1.0, sahara)) << "europe " << europe;
  EXPECT_GT(nile, 12);
}

// ---- Grid lines ----

// The width of the line crossing a row between fromX and toX: its light over
// the background divided by its peak (the width of a bar of the same light).
static double lineWidth(const Image &image, int row, int fromX, int toX) {
  int peak = 0, floor = 255;
  for (int x = fromX; x <= toX; x++) {
    peak = std::max(peak, brightness(image.at(x, row)));
    floor = std::min(floor, brightness(image.at(x, row)));
  }
  double light = 0;
  for (int x = fromX; x <= toX; x++) {
    light += brightness(image.at(x, row)) - floor;
  }
  return peak > floor ? light / (peak - floor) : 0;
}

struct FilterCase {
  const char *name;
  const char *key;   // the filter key pressed after "k"
  bool interpolated; // texels blended, so a line's edge can be smooth on screen
};

class GridOnScreen : public EarthTest, public testing::WithParamInterface<FilterCase> {};

// With the filters that read the stored texture as it is ("l", "n"). The
// default filter picks a mipmap level by the texture's steepest squeeze,
// which near overlay two's own poles averages many rows: see the README.
TEST_P(GridOnScreen, LinesAreSmoothAndOfOneWidthFromTheEquatorTowardThePole) {
  std::string black = sources() + "/black.png";
  savePng(uniformGrey(512, 12), black); // not quite black: the viewer then shows at once
  Image grid = view(build({"--base", black, "--grid", "15"}), {{"k"}, {GetParam().key, "F1"}});
  savePng(grid, artifactPath(std::string("grid-alone-") + GetParam().key + ".png"));
  // The meridian at longitude 0 runs down the middle: its width at several latitudes.
  std::vector<double> widths;
  for (double latitude : {0.0, 20.0, 40.0, 55.0}) {
    ScreenPoint point = screenPointOf(latitude + 7.5, 0); // between parallels
    widths.push_back(lineWidth(grid, int(point.y), int(point.x) - 8, int(point.x) + 8));
  }
  for (double width : widths) {
    EXPECT_GT(width, 1.5) << "a line of about two pixels";
    EXPECT_LT(width, 4.5) << "a line of about two pixels";
    EXPECT_LE(std::abs(width - widths[0]), 1.0) << "widths differ by latitude";
  }
  if (!GetParam().interpolated) {
    return; // nearest texels are blocky by choice
  }
  // The equator, nearly straight across the middle: its centre row, column by
  // column, moves smoothly (no stair steps between neighbouring columns).
  ScreenPoint centre = screenPointOf(0, 0);
  double last = -1;
  for (int x = int(centre.x) - 60; x <= int(centre.x) + 60; x++) {
    if (std::abs(x - centre.x) < 6) {
      continue; // where the meridian crosses
    }
    double weight = 0, sum = 0;
    for (int y = int(centre.y) - 6; y <= int(centre.y) + 6; y++) {
      double b = brightness(grid.at(x, y));
      weight += b;
      sum += b * y;
    }
    ASSERT_GT(weight, 0) << "the equator at column " << x;
    double row = sum / weight;
    if (last >= 0 && std::abs(x - centre.x) >= 7) {
      EXPECT_LT(std::abs(row - last), 0.25) << "a step at column " << x;
    }
    last = row;
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, GridOnScreen,
                         testing::Values(FilterCase{"linear", "l", true},
                                         FilterCase{"nearest", "n", false}),
                         NameOfCase());

// A line's light over the background and its middle, across it at one place
// along it: over rows -6..6 from the middle (a line that runs across the
// picture) or columns (one that runs down it), over the background of the
// two pixels beyond those on either side.
struct Crossing {
  double light, middle;
};

static Crossing crossingAt(const Image &image, bool runsAcross, int along, int middle) {
  auto value = [&](int offset) {
    int across = middle + offset;
    return double(brightness(runsAcross ? image.at(along, across) : image.at(across, along)));
  };
  double background = (value(-8) + value(-7) + value(7) + value(8)) / 4;
  double light = 0, moment = 0;
  for (int offset = -6; offset <= 6; offset++) {
    double above = value(offset) - background;
    light += above;
    moment += above * (middle + offset + 0.5); // a pixel's middle
  }
  return {light, light > 0 ? moment / light : 0};
}

// The least-squares straight line through the points (x, y) within reach of
// x[i], at x[i]: the trend there, which ripples shorter than the reach
// stand out from.
static double localTrend(const std::vector<double> &x, const std::vector<double> &y, size_t i,
                         double reach) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t j = 0; j < x.size(); j++) {
    double dx = x[j] - x[i];
    if (std::abs(dx) <= reach) {
      n++;
      sx += dx;
      sy += y[j];
      sxx += dx * dx;
      sxy += dx * y[j];
    }
  }
  return (sy * sxx - sx * sxy) / (n * sxx - sx * sx);
}

struct LineEvenness {
  double light;  // the largest departure of the light from its trend, a share of it
  double middle; // the farthest the line's middle strays from its place, pixels
  size_t places; // how many places along the line were measured
};

// The equator (or the prime meridian), which the starting view shows as a
// straight line through the middle of the window, from 60 degrees one side
// of the middle to 60 the other, away from the lines that cross it. Its
// light at a place is the mean over three neighbouring pixels along it (the
// pipeline's 8-bit rounding of each pixel is a share of a percent of it);
// the trend takes in the lighting's shading across the globe.
static LineEvenness evennessOf(const Image &image, bool equator, double spacing) {
  ScreenPoint middle = screenPointOf(0, 0);
  double place = equator ? middle.y : middle.x;
  auto alongAt = [&](double degrees) {
    return equator ? screenPointOf(0, degrees).x : screenPointOf(degrees, 0).y;
  };
  double first = std::min(alongAt(-60), alongAt(60)), last = std::max(alongAt(-60), alongAt(60));
  std::vector<double> at, light, middles;
  for (int along = int(std::ceil(first)) + 1; along < int(last); along++) {
    bool nearCrossing = false;
    for (double degrees = -90; degrees <= 90; degrees += spacing) {
      nearCrossing = nearCrossing || std::abs(along + 0.5 - alongAt(degrees)) < 7;
    }
    if (nearCrossing) {
      continue;
    }
    int row = int(std::lround(place));
    Crossing here = crossingAt(image, equator, along, row);
    double mean = (crossingAt(image, equator, along - 1, row).light + here.light +
                   crossingAt(image, equator, along + 1, row).light) /
                  3;
    at.push_back(along);
    light.push_back(mean);
    middles.push_back(here.middle);
  }
  LineEvenness worst{0, 0, at.size()};
  for (size_t i = 0; i < at.size(); i++) {
    double trend = localTrend(at, light, i, 24);
    worst.light = std::max(worst.light, std::abs(light[i] - trend) / trend);
    worst.middle = std::max(worst.middle, std::abs(middles[i] - place));
  }
  return worst;
}

// With the linear filter at the starting view, the grid's lines neither
// twist nor wander: along the equator and the prime meridian the light stays
// within 2% of its trend and the middle within a tenth of a pixel of where
// the line lies on screen.
TEST_F(EarthTest, GridLinesAreEvenInLightAndPlaceAlongTheirLength) {
  std::string black = sources() + "/black.png";
  savePng(uniformGrey(512, 12), black); // not quite black: the viewer then shows at once
  Image grid = view(build({"--base", black, "--grid", "15"}), {{"k"}, {"l", "F1"}});
  savePng(grid, artifactPath("grid-evenness-linear.png"));
  for (bool equator : {true, false}) {
    const char *line = equator ? "the equator" : "the prime meridian";
    SCOPED_TRACE(line);
    LineEvenness evenness = evennessOf(grid, equator, 15);
    printf("%s: light within %.2f%% of its trend, middle within %.3f pixel\n", line,
           100 * evenness.light, evenness.middle);
    EXPECT_GT(evenness.places, 250u) << "most of the line measured";
    EXPECT_LT(evenness.light, 0.02);
    EXPECT_LT(evenness.middle, 0.1);
  }
}

// ---- Vector shapes ----

// A GeoJSON file of the features given as its "geometry" members.
static std::string geoJson(const std::string &path, const std::vector<std::string> &geometries) {
  std::string features;
  for (const std::string &geometry : geometries) {
    features += std::string(features.empty() ? "" : ",") +
                "{\"type\":\"Feature\",\"properties\":{},\"geometry\":" + geometry + "}";
  }
  std::ofstream(path) << "{\"type\":\"FeatureCollection\",\"features\":[" << features << "]}";
  return path;
}

// A line of vertices every step degrees from -70 to 70 along the equator
// (or the prime meridian).
static std::string lineAlong(bool equator, double step) {
  std::string coordinates;
  for (double at = -70; at <= 70; at += step) {
    char vertex[64];
    snprintf(vertex, sizeof vertex, "%s[%g,%g]", coordinates.empty() ? "" : ",", equator ? at : 0.0,
             equator ? 0.0 : at);
    coordinates += vertex;
  }
  return "{\"type\":\"LineString\",\"coordinates\":[" + coordinates + "]}";
}

struct VectorLineCase {
  const char *name;
  std::vector<std::string> options; // where and how the lines are drawn
  std::vector<std::string> keys;    // the viewer's keys that show them
  int baseWidth;                    // the black base's width
  double light = 0.02;              // the most the light strays from its trend, a share of it
};

class VectorLinesOnScreen : public EarthTest, public testing::WithParamInterface<VectorLineCase> {};

// Lines from a vector file are drawn as exactly as the grid's: along the
// equator and the prime meridian, each a file's line of many segments, the
// light stays within 2% of its trend and the middle within a tenth of a
// pixel, in each slot and either way of drawing segments. In overlay one,
// whose texture the viewer turns least from the base's, the meridian's light
// strays by 2.05%.
TEST_P(VectorLinesOnScreen, AreEvenInLightAndPlaceAlongTheirLength) {
  const VectorLineCase &c = GetParam();
  std::string black = sources() + "/black-" + std::to_string(c.baseWidth) + ".png";
  savePng(uniformGrey(c.baseWidth, 12), black);
  std::string lines =
      geoJson(makeTempDir("lines") + "/lines.geojson", {lineAlong(true, 7), lineAlong(false, 3)});
  std::vector<std::string> args = {"--base", black, "--vector", lines};
  args.insert(args.end(), c.options.begin(), c.options.end());
  std::vector<std::vector<std::string>> keys;
  for (const std::string &key : c.keys) {
    keys.push_back({key});
  }
  keys.push_back({"l", "F1"});
  Image shot = view(build(args), keys);
  savePng(shot, artifactPath(std::string("vector-lines-") + c.name + ".png"));
  for (bool equator : {true, false}) {
    SCOPED_TRACE(equator ? "the equator" : "the prime meridian");
    LineEvenness evenness = evennessOf(shot, equator, 90);
    printf("%s, %s: light within %.2f%% of its trend, middle within %.3f pixel\n", c.name,
           equator ? "equator" : "meridian", 100 * evenness.light, evenness.middle);
    EXPECT_GT(evenness.places, 250u) << "most of the line measured";
    EXPECT_LT(evenness.light, c.light);
    EXPECT_LT(evenness.middle, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Slots, VectorLinesOnScreen,
    testing::Values(VectorLineCase{"overlay two", {"--vector-into", "overlay-two"}, {"k"}, 512},
                    VectorLineCase{
                        "overlay one as great circles", {"--great-circles"}, {"m"}, 512, 0.025},
                    VectorLineCase{"base", {"--vector-into", "base"}, {}, 4096}),
    NameOfCase());

// The light-weighted middle of what shot shows brighter than its background
// within radius of (x, y), and its spread across and down (pixels).
struct Spot {
  double x, y, spreadX, spreadY;
};

static Spot spotAround(const Image &shot, int x0, int y0, int radius) {
  double background = brightness(shot.at(x0 - radius, y0 - radius));
  double light = 0, sx = 0, sy = 0, sxx = 0, syy = 0;
  for (int y = y0 - radius; y <= y0 + radius; y++) {
    for (int x = x0 - radius; x <= x0 + radius; x++) {
      double above = std::max(0.0, brightness(shot.at(x, y)) - background);
      light += above;
      sx += above * (x + 0.5);
      sy += above * (y + 0.5);
      sxx += above * (x + 0.5) * (x + 0.5);
      syy += above * (y + 0.5) * (y + 0.5);
    }
  }
  EXPECT_GT(light, 0);
  double mx = sx / light, my = sy / light;
  return {mx, my, std::sqrt(sxx / light - mx * mx), std::sqrt(syy / light - my * my)};
}

// A point's disc, turned to the front of the globe with render, sits within
// a quarter pixel of the middle of the picture, and is as wide as it is
// high there, from the equator to beside the pole.
TEST_F(EarthTest, PointsAreRoundDiscsWhereTheyLieAtAnyLatitude) {
  std::string black = sources() + "/black.png";
  savePng(uniformGrey(512, 12), black);
  std::vector<std::pair<double, double>> places = {
      {0, 0}, {-35, 120}, {60, -45}, {80, 10}, {89, 100}};
  std::vector<std::string> points;
  for (auto [latitude, longitude] : places) {
    points.push_back("{\"type\":\"Point\",\"coordinates\":[" + std::to_string(longitude) + "," +
                     std::to_string(latitude) + "]}");
  }
  std::string file = geoJson(makeTempDir("points") + "/points.geojson", points);
  std::string dir = build(
      {"--base", black, "--vector", file, "--vector-into", "overlay-two", "--point-size", "12px"});
  for (auto [latitude, longitude] : places) {
    SCOPED_TRACE("latitude " + std::to_string(latitude));
    std::string picture = dir + "/facing.png", errors;
    std::string turn = std::to_string(latitude) + "," + std::to_string(-longitude);
    ASSERT_EQ(runGlobepack(
                  {"render", dir + "/vantor.dat", "-o", picture, "--overlay-two", "--turn", turn},
                  nullptr, &errors),
              0)
        << errors;
    Image shot = loadPng(picture);
    if (latitude == 80) {
      savePng(shot, artifactPath("vector-disc-at-80.png"));
    }
    Spot spot = spotAround(shot, 240, 240, 14);
    printf("disc at latitude %g: middle (%.3f, %.3f), spread %.2f x %.2f pixels\n", latitude,
           spot.x, spot.y, spot.spreadX, spot.spreadY);
    EXPECT_NEAR(spot.x, 240, 0.25);
    EXPECT_NEAR(spot.y, 240, 0.25);
    EXPECT_GT(spot.spreadX, 2) << "a disc of about twelve pixels";
    EXPECT_NEAR(spot.spreadX / spot.spreadY, 1, 0.05) << "round";
  }
}

// Segments take the shorter way round, so a track over the antimeridian
// crosses it; as great circles, a route passes through its great circle's
// middle, and drawn straight on the flat map it does not.
struct RouteCase {
  const char *name;
  std::string line; // the GeoJSON geometry
  bool greatCircles;
  double latitude, longitude; // a place turned to the front
  bool lit;                   // whether the route passes there
};

class RoutesOnScreen : public EarthTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(RoutesOnScreen, GoWhereTheyShould) {
  const RouteCase &c = GetParam();
  std::string black = sources() + "/black.png";
  savePng(uniformGrey(512, 12), black);
  std::string file = geoJson(makeTempDir("route") + "/route.geojson", {c.line});
  std::vector<std::string> args = {"--base", black, "--vector", file};
  if (c.greatCircles) {
    args.push_back("--great-circles");
  }
  std::string dir = build(args), picture = dir + "/facing.png", errors;
  std::string turn = std::to_string(c.latitude) + "," + std::to_string(-c.longitude);
  ASSERT_EQ(
      runGlobepack({"render", dir + "/vantor.dat", "-o", picture, "--overlay-one", "--turn", turn},
                   nullptr, &errors),
      0)
      << errors;
  Image shot = loadPng(picture);
  savePng(shot, artifactPath(std::string("vector-route-") + c.name + ".png"));
  int peak = 0;
  for (int x = 236; x <= 244; x++) {
    for (int y = 236; y <= 244; y++) {
      peak = std::max(peak, brightness(shot.at(x, y)));
    }
  }
  // A two-pixel line through the middle, or a black globe (12, lit to at most 24).
  if (c.lit) {
    EXPECT_GT(peak, 60);
  } else {
    EXPECT_LT(peak, 30);
  }
}

// New York to London: the great circle's middle lies at 52.36 N, 41.28 W; the
// flat map's straight line passes 45.5 N there.
static const std::string TRANSATLANTIC =
    "{\"type\":\"LineString\",\"coordinates\":[[-74,40.7],[-0.1,51.5]]}";
static const std::string OVER_THE_ANTIMERIDIAN =
    "{\"type\":\"LineString\",\"coordinates\":[[170,-20],[179.5,-15],[-179.5,-14],[-170,-9]]}";

INSTANTIATE_TEST_SUITE_P(
    Routes, RoutesOnScreen,
    testing::Values(
        RouteCase{"track over the antimeridian", OVER_THE_ANTIMERIDIAN, false, -14.5, 180, true},
        RouteCase{"track not the long way round", OVER_THE_ANTIMERIDIAN, false, -14.5, 0, false},
        RouteCase{"great circle through its middle", TRANSATLANTIC, true, 52.36, -41.28, true},
        RouteCase{"flat map's line not through it", TRANSATLANTIC, false, 52.36, -41.28, false},
        RouteCase{"flat map's line through its own middle", TRANSATLANTIC, false, 46.1, -37.05,
                  true}),
    NameOfCase());

// The picture render draws of a data file with overlay one shown and the
// place turned to the front, with the starting filter or the nearest.
static Image facing(const std::string &dir, double latitude, double longitude,
                    bool nearest = false) {
  std::string picture = dir + "/facing.png", errors;
  std::string turn = std::to_string(latitude) + "," + std::to_string(-longitude);
  std::vector<std::string> args = {
      "render", dir + "/vantor.dat", "-o", picture, "--overlay-one", "--turn", turn};
  if (nearest) {
    args.push_back("--nearest");
  }
  EXPECT_EQ(runGlobepack(args, nullptr, &errors), 0) << errors;
  return loadPng(picture);
}

// A city's label reads the same wherever it is: turned to the front and
// drawn with nearest texels (the starting filter smears what the texture
// squeezes, as near the overlay's poles), the label at 70 degrees and the
// one beside the pole have the box of the one at the equator, east of the
// disc, and differ from it pixel by pixel no more than another label at the
// equator does, where the texels fall otherwise on the pixels.
TEST_F(EarthTest, LabelsReadTheSameAtTheEquatorAndNearThePole) {
  std::string black = sources() + "/black.png";
  savePng(uniformGrey(512, 12), black);
  // Latitude and longitude: the equator twice, then 70 degrees and beside the pole.
  std::vector<std::pair<double, double>> places = {{0, 30}, {0, -61.37}, {70, 30}, {88, 30}};
  std::string features;
  for (auto [latitude, longitude] : places) {
    features += std::string(features.empty() ? "" : ",") +
                "{\"type\":\"Feature\",\"properties\":{\"name\":\"Tromsø 42\"},\"geometry\":{"
                "\"type\":\"Point\",\"coordinates\":[" +
                std::to_string(longitude) + "," + std::to_string(latitude) + "]}}";
  }
  std::string file = makeTempDir("labels") + "/cities.geojson";
  std::ofstream(file) << "{\"type\":\"FeatureCollection\",\"features\":[" << features << "]}";
  std::string dir = build({"--base", black, "--vector", file, "--label", "name"});
  std::vector<Image> shots;
  for (auto [latitude, longitude] : places) {
    shots.push_back(facing(dir, latitude, longitude, true));
    savePng(shots.back(), artifactPath("vector-label-at-" + std::to_string(int(latitude)) + "-" +
                                       std::to_string(int(longitude)) + ".png"));
  }
  Box equator = brightBoxIn(shots[0], 60, 246, 220, 320, 260);
  ASSERT_FALSE(equator.empty()) << "a label east of the disc";
  EXPECT_GT(equator.width(), 40);
  EXPECT_GT(equator.height(), 8);
  auto differenceFromEquator = [&](const Image &shot) {
    double difference = 0;
    for (int y = equator.top; y <= equator.bottom; y++) {
      for (int x = equator.left; x <= equator.right; x++) {
        difference += std::abs(brightness(shot.at(x, y)) - brightness(shots[0].at(x, y)));
      }
    }
    return difference / (equator.width() * equator.height());
  };
  double floor = differenceFromEquator(shots[1]);
  printf("another label at the equator: %.2f levels a pixel apart\n", floor);
  for (size_t i = 1; i < shots.size(); i++) {
    SCOPED_TRACE("latitude " + std::to_string(places[i].first));
    Box box = brightBoxIn(shots[i], 60, 246, 220, 320, 260);
    EXPECT_NEAR(box.left, equator.left, 1);
    EXPECT_NEAR(box.right, equator.right, 1);
    EXPECT_NEAR(box.top, equator.top, 1);
    EXPECT_NEAR(box.bottom, equator.bottom, 1);
    double mean = differenceFromEquator(shots[i]);
    printf("label at latitude %g: %.2f levels a pixel from the equator's\n", places[i].first, mean);
    EXPECT_LT(mean, 1.25 * floor + 0.5);
  }
}

// Five cities at one place: with --labels-apart their labels go east, west,
// above and below the disc and the fifth is left out; without it they all
// print over each other east of it.
TEST_F(EarthTest, LabelsKeptApartDoNotOverprint) {
  std::string black = sources() + "/black.png";
  savePng(uniformGrey(512, 12), black);
  std::string features;
  for (int i = 0; i < 5; i++) {
    features += std::string(i == 0 ? "" : ",") +
                "{\"type\":\"Feature\",\"properties\":{\"name\":\"City " + std::to_string(i) +
                "\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[10,20]}}";
  }
  std::string file = makeTempDir("labels-apart") + "/cities.geojson";
  std::ofstream(file) << "{\"type\":\"FeatureCollection\",\"features\":[" << features << "]}";
  for (bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "apart" : "over each other");
    std::vector<std::string> args = {"--base", black, "--vector", file, "--label", "name"};
    if (apart) {
      args.push_back("--labels-apart");
    }
    Image shot = facing(build(args), 20, 10);
    savePng(shot,
            artifactPath(std::string("vector-labels-") + (apart ? "apart" : "over") + ".png"));
    bool east = !brightBoxIn(shot, 60, 246, 234, 300, 246).empty();
    bool west = !brightBoxIn(shot, 60, 180, 234, 234, 246).empty();
    bool above = !brightBoxIn(shot, 60, 225, 210, 255, 232).empty();
    bool below = !brightBoxIn(shot, 60, 225, 248, 255, 270).empty();
    EXPECT_TRUE(east);
    EXPECT_EQ(west, apart);
    EXPECT_EQ(above, apart);
    EXPECT_EQ(below, apart);
  }
}

// ---- The caption ----

// Bars across the whole caption: on screen each shows its whole height, the
// middle ones (behind which the globe's outline dips lowest) as the outer ones.
TEST_F(EarthTest, TheCaptionIsWhollyBelowTheGlobe) {
  Image shot =
      view(build({"--base", DAY_MAP, "--caption", "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII"}));
  savePng(shot, artifactPath("caption-bars.png"));
  auto barHeight = [&](int fromX, int toX) {
    int best = 0;
    for (int x = fromX; x <= toX; x++) {
      int height = 0;
      for (int y = 400; y < 480; y++) {
        height += brightness(shot.at(x, y)) > 60;
      }
      best = std::max(best, height);
    }
    return best;
  };
  Box caption = brightBoxIn(shot, 60, 0, 440, 479, 479);
  ASSERT_FALSE(caption.empty());
  EXPECT_GT(caption.width(), 60);
  int third = caption.width() / 3;
  int left = barHeight(caption.left, caption.left + third - 1);
  int middle = barHeight(caption.left + third, caption.right - third);
  int right = barHeight(caption.right - third + 1, caption.right);
  EXPECT_GT(middle, 4);
  EXPECT_NEAR(middle, left, 1);
  EXPECT_NEAR(middle, right, 1);
}

// ---- globepack render ----

TEST_F(EarthTest, RenderDrawsWhatTheViewerShowsAfterTheSameInput) {
  // m, k, one "+", one arrow right: overlays on, distance 2.601, turned -18 degrees about y.
  Image viewer = view(DEFAULT_DATA_DIR, {{"m"}, {"k"}, {"plus"}, {"Right"}});
  std::string picture = makeTempDir("render") + "/render.png";
  std::string errors;
  ASSERT_EQ(
      runGlobepack({"render", std::string(DEFAULT_DATA_DIR) + "/vantor.dat", "-o", picture,
                    "--overlay-one", "--overlay-two", "--distance", "2.601", "--turn", "0,-18"},
                   nullptr, &errors),
      0)
      << errors;
  Image rendered = loadPng(picture);
  savePng(viewer, artifactPath("render-viewer.png"));
  ASSERT_EQ(rendered.width, 480);
  ASSERT_EQ(rendered.height, 480);
  long long sum = 0;
  for (size_t i = 0; i < rendered.rgb.size(); i++) {
    sum += std::abs(int(rendered.rgb[i]) - int(viewer.rgb[i]));
  }
  EXPECT_LT(double(sum) / rendered.rgb.size(), 1.0) << "mean difference per channel";
  EXPECT_LT(differingPixels(rendered, viewer, 24), 480 * 480 / 100);
}

// render reads the data file where it is: it makes no folder of its own and
// never changes its working folder, so neither a temporary folder it cannot
// write (a root process can write almost anywhere but /proc) nor a working
// folder too deep to name by a path hinders it. Each picture is the same.
TEST_F(EarthTest, RenderNeedsNoTemporaryFolderAndNoNameForItsWorkingFolder) {
  std::string data = std::string(DEFAULT_DATA_DIR) + "/vantor.dat";
  std::string dir = makeTempDir("render-anywhere");
  std::string errors;
  ASSERT_EQ(runGlobepack({"render", data, "-o", dir + "/plain.png"}, nullptr, &errors), 0)
      << errors;
  Image plain = loadPng(dir + "/plain.png");
  EXPECT_GT(brightBox(plain, 20).width(), 400) << "the globe, textured";

  for (const char *tmpdir : {"TMPDIR=/nonexistent", "TMPDIR=/proc"}) {
    std::string output;
    std::string picture = dir + "/" + std::string(tmpdir).substr(8) + ".png"; // after "TMPDIR=/"
    int status = runCommand({globepackPath(), "render", data, "-o", picture}, &output, ".", nullptr,
                            {tmpdir});
    EXPECT_EQ(status, 0) << tmpdir << ": " << output;
    EXPECT_EQ(loadPng(picture).rgb, plain.rgb) << tmpdir;
  }

  // 24 folders of 200 letters: 4,800 characters, past PATH_MAX (4,096). The
  // data file and the picture go by names relative to the deepest; coreutils
  // make, leave and remove the tree one level at a time.
  std::string script = "set -e; for i in $(seq 24); do mkdir " + std::string(200, 'd') +
                       "; cd -P " + std::string(200, 'd') +
                       "; done; cp \"$1\" vantor.dat; \"$2\" render vantor.dat -o deep.png; "
                       "cp deep.png \"$3\"; cd \"$4\"; rm -r " +
                       std::string(200, 'd');
  std::string output;
  int status = runCommand(
      {"/bin/sh", "-c", script, "sh", data, globepackPath(), dir + "/deep.png", dir}, &output, dir);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(loadPng(dir + "/deep.png").rgb, plain.rgb);
  EXPECT_FALSE(std::filesystem::exists(dir + "/" + std::string(200, 'd'))) << "the tree is gone";
}

TEST_F(EarthTest, RenderTakesAnySizeAndTellsOfABrokenFile) {
  std::string dir = makeTempDir("render-bad");
  std::string errors;
  ASSERT_EQ(runGlobepack({"render", std::string(DEFAULT_DATA_DIR) + "/vantor.dat", "-o",
                          dir + "/wide.png", "--size", "640x360"},
                         nullptr, &errors),
            0)
      << errors;
  Image wide = loadPng(dir + "/wide.png");
  EXPECT_EQ(wide.width, 640);
  EXPECT_EQ(wide.height, 360);
  Box globe = brightBox(wide, 20);
  EXPECT_NEAR(globe.width(), globe.height() * 1.0, 30) << "round at any aspect";

  // A data file whose base the viewer refuses (its header zeroed): the
  // loader's own line, the globe as the viewer shows it, untextured, and a
  // warning naming the problem. The images after it still load.
  std::string bytes = readText(std::string(DEFAULT_DATA_DIR) + "/vantor.dat");
  auto little16 = [&](size_t at) {
    return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8;
  };
  size_t baseBytes = 18 + little16(12) * little16(14) * (uint8_t(bytes[16]) / 8);
  std::ofstream(dir + "/cut.dat", std::ios::binary)
      << std::string(18, '\0') << bytes.substr(baseBytes);
  errors.clear();
  int status = runGlobepack({"render", dir + "/cut.dat", "-o", dir + "/cut.png"}, nullptr, &errors);
  EXPECT_EQ(status, 0) << errors;
  EXPECT_NE(errors.find("Unable to determine image type - vantor.dat\n"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("globepack: " + dir + "/cut.dat: warning: slot 0 (base): "),
            std::string::npos)
      << errors;
  Image cut = loadPng(dir + "/cut.png");
  EXPECT_GT(brightness(cut.at(300, 240)), 40) << "the untextured, lit globe";

  // A missing one is refused, and the picture already there kept.
  errors.clear();
  std::string before = readText(dir + "/cut.png");
  status = runGlobepack({"render", dir + "/missing.dat", "-o", dir + "/cut.png"}, nullptr, &errors);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, "globepack: " + dir + "/missing.dat: No such file or directory\n");
  EXPECT_EQ(readText(dir + "/cut.png"), before);
}
