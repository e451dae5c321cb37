/*
 * Builds valgrind's arguments around a suppression file whose path is fixed at build time; the
 * caller appends the program and its arguments.
 */
#include "memcheck.h"

#ifndef MEMCHECK_SUPPRESSIONS
#error "MEMCHECK_SUPPRESSIONS must name memcheck's suppression file"
#endif

std::vector<std::string> memcheckCommand(const std::string &log, int frames) {
  // MEMCHECK_SUPPRESSIONS has to be a string literal, since it is joined to the option by
  // concatenation.
  return {"/usr/bin/valgrind",          "--tool=memcheck",
          "--error-exitcode=99",        "--leak-check=full",
          "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
          "--keep-debuginfo=yes",       "--num-callers=" + std::to_string(frames),
          "--gen-suppressions=all",     "--suppressions=" MEMCHECK_SUPPRESSIONS,
          "--log-file=" + log};
}
