// Huge maps: `globepack build` on a JPEG of the size NASA publishes
// (21,600 x 10,800) and twice it (43,200 x 21,600), base alone and with an
// overlay, against the vips command line doing the same resampling (Lanczos
// to 4096 x 2048) of the same maps in the same run: wall time and peak
// memory, medians, the two alternated. Each build also runs with a private
// temporary folder that must stay empty: nothing is decoded to disk.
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
static ChildRun runMeasured(const std::vector<std::string> &argv, const std::string &temporary) {
  ChildRun run = runToEnd(argv, ".", {"TMPDIR=" + temporary});
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    fprintf(stderr, "bench_build: %s failed (status %d)\n", argv[0].c_str(), run.status);
    exit(1);
  }
  return run;
}

// A map of the size with detail everywhere (gradients and a fine pattern), as a JPEG.
static std::string mapOf(const std::string &dir, int width) {
  std::string path = dir + "/map-" + std::to_string(width) + ".jpg";
  if (!fs::exists(path)) {
    VImage xy = VImage::xyz(width, width / 2);
    VImage red = xy[0] * (255.0 / width), green = xy[1] * (510.0 / width);
    VImage blue = (xy[0] * 7 + xy[1] * 3).remainder_const({256});
    red.bandjoin(green)
        .bandjoin(blue)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(path.c_str(), VImage::option()->set("Q", 85));
  }
  return path;
}

int main(int argc, char **argv) {
  if (argc < 2 || VIPS_INIT(argv[0]) != 0) {
    fprintf(stderr, "usage: bench_build GLOBEPACK [--quick]\n");
    return 1;
  }
  std::string globepack = argv[1];
  bool quick = argc > 2 && std::string(argv[2]) == "--quick";
  std::string dir = makePrivateFolder("bench_build");
  std::string temporary = dir + "/tmp";
  fs::create_directories(temporary);
  printHeader("globepack build of a huge map against vips resize of it, median of " +
              std::string(quick ? "1" : "3"));
  for (int width : quick ? std::vector<int>{2700} : std::vector<int>{21600, 43200}) {
    std::string map = mapOf(dir, width), out = dir + "/out.dat";
    std::string scale = std::to_string(4096.0 / width);
    for (bool overlay : {false, true}) {
      std::vector<double> ours, peers, ourMemory, peerMemory;
      for (int run = 0; run < (quick ? 1 : 3); run++) {
        std::vector<std::string> build = {globepack, "build", "-o", out, "--base", map};
        if (overlay) {
          build.insert(build.end(), {"--overlay-one", map});
        }
        ChildRun mine = runMeasured(build, temporary);
        if (!fs::is_empty(temporary)) {
          fprintf(stderr, "bench_build: globepack left a temporary file in %s\n",
                  temporary.c_str());
          return 1;
        }
        // The peer resamples each map the build reads, one after the other.
        ChildRun peer = runMeasured(
            {"vips", "resize", map, dir + "/out.v", scale, "--kernel", "lanczos3"}, temporary);
        if (overlay) {
          ChildRun second = runMeasured(
              {"vips", "resize", map, dir + "/out.v", scale, "--kernel", "lanczos3"}, temporary);
          peer = {peer.ms + second.ms, std::max(peer.peakMb, second.peakMb), second.status};
        }
        ours.push_back(mine.ms);
        peers.push_back(peer.ms);
        ourMemory.push_back(mine.peakMb);
        peerMemory.push_back(peer.peakMb);
        fs::remove_all(temporary);
        fs::create_directories(temporary);
      }
      std::string what = std::to_string(width) + (overlay ? " with an overlay" : " base alone");
      printRow(what + ", time", median(ours), median(peers), "ms", "<= 1.5");
      printRow(what + ", peak memory", median(ourMemory), median(peerMemory), "MB", "<= 1.5");
    }
  }
  fs::remove_all(dir);
  return 0;
}
