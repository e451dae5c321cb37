// memcheck over the real programs: the viewer's start-up with the default
// data and a few frames, keys and a drag that leaves the window, ended by
// closing its window, and a globepack build. No invalid read or write, no
// uninitialised value used, nothing definitely lost (tests/valgrind.supp says
// what it hides in the libraries below the programs, never our code).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "memcheck.h"
#include "source_images.h"
#include "viewer_run.h"
#include "xserver.h"

static std::string readText(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ValgrindTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

TEST_F(ValgrindTest, ViewerStartsDrawsAndClosesClean) {
  std::string log = makeTempDir("valgrind") + "/viewer.log";
  std::vector<std::string> argv = memcheckCommand(log);
  argv.push_back(viewerPath());
  ChildProcess viewer;
  startProcess(viewer, argv, DEFAULT_DATA_DIR);
  ASSERT_TRUE(waitForOutput(viewer, "Ready!\n", 240000)) << viewer.output;
  Window window = findWindowByTitle(viewerPath(), 60000);
  ASSERT_NE(window, 0u);
  noteWindowOwner(window, viewer.pid); // valgrind runs it in its own process
  moveWindowOnScreen(window);
  Image first = grabSettled(window, 60000);
  xdotool({"windowfocus", "--sync", std::to_string(window)});
  xdotool({"key", "m", "k", "Left", "minus", "n"});
  std::string id = std::to_string(window);
  xdotool({"mousemove", "--window", id, "240", "240", "mousedown", "1", "mousemove", "--window", id,
           "700", "240", "mouseup", "1"});
  grabChanged(window, first, 60000);
  closeWindow(window);
  int status = waitForExit(viewer, 120000);
  std::string report = readText(log);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
  EXPECT_EQ(viewer.output, "Loading, please wait...\nReady!\n");
}

TEST_F(ValgrindTest, GlobepackBuildIsClean) {
  std::string dir = makeTempDir("valgrind-globepack");
  savePng(markedSourceMap(256), dir + "/map.png");
  savePng(gridSourceMap(256, 30, 2), dir + "/grid.png");
  std::vector<std::string> argv = memcheckCommand(dir + "/globepack.log");
  argv.insert(argv.end(),
              {globepackPath(), "build", "-o", dir + "/vantor.dat", "--base", dir + "/map.png",
               "--base-format", "indexed", "--overlay-one", dir + "/grid.png", "--grid", "30",
               "--caption", "memcheck", "--max-width", "256"});
  std::string output;
  // memcheck runs one thread at a time; libvips's thread pool only slows it
  // down. The grid, as wide as --max-width, is kept as small as the maps.
  int status = runCommand(argv, &output, dir, nullptr, {"VIPS_CONCURRENCY=1"});
  std::string report = readText(dir + "/globepack.log");
  ASSERT_TRUE(WIFEXITED(status)) << report;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}
