// Thousands of random keys, special keys, drags with every button and window
// resizes sent to the real program as fast as the X server takes them. It
// must still run and draw afterwards, with its distance within its bounds.
#include <gtest/gtest.h>
// Xlib's macros must come after GoogleTest.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "fake_input.h"
#include "marked_images.h"
#include "viewer_run.h"
#include "xserver.h"

class InputStormTest : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(1280, 1024); }
};

// The globe's width along the window's middle row.
static int globeWidth(const Image &image) {
  return brightBoxIn(image, 30, 0, image.height / 2, image.width - 1, image.height / 2).width();
}

// The width of the unit sphere at distance d in a 500-pixel square window.
static double widthAt(double distance) {
  double radius = std::tan(std::asin(1 / distance)) / std::tan(22.5 * M_PI / 180);
  return std::min(500.0, 500 * radius);
}

// The picture once the program has caught up with everything sent so far: a
// slow machine may still be working through the storm's backlog.
static Image pressAndSettle(ViewerRun &run, const std::vector<std::string> &keys) {
  Image before = grabWindow(run.window);
  for (const std::string &key : keys) {
    xdotool({"key", key});
  }
  grabChanged(run.window, before, 10000);
  return grabSettled(run.window, 30000);
}

TEST_F(InputStormTest, SurvivesAndKeepsItsDistanceWithinBounds) {
  ViewerRun run;
  std::string dir = makeTempDir("storm");
  writeFile(dir + "/vantor.dat", joinImages({markedMap(256), solidGrey(8, 4, 60),
                                             solidGrey(8, 4, 60), markedStrip(64, 8)}));
  ASSERT_TRUE(startViewer(run, dir, {})) << run.process.output;
  Display *display = testDisplay();
  XSetInputFocus(display, run.window, RevertToPointerRoot, CurrentTime);
  const KeySym keys[] = {XK_plus, XK_minus, XK_m,      XK_k,    XK_q,        XK_l,    XK_n,
                         XK_f,    XK_w,     XK_Escape, XK_F,    XK_M,        XK_a,    XK_space,
                         XK_Left, XK_Right, XK_Up,     XK_Down, XK_F1,       XK_Home, XK_Page_Up,
                         XK_1,    XK_5,     XK_Return, XK_Tab,  XK_BackSpace};
  std::mt19937 random(1218);
  auto chance = [&](int n) { return int(random() % unsigned(n)); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int sent = 0;
  for (; sent < 4000 && std::chrono::steady_clock::now() < deadline; sent++) {
    int kind = chance(10);
    if (kind < 5) {
      tapKey(display, keys[chance(int(sizeof keys / sizeof keys[0]))]);
    } else if (kind < 9) {
      unsigned button = unsigned(1 + chance(3));
      XTestFakeMotionEvent(display, 0, chance(500), chance(500), CurrentTime);
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      for (int step = chance(8); step > 0; step--) {
        XTestFakeMotionEvent(display, 0, chance(1280), chance(1024), CurrentTime);
      }
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    } else {
      XResizeWindow(display, run.window, unsigned(1 + chance(900)), unsigned(1 + chance(900)));
    }
    if (sent % 50 == 0) {
      XSync(display, False); // keep the request queue from growing without bound
    }
  }
  XSync(display, False);
  EXPECT_GE(sent, 1000) << "the storm was cut short by its time limit";
  grabSettled(run.window, 30000); // the program works through the backlog
  ASSERT_TRUE(isRunning(run.process)) << run.process.output;

  // Back to a window of known size, the distance as the storm left it.
  xdotool({"windowfocus", "--sync", std::to_string(run.window)});
  xdotool({"key", "w"});
  Image after = grabUntil(
      run.window, [](const Image &picture) { return picture.width == 500; }, 30000);
  savePng(after, artifactPath("after-storm.png"));
  ASSERT_EQ(after.width, 500);
  ASSERT_EQ(after.height, 500);
  EXPECT_GT(brightness(after.at(250, 250)), 20) << "it still draws the globe";
  EXPECT_GE(globeWidth(after), widthAt(4.601) - 3) << "no farther than -4.601";
  // From the near bound, nine "-" presses must land at -3.801 exactly: had the
  // storm carried the distance past a bound, the steps would be out of line.
  pressAndSettle(run, std::vector<std::string>(25, "plus"));
  Image measured = pressAndSettle(run, std::vector<std::string>(9, "minus"));
  EXPECT_NEAR(globeWidth(measured), widthAt(3.801), 3);
  EXPECT_TRUE(isRunning(run.process));
}
