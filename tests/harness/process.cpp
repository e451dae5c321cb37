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

static std::vector<char *> cStrings(std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (std::string &s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

void startProcess(ChildProcess &child, const std::vector<std::string> &argv,
                  const std::string &workDir, const std::vector<std::string> &extraEnv,
                  const std::string &errorFile) {
  int outputPipe[2];
  if (pipe(outputPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = extraEnv;
  for (char **e = environ; *e != nullptr; e++) {
    env.emplace_back(*e); // the earlier entry of a name wins in getenv
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(1);
    }
    dup2(outputPipe[1], 1);
    int errorFd = errorFile.empty() ? outputPipe[1]
                                    : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errorFd, 2);
    close(outputPipe[0]);
    close(outputPipe[1]);
    if (chdir(workDir.c_str()) != 0) {
      _exit(126);
    }
    std::vector<char *> cArgs = cStrings(args);
    std::vector<char *> cEnv = cStrings(env);
    execve(cArgs[0], cArgs.data(), cEnv.data());
    _exit(127);
  }
  close(outputPipe[1]);
  fcntl(outputPipe[0], F_SETFL, O_NONBLOCK);
  child.pid = pid;
  child.outputFd = outputPipe[0];
}

// Reads what is there; false once the child has closed its output.
static bool readAvailable(ChildProcess &child, int waitMs) {
  if (child.outputFd < 0) {
    return false;
  }
  pollfd ready = {child.outputFd, POLLIN, 0};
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
  close(child.outputFd);
  child.outputFd = -1;
  return false;
}

static long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

void drainOutput(ChildProcess &child, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (nowMs() < deadline && readAvailable(child, 50)) {
  }
}

bool isRunning(ChildProcess &child) {
  return child.pid > 0 && waitpid(child.pid, nullptr, WNOHANG) == 0;
}

int waitForExit(ChildProcess &child, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  int status = 0;
  while (child.pid > 0) {
    if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
      child.pid = -1;
      drainOutput(child, 200);
      return status;
    }
    if (nowMs() > deadline) {
      return -1;
    }
    readAvailable(child, 50);
  }
  return -1;
}

int stopProcess(ChildProcess &child) {
  int status = 0;
  if (child.pid > 0) {
    kill(child.pid, SIGTERM);
    long long deadline = nowMs() + 5000;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
      if (nowMs() > deadline) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        break;
      }
      readAvailable(child, 20);
    }
    child.pid = -1;
  }
  drainOutput(child, 200);
  return status;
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
  while (readAvailable(child, 100)) {
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  child.pid = -1;
  if (output != nullptr) {
    *output += child.output;
  }
  if (errors != nullptr) {
    std::ifstream file(errorFile);
    errors->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return status;
}

static std::vector<std::string> tempDirs;

static void removeTempDirs() {
  for (const std::string &dir : tempDirs) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

std::string makeTempDir(const std::string &label) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("globeview-" + label + "-XXXXXX"));
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  if (tempDirs.empty()) {
    atexit(removeTempDirs);
  }
  tempDirs.push_back(pattern);
  return pattern;
}
