/*
 * Settles by stat what the path is before fopen touches it, because merely opening a pipe could
 * block; symbolic links are followed by both calls.
 */
#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "tool_error.h"

InputFile openInputFile(const std::string &path, const char *what) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    throw ToolError{path, strerror(errno)};
  }
  if (!S_ISREG(status.st_mode)) {
    throw ToolError{path, S_ISDIR(status.st_mode) ? std::string("is a folder, not ") + what
                                                  : "is not a regular file (a device or a pipe)"};
  }
  // The e keeps the descriptor from being inherited by programs the process executes.
  InputFile stream(fopen(path.c_str(), "rbe"));
  if (!stream) {
    throw ToolError{path, strerror(errno)};
  }
  return stream;
}
