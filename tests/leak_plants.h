// What the leak-plant programs share: the case a run loses an object in, and
// how an object is lost.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

inline std::string &plantedCase() {
  static std::string name; // the case being run: what it loses, or "none"
  return name;
}

// True when the run loses what: its own case, or every case ("all").
inline bool losing(const char *what) {
  return plantedCase() == what || plantedCase() == "all";
}

// Where each lost object passes on its way out of reach: the compiler may not
// drop a block that was once stored here, and nothing keeps it after.
inline void *volatile passingObject;

inline void letGo(void *object) {
  passingObject = object;
  passingObject = nullptr;
}

// A block of our own, never freed: the control, which nothing may hide.
__attribute__((noinline)) inline void loseABlock() {
  letGo(calloc(1, 4096));
}

// Takes the case from argv[1] when it is "none", "all" or one of cases
// ("control" among them); otherwise prints usage and returns false.
inline bool takeCase(int argc, char **argv, std::initializer_list<const char *> cases,
                     const char *usage) {
  for (const char *name : cases) {
    if (argc >= 2 && plantedCase().empty() && std::string(argv[1]) == name) {
      plantedCase() = name;
    }
  }
  if (argc >= 2 && (std::string(argv[1]) == "none" || std::string(argv[1]) == "all")) {
    plantedCase() = argv[1];
  }
  if (plantedCase().empty()) {
    fprintf(stderr, "usage: %s\n", usage);
    return false;
  }
  return true;
}
