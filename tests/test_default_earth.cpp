// The default Earth as the README's run command builds it: the viewer shows
// it without a word of complaint, "m" lights the cities, "k" adds the grid.
#include <gtest/gtest.h>

#include "default_earth.h"
#include "viewer_run.h"
#include "xserver.h"

#ifndef DEFAULT_DATA_DIR
#error "DEFAULT_DATA_DIR must name the folder of the default data file"
#endif

class DefaultEarthTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

TEST_F(DefaultEarthTest, LoadsCleanlyAndShowsDayNightAndGrid) {
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, DEFAULT_DATA_DIR, {})) << run.process.output;
  xdotool({"windowfocus", "--sync", std::to_string(run.window)});
  Image day = grabSettled(run.window);
  savePng(day, artifactPath("earth.png"));
  EXPECT_EQ(run.process.output, "Loading, please wait...\nReady!\n");
  xdotool({"key", "m"});
  Image lights = grabChanged(run.window, day);
  savePng(lights, artifactPath("earth-lights.png"));
  xdotool({"key", "k"});
  Image grid = grabChanged(run.window, lights);
  savePng(grid, artifactPath("earth-lights-grid.png"));
  expectDefaultEarth(day);
  EXPECT_GT(differingPixels(lights, day, 20), 300) << "the city lights add light";
  EXPECT_GT(differingPixels(grid, lights, 30), 2000) << "the grid lines show";
}
