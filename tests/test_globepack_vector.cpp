// Vector files drawn by globepack build: the same drawing from every format
// and coordinate system GDAL's own tools write the same features in, areas
// filled to the area they have on the globe, and damaged, hostile or
// mistaken files refused in one line with nothing written.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "case_names.h"
#include "process.h"
#include "source_images.h"
#include "stored_map.h"
#include "test_files.h"

namespace fs = std::filesystem;

static std::string writeText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A track over the antimeridian, as GeoJSON.
static const std::string TRACK =
    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"name\":"
    "\"track\"},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[150,-30],[170,-20],[179."
    "5,-15],[-179.5,-14],[-160,0],[-140,20]]}}]}";

// Cities as GeoJSON points, and the same in a CSV file's columns.
static const std::string CITIES_JSON =
    "{\"type\":\"FeatureCollection\",\"features\":["
    "{\"type\":\"Feature\",\"properties\":{\"name\":\"Quito\"},\"geometry\":{\"type\":\"Point\","
    "\"coordinates\":[-78.5,-0.2]}},"
    "{\"type\":\"Feature\",\"properties\":{\"name\":\"Oslo\"},\"geometry\":{\"type\":\"Point\","
    "\"coordinates\":[10.75,59.9]}}]}";
static const std::string CITIES_CSV = "name,lon,lat\nQuito,-78.5,-0.2\nOslo,10.75,59.9\n";

static std::string sourceDir() {
  static std::string dir = makeTempDir("vector-sources");
  return dir;
}

static std::string blackMap() {
  static std::string path = [] {
    Image image;
    image.width = 256;
    image.height = 128;
    image.rgb.assign(size_t(image.width) * image.height * 3, 0);
    std::string file = sourceDir() + "/black.png";
    savePng(image, file);
    return file;
  }();
  return path;
}

// The data file built from the vector file into overlay one, or "" (with
// the failure) when the build fails.
static std::string builtFrom(const std::string &vector,
                             const std::vector<std::string> &extra = {}) {
  std::string out = makeTempDir("vector-build") + "/vantor.dat", errors;
  std::vector<std::string> args = {"build",       "-o",   out,        "--base", blackMap(),
                                   "--max-width", "1024", "--vector", vector};
  args.insert(args.end(), extra.begin(), extra.end());
  int status = runGlobepack(args, nullptr, &errors);
  EXPECT_EQ(status, 0) << errors;
  return status == 0 ? readText(out) : "";
}

// ---- The same drawing from every format ----

struct FormatCase {
  const char *name;
  const std::string *source;            // the GeoJSON the file is made from
  std::vector<std::string> translation; // ogr2ogr's options; empty for the CSV file itself
  const char *file;                     // the file made
};

static void PrintTo(const FormatCase &c, std::ostream *os) {
  *os << c.name;
}

class VectorFormats : public testing::TestWithParam<FormatCase> {};

// Converted by ogr2ogr, in the same coordinates or reprojected, the features
// draw the same overlay as the GeoJSON they came from: no texel more than a
// level apart (reprojection moves them by millionths of a degree), and lit
// texels there are.
TEST_P(VectorFormats, DrawAsTheGeoJsonTheyWereMadeFrom) {
  const FormatCase &c = GetParam();
  std::string dir = makeTempDir("vector-format");
  std::string json = writeText(dir + "/source.geojson", *c.source);
  std::string file = dir + "/" + c.file;
  if (c.translation.empty()) {
    writeText(file, CITIES_CSV);
  } else {
    std::vector<std::string> argv = {"ogr2ogr"};
    argv.insert(argv.end(), c.translation.begin(), c.translation.end());
    argv.insert(argv.end(), {file, json});
    std::string output;
    ASSERT_EQ(runCommand(argv, &output), 0) << output;
  }
  std::string expected = builtFrom(json), drawn = builtFrom(file);
  ASSERT_EQ(drawn.size(), expected.size());
  size_t differing = 0, lit = 0;
  for (size_t i = 0; i < drawn.size(); i++) {
    differing += std::abs(int(uint8_t(drawn[i])) - int(uint8_t(expected[i]))) > 1;
    lit += uint8_t(expected[i]) > 128;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(lit, 10u) << "the features drawn (two discs of three texels are the least)";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VectorFormats,
    testing::Values(FormatCase{"KML", &TRACK, {"-f", "KML"}, "track.kml"},
                    FormatCase{
                        "GPX", &TRACK, {"-f", "GPX", "-lco", "FORCE_GPX_TRACK=YES"}, "track.gpx"},
                    FormatCase{"Shapefile", &TRACK, {"-f", "ESRI Shapefile"}, "track.shp"},
                    FormatCase{"GeoPackage", &TRACK, {"-f", "GPKG"}, "track.gpkg"},
                    FormatCase{"FlatGeobuf", &TRACK, {"-f", "FlatGeobuf"}, "track.fgb"},
                    FormatCase{"Shapefile in web Mercator",
                               &TRACK,
                               {"-f", "ESRI Shapefile", "-t_srs", "EPSG:3857"},
                               "mercator.shp"},
                    FormatCase{"GeoPackage in UTM zone 60 south",
                               &TRACK,
                               {"-f", "GPKG", "-t_srs", "EPSG:32760"},
                               "utm.gpkg"},
                    FormatCase{"CSV with lon and lat columns", &CITIES_JSON, {}, "cities.csv"}),
    NameOfCase());

// -l and -where pick features as ogr2ogr's do: one city of two draws what a
// file of that city alone draws.
TEST(VectorSelection, LayerAndWhereChooseTheFeaturesDrawn) {
  std::string dir = makeTempDir("vector-select");
  std::string both = writeText(dir + "/cities.geojson", CITIES_JSON);
  std::string oslo =
      writeText(dir + "/oslo.geojson", "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{"
                                       "\"type\":\"Point\",\"coordinates\":[10."
                                       "75,59.9]}}");
  std::string chosen = builtFrom(both, {"-l", "cities", "-where", "name = 'Oslo'"});
  EXPECT_TRUE(chosen == builtFrom(oslo)) << "only Oslo drawn";
  EXPECT_FALSE(chosen == builtFrom(both)) << "Quito left out";
}

// -burn once a band, as gdal_rasterize takes it, paints the base as the
// bands given at once do, in that colour.
TEST(VectorBurn, OnceABandAsGdalRasterizeTakesIt) {
  std::string dir = makeTempDir("vector-burn");
  std::string track = writeText(dir + "/track.geojson", TRACK);
  std::string banded = builtFrom(track, {"--vector-into", "base", "-burn", "255", "-burn", "200",
                                         "-burn", "0", "--line-width", "5"});
  std::string together =
      builtFrom(track, {"--vector-into", "base", "-burn", "255,200,0", "--line-width", "5"});
  EXPECT_TRUE(banded == together);
  // Stored blue, green, red: the middle of the line is the colour itself.
  EXPECT_NE(banded.find(std::string("\x00\xc8\xff", 3)), std::string::npos);
}

// ---- Filled areas ----

static const double DEG = M_PI / 180;

// A part of an area whose size on the globe is known in closed form: a cap
// round a place, or a box of longitude and latitude (from west eastward by
// span degrees), or a hole of either kind.
struct Region {
  bool cap;
  double lon, lat, size; // a cap: its middle and radius; a box: its south west corner and span
  double north = 0;      // a box's northern edge
  bool hole = false;

  double steradians() const {
    double area = cap ? 2 * M_PI * (1 - std::cos(size * DEG))
                      : size * DEG * (std::sin(north * DEG) - std::sin(lat * DEG));
    return hole ? -area : area;
  }
  double edgeRadians() const {
    if (cap) {
      return 2 * M_PI * std::sin(size * DEG);
    }
    double parallels = size * DEG * (std::cos(lat * DEG) + std::cos(north * DEG));
    return parallels + (size < 360 ? 2 * (north - lat) * DEG : 0);
  }
  // 1 where the place lies inside by more than margin degrees on the globe,
  // -1 where outside by more, 0 near the edge.
  int side(double placeLon, double placeLat, double margin) const {
    if (cap) {
      double c = std::sin(lat * DEG) * std::sin(placeLat * DEG) +
                 std::cos(lat * DEG) * std::cos(placeLat * DEG) * std::cos((placeLon - lon) * DEG);
      double angle = std::acos(std::max(-1.0, std::min(1.0, c))) / DEG;
      return angle < size - margin ? 1 : angle > size + margin ? -1 : 0;
    }
    // Degrees east of the west edge; along a parallel a degree of longitude
    // is cos(latitude) degrees on the globe.
    double east = std::fmod(std::fmod(placeLon - lon, 360) + 360, 360);
    double alongParallel = std::cos(placeLat * DEG), inward;
    if (east > size) {
      inward = -std::min(east - size, 360 - east) * alongParallel;
    } else {
      inward = std::min(placeLat - lat, north - placeLat);
      if (size < 360) {
        inward = std::min(inward, std::min(east, size - east) * alongParallel);
      }
    }
    return inward > margin ? 1 : inward < -margin ? -1 : 0;
  }
};

static std::string ringText(const std::vector<std::pair<double, double>> &vertices) {
  std::string text;
  char vertex[64];
  for (auto [lon, lat] : vertices) {
    snprintf(vertex, sizeof vertex, "%s[%.9g,%.9g]", text.empty() ? "" : ",", lon, lat);
    text += vertex;
  }
  return "[" + text + "]";
}

// A cap's edge, closed, n vertices round.
static std::string capRing(double lon, double lat, double radius, int n) {
  std::vector<std::pair<double, double>> vertices;
  for (int i = 0; i <= n; i++) {
    double bearing = -2 * M_PI * (i % n) / n, p = lat * DEG, r = radius * DEG;
    double q = std::asin(std::sin(p) * std::cos(r) + std::cos(p) * std::sin(r) * std::cos(bearing));
    double l = std::atan2(std::sin(bearing) * std::sin(r) * std::cos(p),
                          std::cos(r) - std::sin(p) * std::sin(q));
    vertices.push_back({std::remainder(lon + l / DEG, 360), q / DEG});
  }
  return ringText(vertices);
}

// A parallel from lon eastward by span degrees (westward when negative), a
// vertex a degree.
static std::vector<std::pair<double, double>> parallel(double lon, double span, double lat) {
  std::vector<std::pair<double, double>> vertices;
  int n = int(std::abs(span));
  for (int i = 0; i <= n; i++) {
    vertices.push_back({lon + span * i / n, lat});
  }
  return vertices;
}

static std::string geometry(const std::string &type, const std::string &coordinates) {
  return "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"" + type +
         "\",\"coordinates\":" + coordinates + "}}";
}

static const double ANTIMERIDIAN_BOX_SOUTH = -70, ANTIMERIDIAN_BOX_NORTH = -60;

struct AreaCase {
  const char *name;
  std::string feature;                  // GeoJSON
  std::vector<std::string> translation; // ogr2ogr's options for the file drawn; none: the GeoJSON
  const char *file;
  std::vector<Region> regions;
};

static void PrintTo(const AreaCase &c, std::ostream *os) {
  *os << c.name;
}

static std::vector<AreaCase> areaCases() {
  std::string box = ringText({{-100, 0}, {-60, 0}, {-60, 30}, {-100, 30}, {-100, 0}});
  std::string hole = ringText({{-90, 10}, {-70, 10}, {-70, 20}, {-90, 20}, {-90, 10}});
  std::vector<Region> boxWithHole = {{false, -100, 0, 40, 30}, {false, -90, 10, 20, 20, true}};
  std::vector<Region> overAntimeridian = {
      {false, 170, ANTIMERIDIAN_BOX_SOUTH, 20, ANTIMERIDIAN_BOX_NORTH}};
  auto polar = [](double lat, double lon, double span) {
    return ringText(parallel(lon, span, lat));
  };
  std::vector<std::pair<double, double>> closedAlongThePole = parallel(-180, 360, -70);
  for (auto vertex : parallel(180, -360, -90)) {
    closedAlongThePole.push_back(vertex);
  }
  closedAlongThePole.push_back({-180, -70});
  std::vector<Region> antarctic = {{false, -180, -90, 360, -70}};
  return {
      {"cap",
       geometry("Polygon", "[" + capRing(20, 40, 30, 720) + "]"),
       {},
       "",
       {{true, 20, 40, 30}}},
      {"box with a hole, as a Shapefile",
       geometry("Polygon", "[" + box + "," + hole + "]"),
       {"-f", "ESRI Shapefile"},
       "box.shp",
       boxWithHole},
      {"box over the antimeridian in one ring",
       geometry("Polygon",
                "[" + ringText({{170, -70}, {-170, -70}, {-170, -60}, {170, -60}, {170, -70}}) +
                    "]"),
       {},
       "",
       overAntimeridian},
      {"box cut in two at the antimeridian",
       geometry(
           "MultiPolygon",
           "[[" + ringText({{170, -70}, {180, -70}, {180, -60}, {170, -60}, {170, -70}}) + "],[" +
               ringText({{-180, -70}, {-170, -70}, {-170, -60}, {-180, -60}, {-180, -70}}) + "]]"),
       {},
       "",
       overAntimeridian},
      {"Antarctic cap, its edge once round",
       geometry("Polygon", "[" + polar(-70, -180, 360) + "]"),
       {},
       "",
       antarctic},
      {"Antarctic cap, closed along the pole",
       geometry("Polygon", "[" + ringText(closedAlongThePole) + "]"),
       {},
       "",
       antarctic},
      {"Antarctic cap in polar stereographic, as a GeoPackage",
       geometry("Polygon", "[" + polar(-70, -180, 360) + "]"),
       {"-f", "GPKG", "-t_srs", "EPSG:3031"},
       "antarctic.gpkg",
       antarctic},
      {"Arctic cap, its edge going west",
       geometry("Polygon", "[" + polar(75, 180, -360) + "]"),
       {},
       "",
       {{false, -180, 75, 360, 90}}},
  };
}

class FilledAreas : public testing::TestWithParam<AreaCase> {};

// Filled, an area covers its size on the globe: the texels' shares of it,
// each weighed by the texel's size, add up to the closed form's area, and
// every texel well inside it is whole and every one well outside dark, at
// the poles and the antimeridian included. The outline is drawn a hundredth
// of a degree wide so as to add next to nothing.
TEST_P(FilledAreas, CoverTheirAreaOnTheGlobe) {
  const AreaCase &c = GetParam();
  std::string dir = makeTempDir("vector-area");
  std::string file = writeText(dir + "/area.geojson", c.feature);
  if (!c.translation.empty()) {
    std::vector<std::string> argv = {"ogr2ogr"};
    argv.insert(argv.end(), c.translation.begin(), c.translation.end());
    argv.insert(argv.end(), {dir + "/" + c.file, file});
    std::string output;
    ASSERT_EQ(runCommand(argv, &output), 0) << output;
    file = dir + "/" + c.file;
  }
  const int width = 1024;
  std::string base = dir + "/black.png", out = dir + "/vantor.dat", errors;
  Image black;
  black.width = width;
  black.height = width / 2;
  black.rgb.assign(size_t(width) * (width / 2) * 3, 0);
  savePng(black, base);
  ASSERT_EQ(runGlobepack({"build", "-o", out, "--base", base, "--vector", file, "--vector-into",
                          "base", "--fill", "--line-width", "0.01"},
                         nullptr, &errors),
            0)
      << errors;
  StoredMap map = storedMap(out, 0);
  ASSERT_EQ(map.width, width);
  double expected = 0, measured = 0, edge = 0;
  size_t wrongInside = 0, wrongOutside = 0, checked = 0;
  // Half a degree is past the edge's softening, a texel and the viewer's facets.
  const double margin = 0.5;
  for (int row = 0; row < map.height; row++) {
    double lat = 90 - (row + 0.5) * 180 / map.height;
    for (int column = 0; column < map.width; column++) {
      double lon = -180 + (column + 0.5) * 360 / map.width, level = map.at(column, row);
      measured += level / 255 * std::cos(lat * DEG);
      bool surelyIn = false, surelyOut = true;
      for (const Region &region : c.regions) {
        int side = region.side(lon, lat, margin);
        if (!region.hole) {
          surelyIn = surelyIn || side == 1;
          surelyOut = surelyOut && side == -1;
        }
      }
      for (const Region &region : c.regions) {
        int side = region.side(lon, lat, margin);
        if (region.hole) {
          surelyIn = surelyIn && side == -1;
          surelyOut = surelyOut || side == 1;
        }
      }
      checked += surelyIn || surelyOut;
      wrongInside += surelyIn && level != 255;
      wrongOutside += surelyOut && level != 0;
    }
  }
  measured *= (2 * M_PI / map.width) * (M_PI / map.height);
  for (const Region &region : c.regions) {
    expected += region.steradians();
    edge += region.edgeRadians();
  }
  // Between the viewer's slices its flat facets draw each place up to 0.057
  // degrees nearer the pole than the globe has it (at 45 degrees of
  // latitude), so the edge may lie that far off on the flat map; a seventh
  // of a texel here.
  double shift = (measured - expected) / edge / DEG;
  EXPECT_LT(std::abs(shift), 0.05)
      << measured << " sr against " << expected << ", the edge " << shift << " degrees out";
  EXPECT_EQ(wrongInside, 0u);
  EXPECT_EQ(wrongOutside, 0u);
  EXPECT_GT(checked, size_t(map.width) * map.height * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FilledAreas, testing::ValuesIn(areaCases()), NameOfCase());

// ---- Refused in one line ----

struct RefusedVectorCase {
  const char *name;
  std::function<std::string(const std::string &dir)> make; // returns the file's path
  std::string reason;                                      // a regular expression
  std::vector<std::string> extra = {};                     // further options
  std::string subject = "";                                // when not the file
};

static void PrintTo(const RefusedVectorCase &c, std::ostream *os) {
  *os << c.name;
}

class RefusedVector : public testing::TestWithParam<RefusedVectorCase> {};

TEST_P(RefusedVector, InOneLineWithTheEarlierOutputKept) {
  const RefusedVectorCase &c = GetParam();
  std::string dir = makeTempDir("vector-refused"), out = dir + "/vantor.dat";
  std::string file = c.make(dir);
  writeText(out, "an earlier file");
  std::vector<std::string> before = filesIn(dir);
  std::vector<std::string> args = {"build", "-o", out, "--base", blackMap(), "--vector", file};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  std::string output, errors;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runGlobepack(args, &output, &errors), 1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string subject = c.subject.empty() ? file : c.subject;
  EXPECT_TRUE(std::regex_match(
      errors, std::regex("globepack: " +
                         std::regex_replace(subject, std::regex(R"([.+()\[\]])"), R"(\$&)") + ": " +
                         c.reason + "\n")))
      << errors;
  EXPECT_EQ(readText(out), "an earlier file");
  EXPECT_EQ(filesIn(dir), before) << "nothing left beside the output";
  EXPECT_LT(seconds, 20) << "refused early";
}

// An XML entity that expands tenfold nine times over: a gigabyte of text
// from a file of a kilobyte.
static std::string entityBomb(const std::string &root, const std::string &body) {
  std::string entities = "<!ENTITY a \"" + std::string(100, 'a') + "\">";
  for (char name = 'b'; name <= 'j'; name++) {
    std::string expansion;
    for (int i = 0; i < 10; i++) {
      expansion += std::string("&") + char(name - 1) + ";";
    }
    entities += std::string("<!ENTITY ") + name + " \"" + expansion + "\">";
  }
  return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [" + entities + "]>\n" + body;
}

// A line of n vertices along the equator.
static std::string lineOf(int n, double step) {
  std::string coordinates;
  for (int i = 0; i < n; i++) {
    coordinates += (i == 0 ? "" : ",") + std::string("[") + std::to_string(-170 + i * step) + ",0]";
  }
  return "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"LineString\","
         "\"coordinates\":[" +
         coordinates + "]}}";
}

static std::string shapefile(const std::string &dir) {
  std::string json = writeText(dir + "/track.geojson", TRACK), output;
  EXPECT_EQ(runCommand({"ogr2ogr", "-f", "ESRI Shapefile", dir + "/track.shp", json}, &output), 0)
      << output;
  fs::remove(json);
  return dir + "/track.shp";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedVector,
    testing::Values(
        RefusedVectorCase{"malformed GeoJSON",
                          [](const std::string &dir) {
                            return writeText(dir + "/bad.geojson",
                                             "{\"type\":\"FeatureCollection\",\"features\":[{]}");
                          },
                          ".+"},
        RefusedVectorCase{"truncated GeoJSON",
                          [](const std::string &dir) {
                            return writeText(dir + "/cut.geojson", TRACK.substr(0, 150));
                          },
                          ".+"},
        RefusedVectorCase{"truncated KML",
                          [](const std::string &dir) {
                            return writeText(
                                dir + "/cut.kml",
                                "<?xml version=\"1.0\"?><kml "
                                "xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><Point><"
                                "coordinates>1,2");
                          },
                          ".+"},
        RefusedVectorCase{"entity bomb in KML",
                          [](const std::string &dir) {
                            return writeText(
                                dir + "/bomb.kml",
                                entityBomb("kml", "<kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                                                  "<Placemark><name>&j;</name><Point>"
                                                  "<coordinates>1,2</coordinates></Point>"
                                                  "</Placemark></kml>"));
                          },
                          ".*pars.*"},
        RefusedVectorCase{"entity bomb in GPX",
                          [](const std::string &dir) {
                            return writeText(
                                dir + "/bomb.gpx",
                                entityBomb("gpx", "<gpx version=\"1.1\" creator=\"t\" "
                                                  "xmlns=\"http://www.topografix.com/GPX/1/1\">"
                                                  "<wpt lat=\"1\" lon=\"2\"><name>&j;</name>"
                                                  "</wpt></gpx>"));
                          },
                          ".*pars.*"},
        RefusedVectorCase{"Shapefile without its .shx",
                          [](const std::string &dir) {
                            std::string shp = shapefile(dir);
                            fs::remove(dir + "/track.shx");
                            return shp;
                          },
                          ".*track\\.shx.*"},
        RefusedVectorCase{"more vertices than allowed",
                          [](const std::string &dir) {
                            return writeText(dir + "/long.geojson", lineOf(1000, 0.3));
                          },
                          "holds more than 500 vertices \\(--max-vertices\\)",
                          {"--max-vertices", "500"}},
        RefusedVectorCase{
            "long segments counted as their pieces",
            [](const std::string &dir) { return writeText(dir + "/far.geojson", lineOf(2, 170)); },
            "holds more than 100 vertices \\(--max-vertices\\)",
            {"--max-vertices", "100"}},
        RefusedVectorCase{
            "a layer it lacks",
            [](const std::string &dir) { return writeText(dir + "/track.geojson", TRACK); },
            "has no layer \"roads\" \\(its layers: track\\)",
            {"-l", "roads"}},
        RefusedVectorCase{
            "a filter on an attribute it lacks",
            [](const std::string &dir) { return writeText(dir + "/track.geojson", TRACK); },
            ".*population.*",
            {"-where", "population > 1000"},
            "-where"},
        RefusedVectorCase{
            "labels from an attribute it lacks",
            [](const std::string &dir) { return writeText(dir + "/cities.geojson", CITIES_JSON); },
            "layer \"cities\" of .*cities\\.geojson has no attribute \"city\" "
            "\\(its attributes: name\\)",
            {"--label", "city"},
            "--label"},
        RefusedVectorCase{
            "nothing where the filter holds",
            [](const std::string &dir) { return writeText(dir + "/track.geojson", TRACK); },
            "holds no points, lines or areas to draw where name = 'river'",
            {"-where", "name = 'river'"}},
        RefusedVectorCase{"a coordinate system without longitude and latitude",
                          [](const std::string &dir) {
                            std::string shp = shapefile(dir);
                            writeText(dir + "/track.prj", "LOCAL_CS[\"site\",UNIT[\"metre\",1]]");
                            return shp;
                          },
                          "its coordinate system has no longitude and latitude"},
        RefusedVectorCase{"latitude beyond the pole",
                          [](const std::string &dir) {
                            return writeText(dir + "/beyond.geojson",
                                             "{\"type\":\"Feature\",\"properties\":{},"
                                             "\"geometry\":{\"type\":\"Point\",\"coordinates\":"
                                             "[1,95]}}");
                          },
                          "feature 1 has a point at longitude 1, latitude 95, outside .*"},
        RefusedVectorCase{"projected coordinates with no system stated",
                          [](const std::string &dir) {
                            return writeText(dir + "/metres.csv", "lon,lat\n500000,4649776\n");
                          },
                          "feature 1 has a point at longitude 500000, .*"},
        RefusedVectorCase{
            "two bands burnt into the base",
            [](const std::string &dir) { return writeText(dir + "/track.geojson", TRACK); },
            "the base takes a colour: red, green and blue from 0 to 255 \\(255,200,0\\)",
            {"--vector-into", "base", "-burn", "255", "-burn", "200"},
            "-burn"},
        RefusedVectorCase{"an image, not a vector file",
                          [](const std::string &dir) {
                            fs::copy_file(blackMap(), dir + "/map.png");
                            return dir + "/map.png";
                          },
                          ".+"}),
    NameOfCase());
