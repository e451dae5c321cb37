#include "output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "progress.h"
#include "tool_error.h"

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
    ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) {
      return at;
    }
    target[length] = '\0';
    at = target[0] == '/' ? std::string(target) : folderOf(at) + "/" + target;
  }
  throw ToolError{path, "too many levels of symbolic links"};
}

OutputTarget resolveOutput(const std::string &path, const std::vector<std::string> &inputs,
                           const std::string &what) {
  OutputTarget target;
  if (path == "-") {
    if (isatty(STDOUT_FILENO)) {
      throw ToolError{path, "standard output is a terminal; send it to a file or a pipe"};
    }
    target.toStandardOutput = true;
    return target;
  }
  target.path = followLinks(path);
  struct stat status;
  if (stat(target.path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      throw ToolError{path, S_ISDIR(status.st_mode)
                                ? "is a folder; -o names " + what + " to write"
                                : "exists and is not a regular file (a device or a pipe), "
                                  "which globepack never replaces"};
    }
    for (const std::string &input : inputs) {
      struct stat other;
      // An input "-" is standard input, already spooled: never the file of that name.
      if (input != "-" && stat(input.c_str(), &other) == 0 && other.st_dev == status.st_dev &&
          other.st_ino == status.st_ino) {
        throw ToolError{path, "is also an input (" + input + "); write " + what + " elsewhere"};
      }
    }
    target.exists = true;
    target.device = status.st_dev;
    target.inode = status.st_ino;
    target.changed = status.st_ctim;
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
  mode_t mask = umask(0);
  umask(mask);
  target.mode = 0666 & ~mask;
  return target;
}

// The hidden file of a write in progress, for the signal handler to remove.
// Any of libvips' threads may take the signal, hence an atomic flag, set only
// once the whole name is in place.
static char pendingTemporary[PATH_MAX];
static std::atomic<bool> temporaryPending{false};

static void removePendingAndDie(int signal) {
  if (temporaryPending.load()) {
    unlink(pendingTemporary);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Every signal that ends the program unless handled, and can be handled.
static const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                     SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                     SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                     SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

static void handleEndingSignal(int signal) {
  struct sigaction current;
  // One ignored (nohup's SIGHUP, a shell's trap '' XFSZ) stays ignored, and
  // one another handler watches (a sanitizer's SIGSEGV) stays with it.
  if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_DFL) {
    struct sigaction action = {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// Installs the handler that removes a pending hidden file, once.
static void removeTemporaryOnSignals() {
  static bool installed = false;
  if (!installed) {
    for (int signal : ENDING_SIGNALS) {
      handleEndingSignal(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; signal++) {
      handleEndingSignal(signal);
    }
    installed = true;
  }
}

// Six letters or digits for a hidden file's name; the name is only ever
// created exclusively, so a clash costs a retry and no more.
static std::string freshSuffix() {
  static const char SYMBOLS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned long names = 0;
  unsigned char random[6];
  if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    // No randomness from the kernel: the process and a count still tell names apart.
    unsigned long mixed = (static_cast<unsigned long>(getpid()) << 16) | (names++ & 0xffff);
    memcpy(random, &mixed, sizeof random);
  }
  std::string suffix;
  for (unsigned char byte : random) {
    suffix += SYMBOLS[byte % (sizeof SYMBOLS - 1)];
  }
  return suffix;
}

// Creates a hidden file beside the target with create(name), which returns
// -1 and sets errno on failure and must not replace an existing name; the
// name is known to the signal handler before the file exists. Returns what
// create returned.
template <typename Create> static int createTemporary(const std::string &folder, Create create) {
  for (int attempt = 0; attempt < 100; attempt++) {
    // A short name: a long target name leaves no room for a suffix.
    std::string name = folder + "/.globepack-" + freshSuffix();
    if (name.size() >= sizeof pendingTemporary) {
      errno = ENAMETOOLONG;
      return -1;
    }
    memcpy(pendingTemporary, name.c_str(), name.size() + 1);
    temporaryPending = true;
    int result = create(pendingTemporary);
    if (result >= 0) {
      return result;
    }
    int error = errno;
    temporaryPending = false;
    errno = error;
    if (error != EEXIST) {
      return -1;
    }
  }
  return -1;
}

static int makeHiddenFile(const char *name) {
  return open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
}

// Gives a nameless file a name, never replacing one.
static int linkNameless(int descriptor, const char *name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

// Opens the file to write: nameless where the file system allows and /proc
// can link it into place later, else a hidden file beside the target.
static int openNewFile(const std::string &folder, bool *nameless) {
  *nameless = false;
  if (access("/proc/self/fd", X_OK) == 0) {
    int descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
      *nameless = descriptor >= 0;
      return descriptor;
    }
  }
  return createTemporary(folder, makeHiddenFile);
}

// File systems that keep no Unix modes or owners of their own (FAT and
// exFAT, FUSE and SMB mounts): setting one fails there, as it does for cp.
static bool keepsNoModes(int descriptor) {
  struct statfs system;
  if (fstatfs(descriptor, &system) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(system.f_type)) {
  case MSDOS_SUPER_MAGIC:
  case 0x2011BAB0UL: // exFAT
  case FUSE_SUPER_MAGIC:
  case SMB_SUPER_MAGIC:
  case 0xFF534D42UL: // CIFS
  case 0xFE534D42UL: // SMB2
    return true;
  default:
    return false;
  }
}

// Whether a failure to set a mode or an owner only says that the file
// system has none to set.
static bool noModeToSet(int descriptor, int error) {
  return error == ENOSYS || error == EOPNOTSUPP || (error == EPERM && keepsNoModes(descriptor));
}

// The temporary file's permissions and owner become the target's, where
// the file system keeps them.
static int giveTargetsMode(int descriptor, const OutputTarget &target) {
  if (target.exists && geteuid() == 0 && fchown(descriptor, target.owner, target.group) != 0 &&
      !noModeToSet(descriptor, errno)) {
    return errno;
  }
  if (fchmod(descriptor, target.mode) != 0 && !noModeToSet(descriptor, errno)) {
    return errno;
  }
  return 0;
}

// A hidden file of an earlier run that was killed before it could remove
// it is older than this; a run still writing keeps its file's time fresh.
static const time_t LEFTOVER_AGE_SECONDS = 3600;

// Whether name is one globepack gives its hidden files: ".globepack-" and
// six letters or digits.
static bool isHiddenFileName(const char *name) {
  static const char PREFIX[] = ".globepack-";
  if (strncmp(name, PREFIX, sizeof PREFIX - 1) != 0 || strlen(name) != sizeof PREFIX - 1 + 6) {
    return false;
  }
  for (const char *c = name + sizeof PREFIX - 1; *c; c++) {
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Removes from folder the hidden files that earlier runs left behind when
// SIGKILL or a power cut ended them: regular files of our name and owner,
// untouched for an hour. Anything else is left as it is.
static void clearLeftovers(const std::string &folder) {
  DIR *directory = opendir(folder.c_str());
  if (directory == nullptr) {
    return;
  }
  time_t now = time(nullptr);
  while (const dirent *entry = readdir(directory)) {
    struct stat status;
    if (isHiddenFileName(entry->d_name) &&
        fstatat(dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
        now - status.st_mtime > LEFTOVER_AGE_SECONDS) {
      unlinkat(dirfd(directory), entry->d_name, 0);
    }
  }
  closedir(directory);
}

static std::string cannotWrite(int error) {
  return std::string("cannot write: ") + strerror(error);
}

// Writes all of size bytes, its progress reported as this thread's stage
// goes on; 0 or the reason.
static int writeAll(int descriptor, const uint8_t *bytes, size_t size) {
  const size_t PIECE = 8 << 20; // a few a second even to a slow disk
  ProgressPass pass(nullptr);
  size_t written = 0;
  while (written < size) {
    pass.report((long long)written, (long long)size);
    ssize_t count = write(descriptor, bytes + written, std::min(PIECE, size - written));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return count < 0 ? errno : EIO;
    }
    written += size_t(count);
  }
  return 0;
}

static const char *kindOfFile(const struct stat &status) {
  if (S_ISFIFO(status.st_mode)) {
    return "a pipe";
  }
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    return "a device";
  }
  if (S_ISLNK(status.st_mode)) {
    return "a symbolic link";
  }
  return S_ISDIR(status.st_mode) ? "a folder" : "a socket";
}

// Looks at the target again: "" when it is still the regular file that was
// checked, unchanged, or nothing (*absent), else why it is left alone. The
// change time tells a new file from the old one whose inode number it took.
static std::string changedTarget(const OutputTarget &target, bool *absent) {
  struct stat now;
  *absent = false;
  if (lstat(target.path.c_str(), &now) != 0) {
    *absent = errno == ENOENT;
    return *absent ? "" : std::string("cannot look at it again: ") + strerror(errno);
  }
  if (!S_ISREG(now.st_mode)) {
    return std::string("changed since it was checked (it is now ") + kindOfFile(now) +
           "); left as it is";
  }
  if (!target.exists) {
    return "appeared since it was checked; left as it is";
  }
  if (now.st_dev != target.device || now.st_ino != target.inode ||
      now.st_ctim.tv_sec != target.changed.tv_sec ||
      now.st_ctim.tv_nsec != target.changed.tv_nsec) {
    return "was replaced or written to since it was checked; left as it is";
  }
  return "";
}

// Why a name could not be given because one is there: what is there now.
static std::string takenMeanwhile(const OutputTarget &target) {
  bool absent = false;
  std::string changed = changedTarget(target, &absent);
  return changed.empty() ? cannotWrite(EEXIST) : changed;
}

// Puts the whole, synced file in place: straight under the target's name
// when there is nothing there (linking never replaces what appeared since),
// else through a hidden name renamed over the file that was checked.
static std::string putInPlace(int descriptor, bool nameless, const OutputTarget &target) {
  bool absent = false;
  std::string changed = changedTarget(target, &absent);
  if (!changed.empty()) {
    return changed;
  }
  if (nameless && absent) {
    if (linkNameless(descriptor, target.path.c_str()) == 0) {
      return "";
    }
    return errno == EEXIST ? takenMeanwhile(target) : cannotWrite(errno);
  }
  if (nameless && createTemporary(folderOf(target.path), [descriptor](const char *name) {
                    return linkNameless(descriptor, name);
                  }) != 0) {
    return cannotWrite(errno);
  }
  int renamed = renameat2(AT_FDCWD, pendingTemporary, AT_FDCWD, target.path.c_str(),
                          absent ? RENAME_NOREPLACE : 0);
  if (renamed != 0 && absent && errno == EINVAL) {
    // A file system that cannot refuse to replace: the check just made stands.
    renamed = rename(pendingTemporary, target.path.c_str());
  }
  if (renamed == 0) {
    return "";
  }
  return errno == EEXIST ? takenMeanwhile(target) : cannotWrite(errno);
}

OutputWriting::OutputWriting(const OutputTarget &to) : target(to) {
  if (target.toStandardOutput) {
    return;
  }
  removeTemporaryOnSignals();
  clearLeftovers(folderOf(target.path));
  descriptor = openNewFile(folderOf(target.path), &nameless);
  if (descriptor < 0) {
    failure = std::string("cannot create a file beside it: ") + strerror(errno);
    return;
  }
  int error = giveTargetsMode(descriptor, target);
  if (error != 0) {
    failure = cannotWrite(error);
  }
}

void OutputWriting::write(const uint8_t *bytes, size_t size) {
  if (!failure.empty() || finished) {
    return;
  }
  if (target.toStandardOutput) {
    int error = writeAll(STDOUT_FILENO, bytes, size);
    if (error != 0) {
      failure = std::string("cannot write to standard output: ") + strerror(error);
    }
    return;
  }
  int error = writeAll(descriptor, bytes, size);
  if (error != 0) {
    failure = cannotWrite(error);
  }
}

std::string OutputWriting::finish() {
  if (finished) {
    return failure;
  }
  finished = true;
  if (target.toStandardOutput) {
    return failure;
  }
  if (failure.empty() && fsync(descriptor) != 0) {
    failure = cannotWrite(errno);
  }
  if (failure.empty()) {
    failure = putInPlace(descriptor, nameless, target);
  }
  if (descriptor >= 0) {
    close(descriptor); // after fsync, closing has nothing left to report
    descriptor = -1;
  }
  if (temporaryPending && !failure.empty()) {
    unlink(pendingTemporary);
  }
  temporaryPending = false;
  return failure;
}

OutputWriting::~OutputWriting() {
  if (!finished && !target.toStandardOutput) {
    if (failure.empty()) {
      failure = "abandoned";
    }
    finish(); // with a failure, nothing is put in place and the hidden file goes
  }
}

std::string writeOutputFile(const OutputTarget &target, const Bytes &bytes) {
  OutputWriting output(target);
  output.write(bytes);
  return output.finish();
}

std::string finishStandardOutput() {
  errno = 0;
  std::cout.flush();
  if (fflush(stdout) == 0 && !ferror(stdout) && std::cout.good()) {
    return "";
  }
  return strerror(errno != 0 ? errno : EIO);
}
