// Opening globepack's inputs: regular files only, closed by their handle.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

struct CloseFile {
  void operator()(FILE *file) const { fclose(file); }
};

// An open input, closed when the handle goes.
struct InputFile {
  std::string path;                        // as given
  std::unique_ptr<FILE, CloseFile> stream; // at its start; empty when it could not be opened
  struct stat status = {};                 // what was opened: a regular file, its size and inode

  FILE *get() const { return stream.get(); }
  int descriptor() const { return fileno(stream.get()); }
};

// Opens an input (what: "an image", "a data file") for reading; throws a
// ToolError with the reason unless path names a regular file that opens: a
// device, a folder or a pipe is refused before anything reads it, and the
// open itself never waits on a pipe put in its place meanwhile. "-" is
// standard input, spooled (see standard_input.h).
InputFile openInputFile(const std::string &path, const char *what);
