// The real program under the X server: console lines, window, pictures.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "case_names.h"
#include "viewer_run.h"
#include "xserver.h"

class ViewerTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

struct ConsoleCase {
  const char *name;
  std::vector<std::string> args;
  std::string expected;
};

class ConsoleLines : public ViewerTest, public testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleLines, AreExactAndShownWhilePrinted) {
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, makeTempDir("console"), GetParam().args)) << run.process.output;
  // "Ready!" arrived through a pipe while the program runs on: every line was flushed.
  EXPECT_TRUE(isRunning(run.process));
  stopProcess(run.process);
  EXPECT_EQ(run.process.output, GetParam().expected);
}

static const char NO_FILE[] = "Loading, please wait...\nFile Not Found : vantor.dat\nReady!\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleLines,
    testing::Values(ConsoleCase{"no argument", {}, NO_FILE},
                    ConsoleCase{"none accepted", {"abc", "101", "0"}, NO_FILE},
                    ConsoleCase{"two accepted",
                                {"20", "30"},
                                std::string("The globe model will use 20 slices.\n"
                                            "The globe model will use 30 slices.\n") +
                                    NO_FILE},
                    ConsoleCase{"a GLUT option's operand",
                                {"-geometry", "50x50"},
                                std::string("The globe model will use 50 slices.\n") + NO_FILE}),
    NameOfCase());

struct WindowCase {
  const char *name;
  std::string invocation;
  std::vector<std::string> args;
};

class WindowShape : public ViewerTest, public testing::WithParamInterface<WindowCase> {};

TEST_P(WindowShape, Is480SquareAndTitledWithTheInvocationName) {
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, makeTempDir("window"), GetParam().args, GetParam().invocation))
      << run.process.output;
  WindowGeometry size = windowGeometry(run.window);
  EXPECT_EQ(size.width, 480);
  EXPECT_EQ(size.height, 480);
  EXPECT_EQ(windowTitle(run.window), run.invocation);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowShape,
                         testing::Values(WindowCase{"full path", "", {}},
                                         WindowCase{"relative", "./globeview", {}},
                                         WindowCase{"through dot dot", "bin/../bin/globeview", {}},
                                         // A size given to GLUT loses to the program's own.
                                         WindowCase{"GLUT geometry", "", {"-geometry", "300x200"}}),
                         NameOfCase());

// The globe's extent along the window's centre row, and twice its extent
// above the centre (below it the strip joins the sphere).
struct GlobeExtent {
  int width, height;
};

static GlobeExtent globeExtent(const Image &image) {
  int cx = image.width / 2, cy = image.height / 2;
  Box row = brightBoxIn(image, 30, 0, cy, image.width - 1, cy);
  Box upperColumn = brightBoxIn(image, 30, cx, 0, cx, cy);
  return {row.width(), 2 * (cy - upperColumn.top)};
}

TEST_F(ViewerTest, DrawsLitSphereAndStripOnBlack) {
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, makeTempDir("picture"), {})) << run.process.output;
  Image shot = grabSettled(run.window);
  savePng(shot, artifactPath("untextured.png"));
  ASSERT_EQ(shot.width, 480);
  // Black corners above the strip.
  for (Rgb corner : {shot.at(5, 5), shot.at(474, 5), shot.at(5, 400), shot.at(474, 400)}) {
    EXPECT_EQ(brightness(corner), 0);
  }
  // A round lit sphere filling most of the window: about 442 pixels across at -2.801.
  Box globe = brightBoxIn(shot, 30, 0, 0, 479, 440);
  EXPECT_NEAR(globe.centerX(), 239.5, 3);
  EXPECT_NEAR(globe.top, 19, 4);
  EXPECT_GT(brightness(shot.at(240, 240)), 80);
  // The light at x = 7 makes the right half brighter than the left.
  EXPECT_GT(brightness(meanColor(shot, 300, 200, 400, 280)),
            brightness(meanColor(shot, 80, 200, 180, 280)) + 15);
  // The strip: a lit band across nearly the whole width just under the sphere.
  EXPECT_GT(fractionBright(shot, 30, 10, 465, 469, 474), 0.95);
  EXPECT_LT(fractionBright(shot, 30, 0, 465, 1, 474), 0.5); // ends just short of the edges
  EXPECT_EQ(brightness(shot.at(240, 479)), 0);
}

TEST_F(ViewerTest, ResizedWindowKeepsTheGlobeRound) {
  ViewerRun run;
  ASSERT_TRUE(startViewer(run, makeTempDir("resize"), {})) << run.process.output;
  Image square = grabSettled(run.window);
  xdotool({"windowsize", std::to_string(run.window), "720", "360"});
  // Wait for the frame drawn for the new size: the globe in the middle of it.
  Image wide = grabUntil(run.window, [](const Image &shot) {
    return shot.width == 720 && std::abs(brightBox(shot, 30).centerX() - 359.5) < 3;
  });
  savePng(wide, artifactPath("resized-720x360.png"));
  ASSERT_EQ(wide.width, 720);
  ASSERT_EQ(wide.height, 360);
  // The projection keeps 45 degrees vertically, so the globe is as tall in
  // proportion as before, and exactly as wide as it is tall.
  GlobeExtent before = globeExtent(square);
  GlobeExtent after = globeExtent(wide);
  EXPECT_NEAR(double(before.width) / before.height, 1.0, 0.03);
  EXPECT_NEAR(double(after.width) / after.height, 1.0, 0.03);
  EXPECT_NEAR(after.height, before.height * 360.0 / 480.0, 4);
}

TEST_F(ViewerTest, TessellationBelowTwoReachesGluUnchangedAndTheStripStillShows) {
  for (std::string slices : {"1", "-5"}) {
    ViewerRun run;
    std::string dir = makeTempDir("tessellation");
    std::string traceFile = dir + "/glu.txt";
    ASSERT_TRUE(startViewer(run, dir, {slices}, "",
                            [&] {
                              std::vector<std::string> env = preloading(GLU_TRACE_LIBRARY);
                              env.push_back("GLU_TRACE_FILE=" + traceFile);
                              return env;
                            }()))
        << run.process.output;
    Image shot = grabSettled(run.window);
    savePng(shot, artifactPath("slices" + slices + ".png"));
    EXPECT_TRUE(isRunning(run.process));
    stopProcess(run.process);
    std::ifstream trace(traceFile);
    std::stringstream calls;
    calls << trace.rdbuf();
    EXPECT_NE(calls.str().find("gluSphere 1 " + slices + " " + slices + "\n"), std::string::npos)
        << calls.str();
    // GLU draws no sphere of so few slices; the strip is there all the same.
    EXPECT_EQ(brightness(shot.at(240, 240)), 0);
    EXPECT_GT(fractionBright(shot, 30, 10, 450, 469, 474), 0.95);
  }
}
