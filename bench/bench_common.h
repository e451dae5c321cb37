// What the benchmarks share: a clock, medians, test files, and the table
// they print (the program's figure, its floor measured in the same run, and
// their ratio).
#pragma once

#include <string>
#include <vector>

double nowMs();
double cpuMs(); // this process, every thread
double median(std::vector<double> values);

// Prints one row: what, the program's value, the floor's value, the ratio,
// and the target the ratio is held to ("<= 1.15", ">= 0.95"; "" for none).
void printRow(const std::string &what, double value, double floor, const std::string &unit,
              const std::string &target);
void printHeader(const std::string &title);

// A program run to its end: its wall time from just before it started, its
// peak resident memory, its wait status.
struct ChildRun {
  double ms;
  double peakMb;
  int status;
};

// A fresh folder of the calling benchmark's own under $TMPDIR (or /tmp),
// made by mkdtemp, so that benchmarks and the suite's quick runs side by side
// never share a file. Stops the program with "PROGRAM: a folder for the test
// files: reason" if it cannot be made. Removed with all it holds when the
// program exits, a stopped run's included.
std::string makePrivateFolder(const std::string &program);

// Runs argv (argv[0] found on PATH) in dir, with the "NAME=value" entries
// added to its environment and its output discarded, and waits for it.
ChildRun runToEnd(const std::vector<std::string> &argv, const std::string &dir,
                  const std::vector<std::string> &extraEnv = {});

// runToEnd, for a command the benchmark cannot go on without: unless it
// exits 0, the benchmark stops with a line naming argv[0] and its status.
ChildRun runOrStop(const std::vector<std::string> &argv, const std::string &dir,
                   const std::vector<std::string> &extraEnv = {});

// The command line of a benchmark of globepack, "NAME GLOBEPACK [--quick]":
// false, after the usage line, when it is not one.
struct GlobepackBench {
  std::string globepack;
  bool quick = false;
};
bool readGlobepackBench(int argc, char **argv, GlobepackBench &bench);

// The cores this process may run on (its CPU affinity, which a shared
// machine or a container narrows), in order.
std::vector<int> allowedCores();

// The numbers of cores a benchmark runs on: 2, 4 and all of cores, those
// there are, each once.
std::vector<size_t> coreCounts(const std::vector<int> &cores);

// argv run by taskset on the first count of cores.
std::vector<std::string> onCores(const std::vector<int> &cores, size_t count,
                                 std::vector<std::string> argv);

// A stored image of a kind ("rgb24", "rgba32", "grey8", "mapped8") with
// varied content, written to path; returns its pixel count.
long long writeBenchImage(const std::string &path, const std::string &kind, int width, int height);
