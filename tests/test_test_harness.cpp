// The harness itself, where a fault would make other tests pass or fail for
// the wrong reason: a child's status after it has been reaped, the
// environment a child gets, rectangles cut to a picture, case names.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include "case_names.h"
#include "marked_images.h"
#include "process.h"
#include "screen.h"
#include "xserver.h"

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

// A server that does not act on SIGTERM (here a stopped one, as deaf as one
// that missed the signal) is killed within seconds, not waited on for ever.
TEST(PrivateXServerTest, AServerDeafToSigtermIsStoppedAllTheSame) {
  const char *display = getenv("DISPLAY");
  std::string before = display != nullptr ? display : "";
  startPrivateXServer(64, 64);
  pid_t server = 0;
  std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
  for (pid_t child; children >> child;) {
    std::ifstream name("/proc/" + std::to_string(child) + "/comm");
    std::string command;
    if (name >> command && command == "Xvfb") {
      server = child;
    }
  }
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  auto start = std::chrono::steady_clock::now();
  stopPrivateXServer();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10);
  EXPECT_EQ(kill(server, 0), -1) << "the server is gone and reaped";
  before.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", before.c_str(), 1);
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
