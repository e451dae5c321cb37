// The harness itself, where a fault would make other tests pass or fail for
// the wrong reason: a child's status after it has been reaped, the
// environment a child gets, rectangles cut to a picture, case names.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

#include "case_names.h"
#include "marked_images.h"
#include "process.h"
#include "screen.h"

TEST(ChildProcessTest, ExitSeenByIsRunningIsKeptForStop) {
  ChildProcess child;
  startProcess(child, {"/bin/sh", "-c", "exit 3"}, ".");
  for (int tries = 0; tries < 500 && isRunning(child); tries++) {
    usleep(10000);
  }
  ASSERT_FALSE(isRunning(child));
  EXPECT_EQ(child.pid, -1) << "a reaped child's pid may be another process's by now";
  int status = stopProcess(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(waitForExit(child, 100), status);
}

TEST(ChildProcessTest, StopEndsARunningChildWithSigterm) {
  ChildProcess child;
  startProcess(child, {"/bin/sleep", "30"}, ".");
  ASSERT_TRUE(isRunning(child));
  int status = stopProcess(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(isRunning(child));
}

TEST(ChildProcessTest, AskedEnvironmentReplacesInheritedEntriesByName) {
  setenv("GLOBEVIEW_PROBE", "inherited", 1);
  std::string output;
  EXPECT_EQ(runCommand({"/usr/bin/env"}, &output, ".", nullptr, {"GLOBEVIEW_PROBE=asked"}), 0);
  unsetenv("GLOBEVIEW_PROBE");
  size_t first = output.find("GLOBEVIEW_PROBE=");
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find("GLOBEVIEW_PROBE=", first + 1), std::string::npos) << "one entry a name";
  EXPECT_EQ(output.substr(first, output.find('\n', first) - first), "GLOBEVIEW_PROBE=asked");
  EXPECT_NE(output.find("PATH="), std::string::npos) << "the rest is inherited";
}

TEST(PictureTest, RectanglesAreCutToThePicture) {
  Image image;
  image.width = 4;
  image.height = 3;
  image.rgb.assign(4 * 3 * 3, 0);
  image.rgb[0] = 220; // the top-left pixel is red
  int visited = 0;
  forEachPixelIn(image, -10, -10, 100, 100, [&](int, int, Rgb) { visited++; });
  EXPECT_EQ(visited, 12);
  EXPECT_DOUBLE_EQ(markerShare(image, MARK_RED, -5, -5, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(markerShare(image, MARK_RED, 10, 10, 20, 20), 0.0) << "wholly outside";
  EXPECT_DOUBLE_EQ(fractionBright(image, 100, -1, -1, 3, 2), 1.0 / 12);
}

TEST(CaseNameTest, KeepsLettersAndDigitsAndJoinsTheRest) {
  EXPECT_EQ(caseName("a block beyond 2 GiB"), "a_block_beyond_2_GiB");
  EXPECT_EQ(caseName("true colour 24 bits: blue, green, red"),
            "true_colour_24_bits_blue_green_red");
  EXPECT_EQ(caseName("--base /dev/zero"), "base_dev_zero");
}
