// globepack's own threads (the grid's rows, the overlays' turn) are as many
// as the process may use: the cores its CPU affinity allows, and no more
// than VIPS_CONCURRENCY asks of libvips.
#include <gtest/gtest.h>

#include <thread>

#include "parallel_rows.h"
#include "process.h"
#include "source_images.h"
#include "test_files.h"
#include "test_images.h"

// The row threads a build started (the ones that named themselves so, as
// strace saw them) run on the cores given to taskset with the environment
// given. libvips' own workers, started as they are wanted, are not counted.
static int rowThreadsStarted(const std::vector<std::string> &build, const std::string &cores,
                             const std::vector<std::string> &environment = {}) {
  std::string dir = makeTempDir("threads"), trace = dir + "/trace", output;
  std::vector<std::string> command = {"taskset",     "-c", cores, "strace",       "-f", "-qq", "-e",
                                      "trace=prctl", "-o", trace, globepackPath()};
  command.insert(command.end(), build.begin(), build.end());
  std::vector<std::string> traced = environment;
  traced.push_back("ASAN_OPTIONS=detect_leaks=0"); // LeakSanitizer cannot run traced
  EXPECT_EQ(runCommand(command, &output, ".", nullptr, traced), 0) << output;
  std::string text = readText(trace), named = std::string("PR_SET_NAME, \"") + ROW_THREAD_NAME;
  int count = 0;
  for (size_t at = text.find(named); at != std::string::npos; at = text.find(named, at + 1)) {
    count++;
  }
  return count;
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
  EXPECT_EQ(rowThreadsStarted(gridded, "0"), 0);
  EXPECT_EQ(rowThreadsStarted(plain, "0"), 0);
  // With libvips held to one thread, the grid is drawn on the main one too.
  EXPECT_EQ(rowThreadsStarted(gridded, "0,1", {"VIPS_CONCURRENCY=1"}), 0);
  // On two cores each pass over the rows starts one helper; on three, two.
  int passes = rowThreadsStarted(gridded, "0,1");
  EXPECT_GE(passes, 1);
  if (std::thread::hardware_concurrency() >= 3) {
    EXPECT_EQ(rowThreadsStarted(gridded, "0-2"), 2 * passes);
  }
}
