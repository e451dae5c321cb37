#include "xserver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

static pid_t serverPid = -1;

// The server's SIGTERM handler only marks the server for ending, which its
// main loop looks at before it waits for events: a signal that lands between
// that look and the wait is seen only when a client or a timer next wakes
// it, if ever. So the signal is sent again until the server has gone, and a
// server still there after a few seconds is killed.
void stopPrivateXServer() {
  if (serverPid <= 0) {
    return;
  }
  for (int tries = 0; tries < 40; tries++) {
    kill(serverPid, SIGTERM);
    for (int polls = 0; polls < 10; polls++) {
      if (waitpid(serverPid, nullptr, WNOHANG) != 0) {
        serverPid = -1;
        return;
      }
      usleep(10000);
    }
  }
  kill(serverPid, SIGKILL);
  waitpid(serverPid, nullptr, 0);
  serverPid = -1;
}

std::string startPrivateXServer(int width, int height) {
  int displayPipe[2];
  if (pipe(displayPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Everything the child needs is made before fork; after it, only checked system calls.
  std::string fd = std::to_string(displayPipe[1]);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -noreset: without it a client connecting right after the last one left can be refused.
  const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset",     "-nolisten",
                        "tcp",  "-screen",    "0",        screen.c_str(), nullptr};
  int discard = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (discard < 0) {
    throw std::runtime_error("cannot open /dev/null");
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
      _exit(1);
    }
    if (close(displayPipe[0]) != 0 || dup2(discard, 2) < 0) {
      _exit(126);
    }
    execvp(argv[0], const_cast<char *const *>(argv));
    _exit(127);
  }
  close(discard);
  close(displayPipe[1]);
  serverPid = pid;
  atexit(stopPrivateXServer);
  std::string number;
  char c;
  while (read(displayPipe[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(displayPipe[0]);
  if (number.empty()) {
    throw std::runtime_error("Xvfb did not start (is it installed?)");
  }
  std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  return display;
}
