// Writing globepack's outputs (data files, pictures): each put in place only
// once it is whole, never over anything but a regular file.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "image_layout.h"

// Where an output goes, worked out before anything is written.
struct OutputTarget {
  std::string path; // the regular file to replace or create, symbolic links followed
  bool exists = false;
  mode_t mode = 0; // an existing file's permissions, else 0666 less the umask
  uid_t owner = 0; // an existing file's owner and group, kept when run as root
  gid_t group = 0;
};

// Checks that path can take an output and says where it goes; throws a
// ToolError unless path is a regular file or a new name in an existing
// folder, and differs from every one of the inputs.
OutputTarget resolveOutput(const std::string &path, const std::vector<std::string> &inputs);

// Writes bytes through a temporary file beside the target, renamed over it
// at the end, with the target's mode (and owner); on failure, or when the
// program is interrupted meanwhile, nothing at the target changes and the
// temporary file is gone. Returns "" or the reason.
std::string writeOutputFile(const OutputTarget &target, const Bytes &bytes);
