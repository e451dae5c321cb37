// Georeferenced rasters built by GDAL's own tools in the test (web Mercator,
// polar stereographic, UTM, 0 to 360, a Mars system) and placed by globepack:
// each bright dot of a known longitude and latitude found in the stored map
// within a tenth of a texel of its place, and on screen in render; bad geodata
// refused in one line with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "case_names.h"
#include "data_file_report.h"
#include "globe_projection.h"
#include "process.h"
#include "source_images.h"
#include "stored_map.h"
#include "test_files.h"

namespace fs = std::filesystem;

struct Place {
  double latitude, longitude;
};

// The dots of the source map: the equator and the prime meridian, all
// quarters of the globe, both polar regions, a UTM tile's worth of Europe.
static const Place DOTS[] = {{0, 0},    {45, -120},  {-60, 150}, {75, 30},   {20, -30}, {-25, 40},
                             {-70, 30}, {-80, -100}, {-75, 170}, {44.8, 13}, {48, 17},  {82, -150}};

static const double DOT_DEVIATION = 0.35; // degrees of arc on the globe
static const int SOURCE_WIDTH = 1440;     // 0.25 degrees a pixel

// Black, with a Gaussian dot of white at each place, its longitudes running
// from firstLongitude (-180, or 0 for a map that runs 0 to 360). Each dot is
// drawn within six deviations of its place, where all of its light is.
static Image dottedMap(double firstLongitude) {
  Image map{SOURCE_WIDTH, SOURCE_WIDTH / 2, {}};
  map.rgb.assign(size_t(map.width) * map.height * 3, 0);
  double pixel = 360.0 / map.width, reach = 6 * DOT_DEVIATION;
  for (const Place &dot : DOTS) {
    double across = reach / std::cos(dot.latitude * M_PI / 180);
    int top = std::max(0, int((90 - dot.latitude - reach) / pixel));
    int bottom = std::min(map.height - 1, int((90 - dot.latitude + reach) / pixel) + 1);
    int west = int(std::floor((dot.longitude - firstLongitude - across) / pixel));
    int east = int(std::ceil((dot.longitude - firstLongitude + across) / pixel));
    for (int y = top; y <= bottom; y++) {
      double latitude = 90 - (y + 0.5) * pixel;
      for (int column = west; column <= east; column++) {
        int x = ((column % map.width) + map.width) % map.width;
        double longitude = firstLongitude + (column + 0.5) * pixel;
        // The angle between the pixel and the dot, for a dot round on the globe.
        double a = latitude * M_PI / 180, b = dot.latitude * M_PI / 180;
        double c = std::sin(a) * std::sin(b) +
                   std::cos(a) * std::cos(b) * std::cos((longitude - dot.longitude) * M_PI / 180);
        double angle = std::acos(std::max(-1.0, std::min(1.0, c))) * 180 / M_PI;
        uint8_t *p = &map.rgb[(size_t(y) * map.width + x) * 3];
        double light =
            p[0] / 255.0 + std::exp(-angle * angle / (2 * DOT_DEVIATION * DOT_DEVIATION));
        p[0] = p[1] = p[2] = uint8_t(std::lround(255 * std::min(1.0, light)));
      }
    }
  }
  return map;
}

static void run(const std::vector<std::string> &argv) {
  std::string output;
  ASSERT_EQ(runCommand(argv, &output), 0) << argv[0] << ": " << output;
}

// The test's source files, made once: the dotted map as a PNG, a GeoTIFF in
// longitude and latitude, and both as maps running 0 to 360.
struct Sources {
  std::string dir, png, tif, png360, tif360, black;
};

static const Sources &sources() {
  static Sources s = [] {
    Sources made;
    made.dir = makeTempDir("rasters");
    made.png = made.dir + "/dots.png";
    made.png360 = made.dir + "/dots-0-360.png";
    made.tif = made.dir + "/dots.tif";
    made.tif360 = made.dir + "/dots-0-360.tif";
    made.black = made.dir + "/black.png";
    savePng(dottedMap(-180), made.png);
    savePng(dottedMap(0), made.png360);
    Image black{1024, 512, std::vector<uint8_t>(1024 * 512 * 3, 0)};
    savePng(black, made.black);
    run({"gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "-180", "90", "180", "-90",
         made.png, made.tif});
    run({"gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "0", "90", "360", "-90",
         made.png360, made.tif360});
    return made;
  }();
  return s;
}

// Where a dot's light lies in the stored map, in texels (column, row from
// the top left corner), and its peak: the centroid of the light within a few
// deviations of where it belongs.
struct Found {
  double x, y, peak;
};

static Found dotIn(const StoredMap &map, const Place &dot) {
  double texelDegrees = 360.0 / map.width;
  double x0 = (dot.longitude + 180) / texelDegrees, y0 = (90 - dot.latitude) / texelDegrees;
  double reach = 4 * DOT_DEVIATION / texelDegrees;
  double across = reach / std::max(0.05, std::cos(dot.latitude * M_PI / 180));
  double sum = 0, sx = 0, sy = 0, peak = 0;
  for (int y = int(std::floor(y0 - reach)); y <= int(std::ceil(y0 + reach)); y++) {
    for (int x = int(std::floor(x0 - across)); x <= int(std::ceil(x0 + across)); x++) {
      if (y < 0 || y >= map.height) {
        continue;
      }
      double light = map.at(x, y);
      peak = std::max(peak, light);
      sum += light;
      sx += light * (x + 0.5);
      sy += light * (y + 0.5);
    }
  }
  if (sum == 0) {
    return {x0 + 1e9, y0, 0};
  }
  double dx = sx / sum - x0;
  return {dx, sy / sum - y0, peak};
}

struct PlacementCase {
  const char *name;
  // The GeoTIFF made from the dotted map in longitude and latitude: gdalwarp's
  // arguments, or none for the map itself.
  std::vector<std::string> warp;
  bool from360;                  // made from the map that runs 0 to 360
  std::vector<std::string> args; // how it is given: RASTER stands for it
  std::vector<Place> inside;     // the dots it carries
};

class Placement : public testing::TestWithParam<PlacementCase> {};

static const std::vector<Place> ALL_DOTS(std::begin(DOTS), std::end(DOTS));

TEST_P(Placement, EachDotLandsWithinATenthOfATexelOfItsPlace) {
  const PlacementCase &c = GetParam();
  const Sources &s = sources();
  std::string dir = makeTempDir("placement"), raster = c.from360 ? s.tif360 : s.tif;
  if (!c.warp.empty()) {
    raster = dir + "/warped.tif";
    // Cubic: GDAL 3.6's Lanczos shifts what it reduces (see geo_raster.cpp).
    std::vector<std::string> argv = {"gdalwarp", "-q", "-r", "cubic"};
    argv.insert(argv.end(), c.warp.begin(), c.warp.end());
    argv.insert(argv.end(), {c.from360 ? s.tif360 : s.tif, raster});
    run(argv);
  }
  std::vector<std::string> args = {"build", "-o", dir + "/vantor.dat", "--max-width", "1024"};
  for (const std::string &arg : c.args) {
    args.push_back(arg == "RASTER"   ? raster
                   : arg == "PNG360" ? s.png360
                   : arg == "BLACK"  ? s.black
                                     : arg);
  }
  std::string errors;
  ASSERT_EQ(runGlobepack(args, nullptr, &errors), 0) << errors;
  EXPECT_EQ(withoutStageLines(errors), "");
  bool overlay = std::find(c.args.begin(), c.args.end(), "--overlay-one") != c.args.end();
  StoredMap map = storedMap(dir + "/vantor.dat", overlay ? 1 : 0);
  ASSERT_EQ(map.width, 1024);
  for (const Place &dot : c.inside) {
    Found found = dotIn(map, dot);
    EXPECT_GT(found.peak, 90) << dot.latitude << "," << dot.longitude;
    // A tenth of a texel: what a shift of half a source pixel would break.
    EXPECT_LT(std::abs(found.x), 0.1) << "across, at " << dot.latitude << "," << dot.longitude;
    EXPECT_LT(std::abs(found.y), 0.1) << "down, at " << dot.latitude << "," << dot.longitude;
  }
  // Away from the dots the map is black: nothing of the raster lands elsewhere.
  double away = 0;
  for (int y = 0; y < map.height; y++) {
    for (int x = 0; x < map.width; x++) {
      bool nearDot = false;
      for (const Place &dot : ALL_DOTS) {
        double lat = 90 - (y + 0.5) * 360.0 / map.width, lon = -180 + (x + 0.5) * 360.0 / map.width;
        double dlon = std::remainder(lon - dot.longitude, 360) * std::cos(lat * M_PI / 180);
        nearDot = nearDot || std::hypot(lat - dot.latitude, dlon) < 8 * DOT_DEVIATION;
      }
      away = nearDot ? away : std::max(away, map.at(x, y));
    }
  }
  EXPECT_LT(away, 8);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, Placement,
    testing::Values(
        PlacementCase{"a GeoTIFF in longitude and latitude as the base",
                      {},
                      false,
                      {"--base", "RASTER"},
                      ALL_DOTS},
        PlacementCase{
            "a GeoTIFF running 0 to 360 as the base", {}, true, {"--base", "RASTER"}, ALL_DOTS},
        PlacementCase{"a picture running 0 to 360 placed by --base-extent",
                      {},
                      true,
                      {"--base", "PNG360", "--base-extent", "0,-90,360,90"},
                      ALL_DOTS},
        PlacementCase{"web Mercator laid over a base",
                      {"-t_srs", "EPSG:3857", "-te", "-20037508", "-20037508", "20037508",
                       "20037508", "-tr", "20000", "20000"},
                      false,
                      {"--base", "BLACK", "--base-over", "RASTER"},
                      {{0, 0},
                       {45, -120},
                       {-60, 150},
                       {75, 30},
                       {20, -30},
                       {-25, 40},
                       {-70, 30},
                       {-80, -100},
                       {-75, 170},
                       {44.8, 13},
                       {48, 17},
                       {82, -150}}},
        PlacementCase{"Antarctic polar stereographic laid over a base",
                      {"-t_srs", "EPSG:3031", "-te", "-3000000", "-3000000", "3000000", "3000000",
                       "-tr", "10000", "10000"},
                      false,
                      {"--base", "BLACK", "--base-over", "RASTER"},
                      {{-70, 30}, {-80, -100}, {-75, 170}}},
        PlacementCase{"a UTM tile laid over a base",
                      {"-t_srs", "EPSG:32633", "-te", "200000", "4800000", "800000", "5500000",
                       "-tr", "1000", "1000"},
                      false,
                      {"--base", "BLACK", "--base-over", "RASTER"},
                      {{44.8, 13}, {48, 17}}},
        // At noon UTC in December these dots are in the dark, where the
        // lights show on a black day map; those in the sun stay black.
        PlacementCase{"web Mercator as the night's lights",
                      {"-t_srs", "EPSG:3857", "-te", "-20037508", "-20037508", "20037508",
                       "20037508", "-tr", "20000", "20000"},
                      false,
                      {"--base", "BLACK", "--sun-at", "2026-12-21T12:00:00Z", "--night", "RASTER"},
                      {{45, -120}, {75, 30}, {82, -150}}},
        PlacementCase{"web Mercator as overlay one, unturned",
                      {"-t_srs", "EPSG:3857", "-te", "-20037508", "-20037508", "20037508",
                       "20037508", "-tr", "20000", "20000"},
                      false,
                      {"--base", "BLACK", "--overlay-one", "RASTER", "--no-align"},
                      {{0, 0}, {45, -120}, {-60, 150}, {75, 30}, {20, -30}, {-25, 40}}}),
    NameOfCase());

// A Mars map: the dotted map said to be on Mars, in Mars' north polar
// stereographic system of the IAU, as a planetary archive hands one out.
TEST(Placement, AMarsPolarMapLandsOnMarsLongitudes) {
  const Sources &s = sources();
  std::string dir = makeTempDir("mars"), mars = dir + "/mars.tif", polar = dir + "/polar.tif";
  run({"gdal_translate", "-q", "-a_srs", "IAU_2015:49900", s.tif, mars});
  run({"gdalwarp", "-q", "-r", "cubic", "-t_srs", "IAU_2015:49930", "-te", "-1500000", "-1500000",
       "1500000", "1500000", "-tr", "2500", "2500", mars, polar});
  std::string errors;
  ASSERT_EQ(runGlobepack({"build", "-o", dir + "/vantor.dat", "--max-width", "1024", "--base",
                          s.black, "--base-over", polar},
                         nullptr, &errors),
            0)
      << errors;
  StoredMap map = storedMap(dir + "/vantor.dat", 0);
  for (const Place &dot : {Place{75, 30}, Place{82, -150}}) {
    Found found = dotIn(map, dot);
    EXPECT_GT(found.peak, 90);
    EXPECT_LT(std::abs(found.x), 0.1) << dot.latitude;
    EXPECT_LT(std::abs(found.y), 0.1) << dot.latitude;
  }
}

// ---- On screen ----

// The centroid of the light around where the viewer draws a place, in
// window pixels from where screenPointOf puts it.
static Found dotOnScreen(const Image &picture, const Place &dot, double angleX, double angleY) {
  ScreenPoint point = screenPointOf(dot.latitude, dot.longitude, angleX, angleY);
  EXPECT_TRUE(point.visible);
  ScreenPoint degreeAway = screenPointOf(dot.latitude + 1, dot.longitude, angleX, angleY);
  double reach = 4 * DOT_DEVIATION * std::hypot(degreeAway.x - point.x, degreeAway.y - point.y);
  double sum = 0, sx = 0, sy = 0, peak = 0;
  for (int y = int(point.y - reach); y <= int(point.y + reach) + 1; y++) {
    for (int x = int(point.x - reach); x <= int(point.x + reach) + 1; x++) {
      Rgb pixel = picture.at(x, y);
      double light = std::max({pixel.r, pixel.g, pixel.b});
      peak = std::max(peak, light);
      sum += light;
      sx += light * (x + 0.5);
      sy += light * (y + 0.5);
    }
  }
  return sum > 0 ? Found{sx / sum - point.x, sy / sum - point.y, peak} : Found{1e9, 1e9, 0};
}

struct ScreenCase {
  const char *name;
  std::vector<std::string> warp; // gdalwarp's arguments for the raster, none for the map itself
  std::vector<std::string> args; // RASTER stands for it
  std::vector<std::string> render;
  std::vector<Place> dots; // those it carries that face the viewer
  double apart;            // pixels it may show them from the picture's
};

static const std::vector<Place> FRONT_DOTS = {{0, 0}, {20, -30}, {-25, 40}, {44.8, 13}, {48, 17}};

class OnScreen : public testing::TestWithParam<ScreenCase> {};

static Image rendered(const std::string &dataFile, double angleX, double angleY,
                      const std::vector<std::string> &switches, const std::string &artifact) {
  std::string picture = dataFile + ".png", errors;
  std::vector<std::string> render = {
      "render", dataFile, "-o",
      picture,  "--turn", std::to_string(angleX) + "," + std::to_string(angleY)};
  render.insert(render.end(), switches.begin(), switches.end());
  EXPECT_EQ(runGlobepack(render, nullptr, &errors), 0) << errors;
  Image shot = loadPng(picture);
  savePng(shot, artifactPath(artifact));
  return shot;
}

// At the starting view and turned, each dot shows where the same dot of an
// ordinary picture of the whole globe in the same slot shows (the map as
// globepack has always placed it), and near where the viewer draws its place.
TEST_P(OnScreen, DotsShowWhereTheWholeGlobePictureShowsThem) {
  const ScreenCase &c = GetParam();
  const Sources &s = sources();
  std::string dir = makeTempDir("on-screen"), raster = s.tif;
  if (!c.warp.empty()) {
    raster = dir + "/warped.tif";
    // Cubic: GDAL 3.6's Lanczos shifts what it reduces (see geo_raster.cpp).
    std::vector<std::string> argv = {"gdalwarp", "-q", "-r", "cubic"};
    argv.insert(argv.end(), c.warp.begin(), c.warp.end());
    argv.insert(argv.end(), {s.tif, raster});
    run(argv);
  }
  // The same build with the whole-globe picture in the raster's place.
  for (const char *made : {"placed", "picture"}) {
    std::vector<std::string> args = {"build", "-o", dir + "/" + made + ".dat", "--max-width",
                                     "2048"};
    for (const std::string &arg : c.args) {
      args.push_back(arg == "RASTER"  ? (made == std::string("placed") ? raster : s.png)
                     : arg == "BLACK" ? s.black
                                      : arg);
    }
    std::string errors;
    ASSERT_EQ(runGlobepack(args, nullptr, &errors), 0) << errors;
  }
  for (auto [angleX, angleY] : {std::pair{0.0, 0.0}, {30.0, -40.0}}) {
    std::string name = "rasters-" + caseName(c.name) + "-" + std::to_string(int(angleY));
    Image placed = rendered(dir + "/placed.dat", angleX, angleY, c.render, name + ".png");
    Image picture = rendered(dir + "/picture.dat", angleX, angleY, c.render, name + "-picture.png");
    for (const Place &dot : c.dots) {
      ScreenPoint point = screenPointOf(dot.latitude, dot.longitude, angleX, angleY);
      if (!point.visible || point.x < 60) {
        continue; // near the outline a dot is seen edge-on
      }
      Found here = dotOnScreen(placed, dot, angleX, angleY);
      Found there = dotOnScreen(picture, dot, angleX, angleY);
      std::ostringstream where;
      where << dot.latitude << "," << dot.longitude << " turned " << angleX << "," << angleY
            << ": at " << here.x << "," << here.y << ", the picture's at " << there.x << ","
            << there.y;
      EXPECT_GT(here.peak, 60) << where.str();
      EXPECT_LT(std::hypot(here.x - there.x, here.y - there.y), c.apart) << where.str();
      // The viewer's sphere is flat facets, on which texels lie up to two
      // thirds of a pixel off the true sphere's points.
      EXPECT_LT(std::hypot(here.x, here.y), 1.25) << where.str();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layers, OnScreen,
    testing::Values(
        ScreenCase{"a GeoTIFF as the base", {}, {"--base", "RASTER"}, {}, FRONT_DOTS, 0.25},
        ScreenCase{"web Mercator as overlay one",
                   {"-t_srs", "EPSG:3857", "-te", "-20037508", "-20037508", "20037508", "20037508",
                    "-tr", "10000", "10000"},
                   {"--base", "BLACK", "--overlay-one", "RASTER"},
                   {"--overlay-one"},
                   FRONT_DOTS,
                   0.25},
        ScreenCase{"a UTM tile as overlay two",
                   {"-t_srs", "EPSG:32633", "-te", "300000", "4900000", "700000", "5400000", "-tr",
                    "500", "500"},
                   {"--base", "BLACK", "--overlay-two", "RASTER"},
                   {"--overlay-two"},
                   {{44.8, 13}, {48, 17}},
                   // Its picture is the whole-globe map resampled up to
                   // twice its width, through overlay two's larger turn.
                   0.6}),
    NameOfCase());

// ---- Bad geodata ----

struct RefusalCase {
  const char *name;
  std::vector<std::string> make; // the command that makes BAD from the sources, or none
  std::vector<std::string> args; // BAD stands for the file it made
  const char *reason;            // what the one line says after "globepack: SUBJECT: "
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

// One line on standard error, exit status 1, and the old output as it was
// with nothing beside it.
TEST_P(Refusal, SaysWhyInOneLineAndWritesNothing) {
  const RefusalCase &c = GetParam();
  const Sources &s = sources();
  std::string dir = makeTempDir("refusal"), bad = dir + "/bad", out = dir + "/out/vantor.dat";
  fs::create_directory(dir + "/out");
  auto sourceOf = [&](const std::string &arg) {
    return arg == "BAD"     ? bad
           : arg == "PNG"   ? s.png
           : arg == "TIF"   ? s.tif
           : arg == "BLACK" ? s.black
                            : arg;
  };
  if (c.make.size() == 1) {
    // A file written as it stands: "TRUNCATED" the GeoTIFF cut short, else VRT text.
    if (c.make[0] == "TRUNCATED") {
      std::string whole = readText(s.tif);
      std::ofstream(bad, std::ios::binary) << whole.substr(0, whole.size() / 3);
    } else {
      std::string text = c.make[0];
      for (size_t at = text.find("PNG"); at != std::string::npos; at = text.find("PNG")) {
        text.replace(at, 3, s.png);
      }
      std::ofstream(bad) << text;
    }
  } else if (!c.make.empty()) {
    std::vector<std::string> argv;
    for (const std::string &arg : c.make) {
      argv.push_back(sourceOf(arg));
    }
    run(argv);
  }
  std::ofstream(out) << "the old file";
  std::vector<std::string> args = {"build", "-o", out};
  for (const std::string &arg : c.args) {
    args.push_back(sourceOf(arg));
  }
  std::string output, errors;
  EXPECT_EQ(runGlobepack(args, &output, &errors), 1);
  EXPECT_TRUE(
      std::regex_match(withoutStageLines(errors),
                       std::regex("globepack: [^\n]+: " + std::string(c.reason) + "[^\n]*\n")))
      << errors;
  EXPECT_EQ(readText(out), "the old file");
  EXPECT_EQ(filesIn(dir + "/out"), std::vector<std::string>{"vantor.dat"});
  EXPECT_EQ(filesIn(fs::path(s.tif).parent_path()).size(), 5u) << "nothing beside the sources";
}

static const char DEGENERATE_VRT[] =
    "<VRTDataset rasterXSize=\"2880\" rasterYSize=\"1440\">\n"
    "  <SRS>EPSG:4326</SRS>\n"
    "  <GeoTransform>-180, 0, 0, 90, 0, 0</GeoTransform>\n"
    "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
    "    <SimpleSource><SourceFilename>PNG</SourceFilename><SourceBand>1</SourceBand>"
    "</SimpleSource>\n"
    "  </VRTRasterBand>\n"
    "</VRTDataset>\n";

INSTANTIATE_TEST_SUITE_P(
    Geodata, Refusal,
    testing::Values(
        RefusalCase{"degenerate georeferencing",
                    {DEGENERATE_VRT},
                    {"--base", "BLACK", "--base-over", "BAD"},
                    "its georeferencing is degenerate"},
        RefusalCase{"a local coordinate system",
                    {"gdal_translate", "-q", "-of", "GTiff", "-a_srs",
                     "LOCAL_CS[\"a local grid\",UNIT[\"metre\",1]]", "-a_ullr", "0", "100", "100",
                     "0", "PNG", "BAD"},
                    {"--base", "BLACK", "--base-over", "BAD"},
                    "its coordinate system has no longitude and latitude"},
        RefusalCase{"latitudes beyond the poles",
                    {"gdal_translate", "-q", "-of", "GTiff", "-a_srs", "EPSG:4326", "-a_ullr",
                     "-180", "100", "180", "-100", "PNG", "BAD"},
                    {"--base", "BAD"},
                    "its latitudes run from -100 to 100, beyond the poles"},
        RefusalCase{"a geotransform but no coordinate system",
                    {"gdal_translate", "-q", "-of", "GTiff", "-a_ullr", "0", "100", "100", "0",
                     "PNG", "BAD"},
                    {"--base", "BLACK", "--overlay-one", "BAD"},
                    "has a geotransform but no coordinate system: .* --overlay-one-extent"},
        RefusalCase{
            "a GeoTIFF cut short", {"TRUNCATED"}, {"--base", "BAD"}, ".*(TIFF|IReadBlock|failed)"},
        RefusalCase{"a regional base with nothing under it",
                    {"gdalwarp", "-q", "-of", "GTiff", "-t_srs", "EPSG:32633", "-te", "200000",
                     "4800000", "800000", "5500000", "-tr", "2000", "2000", "TIF", "BAD"},
                    {"--base", "BAD"},
                    "covers 0\\.[0-9]+% of the globe: lay it over a map of the whole globe"},
        RefusalCase{"a picture laid over the base with no place given",
                    {},
                    {"--base", "BLACK", "--base-over", "PNG"},
                    "has no georeferencing to lay it over the base by"},
        RefusalCase{"a raster GDAL alone reads, declaring more than --max-input-pixels",
                    {"gdal_translate", "-q", "-of", "HFA", "TIF", "BAD"},
                    {"--base", "BAD", "--max-input-pixels", "1000000"},
                    "declares 1440 x 720 pixels, more than the 1000000"},
        RefusalCase{"an extent of three numbers",
                    {},
                    {"--base", "PNG", "--base-extent", "0,-90,360"},
                    "needs four numbers of degrees"},
        RefusalCase{"an extent whose west lies east",
                    {},
                    {"--base", "PNG", "--base-extent", "10,-90,-10,90"},
                    "west must lie west of east"},
        RefusalCase{"an extent beyond the poles",
                    {},
                    {"--base", "PNG", "--base-extent", "-180,-95,180,90"},
                    "south must lie below north, both from -90 to 90"},
        RefusalCase{"an extent for a file GDAL cannot read",
                    {"cp", "/dev/null", "BAD"},
                    {"--base", "BAD", "--base-extent", "-180,-90,180,90"},
                    ""}),
    NameOfCase());
