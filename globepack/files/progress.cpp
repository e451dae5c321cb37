#include "progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(int total) : steps(total), shown(isatty(2) == 1) {}

Progress::~Progress() {
  done();
}

void Progress::step(const std::string &what) {
  current++;
  if (shown) {
    fprintf(stderr, "\r\033[Kglobepack: [%d/%d] %s...", current, steps, what.c_str());
    fflush(stderr);
  }
}

void Progress::done() {
  if (shown && current > 0) {
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
    current = 0;
  }
}
