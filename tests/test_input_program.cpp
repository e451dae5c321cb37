// The real program driven by real X events: drags, keys, zoom, overlays,
// filtering and full screen, judged from screenshots and window sizes.
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "marked_images.h"
#include "viewer_run.h"
#include "xserver.h"

class InputProgramTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(1280, 1024); }

  void SetUp() override {
    std::string dir = makeTempDir("input");
    // Overlay one adds a bright grey, overlay two a dim one; the strip is marked.
    writeFile(dir + "/vantor.dat", joinImages({markedMap(64), solidGrey(8, 4, 200),
                                               solidGrey(8, 4, 90), markedStrip(16, 4)}));
    ASSERT_TRUE(startViewer(run, dir, {})) << run.process.output;
    xdotool({"windowfocus", "--sync", std::to_string(run.window)});
    // The first frame lights the strip with GL's initial normal, every later
    // one with the normal the last sphere left: compare against a later one.
    // F1 redraws and changes nothing else.
    grabSettled(run.window);
    start = press({"F1"}, false);
  }

  // Presses keys (X keysym names) one after another and returns the picture
  // after the last, waiting for it to change when expectChange says so.
  Image press(const std::vector<std::string> &keys, bool expectChange = true) {
    Image before = grabWindow(run.window);
    for (const std::string &key : keys) {
      xdotool({"key", "--clearmodifiers", key});
    }
    // A picture that must stay as it was is watched for a while all the same.
    return grabChanged(run.window, before, expectChange ? 5000 : 400);
  }

  Image drag(int button, int fromX, int fromY, int toX, int toY, bool expectChange = true) {
    Image before = grabWindow(run.window);
    std::string window = std::to_string(run.window);
    xdotool({"mousemove", "--window", window, std::to_string(fromX), std::to_string(fromY),
             "mousedown", std::to_string(button), "mousemove", "--window", window,
             std::to_string(toX), std::to_string(toY), "mouseup", std::to_string(button)});
    // A picture that must stay as it was is watched for a while all the same.
    return grabChanged(run.window, before, expectChange ? 5000 : 400);
  }

  ViewerRun run;
  Image start;
};

static bool samePicture(const Image &a, const Image &b) {
  return differingPixels(a, b, 0) == 0;
}

TEST_F(InputProgramTest, LeftDragTurnsTheGlobeOtherButtonsDoNot) {
  // At row 170 the meridian of 0 degrees runs near x = 240; (265, 170) is just east of it.
  ASSERT_EQ(classifyMarker(start.at(265, 170)), MARK_YELLOW);
  Image right = drag(3, 240, 240, 300, 240, false);
  Image middle = drag(2, 240, 240, 300, 240, false);
  EXPECT_TRUE(samePicture(right, start));
  EXPECT_TRUE(samePicture(middle, start));
  // 60 pixels to the right are 12 degrees: the west (red) moves under (265, 170).
  Image turned = drag(1, 240, 240, 300, 240);
  savePng(turned, artifactPath("dragged.png"));
  EXPECT_EQ(classifyMarker(turned.at(265, 170)), MARK_RED);
  EXPECT_EQ(classifyMarker(turned.at(320, 170)), MARK_YELLOW);
}

TEST_F(InputProgramTest, ArrowKeysTurnAndTurnBack) {
  Image left = press({"Left"});
  EXPECT_EQ(classifyMarker(left.at(285, 170)), MARK_RED) << "18 degrees east";
  Image back = press({"Right"});
  EXPECT_TRUE(samePicture(back, start));
  Image up = press({"Up"});
  // Turning 18 degrees about x tips the north towards the viewer: the equator drops.
  EXPECT_EQ(classifyMarker(start.at(200, 250)), MARK_BLUE);
  EXPECT_EQ(classifyMarker(up.at(200, 250)), MARK_RED);
}

static int globeWidth(const Image &image) {
  return brightBoxIn(image, 30, 0, image.height / 2, image.width - 1, image.height / 2).width();
}

TEST_F(InputProgramTest, PlusAndMinusZoomWithinTheirBounds) {
  EXPECT_NEAR(globeWidth(start), 442, 4);
  Image nearest = press({"plus", "plus", "plus", "plus"});
  EXPECT_EQ(globeWidth(nearest), 480) << "at -2.001 the globe is wider than the window";
  Image beyond = press({"plus", "plus"}, false);
  EXPECT_TRUE(samePicture(beyond, nearest));
  std::vector<std::string> minus(13, "minus");
  Image farthest = press(minus);
  // At -4.601 the unit sphere spans 2 * 240 * 2.414 * tan(asin(1 / 4.601)) = 258 pixels.
  EXPECT_NEAR(globeWidth(farthest), 258, 4);
  Image more = press({"minus", "minus"}, false);
  EXPECT_TRUE(samePicture(more, farthest));
}

TEST_F(InputProgramTest, OverlayKeysAddTheirSpheresAndASecondPressRemovesThem) {
  int base = brightness(meanColor(start, 140, 140, 340, 340));
  Image one = press({"m"});
  Image none = press({"m"});
  Image two = press({"k"});
  Image both = press({"m"});
  savePng(both, artifactPath("both-overlays.png"));
  Image twoAgain = press({"m"});
  Image noneAgain = press({"q"});
  int withOne = brightness(meanColor(one, 140, 140, 340, 340));
  int withTwo = brightness(meanColor(two, 140, 140, 340, 340));
  int withBoth = brightness(meanColor(both, 140, 140, 340, 340));
  EXPECT_GT(withTwo, base + 10) << "overlay two adds its grey";
  EXPECT_GT(withOne, withTwo + 10) << "overlay one's grey is the brighter";
  EXPECT_GT(withBoth, withOne + 10);
  EXPECT_TRUE(samePicture(none, start));
  EXPECT_TRUE(samePicture(twoAgain, two));
  EXPECT_TRUE(samePicture(noneAgain, start)) << "q switches overlay two like k";
}

// The largest step between neighbouring pixels along a line: sharp under
// nearest filtering, spread over many pixels under linear.
static int largestStep(const Image &image, int x0, int y0, int dx, int dy, int steps) {
  int largest = 0;
  for (int i = 0; i + 1 < steps; i++) {
    Rgb a = image.at(x0 + i * dx, y0 + i * dy), b = image.at(x0 + (i + 1) * dx, y0 + (i + 1) * dy);
    largest = std::max(largest, std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b));
  }
  return largest;
}

TEST_F(InputProgramTest, FilterKeysShowAtTheNextFrameSomethingElseCauses) {
  auto mapStep = [](const Image &i) { return largestStep(i, 200, 170, 1, 0, 80); };
  auto stripStep = [](const Image &i) { return largestStep(i, 40, 447, 0, 1, 30); };
  int smoothMap = mapStep(start), smoothStrip = stripStep(start);
  Image unchanged = press({"n"}, false);
  EXPECT_TRUE(samePicture(unchanged, start)) << "the filter key itself redraws nothing";
  Image nearest = press({"Left", "Right"});
  savePng(nearest, artifactPath("nearest.png"));
  EXPECT_GT(mapStep(nearest), 3 * smoothMap);
  EXPECT_GT(stripStep(nearest), 3 * smoothStrip);
  press({"l"}, false);
  Image linear = press({"Left", "Right"});
  EXPECT_LT(mapStep(linear), mapStep(nearest) / 3);
  EXPECT_LT(stripStep(linear), stripStep(nearest) / 3);
}

TEST_F(InputProgramTest, FullScreenThenWOrEscapeGiveA500Window) {
  for (const char *back : {"w", "Escape"}) {
    xdotool({"key", "f"});
    WindowGeometry full = waitForWindowSize(run.window, 1280, 1024);
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 1024);
    xdotool({"key", back});
    // GLUT restores the old size first; the window must end at 500 x 500 all the same.
    WindowGeometry windowed = waitForWindowSize(run.window, 500, 500);
    EXPECT_EQ(windowed.width, 500) << back;
    EXPECT_EQ(windowed.height, 500) << back;
    EXPECT_TRUE(isRunning(run.process)) << "Esc does not quit";
  }
  Image shot = grabUntil(run.window, [](const Image &picture) {
    return picture.width == 500 && classifyMarker(picture.at(170, 170)) == MARK_RED;
  });
  EXPECT_EQ(shot.width, 500);
  EXPECT_EQ(classifyMarker(shot.at(170, 170)), MARK_RED) << "drawn for the new size";
}
