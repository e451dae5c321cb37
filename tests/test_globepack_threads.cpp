// globepack's own threads (the grid's rows, the overlays' turn) are as many
// as the process may use: the cores its CPU affinity allows, and no more
// than VIPS_CONCURRENCY asks of libvips.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

// The threads a build started, as strace saw them, run on the cores given to
// taskset with the environment given.
static int threadsStarted(const std::vector<std::string> &build, const std::string &cores,
                          const std::vector<std::string> &environment = {}) {
  std::string dir = makeTempDir("threads"), trace = dir + "/trace", output;
  std::vector<std::string> command = {"taskset", "-c",  cores,          "strace",
                                      "-f",      "-qq", "-e",           "trace=clone,clone3",
                                      "-o",      trace, globepackPath()};
  command.insert(command.end(), build.begin(), build.end());
  std::vector<std::string> traced = environment;
  traced.push_back("ASAN_OPTIONS=detect_leaks=0"); // LeakSanitizer cannot run traced
  EXPECT_EQ(runCommand(command, &output, ".", nullptr, traced), 0) << output;
  std::string text = readText(trace);
  std::regex started(R"(clone3?\(.*CLONE_THREAD)");
  return int(std::distance(std::sregex_iterator(text.begin(), text.end(), started),
                           std::sregex_iterator()));
}

// The fewest threads of three such builds: libvips starts its workers as
// they are wanted, so a run on a loaded machine can start a few more or less.
static int fewestThreadsStarted(const std::vector<std::string> &build, const std::string &cores,
                                const std::vector<std::string> &environment = {}) {
  int fewest = threadsStarted(build, cores, environment);
  for (int run = 1; run < 3; run++) {
    fewest = std::min(fewest, threadsStarted(build, cores, environment));
  }
  return fewest;
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#else
#define UNDER_ADDRESS_SANITIZER 0
#endif

TEST(Threads, FollowTheAllowedCoresAndLibvipsConcurrency) {
  if (UNDER_ADDRESS_SANITIZER) {
    GTEST_SKIP() << "the sanitizer's runtime cannot run traced, and starts threads of its own";
  }
  std::string dir = makeTempDir("threads-map"), map = dir + "/map.png", out = dir + "/vantor.dat";
  savePng(markedSourceMap(256), map);
  std::vector<std::string> plain = {"build", "-o", out, "--base", map};
  std::vector<std::string> gridded = {"build", "-o", out, "--base", map, "--grid", "15"};
  // On one core the grid's rows take no thread of their own: a grid that
  // started one a hardware thread would add as many as the machine has.
  EXPECT_LE(fewestThreadsStarted(gridded, "0"), fewestThreadsStarted(plain, "0"));
  // With libvips held to one thread, the grid is drawn on the main one too.
  EXPECT_LE(fewestThreadsStarted(gridded, "0,1", {"VIPS_CONCURRENCY=1"}),
            fewestThreadsStarted(plain, "0,1", {"VIPS_CONCURRENCY=1"}));
}
