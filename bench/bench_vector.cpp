// Vector files: `globepack build --vector` drawing a borders-sized file
// (about 250,000 vertices of lines, made here) into a 4096-wide overlay, and
// the same outlines as areas filled with --fill,
// against `gdal_rasterize` burning the same file into the same grid (4096
// x 2048, longitude and latitude, which draws without antialiasing), in the
// same run: wall time and peak memory, medians of the two alternated, on 2,
// 4 and all cores (taskset); and against the same build without the
// vector file, the rest of the work the build does. The drawing
// is held to 2 times the rasterizer.
//
//   bench_vector GLOBEPACK [--quick]    (gdal_rasterize and taskset on PATH)
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bench_common.h"

namespace fs = std::filesystem;

// Borders as a real file has them: a few hundred closed, wiggling outlines
// of countries over the land's latitudes, of all sizes, vertices a few
// kilometres apart, a GeoJSON file of MultiLineStrings, or of Polygons.
static long long writeBorders(const std::string &path, int vertices, const std::string &type) {
  std::mt19937 random(23);
  std::uniform_real_distribution<double> unit(0, 1);
  std::ofstream out(path);
  out << "{\"type\":\"FeatureCollection\",\"features\":[";
  long long written = 0;
  for (int country = 0; written < vertices; country++) {
    double lon = -180 + 360 * unit(random), lat = -55 + 125 * unit(random);
    double radius = 0.5 + 12 * std::pow(unit(random), 2);
    int n = std::max(16, int(radius * 140));
    out << (country == 0 ? "" : ",")
        << "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"" << type
        << "\",\"coordinates\":[[";
    double wiggle = 0;
    for (int i = 0; i <= n; i++) {
      double angle = 2 * M_PI * (i % n) / n;
      wiggle = i % n == 0 ? 0 : 0.9 * wiggle + 0.1 * (unit(random) - 0.5);
      double r = radius * (1 + wiggle);
      double vlat = std::max(-89.0, std::min(89.0, lat + r * std::sin(angle)));
      double vlon = lon + r * std::cos(angle) / std::cos(vlat * M_PI / 180);
      vlon = std::remainder(vlon, 360.0);
      char vertex[64];
      snprintf(vertex, sizeof vertex, "%s[%.5f,%.5f]", i == 0 ? "" : ",", vlon, vlat);
      out << vertex;
    }
    out << "]]}}";
    written += n + 1;
  }
  out << "]}\n";
  return written;
}

int main(int argc, char **argv) {
  GlobepackBench bench;
  if (!readGlobepackBench(argc, argv, bench)) {
    return 1;
  }
  const std::string &globepack = bench.globepack;
  bool quick = bench.quick;
  std::string dir = makePrivateFolder("bench_vector");
  std::string base = dir + "/base.ppm";
  {
    std::ofstream map(base, std::ios::binary);
    map << "P6 512 256 255\n" << std::string(512 * 256 * 3, '\x20');
  }
  int runs = quick ? 1 : 3;
  std::vector<int> allowed = allowedCores();
  struct Drawing {
    const char *what, *type;
    std::vector<std::string> options; // globepack's, beside --vector
  };
  for (const Drawing &drawing : {Drawing{"borders", "MultiLineString", {}},
                                 Drawing{"areas filled", "Polygon", {"--fill"}}}) {
    std::string borders = dir + "/" + drawing.type + ".geojson";
    long long vertices = writeBorders(borders, quick ? 25000 : 250000, drawing.type);
    printHeader("globepack build --vector of " + std::to_string(vertices) + " vertices of " +
                drawing.what + " at 4096 wide against gdal_rasterize of them, median of " +
                std::to_string(runs));
    for (size_t cores : coreCounts(allowed)) {
      auto pinned = [&](std::vector<std::string> argv) { return onCores(allowed, cores, argv); };
      std::vector<std::string> plain = {globepack, "build", "-o",          dir + "/plain.dat",
                                        "--base",  base,    "--max-width", "4096"};
      std::vector<std::string> drawn = plain;
      drawn[3] = dir + "/out.dat";
      drawn.insert(drawn.end(), {"--vector", borders});
      drawn.insert(drawn.end(), drawing.options.begin(), drawing.options.end());
      std::vector<std::string> peer = {"gdal_rasterize", "-q",    "-burn",         "255",  "-ot",
                                       "Byte",           "-ts",   "4096",          "2048", "-te",
                                       "-180",           "-90",   "180",           "90",   "-a_srs",
                                       "EPSG:4326",      borders, dir + "/out.tif"};
      std::vector<double> ours, floors, peers, ourMemory, peerMemory;
      for (int run = 0; run < runs; run++) {
        fs::remove(dir + "/out.tif");
        ChildRun mine = runOrStop(pinned(drawn), ".");
        ChildRun rasterized = runOrStop(pinned(peer), ".");
        ChildRun floor = runOrStop(pinned(plain), ".");
        ours.push_back(mine.ms);
        peers.push_back(rasterized.ms);
        floors.push_back(floor.ms);
        ourMemory.push_back(mine.peakMb);
        peerMemory.push_back(rasterized.peakMb);
      }
      std::string what = std::to_string(cores) + " cores";
      printRow(what + ", time against gdal_rasterize", median(ours), median(peers), "ms", "<= 2");
      printRow(what + ", time against the build without it", median(ours), median(floors), "ms",
               "");
      printRow(what + ", peak memory against gdal_rasterize", median(ourMemory), median(peerMemory),
               "MB", "");
    }
  }
  return 0;
}
