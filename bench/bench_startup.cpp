// Start-up: exec to the first frame on screen of the unmodified globeview
// with the default data, against a minimal GLUT program doing the same GL
// and GLU work from the same file, and against xplanet drawing one 480 x 480
// picture of the same map into a window; each frame detected the same way
// (first_frame.c), peak memory of each. Then the viewer's CPU use while
// nobody touches its window. Needs an X server (DISPLAY).
//
//   bench_startup DATA_DIR GLOBEVIEW MINIMAL FIRST_FRAME_LIBRARY [RUNS]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

#include "bench_common.h"

struct Run {
  double ms = 0;     // exec to first frame
  double peakMb = 0; // the process's peak resident memory, up to its first frame
};

// Runs argv in dataDir with firstFrame preloaded, which ends it at its first
// frame and writes the time into resultDir.
static Run runToFirstFrame(const std::vector<std::string> &argv, const std::string &dataDir,
                           const std::string &firstFrame, const std::string &resultDir) {
  std::string result = resultDir + "/first-frame-ms.txt";
  unlink(result.c_str());
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  ChildRun child = runToEnd(argv, dataDir,
                            {"LD_PRELOAD=" + firstFrame,
                             "BENCH_START_NS=" + std::to_string(start.tv_sec * 1e9 + start.tv_nsec),
                             "BENCH_RESULT_FILE=" + result});
  Run run;
  run.peakMb = child.peakMb;
  std::ifstream file(result);
  file >> run.ms;
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 || run.ms <= 0) {
    fprintf(stderr, "bench_startup: %s did not run to its first frame\n", argv[0].c_str());
    exit(1);
  }
  return run;
}

// CPU ticks (user and system) the process has used.
static long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; i++) {
    if (i == 14 || i == 15) {
      ticks += std::stol(field);
    }
  }
  return ticks;
}

static void idleCpu(const std::string &dir, const std::string &viewer) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    int discard = open("/dev/null", O_WRONLY);
    if (discard < 0 || dup2(discard, 1) < 0) {
      _exit(126);
    }
    execl(viewer.c_str(), viewer.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3)); // up, first frame drawn
  long before = cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  long after = cpuTicks(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  printf("\nidle: the viewer used %ld CPU ticks (of %ld a second) in 5 s untouched  %s\n",
         after - before, sysconf(_SC_CLK_TCK), after == before ? "target 0 met" : "MISSED");
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: bench_startup DATA_DIR GLOBEVIEW MINIMAL FIRST_FRAME_LIBRARY [RUNS]\n");
    return 1;
  }
  std::string dir = argv[1], viewer = argv[2], minimal = argv[3], firstFrame = argv[4];
  int runs = argc > 5 ? atoi(argv[5]) : 9;
  // The loader ignores a preload it cannot open, and the programs would then run on unended.
  if (access(firstFrame.c_str(), R_OK) != 0) {
    perror(("bench_startup: " + firstFrame).c_str());
    return 1;
  }
  bool haveXplanet = system("command -v xplanet >/dev/null 2>&1") == 0;
  std::string results = makePrivateFolder("bench_startup");
  std::vector<double> viewerMs, minimalMs, xplanetMs, viewerMb, minimalMb, xplanetMb;
  for (int i = 0; i < runs; i++) { // alternated, so all three meet the same noise
    Run a = runToFirstFrame({viewer}, dir, firstFrame, results);
    Run b = runToFirstFrame({minimal}, dir, firstFrame, results);
    viewerMs.push_back(a.ms), viewerMb.push_back(a.peakMb);
    minimalMs.push_back(b.ms), minimalMb.push_back(b.peakMb);
    if (haveXplanet) {
      Run c = runToFirstFrame({"xplanet", "-num_times", "1", "-geometry", "480x480", "-window",
                               "-body", "earth", "-origin", "sun"},
                              dir, firstFrame, results);
      xplanetMs.push_back(c.ms), xplanetMb.push_back(c.peakMb);
    }
  }
  printHeader("start-up with the default data: exec to first frame (median ms, peak MB)");
  printRow("globeview against the minimal program", median(viewerMs), median(minimalMs), "ms",
           "<= 1.1");
  printRow("peak memory against the minimal program", median(viewerMb), median(minimalMb), "MB",
           "<= 1.1");
  if (haveXplanet) {
    printRow("globeview against xplanet drawing into a window", median(viewerMs), median(xplanetMs),
             "ms", "<= 1.0");
    printRow("peak memory against xplanet", median(viewerMb), median(xplanetMb), "MB", "");
  } else {
    printf("xplanet is not installed: no comparison with it\n");
  }
  idleCpu(dir, viewer);
  return 0;
}
