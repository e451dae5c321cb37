// A program under test run as a child process, its output captured.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildProcess {
  pid_t pid = -1;      // -1 once the child is reaped: its pid may be another's by then
  int exitStatus = -1; // its wait status once reaped
  int outputFd = -1;   // standard output and standard error, merged
  std::string output;  // everything read so far

  ChildProcess() = default;
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  ~ChildProcess(); // kills the process if it still runs
};

// Starts argv[0] with the given arguments in directory workDir; extraEnv
// holds "NAME=value" entries that replace this process's entries of the same
// name in the child's environment, or add to it. The
// child's argv[0] is the program path as given. The child dies with the test.
// errorFile, when given, receives standard error instead.
void startProcess(ChildProcess &child, const std::vector<std::string> &argv,
                  const std::string &workDir, const std::vector<std::string> &extraEnv = {},
                  const std::string &errorFile = "");

// Reads output until it contains text or timeoutMs passes; true when found.
bool waitForOutput(ChildProcess &child, const std::string &text, int timeoutMs = 10000);

// Reads what output arrives within timeoutMs, or until the child closes it.
void drainOutput(ChildProcess &child, int timeoutMs);

// True while the child has not exited; one that has is reaped, its status kept.
bool isRunning(ChildProcess &child);

// Sends SIGTERM (SIGKILL after a grace period) and reaps the child; returns
// its wait status (that of its own exit when it had already ended).
int stopProcess(ChildProcess &child);

// Runs a command to its end and returns its exit status; its output is appended to output.
// With errors given, standard error goes there instead of into output.
int runCommand(const std::vector<std::string> &argv, std::string *output = nullptr,
               const std::string &workDir = ".", std::string *errors = nullptr,
               const std::vector<std::string> &extraEnv = {});

// argv as an ordinary user would run it: through setpriv as user nobody when
// this process is root, who may read anything; unchanged otherwise.
std::vector<std::string> asOrdinaryUser(std::vector<std::string> argv);

// Waits up to timeoutMs for the child to exit by itself; its wait status, or -1.
int waitForExit(ChildProcess &child, int timeoutMs);

// A fresh, empty directory under the system's temporary directory, removed at exit.
std::string makeTempDir(const std::string &label);
