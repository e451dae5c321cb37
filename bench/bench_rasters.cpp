// Georeferenced rasters: `globepack build` laying one over a base (the
// warp onto the stored map, 4096 x 2048) against gdalwarp warping the same
// raster to the same grid (-t_srs EPSG:4326 -te -180 -90 180 90 -ts 4096 2048
// with an alpha band), on 2, 4 and all cores: wall time and peak memory,
// medians of the two alternated. Two rasters: the NASA map (the one xplanet
// carries, scaled up) in web Mercator, as web tiles come, and fine noise in
// Antarctic polar stereographic, the worst case for a warp to longitude and
// latitude (every row of texels near the pole reaches round the raster).
// gdalwarp runs with its kernels on every core given (-multi, NUM_THREADS),
// its strongest setting, with Lanczos, and with the cubic kernel globepack
// takes for reductions where GDAL's Lanczos shifts them (GDAL before 3.10).
//
//   bench_rasters GLOBEPACK [--quick]    (gdal_translate, gdalwarp, taskset on PATH)
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <vips/vips8>

#include "bench_common.h"

namespace fs = std::filesystem;
using vips::VImage;

const char NASA_MAP[] = "/usr/share/xplanet/images/earth.jpg";

// The map of a kind ("natural" or "noise") at width, as a GeoTIFF in
// longitude and latitude, then warped by gdalwarp to system at metres a pixel.
static std::string rasterOf(const std::string &dir, const std::string &kind, int width,
                            const std::vector<std::string> &warp) {
  std::string png = dir + "/" + kind + ".png", lonLat = dir + "/" + kind + "-lonlat.tif";
  std::string projected = dir + "/" + kind + ".tif";
  VImage map;
  if (kind == "natural") {
    VImage nasa = VImage::new_from_file(NASA_MAP);
    map = nasa.resize(double(width) / nasa.width(),
                      VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
  } else {
    auto noise = [&] {
      return VImage::gaussnoise(width, width / 2, VImage::option()->set("sigma", 40));
    };
    map = noise().bandjoin(noise()).bandjoin(noise());
  }
  map.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .pngsave(png.c_str(), VImage::option()->set("compression", 1));
  runOrStop({"gdal_translate", "-q", "-a_srs", "EPSG:4326", "-a_ullr", "-180", "90", "180", "-90",
             png, lonLat},
            ".");
  std::vector<std::string> argv = {
      "gdalwarp", "-q", "-r", "cubic", "-multi", "-wo", "NUM_THREADS=ALL_CPUS"};
  argv.insert(argv.end(), warp.begin(), warp.end());
  argv.insert(argv.end(), {lonLat, projected});
  runOrStop(argv, ".");
  fs::remove(png);
  fs::remove(lonLat);
  return projected;
}

int main(int argc, char **argv) {
  GlobepackBench bench;
  if (!readGlobepackBench(argc, argv, bench) || VIPS_INIT(argv[0]) != 0) {
    return 1;
  }
  const std::string &globepack = bench.globepack;
  bool quick = bench.quick;
  std::string dir = makePrivateFolder("bench_rasters");
  int width = quick ? 2048 : 16384, runs = quick ? 1 : 3;
  std::string black = dir + "/black.png";
  VImage::black(1024, 512, VImage::option()->set("bands", 3)).pngsave(black.c_str());
  struct Raster {
    const char *name;
    std::string path;
  };
  std::string mercator = std::to_string(quick ? 40000 : 5000);
  std::string polar = std::to_string(quick ? 8000 : 1000);
  std::vector<Raster> rasters = {{"natural map, web Mercator",
                                  rasterOf(dir, "natural", width,
                                           {"-t_srs", "EPSG:3857", "-te", "-20037508", "-20037508",
                                            "20037508", "20037508", "-tr", mercator, mercator})},
                                 {"noise, Antarctic polar stereographic",
                                  rasterOf(dir, "noise", width,
                                           {"-t_srs", "EPSG:3031", "-te", "-4000000", "-4000000",
                                            "4000000", "4000000", "-tr", polar, polar})}};
  std::vector<int> allowed = allowedCores();
  printHeader("globepack build --base-over RASTER against gdalwarp to the same 4096 x 2048 grid, "
              "median of " +
              std::to_string(runs));
  for (const Raster &raster : rasters) {
    for (size_t cores : coreCounts(allowed)) {
      std::vector<double> ours, lanczos, cubic, ourMemory, lanczosMemory;
      for (int run = 0; run < runs; run++) {
        std::string threads = "NUM_THREADS=" + std::to_string(cores);
        ChildRun mine =
            runOrStop(onCores(allowed, cores,
                              {globepack, "build", "-o", dir + "/out.dat", "--base", black,
                               "--base-over", raster.path, "--max-width", "4096"}),
                      ".");
        std::vector<std::string> warp = {
            "gdalwarp", "-q",  "-overwrite", "-multi", "-wo", threads, "-t_srs", "EPSG:4326", "-te",
            "-180",     "-90", "180",        "90",     "-ts", "4096",  "2048",   "-dstalpha", "-r"};
        std::vector<std::string> withLanczos = warp, withCubic = warp;
        withLanczos.insert(withLanczos.end(), {"lanczos", raster.path, dir + "/out.tif"});
        withCubic.insert(withCubic.end(), {"cubic", raster.path, dir + "/out.tif"});
        ChildRun peer = runOrStop(onCores(allowed, cores, withLanczos), ".");
        ChildRun peerCubic = runOrStop(onCores(allowed, cores, withCubic), ".");
        ours.push_back(mine.ms);
        ourMemory.push_back(mine.peakMb);
        lanczos.push_back(peer.ms);
        lanczosMemory.push_back(peer.peakMb);
        cubic.push_back(peerCubic.ms);
      }
      std::string what = std::string(raster.name) + ", " + std::to_string(cores) + " cores";
      printRow(what + ", time vs gdalwarp lanczos", median(ours), median(lanczos), "ms", "<= 1.2");
      printRow(what + ", time vs gdalwarp cubic", median(ours), median(cubic), "ms", "");
      printRow(what + ", peak memory", median(ourMemory), median(lanczosMemory), "MB", "");
    }
  }
  fs::remove_all(dir);
  return 0;
}
