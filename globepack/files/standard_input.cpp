/*
 * Copies standard input into a nameless file and returns its descriptor, rewound, for the caller
 * to close. spooledStandardInput checks descriptor 0 first, then spoolFile opens the file and
 * spoolStandardInput fills it chunk by chunk. A ToolError during the copy closes the file before
 * it goes on to the caller.
 */
#include "standard_input.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "tool_error.h"

// A file with no name in folder, or -1 (errno says why).
static int unnamedFileIn(const char *folder) {
  int descriptor = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EISDIR is how a kernel that does not know O_TMPFILE answers. Other errors go back with errno
  // as it was.
  if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) {
    return descriptor;
  }
  // A file system without nameless files: a name that goes at once.
  std::string name = std::string(folder) + "/.globepack-stdin-XXXXXX";
  // mkostemp replaces the X's within name itself, so the unlink below gets the real name.
  descriptor = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor >= 0) {
    unlink(name.c_str());
  }
  return descriptor;
}

static int spoolFile() {
  const char *folder = getenv("TMPDIR");
  // An unset, empty or unusable TMPDIR leads to /tmp, whose errno is then the one reported.
  int descriptor = folder != nullptr && *folder != '\0' ? unnamedFileIn(folder) : -1;
  return descriptor >= 0 ? descriptor : unnamedFileIn("/tmp");
}

// Copies all of standard input to spool; throws a ToolError on failure.
static void spoolStandardInput(int spool) {
  long long total = 0;
  char chunk[1 << 16];
  for (;;) {
    ssize_t got = read(0, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw ToolError{"-", std::string("standard input cannot be read: ") + strerror(errno)};
    }
    if (got == 0) {
      return;
    }
    total += got;
    // Checked before the chunk is written; exactly the maximum still passes.
    if (total > STANDARD_INPUT_MAX_BYTES) {
      throw ToolError{"-", "standard input holds more than " +
                               std::to_string(STANDARD_INPUT_MAX_BYTES >> 30) +
                               " GiB, the most spooled"};
    }
    // write may take less than asked: if 40000 of 65536 bytes go, the next round sends the other
    // 25536. An interrupted write adds 0 and is tried again.
    for (ssize_t written = 0; written < got;) {
      ssize_t put = write(spool, chunk + written, size_t(got - written));
      if (put < 0 && errno != EINTR) {
        throw ToolError{"-", std::string("cannot be spooled: ") + strerror(errno)};
      }
      written += put > 0 ? put : 0;
    }
  }
}

int spooledStandardInput() {
  static bool taken = false;
  if (taken) {
    throw ToolError{"-", "standard input is read once: give - for one input only"};
  }
  // Set before the checks, so a refused attempt counts as the one reading too.
  taken = true;
  if (fcntl(0, F_GETFD) < 0) {
    throw ToolError{"-", "standard input is closed"};
  }
  if (isatty(0)) {
    throw ToolError{"-", "standard input is a terminal: send the file through a pipe or <"};
  }
  int spool = spoolFile();
  if (spool < 0) {
    throw ToolError{"-", std::string("cannot be spooled: ") + strerror(errno)};
  }
  try {
    spoolStandardInput(spool);
  } catch (const ToolError &) {
    close(spool);
    throw;
  }
  if (lseek(spool, 0, SEEK_SET) != 0) {
    close(spool);
    throw ToolError{"-", std::string("cannot be spooled: ") + strerror(errno)};
  }
  return spool;
}
