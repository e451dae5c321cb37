// The default Earth as the README's run command builds it: the viewer shows
// it without a word of complaint, "m" lights the cities, "k" adds the grid.
#include <gtest/gtest.h>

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
  // Africa faces the viewer at longitude 0: the Sahara (north of the centre)
  // is brighter than the Atlantic (west of it), and redder than it is blue.
  Rgb sahara = meanColor(day, 220, 100, 300, 140), atlantic = meanColor(day, 60, 260, 120, 320);
  EXPECT_GT(brightness(sahara), brightness(atlantic) + 30);
  EXPECT_GT(sahara.r, sahara.b + 20);
  EXPECT_GT(atlantic.b, atlantic.r);
  EXPECT_GT(differingPixels(lights, day, 20), 300) << "the city lights add light";
  EXPECT_GT(differingPixels(grid, lights, 30), 2000) << "the grid lines show";
  EXPECT_GT(fractionBright(day, 30, 300, 452, 420, 470), 0.05) << "the caption shows in the strip";
}
