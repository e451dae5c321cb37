// Writing globepack's outputs (data files, pictures): each put in place only
// once it is whole, and only over the regular file that was checked.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

#include "image_layout.h"

// Where an output goes, worked out before anything is written.
struct OutputTarget {
  std::string path;              // the regular file to replace or create, symbolic links followed
  bool toStandardOutput = false; // "-o -": the bytes go to standard output
  bool exists = false;
  dev_t device = 0; // an existing file's identity and change time, checked
  ino_t inode = 0;  // again before it is replaced
  timespec changed = {};
  mode_t mode = 0; // an existing file's permissions, else 0666 less the umask
  uid_t owner = 0; // an existing file's owner and group, kept when run as root
  gid_t group = 0;
};

// Checks that path can take an output and says where it goes; throws a
// ToolError unless path is a regular file or a new name in an existing
// folder, and differs from every one of the inputs. "-" is standard output,
// refused when that is a terminal. What the output is ("the picture") words
// the refusals.
OutputTarget resolveOutput(const std::string &path, const std::vector<std::string> &inputs,
                           const std::string &what = "the data file");

// Writes bytes to the target, with its mode (and owner). The new file has no
// name while it is written, so that no ending (a signal, SIGKILL, a power
// cut) can leave one behind, and is linked into place once whole, only if
// the target is still the file resolveOutput checked, unchanged, or still
// nothing. On a file system without nameless files it is a hidden file
// beside the target, removed on every catchable signal. On failure nothing
// at the target changes. Returns "" or the reason.
std::string writeOutputFile(const OutputTarget &target, const Bytes &bytes);

// An output written a part at a time, as writeOutputFile writes one whole:
// the parts go to the nameless (or hidden) file as they come, which is put
// in place by finishOutput only; one abandoned (destroyed unfinished, as by
// an exception) is removed and nothing at the target changes. On standard
// output the parts go out as they come: a failure there is told by the exit
// status.
struct OutputWriting {
  explicit OutputWriting(const OutputTarget &target);
  ~OutputWriting();
  OutputWriting(const OutputWriting &) = delete;
  OutputWriting &operator=(const OutputWriting &) = delete;

  // Writes bytes after those before; nothing once something failed.
  void write(const uint8_t *bytes, size_t size);
  void write(const Bytes &bytes) { write(bytes.data(), bytes.size()); }
  // Syncs the file and puts it in place; "" or the first reason it failed.
  std::string finish();

  const OutputTarget &target;
  int descriptor = -1;
  bool nameless = false, finished = false;
  std::string failure; // the first thing that went wrong, or ""
};

// Flushes standard output; "" or the reason it failed (a full disk, a closed
// file), so that output lost on the way is never taken for success.
std::string finishStandardOutput();
