/*
 * Measures other programs and the process itself, and prints the results as rows of value, floor
 * and ratio. A command goes through onCores, which prefixes the core list, then runOrStop, which
 * relies on runToEnd to fork, execute and wait; the ChildRun that comes back holds the figures
 * callers reduce with median and print with printRow. The folders from makePrivateFolder are kept
 * in one static list that an exit handler empties, so stopping through exit still clears them.
 */
#include "bench_common.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image_layout.h"

static double clockMs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double nowMs() {
  return clockMs(CLOCK_MONOTONIC);
}
double cpuMs() {
  return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the
// middle two: 1, 2, 4, 9 gives 3. An empty list gives 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printHeader(const std::string &title) {
  printf("\n%s\n%-44s %12s %12s %8s  %s\n", title.c_str(), "", "program", "floor", "ratio",
         "target");
}

void printRow(const std::string &what, double value, double floor, const std::string &unit,
              const std::string &target) {
  double ratio = floor > 0 ? value / floor : 0;
  bool met = true;
  // The bound starts after the two-character comparison and its space: "<= 1.15" yields 1.15. An
  // empty target skips this and prints no verdict.
  if (target.size() > 3) {
    double bound = std::stod(target.substr(3));
    met = target[0] == '<' ? ratio <= bound : ratio >= bound;
  }
  printf("%-44s %9.2f %-2s %9.2f %-2s %8.3f  %s%s\n", what.c_str(), value, unit.c_str(), floor,
         unit.c_str(), ratio, target.c_str(),
         target.empty() ? ""
         : met          ? "  met"
                        : "  MISSED");
  fflush(stdout);
}

static std::vector<std::string> privateFolders;

static void removePrivateFolders() {
  for (const std::string &folder : privateFolders) {
    // The error_code form does not throw, so one folder that cannot be removed does not keep the
    // rest from being tried.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
}

std::string makePrivateFolder(const std::string &program) {
  const char *tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/globeview-" + program + "-XXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    perror((program + ": a folder for the test files").c_str());
    exit(1);
  }
  // Registered with the first folder only; one handler clears the whole list.
  if (privateFolders.empty()) {
    atexit(removePrivateFolders);
  }
  privateFolders.push_back(pattern);
  return pattern;
}

ChildRun runToEnd(const std::vector<std::string> &argv, const std::string &dir,
                  const std::vector<std::string> &extraEnv) {
  // Built before fork: the child only makes system calls.
  std::vector<std::string> env = extraEnv;
  std::vector<char *> args, entries;
  for (const std::string &arg : argv) {
    args.push_back(const_cast<char *>(arg.c_str()));
  }
  args.push_back(nullptr);
  for (std::string &entry : env) {
    entries.push_back(entry.data());
  }
  double start = nowMs();
  pid_t child = fork();
  if (child == 0) {
    int discard = open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0 || discard < 0 || dup2(discard, 1) < 0 || dup2(discard, 2) < 0) {
      // _exit skips the exit handlers inherited through fork; exit here would delete the parent's
      // private folders.
      _exit(126);
    }
    for (char *entry : entries) {
      putenv(entry);
    }
    // Returns only on failure. The chdir above has already happened, so a relative path containing
    // a slash is resolved against dir.
    execvp(args[0], args.data());
    _exit(127);
  }
  // The status of -1 does not count as a normal exit, so runOrStop stops if wait4 never fills it
  // in.
  ChildRun run{0, 0, -1};
  rusage usage{};
  // wait4 reports the usage of this one child, not a maximum over earlier ones. Linux gives
  // ru_maxrss in kilobytes, hence the division by 1024.
  wait4(child, &run.status, 0, &usage);
  run.ms = nowMs() - start;
  run.peakMb = usage.ru_maxrss / 1024.0;
  return run;
}

ChildRun runOrStop(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &extraEnv) {
  ChildRun run = runToEnd(argv, dir, extraEnv);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    // The status printed is the raw wait status: an exit code of 127 shows as 32512.
    fprintf(stderr, "%s: %s failed (status %d)\n", program_invocation_short_name, argv[0].c_str(),
            run.status);
    exit(1);
  }
  return run;
}

bool readGlobepackBench(int argc, char **argv, GlobepackBench &bench) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s GLOBEPACK [--quick]\n", program_invocation_short_name);
    return false;
  }
  bench.globepack = argv[1];
  bench.quick = argc > 2 && std::string(argv[2]) == "--quick";
  return true;
}

std::vector<int> allowedCores() {
  cpu_set_t allowed;
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int core = 0; core < CPU_SETSIZE; core++) {
      if (CPU_ISSET(core, &allowed)) {
        cores.push_back(core);
      }
    }
  }
  return cores;
}

std::vector<size_t> coreCounts(const std::vector<int> &cores) {
  std::vector<size_t> counts;
  for (size_t count : {size_t(2), size_t(4), cores.size()}) {
    // Comparing with the last count is enough to drop repeats: 4 cores give 2, 4; 3 give 2, 3; a
    // single core gives 1.
    if (count <= cores.size() && (counts.empty() || counts.back() != count)) {
      counts.push_back(count);
    }
  }
  return counts;
}

std::vector<std::string> onCores(const std::vector<int> &cores, size_t count,
                                 std::vector<std::string> argv) {
  std::string list;
  for (size_t i = 0; i < count && i < cores.size(); i++) {
    // Lists the actual core numbers, which may have gaps: cores 0, 2, 5 with count 2 give "0,2".
    list += (i ? "," : "") + std::to_string(cores[i]);
  }
  argv.insert(argv.begin(), {"taskset", "-c", list});
  return argv;
}

long long writeBenchImage(const std::string &path, const std::string &kind, int width, int height) {
  int bytesPerPixel = kind == "rgb24" ? 3 : kind == "rgba32" ? 4 : 1;
  Bytes pixels(size_t(width) * size_t(height) * size_t(bytesPerPixel));
  uint32_t seed = 12345;
  for (uint8_t &byte : pixels) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    // The fixed seed makes every run write the same content.
    byte = uint8_t(seed >> 24);
  }
  StoredImage image;
  if (kind == "rgb24" || kind == "rgba32") {
    image = trueColorImage(width, height, bytesPerPixel * 8, std::move(pixels));
  } else if (kind == "grey8") {
    image = greyImage(width, height, std::move(pixels));
  } else if (kind == "mapped8") {
    Bytes colorMap(COLOR_MAP_BYTES);
    for (int i = 0; i < COLOR_MAP_BYTES; i++) {
      // 37 is odd, so the bytes go through all 256 values before repeating; i = 7 gives 259,
      // stored as 3.
      colorMap[size_t(i)] = uint8_t(i * 37);
    }
    image = colorMappedImage(width, height, std::move(colorMap), pixels);
  } else {
    throw std::runtime_error("unknown kind " + kind);
  }
  Bytes bytes = image.encode();
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      fclose(file) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
  return (long long)width * height;
}
