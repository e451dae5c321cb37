// What a long build is doing, as one line on standard error that rewrites
// itself, when standard error is a terminal; nothing otherwise, so scripts
// and logs see only the errors.
#pragma once

#include <string>

struct Progress {
  explicit Progress(int steps);
  ~Progress(); // clears the line
  void step(const std::string &what);
  void done();

  int steps, current = 0;
  bool shown;
};
