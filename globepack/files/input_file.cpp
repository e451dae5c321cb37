#include "input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "standard_input.h"
#include "tool_error.h"

static void refuseUnlessRegular(const std::string &path, const struct stat &status,
                                const char *what) {
  if (!S_ISREG(status.st_mode)) {
    throw ToolError{path, S_ISDIR(status.st_mode) ? std::string("is a folder, not ") + what
                                                  : "is not a regular file (a device or a pipe)"};
  }
}

// A handle without a stream, and the reason, for a file that is missing or
// does not open; what is there and is not a regular file is refused.
static InputFile openInputFileIfThere(const std::string &path, const char *what,
                                      std::string *reason) {
  InputFile input;
  input.path = path;
  // The name is looked at first, so that no device is ever opened; the open
  // does not wait for a pipe's writer nor take a terminal, in case one was
  // put there since; and what was opened is looked at again.
  struct stat named;
  if (stat(path.c_str(), &named) != 0) {
    *reason = strerror(errno);
    return input;
  }
  refuseUnlessRegular(path, named, what);
  int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    *reason = strerror(errno);
    return input;
  }
  if (fstat(descriptor, &input.status) != 0) {
    *reason = strerror(errno);
    close(descriptor);
    return input;
  }
  if (!S_ISREG(input.status.st_mode)) {
    close(descriptor);
    refuseUnlessRegular(path, input.status, what);
  }
  input.stream.reset(fdopen(descriptor, "rb"));
  if (!input.stream) {
    *reason = strerror(errno);
    close(descriptor);
  }
  return input;
}

// Standard input, spooled, as an open input named "-".
static InputFile standardInput() {
  InputFile input;
  input.path = "-";
  int descriptor = spooledStandardInput();
  input.stream.reset(fdopen(descriptor, "rb"));
  if (!input.stream || fstat(descriptor, &input.status) != 0) {
    std::string reason = strerror(errno);
    if (!input.stream) {
      close(descriptor);
    }
    throw ToolError{"-", "cannot be spooled: " + reason};
  }
  return input;
}

InputFile openInputFile(const std::string &path, const char *what) {
  if (path == "-") {
    return standardInput();
  }
  std::string reason;
  InputFile input = openInputFileIfThere(path, what, &reason);
  if (!input.stream) {
    throw ToolError{path, reason};
  }
  return input;
}
