/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target. Callers
 * first run resolveOutput, which follows links, refuses unsuitable targets and records the mode
 * and owner; writeOutputFile then takes that result. The temporary's name is shared with a signal
 * handler through two file-level variables, which are changed while the handled signals are
 * blocked. Since there is one such pair, one write can be in progress at a time.
 */
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_error.h"

// The folder part without its slash: "a.dat" gives ".", "/a.dat" gives "/" and "out/a.dat" gives
// "out".
static std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the name they finally give, which need not exist yet.
static std::string followLinks(const std::string &path) {
  std::string at = path;
  for (int hops = 0; hops < 40; hops++) {
    char target[PATH_MAX];
    // readlink adds no terminator, so a byte is kept back for it. It fails on a name that is not a
    // link or does not exist, which is how the walk normally ends.
    ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) {
      return at;
    }
    target[length] = '\0';
    // A relative target counts from the link's own folder: out/a pointing to b.dat leads to
    // out/b.dat.
    at = target[0] == '/' ? std::string(target) : folderOf(at) + "/" + target;
  }
  throw ToolError{path, "too many levels of symbolic links"};
}

OutputTarget resolveOutput(const std::string &path, const std::vector<std::string> &inputs) {
  OutputTarget target;
  target.path = followLinks(path);
  struct stat status;
  if (stat(target.path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      throw ToolError{path, S_ISDIR(status.st_mode)
                                ? "is a folder; -o names the data file to write"
                                : "exists and is not a regular file (a device or a pipe), "
                                  "which globepack never replaces"};
    }
    // Device and inode are compared rather than names, which also catches an input reached by
    // another spelling, a link or a hard link.
    for (const std::string &input : inputs) {
      struct stat other;
      if (stat(input.c_str(), &other) == 0 && other.st_dev == status.st_dev &&
          other.st_ino == status.st_ino) {
        throw ToolError{path, "is also an input (" + input + "); write the data file elsewhere"};
      }
    }
    target.exists = true;
    target.mode = status.st_mode & 07777;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    return target;
  }
  if (errno != ENOENT) {
    throw ToolError{path, strerror(errno)};
  }
  std::string folder = folderOf(target.path);
  struct stat folderStatus;
  if (stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    throw ToolError{path, "the folder " + folder + " does not exist"};
  }
  // The umask can be read only by setting it, so it is put back at once. With a mask of 022 a new
  // file gets 0644.
  mode_t mask = umask(0);
  umask(mask);
  target.mode = 0666 & ~mask;
  return target;
}

// The temporary file of a write in progress, for the signal handler to remove.
static char pendingTemporary[PATH_MAX];
// Set after the name is complete, so the handler does not unlink a half-copied path.
static volatile sig_atomic_t temporaryPending = 0;

// Restores the default action and raises the signal again, so that the parent process sees a death
// by that signal and not an ordinary exit. The handler keeps to calls that are allowed in signal
// context.
static void removePendingAndDie(int signal) {
  if (temporaryPending) {
    unlink(pendingTemporary);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

static const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handler that removes a pending temporary file, once.
static void removeTemporaryOnSignals() {
  static bool installed = false;
  if (!installed) {
    for (int signal : CLEANUP_SIGNALS) {
      struct sigaction action = {};
      action.sa_handler = removePendingAndDie;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
    installed = true;
  }
}

// Each step clears errno first, so that a failure reports its own reason and
// never one left over from an earlier call; EIO when the call gave none.
static int failureReason() {
  return errno != 0 ? errno : EIO;
}

static bool writeAll(FILE *file, const uint8_t *bytes, size_t size, int *error) {
  errno = 0;
  if (size > 0 && fwrite(bytes, 1, size, file) != size) {
    *error = failureReason();
    return false;
  }
  return true;
}

static int writeBytes(FILE *file, const Bytes &bytes) {
  int error = 0;
  if (!writeAll(file, bytes.data(), bytes.size(), &error)) {
    return error;
  }
  errno = 0;
  // fflush hands the stream's buffer to the system and fsync pushes it to the disk; both come
  // before the rename, so the target's name is not given to data still unwritten.
  if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
    return failureReason();
  }
  return 0;
}

// The temporary file's permissions and owner become the target's.
static int giveTargetsMode(int descriptor, const OutputTarget &target) {
  // The owner is changed before the mode, because a change of owner can clear the set-user-ID and
  // set-group-ID bits that fchmod then restores.
  if (target.exists && geteuid() == 0 && fchown(descriptor, target.owner, target.group) != 0) {
    return errno;
  }
  return fchmod(descriptor, target.mode) != 0 ? errno : 0;
}

std::string writeOutputFile(const OutputTarget &target, const Bytes &bytes) {
  // A short name beside the target: a long target name leaves no room for a suffix.
  std::string temporary = folderOf(target.path) + "/.globepack-XXXXXX";
  // The handler's buffer must hold the name and its terminator, hence the refusal at equal size
  // too.
  if (temporary.size() >= sizeof pendingTemporary) {
    return "the path is too long";
  }
  removeTemporaryOnSignals();
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : CLEANUP_SIGNALS) {
    sigaddset(&blocked, signal);
  }
  // The name is known to the handler before the file exists.
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  // mkstemp replaces the X's in place, so the final name exists only after this call. A signal
  // arriving meanwhile waits until the name is copied and the flag set.
  int descriptor = mkstemp(temporary.data());
  int error = descriptor < 0 ? errno : 0;
  if (descriptor >= 0) {
    memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    temporaryPending = 1;
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (descriptor < 0) {
    return std::string("cannot create a file beside it: ") + strerror(error);
  }
  error = giveTargetsMode(descriptor, target);
  errno = 0;
  FILE *file = error == 0 ? fdopen(descriptor, "wb") : nullptr;
  if (error == 0) {
    error = file == nullptr ? failureReason() : writeBytes(file, bytes);
  }
  // Once fdopen succeeds the stream owns the descriptor and fclose closes it; closing it here as
  // well would close it twice.
  if (file == nullptr) {
    close(descriptor);
  } else {
    errno = 0;
    // Closing can still report a write failure, but an earlier error is kept as the reason.
    if (fclose(file) != 0 && error == 0) {
      error = failureReason();
    }
  }
  if (error == 0 && rename(temporary.c_str(), target.path.c_str()) != 0) {
    error = errno;
  }
  // Blocked again so that removing the file and clearing the flag are one step to the handler.
  // After a successful rename the temporary name is already gone and needs no unlink.
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  if (error != 0) {
    unlink(temporary.c_str());
  }
  temporaryPending = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return error == 0 ? "" : std::string("cannot write: ") + strerror(error);
}
