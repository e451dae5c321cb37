// Huge maps: `globepack build` on JPEGs of the size NASA publishes (21,600
// x 10,800), a natural map (the NASA map xplanet carries, scaled up) and a
// map of fine noise (the worst case for every decoder and resampler),
// against one `vips thumbnail` of the same map to 4096 wide in the same run:
// wall time and peak memory, medians of the two alternated. The base alone
// is held to 1.2 times the thumbnail; base, night and overlay (three maps
// read) to 1.5 times one thumbnail of the base. Each build also runs with a
// private temporary folder that must stay empty: nothing is decoded to disk.
// Both run on 2, 4 and all the cores this process may use (taskset), each
// row saying how many.
//
//   bench_build GLOBEPACK [--quick]    (the vips program from libvips-tools on PATH)
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <vips/vips8>

#include "bench_common.h"

namespace fs = std::filesystem;
using vips::VImage;

// Runs argv with TMPDIR set to temporary; stops the benchmark if it fails.
const char NASA_MAP[] = "/usr/share/xplanet/images/earth.jpg";

// The map of a kind ("natural" or "noise") at the width, as a JPEG.
static std::string mapOf(const std::string &dir, const std::string &kind, int width) {
  std::string path = dir + "/" + kind + "-" + std::to_string(width) + ".jpg";
  if (!fs::exists(path)) {
    VImage map;
    if (kind == "natural") {
      VImage nasa = VImage::new_from_file(NASA_MAP);
      map = nasa.resize(double(width) / nasa.width(),
                        VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    } else {
      map = VImage::gaussnoise(width, width / 2, VImage::option()->set("sigma", 40))
                .bandjoin(VImage::gaussnoise(width, width / 2, VImage::option()->set("sigma", 40)))
                .bandjoin(VImage::gaussnoise(width, width / 2, VImage::option()->set("sigma", 40)));
    }
    map.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(path.c_str(), VImage::option()->set("Q", 90));
  }
  return path;
}

int main(int argc, char **argv) {
  GlobepackBench bench;
  if (!readGlobepackBench(argc, argv, bench) || VIPS_INIT(argv[0]) != 0) {
    return 1;
  }
  const std::string &globepack = bench.globepack;
  bool quick = bench.quick;
  std::string dir = makePrivateFolder("bench_build");
  std::string temporary = dir + "/tmp";
  fs::create_directories(temporary);
  int width = quick ? 2700 : 21600;
  std::vector<int> cores = allowedCores();
  std::vector<size_t> counts;
  for (size_t count : {size_t(2), size_t(4), cores.size()}) {
    if (count <= cores.size() && (counts.empty() || counts.back() != count)) {
      counts.push_back(count);
    }
  }
  printHeader("globepack build of a " + std::to_string(width) + "-wide map against one vips " +
              "thumbnail of it, median of " + (quick ? "1" : "3") + ", on " +
              std::to_string(cores.size()) + " cores");
  for (size_t count : counts) {
    for (const char *kind : {"natural", "noise"}) {
      std::string map = mapOf(dir, kind, width), out = dir + "/out.dat";
      for (bool threeMaps : {false, true}) {
        std::vector<double> ours, peers, ourMemory, peerMemory;
        for (int run = 0; run < (quick ? 1 : 3); run++) {
          std::vector<std::string> build = {globepack, "build", "-o", out, "--base", map};
          if (threeMaps) {
            build.insert(build.end(), {"--sun-at", "2026-12-21T12:00:00Z", "--night", map,
                                       "--overlay-one", map});
          }
          ChildRun mine = runOrStop(onCores(cores, count, build), ".", {"TMPDIR=" + temporary});
          if (!fs::is_empty(temporary)) {
            fprintf(stderr, "bench_build: globepack left a temporary file in %s\n",
                    temporary.c_str());
            return 1;
          }
          ChildRun peer =
              runOrStop(onCores(cores, count, {"vips", "thumbnail", map, dir + "/out.v", "4096"}),
                        ".", {"TMPDIR=" + temporary});
          ours.push_back(mine.ms);
          peers.push_back(peer.ms);
          ourMemory.push_back(mine.peakMb);
          peerMemory.push_back(peer.peakMb);
          fs::remove_all(temporary);
          fs::create_directories(temporary);
        }
        std::string what = std::to_string(count) + " cores, " + kind +
                           (threeMaps ? ", base+night+overlay" : ", base alone");
        const char *target = threeMaps ? "<= 1.5" : "<= 1.2";
        printRow(what + ", time", median(ours), median(peers), "ms", target);
        printRow(what + ", peak memory", median(ourMemory), median(peerMemory), "MB", target);
      }
    }
  }
  fs::remove_all(dir);
  return 0;
}
