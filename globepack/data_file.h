// Writing globepack's outputs: data files (the images in the stored layout of
// image_layout.h, one after another) and pictures, each put in place only
// once it is whole, never over anything but a regular file.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "image_layout.h"

// Where a data file goes, worked out before anything is written.
struct OutputTarget {
  std::string path; // the regular file to replace or create, symbolic links followed
  bool exists = false;
  mode_t mode = 0; // an existing file's permissions, else 0666 less the umask
  uid_t owner = 0; // an existing file's owner and group, kept when run as root
  gid_t group = 0;
};

// Checks that path can take a data file and says where it goes; throws a
// ToolError unless path is a regular file or a new name in an existing
// folder, and differs from every one of the inputs.
OutputTarget resolveOutput(const std::string &path, const std::vector<std::string> &inputs);

// Writes the images through a temporary file beside the target, renamed over
// it at the end, with the target's mode (and owner); on failure, or when the
// program is interrupted meanwhile, nothing at the target changes and the
// temporary file is gone. Returns "" or the reason.
std::string writeDataFile(const OutputTarget &target, const std::vector<StoredImage> &images);

// Writes any file's bytes the same way.
std::string writeOutputFile(const OutputTarget &target, const Bytes &bytes);

// Opens an input (what: "an image", "a data file") for reading; throws a
// ToolError with the reason unless path names a regular file that opens: a
// device, a folder or a pipe is refused before anything reads it. The caller
// closes the stream.
FILE *openInputFile(const std::string &path, const char *what);
