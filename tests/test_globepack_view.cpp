// Data files globepack makes from marked pictures, seen in the real viewer:
// north up, east to the right, the strip upright, and overlays lying exactly
// over the base.
#include <gtest/gtest.h>

#include "marked_images.h"
#include "source_images.h"
#include "viewer_run.h"
#include "xserver.h"

class GlobepackViewTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }

  // Builds vantor.dat in a new folder with args and starts the viewer there.
  bool start(std::vector<std::string> args) {
    std::string dir = makeTempDir("globepack-view");
    args.insert(args.begin(), {"build", "-o", dir + "/vantor.dat"});
    std::string errors;
    if (runGlobepack(args, nullptr, &errors) != 0) {
      ADD_FAILURE() << errors;
      return false;
    }
    if (!startViewer(run, dir, {})) {
      return false;
    }
    xdotool({"windowfocus", "--sync", std::to_string(run.window)});
    return true;
  }

  Image press(const std::string &key, const Image &before) {
    xdotool({"key", key});
    return grabChanged(run.window, before);
  }

  static std::string source(const std::string &name, const Image &image) {
    static std::string dir = makeTempDir("globepack-view-sources");
    std::string path = dir + "/" + name;
    savePng(image, path);
    return path;
  }

  ViewerRun run;
};

TEST_F(GlobepackViewTest, MapShowsNorthUpEastRightAndTheStripUpright) {
  ASSERT_TRUE(start({"--base", source("marked.png", markedSourceMap(512)), "--strip",
                     source("strip.png", markedSourceStrip(256, 16))}))
      << run.process.output;
  Image shot = grabSettled(run.window);
  savePng(shot, artifactPath("globepack-marked.png"));
  EXPECT_EQ(run.process.output, "Loading, please wait...\nReady!\n");
  expectMarkedGlobeOnScreen(shot);
}

// Of the pixels an overlay brightens, the share that lie on (or within two
// pixels of) the base's own lines.
static double shareOnBaseLines(const Image &base, const Image &withOverlay) {
  long long added = 0, onLines = 0;
  for (int y = 2; y < base.height - 2; y++) {
    for (int x = 2; x < base.width - 2; x++) {
      if (brightness(withOverlay.at(x, y)) < brightness(base.at(x, y)) + 40) {
        continue;
      }
      added++;
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; dy++) {
        for (int dx = -2; dx <= 2 && !near; dx++) {
          near = brightness(base.at(x + dx, y + dy)) > 40;
        }
      }
      onLines += near;
    }
  }
  return added > 1000 ? double(onLines) / added : 0;
}

TEST_F(GlobepackViewTest, OverlaysLieOverTheBaseUnlessToldNotTo) {
  std::string lines = source("grid.png", gridSourceMap(1024, 30, 4));
  ASSERT_TRUE(start({"--base", lines, "--overlay-one", lines, "--overlay-two", lines}))
      << run.process.output;
  Image base = grabSettled(run.window);
  Image one = press("m", base);
  Image none = press("m", one);
  Image two = press("k", none);
  savePng(two, artifactPath("globepack-aligned-overlay-two.png"));
  EXPECT_GT(shareOnBaseLines(base, one), 0.9) << "overlay one over the base's lines";
  EXPECT_GT(shareOnBaseLines(base, two), 0.9) << "overlay two over the base's lines";
  stopProcess(run.process);

  // As given, each overlay sphere's own turn carries its lines away from the base's.
  ASSERT_TRUE(
      start({"--base", lines, "--overlay-one", lines, "--overlay-two", lines, "--no-align"}));
  Image unalignedBase = grabSettled(run.window);
  Image unalignedOne = press("m", unalignedBase);
  Image unalignedNone = press("m", unalignedOne);
  Image unalignedTwo = press("k", unalignedNone);
  savePng(unalignedTwo, artifactPath("globepack-unaligned-overlay-two.png"));
  EXPECT_LT(shareOnBaseLines(unalignedBase, unalignedOne), 0.7);
  EXPECT_LT(shareOnBaseLines(unalignedBase, unalignedTwo), 0.7);
}
