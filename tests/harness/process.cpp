/*
 * Starts child processes and follows each through a ChildProcess: startProcess fills it,
 * readAvailable moves piped output into it and reaped collects the exit status. A pid above 0
 * means the child is not yet reaped, and an outputFd of 0 or more that the pipe is open; the
 * destructor releases whatever is left by these signs. The waiting functions keep reading, because
 * a child blocked on a full pipe would never exit. runCommand runs a program to its end with the
 * same parts.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// The pointers lead into strings, which must stay alive and unchanged until exec. execve needs the
// closing null.
static std::vector<char *> cStrings(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

static std::string nameOf(const std::string &entry) {
  return entry.substr(0, entry.find('='));
}

// This process's environment with extraEnv's entries in place of inherited
// ones of the same name: the dynamic loader honours the last LD_PRELOAD and
// getenv the first, so a name must appear once.
static std::vector<std::string> childEnvironment(const std::vector<std::string> &extraEnv) {
  std::vector<std::string> env = extraEnv;
  for (char **e = environ; *e != nullptr; e++) {
    std::string name = nameOf(*e);
    bool replaced = false;
    for (const std::string &extra : extraEnv) {
      replaced = replaced || nameOf(extra) == name;
    }
    if (!replaced) {
      env.emplace_back(*e);
    }
  }
  return env;
}

// In the child between fork and exec: only async-signal-safe calls, each
// checked; a failure ends the child with status 126 (127: exec failed).
[[noreturn]] static void execChild(pid_t parent, int outputFd, int errorFd, const char *workDir,
                                   char *const *argv, char *const *env) {
  // The death signal covers only a parent that dies after this call, so the parent's pid is
  // compared afterwards to catch one that died before.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
    _exit(126);
  }
  // Without an error file, stderr shares the pipe. The copies made by dup2 lose O_CLOEXEC and so
  // survive exec, while the originals close.
  if (dup2(outputFd, 1) < 0 || dup2(errorFd < 0 ? outputFd : errorFd, 2) < 0) {
    _exit(126);
  }
  if (chdir(workDir) != 0) {
    _exit(126);
  }
  // execve does not search PATH, and a relative argv[0] is looked up from workDir.
  execve(argv[0], argv, env);
  _exit(127);
}

void startProcess(ChildProcess &child, const std::vector<std::string> &argv,
                  const std::string &workDir, const std::vector<std::string> &extraEnv,
                  const std::string &errorFile) {
  // Everything the child needs is made here: after fork, in a process whose
  // other threads (GL's among them) are gone, allocating could deadlock.
  std::vector<std::string> args = argv, env = childEnvironment(extraEnv);
  std::vector<char *> cArgs = cStrings(args), cEnv = cStrings(env);
  int outputPipe[2];
  if (pipe2(outputPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int errorFd = -1;
  if (!errorFile.empty()) {
    errorFd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errorFd < 0) {
      throw std::runtime_error("cannot open " + errorFile);
    }
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    execChild(parent, outputPipe[1], errorFd, workDir.c_str(), cArgs.data(), cEnv.data());
  }
  // While the parent held this end open, the pipe would never report end of file.
  close(outputPipe[1]);
  if (errorFd >= 0) {
    close(errorFd);
  }
  // Affects only the parent's reading end; the child's writes still block when the pipe is full.
  fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
  child.pid = pid;
  child.outputFd = outputPipe[0];
  child.exitStatus = -1;
}

// Reads what is there; false once the child has closed its output.
static bool readAvailable(ChildProcess &child, int waitMs) {
  if (child.outputFd < 0) {
    return false;
  }
  pollfd ready = {child.outputFd, POLLIN, 0};
  // A timeout or an interrupted poll says nothing about the pipe, so it counts as still open.
  if (poll(&ready, 1, waitMs) <= 0) {
    return true;
  }
  char buffer[4096];
  ssize_t got = read(child.outputFd, buffer, sizeof buffer);
  if (got > 0) {
    child.output.append(buffer, size_t(got));
    return true;
  }
  if (got < 0 && errno == EAGAIN) {
    return true;
  }
  // Reached at end of file and on read errors other than EAGAIN.
  close(child.outputFd);
  child.outputFd = -1;
  return false;
}

static long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Searches all output collected so far, so text that arrived before the call counts. A silent
// child with a timeout of 250 ms is polled for about 100, 100 and 50 ms.
bool waitForOutput(ChildProcess &child, const std::string &text, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (child.output.find(text) == std::string::npos) {
    long long left = deadline - nowMs();
    if (left <= 0 || !readAvailable(child, int(std::min(left, 100LL)))) {
      return child.output.find(text) != std::string::npos;
    }
  }
  return true;
}

// Takes the full timeout if a grandchild still holds the pipe open.
void drainOutput(ChildProcess &child, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (nowMs() < deadline && readAvailable(child, 50)) {
  }
}

// Reaps the child if it has exited, keeping its status; true once it is reaped.
static bool reaped(ChildProcess &child, int options) {
  if (child.pid <= 0) {
    return true;
  }
  int status = 0;
  pid_t got = waitpid(child.pid, &status, options);
  if (got == child.pid || (got < 0 && errno == ECHILD)) {
    // Keeps waitpid's raw status, so exit code 3 reads as 768 until WEXITSTATUS decodes it. -1
    // means that the status could not be had.
    child.exitStatus = got == child.pid ? status : -1;
    // Forgotten at once, since the system may give the number to another process.
    child.pid = -1;
    return true;
  }
  return false;
}

bool isRunning(ChildProcess &child) {
  return !reaped(child, WNOHANG);
}

int waitForExit(ChildProcess &child, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (!reaped(child, WNOHANG)) {
    if (nowMs() > deadline) {
      // On a timeout the child is left running, still owned by child.
      return -1;
    }
    readAvailable(child, 50);
  }
  // Output written just before the exit may still be in the pipe.
  drainOutput(child, 200);
  return child.exitStatus;
}

// Asks with SIGTERM, allows 5 seconds and then kills. A child that has already exited just has its
// status collected.
int stopProcess(ChildProcess &child) {
  if (!reaped(child, WNOHANG)) {
    kill(child.pid, SIGTERM);
    long long deadline = nowMs() + 5000;
    while (!reaped(child, WNOHANG)) {
      if (nowMs() > deadline) {
        kill(child.pid, SIGKILL);
        // With options 0 this blocks until the killed child is reaped.
        reaped(child, 0);
        break;
      }
      readAvailable(child, 20);
    }
  }
  drainOutput(child, 200);
  return child.exitStatus;
}

ChildProcess::~ChildProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (outputFd >= 0) {
    close(outputFd);
  }
}

int runCommand(const std::vector<std::string> &argv, std::string *output,
               const std::string &workDir, std::string *errors,
               const std::vector<std::string> &extraEnv) {
  std::vector<std::string> args = argv;
  // argv must not be empty. If no PATH entry fits, the bare name goes to execve, which tries it in
  // workDir.
  if (args[0].find('/') == std::string::npos) {
    // Resolve through PATH, as a shell would.
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      std::string candidate = dirs.substr(start, end - start) + "/" + args[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        args[0] = candidate;
        break;
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  ChildProcess child;
  std::string errorFile;
  if (errors != nullptr) {
    errorFile = makeTempDir("stderr") + "/stderr";
  }
  startProcess(child, args, workDir, extraEnv, errorFile);
  // Reads until the output closes, with no time limit, and only then waits for the exit.
  while (readAvailable(child, 100)) {
  }
  reaped(child, 0);
  int status = child.exitStatus;
  // Appends to what the caller's string holds, whereas errors is replaced.
  if (output != nullptr) {
    *output += child.output;
  }
  if (errors != nullptr) {
    std::ifstream file(errorFile);
    errors->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return status;
}

std::vector<std::string> asOrdinaryUser(std::vector<std::string> argv) {
  // Only root may switch ids this way; for other users argv comes back unchanged.
  if (getuid() == 0) {
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  return argv;
}

static std::vector<std::string> tempDirs;

static void removeTempDirs() {
  for (const std::string &dir : tempDirs) {
    std::error_code ignored;
    // The error_code form does not throw, so one failure does not keep the other directories from
    // being removed.
    std::filesystem::remove_all(dir, ignored);
  }
}

std::string makeTempDir(const std::string &label) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("globeview-" + label + "-XXXXXX"));
  // mkdtemp writes the final name over the X's, so pattern is the real path from here on.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  if (tempDirs.empty()) {
    atexit(removeTempDirs);
  }
  tempDirs.push_back(pattern);
  return pattern;
}
